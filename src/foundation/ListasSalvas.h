// Record lists saved in the keyed store: "13" (list 0) and "14" (list 1), each the binary
// form of a ListaRegistro of at most 8193 bytes.
#pragma once
#include <cstdint>

struct Lista;
struct ListaRegistro;
struct Registro;

// The list saved under the key (an empty list when absent or damaged); nullptr only when
// memory fails. The caller destroys it (ListaRegistroDestroi).
ListaRegistro* CarregaListaRegistros(const char* chave);
// Bytes written, 0 on failure (nothing is written when the list is too long).
int32_t GravaListaRegistros(const ListaRegistro* lista, const char* chave);
// Appends a copy of the record, typed tipo (the confirmation sequence of the running
// transaction), to list "13" (flag 0) or "14" (flag 1) and rewrites it. Bytes written,
// 0 on failure.
int32_t InsereRegistroListaSalva(const Registro* registro, uint8_t tipo, int32_t flag);
// Copies of the records of one type of list "13" / "14", each owned by the caller (free
// them with RegistroLibera, the list with ListaDestroiHandle). nullptr on no memory.
Lista* FiltraRegistrosListaSalva(uint8_t tipo, int32_t flag);
