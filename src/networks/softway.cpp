/*
 * Runs the operations of one card network: sales with instalments, bill and instalment payments,
 * balance, withdrawal, cancellations, and PIN unlock or change. A function code or a menu entry
 * selects a starting row in a single step table, whose rows collect fields and call the steps that
 * build a request, exchange it and read the reply. The steps share one state object: its flags are
 * read by table rows through their addresses, and its instalment table is filled by a query and
 * used up by the validation after it. Registration must run before a sale starts, because it links
 * two rows to the engine's credit flow.
 */
#include "networks/softway.h"

#include "devices/ServicosDispositivos.h"
#include "engine/FluxosNavro.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTlv.h"
#include "foundation/FuncoesTrace.h"
#include "messages/CartaoCapturado.h"
#include "messages/Comprovante.h"
#include "messages/EscritorCampos.h"
#include "messages/FinalizacaoChip.h"
#include "messages/PercorreResposta.h"
#include "messages/RespostaNavro.h"
#include "session/Ajustes.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

namespace {

constexpr const char* kTrace = "Softway";
// Cancellation, instalment payment, balance, withdrawal and the customer-data query share this
// request code; the texts "40", "30", "51", "20" and "52" after the "3" tell them apart.
constexpr int32_t kRequisicao = 240;
constexpr int32_t kMensagemCartaoInvalido = 4619;

// The mode flags are whole int32_t fields because table rows hold pointers to them, so the object
// has to keep its place and be changed field by field.
struct EstadoSoftway {
    int32_t codigo = 0;
    int32_t pagamentoFatura = 0;
    int32_t consultaFatura = 0;
    // On by default: a payment opened from the menu, with no function code to set a mode, is an
    // instalment payment.
    int32_t pagamentoParcela = 1;
    int32_t coletaValidade = 1;
    int32_t vendaTipo1 = 0;
    int32_t vendaTipo2 = 0;
    int32_t trocaSenha = 0;
    int32_t processamentoChip = 1;
    // Sent in the cancellation request: '3' for a payment and '2' for a withdrawal.
    char tipoCancelamento = '3';
    // The instalment count as two digits, mapped to its interest digits read as a whole number,
    // such as "03" to 199.
    std::map<std::string, int64_t> parcelas;
};
EstadoSoftway estado;

// ---- Small helpers ----

void Aviso(int32_t mensagem) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}

// Traces and returns the given code, so that a step can fail in a single return statement.
int32_t Erro(const char* funcao, const char* texto, int32_t r) {
    TraceTexto(funcao, kTrace, texto);
    return r;
}

// The card field: "1" and the card data of the read, else "2" and the typed number; its
// offset becomes the header word. false (message 4619) without either.
bool CampoCartao(EscritorCampos& e) {
    // The data of a read card win over a typed number when both fields are filled. Callers turn
    // false into -41 before anything is sent.
    if (CampoPreenchido(7)) {
        e.Texto("1").Cartao();
        return true;
    }
    if (const char* numero = CampoPreenchido(14)) {
        e.Texto("2").CartaoTexto(numero);
        return true;
    }
    Aviso(kMensagemCartaoInvalido);
    return false;
}

// "29" and ADM.
EscritorCampos& Cabecalho(EscritorCampos& e) {
    return e.Numero(kRedeSoftway).Adm();
}

// The sale date of the sale context (YYYYMMDD) as DDMMYYYY.
std::string DataVendaDDMMAAAA() {
    const char* d = DadosVendaAtual().DataPdv;
    // "20240315" becomes "15032024"; a date shorter than 8 characters gives an empty text instead
    // of reading past its end.
    if (std::strlen(d) < 8) return "";
    return std::string(d + 6, 2) + std::string(d + 4, 2) + std::string(d, 4);
}

// Reads the reply object; nullptr with its trace when it cannot be made.
struct RespostaLida {
    // Can be null, so users test it before asking for a service. The destructor releases it, and
    // copying is off so that it is released once.
    hRespNavro r;
    RespostaLida(const uint8_t* dados, int32_t n) : r(RespostaNavroCria(dados, n)) {}
    ~RespostaLida() { RespostaNavroLibera(r); }
    RespostaLida(const RespostaLida&) = delete;
    RespostaLida& operator=(const RespostaLida&) = delete;
};
// Takes over a text returned by the reply reader and releases it at the end of the scope, on error
// returns too.
struct TextoLido {
    char* t;
    explicit TextoLido(char* texto) : t(texto) {}
    ~TextoLido() { MEMORIA_LIBERA(t); }
    TextoLido(const TextoLido&) = delete;
    TextoLido& operator=(const TextoLido&) = delete;
};

// The "code:value;" pairs of a text, each handed to the host as a result (code = field
// type). false when the host refuses one.
bool EntregaPares(const char* texto) {
    std::string_view t(texto);
    while (!t.empty()) {
        const std::size_t fim = t.find(';');
        // "505:03;573:00199;" hands over "03" as type 505 and then "00199" as type 573. A pair
        // without a colon or with a code that is not all digits is skipped, not treated as an
        // error, and a second colon stays part of the value.
        const std::string_view par = t.substr(0, fim);
        const std::size_t dois = par.find(':');
        if (dois != std::string_view::npos && dois > 0) {
            const std::string codigo(par.substr(0, dois));
            const std::string valor(par.substr(dois + 1));
            if (codigo.find_first_not_of("0123456789") == std::string::npos &&
                RecebeResultado(ConverteTextoParaInt(codigo.c_str()), valor.c_str()) != 0)
                return false;
        }
        // The last pair may come without its semicolon.
        if (fim == std::string_view::npos) break;
        t.remove_prefix(fim + 1);
    }
    return true;
}

} // namespace

// ---- The instalment table ----

