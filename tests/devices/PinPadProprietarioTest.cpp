// Capture of tracks, PIN and yes/no answers by the host (Tipo=Proprietario), through the
// hook table as the engine calls it.
#include "devices/PinPadProprietario.h"
#include "session/ArmazemCampos.h"
#include "engine/InterpretaFluxo.h"
#include "engine/ServicosMotor.h"
#include "session/Modulos.h"
#include "engine/PassosColeta.h"
#include "session/PontoAborto.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesTrace.h"
#include "support/HostRoteirizado.h"

#include "AmbientePinPad.h"

namespace {

// Turns on both host-capture settings, so track and PIN requests reach the scripted host as
// commands whose type, limits and prompt the tests can read back.
constexpr const char* kHostCapturaTudo =
    "[PinPad]\nTipo=Proprietario\n[PinPadProprietario]\nDevolveComandoCapturaTrilha=1\n"
    "DevolveComandoCapturaSenha=1\n";
// 34 characters long, inside the 19 to 40 range that the track 2 request asks for.
const std::string kTrilha2 = "4111222233334444=29121010000012345";
const std::string kTrilha1 = "B4111222233334444^CLIENTE/TESTE^2912101000000000000000";

// Each test queues the host's answers, calls a hook of the table and compares the buffers and the
// requests the host recorded. Hooks that can be cancelled mostly go through ComoOMotor, which
// keeps the hook's own return apart from the result of the whole function.
class PinPadProprietarioTest : public AmbientePinPad {
  protected:
    void SetUp() override {
        AmbientePinPad::SetUp();
        HabilitaInterrupcaoResultado();
        // The flag is global, so it starts at 0; a 1 seen later can then only come from the test's
        // own answer.
        DefineLeituraCartaoInterrompida(0);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with another
        // PIN pad type selected.
        ASSERT_EQ(Seleciona(kHostCapturaTudo), 0);
        ASSERT_EQ(ObtemTipoPinPad(), PINPAD_PROPRIETARIO);
    }
    void TearDown() override {
        // Removes the counting callback that a test may have installed, before the base class
        // takes its own state down.
        DefineAbortaPinPadCompartilhado(nullptr);
        AmbientePinPad::TearDown();
    }
    // A hook call as the engine makes it: cancel does not abort, an abort recorded by the
    // hook is thrown after it returns.
    template <class F> int32_t ComoOMotor(F chamada, bool abortaAoCancelar = false) {
        // The call runs inside an abort point, so an abort thrown below ends this lambda and
        // becomes the result of ExecutaSobPontoAborto.
        return ExecutaSobPontoAborto([&] {
            int32_t r;
            if (abortaAoCancelar) {
                r = chamada();
            } else {
                // The guard lives only to the end of this block. It covers the hook call and is
                // gone before the pending abort is thrown.
                SemAbortoAoCancelar semAborto;
                r = chamada();
            }
            // Saved before the next line, which may not come back. A test can then tell what the
            // hook returned from what the function gave.
            retornoDoGancho = r;
            LancaAbortoPendente();
            return r;
        });
    }
    HostRoteirizado host;
    int32_t retornoDoGancho = 0;
    // gtest builds a new fixture for each test, so both buffers start empty; inside one test they
    // keep what the previous call left.
    char t1[TAMANHO_TRILHA1_PINPAD] = {};
    char t2[TAMANHO_TRILHA2_PINPAD] = {};
};

TEST_F(PinPadProprietarioTest, TracksAskedTrack2ThenTrack1) {
    // Answers are used in the order they are queued, so the first belongs to track 2 and the
    // second to track 1.
    host.RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, kTrilha1);
    char msg[] = "Passe o cartao";
    EXPECT_EQ(ComoOMotor([&] { return FuncoesPinPad().LeCartao(msg, t1, t2, ConsultaInterrupcaoHost); }),
              0);
    EXPECT_EQ(t2, kTrilha2);
    EXPECT_EQ(t1, kTrilha1);
    // Index 0 is the track 2 request (type 151) and index 1 the track 1 request (type 150); both
    // carry the caller's prompt.
    const auto pedidos = host.ChamadasDe(CMD_LE_TRILHAS);
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].tipoCampo, 151);
    EXPECT_EQ(pedidos[0].minimo, 19);
    EXPECT_EQ(pedidos[0].maximo, 40);
    EXPECT_EQ(pedidos[1].tipoCampo, 150);
    EXPECT_EQ(pedidos[1].minimo, 19);
    EXPECT_EQ(pedidos[1].maximo, 256);
    EXPECT_EQ(pedidos[0].dados, "Passe o cartao");
    EXPECT_EQ(pedidos[1].dados, "Passe o cartao");
    EXPECT_TRUE(host.erros.empty());

    // Slot 11 answers 0x4400 and shows message 4661.
    DefineMensagem(catalogo, 4661, "PASSE O CARTAO");
    // An empty track 1 is still a good read. t1 holds kTrilha1 from the first call, so the empty
    // string expected below also shows that the old track does not survive.
    host.RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
    EXPECT_EQ(ComoOMotor([&] {
                  return FuncoesPinPad().LeCartaoMensagem(1, t1, t2, ConsultaInterrupcaoHost);
              }),
              0x4400);
    // The host keeps the calls of the whole test, so the last one belongs to this read.
    EXPECT_EQ(host.ChamadasDe(CMD_LE_TRILHAS).back().dados, "PASSE O CARTAO");
    EXPECT_EQ(t1[0], '\0');
    // The longest answers fit the hook's buffers.
    const std::string longa2(40, '9'), longa1(256, 'B');
    host.RespondeComando(CMD_LE_TRILHAS, longa2).RespondeComando(CMD_LE_TRILHAS, longa1);
    // Called directly rather than through the table. The answers are exactly as long as the
    // request limits, 40 and 256, and must arrive uncut.
    EXPECT_EQ(LeCartaoProprietario("x", t1, t2), 0x4400);
    EXPECT_EQ(t2, longa2);
    EXPECT_EQ(t1, longa1);
}

