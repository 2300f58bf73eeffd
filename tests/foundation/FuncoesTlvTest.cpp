// EMV BER-TLV: items built by hand after the EMV coding rules (one- and two-byte tags,
// short and long lengths, nested templates), searched in bytes and in hex text, and the
// malformed forms a card or a server may send.
#include "foundation/FuncoesTlv.h"

#include "security/AuxiliarHex.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Tag (hex) + BER length + value (hex), the length in its shortest form.
std::string Item(const std::string& tag, const std::string& valor) {
    // Two hex characters make one byte, so the length field gets half the text size. For example
    // 127 bytes give 7F, 128 give 8180 and 256 give 820100. The last form has four hex digits, so
    // a value can have up to 65535 bytes.
    const std::size_t n = valor.size() / 2;
    char c[8];
    if (n < 0x80) std::snprintf(c, sizeof c, "%02X", static_cast<unsigned>(n));
    else if (n < 0x100) std::snprintf(c, sizeof c, "81%02X", static_cast<unsigned>(n));
    else std::snprintf(c, sizeof c, "82%04X", static_cast<unsigned>(n));
    return tag + c + valor;
}

// Generate AC reply (template 77) and an FCI with a nested proprietary template.
const std::string kRespostaAC = Item("77", Item("9F27", "80") + Item("9F36", "0021") +
                                               Item("9F26", "1122334455667788") +
                                               Item("9F10", "06010A03A00000"));
// The lengths are worked out from the inside: the three items in A5 take 6 + 3 + 5 = 14 bytes, so
// its length is 0E, and 6F holds 9 + 16 = 25 bytes, 19 in hex.
const std::string kFci = Item("6F", Item("84", "A0000000031010") +
                                        Item("A5", Item("50", "56495341") + Item("87", "01") +
                                                       Item("5F2D", "7074")));

// Hex of the value found, "-1"/"-2" for the failures, searched in an exact-size copy.
std::string BuscaBinario(const std::string& hex, uint16_t tag, TlvResultado* saida = nullptr) {
    const std::vector<uint8_t> b = DeHex(hex);
    std::vector<uint8_t> exato(b);
    TlvResultado r{};
    const int32_t rc = TlvBuscaTagRecursiva(exato.empty() ? nullptr : exato.data(),
                                            static_cast<int32_t>(exato.size()), TlvModo::Binario,
                                            tag, &r);
    // A failure code is returned as text so that a table can hold values and failures in one
    // column. The minus sign keeps the two apart, since hex never contains it, and an empty value
    // is still distinct from "-2".
    if (rc != 0) return std::to_string(rc);
    // These checks hold for every item found: it lies inside the data, and tag, length and value
    // end at the same place as the item.
    EXPECT_GE(r.inicioTag, exato.data());
    EXPECT_LE(r.inicioValor + r.tamanhoValor, exato.data() + exato.size());
    EXPECT_EQ(r.inicioTag + r.tamanhoItem, r.inicioValor + r.tamanhoValor);
    if (saida) {
        *saida = r;
        saida->inicioTag = nullptr; // the copy is gone after the return
        saida->inicioValor = nullptr;
        saida->tamanhoItem = r.tamanhoItem;
    }
    return ParaHex(r.inicioValor, static_cast<std::size_t>(r.tamanhoValor));
}

} // namespace

