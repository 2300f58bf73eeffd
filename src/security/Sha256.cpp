#include "security/Sha256.h"

#include "foundation/FuncoesString.h"
#include "security/HashBlocos.h"

#include <cstring>

namespace {

constexpr uint32_t kConstantes[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t RotacionaDireita(uint32_t x, int32_t n) {
    return (x >> n) | (x << (32 - n));
}

void Sha256Transforma(uint32_t estado[8], const uint8_t bloco[64]) {
    uint32_t w[64];
    for (int32_t i = 0; i < 16; ++i)
        w[i] = (static_cast<uint32_t>(bloco[4 * i]) << 24) |
               (static_cast<uint32_t>(bloco[4 * i + 1]) << 16) |
               (static_cast<uint32_t>(bloco[4 * i + 2]) << 8) |
               static_cast<uint32_t>(bloco[4 * i + 3]);
    for (int32_t i = 16; i < 64; ++i) {
        const uint32_t s0 =
            RotacionaDireita(w[i - 15], 7) ^ RotacionaDireita(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 =
            RotacionaDireita(w[i - 2], 17) ^ RotacionaDireita(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = estado[0], b = estado[1], c = estado[2], d = estado[3];
    uint32_t e = estado[4], f = estado[5], g = estado[6], h = estado[7];
    for (int32_t i = 0; i < 64; ++i) {
        const uint32_t s1 =
            RotacionaDireita(e, 6) ^ RotacionaDireita(e, 11) ^ RotacionaDireita(e, 25);
        const uint32_t escolha = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + escolha + kConstantes[i] + w[i];
        const uint32_t s0 =
            RotacionaDireita(a, 2) ^ RotacionaDireita(a, 13) ^ RotacionaDireita(a, 22);
        const uint32_t maioria = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = s0 + maioria;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    estado[0] += a;
    estado[1] += b;
    estado[2] += c;
    estado[3] += d;
    estado[4] += e;
    estado[5] += f;
    estado[6] += g;
    estado[7] += h;
    ApagaBufferSeguro(w, sizeof(w));
}

} // namespace

void Sha256Inicia(Sha256Contexto* contexto) {
    if (contexto == nullptr) return;
    static constexpr uint32_t kIniciais[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    contexto->contagemBaixa = 0;
    contexto->contagemAlta = 0;
    std::memcpy(contexto->estado, kIniciais, sizeof(kIniciais));
    std::memset(contexto->buffer, 0, sizeof(contexto->buffer));
}

void Sha256Atualiza(Sha256Contexto* contexto, const void* dados, std::size_t n) {
    if (contexto == nullptr || dados == nullptr || n == 0) return;
    HashAtualizaBlocos(*contexto, static_cast<const uint8_t*>(dados), n, Sha256Transforma);
}

void Sha256Finaliza(Sha256Contexto* contexto, uint8_t digest[SHA256_TAMANHO_DIGEST]) {
    if (contexto == nullptr || digest == nullptr) return;
    const uint64_t bits = HashComprimentoBits(*contexto);
    uint8_t comprimento[8];
    for (int32_t i = 0; i < 8; ++i)
        comprimento[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Sha256Atualiza(contexto, HASH_ENCHIMENTO, HashTamanhoEnchimento(*contexto));
    Sha256Atualiza(contexto, comprimento, sizeof(comprimento));

    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(contexto->estado[i] >> (24 - 8 * j));
    ApagaBufferSeguro(contexto, sizeof(*contexto));
}

void Sha256Calcula(const void* dados, std::size_t n, uint8_t digest[SHA256_TAMANHO_DIGEST]) {
    Sha256Contexto contexto;
    Sha256Inicia(&contexto);
    Sha256Atualiza(&contexto, dados, n);
    Sha256Finaliza(&contexto, digest);
}
