// The entry of a bill through the C API: the collection modes, the due date, the values and
// how the total is settled, the server's amount and the loop over several bills.
#include "banking/BaseCB.h"

#include <functional>

namespace {

using namespace cb;

// Runs the payment of bills from the bar code to the cash payment, with the server's replies and
// the operator's answers queued beforehand. UmDocumento builds both scripts for one bill and
// leaves the entry of its date and values to the caller's roteiro; PagaCB then runs the dialogue,
// and ValoresDocumento reads back what the bill's check carried. The parameterised suites below
// feed it tables of answers, while the tests of several bills write out their own scripts.
class EntradaDocumentoCBTest : public BaseCB {
  protected:
    // One bill entered by the script, then paid in cash with the exact amount.
    void UmDocumento(const Bytes& barras, const Bytes& documento,
                     const std::function<void(HostRoteirizado&)>& roteiro,
                     const std::string& ini = "") {
        Abertura();
        Responde(0, SessaoAceita());
        Responde(0, barras);
        Responde(0, documento);
        Responde(0, PagamentoAprovado(1));
        Inicia(ini);
        host->RespondeComando(CMD_COLETA_CODIGO_BARRAS, kBarras1);
        // Runs between the bar code and the question about more bills, so its answers come first
        // in the queue. This matters when the roteiro itself answers a yes/no question, as the
        // ValueConfirmed row does.
        roteiro(*host);
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
        host->RespondeSempre(CMD_COLETA_VALOR, "999999");
    }
    // The values the bill's check carried: total, original, increase, discount.
    std::vector<std::string> ValoresDocumento() const {
        const auto p = PedidosCB("32");
        // Without a request "32" the list is empty, so a comparison fails instead of reading p[0].
        // Field 0 is skipped and fields 1 to 4 are returned.
        if (p.empty()) return {};
        const auto o = Operacao(p[0]);
        return std::vector<std::string>(o.begin() + 1, o.begin() + 5);
    }
};

struct CasoValores {
    const char* nome;
    // The discount comes before the increase here, the order of the prompts, while esperado has
    // the increase first. A refused answer is followed by its replacement, so the length varies.
    std::vector<std::string> respostas; // due date, original, discount, increase, total
    // Goes into PermiteValorTotalDiferente. In the rows below 0 refuses a different total, 1 asks
    // for confirmation of the server's amount and 2 accepts it without asking.
    int32_t permiteDiferente;
    int64_t valorServidor;
    std::vector<std::string> esperado; // total, original, increase, discount sent in "32"
    // Can differ from the first value of esperado: when the server's own amount is taken, the
    // check still carries the typed total.
    std::string totalPago;             // the total of the cash payment's block
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const CasoValores& c, std::ostream* os) {
    *os << c.nome;
}

class ValoresCBTest : public EntradaDocumentoCBTest,
                      public ::testing::WithParamInterface<CasoValores> {};

TEST_P(ValoresCBTest, TheTotalSentAndPaidFollowsOneRule) {
    const CasoValores& c = GetParam();
    UmDocumento(
        BarrasAceito(), DocumentoAceito(c.valorServidor, "100"),
        [&](HostRoteirizado& h) {
            // The due date is tied to its command; the remaining answers are given in sequence
            // whatever the prompt, so one missing or extra entry shifts those after it.
            h.RespondeComando(CMD_COLETA_CAMPO, c.respostas[0]);
            for (std::size_t i = 1; i < c.respostas.size(); ++i)
                h.Responde(c.respostas[i]);
        },
        "[CorrespondenteBancario]\r\nPermiteValorTotalDiferente=" +
            std::to_string(c.permiteDiferente) + "\r\n");
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(ValoresDocumento(), c.esperado);
    const auto pago = PedidosCB("16");
    ASSERT_EQ(pago.size(), 1u);
    // The total must agree in three places: the payment request and the results 601 and 609.
    EXPECT_EQ(Operacao(pago[0])[1], c.totalPago);
    EXPECT_EQ(Resultados(601), std::vector<std::string>{c.totalPago});
    EXPECT_EQ(Resultados(609), std::vector<std::string>{c.totalPago});
}

// The total is the original plus the increase less the discount: 1000 + 50 - 20 = 1030. An empty
// or zero total takes that sum. In DifferentTotalRefused the typed 900 does not match 1000, so the
// original, discount, increase and total are all asked again. In the two server rows 1000 is sent
// in the check, the server answers 1100 and 1100 is paid; the last "0" of ServerAmountConfirmed is
// the yes to that amount.
INSTANTIATE_TEST_SUITE_P(
    Casos, ValoresCBTest,
    ::testing::Values(
        CasoValores{"TotalZeroTakesTheValues",
                    {"", "1000", "", "", "0"},
                    0,
                    1000,
                    {"1000", "1000", "0", "0"},
                    "1000"},
        CasoValores{"IncreaseAndDiscount",
                    {"", "1000", "20", "50", ""},
                    0,
                    0,
                    {"1030", "1000", "50", "20"},
                    "1030"},
        // A discount as large as the original is refused and asked again.
        CasoValores{"DiscountEqualToOriginal",
                    {"", "1000", "1000", "20", "", ""},
                    0,
                    0,
                    {"980", "1000", "0", "20"},
                    "980"},
        // Thirteen digits are refused with message 2 and the value asked again.
        CasoValores{"ThirteenDigits",
                    {"", "1234567890123", "1000", "", "", ""},
                    0,
                    0,
                    {"1000", "1000", "0", "0"},
                    "1000"},
        // A different typed total is refused: back to the original value.
        CasoValores{"DifferentTotalRefused",
                    {"", "1000", "", "", "900", "1000", "", "", ""},
                    0,
                    0,
                    {"1000", "1000", "0", "0"},
                    "1000"},
        CasoValores{"DifferentTotalAccepted",
                    {"", "1000", "", "", "900"},
                    2,
                    0,
                    {"900", "1000", "0", "0"},
                    "900"},
        // The server's own amount, taken without asking when differences are accepted.
        CasoValores{"ServerAmountTaken",
                    {"", "1000", "", "", ""},
                    2,
                    1100,
                    {"1000", "1000", "0", "0"},
                    "1100"},
        CasoValores{"ServerAmountConfirmed",
                    {"", "1000", "", "", "", "0"},
                    1,
                    1100,
                    {"1000", "1000", "0", "0"},
                    "1100"}),
    [](const auto& info) { return std::string(info.param.nome); });

// The same 1000 against 1100 as in the server rows above, but without the setting: the call ends
// with -41 before a payment is sent.
TEST_F(EntradaDocumentoCBTest, ADifferentServerAmountIsRefusedWhenDifferencesAreNot) {
    UmDocumento(BarrasAceito(), DocumentoAceito(1100, "100"), [](HostRoteirizado& h) {
        h.RespondeComando(CMD_COLETA_CAMPO, "")
            .Responde("1000")
            .Responde("")
            .Responde("")
            .Responde("");
    });
    EXPECT_EQ(PagaCB(702), -41);
    EXPECT_TRUE(PedidosCB("16").empty());
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "Valor invalido");
}

