// The captured-card hand-off to the secure card table, the parameter text of a
// communication library, the total value and the cash-and-change step, and the clean-up of
// old logs at configuration.
#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "messages/CartaoCapturado.h"
#include "engine/ConfiguracaoNavro.h"
#include "engine/InterpretaFluxo.h"
#include "session/ParametrosAdicionais.h"
#include "foundation/biblsalvadados.h"
#include "support/CartaoSeguroTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Placeholder host for the configuration call alone: it answers with an empty text and 0. The
// terminator is written only when a buffer was passed.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* b) {
    if (b) b[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

class CartaoCapturadoTest : public ::testing::Test {
  protected:
    // Each test calls this first, because the fixture has no SetUp and host stays null until here.
    // The ini file is written before InicializaCliNavroInterno, which receives its path. Text in
    // extra lands after the [CliNavro] keys, so it has to open its own section.
    void Configura(const std::string& extra) {
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() + "\r\n" +
                               extra);
        const std::string ini = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        ASSERT_EQ(ConfiguraIntNavroInterno("10.0.0.1", "LOJA0001", "TERM0001", 0, ColetaNula,
                                           ResultadoNulo),
                  0);
        // Emptying the pointer first destroys the old host before the new one is built. With the
        // assignment alone, the old destructor would run after the new constructor.
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        ReiniciaEstadoTransacao();
    }
    // The secure table is state of the library, not of the fixture, so an empty table is stored
    // and restored here to keep a table activated by one test out of the next.
    void TearDown() override {
        EncerraTransacao();
        GravaTabelaCartaoSeguro("", 0);
        RestauraTabelaCartaoSeguro();
    }
    // Stores a table with one range, prefix 4111, whose output is field 2021 with the text
    // "******". Storing returns the byte count taken, and the table is checked as active after the
    // restore step.
    void AtivaTabela() {
        DefinicaoTabelaTeste t;
        t.faixas = {{"4111", {{2021, "******"}}}};
        const std::string texto = ConstroiTabelaCartaoSeguro(t);
        ASSERT_EQ(GravaTabelaCartaoSeguro(texto.data(), static_cast<int32_t>(texto.size())),
                  static_cast<int32_t>(texto.size()));
        RestauraTabelaCartaoSeguro();
        ASSERT_EQ(TabelaCartaoSeguroAtiva(), 1);
    }
    std::vector<int32_t> Tipos() const {
        std::vector<int32_t> r;
        for (const auto& c : host->resultados)
            r.push_back(c.tipoCampo);
        return r;
    }
    PastaTemporaria pasta;
    std::unique_ptr<HostRoteirizado> host;
};

TEST_F(CartaoCapturadoTest, HandOffPassesOnlyWhatTheTableMayTake) {
    Configura("");
    char erro[kTamanhoErroParametros];
    // Inactive table: nothing handed, the divert-to-host setting cleared.
    InterpretaParametrosAdicionais("{DesviaFluxoParaAutomacao=1}", erro, 3);
    ArmazenaCampo(14, "4111111111111111");
    // The first flag offers the number in field 14. The parameter text had just set the divert
    // setting to 1, so the 0 read below comes from this call.
    EXPECT_EQ(RetornaDadosCartaoCapturado(1, 0, 0, 0, 0), 0);
    EXPECT_TRUE(host->resultados.empty());
    EXPECT_EQ(ParametrosChamadaAtual().desviaFluxoParaAutomacao, 0);

    AtivaTabela();
    const struct {
        const char* nome;
        int32_t campo;
        std::string valor;
        bool entrega;
    } casos[] = {
        {"numero", 14, "4111111111111111", true},
        {"trilha 2", 7, "4111111111111111=2912101", true},
        {"trilha 2 de um resultado", 7, "CMT:4111111111111111=2912", false},
        {"trilha 2 de 5 caracteres", 7, "41111", false},
        // Longer than the 19 characters of its working copy: never cut into it, nothing handed.
        {"numero longo demais", 14, "4111" + std::string(16, '1'), false},
    };
    // The last case has 4 + 16 = 20 characters, one more than fits.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        host->resultados.clear();
        // Both fields are freed so that a value left by the previous case cannot be handed over in
        // this one.
        LiberaCampo(14);
        LiberaCampo(7);
        ArmazenaCampo(c.campo, c.valor.c_str());
        // Set again on each pass, since a case that hands nothing over leaves the setting at 0.
        InterpretaParametrosAdicionais("{DesviaFluxoParaAutomacao=1}", erro, 3);
        // Only the flag of the stored field is raised: 1, 0, 0, 0, 0 for the number and 0, 0, 1,
        // 0, 0 for track 2.
        EXPECT_EQ(RetornaDadosCartaoCapturado(c.campo == 14, 0, c.campo == 7, 0, 0), 0);
        EXPECT_EQ(Tipos(), (c.entrega ? std::vector<int32_t>{2021} : std::vector<int32_t>{}));
        // 2021 lets the divert-to-host setting stay.
        EXPECT_EQ(ParametrosChamadaAtual().desviaFluxoParaAutomacao, c.entrega ? 1 : 0);
    }
    // A host refusal stops the hand-off with -2.
    host->resultados.clear();
    // Replaces the 20-character number that the last case left in field 14, which would hand
    // nothing over and so never reach the refusal.
    ArmazenaCampo(14, "4111111111111111");
    host->RespondeResultado(1);
    EXPECT_EQ(RetornaDadosCartaoCapturado(1, 0, 0, 0, 0), -2);
    EXPECT_EQ(Tipos(), std::vector<int32_t>{2021});
}

