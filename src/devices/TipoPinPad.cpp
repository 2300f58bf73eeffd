/*
 * Chooses the PIN-pad kind from the settings and passes each card, PIN, question and display
 * operation to the functions installed for that kind. InicializaPinPad fills the shared estado and
 * the kind kept by the session; the later calls read both and go through a pointer in operacoes,
 * answering with a failure code when that pointer is null. Bindings must therefore install their
 * operations before InicializaPinPad, which already calls the load function. FinalizaPinPad
 * releases the library and lets the next InicializaPinPad choose again.
 */
#include "devices/TipoPinPad.h"

#include "devices/LeituraCartaoPP.h"
#include "devices/PinPadProprietario.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"

#include <cstdio>

namespace {

// Success of the PIN reads and of the card read with message. LeCartaoPinPad reports success as 0
// instead, so the two card reads convert in opposite directions.
constexpr int32_t kLido = 0x4400;
constexpr int32_t kSemDispositivo = -43;
constexpr int32_t kIndisponivel = -1;
constexpr int32_t kBibliotecaAusente = -100;
constexpr int32_t kMensagemPasseCartaoPinPad = 4661;
constexpr int32_t kSenhaMinimaPadrao = 4;
constexpr int32_t kSenhaMaximaPadrao = 8;
constexpr const char* kSecaoPinPad = "PinPad";

// Kept apart from estado so that ReiniciaTipoPinPad can reset the selection without losing the
// installed bindings. The empty initialisers make every pointer null until then.
struct OperacoesTipos {
    OperacoesPinPadCompartilhado compartilhado{};
    OperacoesNavPin navPin{};
    OperacoesPinPadSerial serial{};
};
OperacoesTipos operacoes;

// What the last selection read. The kind itself is not here but behind DefineTipoPinPad and
// ObtemTipoPinPad, so code that changes one must keep the other in step.
struct EstadoTipoPinPad {
    int32_t inicializado = 0;
    int32_t navPin = 0;          // PinPadViaNavPin
    int32_t capturaTrilha = 0;   // DevolveComandoCapturaTrilha
    int32_t capturaSenha = 0;    // DevolveComandoCapturaSenha
    int32_t sc5000 = 0;
    // A device path such as /dev/ttyUSB0 fits whole.
    char porta[64 + 1] = {};
    char configuracao[64 + 1] = {};
    char mensagemPadrao[16 + 1] = {};
    char diretorioBiblioteca[260 + 1] = {};
};
EstadoTipoPinPad estado;

const char* Ini() {
    return ArquivoConfiguracao();
}

// Where the kind's keys are read: the terminal's own section first (when configured per
// terminal), [PinPad] for a key absent or empty there.
struct SecoesPinPad {
    // sizeof counts the NUL: 8 + 8 = 16 bytes, room for the 7-character prefix, an 8-character
    // terminal id and the NUL. snprintf cuts a longer id.
    char terminal[sizeof "PinPad:" + 8] = {};
    bool porTerminal = false;
};

SecoesPinPad EscolheSecoes(int32_t porTerminal) {
    SecoesPinPad s;
    // Only the value 1 turns the terminal's own section on; 2, for instance, reads [PinPad] alone.
    s.porTerminal = porTerminal == 1;
    if (s.porTerminal)
        std::snprintf(s.terminal, sizeof s.terminal, "PinPad:%s", Configuracao().idTerminal);
    return s;
}

// Reads chave into destino; the section it came from (nullptr when empty everywhere).
template <std::size_t N>
const char* LeChavePinPad(const char* primeira, const char* chave, char (&destino)[N]) {
    // The result is the caller's own pointer or kSecaoPinPad itself, never a copy, which lets
    // InicializaPinPad compare sections by address.
    if (primeira && LeAjusteTexto(Ini(), primeira, chave, destino) > 0) return primeira;
    if (LeAjusteTexto(Ini(), kSecaoPinPad, chave, destino) > 0) return kSecaoPinPad;
    return nullptr;
}

// Points into s, so the SecoesPinPad must outlive every section name taken from it. A null result
// makes LeChavePinPad go straight to [PinPad].
const char* SecaoTerminal(const SecoesPinPad& s) {
    return s.porTerminal ? s.terminal : nullptr;
}

int32_t CarregaCompartilhado(int32_t porTerminal) {
    if (!operacoes.compartilhado.carrega) return kBibliotecaAusente;
    return operacoes.compartilhado.carrega(Ini(), porTerminal);
}

// Clears the operator display after a device read; an abort it raises is left for the
// caller to throw.
void RemoveMensagemOperador() {
    // Nothing may be thrown from here: the caller already holds the result of a finished card read
    // and still has to return it.
    try {
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    } catch (const AbortoTransacao& aborto) {
        RegistraAbortoPendente(aborto.valor);
    } catch (...) {
        // An exception of another type carries no abort value, so it is recorded as -2, the code
        // the reads use for an abort.
        RegistraAbortoPendente(-2);
    }
}

// The account text from its first digit on.
char* PrimeiroDigito(char* conta) {
    // Null stays null. "AB123" gives "123", and a text without digits gives its terminating NUL,
    // an empty account. The result points into the caller's text.
    if (!conta) return conta;
    while (*conta && (*conta < '0' || *conta > '9')) ++conta;
    return conta;
}

// The serial open and close apply only to an SC-5000 under NavPin while that library is loaded; a
// missing carregada counts as not loaded.
bool SerialNavPin() {
    return estado.navPin && operacoes.navPin.carregada && operacoes.navPin.carregada() &&
           estado.sc5000;
}

// The shared library's read needs a track-3 buffer although LeCartaoPinPad does not hand that
// track on. The destructor erases it on every way out, and copying is disabled so that no second
// copy escapes the erasure.
struct Trilha3Local {
    char dados[TAMANHO_TRILHA3_PINPAD] = {};
    Trilha3Local() = default;
    Trilha3Local(const Trilha3Local&) = delete;
    Trilha3Local& operator=(const Trilha3Local&) = delete;
    ~Trilha3Local() { ApagaBufferSeguro(dados, sizeof dados); }
};

// Modelo, and Porta and Configuracao of the section it came from; the section.
const char* LeModeloPinPad(const SecoesPinPad& secoes) {
    char modelo[16 + 1] = {};
    const char* secaoModelo = LeChavePinPad(SecaoTerminal(secoes), "Modelo", modelo);
    // The model read here decides, at every configuration.
    estado.sc5000 = ComparaTextoSemCaixa(modelo, "SC-5000") == 0 ? 1 : 0;
    // Porta and Configuracao are read from this one section, without the key-by-key fallback of
    // LeChavePinPad: a Modelo found in the terminal's section takes the port from there too.
    // Without any Modelo, [PinPad] is used.
    if (!secaoModelo) secaoModelo = kSecaoPinPad;
    LeAjusteTexto(Ini(), secaoModelo, "Porta", estado.porta);
    LeAjusteTexto(Ini(), secaoModelo, "Configuracao", estado.configuracao);
    // Cleared before any library loads, because the NavPin loading sets the folder afterwards;
    // clearing it later would lose that value.
    estado.diretorioBiblioteca[0] = '\0';
    return secaoModelo;
}

} // namespace

