/*
 * Does the file and folder work on POSIX calls, with the descriptor itself as the handle and
 * errors turned into plain return values. No state is kept per file: the calls share just an
 * atomic counter, which keeps temporary names apart, and the disk counters that ContagemDiscoSO
 * reads. The two flush calls give the AvisaEspera notice before they even check their argument,
 * since they may block.
 */
#include "PlatArquivo.h"
#include "PlatSistema.h"
#include "PlatPadraoNome.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

std::atomic<uint32_t> contadorTemporario{0};

// Flushes and renames are counted just before the system call, whatever its result; removals only
// after unlink has succeeded. Atomic, so threads can count without a lock.
struct ContadoresDisco {
    std::atomic<int64_t> descargasArquivo{0}, descargasPasta{0}, renomeacoes{0}, remocoes{0};
};
ContadoresDisco contadores;

int Descritor(ArquivoSO arquivo) {
    return static_cast<int>(arquivo);
}

} // namespace

ArquivoSO ArquivoSOAbre(const char* caminho, const OpcoesArquivo& opcoes) {
    if (!caminho || !*caminho) return kArquivoInvalido;
    int flags = O_CLOEXEC;
    switch (opcoes.acesso) {
    case AcessoArquivo::Leitura: flags |= O_RDONLY; break;
    case AcessoArquivo::Escrita: flags |= O_WRONLY; break;
    case AcessoArquivo::LeituraEscrita: flags |= O_RDWR; break;
    }
    switch (opcoes.criacao) {
    case CriacaoArquivo::SomenteExistente: break;
    case CriacaoArquivo::Trunca: flags |= O_CREAT | O_TRUNC; break;
    case CriacaoArquivo::AbreOuCria: flags |= O_CREAT; break;
    }
    // With O_SYNC each write returns only once the data has been handed to the device, so it is
    // slow but needs no separate flush.
    if (opcoes.escritaDireta) flags |= O_SYNC;
    // O_APPEND moves to the end before each write, whatever position ArquivoSOPosiciona has set.
    if (opcoes.acrescenta) flags |= O_APPEND;
    int fd;
    do {
        fd = open(caminho, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return kArquivoInvalido;
    struct stat st {};
    // POSIX lets a folder be opened for reading, so the open alone does not prove that this is a
    // file.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return kArquivoInvalido;
    }
    return fd;
}

// Takes the lock without waiting and hands the open descriptor to the caller, who holds the lock
// until it is closed. The file is created when absent. On any result but Obtida, arquivo stays
// kArquivoInvalido.
ResultadoTravaArquivo ArquivoSOTravaExclusiva(const char* caminho, ArquivoSO& arquivo) {
    arquivo = kArquivoInvalido;
    if (!caminho || !*caminho) return ResultadoTravaArquivo::Falha;
    int fd;
    do {
        fd = open(caminho, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return ResultadoTravaArquivo::Falha;
    // flock belongs to the open file: a second handle of this process is refused too.
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // Read before close, which may overwrite errno. EWOULDBLOCK means another open handle has
        // the lock; any other error is a plain failure.
        const bool emUso = errno == EWOULDBLOCK;
        close(fd);
        return emUso ? ResultadoTravaArquivo::EmUso : ResultadoTravaArquivo::Falha;
    }
    arquivo = fd;
    return ResultadoTravaArquivo::Obtida;
}

// Creates a new file beside alvo, so that a later rename onto it stays within one file system. The
// name adds the process number and a counter: "dados.bin" in process 4321 with the counter at 0
// gives "dados.bin.4321-0.tmp". caminhoTemporario is empty on failure.
ArquivoSO ArquivoSOCriaTemporario(const char* alvo, std::string& caminhoTemporario) {
    caminhoTemporario.clear();
    if (!alvo || !*alvo) return kArquivoInvalido;
    struct stat stAlvo {};
    bool alvoExiste = stat(alvo, &stAlvo) == 0 && S_ISREG(stAlvo.st_mode);
    for (int32_t tentativa = 0; tentativa < 1000; ++tentativa) {
        char sufixo[48];
        std::snprintf(sufixo, sizeof sufixo, ".%" PRId64 "-%u.tmp", static_cast<int64_t>(getpid()),
                      static_cast<unsigned>(contadorTemporario.fetch_add(1)));
        std::string caminho = std::string(alvo) + sufixo;
        // O_EXCL refuses a name that exists, even as a link, so a leftover file is never reused;
        // the loop then goes on to the next number.
        int fd = open(caminho.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return kArquivoInvalido;
        }
        // The umask has cut the mode given to open, so the permissions of an existing regular
        // target are copied over. Bits above 0777, such as set-user-id, are not carried along.
        if (alvoExiste) fchmod(fd, stAlvo.st_mode & 0777);
        caminhoTemporario = caminho;
        return fd;
    }
    return kArquivoInvalido;
}

// Makes one read, restarted only after a signal, so it may return fewer bytes than asked; 0 means
// the end of the file when tamanho is above 0.
int32_t ArquivoSOLe(ArquivoSO arquivo, void* destino, int32_t tamanho) {
    if (arquivo == kArquivoInvalido || !destino || tamanho < 0) return -1;
    ssize_t n;
    do {
        n = read(Descritor(arquivo), destino, static_cast<size_t>(tamanho));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

// Goes on after a short write until all is written. If an error comes midway, the count so far is
// returned, so a caller must compare it with tamanho and not just test for -1.
int32_t ArquivoSOEscreve(ArquivoSO arquivo, const void* dados, int32_t tamanho) {
    if (arquivo == kArquivoInvalido || !dados || tamanho < 0) return -1;
    const auto* p = static_cast<const unsigned char*>(dados);
    int32_t escritos = 0;
    while (escritos < tamanho) {
        ssize_t n = write(Descritor(arquivo), p + escritos,
                          static_cast<size_t>(tamanho - escritos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return escritos > 0 ? escritos : -1;
        escritos += static_cast<int32_t>(n);
    }
    return escritos;
}

// origem is 0 for the start, 1 for the current position, 2 for the end; anything else is refused.
// Returns the new offset from the start, so a deslocamento of 0 with origem 1 just asks for the
// position.
int64_t ArquivoSOPosiciona(ArquivoSO arquivo, int64_t deslocamento, int32_t origem) {
    if (arquivo == kArquivoInvalido) return -1;
    int de;
    switch (origem) {
    case 0: de = SEEK_SET; break;
    case 1: de = SEEK_CUR; break;
    case 2: de = SEEK_END; break;
    default: return -1;
    }
    off_t r = lseek(Descritor(arquivo), static_cast<off_t>(deslocamento), de);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t ArquivoSOTamanho(ArquivoSO arquivo) {
    if (arquivo == kArquivoInvalido) return -1;
    struct stat st {};
    if (fstat(Descritor(arquivo), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int32_t ArquivoSODescarrega(ArquivoSO arquivo) {
    AvisaEspera();
    if (arquivo == kArquivoInvalido) return -1;
    ++contadores.descargasArquivo;
    int r;
    do {
        r = fsync(Descritor(arquivo));
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : -1;
}

int32_t ArquivoSOFecha(ArquivoSO arquivo) {
    if (arquivo == kArquivoInvalido) return -1;
    // After an EINTR the descriptor is already released: never close it twice.
    return close(Descritor(arquivo)) == 0 || errno == EINTR ? 0 : -1;
}

// Flushes the entries of a folder, not the contents of its files: a created or renamed file may
// need this besides its own flush to survive a power loss.
int32_t DiretorioSODescarrega(const char* pasta) {
    AvisaEspera();
    if (!pasta || !*pasta) return -1;
    int fd = open(pasta, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    ++contadores.descargasPasta;
    int r;
    do {
        r = fsync(fd);
    } while (r != 0 && errno == EINTR);
    close(fd);
    // Some file systems cannot flush a folder; their entries are as durable as they get.
    return r == 0 || errno == EINVAL || errno == EROFS ? 0 : -1;
}

// rename replaces an existing novo in one step, so other processes see either the old file or the
// new one. It fails across file systems.
int32_t ArquivoSORenomeia(const char* antigo, const char* novo) {
    if (!antigo || !novo || !*antigo || !*novo) return -1;
    ++contadores.renomeacoes;
    return rename(antigo, novo) == 0 ? 0 : -1;
}

ResultadoApaga ArquivoSOApaga(const char* caminho) {
    if (!caminho || !*caminho) return ResultadoApaga::Falha;
    if (unlink(caminho) == 0) {
        ++contadores.remocoes;
        return ResultadoApaga::Apagado;
    }
    return errno == ENOENT ? ResultadoApaga::Inexistente : ResultadoApaga::Falha;
}

bool CaminhoSOExiste(const char* caminho) {
    struct stat st {};
    return caminho && *caminho && stat(caminho, &st) == 0;
}

bool DiretorioSOExiste(const char* caminho) {
    struct stat st {};
    return caminho && *caminho && stat(caminho, &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the last component only; the parent must exist. A folder already there counts as
// success, while a file of that name gives -1.
int32_t DiretorioSOCria(const char* caminho) {
    if (!caminho || !*caminho) return -1;
    if (mkdir(caminho, 0777) == 0) return 0;
    return errno == EEXIST && DiretorioSOExiste(caminho) ? 0 : -1;
}

int32_t DiretorioSOMuda(const char* caminho) {
    if (!caminho || !*caminho) return -1;
    return chdir(caminho) == 0 ? 0 : -1;
}

std::string DiretorioSOAtual() {
    std::vector<char> buffer(256);
    // getcwd reports ERANGE when the buffer is too small, so it doubles from 256 bytes up to 1
    // MiB. Any other error ends in an empty string.
    while (buffer.size() <= (1u << 20)) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE) break;
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

// Returns bare names, without the folder and in the order the system gives them. A folder that
// cannot be opened gives an empty list, the same as one without matches. The pattern match is
// case-sensitive.
std::vector<EntradaDiretorio> DiretorioSOLista(const char* pasta, const char* padrao) {
    std::vector<EntradaDiretorio> entradas;
    if (!pasta || !*pasta || !padrao) return entradas;
    DIR* d = opendir(pasta);
    if (!d) return entradas;
    std::string base = pasta;
    if (base.back() != '/') base += '/';
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!CorrespondePadrao(e->d_name, padrao)) continue;
        bool diretorio = e->d_type == DT_DIR;
        // Some file systems leave the type unknown, and a link reports itself and not its target.
        // Both are settled by stat, so a link to a folder is listed as a folder.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK)
            diretorio = DiretorioSOExiste((base + e->d_name).c_str());
        entradas.push_back({e->d_name, diretorio});
    }
    closedir(d);
    return entradas;
}

ContagemDisco ContagemDiscoSO() {
    return {contadores.descargasArquivo.load(), contadores.descargasPasta.load(),
            contadores.renomeacoes.load(), contadores.remocoes.load()};
}

} // namespace plat
