// The SC-5000 answer collector on arbitrary bytes: the frame never passes its buffer, ends
// only after ETX and a check byte, and a field read from it stays inside both the frame and
// the caller's buffer.
#include "devices/PinPadSerial.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1) return 0;
    const std::size_t maximo = 2 + dados[0] % 99;
    ColetorQuadroSerial quadro;
    int32_t estado = 0;
    for (std::size_t i = 1; i < tamanho && estado == 0; ++i) {
        estado = quadro.Acrescenta(static_cast<uint8_t>(dados[i] & 0x7F));
        if (quadro.n > TAMANHO_QUADRO_SERIAL) std::abort();
    }
    if (estado != 1) return 0;
    if (quadro.n < 3 || quadro.dados[0] != SERIAL_STX || quadro.dados[quadro.n - 2] != SERIAL_ETX)
        std::abort();
    char campo[101 + 1];
    std::memset(campo, 'x', sizeof campo);
    const int32_t r = InterpretaCampoSerial(quadro, campo, maximo);
    if (r == 0) {
        if (campo[maximo - 1] != '\0' || std::strlen(campo) > quadro.n - 6) std::abort();
        if (campo[maximo] != 'x' && maximo < sizeof campo) std::abort();
    } else if (r != -12 && r != -4) {
        std::abort();
    }
    return 0;
}
