/*
 * Loads three DES keys from blocks scattered through a key file and uses them to turn small data
 * into hex text and back. A load clears the old keys, proves the file with its check block,
 * unwinds the chained key blocks and fills the module state g, which also keeps a header block
 * derived from the check value. Enciphering puts that header first and deciphering compares it
 * before giving out data, so both need a successful load first. Failures pass through small
 * helpers that write the error file and return the caller's code.
 */
#include "security/ArquivoChaves.h"

#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesString.h"
#include "foundation/ProcessoDll.h"
#include "security/Des.h"
#include "security/Embaralhador.h"

#include "PlatCaminho.h"

#include <cstring>
#include <string>

namespace {

// Proves at compile time that JuntaBloco can add a base byte read from the file without a bounds
// check. The largest position, 1781, reaches 2036 with base 255, still below 2048, and the
// smallest, 19, lies past byte 10. A table edit that breaks this stops the build.
constexpr bool PosicoesCabemNoArquivo() {
    bool usada[kTamanhoArquivoChaves] = {};
    for (const auto& bloco : kPosicoesArquivoChaves)
        for (int32_t p : bloco) {
            // b is a byte: every position must stay inside the file for b = 255, clear of
            // the base byte and of every other position.
            if (p <= kPosicaoBaseArquivoChaves || p + 255 >= kTamanhoArquivoChaves) return false;
            if (usada[p]) return false;
            usada[p] = true;
        }
    return true;
}
static_assert(PosicoesCabemNoArquivo());

constexpr uint8_t kVerificacaoPadrao[8] = {0xC5, 0x1E, 0x73, 0x9A, 0x2D, 0xB8, 0x64, 0x0F};
constexpr uint8_t kConstantesPadrao[2] = {0x5D, 0xA3};

struct Configuracao {
    uint8_t verificacao[8];
    uint8_t constantes[2];
};

Configuracao ConfiguracaoPadrao() {
    Configuracao c{};
    std::memcpy(c.verificacao, kVerificacaoPadrao, sizeof c.verificacao);
    std::memcpy(c.constantes, kConstantesPadrao, sizeof c.constantes);
    return c;
}

// cabecalho is the clear first block of each enciphered text. It is computed at load time together
// with the keys, so it belongs to them and is wiped with them.
struct Chaves {
    int32_t carregadas = 0;
    uint8_t chave[3][8] = {};
    uint8_t cabecalho[8] = {};
};

struct Estado {
    Chaves chaves;
    Configuracao config = ConfiguracaoPadrao();
};
Estado g;

// Local key material, wiped however the scope is left.
template <std::size_t N> struct BufferApagado {
    uint8_t b[N] = {};
    ~BufferApagado() { ApagaBufferSeguro(b, sizeof b); }
};

// The key file and the error file live beside the library.
std::string CaminhoNaPastaDll(const char* nome) {
    return std::string(DiretorioDll()) + plat::SeparadorDiretorio() + nome;
}

void Esquece() {
    ApagaBufferSeguro(&g.chaves, sizeof g.chaves);
    g.chaves.carregadas = 0;
}

int32_t FalhaCarga(const char* rotulo, const char* mensagem) {
    GravaErroCriptografia(rotulo, mensagem);
    return 0;
}

// With base 5, the first byte of block 0 comes from offset 5 + 37 = 42.
void JuntaBloco(const uint8_t* arquivo, int32_t base, int32_t bloco, uint8_t saida[8]) {
    for (int32_t i = 0; i < 8; ++i)
        saida[i] = arquivo[base + kPosicoesArquivoChaves[bloco][i]];
}

// Modes of the three passes of block k (1-based) out of total; the last block of a text with
// a clear tail takes E, E, E.
void ModosBloco(int32_t k, int32_t total, bool cauda, int32_t modos[3]) {
    if (k == total && cauda) {
        modos[0] = modos[1] = modos[2] = DES_CRIPTOGRAFA;
    } else if (k % 2 == 1) {
        modos[0] = DES_CRIPTOGRAFA;
        modos[1] = DES_DECRIPTOGRAFA;
        modos[2] = DES_CRIPTOGRAFA;
    } else {
        modos[0] = DES_DECRIPTOGRAFA;
        modos[1] = DES_CRIPTOGRAFA;
        modos[2] = DES_DECRIPTOGRAFA;
    }
}

int32_t Inverso(int32_t modo) {
    return modo == DES_CRIPTOGRAFA ? DES_DECRIPTOGRAFA : DES_CRIPTOGRAFA;
}

void CifraBloco(int32_t k, int32_t total, bool cauda, const uint8_t* claro, uint8_t* cifrado) {
    int32_t modos[3];
    ModosBloco(k, total, cauda, modos);
    const uint8_t* const chaves[3] = {g.chaves.chave[0], g.chaves.chave[1], g.chaves.chave[2]};
    DesTriploProcessaBloco(modos, chaves, claro, cifrado);
}

// Undoes CifraBloco by taking the passes backwards: the keys run 3, 2, 1 and each mode is
// inverted. An odd block made with E1, D2, E3 is opened with D3, E2, D1.
void DecifraBloco(int32_t k, int32_t total, bool cauda, const uint8_t* cifrado, uint8_t* claro) {
    int32_t modos[3];
    ModosBloco(k, total, cauda, modos);
    const int32_t inversos[3] = {Inverso(modos[2]), Inverso(modos[1]), Inverso(modos[0])};
    const uint8_t* const chaves[3] = {g.chaves.chave[2], g.chaves.chave[1], g.chaves.chave[0]};
    DesTriploProcessaBloco(inversos, chaves, cifrado, claro);
}

int32_t FalhaCifra(const char* mensagem, int32_t codigo) {
    GravaErroCriptografia(nullptr, mensagem);
    return codigo;
}

} // namespace

