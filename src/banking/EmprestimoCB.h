// The correspondent's pre-approved personal loan: the customer's limits consulted, one
// chosen, up to three instalment counts simulated, one contract taken and left pending.
#pragma once
#include <cstdint>
#include <string>

struct PassoFluxo;

PassoFluxo* FluxoEmprestimoPreAprovadoCB();

// The two settings of the loan, read with the configuration.
void CarregaConfiguracaoEmprestimoCB();
// Start of every correspondent function: the counts and the lists emptied, the instalment
// confirmation back to its setting.
void ReiniciaEmprestimoCB();
// End of the transaction: the lists freed.
void LiberaEmprestimoCB();

// The limit records of a consultation reply of n bytes (each whole record, at most its
// count) and its display text: the number of limits, or -41 for an account key of the
// wrong length.
int32_t LeLimitesEmprPreAprovCB(int32_t n, std::string* display);
// The contracts of a simulation reply of n bytes and the simulation text: the number of
// contracts, or -41 for an account key of the wrong length.
int32_t LeContratosEmprPreAprovCB(int32_t n, std::string* display, std::string* texto);
// The effectivation reply's signature mark and result-605 text.
void LeEfetivacaoEmprPreAprovCB(int32_t n, bool* assinatura, std::string* resultado605);
