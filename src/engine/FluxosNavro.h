// The engine's own flow tables: the payment-form menu, the credit-card type menu, the card
// entry menus, the magnetic-card sub-flow and the payment-form part shared by the card
// payments. The dispatcher starts a function at the head record of its flow.
//
// The tables are the system's data as they stand. A step function or a sub-flow that is not
// part of the library yet is a step that refuses the transaction: it shows "Transacao nao
// habilitada" and ends the flow with -3, the result of a function that is not available.
// An enable flag whose owner is not built yet reads 0, so its step stays hidden.
#pragma once
#include "session/DialogoHost.h"

#include <cstdint>

struct PassoFluxo;

// Heads of the flows (the records live in writable static tables).
PassoFluxo* FluxoFormaPagamento();        // function 0
PassoFluxo* FluxoTipoCartaoCredito();     // functions 3 and 116
PassoFluxo* FluxoEntradaCartaoCredito();  // function 613, and the credit card itself
PassoFluxo* FluxoEntradaCartaoPrivado();  // reduced entry menu of the private-label cards
PassoFluxo* FluxoCartaoMagnetico();       // magnetic-card sub-flow (label 9)
PassoFluxo* FluxoFormaPagamentoCartao();  // payment-form part shared by the card payments

// Binds the enable flags that other modules own and registers the menus that hold generated
// options in the menu cache. Called once per process (the dispatcher does it before its
// first function); running it again drops the expanded copy kept so far.
void InicializaFluxosNavro();

// The final step of flows whose function is not enabled, ExibeTrnNaoHabilitada:
// session/DialogoHost.h.
