/*
 * Runs data-collection steps against a scripted host and fake PIN pad functions, checking the
 * return code, the text left in the field store and what the host was sent. The fixture resets
 * state that outlives a test: the transaction, the PIN pad slot table, the service callbacks and
 * the scripts of PinPadFalso. A test then fills the device slots it needs, queues answers and
 * calls a step directly, or lets InterpretaFluxo drive a short flow when a retry or a return to an
 * earlier step matters. Answers must be queued before the step that consumes them.
 */
#include "security/TabelaDigitosPinPad.h"
#include "session/TabelaFuncoesPinPad.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/InterpretaFluxo.h"
#include "engine/ServicosMotor.h"
#include "session/Modulos.h"
#include "session/OperacoesModulos.h"
#include "engine/PassosColeta.h"
#include "session/PontoAborto.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Mensagens.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>

namespace {

// Builds a collection record with field type 600, minimum length 0 and no callbacks or successor,
// so the slot number in campo is what selects the behaviour under test.
PassoFluxo Coleta(int32_t campo, uint16_t maximo = 20, uint32_t mensagem = 0) {
    return {PASSO_COLETA, mensagem, campo, 600, 0, maximo, 0, nullptr, nullptr, nullptr, nullptr};
}

// A PIN pad whose PIN reads answer scripted blocks and whose card reads answer tracks.
struct PinPadFalso {
    // Consumed from the front, one block per PIN read; an empty queue makes the read return -2.
    static inline std::deque<std::string> blocos;
    // Returned after a block has been copied out, so a test can pair a filled buffer with a
    // failing result.
    static inline int32_t resultadoSenha = RET_PROXIMO;
    static inline std::string mensagem;
    static inline std::string chave, conta;
    // Snapshot of the abort-on-cancel flag taken inside the read. The step changes the flag just
    // around the device call, so it can't be observed from the test body.
    static inline int32_t abortouEmLeitura = 0;
    static inline std::deque<std::pair<std::string, std::string>> trilhas; // track1, track2
    static inline int32_t resultadoCartao = RET_PROXIMO;
    // When nonzero, a read calls the abort callback it was given before answering, as a device
    // polling during its wait would.
    static inline int32_t consultaDurante = 0;

    // Records the message, key and account before any early return, so they can be checked for a
    // failed read too. The three pointers must not be null, because they are copied into strings.
    // The block is copied without a length check, so scripted blocks have to fit the caller's
    // buffer.
    static int32_t CLINAVRO_CALL LeSenha(char* k, char* c, char* bloco, FuncaoAbortaEspera aborta,
                                         char* msg) {
        mensagem = msg;
        chave = k;
        conta = c;
        abortouEmLeitura = AbortaAoCancelar();
        if (consultaDurante && aborta()) return -2;
        if (blocos.empty()) return -2;
        std::strcpy(bloco, blocos.front().c_str());
        blocos.pop_front();
        return resultadoSenha;
    }
    static int32_t CLINAVRO_CALL LeCartaoMensagem(int32_t, char* t1, char* t2,
                                                  FuncaoAbortaEspera aborta) {
        abortouEmLeitura = AbortaAoCancelar();
        if (consultaDurante && aborta()) return -2;
        // With the queue empty the track buffers stay untouched and the result is still returned.
        // Under the default RET_PROXIMO this is a read that succeeds but yields no tracks, the
        // case behind the retry question.
        if (resultadoCartao < 0 || trilhas.empty()) return resultadoCartao;
        std::strcpy(t1, trilhas.front().first.c_str());
        std::strcpy(t2, trilhas.front().second.c_str());
        trilhas.pop_front();
        return resultadoCartao;
    }
};

// Key service that succeeds with a fixed text; the secret-field test expects the same text to
// arrive at the PIN read.
int32_t Chave(int32_t, char* chave, int32_t tamanho) {
    std::snprintf(chave, static_cast<std::size_t>(tamanho), "010123456789ABCDEF");
    return 0;
}
int32_t Conectado() {
    return 1;
}
int32_t entregas = 0;
// Counts deliveries, so a test can tell that a card was handed over exactly once.
int32_t Entrega(int32_t, int32_t, int32_t, int32_t, int32_t) {
    ++entregas;
    return 0;
}

// The scripted host is a member and starts fresh for each test, while the PinPadFalso members are
// static and carry over. SetUp therefore resets the scripts and results; the recorded chave,
// conta, mensagem and abortouEmLeitura keep their old values until the next read.
class PassosColetaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        catalogo = CriaCatalogoMensagens();
        DefineCatalogoDialogo(catalogo);
        DefineMensagem(catalogo, 258, "Senhas Nao Coincidem");
        DefineMensagem(catalogo, 1431, "Repita a Senha Internet");
        DefineMensagem(catalogo, 4617, "Erro de Leitura. Tentar novamente?");
        ReiniciaEstadoTransacao();
        // Starts with every device slot empty. Tests install the function they need, and the ones
        // that expect -43 rely on the slot being unfilled.
        FuncoesPinPad() = TabelaFuncoesPinPad{};
        DefineServicosColeta({Entrega, Conectado, nullptr, Chave, nullptr});
        PinPadFalso::blocos.clear();
        PinPadFalso::trilhas.clear();
        PinPadFalso::resultadoSenha = RET_PROXIMO;
        PinPadFalso::resultadoCartao = RET_PROXIMO;
        PinPadFalso::consultaDurante = 0;
        entregas = 0;
    }
    void TearDown() override {
        EncerraTransacao();
        FuncoesPinPad() = TabelaFuncoesPinPad{};
        InstalaServicosMotor();
        // The dialogue lets go of the catalogue before it is destroyed, otherwise it would be left
        // with a dangling pointer.
        DefineCatalogoDialogo(nullptr);
        DestroiCatalogoMensagens(catalogo);
    }
    CatalogoMensagens* catalogo = nullptr;
    HostRoteirizado host;
};

