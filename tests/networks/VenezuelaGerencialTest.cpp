// The Venezuelan networks and Platco in the management menu and the cheque consultation,
// through the C API: the options behind their network switches, the totals query left
// pending, the batch closes that wait for a confirmation or a supervisor, the failure ticket
// of a lost link, the Venezuelan cheque menu; and the ticket's card and greeting lines.
#include "networks/BaseRedes.h"

#include "networks/venezuela.h"
#include "session/ArmazemCampos.h"
#include "session/EstadoPersistente.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace redes;

constexpr const char* kTextosVenezuela[] = {
    "Consulta Totais",
    "Consulta Totais a Pagar",
    "Consulta estado do lote atual",
    "Fecha o lote atual - Provincial",
    "Cancelamento de cheque",
    "Devolucao",
    "Fecha o lote atual - BOD",
    "Fechamento de lote - Banco Mercantil",
    "Ajuste de compra",
    "Fechamento de lote - Platco",
    "Registro de Gorjeta",
    "Consulta ultima venda",
    "Devolucao - Platco",
};

bool Tem(const std::vector<std::string>& v, const std::string& t) {
    return std::find(v.begin(), v.end(), t) != v.end();
}

class VenezuelaGerencialTest : public BaseRedes {
  protected:
    // Opens the library with the switches given and chooses the management option.
    int32_t Escolhe(const std::string& texto) {
        const std::string n = OpcaoGerencial(texto);
        EXPECT_FALSE(n.empty()) << texto;
        host->Responde(n);
        return 0;
    }
};

struct CasoChaves {
    const char* nome;
    const char* ini;
    std::vector<int> visiveis; // indices into kTextosVenezuela
};
class ChavesGerencialTest : public VenezuelaGerencialTest,
                            public ::testing::WithParamInterface<CasoChaves> {};

// Each option shows only while its network's switch is on.
TEST_P(ChavesGerencialTest, TheOptionsShowOnlyBehindTheirSwitches) {
    Abertura();
    Inicia(GetParam().ini);
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Gerencial();
    const auto menus = MenusMostrados();
    ASSERT_FALSE(menus.empty());
    for (int i = 0; i < 13; ++i) {
        const bool visivel = std::count(GetParam().visiveis.begin(), GetParam().visiveis.end(), i);
        EXPECT_EQ(menus[0].find(std::string(":") + kTextosVenezuela[i] + ";") != std::string::npos,
                  visivel)
            << kTextosVenezuela[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chaves, ChavesGerencialTest,
    ::testing::Values(
        CasoChaves{"Nenhuma", "", {}},
        CasoChaves{
            "Provincial", "[Redes]\r\nHabilitaRedeBancoProvincial=1\r\n", {0, 1, 2, 3, 4, 5}},
        CasoChaves{"BOD", "[Redes]\r\nHabilitaRedeBOD=1\r\n", {6}},
        CasoChaves{"Mercantil", "[Redes]\r\nHabilitaRedeBancoMercantil=1\r\n", {7, 8}},
        CasoChaves{"Platco", "[Redes]\r\nHabilitaRedePlatco=1\r\n", {9, 10, 11, 12}}),
    [](const auto& i) { return std::string(i.param.nome); });

// The totals query: pending under request code 244 with its 'Z' data, the display shown,
// the receipt as results 123 "04" and 122 and the 'Z' data as result 1.
TEST_F(VenezuelaGerencialTest, TheTotalsQueryIsLeftPendingWithItsReceipt) {
    Abertura();
    Responde(0, Registro('I', B("TOTAL VENTAS  1000   ")) + Registro('Z', B("ZTOT-1")) +
                    Registro('D', B("TOTALES DEL DIA")));
    Inicia("[Redes]\r\nHabilitaRedeBancoProvincial=1\r\n");
    Escolhe("Consulta Totais");
    EXPECT_EQ(Gerencial(), 0);
    const auto c = CamposSemAdm(0);
    EXPECT_EQ(c, (std::vector<std::string>{"96", "5"}));
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 244);
    EXPECT_TRUE(Tem(Mostrados(CMD_MENSAGEM_ESPERA), "TOTALES DEL DIA"));
    EXPECT_EQ(Resultados(123), (std::vector<std::string>{"04"}));
    EXPECT_EQ(Resultados(122), (std::vector<std::string>{"TOTAL VENTAS  1000\n"}));
    EXPECT_EQ(Resultados(1), (std::vector<std::string>{"ZTOT-1"}));
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

// A totals query whose pending record cannot be written hands nothing of it: -30.
TEST_F(VenezuelaGerencialTest, ATotalsQueryNotRecordedHandsNothing) {
    const FalhasDiscoServicos falhas;
    discoFalhaServicos = false;
    Abertura();
    RespondeFalhandoDisco(0, Registro('I', B("TOTAL")) + Registro('Z', B("ZTOT-1")) +
                                 Registro('D', B("TOTALES")));
    Inicia("[Redes]\r\nHabilitaRedeBancoProvincial=1\r\n");
    Escolhe("Consulta Totais");
    EXPECT_EQ(Gerencial(), -30);
    discoFalhaServicos = false;
    EXPECT_TRUE(Resultados(1).empty());
    EXPECT_TRUE(Resultados(122).empty());
    EXPECT_FALSE(Tem(Mostrados(CMD_MENSAGEM_ESPERA), "TOTALES"));
}

// A refused totals query leaves nothing pending and returns the server's code.
TEST_F(VenezuelaGerencialTest, ARefusedTotalsQueryLeavesNothingPending) {
    Abertura();
    Responde(12, Registro('D', B("SIN TOTALES")));
    Inicia("[Redes]\r\nHabilitaRedeBancoProvincial=1\r\n");
    Escolhe("Consulta Totais a Pagar");
    EXPECT_EQ(Gerencial(), 12);
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"96", "6"}));
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    EXPECT_TRUE(Resultados(1).empty());
}

