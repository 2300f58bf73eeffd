// Files and folders of the operating system: raw handles without buffering, flushes to
// disk, rename, delete, folders and their listing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// System handle of an open file; kArquivoInvalido when none.
using ArquivoSO = intptr_t;
constexpr ArquivoSO kArquivoInvalido = -1;

enum class AcessoArquivo : int32_t { Leitura, Escrita, LeituraEscrita };
enum class CriacaoArquivo : int32_t {
    SomenteExistente, // fails when the file does not exist
    Trunca,           // created when missing, emptied when present
    AbreOuCria,       // created when missing, kept when present
};
// What other openers may do meanwhile (systems without sharing modes ignore it).
enum class CompartilhaArquivo : int32_t { Leitura, LeituraEscrita };

struct OpcoesArquivo {
    AcessoArquivo acesso;
    CriacaoArquivo criacao;
    CompartilhaArquivo compartilha;
    bool escritaDireta; // every write reaches the disk before it returns
    // Every write goes to the end of the file as it is at that moment, in one step, so
    // that writers holding the file open at once never overwrite each other.
    bool acrescenta;
};

// A file that several processes append to at once (trace and error dump files): opened
// for writing, created when missing, open to the other writers, every write at its end.
inline OpcoesArquivo OpcoesAcrescimoCompartilhado(bool escritaDireta) {
    return {AcessoArquivo::Escrita, CriacaoArquivo::AbreOuCria, CompartilhaArquivo::LeituraEscrita,
            escritaDireta, true};
}

ArquivoSO ArquivoSOAbre(const char* caminho, const OpcoesArquivo& opcoes);
// Creates a new, empty file for writing in the folder of alvo, under a name no other
// file has, readable by the same users as alvo when alvo exists. Its path goes to
// caminhoTemporario.
ArquivoSO ArquivoSOCriaTemporario(const char* alvo, std::string& caminhoTemporario);
// Bytes read (0 at the end of the file), -1 on error.
int32_t ArquivoSOLe(ArquivoSO arquivo, void* destino, int32_t tamanho);
// Bytes written; fewer than asked (or -1 with none written) on error.
int32_t ArquivoSOEscreve(ArquivoSO arquivo, const void* dados, int32_t tamanho);
// origem: 0 start, 1 current position, 2 end. New position, or -1.
int64_t ArquivoSOPosiciona(ArquivoSO arquivo, int64_t deslocamento, int32_t origem);
// Size in bytes, -1 on error.
int64_t ArquivoSOTamanho(ArquivoSO arquivo);
// Data and size of the file on disk. 0 or -1.
int32_t ArquivoSODescarrega(ArquivoSO arquivo);
// 0 or -1.
int32_t ArquivoSOFecha(ArquivoSO arquivo);

// Holds the file at caminho (created when missing) as the one lock of its folder until the
// handle is closed: an advisory exclusive lock on POSIX, the file opened without any sharing
// on Windows. A holder in another process, or another handle of this one, makes it EmUso;
// the lock goes with the handle, also when the process dies.
enum class ResultadoTravaArquivo : int32_t { Obtida, EmUso, Falha };
ResultadoTravaArquivo ArquivoSOTravaExclusiva(const char* caminho, ArquivoSO& arquivo);

// Makes the folder's entries (a rename, a new file) durable. 0 or -1.
int32_t DiretorioSODescarrega(const char* pasta);
// Renames, replacing an existing target in one step. 0 or -1.
int32_t ArquivoSORenomeia(const char* antigo, const char* novo);
enum class ResultadoApaga : int32_t { Apagado, Inexistente, Falha };
ResultadoApaga ArquivoSOApaga(const char* caminho);
// A file or folder of that name exists.
bool CaminhoSOExiste(const char* caminho);
bool DiretorioSOExiste(const char* caminho);
// 0 when created or already a folder, -1 otherwise.
int32_t DiretorioSOCria(const char* caminho);
int32_t DiretorioSOMuda(const char* caminho);
// The current folder, or an empty text on failure.
std::string DiretorioSOAtual();

// What the calls above asked of the disk since the process started: flushes of files and
// of folders, renames, deletions done. The tests and benchmarks that count a sale's
// durable writes read it.
struct ContagemDisco {
    int64_t descargasArquivo = 0;
    int64_t descargasPasta = 0;
    int64_t renomeacoes = 0;
    int64_t remocoes = 0;
};
ContagemDisco ContagemDiscoSO();

struct EntradaDiretorio {
    std::string nome; // name inside the folder, without the folder
    bool diretorio;
};
// Entries of the folder whose names match the pattern ('?' one character, '*' any run,
// other characters as they stand, case counts); "." and ".." are left out. Empty when
// the folder cannot be read.
std::vector<EntradaDiretorio> DiretorioSOLista(const char* pasta, const char* padrao);

} // namespace plat
