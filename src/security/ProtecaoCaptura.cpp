/*
 * Holds one shared table of capture key slots together with the settings that protect it, and
 * turns a slot plus a password into a DES working key. Handing out a key draws a random slot,
 * derives its key and returns it as scrambled hex text. Opening a PIN block unscrambles that text,
 * reads the slot number from it and derives the key again from the table. The table, settings and
 * password must therefore be the same in both calls. A key block replaces the table for one call
 * and leaves it zeroed, so a later call without one needs the table provisioned again.
 */
#include "security/ProtecaoCaptura.h"

#include "foundation/FuncoesString.h"
#include "security/Base64.h"
#include "security/Des.h"
#include "security/Embaralhador.h"
#include "security/Md5.h"

#include "PlatAleatorio.h"

#include <cstring>

namespace {

// Counts the characters without the NUL. The settings keep and hash exactly these 20 bytes.
constexpr int32_t kTamanhoTextoDerivacao = 20;
constexpr char kTextoDerivacaoPadrao[kTamanhoTextoDerivacao + 1] = "Harpoint Zelvino (q)";
// Placeholder key material "TrumbelQuixotic" with its NUL, and a check field that no
// password is expected to meet: the table is a placeholder until provisioned.
constexpr uint8_t kSlotPadrao[kTamanhoSlotCaptura] = {'T', 'r', 'u',  'm',  'b',  'e', 'l',
                                                      'Q', 'u', 'i',  'x',  'o',  't', 'i',
                                                      'c', 0,   0xE1, 0x96, 0x3C, 0x5A};
constexpr ChaveEncadeamento kEmbaralhamentoPadrao = {
    {0x71, 0xC4, 0x2B, 0x9E, 0x05, 0xD8, 0x63, 0xBA}, 0x3F};
constexpr uint8_t kConstanteSlotPadrao = 0x4B;
constexpr uint32_t kSementeVerificacaoPadrao = 0x9E3779B1u;

// A key block text no longer than the work buffer of its decoding.
constexpr int32_t kMaximoTextoBloco = 416;
// 416 characters decode to at most 416 / 4 * 3 = 312 bytes. The 209 bytes of a key block need only
// 280 characters of Base64.
constexpr int32_t kMaximoBytesBloco = kMaximoTextoBloco / 4 * 3;
// 26 whole DES blocks of the 209 bytes. The last byte, index 208, is outside them and is taken as
// received.
constexpr int32_t kBytesDecifrados = 208;
// The 16 digest bytes fill 193 to 208, the end of the block.
constexpr int32_t kInicioDigest = 193;
constexpr int32_t kBytesSlotsBloco = 8 * kTamanhoSlotCaptura;

struct Configuracao {
    // Not NUL-terminated: it must be handled with its fixed length, never as a C string.
    char textoDerivacao[kTamanhoTextoDerivacao];
    uint8_t slot[kTamanhoSlotCaptura];
    ChaveEncadeamento embaralhamento;
    uint8_t constanteSlot;
    uint32_t sementeVerificacao;
};

Configuracao ConfiguracaoPadrao() {
    Configuracao c{};
    std::memcpy(c.textoDerivacao, kTextoDerivacaoPadrao, sizeof c.textoDerivacao);
    std::memcpy(c.slot, kSlotPadrao, sizeof c.slot);
    c.embaralhamento = kEmbaralhamentoPadrao;
    c.constanteSlot = kConstanteSlotPadrao;
    c.sementeVerificacao = kSementeVerificacaoPadrao;
    return c;
}

struct Estado {
    uint8_t tabela[kTamanhoTabelaCaptura];
    Configuracao config;
};

Estado EstadoInicial() {
    Estado e{};
    e.config = ConfiguracaoPadrao();
    for (int32_t s = 0; s < kSlotsChavesCaptura; ++s)
        std::memcpy(e.tabela + s * kTamanhoSlotCaptura, e.config.slot, kTamanhoSlotCaptura);
    return e;
}
Estado g = EstadoInicial();

// Clears only the table. The settings stay, so ProvisionaTabela can still refill it.
void ZeraTabela() {
    ApagaBufferSeguro(g.tabela, sizeof g.tabela);
}

void ProvisionaTabela() {
    for (int32_t s = 0; s < kSlotsChavesCaptura; ++s)
        std::memcpy(g.tabela + s * kTamanhoSlotCaptura, g.config.slot, kTamanhoSlotCaptura);
}

// Wipes its bytes when it goes out of scope, so early returns need no cleanup of their own.
template <std::size_t N> struct BufferApagado {
    uint8_t b[N] = {};
    ~BufferApagado() { ApagaBufferSeguro(b, sizeof b); }
};

// The key block of one call (NULL or empty: none): loaded on entry, and the table zeroed
// however the call is left.
struct BlocoDaChamada {
    bool ativo;
    int32_t resultado = CAPTURA_OK;
    BlocoDaChamada(const char* blocoChaves, const char* senha)
        : ativo(blocoChaves && blocoChaves[0]) {
        if (ativo) resultado = CarregaBlocoChavesCaptura(blocoChaves, senha);
    }
    // Runs for a refused block too, since ativo depends only on a block having been given.
    ~BlocoDaChamada() {
        if (ativo) ZeraTabela();
    }
};

const char* SenhaOuVazia(const char* senha) {
    return senha ? senha : "";
}

// Working key of slot s; false when it must meet the slot's check field and does not.
bool DerivaChaveTrabalho(int32_t s, const char* senha, bool comBloco, uint8_t chave[8]) {
    BufferApagado<MD5_TAMANHO_DIGEST> d;
    BufferApagado<kTamanhoSlotCaptura> slot;
    Md5Calcula(senha, std::strlen(senha), d.b);
    // The same byte goes into all 16 digest bytes, so one password gives different DES keys from
    // slot to slot.
    const uint8_t mistura = ByteSlotCaptura(s);
    for (uint8_t& x : d.b)
        x ^= mistura;
    std::memcpy(slot.b, g.tabela + s * kTamanhoSlotCaptura, kTamanhoSlotCaptura);
    // The three passes overlap: bytes 0-7, then 8-15, then 4-11, each under the digest bytes at
    // the same offsets. Bytes 4-7 of the key thus depend on both halves of the material. The order
    // matters; to prepare material for a wanted key, run it backwards with the modes swapped:
    // encrypt 4-11, decrypt 8-15, encrypt 0-7.
    DesProcessaBloco(DES_DECRIPTOGRAFA, slot.b, d.b, slot.b);
    DesProcessaBloco(DES_CRIPTOGRAFA, slot.b + 8, d.b + 8, slot.b + 8);
    DesProcessaBloco(DES_DECRIPTOGRAFA, slot.b + 4, d.b + 4, slot.b + 4);
    std::memcpy(chave, slot.b, 8);
    // Slots from a key block were already covered by its MD5 digest, so their check fields are not
    // tested.
    if (comBloco) return true;
    const uint32_t v = VerificacaoChaveCaptura(chave);
    const uint8_t* campo = slot.b + 16;
    // Least significant byte first: 01 02 03 04 reads as 0x04030201.
    const uint32_t esperado =
        static_cast<uint32_t>(campo[0]) | static_cast<uint32_t>(campo[1]) << 8 |
        static_cast<uint32_t>(campo[2]) << 16 | static_cast<uint32_t>(campo[3]) << 24;
    return v == esperado;
}

// An unbiased random value below limite (at most 256); false when the system gives none.
bool Sorteia(uint32_t limite, uint32_t* valor) {
    // Bytes from teto up are drawn again, because a plain remainder would favour the low values.
    // For limite 10, teto is 256 - 6 = 250, so 250 to 255 are rejected. For 8 or 64 it is 256 and
    // nothing is rejected. limite must not be zero.
    const uint32_t teto = 256 - 256 % limite;
    for (int32_t tentativa = 0; tentativa < 64; ++tentativa) {
        uint8_t b = 0;
        if (plat::AleatorioBytes(&b, 1) != 0) return false;
        if (b < teto) {
            *valor = b % limite;
            return true;
        }
    }
    return false;
}

// Stops at maximo + 1, so an overlong text is recognised without being read to its end.
int32_t TamanhoLimitado(const char* texto, int32_t maximo) {
    int32_t n = 0;
    while (n <= maximo && texto[n])
        ++n;
    return n;
}

} // namespace