// ---- Kind selection ----

int32_t CLINAVRO_CALL InicializaPinPad() {
    const int32_t porTerminal = LeAjusteInteiro(Ini(), "CliNavro", "CliNavroPorTerminal");
    // A repeated call without FinalizaPinPad keeps the kind and flags already chosen. Only the
    // shared library is asked to load again, with the per-terminal setting just read.
    if (estado.inicializado)
        return ObtemTipoPinPad() == PINPAD_COMPARTILHADO ? CarregaCompartilhado(porTerminal) : 0;

    // Set before the load, so after a failed shared-library load the next call retries just the
    // load and does not choose again.
    estado.inicializado = 1;
    // The starting choice, which stands unless NavPin or complete host capture replaces it below.
    DefineTipoPinPad(PINPAD_COMPARTILHADO);
    // Every selection reads the capture flags afresh: a reconfiguration away from host
    // capture stops sending tracks and PINs to the host.
    estado.capturaTrilha = 0;
    estado.capturaSenha = 0;
    // NavPin is decided before Tipo is looked at, so under NavPin both capture flags stay 0 and no
    // card or PIN read goes to the host.
    estado.navPin = LeAjusteInteiro(Ini(), "NavPin", "PinPadViaNavPin");
    const SecoesPinPad secoes = EscolheSecoes(porTerminal);
    if (estado.navPin) {
        // The serial model is a NavPin model: its port is read before the library loads.
        LeModeloPinPad(secoes);
        DefineTipoPinPad(PINPAD_NAVPIN);
        return operacoes.navPin.carrega ? operacoes.navPin.carrega() : kBibliotecaAusente;
    }

    char tipo[16 + 1] = {};
    LeChavePinPad(SecaoTerminal(secoes), "Tipo", tipo);
    if (ComparaTextoSemCaixa(tipo, "Proprietario") == 0) {
        if (LeAjusteInteiro(Ini(), "PinPadProprietario", "DevolveComandoCapturaTrilha"))
            estado.capturaTrilha = 1;
        if (LeAjusteInteiro(Ini(), "PinPadProprietario", "DevolveComandoCapturaSenha"))
            estado.capturaSenha = 1;
        // Host capture becomes the kind only with both flags. With tracks 1 and PIN 0 the kind
        // stays shared: LeCartaoPinPad still goes to the host because it tests the flag first,
        // while LeSenhaPinPad uses the shared library.
        if (estado.capturaTrilha && estado.capturaSenha) {
            DefineTipoPinPad(PINPAD_PROPRIETARIO);
            return 0;
        }
    }

    const char* secaoModelo = LeModeloPinPad(secoes);

    const int32_t r = CarregaCompartilhado(porTerminal);
    // The kind stays shared after a failed load, and the idle text is neither read nor shown.
    if (r != 0) {
        TraceInteiro("IPPI", "Sts", r);
        return r;
    }
    char mensagem[16 + 1] = {};
    // The idle text is looked for first in the section that gave Modelo. Null when that was
    // [PinPad], which LeChavePinPad reads anyway.
    const char* outra = secaoModelo == kSecaoPinPad ? nullptr : secaoModelo;
    if (LeChavePinPad(outra, "MensagemPadrao", mensagem)) {
        CopiaTextoLimitado(estado.mensagemPadrao, mensagem, sizeof estado.mensagemPadrao);
        // Comes after the load because it goes through the shared library. Its result is not
        // checked: a display failure does not fail the configuration.
        EscreveMensagemPermanentePinPadTipo(estado.mensagemPadrao);
    }
    return 0;
}

