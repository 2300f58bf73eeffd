// Reversals of correspondent bill payments through the C API: function 316 by the form the
// bill was paid with, a corrected NSU, the export without dialogue, and the desk movement.
#include "banking/BaseCB.h"

#include "foundation/BytesLE.h"
#include "foundation/biblsalvadados.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace cb;

// The reversal record: kind 02 or 03, authorisation, NSU, network and the cheque key.
Bytes RegistroR(const std::string& tipo) {
    // The fields sit at fixed offsets: the authorisation at 6, the twelve-digit number at 16,
    // NSU777 at 28 and 001 at 34. That makes 37 bytes, and inserting or dropping one shifts
    // everything behind it.
    std::string r = tipo + "....AUT2......000000054321NSU777001";
    // Padding to 47 puts the twelve digits seen in result 621 at offset 47 and ABCDEF, result 620,
    // at 59. They end exactly at 65, where the cheque part starts.
    r.resize(47, ' ');
    r += "000000009999"
         "ABCDEF";
    r.resize(65, ' ');
    // The cheque tests expect 237, 001, 1234, 0000012345 and 654321 joined as result 613. The
    // leading 1 and the two dots belong to the record but do not appear in that result.
    r += "1"
         "237"
         "001"
         "1234"
         "."
         "0000012345"
         "."
         "654321";
    r.resize(100, ' ');
    return Registro('h', B(r));
}

// The '/' record separates the customer's receipt from the store's. Only the first two bytes of
// the 'h' record change with the kind, so a cash reply still carries the cheque key, and a test
// can check that no cheque result comes out of it.
Bytes EstornoAprovado(const std::string& tipo = "02") {
    return RegistroR(tipo) + Registro('Z', B("CONF-EST")) + Registro('I', B("VIA CLIENTE EST")) +
           Registro('/', {}) + Registro('I', B("VIA LOJA EST"));
}

class EstornoCBTest : public BaseCB {
  protected:
    // Answers are queued in the order of the dialogue: barcode, value, due date, NSU, payment
    // date. The last three share one collection command, so swapping them would put a date where
    // the NSU is expected. The form of payment is left to each test, because it may be chosen
    // without a menu.
    void Documento316(const std::string& nsu = "123456") {
        host->RespondeComando(CMD_COLETA_CODIGO_BARRAS, kBarras1)
            .RespondeComando(CMD_COLETA_VALOR, "1000")
            .RespondeComando(CMD_COLETA_CAMPO, "31122026")
            .RespondeComando(CMD_COLETA_CAMPO, nsu)
            .RespondeComando(CMD_COLETA_CAMPO, "27122026");
    }
    // Gives the fields of the last request with this subcode, or an empty list when none was sent,
    // so that a missing request fails the comparison instead of calling back() on an empty vector.
    std::vector<std::string> Estorno(const std::string& subcodigo) const {
        const auto p = PedidosCB(subcodigo);
        return p.empty() ? std::vector<std::string>{} : Operacao(p.back());
    }
    // The barcode loses its first two characters and gains a leading 1, and the due date 31122026
    // is sent as 20261231. The payment date is typed in the dialogue but has no field here.
    std::vector<std::string> Esperado(const std::string& nsu = "123456") const {
        return {"", "1000", "", "", "", "1" + kBarras1.substr(2), "20261231", nsu};
    }
    // A desk open with nothing moved.
    void CaixaAberto() {
        // The bytes not listed are zeroed, which leaves all counts and amounts of the desk at
        // zero. The date takes bytes 2 to 9 and the name starts at 11.
        uint8_t b[kTamanhoEstadoCaixaCB] = {1, 0};
        std::memcpy(b + 2, "20261201", 8);
        std::memcpy(b + 11, "JOAO", 4);
        // An ASSERT in a helper leaves only the helper, so the calling test runs on after a
        // failure here.
        ASSERT_EQ(GravaEstadoCaixaCB(b), kTamanhoEstadoCaixaCB);
    }
    std::pair<int32_t, uint32_t> Movimento(int i) const {
        // Starting from zeros, a state with nothing stored reads as (0, 0).
        uint8_t b[kTamanhoEstadoCaixaCB] = {};
        LeEstadoCaixaCB(b);
        // Counts are 16-bit little-endian from byte 32 and amounts 32-bit from byte 40. For i = 2
        // that is bytes 36 and 48, for i = 3 bytes 38 and 52. An index above 3 would take its
        // count from the amounts.
        return {static_cast<int16_t>(b[32 + 2 * i] | b[33 + 2 * i] << 8), LeU32LE(b + 40 + 4 * i)};
    }
};

