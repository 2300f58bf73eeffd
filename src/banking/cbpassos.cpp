/*
 * Splits the payment of collected bills into two calls from the automation. Closing the collection
 * copies the documents, tagged with the sale's coupon number, into one list kept in memory and
 * tells the caller the total and the means accepted. Function 313 then takes the caller's payment
 * data, restores the documents from that list and checks that the amounts add up to their total
 * before paying. The list serves one attempt, so a call that fails after taking it needs a new
 * collection.
 */
#include "banking/cbpassos.h"

#include "banking/CB.h"
#include "banking/FluxosCB.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesHash.h"
#include "messages/EscritorCampos.h"
#include "messages/FormasPagamento.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kTamanhoDadosPagamento = 512;
// The document slots kept between the two calls: original, discount, increase, total, bar
// code, due date.
constexpr int32_t kSlots[] = {33, 35, 34, 32, 30, 31};

// Values stand in the order of kSlots, which both the saving and the restoring loops walk.
struct DocumentoAutomacao {
    std::string campo[std::size(kSlots)];
};
// existe tells a closed collection from a cleared list, which an empty vector alone could not.
struct ListaAutomacao {
    bool existe = false;
    std::string cupom;
    std::vector<DocumentoAutomacao> documentos;
};
ListaAutomacao lista;

// Digits of a value text; -1 when empty, not digits or longer than 12.
int64_t Centavos(std::string_view t) {
    // "1050" gives 1050. Twelve digits stay far below the 64-bit limit, so the loop cannot
    // overflow. Also used to read the type number of an entry.
    if (t.empty() || t.size() > 12) return -1;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Characters 3-4 then 1-2 of an 8-character item; empty when not 8 characters.
std::string Reordena(const char* item) {
    // "12345678" gives "3412"; the last four characters are dropped and digits are not checked.
    if (!item || std::strlen(item) != 8) return {};
    return std::string(item + 2, 2) + std::string(item, 2);
}

// The subcode-28 request with the host's payment data as its text.
int32_t EnviaPagamentoComDados(const std::string& dados) {
    return MontaRequisicaoPagamentoCB(0, dados.c_str(), "");
}

} // namespace

void LiberaDocumentosAutomacaoCB() {
    lista = ListaAutomacao{};
}

int32_t EncerraColetaAutomacaoCB(PassoFluxo*) {
    // The old list goes first and the new one is built apart, then moved in whole.
    LiberaDocumentosAutomacaoCB();
    ListaAutomacao nova;
    nova.existe = true;
    // Function 313 compares this number with the current sale's, so a list cannot be paid under
    // another coupon.
    nova.cupom = DadosVendaAtual().NumeroCupon;
    for (int32_t i = 0; i < QuantidadeDocumentosCB(); ++i) {
        DocumentoAutomacao d;
        for (std::size_t k = 0; k < std::size(kSlots); ++k)
            d.campo[k] = CampoOuVazio(CampoDocumentoCB(i, kSlots[k]));
        nova.documentos.push_back(std::move(d));
    }
    lista = std::move(nova);
    // The total by the documents block's rule: the sum function 313 checks the data against.
    if (RecebeResultado(609, DecimalCB(SomaDocumentosCB()).c_str()) != 0) return -2;
    const int32_t* formas = FormasPagamentoContaCB();
    const int32_t tipos[] = {709, 710, 711, 712};
    for (int32_t i = 0; i < 4; ++i)
        if (RecebeResultado(tipos[i], formas[i] ? "1" : "0") != 0) return -2;
    // The bank's own card is not offered by this bill payment.
    if (RecebeResultado(2331, "0") != 0) return -2;
    // Each 731 names a form and the 732 results after it list that form's items, so the order
    // carries the meaning. The item numbers are those MontaDadosPagamentoNfpagCB later reads: form
    // 1 needs 1 and 2.
    RecebeResultado(730, "0");
    auto opcao = [](int32_t forma, std::initializer_list<int32_t> itens) {
        RecebeResultadoInteiro(731, forma);
        for (int32_t item : itens)
            RecebeResultadoInteiro(732, item);
    };
    if (formas[0]) opcao(0, {});
    if (formas[1]) opcao(1, {1, 2});
    if (formas[2]) opcao(2, {3, 6, 7, 8, 9});
    if (formas[3]) opcao(3, {3, 6, 7, 8, 9});
    opcao(6, {3, 6, 7, 8, 9});
    return 0;
}

