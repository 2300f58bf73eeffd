// The data-protection and state exports through the C API without devices or server: the
// configuration guard, the enciphered data files bound to the store and terminal (also when
// the process dies during a rewrite) and the trace callback.
#include "CliNavro.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesTrace.h"
#include "support/ArquivoChavesTeste.h"
#include "support/ConfiguraApiTeste.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The body is empty because the tests only use its address: one passes it before configuration,
// another compares it with the pointer kept in the trace context.
void CLINAVRO_CALL TraceDoHost() {}

// Two folders are kept apart: pasta holds the key file and the configuration, while trabalho is
// the current folder during a test, so a file found there was put there by the calls under test or
// by the test itself.
class DadosProtegidosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EscreveArquivoTodo(pasta.arquivo("chaves.bin"), ArquivoChavesTeste());
        chaves = pasta.arquivo("chaves.bin");
        // The data files live in the current folder.
        char atual[1024];
        ASSERT_EQ(ArquivoObtemDiretorio(atual, sizeof atual), 0);
        antes = atual;
        ASSERT_EQ(ArquivoMudaDiretorio(trabalho.caminho().c_str()), 0);
    }
    void TearDown() override {
        // The hook structure is a local of the test that installs it, so the pointer is dropped
        // here in case a test left it set.
        ArquivoDefineFalhasTeste(nullptr);
        // The current folder belongs to the whole process; without this, later tests would start
        // inside this test's folder.
        ArquivoMudaDiretorio(antes.c_str());
    }
    // Each test calls this itself rather than SetUp, because the first test needs the state before
    // configuration.
    void Configura() {
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:1",
                                    std::string("[Seguranca]\r\nValorVerificacaoArquivoChaves=") +
                                        kVerificacaoArquivoChavesTeste + "\r\n"),
                  0);
    }
    // The strings are taken by value because the export wants writable char pointers. The result
    // is the number of characters written to the file, or a negative code.
    int32_t Grava(int32_t operacao, std::string dados, std::string parametros = "") {
        return GravaDadosCriptografados(chaves.data(), operacao, dados.data(),
                                        static_cast<int32_t>(dados.size()), parametros.data());
    }
    // The text read back, or the code as "#n".
    std::string Le(int32_t operacao, std::string parametros = "", int32_t tamanho = 1200) {
        // The '#' filling means the terminator has to come from the call itself. The size passed
        // counts that terminator: with tamanho 5, "DEPOSITO 123" comes back as "DEPO".
        std::vector<char> saida(static_cast<std::size_t>(tamanho) + 1, '#');
        const int32_t r = ObtemDadosCriptografados(chaves.data(), operacao, saida.data(), tamanho,
                                                   parametros.data());
        if (r < 0) return "#" + std::to_string(r);
        EXPECT_EQ(std::strlen(saida.data()), static_cast<std::size_t>(r));
        return saida.data();
    }

    PastaTemporaria pasta, trabalho;
    std::string chaves, antes;
};

// Before configuration the checked exports answer -1 and write nothing; the unchecked ones
// answer without a configuration.
TEST_F(DadosProtegidosTest, BeforeConfigurationNothingIsTouched) {
    char buffer[256] = {};
    std::string texto = "DADOS";
    EXPECT_EQ(LeDigitoPinPad(nullptr, buffer), -1);
    EXPECT_EQ(LeDoisDigitosPinPad(nullptr, buffer), -1);
    EXPECT_EQ(LeCampoCriptografadoPinPad(nullptr, texto.data(), buffer, 4, 8), -1);
    EXPECT_EQ(LeCampoCriptografadoPinPadEx(nullptr, texto.data(), texto.data(), buffer, 4, 8), -1);
    EXPECT_EQ(ObtemChaveSeguranca(texto.data(), texto.data(), buffer), -1);
    EXPECT_EQ(ObtemSenha(texto.data(), texto.data(), texto.data(), buffer, sizeof buffer), -1);
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -1);
    EXPECT_EQ(Grava(1, "DADOS"), -1);
    EXPECT_EQ(Le(1), "#-1");
    EXPECT_EQ(ConfiguraTraceCallback(&TraceDoHost), -1);
    EXPECT_EQ(DescarregaMensagens(), 0);
    AcertaEstadoInterno();
    EXPECT_TRUE(fs::is_empty(trabalho.caminho()));
}

// Each operation has its file; what is written comes back, bound to the store and terminal.
TEST_F(DadosProtegidosTest, DataFilesRoundTripPerOperation) {
    Configura();
    // Operations 1 and 2 have names of their own, and 7 shows the numbered pattern. 989 bytes is
    // the longest text accepted; the refusal test tries 990.
    const struct {
        int32_t operacao;
        const char* arquivo;
        std::string dados;
    } casos[] = {{1, "deposito.ini", "DEPOSITO 123"},
                 {2, "sptrans.ini", "xy"},
                 {7, "Arq007.ini", std::string(989, 'z')}};
    for (const auto& c : casos) {
        const int32_t escritos = Grava(c.operacao, c.dados);
        // Header block and the content rounded up past 18 + n, in hex.
        const int32_t conteudo = ((18 + static_cast<int32_t>(c.dados.size())) / 8 + 1) * 8;
        // Each 8-byte block takes 16 hex characters, plus one block for the header: 32 bytes give
        // (4 + 1) * 16 = 80.
        EXPECT_EQ(escritos, (conteudo / 8 + 1) * 16) << c.arquivo;
        EXPECT_EQ(fs::file_size(trabalho.arquivo(c.arquivo)), static_cast<uintmax_t>(escritos));
        EXPECT_EQ(Le(c.operacao), c.dados);
        EXPECT_EQ(LeArquivoTodo(trabalho.arquivo(c.arquivo)).find(c.dados.substr(0, 2)) ==
                          std::string::npos ||
                      c.dados.size() < 3,
                  true);
    }
    // Cut to the out size.
    EXPECT_EQ(Le(1, "", 5), "DEPO");
}

