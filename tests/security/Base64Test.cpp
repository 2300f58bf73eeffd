/*
 * Checks the Base64 encoder and decoder against known pairs, malformed texts, tight buffers and
 * OpenSSL's encoder. Codifica and Decodifica turn the calls on raw buffers into string functions
 * for the short cases; the bounds, random and overlapping cases call the library directly. The
 * calls here pass explicit lengths, and -1 means refused.
 */
#include "security/Base64.h"

#include "AuxiliarHex.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The buffer has exactly the size the library announces, with no place for a NUL. The returned
// count must fill it.
std::string Codifica(const std::string& claro) {
    std::string s(
        static_cast<std::size_t>(Base64TamanhoCodificado(static_cast<int32_t>(claro.size()))), '?');
    const int32_t n = Base64Codifica(reinterpret_cast<const uint8_t*>(claro.data()),
                                     static_cast<int32_t>(claro.size()), s.data(),
                                     static_cast<int32_t>(s.size()));
    EXPECT_EQ(n, static_cast<int32_t>(s.size()));
    return s;
}

// Decoded bytes as text, or "<-1>" for a refusal.
std::string Decodifica(const std::string& texto, int32_t tamanho = 64) {
    // tamanho is the capacity given to the decoder, not the expected length.
    std::vector<uint8_t> saida(static_cast<std::size_t>(tamanho));
    const int32_t n =
        Base64Decodifica(texto.data(), static_cast<int32_t>(texto.size()), saida.data(), tamanho);
    if (n < 0) return "<" + std::to_string(n) + ">";
    return std::string(reinterpret_cast<char*>(saida.data()), static_cast<std::size_t>(n));
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> casos[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [claro, codificado] : casos) {
        EXPECT_EQ(Codifica(claro), codificado);
        EXPECT_EQ(Decodifica(codificado), claro);
    }
    // The two characters beyond the letters and digits.
    const std::string alto("\xFB\xFF\xBF", 3);
    // The bits regroup in sixes as 62, 63, 62, 63, the last two places of the alphabet.
    EXPECT_EQ(Codifica(alto), "+/+/");
    EXPECT_EQ(Decodifica("+/+/"), alto);
}

TEST(Base64, BadTextsAreRefused) {
    const char* ruins[] = {
        "Zg",        // length not a multiple of 4
        "Zg=",       //
        "Zm9vY",     //
        "Zm9v!A==",  // character outside the alphabet
        "Zm9v YmFy", // blank
        "Zm9v\nYmFy",
        "Zm9-", // URL-safe alphabet is not this one
        "Zm9_",
        "Z===", // "=" in the second place
        "====",       "=Zg=",
        "Zm=v",     // "=" in the third place needs one in the fourth
        "Zg==Zm9v", // padding before the last group
        "Zm8=Zm8=",
    };
    for (const char* t : ruins)
        EXPECT_EQ(Decodifica(t), "<-1>") << t;
    // A NUL inside the counted text and bytes above 127.
    EXPECT_EQ(Decodifica(std::string("Zm9v\0AAA", 8)), "<-1>");
    // Both texts are 8 bytes long, so they pass the multiple-of-4 rule and are refused for their
    // characters.
    EXPECT_EQ(Decodifica("Zm9v\xC3\xA3YQ"), "<-1>");
}

