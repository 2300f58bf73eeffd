/*
 * Implements stdio-like file handles, path helpers and whole-file replacement over the plat system
 * calls. Opening turns a mode text into system options and returns a tracked block, which reads,
 * writes and seeks share until ArquivoFecha closes the file and frees it. Bytes written through a
 * handle, a copy or a replace all pass through Escreve, which obeys the test faults kept in the
 * file-wide estado. Copies and atomic replaces share SubstituiArquivo, whose steps must run in
 * order: create, write, flush, close, rename, flush the folder. EscreveNoLugar is the other route,
 * writing the target directly.
 */
#include "foundation/FuncoesArquivo.h"

#include "PlatArquivo.h"
#include "PlatCaminho.h"
#include "foundation/FuncoesMemoria.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

struct HandleArquivo {
    // Set when a system read returns 0 bytes and cleared by ArquivoPosiciona; a failed read leaves
    // it as it was.
    int32_t fim;
    // 1 turns on the CR LF conversion in ArquivoLe and ArquivoEscreve; the system handle itself
    // knows nothing of it.
    int32_t texto;
    plat::ArquivoSO so;
};

namespace {

struct EstadoArquivo {
    FalhasArquivoTeste falhas;
    bool falhasAtivas;
};
// Starts zeroed, where bytesAteFalhaEscrita = 0 would mean "fail at once"; falhasAtivas = false is
// what keeps that value from being consulted before a test installs faults.
EstadoArquivo estado{};

// Both codes are returned to callers and documented in the header, so their values are part of the
// interface. ArquivoApaga returns kErroAbertura too.
constexpr int32_t kErroAbertura = -30;
constexpr int32_t kErroEscrita = -31;

// Answers Segue unless a test installed a hook, so outside tests each step simply runs.
AcaoFalhaTeste AntesDoPasso(PassoSubstituicao passo) {
    if (!estado.falhasAtivas || !estado.falhas.antesDoPasso) return AcaoFalhaTeste::Segue;
    return estado.falhas.antesDoPasso(passo, estado.falhas.contexto);
}

// Every write of the layer passes here, so a test can make the disk fill up at any byte.
int32_t Escreve(plat::ArquivoSO so, const void* dados, int32_t tamanho) {
    // permitido is the part of the request that fits in the test's byte budget. With 10 bytes left
    // and a request of 16, 10 are written and returned and the budget drops to 0; the next request
    // writes nothing and returns -1.
    int32_t permitido = tamanho;
    if (estado.falhasAtivas && estado.falhas.bytesAteFalhaEscrita >= 0 &&
        estado.falhas.bytesAteFalhaEscrita < tamanho)
        permitido = static_cast<int32_t>(estado.falhas.bytesAteFalhaEscrita);
    int32_t escritos = permitido > 0 ? plat::ArquivoSOEscreve(so, dados, permitido) : 0;
    // Charges only the bytes that really landed, so a short write by the system does not use up
    // the budget early.
    if (estado.falhasAtivas && estado.falhas.bytesAteFalhaEscrita >= 0 && escritos > 0)
        estado.falhas.bytesAteFalhaEscrita -= escritos;
    // A cut request comes back as a short count, or -1 when nothing was written. Callers therefore
    // compare the result with the size they asked for, not just with zero.
    if (permitido < tamanho) return escritos > 0 ? escritos : -1;
    return escritos;
}

struct Modo {
    plat::OpcoesArquivo opcoes;
    bool fim; // start at the end
};

// The six modes; "t" and "b" already removed.
bool InterpretaModo(std::string_view modo, Modo& m) {
    using plat::AcessoArquivo;
    using plat::CompartilhaArquivo;
    using plat::CriacaoArquivo;
    // One row per mode: its exact name after filtering and the options it stands for.
    struct Linha {
        std::string_view nome;
        AcessoArquivo acesso;
        CriacaoArquivo criacao;
        CompartilhaArquivo compartilha;
        bool fim;
    };
    // Only "r" lets others write while the file is open, so a file still being written can be
    // read; the modes that can write admit other readers only. The "w" rows empty an existing file
    // on opening, while "r+" keeps its content and requires the file to exist.
    static constexpr Linha kModos[] = {
        {"r", AcessoArquivo::Leitura, CriacaoArquivo::SomenteExistente,
         CompartilhaArquivo::LeituraEscrita, false},
        {"r+", AcessoArquivo::LeituraEscrita, CriacaoArquivo::SomenteExistente,
         CompartilhaArquivo::Leitura, false},
        {"w", AcessoArquivo::Escrita, CriacaoArquivo::Trunca, CompartilhaArquivo::Leitura, false},
        {"w+", AcessoArquivo::LeituraEscrita, CriacaoArquivo::Trunca, CompartilhaArquivo::Leitura,
         false},
        {"a", AcessoArquivo::Escrita, CriacaoArquivo::AbreOuCria, CompartilhaArquivo::Leitura,
         true},
        {"a+", AcessoArquivo::LeituraEscrita, CriacaoArquivo::AbreOuCria,
         CompartilhaArquivo::Leitura, true},
    };
    // The match is exact: "rb+" arrives here as "r+" and is found, while "+r" or "rw" match no row
    // and are refused.
    for (const Linha& l : kModos) {
        if (l.nome != modo) continue;
        // As in C, a file opened to append takes every write at its end.
        m.opcoes = {l.acesso, l.criacao, l.compartilha, false, l.fim};
        m.fim = l.fim;
        return true;
    }
    return false;
}

// Bytes of a request, or -1 when it is empty or too large for one call.
int32_t BytesPedidos(int32_t tamanho, int32_t quantidade) {
    // Rejecting sizes below 1 here also protects the divisions by tamanho in ArquivoLe and
    // ArquivoEscreve.
    if (tamanho < 1 || quantidade < 1) return -1;
    // The product is taken in 64 bits: 65536 items of 65536 bytes give 4294967296 and are refused,
    // where 32 bits would not hold the result.
    int64_t total = static_cast<int64_t>(tamanho) * quantidade;
    return total > INT32_MAX ? -1 : static_cast<int32_t>(total);
}

// Folder part of a path, used to flush the folder after a rename: "dados/x.bin" gives "dados",
// "x.bin" gives "." and "/x.bin" gives "/".
std::string PastaDe(const char* caminho) {
    std::string_view c = caminho;
    std::size_t corte = c.find_last_of(plat::SeparadorDiretorio());
    std::size_t barra = c.find_last_of('/');
    // Takes the later of the two separators, since a path may mix the system's own with '/'.
    if (corte == std::string_view::npos || (barra != std::string_view::npos && barra > corte))
        corte = barra;
    if (corte == std::string_view::npos) return ".";
    // A cut at position 0 would give an empty name, so the root separator itself is returned.
    if (corte == 0) return std::string(1, c[0]);
    return std::string(c.substr(0, corte));
}

// Writes the new content through escreveConteudo (false on failure) into a temporary
// file beside the target, then renames it over the target; descarga says what reaches the
// disk before it returns.
template <typename F>
int32_t SubstituiArquivo(const char* alvo, F&& escreveConteudo,
                         DescargaSubstituicao descarga = DescargaSubstituicao::Completa) {
    using plat::kArquivoInvalido;
    // Nothing exists on disk yet, so stopping at this step needs no clean-up.
    AcaoFalhaTeste acao = AntesDoPasso(PassoSubstituicao::CriaTemporario);
    if (acao == AcaoFalhaTeste::Interrompe) return kErroEscrita;
    std::string temporario;
    // A simulated failure skips the creation and yields an invalid handle, so it leaves through
    // the same check as a real one.
    plat::ArquivoSO so = acao == AcaoFalhaTeste::Falha
                             ? kArquivoInvalido
                             : plat::ArquivoSOCriaTemporario(alvo, temporario);
    if (so == kArquivoInvalido) return kErroAbertura;

    // A process that dies leaves its handles closed by the system and its files as they are.
    auto interrompe = [&] {
        // so is captured by reference and becomes invalid once closed, which keeps both lambdas
        // from closing the handle twice.
        if (so != kArquivoInvalido) plat::ArquivoSOFecha(so);
        return kErroEscrita;
    };
    // Gives up with clean-up: the handle is closed before the delete because an open file can
    // block its own removal on Windows. The target has not been touched at any point where this is
    // called.
    auto desiste = [&] {
        if (so != kArquivoInvalido) plat::ArquivoSOFecha(so);
        plat::ArquivoSOApaga(temporario.c_str());
        return kErroEscrita;
    };

    acao = AntesDoPasso(PassoSubstituicao::Escreve);
    if (acao == AcaoFalhaTeste::Interrompe) return interrompe();
    if (acao == AcaoFalhaTeste::Falha || !escreveConteudo(so)) return desiste();

    // The content is flushed before the rename. Otherwise a power loss could keep the new name but
    // not the bytes behind it, which is the risk Nenhuma accepts.
    if (descarga != DescargaSubstituicao::Nenhuma) {
        acao = AntesDoPasso(PassoSubstituicao::DescarregaArquivo);
        if (acao == AcaoFalhaTeste::Interrompe) return interrompe();
        if (acao == AcaoFalhaTeste::Falha || plat::ArquivoSODescarrega(so) != 0) return desiste();
    }

    acao = AntesDoPasso(PassoSubstituicao::FechaTemporario);
    if (acao == AcaoFalhaTeste::Interrompe) return interrompe();
    // The file is closed before it is renamed, and a failed close counts as a failed write because
    // it may be the first report of lost data.
    int32_t fechou = acao == AcaoFalhaTeste::Falha ? -1 : plat::ArquivoSOFecha(so);
    // A real close gives up the handle even when it reports an error. A simulated failure never
    // closed it, so it stays valid for desiste to close.
    if (acao != AcaoFalhaTeste::Falha) so = kArquivoInvalido;
    if (fechou != 0) return desiste();

    acao = AntesDoPasso(PassoSubstituicao::Renomeia);
    // The handle is already closed, so returning directly is enough; the temporary file stays
    // behind, as after a dead process.
    if (acao == AcaoFalhaTeste::Interrompe) return kErroEscrita;
    if (acao == AcaoFalhaTeste::Falha || plat::ArquivoSORenomeia(temporario.c_str(), alvo) != 0)
        return desiste();

    // For Dados and Nenhuma the rename is the last step; only Completa goes on to make the rename
    // itself durable.
    if (descarga != DescargaSubstituicao::Completa) return 0;
    acao = AntesDoPasso(PassoSubstituicao::DescarregaDiretorio);
    // From here on the target holds the new content and the temporary name is gone, so an error is
    // reported without undoing anything.
    if (acao != AcaoFalhaTeste::Segue) return kErroEscrita;
    if (plat::DiretorioSODescarrega(PastaDe(alvo).c_str()) != 0) return kErroEscrita;
    return 0;
}

// EscreveNoLugar: the file is not one SobrescreveDados writes where it is (nothing written).
constexpr int32_t kForaDoLugar = 1;

// Writes the file where it is, through the same calls of the system layer as everything
// else (WriteFile and FlushFileBuffers on Windows). NoLugar empties the file, writes it and
// flushes nothing. SobrescreveDados takes only a file of exactly tamanho bytes (else
// kForaDoLugar): one write from its start, then the flush of its data, before it returns.
int32_t EscreveNoLugar(const char* caminho, const void* dados, int32_t tamanho,
                       DescargaSubstituicao descarga) {
    // Chooses between the two in-place forms: overwriting needs an existing file and keeps its
    // length, while NoLugar creates or empties it.
    const bool sobrescreve = descarga == DescargaSubstituicao::SobrescreveDados;
    const plat::ArquivoSO so = plat::ArquivoSOAbre(
        caminho,
        {sobrescreve ? plat::AcessoArquivo::LeituraEscrita : plat::AcessoArquivo::Escrita,
         sobrescreve ? plat::CriacaoArquivo::SomenteExistente : plat::CriacaoArquivo::Trunca,
         plat::CompartilhaArquivo::Leitura, false, false});
    // When overwriting, a file that cannot be opened is not yet an error: kForaDoLugar sends the
    // caller to the temporary-file route, which can create it.
    if (so == plat::kArquivoInvalido) return sobrescreve ? kForaDoLugar : kErroAbertura;
    // Overwriting does not shorten the file, so the sizes must agree: 64 bytes written over a
    // 100-byte file would leave 36 old bytes at its end.
    if (sobrescreve && plat::ArquivoSOTamanho(so) != tamanho) {
        plat::ArquivoSOFecha(so);
        return kForaDoLugar;
    }
    // A step stopped (Interrompe) leaves the file as the write left it, as a process that
    // dies there would: the system closes its handles.
    bool escreveu =
        !sobrescreve || AntesDoPasso(PassoSubstituicao::Escreve) == AcaoFalhaTeste::Segue;
    // The && chain stops at the first failure, so nothing is written after a failed seek. Empty
    // content skips the write and counts as written.
    escreveu = escreveu && (!sobrescreve || plat::ArquivoSOPosiciona(so, 0, 0) == 0) &&
               (tamanho == 0 || Escreve(so, dados, tamanho) == tamanho);
    // Only the overwriting form asks the step hook and flushes; NoLugar is still subject to the
    // byte budget in Escreve.
    if (escreveu && sobrescreve)
        escreveu = AntesDoPasso(PassoSubstituicao::DescarregaArquivo) == AcaoFalhaTeste::Segue &&
                   plat::ArquivoSODescarrega(so) == 0;
    // The close stands first in the condition so that it runs even when the write failed; success
    // needs both.
    return plat::ArquivoSOFecha(so) == 0 && escreveu ? 0 : kErroEscrita;
}

} // namespace

