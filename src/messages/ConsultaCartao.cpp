/*
 * Asks the server about a card (request code 21) and keeps what the reply says for the steps that
 * follow. ExecutaPassoConsultaCartao prepares the expiry and card number, ExecutaConsultaCartao
 * writes the request fields, and EnviaRecebeConsultaBinNavro sends them, walks the reply's records
 * into the shared state and decides whether the flow goes on, repeats the card read or stops. The
 * state is cleared when a new reply arrives, so results belong to the last card answered. Modules
 * with their own request share that state through TrocaConsultaCartaoModulo. Fuel sales also have
 * their products checked against the transaction's list.
 */
#include "messages/ConsultaCartao.h"

#include "CliNavro.h"
#include "session/ServicosChip.h"
#include "PlatRelogio.h"
#include "session/EstatisticasRedecard.h"
#include "session/Modulos.h"
#include "session/TabelaFuncoesPinPad.h"
#include "session/AtributosTransacao.h"
#include "session/ArmazemCampos.h"
#include "session/ContextoChamada.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "session/Ajustes.h"
#include "session/ParametrosAdicionais.h"
#include "messages/RetornoResultados.h"
#include "session/PassoFluxo.h"
#include "foundation/FuncoesHash.h"
#include "foundation/Lista.h"
#include "session/RegistroProduto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/MarcasCartao.h"
#include "messages/PassosRequisicao.h"
#include "messages/MensagemResposta.h"
#include "messages/MontaRequisicao.h"
#include "messages/PercorreResposta.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaTransacao.h"
#include "messages/ServicoNavro.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kRequisicaoConsulta = 21;
constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoCartao = 14;
constexpr int32_t kCampoValidade = 15;
constexpr int32_t kCampoCartaoDigitado = 353;
constexpr int32_t kCampoProdutos = 152;
constexpr int32_t kCampoValorTag = 297;
constexpr int32_t kResultadoRede = 131;
constexpr int32_t kResultadoSegundoCodigo = 132;

// Entries are built zeroed, so codigo ends in a NUL after its fixed-length copy. The pointers that
// CodigoMenuProdutoConsulta and TextoMenuProdutoConsulta return lead into these entries and are
// good until the list is cleared for the next card.
struct EntradaMenuProduto {
    char codigo[kTamanhoCodigoMenuProduto + 1];
    std::vector<char> texto; // NUL-terminated
};

// Default card type when no reader is installed: a negative type means that no card was read on
// the PIN pad, and the request then takes the branch for that case.
int32_t SemLeitura() {
    return -1;
}
int32_t SemStatusChip() {
    return 0;
}
const char* SemDadosVariaveis() {
    return "";
}

// Two lifetimes share this struct. LimpaEstadoCartao resets the consultation, options,
// permissions, R21 table and product menu with each card; consultaFeita, the reader functions and
// marcaPreAutorizacao outlast it and must be reset on their own.
struct Estado {
    EstadoConsultaCartao consulta{};
    std::array<int32_t, static_cast<std::size_t>(OpcaoConsulta::Quantidade)> opcoes{};
    std::array<int32_t, kMaximoPermissaoConsulta + 1> permissoes{};
    TabelaHash* tabelaR21 = nullptr;
    std::vector<EntradaMenuProduto> menuProdutos;
    // The card's consultation stands: the step repeated to read it through its chip does
    // not send it again (taken once).
    bool consultaFeita = false;
    // tipoCartao, statusChip and dadosVariaveis have defaults and are called without a test. The
    // other entries may be null and have to be tested before each call.
    LeituraCartaoConsulta leitura{SemLeitura, SemStatusChip, nullptr, SemDadosVariaveis,
                                  nullptr, nullptr, nullptr};
    int32_t marcaPreAutorizacao = 0; // "TRN:4"
    int32_t veioR12 = 0;             // this reply's R12 was taken
};
Estado estado;
// The banking correspondent's own consultation, installed by the module (stays).
int32_t (*consultaCartaoCB)() = nullptr;

int32_t& Opcao(OpcaoConsulta o) {
    return estado.opcoes[static_cast<std::size_t>(o)];
}

bool PinPadCompartilhado() {
    return ObtemTipoPinPad() == PINPAD_COMPARTILHADO;
}

// The card removal on the shared PIN pad after a consultation that ends the card.
void RemoveCartaoLido() {
    if (PinPadCompartilhado() && estado.leitura.removeCartao) estado.leitura.removeCartao();
}

bool FuncaoCombustivel(int32_t codigo) {
    return codigo == 7 || codigo == 605 || codigo == 212;
}

