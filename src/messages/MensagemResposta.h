// The text of a failed or refused reply for the operator and the PIN pad: the reply's own
// display text when it brought one, else "Transacao nao aprovada" with the code; with no
// reply at all, "Sem conexao Navro".
#pragma once
#include <cstdint>

// Display text: at most 256 characters and a NUL. PIN-pad text: at most 32 and a NUL.
constexpr int32_t kTamanhoTextoMensagemResposta = 257;
constexpr int32_t kTamanhoTextoPinPadResposta = 33;

// Fills display (kTamanhoTextoMensagemResposta bytes) and, when given, pinPad
// (kTamanhoTextoPinPadResposta bytes, empty when the reply has no 'e' record). Length 0:
// message 1. Otherwise the first 'D' or 'M' record ('@' of 'M' as line breaks), each 'e'
// record for the PIN pad (the last one wins); without a display record message 163 and
// the code. A negative length skips the records. The walk stops at a malformed record.
void MontaMensagemResposta(int32_t codigo, const void* resposta, int32_t tamanho, char* display,
                           char* pinPad);
// Writes the PIN-pad text when there is one and shows the display text with command 22.
void ExibeMensagemResposta(int32_t codigo, const void* resposta, int32_t tamanho);