HandleArquivo* ArquivoAbreEx(const char* nome, const char* modo, int32_t cached) {
    if (!nome || !modo) return nullptr;
    // Holds the mode without its 't' and 'b'. The loop looks at 7 characters at most, so the 8
    // bytes cannot overflow; "r+t" leaves "r+" and sets texto.
    char restante[8];
    int32_t n = 0;
    bool texto = false;
    for (int32_t i = 0; i < 7 && modo[i]; ++i) {
        if (modo[i] == 't') texto = true;
        if (modo[i] == 't' || modo[i] == 'b') continue;
        restante[n++] = modo[i];
    }
    Modo m{};
    if (!InterpretaModo(std::string_view(restante, static_cast<std::size_t>(n)), m))
        return nullptr;
    // Set after InterpretaModo, which replaces the whole of opcoes and would overwrite an earlier
    // value.
    m.opcoes.escritaDireta = cached == 0;

    // The block is allocated before the file is opened, so running out of memory cannot leave a
    // file created or emptied by a "w" mode.
    void* bloco = MEMORIA_ALOCA(sizeof(HandleArquivo));
    if (!bloco) return nullptr;
    auto* arquivo = new (bloco) HandleArquivo{0, texto ? 1 : 0, plat::kArquivoInvalido};
    arquivo->so = plat::ArquivoSOAbre(nome, m.opcoes);
    // Append modes are moved to the end at once, so the position starts there and not at 0. If
    // that seek fails the open fails, and the file is closed before its block is freed.
    if (arquivo->so == plat::kArquivoInvalido ||
        (m.fim && plat::ArquivoSOPosiciona(arquivo->so, 0, 2) < 0)) {
        if (arquivo->so != plat::kArquivoInvalido) plat::ArquivoSOFecha(arquivo->so);
        MEMORIA_LIBERA(bloco);
        return nullptr;
    }
    return arquivo;
}

