// The child modes of the test program: "--<mode> args...".
#include "ProcessoWin32.h"

#include <cstring>

int FilhoPublicaMemoria(int argc, char** argv);

namespace {
struct Modo {
    const char* nome;
    int (*corpo)(int argc, char** argv);
};
constexpr Modo kModos[] = {
    {"--publica-memoria", FilhoPublicaMemoria},
};
} // namespace

bool ExecutaModoFilho(int argc, char** argv, int& codigo) {
    if (argc < 2) return false;
    for (const auto& m : kModos) {
        if (std::strcmp(argv[1], m.nome) == 0) {
            // The mode gets only its own arguments: for "prog --publica-memoria x y", argc 4
            // becomes 2 and argv[0] is "x", no longer the program's name.
            codigo = m.corpo(argc - 2, argv + 2);
            return true;
        }
    }
    return false;
}
