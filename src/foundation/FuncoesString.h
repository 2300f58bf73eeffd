// Text helpers. Texts are NUL-terminated CP1252 bytes. Case folding, compares and number
// parsing are our own and never depend on the C locale.
//
// Functions that write a result whose length depends on the input take the size of the
// destination (tamanho = bytes available, terminator included) and never write past it.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Case and classification ----

// Upper/lower-cases in place (ASCII letters and the Latin-1 letters of the case tables).
// Return the text, nullptr for a NULL or empty text.
char* ConverteMaiusculas(char* texto);
char* ConverteMinusculas(char* texto);
char ConverteCaracterMaiusculo(char c);

// 1 when the text is empty or all '0'-'9'; 0 otherwise or for NULL.
int32_t TextoSoDigitos(const char* texto);
// 1 when the text is empty or only digits, '.' and ','; 0 otherwise or for NULL.
int32_t TextoNumericoComSeparadores(const char* texto);
// 1 when exactly three characters follow the first occurrence of c.
int32_t TemTresCaracteresApos(const char* texto, char c);

// Case-insensitive compares through the case tables (<0, 0, >0 as unsigned bytes).
// NULL sorts before any text; two NULLs are equal.
int32_t ComparaTextoSemCaixa(const char* a, const char* b);
int32_t ComparaMemoriaSemCaixa(const void* a, const void* b, std::size_t n);

// ---- Filtering and trimming (in place unless an output is named) ----

// Copy the digits (or the ASCII letters and digits) of the text to saida, NUL-terminated,
// cut to tamanho - 1 characters. A NULL text gives an empty output.
void ExtraiSoDigitos(const char* texto, char* saida, std::size_t tamanho);
void ExtraiLetrasDigitos(const char* texto, char* saida, std::size_t tamanho);
// Removes every non-digit, then the leading '0' characters.
char* ExtraiDigitosSemZeros(char* texto);
char* RemoveTodosEspacos(char* texto);
// Leading and trailing blanks.
char* RemoveEspacosExtremos(char* texto);
// Leading and trailing blank, tab, CR and LF.
char* RemoveBrancosExtremos(char* texto);
char* RemoveEspacosDireita(char* texto);
char* AparaEspacosDireita(char* texto);
char* RemoveEspacosEsquerda(char* texto);
char* RemoveZerosEsquerda(char* texto);
const char* PulaEspacosIniciais(const char* texto);
inline char* PulaEspacosIniciais(char* texto) {
    return const_cast<char*>(PulaEspacosIniciais(static_cast<const char*>(texto)));
}
char* InverteTexto(char* texto);

// Replaces every occurrence of antigo by novo (NULL novo removes it); the scan goes on after
// each inserted text. Returns the number of replacements, 0 for a NULL or empty antigo, and
// -1 (text unchanged) when the result would not fit in tamanho bytes.
int32_t SubstituiTexto(char* texto, std::size_t tamanho, const char* antigo, const char* novo);
// Each "\r" or "\n" pair of characters becomes one CR.
char* ConverteEscapesLinha(char* texto);
// Shifts a text shorter than largura right by (largura - length) / 2 fill characters;
// the buffer must hold largura + 1 bytes. Returns the shift.
int32_t CentralizaTexto(char* texto, char preenche, int32_t largura);
// saida = texto right-aligned in largura characters, '0' on the left, cut to its first
// largura characters; saida must hold largura + 1 bytes.
void PreencheZerosEsquerda(char* saida, const char* texto, int32_t largura);
// Copies at most tamanho - 1 characters and always terminates (nothing for tamanho 0).
char* CopiaTextoLimitado(char* saida, const char* texto, std::size_t tamanho);
// Appends texto to saida; tamanho is the size of the whole saida buffer.
char* ConcatenaTextoLimitado(char* saida, const char* texto, std::size_t tamanho);

// ---- Numbers and texts ----

