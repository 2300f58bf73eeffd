// The Banrisul correspondent through the C API: the bill payment, its reversal and the desk
// functions sent as network-21 transactions, the NSU of the last confirmed operation carried
// by the next one, an approval recorded pending before anything reaches the host, and the two
// instalment debits of the debit menu.
#include "banking/BaseCB.h"

#include "engine/Inicializacao.h"
#include "messages/Comunicacao.h"
#include "messages/Pendente.h"
#include "support/ProcessoFilho.h"

#include <algorithm>

namespace {

using namespace cb;

// The same track serves every card read here. The requests may carry more after it, so the tests
// compare only its 28 characters as a prefix of the field.
const std::string kTrilha = "6050000000000001=28121010000";
// With this configuration the track and password reads reach the scripted host as CMD_LE_TRILHAS
// and CMD_LE_SENHA, so the tests answer them like any other command.
const std::string kPinPadHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";
// Kept apart from the PIN pad lines so that the menu test can leave it out and see the options
// disappear.
const std::string kBanrisul = "[CorrespondenteBancario]\r\nHabilitaPgtoContasBanrisul=1\r\n";

// An approval: the NSU record, the confirmation data and, when asked, both receipt copies.
Bytes AprovacaoBanrisul(const std::string& nsu, const std::string& confirmacao,
                        bool comprovante = true) {
    // The payment tests need both records: 'N' gives the NSU the next operation carries, and a
    // payment reply without 'Z' is not taken as an approval.
    Bytes r = Registro('N', B(nsu)) + Registro('Z', B(confirmacao));
    // The empty '/' record separates the customer copy, which comes first, from the store copy.
    // Without receipts the reply ends at 'Z'.
    if (comprovante)
        r = r + Registro('I', B("VIA CLIENTE BANRISUL")) + Registro('/', {}) +
            Registro('I', B("VIA LOJA BANRISUL"));
    return r;
}

// These requests have code 240, while PedidosCB of the base keeps only code 242, so the fixture
// needs its own reader of what the server received.
class BanrisulTest : public BaseCB {
  protected:
    // The extra text lands after the [CorrespondenteBancario] section, so keys given without a
    // header of their own belong to that section.
    void Configura(const std::string& extra = "") { Inicia(kPinPadHost + kBanrisul + extra); }
    // The requests of code 240 to network 21, their fields without ADM up to the trailer.
    std::vector<std::vector<std::string>> PedidosBanrisul() const {
        std::vector<std::vector<std::string>> v;
        for (const auto& r : servidor.RecebidasSemServico49()) {
            const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
            // Message 1 is the request itself. Undos and confirmations are left out, so the size
            // of the result is the number of operations sent.
            if (c.requisicao != 240 || c.mensagem != 1) continue;
            std::vector<std::string> f;
            for (const auto& x : Campos(r.quadro)) {
                // rfind with position 0 matches only at the start of the field. VRSCLI: opens the
                // standard trailer, which is cut so that whole requests can be compared.
                if (x.rfind("VRSCLI:", 0) == 0) break;
                f.push_back(x);
            }
            // Dropping the second field shifts the later ones down by one: the field at index 2 of
            // the frame is read at index 1 here. Tests that call Campos directly must use the
            // unshifted positions.
            if (f.size() > 1) f.erase(f.begin() + 1);
            v.push_back(f);
        }
        return v;
    }
    static bool TemUnsu(const std::vector<std::string>& f, const std::string& nsu) {
        // The whole field is compared, so an NSU sent with extra characters, such as 111111111XYZ,
        // does not match 111111111.
        return std::find(f.begin(), f.end(), "UNSU:" + nsu) != f.end();
    }
    static bool TemAlgumUnsu(const std::vector<std::string>& f) {
        return std::any_of(f.begin(), f.end(),
                           [](const std::string& x) { return x.rfind("UNSU:", 0) == 0; });
    }
    // The cash bill payment of the top menu: value, bar code, due date, cash, the cash given.
    void RoteiroDinheiro() {
        // Amounts are in cents and the cash given equals the value, 10,00 for both. Option 2 of
        // the top menu is the bill payment and option 1 of the next menu is cash.
        host->RespondeComando(CMD_MENU, "2")
            .Responde("1000")
            .Responde(kBarras1)
            .Responde("31122026")
            .RespondeComando(CMD_MENU, "1")
            .Responde("1000");
    }
};

class BanrisulMenuTest : public BanrisulTest, public ::testing::WithParamInterface<bool> {};

// One body covers both states: each option's presence must equal the parameter, so the disabled
// run proves that all four are absent.
TEST_P(BanrisulMenuTest, TheTopMenuOffersTheBanrisulOptionsOnlyWhenEnabled) {
    const bool ligado = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Inicia(kPinPadHost + (ligado ? kBanrisul : ""));
    // Cancelling the top menu ends the call before any operation, since only the menu text matters
    // here.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    MenuCB();
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    // The colon and semicolon around each text force a match on the complete option, whatever code
    // number precedes it.
    for (const char* opcao : {":Pagamento de Conta Banrisul;", ":Estorno de Pagamento Banrisul;",
                              ":Saque Banrisul;", ":Administrativas Banrisul;"})
        EXPECT_EQ(menus[0].find(opcao) != std::string::npos, ligado) << menus[0];
}
INSTANTIATE_TEST_SUITE_P(Opcoes, BanrisulMenuTest, ::testing::Bool());

// The NSU chain: none before the first operation, the confirmed one's after it, and an undone
// one's never.
TEST_F(BanrisulTest, EachOperationCarriesTheNsuOfTheLastConfirmedOne) {
    Abertura();
    // The server's replies are queued in the order they will be used: session, approval and
    // finishing message for each of the three operations. Leaving one out would hand a later call
    // the wrong reply.
    for (const char* nsu : {"111111111", "222222222", "333333333"}) {
        Responde(0, SessaoAceita());
        Responde(0, AprovacaoBanrisul(std::string(nsu) + "XYZ", std::string("CONF-") + nsu));
        Responde(0, {}); // the confirmation or the undo
    }
    Configura();
    // The script must be loaded before MenuCB, which runs the whole dialogue and takes its answers
    // from it.
    RoteiroDinheiro();
    ASSERT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    // Result 608 tells the form of payment: 9800 for cash here, 0000 for the cheque and 0100 for
    // the debit card in the tests below.
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"9800"});
    // The host gets the NSU as the server sent it, with its XYZ ending, while the next request
    // carries only the nine digits.
    EXPECT_EQ(Resultados(611), std::vector<std::string>{"111111111XYZ"});
    EXPECT_EQ(Resultados(601), std::vector<std::string>{"1000"});
    // The payment stays pending after MenuCB returns, until Finaliza confirms or undoes it.
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);

    // A new host starts with no results or script left over, but the NSU of the confirmed
    // operation outlives it.
    NovoHost();
    RoteiroDinheiro();
    ASSERT_EQ(MenuCB(), 0);
    Finaliza(0); // undone: its NSU is never sent

    NovoHost();
    RoteiroDinheiro();
    ASSERT_EQ(MenuCB(), 0);
    Finaliza(1);

    const auto pedidos = PedidosBanrisul();
    ASSERT_EQ(pedidos.size(), 3u);
    // Comparing the whole request also proves that nothing else is sent before the trailer. The
    // bar code loses its "0:" capture mark, which travels as the "2" before it, and the final "3"
    // is cash.
    EXPECT_EQ((std::vector<std::string>(pedidos[0].begin(), pedidos[0].end())),
              (std::vector<std::string>{"21", "28", "10", "1000", "2", kBarras1.substr(2),
                                        "31122026", "076", "3"}));
    EXPECT_FALSE(TemAlgumUnsu(pedidos[0]));
    EXPECT_TRUE(TemUnsu(pedidos[1], "111111111"));
    // The second payment, 222222222, was undone, so the third still carries the NSU of the first.
    EXPECT_TRUE(TemUnsu(pedidos[2], "111111111"));
}

