/*
 * Carries requests and results to the host's two callbacks and turns their answers into return
 * codes or aborts. ColetaCampo is the centre: it spaces out interrupt polls, traces the call, runs
 * the callback, traces the answer, by length where its type is sensitive, and then decides whether
 * to abort. RecebeResultado follows a similar path for results. The published variants and
 * ConsultaInterrupcaoHost wrap these two for outside callers and record an abort instead of
 * letting it unwind. One file-local state holds callbacks, throttle and flags without a lock; only
 * the direct-read interrupt is atomic.
 */
#include "session/DialogoHost.h"

#include "PlatMensagens.h"
#include "PlatRelogio.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Mensagens.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Set from another thread by the export that interrupts the direct card read.
std::atomic<int32_t> interrupcaoLeCartaoDireto{0};


struct EstadoDialogo {
    CatalogoMensagens* catalogo = nullptr;
    FuncaoColetaCampo coleta = nullptr;
    FuncaoRecebeResultado resultado = nullptr;
    int32_t identificaMensagens = 0;
    int32_t abortaAoCancelar = 1;
    int32_t falhaConexao = 0;
    bool houveVerificacao = false; // a command 23 reached the host
    uint64_t ultimaVerificacao = 0;
    // Polls since the last traced one; ColetaCampo uses it to trace one poll in ten.
    int32_t contadorVerificacao = 0;
    int32_t interrupcao = 0;
    void (*abortaPinPad)() = nullptr;
    FuncaoFimEspera testeFim = nullptr;
    uint16_t segundosEspera = 0;
    uint64_t inicioEspera = 0;
};
EstadoDialogo estado;

bool ComandoDeMensagem(int32_t comando) {
    return comando == CMD_MENSAGEM_OPERADOR || comando == CMD_MENSAGEM_CLIENTE ||
           comando == CMD_MENSAGEM || comando == CMD_MENSAGEM_ESPERA;
}

void TraceChamadaColeta(int32_t comando, int32_t tipoCampo, uint16_t minimo, uint16_t maximo,
                        const char* dados) {
    char texto[128];
    // Both sizes are shown signed, as the callback receives them: 65535 is traced as -1.
    std::snprintf(texto, sizeof texto, "Cmd=%d; TipoCampo=%d; Min=%d; Max=%d",
                  static_cast<int>(static_cast<uint16_t>(comando)), static_cast<int>(tipoCampo),
                  static_cast<int>(static_cast<int16_t>(minimo)),
                  static_cast<int>(static_cast<int16_t>(maximo)));
    GrupoTrace grupo;
    TraceTexto("ColetaCampo/C", "Comando", texto);
    // A refusal of the parameter text shows part of it: censored as the text itself is.
    if (dados) TraceTexto("ColetaCampo/C", "DadosComando", TextoParametrosCensurado(dados));
}

// Length of the answer, never past the buffer the caller gave.
int32_t TamanhoResposta(const char* buffer, uint16_t maximo) {
    // The bound is tested before the byte is read, so an answer that fills the buffer without a
    // NUL still stops at maximo.
    std::size_t n = 0;
    while (n < maximo && buffer[n]) ++n;
    return static_cast<int32_t>(n);
}

void AbortaPorInterrupcao() {
    // The PIN pad is stopped first because AbortaTransacao can leave by an exception, and nothing
    // after it would then run.
    if (estado.abortaPinPad) estado.abortaPinPad();
    AbortaTransacao(-2);
}

// Apart from the dialogue's state: the menus write it between their calls to the host.
char textoMenu[TAMANHO_TEXTO_MENU] = {};

void TraceTamanhoCampo(int32_t tipo, int32_t tamanho) {
    char texto[96];
    std::snprintf(texto, sizeof texto, "Coletou campo %d com tamanho %d", static_cast<int>(tipo),
                  static_cast<int>(tamanho));
    TraceTexto("ColetaCampo/R", "Campo", texto);
}

// An item "N=valor" of the host's field list: in clear unless N is a sensitive type; an
// item that does not read as one is traced by its length.
void TraceItemListaCampos(const char* item, int32_t tamanho) {
    int32_t tipo = 0, digitos = 0;
    // Stopping at nine digits keeps the type within int32_t. For "121=1234" the loop leaves tipo
    // 121 and digitos 3; type 121 is sensitive, so only the value's length is traced, 8 - 3 - 1 =
    // 4.
    while (digitos < tamanho && digitos < 9 && item[digitos] >= '0' && item[digitos] <= '9')
        tipo = tipo * 10 + (item[digitos++] - '0');
    const bool legivel = digitos > 0 && digitos < tamanho && item[digitos] == '=';
    if (tamanho == 0 || (legivel && !CampoSigiloso(tipo)))
        TraceTexto("ColetaCampo/R", "Campo", item);
    else
        TraceTamanhoCampo(legivel ? tipo : -1, legivel ? tamanho - digitos - 1 : tamanho);
}

} // namespace

