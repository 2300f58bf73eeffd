// The program's own static data (.data and .bss of the test program, where the library's
// module state lives when it is linked in): whether a text is left there. Linux only.
#pragma once
#include <cstddef>
#include <string>

extern "C" char __data_start[];
extern "C" char _end[];

namespace memoria_estatica {

// A plain byte loop, out of AddressSanitizer's reach: the scan crosses the red zones it puts
// between globals.
__attribute__((no_sanitize_address)) inline bool Contem(const std::string& texto) {
    const char* inicio = __data_start;
    const std::size_t n = static_cast<std::size_t>(_end - __data_start);
    if (texto.empty() || texto.size() > n) return false;
    for (std::size_t i = 0; i + texto.size() <= n; ++i) {
        std::size_t k = 0;
        while (k < texto.size() && inicio[i + k] == texto[k])
            ++k;
        if (k == texto.size()) return true;
    }
    return false;
}

} // namespace memoria_estatica
