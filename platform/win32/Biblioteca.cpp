#include "PlatBiblioteca.h"

#include <string>
#include <windows.h>

namespace plat {

namespace {

bool TemDiretorio(const char* caminho) {
    for (const char* c = caminho; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') return true;
    return false;
}

std::string CaminhoCompleto(const char* caminho) {
    char buffer[MAX_PATH];
    DWORD n = GetFullPathNameA(caminho, sizeof buffer, buffer, nullptr);
    if (n == 0) return {};
    if (n < sizeof buffer) return buffer;
    std::string longo(n, '\0');
    n = GetFullPathNameA(caminho, n, longo.data(), nullptr);
    if (n == 0 || n >= longo.size()) return {};
    longo.resize(n);
    return longo;
}

} // namespace

// A bare name goes through the loader's safe search (application folder, system
// folders), never the current folder; a path is loaded as it stands, its own
// dependencies looked up beside it first.
void* BibliotecaCarrega(const char* caminho) {
    if (!caminho || !*caminho) return nullptr;
    const UINT modoAnterior = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE m = nullptr;
    if (!TemDiretorio(caminho)) {
        m = LoadLibraryExA(caminho, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    } else {
        const std::string completo = CaminhoCompleto(caminho);
        if (!completo.empty()) {
            m = LoadLibraryExA(completo.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
            // Systems without the safe-search flags refuse them as a bad parameter.
            if (!m && GetLastError() == ERROR_INVALID_PARAMETER)
                m = LoadLibraryExA(completo.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        }
    }
    SetErrorMode(modoAnterior);
    return reinterpret_cast<void*>(m);
}

void* BibliotecaSimbolo(void* modulo, const char* nome) {
    if (!modulo || !nome) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(modulo), nome));
}

int BibliotecaDescarrega(void* modulo) {
    if (!modulo) return 0;
    return FreeLibrary(static_cast<HMODULE>(modulo)) ? 1 : 0;
}

const char* BibliotecaExtensao() {
    return ".dll";
}

const char* BibliotecaPrefixo() {
    return "";
}

} // namespace plat
