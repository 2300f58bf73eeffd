/*
 * Checks the text and number helpers: a text that grows line by line in one heap block, the CPF
 * and CNPJ check digits, and the two-character codes turned into numbers. The tests share no
 * state. Invalid and null input is tried along with the good cases.
 */
#include "foundation/rotaux.h"

#include "foundation/FuncoesMemoria.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each piece ends up on its own line. A last argument of 1 drops the trailing spaces and 0 keeps
// them, while the Ex form takes an explicit length, so "abcdef" with 3 adds "abc". An empty piece
// becomes a line of one space, and a null piece adds nothing.
TEST(Rotaux, GrowingText) {
    const int32_t vivos = MemoriaBlocosVivos();
    char* texto = nullptr;
    AcrescentaTexto(&texto, "linha 1  ", 1);
    AcrescentaTexto(&texto, "linha 2  ", 0);
    AcrescentaTextoEx(&texto, "abcdef", 3, 0);
    AcrescentaTextoEx(&texto, "", 0, 0);
    AcrescentaTexto(&texto, "   ", 1); // trimmed to nothing: a blank line of one " "
    AcrescentaTexto(&texto, nullptr, 0);
    ASSERT_NE(texto, nullptr);
    EXPECT_STREQ(texto, "linha 1\nlinha 2  \nabc\n \n \n");
    // However many pieces were added, the text occupies a single block, which the caller frees.
    EXPECT_EQ(MemoriaBlocosVivos(), vivos + 1);
    texto = static_cast<char*>(MEMORIA_LIBERA(texto));
    EXPECT_EQ(MemoriaBlocosVivos(), vivos);

    char* outro = nullptr;
    AcrescentaTexto(&outro, nullptr, 0); // a NULL piece does not start a text
    EXPECT_EQ(outro, nullptr);
    AcrescentaTextoEx(nullptr, "x", 1, 0);
}

TEST(Rotaux, CpfAndCnpjCheckDigits) {
    struct Caso {
        const char* numero;
        int32_t valido;
    };
    // The invalid numbers have a wrong second digit, a wrong first digit, a wrong length or
    // punctuation; ':' is the character right after '9'.
    const Caso cpfs[] = {{"11144477735", 1}, {"52998224725", 1}, {"12345678909", 1},
                         {"11144477736", 0}, {"11144477725", 0}, {"12345678900", 0},
                         {"1114447773", 0},  {"111444777350", 0}, {"111.444.777-35", 0},
                         {"1114447773:", 0}, {"", 0}};
    for (const auto& c : cpfs) EXPECT_EQ(ValidaCPF(c.numero), c.valido) << c.numero;
    EXPECT_EQ(ValidaCPF(nullptr), 0);
    // With weights 10 down to 2 the sum is 162, which leaves 8 modulo 11, and 11 - 8 = 3. The
    // second digit also covers the first, hence ten characters in the next call.
    EXPECT_EQ(CalculaDigitoCPF("111444777", 9), '3');
    EXPECT_EQ(CalculaDigitoCPF("1114447773", 10), '5');

    const Caso cnpjs[] = {{"11222333000181", 1}, {"11444777000161", 1}, {"45997418000153", 1},
                          {"11222333000182", 0}, {"11222333000171", 0}, {"1122233300018", 0},
                          {"11.222.333/0001-81", 0}};
    for (const auto& c : cnpjs) EXPECT_EQ(ValidaCNPJ(c.numero), c.valido) << c.numero;
    EXPECT_EQ(ValidaCNPJ(nullptr), 0);
    EXPECT_EQ(CalculaDigitoCNPJ("112223330001", 12), '8');

    // Every single changed digit of a valid number is caught.
    for (const char* base : {"11144477735", "52998224725"})
        for (int i = 0; i < 11; ++i)
            for (char d = '0'; d <= '9'; ++d) {
                std::string s = base;
                // Putting the same digit back would leave the number valid.
                if (s[i] == d) continue;
                s[i] = d;
                EXPECT_EQ(ValidaCPF(s.c_str()), 0) << s;
            }
    for (int i = 0; i < 14; ++i)
        for (char d = '0'; d <= '9'; ++d) {
            std::string s = "11222333000181";
            if (s[i] == d) continue;
            s[i] = d;
            EXPECT_EQ(ValidaCNPJ(s.c_str()), 0) << s;
        }
}

TEST(Rotaux, TwoCharacterCodes) {
    EXPECT_EQ(CaracterCodigoValido('0'), 1);
    EXPECT_EQ(CaracterCodigoValido('Z'), 1);
    EXPECT_EQ(CaracterCodigoValido('a'), 0);
    // A byte above 0x7F is negative where char is signed, so it tests the range check from that
    // side.
    EXPECT_EQ(CaracterCodigoValido('\xC1'), 0);
    struct Caso {
        const char* codigo;
        int32_t ok;
        int32_t numero;
    };
    // Codes starting with a letter count in base 36 from 100: "B0" is 100 + 1 * 36 + 0 = 136 and
    // "ZZ" is 100 + 25 * 36 + 35 = 1035. Codes starting with a digit are read as decimal up to the
    // first letter, so "4A" gives 4.
    const Caso casos[] = {{"A0", 1, 100}, {"AZ", 1, 135}, {"B0", 1, 136}, {"ZZ", 1, 1035},
                          {"42", 1, 42},  {"00", 1, 0},   {"99", 1, 99},  {"4A", 1, 4},
                          {"a1", 0, -1},  {"A-", 0, -1},  {"4", 0, -1},   {"", 0, -1}};
    for (const auto& c : casos) {
        // Stays -1 when the code is refused, which shows that the output is written only on
        // success.
        int32_t n = -1;
        EXPECT_EQ(DecodificaCodigoBase36(c.codigo, &n), c.ok) << c.codigo;
        EXPECT_EQ(n, c.numero) << c.codigo;
    }
    EXPECT_EQ(DecodificaCodigoBase36(nullptr, nullptr), 0);
}

} // namespace