// A Provincial batch close answered 245 twice asks twice and sends two confirmations of the
// 'Z' data before the close is answered.
TEST_F(VenezuelaGerencialTest, ABatchCloseAnswered245TwiceSendsTwoConfirmations) {
    const Bytes espera = Registro('D', B("LOTE CON DIFERENCIAS")) + Registro('Z', B("ZLOTE"));
    Abertura();
    Responde(245, espera);
    Responde(0, {});
    Responde(245, espera);
    Responde(0, {});
    Responde(0, Registro('D', B("LOTE CERRADO")) + Registro('I', B("CIERRE")));
    Inicia("[Redes]\r\nHabilitaRedeBancoProvincial=1\r\n");
    Escolhe("Fecha o lote atual - Provincial");
    host->Responde("1").Responde("1");
    EXPECT_EQ(Gerencial(), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 5u);
    for (std::size_t i : {0u, 2u, 4u})
        EXPECT_EQ(CamposSemAdm(i), (std::vector<std::string>{"96", "3"})) << i;
    for (std::size_t i : {1u, 3u}) {
        EXPECT_EQ(p[i].quadro[2], 130) << i;
        EXPECT_NE(std::string(p[i].quadro.begin(), p[i].quadro.end()).find("ZLOTE"),
                  std::string::npos);
    }
    const auto perguntas = Mostrados(CMD_COLETA_CAMPO);
    EXPECT_EQ(std::count(perguntas.begin(), perguntas.end(),
                         "LOTE CON DIFERENCIAS\n1: Confirma, 2: Cancela; 3: Desiste"),
              2);
    EXPECT_EQ(Resultados(122), (std::vector<std::string>{"CIERRE\n"}));
}

// "3: Desiste" ends the close with -2 and sends nothing more.
TEST_F(VenezuelaGerencialTest, GivingUpABatchCloseEndsIt) {
    Abertura();
    Responde(245, Registro('D', B("CONFIRMA")) + Registro('Z', B("ZLOTE")));
    Inicia("[Redes]\r\nHabilitaRedeBOD=1\r\n");
    Escolhe("Fecha o lote atual - BOD");
    host->Responde("3");
    EXPECT_EQ(Gerencial(), -2);
    EXPECT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"143", "2"}));
}

struct CasoSupervisor {
    const char* nome;
    int respostas246; // 246 answers before the close is answered 0
    int32_t resultado;
    std::size_t pedidos;
    int perguntas; // times the supervisor code was asked after a 246
};
class SupervisorPlatcoTest : public VenezuelaGerencialTest,
                             public ::testing::WithParamInterface<CasoSupervisor> {};

