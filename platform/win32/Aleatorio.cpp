/*
 * Fills buffers with random bytes from the system generator, or from a replacement source set for
 * tests, which is read atomically at each request.
 */
#include "PlatAleatorio.h"

#include <atomic>
#include <cstring>
#include <windows.h>
#include <bcrypt.h>

namespace plat {

namespace {

std::atomic<FonteAleatoriaTeste> fonteTeste{nullptr};

int32_t BytesDoSistema(void* destino, int32_t n) {
    if (n == 0) return 0;
    const NTSTATUS r = BCryptGenRandom(nullptr, static_cast<PUCHAR>(destino), static_cast<ULONG>(n),
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return r == 0 ? 0 : -1;
}

} // namespace

int32_t AleatorioBytes(void* destino, int32_t n) {
    if (!destino || n < 0) return -1;
    const FonteAleatoriaTeste teste = fonteTeste.load();
    if ((teste ? teste(destino, n) : BytesDoSistema(destino, n)) == 0) return 0;
    // A failed source may have written part of the buffer; zeroing it keeps half-filled output
    // from passing for random data.
    std::memset(destino, 0, static_cast<std::size_t>(n));
    return -1;
}

void AleatorioDefineTeste(FonteAleatoriaTeste fonte) {
    fonteTeste.store(fonte);
}

} // namespace plat