TEST(TlvLe, TagsAndLengthsInBothModes) {
    struct Caso {
        const char* dados;
        TlvModo modo;
        int32_t consumidos;
        uint16_t tag;
    };
    // A first byte with its low five bits set, such as 9F, 5F or BF, announces a second one, so on
    // its own it is refused. In DF8101 the second byte has its high bit set and asks for a third,
    // which a 16-bit tag cannot hold. The count is in units of the input: 9F26 takes 2 in binary
    // and 4 in hex text, and 0 means failure.
    const Caso tags[] = {
        {"5A", TlvModo::Binario, 1, 0x5A},   {"9F26", TlvModo::Binario, 2, 0x9F26},
        {"BF0C", TlvModo::Binario, 2, 0xBF0C}, {"9F", TlvModo::Binario, 0, 0},
        {"5F", TlvModo::Binario, 0, 0},       {"DF8101", TlvModo::Binario, 0, 0},
        {"9F26", TlvModo::TextoHex, 4, 0x9F26}, {"9f26", TlvModo::TextoHex, 4, 0x9F26},
        {"77", TlvModo::TextoHex, 2, 0x77},   {"9F2", TlvModo::TextoHex, 0, 0},
        {"7G", TlvModo::TextoHex, 0, 0},
    };
    for (const Caso& c : tags) {
        // Binary rows are decoded to bytes first; hex rows hand over the characters themselves as
        // the data.
        const std::vector<uint8_t> b =
            c.modo == TlvModo::Binario ? DeHex(c.dados)
                                       : std::vector<uint8_t>(c.dados, c.dados + std::strlen(c.dados));
        uint16_t tag = 0;
        EXPECT_EQ(TlvLeTag(b.data(), static_cast<int32_t>(b.size()), c.modo, &tag), c.consumidos)
            << c.dados;
        if (c.consumidos) {
            EXPECT_EQ(tag, c.tag) << c.dados;
        }
    }

    struct CasoTamanho {
        const char* dados;
        TlvModo modo;
        int32_t consumidos, tamanho;
    };
    // A first byte below 80 is the length itself, while 81 and 82 announce one or two length
    // bytes, high byte first. The indefinite form 80 and the three-byte form 83 are refused. In
    // hex text the result is in characters, so 8190 means 144 bytes and gives 288.
    const CasoTamanho tamanhos[] = {
        {"00", TlvModo::Binario, 1, 0},       {"7F", TlvModo::Binario, 1, 127},
        {"8180", TlvModo::Binario, 2, 128},   {"81FF", TlvModo::Binario, 2, 255},
        {"820100", TlvModo::Binario, 3, 256}, {"82FFFF", TlvModo::Binario, 3, 65535},
        {"80", TlvModo::Binario, 0, 0},       {"83010000", TlvModo::Binario, 0, 0},
        {"81", TlvModo::Binario, 0, 0},       {"82FF", TlvModo::Binario, 0, 0},
        {"8190", TlvModo::TextoHex, 4, 288},  {"05", TlvModo::TextoHex, 2, 10},
        {"820100", TlvModo::TextoHex, 6, 512}, {"819", TlvModo::TextoHex, 0, 0},
        {"0X", TlvModo::TextoHex, 0, 0},
    };
    for (const CasoTamanho& c : tamanhos) {
        const std::vector<uint8_t> b =
            c.modo == TlvModo::Binario ? DeHex(c.dados)
                                       : std::vector<uint8_t>(c.dados, c.dados + std::strlen(c.dados));
        // No row expects -7, so a call that reports success without writing the length fails the
        // comparison.
        int32_t n = -7;
        EXPECT_EQ(TlvLeTamanho(b.data(), static_cast<int32_t>(b.size()), c.modo, &n), c.consumidos)
            << c.dados;
        if (c.consumidos) {
            EXPECT_EQ(n, c.tamanho) << c.dados;
        }
    }
}