HandleArquivo* ArquivoAbreAcrescimoCompartilhado(const char* nome, int32_t cached) {
    if (!nome) return nullptr;
    void* bloco = MEMORIA_ALOCA(sizeof(HandleArquivo));
    if (!bloco) return nullptr;
    auto* arquivo = new (bloco) HandleArquivo{0, 0, plat::kArquivoInvalido};
    // Skips the mode table because none of its rows gives this kind of sharing; the options come
    // ready from the system layer.
    arquivo->so = plat::ArquivoSOAbre(nome, plat::OpcoesAcrescimoCompartilhado(cached == 0));
    if (arquivo->so == plat::kArquivoInvalido) {
        MEMORIA_LIBERA(bloco);
        return nullptr;
    }
    return arquivo;
}

HandleArquivo* ArquivoAbre(const char* nome, const char* modo) {
    return ArquivoAbreEx(nome, modo, 1);
}

int32_t ArquivoFecha(HandleArquivo* arquivo) {
    if (!arquivo) return 0;
    // The result of the close is dropped and the block freed regardless, so the handle must not be
    // used again. Call ArquivoDescarrega first if a write error has to be noticed.
    plat::ArquivoSOFecha(arquivo->so);
    MEMORIA_LIBERA(arquivo);
    return 0;
}

