// Numbers, dates, fixed-width fields and CRC-16.
#include "foundation/NumerosDatas.h"

#include "PlatRelogio.h"
#include "foundation/FuncoesString.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace {

inline bool EhDigito(char c) { return c >= '0' && c <= '9'; }

// Writes v zero-padded to at least largura digits; returns the position after them.
char* EscreveZeros(char* p, uint64_t v, int32_t largura) {
    // Digits come out lowest first, so they are gathered here and copied back in reverse. 24
    // places hold the 20 digits of the largest uint64_t. A value wider than largura is not cut:
    // 12345 at width 4 writes five characters. No terminator is written, so callers can go on
    // writing at the returned position.
    char tmp[24];
    int32_t n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < largura) tmp[n++] = '0';
    while (n > 0) *p++ = tmp[--n];
    return p;
}

// A negative value becomes 0. A plain cast would turn -1 into a 20-digit number and overrun a
// field meant for two or four digits.
inline uint64_t SemSinal(int32_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

// Cumulative days before each month, ordinary and leap years.
constexpr std::array<std::array<int32_t, 13>, 2> kDiasAntesDoMes = {{
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
}};

// 400 years hold 400 * 365 + 97 leap days. A 100-year block has 24 leap days and a 4-year block
// has one; the longer blocks that end in an extra leap day are handled by the caps in
// NumeroDiasParaData.
constexpr int32_t kDiasEm400Anos = 146097;
constexpr int32_t kDiasEm100Anos = 36524;
constexpr int32_t kDiasEm4Anos = 1461;

// Eight digits and a month 1-12.
bool LeDataAAAAMMDD(const char* texto, int32_t& ano, int32_t& mes, int32_t& dia) {
    if (!texto) return false;
    // A text shorter than eight characters stops the loop at its NUL, so nothing past the end is
    // read. A longer text passes; a caller that needs exactly eight must check the length itself.
    for (int32_t i = 0; i < 8; ++i)
        if (!EhDigito(texto[i])) return false;
    ano = ConverteDigitosParaInt(texto, 4);
    mes = ConverteDigitosParaInt(texto + 4, 2);
    dia = ConverteDigitosParaInt(texto + 6, 2);
    // The day is not checked here, only returned; ValidaDataAAAAMMDD compares it with the month
    // length.
    return mes >= 1 && mes <= 12;
}

void EscreveDataAAAAMMDD(char* saida, int32_t ano, int32_t mes, int32_t dia) {
    char* p = EscreveZeros(saida, SemSinal(ano), 4);
    p = EscreveZeros(p, SemSinal(mes), 2);
    p = EscreveZeros(p, SemSinal(dia), 2);
    *p = '\0';
}

} // namespace

// ---- Numbers and byte order ----

int64_t PotenciaDez(int32_t n) {
    int64_t v = 1;
    for (int32_t i = 0; i < n; ++i) {
        // Tested before the multiplication because signed overflow is undefined. n = 18 still
        // gives 10^18; at n = 19 that value exceeds INT64_MAX / 10 and the maximum is returned.
        if (v > std::numeric_limits<int64_t>::max() / 10) return std::numeric_limits<int64_t>::max();
        v *= 10;
    }
    return v;
}

int64_t AjustaEscalaDecimal(int64_t valor, int32_t de, int32_t para) {
    if (de > para) {
        // The division truncates toward zero without rounding: 1999 from 2 decimals to 0 gives 19,
        // and -1999 gives -19.
        const int64_t d = PotenciaDez(de - para);
        return valor / d;
    }
    if (de < para) return valor * PotenciaDez(para - de);
    return valor;
}

void InverteBytes(void* dados, std::size_t n) {
    if (!dados) return;
    auto* b = static_cast<uint8_t*>(dados);
    std::reverse(b, b + n);
}

// v is promoted to int before the shifts, so v << 8 carries bits above the 16th that the cast
// removes: 0x1234 gives 0x3412.
uint16_t InverteBytesU16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

uint16_t ConverteU16BigEndian(uint16_t v) {
    // The choice is made at compile time. Swapping is its own inverse, so the same call serves for
    // both directions.
    if constexpr (std::endian::native == std::endian::big) return v;
    return InverteBytesU16(v);
}

uint16_t ConverteU16LittleEndian(uint16_t v) {
    if constexpr (std::endian::native == std::endian::big) return InverteBytesU16(v);
    return v;
}

