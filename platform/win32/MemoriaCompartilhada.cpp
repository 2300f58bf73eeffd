#include "PlatMemoriaCompartilhada.h"

#include <string>
#include <windows.h>

namespace plat {

// A named mapping backed by the page file. The system removes it with its last handle,
// also when the holder dies, so a block found existing always has a live owner.
bool MemoriaCompartilhadaAbre(const char* nome, std::size_t tamanho, MemoriaCompartilhada& m) {
    if (!nome || !*nome || m.vista || tamanho == 0) return false;
    std::string n = nome;
    for (char& c : n)
        if (c == '\\' || c == '/') c = '_';
    const auto tamanho64 = static_cast<uint64_t>(tamanho);
    HANDLE mapa = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     static_cast<DWORD>(tamanho64 >> 32),
                                     static_cast<DWORD>(tamanho64 & 0xFFFFFFFFu), n.c_str());
    if (!mapa) return false;
    const bool nova = GetLastError() != ERROR_ALREADY_EXISTS;
    // A view larger than an existing, smaller block is refused by the system.
    void* vista = MapViewOfFile(mapa, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, tamanho);
    if (!vista) {
        CloseHandle(mapa);
        return false;
    }
    m.vista = vista;
    m.tamanho = tamanho;
    m.nova = nova;
    m.descritor = -1;
    m.handle = mapa;
    return true;
}

void MemoriaCompartilhadaFecha(MemoriaCompartilhada& m) {
    if (!m.vista) return;
    UnmapViewOfFile(m.vista);
    if (m.handle) CloseHandle(static_cast<HANDLE>(m.handle));
    m = MemoriaCompartilhada{};
}

} // namespace plat
