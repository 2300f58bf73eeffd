/*
 * Turns the data block of a fleet chip card, together with the sale's items and product
 * descriptors, into one flat list of comma-separated key=value pairs, and then answers the sale's
 * questions from that list. LeBloco decodes the card's hex, MontaDadosCartaoNPTC reads its
 * elements bit by bit and writes the list, and the ObtemTexto and ObtemInteiro functions look keys
 * up in it. The plate, odometer and driver checks and the builder of the elements for the chip
 * work on the finished list, so it must be built first and its key names are a contract between
 * both halves. VerificaLinhaCreditoCartaoNPTC alone goes back to the card's own bytes. Nothing is
 * kept between calls.
 */
#include "networks/nptcdados.h"

#include "devices/ServicosDispositivos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTlv.h"
#include "foundation/ListaCamposTexto.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Counted in hex characters, so a block holds at most 512 bytes.
constexpr std::size_t kMaximoHex = 1024;
constexpr int32_t kMaximoCampo = 512;

// The card's data block as bytes.
struct Bloco {
    // Owns the data that every view returned by Tag points into, so the views are valid only while
    // this object lives and the vector is not resized.
    std::vector<uint8_t> bytes;

    // The element's value; empty when absent.
    std::basic_string_view<uint8_t> Tag(uint16_t tag) const {
        int32_t n = 0;
        const uint8_t* v =
            bytes.empty() ? nullptr
                          : TlvBuscaTag(bytes.data(), static_cast<int32_t>(bytes.size()), tag, &n);
        // A zero-length element is reported as absent, so a caller that finds the view non-empty
        // may read its first byte without a further check.
        if (!v || n <= 0) return {};
        return {v, static_cast<std::size_t>(n)};
    }
    bool Tem(uint16_t tag) const { return !Tag(tag).empty(); }
};

bool EhHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Item 07 of the "DPCHIP:" text, or the whole text; at most kMaximoHex hex characters, an
// odd or non-hex tail cut off.
Bloco LeBloco(const char* chip) {
    Bloco b;
    const char* hex = chip;
    std::size_t n = std::strlen(chip);
    if (const char* dp = std::strstr(chip, "DPCHIP:")) {
        const char* dados = nullptr;
        // With a "DPCHIP:" text only item 07 is decoded; without that item the block stays empty
        // and each Tag call finds nothing.
        const int32_t l = ObtemDadosDPCHIP(dp, "07", &dados);
        if (l <= 0 || !dados) return b;
        hex = dados;
        n = static_cast<std::size_t>(l);
    }
    n = std::min(n, kMaximoHex);
    std::size_t validos = 0;
    while (validos < n && EhHex(hex[validos]))
        ++validos;
    // Clears the lowest bit to keep whole bytes only: 7 valid characters become 6, which give 3
    // bytes.
    validos &= ~static_cast<std::size_t>(1);
    b.bytes.resize(validos / 2);
    if (validos) HexParaBytes(b.bytes.data(), hex, validos / 2);
    return b;
}

int32_t Parametro(const char* parametros, const char* nome, int32_t padrao) {
    // Without a parameter text the default applies, so callers may pass null.
    return parametros ? ObtemValorParametroInt(parametros, nome, padrao) : padrao;
}

// A text field of a key=value list ("" when absent).
std::string Campo(const char* texto, int32_t indice, const char* nome) {
    if (!texto || !*texto) return {};
    char valor[kMaximoCampo] = {};
    char* saida = valor;
    // Any failure of the lookup gives the same "" as an empty field; TemCampo is the way to tell
    // the two apart.
    if (ObtemValorCampoLista(texto, "PRODX:", indice, nome, &saida, sizeof valor) != 0) return {};
    return valor;
}
bool TemCampo(const char* texto, int32_t indice, const char* nome) {
    // The null buffer asks only whether the field exists, without copying its value.
    return texto && *texto && ObtemValorCampoLista(texto, "PRODX:", indice, nome, nullptr, 0) == 0;
}
int32_t CampoInt(const char* texto, int32_t indice, const char* nome, int32_t padrao) {
    if (!texto || !*texto) return padrao;
    return ObtemValorCampoListaInt(texto, "PRODX:", indice, nome, padrao);
}
// The number of records of a list (a record counts while it holds a field).
int32_t Registros(const char* texto) {
    if (!texto || !*texto) return 0;
    std::string_view t(texto);
    if (t.substr(0, 6) == "PRODX:") t.remove_prefix(6);
    int32_t n = 0;
    std::size_t p = 0;
    while (p <= t.size()) {
        const std::size_t fim = t.find("<#>", p);
        const std::string_view r = t.substr(p, fim == std::string_view::npos ? t.npos : fim - p);
        // Pieces without "=" are not counted, so a trailing separator adds nothing:
        // "PRODX:id=1<#>id=2<#>" gives 2.
        if (r.find('=') != std::string_view::npos) ++n;
        if (fim == std::string_view::npos) break;
        p = fim + 3;
    }
    return n;
}