// Decimal digits only, n characters; -1 otherwise.
int32_t Digitos(const char* p, int32_t n) {
    int32_t v = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// Per-card state: wiped (the key block holds working keys).
void LimpaEstadoCartao() {
    ApagaBufferSeguroUsado(&estado.consulta, sizeof estado.consulta);
    estado.consulta = EstadoConsultaCartao{};
    estado.opcoes.fill(0);
    estado.permissoes.fill(0);
    LiberaTabelaHashConsulta();
    estado.menuProdutos.clear();
}

// ---- The request ----

// NUL-terminated text fields from the start of the request buffer, bounded by its end.
struct EscritorRequisicao {
    char* inicio;
    int32_t posicao = 0;
    // Stays set once a field did not fit, and later fields are then dropped as well. The server
    // reads fields by their place, so a request with a gap in the middle must not go out;
    // ExecutaConsultaCartao tests the flag before sending.
    bool excedida = false;

    void Campo(std::string_view texto) {
        // The extra byte is the field's NUL: a text of 10 characters needs 11 free bytes. An empty
        // text still writes its NUL and so holds its place among the fields.
        if (excedida || posicao + static_cast<int32_t>(texto.size()) + 1 > kTamanhoRequisicaoNavro) {
            excedida = true;
            return;
        }
        std::memcpy(inicio + posicao, texto.data(), texto.size());
        posicao += static_cast<int32_t>(texto.size());
        inicio[posicao++] = '\0';
    }
    template <typename... A> void Formata(const char* formato, A... argumentos) {
        char texto[512];
        const int n = std::snprintf(texto, sizeof texto, formato, argumentos...);
        // A text that does not fit in the local array is refused rather than sent cut short, since
        // snprintf returns the full length it would have needed.
        if (n < 0 || n >= static_cast<int>(sizeof texto)) {
            excedida = true;
            return;
        }
        Campo(std::string_view(texto, static_cast<std::size_t>(n)));
    }
    void CampoTexto(const char* texto) { Campo(texto ? texto : ""); }
    // "prefix" + a field-store slot; an empty field when the slot is empty.
    void CampoPrefixado(const char* prefixo, int32_t campo) {
        const char* valor = ObtemCampo(campo);
        if (!valor || !*valor) {
            Campo("");
            return;
        }
        // Prefix and value are copied straight into the request, so a long product list is bounded
        // by the request's size and not by the 512 bytes of Formata.
        const std::size_t np = std::strlen(prefixo), nv = std::strlen(valor);
        if (excedida || posicao + static_cast<int32_t>(np + nv) + 1 > kTamanhoRequisicaoNavro) {
            excedida = true;
            return;
        }
        std::memcpy(inicio + posicao, prefixo, np);
        std::memcpy(inicio + posicao + np, valor, nv);
        posicao += static_cast<int32_t>(np + nv);
        inicio[posicao++] = '\0';
    }
};

// The class depends on the function code alone, and unlisted codes give "0", so this field is
// present in every request.
const char* ClasseCartao(int32_t funcao) {
    switch (funcao) {
    case 2: case 15: case 667: case 668: return "1";
    case 4: return "4";
    case 7: case 605: case 212: case 14: case 632: case 636: return "7";
    default: return "0";
    }
}

// The first match wins, so the order of the tests is a rule: function 602 during consultation 210
// gives "TRN:11" and not "TRN:2", and the pre-authorisation mark beats everything else. nullptr
// means that no kind applies, and the caller then leaves the field out altogether.
const char* TipoTransacao(int32_t funcao) {
    const int32_t consulta = ObtemCodigoFuncaoConsulta();
    if (estado.marcaPreAutorizacao) return "TRN:4";
    if (*HabilitacaoAcaoMenu(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao)) return "TRN:9";
    if (funcao == 632 || funcao == 636) return "TRN:10;";
    switch (funcao) {
    case 602: return "TRN:11";
    case 50: return "TRN:13";
    case 51: return "TRN:14";
    case 55: return "TRN:15";
    case 650: return "TRN:21";
    case 649: return "TRN:22";
    case 705: return "TRN:23";
    default: break;
    }
    if (consulta == 210 || consulta == 4) return "TRN:2";
    if (funcao == 667 || funcao == 668) return "TRN:61";
    if (consulta == 202) return "TRN:5";
    if (consulta == 203) return "TRN:19";
    if (ObtemConsultaAlternativa()) return "TRN:6";
    return nullptr;
}

// ---- The reply ----

bool Prefixo(const RegistroServicoBruto& r, const char* p) {
    // Record data carries a length and no NUL, so the size is tested before the comparison; a
    // record shorter than the prefix does not match.
    const std::size_t n = std::strlen(p);
    return r.tamanho >= static_cast<int32_t>(n) && std::memcmp(r.dados, p, n) == 0;
}

int32_t CopiaBloco(uint8_t* destino, int32_t tamanho, const RegistroServicoBruto& r) {
    // A longer record is cut to the destination's size. After a shorter one the remaining bytes
    // keep what they held, so the returned count is what tells the received part.
    const int32_t n = std::min(tamanho, r.tamanho);
    std::memcpy(destino, r.dados, static_cast<std::size_t>(n));
    return n;
}

// DDMMYYYY -> YYYYMMDD ("" when not 8 digits).
void DataInvertida(const char* ddmmaaaa, char* saida) {
    // "25122030" becomes "20301225". saida needs 9 bytes and is emptied first, so a date with a
    // non-digit comes out as "" and not as a leftover of the previous one.
    saida[0] = '\0';
    if (Digitos(ddmmaaaa, 8) < 0) return;
    std::memcpy(saida, ddmmaaaa + 4, 4);
    std::memcpy(saida + 4, ddmmaaaa + 2, 2);
    std::memcpy(saida + 6, ddmmaaaa, 2);
    saida[8] = '\0';
}

// Reads record '1' by fixed positions. The server may send a short record, so each group is taken
// only when the record reaches its end; what lies beyond keeps its cleared or earlier value.
void TrataRegistro1(int32_t funcao, const RegistroServicoBruto& r) {
    EstadoConsultaCartao& c = estado.consulta;
    const char* d = reinterpret_cast<const char*>(r.dados);
    const int32_t n = r.tamanho;
    c.tamanhoRegistro1 = std::min(n, kTamanhoRegistroConsulta);
    std::memcpy(c.registro1, d, static_cast<std::size_t>(c.tamanhoRegistro1));
    c.registro1[c.tamanhoRegistro1] = '\0';
    // Positions past the end read as NUL, which differs from '1', so flags that were not sent
    // count as off.
    auto em = [&](int32_t p) { return p < n ? d[p] : '\0'; };
    if (n >= 4) {
        std::memcpy(c.textoRede, d, 4);
        c.textoRede[4] = '\0';
    }
    if (n >= 9) {
        std::memcpy(c.segundoCodigo, d + 4, 5);
        c.segundoCodigo[5] = '\0';
    }
    OpcoesRegistroConsulta& o = c.opcoes;
    o.coletaDigitosFinais = em(11) == '1';
    o.caracterDigitosFinais = em(12);
    // '0' or a record that ends earlier leaves the password capture mode as it was.
    if (n > 16 && d[16] != '0') DefineCapturaSenha(d[16]);
    o.restricaoTaxa = em(17) == '1';
    if (n >= 22) {
        // The two limits are accepted in either order: "1202" gives a minimum of 2 and a maximum
        // of 12. If one of them is not numeric, neither is used, so a half-valid range cannot
        // arise.
        const int32_t a = Digitos(d + 18, 2), b = Digitos(d + 20, 2);
        if (a >= 0 && b >= 0) {
            o.parcelasMinimo = std::min(a, b);
            o.parcelasMaximo = std::max(a, b);
            o.parcelasPlanoMinimo = o.parcelasMinimo;
            o.parcelasPlanoMaximo = o.parcelasMaximo;
        }
    }
    // The current limits are read, changed and written back, so a short record keeps the limits it
    // does not carry. A rate that is not numeric becomes 0 instead of the -1 of Digitos.
    LimitesConsulta limites = ObtemLimitesConsulta();
    if (n >= 24) limites.percentualTaxaServico = std::max(Digitos(d + 22, 2), 0);
    if (n >= 32) DataInvertida(d + 24, limites.ultimaDataPreDatado);
    if (n >= 40) DataInvertida(d + 32, limites.ultimaDataPrimeiraParcela);
    DefineLimitesConsulta(limites);
    o.coletaCodigoSeguranca = em(42) == '1';
    o.perguntaPreDatadoGarantia = em(43) == '1';
    if (FuncaoCombustivel(funcao)) {
        // Takes the leading digits, nine at most, which keeps the number within 32 bits. Without a
        // leading digit the network code is left alone.
        int32_t rede = 0, i = 0;
        while (i < n && i < 9 && d[i] >= '0' && d[i] <= '9') rede = rede * 10 + (d[i++] - '0');
        if (i > 0) DefineCodigoRede(rede);
    }
}

void Permite(int32_t numero) {
    if (numero < 1 || numero > kMaximoPermissaoConsulta) return;
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    const ConfiguracaoGeral& g = Ajustes();
    // In this switch, break accepts the permission and return leaves it off. What the server
    // grants is narrowed by the local settings and by the current function: 6 counts only in
    // function 3, and 7 only in function 2.
    switch (numero) {
    case 1: case 8: case 12: case 13: case 14: case 15: case 17: case 18: case 19: case 20:
    case 22: case 23: case 24: case 25: case 31: case 37: case 38: case 39: case 40: case 41:
    case 54: case 55:
        break;
    case 6: if (funcao != 3) return; break;
    case 7: if (funcao != 2) return; break;
    case 10: if (!g.permiteVendaCartaoBonus) return; break;
    case 11: if (!g.permiteVendaCartaoPresente) return; break;
    case 64: if (!g.permiteTrnCartaoGift) return; break;
    // Numbers 65 to 68 need both the gift card setting and the permission at position number - 65,
    // so 65 looks at 0 and 68 at 3.
    case 65: case 66: case 67: case 68:
        if (!g.permiteTrnCartaoGift ||
            !ObtemPermissaoConsulta(static_cast<PermissaoConsulta>(numero - 65)))
            return;
        break;
    default: return; // numbers not listed are ignored
    }
    estado.permissoes[static_cast<std::size_t>(numero)] = 1;
}

void TrataRegistro4(const RegistroServicoBruto& r) {
    const char* d = reinterpret_cast<const char*>(r.dados);
    char trace[256];
    CopiaTextoLimitado(trace, "", sizeof trace);
    // The copy is cut to 255 bytes for the trace alone; the parsing below works on the whole
    // record.
    const int32_t nt = std::min<int32_t>(r.tamanho, static_cast<int32_t>(sizeof trace) - 1);
    std::memcpy(trace, d, static_cast<std::size_t>(nt));
    trace[nt] = '\0';
    TraceTexto("CBin4", "Permissoes", trace);
    int32_t i = 0;
    while (i < r.tamanho) {
        // Items are numbers separated by ';'. "6;007;1234;x" yields 6 and 7: 1234 has four digits
        // and is ignored, and "x" has none. Adding up stops after four digits while the count goes
        // on, so a long run of digits cannot overflow and is still rejected.
        int32_t v = 0, digitos = 0;
        while (i < r.tamanho && d[i] >= '0' && d[i] <= '9') {
            if (digitos < 4) v = v * 10 + (d[i] - '0');
            ++digitos;
            ++i;
        }
        if (digitos > 0 && digitos < 4) Permite(v);
        while (i < r.tamanho && d[i] != ';') ++i;
        ++i;
    }
}

// Hands the chip records to the installed chip services or keeps them as blocks. Order matters for
// "12" and "01": trataR01 is told whether an R12 was accepted earlier in the same reply, so an R12
// that follows it is not seen.
void TrataRegistroR(const RegistroServicoBruto& r, int32_t* erro) {
    EstadoConsultaCartao& c = estado.consulta;
    const ServicosChip& chip = ObtemServicosChip();
    const char* d = reinterpret_cast<const char*>(r.dados);
    if (Prefixo(r, "12")) {
        if (chip.trataR12 && chip.trataR12(d, r.tamanho) == 1) estado.veioR12 = 1;
    } else if (Prefixo(r, "01")) {
        if (chip.trataR01) chip.trataR01(d, r.tamanho, estado.veioR12);
    } else if (Prefixo(r, "02")) c.tamanhoR02 = CopiaBloco(c.blocoR02, kTamanhoBlocoR02, r);
    else if (Prefixo(r, "20")) c.tamanhoR20 = CopiaBloco(c.blocoR20, kTamanhoBlocoR20, r);
    else if (Prefixo(r, "10")) c.tamanhoR10 = CopiaBloco(c.blocoR10, kTamanhoBlocoR10, r);
    else if (r.estendido && Prefixo(r, "21")) {
        // Two bytes of sub-type and three of index are needed to form the key.
        if (r.tamanho < 5) return;
        if (!estado.tabelaR21) estado.tabelaR21 = HashCria(11, 1);
        if (!estado.tabelaR21) {
            *erro = -4;
            return;
        }
        char chave[16];
        // A record starting "21007" is filed under "R21[007]", the same form that
        // DefineRegistroR21Consulta builds. The precision in the format stops the read after three
        // characters, as the record has no NUL.
        std::snprintf(chave, sizeof chave, "R21[%.3s]", reinterpret_cast<const char*>(r.dados) + 2);
        const int32_t n = std::min(r.tamanho, kTamanhoBlocoR21);
        // Running out of memory is reported through erro, which ends the walk with -4; the other
        // records of this family cannot fail it.
        if (HashDefine(estado.tabelaR21, chave, r.dados, n, 1) != 0) *erro = -4;
    }
}

// The matched prefix guarantees at least three bytes, so the sizes with 3 subtracted cannot be
// negative. The first three kinds are passed on without their sub-type, while "019T00" goes to the
// modules whole.
void TrataRegistroQ(const RegistroServicoBruto& r) {
    EstadoConsultaCartao& c = estado.consulta;
    if (Prefixo(r, "012")) {
        const int32_t n = std::min(r.tamanho - 3, kTamanhoBlocoQ012);
        std::memcpy(c.blocoQ012, r.dados + 3, static_cast<std::size_t>(n));
        c.blocoQ012Presente = 1;
    } else if (Prefixo(r, "027")) {
        ArmazenaCamposServico(r.dados + 3, r.tamanho - 3);
    } else if (Prefixo(r, "031")) {
        TrataServicoQ031(reinterpret_cast<const char*>(r.dados) + 3, r.tamanho - 3);
    } else if (Prefixo(r, "019T00")) {
        RegistroConsultaModulos('Q', r.dados, r.tamanho); // the fleet card's credit lines
    }
}

// "P01", a two-digit count, then per entry a 7-character code, a two-digit length and the
// text. A short or malformed entry ends the list (the ones before it stay).
void TrataMenuProdutos(const RegistroServicoBruto& r) {
    const char* d = reinterpret_cast<const char*>(r.dados);
    const int32_t n = r.tamanho;
    if (n < 5) return;
    // A count that is not numeric comes back as -1, and the loop below then does not run.
    const int32_t quantidade = Digitos(d + 3, 2);
    int32_t p = 5;
    for (int32_t i = 0; i < quantidade; ++i) {
        // Two checks are needed: the first makes sure the code and length can be read, the second
        // that the announced text is there. In "P0101ABCDEFG05Texto" (19 bytes) the code is at 5,
        // the length at 12 and the text at 14, and p ends at 19.
        if (p + kTamanhoCodigoMenuProduto + 2 > n) break;
        const int32_t l = Digitos(d + p + kTamanhoCodigoMenuProduto, 2);
        if (l < 0 || p + kTamanhoCodigoMenuProduto + 2 + l > n) break;
        EntradaMenuProduto e{};
        std::memcpy(e.codigo, d + p, kTamanhoCodigoMenuProduto);
        const char* texto = d + p + kTamanhoCodigoMenuProduto + 2;
        e.texto.assign(texto, texto + l);
        e.texto.push_back('\0');
        estado.menuProdutos.push_back(std::move(e));
        p += kTamanhoCodigoMenuProduto + 2 + l;
    }
}

void Diretivas(int32_t funcao, const RegistroServicoBruto& r) {
    int32_t dataEmissao = 0;
    TrataDiretivasColeta(funcao, reinterpret_cast<const char*>(r.dados), r.tamanho, &dataEmissao);
}

// Walks the records. 0, -4 memory, -5 a malformed reply.
int32_t PercorreResposta(int32_t funcao, const uint8_t* resposta, int32_t tamanho) {
    EstadoConsultaCartao& c = estado.consulta;
    // LimpaEstadoCartao does not reset this mark, so each walk starts it again; otherwise an R12
    // of an earlier reply would be reported to trataR01.
    estado.veioR12 = 0;
    const RegistroServicoBruto* registro2 = nullptr;
    RegistroServicoBruto r2{};
    int32_t erro = 0;
    int32_t posicao = 0;
    RegistroServicoBruto r{};
    for (;;) {
        const int32_t lido = LeRegistroServico(resposta + posicao, tamanho - posicao, &r);
        if (lido == 0) break;
        if (lido < 0) {
            TraceInteiro("EnviaRecebeConsultaBinNavro", "RegistroInvalido", posicao);
            return -5;
        }
        // Position moves by what the reader consumed, header included, and not by the size of the
        // data.
        posicao += r.consumidos;
        switch (r.codigoReal) {
        case '1': TrataRegistro1(funcao, r); break;
        case '2':
            if (funcao == 7 || funcao == 212) {
                // For these functions the options wait until the walk is over, so that the
                // directives of record '5' are in force wherever they stand in the reply. With
                // several '2' records the last one counts. The copy still points into the reply
                // buffer, which must stay unchanged until then.
                r2 = r;
                registro2 = &r2;
            } else {
                TrataOpcoesConsultaBin(funcao, reinterpret_cast<const char*>(r.dados), r.tamanho);
            }
            break;
        case '3':
            CopiaBloco(c.chaves, kTamanhoChavesConsulta, r);
            c.chavesPresentes = 1;
            break;
        case '4': TrataRegistro4(r); break;
        case '5': Diretivas(funcao, r); break;
        case '6':
            CopiaBloco(c.bloco6, kTamanhoBloco6Consulta, r);
            c.bloco6Presente = 1;
            break;
        case 'H':
            if (r.tamanho >= 2 && ComparaMemoriaSemCaixa(r.dados, "CV", 2) == 0) c.registroHCV = 1;
            break;
        case 'Q': TrataRegistroQ(r); break;
        case 'R': TrataRegistroR(r, &erro); break;
        case 'W':
            // Several letters count only in their extended form, here as well as for 'E', 'A' and
            // R21; a plain record with the same letter is passed over.
            if (r.estendido) {
                CopiaBloco(c.resultado, kTamanhoResultadoConsultaBin, r);
                c.resultadoPresente = 1;
            }
            break;
        case 'E':
            if (r.estendido) {
                CopiaBloco(c.tabela, kTamanhoTabelaConsultaBin, r);
                c.tabelaPresente = 1;
            }
            break;
        case 'A':
            if (r.estendido && Prefixo(r, "P01")) TrataMenuProdutos(r);
            break;
        case 'w':
            // The version of the card table the server holds.
            if (r.tamanho > 0 && r.dados[0] == 1) RegistroConsultaModulos('w', r.dados, r.tamanho);
            break;
        default: break;
        }
        // Leaves at the first memory failure, so a held back record '2' is not applied either.
        if (erro) return erro;
    }
    if (registro2)
        TrataOpcoesConsultaBin(funcao, reinterpret_cast<const char*>(registro2->dados),
                               registro2->tamanho);
    return 0;
}

bool RecebeuTabelasChip() {
    // One kind of table is enough. The R21 table may exist without entries, so it is asked for a
    // key instead of being tested for its pointer alone.
    const EstadoConsultaCartao& c = estado.consulta;
    return c.tamanhoR02 > 0 || c.tamanhoR20 > 0 || c.tamanhoR10 > 0 ||
           (estado.tabelaR21 && HashProximaChave(estado.tabelaR21, nullptr));
}

int32_t Mensagem22(int32_t numero) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(numero), nullptr);
    return 0;
}

} // namespace