int32_t CarregaArquivoChaves(const char* caminho, uint8_t* buffer, int32_t tamanho) {
    // Forgetting comes before the first check, so a load that fails leaves no keys in force, not
    // even the earlier ones.
    Esquece();
    const char* rotulo = caminho ? caminho : "";
    HandleArquivo* arquivo = caminho && caminho[0] ? ArquivoAbre(caminho, "rb") : nullptr;
    if (!arquivo) return FalhaCarga(rotulo, "ERRO ABERT ARQ");
    if (!buffer || tamanho < kTamanhoArquivoChaves) {
        ArquivoFecha(arquivo);
        return FalhaCarga(rotulo, "ERRO TAM BUF");
    }
    const int32_t lidos = ArquivoLe(arquivo, buffer, 1, kTamanhoArquivoChaves);
    ArquivoFecha(arquivo);
    if (lidos < kTamanhoArquivoChaves) return FalhaCarga(rotulo, "ERRO LEIT ARQ");

    const int32_t base = buffer[kPosicaoBaseArquivoChaves];
    BufferApagado<8> carga, verificacao, bloco[3], chave[3];
    JuntaBloco(buffer, base, 0, carga.b);
    // The loading key must be unscrambled before it serves as the DES key of the check block. A
    // wrong file, or settings that differ from those the file was made with, shows up in the
    // comparison below.
    DesembaralhaArquivoChaves(carga.b, sizeof carga.b);
    JuntaBloco(buffer, base, 1, verificacao.b);
    DesProcessaBloco(DES_DECRIPTOGRAFA, verificacao.b, carga.b, verificacao.b);
    if (std::memcmp(verificacao.b, g.config.verificacao, 8) != 0)
        return FalhaCarga(rotulo, "ARQ INV");

    // Each key block is deciphered under the raw block before it.
    const uint8_t* anterior = carga.b;
    // The first key block is opened with the unscrambled loading key, the next two with the
    // preceding block as it stood in the file, not with its deciphered key. The raw blocks
    // therefore stay in their own array, since anterior points into it on the next turn.
    for (int32_t i = 0; i < 3; ++i) {
        JuntaBloco(buffer, base, 2 + i, bloco[i].b);
        DesProcessaBloco(DES_DECRIPTOGRAFA, bloco[i].b, anterior, chave[i].b);
        anterior = bloco[i].b;
    }
    for (int32_t i = 0; i < 3; ++i)
        std::memcpy(g.chaves.chave[i], chave[i].b, 8);
    // The header is the check value put through the same transform as the loading key. It is a
    // copy, so settings changed later do not affect it until the next load.
    std::memcpy(g.chaves.cabecalho, g.config.verificacao, 8);
    DesembaralhaArquivoChaves(g.chaves.cabecalho, 8);
    g.chaves.carregadas = 1;
    return 1;
}

