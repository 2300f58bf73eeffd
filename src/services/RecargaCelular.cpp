/*
 * Sells mobile phone top-ups by driving tables of flow steps: pick an operator, type the phone,
 * pick a value, pick a payment form, send request 241 and hand the reply to the host. The steps
 * share two objects: cfg, read from the configuration, and estado, whose integer members the
 * tables hold by address to switch steps and options on or off. Consultations fill the lists in
 * estado, and each menu is built in the order its choice function later indexes. Both sale
 * requests save a pending confirmation before anything from the approved reply is delivered, and
 * conclude it after the last delivery. A card payment stops the card flow before its request,
 * makes the top-up, then resumes the card and undoes the top-up if that fails. A second family of
 * flows does the same for the banking correspondent, with its own record layouts.
 */
#include "services/RecargaCelular.h"

#include "devices/ServicosDispositivos.h"
#include "engine/FluxosNavro.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "engine/SenhaOperador.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/biblsalvadados.h"
#include "foundation/rotaux.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "banking/CB.h"
#include "banking/ParametrosCB.h"
#include "banking/FluxosCB.h"
#include "banking/FluxosContaCB.h"
#include "services/CamposHAprovacao.h"
#include "session/TabelaFuncoesPinPad.h"

#include "PlatRelogio.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kRequisicaoRecarga = 241;
// Every menu list is cut at this many entries. The range option of a value menu is added after the
// cut, so it can still follow 50 fixed values.
constexpr int32_t kMaximoLinhas = 50;
constexpr std::size_t kMaximoConfirmacao = 512;
// The saved operator list: 3 bytes of header and at most 16381 of list text.
constexpr int32_t kMaximo0D = 16384;
constexpr int32_t kMaximo1G = 257;
constexpr int32_t kMaximo1F = 4097;
constexpr int32_t kMaximo0F = 1025;
// One saved group entry: 4 bytes of group code, 8 of version and a NUL, 13 in all. With the limit
// of 256 bytes used when writing, 19 groups fit (247 bytes) and a twentieth (260) is dropped.
constexpr std::size_t kEntrada1G = 13;
// 3 digits of count plus 5 entries of 143 characters: 3 + 715 = 718.
constexpr std::size_t kMaximoListaFixa = 718;
// One entry: 2 digits of code, 20 of name, 1 check-digit flag, 6 values of 10 digits and 6 bonuses
// of 10 digits, which is 2 + 20 + 1 + 60 + 60 = 143.
constexpr std::size_t kEntradaListaFixa = 143;
// A ceiling on the requests made for one group, so a server that keeps announcing further blocks
// cannot hold the terminal in the loop.
constexpr int32_t kMaximoBlocos = 1000;
constexpr int32_t kCampoValor = 47;
constexpr int32_t kCampoNumero = 46;
constexpr int32_t kCampoTelefone = 48;
constexpr int32_t kCampoDigito = 49;
constexpr int32_t kCampoNome = 51;
constexpr int32_t kCampoRedigitado = 53;
constexpr int32_t kRotuloTelefone = 6;
constexpr int32_t kRotuloOperadora = 11;
constexpr int64_t kMaiorValor = 999999999999; // 12 digits

// The values here stand until CarregaConfiguracaoRecargaCelular overwrites them from the
// configuration. ReiniciaEstadoRecargaCelular copies some of them into estado, so a change here
// reaches the flows at the next reset and not in the middle of a call.
struct Configuracao {
    int32_t incluiMenuAdministrativo = 0;
    int32_t multiConcessionaria = 0;
    int32_t versaoMulti = 1;
    int32_t menuReduzido = 0;
    int32_t confirmaDados = 0;
    int32_t tabelaBlocos = 0;
    int32_t multiplaPorFilial = 0;
    int32_t entregaCupomEstabelecimento = 1;
    int32_t confirmaPrimeiroNumero = 0;
    int32_t confirmaNomeOperadora = 0;
    int32_t desabilitaDuplaDigitacao = 0;
    int32_t confirmaOperadora = 0;
    int32_t debitoCreditoGenerico = 1;
    int32_t trocoDinheiro = 0;
    int32_t tipoConfirmacao = 1;
};
// The flow tables point straight at members of this object, so it must stay one static object
// changed in place.
Configuracao cfg;

// codigo is the group code that opens a request, where 0 is sent as an empty field. numero is the
// operator inside that group and is stored in field 46 as three digits.
struct Operadora {
    int32_t codigo = 0, numero = 0;
    std::string nome;
};
// Both amounts are in cents; a bonus of 0 means none and is left out of the menu text.
struct ValorFixo {
    int64_t valor = 0, bonus = 0;
};

// The integer members named in the flow tables are read through their addresses while a flow runs,
// so a step must set them before the step or option that tests them. Moving one into a container
// that reallocates would leave the tables pointing at freed memory.
struct Estado {
    // Nonzero sends the flows to the payment menu of this module. Zero lets them fall through to
    // the generic request, and the accepted payment forms are then delivered to the host as
    // results.
    int32_t modoPagamento = 1;
    int32_t valorDoHost = 0;
    int32_t dinheiro = 1, cheque = 1;
    int32_t debito = 1, credito = 1;
    int32_t genericoCartao = 1;              // card payments through the engine's card flows
    int32_t debitoMenu = 1, creditoMenu = 1; // the card options offered
    // indiceOperadora is zero-based and is -1 while no operator is chosen.
    int32_t codigoOperadora = 0, indiceOperadora = -1;
    // Set again by DefineDigitoVerificador for each number: an operator that asks for a check
    // digit does without the second typing.
    int32_t redigita = 1;
    int32_t digito = 0;
    int32_t faixa = 0;
    int32_t tabelaBlocos = 0, multi = 0, pinPadHost = 0;
    int64_t minimo = 0, maximo = 0;
    std::string lojaAutorizadora;
    std::string chaveColeta, chaveAcesso;
    std::vector<Operadora> operadoras;
    std::vector<ValorFixo> valores;
    // Keys: R, O and Q are counts; R<i> is a group code; S<j>, O<j> and N<j> are the group, number
    // and name of operator j; V<group> is a table version; <group>O<operator>A<area> is a table
    // index. The loaded table uses F, D, P, N, X and V, with X<k> and B<k> for its values. A bare
    // letter and the same letter with digits are different keys, so V (number of values) does not
    // clash with V12 (version of group 12).
    std::map<std::string, std::string> hash; // the table keys of one transaction
    std::string listaFixa;                   // the "16" list
    std::array<int32_t, 5> operadoraFixa{};
    std::array<int32_t, 6> valorFixo{};
    std::string lista72, lista73, lista164; // consultation data
    std::vector<ProdutoRecarga> produtos;
    std::vector<FaixaRecarga> faixas;
    // Set when the reply brought service 026, which replaces the plain list of forms that
    // EntregaFormasPagamentoRecarga would deliver.
    bool formasRecebidas = false;
    // The banking-correspondent top-up.
    int32_t debitoCB = 0;
    // One flag for each account option of the debit menu, in the order of the options in
    // recargaCBDebito.
    std::array<int32_t, 5> contasCB{};
    int32_t codigoContaCB = -1;
    int32_t produtoCB = -1, operadoraCB = -1;
    // The product code behind each menu line, -1 where the list had no product.
    std::array<int32_t, 50> produtosCB{};
    std::vector<std::pair<int32_t, int32_t>> listaCorban; // operator, product
    // In cents; 0 means no tariff and is sent as an empty field.
    int64_t tarifa = 0;
    std::string lista142, lista143;
};
Estado estado;

// ---- Small helpers ----

std::string Apara(std::string_view t) {
    // NUL counts as padding just like the space, at both ends, so " AB \0" gives "AB" and a field
    // of padding alone gives an empty string. Padding inside the text stays.
    std::size_t a = 0, b = t.size();
    while (a < b && (t[a] == ' ' || t[a] == '\0'))
        ++a;
    while (b > a && (t[b - 1] == ' ' || t[b - 1] == '\0'))
        --b;
    return std::string(t.substr(a, b - a));
}

std::string Valor(int64_t centavos) {
    // 24 characters hold the longest 64-bit number with its sign and the NUL, so the digits are
    // not cut before FormataValor punctuates them.
    char digitos[24], saida[40];
    std::snprintf(digitos, sizeof digitos, "%lld", static_cast<long long>(centavos));
    FormataValor(saida, sizeof saida, digitos);
    return saida;
}

// Turns the host's answer into a yes or no: anything but 0 is a refusal, which the callers mostly
// turn into -2 to stop the sale.
bool Entrega(int32_t tipo, const std::string& texto) {
    return RecebeResultado(tipo, texto.c_str()) == 0;
}

// No answer buffer is given and the result is dropped, so this suits messages and not questions.
void Mostra(int32_t comando, const char* texto) {
    ColetaCampo(comando, -1, 0, 0, texto, nullptr);
}

// An absent key gives no value rather than 0. ValidaDDDRecarga depends on the difference, because
// table index 0 is valid.
std::optional<int64_t> Chave(const std::string& k) {
    const auto it = estado.hash.find(k);
    if (it == estado.hash.end()) return std::nullopt;
    return ConverteTextoParaInt64(it->second.c_str());
}
void Define(const std::string& k, int64_t v) {
    estado.hash[k] = std::to_string(v);
}
// Numbers go in without leading zeros, so group 12, operator 3 and area 11 give "12O3A11" both
// when the tables are decoded and when they are read back. A format that pads would break the
// lookup.
std::string Fmt(const char* f, int a, int b = 0, int c = 0) {
    char t[48];
    std::snprintf(t, sizeof t, f, a, b, c);
    return t;
}

// u16/u32 little-endian writers and readers of the saved records.
void U16(std::string& s, uint32_t v) {
    // Low byte first and only 16 bits kept: 300 is written as 2C 01. LeU16 reads the same order,
    // so the two must change together.
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void U32(std::string& s, uint32_t v) {
    // Low half first, so the four bytes end up little-endian as a whole and LeU32 can rebuild them
    // from two LeU16 reads.
    U16(s, v & 0xFFFF);
    U16(s, v >> 16);
}
uint32_t LeU16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}
uint32_t LeU32(const uint8_t* p) {
    return LeU16(p) | (LeU16(p + 2) << 16);
}

// ---- Payment group ----

int32_t Grupo() {
    return ObtemGrupoPagamento();
}

// ---- Consultations ----

// One consultation answered by the server; f sees each record. -5 no reply; the reply code
// when it is not 0 or 1.
template <typename F>
int32_t Consulta(const EscritorCampos& e, int32_t interativo, bool exibeRecusa, F&& f) {
    // A request that outgrew the buffer is not sent at all, since a cut one would reach the server
    // with fields missing.
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoRecarga, 0, e.Tamanho(), &codigo, interativo);
    if (n < 1) return -5;
    // Codes 0 and 1 both count as an answer and let the records be walked. Any other code comes
    // back positive, so callers can tell a server refusal from the negative local failures.
    if (codigo != 0 && codigo != 1) {
        if (exibeRecusa) ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    PercorreRegistrosResposta(n, f);
    return 0;
}

std::string_view Dados(const RegistroServicoBruto& r) {
    return {reinterpret_cast<const char*>(r.dados), static_cast<std::size_t>(r.tamanho)};
}

// Query 17/18 (kinds 72 and 73) of the multi-operator variant.
int32_t ConsultaRecargaCelular(const char* codigoConsulta, int32_t tipo) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // Sent empty when no operator is chosen yet, as in the operator list query, which sets the
    // code to 0 first.
    if (estado.codigoOperadora > 0)
        e.Numero(estado.codigoOperadora);
    else
        e.Texto("");
    e.Adm().Texto(codigoConsulta);
    const std::string telefone = CampoOuVazio(ObtemCampo(kCampoTelefone));
    // The values query needs only the area code, so only the first two digits of the phone go out.
    if (tipo == 73) e.Campo(kCampoNumero).Texto(telefone.substr(0, 2).c_str());
    if (tipo == 164)
        e.Campo(kCampoNumero)
            .Texto(telefone.substr(0, 2).c_str())
            .Texto(telefone.size() > 2 ? telefone.substr(2).c_str() : "");
    // The correspondent queries send the area code as a number, with 0 in place of a missing one,
    // and then the rest of the phone. The values query (143) adds the product, empty when none is
    // chosen, and the operator only when there is one.
    if (tipo == 142 || tipo == 143) {
        e.Numero(static_cast<int32_t>(std::max<int64_t>(DigitosCampo(telefone, 0, 2), 0)))
            .Texto(telefone.size() > 2 ? telefone.substr(2).c_str() : "");
        if (tipo == 143) {
            char t[16] = "";
            if (estado.produtoCB > 0) std::snprintf(t, sizeof t, "%05d", estado.produtoCB);
            e.Texto(t);
            if (estado.operadoraCB >= 0) {
                std::snprintf(t, sizeof t, "%03d", estado.operadoraCB);
                e.Texto(t);
            }
        }
    }
    bool recebido = false;
    int32_t falha = 0;
    const int32_t r = Consulta(e, 1, true, [&](const RegistroServicoBruto& s) {
        const std::string_view d = Dados(s);
        if (!s.estendido) {
            // Offsets count from the "14" itself. The record switches payment forms on and off
            // before the payment menu is shown, and needs 33 characters because the credit flag
            // sits at position 32.
            if (s.codigo == 'h' && d.size() >= 2 && d.substr(0, 2) == "14" && d.size() >= 33) {
                estado.dinheiro = d[27] == '1';
                estado.cheque = d[28] == '1';
                estado.debito = d[31] == '1';
                estado.credito = d[32] == '1';
                // Card payment through the card flows needs both the server's flag at position 33
                // and the configuration; a record of exactly 33 characters has no such flag and
                // turns it off.
                estado.genericoCartao =
                    d.size() > 33 && d[33] == '1' ? cfg.debitoCreditoGenerico : 0;
                estado.debitoCB = d[29] == '1';
            } else if (s.codigo == 'h' && d.size() >= 32 && d.substr(0, 2) == "15") {
                // The account code used to open the correspondent operation, followed by one flag
                // for each of the five debit account options.
                estado.codigoContaCB = static_cast<int32_t>(DigitosCampo(d, 24, 3));
                for (std::size_t k = 0; k < estado.contasCB.size(); ++k)
                    estado.contasCB[k] = d[27 + k] == '1';
            } else if (s.codigo == 'h' && LeRegistroHPinPadCB(d) != 0) {
                falha = -4;
            }
            return;
        }
        if ((s.codigoReal == 'A' || s.codigoReal == 'B') && (tipo == 142 || tipo == 143)) {
            (tipo == 142 ? estado.lista142 : estado.lista143).assign(d);
            recebido = true;
        }
        if ((s.codigoReal == 'C' || s.codigoReal == 'F') && tipo == 72) {
            estado.lista72.assign(d);
            recebido = true;
        } else if (s.codigoReal == 'R' && tipo == 73) {
            estado.lista73.assign(d);
            // The product list travels in record Q under the prefix "017R". Those four characters
            // are dropped, so lista164 starts at the check-digit flag, with the blocks right after
            // it.
            recebido = true;
        } else if (s.codigoReal == 'Q' && tipo == 164 && d.size() >= 3 && d.substr(0, 3) == "017" &&
                   d.size() >= 4 && d[3] == 'R') {
            estado.lista164.assign(d.substr(4));
            recebido = true;
        }
    });
    // Consulta has already shown the server's message for a refusal, so the positive code is
    // reduced to one failure value here.
    if (r > 0) return -40;
    if (r < 0) return r;
    if (falha) return falha;
    // An accepted reply without the list asked for is still a failure: the menus would otherwise
    // be built from an empty or older list.
    if (!recebido) {
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return -5;
    }
    return 0;
}

// "17"/"87" list: groups of operators.
int32_t MontaHashOperadorasRecarga(std::string_view lista) {
    // The list is 2 digits of group count, then for each group 3 digits of code, 2 of operator
    // count and 23 characters per operator (3 of number, 20 of name). "01" + "012" + "02" and two
    // operators give R=1, R0=12, S0=S1=12 and O=2.
    if (lista.empty()) return -100;
    // This also drops the version and area keys, so CarregaIndicesTabelasRecarga or the table
    // queries must come after this function and not before it.
    estado.hash.clear();
    const int64_t grupos = DigitosCampo(lista, 0, 2);
    if (grupos < 0) return -100;
    Define("R", grupos);
    std::size_t p = 2;
    int32_t j = 0;
    for (int64_t i = 0; i < grupos; ++i) {
        const int64_t codigo = DigitosCampo(lista, p, 3), n = DigitosCampo(lista, p + 3, 2);
        if (codigo < 0 || n < 0) return -100;
        Define(Fmt("R%d", static_cast<int>(i)), codigo);
        p += 5;
        for (int64_t k = 0; k < n; ++k) {
            const int64_t numero = DigitosCampo(lista, p, 3);
            // The whole 23-character entry must be present, or the list is refused with -100 and
            // callers drop the attempt.
            if (numero < 0 || p + 23 > lista.size()) return -100;
            Define(Fmt("S%d", j), codigo);
            Define(Fmt("O%d", j), numero);
            estado.hash[Fmt("N%d", j)] = Apara(lista.substr(p + 3, 20));
            // j runs on across groups, so one counter numbers the whole menu and S<j> is what
            // remembers the group of each operator.
            ++j;
            p += 23;
        }
    }
    Define("O", j);
    return 0;
}

