// Bill payment at the banking correspondent through the C API: the session, the entry of
// the bills, the cash payment, its results and receipts, and the host's decision.
#include "banking/BaseCB.h"

#include "foundation/biblsalvadados.h"
#include "messages/CartaoCapturado.h"
#include "messages/RegistrosPendentes.h"

#include <algorithm>

namespace {

using namespace cb;

class PagamentoContaCBTest : public BaseCB {
  protected:
    // Two bills of 10,00 and 20,00 paid in cash with 50,00 handed.
    void RoteiroDoisDocumentos() {
        // Values are in cents and the due date is typed day first. The second bill leaves its date
        // empty, which lets the test tell a bill with a date from one without.
        Documento(kBarras1, "31122026", "1000");
        // The answer after each bill decides what follows: "0" asks for another bill, "1" closes
        // the list and leads to the payment.
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
        Documento(kBarras2, "", "2000");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
        host->RespondeComando(CMD_COLETA_VALOR, "5000");
    }
    // The replies must follow the order of the requests: one session, then a bar code reply and a
    // document reply for each bill, then a single payment reply covering both.
    void ServidorDoisDocumentos() {
        Responde(0, SessaoAceita());
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(1000, "100"));
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(2000, "100"));
        Responde(0, PagamentoAprovado(2));
    }
};

TEST_F(PagamentoContaCBTest, CashPaymentOfTwoBillsSendsTheBlockAndIsConfirmedOnce) {
    Abertura();
    ServidorDoisDocumentos();
    // Queued now but used only when Finaliza(1) sends the confirmation; the payment call itself
    // ends with the approval before it.
    Responde(0, {}); // the confirmation
    Inicia();
    RoteiroDoisDocumentos();
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();

    const auto sessao = PedidosCB("00");
    ASSERT_EQ(sessao.size(), 1u);
    EXPECT_EQ(sessao[0].Grupo(), "1");
    const auto barras = PedidosCB("33");
    ASSERT_EQ(barras.size(), 2u);
    // substr(2) drops the two-character prefix of the scripted bar code. Request 33 carries the
    // kind, 1 or 0, as a field of its own, while requests 32 and 16 join it to the front of the
    // digits.
    EXPECT_EQ(Operacao(barras[0]), (std::vector<std::string>{"1", kBarras1.substr(2)}));
    EXPECT_EQ(Operacao(barras[1])[0], "0");
    const auto documentos = PedidosCB("32");
    ASSERT_EQ(documentos.size(), 2u);
    // The first field is the bill's position, so the second document starts with 2. The typed date
    // 31122026 is turned around and goes as 20261231.
    EXPECT_EQ(Operacao(documentos[0]),
              (std::vector<std::string>{"1", "1000", "1000", "0", "0", "1" + kBarras1.substr(2),
                                        "20261231"}));
    EXPECT_EQ(Operacao(documentos[1])[0], "2");
    const auto pagamento = PedidosCB("16");
    ASSERT_EQ(pagamento.size(), 1u);
    // The payment opens with the number of bills, then repeats six fields for each: the value
    // twice, two zeros, the bar code and the date. The second bill's missing date still takes its
    // place as an empty field, which keeps the version tag in position.
    EXPECT_EQ(Operacao(pagamento[0]),
              (std::vector<std::string>{"2", "1000", "1000", "0", "0", "1" + kBarras1.substr(2),
                                        "20261231", "2000", "2000", "0", "0",
                                        "0" + kBarras2.substr(2), "", "VRS:001"}));

    EXPECT_EQ(Resultados(5501), std::vector<std::string>{"1"});
    // The change: 5000 handed less the bills of 1000 and 2000 leaves 2000. Result 609 below
    // carries the total of 3000.
    EXPECT_EQ(Resultados(130), std::vector<std::string>{"2000"});
    EXPECT_EQ(Resultados(601), (std::vector<std::string>{"1000", "2000"}));
    EXPECT_EQ(Resultados(609), std::vector<std::string>{"3000"});
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"9800"});
    // One entry against two of result 601, because only the first bill was given a date.
    EXPECT_EQ(Resultados(600), std::vector<std::string>{"20261231"});
    EXPECT_EQ(Resultados(612), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(Resultados(131), (std::vector<std::string>{"00001", "00001"}));
    EXPECT_EQ(Resultados(614), (std::vector<std::string>{"NSU001", "NSU002"}));
    EXPECT_EQ(Resultados(611), (std::vector<std::string>{"000000012345", "000000012345"}));
    EXPECT_EQ(Resultados(623), (std::vector<std::string>{"AUT1NSU001010", "AUT1NSU002010"}));
    EXPECT_FALSE(Resultados(121).empty());

    // The approval reaches the host only after its pending record: results 2 and 161 first.
    const auto ordem = OrdemResultados();
    // A result that never came gets the position past the end. A missing 2 or 161 therefore fails
    // the comparisons below, and the checks above already prove that 608, 601, 609 and 121 are
    // there.
    const auto pos = [&](int32_t t) {
        return std::find(ordem.begin(), ordem.end(), t) - ordem.begin();
    };
    EXPECT_LT(pos(2), pos(608));
    EXPECT_LT(pos(161), pos(601));
    EXPECT_LT(pos(609), pos(121));

    // The approved payment stays pending until the host decides. Finaliza(1) confirms it, which
    // the server sees as one request 130 and no 131, the undo.
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_EQ(Contagem(130), 1);
    EXPECT_EQ(Contagem(131), 0);
    ASSERT_TRUE(servidor.Termina(2000)) << servidor.Falha();
}

