/*
 * Answers questions about the system: the last error and its text, the user's name, and a path's
 * state in the shape of a Unix stat. CaminhoEstado works in two steps, the attributes by name and
 * then the identity through a handle. The second step may fail without failing the call.
 */
#include "PlatSistema.h"

#include <windows.h>

namespace plat {

namespace {

// 100 ns ticks since 1601 to seconds since 1970.
int64_t SegundosUnix(const FILETIME& t) {
    const uint64_t v = (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    // The year 1970 begins 11644473600 seconds after 1601, so 116444736000000000 ticks give 0. The
    // subtraction is signed because earlier dates come out negative.
    return static_cast<int64_t>(v / 10000000u) - 11644473600LL;
}

// The mode bits the C run-time shows for these attributes: type, read for all, write
// unless read-only, search on folders.
uint32_t ModoDe(DWORD atributos) {
    const bool pasta = atributos & FILE_ATTRIBUTE_DIRECTORY;
    uint32_t modo = pasta ? 0040000u | 0555u : 0100000u | 0444u;
    // A writable folder ends as 0040777, a read-only file as 0100444.
    if (!(atributos & FILE_ATTRIBUTE_READONLY)) modo |= 0222u;
    return modo;
}

} // namespace

int32_t ErroSistemaUltimo() {
    return static_cast<int32_t>(GetLastError());
}

std::string ErroSistemaMensagem(int32_t codigo) {
    char texto[512] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(codigo), 0, texto, sizeof texto,
                                   nullptr);
    // FormatMessageA answers 0 for a code it has no text for, which gives an empty string. The
    // line break that ends system texts is cut below.
    std::string s(texto, n < sizeof texto ? n : 0);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool UsuarioAtual(std::string& nome, int32_t& erro) {
    char buffer[257] = {}; // the longest user name and its NUL
    DWORD tamanho = sizeof buffer;
    if (!GetUserNameA(buffer, &tamanho)) {
        erro = static_cast<int32_t>(GetLastError());
        return false;
    }
    nome = buffer;
    return true;
}

bool CaminhoEstado(const char* caminho, EstadoCaminho& estado) {
    if (!caminho || !*caminho) return false;
    WIN32_FILE_ATTRIBUTE_DATA dados{};
    if (!GetFileAttributesExA(caminho, GetFileExInfoStandard, &dados)) return false;
    // Reset only once the path is known to exist: on a false result the caller's estado is
    // untouched.
    estado = EstadoCaminho{};
    estado.modo = ModoDe(dados.dwFileAttributes);
    estado.ligacoes = 1;
    estado.tamanho = static_cast<int64_t>((uint64_t{dados.nFileSizeHigh} << 32) | dados.nFileSizeLow);
    estado.acesso = SegundosUnix(dados.ftLastAccessTime);
    estado.modificacao = SegundosUnix(dados.ftLastWriteTime);
    estado.mudanca = SegundosUnix(dados.ftCreationTime);
    estado.tipo = (dados.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TipoCaminho::Diretorio
                  : (dados.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)  ? TipoCaminho::Desconhecido
                                                                      : TipoCaminho::Arquivo;
    // Volume and file index stand for device and inode; open without any access right.
    HANDLE h = CreateFileA(caminho, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Folders get here too, since the backup flag lets CreateFileA open them. If the open or the
    // query fails, the link count stays 1 and the identity keeps its defaults.
    if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info)) {
            estado.dispositivo = info.dwVolumeSerialNumber;
            estado.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
            estado.ligacoes = info.nNumberOfLinks;
        }
        CloseHandle(h);
    }
    return true;
}

} // namespace plat
