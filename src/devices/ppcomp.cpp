/*
 * Builds the command strings for the PIN pad in a caller's buffer and takes the device's output
 * apart again. The writers all narrow down to ColocaCampoComando, which checks the room, pads and
 * copies; text, number, variable-length and display fields only prepare its arguments. The readers
 * check a field's position against the output length, then parse digits or copy the trimmed
 * characters. Nothing is kept between calls, so a command's fields may be written in any order,
 * but the caller must work out each position and check each return value.
 */
#include "devices/ppcomp.h"

#include "foundation/FuncoesString.h"

#include <cstdio>
#include <cstring>

namespace {

// The strict comparison keeps one byte free behind the field for a terminator: a buffer of 10
// takes width 9 at position 1, but not width 10.
bool CabeNoBuffer(std::size_t tamanho, int32_t posicao, int32_t largura) {
    return posicao >= 1 && largura >= 0 &&
           static_cast<std::size_t>(posicao - 1) + static_cast<std::size_t>(largura) < tamanho;
}

// NUL counts as a blank, so fields the device filled with zero bytes are trimmed like those filled
// with spaces.
bool SoBrancos(char c) {
    return c == ' ' || c == '\t' || c == '\0';
}

} // namespace

// No NUL is written after the field, so the caller's buffer must already be terminated beyond the
// last one.
int32_t ColocaCampoComando(char* buffer, std::size_t tamanho, int32_t posicao, int32_t largura,
                           int32_t preenche, const char* dados, std::size_t n) {
    if (!buffer || !CabeNoBuffer(tamanho, posicao, largura)) return -1;
    char* campo = buffer + posicao - 1;
    const char pad = static_cast<char>(preenche < 0 ? -preenche : preenche);
    std::memset(campo, pad, static_cast<std::size_t>(largura));
    // A null source leaves a field made of padding alone.
    if (!dados) n = 0;
    const std::size_t k = n < static_cast<std::size_t>(largura) ? n : static_cast<std::size_t>(largura);
    // Text longer than the field loses its tail under either justification, because the copy
    // starts at the first character of dados.
    if (k) std::memcpy(preenche < 0 ? campo : campo + largura - k, dados, k);
    return 0;
}

int32_t ColocaTextoComando(char* buffer, std::size_t tamanho, int32_t posicao, int32_t largura,
                           int32_t preenche, const char* texto) {
    return ColocaCampoComando(buffer, tamanho, posicao, largura, preenche, texto,
                              texto ? std::strlen(texto) : 0);
}

int32_t ColocaNumeroComando(char* buffer, std::size_t tamanho, int32_t posicao, int32_t largura,
                            int32_t preenche, int64_t numero) {
    // The longest int64_t takes 20 characters with its sign, plus the NUL.
    char texto[24];
    std::snprintf(texto, sizeof texto, "%lld", static_cast<long long>(numero));
    return ColocaTextoComando(buffer, tamanho, posicao, largura, preenche, texto);
}

namespace {
// With larguraTamanho 3 and larguraTotal 35, "ABC" becomes "003ABC"; with fixo, 29 pad characters
// make up the remaining width while the length still says 003.
int32_t ColocaVariavel(char* buffer, std::size_t tamanho, int32_t posicao, int32_t larguraTamanho,
                       int32_t larguraTotal, int32_t preenche, const char* texto, bool fixo) {
    const int32_t largura = larguraTotal - larguraTamanho;
    if (larguraTamanho <= 0 || largura < 0) return -1;
    const std::size_t n = texto ? std::strlen(texto) : 0;
    const int32_t l = n < static_cast<std::size_t>(largura) ? static_cast<int32_t>(n) : largura;
    // Length and text are checked together before either is written, so a text that does not fit
    // leaves no lone length in the command.
    if (!CabeNoBuffer(tamanho, posicao, larguraTamanho + (fixo ? largura : l))) return -1;
    if (ColocaNumeroComando(buffer, tamanho, posicao, larguraTamanho, '0', l) != 0) return -1;
    return ColocaCampoComando(buffer, tamanho, posicao + larguraTamanho, fixo ? largura : l,
                              preenche, texto, static_cast<std::size_t>(l));
}
} // namespace

int32_t ColocaCampoVariavelComando(char* buffer, std::size_t tamanho, int32_t posicao,
                                   int32_t larguraTamanho, int32_t larguraTotal, int32_t preenche,
                                   const char* texto) {
    return ColocaVariavel(buffer, tamanho, posicao, larguraTamanho, larguraTotal, preenche, texto,
                          false);
}

int32_t ColocaCampoVariavelFixoComando(char* buffer, std::size_t tamanho, int32_t posicao,
                                       int32_t larguraTamanho, int32_t larguraTotal,
                                       int32_t preenche, const char* texto) {
    return ColocaVariavel(buffer, tamanho, posicao, larguraTamanho, larguraTotal, preenche, texto,
                          true);
}

