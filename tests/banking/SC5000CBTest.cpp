// An account operation of code 805 through the C API: the card and the PIN read through the
// SC-5000 entries of the shared PIN-pad simulator with the server's two parameter blocks,
// from the parameter reply or from the session, and slot 112 sent.
#include "banking/BaseCB.h"

#include "foundation/ProcessoDll.h"
#include "support/PinPadSimulado.h"

#include <algorithm>
#include <filesystem>

namespace {

using namespace cb;
namespace fs = std::filesystem;

constexpr const char* kTrilha1 = "B6050000000000001^SILVA/JOAO^28121010000000000000";
constexpr const char* kTrilha2 = "6050000000000001=28121010000";

// The blocks of the parameter reply: kind "01" (card read: "CRD", 5 bytes "ABC") and "02"
// (PIN entry: key kind '1', index "07", key "KEY1234567" and the trailer "ZZ").
Bytes BlocoCartao() {
    return Registro('A', B("XXXX01" + std::string(3, ' ') + "0CRD005ABC"));
}
Bytes BlocoSenha(const std::string& comprimento = "012") {
    return Registro(
        'A', B("XXXX02" + std::string(3, ' ') + "1" + " " + "07" + comprimento + "KEY1234567ZZ"));
}
Bytes H(const std::string& subcodigo, const std::string& codigo, const std::string& flags) {
    return RegistroH(subcodigo, {{24, codigo}, {27, flags}}, 40);
}

class SC5000CBTest : public BaseCB {
  protected:
    void TearDown() override {
        sim.reset();
        BaseCB::TearDown();
    }
    // The simulator as the configured shared PIN pad, its firmware without the regular
    // SC-5000 entries.
    void IniciaSC5000() {
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        sim->Info(0, 0,
                  PinPadSimulado::Fixo(60, "FABRICANTE") + PinPadSimulado::Fixo(20, "1.07 4.09Z") +
                      PinPadSimulado::Fixo(20, "SERIE0001"));
        sim->SC5000(" SC5000SERIE01 ", kTrilha1, kTrilha2);
        sim->Senha("1234");
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        Inicia("[PinPadCompartilhado]\r\nPorta=COM1\r\n");
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    }
    int32_t Saldo(const std::string& mais = "") {
        host->RespondeComando(CMD_MENU, "4"); // Saldo
        host->RespondeComando(CMD_MENU, "1"); // Corrente
        host->RespondeComando(CMD_MENU, "1"); // Magnetico
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                    p = "{TransacoesAdicionaisHabilitadas=53;3043;74;75;76;77;78;3368;3369}" + mais;
        return CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                              operador.data(), p.data());
    }
    std::unique_ptr<PinPadSimulado> sim;
};

TEST_F(SC5000CBTest, TheBlocksOfTheParameterReplyReadCardAndPinThroughTheEmulation) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("07", "805", "10100") + H("11", "000", "11") + BlocoCartao() + BlocoSenha());
    Responde(0, Registro('I', B("SALDO CLIENTE")) + Registro('/', {}) +
                    Registro('I', B("SALDO LOJA")));
    IniciaSC5000();
    EXPECT_EQ(Saldo(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(sim->Chamadas("PP_SC5000_StartGetCard"), std::vector<std::string>{"CRD,ABC)=0"});
    const auto senha = sim->Chamadas("PP_SC5000_StartGetPIN");
    const auto senhaEx = sim->Chamadas("PP_SC5000_StartGetPINEx");
    ASSERT_EQ(senha.size() + senhaEx.size(), 1u);
    const std::string pin = senha.empty() ? senhaEx[0] : senha[0];
    EXPECT_EQ(pin.rfind("07,KEY1234567,", 0), 0u) << pin;
    const auto saldo = PedidosCB("14");
    ASSERT_EQ(saldo.size(), 1u);
    const auto campos = Operacao(saldo[0]);
    EXPECT_NE(std::find(campos.begin(), campos.end(), "CHKSUM:ZZ"), campos.end())
        << ::testing::PrintToString(campos);
    EXPECT_NE(std::find_if(campos.begin(), campos.end(),
                           [](const std::string& c) {
                               return c.find("6050000000000001") != std::string::npos;
                           }),
              campos.end());
}

// The host's PIN-pad port of the correspondent: the operation opens the shared PIN pad there.
TEST_F(SC5000CBTest, TheHostsPinPadPortServesTheOperation) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("07", "805", "10100") + H("11", "000", "11") + BlocoCartao() + BlocoSenha());
    Responde(0, Registro('I', B("SALDO CLIENTE")));
    IniciaSC5000();
    sim->Porta("COM7");
    sim->LimpaLog();
    EXPECT_EQ(Saldo("{PortaPinPadCB=COM7}"), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto aberturas = sim->Chamadas("PP_Open");
    ASSERT_FALSE(aberturas.empty());
    for (const auto& a : aberturas)
        EXPECT_EQ(a, "COM7)=0");
    EXPECT_EQ(sim->Chamadas("PP_SC5000_StartGetCard").size(), 1u);
}

// The session's subcodes 16 and 17 give the same blocks.
TEST_F(SC5000CBTest, TheSessionsBlocksServeTheOperationToo) {
    Abertura();
    Responde(0, SessaoAceita(2, 10,
                             RegistroH("16", {{27, "0CRD005ABC"}}) +
                                 RegistroH("17", {{27, "1"}, {29, "07012KEY1234567ZZ"}})));
    Responde(0, H("07", "805", "10100") + H("11", "000", "11"));
    Responde(0, Registro('I', B("SALDO CLIENTE")));
    IniciaSC5000();
    EXPECT_EQ(Saldo(), 0);
    EXPECT_EQ(sim->Chamadas("PP_SC5000_StartGetCard"), std::vector<std::string>{"CRD,ABC)=0"});
    const auto campos = Operacao(PedidosCB("14").at(0));
    EXPECT_NE(std::find(campos.begin(), campos.end(), "CHKSUM:ZZ"), campos.end());
}

// A PIN block whose key runs past the record is not taken: the operation is refused.
TEST_F(SC5000CBTest, WithoutAWholePinBlockTheOperationIsRefused) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("07", "805", "10100") + H("11", "000", "11") + BlocoCartao() + BlocoSenha("099"));
    IniciaSC5000();
    EXPECT_EQ(Saldo(), -42);
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Servico Temporariamente Indisponivel"),
              esperas.end());
    EXPECT_FALSE(sim->Chamou("PP_SC5000_StartGetCard"));
    EXPECT_TRUE(PedidosCB("14").empty());
}

} // namespace
