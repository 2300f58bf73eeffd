// Random bytes from the system's cryptographic source.
#pragma once
#include <cstdint>

namespace plat {

// Fills n bytes. 0, or -1 when the source cannot give them (the buffer is then zeroed).
int32_t AleatorioBytes(void* destino, int32_t n);

} // namespace plat
