// The server's PIN-pad table data on arbitrary bytes: an R12 list is taken only when its
// size matches its count, and a download block gives back only whole texts that fit their
// items.
#include "devices/CargaTabelasPP.h"
#include "devices/ControleTabelasPP.h"
#include "session/ServicosChip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
std::vector<uint8_t> resposta;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1) return 0;
    const char* t = reinterpret_cast<const char*>(dados + 1);
    const int32_t n = static_cast<int32_t>(tamanho - 1);
    if (dados[0] & 1) {
        LiberaListaTabelasPP();
        if (TrataServicoR12(t, n) == 1) {
            const int32_t quantidade = (t[2] - '0') * 100 + (t[3] - '0') * 10 + (t[4] - '0');
            if (n != 5 + 69 * quantidade || !ExisteListaTabelasPP()) std::abort();
        } else if (ExisteListaTabelasPP()) {
            std::abort();
        }
        return 0;
    }
    resposta.assign(dados + 1, dados + tamanho);
    FontesChip f{};
    f.solicitaBlocoTabelas = [](const uint8_t*, int32_t, uint16_t* codigo) {
        *codigo = 0;
        return static_cast<int32_t>(resposta.size());
    };
    f.respostaServidor = []() -> const uint8_t* { return resposta.data(); };
    DefineFontesChip(f);
    static char registros[99][1024];
    const int32_t r = SolicitaTabelasPinPadServidor(5, 1, 1, registros, 99, 0);
    if (r > 99 || (r < 0 && r != -100)) std::abort();
    for (int32_t i = 0; i < r; ++i) {
        const std::size_t k = strnlen(registros[i], sizeof registros[i]);
        if (k >= 616 || k + 1 > tamanho) std::abort();
    }
    return 0;
}