// The slot number decides the host command, the clean-up of the answer and the length limit.
// Amount slots keep the digits without leading zeros: "R$ 1.234,50" becomes "123450", "0,05"
// becomes "5" and "000" becomes an empty text that is still stored. Slots 30 and 158 lose the
// outer spaces, while slot 9 keeps them.
TEST_F(PassosColetaTest, FieldModesBySlot) {
    struct Caso {
        int32_t campo;
        std::string resposta;
        int32_t comando;
        std::string guardado;
        uint16_t maximoVisto;
    };
    const Caso casos[] = {
        {0, "R$ 1.234,50", CMD_COLETA_VALOR, "123450", 20},
        {2, "0,05", CMD_COLETA_VALOR, "5", 20},
        {365, "000", CMD_COLETA_VALOR, "", 20},
        {3, "123456789012345678901234567", CMD_COLETA_CHEQUE, "123456789012345678901234567", 30},
        {30, "  8369000 ", CMD_COLETA_CODIGO_BARRAS, "8369000", 20},
        {158, " 4111 ", CMD_COLETA_CAMPO_158, "4111", 20},
        {9, "  livre ", CMD_COLETA_CAMPO, "  livre ", 20},
        {5, "12345678901", CMD_COLETA_CAMPO, "12345678901", 11},
    };
    ArmazenaCampo(4, "0"); // document kind 0: the CPF field takes 11 characters
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.campo);
        PassoFluxo p = Coleta(c.campo, 30);
        // Slot 3 keeps the limit of 30 because its answer has 27 characters. The others ask for
        // 20, which makes the reduction to 11 for slot 5 visible in maximoVisto.
        if (c.campo != 3) p.TamanhoMaximo = 20;
        host.Responde(c.resposta);
        EXPECT_EQ(ExecutaPassoColeta(&p), RET_PROXIMO);
        // Must stop the test on null, since the next line builds a string from the pointer.
        ASSERT_NE(ObtemCampo(c.campo), nullptr);
        EXPECT_EQ(std::string(ObtemCampo(c.campo)), c.guardado);
        EXPECT_EQ(host.coletas.back().comando, c.comando);
        EXPECT_EQ(host.coletas.back().maximo, c.maximoVisto);
    }
    EXPECT_STREQ(ObtemCampo(14), "4111"); // slot 158 also fills slot 14
}

