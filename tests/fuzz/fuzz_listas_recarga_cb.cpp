// The banking-correspondent top-up's lists and the PIN-pad parameter records of its
// consultation on arbitrary data: each reader reads only the bytes given and keeps at most
// 50 entries.
#include "banking/ParametrosCB.h"
#include "services/RecargaCelular.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1 || tamanho > 70000) return 0;
    // A copy of exactly the data's size, so any over-read is caught; the first byte picks
    // the reader.
    std::vector<char> copia(dados + 1, dados + tamanho);
    const std::string_view l(copia.data(), copia.size());
    switch (dados[0] % 5) {
    case 0:
        if (LeProdutosRecargaCB(l).size() > 50) std::abort();
        break;
    case 1:
        if (LeOperadorasRecargaCB(l).size() > 50) std::abort();
        break;
    case 2: {
        const ValoresRecargaCB v = LeValoresBradescoCB(l);
        if (v.valores.size() > 50 || v.minimo < 0 || v.tarifa < 0) std::abort();
        break;
    }
    case 3: {
        const ValoresRecargaCB v = LeValoresCorbanCB(l);
        if (v.valores.size() > 50 || v.nome.size() > 30 || v.mensagem.size() > 90) std::abort();
        break;
    }
    default:
        LeRegistroHPinPadCB(l);
        break;
    }
    return 0;
}
