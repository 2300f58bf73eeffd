// The dialogue with the host: the only way the library calls the host's ColetaCampo and
// RecebeResultado callbacks. The wrappers throttle and trace the calls and turn a host
// cancel or interrupt into an abort of the running function (session/PontoAborto.h).
#pragma once
#include "CliNavro.h"

#include <cstdint>
#include <string>
#include <string_view>

struct PassoFluxo;

struct CatalogoMensagens;

// Command codes (CMD_*) and message identifiers (MSG_ID_*) are in CliNavro.h.

// Spacing of command-23 polls that reach the host.
constexpr uint32_t INTERVALO_VERIFICA_INTERRUPCAO_MS = 500;

// The message catalogue of the texts shown to the host (set by the configuration).
void DefineCatalogoDialogo(CatalogoMensagens* catalogo);
// The text of a message (" " when it has none); the text belongs to the catalogue.
const char* TextoMensagem(int32_t numero);
// Redefines a message of the catalogue (generated menu items, restored texts).
void DefineTextoMensagem(int32_t numero, const char* texto);
// Start of a function: message 22 back to the text of message 306.
void RestauraTextosTransacao();
// The text buffer shared by all menus and by the menu builders: items of the form number,
// ":", text and ";". TAMANHO_TEXTO_MENU bytes including the NUL.
constexpr int32_t TAMANHO_TEXTO_MENU = 8193;
char* TextoMenu();
// One item of a menu built from server data: the number, ":", the text and ";", each ';' of
// the text shown as ',' (it would end the item early and shift the host's numbering).
std::string ItemMenuServidor(int32_t numero, std::string_view texto);
// The supervisor options for the host: results 730 "0" and 731 0, 2, 3, 4, 5, 6, 50; the last host answer.
int32_t RetornaOpcoesSupervisor();
// Final step of flows whose function is not enabled: message 164 with command 22, -3.
int32_t ExibeTrnNaoHabilitada(PassoFluxo* passo);

// Host callbacks (registered by the configuration; nullptr clears them).
void DefineCallbacksHost(FuncaoColetaCampo coleta, FuncaoRecebeResultado resultado);
// Setting IdentificaMensagens of section Geral.
void DefineIdentificaMensagens(int32_t ativo);

// Calls the host's collect callback. respostaSigilosa: the answer is card data or a
// password (traced by length only, whatever the field type).
int32_t ColetaCampo(int32_t Comando, int32_t TipoCampo, uint16_t TamanhoMinimo,
                    uint16_t TamanhoMaximo, const char* DadosComando, char* Buffer,
                    bool respostaSigilosa = false);
// Calls the host's result callback; 0 accepted.
int32_t RecebeResultado(int32_t TipoCampo, const char* Texto);
int32_t RecebeResultadoInteiro(int32_t TipoCampo, int32_t valor);
// 1 for the field types whose contents never reach the trace.
int32_t CampoSigiloso(int32_t TipoCampo);

// AbortaAoCancelar: while set, a host cancel aborts the running function.
void DesabilitaInterrupcaoResultado();
void HabilitaInterrupcaoResultado();
int32_t AbortaAoCancelar();
// Clears AbortaAoCancelar for one scope (password entries, card reads) and restores it.
class SemAbortoAoCancelar {
  public:
    SemAbortoAoCancelar();
    ~SemAbortoAoCancelar();
    SemAbortoAoCancelar(const SemAbortoAoCancelar&) = delete;
    SemAbortoAoCancelar& operator=(const SemAbortoAoCancelar&) = delete;

  private:
    int32_t antes_;
};

// Connection-failure flag of the running call; a host cancel clears it.
int32_t ObtemFalhaConexao();
void DefineFalhaConexao(int32_t falha);

// The dialogue as other code of the process reaches it (the shared block, a device library
// that talks through the host): the host's callback types, and an abort never unwinds
// through the caller's frame (it is recorded and thrown once our own code runs again); the
// caller sees a cancel.
int32_t CLINAVRO_CALL ColetaCampoPublicado(int32_t comando, int32_t tipoCampo, int16_t minimo,
                                           int16_t maximo, char* dados, char* buffer);
int32_t CLINAVRO_CALL RecebeResultadoPublicado(int32_t tipoCampo, char* texto);

// What the shared PIN-pad library does on a host interrupt (set by that binding while it
// is the PIN-pad kind in use; nullptr when none).
void DefineAbortaPinPadCompartilhado(void (*aborta)());

// Wait callback of card reads and PIN-pad waits: asks the host with command 23. 1 when the
// host asks to stop. Called from device code: an abort it causes is recorded
// (RegistraAbortoPendente) and thrown by our code once the device call returns.
int16_t CLINAVRO_CALL ConsultaInterrupcaoHost();
// Interrupt flag set by ConsultaInterrupcaoHost; read and cleared by the waiting code.
int32_t ObtemInterrupcaoHost();
void LimpaInterrupcaoHost();

// Wait callback of the direct card read: pumps window messages, then the flag set by the
// export that interrupts that read.
int16_t CLINAVRO_CALL VerificaInterrupcaoLeCartaoDireto();
void DefineInterrupcaoLeCartaoDireto(int32_t interrompe);
// Wait callback of the direct reads with a limit: the host's stop test, or the time limit.
using FuncaoFimEspera = int32_t(CLINAVRO_CALL*)();
void IniciaEsperaLeCartaoDireto(FuncaoFimEspera testeFim, uint16_t segundos);
int16_t CLINAVRO_CALL VerificaFimEsperaLeCartaoDireto();

// Clears the throttle and the flags of the dialogue (tests, shutdown).
void ReiniciaDialogoHost();
