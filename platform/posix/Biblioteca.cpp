/*
 * Loads shared libraries through dlopen and looks up their symbols, accepting Windows-style
 * decorated names as well.
 */
#include "PlatBiblioteca.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace plat {

void* BibliotecaCarrega(const char* caminho) {
    if (!caminho || !*caminho) return nullptr;
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the symbols from serving libraries loaded later.
    return dlopen(caminho, RTLD_NOW | RTLD_LOCAL);
}

void* BibliotecaSimbolo(void* modulo, const char* nome) {
    if (!modulo || !nome) return nullptr;
    // A Windows stdcall name ("_Name@8") stands for the C symbol "Name": an ELF symbol
    // carries no decoration.
    const char* arroba = std::strrchr(nome, '@');
    // "_Soma@8" is looked up as "Soma"; "_Soma@x" or "_@8" does not fit the form and is looked up
    // unchanged.
    if (nome[0] == '_' && arroba && arroba > nome + 1 && arroba[1]) {
        bool digitos = true;
        for (const char* p = arroba + 1; *p; ++p)
            if (*p < '0' || *p > '9') digitos = false;
        if (digitos) {
            const std::string simples(nome + 1, static_cast<std::size_t>(arroba - nome - 1));
            return dlsym(modulo, simples.c_str());
        }
    }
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
