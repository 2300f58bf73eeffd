/*
 * Reads a file through a fixed-size memory buffer, by items or by lines. ArquivoBufferLe refills
 * the buffer with ArquivoLe, delivers from its front and moves the rest down, so unread bytes
 * start at offset 0. LeLinhaArquivoBuffer takes its characters through the same function, so both
 * kinds of read can be mixed on one handle. The handle owns the open file and the buffer until
 * ArquivoBufferFecha.
 */
#include "foundation/FuncoesArquivoBuffer.h"

#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesMemoria.h"

#include <algorithm>
#include <cstring>
#include <new>

struct HandleArquivoBuffer {
    int32_t tamanho;  // buffer size
    int32_t ocupados; // bytes held
    int32_t fim;      // the file gave fewer bytes than asked
    unsigned char* buffer;
    HandleArquivo* arquivo;
};

namespace {
constexpr int32_t kTamanhoPadrao = 1024;
}

HandleArquivoBuffer* ArquivoBufferAbre(int32_t tamanhoBuffer, const char* nome, const char* modo) {
    if (tamanhoBuffer < 1) tamanhoBuffer = kTamanhoPadrao;
    HandleArquivo* arquivo = ArquivoAbre(nome, modo);
    if (!arquivo) return nullptr;
    void* bloco = MEMORIA_ALOCA(sizeof(HandleArquivoBuffer));
    auto* buffer =
        static_cast<unsigned char*>(MEMORIA_ALOCA(static_cast<std::size_t>(tamanhoBuffer)));
    // Both allocations are checked together, so whichever succeeded is released along with the
    // file.
    if (!bloco || !buffer) {
        if (bloco) MEMORIA_LIBERA(bloco);
        if (buffer) MEMORIA_LIBERA(buffer);
        ArquivoFecha(arquivo);
        return nullptr;
    }
    return new (bloco) HandleArquivoBuffer{tamanhoBuffer, 0, 0, buffer, arquivo};
}

int32_t ArquivoBufferFecha(HandleArquivoBuffer* leitor) {
    if (!leitor) return 0;
    ArquivoFecha(leitor->arquivo);
    MEMORIA_LIBERA(leitor->buffer);
    MEMORIA_LIBERA(leitor);
    return 0;
}

int32_t ArquivoBufferLe(HandleArquivoBuffer* leitor, void* saida, int32_t tamanho,
                        int32_t quantidade) {
    if (!leitor || !saida || tamanho < 1 || quantidade < 1) return 0;
    int64_t total = static_cast<int64_t>(tamanho) * quantidade;
    if (total > INT32_MAX) return 0;
    const auto pedidos = static_cast<int32_t>(total);
    auto* destino = static_cast<unsigned char*>(saida);
    int32_t entregues = 0;
    while (entregues < pedidos) {
        int32_t faltam = pedidos - entregues;
        int32_t livres = leitor->tamanho - leitor->ocupados;
        // The refill asks for bytes, not items, so items larger than the buffer still
        // arrive whole across refills.
        if (faltam > leitor->ocupados && livres > 0 && !leitor->fim) {
            // Items of size 1 make the result a byte count. With a 4-byte buffer, an item of 10
            // bytes arrives as 4, 4 and 2.
            int32_t lidos = ArquivoLe(leitor->arquivo, leitor->buffer + leitor->ocupados, 1, livres);
            leitor->ocupados += lidos;
            // A read error also ends up here, since ArquivoLe returns a short count for it too.
            if (lidos < livres) leitor->fim = 1;
        }
        int32_t copia = std::min(faltam, leitor->ocupados);
        std::memcpy(destino + entregues, leitor->buffer, static_cast<std::size_t>(copia));
        leitor->ocupados -= copia;
        std::memmove(leitor->buffer, leitor->buffer + copia,
                     static_cast<std::size_t>(leitor->ocupados));
        entregues += copia;
        // No refill can follow, and the copy above already gave all that was held or all that was
        // asked.
        if (leitor->fim) break;
    }
    return entregues / tamanho;
}

int32_t ArquivoBufferFim(HandleArquivoBuffer* leitor) {
    if (!leitor) return 1;
    // Bytes may remain after the file runs out, so both conditions are needed; NULL counts as
    // ended, which stops a reading loop.
    return leitor->ocupados == 0 && leitor->fim ? 1 : 0;
}

char* LeLinhaArquivoBuffer(HandleArquivoBuffer* leitor, char* buffer, int32_t tamanho) {
    if (!leitor || !buffer || tamanho < 1) return nullptr;
    int32_t n = 0;
    char c;
    // One byte is kept for the NUL. A line that does not fit is cut, and the next call continues
    // with its rest.
    while (n < tamanho - 1 && ArquivoBufferLe(leitor, &c, 1, 1) == 1) {
        if (c == '\t') continue;
        if (c == '\r' || c == '\n') {
            // Skips empty lines and the LF left from a CR LF: "ab\r\n\r\ncd" gives "ab", then
            // "cd".
            if (n == 0) continue;
            break;
        }
        buffer[n++] = c;
    }
    buffer[n] = '\0';
    // No characters means no further line, since empty lines are not reported.
    return n > 0 ? buffer : nullptr;
}
