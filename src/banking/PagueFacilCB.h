// The Pague-Facil bill-payment network at the correspondent: the server-driven menus
// (segment, state, company, product, input set, value), the contents the product asks for,
// the value's confirmation and the payment in cash or with the bank's debit card.
#pragma once
#include <cstdint>

struct PassoFluxo;

// The flow of function 324 and of the top menu's option.
PassoFluxo* FluxoPagueFacilCB();
// Every correspondent start: position 1, the debit flag off, the contents empty.
void ReiniciaPagueFacilCB();
// The end of the transaction: the options of the last level freed.
void LiberaPagueFacilCB();

// The reply reader of the menu levels (also reached by the fuzz target): a level (1-6) is
// started empty, then each 'Q' record's data is read into it (levels other than 5 take the
// first record of their prefix only). The number of menu entries so far.
void IniciaNivelPagueFacil(int32_t nivel);
int32_t LeRegistroPagueFacil(int32_t nivel, const char* dados, int32_t tamanho);
