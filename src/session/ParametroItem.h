// Lookup of keyed items in the host's parameter texts: {Key=value} items of a call,
// [Key=Value;...] lists given at configuration.
#pragma once
#include <cstdint>

// Finds "<abre>key=" (or, when the opening form occurs nowhere and a separator is
// given, "<separador>key=") and copies the value up to the closing character or the
// separator. 1 found and copied, 0 otherwise (destination left as it was).
int32_t ObtemParametro(const char* texto, const char* chave, char* destino, int32_t tamanho,
                       char abre, char fecha, char separador);
// The value read as a decimal integer (at most 9 characters); the default when absent.
int32_t ObtemParametroInteiro(const char* texto, const char* chave, int32_t padrao, char abre,
                              char fecha, char separador);
// [Key=Value;Key=Value] lists of the configuration's additional parameters.
int32_t ObtemParametroAdicional(const char* texto, const char* chave, char* destino,
                                int32_t tamanho);
int32_t ObtemParametroAdicionalInteiro(const char* texto, const char* chave, int32_t padrao);
