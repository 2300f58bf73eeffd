/*
 * Checks operator passwords against an INI-form store and writes new ones there. Storing and
 * comparing both build the file path and the scrambled entry name first, and fail with -1 if
 * either cannot be had. A comparison then follows one of three paths, chosen by the stored value:
 * the no-password sentinel, a salted verifier, or an older clear text, which is rewritten through
 * GravaSenhaAcesso once it matches. The two verifier functions do the same hashing on the caller's
 * own texts, without the store.
 */
#include "security/SenhaAcesso.h"

#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "foundation/inifile.h"
#include "security/Sha256.h"

#include "PlatAleatorio.h"

#include <cstring>

namespace {

constexpr const char* kSecao = "Chaves";
constexpr const char* kChave = "1H";
constexpr const char* kPrefixo = "S256:";
constexpr int32_t kTamanhoSal = 16;
// Length of kPrefixo without its NUL; the two must change together, since the offsets of salt and
// digest are counted from it.
constexpr int32_t kTamanhoPrefixo = 5;
// "S256:" + salt hex + ":" + digest hex.
constexpr int32_t kTamanhoVerificador =
    kTamanhoPrefixo + 2 * kTamanhoSal + 1 + 2 * static_cast<int32_t>(SHA256_TAMANHO_DIGEST);
// A stored value is read into a line's worth of bytes, so that one longer than the values
// we accept is seen whole enough to be refused, never cut into a prefix.
constexpr int32_t kTamanhoValor = 256;
constexpr int32_t kTamanhoLeitura = kIniTamanhoLinha + 1;
// Two hex digits for each of at most 128 operator bytes, plus the NUL: 257.
constexpr int32_t kTamanhoNome = 2 * 128 + 1;

// Wipes a local buffer on every path out.
template <std::size_t N>
struct Apagado {
    uint8_t dados[N] = {};
    ~Apagado() { ApagaBufferSeguro(dados, N); }
    char* texto() { return reinterpret_cast<char*>(dados); }
};

// Taking the array by reference keeps its size in the type, so sizeof gives 1024 here and not the
// size of a pointer.
bool CaminhoSenhas(char (&caminho)[1024]) {
    return MontaCaminhoChave(caminho, sizeof caminho, kChave, kParTerminal) == 0;
}

// Salt first, then the password without its NUL. Stored verifiers depend on this order, so
// changing it would make them all fail.
void CalculaVerificador(const uint8_t* sal, const char* senha, uint8_t* digest) {
    Sha256Contexto contexto;
    Sha256Inicia(&contexto);
    Sha256Atualiza(&contexto, sal, kTamanhoSal);
    Sha256Atualiza(&contexto, senha, std::strlen(senha));
    Sha256Finaliza(&contexto, digest);
}

bool IguaisTempoConstante(const uint8_t* a, const uint8_t* b, std::size_t n) {
    uint8_t diferenca = 0;
    // Collects the differences of all bytes and has no early exit, so the time does not show where
    // the first one lies.
    for (std::size_t i = 0; i < n; ++i) diferenca = static_cast<uint8_t>(diferenca | (a[i] ^ b[i]));
    return diferenca == 0;
}

// Whole texts, in a time that depends only on their lengths.
bool TextosIguaisTempoConstante(const char* a, const char* b) {
    const std::size_t na = std::strlen(a);
    const std::size_t nb = std::strlen(b);
    // Runs over the longer text and reads the shorter one as zeros past its end, so neither is
    // read out of bounds.
    const std::size_t n = na > nb ? na : nb;
    uint8_t diferenca = na == nb ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t x = i < na ? static_cast<uint8_t>(a[i]) : 0;
        const uint8_t y = i < nb ? static_cast<uint8_t>(b[i]) : 0;
        diferenca = static_cast<uint8_t>(diferenca | (x ^ y));
    }
    return diferenca == 0;
}

