// Pharmacy services of operators the server publishes (network 99, service "41"): the
// operator list and its form (590), consultation (591), sales (592, 593) and cancellation
// (594), with the server asking more fields at any time.
#pragma once
#include <cstdint>

void RegistraOperadoras();
// Shutdown: the operator list freed.
void FinalizaOperadoras();
// The operator records of an 'o' service (count, 23 characters each), whole ones only:
// 0 or -4. The list replaces the kept one.
int32_t CarregaOperadorasTexto(const char* dados, int32_t tamanho);
int32_t QuantidadeOperadoras();
// The products of a product text (count, 45 characters each): -100 when it has none, else
// the first refusal or 0.
int32_t EntregaProdutosOperadoraTexto(const char* dados, int32_t tamanho);