int32_t CarregaArquivoChavesPadrao(uint8_t* buffer, int32_t tamanho) {
    const std::string caminho = CaminhoNaPastaDll(kNomeArquivoChaves);
    return CarregaArquivoChaves(caminho.c_str(), buffer, tamanho);
}

int32_t CriptografaDadosProtegidos(const uint8_t* dados, int32_t n, char* saida, int32_t tamanho) {
    if (!g.chaves.carregadas) return FalhaCifra("CHAVES INV (E)", -1);
    if (!dados || n < 1) return FalhaCifra("TAM MSG INV (E)", -1);
    // The sum is done in 64 bits so that a large n cannot overflow it.
    if (!saida || static_cast<int64_t>(tamanho) < 2 * static_cast<int64_t>(n) + 18)
        return FalhaCifra("TAM BUF SAIDA INV (E)", -1);
    // Texts built below have at least 32 characters, so a result shorter than 8 can only be such a
    // copy, and deciphering uses the same limit to return it unchanged.
    if (n < 8) {
        std::memmove(saida, dados, static_cast<std::size_t>(n));
        saida[n] = '\0';
        return n;
    }
    const int32_t grupos = n / 8;
    const int32_t cauda = n % 8;
    // The extra block is the header. For n = 20 there are 2 groups, a tail of 4 and 3 blocks,
    // which gives 3 x 16 + 4 = 52 characters.
    const int32_t total = grupos + 1;
    const int64_t comprimento = static_cast<int64_t>(total) * 16 + cauda;
    if (comprimento >= tamanho) return FalhaCifra("ESTOURO BUF SAIDA (E)", -1);

    BufferApagado<8> bloco;
    for (int32_t k = 1; k <= total; ++k) {
        // Block 1 is the header, so data group 0 is block 2: hence the k - 2 here against k - 1
        // for the output.
        const uint8_t* claro = k == 1 ? g.chaves.cabecalho : dados + 8 * (k - 2);
        CifraBloco(k, total, cauda != 0, claro, bloco.b);
        ConverteBinarioHex(saida + 16 * (k - 1), bloco.b, 8);
    }
    std::memcpy(saida + 16 * total, dados + 8 * grupos, static_cast<std::size_t>(cauda));
    saida[comprimento] = '\0';
    return static_cast<int32_t>(comprimento);
}

