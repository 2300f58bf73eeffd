// SHA-256 (FIPS 180-4).
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t SHA256_TAMANHO_DIGEST = 32;

struct Sha256Contexto {
    uint32_t contagemBaixa; // bytes so far, low word
    uint32_t contagemAlta;  // bytes so far, high word
    uint32_t estado[8];
    uint8_t buffer[64];
};

void Sha256Inicia(Sha256Contexto* contexto);
void Sha256Atualiza(Sha256Contexto* contexto, const void* dados, std::size_t n);
// Writes the 32-byte digest and wipes the context.
void Sha256Finaliza(Sha256Contexto* contexto, uint8_t digest[SHA256_TAMANHO_DIGEST]);

// Digest of one piece of data.
void Sha256Calcula(const void* dados, std::size_t n, uint8_t digest[SHA256_TAMANHO_DIGEST]);

// The compression runs on the CPU's SHA extensions when it has them (checked once, at run
// time), else on portable code. Forcing the portable code lets both be checked on one machine.
void Sha256ForcaPortavel(bool forca);
// True while the SHA extensions are in use.
bool Sha256UsaExtensoes();