int32_t CarregaBlocoChavesCaptura(const char* blocoChaves, const char* senha) {
    // Comes before the argument test, so a NULL block also leaves the table zeroed.
    ZeraTabela();
    if (!blocoChaves) return CAPTURA_BLOCO;
    const int32_t n = TamanhoLimitado(blocoChaves, kMaximoTextoBloco);
    if (n > kMaximoTextoBloco) return CAPTURA_BLOCO;
    BufferApagado<kMaximoBytesBloco> bloco;
    if (Base64Decodifica(blocoChaves, n, bloco.b, kMaximoBytesBloco) != kBytesBlocoChavesCaptura)
        return CAPTURA_BLOCO;

    BufferApagado<MD5_TAMANHO_DIGEST> d;
    Md5Contexto contexto;
    Md5Inicia(&contexto);
    // Text first, then password, with no separator or NUL between them. The producer of the block
    // must hash them in the same order.
    Md5Atualiza(&contexto, g.config.textoDerivacao, kTamanhoTextoDerivacao);
    const char* s = SenhaOuVazia(senha);
    Md5Atualiza(&contexto, s, std::strlen(s));
    Md5Finaliza(&contexto, d.b);
    // The key slides one digest byte per block: block 0 uses bytes 0-7, block 7 uses 7-14, and
    // block 8 starts again at 0-7. Each block is deciphered in place and independently of its
    // neighbours.
    for (int32_t i = 0; i < kBytesDecifrados / 8; ++i)
        DesProcessaBloco(DES_DECRIPTOGRAFA, bloco.b + 8 * i, d.b + i % 8, bloco.b + 8 * i);

    BufferApagado<MD5_TAMANHO_DIGEST> digest;
    Md5Calcula(bloco.b, kInicioDigest, digest.b);
    // The digest covers the 160 slot bytes and the 33 bytes after them. A wrong password deciphers
    // to other bytes and is noticed here, before the table is touched.
    if (std::memcmp(digest.b, bloco.b + kInicioDigest, MD5_TAMANHO_DIGEST) != 0)
        return CAPTURA_VERIFICACAO;
    std::memcpy(g.tabela, bloco.b, kBytesSlotsBloco);
    return CAPTURA_OK;
}

