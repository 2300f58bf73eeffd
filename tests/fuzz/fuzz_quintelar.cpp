// The store card's reading of arbitrary replies: every kept record is cut to its size ('D'
// 256, '3' 117, 'S' 101, 'H' 85, "029" and "026" 1024), nothing is read past the reply, and
// the result fields cut from the records stay inside them.
#include "networks/Quintelar.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Confere(const quintelar::Resultados& resultados, std::size_t limite) {
    for (const auto& [tipo, texto] : resultados)
        if (texto.size() > limite || tipo < 131 || tipo > 736) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 16384) return 0;
    const int32_t n = static_cast<int32_t>(tamanho);
    const quintelar::RespostaQuintelar r = quintelar::LeResposta(dados, n);
    const std::size_t t = tamanho;
    if (r.d.size() > 256 || r.r3.size() > 117 || r.s.size() > 101 || r.h.size() > 85 ||
        r.q029.size() > 1024 || r.q026.size() > 1024 || r.d.size() > t || r.r3.size() > t ||
        r.s.size() > t || r.h.size() > t || r.q029.size() > t || r.q026.size() > t)
        std::abort();
    Confere(quintelar::ResultadosRegistro3(r.r3), 48);
    Confere(quintelar::ResultadosRegistroS(r.s), 15);
    Confere(quintelar::ResultadosRegistroH(r.h), 5);
    return 0;
}
