// Reader of the key=value text format: [prefix] record { "<#>" record }, a record is
// fields separated by ",", a field is name=value. Names are trimmed of blank, tab, CR
// and LF, keep at most 127 characters and compare without regard to case. A value is
// plain (up to the next field separator), "double-quoted" (escapes \" \f \n \r \t) or
// 'single-quoted'. Every scan stays inside the text given.
//
// Out (saida) of the readers: NULL only tests for presence; *saida NULL receives a tracked
// block holding the value (the caller releases it with MEMORIA_LIBERA); otherwise the
// value is copied into *saida, cut to tamanhoSaida - 1 characters and terminated.
#pragma once
#include <cstdint>

constexpr int32_t kCampoTextoEncontrado = 0;
constexpr int32_t kCampoTextoArgumentoInvalido = -1;
constexpr int32_t kCampoTextoNaoEncontrado = -3;
constexpr int32_t kCampoTextoSemMemoria = -4;

// prefixo (may be NULL) is skipped when the text begins with it. sepRegistro NULL or empty:
// the whole text is record 0. -1 for a NULL text, name or field separator, an empty field
// separator, or a buffer with tamanhoSaida below 1.
int32_t ObtemValorCampoTexto(const char* texto, const char* prefixo, const char* sepRegistro,
                             const char* sepCampo, int32_t indice, const char* nome, char** saida,
                             int32_t tamanhoSaida);
// Records separated by "<#>", fields by ",".
int32_t ObtemValorCampoLista(const char* texto, const char* prefixo, int32_t indice,
                             const char* nome, char** saida, int32_t tamanhoSaida);
// One record, no prefix.
int32_t ObtemValorCampoRegistro(const char* texto, const char* sepCampo, const char* nome,
                                char** saida, int32_t tamanhoSaida);
// The value (at most 31 characters) as a number; the default when absent or not a number.
int32_t ObtemValorCampoListaInt(const char* texto, const char* prefixo, int32_t indice,
                                const char* nome, int32_t padrao);
double ObtemValorCampoListaDouble(const char* texto, const char* prefixo, int32_t indice,
                                  const char* nome, double padrao);
// A field of one ","-separated record: its value (at most 283 characters, trimmed of
// blank, tab, CR and LF) copied to saida cut to tamanho - 1 (saida may be NULL). 1 found,
// 0 not.
int32_t ObtemValorParametro(const char* texto, const char* nome, char* saida, int32_t tamanho);
int32_t ObtemValorParametroInt(const char* texto, const char* nome, int32_t padrao);
