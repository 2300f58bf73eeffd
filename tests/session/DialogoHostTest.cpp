/*
 * Drives the dialogue with the host application using a scripted host and a clock moved by hand. A
 * command goes out through ColetaCampo, RecebeResultado or the interruption poll, takes the answer
 * queued for it, and either returns the host's code or unwinds to the enclosing
 * ExecutaSobPontoAborto, which then yields -2. The tests cover poll spacing, cancel against
 * interrupt, the wait callbacks of the direct card read, and what the trace file may show. Answers
 * have to be queued before the call that uses them, and a trace is closed before it is read back.
 */
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/InterpretaFluxo.h"
#include "session/PontoAborto.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesTrace.h"
#include "PlatRelogio.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A clock the test drives: sleeping moves it forward.
struct RelogioManual {
    // Static because the clock hooks are plain functions with no object to work on. The values
    // therefore outlive a test, and SetUp has to put them back.
    static inline uint64_t agora = 1000;
    static inline std::vector<uint32_t> sonos;
    static uint64_t Milissegundos() { return agora; }
    static void Dorme(uint32_t ms) {
        sonos.push_back(ms);
        // Advancing the time here lets waiting code reach its deadline without real delay, and
        // sonos keeps the exact waits for checking.
        agora += ms;
    }
    static void DataHora(plat::DataHora& dh) { dh = {2026, 1, 2, 10, 0, 0, 0, 5}; }
};
const plat::RelogioTeste kRelogio{RelogioManual::Milissegundos, RelogioManual::Dorme,
                                  RelogioManual::DataHora};

class DialogoHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RelogioManual::agora = 1000;
        RelogioManual::sonos.clear();
        plat::RelogioDefineTeste(&kRelogio);
        // The dialogue state is shared by the whole process: without this, a poll made by an
        // earlier test could make the first poll of the next one wait.
        ReiniciaDialogoHost();
        DefineIdentificaMensagens(0);
        HabilitaInterrupcaoResultado();
    }
    void TearDown() override {
        // The callback set by a test may reach a local variable of that test through a static
        // pointer, so it must not stay registered once the test is over.
        DefineAbortaPinPadCompartilhado(nullptr);
        plat::RelogioDefineTeste(nullptr);
    }
    // GoogleTest builds a new fixture object for each test, so scripted answers and recorded calls
    // start empty.
    HostRoteirizado host;
};

// Sends a command with field type 500 and minimum 0. The maximum does not count the terminating
// NUL, so callers pass a buffer larger than it, such as 4 bytes for a maximum of 3.
int32_t Coleta(int32_t comando, char* buffer = nullptr, uint16_t maximo = 0) {
    return ColetaCampo(comando, 500, 0, maximo, "Texto", buffer);
}

TEST_F(DialogoHostTest, InterruptionPollReachesTheHostAtMostEvery500ms) {
    host.RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0")
        .RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0")
        .RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
    EXPECT_EQ(ConsultaInterrupcaoHost(), 0);
    EXPECT_TRUE(RelogioManual::sonos.empty()); // the first poll never waits
    RelogioManual::agora += 100;
    EXPECT_EQ(ConsultaInterrupcaoHost(), 0);
    // The first poll was at 1000 and this one starts at 1100, so 400 ms are still missing and the
    // clock ends at 1500.
    EXPECT_EQ(RelogioManual::sonos, std::vector<uint32_t>{400});
    EXPECT_EQ(RelogioManual::agora, 1500u);
    // The interval runs from the previous poll at 1500; at 2200 it has long passed.
    RelogioManual::agora += 700; // already more than 500 ms: no wait
    EXPECT_EQ(ConsultaInterrupcaoHost(), 0);
    EXPECT_EQ(RelogioManual::sonos.size(), 1u);
    ASSERT_EQ(host.ChamadasDe(CMD_VERIFICA_INTERRUPCAO).size(), 3u);
    const auto c = host.ChamadasDe(CMD_VERIFICA_INTERRUPCAO)[0];
    EXPECT_EQ(c.tipoCampo, -1);
    EXPECT_EQ(c.minimo, 0);
    EXPECT_EQ(c.maximo, 0);
    EXPECT_FALSE(c.temDados);
    // Other commands are never held back.
    host.Responde("x");
    char b[4];
    // Only 10 ms after a poll, an ordinary collection goes out without adding a sleep.
    RelogioManual::agora += 10;
    Coleta(CMD_COLETA_CAMPO, b, 3);
    EXPECT_EQ(RelogioManual::sonos.size(), 1u);
}