void DefineCatalogoDialogo(CatalogoMensagens* catalogo) {
    estado.catalogo = catalogo;
}

const char* TextoMensagem(int32_t numero) {
    return ObtemMensagem(estado.catalogo, numero);
}

void DefineTextoMensagem(int32_t numero, const char* texto) {
    // Without a catalogue the new text is dropped silently.
    if (estado.catalogo) DefineMensagem(estado.catalogo, numero, texto);
}

void DefineCallbacksHost(FuncaoColetaCampo coleta, FuncaoRecebeResultado resultado) {
    estado.coleta = coleta;
    estado.resultado = resultado;
}

void DefineIdentificaMensagens(int32_t ativo) {
    estado.identificaMensagens = ativo;
}

int32_t ColetaCampo(int32_t Comando, int32_t TipoCampo, uint16_t TamanhoMinimo,
                    uint16_t TamanhoMaximo, const char* DadosComando, char* Buffer,
                    bool respostaSigilosa) {
    const bool verificacao = static_cast<uint16_t>(Comando) == CMD_VERIFICA_INTERRUPCAO;
    if (verificacao) {
        if (estado.houveVerificacao) {
            // Only the rest of the interval is slept: a poll 120 ms after the previous one waits
            // 380 ms. The first poll has no predecessor and goes out at once.
            const uint64_t passou = plat::RelogioMilissegundos() - estado.ultimaVerificacao;
            if (passou < INTERVALO_VERIFICA_INTERRUPCAO_MS)
                plat::Dorme(static_cast<uint32_t>(INTERVALO_VERIFICA_INTERRUPCAO_MS - passou));
        }
    } else {
        // Any other command restarts the count, so the first poll after it is traced.
        estado.contadorVerificacao = 0;
    }
    // In an unbroken run, polls 1, 11, 21 and so on are traced: a traced poll leaves the counter
    // at 1, and the tenth one after it finds it at 10.
    const bool rastreia = estado.contadorVerificacao % 10 == 0;
    // Unless IdentificaMensagens is on, the host gets -1 instead of the message's identifier.
    // Negative types pass unchanged.
    if (ComandoDeMensagem(static_cast<uint16_t>(Comando)) && TipoCampo >= 0 &&
        !estado.identificaMensagens)
        TipoCampo = -1;
    if (rastreia) TraceChamadaColeta(Comando, TipoCampo, TamanhoMinimo, TamanhoMaximo, DadosComando);

    // With no callback registered the call counts as cancelled, and the abort rule below applies
    // to it too.
    int32_t resposta = COLETA_CANCELA;
    TraceEscreveRetidas();
    if (estado.coleta)
        resposta = estado.coleta(Comando, TipoCampo, static_cast<int16_t>(TamanhoMinimo),
                                 static_cast<int16_t>(TamanhoMaximo),
                                 const_cast<char*>(DadosComando), Buffer);
    // The terminator lands at index TamanhoMaximo, so the caller's buffer needs TamanhoMaximo + 1
    // bytes. With a maximum of 0 the buffer is neither terminated nor traced.
    if (Buffer && TamanhoMaximo > 0) Buffer[TamanhoMaximo] = '\0';
    if (resposta == COLETA_CANCELA) estado.falhaConexao = 0;
    {
        GrupoTrace grupo;
        // A poll skipped by the one-in-ten rule is traced after all when its answer is not 0, so
        // that answer never stands in the trace without its call.
        if (resposta != 0 && !rastreia)
            TraceChamadaColeta(Comando, TipoCampo, TamanhoMinimo, TamanhoMaximo, DadosComando);
        if (resposta != 0 || rastreia) TraceInteiro("ColetaCampo/R", "Sts", resposta);

        if (Buffer && TamanhoMaximo > 0) {
            const int32_t n = static_cast<int32_t>(TamanhoResposta(Buffer, TamanhoMaximo));
            // Here the field type comes inside the answer, as "N=valor", so TipoCampo cannot tell
            // whether the content is sensitive.
            if (static_cast<uint16_t>(Comando) == CMD_OBTEM_LISTA_CAMPOS)
                TraceItemListaCampos(Buffer, n);
            else if (respostaSigilosa || CampoSigiloso(TipoCampo))
                TraceTamanhoCampo(TipoCampo, n);
            else
                TraceTexto("ColetaCampo/R", "Campo", Buffer);
        }
    }

    // The throttle is updated before any abort, which could leave the function by an exception. On
    // a poll only an interrupt aborts; a cancel is just returned, whatever abortaAoCancelar says.
    if (verificacao) {
        estado.houveVerificacao = true;
        // The clock is read after the callback returns, so the interval runs from the end of one
        // poll to the start of the next.
        estado.ultimaVerificacao = plat::RelogioMilissegundos();
        if (rastreia) estado.contadorVerificacao = 0;
        ++estado.contadorVerificacao;
        if (resposta == COLETA_INTERROMPE) AbortaPorInterrupcao();
    } else if (resposta == COLETA_INTERROMPE) {
        AbortaPorInterrupcao();
    } else if (resposta == COLETA_CANCELA && estado.abortaAoCancelar) {
        AbortaTransacao(-2);
    }
    return resposta;
}