TEST_F(CartaoCapturadoTest, TotalValueIsSixtyFourBitAndLeavesFeesOutWhenIncluded) {
    Configura("");
    ArmazenaCampo(0, "R$ 30.000.000,00"); // digits only
    ArmazenaCampo(2, "3000000000");
    ArmazenaCampo(18, "150");
    ArmazenaCampo(69, "250");
    // Fields 0 and 2 hold 3000000000 each, already above the signed 32-bit limit of 2147483647,
    // and their sum also passes the unsigned one. The fees add 150 + 250 = 400.
    EXPECT_EQ(CalculaValorTotal(), 3000000000LL + 3000000000LL + 400);
    char erro[kTamanhoErroParametros];
    InterpretaParametrosAdicionais("{ValorIncluiTaxa=1}", erro, 3);
    EXPECT_EQ(CalculaValorTotal(), 6000000000LL);
}

TEST_F(CartaoCapturadoTest, ParameterTextOfACommunicationLibrary) {
    Configura("[Geral]\r\nCnpj=12345678000195\r\n");
    uint8_t bloco[32];
    char texto[64];
    // Filled with a non-zero pattern so that the zeros expected below prove the call wrote all 32
    // bytes.
    std::memset(bloco, 0x55, sizeof bloco);
    ArmazenaCampo(0, "99");
    ASSERT_EQ(ObtemParametrosComunicacao(bloco, texto, sizeof texto), 0);
    EXPECT_STREQ(texto, "CNPJ=12345678000195;Valor=99;");
    // No frame sent yet: the block is empty.
    EXPECT_EQ(std::vector<uint8_t>(bloco, bloco + 32), std::vector<uint8_t>(32, 0));
    // Whole items only, within the caller's size.
    char curto[26];
    // The CNPJ item takes 20 characters and "Valor=99;" another 9. With the terminator that makes
    // 30, more than the 26 available, so the second item is dropped whole.
    ASSERT_EQ(ObtemParametrosComunicacao(bloco, curto, sizeof curto), 0);
    EXPECT_STREQ(curto, "CNPJ=12345678000195;");
    EXPECT_EQ(ObtemParametrosComunicacao(nullptr, texto, sizeof texto), -1);
}

TEST_F(CartaoCapturadoTest, ParameterTextWithoutCnpjHasTheValueAlone) {
    Configura("");
    uint8_t bloco[32];
    char texto[64];
    ArmazenaCampo(0, "12345");
    ArmazenaCampo(2, "5");
    ASSERT_EQ(ObtemParametrosComunicacao(bloco, texto, sizeof texto), 0);
    // The value is the sum of fields 0 and 2, 12345 + 5, and a missing CNPJ leaves no empty item
    // behind.
    EXPECT_STREQ(texto, "Valor=12350;");
}

TEST_F(CartaoCapturadoTest, CashAndChange) {
    Configura("");
    // 12,34 due. Below: asked again; larger: change as result 130 and shown.
    host->RespondeComando(CMD_COLETA_VALOR, "1000")
        .RespondeComando(CMD_COLETA_VALOR, "9999999999999");
    // The answer 1000 is below 1234, so the step shows "Valor invalido" and asks a second time
    // within the same call.
    EXPECT_EQ(ColetaValorDinheiroTroco(1234), RET_PROXIMO);
    const auto pedidos = host->ChamadasDe(CMD_COLETA_VALOR);
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].tipoCampo, 2064);
    EXPECT_EQ(pedidos[0].maximo, 13);
    EXPECT_EQ(pedidos[0].dados, "Total 12,34, Valor em Dinheiro");
    ASSERT_EQ(host->resultados.size(), 1u);
    EXPECT_EQ(host->resultados[0].tipoCampo, 130);
    // 9999999999999 - 1234 = 9999999998765 cents, shown as 99999999987,65. A 32-bit amount could
    // not hold it.
    EXPECT_EQ(host->resultados[0].texto, std::to_string(9999999999999LL - 1234));
    const auto textos = host->ChamadasDe(CMD_MENSAGEM_ESPERA);
    ASSERT_EQ(textos.size(), 2u);
    EXPECT_EQ(textos[0].dados, "Valor invalido");
    EXPECT_EQ(textos[1].dados, "Troco: 99999999987,65");

    // Equal: no change; cancel: -2.
    host->resultados.clear();
    host->RespondeComando(CMD_COLETA_VALOR, "1234");
    EXPECT_EQ(ColetaValorDinheiroTroco(1234), RET_PROXIMO);
    EXPECT_TRUE(host->resultados.empty());
    host->RespondeComando(CMD_COLETA_VALOR, "", -1);
    EXPECT_EQ(ColetaValorDinheiroTroco(1234), -2);
}

TEST_F(CartaoCapturadoTest, OldLogsOfEveryTraceNameFormGoAtConfiguration) {
    const std::vector<std::string> velhos = {
        "CliNavro.LOJA0001.TERM0001.20200101.1000.dmp", "CliNavro.20200101.1000.dmp",
        "CliNavro.20200101.dmp", "CliNavro.LOJA0001.TERM0001.20200101.dmp", "Erro.20200101.dmp"};
    // The files have to exist before Configura runs, because the clean-up happens inside it.
    for (const auto& v : velhos)
        EscreveArquivoTodo(pasta.arquivo(v), "x");
    // Same date and extension but another prefix: this file must survive, so the clean-up may not
    // go by the date alone.
    const std::string outro = "Outro.20200101.dmp";
    EscreveArquivoTodo(pasta.arquivo(outro), "x");
    Configura("");
    for (const auto& v : velhos)
        EXPECT_FALSE(fs::exists(pasta.arquivo(v))) << v;
    EXPECT_TRUE(fs::exists(pasta.arquivo(outro)));
}

} // namespace
