/*
 * Computes SHA-256 digests, in one call or piece by piece over a context. The order is
 * Sha256Inicia, any number of Sha256Atualiza, then Sha256Finaliza, which wipes the context, so it
 * must be started again before reuse. Message bytes go through HashAtualizaBlocos, which is given
 * Sha256Transforma to run whole blocks. That function picks the x86 SHA instructions or the
 * portable code, and both read and leave the same eight state words, so the choice changes the
 * speed and not the digest.
 */
#include "security/Sha256.h"

#include "foundation/FuncoesString.h"
#include "security/HashBlocos.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// Used by both compressions: the portable one takes one word per round, the other loads four
// neighbours at a time, so the words must stay contiguous and in round order.
constexpr uint32_t kConstantes[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: for 0 the left shift would be by 32 bits, which is undefined. The
// rounds here use 2 to 25.
constexpr uint32_t RotacionaDireita(uint32_t x, int32_t n) {
    return (x >> n) | (x << (32 - n));
}

// ---- portable compression, unrolled: eight rounds per pass with the working variables
// renamed instead of moved, and a rolling 16-word message schedule ----

#define SHA256_RODADA(a, b, c, d, e, f, g, h, i)                                               \
    do {                                                                                       \
        uint32_t palavra;                                                                      \
        if ((i) < 16) {                                                                        \
            palavra = w[(i)];                                                                  \
        } else {                                                                               \
            const uint32_t x15 = w[((i) - 15) & 15], x2 = w[((i) - 2) & 15];                   \
            palavra = w[(i) & 15] += (RotacionaDireita(x2, 17) ^ RotacionaDireita(x2, 19) ^    \
                                      (x2 >> 10)) +                                            \
                                     w[((i) - 7) & 15] +                                       \
                                     (RotacionaDireita(x15, 7) ^ RotacionaDireita(x15, 18) ^   \
                                      (x15 >> 3));                                             \
        }                                                                                      \
        const uint32_t t1 = h +                                                                \
                            (RotacionaDireita(e, 6) ^ RotacionaDireita(e, 11) ^                \
                             RotacionaDireita(e, 25)) +                                        \
                            (g ^ (e & (f ^ g))) + kConstantes[(i)] + palavra;                  \
        d += t1;                                                                               \
        h = t1 +                                                                               \
            (RotacionaDireita(a, 2) ^ RotacionaDireita(a, 13) ^ RotacionaDireita(a, 22)) +     \
            ((a & b) | (c & (a | b)));                                                         \
    } while (0)

// w is scratch space of the caller. It is filled again for each block, so nothing carries over in
// it from one block to the next.
inline void Sha256TransformaBloco(uint32_t estado[8], const uint8_t* bloco, uint32_t w[16]) {
    // Message words are big-endian whatever the host: bytes 01 02 03 04 become 0x01020304.
    for (int32_t i = 0; i < 16; ++i)
        w[i] = (static_cast<uint32_t>(bloco[4 * i]) << 24) |
               (static_cast<uint32_t>(bloco[4 * i + 1]) << 16) |
               (static_cast<uint32_t>(bloco[4 * i + 2]) << 8) |
               static_cast<uint32_t>(bloco[4 * i + 3]);
    uint32_t a = estado[0], b = estado[1], c = estado[2], d = estado[3];
    uint32_t e = estado[4], f = estado[5], g = estado[6], h = estado[7];
#pragma GCC unroll 8
    // A round changes only the variables passed as d and h. Passing the names shifted by one place
    // to the next round stands in for moving all eight values. After eight rounds the names are
    // back where they began, so the loop body can repeat; a pass of any other length would break
    // this.
    for (int32_t i = 0; i < 64; i += 8) {
        // From round 16 on, w[i & 15] still holds the word of sixteen rounds earlier and is
        // updated in place. Round 16 adds to w[0] terms from w[1], w[9] and w[14]. The rounds must
        // therefore run strictly in order.
        SHA256_RODADA(a, b, c, d, e, f, g, h, i);
        SHA256_RODADA(h, a, b, c, d, e, f, g, i + 1);
        SHA256_RODADA(g, h, a, b, c, d, e, f, i + 2);
        SHA256_RODADA(f, g, h, a, b, c, d, e, i + 3);
        SHA256_RODADA(e, f, g, h, a, b, c, d, i + 4);
        SHA256_RODADA(d, e, f, g, h, a, b, c, i + 5);
        SHA256_RODADA(c, d, e, f, g, h, a, b, i + 6);
        SHA256_RODADA(b, c, d, e, f, g, h, a, i + 7);
    }
    // The state from before the block is added to the result of the rounds, and the sum is the
    // starting state of the next block.
    estado[0] += a;
    estado[1] += b;
    estado[2] += c;
    estado[3] += d;
    estado[4] += e;
    estado[5] += f;
    estado[6] += g;
    estado[7] += h;
}
#undef SHA256_RODADA

// Consecutive blocks; the schedule words on the stack are wiped once, at the end.
void Sha256TransformaPortavel(uint32_t estado[8], const uint8_t* blocos, std::size_t quantidade) {
    uint32_t w[16];
    for (std::size_t i = 0; i < quantidade; ++i)
        Sha256TransformaBloco(estado, blocos + 64 * i, w);
    ApagaBufferSeguro(w, sizeof(w));
}

// ---- the x86 SHA extensions, chosen at run time ----

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SHA256_COM_EXTENSOES 1

bool CpuTemExtensoesSha() {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    // Leaf 7 carries the SHA flag, so a processor whose highest leaf is lower is taken as not
    // having the extensions.
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    // Read before the next query, which reuses the same four variables and overwrites these flags.
    const bool ssse3 = (c & (1u << 9)) != 0, sse41 = (c & (1u << 19)) != 0;
    __cpuid_count(7, 0, a, b, c, d);
    const bool sha = (b & (1u << 29)) != 0;
    // All three are required because the function below is compiled for all three: it uses SSSE3
    // byte shuffles and SSE4.1 blends besides the SHA instructions.
    return ssse3 && sse41 && sha;
}

// On 32-bit Windows a host may call us with a stack aligned to 4 bytes only: the function
// realigns it for its 16-byte spills.
#if defined(__i386__)
#define SHA256_ALINHA_PILHA __attribute__((force_align_arg_pointer))
#else
#define SHA256_ALINHA_PILHA
#endif

// Four rounds per step; the message schedule of the next group of four words is built
// while the rounds run.
__attribute__((target("sha,ssse3,sse4.1"))) SHA256_ALINHA_PILHA void
Sha256TransformaExtensoes(uint32_t estado[8], const uint8_t* blocos, std::size_t quantidade) {
    // Reverses the bytes inside each 32-bit word, since message words are big-endian and x86 loads
    // them little-endian.
    const __m128i ordem = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(estado));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(estado + 4));
    // The round instruction wants the state split as ABEF and CDGH, not as a to d and e to h. The
    // words are rearranged once before the blocks and put back once after them.
    t = _mm_shuffle_epi32(t, 0xB1);           // CDAB
    s1 = _mm_shuffle_epi32(s1, 0x1B);         // EFGH
    __m128i s0 = _mm_alignr_epi8(t, s1, 8);   // ABEF
    s1 = _mm_blend_epi16(s1, t, 0xF0);        // CDGH
    for (std::size_t n = 0; n < quantidade; ++n) {
        const uint8_t* p = blocos + 64 * n;
        // Kept to be added back after the 64 rounds of this block.
        const __m128i abef = s0, cdgh = s1;
        __m128i m[4];
        for (int32_t i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)),
                                    ordem);
