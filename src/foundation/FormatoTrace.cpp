/*
 * Turns trace entries into a compact byte form, reads them back and renders them as one line of
 * text. An entry is a mark, a context, zero-terminated texts, an address, a type and a
 * length-prefixed data block, with integers little-endian and only the data block scrambled.
 * Writing first measures the entry and then fills exactly that many bytes, so the measuring and
 * the encoding functions have to change together. Reading takes the fields in the same order,
 * checks bounds before each one and stops at the first entry that does not fit. The functions
 * share no mutable state.
 */
#include "foundation/FormatoTrace.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Fixed forever: files written by any build are read by every other.
constexpr uint8_t kMistura = 0xA5;
constexpr uint8_t kSoma = 0x3C;
// Steps of the front position in Troca, used in rotation; the back position moves by one each
// time.
constexpr std::array<std::size_t, 5> kPassosFrente = {1, 3, 2, 1, 2};

// Rotates the byte left by 3 bits, so no bit is lost: 0x81 becomes 0x0C.
uint8_t Derivado(uint8_t anterior) {
    return static_cast<uint8_t>((anterior << 3) | (anterior >> 5));
}

// Each output byte feeds the next one, so equal input bytes come out different: 00 00 becomes E1
// F0. Sums wrap modulo 256, which EncadeiaVolta relies on.
void EncadeiaIda(uint8_t* d, std::size_t n) {
    uint8_t anterior = 0;
    for (std::size_t i = 0; i < n; ++i) {
        d[i] = static_cast<uint8_t>((d[i] ^ kMistura) + Derivado(anterior) + kSoma);
        anterior = d[i];
    }
}

void EncadeiaVolta(uint8_t* d, std::size_t n) {
    uint8_t anterior = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Saved before the overwrite, because the next byte was chained to the stored value and
        // not to the clear one.
        const uint8_t cifrado = d[i];
        d[i] = static_cast<uint8_t>((cifrado - kSoma - Derivado(anterior)) ^ kMistura);
        anterior = cifrado;
    }
}

// Swaps a byte of the front with one of the back, moving inwards. The pairs never share
// a position, so the pass is its own inverse.
void Troca(uint8_t* d, std::size_t n) {
    // With n = 0 the n - 1 below would wrap to a huge index.
    if (n < 2) return;
    std::size_t frente = 0;
    std::size_t tras = n - 1;
    std::size_t passo = 0;
    while (frente < tras) {
        const uint8_t t = d[frente];
        d[frente] = d[tras];
        d[tras] = t;
        // For n = 10 the pairs are 0-9, 1-8 and 4-7; then both positions reach 6 and the loop
        // ends, leaving 2, 3, 5 and 6 in place.
        frente += kPassosFrente[passo];
        passo = (passo + 1) % kPassosFrente.size();
        --tras;
    }
}

// Writes at p and moves p past what it wrote.
void PoeU16(uint8_t*& p, uint16_t v) {
    *p++ = static_cast<uint8_t>(v & 0xFF);
    *p++ = static_cast<uint8_t>(v >> 8);
}

void PoeU32(uint8_t*& p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        *p++ = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// A null text is written as an empty one, a lone zero byte, which is also what TamanhoTexto counts
// for it.
void PoeTexto(uint8_t*& p, const char* t) {
    const std::size_t n = t ? std::strlen(t) : 0;
    if (n > 0) std::memcpy(p, t, n);
    p += n;
    *p++ = 0;
}

std::size_t TamanhoTexto(const char* t) {
    return (t ? std::strlen(t) : 0) + 1;
}

// The one place where the data length is settled: null data or a negative size count as 0, and
// longer data are cut to kTraceMaximoDados. Measuring and encoding both go through it, so they
// agree.
int32_t TamanhoDados(const void* dados, int32_t tamanho) {
    if (!dados || tamanho < 0) return 0;
    return tamanho > kTraceMaximoDados ? kTraceMaximoDados : tamanho;
}

bool LeU16(const uint8_t* b, std::size_t n, std::size_t& p, uint16_t& v) {
    // Needs p <= n, since the unsigned difference would wrap otherwise. On failure p and v stay as
    // they were.
    if (n - p < 2) return false;
    v = static_cast<uint16_t>(b[p] | (b[p + 1] << 8));
    p += 2;
    return true;
}

bool LeU32(const uint8_t* b, std::size_t n, std::size_t& p, uint32_t& v) {
    if (n - p < 4) return false;
    v = static_cast<uint32_t>(b[p]) | (static_cast<uint32_t>(b[p + 1]) << 8) |
        (static_cast<uint32_t>(b[p + 2]) << 16) | (static_cast<uint32_t>(b[p + 3]) << 24);
    p += 4;
    return true;
}

bool LeTexto(const uint8_t* b, std::size_t n, std::size_t& p, std::string& t) {
    // The search ends at n, so a text without its terminator is refused instead of being read past
    // the buffer.
    const void* fim = std::memchr(b + p, 0, n - p);
    if (!fim) return false;
    const std::size_t comprimento = static_cast<const uint8_t*>(fim) - (b + p);
    t.assign(reinterpret_cast<const char*>(b + p), comprimento);
    p += comprimento + 1;
    return true;
}

} // namespace

