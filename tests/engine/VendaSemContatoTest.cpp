// Contactless credit sales through the C API: the simulated reader at the far end of a
// pseudo-terminal ([PayPass] Porta), the scripted host and the loopback server. Function 13
// and the "PayPass" option of the credit entry menu run the reader's flow; with
// [PayPass] LeituraSimultanea a tap is taken while the shared PIN pad waits for a card.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "session/DialogoHost.h"
#include "session/EstatisticasRedecard.h"
#include "session/EstadoPersistente.h"
#include "foundation/ProcessoDll.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/LeitorSemContatoSimulado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
#include "support/PseudoTerminal.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;
namespace fs = std::filesystem;

constexpr const char* kTrilha1 = "B5555666677778888^TESTE/CARTAO^30121010000000000";
constexpr const char* kTrilha2 = "5555666677778888=30121010000000000";

GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

// The consultation: record '1' of the network, record '2' with "A Vista" alone (chosen
// silently).
Bytes Consulta(const char* rede) {
    const std::string r1 = std::string(rede) + "00000" + "00" + "0" + "0" + "000" + "1" + "0" +
                           "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    return Registro('1', B(r1)) + Registro('2', B("1000000000"));
}

bool Contem(const std::vector<std::string>& campos, const std::string& c) {
    return std::find(campos.begin(), campos.end(), c) != campos.end();
}
// The card field of the requests: track 2, the separator, track 1.
const std::string kCampoCartao = std::string(kTrilha2) + "\x04" + kTrilha1;

class VendaSemContatoTest : public ::testing::Test {
  protected:
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    // respostas: the replies after the opening. pinPad: the shared PIN pad (the simulator
    // beside the library) instead of the capture through the host.
    void Prepara(const std::vector<GeradorResposta>& respostas, bool pinPad = false,
                 const std::string& ini = "") {
        ASSERT_TRUE(linha.aberto());
        servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
        for (const auto& r : respostas)
            servidor.Recebe().Responde(r);
        servidor.Inicia();
        std::string dispositivo =
            "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
            "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";
        if (pinPad) {
            dispositivo = "[PinPadCompartilhado]\r\nPorta=COM1\r\n";
            fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                          pasta.arquivo("libvdppemv.so"));
            sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
            sim->Info(0, 0,
                      PinPadSimulado::Fixo(80, "FABRICANTE") +
                          PinPadSimulado::Fixo(20, "SERIE0001"));
        }
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    dispositivo + "[PayPass]\r\nPorta=" + linha.caminho() +
                                        "\r\nVelocidade=9600\r\n" + ini),
                  0);
        host = std::make_unique<HostRoteirizado>();
        // The waits' interruption polls: "go on".
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    }
    int32_t Paga(int32_t codigo, std::string parametros = "") {
        std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500",
                    operador = "OPER";
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(), hora.data(),
                                       operador.data(), parametros.data());
    }
    // Fields of the requests after the opening.
    std::vector<std::vector<std::string>> Pedidos() const {
        std::vector<std::vector<std::string>> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (r.quadro.size() > 3 && r.quadro[3] != 1) p.push_back(Campos(r.quadro));
        return p;
    }
    std::vector<std::string> Esperas() const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            v.push_back(c.dados);
        return v;
    }
    void SemCartaoNosArquivos() const {
        for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) {
            if (!e.is_regular_file() || e.path().extension() == ".so") continue;
            EXPECT_EQ(LeArquivoTodo(e.path().string()).find("5555666677778888"), std::string::npos)
                << e.path();
        }
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    PseudoTerminal linha;
    LeitorSemContatoSimulado leitora{linha};
    std::unique_ptr<PinPadSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
};