void ConverteOrdemBytesRegistro(void* campo, std::size_t tamanho) {
    if constexpr (std::endian::native == std::endian::big) InverteBytes(campo, tamanho);
    (void)campo;
    (void)tamanho;
}

// ---- Dates and times ----

namespace {

// Each buffer is optional and filled on its own. texto comes out like "05/03/2024 - 14:07:09",
// data like "20240305" and hora like "140709".
void FormataDataHora(const plat::DataHora& dh, char* texto, char* data, char* hora) {
    if (texto) {
        char* p = EscreveZeros(texto, SemSinal(dh.dia), 2);
        *p++ = '/';
        p = EscreveZeros(p, SemSinal(dh.mes), 2);
        *p++ = '/';
        p = EscreveZeros(p, SemSinal(dh.ano), 4);
        // Copies three characters without their NUL; writing resumes at p + 3.
        std::memcpy(p, " - ", 3);
        p = EscreveZeros(p + 3, SemSinal(dh.hora), 2);
        *p++ = ':';
        p = EscreveZeros(p, SemSinal(dh.minuto), 2);
        *p++ = ':';
        p = EscreveZeros(p, SemSinal(dh.segundo), 2);
        *p = '\0';
    }
    if (data) EscreveDataAAAAMMDD(data, dh.ano, dh.mes, dh.dia);
    if (hora) {
        char* p = EscreveZeros(hora, SemSinal(dh.hora), 2);
        p = EscreveZeros(p, SemSinal(dh.minuto), 2);
        p = EscreveZeros(p, SemSinal(dh.segundo), 2);
        *p = '\0';
    }
}

void AcrescentaTiques(char* texto, char* hora) {
    // Read once, before the loop, so that both texts carry the same count.
    const uint64_t tiques = plat::RelogioProcessoMilissegundos();
    for (char* t : {texto, hora}) {
        if (!t) continue;
        // The count goes at the current end of the text, which must therefore be formatted and
        // terminated beforehand. Width 1 means no zero padding.
        char* p = t + std::strlen(t);
        *p++ = '.';
        *EscreveZeros(p, tiques, 1) = '\0';
    }
}

} // namespace

void ObtemDataHoraAtual(char* texto, char* data, char* hora) {
    plat::DataHora dh{};
    // One clock reading feeds all three texts, so they cannot disagree when a second or a day
    // turns between them.
    plat::DataHoraLocal(dh);
    FormataDataHora(dh, texto, data, hora);
}

void ObtemDataHoraAtualTiques(char* texto, char* data, char* hora) {
    ObtemDataHoraAtual(texto, data, hora);
    AcrescentaTiques(texto, hora);
}

void FormataDataHoraTiques(const plat::DataHora& dh, char* texto) {
    // The trace asks at every entry: the text of a second is kept for the next.
    thread_local int32_t instante[6] = {-1, -1, -1, -1, -1, -1};
    // The cache is per thread, so it needs no lock. The -1 fields match no real time, which makes
    // the first call on each thread format the text.
    thread_local char formatado[160] = {};
    const int32_t agora[6] = {dh.ano, dh.mes, dh.dia, dh.hora, dh.minuto, dh.segundo};
    if (!std::equal(agora, agora + 6, instante)) {
        FormataDataHora(dh, formatado, nullptr, nullptr);
        std::copy(agora, agora + 6, instante);
    }
    // The NUL is copied too, because AcrescentaTiques finds the end with strlen. The tick count is
    // not cached and is read anew for each call.
    std::memcpy(texto, formatado, std::strlen(formatado) + 1);
    AcrescentaTiques(texto, nullptr);
}

void ConverteDataDDMMAAAAParaAAAAMMDD(char* saida, const char* entrada) {
    if (!saida || !entrada) return;
    // The result is assembled in a local array first, so saida and entrada may be the same buffer.
    // 31122024 becomes 20241231.
    char t[8];
    std::memcpy(t, entrada + 4, 4);
    std::memcpy(t + 4, entrada + 2, 2);
    std::memcpy(t + 6, entrada, 2);
    std::memcpy(saida, t, 8);
}

void ConverteDataAAAAMMDDParaDDMMAAAA(char* saida, const char* entrada) {
    if (!saida || !entrada) return;
    char t[8];
    std::memcpy(t, entrada + 6, 2);
    std::memcpy(t + 2, entrada + 4, 2);
    std::memcpy(t + 4, entrada, 4);
    std::memcpy(saida, t, 8);
}

