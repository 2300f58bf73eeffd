// The e-PIN sale's readers on arbitrary data: the publisher list and the e-PIN record read
// only the bytes given; a kept e-PIN is never longer than the length the record announced,
// and a record is kept only when its data lie inside it.
#include "services/PinGenerico.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1 || tamanho > 70000) return 0;
    // A copy of exactly the data's size, so any over-read is caught; the first byte picks
    // the reader.
    std::vector<char> copia(dados + 1, dados + tamanho);
    const std::string_view texto(copia.data(), copia.size());
    if (dados[0] & 1) {
        std::vector<PublisherPin> lista;
        const int32_t n = LeListaPublishersPin(texto, lista);
        if (n < 0 || static_cast<std::size_t>(n) != lista.size()) std::abort();
        for (const auto& p : lista)
            if (p.autorizador.size() != 3 || p.filial.size() != 11 || p.nome.size() > 99)
                std::abort();
        return 0;
    }
    static const uint8_t kTransporte[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    PinClaro pin;
    const int32_t r = LeRegistroPinGenerico(texto, "0123456789ABCDEF", kTransporte, pin);
    if (r == 0) {
        if (!pin.Texto() || pin.Tamanho() < 1 ||
            static_cast<std::size_t>(pin.Tamanho()) + 8 > texto.size())
            std::abort();
    } else if (r != -1 || pin.Texto()) {
        std::abort();
    }
    return 0;
}
