/*
 * Encodes bytes as Base64 characters and decodes them back, between buffers the caller owns. Both
 * directions first work out the full output length, which also decides whether the call is
 * refused, and write only after that, so a -1 leaves destino untouched. Decoding looks characters
 * up in a table built at compile time from the same alphabet that encoding uses, so the two cannot
 * drift apart.
 */
#include "security/Base64.h"

#include <array>

namespace {

constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kEnchimento = '=';

// Value of each byte in the alphabet, -1 outside it.
constexpr std::array<int8_t, 256> MontaValores() {
    std::array<int8_t, 256> v{};
    for (auto& x : v)
        x = -1;
    // Stops before the NUL that ends kAlfabeto, so byte 0 keeps -1, as "=" does.
    for (int32_t i = 0; i < 64; ++i)
        v[static_cast<uint8_t>(kAlfabeto[i])] = static_cast<int8_t>(i);
    return v;
}
constexpr std::array<int8_t, 256> kValores = MontaValores();

int32_t Valor(char c) {
    return kValores[static_cast<uint8_t>(c)];
}

// Bytes that a whole text decodes to, or -1 when it is not valid Base64.
int32_t TamanhoDecodificado(const char* texto, int32_t n) {
    if (n % 4 != 0) return -1;
    for (int32_t i = 0; i < n; i += 4) {
        const bool ultimo = i + 4 == n;
        if (Valor(texto[i]) < 0 || Valor(texto[i + 1]) < 0) return -1;
        const bool enche2 = texto[i + 2] == kEnchimento;
        const bool enche3 = texto[i + 3] == kEnchimento;
        if ((!enche2 && Valor(texto[i + 2]) < 0) || (!enche3 && Valor(texto[i + 3]) < 0)) return -1;
        if ((enche2 || enche3) && !ultimo) return -1;
        if (enche2 && !enche3) return -1;
        // "Zg==" has n = 4 and both fillers: 4 / 4 * 3 - 1 - 1 = 1 byte.
        if (ultimo) return n / 4 * 3 - (enche2 ? 1 : 0) - (enche3 ? 1 : 0);
    }
    return 0;
}

} // namespace

int32_t Base64TamanhoCodificado(int32_t n) {
    if (n < 0) return -1;
    // Done in 64 bits because n + 2 and the product can both pass INT32_MAX. For n = 4: 6 / 3 * 4
    // = 8.
    const int64_t tamanho = (static_cast<int64_t>(n) + 2) / 3 * 4;
    return tamanho > INT32_MAX ? -1 : static_cast<int32_t>(tamanho);
}

int32_t Base64Codifica(const uint8_t* dados, int32_t n, char* destino, int32_t tamanho) {
    const int32_t total = Base64TamanhoCodificado(n);
    if (total < 0 || total > tamanho || (total > 0 && (dados == nullptr || destino == nullptr)))
        return -1;
    // Last group first, so that a destination further up the same buffer never overwrites
    // bytes not yet read.
    for (int32_t g = (n + 2) / 3 - 1; g >= 0; --g) {
        const int32_t i = 3 * g;
        // With n = 4 the last group has i = 3 and resto = 1, so it ends in "==".
        const int32_t resto = n - i < 3 ? n - i : 3;
        const uint32_t b0 = dados[i];
        const uint32_t b1 = resto > 1 ? dados[i + 1] : 0;
        const uint32_t b2 = resto > 2 ? dados[i + 2] : 0;
        const uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        char* s = destino + 4 * g;
        s[0] = kAlfabeto[(v >> 18) & 63];
        s[1] = kAlfabeto[(v >> 12) & 63];
        s[2] = resto > 1 ? kAlfabeto[(v >> 6) & 63] : kEnchimento;
        s[3] = resto > 2 ? kAlfabeto[v & 63] : kEnchimento;
    }
    return total;
}

int32_t Base64Decodifica(const char* texto, int32_t n, uint8_t* destino, int32_t tamanho) {
    if (n < 0 || (texto == nullptr && n > 0)) return -1;
    const int32_t total = TamanhoDecodificado(texto, n);
    if (total < 0 || total > tamanho || (total > 0 && destino == nullptr)) return -1;
    int32_t o = 0;
    // Going forward suits a destination at or before texto: the 4 characters of a group are all in
    // v before its 3 bytes at most are written, so writing does not overtake reading.
    for (int32_t i = 0; i < n; i += 4) {
        const uint32_t v =
            (static_cast<uint32_t>(Valor(texto[i])) << 18) |
            (static_cast<uint32_t>(Valor(texto[i + 1])) << 12) |
            (texto[i + 2] == kEnchimento ? 0u : static_cast<uint32_t>(Valor(texto[i + 2])) << 6) |
            (texto[i + 3] == kEnchimento ? 0u : static_cast<uint32_t>(Valor(texto[i + 3])));
        const uint8_t b[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v)};
        // The bound on o drops the zero bits that stood in for the padding.
        for (int32_t k = 0; k < 3 && o < total; ++k)
            destino[o++] = b[k];
    }
    return total;
}