// The address stays valid for the whole run, because the options live in a static array that is
// cleared in place and not reallocated. The values behind it change with each card.
int32_t* HabilitacaoOpcaoConsulta(OpcaoConsulta opcao) {
    return &Opcao(opcao);
}

// Number 0 has a place in the array but is not a permission, so it gives nullptr just like a
// number above the maximum.
int32_t* HabilitacaoPermissaoConsultaBin(int32_t numero) {
    if (numero < 1 || numero > kMaximoPermissaoConsulta) return nullptr;
    return &estado.permissoes[static_cast<std::size_t>(numero)];
}

const EstadoConsultaCartao& ConsultaCartaoAtual() {
    return estado.consulta;
}

TabelaHash* TabelaR21ConsultaBin() {
    return estado.tabelaR21;
}

int32_t QuantidadeMenuProdutosConsulta() {
    return static_cast<int32_t>(estado.menuProdutos.size());
}
const char* CodigoMenuProdutoConsulta(int32_t indice) {
    if (indice < 0 || indice >= QuantidadeMenuProdutosConsulta()) return nullptr;
    return estado.menuProdutos[static_cast<std::size_t>(indice)].codigo;
}
const char* TextoMenuProdutoConsulta(int32_t indice) {
    if (indice < 0 || indice >= QuantidadeMenuProdutosConsulta()) return nullptr;
    return estado.menuProdutos[static_cast<std::size_t>(indice)].texto.data();
}

