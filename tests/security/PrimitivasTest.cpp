// Kept DES key schedules and both SHA-256 compressions, without the OpenSSL oracle, so they
// also run in the Windows build.
#include "security/Des.h"
#include "security/Sha256.h"

#include "AuxiliarHex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DesAgenda, KeptScheduleGivesTheKnownAnswersOnEveryBlock) {
    // FIPS 81 / SP 800-17 vectors; one schedule serves many blocks in both directions.
    const struct {
        const char* chave;
        const char* claro;
        const char* cifrado;
    } casos[] = {
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    };
    for (const auto& c : casos) {
        const auto k = DeHex(c.chave);
        // The schedule is built once per key and then serves six calls, three in each direction.
        const DesAgendaChave agenda(k.data());
        // Repeating the round trip would expose a call that changes the schedule, since later
        // rounds would then miss the known answers.
        for (int32_t vez = 0; vez < 3; ++vez) {
            auto b = DeHex(c.claro);
            // The block is transformed in place, so the decipher call below takes this call's
            // output as its input.
            DesProcessaBlocoAgenda(DES_CRIPTOGRAFA, b.data(), &agenda, b.data());
            EXPECT_EQ(ParaHex(b.data(), 8), c.cifrado);
            DesProcessaBlocoAgenda(DES_DECRIPTOGRAFA, b.data(), &agenda, b.data());
            EXPECT_EQ(ParaHex(b.data(), 8), c.claro);
        }
    }
}

TEST(DesAgenda, TripleWithKeptSchedulesIsTheSp80067Example) {
    const auto k1 = DeHex("0123456789ABCDEF");
    const auto k2 = DeHex("23456789ABCDEF01");
    const auto k3 = DeHex("456789ABCDEF0123");
    const DesAgendaChave a1(k1.data()), a2(k2.data()), a3(k3.data());
    const DesAgendaChave* const agendas[3] = {&a1, &a2, &a3};
    // Mode i goes with schedule i: encipher with the first key, decipher with the second, encipher
    // with the third.
    const int32_t ede[3] = {DES_CRIPTOGRAFA, DES_DECRIPTOGRAFA, DES_CRIPTOGRAFA};
    const char* claro = "The qufck brown fox jump";
    std::string cifrado;
    for (int32_t i = 0; i < 3; ++i) {
        uint8_t b[8];
        // Block i starts at byte 8 * i of the 24-byte text and adds 16 hex digits, giving 48 in
        // the end.
        DesTriploProcessaBlocoAgenda(ede, agendas, reinterpret_cast<const uint8_t*>(claro) + 8 * i,
                                     b);
        cifrado += ParaHex(b, 8);
    }
    EXPECT_EQ(cifrado, "A826FD8CE53B855FCCE21C8112256FE668D5C05DD9B6B900");
    // The same through the one-block and ECB forms, and NULL schedules write nothing.
    uint8_t ecb[24];
    TdeaProcessaEcb(DES_CRIPTOGRAFA, reinterpret_cast<const uint8_t*>(claro), 24, k1.data(),
                    k2.data(), k3.data(), ecb);
    EXPECT_EQ(ParaHex(ecb, 24), cifrado);
    uint8_t nada[8] = {};
    // Only the middle schedule is missing, so the output must stay untouched even though the first
    // pass could have run. The same zeroed buffer then serves the single-block call without a
    // schedule.
    const DesAgendaChave* const faltando[3] = {&a1, nullptr, &a3};
    DesTriploProcessaBlocoAgenda(ede, faltando, ecb, nada);
    DesProcessaBlocoAgenda(DES_CRIPTOGRAFA, ecb, nullptr, nada);
    EXPECT_EQ(ParaHex(nada, 8), "0000000000000000");
}

