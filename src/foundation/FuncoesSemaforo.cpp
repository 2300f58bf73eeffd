/*
 * Builds platform locks inside tracked blocks and enters or leaves them through an opaque pointer.
 * NULL is accepted throughout, so a SemaforoEscopo over an absent lock simply holds nothing.
 */
#include "foundation/FuncoesSemaforo.h"

#include "PlatTrava.h"
#include "foundation/FuncoesMemoria.h"

void* SemaforoCria() {
    void* s = MEMORIA_ALOCA(plat::TravaTamanho());
    if (s) plat::TravaInicia(s);
    return s;
}

void* SemaforoDestroi(void* semaforo) {
    if (!semaforo) return nullptr;
    // Must precede the release, which zeroes the block.
    plat::TravaDestroi(semaforo);
    return MEMORIA_LIBERA(semaforo);
}

void* SemaforoLibera(void* semaforo) {
    if (!semaforo) return nullptr;
    return MEMORIA_LIBERA(semaforo);
}

void SemaforoEntra(void* semaforo) {
    if (semaforo) plat::TravaEntra(semaforo);
}

void SemaforoSai(void* semaforo) {
    if (semaforo) plat::TravaSai(semaforo);
}
