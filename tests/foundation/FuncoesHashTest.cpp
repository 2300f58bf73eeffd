/*
 * Exercises a string-keyed hash table through its public functions: storing owned copies or plain
 * references, reading them back, walking the keys and tearing the table down. The tests share a
 * fixture that compares the number of tracked memory blocks before and after, so a missing release
 * fails a test even when its own checks pass. A test that makes a table with HashCria must
 * therefore destroy it before it ends. Key order is observed by feeding each returned key back
 * into HashProximaChave until it answers null.
 */
#include "foundation/FuncoesHash.h"
#include "foundation/FuncoesMemoria.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

class HashTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(MemoriaBlocosVivos(), blocos); }
    // Initialised while the fixture is constructed, so it holds the count from before the test
    // body. An ASSERT that returns early and leaves its table alive also shows up as a difference
    // in TearDown.
    int32_t blocos = MemoriaBlocosVivos();
};

// A null key starts the walk. Keys are copied into strings, so the result stays usable after the
// table is cleared or destroyed.
std::vector<std::string> Chaves(TabelaHash* t) {
    std::vector<std::string> v;
    for (const char* k = HashProximaChave(t, nullptr); k; k = HashProximaChave(t, k))
        v.push_back(k);
    return v;
}

// With sensivel 0 the key is kept in capitals, accented Latin-1 letters included: \xE7 becomes
// \xC7. With 1 the bytes stay as given, so "chave" does not find "CHAVE".
TEST_F(HashTest, CaixaDasChaves) {
    const struct {
        int32_t sensivel;
        const char* guardada;
        const char* procurada;
        bool acha;
        const char* iterada;
    } casos[] = {
        {0, "Chave", "chave", true, "CHAVE"},
        {0, "CHAVE", "cHaVe", true, "CHAVE"},
        {0, "a\xE7\xE3o", "A\xC7\xC3O", true, "A\xC7\xC3O"},
        {0, "\xC9tica", "\xE9TICA", true, "\xC9TICA"},
        {1, "CHAVE", "chave", false, "CHAVE"},
        {1, "CHAVE", "CHAVE", true, "CHAVE"},
        {1, "Chave", "Chave", true, "Chave"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.guardada) + " / " + c.procurada);
        TabelaHash* t = HashCria(0, c.sensivel);
        ASSERT_EQ(HashDefineTexto(t, c.guardada, "v"), 0);
        void* v = HashObtem(t, c.procurada);
        if (c.acha)
            EXPECT_STREQ(static_cast<char*>(v), "v");
        else
            EXPECT_EQ(v, nullptr);
        EXPECT_EQ(Chaves(t), std::vector<std::string>{c.iterada});
        HashDestroi(t);
    }
}

TEST_F(HashTest, RedefinirMantemUmaEntradaELiberaACopiaSubstituida) {
    TabelaHash* t = HashCria(7, 0);
    ASSERT_EQ(HashDefineTexto(t, "k", "primeiro"), 0);
    // Measured with one copy stored. An equal count after the second definition means the new copy
    // took the place of the old one, and "K" hit the same entry as "k".
    int32_t comCopia = MemoriaBlocosVivos();
    ASSERT_EQ(HashDefineTexto(t, "K", "segundo"), 0);
    EXPECT_EQ(MemoriaBlocosVivos(), comCopia);
    EXPECT_EQ(Chaves(t).size(), 1u);

    static char externo[] = "externo";
    // A last argument of 0 stores the pointer itself with the length given, here 3, without
    // measuring the text. The table must not release it.
    ASSERT_EQ(HashDefine(t, "k", externo, 3, 0), 0);
    EXPECT_EQ(MemoriaBlocosVivos(), comCopia - 1); // the owned copy went back
    int32_t tamanho = -1, possuido = -1;
    EXPECT_EQ(HashObtemEx(t, "k", &tamanho, &possuido), externo);
    EXPECT_EQ(tamanho, 3);
    EXPECT_EQ(possuido, 0);

    // Back to a copy: only length bytes are taken, and a NUL follows them.
    ASSERT_EQ(HashDefine(t, "k", externo, 3, 1), 0);
    auto* copia = static_cast<char*>(HashObtemEx(t, "k", &tamanho, &possuido));
    EXPECT_NE(copia, externo);
    EXPECT_STREQ(copia, "ext");
    EXPECT_EQ(possuido, 1);
    EXPECT_EQ(MemoriaBlocosVivos(), comCopia);

    // A copy made from the entry's own value survives the release of the old one.
    ASSERT_EQ(HashDefine(t, "k", copia + 1, 2, 1), 0);
    EXPECT_STREQ(static_cast<char*>(HashObtem(t, "k")), "xt");
    HashDestroi(t);
}