void ConverteDataDDMMAAAAParaAAAAMM(char* saida, const char* entrada) {
    if (!saida || !entrada) return;
    char t[6];
    std::memcpy(t, entrada + 4, 4);
    std::memcpy(t + 4, entrada + 2, 2);
    std::memcpy(saida, t, 6);
}

void FormataDataComBarras(char* saida, const char* entrada, int32_t aaaammdd) {
    if (!saida || !entrada) return;
    // Both input orders are brought to DDMMAAAA here before saida is touched, so the input may lie
    // in the output buffer.
    char ddmmaaaa[8];
    if (aaaammdd)
        ConverteDataAAAAMMDDParaDDMMAAAA(ddmmaaaa, entrada);
    else
        std::memcpy(ddmmaaaa, entrada, 8);
    std::memcpy(saida, ddmmaaaa, 2);
    saida[2] = '/';
    std::memcpy(saida + 3, ddmmaaaa + 2, 2);
    saida[5] = '/';
    std::memcpy(saida + 6, ddmmaaaa + 4, 4);
    saida[10] = '\0';
}

int32_t ValidaDataAAAAMMDD(const char* texto) {
    int32_t ano = 0, mes = 0, dia = 0;
    // The length test comes first because LeDataAAAAMMDD looks at eight characters only and would
    // accept a longer text.
    if (!texto || std::strlen(texto) != 8 || !LeDataAAAAMMDD(texto, ano, mes, dia)) return 0;
    // The month length depends on the year: 20240229 passes, 20230229 does not.
    return dia >= 1 && dia <= DiasNoMes(mes, ano) ? 1 : 0;
}

int32_t ValidaHoraHHMMSS(const char* texto) {
    if (!texto || std::strlen(texto) != 6) return 0;
    for (int32_t i = 0; i < 6; ++i)
        if (!EhDigito(texto[i])) return 0;
    // With digits already proven there can be no sign, so upper bounds are enough. 235959 passes;
    // 240000 and a 60th second are refused.
    return ConverteDigitosParaInt(texto, 2) <= 23 && ConverteDigitosParaInt(texto + 2, 2) <= 59 &&
                   ConverteDigitosParaInt(texto + 4, 2) <= 59
               ? 1
               : 0;
}

int32_t DiasNoMes(int32_t mes, int32_t ano) {
    switch (mes) {
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    case 2: return AnoBissexto(ano) ? 29 : 28;
    default: return 30;
    }
}

int32_t AnoBissexto(int32_t ano) {
    // Century years are leap only when divisible by 400: 2000 is, 1900 is not.
    return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0 ? 1 : 0;
}

int32_t DataParaNumeroDias(int32_t ano, int32_t mes, int32_t dia) {
    if (ano < 1 || mes < 1 || mes > 12) return 0;
    const int32_t y = ano - 1;
    // Leap days are counted over the y completed years; the table row adds that of the current
    // year. For 1 January 2000, y = 1999: 729635 + 499 - 19 + 4 + 0 + 1 = 730120. The day is not
    // checked, so a day past the month's end runs on into the next month.
    return 365 * y + y / 4 - y / 100 + y / 400 + kDiasAntesDoMes[AnoBissexto(ano)][mes - 1] + dia;
}

void NumeroDiasParaData(int32_t saida[3], int32_t n) {
    if (!saida) return;
    if (n < 1) {
        saida[0] = saida[1] = saida[2] = 0;
        return;
    }
    // Counting from zero makes the divisions below give completed blocks. Each step leaves in r
    // the days still to be placed, so the order 400, 100, 4, 1 matters.
    int32_t r = n - 1;
    const int32_t q400 = r / kDiasEm400Anos;
    r %= kDiasEm400Anos;
    // The last day of a 400-year block would otherwise count as a fifth century. For 31 December
    // 2000 (n = 730485), r is 146096 and the quotient 4 is capped to 3; the year quotient below is
    // capped likewise, giving 2000 and not 2001.
    const int32_t q100 = std::min(r / kDiasEm100Anos, 3);
    r -= q100 * kDiasEm100Anos;
    const int32_t q4 = r / kDiasEm4Anos;
    r %= kDiasEm4Anos;
    const int32_t q1 = std::min(r / 365, 3);
    r -= q1 * 365;
    const int32_t ano = q400 * 400 + q100 * 100 + q4 * 4 + q1 + 1;
    const auto& antes = kDiasAntesDoMes[AnoBissexto(ano)];
    // antes[mes] is the zero-based first day of the month after mes, so the loop stops at the
    // month that contains r.
    int32_t mes = 1;
    while (mes < 12 && r >= antes[mes]) ++mes;
    saida[0] = ano;
    saida[1] = mes;
    saida[2] = r - antes[mes - 1] + 1;
}