// conta and textoChave are emptied at the start and filled only once nothing more can fail.
// tipoChave is written on success only.
int32_t VDSegurancaCapturaDadosPinpadObtemChave(char* conta, char* tipoChave, char* textoChave,
                                                const char* blocoChaves, const char* senha) {
    if (!conta || !tipoChave || !textoChave) return CAPTURA_FALHA;
    conta[0] = '\0';
    textoChave[0] = '\0';
    const char* s = SenhaOuVazia(senha);
    const BlocoDaChamada chamada(blocoChaves, s);
    if (chamada.resultado != CAPTURA_OK) return chamada.resultado;
    const bool comBloco = chamada.ativo;

    uint32_t slot = 0;
    // With a key block only the first 8 slots were loaded, so the draw is limited to them.
    if (!Sorteia(comBloco ? 8 : kSlotsChavesCaptura, &slot)) return CAPTURA_FALHA;
    BufferApagado<8> chave;
    if (!DerivaChaveTrabalho(static_cast<int32_t>(slot), s, comBloco, chave.b))
        return CAPTURA_VERIFICACAO;

    char montada[17];
    std::memcpy(montada, "0000", 4);
    const char* p = s;
    // Each position takes the password character at the same place if it is a digit, and a random
    // digit otherwise. Password "12a4" gives 1, 2, a random digit, 4, then eight random digits,
    // because p stays on the NUL once it gets there.
    for (int32_t i = 0; i < 12; ++i) {
        if (*p >= '0' && *p <= '9') {
            montada[4 + i] = *p;
        } else {
            uint32_t digito = 0;
            if (!Sorteia(10, &digito)) {
                ApagaBufferSeguro(montada, sizeof montada);
                return CAPTURA_FALHA;
            }
            montada[4 + i] = static_cast<char>('0' + digito);
        }
        if (*p) ++p;
    }
    montada[16] = '\0';

    // Scrambled in place: from here chave holds the form given to the caller, no longer the
    // working key.
    EmbaralhaChaveCaptura(chave.b);
    BytesParaHex(textoChave, chave.b, 8);
    textoChave[16] = '\0';
    std::memcpy(conta, montada, sizeof montada);
    ApagaBufferSeguro(montada, sizeof montada);
    tipoChave[0] = 'M';
    tipoChave[1] = '3';
    return CAPTURA_OK;
}

