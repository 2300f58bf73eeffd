// The host's description of how a coupon was paid: a list of payment forms
// "code:value[:n:text-n:text...];..." read into a table, and the "{FPAG=...}" text of the
// confirmation data built from it.
#pragma once
#include <cstdint>

struct TabelaHash;

// The table of the forms: keys "%2.2d" (form i: its code), "%2.2dVL" (its value, digits
// only), "%2.2d%2.2d" (form i, item n: its text) and "QT" (the number of forms), i from 0.
// nullptr for an empty text, a form without code or value, an item with a number but no
// text, or when memory runs out. The caller destroys it with HashDestroi.
TabelaHash* InterpretaFormasPagamento(const char* texto);
// Code of form i, or -1.
int32_t ObtemFormaPagamento(const TabelaHash* tabela, int32_t i);
// Value text of form i / text of item n of form i; nullptr when absent.
const char* ObtemValorFormaPagamento(const TabelaHash* tabela, int32_t i);
const char* ObtemItemFormaPagamento(const TabelaHash* tabela, int32_t i, int32_t n);
// From the value of "{NFPAG=" (else "{FPAG=") of the parameter text: "{FPAG=", "%d:%s;"
// (code, value) per form in order, and "}" in saida (tamanho bytes). 1 when written; 0
// (saida empty) when there is nothing to convert, a form has no value or it does not fit.
int32_t MontaFormasPagamentoConfirmacao(char* saida, int32_t tamanho, const char* parametros);