// Asks for the operator list, saves it for later calls and indexes it in estado.hash. The cash
// group (field 327 equal to "1") has its own query code, its own tag and its own saved copy, so
// the two lists do not mix.
int32_t ConsultaOperadorasRecarga() {
    const int32_t g = Grupo();
    Mostra(CMD_MENSAGEM, TextoMensagem(2072));
    // Erased before asking, so a query that fails leaves no old list to be paired with newer
    // tables.
    ApagaDadosRecarga0D(g);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("").Adm().Texto(g == 1 ? "87" : "17").Se(g == 1, "GRUPOPAG:1");
    std::string lista;
    bool veio = false;
    const int32_t r = Consulta(e, 0, false, [&](const RegistroServicoBruto& s) {
        if (!s.estendido || s.codigoReal != 'C') return;
        const std::string_view d = Dados(s);
        std::string registro;
        // The 3 bytes reserved are the header written below. The list is cut to what
        // CarregaTabelasRecarga can read back into its buffer.
        const std::size_t n = std::min<std::size_t>(d.size(), kMaximo0D - 3);
        if (n < d.size()) TraceInteiro("ConsultaOperadorasRecarga", "ListaCortada", d.size());
        // The length counts the 'C' as well as the text: 100 characters of list are saved with
        // length 101.
        U16(registro, static_cast<uint32_t>(n + 1));
        registro.push_back('C');
        registro.append(d.substr(0, n));
        GravaDadosRecarga0D(g, registro.data(), static_cast<int32_t>(registro.size()));
        // The same cut text that was saved is kept, so the index built now matches the one a later
        // call builds from the saved copy.
        lista.assign(d.substr(0, n));
        veio = true;
    });
    if (r != 0) return r;
    if (!veio) return -5;
    return MontaHashOperadorasRecarga(lista);
}

} // namespace

// Decodes one block of value tables, saving each table and indexing it by group, operator and area
// code. The block holds 8 characters of version, a '1' when it is the last, and then the tables. A
// table for one area with two values and no range takes 3+5+1+1+2+2+2+40 = 56 characters. Returns
// 1 for the last block, 0 when more follow and -100 when the arguments or the size are unusable.
int32_t DecodificaBlocoTabelaRecarga(const char* bloco, int32_t tamanho, int32_t grupo,
                                     int32_t codigoGrupo, char versao[9], int32_t* ultimaOperadora,
                                     int32_t* ultimaTabela, int32_t* indice,
                                     std::string* entradas1F) {
    if (!bloco || tamanho < 9 || !versao || !ultimaOperadora || !ultimaTabela || !indice ||
        !entradas1F)
        return -100;
    const std::string_view d(bloco, static_cast<std::size_t>(tamanho));
    // Each block overwrites the version, so the group ends up with the one of its last decoded
    // block.
    std::memcpy(versao, bloco, 8);
    versao[8] = '\0';
    const bool ultimo = d[8] == '1';
    std::size_t p = 9;
    while (p < d.size()) {
        const int64_t numero = DigitosCampo(d, p, 3), tabela = DigitosCampo(d, p + 3, 5);
        // A table cut short ends the loop without being kept. The last operator and table still
        // name the previous complete one, and the next request continues from there.
        if (numero < 0 || tabela < 0 || p + 10 > d.size()) break;
        const char digitos = d[p + 8], faixa = d[p + 9];
        std::size_t q = p + 10;
        int64_t minimo = 0, maximo = 0;
        // The two limits are in the block only when the flag is '1'. Everything after them shifts
        // by 20 characters, which is why q moves instead of using fixed offsets.
        if (faixa == '1') {
            minimo = DigitosCampo(d, q, 10);
            maximo = DigitosCampo(d, q + 10, 10);
            if (minimo < 0 || maximo < 0) break;
            q += 20;
        }
        const int64_t n = DigitosCampo(d, q, 2);
        // Checked before the areas are read, so a count larger than the data ends the decoding.
        if (n < 0 || q + 2 + static_cast<std::size_t>(n) * 2 > d.size()) break;
        std::vector<int32_t> areas;
        for (int64_t a = 0; a < n; ++a)
            areas.push_back(
                static_cast<int32_t>(DigitosCampo(d, q + 2 + static_cast<std::size_t>(a) * 2, 2)));
        q += 2 + static_cast<std::size_t>(n) * 2;
        const int64_t m = DigitosCampo(d, q, 2);
        if (m < 0 || q + 2 + static_cast<std::size_t>(m) * 20 > d.size()) break;
        std::string tab;
        // The saved form is binary: table code, check-digit flag, range flag, the two limits if
        // there is a range, the number of values, then value and bonus pairs of 4 bytes each.
        // CarregaTabelaValoresRecarga reads exactly this order.
        U32(tab, static_cast<uint32_t>(tabela));
        tab.push_back(digitos);
        tab.push_back(faixa);
        if (faixa == '1') {
            U32(tab, static_cast<uint32_t>(minimo));
            U32(tab, static_cast<uint32_t>(maximo));
        }
        // The count came from two digits, so it is at most 99 and fits in one byte.
        tab.push_back(static_cast<char>(m));
        for (int64_t k = 0; k < m; ++k) {
            const std::size_t r = q + 2 + static_cast<std::size_t>(k) * 20;
            U32(tab, static_cast<uint32_t>(DigitosCampo(d, r, 10)));
            U32(tab, static_cast<uint32_t>(DigitosCampo(d, r + 10, 10)));
        }
        q += 2 + static_cast<std::size_t>(m) * 20;
        *ultimaOperadora = static_cast<int32_t>(numero);
        *ultimaTabela = static_cast<int32_t>(tabela);
        // Moved on before the size test below, so the continue there goes to the next table
        // instead of decoding the same one again.
        p = q;
        std::string entrada;
        // The index entry is group, operator and table index in 2 bytes each, one byte with the
        // number of areas and one byte per area: 7 bytes plus the areas, the stride
        // CarregaIndicesTabelasRecarga uses.
        U16(entrada, static_cast<uint32_t>(codigoGrupo));
        U16(entrada, static_cast<uint32_t>(numero));
        U16(entrada, static_cast<uint32_t>(*indice));
        entrada.push_back(static_cast<char>(n));
        for (int32_t a : areas)
            entrada.push_back(static_cast<char>(a));
        // Nothing is kept beyond what the readers take back.
        if (entradas1F->size() + entrada.size() > static_cast<std::size_t>(kMaximo1F) ||
            tab.size() > static_cast<std::size_t>(kMaximo0F)) {
            TraceInteiro("DecodificaBlocoTabelaRecarga", "TabelaDescartada", tabela);
            continue;
        }
        entradas1F->append(entrada);
        for (int32_t a : areas)
            Define(Fmt("%dO%dA%d", codigoGrupo, static_cast<int>(numero), a), *indice);
        // Saved under the same index that the area keys hold, which is how the area code of a
        // phone leads to its table.
        GravaBlocoRecarga0F(grupo, tab.data(), static_cast<int32_t>(tab.size()), *indice + 1,
                            *indice);
        // Only a kept table uses up an index, so the saved blocks are numbered without gaps.
        ++*indice;
    }
    Define("Q", *indice);
    return ultimo ? 1 : 0;
}

namespace {

// Brings the tables of every group, block by block, each request naming the last operator and
// table received. The blocks are saved as they arrive, but the group index 1G is written last of
// all, so its presence tells a later call that the set is complete.
int32_t ConsultaTabelasValoresRecarga() {
    const int32_t g = Grupo();
    Mostra(CMD_MENSAGEM, TextoMensagem(2073));
    ApagaBlocosRecarga0F(g);
    std::string entradas1G, entradas1F;
    int32_t indice = 0;
    const int64_t grupos = Chave("R").value_or(0);
    int32_t resultado = 0;
    for (int64_t i = 0; i < grupos && resultado == 0; ++i) {
        const auto codigo = Chave(Fmt("R%d", static_cast<int>(i)));
        if (!codigo) continue;
        char versao[9] = "00000000";
        // Zero for both asks for the group's first block. They restart for each group, while
        // indice runs on through all groups.
        int32_t ultimaOperadora = 0, ultimaTabela = 0;
        for (int32_t bloco = 1; bloco <= kMaximoBlocos; ++bloco) {
            char texto[96];
            std::snprintf(texto, sizeof texto, "%s %d/%d", TextoMensagem(2088),
                          static_cast<int>(i + 1), bloco);
            Mostra(CMD_MENSAGEM, texto);
            const LimpezaRequisicaoNavro limpeza;
            EscritorCampos e;
            char operadora[8], tabela[8];
            // Fixed widths with leading zeros: operator 7 goes as "007" and table 45 as "00045".
            std::snprintf(operadora, sizeof operadora, "%3.3d", ultimaOperadora);
            std::snprintf(tabela, sizeof tabela, "%5.5d", ultimaTabela);
            e.Numero(static_cast<int32_t>(*codigo))
                .Adm()
                .Texto("21")
                .Texto("00000000")
                .Texto(operadora)
                .Texto(tabela)
                .Se(g == 1, "GRUPOPAG:1");
            std::string dados;
            bool veio = false;
            const int32_t r = Consulta(e, 0, false, [&](const RegistroServicoBruto& s) {
                if (s.estendido && s.codigoReal == 'B') {
                    dados.assign(Dados(s));
                    veio = true;
                }
            });
            if (r != 0) {
                resultado = r;
                break;
            }
            if (!veio) break;
            const int32_t antes = indice;
            const int32_t d = DecodificaBlocoTabelaRecarga(
                dados.data(), static_cast<int32_t>(dados.size()), g, static_cast<int32_t>(*codigo),
                versao, &ultimaOperadora, &ultimaTabela, &indice, &entradas1F);
            if (d != 0) break;
            // A block that adds nothing and is not the last would be asked for ever.
            if (indice == antes) {
                TraceInteiro("ConsultaTabelasValoresRecarga", "BlocoSemTabela", bloco);
                resultado = -5;
                break;
            }
        }
        // Kept for the sale request, where TextoVersao sends it back as the version of the tables
        // in use.
        estado.hash[Fmt("V%d", static_cast<int>(*codigo))] = versao;
        // Groups beyond the room in 1G are dropped with a trace. Their version is still in
        // estado.hash for this call but is not there after a reload.
        if (entradas1G.size() + kEntrada1G <= static_cast<std::size_t>(kMaximo1G) - 1) {
            U32(entradas1G, static_cast<uint32_t>(*codigo));
            entradas1G.append(versao, 8);
            entradas1G.push_back('\0');
        } else {
            TraceInteiro("ConsultaTabelasValoresRecarga", "GrupoDescartado", *codigo);
        }
    }
    // Without 1G the saved tables are not used, so the next call starts again from the server
    // instead of reading a partial set.
    if (resultado != 0) {
        ApagaDadosRecarga1G(g);
        return resultado;
    }
    // 1F goes before 1G, because 1G is what CarregaTabelasRecarga tests before it trusts the rest.
    GravaDadosRecarga1F(g, entradas1F.data(), static_cast<int32_t>(entradas1F.size()));
    GravaDadosRecarga1G(g, entradas1G.data(), static_cast<int32_t>(entradas1G.size()));
    return 0;
}

// Rebuilds the version keys and the area keys from the saved records. The values themselves stay
// in storage until ValidaDDDRecarga knows which table is needed.
void CarregaIndicesTabelasRecarga() {
    const int32_t g = Grupo();
    std::vector<uint8_t> b(kMaximo1G);
    int32_t n = LeDadosRecarga1G(g, b.data(), kMaximo1G);
    for (int32_t p = 0; p + static_cast<int32_t>(kEntrada1G) <= n; p += kEntrada1G)
        estado.hash[Fmt("V%d", static_cast<int>(LeU32(&b[static_cast<std::size_t>(p)])))] =
            std::string(reinterpret_cast<const char*>(&b[static_cast<std::size_t>(p) + 4]), 8);
    b.assign(kMaximo1F, 0);
    n = LeDadosRecarga1F(g, b.data(), kMaximo1F);
    int32_t entradas = 0;
    // Entries have no fixed size: one with 3 areas takes 10 bytes. An entry that would pass the
    // end stops the reading.
    for (int32_t p = 0; p + 7 <= n;) {
        const uint8_t* e = &b[static_cast<std::size_t>(p)];
        const int32_t areas = e[6];
        if (p + 7 + areas > n) break;
        for (int32_t a = 0; a < areas; ++a)
            Define(Fmt("%dO%dA%d", static_cast<int>(LeU16(e)), static_cast<int>(LeU16(e + 2)),
                       e[7 + a]),
                   LeU16(e + 4));
        ++entradas;
        p += 7 + areas;
    }
    Define("Q", entradas);
}

// Uses the saved copy when both the group index and the operator list exist, and goes to the
// server otherwise. Any failure comes back as -100, and an operator list with no operators counts
// as one.
int32_t CarregaTabelasRecarga() {
    const int32_t g = Grupo();
    std::vector<uint8_t> b1g(kMaximo1G), b0d(kMaximo0D);
    const int32_t n1g = LeDadosRecarga1G(g, b1g.data(), kMaximo1G);
    const int32_t n0d = LeDadosRecarga0D(g, b0d.data(), kMaximo0D);
    if (n1g > 0 && n0d > 3) {
        // Skips the 2 bytes of length and the 'C' that ConsultaOperadorasRecarga wrote in front of
        // the list.
        const std::string_view lista(reinterpret_cast<const char*>(b0d.data()) + 3,
                                     static_cast<std::size_t>(n0d - 3));
        if (MontaHashOperadorasRecarga(lista) != 0) return -100;
        // Has to follow the operator index, which clears the whole hash first.
        CarregaIndicesTabelasRecarga();
        return 0;
    }
    // Marks the saved set as incomplete before the new queries, so an interruption in between
    // cannot join an old index to a new operator list.
    ApagaDadosRecarga1G(g);
    if (ConsultaOperadorasRecarga() != 0 || Chave("O").value_or(0) == 0) return -100;
    return ConsultaTabelasValoresRecarga() == 0 ? 0 : -100;
}

// The check-digit step of the flow from passo on: its lengths, flag and prompt.
void DefineDigitoVerificador(PassoFluxo* passo, char digito, int32_t singular, int32_t plural) {
    // Finds the first collection of field 49 from the given step up to the end step, because its
    // lengths are written into the flow table itself. The caller must therefore pass a step that
    // comes before that collection.
    PassoFluxo* alvo = nullptr;
    for (PassoFluxo* p = passo; p && (p->Tipo & 0xFFu) != PASSO_FIM; ++p)
        if (p->IndiceCampo == kCampoDigito && (p->Tipo & 0xFFu) == PASSO_COLETA) {
            alvo = p;
            break;
        }
    // The flag is the number of digits to ask for. '2' makes the step take exactly 2 digits,
    // switches it on and picks the plural label. '0' switches it off. Any character that is not a
    // digit also means no check digit and blanks the label.
    if (digito >= '0' && digito <= '9') {
        const int32_t n = digito - '0';
        if (alvo) alvo->TamanhoMinimo = alvo->TamanhoMaximo = static_cast<uint16_t>(n);
        estado.digito = n != 0;
        DefineTextoMensagem(2079, TextoMensagem(n < 2 ? singular : plural));
    } else {
        estado.digito = 0;
        DefineTextoMensagem(2079, "");
    }
    // A check digit stands in for typing the phone twice, so the second typing stays only when
    // there is no check digit and the configuration allows it.
    estado.redigita = !estado.digito && cfg.desabilitaDuplaDigitacao == 0;
}

// Loads one saved table into the hash keys read by the value menu. A table without a range and
// with two values takes 6 + 1 + 16 = 23 bytes; with a range, 8 more.
int32_t CarregaTabelaValoresRecarga(int32_t indice) {
    std::vector<uint8_t> b(kMaximo0F);
    const int32_t n = LeBlocoRecarga0F(Grupo(), b.data(), kMaximo0F, indice);
    if (n < 6) return -100;
    Define("F", LeU32(b.data()));
    const char digitos = static_cast<char>(b[4]);
    estado.hash["D"] = std::string(1, digitos);
    int32_t p = 6;
    const bool faixa = b[5] == '1';
    // Written as 0 or 1 every time, so the range of a table loaded earlier in the call does not
    // survive when the phone is typed again.
    Define("P", faixa);
    if (faixa) {
        if (p + 8 > n) return -100;
        Define("N", LeU32(&b[6]));
        Define("X", LeU32(&b[10]));
        p += 8;
    }
    if (p + 1 > n) return -100;
    const int32_t m = b[static_cast<std::size_t>(p)];
    ++p;
    int32_t k = 0;
    for (; k < m && p + 8 <= n; ++k, p += 8) {
        Define(Fmt("X%d", k), LeU32(&b[static_cast<std::size_t>(p)]));
        Define(Fmt("B%d", k), LeU32(&b[static_cast<std::size_t>(p) + 4]));
    }
    // Counts the values really read and not the number announced, so the menu asks for no value
    // that is missing.
    Define("V", k);
    return 0;
}

// ---- Confirmations ----

// The customer's yes/no on the PIN pad: 1 yes, 0 no, -2 stopped.
int32_t PerguntaPinPad(const std::string& texto, bool interrupcao) {
    // With no yes/no function on the PIN pad the answer is no, so a confirmation that cannot be
    // asked is not taken as given.
    auto pergunta = FuncoesPinPad().PerguntaSimNao;
    if (!pergunta) return 0;
    // The PIN pad function takes a writable buffer, so it gets a copy of the text.
    std::string t = texto;
    const int32_t r = pergunta(t.data(), interrupcao ? ConsultaInterrupcaoHost : nullptr);
    // Raises an abort that came up while the question was open, before its answer is used.
    LancaAbortoPendente();
    return r == 1 ? 1 : (r == -2 ? -2 : 0);
}
} // namespace

int32_t PerguntaOperadorRecarga(const std::string& texto) {
    char resposta[4] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, texto.c_str(), resposta);
    if (r != 0) return -2;
    // The answer '0' means yes; any other one means no. A collection that did not end normally has
    // already left with -2, so no and stopped stay apart.
    return resposta[0] == '0' ? 1 : 0;
}

namespace {

int32_t PerguntaOperador(const std::string& texto) {
    return PerguntaOperadorRecarga(texto);
}

std::string TextoTelefone() {
    std::string t = CampoOuVazio(ObtemCampo(kCampoTelefone));
    // The digit is shown only while the current operator asks for one, so a digit typed for an
    // earlier number does not appear. A digit 7 is added to the phone as "-7".
    if (const char* d = CampoPreenchido(kCampoDigito); d && estado.digito)
        t += "-" + std::string(d);
    return t;
}

// Leaves the cancellation message on screen for its wait, and clears the display before and after
// it.
void CanceladoCliente() {
    Mostra(CMD_REMOVE_MENSAGEM, "");
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(315));
    Mostra(CMD_REMOVE_MENSAGEM, "");
}

