// The payment exports driven by a scripted host: dispatch of function codes, the engine's
// payment-form and credit flows run offline, aborts at prompts and the result rules.
#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "engine/Despachante.h"
#include "session/DialogoHost.h"
#include "engine/InterpretaFluxo.h"
#include "engine/Pagamento.h"
#include "session/Modulos.h"
#include "session/PontoAborto.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesEventos.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <thread>
#include <atomic>

namespace {

constexpr const char* kOffline = "{ConexaoOffline=1}";
// Offline, with every option of the payment-form menu and the typed entry disabled but the
// credit card: the flow runs silently to the card read and stops at the consultation.
constexpr const char* kSoCredito = "{ConexaoOffline=1}[10;15;20;29;31;32]";
constexpr const char* kTrilha2 = "4111111111111111=25121010000000000000";

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// The host's card read (PIN pad driven by the host): what the test makes of it.
std::function<int32_t(FuncaoVerificaInterrupcaoPinPad)> leituraCartao;
int32_t leituras = 0;

int32_t CLINAVRO_CALL LeCartaoHost(int32_t, char*, char* trilha2,
                                   FuncaoVerificaInterrupcaoPinPad aborta) {
    ++leituras;
    std::strcpy(trilha2, kTrilha2);
    return leituraCartao ? leituraCartao(aborta) : static_cast<int32_t>(RET_PROXIMO);
}

int32_t Paga(int32_t codigo, std::string parametros, std::string operador = "1234") {
    std::string valor = "1000", cupom = "123", data = "20240105", hora = "101010";
    return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(), hora.data(),
                                   operador.data(), parametros.data());
}

bool ArmazemVazio() {
    for (int32_t i = 0; i < NUMERO_CAMPOS; ++i)
        if (ObtemCampo(i)) return false;
    return true;
}

std::vector<int32_t> TiposResultado(const HostRoteirizado& host) {
    std::vector<int32_t> tipos;
    for (const auto& r : host.resultados)
        if (r.tipoCampo != 0) tipos.push_back(r.tipoCampo); // 0: the final step's number
    return tipos;
}

class PagamentoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A saved-state folder of its own: a folder is held by one process at a time.
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() + "\r\n" + ini);
        const std::string ini = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        ConfiguraIntPinPadInterno(nullptr, nullptr, LeCartaoHost, nullptr, nullptr, nullptr);
        ASSERT_EQ(ConfiguraIntNavroInterno("127.0.0.1", "00000001", "00000001", 0,
                                           ColetaNula, ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
        leituraCartao = nullptr;
        leituras = 0;
    }
    void TearDown() override {
        host.reset();
        leituraCartao = nullptr;
    }
    // Typed cards taken by the credit sale: its entry menu offers them.
    std::string ini =
        "[Navro]\r\nMantemConexaoAtiva=0\r\n[Geral]\r\nModalidadesPermiteDigitado=3\r\n";
    PastaTemporaria pasta;
    std::unique_ptr<HostRoteirizado> host;
};

class PagamentoRedesTest : public PagamentoTest {
  protected:
    PagamentoRedesTest() {
        ini = "[Redes]\r\nHabilitaRedeStarfiche=1\r\nHabilitaRedeQualicard=1\r\n"
              "[Credito]\r\nTexto1=Rede Extra\r\nRede1=77\r\n"
              "[Geral]\r\nModalidadesPermiteDigitado=3\r\n";
    }
};

// ---- The dispatch table ----

// The codes the dispatcher refuses, as ranges.
constexpr int32_t kInvalidos[][2] = {
    {9, 9},     {16, 49},   {58, 99},   {101, 109}, {117, 149}, {153, 159}, {162, 199},
    {204, 209}, {214, 249}, {258, 259}, {261, 261}, {265, 299}, {306, 309}, {326, 349},
    {352, 399}, {402, 409}, {413, 499}, {503, 529}, {534, 539}, {544, 549}, {551, 551},
    {555, 559}, {565, 569}, {574, 579}, {584, 589}, {595, 599}, {603, 604}, {608, 609},
    {617, 617}, {623, 624}, {629, 629}, {642, 648}, {657, 659}, {666, 666}, {675, 679},
    {681, 699}, {704, 998}};

bool Invalido(int32_t codigo) {
    if (codigo < 0 || codigo > 1000) return true;
    for (const auto& f : kInvalidos)
        if (codigo >= f[0] && codigo <= f[1]) return true;
    return false;
}