int32_t MontaDadosPagamentoNfpagCB(std::string* saida, const char* nfpag) {
    // Returns 1 with the whole text or 0 with saida empty; one unusable form rejects all of them.
    saida->clear();
    TabelaHash* tabela = InterpretaFormasPagamento(nfpag);
    if (!tabela) return 0;
    std::string texto;
    bool recusado = false;
    for (int32_t i = 0; !recusado; ++i) {
        const int32_t forma = ObtemFormaPagamento(tabela, i);
        if (forma < 0) break;
        const char* valor = ObtemValorFormaPagamento(tabela, i);
        auto item = [&](int32_t n) { return ObtemItemFormaPagamento(tabela, i, n); };
        if (!valor) {
            recusado = true;
            break;
        }
        std::string entrada;
        // Translates form numbers into the host's types: 0 to 1, 1 to 2, 2 to 4, 3, 6 and 50 to 3,
        // 7 to 6, 99 to 5. Form 1 of "1050" with items "A" and "B" becomes "2:1050:A:B".
        switch (forma) {
        case 0:
            entrada = std::string("1:") + valor;
            break;
        case 99:
            entrada = std::string("5:") + valor;
            break;
        case 1:
            if (!item(1) || !item(2))
                recusado = true;
            else
                entrada = std::string("2:") + valor + ":" + item(1) + ":" + item(2);
            break;
        case 50:
        case 2:
        case 3:
        case 6: {
            // An item 8 that is missing or not eight characters comes back empty and refuses the
            // form.
            const std::string d = Reordena(item(8));
            if (!item(3) || !item(7) || d.empty() || !item(9) || !item(6)) {
                recusado = true;
                break;
            }
            entrada = std::string(forma == 2 ? "4:" : "3:") + valor + ":" + item(3) + ":" +
                      item(7) + ":" + d + ":" + item(9) + ":" + item(6);
            break;
        }
        case 7: {
            const std::string d = Reordena(item(5));
            if (!item(4) || d.empty() || !item(6)) {
                recusado = true;
                break;
            }
            entrada = std::string("6:") + valor + ":" + item(4) + ":" + d + ":" + item(6);
            break;
        }
        default:
            recusado = true;
            break;
        }
        texto += entrada + ";";
    }
    // Refusals leave the loop by the flag and not by a return, so the table is destroyed on that
    // path too.
    HashDestroi(tabela);
    if (recusado || texto.empty()) return 0;
    *saida = texto;
    return 1;
}

int32_t ConfereDadosPagamentoCB(int64_t esperado, const char* texto) {
    // Returns the type of a single entry, 99 for several, or -1. With 800 expected, "1:800" gives
    // 1 and "1:500;2:300:A:B;" gives 99.
    if (!texto || !*texto) return -1;
    std::string_view t = texto;
    int64_t soma = 0;
    int32_t entradas = 0, tipo = -1;
    while (!t.empty()) {
        const std::size_t fim = t.find(';');
        const std::string_view entrada = t.substr(0, fim);
        const std::size_t dois = entrada.find(':');
        if (dois == std::string_view::npos) return -1;
        const int64_t k = Centavos(entrada.substr(0, dois));
        if (k < 0 || k > 99) return -1;
        std::string_view resto = entrada.substr(dois + 1);
        // Types 1 and 5 carry only a value; the others must have a further colon, and the value
        // ends there.
        if (k != 1 && k != 5) {
            const std::size_t segundo = resto.find(':');
            if (segundo == std::string_view::npos) return -1;
            resto = resto.substr(0, segundo);
        }
        const int64_t v = Centavos(resto);
        if (v < 0) return -1;
        soma += v;
        tipo = static_cast<int32_t>(k);
        ++entradas;
        // The last entry may come with or without its semicolon; with it, the remaining text
        // becomes empty and ends the loop.
        if (fim == std::string_view::npos) break;
        t.remove_prefix(fim + 1);
    }
    if (entradas == 0 || soma != esperado) return -1;
    return entradas == 1 ? tipo : 99;
}

int32_t ExecutaPagamentoContasAutomacaoCB(const ChamadaFuncao& chamada) {
    const char* parametros = chamada.parametros;
    // Checked before the list is touched, so a wrong coupon or missing parameters leave it
    // available for another call.
    if (!parametros || !*parametros || !lista.existe ||
        lista.cupom != DadosVendaAtual().NumeroCupon)
        return -20;
    char bruto[kTamanhoDadosPagamento + 1] = {};
    std::string dados;
    if (ObtemParametro(parametros, "DadosPagamento", bruto, sizeof bruto, '{', '}', 0) == 1) {
        dados = bruto;
    } else {
        // Sized by the whole parameter text, which a part taken from it cannot exceed.
        std::vector<char> nfpag(std::strlen(parametros) + 1, '\0');
        if (ObtemParametro(parametros, "NFPAG", nfpag.data(), static_cast<int32_t>(nfpag.size()),
                           '{', '}', 0) != 1 ||
            MontaDadosPagamentoNfpagCB(&dados, nfpag.data()) != 1)
            return -20;
        if (dados.size() > kTamanhoDadosPagamento) return -20;
    }
    // The kept documents become the rows of this call; the list is spent.
    DefineGrupoCB(1);
    // A moved-from list has unspecified contents, so it is reset explicitly.
    const ListaAutomacao kept = std::move(lista);
    LiberaDocumentosAutomacaoCB();
    for (const DocumentoAutomacao& d : kept.documentos) {
        for (std::size_t k = 0; k < std::size(kSlots); ++k) {
            // Freed even when the document has no value for it, or the previous document's value
            // would remain in the slot.
            LiberaCampo(kSlots[k]);
            if (!d.campo[k].empty() && ArmazenaCampo(kSlots[k], d.campo[k].c_str()) != 0) return -4;
        }
        if (const int32_t r = IncluiDocumentoCB(nullptr); r != RET_PROXIMO)
            return r == -4 ? -4 : -41;
    }
    // The sum comes from the rows just rebuilt, so the data is checked against what will be paid.
    const int32_t k = ConfereDadosPagamentoCB(SomaDocumentosCB(), dados.c_str());
    if (k < 0) return -20;
    // This route takes any means, as the data goes along; without it only a single cash entry can
    // be paid.
    if (DebitoViaVendaCB()) return EnviaPagamentoComDados(dados);
    if (k == 1) return ExecutaPagamentoDinheiroCB(0);
    // A cheque needs its data, which only the payment-data request carries.
    return -41;
}

namespace {
void PreparaCB(int32_t) {
    IniciaCB(nullptr);
}
} // namespace

void RegistraAutomacaoCB() {
    RegistraFuncaoModulo(313, 313, nullptr, ExecutaPagamentoContasAutomacaoCB, PreparaCB);
}
