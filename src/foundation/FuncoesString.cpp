// Text helpers over CP1252 bytes; no locale is ever consulted.
#include "foundation/FuncoesString.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

namespace {

// Small letters of the case tables: ASCII a-z and the Latin-1 letters à-å, ç, è-ï, ñ, ò-ö,
// ù-ý. Each maps onto the capital 0x20 below it. æ, ð, ø, þ, ß and ÿ are not in them.
constexpr bool EhMinusculaTabela(uint32_t c) {
    // The gaps are deliberate: 0xE6, 0xF0, 0xF8 and 0xFE are letters left alone, and 0xF7 is the
    // division sign, whose partner 0x20 below is the multiplication sign 0xD7.
    return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xE5) || c == 0xE7 ||
           (c >= 0xE8 && c <= 0xEF) || c == 0xF1 || (c >= 0xF2 && c <= 0xF6) ||
           (c >= 0xF9 && c <= 0xFD);
}

// Two maps indexed by the unsigned byte value, with a slot for each of the 256 bytes, so a lookup
// needs no range check.
struct TabelasCaixa {
    std::array<uint8_t, 256> maiuscula{};
    std::array<uint8_t, 256> minuscula{};
};

constexpr TabelasCaixa MontaTabelasCaixa() {
    TabelasCaixa t;
    // Identity first: a byte outside the letter pairs then maps to itself in both directions.
    for (uint32_t c = 0; c < 256; ++c) {
        t.maiuscula[c] = static_cast<uint8_t>(c);
        t.minuscula[c] = static_cast<uint8_t>(c);
    }
    for (uint32_t c = 0; c < 256; ++c) {
        // One predicate fills both directions, so they stay inverse for the paired letters: 0x61
        // 'a' gives maiuscula[0x61] = 0x41 and minuscula[0x41] = 0x61.
        if (EhMinusculaTabela(c)) {
            t.maiuscula[c] = static_cast<uint8_t>(c - 0x20);
            t.minuscula[c - 0x20] = static_cast<uint8_t>(c);
        }
    }
    return t;
}

constexpr TabelasCaixa kCaixa = MontaTabelasCaixa();
// Pins one accented pair in each direction: ç to Ç and Ã to ã.
static_assert(kCaixa.maiuscula[0xE7] == 0xC7 && kCaixa.minuscula[0xC3] == 0xE3);
// ÿ and æ must come out unchanged from the upper-case map.
static_assert(kCaixa.maiuscula[0xFF] == 0xFF && kCaixa.maiuscula[0xE6] == 0xE6);
// The multiplication sign and ß lie among or next to the capitals but must not be folded.
static_assert(kCaixa.minuscula[0xD7] == 0xD7 && kCaixa.minuscula[0xDF] == 0xDF);

