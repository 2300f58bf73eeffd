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

// A saved record whose transaction the server confirmed carries this field: it is to be
// sent, and only its answered send removes it.
constexpr uint8_t kCampoRegistroConfirmado = 9;
bool RegistroConfirmado(const Registro* registro);
// The index of the server that approved the record's transaction (1 byte); records saved
// without it go to the server in use.
constexpr uint8_t kCampoRegistroServidor = 10;
// Rewrites list "13" (flag 0) or "14" (flag 1) keeping each record for which decide
// answers true (decide may send it first); a list is written only when a record left it
// or was changed. The number of records removed; -1 when the list could not be read or
// written (nothing changed then).
using DecisaoRegistroSalvo = bool (*)(Registro* registro, void* contexto);
int32_t FiltraListaSalva(int32_t flag, DecisaoRegistroSalvo decide, void* contexto);
// Every record of that type in both lists gets the confirmed mark.
void MarcaRegistrosConfirmados(uint8_t tipo);
