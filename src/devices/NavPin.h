// The maker's own PIN-pad library (navpin32, PIN-pad kind 2): loading it from our own
// folder, its dedicated configuration, and card reads, PIN reads, yes/no questions and the
// idle text asked of it. Every entry reports through a status text whose first two
// characters are a decimal status: 0 done, 99 still running, 9 "no" (questions), anything
// else a failure s, handed to the caller as -100 - s.
#pragma once
#include "session/TabelaFuncoesPinPad.h"

#include <cstdint>

constexpr int32_t NAVPIN_NAO_CARREGADA = -1;
constexpr int32_t NAVPIN_SEM_BIBLIOTECA = -100;
constexpr int32_t NAVPIN_SEM_ENTRADA = -101;
constexpr int32_t NAVPIN_CONFIGURACAO_INCOMPLETA = -102;
constexpr int32_t NAVPIN_CONFIGURACAO_RECUSADA = -103;

// Status of a status text: 0 to 99, or -1 when its first two characters are not digits
// (a failure, -100 for the caller).
int32_t ConverteRetornoNavPin(const char* status);

// Track 2 built from track 1 when track 2 is empty: "CMT:", the card number (12 to 19
// characters), "=", expiry and service code, "0" up to 37 characters. trilha2 holds at
// least 38 bytes; nothing is written when track 1 does not have that form.
void ConverteTrilha1Trilha2(const char* trilha1, char* trilha2);

// Stores a dedicated configuration (identifier not negative, port and text not empty) and
// configures a loaded library with the stored one. 0, or -103 (library freed).
int32_t ConfiguraNavPinDedicado(int32_t identificador, const char* porta, const char* configuracao);

// 0, -100 file not found, -101 entry missing, -102 configuration incomplete, -103 refused.
int32_t CarregaBibliotecaNavPin();
int32_t DescarregaBibliotecaNavPin();
int32_t BibliotecaNavPinCarregada();

int32_t LeCartaoNavPin(const char* mensagem, char* trilha1, char* trilha2, FuncaoAbortaEspera aborta);
int32_t LeSenhaNavPin(const char* chave, const char* conta, char* blocoSenha,
                      FuncaoAbortaEspera aborta, const char* mensagem);
// 1 yes, 0 no, -2 stopped, -100 - s failure.
int32_t PerguntaSimNaoNavPin(const char* texto, FuncaoAbortaEspera aborta);
// The idle text in force (blanks without one) to the device: 1 when it answers.
int32_t VerificaPresencaNavPin();
int32_t EscreveMensagemPadraoNavPin(const char* texto);

// The NavPin operations into the kind selection (done once by the library's start-up).
void InstalaNavPin();

// Back to the state at load, the library freed and the stored configuration forgotten (tests).
void ReiniciaNavPin();
