// The server's product lists: descriptors keyed by "id" or "idHost", the menu of the
// products not yet chosen, the field rules of a product's questions, the purchase and its
// "PRODX:" request item.
#include "engine/ListaProdutos.h"
#include "session/PassoFluxo.h"
#include "engine/PassosMenu.h"
#include "engine/PerguntasServidor.h"
#include "session/RegistroProduto.h"
#include "foundation/Lista.h"
#include "messages/RespostaTransacao.h"
#include "support/HostRoteirizado.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ListaProdutosTest : public ::testing::Test {
  protected:
    void TearDown() override {
        LiberaPerguntasServidor();
        LiberaListaProdutosCompra();
        LiberaListasTransacao();
    }
    std::string Item() {
        char buffer[512] = {};
        const int32_t n = MontaListaPRODX(buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    std::string Resultado(int32_t tipo) const {
        for (const auto& r : host.resultados)
            if (r.tipoCampo == tipo) return r.texto;
        return "<nenhum>";
    }
    HostRoteirizado host;
};

const char* kQuestoes = "1,1027,Quantidade,0,1,3,N#2,1028,Valor,0,0,12,V";

TEST_F(ListaProdutosTest, RecordsAreKeyedByIdOrByIdHost) {
    ASSERT_EQ(
        InterpretaProdutosPRODX(nullptr, nullptr, "idHost=A1,dHost=Um<#>idHost=A2,dHost=Dois"), 0);
    Lista* lista = ListaProdutosTransacao();
    ASSERT_EQ(ListaObtemQuantidade(lista), 2);
    EXPECT_STREQ(static_cast<RegistroProduto*>(ListaObtemPosicao(lista, 1))->identificador, "A2");
    ASSERT_EQ(InterpretaProdutosPRODX(nullptr, nullptr, "id=7,IdHost=H7,QMax=3,P[0]=1,P[1]=2"), 0);
    const auto* p = static_cast<RegistroProduto*>(ListaObtemPosicao(ListaProdutosTransacao(), 0));
    EXPECT_STREQ(p->identificador, "7");
    EXPECT_EQ(p->QMax, 3);
    EXPECT_EQ(p->P[0], 1);
    EXPECT_EQ(p->P[1], 2);
    EXPECT_EQ(p->P[2], -1);
    EXPECT_EQ(InterpretaProdutosPRODX(nullptr, nullptr, "nome=x"), -3);
}

TEST_F(ListaProdutosTest, AProductTakenOnceLeavesTheMenuAndTheItemCarriesThePurchase) {
    DefineMaximoProdutosCompra(3);
    ASSERT_EQ(TrataServicoPerguntas(static_cast<int32_t>(std::strlen(kQuestoes)), kQuestoes), 0);
    ASSERT_EQ(
        InterpretaProdutosPRODX(nullptr, nullptr,
                                "id=10,IdHost=H10,dHost= Gasolina ,TC=1,D=Comum,P[0]=1,P[1]=2<#>"
                                "id=11,IdHost=H11,dHost=Diesel,vMin=1500,vMax=1500,P[0]=2"),
        0);
    EXPECT_EQ(PreparaMenuPRODX(nullptr), 2);
    EXPECT_STREQ(TextoMenu(), "1:Gasolina;2:Diesel;");
    EXPECT_EQ(DefineOpcaoMenuPRODX(1, nullptr), RET_PROXIMO);
    EXPECT_EQ(Resultado(1026), "H10");
    EXPECT_EQ(Resultado(1025), "Gasolina");
    host.Responde("2").Responde("0450"); // quantity, value
    host.Responde("0");                  // "Incluir outro produto?" yes
    EXPECT_EQ(ColetaCamposAdicionaisMenuPRODX(nullptr), RET_PROXIMO);
    EXPECT_EQ(AcumulaProdutoPRODX(nullptr), RET_VOLTA_1);
    EXPECT_EQ(PreparaMenuPRODX(nullptr), 1);
    EXPECT_STREQ(TextoMenu(), "1:Diesel;");
    // vMin = vMax: the value is given without asking.
    EXPECT_EQ(DefineOpcaoMenuPRODX(1, nullptr), RET_PROXIMO);
    EXPECT_EQ(ColetaCamposAdicionaisMenuPRODX(nullptr), RET_PROXIMO);
    EXPECT_EQ(Resultado(1028), "1500");
    // Diesel (TC 0) stays in the list: two of two listed products bought, no question.
    EXPECT_EQ(AcumulaProdutoPRODX(nullptr), RET_PROXIMO);
    EXPECT_EQ(host.Pendentes(), 0u);
    EXPECT_EQ(Item(), std::string("PRODX:Id=10,IdHost=H10,d=Comum,Q=2,VT=450,Res[0].id=1,Res[0]=2,"
                                  "Res[1].id=2,Res[1]=450#Id=11,IdHost=H11,VT=1500,Res[0].id=2,"
                                  "Res[0]=1500") +
                          '\0');
    // A purchase that does not fit is refused whole.
    char pequeno[40];
    EXPECT_EQ(MontaListaPRODX(pequeno, sizeof pequeno), -1);
}

TEST_F(ListaProdutosTest, TheValueRuleRefusesOutOfRangeAndAsksWithItsLimits) {
    ASSERT_EQ(TrataServicoPerguntas(static_cast<int32_t>(std::strlen(kQuestoes)), kQuestoes), 0);
    ASSERT_EQ(InterpretaProdutosPRODX(nullptr, nullptr,
                                      "id=1,IdHost=H1,dHost=Recarga,vMin=1000,vMax=5000,P[0]=2"),
              0);
    ASSERT_EQ(DefineOpcaoMenuPRODX(1, nullptr), RET_PROXIMO);
    host.Responde("900").Responde("2000");
    EXPECT_EQ(ColetaCamposAdicionaisMenuPRODX(nullptr), RET_PROXIMO);
    EXPECT_EQ(host.Pendentes(), 0u);
    int32_t perguntas = 0;
    for (const auto& c : host.coletas)
        if (c.tipoCampo == 1028) {
            ++perguntas;
            EXPECT_NE(c.dados.find("("), std::string::npos) << c.dados;
        }
    EXPECT_EQ(perguntas, 2);
    // With a maximum of 1 per purchase nothing more is asked.
    EXPECT_EQ(AcumulaProdutoPRODX(nullptr), RET_PROXIMO);
    EXPECT_EQ(QuantidadeProdutosCompra(), 1);
}

// The value typed for a product may use all its 12 digits: it goes to the request whole.
TEST_F(ListaProdutosTest, ATwelveDigitValueGoesToTheRequestWhole) {
    ASSERT_EQ(TrataServicoPerguntas(static_cast<int32_t>(std::strlen(kQuestoes)), kQuestoes), 0);
    ASSERT_EQ(InterpretaProdutosPRODX(nullptr, nullptr, "id=1,IdHost=H1,dHost=Frota,P[0]=2"), 0);
    ASSERT_EQ(DefineOpcaoMenuPRODX(1, nullptr), RET_PROXIMO);
    host.Responde("123456789012");
    EXPECT_EQ(ColetaCamposAdicionaisMenuPRODX(nullptr), RET_PROXIMO);
    EXPECT_EQ(AcumulaProdutoPRODX(nullptr), RET_PROXIMO);
    EXPECT_EQ(Item(), std::string("PRODX:Id=1,IdHost=H1,VT=123456789012,Res[0].id=2,"
                                  "Res[0]=123456789012") +
                          '\0');
}

TEST_F(ListaProdutosTest, EmptyListAndMissingSelectionGiveMinus41) {
    EXPECT_EQ(PreparaMenuPRODX(nullptr), -41);
    EXPECT_EQ(DefineOpcaoMenuPRODX(1, nullptr), -41);
    EXPECT_EQ(ColetaCamposAdicionaisMenuPRODX(nullptr), -41);
    EXPECT_EQ(AcumulaProdutoPRODX(nullptr), -41);
}

TEST_F(ListaProdutosTest, PRODCItemsJoinTheProductList) {
    EXPECT_EQ(InterpretaProdutosPRODC("PRODC:", "PRODC:01,Gasolina,x;02,Etanol,y;03,sem"), 2);
    Lista* lista = ListaProdutosTransacao();
    ASSERT_EQ(ListaObtemQuantidade(lista), 2);
    const auto* p = static_cast<RegistroProduto*>(ListaObtemPosicao(lista, 1));
    EXPECT_STREQ(p->identificador, "02");
    EXPECT_STREQ(p->segundoTexto, "Etanol");

    // The directives after the items are read as the rest of the list: an item without its
    // two commas before its ';' ends it, whatever commas come later.
    DefineListaProdutosTransacao(nullptr);
    EXPECT_EQ(InterpretaProdutosPRODC("PRODC:", "PRODC:01,Gasolina,x;TEL:1;MENU:M,0,T@1,A|2,B;"),
              1);
    EXPECT_EQ(ListaObtemQuantidade(ListaProdutosTransacao()), 1);
}

} // namespace
