// Base64 with the standard alphabet and "=" padding (RFC 4648).
#pragma once
#include <cstdint>

// Characters that n bytes encode to: 4 x ceil(n / 3); -1 for a negative n or a length
// beyond int32_t.
int32_t Base64TamanhoCodificado(int32_t n);

// Encodes n bytes into destino, without terminator. Returns the number of characters, or -1
// for a negative n, a result longer than tamanho, or NULL where something is to be read or
// written (nothing written then). destino may be
// the same buffer at or after dados.
int32_t Base64Codifica(const uint8_t* dados, int32_t n, char* destino, int32_t tamanho);

// Decodes n characters into destino. Returns the number of bytes, or -1 (nothing written)
// when n is not a multiple of 4, a character lies outside the alphabet, "=" is anywhere but
// the end of the last group ("xx==" or "xxx="), or the bytes would not fit tamanho. destino
// may be the same buffer at or before texto.
int32_t Base64Decodifica(const char* texto, int32_t n, uint8_t* destino, int32_t tamanho);
