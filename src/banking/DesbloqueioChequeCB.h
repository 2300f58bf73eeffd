// The correspondent's cheque unblocking: the customer's blocked chequebooks listed by the
// server, one chosen, unblocked with the customer's card and PIN.
#pragma once
#include <cstdint>
#include <string>

struct PassoFluxo;

PassoFluxo* FluxoDesbloqueioChequeCB();
// The chequebooks of a consultation reply of n bytes (each whole pair the 'X' record holds,
// at most its count) and its display text: the number kept.
int32_t LeTalonariosCB(int32_t n, std::string* display);
void LiberaTalonariosCB();
