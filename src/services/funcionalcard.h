// FuncionalCard: consultation of an authorisation (560) and its sale in a later call (561),
// cancellation (562), pre-authorisation of prescribed medicines (563) and the card query
// (564), through network 184.
#pragma once
#include "foundation/Lista.h"

#include <cstdint>

void RegistraFuncionalCard();
// Configuration: the header and the authorisation of the last block forgotten.
void LimpaFuncionalCard();
// Shutdown: the product table freed as well.
void FinalizaFuncionalCard();
// The product blocks of a reply's tamanho bytes into a new table, handed to the host: 0,
// -4, or -100 for a malformed block.
int32_t LeProdutosFuncionalCard(const uint8_t* dados, int32_t tamanho);
Lista* ListaProdutosFuncionalCard();
