/*
 * Keeps one static copy of an account text and a key block between calls, wiping each buffer
 * before refilling it and capping the copy so its last byte stays zero.
 */
#include "session/SenhaRetida.h"

#include "foundation/FuncoesString.h"

#include <algorithm>
#include <cstring>

namespace {
SenhaRetida retida{};
} // namespace

void EsqueceSenhaRetida() {
    ApagaBufferSeguro(&retida, sizeof retida);
}

void RetemContaSenha(const char* texto, int32_t n) {
    ApagaBufferSeguro(retida.conta, sizeof retida.conta);
    if (!texto || n <= 0) return;
    const std::size_t k = strnlen(texto, static_cast<std::size_t>(std::min(n, kTamanhoContaRetida)));
    std::memcpy(retida.conta, texto, k);
}

void RetemBlocoSenha(const uint8_t* dados, int32_t n) {
    ApagaBufferSeguro(retida.bloco, sizeof retida.bloco);
    if (!dados || n < 0) return;
    std::memcpy(retida.bloco, dados, static_cast<std::size_t>(std::min(n, kTamanhoBlocoRetido)));
    // The length is kept uncapped: n = 60 copies 52 bytes but stores 60, so readers must limit it
    // themselves.
    retida.tamanhoBloco = n;
    retida.retida = 1;
}

const SenhaRetida& SenhaRetidaAtual() {
    return retida;
}
