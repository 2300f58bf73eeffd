/*
 * Fills a caller's buffer with random bytes from getrandom, or from the test source when
 * AleatorioDefineTeste has set one. On failure the whole buffer is zeroed, so no partly random
 * content is left behind.
 */
#include "PlatAleatorio.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace plat {

namespace {

std::atomic<FonteAleatoriaTeste> fonteTeste{nullptr};

int32_t BytesDoSistema(unsigned char* p, int32_t n) {
    int32_t feitos = 0;
    // getrandom may give fewer bytes than asked or stop on a signal, so it is asked again for the
    // rest.
    while (feitos < n) {
        const ssize_t r = getrandom(p + feitos, static_cast<size_t>(n - feitos), 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        feitos += static_cast<int32_t>(r);
    }
    return 0;
}

} // namespace

int32_t AleatorioBytes(void* destino, int32_t n) {
    if (!destino || n < 0) return -1;
    auto* p = static_cast<unsigned char*>(destino);
    const FonteAleatoriaTeste teste = fonteTeste.load();
    if ((teste ? teste(p, n) : BytesDoSistema(p, n)) == 0) return 0;
    std::memset(p, 0, static_cast<size_t>(n));
    return -1;
}

void AleatorioDefineTeste(FonteAleatoriaTeste fonte) {
    fonteTeste.store(fonte);
}

} // namespace plat