// A confirmation's step result: yes next; stopped -2; no the step's way back.
int32_t Confirmacao(int32_t resposta, int32_t volta, bool pinPad) {
    // Only an explicit yes goes forward. The customer's refusal on the PIN pad is announced to the
    // operator, while a refusal typed by the operator needs no such message.
    if (resposta == 1) return RET_PROXIMO;
    if (resposta == -2) return -2;
    if (pinPad) CanceladoCliente();
    return volta;
}

// The kind of confirmation decides who answers: 0 asks nobody, 1 asks the customer on the PIN pad
// and any other value asks the operator. A no returns to the label before the phone collection.
int32_t ConfirmaNumeroCelular(PassoFluxo*) {
    if (cfg.tipoConfirmacao == 0) return RET_PROXIMO;
    char texto[128];
    if (cfg.tipoConfirmacao == 1) {
        Mostra(CMD_MENSAGEM, TextoMensagem(4614));
        // The label is cut at 20 characters so the phone after it still fits in the text.
        std::snprintf(texto, sizeof texto, "%.20s:\r%s", TextoMensagem(2090),
                      TextoTelefone().c_str());
        return Confirmacao(PerguntaPinPad(texto, true), RetornoVoltaRotulo(kRotuloTelefone), true);
    }
    std::snprintf(texto, sizeof texto, "%.20s %s", TextoMensagem(2071), TextoTelefone().c_str());
    return Confirmacao(PerguntaOperador(texto), RetornoVoltaRotulo(kRotuloTelefone), false);
}

// A name that was never stored leaves nothing to confirm and the step passes. This question goes
// to the PIN pad for every nonzero kind of confirmation.
int32_t ConfirmaNomeOperadora(PassoFluxo*) {
    const char* nome = CampoPreenchido(kCampoNome);
    if (!nome || cfg.tipoConfirmacao == 0) return RET_PROXIMO;
    Mostra(CMD_MENSAGEM, TextoMensagem(4614));
    char texto[128];
    std::snprintf(texto, sizeof texto, "%.20s:\r%s", TextoMensagem(2097), nome);
    return Confirmacao(PerguntaPinPad(texto, true), RetornoVoltaRotulo(kRotuloOperadora), true);
}

// Shows value and phone together. A no goes two steps back, which suits a flow where the value was
// collected just before; ConfirmaRecargaCelular replaces that way back where it does not.
int32_t ConfirmaValorRecarga(PassoFluxo*) {
    if (cfg.tipoConfirmacao == 0) return RET_PROXIMO;
    const std::string valor = Valor(ConverteTextoParaInt64(CampoOuVazio(ObtemCampo(kCampoValor))));
    char texto[160];
    if (cfg.tipoConfirmacao == 1) {
        Mostra(CMD_MENSAGEM_OPERADOR, TextoMensagem(4614));
        std::snprintf(texto, sizeof texto, "%.5s %s %.5s\r%s", TextoMensagem(107), valor.c_str(),
                      TextoMensagem(181), TextoTelefone().c_str());
        return Confirmacao(PerguntaPinPad(texto, true), RET_VOLTA_2, true);
    }
    std::snprintf(texto, sizeof texto, "%.20s %.5s %s %.5s %s", TextoMensagem(2070),
                  TextoMensagem(107), valor.c_str(), TextoMensagem(181), TextoTelefone().c_str());
    return Confirmacao(PerguntaOperador(texto), RET_VOLTA_2, false);
}

int32_t ConfirmaRecargaCelular(PassoFluxo* passo) {
    const int32_t r = ConfirmaValorRecarga(passo);
    // Only the refusal is changed, into a jump to the phone label. In recargaValor this is the
    // first step, so there are no two steps before it to return to.
    if (r == RET_PROXIMO || r == -2) return r;
    return RetornoVoltaRotulo(kRotuloTelefone);
}

// ---- Operator menus ----

std::vector<std::string> TextosOperadoras() {
    // Same order as estado.operadoras, so menu item k is entry k-1 in DefineOpcaoOperadora.
    std::vector<std::string> t;
    for (const Operadora& o : estado.operadoras)
        t.push_back(o.nome);
    return t;
}

// Builds the menu from the tables, which may come from the saved copy without any request. An
// operator with no name in the hash is shown by its number.
int32_t PreparaMenuOperadorasTabela(PassoFluxo*) {
    if (CarregaTabelasRecarga() != 0) return -1;
    estado.operadoras.clear();
    const int64_t n = Chave("O").value_or(0);
    for (int64_t j = 0; j < n && static_cast<int32_t>(estado.operadoras.size()) < kMaximoLinhas;
         ++j) {
        const auto numero = Chave(Fmt("O%d", static_cast<int>(j)));
        if (!numero) continue;
        Operadora o;
        o.codigo = static_cast<int32_t>(Chave(Fmt("S%d", static_cast<int>(j))).value_or(0));
        o.numero = static_cast<int32_t>(*numero);
        const auto nome = estado.hash.find(Fmt("N%d", static_cast<int>(j)));
        o.nome = nome != estado.hash.end() ? nome->second
                                           : Fmt("Operadora %d", static_cast<int>(o.numero));
        estado.operadoras.push_back(o);
    }
    return MontaTextoMenuItens(TextosOperadoras());
}

int32_t PreparaMenuOperadoras(PassoFluxo*) {
    // Cleared first, because ConsultaRecargaCelular sends this code and the list has to be asked
    // for without an operator.
    estado.codigoOperadora = 0;
    const bool filial = cfg.multiplaPorFilial != 0;
    const int32_t r = ConsultaRecargaCelular(filial ? "20" : "17", 72);
    if (r != 0) return r > 0 ? -r : r;
    estado.operadoras.clear();
    // Walks one of two layouts. In the plain list a group has 3 digits of code and 23 characters
    // per operator. In the branch list the group code is followed by 20 more characters, and each
    // entry has 27 characters plus 2 for each item it counts: one with 3 items takes 33.
    const std::string_view l = estado.lista72;
    const int64_t grupos = DigitosCampo(l, 0, 2);
    std::size_t p = 2;
    for (int64_t i = 0; i < grupos; ++i) {
        const int64_t codigo = DigitosCampo(l, p, 3);
        if (codigo < 0) break;
        p += filial ? 23 : 3;
        const int64_t n = DigitosCampo(l, p, 2);
        if (n < 0) break;
        p += 2;
        for (int64_t k = 0; k < n; ++k) {
            Operadora o;
            if (filial) {
                if (p + 27 > l.size()) break;
                const int64_t itens = DigitosCampo(l, p + 25, 2);
                // In the branch list the group code itself serves as the operator number and the
                // code stays 0, so the sale request goes out with an empty first field.
                o.codigo = 0;
                o.numero = static_cast<int32_t>(codigo);
                o.nome = Apara(l.substr(p + 5, 20));
                p += 27 + static_cast<std::size_t>(std::max<int64_t>(itens, 0)) * 2;
            } else {
                const int64_t numero = DigitosCampo(l, p, 3);
                if (numero < 0 || p + 23 > l.size()) break;
                o.codigo = static_cast<int32_t>(codigo);
                o.numero = static_cast<int32_t>(numero);
                o.nome = Apara(l.substr(p + 3, 20));
                p += 23;
            }
            // Entries past the limit are still walked, since the position of the next group
            // depends on them, but they are not kept.
            if (static_cast<int32_t>(estado.operadoras.size()) < kMaximoLinhas)
                estado.operadoras.push_back(o);
        }
    }
    return MontaTextoMenuItens(TextosOperadoras());
}

// Checks the choice, asks the customer to confirm it when configured, then stores the operator for
// the requests and tells the host. Without a yes the flow stops with -2 and estado is left
// unchanged.
int32_t DefineOpcaoOperadora(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > estado.operadoras.size()) return -41;
    const Operadora& o = estado.operadoras[static_cast<std::size_t>(item - 1)];
    if (cfg.confirmaOperadora == 1) {
        Mostra(CMD_MENSAGEM_OPERADOR, TextoMensagem(4614));
        char texto[96];
        int32_t r;
        // On this kind of PIN pad the operator's name goes out as a customer message and the
        // question carries only the fixed text; on the others the name is part of the question.
        if (ObtemTipoPinPad() == PINPAD_PROPRIETARIO) {
            std::snprintf(texto, sizeof texto, "%.20s %s?", TextoMensagem(2069), o.nome.c_str());
            Mostra(CMD_MENSAGEM_CLIENTE, texto);
            r = PerguntaPinPad(TextoMensagem(4614), false);
        } else {
            std::snprintf(texto, sizeof texto, "%.20s\r%s?", TextoMensagem(2069), o.nome.c_str());
            r = PerguntaPinPad(texto, true);
        }
        Mostra(CMD_REMOVE_MENSAGEM, "");
        if (r != 1) {
            if (r == -2) return -2;
            Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(315));
            Mostra(CMD_REMOVE_MENSAGEM, "");
            return -2;
        }
    }
    estado.indiceOperadora = item - 1;
    estado.codigoOperadora = o.codigo;
    char numero[8];
    // Field 46 always gets at least three digits, so operator 7 is stored as "007".
    std::snprintf(numero, sizeof numero, "%3.3d", o.numero);
    if (ArmazenaCampo(kCampoNumero, numero) != 0 || ArmazenaCampo(kCampoNome, o.nome.c_str()) != 0)
        return -4;
    if (o.codigo == 106 && !Entrega(589, numero)) return -2;
    if (!Entrega(590, o.nome)) return -2;
    return RET_PROXIMO;
}

// ---- Values of the table-block variant ----

int32_t ValidaDDDRecarga(PassoFluxo* passo) {
    // The first two digits of the phone select the table. Group 12, operator "007" and a phone
    // starting with 11 look up "12O7A11"; converting the stored number back to an integer removes
    // the zeros the key does not have.
    const std::string telefone = CampoOuVazio(ObtemCampo(kCampoTelefone));
    const int64_t ddd = DigitosCampo(telefone, 0, 2);
    const auto indice =
        ddd < 0 ? std::nullopt
                : Chave(Fmt("%dO%dA%d", estado.codigoOperadora,
                            ConverteTextoParaInt(CampoOuVazio(ObtemCampo(kCampoNumero))),
                            static_cast<int>(ddd)));
    // No table for this area means the operator does not sell there, so the message is shown and
    // the phone is asked for again.
    if (!indice) {
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2066));
        return RetornoVoltaRotulo(kRotuloTelefone);
    }
    if (CarregaTabelaValoresRecarga(static_cast<int32_t>(*indice)) != 0) return -100;
    const std::string d = estado.hash["D"];
    // Runs after the table is loaded, because the flag comes from it. 'x' stands for a table
    // without the flag and switches the check digit off.
    DefineDigitoVerificador(passo, d.empty() ? 'x' : d[0], 2078, 2080);
    return RET_PROXIMO;
}

void DefineMensagemFaixa() {
    // Text 2085 is the prompt of the step that collects a free value, so this has to run whenever
    // the limits change and before that step.
    std::string t = std::string(TextoMensagem(180)) + " " + TextoMensagem(107) + " " +
                    Valor(estado.minimo) + " a " + TextoMensagem(107) + " " + Valor(estado.maximo);
    DefineTextoMensagem(2085, t.c_str());
}

int32_t PreparaMenuValoresTabela(PassoFluxo*) {
    estado.valores.clear();
    estado.minimo = estado.maximo = 0;
    estado.faixa = 0;
    // The operator and area steps may have worked from the saved tables alone, so the connection
    // is secured here before the sale goes on.
    if (!ServidorConectado() && Conecta(nullptr, 1) != 0) return -5;
    std::vector<std::string> textos;
    const int64_t v = Chave("V").value_or(0);
    for (int64_t k = 0; k < v && static_cast<int32_t>(estado.valores.size()) < kMaximoLinhas; ++k) {
        ValorFixo f{Chave(Fmt("X%d", static_cast<int>(k))).value_or(0),
                    Chave(Fmt("B%d", static_cast<int>(k))).value_or(0)};
        std::string t = Valor(f.valor);
        if (f.bonus > 0) t += ", " + Valor(f.bonus);
        textos.push_back(t);
        estado.valores.push_back(f);
    }
    // The range line goes last, after the fixed values. DefineOpcaoValor takes a choice beyond the
    // values as the range, so this order must be kept.
    if (Chave("P").value_or(0) == 1) {
        estado.faixa = 1;
        estado.minimo = Chave("N").value_or(0);
        estado.maximo = Chave("X").value_or(0);
        DefineMensagemFaixa();
        textos.push_back(Valor(estado.minimo) + " a " + Valor(estado.maximo));
    }
    return MontaTextoMenuItens(textos);
}

int32_t PreparaMenuProdutosRecarga(PassoFluxo* passo);

// Values of the multi-operator variant (query "18").
int32_t PreparaMenuValoresRecarga(PassoFluxo* passo) {
    if (cfg.versaoMulti == 3) return PreparaMenuProdutosRecarga(passo);
    estado.valores.clear();
    estado.faixa = 0;
    const std::string_view l = estado.lista73;
    // The list has the check-digit flag at 0, the minimum at 1, the maximum at 13, the number of
    // values at 25 and the values from 27, each of 12 digits. Unreadable limits become 0, which
    // switches the range off.
    estado.minimo = std::max<int64_t>(DigitosCampo(l, 1, 12), 0);
    estado.maximo = std::max<int64_t>(DigitosCampo(l, 13, 12), 0);
    estado.faixa = estado.minimo >= 1 && estado.maximo > estado.minimo;
    const int64_t n = std::max<int64_t>(DigitosCampo(l, 25, 2), 0);
    // The bonuses follow the values behind an 'S'. With 3 values the 'S' is at 27 + 36 = 63 and
    // the first bonus starts at 64.
    const std::size_t bonus = 27 + static_cast<std::size_t>(n) * 12;
    const bool temBonus = bonus < l.size() && l[bonus] == 'S';
    std::vector<std::string> textos;
    const std::string rs = TextoMensagem(107);
    for (int64_t k = 0; k < n && static_cast<int32_t>(estado.valores.size()) < kMaximoLinhas; ++k) {
        const int64_t v = DigitosCampo(l, 27 + static_cast<std::size_t>(k) * 12, 12);
        // An unreadable value ends the list, since the ones after it could not be matched with
        // their bonuses.
        if (v < 0) break;
        const int64_t b =
            temBonus ? std::max<int64_t>(
                           DigitosCampo(l, bonus + 1 + static_cast<std::size_t>(k) * 12, 12), 0)
                     : 0;
        std::string t = rs + " " + Valor(v);
        if (b > 0) t += ", " + std::string(TextoMensagem(2067)) + " " + rs + " " + Valor(b);
        textos.push_back(t);
        estado.valores.push_back({v, b});
    }
    if (estado.faixa) {
        DefineMensagemFaixa();
        textos.push_back(rs + " " + Valor(estado.minimo) + " a " + rs + " " + Valor(estado.maximo));
    }
    return MontaTextoMenuItens(textos);
}

// ---- Product list (version 3) ----

// One item: 3 digits of length L, its tag and L-1 characters. false when it does not fit.
bool LeItem(std::string_view l, std::size_t& p, char& tag, std::string_view& valor) {
    // The length counts the tag but not its own three digits: "004v150" has length 4, tag 'v' and
    // value "150", and moves p on by 7. Because p changes only on success, a failed read leaves it
    // where it was.
    const int64_t n = DigitosCampo(l, p, 3);
    if (n < 1 || p + 3 + static_cast<std::size_t>(n) > l.size()) return false;
    tag = l[p + 3];
    valor = l.substr(p + 4, static_cast<std::size_t>(n) - 1);
    p += 3 + static_cast<std::size_t>(n);
    return true;
}
int64_t Numero(std::string_view v) {
    // At most 12 digits are read, so a longer text cannot overflow the amount.
    return DigitosCampo(v, 0, std::min<std::size_t>(v.size(), 12));
}

} // namespace

// Reads blocks of a letter and a count. Block 'G' holds items directly, while the others hold
// entries with their own item counts. "01V0102005v1500004b100" gives one product of 1500 cents
// with a bonus of 100. Returns the last general message, with whatever was read before any break
// in the list.
std::string LeListaProdutosRecarga(std::string_view l, ListaProdutosRecarga& saida) {
    saida = {};
    std::string geral;
    const int64_t blocos = DigitosCampo(l, 0, 2);
    std::size_t p = 2;
    for (int64_t b = 0; b < blocos && p < l.size(); ++b) {
        const char letra = l[p++];
        if (letra == 'G') {
            const int64_t itens = DigitosCampo(l, p, 2);
            if (itens < 0) break;
            p += 2;
            for (int64_t i = 0; i < itens; ++i) {
                char tag;
                std::string_view v;
                // A broken item loses the position of everything after it, so the reading ends
                // here; an entry that was not complete is not kept.
                if (!LeItem(l, p, tag, v)) return geral;
                if (tag == 'm' && !v.empty()) {
                    // The return value keeps only the last general message, while saida.mensagens
                    // keeps them all up to the limit.
                    geral.assign(v.substr(0, 100));
                    if (saida.mensagens.size() < kMaximoLinhas) saida.mensagens.push_back(geral);
                }
            }
            continue;
        }
        const int64_t entradas = DigitosCampo(l, p, 2);
        if (entradas < 0) break;
        p += 2;
        for (int64_t e = 0; e < entradas; ++e) {
            const int64_t itens = DigitosCampo(l, p, 2);
            if (itens < 0) return geral;
            p += 2;
            // Tags are read before it matters which kind of entry this is, so both records are
            // filled and the block letter decides below which one is kept.
            ProdutoRecarga produto;
            FaixaRecarga faixa;
            for (int64_t i = 0; i < itens; ++i) {
                char tag;
                std::string_view v;
                if (!LeItem(l, p, tag, v)) return geral;
                // Computed for text tags as well, where a value that is not a number just gives 0
                // and is not used.
                const int64_t n = std::max<int64_t>(Numero(v), 0);
                switch (tag) {
                case 'v':
                    produto.valor = n;
                    break;
                case 'b':
                    produto.bonus = n;
                    break;
                case 'c':
                    produto.custo = n;
                    break;
                case 'd':
                    produto.dias = n;
                    break;
                case 's':
                    produto.sms = n;
                    break;
                case 'p':
                    produto.pontos = n;
                    break;
                case 'm':
                    produto.mensagem.assign(v.substr(0, 100));
                    break;
                case 'i':
                    faixa.minimo = n;
                    break;
                case 'a':
                    faixa.maximo = n;
                    break;
                case 'k':
                    produto.chave.assign(v.substr(0, 10));
                    faixa.chave = produto.chave;
                    break;
                default:
                    break;
                }
            }
            // Only letters V and F are kept. Entries under another letter are still walked so that
            // the next block is found.
            if (letra == 'V' && saida.produtos.size() < kMaximoLinhas)
                saida.produtos.push_back(produto);
            if (letra == 'F' && saida.faixas.size() < kMaximoLinhas) saida.faixas.push_back(faixa);
        }
    }
    return geral;
}

