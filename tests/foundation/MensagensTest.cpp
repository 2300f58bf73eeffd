#include "foundation/FuncoesMemoria.h"
#include "foundation/Mensagens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

const LinhaMensagem* Linha(std::span<const LinhaMensagem> tabela, int32_t numero) {
    for (const auto& l : tabela)
        if (l.numero == numero) return &l;
    return nullptr;
}

struct Catalogo {
    CatalogoMensagens* c = CriaCatalogoMensagens();
    ~Catalogo() { DestroiCatalogoMensagens(c); }
};

TEST(TabelaMensagensTest, TablesHoldEveryMessageOnceWithUniqueKeys) {
    for (auto tabela : {TabelaMensagens(), TabelaMensagensVisa()}) {
        std::set<std::string> chaves;
        for (const auto& l : tabela) {
            ASSERT_NE(l.chave, nullptr);
            EXPECT_TRUE(chaves.insert(l.chave).second) << l.chave;
            if (l.padrao) {
                EXPECT_NE(std::strlen(l.padrao), 0u) << l.numero;
            }
        }
    }
    EXPECT_EQ(TabelaMensagens().size(), 1236u);
    EXPECT_EQ(TabelaMensagensVisa().size(), 121u);
    EXPECT_EQ(TabelaMensagens().back().numero, 21081);
    // No number is in both tables.
    for (const auto& l : TabelaMensagensVisa()) EXPECT_EQ(Linha(TabelaMensagens(), l.numero), nullptr);
}

TEST(TabelaMensagensTest, DefaultsAndKeysQuotedAcrossTheSystem) {
    struct Caso {
        int32_t numero;
        const char* chave;
        const char* padrao; // nullptr: no built-in default
    };
    const Caso casos[] = {
        {1, "SemConexaoNavro", "Sem conexao Navro"},
        {5, "Aguarde", "Aguarde, em processamento..."},
        {107, "Moeda", "R$"},
        {258, "SenhasNaoCoincidem", "Senhas Nao Coincidem"},
        {1301, "ConfValorDiferente", "Confirma Valor Total Diferente"},
        {2068, "CEPPdvCelular", nullptr}, // key only, never quoted with a text
        {2070, "ConfirmaRecargaDe", "Confirma recarga de"},
        {2106, "SenhaNaoCadastrada", "Senha Nao Cadastrada"},
        {4617, "DICartaoErroLeitura", "Erro de Leitura. Tentar novamente?"},
        {4654, "PPCartaoNaoAceito", "   Cartao nao\r     Aceito"},
        {5659, "DemonstrativoPrazos", "Demonstrativo de prazos : 0: N\xE3o; 1: Sim"},
        {8974, "CodigoVeiculo", "C\xF3" "digo do veiculo ou equipamento"},
        {8994, "PalCasasDecimais", "casas decimais"},
        {12803, "NaoEncontrouRotinaNaDll", "N\xE3o encontrou rotina na dll"},
        {18001, "CampoConfirParamAuraInvalido", "Campo Parametros Aura invalido"},
        {21081, "CancelamentoRecargaCartaoGift", nullptr},
        {6146, "ParceladoAdmin", "Financ. Adm."},
        {6229, "ConfirmaValor", "Confirma valor:"},
        {6269, "CieloPPResgatePremios", "   RESGATE DE\r    PREMIOS"},
        {6175, "CodigoSegurancaInvalido", nullptr},
    };
    for (const auto& caso : casos) {
        const auto* l = Linha(caso.numero < 6145 || caso.numero > 6271 ? TabelaMensagens()
                                                                     : TabelaMensagensVisa(),
                              caso.numero);
        ASSERT_NE(l, nullptr) << caso.numero;
        EXPECT_STREQ(l->chave, caso.chave);
        if (caso.padrao) {
            EXPECT_STREQ(l->padrao, caso.padrao) << caso.numero;
        } else {
            EXPECT_EQ(l->padrao, nullptr) << caso.numero;
        }
    }
}

TEST(CatalogoMensagensTest, MissingOrEmptyMessageReadsOneBlank) {
    Catalogo cat;
    ASSERT_NE(cat.c, nullptr);
    EXPECT_STREQ(ObtemMensagem(cat.c, 1), " ");
    EXPECT_STREQ(ObtemMensagem(cat.c, 99999), " ");
    EXPECT_STREQ(ObtemMensagem(nullptr, 1), " ");
    DefineMensagem(cat.c, 7, "");
    EXPECT_STREQ(ObtemMensagem(cat.c, 7), " ");
    EXPECT_STREQ(DefineMensagem(cat.c, 8, nullptr), " ");
    EXPECT_STREQ(ObtemMensagem(cat.c, 8), " ");
    EXPECT_STREQ(DefineMensagem(nullptr, 8, "x"), "x");
}

TEST(CatalogoMensagensTest, DefineStoresACopyAndEarlierTextsStayValid) {
    Catalogo cat;
    char buffer[32] = "Primeiro texto";
    EXPECT_EQ(DefineMensagem(cat.c, 306, buffer), buffer);
    std::strcpy(buffer, "alterado");
    const char* antigo = ObtemMensagem(cat.c, 306);
    EXPECT_STREQ(antigo, "Primeiro texto");

    DefineMensagem(cat.c, 306, "Segundo texto");
    EXPECT_STREQ(ObtemMensagem(cat.c, 306), "Segundo texto");
    EXPECT_STREQ(antigo, "Primeiro texto"); // still readable after the replacement

    // Redefining a message with its own text.
    DefineMensagem(cat.c, 306, ObtemMensagem(cat.c, 306));
    EXPECT_STREQ(ObtemMensagem(cat.c, 306), "Segundo texto");
}

TEST(CatalogoMensagensTest, RepeatedRedefinitionsDoNotGrowAndDestroyFreesAll) {
    int32_t antes = MemoriaBlocosVivos();
    auto* c = CriaCatalogoMensagens();
    ASSERT_NE(c, nullptr);
    DefineMensagem(c, 22, "Texto A");
    DefineMensagem(c, 22, "Texto B");
    int32_t depois = MemoriaBlocosVivos();
    for (int i = 0; i < 1000; ++i) {
        DefineMensagem(c, 22, i % 2 ? "Texto A" : "Texto B");
        DefineMensagem(c, 306, "Texto A");
    }
    // One more entry (306); no further copies.
    EXPECT_EQ(MemoriaBlocosVivos(), depois + 1);
    EXPECT_EQ(DestroiCatalogoMensagens(c), nullptr);
    EXPECT_EQ(MemoriaBlocosVivos(), antes);
    EXPECT_EQ(DestroiCatalogoMensagens(nullptr), nullptr);
}

} // namespace
