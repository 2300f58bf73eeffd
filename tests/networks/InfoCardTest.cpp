// The InfoCard card's invoice services through the C API: the card consulted with its own
// request, the sale at sight and by the administrator's instalments, the cheque guarantee
// from the cheque provider menu, the cancellations from menu 200 and the registration query
// of function 502.
#include "networks/BaseRedes.h"

#include "networks/infocard.h"

#include <string>
#include <vector>

namespace {

using namespace redes;

const std::string kTrilha2 = "4000000000000002=28121010000";
const std::string kCartaoHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";
const std::string kRede = "[Redes]\r\nHabilitaRedeInfoCard=1\r\n";
// After the "0:" the digits split as 018, bank 341, branch 1234, 5, account 0000123456, 7, cheque
// 000101, 8; the guarantee block keeps the bank, branch, account and cheque number.
const std::string kChequeDigitado = "0:0183411234500001234567000101"
                                    "8";
// The same cheque as magnetic characters: 341 1234 5, then 018 000101 1, then 7 0000123456 6. Read
// this way, the account enters the block as seven digits, 0123456, where the typed cheque gives
// all ten.
const std::string kChequeLido = "1:<34112345>0180001011<700001234566:";

// The consultation's first record: network 34, second code 00777, no PIN.
Bytes ConsultaInfoCard(char senha = '0') {
    std::string r1 = "0034"
                     "00777"
                     "00000";
    // The 4 + 5 + 5 characters before it put senha at index 14, and the 28 zeros bring the record
    // to 43.
    r1 += senha;
    r1 += std::string(28, '0');
    r1[14] = senha;
    return Registro('1', B(r1)) + Registro('3', B(std::string(52, 'K')));
}

// Tests that need the network off, or other sections beside it, skip Configura and give Inicia
// their own text.
class InfoCardTest : public BaseRedes {
  protected:
    // extra follows the [PinPadProprietario] keys, so it must open its own section unless its keys
    // belong there.
    void Configura(const std::string& extra = "") { Inicia(kRede + kCartaoHost + extra); }
    // The fields of request i without the ADM field, up to n.
    std::vector<std::string> Pedido(std::size_t i, std::size_t n) const {
        // One field more is asked for to make up for the ADM field taken out, so Pedido(0, 5)
        // still gives five. A shorter request gives fewer, so check the size before indexing.
        return SemAdm(CamposPedido(i), n + 1);
    }
};

struct CasoVenda {
    const char* nome;
    bool digitado;
    std::vector<std::string> pagamento; // answers after the card
    std::string operacao, plano;
};
// googletest finds this by argument lookup and prints the case's name in its messages instead of
// the struct's raw bytes.
void PrintTo(const CasoVenda& c, std::ostream* os) {
    *os << c.nome;
}
class InfoCardVendaTest : public InfoCardTest, public ::testing::WithParamInterface<CasoVenda> {};

TEST_P(InfoCardVendaTest, TheSaleGoesAsItsOperationAfterTheCardIsConsulted) {
    const CasoVenda& c = GetParam();
    Abertura();
    // Replies are used in the order queued: this one answers the consultation (request 21), the
    // next one the sale (request 240).
    Responde(0, ConsultaInfoCard());
    Responde(0, RegistrosAprovacao());
    Configura();
    // A typed card takes menu choice 2, the number and 122020; a read one takes choice 1 and two
    // track reads, the second empty. The 122020 is expected in the sale only, not in the
    // consultation.
    if (c.digitado)
        host->RespondeComando(CMD_MENU, "2").Responde("4000000000000002").Responde("122020");
    else
        host->RespondeComando(CMD_MENU, "1")
            .RespondeComando(CMD_LE_TRILHAS, kTrilha2)
            .RespondeComando(CMD_LE_TRILHAS, "");
    for (const auto& r : c.pagamento)
        host->Responde(r);
    // "0001.50" must reach both requests as 150, without the leading zeros and the point.
    EXPECT_EQ(Paga(12, "", "0001.50"), 0);
    // The streamed text is evaluated only when the check fails, so erros[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    ASSERT_EQ(Pedidos().size(), 2u);
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 21);
    const auto consulta = Pedido(0, 5);
    ASSERT_EQ(consulta.size(), 5u);
    EXPECT_EQ(consulta[0], "34");
    EXPECT_EQ(consulta[1], "0");
    EXPECT_EQ(consulta[3], "");    // no expiry known
    EXPECT_EQ(consulta[4], "150"); // the call's value as the engine keeps it
    ASSERT_FALSE(Resultados(131).empty());
    // The record's four-digit 0034 reaches the host as five digits, while the requests carry it as
    // plain 34.
    EXPECT_EQ(Resultados(131)[0], "00034");
    ASSERT_FALSE(Resultados(132).empty());
    EXPECT_EQ(Resultados(132)[0], "00777");
    EXPECT_EQ(CodigoRequisicao(Pedidos()[1]), 240);
    const std::string cartao = c.digitado ? "4000000000000002" : kTrilha2;
    // The fourth field tells a read card (1) from a typed one (2), and the fifth is then the whole
    // track or just the number. The seventh is the instalment count, empty at sight; the twelfth,
    // empty here, holds the block in a cheque guarantee.
    EXPECT_EQ(Pedido(1, 12),
              (std::vector<std::string>{"34", "6", c.operacao, c.digitado ? "2" : "1", cartao,
                                        "150", c.plano, "123", "27122026", "101500",
                                        c.digitado ? "122020" : "", ""}));
}

