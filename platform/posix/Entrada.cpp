#include "PlatEntrada.h"

namespace {

__attribute__((constructor)) void AoCarregar() {
    // An ELF load cannot be refused; a failed start leaves the heap absent and every
    // allocation reports its failure.
    (void)BibliotecaAoCarregar();
}

__attribute__((destructor)) void AoDescarregar() {
    BibliotecaAoDescarregar();
}

} // namespace
