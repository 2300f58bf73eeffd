/*
 * Reads and writes tag-length-value items with one set of routines for raw bytes and hex text, and
 * answers length and format questions about tags from constant tables. Reading is layered: the
 * byte reader checks bounds and steps one unit, the tag and length readers build on it, and the
 * search walks item by item, asking the format table which values to descend into. The search
 * wrappers return pointers into the caller's data, so that data must outlive the result. Writing
 * goes the other way: the value is prepared in a buffer that is wiped on release, then the header,
 * and the destination is touched only once the whole item is known to fit. The only static data
 * are constant tables.
 */
#include "foundation/FuncoesTlv.h"

#include "foundation/FuncoesString.h"

#include <cstring>
#include <vector>

namespace {

// Positions and lengths in the readers are counted in these units, so two data bytes are 2 in
// binary mode and 4 in hex mode.
int32_t Unidade(TlvModo modo) {
    return modo == TlvModo::TextoHex ? 2 : 1;
}

// Takes upper and lower case. The -1 cannot be confused with a digit value, which is 0 to 15, so
// callers test for a negative result.
int32_t ValorHex(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A work buffer that may hold card data: wiped before it is released.
struct BufferApagado {
    // Size this once per use: growing it after it is filled could move the contents and release
    // the old block without wiping it. Each branch of MontaValor makes a single assign for that
    // reason.
    std::vector<char> b;
    ~BufferApagado() {
        if (!b.empty()) ApagaBufferSeguro(b.data(), b.size());
    }
};

// Both ends are included, so a single tag is a range with de equal to ate.
struct FaixaTag {
    uint16_t de, ate;
    int8_t valor;
};

// Linear search where the first matching row wins, so order matters if ranges ever overlap. The
// caller picks ausente to be a value its table does not use: -1 for lengths, 0 for formats.
int32_t ProcuraFaixa(const FaixaTag* tabela, std::size_t n, uint16_t tag, int32_t ausente) {
    for (std::size_t i = 0; i < n; ++i)
        if (tag >= tabela[i].de && tag <= tabela[i].ate) return tabela[i].valor;
    return ausente;
}

// Takes the row count from the array type, so a table can gain or lose rows without a separate
// count to update.
template <std::size_t N>
int32_t ProcuraFaixa(const FaixaTag (&tabela)[N], uint16_t tag, int32_t ausente) {
    return ProcuraFaixa(tabela, N, tag, ausente);
}

#define TAG1(t, v) {t, t, v}

// Lengths are in bytes even when the item is hex text: 0x9F02 gives 6, which is 12 hex characters.
constexpr FaixaTag kTamanhosFixos[] = {
    TAG1(0x87, 1), TAG1(0x88, 1), TAG1(0x8F, 1), TAG1(0x9C, 1), TAG1(0x5F34, 1),
    TAG1(0x5F36, 1), TAG1(0x9F11, 1), TAG1(0x9F14, 1), TAG1(0x9F17, 1), TAG1(0x9F22, 1),
    TAG1(0x9F23, 1), TAG1(0x9F27, 1), TAG1(0x9F35, 1), TAG1(0x9F39, 1), TAG1(0x9F3D, 1),
    TAG1(0x9F44, 1), TAG1(0x9F53, 1),
    TAG1(0x82, 2), TAG1(0x8A, 2), TAG1(0x9B, 2), TAG1(0x5F28, 2), TAG1(0x5F2A, 2),
    TAG1(0x5F30, 2), TAG1(0x9F07, 2), TAG1(0x9F08, 2), TAG1(0x9F09, 2), TAG1(0x9F13, 2),
    TAG1(0x9F15, 2), TAG1(0x9F1A, 2), TAG1(0x9F36, 2), TAG1(0x9F3C, 2), TAG1(0x9F42, 2),
    TAG1(0x9F45, 2),
    TAG1(0x9A, 3), TAG1(0x5F24, 3), TAG1(0x5F25, 3), TAG1(0x9F21, 3), TAG1(0x9F33, 3),
    TAG1(0x9F34, 3),
    TAG1(0x81, 4), TAG1(0x9F04, 4), TAG1(0x9F18, 4), TAG1(0x9F1B, 4), TAG1(0x9F37, 4),
    TAG1(0x9F3A, 4),
    TAG1(0x95, 5), TAG1(0x9F0D, 5), TAG1(0x9F0E, 5), TAG1(0x9F0F, 5), TAG1(0x9F40, 5),
    TAG1(0x89, 6), TAG1(0x9F01, 6), TAG1(0x9F02, 6), TAG1(0x9F03, 6),
    TAG1(0x9F1C, 8), TAG1(0x9F1E, 8), TAG1(0x9F26, 8),
    TAG1(0x9F16, 15),
    TAG1(0x98, 20),
};

// Class 5 also steers TlvBuscaTagRecursiva: adding or removing such a row changes which values are
// searched inside. Class 6 values are stepped over whole.
constexpr FaixaTag kFormatos[] = {
    // 1 alphanumeric
    TAG1(0x50, 1), TAG1(0x89, 1), TAG1(0x8A, 1), TAG1(0x5F20, 1), TAG1(0x5F2D, 1),
    TAG1(0x9F0B, 1), TAG1(0x9F12, 1), TAG1(0x9F16, 1), TAG1(0x9F1C, 1), TAG1(0x9F1E, 1),
    TAG1(0x9F1F, 1), TAG1(0x9F53, 1),
    // 2 binary
    TAG1(0x4F, 2), TAG1(0x52, 2), TAG1(0x57, 2), TAG1(0x81, 2), TAG1(0x82, 2), TAG1(0x83, 2),
    TAG1(0x84, 2), TAG1(0x86, 2), TAG1(0x87, 2), TAG1(0x88, 2), TAG1(0x8C, 2), TAG1(0x8D, 2),
    TAG1(0x8E, 2), TAG1(0x90, 2), TAG1(0x91, 2), TAG1(0x92, 2), TAG1(0x93, 2), TAG1(0x95, 2),
    TAG1(0x97, 2), TAG1(0x99, 2), TAG1(0x9B, 2), TAG1(0x9D, 2), {0x9F04, 0x9F09, 2},
    {0x9F0D, 0x9F10, 2}, TAG1(0x9F13, 2), TAG1(0x9F14, 2), TAG1(0x9F17, 2), TAG1(0x9F18, 2),
    TAG1(0x9F1B, 2), TAG1(0x9F1D, 2), TAG1(0x9F22, 2), TAG1(0x9F23, 2), TAG1(0x9F26, 2),
    TAG1(0x9F27, 2), {0x9F2D, 0x9F2F, 2}, TAG1(0x9F32, 2), TAG1(0x9F33, 2), TAG1(0x9F34, 2),
    TAG1(0x9F36, 2), TAG1(0x9F37, 2), TAG1(0x9F38, 2), TAG1(0x9F3A, 2), TAG1(0x9F40, 2),
    {0x9F45, 0x9F4C, 2}, TAG1(0x98, 2),
    // 3 numeric
    TAG1(0x8F, 3), TAG1(0x9A, 3), TAG1(0x9C, 3), TAG1(0x5F24, 3), TAG1(0x5F25, 3),
    TAG1(0x5F28, 3), TAG1(0x5F2A, 3), TAG1(0x5F30, 3), TAG1(0x5F34, 3), TAG1(0x5F36, 3),
    TAG1(0x9F01, 3), TAG1(0x9F02, 3), TAG1(0x9F03, 3), TAG1(0x9F11, 3), TAG1(0x9F15, 3),
    TAG1(0x9F1A, 3), TAG1(0x9F21, 3), TAG1(0x9F35, 3), TAG1(0x9F39, 3), TAG1(0x9F3B, 3),
    TAG1(0x9F3C, 3), TAG1(0x9F3D, 3), TAG1(0x9F41, 3), TAG1(0x9F42, 3), TAG1(0x9F43, 3),
    TAG1(0x9F44, 3),
    // 4 compressed numeric
    TAG1(0x5A, 4), TAG1(0x9F20, 4),
    // 5 constructed templates, searched inside
    TAG1(0x61, 5), TAG1(0x6F, 5), TAG1(0x70, 5), TAG1(0x71, 5), TAG1(0x72, 5), TAG1(0x77, 5),
    TAG1(0x80, 5), TAG1(0xA5, 5),
    // 6
    TAG1(0x73, 6), TAG1(0x94, 6), TAG1(0xBF0C, 6),
};

#undef TAG1

// Lengths of the private tags 9F50-9F7F and DF50-DF7F, by the low byte from 0x50.
constexpr int8_t kTamanhosNPTC[0x30] = {
    -1, -1, -1, 1,  1,  -1, -1, -1, -1, 2,  -1, -1, -1, -1, 6,  1,  // 50-5F
    3,  4,  6,  8,  2,  30, -1, -1, 5,  -1, -1, 10, -1, -1, -1, 1,  // 60-6F
    1,  5,  1,  5,  -1, -1, 1,  -1, 6,  6,  1,  3,  4,  1,  20, 4,  // 70-7F
};

// Formats of the private tags DF50-DF7F, by the low byte from 0x50.
constexpr int8_t kFormatosNPTC[0x30] = {
    1, 1, 2, 2, 2, 2, 2, 2, 4, 3, 1, 1, 1, 1, 3, 2, // 50-5F
    3, 2, 3, 3, 3, 2, 2, 2, 3, 2, 2, 4, 2, 2, 1, 2, // 60-6F
    3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 3, 3, 3, 2, 2, 2, // 70-7F
};

// Hex text of the value of an item and its length in bytes; false when valor is not hex
// text in a format that takes it as such.
bool MontaValor(int32_t formato, int32_t fixo, const char* valor, BufferApagado& hex,
                int32_t& bytes) {
    const std::size_t n = std::strlen(valor);
    // With fixo 6, "1234" becomes "000000001234" and bytes is 6. A longer text loses its leading
    // characters, keeping the last 12.
    if (formato == 3) {
        if (fixo > 0) {
            const std::size_t largura = 2 * static_cast<std::size_t>(fixo);
            hex.b.assign(largura, '0');
            if (n >= largura)
                std::memcpy(hex.b.data(), valor + (n - largura), largura);
            else
                std::memcpy(hex.b.data() + (largura - n), valor, n);
            bytes = fixo;
        } else {
            // Two digits fill a byte, so an odd count needs one zero in front: "123" becomes
            // "0123", 2 bytes. Empty text gives an empty value of 0 bytes.
            const std::size_t zero = n % 2;
            hex.b.assign(n + zero, '0');
            if (n > 0) std::memcpy(hex.b.data() + zero, valor, n);
            bytes = static_cast<int32_t>((n + 1) / 2);
        }
        return true;
    }
    // With fixo 3, "AB" becomes "414220": two characters converted, then one blank (0x20) written
    // as the digits '2' and '0'. Without a fixed length the width is that of the text.
    if (formato == 1) {
        const std::size_t largura = fixo > 0 ? static_cast<std::size_t>(fixo) : n;
        const std::size_t copia = n < largura ? n : largura;
        hex.b.assign(2 * largura, '\0');
        BytesParaHex(hex.b.data(), reinterpret_cast<const uint8_t*>(valor), copia);
        for (std::size_t i = copia; i < largura; ++i) {
            hex.b[2 * i] = '2';
            hex.b[2 * i + 1] = '0';
        }
        bytes = static_cast<int32_t>(largura);
        return true;
    }
    // The text is copied as it stands, so it must already be whole bytes of hex digits. fixo is
    // not applied here, and empty text passes as a value of 0 bytes.
    if (n % 2 != 0) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (ValorHex(static_cast<uint8_t>(valor[i])) < 0) return false;
    hex.b.assign(valor, valor + n);
    bytes = static_cast<int32_t>(n / 2);
    return true;
}

} // namespace

int32_t TlvLeByte(const uint8_t* dados, int32_t tamanho, TlvModo modo, int32_t* contador) {
    if (!dados || !contador) return -1;
    const int32_t pos = *contador;
    const int32_t u = Unidade(modo);
    // Comparing with tamanho - u instead of adding to pos avoids integer overflow, and testing
    // tamanho < u first keeps the difference from going negative. In hex mode with tamanho 5, pos
    // 4 fails because 4 > 3: half a byte is not read. On failure *contador keeps its value.
    if (pos < 0 || tamanho < u || pos > tamanho - u) return -1;
    int32_t v = dados[pos];
    if (modo == TlvModo::TextoHex) {
        const int32_t alto = ValorHex(dados[pos]);
        const int32_t baixo = ValorHex(dados[pos + 1]);
        if (alto < 0 || baixo < 0) return -1;
        v = alto << 4 | baixo;
    }
    *contador = pos + u;
    return v;
}

int32_t TlvLeTag(const uint8_t* dados, int32_t tamanho, TlvModo modo, uint16_t* tag) {
    if (!tag) return 0;
    int32_t pos = 0;
    const int32_t primeiro = TlvLeByte(dados, tamanho, modo, &pos);
    if (primeiro < 0) return 0;
    int32_t valor = primeiro;
    // 0x9F has its low five bits set, so 9F 02 reads as 0x9F02; 0x5A does not and stands alone.
    if ((primeiro & 0x1F) == 0x1F) {
        const int32_t segundo = TlvLeByte(dados, tamanho, modo, &pos);
        // The high bit of the second byte announces a third, which a uint16_t tag could not hold.
        if (segundo < 0 || (segundo & 0x80)) return 0;
        valor = primeiro << 8 | segundo;
    }
    *tag = static_cast<uint16_t>(valor);
    return pos;
}

int32_t TlvLeTamanho(const uint8_t* dados, int32_t tamanho, TlvModo modo, int32_t* valor) {
    if (!valor) return 0;
    int32_t pos = 0;
    const int32_t primeiro = TlvLeByte(dados, tamanho, modo, &pos);
    if (primeiro < 0) return 0;
    int32_t n = primeiro;
    if (primeiro >= 0x80) {
        const int32_t seguem = primeiro - 0x80;
        // Only one or two length bytes are taken, which also rejects 0x80, the indefinite form,
        // where seguem is 0. The result therefore stays at or below 0xFFFF bytes and doubling it
        // for hex cannot overflow.
        if (seguem != 1 && seguem != 2) return 0;
        n = 0;
        for (int32_t i = 0; i < seguem; ++i) {
            const int32_t b = TlvLeByte(dados, tamanho, modo, &pos);
            if (b < 0) return 0;
            // For 82 01 2C, n goes 0, 1, 300; in hex mode *valor is then 600 characters.
            n = n << 8 | b;
        }
    }
    *valor = n * Unidade(modo);
    return pos;
}

int32_t TlvBuscaTagRecursiva(const uint8_t* dados, int32_t tamanho, TlvModo modo, uint16_t tag,
                             TlvResultado* resultado) {
    if (!dados || tamanho < 1 || !resultado) return -1;
    // Ends of the templates being walked, the innermost last; a walk of its own instead of
    // recursion, so a deep nest of templates cannot exhaust the stack.
    std::vector<int32_t> fins;
    // pos and fim bound the level being read. For 70 04 5A 02 12 34 and tag 0x5A, the walk enters
    // 0x70 with pos 2 and fim 6, then finds 5A with its value at offset 4 and tamanhoItem 4. Each
    // turn either moves past at least a tag and a length or closes a level, so the loop ends.
    int32_t pos = 0;
    int32_t fim = tamanho;
    for (;;) {
        uint16_t t = 0;
        int32_t valor = 0;
        const int32_t nTag = pos < fim ? TlvLeTag(dados + pos, fim - pos, modo, &t) : 0;
        const int32_t nTamanho =
            nTag ? TlvLeTamanho(dados + pos + nTag, fim - pos - nTag, modo, &valor) : 0;
        // nTamanho is also 0 when no tag was read, so this one test covers the end of the level, a
        // bad tag and a bad length. The value is measured against the innermost template, so an
        // item cannot run past its parent.
        if (nTamanho == 0 || valor > fim - pos - nTag - nTamanho) {
            // The level is over, or the rest of it is malformed: the walk goes on after the
            // template that held it.
            if (fins.empty()) return -2;
            // pos must take the inner end before fim is replaced by the outer one, or the rest of
            // the outer level would be skipped.
            pos = fim;
            fim = fins.back();
            fins.pop_back();
            continue;
        }
        const int32_t inicioValor = pos + nTag + nTamanho;
        // Compared before descending, so a template can itself be the tag sought, and an outer
        // item wins over one nested in it.
        if (t == tag) {
            resultado->tamanhoItem = nTag + nTamanho + valor;
            resultado->tamanhoValor = valor;
            resultado->inicioTag = dados + pos;
            resultado->inicioValor = dados + inicioValor;
            return 0;
        }
        if (TlvFormatoTag(t) == 5 && valor > 0) {
            fins.push_back(fim);
            fim = inicioValor + valor;
            pos = inicioValor;
            continue;
        }
        pos = inicioValor + valor;
    }
}

// An item with an empty value gives a non-null pointer and length 0, so test the pointer, not the
// length, to know whether the tag is present.
const uint8_t* TlvBuscaTagModo(const uint8_t* dados, int32_t tamanho, TlvModo modo,
                               uint16_t tag, int32_t* tamanhoValor) {
    TlvResultado r{};
    const bool achou = TlvBuscaTagRecursiva(dados, tamanho, modo, tag, &r) == 0;
    if (tamanhoValor) *tamanhoValor = achou ? r.tamanhoValor : 0;
    return achou ? r.inicioValor : nullptr;
}

const uint8_t* TlvBuscaTag(const uint8_t* dados, int32_t tamanho, uint16_t tag,
                           int32_t* tamanhoValor) {
    return TlvBuscaTagModo(dados, tamanho, TlvModo::Binario, tag, tamanhoValor);
}

// The result points into texto and is not terminated at the end of the value: use *tamanhoValor.
// Null text counts as length 0 and finds nothing.
const char* TlvBuscaTagHex(const char* texto, uint16_t tag, int32_t* tamanhoValor) {
    const std::size_t n = texto ? std::strlen(texto) : 0;
    const int32_t tamanho = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n);
    return reinterpret_cast<const char*>(TlvBuscaTagModo(reinterpret_cast<const uint8_t*>(texto),
                                                         tamanho, TlvModo::TextoHex, tag,
                                                         tamanhoValor));
}