// One chained pass carries a change only towards later bytes. The exchange brings the last byte to
// the front, so the second pass can carry its effect through the rest.
void TraceEmbaralhaDados(uint8_t* dados, std::size_t n) {
    if (!dados) return;
    EncadeiaIda(dados, n);
    Troca(dados, n);
    EncadeiaIda(dados, n);
}

// Undoes the three steps in reverse order; Troca serves unchanged in the middle because it is its
// own inverse.
void TraceDesembaralhaDados(uint8_t* dados, std::size_t n) {
    if (!dados) return;
    EncadeiaVolta(dados, n);
    Troca(dados, n);
    EncadeiaVolta(dados, n);
}

std::size_t TraceTamanhoEntrada(const char* hora, const char* funcao, const char* rotulo,
                                const void* dados, int32_t tamanho) {
    // Mark, context, the texts, the 8-character origin, address, type and data length.
    return 2 + 2 + TamanhoTexto(hora) + 9 + TamanhoTexto(funcao) + TamanhoTexto(rotulo) + 4 + 2 +
           2 + static_cast<std::size_t>(TamanhoDados(dados, tamanho));
}

// destino must have room for TraceTamanhoEntrada bytes of the same arguments; nothing is checked
// here. Returns the bytes written.
std::size_t TraceCodificaEntradaEm(uint8_t* destino, uint16_t contexto, const char* hora,
                                   const char* origem, const char* funcao, const char* rotulo,
                                   uint32_t endereco, uint16_t tipo, const void* dados,
                                   int32_t tamanho) {
    tamanho = TamanhoDados(dados, tamanho);
    uint8_t* p = destino;
    PoeU16(p, kMarcaEntradaTrace);
    PoeU16(p, contexto);
    PoeTexto(p, hora);
    // "%-8.8s": the first 8 characters, blanks after a shorter one.
    char origem8[9];
    std::size_t n = 0;
    for (; origem && n < 8 && origem[n]; ++n)
        origem8[n] = origem[n];
    for (; n < 8; ++n)
        origem8[n] = ' ';
    origem8[8] = '\0';
    PoeTexto(p, origem8);
    PoeTexto(p, funcao);
    PoeTexto(p, rotulo);
    PoeU32(p, endereco);
    PoeU16(p, tipo);
    PoeU16(p, static_cast<uint16_t>(tamanho));
    if (tamanho > 0) {
        std::memcpy(p, dados, static_cast<std::size_t>(tamanho));
        // Scrambled in the destination, after the copy, so the caller's data stay untouched.
        TraceEmbaralhaDados(p, static_cast<std::size_t>(tamanho));
        p += tamanho;
    }
    return static_cast<std::size_t>(p - destino);
}

void TraceCodificaEntrada(std::vector<uint8_t>& saida, uint16_t contexto, const char* hora,
                          const char* origem, const char* funcao, const char* rotulo,
                          uint32_t endereco, uint16_t tipo, const void* dados, int32_t tamanho) {
    // Kept as an offset and not a pointer, because resize may move the buffer.
    const std::size_t inicio = saida.size();
    saida.resize(inicio + TraceTamanhoEntrada(hora, funcao, rotulo, dados, tamanho));
    TraceCodificaEntradaEm(saida.data() + inicio, contexto, hora, origem, funcao, rotulo, endereco,
                           tipo, dados, tamanho);
}

