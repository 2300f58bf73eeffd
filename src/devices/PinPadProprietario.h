// Capture through the host: with Tipo=Proprietario the host program reads the card tracks
// and the PIN on its own device and answers our ColetaCampo requests (commands 32, 33 and
// 37) with the captured data. Answers are card data or PINs: they are traced by length
// only and every local answer buffer is wiped before returning.
//
// A host interrupt (or a cancel while cancels abort) never unwinds out of these functions:
// the abort is recorded (RegistraAbortoPendente) and the caller throws it with
// LancaAbortoPendente once the hook returns, as after any device call.
#pragma once
#include <cstdint>

// Answer sizes of the requests (maximum length + NUL).
constexpr int32_t TAMANHO_RESPOSTA_TRILHA1 = 257;
constexpr int32_t TAMANHO_RESPOSTA_TRILHA2 = 41;
constexpr int32_t TAMANHO_RESPOSTA_SENHA = 13;

// Asks the host for track 2, then track 1, showing mensagem. 0x4400 with both tracks in
// the caller's buffers (257 and 41 bytes), -2 when the host refused either or answered
// "Interrompe" (which also sets the card-read interrupted flag).
int32_t LeCartaoProprietario(const char* mensagem, char* trilha1, char* trilha2);
// Asks the host for the PIN (message 4670). 0x4400 with the PIN in senha (at most 13 bytes
// written), -2 otherwise.
int32_t LeSenhaProprietario(char* senha);
// Asks the host a yes/no question. 1 yes (answer "0"), 0 no or refused.
int32_t PerguntaSimNaoProprietario(const char* pergunta);

// The host answered a capture with "Interrompe": the card step offers typed entry instead.
// Set here; read and cleared by the card step.
int32_t ObtemLeituraCartaoInterrompida();
void DefineLeituraCartaoInterrompida(int32_t interrompida);