int32_t CopiaResultadoConsultaBin(void* destino) {
    // The destination must hold the whole fixed size, however short the record received was. With
    // no result kept, nothing is written and 0 is returned.
    if (!estado.consulta.resultadoPresente || !destino) return 0;
    std::memcpy(destino, estado.consulta.resultado, kTamanhoResultadoConsultaBin);
    return 1;
}

int32_t TipoCartaoLidoConsulta() {
    return estado.leitura.tipoCartao ? estado.leitura.tipoCartao() : -1;
}

// Null entries for the three functions called without a test are replaced by the defaults; the
// optional ones are stored as given.
void DefineLeituraCartaoConsulta(const LeituraCartaoConsulta& leitura) {
    estado.leitura.tipoCartao = leitura.tipoCartao ? leitura.tipoCartao : SemLeitura;
    estado.leitura.statusChip = leitura.statusChip ? leitura.statusChip : SemStatusChip;
    estado.leitura.dadosPinPad = leitura.dadosPinPad;
    estado.leitura.dadosVariaveis =
        leitura.dadosVariaveis ? leitura.dadosVariaveis : SemDadosVariaveis;
    estado.leitura.numeroCartao = leitura.numeroCartao;
    estado.leitura.removeCartao = leitura.removeCartao;
    estado.leitura.atualizaInformacoes = leitura.atualizaInformacoes;
}

int32_t TipoCartaoLeituraConsulta() {
    return estado.leitura.tipoCartao();
}
int32_t StatusChipLeituraConsulta() {
    return estado.leitura.statusChip();
}

