/*
 * Queries the system for the last error code and its text, the name of the effective user, and the
 * metadata of a path. Nothing is kept here between calls. The error code comes from errno, so it
 * must be read right after the call that failed, before another call overwrites it. The user name
 * and the path metadata are written only on success, so a false return leaves them as they were.
 */
#include "PlatSistema.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

int32_t ErroSistemaUltimo() {
    return errno;
}

std::string ErroSistemaMensagem(int32_t codigo) {
    char texto[256] = {};
    // The GNU form may return a static text instead of filling the buffer.
    const char* r = strerror_r(codigo, texto, sizeof texto);
    std::string s = r ? r : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

bool UsuarioAtual(std::string& nome, int32_t& erro) {
    int64_t tamanho = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit; that and other small answers are
    // replaced by 16384 bytes.
    if (tamanho < 1024) tamanho = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(tamanho));
    passwd registro{};
    passwd* achado = nullptr;
    const int r = getpwuid_r(geteuid(), &registro, buffer.data(), buffer.size(), &achado);
    if (r != 0 || !achado) {
        // A user without an entry gives r == 0 and a null result, so ENOENT is supplied as the
        // reason.
        erro = r != 0 ? r : ENOENT;
        return false;
    }
    nome = achado->pw_name ? achado->pw_name : "";
    return true;
}

bool CaminhoEstado(const char* caminho, EstadoCaminho& estado) {
    if (!caminho) return false;
    struct stat st {};
    // stat follows symbolic links: the target is described, and a dangling link gives false.
    if (stat(caminho, &st) != 0) return false;
    estado.dispositivo = static_cast<uint64_t>(st.st_dev);
    estado.inode = static_cast<uint64_t>(st.st_ino);
    estado.modo = static_cast<uint32_t>(st.st_mode);
    estado.ligacoes = static_cast<uint64_t>(st.st_nlink);
    estado.usuario = static_cast<uint32_t>(st.st_uid);
    estado.grupo = static_cast<uint32_t>(st.st_gid);
    estado.dispositivoEspecial = static_cast<uint64_t>(st.st_rdev);
    estado.tamanho = static_cast<int64_t>(st.st_size);
    estado.acesso = static_cast<int64_t>(st.st_atime);
    estado.modificacao = static_cast<int64_t>(st.st_mtime);
    estado.mudanca = static_cast<int64_t>(st.st_ctime);
    estado.tipo = S_ISDIR(st.st_mode)   ? TipoCaminho::Diretorio
                  : S_ISREG(st.st_mode) ? TipoCaminho::Arquivo
                                        : TipoCaminho::Desconhecido;
    return true;
}

} // namespace plat
