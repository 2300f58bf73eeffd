/*
 * Combines the PIN pad's working key afresh on each call from a process-wide constant, an operator
 * text and the pad's serial number. The constant starts built in and can be replaced or restored
 * between calls.
 */
#include "security/ChaveTrabalhoPinPad.h"

#include "foundation/FuncoesString.h"
#include "security/Embaralhador.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kTamanhoChave = 8;
constexpr uint8_t kConstantePadrao[kTamanhoChave] = {0x3A, 0x7F, 0x1C, 0x5E,
                                                     0x92, 0xB0, 0x4D, 0x68};

struct Estado {
    uint8_t constante[kTamanhoChave];
    Estado() { std::memcpy(constante, kConstantePadrao, sizeof constante); }
    ~Estado() { ApagaBufferSeguro(constante, sizeof constante); }
};
Estado g;

} // namespace

int32_t DefineChaveTrabalhoPinPad(const char* hex) {
    uint8_t b[kTamanhoChave];
    // The digits go into a local buffer first, so a text that fails to parse leaves the constant
    // in use untouched.
    if (!hex || LeHexadecimalExato(hex, b, sizeof b) != 0) return -1;
    std::memcpy(g.constante, b, sizeof b);
    ApagaBufferSeguro(b, sizeof b);
    return 0;
}

void RestauraChaveTrabalhoPinPad() {
    std::memcpy(g.constante, kConstantePadrao, sizeof g.constante);
}

int32_t CombinaChaveTrabalhoPinPad(const char* operador, const uint8_t* serial, char* saida,
                                   int32_t tamanho) {
    if (!saida || tamanho < 2 * kTamanhoChave + 1) return -1;
    char texto[kTamanhoChave + 1];
    // A short operator text is padded with blanks on the left and a long one is cut: "123" gives
    // five blanks and "123". A null one gives eight blanks.
    std::snprintf(texto, sizeof texto, "%8.8s", operador ? operador : "");
    uint8_t chave[kTamanhoChave];
    std::memcpy(chave, texto, kTamanhoChave);
    EmbaralhaBytes(chave, kTamanhoChave);
    // Reads serial[2] to serial[9]; a null serial counts as zeros.
    for (int32_t i = 0; i < kTamanhoChave; ++i)
        chave[i] = static_cast<uint8_t>(chave[i] ^ g.constante[i] ^ (serial ? serial[2 + i] : 0));
    BytesParaHex(saida, chave, kTamanhoChave);
    saida[2 * kTamanhoChave] = '\0';
    ApagaBufferSeguro(chave, sizeof chave);
    ApagaBufferSeguro(texto, sizeof texto);
    return 2 * kTamanhoChave;
}