TEST_F(DialogoHostTest, InterruptionPollAnswers) {
    struct Caso {
        std::string texto;
        int32_t retorno;
        int16_t esperado;
    };
    // Only text "0" with return 0 means carry on. Text "1" stops, and so does a non-zero return
    // with no text, be it 5 or -1.
    for (const Caso& c : {Caso{"0", 0, 0}, Caso{"1", 0, 1}, Caso{"", 5, 1}, Caso{"", -1, 1}}) {
        SCOPED_TRACE(c.texto + "/" + std::to_string(c.retorno));
        // Clears the answer of the previous case, so the recorded value checked at the end comes
        // from this poll.
        LimpaInterrupcaoHost();
        host.RespondeComando(CMD_VERIFICA_INTERRUPCAO, c.texto, c.retorno);
        // -1 to the poll is no abort, even under an armed point with abort-on-cancel.
        const int32_t r = ExecutaSobPontoAborto([&] {
            const int16_t v = ConsultaInterrupcaoHost();
            // Would make r equal to -2 if the poll had left an abort pending. For -1 the result is
            // 1, so the host's answer came through as a plain stop.
            LancaAbortoPendente();
            return static_cast<int32_t>(v);
        });
        EXPECT_EQ(r, c.esperado);
        EXPECT_EQ(ObtemInterrupcaoHost(), c.esperado);
    }
}

TEST_F(DialogoHostTest, InterruptToThePollIsRecordedAndThrownAfterTheDeviceCall) {
    int chamadasPinPad = 0;
    // A lambda without captures can still use a static variable, so the test's local counter is
    // reached through this pointer.
    static int* contador;
    contador = &chamadasPinPad;
    DefineAbortaPinPadCompartilhado([] { ++*contador; });
    host.RespondeComando(CMD_VERIFICA_INTERRUPCAO, "", COLETA_INTERROMPE);
    bool voltouDoDispositivo = false;
    const int32_t r = ExecutaSobPontoAborto([&] {
        // Device code calls the wait callback: it must return, not throw.
        const int16_t parar = ConsultaInterrupcaoHost();
        voltouDoDispositivo = true;
        EXPECT_EQ(parar, 1);
        EXPECT_EQ(AbortoPendente(), 1);
        // Here the recorded abort leaves the block, so the return below is not reached and r is
        // -2. The mark is used up on the way: nothing is pending or armed afterwards, and the PIN
        // pad callback has run once.
        LancaAbortoPendente();
        return 0;
    });
    EXPECT_TRUE(voltouDoDispositivo);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(chamadasPinPad, 1);
    EXPECT_EQ(AbortoPendente(), 0);
    EXPECT_EQ(PontoAbortoArmado(), 0);
}

TEST_F(DialogoHostTest, CancelAbortsOnlyWithAbortOnCancelInterruptAlways) {
    struct Caso {
        const char* nome;
        int32_t retorno;
        bool abortaAoCancelar;
        bool armado;
        int32_t esperado;
    };
    // An interrupt under an armed point aborts even with abort-on-cancel off, while a cancel needs
    // both the point and the setting. With no point there is nowhere to unwind to, so the host's
    // code comes back unchanged, as do other values such as 7.
    const Caso casos[] = {
        {"cancela armado", COLETA_CANCELA, true, true, -2},
        {"cancela sem aborto ao cancelar", COLETA_CANCELA, false, true, COLETA_CANCELA},
        {"interrompe armado", COLETA_INTERROMPE, false, true, -2},
        {"cancela fora do ponto", COLETA_CANCELA, true, false, COLETA_CANCELA},
        {"interrompe fora do ponto", COLETA_INTERROMPE, true, false, COLETA_INTERROMPE},
        {"outro valor volta como esta", 7, true, true, 7},
        {"volta", COLETA_VOLTA, true, true, COLETA_VOLTA},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Set explicitly both ways, since the setting persists and a case would otherwise inherit
        // it from the one before.
        c.abortaAoCancelar ? HabilitaInterrupcaoResultado() : DesabilitaInterrupcaoResultado();
        host.Responde("", c.retorno);
        char b[8];
        const int32_t r = c.armado ? ExecutaSobPontoAborto([&] {
            return Coleta(CMD_COLETA_CAMPO, b, 4);
        })
                                   : Coleta(CMD_COLETA_CAMPO, b, 4);
        EXPECT_EQ(r, c.esperado);
        // The same rules for RecebeResultado.
        host.RespondeResultado(c.retorno);
        const int32_t s = c.armado ? ExecutaSobPontoAborto([&] { return RecebeResultado(121, "x"); })
                                   : RecebeResultado(121, "x");
        EXPECT_EQ(s, c.esperado);
    }
    EXPECT_TRUE(host.erros.empty());
}

