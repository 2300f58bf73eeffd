// Random bytes from the system's cryptographic source.
#pragma once
#include <cstdint>

namespace plat {

// Fills n bytes. 0, or -1 when the source cannot give them (the buffer is then zeroed).
int32_t AleatorioBytes(void* destino, int32_t n);

// Test seam: a source used in place of the system's, answering as AleatorioBytes does (a
// failure zeroes the buffer all the same). nullptr restores the system's source.
using FonteAleatoriaTeste = int32_t (*)(void* destino, int32_t n);
void AleatorioDefineTeste(FonteAleatoriaTeste fonte);

} // namespace plat
