/*
 * A plan step that just continues, and a pass-through product limit.
 */
#include "engine/ServicosModulos.h"

int32_t LimpaOpcoesPlano(PassoFluxo*) {
    return RET_PROXIMO;
}

int32_t MaximoProdutosPRODX() {
    return MaximoProdutosCompra();
}
