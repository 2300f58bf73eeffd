// The test program's static data (.data and .bss, where the library's modules keep their
// state when linked in) searched for a byte string: what a module left behind after use.
// Linux only. The search reads past the bounds of single objects (the sanitizers' red zones
// between them included), so it is left uninstrumented.
#pragma once
#include <cstddef>
#include <string_view>

extern "C" char __data_start;
extern "C" char _end;

__attribute__((no_sanitize("address", "undefined"))) inline bool
DadosEstaticosContem(std::string_view agulha) {
    const char* inicio = &__data_start;
    const char* fim = &_end;
    const std::size_t n = agulha.size();
    if (n == 0 || static_cast<std::size_t>(fim - inicio) < n) return false;
    for (const char* p = inicio; p + n <= fim; ++p) {
        std::size_t i = 0;
        while (i < n && p[i] == agulha[i])
            ++i;
        if (i == n) return true;
    }
    return false;
}
