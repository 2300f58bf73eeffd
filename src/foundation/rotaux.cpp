// Growing text, CPF/CNPJ check digits and two-character codes.
#include "foundation/rotaux.h"

#include "foundation/FuncoesMemoria.h"

#include <cstdio>
#include <cstring>

// Appends the first n bytes of pedaco, which needs no NUL, and a newline. *texto must be null or a
// block from the same allocator, and its address may change. With apara, "ab  " and n 4 add "ab"
// and the newline.
void AcrescentaTextoEx(char** texto, const char* pedaco, std::size_t n, int32_t apara) {
    if (!texto || !pedaco) return;
    if (apara)
        while (n > 0 && pedaco[n - 1] == ' ') --n;
    const std::size_t atual = *texto ? std::strlen(*texto) : 0;
    // The 3 covers the longest ending: an empty piece is written as a blank, a newline and the
    // NUL.
    auto* novo = static_cast<char*>(MEMORIA_REALOCA(*texto, atual + n + 3));
    // On failure the whole text gathered so far is released, not just the new piece.
    if (!novo) {
        *texto = static_cast<char*>(MEMORIA_LIBERA(*texto));
        return;
    }
    char* p = novo + atual;
    if (n == 0) {
        *p++ = ' ';
    } else {
        std::memmove(p, pedaco, n);
        p += n;
    }
    *p++ = '\n';
    *p = '\0';
    *texto = novo;
}

void AcrescentaTexto(char** texto, const char* pedaco, int32_t apara) {
    // Tested here because strlen comes before the check in AcrescentaTextoEx.
    if (!pedaco) return;
    AcrescentaTextoEx(texto, pedaco, std::strlen(pedaco), apara);
}

namespace {

// Weights 2, 3, ... from the rightmost of the n digits, back to 2 after pesoMaximo.
char DigitoModulo11(const char* texto, int32_t n, int32_t pesoMaximo) {
    if (!texto) return '0';
    int32_t soma = 0, peso = 2;
    for (int32_t i = n - 1; i >= 0; --i) {
        soma += (texto[i] - '0') * peso;
        peso = peso == pesoMaximo ? 2 : peso + 1;
    }
    // Adding 11 keeps the remainder from 0 to 10 even if characters below '0' made the sum
    // negative. For "12" the sum is 2*2 + 1*3 = 7, so the digit is 11 - 7 = 4.
    const int32_t r = (soma % 11 + 11) % 11;
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so they become '0'.
    return r < 2 ? '0' : static_cast<char>('0' + 11 - r);
}

bool SoDigitos(const char* texto, std::size_t n) {
    if (!texto || std::strlen(texto) != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (texto[i] < '0' || texto[i] > '9') return false;
    return true;
}

// Expects a character accepted by CaracterCodigoValido: '0' to '9' give 0 to 9, 'A' to 'Z' give 10
// to 35.
int32_t ValorCodigo(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

} // namespace

// The maximum weight is far out of reach, so the weights keep rising: 2 to 11 for ten digits.
char CalculaDigitoCPF(const char* texto, int32_t n) { return DigitoModulo11(texto, n, 1 << 30); }

char CalculaDigitoCNPJ(const char* texto, int32_t n) { return DigitoModulo11(texto, n, 9); }

int32_t ValidaCPF(const char* texto) {
    if (!SoDigitos(texto, 11)) return 0;
    // The second digit is computed over ten characters, the first check digit among them.
    return texto[9] == CalculaDigitoCPF(texto, 9) && texto[10] == CalculaDigitoCPF(texto, 10);
}

int32_t ValidaCNPJ(const char* texto) {
    if (!SoDigitos(texto, 14)) return 0;
    return texto[12] == CalculaDigitoCNPJ(texto, 12) && texto[13] == CalculaDigitoCNPJ(texto, 13);
}

int32_t CaracterCodigoValido(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ? 1 : 0;
}

// Two digits read as decimal, so "47" is 47. A digit before a letter counts alone, so "4B" is 4. A
// leading letter starts at 100, above the decimal codes: "B3" is 100 + 36 + 3 = 139. On failure
// numero is left untouched.
int32_t DecodificaCodigoBase36(const char* codigo, int32_t* numero) {
    if (!codigo || !CaracterCodigoValido(codigo[0]) || !CaracterCodigoValido(codigo[1]))
        return 0;
    int32_t v;
    if (codigo[0] <= '9')
        v = codigo[1] <= '9' ? (codigo[0] - '0') * 10 + (codigo[1] - '0') : codigo[0] - '0';
    else
        v = 100 + (codigo[0] - 'A') * 36 + ValorCodigo(codigo[1]);
    if (numero) *numero = v;
    return 1;
}

namespace {
// One buffer for the process: each ObtemTextoErroPinPad call overwrites what earlier returned
// pointers show.
char textoErroPinPad[80] = {};
} // namespace

const char* ObtemTextoErroPinPad(int32_t codigo, const LinhaTextoErroPinPad* tabela,
                                 FuncaoTextoMensagem texto) {
    textoErroPinPad[0] = '\0';
    if (codigo == 0) return textoErroPinPad;
    // The table ends at a row whose codigo and mensagem are both zero.
    for (const LinhaTextoErroPinPad* l = tabela; l && (l->codigo || l->mensagem); ++l) {
        if (static_cast<int32_t>(l->codigo) != codigo) continue;
        const char* t = texto ? texto(static_cast<int32_t>(l->mensagem)) : nullptr;
        std::snprintf(textoErroPinPad, sizeof textoErroPinPad, "%.79s", t ? t : "");
        return textoErroPinPad;
    }
    const char* erro = texto ? texto(182) : nullptr;
    const char* pinPad = texto ? texto(183) : nullptr;
    std::snprintf(textoErroPinPad, sizeof textoErroPinPad, "%.10s %d %.10s", erro ? erro : "",
                  static_cast<int>(codigo), pinPad ? pinPad : "");
    return textoErroPinPad;
}

const char* TextoErroPinPad() {
    return textoErroPinPad;
}

void LimpaTextoErroPinPad() {
    textoErroPinPad[0] = '\0';
}