// The short form drops the currency symbol, the separators and the message, and marks days with a
// "d". In both forms a bonus or days of 0 are left out.
std::string TextoProdutoRecarga(const ProdutoRecarga& p, bool reduzido) {
    std::string t;
    if (!reduzido) {
        t = std::string(TextoMensagem(107)) + " " + Valor(p.valor);
        if (p.bonus > 0) t += " + " + Valor(p.bonus);
        if (p.dias > 0) t += " - " + std::to_string(p.dias) + " " + TextoMensagem(324);
        if (!p.mensagem.empty()) t += " - " + p.mensagem;
    } else {
        t = Valor(p.valor);
        if (p.bonus > 0) t += " " + Valor(p.bonus);
        if (p.dias > 0) t += " " + std::to_string(p.dias) + "d";
    }
    return t;
}

std::string TextoFaixaRecarga(int64_t minimo, int64_t maximo, bool reduzido) {
    if (reduzido) return Valor(minimo) + " a " + Valor(maximo);
    const std::string rs = TextoMensagem(107);
    return rs + " " + Valor(minimo) + " a " + rs + " " + Valor(maximo);
}

// The value is always shown; each other line appears only when its field is filled. The question
// named by mensagemFinal comes after a blank line, so callers can end the same summary
// differently.
std::string TextoConfirmacaoProdutoRecarga(const ProdutoRecarga& p, int32_t mensagemFinal) {
    std::string t = std::string(TextoMensagem(190)) + ": " + Valor(p.valor);
    auto linha = [&t](int32_t mensagem, const std::string& v) {
        t += "\n" + std::string(TextoMensagem(mensagem)) + ": " + v;
    };
    if (p.bonus > 0) linha(249, Valor(p.bonus));
    if (p.custo > 0) linha(2095, Valor(p.custo));
    if (p.dias > 0) linha(2096, std::to_string(p.dias) + " " + TextoMensagem(324));
    if (p.sms > 0) linha(2092, std::to_string(p.sms));
    if (p.pontos > 0) linha(2091, std::to_string(p.pontos));
    if (!p.mensagem.empty()) t += "\n" + p.mensagem;
    t += "\n\n" + std::string(TextoMensagem(mensagemFinal));
    return t;
}

std::string ValorTextoRecarga(int64_t centavos) {
    return Valor(centavos);
}

namespace {

int32_t PreparaMenuProdutosRecarga(PassoFluxo*) {
    ListaProdutosRecarga lista;
    // The first character is the check-digit flag, which ConsultaDigitoVerificadorRecarga reads;
    // the blocks start after it. The empty case is kept apart because taking the text from
    // position 1 of an empty one would throw.
    const std::string geral =
        estado.lista164.empty()
            ? std::string()
            : LeListaProdutosRecarga(std::string_view(estado.lista164).substr(1), lista);
    estado.produtos = std::move(lista.produtos);
    estado.faixas = std::move(lista.faixas);
    std::vector<std::string> textos;
    // Products first and ranges after them: DefineOpcaoProdutoRecarga separates the two by
    // position alone.
    for (const auto& p : estado.produtos)
        textos.push_back(TextoProdutoRecarga(p, cfg.menuReduzido != 0));
    for (const auto& f : estado.faixas)
        textos.push_back(TextoFaixaRecarga(f.minimo, f.maximo, false));
    estado.faixa = !estado.faixas.empty();
    if (!geral.empty() && !Entrega(598, geral)) return 0;
    return MontaTextoMenuItens(textos);
}

int32_t DefineOpcaoProdutoRecarga(int32_t item, PassoFluxo**) {
    if (item < 1) return -41;
    const auto k = static_cast<std::size_t>(item - 1);
    if (k >= estado.produtos.size()) {
        // With 3 products and 2 ranges, item 5 gives k = 4 and f = 1, the second range. A range
        // sets the limits and goes on to the step that collects the value, while a product skips
        // that step.
        const std::size_t f = k - estado.produtos.size();
        if (f >= estado.faixas.size()) return -41;
        estado.minimo = estado.faixas[f].minimo;
        estado.maximo = estado.faixas[f].maximo;
        DefineMensagemFaixa();
        return RET_PROXIMO;
    }
    const auto& p = estado.produtos[k];
    if (cfg.confirmaDados == 1) {
        const std::string t = TextoConfirmacaoProdutoRecarga(p, 2093);
        const int32_t r = PerguntaOperador(t);
        if (r == -2) return -2;
        // The operator's no shows the menu again instead of ending the sale.
        if (r == 0) return RET_REPETE;
    }
    if (ArmazenaCampo(kCampoValor, std::to_string(p.valor).c_str()) != 0) return -4;
    // The value is already stored, so the collection step that follows the menu in the flows is
    // passed over.
    return RET_SALTA;
}

int32_t DefineOpcaoValor(int32_t item, PassoFluxo**) {
    if (item < 1) return -41;
    const auto k = static_cast<std::size_t>(item - 1);
    // The line after the fixed values is the range, valid only when one exists; it leads to the
    // typed value, and a fixed value skips that step.
    if (k >= estado.valores.size()) return estado.faixa ? RET_PROXIMO : -41;
    if (ArmazenaCampo(kCampoValor, std::to_string(estado.valores[k].valor).c_str()) != 0) return -4;
    return RET_SALTA;
}

// The multi-operator value menu: version 3 chooses among products.
int32_t DefineOpcaoValorRecarga(int32_t item, PassoFluxo** alvo) {
    return cfg.versaoMulti == 3 ? DefineOpcaoProdutoRecarga(item, alvo)
                                : DefineOpcaoValor(item, alvo);
}

// Accepts a value inside the limits and above 0. An empty field or more than 12 digits becomes -1
// and fails the same test, so the text is not converted when it is too long.
int32_t ValidaValorVariavelRecarga(PassoFluxo*) {
    const std::string digitos = CampoDigitosSemZeros(kCampoValor);
    const int64_t v =
        digitos.empty() || digitos.size() > 12 ? -1 : ConverteTextoParaInt64(digitos.c_str());
    if (v >= estado.minimo && v <= estado.maximo && v > 0) return RET_PROXIMO;
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
    return RET_REPETE;
}

int32_t ComparaRedigitacaoCelular(PassoFluxo*) {
    // Compares the texts exactly as typed. A mismatch goes one step back with a message.
    if (std::strcmp(CampoOuVazio(ObtemCampo(kCampoRedigitado)),
                    CampoOuVazio(ObtemCampo(kCampoTelefone))) == 0)
        return RET_PROXIMO;
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2051));
    return RET_VOLTA_1;
}

// Used in the fixed menus, where the value is chosen before the phone, so both can be confirmed
// together as soon as the second typing agrees.
int32_t ComparaRedigitacaoConfirmaValor(PassoFluxo* passo) {
    const int32_t r = ComparaRedigitacaoCelular(passo);
    return r == RET_PROXIMO ? ConfirmaValorRecarga(passo) : r;
}

int32_t EntregaValorRecarga(PassoFluxo*) {
    return Entrega(591, CampoOuVazio(ObtemCampo(kCampoValor))) ? RET_PROXIMO : -2;
}

int32_t ObtemValorRecargaHost(PassoFluxo*) {
    // Field 0 holds the amount given by the host. It is reduced to digits and copied to the top-up
    // value, and the flow then jumps past the value menu.
    const char* valor = CampoPreenchido(0);
    if (!valor) return -41;
    std::string d = valor;
    ExtraiDigitosSemZeros(d.data());
    // The digits are compacted inside the string's own buffer, so its length has to be brought
    // back to the new NUL before it is tested or stored.
    d.resize(std::strlen(d.c_str()));
    if (d.empty()) return -41;
    if (ArmazenaCampo(kCampoValor, d.c_str()) != 0) return -4;
    return RET_DESVIA;
}

// The reply is used twice: its first character sets the check digit now, and the rest waits in
// estado for the value menu. This step must therefore run after the phone is typed and before that
// menu.
int32_t ConsultaDigitoVerificadorRecarga(PassoFluxo* passo) {
    const bool produtos = cfg.versaoMulti == 3;
    const int32_t r =
        produtos ? ConsultaRecargaCelular("102", 164) : ConsultaRecargaCelular("18", 73);
    if (r != 0) return r > 0 ? -r : r;
    const std::string& l = produtos ? estado.lista164 : estado.lista73;
    DefineDigitoVerificador(passo, l.empty() ? 'x' : l[0], 2078, 2080);
    return RET_PROXIMO;
}

// ---- Phone number on the PIN pad ----

int32_t ColetaNoPinPad(PassoFluxo* passo, int32_t mensagem) {
    Mostra(CMD_MENSAGEM_CLIENTE, TextoMensagem(mensagem));
    const int32_t r = ColetaCampoComMensagem(passo);
    Mostra(CMD_REMOVE_MENSAGEM, "");
    return r;
}
int32_t ColetaCelularPinPad(PassoFluxo* passo) {
    return ColetaNoPinPad(passo, 2074);
}
int32_t ColetaRedigitacaoCelularPinPad(PassoFluxo* passo) {
    // The comparison is done inside the same step, so a wrong second typing is dealt with before
    // the flow moves on.
    const int32_t r = ColetaNoPinPad(passo, 2076);
    return r == RET_PROXIMO ? ComparaRedigitacaoCelular(passo) : r;
}

// The host's PIN pad: the customer confirms the value there.
int32_t ConfirmaRecargaPinPad(PassoFluxo*) {
    // The value is shown as a customer message and the question carries only the fixed text, as
    // this PIN pad is handled in DefineOpcaoOperadora too.
    if (cfg.tipoConfirmacao == 0) return RET_PROXIMO;
    char texto[128];
    std::snprintf(texto, sizeof texto, "%.20s %.5s %s?", TextoMensagem(2070), TextoMensagem(107),
                  Valor(ConverteTextoParaInt64(CampoOuVazio(ObtemCampo(kCampoValor)))).c_str());
    Mostra(CMD_MENSAGEM_CLIENTE, texto);
    Mostra(CMD_MENSAGEM_OPERADOR, TextoMensagem(4614));
    const int32_t r = PerguntaPinPad(TextoMensagem(4614), false);
    Mostra(CMD_REMOVE_MENSAGEM, "");
    return Confirmacao(r, RET_VOLTA_2, true);
}

int32_t VerificaColetaTelefonePinPad(PassoFluxo*) {
    // Without a capture key the phone is typed in the normal step; with one, the flow leaves for
    // telefonePinPad.
    return estado.chaveColeta.empty() ? RET_PROXIMO : RET_DESVIA;
}

// The phone typed in clear on the PIN pad under the host's capture keys.
int32_t ColetaTelefonePinPad(PassoFluxo*) {
    static const char kModelo[] = "011010DDD + TELEFONE                  CONFIRME O TEL  ";
    const int32_t r = ColetaDadoAbertoPinPad(estado.chaveAcesso.c_str(), estado.chaveColeta.c_str(),
                                             kModelo, kCampoTelefone);
    if (r == RET_PROXIMO) return RET_PROXIMO;
    // A plain 0 is not the code for going on, so it is turned into a failure.
    return r == 0 ? -100 : r;
}

// ---- Fixed menus ----

int32_t ConsultaListaOperadorasRecarga() {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Texto("").Adm().Texto("16");
    estado.listaFixa.clear();
    bool veio = false;
    const int32_t r = Consulta(e, 1, true, [&](const RegistroServicoBruto& s) {
        if (!s.estendido) return;
        // The list begins at the code byte.
        std::string l(1, static_cast<char>(s.codigoReal));
        l.append(Dados(s));
        estado.listaFixa = l.substr(0, kMaximoListaFixa);
        veio = true;
    });
    if (r != 0) return r;
    if (!veio) {
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return -5;
    }
    return 0;
}

int32_t QuantidadeListaFixa() {
    // Accepts 1 to 5 entries, and only when the text holds them whole: 2 entries need 3 + 286 =
    // 289 characters. Callers cut the text by entry without further checks, so they depend on this
    // one.
    const int64_t n = DigitosCampo(estado.listaFixa, 0, 3);
    if (n < 1 || n > 5 ||
        3 + static_cast<std::size_t>(n) * kEntradaListaFixa > estado.listaFixa.size())
        return -1;
    return static_cast<int32_t>(n);
}

// Declared ahead because the functions below write labels, option values and lengths into these
// tables before the flow reaches them.
extern PassoFluxo operadorasFixas[];
extern PassoFluxo valoresFixos[];

int32_t CarregaMenuOperadorasFixo(PassoFluxo*) {
    const int32_t r = ConsultaListaOperadorasRecarga();
    if (r != 0) return r;
    const int32_t n = QuantidadeListaFixa();
    if (n < 0) return -1;
    for (int32_t i = 0; i < 5; ++i) {
        // All five flags are set each time, so an option left from a longer list is switched off.
        estado.operadoraFixa[static_cast<std::size_t>(i)] = i < n;
        if (i >= n) continue;
        const std::string_view e = std::string_view(estado.listaFixa)
                                       .substr(3 + static_cast<std::size_t>(i) * kEntradaListaFixa);
        DefineTextoMensagem(2054 + i, Apara(e.substr(2, 20)).c_str());
        // Entry 0 of the table is the menu header, so option i is at 1 + i. Its value is the
        // operator code, which the menu stores in field 46 and DefineOperadoraMenuFixo looks up
        // again.
        operadorasFixas[1 + i].Valor = static_cast<int32_t>(DigitosCampo(e, 0, 2));
    }
    return RET_PROXIMO;
}

int32_t DefineOperadoraMenuFixo(PassoFluxo*) {
    const int32_t n = QuantidadeListaFixa();
    const int32_t escolhido = ConverteTextoParaInt(CampoOuVazio(ObtemCampo(kCampoNumero)));
    std::string_view entrada;
    for (int32_t i = 0; i < n; ++i) {
        const std::string_view e =
            std::string_view(estado.listaFixa)
                .substr(3 + static_cast<std::size_t>(i) * kEntradaListaFixa, kEntradaListaFixa);
        // If two entries share a code the later one is used.
        if (DigitosCampo(e, 0, 2) == escolhido) entrada = e;
    }
    if (!entrada.empty()) {
        const std::string nome = Apara(entrada.substr(2, 20));
        if (ArmazenaCampo(kCampoNome, nome.c_str()) != 0) return -4;
        if (!Entrega(590, nome)) return -2;
        // This list has no group codes, so the request goes out with an empty first field.
        estado.codigoOperadora = 0;
    }
    bool algum = false;
    const std::string rs = TextoMensagem(107);
    for (std::size_t k = 0; k < 6; ++k) {
        // Value k starts at 23 + 10k and its bonus at 83 + 10k; for k = 2 these are 43 and 103. A
        // value of 0 switches its option off.
        const int64_t v =
            entrada.empty() ? 0 : std::max<int64_t>(DigitosCampo(entrada, 23 + k * 10, 10), 0);
        const int64_t b =
            entrada.empty() ? 0 : std::max<int64_t>(DigitosCampo(entrada, 83 + k * 10, 10), 0);
        estado.valorFixo[k] = v != 0;
        if (v == 0) continue;
        algum = true;
        // The option's value becomes the amount in field 47. It is held to 32 bits, so a larger
        // one stops at the highest of that type.
        valoresFixos[1 + k].Valor = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
        std::string t = rs + " " + Valor(v);
        // A bonus under 100 cents is not mentioned in the option's text.
        if (b >= 100) t += ", " + std::string(TextoMensagem(2067)) + " " + rs + " " + Valor(b);
        DefineTextoMensagem(2059 + static_cast<int32_t>(k), t.c_str());
    }
    if (!algum) {
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2087));
        return -41;
    }
    // The digit collection is in valoresFixos and not in the flow now running, so the search
    // starts there.
    DefineDigitoVerificador(valoresFixos, entrada.size() > 22 ? entrada[22] : 'x', 2081, 2082);
    return RET_PROXIMO;
}

// ---- The top-up requests and their reply ----

struct DadosReply {
    std::string z, a, h, versao;
    // Presence is kept apart from content, so a confirmation record with no text still counts as
    // received.
    bool temZ = false, temA = false, temD = false;
};

std::string TextoVersao() {
    // Gives the version of the tables the sale was chosen from, or nothing when there is no group
    // code or no version for it; the request then goes without the field.
    if (estado.codigoOperadora <= 0) return "";
    const auto it = estado.hash.find(Fmt("V%d", estado.codigoOperadora));
    return it == estado.hash.end() ? "" : "VRSTAB:" + it->second;
}

