// The Cisa smart card end to end through the C API: the credit-type menu's Cisa option under
// [Redes] HabilitaRedeCisa, the card authenticated with the loopback server's cryptogram in
// the simulated libCisaClient found beside the library, the sale of network 98 with the
// card's data and the update written back to the card; the statement handed as a receipt;
// and the failures of the card, the client and the server.
#include "CliNavro.h"
#include "devices/ClienteCisa.h"
#include "engine/ConfiguracaoNavro.h"
#include "foundation/ProcessoDll.h"
#include "support/ClienteCisaSimulado.h"
#include "support/RelogioAcelerado.h"
#include "VendaCartaoBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace venda;

const std::string kIniCisa = "[Redes]\r\nHabilitaRedeCisa=1\r\n[Cisa]\r\nTipoPinPad=2\r\n";
constexpr const char* kCriptograma = "0A1B2C3D";

Bytes RespostaCriptograma(const std::string& criptograma = kCriptograma) {
    return RegistroX('R', B("10" + criptograma));
}

class VendaCisaTest : public VendaCartaoTest {
  protected:
    void TearDown() override {
        VendaCartaoTest::TearDown();
        ReiniciaClienteCisa();
        // The settings are read at the first configuration of the process: each test its own.
        ReiniciaConfiguracao();
        plat::RelogioDefineTeste(nullptr);
    }
    // The simulated client beside the library (unless ausente), then the fixture's set-up.
    void PreparaCisa(const std::vector<GeradorResposta>& respostas, bool ausente = false,
                     const std::string& ini = kIniCisa, bool inicia = true) {
        if (!ausente) {
            std::filesystem::copy_file(std::string(CLINAVRO_BIN_DIR) +
                                           "/tests/libs/cisa/libCisaClient.so",
                                       pasta.arquivo("libCisaClient.so"));
            sim = std::make_unique<CisaSimulado>(pasta.arquivo("libCisaClient.so"));
            sim->Area(1, "CISA VISTA", "C15A01A0");
            sim->Area(2, "CISA ESTAB", "C15A02B0");
            sim->Area(3, "CISA ADM", "C15A03C0");
        }
        plat::RelogioDefineTeste(&relogio_acelerado::kRelogio);
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        Prepara(respostas, ini, {}, inicia);
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        // The client's errors wait for the operator's acknowledgement.
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    }
    std::vector<std::string> Avisos() const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            v.push_back(c.dados);
        return v;
    }
    bool Avisado(const std::string& texto) const {
        const auto v = Avisos();
        return std::find(v.begin(), v.end(), texto) != v.end();
    }
    std::string Log() { return sim ? sim->Log() : ""; }

    std::unique_ptr<CisaSimulado> sim;
};

// The option is offered only under its enable: without it the credit menu has the credit
// card alone and goes straight on to the card entry.
TEST_F(VendaCisaTest, TheOptionFollowsItsEnable) {
    PreparaCisa({}, false, "[Redes]\r\nHabilitaRedeCisa=0\r\n[Cisa]\r\nTipoPinPad=2\r\n");
    host->Responde("", -1);
    Paga(3);
    ASSERT_FALSE(host->ChamadasDe(CMD_MENU).empty());
    EXPECT_EQ(host->ChamadasDe(CMD_MENU)[0].dados.find("Cisa"), std::string::npos)
        << host->ChamadasDe(CMD_MENU)[0].dados;
}

struct CasoVendaCisa {
    const char* nome;
    const char* forma;    // the payment-form option
    const char* parcelas; // nullptr: none asked
    int32_t area;         // the client's area read
    const char* modalidade;
    const char* texto; // the area's text, sent as the card field's track 1
    const char* dados; // the area's data, sent as "CHIP:"
    const char* codigoMensagem;
};

void PrintTo(const CasoVendaCisa& c, std::ostream* os) {
    *os << c.nome;
}

class VendaCisaTabelaTest : public VendaCisaTest,
                            public ::testing::WithParamInterface<CasoVendaCisa> {};

