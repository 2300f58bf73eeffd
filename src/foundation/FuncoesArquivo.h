// A small stdio-like file layer over the system's files, opened with C mode texts
// ("r", "w+", "at", ...). Text mode writes LF as CR LF and reads with every CR removed,
// on every system. Also the atomic replace that every writer of stored state uses.
#pragma once
#include <cstdint>

// One open file (tracked block).
struct HandleArquivo;

// Modes r, r+, w, w+, a, a+, with "b" (ignored) and "t" (text mode) anywhere among the
// first 7 characters; in a and a+ every write goes to the end of the file. cached = 0
// writes through to the disk. NULL for any other mode or when the file cannot be opened.
HandleArquivo* ArquivoAbreEx(const char* nome, const char* modo, int32_t cached);
HandleArquivo* ArquivoAbre(const char* nome, const char* modo);
// A binary file opened to append ("ab"), shared with other processes appending to it at
// the same moment: each write lands whole at the end. For the trace files.
HandleArquivo* ArquivoAbreAcrescimoCompartilhado(const char* nome, int32_t cached);
// Always 0; NULL accepted.
int32_t ArquivoFecha(HandleArquivo* arquivo);
// Whole items of tamanho bytes read; sets the end flag when the file runs out.
int32_t ArquivoLe(HandleArquivo* arquivo, void* buffer, int32_t tamanho, int32_t quantidade);
// Whole items written. In text mode the data end at their NUL (at most tamanho x
// quantidade bytes are looked at) and the count is of the caller's bytes, not of the CRs
// added.
int32_t ArquivoEscreve(HandleArquivo* arquivo, const void* dados, int32_t tamanho,
                       int32_t quantidade);
// 0 or -1.
int32_t ArquivoDescarrega(HandleArquivo* arquivo);
// The end flag (0 for NULL).
int32_t ArquivoFim(HandleArquivo* arquivo);
// origem: 0 start, 1 current, 2 end. Clears the end flag. 0 or -1.
int32_t ArquivoPosiciona(HandleArquivo* arquivo, int32_t deslocamento, int32_t origem);
// Size in bytes (low 32 bits); 0 for NULL or on failure.
uint32_t ArquivoTamanho(HandleArquivo* arquivo);

// Rename. 0 or -1.
int32_t ArquivoMove(const char* antigo, const char* novo);
// 0 when deleted or already missing, -30 otherwise.
int32_t ArquivoApaga(const char* nome);
// Copies through a temporary file renamed over the target, so an existing target is
// either kept or fully replaced. 0 or -1.
int32_t ArquivoCopia(const char* origem, const char* destino);
// Creates every folder along the path, one per separator; the last part only when the
// path ends with a separator. Existing folders are fine. 0 or -1.
int32_t ArquivoCriaDiretorios(const char* caminho);
// Appends the separator and the name when both fit in tamanho bytes with the NUL.
// 0, or -1 with the path unchanged.
int32_t ArquivoConcatenaCaminho(char* caminho, int32_t tamanho, const char* nome);
// 0 ok, 1 failure.
int32_t ArquivoMudaDiretorio(const char* caminho);
// 0 ok, 1 when it fails or needs more than tamanho - 1 characters.
int32_t ArquivoObtemDiretorio(char* buffer, int32_t tamanho);
// Called by the keyed record store before every write, folder creation or delete;
// nothing needs preparing on the systems we run on.
void ArquivoPreparaEscrita(int32_t reservado);

// Replaces the file's whole content: writes a temporary file in the same folder, flushes
// it to disk, renames it over the target and flushes the folder. A crash at any moment
// leaves the old content or the new one. 0; -1 bad arguments; -30 the temporary file
// cannot be created; -31 a write, flush or rename failed (before the rename the old
// content is untouched and the temporary file is removed; a failure of the last flush
// leaves the new content in place, maybe not yet durable).
int32_t ArquivoSubstituiAtomico(const char* caminho, const void* dados, int32_t tamanho);
// What a replace has on disk when it returns.
enum class DescargaSubstituicao : int32_t {
    Completa, // the new content and the rename (as ArquivoSubstituiAtomico)
    // The new content only: the rename reaches the disk with the folder's next flush (a
    // power loss before it leaves the old content, never a damaged file).
    Dados,
    // Nothing flushed: after a power loss the file may hold the old content, the new one or
    // neither whole (the checksum of a record then tells). For state that carries no money.
    Nenhuma,
    // As Nenhuma, without the temporary file and its rename: the file is emptied and written
    // where it is, so a crash, even of the process alone, may leave it short or torn.
    NoLugar,
    // A file that already holds exactly tamanho bytes, tamanho at most
    // kMaximoEscritaNoLugar: written where it is, in one write at its start, and its data
    // flushed (no temporary file, no rename, its folder untouched). Any other file (absent,
    // of another size, larger records) as Dados.
    SobrescreveDados,
};
// The largest content SobrescreveDados writes where it is: one write within the first
// sector of the file, which the disk lays down whole or not at all.
constexpr int32_t kMaximoEscritaNoLugar = 512;
// noLugar (may be NULL): whether the content was written where it is, leaving the folder's
// entries as they were.
int32_t ArquivoSubstituiAtomicoDescarga(const char* caminho, const void* dados, int32_t tamanho,
                                        DescargaSubstituicao descarga, bool* noLugar = nullptr);

// Test seam: faults injected into the writes of this layer and into the replace.
enum class PassoSubstituicao : int32_t {
    CriaTemporario,
    Escreve,
    DescarregaArquivo,
    FechaTemporario,
    Renomeia,
    DescarregaDiretorio,
};
enum class AcaoFalhaTeste : int32_t {
    Segue,     // the step runs
    Falha,     // the step fails as the system would report it
    Interrompe // everything stops here as if the process died (no clean-up)
};
struct FalhasArquivoTeste {
    // Writes fail once this many more bytes were written (counted over every write of
    // the layer, the one that crosses the mark writes up to it); negative: never.
    int64_t bytesAteFalhaEscrita;
    // Asked before each step of a replace; NULL: every step runs.
    AcaoFalhaTeste (*antesDoPasso)(PassoSubstituicao passo, void* contexto);
    void* contexto;
    // Every read fails as an I/O error would (nothing is read).
    bool falhaLeitura = false;
};
// NULL removes the faults.
void ArquivoDefineFalhasTeste(const FalhasArquivoTeste* falhas);