TEST_F(PagamentoContaCBTest, TheTopMenuExportRunsTheBillPayment) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(1000, "100"));
    Responde(0, PagamentoAprovado(1));
    Inicia();
    // This export starts at the top menu, so the choice of bill payment comes before the bill.
    // PagaCB(702) in the other tests goes straight to the bar code.
    host->RespondeComando(CMD_MENU, "1");
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_COLETA_VALOR, "1000");
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER", p = "";
    EXPECT_EQ(CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                             operador.data(), p.data()),
              0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(PedidosCB("16").size(), 1u);
    EXPECT_TRUE(Resultados(130).empty()); // no change
    EXPECT_EQ(Pendentes(), 1);
}

// One bill of 10,00 up to the payment reply given.
class UmDocumentoCBTest : public PagamentoContaCBTest {
  protected:
    void Roteiro() {
        Documento(kBarras1, "", "1000");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
        host->RespondeComando(CMD_COLETA_VALOR, "1000");
    }
    // Session, bar code and document are accepted in every case, so the outcome depends only on
    // the code and the records given for the payment reply.
    void Servidor(uint8_t codigo, Bytes resposta) {
        Responde(0, SessaoAceita());
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(1000, "100"));
        Responde(codigo, resposta);
    }
};

TEST_F(UmDocumentoCBTest, ARefusedSessionShowsItsTextAndEndsTheCall) {
    Abertura();
    Responde(5, Registro('D', B("SESSAO RECUSADA")));
    Inicia();
    // The server's code 5 comes back to the caller as -5, and the bar code request 33 is never
    // sent.
    EXPECT_EQ(PagaCB(310), -5);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"SESSAO RECUSADA"});
    EXPECT_TRUE(PedidosCB("33").empty());
}

// The parameters a communication library asks for name the correspondent's group and the
// last sub-function sent, and the value of the bills.
TEST_F(UmDocumentoCBTest, TheCommunicationParametersNameTheGroupAndTheSubFunction) {
    Abertura();
    Servidor(0, PagamentoAprovado(1));
    Inicia();
    Roteiro();
    std::string parametros;
    // Runs while the library waits for the host. Only the first yes/no question is used: by then
    // the document request 32 has been sent and the payment has not, which is why the text below
    // names sub-function 32.
    host->aoColetar = [&](int32_t comando) {
        if (comando != CMD_PERGUNTA_SIM_NAO || !parametros.empty()) return;
        uint8_t bloco[32] = {};
        char texto[256] = {};
        // A failed ASSERT leaves only this lambda, not the test. The text then stays empty and the
        // searches after the payment fail as well.
        ASSERT_EQ(ObtemParametrosComunicacao(bloco, texto, sizeof texto), 0);
        parametros = texto;
    };
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_NE(parametros.find("Valor=1000;"), std::string::npos) << parametros;
    EXPECT_NE(parametros.find("GrupoCB=1;SubFuncaoCB=32;"), std::string::npos) << parametros;
}

// A private-label payment enabled by its network's flag needs no session: the refused
// session still leads to the top menu, which offers no correspondent service.
TEST_F(UmDocumentoCBTest, ARefusedSessionStillOffersAnEnabledPrivateLabelPayment) {
    Abertura();
    Responde(5, Registro('D', B("SESSAO RECUSADA")));
    Inicia("[Redes]\r\nHabilitaRedeCentralCard=1\r\n");
    // Cancelling the menu ends the call with -2, so what matters is the text the menu was shown
    // with.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(PagaCB(310), -2);
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_NE(menus[0].find("Central"), std::string::npos) << menus[0];
    // Menu entries end in a semicolon, so the search matches that exact name and not a longer
    // entry that begins with the same words.
    EXPECT_EQ(menus[0].find("Pagamento de Conta;"), std::string::npos) << menus[0];
}

