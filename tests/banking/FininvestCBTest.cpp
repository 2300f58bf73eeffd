// The Fininvest payment at the correspondent through the C API: its own session (group 2),
// the invoice by contract with the value between the server's limits, and its entry in the
// management menu.
#include "banking/BaseCB.h"

namespace {

using namespace cb;

// The text ends inside [PagamentoContas], so a key appended to it, as the management menu test
// does, falls in that same section.
const std::string kIni = "[PagamentoContas]\r\nHabilitaPagamentoContasFininvest=1\r\n";

class FininvestCBTest : public BaseCB {};

// Four replies are used in order: the first session, the session of group 2, the limits for
// subcode 32 and the approval for subcode 16. Both later requests must carry group 2.
TEST_F(FininvestCBTest, AnInvoiceByContractIsPaidWithinTheServersLimits) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, SessaoAceita());
    // Maximum 500,00, minimum 10,00; cash only.
    Responde(0, Registro('A', B("XX32"
                                "000000050000"
                                "000000001000"
                                "1000")));
    Responde(0, PagamentoAprovado(1));
    Inicia(kIni);
    host->RespondeComando(CMD_MENU, "2")
        .RespondeComando(CMD_MENU, "2")
        .RespondeComando(CMD_MENU, "4");
    // The date 10012027 is sent as 20270110, and the contract gains a leading 1 to become 1CTR123.
    host->RespondeComando(CMD_COLETA_CAMPO, "10012027").RespondeComando(CMD_COLETA_CAMPO, "CTR123");
    // The 500 is 5,00, below the minimum of 10,00, so it is refused and 2000 is asked for again.
    host->RespondeComando(CMD_COLETA_VALOR, "500").RespondeComando(CMD_COLETA_VALOR, "2000");
    // A second amount is asked for after the accepted value, and subcode 16 carries 2000 twice.
    host->RespondeComando(CMD_COLETA_VALOR, "2000");
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("2:Pagamento de Conta Fininvest;"), std::string::npos);
    const auto sessoes = PedidosCB("00");
    ASSERT_EQ(sessoes.size(), 2u);
    EXPECT_EQ(sessoes[1].Grupo(), "2");
    const auto documento = PedidosCB("32");
    ASSERT_EQ(documento.size(), 1u);
    EXPECT_EQ(documento[0].Grupo(), "2");
    EXPECT_EQ(Operacao(documento[0]),
              (std::vector<std::string>{"1", "0", "0", "0", "0", "2", "1CTR123", "20270110"}));
    // The value asked shows the limits; one below the minimum is asked again.
    bool limites = false;
    // Several value prompts are shown, so it is enough that one of them has the limits.
    for (const auto& c : host->ChamadasDe(CMD_COLETA_VALOR))
        limites |= c.dados == "Total: 500,00, Pgto. Minimo: 10,00";
    EXPECT_TRUE(limites);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).at(0), "Valor invalido");
    const auto pago = PedidosCB("16");
    ASSERT_EQ(pago.size(), 1u);
    EXPECT_EQ(pago[0].Grupo(), "2");
    EXPECT_EQ(Operacao(pago[0]), (std::vector<std::string>{"1", "2000", "2000", "0", "0", "2",
                                                           "1CTR123", "20270110", "VRS:001"}));
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(FininvestCBTest, TheManagementMenuOffersFininvestOnlyWithBothKeys) {
    Abertura();
    Inicia(kIni + "IncluiMenuAdministrativo=1\r\n");
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    // Queued before the call so that the menu is shown once and then cancelled. No server reply is
    // queued, and the call's return value is not checked.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data());
    ASSERT_FALSE(Mostrados(CMD_MENU).empty());
    EXPECT_NE(Mostrados(CMD_MENU)[0].find("Pagamento de Conta Fininvest"), std::string::npos);
    // Enabling Fininvest must not bring in the correspondent's own entry.
    EXPECT_EQ(Mostrados(CMD_MENU)[0].find("Correspondente Bancario"), std::string::npos);
}

} // namespace

namespace {

using namespace cb;

// The dialogue differs from that of function 316: the contract comes first, then the value, due
// date and NSU, with no payment date queued. The request has an extra field, 2, before the
// contract.
TEST_F(FininvestCBTest, AFininvestPaymentByContractIsReversedInItsGroup) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, SessaoAceita());
    // This record stops after the 001, at 37 bytes, without the cheque part, and the reply has no
    // receipts. The reversal must still succeed and give result 623.
    Responde(0, Registro('h', B("02....AUT9......000000054321NSU999001")) +
                    Registro('Z', B("CONF-FIN")));
    Inicia(kIni);
    // Top menu: the Fininvest reversal after the bill reversal.
    host->RespondeComando(CMD_MENU, "4").RespondeComando(CMD_MENU, "4");
    host->RespondeComando(CMD_COLETA_CAMPO, "CTR123");
    host->RespondeComando(CMD_COLETA_VALOR, "2000");
    host->RespondeComando(CMD_COLETA_CAMPO, "10012027").RespondeComando(CMD_COLETA_CAMPO, "777777");
    // Form 1 gives subcode 48, the same as for a bill; only the group tells the two apart.
    host->RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("4:Estorno de Pagamento Fininvest;"),
              std::string::npos)
        << Mostrados(CMD_MENU).at(0);
    const auto estorno = PedidosCB("48");
    ASSERT_EQ(estorno.size(), 1u);
    EXPECT_EQ(estorno[0].Grupo(), "2");
    EXPECT_EQ(Operacao(estorno[0]), (std::vector<std::string>{"", "2000", "", "", "", "2",
                                                              "1CTR123", "20270110", "777777"}));
    EXPECT_EQ(Resultados(623), std::vector<std::string>{"AUT9NSU999010"});
    // Finaliza is not called, so the approved reversal stays pending.
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace
