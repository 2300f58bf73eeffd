// Base64 decoder on arbitrary text: never reads past the text, never writes past the
// destination, and whatever it accepts encodes and decodes back to the same bytes.
#include "security/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1 || tamanho > 65536) return 0;
    // The first byte picks how much room the destination has, from none to plenty.
    const uint8_t escolha = dados[0];
    // Exact-size heap copies, so the sanitizer sees any over-read or over-write.
    std::vector<char> texto(dados + 1, dados + tamanho);
    const int32_t n = static_cast<int32_t>(texto.size());
    const int32_t espaco = escolha == 255 ? n : (n / 4 * 3) * escolha / 254;
    std::vector<uint8_t> saida(static_cast<size_t>(espaco));

    const int32_t m = Base64Decodifica(texto.data(), n, saida.data(), espaco);
    if (m < -1 || m > espaco) std::abort();
    if (m < 0) return 0;
    if (n % 4 != 0 || m > n / 4 * 3 || m < n / 4 * 3 - 2) std::abort();

    std::vector<char> outra(static_cast<size_t>(Base64TamanhoCodificado(m)));
    const int32_t c =
        Base64Codifica(saida.data(), m, outra.data(), static_cast<int32_t>(outra.size()));
    if (c != n) std::abort();
    std::vector<uint8_t> volta(static_cast<size_t>(m));
    if (Base64Decodifica(outra.data(), c, volta.data(), m) != m) std::abort();
    if (m > 0 && std::memcmp(volta.data(), saida.data(), static_cast<size_t>(m)) != 0) std::abort();
    return 0;
}