TEST_F(EstornoCBTest, ACashPaymentIsReversedWithItsResultsAndCountedAsACashReversal) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, EstornoAprovado());
    // Server replies are consumed in order, so this empty one must come third, after the session
    // and the reversal.
    Responde(0, {}); // the confirmation
    Inicia("[CorrespondenteBancario]\r\nHabilitaFuncoesAdministrativas=1\r\n");
    CaixaAberto();
    Documento316();
    host->RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(PagaCB(316), 0);
    // The text after << is evaluated only when the expectation fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Estorno("48"), Esperado());
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("1:Dinheiro;2:Cheque;"), std::string::npos);
    EXPECT_EQ(Resultados(614), std::vector<std::string>{"NSU777"});
    EXPECT_EQ(Resultados(611), std::vector<std::string>{"000000054321"});
    EXPECT_EQ(Resultados(620), std::vector<std::string>{"ABCDEF"});
    EXPECT_EQ(Resultados(621), std::vector<std::string>{"000000009999"});
    // Authorisation and NSU are joined from the record, but the closing 010 is not the 001 that
    // follows the NSU there.
    EXPECT_EQ(Resultados(623), std::vector<std::string>{"AUT2NSU777010"});
    EXPECT_TRUE(Resultados(613).empty());
    EXPECT_EQ(Resultados(602), std::vector<std::string>{"1000"});
    EXPECT_FALSE(Resultados(121).empty());
    EXPECT_EQ(Pendentes(), 1);
    // The movement is already counted here, before Finaliza confirms the transaction.
    EXPECT_EQ(Movimento(2), std::make_pair(1, 1000u));
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
}

// The reversal's records for later sending go after its confirmation.
TEST_F(EstornoCBTest, TheReversalsRecordsForLaterSendingGoAfterItsConfirmation) {
    Abertura();
    Responde(0, SessaoAceita());
    // The record for later sending arrives ahead of the reversal's own records in the same reply,
    // yet must go out only once the confirmation has been sent.
    Responde(0, RegistroH("24", {{4, "01001"}}, 20) + EstornoAprovado());
    Responde(0, {}); // the confirmation
    Responde(0, {}); // the record
    Inicia();
    Documento316();
    host->RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(PagaCB(316), 0);
    Finaliza(1);
    const auto registro = RegistroAposConfirmacao();
    ASSERT_TRUE(registro);
}

// Choosing form 2 sends subcode 49 instead of 48 and counts under index 3, leaving the cash
// reversal at index 2 untouched. The other fields are those of a cash reversal.
TEST_F(EstornoCBTest, AChequePaymentSendsItsSubcodeAndTheChequeKey) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, EstornoAprovado("03"));
    Inicia("[CorrespondenteBancario]\r\nHabilitaFuncoesAdministrativas=1\r\n");
    CaixaAberto();
    Documento316();
    host->RespondeComando(CMD_MENU, "2");
    EXPECT_EQ(PagaCB(316), 0);
    EXPECT_EQ(Estorno("49"), Esperado());
    EXPECT_EQ(Resultados(613), std::vector<std::string>{"23700112340000012345654321"});
    EXPECT_EQ(Movimento(3), std::make_pair(1, 1000u));
    EXPECT_EQ(Movimento(2), std::make_pair(0, 0u));
}

TEST_F(EstornoCBTest, GoingBackToCorrectTheNsuReversesTheCorrectedOne) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, EstornoAprovado());
    Inicia();
    Documento316("111111");
    // Back at the form menu and at the payment date: the NSU again.
    host->RespondeComando(CMD_MENU, "", COLETA_VOLTA)
        .RespondeComando(CMD_COLETA_CAMPO, "", COLETA_VOLTA)
        .RespondeComando(CMD_COLETA_CAMPO, "222222")
        .RespondeComando(CMD_COLETA_CAMPO, "27122026")
        .RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(PagaCB(316), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Exactly one request proves that 111111 was never sent; the next check shows that the one
    // sent carries 222222.
    ASSERT_EQ(PedidosCB("48").size(), 1u);
    EXPECT_EQ(Estorno("48"), Esperado("222222"));
}

// Replies are needed in the order session, subcode 36, reversal. The 36 request carries just the
// barcode, and its reply, minus the leading 3600, becomes result 713. The reversal then goes out
// as subcode 53 with the usual fields.
TEST_F(EstornoCBTest, DebitThroughTheSaleOffersTheOtherFormAndListsThePaymentForms) {
    Abertura();
    Responde(0, SessaoAceita(2, 10, RegistroH("13", {{27, "1"}}, 28)));
    Responde(0, Registro('A', B("3600"
                                "4:1000:CODE:DOC:2712:LOJA0001;")));
    Responde(0, EstornoAprovado());
    Inicia();
    Documento316();
    // The other form alone: chosen without a menu.
    EXPECT_EQ(PagaCB(316), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_TRUE(Mostrados(CMD_MENU).empty());
    EXPECT_EQ(Operacao(PedidosCB("36").at(0)), std::vector<std::string>{"1" + kBarras1.substr(2)});
    EXPECT_EQ(Resultados(713), std::vector<std::string>{"4:1000:CODE:DOC:2712:LOJA0001;"});
    EXPECT_EQ(Estorno("53"), Esperado());
}

TEST_F(EstornoCBTest, ARefusedReversalGivesMinus40AndNothingPending) {
    Abertura();
    Responde(0, SessaoAceita());
    // A reply code other than 0 with a 'D' record: its text is shown to the operator, the call
    // returns -40 and no transaction is left to confirm.
    Responde(77, Registro('D', B("ESTORNO NEGADO")));
    Inicia();
    Documento316();
    host->RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(PagaCB(316), -40);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "ESTORNO NEGADO");
    EXPECT_EQ(Pendentes(), 0);
}