void EntregaFormasPagamentoRecarga() {
    // Result 730 opens the list and each accepted form follows as a 731. Form "6" is sent whatever
    // the flags say.
    Entrega(730, "0");
    if (estado.dinheiro) Entrega(731, "0");
    if (estado.cheque) Entrega(731, "1");
    if (estado.debito) Entrega(731, "2");
    if (estado.credito) Entrega(731, "3");
    Entrega(731, "6");
}

std::string Trecho(const std::string& a, std::size_t p, std::size_t n) {
    // A position past the end gives an empty text instead of an exception, and the piece stops at
    // its first NUL.
    if (p >= a.size()) return "";
    std::string t = a.substr(p, n);
    return t.substr(0, std::strlen(t.c_str()));
}

// Result 105: the year (the turn of the year guessed from the month), month and day at
// mesDia, the time at hora. false when the host refused it.
bool EntregaDataRecarga(const std::string& a, std::size_t mesDia, std::size_t hora) {
    const int64_t mes = DigitosCampo(a, mesDia, 2), dia = DigitosCampo(a, mesDia + 2, 2);
    // A reply without a readable date is not an error: nothing is delivered and the caller goes
    // on.
    if (mes < 0 || dia < 0) return true;
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    int32_t ano = agora.ano;
    // The reply has no year, so the clock supplies it. Month 01 received while the clock is in
    // December belongs to the next year, and month 12 received in January to the one before.
    if (mes == 1 && agora.mes == 12) ++ano;
    if (mes == 12 && agora.mes == 1) --ano;
    char data[16];
    std::snprintf(data, sizeof data, "%04d%02d%02d", static_cast<int>(ano), static_cast<int>(mes),
                  static_cast<int>(dia));
    return Entrega(105, data + Trecho(a, hora, 6));
}

} // namespace

// Each result goes out only when the block is long enough to hold its field, so a shorter block
// gives fewer results and no error. The first refusal by the host stops the rest with false.
// Without completo only results 133, 134 and 105 are considered.
bool EntregaBlocoARecarga(const std::string& a, bool completo) {
    if (completo && a.size() > 170 && a[170] != '\0' && !Entrega(597, Trecho(a, 170, 5)))
        return false;
    if (completo && a.size() > 169 && a[168] != '\0') {
        int32_t numero = 0;
        // Two characters in base 36, delivered as a decimal number. A code that cannot be decoded
        // is delivered as 0, so the host still gets the result.
        char codigo[3] = {a[168], a[169], 0};
        if (DecodificaCodigoBase36(codigo, &numero) != 1) {
            TraceTexto("EnviaRecebeNavroRecargaCelular", "Rede",
                       "Zerando codigo da rede autorizadora de recarga");
            numero = 0;
        }
        if (!Entrega(599, std::to_string(numero))) return false;
    }
    if (a.size() >= 168 && !Entrega(133, Trecho(a, 162, 6))) return false;
    // A field of zeros means no number and is not delivered.
    if (a.size() >= 106 && a.substr(97, 9) != "000000000" && !Entrega(134, Trecho(a, 97, 9)))
        return false;
    if (a.size() >= 97 && !EntregaDataRecarga(a, 87, 91)) return false;
    if (!completo) return true;
    if (a.size() >= 83 && DigitosCampo(a, 77, 6) > 0 && !Entrega(595, Trecho(a, 77, 6)))
        return false;
    if (a.size() >= 21 && DigitosCampo(a, 12, 9) > 0 && !Entrega(596, Trecho(a, 12, 9)))
        return false;
    return true;
}

namespace {

bool EntregaBlocoA(const std::string& a) {
    return EntregaBlocoARecarga(a, true);
}

// The customer copy, then the store copy unless configured away. The host's first refusal.
int32_t EntregaViasRecarga(Comprovante* comprovante) {
    if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0) return -2;
    if (cfg.entregaCupomEstabelecimento) {
        // Done only for the store copy, just before it is delivered.
        ComprovanteRemoveLinhasVazias(comprovante, kViaEstabelecimento);
        if (ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0) return -2;
    }
    return 0;
}

void Servico026(std::string_view d) {
    // Recorded first, so EnviaRecebeNavroRecargaCelular knows that the plain list of forms is not
    // needed.
    estado.formasRecebidas = true;
    TrataServico026Recarga(d, estado.modoPagamento != 0);
}

// Sends a sale request and carries out its reply in a fixed order: collect the records, refuse or
// accept, save the pending confirmation, deliver the results and receipts, hand over the
// confirmation, conclude. Returns 0, the server's positive code, or a negative value for a local
// failure or a refusal by the host.
int32_t EnviaRecebeNavroRecargaCelular(uint16_t palavra, int32_t tamanho, int32_t entregaPagamento,
                                       const char* codigoMensagem, const char* texto1,
                                       const char* texto2) {
    const char* funcao = "EnviaRecebeNavroRecargaCelular";
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(1, kRequisicaoRecarga, palavra, tamanho, &codigo, 1);
    if (n < 1) return -5;
    Comprovante* comprovante = ComprovanteNavro();
    bool comprovanteOk = false;
    if (comprovante) {
        // Cleared before loading, so lines of an earlier receipt do not mix with this one.
        ComprovanteLimpa(comprovante);
        comprovanteOk =
            ComprovanteCarregaResposta(comprovante, "06", 1, 2, RespostaNavro(), n, 0) > 0;
    }
    LimpaTextoDisplay();
    DadosReply r;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        const std::string_view d = Dados(s);
        if (s.estendido) {
            if (s.codigoReal == 'Q' && d.size() > 3 && d.substr(0, 3) == "026") {
                Servico026(d);
            }
            return;
        }
        switch (s.codigo) {
        case 'Z':
            // Cut at the size of the confirmation buffer less its NUL, so the copy made from it
            // later is whole.
            r.z.assign(d.substr(0, kMaximoConfirmacao));
            r.temZ = true;
            ArmazenaCampo(132, "S");
            break;
        case 'D':
            DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
            r.temD = true;
            break;
        case 'A':
            r.a.assign(d.substr(0, 175));
            r.temA = true;
            break;
        case 'H':
            r.h.assign(d.substr(0, 85));
            // An 'H' text starting with "PB" drops the saved operator list, so the next sale asks
            // the server for a new one.
            if (r.h.rfind("PB", 0) == 0) ApagaDadosRecarga0D(Grupo());
            break;
        case 'Q':
            if (d.size() > 3 && d.substr(0, 3) == "007") {
                // The store that approved the top-up; the card payment that follows is made under
                // this code.
                estado.lojaAutorizadora.assign(d.substr(3, 8));
            } else if (d.size() > 3 && d.substr(0, 3) == "026") {
                Servico026(d);
            }
            break;
        case 'v':
            // Kept only in the exact form that MontaConfirmacaoRecarga compares: six zeros and
            // nine more characters.
            if (d.size() >= 15 && d.substr(0, 6) == "000000") r.versao.assign(d.substr(0, 15));
            break;
        default:
            break;
        }
    });
    // The server refused, so there is nothing to undo: the pending request is erased before the
    // message is shown and the code returned.
    if (codigo != 0) {
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    // Approval needs both the confirmation data and a receipt; without either the sale cannot be
    // completed and ends with -5.
    if (!r.temZ || !comprovanteOk) {
        TraceTexto(funcao, "Resposta", r.temZ ? "sem comprovante" : "sem dados de confirmacao");
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return -5;
    }
    if (!estado.formasRecebidas && estado.modoPagamento == 0) EntregaFormasPagamentoRecarga();
    char confirmacao[kMaximoConfirmacao + 1] = {};
    MontaConfirmacaoRecarga(r.z, r.versao, estado.codigoOperadora, Grupo() == 1, confirmacao,
                            sizeof confirmacao);
    const int32_t funcaoAtual = ConverteTextoParaInt(CampoOuVazio(ObtemCampo(12)));
    // Functions 300 and 301 are kept as they are and anything else in field 12 becomes 300.
    if (funcaoAtual != 300 && funcaoAtual != 301 && ArmazenaCampo(12, "300") != 0) return -4;
    if (ArmazenaCampo(0, CampoOuVazio(ObtemCampo(kCampoValor))) != 0) return -4;
    GuardaPendenteTerminal pendente(kRequisicaoRecarga);
    // Saved before the first result goes out, so an interruption during the deliveries still
    // leaves a record of the sale. If it cannot be saved, the sale stops before anything is
    // delivered.
    if (pendente.Grava(static_cast<uint32_t>(estado.codigoOperadora), confirmacao,
                       static_cast<int32_t>(std::strlen(confirmacao)), 0) != 0) {
        TraceTexto(funcao, "Pendente", "nao gravado");
        return -30;
    }
    // While the receipt is held back neither the display text nor the copies go out; the card
    // payment function delivers the copies itself before resuming the card.
    if (r.temD && !IndicadoresResposta().RetemComprovante) Mostra(CMD_MENSAGEM, TextoDisplay());
    if (!Entrega(590, CampoOuVazio(ObtemCampo(kCampoNome))) ||
        !Entrega(591, CampoOuVazio(ObtemCampo(kCampoValor))))
        return -2;
    if (entregaPagamento) {
        if (!Entrega(100, codigoMensagem)) return -2;
        if (texto1 && !Entrega(101, texto1)) return -2;
        if (texto2 && !Entrega(102, texto2)) return -2;
    }
    if (!IndicadoresResposta().RetemComprovante && EntregaViasRecarga(comprovante) != 0) return -2;
    if (r.temA && !EntregaBlocoA(r.a)) return -2;
    // The confirmation goes after the results and the receipt, so a host that refuses an earlier
    // delivery does not get it.
    if (RecebeResultadoComServidor(confirmacao) != 0) return -2;
    if (!IndicadoresResposta().RetemComprovante)
        ComprovanteGuardaReimpressao(comprovante, kViaEstabelecimento);
    // Reached only when every delivery before it was accepted; the returns above leave without
    // concluding.
    pendente.Conclui();
    return 0;
}

// The fields common to both requests, from the operator code to the empty tenth.
EscritorCampos& CamposRecarga(EscritorCampos& e, const char* pagamento) {
    if (estado.codigoOperadora > 0)
        e.Numero(estado.codigoOperadora);
    else
        e.Texto("");
    // Called for its effect on the stored value, which is reduced to its digits before the field
    // is written below; the returned text is not needed.
    CampoDigitosSemZeros(kCampoValor);
    e.Adm().Texto(pagamento).Campo(kCampoNumero).Texto("");
    e.P(ObtemCampo(kCampoTelefone));
    // Phone and check digit share one field, joined by the byte 04, so the field is built in
    // pieces and closed by Fim.
    if (const char* d = CampoPreenchido(kCampoDigito)) e.P('\x04').P(d);
    e.Fim();
    return e.Campo(kCampoValor)
        .Texto(CampoOuVazio(ObtemCampo(50)))
        .Texto(ObtemOperadorChamada())
        .Texto("");
}

bool ValorValido() {
    return ValorRecargaValido(kCampoValor);
}

} // namespace

void TrataServico026Recarga(std::string_view d, bool novaForma) {
    // The data must start with the three characters of the code, which the callers have checked;
    // what is passed on begins after them.
    const auto n = static_cast<int32_t>(d.size() - 3);
    if (novaForma)
        SalvaServicoNovaFormaPagamento(n, d.data() + 3, 0);
    else
        TrataServico026(n, d.data() + 3);
}

bool ValorRecargaValido(int32_t campo) {
    const char* v = CampoPreenchido(campo);
    // The length is tested before the conversion, so a long text is rejected without being turned
    // into a number. A missing field is rejected with the same message.
    if (!v || std::strlen(v) > 12 || ConverteTextoParaInt64(v) > kMaiorValor) {
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
        return false;
    }
    return true;
}

void MontaConfirmacaoRecarga(std::string_view z, std::string_view versao, int32_t codigo,
                             bool grupoDinheiro, char* confirmacao, std::size_t tamanho) {
    if (tamanho == 0) return;
    // Cut to leave room for the NUL, so the result is a closed text even when the data is longer
    // than the buffer.
    const std::size_t n = std::min(z.size(), tamanho - 1);
    std::memcpy(confirmacao, z.data(), n);
    confirmacao[n] = 0;
    // Compares nine digits of fixed width as text, which orders them as numbers. "000000002041005"
    // gets the header and "000000002041003" does not. The version must be empty or longer than six
    // characters, as the callers ensure.
    if (!versao.empty() && versao.compare(6, 9, "002041004") >= 0)
        MontaDadosComCabecalho(codigo, confirmacao, tamanho);
    if (grupoDinheiro) {
        const std::size_t usado = std::strlen(confirmacao);
        // The tag has 11 characters and is copied with its NUL, 12 bytes in all; it is left out
        // whole when it does not fit.
        if (usado + 11 < tamanho) std::memcpy(confirmacao + usado, "|GRUPOPAG:1", 12);
    }
}

// Asks for the money received until it covers the value. For 1500 with 2000 received, result 130
// carries "500" and textoTroco gets the message. With the exact amount textoTroco is left
// untouched, which the caller reads as no change to show.
int32_t TrocoDinheiroRecarga(int64_t valor, std::string& textoTroco) {
    for (;;) {
        char texto[128];
        std::snprintf(texto, sizeof texto, "%.20s %s, %.30s", TextoMensagem(188),
                      Valor(valor).c_str(), TextoMensagem(2089));
        char resposta[32] = {};
        const int32_t r = ColetaCampo(CMD_COLETA_VALOR, 2064, 0, 13, texto, resposta);
        if (r == -1) return -2;
        if (r == 1) return RET_VOLTA_1;
        // Any other answer from the collection asks again, so only stopping or going back leaves
        // without an amount.
        if (r != 0) continue;
        ExtraiDigitosSemZeros(resposta);
        const int64_t recebido = resposta[0] ? ConverteTextoParaInt64(resposta) : 0;
        if (std::strlen(resposta) <= 13 && recebido >= valor) {
            if (recebido > valor) {
                char troco[24];
                std::snprintf(troco, sizeof troco, "%llu",
                              static_cast<unsigned long long>(recebido - valor));
                if (!Entrega(130, troco)) return -2;
                char t[96];
                std::snprintf(t, sizeof t, "%.20s: %s", TextoMensagem(189),
                              Valor(recebido - valor).c_str());
                textoTroco = t;
            }
            return 0;
        }
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
    }
}

namespace {

int32_t TrocoDinheiro(std::string& textoTroco) {
    return TrocoDinheiroRecarga(ConverteTextoParaInt64(CampoOuVazio(ObtemCampo(kCampoValor))),
                                textoTroco);
}

int32_t ExecutaRecargaCelular(PassoFluxo*) {
    if (!ValorValido()) return -41;
    // Field 1 holds the choice from the payment menu: 1 for cash and 2 for cheque. The card
    // options lead to other functions, so any other number here is an error.
    const int32_t forma = ConverteTextoParaInt(CampoOuVazio(ObtemCampo(1)));
    if (forma != 1 && forma != 2) {
        TraceTexto("ExecutaRecargaCelular", "FormaPagamento", "Modalidade invalida");
        return -100;
    }
    std::string troco;
    // The change is settled before the request is built, so giving up at this point leaves no sale
    // behind.
    if (forma == 1 && cfg.trocoDinheiro) {
        const int32_t r = TrocoDinheiro(troco);
        if (r != 0) return r;
    }
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CamposRecarga(e, forma == 1 ? "1" : "2");
    const std::string versao = TextoVersao();
    if (!versao.empty()) e.Texto(versao.c_str());
    e.Se(CampoOuVazio(ObtemCampo(327)) == std::string("1"), "GRUPOPAG:1");
    if (e.Excedida()) return -100;
    const int32_t mensagem = forma == 1 ? 118 : 5633;
    const int32_t r =
        EnviaRecebeNavroRecargaCelular(0, e.Tamanho(), 1, forma == 1 ? "9800" : "0000",
                                       TextoMensagem(mensagem), TextoMensagem(mensagem));
    // Shown only after the sale is complete, when the operator has to hand the change over.
    if (r == 0 && !troco.empty()) Mostra(CMD_MENSAGEM_ESPERA, troco.c_str());
    return r;
}

// Asks for payment form "3", used when the host or the card flow deals with the payment. The
// results that name a form (100 to 102) are not delivered, as the last choice is not made here.
int32_t ExecutaRecargaCelularGenerica(PassoFluxo*) {
    if (!ValorValido()) return -41;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CamposRecarga(e, "3");
    char nova[1024] = {};
    // The payment data is added only when it could be built and is not empty; the request is valid
    // without it.
    if (MontaDadosNovaFormaPagamento(nova, sizeof nova, CampoOuVazio(ObtemCampo(kCampoValor)),
                                     nullptr, nullptr, nullptr, 1) == 0 &&
        nova[0])
        e.Texto(nova);
    const std::string versao = TextoVersao();
    if (!versao.empty()) e.Texto(versao.c_str());
    if (e.Excedida()) return -100;
    return EnviaRecebeNavroRecargaCelular(0, e.Tamanho(), 0, "9999", TextoMensagem(117),
                                          TextoMensagem(117));
}

// ---- Card payment through the engine's card flows ----

int32_t SelecionaFuncao2(PassoFluxo*) {
    DefineCodigoFuncaoAtual(2);
    return RET_PROXIMO;
}
int32_t SelecionaFuncao3(PassoFluxo*) {
    DefineCodigoFuncaoAtual(3);
    return RET_PROXIMO;
}

} // namespace

// Marks this sale's pending confirmations to be undone, finding them by its date, time and receipt
// number. The server is told at once only if it is connected.
void DesfazRecargaCelular() {
    const DadosVenda& v = DadosVendaAtual();
    ResolveConfirmacoesVenda(kDecisaoDesfaz, 0, v.DataPdv, v.Horario, v.NumeroCupon, -1);
    if (ServidorConectado()) ResolvePendencias();
}

