// Tracked heap blocks: every block of the library is taken and given back here, with the
// source file and line of the caller, so faults and leaks name the place that caused them.
#pragma once
#include <cstddef>
#include <cstdint>

void* MemoriaInicializa();
void MemoriaFinaliza();
// typeName: optional pointer to the place holding the stored type's name (leak report).
void* MemoriaAloca(std::size_t tamanho, const char* const* nomeTipo, const char* arquivo,
                   int32_t linha);
// Always returns nullptr, so callers clear their pointer in the same statement.
void* MemoriaLibera(void* bloco, const char* arquivo, int32_t linha);
// The same for a block that held card, PIN or key data: the data get the ten-pass wipe of
// ApagaBufferSeguro in place of the release's own zero fill (one wipe, not two).
void* MemoriaLiberaApagando(void* bloco, const char* arquivo, int32_t linha);
void* MemoriaRealoca(void* bloco, std::size_t tamanho, const char* arquivo, int32_t linha);
int32_t MemoriaValidaBloco(void* bloco);
int32_t RunTimeAssert(const char* arquivo, int32_t linha);
void MemoriaRelatorioVazamentos();
// Number of live blocks (tests and diagnostics).
int32_t MemoriaBlocosVivos();

// Releases a block that may be absent (a NULL release is a fault line otherwise).
template <typename T>
T* MemoriaLiberaSeExiste(T* bloco, const char* arquivo, int32_t linha) {
    if (bloco) MemoriaLibera(const_cast<void*>(static_cast<const void*>(bloco)), arquivo, linha);
    return nullptr;
}

#define MEMORIA_ALOCA(tamanho) MemoriaAloca((tamanho), nullptr, __FILE_NAME__, __LINE__)
#define MEMORIA_LIBERA(bloco) MemoriaLibera((bloco), __FILE_NAME__, __LINE__)
#define MEMORIA_REALOCA(bloco, tamanho) MemoriaRealoca((bloco), (tamanho), __FILE_NAME__, __LINE__)
#define MEMORIA_LIBERA_APAGANDO(bloco) MemoriaLiberaApagando((bloco), __FILE_NAME__, __LINE__)
#define MEMORIA_LIBERA_SE(bloco) MemoriaLiberaSeExiste((bloco), __FILE_NAME__, __LINE__)
