// The transit-card replies on arbitrary bytes: the product query's records (at most 20
// products, whatever the count announced), the "PRODX:" list of arbitrary text (at most 12
// values an entry) and the top-up's records (confirmation data cut to 512 bytes, card data
// inside the reply); nothing read outside the reply.
#include "foundation/FuncoesMemoria.h"
#include "services/SPTrans.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 16384) return 0;
    const std::vector<uint8_t> resposta(dados, dados + tamanho);
    const int32_t n = static_cast<int32_t>(tamanho);
    // The directives of a '5' record keep what they read (field store, menus): only the
    // top-up reader below is held to give back every block.
    const int32_t produtos = LeRespostaProdutosSPTrans(resposta.data(), n);
    if (produtos > 20 || QuantidadeProdutosSPTrans() > 20) std::abort();

    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const int32_t entradas = CarregaListaProdutosSPTrans("PRODX:", texto.c_str());
    if (entradas < 0 || entradas > n + 1) std::abort();

    const int32_t vivos = MemoriaBlocosVivos();
    int32_t z = -1, cartao = -2;
    const int32_t temZ = LeRespostaRecargaSPTrans(resposta.data(), n, &z, &cartao);
    if (z < 0 || z > 512 || (temZ == 0 && z != 0) || cartao < -1 || cartao > n) std::abort();
    if (MemoriaBlocosVivos() != vivos) std::abort();
    return 0;
}