char* TlvAcrescentaCampo(char* texto, std::size_t tamanho, uint16_t tag, int32_t formato,
                         int32_t tamanhoFixo, const char* valor) {
    if (!texto || tamanho < 1) return nullptr;
    if (!valor) valor = "";
    // Zero or a negative length means no fixed length, so the -1 of TlvTamanhoFixoTag can be
    // passed on directly. The upper limit is the largest length two bytes can state, checked
    // before a buffer of that size is allocated.
    if (tamanhoFixo > 0xFFFF) return nullptr;
    BufferApagado hex;
    int32_t bytes = 0;
    if (!MontaValor(formato, tamanhoFixo, valor, hex, bytes) || bytes > 0xFFFF) return nullptr;

    // At most two tag bytes and three length bytes go here, 10 characters.
    char cabeca[16];
    int32_t c = 0;
    auto poeByte = [&](int32_t b) {
        cabeca[c++] = NibbleParaHex(static_cast<uint8_t>(b >> 4));
        cabeca[c++] = NibbleParaHex(static_cast<uint8_t>(b));
    };
    if (tag > 0xFF) poeByte(tag >> 8);
    poeByte(tag & 0xFF);
    // 300 bytes is 0x012C and gives 82 01 2C; 200 gives 81 C8; 6 gives just 06. The low byte is
    // common to the three forms and written last.
    if (bytes >= 0x100) {
        poeByte(0x82);
        poeByte(bytes >> 8);
    } else if (bytes >= 0x80) {
        poeByte(0x81);
    }
    poeByte(bytes & 0xFF);

    const std::size_t usado = std::strlen(texto);
    const std::size_t item = static_cast<std::size_t>(c) + hex.b.size();
    // One byte is kept for the NUL. usado >= tamanho is tested first because the unsigned
    // subtraction would otherwise wrap to a huge room. With tamanho 20 and usado 2, an
    // 18-character item fails, as only 17 are free.
    if (usado >= tamanho || item > tamanho - 1 - usado) return nullptr;
    std::memcpy(texto + usado, cabeca, static_cast<std::size_t>(c));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!hex.b.empty()) std::memcpy(texto + usado + c, hex.b.data(), hex.b.size());
    texto[usado + item] = '\0';
    return texto;
}

