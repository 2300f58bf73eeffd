// The remote PIN pad's reply reader on arbitrary bytes: every field starts inside the reply
// (or is the empty text), ends at a NUL inside it or at its end, and the fields do not
// overlap.
#include "devices/PinPadRemoto.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > TAMANHO_TROCA_PINPAD_REMOTO) return 0;
    // The reader's buffer: the reply and a zeroed byte past it.
    std::vector<char> resposta(dados, dados + tamanho);
    resposta.push_back('\0');
    const char* campos[10];
    const int32_t n = SeparaCamposRespostaRemoto(resposta.data(), tamanho, campos, 10);
    if (n < 0 || n > 10) std::abort();
    const char* anterior = resposta.data();
    for (int32_t i = 0; i < 10; ++i) {
        if (i >= n) {
            if (campos[i][0] != '\0') std::abort();
            continue;
        }
        if (campos[i] < anterior || campos[i] >= resposta.data() + tamanho) std::abort();
        const std::size_t t = std::strlen(campos[i]);
        if (campos[i] + t > resposta.data() + tamanho) std::abort();
        anterior = campos[i] + t + 1;
    }
    return 0;
}
