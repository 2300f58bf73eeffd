// Secure card table: what may never pass as deciphered, and the context kept in memory
// between calls (its scrambler key from the system's source, its permutation constants).
#include "security/CartaoSeguro.h"

#include "PlatAleatorio.h"
#include "security/Embaralhador.h"
#include "support/CartaoSeguroTeste.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t> kChave = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                     0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                                     0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
constexpr const char* kNumero = "4111222233334444";

std::string TabelaCom(std::vector<AcaoTabelaTeste> acoes, uint8_t flag = 0) {
    DefinicaoTabelaTeste d;
    d.flag = flag;
    d.faixas = {{"4", std::move(acoes)}};
    return ConstroiTabelaCartaoSeguro(d);
}

struct Decifrado {
    std::string resultado, numero;
};

Decifrado Decripta(const std::string& cifrado) {
    static const std::string tabela = TabelaCom({{2021, "*"}}, 1);
    static const std::string chave = ConstroiChaveCartaoSeguro(kChave);
    char r[3] = {};
    char saida[64];
    std::memset(saida, 'x', sizeof saida);
    DecriptaNumeroCartaoSeguro(r, saida, "0064", cifrado.c_str(), tabela.c_str(), chave.c_str());
    return {r, saida};
}

std::string ProximaSaida(std::string* campo = nullptr) {
    char r[3] = {}, c[5] = {}, texto[64];
    std::memset(texto, 'x', sizeof texto);
    ObtemCampoResultadoCartaoSeguro(r, c, texto, "0064");
    EXPECT_STREQ(r, "00");
    if (campo) *campo = c;
    return texto;
}

bool ContextoMostra(const std::string& trecho) {
    const auto* bytes = reinterpret_cast<const char*>(ContextoCartaoSeguroAtual());
    return std::string(bytes, sizeof(ContextoCartaoSeguro)).find(trecho) != std::string::npos;
}

int32_t FonteQueFalha(void*, int32_t) {
    return -1;
}

struct FonteFalhando {
    FonteFalhando() { plat::AleatorioDefineTeste(FonteQueFalha); }
    ~FonteFalhando() { plat::AleatorioDefineTeste(nullptr); }
};

} // namespace

TEST(CartaoSeguroMemoria, OnlyAWholeEncipheredBlockIsDeciphered) {
    const std::string cifrado = CifraNumeroCartaoSeguroTeste(kNumero, kChave);
    ASSERT_EQ(cifrado.size(), 16u);
    const Decifrado bom = Decripta(cifrado);
    EXPECT_EQ(bom.resultado, "00");
    EXPECT_EQ(bom.numero, kNumero);
    // Clear numbers and enciphered texts cut short hold no whole block: refused, nothing out.
    for (const std::string& texto :
         {std::string("4111111111111"), std::string("41111111"), std::string("4"), std::string(),
          cifrado.substr(0, 15), cifrado.substr(0, 14), cifrado.substr(0, 8)}) {
        const Decifrado d = Decripta(texto);
        EXPECT_EQ(d.resultado, "08") << texto;
        EXPECT_EQ(d.numero, "") << texto;
    }
    // A 13-digit number is completed with "F" to a whole block: still deciphered.
    EXPECT_EQ(Decripta(CifraNumeroCartaoSeguroTeste("4111111111111", kChave)).numero,
              "4111111111111");
}

TEST(CartaoSeguroMemoria, AChangeOfPermutationConstantsKeepsTheContextReadable) {
    const std::string tabela = TabelaCom({{2021, ""}, {2022, "++**"}});
    char r[3] = {};
    ProcessaCartaoSeguro(r, kNumero, nullptr, nullptr, nullptr, "2912", tabela.c_str(), "");
    ASSERT_STREQ(r, "00");
    ASSERT_EQ(DefineConstantesPermutacao("0123456789ABCDEF"), 0);
    std::string campo;
    EXPECT_EQ(ProximaSaida(&campo), kNumero);
    EXPECT_EQ(campo, "2021");
    EXPECT_FALSE(ContextoMostra(kNumero));
    // Protected again under the new constants; a change back still reads it.
    RestauraConstantesPermutacao();
    EXPECT_EQ(ProximaSaida(&campo), "29**");
    EXPECT_EQ(campo, "2022");
    EXPECT_EQ(ProximaSaida(&campo), "");
    EXPECT_EQ(campo, "0000");
}

TEST(CartaoSeguroMemoria, NoCardIsProcessedWhileTheRandomSourceFails) {
    ReiniciaCartaoSeguro(); // no scrambler key drawn yet
    const std::string tabela = TabelaCom({{2021, ""}, {2025, ""}});
    char t2[] = ";4111222233334444=2912";
    char r[3] = {};
    {
        FonteFalhando falha;
        ProcessaCartaoSeguro(r, "", nullptr, t2, nullptr, nullptr, tabela.c_str(), "");
        EXPECT_STREQ(r, "06");
        // Nothing was done to the card: the track the table erases is still there, and
        // nothing of it waits in memory or is delivered.
        EXPECT_STREQ(t2, ";4111222233334444=2912");
        EXPECT_FALSE(ContextoMostra("4111222233334444"));
        EXPECT_EQ(ProximaSaida(), "");
        // Deciphering keeps nothing in memory: it needs no key.
        EXPECT_EQ(Decripta(CifraNumeroCartaoSeguroTeste(kNumero, kChave)).numero, kNumero);
        ProcessaCartaoSeguro(r, "", nullptr, t2, nullptr, nullptr, tabela.c_str(), "");
        EXPECT_STREQ(r, "06");
    }
    // The key is drawn at the next use once the source works again.
    ProcessaCartaoSeguro(r, "", nullptr, t2, nullptr, nullptr, tabela.c_str(), "");
    EXPECT_STREQ(r, "00");
    EXPECT_STREQ(t2, "");
    EXPECT_FALSE(ContextoMostra(kNumero));
    EXPECT_EQ(ProximaSaida(), kNumero);
    // Once drawn, the key serves even while the source fails.
    FonteFalhando falha;
    char outra[] = ";4111222233334444=2912";
    ProcessaCartaoSeguro(r, "", nullptr, outra, nullptr, nullptr, tabela.c_str(), "");
    EXPECT_STREQ(r, "00");
    EXPECT_EQ(ProximaSaida(), kNumero);
}

TEST(CartaoSeguroMemoria, TheRandomSourceSeamZeroesOnFailure) {
    uint8_t b[16];
    std::memset(b, 0xAA, sizeof b);
    {
        FonteFalhando falha;
        EXPECT_EQ(plat::AleatorioBytes(b, sizeof b), -1);
    }
    for (uint8_t x : b)
        EXPECT_EQ(x, 0);
    EXPECT_EQ(plat::AleatorioBytes(b, sizeof b), 0);
    int zeros = 0;
    for (uint8_t x : b)
        zeros += x == 0;
    EXPECT_LT(zeros, 8);
}
