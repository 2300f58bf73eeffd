// The PIN-pad kind in use and the default functions of the PIN-pad hook table: slot 0
// decides once per configuration which kind drives the PIN pad (the shared PIN-pad library,
// the NavPin library, or the host itself) and every other function routes its operation to
// that kind. The host-capture flags of [PinPadProprietario] are looked at first, whatever
// the kind.
//
// The shared-library, NavPin and serial kinds reach their devices through the operations
// their bindings install here. While a kind's operation is not installed its device does
// not exist: the operation gives the failure it gives without a device (-43 for reads, 0
// for presence and questions, -1 for the display and field functions, -100 for loading).
#pragma once
#include "session/ConfirmacaoCliente.h"
#include "session/TabelaFuncoesPinPad.h"

#include <cstdint>

// Size of the track-3 buffer handed to the shared library's card read.
constexpr int32_t TAMANHO_TRILHA3_PINPAD = 108;

// ---- Hook-table defaults ----

// At load: the functions below into the PIN-pad slots of the hook table, and the display
// of the kind in use (EscreveMensagemPinPadTipo) into the session's PIN-pad display.
void InstalaFuncoesTipoPinPad();

// Slot 0: chooses the kind from the settings and brings its device up. 0 or a failure.
int32_t CLINAVRO_CALL InicializaPinPad();
// Slot 1: releases the kind's library. 0.
int32_t CLINAVRO_CALL FinalizaPinPad();
// Slot 2: 0 read, -2 aborted, other negative failure.
int32_t CLINAVRO_CALL LeCartaoPinPad(char* mensagem, char* trilha1, char* trilha2,
                                     FuncaoAbortaEspera aborta);
// Slot 11: 0x4400 read, -2 aborted, -43 no device.
int32_t CLINAVRO_CALL LeCartaoMensagemPinPad(int32_t codigoFuncao, char* trilha1, char* trilha2,
                                             FuncaoAbortaEspera aborta);
// Slot 3: LeSenhaPinPadLimites with the default lengths (4 to 8), closing the shared PIN pad
// after the read. 0x4400 read, -2 aborted, -43 no device, other negative failure.
int32_t CLINAVRO_CALL LeSenhaPinPad(char* chave, char* conta, char* blocoSenha,
                                    FuncaoAbortaEspera aborta, char* mensagem);
// Slot 4: 1 present, 0 absent.
int32_t CLINAVRO_CALL VerificaPinPadConectado();
// Slot 5: 1 yes, 0 no or no device, -2 aborted, other negative failure.
int32_t CLINAVRO_CALL PerguntaSimNaoPinPad(char* pergunta, FuncaoAbortaEspera aborta);
// The customer's confirmation of CNFP records (session/ConfirmacaoCliente.h): only the
// shared library's kind has it; -43 for another kind or while its operation is missing.
int32_t ConfirmaRegistrosClientePinPad(int32_t quantidade, RegistroCNFP* registros);

// PIN read with caller-given lengths (-1: 4 and 8); fecha: close the shared PIN pad after it.
int32_t LeSenhaPinPadLimites(char* chave, char* conta, char* blocoSenha, FuncaoAbortaEspera aborta,
                             char* mensagem, int32_t minimo, int32_t maximo, int32_t fecha);
// The same leaving the shared PIN pad open.
int32_t LeSenhaPinPadEx(char* chave, char* conta, char* blocoSenha, FuncaoAbortaEspera aborta,
                        char* mensagem, int32_t minimo, int32_t maximo);

// ---- Bodies of the PIN-pad exports ----

int32_t AbrePinPadTipo();
int32_t FechaPinPadTipo();
int32_t EscreveMensagemPinPadTipo(const char* texto);
int32_t EscreveMensagemPermanentePinPadTipo(const char* texto);
int32_t LeCampoPinPadTipo(const char* texto, int32_t maximo, int32_t naoUsado, char* buffer);
int32_t LeTeclaPinPadTipo();

// ---- The kind and what the selection read ----

// ObtemTipoPinPad (session/TabelaFuncoesPinPad.h).
// [PinPadProprietario] DevolveComandoCapturaTrilha / DevolveComandoCapturaSenha.
int32_t CapturaTrilhaPeloHost();
int32_t CapturaSenhaPeloHost();
// Model "SC-5000" configured.
int32_t ModeloSC5000();
// Porta (64 characters) and Configuracao (64) of the section Modelo came from.
const char* PortaPinPad();
const char* ConfiguracaoPortaPinPad();
// Idle text (16 characters).
const char* MensagemPadraoPinPad();
// Folder of the PIN-pad library (cleared by the selection, set by the NavPin loading).
const char* DiretorioBibliotecaPinPad();
void DefineDiretorioBibliotecaPinPad(const char* diretorio);

// ---- Operations of the device kinds ----

struct OperacoesPinPadCompartilhado {
    // 0, -100 library not found, -101 entry missing.
    int32_t (*carrega)(const char* ini, int32_t porTerminal);
    int32_t (*descarrega)();
    // Magnetic read: tracks 1, 2 (sizes of the hook table) and 3 (TAMANHO_TRILHA3_PINPAD).
    // 0 or a code; *abortado set when the wait callback stopped it.
    int32_t (*leTrilhas)(const char* mensagem, char* trilha1, char* trilha2, char* trilha3,
                         FuncaoAbortaEspera aborta, int32_t fecha, int32_t* abortado);
    // 0x4400 with the PIN block, or a failure.
    int32_t (*leSenha)(const char* chave, const char* conta, char* blocoSenha,
                       FuncaoAbortaEspera aborta, const char* mensagem, int32_t fecha,
                       int32_t minimo, int32_t maximo);
    int32_t (*perguntaSimNao)(const char* texto, FuncaoAbortaEspera aborta);
    // 1 when the PIN pad opens (it is closed again).
    int32_t (*verificaPresenca)();
    int32_t (*abre)();
    int32_t (*fecha)();
    int32_t (*exibeMensagem)(const char* texto);
    int32_t (*defineMensagemPadrao)(const char* texto);
    // The customer's entry of the CNFP records: 0, or the first failing code.
    int32_t (*confirmaRegistros)(int32_t quantidade, RegistroCNFP* registros);
};

struct OperacoesNavPin {
    int32_t (*carrega)();
    int32_t (*descarrega)();
    // 1 while the library is loaded.
    int32_t (*carregada)();
    int32_t (*leCartao)(const char* mensagem, char* trilha1, char* trilha2,
                        FuncaoAbortaEspera aborta);
    int32_t (*leSenha)(const char* chave, const char* conta, char* blocoSenha,
                       FuncaoAbortaEspera aborta, const char* mensagem);
    int32_t (*perguntaSimNao)(const char* texto, FuncaoAbortaEspera aborta);
    int32_t (*verificaPresenca)();
    int32_t (*escreveMensagemPadrao)(const char* texto);
};

struct OperacoesPinPadSerial {
    int32_t (*abre)();
    int32_t (*fecha)();
    int32_t (*escreveMensagem)(const char* texto);
    int32_t (*leCampo)(const char* texto, int32_t maximo, int32_t naoUsado, char* buffer);
    int32_t (*leTecla)();
};

// Installed by each binding (all empty clears them).
void DefineOperacoesPinPadCompartilhado(const OperacoesPinPadCompartilhado& operacoes);
void DefineOperacoesNavPin(const OperacoesNavPin& operacoes);
void DefineOperacoesPinPadSerial(const OperacoesPinPadSerial& operacoes);

// Back to the state at load: kind 1, nothing selected, no flags; the installed operations
// stay (tests).
void ReiniciaTipoPinPad();
