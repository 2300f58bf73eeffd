// Byte form of one record of the keyed store: the data (scrambled when longer than 10
// bytes) followed by the u32 little-endian checksum of the clear data. Item files repeat
// the same form once per item.
#pragma once
#include <cstdint>

// Records of at most this many bytes are stored clear.
constexpr int32_t kLimiteDadosClaros = 10;
constexpr int32_t kTamanhoChecksumChave = 4;

// Checksum of the clear data; fewer than 2 bytes give the start value.
uint32_t CalculaChecksumChave(const uint8_t* dados, int32_t tamanho);

// In-place scrambling and its inverse; data of 10 bytes or fewer are left as they are.
void EmbaralhaChave(uint8_t* dados, int32_t tamanho);
void DesembaralhaChave(uint8_t* dados, int32_t tamanho);

// Writes the stored form of n data bytes into destino (n + 4 bytes). Returns n + 4, or 0
// for a negative size or a missing buffer.
int32_t MontaArquivoChave(const uint8_t* dados, int32_t tamanho, uint8_t* destino);

// Turns the stored form (conteudo, tamanho bytes, tamanho >= 4) back into its data in
// place: the first tamanho - 4 bytes become the clear data. Returns the data length, or
// -1 when the checksum does not match; *calculado receives the checksum computed.
int32_t ConfereArquivoChave(uint8_t* conteudo, int32_t tamanho, uint32_t* calculado);
