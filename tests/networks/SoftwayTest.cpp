// Network 29 through the C API: the instalment table of the server's pairs, the bill
// consultation and payment, the balance, withdrawal and cancellation entries of the
// management and cancellation menus, and the customer-data query that continues into the
// engine's credit sale.
#include "engine/VendaCartaoBase.h"
#include "networks/softway.h"
#include "messages/EscritorCampos.h"
#include "session/ArmazemCampos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace venda;

const std::string kHabilita = "[Redes]\r\nHabilitaRedeSoftway=1\r\n";

struct CasoParcelas {
    const char* nome;
    const char* texto;
    int32_t resultado;
    std::vector<std::pair<int32_t, int64_t>> juros; // count -> interest (-1 absent)
};

class TabelaParcelasSoftwayTest : public ::testing::TestWithParam<CasoParcelas> {};

TEST_P(TabelaParcelasSoftwayTest, ThePairsMakeTheTable) {
    const CasoParcelas& c = GetParam();
    EXPECT_EQ(MontaTabelaDeParcelasSoftway(c.texto), c.resultado);
    for (const auto& [parcelas, juros] : c.juros)
        EXPECT_EQ(JurosParcelasSoftway(parcelas), juros) << parcelas;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, TabelaParcelasSoftwayTest,
    ::testing::Values(
        CasoParcelas{
            "two_counts", "505:03;573:00150;505:06;573:00000;", 0, {{3, 150}, {6, 0}, {4, -1}}},
        CasoParcelas{"count_twice", "505:03;505:06;573:00150;", -1, {{3, -1}, {6, -1}}},
        CasoParcelas{"interest_twice", "573:00150;573:00100;505:03;", -1, {{3, -1}}},
        CasoParcelas{"repeated_count", "505:03;573:00150;505:03;573:00000;", -1, {{3, -1}}},
        CasoParcelas{"not_digits", "505:0x;573:00150;", -1, {{0, -1}}},
        CasoParcelas{"empty", "", -1, {}}),
    NomeCaso<CasoParcelas>);

class SoftwayTest : public VendaCartaoTest {
  protected:
    std::vector<std::string> CamposPedido(std::size_t i) const {
        const auto p = Pedidos();
        return i < p.size() ? Campos(p[i].quadro) : std::vector<std::string>{};
    }
    std::vector<std::string> MenusMostrados() const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENU))
            v.push_back(c.dados);
        return v;
    }
    // The menu number of an option text in the first menu shown, "" when absent.
    static std::string Numero(const std::string& menu, const std::string& texto) {
        const std::size_t p = menu.find(":" + texto + ";");
        if (p == std::string::npos) return "";
        const std::size_t inicio = menu.rfind(';', p);
        return menu.substr(inicio == std::string::npos ? 0 : inicio + 1,
                           p - (inicio == std::string::npos ? 0 : inicio + 1));
    }
    int32_t PagaCom(int32_t codigo, const std::string& valor) {
        std::string v = valor, cupom = "123", data = "20261227", hora = "101500", op = "OPER",
                    parametros;
        return EfetuaPagamentoIntNavro(codigo, v.data(), cupom.data(), data.data(), hora.data(),
                                       op.data(), parametros.data());
    }
};

// Function 654: the bill consulted with the typed card, paid once the operator says yes:
// request 76, then the payment (request 64) with the value and the same card field.
TEST_F(SoftwayTest, ABillConsultedIsPaidWhenTheOperatorSaysYes) {
    Prepara({Com(0, Aprovacao()), Com(0, Aprovacao())}, kHabilita);
    host->Responde("2");                // typed
    host->Responde("6000123412341234"); // card number
    host->Responde("0");                // "Efetua Pagamento?" yes
    host->RespondeComando(CMD_COLETA_VALOR, "15050");
    EXPECT_EQ(Paga(654), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[0]), 76);
    EXPECT_EQ(Requisicao(pedidos[1]), 64);
    const auto consulta = CamposPedido(0), pagamento = CamposPedido(1);
    ASSERT_GE(consulta.size(), 4u);
    EXPECT_EQ(consulta[0], "29");
    EXPECT_EQ(consulta[2], "2");
    EXPECT_EQ(consulta[3], "6000123412341234");
    EXPECT_EQ(CampoNaPalavra(pedidos[0]), "6000123412341234");
    ASSERT_GE(pagamento.size(), 5u);
    EXPECT_EQ(pagamento[2], "15050");
    EXPECT_EQ(pagamento[3], "2");
    EXPECT_EQ(pagamento[4], "6000123412341234");
    EXPECT_EQ(Resultado(608), "9900");
}

TEST_F(SoftwayTest, ABillConsultedAndNotPaidSendsNoPayment) {
    Prepara({Com(0, Aprovacao())}, kHabilita);
    host->Responde("2").Responde("6000123412341234").Responde("1");
    EXPECT_EQ(Paga(654), 0);
    EXPECT_EQ(Pedidos().size(), 1u);
}

// Balance and withdrawal in the management menu, the withdrawal's cancellation in the
// cancellation menu, all only while the network is enabled.
TEST_F(SoftwayTest, TheMenusOfferTheNetworksEntriesOnlyWhileItIsEnabled) {
    Prepara({}, "");
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(110);
    auto menus = MenusMostrados();
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus[0].find("Softway"), std::string::npos) << menus[0];
}