int32_t SomaDiasData(const char* data, int32_t n, char* saida) {
    if (!saida) return -1;
    int32_t ano = 0, mes = 0, dia = 0;
    if (data) {
        if (!LeDataAAAAMMDD(data, ano, mes, dia)) return -1;
    } else {
        plat::DataHora dh{};
        plat::DataHoraLocal(dh);
        ano = dh.ano;
        mes = dh.mes;
        dia = dh.dia;
    }
    const int32_t base = DataParaNumeroDias(ano, mes, dia);
    // DataParaNumeroDias returns 0 for year 0, which is refused here.
    if (base < 1) return -1;
    // Added in 64 bits so that a large n cannot overflow. Only the upper end needs a test: a
    // result below 1 still fits in int32_t, and NumeroDiasParaData turns it into year 0, refused
    // below.
    const int64_t alvo = static_cast<int64_t>(base) + n;
    if (alvo > std::numeric_limits<int32_t>::max()) return -1;
    int32_t d[3];
    NumeroDiasParaData(d, static_cast<int32_t>(alvo));
    // Keeps the year within four digits, which the 9-byte result depends on. saida is written only
    // on success; 20240228 plus 2 gives 20240301.
    if (d[0] < 1 || d[0] > 9999) return -1;
    EscreveDataAAAAMMDD(saida, d[0], d[1], d[2]);
    return 0;
}

int32_t CalculaDiasEntreDatas(int32_t dia1, int32_t mes1, int32_t ano1, int32_t dia2,
                              int32_t mes2) {
    if (dia1 < 1 || dia1 > 31 || dia2 < 1 || dia2 > 31) return -1;
    if (mes1 < 1 || mes1 > 12 || mes2 < 1 || mes2 > 12) return -1;
    if (mes1 == mes2) return dia1 - dia2;
    int32_t soma = 0, mes = mes1, ano = ano1;
    // Walks back month by month, adding each length up to and including mes2. From 5 January back
    // to 20 November: 31 + 30 = 61, then 61 - 20 + 5 = 46. The months differ and are in range, so
    // the loop ends within eleven steps; the year matters only for February.
    do {
        if (--mes == 0) {
            mes = 12;
            --ano;
        }
        soma += DiasNoMes(mes, ano);
    } while (mes != mes2);
    return soma - dia2 + dia1;
}

char* ExpandeMarcasDataHora(char* texto) {
    if (!texto) return texto;
    plat::DataHora dh{};
    plat::DataHoraLocal(dh);
    return ExpandeMarcasDataHoraEm(texto, dh);
}

char* ExpandeMarcasDataHoraEm(char* texto, const plat::DataHora& dh) {
    if (!texto) return texto;
    // Most names hold no mark at all.
    if (!std::strchr(texto, '<')) return texto;
    struct Marca {
        const char* marca;
        int32_t valor;
        int32_t largura;
    };
    // The two year marks cannot be confused, since "<YYYY/>" does not contain "<YY/>". For 2007
    // they give "2007" and "07".
    const Marca marcas[] = {{"<YYYY/>", dh.ano, 4}, {"<YY/>", dh.ano % 100, 2},
                            {"<MM/>", dh.mes, 2},   {"<DD/>", dh.dia, 2},
                            {"<HH/>", dh.hora, 2},  {"<NN/>", dh.minuto, 2},
                            {"<SS/>", dh.segundo, 2}};
    for (const Marca& m : marcas) {
        char valor[8];
        *EscreveZeros(valor, SemSinal(m.valor), m.largura) = '\0';
        // Every mark is longer than its value: the text only shrinks.
        SubstituiTexto(texto, std::strlen(texto) + 1, m.marca, valor);
    }
    return texto;
}