int32_t CLINAVRO_CALL FinalizaPinPad() {
    // The flag is tested before the kind, matching the order of the selection. The result is 0
    // whatever the release functions return.
    if (estado.navPin) {
        if (operacoes.navPin.descarrega) operacoes.navPin.descarrega();
    } else if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO) {
        // The last branch serves host capture, which loads no library itself but still releases a
        // NavPin library found loaded.
        if (operacoes.compartilhado.descarrega) operacoes.compartilhado.descarrega();
    } else if (operacoes.navPin.carregada && operacoes.navPin.carregada() &&
               operacoes.navPin.descarrega) {
        operacoes.navPin.descarrega();
    }
    // The next configuration chooses the kind again, whatever the kind was.
    estado.inicializado = 0;
    return 0;
}

// ---- Card, PIN and questions ----

int32_t CLINAVRO_CALL LeCartaoPinPad(char* mensagem, char* trilha1, char* trilha2,
                                     FuncaoAbortaEspera aborta) {
    // Tested before the kind, since the flag can be set while the kind is shared. The host read
    // answers 0x4400, turned into the 0 this slot promises.
    if (estado.capturaTrilha) {
        const int32_t r = LeCartaoProprietario(mensagem, trilha1, trilha2);
        return r == kLido ? 0 : r;
    }
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO) {
        if (!operacoes.compartilhado.leTrilhas) return kSemDispositivo;
        Trilha3Local trilha3;
        int32_t abortado = 0;
        const int32_t r = operacoes.compartilhado.leTrilhas(mensagem, trilha1, trilha2, trilha3.dados,
                                                         aborta, 1, &abortado);
        // The abort mark wins over the library's own code, so a read stopped by the callback is -2
        // whatever r holds.
        return abortado ? -2 : r;
    }
    if (estado.navPin)
        return operacoes.navPin.leCartao ? operacoes.navPin.leCartao(mensagem, trilha1, trilha2, aborta)
                                         : kIndisponivel;
    return kIndisponivel;
}

int32_t CLINAVRO_CALL LeCartaoMensagemPinPad(int32_t, char* trilha1, char* trilha2,
                                             FuncaoAbortaEspera aborta) {
    // Returned unconverted, because the host read already answers with the 0x4400 of this slot.
    // The function code is ignored.
    if (estado.capturaTrilha)
        return LeCartaoProprietario(TextoMensagem(kMensagemPasseCartaoPinPad), trilha1, trilha2);
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO) return kSemDispositivo;
    if (estado.navPin) {
        if (!operacoes.navPin.leCartao) return kSemDispositivo;
        const int32_t r = operacoes.navPin.leCartao(TextoMensagem(MensagemInsiraCartao()), trilha1,
                                                    trilha2, aborta);
        // Runs after failed reads as well, so the insert-card text does not stay on the operator
        // display.
        RemoveMensagemOperador();
        // NavPin reports success as 0, this slot as 0x4400; failures pass through unchanged.
        return r == 0 ? kLido : r;
    }
    return kSemDispositivo;
}

