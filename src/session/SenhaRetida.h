// PIN data a direct exchange with the server left for the next PIN read: the account text
// that followed the caller's first field and the key block of the reply's '3' record. They
// stay from one call to the next (the PIN read is a separate export) and are wiped when
// the next direct exchange starts.
#pragma once
#include <cstdint>

constexpr int32_t kTamanhoContaRetida = 37;
constexpr int32_t kTamanhoBlocoRetido = 52;

struct SenhaRetida {
    char conta[kTamanhoContaRetida + 1];
    uint8_t bloco[kTamanhoBlocoRetido + 1];
    int32_t tamanhoBloco; // the record's data length (the block holds at most 52 bytes)
    int32_t retida;       // 1 once a key block came
};

// Wipes both texts and clears the flag.
void EsqueceSenhaRetida();
// The account text (at most 37 characters of texto, n bytes at most).
void RetemContaSenha(const char* texto, int32_t n);
// The key block: the first min(n, 52) bytes; the length kept is n.
void RetemBlocoSenha(const uint8_t* dados, int32_t n);
const SenhaRetida& SenhaRetidaAtual();