TEST(TabelaDespachoTest, EveryValidCodeHasItsRowAndCategory) {
    for (int32_t c = -2; c <= 1002; ++c)
        EXPECT_EQ(BuscaLinhaDespacho(c) != nullptr, !Invalido(c)) << "codigo " << c;

    struct {
        int32_t codigo;
        int32_t categoria;
    } casos[] = {{0, 0},   {5, 1},   {52, 2},  {116, 0}, {260, 4}, {262, 4}, {264, 4},
                 {310, 1}, {350, 0}, {351, 2}, {500, 3}, {501, 3}, {531, 0}, {530, 2},
                 {542, 0}, {552, 0}, {561, 0}, {592, 0}, {594, 2}, {613, 0}, {619, 2},
                 {620, 0}, {625, 0}, {626, 2}, {637, 0}, {638, 0}, {649, 0}, {651, 1},
                 {652, 2}, {654, 1}, {673, 0}, {674, 2}, {702, 1}, {1000, 0}};
    for (const auto& c : casos) {
        const LinhaDespacho* l = BuscaLinhaDespacho(c.codigo);
        ASSERT_NE(l, nullptr) << c.codigo;
        EXPECT_EQ(l->categoria, c.categoria) << c.codigo;
    }
    // The engine flows that stand run through the interpreter.
    for (int32_t c : {0, 2, 3, 4, 116, 613}) EXPECT_NE(BuscaLinhaDespacho(c)->fluxo, nullptr) << c;
    EXPECT_NE(BuscaLinhaDespacho(111)->manipulador, nullptr);
}

TEST_F(PagamentoTest, InvalidAndNotYetAvailableCodesGiveMinus3WithoutPrompting) {
    for (int32_t c : {9, 16, 551, 666, 704, 998, 1001, -1, 1, 310, 500}) {
        if (FuncaoModuloRegistrada(c)) continue; // a module's row: its own tests run it
        host->coletas.clear();
        EXPECT_EQ(Paga(c, kOffline), NAVRO_FUNCAO_INVALIDA) << c;
        EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty()) << c;
        EXPECT_TRUE(ArmazemVazio());
    }
    // The category is set when the row is found.
    Paga(310, kOffline);
    EXPECT_EQ(ObtemCategoriaFuncao(), CATEGORIA_CB);
    Paga(500, kOffline);
    EXPECT_EQ(ObtemCategoriaFuncao(), CATEGORIA_SERVICO);
}

TEST_F(PagamentoTest, AModuleRegisteredForAFunctionWithoutOwnerRunsInItsPlace) {
    static int32_t chamado;
    chamado = 0;
    const ManipuladorFuncao manipulador = [](const ChamadaFuncao& chamada) -> int32_t {
        chamado = chamada.codigo;
        return ObtemCategoriaFuncao() == CATEGORIA_ADMINISTRATIVA ? 0 : -77;
    };
    // The store card's rows, withdrawn: rows without an owner.
    RetiraFuncaoModulo(56, 56);
    RetiraFuncaoModulo(57, 57);
    EXPECT_EQ(Paga(56, kOffline), NAVRO_FUNCAO_INVALIDA);
    // Only a whole row that has neither flow nor handler takes a module, and only once.
    EXPECT_EQ(RegistraFuncaoModulo(53, 54, nullptr, manipulador), -1);
    EXPECT_EQ(RegistraFuncaoModulo(2000, 2000, nullptr, manipulador), -1);
    EXPECT_EQ(RegistraFuncaoModulo(56, 56, nullptr, nullptr), -1);
    EXPECT_EQ(RegistraFuncaoModulo(56, 56, nullptr, manipulador), 0);
    EXPECT_EQ(RegistraFuncaoModulo(56, 56, nullptr, manipulador), -1);
    EXPECT_EQ(Paga(56, kOffline), 0);
    EXPECT_EQ(chamado, 56);
    EXPECT_EQ(Paga(57, kOffline), NAVRO_FUNCAO_INVALIDA);
}

TEST_F(PagamentoTest, OperatorRegistrationNumber) {
    struct {
        const char* parametros;
        const char* operador;
        const char* matricula;
    } casos[] = {
        {"", "12345678", "345678"},
        {"", "123", "000123"},
        {"", "12a45678", "000000"},
        {"", "", "000000"},
        {"{MatriculaOperador=AB1234}", "99", "AB1234"},
        {"{MatriculaOperador=}", "4567", "004567"},
        {"{MatriculaOperador=1234567}", "77", "000077"}, // longer than 6: not taken
    };
    for (const auto& c : casos) {
        Paga(9, std::string(kOffline) + c.parametros, c.operador);
        EXPECT_STREQ(ObtemMatriculaOperador(), c.matricula) << c.operador << c.parametros;
    }
    Paga(9, kOffline, "123456789012345678901234");
    EXPECT_STREQ(ObtemOperadorChamada(), "12345678901234567890");
}

class AutoAtendimentoTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(AutoAtendimentoTest, SelfServiceCallReplacesTheTerminalId) {
    PastaTemporaria pasta;
    const int32_t multiplos = GetParam();
    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                       "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                           "\r\n[AutoAtendimento]\r\nPermiteMultiplosTerminais=" +
                           std::to_string(multiplos) + "\r\n");
    const std::string ini = pasta.arquivo("CliNavro.ini");
    const char* textos[] = {ini.c_str(), pasta.caminho().c_str()};
    InicializaCliNavroInterno(2, textos);
    ASSERT_EQ(ConfiguraIntNavroInterno("127.0.0.1", "00000001", "TERM0001", 0, ColetaNula,
                                       ResultadoNulo),
              0);
    HostRoteirizado host;
    std::string valor = "1000", vazio = "", parametros = kOffline, produtos = "P1";
    EXPECT_EQ(EfetuaPagamentoAAIntNavro(9, valor.data(), vazio.data(), vazio.data(),
                                        vazio.data(), vazio.data(), parametros.data(),
                                        produtos.data()),
              NAVRO_FUNCAO_INVALIDA);
    EXPECT_STREQ(Configuracao().idTerminal, multiplos ? "AARM0001" : "AA000001");
    EXPECT_EQ(ObtemAutoAtendimento(), 1);
    // A plain payment call keeps the replaced id.
    EXPECT_EQ(Paga(9, kOffline), NAVRO_FUNCAO_INVALIDA);
    EXPECT_STREQ(Configuracao().idTerminal, multiplos ? "AARM0001" : "AA000001");
    EXPECT_EQ(ObtemAutoAtendimento(), 0);
}
INSTANTIATE_TEST_SUITE_P(Multiplos, AutoAtendimentoTest, ::testing::Values(0, 1));

TEST(TerminalAutoAtendimentoTest, SelfServiceTerminalIds) {
    char id[9];
    MontaTerminalAutoAtendimento("12345678", 0, id);
    EXPECT_STREQ(id, "AA000001");
    MontaTerminalAutoAtendimento("12345678", 1, id);
    EXPECT_STREQ(id, "AA345678");
    MontaTerminalAutoAtendimento("TERM0001", 1, id);
    EXPECT_STREQ(id, "AARM0001");
}

// ---- Flows run offline ----

TEST_F(PagamentoTest, PaymentFormMenuRunsTheOptionTheHostChooses) {
    host->Responde("3").Responde("", COLETA_CANCELA); // "Cartao de Credito", then the entry
    const int32_t r = Paga(0, kOffline);
    EXPECT_EQ(r, NAVRO_CANCELADO);
    EXPECT_TRUE(host->erros.empty());
    const auto titulos = host->ChamadasDe(CMD_TITULO_MENU);
    ASSERT_EQ(titulos.size(), 2u);
    EXPECT_EQ(titulos[0].dados, "Selecione a forma de pagamento");
    EXPECT_EQ(titulos[1].dados, "Selecione o tipo do Cartao de Credito");
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 2u);
    // Options whose part is not in the library (fuel card, SmartNet ...) stay hidden.
    EXPECT_EQ(menus[0].dados, "1:Cheque;2:Cartao de Debito;3:Cartao de Credito;"
                              "4:Cartao Fininvest;5:Confirmacao de Pre-autorizacao;");
    EXPECT_EQ(menus[1].dados, "1:Magnetico;2:Digitado;");
    // "Cartao de Credito" (25), then the credit type chosen silently (25).
    EXPECT_EQ(TiposResultado(*host), (std::vector<int32_t>{25, 25}));
    // The option's value became the function code.
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 3);
    EXPECT_TRUE(ArmazemVazio());
    EXPECT_EQ(PontoAbortoArmado(), 0);
}

TEST_F(PagamentoTest, OptionsWaitingForTheirModulesStayHidden) {
    // VendaNPTC enables an option whose module is withdrawn; the fuel card's flow (function
    // 7) is in the engine.
    RegistraEntradaMenuModulo(EntradaMenuModulo::FormaPagamentoFrota, nullptr);
    host->Responde("", COLETA_CANCELA);
    Paga(0, std::string(kOffline) + "{TransacoesAdicionaisHabilitadas=3240;3020}{VendaNPTC=1}");
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_NE(menus[0].dados.find("Combustivel"), std::string::npos);
    EXPECT_EQ(menus[0].dados.find("Ticket Car"), std::string::npos);
}