int32_t LeSenhaPinPadLimites(char* chave, char* conta, char* blocoSenha, FuncaoAbortaEspera aborta,
                             char* mensagem, int32_t minimo, int32_t maximo, int32_t fecha) {
    // The host collects the PIN by itself: key, account, prompt and length limits are not passed
    // on.
    if (estado.capturaSenha) return LeSenhaProprietario(blocoSenha);
    conta = PrimeiroDigito(conta);
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO) {
        if (!operacoes.compartilhado.leSenha) return kSemDispositivo;
        // Only negative limits are replaced: -1 and -1 become 4 and 8, while 6 and 6, or even 0,
        // go through as given. NavPin receives neither the limits nor fecha.
        if (minimo < 0) minimo = kSenhaMinimaPadrao;
        if (maximo < 0) maximo = kSenhaMaximaPadrao;
        return operacoes.compartilhado.leSenha(chave, conta, blocoSenha, aborta, mensagem, fecha,
                                            minimo, maximo);
    }
    if (estado.navPin && operacoes.navPin.leSenha)
        return operacoes.navPin.leSenha(chave, conta, blocoSenha, aborta, mensagem);
    return kSemDispositivo;
}

int32_t CLINAVRO_CALL LeSenhaPinPad(char* chave, char* conta, char* blocoSenha,
                                    FuncaoAbortaEspera aborta, char* mensagem) {
    return LeSenhaPinPadLimites(chave, conta, blocoSenha, aborta, mensagem, -1, -1, 1);
}

int32_t LeSenhaPinPadEx(char* chave, char* conta, char* blocoSenha, FuncaoAbortaEspera aborta,
                        char* mensagem, int32_t minimo, int32_t maximo) {
    return LeSenhaPinPadLimites(chave, conta, blocoSenha, aborta, mensagem, minimo, maximo, 0);
}

int32_t CLINAVRO_CALL VerificaPinPadConectado() {
    // Host capture has no device to probe and counts as present.
    if (ObtemTipoPinPad() == PINPAD_PROPRIETARIO) return 1;
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO)
        return operacoes.compartilhado.verificaPresenca && operacoes.compartilhado.verificaPresenca() ? 1 : 0;
    if (estado.navPin && operacoes.navPin.verificaPresenca) return operacoes.navPin.verificaPresenca();
    return 0;
}

int32_t CLINAVRO_CALL PerguntaSimNaoPinPad(char* pergunta, FuncaoAbortaEspera aborta) {
    // Follows the PIN-capture flag, not the kind, so questions go to the host wherever PINs do.
    // Without an installed operation the 0 cannot be told from a "no".
    if (estado.capturaSenha) return PerguntaSimNaoProprietario(pergunta);
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO)
        return operacoes.compartilhado.perguntaSimNao ? operacoes.compartilhado.perguntaSimNao(pergunta, aborta)
                                                   : 0;
    if (estado.navPin && operacoes.navPin.perguntaSimNao)
        return operacoes.navPin.perguntaSimNao(pergunta, aborta);
    return 0;
}

int32_t ConfirmaRegistrosClientePinPad(int32_t quantidade, RegistroCNFP* registros) {
    if (ObtemTipoPinPad() != PINPAD_COMPARTILHADO || !operacoes.compartilhado.confirmaRegistros)
        return -43;
    return operacoes.compartilhado.confirmaRegistros(quantidade, registros);
}

// ---- PIN-pad exports ----

int32_t AbrePinPadTipo() {
    // Nothing to open for host capture; answering 0 lets callers open and close without knowing
    // the kind.
    if (ObtemTipoPinPad() == PINPAD_PROPRIETARIO) return 0;
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO)
        return operacoes.compartilhado.abre ? operacoes.compartilhado.abre() : kIndisponivel;
    if (SerialNavPin() && operacoes.serial.abre) return operacoes.serial.abre();
    return kIndisponivel;
}

int32_t FechaPinPadTipo() {
    if (ObtemTipoPinPad() == PINPAD_PROPRIETARIO) return 0;
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO)
        return operacoes.compartilhado.fecha ? operacoes.compartilhado.fecha() : kIndisponivel;
    if (SerialNavPin() && operacoes.serial.fecha) return operacoes.serial.fecha();
    return kIndisponivel;
}