int32_t DecriptografaDadosProtegidos(const char* texto, int32_t n, uint8_t* saida,
                                     int32_t tamanho) {
    if (!g.chaves.carregadas) return FalhaCifra("CHAVES INV (D)", -1);
    if (!texto || n < 1) return FalhaCifra("TAM MSG INV (D)", -1);
    if (!saida || tamanho < n / 2) return FalhaCifra("TAM BUF SAIDA INV (D)", -1);
    if (n < 8) {
        if (tamanho < n) return FalhaCifra("ESTOURO BUF SAIDA (D)", -1);
        std::memmove(saida, texto, static_cast<std::size_t>(n));
        if (n < tamanho) saida[n] = '\0';
        return n;
    }
    // Below 16 characters there is no header block to check.
    if (n < 16) return FalhaCifra("TAM MSG INV (D)", -1);
    const int32_t total = n / 16;
    const int32_t cauda = n % 16;
    // Reverses the length sum of enciphering: 52 characters give 3 blocks and a tail of 4, so (3 -
    // 1) x 8 + 4 = 20 bytes.
    const int32_t comprimento = (total - 1) * 8 + cauda;
    if (comprimento > tamanho) return FalhaCifra("ESTOURO BUF SAIDA (D)", -1);

    BufferApagado<8> bloco;
    ConverteHexBinario(texto, bloco.b, 16);
    DecifraBloco(1, total, cauda != 0, bloco.b, bloco.b);
    // The header is checked in the local block, so a mismatch returns before anything is written
    // to saida.
    if (std::memcmp(bloco.b, g.chaves.cabecalho, 8) != 0)
        return FalhaCifra("HEADER / CHAVES NAO CONFEREM (D)", -2);
    // Each group is written at 8 x (k - 2), behind the text still to be read at 16 x k, so saida
    // may start at the same address as texto.
    for (int32_t k = 2; k <= total; ++k) {
        ConverteHexBinario(texto + 16 * (k - 1), bloco.b, 16);
        DecifraBloco(k, total, cauda != 0, bloco.b, saida + 8 * (k - 2));
    }
    std::memmove(saida + 8 * (total - 1), texto + 16 * total, static_cast<std::size_t>(cauda));
    if (comprimento < tamanho) saida[comprimento] = '\0';
    return comprimento;
}

void ConverteHexBinario(const char* texto, uint8_t* saida, int32_t n) {
    if (!texto || !saida || n < 1) return;
    const auto pares = static_cast<std::size_t>(n / 2);
    HexParaBytes(saida, texto, pares);
    // "ABC" gives AB from the full pair and CF from the single C.
    if (n % 2) saida[pares] = static_cast<uint8_t>(HexParaNibble(texto[n - 1]) << 4 | 0x0F);
}

void ConverteBinarioHex(char* saida, const uint8_t* dados, int32_t n) {
    if (n < 1) return;
    BytesParaHex(saida, dados, static_cast<std::size_t>(n));
}

void GravaErroCriptografia(const char* rotulo, const char* mensagem) {
    std::string linha;
    if (rotulo && rotulo[0]) {
        linha = rotulo;
        linha += ": ";
    }
    if (mensagem) linha += mensagem;
    const std::string caminho = CaminhoNaPastaDll(kNomeErroCriptografia);
    ArquivoSubstituiAtomico(caminho.c_str(), linha.data(), static_cast<int32_t>(linha.size()));
}

// Works in place with arithmetic modulo 256. With the default constants, 61 90 (hex) becomes A7
// 37: 61 - 5D = 04, XOR A3 = A7; then 90 XOR 61 = F1, F1 - 5D = 94, XOR A3 = 37.
void DesembaralhaArquivoChaves(uint8_t* dados, std::size_t n) {
    if (!dados) return;
    uint8_t anterior = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The byte is saved before being overwritten because the next step chains on the input
        // byte, not on the result.
        const uint8_t original = dados[i];
        dados[i] = static_cast<uint8_t>(
            static_cast<uint8_t>((original ^ anterior) - g.config.constantes[0]) ^
            g.config.constantes[1]);
        anterior = original;
    }
}

int32_t ChavesArquivoCarregadas() {
    return g.chaves.carregadas;
}

void ApagaChavesArquivo() {
    Esquece();
}

// Takes effect at the next load, both for the check block and for the header; keys already loaded
// keep the header they were given.
int32_t DefineValorVerificacaoArquivoChaves(const char* hex) {
    return LeHexadecimalExato(hex, g.config.verificacao, sizeof g.config.verificacao);
}

// These constants shape both the loading key and the header, so texts enciphered under other
// constants fail the header comparison after a reload.
int32_t DefineConstantesArquivoChaves(const char* hex) {
    return LeHexadecimalExato(hex, g.config.constantes, sizeof g.config.constantes);
}

void RestauraConfiguracaoArquivoChaves() {
    // The keys go too because their header was derived from the settings being replaced.
    Esquece();
    g.config = ConfiguracaoPadrao();
}
