/*
 * Reads and rewrites INI files by scanning their text afresh, with no parsed form kept between
 * calls. A read builds a LeitorIni, which gets the whole file from Bytes, finds the section line
 * and then walks the entries below it. Bytes goes to the disk or, while IniMantemLeituras is on,
 * to a map shared by all threads behind one mutex. A write drops that map, loads the old text,
 * passes it through AplicaMudanca and JuntaLinhas and swaps the file in one step, so lines it does
 * not change are laid out anew too.
 */
#include "foundation/inifile.h"

#include "PlatArquivo.h"
#include "PlatRelogio.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesArquivoBuffer.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Attempts to open a file for reading, made one after the other with no pause.
constexpr int32_t kTentativasLeitura = 5;
constexpr int32_t kTentativasEscrita = 5;
constexpr uint32_t kEsperaEscritaMs = 500;
constexpr std::size_t kTamanhoValorInteiro = 80;

// The files read during one export, kept while IniMantemLeituras holds them: a sale reads
// CliNavro.ini a score of times. A write through IniGravaTexto drops them all.
struct LeiturasMantidas {
    std::mutex trava;
    bool ativo = false;
    std::map<std::string, std::shared_ptr<const std::string>> arquivos;

    // The caller must hold trava. A text is wiped only when the map is its sole owner: a LeitorIni
    // may still be scanning it, and wiping would change the bytes under that reader. Such a text
    // is freed when its last pointer goes.
    void Descarta() {
        for (auto& [caminho, texto] : arquivos)
            if (texto.use_count() == 1 && !texto->empty())
                ApagaBufferSeguro(const_cast<char*>(texto->data()), texto->size());
        arquivos.clear();
    }
};

// Built at the first call, so it is ready even for a read made while other static objects are
// being constructed.
LeiturasMantidas& Mantidas() {
    static LeiturasMantidas m;
    return m;
}

// The bytes of the file as they stand, or nullptr when it cannot be opened.
std::shared_ptr<const std::string> LeBytes(const char* caminho) {
    HandleArquivoBuffer* leitor = nullptr;
    for (int32_t i = 0; i < kTentativasLeitura && !leitor; ++i)
        leitor = ArquivoBufferAbre(0, caminho, "rb");
    // nullptr means not opened; an empty file gives an empty string instead, and LeitorIni::Aberto
    // relies on that difference.
    if (!leitor) return nullptr;
    auto texto = std::make_shared<std::string>();
    char bloco[4096];
    for (;;) {
        const int32_t lidos = ArquivoBufferLe(leitor, bloco, 1, sizeof bloco);
        if (lidos <= 0) break;
        texto->append(bloco, static_cast<std::size_t>(lidos));
    }
    // The block still holds the last bytes read, which may include secrets.
    ApagaBufferSeguro(bloco, sizeof bloco);
    ArquivoBufferFecha(leitor);
    return texto;
}

// The lock is held through the disk read, so two threads asking for the same file during an export
// cause one read, not two. The caller must not already hold trava, which is not recursive, and
// caminho must not be null, since the map lookup builds a std::string from it.
std::shared_ptr<const std::string> Bytes(const char* caminho) {
    LeiturasMantidas& m = Mantidas();
    std::lock_guard<std::mutex> trava(m.trava);
    if (!m.ativo) return LeBytes(caminho);
    auto i = m.arquivos.find(caminho);
    if (i != m.arquivos.end()) return i->second;
    auto texto = LeBytes(caminho);
    // A failed open is not remembered, so a file created later in the export is still found. The
    // key is the path as spelled: two spellings of one file make two entries.
    if (texto) m.arquivos.emplace(caminho, texto);
    return texto;
}

// Reader over the file's bytes.
struct LeitorIni {
    // Shared ownership keeps the bytes alive for this reader even if another thread empties the
    // map meanwhile.
    std::shared_ptr<const std::string> texto;
    std::size_t posicao = 0;
    // The single line buffer. Pointers returned by Proxima and ProcuraChave lead into it, so they
    // hold only until the next call that reads a line.
    char linha[kIniTamanhoLinha + 1] = {};
    explicit LeitorIni(const char* caminho) {
        if (caminho) texto = Bytes(caminho);
    }
    bool Aberto() const { return texto != nullptr; }