TEST_F(PinPadProprietarioTest, PinAndQuestion) {
    host.RespondeComando(CMD_LE_SENHA, "123456");
    // The caller's text is "Valor", yet the request is expected to carry "Solicite Senha": the
    // prompt does not come from msg.
    char chave[] = "01ABCDEF0123456789", conta[] = "4111", bloco[64] = {}, msg[] = "Valor";
    EXPECT_EQ(ComoOMotor([&] {
                  return FuncoesPinPad().LeSenha(chave, conta, bloco, ConsultaInterrupcaoHost, msg);
              }),
              0x4400);
    EXPECT_STREQ(bloco, "123456");
    const auto pedido = host.ChamadasDe(CMD_LE_SENHA).at(0);
    EXPECT_EQ(pedido.tipoCampo, 153);
    EXPECT_EQ(pedido.minimo, 4);
    EXPECT_EQ(pedido.maximo, 12);
    EXPECT_EQ(pedido.dados, "Solicite Senha");

    struct Caso {
        const char* resposta;
        int32_t retorno;
        int32_t esperado;
    };
    // Yes (1) needs both the answer "0" and a host return of 0 or 1000. "0" with return 1 or -1
    // gives 0, and so do "x" with 1000 and an empty answer with 0.
    for (const Caso& c : {Caso{"0", 0, 1}, Caso{"1", 0, 0}, Caso{"0", 1000, 1}, Caso{"x", 1000, 0},
                          Caso{"0", 1, 0}, Caso{"0", -1, 0}, Caso{"", 0, 0}}) {
        SCOPED_TRACE(std::string(c.resposta) + "/" + std::to_string(c.retorno));
        host.RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, c.resposta, c.retorno);
        char pergunta[] = "Confirma?";
        EXPECT_EQ(ComoOMotor([&] { return FuncoesPinPad().PerguntaSimNao(pergunta, nullptr); }),
                  c.esperado);
        const auto p = host.ChamadasDe(CMD_PERGUNTA_SIM_NAO_PINPAD).back();
        EXPECT_EQ(p.tipoCampo, -1);
        // Minimum and maximum are both 1, so the host is asked for a single character.
        EXPECT_EQ(p.minimo, 1);
        EXPECT_EQ(p.maximo, 1);
        EXPECT_EQ(p.dados, "Confirma?");
    }
}