// Platco's batch close answered 246 asks the supervisor and sends "SUPERVISOR:"; a 246 to a
// request that carried the code asks once more; a third returns the code.
TEST_P(SupervisorPlatcoTest, A246AsksTheSupervisorAndSendsTheCode) {
    const CasoSupervisor& c = GetParam();
    Abertura();
    for (int i = 0; i < c.respostas246; ++i)
        Responde(246, Registro('D', B("SUPERVISOR REQUERIDO")));
    if (c.resultado == 0) Responde(0, RegistrosAprovacao());
    Inicia("[Redes]\r\nHabilitaRedePlatco=1\r\n");
    Escolhe("Fechamento de lote - Platco");
    host->Responde("");                        // no supervisor at first
    host->Responde("12").Responde("TERM0009"); // batch, terminal
    for (int i = 0; i < c.perguntas; ++i)
        host->Responde("").Responde("9876" + std::to_string(i)); // empty, then a code
    EXPECT_EQ(Gerencial(), c.resultado);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), c.pedidos);
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"200", "2", "12", "TERM0009"}));
    for (std::size_t i = 1; i < p.size(); ++i)
        EXPECT_EQ(CamposSemAdm(i),
                  (std::vector<std::string>{"200", "2", "12", "TERM0009",
                                            "SUPERVISOR:9876" + std::to_string(i - 1)}));
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_EQ(std::count(esperas.begin(), esperas.end(), "Supervisor invalido"), c.perguntas);
}

INSTANTIATE_TEST_SUITE_P(Supervisor, SupervisorPlatcoTest,
                         ::testing::Values(CasoSupervisor{"Uma", 1, 0, 2, 1},
                                           CasoSupervisor{"Duas", 2, 0, 3, 2},
                                           CasoSupervisor{"Tres", 3, 246, 3, 2}),
                         [](const auto& i) { return std::string(i.param.nome); });

// The last-sale query of Platco without a reply: "Sin comunicacion con el Navro" and the
// ticket "TRANSACION FALLIDA" offered for printing; -5.
TEST_F(VenezuelaGerencialTest, ALostLinkPrintsTheFailedTicket) {
    Abertura();
    SemResposta();
    Inicia("[Redes]\r\nHabilitaRedePlatco=1\r\n");
    Escolhe("Consulta ultima venda");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(Gerencial(), -5);
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"200", "2"}));
    EXPECT_TRUE(Tem(Mostrados(CMD_MENSAGEM_ESPERA), "Sin comunicacion con el Navro"));
    EXPECT_FALSE(Tem(Mostrados(CMD_MENSAGEM_ESPERA), "Sem conexao Navro"));
    ASSERT_EQ(Resultados(121).size(), 1u);
    const std::string t = Resultados(121)[0];
    EXPECT_NE(t.find("               PLATCO\n"), std::string::npos) << t;
    EXPECT_NE(t.find("        CONSULTA ULTIMA VENTA\n"), std::string::npos) << t;
    EXPECT_NE(t.find("          TRANSACION FALLIDA\n"), std::string::npos) << t;
}

struct CasoCheque {
    const char* nome;
    const char* ini;
    std::vector<std::string> respostas;
    std::vector<std::string> campos; // without ADM
};
class ChequeVenezuelaTest : public VenezuelaGerencialTest,
                            public ::testing::WithParamInterface<CasoCheque> {};