int32_t FormataMensagemDisplay(char* buffer, std::size_t tamanho, int32_t posicao,
                               int32_t larguraTamanho, int32_t larguraTotal, int32_t preenche,
                               const char* texto) {
    constexpr std::size_t kMaximo = 257;
    char linhas[kMaximo * 2 + 1] = {};
    const char* t = texto ? texto : "";
    std::size_t n = std::strlen(t);
    if (n > kMaximo) n = kMaximo;
    // A text that brings its own line breaks keeps its layout and gets no further CR.
    if (!std::memchr(t, '\r', n) && !std::memchr(t, '\n', n)) {
        const int32_t largura = larguraTotal - larguraTamanho;
        // A negative width skips the cut here and is refused later by ColocaVariavel.
        if (largura >= 0 && n > static_cast<std::size_t>(largura)) n = static_cast<std::size_t>(largura);
        std::size_t o = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The CR goes before characters 16, 32 and so on, never at the end: 40 characters
            // become 42, and exactly 16 get none.
            if (i > 0 && i % 16 == 0) linhas[o++] = '\r';
            linhas[o++] = t[i];
        }
        linhas[o] = '\0';
    } else {
        std::memcpy(linhas, t, n);
        linhas[n] = '\0';
    }
    return ColocaCampoVariavelComando(buffer, tamanho, posicao, larguraTamanho, larguraTotal,
                                      preenche, linhas);
}

// Nine digits at most keep the value inside int32_t, and since a sign is refused, -1 can only mean
// failure.
int32_t ObtemNumeroCampoComando(const char* saida, std::size_t n, int32_t posicao, int32_t largura) {
    if (!saida || posicao < 1 || largura <= 0 || largura > 9 ||
        static_cast<std::size_t>(posicao - 1 + largura) > n)
        return -1;
    int32_t v = 0;
    for (int32_t i = 0; i < largura; ++i) {
        const char c = saida[posicao - 1 + i];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

namespace {
int32_t CopiaAparado(char* destino, std::size_t tamanhoDestino, const char* origem, std::size_t n) {
    while (n && SoBrancos(*origem)) ++origem, --n;
    while (n && SoBrancos(origem[n - 1])) --n;
    // The size is tested after trimming, so a wide padded field can go into a smaller destination
    // as long as its text and the NUL fit.
    if (n >= tamanhoDestino) {
        if (tamanhoDestino) destino[0] = '\0';
        return -1;
    }
    std::memcpy(destino, origem, n);
    destino[n] = '\0';
    return static_cast<int32_t>(n);
}
} // namespace

int32_t CopiaCampoComando(char* destino, std::size_t tamanhoDestino, const char* saida,
                          std::size_t n, int32_t posicao, int32_t largura) {
    if (!destino || !tamanhoDestino) return -1;
    // Emptied before the checks, so every later failure leaves an empty string instead of old
    // content.
    destino[0] = '\0';
    if (!saida || posicao < 1 || largura < 0 || static_cast<std::size_t>(posicao - 1 + largura) > n)
        return -1;
    return CopiaAparado(destino, tamanhoDestino, saida + posicao - 1, static_cast<std::size_t>(largura)) < 0
               ? -1
               : 0;
}

int32_t CopiaCampoVariavelComando(char* destino, std::size_t tamanhoDestino, const char* saida,
                                  std::size_t n, int32_t posicao, int32_t larguraTamanho,
                                  int32_t maximo) {
    if (!destino || !tamanhoDestino) return -1;
    destino[0] = '\0';
    const int32_t l = ObtemNumeroCampoComando(saida, n, posicao, larguraTamanho);
    if (l < 0 || l > maximo || static_cast<std::size_t>(posicao - 1 + larguraTamanho + l) > n)
        return -1;
    if (CopiaAparado(destino, tamanhoDestino, saida + posicao - 1 + larguraTamanho,
                     static_cast<std::size_t>(l)) < 0)
        return -1;
    // This is the length the device declared, before trimming: "005AB" followed by three spaces
    // returns 5 while destino holds "AB".
    return l;
}

// The sign is dropped and only the last two digits stay: -43 gives "43", 4 gives "04" and 118
// gives "18".
void EscreveDoisDigitosComando(char* destino, int32_t codigo) {
    const int32_t v = (codigo < 0 ? -codigo : codigo) % 100;
    destino[0] = static_cast<char>('0' + v / 10);
    destino[1] = static_cast<char>('0' + v % 10);
    destino[2] = '\0';
}

// With a prefix of 2, "AB005XYZ" gives prefix "AB" and, as 5 - 2 = 3, data "XYZ". The size of
// prefixo is not passed, so it must hold larguraPrefixo + 1 bytes.
bool SeparaRequisicaoSC5000(const char* requisicao, std::size_t larguraPrefixo, char* prefixo,
                            char* dados, std::size_t tamanhoDados) {
    if (!requisicao) return false;
    const std::size_t n = std::strlen(requisicao);
    const std::size_t inicio = larguraPrefixo + 3;
    const int32_t tamanho =
        ObtemNumeroCampoComando(requisicao, n, static_cast<int32_t>(larguraPrefixo) + 1, 3);
    // Must come before the subtraction n - inicio below, which would wrap around for a short
    // request; the -1 for a malformed number is caught here too.
    if (n < inicio || tamanho < 2) return false;
    const auto k = static_cast<std::size_t>(tamanho - 2);
    // Characters after the counted data are ignored. Both outputs are written only past this
    // point, so a refused request leaves them untouched.
    if (k > n - inicio || k >= tamanhoDados) return false;
    std::memcpy(prefixo, requisicao, larguraPrefixo);
    prefixo[larguraPrefixo] = '\0';
    std::memcpy(dados, requisicao + inicio, k);
    dados[k] = '\0';
    return true;
}