int32_t ArquivoLe(HandleArquivo* arquivo, void* buffer, int32_t tamanho, int32_t quantidade) {
    int32_t pedidos = BytesPedidos(tamanho, quantidade);
    if (!arquivo || !buffer || pedidos < 0) return 0;
    // The simulated error leaves the end flag alone, so a caller can tell it from a normal end
    // through ArquivoFim.
    if (estado.falhasAtivas && estado.falhas.falhaLeitura) return 0;
    auto* destino = static_cast<unsigned char*>(buffer);
    int32_t lidos = 0;
    // Repeats because the system may give less than asked and text mode drops bytes: of "a\r\nb",
    // read as 4 bytes, 3 are kept and one more is requested.
    while (lidos < pedidos) {
        int32_t n = plat::ArquivoSOLe(arquivo->so, destino + lidos, pedidos - lidos);
        // Only 0 bytes from the system mean the end; a negative result stops the loop without
        // setting the flag.
        if (n == 0) arquivo->fim = 1;
        if (n <= 0) break;
        if (arquivo->texto) {
            unsigned char* p = destino + lidos;
            int32_t mantidos = 0;
            for (int32_t i = 0; i < n; ++i)
                if (p[i] != '\r') p[mantidos++] = p[i];
            // May become 0 when a block held nothing but CRs. The loop still goes on, since the
            // end was judged on the count before filtering.
            n = mantidos;
        }
        lidos += n;
    }
    // Only whole items count: 10 bytes read with items of 4 return 2, although the last 2 bytes
    // are in the buffer and the file position is past them.
    return lidos / tamanho;
}