// An approval without any receipt is still recorded: the host's finishing call confirms it.
TEST_F(BanrisulTest, AnApprovalWithoutReceiptIsRecordedPendingAndConfirmedOnce) {
    Abertura();
    Responde(0, SessaoAceita());
    // With false the reply holds only the NSU and the confirmation data, enough for the operation
    // to become pending.
    Responde(0, AprovacaoBanrisul("444444444", "CONF-SEM-VIA", false));
    Responde(0, {}); // the confirmation
    Configura();
    RoteiroDinheiro();
    ASSERT_EQ(MenuCB(), 0);
    EXPECT_EQ(Pendentes(), 1);
    EXPECT_TRUE(Resultados(121).empty());
    Finaliza(1);
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_EQ(Contagem(130), 1);
}

// The server answers 0, yet a payment without a 'Z' record cannot be confirmed later. The call
// returns -42, hands no payment form to the host and leaves nothing pending.
TEST_F(BanrisulTest, AnApprovalWithoutConfirmationDataIsNotReported) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Registro('N', B("555555555")));
    Configura();
    RoteiroDinheiro();
    EXPECT_EQ(MenuCB(), -42);
    EXPECT_TRUE(Resultados(608).empty());
    EXPECT_EQ(Pendentes(), 0);
}

// The server's own refusal code, 51, comes back unchanged as the return value of the call.
TEST_F(BanrisulTest, ARefusalGivesItsCodeAndNothingPending) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(51, Registro('D', B("CONTA BLOQUEADA")));
    Configura();
    RoteiroDinheiro();
    EXPECT_EQ(MenuCB(), 51);
    EXPECT_EQ(Pendentes(), 0);
}

