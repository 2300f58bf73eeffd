// The gas-voucher operator and product lists on arbitrary replies: at most 20 rows of each,
// every row within its limits, nothing read outside the reply.
#include "foundation/FuncoesMemoria.h"
#include "services/valegas.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    std::vector<uint8_t> resposta(dados, dados + tamanho);
    const int32_t vivos = MemoriaBlocosVivos();
    int32_t operadoras = -1, produtos = -1;
    const int32_t validos = LeListasValeGas(resposta.data(), static_cast<int32_t>(resposta.size()),
                                            &operadoras, &produtos);
    if (operadoras < 0 || operadoras > 20 || produtos < 0 || produtos > 20) std::abort();
    if (operadoras > 0 && produtos > 0) std::abort(); // one list per reply
    if (validos != operadoras + produtos) std::abort();
    if (MemoriaBlocosVivos() != vivos) std::abort();
    return 0;
}
