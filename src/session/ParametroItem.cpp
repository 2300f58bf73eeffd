/*
 * Finds a key with its opening character and "=" in a parameter text and copies out the value
 * behind it. The integer and bracket-list forms all go through ObtemParametro, so they share its
 * matching and length rules.
 */
#include "session/ParametroItem.h"

#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"

#include <cstring>

namespace {
constexpr int32_t kTamanhoValorInteiro = 10;
}

int32_t ObtemParametro(const char* texto, const char* chave, char* destino, int32_t tamanho,
                       char abre, char fecha, char separador) {
    if (!texto || !chave || !destino || tamanho <= 0) return 0;
    const std::size_t tamanhoChave = std::strlen(chave);
    // Three bytes beyond the key hold the opening character, the "=" and the terminator.
    auto* padrao = static_cast<char*>(MEMORIA_ALOCA(tamanhoChave + 3));
    if (!padrao) return 0;
    padrao[0] = abre;
    std::memcpy(padrao + 1, chave, tamanhoChave);
    padrao[tamanhoChave + 1] = '=';
    padrao[tamanhoChave + 2] = '\0';

    // The separator form is tried only when the opening form occurs nowhere.
    const char* achado = std::strstr(texto, padrao);
    if (!achado && separador) {
        padrao[0] = separador;
        achado = std::strstr(texto, padrao);
    }
    // The pattern can go before the result is checked, because achado points into texto and not
    // into it.
    padrao = static_cast<char*>(MEMORIA_LIBERA(padrao));
    if (!achado) return 0;

    const char* valor = achado + tamanhoChave + 2;
    // Searched from the value: a key holding the closing character cannot end the value
    // before it starts.
    const char* fim = std::strchr(valor, fecha);
    // The closing character is required even when a separator would end the value earlier.
    if (!fim) return 0;
    if (separador) {
        const char* sep = std::strchr(valor, separador);
        if (sep && sep <= fim) fim = sep;
    }
    const std::size_t tamanhoValor = static_cast<std::size_t>(fim - valor);
    // A value that does not fit with its terminator counts as not found instead of being cut.
    if (tamanhoValor >= static_cast<std::size_t>(tamanho)) return 0;
    std::memcpy(destino, valor, tamanhoValor);
    destino[tamanhoValor] = '\0';
    return 1;
}

int32_t ObtemParametroInteiro(const char* texto, const char* chave, int32_t padrao, char abre,
                              char fecha, char separador) {
    char valor[kTamanhoValorInteiro] = {};
    // Ten characters or more do not fit the buffer, so such a value gives the default too.
    if (!ObtemParametro(texto, chave, valor, kTamanhoValorInteiro, abre, fecha, separador))
        return padrao;
    return ConverteTextoParaInt(valor);
}

int32_t ObtemParametroAdicional(const char* texto, const char* chave, char* destino,
                                int32_t tamanho) {
    return ObtemParametro(texto, chave, destino, tamanho, '[', ']', ';');
}

int32_t ObtemParametroAdicionalInteiro(const char* texto, const char* chave, int32_t padrao) {
    return ObtemParametroInteiro(texto, chave, padrao, '[', ']', ';');
}
