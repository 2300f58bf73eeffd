// Named shared memory. The block lives while some process holds it; the last one out
// removes it. A block left by a process that died holding it counts as new.
#pragma once
#include <cstddef>

namespace plat {

struct MemoriaCompartilhada {
    void* vista = nullptr;
    std::size_t tamanho = 0;
    bool nova = false; // this process created it (or found it abandoned)
    int descritor = -1;
    void* handle = nullptr;
};

// Creates or opens the named block of the given size and maps it read/write.
bool MemoriaCompartilhadaAbre(const char* nome, std::size_t tamanho, MemoriaCompartilhada& m);
void MemoriaCompartilhadaFecha(MemoriaCompartilhada& m);

} // namespace plat
