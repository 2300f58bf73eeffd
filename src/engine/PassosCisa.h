// Steps of the Cisa smart-card flows (network 98): the card authenticated with the server's
// cryptogram, the card area of the payment form read for the sale, and the card's statement
// handed to the host as a receipt. The card itself is reached through the Cisa client
// (devices/ClienteCisa.h).
#pragma once
#include <cstdint>

struct PassoFluxo;

// Network of the Cisa cards.
constexpr int32_t kRedeCisa = 98;

// First step of the Cisa flow: CodigoRede := 98. RET_PROXIMO.
int32_t DefineRedeCisa(PassoFluxo* passo);

// Asks the server for the card's cryptogram (request 21, fields "98", ADM, "16"), keeps it
// in slot 62 and authenticates the card with it. RET_PROXIMO; -5 no reply; -40 refused (its
// message shown); -42 no cryptogram in the reply; -43 the card was not authenticated; -4 no
// memory; -100 request refused before the send.
int32_t EnviaRequisicao98(PassoFluxo* passo);

// Reads the card area of the payment form (slot 1, 0 to 2) with the value (slot 0, reduced
// in place to its digits without leading zeros): the card's text to slot 8, its data as
// hexadecimal to slot 62. RET_PROXIMO; -100 the card could not be read; -4 no memory.
int32_t LeDadosCisaModalidade(PassoFluxo* passo);

// Final steps of the statement: the card authenticated as above, then its balance (kind 0)
// or full statement (kind 1) handed as receipt "00" (results 123 and 121). 0, the failure of
// the authentication, -4 no memory, or -43 the query failed.
int32_t RetornaExtratoCisa(int32_t completo);
int32_t RetornaExtratoCisa0(PassoFluxo* passo);
int32_t RetornaExtratoCisa1(PassoFluxo* passo);

// The reply's update written to the card: 0, or -43 (the client's -1 would read as "not
// configured" to the host).
int32_t GravaCartaoCisaResposta(const char* dadosHex);
