// Load and unload of the library. The platform calls these from its entry point
// (an ELF constructor and destructor, or DllMain); the engine defines them.
#pragma once

// Nonzero: the load goes on. Zero: the load is refused where the system allows it.
int BibliotecaAoCarregar();
void BibliotecaAoDescarregar();
