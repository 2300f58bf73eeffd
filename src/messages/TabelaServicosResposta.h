// An index of a raw reply by service code: 256 slots, one per code byte; the first record
// of a code sits in its slot, further ones are chained in arrival order. The entries point
// into the reply and copy nothing: the index is valid only while the reply buffer holds the
// reply it was filled from.
#pragma once
#include <cstdint>

struct EntradaServicoTabela {
    uint16_t tamanho;
    const uint8_t* dados;
    EntradaServicoTabela* proximo;
};

// Empties the index, then indexes every record of the reply: a normal record under its
// code with its L - 1 data bytes ('/' under 'I' with the text "/"); an extended record
// under 'X' with its L bytes (real code first). Indexing stops at the end of the reply or at
// the first malformed record (length 0, or running past the reply). Returns the number of
// records indexed.
int32_t PreencheTabelaServicos(const void* resposta, int32_t tamanho);
// Adds one entry under a code. 0, or -1 when memory runs out.
int32_t InsereServicoTabela(uint8_t codigo, const void* dados, uint16_t tamanho);
// The first entry of the code; NULL when it has none or its first record has no data.
const EntradaServicoTabela* ObtemServicoTabela(uint8_t codigo);
// The next entry of the same code; NULL at the end or for NULL.
const EntradaServicoTabela* ObtemProximoServicoTabela(const EntradaServicoTabela* entrada);
// Releases the chained entries and clears all 256 slots.
void LiberaTabelaServicos();

// Scans the reply in order and copies the data of the first record of that code (for an
// extended record, matched by its real code, the L - 1 bytes after it) into the buffer; no
// NUL is added. 1 found and copied; 0 not found, or the data do not fit the buffer
// (nothing copied). The scan stops at a malformed record.
int32_t CopiaServicoResposta(uint8_t codigo, void* buffer, int32_t tamanhoBuffer,
                             const void* resposta, int32_t tamanho);
