// The Cisa smart-card client with the simulated libCisaClient found beside the library,
// driven by a scripted host.
#include "CliNavro.h"
#include "devices/ClienteCisa.h"
#include "engine/ConfiguracaoNavro.h"
#include "foundation/ProcessoDll.h"
#include "support/ClienteCisaSimulado.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/RelogioAcelerado.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

// Tests the Cisa card client from authentication through area reads, writes and statements to
// switching the card off. Prepara builds a temporary installation and configures the library, then
// each test scripts the simulated client through sim and checks return codes, the log of CC_ calls
// and the notices host received. Library, configuration and clock are process-wide state, so
// TearDown resets them between tests. Prepara has to run before sim or host is used, and reading
// an area, writing or asking for a statement follows an authentication.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// Prepara is called by the tests rather than from SetUp, because LoadFailures needs a different
// configuration and library for each case.
class ClienteCisaTest : public ::testing::Test {
  protected:
    // LoadFailures also calls this by hand, even before its first Prepara, so every step has to
    // tolerate a null host and being run twice.
    void TearDown() override {
        plat::RelogioDefineTeste(nullptr);
        host.reset();
        ReiniciaClienteCisa();
        ReiniciaConfiguracao();
    }
    // With beside false no library is copied and sim stays null, so such a case must not touch
    // sim. A failed ASSERT in here only leaves Prepara, and host would then still be null.
    void Prepara(const std::string& ini = "[Cisa]\nTipoPinPad=2\n", const char* variante = "",
                 bool beside = true) {
        // The caller's ini text comes last, so it can open its own section; an empty one leaves
        // TipoPinPad undefined.
        EscreveArquivoCrLf(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\nDiretorioBase=" + pasta.arquivo("estado") +
                               "\n[CliNavro]\nDiretorioTrace=" + pasta.arquivo("trace") + "\n" + ini);
        std::filesystem::create_directories(pasta.arquivo("trace"));
        if (beside) {
            std::filesystem::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/cisa/" + variante +
                                           "/libCisaClient.so",
                                       pasta.arquivo("libCisaClient.so"));
            sim = std::make_unique<CisaSimulado>(pasta.arquivo("libCisaClient.so"));
        }
        // The test clock goes in before the library is initialised, and it is what lets
        // StatementLayout expect a constant date and time.
        plat::RelogioDefineTeste(&relogio_acelerado::kRelogio);
        // Nothing is created at this path here: it places the process in the temporary folder, so
        // that libCisaClient.so is looked for there.
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        const std::string ini2 = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini2.c_str()};
        InicializaCliNavro(1, const_cast<char**>(textos));
        std::string servidor = "127.0.0.1", loja = "00000001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(servidor.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // Collects only the CMD_MENSAGEM_ESPERA texts, oldest first, so back() is the latest notice.
    // The list grows for as long as the same host lives.
    std::vector<std::string> Avisos() {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA)) v.push_back(c.dados);
        return v;
    }
    int32_t Autentica(const char* criptograma = "0A1B2C") { return AutenticaCartaoCisa(criptograma, nullptr); }

    // Declared first and so destroyed last: the folder outlives the simulator that was built on a
    // library inside it.
    PastaTemporaria pasta;
    std::unique_ptr<CisaSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
};

// A stop callback that asks for the stop at its first call.
int16_t CLINAVRO_CALL Para() {
    return 1;
}

