/*
 * Computes MD5 digests, either in steps on a context or in one call. Md5Inicia sets the starting
 * state, Md5Atualiza may follow any number of times, and Md5Finaliza pads, writes the digest and
 * wipes the context. HashAtualizaBlocos gathers the data into 64-byte blocks and hands them to
 * Md5Transforma, which folds each one into the four state words. A context must go through
 * Md5Inicia again before it is reused.
 */
#include "security/Md5.h"

#include "foundation/FuncoesString.h"
#include "security/HashBlocos.h"

#include <cstring>

namespace {

constexpr uint32_t Rotaciona(uint32_t x, int32_t n) {
    return (x << n) | (x >> (32 - n));
}
// Chooses bit by bit: y where x has a 1, z where it has a 0. G does the same with z as the
// selector between x and y.
constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) {
    return (x & y) | (~x & z);
}
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) {
    return (x & z) | (y & ~z);
}
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) {
    return x ^ y ^ z;
}
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) {
    return y ^ (x | ~z);
}

// One step changes only a, and reads the other three. GG, HH and II differ from it only in the
// mixing function.
inline void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int32_t s, uint32_t t) {
    a = b + Rotaciona(a + F(b, c, d) + x + t, s);
}
inline void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int32_t s, uint32_t t) {
    a = b + Rotaciona(a + G(b, c, d) + x + t, s);
}
inline void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int32_t s, uint32_t t) {
    a = b + Rotaciona(a + H(b, c, d) + x + t, s);
}
inline void II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int32_t s, uint32_t t) {
    a = b + Rotaciona(a + I(b, c, d) + x + t, s);
}