// Plain char may be signed; without this cast a byte from 0x80 up would become a negative table
// index.
inline uint8_t Byte(char c) { return static_cast<uint8_t>(c); }
inline uint8_t Minuscula(uint8_t c) { return kCaixa.minuscula[c]; }
inline bool EhDigito(char c) { return c >= '0' && c <= '9'; }
inline bool EhLetraAscii(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Blanks skipped before a number. This set has \v and \f, which EhBrancoLinha, used for trimming
// lines, does not.
inline bool EhBrancoC(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool EhBrancoLinha(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Keeps the characters for which manter() holds, in place.
template <typename F> char* FiltraEmLugar(char* texto, F manter) {
    if (!texto) return texto;
    // The write position never passes the read position, so filtering over the same buffer loses
    // nothing.
    char* w = texto;
    for (const char* r = texto; *r; ++r)
        if (manter(*r)) *w++ = *r;
    *w = '\0';
    return texto;
}

// Drops the first n characters of the text.
void DescartaInicio(char* texto, std::size_t n) {
    if (n == 0) return;
    // Source and destination overlap, hence memmove; the + 1 carries the terminator along. n must
    // not exceed the length of the text.
    std::memmove(texto, texto + n, std::strlen(texto + n) + 1);
}

template <typename F>
void ExtraiFiltrado(const char* texto, char* saida, std::size_t tamanho, F manter) {
    if (!saida || tamanho == 0) return;
    std::size_t n = 0;
    if (texto)
        for (; *texto && n + 1 < tamanho; ++texto)
            if (manter(*texto)) saida[n++] = *texto;
    saida[n] = '\0';
}

// Leading blanks, sign and digits, saturating like the C library's strtol.
template <typename T> T LeInteiroSaturado(const char* p) {
    using U = std::make_unsigned_t<T>;
    if (!p) return 0;
    while (EhBrancoC(*p)) ++p;
    bool negativo = false;
    // Takes one sign only. With a second one, as in "--5", the digit loop finds nothing and the
    // result is 0.
    if (*p == '+' || *p == '-') negativo = *p++ == '-';
    // Largest magnitude allowed: a negative number reaches one further than a positive one,
    // 2147483648 against 2147483647 in 32 bits.
    const U limite = static_cast<U>(std::numeric_limits<T>::max()) + (negativo ? 1U : 0U);
    U v = 0;
    for (; EhDigito(*p); ++p) {
        const U d = static_cast<U>(*p - '0');
        // The test comes before the multiplication, so v never wraps. In 32 bits with v =
        // 214748364, a next digit 7 gives exactly 2147483647, while 8 makes the bound 214748363
        // and saturates. Once at limite, v stays there for the remaining digits.
        v = v > (limite - d) / 10 ? limite : static_cast<U>(v * 10 + d);
    }
    // Negating in the unsigned type also covers the minimum, whose magnitude does not fit in T.
    return static_cast<T>(negativo ? static_cast<U>(0U - v) : v);
}

// Digits come out lowest first, so they are collected in tmp and copied back in reverse after the
// optional sign.
template <typename T> char* EscreveInteiro(T valor, char* buffer, int32_t base) {
    using U = std::make_unsigned_t<T>;
    if (!buffer) return buffer;
    // An unsupported radix gives an empty text; 0 or 1 would otherwise divide by zero or never
    // end.
    if (base < 2 || base > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    // Radix 2 is the longest case, one character per bit of T.
    char tmp[sizeof(T) * 8 + 2];
    std::size_t n = 0;
    bool negativo = base == 10 && valor < 0;
    // The magnitude is taken unsigned because negating the minimum value as T would overflow. In
    // other radixes a negative value is simply read as its bit pattern.
    U v = negativo ? static_cast<U>(0U - static_cast<U>(valor)) : static_cast<U>(valor);
    // The body runs at least once, so 0 is written as "0" and not as an empty text.
    do {
        const auto d = static_cast<uint32_t>(v % static_cast<U>(base));
        tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        v /= static_cast<U>(base);
    } while (v != 0);
    std::size_t w = 0;
    if (negativo) buffer[w++] = '-';
    while (n > 0) buffer[w++] = tmp[--n];
    buffer[w] = '\0';
    return buffer;
}

// True when a conversion result of 0 came from a text that is not a written zero.
bool ZeroNaoNumerico(const char* texto) {
    // Meaningful only after a conversion gave 0: "000" and "-0" are written zeros, "abc" and "0A"
    // are not.
    for (; *texto; ++texto)
        if (!std::strchr("0 .+-", *texto)) return true;
    return false;
}

// Writes a built result into saida when it fits, else leaves saida empty.
char* EntregaResultado(char* saida, std::size_t tamanho, const std::string& r) {
    if (!saida || tamanho == 0) return saida;
    // All or nothing: a cut amount would read as a different value. "123,45" needs 7 bytes,
    // terminator included.
    if (r.size() + 1 > tamanho) {
        saida[0] = '\0';
        return saida;
    }
    std::memcpy(saida, r.c_str(), r.size() + 1);
    return saida;
}

// Digits of the text without leading zeros.
std::string DigitosSemZeros(const char* texto) {
    // Zeros are skipped only while d is still empty, so "0.050" gives "50" and a text of zeros
    // gives an empty string.
    std::string d;
    if (texto)
        for (; *texto; ++texto)
            if (EhDigito(*texto) && !(d.empty() && *texto == '0')) d += *texto;
    return d;
}

// Checks the integer part of an amount in groups of four from the right: three digits and
// the thousands separator. Returns 0 when valid, -3 when a separator position holds another
// character and both separator kinds are in the text, -4 otherwise invalid.
int32_t VerificaGruposMilhar(const char* s, std::size_t m, char milhar, bool ambos,
                             bool* grupoInicialNaoZero) {
    std::size_t inicioGrupo = 0; // start of the leading group
    for (std::size_t k = 1; k <= m; ++k) {
        const std::size_t i = m - k;
        const char c = s[i];
        // A sign may stand in the first position whichever place of the group it falls on.
        if (i == 0 && (c == '+' || c == '-')) continue;
        // k counts from the right, starting at 1: places 1 to 3 of each four hold digits and place
        // 4 the separator. In "1.234" the '.' is k = 4 and the '1', k = 5, starts a new group.
        if ((k - 1) % 4 + 1 <= 3) {
            if (!EhDigito(c)) return -4;
        } else if (c == milhar) {
            // The scan runs leftwards, so the last store wins and leaves the position after the
            // leftmost separator: 2 for "1.234".
            inicioGrupo = i + 1;
        } else {
            return ambos ? -3 : -4;
        }
    }
    if (grupoInicialNaoZero) {
        *grupoInicialNaoZero = false;
        // Looks for a nonzero digit left of the leftmost separator. "1.234" sets the flag;
        // "0.234", or a text with no separator, leaves it false.
        for (std::size_t i = 0; i < inicioGrupo && i < m; ++i)
            if (s[i] >= '1' && s[i] <= '9') *grupoInicialNaoZero = true;
    }
    return 0;
}

} // namespace

// ---- Case and classification ----

char* ConverteMaiusculas(char* texto) {
    if (!texto || !*texto) return nullptr;
    for (char* p = texto; *p; ++p) *p = static_cast<char>(kCaixa.maiuscula[Byte(*p)]);
    return texto;
}

char* ConverteMinusculas(char* texto) {
    if (!texto || !*texto) return nullptr;
    for (char* p = texto; *p; ++p) *p = static_cast<char>(kCaixa.minuscula[Byte(*p)]);
    return texto;
}

char ConverteCaracterMaiusculo(char c) { return static_cast<char>(kCaixa.maiuscula[Byte(c)]); }

int32_t TextoSoDigitos(const char* texto) {
    if (!texto) return 0;
    for (; *texto; ++texto)
        if (!EhDigito(*texto)) return 0;
    return 1;
}

int32_t TextoNumericoComSeparadores(const char* texto) {
    if (!texto) return 0;
    for (; *texto; ++texto)
        if (!EhDigito(*texto) && *texto != '.' && *texto != ',') return 0;
    return 1;
}

int32_t TemTresCaracteresApos(const char* texto, char c) {
    // strchr would find the terminator for c = '\0', and p + 1 would then point past the text.
    if (!texto || c == '\0') return 0;
    const char* p = std::strchr(texto, c);
    return p && std::strlen(p + 1) == 3 ? 1 : 0;
}

int32_t ComparaTextoSemCaixa(const char* a, const char* b) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (;; ++a, ++b) {
        // Folding goes to lower case, which decides the order against other characters: '_' (0x5F)
        // sorts before every letter. When both texts end together, x is 0 and the difference is 0.
        const int32_t x = Minuscula(Byte(*a)), y = Minuscula(Byte(*b));
        if (x != y || x == 0) return x - y;
    }
}

// Compares exactly n bytes and does not stop at a zero byte. The NULL rule is applied first, even
// for n = 0.
int32_t ComparaMemoriaSemCaixa(const void* a, const void* b, std::size_t n) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (std::size_t i = 0; i < n; ++i) {
        const int32_t u = Minuscula(x[i]), v = Minuscula(y[i]);
        if (u != v) return u - v;
    }
    return 0;
}

// ---- Filtering and trimming ----

void ExtraiSoDigitos(const char* texto, char* saida, std::size_t tamanho) {
    ExtraiFiltrado(texto, saida, tamanho, EhDigito);
}

void ExtraiLetrasDigitos(const char* texto, char* saida, std::size_t tamanho) {
    ExtraiFiltrado(texto, saida, tamanho, [](char c) { return EhDigito(c) || EhLetraAscii(c); });
}

char* ExtraiDigitosSemZeros(char* texto) {
    // The filter must run first: "0.05" becomes "005" and then "5". Stripping zeros first would
    // stop at the '.' and leave "05".
    return RemoveZerosEsquerda(FiltraEmLugar(texto, EhDigito));
}

char* RemoveTodosEspacos(char* texto) {
    return FiltraEmLugar(texto, [](char c) { return c != ' '; });
}

char* RemoveEspacosExtremos(char* texto) {
    return RemoveEspacosEsquerda(RemoveEspacosDireita(texto));
}

char* RemoveBrancosExtremos(char* texto) {
    if (!texto) return texto;
    // The tail goes first; a text of blanks only is then already empty, and the forward scan stops
    // at the terminator, which is not a blank.
    std::size_t n = std::strlen(texto);
    while (n > 0 && EhBrancoLinha(texto[n - 1])) texto[--n] = '\0';
    std::size_t i = 0;
    while (EhBrancoLinha(texto[i])) ++i;
    DescartaInicio(texto, i);
    return texto;
}

char* RemoveEspacosDireita(char* texto) {
    if (!texto) return texto;
    std::size_t n = std::strlen(texto);
    while (n > 0 && texto[n - 1] == ' ') texto[--n] = '\0';
    return texto;
}

char* AparaEspacosDireita(char* texto) { return RemoveEspacosDireita(texto); }

char* RemoveEspacosEsquerda(char* texto) {
    if (!texto) return texto;
    DescartaInicio(texto, static_cast<std::size_t>(PulaEspacosIniciais(texto) - texto));
    return texto;
}

char* RemoveZerosEsquerda(char* texto) {
    if (!texto) return texto;
    // A text of zeros only ends up empty, not "0"; callers that need a digit must pad it again.
    std::size_t i = 0;
    while (texto[i] == '0') ++i;
    DescartaInicio(texto, i);
    return texto;
}

const char* PulaEspacosIniciais(const char* texto) {
    if (!texto) return texto;
    while (*texto == ' ') ++texto;
    return texto;
}

char* InverteTexto(char* texto) {
    if (texto) std::reverse(texto, texto + std::strlen(texto));
    return texto;
}

int32_t SubstituiTexto(char* texto, std::size_t tamanho, const char* antigo, const char* novo) {
    if (!texto || !antigo || !*antigo) return 0;
    const std::size_t na = std::strlen(antigo);
    const std::size_t nn = novo ? std::strlen(novo) : 0;
    std::size_t n = std::strlen(texto);
    // The matches of the result are the left-to-right matches of the original text, since
    // inserted text is never searched again.
    std::size_t ocorrencias = 0;
    // Counts first, so the size check can refuse the whole job before the text has been touched.
    for (const char* p = std::strstr(texto, antigo); p; p = std::strstr(p + na, antigo))
        ++ocorrencias;
    if (ocorrencias == 0) return 0;
    // Only a longer novo can outgrow the buffer. Replacing "-" by "--" in "a-b-c" needs 5 + 2 * 1
    // + 1 = 8 bytes.
    if (nn > na && n + ocorrencias * (nn - na) + 1 > tamanho) return -1;
    char* p = std::strstr(texto, antigo);
    while (p) {
        const std::size_t depois = n - static_cast<std::size_t>(p - texto) - na;
        // The tail, terminator included, moves before novo is written; in the other order a longer
        // novo would overwrite it.
        std::memmove(p + nn, p + na, depois + 1);
        if (nn) std::memcpy(p, novo, nn);
        n = n - na + nn;
        // Resuming after the inserted text keeps the loop finite when novo itself contains antigo.
        p = std::strstr(p + nn, antigo);
    }
    return static_cast<int32_t>(ocorrencias);
}

char* ConverteEscapesLinha(char* texto) {
    if (!texto) return texto;
    char* w = texto;
    for (const char* r = texto; *r; ++r) {
        // Here the escape is two characters, a backslash and a letter. The four characters \r\n
        // therefore give two CRs, and a backslash before anything else is copied as it is.
        if (r[0] == '\\' && (r[1] == 'r' || r[1] == 'n')) {
            *w++ = '\r';
            ++r;
        } else {
            *w++ = *r;
        }
    }
    *w = '\0';
    return texto;
}

int32_t CentralizaTexto(char* texto, char preenche, int32_t largura) {
    if (!texto || largura <= 0) return 0;
    const std::size_t n = std::strlen(texto);
    if (n >= static_cast<std::size_t>(largura)) return 0;
    // With an odd remainder the left side gets the smaller half: 4 characters in 9 shift by 2.
    // Nothing is added on the right.
    const std::size_t desloca = (static_cast<std::size_t>(largura) - n) / 2;
    if (desloca == 0) return 0;
    std::memmove(texto + desloca, texto, n + 1);
    std::memset(texto, preenche, desloca);
    return static_cast<int32_t>(desloca);
}

void PreencheZerosEsquerda(char* saida, const char* texto, int32_t largura) {
    if (!saida || !texto || largura < 0) return;
    const auto w = static_cast<std::size_t>(largura);
    const std::size_t n = std::min(std::strlen(texto), w);
    // Moving the text before filling with zeros lets saida and texto be the same buffer: "42" in
    // width 6 becomes "000042".
    std::memmove(saida + (w - n), texto, n);
    std::memset(saida, '0', w - n);
    saida[w] = '\0';
}

char* CopiaTextoLimitado(char* saida, const char* texto, std::size_t tamanho) {
    if (!saida || tamanho == 0) return saida;
    std::size_t n = 0;
    if (texto)
        while (n + 1 < tamanho && texto[n]) ++n;
    // memmove allows the two buffers to overlap, and the "" keeps a null pointer out of the call.
    std::memmove(saida, texto ? texto : "", n);
    saida[n] = '\0';
    return saida;
}

char* ConcatenaTextoLimitado(char* saida, const char* texto, std::size_t tamanho) {
    if (!saida || tamanho == 0) return saida;
    // The search for the end is bounded by tamanho, so an unterminated saida is not read past its
    // size.
    std::size_t usado = 0;
    while (usado < tamanho && saida[usado]) ++usado;
    if (usado == tamanho) { // not terminated within its size: terminate it
        saida[tamanho - 1] = '\0';
        return saida;
    }
    CopiaTextoLimitado(saida + usado, texto, tamanho - usado);
    return saida;
}

// ---- Numbers and texts ----

int32_t ConverteTextoParaInt(const char* texto) { return LeInteiroSaturado<int32_t>(texto); }
// The result is 32 bits here whatever the size of long on the platform, so it matches
// ConverteTextoParaInt.
int32_t ConverteTextoParaLong(const char* texto) { return LeInteiroSaturado<int32_t>(texto); }
int64_t ConverteTextoParaInt64(const char* texto) { return LeInteiroSaturado<int64_t>(texto); }

double ConverteTextoParaDouble(const char* texto) {
    if (!texto) return 0.0;
    while (EhBrancoC(*texto)) ++texto;
    bool negativo = false;
    // from_chars accepts neither leading blanks nor a '+', so both are consumed by hand.
    if (*texto == '+' || *texto == '-') negativo = *texto++ == '-';
    // from_chars would accept a '-' of its own, and "+-5" would read as -5; a second sign
    // therefore gives 0.
    if (*texto == '+' || *texto == '-') return 0.0;
    double v = 0.0;
    // Reads '.' as the decimal point in any locale and stops at the first character that does not
    // fit, so "1,5" gives 1.
    const auto r = std::from_chars(texto, texto + std::strlen(texto), v);
    if (r.ec != std::errc{}) {
        if (r.ec != std::errc::result_out_of_range) return 0.0;
        // Out of range: huge when the exponent is positive, else 0.
        const char* e = std::find_if(texto, r.ptr, [](char c) { return c == 'e' || c == 'E'; });
        // "1e400" becomes infinity and "1e-400" becomes 0; the sign is applied afterwards.
        v = (e != r.ptr && e[1] != '-') ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negativo ? -v : v;
}

char* ConverteIntParaTexto(int32_t valor, char* buffer, int32_t base) {
    return EscreveInteiro(valor, buffer, base);
}

char* ConverteInt64ParaTexto(int64_t valor, char* buffer, int32_t base) {
    return EscreveInteiro(valor, buffer, base);
}

int32_t ConverteTextoParaIntPadrao(const char* texto, int32_t padrao) {
    if (!texto || !*texto) return padrao;
    const int32_t v = ConverteTextoParaInt(texto);
    // "abc" gives padrao, "000" gives 0 and "12x" gives 12, since only a result of 0 is
    // questioned.
    return v == 0 && ZeroNaoNumerico(texto) ? padrao : v;
}

double ConverteTextoParaDoublePadrao(const char* texto, double padrao) {
    if (!texto || !*texto) return padrao;
    const double v = ConverteTextoParaDouble(texto);
    return v == 0.0 && ZeroNaoNumerico(texto) ? padrao : v;
}

const char* LeNumeroInicial(const char* texto, int32_t* valor) {
    if (!texto) {
        if (valor) *valor = 0;
        return texto;
    }
    // Neither blanks nor a sign are skipped. With no leading digit the value is 0 and the returned
    // pointer equals texto, which tells the caller nothing was read.
    const char* p = texto;
    while (EhDigito(*p)) ++p;
    if (valor) *valor = ConverteDigitosParaInt(texto, static_cast<int32_t>(p - texto));
    return p;
}

int32_t ConverteDigitosParaInt(const char* texto, int32_t n) {
    if (!texto || n < 1) return 0;
    uint32_t v = 0;
    // '7' is 0x37, so its low four bits are 7. All n characters are read, with no stop at a
    // terminator, and a value too large for 32 bits wraps.
    for (int32_t i = 0; i < n; ++i) v = v * 10U + (Byte(texto[i]) & 0x0FU);
    return static_cast<int32_t>(v);
}

int64_t TextoParaInt64(const char* texto) {
    if (!texto) return 0;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t v = 0;
    for (; *texto; ++texto) {
        // Separators and signs are skipped alike, so "1.234,56" gives 123456 and the result is
        // never negative.
        if (!EhDigito(*texto)) continue;
        const auto d = static_cast<uint64_t>(*texto - '0');
        // Saturates at the 64-bit maximum by the same test-before-multiply as LeInteiroSaturado.
        v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
    }
    return static_cast<int64_t>(v);
}

uint8_t HexParaNibble(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    // An invalid character is indistinguishable from '0'; callers that care must check the text
    // beforehand.
    return 0;
}

// The mask lets BytesParaHex pass a whole byte for its low half.
char NibbleParaHex(uint8_t v) { return "0123456789ABCDEF"[v & 0x0F]; }

// hex must hold 2n readable characters; no terminator is looked for. High half first: "4F" gives
// 0x4F.
void HexParaBytes(uint8_t* saida, const char* hex, std::size_t n) {
    if (!saida || !hex) return;
    for (std::size_t i = 0; i < n; ++i)
        saida[i] = static_cast<uint8_t>(HexParaNibble(hex[2 * i]) << 4 | HexParaNibble(hex[2 * i + 1]));
}

void BytesParaHex(char* saida, const uint8_t* dados, std::size_t n) {
    if (!saida || !dados) return;
    for (std::size_t i = 0; i < n; ++i) {
        saida[2 * i] = NibbleParaHex(static_cast<uint8_t>(dados[i] >> 4));
        saida[2 * i + 1] = NibbleParaHex(dados[i]);
    }
}

// ---- Amounts ----

char* FormataValorCasas(char* saida, std::size_t tamanho, const char* texto, int32_t casas,
                        char separador) {
    std::string r = DigitosSemZeros(texto);
    if (casas >= 1) {
        const auto c = static_cast<std::size_t>(casas);
        // Padding to one digit more than the decimals guarantees a digit before the separator: "5"
        // with two decimals becomes "005" and then "0,05".
        if (r.size() < c + 1) r.insert(0, c + 1 - r.size(), '0');
        r.insert(r.size() - c, 1, separador);
    }
    return EntregaResultado(saida, tamanho, r);
}

char* FormataValor(char* saida, std::size_t tamanho, const char* texto) {
    return FormataValorCasas(saida, tamanho, texto, 2, ',');
}

char* FormataValorMilhar(char* saida, std::size_t tamanho, const char* texto) {
    // The limit counts every character of the text, separators and leading zeros included, not
    // just the digits kept.
    if (texto && std::strlen(texto) > 30) {
        if (saida && tamanho > 0) saida[0] = '\0';
        return saida;
    }
    std::string d = DigitosSemZeros(texto);
    if (d.size() < 3) d.insert(0, 3 - d.size(), '0');
    const std::size_t inteiros = d.size() - 2;
    std::string r;
    for (std::size_t i = 0; i < inteiros; ++i) {
        // A dot goes in where the integer digits still to come are a multiple of three: "1234567"
        // has 5 integer digits, so it falls before the third and gives "12.345,67".
        if (i > 0 && (inteiros - i) % 3 == 0) r += '.';
        r += d[i];
    }
    r += ',';
    r.append(d, inteiros, 2);
    return EntregaResultado(saida, tamanho, r);
}

int32_t AnalisaSeparadoresValor(const char* texto) {
    if (!texto) return 0;
    const char* ponto = std::strchr(texto, '.');
    const char* virgula = std::strchr(texto, ',');
    const std::size_t n = std::strlen(texto);
    if (!ponto && !virgula) return 0;
    if (ponto && virgula) {
        // With both kinds present, the one that first appears later is the decimal one: in
        // "1.234,56" the '.' is at 1 and the ',' at 5, so ',' is decimal.
        const char* decimal = ponto > virgula ? ponto : virgula;
        const char milhar = ponto > virgula ? ',' : '.';
        // After the decimal separator neither kind may appear again: -1 for a second decimal one,
        // -2 for a thousands one.
        if (std::strchr(decimal + 1, *decimal)) return -1;
        if (std::strchr(decimal + 1, milhar)) return -2;
        const auto m = static_cast<std::size_t>(decimal - texto);
        const int32_t g = VerificaGruposMilhar(texto, m, milhar, true, nullptr);
        if (g < 0) return g;
        // Characters after the decimal separator: 8 - 5 - 1 = 2 for "1.234,56".
        return static_cast<int32_t>(n - m - 1);
    }
    const char* sep = ponto ? ponto : virgula;
    bool naoZero = false;
    // With a single kind of separator the whole text is tried as thousands groups; whether that
    // succeeds decides between the readings below.
    const int32_t g = VerificaGruposMilhar(texto, n, *sep, false, &naoZero);
    if (std::strchr(sep + 1, *sep)) // repeated: thousands groups only, no decimals
        return g < 0 ? -4 : 0;
    // "1.234" could be 1234 or 1 and 234 thousandths, hence 1003. "0.234" has a zero leading group
    // and "12.50" fails the grouping, so both go on to count decimals: 3 and 2.
    if (g == 0 && naoZero) return 1003;
    return static_cast<int32_t>(n - static_cast<std::size_t>(sep - texto) - 1);
}

int32_t NormalizaValorDecimal(char* texto, std::size_t tamanho, int32_t casas) {
    if (!texto) return 0;
    // Must run before the digits are extracted, because that step erases the separators it reads.
    const int32_t r = AnalisaSeparadoresValor(texto);
    ExtraiDigitosSemZeros(texto);
    if (r < 0) return 0;
    // Splits 1003 into the ambiguity flag 1 and 3 decimals; an ordinary count has flag 0.
    const int32_t f = r / 1000, d = r % 1000;
    const std::size_t n = std::strlen(texto);
    if (d > casas) {
        const auto corta = static_cast<std::size_t>(d - casas);
        // Extra decimals are cut, not rounded: "1,239" to two decimals gives "123". Leading zeros
        // are already gone, so the cut can take everything: "0,001" leaves "1" and then an empty
        // text.
        texto[n > corta ? n - corta : 0] = '\0';
        return 0;
    }
    if (d == casas) return f;
    const auto acrescenta = static_cast<std::size_t>(casas - d);
    if (n + acrescenta + 1 > tamanho) return -1;
    // Missing decimals are added as zeros: "5,1" with two decimals goes from "51" to "510" and
    // returns 1.
    std::memset(texto + n, '0', acrescenta);
    texto[n + acrescenta] = '\0';
    return static_cast<int32_t>(acrescenta);
}

// ---- Tokens ----

int32_t ExtraiTokenEx(char* linha, const char* separadores, int32_t usaSeparadores,
                      int32_t consome, char* saida, std::size_t tamanho) {
    if (!linha) return -1;
    char token[1024];
    std::size_t nt = 0;
    auto poe = [&](char c) {
        // Characters beyond the limit are dropped but still consumed from the line, so the next
        // token starts in the right place.
        if (nt + 1 < sizeof(token)) token[nt++] = c;
    };
    auto ehComentario = [](const char* p) {
        return p[0] == '#' || p[0] == '!' || (p[0] == '-' && p[1] == '-') ||
               (p[0] == '/' && p[1] == '/');
    };
    auto ehSeparador = [&](char c) {
        // strchr also matches the terminator, so the end of the line has to be ruled out as a
        // separator first.
        if (c == '\0') return false;
        // With usaSeparadores set and a NULL separadores nothing separates, and the token runs to
        // the end of the line or a comment mark.
        if (usaSeparadores) return separadores && std::strchr(separadores, c) != nullptr;
        return c == ' ' || c == '\t';
    };

    // Runs on every call, so blanks left in front by the previous token do not produce an empty
    // one.
    RemoveBrancosExtremos(linha);
    bool fimDaLinha = false; // the line is used up (or the rest is a comment)
    std::size_t resto = 0;   // where the line begins afterwards
    if (!*linha || ehComentario(linha)) {
        fimDaLinha = true;
    } else if (linha[0] == '"' || linha[0] == '\'') {
        const char aspa = linha[0];
        std::size_t i = 1;
        // Only the quote that opened the token closes it, so the other kind can appear inside.
        while (linha[i] && linha[i] != aspa) {
            // Escapes exist only between double quotes; between single quotes a backslash is an
            // ordinary character.
            if (aspa == '"' && linha[i] == '\\') {
                if (!linha[i + 1]) { // a backslash at the end is kept
                    poe(linha[i++]);
                    continue;
                }
                EmiteEscapeAspas(linha[i + 1], poe);
                i += 2;
                continue;
            }
            poe(linha[i++]);
        }
        // Without a closing quote the rest of the line becomes the token and the line ends up
        // empty.
        if (!linha[i])
            fimDaLinha = true;
        else
            resto = (aspa == '"' || consome) ? i + 1 : i;
    } else {
        std::size_t i = 0;
        for (;;) {
            const char c = linha[i];
            // Tested at each unquoted position and before the separators: "a//b" gives "a" and
            // empties the line, even if '/' is a separator.
            if (!c || ehComentario(linha + i)) {
                fimDaLinha = true;
                break;
            }
            if (ehSeparador(c)) {
                // Taking "a" from "a,b" leaves "b" when consome is set and ",b" when it is not.
                resto = consome ? i + 1 : i;
                break;
            }
            poe(c);
            ++i;
            // Separators and comment marks do not count inside the quotes: x="a,b",c split at ','
            // gives x="a,b" and leaves c. Either kind of quote ends the part.
            if (c == '"' || c == '\'') { // quoted part inside a token, quotes kept
                while (linha[i] && linha[i] != '"' && linha[i] != '\'') poe(linha[i++]);
                if (linha[i]) poe(linha[i++]);
            }
        }
    }
    if (fimDaLinha)
        linha[0] = '\0';
    else
        DescartaInicio(linha, resto);
    token[nt] = '\0';
    if (saida) CopiaTextoLimitado(saida, token, tamanho);
    return 0;
}

int32_t ExtraiToken(char* linha, const char* separadores, int32_t consome, char* saida,
                    std::size_t tamanho) {
    return ExtraiTokenEx(linha, separadores, 1, consome, saida, tamanho);
}

// ---- Memory and scrambling ----

void ApagaBufferSeguroUsado(void* buffer, std::size_t n) {
    if (!buffer) return;
    const auto* b = static_cast<const uint8_t*>(buffer);
    // Back from the end, eight bytes at a time while they are all zero.
    while (n >= 8) {
        uint64_t palavra;
        // memcpy reads the word at any alignment; the buffer need not start on a multiple of
        // eight.
        std::memcpy(&palavra, b + n - 8, 8);
        if (palavra != 0) break;
        n -= 8;
    }
    // Finishes byte by byte inside the last nonzero word, or over the fewer than eight bytes
    // remaining.
    while (n > 0 && b[n - 1] == 0)
        --n;
    // For a buffer already all zero n is 0 here, and the call returns without writing.
    ApagaBufferSeguro(buffer, n);
}

void ApagaBufferSeguro(void* buffer, std::size_t n) {
    if (!buffer || n == 0) return;
    // The last pattern must remain 0x00: callers are promised a zeroed buffer.
    static constexpr uint8_t kPadroes[10] = {0x00, 0x01, 0xFF, 0x88, 0x00,
                                             0x33, 0xAA, 0xFF, 0x77, 0x00};
    for (const uint8_t padrao : kPadroes) {
#if defined(__GNUC__)
        std::memset(buffer, padrao, n);
        // The barrier claims to read the buffer, so no pass is a dead store to drop.
        __asm__ __volatile__("" : : "r"(buffer) : "memory");
#else
        // Writes through a volatile pointer count as observable, so the compiler has to keep each
        // pass.
        volatile uint8_t* p = static_cast<volatile uint8_t*>(buffer);
        for (std::size_t i = 0; i < n; ++i) p[i] = padrao;
#endif
    }
}

namespace {
// Constants of the scrambler; data already stored depend on them: never change.
constexpr uint8_t kEmbaralhaXor = 0xA7;
// The start of the chain and the rotation and mask in DerivaAnterior are just as much part of the
// stored format as these constants.
constexpr uint8_t kEmbaralhaSoma = 0x3B;
inline uint8_t DerivaAnterior(uint8_t anterior) {
    // Rotates the byte left by 3 and masks it; the cast drops the bits shifted above 8. 0x81
    // rotates to 0x0C, and the XOR gives 0x50.
    return static_cast<uint8_t>(((anterior << 3) | (anterior >> 5)) ^ 0x5C);
}
} // namespace

void EmbaralhaBytes(uint8_t* dados, std::size_t n) {
    if (!dados) return;
    for (std::size_t i = 0; i < n; ++i) {
        // dados[i - 1] has already been scrambled, so the chain runs over output bytes and the
        // loop must go forwards. Two zero bytes become 0xE2 and 0x2D.
        const uint8_t derivado = i == 0 ? 0 : DerivaAnterior(dados[i - 1]);
        dados[i] = static_cast<uint8_t>((dados[i] ^ kEmbaralhaXor) + derivado + kEmbaralhaSoma);
    }
}

void DesembaralhaBytes(uint8_t* dados, std::size_t n) {
    if (!dados) return;
    uint8_t anterior = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The scrambled byte is saved before being overwritten, because the next position derives
        // its value from it and not from the restored one.
        const uint8_t saida = dados[i];
        const uint8_t derivado = i == 0 ? 0 : DerivaAnterior(anterior);
        // Undoes the steps in reverse, subtraction before XOR. The inner cast brings a negative
        // difference back to a byte: 0x2D - 0x4B - 0x3B wraps to 0xA7, and the XOR gives 0.
        dados[i] = static_cast<uint8_t>(static_cast<uint8_t>(saida - derivado - kEmbaralhaSoma) ^
                                        kEmbaralhaXor);
        anterior = saida;
    }
}