// The card-data list being written: pairs after the first are preceded by ",".
struct Lista {
    std::string t;
    void Par(const char* chave, int64_t v) {
        if (!t.empty()) t += ',';
        t += chave;
        t += '=';
        t += std::to_string(v);
    }
    // Writes the value raw, without quotes or escapes, so it suits only text that cannot hold a
    // comma or a quote; its callers pass decimal or hex digits. Anything read as free text from
    // the card goes through Texto.
    void Tag(const char* chave, std::string_view v) {
        if (!t.empty()) t += ',';
        t += chave;
        t += '=';
        t += v;
    }
    // A text between double quotes, its quotes and line characters escaped so that nothing
    // of it reads as another key.
    void Texto(const char* chave, std::string_view v) {
        if (!t.empty()) t += ',';
        t += chave;
        t += "=\"";
        Escapa(t, v);
        t += '"';
    }
    static void Escapa(std::string& s, std::string_view v) {
        for (char c : v) {
            switch (c) {
            case '"':
                s += "\\\"";
                break;
            case '\n':
                s += "\\f";
                break;
            case '\r':
                s += "\\r";
                break;
            case '\t':
                s += "\\t";
                break;
            case '\\':
                s += '/';
                break; // a lone backslash has no escape of its own
            // Dropped, because the finished list is read as a C string and would end at this
            // character.
            case '\0':
                break;
            default:
                s += c;
                break;
            }
        }
    }
};

std::string TextoBytes(std::basic_string_view<uint8_t> v) {
    std::string s(reinterpret_cast<const char*>(v.data()), v.size());
    // Card texts may be padded with zero bytes; the text ends at the first one.
    s.erase(std::find(s.begin(), s.end(), '\0'), s.end());
    return s;
}

std::string Hex(std::basic_string_view<uint8_t> v) {
    std::string s(v.size() * 2, '0');
    if (!v.empty()) {
        // One character more than the digits, leaving room for a terminator that is not copied
        // into the result.
        std::vector<char> b(v.size() * 2 + 1);
        BytesParaHex(b.data(), v.data(), v.size());
        s.assign(b.data(), v.size() * 2);
    }
    for (char& c : s)
        c = ConverteCaracterMaiusculo(c);
    return s;
}

// Packed decimal, two digits a byte; -1 for a nibble above 9 or more than 9 digits.
int64_t Compactado(std::basic_string_view<uint8_t> v) {
    if (v.empty() || v.size() > 16) return -1;
    int64_t n = 0;
    int32_t digitos = 0;
    for (uint8_t b : v)
        for (uint8_t d : {static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 0x0F)}) {
            if (d > 9) return -1;
            // Leading zeros are skipped before digits are counted, so the bytes 00 00 12 34 give
            // 1234 and a long zero-padded field is not refused for its length.
            if (n == 0 && d == 0) continue;
            if (++digitos > 9) return -1;
            n = n * 10 + d;
        }
    return n;
}
std::string CompactadoTexto(std::basic_string_view<uint8_t> v) {
    const int64_t n = Compactado(v);
    // An absent or invalid field becomes "", which lets callers leave the key out of the list
    // instead of writing a wrong number.
    return n < 0 ? std::string() : std::to_string(n);
}

int64_t Potencia10(int32_t e) {
    int64_t p = 1;
    // Stops at 10^18, the largest power of ten an int64_t holds; a zero or negative exponent gives
    // 1.
    for (int32_t i = 0; i < e && i < 18; ++i)
        p *= 10;
    return p;
}

// a * b, false on overflow.
bool Multiplica(int64_t a, int64_t b, int64_t& r) {
    return !__builtin_mul_overflow(a, b, &r);
}

// One group of descriptors that share a key. idHost and dHost run in parallel: the same position
// in both describes the same host product.
struct Produto {
    std::string chave, id;
    std::vector<std::string> idHost, dHost;
};

// Environments: descriptors grouped by nSeq (by id when the first has none); each group of
// two or more host products is one.
int32_t MontaAmbientes(Lista& lista, const char* itens, const char* descritores) {
    const int32_t n = Registros(descritores);
    if (n < 1) return 0;
    // The first descriptor decides the grouping key for the whole list, so nSeq and id are never
    // mixed as keys.
    const bool porSeq = TemCampo(descritores, 0, "nSeq");
    std::vector<Produto> grupos;
    for (int32_t i = 0; i < n; ++i) {
        const std::string chave = Campo(descritores, i, porSeq ? "nSeq" : "id");
        auto g = std::find_if(grupos.begin(), grupos.end(),
                              [&](const Produto& p) { return p.chave == chave; });
        if (g == grupos.end()) {
            grupos.push_back({chave, {}, {}, {}});
            // Taken again after push_back, which may move the vector's elements and invalidate the
            // old iterator.
            g = grupos.end() - 1;
        }
        g->id = Campo(descritores, i, "id");
        g->idHost.push_back(Campo(descritores, i, "idHost"));
        g->dHost.push_back(Campo(descritores, i, "dHost"));
    }
    std::string ambientes;
    int32_t quantidade = 0;
    const int32_t nItens = Registros(itens);
    for (const Produto& g : grupos) {
        // A group with one host product leaves nothing to choose. It is skipped before the index
        // is taken, so the amb[] numbers stay consecutive.
        if (g.idHost.size() < 2) continue;
        const int32_t a = quantidade++;
        char b[64];
        std::snprintf(b, sizeof b, ",amb[%d].id=", a);
        ambientes += b;
        ambientes += g.id;
        std::snprintf(b, sizeof b, ",amb[%d].nSeq=", a);
        ambientes += b;
        ambientes += g.chave;
        for (int32_t i = 0; i < nItens; ++i)
            if (Campo(itens, i, "nSeq") == g.chave) {
                std::snprintf(b, sizeof b, ",amb[%d].d=\"", a);
                ambientes += b;
                Lista::Escapa(ambientes, Campo(itens, i, "d"));
                ambientes += '"';
                // The first sale item with this nSeq supplies the description; with no match the
                // "d" key is left out.
                break;
            }
        std::snprintf(b, sizeof b, ",amb[%d].q=%d", a, static_cast<int>(g.idHost.size()));
        ambientes += b;
        for (std::size_t k = 0; k < g.idHost.size(); ++k) {
            std::snprintf(b, sizeof b, ",amb[%d].idHost[%d]=%d", a, static_cast<int>(k),
                          ConverteTextoParaInt(g.idHost[k].c_str()));
            ambientes += b;
            std::snprintf(b, sizeof b, ",amb[%d].dHost[%d]=\"", a, static_cast<int>(k));
            ambientes += b;
            Lista::Escapa(ambientes, g.dHost[k]);
            ambientes += '"';
        }
    }
    // The groups were collected in a separate text so that their count can come before them. That
    // text starts with its own comma, which is right because Par has just written a pair.
    if (quantidade > 0) {
        lista.Par("amb.q", quantidade);
        lista.t += ambientes;
    }
    return quantidade;
}