#pragma GCC unroll 16
        // Sixteen steps of four rounds make the 64 rounds. m is a ring of four vectors, sixteen
        // schedule words in all, and m[j & 3] holds the four words of step j.
        for (int32_t j = 0; j < 16; ++j) {
            __m128i k = _mm_add_epi32(
                m[j & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kConstantes + 4 * j)));
            // Two rounds, using the low two words of k. The result is the new ABEF, while the old
            // ABEF in s0 now serves as CDGH. The second call below swaps the roles again, so both
            // names are right at the end of each step.
            s1 = _mm_sha256rnds2_epu32(s1, s0, k);
            // Finishes the four words of step j + 1. At j = 3 that is words 16 to 19, built in
            // m[0] from words 0 to 3, with words 9 to 12 picked out by the alignr. Step 15 is the
            // last, so nothing is built after j = 14.
            if (j >= 3 && j <= 14) {
                const __m128i x = _mm_alignr_epi8(m[j & 3], m[(j - 1) & 3], 4);
                m[(j + 1) & 3] =
                    _mm_sha256msg2_epu32(_mm_add_epi32(m[(j + 1) & 3], x), m[j & 3]);
            }
            // Moves the high two words of k down, where the round instruction reads them.
            k = _mm_shuffle_epi32(k, 0x0E);
            s0 = _mm_sha256rnds2_epu32(s0, s1, k);
            // Starts the words of step j + 3 by overwriting those of step j - 1. It must come
            // after the block above, which still reads m[(j - 1) & 3] unchanged.
            if (j >= 1 && j <= 12) m[(j - 1) & 3] = _mm_sha256msg1_epu32(m[(j - 1) & 3], m[j & 3]);
        }
        s0 = _mm_add_epi32(s0, abef);
        s1 = _mm_add_epi32(s1, cdgh);
    }
    // Undoes the rearrangement, so estado goes back to plain a to h order, as the portable code
    // expects it.
    t = _mm_shuffle_epi32(s0, 0x1B);          // FEBA
    s1 = _mm_shuffle_epi32(s1, 0xB1);         // DCHG
    s0 = _mm_blend_epi16(t, s1, 0xF0);        // DCBA
    s1 = _mm_alignr_epi8(s1, t, 8);           // HGFE
    _mm_storeu_si128(reinterpret_cast<__m128i*>(estado), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(estado + 4), s1);
}
#endif