TEST(TlvLe, ByteAdvancesItsCounterWithinTheData) {
    const uint8_t bin[] = {0x9F, 0x02};
    int32_t pos = 1;
    EXPECT_EQ(TlvLeByte(bin, 2, TlvModo::Binario, &pos), 0x02);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(TlvLeByte(bin, 2, TlvModo::Binario, &pos), -1);
    // A failed read leaves the position where it was, so the caller's counter never passes the end
    // of the data.
    EXPECT_EQ(pos, 2);
    const uint8_t hex[] = {'9', 'f', '0', '2', 'A'};
    pos = 0;
    EXPECT_EQ(TlvLeByte(hex, 5, TlvModo::TextoHex, &pos), 0x9F);
    EXPECT_EQ(TlvLeByte(hex, 5, TlvModo::TextoHex, &pos), 0x02);
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(TlvLeByte(hex, 5, TlvModo::TextoHex, &pos), -1); // half a byte left
    // A negative position must be refused before it is used as an index.
    pos = -1;
    EXPECT_EQ(TlvLeByte(bin, 2, TlvModo::Binario, &pos), -1);
    EXPECT_EQ(TlvLeByte(nullptr, 2, TlvModo::Binario, &pos), -1);
}

TEST(TlvBusca, FindsItemsAtEveryLevel) {
    const std::string longo200(400, 'C');
    const std::string longo300(600, 'D');
    // The three items take 204, 304 and 10 bytes, so the outer template has 518 and needs the
    // two-byte length 820206. Reaching 5A at the end means stepping correctly over both long
    // forms.
    const std::string comLongos = Item("70", Item("9F4B", longo200) + Item("93", longo300) +
                                                 Item("5A", "4761739001010010"));
    struct Caso {
        std::string dados;
        uint16_t tag;
        std::string esperado;
    };
    // The walk goes into templates such as 77, 6F and A5 and carries on behind them, but steps
    // over 73 and BF0C as if they were plain items. An item of length zero must not stop it
    // either. A tag that is absent gives -2, while having no data at all gives -1.
    const Caso casos[] = {
        {Item("5A", "4761739001010010"), 0x5A, "4761739001010010"},
        {kRespostaAC, 0x9F26, "1122334455667788"},
        {kRespostaAC, 0x9F27, "80"},
        {kRespostaAC, 0x9F10, "06010A03A00000"},
        {kFci, 0x84, "A0000000031010"},
        {kFci, 0x50, "56495341"},          // two templates deep
        {kFci, 0x5F2D, "7074"},
        {kFci + kRespostaAC, 0x9F36, "0021"}, // after a whole template
        {comLongos, 0x9F4B, longo200},     // 81 C8
        {comLongos, 0x93, longo300},       // 82 01 2C
        {comLongos, 0x5A, "4761739001010010"},
        {Item("9F02", "") + Item("9F03", "000000000000"), 0x9F03, "000000000000"},
        {Item("80", Item("9F27", "40")), 0x9F27, "40"}, // 80 is walked as a template
        // Templates of class 6 are not looked into.
        {Item("73", Item("5F2D", "7074")), 0x5F2D, "-2"},
        {Item("BF0C", Item("9F4D", "0B0A")), 0x9F4D, "-2"},
        {kRespostaAC, 0x9F37, "-2"},
        {"", 0x5A, "-1"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(BuscaBinario(c.dados, c.tag), c.esperado) << c.dados.substr(0, 40);

    // A matching template is itself the item found.
    TlvResultado r{};
    // The first four characters are the tag 77 and the length 1E. The contents take 4 + 5 + 11 +
    // 10 = 30 bytes, and the two header bytes make the item 32.
    EXPECT_EQ(BuscaBinario(kRespostaAC, 0x77, &r), kRespostaAC.substr(4));
    EXPECT_EQ(r.tamanhoItem, static_cast<int32_t>(kRespostaAC.size() / 2));
    EXPECT_EQ(r.tamanhoValor, 30);
}

TEST(TlvBusca, MalformedDataEndsTheWalkWithoutReadingPastIt) {
    // A well-formed item placed after the damage shows whether the walk stopped or went on.
    const std::string depois = Item("9F02", "000000001234");
    struct Caso {
        std::string dados;
        uint16_t tag;
        std::string esperado;
    };
    // Each value is measured against the template that holds it, not against the whole message. In
    // 7003 5A0511 the inner item claims five bytes and has one; enough bytes follow in the
    // message, but they belong to the next item, so 5A is not found. The length of the outer 70 is
    // sound, so the walk continues after it and finds 9F02.
    const Caso casos[] = {
        {"5A05112233", 0x5A, "-2"},              // value longer than the data
        {"5A", 0x5A, "-2"},                      // no length
        {"9F", 0x9F26, "-2"},                    // half a tag
        {"5A8311223344", 0x5A, "-2"},            // three length bytes
        {"5A80" "00", 0x5A, "-2"},               // indefinite length
        {"5A82FF", 0x5A, "-2"},                  // two-byte length cut short
        {"DF810101AA" + depois, 0x9F02, "-2"},   // three-byte tag
        {"5A05112233" + depois, 0x9F02, "-2"},   // a bad item stops the top level
        // A bad item inside a template ends that template only.
        {"7003" "5A0511" + depois, 0x9F02, "000000001234"},
        {"7003" "5A0511" + depois, 0x5A, "-2"},
        {"77" "05" "7003" "5A05" "11" + depois, 0x9F02, "000000001234"},
        // A template longer than the data is not entered.
        {"7010" + Item("5A", "11"), 0x5A, "-2"},
    };
    for (const Caso& c : casos) EXPECT_EQ(BuscaBinario(c.dados, c.tag), c.esperado) << c.dados;

    TlvResultado r{};
    const uint8_t um[] = {0x5A};
    EXPECT_EQ(TlvBuscaTagRecursiva(nullptr, 4, TlvModo::Binario, 0x5A, &r), -1);
    EXPECT_EQ(TlvBuscaTagRecursiva(um, 0, TlvModo::Binario, 0x5A, &r), -1);
    // The starting value 9 shows that a failed search sets the length to 0 instead of leaving it
    // alone.
    int32_t n = 9;
    EXPECT_EQ(TlvBuscaTag(um, 1, 0x5A, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(TlvBusca, DeepNestsOfTemplatesAreWalked) {
    const std::vector<uint8_t> miolo = DeHex(Item("9F26", "0102030405060708"));
    int32_t n = 0;
    // 16000 nested 70 templates, as deep as two-byte lengths allow, around one item.
    std::vector<uint8_t> e;
    const int niveis2 = 16000;
    // This is the content size of the outermost template: the 11 bytes of the item and a four-byte
    // header for each of the other 15999 levels, 64007 in total, which still fits in two length
    // bytes.
    std::size_t t = miolo.size() + 4 * static_cast<std::size_t>(niveis2 - 1);
    // Headers are written from the outside in, and each level holds four bytes less than the one
    // before, ending at 11. Small sizes also use the 82 form, so the reader has to accept lengths
    // that are not in their shortest form.
    for (int i = 0; i < niveis2; ++i, t -= 4)
        e.insert(e.end(), {0x70, 0x82, static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)});
    e.insert(e.end(), miolo.begin(), miolo.end());
    const uint8_t* v = TlvBuscaTag(e.data(), static_cast<int32_t>(e.size()), 0x9F26, &n);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(ParaHex(v, 8), "0102030405060708");
}

TEST(TlvBusca, HexTextCountsCharacters) {
    int32_t n = 0;
    const char* v = TlvBuscaTagHex(kRespostaAC.c_str(), 0x9F26, &n);
    ASSERT_NE(v, nullptr);
    // Eight bytes are reported as 16, since lengths and positions in the text form count
    // characters.
    EXPECT_EQ(n, 16);
    EXPECT_EQ(std::string(v, 16), "1122334455667788");
    // What comes before the value is the header 771E, the whole 9F27 item, the whole 9F36 item and
    // the six characters of 9F2608, which makes 28.
    EXPECT_EQ(v - kRespostaAC.c_str(), 4 + 8 + 10 + 6);

    std::string minusculas = kFci;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : minusculas) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    v = TlvBuscaTagHex(minusculas.c_str(), 0x5F2D, &n);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v, static_cast<std::size_t>(n)), "7074");

    const std::string longo = "9F4B8190" + std::string(288, 'E') + Item("5A", "12");
    v = TlvBuscaTagHex(longo.c_str(), 0x9F4B, &n);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(n, 288);
    // The value starts after four characters of tag and four of length; the result is a pointer
    // into the caller's text, not a copy.
    EXPECT_EQ(v, longo.c_str() + 8);
    v = TlvBuscaTagHex(longo.c_str(), 0x5A, &n);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v, 2), "12");

    struct Caso {
        const char* texto;
        uint16_t tag;
    };
    // The first row claims four bytes, eight characters, and has five. In the second the bad tag
    // ends the walk, so the sound item after it is not reached.
    const Caso ruins[] = {
        {"5A0411223", 0x5A},      // value cut in the middle of a byte
        {"5Z0111" "9F0201AA", 0x9F02}, // not hex in a tag
        {"", 0x5A},
    };
    // Values are handed back as they are, not decoded.
    EXPECT_NE(TlvBuscaTagHex("5A021G22", 0x5A, &n), nullptr);
    for (const Caso& c : ruins) {
        EXPECT_EQ(TlvBuscaTagHex(c.texto, c.tag, &n), nullptr) << c.texto;
        EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(TlvBuscaTagHex(nullptr, 0x5A, &n), nullptr);
}