int32_t ArquivoEscreve(HandleArquivo* arquivo, const void* dados, int32_t tamanho,
                       int32_t quantidade) {
    int32_t pedidos = BytesPedidos(tamanho, quantidade);
    if (!arquivo || !dados || pedidos < 0) return 0;
    if (!arquivo->texto) {
        int32_t escritos = Escreve(arquivo->so, dados, pedidos);
        return escritos > 0 ? escritos / tamanho : 0;
    }
    const auto* origem = static_cast<const unsigned char*>(dados);
    // The search is bounded by the request, so text without a NUL is not read beyond its end.
    const void* nul = std::memchr(origem, 0, static_cast<std::size_t>(pedidos));
    int32_t n = nul ? static_cast<int32_t>(static_cast<const unsigned char*>(nul) - origem)
                    : pedidos;
    if (n == 0) return 0;
    int32_t linhas = 0;
    for (int32_t i = 0; i < n; ++i)
        if (origem[i] == '\n') ++linhas;
    // Each LF grows by one byte, so the converted text can be twice as long as the original and is
    // measured in 64 bits.
    int64_t total = static_cast<int64_t>(n) + linhas;
    if (total > INT32_MAX) return 0;
    // Converted in a separate block, since the caller's data are const, and sent in a single
    // write.
    auto* trabalho = static_cast<unsigned char*>(MEMORIA_ALOCA(static_cast<std::size_t>(total)));
    if (!trabalho) return 0;
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (origem[i] == '\n') trabalho[k++] = '\r';
        trabalho[k++] = origem[i];
    }
    int32_t escritos = Escreve(arquivo->so, trabalho, k);
    MEMORIA_LIBERA(trabalho);
    if (escritos <= 0) return 0;
    // Caller bytes whose converted form reached the file whole.
    int32_t consumidos = n;
    // Translates a short write back to the caller's bytes. "a\nb" becomes 4 bytes; if only 2 were
    // written, 'a' counts but the LF does not, because its CR LF would end at byte 3.
    if (escritos < k) {
        int32_t saida = 0;
        consumidos = 0;
        while (consumidos < n) {
            int32_t custo = origem[consumidos] == '\n' ? 2 : 1;
            if (saida + custo > escritos) break;
            saida += custo;
            ++consumidos;
        }
    }
    return consumidos / tamanho;
}

