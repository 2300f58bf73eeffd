// Farmacia Popular: authorisation of medicines with the request text of the security
// library (550), sale of an authorisation (552), cancellation returning medicines or whole
// (553, 554), over the pharmacy exchange of network 148.
#pragma once
#include "messages/EscritorCampos.h"

#include <cstdint>

struct PassoFluxo;

void RegistraFarmaciaPopular();
// Collector of the medicines of an authorisation (also the customer-code sale's).
int32_t ColetaMedicamentosFarmaciaPopular(PassoFluxo* passo);
// The collected medicines into a request: code, description, quantity, price and daily
// quantity for an authorisation; else code, quantity and price.
void EscreveMedicamentosFarmaciaPopular(EscritorCampos& e, bool autorizacao);