TEST(TlvAcrescenta, ItemsByFormat) {
    const std::string b200(400, 'A');
    const std::string b300(600, 'B');
    struct Caso {
        uint16_t tag;
        // fixo is the field size in bytes, and 0 means the value sets its own length.
        int32_t formato, fixo;
        std::string valor, esperado;
    };
    // Format 3 fills with zeros on the left and, when too long, keeps the last digits: 14 digits
    // in six bytes lose the first two. With no fixed size an odd count gets one zero, so "986"
    // becomes 0986. Format 1 writes the character codes in hex, fills with blanks (20) on the
    // right and cuts the end, so "ABCDE" in three bytes gives 414243. Formats 2 and 0 copy the hex
    // digits as given.
    const Caso casos[] = {
        {0x9F02, 3, 6, "1234", "9F0206000000001234"},
        {0x9F02, 3, 6, "12345678901234", "9F0206345678901234"},
        {0x9A, 3, 3, "251227", "9A03251227"},
        {0x5F2A, 3, 0, "986", "5F2A020986"},
        {0x9F41, 3, 0, "00000042", "9F410400000042"},
        {0x9F1C, 1, 8, "T1", "9F1C08" "5431202020202020"},
        {0x9F1C, 1, 3, "ABCDE", "9F1C03414243"},
        {0x50, 1, 0, "VISA", "500456495341"},
        {0x9F26, 2, 0, "1122334455667788", "9F26081122334455667788"},
        {0x82, 2, 0, "5800", "82025800"},
        {0x9F0F, 0, 5, "F040008800", "9F0F05F040008800"},
        {0x9F4B, 2, 0, b200, "9F4B81C8" + b200},
        {0x9F4B, 2, 0, b300, "9F4B82012C" + b300},
        {0x9F03, 3, 6, "", "9F0306000000000000"},
        {0x8A, 1, 0, "", "8A00"},
        {0x9F41, 3, 0, "", "9F4100"},
    };
    for (const Caso& c : casos) {
        // The room is exactly the four characters already there, the new item and the NUL, so a
        // size check that is off by one refuses the call.
        std::vector<char> texto(4 + c.esperado.size() + 1, 'x'); // an exact fit
        // The item goes after the text already in the buffer, so the buffer must hold a terminated
        // string before the call.
        std::strcpy(texto.data(), "9C01");
        EXPECT_EQ(TlvAcrescentaCampo(texto.data(), texto.size(), c.tag, c.formato, c.fixo,
                                     c.valor.c_str()),
                  texto.data());
        EXPECT_EQ(std::string(texto.data()), "9C01" + c.esperado) << c.esperado.substr(0, 30);
    }
}