// Two blocks side by side, each with its own key and direction, give what two single calls
// give.
TEST(DesAgenda, PairEqualsTwoSingleBlocks) {
    std::mt19937 gerador(4613);
    for (int32_t i = 0; i < 200; ++i) {
        const auto k = BytesAleatorios(gerador, 16);
        auto b = BytesAleatorios(gerador, 16);
        const DesAgendaChave a0(k.data()), a1(k.data() + 8);
        // The two low bits of i choose the directions, so i = 0 to 3 gives 0/0, 1/0, 0/1 and 1/1.
        // The 200 rounds run each combination 50 times.
        const int32_t m0 = i & 1, m1 = (i >> 1) & 1;
        uint8_t s0[8], s1[8];
        // The single results must be taken first, because the pair call overwrites both halves of
        // the buffer.
        DesProcessaBlocoAgenda(m0, b.data(), &a0, s0);
        DesProcessaBlocoAgenda(m1, b.data() + 8, &a1, s1);
        DesProcessaParAgenda(m0, b.data(), &a0, m1, b.data() + 8, &a1);
        ASSERT_EQ(ParaHex(b.data(), 8), ParaHex(s0, 8));
        ASSERT_EQ(ParaHex(b.data() + 8, 8), ParaHex(s1, 8));
    }
}

std::string Sha256Hex(const std::string& texto) {
    uint8_t d[SHA256_TAMANHO_DIGEST];
    Sha256Calcula(texto.data(), texto.size(), d);
    return ParaHex(d, sizeof(d));
}

// Runs the body on the portable compression and, when the CPU has them, on the extensions.
class Sha256Caminhos : public ::testing::TestWithParam<bool> {
  protected:
    // The parameter is true for the portable path. The path is set before the query because the
    // answer of Sha256UsaExtensoes follows that setting. Skipping here keeps the test body from
    // running on a CPU that can't take the other path.
    void SetUp() override {
        Sha256ForcaPortavel(GetParam());
        if (!GetParam() && !Sha256UsaExtensoes()) GTEST_SKIP() << "CPU without SHA extensions";
    }
    // This also runs after a skipped or failed test, so a forced path doesn't reach the tests that
    // follow.
    void TearDown() override { Sha256ForcaPortavel(false); }
};

TEST_P(Sha256Caminhos, Fips180KnownAnswers) {
    // Confirms that the intended path is active; without this, both variants could pass on the
    // same compression.
    EXPECT_EQ(Sha256UsaExtensoes(), !GetParam());
    EXPECT_EQ(Sha256Hex("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1");
    EXPECT_EQ(Sha256Hex(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
              "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
}

// Both compressions agree on random data of every length around the block boundaries, fed
// whole and in pieces.
TEST_P(Sha256Caminhos, AgreesWithTheOtherPath) {
    std::mt19937 gerador(4612);
    // The lengths go 0, 7, 14 and so on up to 294, among them 56, 63 and 119, which lie close to
    // where the padding needs another block.
    for (std::size_t n = 0; n < 300; n += 7) {
        const auto dados = BytesAleatorios(gerador, n);
        uint8_t este[32], outro[32], pedacos[32];
        Sha256Calcula(dados.data(), n, este);
        Sha256Contexto c;
        Sha256Inicia(&c);
        // For n = 119 the pieces are 50, 50 and 19 bytes. For n = 0 nothing is fed and the digest
        // is that of the empty message.
        for (std::size_t i = 0; i < n; i += 50)
            Sha256Atualiza(&c, dados.data() + i, std::min<std::size_t>(50, n - i));
        Sha256Finaliza(&c, pedacos);
        // Only this one digest uses the opposite path. The setting is put back before the
        // comparisons, so the next length again starts on the path under test.
        Sha256ForcaPortavel(!GetParam());
        Sha256Calcula(dados.data(), n, outro);
        Sha256ForcaPortavel(GetParam());
        ASSERT_EQ(ParaHex(este, 32), ParaHex(outro, 32)) << n;
        ASSERT_EQ(ParaHex(este, 32), ParaHex(pedacos, 32)) << n;
    }
}

// The function at the end supplies readable test name suffixes in place of the default index
// numbers. They must be unique and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Compressao, Sha256Caminhos, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? std::string("Portavel") : std::string("Extensoes");
                         });

} // namespace