// Answer 1 is the sale at sight, operation 10; answer 2 asks for the number of instalments, so
// {"2", "3"} gives operation 11 with plan 3.
INSTANTIATE_TEST_SUITE_P(Vendas, InfoCardVendaTest,
                         ::testing::Values(CasoVenda{"AVista", false, {"1"}, "10", ""},
                                           CasoVenda{"Parcelado", false, {"2", "3"}, "11", "3"},
                                           CasoVenda{"Digitado", true, {"1"}, "10", ""}));

class InfoCardMenuTest : public InfoCardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(InfoCardMenuTest, TheCreditCardMenuOffersInfoCardOnlyWhileItsNetworkIsOn) {
    const bool ligada = GetParam();
    Abertura();
    // The second network's entry is set in both cases, so the menu has something to list when
    // InfoCard is off.
    Inicia((ligada ? kRede : "") + kCartaoHost + "[Credito]\r\nTexto1=Outra Rede\r\nRede1=77\r\n");
    // Cancelling ends the call once the menu has been shown; its text is all this test looks at,
    // so the result is ignored.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    Paga(3);
    const auto menus = MenusMostrados();
    ASSERT_FALSE(menus.empty());
    // The colon and semicolon match a whole entry, not part of a longer name. Comparing with
    // ligada checks both its presence and its absence.
    EXPECT_EQ(menus[0].find(":InfoCard;") != std::string::npos, ligada) << menus[0];
}
INSTANTIATE_TEST_SUITE_P(Rede, InfoCardMenuTest, ::testing::Bool());

TEST_F(InfoCardTest, AFailedConsultationEndsTheSaleWithNothingSent) {
    Abertura();
    Responde(5, Registro('D', B("CARTAO BLOQUEADO")));
    Configura();
    host->RespondeComando(CMD_MENU, "1")
        .RespondeComando(CMD_LE_TRILHAS, kTrilha2)
        .RespondeComando(CMD_LE_TRILHAS, "");
    EXPECT_EQ(Paga(12), -40);
    // The one request is the consultation, so no sale followed it.
    EXPECT_EQ(Pedidos().size(), 1u);
}