TEST_F(PagamentoTest, CreditFlowReadsTheCardAndStopsAtTheConsultation) {
    struct {
        int32_t codigo;
        const char* parametros;
        int32_t funcao;
    } casos[] = {
        {3, "", 3},
        {116, "", 3},
        {0, "{Aura/Crediario;Plano=3;NumeroParcelas=10}", 3}, // redirected to code 3
        {613, "", 613},
    };
    for (const auto& c : casos) {
        host->resultados.clear();
        leituras = 0;
        host->Responde("1"); // "Magnetico"
        EXPECT_EQ(Paga(c.codigo, std::string(kOffline) + c.parametros), NAVRO_SEM_COMUNICACAO)
            << c.codigo;
        EXPECT_EQ(leituras, 1) << c.codigo;
        const std::vector<int32_t> esperado =
            c.codigo == 613 ? std::vector<int32_t>{30, 136} : std::vector<int32_t>{25, 30, 136};
        EXPECT_EQ(TiposResultado(*host), esperado) << c.codigo;
        ASSERT_FALSE(host->resultados.empty());
        EXPECT_EQ(host->resultados.back().texto, "411111");
        EXPECT_EQ(ObtemCodigoFuncaoAtual(), c.funcao) << c.codigo;
        if (c.codigo == 613) {
            EXPECT_EQ(ObtemCodigoRede(), 160);
        }
        EXPECT_TRUE(ArmazemVazio()) << c.codigo; // the card data went with the store
    }
}

TEST_F(PagamentoRedesTest, NetworkSwitchesOpenTheirOptions) {
    // Starfiche and Qualicard wait for their modules: their switches open nothing yet.
    host->Responde("", COLETA_CANCELA);
    Paga(0, kOffline);
    ASSERT_EQ(host->ChamadasDe(CMD_MENU).size(), 1u);
    EXPECT_EQ(host->ChamadasDe(CMD_MENU)[0].dados.find("Starfiche"), std::string::npos);

    // An additional credit network of [Credito] is an option of the credit-type menu; it
    // sets its network and goes on to the reduced entry menu.
    host->coletas.clear();
    host->Responde("2").Responde("1"); // "Rede Extra", "Magnetico"
    Paga(3, kOffline);
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].dados, "1:Cartao de Credito;2:Rede Extra;");
    EXPECT_EQ(menus[1].dados, "1:Magnetico;2:Digitado;");
    EXPECT_EQ(ObtemCodigoRede(), 77);
    EXPECT_EQ(leituras, 1);
}

// ---- Aborts ----

TEST_F(PagamentoTest, CancelOrInterruptAtAnyPromptLeavesWithMinus2) {
    const std::string combustivel = kOffline;
    struct Caso {
        const char* nome;
        int32_t codigo;
        std::string parametros;
        std::function<void(HostRoteirizado&)> roteiro;
    } casos[] = {
        {"cancela o menu", 0, combustivel,
         [](HostRoteirizado& h) { h.Responde("", COLETA_CANCELA); }},
        {"interrompe o menu", 0, combustivel,
         [](HostRoteirizado& h) { h.Responde("", COLETA_INTERROMPE); }},
        {"cancela o titulo", 0, combustivel,
         [](HostRoteirizado& h) { h.RespondeComando(CMD_TITULO_MENU, "", COLETA_CANCELA); }},
        {"cancela a recusa do menu vazio", 0, std::string(kOffline) + "[10;15;20;25;31;32]",
         [](HostRoteirizado& h) {
             h.RespondeComando(CMD_MENSAGEM_ESPERA, "", COLETA_CANCELA);
         }},
        {"recusa o tipo da opcao", 3, kSoCredito,
         [](HostRoteirizado& h) { h.RespondeResultado(COLETA_CANCELA); }},
        {"recusa o cartao lido", 3, kSoCredito,
         [](HostRoteirizado& h) { h.RespondeResultado(0).RespondeResultado(0).RespondeResultado(-1); }},
        {"interrompe a recusa dos parametros", 0, std::string(kOffline) + "[12a]",
         [](HostRoteirizado& h) {
             h.RespondeComando(CMD_MENSAGEM_ESPERA, "", COLETA_INTERROMPE);
         }},
    };
    for (auto& c : casos) {
        HostRoteirizado h;
        c.roteiro(h);
        EXPECT_EQ(Paga(c.codigo, c.parametros), NAVRO_CANCELADO) << c.nome;
        EXPECT_TRUE(ArmazemVazio()) << c.nome;
        EXPECT_EQ(PontoAbortoArmado(), 0) << c.nome;
        EXPECT_EQ(AbortoPendente(), 0) << c.nome;
        // The next call runs normally.
        EXPECT_EQ(Paga(0, kSoCredito), NAVRO_SEM_COMUNICACAO) << c.nome;
        EXPECT_EQ(ObtemCodigoFuncaoAtual(), 3) << c.nome;
    }
}

