/*
 * Checks the helpers for decimal scaling, byte order, dates, fixed-width fields and the CRC,
 * mostly with literal cases whose results can be worked out by hand. Date arithmetic rests on day
 * numbers: a date becomes an ordinal and the ordinal becomes a date again, and the round trip is
 * tried on each day of some four centuries. Tests that read the current time use a fixture that
 * installs a fixed clock, and the others need no set-up. Output buffers are often filled with a
 * marker first, so a missing terminator or a write too far shows up.
 */
#include "foundation/NumerosDatas.h"

#include "PlatRelogio.h"
#include "support/LocaleAlternativo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A clock fixed at 2024-02-29 07:05:09.
plat::DataHora agoraTeste{2024, 2, 29, 7, 5, 9, 0, 4};
uint64_t MsTeste() { return 0; }
void DormeTeste(uint32_t) {}
// Hands out a copy of the fixed moment, so repeated readings within a test agree.
void AgoraTeste(plat::DataHora& dh) { dh = agoraTeste; }
const plat::RelogioTeste kRelogio{MsTeste, DormeTeste, AgoraTeste};

// Installs the fixed clock before each test of the fixture and withdraws it afterwards, even when
// an ASSERT fails, so it does not leak into tests that follow. The clock is passed by address and
// therefore has static storage.
class NumerosDatasRelogio : public ::testing::Test {
  protected:
    void SetUp() override { plat::RelogioDefineTeste(&kRelogio); }
    void TearDown() override { plat::RelogioDefineTeste(nullptr); }
};

TEST(NumerosDatas, PowersScaleAndByteOrder) {
    EXPECT_EQ(PotenciaDez(0), 1);
    // A negative exponent gives 1, just as zero does, and not a fraction.
    EXPECT_EQ(PotenciaDez(-3), 1);
    EXPECT_EQ(PotenciaDez(5), 100000);
    EXPECT_EQ(PotenciaDez(18), 1000000000000000000LL);
    // 10^18 is the largest power of ten an int64_t can hold. Beyond it the result stops at
    // INT64_MAX and does not wrap.
    EXPECT_EQ(PotenciaDez(19), INT64_MAX);
    // The arguments are value, current decimals and wanted decimals. 12345 with three is 12.345,
    // which at one decimal is 12.3, so 123; 12 with none becomes 12.00, so 1200.
    EXPECT_EQ(AjustaEscalaDecimal(12345, 3, 1), 123);
    EXPECT_EQ(AjustaEscalaDecimal(12, 0, 2), 1200);
    EXPECT_EQ(AjustaEscalaDecimal(-12345, 2, 2), -12345);
    EXPECT_EQ(AjustaEscalaDecimal(5000000000LL, 0, 2), 500000000000LL);

    uint8_t b[5] = {1, 2, 3, 4, 5};
    InverteBytes(b, 5);
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[4], 1);
    // With an odd length the middle byte has no partner and stays in place.
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(InverteBytesU16(0x1234), 0x3412);
    // These two results fit a little-endian machine, where the big-endian form has its bytes
    // swapped and the little-endian form is the value itself.
    EXPECT_EQ(ConverteU16BigEndian(0x1234), 0x3412);
    EXPECT_EQ(ConverteU16LittleEndian(0x1234), 0x1234);
    uint8_t campo[4] = {1, 2, 3, 4};
    ConverteOrdemBytesRegistro(campo, sizeof campo);
    EXPECT_EQ(campo[0], 1);
}