int32_t VDSegurancaCapturaDadosPinpadObtemDadoAberto(char* dado, const char* blocoPin,
                                                     const char* conta, const char* textoChave,
                                                     const char* blocoChaves, const char* senha) {
    if (dado) dado[0] = '\0';
    const char* s = SenhaOuVazia(senha);
    const BlocoDaChamada chamada(blocoChaves, s);
    if (chamada.resultado != CAPTURA_OK) return chamada.resultado;
    const bool comBloco = chamada.ativo;
    // Tested after the key block is handled, so a refused block is reported ahead of a missing
    // argument.
    if (!dado || !blocoPin || !conta || !textoChave) return CAPTURA_FALHA;

    BufferApagado<8> chaveTexto;
    if (LeHexadecimalExato(textoChave, chaveTexto.b, 8) != 0) return CAPTURA_FALHA;
    DesembaralhaChaveCaptura(chaveTexto.b);
    // The text serves only to name the slot, in byte 5 once unscrambled. The key itself is derived
    // again below.
    const int32_t slot = chaveTexto.b[5];
    // With a key block only slots 0-7 hold keys; the rest of the table is empty.
    if (slot >= (comBloco ? 8 : kSlotsChavesCaptura)) return CAPTURA_FALHA;

    BufferApagado<8> chave;
    if (!DerivaChaveTrabalho(slot, s, comBloco, chave.b)) return CAPTURA_VERIFICACAO;

    BufferApagado<8> bloco;
    if (LeHexadecimalExato(blocoPin, bloco.b, 8) != 0) return CAPTURA_FALHA;
    DesProcessaBloco(DES_DECRIPTOGRAFA, bloco.b, chave.b, bloco.b);

    // Account block of ISO 9564-1 format 0: the 12 digits before the last of the leading
    // digits (at most 16), right-aligned after two zero bytes.
    char digitos[17] = {};
    int32_t n = 0;
    while (n < 16 && conta[n] >= '0' && conta[n] <= '9') {
        digitos[n] = conta[n];
        ++n;
    }
    BufferApagado<8> blocoConta;
    for (int32_t i = 0; i < 12; ++i) {
        // With 16 digits origem runs from 3 to 14, leaving out the last one. With 10 it starts at
        // -3, giving three zeros and then digits 0 to 8.
        const int32_t origem = n - 13 + i;
        const uint8_t v = origem >= 0 ? static_cast<uint8_t>(digitos[origem] - '0') : 0;
        uint8_t& b = blocoConta.b[2 + i / 2];
        // An even i sets the whole byte and clears its low half; the odd i after it fills that
        // half. Digits 3 and 7 give 0x30, then 0x37.
        b = static_cast<uint8_t>(i % 2 == 0 ? v << 4 : b | v);
    }
    ApagaBufferSeguro(digitos, sizeof digitos);
    for (int32_t i = 0; i < 8; ++i)
        bloco.b[i] ^= blocoConta.b[i];

    // The first two account bytes are zero, so the XOR leaves the length byte as deciphered. A
    // nonzero high nibble makes it 16 or more, which is refused as well.
    const int32_t tamanho = bloco.b[0];
    if (tamanho < 1 || tamanho > 12) return CAPTURA_FALHA;
    // Two digits per byte from byte 1, high nibble first: a length of 5 ends in the high nibble of
    // byte 3.
    for (int32_t i = 0; i < tamanho; ++i) {
        const uint8_t b = bloco.b[1 + i / 2];
        dado[i] = NibbleParaHex(i % 2 == 0 ? static_cast<uint8_t>(b >> 4) : b);
    }
    dado[tamanho] = '\0';
    return CAPTURA_OK;
}