struct CasoModos {
    const char* nome;
    // Strings of five digits, one mode each. The rows show the second digit governing the value
    // and the fifth the due date. Where the two strings differ in these rows, the digit other than
    // 1 prevails, whichever side sets it.
    std::string modosServidor, config;
    int64_t valorBarras;
    // YYYYMMDD, with "00000000" for a bar code that has no date.
    std::string vencimentoBarras;
    std::vector<std::pair<int32_t, std::string>> respostas; // command, answer
    // The due date is sent as YYYYMMDD although it is typed as DDMMYYYY, and stays empty when none
    // is given.
    std::string original, vencimento;                       // sent in "32"
};

void PrintTo(const CasoModos& c, std::ostream* os) {
    *os << c.nome;
}

class ModosCBTest : public EntradaDocumentoCBTest,
                    public ::testing::WithParamInterface<CasoModos> {};

TEST_P(ModosCBTest, TheModesDecideWhatIsAsked) {
    const CasoModos& c = GetParam();
    UmDocumento(
        BarrasAceito(c.valorBarras, c.vencimentoBarras, c.modosServidor), DocumentoAceito(0, "100"),
        [&](HostRoteirizado& h) {
            // Each answer is tied to its command, so a prompt that should have been skipped does
            // not take the answer meant for another.
            for (const auto& [comando, texto] : c.respostas)
                h.RespondeComando(comando, texto);
        },
        "[CorrespondenteBancario]\r\nConfigColetaPgto=" + c.config + "\r\n");
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto p = PedidosCB("32");
    ASSERT_EQ(p.size(), 1u);
    const auto o = Operacao(p[0]);
    EXPECT_EQ(o[2], c.original);
    // The due date is the last field of the request, hence back() and not a fixed index.
    EXPECT_EQ(o.back(), c.vencimento);
}