struct Escolha {
    // Applies to the whole process and every context, not to a single digest.
    bool forcaPortavel = false;
};
Escolha g;

bool ExtensoesDisponiveis() {
#ifdef SHA256_COM_EXTENSOES
    // A local static: the processor is queried on the first call only, and C++ makes that
    // initialisation happen once even with several threads.
    static const bool disponiveis = CpuTemExtensoesSha();
    return disponiveis;
#else
    return false;
#endif
}

void Sha256Transforma(uint32_t estado[8], const uint8_t* blocos, std::size_t quantidade) {
#ifdef SHA256_COM_EXTENSOES
    // The switch is read at each run of blocks, so a change takes effect even in the middle of a
    // message.
    if (!g.forcaPortavel && ExtensoesDisponiveis()) {
        Sha256TransformaExtensoes(estado, blocos, quantidade);
        return;
    }
#endif
    Sha256TransformaPortavel(estado, blocos, quantidade);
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
    // Empty input leaves the context unchanged, so the digest of an empty message is that of the
    // padding alone.
    if (contexto == nullptr || dados == nullptr || n == 0) return;
    HashAtualizaBlocos(*contexto, static_cast<const uint8_t*>(dados), n, Sha256Transforma);
}

void Sha256Finaliza(Sha256Contexto* contexto, uint8_t digest[SHA256_TAMANHO_DIGEST]) {
    if (contexto == nullptr || digest == nullptr) return;
    // Taken before the padding, because the padding and the length go through Sha256Atualiza too
    // and would be counted as message.
    const uint64_t bits = HashComprimentoBits(*contexto);
    uint8_t comprimento[8];
    // Most significant byte first: a message of 3 bytes is 24 bits, stored as seven zero bytes and
    // 0x18.
    for (int32_t i = 0; i < 8; ++i)
        comprimento[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    // The padding has to bring the message to 56 bytes modulo 64, leaving room for the 8 length
    // bytes. A 3-byte message takes 53 bytes of padding: 3 + 53 + 8 = 64.
    Sha256Atualiza(contexto, HASH_ENCHIMENTO, HashTamanhoEnchimento(*contexto));
    // Completes the last block, so the final compression runs inside this call and estado is ready
    // to be read below.
    Sha256Atualiza(contexto, comprimento, sizeof(comprimento));

    // State words are written most significant byte first, so the digest is the same on every
    // host.
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(contexto->estado[i] >> (24 - 8 * j));
    ApagaBufferSeguro(contexto, sizeof(*contexto));
}

void Sha256Calcula(const void* dados, std::size_t n, uint8_t digest[SHA256_TAMANHO_DIGEST]) {
    Sha256Contexto contexto;
    Sha256Inicia(&contexto);
    Sha256Atualiza(&contexto, dados, n);
    // Also wipes the local context, so no cleanup is needed here.
    Sha256Finaliza(&contexto, digest);
}

void Sha256ForcaPortavel(bool forca) {
    g.forcaPortavel = forca;
}

bool Sha256UsaExtensoes() {
    // Must stay the same test as in Sha256Transforma, or it would report a path that is not the
    // one taken.
    return !g.forcaPortavel && ExtensoesDisponiveis();
}
