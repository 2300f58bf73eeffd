// Working key of passwords typed on the PIN pad: the exclusive-or of a configured 8-byte
// constant ([Seguranca] ChaveTrabalhoPinPad), the operator text ("%8.8s") scrambled with
// EmbaralhaBytes and bytes 3 to 10 of the PIN pad's 10-byte serial number. Built at each
// use, never stored nor traced.
#pragma once
#include <cstdint>

constexpr int32_t kTamanhoSerialPinPad = 10;

// 16 hexadecimal digits. 0, or -1 (the constant is kept).
int32_t DefineChaveTrabalhoPinPad(const char* hex);
// Back to the built-in constant (tests).
void RestauraChaveTrabalhoPinPad();
// Writes the key as 16 upper-case hex digits and NUL into saida (at least 17 bytes).
// 16, or -1 when saida is too small.
int32_t CombinaChaveTrabalhoPinPad(const char* operador, const uint8_t* serial, char* saida,
                                   int32_t tamanho);
