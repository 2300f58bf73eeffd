#include "PlatAleatorio.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace plat {

int32_t AleatorioBytes(void* destino, int32_t n) {
    if (!destino || n < 0) return -1;
    auto* p = static_cast<unsigned char*>(destino);
    int32_t feitos = 0;
    while (feitos < n) {
        const ssize_t r = getrandom(p + feitos, static_cast<size_t>(n - feitos), 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            std::memset(p, 0, static_cast<size_t>(n));
            return -1;
        }
        feitos += static_cast<int32_t>(r);
    }
    return 0;
}

} // namespace plat