TEST_F(PagamentoTest, InterruptDuringTheCardReadAborts) {
    leituraCartao = [](FuncaoVerificaInterrupcaoPinPad aborta) {
        while (!aborta()) {
        }
        return -1; // the PIN pad stops the read
    };
    host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "", COLETA_INTERROMPE);
    EXPECT_EQ(Paga(3, kSoCredito), NAVRO_CANCELADO);
    EXPECT_TRUE(ArmazemVazio());
    EXPECT_EQ(PontoAbortoArmado(), 0);
    EXPECT_EQ(AbortoPendente(), 0);
    leituraCartao = nullptr;
    EXPECT_EQ(Paga(3, kSoCredito), NAVRO_SEM_COMUNICACAO);
}

// ---- Result rules ----

TEST_F(PagamentoTest, NoServerGivesMinus5) {
    // Without ConexaoOffline the connection is tried and fails.
    EXPECT_EQ(Paga(0, ""), NAVRO_SEM_COMUNICACAO);
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
    // The management codes go on without a connection: the menu opens (this host leaves
    // it).
    EXPECT_EQ(Paga(110, ""), -2);
    EXPECT_EQ(host->ChamadasDe(CMD_MENU).size(), 1u);
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 110);
    // A function that fails while the connection failed shows as -5 whatever it ended with.
    leituraCartao = [](FuncaoVerificaInterrupcaoPinPad) {
        DefineFalhaConexao(1);
        return -43;
    };
    EXPECT_EQ(Paga(3, kSoCredito), NAVRO_SEM_COMUNICACAO);
    std::string valor = "1000", vazio = "", produtos = "P1";
    EXPECT_EQ(EfetuaPagamentoAAIntNavro(3, valor.data(), vazio.data(), vazio.data(),
                                        vazio.data(), vazio.data(),
                                        const_cast<char*>(kSoCredito), produtos.data()),
              NAVRO_SEM_COMUNICACAO);
    // Each call starts with the flag clear.
    leituraCartao = [](FuncaoVerificaInterrupcaoPinPad) { return -43; };
    EXPECT_EQ(Paga(3, kSoCredito), -43);
}

TEST_F(PagamentoTest, Reply131OfAMarkedCardPayment) {
    struct {
        int32_t marca;
        int32_t codigoResposta;
        int32_t falha;
        int32_t esperado;
        int32_t esperadoAA;
    } casos[] = {
        {2, 131, 0, 131, -43},
        {3, 131, 1, 131, NAVRO_SEM_COMUNICACAO},
        {-1, 131, 0, -43, -43},
        {2, 5, 0, -43, -43},
        {2, 131, 1, 131, NAVRO_SEM_COMUNICACAO},
    };
    std::string valor = "1000", vazio = "";
    for (const auto& c : casos) {
        leituraCartao = [&](FuncaoVerificaInterrupcaoPinPad) {
            DefineMarcaPassoFinal(c.marca);
            DefineUltimoCodigoResposta(c.codigoResposta);
            DefineFalhaConexao(c.falha);
            return -43;
        };
        EXPECT_EQ(Paga(3, kSoCredito), c.esperado) << c.marca << " " << c.codigoResposta;
        EXPECT_EQ(EfetuaPagamentoAAIntNavro(3, valor.data(), vazio.data(), vazio.data(),
                                            vazio.data(), vazio.data(),
                                            const_cast<char*>(kSoCredito), vazio.data()),
                  c.esperadoAA);
    }
    // The reply code of an earlier call does not count for the next one.
    leituraCartao = [](FuncaoVerificaInterrupcaoPinPad) {
        DefineMarcaPassoFinal(2);
        return -43;
    };
    EXPECT_EQ(Paga(3, kSoCredito), -43);
}