int32_t RecebeResultado(int32_t TipoCampo, const char* Texto) {
    if (!Texto) Texto = "";
    {
        GrupoTrace grupo;
        TraceInteiro("RecebeResultado/C", "TipoCampo", TipoCampo);
        if (CampoSigiloso(TipoCampo)) {
            char texto[96];
            std::snprintf(texto, sizeof texto, "Recebeu campo %u com tamanho %d",
                          static_cast<unsigned>(static_cast<uint32_t>(TipoCampo)),
                          static_cast<int>(std::strlen(Texto)));
            TraceTexto("RecebeResultado/C", "Resultado", texto);
        } else {
            TraceTexto("RecebeResultado/C", "Resultado", Texto);
        }
    }
    int32_t resposta = COLETA_CANCELA;
    TraceEscreveRetidas();
    if (estado.resultado) resposta = estado.resultado(TipoCampo, const_cast<char*>(Texto));
    TraceInteiro("RecebeResultado/R", "Sts", resposta);
    // A cancel aborts only while abortaAoCancelar is set; an interrupt aborts regardless of it.
    // Both tests come after the answer has been traced.
    if (resposta == COLETA_CANCELA && estado.abortaAoCancelar) AbortaTransacao(-2);
    if (resposta == COLETA_INTERROMPE) AbortaPorInterrupcao();
    return resposta;
}

int32_t RecebeResultadoInteiro(int32_t TipoCampo, int32_t valor) {
    // Sixteen bytes hold the longest value, "-2147483648", which takes 11 characters and the NUL.
    char texto[16];
    std::snprintf(texto, sizeof texto, "%d", static_cast<int>(valor));
    return RecebeResultado(TipoCampo, texto);
}

int32_t CampoSigiloso(int32_t TipoCampo) {
    switch (TipoCampo) {
    case 121: case 122: case 150: case 151: case 152: case 153:
    case 512: case 513: case 514: case 653: case 654: case 670: case 2008: case 2009:
    case 2109: // the private-label chip card's temporary PIN block
    case 2015: // the gift-card query's card number
    case 500:
    case 530:
    case 531: // supervisor and operator codes
    case 1207: // pharmacy seller password
        return 1;
    default:
        // Both ends belong to the range: 2021 and 2046 give 1, while 2020 and 2047 give 0.
        return TipoCampo >= 2021 && TipoCampo <= 2046;
    }
}

void DesabilitaInterrupcaoResultado() {
    estado.abortaAoCancelar = 0;
}
void HabilitaInterrupcaoResultado() {
    estado.abortaAoCancelar = 1;
}
int32_t AbortaAoCancelar() {
    return estado.abortaAoCancelar;
}

// Saving the old value, rather than assuming 1, lets scopes nest: an inner one restores 0 and the
// outer one then restores what it found. The destructor also runs when an abort unwinds the scope.
SemAbortoAoCancelar::SemAbortoAoCancelar() : antes_(estado.abortaAoCancelar) {
    estado.abortaAoCancelar = 0;
}
SemAbortoAoCancelar::~SemAbortoAoCancelar() {
    estado.abortaAoCancelar = antes_;
}

int32_t ObtemFalhaConexao() {
    return estado.falhaConexao;
}
void DefineFalhaConexao(int32_t falha) {
    estado.falhaConexao = falha;
}

int32_t CLINAVRO_CALL ColetaCampoPublicado(int32_t comando, int32_t tipoCampo, int16_t minimo,
                                           int16_t maximo, char* dados, char* buffer) {
    try {
        return ColetaCampo(comando, tipoCampo, static_cast<uint16_t>(minimo),
                           static_cast<uint16_t>(maximo), dados, buffer);
    } catch (const AbortoTransacao& aborto) {
        RegistraAbortoPendente(aborto.valor);
    } catch (...) {
    }
    // Reached only after an exception. One other than AbortoTransacao leaves no pending abort, so
    // this cancel is its only trace for the caller.
    return COLETA_CANCELA;
}