// The sum of the sale items at 10^escala; -1 for an item without quantity or not
// computable.
bool SomaItens(const char* itens, int32_t vuExp, int32_t qExp, int32_t vtExp, int32_t escala,
               int64_t& soma) {
    // Brings each item to a common scale so that totals with different decimals can be added as
    // integers. With vu.exp=3, q.exp=2 and vt.exp=2 the scale is 5: a price of 5999 times a
    // quantity of 1000 gives 5999000, and a total of 5999 gives 5999 * 1000, the same 5999000.
    soma = 0;
    const int32_t n = Registros(itens);
    for (int32_t i = 0; i < n; ++i) {
        if (!TemCampo(itens, i, "q")) return false;
        const int64_t q = TextoParaInt64(Campo(itens, i, "q").c_str());
        if (q < 0) return false;
        const int64_t vt = TextoParaInt64(Campo(itens, i, "vt").c_str());
        int64_t total = 0;
        // An item's own total has priority; unit price times quantity is used only when the total
        // is absent or zero.
        if (vt != 0) {
            if (!Multiplica(vt, Potencia10(escala - std::max(vtExp, 0)), total)) return false;
        } else {
            const int64_t vu = TextoParaInt64(Campo(itens, i, "vu").c_str());
            int64_t p = 0;
            if (!Multiplica(vu, q, p) ||
                !Multiplica(p, Potencia10(escala - std::max(vuExp, 0) - std::max(qExp, 0)), total))
                return false;
        }
        if (__builtin_add_overflow(soma, total, &soma)) return false;
    }
    return true;
}

// Compares the sale amount with the sum of its items and returns the value of "StsMerc": 0 when
// accepted or when the credit line does not control goods, otherwise a negative code. The tests
// run in a fixed order and the first that fails decides, so an exceeded tank (-6) hides a wrong
// sum (-3).
int32_t ValidaMercadorias(const Lista& lista, bool ctrlMerc, bool excedeu, int32_t maxQtd,
                          const char* valor, const char* itens, int32_t vuExp, int32_t qExp,
                          int32_t vtExp, int32_t algoritmo) {
    if (!ctrlMerc) return 0;
    if (excedeu) return -6;
    (void)lista;
    // The scale is the larger of the total's decimals and those of price times quantity, which
    // keeps each exponent given to Potencia10 in SomaItens from being negative. Above 18 the power
    // of ten would no longer fit.
    const int32_t escala =
        std::max({std::max(vtExp, 0), std::max(vuExp, 0) + std::max(qExp, 0), 0});
    if (escala > 18) return -1;
    int64_t soma = 0;
    if (!SomaItens(itens, vuExp, qExp, vtExp, escala, soma)) return -1;
    // A limit of 0 means that the number of items is not checked.
    if (maxQtd >= 1 && Registros(itens) > maxQtd) return -2;
    char digitos[32] = {};
    ExtraiSoDigitos(valor ? valor : "", digitos, sizeof digitos);
    int64_t v = 0;
    // The amount carries vt.exp decimals, like the item totals, and is raised to the same scale
    // before the comparison. More than 18 digits are refused before they are converted.
    if (std::strlen(digitos) > 18 ||
        !Multiplica(TextoParaInt64(digitos), Potencia10(escala - std::max(vtExp, 0)), v))
        return -1;
    if (v <= 0) return -4;
    const int64_t diferenca = v > soma ? v - soma : soma - v;
    // Algorithm 2 tolerates a difference of up to one whole currency unit, since 10^escala stands
    // for 1 at this scale.
    if (algoritmo == 2) return diferenca > Potencia10(escala) ? -7 : 0;
    if (algoritmo == 100) return 0;
    int64_t cem = 0;
    if (!Multiplica(diferenca, 100, cem)) return -3;
    // The default tolerance is one percent of the amount, tested without division: for 100.00 at
    // scale 5, v is 10000000, so a difference of 100000 passes and 100001 gives -3.
    return cem > v ? -3 : 0;
}

} // namespace