TEST_F(NumerosDatasRelogio, CurrentDateAndTimeTexts) {
    char texto[44], data[9], hora[28];
    ObtemDataHoraAtual(texto, data, hora);
    EXPECT_STREQ(texto, "29/02/2024 - 07:05:09");
    EXPECT_STREQ(data, "20240229");
    EXPECT_STREQ(hora, "070509");
    // Each output may be null when the caller does not want it.
    ObtemDataHoraAtual(nullptr, data, nullptr);
    ObtemDataHoraAtualTiques(texto, nullptr, hora);
    // Finding the text at position 0 is a "starts with" test. The digits after the point are not
    // fixed by the clock structure, so only the part before them is compared.
    EXPECT_EQ(std::string(texto).rfind("29/02/2024 - 07:05:09.", 0), 0u) << texto;
    EXPECT_EQ(std::string(hora).rfind("070509.", 0), 0u) << hora;
    // "070509." is seven characters, so more than seven means at least one digit follows the
    // point.
    EXPECT_GT(std::strlen(hora), 7u);
}

TEST_F(NumerosDatasRelogio, DateAndTimeMarks) {
    // MM is the month and NN the minutes. Each replacement is shorter than its mark, so the result
    // fits the same buffer, and an unknown mark such as XX is left as it stands.
    char t[] = "T<DD/>-<MM/>-<YYYY/>_<YY/> <HH/>:<NN/>:<SS/><XX/>";
    EXPECT_STREQ(ExpandeMarcasDataHora(t), "T29-02-2024_24 07:05:09<XX/>");
    char hoje[9];
    // A null date means today, here 29 February 2024, so one day later is 1 March.
    EXPECT_EQ(SomaDiasData(nullptr, 1, hoje), 0);
    EXPECT_STREQ(hoje, "20240301");
}

TEST(NumerosDatas, DateTextConversions) {
    char out[12];
    std::memset(out, 'x', sizeof out);
    ConverteDataDDMMAAAAParaAAAAMMDD(out, "31122023");
    EXPECT_EQ(std::string(out, 9), "20231231x"); // no terminator written
    ConverteDataAAAAMMDDParaDDMMAAAA(out, "20231231");
    EXPECT_EQ(std::string(out, 9), "31122023x");
    std::memset(out, 'x', sizeof out);
    ConverteDataDDMMAAAAParaAAAAMM(out, "31122023");
    EXPECT_EQ(std::string(out, 7), "202312x");
    char mesmo[9] = "05032011";
    // Source and destination are the same buffer, so the parts must be read before any is
    // overwritten.
    ConverteDataDDMMAAAAParaAAAAMMDD(mesmo, mesmo);
    EXPECT_STREQ(mesmo, "20110305");
    // The last argument gives the order of the input: 0 for day first, 1 for year first. Unlike
    // the conversions above, this one ends its text with a terminator.
    FormataDataComBarras(out, "05032011", 0);
    EXPECT_STREQ(out, "05/03/2011");
    FormataDataComBarras(out, "20110305", 1);
    EXPECT_STREQ(out, "05/03/2011");
}

TEST(NumerosDatas, DateAndTimeValidation) {
    struct Caso {
        const char* texto;
        int32_t esperado;
    };
    // Century years are leap only when divisible by 400, which separates 2000 from 1900 and 2100.
    // Anything but exactly eight digits fails, including the letter O in "2011O101".
    const Caso datas[] = {
        {"20240229", 1}, {"20230229", 0}, {"20000229", 1}, {"19000229", 0}, {"21000229", 0},
        {"20110231", 0}, {"20111231", 1}, {"20111301", 0}, {"20110001", 0}, {"20110100", 0},
        {"2011010", 0},  {"201101011", 0}, {"2011O101", 0}, {"20110431", 0}, {"", 0},
    };
    for (const auto& c : datas) EXPECT_EQ(ValidaDataAAAAMMDD(c.texto), c.esperado) << c.texto;
    EXPECT_EQ(ValidaDataAAAAMMDD(nullptr), 0);

    const Caso horas[] = {{"000000", 1}, {"235959", 1}, {"240000", 0}, {"236000", 0},
                          {"235960", 0}, {"12345", 0},  {"0:0000", 0}, {"1200000", 0}};
    for (const auto& c : horas) EXPECT_EQ(ValidaHoraHHMMSS(c.texto), c.esperado) << c.texto;
    EXPECT_EQ(ValidaHoraHHMMSS(nullptr), 0);

    EXPECT_EQ(DiasNoMes(2, 1900), 28);
    EXPECT_EQ(DiasNoMes(2, 2000), 29);
    EXPECT_EQ(DiasNoMes(2, 2100), 28);
    EXPECT_EQ(DiasNoMes(4, 2011), 30);
    EXPECT_EQ(DiasNoMes(12, 2011), 31);
    EXPECT_EQ(AnoBissexto(1600), 1);
    EXPECT_EQ(AnoBissexto(1700), 0);
    EXPECT_EQ(AnoBissexto(2024), 1);
}