TEST_F(DialogoHostTest, NestedAbortPointReturnsToItsOwnLevel) {
    // The inner collection uses the first cancel and the outer one the second.
    host.Responde("", COLETA_CANCELA).Responde("", COLETA_CANCELA);
    char b[4];
    int32_t interno = 0;
    const int32_t externo = ExecutaSobPontoAborto([&] {
        interno = ExecutaSobPontoAborto([&] { return Coleta(CMD_COLETA_CAMPO, b, 2); });
        // The inner abort disarmed only its own point. The outer one is still in force, so the
        // next cancel unwinds to it and externo becomes -2 instead of 0.
        EXPECT_EQ(PontoAbortoArmado(), 1);
        Coleta(CMD_COLETA_CAMPO, b, 2);
        return 0;
    });
    EXPECT_EQ(interno, -2);
    EXPECT_EQ(externo, -2);
    EXPECT_EQ(PontoAbortoArmado(), 0);
    // Outside any point AbortaTransacao does nothing.
    AbortaTransacao(-2);
}

TEST_F(DialogoHostTest, CancelClearsTheConnectionFailure) {
    DefineFalhaConexao(1);
    host.Responde("", 0);
    char b[4];
    Coleta(CMD_COLETA_CAMPO, b, 2);
    EXPECT_EQ(ObtemFalhaConexao(), 1);
    // With abort-on-cancel off the cancel is just a return value, which shows that clearing the
    // flag does not depend on an abort. The earlier answer of 0 left the flag at 1.
    DesabilitaInterrupcaoResultado();
    host.Responde("", COLETA_CANCELA);
    Coleta(CMD_COLETA_CAMPO, b, 2);
    EXPECT_EQ(ObtemFalhaConexao(), 0);
}

TEST_F(DialogoHostTest, MessageIdentifiersReachTheHostOnlyWithIdentificaMensagens) {
    struct Caso {
        int32_t comando;
        int32_t tipo;
        int32_t identifica;
        int32_t visto;
    };
    // For message and wait commands the type is replaced by -1 while identification is off: 5007
    // arrives as -1 with 0 and as 5007 with 1. The question and the menu title keep their type
    // even with it off.
    const Caso casos[] = {
        {CMD_MENSAGEM_OPERADOR, 5007, 0, -1}, {CMD_MENSAGEM_OPERADOR, 5007, 1, 5007},
        {CMD_MENSAGEM_CLIENTE, 5001, 0, -1},  {CMD_MENSAGEM, 5005, 0, -1},
        {CMD_MENSAGEM_ESPERA, 5010, 0, -1},   {CMD_MENSAGEM_ESPERA, 5010, 1, 5010},
        {CMD_MENSAGEM, -1, 1, -1},            {CMD_PERGUNTA_SIM_NAO, 5013, 0, 5013},
        {CMD_TITULO_MENU, 731, 0, 731},
    };
    for (const Caso& c : casos) {
        DefineIdentificaMensagens(c.identifica);
        char b[4];
        // Only the question collects something, so it alone gets a scripted answer, a buffer and a
        // maximum of 1.
        if (c.comando == CMD_PERGUNTA_SIM_NAO) host.Responde("0");
        ColetaCampo(c.comando, c.tipo, 0, c.comando == CMD_PERGUNTA_SIM_NAO ? 1 : 0, "t",
                    c.comando == CMD_PERGUNTA_SIM_NAO ? b : nullptr);
        EXPECT_EQ(host.coletas.back().tipoCampo, c.visto) << c.comando << " " << c.tipo;
    }
}