// Short names to keep the rows of the table below readable.
constexpr int32_t V = CMD_COLETA_VALOR;
constexpr int32_t D = CMD_COLETA_CAMPO;
constexpr int32_t S = CMD_PERGUNTA_SIM_NAO;

// The last three empty V answers in a row are the discount, the increase and the total. What comes
// before them is the point of the row: nothing when the bar code supplies both, two equal values
// of 800 when the value is asked twice, a yes when 2500 is confirmed. 31/02/2027 is not in the
// calendar, so 28022027 is asked for next and sent as 20270228.
INSTANTIATE_TEST_SUITE_P(
    Casos, ModosCBTest,
    ::testing::Values(
        // Due date taken from the bar code without asking; the value likewise.
        CasoModos{"DateAndValueFromTheBarCode",
                  "11111",
                  "13113",
                  1500,
                  "20270115",
                  {{V, ""}, {V, ""}, {V, ""}},
                  "1500",
                  "20270115"},
        // Mode 3 without a date on the bar code asks it once.
        CasoModos{"NoDateOnTheBarCodeAsksIt",
                  "11111",
                  "11113",
                  0,
                  "00000000",
                  {{D, "10022027"}, {V, "700"}, {V, ""}, {V, ""}, {V, ""}},
                  "700",
                  "20270210"},
        // Configured 4 over server 1 asks twice.
        CasoModos{"AskedTwice",
                  "11111",
                  "14111",
                  0,
                  "00000000",
                  {{D, ""}, {V, "800"}, {V, "800"}, {V, ""}, {V, ""}, {V, ""}},
                  "800",
                  ""},
        // Mode 2 confirms the bar code's value.
        CasoModos{"ValueConfirmed",
                  "12111",
                  "11111",
                  2500,
                  "00000000",
                  {{D, ""}, {S, "0"}, {V, ""}, {V, ""}, {V, ""}},
                  "2500",
                  ""},
        // An invalid date is refused and asked again; typed as DDMMYYYY.
        CasoModos{"InvalidDateAskedAgain",
                  "11111",
                  "11111",
                  0,
                  "00000000",
                  {{D, "31022027"}, {D, "28022027"}, {V, "100"}, {V, ""}, {V, ""}, {V, ""}},
                  "100",
                  "20270228"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(EntradaDocumentoCBTest, AFixedCountOfFifteenStopsAtTenBills) {
    Abertura();
    Responde(0, SessaoAceita(2, 20));
    // Ten bills are scripted although the call asks for 15; an eleventh bar code prompt would find
    // no answer in either script.
    for (int i = 0; i < 10; ++i) {
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(100, "100"));
    }
    Responde(0, PagamentoAprovado(10));
    Inicia();
    for (int i = 0; i < 10; ++i)
        Documento(kBarras1, "", "100");
    // Ten bills of 100 make the 1000 paid here and reported in result 609.
    host->RespondeComando(CMD_COLETA_VALOR, "1000");
    EXPECT_EQ(PagaCB(702, "{NumeroDocsCB=15}"), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(PedidosCB("33").size(), 10u);
    const auto p = PedidosCB("16");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(Operacao(p[0])[0], "10");
    EXPECT_EQ(Resultados(609), std::vector<std::string>{"1000"});
    // With a fixed count the question about more bills must not appear.
    EXPECT_TRUE(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).empty());
}

TEST_F(EntradaDocumentoCBTest, ARefusedBarCodeIsAskedAgainAndEndingTheListKeepsTheBills) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(1000, "100"));
    // A non-zero code with a text, in place of the bar code's data; the text is shown to the
    // operator.
    Responde(12, Registro('D', B("CODIGO INVALIDO")));
    Responde(0, PagamentoAprovado(1));
    Inicia();
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeComando(CMD_COLETA_CODIGO_BARRAS, kBarras2);
    // Refused: back to the question, and no more bills.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_COLETA_VALOR, "1000");
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Two bar codes were typed but the payment covers one bill, so the refused one left no trace
    // in the count and the accepted one was kept.
    EXPECT_EQ(Operacao(PedidosCB("16").at(0))[0], "1");
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).at(0), "CODIGO INVALIDO");
}

} // namespace