TEST(NumerosDatas, DayNumbersAreProlepticGregorianOrdinals) {
    struct Caso {
        int32_t ano, mes, dia, numero;
    };
    // Ordinals of the proleptic Gregorian calendar (1 January of year 1 = 1).
    const Caso casos[] = {
        {1, 1, 1, 1},           {1, 12, 31, 365},         {4, 2, 29, 1155},
        {100, 3, 1, 36219},     {400, 12, 31, 146097},    {1582, 10, 15, 577736},
        {1600, 2, 29, 584082},  {1899, 12, 31, 693595},   {1900, 2, 28, 693654},
        {1900, 3, 1, 693655},   {2000, 2, 29, 730179},    {2000, 3, 1, 730180},
        {2011, 3, 5, 734201},   {2024, 2, 29, 738945},    {2100, 2, 28, 766703},
        {2100, 3, 1, 766704},   {9999, 12, 31, 3652059},
    };
    // Worked example: 29 February of year 4 comes after three years of 365 days, so 1095 + 31 + 29
    // = 1155. A full 400 years hold 146000 days plus 97 leap days, which gives 146097.
    for (const auto& c : casos) {
        EXPECT_EQ(DataParaNumeroDias(c.ano, c.mes, c.dia), c.numero) << c.ano << '-' << c.mes;
        int32_t d[3];
        NumeroDiasParaData(d, c.numero);
        EXPECT_EQ(d[0], c.ano);
        EXPECT_EQ(d[1], c.mes);
        EXPECT_EQ(d[2], c.dia);
    }
    // Every day of four centuries goes there and back.
    int32_t n = DataParaNumeroDias(1899, 1, 1);
    // n advances with each day and is not reset between months or years, so a skipped or doubled
    // day anywhere fails at once. The checks inside are fatal to avoid a flood of failures after
    // the first.
    for (int32_t ano = 1899; ano <= 2301; ++ano)
        for (int32_t mes = 1; mes <= 12; ++mes)
            for (int32_t dia = 1; dia <= DiasNoMes(mes, ano); ++dia, ++n) {
                ASSERT_EQ(DataParaNumeroDias(ano, mes, dia), n);
                int32_t d[3];
                NumeroDiasParaData(d, n);
                ASSERT_TRUE(d[0] == ano && d[1] == mes && d[2] == dia) << n;
            }
    // An invalid date gives 0, which cannot be mistaken for a real day because the ordinals start
    // at 1.
    EXPECT_EQ(DataParaNumeroDias(2011, 13, 1), 0);
    EXPECT_EQ(DataParaNumeroDias(0, 1, 1), 0);
    int32_t z[3] = {9, 9, 9};
    NumeroDiasParaData(z, 0);
    EXPECT_EQ(z[0], 0);
}