    // The next line, tabs dropped and trimmed of blanks; nullptr at the end. CR and LF
    // before the first character are skipped, a CR or LF after it ends the line; a line
    // longer than the buffer goes on at the next call.
    char* Proxima() {
        if (!texto) return nullptr;
        const std::string& t = *texto;
        std::size_t n = 0;
        while (n < sizeof linha - 1 && posicao < t.size()) {
            const char c = t[posicao++];
            if (c == '\t') continue;
            if (c == '\r' || c == '\n') {
                if (n == 0) continue;
                break;
            }
            linha[n++] = c;
        }
        linha[n] = '\0';
        // n is 0 only when the text ran out. A line of blanks has n above 0 and comes back as an
        // empty string, so callers looping until nullptr do not stop at it.
        if (n == 0) return nullptr;
        RemoveEspacosExtremos(linha);
        return linha;
    }

    // Positions the reader after the section line.
    bool ProcuraSecao(const char* secao) {
        if (!texto || !secao || std::strlen(secao) > kIniTamanhoSecao) return false;
        // Room for 126 characters, the two brackets and the NUL.
        char alvo[kIniTamanhoSecao + 3];
        std::snprintf(alvo, sizeof alvo, "[%s]", secao);
        while (char* l = Proxima())
            if (ComparaTextoSemCaixa(l, alvo) == 0) return true;
        return false;
    }

    // The value of the first entry of the current section whose trimmed name equals the
    // key, left in linha; nullptr at the end of the section.
    char* ProcuraChave(const char* chave) {
        char procurada[kIniTamanhoLinha + 1];
        CopiaTextoLimitado(procurada, chave, sizeof procurada);
        RemoveEspacosExtremos(procurada);
        while (char* l = Proxima()) {
            // A line opening with '{' closes the section as well, not just the next section line.
            if (l[0] == '[' || l[0] == '{') return nullptr;
            char* igual = std::strchr(l, '=');
            if (!igual) continue;
            *igual = '\0';
            RemoveEspacosExtremos(l);
            if (ComparaTextoSemCaixa(l, procurada) == 0) return RemoveEspacosExtremos(igual + 1);
        }
        return nullptr;
    }
};

std::string Rotulo(const char* secao, const char* chave) {
    return std::string("[") + secao + "]." + chave;
}

// Appends one NUL-terminated name while room remains for it and the list's final NUL.
bool AcrescentaNaLista(char* buffer, int32_t tamanho, int32_t& usados, const char* nome,
                       std::size_t comprimento) {
    // The sum is made in 64 bits so that it cannot overflow, and ">=" keeps one byte free for the
    // final NUL. With tamanho 10, "abc" takes 4 bytes and "defg" then brings the total to 9, which
    // fits; "defgh" would make 10 and is refused.
    if (static_cast<int64_t>(usados) + static_cast<int64_t>(comprimento) + 1 >= tamanho)
        return false;
    std::memcpy(buffer + usados, nome, comprimento);
    // The NUL is skipped over, not written: callers must have zero-filled the buffer.
    usados += static_cast<int32_t>(comprimento) + 1;
    return true;
}

// Needs tamanho of at least 1, which LeTexto checks before any path leads here. A null default
// becomes an empty text.
uint16_t CopiaPadrao(const char* padrao, char* buffer, int32_t tamanho) {
    CopiaTextoLimitado(buffer, padrao ? padrao : "", static_cast<std::size_t>(tamanho));
    return static_cast<uint16_t>(std::strlen(buffer));
}

uint16_t ListaSecoes(const char* padrao, char* buffer, int32_t tamanho, const char* caminho) {
    LeitorIni ini(caminho);
    // The default stands in only for a file that cannot be opened; one without sections gives an
    // empty list and 0.
    if (!ini.Aberto()) return CopiaPadrao(padrao, buffer, tamanho);
    std::memset(buffer, 0, static_cast<std::size_t>(tamanho));
    int32_t usados = 0;
    while (char* l = ini.Proxima()) {
        if (l[0] != '[') continue;
        const char* fim = std::strchr(l, ']');
        if (!fim) continue;
        // The name ends at the first ']', and whatever follows on the line is ignored. The first
        // name that does not fit ends the list, even if a shorter one after it would fit.
        if (!AcrescentaNaLista(buffer, tamanho, usados, l + 1,
                               static_cast<std::size_t>(fim - l - 1)))
            break;
    }
    return static_cast<uint16_t>(usados);
}

