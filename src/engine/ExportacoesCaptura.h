// Bodies of the exports that capture a number typed by the customer on the PIN pad.
#pragma once
#include <cstdint>

// tag: the trace tag of the export; blocoChaves: the option word (a capture key block, or
// NULL); tipo: handed to the capture as the key block's password; direto 0 hands the datum
// to the host (field type 670, asking interactively), 1 writes it to saida (128 bytes);
// valida: the datum must be a valid CPF or CNPJ (-41, wiped, otherwise). -1 before the
// configuration, -20 for a missing argument, else the capture's result.
int32_t ObtemDadoPinPadExportacao(const char* tag, const char* blocoChaves, const char* tipo,
                                  const char* entrada, int32_t direto, char* saida,
                                  int32_t valida);