// Changes the number of decimals of a digit string by cutting or appending digits, so it truncates
// and never rounds: "12345" from 3 to 2 decimals gives 1234, and "50" from 0 to 2 gives 5000.
// Returns -1 for null, empty or non-digit text, or for more than 18 significant digits. Negative
// decimals count as 0.
int64_t ReescalaNPTC(const char* digitos, int32_t casasDe, int32_t casasPara) {
    if (!digitos || !*digitos || !TextoSoDigitos(digitos)) return -1;
    std::string d(digitos);
    casasDe = std::max(casasDe, 0);
    casasPara = std::max(casasPara, 0);
    if (casasDe > casasPara)
        d = d.size() > static_cast<std::size_t>(casasDe - casasPara)
                ? d.substr(0, d.size() - static_cast<std::size_t>(casasDe - casasPara))
                : "0";
    else
        d.append(static_cast<std::size_t>(casasPara - casasDe), '0');
    // The length limit applies after leading zeros are gone, so zero-padded host fields pass.
    const std::size_t zeros = d.find_first_not_of('0');
    if (zeros == std::string::npos) return 0;
    if (d.size() - zeros > 18) return -1;
    return TextoParaInt64(d.c_str() + zeros);
}

// Writes the whole list into saida, which must have room for kTamanhoDadosNPTC bytes, and returns
// 0. On an oversized list it returns kNPTCListaExcedida and saida stays "". Elements missing from
// the card are not an error: their keys get defaults or are left out.
int32_t MontaDadosCartaoNPTC(const char* chip, const char* valor, const char* itens,
                             const char* descritores, const char* parametros, char* saida) {
    if (!chip || !saida) return kNPTCArgumento;
    saida[0] = '\0';
    const int32_t lc = Parametro(parametros, "lc", -1);
    const int32_t vtExp = Parametro(parametros, "vt.exp", -1);
    const int32_t qExp = Parametro(parametros, "q.exp", -1);
    const int32_t vuExp = Parametro(parametros, "vu.exp", -1);
    const int32_t algoritmo = Parametro(parametros, "CtrlMerc.Alg", 0);
    const Bloco b = LeBloco(chip);
    Lista l;

    // Application state.
    const auto df7d = b.Tag(0xDF7D);
    // Bit 0 of DF7D set gives 0; a clear bit or a missing element gives 1.
    l.Par("AppInv", !df7d.empty() && (df7d[0] & 0x01) ? 0 : 1);
    const auto df6f = b.Tag(0xDF6F);
    l.Par("off.q", df6f.empty() ? 0 : df6f[0]);

    // Credit lines: entries of S bytes after the size byte (S below 2 holds no entry).
    const auto df6c = b.Tag(0xDF6C);
    const std::size_t s = df6c.empty() ? 0 : df6c[0];
    // The guard on the size protects the reads of e[0] and e[1] below. Seven bytes with a size
    // byte of 2 hold (7 - 1) / 2 = 3 entries, and an incomplete last entry is ignored.
    const std::size_t entradas = s >= 2 ? (df6c.size() - 1) / s : 0;
    bool casou = false, ctrlMerc = false;
    for (std::size_t k = 0; k < entradas; ++k) {
        const uint8_t* e = df6c.data() + 1 + k * s;
        if (k == 0) l.Par("lc1", e[0]);
        // A card with a single credit line uses it whatever line was asked for; with several, the
        // number must match.
        if (e[0] == lc || entradas == 1) {
            l.Par("Ser", 1);
            l.Par("Saldo", (e[1] >> 7) & 1);
            l.Par("DU", (e[1] >> 6) & 1);
            l.Par("Sab", (e[1] >> 5) & 1);
            l.Par("Dom", (e[1] >> 4) & 1);
            l.Par("CtrlMerc", (e[1] >> 3) & 1);
            ctrlMerc = (e[1] >> 3) & 1;
            casou = true;
            break;
        }
    }
    // Without a match the caller gets the number of lines, so "lc.q" appears only when no line was
    // selected. "lc1" is written here only when the loop had no entry to write it from.
    if (!casou) {
        l.Par("lc.q", static_cast<int64_t>(entradas));
        if (entradas == 0) {
            l.Par("lc1", -1);
            l.Par("Ser", 0);
        }
    }

    const int32_t ambientes = MontaAmbientes(l, itens, descritores);

    // Controls of the vehicle and the driver.
    const auto df67 = b.Tag(0xDF67);
    const auto df66 = b.Tag(0xDF66);
    // The top two bits choose the card's mode: 0 and 1 are kept, and both other values, like a
    // missing element, become -1.
    const int32_t modo = df67.empty() ? -1 : (df67[0] >> 6) == 0 ? 0 : (df67[0] >> 6) == 1 ? 1 : -1;
    if (df67.size() >= 2)
        l.Par("TipoCartao", (df67[1] >> 6) == 0 ? 0 : (df67[1] >> 6) == 1 ? 1 : 2);
    // Descriptors carry the host product numbers when there are any; otherwise the sale items
    // themselves are searched for them.
    const char* produtos = descritores && Registros(descritores) > 0 ? descritores : itens;
    const int32_t nProdutos = Registros(produtos);
    int32_t contados = 0;
    int64_t merc = 0, qtd = 0, ramo = 0;
    bool combustivel = false;
    for (int32_t i = 0; i < nProdutos; ++i) {
        const int32_t idHost = CampoInt(produtos, i, "idHost", -1);
        if (idHost < 0) continue;
        if (contados++ == 0) {
            merc = idHost;
            // The quantity is sent with two decimals whatever q.exp is; a missing or unusable one
            // becomes 0 instead of the -1 of ReescalaNPTC.
            qtd = std::max<int64_t>(ReescalaNPTC(Campo(produtos, i, "q").c_str(), qExp, 2), 0);
            ramo = CampoInt(produtos, i, "r", 0);
        }
        // Host products 101 to 132 are the ones the tank masks below can address, one bit each;
        // without one of them no hour or kilometre reading is requested.
        if (idHost >= 101 && idHost <= 132) combustivel = true;
    }
    // With environments the product is still to be chosen, so all three are -1 and
    // MontaTagsGoOnChipNPTC takes them from its parameters instead. Two or more products under
    // goods control are sent as one collective product.
    if (ambientes >= 1)
        merc = qtd = ramo = -1;
    else if (ctrlMerc && contados >= 2)
        merc = 99999, qtd = 0, ramo = 99;
    l.Par("Merc", merc);
    l.Par("Qtd", qtd);
    l.Par("Ramo", ramo);

    int32_t maxQtd = 0;
    // Without both control elements each control is written as 0, so a reader finds the keys
    // present and switched off.
    if (df67.empty() || df66.empty()) {
        for (const char* k : {"HR", "KM", "CtrlHR", "CtrlKM", "DadosIncorretos", "Placa"})
            l.Par(k, 0);
        l.Texto("PlacaCmp", "");
        for (const char* k : {"MotDig", "CIU", "SenhaMot", "MotFixo", "Off"})
            l.Par(k, 0);
    } else {
        const uint8_t c = df66[0];
        const auto df70 = b.Tag(0xDF70);
        // Bits 4 and 5 name the reading under control: 1 for kilometres, 2 for hours.
        const int32_t k = (c >> 4) & 3;
        if (!df70.empty() && combustivel) {
            // A reading is requested only when its digit count in DF70 is not zero and its flag in
            // DF66 is set. The high nibble counts the digits of the hours, the low one those of
            // the kilometres: 0x56 means 5 and 6.
            const bool hr = (df70[0] >> 4) != 0 && (c & 0x80);
            const bool km = (df70[0] & 0x0F) != 0 && (c & 0x40);
            if (hr) {
                l.Par("DigHr", df70[0] >> 4);
                l.Par("HR", 1);
                l.Par("CtrlHR", k == 2);
            }
            if (km) {
                l.Par("DigKm", df70[0] & 0x0F);
                l.Par("KM", 1);
                l.Par("CtrlKM", k == 1);
            }
            l.Par("DadosIncorretos", (c >> 2) & 1);
            // The comma goes before the reading that comes second: the kilometres when hours are
            // controlled, otherwise the hours, and then only if kilometres are taken too.
            if (km && k == 2) l.Texto("preKm", ",");
            if (hr && k != 2 && km) l.Texto("preHr", ",");
        }
        if (const std::string u = CompactadoTexto(b.Tag(0xDF73)); !u.empty()) l.Tag("UltKmHr", u);
        std::string codMot;
        if (modo == 0) {
            l.Par("Placa", (c >> 3) & 1);
            std::string placa = TextoBytes(b.Tag(0x5F20));
            if (placa.size() > 15) placa.resize(15);
            l.Texto("PlacaCmp", placa);
            // The low two bits choose how the driver is identified. For 0 the answer lies in the
            // top three bits of the next byte, if the element has one; other values there add no
            // driver key.
            switch (c & 3) {
            case 0:
                if (df66.size() >= 2) {
                    const int32_t sub = df66[1] >> 5;
                    if (sub == 2) {
                        l.Par("MotDig", 1);
                        l.Par("SenhaMot", 1);
                    } else if (sub == 1) {
                        l.Par("MotFixo", 1);
                        // Held back and written after "CodCons" below; a code that is not valid
                        // packed decimal leaves the key out.
                        codMot = CompactadoTexto(b.Tag(0xDF5E));
                    }
                }
                break;
            case 1:
                l.Par("CIU", 1);
                break;
            case 2:
                l.Par("MotDig", 1);
                break;
            default:
                l.Par("CIU", 1);
                l.Par("SenhaMot", 1);
                break;
            }
        } else if (modo == 1 && (df67[0] & 0x20)) {
            l.Par("CodVeiculo", 1);
        }
        if (df67[0] & 0x10) l.Par("Off", 1);
        if (const auto df60 = b.Tag(0xDF60); !df60.empty()) l.Tag("CodCons", Hex(df60));
        if (!codMot.empty()) l.Tag("CodMot", codMot);
        if (ctrlMerc) {
            // A DF67 of one byte has no limit of its own, and one product is then allowed.
            maxQtd = df67.size() >= 2 ? (df67[1] & 7) : 1;
            l.Par("MaxQtdMerc", maxQtd);
        }
    }

    // Tanks and autonomy.
    bool excedeu = false;
    if (const auto df6a = b.Tag(0xDF6A); !df6a.empty()) {
        const int32_t q = std::max(qExp, 0);
        std::array<int64_t, 7> tanque{};
        std::array<bool, 7> visto{};
        // Each tank entry has 7 bytes: a 4-bit number, a 20-bit capacity and a 32-bit mask of
        // accepted products. The bytes 10 00 3C start tank 1 with a capacity of 60.
        const std::size_t nt = df6a.size() / 7;
        for (int32_t i = 0; i < nProdutos; ++i) {
            const int32_t idHost = CampoInt(produtos, i, "idHost", -1);
            const int32_t seq = CampoInt(produtos, i, "nSeq", -1);
            // The range check on seq comes before visto is indexed. Each nSeq counts once, so
            // several descriptors of one sale item do not add its volume again.
            if (idHost < 101 || idHost > 132 || seq < 0 || seq > 6 || visto[seq]) continue;
            visto[seq] = true;
            const int64_t quantidade =
                std::max<int64_t>(TextoParaInt64(Campo(itens, i, "q").c_str()), 0);
            const int32_t bit = idHost - 101;
            for (std::size_t j = 0; j < nt; ++j) {
                const uint8_t* e = df6a.data() + j * 7;
                const int32_t numero = e[0] >> 4;
                if (numero > 6 || !TestaBitVetorBytes(e + 3, 4, bit, 0)) continue;
                // The cap leaves room for one multiplication by the 12-bit factor used for the
                // autonomy, whose largest value is 4095.
                tanque[numero] = std::min<int64_t>(tanque[numero] + quantidade, INT64_MAX / 4096);
            }
        }
        if (ctrlMerc && modo != 1)
            for (std::size_t j = 0; j < nt && !excedeu; ++j) {
                const uint8_t* e = df6a.data() + j * 7;
                const int32_t numero = e[0] >> 4;
                if (numero > 6) continue;
                const int64_t capacidade = ((e[0] & 0x0F) << 16) | (e[1] << 8) | e[2];
                int64_t limite = 0;
                // The capacity is in whole units, so it is raised to the decimals of the
                // quantities: 60 with q.exp=2 becomes 6000, which a quantity of 6000 still meets
                // and 6001 exceeds.
                if (Multiplica(capacidade, Potencia10(q), limite) && limite < tanque[numero]) {
                    excedeu = true;
                    l.Par("ExcedeuTanque", 1);
                }
            }
        int64_t autonomia = 0;
        const auto df69 = b.Tag(0xDF69);
        // Two bytes per entry: a 4-bit tank number and a 12-bit factor. The bytes 10 0A give tank
        // 1 a factor of 10; with 50.00 units sold that is 10 * 5000, and dividing by 100 at the
        // end gives 500. Dividing last keeps the decimals of the quantity in the sum.
        for (std::size_t j = 0; j + 2 <= df69.size(); j += 2) {
            const int32_t numero = df69[j] >> 4;
            if (numero > 6) continue;
            const int64_t fator = ((df69[j] & 0x0F) << 8) | df69[j + 1];
            autonomia += fator * tanque[numero];
        }
        l.Par("AutonEsp", autonomia / Potencia10(q));
    }

    // Questions of the current credit line.
    if (lc >= 0) {
        const auto df77 = b.Tag(0xDF77);
        // Walks records made of a line number, a length and that many bytes. The loop condition
        // guarantees both header bytes, and a length running past the element ends the walk.
        for (std::size_t p = 0; p + 2 <= df77.size();) {
            const std::size_t n = df77[p + 1];
            if (p + 2 + n > df77.size()) break;
            if (df77[p] == lc) {
                std::string perg;
                // Each question takes 19 bytes: its number, a byte with two 4-bit values, a flag
                // byte and 16 characters of text. An incomplete last question is ignored.
                for (std::size_t k = 0; k + 19 <= n; k += 19) {
                    const uint8_t* q = df77.data() + p + 2 + k;
                    std::string texto(reinterpret_cast<const char*>(q + 3), 16);
                    texto.erase(std::find(texto.begin(), texto.end(), '\0'), texto.end());
                    RemoveEspacosExtremos(texto.data());
                    // The trimming works in place on the C string, so the std::string must be cut
                    // to the new length or it would keep the old tail.
                    texto.resize(std::strlen(texto.c_str()));
                    // The type is a decimal code built from flags: 0x34 has 0x04 (+100), 0x10
                    // (+1000) and 1 in its top three bits (+2), which gives 11102.
                    int32_t tipo = 10000;
                    if (q[2] & 0x04) tipo += 100;
                    if (q[2] & 0x10) tipo += 1000;
                    if (const int32_t f = q[2] >> 5; f <= 3) tipo += f + 1;
                    char b1[32];
                    std::snprintf(b1, sizeof b1, "PERG:%d,", q[0]);
                    perg += b1;
                    perg += texto;
                    std::snprintf(b1, sizeof b1, ",%d,%d,%d;", tipo, q[1] >> 4, q[1] & 0x0F);
                    perg += b1;
                }
                if (!perg.empty()) l.Texto("Perg", perg);
                break;
            }
            p += 2 + n;
        }
    }

    // Written only now because it depends on the credit line's control flag, the item limit and
    // the tank check, all found above.
    l.Par("StsMerc", ValidaMercadorias(l, ctrlMerc, excedeu, maxQtd, valor, itens, vuExp, qExp,
                                       vtExp, algoritmo));

    // The establishment.
    constexpr std::pair<uint16_t, const char*> kEstabelecimento[] = {
        {0xDF6E, "e.Razao"},  {0xDF5C, "e.End"},    {0xDF5B, "e.CNPJ"},
        {0xDF50, "e.Comuna"}, {0xDF51, "e.Cidade"}, {0xDF5A, "e.AtvDesc"}};
    for (const auto& [tag, chave] : kEstabelecimento)
        if (const auto v = b.Tag(tag); !v.empty()) l.Texto(chave, TextoBytes(v));
    if (const auto v = b.Tag(0xDF59); !v.empty()) {
        std::string h = Hex(v);
        // A single-byte code below 0x10 loses its padding zero: 0x05 is written as "5".
        if (v.size() == 1 && h[0] == '0') h.erase(0, 1);
        l.Tag("e.AtvCod", h);
    }

    // The comparison keeps one byte for the terminator that memcpy copies along.
    if (l.t.size() >= kTamanhoDadosNPTC) return kNPTCListaExcedida;
    std::memcpy(saida, l.t.c_str(), l.t.size() + 1);
    return 0;
}

