// A card sale end to end with the shared PIN-pad library (the default PIN-pad kind): the
// simulated libvdppemv beside the library reads the card and the PIN, the loopback server
// answers the opening, the consultation and the sale, and the host confirms.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "session/EstadoPersistente.h"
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

// Record '1' (network 15, instalments 1 to 12) and record '2' (debit at sight).
Bytes Consulta() {
    const std::string r1 = std::string("0015") + "00000" + "00" + "0" + "0" + "000" + "1" + "0" +
                           "0112" + "00" + "31122099" + "31122099" + "00" + "0";
    return Registro('1', B(r1)) + Registro('2', B("1000000000"));
}

TEST(VendaPinPadCompartilhado, DebitSaleReadsCardAndPinOnThePinPadAndIsConfirmed) {
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    servidor.Aceita().Recebe().Responde(Com(0, RegistroConfiguracao(60)));
    servidor.Recebe().Responde(Com(0, Consulta()));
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

    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                       "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                           "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                           "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n"
                           "[PinPadCompartilhado]\r\nPorta=COM1\r\n");
    DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
    std::string arquivoIni = pasta.arquivo("CliNavro.ini");
    char* textos[] = {arquivoIni.data()};
    InicializaCliNavro(1, textos);
    std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
    std::string loja = "LOJA0001", terminal = "TERM0001";
    ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                ResultadoNulo),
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
    for (const auto& r : servidor.Recebidas())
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

} // namespace
