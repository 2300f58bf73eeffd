// Recursive lock living in memory the caller provides (a tracked block).
#pragma once
#include <cstddef>

namespace plat {

std::size_t TravaTamanho();
void TravaInicia(void* memoria);
void TravaDestroi(void* memoria);
void TravaEntra(void* memoria);
void TravaSai(void* memoria);

} // namespace plat