TEST_F(DialogoHostTest, ResultHelpers) {
    // The number travels as decimal text with its sign, and the return value is the host's own
    // code.
    EXPECT_EQ(RecebeResultadoInteiro(131, -12), 0);
    EXPECT_EQ(host.resultados.back().texto, "-12");
    for (int32_t t : {121, 122, 150, 151, 152,  153,  500,  512,  513,  514,
                      530, 531, 653, 654, 2008, 2009, 2015, 2021, 2030, 2046})
        EXPECT_EQ(CampoSigiloso(t), 1) << t;
    // Many of these sit right beside a sensitive type, such as 499 and 501 around 500 or 511 and
    // 515 around 512 to 514, so a range drawn too wide would fail here.
    for (int32_t t : {0, 1, 123, 136, 499, 501, 511, 515, 529, 532, 2010, 2020, 2047, 5000})
        EXPECT_EQ(CampoSigiloso(t), 0) << t;
    EXPECT_EQ(AceitaCampo(nullptr), 0x4400);
}

// A lambda cannot take the exports' calling convention (stdcall on Windows).
int32_t CLINAVRO_CALL FimImediato() {
    return 1;
}

TEST_F(DialogoHostTest, DirectReadWaitCallbacks) {
    DefineInterrupcaoLeCartaoDireto(0);
    EXPECT_EQ(VerificaInterrupcaoLeCartaoDireto(), 0);
    DefineInterrupcaoLeCartaoDireto(1);
    EXPECT_EQ(VerificaInterrupcaoLeCartaoDireto(), 1);

    IniciaEsperaLeCartaoDireto(nullptr, 0);
    RelogioManual::agora += 1000000;
    EXPECT_EQ(VerificaFimEsperaLeCartaoDireto(), 0); // no test, no limit: never by itself
    // The limit is in seconds and the clock in milliseconds: 2 allows 2000 ms. At exactly 2000 the
    // wait goes on; at 2001 it is over.
    IniciaEsperaLeCartaoDireto(nullptr, 2);
    RelogioManual::agora += 2000;
    EXPECT_EQ(VerificaFimEsperaLeCartaoDireto(), 0);
    RelogioManual::agora += 1;
    EXPECT_EQ(VerificaFimEsperaLeCartaoDireto(), 1);
    // With a limit of 0 time cannot end the wait, so the 1 comes from the supplied test function.
    IniciaEsperaLeCartaoDireto(FimImediato, 0);
    EXPECT_EQ(VerificaFimEsperaLeCartaoDireto(), 1);
}

// Everything the trace file holds, as "tag|label|data" lines.
std::vector<std::string> LeTrace(const std::string& arquivo) {
    const std::string bytes = LeArquivoTodo(arquivo);
    std::vector<EntradaTraceLida> entradas;
    TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
    std::vector<std::string> linhas;
    for (const auto& e : entradas)
        linhas.push_back(e.funcao + "|" + e.rotulo + "|" + TraceDadosComoTexto(e));
    return linhas;
}

// Matches any part of a line, so a short fragment such as "7391" covers both 73915 and 73916, in
// whichever entry it might turn up.
bool Contem(const std::vector<std::string>& linhas, const std::string& trecho) {
    for (const auto& l : linhas)
        if (l.find(trecho) != std::string::npos) return true;
    return false;
}