int32_t MontaDadosCartaoLinhaNPTC(const char* chip, const char* valor, const char* itens,
                                  const char* descritores, int32_t linha, int32_t casasPreco,
                                  int32_t casasQuantidade, char* saida) {
    // Only the line and two decimal counts are passed on; vt.exp and CtrlMerc.Alg keep the
    // defaults of MontaDadosCartaoNPTC, so the one percent tolerance applies.
    char parametros[96];
    std::snprintf(parametros, sizeof parametros, "%s=%d,vu.exp=%d,q.exp=%d", "lc",
                  static_cast<int>(linha), static_cast<int>(casasPreco),
                  static_cast<int>(casasQuantidade));
    return MontaDadosCartaoNPTC(chip, valor, itens, descritores, parametros, saida);
}

int32_t VerificaLinhaCreditoCartaoNPTC(const char* chip, int32_t linha) {
    if (!chip) return kNPTCArgumento;
    const Bloco b = LeBloco(chip);
    const auto df67 = b.Tag(0xDF67);
    const auto df6c = b.Tag(0xDF6C);
    if (df67.empty() || df6c.empty()) return kNPTCArgumento;
    const std::size_t s = df6c[0];
    const std::size_t entradas = s >= 2 ? (df6c.size() - 1) / s : 0;
    for (std::size_t k = 0; k < entradas; ++k) {
        const uint8_t* e = df6c.data() + 1 + k * s;
        // The line must match here even when the card has a single entry, unlike in
        // MontaDadosCartaoNPTC. When no entry matches the result is 0.
        if (e[0] != linha) continue;
        if (!(e[1] & 0x04) || df67.size() < 2) return 1;
        return df67[1] & 7;
    }
    return 0;
}

