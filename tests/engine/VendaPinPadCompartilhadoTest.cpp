// A card sale end to end with the shared PIN-pad library (the default PIN-pad kind): the
// simulated libvdppemv beside the library reads the card and the PIN, the loopback server
// answers the opening, the consultation and the sale, and the host confirms.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "devices/LeituraCartaoPP.h"
#include "messages/Conexao.h"
#include "messages/ConsultaCartao.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "session/PassoFluxo.h"
#include "foundation/ProcessoDll.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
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

constexpr const char* kTrilha2 = "4000000000000002=28121010000";

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}


// The library in the test's folder, its state there, the shared PIN pad on COM1 and the
// loopback server; mais: further settings.
int32_t Configura(PastaTemporaria& pasta, ServidorNavroFalso& servidor, const std::string& mais) {
    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                       "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() + "\r\n" + mais +
                           "[PinPadCompartilhado]\r\nPorta=COM1\r\n");
    DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
    std::string arquivoIni = pasta.arquivo("CliNavro.ini");
    char* textos[] = {arquivoIni.data()};
    InicializaCliNavro(1, textos);
    std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
    std::string loja = "LOJA0001", terminal = "TERM0001";
    return ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNula,
                             ResultadoNulo);
}

TEST(VendaPinPadCompartilhado, DebitSaleReadsCardAndPinOnThePinPadAndIsConfirmed) {
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
    servidor.Recebe().Responde(Com(0, RegistrosConsultaDebito()));
    servidor.Recebe().Responde(Com(0, RegistrosAprovacao()));
    servidor.Recebe().Responde(Com(0, {}));
    servidor.Inicia();

    fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                  pasta.arquivo("libvdppemv.so"));
    PinPadSimulado sim(pasta.arquivo("libvdppemv.so"));
    sim.Evento(PinPadSimulado::EventoMagnetico("", kTrilha2, ""));
    PinPadSimulado::Cartao cartao;
    cartao.trilha2 = kTrilha2;
    cartao.pan = "4000000000000002";
    sim.SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    sim.Senha("1234");
    sim.Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));

    ASSERT_EQ(Configura(pasta, servidor,
                        "[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                            "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n"),
              0);
    auto host = std::make_unique<HostRoteirizado>();
    for (int i = 0; i < 20; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");

    std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500", operador = "OP";
    std::string vazio;
    ASSERT_EQ(EfetuaPagamentoIntNavro(2, valor.data(), cupom.data(), data.data(), hora.data(),
                                      operador.data(), vazio.data()),
              0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_FALSE(sim.ChamadasAberto("PP_StartGetCard").empty());
    EXPECT_FALSE(sim.ChamadasAberto("PP_StartGetPIN").empty());
    EXPECT_EQ(QuantidadeConfirmacoes() > 0, true);

    std::vector<RequisicaoDecodificada> pedidos;
    for (const auto& r : servidor.RecebidasSemServico49())
        if (Requisicao(r) != 1) pedidos.push_back(r);
    ASSERT_GE(pedidos.size(), 2u);
    // The consultation carries the card type and chip status of the read after the value.
    const auto consulta = Campos(pedidos[0].quadro);
    const auto valorConsulta = std::find(consulta.begin(), consulta.end(), "1000");
    ASSERT_LT(valorConsulta + 2, consulta.end());
    EXPECT_EQ(*(valorConsulta + 1), "00");
    EXPECT_EQ(*(valorConsulta + 2), "0");
    EXPECT_NE(std::find(consulta.begin(), consulta.end(), "DPIN:SERIE0001;;FABRICANTE;;;;"),
              consulta.end());
    // The sale carries the PIN block the PIN pad made.
    const std::string bloco = sim.UltimoBloco();
    ASSERT_EQ(bloco.size(), 16u);
    const auto venda = Campos(pedidos[1].quadro);
    EXPECT_NE(std::find_if(venda.begin(), venda.end(),
                           [&](const std::string& c) { return c.rfind(bloco, 0) == 0; }),
              venda.end());

    std::string parametros;
    FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    host.reset();
    // Neither the card number nor the tracks reached a file.
    for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) {
        if (!e.is_regular_file() || e.path().extension() == ".so") continue;
        EXPECT_EQ(LeArquivoTodo(e.path().string()).find("4000000000000002"), std::string::npos)
            << e.path();
    }
}

// The consultation after a chip read on the PIN pad: the chip data item, and the card
// removal when the consultation ends the card (refusal, chip not accepted, no reply); a
// number not read on the PIN pad becomes the card data's PAN.
TEST(VendaPinPadCompartilhado, ConsultationCarriesTheChipDataAndRemovesTheCard) {
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    const std::string rede5 = std::string("0005") + "00000" + "00" + "0" + "0" + "000" + "1" +
                              "0" + "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
    servidor.Recebe().Responde(Com(51, Registro('D', B("RECUSADO"))));
    servidor.Recebe().Responde(Com(51, Registro('D', B("RECUSADO"))));
    servidor.Recebe().Responde(Com(0, Registro('1', B(rede5))));
    servidor.Recebe().Fecha();
    servidor.Inicia();

    fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                  pasta.arquivo("libvdppemv.so"));
    PinPadSimulado sim(pasta.arquivo("libvdppemv.so"));
    PinPadSimulado::Cartao cartao;
    cartao.tipo = 3;
    cartao.status = 1;
    cartao.pan = "4000000000000002";
    cartao.campo340 = "9F2701";
    sim.SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    sim.Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
    ASSERT_EQ(Configura(pasta, servidor, "[Navro]\r\nTempoEsperaConexao=1\r\n"), 0);
    auto host = std::make_unique<HostRoteirizado>();
    for (int i = 0; i < 50; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
    ReiniciaEstadoTransacao();
    DesconectaServidor();
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);

    // A typed number: the PIN pad's card data hold it as PAN, with no read.
    LimpaCartaoLidoPinPad();
    ArmazenaCampo(14, "5555666677778888");
    EXPECT_EQ(ExecutaPassoConsultaCartao(nullptr), -40);
    EXPECT_EQ(CartaoLidoPinPad().tipoCartao, -1);
    EXPECT_STREQ(CartaoLidoPinPad().pan, "5555666677778888");

    // Refusal, chip card not accepted on network 5, the link dropped without a reply.
    struct Caso {
        const char* nome;
        int32_t resultado;
    } casos[] = {
        {"refusal", -40},
        {"chip not accepted on network 5", RET_REPETE},
        {"no reply", -5},
    };
    for (const auto& c : casos) {
        ASSERT_EQ(LeCartaoPinPadCompartilhado(3, "1000", "20261227", "101500", 0,
                                              &ConsultaInterrupcaoHost, 0),
                  0)
            << c.nome;
        sim.LimpaLog();
        DefineCodigoFuncaoAtual(14);
        ArmazenaCampo(0, "1000");
        EXPECT_EQ(ExecutaConsultaCartao(), c.resultado) << c.nome;
        EXPECT_TRUE(sim.Chamou("PP_StartRemoveCard")) << c.nome;
    }
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto recebidas = servidor.RecebidasSemServico49();
    ASSERT_GE(recebidas.size(), 4u);
    const auto consulta = Campos(recebidas[2].quadro);
    const auto valor = std::find(consulta.begin(), consulta.end(), "1000");
    ASSERT_LT(valor + 2, consulta.end());
    EXPECT_EQ(*(valor + 1), "03");
    EXPECT_EQ(*(valor + 2), "1");
    EXPECT_NE(std::find(consulta.begin(), consulta.end(), "DPCHIP:07006" "9F2701"), consulta.end());
    EncerraTransacao();
    host.reset();
}

} // namespace