// Each position of the text is one option: any character but '0' turns it on, and '2' also turns
// on the matching Saque option. For function 2, "2010000010" allows AVista with ValoresSaque,
// Parcelado through position 2, and OperacaoPermitida through position 8, while PreDatado stays
// off.
void TrataOpcoesConsultaBin(int32_t codigoFuncao, const char* dados, int32_t tamanho) {
    if (!dados || tamanho < 1) return;
    // A text that ends early reads as '0' from there on, so options that were not sent are off.
    auto em = [&](int32_t p) { return p < tamanho ? dados[p] : '0'; };
    auto liga = [&](int32_t p) { return p < tamanho && dados[p] != '0'; };
    // Codes 7 and 212 take the debit table once the directives can mark a card as debit;
    // until then they use the credit table.
    const bool debito = codigoFuncao == 2;
    if (debito) {
        const int32_t n = std::min(tamanho, 10);
        std::memcpy(estado.consulta.textoOpcoesDebito, dados, static_cast<std::size_t>(n));
        estado.consulta.textoOpcoesDebito[n] = '\0';
        Opcao(OpcaoConsulta::AVista) = liga(0);
        Opcao(OpcaoConsulta::ValoresSaque) = em(0) == '2';
        Opcao(OpcaoConsulta::SaquePreDatado) = em(1) == '2';
        Opcao(OpcaoConsulta::SaqueParcelado) =
            em(2) == '2' || em(3) == '2' || em(6) == '2' || em(7) == '2';
        Opcao(OpcaoConsulta::PreDatado) = liga(1);
        Opcao(OpcaoConsulta::Parcelado) = liga(2) || liga(3) || liga(6) || liga(7);
        Opcao(OpcaoConsulta::ConsultaParcelasCDC) = liga(5);
        Opcao(OpcaoConsulta::OperacaoPermitida) = liga(8);
        return;
    }
    // Positions 6 and 8 are not read in this table. Options that only the debit table sets, such
    // as PreDatado, keep the value they had, which is 0 after LimpaEstadoCartao.
    Opcao(OpcaoConsulta::AVista) = liga(0);
    Opcao(OpcaoConsulta::ValoresSaque) = em(0) == '2';
    Opcao(OpcaoConsulta::ParceladoEstabelecimento) = liga(1);
    Opcao(OpcaoConsulta::ParceladoAdministradora) = liga(2);
    Opcao(OpcaoConsulta::ProRataVista) = liga(3);
    Opcao(OpcaoConsulta::ProRataParcelado) = liga(4);
    Opcao(OpcaoConsulta::OperacaoPermitida) = liga(5);
    Opcao(OpcaoConsulta::ConsultaParcelamento) = liga(7);
    Opcao(OpcaoConsulta::ConsultaTransacao) = liga(9);
    Opcao(OpcaoConsulta::ConsultaAVS) = liga(10);
}

int32_t ExecutaConsultaCartao() {
    // Set when the previous run asked for the card to be read again through its chip. This run
    // goes on with the results already kept, and clearing the mark makes the next card send a
    // request again.
    if (estado.consultaFeita) {
        estado.consultaFeita = false;
        return RET_PROXIMO;
    }
    char* buffer = RequisicaoNavro();
    if (!buffer) return -4;
    LimpaRequisicaoNavro();
    // The request carries the card data: wiped on every way out.
    const LimpezaRequisicaoNavro limpeza;
    EscritorRequisicao e{buffer};
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    const FontesRequisicao fontes = ObtemFontesRequisicao();
    const bool compartilhado = PinPadCompartilhado();
    bool anunciaChip = false;

    // 1. Network.
    const int32_t rede = fontes.redeDestino > 0 ? fontes.redeDestino : fontes.redeMenu;
    // A chosen destination network goes before the one from the menu. A network number takes the
    // place of the "Emv:" text in this field, so on the shared PIN pad the chip support is
    // announced by "EMV:1" further down.
    if (rede > 0) {
        e.Formata("%d", static_cast<int>(rede));
        anunciaChip = compartilhado;
    } else if (FuncaoCombustivel(funcao)) {
        e.Campo("");
    } else {
        e.Campo(compartilhado ? "Emv:" : "");
    }
    // 2. ADM, 3. card class, 4. card data, 5. expiry.
    if (!e.excedida) {
        // This field is written straight into the buffer and not through Campo, so the position
        // has to be moved by the returned length. Less than one byte means that it could not be
        // written.
        const int32_t n = MontaCampoADM(buffer + e.posicao);
        if (n < 1) e.excedida = true;
        else e.posicao += n;
    }
    e.Campo(ClasseCartao(funcao));
    if (!e.excedida) {
        char* p = buffer + e.posicao;
        // The card data writer moves p past what it wrote, and the new position is the distance
        // from the buffer's start. Its own overflow mark is tested too, as it does not know about
        // excedida.
        if (MontaCampoDadosCartao(&p) < 1 || RequisicaoExcedida()) e.excedida = true;
        else e.posicao = static_cast<int32_t>(p - buffer);
    }
    e.CampoTexto(ObtemCampo(kCampoValidade));
    // 6. Fleet-fuel products, or the value and the PIN-pad fields.
    if (FuncaoCombustivel(funcao)) {
        // The value is left empty in fuel functions but its field is still sent, so the products
        // keep their place.
        e.Campo("");
        e.CampoPrefixado("PRODC:", kCampoProdutos);
    } else {
        char valor[32] = {};
        CopiaTextoLimitado(valor, ObtemCampo(kCampoValor) ? ObtemCampo(kCampoValor) : "",
                           sizeof valor);
        ExtraiDigitosSemZeros(valor);
        e.Campo(valor);
        const int32_t tipoCartao = estado.leitura.tipoCartao();
        // Without a card read on the PIN pad one field tells whether the pad answers as connected.
        // After a read there are two fields instead: type 3 with chip status 0 gives "03" and "0".
        if (compartilhado && tipoCartao < 0) {
            const auto verifica = FuncoesPinPad().VerificaConectado;
            e.Formata("%d", static_cast<int>(verifica ? verifica() : 0));
        } else if (compartilhado) {
            e.Formata("%02u", static_cast<unsigned>(tipoCartao));
            e.Formata("%u", static_cast<unsigned>(estado.leitura.statusChip()));
        }
        if (funcao == 14 || funcao == 632 || funcao == 636) {
            e.Campo("");
            e.CampoPrefixado("PRODX:", kCampoProdutos);
            // "DPCHIP:07", the 3-digit length and the read's variable data (chip data of
            // the card: the copy is wiped).
            const char* chip = estado.leitura.dadosVariaveis();
            // The length has three digits, so the data is cut at 999 characters. "AB123" becomes
            // "DPCHIP:07005AB123".
            const int n = static_cast<int>(std::min<std::size_t>(std::strlen(chip), 999));
            // Nine bytes of prefix, three of length, 999 of data and the NUL: the largest item
            // fits. Formata could not be used, as it stops at 512 bytes.
            char item[9 + 3 + 999 + 1];
            const int escritos = std::snprintf(item, sizeof item, "DPCHIP:07%03d%.*s", n, n, chip);
            e.Campo(std::string_view(item, static_cast<std::size_t>(escritos)));
            ApagaBufferSeguro(item, sizeof item);
        }
    }
    // 7. Transaction kind, 8. flags.
    if (const char* trn = TipoTransacao(funcao)) e.Campo(trn);
    if (ObtemInibePBM()) e.Campo("INIBE_PBM:1");
    if (ObtemCartaoVirtual()) e.Campo("TCARTAO:8");
    const IndicadoresTrn& marcas = IndicadoresTransacao();
    if (marcas.ModoEntrada7) e.Campo("EMODE:7");
    e.Campo("APCHIP:0");
    if (anunciaChip) e.Campo("EMV:1");
    if (const char* valor = ObtemCampo(kCampoValorTag); marcas.TagConsulta[0] && valor)
        e.Formata("%s:%s", marcas.TagConsulta, valor);
    if (const char* menu = ObtemCodigoMenuConsulta(); menu && *menu) e.Formata("CODMENU:%s", menu);
    // 9. The PIN pad and its key.
    if (compartilhado && estado.leitura.dadosPinPad && !e.excedida)
        e.posicao += estado.leitura.dadosPinPad(buffer, e.posicao, kTamanhoRequisicaoNavro,
                                                ObtemCodigoRede());

    // The one test for every field above: nothing has been sent yet, so an oversized request ends
    // here without reaching the server.
    if (e.excedida) {
        TraceTexto("ExecutaConsultaCartao", "Erro", "Requisicao excede o buffer");
        return -100;
    }
    return EnviaRecebeConsultaBinNavro(e.posicao);
}

