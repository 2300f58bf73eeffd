/*
 * Checks the validation of Brazilian payment lines, bank slips and utility bills, against check
 * digits computed by a second implementation kept beside the tests. The builders produce lines
 * with correct digits, the tests then change, cut or lengthen them, and Valida passes them to the
 * exported ValidaCampoCodigoEmBarras. A result of 0 means that nothing wrong was found, and
 * another value tells which part failed. The expected values come from the helpers here, so a
 * changed rule has to be written in them again by hand; calling the engine from them would make
 * the comparison meaningless.
 */
#include "CliNavro.h"
#include "engine/CodigoBarras.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reference check digits written from the FEBRABAN rules, apart from the code under test.
int Mod10(const std::string& d) {
    // Weights alternate 2, 1 from the right, and a product over 9 loses 9, which equals adding its
    // two digits. For "001912345" the sum is 26, so the digit is 4.
    int soma = 0;
    for (size_t k = 0; k < d.size(); ++k) {
        int p = (d[d.size() - 1 - k] - '0') * (k % 2 == 0 ? 2 : 1);
        soma += p > 9 ? p - 9 : p;
    }
    // The outer remainder turns a 10 into 0 when the sum is a multiple of ten.
    return (10 - soma % 10) % 10;
}

int Resto11(const std::string& d) {
    int soma = 0;
    // Weights run from 2 to 9 from the right and start again at 2 on the ninth digit.
    for (size_t k = 0; k < d.size(); ++k) soma += (d[d.size() - 1 - k] - '0') * (2 + k % 8);
    return soma % 11;
}

int Mod11Arrecadacao(const std::string& d) {
    int r = Resto11(d);
    return r == 0 || r == 1 ? 0 : (r == 10 ? 1 : 11 - r);
}

int DvGeralBoleto(const std::string& codigo43) {
    // Remainders 0, 1 and 10 give 11, 10 and 1, and all three end as 1. A general digit of 0
    // therefore cannot be right.
    int dv = 11 - Resto11(codigo43);
    return dv == 0 || dv == 10 || dv == 11 ? 1 : dv;
}

char C(int d) { return static_cast<char>('0' + d); }

// Bank-slip line (47 digits) of the bar code bank+currency, factor+value (14), free (25).
std::string LinhaBoleto(const std::string& bancoMoeda, const std::string& fatorValor,
                        const std::string& livre, int* dvGeral = nullptr) {
    std::string semDv = bancoMoeda + fatorValor + livre; // 43 digits without position 5
    int dv = DvGeralBoleto(semDv);
    if (dvGeral) *dvGeral = dv;
    std::string c1 = bancoMoeda + livre.substr(0, 5);
    std::string c2 = livre.substr(5, 10);
    std::string c3 = livre.substr(15, 10);
    // The check digits land at indexes 9, 20, 31 and 32, and factor plus value fill 33 to 46. The
    // tests cut and patch the line by these positions.
    return c1 + C(Mod10(c1)) + c2 + C(Mod10(c2)) + c3 + C(Mod10(c3)) + C(dv) + fatorValor;
}

// Bill line (48 digits) of a 44-digit bar code whose general digit (position 4) is computed.
std::string LinhaConcessionaria(const std::string& codigoSemDv) {
    const bool m11 = codigoSemDv[2] == '8' || codigoSemDv[2] == '9';
    auto dv = [&](const std::string& d) { return m11 ? Mod11Arrecadacao(d) : Mod10(d); };
    // The general digit is computed over the 43 digits given and inserted before the cut into
    // blocks, so the first block's own digit covers it too.
    std::string codigo = codigoSemDv.substr(0, 3) + C(dv(codigoSemDv)) + codigoSemDv.substr(3);
    std::string linha;
    for (int i = 0; i < 4; ++i) {
        std::string bloco = codigo.substr(11 * i, 11);
        linha += bloco + C(dv(bloco));
    }
    return linha;
}

int32_t Valida(const std::string& linha, uint16_t* tipo = nullptr) {
    // The start value is neither kind, so a call that leaves the type unwritten shows up in the
    // caller's check.
    uint16_t t = 0x1234;
    int32_t r = ValidaCampoCodigoEmBarras(linha.c_str(), &t);
    if (tipo) *tipo = t;
    return r;
}

const std::string kLivre = "1234567890123456789012345";

