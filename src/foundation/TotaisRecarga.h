// Daily totals of top-ups and e-PIN sales per operator, kept beside the keyed store's
// records of the terminal: "index" (section [index]: MaisRecente, the slot 0-2 of the
// latest day, and total0..total2, the date YYYYMMDD of each slot) and one INI file per
// slot, "total%d", with a section per operator.
#pragma once
#include <cstdint>

// Path of today's totals file; moves the ring to a new slot (and empties it) on a new day.
// 0, or -1 when the store is closed or the path does not fit.
int32_t ObtemArquivoTotaisDia(char* caminho, int32_t tamanho);
// Adds a resolved confirmation of function 300 (top-up), 655 (game PIN) or 656 (top-up
// PIN) to today's totals: the operator is the fifth ";" field after "|ADM:" of the data,
// the entry "<recarga|pin_j|pin_r> <dinheiro|outros>" (dinheiro when the data hold
// "|GRUPOPAG:1"). 0 added; 1 not a function that is counted; -1 on failure or for an
// operator text that would break the file's form.
int32_t AcumulaTotaisRecarga(int32_t codigoFuncao, int32_t valor, const char* dados);
// "n:DD/MM/YYYY;" for each dated slot k (0 the latest), n = k + 1 as ObtemArquivoTotais
// takes k = n - 1. The number of items.
int32_t ListaDatasTotais(char* buffer, int32_t tamanho);
// Date (8 characters and NUL; "00000000" when unused) and file of slot
// (MaisRecente + k) mod 3. 0, or -1.
int32_t ObtemArquivoTotais(int32_t k, char* caminho, int32_t tamanho, char* data);
// The operators of a totals file (its sections), each with its NUL, in the zero-filled
// buffer; none when the file cannot be read. The bytes used.
int32_t ListaOperadoresTotais(const char* caminho, char* buffer, int32_t tamanho);
// An operator's amount under entrada ("recarga dinheiro", "pin_j outros", ...); 0 absent.
int32_t LeTotalOperador(const char* caminho, const char* operador, const char* entrada);
