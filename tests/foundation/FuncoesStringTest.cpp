/*
 * Pins down the results of a set of C-style text helpers: case folding, trimming, replacing,
 * number parsing, amount formatting, token splitting, and wiping and scrambling bytes. Many of the
 * helpers edit the caller's buffer, so literals are first copied to a writable array and then both
 * the return value and the buffer are compared. Larger groups of inputs sit in local tables run by
 * a loop. Some checks reuse the buffer left by the line before, so their order matters within a
 * test. Accented letters are written as Latin-1 byte escapes, and the last test repeats a sample
 * of the checks while a LocaleAlternativo object is alive.
 */
#include "foundation/FuncoesString.h"
#include "support/LocaleAlternativo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

namespace {

TEST(FuncoesString, CaseTablesFoldLatin1AndLeaveOthers) {
    // The letters E7 and E3 have capitals 0x20 lower, at C7 and C3. The bytes E6, F0, F8, FE, DF
    // and FF must come through both directions unchanged, so a general Latin-1 conversion would
    // fail here.
    char t[] = "a\xE7\xE3o \xE6\xF0\xF8\xFE\xDF\xFF z";
    EXPECT_EQ(ConverteMaiusculas(t), t);
    EXPECT_STREQ(t, "A\xC7\xC3O \xE6\xF0\xF8\xFE\xDF\xFF Z");
    EXPECT_EQ(ConverteMinusculas(t), t);
    EXPECT_STREQ(t, "a\xE7\xE3o \xE6\xF0\xF8\xFE\xDF\xFF z");
    // An empty text gives nullptr, not the buffer itself, so a caller cannot chain on the result
    // without checking it.
    char vazio[] = "";
    EXPECT_EQ(ConverteMaiusculas(vazio), nullptr);
    EXPECT_EQ(ConverteMaiusculas(nullptr), nullptr);
    EXPECT_EQ(ConverteCaracterMaiusculo('\xFD'), '\xDD');
    // Subtracting 0x20 across the whole range would turn F7 into D7, the multiplication sign.
    EXPECT_EQ(ConverteCaracterMaiusculo('\xF7'), '\xF7'); // division sign is no letter
    EXPECT_EQ(ConverteCaracterMaiusculo('1'), '1');
}

TEST(FuncoesString, CompareWithoutCase) {
    EXPECT_EQ(ComparaTextoSemCaixa("A\xC7\xC3O", "a\xE7\xE3o"), 0);
    EXPECT_LT(ComparaTextoSemCaixa("abc", "ABD"), 0);
    // When one text is a prefix of the other, the longer one is greater.
    EXPECT_GT(ComparaTextoSemCaixa("abcd", "ABC"), 0);
    EXPECT_NE(ComparaTextoSemCaixa("\xC6", "\xE6"), 0); // not in the tables
    // A null text sorts before "a", and two nulls are equal.
    EXPECT_LT(ComparaTextoSemCaixa(nullptr, "a"), 0);
    EXPECT_EQ(ComparaTextoSemCaixa(nullptr, nullptr), 0);
    // The memory form goes on past a NUL: the fourth byte, X against x here and X against y below,
    // decides the result.
    EXPECT_EQ(ComparaMemoriaSemCaixa("Ab\0X", "aB\0x", 4), 0);
    EXPECT_NE(ComparaMemoriaSemCaixa("Ab\0X", "aB\0y", 4), 0);
    EXPECT_EQ(ComparaMemoriaSemCaixa("abc", "abd", 2), 0);
}

TEST(FuncoesString, Classification) {
    // An empty text passes as digits while null does not, so a caller that needs a number has to
    // check for emptiness itself.
    EXPECT_EQ(TextoSoDigitos(""), 1);
    EXPECT_EQ(TextoSoDigitos("0123"), 1);
    EXPECT_EQ(TextoSoDigitos("12a"), 0);
    EXPECT_EQ(TextoSoDigitos(nullptr), 0);
    EXPECT_EQ(TextoNumericoComSeparadores("1.234,5"), 1);
    EXPECT_EQ(TextoNumericoComSeparadores("1 234"), 0);
    EXPECT_EQ(TemTresCaracteresApos("12,345", ','), 1);
    EXPECT_EQ(TemTresCaracteresApos("12,34", ','), 0);
    EXPECT_EQ(TemTresCaracteresApos("12345", ','), 0);
    // A search for '\0' would find the terminator of the text, so that separator has to be turned
    // down explicitly.
    EXPECT_EQ(TemTresCaracteresApos("abc", '\0'), 0);
    EXPECT_EQ(TemTresCaracteresApos(nullptr, ','), 0);
}

TEST(FuncoesString, FilteringAndTrimming) {
    struct Caso {
        char* (*f)(char*);
        const char* entrada;
        const char* esperado;
    };
    // The trimming helpers differ in what they strip. RemoveEspacosExtremos takes blanks only, so
    // "  a b \t " stops at the tab and gives "a b \t", while RemoveBrancosExtremos also takes
    // tabs, CR and LF. ExtraiDigitosSemZeros first gathers 00123 from "a0-01.2b3" and then drops
    // the zeros, so "000" becomes empty. ConverteEscapesLinha turns both \r and \n into a carriage
    // return and leaves \t and a final lone backslash as they are.
    const Caso casos[] = {
        {ExtraiDigitosSemZeros, "a0-01.2b3", "123"},
        {ExtraiDigitosSemZeros, "000", ""},
        {RemoveTodosEspacos, " a b  c ", "abc"},
        {RemoveEspacosExtremos, "  a b \t ", "a b \t"},
        {RemoveBrancosExtremos, "\r\n\t a b \t\r\n", "a b"},
        {RemoveBrancosExtremos, " \t\r\n", ""},
        {RemoveEspacosDireita, " a  ", " a"},
        {AparaEspacosDireita, " a  ", " a"},
        {RemoveEspacosEsquerda, "  a ", "a "},
        {RemoveZerosEsquerda, "00102", "102"},
        {InverteTexto, "abc", "cba"},
        {ConverteEscapesLinha, "a\\rb\\nc\\td\\", "a\rb\rc\\td\\"},
    };
    for (const auto& c : casos) {
        std::string b = c.entrada;
        // The returned pointer is compared, not b, which leaves a helper free to return a position
        // inside the buffer.
        EXPECT_STREQ(c.f(b.data()), c.esperado) << c.entrada;
    }
    EXPECT_EQ(RemoveEspacosExtremos(nullptr), nullptr);
    EXPECT_STREQ(PulaEspacosIniciais("  x "), "x ");

    // The phone text holds eleven digits; eight bytes leave room for seven and the NUL.
    char out[8];
    ExtraiSoDigitos("(11) 98765-4321", out, sizeof out);
    EXPECT_STREQ(out, "1198765"); // cut to the destination
    // The literal is split so that B is not read as a further digit of the hex escape. The
    // accented byte E7 is dropped, as it does not count as a letter here.
    ExtraiLetrasDigitos("a-\xE7" "B 9", out, sizeof out);
    EXPECT_STREQ(out, "aB9");
    // A null source must still write the terminator, or "aB9" from the call before would remain.
    ExtraiLetrasDigitos(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST(FuncoesString, ReplaceDoesNotSearchInsertedTextAndRespectsSize) {
    char t[16] = "aaa";
    // The search resumes after the inserted text: three matches give six letters. Looking again at
    // what was inserted would keep finding "a".
    EXPECT_EQ(SubstituiTexto(t, sizeof t, "a", "aa"), 3);
    EXPECT_STREQ(t, "aaaaaa");
    char u[16] = "x<T>y<T>";
    // A null replacement deletes the match, while a null search text, two lines below, changes
    // nothing and returns 0.
    EXPECT_EQ(SubstituiTexto(u, sizeof u, "<T>", nullptr), 2);
    EXPECT_STREQ(u, "xy");
    EXPECT_EQ(SubstituiTexto(u, sizeof u, nullptr, "q"), 0);
    char v[8] = "abab";
    // Replacement is all or nothing. The first "b" alone would fit, giving "acccab", but the full
    // result does not, so the text stays whole.
    EXPECT_EQ(SubstituiTexto(v, sizeof v, "b", "ccc"), -1); // 8 chars + NUL do not fit
    EXPECT_STREQ(v, "abab");
    EXPECT_EQ(SubstituiTexto(v, sizeof v, "b", "cc"), 2);
    EXPECT_STREQ(v, "accacc");
}

TEST(FuncoesString, CentreAndZeroPad) {
    char t[16] = "abc";
    // The return value is the shift, half the free width rounded down: (8 - 3) / 2 = 2. With
    // length 5 and width 6 the half is 0, so the text stays as it is.
    EXPECT_EQ(CentralizaTexto(t, '*', 8), 2);
    EXPECT_STREQ(t, "**abc"); // nothing added on the right
    EXPECT_EQ(CentralizaTexto(t, '*', 5), 0);
    EXPECT_EQ(CentralizaTexto(t, '*', 6), 0); // shift of 0
    EXPECT_STREQ(t, "**abc");

    struct Caso {
        const char* texto;
        int32_t largura;
        const char* esperado;
    };
    // A text wider than the field keeps its first characters, so "123456" in 4 gives "1234". Width
    // 0 gives an empty text.
    const Caso casos[] = {{"42", 5, "00042"}, {"123456", 4, "1234"}, {"", 3, "000"},
                          {"7", 0, ""}};
    for (const auto& c : casos) {
        char out[16];
        // With the buffer full of x, a terminator that the call fails to write shows up as a
        // mismatch.
        std::memset(out, 'x', sizeof out);
        PreencheZerosEsquerda(out, c.texto, c.largura);
        EXPECT_STREQ(out, c.esperado) << c.texto;
    }
    char mesmo[8] = "42";
    // Source and destination are the same buffer, so the digits must be moved to the right before
    // the zeros are written over them.
    PreencheZerosEsquerda(mesmo, mesmo, 4);
    EXPECT_STREQ(mesmo, "0042");
}

TEST(FuncoesString, BoundedCopyAndConcatenation) {
    char out[5];
    // The size counts the terminator: five bytes hold four characters.
    EXPECT_STREQ(CopiaTextoLimitado(out, "abcdef", sizeof out), "abcd");
    EXPECT_STREQ(CopiaTextoLimitado(out, "ab", sizeof out), "ab");
    EXPECT_STREQ(CopiaTextoLimitado(out, nullptr, sizeof out), "");
    char c[8] = "ab";
    EXPECT_STREQ(ConcatenaTextoLimitado(c, "cdefghij", sizeof c), "abcdefg");
    EXPECT_STREQ(ConcatenaTextoLimitado(c, "z", sizeof c), "abcdefg");
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // There is no NUL within the four bytes, so the search for the end must stop at the size. The
    // last byte is given up to the terminator and the d is lost.
    EXPECT_STREQ(ConcatenaTextoLimitado(unterminated, "z", sizeof unterminated), "abc");
}

TEST(FuncoesString, NumberConversions) {
    EXPECT_EQ(ConverteTextoParaInt("  -123abc"), -123);
    EXPECT_EQ(ConverteTextoParaInt("+7"), 7);
    EXPECT_EQ(ConverteTextoParaInt("x1"), 0);
    EXPECT_EQ(ConverteTextoParaInt(nullptr), 0);
    // Values out of range stop at the nearest limit and do not wrap round.
    EXPECT_EQ(ConverteTextoParaInt("99999999999"), INT32_MAX);
    // The magnitude of INT32_MIN is one more than INT32_MAX, so parsing it as a positive int32_t
    // and then negating would overflow.
    EXPECT_EQ(ConverteTextoParaInt("-2147483648"), INT32_MIN);
    EXPECT_EQ(ConverteTextoParaInt("-99999999999"), INT32_MIN);
    EXPECT_EQ(ConverteTextoParaLong("2147483647"), INT32_MAX);
    EXPECT_EQ(ConverteTextoParaInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(ConverteTextoParaInt64("12345678901"), 12345678901LL);
    // The exponent is honoured and the text after it ignored: -12.5 times 10 is -125.
    EXPECT_DOUBLE_EQ(ConverteTextoParaDouble(" -12.5e1x"), -125.0);
    EXPECT_DOUBLE_EQ(ConverteTextoParaDouble(".25"), 0.25);
    EXPECT_DOUBLE_EQ(ConverteTextoParaDouble("+-1"), 0.0);
    EXPECT_DOUBLE_EQ(ConverteTextoParaDouble("1,5"), 1.0); // '.' is the only decimal point

    struct Caso {
        const char* texto;
        int32_t esperado;
    };
    // The default 7 must not replace a real zero: "0" and "-0.0" give 0, while "abc" and the empty
    // text give 7. Trailing text matters for zero only: "12x" is still 12, but "0x" falls back to
    // 7.
    const Caso padrao[] = {{"abc", 7}, {"0", 0}, {"", 7}, {"-0.0", 0}, {"12x", 12},
                           {"0x", 7},  {" 5", 5}};
    for (const auto& c : padrao) EXPECT_EQ(ConverteTextoParaIntPadrao(c.texto, 7), c.esperado) << c.texto;
    EXPECT_EQ(ConverteTextoParaIntPadrao(nullptr, 7), 7);
    EXPECT_DOUBLE_EQ(ConverteTextoParaDoublePadrao("abc", 1.5), 1.5);
    EXPECT_DOUBLE_EQ(ConverteTextoParaDoublePadrao("0.0", 1.5), 0.0);
    EXPECT_DOUBLE_EQ(ConverteTextoParaDoublePadrao("2.5", 1.5), 2.5);

    // The longest result below is 64 binary digits, which with the NUL takes 65 bytes.
    char b[70];
    EXPECT_STREQ(ConverteIntParaTexto(-255, b, 10), "-255");
    EXPECT_STREQ(ConverteIntParaTexto(255, b, 16), "ff");
    // In base 16 a negative value is written as its 32-bit pattern with no minus sign; the 64-bit
    // form does the same in base 2 below.
    EXPECT_STREQ(ConverteIntParaTexto(-1, b, 16), "ffffffff");
    EXPECT_STREQ(ConverteIntParaTexto(INT32_MIN, b, 10), "-2147483648");
    EXPECT_STREQ(ConverteIntParaTexto(5, b, 2), "101");
    EXPECT_STREQ(ConverteIntParaTexto(35, b, 36), "z");
    // Base 1 is refused with an empty text, not a null pointer.
    EXPECT_STREQ(ConverteIntParaTexto(5, b, 1), "");
    EXPECT_STREQ(ConverteInt64ParaTexto(INT64_MIN, b, 10), "-9223372036854775808");
    EXPECT_EQ(std::strlen(ConverteInt64ParaTexto(-1, b, 2)), 64u);

    int32_t v = -1;
    // The leading zero does not mean octal: the value is 123, and the returned pointer is at the
    // first character after the digits.
    const char* p = LeNumeroInicial("0123ab", &v);
    EXPECT_EQ(v, 123);
    EXPECT_STREQ(p, "ab");
    EXPECT_EQ(ConverteDigitosParaInt("12345", 3), 123);
    // The colon is 0x3A, whose low four bits are 10, so the sum is 1 * 10 + 10 = 20.
    EXPECT_EQ(ConverteDigitosParaInt("1:", 2), 20); // low 4 bits, no validation
    EXPECT_EQ(ConverteDigitosParaInt("12", 0), 0);
    // Digits are gathered from the whole text and separators skipped, so an amount with two
    // decimals comes out in hundredths.
    EXPECT_EQ(TextoParaInt64("R$ 0.001.234,56"), 123456);
    EXPECT_EQ(TextoParaInt64("99999999999999999999"), INT64_MAX);
    EXPECT_EQ(TextoParaInt64(nullptr), 0);
}

TEST(FuncoesString, Hex) {
    EXPECT_EQ(HexParaNibble('a'), 10);
    EXPECT_EQ(HexParaNibble('F'), 15);
    // A character that is not hex gives 0, the same as '0', so the caller must validate the text
    // beforehand.
    EXPECT_EQ(HexParaNibble('g'), 0);
    EXPECT_EQ(NibbleParaHex(0x1C), 'C');
    uint8_t bytes[3];
    // The count is in output bytes, so 3 reads six characters.
    HexParaBytes(bytes, "0aFf7E", 3);
    EXPECT_EQ(bytes[0], 0x0A);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x7E);
    char hex[7] = "xxxxxx";
    BytesParaHex(hex, bytes, 2);
    EXPECT_STREQ(hex, "0AFFxx"); // no terminator written
}

TEST(FuncoesString, AmountFormatting) {
    struct Caso {
        const char* texto;
        int32_t casas;
        char sep;
        const char* esperado;
    };
    // The digits are gathered first, leading zeros dropped, and then zeros put back up to one
    // integer digit: "R$ 001.5" leaves 15, which with three places becomes "0.015". With no places
    // the separator is left out.
    const Caso casas[] = {{"1234", 2, ',', "12,34"}, {"5", 2, ',', "0,05"},
                          {"000", 2, ',', "0,00"},   {"R$ 001.5", 3, '.', "0.015"},
                          {"00120", 0, ',', "120"},  {"", 1, '.', "0.0"}};
    for (const auto& c : casas) {
        char out[32];
        EXPECT_STREQ(FormataValorCasas(out, sizeof out, c.texto, c.casas, c.sep), c.esperado);
    }
    char out[48];
    EXPECT_STREQ(FormataValor(out, sizeof out, "1234"), "12,34");
    char pequeno[4];
    // An amount that does not fit gives an empty text, because a cut one would read as a different
    // value.
    EXPECT_STREQ(FormataValor(pequeno, sizeof pequeno, "1234"), ""); // does not fit

    const Caso milhar[] = {{"123456", 0, 0, "1.234,56"}, {"", 0, 0, "0,00"},
                           {"1000", 0, 0, "10,00"},      {"100000", 0, 0, "1.000,00"},
                           {"7", 0, 0, "0,07"},          {"0012345678", 0, 0, "123.456,78"}};
    for (const auto& c : milhar) EXPECT_STREQ(FormataValorMilhar(out, sizeof out, c.texto), c.esperado);
    // Thirty-one digits would take 42 of the 48 bytes, so the refusal comes from a limit on
    // digits, not from the room in out. Thirty digits are accepted below.
    EXPECT_STREQ(FormataValorMilhar(out, sizeof out, "1234567890123456789012345678901"), "");
    EXPECT_STREQ(FormataValorMilhar(out, sizeof out, "123456789012345678901234567890"),
                 "1.234.567.890.123.456.789.012.345.678,90");
}

TEST(FuncoesString, AmountSeparators) {
    struct Caso {
        const char* texto;
        int32_t esperado;
    };
    // A result from 0 up is the number of decimals. Three digits after a single separator are
    // ambiguous, and 1000 is added to say so: "1.234" gives 1003. "0.123" and "1234.567" give a
    // plain 3, since neither 0 nor 1234 can be the first group of a number with thousands
    // separators. Negative results mark layouts that cannot be read, such as "1,2.3.4".
    const Caso casos[] = {
        {"1.234,56", 2}, {"1,5", 1},      {"1.234", 1003}, {"1,2.3.4", -1}, {"12.34.5", -4},
        {"1,234.5", 1},  {"1.23,4.5", -2}, {"1234", 0},     {"0.123", 3},    {"12,345", 1003},
        {"1234.567", 3}, {"-1.234", 1003}, {"1.234.567", 0}, {"1234.567,8", -3},
        {"1.2a4,5", -4}, {"+1.234,5", 1},   {",5", 1},       {"", 0},
    };
    for (const auto& c : casos) EXPECT_EQ(AnalisaSeparadoresValor(c.texto), c.esperado) << c.texto;
    EXPECT_EQ(AnalisaSeparadoresValor(nullptr), 0);
}

TEST(FuncoesString, NormaliseAmount) {
    struct Caso {
        const char* texto;
        int32_t casas;
        int32_t retorno;
        const char* esperado;
    };
    // The text is reduced to digits with the wanted number of decimals: "1,5" to two places gains
    // a zero and becomes "150", and "1.234" to two places loses its last digit and becomes "123".
    // Leading zeros go too, so "0,001" ends up empty. A layout that cannot be read, "1,2.3.4",
    // keeps its digits as they are.
    const Caso casos[] = {
        {"1.234,56", 2, 0, "123456"}, {"1,5", 2, 1, "150"},   {"12", 2, 2, "1200"},
        {"1.234", 3, 1, "1234"},      {"1.234", 2, 0, "123"}, {"0,001", 2, 0, ""},
        {"1,2.3.4", 2, 0, "1234"},    {"1.234.567", 2, 2, "123456700"},
    };
    for (const auto& c : casos) {
        char t[32];
        CopiaTextoLimitado(t, c.texto, sizeof t);
        EXPECT_EQ(NormalizaValorDecimal(t, sizeof t, c.casas), c.retorno) << c.texto;
        EXPECT_STREQ(t, c.esperado) << c.texto;
    }
    char curto[5] = "12,3";
    EXPECT_EQ(NormalizaValorDecimal(curto, sizeof curto, 4), -1); // "123000" does not fit
}

struct CasoToken {
    const char* linha;
    const char* seps; // nullptr: blank and tab
    // With 1 the separator that ends an unquoted token is removed from the line; with 0 it stays
    // at the start of the rest.
    int32_t consome;
    const char* token;
    const char* resto;
};

TEST(FuncoesString, Tokens) {
    // Outside quotes, #, !, -- and // end the line even in the middle of a token, while a single
    // hyphen does not. Double quotes decode escapes: \f becomes LF, \n becomes CR LF, and the
    // unknown \q stays. Single quotes decode nothing. The blank after a closing quote stays in the
    // rest even when consome is 1, and with consome 0 a closing single quote stays as well. A
    // quote in the middle of a word is an ordinary character, yet it protects the # that follows
    // it.
    const CasoToken casos[] = {
        {"  abc def ", nullptr, 1, "abc", "def"},
        {"abc def", nullptr, 0, "abc", " def"},
        {"abc\tdef", nullptr, 1, "abc", "def"},
        {"a,b;c", ",;", 1, "a", "b;c"},
        {"a,b", ",", 0, "a", ",b"},
        {",b", ",", 1, "", "b"},
        {"# comment", nullptr, 1, "", ""},
        {"! comment", nullptr, 1, "", ""},
        {"-- comment", nullptr, 1, "", ""},
        {"// comment", nullptr, 1, "", ""},
        {"abc# rest", nullptr, 1, "abc", ""},
        {"ab--c d", nullptr, 1, "ab", ""},
        {"x//y z", nullptr, 1, "x", ""},
        {"a-b c", nullptr, 1, "a-b", "c"},
        {"\"a \\\"b\\\" c\" rest", " ", 1, "a \"b\" c", " rest"},
        {"\"a b\" rest", nullptr, 0, "a b", " rest"},
        {"\"x\\fy\\nz\\r\\t\\q\\", nullptr, 1, "x\ny\r\nz\r\t\\q\\", ""},
        {"'a \\n b' c", nullptr, 1, "a \\n b", " c"},
        {"'a b' c", nullptr, 0, "a b", "' c"},
        {"\"ab\"cd ef", nullptr, 1, "ab", "cd ef"},
        {"ab\"c d#\"e f", nullptr, 1, "ab\"c d#\"e", "f"},
        {"ab'c \"d e", nullptr, 1, "ab'c \"d", "e"},
        {"\"unterminated", nullptr, 1, "unterminated", ""},
        {"", nullptr, 1, "", ""},
        {"last", nullptr, 1, "last", ""},
    };
    for (const auto& c : casos) {
        char linha[64];
        CopiaTextoLimitado(linha, c.linha, sizeof linha);
        // The old content proves that an empty token is really written out.
        char out[64] = "junk";
        EXPECT_EQ(ExtraiTokenEx(linha, c.seps, c.seps ? 1 : 0, c.consome, out, sizeof out), 0);
        EXPECT_STREQ(out, c.token) << c.linha;
        EXPECT_STREQ(linha, c.resto) << c.linha;
    }
    EXPECT_EQ(ExtraiToken(nullptr, " ", 1, nullptr, 0), -1);

    char linha[] = "um dois";
    EXPECT_EQ(ExtraiToken(linha, " ", 1, nullptr, 0), 0); // no output wanted
    EXPECT_STREQ(linha, "dois");
}

TEST(FuncoesString, LongTokenIsCutToBuffers) {
    std::string linha(3000, 'x');
    linha += " fim";
    char small[8];
    EXPECT_EQ(ExtraiToken(linha.data(), " ", 1, small, sizeof small), 0);
    EXPECT_STREQ(small, "xxxxxxx");
    // The line moves past the whole token of 3000 characters even though only seven were copied,
    // so the next call does not start on the remainder.
    EXPECT_STREQ(linha.c_str(), "fim");
    std::string outra(2000, 'y');
    char grande[2048];
    ExtraiToken(outra.data(), " ", 1, grande, sizeof grande);
    // A token is held to 1023 characters even when the destination has room for more.
    EXPECT_EQ(std::strlen(grande), 1023u);
}

TEST(FuncoesString, SecureWipeAndScrambler) {
    uint8_t b[37];
    // The values run from 1 to 253, so no byte is zero before the wipe.
    for (uint8_t i = 0; i < sizeof b; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
    ApagaBufferSeguro(b, sizeof b);
    for (uint8_t x : b) EXPECT_EQ(x, 0);
    ApagaBufferSeguro(nullptr, 4);
    // Any length and alignment, and nothing outside the n bytes.
    std::vector<uint8_t> grande(4096 + 19, 0x6C);
    // The longest case ends at 3 + 4099 = 4102 of 4115 bytes, which leaves bytes on both sides to
    // show a write outside the range.
    for (std::size_t inicio : {std::size_t{1}, std::size_t{3}})
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{4099}}) {
            std::fill(grande.begin(), grande.end(), 0x6C);
            ApagaBufferSeguro(grande.data() + inicio, n);
            for (std::size_t i = 0; i < grande.size(); ++i)
                ASSERT_EQ(grande[i], (i >= inicio && i < inicio + n) ? 0 : 0x6C) << n << " " << i;
        }

    uint8_t dados[64], original[64];
    // The pattern repeats every five bytes, which the comparison of dados with dados + 5 relies
    // on.
    for (uint32_t i = 0; i < sizeof dados; ++i) dados[i] = original[i] = static_cast<uint8_t>(i % 5);
    EmbaralhaBytes(dados, sizeof dados);
    EXPECT_NE(std::memcmp(dados, original, sizeof dados), 0);
    // Chained: repeated input bytes do not give repeated output bytes.
    EXPECT_NE(std::memcmp(dados, dados + 5, 5), 0);
    DesembaralhaBytes(dados, sizeof dados);
    EXPECT_EQ(std::memcmp(dados, original, sizeof dados), 0);
    // The stored form is fixed: the first bytes of a known input never change.
    uint8_t fixo[4] = {0, 0, 0, 0};
    EmbaralhaBytes(fixo, sizeof fixo);
    // A changed algorithm that still undoes itself would pass the round trip above. These bytes
    // catch it, since data already stored could no longer be read.
    const uint8_t esperado[4] = {0xE2, 0x2D, 0x17, 0xC6};
    EXPECT_EQ(std::memcmp(fixo, esperado, sizeof fixo), 0)
        << std::hex << +fixo[0] << ' ' << +fixo[1] << ' ' << +fixo[2] << ' ' << +fixo[3];
}

// Same answers under a locale other than "C".
TEST(FuncoesString, IndependentOfLocale) {
    LocaleAlternativo locale;
    const char* usado = locale.nome();
    // Without a suitable locale the test is reported as skipped, not as passed.
    if (!usado) GTEST_SKIP() << "no locale besides C/POSIX";
    char t[] = "a\xE7\xE3o \xE6";
    ConverteMaiusculas(t);
    EXPECT_STREQ(t, "A\xC7\xC3O \xE6") << usado;
    EXPECT_EQ(ComparaTextoSemCaixa("I", "i"), 0);
    EXPECT_NE(ComparaTextoSemCaixa("\xDF", "SS"), 0);
    // In a locale with a decimal comma, strtod would stop at the point and return 12.
    EXPECT_DOUBLE_EQ(ConverteTextoParaDouble("12.5"), 12.5);
    EXPECT_DOUBLE_EQ(ConverteTextoParaDouble("12,5"), 12.0);
    EXPECT_EQ(ConverteTextoParaInt(" 42"), 42);
    EXPECT_EQ(AnalisaSeparadoresValor("1.234,56"), 2);
    char out[32];
    EXPECT_STREQ(FormataValorMilhar(out, sizeof out, "123456"), "1.234,56");
}

} // namespace