int32_t ArquivoDescarrega(HandleArquivo* arquivo) {
    if (!arquivo) return -1;
    return plat::ArquivoSODescarrega(arquivo->so) == 0 ? 0 : -1;
}

int32_t ArquivoFim(HandleArquivo* arquivo) {
    return arquivo ? arquivo->fim : 0;
}

int32_t ArquivoPosiciona(HandleArquivo* arquivo, int32_t deslocamento, int32_t origem) {
    if (!arquivo) return -1;
    // Cleared before origem is checked, so even a refused seek resets the end flag.
    arquivo->fim = 0;
    if (origem < 0 || origem > 2) return -1;
    return plat::ArquivoSOPosiciona(arquivo->so, deslocamento, origem) < 0 ? -1 : 0;
}

uint32_t ArquivoTamanho(HandleArquivo* arquivo) {
    if (!arquivo) return 0;
    int64_t tamanho = plat::ArquivoSOTamanho(arquivo->so);
    // Keeps the low 32 bits: a file of 5368709120 bytes reports 1073741824. A failed query gives
    // 0, the same as an empty file.
    return tamanho < 0 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(tamanho) & 0xFFFFFFFFu);
}

int32_t ArquivoMove(const char* antigo, const char* novo) {
    return plat::ArquivoSORenomeia(antigo, novo) == 0 ? 0 : -1;
}

int32_t ArquivoApaga(const char* nome) {
    // Any result other than Falha is success, which is how a file already missing comes to return
    // 0.
    return plat::ArquivoSOApaga(nome) == plat::ResultadoApaga::Falha ? kErroAbertura : 0;
}

int32_t ArquivoCopia(const char* origem, const char* destino) {
    if (!origem || !destino || !*destino) return -1;
    plat::OpcoesArquivo leitura{plat::AcessoArquivo::Leitura,
                                plat::CriacaoArquivo::SomenteExistente,
                                plat::CompartilhaArquivo::LeituraEscrita, false, false};
    // The source is opened before the replace starts, so a missing source creates no temporary
    // file and leaves the destination alone.
    plat::ArquivoSO fonte = plat::ArquivoSOAbre(origem, leitura);
    if (fonte == plat::kArquivoInvalido) return -1;
    int32_t r = SubstituiArquivo(destino, [&](plat::ArquivoSO so) {
        unsigned char bloco[16384];
        for (;;) {
            int32_t n = plat::ArquivoSOLe(fonte, bloco, static_cast<int32_t>(sizeof bloco));
            // End of the source: the copy is complete and the replace may go on to flush and
            // rename.
            if (n == 0) return true;
            // A read error or a short write returns false, which makes SubstituiArquivo delete the
            // temporary file and keep the old destination.
            if (n < 0 || Escreve(so, bloco, n) != n) return false;
        }
    });
    plat::ArquivoSOFecha(fonte);
    return r == 0 ? 0 : -1;
}

int32_t ArquivoCriaDiretorios(const char* caminho) {
    if (!caminho || !*caminho) return -1;
    const char sep = plat::SeparadorDiretorio();
    std::string_view c = caminho;
    // The root itself is never created: a leading separator, or a drive ("C:\").
    std::size_t inicio = 1;
    if (c.size() >= 3 && c[1] == ':') inicio = 3;
    // Most often every level is there already: one look at the deepest one instead of a
    // creation attempt per level.
    const std::size_t ultimo = c.rfind(sep);
    // For "dados/a/x", with '/' as separator, this looks at "dados/a". The last part is left out
    // because it is taken as a file name unless a separator follows it.
    if (ultimo != std::string_view::npos && ultimo >= inicio &&
        plat::DiretorioSOExiste(std::string(c.substr(0, ultimo)).c_str()))
        return 0;
    // Runs from the shallowest level down, because a folder needs its parent to exist first.
    for (std::size_t i = inicio; i < c.size(); ++i) {
        // Of several separators in a row only the first ends a level, so "a//b/" creates "a" once.
        // The look back at i - 1 is valid because inicio is at least 1.
        if (c[i] != sep || c[i - 1] == sep) continue;
        std::string pasta(c.substr(0, i));
        if (plat::DiretorioSOCria(pasta.c_str()) != 0) return -1;
    }
    return 0;
}