TEST(Base64, DestinationBoundsTheOutput) {
    uint8_t saida[8];
    // The filler makes any write by a refused call, or past the end by a good one, visible.
    std::memset(saida, 0xEE, sizeof(saida));
    // "foobar" needs 6 bytes: 5 is refused and nothing is written.
    EXPECT_EQ(Base64Decodifica("Zm9vYmFy", 8, saida, 5), -1);
    for (uint8_t b : saida)
        EXPECT_EQ(b, 0xEE);
    // Padding counts: 8 characters ending in one "=" decode to 5 bytes, so room for 5 is enough
    // and the sixth is not asked for.
    EXPECT_EQ(Base64Decodifica("Zm9vYmE=", 8, saida, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(saida), 5), "fooba");
    EXPECT_EQ(saida[5], 0xEE);

    char texto[9];
    std::memset(texto, '#', sizeof(texto));
    EXPECT_EQ(Base64Codifica(reinterpret_cast<const uint8_t*>("foobar"), 6, texto, 7), -1);
    EXPECT_EQ(texto[0], '#');
    EXPECT_EQ(Base64Codifica(reinterpret_cast<const uint8_t*>("foobar"), 6, texto, 8), 8);
    // The ninth character is untouched: the encoder adds no NUL.
    EXPECT_EQ(texto[8], '#');

    EXPECT_EQ(Base64Decodifica(nullptr, 4, saida, 8), -1);
    EXPECT_EQ(Base64Decodifica("Zm9v", 4, nullptr, 8), -1);
    EXPECT_EQ(Base64Decodifica("Zm9v", -4, saida, 8), -1);
    EXPECT_EQ(Base64Codifica(nullptr, 3, texto, 8), -1);
    EXPECT_EQ(Base64Codifica(saida, -1, texto, 8), -1);
    EXPECT_EQ(Base64TamanhoCodificado(-1), -1);
    // The encoded size, about 2.86 thousand million, does not fit in an int32_t.
    EXPECT_EQ(Base64TamanhoCodificado(INT32_MAX), -1);
    EXPECT_EQ(Base64TamanhoCodificado(1), 4);
}

TEST(Base64, MatchesOpensslAndRoundTripsRandomBytes) {
    std::mt19937 gerador(4620);
    // Starts at 0, where the vectors are empty and their pointers may be null, yet both calls must
    // return 0. The range covers all three padding cases.
    for (std::size_t n = 0; n < 300; ++n) {
        const auto dados = BytesAleatorios(gerador, n);
        std::string nosso(
            static_cast<std::size_t>(Base64TamanhoCodificado(static_cast<int32_t>(n))), '?');
        ASSERT_EQ(Base64Codifica(dados.data(), static_cast<int32_t>(n), nosso.data(),
                                 static_cast<int32_t>(nosso.size())),
                  static_cast<int32_t>(nosso.size()));
        // EVP_EncodeBlock writes a NUL after the text, hence the extra byte.
        std::vector<unsigned char> deles(nosso.size() + 1);
        const int m = EVP_EncodeBlock(deles.data(), dados.data(), static_cast<int>(n));
        ASSERT_EQ(nosso,
                  std::string(reinterpret_cast<char*>(deles.data()), static_cast<std::size_t>(m)));

        // Exactly n bytes, the tightest buffer the decoder can accept.
        std::vector<uint8_t> volta(n);
        ASSERT_EQ(Base64Decodifica(nosso.data(), static_cast<int32_t>(nosso.size()), volta.data(),
                                   static_cast<int32_t>(n)),
                  static_cast<int32_t>(n));
        ASSERT_EQ(volta, dados);
    }
}

// The frame layer wraps and unwraps in one buffer behind an 8-byte marker.
TEST(Base64, SameBufferWithTheTextEightBytesUp) {
    std::mt19937 gerador(4621);
    const auto dados = BytesAleatorios(gerador, 100);
    // 100 bytes make 34 groups of 4 characters, 136 in all, after the 8 bytes of the marker.
    std::vector<uint8_t> buffer(8 + 136);
    std::memcpy(buffer.data(), dados.data(), dados.size());
    char* texto = reinterpret_cast<char*>(buffer.data() + 8);
    // Source and text overlap from byte 8 on. Writing the first group at 8 to 11 straight away
    // would destroy source bytes not yet read, so the encoder must not go plainly from front to
    // back.
    ASSERT_EQ(Base64Codifica(buffer.data(), 100, texto, 136), 136);
    std::string esperado(136, '?');
    // The same data encoded into a separate buffer serves as the reference.
    Base64Codifica(dados.data(), 100, esperado.data(), 136);
    EXPECT_EQ(std::string(texto, 136), esperado);

    // Decoding moves the other way: each 3 bytes land below the 4 characters they come from, so a
    // forward pass does not overtake its reading.
    ASSERT_EQ(Base64Decodifica(texto, 136, buffer.data(), 136), 100);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 100), dados);
}

} // namespace
