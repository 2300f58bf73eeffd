// The Softway instalment pairs on arbitrary text: a table is built or refused whole, and a
// count is never found in a refused one. The same text as the chip's issuer-script results:
// accepted only behind "DPCHIP:".
#include "networks/softway.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 8192) return 0;
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const int32_t r = MontaTabelaDeParcelasSoftway(texto.c_str());
    if (r != 0 && r != -1) std::abort();
    for (int32_t n = 0; n < 100; ++n) {
        const int64_t juros = JurosParcelasSoftway(n);
        if (r != 0 && juros != -1) std::abort();
        if (juros < -1 || juros > 99999) std::abort();
    }
    if (ScriptsEmissorAceitosSoftway(texto.c_str())) {
        if (texto.size() < 13 || texto.find("06") == std::string::npos) std::abort();
        for (std::size_t i = 0; i < 7; ++i)
            if (std::toupper(static_cast<unsigned char>(texto[i])) != "DPCHIP:"[i]) std::abort();
    }
    return 0;
}
