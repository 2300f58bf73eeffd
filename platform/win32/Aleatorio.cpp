#include "PlatAleatorio.h"

#include <cstring>
#include <windows.h>
#include <bcrypt.h>

namespace plat {

int32_t AleatorioBytes(void* destino, int32_t n) {
    if (!destino || n < 0) return -1;
    if (n == 0) return 0;
    const NTSTATUS r = BCryptGenRandom(nullptr, static_cast<PUCHAR>(destino), static_cast<ULONG>(n),
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (r != 0) {
        std::memset(destino, 0, static_cast<std::size_t>(n));
        return -1;
    }
    return 0;
}

} // namespace plat
