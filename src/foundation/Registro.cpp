/*
 * Builds, parses and writes a tagged binary record: a little-endian u16 length, a type byte, then
 * items made of a kind byte, a u16 length and a body. A record comes from RegistroCria or
 * RegistroCarrega, may gain variable fields, and is written out by RegistroSerializa with the
 * fixed fields first. Its tamanho counts the bytes after the length prefix and must follow every
 * change to the fields, because sizing and writing rely on it. Variable fields are heap copies
 * owned by the record, released by RegistroLibera.
 */
#include "foundation/Registro.h"

#include "foundation/BytesLE.h"
#include "foundation/FuncoesMemoria.h"

#include <cstring>

namespace {

const char* const kTipoRegistro = "Registro";

constexpr uint8_t kCampoFixo = '0';
constexpr uint8_t kCampoVariavel = '1';
constexpr uint16_t kTamanhoItemFixo = 5;   // u32 value + u8 extra
constexpr int32_t kCabecalhoItem = 3;      // kind + u16 length
constexpr int32_t kTamanhoMaximo = 0xFFFF; // L is a u16

Registro* NovoRegistro(uint8_t tipo, uint16_t tamanho) {
    auto* r = static_cast<Registro*>(
        MemoriaAloca(sizeof(Registro), &kTipoRegistro, __FILE_NAME__, __LINE__));
    if (r) {
        r->tipo = tipo;
        r->tamanho = tamanho;
    }
    return r;
}

// One item of a parsed record; false when it is malformed or over the field limit and
// must be skipped.
bool AdicionaItem(Registro* r, uint8_t tipo, const uint8_t* corpo, uint16_t n) {
    if (tipo == kCampoFixo) {
        // A fixed item has exactly five body bytes; any other length is refused, not read in part.
        if (n != kTamanhoItemFixo || r->quantidadeFixos >= kRegistroMaximoCampos) return false;
        CampoFixoRegistro& c = r->fixos[static_cast<std::size_t>(r->quantidadeFixos)];
        c.valor = LeU32LE(corpo);
        c.extra = corpo[4];
        ++r->quantidadeFixos;
        return true;
    }
    if (tipo == kCampoVariavel) {
        if (n == 0 || r->quantidadeVariaveis >= kRegistroMaximoCampos) return false;
        // The body's first byte is the id, so the data is one byte shorter. The count goes up only
        // after the copy exists, so a failed allocation leaves the record unchanged.
        auto* dados = static_cast<uint8_t*>(MEMORIA_ALOCA(n - 1u));
        if (!dados) return false;
        std::memcpy(dados, corpo + 1, n - 1u);
        CampoVariavelRegistro& c = r->variaveis[static_cast<std::size_t>(r->quantidadeVariaveis)];
        c.id = corpo[0];
        c.tamanho = static_cast<uint16_t>(n - 1u);
        c.dados = dados;
        ++r->quantidadeVariaveis;
        return true;
    }
    return false;
}

} // namespace

Registro* RegistroCria(uint8_t tipo) {
    // Length 1 stands for the type byte alone, a valid record without fields.
    return NovoRegistro(tipo, 1);
}

Registro* RegistroCarrega(const uint8_t* dados, int32_t tamanho) {
    // Length 0 marks a record that holds no valid binary form.
    Registro* r = NovoRegistro(kRegistroTipoVazio, 0);
    if (!r || !dados || tamanho < 2) return r;
    int32_t l = LeU16LE(dados);
    // The length does not count its own two bytes. Bytes after the declared end are ignored.
    if (l > tamanho - 2 || l < 1) return r;
    const int32_t fim = 2 + l;
    r->tipo = dados[2];
    // Counts the type byte and the accepted items only, so the length matches what
    // RegistroSerializa will write even when items were skipped. One fixed item gives 1 + 3 + 5 =
    // 9.
    int32_t comprimento = 1;
    int32_t pos = 3;
    while (pos + kCabecalhoItem <= fim) {
        uint8_t tipo = dados[pos];
        uint16_t n = LeU16LE(dados + pos + 1);
        if (pos + kCabecalhoItem + n > fim) break; // runs past the record
        if (AdicionaItem(r, tipo, dados + pos + kCabecalhoItem, n))
            comprimento += n + kCabecalhoItem;
        // Moves on by the declared length even when the item was refused, so the following items
        // are still read.
        pos += kCabecalhoItem + n;
    }
    r->tamanho = static_cast<uint16_t>(comprimento);
    return r;
}

