// The private-label chip card's reading of the FinishChip output it is left (the issuer
// scripts' results) and its chip-data result, on arbitrary text: what it takes lies inside
// the output, and the result never passes 255 bytes nor its buffer.
#include "networks/cartaoprivado.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const std::size_t n = std::strlen(texto.c_str());
    const char* inicio = nullptr;
    const int32_t k = LeResultadosScriptBremolda(texto.c_str(), static_cast<int32_t>(n), &inicio);
    if (k >= 0 && (!inicio || inicio < texto.c_str() || inicio + k > texto.c_str() + n))
        std::abort();
    char resultado[600];
    const int32_t m = MontaDadosChipBremolda(texto.c_str(), resultado, sizeof resultado);
    if (m >= 0 && (n / 2 > 255 || static_cast<std::size_t>(m) != n + 4 ||
                   std::strlen(resultado) != static_cast<std::size_t>(m)))
        std::abort();
    if (m < 0 && n / 2 <= 255 && n + 5 <= sizeof resultado) std::abort();
    return 0;
}