char* ExtraiCampoPorPadrao(const char* nome, char* saida, const char* modelo,
                           const char* marcador) {
    if (!nome || !saida || !modelo || !marcador || !*marcador) return nullptr;
    const char* p = std::strstr(modelo, marcador);
    if (!p) return nullptr;
    // The model only supplies a position. With modelo "LOGAAAAMMDD.TXT" and marcador "AAAAMMDD",
    // pos is 3 and n is 8, so nome "LOG20240315.TXT" gives "20240315". Only the first occurrence
    // of the marker counts.
    const auto pos = static_cast<std::size_t>(p - modelo);
    const std::size_t n = std::strlen(marcador);
    if (std::strlen(nome) < pos + n) return nullptr;
    std::memcpy(saida, nome + pos, n);
    saida[n] = '\0';
    return saida;
}

// ---- Fixed-width fields ----

char* MantemSomenteDigitos(char* texto) {
    if (!texto || std::strlen(texto) < 2) return texto;
    // The write position never passes the read position, so the text can be compacted in place.
    char* w = texto;
    for (const char* r = texto; *r; ++r)
        if (EhDigito(*r)) *w++ = *r;
    *w = '\0';
    return texto;
}

void CopiaCampoAlinhadoEsquerda(char** ponteiro, const char* texto, int32_t largura) {
    if (!ponteiro || !*ponteiro || largura <= 0) return;
    const auto w = static_cast<std::size_t>(largura);
    // Stops at largura characters, so a text that fills the field needs no terminator.
    std::size_t n = 0;
    if (texto)
        while (n < w && texto[n]) ++n;
    std::memcpy(*ponteiro, texto ? texto : "", n);
    std::memset(*ponteiro + n, ' ', w - n);
    *ponteiro += w;
}

namespace {
int32_t CopiaDireita(char** ponteiro, const char* texto, int32_t largura, bool final) {
    if (!ponteiro || !*ponteiro || largura <= 0) return 0;
    const auto w = static_cast<std::size_t>(largura);
    const std::size_t tamanho = texto ? std::strlen(texto) : 0;
    const std::size_t n = std::min(tamanho, w);
    // The two public variants differ only when the text is too long: "12345" in width 3 gives
    // "123", or "345" when final is set. A short text is the same in both: "42" in width 5 gives
    // "00042" and returns 2.
    const char* origem = texto ? texto + (final ? tamanho - n : 0) : "";
    std::memset(*ponteiro, '0', w - n);
    std::memcpy(*ponteiro + (w - n), origem, n);
    *ponteiro += w;
    return static_cast<int32_t>(n);
}
} // namespace

int32_t CopiaCampoAlinhadoDireita(char** ponteiro, const char* texto, int32_t largura) {
    return CopiaDireita(ponteiro, texto, largura, false);
}

int32_t CopiaCampoFinalAlinhadoDireita(char** ponteiro, const char* texto, int32_t largura) {
    return CopiaDireita(ponteiro, texto, largura, true);
}

// ---- CRC ----

namespace {

// CRC of each byte value alone (polynomial 0x1021, no reflection), built at compile time.
constexpr std::array<uint16_t, 256> MontaTabelaCrc16() {
    std::array<uint16_t, 256> t{};
    for (uint32_t v = 0; v < 256; ++v) {
        // The byte sits in the top half of the 16-bit register and is shifted out in eight steps.
        // Bits pushed above the 16th never return to the test and are dropped by the cast below.
        uint32_t crc = v << 8;
        for (int32_t b = 0; b < 8; ++b)
            crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
        t[v] = static_cast<uint16_t>(crc);
    }
    return t;
}
constexpr std::array<uint16_t, 256> kTabelaCrc16 = MontaTabelaCrc16();
static_assert(kTabelaCrc16[1] == 0x1021 && kTabelaCrc16[255] == 0x1EF0);

} // namespace

uint16_t CalculaCrc16(const uint8_t* dados, int32_t n) {
    return CalculaCrc16Inicial(dados, n, 0);
}

uint16_t CalculaCrc16Inicial(const uint8_t* dados, int32_t n, uint16_t inicial) {
    if (!dados || n < 1) return inicial;
    uint32_t crc = inicial;
    // The top byte of the register, combined with the data byte, selects the table entry. With no
    // final XOR, the result for one piece can be passed as inicial for the next, giving the CRC of
    // both joined.
    for (int32_t i = 0; i < n; ++i)
        crc = ((crc << 8) ^ kTabelaCrc16[((crc >> 8) ^ dados[i]) & 0xFFu]) & 0xFFFFu;
    return static_cast<uint16_t>(crc);
}