int32_t MontaTabelaDeParcelasSoftway(const char* texto) {
    constexpr const char* f = "MontaTabelaDeParcelas";
    // The old table goes first, and each error path below clears it again, so a failed call never
    // leaves part of a table behind.
    estado.parcelas.clear();
    if (!texto || !*texto) return Erro(f, "Servico Q29 vazio", -1);
    std::string parcelas, juros;
    bool temParcelas = false, temJuros = false;
    std::string_view t(texto);
    while (!t.empty()) {
        const std::size_t fim = t.find(';');
        const std::string_view par = t.substr(0, fim);
        const std::size_t dois = par.find(':');
        if (dois != std::string_view::npos) {
            const std::string_view codigo = par.substr(0, dois), valor = par.substr(dois + 1);
            // A 505 and a 573 form one entry, in either order. The same code twice before its
            // partner arrives means the sequence is broken, and the whole table is dropped. Other
            // codes are passed over.
            if (codigo == "505") {
                if (temParcelas) {
                    estado.parcelas.clear();
                    return Erro(f, "Recebeu campo parcelas fora de sequencia", -1);
                }
                parcelas.assign(valor.substr(0, 2));
                temParcelas = true;
            } else if (codigo == "573") {
                if (temJuros) {
                    estado.parcelas.clear();
                    return Erro(f, "Recebeu campo juros fora de sequencia", -1);
                }
                juros.assign(valor.substr(0, 5));
                temJuros = true;
            }
        }
        if (temParcelas && temJuros) {
            // Both halves are present here. "505:03;573:00199;" passes the digit check and is
            // stored as "03" with 199; an empty or non-numeric half drops the table.
            if (parcelas.empty() || juros.empty() ||
                parcelas.find_first_not_of("0123456789") != std::string::npos ||
                juros.find_first_not_of("0123456789") != std::string::npos) {
                estado.parcelas.clear();
                return Erro(f, "Campo com formato invalido", -1);
            }
            char chave[8];
            // The count is normalised to two digits, so "3" and "03" give the same key. That lets
            // the duplicate check catch both spellings and matches the key JurosParcelasSoftway
            // looks up.
            std::snprintf(chave, sizeof chave, "%02d", ConverteTextoParaInt(parcelas.c_str()));
            if (!estado.parcelas.emplace(chave, TextoParaInt64(juros.c_str())).second) {
                estado.parcelas.clear();
                return Erro(f, "Parcelas duplicadas", -1);
            }
            // Opens the way for the next pair; without it the next 505 would be taken as out of
            // sequence.
            temParcelas = temJuros = false;
        }
        if (fim == std::string_view::npos) break;
        t.remove_prefix(fim + 1);
    }
    return 0;
}

int64_t JurosParcelasSoftway(int32_t parcelas) {
    char chave[16];
    std::snprintf(chave, sizeof chave, "%02d", static_cast<int>(parcelas));
    const auto i = estado.parcelas.find(chave);
    // -1 means the count is not on offer, while 0 is a valid entry without interest, so callers
    // must test for a negative value and not for zero.
    return i == estado.parcelas.end() ? -1 : i->second;
}

// The chip's issuer-script results after the finish ("DPCHIP:" items): tag 06 checked by the
// device; an item running past the text makes the whole invalid.
bool ScriptsEmissorAceitosSoftway(const char* t) {
    constexpr const char* f = "ExecutaDesbloqueioTrocaSenhaSoftway";
    // 13 characters are the 7 of the prefix plus 6 more; anything shorter is refused before the
    // items are read.
    if (!t || std::strlen(t) < 13 || ComparaMemoriaSemCaixa(t, "DPCHIP:", 7) != 0) {
        TraceTexto(f, kTrace, "ExecutaDesbloqueioTrocaSenhaSoftway - DPCHIP nulo ou invalido");
        return false;
    }
    const std::string_view itens(t + 7);
    std::size_t p = 0;
    // Each item has a two-character tag, three length digits, the data and one separator. For
    // "01002AB;" the data length is 2, so the next item starts 6 + 2 = 8 characters on.
    while (p + 5 <= itens.size()) {
        const std::string_view tag = itens.substr(p, 2), n = itens.substr(p + 2, 3);
        if (n.find_first_not_of("0123456789") != std::string_view::npos) {
            TraceTexto(f, kTrace,
                       "ExecutaDesbloqueioTrocaSenhaSoftway - DPCHIP com formato invalido");
            return false;
        }
        // The conversion cannot fail, since the three characters were just checked to be digits.
        const std::size_t tamanho = static_cast<std::size_t>(std::stoi(std::string(n)));
        if (p + 5 + tamanho > itens.size()) break;
        if (tag == "06") {
            const std::string dados(itens.substr(p + 5, tamanho));
            if (TrataResultadoScriptEmissor(dados.c_str(), static_cast<int32_t>(dados.size())) == 0)
                return true;
            // The first item 06 decides: if the device does not accept it, the search ends and
            // later items are not tried.
            break;
        }
        p += 6 + tamanho;
    }
    TraceTexto(f, kTrace, "ExecutaDesbloqueioTrocaSenhaSoftway - Erro no Issuer Script Results");
    return false;
}

