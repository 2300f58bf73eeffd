// EPharma (network 62, service "27") and PrevSaude (network 83, service "33"): consultation
// of an authorisation (570, 580), sale (571, 581) and cancellations listing the returned
// medicines or whole (572/573, 582/583).
#pragma once
#include <cstdint>

void RegistraEPharma();
// The products of a service text of records of 53 (estendido: 68) characters after a
// two-digit count: -100 when it has none, else the first refusal or 0.
int32_t EntregaProdutosEPharmaTexto(const char* texto, bool estendido);
