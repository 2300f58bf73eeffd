// The Venezuelan networks and Platco in the card sales, through the C API: the sales whose
// consultation names one of them go on at the network's own entry, Provimilhas and its
// limits, the points sale, and the failure ticket of a refusal.
#include "engine/VendaCartaoBase.h"
#include "session/ArmazemCampos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace venda;

// The fields of a request up to the trailer, without the ADM field.
std::vector<std::string> SemAdm(const RequisicaoDecodificada& r) {
    std::vector<std::string> c = Campos(r.quadro);
    if (c.size() > 1) c.erase(c.begin() + 1);
    for (std::size_t k = 0; k < c.size(); ++k)
        if (c[k].rfind("VRSCLI:", 0) == 0) {
            c.resize(k);
            break;
        }
    return c;
}
bool TemCampo(const std::vector<std::string>& c, const std::string& campo) {
    return std::find(c.begin(), c.end(), campo) != c.end();
}

class VenezuelaVendaTest : public VendaCartaoTest {
  protected:
    std::vector<std::string> Menus() const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENU))
            v.push_back(c.dados);
        return v;
    }
    std::vector<std::string> Comandos(int32_t comando) const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(comando))
            v.push_back(c.dados);
        return v;
    }
};

struct CasoEntrada {
    const char* nome;
    const char* rede;
    int32_t funcao;
    std::vector<std::string> respostas; // after the card
    std::string menuEsperado;           // the network's first menu
    uint8_t requisicao;                 // of the sale request
    std::vector<std::string> inicio;    // its first fields (without ADM)
};

class EntradaRedeTest : public VenezuelaVendaTest,
                        public ::testing::WithParamInterface<CasoEntrada> {};

// The magnetic sub-flow leads each network's credit and debit sale to its own entry: the
// network's menu, then the sale request of that entry.
TEST_P(EntradaRedeTest, TheSaleGoesOnAtTheNetworksEntry) {
    const CasoEntrada& c = GetParam();
    Prepara({Com(0, Consulta(c.funcao == 3 ? "1010000001" : "1000000000", Registro1(c.rede))),
             Com(0, Aprovacao())});
    if (c.funcao == 3) host->Responde("1"); // magnetic
    PassaCartao(*host);
    for (const auto& r : c.respostas)
        host->Responde(r);
    EXPECT_EQ(Paga(c.funcao), 0);
    const auto menus = Menus();
    EXPECT_TRUE(std::find(menus.begin(), menus.end(), c.menuEsperado) != menus.end())
        << (menus.empty() ? "" : menus.back());
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(Requisicao(p[1]), c.requisicao);
    auto campos = SemAdm(p[1]);
    campos.resize(std::min(campos.size(), c.inicio.size()));
    EXPECT_EQ(campos, c.inicio);
}

INSTANTIATE_TEST_SUITE_P(
    Redes, EntradaRedeTest,
    ::testing::Values(
        // Provincial credit: "Sem Provimilhas" sends the sale by modality without a mark.
        CasoEntrada{"ProvincialCredito",
                    "0096",
                    3,
                    {"2"},
                    "1:Com Provimilhas;2:Sem Provimilhas;",
                    56,
                    {"96", "1", ""}},
        // Provincial debit: the same question, then the card payment.
        CasoEntrada{"ProvincialDebito",
                    "0096",
                    2,
                    {"2"},
                    "1:Com Provimilhas;2:Sem Provimilhas;",
                    32,
                    {"96", "1000"}},
        // Consorcio debit: the account type typed, then the payment-form menu.
        CasoEntrada{"ConsorcioDebito",
                    "0057",
                    2,
                    {"2", "1"},
                    "1:Vista;2:Pontos;3:Cupons;",
                    32,
                    {"57", "1000"}},
        // Mercantil credit: the payment forms; the sale by modality "4".
        CasoEntrada{"MercantilCredito",
                    "0123",
                    3,
                    {"1"},
                    "1:Vista;2:Pontos;3:Cupons;",
                    56,
                    {"123", "1", "4"}},
        // Platco credit and debit (network 200 is Platco's).
        CasoEntrada{"PlatcoCredito",
                    "0200",
                    3,
                    {"2"},
                    "1:Com Provimilhas;2:Sem Provimilhas;",
                    56,
                    {"200", "1", ""}},
        CasoEntrada{"PlatcoDebito",
                    "0200",
                    2,
                    {"2"},
                    "1:Com Provimilhas;2:Sem Provimilhas;",
                    32,
                    {"200", "1000"}}),
    NomeCaso<CasoEntrada>);

// BOD's network 129 has no debit entry: the debit sale is refused (message 164, -3).
TEST_F(VenezuelaVendaTest, TheBodDebitSaleOfNetwork129IsNotEnabled) {
    Prepara({Com(0, Consulta("1000000000", Registro1("0129")))});
    PassaCartao(*host);
    host->Responde("12345678"); // the network's identity card
    EXPECT_EQ(Paga(2), -3);
    EXPECT_EQ(Pedidos().size(), 1u);
}