// The host can stop a capture by answering with the word itself instead of a return code. Three
// spellings are used to show that case does not matter.
TEST_F(PinPadProprietarioTest, InterrompeAnswer) {
    // Capitals on track 2: stopped, flag set, track 1 not asked.
    host.RespondeComando(CMD_LE_TRILHAS, "INTERROMPE");
    char msg[] = "Passe";
    EXPECT_EQ(ComoOMotor([&] { return FuncoesPinPad().LeCartao(msg, t1, t2, nullptr); }), -2);
    EXPECT_EQ(ObtemLeituraCartaoInterrompida(), 1);
    EXPECT_EQ(host.ChamadasDe(CMD_LE_TRILHAS).size(), 1u);
    // The word must not be delivered as if it were a track.
    EXPECT_EQ(t2[0], '\0');

    // Cleared again so that the next check cannot pass on the value left by the previous read.
    DefineLeituraCartaoInterrompida(0);
    // Track 2 is answered in full before track 1 is interrupted, so an empty t2 means that the
    // hook hands over both tracks or neither.
    host.RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "interrompe");
    EXPECT_EQ(ComoOMotor([&] { return FuncoesPinPad().LeCartaoMensagem(1, t1, t2, nullptr); }), -2);
    EXPECT_EQ(ObtemLeituraCartaoInterrompida(), 1);
    EXPECT_EQ(t2[0], '\0'); // nothing half-copied

    DefineLeituraCartaoInterrompida(0);
    host.RespondeComando(CMD_LE_SENHA, "Interrompe");
    char bloco[64] = {};
    // Called with no abort point around it: the word gives a plain -2 return and the flag.
    EXPECT_EQ(LeSenhaProprietario(bloco), -2);
    EXPECT_EQ(ObtemLeituraCartaoInterrompida(), 1);
    EXPECT_EQ(bloco[0], '\0');
}

