// The banking correspondent's flows: the top menu, the bill payment and its cash payment;
// the module's registration.
#pragma once
#include <cstdint>

void RegistraModuloCB();
// The management menu's entry of the top menu, registered while the setting is 1.
void RegistraMenuGerencialCB(int32_t incluiMenu);
// 1 when a private-label payment of the top menu is enabled by its network's flag (or the
// Fininvest payment by its own): the top menu is worth showing without a session.
int32_t ExistePagamentoCartaoHabilitadoCB();
// The cash payment of the held documents, with or without the change dialogue.
int32_t ExecutaPagamentoDinheiroCB(int32_t comTroco);
// The benefit-payment reversal at its card step (entered by the withdrawal reversal).
struct PassoFluxo;
PassoFluxo* FluxoEstornoBeneficioCartaoCB();
// The mobile top-up options of the top menu (Bradesco, the correspondent's own) lead into
// those flows once the top-up gave them.
void DefineOpcoesRecargaCB(PassoFluxo* bradesco, PassoFluxo* corban);
// The nested debit sale of a bill payment (its card menu, card and the engine's debit sale).
PassoFluxo* FluxoVendaDebitoAninhadaCB();
// The nested card cancellation of that sale (the reversal of a bill paid so).
PassoFluxo* FluxoCancelamentoDebitoAninhadoCB();
