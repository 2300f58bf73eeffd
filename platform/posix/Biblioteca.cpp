#include "PlatBiblioteca.h"

#include <dlfcn.h>

namespace plat {

void* BibliotecaCarrega(const char* caminho) {
    if (!caminho || !*caminho) return nullptr;
    return dlopen(caminho, RTLD_NOW | RTLD_LOCAL);
}

void* BibliotecaSimbolo(void* modulo, const char* nome) {
    if (!modulo || !nome) return nullptr;
    return dlsym(modulo, nome);
}

int BibliotecaDescarrega(void* modulo) {
    if (!modulo) return 0;
    return dlclose(modulo) == 0 ? 1 : 0;
}

const char* BibliotecaExtensao() {
    return ".so";
}

const char* BibliotecaPrefixo() {
    return "lib";
}

} // namespace plat
