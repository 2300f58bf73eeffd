/*
 * Moves reply data towards the host and shapes the texts that go with it. One table of service
 * parts drives both halves of that datum: ArmazenaCamposServico cuts it into field slots, and
 * RetornaCamposAdicionais later delivers those slots as results, so storing has to come first.
 * Instalment records take another path, each becoming an item of the transaction's shared product
 * list. The remaining routines work on the caller's buffers, bounding copies or cleaning receipt
 * texts in place.
 */
#include "messages/RetornoResultados.h"

#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "session/RegistroProduto.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/Lista.h"
#include "messages/RequisicaoNavro.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kLimiteResultado = 129;
constexpr int32_t kMsgRS = 107;

// Parts of the service datum: slot and width.
struct ParteServico {
    int32_t campo;
    int32_t largura;
    int32_t resultado;
};
// Order matters: a part's offset is the sum of the widths before it, here 0, 17, 18 and 35, for 36
// bytes in all.
constexpr ParteServico kPartesServico[] = {
    {279, 17, 2055}, {244, 1, 2056}, {245, 17, 2057}, {246, 1, 2058}};

bool Branco(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Digits of n characters formatted with two decimals ("000000001234" -> "12,34").
std::string Formata(const char* dados, int32_t n) {
    // The zero fill ends the digits, as at most 31 of the 32 bytes are copied.
    char digitos[32] = {};
    std::memcpy(digitos, dados, static_cast<std::size_t>(std::min<int32_t>(n, 31)));
    char saida[48] = {};
    FormataValor(saida, sizeof saida, digitos);
    return saida;
}

// Takes n bytes, which must be readable, and cuts the text at the first NUL among them.
std::string Trecho(const char* dados, int32_t n) {
    std::string s(dados, static_cast<std::size_t>(n));
    const std::size_t fim = s.find('\0');
    if (fim != std::string::npos) s.resize(fim);
    return s;
}

// Trailing blanks and line breaks.
void AparaFim(char* texto) {
    std::size_t n = std::strlen(texto);
    while (n > 0 && (Branco(texto[n - 1]) || texto[n - 1] == '\n'))
        --n;
    texto[n] = '\0';
}

} // namespace

void ArmazenaCamposServico(const void* dados, int32_t tamanho) {
    if (!dados || tamanho < 1) return;
    const char* d = static_cast<const char*>(dados);
    int32_t posicao = 0;
    for (const ParteServico& p : kPartesServico) {
        if (posicao >= tamanho) break;
        // The last part may be cut: with 20 bytes received, slot 245 gets 2 bytes and slot 246 is
        // left as it was.
        const int32_t n = std::min(p.largura, tamanho - posicao);
        ArmazenaCampo(p.campo, Trecho(d + posicao, n).c_str());
        posicao += p.largura;
    }
}

int32_t RetornaCamposAdicionais() {
    // Presence is checked for the whole set before the first delivery, so a missing slot means the
    // host gets none of them. A refusal in the second loop still leaves the earlier results
    // delivered.
    for (const ParteServico& p : kPartesServico)
        if (!ObtemCampo(p.campo)) return 1;
    for (const ParteServico& p : kPartesServico)
        if (RecebeResultado(p.resultado, ObtemCampo(p.campo)) != 0) return 1;
    return 0;
}

int32_t RecebeResultadoComServidor(const char* texto) {
    const ConfiguracaoNavro& c = Configuracao();
    if (!texto) texto = "";
    // An index outside the configured servers also falls back to the plain text, which keeps the
    // array access below within the configured count.
    if (c.quantidadeServidores < 2 || c.servidorAtual < 0 ||
        c.servidorAtual >= c.quantidadeServidores)
        return RecebeResultado(1, texto);
    std::string composto = texto;
    composto += ";" + std::to_string(c.servidorAtual) + ";";
    composto += c.servidores[c.servidorAtual].endereco;
    return RecebeResultado(1, composto.c_str());
}

int32_t RecebeResultadoLimitado(int32_t tipoCampo, const void* dados, int32_t tamanho) {
    // One byte beyond the limit stays zero, so a full 129-byte value is still terminated.
    char texto[kLimiteResultado + 1] = {};
    if (dados && tamanho > 0)
        std::memcpy(texto, dados, static_cast<std::size_t>(std::min(tamanho, kLimiteResultado)));
    const int32_t r = RecebeResultado(tipoCampo, texto);
    ApagaBufferSeguro(texto, sizeof texto);
    return r;
}

// No NUL is added: a source as long as the buffer or longer fills it completely, so the result is
// a string only when the source is shorter.
void CopiaCampoLimitado(void* buffer, int32_t tamanho, const void* origem, int32_t comprimento) {
    if (!buffer || tamanho < 1) return;
    std::memset(buffer, 0, static_cast<std::size_t>(tamanho));
    if (!origem || comprimento < 1) return;
    std::memcpy(buffer, origem, static_cast<std::size_t>(std::min(tamanho, comprimento)));
}

int32_t MontaDadosComCabecalho(int32_t codigo, char* texto, std::size_t tamanho) {
    if (codigo <= 0 || !texto) return 0;
    char adm[512];
    if (TextoCampoADM(adm, sizeof adm) < 0) return -1;
    // Built apart because the text is both a source and the destination; it is overwritten only
    // once the whole is known to fit, NUL included.
    const std::string novo = std::to_string(codigo) + "|" + adm + "|" + texto;
    if (novo.size() + 1 > tamanho) return -1;
    std::memcpy(texto, novo.c_str(), novo.size() + 1);
    return 0;
}

