// Paged bit vector: numbered flags grouped in pages that are allocated on first use;
// bits of pages never allocated read as the default.
#pragma once
#include "foundation/FuncoesVetor.h"

#include <cstdint>

struct VetorFlag {
    int32_t totalBits;          // bits of page storage allocated (whole pages)
    int32_t bytesArmazenamento; // totalBits / 8
    int32_t tamanhoPagina;      // bits per page, a multiple of 8
    int32_t padrao;             // 0 or 1
    int32_t menor;              // lowest index ever defined
    int32_t maior;              // highest index ever defined
    uint8_t* armazenamento;     // the pages; bit b of a page is bit b % 8 of byte b / 8
    uint8_t* mapaSlots;         // one bit per storage slot, set while in use
    int32_t bytesMapaSlots;
    Vetor* mapaPaginas; // page number -> slot number (1-based)
};

// page bits <= 0 means 128; rounded up to a multiple of 8. NULL on no memory.
VetorFlag* VetorFlagCria(int32_t padrao, int32_t bitsPagina);
int32_t VetorFlagDestroi(VetorFlag* vf);
// The default becomes value != 0 and every allocated page byte 0xFF or 0x00.
int32_t VetorFlagPreenche(VetorFlag* vf, int32_t valor);
// 0, -1 for NULL, a negative index or no slot.
int32_t VetorFlagDefine(VetorFlag* vf, int32_t n, int32_t valor);
// 0 or 1: the default for a page without a slot or a negative index; 0 for NULL.
int32_t VetorFlagObtem(const VetorFlag* vf, int32_t n);
// Sets in dst every bit of src, from its lowest to its highest index, that differs from
// src's default. 0, -1 for NULL arguments or when dst cannot take a bit.
int32_t VetorFlagCopiaDiferentes(VetorFlag* dst, const VetorFlag* src);
// Takes the first free storage slot (growing storage and slot map as needed) and
// returns its 1-based number; -1 on no memory or for NULL.
int32_t VetorFlagAlocaPagina(VetorFlag* vf);