TEST_F(EstornoCBTest, AReceiptRefusedUndoesTheReversalAndCountsNothing) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, EstornoAprovado());
    Responde(0, {}); // the undo
    Inicia("[CorrespondenteBancario]\r\nHabilitaFuncoesAdministrativas=1\r\n");
    CaixaAberto();
    Documento316();
    host->RespondeComando(CMD_MENU, "1");
    // The host answers 1 to the customer's receipt, type 121, after the server has already
    // approved the reversal. That is why an undo must follow, counted as request 131, and why the
    // third reply is queued.
    host->aoReceber = [&](int32_t tipo) {
        if (tipo == 121) host->RespondeResultado(1);
    };
    EXPECT_EQ(PagaCB(316), -2);
    EXPECT_EQ(Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_EQ(Movimento(2), std::make_pair(0, 0u));
}

class CancelamentoContasCBTest : public EstornoCBTest {
  protected:
    // The text is taken by value because the export receives non-const pointers, and data() on a
    // local string gives a writable buffer.
    int32_t Cancela(std::string dados) {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
        return CancelamentoPagamentoContasNavro(cupom.data(), data.data(), hora.data(),
                                                operador.data(), dados.data());
    }
};

TEST_F(CancelamentoContasCBTest, TheExportReversesWithoutDialogue) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, EstornoAprovado());
    Inicia();
    // The bracketed fields follow the order of the dialogue, and the last one is the form: 2 leads
    // to subcode 49, as menu option 2 does.
    EXPECT_EQ(Cancela("1;[" + kBarras1 + ";1000;31122026;123456;27122026;2]"), 0);
    EXPECT_EQ(Estorno("49"), Esperado());
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(CancelamentoContasCBTest, AMalformedTextGives11AndSendsNothing) {
    Abertura();
    Inicia();
    // The cases are a leading 2 with a single bracketed block, a due date in month 13, and a block
    // with too few fields. The last is wrapped in std::string so that all the elements of the list
    // have one type.
    for (const std::string& d :
         {"2;[" + kBarras1 + ";1000;31122026;123456;27122026;1]",
          "1;[" + kBarras1 + ";1000;31132026;123456;27122026;1]", std::string("1;[x;1000]")}) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Cancela(d), 11);
    }
    EXPECT_TRUE(Livro().empty());
}

} // namespace

namespace {

using namespace cb;

struct CasoSessao {
    const char* nome;
    Bytes registros;  // after the 'A' record of the session
    std::string menu; // the reversal forms offered ("" when one is chosen without a menu)
};

// GoogleTest finds this by the type's namespace and prints the case name in place of the raw bytes
// of the struct.
void PrintTo(const CasoSessao& c, std::ostream* os) {
    *os << c.nome;
}

class SessaoEstornoCBTest : public EstornoCBTest,
                            public ::testing::WithParamInterface<CasoSessao> {};

// The session's subcode-05 record sets the forms a bill can be reversed with.
TEST_P(SessaoEstornoCBTest, TheSessionSetsTheReversalForms) {
    const CasoSessao& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita(2, 10, c.registros));
    Responde(0, EstornoAprovado());
    Inicia();
    Documento316();
    // The menu answer is queued only when a menu is expected. Either way the reversal must end up
    // as subcode 48, cash.
    if (!c.menu.empty()) host->RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(PagaCB(316), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    if (c.menu.empty())
        EXPECT_TRUE(Mostrados(CMD_MENU).empty());
    else
        EXPECT_EQ(Mostrados(CMD_MENU).at(0), c.menu);
    EXPECT_EQ(PedidosCB("48").size(), 1u);
}

// The short record holds the cash flag at 25 like the cash-only one, but at 29 bytes it must leave
// both default forms in the menu.
INSTANTIATE_TEST_SUITE_P(
    Casos, SessaoEstornoCBTest,
    ::testing::Values(CasoSessao{"OnlyTheARecord", {}, "1:Dinheiro;2:Cheque;"},
                      // Cash alone: chosen without a menu.
                      CasoSessao{"CashOnly", RegistroH("05", {{22, "123"}, {25, "10000"}}, 30), ""},
                      // Shorter than 30 bytes: ignored.
                      CasoSessao{"ShortRecordIgnored", RegistroH("05", {{25, "1000"}}, 29),
                                 "1:Dinheiro;2:Cheque;"}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
