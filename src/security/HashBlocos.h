// Buffering of 64-byte blocks shared by the MD5 and SHA-256 contexts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Adds n bytes to a context with a 64-bit byte count in two words and a 64-byte buffer,
// calling transforma(estado, blocos, quantidade) on the complete blocks: the buffered one,
// then every whole block of the data in one call, so the compression wipes its scratch
// once per call and not once per block.
template <typename Contexto, typename Transforma>
void HashAtualizaBlocos(Contexto& contexto, const uint8_t* p, std::size_t n,
                        Transforma transforma) {
    std::size_t ocupado = contexto.contagemBaixa & 63u;
    const uint64_t total =
        ((static_cast<uint64_t>(contexto.contagemAlta) << 32) | contexto.contagemBaixa) +
        static_cast<uint64_t>(n);
    contexto.contagemBaixa = static_cast<uint32_t>(total);
    contexto.contagemAlta = static_cast<uint32_t>(total >> 32);

    if (ocupado != 0) {
        const std::size_t falta = 64 - ocupado;
        if (n < falta) {
            std::memcpy(contexto.buffer + ocupado, p, n);
            return;
        }
        std::memcpy(contexto.buffer + ocupado, p, falta);
        transforma(contexto.estado, contexto.buffer, 1);
        p += falta;
        n -= falta;
    }
    const std::size_t blocos = n / 64;
    if (blocos > 0) transforma(contexto.estado, p, blocos);
    p += 64 * blocos;
    n -= 64 * blocos;
    if (n > 0) std::memcpy(contexto.buffer, p, n);
}

// Bit length of what was added so far.
template <typename Contexto> uint64_t HashComprimentoBits(const Contexto& contexto) {
    return ((static_cast<uint64_t>(contexto.contagemAlta) << 32) | contexto.contagemBaixa) << 3;
}

// Bytes of padding (0x80 then zeros) that bring the count to 56 modulo 64.
template <typename Contexto> std::size_t HashTamanhoEnchimento(const Contexto& contexto) {
    const std::size_t ocupado = contexto.contagemBaixa & 63u;
    return ocupado < 56 ? 56 - ocupado : 120 - ocupado;
}

inline constexpr uint8_t HASH_ENCHIMENTO[64] = {0x80};
