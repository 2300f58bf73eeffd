// The services of the module headers against the loopback server: the alternative store
// code for one call, the debit cancellation, and an export reaching a module's operation
// through the registry.
#include "support/SondaModulos.h"

#include "CliNavro.h"
#include "engine/AuxiliarTrocas.h"
#include "messages/BaseConexaoTeste.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace trocas;
using namespace servidor;

// The connection and scripted host come from the base fixture. A test scripts and starts its
// server first, then calls Configura with the port, then starts the transaction state.
class SondaModulosServidorTest : public BaseConexaoTeste {
  protected:
    void TearDown() override {
        // The operations are set through a free function, so they outlast the test object. An
        // empty set goes back in before the base teardown, or one test's lambdas would answer in
        // the next.
        DefineOperacoesModulos({});
        BaseConexaoTeste::TearDown();
    }
    void Configura(uint16_t porta) {
        ConfiguraLista("127.0.0.1:" + std::to_string(porta), kIni);
        ASSERT_EQ(DefineDadosVenda(kData, kHora, kCupom, kOperador, "", "", ""), 0);
    }
    // Sends the single byte "x" as request 240 for network 112, the code the store test later
    // filters on. The reply buffer and code are dropped, so a caller sees the return value alone.
    int32_t Direto() {
        char dados[] = "x";
        char rx[16];
        uint16_t codigo = 0;
        return EnviaRecebeNavroDireto(112, 240, 0, dados, 1, rx, 16, &codigo, 5, kCupom, kData,
                                      kHora, kOperador, 0);
    }
};

TEST_F(SondaModulosServidorTest, TheAlternativeStoreCodeHoldsForOneCall) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0));
    // The second exchange arrives on a connection of its own, and no opening is scripted for it.
    s.Aceita().Recebe().Responde(Com(0));
    s.Inicia();
    Configura(s.Porta());
    ReiniciaEstadoTransacao();
    DefineLojaAlternativa("LOJA9999");
    EXPECT_EQ(MarcasDosModulos().LojaAlternativaAtiva, 1);
    EXPECT_EQ(Direto(), 0);
    // This reset ends the alternative store's hold: the call above it goes out as LOJA9999, the
    // one below as LOJA0001.
    ReiniciaEstadoTransacao();
    EXPECT_EQ(Direto(), 0);
    EncerraTransacao();
    ASSERT_TRUE(s.Termina()) << s.Falha();
    std::vector<std::string> lojas;
    for (const auto& r : s.RecebidasSemServico49()) {
        const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
        // The opening is also among the received frames, so the request code picks out the two
        // direct exchanges.
        if (c.requisicao == 240) lojas.push_back(c.loja);
    }
    EXPECT_EQ(lojas, (std::vector<std::string>{"LOJA9999", "LOJA0001"}));
}

TEST_F(SondaModulosServidorTest, TheDebitCancellationIsTheDebitBranch) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(5));
    s.Inicia();
    Configura(s.Porta());
    ReiniciaEstadoTransacao();
    DefineCodigoFuncaoAtual(3);
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    host->RespondeComando(CMD_MENSAGEM_ESPERA, "");
    // The server's reply code 5 comes back as the result, and the function code set to 3 above
    // must survive the cancellation.
    EXPECT_EQ(ExecutaCancelamentoVendaDebito(nullptr), 5);
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 3);
    EncerraTransacao();
    ASSERT_TRUE(s.Termina()) << s.Falha();
    std::vector<int> requisicoes;
    for (const auto& r : s.RecebidasSemServico49()) requisicoes.push_back(LeCabecalhoRequisicao(r).requisicao);
    // Request 1 is the opening; 35 is the one the cancellation sends.
    EXPECT_EQ(requisicoes, (std::vector<int>{1, 35}));
}

TEST_F(SondaModulosServidorTest, AnExportReachesTheModuleThatRegisteredItsOperation) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Inicia();
    Configura(s.Porta());
    OperacoesModulos operacoes;
    operacoes.pbm = [](const char* d1, const char* d2, const char*, const char*, const char*,
                       const char* operador) {
        // Concatenation binds tighter than the comparison, so "A", "B" and the operator are joined
        // first and must give "ABOP1". The 33 thus proves that both data arguments and the
        // operator arrived in their places.
        return std::string(d1) + d2 + operador == "ABOP1" ? 33 : -1;
    };
    DefineOperacoesModulos(operacoes);
    char a[] = "A", b[] = "B";
    EXPECT_EQ(FuncaoPBM(1, a, b, kCupom, kData, kHora, kOperador, 0), 33);
    // Operation 2 has nothing registered and gives -20, although operation 1 has its module.
    EXPECT_EQ(FuncaoPBM(2, a, b, kCupom, kData, kHora, kOperador, 0), -20);
    DesconectaServidor();
    ASSERT_TRUE(s.Termina()) << s.Falha();
}

// A failed interactive exchange: a module's failure display first (base 0, code -1, the
// network, no texts); the usual message only when the module did not show one.
int32_t exibiuFalha = 0;
// Kept at namespace scope so that the lambda, which captures nothing, can record its calls here.
std::vector<std::string> falhas;
TEST_F(SondaModulosServidorTest, AFailedExchangeShowsTheModulesFailureDisplayFirst) {
    Configura(PortaFechada());
    OperacoesModulos operacoes;
    operacoes.exibeFalha = [](int32_t base, int32_t codigo, int32_t rede, const char* display,
                              const char* comprovante) {
        // Joins the arguments into one text, with "-" for a null pointer: base 0, code -1, network
        // 96 and two nulls give "0:-1:96:--".
        falhas.push_back(std::to_string(base) + ":" + std::to_string(codigo) + ":" +
                         std::to_string(rede) + ":" + (display ? "d" : "-") +
                         (comprovante ? "c" : "-"));
        return exibiuFalha;
    };
    DefineOperacoesModulos(operacoes);
    std::size_t esperas[2] = {};
    for (const int32_t mostra : {0, 1}) {
        SCOPED_TRACE(mostra);
        exibiuFalha = mostra;
        falhas.clear();
        // The old host is destroyed before the new one is built. A plain assignment would
        // construct the second while the first still existed.
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        ReiniciaEstadoTransacao();
        DefineCodigoRede(96);
        uint16_t codigo = 0;
        EXPECT_LT(EnviaRecebeNavro(0, 20, 0, PoeRequisicao(), &codigo, 1), 0);
        EXPECT_EQ(falhas, (std::vector<std::string>{"0:-1:96:--"}));
        // Indexed by the display's own answer: slot 0 holds the wait messages when the module
        // showed nothing, slot 1 when it did. The difference must be one message.
        esperas[mostra] = Textos(CMD_MENSAGEM_ESPERA).size();
        EncerraTransacao();
    }
    // The connection's own failure text stays; the exchange's is the module's.
    EXPECT_EQ(esperas[0], esperas[1] + 1);
}

} // namespace
