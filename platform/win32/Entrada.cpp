#include "PlatEntrada.h"

#include <windows.h>

namespace {

// Linked into a program instead of the DLL (the unit tests), no DllMain call comes: the
// same start and end then run with the program's static objects.
bool NoExecutavel() {
    HMODULE modulo = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&NoExecutavel), &modulo))
        return false;
    return modulo == GetModuleHandleA(nullptr);
}

__attribute__((constructor)) void AoIniciarPrograma() {
    if (NoExecutavel()) (void)BibliotecaAoCarregar();
}

__attribute__((destructor)) void AoTerminarPrograma() {
    if (NoExecutavel()) BibliotecaAoDescarregar();
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD motivo, LPVOID) {
    switch (motivo) {
    case DLL_PROCESS_ATTACH:
        return BibliotecaAoCarregar() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        BibliotecaAoDescarregar();
        return TRUE;
    default:
        return TRUE;
    }
}
