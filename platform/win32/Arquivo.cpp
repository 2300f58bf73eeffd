/*
 * Implements file and folder operations on Win32 handles, turning system failures into -1, false,
 * empty results or enum values. The steps of an atomic replace are here: create a temporary file
 * beside the target, write it, flush it, close it, and rename it over the target. Flushes, renames
 * and removals feed process-wide atomic counters that ContagemDiscoSO reports. Paths go to the
 * ANSI calls, and null or empty ones are turned away before the system sees them.
 */
#include "PlatArquivo.h"
#include "PlatSistema.h"
#include "PlatPadraoNome.h"

#include <atomic>
#include <cstdio>
#include <windows.h>

namespace plat {

namespace {

// Shared by all threads, hence atomic. Flushes and renames are counted as attempts, removals only
// when they succeed.
struct ContadoresDisco {
    std::atomic<int64_t> descargasArquivo{0}, descargasPasta{0}, renomeacoes{0}, remocoes{0};
};
ContadoresDisco contadores;

std::atomic<uint32_t> contadorTemporario{0};

HANDLE Handle(ArquivoSO arquivo) {
    return reinterpret_cast<HANDLE>(arquivo);
}

// A null or empty path reads as missing, so the existence checks built on this need no test of
// their own.
DWORD Atributos(const char* caminho) {
    return caminho && *caminho ? GetFileAttributesA(caminho) : INVALID_FILE_ATTRIBUTES;
}

} // namespace

// FILE_SHARE_DELETE in every sharing mode: a reader holding the file open must not stop
// the atomic replace from renaming a new version over it.
ArquivoSO ArquivoSOAbre(const char* caminho, const OpcoesArquivo& opcoes) {
    if (!caminho || !*caminho) return kArquivoInvalido;
    DWORD acesso = 0;
    switch (opcoes.acesso) {
    case AcessoArquivo::Leitura: acesso = GENERIC_READ; break;
    case AcessoArquivo::Escrita: acesso = GENERIC_WRITE; break;
    case AcessoArquivo::LeituraEscrita: acesso = GENERIC_READ | GENERIC_WRITE; break;
    }
    // Without the right to write data anywhere, the system puts every write at the end.
    if (opcoes.acrescenta && opcoes.acesso != AcessoArquivo::Leitura)
        acesso = (acesso & GENERIC_READ) | (FILE_GENERIC_WRITE & ~FILE_WRITE_DATA);
    // Only Trunca discards existing content; AbreOuCria keeps it and creates the file when
    // missing, while SomenteExistente fails then.
    DWORD criacao = OPEN_EXISTING;
    switch (opcoes.criacao) {
    case CriacaoArquivo::SomenteExistente: criacao = OPEN_EXISTING; break;
    case CriacaoArquivo::Trunca: criacao = CREATE_ALWAYS; break;
    case CriacaoArquivo::AbreOuCria: criacao = OPEN_ALWAYS; break;
    }
    DWORD compartilha = FILE_SHARE_READ | FILE_SHARE_DELETE;
    // Without write sharing, this open fails if another handle already has write access, and later
    // opens for writing fail while this one lives.
    if (opcoes.compartilha == CompartilhaArquivo::LeituraEscrita) compartilha |= FILE_SHARE_WRITE;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS;
    if (opcoes.escritaDireta) flags |= FILE_FLAG_WRITE_THROUGH;
    HANDLE h = CreateFileA(caminho, acesso, compartilha, nullptr, criacao, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return kArquivoInvalido;
    return reinterpret_cast<ArquivoSO>(h);
}

// Takes a lock by holding the file open, creating it if needed. The lock lasts until the handle is
// closed, which the system also does when the process ends, so a file left on disk does not mean
// the lock is held.
ResultadoTravaArquivo ArquivoSOTravaExclusiva(const char* caminho, ArquivoSO& arquivo) {
    arquivo = kArquivoInvalido;
    if (!caminho || !*caminho) return ResultadoTravaArquivo::Falha;
    // No sharing at all: every other open of the file fails while this handle lives.
    HANDLE h = CreateFileA(caminho, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD erro = GetLastError();
        // Only these two codes mean another handle is in the way; a missing folder or denied
        // access is a real failure, not a reason to wait for the holder.
        return erro == ERROR_SHARING_VIOLATION || erro == ERROR_LOCK_VIOLATION
                   ? ResultadoTravaArquivo::EmUso
                   : ResultadoTravaArquivo::Falha;
    }
    arquivo = reinterpret_cast<ArquivoSO>(h);
    return ResultadoTravaArquivo::Obtida;
}

// The temporary file sits in the target's own folder, so the later rename stays on one volume;
// MoveFileExA is not given the flag that allows copying between volumes. On success the caller
// owns both the open handle and the file to be renamed or deleted.
ArquivoSO ArquivoSOCriaTemporario(const char* alvo, std::string& caminhoTemporario) {
    caminhoTemporario.clear();
    if (!alvo || !*alvo) return kArquivoInvalido;
    for (int32_t tentativa = 0; tentativa < 1000; ++tentativa) {
        char sufixo[48];
        // For target dados.db, process 1234 and counter 7 the name is dados.db.1234-7.tmp. The
        // process id separates programs, the counter separates threads and attempts.
        std::snprintf(sufixo, sizeof sufixo, ".%lu-%u.tmp",
                      static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned>(contadorTemporario.fetch_add(1)));
        std::string caminho = std::string(alvo) + sufixo;
        HANDLE h = CreateFileA(caminho.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD erro = GetLastError();
            // CREATE_NEW refuses an existing name, such as one left by an earlier process with the
            // same id, so the next counter value is tried. Other errors would repeat, and end the
            // search.
            if (erro == ERROR_FILE_EXISTS || erro == ERROR_ALREADY_EXISTS) continue;
            return kArquivoInvalido;
        }
        caminhoTemporario = caminho;
        return reinterpret_cast<ArquivoSO>(h);
    }
    return kArquivoInvalido;
}

// May return fewer bytes than asked; for a nonzero size, 0 is the end of the data.
int32_t ArquivoSOLe(ArquivoSO arquivo, void* destino, int32_t tamanho) {
    if (arquivo == kArquivoInvalido || !destino || tamanho < 0) return -1;
    DWORD lidos = 0;
    if (!ReadFile(Handle(arquivo), destino, static_cast<DWORD>(tamanho), &lidos, nullptr)) {
        // The write end of a pipe closed: the end of the data.
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<int32_t>(lidos);
}

int32_t ArquivoSOEscreve(ArquivoSO arquivo, const void* dados, int32_t tamanho) {
    if (arquivo == kArquivoInvalido || !dados || tamanho < 0) return -1;
    const auto* p = static_cast<const unsigned char*>(dados);
    int32_t escritos = 0;
    while (escritos < tamanho) {
        DWORD n = 0;
        if (!WriteFile(Handle(arquivo), p + escritos, static_cast<DWORD>(tamanho - escritos), &n,
                       nullptr) ||
            n == 0)
            return escritos > 0 ? escritos : -1;
        escritos += static_cast<int32_t>(n);
    }
    return escritos;
}

// The origins 0, 1 and 2 match SEEK_SET, SEEK_CUR and SEEK_END. The result is the new position
// from the start, so offset 0 with origin 1 just reports the current one.
int64_t ArquivoSOPosiciona(ArquivoSO arquivo, int64_t deslocamento, int32_t origem) {
    if (arquivo == kArquivoInvalido) return -1;
    DWORD de;
    switch (origem) {
    case 0: de = FILE_BEGIN; break;
    case 1: de = FILE_CURRENT; break;
    case 2: de = FILE_END; break;
    default: return -1;
    }
    LARGE_INTEGER d{}, nova{};
    d.QuadPart = deslocamento;
    if (!SetFilePointerEx(Handle(arquivo), d, &nova, de)) return -1;
    return static_cast<int64_t>(nova.QuadPart);
}

int64_t ArquivoSOTamanho(ArquivoSO arquivo) {
    if (arquivo == kArquivoInvalido) return -1;
    LARGE_INTEGER t{};
    if (!GetFileSizeEx(Handle(arquivo), &t)) return -1;
    return static_cast<int64_t>(t.QuadPart);
}

int32_t ArquivoSODescarrega(ArquivoSO arquivo) {
    AvisaEspera();
    if (arquivo == kArquivoInvalido) return -1;
    ++contadores.descargasArquivo;
    if (FlushFileBuffers(Handle(arquivo))) return 0;
    // A handle opened for reading alone has nothing to flush and is refused the call.
    return GetLastError() == ERROR_ACCESS_DENIED ? 0 : -1;
}

int32_t ArquivoSOFecha(ArquivoSO arquivo) {
    if (arquivo == kArquivoInvalido) return -1;
    return CloseHandle(Handle(arquivo)) ? 0 : -1;
}

// The rename below is written through, so the folder's entries are already on disk;
// Windows offers no flush of a folder to programs without backup rights.
int32_t DiretorioSODescarrega(const char* pasta) {
    AvisaEspera();
    // Counted as the flush it stands for, so a sale counts the same on every system.
    ++contadores.descargasPasta;
    return DiretorioSOExiste(pasta) ? 0 : -1;
}

// Replaces an existing target file, and returns only after the move has reached the disk;
// DiretorioSODescarrega relies on that.
int32_t ArquivoSORenomeia(const char* antigo, const char* novo) {
    if (!antigo || !novo || !*antigo || !*novo) return -1;
    ++contadores.renomeacoes;
    return MoveFileExA(antigo, novo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

ResultadoApaga ArquivoSOApaga(const char* caminho) {
    if (!caminho || !*caminho) return ResultadoApaga::Falha;
    if (DeleteFileA(caminho)) {
        ++contadores.remocoes;
        return ResultadoApaga::Apagado;
    }
    const DWORD erro = GetLastError();
    // A file already gone is told apart from one that could not be deleted, such as one in use.
    return erro == ERROR_FILE_NOT_FOUND || erro == ERROR_PATH_NOT_FOUND ? ResultadoApaga::Inexistente
                                                                        : ResultadoApaga::Falha;
}

bool CaminhoSOExiste(const char* caminho) {
    // Any failure to read the attributes counts as absent, including denied access.
    return Atributos(caminho) != INVALID_FILE_ATTRIBUTES;
}

bool DiretorioSOExiste(const char* caminho) {
    const DWORD a = Atributos(caminho);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int32_t DiretorioSOCria(const char* caminho) {
    if (!caminho || !*caminho) return -1;
    if (CreateDirectoryA(caminho, nullptr)) return 0;
    // An existing folder counts as success, but a file of the same name does not. Only the last
    // level is created, so the parent must exist.
    return GetLastError() == ERROR_ALREADY_EXISTS && DiretorioSOExiste(caminho) ? 0 : -1;
}

int32_t DiretorioSOMuda(const char* caminho) {
    if (!caminho || !*caminho) return -1;
    return SetCurrentDirectoryA(caminho) ? 0 : -1;
}

std::string DiretorioSOAtual() {
    // The first call returns the size with the terminator, the second the length without it:
    // C:\dados gives 9, then 8. If another thread moves to a longer path in between, m is not
    // below n and the result is empty.
    const DWORD n = GetCurrentDirectoryA(0, nullptr);
    if (n == 0) return {};
    std::string atual(n, '\0');
    const DWORD m = GetCurrentDirectoryA(n, atual.data());
    if (m == 0 || m >= n) return {};
    atual.resize(m);
    return atual;
}

// Everything is listed and matched here: the system's own wildcards ignore case and
// also match the short 8.3 names.
std::vector<EntradaDiretorio> DiretorioSOLista(const char* pasta, const char* padrao) {
    std::vector<EntradaDiretorio> entradas;
    if (!pasta || !*pasta || !padrao) return entradas;
    std::string busca = pasta;
    if (busca.back() != '\\' && busca.back() != '/') busca += '\\';
    busca += '*';
    WIN32_FIND_DATAA dados{};
    HANDLE h = FindFirstFileA(busca.c_str(), &dados);
    // A folder that cannot be read gives the same empty list as one with no matches.
    if (h == INVALID_HANDLE_VALUE) return entradas;
    // FindFirstFileA has already delivered an entry, so the body runs before the next one is
    // fetched. Entries keep the order the system gives.
    do {
        const char* nome = dados.cFileName;
        if ((nome[0] == '.' && nome[1] == '\0') || (nome[0] == '.' && nome[1] == '.' && nome[2] == '\0'))
            continue;
        if (!CorrespondePadrao(nome, padrao)) continue;
        entradas.push_back({nome, (dados.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(h, &dados));
    FindClose(h);
    return entradas;
}

ContagemDisco ContagemDiscoSO() {
    // Each counter is read on its own, so the four values may not belong to one instant while
    // other threads work.
    return {contadores.descargasArquivo.load(), contadores.descargasPasta.load(),
            contadores.renomeacoes.load(), contadores.remocoes.load()};
}

} // namespace plat
