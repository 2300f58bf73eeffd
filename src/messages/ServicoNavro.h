// Service records of a reply: a u8 length L (the code byte and the data), the code and
// L - 1 data bytes, 1 + L bytes in all; or the extended form for longer data: an unused
// byte, 'X', a little-endian u16 L (the real code and the data), the real code and L - 1
// data bytes, 4 + L bytes in all.
#pragma once
#include <cstdint>

constexpr uint8_t kCodigoServicoEstendido = 'X';

// One record as it lies in the reply (nothing copied).
struct RegistroServicoBruto {
    uint8_t codigo;       // code byte: 'X' for the extended form
    uint8_t codigoReal;   // the real code (the code byte for the normal form)
    int32_t estendido;    // 1 for the extended form
    const uint8_t* dados; // the L - 1 data bytes after the real code
    int32_t tamanho;      // L - 1
    int32_t consumidos;   // bytes the record occupies: 1 + L or 4 + L
};

// Reads the record at p with restantes bytes left in the reply. 1 read; 0 nothing left
// (restantes < 1); -1 malformed: fewer than 2 bytes, a length of 0, or a record that runs
// past the reply. Every walk over service records goes through here, so each stops at
// the first malformed record.
int32_t LeRegistroServico(const uint8_t* p, int32_t restantes, RegistroServicoBruto* r);

// A parsed record owned by its reply object; the data are a tracked heap copy (a record
// of length 0 still owns an empty block).
struct ServicoNavro {
    uint8_t codigo; // the real code for an extended record
    uint32_t tamanho;
    uint8_t* dados;
};

// New record from the bytes at p; *consumidos = 1 + L or 4 + L. NULL (consumed 0) when
// malformed or out of memory.
ServicoNavro* ServicoNavroCria(const uint8_t* p, int32_t restantes, int32_t* consumidos);
// Frees the data and the record; NULL.
ServicoNavro* ServicoNavroLibera(ServicoNavro* servico);
// 1 when the record exists and has that code.
int32_t ServicoNavroTestaCodigo(const ServicoNavro* servico, uint8_t codigo);
// 1 when the record's data are at least the prefix's length and begin with it (length 0:
// 1 for any record).
int32_t ServicoNavroTestaPrefixo(const ServicoNavro* servico, const void* prefixo,
                                 int32_t tamanhoPrefixo);
// Copies the data; their length, or 0 when the buffer is smaller than the data.
int32_t ServicoNavroCopiaDados(const ServicoNavro* servico, void* buffer, int32_t tamanho);
// Data length; 0 for NULL.
int32_t ServicoNavroTamanho(const ServicoNavro* servico);