TEST_F(PagamentoTest, RestartOnRequestIsBounded) {
    leituraCartao = [](FuncaoVerificaInterrupcaoPinPad) { return -10000; };
    EXPECT_EQ(Paga(3, kSoCredito), -10000);
    EXPECT_EQ(leituras, MAXIMO_REINICIOS_FUNCAO);
    EXPECT_TRUE(ArmazemVazio());
    // One restart, then the function runs to its end with the same code.
    leituras = 0;
    leituraCartao = [](FuncaoVerificaInterrupcaoPinPad) {
        return leituras == 1 ? -10000 : static_cast<int32_t>(RET_PROXIMO);
    };
    host->resultados.clear();
    EXPECT_EQ(Paga(3, kSoCredito), NAVRO_SEM_COMUNICACAO);
    EXPECT_EQ(leituras, 2);
    EXPECT_EQ(TiposResultado(*host), (std::vector<int32_t>{25, 30, 25, 30, 136}));
}

TEST_F(PagamentoTest, RefusedParametersGiveMinus100AfterTheirMessage) {
    EXPECT_EQ(Paga(0, std::string(kOffline) + "[12a]"), NAVRO_PARAMETROS_INVALIDOS);
    ASSERT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).size(), 1u);
    EXPECT_NE(host->ChamadasDe(CMD_MENSAGEM_ESPERA)[0].dados.find("Campo Restricoes invalido"),
              std::string::npos);
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
}

class PagamentoTraceTest : public PagamentoTest {
  protected:
    PagamentoTraceTest() {
        std::filesystem::create_directories(pasta.arquivo("trace"));
        ini = "[CliNavro]\r\nDiretorioTrace=" + pasta.arquivo("trace") + "\r\n";
    }
    // The data of every entry of the trace files, as text.
    std::vector<std::string> DadosTrace() {
        std::vector<std::string> dados;
        for (const auto& e : std::filesystem::directory_iterator(pasta.arquivo("trace"))) {
            const std::string bytes = LeArquivoTodo(e.path().string());
            std::vector<EntradaTraceLida> entradas;
            TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
            for (const auto& en : entradas)
                dados.push_back(en.rotulo + "|" + TraceDadosComoTexto(en));
        }
        return dados;
    }
};

TEST_F(PagamentoTraceTest, RefusedParametersShowAndTraceNoCardItem) {
    const std::string cartao = "{NumCartaoCripto=0123456789ABCDEF}{ValidadeCartao=2912}";
    const struct {
        std::string lista;
        std::string mostrado;
    } casos[] = {
        {"[10;20;x]", "Campo Restricoes invalido: x]"},
        {"[10;20", "Campo Restricoes invalido: [10;20"},
        {"{TransacoesHabilitadas=3011;x}", std::string(TextoMensagem(28)) + ": x"},
    };
    for (const auto& c : casos) {
        host->coletas.clear();
        // Refused (-5 when the card item's connection, tried before the list is read,
        // failed: no server listens here).
        const int32_t r = Paga(3, kOffline + c.lista + cartao);
        EXPECT_TRUE(r == NAVRO_PARAMETROS_INVALIDOS || r == NAVRO_SEM_COMUNICACAO) << c.lista;
        ASSERT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).size(), 1u) << c.lista;
        EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA)[0].dados, c.mostrado);
    }
    const auto dados = DadosTrace();
    ASSERT_FALSE(dados.empty());
    bool mostrouRecusa = false;
    for (const auto& d : dados) {
        EXPECT_EQ(d.find("0123456789ABCDEF"), std::string::npos) << d;
        EXPECT_EQ(d.find("2912"), std::string::npos) << d;
        mostrouRecusa |= d == "DadosComando|Campo Restricoes invalido: x]";
    }
    EXPECT_TRUE(mostrouRecusa);
}

