/*
 * Exercises the Vetor hash table from outside: how integer keys map to buckets, who owns a stored
 * value, and how bad arguments are refused. The fixture compares the count of live tracked blocks
 * before and after a test, so a table or owned copy left behind fails the test that leaked it.
 * Tests must therefore destroy the tables they create.
 */
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesVetor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

class VetorTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(MemoriaBlocosVivos(), blocos); }
    int32_t blocos = MemoriaBlocosVivos();
};

bool NoBalde(const Vetor* v, int32_t balde, int32_t chave) {
    for (const EntradaVetor* e = v->baldes[balde]; e; e = e->proximo)
        if (e->chave == chave) return true;
    return false;
}

TEST_F(VetorTest, BaldeEhOModuloDoValorAbsoluto) {
    // 3, -3 and 13 collide in bucket 3. The magnitude of INT32_MIN, 2147483648, does not fit in
    // int32_t, yet its bucket must still be 2147483648 % 10 = 8.
    const struct {
        int32_t chave;
        int32_t balde;
    } casos[] = {{0, 0}, {3, 3}, {-3, 3}, {13, 3}, {-17, 7}, {INT32_MAX, 7}, {INT32_MIN, 8}};
    Vetor* v = VetorCria(10);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.chave);
        ASSERT_EQ(VetorDefineInteiro(v, c.chave, c.chave), 0);
        EXPECT_TRUE(NoBalde(v, c.balde, c.chave));
    }
    // Keys sharing a bucket stay apart.
    for (const auto& c : casos)
        EXPECT_EQ(VetorObtemInteiro(v, c.chave, 1), c.chave);
    VetorDestroi(v);

    // Zero and negative requests fall back to 113 buckets.
    for (int32_t pedido : {0, -4}) {
        Vetor* padrao = VetorCria(pedido);
        EXPECT_EQ(padrao->quantidadeBaldes, 113);
        VetorDestroi(padrao);
    }
}

TEST_F(VetorTest, CopiaEReferencia) {
    Vetor* v = VetorCria(0);
    char texto[] = "mensagem";
    ASSERT_EQ(VetorDefineReferencia(v, 5, texto), 0);
    EXPECT_EQ(VetorObtem(v, 5), texto);
    // Taken with key 5 already present, so replacing its value adds just the copy to the count.
    int32_t semCopia = MemoriaBlocosVivos();

    ASSERT_EQ(VetorDefineCopia(v, 5, texto), 0);
    auto* copia = static_cast<char*>(VetorObtem(v, 5));
    EXPECT_NE(copia, texto);
    EXPECT_STREQ(copia, "mensagem");
    EXPECT_EQ(MemoriaBlocosVivos(), semCopia + 1);
    texto[0] = 'X';
    EXPECT_STREQ(copia, "mensagem");

    ASSERT_EQ(VetorDefineReferencia(v, 5, texto), 0);
    EXPECT_EQ(MemoriaBlocosVivos(), semCopia); // owned copy released on replacement
    EXPECT_EQ(VetorObtem(v, 6), nullptr);

    // A null source is stored as an empty string, not as a null pointer.
    ASSERT_EQ(VetorDefineCopia(v, 7, nullptr), 0);
    auto* vazio = static_cast<char*>(VetorObtem(v, 7));
    ASSERT_NE(vazio, nullptr);
    EXPECT_EQ(vazio[0], '\0');

    // Integers are kept as decimal text, so both getters can read them.
    VetorDefineInteiro(v, 8, -250);
    EXPECT_STREQ(static_cast<char*>(VetorObtem(v, 8)), "-250");
    EXPECT_EQ(VetorObtemInteiro(v, 8, 0), -250);
    EXPECT_EQ(VetorObtemInteiro(v, 9, 33), 33);

    ASSERT_EQ(VetorLimpa(v), 0);
    EXPECT_EQ(VetorObtem(v, 8), nullptr);
    EXPECT_STREQ(texto, "Xensagem"); // references are not touched
    VetorDestroi(v);
}

TEST_F(VetorTest, ArgumentosInvalidos) {
    Vetor* v = VetorCria(3);
    EXPECT_EQ(VetorDefine(v, 1, "x", -1, 1), -1);
    // The largest accepted size is 0xFFFF; a refused call leaves no entry behind.
    EXPECT_EQ(VetorDefine(v, 1, nullptr, 0x10000, 1), -1);
    EXPECT_EQ(VetorObtem(v, 1), nullptr);
    EXPECT_EQ(VetorDefine(v, 1, nullptr, 0xFFFF, 1), 0);
    VetorDestroi(v);
    EXPECT_EQ(VetorDefine(nullptr, 1, "x", 1, 1), -1);
    EXPECT_EQ(VetorObtem(nullptr, 1), nullptr);
    EXPECT_EQ(VetorObtemInteiro(nullptr, 1, 4), 4);
    EXPECT_EQ(VetorLimpa(nullptr), -1);
    EXPECT_EQ(VetorDestroi(nullptr), -1);
}

} // namespace