namespace {

// The card's network among the host's list of slot 326 (no list: any).
bool VerificaRedePermitidaRecarga() {
    const char* lista = CampoPreenchido(326);
    if (!lista) return true;
    const std::string rede = std::to_string(ObtemCodigoRede());
    std::string_view l = lista;
    while (!l.empty()) {
        const std::size_t v = l.find(',');
        // Compared as text after trimming, so the list "5, 12" accepts network 12, while "05" does
        // not match network 5.
        if (Apara(l.substr(0, v)) == rede) return true;
        if (v == std::string_view::npos) break;
        l.remove_prefix(v + 1);
    }
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(1364));
    return false;
}

// The configured store code is back on every way out of the card payment.
struct LojaTrocada {
    // An empty code leaves the configured store in use for the whole scope.
    explicit LojaTrocada(const std::string& loja) {
        if (!loja.empty()) DefineLojaAlternativa(loja.c_str());
    }
    ~LojaTrocada() { RestauraLojaConfigurada(); }
    LojaTrocada(const LojaTrocada&) = delete;
    LojaTrocada& operator=(const LojaTrocada&) = delete;
};

// Runs the card flow up to the point before its request, makes the top-up, and then lets the card
// flow go on. The order means the customer is not charged for a top-up that was refused, and every
// failure after the top-up undoes it.
int32_t ColetaExecutaCreditoDebitoGenericoRecargaCelular(PassoFluxo*) {
    const char* funcao = "ColetaExecutaCreditoDebitoGenericoRecargaCelular";
    // These settings hold back the top-up's receipt, join the receipts and stop the card flow
    // before it sends. They must be in place before the flow starts.
    IndicadoresResposta().RetemComprovante = 1;
    DefineAcumulaComprovante(1);
    DefineInterrompeAntesEnvio(1);
    if (ArmazenaCampo(0, CampoOuVazio(ObtemCampo(kCampoValor))) != 0) return -4;
    const int32_t modalidade = ObtemCodigoFuncaoAtual();
    PassoFluxo* cartao = modalidade == 2   ? FluxoTipoCartaoDebito()
                         : modalidade == 3 ? FluxoTipoCartaoCredito()
                                           : nullptr;
    if (!cartao) {
        TraceTexto(funcao, "Recarga de Celular", "Modalidade invalida");
        return -100;
    }
    int32_t r = InterpretaFluxo(cartao);
    // Restored as soon as the flow returns and before its result is tested, so a cancelled card
    // does not leave the next flow set to stop.
    DefineAcumulaComprovante(0);
    DefineInterrompeAntesEnvio(0);
    if (r != 0) return r;
    if (ObtemPassoInterrompido() < 0) {
        // The card flow went on to its own request: that payment has no top-up.
        TraceTexto(funcao, "Recarga de Celular", "pItemInterrompidoArvore nulo - Cancelando Trn");
        DesfazRecargaCelular();
        return -100;
    }
    r = ExecutaRecargaCelularGenerica(nullptr);
    if (r != 0) return r;
    // Checked once the top-up has been answered; a network outside the list undoes the sale just
    // made.
    if (!VerificaRedePermitidaRecarga()) {
        DesfazRecargaCelular();
        return -100;
    }
    IndicadoresResposta().RetemComprovante = 0;
    // The top-up's receipt held back goes before the card's own, so neither is lost.
    if (EntregaViasRecarga(ComprovanteNavro()) != 0) {
        DesfazRecargaCelular();
        return -2;
    }
    // EnviaRecebeNavroRecargaCelular skipped this while the receipt was held, so it is done here.
    ComprovanteGuardaReimpressao(ComprovanteNavro(), kViaEstabelecimento);
    DefineAcumulaComprovante(1);
    {
        const LojaTrocada loja(estado.lojaAutorizadora);
        // The store code is changed only for this block, and the resumed flow runs under an abort
        // point so that control returns here and a failed card can undo the top-up.
        r = ExecutaSobPontoAborto([] { return RetomaFluxoInterrompido(); });
    }
    if (r != 0) DesfazRecargaCelular();
    return r;
}

int32_t VerificaRecargaCreditoDebitoGenerica() {
    return estado.genericoCartao;
}

int32_t ExibeRecargaNaoAceita(PassoFluxo*) {
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2049));
    return -3;
}

int32_t DefineFormasPagamentoReduzido(PassoFluxo*) {
    // Field 327 says what was chosen in the reduced menu. "1" leaves only cash, "6" removes cash
    // and cheque and keeps the card flags as they were, and anything else ends the flow with -20.
    const std::string forma = CampoOuVazio(ObtemCampo(327));
    if (forma == "1") {
        estado.dinheiro = 1;
        estado.cheque = estado.debito = estado.credito = 0;
    } else if (forma == "6") {
        estado.dinheiro = estado.cheque = 0;
    } else {
        return -20;
    }
    return RET_PROXIMO;
}

// ---- Flows ----

constexpr PassoFluxo MenuDinamico(uint32_t mensagem, FuncaoPasso prepara, FuncaoItemPasso item,
                                  int32_t tipoCampo = 0) {
    return Registro(PASSO_MENU_DINAMICO, mensagem, 0, tipoCampo, 0, 0, -1, nullptr, prepara,
                    nullptr, item);
}

PassoFluxo recargaDebito[] = {
    /* 1 */ Chamada(SelecionaFuncao2),
    /* 2 */ Final(ColetaExecutaCreditoDebitoGenericoRecargaCelular),
};
PassoFluxo recargaCredito[] = {
    /* 1 */ Chamada(SelecionaFuncao3),
    /* 2 */ Final(ColetaExecutaCreditoDebitoGenericoRecargaCelular),
};

// The card options go through the engine's card flows only.
int32_t DefineOpcoesCartaoRecarga(PassoFluxo*) {
    // Kept apart from the flags of the accepted forms, because EntregaFormasPagamentoRecarga still
    // reports those to the host when this module offers no card.
    estado.debitoMenu = estado.debito && estado.genericoCartao;
    estado.creditoMenu = estado.credito && estado.genericoCartao;
    return RET_PROXIMO;
}

