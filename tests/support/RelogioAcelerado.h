// A test clock that follows real time, that sleeps move on without waiting, and that a test
// may make run a number of times faster than real time (a long wait on a device or socket
// then runs out in a few real slices).
#pragma once
#include "PlatRelogio.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace relogio_acelerado {
inline std::atomic<uint64_t> adiantado{0};
inline std::atomic<uint32_t> fator{1};
inline uint64_t ultimoReal = 0, acumulado = 0;
inline uint64_t Milissegundos() {
    const auto real = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
    if (ultimoReal == 0) ultimoReal = real;
    acumulado += (real - ultimoReal) * fator;
    ultimoReal = real;
    return acumulado + adiantado;
}
inline void Dorme(uint32_t ms) {
    adiantado += ms;
}
inline void Agora(plat::DataHora& dh) {
    dh = plat::DataHora{2026, 12, 27, 10, 0, 0, 0, 0};
}
inline const plat::RelogioTeste kRelogio{Milissegundos, Dorme, Agora};
} // namespace relogio_acelerado
