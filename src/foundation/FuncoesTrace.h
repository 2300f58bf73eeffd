// Trace facility: binary entries in trace files per day (optionally per hour, store and
// terminal), and the error dump file of plain text lines.
//
// Secrets never reach an entry in clear: card data, tracks, PINs, keys, passwords and the
// values of the key store are traced by their length only (TraceTamanho).
#pragma once
#include <cstdint>

// One trace context (tracked block). The engine opens one at configuration; it becomes
// the current context of TraceTexto and its siblings.
struct ContextoTrace {
    int32_t habilitado; // entries are written only when nonzero
    int32_t cache;      // 0: files written through to the disk
    int32_t nivel;      // "NivelTrace": kept, not consulted
    uint16_t id;        // written in every entry
    char diretorio[129];
    char padrao[129];         // file-name pattern with store and terminal put in
    char padraoOriginal[129]; // as given
    char terminal[9];
    char chave[2][9]; // from "ChaveTrace"; used by no entry
    void* callback;   // set by ConfiguraTraceCallback; never called
};

// Opens a context and makes it current; also sets the folder of the error dump file.
// directory NULL or empty: "."; store or terminal NULL or empty: ".<LOJA/>" or ".<TERM/>"
// leaves the pattern. parametros: "HabilitaTraceCache=1,NivelTrace=1,ChaveTrace=...".
// NULL when memory runs out.
ContextoTrace* TraceAbre(uint16_t id, const char* diretorio, const char* padrao, const char* loja,
                         const char* terminal, int32_t habilitado, const char* parametros);
// Releases the context (NULL accepted) and clears the current context.
void TraceFecha(ContextoTrace* contexto);
ContextoTrace* TraceContextoAtual();

// While held (an export runs), the trace file stays open between entries instead of being
// opened and closed for each; releasing closes it. Entries are appended either way.
void TraceMantemArquivo(bool manter);

// Entries traced on this thread while one lives are appended together, with one write, when
// the outermost ends (or before an entry that goes to another file). For runs of entries
// with nothing between them (no call to the host, no exchange, no wait): readers see them
// as soon as the run ends, and a kill loses no more of them than of a single entry. Inside
// an export (TraceRetemEntradas) they stay held past its end, to the next point of waiting.
class GrupoTrace {
  public:
    GrupoTrace();
    ~GrupoTrace();
    GrupoTrace(const GrupoTrace&) = delete;
    GrupoTrace& operator=(const GrupoTrace&) = delete;
};

// While an export runs, its entries are held in memory and written together, with the
// same bytes in the same order, only where the library may wait: before a call to the host
// (the host dialogue, the host's transport functions), before each exchange with the server,
// before each wait, sleep, serial or socket call and each flush of a file or folder (the
// platform seam calls TraceEscreveRetidas first), before an entry for another file, when the
// held bytes would pass 8 KB, and when the export returns (its abort included). A kill
// loses at most the entries since the last of those points; none of them waited on anything.
// false writes what is held.
void TraceRetemEntradas(bool reter);
// A point where the library may wait: writes the entries held so far.
void TraceEscreveRetidas();

// Entry types.
constexpr uint16_t kTraceTexto = 0;
constexpr uint16_t kTraceInteiro = 1;
constexpr uint16_t kTraceBinario = 2;

// Entries on the current context. Data beyond 4096 bytes is not written.
void TraceTexto(const char* funcao, const char* rotulo, const char* texto);
void TraceInteiro(const char* funcao, const char* rotulo, int32_t valor);
void TraceBinario(const char* funcao, const char* rotulo, const void* dados, int32_t tamanho);
void TraceGrava(const char* funcao, const char* rotulo, uint16_t tipo, const void* dados,
                int32_t tamanho);
// The same on an explicit context.
void TraceTextoContexto(ContextoTrace* contexto, const char* funcao, const char* rotulo,
                        const char* texto);
void TraceBinarioContexto(ContextoTrace* contexto, const char* funcao, const char* rotulo,
                          const void* dados, int32_t tamanho);

// Length only, for secrets: an integer entry holding the length, never the bytes.
void TraceTamanho(const char* funcao, const char* rotulo, int32_t tamanho);
// The length of a secret text (0 for NULL).
void TraceTamanhoTexto(const char* funcao, const char* rotulo, const char* texto);

// An export's additional-parameter text under the label "pParamAdic"; a text holding
// "NumCartaoCripto=" is traced as "parametro censurado".
void TraceParametrosAdicionais(const char* funcao, const char* texto);
// What the trace may show of a text that may carry parameter items: the text itself, or
// "parametro censurado" when it holds "NumCartaoCripto=".
const char* TextoParametrosCensurado(const char* texto);

void TraceDefineCallback(ContextoTrace* contexto, void* callback);
// "DiretorioTrace=%s,ArquivoTrace=%s", cut to tamanho - 1; empty for a NULL context.
void TraceObtemConfiguracao(ContextoTrace* contexto, char* buffer, int32_t tamanho);

// Deletes the files of the context's folder that match the pattern and whose date (taken
// from the positions of <YYYY/>, <MM/> and <DD/> in their names) is at least dias days
// old. 0; -1 NULL context; -2 no file matches. 0 days does nothing.
int32_t LimpaLogAntigo(ContextoTrace* contexto, const char* padrao, int32_t dias);

// Traces the last system error, the given text and the user running the process.
void ErroSistema(const char* texto);
// "%d - %s": the last system error and its text, cut to tamanho - 1.
void ObtemTextoUltimoErro(char* buffer, int32_t tamanho);
// Traces the status and permissions of every folder along the path.
void TracePermissoesCaminho(const char* caminho);

// Appends "hh:mm:ss: " + text + "\n" to the error dump file of the day. Returns the
// result of the close, 0 when nothing was written (no folder set yet, NULL text).
int32_t GravaLinhaErro(const char* texto);
// Folder of the error dump file (set when the trace is opened).
void TraceDefineDiretorioErro(const char* diretorio);
// Path of today's error dump file; empty when no folder is set.
void TraceCaminhoArquivoErro(char* destino, int32_t tamanho);
