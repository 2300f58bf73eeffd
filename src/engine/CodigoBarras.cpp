// Bar-code line check digits of bank slips and bills, and the body of their export.
#include "engine/CodigoBarras.h"

#include <algorithm>
#include <cstring>

namespace {

inline int32_t Digito(char c) { return static_cast<unsigned char>(c) & 0x0F; }

// Modulo 10 check digit of n digits: weights 2, 1, ... from the right, digits of products.
int32_t DigitoModulo10(const char* d, int32_t n) {
    int32_t soma = 0, peso = 2;
    for (int32_t i = n - 1; i >= 0; --i) {
        const int32_t p = Digito(d[i]) * peso;
        soma += p / 10 + p % 10;
        peso = 3 - peso;
    }
    const int32_t r = 10 - soma % 10;
    return r == 10 ? 0 : r;
}

// Sum of n digits with weights 2..9 repeating from the right, modulo 11.
int32_t RestoModulo11(const char* d, int32_t n) {
    int32_t soma = 0, peso = 2;
    for (int32_t i = n - 1; i >= 0; --i) {
        soma += Digito(d[i]) * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    return soma % 11;
}

} // namespace

int32_t TipoCodigoBarras(const char* linha) {
    if (!linha) return -1;
    return linha[0] == '8' ? 0 : 1;
}

int32_t VerificaModulo10(const char* digitos, int32_t n) {
    if (!digitos || n < 1) return 0;
    return DigitoModulo10(digitos, n - 1) == Digito(digitos[n - 1]) ? 1 : 0;
}

int32_t VerificaModulo11Arrecadacao(const char* digitos, int32_t n) {
    if (!digitos || n < 1) return 0;
    const int32_t r = RestoModulo11(digitos, n - 1);
    const int32_t esperado = r < 2 ? 0 : (r == 10 ? 1 : 11 - r);
    return esperado == Digito(digitos[n - 1]) ? 1 : 0;
}

void LinhaDigitavelParaCodigoBarras(const char* l, char* c) {
    // Positions below are those of the bar code and the line, counted from 1.
    std::memcpy(c, l, 4);           // bank and currency
    c[4] = l[32];                   // general check digit
    std::memcpy(c + 5, l + 33, 14); // due-date factor and value
    std::memcpy(c + 19, l + 4, 5);
    std::memcpy(c + 24, l + 10, 10);
    std::memcpy(c + 34, l + 21, 10);
}

int32_t VerificaDigitoGeralBoleto(const char* linha) {
    if (!linha) return 0;
    const auto tamanho = static_cast<int32_t>(std::min<std::size_t>(std::strlen(linha), 47));
    if (tamanho < 33) return 0;
    char l[47];
    std::memset(l, '0', sizeof l);
    std::memcpy(l, linha, 33);
    // A value typed without its leading zeros still reads as a number: right-aligned.
    const int32_t resto = tamanho - 33;
    std::memcpy(l + 47 - resto, linha + 33, static_cast<std::size_t>(resto));
    char c[44];
    LinhaDigitavelParaCodigoBarras(l, c);
    char semDigito[43];
    std::memcpy(semDigito, c, 4);
    std::memcpy(semDigito + 4, c + 5, 39);
    const int32_t r = RestoModulo11(semDigito, 43);
    const int32_t esperado = 11 - r > 9 ? 1 : 11 - r;
    return Digito(c[4]) == esperado ? 1 : 0;
}

int32_t ValidaCodigoBarrasBoleto(const char* linha) {
    if (!linha) return 0;
    const std::size_t tamanho = std::strlen(linha);
    if (tamanho < 10) return 0;
    if (!VerificaModulo10(linha, 10)) return 1;
    if (tamanho < 21) return 0;
    if (!VerificaModulo10(linha + 10, 11)) return 2;
    if (tamanho < 32) return 0;
    if (!VerificaModulo10(linha + 21, 11)) return 3;
    if (tamanho < 33) return 0;
    return VerificaDigitoGeralBoleto(linha) ? 0 : 5;
}

int32_t ValidaCodigoBarrasConcessionaria(const char* linha) {
    if (!linha || linha[0] != '8') return 1;
    const std::size_t tamanho = std::strlen(linha);
    const bool modulo11 = tamanho >= 3 && (linha[2] == '8' || linha[2] == '9');
    for (int32_t i = 1; i <= 4; ++i) {
        if (tamanho < static_cast<std::size_t>(12 * i)) return 0;
        const char* campo = linha + 12 * (i - 1);
        const int32_t certo =
            modulo11 ? VerificaModulo11Arrecadacao(campo, 12) : VerificaModulo10(campo, 12);
        if (!certo) return i;
    }
    return 0;
}

int32_t ValidaCampoCodigoEmBarrasInterno(const char* linha, uint16_t* tipo) {
    const int32_t t = TipoCodigoBarras(linha);
    if (tipo) *tipo = static_cast<uint16_t>(t);
    if (t < 0) return 0;
    return t == 1 ? ValidaCodigoBarrasBoleto(linha) : ValidaCodigoBarrasConcessionaria(linha);
}