TEST(TlvAcrescenta, RefusalsLeaveTheTextAsItWas) {
    char texto[32] = "9C0100";
    // Format 2 does not complete an odd number of digits, unlike format 3, because half a byte of
    // binary data has no meaning.
    EXPECT_EQ(TlvAcrescentaCampo(texto, sizeof texto, 0x9F26, 2, 0, "123"), nullptr);
    EXPECT_EQ(TlvAcrescentaCampo(texto, sizeof texto, 0x9F26, 2, 0, "12G4"), nullptr);
    EXPECT_STREQ(texto, "9C0100");
    // "9F0206" + 12 digits = 18 characters: 6 + 18 + NUL fit in 25 bytes, not in 24.
    EXPECT_EQ(TlvAcrescentaCampo(texto, 24, 0x9F02, 3, 6, "1"), nullptr);
    EXPECT_STREQ(texto, "9C0100");
    EXPECT_EQ(TlvAcrescentaCampo(texto, 25, 0x9F02, 3, 6, "1"), texto);
    EXPECT_STREQ(texto, "9C01009F0206000000000001");
    // The text now fills the 25 bytes, 24 characters and the NUL, so not even a tag with a zero
    // length would fit.
    EXPECT_EQ(TlvAcrescentaCampo(texto, 25, 0x82, 2, 0, ""), nullptr);
    EXPECT_EQ(TlvAcrescentaCampo(nullptr, 25, 0x82, 2, 0, "00"), nullptr);
}

