/*
 * Finds the file this code was loaded from by asking dladdr about a function of its own, and gives
 * the system's path rules.
 */
#include "PlatCaminho.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

namespace plat {

std::string CaminhoModulo() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CaminhoModulo), &info) == 0 || !info.dli_fname)
        return {};
    char* real = realpath(info.dli_fname, nullptr);
    // If the path cannot be resolved, the name known to the loader is returned, which may be
    // relative.
    if (!real) return info.dli_fname;
    std::string caminho = real;
    std::free(real);
    return caminho;
}

char SeparadorDiretorio() {
    return '/';
}

bool CaminhoAbsoluto(const char* caminho) {
    return caminho && caminho[0] == '/';
}

} // namespace plat