// Sends the request already in the buffer and turns the reply into the step's result: RET_PROXIMO
// goes on, RET_REPETE reads the card again, -5 no usable reply, -40 refused, -100 not allowed, -4
// memory, -2 the host stopped. The decisions run in a fixed order, since the network found from
// record '1' feeds the statistics, the chip checks and the fee check after it.
int32_t EnviaRecebeConsultaBinNavro(int32_t tamanho) {
    const char* funcaoTrace = "EnviaRecebeConsultaBinNavro";
    uint16_t codigo = 0;
    const int32_t recebidos = EnviaRecebeNavro(0, kRequisicaoConsulta, 0, tamanho, &codigo, 1);
    // Only a failed exchange is "no reply"; a reply may have no records at all.
    if (recebidos < 0) {
        // The state has not been cleared at this point, so after a failed exchange it still holds
        // the previous consultation.
        RemoveCartaoLido();
        return -5;
    }
    const int32_t funcao = ObtemCodigoFuncaoAtual();

    LimpaEstadoCartao();
    LimpaRegistrosCNFP();
    const int32_t taxa = ParametrosChamadaAtual().valorIncluiTaxa;
    // A positive value is turned negative, 1 into -1, and one that is already negative is not
    // turned back. The fee check below tests for nonzero, so both signs count there.
    if (taxa > 0) DefineValorIncluiTaxa(-taxa);

    const uint8_t* resposta = RespostaNavro();
    const int32_t n = std::min(recebidos, kTamanhoRespostaNavro);
    const int32_t walk = PercorreResposta(funcao, resposta, n);
    if (walk == -4) return -4;
    if (walk != 0) {
        // A reply that cannot be read whole carries no decision: nothing of it is used.
        LimpaEstadoCartao();
        // With an unreadable reply a code of 0 is shown as -1, so that it does not pass for an
        // approval.
        ExibeMensagemResposta(codigo != 0 ? codigo : -1, resposta, -1);
        return -5;
    }
    const EstadoConsultaCartao& c = estado.consulta;
    TraceInteiro(funcaoTrace, "CodigoResposta", codigo);
    // New PIN-pad tables for a chip card: the card is read again, which loads them first.
    if (codigo == 0 && estado.leitura.tipoCartao() > 0 && ObtemServicosChip().deveCarregarTabelas &&
        ObtemServicosChip().deveCarregarTabelas())
        return RET_REPETE;

    if (codigo != 0) {
        // A refusal without records shows "Transacao nao aprovada: <code>".
        ExibeMensagemResposta(codigo, resposta, n > 0 ? n : -1);
        // A refusal that brings the "CV" record repeats the step and leaves the card in place;
        // other refusals end with its removal.
        if (c.registroHCV) return RET_REPETE;
        RemoveCartaoLido();
        return -40;
    }

    // Network of the card.
    if (c.textoRede[0]) {
        char texto[8];
        // The host gets the network with a leading zero, "0125" as "00125", while the internal
        // code becomes 125. A text that is not numeric still goes to the host but leaves the
        // internal code unchanged.
        std::snprintf(texto, sizeof texto, "0%s", c.textoRede);
        if (RecebeResultado(kResultadoRede, texto) != 0) return -2;
        const int32_t rede = Digitos(c.textoRede, 4);
        if (rede >= 0) DefineCodigoRede(rede);
    }
    if (c.segundoCodigo[0] && RecebeResultado(kResultadoSegundoCodigo, c.segundoCodigo) != 0)
        return -2;
    const int32_t rede = ObtemCodigoRede();

    const FontesRequisicao fontes = ObtemFontesRequisicao();
    if (PinPadCompartilhado() && (rede == 125 || rede == 5 || fontes.chipAtivado) &&
        estado.leitura.atualizaInformacoes)
        estado.leitura.atualizaInformacoes();
    IncrementaEstatisticaRedecard(rede, estado.leitura.tipoCartao() > 0 ? 9 : 0);
    RedeConsultaModulos(rede);

    // Chip checks.
    if (PinPadCompartilhado() && (rede == 5 || fontes.chipAtivado)) {
        const int32_t tipoCartao = estado.leitura.tipoCartao();
        // Type 0 with '1' at position 42 sends the card back to be read again. It may go on as it
        // is only when the directives allow the fallback, the chip status is 2 and the network is
        // not 5.
        if (tipoCartao == 0 && c.tamanhoRegistro1 > 42 && c.registro1[42] == '1') {
            const bool fallback = DiretivasColeta().PermiteFallbackChip &&
                                  estado.leitura.statusChip() == 2 && rede != 5;
            if (!fallback) {
                Mensagem22(4612);
                return RET_REPETE;
            }
            IncrementaEstatisticaRedecard(rede, funcao == 3 ? 10 : 11);
        } else if (tipoCartao > 0 && !RecebeuTabelasChip()) {
            // A card of a positive type needs at least one chip table from this reply. Without any
            // it cannot go on, so it is removed and the step starts over.
            Mensagem22(rede == 5 ? 4680 : 4672);
            RemoveCartaoLido();
            return RET_REPETE;
        } else if (tipoCartao > 0) {
            // Set only after both chip checks have passed; the reading again through the chip
            // further down depends on it.
            estado.consulta.transacaoChip = 1;
        }
    }

    // Fees not allowed for this card.
    if (ParametrosChamadaAtual().valorIncluiTaxa != 0) {
        const uint8_t* cfg = RegistroConfiguracaoServidor();
        // Two separate reasons refuse a fee: the boarding fee setting on network 5, or the card's
        // own restriction from record '1' when byte 66 of the server's configuration record is
        // also set.
        const bool embarque = Ajustes().habilitaColetaTaxaEmbarque && rede == 5;
        const bool restricao = c.opcoes.restricaoTaxa && cfg && cfg[66] != 0;
        if (embarque || restricao) {
            Mensagem22(287);
            return -100;
        }
    }
    // A fleet-fuel sale: its products against the ones the server allows.
    if (const int32_t r = VerificaProdutosCombustivel(); r != RET_PROXIMO) return r;
    // Comes after the check above because that check cuts the list to the server's limit; the host
    // is then told only the products that remain.
    if (ObtemCodigoFuncaoAtual() == 7 && RetornaProdutosCombustivel(ListaProdutosTransacao()) != 0)
        return -2;
    // The network's PIN-pad table asks for the card to be read again through its chip; the
    // consultation already made stands for that read.
    if (c.transacaoChip && ObtemServicosChip().statusTabela &&
        ObtemServicosChip().statusTabela(rede) == '2') {
        estado.consultaFeita = true;
        return RET_REPETE;
    }
    // The card of this consultation stands behind the markers of raw messages.
    GuardaMarcasConsultaCartao();
    return RET_PROXIMO;
}

