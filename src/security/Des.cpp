/*
 * Enciphers and deciphers 8-byte blocks with DES and triple DES. The standard tables are turned at
 * compile time into faster forms: kSP joins the S-boxes with the permutation after them, kPc2
 * yields subkeys by 7-bit pieces, and the initial and final permutations become bit swaps. A key
 * first becomes a DesAgendaChave, which must be filled before any block is run under it. The
 * public functions check their pointers, pair one schedule with one mode per pass and end in
 * ProcessaVias, which runs the rounds on one or two blocks. Nothing mutable is shared between
 * calls; schedules belong to the caller or live on the stack.
 */
#include "security/Des.h"

#include "foundation/FuncoesString.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Standard tables of FIPS 46-3, bit 1 being the most significant bit of the input.
// clang-format off
constexpr uint8_t kPermutacaoInicial[64] = {
    58, 50, 42, 34, 26, 18, 10,  2,
    60, 52, 44, 36, 28, 20, 12,  4,
    62, 54, 46, 38, 30, 22, 14,  6,
    64, 56, 48, 40, 32, 24, 16,  8,
    57, 49, 41, 33, 25, 17,  9,  1,
    59, 51, 43, 35, 27, 19, 11,  3,
    61, 53, 45, 37, 29, 21, 13,  5,
    63, 55, 47, 39, 31, 23, 15,  7};

// Read only by ConfereTabelas, like kPermutacaoInicial and kExpansao; the blocks themselves go
// through the swaps of PermutacaoFinal.
constexpr uint8_t kPermutacaoFinal[64] = {
    40,  8, 48, 16, 56, 24, 64, 32,
    39,  7, 47, 15, 55, 23, 63, 31,
    38,  6, 46, 14, 54, 22, 62, 30,
    37,  5, 45, 13, 53, 21, 61, 29,
    36,  4, 44, 12, 52, 20, 60, 28,
    35,  3, 43, 11, 51, 19, 59, 27,
    34,  2, 42, 10, 50, 18, 58, 26,
    33,  1, 41,  9, 49, 17, 57, 25};

constexpr uint8_t kExpansao[48] = {
    32,  1,  2,  3,  4,  5,
     4,  5,  6,  7,  8,  9,
     8,  9, 10, 11, 12, 13,
    12, 13, 14, 15, 16, 17,
    16, 17, 18, 19, 20, 21,
    20, 21, 22, 23, 24, 25,
    24, 25, 26, 27, 28, 29,
    28, 29, 30, 31, 32,  1};

constexpr uint8_t kPermutacaoP[32] = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25};

// The first 28 entries form the C half and the last 28 the D half. Positions 8, 16, up to 64 do
// not occur, which is how the parity bits drop out.
constexpr uint8_t kEscolhaPermutada1[56] = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4};

