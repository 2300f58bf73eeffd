// Probe exports over the library's own code.
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/ProcessoDll.h"

#include <cstdio>

extern "C" __attribute__((visibility("default"))) const char* SondaDiretorioDll() {
    return DiretorioDll();
}

extern "C" __attribute__((visibility("default"))) const char* SondaCaminhoIni() {
    return CaminhoIni();
}

// 1 when the named library loads and exports BibTesteId.
extern "C" __attribute__((visibility("default"))) int SondaCarregaBiblioteca(const char* nome) {
    void* m = CarregaBiblioteca(nome);
    if (!m) return 0;
    int ok = ObtemEnderecoFuncao(m, "BibTesteId") != nullptr;
    DescarregaBiblioteca(m);
    return ok;
}