namespace {

// ---- Mode and reset ----

void DefineModoSoftway(int32_t codigo) {
    // Only 651 and 654 change the flags, and each leaves one payment mode on and the expiry
    // question off. The other codes keep the defaults and are told apart later by estado.codigo,
    // so the defaults must be in place beforehand.
    estado.codigo = codigo;
    if (codigo == 651) {
        estado.pagamentoFatura = 1;
        estado.pagamentoParcela = estado.consultaFatura = estado.coletaValidade = 0;
    } else if (codigo == 654) {
        estado.consultaFatura = 1;
        estado.pagamentoFatura = estado.pagamentoParcela = estado.coletaValidade = 0;
    }
}

// Registered as the module's reset. It puts back the same values as the field initialisers above,
// so a new flag needs its default in both places.
void ReiniciaEstadoSoftway() {
    estado.codigo = 0;
    estado.pagamentoFatura = estado.consultaFatura = 0;
    estado.pagamentoParcela = estado.coletaValidade = 1;
    estado.vendaTipo1 = estado.vendaTipo2 = estado.trocaSenha = 0;
    estado.processamentoChip = 1;
    estado.tipoCancelamento = '3';
    estado.parcelas.clear();
}

// ---- Steps ----

int32_t DefineCancelamentoPagamentoSoftway(PassoFluxo*) {
    // Runs from the cancellation's first row, before the shared rows that start at 9; the type set
    // here is what EfetuaCancelamentoSoftway sends.
    estado.tipoCancelamento = '3';
    return RET_PROXIMO;
}

int32_t DefineCancelamentoSaqueSoftway(PassoFluxo*) {
    estado.tipoCancelamento = '2';
    return RET_PROXIMO;
}

int32_t EfetuaCancelamentoSoftway(PassoFluxo*) {
    // The order of the writes is the layout of the message: network and ADM, operation, card,
    // type, then fields 28, 13 and 26. The writer is asked once, after the last field and before
    // sending, whether everything fitted.
    EscritorCampos e;
    Cabecalho(e).Texto("3").Texto("40");
    if (!CampoCartao(e)) return -41;
    const char tipo[2] = {estado.tipoCancelamento, '\0'};
    e.Texto(tipo).CampoDigitos(28).Campo(13).Campo(26);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(110, 3, kRequisicao, e.Palavra(), e.Tamanho(), &tamanho, "03",
                                "0299", TextoMensagem(200), nullptr);
}

int32_t PagaParcelaSoftway(PassoFluxo*) {
    EscritorCampos e;
    Cabecalho(e).Texto("3").Texto("30");
    if (!CampoCartao(e)) return -41;
    // The sale date comes from the sale context, not from a question to the operator; an
    // incomplete one goes out as an empty text.
    e.CampoDigitos(0).Campo(15).Texto(DataVendaDDMMAAAA().c_str()).Campo(68);
    if (e.Excedida()) return -100;
    return EnviaRecebeRetornaTotais(kRequisicao, e.Palavra(), e.Tamanho(), "9900",
                                    TextoMensagem(117), TextoMensagem(117));
}

int32_t PagaFaturaSoftway(PassoFluxo*) {
    EscritorCampos e;
    // Unlike the requests built on kRequisicao, this one has no operation text and puts the value
    // before the card.
    Cabecalho(e).CampoDigitos(0);
    if (!CampoCartao(e)) return -41;
    if (e.Excedida()) return -100;
    return EnviaRecebeRetornaTotais(64, e.Palavra(), e.Tamanho(), "9900", TextoMensagem(117),
                                    TextoMensagem(117));
}

int32_t ConsultaFaturaSoftway(PassoFluxo*) {
    EscritorCampos e;
    Cabecalho(e);
    if (!CampoCartao(e)) return -41;
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    const int32_t r = EnviaRecebeTransacao(100, 3, 76, e.Palavra(), e.Tamanho(), &tamanho, "05",
                                           "9999", TextoMensagem(117), TextoMensagem(117));
    if (r != 0) return r;
    char resposta[4] = {};
    const int32_t c = ColetaCampo(CMD_PERGUNTA_SIM_NAO, 911, 1, 1, TextoMensagem(327), resposta);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // Answer '0' jumps to row 22, which asks for the value and leads to the bill payment. Any
    // other answer, or leaving the question, ends the query as done, because the server has
    // already replied.
    return c == COLETA_OK && resposta[0] == '0' ? RET_DESVIA : 0;
}

int32_t ConsultaSaldoSoftway(PassoFluxo*) {
    EscritorCampos e;
    Cabecalho(e).Texto("3").Texto("51");
    if (!CampoCartao(e)) return -41;
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t tamanho = EnviaRecebeNavro(0, kRequisicao, e.Palavra(), e.Tamanho(), &codigo, 1);
    // The order matters: a refused request gives -100, an empty reply -5, and only then is the
    // server's code read, with its message shown and -40 returned.
    if (RequisicaoRecusada()) return -100;
    if (tamanho < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
        return -40;
    }
    Comprovante* c = ComprovanteNavro();
    int32_t vias = 0;
    // Without a receipt object the balance is still shown on screen; vias stays 0 and the delivery
    // below is skipped.
    if (c) {
        ComprovanteLimpa(c);
        ComprovanteDefineCodigo(c, "00");
        vias = ComprovanteCarregaResposta(c, "00", 0, 2, RespostaNavro(), tamanho, 0);
    }
    std::string texto;
    PercorreRegistrosResposta(tamanho, [&](const RegistroServicoBruto& r) {
        // Only the first plain 'D' record becomes the message, cut to 160 characters; the check
        // for an empty text passes over later ones.
        if (!r.estendido && r.codigo == 'D' && texto.empty())
            texto.assign(reinterpret_cast<const char*>(r.dados),
                         static_cast<std::size_t>(std::min<int32_t>(r.tamanho, 160)));
    });
    if (!texto.empty()) ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto.c_str(), nullptr);
    if (c && vias > 0) {
        // Both receipt copies are handed over in turn, and a refusal of either gives -2.
        if (ComprovanteEntregaVias(c, 0, 0) != 0) return -2;
        if (ComprovanteEntregaVias(c, 1, 0) != 0) return -2;
    }
    return 0;
}

int32_t EfetuaSaqueSoftway(PassoFluxo*) {
    EscritorCampos e;
    Cabecalho(e).Texto("3").Texto("20");
    if (!CampoCartao(e)) return -41;
    // The value comes from row 58 and field 17 from row 50. Field 15 is asked on the typed-card
    // path only, so after a card read it holds whatever was there before.
    e.CampoDigitos(0).Campo(15).Campo(17).Texto("1");
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 3, kRequisicao, e.Palavra(), e.Tamanho(), &tamanho, "04",
                                "0299", TextoMensagem(231), TextoMensagem(148));
}

// The request fields of the two queries after the network and ADM: "1" with a track, else
// "2"; then the card-data field.
bool CartaoConsulta(EscritorCampos& e) {
    // Writes the entry mode through the writer before the card, where CampoCartao writes the "1"
    // or "2" itself.
    e.Entrada();
    if (CampoPreenchido(7)) {
        e.Cartao();
        return true;
    }
    if (const char* numero = CampoPreenchido(14)) {
        e.CartaoTexto(numero);
        return true;
    }
    Aviso(kMensagemCartaoInvalido);
    return false;
}