constexpr uint8_t kEscolhaPermutada2[48] = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each round's subkey is taken. They add up to 28, so both halves
// are back at their starting value after the last round.
constexpr uint8_t kDeslocamentos[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes, row by row (row = outer bits, column = inner four bits).
constexpr uint8_t kCaixasS[8][64] = {
    {14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    { 7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    { 2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    { 4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}};
// clang-format on

// Output bit i (from the top) is input bit tabela[i] of an input of larguraEntrada bits.
constexpr uint64_t DesPermuta(uint64_t entrada, int32_t larguraEntrada, const uint8_t* tabela,
                              int32_t n) {
    // Table entries count from 1 at the top, so entry p is reached by a right shift of
    // larguraEntrada - p. With kExpansao the first entry is 32, the shift is 0, and the lowest
    // input bit becomes the top bit of the 48-bit result.
    uint64_t saida = 0;
    for (int32_t i = 0; i < n; ++i)
        saida = (saida << 1) | ((entrada >> (larguraEntrada - tabela[i])) & 1u);
    return saida;
}

// Left rotation of a 28-bit key half.
constexpr uint32_t DesDeslocaChave(uint32_t metade, int32_t n) {
    // The half sits in the low 28 bits of a 32-bit word, so the mask must drop what the left shift
    // pushes above bit 27. For 0x8000001 and n = 1 the two shifts give 0x10000002 and 1, and the
    // mask leaves 0x0000003.
    return ((metade << n) | (metade >> (28 - n))) & 0x0FFFFFFFu;
}

// n must be from 1 to 31, here and in RotacionaEsquerda: with 0 the other shift would be by 32,
// which is undefined for a 32-bit value.
constexpr uint32_t RotacionaDireita(uint32_t x, int32_t n) {
    return (x >> n) | (x << (32 - n));
}
constexpr uint32_t RotacionaEsquerda(uint32_t x, int32_t n) {
    return (x << n) | (x >> (32 - n));
}

// The rounds keep each half rotated right by one bit. In that form the expansion's six-bit
// groups 0, 2, 4, 6 sit at bits 26, 18, 10, 2 of the half, and groups 7, 1, 3, 5 at the same
// bits of the half rotated right by four more; each subkey is kept as those two words.
constexpr int32_t kGruposPar[4] = {0, 2, 4, 6};
// Group 7 comes first because the expansion wraps round: it takes bits 28 to 32 and then bit 1,
// and these lead the word once the half is rotated right by five in all.
constexpr int32_t kGruposImpar[4] = {7, 1, 3, 5};

// S-box i followed by P, for each six-bit input, in the rotated form.
using TabelaSP = std::array<std::array<uint32_t, 64>, 8>;
constexpr TabelaSP MontaTabelaSP() {
    TabelaSP t{};
    for (int32_t i = 0; i < 8; ++i)
        for (uint32_t seis = 0; seis < 64; ++seis) {
            // Bit 5 moves down to bit 1 and bit 0 stays, giving the row; the four bits between
            // give the column. For seis = 50 (110010) the row is 2 and the column 9, so box 0
            // yields 12.
            const uint32_t linha = ((seis >> 4) & 2u) | (seis & 1u);
            const uint32_t coluna = (seis >> 1) & 0x0Fu;
            // Box 0 fills the top four bits and box 7 the lowest four. As no two boxes share a
            // bit, the eight table entries can later be joined by XOR with the same result as
            // permuting the whole word.
            const uint32_t s = static_cast<uint32_t>(kCaixasS[i][linha * 16 + coluna])
                               << (28 - 4 * i);
            const auto p = static_cast<uint32_t>(DesPermuta(s, 32, kPermutacaoP, 32));
            // Stored already rotated, so that Feistel's result can be XORed straight into a half
            // held in the same form.
            t[static_cast<std::size_t>(i)][seis] = RotacionaDireita(p, 1);
        }
    return t;
}
constexpr TabelaSP kSP = MontaTabelaSP();

// PC-2 by 7-bit pieces of the 56-bit C-D pair: for each piece and value, its share of the
// two subkey words.
struct TabelaPc2 {
    uint32_t par[8][128];
    uint32_t impar[8][128];
};
// Group g of the 48-bit subkey starts at bit 42 - 6g, and each group goes to the top six bits of
// its own byte. Group 2, for instance, moves from bit 30 of sub48 to bit 18 of par. The two low
// bits of each byte stay zero.
constexpr void SeparaSubchave(uint64_t sub48, uint32_t& par, uint32_t& impar) {
    par = 0;
    impar = 0;
    for (int32_t j = 0; j < 4; ++j) {
        par |= static_cast<uint32_t>((sub48 >> (42 - 6 * kGruposPar[j])) & 0x3Fu) << (26 - 8 * j);
        impar |= static_cast<uint32_t>((sub48 >> (42 - 6 * kGruposImpar[j])) & 0x3Fu)
                 << (26 - 8 * j);
    }
}
constexpr TabelaPc2 MontaTabelaPc2() {
    TabelaPc2 t{};
    for (int32_t pedaco = 0; pedaco < 8; ++pedaco)
        for (uint64_t v = 0; v < 128; ++v) {
            // Piece 0 lands on bits 55 to 49 and piece 7 on bits 6 to 0, so pieces 0 to 3 cover C
            // and 4 to 7 cover D. DesPreparaChave must cut the halves in this same order.
            const uint64_t cd = v << (49 - 7 * pedaco);
            uint32_t par = 0, impar = 0;
            // PC-2 only moves or drops bits, so the subkey of a whole C-D pair is the OR of the
            // subkeys of its pieces. That is what lets the table work piece by piece.
            SeparaSubchave(DesPermuta(cd, 56, kEscolhaPermutada2, 48), par, impar);
            t.par[pedaco][v] = par;
            t.impar[pedaco][v] = impar;
        }
    return t;
}
constexpr TabelaPc2 kPc2 = MontaTabelaPc2();

// Puts the first byte on top, as the bit numbering of the tables requires, whatever the byte order
// of the machine. Reading byte by byte also means b needs no alignment.
inline uint32_t LeMetade(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]);
}

inline void EscreveMetade(uint32_t v, uint8_t* b) {
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

// Swap of the bits of a under mascara << n with those of b under mascara.
constexpr void TrocaBits(uint32_t& a, uint32_t& b, int32_t n, uint32_t mascara) {
    // t marks the places where the two bit groups differ, and flipping those places on both sides
    // swaps them. With a = 0xF0, b = 0, n = 4 and mask 0x0F0F0F0F, t is 0x0F, so b becomes 0x0F
    // and a becomes 0. A second identical call restores both.
    const uint32_t t = ((a >> n) ^ b) & mascara;
    b ^= t;
    a ^= t << n;
}

// Initial permutation by five swaps, then the rotated form of both halves.
constexpr void PermutacaoInicial(uint32_t& l, uint32_t& r) {
    // The argument order matters as much as the mask: the first argument is the one whose bits are
    // shifted by n, and it changes between the steps.
    TrocaBits(l, r, 4, 0x0F0F0F0Fu);
    TrocaBits(l, r, 16, 0x0000FFFFu);
    TrocaBits(r, l, 2, 0x33333333u);
    TrocaBits(r, l, 8, 0x00FF00FFu);
    TrocaBits(l, r, 1, 0x55555555u);
    l = RotacionaDireita(l, 1);
    r = RotacionaDireita(r, 1);
}

// The final permutation is the inverse: the same swaps in reverse order.
constexpr void PermutacaoFinal(uint32_t& l, uint32_t& r) {
    // The rotation has to be undone first, since the swap masks refer to bit positions of the
    // unrotated halves.
    l = RotacionaEsquerda(l, 1);
    r = RotacionaEsquerda(r, 1);
    TrocaBits(l, r, 1, 0x55555555u);
    TrocaBits(r, l, 8, 0x00FF00FFu);
    TrocaBits(r, l, 2, 0x33333333u);
    TrocaBits(l, r, 16, 0x0000FFFFu);
    TrocaBits(l, r, 4, 0x0F0F0F0Fu);
}

// The fast forms checked against the standard tables at compile time, on every single-bit
// input (the forms are linear in the bits): initial and final permutations, and the six-bit
// groups of the expansion as the rounds take them from the rotated half.
constexpr bool ConfereTabelas() {
    for (int32_t b = 0; b < 64; ++b) {
        const uint64_t bloco = uint64_t{1} << b;
        uint32_t l = static_cast<uint32_t>(bloco >> 32), r = static_cast<uint32_t>(bloco);
        PermutacaoInicial(l, r);
        const uint64_t ip = DesPermuta(bloco, 64, kPermutacaoInicial, 64);
        // PermutacaoInicial leaves its halves rotated, so they are turned back before being
        // compared with the plain result of the table.
        if (RotacionaEsquerda(l, 1) != static_cast<uint32_t>(ip >> 32) ||
            RotacionaEsquerda(r, 1) != static_cast<uint32_t>(ip))
            return false;
        // PermutacaoFinal expects rotated halves, so the test block is put into that form by hand
        // before the call.
        l = RotacionaDireita(static_cast<uint32_t>(bloco >> 32), 1);
        r = RotacionaDireita(static_cast<uint32_t>(bloco), 1);
        PermutacaoFinal(l, r);
        if ((static_cast<uint64_t>(l) << 32 | r) != DesPermuta(bloco, 64, kPermutacaoFinal, 64))
            return false;
    }
    for (int32_t b = 0; b < 32; ++b) {
        const uint32_t metade = uint32_t{1} << b;
        const uint64_t e = DesPermuta(metade, 32, kExpansao, 48);
        // x is the half as the rounds hold it and t the same further rotation that Feistel
        // applies, so a change to either rotation there must be repeated here.
        const uint32_t x = RotacionaDireita(metade, 1), t = RotacionaDireita(x, 4);
        for (int32_t j = 0; j < 4; ++j) {
            if (((x >> (26 - 8 * j)) & 0x3Fu) != ((e >> (42 - 6 * kGruposPar[j])) & 0x3Fu))
                return false;
            if (((t >> (26 - 8 * j)) & 0x3Fu) != ((e >> (42 - 6 * kGruposImpar[j])) & 0x3Fu))
                return false;
        }
    }
    return true;
}
// A wrong mask, shift or swap order stops the build here instead of producing wrong blocks. kSP
// and kPc2 are outside this check; they are computed directly from the standard tables.
static_assert(ConfereTabelas());

// The round function on a rotated half. k points at the two words of one subkey: k[0] for groups
// 0, 2, 4, 6 and k[1] for groups 7, 1, 3, 5.
inline uint32_t Feistel(uint32_t r, const uint32_t* k) {
    const uint32_t u = r ^ k[0];
    const uint32_t t = RotacionaDireita(r, 4) ^ k[1];
    // The box numbers follow kGruposPar for u and kGruposImpar for t, so these indexes and the
    // layout written by SeparaSubchave must change together. The mask 0x3F discards the two bits
    // lying between neighbouring groups.
    return kSP[0][(u >> 26) & 0x3F] ^ kSP[2][(u >> 18) & 0x3F] ^ kSP[4][(u >> 10) & 0x3F] ^
           kSP[6][(u >> 2) & 0x3F] ^ kSP[7][(t >> 26) & 0x3F] ^ kSP[1][(t >> 18) & 0x3F] ^
           kSP[3][(t >> 10) & 0x3F] ^ kSP[5][(t >> 2) & 0x3F];
}

// One block in progress: its bytes, and the schedule and direction of each of its passes.
struct Via {
    const uint8_t* entrada;
    uint8_t* saida;
    // Both arrays hold one entry per pass, agendas[i] going with modos[i]. Only pointers are kept,
    // so the arrays must outlive the call.
    const DesAgendaChave* const* agendas;
    const int32_t* modos;
};

// Up to three DES passes on one or two independent blocks, whose rounds interleave so the
// processor overlaps their table look-ups. One initial and one final permutation per
// block: between passes they cancel, leaving only the swap of the halves. Each round pair
// leaves (l, r) as (L2i, R2i), so after a pass the pre-output is r, l. All inputs are read
// before any output is written.
template <int32_t passos, int32_t vias> void ProcessaVias(const Via* v) {
    uint32_t l[vias], r[vias];
    const uint32_t* k[vias];
    std::ptrdiff_t passo[vias];
#pragma GCC unroll 2
    // Every block is loaded before the first store at the end, which is what allows saida to equal
    // entrada.
    for (int32_t j = 0; j < vias; ++j) {
        l[j] = LeMetade(v[j].entrada);
        r[j] = LeMetade(v[j].entrada + 4);
        PermutacaoInicial(l[j], r[j]);
    }
#pragma GCC unroll 3
    for (int32_t i = 0; i < passos; ++i) {
#pragma GCC unroll 2
        for (int32_t j = 0; j < vias; ++j) {
            // A pass ends with its output halves in the order r, l, and the next pass reads them
            // as l, r. The swap is therefore needed before every pass but the first.
            if (i > 0) std::swap(l[j], r[j]);
            const bool decifra = v[j].modos[i] != DES_CRIPTOGRAFA;
            // Deciphering is the same network with the subkeys in reverse order: it starts at
            // words 30 and 31, the last round's subkey, and goes back two words per round.
            // Enciphering starts at word 0 and goes forward.
            k[j] = v[j].agendas[i]->subchaves + (decifra ? 30 : 0);
            passo[j] = decifra ? -2 : 2;
        }
#pragma GCC unroll 8
        // Eight turns of two rounds make the sixteen. The first half-step changes l from r and the
        // second changes r from the new l, so no swap is needed between rounds, but the two steps
        // cannot change places.
        for (int32_t rodada = 0; rodada < 8; ++rodada) {
#pragma GCC unroll 2
            for (int32_t j = 0; j < vias; ++j) {
                l[j] ^= Feistel(r[j], k[j]);
                k[j] += passo[j];
            }
#pragma GCC unroll 2
            for (int32_t j = 0; j < vias; ++j) {
                r[j] ^= Feistel(l[j], k[j]);
                k[j] += passo[j];
            }
        }
    }
#pragma GCC unroll 2
    for (int32_t j = 0; j < vias; ++j) {
        // The halves are passed as r, l because the standard joins the last round's right half
        // before its left one. From here on r holds the first four output bytes.
        PermutacaoFinal(r[j], l[j]);
        EscreveMetade(r[j], v[j].saida);
        EscreveMetade(l[j], v[j].saida + 4);
    }
}

template <int32_t passos>
void ProcessaPassos(const uint8_t* entrada, uint8_t* saida, const DesAgendaChave* const* agendas,
                    const int32_t* modos) {
    const Via v = {entrada, saida, agendas, modos};
    ProcessaVias<passos, 1>(&v);
}

// ECB over n bytes, two blocks at a time.
template <int32_t passos>
void ProcessaEcb(const uint8_t* entrada, std::size_t n, uint8_t* saida,
                 const DesAgendaChave* const* agendas, const int32_t* modos) {
    // For n = 29 the pair loop handles bytes 0 to 15, the single block 16 to 23, and the last 5
    // bytes are copied as they are.
    std::size_t i = 0;
    for (; i + 2 * DES_TAMANHO_BLOCO <= n; i += 2 * DES_TAMANHO_BLOCO) {
        const Via v[2] = {{entrada + i, saida + i, agendas, modos},
                          {entrada + i + 8, saida + i + 8, agendas, modos}};
        ProcessaVias<passos, 2>(v);
    }
    // The pair loop stops with fewer than 16 bytes left, so at most one complete block remains.
    if (i + DES_TAMANHO_BLOCO <= n) {
        ProcessaPassos<passos>(entrada + i, saida + i, agendas, modos);
        i += DES_TAMANHO_BLOCO;
    }
    // In place the tail is already where it belongs. An n below 8 goes straight to this copy.
    if (saida != entrada && i < n) std::memmove(saida + i, entrada + i, n - i);
}

} // namespace

DesAgendaChave::~DesAgendaChave() {
    // The subkeys reveal the key, so they are erased when the schedule goes out of scope,
    // including the temporary ones of the one-shot functions below. subchaves is an array member,
    // so sizeof spans all 32 words.
    ApagaBufferSeguro(subchaves, sizeof subchaves);
}

void DesPreparaChave(const uint8_t* chave, DesAgendaChave* agenda) {
    if (chave == nullptr || agenda == nullptr) return;
    const uint64_t bloco = static_cast<uint64_t>(LeMetade(chave)) << 32 | LeMetade(chave + 4);
    const uint64_t escolhida = DesPermuta(bloco, 64, kEscolhaPermutada1, 56);
    uint32_t c = static_cast<uint32_t>(escolhida >> 28) & 0x0FFFFFFFu;
    uint32_t d = static_cast<uint32_t>(escolhida) & 0x0FFFFFFFu;
    for (int32_t i = 0; i < 16; ++i) {
        // The rotations accumulate: each round turns the halves left by the round before, so the
        // subkeys can only be built in this order.
        c = DesDeslocaChave(c, kDeslocamentos[i]);
        d = DesDeslocaChave(d, kDeslocamentos[i]);
        uint32_t par = 0, impar = 0;
        for (int32_t p = 0; p < 4; ++p) {
            // p = 0 takes the top seven bits of the half and p = 3 the lowest seven. The pieces of
            // D use tables 4 to 7, matching the order in MontaTabelaPc2.
            const uint32_t vc = (c >> (21 - 7 * p)) & 0x7Fu;
            const uint32_t vd = (d >> (21 - 7 * p)) & 0x7Fu;
            par |= kPc2.par[p][vc] | kPc2.par[p + 4][vd];
            impar |= kPc2.impar[p][vc] | kPc2.impar[p + 4][vd];
        }
        // Round i owns words 2i and 2i + 1, the pair that Feistel reads as k[0] and k[1].
        agenda->subchaves[2 * i] = par;
        agenda->subchaves[2 * i + 1] = impar;
    }
}

void DesProcessaBlocoAgenda(int32_t modo, const uint8_t* entrada, const DesAgendaChave* agenda,
                            uint8_t* saida) {
    if (entrada == nullptr || agenda == nullptr || saida == nullptr) return;
    // With a single pass, the addresses of the two parameters serve as arrays of one element.
    ProcessaPassos<1>(entrada, saida, &agenda, &modo);
}

void DesTriploProcessaBlocoAgenda(const int32_t modos[3], const DesAgendaChave* const agendas[3],
                                  const uint8_t* entrada, uint8_t* saida) {
    if (modos == nullptr || agendas == nullptr || entrada == nullptr || saida == nullptr) return;
    // ProcessaVias follows each pointer without testing it, so one missing schedule makes the
    // whole call a no-op and saida stays untouched.
    for (int32_t i = 0; i < 3; ++i)
        if (agendas[i] == nullptr) return;
    ProcessaPassos<3>(entrada, saida, agendas, modos);
}

void DesProcessaBloco(int32_t modo, const uint8_t* entrada, const uint8_t* chave, uint8_t* saida) {
    // The key is tested before the schedule is built, because the constructor given a null key
    // would leave every subkey at zero.
    if (entrada == nullptr || chave == nullptr || saida == nullptr) return;
    const DesAgendaChave agenda(chave);
    DesProcessaBlocoAgenda(modo, entrada, &agenda, saida);
}

void DesTriploProcessaBloco(const int32_t modos[3], const uint8_t* const chaves[3],
                            const uint8_t* entrada, uint8_t* saida) {
    if (modos == nullptr || chaves == nullptr || entrada == nullptr || saida == nullptr) return;
    for (int32_t i = 0; i < 3; ++i)
        if (chaves[i] == nullptr) return;
    const DesAgendaChave a0(chaves[0]), a1(chaves[1]), a2(chaves[2]);
    // Listed in pass order, so that agendas[i] matches modos[i]. The three schedules are rebuilt
    // on every call; DesTriploProcessaBlocoAgenda avoids that when the keys stay the same.
    const DesAgendaChave* const agendas[3] = {&a0, &a1, &a2};
    DesTriploProcessaBlocoAgenda(modos, agendas, entrada, saida);
}

void TdeaCriptografaBloco(const uint8_t* entrada, const uint8_t* k1, const uint8_t* k2,
                          const uint8_t* k3, uint8_t* saida) {
    // With three equal keys the second pass undoes the first, and the result is that of single
    // DES.
    const int32_t modos[3] = {DES_CRIPTOGRAFA, DES_DECRIPTOGRAFA, DES_CRIPTOGRAFA};
    const uint8_t* const chaves[3] = {k1, k2, k3};
    DesTriploProcessaBloco(modos, chaves, entrada, saida);
}

void TdeaDecriptografaBloco(const uint8_t* entrada, const uint8_t* k1, const uint8_t* k2,
                            const uint8_t* k3, uint8_t* saida) {
    const int32_t modos[3] = {DES_DECRIPTOGRAFA, DES_CRIPTOGRAFA, DES_DECRIPTOGRAFA};
    // Undoing the three passes means taking the last one first, so the key order is reversed along
    // with the modes.
    const uint8_t* const chaves[3] = {k3, k2, k1};
    DesTriploProcessaBloco(modos, chaves, entrada, saida);
}

void DesProcessaEcb(int32_t modo, const uint8_t* entrada, std::size_t n, const uint8_t* chave,
                    uint8_t* saida) {
    if (entrada == nullptr || chave == nullptr || saida == nullptr) return;
    const DesAgendaChave agenda(chave);
    const DesAgendaChave* agendas[1] = {&agenda};
    ProcessaEcb<1>(entrada, n, saida, agendas, &modo);
}

void TdeaProcessaEcb(int32_t modo, const uint8_t* entrada, std::size_t n, const uint8_t* k1,
                     const uint8_t* k2, const uint8_t* k3, uint8_t* saida) {
    if (entrada == nullptr || k1 == nullptr || k2 == nullptr || k3 == nullptr || saida == nullptr)
        return;
    const DesAgendaChave a1(k1), a2(k2), a3(k3);
    const bool cifra = modo == DES_CRIPTOGRAFA;
    // Modes and schedules are both chosen from cifra: deciphering flips every mode and swaps the
    // outer schedules, while a2 stays in the middle. Changing one without the other would break
    // the inverse.
    const int32_t modos[3] = {cifra ? DES_CRIPTOGRAFA : DES_DECRIPTOGRAFA,
                              cifra ? DES_DECRIPTOGRAFA : DES_CRIPTOGRAFA,
                              cifra ? DES_CRIPTOGRAFA : DES_DECRIPTOGRAFA};
    const DesAgendaChave* const agendas[3] = {cifra ? &a1 : &a3, &a2, cifra ? &a3 : &a1};
    ProcessaEcb<3>(entrada, n, saida, agendas, modos);
}

void DesProcessaParAgenda(int32_t modo0, uint8_t* bloco0, const DesAgendaChave* agenda0,
                          int32_t modo1, uint8_t* bloco1, const DesAgendaChave* agenda1) {
    if (bloco0 == nullptr || agenda0 == nullptr || bloco1 == nullptr || agenda1 == nullptr)
        return;
    // Each block is both input and output. The two entries keep their own mode and schedule, so
    // one block may be enciphered while the other is deciphered.
    const Via v[2] = {{bloco0, bloco0, &agenda0, &modo0}, {bloco1, bloco1, &agenda1, &modo1}};
    ProcessaVias<1, 2>(v);
}