// An export holds its entries in memory between the points where it may wait: at each call
// to the host every entry traced before it is in the file, none written twice or out of
// order, and the entries after the host's cancel reach the file when the abort returns.
TEST_F(PagamentoTraceTest, EachCallToTheHostFindsTheEntriesBeforeItInTheFile) {
    std::string arquivo;
    auto bytesTrace = [&] {
        for (const auto& e : std::filesystem::directory_iterator(pasta.arquivo("trace")))
            arquivo = e.path().string();
        return arquivo.empty() ? std::string() : LeArquivoTodo(arquivo);
    };
    auto ultima = [](const std::string& bytes) {
        std::vector<EntradaTraceLida> v;
        TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), v);
        return v.empty() ? std::string() : v.back().funcao + "|" + v.back().rotulo;
    };
    std::vector<std::string> vistos;
    host->aoColetar = [&](int32_t) { vistos.push_back(bytesTrace()); };
    host->aoReceber = [&](int32_t) { vistos.push_back(bytesTrace()); };
    // The third result refused: the sale leaves by the abort.
    host->RespondeResultado(0).RespondeResultado(0).RespondeResultado(-1);
    ASSERT_EQ(Paga(3, kSoCredito), NAVRO_CANCELADO);
    const std::string final = bytesTrace();
    ASSERT_GE(vistos.size(), 3u);
    for (const std::string& visto : vistos) {
        EXPECT_EQ(final.compare(0, visto.size(), visto), 0);
        const std::string u = ultima(visto);
        EXPECT_TRUE(u == "RecebeResultado/C|Resultado" || u.rfind("ColetaCampo/C|", 0) == 0) << u;
    }
    // The refusal's answer and what followed it came out at the export's return.
    std::vector<EntradaTraceLida> depois;
    TraceLeEntradas(reinterpret_cast<const uint8_t*>(final.data()) + vistos.back().size(),
                    final.size() - vistos.back().size(), depois);
    ASSERT_FALSE(depois.empty());
    EXPECT_EQ(depois.front().funcao + "|" + depois.front().rotulo, "RecebeResultado/R|Sts");
}

TEST_F(PagamentoTest, ManagementExportRunsCode110WithAnEmptyValue) {
    std::string cupom = "1", vazio = "";
    // The management menu opens without a server (none listens in this fixture); this host
    // leaves it.
    EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), vazio.data(), vazio.data(), vazio.data()),
              -2);
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 110);
    EXPECT_EQ(ObtemCategoriaFuncao(), CATEGORIA_ADMINISTRATIVA);
}

TEST(PagamentoSemConfiguracaoTest, EveryExportAnswersMinus1) {
    HostRoteirizado host;
    std::string t = "";
    EXPECT_EQ(EfetuaPagamentoIntNavro(0, t.data(), t.data(), t.data(), t.data(), t.data(),
                                      t.data()),
              NAVRO_NAO_CONFIGURADO);
    DefineFalhaConexao(1);
    EXPECT_EQ(EfetuaPagamentoAAIntNavro(0, t.data(), t.data(), t.data(), t.data(), t.data(),
                                        t.data(), t.data()),
              NAVRO_NAO_CONFIGURADO);
    EXPECT_EQ(FuncoesGerenciaisIntNavro(t.data(), t.data(), t.data(), t.data()),
              NAVRO_NAO_CONFIGURADO);
    EXPECT_TRUE(host.coletas.empty());
}

} // namespace

// ---- A host that calls back into the library from its callbacks ----

namespace {

std::vector<std::string> eventos;

class ReentradaTest : public PagamentoTest {
  protected:
    ReentradaTest() {
        ini = "[Navro]\r\nMantemConexaoAtiva=0\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
              "\r\n";
        eventos.clear();
        RegistraFonteEventos("CliNavro");
        EventosDefineReceptor([](int32_t, uint32_t, const char* texto) {
            if (std::strstr(texto, "recusada")) eventos.push_back(texto);
        });
    }
    ~ReentradaTest() override {
        EventosDefineReceptor(nullptr);
        CancelaFonteEventos();
    }
    // Each export family once; every answer is recorded.
    void ChamaExportacoes() {
        std::string servidor = "127.0.0.1", loja = "LOJA0002", terminal = "TERM0002",
                    parametros = "[Reconfigura=1]", valor = "100", cupom = "123", vazio;
        respostas.push_back(ConfiguraIntNavroEx(servidor.data(), loja.data(), terminal.data(), 0,
                                                parametros.data(), ColetaNula, ResultadoNulo));
        respostas.push_back(ConfiguraIntNavro(servidor.data(), loja.data(), terminal.data(), 0,
                                              ColetaNula, ResultadoNulo));
        respostas.push_back(EfetuaPagamentoIntNavro(3, valor.data(), cupom.data(), vazio.data(),
                                                    vazio.data(), vazio.data(), vazio.data()));
        respostas.push_back(FinalizaTransacaoIdentificadaNavro(3, 1, cupom.data(), vazio.data(),
                                                               vazio.data(), vazio.data()));
        FinalizaTransacaoIntNavroCuponFiscal(1, cupom.data(), vazio.data(), vazio.data());
        respostas.push_back(DesfazTransacaoIntNavro(0));
        char versao[16] = {}, identificacao[80] = {};
        respostas.push_back(ObtemVersao(versao, identificacao));
        EXPECT_STREQ(versao, "");
    }
    // The exports whose refusal the trace shows, in order.
    std::vector<std::string> Recusas() {
        std::vector<EntradaTraceLida> entradas;
        for (const auto& e : std::filesystem::directory_iterator(pasta.caminho()))
            if (e.path().filename().string().rfind("CliNavro.", 0) == 0) {
                const std::string bytes = LeArquivoTodo(e.path().string());
                TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
            }
        std::vector<std::string> nomes;
        for (const auto& e : entradas)
            if (e.rotulo == "Recusada") nomes.push_back(e.funcao);
        return nomes;
    }
    std::vector<int32_t> respostas;
};

} // namespace