// Returns 1 for an entry read, 0 at the end of the bytes and -1 for a malformed entry. The fields
// gather in a local entry, so posicao and entrada change only on success.
int32_t TraceLeEntrada(const uint8_t* bytes, std::size_t tamanho, std::size_t& posicao,
                       EntradaTraceLida& entrada) {
    if (!bytes || posicao >= tamanho) return 0;
    std::size_t p = posicao;
    uint16_t marca = 0;
    uint16_t n = 0;
    EntradaTraceLida e;
    if (!LeU16(bytes, tamanho, p, marca) || marca != kMarcaEntradaTrace) return -1;
    if (!LeU16(bytes, tamanho, p, e.contexto)) return -1;
    if (!LeTexto(bytes, tamanho, p, e.hora)) return -1;
    // The origin has a fixed width, so its terminator must stand at offset 8; this also bounds the
    // strlen below.
    if (tamanho - p < 9 || bytes[p + 8] != 0) return -1;
    e.origem.assign(reinterpret_cast<const char*>(bytes + p),
                    std::strlen(reinterpret_cast<const char*>(bytes + p)));
    p += 9;
    if (!LeTexto(bytes, tamanho, p, e.funcao) || !LeTexto(bytes, tamanho, p, e.rotulo)) return -1;
    if (!LeU32(bytes, tamanho, p, e.endereco) || !LeU16(bytes, tamanho, p, e.tipo) ||
        !LeU16(bytes, tamanho, p, n))
        return -1;
    // The stored length is checked against the limit and the bytes left before anything is copied
    // by it.
    if (n > kTraceMaximoDados || tamanho - p < n) return -1;
    e.dados.assign(bytes + p, bytes + p + n);
    TraceDesembaralhaDados(e.dados.data(), e.dados.size());
    p += n;
    posicao = p;
    entrada = std::move(e);
    return 1;
}

int32_t TraceLeEntradas(const uint8_t* bytes, std::size_t tamanho,
                        std::vector<EntradaTraceLida>& saida) {
    std::size_t posicao = 0;
    int32_t lidas = 0;
    for (;;) {
        EntradaTraceLida e;
        const int32_t r = TraceLeEntrada(bytes, tamanho, posicao, e);
        if (r == 0) return lidas;
        // A negative result still tells how many entries were added to saida: two good ones before
        // a broken one give -3.
        if (r < 0) return -1 - lidas;
        saida.push_back(std::move(e));
        ++lidas;
    }
}

std::string TraceDadosComoTexto(const EntradaTraceLida& entrada) {
    std::string s;
    char hex[8];
    // An integer entry whose data are not 4 bytes long falls through to the hexadecimal form at
    // the end.
    if (entrada.tipo == static_cast<uint16_t>(TipoEntradaTrace::Inteiro) &&
        entrada.dados.size() == 4) {
        const uint32_t u = static_cast<uint32_t>(entrada.dados[0]) |
                           (static_cast<uint32_t>(entrada.dados[1]) << 8) |
                           (static_cast<uint32_t>(entrada.dados[2]) << 16) |
                           (static_cast<uint32_t>(entrada.dados[3]) << 24);
        return std::to_string(static_cast<int32_t>(u));
    }
    if (entrada.tipo == static_cast<uint16_t>(TipoEntradaTrace::Texto)) {
        for (uint8_t c : entrada.dados) {
            if (c >= 32 && c < 127 && c != '\\') {
                s.push_back(static_cast<char>(c));
            } else if (c == '\\') {
                // Doubled, so a backslash in the data cannot be taken for the start of a \x escape
                // such as \x0A.
                s += "\\\\";
            } else {
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                s += hex;
            }
        }
        return s;
    }
    for (uint8_t c : entrada.dados) {
        std::snprintf(hex, sizeof hex, "%02X", c);
        s += hex;
    }
    return s;
}

// Types other than text and integer are labelled bin. A 4-byte integer 5 ends its line with
// "int(4): 5"; the origin keeps its padding blanks inside the brackets.
std::string TraceFormataEntrada(const EntradaTraceLida& entrada) {
    const char* tipo = "bin";
    if (entrada.tipo == static_cast<uint16_t>(TipoEntradaTrace::Texto)) tipo = "txt";
    if (entrada.tipo == static_cast<uint16_t>(TipoEntradaTrace::Inteiro)) tipo = "int";
    std::string s = entrada.hora + " [" + entrada.origem + "] #" +
                    std::to_string(entrada.contexto) + " " + entrada.funcao + " | " +
                    entrada.rotulo + " | " + tipo + "(" + std::to_string(entrada.dados.size()) +
                    "): " + TraceDadosComoTexto(entrada);
    return s;
}
