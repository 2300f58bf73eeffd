// List of Registro records with its binary form: u32 total (sum of the records' binary
// sizes, little-endian), then the records' binary forms one after the other.
#pragma once
#include "foundation/Lista.h"
#include "foundation/Registro.h"

#include <cstdint>

struct ListaRegistro {
    uint32_t total;
    Lista* registros; // of Registro*, owned by the list
};

ListaRegistro* ListaRegistroCria();
// Parses at most size bytes; an empty list on bad input, NULL only when memory fails.
ListaRegistro* ListaRegistroCarrega(const uint8_t* dados, int32_t tamanho);
int32_t ListaRegistroDestroi(ListaRegistro* lista);
// Appends (the list takes the record); total += RegistroTamanho. 0, -1 for a NULL
// list, a record without a binary form (failed parse) or no memory.
int32_t ListaRegistroInsere(ListaRegistro* lista, Registro* registro);
// Writes the binary form; returns its size (4 for an empty list), 0 when it does not fit.
int32_t ListaRegistroSerializa(const ListaRegistro* lista, uint8_t* buffer, int32_t tamanho);
// total + 4; 0 for NULL.
int32_t ListaRegistroTamanho(const ListaRegistro* lista);
// Remove and release every record, or those of one type; return the number removed.
int32_t ListaRegistroRemoveTodos(ListaRegistro* lista);
int32_t ListaRegistroRemoveTipo(ListaRegistro* lista, uint8_t tipo);
// A new Lista holding (not copying) the records of that type; NULL for NULL or no memory.
Lista* ListaRegistroFiltraTipo(const ListaRegistro* lista, uint8_t tipo);