// Covers back and cancel, then the sibling step kinds, each of which sends its own command but
// stores the answer in the record's slot in the same way.
TEST_F(PassosColetaTest, HostAnswersOfAFieldStep) {
    PassoFluxo p = Coleta(9);
    host.Responde("", COLETA_VOLTA);
    EXPECT_EQ(ExecutaPassoColeta(&p), RET_VOLTA_1);
    // With this switched off, a cancel comes back as the result -2 instead of unwinding to an
    // abort point, and there is no abort point around this call.
    DesabilitaInterrupcaoResultado();
    host.Responde("", COLETA_CANCELA);
    EXPECT_EQ(ExecutaPassoColeta(&p), -2);
    PassoFluxo silencioso{PASSO_OBTEM_CAMPO, 0, 42, 519, 0, 8, 0, nullptr, nullptr, nullptr,
                          nullptr};
    host.RespondeComando(CMD_OBTEM_CAMPO, "PLANO1");
    EXPECT_EQ(ExecutaPassoObtemCampo(&silencioso), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(42), "PLANO1");
    // Tells an empty text that was sent apart from no data at all, which dados alone could not
    // show.
    EXPECT_TRUE(host.coletas.back().temDados);
    EXPECT_EQ(host.coletas.back().dados, "");
    PassoFluxo pergunta{PASSO_PERGUNTA, 0, 43, 5011, 0, 1, 0, nullptr, nullptr, nullptr, nullptr};
    host.RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(ExecutaPassoPergunta(&pergunta), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(43), "1");
    PassoFluxo comMensagem = Coleta(44);
    host.RespondeComando(CMD_COLETA_CAMPO_PASSO5, "abc");
    EXPECT_EQ(ExecutaPassoColetaMensagem(&comMensagem), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(44), "abc");
    // The record carries no callback, and this step kind fails with -100 without one.
    PassoFluxo semFuncao = Coleta(45);
    EXPECT_EQ(ExecutaPassoColetaFuncao(&semFuncao), -100);
}

// A typed number in slot 14 replaces a card read earlier, so the old track in slot 7 has to
// disappear. The host receives the first six digits under type 136: 4111111111111111 gives
// "411111".
TEST_F(PassosColetaTest, TypedCardNumber) {
    ArmazenaCampo(7, "trilha antiga");
    PassoFluxo p = Coleta(14, 19);
    host.Responde("4111111111111111");
    EXPECT_EQ(ExecutaPassoColeta(&p), RET_PROXIMO);
    EXPECT_EQ(ObtemCampo(7), nullptr);
    EXPECT_STREQ(ObtemCampo(14), "4111111111111111");
    EXPECT_EQ(entregas, 1);
    ASSERT_FALSE(host.resultados.empty());
    EXPECT_EQ(host.resultados.back().tipoCampo, 136);
    EXPECT_EQ(host.resultados.back().texto, "411111");
    // Without a server connection a typed card cannot go on.
    DefineServicosColeta({Entrega, nullptr, nullptr, Chave, nullptr});
    host.Responde("5555666677778888");
    EXPECT_EQ(ExecutaPassoColeta(&p), -5);
}