uint16_t ListaChaves(const char* secao, const char* padrao, char* buffer, int32_t tamanho,
                     const char* caminho) {
    LeitorIni ini(caminho);
    // A missing file and a missing section both give the default, as ProcuraSecao fails without a
    // text. A section without entries gives 0.
    if (!ini.ProcuraSecao(secao)) return CopiaPadrao(padrao, buffer, tamanho);
    std::memset(buffer, 0, static_cast<std::size_t>(tamanho));
    int32_t usados = 0;
    while (char* l = ini.Proxima()) {
        if (l[0] == '[') break;
        const char* igual = std::strchr(l, '=');
        if (!igual) continue;
        if (!AcrescentaNaLista(buffer, tamanho, usados, l, static_cast<std::size_t>(igual - l)))
            break;
    }
    return static_cast<uint16_t>(usados);
}

uint16_t LeTexto(const char* secao, const char* chave, const char* padrao, char* buffer,
                 int32_t tamanho, const char* caminho, bool sigiloso) {
    if (!buffer || tamanho <= 0) return 0;
    // The null section is tested first, so with both names null the sections are listed.
    if (!secao) return ListaSecoes(padrao, buffer, tamanho, caminho);
    if (!chave) return ListaChaves(secao, padrao, buffer, tamanho, caminho);
    LeitorIni ini(caminho);
    const char* valor = ini.ProcuraSecao(secao) ? ini.ProcuraChave(chave) : nullptr;
    if (!valor) return CopiaPadrao(padrao, buffer, tamanho);
    CopiaTextoLimitado(buffer, valor, static_cast<std::size_t>(tamanho));
    // The cut can leave a blank at the end: "ab cd" with tamanho 4 becomes "ab " and then "ab",
    // and the length returned is 2.
    RemoveEspacosExtremos(buffer);
    if (sigiloso)
        TraceTamanhoTexto("IniS", Rotulo(secao, chave).c_str(), buffer);
    else
        TraceTexto("IniS", Rotulo(secao, chave).c_str(), buffer);
    // valor points into this line, so the wipe must come after the copy to buffer, and valor is
    // not usable below it.
    if (sigiloso) ApagaBufferSeguro(ini.linha, sizeof ini.linha);
    return static_cast<uint16_t>(std::strlen(buffer));
}

int32_t LeInteiro(const char* secao, const char* chave, int32_t padrao, const char* caminho,
                  bool sigiloso) {
    if (!secao || !chave) return padrao;
    LeitorIni ini(caminho);
    const char* lido = ini.ProcuraSecao(secao) ? ini.ProcuraChave(chave) : nullptr;
    if (!lido) return padrao;
    char valor[kTamanhoValorInteiro + 1];
    CopiaTextoLimitado(valor, lido, sizeof valor);
    RemoveEspacosExtremos(valor);
    // The number is taken before the wipe below clears the text it comes from.
    const int32_t numero = ConverteTextoParaIntPadrao(valor, padrao);
    if (sigiloso)
        TraceTamanhoTexto("IniI", Rotulo(secao, chave).c_str(), valor);
    else
        TraceInteiro("IniI", Rotulo(secao, chave).c_str(), numero);
    if (sigiloso) {
        ApagaBufferSeguro(valor, sizeof valor);
        ApagaBufferSeguro(ini.linha, sizeof ini.linha);
    }
    return numero;
}

// The file's text with CRs removed; false when it exists but cannot be read, or holds
// more than limite bytes.
bool LeArquivoTexto(const char* caminho, int64_t limite, std::string& texto) {
    HandleArquivo* arquivo = ArquivoAbre(caminho, "rt");
    // A file that does not exist counts as an empty text, so a first write creates it. One that
    // exists but does not open is a failure; otherwise the rewrite would replace its contents with
    // the new entry alone.
    if (!arquivo) return !plat::CaminhoSOExiste(caminho);
    char bloco[1024];
    bool ok = true;
    for (;;) {
        const int32_t lidos = ArquivoLe(arquivo, bloco, 1, sizeof bloco);
        texto.append(bloco, static_cast<std::size_t>(lidos));
        if (static_cast<int64_t>(texto.size()) > limite) {
            ok = false;
            break;
        }
        if (lidos < static_cast<int32_t>(sizeof bloco)) {
            // A short read that is not the end is a read error: the text is not whole.
            ok = ArquivoFim(arquivo) != 0;
            break;
        }
    }
    ArquivoFecha(arquivo);
    return ok;
}

