// The frame receiver on arbitrary bytes handed over in arbitrary pieces: whatever comes,
// the receives copy only what fits the caller's buffer, never read past a frame, and leave
// no block behind once the stream is drained and the channel closed.
#include "foundation/FuncoesMemoria.h"
#include "messages/Comunicacao.h"
#include "messages/FuncoesComunicacao.h"
#include "security/CripExt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t* fluxo = nullptr;
std::size_t restante = 0;
uint32_t semente = 0;

// Pieces of 0 to 40 bytes, chosen by a small generator seeded from the input.
int32_t Pedaco() {
    semente = semente * 1103515245u + 12345u;
    return static_cast<int32_t>((semente >> 16) % 41);
}

int32_t CLINAVRO_CALL Conecta(char*, uint16_t, uint16_t, char*) {
    return 0;
}
int32_t CLINAVRO_CALL Desconecta() {
    return 0;
}
int32_t CLINAVRO_CALL Envia(char*, int32_t, char*) {
    return 0;
}
int32_t CLINAVRO_CALL Recebe(char* b, int32_t n, char*) {
    if (restante == 0) return -2;
    int32_t k = Pedaco();
    if (k > n) k = n;
    if (static_cast<std::size_t>(k) > restante) k = static_cast<int32_t>(restante);
    std::memcpy(b, fluxo, static_cast<std::size_t>(k));
    fluxo += k;
    restante -= static_cast<std::size_t>(k);
    return k;
}
int32_t CLINAVRO_CALL Status() {
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 3 || tamanho > 70000) return 0;
    ReiniciaComunicacao();
    ReiniciaCripExt();
    DefineFuncoesComunicacao(Conecta, Desconecta, Envia, Recebe, Status);
    AbreCanalNavro("h", 1, 1, "LOJA0001", "TERM0001", 0x0300, nullptr);
    const int32_t vivos = MemoriaBlocosVivos();
    // The NID the replies are matched against, and the pieces' generator.
    EnviaTrnTransacao(20, dados[0], 0, "x", 1);
    semente = dados[1];
    const uint8_t modoRecepcao = dados[2];
    fluxo = dados + 3;
    restante = tamanho - 3;

    uint8_t buffer[512];
    for (int volta = 0; volta < 100000; ++volta) {
        int32_t r;
        switch ((modoRecepcao + volta) % 3) {
        case 0: {
            uint16_t m = 0, q = 0;
            r = RecebeTrnNavro(buffer, sizeof buffer, &m, &q);
            if (r > static_cast<int32_t>(sizeof buffer)) std::abort();
            break;
        }
        case 1: {
            uint16_t m = 0, q = 0;
            r = RecebeTrnNavro4(buffer, sizeof buffer, &m, &q);
            if (r > static_cast<int32_t>(sizeof buffer)) std::abort();
            break;
        }
        default: {
            uint16_t n = 100, m = 0, q = 0;
            r = RecebeRespostaFinalizacao(buffer, &n, &m, &q);
            if (r == 1 && n > 100) std::abort();
            break;
        }
        }
        if (r == -1 || restante == 0) break;
    }
    FechaCanalNavro();
    if (RecepcaoEmAndamento() || MemoriaBlocosVivos() != vivos) std::abort();
    DefineFuncoesComunicacao(nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
}