int32_t ObtemTextoDadosNPTC(const char* lista, const char* chave, char* buffer, int32_t tamanho) {
    if (!buffer || tamanho < 1) return kNPTCArgumento;
    // Cleared before the other arguments are checked, so the caller has a valid string even when
    // the call fails.
    buffer[0] = '\0';
    if (!lista || !chave) return kNPTCArgumento;
    char* saida = buffer;
    return ObtemValorCampoRegistro(lista, ",", chave, &saida, tamanho);
}

int32_t ObtemInteiroDadosPadraoNPTC(const char* lista, const char* chave, int32_t padrao) {
    char v[32];
    if (ObtemTextoDadosNPTC(lista, chave, v, sizeof v) != 0) return padrao;
    return ConverteTextoParaIntPadrao(v, padrao);
}

int32_t ObtemInteiroDadosNPTC(const char* lista, const char* chave) {
    // A missing key reads as 0, which is why MontaDadosCartaoNPTC can leave out controls that are
    // switched off.
    return ObtemInteiroDadosPadraoNPTC(lista, chave, 0);
}

namespace {

bool Texto(const char* lista, const char* chave, std::string& v) {
    char b[kMaximoCampo];
    if (ObtemTextoDadosNPTC(lista, chave, b, sizeof b) != 0) return false;
    v = b;
    return true;
}

// One element of the chip's data: its format and fixed length from the EMV tables, else
// from the fleet card's.
bool Acrescenta(char* saida, std::size_t tamanho, uint16_t tag, const std::string& valor) {
    int32_t formato = TlvFormatoTag(tag);
    int32_t fixo = TlvTamanhoFixoTag(tag);
    // Format 0 means that the EMV tables do not know the tag; the fleet card's own tables are
    // asked only then.
    if (formato == 0) {
        formato = FormatoTagNPTC(tag);
        fixo = TamanhoTagNPTC(tag);
    }
    if (fixo < 0) fixo = 0;
    std::string v = valor;
    if (formato == 3 || formato == 4) {
        char d[64];
        // Numeric formats keep digits only, so punctuation typed or formatted into a value does
        // not reach the element.
        ExtraiSoDigitos(valor.c_str(), d, sizeof d);
        v = d;
    } else if (formato == 2 || formato == 0) {
        // Binary elements take the text as characters.
        formato = 1;
    }
    return TlvAcrescentaCampo(saida, tamanho, tag, formato, fixo, v.c_str()) != nullptr;
}

} // namespace

