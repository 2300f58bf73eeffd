// Flows are runs of PassoFluxo records (session/PassoFluxo.h) in writable tables;
// InterpretaFluxo walks them. Step functions steer the walk with a RetornoPasso code read
// by its high byte.
#pragma once
#include "session/PassoFluxo.h"

#include <cstdint>

// Entries of the back stack of one run.
constexpr int32_t TAMANHO_PILHA_PASSOS = 500;

struct EntradaPilhaPassos {
    PassoFluxo* passo;
    int32_t rotulo; // 0 = no label
    int32_t marca;  // 1 = mark entry
};

// Runs the flow that starts at primeiro and returns its result: 0, -10001, -100 (a back
// move past the first recorded step, a label not found, a jump without target, or more
// recorded steps than the stack holds), or the value a step ended it with. Each run owns
// its back stack: a nested run leaves the caller's entries untouched.
int32_t InterpretaFluxo(PassoFluxo* primeiro);