// The first step must run before the menu, since the two card options are shown by the flags it
// sets. The choice is stored in field 1, where ExecutaRecargaCelular reads it.
PassoFluxo formaPagamento[] = {
    /* 0 */ Chamada(DefineOpcoesCartaoRecarga),
    /* 1 */ Registro(PASSO_MENU, 4, 1, 731, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 2 */ Opcao(118, 60, 1, &estado.dinheiro, ExecutaRecargaCelular, nullptr),
    /* 3 */ Opcao(5633, 61, 2, &estado.cheque, ExecutaRecargaCelular, nullptr),
    /* 4 */ Opcao(8, 62, 3, &estado.debitoMenu, nullptr, recargaDebito),
    /* 5 */ Opcao(9, 63, 4, &estado.creditoMenu, nullptr, recargaCredito),
    /* 6 */ FimMenu(),
    /* 7 */ Final(ExecutaRecargaCelularGenerica),
};

// Two parts in one table. Other flows enter at index 3 to get the value, and the last step returns
// to index 0 to confirm and pay. Adding or removing a step before index 3 means changing each
// reference to &recargaValor[3].
PassoFluxo recargaValor[] = {
    /* 1 */ Chamada(ConfirmaRecargaCelular),
    /* 2 */ Desvio(formaPagamento, &estado.modoPagamento),
    /* 3 */ Final(ExecutaRecargaCelularGenerica),
    /* 4 */
    Registro(PASSO_CHAMADA_DESVIO, 0, 0, 0, 0, 0, -1, &estado.valorDoHost, ObtemValorRecargaHost,
             recargaValor),
    /* 5 */ MenuDinamico(2050, PreparaMenuValoresRecarga, DefineOpcaoValorRecarga),
    /* 6 */ Coleta(2085, kCampoValor, 591, 1, 13, &estado.faixa, ValidaValorVariavelRecarga),
    /* 7 */ Chamada(EntregaValorRecarga),
    /* 8 */ Desvio(recargaValor),
};

// The area step comes right after the phone because it loads the table on which the second typing,
// the check digit and the value menu depend.
PassoFluxo tabelaBlocos[] = {
    /* 1 */ MenuDinamico(2083, PreparaMenuOperadorasTabela, DefineOpcaoOperadora),
    /* 2 */ Rotulo(kRotuloTelefone),
    /* 3 */ Coleta(2074, kCampoTelefone, 592, 10, 10, nullptr, nullptr),
    /* 4 */ Chamada(ValidaDDDRecarga),
    /* 5 */ Coleta(2076, kCampoRedigitado, -1, 10, 10, &estado.redigita, ComparaRedigitacaoCelular),
    /* 6 */ Coleta(2079, kCampoDigito, 593, 1, 2, &estado.digito, nullptr),
    /* 7 */ Chamada(ConfirmaNumeroCelular, &cfg.confirmaPrimeiroNumero),
    /* 8 */ MenuDinamico(2050, PreparaMenuValoresTabela, DefineOpcaoValor),
    /* 9 */ Coleta(2085, kCampoValor, 591, 1, 12, &estado.faixa, ValidaValorVariavelRecarga),
    /* 10 */ Chamada(EntregaValorRecarga),
    /* 11 */ Chamada(ConfirmaRecargaCelular),
    /* 12 */ Desvio(formaPagamento, &estado.modoPagamento),
    /* 13 */ Final(ExecutaRecargaCelularGenerica),
};

// Entered at index 3, with the confirmation and payment at the start as the target of its later
// jumps. Both typings of the phone are announced to the customer.
PassoFluxo recargaPinPadHost[] = {
    /* 1 */ Chamada(ConfirmaRecargaPinPad),
    /* 2 */ Desvio(formaPagamento, &estado.modoPagamento),
    /* 3 */ Final(ExecutaRecargaCelularGenerica),
    /* 4 */ MenuDinamico(2083, PreparaMenuOperadoras, DefineOpcaoOperadora),
    /* 5 */
    Registro(PASSO_COLETA_FUNCAO, 2075, kCampoTelefone, 592, 10, 10, -1, nullptr,
             ColetaCelularPinPad, nullptr),
    /* 6 */ Chamada(ConsultaDigitoVerificadorRecarga),
    /* 7 */
    Registro(PASSO_COLETA_FUNCAO, 2077, kCampoRedigitado, 592, 10, 10, -1, nullptr,
             ColetaRedigitacaoCelularPinPad, nullptr),
    /* 8 */ Coleta(2079, kCampoDigito, 593, 1, 2, &estado.digito, nullptr),
    /* 9 */
    Registro(PASSO_CHAMADA_DESVIO, 0, 0, 0, 0, 0, -1, &estado.valorDoHost, ObtemValorRecargaHost,
             recargaPinPadHost),
    /* 10 */ MenuDinamico(2050, PreparaMenuValoresRecarga, DefineOpcaoValorRecarga),
    /* 11 */ Coleta(2085, kCampoValor, 591, 1, 13, &estado.faixa, ValidaValorVariavelRecarga),
    /* 12 */ Chamada(EntregaValorRecarga),
    /* 13 */ Desvio(recargaPinPadHost),
};

// Used in place of the typed phone when the host gave a capture key, and then joins the other
// flows at the value steps.
PassoFluxo telefonePinPad[] = {
    /* 1 */ Chamada(ConfirmaNomeOperadora, &cfg.confirmaNomeOperadora),
    /* 2 */ Chamada(ColetaTelefonePinPad),
    /* 3 */ Chamada(ConsultaDigitoVerificadorRecarga),
    /* 4 */ Desvio(&recargaValor[3]),
};

// The two labels are where refused confirmations return: the one before the operator menu and the
// one before the phone. The digit query comes before the second typing and the digit step because
// it decides which of them runs.
PassoFluxo multiConcessionaria[] = {
    /* 1 */ Rotulo(kRotuloOperadora),
    /* 2 */ MenuDinamico(2083, PreparaMenuOperadoras, DefineOpcaoOperadora, 64),
    /* 3 */ ChamadaDesvio(VerificaColetaTelefonePinPad, telefonePinPad),
    /* 4 */ Rotulo(kRotuloTelefone),
    /* 4 */ Coleta(2074, kCampoTelefone, 592, 10, 10, nullptr, nullptr),
    /* 5 */ Chamada(ConsultaDigitoVerificadorRecarga),
    /* 6 */
    Coleta(2076, kCampoRedigitado, 592, 10, 10, &estado.redigita, ComparaRedigitacaoCelular),
    /* 7 */ Coleta(2079, kCampoDigito, 593, 1, 2, &estado.digito, nullptr),
    /* 8 */ Chamada(ConfirmaNomeOperadora, &cfg.confirmaNomeOperadora),
    /* 9 */ Chamada(ConfirmaNumeroCelular, &cfg.confirmaPrimeiroNumero),
    /* 10 */ Desvio(&recargaValor[3]),
    /* 11 */ Final(nullptr),
};

// The value comes before the phone here. Labels, values and flags of the six options are filled by
// DefineOperadoraMenuFixo, so this table must be reached only through it.
PassoFluxo valoresFixos[] = {
    /* 1 */ Registro(PASSO_MENU, 2050, kCampoValor, 0, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 2 */ Opcao(2059, 0, 0, &estado.valorFixo[0], nullptr, nullptr),
    /* 3 */ Opcao(2060, 0, 0, &estado.valorFixo[1], nullptr, nullptr),
    /* 4 */ Opcao(2061, 0, 0, &estado.valorFixo[2], nullptr, nullptr),
    /* 5 */ Opcao(2062, 0, 0, &estado.valorFixo[3], nullptr, nullptr),
    /* 6 */ Opcao(2063, 0, 0, &estado.valorFixo[4], nullptr, nullptr),
    /* 7 */ Opcao(2064, 0, 0, &estado.valorFixo[5], nullptr, nullptr),
    /* 8 */ FimMenu(),
    /* 9 */ Chamada(EntregaValorRecarga),
    /* 10 */ Rotulo(kRotuloTelefone),
    /* 11 */ Coleta(2074, kCampoTelefone, 592, 10, 10, nullptr, nullptr),
    /* 12 */
    Coleta(2076, kCampoRedigitado, 592, 10, 10, &estado.redigita, ComparaRedigitacaoConfirmaValor),
    /* 13 */ Coleta(2079, kCampoDigito, 593, 1, 2, &estado.digito, nullptr),
    /* 14 */ Desvio(formaPagamento, &estado.modoPagamento),
    /* 15 */ Final(ExibeRecargaNaoAceita),
};

// The five options are filled by CarregaMenuOperadorasFixo just before the jump here; those past
// the list stay switched off.
PassoFluxo operadorasFixas[] = {
    /* 1 */ Registro(PASSO_MENU, 2086, kCampoNumero, 64, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 2 */ Opcao(2054, 0, 0, &estado.operadoraFixa[0], nullptr, nullptr),
    /* 3 */ Opcao(2055, 0, 0, &estado.operadoraFixa[1], nullptr, nullptr),
    /* 4 */ Opcao(2056, 0, 0, &estado.operadoraFixa[2], nullptr, nullptr),
    /* 5 */ Opcao(2057, 0, 0, &estado.operadoraFixa[3], nullptr, nullptr),
    /* 6 */ Opcao(2058, 0, 0, &estado.operadoraFixa[4], nullptr, nullptr),
    /* 7 */ FimMenu(),
    /* 8 */ Chamada(DefineOperadoraMenuFixo),
    /* 9 */ Desvio(valoresFixos),
};

// The order is the priority: block tables first, then the proprietary PIN pad, then the
// multi-operator variant, and the fixed menus when none of these is on.
PassoFluxo inicioRecarga[] = {
    /* 1 */ Desvio(tabelaBlocos, &estado.tabelaBlocos),
    /* 2 */ Desvio(&recargaPinPadHost[3], &estado.pinPadHost),
    /* 3 */ Desvio(multiConcessionaria, &estado.multi),
    /* 3 */ Chamada(CarregaMenuOperadorasFixo),
    /* 4 */ Desvio(operadorasFixas),
};

// Entered at index 4, the menu. Cash passes through the operator password at index 2 and then
// reaches index 0; the other option goes straight to index 0. There the payment flags are set
// before the block table flow starts.
PassoFluxo recargaReduzida[] = {
    /* 1 */ Chamada(DefineFormasPagamentoReduzido),
    /* 2 */ Desvio(tabelaBlocos),
    /* 3 */ Coleta(2107, 332, -1, 0, 6, nullptr, VerificaSenhaOperador),
    /* 4 */ Desvio(recargaReduzida),
    /* 5 */ Registro(PASSO_MENU, 4, 327, 0, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 6 */ Opcao(118, 60, 1, nullptr, nullptr, &recargaReduzida[2]),
    /* 7 */ Opcao(36, 65, 6, nullptr, nullptr, recargaReduzida),
    /* 8 */ FimMenu(),
    /* 9 */ Final(ExibeCartaoNaoAceito),
};

// The e-PIN options lead into that module once it gave its entries.
int32_t pinGenericoPresente = 0;

// Options 3 and 4 have no target yet; DefineEntradasPinGenerico fills them by index, so the order
// of the entries must be kept in step with it.
PassoFluxo tipoRecarga[] = {
    /* 1 */ Menu(2108, 0, ZeraCodigoProcessamento),
    /* 2 */ Opcao(2084, 3205, -1, nullptr, nullptr, inicioRecarga),
    /* 3 */ Opcao(5892, 3290, -1, &pinGenericoPresente, nullptr, nullptr),
    /* 4 */ Opcao(5893, 3312, -1, &pinGenericoPresente, nullptr, nullptr),
    /* 5 */ FimMenu(),
    /* 6 */ Final(ExibeTrnNaoHabilitada),
};

PassoFluxo tipoRecargaReduzido[] = {
    /* 1 */ Menu(2108, 0, ZeraCodigoProcessamento),
    /* 2 */ Opcao(2084, 3205, -1, nullptr, nullptr, &recargaReduzida[4]),
    /* 3 */ Opcao(5892, 3290, -1, &pinGenericoPresente, nullptr, nullptr),
    /* 4 */ Opcao(5893, 3312, -1, &pinGenericoPresente, nullptr, nullptr),
    /* 5 */ FimMenu(),
    /* 6 */ Final(ExibeTrnNaoHabilitada),
};

PassoFluxo* CabecaRecarga() {
    // Function 304 gets the reduced menu, where the payment is chosen before the operator.
    return ObtemCodigoFuncaoAtual() == 304 ? tipoRecargaReduzido : tipoRecarga;
}

} // namespace

std::vector<ProdutoRecargaCB> LeProdutosRecargaCB(std::string_view l) {
    std::vector<ProdutoRecargaCB> v;
    // Three digits of count, then entries of 57 characters of which the first 55 are used, 5 of
    // code and 50 of name. The second entry starts at 60. The cut at 50 is also what keeps
    // PreparaMenuProdutosCB inside its array.
    const int64_t n = std::min<int64_t>(DigitosCampo(l, 0, 3), 50);
    for (int64_t k = 0; k < n; ++k) {
        const std::size_t p = 3 + static_cast<std::size_t>(k) * 57;
        const int64_t codigo = DigitosCampo(l, p, 5);
        if (codigo < 0 || p + 55 > l.size()) break;
        v.push_back({-1, static_cast<int32_t>(codigo), Apara(l.substr(p + 5, 50))});
    }
    return v;
}

std::vector<ProdutoRecargaCB> LeOperadorasRecargaCB(std::string_view l) {
    std::vector<ProdutoRecargaCB> v;
    // Two digits of count, then entries of 28 characters: 20 of name, 3 of operator and 5 of
    // product. The second entry starts at 30.
    const int64_t n = std::min<int64_t>(DigitosCampo(l, 0, 2), 50);
    for (int64_t k = 0; k < n; ++k) {
        const std::size_t p = 2 + static_cast<std::size_t>(k) * 28;
        const int64_t operadora = DigitosCampo(l, p + 20, 3), produto = DigitosCampo(l, p + 23, 5);
        if (operadora < 0 || produto < 0) break;
        v.push_back({static_cast<int32_t>(operadora), static_cast<int32_t>(produto),
                     Apara(l.substr(p, 20))});
    }
    return v;
}

ValoresRecargaCB LeValoresBradescoCB(std::string_view l) {
    ValoresRecargaCB v;
    // Minimum at 0, maximum at 12, tariff at 24, number of values at 36 and the values from 38,
    // each of 12 digits. An unreadable amount becomes 0, and the range needs a minimum above 0 and
    // a larger maximum.
    v.minimo = std::max<int64_t>(DigitosCampo(l, 0, 12), 0);
    v.maximo = std::max<int64_t>(DigitosCampo(l, 12, 12), 0);
    v.tarifa = std::max<int64_t>(DigitosCampo(l, 24, 12), 0);
    v.faixa = v.minimo > 0 && v.maximo > v.minimo;
    const int64_t n = std::min<int64_t>(std::max<int64_t>(DigitosCampo(l, 36, 2), 0), 50);
    for (int64_t k = 0; k < n; ++k) {
        const int64_t valor = DigitosCampo(l, 38 + static_cast<std::size_t>(k) * 12, 12);
        if (valor < 0) break;
        v.valores.emplace_back(valor, 0);
    }
    return v;
}

ValoresRecargaCB LeValoresCorbanCB(std::string_view l) {
    ValoresRecargaCB v;
    // Operator at 0, product at 3, name at 8, message at 38 and the number of values at 128. The
    // codes may come back negative, which the caller takes as keeping what was chosen.
    v.operadora = static_cast<int32_t>(DigitosCampo(l, 0, 3));
    v.produto = static_cast<int32_t>(DigitosCampo(l, 3, 5));
    v.nome = l.size() > 8 ? Apara(l.substr(8, 30)) : "";
    v.mensagem = l.size() > 38 ? Apara(l.substr(38, 90)) : "";
    const int64_t n = std::min<int64_t>(std::max<int64_t>(DigitosCampo(l, 128, 2), 0), 50);
    std::size_t p = 130;
    for (int64_t k = 0; k < n; ++k, p += 24) {
        const int64_t valor = DigitosCampo(l, p, 12), bonus = DigitosCampo(l, p + 12, 12);
        if (valor < 0 || bonus < 0) break;
        v.valores.emplace_back(valor, bonus);
    }
    // The range follows the last value. With 2 values the flag is at 130 + 48 = 178, the minimum
    // at 179 and the maximum at 191.
    if (p < l.size() && l[p] == '1') {
        v.minimo = std::max<int64_t>(DigitosCampo(l, p + 1, 12), 0);
        v.maximo = std::max<int64_t>(DigitosCampo(l, p + 13, 12), 0);
        v.faixa = true;
    }
    return v;
}

namespace {

// ---- The banking-correspondent top-up ----

constexpr int32_t kRecargaBradesco = 805;
constexpr int32_t kRecargaCorban = 810;
constexpr int32_t kCampoTarifa = 333;

int32_t PreparaMenuProdutosCB(PassoFluxo*) {
    // Set before the query because it goes out as the first field, and it stays set for the sale
    // request.
    estado.codigoOperadora = kRecargaBradesco;
    // Lines without a product hold -1, which is how DefineOpcaoProdutoCB tells a valid choice, as
    // the array has a fixed size.
    estado.produtosCB.fill(-1);
    estado.produtoCB = -1;
    const int32_t r = ConsultaRecargaCelular("30", 142);
    if (r != 0) return r > 0 ? -r : r;
    std::vector<std::string> textos;
    std::size_t k = 0;
    for (const auto& p : LeProdutosRecargaCB(estado.lista142)) {
        estado.produtosCB[k++] = p.produto;
        textos.push_back(p.nome);
    }
    return MontaTextoMenuItens(textos);
}

int32_t DefineOpcaoProdutoCB(int32_t item, PassoFluxo**) {
    // An option beyond the products listed holds -1.
    if (item < 1 || item > 50 || estado.produtosCB[static_cast<std::size_t>(item - 1)] < 0)
        return -41;
    estado.produtoCB = estado.produtosCB[static_cast<std::size_t>(item - 1)];
    return RET_PROXIMO;
}

int32_t PreparaMenuOperadorasCorban(PassoFluxo*) {
    estado.codigoOperadora = kRecargaCorban;
    estado.produtoCB = -1;
    estado.listaCorban.clear();
    const int32_t r = ConsultaRecargaCelular("30", 142);
    if (r != 0) return r > 0 ? -r : r;
    std::vector<std::string> textos;
    for (const auto& p : LeOperadorasRecargaCB(estado.lista142)) {
        estado.listaCorban.emplace_back(p.operadora, p.produto);
        textos.push_back(p.nome);
    }
    return MontaTextoMenuItens(textos);
}

int32_t DefineOpcaoOperadoraCorban(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > estado.listaCorban.size()) return -41;
    estado.operadoraCB = estado.listaCorban[static_cast<std::size_t>(item - 1)].first;
    estado.produtoCB = estado.listaCorban[static_cast<std::size_t>(item - 1)].second;
    // Cleared only after both halves of the pair have been copied.
    estado.listaCorban.clear();
    return RET_PROXIMO;
}

int32_t ConfirmaTarifaRecargaCB(PassoFluxo*) {
    // Has to come before the query, whose 'h' records may bring the PIN pad data that
    // VerificaDadosPinPadCB asks about later. Data from an earlier call must not answer for this
    // one.
    LimpaPresencaDadosPinPadCB();
    const int32_t r = ConsultaRecargaCelular("31", 143);
    if (r != 0) return r > 0 ? -r : r;
    // Only the tariff is read now. The same reply stays in lista143 and gives PreparaMenuValoresCB
    // its values without another request.
    estado.tarifa = std::max<int64_t>(DigitosCampo(estado.lista143, 24, 12), 0);
    if (estado.tarifa == 0) return RET_PROXIMO;
    char texto[96];
    std::snprintf(texto, sizeof texto, "%.20s\r%.5s %s", TextoMensagem(2094), TextoMensagem(107),
                  Valor(estado.tarifa).c_str());
    Mostra(CMD_MENSAGEM_OPERADOR, TextoMensagem(4614));
    const int32_t resposta = PerguntaPinPad(texto, true);
    if (resposta == -2) return -2;
    // A tariff the customer does not accept ends the operation, as there is no other one to go
    // back to.
    if (resposta != 1) {
        CanceladoCliente();
        return -2;
    }
    Mostra(CMD_REMOVE_MENSAGEM, "");
    return ArmazenaCampo(kCampoTarifa, std::to_string(estado.tarifa).c_str()) == 0 ? RET_PROXIMO
                                                                                   : -4;
}

int32_t EntregaTarifaRecarga(PassoFluxo*) {
    return Entrega(2124, CampoOuVazio(ObtemCampo(kCampoTarifa))) ? RET_PROXIMO : -2;
}

// Values of the Bradesco list (the tariff consultation's datum).
int32_t PreparaMenuValoresCB(PassoFluxo*) {
    const ValoresRecargaCB lista = LeValoresBradescoCB(estado.lista143);
    estado.valores.clear();
    estado.minimo = lista.minimo;
    estado.maximo = lista.maximo;
    estado.tarifa = lista.tarifa;
    estado.faixa = lista.faixa;
    const std::string rs = TextoMensagem(107);
    std::vector<std::string> textos;
    for (const auto& [v, b] : lista.valores) {
        textos.push_back(rs + " " + Valor(v));
        estado.valores.push_back({v, b});
    }
    if (estado.faixa) {
        DefineMensagemFaixa();
        textos.push_back(TextoFaixaRecarga(estado.minimo, estado.maximo, false));
    }
    return MontaTextoMenuItens(textos);
}

int32_t PreparaMenuValoresCorban(PassoFluxo*) {
    estado.codigoOperadora = kRecargaCorban;
    estado.valores.clear();
    estado.faixa = 0;
    // Sends the operator and product just chosen, so the operator menu must have run before.
    const int32_t r = ConsultaRecargaCelular("31", 143);
    if (r != 0) return r > 0 ? -r : r;
    const ValoresRecargaCB lista = LeValoresCorbanCB(estado.lista143);
    // The reply may name another operator or product, and the sale then uses those; a negative
    // code keeps the choice.
    if (lista.operadora >= 0) estado.operadoraCB = lista.operadora;
    if (lista.produto >= 0) estado.produtoCB = lista.produto;
    const std::string rs = TextoMensagem(107);
    std::vector<std::string> textos;
    for (const auto& [v, b] : lista.valores) {
        std::string t = rs + " " + Valor(v);
        if (b > 0) t += ", " + std::string(TextoMensagem(2067)) + " " + rs + " " + Valor(b);
        textos.push_back(t);
        estado.valores.push_back({v, b});
    }
    if (lista.faixa) {
        estado.minimo = lista.minimo;
        estado.maximo = lista.maximo;
        estado.faixa = 1;
        DefineMensagemFaixa();
        textos.push_back(TextoFaixaRecarga(estado.minimo, estado.maximo, false));
    }
    if (!Entrega(590, lista.nome) || ArmazenaCampo(kCampoNome, lista.nome.c_str()) != 0 ||
        !Entrega(598, lista.mensagem))
        return 0;
    return MontaTextoMenuItens(textos);
}

int32_t IniciaOperacaoRecargaCB(PassoFluxo*) {
    return IniciaOperacaoCB(estado.codigoContaCB);
}

extern PassoFluxo recargaCBBradesco[];

int32_t VerificaPagamentoHostCB(PassoFluxo*) {
    const int32_t f = ObtemCodigoFuncaoAtual();
    // For functions 319 and 321 the host deals with the payment, so the flow jumps to the first
    // step of recargaCBBradesco and sends the request without the payment menu.
    return f == 319 || f == 321 ? RET_DESVIA : RET_PROXIMO;
}
int32_t VerificaSaqueRecarga(PassoFluxo*) {
    return ObtemCodigoFuncaoAtual() == 314 ? RET_DESVIA : RET_PROXIMO;
}
int32_t SelecionaSaqueRecarga(PassoFluxo*) {
    // Choosing the withdrawal changes the current function to 314, so the check that follows in
    // the table takes the same path as a call that started as 314.
    DefineCodigoFuncaoAtual(314);
    return RET_PROXIMO;
}
int32_t CopiaValorRecarga(PassoFluxo*) {
    return ArmazenaCampo(0, CampoOuVazio(ObtemCampo(kCampoValor))) == 0 ? RET_PROXIMO : -4;
}
int32_t VerificaDadosPinPadCB(PassoFluxo*) {
    if (DadosPinPadPresentesCB()) return RET_PROXIMO;
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(292));
    // The debit menu cannot go on without the PIN pad data of the tariff reply, so it stops before
    // the card is asked for.
    return -42;
}

// The 'A' results of the correspondent's reply (offsets from its first byte).
bool EntregaBlocoACB(const std::string& a) {
    // Positions differ from the common top-up's block: 65 for the network code, 59 for result 133,
    // 12 for the 12 digits of result 134, and 2 and 6 for the date and time. A short block
    // delivers fewer results, and a refusal stops the rest.
    if (a.size() >= 73 && a[68] != '\0' && !Entrega(597, Trecho(a, 68, 5))) return false;
    if (a.size() >= 68 && a[65] != '\0' && !Entrega(599, a.substr(65, 3))) return false;
    if (a.size() >= 65 && !Entrega(133, Trecho(a, 59, 6))) return false;
    if (a.size() >= 24 && a.substr(12, 12) != "000000000000" && !Entrega(134, Trecho(a, 12, 12)))
        return false;
    if (a.size() >= 12 && !EntregaDataRecarga(a, 2, 6)) return false;
    return true;
}

// Follows the same order as EnviaRecebeNavroRecargaCelular, with these differences: a missing
// receipt does not refuse the sale, missing confirmation data gives -42, and the results of block
// 'A' go before the receipt copies.
int32_t EnviaRecebeNavroRecargaCB(int32_t tamanho, uint16_t palavra) {
    const char* funcao = "EnviaRecebeNavroRecargaCB";
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(1, kRequisicaoRecarga, palavra, tamanho, &codigo, 1);
    if (n < 1) return -5;
    Comprovante* comprovante = ComprovanteNavro();
    bool comprovanteOk = false;
    if (comprovante) {
        ComprovanteLimpa(comprovante);
        comprovanteOk = ComprovanteCarregaResposta(comprovante, "05", 1, ViasComprovanteCB(),
                                                   RespostaNavro(), n, 0) > 0;
    }
    LimpaTextoDisplay();
    DadosReply r;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        if (s.estendido) return;
        const std::string_view d = Dados(s);
        switch (s.codigo) {
        case 'A':
            r.a.assign(d.substr(0, 73));
            r.temA = true;
            break;
        case 'Z':
            r.z.assign(d.substr(0, kMaximoConfirmacao));
            r.temZ = true;
            ArmazenaCampo(132, "S");
            break;
        case 'D':
        case 'M': {
            std::string t(d.substr(0, kTamanhoTextoDisplay));
            // In an 'M' text the character '@' marks a line break; in a 'D' text it stays as it
            // is.
            if (s.codigo == 'M') std::replace(t.begin(), t.end(), '@', '\n');
            DefineTextoDisplay(t.data(), static_cast<int32_t>(t.size()));
            r.temD = true;
            break;
        }
        case 'v':
            if (d.size() >= 15 && d.substr(0, 6) == "000000") r.versao.assign(d.substr(0, 15));
            break;
        default:
            break;
        }
    });
    if (codigo != 0) {
        ApagaRequisicaoPendente();
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    if (!r.temZ) {
        TraceTexto(funcao, "Resposta", "sem dados de confirmacao");
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return -42;
    }
    char confirmacao[kMaximoConfirmacao + 1] = {};
    MontaConfirmacaoRecarga(r.z, r.versao, estado.codigoOperadora, false, confirmacao,
                            sizeof confirmacao);
    if (ArmazenaCampo(0, CampoOuVazio(ObtemCampo(kCampoValor))) != 0) return -4;
    GuardaPendenteTerminal pendente(kRequisicaoRecarga);
    // Saved before any delivery, for the same reason as in the common top-up.
    if (pendente.Grava(static_cast<uint32_t>(estado.codigoOperadora), confirmacao,
                       static_cast<int32_t>(std::strlen(confirmacao)), 0) != 0) {
        TraceTexto(funcao, "Pendente", "nao gravado");
        return -30;
    }
    if (r.temD) Mostra(CMD_MENSAGEM, TextoDisplay());
    if (r.temA && !EntregaBlocoACB(r.a)) return -2;
    if (comprovanteOk && !IndicadoresResposta().RetemComprovante) {
        if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
            ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0)
            return -2;
    }
    if (RecebeResultadoComServidor(confirmacao) != 0) return -2;
    const int32_t f = ObtemCodigoFuncaoAtual();
    // These two functions skipped the payment menu, so the host gets the accepted forms here.
    if (f == 319 || f == 321) EntregaFormasPagamentoRecarga();
    pendente.Conclui();
    return 0;
}

// The fields of a correspondent top-up up to the tariff: the operator code, the operation,
// "00" + area code (as a number) + "00" + the number, product, value and tariff.
void CamposRecargaCB(EscritorCampos& e, const char* operacao) {
    const std::string telefone = CampoOuVazio(ObtemCampo(kCampoTelefone));
    char produto[16];
    std::snprintf(produto, sizeof produto, "%05d", std::max(estado.produtoCB, 0));
    e.Numero(estado.codigoOperadora).Adm().Texto(operacao);
    // One field made of pieces: area code 11 gives "0011", then "00" and the rest of the phone.
    // The area goes as a number, so an unreadable one is sent as 0.
    e.P("00")
        .P(std::to_string(std::max<int64_t>(DigitosCampo(telefone, 0, 2), 0)).c_str())
        .P("00")
        .P(telefone.size() > 2 ? telefone.substr(2).c_str() : "")
        .Fim();
    e.Texto(produto).CampoDigitos(kCampoValor);
    e.Texto(estado.tarifa > 0 ? std::to_string(estado.tarifa).c_str() : "");
}