// A typed cheque (capture kind '0') is refused at its step; the read one goes as its digits.
TEST_F(BanrisulTest, AChequePaymentTakesOnlyAReadCheque) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, AprovacaoBanrisul("666666666", "CONF-CHEQUE"));
    Configura();
    // The two adjacent literals form one answer, the typed cheque. Its refusal repeats only the
    // cheque step, so the read cheque is the next answer and the value and bar code are not asked
    // again.
    host->RespondeComando(CMD_MENU, "2")
        .Responde("1000")
        .Responde(kBarras2)
        .Responde("")
        .RespondeComando(CMD_MENU, "2")
        .Responde("0:0183411234500001234567000101"
                  "8")
        .Responde("1:<34112345>0180001011<700001234566:");
    ASSERT_EQ(MenuCB(), 0);
    const auto espera = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(espera.begin(), espera.end(), "Tipo de entrada de cheque invalido"),
              espera.end());
    const auto pedidos = PedidosBanrisul();
    // A single request shows that the refused cheque never went to the server as a payment.
    ASSERT_EQ(pedidos.size(), 1u);
    ASSERT_GE(pedidos[0].size(), 11u);
    EXPECT_EQ(pedidos[0][4], "1"); // a read bar code
    // The cheque fields start at index 8, where cash has its "3": "2" for cheque, "1" for read,
    // then the line without its <, > and : marks, 8 + 10 + 12 = 30 digits.
    EXPECT_EQ((std::vector<std::string>(pedidos[0].begin() + 8, pedidos[0].begin() + 11)),
              (std::vector<std::string>{"2", "1", "341123450180001011700001234566"}));
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"0000"});
}

// Reversal, opening and closing run in one chain, which shows that the first two also pass their
// NSU on once confirmed.
TEST_F(BanrisulTest, TheReversalAndTheDeskFunctionsGoAsTheirOperations) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, AprovacaoBanrisul("777777777", "CONF-ESTORNO"));
    Responde(0, {});
    Responde(0, SessaoAceita());
    Responde(0, AprovacaoBanrisul("888888888", "CONF-ABRE"));
    Responde(0, {});
    Responde(0, SessaoAceita());
    Responde(0, Registro('D', B("CAIXA FECHADO"))); // no confirmation data: nothing pending
    Configura();
    // The number is typed before the value, but the request checked below sends the value first.
    host->RespondeComando(CMD_MENU, "4")
        .Responde("123456")
        .Responde("2500")
        .Responde("27122026")
        .RespondeComando(CMD_MENU, "1");
    ASSERT_EQ(MenuCB(), 0);
    // The reversal reports its value as result 602, where the payment uses 601.
    EXPECT_EQ(Resultados(602), std::vector<std::string>{"2500"});
    Finaliza(1);
    for (const char* opcao : {"1", "2"}) {
        NovoHost();
        host->RespondeComando(CMD_MENU, "6").RespondeComando(CMD_MENU, opcao);
        ASSERT_EQ(MenuCB(), 0) << opcao;
        const auto menus = Mostrados(CMD_MENU);
        ASSERT_EQ(menus.size(), 2u);
        EXPECT_EQ(menus[1], "1:Abertura do caixa;2:Fechamento do caixa;3:Ultimo comprovante;");
        // After the opening this confirms 888888888, which the closing then carries. After the
        // closing nothing is pending, so no reply was queued for it.
        Finaliza(1);
    }
    const auto pedidos = PedidosBanrisul();
    ASSERT_EQ(pedidos.size(), 3u);
    // No UNSU field is expected: nothing had been confirmed before the reversal.
    EXPECT_EQ(pedidos[0],
              (std::vector<std::string>{"21", "28", "20", "3", "2500", "123456", "27122026"}));
    EXPECT_EQ((std::vector<std::string>(pedidos[1].begin(), pedidos[1].begin() + 4)),
              (std::vector<std::string>{"21", "28", "01", "UNSU:777777777"}));
    EXPECT_EQ((std::vector<std::string>(pedidos[2].begin(), pedidos[2].begin() + 4)),
              (std::vector<std::string>{"21", "28", "02", "UNSU:888888888"}));
    // The host is still the one of the closing, the last pass of the loop, so this is the server's
    // 'D' text shown to the operator.
    EXPECT_EQ(Mostrados(CMD_MENSAGEM).back(), "CAIXA FECHADO");
}

} // namespace

