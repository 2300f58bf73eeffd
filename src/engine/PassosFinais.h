// Small step functions that close flows or open them: refusals with a fixed message, the
// communication test, the gift-card sale data, the host-supplied collections and a PIN
// capture switch.
#pragma once
#include "session/DialogoHost.h"

#include <cstdint>

struct PassoFluxo;
struct ChamadaFuncao;

// Message 47 "Cartao nao aceito" (command 22), -3.
int32_t ExibeCartaoNaoAceito(PassoFluxo* passo);
// Message 164 "Transacao nao habilitada" (command 22), -3: ExibeTrnNaoHabilitada
// (session/DialogoHost.h).

// Asks to test the link with the current server; yes: the opening exchange again, message
// 144 and 0; no: -2; no link: -5.
int32_t ExecutaTesteComunicacao(PassoFluxo* passo);
// The same as the handler of function 111.
int32_t ExecutaTesteComunicacaoFuncao(const ChamadaFuncao& chamada);

// Final step of the gift-card sale flow: the card, the value and the network go to the
// sale's additional data. 0, or -100 (no card, a failed store).
int32_t DefineDadosCartaoPresente(PassoFluxo* passo);

// Enables each host-suppliable collection only when its slot is still empty: the payment
// plan (42), the instalments (17), the down payment (21) and the consumer-credit kind (71).
int32_t HabilitaColetasAusentes(PassoFluxo* passo);
// Enable of the consumer-credit kind step (message 159, slot 71).
int32_t* HabilitacaoTipoCrediario();

// Network 115: the PIN capture flag off.
int32_t DesligaCapturaSenhaRede115(PassoFluxo* passo);

// Start of every function.
void ReiniciaPassosFinais();
