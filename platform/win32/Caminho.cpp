#include "PlatCaminho.h"

#include <windows.h>

namespace plat {

std::string CaminhoModulo() {
    HMODULE modulo = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&CaminhoModulo), &modulo))
        return {};
    // The name is cut without an error on some systems: grow until it fits.
    for (DWORD tamanho = MAX_PATH; tamanho <= 32768; tamanho *= 2) {
        std::string caminho(tamanho, '\0');
        const DWORD n = GetModuleFileNameA(modulo, caminho.data(), tamanho);
        if (n == 0) return {};
        if (n < tamanho - 1) {
            caminho.resize(n);
            return caminho;
        }
    }
    return {};
}

char SeparadorDiretorio() {
    return '\\';
}

// "C:\..." or "C:/...", and UNC or device paths ("\\server\share", "\\?\C:\...").
bool CaminhoAbsoluto(const char* caminho) {
    if (!caminho || !caminho[0]) return false;
    const char c = caminho[0];
    const bool letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letra && caminho[1] == ':' && (caminho[2] == '\\' || caminho[2] == '/')) return true;
    return (c == '\\' || c == '/') && (caminho[1] == '\\' || caminho[1] == '/');
}

} // namespace plat
