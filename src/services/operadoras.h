// Pharmacy services of operators the server publishes (network 99, service "41"): the
// operator list and its form (590), consultation (591), sales (592, 593) and cancellation
// (594), with the server asking more fields at any time.
#pragma once

void RegistraOperadoras();
// Shutdown: the operator list freed.
void FinalizaOperadoras();
