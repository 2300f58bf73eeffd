/*
 * Scrambles byte buffers reversibly in two independent ways and parses the hexadecimal text that
 * sets one of them. The permutation swaps each position with a partner computed from its index and
 * two constants, and is undone by replaying the swaps backwards. The chained transform mixes in a
 * key, the position and the previous output byte. The current constants live in g, which the
 * overloads without a constants argument read, so a change there affects their later calls.
 */
#include "security/Embaralhador.h"

#include <cstring>

namespace {

constexpr uint32_t kPermutacaoPadrao[2] = {0x5BD1E995u, 0x2F6C3A87u};

constexpr ConstantesPermutacao kConstantesPadrao = {kPermutacaoPadrao[0], kPermutacaoPadrao[1]};

struct Estado {
    ConstantesPermutacao permutacao = kConstantesPadrao;
};
Estado g;

// Position of the swap partner of i (0 <= result <= i): a stateless mix of i, so the swaps
// can be replayed in either order without storing them.
std::size_t Parceiro(std::size_t i, const ConstantesPermutacao& c) {
    // Arithmetic wraps modulo 2^32 on purpose; both directions need only the same value for the
    // same i and constants.
    uint32_t x = static_cast<uint32_t>(i) * c.multiplicador + c.soma;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    // x < 2^32: a 32-bit division gives the same remainder at a fraction of the cost (a
    // 64-bit one is a library call on 32-bit builds); from i = 2^32 - 1 on it is x itself.
    if (i >= 0xFFFFFFFFu) return x;
    // Dividing by i + 1 keeps the partner within 0 to i, so a swap never leaves the buffer.
    return x % (static_cast<uint32_t>(i) + 1u);
}

void Troca(uint8_t* dados, std::size_t i, std::size_t j) {
    const uint8_t t = dados[i];
    dados[i] = dados[j];
    dados[j] = t;
}

uint8_t Rotaciona(uint8_t v, int r) {
    return static_cast<uint8_t>((v << r) | (v >> (8 - r)));
}

int ValorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

ConstantesPermutacao ConstantesPermutacaoAtuais() {
    return g.permutacao;
}

void PermutaBytes(uint8_t* dados, std::size_t n, const ConstantesPermutacao& constantes) {
    if (!dados) return;
    // The test comes before the decrement, so n = 4 visits 3, 2, 1, while n = 0 or 1 does nothing.
    for (std::size_t i = n; i-- > 1;)
        Troca(dados, i, Parceiro(i, constantes));
}

void DespermutaBytes(uint8_t* dados, std::size_t n, const ConstantesPermutacao& constantes) {
    if (!dados) return;
    // Each swap is its own inverse, so the same swaps in rising order undo PermutaBytes.
    for (std::size_t i = 1; i < n; ++i)
        Troca(dados, i, Parceiro(i, constantes));
}

void PermutaBytes(uint8_t* dados, std::size_t n) {
    PermutaBytes(dados, n, g.permutacao);
}

void DespermutaBytes(uint8_t* dados, std::size_t n) {
    DespermutaBytes(dados, n, g.permutacao);
}

int32_t DefineConstantesPermutacao(const char* hex) {
    uint8_t b[8];
    // Parsed into a local buffer first, so a rejected text leaves g unchanged.
    if (LeHexadecimalExato(hex, b, sizeof b) != 0) return -1;
    g.permutacao.multiplicador = static_cast<uint32_t>(b[0]) << 24 |
                                 static_cast<uint32_t>(b[1]) << 16 |
                                 static_cast<uint32_t>(b[2]) << 8 | b[3];
    g.permutacao.soma = static_cast<uint32_t>(b[4]) << 24 | static_cast<uint32_t>(b[5]) << 16 |
                        static_cast<uint32_t>(b[6]) << 8 | b[7];
    return 0;
}

void RestauraConstantesPermutacao() {
    g = Estado{};
}

void EncadeiaBytes(uint8_t* dados, std::size_t n, const ChaveEncadeamento& chave) {
    if (!dados) return;
    uint8_t anterior = chave.semente;
    for (std::size_t i = 0; i < n; ++i) {
        // With data 0x10, key byte 0x01 and start byte 0x05 at position 0, v is 0x16 and the
        // rotated output 0xB0.
        const uint8_t v = static_cast<uint8_t>((dados[i] ^ chave.chave[i & 7]) + anterior +
                                               static_cast<uint8_t>(i));
        dados[i] = Rotaciona(v, 3);
        anterior = dados[i];
    }
}

void DesencadeiaBytes(uint8_t* dados, std::size_t n, const ChaveEncadeamento& chave) {
    if (!dados) return;
    uint8_t anterior = chave.semente;
    for (std::size_t i = 0; i < n; ++i) {
        // Saved before being overwritten, since the next byte was chained to the scrambled value
        // and not to the restored one.
        const uint8_t saida = dados[i];
        // Rotating by 5 completes the earlier 3 to a full turn of 8. The subtractions and the XOR
        // then follow in reverse order.
        const uint8_t v = static_cast<uint8_t>(Rotaciona(saida, 5) - anterior -
                                               static_cast<uint8_t>(i));
        dados[i] = static_cast<uint8_t>(v ^ chave.chave[i & 7]);
        anterior = saida;
    }
}

int32_t LeHexadecimalExato(const char* texto, uint8_t* saida, std::size_t n) {
    if (!texto || !saida) return -1;
    // The whole text is checked before the first write, which keeps saida intact on failure.
    for (std::size_t i = 0; i < 2 * n; ++i)
        if (ValorHex(texto[i]) < 0) return -1; // also stops at the NUL of a short text
    if (texto[2 * n] != '\0') return -1;
    for (std::size_t i = 0; i < n; ++i)
        saida[i] = static_cast<uint8_t>(ValorHex(texto[2 * i]) << 4 | ValorHex(texto[2 * i + 1]));
    return 0;
}