int32_t EscreveMensagemPinPadTipo(const char* texto) {
    if (ObtemTipoPinPad() == PINPAD_PROPRIETARIO) return 0;
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO)
        return operacoes.compartilhado.exibeMensagem ? operacoes.compartilhado.exibeMensagem(texto)
                                                  : kIndisponivel;
    // Plain texts go to the serial functions, and only for the SC-5000; the idle text below goes
    // to the NavPin library whatever the model.
    if (estado.navPin && estado.sc5000 && operacoes.serial.escreveMensagem)
        return operacoes.serial.escreveMensagem(texto);
    return kIndisponivel;
}

int32_t EscreveMensagemPermanentePinPadTipo(const char* texto) {
    if (ObtemTipoPinPad() == PINPAD_PROPRIETARIO) return 0;
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO)
        return operacoes.compartilhado.defineMensagemPadrao
                   ? operacoes.compartilhado.defineMensagemPadrao(texto)
                   : kIndisponivel;
    if (estado.navPin && operacoes.navPin.escreveMensagemPadrao)
        return operacoes.navPin.escreveMensagemPadrao(texto);
    return kIndisponivel;
}

int32_t LeCampoPinPadTipo(const char* texto, int32_t maximo, int32_t naoUsado, char* buffer) {
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO) return kIndisponivel;
    // The model alone is not enough: the field read also needs host capture or NavPin as the kind.
    // LeTeclaPinPadTipo applies the same test.
    const bool serial = estado.sc5000 && (ObtemTipoPinPad() == PINPAD_PROPRIETARIO || estado.navPin);
    if (serial && operacoes.serial.leCampo) return operacoes.serial.leCampo(texto, maximo, naoUsado, buffer);
    return kIndisponivel;
}

int32_t LeTeclaPinPadTipo() {
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO) return kIndisponivel;
    const bool serial = estado.sc5000 && (ObtemTipoPinPad() == PINPAD_PROPRIETARIO || estado.navPin);
    if (serial && operacoes.serial.leTecla) return operacoes.serial.leTecla();
    return kIndisponivel;
}

// ---- State ----

int32_t CapturaTrilhaPeloHost() {
    // May be 1 while the kind is still shared, so ask this and not the kind to learn where tracks
    // are read.
    return estado.capturaTrilha;
}
int32_t CapturaSenhaPeloHost() {
    return estado.capturaSenha;
}
int32_t ModeloSC5000() {
    return estado.sc5000;
}
const char* PortaPinPad() {
    // Points at the live state, as the other text getters do: a later selection overwrites the
    // text, so copy it to keep it.
    return estado.porta;
}
const char* ConfiguracaoPortaPinPad() {
    return estado.configuracao;
}
const char* MensagemPadraoPinPad() {
    return estado.mensagemPadrao;
}
const char* DiretorioBibliotecaPinPad() {
    return estado.diretorioBiblioteca;
}
void DefineDiretorioBibliotecaPinPad(const char* diretorio) {
    // Null clears the folder; the destination holds 260 characters and the NUL.
    CopiaTextoLimitado(estado.diretorioBiblioteca, diretorio ? diretorio : "",
                       sizeof estado.diretorioBiblioteca);
}

void DefineOperacoesPinPadCompartilhado(const OperacoesPinPadCompartilhado& novas) {
    // Replaces the whole set: a pointer left null in novas removes the one installed before, so a
    // binding must give all its operations in one call.
    operacoes.compartilhado = novas;
}
void DefineOperacoesNavPin(const OperacoesNavPin& novas) {
    operacoes.navPin = novas;
}
void DefineOperacoesPinPadSerial(const OperacoesPinPadSerial& novas) {
    operacoes.serial = novas;
}

void ReiniciaTipoPinPad() {
    estado = EstadoTipoPinPad{};
    // The kind lives outside estado and needs its own reset. No library is released here;
    // FinalizaPinPad does that.
    DefineTipoPinPad(PINPAD_COMPARTILHADO);
}

void InstalaFuncoesTipoPinPad() {
    // Slots not assigned below stay null in the table handed over.
    TabelaFuncoesPinPad t{};
    t.Inicializa = InicializaPinPad;
    t.Finaliza = FinalizaPinPad;
    t.LeCartao = LeCartaoPinPad;
    t.LeSenha = LeSenhaPinPad;
    t.VerificaConectado = VerificaPinPadConectado;
    t.PerguntaSimNao = PerguntaSimNaoPinPad;
    t.LeCartaoMensagem = LeCartaoMensagemPinPad;
    InstalaFuncoesPinPadPadrao(t);
    InstalaEscreveMensagemPinPad(EscreveMensagemPinPadTipo);
    InstalaConfirmacaoClientePinPad(ConfirmaRegistrosClientePinPad);
}