TEST_F(ReentradaTest, ExportacoesChamadasDeDentroDosCallbacksSaoRecusadas) {
    const std::vector<std::string> esperadas = {
        "ConfiguraIntNavroEx", "ConfiguraIntNavro", "EfetuaPagamentoIntNavro",
        "FinalizaTransacaoIdentificadaNavro", "FinalizaTransacaoIntNavroCuponFiscal",
        "DesfazTransacaoIntNavro", "ObtemVersao"};
    struct Caso {
        const char* nome;
        bool noColeta;
    } casos[] = {{"ColetaCampo", true}, {"RecebeResultado", false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        respostas.clear();
        leituras = 0;
        host->resultados.clear();
        bool chamou = false;
        const auto chama = [&] {
            if (chamou) return;
            chamou = true;
            ChamaExportacoes();
        };
        if (c.noColeta)
            host->aoColetar = [&](int32_t) { chama(); };
        else
            host->aoReceber = [&](int32_t) { chama(); };
        // The credit flow runs as without the calls: its menu result, the card read, the BIN.
        EXPECT_EQ(Paga(3, kSoCredito), NAVRO_SEM_COMUNICACAO);
        host->aoColetar = nullptr;
        host->aoReceber = nullptr;
        EXPECT_TRUE(chamou);
        EXPECT_EQ(respostas, std::vector<int32_t>(6, NAVRO_CHAMADA_REENTRANTE));
        EXPECT_EQ(leituras, 1);
        EXPECT_EQ(TiposResultado(*host), (std::vector<int32_t>{25, 30, 136}));
        // Nothing changed: the configuration in force, its store and terminal.
        EXPECT_EQ(NavroConfigurado(), 1);
        EXPECT_EQ(Configuracao().primeiraChamada, 0);
        EXPECT_STREQ(Configuracao().codigoLoja, "00000001");
        EXPECT_EQ(PontoAbortoArmado(), 0);
    }
    std::vector<std::string> todas = esperadas;
    todas.insert(todas.end(), esperadas.begin(), esperadas.end());
    EXPECT_EQ(Recusas(), todas);
    // The finishing export returns nothing: its refusals also reach the event log.
    ASSERT_EQ(eventos.size(), 2u);
    for (const std::string& e : eventos)
        EXPECT_EQ(e.rfind("FinalizaTransacaoIntNavroCuponFiscal recusada", 0), 0u) << e;
    // Once the function is over the exports work again.
    char versao[16] = {}, identificacao[80] = {};
    EXPECT_EQ(ObtemVersao(versao, identificacao), 0);
    EXPECT_STRNE(versao, "");
}

namespace {

// Another thread calls exports that trace while the host reconfigures again and again: each
// one waits for the configuration that runs, so none writes through a trace being closed.
TEST_F(ReentradaTest, OutroFioDuranteReconfiguracoesEsperaSuaVez) {
    std::atomic<bool> fim{false};
    std::atomic<int32_t> chamadas{0};
    std::thread outro([&] {
        std::string total = "1000";
        char versao[16] = {}, identificacao[80] = {};
        while (!fim) {
            InformaTotalizadorVenda(total.data());
            ObtemStatusLeitoraSPTrans();
            ObtemVersao(versao, identificacao);
            ++chamadas;
        }
    });
    std::string servidor = "127.0.0.1", loja = "00000001", terminal = "00000001",
                parametros = "[Reconfigura=1]";
    for (int32_t i = 0; i < 300; ++i)
        EXPECT_EQ(ConfiguraIntNavroEx(servidor.data(), loja.data(), terminal.data(), 0,
                                      parametros.data(), ColetaNula, ResultadoNulo),
                  0);
    fim = true;
    outro.join();
    EXPECT_GT(chamadas.load(), 0);
    EXPECT_TRUE(Recusas().empty());
}

} // namespace
