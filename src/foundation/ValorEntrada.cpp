/*
 * Sets and clears a value slot that either owns its block or borrows a pointer; possuido decides
 * whether the block is freed here.
 */
#include "foundation/ValorEntrada.h"

#include "foundation/FuncoesMemoria.h"

#include <cstring>

bool ValorEntradaDefine(ValorEntrada& v, const void* dados, int32_t tamanho, int32_t copia) {
    void* novo = const_cast<void*>(dados);
    if (copia) {
        // The final NUL is not written here: it relies on MEMORIA_ALOCA returning zeroed memory.
        auto* bloco =
            static_cast<unsigned char*>(MEMORIA_ALOCA(static_cast<std::size_t>(tamanho) + 1));
        if (!bloco) return false;
        if (dados && tamanho > 0) std::memcpy(bloco, dados, static_cast<std::size_t>(tamanho));
        novo = bloco;
    }
    if (v.possuido && v.valor) MEMORIA_LIBERA(v.valor);
    v.valor = novo;
    v.tamanho = static_cast<uint16_t>(tamanho);
    v.possuido = copia ? 1 : 0;
    return true;
}

void ValorEntradaLibera(ValorEntrada& v, bool apaga) {
    if (v.possuido && v.valor) {
        if (apaga) std::memset(v.valor, 0, v.tamanho);
        MEMORIA_LIBERA(v.valor);
    }
    // Clearing possuido and valor makes a second call harmless.
    v = ValorEntrada{};
}