// The first entry of a pair is stored, and the repeated entry is compared with that stored block.
// A mismatch shows one wait message and returns a code that sends the flow back.
TEST_F(PassosColetaTest, RepeatedPasswordsAreComparedWithTheFirst) {
    FuncoesPinPad().LeSenha = PinPadFalso::LeSenha;
    struct Caso {
        int32_t primeiro, repetido;
        const char* bloco1;
        const char* bloco2;
        int32_t esperado;
    };
    // Most mismatches return RET_VOLTA_1, but slot 233 goes back to label 12. The second row
    // differs from the first in its last character alone, so a comparison that stops early would
    // be caught.
    const Caso casos[] = {
        {197, 198, "AAAA000011112222", "AAAA000011112222", RET_PROXIMO},
        {197, 198, "AAAA000011112222", "AAAA000011112223", RET_VOLTA_1},
        {199, 202, "B1", "B2", RET_VOLTA_1},
        {200, 203, "C1", "C1", RET_PROXIMO},
        {201, 204, "D1", "D2", RET_VOLTA_1},
        {166, 233, "E1", "E2", RetornoVoltaRotulo(12)},
        {166, 233, "E1", "E1", RET_PROXIMO},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::to_string(c.repetido) + c.bloco2);
        PinPadFalso::blocos = {c.bloco1, c.bloco2};
        PassoFluxo a = Coleta(c.primeiro), b = Coleta(c.repetido);
        // The host keeps its calls from one case to the next, so the check is on growth: no new
        // message on a match, exactly one on a mismatch.
        const std::size_t esperas = host.ChamadasDe(CMD_MENSAGEM_ESPERA).size();
        EXPECT_EQ(ExecutaPassoColeta(&a), RET_PROXIMO);
        EXPECT_EQ(PinPadFalso::abortouEmLeitura, 0); // read with abort-on-cancel cleared
        EXPECT_EQ(AbortaAoCancelar(), 1);            // and restored afterwards
        EXPECT_EQ(ExecutaPassoColeta(&b), c.esperado);
        const auto depois = host.ChamadasDe(CMD_MENSAGEM_ESPERA);
        if (c.esperado == RET_PROXIMO) {
            EXPECT_EQ(depois.size(), esperas);
        } else {
            ASSERT_EQ(depois.size(), esperas + 1);
            EXPECT_EQ(depois.back().dados, "Senhas Nao Coincidem");
        }
    }
    // In a flow, a mismatch goes back to the first password.
    PassoFluxo fluxo[3] = {Coleta(197), Coleta(198),
                           {PASSO_FIM, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}};
    // X1 and X2 differ, so the flow returns to slot 197 and reads again; X3 and X3 agree and the
    // flow ends with 0. The empty queue confirms that four reads took place.
    PinPadFalso::blocos = {"X1", "X2", "X3", "X3"};
    EXPECT_EQ(InterpretaFluxo(fluxo), 0);
    EXPECT_TRUE(PinPadFalso::blocos.empty());
    EXPECT_EQ(PinPadFalso::mensagem, "Repita a Senha Internet"); // the customer text
}

// The secret fields go under the entry key with the built-in account, never the card's.
TEST_F(PassosColetaTest, SecretFieldsAreReadWithTheBuiltInAccount) {
    FuncoesPinPad().LeSenha = PinPadFalso::LeSenha;
    // Puts a real candidate in the card slot, so a step that took the account from there would
    // fail the comparison below.
    ArmazenaCampo(14, "4111111111111111");
    char embutida[kTamanhoTextoDigitosPinPad];
    CopiaContaDigitosPinPad(embutida);
    for (int32_t campo : {165, 166, 197, 199}) {
        SCOPED_TRACE(campo);
        PinPadFalso::blocos = {"0123456789ABCDEF"};
        // Cleared in each round so that the account of the previous read cannot satisfy the check.
        PinPadFalso::conta.clear();
        PassoFluxo p = Coleta(campo);
        EXPECT_EQ(ExecutaPassoColeta(&p), RET_PROXIMO);
        EXPECT_EQ(PinPadFalso::chave, "010123456789ABCDEF");
        EXPECT_EQ(PinPadFalso::conta, embutida);
        ASSERT_NE(ObtemCampo(campo), nullptr);
        EXPECT_STREQ(ObtemCampo(campo), "0123456789ABCDEF");
    }
}

// A PIN pad that fills the whole PIN-block buffer it was given, with no terminator.
int32_t CLINAVRO_CALL LeSenhaSemTerminador(char*, char*, char* bloco, FuncaoAbortaEspera,
                                           char*) {
    // Writes 64 bytes, so the buffer handed over by the step must be at least that long.
    std::memset(bloco, 'F', 64);
    return RET_PROXIMO;
}

TEST_F(PassosColetaTest, PinBlockWithoutTerminatorIsCutToItsBuffer) {
    FuncoesPinPad().LeSenha = LeSenhaSemTerminador;
    PassoFluxo p = Coleta(165);
    EXPECT_EQ(ExecutaPassoColeta(&p), RET_PROXIMO);
    ASSERT_NE(ObtemCampo(165), nullptr);
    // One byte of the 64 is given up for the terminator, leaving 63 characters in the slot.
    EXPECT_EQ(std::string(ObtemCampo(165)), std::string(63, 'F'));
}

