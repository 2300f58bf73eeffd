/*
 * Runs a critical section in memory the caller owns: at least TravaTamanho bytes, suitably
 * aligned, initialised before it is entered and destroyed only once no thread uses it.
 */
#include "PlatTrava.h"

#include <windows.h>

namespace plat {

// A critical section is recursive by nature.
std::size_t TravaTamanho() {
    return sizeof(CRITICAL_SECTION);
}

void TravaInicia(void* memoria) {
    InitializeCriticalSection(static_cast<CRITICAL_SECTION*>(memoria));
}

void TravaDestroi(void* memoria) {
    DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(memoria));
}

void TravaEntra(void* memoria) {
    EnterCriticalSection(static_cast<CRITICAL_SECTION*>(memoria));
}

void TravaSai(void* memoria) {
    LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(memoria));
}

} // namespace plat