// For n = 10 the byte is 1 and the shift is 7 - 2 = 5, the third bit from the left.
int32_t TestaBitVetorBytes(const uint8_t* bytes, int32_t tamanho, int32_t n, int32_t padrao) {
    if (!bytes || n < 0 || n / 8 >= tamanho) return padrao;
    return (bytes[n / 8] >> (7 - n % 8)) & 1;
}

int32_t TlvTamanhoFixoTag(uint16_t tag) {
    return ProcuraFaixa(kTamanhosFixos, tag, -1);
}

int32_t TlvFormatoTag(uint16_t tag) {
    return ProcuraFaixa(kFormatos, tag, 0);
}

int32_t TamanhoTagNPTC(uint16_t tag) {
    // Handled apart because its low byte, 0x10, lies below the table.
    if (tag == 0x9F10) return 5;
    const int32_t alto = tag >> 8;
    const int32_t baixo = tag & 0xFF;
    // Keeps the index within the 0x30 entries. Both prefixes share the table: 0x9F65 and 0xDF65
    // each read entry 0x15, which is 30.
    if ((alto != 0x9F && alto != 0xDF) || baixo < 0x50 || baixo > 0x7F) return 0;
    return kTamanhosNPTC[baixo - 0x50];
}

int32_t FormatoTagNPTC(uint16_t tag) {
    // This tag lies beyond the end of the table, so it must be answered before the range test
    // turns it away.
    if (tag == 0xDFDA) return 1;
    // Unlike the lengths, formats cover only the DF prefix, so 0x9F65 gives 0 here. 0xDF58 reads
    // entry 8, which is 4.
    if (tag < 0xDF50 || tag > 0xDF7F) return 0;
    return kFormatosNPTC[tag - 0xDF50];
}