int32_t ExecutaConsultaParcelamentoSoftway(PassoFluxo*) {
    constexpr const char* f = "ExecutaConsultaParcelamentoSoftway";
    EscritorCampos e;
    // The value goes in before the card and field 15 after it, which is why this request writes
    // its card by hand instead of calling CartaoConsulta.
    e.Rede().Adm().Entrada().CampoDigitos(0);
    if (CampoPreenchido(7))
        e.Cartao();
    else if (const char* numero = CampoPreenchido(14))
        e.CartaoTexto(numero);
    else {
        Aviso(kMensagemCartaoInvalido);
        return -41;
    }
    e.Campo(15);
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t tamanho = EnviaRecebeNavro(0, 63, e.Palavra(), e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (tamanho < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
        return -40;
    }
    const RespostaLida resposta(RespostaNavro(), tamanho);
    if (!resposta.r) return Erro(f, "Handle hRespNavro nulo", -100);
    const TextoLido q(RespostaNavroObtemServico(resposta.r, 'Q', "029"));
    // A reply without this service is not an error: the flow goes on without a new instalment
    // table.
    if (!q.t) return RET_PROXIMO;
    // Reading starts three characters in, at the first pair. The table is built before the host
    // gets any pair, so a malformed text stops the sale with nothing handed over.
    if (MontaTabelaDeParcelasSoftway(q.t + 3) != 0)
        return Erro(f, "Erro na montagem da tabela de parcelas", -100);
    return EntregaPares(q.t + 3) ? RET_PROXIMO : -2;
}

int32_t ValidaParcelaDeterminaTipoPag(PassoFluxo* passo) {
    const char* t = ObtemCampo(passo->IndiceCampo);
    // One or two digits are accepted; anything else repeats the question instead of ending the
    // sale.
    if (!t || !*t || std::strlen(t) > 2 || std::strspn(t, "0123456789") != std::strlen(t)) {
        Aviso(113);
        return RET_REPETE;
    }
    const int32_t parcelas = ConverteTextoParaInt(t);
    const int64_t juros = JurosParcelasSoftway(parcelas);
    // A count that the server did not offer is asked again. The table is still intact at this
    // point, so the next answer can be checked against it.
    if (juros < 0) {
        TraceTexto("ValidaParcelaDeterminaTipoPag", kTrace, "Parcela nao encontrada");
        Aviso(113);
        return RET_REPETE;
    }
    // With 1 instalment, interest gives "33" and no interest "0"; from 2 on, interest gives "2"
    // and none "1". So 3 instalments at 199 store "2" in field 1.
    const char* modalidade = parcelas < 2 ? (juros > 0 ? "33" : "0") : (juros > 0 ? "2" : "1");
    // The table has served its purpose once the count is accepted, and clearing it keeps this
    // sale's entries out of the next one.
    estado.parcelas.clear();
    if (ArmazenaCampo(1, modalidade) != 0)
        return Erro("ValidaParcelaDeterminaTipoPag", "Erro na montagem do tipo de pagamento", -100);
    return RET_PROXIMO;
}

int32_t VerificaTipoVenda(PassoFluxo* passo) {
    const char* t = ObtemCampo(passo->IndiceCampo);
    // Both flags are cleared first so that at most one is set afterwards; rows 88 and 89 test them
    // in turn to choose the branch.
    estado.vendaTipo1 = estado.vendaTipo2 = 0;
    if (!t || !*t) return Erro("VerificaTipoVenda", "Tipo de venda nulo", -41);
    if (std::strcmp(t, "1") == 0)
        estado.vendaTipo1 = 1;
    else if (std::strcmp(t, "2") == 0)
        estado.vendaTipo2 = 1;
    else
        return Erro("VerificaTipoVenda", "Tipo de venda invalido", -41);
    return RET_PROXIMO;
}

// A new value the host gave replaces the sale's value.
int32_t TrocaValorNovoValor(PassoFluxo* passo) {
    const char* t = CampoPreenchido(passo->IndiceCampo);
    // An absent or empty answer leaves the value as it was; only a failure to store a new one
    // stops the flow.
    if (t && ArmazenaCampo(0, t) != 0) return -4;
    return RET_PROXIMO;
}

int32_t AtivaLibEMVSoftway(PassoFluxo*) {
    if (AtivaLibEMV(1, "") != 0) return Erro("AtivaLibEMVSoftway", "Erro na ativacao LibEMV", -100);
    DefineMensagemInsiraCartao(kMensagemInsiraCartaoChip);
    // Names tag 9F7E in the read's parameters. This has to happen before the card is read in row
    // 93, since row 94 fails when the tag is missing.
    return ArmazenaCampo(300, "mag=1,tagspro=9F7E") == 0 ? RET_PROXIMO : -4;
}

// Track 3 made of the chip's tag 9F7E.
int32_t MontaDevolveTrilha3(PassoFluxo*) {
    constexpr const char* f = "MontaDevolveTrilha3";
    const char* dados = CartaoLidoPinPad().campo340;
    if (!dados[0]) return Erro(f, "Tag 9F7E ausente", -100);
    int32_t n = 0;
    const char* v = TlvBuscaTagHex(dados, 0x9F7E, &n);
    if (!v) return Erro(f, "Tag 9F7E nula", -100);
    // The cutting below reaches character 55, so a tag shorter than 56 characters is refused
    // before any substring is taken.
    if (n < 56) return Erro(f, "Tag 9F7E com tamanho invalido", -100);
    std::string tag(v, static_cast<std::size_t>(n));
    // Characters counted from 1.
    auto parte = [&](int32_t de, int32_t ate) {
        // Both ends are included: parte(16, 24) takes 9 characters starting at index 15.
        return tag.substr(static_cast<std::size_t>(de - 1), static_cast<std::size_t>(ate - de + 1));
    };
    // The pieces taken from the tag and the fixed digits between and after them add up to 45
    // characters. Their order is the layout, so none can be dropped or moved without shifting the
    // rest.
    std::string trilha = parte(16, 24) + parte(26, 28) + parte(30, 31) + parte(32, 34) +
                         parte(36, 36) + parte(38, 39) + parte(40, 42) + "0" + parte(46, 47) +
                         parte(48, 49) + parte(50, 55) + "0" + "0" + "1" + "0" + "00" + "0000" +
                         "0";
    // The tag and the assembled track are card data, so both local copies are erased, the track
    // even when storing it failed.
    ApagaBufferSeguro(tag.data(), tag.size());
    const int32_t r = ArmazenaCampo(16, trilha.c_str());
    ApagaBufferSeguro(trilha.data(), trilha.size());
    if (r != 0) return Erro(f, "Erro na funcao ColocaCampo", -4);
    // A failure to return the card data to the host is only traced; the flow goes on with the
    // track already stored.
    if (RetornaDadosCartaoCapturado(1, 1, 1, 1, 1) != 0)
        TraceTexto(f, kTrace, "MontaDevolveTrilha3 - Erro - enviaCamposCriticosAoPDV");
    return RET_PROXIMO;
}

int32_t SelecionaOperacaoSenhaSoftway(PassoFluxo*) {
    // 652 and 653 jump to row 71, the PIN operations, and 653 also sets the flag that row 74 reads
    // to ask for a new PIN. Code 650 falls through to the sale.
    if (estado.codigo == 652) return RET_DESVIA;
    if (estado.codigo == 653) {
        estado.trocaSenha = 1;
        return RET_DESVIA;
    }
    return RET_PROXIMO;
}

int32_t ConsultaCartaoSoftway(PassoFluxo* passo) {
    const int32_t r = ExecutaConsultaTransacao(passo);
    // Success is translated into RET_PROXIMO so that the flow continues with the chip
    // configuration.
    return r == 0 ? RET_PROXIMO : r;
}

int32_t ConfiguraEMVDesbloqueioTrocaSenhaSoftway(PassoFluxo*) {
    constexpr const char* f = "ConfiguraEMVDesbloqueioTrocaSenhaSoftway";
    // The value is emptied because a PIN operation carries no amount.
    if (ArmazenaCampo(0, "") != 0) return Erro(f, "Falta memoria(1)", -4);
    if (ArmazenaCampo(318, TextoMensagem(4699)) != 0) return Erro(f, "Falta memoria(2)", -4);
    char texto[96];
    if (estado.codigo == 653)
        std::snprintf(texto, sizeof texto, "icd=1,msgpingoc=%.16s", TextoMensagem(4699));
    else if (estado.codigo == 652)
        std::snprintf(texto, sizeof texto, "icd=1,dcv=1,msgpingoc=%.16s", TextoMensagem(4699));
    else
        return RET_PROXIMO;
    if (ConfigProcess(texto) != 0)
        return Erro(f, "ConfiguraEMVDesbloqueioTrocaSenhaSoftway - ConfigProcess retornou erro",
                    -100);
    return RET_PROXIMO;
}

// Flag 3: the card verified the PIN offline; flag 5: the offline PIN is now blocked (flag 4
// is a count the acquirer's statistics sum, not a refusal).
bool SenhaOfflineVerificada() {
    const DadosChipPinPad& d = DadosChipAtual();
    return d.flags[3] != 0 && d.flags[5] == 0;
}

int32_t VerificaSenhaOfflineSoftway(PassoFluxo*) {
    // Reached on the PIN change path only, ahead of the questions for the new PIN, so a card whose
    // current PIN was not verified never gets to them.
    if (SenhaOfflineVerificada()) return RET_PROXIMO;
    ExibeMensagemIdPinPad(4654);
    Aviso(4620);
    return -100;
}

int32_t ConfiguraLeituraNovaSenha(PassoFluxo*) {
    // The prompt has to be in field 318 before row 67 collects the PIN; MontaMsgRedigiteNovaSenha
    // does the same for the second entry in row 69.
    return ArmazenaCampo(318, TextoMensagem(4695)) == 0 ? RET_PROXIMO : -4;
}

int32_t MontaMsgRedigiteNovaSenha(PassoFluxo*) {
    return ArmazenaCampo(318, TextoMensagem(4697)) == 0 ? RET_PROXIMO : -4;
}

int32_t ExecutaDesbloqueioTrocaSenhaSoftway(PassoFluxo*) {
    constexpr const char* f = "ExecutaDesbloqueioTrocaSenhaSoftway";
    int32_t requisicao;
    // The request code chosen here is reused below for the PIN field, the chip finish and the
    // pending record, so these stay consistent with each other.
    if (estado.codigo == 652)
        requisicao = 108;
    else if (estado.codigo == 653)
        requisicao = 109;
    else
        return Erro(f, "Modalidade invalida", -3);
    EscritorCampos e;
    Cabecalho(e);
    if (CampoPreenchido(7))
        e.Cartao();
    else if (const char* numero = CampoPreenchido(14))
        e.CartaoTexto(numero);
    else {
        Aviso(kMensagemCartaoInvalido);
        return -41;
    }
    char bloco[17] = {};
    // The unlock sends the PIN collected in field 9, and the change sends the new PIN from field
    // 166.
    const char* senha = CampoPreenchido(requisicao == 108 ? 9 : 166);
    if (!senha) return Erro(f, requisicao == 108 ? "Senha atual nula" : "Nova senha nula", -41);
    // At most 16 characters are taken into the block, which is erased as soon as the writer has
    // been given them.
    CopiaTextoLimitado(bloco, senha, sizeof bloco);
    e.Texto(bloco);
    ApagaBufferSeguro(bloco, sizeof bloco);
    // Field 16 holds the track 3 that MontaDevolveTrilha3 stored after the card read.
    e.Tag("TR3:", 16);
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    int32_t tamanho = EnviaRecebeNavro(1, requisicao, e.Palavra(), e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    // Only a negative length counts as no answer here; an empty reply goes on and is stopped by
    // the missing service Z.
    if (tamanho < 0) return -5;
    if (codigo != 0) {
        ApagaRequisicaoPendente(); // answered: nothing to undo
        ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
        return -40;
    }
    // Copied out of the reply because the chip finish below may exchange more messages, and the
    // confirmation data are needed after it.
    std::string z;
    {
        const RespostaLida resposta(RespostaNavro(), tamanho);
        if (!resposta.r) return Erro(f, "Erro na criacao do hRespNavro", -100);
        const ServicoNavro* s = RespostaNavroLocalizaServico(resposta.r, 'Z', nullptr, 0);
        if (!s || s->tamanho < 1) return Erro(f, "Nao veio servico Z", -100);
        z.assign(reinterpret_cast<const char*>(s->dados),
                 static_cast<std::size_t>(std::min<int32_t>(s->tamanho, kTamanhoDadosConfirmacao)));
    }
    const int32_t fim = VerificaFinalizaProcessamentoEmvPadrao(
        &codigo, &tamanho, {requisicao, e.Palavra(), e.Tamanho()}, 3);
    if (fim != 0) {
        // The chip did not finish, so the pending operations are resolved before the operator sees
        // the message, and no new record is written.
        ResolvePendencias();
        TraceInteiro(f, "VerificaFinalizaProcessamentoEmvPadrao retornou erro",
                     codigo != 0 ? codigo : -120);
        ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
        return -40;
    }
    // The server's approval is not enough: this result from the chip decides between confirming
    // and undoing.
    const bool aceito = ScriptsEmissorAceitosSoftway(ObtemCampo(82));
    const int32_t nz = static_cast<int32_t>(z.size());
    GuardaPendenteTerminal guarda(requisicao);
    // The record is written before it is marked, so the operation is already on file when its
    // outcome is set. If writing fails, the step ends with -30 and nothing is marked.
    if (guarda.Grava(kRedeSoftway, z.data(), nz, 3) != 0) return -30;
    if (aceito)
        MarcaPendenteConfirmar(requisicao, z.data(), nz);
    else
        MarcaPendenteDesfazer(requisicao, z.data(), nz);
    guarda.Conclui();
    // Comes after the mark, since the mark tells whether the operation is to be confirmed or
    // undone.
    ResolvePendencias();
    RemoveCartaoPinPad(TextoMensagem(aceito ? 4703 : 4701), TextoMensagem(aceito ? 4702 : 4633), 1);
    return aceito ? 0 : -100;
}

int32_t PreparaTabelaChipSoftway(PassoFluxo*) {
    LimpaDadosChip();
    // Every position starts as '0'; position 4 and the 32 positions from 9 to 40 are then set to
    // '1', counting from 0. The length is passed on with the record.
    std::string registro(562, '0');
    registro[4] = '1';
    for (int32_t i = 9; i <= 40; ++i)
        registro[static_cast<std::size_t>(i)] = '1';
    if (DefineRegistroR21Consulta(0, registro.c_str(), static_cast<int32_t>(registro.size())) != 0)
        return -4;
    return RET_PROXIMO;
}

int32_t AnalisaProcessamentoChip(PassoFluxo*) {
    constexpr const char* f = "AnalisaProcessamentoChip";
    const DadosChipPinPad& d = DadosChipAtual();
    // The checks go from general to specific: chip not processed, PIN blocked, PIN not verified. A
    // blocked PIN is therefore traced as such, even if it was not verified either.
    if (!d.marcaProcessamento) return Erro(f, "Nao processou chip", -100);
    if (d.flags[5]) return Erro(f, "Senha offline foi bloqueada", -100);
    if (!d.flags[3]) return Erro(f, "Nao verificou senha offline", -100);
    // The flow's last step: the sale ends here, done (a step code is no host's result).
    return 0;
}

// ---- The customer-data query ----

int32_t LeCartaoPrivateLabelSoftway(PassoFluxo* passo) {
    // On a shared PIN pad a card type above 0 is turned away: the operator is warned, the card is
    // removed and the flow returns to label 9, which stands just above this row, for another read.
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO && CartaoLidoPinPad().tipoCartao > 0) {
        Aviso(4708);
        RemoveCartaoPinPad(nullptr, nullptr, 1);
        return RetornoVoltaRotulo(9);
    }
    return ExecutaConsultaTransacao(passo);
}

int32_t ValidaCartaoDigitadoSoftway(PassoFluxo* passo) {
    const char* t = ObtemCampo(passo->IndiceCampo);
    // A missing text counts as length 0 and fails the range test first, so the digit check never
    // sees a null pointer.
    const std::size_t n = t ? std::strlen(t) : 0;
    if (n < 9 || n > 19 || std::strspn(t, "0123456789") != n) {
        Aviso(kMensagemCartaoInvalido);
        return RET_REPETE;
    }
    // A 16-digit number is also stored in field 353 with "000" appended, 19 characters in all;
    // other lengths leave that field alone.
    if (n == 16 && ArmazenaCampo(353, (std::string(t) + "000").c_str()) != 0) return -4;
    return RET_PROXIMO;
}

int32_t ExecutaConsultaDadosClientePrivateLabelCalvetta(PassoFluxo*) {
    constexpr const char* f = "ExecutaConsultaDadosClientePrivateLabelCalvetta";
    EscritorCampos e;
    e.Rede().Adm().Texto("3").Texto("52");
    if (!CartaoConsulta(e)) return -41;
    e.Campo(15);
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t tamanho = EnviaRecebeNavro(0, kRequisicao, e.Palavra(), e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (tamanho < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
        // Returns the server's own code, where the balance and instalment queries return -40.
        return codigo;
    }
    {
        const RespostaLida resposta(RespostaNavro(), tamanho);
        if (!resposta.r) return Erro(f, "hRespNavro nulo", -100);
        const TextoLido q(RespostaNavroObtemServico(resposta.r, 'Q', "029"));
        if (!q.t) return Erro(f, "Nao recebeu servico Q029", -100);
        // The customer data reach the host before it is asked whether to go on, so the answer can
        // be based on them.
        if (!EntregaPares(q.t + 3)) return -2;
    }
    char resposta[2] = {};
    const int32_t r = ColetaCampo(CMD_OBTEM_CAMPO, 2129, 0, 1, "", resposta);
    if (r == COLETA_CANCELA) return -15;
    // '1' jumps to row 97 and the sale continues with the instalment query; any other answer ends
    // like a cancellation, with -15.
    return resposta[0] == '1' ? RET_DESVIA : -15;
}

// ---- The table ----

using namespace fluxo;

// Builds a field row that carries a type code for the host and a validation function, with no
// enabling flag.
constexpr PassoFluxo CampoSilencioso(uint32_t mensagem, int32_t campo, int32_t tipo,
                                     uint16_t minimo, uint16_t maximo, FuncaoPasso f) {
    return Registro(PASSO_OBTEM_CAMPO, mensagem, campo, tipo, minimo, maximo, -1, nullptr, f,
                    nullptr);
}
// A final call with a way out: when the function returns RET_DESVIA the flow goes on at alvo
// instead of ending.
constexpr PassoFluxo FinalDesvio(FuncaoPasso f, PassoFluxo* alvo) {
    return Registro(PASSO_CHAMADA_FINAL, 0, 0, 0, 0, 0, -1, nullptr, f, alvo);
}
constexpr PassoFluxo ColetaFuncao(int32_t campo, int32_t valor, FuncaoPasso f) {
    return Registro(PASSO_COLETA_FUNCAO, 0, campo, -1, 0, 6, valor, nullptr, f, nullptr);
}

// Declared ahead so that rows can point to one another. P(n) and Passo(n) count from 1, like the
// numbers beside the rows, so inserting or removing a row means renumbering every reference after
// it.
extern PassoFluxo tabela[117];
#define P(n) (&tabela[(n)-1])

// Shared tails come before the menus that lead into them. A bill payment (651), for example,
// enters at menu 35, reads the card in 29-30 or takes it typed in 32, passes the mode tests 25-27
// and ends in 22-23. With the default flags the same path turns off at 26 towards 19-21.
PassoFluxo tabela[117] = {
    /* 1 */ Coleta(86, 13, 516, 0, 14, nullptr, nullptr),
    /* 2 */ Coleta(21, 26, 515, 8, 8, nullptr, nullptr),
    /* 3 */ Final(EfetuaCancelamentoSoftway),
    /* 4 */ Rotulo(9),
    /* 5 */ Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    /* 6 */ Desvio(P(1)),
    /* 7 */ Coleta(114, 14, 512, 13, 19, nullptr, nullptr),
    /* 8 */ Desvio(P(1)),
    /* 9 */ Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    /* 10 */ Menu(157, 0, nullptr, 1, 1),
    /* 11 */ Opcao(145, 30, -1, nullptr, nullptr, P(4)),
    /* 12 */ Opcao(108, 29, -1, nullptr, nullptr, P(7)),
    /* 13 */ FimMenu(),
    /* 14 */ Final(ExibeCartaoNaoAceito),
    /* 15 */ Chamada(DefineCancelamentoPagamentoSoftway),
    /* 16 */ Desvio(P(9)),
    /* 17 */ Chamada(DefineCancelamentoSaqueSoftway),
    /* 18 */ Desvio(P(9)),
    /* 19 */ Coleta(170, 0, 0, 0, 13, nullptr, nullptr),
    /* 20 */ Coleta(14081, 68, 0, 0, 2, nullptr, nullptr),
    /* 21 */ Final(PagaParcelaSoftway),
    /* 22 */ Coleta(170, 0, 0, 0, 13, nullptr, nullptr),
    /* 23 */ Final(PagaFaturaSoftway),
    /* 24 */ FinalDesvio(ConsultaFaturaSoftway, P(22)),
    /* 25 */ Desvio(P(24), &estado.consultaFatura),
    /* 26 */ Desvio(P(19), &estado.pagamentoParcela),
    /* 27 */ Desvio(P(22), &estado.pagamentoFatura),
    /* 28 */ Final(ExibeTrnNaoHabilitada),
    /* 29 */ Rotulo(9),
    /* 30 */ Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    /* 31 */ Desvio(P(25)),
    /* 32 */ Coleta(114, 14, 512, 13, 19, nullptr, nullptr),
    /* 33 */ Coleta(79, 15, 513, 4, 4, &estado.coletaValidade, nullptr),
    /* 34 */ Desvio(P(25)),
    /* 35 */ Menu(157, 0, nullptr, 1, 1),
    /* 36 */ Opcao(145, 30, -1, nullptr, nullptr, P(29)),
    /* 37 */ Opcao(108, 29, -1, nullptr, nullptr, P(32)),
    /* 38 */ FimMenu(),
    /* 39 */ Final(ExibeCartaoNaoAceito),
    /* 40 */ Rotulo(9),
    /* 41 */ Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    /* 42 */ Final(ConsultaSaldoSoftway),
    /* 43 */ Coleta(114, 14, 512, 13, 19, nullptr, nullptr),
    /* 44 */ Final(ConsultaSaldoSoftway),
    /* 45 */ Menu(157, 0, nullptr, 1, 1),
    /* 46 */ Opcao(145, 30, -1, nullptr, nullptr, P(40)),
    /* 47 */ Opcao(108, 29, -1, nullptr, nullptr, P(43)),
    /* 48 */ FimMenu(),
    /* 49 */ Final(ExibeCartaoNaoAceito),
    /* 50 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaNumeroPositivo),
    /* 51 */ Final(EfetuaSaqueSoftway),
    /* 52 */ Rotulo(9),
    /* 53 */ Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    /* 54 */ Desvio(P(50)),
    /* 55 */ Coleta(114, 14, 512, 13, 19, nullptr, nullptr),
    /* 56 */ Coleta(79, 15, 513, 4, 4, nullptr, nullptr),
    /* 57 */ Desvio(P(50)),
    /* 58 */ Coleta(246, 0, -1, 0, 13, nullptr, nullptr),
    /* 59 */ Menu(157, 0, nullptr, 1, 1),
    /* 60 */ Opcao(105, 30, -1, nullptr, nullptr, P(52)),
    /* 61 */ Opcao(108, 29, -1, nullptr, nullptr, P(55)),
    /* 62 */ FimMenu(),
    /* 63 */ Final(ExibeCartaoNaoAceito),
    /* 64 */ Chamada(VerificaSenhaOfflineSoftway),
    /* 65 */ Rotulo(12),
    /* 66 */ Chamada(ConfiguraLeituraNovaSenha),
    /* 67 */ Coleta(0, 166, -1, 0, 6, nullptr, nullptr),
    /* 68 */ Chamada(MontaMsgRedigiteNovaSenha),
    /* 69 */ Coleta(0, 233, -1, 0, 6, nullptr, nullptr),
    /* 70 */ Final(ExecutaDesbloqueioTrocaSenhaSoftway),
    /* 71 */ Chamada(ConsultaCartaoSoftway),
    /* 72 */ Chamada(ConfiguraEMVDesbloqueioTrocaSenhaSoftway),
    /* 73 */ Chamada(ExecutaProcessamentoChip, &estado.processamentoChip),
    /* 74 */ Desvio(P(64), &estado.trocaSenha),
    /* 75 */ ColetaFuncao(9, 1, ExecutaPassoSenha),
    /* 76 */ Final(ExecutaDesbloqueioTrocaSenhaSoftway),
    /* 77 */ Chamada(PreparaTabelaChipSoftway),
    /* 78 */ Chamada(ExecutaProcessamentoChip),
    /* 79 */ Final(AnalisaProcessamentoChip),
    /* 80 */ Chamada(ConsultaCartaoSoftway),
    /* 81 */
    Coleta(89, 11, -1, 4, 4, HabilitacaoCapacidade(Capacidade::DigitosFinais), ValidaFinalCartao),
    /* 82 */
    Coleta(56, 10, 514, 1, 5, HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca),
           ValidaCodigoSeguranca),
    /* 83 */ Chamada(ExecutaConsultaParcelamentoSoftway),
    /* 84 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaParcelaDeterminaTipoPag),
    /* 85 */ Desvio(nullptr),
    /* 86 */ CampoSilencioso(14087, 301, 910, 1, 1, VerificaTipoVenda),
    /* 87 */ CampoSilencioso(110, 39, 154, 0, 13, TrocaValorNovoValor),
    /* 88 */ Desvio(P(77), &estado.vendaTipo1),
    /* 89 */ Desvio(P(80), &estado.vendaTipo2),
    /* 90 */ Final(ExibeTrnNaoHabilitada),
    /* 91 */ Rotulo(9),
    /* 92 */ Chamada(AtivaLibEMVSoftway),
    /* 93 */ Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    /* 94 */ Chamada(MontaDevolveTrilha3),
    /* 95 */ ChamadaDesvio(SelecionaOperacaoSenhaSoftway, P(71)),
    /* 96 */ Desvio(P(86)),
    /* 97 */ CampoSilencioso(110, 39, 154, 0, 13, TrocaValorNovoValor),
    /* 98 */ Chamada(ExecutaConsultaParcelamentoSoftway),
    /* 99 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaParcelaDeterminaTipoPag),
    /* 100 */ Desvio(nullptr),
    /* 101 */
    Coleta(89, 11, -1, 4, 4, HabilitacaoCapacidade(Capacidade::DigitosFinais), ValidaFinalCartao),
    /* 102 */
    Coleta(56, 10, 514, 1, 5, HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca),
           ValidaCodigoSeguranca),
    /* 103 */ FinalDesvio(ExecutaConsultaDadosClientePrivateLabelCalvetta, P(97)),
    /* 104 */ Rotulo(9),
    /* 105 */ Coleta(0, 7, -1, 0, 39, nullptr, LeCartaoPrivateLabelSoftway),
    /* 106 */ Desvio(P(101)),
    /* 107 */ Coleta(114, 14, 512, 0, 19, nullptr, ValidaCartaoDigitadoSoftway),
    /* 108 */ Rotulo(2),
    /* 109 */ Chamada(ExecutaPassoConsultaCartao),
    /* 110 */ Coleta(79, 15, 513, 4, 4, &estado.coletaValidade, ValidaValidadeConsulta),
    /* 111 */ Desvio(P(101)),
    /* 112 */ Rotulo(1),
    /* 113 */ Menu(157, 0, nullptr, 1, 1),
    /* 114 */ Opcao(145, 30, -1, nullptr, nullptr, P(104)),
    /* 115 */ Opcao(108, 29, -1, nullptr, nullptr, P(107)),
    /* 116 */ FimMenu(),
    /* 117 */ Final(ExibeCartaoNaoAceito),
};