// Takes away one requirement at a time: the device function, the key service, a successful read,
// the fleet-card operation and the registered operator password. The first, second and fourth give
// -43; the other two give -2.
TEST_F(PassosColetaTest, PasswordEntriesWithoutADeviceFail) {
    PassoFluxo p = Coleta(165);
    EXPECT_EQ(ExecutaPassoColeta(&p), -43); // no PIN-read slot filled
    FuncoesPinPad().LeSenha = PinPadFalso::LeSenha;
    DefineServicosColeta({Entrega, Conectado, nullptr, nullptr, nullptr});
    EXPECT_EQ(ExecutaPassoColeta(&p), -43); // no key for the entry
    DefineServicosColeta({Entrega, Conectado, nullptr, Chave, nullptr});
    PinPadFalso::blocos = {"B"};
    // The fake still copies "B" into the buffer, yet the step must pass on the negative result.
    PinPadFalso::resultadoSenha = -2;
    EXPECT_EQ(ExecutaPassoColeta(&p), -2);
    // Changes a copy of the current table, so the remaining operations stay as they were.
    OperacoesModulos semFrota = OperacoesDosModulos();
    semFrota.senhaCartaoFrota = nullptr; // the fleet-card module withdrawn
    DefineOperacoesModulos(semFrota);
    for (int32_t campo : {253, 254, 255, 268}) {
        PassoFluxo q = Coleta(campo);
        EXPECT_EQ(ExecutaPassoColeta(&q), -43) << campo;
    }
    PassoFluxo atual = Coleta(332);
    EXPECT_EQ(ExecutaPassoColeta(&atual), -2); // no operator password registered
    // The count spans the whole test: slot 332 shows one message, and the failures before it
    // showed none.
    EXPECT_EQ(host.ChamadasDe(CMD_MENSAGEM_ESPERA).size(), 1u);
}

TEST_F(PassosColetaTest, CardRead) {
    PassoFluxo p = Coleta(7);
    EXPECT_EQ(ExecutaPassoColeta(&p), -43); // no card-read slot filled
    FuncoesPinPad().LeCartaoMensagem = PinPadFalso::LeCartaoMensagem;
    // Pairs are track 1, then track 2, while the slots run the other way: track 2 goes to slot 7
    // and track 1 to slot 8.
    PinPadFalso::trilhas = {{"B4111111111111111^NOME^2912", "4111111111111111=2912101"}};
    ArmazenaCampo(14, "digitado");
    EXPECT_EQ(ExecutaPassoColeta(&p), RET_PROXIMO);
    EXPECT_EQ(PinPadFalso::abortouEmLeitura, 0);
    EXPECT_STREQ(ObtemCampo(7), "4111111111111111=2912101");
    EXPECT_STREQ(ObtemCampo(8), "B4111111111111111^NOME^2912");
    EXPECT_EQ(ObtemCampo(14), nullptr); // the typed number of an earlier entry is dropped
    EXPECT_EQ(host.resultados.back().tipoCampo, 136);
    EXPECT_EQ(host.resultados.back().texto, "411111");
    EXPECT_EQ(entregas, 1);

    // Nothing read: the retry question; "0" repeats, anything else ends with -2.
    host.RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(ExecutaPassoColeta(&p), RET_REPETE);
    EXPECT_EQ(host.ChamadasDe(CMD_PERGUNTA_SIM_NAO).back().dados,
              "Erro de Leitura. Tentar novamente?");
    EXPECT_EQ(host.ChamadasDe(CMD_PERGUNTA_SIM_NAO).back().tipoCampo, 5013);
    host.RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(ExecutaPassoColeta(&p), -2);
    // A negative device result is returned unchanged, unlike the empty read above, which leads to
    // the question.
    PinPadFalso::resultadoCartao = -43;
    EXPECT_EQ(ExecutaPassoColeta(&p), -43);
}