TEST_F(DadosProtegidosTest, AFileOfAnotherStoreOrTerminalIsRefused) {
    Configura();
    // The parameters replace the configured terminal or store for this call only, so the plain
    // read that follows uses the configured pair and is refused.
    ASSERT_GT(Grava(1, "SALDO", "{Terminal=OUTRO}"), 0);
    EXPECT_EQ(Le(1), "#-100");
    EXPECT_EQ(Le(1, "{Terminal=OUTRO}"), "SALDO");
    // The terminal matches and only the store differs: both must agree.
    EXPECT_EQ(Le(1, "{Terminal=OUTRO}{Empresa=LOJA0002}"), "#-100");
    ASSERT_GT(Grava(2, "SALDO", "{Empresa=LOJA0002}"), 0);
    EXPECT_EQ(Le(2), "#-100");
    EXPECT_EQ(Le(2, "{Empresa=LOJA0002}"), "SALDO");
    // Missing, empty or damaged files.
    EXPECT_EQ(Le(3), "#-100");
    EscreveArquivoTodo(trabalho.arquivo("Arq004.ini"), "");
    EXPECT_EQ(Le(4), "#-100");
    // 64 is also the length a two-byte text produces and 'A' is a hex digit, so neither size nor
    // alphabet reveals the damage.
    EscreveArquivoTodo(trabalho.arquivo("Arq005.ini"), std::string(64, 'A'));
    EXPECT_EQ(Le(5), "#-100");
}

TEST_F(DadosProtegidosTest, UnusableInputIsRefusedAndNothingIsWritten) {
    Configura();
    EXPECT_EQ(Grava(1, std::string(990, 'z')), -100);
    EXPECT_EQ(Grava(1, "z"), -20);
    EXPECT_EQ(GravaDadosCriptografados(chaves.data(), 1, nullptr, 10, nullptr), -20);
    std::string outra = pasta.arquivo("falta.bin"), dados = "DADOS";
    EXPECT_EQ(GravaDadosCriptografados(outra.data(), 1, dados.data(), 5, nullptr), -20);
    // This has to come before the valid write below, which creates the file.
    EXPECT_FALSE(fs::exists(trabalho.arquivo("deposito.ini")));
    // With a good file in place, the -20 answers below come from the arguments; a missing file
    // would give -100.
    ASSERT_GT(Grava(1, "DADOS"), 0);
    char saida[8];
    EXPECT_EQ(ObtemDadosCriptografados(outra.data(), 1, saida, sizeof saida, nullptr), -20);
    EXPECT_EQ(ObtemDadosCriptografados(chaves.data(), 1, nullptr, 8, nullptr), -20);
    EXPECT_EQ(ObtemDadosCriptografados(chaves.data(), 1, saida, 0, nullptr), -20);
}

// A process that dies at any step of a rewrite leaves the old file or the new one.
TEST_F(DadosProtegidosTest, ADeathDuringARewriteLeavesTheOldOrTheNewFile) {
    Configura();
    // The steps are tried by number up to DescarregaDiretorio; one declared after it would not be
    // covered.
    for (int32_t passo = 0; passo <= static_cast<int32_t>(PassoSubstituicao::DescarregaDiretorio);
         ++passo) {
        // Written with no hook installed, so each round starts from a known old file, whatever the
        // previous interruption left behind.
        ASSERT_GT(Grava(1, "ANTIGO"), 0);
        struct Contexto {
            int32_t passo;
        } contexto{passo};
        FalhasArquivoTeste falhas{};
        falhas.bytesAteFalhaEscrita = -1;
        // The lambda captures nothing; the step to stop at reaches it through the context pointer.
        falhas.antesDoPasso = [](PassoSubstituicao p, void* c) {
            return static_cast<int32_t>(p) == static_cast<Contexto*>(c)->passo
                       ? AcaoFalhaTeste::Interrompe
                       : AcaoFalhaTeste::Segue;
        };
        falhas.contexto = &contexto;
        ArquivoDefineFalhasTeste(&falhas);
        // The result is ignored because it depends on the step interrupted; only what can be read
        // afterwards counts.
        Grava(1, "NOVO TEXTO");
        // Removed before reading, and before falhas and contexto go out of scope at the end of the
        // round.
        ArquivoDefineFalhasTeste(nullptr);
        const std::string lido = Le(1);
        // A lost or half-written file would read as a code such as "#-100" and fail here, with the
        // step in the message.
        EXPECT_TRUE(lido == "ANTIGO" || lido == "NOVO TEXTO") << passo << ": " << lido;
    }
}

TEST_F(DadosProtegidosTest, TheTraceCallbackIsKept) {
    Configura();
    EXPECT_EQ(ConfiguraTraceCallback(&TraceDoHost), 0);
    ASSERT_NE(TraceContextoAtual(), nullptr);
    // The context holds the callback as an untyped pointer, hence the cast.
    EXPECT_EQ(TraceContextoAtual()->callback, reinterpret_cast<void*>(&TraceDoHost));
}

} // namespace