namespace {

using namespace cb;

// The debit card's consultation: network 21, payment at sight, the permissions given.
Bytes ConsultaDebito(const std::string& permissoes) {
    // The record is positional and opens with the network in four digits. Changing the width of a
    // piece would move all that follow it.
    const std::string r1 = std::string("0021") + "00000" + "00" + "0" + "0" + "000" + "1" + "0" +
                           "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    Bytes b = Registro('1', B(r1)) + Registro('2', B("1000000000"));
    // With no permissions the '4' record is left out altogether instead of being sent empty.
    if (!permissoes.empty()) b = b + Registro('4', B(permissoes));
    return b;
}

// A debit card of another network is refused and read again; the Banrisul card's request
// carries the card, the PIN block and the security code, with payment code "0100".
TEST_F(BanrisulTest, TheDebitCardPaymentTakesOnlyABanrisulCard) {
    Abertura();
    Responde(0, SessaoAceita());
    // Only the network differs from ConsultaDebito, 0015 instead of 0021, so the refusal can come
    // from nothing else.
    const std::string outra = std::string("0015") + "00000" + "00" + "0" + "0" + "000" + "1" + "0" +
                              "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    Responde(0, Registro('1', B(outra)) + Registro('2', B("1000000000")));
    Responde(0, ConsultaDebito(""));
    Responde(0, AprovacaoBanrisul("121212121", "CONF-DEBITO"));
    Configura();
    // Each card takes two CMD_LE_TRILHAS answers, the second one empty. The same track is given
    // twice: the two consultation replies, not the card, decide that the first is refused and the
    // second accepted.
    host->RespondeComando(CMD_MENU, "2")
        .Responde("1000")
        .Responde(kBarras1)
        .Responde("31122026")
        .RespondeComando(CMD_MENU, "3")
        .RespondeComando(CMD_LE_TRILHAS, kTrilha)
        .RespondeComando(CMD_LE_TRILHAS, "")
        .RespondeComando(CMD_LE_TRILHAS, kTrilha)
        .RespondeComando(CMD_LE_TRILHAS, "")
        .Responde("123")
        .RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    const auto espera = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(espera.begin(), espera.end(), "Cartao nao aceito"), espera.end());
    const auto pedidos = PedidosBanrisul();
    // The consultations have another request code and are filtered out, so just the accepted
    // card's payment remains.
    ASSERT_EQ(pedidos.size(), 1u);
    ASSERT_GE(pedidos[0].size(), 12u);
    EXPECT_EQ(pedidos[0][7], "076");
    EXPECT_EQ(pedidos[0][8], "1");
    EXPECT_EQ(pedidos[0][9].substr(0, kTrilha.size()), kTrilha);
    EXPECT_NE(std::find(pedidos[0].begin(), pedidos[0].end(), "CSEG:123"), pedidos[0].end());
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"0100"});
    EXPECT_EQ(Resultados(612), std::vector<std::string>{"0"});
}