// Points at the live table, not a copy: its contents change with each load, wipe or refill.
const uint8_t* TabelaChavesCapturaAtual() {
    return g.tabela;
}

// The check depends on the configured seed, so check fields must be computed with the seed in
// force when they are tested.
uint32_t VerificacaoChaveCaptura(const uint8_t chave[8]) {
    uint32_t h = g.config.sementeVerificacao;
    for (int32_t i = 0; i < 8; ++i) {
        h ^= chave[i];
        h *= 16777619u;
    }
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// With the default constant 0x4B, slot 0 gives 0x4B, slot 1 gives 167 + 75 = 242 (0xF2) and slot 2
// gives 409 mod 256 = 153 (0x99). The multiplier is odd, so no two of the 64 slots share a byte.
uint8_t ByteSlotCaptura(int32_t slot) {
    return static_cast<uint8_t>(slot * 167 + g.config.constanteSlot);
}

void EmbaralhaChaveCaptura(uint8_t chave[8]) {
    EncadeiaBytes(chave, 8, g.config.embaralhamento);
}

// Needs the scrambler setting that was in force when the text was made; under another one byte 5
// no longer names the same slot.
void DesembaralhaChaveCaptura(uint8_t chave[8]) {
    DesencadeiaBytes(chave, 8, g.config.embaralhamento);
}

int32_t DefineTextoDerivacaoCaptura(const char* texto) {
    if (!texto || std::strlen(texto) != kTamanhoTextoDerivacao) return -1;
    std::memcpy(g.config.textoDerivacao, texto, kTamanhoTextoDerivacao);
    return 0;
}

int32_t DefineSlotProvisionadoCaptura(const char* hex) {
    if (LeHexadecimalExato(hex, g.config.slot, sizeof g.config.slot) != 0) return -1;
    // Derivation reads the table and not the setting, so the new slot has no effect until copied
    // there. This also replaces anything loaded from a key block.
    ProvisionaTabela();
    return 0;
}

int32_t DefineEmbaralhamentoCaptura(const char* hex) {
    // Read into a local buffer first, so a refused text leaves the current setting alone.
    uint8_t b[9];
    if (LeHexadecimalExato(hex, b, sizeof b) != 0) return -1;
    std::memcpy(g.config.embaralhamento.chave, b, 8);
    g.config.embaralhamento.semente = b[8];
    ApagaBufferSeguro(b, sizeof b);
    return 0;
}

int32_t DefineConstantesCaptura(const char* hex) {
    uint8_t b[5];
    if (LeHexadecimalExato(hex, b, sizeof b) != 0) return -1;
    g.config.constanteSlot = b[0];
    // Most significant byte first, the reverse of the check field in a slot: 01 02 03 04 gives
    // 0x01020304.
    g.config.sementeVerificacao = static_cast<uint32_t>(b[1]) << 24 |
                                  static_cast<uint32_t>(b[2]) << 16 |
                                  static_cast<uint32_t>(b[3]) << 8 | b[4];
    return 0;
}

void RestauraConfiguracaoCaptura() {
    ApagaBufferSeguro(&g, sizeof g);
    g = EstadoInicial();
}