// Cancel, back and interrupt on each request: the hook returns -2 to its caller; only an
// interrupt (or a cancel while cancels abort) then aborts the function, after the hook.
TEST_F(PinPadProprietarioTest, CancelAndInterruptDuringCapture) {
    struct Caso {
        const char* nome;
        int32_t comando;
        int32_t respostasAntes; // answered requests before the refused one
        int32_t retornoHost;
        bool abortaAoCancelar;
        int32_t resultadoFuncao;
        bool abortaPinPad;
    };
    // In "interrompe trilha 1" the first request gets kTrilha2 and the second COLETA_INTERROMPE.
    // The hook returns -2, the recorded abort is then thrown, the function gives -2 and the PIN
    // pad abort runs once. A cancel or back leaves that count at 0, even in the row where cancels
    // abort.
    const Caso casos[] = {
        {"cancela trilha 2", CMD_LE_TRILHAS, 0, COLETA_CANCELA, false, -2, false},
        {"volta trilha 1", CMD_LE_TRILHAS, 1, COLETA_VOLTA, false, -2, false},
        {"interrompe trilha 1", CMD_LE_TRILHAS, 1, COLETA_INTERROMPE, false, -2, true},
        {"cancela abortando", CMD_LE_TRILHAS, 0, COLETA_CANCELA, true, -2, false},
        {"cancela senha", CMD_LE_SENHA, 0, COLETA_CANCELA, false, -2, false},
        {"interrompe senha", CMD_LE_SENHA, 0, COLETA_INTERROMPE, false, -2, true},
        {"interrompe pergunta", CMD_PERGUNTA_SIM_NAO_PINPAD, 0, COLETA_INTERROMPE, false, -2, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Static, so the lambda can count in it without a capture; being static it also keeps its
        // value between rows and has to be reset.
        static int32_t abortosPinPad;
        abortosPinPad = 0;
        DefineAbortaPinPadCompartilhado([] { ++abortosPinPad; });
        // A new script for each row, so the check on Pendentes counts this row's answers alone.
        HostRoteirizado h;
        for (int32_t i = 0; i < c.respostasAntes; ++i) h.RespondeComando(c.comando, kTrilha2);
        h.RespondeComando(c.comando, "0", c.retornoHost);
        std::memset(t1, 0, sizeof t1);
        std::memset(t2, 0, sizeof t2);
        char bloco[64] = {}, chave[] = "01", conta[] = "4111", msg[] = "m", pergunta[] = "p?";
        const TabelaFuncoesPinPad& t = FuncoesPinPad();
        const int32_t r = ComoOMotor(
            [&] {
                if (c.comando == CMD_LE_TRILHAS) return t.LeCartao(msg, t1, t2, nullptr);
                if (c.comando == CMD_LE_SENHA) return t.LeSenha(chave, conta, bloco, nullptr, msg);
                return t.PerguntaSimNao(pergunta, nullptr);
            },
            c.abortaAoCancelar);
        // An interrupted question returns 0 from the hook, the same as "no". The -2 expected from
        // the function in that row can therefore only come from the abort thrown afterwards.
        const int32_t esperadoGancho = c.comando == CMD_PERGUNTA_SIM_NAO_PINPAD ? 0 : -2;
        EXPECT_EQ(retornoDoGancho, esperadoGancho);
        EXPECT_EQ(r, c.resultadoFuncao);
        EXPECT_EQ(abortosPinPad, c.abortaPinPad ? 1 : 0);
        // The abort must be used up and its point disarmed, or it would leak into the next row.
        EXPECT_EQ(AbortoPendente(), 0);
        EXPECT_EQ(PontoAbortoArmado(), 0);
        // The OR is zero only when all three buffers are still empty.
        EXPECT_EQ(t1[0] | t2[0] | bloco[0], 0);
        EXPECT_EQ(h.Pendentes(), 0u);
    }
}

// Stands in for the first collection service and reports success, so the card step can go on to
// store the tracks.
int32_t EntregaCartao(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

// The engine's card step with the table as loaded: the host's tracks land in the field store.
TEST_F(PinPadProprietarioTest, CardStepOfTheEngine) {
    ReiniciaEstadoTransacao();
    DefineServicosColeta({EntregaCartao, nullptr, nullptr, nullptr, nullptr});
    host.RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, kTrilha1);
    // The step names field 7. Track 2 is expected there and track 1 in the field after it, 8.
    PassoFluxo p{PASSO_COLETA, 0, 7, 600, 0, 40, 0, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(ExecutaSobPontoAborto([&] { return ExecutaPassoColeta(&p); }), RET_PROXIMO);
    EXPECT_EQ(ObtemCampo(7), kTrilha2);
    EXPECT_EQ(ObtemCampo(8), kTrilha1);
    // An interrupt during the capture ends the function with -2 once the hook returned.
    host.RespondeComando(CMD_LE_TRILHAS, "", COLETA_INTERROMPE);
    EXPECT_EQ(ExecutaSobPontoAborto([&] { return ExecutaPassoColeta(&p); }), -2);
    // Field 7 held kTrilha2 from the first run; after the interrupted one the old track must be
    // gone.
    EXPECT_EQ(ObtemCampo(7), nullptr);
    // The services are global, so the stub is replaced before the test ends. The checks above are
    // EXPECT, which lets this run even when one of them fails.
    InstalaServicosMotor();
    EncerraTransacao();
}

TEST_F(PinPadProprietarioTest, TraceHoldsLengthsOnly) {
    PastaTemporaria pastaTrace;
    ContextoTrace* ctx = TraceAbre(1, pastaTrace.caminho().c_str(), "host.dmp", "", "", 1, "");
    ASSERT_NE(ctx, nullptr);
    host.RespondeComando(CMD_LE_TRILHAS, kTrilha2)
        .RespondeComando(CMD_LE_TRILHAS, kTrilha1)
        .RespondeComando(CMD_LE_SENHA, "987654");
    char msg[] = "Passe", chave[] = "01", conta[] = "4111", bloco[64] = {};
    EXPECT_EQ(FuncoesPinPad().LeCartao(msg, t1, t2, nullptr), 0);
    EXPECT_EQ(FuncoesPinPad().LeSenha(chave, conta, bloco, nullptr, msg), 0x4400);
    // Closed before the file is read back, so that the entries are complete.
    TraceFecha(ctx);

    const std::string bytes = LeArquivoTodo(pastaTrace.arquivo("host.dmp"));
    std::vector<EntradaTraceLida> entradas;
    ASSERT_GT(TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas),
              0);
    std::vector<std::string> tamanhos;
    for (const auto& e : entradas) {
        const std::string texto = TraceDadosComoTexto(e);
        // The card number appears in both tracks, so one search covers the two of them.
        EXPECT_EQ(texto.find("4111222233334444"), std::string::npos) << e.funcao << " " << e.rotulo;
        EXPECT_EQ(texto.find("987654"), std::string::npos) << e.funcao << " " << e.rotulo;
        // rfind from position 0 is a prefix test: it matches only entries that begin with this
        // text.
        if (texto.rfind("Coletou campo", 0) == 0) tamanhos.push_back(texto);
    }
    // One entry for each captured field, in request order: track 2, track 1, PIN. The lengths are
    // the only trace of the values.
    EXPECT_EQ(tamanhos, (std::vector<std::string>{
                            "Coletou campo 151 com tamanho " + std::to_string(kTrilha2.size()),
                            "Coletou campo 150 com tamanho " + std::to_string(kTrilha1.size()),
                            "Coletou campo 153 com tamanho 6"}));
}

} // namespace