TEST(NumerosDatas, AddDaysAndDaysBetween) {
    struct Caso {
        const char* data;
        int32_t n;
        const char* esperado;
    };
    // 26 August plus 7 takes five days to reach the 31st and two more to 2 September. 3650 days
    // fall three short of ten years here, because of the leap days of 2012, 2016 and 2020.
    const Caso casos[] = {{"20110826", 7, "20110902"},  {"20240228", 1, "20240229"},
                          {"20230228", 1, "20230301"},  {"21000228", 1, "21000301"},
                          {"20111231", 1, "20120101"},  {"20120101", -1, "20111231"},
                          {"20000301", -1, "20000229"}, {"20110305", 0, "20110305"},
                          {"20110305", 3650, "20210302"}};
    for (const auto& c : casos) {
        char out[9];
        EXPECT_EQ(SomaDiasData(c.data, c.n, out), 0) << c.data;
        EXPECT_STREQ(out, c.esperado) << c.data;
    }
    // Every failing call below must leave this text untouched.
    char out[9] = "keep";
    EXPECT_EQ(SomaDiasData("20110305", 1, nullptr), -1);
    EXPECT_EQ(SomaDiasData("20111305", 1, out), -1);
    EXPECT_EQ(SomaDiasData("2011x305", 1, out), -1);
    EXPECT_EQ(SomaDiasData("2011", 1, out), -1);
    // A shift this large must be refused, not allowed to overflow into a plausible date.
    EXPECT_EQ(SomaDiasData("20110305", INT32_MAX, out), -1);
    EXPECT_EQ(SomaDiasData("20110305", INT32_MIN, out), -1);
    EXPECT_STREQ(out, "keep");

    // The second date has no year: it takes the first date's year, or the year before if it would
    // otherwise fall later. From 20 January to 5 March 2011 is 11 + 28 + 5 = 44; from 20 December
    // 2010 to 5 January 2011 is 11 + 5 = 16.
    EXPECT_EQ(CalculaDiasEntreDatas(5, 3, 2011, 20, 1), 44);
    EXPECT_EQ(CalculaDiasEntreDatas(5, 3, 2012, 20, 1), 45);
    EXPECT_EQ(CalculaDiasEntreDatas(20, 5, 2011, 5, 5), 15);
    EXPECT_EQ(CalculaDiasEntreDatas(5, 1, 2011, 20, 12), 16); // December of the year before
    EXPECT_EQ(CalculaDiasEntreDatas(1, 3, 2011, 1, 4), 334);
    EXPECT_EQ(CalculaDiasEntreDatas(32, 3, 2011, 1, 1), -1);
    EXPECT_EQ(CalculaDiasEntreDatas(1, 0, 2011, 1, 1), -1);
    EXPECT_EQ(CalculaDiasEntreDatas(1, 3, 2011, 0, 1), -1);
    EXPECT_EQ(CalculaDiasEntreDatas(1, 3, 2011, 1, 13), -1);
}

TEST(NumerosDatas, FieldByTemplate) {
    char out[8];
    // The place of nnnn in the template gives the position and length of the field: four
    // characters after LOJA. A text that ends inside the field, or a template without the marker,
    // gives null.
    EXPECT_EQ(ExtraiCampoPorPadrao("LOJA0042.txt", out, "LOJAnnnn.txt", "nnnn"), out);
    EXPECT_STREQ(out, "0042");
    EXPECT_EQ(ExtraiCampoPorPadrao("LOJA00", out, "LOJAnnnn.txt", "nnnn"), nullptr);
    EXPECT_EQ(ExtraiCampoPorPadrao("LOJA0042", out, "LOJAnnnn", "nnnn"), out);
    EXPECT_EQ(ExtraiCampoPorPadrao("LOJA0042", out, "LOJA", "nnnn"), nullptr);
}

