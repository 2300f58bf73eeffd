/*
 * Looks up one named field in delimited text and delivers its value, leaving the text untouched.
 * ObtemValorCampoTexto narrows a view to the wanted record, then steps from field to field with
 * LeValor and MesmoNome until a name matches. Values stay views into the caller's text until
 * EntregaValor copies them, resolving escapes on the way. The remaining readers fix the separators
 * or convert the result, passing it through stack buffers that are wiped after use.
 */
#include "foundation/ListaCamposTexto.h"

#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"

#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kNomeMaximo = 127;
constexpr std::string_view kBrancos = " \t\r\n";
// Both value limits count characters; the buffers are declared one larger for the terminator.
constexpr int32_t kValorNumeroMaximo = 31;
constexpr int32_t kValorParametroMaximo = 283;

enum class FormaValor { Simples, Aspas, Apostrofos };

// Borrows from the text being read, so it must not outlive it. Escapes in conteudo are still in
// their raw two-character form.
struct Valor {
    std::string_view conteudo; // between the quotes, or the plain run
    FormaValor forma;
    // Past the closing quote for quoted forms, on the separator or at the record's end for plain
    // ones.
    std::size_t fim; // position in the record after the value
};

bool EhAspa(char c) {
    return c == '"' || c == '\'';
}

std::string_view Apara(std::string_view t) {
    std::size_t inicio = t.find_first_not_of(kBrancos);
    // Empty or all-blank text gives an empty view; without this test the subtraction below would
    // work on npos.
    if (inicio == std::string_view::npos) return {};
    std::size_t fim = t.find_last_not_of(kBrancos);
    return t.substr(inicio, fim - inicio + 1);
}

// The value that starts at p in the record; its form is chosen by its first character.
Valor LeValor(std::string_view registro, std::size_t p, std::string_view sepCampo) {
    const std::size_t n = registro.size();
    if (p < n && registro[p] == '"') {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // value. The two-character step is taken only when a second character exists, which keeps
        // i from passing n.
        std::size_t i = p + 1;
        while (i < n && registro[i] != '"') i += (registro[i] == '\\' && i + 1 < n) ? 2 : 1;
        // Without a closing quote the value runs to the end of the record.
        std::size_t fecha = i < n ? i : n;
        return {registro.substr(p + 1, fecha - p - 1), FormaValor::Aspas, i < n ? i + 1 : n};
    }
    // A backslash has no special meaning here, so the next apostrophe closes the value.
    if (p < n && registro[p] == '\'') {
        std::size_t fecha = registro.find('\'', p + 1);
        if (fecha == std::string_view::npos)
            return {registro.substr(p + 1), FormaValor::Apostrofos, n};
        return {registro.substr(p + 1, fecha - p - 1), FormaValor::Apostrofos, fecha + 1};
    }
    // Plain: a quote inside it hides the separators up to the next quote of either kind.
    std::size_t i = p;
    // With "," as separator, x"a,b"y,z gives x"a,b"y: the first comma is hidden, the second ends
    // the value, and the quotes stay in it. A quote that is never closed hides everything up to
    // the record's end.
    bool entreAspas = false;
    while (i < n) {
        if (entreAspas) {
            if (EhAspa(registro[i])) entreAspas = false;
        } else if (registro.compare(i, sepCampo.size(), sepCampo) == 0) {
            break;
        } else if (EhAspa(registro[i])) {
            entreAspas = true;
        }
        ++i;
    }
    return {registro.substr(p, i - p), FormaValor::Simples, i};
}

// Emits the value's bytes, escapes resolved, through emite(char).
template <typename F>
void EmiteValor(const Valor& v, F&& emite) {
    if (v.forma != FormaValor::Aspas) {
        for (char c : v.conteudo) emite(c);
        return;
    }
    const std::string_view t = v.conteudo;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // A backslash at the very end has nothing to escape and is emitted as it stands.
        if (t[i] != '\\' || i + 1 == t.size()) {
            emite(t[i]);
            continue;
        }
        EmiteEscapeAspas(t[++i], emite);
    }
}

bool MesmoNome(std::string_view lido, std::string_view procurado) {
    // Only the name read from the text is trimmed and cut; procurado is used as given, so one
    // longer than 127 characters matches nothing. Comparing sizes first keeps the memory
    // comparison within both names.
    lido = Apara(lido).substr(0, kNomeMaximo);
    return lido.size() == procurado.size() &&
           ComparaMemoriaSemCaixa(lido.data(), procurado.data(), lido.size()) == 0;
}

int32_t EntregaValor(const Valor& v, char** saida, int32_t tamanhoSaida) {
    if (!saida) return kCampoTextoEncontrado;
    if (!*saida) {
        // The first pass only counts and the second writes, so the block has the exact length
        // after escapes are resolved.
        std::size_t tamanho = 0;
        EmiteValor(v, [&](char) { ++tamanho; });
        auto* bloco = static_cast<char*>(MEMORIA_ALOCA(tamanho + 1));
        if (!bloco) return kCampoTextoSemMemoria;
        std::size_t k = 0;
        EmiteValor(v, [&](char c) { bloco[k++] = c; });
        bloco[k] = '\0';
        *saida = bloco;
        return kCampoTextoEncontrado;
    }
    char* destino = *saida;
    // Relies on ObtemValorCampoTexto having rejected sizes below 1; a size of 0 would turn into a
    // huge limit. With size 4, abcdef becomes abc, and the result does not report the cut.
    const auto limite = static_cast<std::size_t>(tamanhoSaida - 1);
    std::size_t k = 0;
    EmiteValor(v, [&](char c) {
        if (k < limite) destino[k++] = c;
    });
    destino[k] = '\0';
    return kCampoTextoEncontrado;
}

} // namespace