// The length is compared first, so that "Porta" does not match an entry named "Porta2".
bool MesmoNome(const std::string& linha, std::size_t comprimento, const char* chave) {
    return std::strlen(chave) == comprimento &&
           ComparaMemoriaSemCaixa(linha.data(), chave, comprimento) == 0;
}

// The lines of the rewritten file, before they are joined.
std::vector<std::string> AplicaMudanca(const std::string& antigo, const char* secao,
                                       const char* chave, const char* valor) {
    const std::string linhaSecao = std::string("[") + secao + "]";
    // An empty value blanks an entry that exists but does not add one that is missing.
    const bool acrescenta = chave && valor && *valor;
    std::vector<std::string> novas;
    bool dentro = false;
    bool feito = false;
    std::size_t inicio = 0;
    while (inicio < antigo.size()) {
        std::size_t fim = antigo.find('\n', inicio);
        if (fim == std::string::npos) fim = antigo.size();
        std::string inteira = antigo.substr(inicio, fim - inicio);
        inicio = fim + 1;
        // A line longer than the limit is taken as several.
        for (std::size_t parte = 0; parte < inteira.size() || parte == 0;
             parte += kIniTamanhoLinha) {
            std::string linha = inteira.substr(parte, kIniTamanhoLinha);
            std::vector<char> t(linha.begin(), linha.end());
            t.push_back('\0');
            RemoveBrancosExtremos(t.data());
            linha = t.data();
            if (feito) {
                novas.push_back(linha);
            } else if (ComparaTextoSemCaixa(linha.c_str(), linhaSecao.c_str()) == 0) {
                dentro = true;
                if (chave) novas.push_back(linha);
            } else if (!linha.empty() && linha[0] == '[') {
                // The next section begins and the key was not met: the entry goes in here, as the
                // last of its own section.
                if (dentro && acrescenta) {
                    novas.push_back(std::string(chave) + "=" + valor);
                    feito = true;
                }
                dentro = false;
                novas.push_back(linha);
            } else if (dentro && !chave) {
                // the whole section goes
            } else if (dentro && linha.find('=') != std::string::npos &&
                       MesmoNome(linha, linha.find('='), chave)) {
                if (valor) novas.push_back(linha.substr(0, linha.find('=')) + "=" + valor);
                feito = true;
            } else {
                novas.push_back(linha);
            }
        }
    }
    // The end came without the key. If the target section was the last one the entry simply
    // follows it; otherwise the section line is added first.
    if (!feito && acrescenta) {
        if (!dentro) novas.push_back(linhaSecao);
        novas.push_back(std::string(chave) + "=" + valor);
    }
    return novas;
}

// Entries indented by two blanks, one empty line before each section line and none
// elsewhere, CR LF line ends.
std::string JuntaLinhas(const std::vector<std::string>& linhas) {
    std::string t;
    for (const std::string& l : linhas) {
        if (l.empty())
            t += "\n";
        else if (l[0] == '[')
            t += "\n" + l + "\n";
        else
            t += "  " + l + "\n";
    }
    std::string s;
    // Leading newlines are dropped, so the file does not open with an empty line. A text of
    // newlines alone becomes an empty file.
    std::size_t i = t.find_first_not_of('\n');
    if (i == std::string::npos) return s;
    while (i < t.size()) {
        if (t[i] != '\n') {
            s += t[i++];
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && t[j] == '\n')
            ++j;
        // A run of two or more newlines survives as an empty line only in front of '['; elsewhere
        // it shrinks to one line end, which removes old empty lines between entries.
        s += (j - i >= 2 && j < t.size() && t[j] == '[') ? "\r\n\r\n" : "\r\n";
        i = j;
    }
    return s;
}

} // namespace

// The state is a flag and not a count: one call with false ends the hold for all threads, however
// many calls with true came before.
void IniMantemLeituras(bool manter) {
    LeiturasMantidas& m = Mantidas();
    std::lock_guard<std::mutex> trava(m.trava);
    m.ativo = manter;
    if (!manter) m.Descarta();
}

// Loads the whole file to answer. During a hold the kept bytes answer, so a file deleted meanwhile
// still gives 1.
int32_t IniArquivoExiste(const char* caminho) {
    LeitorIni ini(caminho);
    return ini.Aberto() ? 1 : 0;
}

int32_t IniLeInteiro(const char* secao, const char* chave, int32_t padrao, const char* caminho) {
    return LeInteiro(secao, chave, padrao, caminho, false);
}