// The customer copy refused by the host: the payment is undone and -2 returned.
TEST_F(BanrisulTest, ACustomerCopyTheHostRefusesUndoesThePayment) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, AprovacaoBanrisul("131313131", "CONF-RECUSADA"));
    Responde(0, {}); // the undo
    Configura();
    RoteiroDinheiro();
    // The callback runs for each result handed over. Answering 1 to type 121, the customer copy,
    // is how the host refuses it.
    host->aoReceber = [&](int32_t tipo) {
        if (tipo == 121) host->RespondeResultado(1);
    };
    EXPECT_EQ(MenuCB(), -2);
    // The store copy, type 122, is never offered once the customer copy is refused.
    EXPECT_TRUE(Resultados(122).empty());
    // Even a confirming call must not revive the payment: the counts below show one undo (131) and
    // no confirmation (130).
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 0);
}

// The withdrawal goes as a card transaction of its own (request code 73).
TEST_F(BanrisulTest, TheWithdrawalIsACardTransactionOfItsOwn) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ConsultaDebito(""));
    Responde(0, RegistrosAprovacao());
    Configura();
    // Here the password comes before the security code, the reverse of the debit card payment.
    host->RespondeComando(CMD_MENU, "5")
        .Responde("5000")
        .RespondeComando(CMD_LE_TRILHAS, kTrilha)
        .RespondeComando(CMD_LE_TRILHAS, "")
        .RespondeComando(CMD_LE_SENHA, "1234")
        .Responde("123");
    ASSERT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    const auto pedidos = Pedidos();
    ASSERT_FALSE(pedidos.empty());
    EXPECT_EQ(CodigoRequisicao(pedidos.back()), 73);
    // These are the raw fields, with the one PedidosBanrisul removes still in place, so the track
    // is at index 2 and the value at 3.
    const auto campos = Campos(pedidos.back().quadro);
    ASSERT_GE(campos.size(), 5u);
    EXPECT_EQ(campos[0], "21");
    EXPECT_EQ(campos[2].substr(0, kTrilha.size()), kTrilha);
    EXPECT_EQ(campos[3], "5000");
    for (const char* f : {"CSEG:123", "TCARTAO:6;"})
        EXPECT_NE(std::find(campos.begin(), campos.end(), f), campos.end()) << f;
    EXPECT_EQ(Pendentes(), 1);
}

// One consultation and what it must lead to. With a null option the test returns early and
// tipoCartao is not read.
struct CasoParcelado {
    std::string permissoes;
    const char* opcao; // nullptr: neither product offered
    const char* tipoCartao;
};
class BanrisulParceladoTest : public BanrisulTest,
                              public ::testing::WithParamInterface<CasoParcelado> {};

// This goes through the ordinary debit payment, Paga(2), not the correspondent's menu, so no
// session reply is queued.
TEST_P(BanrisulParceladoTest, TheDebitMenuOffersTheProductTheConsultationGranted) {
    const CasoParcelado& c = GetParam();
    Abertura();
    Responde(0, ConsultaDebito(c.permissoes));
    if (c.opcao) Responde(0, RegistrosAprovacao());
    Configura();
    host->RespondeComando(CMD_LE_TRILHAS, kTrilha).RespondeComando(CMD_LE_TRILHAS, "");
    if (!c.opcao) {
        // The cancelled menu keeps the sale from going on, so no approval was queued. What matters
        // is that no menu shown names either product.
        host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
        Paga(2);
        for (const auto& m : Mostrados(CMD_MENU)) {
            EXPECT_EQ(m.find("Credito Um Minuto"), std::string::npos) << m;
            EXPECT_EQ(m.find("Banco SIM Parcelado"), std::string::npos) << m;
        }
        return;
    }
    // Option 2 takes the product, "3" is the number of instalments, and the password follows.
    host->RespondeComando(CMD_MENU, "2").Responde("3").RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(Paga(2), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    // The name must stand at option 2 of the last menu, the same number the script answered.
    EXPECT_NE(menus.back().find(std::string("2:") + c.opcao + ";"), std::string::npos)
        << menus.back();
    const auto pedidos = Pedidos();
    // The first request is the consultation and the second, code 37, is the sale.
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(CodigoRequisicao(pedidos[1]), 37);
    const auto campos = Campos(pedidos[1].quadro);
    EXPECT_NE(std::find(campos.begin(), campos.end(), c.tipoCartao), campos.end());
    EXPECT_NE(std::find(campos.begin(), campos.end(), "3"), campos.end()); // the instalments
    EXPECT_EQ(Pendentes(), 1);
}

// Permission 18 gives the first product with card type 4, 19 the second with card type 5, and an
// empty one offers neither.
INSTANTIATE_TEST_SUITE_P(Produtos, BanrisulParceladoTest,
                         ::testing::Values(CasoParcelado{"18", "Credito Um Minuto", "TCARTAO:4"},
                                           CasoParcelado{"19", "Banco SIM Parcelado", "TCARTAO:5"},
                                           CasoParcelado{"", nullptr, nullptr}));

// The disk fails once the server holds the request: the approval is not reported, and the
// request is undone once at the next call.
TEST_F(BanrisulTest, AnApprovalWhosePendingRecordIsLostIsUndoneAndNotReported) {
    Abertura();
    Responde(0, SessaoAceita());
    // The second opening below serves a new connection, over which the undo is sent before the
    // next session.
    RespondeFalhandoDisco(0, AprovacaoBanrisul("999999999", "CONF-PERDIDA"));
    Abertura();
    Responde(0, {}); // the undo of the unanswered request
    Responde(0, SessaoAceita());
    Configura();
    RoteiroDinheiro();
    // The lambda keeps the failure object alive for this call alone. Were it still alive later,
    // the next call could not write its state either.
    const int32_t r = [&] {
        const FalhasDiscoServicos falhas;
        return MenuCB();
    }();
    discoFalhaServicos = false;
    EXPECT_EQ(r, -30);
    EXPECT_TRUE(Resultados(608).empty());
    EXPECT_TRUE(Resultados(121).empty());
    NovoHost();
    // Cancelling the menu is enough, because the pending work is done before any new operation.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    MenuCB();
    // Message 2 undoes a request taken as unanswered, although the server did approve it. The undo
    // of a recorded payment would be 131.
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Pendentes(), 0);
}

} // namespace