TEST_F(VendaSemContatoTest, Function13ReadsTheTapAndSellsOnNetwork5) {
    LeitorSemContatoSimulado::Roteiro r;
    r.trilha2 = kTrilha2;
    leitora.Define(r);
    Prepara({Com(0, Consulta("0005")), Com(0, RegistrosAprovacao())});
    const int32_t consultados = ObtemEstatisticaRedecard(0);
    ASSERT_EQ(Paga(13), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // A card not read on the PIN pad, consulted on network 5: the acquirer's counter 0.
    EXPECT_EQ(ObtemEstatisticaRedecard(0), consultados + 1);
    const auto m = host->ChamadasDe(CMD_MENSAGEM);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front().dados, "Aproxime o cartao da leitora");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    // Both requests carry the reader's tracks; the consultation the entry mode.
    EXPECT_TRUE(Contem(pedidos[0], kCampoCartao));
    EXPECT_TRUE(Contem(pedidos[0], "EMODE:7"));
    EXPECT_TRUE(Contem(pedidos[1], kCampoCartao));
    EXPECT_GT(QuantidadeConfirmacoes(), 0);
    // The reader was opened, armed, and the port closed.
    const auto c = leitora.Comandos();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[2].comando, 2);
    SemCartaoNosArquivos();
}

TEST_F(VendaSemContatoTest, AnotherNetworkIsRefusedAfterTheConsultation) {
    LeitorSemContatoSimulado::Roteiro r;
    r.trilha2 = kTrilha2;
    leitora.Define(r);
    Prepara({Com(0, Consulta("0015"))});
    EXPECT_EQ(Paga(13), -41);
    EXPECT_TRUE(Contem(Esperas(), "Rede Invalida"));
    EXPECT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

TEST_F(VendaSemContatoTest, ACancelledWaitEndsTheSale) {
    // A status error, then "no" to the retry question.
    LeitorSemContatoSimulado::Roteiro r;
    r.statusErro = 1;
    leitora.Define(r);
    Prepara({});
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(Paga(13), -100);
    const auto p = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front().dados, "Erro de Leitura. Tentar novamente?");
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(VendaSemContatoTest, PayPassOptionOfTheCreditEntryMenuRunsTheReadersFlow) {
    LeitorSemContatoSimulado::Roteiro r;
    r.trilha2 = kTrilha2;
    leitora.Define(r);
    Prepara({Com(0, Consulta("0005")), Com(0, RegistrosAprovacao())});
    host->Responde("2"); // Magnetico, PayPass
    const int32_t pago = Paga(4, "{TransacoesAdicionaisHabilitadas=3233}");
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    ASSERT_EQ(pago, 0) << menus.front().dados;
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_NE(menus.front().dados.find("PayPass"), std::string::npos) << menus.front().dados;
    EXPECT_EQ(leitora.Comandos().size(), 3u);
    ASSERT_FALSE(Pedidos().empty());
    EXPECT_TRUE(Contem(Pedidos()[0], kCampoCartao));
}

TEST_F(VendaSemContatoTest, ATapWhileThePinPadWaitsIsTheCardOfTheSale) {
    LeitorSemContatoSimulado::Roteiro r;
    r.trilha2 = kTrilha2;
    leitora.Define(r);
    Prepara({Com(0, Consulta("0005")), Com(0, RegistrosAprovacao())}, true,
            "LeituraSimultanea=1\r\n");
    sim->Roteiro("PP_GetCard", "1+"); // no card on the PIN pad
    ASSERT_EQ(Paga(3), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto m = host->ChamadasDe(CMD_MENSAGEM);
    EXPECT_NE(std::find_if(m.begin(), m.end(),
                           [](const auto& c) {
                               return c.dados == "Insira ou passe ou aproxime o cartao na leitora";
                           }),
              m.end());
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    // Application type 01 (credit) on the PIN pad.
    EXPECT_EQ(sim->ChamadasAberto("PP_StartGetCard").front().substr(2, 2), "01");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_TRUE(Contem(pedidos[0], kCampoCartao));
    EXPECT_TRUE(Contem(pedidos[0], "EMODE:7"));
    SemCartaoNosArquivos();
}

} // namespace