namespace {

constexpr int32_t kMensagemNenhumProduto = 220;     // "Nenhum produto informado"
constexpr int32_t kMensagemValorDiferente = 1301;   // "Confirma Valor Total Diferente"
constexpr int32_t kMensagemMoeda = 107;             // "R$"
constexpr int32_t kMensagemDiferenteProibida = 248; // "Venda valor diferente nao permitida"
constexpr int32_t kResultadoValorDiferente = 154;
constexpr std::size_t kMaximoDigitosValor = 15;     // cents, far below 64 bits

// The cents of an amount text ("12,50", "1250"): its digits; -1 without any or with more
// than fit.
int64_t Centavos(std::string_view texto) {
    int64_t v = 0;
    std::size_t digitos = 0;
    for (char ch : texto) {
        if (ch < '0' || ch > '9') continue;
        if (++digitos > kMaximoDigitosValor) return -1;
        v = v * 10 + (ch - '0');
    }
    return digitos ? v : -1;
}

// The products the server allows: its list cut to the "PRODQ:" limit when one came.
std::vector<const RegistroProduto*> ProdutosPermitidos(Lista* lista) {
    // This shortens the transaction's own list: the surplus is taken from the end and released, so
    // later users see the short list as well. A limit of 0 or less keeps it whole. The returned
    // pointers still belong to the list and are good as long as it is not changed.
    const int32_t limite = DiretivasColeta().LimiteQuantidadeProdutos;
    if (limite > 0)
        while (ListaObtemQuantidade(lista) > limite)
            LiberaRegistroProduto(static_cast<RegistroProduto*>(ListaRemoveUltimo(lista)));
    std::vector<const RegistroProduto*> v;
    const int32_t n = ListaObtemQuantidade(lista);
    for (int32_t i = 0; i < n; ++i)
        if (const auto* p = static_cast<const RegistroProduto*>(ListaObtemPosicao(lista, i)))
            v.push_back(p);
    return v;
}

bool ProdutoPermitido(const std::vector<const RegistroProduto*>& produtos,
                      std::string_view codigo) {
    // The code must match the identifier exactly, with no trimming or case folding, and a product
    // without an identifier matches nothing.
    return std::any_of(produtos.begin(), produtos.end(), [&](const RegistroProduto* p) {
        return p->identificador && codigo == p->identificador;
    });
}

} // namespace

int32_t VerificaProdutosCombustivel() {
    // Adds up the sold items the server allows and compares the sum with the sale's value. With
    // "1,GAS,10,5000;2,OIL,1,2500", only product 1 allowed and a value of 7500, the sum is 5000
    // and the host is asked. If accepted, the value becomes "5000" and the products
    // "1,GAS,10,5000;".
    if (ObtemCodigoFuncaoAtual() != 7) return RET_PROXIMO;
    const char* funcao = "VPVCComb";
    const char* venda = ObtemCampo(kCampoProdutos);
    Lista* lista = ListaProdutosTransacao();
    if (!venda || !*venda || !lista) {
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMensagemNenhumProduto), nullptr);
        return -41;
    }
    const std::vector<const RegistroProduto*> produtos = ProdutosPermitidos(lista);
    // Items "code,description,quantity,value;".
    std::string casados;
    int64_t total = 0;
    int32_t itens = 0;
    for (std::string_view resto(venda); !resto.empty();) {
        // The last item may lack its ';': fim is then the length of the rest, and the second min
        // below keeps the removal from going past the end.
        const std::size_t fim = std::min(resto.find(';'), resto.size());
        const std::string_view item = resto.substr(0, fim);
        resto.remove_prefix(std::min(fim + 1, resto.size()));
        if (item.empty()) continue;
        ++itens;
        std::string_view partes[4];
        std::string_view r = item;
        for (std::size_t k = 0; k < 4; ++k) {
            // The fourth part takes everything that is left, commas included, so "1,GAS,10,50,00"
            // has the value "50,00" and counts 5000.
            const std::size_t virgula = k < 3 ? r.find(',') : std::string_view::npos;
            partes[k] = r.substr(0, virgula);
            r = virgula == std::string_view::npos ? std::string_view() : r.substr(virgula + 1);
        }
        // Missing parts are traced but do not reject the item; the product code alone decides.
        if (partes[1].empty()) TraceTexto(funcao, "Erro", "Descricao do produto nula");
        if (partes[2].empty()) TraceTexto(funcao, "Erro", "Quantidade do produto nula");
        if (partes[3].empty()) TraceTexto(funcao, "Erro", "Valor do produto nulo");
        if (!ProdutoPermitido(produtos, partes[0])) continue;
        const int64_t valor = Centavos(partes[3]);
        // An item without a usable value adds nothing to the sum and still stays among the matched
        // products.
        if (valor > 0) total += valor;
        casados.append(item).push_back(';');
    }
    TraceInteiro(funcao, "QtdVenda", itens);
    TraceInteiro(funcao, "QtdProdutos", static_cast<int32_t>(produtos.size()));
    TraceTexto(funcao, "Produtos", casados.c_str());
    char digitos[24];
    std::snprintf(digitos, sizeof digitos, "%lld", static_cast<long long>(total));
    TraceTexto(funcao, "Val", digitos);
    const char* valorVenda = ObtemCampo(0);
    // When the values agree both slots stay as the host filled them, including products that did
    // not match.
    if (valorVenda && Centavos(valorVenda) == total) return RET_PROXIMO;

    char montante[32];
    FormataValor(montante, sizeof montante, digitos);
    char texto[160];
    std::snprintf(texto, sizeof texto, "%s %s %s", TextoMensagem(kMensagemValorDiferente),
                  TextoMensagem(kMensagemMoeda), montante);
    // The host receives the text with the new total before the setting is looked at, so it learns
    // the amount even if the sale is then refused.
    if (RecebeResultado(kResultadoValorDiferente, texto) != 0) return -2;
    if (!ParametrosChamadaAtual().vendaValorDiferenteHabilitada) {
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMensagemDiferenteProibida), nullptr);
        // Nothing is sold: the host must not read success.
        return -100;
    }
    char resposta[2] = {};
    // The answer '0' means yes. Any other answer, or a collection that does not end normally,
    // cancels with -2 and leaves value and products untouched.
    if (ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, texto, resposta) != COLETA_OK ||
        resposta[0] != '0')
        return -2;
    if (ArmazenaCampo(0, digitos) != 0 || ArmazenaCampo(kCampoProdutos, casados.c_str()) != 0)
        return -4;
    return RET_PROXIMO;
}

// Reports the count first and then index, identifier and description of each product, in that
// order, so that the host can assign the texts to the index before them. A nonzero answer from the
// host at any point stops the walk with -2.
int32_t RetornaProdutosCombustivel(Lista* lista) {
    const int32_t n = ListaObtemQuantidade(lista);
    if (n < 1) return 0;
    if (RecebeResultadoInteiro(1010, n) != 0) return -2;
    // One walk along the nodes: a lookup by position for each would cost the square.
    int32_t i = 0;
    for (const NoLista* no = lista->cabeca; no && i < n; no = no->proximo, ++i) {
        const auto* p = static_cast<const RegistroProduto*>(no->item);
        // An empty node is skipped but still uses up its index, so the reported indexes may have a
        // gap and fewer products may follow than were counted.
        if (!p) continue;
        // The description falls back to the product's other text and at last to a single blank, so
        // the host does not receive an empty one.
        const char* segundo = p->segundoTexto;
        if (!segundo || !*segundo) segundo = p->textos[PRODUTO_dHost];
        if (!segundo || !*segundo) segundo = " ";
        if (RecebeResultadoInteiro(1011, i) != 0 ||
            RecebeResultado(1026, p->identificador ? p->identificador : "") != 0 ||
            RecebeResultado(1025, segundo) != 0)
            return -2;
    }
    return 0;
}