namespace {

using namespace cb;

// At namespace scope because the observer is a plain function and cannot capture it. It must be
// set before the child starts, as both processes use the path.
std::string marcadorBanrisul;

// The child stops for good while its pending record is being written.
void ParaAntesDoRegistro(EtapaPendente etapa) {
    // The other stages pass untouched; stopping at one of them would test a different moment of
    // the crash.
    if (etapa != EtapaPendente::RequisicaoMarcada) return;
    // The marker is written before the endless wait, since it is the parent's only sign that the
    // child may be killed.
    EscreveMarcador(marcadorBanrisul, "marcada");
    for (;;)
        DormeMicrossegundos(100000);
}

// Killed after the approval and before its pending record: the next process undoes the
// request once, and nothing of the approval had reached the host.
TEST_F(BanrisulTest, KilledBeforeThePendingRecordThePaymentIsUndoneOnce) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, AprovacaoBanrisul("141414141", "CONF-QUEDA"));
    Abertura();
    Responde(0, {}); // the undo of the unanswered request
    Configura();
    RoteiroDinheiro();
    marcadorBanrisul = pasta.arquivo("parou");
    const int32_t pid = IniciaProcessoFilho([&] {
        // Installed inside the child only, so the parent's own calls after the kill do not stop at
        // this stage.
        DefineObservadorEtapaPendente(ParaAntesDoRegistro);
        const int32_t r = MenuCB();
        // Reached only if the call ended without stopping. The marker then holds the return value
        // and the number of results, and the comparison with "marcada" fails showing them.
        EscreveMarcador(marcadorBanrisul,
                        std::to_string(r) + ":" + std::to_string(host->resultados.size()));
        for (;;)
            DormeMicrossegundos(100000);
        return 0;
    });
    ASSERT_GT(pid, 0);
    // Waits at most 1500 times 10 ms, about 15 seconds, so a child that never writes the marker
    // cannot hang the test.
    for (int32_t i = 0; i < 1500 && !ExisteArquivo(marcadorBanrisul); ++i)
        DormeMicrossegundos(10000);
    MataProcessoFilho(pid);
    ASSERT_EQ(LeArquivoTodo(marcadorBanrisul), "marcada");
    // The parent drops its connection and communication state and opens the terminal's saved state
    // again, taking the place of the process that starts after the crash.
    DesconectaServidor();
    ReiniciaConexao();
    ReiniciaComunicacao();
    ASSERT_EQ(AbreEstadoLojaTerminal(), 0);
    NovoHost();
    // The host asks to confirm, but the payment never got its pending record, so the request is
    // undone with message 2 and no 130 is sent.
    Finaliza(1);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
}

} // namespace