TEST_F(HashTest, ValoresSemDados) {
    TabelaHash* t = HashCria(0, 1);
    int32_t tamanho = -1, possuido = -1;
    // Null data with a length gives an owned block of zeros. Five bytes are compared for a length
    // of 4 because a NUL follows the data.
    ASSERT_EQ(HashDefine(t, "zeros", nullptr, 4, 1), 0);
    auto* z = static_cast<unsigned char*>(HashObtemEx(t, "zeros", &tamanho, &possuido));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(tamanho, 4);
    EXPECT_EQ(std::memcmp(z, "\0\0\0\0\0", 5), 0);

    // Null text is stored as an owned, readable block of length 0, so a lookup can still tell it
    // from an absent key, which gives null.
    ASSERT_EQ(HashDefineTexto(t, "nulo", nullptr), 0);
    auto* n = static_cast<char*>(HashObtemEx(t, "nulo", &tamanho, &possuido));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(tamanho, 0);
    EXPECT_EQ(possuido, 1);
    EXPECT_EQ(n[0], '\0');

    ASSERT_EQ(HashDefineTexto(t, "texto", "abc"), 0);
    HashObtemEx(t, "texto", &tamanho, nullptr);
    EXPECT_EQ(tamanho, 4); // the NUL counted
    EXPECT_EQ(HashObtem(t, "ausente"), nullptr);
    HashDestroi(t);
}

TEST_F(HashTest, InteirosIdaEVolta) {
    TabelaHash* t = HashCria(0, 0);
    // INT32_MIN has no positive counterpart in 32 bits, so it breaks a conversion that negates
    // first. The fallback 99 is not among the values, which keeps a stored 0 distinct from a
    // failed read.
    for (int32_t v : {0, 7, -1, -12345, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(v);
        ASSERT_EQ(HashDefineInteiro(t, "n", v), 0);
        EXPECT_EQ(HashObtemInteiro(t, "n", 99), v);
        EXPECT_EQ(HashObtemInteiroOuZero(t, "N"), v);
    }
    HashDefineInteiro(t, "menos", -42);
    EXPECT_STREQ(static_cast<char*>(HashObtem(t, "menos")), "-42");
    HashDefineTexto(t, "letras", "abc");
    HashDefineTexto(t, "vazio", "");
    // Integers live in the table as decimal text, so any entry can be asked for as a number; text
    // without digits gives the caller's default, just as a missing key does.
    EXPECT_EQ(HashObtemInteiro(t, "letras", 99), 99);
    EXPECT_EQ(HashObtemInteiro(t, "vazio", 99), 99);
    EXPECT_EQ(HashObtemInteiro(t, "ausente", 99), 99);
    EXPECT_EQ(HashObtemInteiroOuZero(t, "ausente"), 0);
    HashDestroi(t);
}

// Bytes above 0x7F count as negative. \xE9 is -23, which wraps to 2^32 - 23 and leaves 106 when
// divided by 113; read as unsigned 233 it would leave 7.
TEST_F(HashTest, FuncaoPadraoComBytesComSinal) {
    const struct {
        const char* chave;
        uint32_t baldes;
        uint32_t balde;
    } casos[] = {
        {"", 113, 0},       {"AB", 113, 22},    {"AB", 7, 2},      {"\xE9", 113, 106},
        {"A\xE9", 113, 10}, {"CHAVE", 113, 66}, {"abc", 113, 110}, {"abc", 7, 5},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.chave);
        EXPECT_EQ(HashFuncaoPadrao(c.chave, c.baldes), c.balde);
    }
}

TEST_F(HashTest, NovasEntradasVaoParaACabecaDoBalde) {
    // A single bucket puts the three keys in one chain, so the walk shows the chain's order: last
    // in, first out.
    TabelaHash* t = HashCria(1, 1);
    for (const char* k : {"um", "dois", "tres"})
        HashDefineTexto(t, k, k);
    EXPECT_EQ(Chaves(t), (std::vector<std::string>{"tres", "dois", "um"}));
    HashDestroi(t);
}