TEST(TlvAcrescenta, WhatIsWrittenIsFoundAgain) {
    // The first append looks for the end of the text, so the buffer has to start as an empty
    // string.
    char texto[256] = "";
    ASSERT_NE(TlvAcrescentaCampo(texto, sizeof texto, 0x9F27, 2, 0, "80"), nullptr);
    ASSERT_NE(TlvAcrescentaCampo(texto, sizeof texto, 0x9F02, 3, 6, "1500"), nullptr);
    ASSERT_NE(TlvAcrescentaCampo(texto, sizeof texto, 0x5F2A, 3, 2, "986"), nullptr);
    ASSERT_NE(TlvAcrescentaCampo(texto, sizeof texto, 0x9F1E, 1, 8, "SN123"), nullptr);
    struct Caso {
        uint16_t tag;
        const char* valor;
    };
    // The search returns the stored form, not what was passed in: "1500" comes back with its zeros
    // on the left, and "SN123" as character codes followed by three blanks.
    const Caso casos[] = {{0x9F27, "80"},
                          {0x9F02, "000000001500"},
                          {0x5F2A, "0986"},
                          {0x9F1E, "534E313233202020"}};
    for (const Caso& c : casos) {
        int32_t n = 0;
        const char* v = TlvBuscaTagHex(texto, c.tag, &n);
        ASSERT_NE(v, nullptr) << c.valor;
        EXPECT_EQ(std::string(v, static_cast<std::size_t>(n)), c.valor);
    }
}

TEST(TlvBits, BitsCountFromTheMostSignificantOfTheFirstByte) {
    const uint8_t tvr[] = {0x80, 0x01, 0x20};
    struct Caso {
        int32_t n, esperado;
    };
    // Bit n is in byte n / 8 under the mask 80 shifted right by n % 8. For 18 that is byte 2 and
    // mask 20, which is set. Three bytes end at bit 23, so 24, -1 and 1000 return the last
    // argument; 9 is used because it cannot be taken for a bit.
    const Caso casos[] = {{0, 1}, {1, 0}, {7, 0}, {8, 0}, {15, 1}, {18, 1}, {23, 0}, {24, 9},
                          {-1, 9}, {1000, 9}};
    for (const Caso& c : casos) EXPECT_EQ(TestaBitVetorBytes(tvr, 3, c.n, 9), c.esperado) << c.n;
    EXPECT_EQ(TestaBitVetorBytes(nullptr, 3, 0, 7), 7);
    EXPECT_EQ(TestaBitVetorBytes(tvr, 0, 0, 7), 7);
}

