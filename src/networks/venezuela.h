// The Venezuelan banking networks (Provincial 96, BOD 143 and 129, Consorcio 57 and 64,
// Mercantil 123) and Platco (200): their card sales entered from the engine's card flows,
// Provimilhas, account types and cash back, cheque consultation and guarantee, adjustments,
// returns, tips, batch closes and totals, the failure ticket and the server's greeting.
#pragma once
#include <cstdint>

struct PassoFluxo;

void RegistraModuloVenezuela();

// The Venezuelan cheque menu (the cheque consultation leads there while a Venezuelan
// network is on).
PassoFluxo* MenuChequeVenezuela();

// The failure ticket of a failed (codigo -1) or refused transaction, as the operation and
// the network give it; and the card as printed on it. For the tests and the fuzz target.
int32_t MontaTicketFalhaVenezuela(int32_t base, int32_t codigo, int32_t rede, char* destino,
                                  int32_t tamanho);
void ObtemCartaoMascaradoVenezuela(char* destino, int32_t tamanho);

// 1 while a Venezuelan operation runs (failures then show the module's display).
int32_t OperacaoVenezuelaAtiva();

// The greeting record of a connection (terminal, store, data): what the ticket prints.
void TrataSaudacaoVenezuela(const char* terminal, const char* loja, const uint8_t* dados,
                            int32_t n);
// The reply readers of the administrative queries and the Provimilhas queries over a reply
// of tamanho bytes in the reply buffer: the sizes of what they keep ('I' text, 'Z', 'D') and
// the limit read. For the fuzz target.
struct ResumoRespostaVenezuela {
    int32_t recibo, z, display, limite;
};
ResumoRespostaVenezuela LeRespostaVenezuela(int32_t tamanho);
