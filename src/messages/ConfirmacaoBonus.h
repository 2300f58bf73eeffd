// The loyalty bonus left pending by a bonus sale (key "08"): its confirmation or undo with
// the server (message 143), and the host's undo of it by its NSU (function code 250).
#pragma once
#include <cstdint>

struct DadosBonus;

// Message code of a bonus confirmation or undo.
constexpr uint8_t kMensagemConfirmacaoBonus = 143;

// Sends the decision of the record (status 1 confirm, 2 undo) and waits for the answer;
// a record with any other status is cleared unsent. guardado: the record is the stored
// one, cleared once the server answered; a record built for one call leaves the stored one
// alone. 0, the server's reply code, or -5 (not sent or no answer: the record stays).
int32_t EnviaConfirmacaoBonus(const DadosBonus& registro, bool guardado = true);
// "{NsuBonus=XXXXXX}": the pending bonus of that NSU undone with the server. The sender's
// result; 0 when no pending bonus has that NSU; 11 for another text; -1 not configured.
int32_t TrataNsuBonus(const char* parametros);