TEST_F(SoftwayTest, TheBalanceShowsTheServersTextAndHandsTheReceipt) {
    Prepara({Com(0, Registro('D', B("SALDO 123,45")) + Aprovacao())}, kHabilita);
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(110);
    const auto menus = MenusMostrados();
    ASSERT_FALSE(menus.empty());
    const std::string opcao = Numero(menus[0], "Consulta Saldo Softway");
    ASSERT_FALSE(opcao.empty()) << menus[0];
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    host->Responde(opcao).Responde("2").Responde("6000123412341234");
    EXPECT_EQ(Paga(110), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    const auto c = CamposPedido(0);
    ASSERT_GE(c.size(), 6u);
    EXPECT_EQ(c[2], "3");
    EXPECT_EQ(c[3], "51");
    EXPECT_EQ(c[4], "2");
    const auto esperas = host->ChamadasDe(CMD_MENSAGEM_ESPERA);
    EXPECT_TRUE(std::any_of(esperas.begin(), esperas.end(),
                            [](const auto& e) { return e.dados == "SALDO 123,45"; }));
}

// Function 649: a typed card, the customer's data
// handed as results, then the instalment table of the server: 3 instalments with interest
// make it an issuer-instalment sale (modality 2) that the engine's credit sale sends.
TEST_F(SoftwayTest, TheCustomerQueryContinuesIntoTheCreditSaleWithTheServersInstalments) {
    // The typed card is consulted once typed and again with its expiry.
    Prepara({Com(0, Consulta("1010000001", Registro1("0029"))),
             Com(0, Consulta("1010000001", Registro1("0029"))),
             Com(0, Registro('Q', B("029100:FULANO;101:12345678901;"))),
             Com(0, Registro('Q', B("029505:03;573:00150;505:06;573:00000;"))),
             Com(0, Aprovacao())},
            kHabilita);
    host->Responde("2").Responde("6000123412341234").Responde("1230");
    host->RespondeComando(CMD_OBTEM_CAMPO, "1"); // go on to the sale
    host->RespondeComando(CMD_OBTEM_CAMPO, "");  // no new value
    host->Responde("4");                         // not in the table: asked again
    host->Responde("3");
    EXPECT_EQ(PagaCom(649, "30000"), 0);
    EXPECT_EQ(Resultado(100), "FULANO");
    EXPECT_EQ(Resultado(573), "00150");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 5u);
    EXPECT_EQ(Requisicao(pedidos[2]), 240);
    EXPECT_EQ(Requisicao(pedidos[3]), 63);
    // The issuer-instalment sale of the engine, on the Softway network.
    EXPECT_EQ(Requisicao(pedidos[4]), 56);
    const auto venda = CamposPedido(4);
    ASSERT_GE(venda.size(), 7u);
    EXPECT_EQ(venda[0], "29");
    EXPECT_EQ(venda[6], "3");
}

// The withdrawal from 110 and its cancellation from 200: value, typed card, then the
// request of each with its kind.
struct CasoMenuSoftway {
    const char* nome;
    int32_t funcao;
    const char* opcao;
    std::vector<std::string> respostas; // after the option
    std::vector<std::string> campos;    // the request's fields after ADM
};

class MenuSoftwayTest : public SoftwayTest,
                        public ::testing::WithParamInterface<CasoMenuSoftway> {};

TEST_P(MenuSoftwayTest, TheEntrySendsItsRequest) {
    const CasoMenuSoftway& c = GetParam();
    Prepara({Com(0, Aprovacao())}, kHabilita);
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(c.funcao);
    const auto menus = MenusMostrados();
    ASSERT_FALSE(menus.empty());
    const std::string opcao = Numero(menus[0], c.opcao);
    ASSERT_FALSE(opcao.empty()) << menus[0];
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    host->Responde(opcao);
    for (const auto& r : c.respostas)
        host->Responde(r);
    EXPECT_EQ(Paga(c.funcao), 0);
    ASSERT_EQ(Pedidos().size(), 1u);
    const auto campos = CamposPedido(0);
    ASSERT_GE(campos.size(), 2 + c.campos.size());
    EXPECT_EQ(std::vector<std::string>(campos.begin() + 2,
                                       campos.begin() + 2 + static_cast<long>(c.campos.size())),
              c.campos);
}

INSTANTIATE_TEST_SUITE_P(
    Entradas, MenuSoftwayTest,
    ::testing::Values(
        CasoMenuSoftway{"withdrawal",
                        110,
                        "Saque Softway",
                        {"20000", "2", "6000123412341234", "1230", "2"},
                        {"3", "20", "2", "6000123412341234", "20000", "1230", "2", "1"}},
        CasoMenuSoftway{"withdrawal_cancelled",
                        200,
                        "Cancelamento Saque Softway",
                        {"20000", "2", "6000123412341234", "654321", "27122026"},
                        {"3", "40", "2", "6000123412341234", "2", "20000", "654321", "27122026"}}),
    NomeCaso<CasoMenuSoftway>);
} // namespace
