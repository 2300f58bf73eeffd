// Private heap of the library. Blocks come back zero-filled.
#pragma once
#include <cstddef>

namespace plat {

struct Heap;

Heap* HeapCria();
void HeapDestroi(Heap* heap);
// Zero-filled block aligned to 16 bytes; nullptr on failure.
void* HeapAloca(Heap* heap, std::size_t tamanho);
// Resizes keeping the contents; the growth is zero-filled. On failure the old block
// stays valid and nullptr is returned.
void* HeapRealoca(Heap* heap, void* bloco, std::size_t tamanhoAntigo, std::size_t tamanhoNovo);
void HeapLibera(Heap* heap, void* bloco);

} // namespace plat