int32_t ArquivoConcatenaCaminho(char* caminho, int32_t tamanho, const char* nome) {
    if (!caminho || !nome || tamanho < 1) return -1;
    // The existing path must end within tamanho bytes; without a NUL there it is refused instead
    // of being read further.
    const void* nul = std::memchr(caminho, 0, static_cast<std::size_t>(tamanho));
    if (!nul) return -1;
    std::size_t usado = static_cast<std::size_t>(static_cast<const char*>(nul) - caminho);
    std::size_t acrescimo = std::strlen(nome);
    // Room for the path, the separator, the name and the NUL: "abc" and "xyz" need 3 + 1 + 3 + 1 =
    // 8 bytes. Checked before anything is written, so a refusal leaves the path intact.
    if (usado + 1 + acrescimo + 1 > static_cast<std::size_t>(tamanho)) return -1;
    // Overwrites the old NUL; the copy below brings the new one with the name.
    caminho[usado] = plat::SeparadorDiretorio();
    std::memcpy(caminho + usado + 1, nome, acrescimo + 1);
    return 0;
}

int32_t ArquivoMudaDiretorio(const char* caminho) {
    return plat::DiretorioSOMuda(caminho) == 0 ? 0 : 1;
}

int32_t ArquivoObtemDiretorio(char* buffer, int32_t tamanho) {
    if (!buffer || tamanho < 1) return 1;
    std::string atual = plat::DiretorioSOAtual();
    // An empty text means the system gave no folder. The size is compared with tamanho - 1 to keep
    // a byte for the NUL.
    if (atual.empty() || atual.size() > static_cast<std::size_t>(tamanho - 1)) return 1;
    std::memcpy(buffer, atual.c_str(), atual.size() + 1);
    return 0;
}

void ArquivoPreparaEscrita(int32_t) {}

int32_t ArquivoSubstituiAtomico(const char* caminho, const void* dados, int32_t tamanho) {
    return ArquivoSubstituiAtomicoDescarga(caminho, dados, tamanho, DescargaSubstituicao::Completa);
}

int32_t ArquivoSubstituiAtomicoDescarga(const char* caminho, const void* dados, int32_t tamanho,
                                        DescargaSubstituicao descarga, bool* noLugar) {
    // Set first so that it has a defined value on every return, including bad arguments.
    if (noLugar) *noLugar = false;
    if (!caminho || !*caminho || tamanho < 0 || (!dados && tamanho > 0)) return -1;
    if (descarga == DescargaSubstituicao::SobrescreveDados) {
        const int32_t r = tamanho <= kMaximoEscritaNoLugar
                              ? EscreveNoLugar(caminho, dados, tamanho, descarga)
                              : kForaDoLugar;
        // An overwrite that was started and failed is returned as it is, without a second attempt
        // through a temporary file.
        if (r != kForaDoLugar) {
            if (noLugar) *noLugar = r == 0;
            return r;
        }
        // The file did not qualify for overwriting, so it takes the temporary-file route with its
        // content flushed but not its folder.
        descarga = DescargaSubstituicao::Dados;
    }
    if (descarga == DescargaSubstituicao::NoLugar)
        return EscreveNoLugar(caminho, dados, tamanho, descarga);
    return SubstituiArquivo(
        caminho,
        [&](plat::ArquivoSO so) { return tamanho == 0 || Escreve(so, dados, tamanho) == tamanho; },
        descarga);
}

void ArquivoDefineFalhasTeste(const FalhasArquivoTeste* falhas) {
    estado.falhasAtivas = falhas != nullptr;
    // The structure is copied, so the caller's may go away, but contexto is kept as a pointer and
    // must outlive the faults. Without faults the budget returns to -1, meaning no limit.
    estado.falhas = falhas ? *falhas : FalhasArquivoTeste{-1, nullptr, nullptr, false};
}