TEST(TlvTabelas, LengthsAndFormatsOfTheTags) {
    struct Caso {
        uint16_t tag;
        int32_t tamanho, formato;
    };
    // A length of -1 means that the tag has no fixed size. Formats 1 to 3 are the numbers that
    // TlvAcrescentaCampo takes, 5 marks templates the search goes into, such as 77 and A5, and 6
    // those it steps over, such as 73 and BF0C. The tag 0000 gives -1 and 0, the same as 9F0C, so
    // these answers do not tell whether a tag is known.
    const Caso casos[] = {
        {0x9F02, 6, 3},  {0x9F03, 6, 3},  {0x5F2A, 2, 3},  {0x9F26, 8, 2},  {0x9F27, 1, 2},
        {0x98, 20, 2},   {0x9F16, 15, 1}, {0x89, 6, 1},    {0x8A, 2, 1},    {0x95, 5, 2},
        {0x9A, 3, 3},    {0x9F53, 1, 1},  {0x81, 4, 2},    {0x9F45, 2, 2},  {0x57, -1, 2},
        {0x9F10, -1, 2}, {0x9F06, -1, 2}, {0x9F0C, -1, 0}, {0x9F2E, -1, 2}, {0x9F4C, -1, 2},
        {0x9F4D, -1, 0}, {0x9F44, 1, 3},  {0x9F3B, -1, 3}, {0x5A, -1, 4},   {0x9F20, -1, 4},
        {0x77, -1, 5},   {0x6F, -1, 5},   {0x80, -1, 5},   {0xA5, -1, 5},   {0x73, -1, 6},
        {0xBF0C, -1, 6}, {0x94, -1, 6},   {0x9F1F, -1, 1}, {0x0000, -1, 0}, {0xFFFF, -1, 0},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(TlvTamanhoFixoTag(c.tag), c.tamanho) << std::hex << c.tag;
        EXPECT_EQ(TlvFormatoTag(c.tag), c.formato) << std::hex << c.tag;
    }
}

TEST(TlvTabelas, PrivateTagsOfTheFleetCardNetwork) {
    struct Caso {
        uint16_t tag;
        int32_t tamanho, formato;
    };
    // These answers are separate from the general tables: 9F10 is 5 and 0 here but -1 and 2 there,
    // so the two pairs of functions must not be mixed for one message. Tags such as DF10 and 5F50
    // give length 0, not -1, while -1 still appears for DF50. Length and format are independent
    // too, as DFDA has length 0 with format 1.
    const Caso casos[] = {
        {0x9F10, 5, 0},  {0x9F50, -1, 0}, {0xDF50, -1, 1}, {0xDF51, -1, 1}, {0xDF53, 1, 2},
        {0xDF58, -1, 4}, {0xDF59, 2, 3},  {0xDF5E, 6, 3},  {0xDF5F, 1, 2},  {0xDF61, 4, 2},
        {0xDF63, 8, 3},  {0xDF65, 30, 2}, {0xDF6B, 10, 4}, {0xDF6E, -1, 1}, {0x9F73, 5, 0},
        {0xDF7B, 3, 3},  {0xDF7D, 1, 2},  {0x9F7E, 20, 0}, {0xDF7F, 4, 2},  {0xDF80, 0, 0},
        {0xDFDA, 0, 1},  {0x9F4F, 0, 0},  {0xDF4F, 0, 0},  {0x5F50, 0, 0},  {0xDF10, 0, 0},
    };
    for (const Caso& c : casos) {
        EXPECT_EQ(TamanhoTagNPTC(c.tag), c.tamanho) << std::hex << c.tag;
        EXPECT_EQ(FormatoTagNPTC(c.tag), c.formato) << std::hex << c.tag;
    }
}