int32_t CLINAVRO_CALL RecebeResultadoPublicado(int32_t tipoCampo, char* texto) {
    try {
        return RecebeResultado(tipoCampo, texto);
    } catch (const AbortoTransacao& aborto) {
        RegistraAbortoPendente(aborto.valor);
    } catch (...) {
    }
    return COLETA_CANCELA;
}

void DefineAbortaPinPadCompartilhado(void (*aborta)()) {
    estado.abortaPinPad = aborta;
}

int16_t CLINAVRO_CALL ConsultaInterrupcaoHost() {
    // The callback may write its answer here although the maximum passed is 0; ColetaCampo then
    // leaves the buffer alone, and the zeros make an untouched one read as no request to stop.
    char resposta[2] = {0, 0};
    int32_t r;
    try {
        r = ColetaCampo(CMD_VERIFICA_INTERRUPCAO, -1, 0, 0, nullptr, resposta);
    } catch (const AbortoTransacao& aborto) {
        // Device code is on the stack: the abort is thrown once its call returns.
        RegistraAbortoPendente(aborto.valor);
        estado.interrupcao = 1;
        return 1;
    } catch (...) {
        // Nothing may unwind through the device's frame: any failure stops the wait.
        estado.interrupcao = 1;
        return 1;
    }
    // Either sign stops the wait: a return other than 0, or '1' as the first character. The flag
    // stays set until LimpaInterrupcaoHost or a restart of the dialogue, so a waiter must clear it
    // before relying on it again.
    if (r != 0 || resposta[0] == '1') {
        estado.interrupcao = 1;
        return 1;
    }
    return 0;
}

int32_t ObtemInterrupcaoHost() {
    return estado.interrupcao;
}
void LimpaInterrupcaoHost() {
    estado.interrupcao = 0;
}

int16_t CLINAVRO_CALL VerificaInterrupcaoLeCartaoDireto() {
    plat::ProcessaMensagensJanela();
    // Reading does not consume the flag: it keeps answering 1 until
    // DefineInterrupcaoLeCartaoDireto stores 0.
    return static_cast<int16_t>(interrupcaoLeCartaoDireto.load() != 0);
}

void DefineInterrupcaoLeCartaoDireto(int32_t interrompe) {
    interrupcaoLeCartaoDireto.store(interrompe);
}

// Must run before the wait that uses VerificaFimEsperaLeCartaoDireto, since it starts the clock. A
// null testFim leaves only the time limit, and 0 seconds means no limit.
void IniciaEsperaLeCartaoDireto(FuncaoFimEspera testeFim, uint16_t segundos) {
    estado.testeFim = testeFim;
    estado.segundosEspera = segundos;
    estado.inicioEspera = plat::RelogioMilissegundos();
}

int16_t CLINAVRO_CALL VerificaFimEsperaLeCartaoDireto() {
    plat::ProcessaMensagensJanela();
    if (estado.testeFim && estado.testeFim() != 0) return 1;
    // The limit must be exceeded, not just reached: with 30 seconds the wait ends once more than
    // 30000 ms have passed.
    if (estado.segundosEspera > 0 &&
        plat::RelogioMilissegundos() - estado.inicioEspera >
            static_cast<uint64_t>(estado.segundosEspera) * 1000u)
        return 1;
    return 0;
}

void ReiniciaDialogoHost() {
    CatalogoMensagens* catalogo = estado.catalogo;
    const FuncaoColetaCampo coleta = estado.coleta;
    const FuncaoRecebeResultado resultado = estado.resultado;
    // Only the catalogue and the two host callbacks survive. The PIN-pad abort hook, the message
    // identification setting and the wait test go back to their defaults and must be set again;
    // the menu text and the direct-read flag live outside this record and keep their values.
    estado = EstadoDialogo{};
    estado.catalogo = catalogo;
    estado.coleta = coleta;
    estado.resultado = resultado;
}

void RestauraTextosTransacao() {
    DefineTextoMensagem(22, TextoMensagem(306));
}

int32_t ExibeTrnNaoHabilitada(PassoFluxo*) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(164), nullptr);
    return -3;
}

int32_t RetornaOpcoesSupervisor() {
    int32_t r = RecebeResultado(730, "0");
    // An answer other than 0 does not end the loop; only an abort does. Earlier answers are
    // overwritten by the last.
    for (const int32_t v : {0, 2, 3, 4, 5, 6, 50})
        r = RecebeResultadoInteiro(731, v);
    return r;
}

std::string ItemMenuServidor(int32_t numero, std::string_view texto) {
    std::string item = std::to_string(numero) + ":";
    item.append(texto);
    // The replacement runs before the closing ';' is added, which must stay: number 3 with "A;B"
    // becomes "3:A,B;".
    std::replace(item.begin(), item.end(), ';', ',');
    item += ';';
    return item;
}

char* TextoMenu() {
    return textoMenu;
}