// A NUL is not a hex digit, so a text shorter than n is refused at its end and not read beyond it.
bool HexValido(const char* texto, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const char c = texto[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// 0 equal, 1 different or malformed.
int32_t ComparaVerificador(const char* valor, const char* digitada) {
    if (static_cast<int32_t>(std::strlen(valor)) != kTamanhoVerificador ||
        valor[kTamanhoPrefixo + 2 * kTamanhoSal] != ':' ||
        !HexValido(valor + kTamanhoPrefixo, 2 * kTamanhoSal) ||
        !HexValido(valor + kTamanhoPrefixo + 2 * kTamanhoSal + 1, 2 * SHA256_TAMANHO_DIGEST))
        return 1;
    uint8_t sal[kTamanhoSal];
    HexParaBytes(sal, valor + kTamanhoPrefixo, kTamanhoSal);
    Apagado<SHA256_TAMANHO_DIGEST> guardado, calculado;
    HexParaBytes(guardado.dados, valor + kTamanhoPrefixo + 2 * kTamanhoSal + 1,
                 SHA256_TAMANHO_DIGEST);
    // The digest cannot be turned back into a password, so the typed one is hashed with the stored
    // salt and the results are compared.
    CalculaVerificador(sal, digitada, calculado.dados);
    return IguaisTempoConstante(guardado.dados, calculado.dados, SHA256_TAMANHO_DIGEST) ? 0 : 1;
}

} // namespace

int32_t MontaNomeSenhaAcesso(char* buffer, int32_t tamanho, const char* operador) {
    if (!buffer || tamanho <= 0) return -1;
    buffer[0] = '\0';
    if (!operador) operador = "";
    const std::size_t n = std::strlen(operador);
    // An operator of 3 characters needs 6 hex digits and the NUL, 7 bytes. The 128 limit guards
    // the local copy, whatever the size of the caller's buffer.
    if (2 * n + 1 > static_cast<std::size_t>(tamanho) || n > 128) return -1;
    uint8_t bytes[128];
    std::memcpy(bytes, operador, n);
    EmbaralhaBytes(bytes, n);
    BytesParaHex(buffer, bytes, n);
    buffer[2 * n] = '\0';
    return 0;
}

int32_t MontaVerificadorSenha(const char* senha, char* saida, int32_t tamanho) {
    // A verifier has 5 + 32 + 1 + 64 = 102 characters, so 102 bytes are refused for want of room
    // for the NUL.
    if (!senha || !saida || tamanho <= kTamanhoVerificador) return -1;
    uint8_t sal[kTamanhoSal];
    // A fresh salt on each call makes two verifiers of one password differ, so they cannot be
    // compared as texts.
    if (plat::AleatorioBytes(sal, kTamanhoSal) != 0) return -1;
    Apagado<SHA256_TAMANHO_DIGEST> digest;
    CalculaVerificador(sal, senha, digest.dados);
    std::memcpy(saida, kPrefixo, kTamanhoPrefixo);
    BytesParaHex(saida + kTamanhoPrefixo, sal, kTamanhoSal);
    saida[kTamanhoPrefixo + 2 * kTamanhoSal] = ':';
    BytesParaHex(saida + kTamanhoPrefixo + 2 * kTamanhoSal + 1, digest.dados,
                 SHA256_TAMANHO_DIGEST);
    saida[kTamanhoVerificador] = '\0';
    return 0;
}

// Accepts only the verifier form: the sentinel and clear texts give 1 here, unlike in
// ComparaSenhaAcesso.
int32_t ConfereVerificadorSenha(const char* verificador, const char* senha) {
    if (!verificador || !senha || std::strncmp(verificador, kPrefixo, kTamanhoPrefixo) != 0)
        return 1;
    return ComparaVerificador(verificador, senha);
}

int32_t GravaSenhaAcesso(const char* operador, const char* senha) {
    char caminho[1024];
    char nome[kTamanhoNome];
    if (!senha || !CaminhoSenhas(caminho) ||
        MontaNomeSenhaAcesso(nome, sizeof nome, operador) != 0)
        return -1;
    Apagado<kTamanhoVerificador + 1> valor;
    if (std::strcmp(senha, kSenhaAcessoAusente) == 0) {
        CopiaTextoLimitado(valor.texto(), kSenhaAcessoAusente, sizeof valor.dados);
    } else {
        uint8_t sal[kTamanhoSal];
        // Without a salt nothing is written, and the entry already stored stays as it was.
        if (plat::AleatorioBytes(sal, kTamanhoSal) != 0) {
            TraceTexto("GravaSenhaAcesso", "Err.Aleatorio", nullptr);
            return -1;
        }
        Apagado<SHA256_TAMANHO_DIGEST> digest;
        CalculaVerificador(sal, senha, digest.dados);
        char* p = valor.texto();
        std::memcpy(p, kPrefixo, kTamanhoPrefixo);
        BytesParaHex(p + kTamanhoPrefixo, sal, kTamanhoSal);
        p[kTamanhoPrefixo + 2 * kTamanhoSal] = ':';
        BytesParaHex(p + kTamanhoPrefixo + 2 * kTamanhoSal + 1, digest.dados,
                     SHA256_TAMANHO_DIGEST);
        p[kTamanhoVerificador] = '\0';
    }
    ArquivoCriaDiretorios(caminho);
    // IniGravaTexto reports success as 1, which becomes 0 here; any other result is a failure.
    return IniGravaTexto(kSecao, nome, valor.texto(), caminho) == 1 ? 0 : -1;
}

int32_t ComparaSenhaAcesso(const char* operador, const char* digitada) {
    char caminho[1024];
    char nome[kTamanhoNome];
    if (!CaminhoSenhas(caminho) || MontaNomeSenhaAcesso(nome, sizeof nome, operador) != 0)
        return -1;
    if (!digitada) digitada = "";
    Apagado<kTamanhoLeitura> valor;
    // The sentinel is the default, so an absent entry follows the same path as a stored sentinel.
    const uint16_t lido = IniLeTextoSigiloso(kSecao, nome, kSenhaAcessoAusente, valor.texto(),
                                             kTamanhoLeitura, caminho);
    if (lido >= kTamanhoValor) {
        // Longer than any value we write or accept: refused, never compared in part.
        TraceTamanho("ComparaSenhaAcesso", "Err.Tamanho", lido);
        return 1;
    }
    // An operator without a password matches only the sentinel itself; an empty or NULL typed text
    // gives 1.
    if (std::strcmp(valor.texto(), kSenhaAcessoAusente) == 0)
        return std::strcmp(digitada, kSenhaAcessoAusente) == 0 ? 0 : 1;
    // The prefix alone decides: a malformed verifier gives 1 and is not tried as clear text.
    if (std::strncmp(valor.texto(), kPrefixo, kTamanhoPrefixo) == 0)
        return ComparaVerificador(valor.texto(), digitada);
    // A password of an older installation, in clear: one comparison, then a verifier.
    if (!TextosIguaisTempoConstante(valor.texto(), digitada)) return 1;
    // A failed rewrite is only traced, because the password did match. The clear entry then
    // remains, and the next successful comparison tries again.
    if (GravaSenhaAcesso(operador, digitada) != 0)
        TraceTexto("ComparaSenhaAcesso", "Err.Migracao", nullptr);
    return 0;
}