// The list is created on first use and later calls append to it. NULL data still leaves a list in
// place and returns 0. On -4 the items already inserted stay there.
int32_t MontaListaParcelas(const char* dados, int32_t tamanho) {
    Lista* lista = ListaProdutosTransacao();
    if (!lista) {
        lista = ListaCriaHandle();
        if (!lista) return -4;
        DefineListaProdutosTransacao(lista);
    }
    const char* rs = TextoMensagem(kMsgRS);
    // Only whole records count: 100 bytes give one item and the other 36 are ignored.
    for (int32_t p = 0; dados && p + kTamanhoRegistroParcela <= tamanho;
         p += kTamanhoRegistroParcela) {
        const char* r = dados + p;
        // Offsets within the record: number at 0, instalment at 2, total at 14, rate at 26; bytes
        // 33 to 63 are not read. An instalment of "000000001234" becomes "12,34".
        const std::string numero = Trecho(r, 2), parcela = Formata(r + 2, 12),
                          total = Formata(r + 14, 12), taxa = Formata(r + 26, 7);
        char exibicao[160];
        std::snprintf(exibicao, sizeof exibicao, "%s x %s  Total %.5s %s  Taxa %s", numero.c_str(),
                      parcela.c_str(), rs, total.c_str(), taxa.c_str());
        RegistroProduto* item = CriaRegistroProduto();
        if (!item) return -4;
        const bool falhou = DefineTextoProduto(&item->identificador, numero.c_str()) != 0 ||
                            DefineTextoProduto(&item->segundoTexto, exibicao) != 0 ||
                            DefineTextoProduto(&item->textos[6], numero.c_str()) != 0 ||
                            DefineTextoProduto(&item->textos[7], parcela.c_str()) != 0 ||
                            DefineTextoProduto(&item->textos[8], total.c_str()) != 0 ||
                            DefineTextoProduto(&item->textos[9], taxa.c_str()) != 0;
        // Until the insertion succeeds the item belongs to this function, so either failure must
        // release it here.
        if (falhou || !ListaInsereFim(lista, item)) {
            LiberaRegistroProduto(item);
            return -4;
        }
    }
    return 0;
}

// Copies exactly n bytes without stopping at a NUL, so the source must hold that many. If the
// allocation fails, *texto stays NULL, which is the only sign of it.
void CopiaTextoCampo(const char* origem, int32_t n, char** texto) {
    if (!texto || n < 0) return;
    if (!*texto) {
        *texto = static_cast<char*>(MEMORIA_ALOCA(static_cast<std::size_t>(n) + 1));
        if (!*texto) return;
    }
    if (origem)
        std::memcpy(*texto, origem, static_cast<std::size_t>(n));
    else
        std::memset(*texto, 0, static_cast<std::size_t>(n));
    (*texto)[n] = '\0';
}

void RemoveLinhasBrancas(char* texto) {
    if (!texto) return;
    char* escrita = texto;
    const char* linha = texto;
    while (*linha) {
        const char* fim = std::strchr(linha, '\n');
        const char* depois = fim ? fim + 1 : linha + std::strlen(linha);
        const char* fimTexto = fim ? fim : depois;
        bool soBrancos = true;
        for (const char* c = linha; c < fimTexto; ++c)
            if (!Branco(*c)) soBrancos = false;
        if (!soBrancos) {
            const std::size_t n = static_cast<std::size_t>(depois - linha);
            // Source and destination can overlap; the write position never passes the read
            // position, so unread lines stay intact. "A\n \nB" becomes "A\nB".
            std::memmove(escrita, linha, n);
            escrita += n;
        }
        linha = depois;
    }
    *escrita = '\0';
}

// Cuts after the last line break of the leading blanks, so the indentation of the first written
// line survives. A text of blanks alone becomes empty.
void RemoveLinhasIniciaisBrancas(char* texto) {
    if (!texto) return;
    const char* c = texto;
    const char* ultimaQuebra = nullptr;
    while (*c && (Branco(*c) || *c == '\n')) {
        if (*c == '\n') ultimaQuebra = c;
        ++c;
    }
    if (!*c) {
        texto[0] = '\0';
        return;
    }
    if (ultimaQuebra) std::memmove(texto, ultimaQuebra + 1, std::strlen(ultimaQuebra + 1) + 1);
}

// For example, "\n  \n  ABC \n\n" ends as "  ABC\n". A blank text ends as a single line break if
// there is room.
void FinalizaTextoComprovante(char* texto, std::size_t tamanho) {
    if (!texto || tamanho < 1) return;
    for (int32_t vez = 0; vez < 2; ++vez) {
        RemoveLinhasIniciaisBrancas(texto);
        AparaFim(texto);
    }
    ConcatenaTextoLimitado(texto, "\n", tamanho);
}

// The result points into the given text, so the original pointer is still the one to release.
// "A\nB\nC" gives "C", while "A\n\nB" gives "\nB", keeping the empty line.
char* PulaPrimeirasLinhas(char* texto) {
    if (!texto) return texto;
    char* primeira = std::strchr(texto, '\n');
    if (!primeira) return texto;
    char* segunda = std::strchr(primeira + 1, '\n');
    if (!segunda) return texto;
    if (primeira[1] == '\n') return primeira + 1;
    return segunda + 1;
}
