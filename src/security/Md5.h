// MD5 (RFC 1321).
//
// MD5 is broken for collisions; it stays because the Navro server, the secure card table and
// the PIN-pad capture key blocks derive keys and check data with it.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t MD5_TAMANHO_DIGEST = 16;

struct Md5Contexto {
    uint32_t contagemBaixa; // bytes so far, low word
    uint32_t contagemAlta;  // bytes so far, high word
    uint32_t estado[4];
    uint8_t buffer[64];
};

void Md5Inicia(Md5Contexto* contexto);
void Md5Atualiza(Md5Contexto* contexto, const void* dados, std::size_t n);
// Writes the 16-byte digest and wipes the context (it may have held a password).
void Md5Finaliza(Md5Contexto* contexto, uint8_t digest[MD5_TAMANHO_DIGEST]);

// Digest of one piece of data.
void Md5Calcula(const void* dados, std::size_t n, uint8_t digest[MD5_TAMANHO_DIGEST]);
