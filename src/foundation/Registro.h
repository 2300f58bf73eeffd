// Record of tagged fields with a compact binary form (little-endian, no padding):
//   u16 L (bytes that follow), u8 type, then the fields, fixed ones first:
//   fixed    '0', u16 5, u32 value, u8 extra           (8 bytes)
//   variable '1', u16 n + 1, u8 id, n data bytes       (4 + n bytes)
#pragma once
#include <array>
#include <cstdint>

constexpr int32_t kRegistroMaximoCampos = 10;
// Type of a record made by parsing before its type is read.
constexpr uint8_t kRegistroTipoVazio = 255;

struct CampoFixoRegistro {
    uint32_t valor;
    uint8_t extra;
};

struct CampoVariavelRegistro {
    uint8_t id;
    uint16_t tamanho;
    uint8_t* dados; // tracked block owned by the record
};

struct Registro {
    uint8_t tipo;
    uint16_t tamanho; // binary size without the length field; 0 for a failed parse
    int32_t quantidadeFixos;
    std::array<CampoFixoRegistro, kRegistroMaximoCampos> fixos;
    int32_t quantidadeVariaveis;
    std::array<CampoVariavelRegistro, kRegistroMaximoCampos> variaveis;
};

// Empty record (length 1); NULL on no memory.
Registro* RegistroCria(uint8_t tipo);
// Parses one binary form from at most size bytes. A missing, short or inconsistent
// header gives an empty record of type 255 whose RegistroTamanho is 0. NULL only when
// memory fails.
Registro* RegistroCarrega(const uint8_t* dados, int32_t tamanho);
int32_t RegistroLibera(Registro* registro);
// Adds a variable field holding a copy of the data while fewer than 10 are held and the
// binary form stays within 65535 bytes; otherwise (or for NULL, or no memory) nothing.
void RegistroInsereCampo(Registro* registro, uint8_t id, int32_t tamanho, const void* dados);
// Copies the data of the first variable field with that id when it fits in size bytes;
// returns its length, 0 when absent, too long or without data. No terminator is added.
int32_t RegistroObtemCampo(const Registro* registro, uint8_t id, void* buffer, int32_t tamanho);
// Writes the binary form when it fits; returns its size, 0 when it does not.
int32_t RegistroSerializa(const Registro* registro, uint8_t* buffer, int32_t tamanho);
// Size of the binary form (L + 2); 0 for NULL or a failed parse.
int32_t RegistroTamanho(const Registro* registro);
int32_t RegistroTipoIgual(const Registro* registro, uint8_t tipo);
int32_t RegistroDefineTipo(Registro* registro, uint8_t tipo);