// The guarantee block: "001", the CPF in 14 digits, the count, then 65 characters a cheque.
TEST_F(InfoCardTest, TheChequeGuaranteeSendsItsBlockFromTheProviderMenu) {
    Abertura();
    Responde(0, ConsultaInfoCard());
    Responde(0, RegistrosAprovacao());
    Configura();
    // After the CPF and the count, each cheque takes three answers: its line, its date and its
    // value. The values 600 and 400 add up to the 1000 the request carries.
    host->RespondeComando(CMD_MENU, "1") // the card read
        .RespondeComando(CMD_LE_TRILHAS, kTrilha2)
        .RespondeComando(CMD_LE_TRILHAS, "")
        .Responde("0")
        .Responde("12345678901")
        .Responde("0")  // refused
        .Responde("13") // refused
        .Responde("1a") // refused
        .Responde("2")
        .Responde(kChequeDigitado)
        .Responde("31122099")
        .Responde("600")
        .Responde(kChequeLido)
        .Responde("01012100")
        .Responde("400");
    EXPECT_EQ(Paga(1), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    const auto espera = Mostrados(CMD_MENSAGEM_ESPERA);
    // One message for each refused count (0, 13 and 1a); the question is asked again each time, so
    // 2 answers the fourth asking.
    EXPECT_EQ(std::count(espera.begin(), espera.end(), "Numero de Parcelas Invalido"), 3);
    EXPECT_EQ(Resultados(532), (std::vector<std::string>{"01", "02"}));
    ASSERT_EQ(Pedidos().size(), 2u);
    const auto campos = Pedido(1, 12);
    ASSERT_EQ(campos.size(), 12u);
    EXPECT_EQ((std::vector<std::string>(campos.begin(), campos.begin() + 6)),
              (std::vector<std::string>{"34", "6", "50", "1", kTrilha2, "1000"}));
    // Columns of 5 (bank), 10 (branch), 15 (account), 15 (cheque), 12 (value, zero-filled) and 8
    // (date) make 65. The date typed as 31122099 is turned round to 20991231.
    const std::string linha1 = "341  1234      0000123456     000101         000000000600"
                               "20991231";
    const std::string linha2 = "341  1234      0123456        000101         000000000400"
                               "21000101";
    // The eleven CPF digits get three zeros in front to fill fourteen, and 02 is the number of
    // cheque lines that follow.
    EXPECT_EQ(campos[11], "001"
                          "00012345678901"
                          "02" +
                              linha1 + linha2);
    // This measures the expected text itself, guarding its hand-typed spaces.
    EXPECT_EQ(linha1.size(), 65u);
}

struct CasoProvedor {
    std::string ini;
    bool listado;
};
class InfoCardProvedorTest : public InfoCardTest,
                             public ::testing::WithParamInterface<CasoProvedor> {};

TEST_P(InfoCardProvedorTest, TheProviderIsListedOnlyWithItsNetworkAndOptionCode) {
    Abertura();
    // The case's text continues the open [Redes] section, so its network key must come before any
    // section header of its own. The CDL POA network stays on, leaving the menu an entry in each
    // case.
    Inicia("[Redes]\r\nHabilitaRedeCdlPoa=1\r\n" + GetParam().ini);
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    Paga(1);
    const auto menus = MenusMostrados();
    ASSERT_FALSE(menus.empty());
    // rfind from position 0 that returns 0 means "starts with", so the InfoCard entry must be
    // first and numbered 1.
    EXPECT_EQ(menus[0].rfind("1:INFOCARD CHEQUE GARANTIA;2:CONSULTA CHEQUE CDL POA;", 0) == 0,
              GetParam().listado)
        << menus[0];
}
// The last case has the network on but disables option 3040, which alone must hide the entry.
INSTANTIATE_TEST_SUITE_P(Provedores, InfoCardProvedorTest,
                         ::testing::Values(CasoProvedor{"HabilitaRedeInfoCard=1\r\n", true},
                                           CasoProvedor{"", false},
                                           CasoProvedor{"HabilitaRedeInfoCard=1\r\n[Geral]\r\n"
                                                        "TransacoesDesabilitadas=3040\r\n",
                                                        false}));

struct CasoCancelamento {
    const char* opcao;
    std::string operacao;
};
class InfoCardCancelamentoTest : public InfoCardTest,
                                 public ::testing::WithParamInterface<CasoCancelamento> {};

TEST_P(InfoCardCancelamentoTest, TheCancellationsGoFromMenu200WithTheTypedCard) {
    const CasoCancelamento& c = GetParam();
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura();
    // A first call is cancelled just to see the menu, since the option's number is looked up by
    // its text rather than fixed here.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(200), -2);
    ASSERT_FALSE(MenusMostrados().empty());
    const std::string numero = redes::NumeroOpcao(MenusMostrados()[0], c.opcao);
    ASSERT_FALSE(numero.empty()) << MenusMostrados()[0];
    // The second call needs a fresh host, whose script and recorded errors hold nothing from the
    // cancelled one.
    NovoHost();
    host->RespondeComando(CMD_MENU, numero)
        .Responde("1000")
        .RespondeComando(CMD_MENU, "2")
        .Responde("4000000000000002")
        .Responde("123456")
        .Responde("26122026");
    EXPECT_EQ(Paga(200), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    // The cancelled call sent nothing, and the cancellation goes without a consultation before it,
    // so a single reply was enough.
    ASSERT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 240);
    EXPECT_EQ(Pedido(0, 10),
              (std::vector<std::string>{"34", "6", c.operacao, "2", "4000000000000002", "1000",
                                        "123456", "26122026", "27122026", "101500"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cancelamentos, InfoCardCancelamentoTest,
    ::testing::Values(CasoCancelamento{"Cancelamento de Cartao InfoCard", "30"},
                      CasoCancelamento{"Cancelamento de Cheque Garantia InfoCard", "32"}));

struct CasoConsulta {
    std::string parametros;
    bool ligada;
    int32_t resultado;
    std::string tipo; // the query type sent (none when nothing goes)
};
class InfoCardConsultaTest : public InfoCardTest,
                             public ::testing::WithParamInterface<CasoConsulta> {};

TEST_P(InfoCardConsultaTest, Function502TakesTheQueryTypeFromItsParameters) {
    const CasoConsulta& c = GetParam();
    Abertura();
    // Refused cases must send nothing, so no replies are queued for them, and the host answers set
    // below go unused.
    if (c.resultado == 0) {
        Responde(0, ConsultaInfoCard());
        Responde(0, RegistrosAprovacao());
    }
    Inicia((c.ligada ? kRede : "") + kCartaoHost);
    host->RespondeComando(CMD_MENU, "2").Responde("4000000000000002").Responde("122020");
    EXPECT_EQ(Paga(502, c.parametros), c.resultado);
    if (c.resultado != 0) {
        EXPECT_TRUE(Pedidos().empty());
        return;
    }
    ASSERT_EQ(Pedidos().size(), 2u);
    EXPECT_EQ(Pedido(1, 10),
              (std::vector<std::string>{"34", "6", "40", "2", "4000000000000002", "1000", c.tipo,
                                        "27122026", "101500", "122020"}));
}

// The tag is matched in any letter case, and an empty type is accepted and sent as an empty field.
// With the network off the call gives -3.
INSTANTIATE_TEST_SUITE_P(Parametros, InfoCardConsultaTest,
                         ::testing::Values(CasoConsulta{"{tipoconsulta=7}", true, 0, "7"},
                                           CasoConsulta{"{TipoConsulta=}", true, 0, ""},
                                           // The engine refuses a parameter text whose brace is not
                                           // closed before any function runs.
                                           CasoConsulta{"{TipoConsulta=7", true, -100, ""},
                                           CasoConsulta{"{TipoConsulta=7}", false, -3, ""}));

// Called directly, the parser itself meets the unclosed brace and gives 11, as it does for empty
// text, a null pointer and another tag. What tipo holds after a failure is not checked.
TEST(InfoCardParametros, OnlyTheTagAndItsClosingBraceAreRead) {
    std::string tipo;
    EXPECT_EQ(InterpretaParametrosConsultaInfoCard("{TIPOCONSULTA=12}", tipo), 0);
    EXPECT_EQ(tipo, "12");
    EXPECT_EQ(InterpretaParametrosConsultaInfoCard("{TipoConsulta=", tipo), 11);
    EXPECT_EQ(InterpretaParametrosConsultaInfoCard("", tipo), 11);
    EXPECT_EQ(InterpretaParametrosConsultaInfoCard(nullptr, tipo), 11);
    EXPECT_EQ(InterpretaParametrosConsultaInfoCard("{Tipo=7}", tipo), 11);
}

} // namespace