// Run-time counterpart of P(n), used by registration and by the head functions; it does not check
// the range, so n must be 1 to 117.
PassoFluxo* Passo(int32_t n) {
    return &tabela[n - 1];
}

// The rows' heads: 649 the customer-data query, 650, 652 and 653 the card read, 651 and 654
// the bill entry.
PassoFluxo* CabecaVendaSoftway() {
    return Passo(ObtemCodigoFuncaoAtual() == 649 ? 112 : 91);
}
PassoFluxo* CabecaFaturaSoftway() {
    return Passo(35);
}
PassoFluxo* CabecaSenhaSoftway() {
    return Passo(91);
}

int32_t* HabilitacaoSoftway() {
    // Registration is given the address of the setting and not a copy of its value.
    return const_cast<int32_t*>(&Ajustes().redes.HabilitaRedeSoftway);
}

} // namespace

void RegistraModuloSoftway() {
    // The engine's credit final part continues the sales (steps 85 and 100).
    Passo(85)->Proximo = FluxoFinalCredito();
    // Both rows are built with an empty target because the credit flow is obtained by a call at
    // run time. They must be linked before a sale gets past its instalment question.
    Passo(100)->Proximo = FluxoFinalCredito();
    RegistraModulo(ModuloNavro::Softway, {.reinicia = ReiniciaEstadoSoftway});
    // Each range pairs a head function, which picks the starting row, with DefineModoSoftway,
    // which receives the code and sets the flags that row's path depends on.
    RegistraFuncaoModulo(649, 650, CabecaVendaSoftway, nullptr, DefineModoSoftway);
    RegistraFuncaoModulo(651, 651, CabecaFaturaSoftway, nullptr, DefineModoSoftway);
    RegistraFuncaoModulo(652, 653, CabecaSenhaSoftway, nullptr, DefineModoSoftway);
    RegistraFuncaoModulo(654, 654, CabecaFaturaSoftway, nullptr, DefineModoSoftway);
    // The menu entries are registered without a mode function, so they rely on the defaults of the
    // state: the payment entry at row 35 becomes an instalment payment because pagamentoParcela
    // starts at 1.
    RegistraEntradaMenuModulo(EntradaMenuModulo::SaldoSoftway, Passo(45), HabilitacaoSoftway());
    RegistraEntradaMenuModulo(EntradaMenuModulo::SaqueSoftway, Passo(58), HabilitacaoSoftway());
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoSaqueSoftway, Passo(17),
                              HabilitacaoSoftway());
    RegistraEntradaMenuModulo(EntradaMenuModulo::PagamentoSoftway, Passo(35), HabilitacaoSoftway());
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoPagamentoSoftway, Passo(15),
                              HabilitacaoSoftway());
}