int32_t MontaTagsGoOnChipNPTC(char* saida, std::size_t tamanho, const char* lista,
                              const char* parametros) {
    if (!saida || !lista || !parametros) return kNPTCArgumento;
    bool ok = true;
    std::string v;
    auto par = [&](const char* chave, std::string& out) { return Texto(parametros, chave, out); };
    auto poe = [&](uint16_t tag, const std::string& valor) {
        // Acrescenta stands first so that it runs even after an earlier failure; the remaining
        // elements are still tried and one failure makes the result -1.
        ok = Acrescenta(saida, tamanho, tag, valor) && ok;
    };
    // With environments the list holds -1 for these three, so the chosen product must come from
    // the parameters, with fixed values where one is missing.
    const bool ambientes = ObtemInteiroDadosNPTC(lista, "amb.q") != 0;
    if (ambientes) {
        std::string ctrl;
        poe(0xDF7B, par("Merc", v) ? v : par("CtrlMerc", ctrl) ? "00000" : "99999");
        poe(0xDF7C, par("Qtd", v) ? v : "00");
        poe(0xDF72, par("Ramo", v) ? v : "99");
    } else {
        if (Texto(lista, "Merc", v)) poe(0xDF7B, v);
        if (Texto(lista, "Qtd", v)) poe(0xDF7C, v);
        if (Texto(lista, "Ramo", v)) poe(0xDF72, v);
    }
    // The driver code fixed on the card has priority over the one in the parameters.
    if (Texto(lista, "CodMot", v) || par("CodMot", v)) poe(0xDF79, v);
    if (par("terminal", v)) poe(0x9F1C, v);
    if (par("lc", v)) poe(0xDF7A, v);
    if (par("CodVeiculo", v)) poe(0xDF78, v);
    // The reverse order holds here: a reading given for this sale comes first, and the card's last
    // one only fills in.
    if (par("kmhr1", v) || Texto(lista, "UltKmHr", v)) poe(0xDF68, v);
    if (par("kmhr2", v)) poe(0xDF71, v);
    if (par("idc", v)) poe(0xDFDA, v);
    return ok ? 0 : -1;
}

