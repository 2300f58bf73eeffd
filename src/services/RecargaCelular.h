// Mobile-phone top-up: the operator and value tables of the server (kept per payment group
// in the key store), the operator and value menus, the phone number and its check digits,
// the customer's confirmations, the top-up request with its payment form and the reply
// left pending for the host.
#pragma once
#include <cstdint>
#include <string>

struct PassoFluxo;

void RegistraModuloRecargaCelular();

// Payment group: 1 when the reduced menu chose cash (slot 327 "1"), else 0.
int32_t ObtemGrupoPagamento();

// 1 while the top-up flows collect the payment form themselves (the reset value).
int32_t ModoPagamentoRecargaCelular();

// The saved top-up tables of both payment groups deleted.
void ApagaTabelasRecargaCelular();

// Block of a value-table download: version (8), last-block flag, tables. 1 last block, 0
// more to come, -100 bad arguments. The tables found go to the saved records of the group
// (their index continues from *indice); entrada1F collects the "1F" entries.
int32_t DecodificaBlocoTabelaRecarga(const char* bloco, int32_t tamanho, int32_t grupo,
                                     int32_t codigoGrupo, char versao[9], int32_t* ultimaOperadora,
                                     int32_t* ultimaTabela, int32_t* indice,
                                     std::string* entradas1F);
