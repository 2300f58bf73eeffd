// String-keyed hash table of byte values (owned copies or kept pointers). A table made
// with case flag 0 stores and looks up its keys upper-cased (CP1252 case tables) and
// compares them without regard to case; otherwise keys are compared byte by byte.
#pragma once
#include "foundation/ValorEntrada.h"

#include <cstdint>

constexpr int32_t kHashErroArgumento = -12290;
constexpr int32_t kHashErroMemoria = -12289;
constexpr int32_t kHashTamanhoMaximoChave = 127;

using HashFuncao = uint32_t (*)(const char* chave, uint32_t baldes);
// Receives each stored value when a table is emptied with a function.
using HashFuncaoLibera = void (*)(void* valor);

struct EntradaHash {
    char* chave; // tracked copy, upper-cased when the table folds case
    ValorEntrada valor;
    EntradaHash* proximo;
};

struct TabelaHash {
    EntradaHash* cursor; // entry of the last iteration step
    EntradaHash** baldes;
    uint32_t quantidadeBaldes;
    int32_t sensivelCaixa;
    HashFuncao funcao;
};

// buckets 0 means 113. NULL on no memory.
TabelaHash* HashCria(uint32_t baldes, int32_t sensivelCaixa);
// Finds or creates the key's entry and stores the value: copy = 1 an owned copy of length
// bytes plus a NUL (zeros for NULL data), copy = 0 the pointer itself; an owned old value
// is released. 0; -12290 for a NULL table or key, a key over 127 characters or a length
// outside 0..65535; -12289 on no memory.
int32_t HashDefine(TabelaHash* tabela, const char* chave, const void* dados, int32_t tamanho,
                   int32_t copia);
// Copy of the text, length = characters + 1; NULL stores length 0 and one zero byte.
int32_t HashDefineTexto(TabelaHash* tabela, const char* chave, const char* texto);
int32_t HashDefineInteiro(TabelaHash* tabela, const char* chave, int32_t valor);
// Value pointer (NULL when absent), with its length and owned flag when asked.
void* HashObtemEx(const TabelaHash* tabela, const char* chave, int32_t* tamanho, int32_t* possuido);
void* HashObtem(const TabelaHash* tabela, const char* chave);
int32_t HashObtemInteiro(const TabelaHash* tabela, const char* chave, int32_t padrao);
int32_t HashObtemInteiroOuZero(const TabelaHash* tabela, const char* chave);
// Case-insensitive compare when sensivelCaixa is 0, byte compare otherwise.
int32_t HashComparaChave(int32_t sensivelCaixa, const char* a, const char* b);
uint32_t HashFuncaoPadrao(const char* chave, uint32_t baldes);
// Iteration: NULL gives the first key; otherwise the key after the given one; NULL at
// the end (or for a key not in the table). Stepping with the key just returned is O(1).
const char* HashProximaChave(TabelaHash* tabela, const char* chave);
// Free every entry and key. Values go to f when given; otherwise owned values are
// released with MemoriaLibera.
int32_t HashLimpa(TabelaHash* tabela);
int32_t HashLimpaEx(TabelaHash* tabela, HashFuncaoLibera f);
int32_t HashDestroi(TabelaHash* tabela);
int32_t HashDestroiEx(TabelaHash* tabela, HashFuncaoLibera f);