int32_t RegistroLibera(Registro* registro) {
    if (!registro) return -1;
    // The field copies must go before the record that holds their pointers.
    for (int32_t i = 0; i < registro->quantidadeVariaveis; ++i) {
        uint8_t*& dados = registro->variaveis[static_cast<std::size_t>(i)].dados;
        if (dados) dados = static_cast<uint8_t*>(MEMORIA_LIBERA(dados));
    }
    MEMORIA_LIBERA(registro);
    return 0;
}

void RegistroInsereCampo(Registro* registro, uint8_t id, int32_t tamanho, const void* dados) {
    if (!registro || !dados || tamanho < 0) return;
    if (registro->quantidadeVariaveis >= kRegistroMaximoCampos) return;
    // A record left empty by a failed parse becomes a valid one of its type.
    int32_t base = registro->tamanho ? registro->tamanho : 1;
    // The 4 covers kind, u16 length and id. Subtracting from the limit avoids overflow for a huge
    // tamanho; a record without fields takes at most 65530 bytes.
    if (tamanho > kTamanhoMaximo - 4 - base) return;
    auto* copia = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<std::size_t>(tamanho)));
    if (!copia) return;
    std::memcpy(copia, dados, static_cast<std::size_t>(tamanho));
    CampoVariavelRegistro& c =
        registro->variaveis[static_cast<std::size_t>(registro->quantidadeVariaveis)];
    c.id = id;
    c.tamanho = static_cast<uint16_t>(tamanho);
    c.dados = copia;
    ++registro->quantidadeVariaveis;
    registro->tamanho = static_cast<uint16_t>(base + tamanho + 4);
}

int32_t RegistroObtemCampo(const Registro* registro, uint8_t id, void* buffer, int32_t tamanho) {
    if (!registro || !buffer) return 0;
    for (int32_t i = 0; i < registro->quantidadeVariaveis; ++i) {
        const CampoVariavelRegistro& c = registro->variaveis[static_cast<std::size_t>(i)];
        if (c.id != id) continue;
        // The first field with the id decides: if it does not fit, later ones with the same id are
        // not tried. A result of 0 can also mean a field of no bytes.
        if (!c.dados || c.tamanho > tamanho) return 0;
        std::memcpy(buffer, c.dados, c.tamanho);
        return c.tamanho;
    }
    return 0;
}

int32_t RegistroSerializa(const Registro* registro, uint8_t* buffer, int32_t tamanho) {
    int32_t total = RegistroTamanho(registro);
    // The whole size is checked once here, which is why the loops below write without bounds
    // tests.
    if (total == 0 || !buffer || total > tamanho) return 0;
    uint8_t* p = EscreveU16LE(buffer, registro->tamanho);
    *p++ = registro->tipo;
    for (int32_t i = 0; i < registro->quantidadeFixos; ++i) {
        const CampoFixoRegistro& c = registro->fixos[static_cast<std::size_t>(i)];
        *p++ = kCampoFixo;
        p = EscreveU16LE(p, kTamanhoItemFixo);
        p = EscreveU32LE(p, c.valor);
        *p++ = c.extra;
    }
    for (int32_t i = 0; i < registro->quantidadeVariaveis; ++i) {
        const CampoVariavelRegistro& c = registro->variaveis[static_cast<std::size_t>(i)];
        *p++ = kCampoVariavel;
        // The item length includes the id byte, the reverse of the subtraction in AdicionaItem.
        p = EscreveU16LE(p, static_cast<uint16_t>(c.tamanho + 1));
        *p++ = c.id;
        if (c.tamanho) std::memcpy(p, c.dados, c.tamanho);
        p += c.tamanho;
    }
    return total;
}

int32_t RegistroTamanho(const Registro* registro) {
    return registro && registro->tamanho ? registro->tamanho + 2 : 0;
}

int32_t RegistroTipoIgual(const Registro* registro, uint8_t tipo) {
    return registro && registro->tipo == tipo ? 1 : 0;
}

int32_t RegistroDefineTipo(Registro* registro, uint8_t tipo) {
    if (!registro) return -1;
    registro->tipo = tipo;
    // Gives an empty record the length of its type byte, so that it can be serialized. A record
    // with fields keeps them and its length.
    if (!registro->tamanho) registro->tamanho = 1;
    return 0;
}