TEST_P(VendaCisaTabelaTest, SaleAuthenticatesReadsSendsAndWritesTheCard) {
    const CasoVendaCisa& c = GetParam();
    PreparaCisa(
        {Com(0, RespostaCriptograma()), Com(0, Aprovacao() + RegistroX('R', B("11DEADBEEF")))});
    host->Responde("2"); // Cisa
    host->Responde(c.forma);
    if (c.parcelas) host->Responde(c.parcelas);
    EXPECT_EQ(Paga(3), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(host->Pendentes(), 0u);

    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    const auto criptograma = Campos(pedidos[0].quadro);
    ASSERT_GE(criptograma.size(), 3u);
    EXPECT_EQ(criptograma[0], "98");
    EXPECT_EQ(criptograma[2], "16");

    EXPECT_EQ(Requisicao(pedidos[1]), 56);
    const auto venda = Campos(pedidos[1].quadro);
    const std::vector<std::string> inicio = {"98",         "1",
                                             c.modalidade, std::string("\x04") + c.texto,
                                             "1000",       c.parcelas ? c.parcelas : "1"};
    ASSERT_GT(venda.size(), inicio.size() + 1);
    EXPECT_EQ(venda[0], inicio[0]);
    EXPECT_EQ(std::vector<std::string>(venda.begin() + 2, venda.begin() + 7),
              std::vector<std::string>(inicio.begin() + 1, inicio.end()));
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), inicio[3]);
    EXPECT_NE(std::find(venda.begin(), venda.end(), std::string("CHIP:") + c.dados + ";"),
              venda.end());
    EXPECT_EQ(Resultado(100), c.codigoMensagem);

    const std::string log = Log();
    EXPECT_NE(log.find(std::string("CC_ApresentaCriptograma(") + kCriptograma + ")=0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("CC_AcessaCartao(" + std::to_string(c.area) + ",1000,0,"), std::string::npos)
        << log;
    EXPECT_EQ(sim->Gravado(), "DEADBEEF");
    // The payment call ends with the card switched off.
    EXPECT_LT(log.find("CC_GravaCartao"), log.find("CC_DesligaCartao"));
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
    // The card's text and data, and the cryptogram, reach no file of the run.
    for (const char* t : {c.texto, c.dados, kCriptograma})
        SemCartaoNosArquivos(t);
}

INSTANTIATE_TEST_SUITE_P(Formas, VendaCisaTabelaTest,
                         ::testing::Values(CasoVendaCisa{"a vista", "1", nullptr, 1, "4",
                                                         "CISA VISTA", "C15A01A0", "0200"},
                                           CasoVendaCisa{"parcelado estabelecimento", "2", "3", 2,
                                                         "4", "CISA ESTAB", "C15A02B0", "0202"},
                                           CasoVendaCisa{"parcelado administradora", "3", "6", 3,
                                                         "3", "CISA ADM", "C15A03C0", "0203"}),
                         NomeCaso<CasoVendaCisa>);

TEST_F(VendaCisaTest, StatementAndBalanceAreHandedAsTheCustomersReceipt) {
    struct Caso {
        const char* opcao;
        const char* tipo; // the client's kind
    } casos[] = {{"1", "CC_ConsultaExtrato(1,"}, {"2", "CC_ConsultaExtrato(2,"}};
    PreparaCisa({Com(0, RespostaCriptograma()), Com(0, RespostaCriptograma())});
    sim->Extrato("SALDO CISA@R$ 10,00");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.opcao);
        host->resultados.clear();
        sim->LimpaLog();
        host->Responde("2").Responde("4").Responde(c.opcao); // Cisa, Saldo/Extrato, the query
        EXPECT_EQ(Paga(3), 0);
        EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
        EXPECT_EQ(Resultado(123), "00");
        EXPECT_EQ(Resultado(121), "SALDO CISA\nR$ 10,00");
        const std::string log = Log();
        EXPECT_NE(log.find(std::string("CC_ApresentaCriptograma(") + kCriptograma + ")=0"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.tipo), std::string::npos) << log;
        EXPECT_NE(log.find("CC_DesligaCartao"), std::string::npos) << log;
    }
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    for (const auto& p : pedidos)
        EXPECT_EQ(Requisicao(p), 21);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// Failures before the sale request: nothing is sold, nothing left pending, the card is off.
struct CasoFalhaCisa {
    const char* nome;
    GeradorResposta resposta; // to the cryptogram request
    const char* erroCliente;  // entry of the simulated client that fails (code 7)
    bool ausente;             // no client beside the library
    int32_t esperado;
    const char* aviso; // shown to the operator (nullptr: not checked)
};

void PrintTo(const CasoFalhaCisa& c, std::ostream* os) {
    *os << c.nome;
}

class FalhaCisaTest : public VendaCisaTest, public ::testing::WithParamInterface<CasoFalhaCisa> {};

TEST_P(FalhaCisaTest, StopsBeforeTheSale) {
    const CasoFalhaCisa& c = GetParam();
    PreparaCisa({c.resposta}, c.ausente);
    if (c.erroCliente) sim->Erro(c.erroCliente, 7);
    host->Responde("2").Responde("1"); // Cisa, A Vista
    EXPECT_EQ(Paga(3), c.esperado);
    if (c.aviso) {
        EXPECT_TRUE(Avisado(c.aviso)) << c.aviso;
    }
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    if (!sim) return;
    const std::string log = sim->Log();
    // The card is never touched on a refusal, and always switched off once opened.
    if (c.esperado == -40 || c.esperado == -42) {
        EXPECT_EQ(log.find("CC_AbrePinpad"), std::string::npos) << log;
    }
    if (log.find("CC_AbrePinpad(2)=0") != std::string::npos) {
        EXPECT_NE(log.find("CC_DesligaCartao"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("CC_GravaCartao"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Falhas, FalhaCisaTest,
    ::testing::Values(CasoFalhaCisa{"servidor recusa", Com(5, Registro('D', B("CARTAO BLOQUEADO"))),
                                    nullptr, false, -40, nullptr},
                      CasoFalhaCisa{"sem criptograma", Com(0, Registro('D', B("OK"))), nullptr,
                                    false, -42, nullptr},
                      CasoFalhaCisa{"criptograma vazio", Com(0, RespostaCriptograma("")), nullptr,
                                    false, -42, nullptr},
                      CasoFalhaCisa{"criptograma invalido", Com(0, RespostaCriptograma("XYZ")),
                                    nullptr, false, -43, nullptr},
                      CasoFalhaCisa{"pinpad do cliente", Com(0, RespostaCriptograma()),
                                    "CC_AbrePinpad", false, -43, "Erro /APP cartao Cisa (7)"},
                      CasoFalhaCisa{"cartao recusa o criptograma", Com(0, RespostaCriptograma()),
                                    "CC_ApresentaCriptograma", false, -43,
                                    "Erro /APC cartao Cisa (7)"},
                      CasoFalhaCisa{"cartao ausente", Com(0, RespostaCriptograma()),
                                    "CC_AcessaCartao", false, -100, "Erro /ACC cartao Cisa (7)"},
                      CasoFalhaCisa{"cliente ausente", Com(0, RespostaCriptograma()), nullptr, true,
                                    -43, "Erro acesso DLL"}),
    NomeCaso<CasoFalhaCisa>);

// No reply to the cryptogram request: -5, and the card is never opened.
TEST_F(VendaCisaTest, NoReplyToTheCryptogramRequest) {
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)), SemServico49());
    servidor.Recebe().Fecha();
    servidor.Inicia();
    PreparaCisa({}, false, kIniCisa, false);
    host->Responde("2").Responde("1");
    EXPECT_EQ(Paga(3), -5);
    EXPECT_EQ(sim->Log().find("CC_AbrePinpad"), std::string::npos) << sim->Log();
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// The sale refused by the server leaves nothing pending; the server's update still reaches
// the card (a refusal may block it).
TEST_F(VendaCisaTest, RefusedSaleLeavesNothingPending) {
    PreparaCisa({Com(0, RespostaCriptograma()), Com(51, Registro('D', B("SALDO INSUFICIENTE")) +
                                                            RegistroX('R', B("11DEADBEEF")))});
    host->Responde("2").Responde("1");
    EXPECT_EQ(Paga(3), 51);
    EXPECT_EQ(sim->Gravado(), "DEADBEEF");
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// A card that cannot take the update undoes the approval at once.
TEST_F(VendaCisaTest, FailedCardWriteUndoesTheApproval) {
    PreparaCisa({Com(0, RespostaCriptograma()),
                 Com(0, Aprovacao() + RegistroX('R', B("11DEADBEEF"))), Com(0, {})});
    sim->Erro("CC_GravaCartao", 7);
    host->Responde("2").Responde("1");
    // A card failure, not the client's -1 (which the host reads as "not configured").
    EXPECT_EQ(Paga(3), -43);
    EXPECT_TRUE(Avisado("Erro /GRC cartao Cisa (7)"));
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    // The cryptogram, the sale, and the sale undone within the same call.
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Requisicao(pedidos[1]), 56);
    EXPECT_EQ(Mensagem(pedidos[2]), 2); // the undo of the unanswered request
}

} // namespace
