// The Softway entries of the banking correspondent's top menu through the C API: the card
// payment pays an instalment with the sale date, its cancellation sends kind 3.
#include "banking/BaseCB.h"

namespace {

using namespace cb;

const std::string kConfiguracao = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                  "DevolveComandoCapturaTrilha=1\r\n"
                                  "DevolveComandoCapturaSenha=1\r\n"
                                  "[Redes]\r\nHabilitaRedeSoftway=1\r\n";

class SoftwayCBTest : public BaseCB {
  protected:
    // The API takes writable char pointers, so each argument is a named local string that outlives
    // the call. The menu code travels in braces, as in {TransacoesAdicionaisHabilitadas=3075}.
    int32_t MenuCB(const std::string& codigo) {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                    p = "{TransacoesAdicionaisHabilitadas=" + codigo + "}";
        return CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                              operador.data(), p.data());
    }
    // Returns a copy of the fields of the first message 1 request with this code, or an empty
    // vector when there is none, so check the size before indexing.
    std::vector<std::string> Pedido(uint16_t codigo) const {
        for (const auto& p : Livro())
            if (p.mensagem == 1 && p.requisicao == codigo) return p.campos;
        return {};
    }
};

TEST_F(SoftwayCBTest, TheCardPaymentPaysAnInstalmentWithTheSaleDate) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, RegistrosAprovacao());
    Inicia(kConfiguracao);
    // The top menu's item, typed card, number, expiry, value, instalment number.
    host->Responde("2").Responde("2").Responde("6000123412341234").Responde("1230");
    host->RespondeComando(CMD_COLETA_VALOR, "5000").Responde("3");
    ASSERT_EQ(MenuCB("3075"), 0);
    const auto c = Pedido(240);
    ASSERT_GE(c.size(), 10u);
    EXPECT_EQ(c[0], "29");
    // The value goes out ahead of the expiry although the expiry is scripted first. The call's
    // date 20261227 is expected day first, as 27122026, and the closing "3" is the instalment
    // number.
    EXPECT_EQ(std::vector<std::string>(c.begin() + 2, c.begin() + 10),
              (std::vector<std::string>{"3", "30", "2", "6000123412341234", "5000", "1230",
                                        "27122026", "3"}));
}

// Unlike the payment, the date is scripted here as an operator's answer, after 654321, and no
// expiry is given. The kind is the field right after the card number.
TEST_F(SoftwayCBTest, ThePaymentsCancellationSendsKindThree) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, RegistrosAprovacao());
    Inicia(kConfiguracao);
    host->Responde("4").RespondeComando(CMD_COLETA_VALOR, "5000");
    host->Responde("2").Responde("6000123412341234");
    host->Responde("654321").Responde("27122026");
    ASSERT_EQ(MenuCB("3089"), 0);
    const auto c = Pedido(240);
    ASSERT_GE(c.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(c.begin() + 2, c.begin() + 10),
              (std::vector<std::string>{"3", "40", "2", "6000123412341234", "3", "5000", "654321",
                                        "27122026"}));
}

} // namespace