// The cheque consultation with a Venezuelan network on goes to the Venezuelan cheque menu
// (one option: taken without asking): the consultations send the bank, account and number
// between 0x04 bytes, the guarantee the account and number after three of them.
TEST_P(ChequeVenezuelaTest, TheChequeConsultationUsesTheVenezuelanMenu) {
    const CasoCheque& c = GetParam();
    Abertura();
    Responde(0, RegistrosAprovacao());
    Inicia(c.ini);
    for (const auto& r : c.respostas)
        host->Responde(r);
    EXPECT_EQ(Paga(1), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(CodigoRequisicao(p[0]), 112);
    EXPECT_EQ(CamposSemAdm(0), c.campos);
}

INSTANTIATE_TEST_SUITE_P(
    Cheques, ChequeVenezuelaTest,
    ::testing::Values(CasoCheque{"Provincial",
                                 "[Redes]\r\nHabilitaRedeBancoProvincial=1\r\n",
                                 {"001", "12345", "778899", "1234567"},
                                 {"96", "2", "1000", "1234567", "", "1", "", "1000", "2",
                                  "\x04"
                                  "001\x04\x04"
                                  "12345\x04"
                                  "778899",
                                  "", "", "", "CHQ4:1234567"}},
                      CasoCheque{"BOD",
                                 "[Redes]\r\nHabilitaRedeBOD=1\r\n",
                                 {"0116", "123456789012345678", "1234567890", "1234567"},
                                 {"143", "2", "1000", "1234567", "", "1", "", "1000", "2",
                                  "\x04"
                                  "0116\x04\x04"
                                  "123456789012345678\x04"
                                  "1234567890",
                                  "", "", "", "CHQ4:1234567"}},
                      CasoCheque{"GarantiaPlatco",
                                 "[Redes]\r\nHabilitaRedePlatco=1\r\n",
                                 {"12345", "778899", "12345678901"},
                                 {"200", "0", "2", "1000", "     ", "2",
                                  "\x04\x04\x04"
                                  "12345\x04"
                                  "778899",
                                  "CHQ4:12345678901"}}),
    [](const auto& i) { return std::string(i.param.nome); });

struct CasoPedido {
    const char* nome;
    const char* ini;
    const char* opcao;
    std::vector<std::string> respostas;
    uint8_t requisicao;
    std::vector<std::string> campos; // without ADM
};
class PedidoGerencialTest : public VenezuelaGerencialTest,
                            public ::testing::WithParamInterface<CasoPedido> {};

// The requests of the management options, field by field.
TEST_P(PedidoGerencialTest, TheOptionSendsItsRequest) {
    const CasoPedido& c = GetParam();
    Abertura();
    Responde(0, RegistrosAprovacao());
    Inicia(c.ini);
    Escolhe(c.opcao);
    for (const auto& r : c.respostas)
        host->Responde(r);
    EXPECT_EQ(Gerencial(), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(CodigoRequisicao(p[0]), c.requisicao);
    EXPECT_EQ(CamposSemAdm(0), c.campos);
}

INSTANTIATE_TEST_SUITE_P(
    Pedidos, PedidoGerencialTest,
    ::testing::Values(CasoPedido{"GorjetaPlatco",
                                 "[Redes]\r\nHabilitaRedePlatco=1\r\n",
                                 "Registro de Gorjeta",
                                 {"500", "1000", "27122026", "123456"},
                                 240,
                                 {"200", "1", "1000", "500", "123456", "27122026"}},
                      CasoPedido{"LoteEspecificoMercantil",
                                 "[Redes]\r\nHabilitaRedeBancoMercantil=1\r\n",
                                 "Fechamento de lote - Banco Mercantil",
                                 {"2", "000012", "2712", "TERM0007"},
                                 244,
                                 {"123", "2", "000012", "2712", "TERM0007"}},
                      CasoPedido{"LoteAtualMercantil",
                                 "[Redes]\r\nHabilitaRedeBancoMercantil=1\r\n",
                                 "Fechamento de lote - Banco Mercantil",
                                 {"1"},
                                 244,
                                 {"123", "3", "", "", ""}},
                      CasoPedido{
                          "CancelamentoChequeProvincial",
                          "[Redes]\r\nHabilitaRedeBancoProvincial=1\r\n",
                          "Cancelamento de cheque",
                          {"1500", "001", "12345", "778899", "1234567", "654321", "27122026"},
                          112,
                          {"96", "7", "1500", "1234567", "", "1", "", "1500", "2",
                           "\x04"
                           "001\x04\x04"
                           "12345\x04"
                           "778899",
                           "654321", "2712", "", "", "CHQ4:1234567"}}),
    [](const auto& i) { return std::string(i.param.nome); });

// Platco's return of a card read: the card consultation, then the return (request code 19)
// with the card, the expiry of the read and the value.
TEST_F(VenezuelaGerencialTest, APlatcoReturnSendsTheCardAndTheValue) {
    const std::string r1 = std::string("0200") + "00000" + "00" + "0" + "0" + "000" + "1" + "0" +
                           "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    Abertura();
    Responde(0, Registro('1', B(r1)) + Registro('2', B("1010000001")));
    Responde(0, RegistrosAprovacao());
    Inicia("[Redes]\r\nHabilitaRedePlatco=1\r\n[PinPad]\r\nTipo=Proprietario\r\n"
           "[PinPadProprietario]\r\nDevolveComandoCapturaTrilha=1\r\n");
    Escolhe("Devolucao - Platco");
    host->Responde("").Responde("1"); // no supervisor, magnetic
    host->RespondeComando(CMD_LE_TRILHAS, "4000000000000002=28121010000")
        .RespondeComando(CMD_LE_TRILHAS, "");
    host->Responde("1500");
    EXPECT_EQ(Gerencial(), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(CodigoRequisicao(p[1]), 19);
    const auto c = CamposSemAdm(1);
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], "200");
    EXPECT_EQ(c[1], "4000000000000002=28121010000");
    EXPECT_EQ(c[3], "1500");
}

// Mercantil's credit adjustment of a read card: the consultation, the new value, document
// and date, then the adjustment (request code 240, "1", the read mark).
TEST_F(VenezuelaGerencialTest, AMercantilCreditAdjustmentSendsTheNewValue) {
    const std::string r1 = std::string("0123") + "00000" + "00" + "0" + "0" + "000" + "1" + "0" +
                           "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    Abertura();
    Responde(0, Registro('1', B(r1)) + Registro('2', B("1010000001")));
    Responde(0, RegistrosAprovacao());
    Inicia("[Redes]\r\nHabilitaRedeBancoMercantil=1\r\n[PinPad]\r\nTipo=Proprietario\r\n"
           "[PinPadProprietario]\r\nDevolveComandoCapturaTrilha=1\r\n");
    Escolhe("Ajuste de compra");
    host->RespondeComando(CMD_MENU, "2"); // credit
    host->RespondeSempre(CMD_MENU, "1");  // magnetic, when asked
    host->RespondeComando(CMD_LE_TRILHAS, "4000000000000002=28121010000")
        .RespondeComando(CMD_LE_TRILHAS, "");
    host->Responde("2000").Responde("123456").Responde("2712");
    EXPECT_EQ(Gerencial(), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(CodigoRequisicao(p[1]), 240);
    const auto c = CamposSemAdm(1);
    ASSERT_GE(c.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 4),
              (std::vector<std::string>{"123", "1", "1", "4000000000000002=28121010000"}));
    EXPECT_EQ(c[5], "2000");
    EXPECT_EQ(c[6], "123456");
    EXPECT_EQ(c[7], "2712");
}

// The card on the ticket: up to 11 digits as they are, 12 to 16 with six "*" from the
// seventh, longer ones with all but the first six and last four hidden.
TEST(CartaoMascaradoVenezuela, HidesTheMiddleDigitsByLength) {
    const struct {
        const char* trilha;
        const char* digitado;
        const char* esperado;
    } casos[] = {
        {"", "12345678901", "12345678901"},
        {"", "123456789012", "123456******"},
        {"4000000000000002=2812", "", "400000******0002"},
        {"CMT:4000000000000002=2812", "", "400000******0002"},
        {"", "1234567890123456789", "123456*********6789"},
    };
    for (const auto& c : casos) {
        ArmazenaCampo(7, c.trilha);
        ArmazenaCampo(14, c.digitado);
        char t[32] = {};
        ObtemCartaoMascaradoVenezuela(t, sizeof t);
        EXPECT_STREQ(t, c.esperado) << c.trilha << c.digitado;
    }
    LiberaTodosCampos();
}

// A greeting longer than 512 characters is cut; data shorter than the mark leave it alone.
TEST(SaudacaoVenezuela, AGreetingIsCutAt512AndNeedsTheWholeMark) {
    std::string longa = "00901" + std::string(600, 'A');
    TrataSaudacaoVenezuela("TERM0001", "LOJA0001", reinterpret_cast<const uint8_t*>(longa.data()),
                           static_cast<int32_t>(longa.size()));
    TrataSaudacaoVenezuela("TERM0001", "LOJA0001", reinterpret_cast<const uint8_t*>("009"), 3);
    std::string t(4096, '\0');
    MontaTicketFalhaVenezuela(0, -1, 96, t.data(), 4096);
    // 512 = 12 lines of 40 and one of 32.
    std::size_t linhas = 0;
    for (std::size_t p = 0;
         (p = t.find("\n" + std::string(40, 'A') + "\n", p)) != std::string::npos; p += 41)
        ++linhas;
    EXPECT_EQ(linhas, 12u);
    EXPECT_NE(t.find("\n" + std::string(32, 'A') + "\n\n"), std::string::npos) << t;
    LiberaTodosCampos();
}

} // namespace