TEST(CodigoBarras, ModuloRulesAgainstReferences) {
    EXPECT_EQ(VerificaModulo10("79927398713", 11), 1); // Luhn reference number
    EXPECT_EQ(VerificaModulo10("79927398710", 11), 0);
    EXPECT_EQ(VerificaModulo10("0", 1), 1);
    EXPECT_EQ(VerificaModulo10("5", 0), 0);
    // Bill modulo 11: remainders 0, 1 and 10 give 0, 0 and 1; remainder 2 gives 9.
    EXPECT_EQ(VerificaModulo11Arrecadacao("00", 2), 1);
    EXPECT_EQ(VerificaModulo11Arrecadacao("60", 2), 1);
    EXPECT_EQ(VerificaModulo11Arrecadacao("51", 2), 1);
    EXPECT_EQ(VerificaModulo11Arrecadacao("50", 2), 0);
    EXPECT_EQ(VerificaModulo11Arrecadacao("19", 2), 1);
    // The weighted sum is 231, a multiple of 11, so the right digit is 0 and the appended 1 has to
    // be refused. Ten digits also reach the point where the weights restart.
    EXPECT_EQ(VerificaModulo11Arrecadacao("1234567890" "1", 11), Mod11Arrecadacao("1234567890") == 1);
}

TEST(CodigoBarras, BankSlipLinesAndEverySingleChangedDigit) {
    const std::string linhas[] = {
        LinhaBoleto("0019", "93730000123456", kLivre),
        LinhaBoleto("2379", "10000000000001", "0000000000000000000000000"),
        LinhaBoleto("3419", "00000000000000", "9999999999999999999999999"),
    };
    for (const std::string& linha : linhas) {
        ASSERT_EQ(linha.size(), 47u);
        uint16_t tipo = 0;
        EXPECT_EQ(Valida(linha, &tipo), 0) << linha;
        EXPECT_EQ(tipo, 1);
        for (size_t i = 0; i < linha.size(); ++i)
            for (char d = '0'; d <= '9'; ++d) {
                if (linha[i] == d) continue;
                std::string m = linha;
                m[i] = d;
                // The three fields end at indexes 9, 20 and 31. A wrong general digit is reported
                // as 5, not 4.
                const int32_t parte = i < 10 ? 1 : i < 21 ? 2 : i < 32 ? 3 : 5;
                if (parte == 5 && i > 32) {
                    // The general digit maps remainders 0, 1 and 10 alike: only changes
                    // that move the digit can be seen.
                    std::string codigo = m.substr(0, 4) + m.substr(33) + m.substr(4, 5) +
                                         m.substr(10, 10) + m.substr(21, 10);
                    if (DvGeralBoleto(codigo) == m[32] - '0') {
                        EXPECT_EQ(Valida(m), 0) << m;
                        continue;
                    }
                }
                EXPECT_EQ(Valida(m), parte) << m;
            }
    }
}

TEST(CodigoBarras, BankSlipLengthsAndShortValueField) {
    const std::string linha = LinhaBoleto("0019", "00000000001000", kLivre);
    EXPECT_EQ(Valida(linha.substr(0, 9) + "x"), 1);
    EXPECT_EQ(Valida("001912345"), 0); // fewer than 10 characters: nothing to check
    // A field is checked once its own check digit is present: 20 characters leave the second field
    // one short, 21 complete it.
    EXPECT_EQ(Valida(linha.substr(0, 20)), 0);
    EXPECT_EQ(Valida(linha.substr(0, 21)), 0);
    EXPECT_EQ(Valida(linha.substr(0, 31)), 0);
    std::string trinta2 = linha.substr(0, 32);
    EXPECT_EQ(Valida(trinta2), 0); // three fields, no general digit
    // Wrapping 9 to 0 keeps the character a digit while making it differ from the right one.
    trinta2[31] = trinta2[31] == '9' ? '0' : trinta2[31] + 1;
    EXPECT_EQ(Valida(trinta2), 3);
    // The value typed without its leading zeros reads as the same number.
    const std::string curta = linha.substr(0, 33) + "1000";
    EXPECT_EQ(Valida(curta), 0);
    EXPECT_EQ(Valida(linha.substr(0, 33) + "1001"), 5);
    EXPECT_EQ(Valida(linha.substr(0, 33) + "10000"), 5);
    // Characters beyond 47 are not read.
    EXPECT_EQ(Valida(linha + "123"), 0);
}

TEST(CodigoBarras, BankSlipGeneralDigitIsOneForRemainders0_1_10) {
    int achados[11] = {};
    for (int i = 0; i < 2000; ++i) {
        std::string livre = kLivre;
        std::string n = std::to_string(i);
        // Overwriting the tail of the free field moves the remainder from one round to the next.
        // The counters checked after the loop prove that each of the three special remainders
        // really occurred.
        livre.replace(livre.size() - n.size(), n.size(), n);
        std::string semDv = "0019" + std::string("93730000123456") + livre;
        int r = Resto11(semDv);
        if (r != 0 && r != 1 && r != 10) continue;
        ++achados[r];
        int dv = 0;
        std::string linha = LinhaBoleto("0019", "93730000123456", livre, &dv);
        EXPECT_EQ(dv, 1);
        EXPECT_EQ(VerificaDigitoGeralBoleto(linha.c_str()), 1) << linha;
        // The field digits stay right, so the refusal can come from the general digit alone.
        linha[32] = '0';
        EXPECT_EQ(Valida(linha), 5) << linha;
    }
    EXPECT_GT(achados[0], 0);
    EXPECT_GT(achados[1], 0);
    EXPECT_GT(achados[10], 0);
}