int32_t ValidaPlacaNPTC(const char* lista, const char* placa) {
    if (!lista || !placa) return kNPTCArgumento;
    char cartao[32] = {};
    if (ObtemTextoDadosNPTC(lista, "PlacaCmp", cartao, sizeof cartao) != 0)
        return kNPTCPlacaDiferente;
    char a[32], b[32];
    // Both plates are reduced to letters and digits and compared without regard to case, so
    // "abc-1234" matches "ABC1234". An empty plate on the card matches nothing.
    ExtraiLetrasDigitos(placa, a, sizeof a);
    ExtraiLetrasDigitos(cartao, b, sizeof b);
    return b[0] && ComparaTextoSemCaixa(a, b) == 0 ? 0 : kNPTCPlacaDiferente;
}

int32_t ValidaKmHrNPTC(const char* lista, int64_t leitura) {
    if (!lista) return kNPTCArgumento;
    // Without a last reading in the list this is 0 and the new one is accepted, as there is
    // nothing to compare it with.
    const int64_t ultima = ObtemInteiroDadosNPTC(lista, "UltKmHr");
    if (leitura == 0 || leitura < ultima || ultima < 1) return 0;
    // The distance since the last reading may not exceed the estimated autonomy: with UltKmHr=1000
    // and AutonEsp=500 a reading of 1500 passes and 1501 is refused.
    return ObtemInteiroDadosNPTC(lista, "AutonEsp") >= leitura - ultima ? 0 : kNPTCLeituraRecusada;
}

// Checks the driver card's track against the fleet card and copies 12 characters of it into id,
// which needs 13 bytes. Returns -1 for a track of another form or another "CodCons" prefix, and -2
// for an expired one; id is "" in both cases.
int32_t ValidaCIUNPTC(const char* lista, const char* trilha, const char* hoje, char* id) {
    if (!lista || !trilha || !hoje || !id) return kNPTCArgumento;
    id[0] = '\0';
    const char* igual = std::strchr(trilha, '=');
    char cons[32] = {};
    ObtemTextoDadosNPTC(lista, "CodCons", cons, sizeof cons);
    const std::size_t depois = igual ? std::strlen(igual + 1) : 0;
    // After "=" come 4 date digits and then the 12 characters of the identification, the first of
    // which must be "0": at least 16 in all, so the copy below stays inside the track.
    if (!igual || depois < 5 + 12 - 1 || igual[5] != '0' || std::strlen(cons) < 6 ||
        std::strlen(trilha) < 6 || std::memcmp(trilha, cons, 6) != 0)
        return -1;
    for (int i = 1; i <= 4; ++i)
        if (igual[i] < '0' || igual[i] > '9') return -1;
    // Compared as text, so hoje must begin with the same four-digit form as the track, most
    // significant part first. An equal date still passes.
    if (std::strlen(hoje) >= 4 && std::memcmp(hoje, igual + 1, 4) > 0) return -2;
    std::memcpy(id, igual + 5, 12);
    id[12] = '\0';
    return 0;
}

// Builds the 19-character identification of a driver who types a number: six characters of
// "CodCons", a "9" and the number padded to 12 with zeros. "123456" and "4321" give
// "1234569000000004321". saida needs 20 bytes.
int32_t MontaIdentificacaoMotoristaNPTC(const char* lista, const char* matricula, char* saida) {
    if (!lista || !matricula || !saida) return kNPTCArgumento;
    BufferSigiloso<32> b;
    char cons[32] = {};
    ObtemTextoDadosNPTC(lista, "CodCons", cons, sizeof cons);
    std::snprintf(b.dados, sizeof b.dados, "%-6.6s9", cons);
    std::string m(matricula);
    // A longer number keeps its first 12 characters, so the padding count below cannot go
    // negative.
    if (m.size() > 12) m.resize(12);
    m.insert(0, 12 - m.size(), '0');
    std::memcpy(b.dados + 7, m.data(), 12);
    // This copy lives in an ordinary std::string, so it is wiped by hand before its memory is
    // released.
    ApagaBufferSeguro(m.data(), m.size());
    std::memcpy(saida, b.dados, 19);
    saida[19] = '\0';
    return 0;
}
