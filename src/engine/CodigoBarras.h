// Local check of the typed line of a bill's bar code (bank slips and utility or tax bills),
// so that a mistyped digit is caught before the server is asked.
#pragma once
#include <cstdint>

// 1 bank slip (first character not '8'), 0 utility or tax bill ('8'), -1 for NULL.
int32_t TipoCodigoBarras(const char* linha);
// 0 when right, else the failing part: fields 1-3, or 5 for the general check digit.
int32_t ValidaCodigoBarrasBoleto(const char* linha);
// 0 when right, 1 when not a bill, else the failing field 1-4.
int32_t ValidaCodigoBarrasConcessionaria(const char* linha);
// 1 when character n is the modulo-10 (or bill modulo-11) check digit of the n - 1 before it.
int32_t VerificaModulo10(const char* digitos, int32_t n);
int32_t VerificaModulo11Arrecadacao(const char* digitos, int32_t n);
// 1 when the general check digit of a bank-slip line (33 characters or more) is right.
int32_t VerificaDigitoGeralBoleto(const char* linha);
// The 44-digit bar code (no terminator) of a 47-character bank-slip line.
void LinhaDigitavelParaCodigoBarras(const char* linha47, char* codigo44);

// Body of the export ValidaCampoCodigoEmBarras: the line's kind in *tipo (when given), and
// the check of its digits (0 right, or the part found wrong); 0 for a kind not recognised.
int32_t ValidaCampoCodigoEmBarrasInterno(const char* linha, uint16_t* tipo);