// With the re-read check on, a swipe is accepted when its track equals the one stored before,
// whether that is track 2 in slot 7 or track 1 in slot 8. A different card, or no earlier card at
// all, gives -100.
TEST_F(PassosColetaTest, CardReReadMustBeTheSameCard) {
    FuncoesPinPad().LeCartaoMensagem = PinPadFalso::LeCartaoMensagem;
    PassoFluxo p = Coleta(7);
    PastaTemporaria pasta;
    // The trace is opened so that the test can later look for the mismatch entries and for leaked
    // track data in the file.
    ContextoTrace* ctx = TraceAbre(1, pasta.caminho().c_str(), "coleta.dmp", "", "", 1, "");
    ASSERT_NE(ctx, nullptr);
    struct Caso {
        std::string anterior;
        bool anteriorTrilha1;
        std::string t1, t2;
        int32_t esperado;
    };
    const Caso casos[] = {
        {"4111=29", false, "", "4111=29", RET_PROXIMO},
        {"4111=29", false, "", "5555=29", -100},
        {"B4111^X", true, "B4111^X", "", RET_PROXIMO},
        {"", false, "", "4111=29", -100}, // nothing read before
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.t2 + c.t1);
        // Drops the tracks of the previous case. The last row depends on this, as it needs both
        // slots empty. The re-read check is switched on afterwards, for the new transaction.
        EncerraTransacao();
        if (!c.anterior.empty()) ArmazenaCampo(c.anteriorTrilha1 ? 8 : 7, c.anterior.c_str());
        DefineConfereCartaoRelido(1);
        PinPadFalso::trilhas = {{c.t1, c.t2}};
        const std::size_t resultados = host.resultados.size();
        EXPECT_EQ(ExecutaPassoColeta(&p), c.esperado);
        EXPECT_EQ(host.resultados.size(), resultados); // a re-read hands nothing to the host
    }
    // Closed before the file is read back, so that its contents are complete.
    TraceFecha(ctx);
    const std::string bytes = LeArquivoTodo(pasta.arquivo("coleta.dmp"));
    std::vector<EntradaTraceLida> entradas;
    TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
    int divergentes = 0;
    for (const auto& e : entradas)
        if (e.funcao == "TColeta" && e.rotulo == "LibEMV" &&
            TraceDadosComoTexto(e) == "Erro - Trilhas divergentes")
            ++divergentes;
    // One entry for each row that expects -100: the different card and the missing earlier card.
    EXPECT_EQ(divergentes, 2);
    EXPECT_EQ(bytes.find("4111=29"), std::string::npos); // tracks never reach the trace
}

// The first swipe is empty, the answer "0" repeats the step, and the second swipe decides. The
// earlier track in slot 7 has to survive the empty read, or "4111=29" would have nothing to match
// and "5555=29" could pass as a first card.
TEST_F(PassosColetaTest, RetriedReReadStillComparesWithTheCardReadBefore) {
    FuncoesPinPad().LeCartaoMensagem = PinPadFalso::LeCartaoMensagem;
    PassoFluxo fluxo[2] = {Coleta(7),
                           {PASSO_FIM, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}};
    struct Caso {
        std::string segunda;
        int32_t esperado;
    };
    const Caso casos[] = {{"4111=29", 0}, {"5555=29", -100}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.segunda);
        EncerraTransacao();
        ArmazenaCampo(7, "4111=29"); // the card of the consultation
        DefineConfereCartaoRelido(1);
        PinPadFalso::trilhas = {{"", ""}, {"", c.segunda}}; // first swipe reads nothing
        host.RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
        EXPECT_EQ(InterpretaFluxo(fluxo), c.esperado);
        EXPECT_TRUE(PinPadFalso::trilhas.empty());
    }
}

// The fake polls the abort callback during the read, and the host answers with an interrupt. The
// device function returns first, and only then does the abort unwind to the enclosing abort point.
TEST_F(PassosColetaTest, InterruptDuringACardReadAbortsAfterTheDeviceReturns) {
    FuncoesPinPad().LeCartaoMensagem = PinPadFalso::LeCartaoMensagem;
    PinPadFalso::consultaDurante = 1;
    host.RespondeComando(CMD_VERIFICA_INTERRUPCAO, "", COLETA_INTERROMPE);
    PassoFluxo fluxo[2] = {Coleta(7),
                           {PASSO_FIM, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr}};
    // The added 1000 separates the two ways out: a normal return of -2 would give 998, so a plain
    // -2 shows that the lambda was left by the abort.
    EXPECT_EQ(ExecutaSobPontoAborto([&] { return InterpretaFluxo(fluxo) + 1000; }), -2);
    EXPECT_EQ(AbortaAoCancelar(), 1); // the read's scope restored the flag while unwinding
    // A plain stop request of the host ends the read as the device reports it.
    host.RespondeComando(CMD_VERIFICA_INTERRUPCAO, "1");
    // Nothing is added here, because the flow is expected to return -2 normally.
    EXPECT_EQ(ExecutaSobPontoAborto([&] { return InterpretaFluxo(fluxo); }), -2);
}

} // namespace