// The RFC 1321 compression of one 64-byte block, step by step.
inline void Md5TransformaBloco(uint32_t estado[4], const uint8_t* bloco, uint32_t x[16]) {
    // Words are little-endian: the bytes 01 00 00 00 give 1. Building them by shifts makes the
    // result independent of the machine's byte order.
    for (int32_t i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(bloco[4 * i]) |
               (static_cast<uint32_t>(bloco[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(bloco[4 * i + 2]) << 16) |
               (static_cast<uint32_t>(bloco[4 * i + 3]) << 24);
    uint32_t a = estado[0], b = estado[1], c = estado[2], d = estado[3];

    // The variables keep their place and the argument order turns instead, so each step updates
    // the next of a, d, c, b. Every step uses the result of the one before, so none can be moved.
    FF(a, b, c, d, x[0], 7, 0xd76aa478);
    FF(d, a, b, c, x[1], 12, 0xe8c7b756);
    FF(c, d, a, b, x[2], 17, 0x242070db);
    FF(b, c, d, a, x[3], 22, 0xc1bdceee);
    FF(a, b, c, d, x[4], 7, 0xf57c0faf);
    FF(d, a, b, c, x[5], 12, 0x4787c62a);
    FF(c, d, a, b, x[6], 17, 0xa8304613);
    FF(b, c, d, a, x[7], 22, 0xfd469501);
    FF(a, b, c, d, x[8], 7, 0x698098d8);
    FF(d, a, b, c, x[9], 12, 0x8b44f7af);
    FF(c, d, a, b, x[10], 17, 0xffff5bb1);
    FF(b, c, d, a, x[11], 22, 0x895cd7be);
    FF(a, b, c, d, x[12], 7, 0x6b901122);
    FF(d, a, b, c, x[13], 12, 0xfd987193);
    FF(c, d, a, b, x[14], 17, 0xa679438e);
    FF(b, c, d, a, x[15], 22, 0x49b40821);

    // The word index starts at 1 and grows by 5 modulo 16: 1, 6, 11, 0, 5.
    GG(a, b, c, d, x[1], 5, 0xf61e2562);
    GG(d, a, b, c, x[6], 9, 0xc040b340);
    GG(c, d, a, b, x[11], 14, 0x265e5a51);
    GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    GG(a, b, c, d, x[5], 5, 0xd62f105d);
    GG(d, a, b, c, x[10], 9, 0x02441453);
    GG(c, d, a, b, x[15], 14, 0xd8a1e681);
    GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    GG(a, b, c, d, x[9], 5, 0x21e1cde6);
    GG(d, a, b, c, x[14], 9, 0xc33707d6);
    GG(c, d, a, b, x[3], 14, 0xf4d50d87);
    GG(b, c, d, a, x[8], 20, 0x455a14ed);
    GG(a, b, c, d, x[13], 5, 0xa9e3e905);
    GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
    GG(c, d, a, b, x[7], 14, 0x676f02d9);
    GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    // Here the index starts at 5 and grows by 3 modulo 16: 5, 8, 11, 14, 1.
    HH(a, b, c, d, x[5], 4, 0xfffa3942);
    HH(d, a, b, c, x[8], 11, 0x8771f681);
    HH(c, d, a, b, x[11], 16, 0x6d9d6122);
    HH(b, c, d, a, x[14], 23, 0xfde5380c);
    HH(a, b, c, d, x[1], 4, 0xa4beea44);
    HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
    HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
    HH(b, c, d, a, x[10], 23, 0xbebfbc70);
    HH(a, b, c, d, x[13], 4, 0x289b7ec6);
    HH(d, a, b, c, x[0], 11, 0xeaa127fa);
    HH(c, d, a, b, x[3], 16, 0xd4ef3085);
    HH(b, c, d, a, x[6], 23, 0x04881d05);
    HH(a, b, c, d, x[9], 4, 0xd9d4d039);
    HH(d, a, b, c, x[12], 11, 0xe6db99e5);
    HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
    HH(b, c, d, a, x[2], 23, 0xc4ac5665);

    // The last group starts at 0 and grows by 7 modulo 16: 0, 7, 14, 5, 12.
    II(a, b, c, d, x[0], 6, 0xf4292244);
    II(d, a, b, c, x[7], 10, 0x432aff97);
    II(c, d, a, b, x[14], 15, 0xab9423a7);
    II(b, c, d, a, x[5], 21, 0xfc93a039);
    II(a, b, c, d, x[12], 6, 0x655b59c3);
    II(d, a, b, c, x[3], 10, 0x8f0ccc92);
    II(c, d, a, b, x[10], 15, 0xffeff47d);
    II(b, c, d, a, x[1], 21, 0x85845dd1);
    II(a, b, c, d, x[8], 6, 0x6fa87e4f);
    II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    II(c, d, a, b, x[6], 15, 0xa3014314);
    II(b, c, d, a, x[13], 21, 0x4e0811a1);
    II(a, b, c, d, x[4], 6, 0xf7537e82);
    II(d, a, b, c, x[11], 10, 0xbd3af235);
    II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    II(b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding to the old state, modulo 2^32, chains this block to all those before it.
    estado[0] += a;
    estado[1] += b;
    estado[2] += c;
    estado[3] += d;
}

// Consecutive blocks; the message words held on the stack are wiped once, at the end.
void Md5Transforma(uint32_t estado[4], const uint8_t* blocos, std::size_t quantidade) {
    uint32_t x[16];
    for (std::size_t i = 0; i < quantidade; ++i)
        Md5TransformaBloco(estado, blocos + 64 * i, x);
    ApagaBufferSeguro(x, sizeof(x));
}

} // namespace

void Md5Inicia(Md5Contexto* contexto) {
    if (contexto == nullptr) return;
    contexto->contagemBaixa = 0;
    contexto->contagemAlta = 0;
    contexto->estado[0] = 0x67452301;
    contexto->estado[1] = 0xefcdab89;
    contexto->estado[2] = 0x98badcfe;
    contexto->estado[3] = 0x10325476;
    std::memset(contexto->buffer, 0, sizeof(contexto->buffer));
}

void Md5Atualiza(Md5Contexto* contexto, const void* dados, std::size_t n) {
    // Leaving early on n = 0 or a null pointer keeps the count and the buffer as they were.
    if (contexto == nullptr || dados == nullptr || n == 0) return;
    HashAtualizaBlocos(*contexto, static_cast<const uint8_t*>(dados), n, Md5Transforma);
}

void Md5Finaliza(Md5Contexto* contexto, uint8_t digest[MD5_TAMANHO_DIGEST]) {
    if (contexto == nullptr || digest == nullptr) return;
    // Bit length of the message, taken before the padding changes the count.
    const uint64_t bits = HashComprimentoBits(*contexto);
    // The length goes in as 64 bits, lowest byte first, unlike the big-endian form of SHA-256.
    uint8_t comprimento[8];
    for (int32_t i = 0; i < 8; ++i)
        comprimento[i] = static_cast<uint8_t>(bits >> (8 * i));
    // A 3-byte message gets 53 bytes of padding to reach 56. One with 60 bytes in the buffer gets
    // 60 more, spilling into another block, because the length would no longer fit.
    Md5Atualiza(contexto, HASH_ENCHIMENTO, HashTamanhoEnchimento(*contexto));
    // These 8 bytes complete the block, so the last compression runs inside this call and the
    // state is final afterwards.
    Md5Atualiza(contexto, comprimento, sizeof(comprimento));

    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(contexto->estado[i] >> (8 * j));
    // Comes after the digest is copied out, as it erases the state along with any message bytes
    // left in the buffer.
    ApagaBufferSeguro(contexto, sizeof(*contexto));
}

void Md5Calcula(const void* dados, std::size_t n, uint8_t digest[MD5_TAMANHO_DIGEST]) {
    // Md5Finaliza wipes this local context, so nothing more is needed here. A null dados adds
    // nothing, and the digest is then that of the empty message.
    Md5Contexto contexto;
    Md5Inicia(&contexto);
    Md5Atualiza(&contexto, dados, n);
    Md5Finaliza(&contexto, digest);
}
