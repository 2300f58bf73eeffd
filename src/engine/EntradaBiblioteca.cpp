// Process attach and detach of the library.
#include "PlatEntrada.h"
#include "foundation/ProcessoDll.h"

int BibliotecaAoCarregar() {
    return InicializaProcesso();
}

void BibliotecaAoDescarregar() {
    FinalizaProcesso();
}