TEST_F(ClienteCisaTest, AuthenticationPresentsTheCryptogramAndPolls) {
    Prepara();
    // Three polls answer 1, still waiting, and the fourth answers 0, which gives the four
    // CC_AutenticaCartao lines expected below. The mixed-case cryptogram reaches the library in
    // upper case.
    sim->Polls(3);
    EXPECT_EQ(Autentica("0a1B2c"), 0);
    const std::string log = sim->Log();
    EXPECT_NE(log.find("CC_AbrePinpad(2)=0\nCC_ApresentaCriptograma(0A1B2C)=0\n"
                       "CC_AutenticaCartao()=1\nCC_AutenticaCartao()=1\nCC_AutenticaCartao()=1\n"
                       "CC_AutenticaCartao()=0\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(host->coletas.back().comando, CMD_REMOVE_MENSAGEM);

    // A stop while it polls switches the card off and clears the display.
    sim->Polls(1000);
    sim->LimpaLog();
    EXPECT_EQ(AutenticaCartaoCisa("00", &Para), -1);
    const std::string parado = sim->Log();
    EXPECT_NE(parado.find("CC_DesligaCartao()=0\nCC_LimpaDisplay()=0\nCC_FechaPinpad()=0\n"),
              std::string::npos)
        << parado;
    EXPECT_EQ(host->coletas.back().comando, CMD_REMOVE_MENSAGEM);
    // Nothing to switch off any more.
    sim->LimpaLog();
    // The stop already closed everything, so this succeeds without a single library call.
    EXPECT_EQ(DesligaCartaoCisa(), 0);
    EXPECT_EQ(sim->Log(), "");
}

TEST_F(ClienteCisaTest, AreasAreReadAndWritten) {
    Prepara();
    sim->Area(1, "SALDO", "00FFA1");
    sim->Area(3, "TERCEIRA", "");
    ASSERT_EQ(Autentica(), 0);
    char texto[64], hex[64];
    // The filler makes a missing terminator show up in the string comparison.
    std::memset(hex, '#', sizeof hex);
    EXPECT_EQ(LeDadosCartaoCisa(0, "12", nullptr, texto, sizeof texto, hex, sizeof hex), 0);
    EXPECT_STREQ(texto, "SALDO");
    EXPECT_STREQ(hex, "00FFA1");
    // Index 0 becomes area 1 and the null key becomes 0. The limits come from the 64-byte buffers:
    // 63 characters plus the terminator, and 31 bytes, since each takes two hex digits and (64 -
    // 1) / 2 is 31.
    EXPECT_NE(sim->Log().find("CC_AcessaCartao(1,12,0,63,31)=0"), std::string::npos) << sim->Log();
    EXPECT_EQ(LeDadosCartaoCisa(2, "1", "7", texto, sizeof texto, hex, sizeof hex), 0);
    EXPECT_STREQ(texto, "TERCEIRA");
    EXPECT_STREQ(hex, "");
    EXPECT_NE(sim->Log().find("CC_AcessaCartao(3,1,7,"), std::string::npos);

    EXPECT_EQ(GravaDadosCartaoCisa("DEADbeef01"), 0);
    EXPECT_EQ(sim->Gravado(), "DEADBEEF01");
}

TEST_F(ClienteCisaTest, BadTextsAndLengthsAreRefused) {
    Prepara();
    ASSERT_EQ(Autentica(), 0);
    sim->LimpaLog();
    // An odd number of digits, a letter outside hexadecimal, and an even length with a space
    // inside.
    for (const char* t : {"ABC", "0G", "12 4"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(GravaDadosCartaoCisa(t), -1);
        EXPECT_EQ(AutenticaCartaoCisa(t, nullptr), -1);
    }
    // 2002 digits are 1001 bytes. The empty log below shows that these texts are refused before
    // the library is called.
    EXPECT_EQ(GravaDadosCartaoCisa(std::string(2002, 'A').c_str()), -1);
    EXPECT_EQ(sim->Log(), "");

    sim->Area(1, "SALDO", "0102");
    char texto[8], hex[16];
    // The library claims 200 characters for an 8-byte buffer. The read must fail with an empty
    // text, and the notice carries -1 because the client itself refused.
    sim->TamanhosFalsos(200, -1);
    EXPECT_EQ(LeDadosCartaoCisa(0, "1", nullptr, texto, sizeof texto, hex, sizeof hex), -1);
    EXPECT_STREQ(texto, "");
    ASSERT_FALSE(Avisos().empty());
    EXPECT_EQ(Avisos().back(), "Erro /ACC cartao Cisa (-1)");
    ASSERT_EQ(Autentica(), 0);
    // Now the data length is false: 100 bytes would need 200 digits, and hex holds 15 plus the
    // terminator.
    sim->TamanhosFalsos(-1, 100);
    EXPECT_EQ(LeDadosCartaoCisa(0, "1", nullptr, texto, sizeof texto, hex, sizeof hex), -1);
    EXPECT_STREQ(hex, "");
}

TEST_F(ClienteCisaTest, ClientErrorsAreShownWithTheirCode) {
    struct Caso {
        const char* entrada;
        const char* aviso;
    } casos[] = {
        {"CC_AbrePinpad", "Erro /APP cartao Cisa (7)"},
        {"CC_ApresentaCriptograma", "Erro /APC cartao Cisa (7)"},
        {"CC_AcessaCartao", "Erro /ACC cartao Cisa (7)"},
        {"CC_GravaCartao", "Erro /GRC cartao Cisa (7)"},
        {"CC_ConsultaExtrato", "Erro /CSE cartao Cisa (7)"},
    };
    Prepara();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.entrada);
        sim->Erro(c.entrada, 7);
        char texto[16], hex[16], extrato[64];
        const int32_t a = Autentica();
        // Authentication runs in every case. For the first two entries its own result is the one
        // checked; the others fail in the operation that follows it.
        const int32_t r = std::strcmp(c.entrada, "CC_AcessaCartao") == 0
                              ? LeDadosCartaoCisa(0, "1", nullptr, texto, sizeof texto, hex, sizeof hex)
                          : std::strcmp(c.entrada, "CC_GravaCartao") == 0   ? GravaDadosCartaoCisa("01")
                          : std::strcmp(c.entrada, "CC_ConsultaExtrato") == 0 ? ConsultaExtratoCisa(0, extrato, sizeof extrato)
                                                                            : a;
        EXPECT_EQ(r, -1);
        ASSERT_FALSE(Avisos().empty());
        EXPECT_EQ(Avisos().back(), c.aviso);
        // Clearing the error and switching the card off lets the next case start from a closed
        // card.
        sim->Erro(c.entrada, 0);
        DesligaCartaoCisa();
    }
}

TEST_F(ClienteCisaTest, StatementLayout) {
    Prepara();
    ASSERT_EQ(Autentica(), 0);
    std::string oitenta;
    for (int i = 0; i < 80; ++i) oitenta += static_cast<char>('A' + i % 26);
    sim->Extrato(oitenta);
    char buffer[128];
    sim->LimpaLog();
    EXPECT_EQ(ConsultaExtratoCisa(1, buffer, sizeof buffer), 0);
    // 80 characters break into lines of 38, 38 and 4, with no newline after the last.
    EXPECT_EQ(std::string(buffer), oitenta.substr(0, 38) + "\n" + oitenta.substr(38, 38) + "\n" + oitenta.substr(76));
    EXPECT_NE(sim->Log().find("CC_ConsultaExtrato(2,1000,27/12/2026,10:00:00)"), std::string::npos)
        << sim->Log();

    // Each @ becomes a line break, including the final one.
    sim->Extrato("SALDO@R$ 10,00@");
    EXPECT_EQ(ConsultaExtratoCisa(0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "SALDO\nR$ 10,00\n");

    // Never past the caller's buffer.
    char pequeno[12];
    std::memset(pequeno, '#', sizeof pequeno);
    sim->Extrato(oitenta);
    // The size passed is 10, so 9 characters and the terminator fit; pequeno[10] lies beyond it
    // and must keep its filler.
    EXPECT_EQ(ConsultaExtratoCisa(0, pequeno, 10), 0);
    EXPECT_EQ(std::string(pequeno), oitenta.substr(0, 9));
    EXPECT_EQ(pequeno[10], '#');
    char corte[41];
    // A size of 40 holds 38 characters, the newline and the terminator, so the cut falls right
    // after the first line break.
    FormataExtratoCisa(oitenta.c_str(), oitenta.size(), corte, 40);
    EXPECT_EQ(std::string(corte), oitenta.substr(0, 38) + "\n");
}

TEST_F(ClienteCisaTest, LoadFailures) {
    struct Caso {
        const char* nome;
        std::string ini;
        const char* variante;
        bool beside;
        const char* explicacao;
    } casos[] = {
        {"no TipoPinPad", "", "", true, "Falta definir tipo do PinPad"},
        {"library missing", "[Cisa]\nTipoPinPad=2\n", "", false, "Nao encontrou a dll "},
        {"entry missing", "[Cisa]\nTipoPinPad=2\n", "sem_limpa", true, "N\xE3o encontrou rotina na dll"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The previous case is undone first, and the old library removed, because copy_file throws
        // when the target already exists.
        TearDown();
        sim.reset();
        std::filesystem::remove(pasta.arquivo("libCisaClient.so"));
        Prepara(c.ini, c.variante, c.beside);
        char explicacao[80];
        EXPECT_EQ(CarregaBibliotecaCisa(explicacao, sizeof explicacao), -1);
        // The specific reason goes to the caller's buffer, while the operator sees the same
        // general notice in all three cases.
        EXPECT_STREQ(explicacao, c.explicacao);
        EXPECT_EQ(Autentica(), -1);
        ASSERT_FALSE(Avisos().empty());
        EXPECT_EQ(Avisos().back(), "Erro acesso DLL");
    }
}

TEST_F(ClienteCisaTest, EveryPaymentCallSwitchesAnOpenCardOff) {
    Prepara();
    ASSERT_EQ(Autentica(), 0);
    sim->LimpaLog();
    // The host cancels the first question of the payment.
    for (int i = 0; i < 20; ++i) host->Responde("", -1);
    std::string valor = "100", cupom = "1", data = "20261227", hora = "100000", operador = "OP", parametros = "";
    EfetuaPagamentoIntNavro(0, valor.data(), cupom.data(), data.data(), hora.data(), operador.data(),
                            parametros.data());
    EXPECT_NE(sim->Log().find("CC_DesligaCartao()=0"), std::string::npos) << sim->Log();
    bool retire = false;
    // The request to remove the card is a CMD_MENSAGEM, which Avisos does not collect.
    for (const auto& c : host->ChamadasDe(CMD_MENSAGEM))
        if (c.dados == "Retire o cartao da leitora") retire = true;
    EXPECT_TRUE(retire);
    // A second call has nothing to switch off.
    sim->LimpaLog();
    EfetuaPagamentoIntNavro(0, valor.data(), cupom.data(), data.data(), hora.data(), operador.data(),
                            parametros.data());
    EXPECT_EQ(sim->Log().find("CC_DesligaCartao"), std::string::npos);
}

} // namespace
