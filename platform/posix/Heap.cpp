/*
 * Gives zero-filled blocks from the C library's allocator. The Heap record only shows that the
 * heap was created, so each block needs its own HeapLibera.
 */
#include "PlatHeap.h"

#include <cstdlib>
#include <cstring>

namespace plat {

struct Heap {
    int unused;
};

Heap* HeapCria() {
    return static_cast<Heap*>(std::calloc(1, sizeof(Heap)));
}

void HeapDestroi(Heap* heap) {
    std::free(heap);
}

void* HeapAloca(Heap* heap, std::size_t tamanho) {
    if (!heap) return nullptr;
    std::size_t arredondado = (tamanho + 15) & ~std::size_t{15};
    // 20 bytes round up to 32; a size within 15 of the maximum wraps round to 0 and is refused
    // here.
    if (arredondado < tamanho) return nullptr;
    void* p = std::aligned_alloc(16, arredondado == 0 ? 16 : arredondado);
    if (p) std::memset(p, 0, arredondado == 0 ? 16 : arredondado);
    return p;
}

void* HeapRealoca(Heap* heap, void* bloco, std::size_t tamanhoAntigo, std::size_t tamanhoNovo) {
    void* novo = HeapAloca(heap, tamanhoNovo);
    if (!novo) return nullptr;
    if (bloco) {
        std::memcpy(novo, bloco, tamanhoAntigo < tamanhoNovo ? tamanhoAntigo : tamanhoNovo);
        std::free(bloco);
    }
    return novo;
}

void HeapLibera(Heap*, void* bloco) {
    std::free(bloco);
}

} // namespace plat
