// Bytes of a trace file: the entry layout, the scrambling of entry data and the reading
// back of entries. Shared by the trace writer, the trace reader tool and the tests.
//
// Entry (little-endian, entries follow each other with no separator):
//   u16 105, u16 context id, time text + NUL, 8-character origin + NUL, tag + NUL,
//   label + NUL, u32 address, u16 type, u16 n, n scrambled data bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kMarcaEntradaTrace = 105;
constexpr int32_t kTraceMaximoDados = 4096;

enum class TipoEntradaTrace : uint16_t { Texto = 0, Inteiro = 1, Binario = 2 };

// Scrambling of entry data, in place, and its inverse. The constants are part of the
// file format and never change.
void TraceEmbaralhaDados(uint8_t* dados, std::size_t n);
void TraceDesembaralhaDados(uint8_t* dados, std::size_t n);

// Appends one entry to saida; the data (at most kTraceMaximoDados bytes) are scrambled.
// NULL texts are written empty; origem is written as 8 characters padded with blanks.
void TraceCodificaEntrada(std::vector<uint8_t>& saida, uint16_t contexto, const char* hora,
                          const char* origem, const char* funcao, const char* rotulo,
                          uint32_t endereco, uint16_t tipo, const void* dados, int32_t tamanho);
// The same entry written at destino, which has room for TraceTamanhoEntrada bytes; returns
// that size.
std::size_t TraceTamanhoEntrada(const char* hora, const char* funcao, const char* rotulo,
                                const void* dados, int32_t tamanho);
std::size_t TraceCodificaEntradaEm(uint8_t* destino, uint16_t contexto, const char* hora,
                                   const char* origem, const char* funcao, const char* rotulo,
                                   uint32_t endereco, uint16_t tipo, const void* dados,
                                   int32_t tamanho);

struct EntradaTraceLida {
    uint16_t contexto = 0;
    std::string hora;
    std::string origem;
    std::string funcao;
    std::string rotulo;
    uint32_t endereco = 0;
    uint16_t tipo = 0;
    std::vector<uint8_t> dados; // unscrambled
};

// Reads the entry at posicao and moves posicao past it. 1 read, 0 at the end of the
// bytes, -1 when the bytes there are not a whole entry (posicao unchanged).
int32_t TraceLeEntrada(const uint8_t* bytes, std::size_t tamanho, std::size_t& posicao,
                       EntradaTraceLida& entrada);
// Every entry of a file's bytes. The number of entries, or -1 - (entries read) when the
// bytes end in a damaged entry (the entries before it are in saida).
int32_t TraceLeEntradas(const uint8_t* bytes, std::size_t tamanho,
                        std::vector<EntradaTraceLida>& saida);
// The entry's data as text: a text as it stands (bytes below 32 and above 126 as \xHH),
// an integer in decimal, binary data as hexadecimal.
std::string TraceDadosComoTexto(const EntradaTraceLida& entrada);
// One printable line: time, origin, context id, tag, label, type and data.
std::string TraceFormataEntrada(const EntradaTraceLida& entrada);