// value + tariff, 12 digits at most (-1 beyond).
int64_t ValorComTarifa(int64_t vezesTarifa) {
    const int64_t v = ConverteTextoParaInt64(CampoDigitosSemZeros(kCampoValor));
    // With a value of 5000 and a tariff of 150, one tariff gives 5150 and two give 5300. The test
    // against the highest value lets callers refuse before a field of 12 digits overflows.
    const int64_t total = v + vezesTarifa * estado.tarifa;
    return total > kMaiorValor ? -1 : total;
}

int32_t ExecutaRecargaCB(bool troco) {
    if (!ValorValido()) return -41;
    // Refused before the payer's data or any money is asked for.
    if (ValorComTarifa(2) < 0) {
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
        return -41;
    }
    // Whatever the identification gave, the request carries what its slots hold.
    FormataIdentificacaoPagadorCB(ValorComTarifa(2));
    // The money to receive is the value plus one tariff, and the collection comes before the
    // request so that giving up sends nothing.
    if (troco && cfg.trocoDinheiro) {
        const int32_t r = ColetaValorDinheiroTroco(ValorComTarifa(1));
        if (r != RET_PROXIMO) return r;
    }
    char cep[11] = {};
    LeAjusteTexto(ArquivoConfiguracao(), "Geral", "Cep", cep);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CamposRecargaCB(e, "11");
    e.Texto(cep);
    EscrevePagadorVersaoCB(e);
    if (e.Excedida()) return -100;
    return EnviaRecebeNavroRecargaCB(e.Tamanho(), 0);
}
int32_t ExecutaRecargaCBSemTroco(PassoFluxo*) {
    return ExecutaRecargaCB(false);
}
int32_t ExecutaRecargaCBComTroco(PassoFluxo*) {
    return ExecutaRecargaCB(true);
}

int32_t ExecutaRecargaCBDebito(PassoFluxo*) {
    if (!ValorValido()) return -41;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    CamposRecargaCB(e, "10");
    e.Campo(52).Cartao().Campo(9).Tag("NSPIN:", 110).Tag("CHKSUM:", 112).Tag("CSEG:", 10);
    if (e.Excedida()) return -100;
    // Unlike the cash request, this one passes on the word gathered while the card fields were
    // written.
    return EnviaRecebeNavroRecargaCB(e.Tamanho(), e.Palavra());
}

// Makes the top-up with its receipt held, delivers it, and then runs the withdrawal. Each failure
// after the top-up undoes it.
int32_t ExecutaRecargaComSaqueCB(PassoFluxo*) {
    IndicadoresResposta().RetemComprovante = 1;
    int32_t r = ExecutaRecargaCB(false);
    // Cleared before the result is tested, so a refused top-up does not leave later receipts held
    // back.
    IndicadoresResposta().RetemComprovante = 0;
    if (r != 0) return r;
    // The top-up's receipt held back goes before the withdrawal's own, so neither is lost.
    Comprovante* comprovante = ComprovanteNavro();
    if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
        ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0) {
        DesfazRecargaCelular();
        return -2;
    }
    // The withdrawal reads its amount from field 0, which has to cover the top-up and one tariff.
    const int64_t total = ValorComTarifa(1);
    if (ArmazenaCampo(0, total > 0 ? std::to_string(total).c_str() : "") != 0) {
        DesfazRecargaCelular();
        return -4;
    }
    r = ExecutaSobPontoAborto([] { return InterpretaFluxo(FluxoSaqueFuncaoCB()); });
    if (r != 0) DesfazRecargaCelular();
    return r;
}

PassoFluxo recargaCBCartao[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 80, nullptr, nullptr),
    /* 3 */ Coleta(56, 10, 514, 1, 5, ColetaCodigoSegurancaCB(), ValidaCodigoSeguranca),
    /* 4 */
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 6, 1, nullptr, ExecutaPassoSenha, nullptr),
    /* 5 */ Coleta(0, 110, -1, 0, 16, nullptr, nullptr),
    /* 6 */ Final(ExecutaRecargaCBDebito),
};

// The data check comes first, and the amount is copied to field 0 before the card steps. The
// account chosen is stored in field 52 and goes out with the request.
PassoFluxo recargaCBDebito[] = {
    /* 1 */ Chamada(VerificaDadosPinPadCB),
    /* 2 */ Chamada(CopiaValorRecarga),
    /* 3 */ Registro(PASSO_MENU, 241, 52, 0, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 4 */ Opcao(321, 79, 1, &estado.contasCB[0], nullptr, recargaCBCartao),
    /* 5 */ Opcao(322, 80, 2, &estado.contasCB[1], nullptr, recargaCBCartao),
    /* 6 */ Opcao(1305, 81, 3, &estado.contasCB[2], nullptr, recargaCBCartao),
    /* 7 */ Opcao(1309, 82, 4, &estado.contasCB[3], nullptr, recargaCBCartao),
    /* 8 */ Opcao(1306, 83, 5, &estado.contasCB[4], nullptr, recargaCBCartao),
    /* 9 */ FimMenu(),
    /* 10 */ Final(ExibeCartaoNaoAceito),
};

// One table with four entry points: index 0 sends without a payment menu, index 1 starts the
// normal flow, index 19 does the top-up with withdrawal and index 20 selects the withdrawal first.
// recargaCorban uses them too, so adding a step means checking the indices in both tables.
PassoFluxo recargaCBBradesco[] = {
    /* 1 */ Final(ExecutaRecargaCBSemTroco),
    /* 2 */ Rotulo(kRotuloTelefone),
    /* 3 */ Coleta(2074, kCampoTelefone, 592, 10, 10, nullptr, nullptr),
    /* 4 */
    Coleta(2076, kCampoRedigitado, 592, 10, 10, &estado.redigita, ComparaRedigitacaoCelular),
    /* 5 */ MenuDinamico(2083, PreparaMenuProdutosCB, DefineOpcaoProdutoCB),
    /* 6 */ Chamada(ConfirmaNumeroCelular, &cfg.confirmaPrimeiroNumero),
    /* 7 */ Chamada(ConfirmaTarifaRecargaCB),
    /* 8 */ Chamada(EntregaTarifaRecarga),
    /* 9 */ MenuDinamico(2050, PreparaMenuValoresCB, DefineOpcaoValor),
    /* 10 */ Coleta(2085, kCampoValor, 591, 1, 13, &estado.faixa, ValidaValorVariavelRecarga),
    /* 11 */ Chamada(EntregaValorRecarga),
    /* 12 */ Chamada(ConfirmaRecargaCelular),
    /* 13 */ Chamada(IniciaOperacaoRecargaCB),
    /* 14 */ ChamadaDesvio(VerificaPagamentoHostCB, recargaCBBradesco),
    /* 15 */ Registro(PASSO_MENU, 4, 1, 731, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 16 */ Opcao(118, 60, 1, &estado.dinheiro, ExecutaRecargaCBComTroco, nullptr),
    /* 17 */ Opcao(8, 62, 3, &estado.debitoCB, nullptr, recargaCBDebito),
    /* 18 */ FimMenu(),
    /* 19 */ Final(ExibeCartaoNaoAceito),
    /* 20 */ Final(ExecutaRecargaComSaqueCB),
    /* 21 */ Chamada(SelecionaSaqueRecarga),
    /* 22 */ ChamadaDesvio(VerificaSaqueRecarga, &recargaCBBradesco[19]),
    /* 23 */ Final(ExibeTrnNaoHabilitada),
};

// The phone comes first because the operator query already sends it. The tariff is not asked about
// here, and the end of the flow is shared with recargaCBBradesco through its indices.
PassoFluxo recargaCorban[] = {
    /* 1 */ Rotulo(kRotuloTelefone),
    /* 2 */ Coleta(2074, kCampoTelefone, 592, 10, 10, nullptr, nullptr),
    /* 3 */
    Coleta(2076, kCampoRedigitado, 592, 10, 10, &estado.redigita, ComparaRedigitacaoCelular),
    /* 4 */ MenuDinamico(2083, PreparaMenuOperadorasCorban, DefineOpcaoOperadoraCorban),
    /* 5 */ Chamada(ConfirmaNumeroCelular, &cfg.confirmaPrimeiroNumero),
    /* 6 */ MenuDinamico(2050, PreparaMenuValoresCorban, DefineOpcaoValor),
    /* 7 */ Coleta(2085, kCampoValor, 591, 1, 13, &estado.faixa, ValidaValorVariavelRecarga),
    /* 8 */ Chamada(EntregaValorRecarga),
    /* 9 */ Chamada(ConfirmaRecargaCelular),
    /* 10 */ Chamada(ConfirmaNomeOperadora, &cfg.confirmaNomeOperadora),
    /* 11 */ Chamada(IniciaOperacaoRecargaCB),
    /* 12 */ ChamadaDesvio(VerificaSaqueRecarga, &recargaCBBradesco[19]),
    /* 13 */ ChamadaDesvio(VerificaPagamentoHostCB, recargaCBBradesco),
    /* 14 */ Registro(PASSO_MENU, 4, 1, 731, 1, 1, -1, nullptr, nullptr, nullptr),
    /* 15 */ Opcao(118, 60, 1, &estado.dinheiro, ExecutaRecargaCBComTroco, nullptr),
    /* 16 */ Opcao(1443, 3225, 5, nullptr, nullptr, &recargaCBBradesco[20]),
    /* 17 */ FimMenu(),
    /* 18 */ Final(ExibeCartaoNaoAceito),
};

PassoFluxo* CabecaRecargaCB() {
    const int32_t f = ObtemCodigoFuncaoAtual();
    // Functions 318 and 319 start at the phone label of the first table; the other codes
    // registered with this head use the second one.
    return f == 318 || f == 319 ? &recargaCBBradesco[1] : recargaCorban;
}
void PreparaRecargaCB(int32_t) {
    IniciaCB(nullptr);
}

// ---- Hooks ----

int32_t Le(const char* chave) {
    return LeAjusteInteiro(ArquivoConfiguracao(), "RecargaCelular", chave);
}

void CarregaConfiguracaoRecargaCelular() {
    cfg.incluiMenuAdministrativo = Le("IncluiMenuAdministrativo");
    cfg.multiConcessionaria = Le("HabilitaRecargaMultiConcessionaria");
    cfg.versaoMulti = Le("VersaoRecargaMultiConcessionaria");
    cfg.menuReduzido = Le("MenuRecargaReduzido");
    // Its default is the reduced menu setting, so that one must be read before it.
    cfg.confirmaDados = LeAjusteInteiro(ArquivoConfiguracao(), "RecargaCelular",
                                        "ConfirmaDadosRecarga", cfg.menuReduzido);
    cfg.tabelaBlocos = Le("HabilitaRecargaTabelaBlocos");
    cfg.multiplaPorFilial = cfg.multiConcessionaria ? Le("RecargaCelularMultiplaPorFilial") : 0;
    cfg.entregaCupomEstabelecimento = Le("EntregaCupomEstabelecimento");
    cfg.confirmaPrimeiroNumero = Le("DeveConfirmarPrimeiroNumeroDoCelular");
    cfg.confirmaNomeOperadora = Le("DeveConfirmarNomeOperadora");
    cfg.desabilitaDuplaDigitacao = Le("DesabilitaDuplaDigitacaoCelular");
    cfg.confirmaOperadora = Le("ConfirmaOperadoraCelular");
    cfg.debitoCreditoGenerico = Le("HabilitaRecargaCelularDebitoCreditoGenerica");
    cfg.trocoDinheiro = Le("HabilitaTratamentoTrocoPgtoDinheiro");
    // The value -1 means not set in this section, and the general section is read instead.
    const int32_t tipo = Le("TipoConfirmacaoNumeroCelular");
    cfg.tipoConfirmacao =
        tipo == -1 ? LeAjusteInteiro(ArquivoConfiguracao(), "Geral", "TipoConfirmacaoNumeroCelular")
                   : tipo;
    (void)Le("ImprimeViaEstabelecimento");
}

void LimpaChaves() {
    // The bytes are overwritten before clear, which only resets the length and would leave the
    // keys in memory.
    ApagaBufferSeguro(estado.chaveColeta.data(), estado.chaveColeta.size());
    ApagaBufferSeguro(estado.chaveAcesso.data(), estado.chaveAcesso.size());
    estado.chaveColeta.clear();
    estado.chaveAcesso.clear();
}

// Starts each call from the configuration, so it depends on that being loaded. Flags changed by an
// earlier reply or by the reduced menu go back to accepting every form.
void ReiniciaEstadoRecargaCelular() {
    estado.modoPagamento = 1;
    estado.dinheiro = estado.cheque = estado.debito = estado.credito = 1;
    estado.genericoCartao = cfg.debitoCreditoGenerico;
    estado.valorDoHost = 0;
    estado.lojaAutorizadora.clear();
    LimpaChaves();
    estado.codigoOperadora = 0;
    estado.indiceOperadora = -1;
    estado.redigita = cfg.desabilitaDuplaDigitacao == 0;
    estado.digito = 0;
    estado.faixa = 0;
    estado.formasRecebidas = false;
    estado.tabelaBlocos = cfg.tabelaBlocos;
    estado.pinPadHost = ObtemTipoPinPad() == PINPAD_PROPRIETARIO;
    estado.multi = cfg.multiConcessionaria;
    estado.debitoCB = 0;
    estado.contasCB.fill(0);
    estado.codigoContaCB = -1;
    estado.produtoCB = estado.operadoraCB = -1;
    estado.tarifa = 0; // never the tariff of an earlier call
}

// Frees the lists of the finished transaction. The flags and keys are left to the reset.
void LiberaDadosTransacaoRecargaCelular() {
    estado.hash.clear();
    estado.operadoras.clear();
    estado.valores.clear();
    estado.lista72.clear();
    estado.lista73.clear();
    estado.lista164.clear();
    estado.produtos.clear();
    estado.faixas.clear();
    estado.listaCorban.clear();
    estado.lista142.clear();
    estado.lista143.clear();
}

void DefineModoRecargaCelular(int32_t codigo, int32_t coleta, int32_t mostraMenuValor) {
    // Codes outside 300 to 304 are ignored, so a call to another function does not change the
    // top-up's mode. Not showing the value menu means that the amount comes from the host.
    if (codigo < 300 || codigo > 304) return;
    estado.modoPagamento = coleta;
    estado.valorDoHost = mostraMenuValor == 0;
}

void DefineParametrosColetaTelefonePinPad(const char* parametros) {
    // The old keys go first, so a call without parameters has none and the phone is typed in the
    // normal step.
    LimpaChaves();
    if (!parametros) return;
    char chave[65] = {};
    if (ObtemParametro(parametros, "ChaveColetaTelefonePinPad", chave, sizeof chave, '{', '}', 0))
        estado.chaveColeta = chave;
    std::vector<char> acesso(513, '\0');
    if (ObtemParametro(parametros, "ChaveAcessoColetaTelefonePinPad", acesso.data(),
                       static_cast<int32_t>(acesso.size()), '{', '}', 0))
        estado.chaveAcesso = acesso.data();
    // The local copies held the keys in clear and are wiped once copied to estado.
    ApagaBufferSeguro(chave, sizeof chave);
    ApagaBufferSeguro(acesso.data(), acesso.size());
}

int32_t* IncluiMenuAdministrativo() {
    return &cfg.incluiMenuAdministrativo;
}

} // namespace

int32_t ObtemGrupoPagamento() {
    const char* forma = ObtemCampo(327);
    // Only the exact text "1" in field 327 selects the cash group; a missing field or any other
    // value gives group 0.
    return forma && std::strcmp(forma, "1") == 0 ? 1 : 0;
}

void DefineEntradasPinGenerico(PassoFluxo* jogos, PassoFluxo* outros, PassoFluxo* jogosReduzido,
                               PassoFluxo* outrosReduzido) {
    tipoRecarga[2].Proximo = jogos;
    tipoRecarga[3].Proximo = outros;
    tipoRecargaReduzido[2].Proximo = jogosReduzido;
    tipoRecargaReduzido[3].Proximo = outrosReduzido;
    // The options are shown only when all four flows were given, so the menu cannot lead to an
    // empty target in either table.
    pinGenericoPresente = jogos && outros && jogosReduzido && outrosReduzido;
}

int32_t ModoPagamentoRecargaCelular() {
    return estado.modoPagamento;
}

void ApagaTabelasRecargaCelular() {
    // Each payment group has its own saved tables, so both are erased.
    for (int32_t g = 0; g <= 1; ++g) {
        ApagaDadosRecarga0D(g);
        ApagaBlocosRecarga0F(g);
        ApagaDadosRecarga1G(g);
        ApagaDadosRecarga1F(g);
    }
}

void RegistraModuloRecargaCelular() {
    RegistraModulo(ModuloNavro::RecargaCelular,
                   {.reinicia = ReiniciaEstadoRecargaCelular,
                    .libera = LiberaDadosTransacaoRecargaCelular,
                    .carregaConfiguracao = CarregaConfiguracaoRecargaCelular,
                    .interpretaParametros = DefineParametrosColetaTelefonePinPad,
                    .pagamentoCartaoAtivo = VerificaRecargaCreditoDebitoGenerica,
                    .defineModoRecarga = DefineModoRecargaCelular});
    // One head serves the five codes and picks its table when the call starts. The correspondent's
    // codes are registered apart because they also need their session started before the flow.
    for (int16_t codigo = 300; codigo <= 304; ++codigo)
        RegistraFuncaoModulo(codigo, codigo, CabecaRecarga, nullptr);
    RegistraFuncaoModulo(314, 314, CabecaRecargaCB, nullptr, PreparaRecargaCB);
    RegistraFuncaoModulo(318, 321, CabecaRecargaCB, nullptr, PreparaRecargaCB);
    // Both flows are handed over from their phone label, as in CabecaRecargaCB.
    DefineOpcoesRecargaCB(&recargaCBBradesco[1], recargaCorban);
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRecarga, inicioRecarga,
                              IncluiMenuAdministrativo());
    OperacoesModulos o;
    o.apagaTabelasRecarga = ApagaTabelasRecargaCelular;
    RegistraOperacoesModulo(o);
}