TEST_F(HashTest, IteracaoVisitaCadaChaveUmaVez) {
    // Sixty keys in 13 buckets force at least one chain of five or more, so the walk has to move
    // both along chains and across buckets.
    TabelaHash* t = HashCria(13, 0);
    std::set<std::string> esperadas;
    for (int i = 0; i < 60; ++i) {
        std::string k = "K" + std::to_string(i);
        HashDefineInteiro(t, k.c_str(), i);
        esperadas.insert(k);
    }
    std::vector<std::string> vistas = Chaves(t);
    // The size is checked apart from the set, since a set would hide a key visited twice.
    EXPECT_EQ(vistas.size(), 60u);
    EXPECT_EQ(std::set<std::string>(vistas.begin(), vistas.end()), esperadas);

    // A key given as a copy (not the pointer just returned) and in small letters still
    // continues the walk from that key.
    std::string copia = vistas[10];
    copia[0] = 'k';
    EXPECT_STREQ(HashProximaChave(t, copia.c_str()), vistas[11].c_str());
    EXPECT_STREQ(HashProximaChave(t, vistas[30].c_str()), vistas[31].c_str());
    EXPECT_EQ(HashProximaChave(t, vistas.back().c_str()), nullptr);
    EXPECT_EQ(HashProximaChave(t, "naoexiste"), nullptr);

    HashLimpa(t);
    EXPECT_EQ(HashProximaChave(t, nullptr), nullptr);
    EXPECT_EQ(HashObtem(t, "K1"), nullptr);
    HashDestroi(t);
}

// Global because the release function receives only the value and has no context argument; the
// test clears it before use.
std::vector<std::string> liberados;
void Libera(void* valor) {
    // The text is recorded first, as the block may be gone after the release. Only the table's
    // copy is released; the other value is a static array.
    liberados.emplace_back(static_cast<char*>(valor));
    // The function owns what it receives; tracked values are released here.
    if (std::strcmp(static_cast<char*>(valor), "copia") == 0) MEMORIA_LIBERA(valor);
}

TEST_F(HashTest, DestruirComFuncaoEntregaCadaValor) {
    liberados.clear();
    static char referencia[] = "referencia";
    TabelaHash* t = HashCria(0, 1);
    HashDefineTexto(t, "a", "copia");
    HashDefine(t, "b", referencia, sizeof referencia, 0);
    EXPECT_EQ(HashDestroiEx(t, Libera), 0);
    // Delivery order depends on the buckets, so it is not checked. A multiset still catches a
    // value handed over twice.
    std::multiset<std::string> vistos(liberados.begin(), liberados.end());
    EXPECT_EQ(vistos, (std::multiset<std::string>{"copia", "referencia"}));
    EXPECT_STREQ(referencia, "referencia");
}

TEST_F(HashTest, ArgumentosInvalidos) {
    TabelaHash* t = HashCria(0, 0);
    // The limit is inclusive: a key of exactly kHashTamanhoMaximoChave characters is stored, and
    // one more is refused rather than cut short.
    std::string limite(kHashTamanhoMaximoChave, 'x');
    std::string longa(kHashTamanhoMaximoChave + 1, 'x');
    EXPECT_EQ(HashDefineTexto(t, limite.c_str(), "ok"), 0);
    EXPECT_STREQ(static_cast<char*>(HashObtem(t, limite.c_str())), "ok");
    EXPECT_EQ(HashDefineTexto(t, longa.c_str(), "x"), kHashErroArgumento);
    EXPECT_EQ(HashObtem(t, longa.c_str()), nullptr);
    EXPECT_EQ(HashDefine(t, nullptr, "x", 1, 1), kHashErroArgumento);
    EXPECT_EQ(HashDefine(t, "k", "x", -1, 1), kHashErroArgumento);
    // Null data is allowed for small lengths, as with 4 bytes in ValoresSemDados, but refused at
    // 0x10000.
    EXPECT_EQ(HashDefine(t, "k", nullptr, 0x10000, 1), kHashErroArgumento);
    EXPECT_EQ(HashObtem(t, "k"), nullptr); // nothing half-made is left behind
    HashDestroi(t);

    // A null table is an error for calls that change it and an ordinary miss for lookups, so the
    // integer read gives back its default 5.
    EXPECT_EQ(HashDefineTexto(nullptr, "k", "v"), kHashErroArgumento);
    EXPECT_EQ(HashObtem(nullptr, "k"), nullptr);
    EXPECT_EQ(HashObtemInteiro(nullptr, "k", 5), 5);
    EXPECT_EQ(HashProximaChave(nullptr, nullptr), nullptr);
    EXPECT_EQ(HashLimpa(nullptr), kHashErroArgumento);
    EXPECT_EQ(HashDestroi(nullptr), kHashErroArgumento);
}

// The first argument is the same case flag as in HashCria. The sign of the result orders the keys,
// as with strcmp.
TEST_F(HashTest, ComparaChave) {
    EXPECT_EQ(HashComparaChave(0, "abc", "ABC"), 0);
    EXPECT_EQ(HashComparaChave(0, "\xE7", "\xC7"), 0);
    EXPECT_NE(HashComparaChave(1, "abc", "ABC"), 0);
    EXPECT_EQ(HashComparaChave(1, "abc", "abc"), 0);
    EXPECT_LT(HashComparaChave(1, "abc", "abd"), 0);
}

} // namespace
