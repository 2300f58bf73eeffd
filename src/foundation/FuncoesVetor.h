// Integer-keyed hash table of byte values (owned copies or kept pointers).
#pragma once
#include "foundation/ValorEntrada.h"

#include <cstdint>

struct EntradaVetor {
    int32_t chave;
    ValorEntrada valor;
    EntradaVetor* proximo;
};

struct Vetor {
    EntradaVetor** baldes;
    int32_t quantidadeBaldes;
};

// buckets <= 0 means 113. NULL on no memory.
Vetor* VetorCria(int32_t baldes);
// Finds or creates the key's entry. copy = 1: an owned copy of length bytes plus a NUL
// (zeros for NULL data); copy = 0: the pointer itself. 0, -1 for a NULL vetor or a
// length outside 0..65535, -2 on no memory.
int32_t VetorDefine(Vetor* vetor, int32_t chave, const void* dados, int32_t tamanho, int32_t copia);
// Copy or reference of a text; length = characters + 1, 0 for NULL.
int32_t VetorDefineCopia(Vetor* vetor, int32_t chave, const char* texto);
int32_t VetorDefineReferencia(Vetor* vetor, int32_t chave, const char* texto);
int32_t VetorDefineInteiro(Vetor* vetor, int32_t chave, int32_t valor);
void* VetorObtem(const Vetor* vetor, int32_t chave);
int32_t VetorObtemInteiro(const Vetor* vetor, int32_t chave, int32_t padrao);
// Owned values are zeroed over their length and released; every entry is released.
int32_t VetorLimpa(Vetor* vetor);
int32_t VetorDestroi(Vetor* vetor);
