#include "foundation/FormatoArquivoChave.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The start value is not 0, so a file of zero bytes (a lost write) never passes.
constexpr uint32_t kChecksumInicial = 0x5A3C96E1u;
constexpr uint32_t kMultiplicadorAtual = 0x0001003Fu;
constexpr uint32_t kMultiplicadorAnterior = 0x00000083u;

constexpr uint8_t kSemente = 0xA7;
constexpr uint8_t kSoma = 0x3D;

// The exchange pass: position i of the first half with metade + (i * 7 + 5) mod resto of
// the second, in order (forward) or back. The offset is carried from one i to the next
// instead of divided out for every byte.
void TrocaMetades(uint8_t* dados, int32_t metade, int32_t resto, bool adiante) {
    if (metade <= 0) return;
    if (adiante) {
        int32_t p = 5 % resto;
        for (int32_t i = 0; i < metade; ++i) {
            std::swap(dados[i], dados[metade + p]);
            p += 7;
            while (p >= resto)
                p -= resto;
        }
        return;
    }
    int32_t p = static_cast<int32_t>((static_cast<int64_t>(metade - 1) * 7 + 5) % resto);
    for (int32_t i = metade - 1; i >= 0; --i) {
        std::swap(dados[i], dados[metade + p]);
        p -= 7;
        while (p < 0)
            p += resto;
    }
}

// The bytes' sum modulo 2^32, eight bytes at a time: each 16-bit lane of a word gathers two
// bytes, and 128 words (at most 128 x 510 per lane) are added before the lanes are folded.
uint32_t SomaBytes(const uint8_t* dados, int32_t tamanho) {
    constexpr uint64_t kAlternados = 0x00FF00FF00FF00FFull;
    uint32_t soma = 0;
    int32_t i = 0;
    while (tamanho - i >= 8) {
        const int32_t fim = i + std::min<int32_t>((tamanho - i) / 8, 128) * 8;
        uint64_t faixas = 0;
        for (; i < fim; i += 8) {
            uint64_t palavra;
            std::memcpy(&palavra, dados + i, 8);
            faixas += (palavra & kAlternados) + ((palavra >> 8) & kAlternados);
        }
        faixas = (faixas & 0x0000FFFF0000FFFFull) + ((faixas >> 16) & 0x0000FFFF0000FFFFull);
        soma += static_cast<uint32_t>(faixas) + static_cast<uint32_t>(faixas >> 32);
    }
    for (; i < tamanho; ++i)
        soma += dados[i];
    return soma;
}

// The chained pass: each byte becomes the XOR of every byte up to it (and the seed) plus
// kSoma. Eight bytes at a time: the XOR prefix inside a little-endian word, the carry of
// the word before, then kSoma added to each byte without carries between them.
void EncadeiaAdiante(uint8_t* dados, int32_t tamanho) {
    constexpr uint64_t kUns = 0x0101010101010101ull;
    constexpr uint64_t kAltos = 0x8080808080808080ull;
    constexpr uint64_t kSomas = kUns * kSoma;
    uint8_t acumulado = kSemente;
    int32_t i = 0;
    for (; tamanho - i >= 8; i += 8) {
        uint64_t p;
        std::memcpy(&p, dados + i, 8);
        p ^= p << 8;
        p ^= p << 16;
        p ^= p << 32;
        p ^= kUns * acumulado;
        acumulado = static_cast<uint8_t>(p >> 56);
        p = ((p & ~kAltos) + (kSomas & ~kAltos)) ^ ((p ^ kSomas) & kAltos);
        std::memcpy(dados + i, &p, 8);
    }
    for (; i < tamanho; ++i) {
        acumulado = static_cast<uint8_t>(acumulado ^ dados[i]);
        dados[i] = static_cast<uint8_t>(acumulado + kSoma);
    }
}

} // namespace

// The sum over i of d[i] x atual + d[i - 1] x anterior (i from 1), modulo 2^32: the same as
// atual times the sum of the bytes but the first plus anterior times the sum of the bytes
// but the last, which one pass of plain byte sums gives.
uint32_t CalculaChecksumChave(const uint8_t* dados, int32_t tamanho) {
    uint32_t soma = kChecksumInicial;
    if (!dados || tamanho < 2) return soma;
    const uint32_t todos = SomaBytes(dados, tamanho);
    const uint32_t semPrimeiro = todos - dados[0];
    const uint32_t semUltimo = todos - dados[tamanho - 1];
    return soma + semPrimeiro * kMultiplicadorAtual + semUltimo * kMultiplicadorAnterior;
}

void EmbaralhaChave(uint8_t* dados, int32_t tamanho) {
    if (!dados || tamanho <= kLimiteDadosClaros) return;
    const int32_t metade = tamanho / 2;
    const int32_t resto = tamanho - metade;
    TrocaMetades(dados, metade, resto, true);
    EncadeiaAdiante(dados, tamanho);
}

void DesembaralhaChave(uint8_t* dados, int32_t tamanho) {
    if (!dados || tamanho <= kLimiteDadosClaros) return;
    uint8_t anterior = kSemente;
    for (int32_t i = 0; i < tamanho; ++i) {
        const uint8_t acumulado = static_cast<uint8_t>(dados[i] - kSoma);
        dados[i] = static_cast<uint8_t>(acumulado ^ anterior);
        anterior = acumulado;
    }
    const int32_t metade = tamanho / 2;
    const int32_t resto = tamanho - metade;
    TrocaMetades(dados, metade, resto, false);
}

int32_t MontaArquivoChave(const uint8_t* dados, int32_t tamanho, uint8_t* destino) {
    if (!destino || tamanho < 0 || (tamanho > 0 && !dados)) return 0;
    if (tamanho > 0) std::memmove(destino, dados, static_cast<std::size_t>(tamanho));
    const uint32_t soma = CalculaChecksumChave(destino, tamanho);
    EmbaralhaChave(destino, tamanho);
    for (int32_t k = 0; k < kTamanhoChecksumChave; ++k)
        destino[tamanho + k] = static_cast<uint8_t>(soma >> (8 * k));
    return tamanho + kTamanhoChecksumChave;
}

int32_t ConfereArquivoChave(uint8_t* conteudo, int32_t tamanho, uint32_t* calculado) {
    if (!conteudo || tamanho < kTamanhoChecksumChave) return -1;
    const int32_t n = tamanho - kTamanhoChecksumChave;
    uint32_t gravado = 0;
    for (int32_t k = 0; k < kTamanhoChecksumChave; ++k)
        gravado |= static_cast<uint32_t>(conteudo[n + k]) << (8 * k);
    DesembaralhaChave(conteudo, n);
    const uint32_t soma = CalculaChecksumChave(conteudo, n);
    if (calculado) *calculado = soma;
    return soma == gravado ? n : -1;
}