int32_t IniLeInteiroSigiloso(const char* secao, const char* chave, int32_t padrao,
                             const char* caminho) {
    return LeInteiro(secao, chave, padrao, caminho, true);
}

uint16_t IniLeTexto(const char* secao, const char* chave, const char* padrao, char* buffer,
                    int32_t tamanho, const char* caminho) {
    return LeTexto(secao, chave, padrao, buffer, tamanho, caminho, false);
}

uint16_t IniLeTextoSigiloso(const char* secao, const char* chave, const char* padrao, char* buffer,
                            int32_t tamanho, const char* caminho) {
    return LeTexto(secao, chave, padrao, buffer, tamanho, caminho, true);
}

int32_t IniLeSecao(const char* secao, char* buffer, int32_t tamanho, const char* caminho) {
    if (!buffer || tamanho <= 0) return 0;
    // Cleared before the search, so a missing section leaves zeros; the copies below also take
    // their NULs from this fill.
    std::memset(buffer, 0, static_cast<std::size_t>(tamanho));
    LeitorIni ini(caminho);
    if (!ini.ProcuraSecao(secao)) return 0;
    int32_t usados = 0;
    while (char* l = ini.Proxima()) {
        if (l[0] == '[') break;
        char* igual = std::strchr(l, '=');
        if (!igual) continue;
        const std::size_t tamChave = static_cast<std::size_t>(igual - l);
        const std::size_t tamValor = std::strlen(igual + 1);
        // An entry goes in whole or not at all. "Porta=80" takes 5 + 1 + 2 + 1 = 9 bytes and so
        // needs a buffer of at least 10, the last byte staying NUL.
        if (static_cast<int64_t>(usados) + static_cast<int64_t>(tamChave + tamValor) + 2 >= tamanho)
            break;
        std::memcpy(buffer + usados, l, tamChave);
        usados += static_cast<int32_t>(tamChave) + 1;
        std::memcpy(buffer + usados, igual + 1, tamValor);
        usados += static_cast<int32_t>(tamValor) + 1;
    }
    return usados;
}

int32_t IniGravaTexto(const char* secao, const char* chave, const char* valor,
                      const char* caminho) {
    if (!secao || !caminho) return 0;
    // Room for the new text is taken off the limit before the old file is read. A section of 5
    // characters, a key of 3 and a value of 2 reserve 9 + 9 = 18 bytes, so an old text above 4078
    // is refused.
    int64_t espaco = static_cast<int64_t>(std::strlen(secao)) + 4;
    if (chave)
        espaco += static_cast<int64_t>(std::strlen(chave) + (valor ? std::strlen(valor) : 0)) + 4;
    {
        // The kept bytes go even if the write then fails; the hold itself stays on, and the next
        // read fills the map again. The inner block frees the lock before the file work, so
        // readers do not wait through the pauses between attempts.
        LeiturasMantidas& m = Mantidas();
        std::lock_guard<std::mutex> trava(m.trava);
        m.Descarta();
    }
    std::string antigo;
    if (!LeArquivoTexto(caminho, kIniTamanhoArquivo - espaco, antigo)) return 0;
    const std::string novo = JuntaLinhas(AplicaMudanca(antigo, secao, chave, valor));
    // Never in place: a crash while writing leaves the old file or the new one.
    for (int32_t tentativa = 0; tentativa < kTentativasEscrita; ++tentativa) {
        // No pause before the first attempt: five attempts wait four times, 2 seconds at most.
        if (tentativa > 0) plat::Dorme(kEsperaEscritaMs);
        const int32_t r =
            ArquivoSubstituiAtomico(caminho, novo.data(), static_cast<int32_t>(novo.size()));
        if (r == 0) return 1;
        // Only a file that could not be created is tried again, as an open would be.
        if (r != -30) break;
    }
    return 0;
}

int32_t IniGravaInteiro(const char* secao, const char* chave, int32_t valor, const char* caminho) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "%d", static_cast<int>(valor));
    return IniGravaTexto(secao, chave, texto, caminho);
}

int32_t IniSomaInteiro(const char* secao, const char* chave, int32_t delta, const char* caminho) {
    // A missing entry counts as 0, so the first call writes delta itself. The sum is made in 64
    // bits, because adding two int32_t values could overflow.
    const int64_t soma = static_cast<int64_t>(IniLeInteiro(secao, chave, 0, caminho)) + delta;
    return IniGravaInteiro(secao, chave, static_cast<int32_t>(soma), caminho);
}