TEST_F(UmDocumentoCBTest, AReceiptTheHostRefusesLeavesThePaymentToBeUndone) {
    Abertura();
    Servidor(0, PagamentoAprovado(1));
    Responde(0, {}); // the undo
    Inicia();
    Roteiro();
    // The host answers 1 to the receipt, result 121, which refuses it after the server has already
    // approved the payment.
    host->aoReceber = [&](int32_t tipo) {
        if (tipo == 121) host->RespondeResultado(1);
    };
    EXPECT_EQ(PagaCB(702), -2);
    // Asking for a confirmation does not revive the payment: the server gets one undo, request
    // 131, and no 130.
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 0);
}

TEST_F(UmDocumentoCBTest, AnApprovalWithoutConfirmationDataIsUndoneAtTheNextCall) {
    Abertura();
    // Code 0 with only a display text. Lacking the confirmation data, the payment is not taken as
    // approved: the call returns -42, no pending record is made, and neither result 2 nor a
    // receipt reaches the host.
    Servidor(0, Registro('D', B("SEM DADOS")));
    Responde(0, {}); // the undo of the unanswered request, at the next call
    Responde(0, SessaoAceita());
    Inicia();
    Roteiro();
    EXPECT_EQ(PagaCB(702), -42);
    EXPECT_TRUE(Resultados(2).empty());
    EXPECT_TRUE(Resultados(121).empty());
    EXPECT_EQ(Pendentes(), 0);
    // Starts the second call with a fresh host, free of the first call's script. Its return value
    // is not checked; only the undo it sends ahead of its session, counted as request 2, matters.
    NovoHost();
    host->RespondeComando(CMD_COLETA_CODIGO_BARRAS, "2:");
    host->RespondeComando(CMD_COLETA_CODIGO_BARRAS, "", -1);
    PagaCB(702);
    EXPECT_EQ(Contagem(2), 1);
}

// Each pair holds the server's code and the value the payment call must return for it.
class RecusaPagamentoCBTest : public UmDocumentoCBTest,
                              public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(RecusaPagamentoCBTest, AServerRefusalShowsItsTextAndLeavesNothingPending) {
    const auto [codigo, esperado] = GetParam();
    Abertura();
    Servidor(static_cast<uint8_t>(codigo), Registro('D', B("NAO AUTORIZADO")));
    Inicia();
    Roteiro();
    EXPECT_EQ(PagaCB(702), esperado);
    EXPECT_TRUE(Resultados(2).empty());
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "NAO AUTORIZADO");
    EXPECT_EQ(Pendentes(), 0);
}

// 131 reads as no communication; another code is handed back as it came.
INSTANTIATE_TEST_SUITE_P(Codigos, RecusaPagamentoCBTest,
                         ::testing::Values(std::pair{131, -5}, std::pair{51, 51}));

// A reply's 'h' "24" record is kept with the payment and sent as request 197 once the
// server took its confirmation, with the document it names.
TEST_F(PagamentoContaCBTest, TheRecordsForLaterSendingGoAfterTheConfirmation) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(1000, "100"));
    // The record comes ahead of the approval in the same reply. It is not counted as waiting after
    // the payment, since it may go out only once the payment is confirmed.
    Responde(0, RegistroH("24", {{4, "01001"}}, 20) + PagamentoAprovado(1));
    Responde(0, {}); // the confirmation
    Responde(0, {}); // the record
    Inicia();
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_COLETA_VALOR, "1000");
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(QuantidadeRegistrosPendentes(0), 0);
    Finaliza(1);
    const auto registro = RegistroAposConfirmacao();
    // Guards the dereference below: with no request sent after the confirmation there is nothing
    // to read.
    ASSERT_TRUE(registro);
    EXPECT_NE(registro->dados.find(kBarras1.substr(2)), std::string::npos);
}

} // namespace

namespace {

using namespace cb;

class MenuGerencialCBTest : public BaseCB {
  protected:
    // Cancels the menu at once and returns the text of the first one shown, or an empty string
    // when none was.
    std::string MenuGerencial() {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
        host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
        FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data());
        const auto menus = Mostrados(CMD_MENU);
        return menus.empty() ? "" : menus[0];
    }
};

TEST_F(MenuGerencialCBTest, TheManagementMenuOffersTheCorrespondentOnlyWithItsKey) {
    Abertura();
    Inicia();
    EXPECT_EQ(MenuGerencial().find("Correspondente Bancario"), std::string::npos);
}

TEST_F(MenuGerencialCBTest, TheCorrespondentEntryOfTheManagementMenuRunsTheTopMenu) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(1000, "100"));
    Responde(0, PagamentoAprovado(1));
    // This key adds the correspondent as entry 4 of the management menu. The first scripted choice
    // takes that entry and the second picks bill payment in the top menu it opens.
    Inicia("[CorrespondenteBancario]\r\nIncluiMenuAdministrativo=1\r\n");
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    host->RespondeComando(CMD_MENU, "4").RespondeComando(CMD_MENU, "1");
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_COLETA_VALOR, "1000");
    EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data()),
              0);
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    EXPECT_NE(menus[0].find("4:Correspondente Bancario"), std::string::npos) << menus[0];
    EXPECT_EQ(PedidosCB("16").size(), 1u);
    EXPECT_EQ(Resultados(5501), std::vector<std::string>{"1"});
}

} // namespace

