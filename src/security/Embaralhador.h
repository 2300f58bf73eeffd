// Reversible byte scramblers of our own: a byte permutation and a chained byte transform.
// They hide data from a casual look at memory or at a frame; they are not ciphers.
#pragma once
#include <cstddef>
#include <cstdint>

// Permutes n bytes in place by a sequence of swaps that depends only on n and on the
// permutation constants; DespermutaBytes undoes it. The server-message cipher uses the same
// permutation, so both ends of the link must hold the same constants.
void PermutaBytes(uint8_t* dados, std::size_t n);
void DespermutaBytes(uint8_t* dados, std::size_t n);

// The same permutation under given constants: data kept permuted across a change of the
// setting are undone with the constants they were permuted with.
struct ConstantesPermutacao {
    uint32_t multiplicador;
    uint32_t soma;
};
ConstantesPermutacao ConstantesPermutacaoAtuais();
void PermutaBytes(uint8_t* dados, std::size_t n, const ConstantesPermutacao& constantes);
void DespermutaBytes(uint8_t* dados, std::size_t n, const ConstantesPermutacao& constantes);

// Setting of the permutation constants: 16 hexadecimal characters (two 32-bit words, most
// significant first). 0, or -1 for a text of another form (the constants stay as they were).
// Never traced.
int32_t DefineConstantesPermutacao(const char* hex);
// Back to the built-in default ("5BD1E9952F6C3A87").
void RestauraConstantesPermutacao();

// Chained transform under an 8-byte key and a start byte: each output byte depends on its
// input byte, its position and the output byte before it.
struct ChaveEncadeamento {
    uint8_t chave[8];
    uint8_t semente;
};
void EncadeiaBytes(uint8_t* dados, std::size_t n, const ChaveEncadeamento& chave);
void DesencadeiaBytes(uint8_t* dados, std::size_t n, const ChaveEncadeamento& chave);

// Reads exactly 2n hexadecimal characters (either case) of a NUL-terminated text into n
// bytes. 0, or -1 (nothing written) for NULL, another length or a non-hex character.
int32_t LeHexadecimalExato(const char* texto, uint8_t* saida, std::size_t n);
