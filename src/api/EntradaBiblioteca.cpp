// Process attach and detach of the library.
#include "PlatEntrada.h"
#include "api/Composicao.h"
#include "engine/Inicializacao.h"
#include "foundation/ProcessoDll.h"

int BibliotecaAoCarregar() {
    CompoeBiblioteca();
    return InicializaProcesso();
}

void BibliotecaAoDescarregar() {
    // The engine lets go of what the configuration brought up before the process layer
    // reports and frees the heap.
    try {
        EncerraCliNavro();
    } catch (...) {
    }
    FinalizaProcesso();
}
