// The card-read output of the shared PIN-pad library on arbitrary bytes: the readers (the
// full read's and the SC-5000 emulation's) never read past the output, and what they accept
// fits every field of the card data.
#include "devices/LeituraCartaoPP.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 4096) return 0;
    // An exact-size heap copy without a terminator, so the sanitizer sees any over-read.
    std::vector<char> saida(dados, dados + tamanho);
    char t1[TAMANHO_TRILHA1_SC5000 + 1], t2[TAMANHO_TRILHA2_SC5000 + 1];
    int32_t tipo = -1;
    if (TrataDadosCartaoLidoSC5000(saida.data(), saida.size(), t1, t2, &tipo) == 0 &&
        (tipo < 0 || std::strlen(t1) > TAMANHO_TRILHA1_SC5000 ||
         std::strlen(t2) > TAMANHO_TRILHA2_SC5000))
        std::abort();
    const int32_t r = TrataDadosCartaoLido(saida.data(), saida.size());
    const DadosCartaoPinPad& d = CartaoLidoPinPad();
    if (r != 0) {
        if (d.pan[0] || d.trilha2[0]) std::abort();
        return 0;
    }
    if (std::strlen(d.trilha1) > 76 || std::strlen(d.trilha2) > 37 || std::strlen(d.trilha3) > 104 ||
        std::strlen(d.pan) > 19 || std::strlen(d.campo340) > 999)
        std::abort();
    LimpaCartaoLidoPinPad();
    return 0;
}
