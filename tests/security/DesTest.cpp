/*
 * Checks single DES and triple DES against published vectors and against OpenSSL. Hex text is
 * decoded to bytes, run through the block or ECB functions, and encoded again, so a failed
 * comparison prints readable values. Fixed vectors pin the results first, then seeded random keys
 * and blocks compare each result with OpenSSL's low-level DES calls. Those calls are marked
 * deprecated from OpenSSL 3 on, so the suppressing macro has to be defined before their header is
 * included.
 */
#include "security/Des.h"

#include "AuxiliarHex.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each string holds 16 hex digits, that is 8 bytes. The expected results are compared as text with
// what ParaHex returns, so they must stay in upper case without separators.
struct VetorDes {
    const char* chave;
    const char* claro;
    const char* cifrado;
};

// Known answers of FIPS 46-3 / FIPS 81 and the SP 800-17 tests (variable plaintext,
// variable key, permutation and substitution tables).
constexpr VetorDes kVetores[] = {
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
    {"0101010101010101", "0800000000000000", "20B9E767B2FB1456"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"1007103489988020", "0000000000000000", "0C0CC00C83EA48FD"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
};

// Goes from hex to hex through one block call. Both strings must decode to at least 8 bytes,
// because only their pointers are passed on and no length goes with them.
std::string Processa(int32_t modo, const std::string& bloco, const std::string& chave) {
    const auto b = DeHex(bloco);
    const auto k = DeHex(chave);
    uint8_t saida[8];
    DesProcessaBloco(modo, b.data(), k.data(), saida);
    return ParaHex(saida, 8);
}

// Each row is used twice: clear to cipher, then cipher to clear with the same key. The trace
// prints only the key, and 0101010101010101 is shared by several rows, so the printed values tell
// those rows apart.
TEST(Des, KnownAnswersBothDirections) {
    for (const auto& v : kVetores) {
        SCOPED_TRACE(v.chave);
        EXPECT_EQ(Processa(DES_CRIPTOGRAFA, v.claro, v.chave), v.cifrado);
        EXPECT_EQ(Processa(DES_DECRIPTOGRAFA, v.cifrado, v.chave), v.claro);
        // Any mode other than 0 deciphers.
        EXPECT_EQ(Processa(7, v.cifrado, v.chave), v.claro);
    }
}

TEST(Des, ParityBitsIgnoredAndInPlace) {
    auto k = DeHex("133457799BBCDFF1");
    // Flips the lowest bit of every key byte, the DES parity bit: 13 becomes 12 and 34 becomes 35.
    // The cipher must still be the one listed for the original key.
    for (auto& b : k)
        b ^= 1;
    EXPECT_EQ(Processa(DES_CRIPTOGRAFA, "0123456789ABCDEF", ParaHex(k.data(), 8)),
              "85E813540F0AB405");

    // Input and output are the same buffer here, so the function must finish reading the block
    // before it overwrites it. The key still has its parity bits flipped.
    auto bloco = DeHex("0123456789ABCDEF");
    DesProcessaBloco(DES_CRIPTOGRAFA, bloco.data(), k.data(), bloco.data());
    EXPECT_EQ(ParaHex(bloco.data(), 8), "85E813540F0AB405");
    DesProcessaBloco(DES_DECRIPTOGRAFA, bloco.data(), k.data(), bloco.data());
    EXPECT_EQ(ParaHex(bloco.data(), 8), "0123456789ABCDEF");
}

// The output starts as zeros, so nonzero bytes written by a call with a missing input, key or
// middle triple DES key would show up. The call with a null output has nothing to compare and
// passes by returning.
TEST(Des, NullArgumentsWriteNothing) {
    uint8_t bloco[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t saida[8] = {};
    DesProcessaBloco(DES_CRIPTOGRAFA, nullptr, bloco, saida);
    DesProcessaBloco(DES_CRIPTOGRAFA, bloco, nullptr, saida);
    DesProcessaBloco(DES_CRIPTOGRAFA, bloco, bloco, nullptr);
    TdeaCriptografaBloco(bloco, bloco, nullptr, bloco, saida);
    for (uint8_t b : saida)
        EXPECT_EQ(b, 0);
}

// OpenSSL's DES on one block; the low-level API needs no provider.
void DesOpenssl(int32_t modo, const uint8_t* entrada, const uint8_t* chave, uint8_t* saida) {
    DES_cblock k;
    std::memcpy(k, chave, 8);
    DES_key_schedule agenda;
    // The unchecked form accepts keys with wrong parity and weak keys. Random bytes have correct
    // parity in all eight positions only once in 256 keys on average, so the checking form would
    // refuse nearly all of them.
    DES_set_key_unchecked(&k, &agenda);
    DES_cblock de, para;
    std::memcpy(de, entrada, 8);
    DES_ecb_encrypt(&de, &para, &agenda, modo == DES_CRIPTOGRAFA ? DES_ENCRYPT : DES_DECRYPT);
    std::memcpy(saida, para, 8);
}

TEST(Des, MatchesOpensslOnRandomKeysAndBlocks) {
    // The fixed seed repeats the same sequence on each run, so a reported key and block can be
    // reproduced.
    std::mt19937 gerador(4601);
    for (int32_t i = 0; i < 3000; ++i) {
        const auto k = BytesAleatorios(gerador, 8);
        const auto b = BytesAleatorios(gerador, 8);
        // The random block serves as clear text and as cipher text, since DES maps the 8-byte
        // blocks one to one and any block can be deciphered.
        for (int32_t modo : {DES_CRIPTOGRAFA, DES_DECRIPTOGRAFA}) {
            uint8_t nosso[8], deles[8];
            DesProcessaBloco(modo, b.data(), k.data(), nosso);
            DesOpenssl(modo, b.data(), k.data(), deles);
            ASSERT_EQ(ParaHex(nosso, 8), ParaHex(deles, 8))
                << "key " << ParaHex(k.data(), 8) << " block " << ParaHex(b.data(), 8);
        }
    }
}

TEST(Tdea, Sp80067Example) {
    const auto k1 = DeHex("0123456789ABCDEF");
    const auto k2 = DeHex("23456789ABCDEF01");
    const auto k3 = DeHex("456789ABCDEF0123");
    // The spelling must stay as it is, because the expected cipher belongs to these exact 24
    // bytes, three whole blocks with no tail.
    const char* claro = "The qufck brown fox jump";
    uint8_t cifrado[24];
    TdeaProcessaEcb(DES_CRIPTOGRAFA, reinterpret_cast<const uint8_t*>(claro), 24, k1.data(),
                    k2.data(), k3.data(), cifrado);
    EXPECT_EQ(ParaHex(cifrado, 24), "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
    uint8_t volta[24];
    TdeaProcessaEcb(DES_DECRIPTOGRAFA, cifrado, 24, k1.data(), k2.data(), k3.data(), volta);
    // The length is given explicitly because the 24 recovered bytes carry no terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(volta), 24), claro);
}

// With one key in all three places the middle decipher pass undoes the first encipher pass, and
// the last pass leaves the plain DES result. The single DES table therefore serves here too.
TEST(Tdea, OneKeyThreeTimesIsSingleDes) {
    for (const auto& v : kVetores) {
        const auto k = DeHex(v.chave);
        const auto b = DeHex(v.claro);
        uint8_t saida[8];
        TdeaCriptografaBloco(b.data(), k.data(), k.data(), k.data(), saida);
        EXPECT_EQ(ParaHex(saida, 8), v.cifrado);
    }
}

TEST(Tdea, MatchesOpensslEde3OnRandomKeys) {
    std::mt19937 gerador(4602);
    for (int32_t i = 0; i < 2000; ++i) {
        const auto k = BytesAleatorios(gerador, 24);
        const auto b = BytesAleatorios(gerador, 8);
        DES_cblock c1, c2, c3;
        // The 24 random bytes are cut into three keys at offsets 0, 8 and 16, the same offsets
        // handed to the tested functions below.
        std::memcpy(c1, k.data(), 8);
        std::memcpy(c2, k.data() + 8, 8);
        std::memcpy(c3, k.data() + 16, 8);
        DES_key_schedule a1, a2, a3;
        DES_set_key_unchecked(&c1, &a1);
        DES_set_key_unchecked(&c2, &a2);
        DES_set_key_unchecked(&c3, &a3);

        DES_cblock bloco, deles;
        std::memcpy(bloco, b.data(), 8);
        uint8_t nosso[8], volta[8];
        TdeaCriptografaBloco(b.data(), k.data(), k.data() + 8, k.data() + 16, nosso);
        DES_ecb3_encrypt(&bloco, &deles, &a1, &a2, &a3, DES_ENCRYPT);
        ASSERT_EQ(ParaHex(nosso, 8), ParaHex(deles, 8));
        // Deciphering takes the keys in the same order as enciphering; the caller doesn't reverse
        // them. The next call deciphers the untouched random block, so that direction is also
        // compared with OpenSSL and not just with its own inverse.
        TdeaDecriptografaBloco(nosso, k.data(), k.data() + 8, k.data() + 16, volta);
        ASSERT_EQ(ParaHex(volta, 8), ParaHex(b.data(), 8));
        TdeaDecriptografaBloco(b.data(), k.data(), k.data() + 8, k.data() + 16, nosso);
        DES_ecb3_encrypt(&bloco, &deles, &a1, &a2, &a3, DES_DECRYPT);
        ASSERT_EQ(ParaHex(nosso, 8), ParaHex(deles, 8));
    }
}

// Every order of the three passes (E-D-E, D-E-D, E-E-E, ...) against three OpenSSL passes,
// and the inverse order (modes flipped, keys reversed) returning the block.
TEST(Tdea, AnyPassOrderMatchesOpensslAndInverts) {
    std::mt19937 gerador(4603);
    for (int32_t padrao = 0; padrao < 8; ++padrao) {
        // Each bit of the pattern is the mode of one pass, lowest bit first. Pattern 2 gives 0, 1,
        // 0, which is E-D-E, and pattern 5 gives 1, 0, 1, which is D-E-D.
        const int32_t modos[3] = {padrao & 1, (padrao >> 1) & 1, (padrao >> 2) & 1};
        for (int32_t i = 0; i < 200; ++i) {
            const auto k = BytesAleatorios(gerador, 24);
            const auto b = BytesAleatorios(gerador, 8);
            const uint8_t* const chaves[3] = {k.data(), k.data() + 8, k.data() + 16};
            uint8_t nosso[8], a[8], c[8], deles[8];
            DesTriploProcessaBloco(modos, chaves, b.data(), nosso);
            DesOpenssl(modos[0], b.data(), chaves[0], a);
            DesOpenssl(modos[1], a, chaves[1], c);
            DesOpenssl(modos[2], c, chaves[2], deles);
            ASSERT_EQ(ParaHex(nosso, 8), ParaHex(deles, 8)) << "pattern " << padrao;

            // Undoing the passes needs both the flip and the reversal. Pattern 1 has modes 1, 0,
            // 0, so its inverse is 1, 1, 0 with the third key first; flipping alone would give 0,
            // 1, 1.
            const int32_t inversos[3] = {1 - modos[2], 1 - modos[1], 1 - modos[0]};
            const uint8_t* const invertidas[3] = {chaves[2], chaves[1], chaves[0]};
            DesTriploProcessaBloco(inversos, invertidas, nosso, nosso);
            ASSERT_EQ(ParaHex(nosso, 8), ParaHex(b.data(), 8)) << "pattern " << padrao;
        }
    }
}

TEST(DesEcb, CompleteBlocksProcessedTailKeptInPlaceOrCopied) {
    std::mt19937 gerador(4604);
    const auto k = BytesAleatorios(gerador, 24);
    // The sizes cover no data, a tail alone, exactly one block, two blocks with a 4-byte tail, and
    // eight full blocks.
    for (std::size_t n : {0u, 5u, 8u, 20u, 64u}) {
        SCOPED_TRACE(n);
        const auto claro = BytesAleatorios(gerador, n);
        // The extra byte past n is a guard: it must still be 0xEE after the call, which shows that
        // the output stops at n bytes.
        std::vector<uint8_t> saida(n + 1, 0xEE);
        DesProcessaEcb(DES_CRIPTOGRAFA, claro.data(), n, k.data(), saida.data());
        std::vector<uint8_t> triplo(n + 1, 0xEE);
        TdeaProcessaEcb(DES_CRIPTOGRAFA, claro.data(), n, k.data(), k.data() + 8, k.data() + 16,
                        triplo.data());
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            uint8_t um[8], tres[8];
            DesProcessaBloco(DES_CRIPTOGRAFA, claro.data() + i, k.data(), um);
            TdeaCriptografaBloco(claro.data() + i, k.data(), k.data() + 8, k.data() + 16, tres);
            EXPECT_EQ(ParaHex(saida.data() + i, 8), ParaHex(um, 8));
            EXPECT_EQ(ParaHex(triplo.data() + i, 8), ParaHex(tres, 8));
        }
        // Rounds down to whole blocks: for n = 20 this is 16, so bytes 16 to 19 must arrive in the
        // output unchanged.
        const std::size_t cauda = n / 8 * 8;
        EXPECT_EQ(ParaHex(saida.data() + cauda, n - cauda),
                  ParaHex(claro.data() + cauda, n - cauda));
        EXPECT_EQ(ParaHex(triplo.data() + cauda, n - cauda),
                  ParaHex(claro.data() + cauda, n - cauda));
        EXPECT_EQ(saida[n], 0xEE);
        EXPECT_EQ(triplo[n], 0xEE);

        // In place, back to the clear data.
        DesProcessaEcb(DES_DECRIPTOGRAFA, saida.data(), n, k.data(), saida.data());
        TdeaProcessaEcb(DES_DECRIPTOGRAFA, triplo.data(), n, k.data(), k.data() + 8, k.data() + 16,
                        triplo.data());
        EXPECT_EQ(ParaHex(saida.data(), n), ParaHex(claro.data(), n));
        EXPECT_EQ(ParaHex(triplo.data(), n), ParaHex(claro.data(), n));
    }
}

} // namespace