// A points sale of Consorcio sends "TCARTAO:2" with the card payment.
TEST_F(VenezuelaVendaTest, APointsSaleSendsTheCardKindTwo) {
    Prepara({Com(0, Consulta("1000000000", Registro1("0057"))), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->Responde("2").Responde("2"); // account 2, "Pontos"
    EXPECT_EQ(Paga(2), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    const auto c = SemAdm(p[1]);
    EXPECT_TRUE(TemCampo(c, "TCARTAO:2"));
    EXPECT_FALSE(TemCampo(c, "TCARTAO:3"));
}

// The Provincial Provimilhas query: its limit bounds the value asked (150 refused, 30 kept);
// the sale by modality then carries "21", the discount and the document type.
TEST_F(VenezuelaVendaTest, ProvincialProvimilhasBoundsTheValueByTheServersLimit) {
    Prepara({Com(0, Consulta("1010000001", Registro1("0096"))),
             Com(0, Registro('S', B("050")) + Registro('D', B("Disponible 50%"))),
             Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("1");                                // Com Provimilhas
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");   // continues
    host->Responde("150").Responde("30").Responde("1"); // value, value, Doc. Provincial
    EXPECT_EQ(Paga(3), 0);
    EXPECT_TRUE(TemCampo(Comandos(CMD_PERGUNTA_SIM_NAO), "Disponible 50%. Continua?"));
    const auto esperas = Comandos(CMD_MENSAGEM_ESPERA);
    EXPECT_TRUE(TemCampo(esperas, "Provimilhas invalido"));
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(Requisicao(p[1]), 29);
    const auto venda = SemAdm(p[2]);
    ASSERT_GE(venda.size(), 3u);
    EXPECT_EQ(venda[2], "21");
    EXPECT_TRUE(TemCampo(venda, "DESC:30"));
    EXPECT_TRUE(TemCampo(venda, "TRND:00"));
}

struct CasoLimite {
    const char* nome;
    std::string limite;
    int32_t resultado;
};
class LimitePlatcoTest : public VenezuelaVendaTest,
                         public ::testing::WithParamInterface<CasoLimite> {};

// Platco's discount limit: 0 accepted by the customer goes as "DESC:000" in the credit
// sale; a limit outside 0-100 (or not a number) ends with -41 and message 163.
TEST_P(LimitePlatcoTest, TheDiscountLimitIsAcceptedOnlyFrom0To100) {
    const CasoLimite& c = GetParam();
    std::vector<GeradorResposta> r = {
        Com(0, Consulta("1010000001", Registro1("0200"))),
        Com(0, Registro('S', B(c.limite)) + Registro('D', B("DESCUENTO")))};
    if (c.resultado == 0) r.push_back(Com(0, Aprovacao()));
    Prepara(r);
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("1");                              // Com Provimilhas
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // the discount accepted
    host->Responde("1");                              // Provincial
    EXPECT_EQ(Paga(3), c.resultado);
    const auto p = Pedidos();
    ASSERT_GE(p.size(), 2u);
    const auto consulta = SemAdm(p[1]);
    ASSERT_GE(consulta.size(), 3u);
    EXPECT_EQ(Requisicao(p[1]), 240);
    EXPECT_EQ(consulta[1], "3");
    EXPECT_EQ(consulta[2], "1");
    if (c.resultado == 0) {
        ASSERT_EQ(p.size(), 3u);
        const auto venda = SemAdm(p[2]);
        EXPECT_EQ(venda[2], "21");
        EXPECT_TRUE(TemCampo(venda, "DESC:" + c.limite));
    } else {
        EXPECT_EQ(p.size(), 2u);
        EXPECT_TRUE(TemCampo(Comandos(CMD_MENSAGEM_ESPERA), "Transacao nao aprovada: -41"));
    }
}

INSTANTIATE_TEST_SUITE_P(Limites, LimitePlatcoTest,
                         ::testing::Values(CasoLimite{"Zero", "000", 0},
                                           CasoLimite{"Cem", "100", 0},
                                           CasoLimite{"AcimaDeCem", "101", -41},
                                           CasoLimite{"NaoNumero", "A1", -41}),
                         NomeCaso<CasoLimite>);

// A refusal of a Provincial sale without a receipt: the server's text, then the failure
// ticket kept and offered for printing: the bank line, the two greeting lines, the card as
// six digits, six "*" and four digits, and "TRANSACION RECHAZADA".
TEST_F(VenezuelaVendaTest, ARefusalPrintsTheFailureTicket) {
    Prepara({Com(0, Consulta("1010000001", Registro1("0096"))), Com(5, Registro('D', B("NEGADA")))},
            "", Registro('Q', B("00901PRIMEIRA LINHA@SEGUNDA LINHA")));
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("2");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(Paga(3), 5);
    EXPECT_TRUE(TemCampo(Comandos(CMD_PERGUNTA_SIM_NAO), "Desea imprimir el ticket"));
    EXPECT_EQ(Resultado(123), "00");
    const std::string t = Resultado(121);
    EXPECT_NE(t.find("        BBVA BANCO PROVINCIAL\n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nPRIMEIRA LINHA\nSEGUNDA LINHA\n"), std::string::npos) << t;
    EXPECT_NE(t.find("TARJETA  : 400000******0002\n"), std::string::npos) << t;
    EXPECT_NE(t.find("TERMINAL : TERM0001\n"), std::string::npos) << t;
    EXPECT_NE(t.find("MONTO    : 10,00\n"), std::string::npos) << t;
    EXPECT_NE(t.find("         TRANSACION RECHAZADA\n"), std::string::npos) << t;
    EXPECT_NE(t.find("                CREDITO\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("4000000000000002"), std::string::npos);
}

} // namespace