TEST(CodigoBarras, BillLinesAndEverySingleChangedDigit) {
    // Segment 2 (sanitation), value identifiers 6 (modulo 10) and 8 (modulo 11).
    const std::string linhas[] = {
        LinhaConcessionaria("826" "00000012345" "67890123456789012345678901234"),
        LinhaConcessionaria("836" "00000000100" "12345678901234567890123456789"),
        LinhaConcessionaria("828" "00000012345" "67890123456789012345678901234"),
        LinhaConcessionaria("859" "99999999999" "00000000000000000000000000000"),
    };
    for (const std::string& linha : linhas) {
        ASSERT_EQ(linha.size(), 48u);
        uint16_t tipo = 7;
        EXPECT_EQ(Valida(linha, &tipo), 0) << linha;
        EXPECT_EQ(tipo, 0);
        const bool m11 = linha[2] == '8' || linha[2] == '9';
        for (size_t i = 1; i < linha.size(); ++i) // position 1 would make it a bank slip
            for (char d = '0'; d <= '9'; ++d) {
                if (linha[i] == d) continue;
                std::string m = linha;
                m[i] = d;
                // A change at index 2 can switch the rule for the whole line, so the rule is read
                // from the changed line. The reference looks at the four field digits and leaves
                // out the general digit at index 3.
                const bool mm11 = m[2] == '8' || m[2] == '9';
                // Reference: first field whose digit is wrong under the line's own rule.
                int32_t esperado = 0;
                for (int f = 0; f < 4 && !esperado; ++f) {
                    std::string bloco = m.substr(12 * f, 11);
                    int dv = mm11 ? Mod11Arrecadacao(bloco) : Mod10(bloco);
                    if (dv != m[12 * f + 11] - '0') esperado = f + 1;
                }
                EXPECT_EQ(Valida(m), esperado) << m;
                // Modulo 10 catches any single changed digit, modulo 11 does not: eleven zeros
                // have digit 0, and with a last digit of 6 the sum is 12, the remainder 1 and the
                // digit 0 again.
                if (!m11 && !mm11) {
                    EXPECT_EQ(esperado, static_cast<int32_t>(i / 12 + 1)) << m;
                }
            }
    }
}

TEST(CodigoBarras, BillRuleAndLengths) {
    const std::string m10 = LinhaConcessionaria("836" "00000000100" "12345678901234567890123456789");
    const std::string m11 = LinhaConcessionaria("838" "00000000100" "12345678901234567890123456789");
    // The same fields checked by the other rule are refused somewhere.
    std::string trocada = m11;
    trocada[2] = '6';
    EXPECT_NE(ValidaCodigoBarrasConcessionaria(trocada.c_str()), 0);
    // A line that does not start with 8 fails in field 1 at once, while a lone "8" is too short to
    // have a field to check.
    EXPECT_EQ(ValidaCodigoBarrasConcessionaria("1234"), 1);
    EXPECT_EQ(ValidaCodigoBarrasConcessionaria("8"), 0);
    EXPECT_EQ(Valida(m10.substr(0, 11)), 0);
    EXPECT_EQ(Valida(m10.substr(0, 35)), 0);
    std::string corta = m10.substr(0, 36);
    corta[35] = corta[35] == '9' ? '0' : corta[35] + 1;
    EXPECT_EQ(Valida(corta), 3);
    // "8" and 47 more: only the first 48 characters are read.
    EXPECT_EQ(Valida(m11 + "999"), 0);
}

TEST(CodigoBarras, ExportHandlesNullAndKinds) {
    uint16_t tipo = 0;
    EXPECT_EQ(ValidaCampoCodigoEmBarras(nullptr, &tipo), 0);
    // The kind -1 that TipoCodigoBarras gives for a null line reads as 0xFFFF in the unsigned
    // 16-bit output.
    EXPECT_EQ(tipo, 0xFFFF);
    EXPECT_EQ(ValidaCampoCodigoEmBarras("", &tipo), 0);
    EXPECT_EQ(tipo, 1);
    EXPECT_EQ(ValidaCampoCodigoEmBarras("0019", nullptr), 0);
    EXPECT_EQ(TipoCodigoBarras(nullptr), -1);
    EXPECT_EQ(TipoCodigoBarras("8x"), 0);
    EXPECT_EQ(TipoCodigoBarras("0"), 1);
}

} // namespace
