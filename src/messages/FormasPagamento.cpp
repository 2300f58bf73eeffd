/*
 * Parses a payment-form text into a hash table, reads it back and builds the confirmation text
 * from it. Parsing narrows step by step: ';' parts the forms, ':' parts code, value and items, '-'
 * parts the items. One malformed form or item destroys the whole table, so a caller gets a
 * complete table or nullptr. Writer and readers meet only through the keys that Chave formats, so
 * a change there must suit both sides.
 */
#include "messages/FormasPagamento.h"

#include "foundation/FuncoesHash.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t kBaldesFormas = 10;
// Keeps i within 0 to 99, so that Chave gives exactly two digits and the key of form i with item n
// cannot be read in another way.
constexpr int32_t kMaximoFormas = 100;

std::string_view Apara(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
        t.remove_suffix(1);
    return t;
}

// The parts of t between the separator, blanks around each trimmed.
std::vector<std::string_view> Separa(std::string_view t, char separador, std::size_t maximo) {
    std::vector<std::string_view> partes;
    // Stops one part short of maximo, so the last part keeps the rest with its separators:
    // "1:500:1:abc-2:def" at ':' with 3 gives "1", "500" and "1:abc-2:def".
    while (partes.size() + 1 < maximo) {
        const std::size_t p = t.find(separador);
        if (p == std::string_view::npos) break;
        partes.push_back(Apara(t.substr(0, p)));
        t.remove_prefix(p + 1);
    }
    // Runs for an empty rest too, so the result has at least one part and partes[0] exists.
    partes.push_back(Apara(t));
    return partes;
}

// Punctuation is dropped, not interpreted: "12,50" becomes "1250".
std::string SoDigitos(std::string_view t) {
    std::string d;
    for (char c : t)
        if (c >= '0' && c <= '9') d.push_back(c);
    return d;
}

// A whole number of at most 9 digits, or -1.
int32_t Numero(std::string_view t) {
    // Nine digits (999999999) still fit an int32_t, so the sum below cannot overflow.
    if (t.empty() || t.size() > 9) return -1;
    int32_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string Chave(int32_t i) {
    char k[16];
    std::snprintf(k, sizeof k, "%2.2d", static_cast<int>(i));
    return k;
}

// One form "code:value[:items]" into the table. false: the table is refused.
bool LeForma(TabelaHash* t, int32_t i, std::string_view forma) {
    const std::vector<std::string_view> partes = Separa(forma, ':', 3);
    if (partes.size() < 2) return false;
    const int32_t codigo = Numero(SoDigitos(partes[0]));
    const std::string valor = SoDigitos(partes[1]);
    if (codigo < 0 || valor.empty()) return false;
    if (HashDefineInteiro(t, Chave(i).c_str(), codigo) != 0) return false;
    if (HashDefineTexto(t, (Chave(i) + "VL").c_str(), valor.c_str()) != 0) return false;
    // The items are optional: "1:500" and "1:500:" are both complete forms.
    if (partes.size() < 3 || partes[2].empty()) return true;
    for (std::string_view item : Separa(partes[2], '-', SIZE_MAX)) {
        if (item.empty()) continue;
        // The limit of 2 keeps later colons in the item's text: "1:a:b" is item 1 with "a:b".
        const std::vector<std::string_view> numeroTexto = Separa(item, ':', 2);
        const int32_t n = Numero(numeroTexto[0]);
        // More than two digits would break the fixed width of the item key.
        if (n < 0 || n > 99) return false;
        if (numeroTexto.size() < 2 || numeroTexto[1].empty()) return false;
        const std::string texto(numeroTexto[1]);
        if (HashDefineTexto(t, (Chave(i) + Chave(n)).c_str(), texto.c_str()) != 0) return false;
    }
    return true;
}

// The value of "{<key>" up to its '}' (nullptr when absent).
bool ValorItem(const char* parametros, const char* chave, std::string& valor) {
    const char* p = parametros ? std::strstr(parametros, chave) : nullptr;
    if (!p) return false;
    p += std::strlen(chave);
    // Without a closing '}' the value runs to the end of the text.
    valor.assign(p, std::strcspn(p, "}"));
    return true;
}

} // namespace

TabelaHash* InterpretaFormasPagamento(const char* texto) {
    if (!texto || !*texto) return nullptr;
    TabelaHash* t = HashCria(kBaldesFormas, 1);
    if (!t) return nullptr;
    int32_t quantidade = 0;
    for (std::string_view forma : Separa(texto, ';', SIZE_MAX)) {
        // Skipping empty parts allows a trailing ';'. The index advances only for forms stored, so
        // it has no gaps.
        if (forma.empty()) continue;
        if (quantidade >= kMaximoFormas || !LeForma(t, quantidade, forma)) {
            HashDestroi(t);
            return nullptr;
        }
        ++quantidade;
    }
    // A text of separators alone yields no form and is refused like a malformed one.
    if (quantidade == 0 || HashDefineInteiro(t, "QT", quantidade) != 0) {
        HashDestroi(t);
        return nullptr;
    }
    return t;
}

int32_t ObtemFormaPagamento(const TabelaHash* tabela, int32_t i) {
    if (!tabela || !HashObtem(tabela, Chave(i).c_str())) return -1;
    return HashObtemInteiro(tabela, Chave(i).c_str(), -1);
}

const char* ObtemValorFormaPagamento(const TabelaHash* tabela, int32_t i) {
    if (!tabela) return nullptr;
    return static_cast<const char*>(HashObtem(tabela, (Chave(i) + "VL").c_str()));
}

const char* ObtemItemFormaPagamento(const TabelaHash* tabela, int32_t i, int32_t n) {
    if (!tabela) return nullptr;
    return static_cast<const char*>(HashObtem(tabela, (Chave(i) + Chave(n)).c_str()));
}

int32_t MontaFormasPagamentoConfirmacao(char* saida, int32_t tamanho, const char* parametros) {
    if (!saida || tamanho < 1) return 0;
    saida[0] = '\0';
    std::string valor;
    // The brace is part of the key, so a search for "{FPAG=" cannot match inside "{NFPAG=".
    if (!ValorItem(parametros, "{NFPAG=", valor) && !ValorItem(parametros, "{FPAG=", valor))
        return 0;
    TabelaHash* t = InterpretaFormasPagamento(valor.c_str());
    if (!t) return 0;
    std::string texto = "{FPAG=";
    const int32_t quantidade = HashObtemInteiro(t, "QT", 0);
    bool completo = true;
    for (int32_t i = 0; i < quantidade && completo; ++i) {
        const char* v = ObtemValorFormaPagamento(t, i);
        if (!v || !*v) {
            completo = false;
            break;
        }
        // Items are left out: "{NFPAG=1:12,50:1:abc;2:300}" becomes "{FPAG=1:1250;2:300;}".
        texto += std::to_string(ObtemFormaPagamento(t, i)) + ":" + v + ";";
    }
    // The values were copied into texto, so the table can go before the size check and its early
    // return.
    HashDestroi(t);
    texto += "}";
    if (!completo || texto.size() + 1 > static_cast<std::size_t>(tamanho)) return 0;
    std::memcpy(saida, texto.c_str(), texto.size() + 1);
    return 1;
}
