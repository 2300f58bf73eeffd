// Paper meal vouchers (function 1000) through the C API: the scripted host enters the
// value and the code of each voucher, the loopback server answers the request.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "engine/Inicializacao.h"
#include "messages/Conexao.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

// The request code is the fourth byte of the frame. A frame of three bytes or fewer gives 0, so a
// short frame is told apart from both codes the tests look for, 1 and 243.
uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}

// A test scripts the host's answers, pays through the C API and then compares two records: the
// calls the host received and the requests the loopback server captured. Prepara has to run first,
// because it starts the server, configures the library and creates the host that Vale and Mostrou
// dereference.
class ValePapelApiTest : public ::testing::Test {
  protected:
    // The network flag outlives the fixture, so the 1 set by the menu test is put back to 0 here;
    // otherwise later tests in the same process would see it. The library disconnects before the
    // server is stopped.
    void TearDown() override {
        host.reset();
        if (int32_t* f = FlagRede("HabilitaRedeConsultaValePapel")) *f = 0;
        DesconectaServidor();
        servidor.Termina(2000);
    }
    // With responde false the server's script ends after the opening answer, which suits the tests
    // where no voucher request may go out. The extra ini text is handed on to the configuration.
    void Prepara(bool responde, const std::string& ini = "") {
        servidor.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        });
        if (responde)
            servidor.Recebe().Responde([](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, 0, RegistrosAprovacao());
            });
        // Started before the configuration, since the address given to the library is built from
        // the server's port.
        servidor.Inicia();
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    ini),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // The API takes writable char pointers, so every argument is a local string whose buffer lasts
    // for the whole call. Code 1000 goes straight to the vouchers, while 0 goes through the
    // payment form menu.
    int32_t Paga(int32_t codigo, std::string valor) {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                    parametros;
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), operador.data(), parametros.data());
    }
    // Queues the two answers in the order the payment asks for them, first the value and then the
    // code. The host is returned so that more answers can be chained.
    HostRoteirizado& Vale(const std::string& valor, const std::string& codigo) {
        return host->RespondeComando(CMD_COLETA_VALOR, valor).RespondeComando(CMD_COLETA_CAMPO,
                                                                              codigo);
    }
    // Leaves out the requests with code 1, so what remains is the traffic of the payment itself. A
    // frame too short to hold a code counts as 0 and stays in the list, where it would make a test
    // fail.
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.push_back(r);
        return p;
    }
    // The request's fields after the ADM field, up to the trailer.
    std::vector<std::string> CamposVales(std::size_t n) const {
        const auto pedidos = Pedidos();
        // Anything but exactly one request of code 243 gives an empty list, so the caller's
        // comparison fails without an index past the end.
        if (pedidos.size() != 1 || Requisicao(pedidos[0]) != 243) return {};
        const auto campos = Campos(pedidos[0].quadro);
        // The first field must be empty and the second must start with ADM:, which puts the
        // voucher data at index 2. For n = 5 at least 7 fields are needed.
        if (campos.size() < 2 + n || !campos[0].empty() || campos[1].rfind("ADM:", 0) != 0)
            return {};
        return std::vector<std::string>(campos.begin() + 2,
                                        campos.begin() + 2 + static_cast<std::ptrdiff_t>(n));
    }
    // Looks for the exact text among all the waiting messages, so a later message does not hide
    // it.
    bool Mostrou(const std::string& texto) const {
        for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            if (c.dados == texto) return true;
        return false;
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    // Held by pointer because it is created after the configuration and replaced in the middle of
    // a test.
    std::unique_ptr<HostRoteirizado> host;
};

// Of a sale of 3000, the first voucher leaves 2000, shown as 20,00. The second is worth 2500 and
// is sent with its full value, not cut down to the balance. The fields are 1, the sale, the number
// of vouchers, then value;;code for each.
TEST_F(ValePapelApiTest, TwoVouchersCoverTheSale) {
    Prepara(true);
    Vale("1000", "A1");
    Vale("2500", "B2");
    EXPECT_EQ(Paga(1000, "3000"), 0);
    EXPECT_TRUE(host->erros.empty());
    const auto valores = host->ChamadasDe(CMD_COLETA_VALOR);
    ASSERT_EQ(valores.size(), 2u);
    EXPECT_EQ(valores[0].dados, "Saldo: 30,00. Valor do Vale");
    EXPECT_EQ(valores[1].dados, "Saldo: 20,00. Valor do Vale");
    EXPECT_EQ(host->ChamadasDe(CMD_COLETA_CAMPO)[0].tipoCampo, 125);
    EXPECT_EQ(CamposVales(5),
              (std::vector<std::string>{"1", "3000", "2", "1000;;A1", "2500;;B2"}));
}