namespace {

using namespace cb;

TEST_F(UmDocumentoCBTest, AChequePaymentIsCheckedFirstAndARefusedCheckAsksAgain) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, BarrasAceito());
    // With "110" the payment menu offers cash and cheque. The tests that pass "100" script no such
    // menu and go straight to the cash value.
    Responde(0, DocumentoAceito(1000, "110"));
    // Answers the check of the first cheque, which is refused. The empty reply after it accepts
    // the second, and only then does the payment go out.
    Responde(21, Registro('D', B("CHEQUE SUSTADO")));
    Responde(0, {});
    Responde(0, PagamentoAprovado(1));
    Inicia("[CorrespondenteBancario]\r\nHabilitaFuncoesAdministrativas=1\r\n");
    uint8_t caixa[kTamanhoEstadoCaixaCB] = {1, 0};
    // The cash state is written before the payment so that the count read back at the end comes
    // from this one cheque.
    ASSERT_EQ(GravaEstadoCaixaCB(caixa), kTamanhoEstadoCaixaCB);
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_MENU, "2");
    // The check request 34 and result 613 carry the three parts run together, 2370011234,
    // 0000012345 and 654321 giving 23700112340000012345654321. The payment keeps the colons and
    // loses only the leading "0:".
    const std::string cheque = "0:2370011234:0000012345:654321";
    const std::string outro = "0:2370011234:0000099999:654321";
    host->RespondeComando(CMD_COLETA_CHEQUE, outro).RespondeComando(CMD_COLETA_CHEQUE, cheque);
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("1:Dinheiro;2:Cheque;"), std::string::npos);
    const auto checagens = PedidosCB("34");
    ASSERT_EQ(checagens.size(), 2u);
    EXPECT_EQ(Operacao(checagens[1]),
              (std::vector<std::string>{"1", "23700112340000012345654321", "SEQ_CB:1"}));
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).at(0), "CHEQUE SUSTADO");
    // A cheque payment goes as request 17, where cash uses 16. Its first seven fields are again
    // the count and the single bill, so the cheque data starts after them.
    const auto pago = PedidosCB("17");
    ASSERT_EQ(pago.size(), 1u);
    const auto o = Operacao(pago[0]);
    EXPECT_EQ(std::vector<std::string>(o.begin() + 7, o.end()),
              (std::vector<std::string>{"1", cheque.substr(2)}));
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"0000"});
    EXPECT_EQ(Resultados(613), std::vector<std::string>{"23700112340000012345654321"});
    LeEstadoCaixaCB(caixa);
    EXPECT_EQ(caixa[34], 1); // one cheque payment
}

} // namespace

namespace {

using namespace cb;

// The parameter says whether the server's reply carries the confirmation data.
class RepasseCBTest : public UmDocumentoCBTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RepasseCBTest, TheTransferClosingIsRecordedBeforeItsReceiptsAndNeedsItsConfirmationData) {
    const bool comZ = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    // Without the data the reply still holds an 'I' record. The checks below show that none of it
    // reaches the host as result 121, that nothing is left pending and that the call returns -42.
    Responde(0, comZ ? PagamentoAprovado(1) : Registro('I', B("VIA")));
    Inicia("[CorrespondenteBancario]\r\nHabilitaTransacaoRepasseCB=1\r\n");
    host->RespondeComando(CMD_MENU, "3").RespondeComando(CMD_COLETA_CODIGO_BARRAS, kBarras1);
    EXPECT_EQ(PagaCB(310), comZ ? 0 : -42);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("3:Fechamento de Repasse;"), std::string::npos);
    ASSERT_EQ(PedidosCB("82").size(), 1u);
    EXPECT_EQ(Operacao(PedidosCB("82")[0]),
              (std::vector<std::string>{"1", "1", kBarras1.substr(2)}));
    EXPECT_EQ(Pendentes(), comZ ? 1 : 0);
    EXPECT_EQ(Resultados(121).empty(), !comZ);
    if (comZ) {
        const auto ordem = OrdemResultados();
        // The pending record, result 2, has to reach the host before the first receipt; otherwise
        // a receipt could be out for a closing not yet recorded.
        EXPECT_LT(std::find(ordem.begin(), ordem.end(), 2),
                  std::find(ordem.begin(), ordem.end(), 121));
    }
}

INSTANTIATE_TEST_SUITE_P(ComESemDadosConfirmacao, RepasseCBTest, ::testing::Bool());

} // namespace
