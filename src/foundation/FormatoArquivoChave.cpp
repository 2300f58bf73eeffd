#include "foundation/FormatoArquivoChave.h"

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

} // namespace

// The sum over i of d[i] x atual + d[i - 1] x anterior (i from 1), modulo 2^32: the same as
// atual times the sum of the bytes but the first plus anterior times the sum of the bytes
// but the last, which one pass of plain byte sums gives.
uint32_t CalculaChecksumChave(const uint8_t* dados, int32_t tamanho) {
    uint32_t soma = kChecksumInicial;
    if (!dados || tamanho < 2) return soma;
    uint32_t todos = 0;
    for (int32_t i = 0; i < tamanho; ++i)
        todos += dados[i];
    const uint32_t semPrimeiro = todos - dados[0];
    const uint32_t semUltimo = todos - dados[tamanho - 1];
    return soma + semPrimeiro * kMultiplicadorAtual + semUltimo * kMultiplicadorAnterior;
}

void EmbaralhaChave(uint8_t* dados, int32_t tamanho) {
    if (!dados || tamanho <= kLimiteDadosClaros) return;
    const int32_t metade = tamanho / 2;
    const int32_t resto = tamanho - metade;
    TrocaMetades(dados, metade, resto, true);
    uint8_t acumulado = kSemente;
    for (int32_t i = 0; i < tamanho; ++i) {
        acumulado = static_cast<uint8_t>(acumulado ^ dados[i]);
        dados[i] = static_cast<uint8_t>(acumulado + kSoma);
    }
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