void DefineChavesConsulta(const uint8_t* chaves, int32_t tamanho) {
    // A block of any other size is ignored and the keys already kept remain, as a partly replaced
    // key block would be of no use.
    if (!chaves || tamanho != kTamanhoChavesConsulta) return;
    std::memcpy(estado.consulta.chaves, chaves, kTamanhoChavesConsulta);
    estado.consulta.chavesPresentes = 1;
}

int32_t ExecutaPassoConsultaCartao(PassoFluxo* passo) {
    bool validadePadrao = false;
    const char* validade = ObtemCampo(kCampoValidade);
    if (!validade || !*validade) {
        plat::DataHora agora{};
        plat::DataHoraLocal(agora);
        char texto[8];
        // Without an expiry the same month of the next year is assumed: March 2025 gives "0326".
        // It is stored because the request takes the expiry from this slot.
        std::snprintf(texto, sizeof texto, "%02d%02d", static_cast<int>(agora.mes % 100),
                      static_cast<int>((agora.ano + 1) % 100));
        if (ArmazenaCampo(kCampoValidade, texto) != 0) return -4;
        validadePadrao = true;
    }
    // A number typed or read by the host stands in the PIN pad's card data; a card read on
    // the PIN pad keeps its data (type, chip status, chip data) for the consultation.
    if (estado.leitura.numeroCartao && estado.leitura.tipoCartao() < 0) {
        // The slot of the typed number goes before the general card slot. This has to happen
        // before the consultation, which takes the card data for its request.
        const char* numero = ObtemCampo(kCampoCartaoDigitado);
        if (!numero || !*numero) numero = ObtemCampo(kCampoCartao);
        estado.leitura.numeroCartao(numero ? numero : "");
    }
    // This category does not use the request built here: the module's own function takes over, and
    // without one the step reports the transaction as not enabled.
    if (ObtemCategoriaFuncao() == CATEGORIA_CB)
        return consultaCartaoCB ? consultaCartaoCB() : ExibeTrnNaoHabilitada(passo);
    const int32_t r = ExecutaConsultaCartao();
    if (r == RET_PROXIMO && validadePadrao && ObtemCodigoRede() == 125) {
        const EstadoConsultaCartao& c = estado.consulta;
        // The entry count is a little-endian number at bytes 5 and 6, so 2 and 0 mean two entries,
        // and the first entry starts at byte 7. A '0' at its offset 94 drops the assumed expiry
        // and turns its collection off. An expiry that was supplied is not touched, since
        // validadePadrao is then false.
        const int32_t entradas = c.resultado[5] | (c.resultado[6] << 8);
        if (c.resultadoPresente && entradas > 0 && c.resultado[7 + 94] == '0') {
            LiberaCampo(kCampoValidade);
            DiretivasColeta().HabilitaValidadeCartao = 0;
        }
    }
    return r;
}

void DefineMarcaPreAutorizacaoConsulta(int32_t ativa) {
    estado.marcaPreAutorizacao = ativa;
}

void LiberaTabelaHashConsulta() {
    if (estado.tabelaR21) {
        HashDestroi(estado.tabelaR21);
        estado.tabelaR21 = nullptr;
    }
}

int32_t DefineRegistroR21Consulta(int32_t indice, const char* registro, int32_t tamanho) {
    // Replaces the whole table by one holding this single record, so entries from an earlier
    // consultation do not remain beside it.
    LiberaTabelaHashConsulta();
    estado.tabelaR21 = HashCria(11, 1);
    if (!estado.tabelaR21) return -4;
    char chave[16];
    // Index 7 gives "R21[007]", the form used for records from a reply; the remainder keeps larger
    // indexes within three digits.
    std::snprintf(chave, sizeof chave, "R21[%03d]", static_cast<int>(indice % 1000));
    // Kept as the consultation keeps its records: behind their sub-type "21", which the
    // entry's readers skip.
    std::string r21 = "21";
    // The size is held between 0 and the block's limit, so a negative one stores the sub-type
    // alone.
    r21.append(registro, static_cast<std::size_t>(std::clamp(tamanho, 0, kTamanhoBlocoR21)));
    return HashDefine(estado.tabelaR21, chave, r21.data(), static_cast<int32_t>(r21.size()), 1) == 0
               ? 0
               : -4;
}

void DefineConsultaCartaoCB(int32_t (*consulta)()) {
    consultaCartaoCB = consulta;
}

namespace {

// The state cleared, then record '1' (its network and second code) and record '3' kept as
// the engine's consultation keeps them (nullptr or a size of 0: none).
void DefineConsultaCartaoModulo(const uint8_t* registro1, int32_t tamanho1,
                                const uint8_t* registro3, int32_t tamanho3) {
    // Takes less than TrataRegistro1: the raw record, network text and second code are kept, but
    // the options stay at their cleared values and neither limits nor network code are set.
    LimpaEstadoCartao();
    EstadoConsultaCartao& c = estado.consulta;
    if (registro1 && tamanho1 > 0) {
        const char* d = reinterpret_cast<const char*>(registro1);
        c.tamanhoRegistro1 = std::min(tamanho1, kTamanhoRegistroConsulta);
        std::memcpy(c.registro1, d, static_cast<std::size_t>(c.tamanhoRegistro1));
        c.registro1[c.tamanhoRegistro1] = '\0';
        if (tamanho1 >= 4) {
            std::memcpy(c.textoRede, d, 4);
            c.textoRede[4] = '\0';
        }
        if (tamanho1 >= 9) {
            std::memcpy(c.segundoCodigo, d + 4, 5);
            c.segundoCodigo[5] = '\0';
        }
    }
    if (registro3 && tamanho3 > 0) {
        std::memcpy(c.chaves, registro3,
                    static_cast<std::size_t>(std::min(tamanho3, kTamanhoChavesConsulta)));
        c.chavesPresentes = 1;
    }
}

} // namespace

int32_t TrocaConsultaCartaoModulo(int32_t tamanho) {
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, 21, 0, tamanho, &codigo, 0);
    // Tested before the byte count so that a refused request gives -100 and is not mistaken for a
    // missing reply, -5. In both cases the kept consultation stays as it was.
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    LeConsultaCartaoModulo(n);
    return 0;
}

void LeConsultaCartaoModulo(int32_t n) {
    // The pointers lead into the reply buffer and are used before anything else is exchanged. If a
    // record comes more than once the last one counts, and extended records are passed over.
    const uint8_t *r1 = nullptr, *r3 = nullptr;
    int32_t n1 = 0, n3 = 0;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        if (s.estendido) return;
        if (s.codigo == '1') {
            r1 = s.dados;
            n1 = s.tamanho;
        } else if (s.codigo == '3') {
            r3 = s.dados;
            n3 = s.tamanho;
        }
    });
    DefineConsultaCartaoModulo(r1, n1, r3, n3);
    // Set from the reply itself, as the state keeps no capture mode. A '0' at position 14 or a
    // shorter record leaves the current mode alone.
    if (n1 > 14 && r1[14] != '0') DefineCapturaSenha(static_cast<char>(r1[14]));
}

void ReiniciaConsultaCartao() {
    LimpaEstadoCartao();
    // The mark and the repeated-step flag are outside LimpaEstadoCartao, so they are reset here; a
    // flag left set would make the first card skip its consultation.
    estado.marcaPreAutorizacao = 0;
    estado.consultaFeita = false;
    ReiniciaPassosConsulta();
    ReiniciaPassosRequisicao();
    // The card-read entry is installed once at start-up and stays.
}
