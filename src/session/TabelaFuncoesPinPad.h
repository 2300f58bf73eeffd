// The table of replaceable PIN-pad and transport functions. Every card read, PIN read and
// yes/no question of the engine goes through it. At load the devices install in the PIN-pad
// slots the functions that route by the PIN-pad kind (devices/TipoPinPad.h) and the
// messages layer installs in the transport slots the built-in TCP client; the host may
// replace them (ConfiguraIntPinPad, ConfiguraIntComunicacao) and nothing puts the defaults
// back. Callers treat an empty slot as the failure the slot's contract gives for "no
// device". The PIN-pad kind in use and the display of a text on the PIN pad live here too,
// so that the protocol reaches the PIN pad without knowing the devices.
#pragma once
#include "CliNavro.h"

#include <cstdint>

// Wait callback of device reads: nonzero asks the wait to stop.
typedef int16_t(CLINAVRO_CALL* FuncaoAbortaEspera)();

struct TabelaFuncoesPinPad {
    // slot 0: 0 or a failure code.
    int32_t(CLINAVRO_CALL* Inicializa)();
    // slot 1: 0.
    int32_t(CLINAVRO_CALL* Finaliza)();
    // slot 2: message, track-1 buffer (257 bytes), track-2 buffer (41 bytes), wait callback
    // -> 0 read, -2 aborted, other negative failure.
    int32_t(CLINAVRO_CALL* LeCartao)(char* mensagem, char* trilha1, char* trilha2,
                                     FuncaoAbortaEspera aborta);
    // slot 3: key data (two-character key kind and a 16-character working key), account
    // text, PIN-block buffer, wait callback, display message
    // -> 0x4400 read, -2 aborted, -43 no device, other negative failure.
    int32_t(CLINAVRO_CALL* LeSenha)(char* chave, char* conta, char* blocoSenha,
                                    FuncaoAbortaEspera aborta, char* mensagem);
    // slot 4: 1 present, 0 absent.
    int32_t(CLINAVRO_CALL* VerificaConectado)();
    // slot 5: question, wait callback -> 1 yes, 0 no or no device, -2 aborted.
    int32_t(CLINAVRO_CALL* PerguntaSimNao)(char* pergunta, FuncaoAbortaEspera aborta);
    // slots 6 to 10: the transport functions.
    int32_t(CLINAVRO_CALL* Conecta)(char* servidor, uint16_t porta, uint16_t tempoLimite,
                                    char* indicacao);
    int32_t(CLINAVRO_CALL* Desconecta)();
    int32_t(CLINAVRO_CALL* Envia)(char* buffer, int32_t tamanho, char* indicacao);
    int32_t(CLINAVRO_CALL* Recebe)(char* buffer, int32_t tamanho, char* indicacao);
    int32_t(CLINAVRO_CALL* StatusConexao)();
    // slot 11: function code, track-1 buffer, track-2 buffer, wait callback
    // -> 0x4400 read, -2 aborted, -43 no device.
    int32_t(CLINAVRO_CALL* LeCartaoMensagem)(int32_t codigoFuncao, char* trilha1, char* trilha2,
                                             FuncaoAbortaEspera aborta);
};

// Sizes of the track buffers handed to the card-read slots.
constexpr int32_t TAMANHO_TRILHA1_PINPAD = 257;
constexpr int32_t TAMANHO_TRILHA2_PINPAD = 41;

// The process-wide table.
TabelaFuncoesPinPad& FuncoesPinPad();
// The table as it is at load (tests restore it with FuncoesPinPad() = ...).
TabelaFuncoesPinPad FuncoesPinPadPadrao();
// At load, from above: the non-empty slots of padrao become defaults and current entries.
void InstalaFuncoesPinPadPadrao(const TabelaFuncoesPinPad& padrao);

// TipoPinPad values.
constexpr int32_t PINPAD_COMPARTILHADO = 1;
constexpr int32_t PINPAD_NAVPIN = 2;
constexpr int32_t PINPAD_PROPRIETARIO = 3;

// The PIN-pad kind in use (PINPAD_COMPARTILHADO until a selection).
int32_t ObtemTipoPinPad();
void DefineTipoPinPad(int32_t tipo);

// A text on the PIN pad's display through the kind in use: the function the devices
// install (-1 while none is).
using FuncaoEscreveMensagemPinPad = int32_t (*)(const char* texto);
void InstalaEscreveMensagemPinPad(FuncaoEscreveMensagemPinPad funcao);
int32_t EscreveMensagemPinPad(const char* texto);
