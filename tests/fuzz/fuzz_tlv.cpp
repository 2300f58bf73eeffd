// The TLV readers on arbitrary bytes, as binary data and as hex text: every search stays
// inside the data and finds what it reports; an item written as hex text is found again.
#include "foundation/FuncoesTlv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint16_t kTags[] = {0x5A, 0x57, 0x9F26, 0x9F27, 0x9F10, 0x77, 0x70, 0x84, 0x50, 0xBF0C};

// Checks one search: a hit must lie inside the data, its item must end where its value ends, and
// its tag must read back as the one sought.
void Confere(const uint8_t* dados, int32_t tamanho, TlvModo modo, uint16_t tag) {
    TlvResultado r{};
    const int32_t rc = TlvBuscaTagRecursiva(dados, tamanho, modo, tag, &r);
    // An input of two bytes leaves no data after the tag, so -1 is tolerated only for an empty
    // buffer.
    if (rc == -1 && tamanho >= 1) std::abort();
    if (rc != 0) return;
    const uint8_t* fim = dados + tamanho;
    if (r.inicioTag < dados || r.inicioValor < r.inicioTag || r.tamanhoValor < 0 ||
        r.inicioValor + r.tamanhoValor > fim ||
        r.inicioTag + r.tamanhoItem != r.inicioValor + r.tamanhoValor)
        std::abort();
    uint16_t lido = 0;
    const int32_t n = TlvLeTag(r.inicioTag, static_cast<int32_t>(fim - r.inicioTag), modo, &lido);
    if (n == 0 || lido != tag) std::abort();
    // Touches each value byte so the sanitizer sees a bad range; volatile keeps the loop from
    // being optimised away.
    volatile uint8_t soma = 0;
    for (int32_t i = 0; i < r.tamanhoValor; ++i) soma = static_cast<uint8_t>(soma + r.inicioValor[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 2 || tamanho > 70000) return 0;
    const uint16_t tagEntrada = static_cast<uint16_t>(dados[0] << 8 | dados[1]);
    // Exact-size copies, so a read past the end is caught.
    std::vector<uint8_t> bin(dados + 2, dados + tamanho);
    const int32_t n = static_cast<int32_t>(bin.size());
    for (uint16_t tag : kTags) Confere(bin.data(), n, TlvModo::Binario, tag);
    Confere(bin.data(), n, TlvModo::Binario, tagEntrada);
    Confere(bin.data(), n, TlvModo::Binario, static_cast<uint16_t>(dados[1]));
    for (uint16_t tag : kTags) Confere(bin.data(), n, TlvModo::TextoHex, tag);
    Confere(bin.data(), n, TlvModo::TextoHex, tagEntrada);

    std::vector<char> texto(bin.begin(), bin.end());
    texto.push_back('\0');
    int32_t t = 0;
    const char* v = TlvBuscaTagHex(texto.data(), tagEntrada, &t);
    // The input may hold NULs, so the bound is the text's own length, not n.
    if (v && (v < texto.data() || v + t > texto.data() + std::strlen(texto.data()))) std::abort();

    int32_t pos = 0;
    // Ends only on a negative result, so a reader that stopped advancing pos would hang here.
    while (TlvLeByte(bin.data(), n, static_cast<TlvModo>(dados[0] & 1), &pos) >= 0) {
    }

    // The input as an item value: written, then found with the same value.
    const int32_t formato = dados[1] % 4;
    const int32_t fixo = dados[0] % 3 == 0 ? 0 : dados[0] % 40;
    std::vector<char> valor(bin.begin(), bin.begin() + (n < 300 ? n : 300));
    // An embedded NUL would cut the value short.
    for (char& c : valor)
        if (c == '\0') c = '0';
    valor.push_back('\0');
    std::vector<char> saida(1400, 'x');
    std::memcpy(saida.data(), "9C01", 5);
    // Low five bits all set in the first byte mean a two-byte tag, whose second byte must not
    // announce a third: 0x9FA6 becomes 0x9F26. Otherwise the first byte alone is the tag: 0x5A12
    // becomes 0x5A.
    const uint16_t tag = static_cast<uint16_t>((tagEntrada & 0x1F00) == 0x1F00 ? (tagEntrada & 0xFF7F) : (tagEntrada >> 8));
    if (TlvAcrescentaCampo(saida.data(), saida.size(), tag, formato, fixo, valor.data())) {
        int32_t achado = 0;
        if (std::strlen(saida.data()) >= saida.size()) std::abort();
        const char* w = TlvBuscaTagHex(saida.data() + 4, tag, &achado);
        // The search skips the four-character prefix; the item was appended last, so its value
        // must end at the text's end.
        if (!w || w + achado != saida.data() + std::strlen(saida.data())) std::abort();
    }
    return 0;
}
