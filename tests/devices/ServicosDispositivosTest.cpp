// The device services as a network module uses them, through their one header only: a chip
// sale step on the simulated shared PIN pad with the module's own GoOnChip and FinishChip
// inputs in fields 290 to 296, and the EMV library's optional entries.
#include "CliNavro.h"
#include "devices/ServicosDispositivos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPan = "4000000000000002";

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

class ServicosDispositivosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.arquivo("estado") +
                               "\r\n[PinPadCompartilhado]\r\nPorta=COM1\r\n");
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        sim->Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        std::string ini = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini.c_str()};
        InicializaCliNavro(1, const_cast<char**>(textos));
        std::string servidor = "127.0.0.1", loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(servidor.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    }
    void TearDown() override {
        host.reset();
        LimpaCartaoLidoPinPad();
        FinalizaPinPad();
        ReiniciaConfiguracao();
    }
    // The engine's card step: a chip card read on the simulator.
    void LeCartaoChip() {
        PinPadSimulado::Cartao c;
        c.tipo = 3;
        c.trilha2 = std::string(kPan) + "=28122011234";
        c.pan = kPan;
        c.sequencia = 1;
        sim->SaidaCartao(PinPadSimulado::SaidaDe(c));
        ASSERT_EQ(LeCartaoPinPadCompartilhado(3, "1000", "20261227", "101500", 0, nullptr, 0), 0);
    }

    PastaTemporaria pasta;
    std::unique_ptr<PinPadSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
};

} // namespace

// The module's own card input goes to the card as given and its raw output comes back in
// 293; its finish input and tag list go as given and the raw output comes back in 296.
TEST_F(ServicosDispositivosTest, ChipSaleStepWithTheModulesOwnInputs) {
    DefineMensagemInsiraCartao(4692);
    LeCartaoChip();
    ASSERT_GT(CartaoLidoPinPad().tipoCartao, 0);
    sim->CartaoChip(kPan, 0, 2);
    std::string entrada = "000000001000000000000000001";
    entrada.resize(83, '0');
    entrada += "003ABC";
    ASSERT_EQ(ArmazenaCampo(290, entrada.c_str()), 0);
    ASSERT_EQ(ArmazenaCampo(291, "0049F029F03"), 0);
    // Set by a module for the consultation's parameters; the module's own input stands.
    ASSERT_EQ(DefineDadosAdicionaisGoOnChip("9F3303E0F8C8"), 0);
    ASSERT_EQ(ProcessaChipPadrao("1000", "0"), 0);
    EXPECT_EQ(sim->Chamadas("PP_StartGoOnChip"),
              std::vector<std::string>{"000000001000000000000000001|0049F029F03|000)=0"});
    EXPECT_EQ(sim->Chamadas("PP_StartGoOnChip.84"), std::vector<std::string>{"003ABC)"});
    const char* saida = ObtemCampo(293);
    ASSERT_NE(saida, nullptr);
    const DadosChipPinPad& d = DadosChipAtual();
    EXPECT_EQ(d.decisao, 2);
    EXPECT_EQ(saida[0], '2');
    EXPECT_NE(std::string(saida).find(d.emv), std::string::npos);
    EXPECT_NE(std::string(d.emv).find("9F0206000000001000"), std::string::npos) << d.emv;
    EXPECT_STREQ(d.codigoResposta, "00");

    // The reply came without issuer data: the module's finish input, position 2 not 0.
    ASSERT_EQ(ArmazenaCampo(294, "0100000"), 0);
    ASSERT_EQ(ArmazenaCampo(295, "0029F27"), 0);
    const RespostaChip semRegistros{};
    EXPECT_EQ(FinalizaProcessamentoChip(0, semRegistros, 5), 0);
    EXPECT_EQ(sim->UltimoFinish(), "0100000|0029F27");
    const char* final = ObtemCampo(296);
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final[0], '1') << final; // the card refused: no issuer authentication came
}

TEST_F(ServicosDispositivosTest, EmvLibraryEntriesAndTheNetworkInformation) {
    // The library's own code comes back as it is.
    EXPECT_EQ(AtivaLibEMV(1, "X"), 0);
    sim->Roteiro("PP_AtivaLibEMV", "7");
    EXPECT_EQ(AtivaLibEMV(1, "X"), 7);
    EXPECT_EQ(sim->Chamadas("PP_AtivaLibEMV"), (std::vector<std::string>{"1,X)=0", "1,X)=7"}));
    // A closed PIN pad answers 15: opened once and asked again.
    FechaPinPadCompartilhado();
    sim->LimpaLog();
    EXPECT_EQ(ConfigProcess("TIMEOUT=30,BEEP=1"), 0);
    EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"),
              (std::vector<std::string>{")=15", "TIMEOUT=30,BEEP=1)=0"}));
    sim->Roteiro("PP_ConfigProcess", "31");
    EXPECT_EQ(ConfigProcess("BEEP=0"), 31);
    // Network 125 only, and only when acquirer entry 3 lists items.
    for (const auto& [itens, esperado] :
         {std::pair<const char*, int32_t>{"00", 0}, std::pair<const char*, int32_t>{"019F1A", 1}}) {
        sim->Info(3, 0, std::string(40, 'A') + itens);
        sim->Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, itens));
        ObtemInformacoesPinPad(1);
        EXPECT_EQ(VerificaInfoPinPadRede(125), esperado) << itens;
        EXPECT_EQ(VerificaInfoPinPadRede(5), 0);
    }
}

// The shared PIN pad's question: only the confirm key is yes; a stop is neither.
TEST_F(ServicosDispositivosTest, TheYesNoQuestionTellsAStopFromTheCustomersNo) {
    struct Caso {
        const char* roteiro;
        FuncaoAbortaEspera aborta;
        int32_t esperado;
    };
    const FuncaoAbortaEspera para = []() -> int16_t { return 1; };
    for (const Caso& c : {Caso{"0", nullptr, 1}, Caso{"13", nullptr, 0}, Caso{"1+", para, -2}}) {
        SCOPED_TRACE(c.roteiro);
        sim->Roteiro("PP_GetKey", c.roteiro);
        EXPECT_EQ(PerguntaSimNaoPinPadCompartilhado("CONFIRMA?", c.aborta), c.esperado);
    }
}