TEST_F(DialogoHostTest, SensitiveAnswersAndResultsAreTracedByLengthOnly) {
    PastaTemporaria pasta;
    // The calls below receive no context and write to whichever trace is open, so this must
    // succeed before them.
    ContextoTrace* ctx = TraceAbre(1, pasta.caminho().c_str(), "dialogo.dmp", "", "", 1, "");
    ASSERT_NE(ctx, nullptr);
    char b[40];
    // Used in order by the four collections that follow.
    host.Responde("4111111111111111").Responde("1229").Responde("0427").Responde("comum");
    ColetaCampo(CMD_COLETA_CAMPO, 512, 0, 19, "Numero", b);
    ColetaCampo(CMD_COLETA_CAMPO, 513, 0, 4, "Validade", b);
    // Type 700 is not sensitive by itself; the last argument makes it so. "0427" is traced as
    // length 4, while "comum", collected with the same type but without the flag, appears in
    // clear.
    ColetaCampo(CMD_COLETA_CAMPO, 700, 0, 4, "Validade", b, true); // sensitive by slot
    ColetaCampo(CMD_COLETA_CAMPO, 700, 0, 10, "Outro", b);
    // The host's field list: a sensitive item by its number and length, the others in clear.
    host.RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "500=73915")
        .RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "505=3")
        .RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "73916 sem igual");
    // Room for the maximum of 512 characters and the NUL.
    char lista[513];
    for (int i = 0; i < 3; ++i)
        ColetaCampo(CMD_OBTEM_LISTA_CAMPOS, -1, 0, 512, "", lista);
    RecebeResultado(121, "COMPROVANTE SECRETO");
    RecebeResultado(123, "visivel");
    TraceFecha(ctx);

    const auto linhas = LeTrace(pasta.arquivo("dialogo.dmp"));
    // The secrets are searched for in all entries, not just in those of the answers, so a leak
    // under another tag or label is also caught.
    EXPECT_FALSE(Contem(linhas, "4111111111111111"));
    EXPECT_FALSE(Contem(linhas, "1229"));
    EXPECT_FALSE(Contem(linhas, "0427"));
    EXPECT_FALSE(Contem(linhas, "SECRETO"));
    EXPECT_FALSE(Contem(linhas, "7391"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/R|Campo|Coletou campo 500 com tamanho 5"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/R|Campo|505=3"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/R|Campo|Coletou campo -1 com tamanho 15"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/R|Campo|Coletou campo 512 com tamanho 16"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/R|Campo|Coletou campo 513 com tamanho 4"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/R|Campo|Coletou campo 700 com tamanho 4"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/R|Campo|comum"));
    // 19 is the length of "COMPROVANTE SECRETO"; type 121 is sensitive and 123 is not, which is
    // why the next text stays readable.
    EXPECT_TRUE(Contem(linhas, "RecebeResultado/C|Resultado|Recebeu campo 121 com tamanho 19"));
    EXPECT_TRUE(Contem(linhas, "RecebeResultado/C|Resultado|visivel"));
    // The command's own parameters remain in the trace for a sensitive type; only the answer is
    // withheld.
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/C|Comando|Cmd=30; TipoCampo=512; Min=0; Max=19"));
}

TEST_F(DialogoHostTest, AShownTextHoldingAParameterItemIsCensoredInTheTrace) {
    PastaTemporaria pasta;
    ContextoTrace* ctx = TraceAbre(1, pasta.caminho().c_str(), "censura.dmp", "", "", 1, "");
    ASSERT_NE(ctx, nullptr);
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 1, 1, "Erro: x]{NumCartaoCripto=0123456789ABCDEF}",
                nullptr);
    // The same text without the braced item is traced as it is, so the closing bracket alone does
    // not trigger the censoring.
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 1, 1, "Erro: x]", nullptr);
    TraceFecha(ctx);
    const auto linhas = LeTrace(pasta.arquivo("censura.dmp"));
    EXPECT_FALSE(Contem(linhas, "0123456789ABCDEF"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/C|DadosComando|parametro censurado"));
    EXPECT_TRUE(Contem(linhas, "ColetaCampo/C|DadosComando|Erro: x]"));
    // The host still sees what it is shown.
    EXPECT_EQ(host.ChamadasDe(CMD_MENSAGEM_ESPERA)[0].dados,
              "Erro: x]{NumCartaoCripto=0123456789ABCDEF}");
}

TEST_F(DialogoHostTest, PollRunsAreTracedEveryTenthCall) {
    PastaTemporaria pasta;
    ContextoTrace* ctx = TraceAbre(1, pasta.caminho().c_str(), "poll.dmp", "", "", 1, "");
    ASSERT_NE(ctx, nullptr);
    // The polls are spaced 500 ms apart, but the manual clock absorbs the waits, so the loop runs
    // without real delay.
    for (int i = 0; i < 25; ++i) {
        host.RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
        ConsultaInterrupcaoHost();
    }
    TraceFecha(ctx);
    // Counts lines that begin with the poll's command entry, so its answers and other commands do
    // not add to the total.
    int comandos = 0;
    for (const auto& l : LeTrace(pasta.arquivo("poll.dmp")))
        if (l.find("ColetaCampo/C|Comando|Cmd=23") == 0) ++comandos;
    EXPECT_EQ(comandos, 3); // calls 1, 11 and 21
}

} // namespace
