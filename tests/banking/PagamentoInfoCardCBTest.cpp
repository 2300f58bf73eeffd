// The InfoCard invoice payment and its cancellation from the correspondent's top menu: the
// card consulted, the payment sent through the totals exchange, the cancellation as a
// cancellation of the card's operation 31.
#include "banking/BaseCB.h"

namespace {

using namespace cb;

const std::string kTrilha = "6050000000000001=28121010000";
// These keys hand the capture of track and password back to the host as commands, which lets the
// test script the card through CMD_LE_TRILHAS.
const std::string kPinPadHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";

class PagamentoInfoCardCBTest : public BaseCB {
  protected:
    // Returns the fields of the first request 240 sent as message 1, or an empty list if there is
    // none. It stops at the VRSCLI trailer and drops the second field, so neither takes part in
    // the comparison.
    std::vector<std::string> Pedido240() const {
        for (const auto& r : servidor.RecebidasSemServico49()) {
            const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
            if (c.requisicao != 240 || c.mensagem != 1) continue;
            std::vector<std::string> v;
            for (const auto& f : Campos(r.quadro)) {
                if (f.rfind("VRSCLI:", 0) == 0) break;
                v.push_back(f);
            }
            if (v.size() > 1) v.erase(v.begin() + 1);
            return v;
        }
        return {};
    }
};

TEST_F(PagamentoInfoCardCBTest, TheInvoicePaymentGoesThroughTheTotalsExchange) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Registro('1', B("0034"
                                "00777"
                                "000000" +
                                std::string(28, '0'))));
    Responde(0, RegistrosAprovacao());
    Inicia(kPinPadHost + "[Redes]\r\nHabilitaRedeInfoCard=1\r\n");
    // The answers follow the flow: the invoice option, the value in cents, a menu choice, then the
    // card's track and an empty second read.
    host->RespondeComando(CMD_MENU, "2")
        .Responde("1000")
        .RespondeComando(CMD_MENU, "1")
        .RespondeComando(CMD_LE_TRILHAS, kTrilha)
        .RespondeComando(CMD_LE_TRILHAS, "");
    ASSERT_EQ(MenuCB("3070"), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    EXPECT_EQ(Pedido240(), (std::vector<std::string>{"34", "6", "20", "1", kTrilha, "1000", "",
                                                     "123", "27122026", "101500", "", ""}));
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"9999"});
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(PagamentoInfoCardCBTest, TheOptionsStayHiddenWhileTheNetworkIsOff) {
    Abertura();
    Responde(0, SessaoAceita());
    // The network's flag is left out here. The session is accepted and the call names both
    // options, 3070 and 3071, so only the missing flag can hide them.
    Inicia(kPinPadHost);
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    MenuCB("3070;3071");
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus[0].find("InfoCard"), std::string::npos) << menus[0];
}

} // namespace
