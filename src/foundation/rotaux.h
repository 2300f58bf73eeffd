// Auxiliary routines: a text that grows line by line, the CPF and CNPJ check digits and the
// two-character codes of the key store and the server tables.
#pragma once
#include <cstddef>
#include <cstdint>

// Appends n bytes of pedaco and a LF to the tracked text *texto (NULL starts empty). With
// apara set, trailing blanks of the piece are dropped; a piece that ends up empty appends
// " ". A NULL piece does nothing. When memory fails the text is released and *texto is NULL.
void AcrescentaTextoEx(char** texto, const char* pedaco, std::size_t n, int32_t apara);
void AcrescentaTexto(char** texto, const char* pedaco, int32_t apara);

// Check character of the first n digits (weights 2, 3, ... from the right; CNPJ wraps after 9).
char CalculaDigitoCPF(const char* texto, int32_t n);
char CalculaDigitoCNPJ(const char* texto, int32_t n);
// 1 when the text is 11 (14) digits whose last two are its check digits.
int32_t ValidaCPF(const char* texto);
int32_t ValidaCNPJ(const char* texto);

// 1 for '0'-'9' and 'A'-'Z'.
int32_t CaracterCodigoValido(char c);
// "00"-"99" give 0-99 (a digit then a letter gives the digit); a letter first gives
// 100 + (first - 'A') x 36 + value of the second (0-9, then A-Z as 10-35).
// Returns 1, or 0 when either character is not valid.
int32_t DecodificaCodigoBase36(const char* codigo, int32_t* numero);

// Rows {code, message number} of a PIN-pad error text table, ended by a row of zeros.
struct LinhaTextoErroPinPad {
    uint32_t codigo;
    uint32_t mensagem;
};
// Text of a message number (the catalogue in use).
using FuncaoTextoMensagem = const char* (*)(int32_t numero);
// The shared 80-byte PIN-pad error text for codigo: empty for 0, the row's message, or
// "Erro <code> PinPad" (messages 182 and 183). Returns the shared buffer.
const char* ObtemTextoErroPinPad(int32_t codigo, const LinhaTextoErroPinPad* tabela,
                                 FuncaoTextoMensagem texto);
// The shared text (empty until a failure was noted) and its reset.
const char* TextoErroPinPad();
void LimpaTextoErroPinPad();