int32_t ObtemValorCampoTexto(const char* texto, const char* prefixo, const char* sepRegistro,
                             const char* sepCampo, int32_t indice, const char* nome, char** saida,
                             int32_t tamanhoSaida) {
    if (!texto || !sepCampo || !*sepCampo || !nome) return kCampoTextoArgumentoInvalido;
    if (saida && *saida && tamanhoSaida < 1) return kCampoTextoArgumentoInvalido;

    std::string_view t = texto;
    if (prefixo && *prefixo && t.starts_with(prefixo)) t.remove_prefix(std::strlen(prefixo));
    const std::string_view sepReg = sepRegistro ? sepRegistro : "";
    // Drops one record per round. For a=1<#>a=2 and index 1, the separator is found at 3, six
    // characters go and a=2 remains. An index of 0 or less reads the first record.
    for (int32_t i = 0; i < indice; ++i) {
        std::size_t p = sepReg.empty() ? std::string_view::npos : t.find(sepReg);
        if (p == std::string_view::npos) return kCampoTextoNaoEncontrado;
        t.remove_prefix(p + sepReg.size());
    }
    // In the last record find gives npos, and substr then takes the whole rest.
    const std::string_view registro = sepReg.empty() ? t : t.substr(0, t.find(sepReg));
    const std::string_view sep = sepCampo;
    const std::string_view procurado = nome;

    // Each field starts after a separator; the record's start counts as one.
    std::size_t inicio = 0;
    // Values of other fields are parsed too, because only their end tells where the next separator
    // search may start. Looking for b in a="x,y",b=2, the first value ends at 7, the comma there
    // is the separator, and the next field starts at 8. The first matching name wins.
    for (;;) {
        std::size_t igual = registro.find('=', inicio);
        if (igual == std::string_view::npos) return kCampoTextoNaoEncontrado;
        Valor v = LeValor(registro, igual + 1, sep);
        if (MesmoNome(registro.substr(inicio, igual - inicio), procurado))
            return EntregaValor(v, saida, tamanhoSaida);
        std::size_t proximo = registro.find(sep, v.fim);
        if (proximo == std::string_view::npos) return kCampoTextoNaoEncontrado;
        inicio = proximo + sep.size();
    }
}

int32_t ObtemValorCampoLista(const char* texto, const char* prefixo, int32_t indice,
                             const char* nome, char** saida, int32_t tamanhoSaida) {
    return ObtemValorCampoTexto(texto, prefixo, "<#>", ",", indice, nome, saida, tamanhoSaida);
}

int32_t ObtemValorCampoRegistro(const char* texto, const char* sepCampo, const char* nome,
                                char** saida, int32_t tamanhoSaida) {
    // Without a record separator, "<#>" is ordinary text here.
    return ObtemValorCampoTexto(texto, nullptr, nullptr, sepCampo, 0, nome, saida, tamanhoSaida);
}

int32_t ObtemValorCampoListaInt(const char* texto, const char* prefixo, int32_t indice,
                                const char* nome, int32_t padrao) {
    char valor[kValorNumeroMaximo + 1] = {};
    // Pointing p at the local array selects the copying branch of EntregaValor, so nothing is
    // allocated. A longer value is cut to 31 characters before conversion, not refused.
    char* p = valor;
    int32_t r = ObtemValorCampoLista(texto, prefixo, indice, nome, &p, sizeof valor);
    int32_t numero = r == kCampoTextoEncontrado ? ConverteTextoParaIntPadrao(valor, padrao) : padrao;
    ApagaBufferSeguro(valor, sizeof valor);
    return numero;
}

double ObtemValorCampoListaDouble(const char* texto, const char* prefixo, int32_t indice,
                                  const char* nome, double padrao) {
    char valor[kValorNumeroMaximo + 1] = {};
    char* p = valor;
    int32_t r = ObtemValorCampoLista(texto, prefixo, indice, nome, &p, sizeof valor);
    double numero =
        r == kCampoTextoEncontrado ? ConverteTextoParaDoublePadrao(valor, padrao) : padrao;
    ApagaBufferSeguro(valor, sizeof valor);
    return numero;
}

int32_t ObtemValorParametro(const char* texto, const char* nome, char* saida, int32_t tamanho) {
    char valor[kValorParametroMaximo + 1] = {};
    char* p = valor;
    // When the field is not found, saida keeps its earlier contents.
    if (ObtemValorCampoRegistro(texto, ",", nome, &p, sizeof valor) != kCampoTextoEncontrado)
        return 0;
    // Trimming before the copy keeps leading blanks from using up room in a small saida.
    RemoveBrancosExtremos(valor);
    if (saida && tamanho > 0) CopiaTextoLimitado(saida, valor, static_cast<std::size_t>(tamanho));
    ApagaBufferSeguro(valor, sizeof valor);
    return 1;
}

int32_t ObtemValorParametroInt(const char* texto, const char* nome, int32_t padrao) {
    char valor[kValorParametroMaximo + 1] = {};
    int32_t numero = ObtemValorParametro(texto, nome, valor, sizeof valor)
                         ? ConverteTextoParaIntPadrao(valor, padrao)
                         : padrao;
    // ObtemValorParametro wipes only its own buffer, so this copy needs its own wipe.
    ApagaBufferSeguro(valor, sizeof valor);
    return numero;
}
