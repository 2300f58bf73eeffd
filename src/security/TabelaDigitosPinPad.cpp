/*
 * Keeps in one process-wide object the key, the two account texts and the digit table that the PIN
 * pad reads use, starting from built-in values. The setters check or parse the whole text before
 * they touch the state, so a refused setting leaves the previous one in force. The copy functions
 * hand the values out as text, and the lookup turns a block returned by the PIN pad back into the
 * index of its entry.
 */
#include "security/TabelaDigitosPinPad.h"

#include "foundation/FuncoesString.h"
#include "security/Embaralhador.h"

#include <cstring>

namespace {

constexpr std::size_t kBloco = 8;
constexpr std::size_t kTamanhoConta = 16;

// The blocks a PIN pad returns for the built-in key and digit account (entries as typed:
// "0" to "10", and "0000" to "0010" for the fallback).
constexpr char kTabelaPadrao[] = "727507C593A0A25681CFCB181CD6A72D"
                                 "C20E2B24291CD690C1FE60D97C54E5EC"
                                 "55520E41ACEB775EB0711E921688E924"
                                 "949DB425934B843F7CEE0A62CC5F6760"
                                 "3193C7415DAFE79B84D99D8D6F35E9D3"
                                 "B6B197C180FB38567E947F97DF366E52"
                                 "C13E5A43E312DF11B513BE5B44D6B626"
                                 "DDFB9A3AFCACE533C128B903C93CA70B"
                                 "65FCEB015555667F7661BFC2D25F91DE"
                                 "4F9CC8B47186F21C9B6E59E6A7E2395D"
                                 "AE36B8057FBF4E7158CDAF385ACA3548";
constexpr char kChavePadrao[] = "7C1A9E5B30D84F26";
constexpr char kContaDigitosPadrao[] = "5091784362017254";
constexpr char kContaCampoPadrao[] = "6280153497602183";

// Filled with the built-in values on construction and wiped on destruction. The table is 11
// entries of 2 blocks of 8 bytes, 176 bytes in all, which is why its text form has 352 hexadecimal
// characters.
struct Estado {
    uint8_t chave[kBloco] = {};
    char contaDigitos[kTamanhoConta + 1] = {};
    char contaCampo[kTamanhoConta + 1] = {};
    uint8_t tabela[kEntradasDigitosPinPad][2][kBloco] = {};
    Estado() { Restaura(); }
    ~Estado() { ApagaBufferSeguro(this, sizeof *this); }
    void Restaura() {
        LeHexadecimalExato(kChavePadrao, chave, sizeof chave);
        std::memcpy(contaDigitos, kContaDigitosPadrao, sizeof contaDigitos);
        std::memcpy(contaCampo, kContaCampoPadrao, sizeof contaCampo);
        LeHexadecimalExato(kTabelaPadrao, &tabela[0][0][0], sizeof tabela);
    }
};
Estado g;

int32_t DefineConta(char* destino, const char* digitos) {
    if (!digitos || std::strlen(digitos) != kTamanhoConta) return -1;
    for (std::size_t i = 0; i < kTamanhoConta; ++i)
        if (digitos[i] < '0' || digitos[i] > '9') return -1;
    // The length check above makes this 17-byte copy end exactly on the text's NUL.
    std::memcpy(destino, digitos, kTamanhoConta + 1);
    return 0;
}

} // namespace

int32_t DefineChaveDigitosPinPad(const char* hex) {
    BufferSigiloso<kBloco> b;
    auto* bytes = reinterpret_cast<uint8_t*>(b.dados);
    if (LeHexadecimalExato(hex, bytes, kBloco) != 0) return -1;
    std::memcpy(g.chave, bytes, kBloco);
    return 0;
}

int32_t DefineContaDigitosPinPad(const char* digitos) {
    return DefineConta(g.contaDigitos, digitos);
}

int32_t DefineContaCampoPinPad(const char* digitos) {
    return DefineConta(g.contaCampo, digitos);
}

int32_t DefineTabelaDigitosPinPad(const char* hex) {
    // Parsed apart, so that an error halfway through the text can't leave the table half replaced.
    // The local copy is wiped on both outcomes.
    uint8_t tabela[sizeof g.tabela];
    const int32_t r = LeHexadecimalExato(hex, tabela, sizeof tabela);
    if (r == 0) std::memcpy(g.tabela, tabela, sizeof tabela);
    ApagaBufferSeguro(tabela, sizeof tabela);
    return r == 0 ? 0 : -1;
}

void RestauraDigitosPinPad() {
    g.Restaura();
}

void CopiaChaveDigitosPinPad(char* saida) {
    BytesParaHex(saida, g.chave, kBloco);
    saida[2 * kBloco] = '\0';
}

void CopiaContaDigitosPinPad(char* saida) {
    std::memcpy(saida, g.contaDigitos, kTamanhoTextoDigitosPinPad);
}

void CopiaContaCampoPinPad(char* saida) {
    std::memcpy(saida, g.contaCampo, kTamanhoTextoDigitosPinPad);
}

int32_t ProcuraDigitoPinPad(const char* bloco) {
    if (!bloco) return -1;
    // Only the first 16 characters are the block.
    char texto[2 * kBloco + 1] = {};
    // At most 16 of the 17 zeroed bytes are filled, so the text stays terminated; a shorter block
    // then fails the exact-length parse.
    std::memcpy(texto, bloco, strnlen(bloco, 2 * kBloco));
    uint8_t lido[kBloco];
    // Stays -1 until a match, which also ends both loops: a block equal to the fallback block of
    // entry 3 gives 3.
    int32_t indice = -1;
    if (LeHexadecimalExato(texto, lido, kBloco) == 0)
        for (int32_t i = 0; i < kEntradasDigitosPinPad && indice < 0; ++i)
            for (int32_t f = 0; f < 2 && indice < 0; ++f)
                if (std::memcmp(g.tabela[i][f], lido, kBloco) == 0) indice = i;
    ApagaBufferSeguro(lido, sizeof lido);
    ApagaBufferSeguro(texto, sizeof texto);
    return indice;
}
