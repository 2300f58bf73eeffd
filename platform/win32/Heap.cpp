#include "PlatHeap.h"

#include <cstdint>
#include <cstring>
#include <windows.h>

namespace plat {

// The system heap aligns to 8 bytes on 32 bits; every block is moved up to 16 and the
// heap's own address is kept in the word just before it.
struct Heap {
    HANDLE handle;
};

namespace {

constexpr std::size_t kAlinhamento = 16;

void* Original(void* bloco) {
    void* original = nullptr;
    std::memcpy(&original, static_cast<unsigned char*>(bloco) - sizeof(void*), sizeof(void*));
    return original;
}

} // namespace

Heap* HeapCria() {
    HANDLE h = HeapCreate(0, 0, 0); // growable
    if (!h) return nullptr;
    auto* heap = static_cast<Heap*>(HeapAlloc(h, HEAP_ZERO_MEMORY, sizeof(Heap)));
    if (!heap) {
        HeapDestroy(h);
        return nullptr;
    }
    heap->handle = h;
    return heap;
}

void HeapDestroi(Heap* heap) {
    if (!heap) return;
    HANDLE h = heap->handle;
    HeapDestroy(h); // the record lives in the heap it describes
}

void* HeapAloca(Heap* heap, std::size_t tamanho) {
    if (!heap) return nullptr;
    const std::size_t total = tamanho + kAlinhamento;
    if (total < tamanho) return nullptr;
    void* original = HeapAlloc(heap->handle, HEAP_ZERO_MEMORY, total);
    if (!original) return nullptr;
    const auto endereco = reinterpret_cast<uintptr_t>(original);
    auto* bloco = reinterpret_cast<unsigned char*>((endereco + kAlinhamento) & ~uintptr_t{kAlinhamento - 1});
    std::memcpy(bloco - sizeof(void*), &original, sizeof(void*));
    return bloco;
}

void* HeapRealoca(Heap* heap, void* bloco, std::size_t tamanhoAntigo, std::size_t tamanhoNovo) {
    void* novo = HeapAloca(heap, tamanhoNovo);
    if (!novo) return nullptr;
    if (bloco) {
        std::memcpy(novo, bloco, tamanhoAntigo < tamanhoNovo ? tamanhoAntigo : tamanhoNovo);
        HeapLibera(heap, bloco);
    }
    return novo;
}

void HeapLibera(Heap* heap, void* bloco) {
    if (!heap || !bloco) return;
    HeapFree(heap->handle, 0, Original(bloco));
}

} // namespace plat