// Leading blanks, an optional sign and the leading digits; 0 when none, saturated at the
// type's limits. NULL gives 0.
int32_t ConverteTextoParaInt(const char* texto);
int32_t ConverteTextoParaLong(const char* texto);
int64_t ConverteTextoParaInt64(const char* texto);
double ConverteTextoParaDouble(const char* texto);
// Writes the value in radix 2-36 (lower-case letters; '-' only in radix 10, other radixes
// show the two's complement). The buffer needs 34 bytes (66 for the 64-bit form).
char* ConverteIntParaTexto(int32_t valor, char* buffer, int32_t base);
char* ConverteInt64ParaTexto(int64_t valor, char* buffer, int32_t base);
// Default for NULL or empty; a 0 from a text holding anything but '0', blank, '.', '+' and
// '-' also gives the default.
int32_t ConverteTextoParaIntPadrao(const char* texto, int32_t padrao);
double ConverteTextoParaDoublePadrao(const char* texto, double padrao);
// Value of the leading digits; returns the position after them.
const char* LeNumeroInicial(const char* texto, int32_t* valor);
// Value of n characters by their low 4 bits (no validation; 0 for n < 1).
int32_t ConverteDigitosParaInt(const char* texto, int32_t n);
// 64-bit value of all the digits of the text (others ignored); 0 for NULL.
int64_t TextoParaInt64(const char* texto);
uint8_t HexParaNibble(char c);
char NibbleParaHex(uint8_t v);
void HexParaBytes(uint8_t* saida, const char* hex, std::size_t n);
// 2n upper-case hex characters, no terminator.
void BytesParaHex(char* saida, const uint8_t* dados, std::size_t n);

// ---- Amounts ----

// saida = the digits of texto without leading zeros; with casas >= 1, padded to casas + 1
// digits with the separator before the last casas. Empty when it does not fit in tamanho.
char* FormataValorCasas(char* saida, std::size_t tamanho, const char* texto, int32_t casas,
                        char separador);
// Two decimals and ',' (1234 -> 12,34).
char* FormataValor(char* saida, std::size_t tamanho, const char* texto);
// Thousands with '.' and two decimals after ',' (123456 -> 1.234,56); a text longer than
// 30 characters, or a result that does not fit, gives an empty saida.
char* FormataValorMilhar(char* saida, std::size_t tamanho, const char* texto);
// Reads the '.' and ',' of an amount text: number of decimals, 1003 when it reads either
// way (three digits after a lone separator), 0 without decimals, negative when malformed.
int32_t AnalisaSeparadoresValor(const char* texto);
// Rewrites the amount in place as bare digits with casas decimals. Returns 0, the
// ambiguity flag, or the number of zeros appended; -1 when they do not fit in tamanho.
int32_t NormalizaValorDecimal(char* texto, std::size_t tamanho, int32_t casas);

// ---- Tokens ----

// Takes the next token of the line (quotes, escapes and comment marks) and shifts the
// line past it. The token is at most 1023 characters; saida (may be NULL) receives it cut
// to tamanho - 1. Returns 0, -1 for a NULL line.
int32_t ExtraiTokenEx(char* linha, const char* separadores, int32_t usaSeparadores,
                      int32_t consome, char* saida, std::size_t tamanho);
int32_t ExtraiToken(char* linha, const char* separadores, int32_t consome, char* saida,
                    std::size_t tamanho);
// Gives emite, one by one, the characters that the escape "\" + e stands for inside a
// double-quoted text: \" quote, \f LF, \n CR LF, \r CR, \t tab; any other character keeps
// its backslash.
template <typename F> void EmiteEscapeAspas(char e, F&& emite) {
    switch (e) {
    case '"': emite('"'); break;
    case 'f': emite('\n'); break;
    case 'n': emite('\r'); emite('\n'); break;
    case 'r': emite('\r'); break;
    case 't': emite('\t'); break;
    default: emite('\\'); emite(e); break;
    }
}

// ---- Memory and scrambling ----

// Overwrites n bytes with ten patterns, leaving zeros; not removed by the optimiser.
void ApagaBufferSeguro(void* buffer, std::size_t n);
// The same over the first n bytes up to the last one that is not zero: a large buffer
// seldom filled far holds nothing in its zero tail, which the wipe would leave zero too.
void ApagaBufferSeguroUsado(void* buffer, std::size_t n);
// A stack buffer for card data or a PIN block, wiped when it goes out of scope.
template <std::size_t N> struct BufferSigiloso {
    char dados[N] = {};
    BufferSigiloso() = default;
    BufferSigiloso(const BufferSigiloso&) = delete;
    BufferSigiloso& operator=(const BufferSigiloso&) = delete;
    ~BufferSigiloso() { ApagaBufferSeguro(dados, N); }
};
// Chained byte scrambler of our own, and its inverse, in place.
void EmbaralhaBytes(uint8_t* dados, std::size_t n);
void DesembaralhaBytes(uint8_t* dados, std::size_t n);

// A small text buffer of a secret (card data, a typed code) wiped when its scope ends, the
// unwinding of an abort included.
template <std::size_t N> struct TextoApagado {
    char t[N] = {};
    TextoApagado() = default;
    ~TextoApagado() { ApagaBufferSeguro(t, N); }
    TextoApagado(const TextoApagado&) = delete;
    TextoApagado& operator=(const TextoApagado&) = delete;
};
