// Agreement-based pharmacy benefits (network 185): eligibility and authorisation of
// medicines (540), consultation of an authorisation (541), sale (542), cancellation (543).
#pragma once
#include <cstdint>

void RegistraConvenio();
// The agreements of a "Q" "024" record (count at 3-4, 56 characters each from 5), whole
// ones only, replacing the kept list: 0 or -4.
int32_t CarregaConveniosTexto(const char* dados, int32_t tamanho);
int32_t QuantidadeConvenios();
// End of the transaction: the dependants forgotten.
void LiberaDependentesConvenio();
// Shutdown: the agreements as well.
void FinalizaConvenios();