// 500000000000 + 499999999999 is exactly the sale of 999999999999. The amounts are far beyond 32
// bits, and a sum short by one unit would ask for a third voucher.
TEST_F(ValePapelApiTest, TwelveDigitValuesAreSummedExactly) {
    Prepara(true);
    Vale("500000000000", "V1");
    Vale("499999999999", "V2");
    EXPECT_EQ(Paga(1000, "999999999999"), 0);
    EXPECT_EQ(host->ChamadasDe(CMD_COLETA_VALOR).size(), 2u);
    EXPECT_EQ(CamposVales(5), (std::vector<std::string>{"1", "999999999999", "2",
                                                        "500000000000;;V1",
                                                        "499999999999;;V2"}));
}

TEST_F(ValePapelApiTest, RepeatedEmptyAndLongCodes) {
    Prepara(true);
    Vale("1000", "A1");
    Vale("1000", "A1");                          // used already: the value is asked again
    Vale("1000", "");                            // nothing read: the value again
    // Queued by hand, since one value is followed by two codes here. In all, four values and five
    // codes are read.
    host->RespondeComando(CMD_COLETA_VALOR, "1000")
        .RespondeComando(CMD_COLETA_CAMPO, std::string(31, '7')) // too long: read again
        .RespondeComando(CMD_COLETA_CAMPO, std::string(30, '7'));
    EXPECT_EQ(Paga(1000, "2000"), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_TRUE(Mostrou("Vale ja utilizado"));
    EXPECT_EQ(host->ChamadasDe(CMD_COLETA_VALOR).size(), 4u);
    EXPECT_EQ(host->ChamadasDe(CMD_COLETA_CAMPO).size(), 5u);
    EXPECT_EQ(CamposVales(5), (std::vector<std::string>{"1", "2000", "2", "1000;;A1",
                                                        "1000;;" + std::string(30, '7')}));
}

TEST_F(ValePapelApiTest, NothingIsSentWithoutVouchersOrPastTheFifth) {
    Prepara(false);
    host->RespondeComando(CMD_COLETA_VALOR, "0");
    EXPECT_EQ(Paga(1000, "3000"), -41);
    EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_CAMPO).empty());

    // The old host is destroyed before the new one is built. Assigning alone would run make_unique
    // first, and two hosts would exist for a moment.
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    // Five vouchers of 100 cover 500 of the 600. The sixth value is still read, but it is refused
    // before a code is asked, hence five code prompts.
    for (int i = 0; i < 5; ++i)
        Vale("100", "C" + std::to_string(i));
    host->RespondeComando(CMD_COLETA_VALOR, "100");
    EXPECT_EQ(Paga(1000, "600"), -41);
    EXPECT_TRUE(Mostrou("Valor invalido"));
    EXPECT_EQ(host->ChamadasDe(CMD_COLETA_CAMPO).size(), 5u);

    host.reset();
    host = std::make_unique<HostRoteirizado>();
    // A host that returns -1 at the value prompt ends the payment with -2, unlike the -41 of a
    // refused value.
    host->RespondeComando(CMD_COLETA_VALOR, "", -1);
    EXPECT_EQ(Paga(1000, "600"), -2);
    // The server is the same for the three payments, so this covers all of them.
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(ValePapelApiTest, PaymentFormMenuOffersTheVouchersWhenEnabled) {
    Prepara(true);
    // [Redes] HabilitaRedeConsultaValePapel (the section is read once per process).
    int32_t* habilita = FlagRede("HabilitaRedeConsultaValePapel");
    ASSERT_NE(habilita, nullptr);
    *habilita = 1;
    host->Responde("6"); // cheque, debit, credit, Fininvest, pre-authorisation, voucher
    Vale("3000", "Z9");
    const int32_t r = Paga(0, "3000");
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    EXPECT_NE(menus[0].dados.find("Voucher Papel"), std::string::npos) << menus[0].dados;
    EXPECT_EQ(r, 0);
    // One voucher covers the whole sale, so there are four fields: the three leading ones and a
    // single voucher.
    EXPECT_EQ(CamposVales(4), (std::vector<std::string>{"1", "3000", "1", "3000;;Z9"}));
}

} // namespace
