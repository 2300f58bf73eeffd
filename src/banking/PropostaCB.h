// The correspondent's customer proposals: an account opening for one to three holders or a
// company, sent as a transaction left pending, and a payroll-loan request sent as a text
// with its printed receipt. Both offer what the server knows of the customer first.
#pragma once
#include <cstdint>
#include <string>

struct PassoFluxo;

PassoFluxo* FluxoAberturaContaCB();
PassoFluxo* FluxoConsignadoCB();

// Start of every correspondent function: the modality and holder flags cleared.
void ReiniciaPropostaCB();

// The records of a customer-data reply of n bytes: the address and names stored in their
// slots, the display text. 0, or -4 when a slot could not be stored.
int32_t LeDadosClienteCB(int32_t n, std::string* display);
// The payroll-loan reply of n bytes: its display text and receipt (empty without the 'H'
// record). 0, or -4 when the receipt could not be built.
int32_t LeRespostaConsignadoCB(int32_t n, std::string* display, std::string* nsu,
                               std::string* comprovante);