TEST(NumerosDatas, FixedWidthFields) {
    char t[] = "(11) 9876-5432";
    EXPECT_STREQ(MantemSomenteDigitos(t), "1198765432");
    char um[] = "x";
    EXPECT_STREQ(MantemSomenteDigitos(um), "x");

    char msg[32];
    std::memset(msg, '#', sizeof msg);
    char* p = msg;
    // Each call moves p on by the field width, whatever the length of the text. Left-aligned
    // fields are padded with blanks and cut at the end, and a null text becomes all blanks.
    CopiaCampoAlinhadoEsquerda(&p, "ab", 4);
    CopiaCampoAlinhadoEsquerda(&p, "abcdef", 3);
    CopiaCampoAlinhadoEsquerda(&p, nullptr, 2);
    EXPECT_EQ(CopiaCampoAlinhadoDireita(&p, "42", 5), 2);
    // A text too long for a right-aligned field keeps its first characters, 123, while the Final
    // variant keeps its last, 456. Short texts get zeros in front, and the result is the number of
    // characters taken from the text.
    EXPECT_EQ(CopiaCampoAlinhadoDireita(&p, "123456", 3), 3);
    EXPECT_EQ(CopiaCampoFinalAlinhadoDireita(&p, "123456", 3), 3);
    EXPECT_EQ(CopiaCampoFinalAlinhadoDireita(&p, "7", 2), 1);
    EXPECT_EQ(CopiaCampoAlinhadoDireita(&p, nullptr, 2), 0);
    EXPECT_EQ(p - msg, 4 + 3 + 2 + 5 + 3 + 3 + 2 + 2);
    EXPECT_EQ(std::string(msg, 24), "ab  abc  000421234560700");
    EXPECT_EQ(msg[24], '#'); // no terminator
}

TEST(NumerosDatas, Crc16Xmodem) {
    const char* check = "123456789";
    // 0x31C3 is the well-known check value of CRC-16/XMODEM for these nine digits.
    EXPECT_EQ(CalculaCrc16(reinterpret_cast<const uint8_t*>(check), 9), 0x31C3);
    const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(CalculaCrc16(ff, 4), 0x99CF);
    EXPECT_EQ(CalculaCrc16(ff, 0), 0);
    EXPECT_EQ(CalculaCrc16(ff, -1), 0);
}

// The table-driven CRC against the bit-by-bit definition on every byte value and lengths.
TEST(NumerosDatas, Crc16TableMatchesBitwiseDefinition) {
    // Starts from zero, adds each byte to the top half of the register and shifts out eight bits,
    // highest first. For the single byte 1 the register is 0x0100, reaches 0x8000 after seven
    // shifts, and the eighth leaves 0x1021.
    const auto bitABit = [](const uint8_t* d, int32_t n) {
        uint16_t crc = 0;
        for (int32_t i = 0; i < n; ++i) {
            crc = static_cast<uint16_t>(crc ^ (d[i] << 8));
            for (int32_t b = 0; b < 8; ++b)
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        return crc;
    };
    uint8_t dados[700];
    // The shifted term keeps the pattern from repeating every 256 bytes.
    for (uint32_t i = 0; i < sizeof dados; ++i)
        dados[i] = static_cast<uint8_t>(i * 167 + (i >> 3));
    for (int32_t v = 0; v < 256; ++v) {
        const uint8_t b = static_cast<uint8_t>(v);
        ASSERT_EQ(CalculaCrc16(&b, 1), bitABit(&b, 1)) << v;
    }
    for (int32_t n : {2, 31, 64, 255, 700})
        EXPECT_EQ(CalculaCrc16(dados, n), bitABit(dados, n)) << n;
}

TEST_F(NumerosDatasRelogio, SameResultsUnderAnotherLocale) {
    LocaleAlternativo locale;
    const char* usado = locale.nome();
    if (!usado) GTEST_SKIP() << "no locale besides C/POSIX";
    char texto[44];
    ObtemDataHoraAtual(texto, nullptr, nullptr);
    EXPECT_STREQ(texto, "29/02/2024 - 07:05:09") << usado;
    char out[9];
    EXPECT_EQ(SomaDiasData("20110826", 7, out), 0);
    EXPECT_STREQ(out, "20110902");
    EXPECT_EQ(ValidaDataAAAAMMDD("21000229"), 0);
}

} // namespace
