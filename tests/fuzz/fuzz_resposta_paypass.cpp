// The contactless reader's answer checks and card-data split on arbitrary bytes: the data
// copied never passes the caller's buffer, and the tracks stay inside the data and their
// buffers.
#include "devices/PayPass.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 2) return 0;
    const std::size_t limite = dados[0] * 2u;
    const uint8_t comando = dados[1];
    std::vector<uint8_t> resposta(dados + 2, dados + tamanho);
    std::vector<uint8_t> buffer(limite + 1, 0xAA);
    const int32_t n = InterpretaRespostaPayPass(resposta.data(), resposta.size(), comando, buffer.data(), limite);
    if (n >= 0) {
        if (static_cast<std::size_t>(n) > limite || buffer[limite] != 0xAA) std::abort();
        if (std::memcmp(buffer.data(), resposta.data() + PAYPASS_CABECALHO, static_cast<std::size_t>(n)) != 0)
            std::abort();
    } else if (n != PAYPASS_INCOMPLETA && n != PAYPASS_CRC && n != PAYPASS_STATUS) {
        std::abort();
    }
    // The split on the raw bytes as card data.
    char t1[PAYPASS_TRILHA + 1], t2[PAYPASS_TRILHA + 1];
    if (SeparaTrilhasPayPass(resposta.data(), resposta.size(), t1, t2) == 0) {
        const std::size_t n1 = std::strlen(t1), n2 = std::strlen(t2);
        if (n1 > resposta[0] || n2 > PAYPASS_TRILHA || 2 + n1 > resposta.size()) std::abort();
    }
    return 0;
}
