// MD5 and SHA-256: published test suites, input fed in pieces, and OpenSSL as an oracle.
#include "security/Md5.h"
#include "security/Sha256.h"

#include "AuxiliarHex.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The length comes from the string's size, so a zero byte inside the text would be hashed like any
// other.
std::string Md5Hex(const std::string& texto) {
    uint8_t d[MD5_TAMANHO_DIGEST];
    Md5Calcula(texto.data(), texto.size(), d);
    return ParaHex(d, sizeof(d));
}

std::string Sha256Hex(const std::string& texto) {
    uint8_t d[SHA256_TAMANHO_DIGEST];
    Sha256Calcula(texto.data(), texto.size(), d);
    return ParaHex(d, sizeof(d));
}

// ParaHex writes upper case while the published digests here are in lower case. Only A to F need
// changing, and the parameter is a copy, so the caller's string stays as it was.
std::string Minusculas(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The last two inputs are 62 and 80 bytes long. With the 0x80 byte and the 8-byte length added,
// both need a second 64-byte block, while the shorter ones fit in one.
TEST(Md5, Rfc1321TestSuite) {
    const std::pair<std::string, std::string> casos[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [texto, digest] : casos)
        EXPECT_EQ(Minusculas(Md5Hex(texto)), digest) << texto;
}

TEST(Sha256, Fips180Examples) {
    EXPECT_EQ(Minusculas(Sha256Hex("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks once padded.
    EXPECT_EQ(Minusculas(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Minusculas(Sha256Hex("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A million bytes are exactly 15625 blocks of 64, so the padding falls in a block of its own.
    EXPECT_EQ(Minusculas(Sha256Hex(std::string(1000000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Feeding in pieces must give the one-call digest, across the 56 and 64 byte boundaries.
TEST(Digest, PiecesGiveTheSameDigestAsOneCall) {
    std::mt19937 gerador(4610);
    const auto dados = BytesAleatorios(gerador, 1000);
    // The piece size decides where a 64-byte block is completed. With 55, the second piece
    // supplies the last 9 bytes of the first block and 46 bytes of the next.
    for (std::size_t pedaco : {1u, 55u, 56u, 63u, 64u, 65u, 127u}) {
        SCOPED_TRACE(pedaco);
        Md5Contexto m;
        Sha256Contexto s;
        // Each piece size starts from newly initialised contexts, since finishing one wipes it.
        Md5Inicia(&m);
        Sha256Inicia(&s);
        for (std::size_t i = 0; i < dados.size(); i += pedaco) {
            // The last piece is shorter when the size doesn't divide 1000: with 127, seven pieces
            // cover 889 bytes and the last has 111.
            const std::size_t n = std::min(pedaco, dados.size() - i);
            Md5Atualiza(&m, dados.data() + i, n);
            Sha256Atualiza(&s, dados.data() + i, n);
        }
        uint8_t dm[16], dm1[16], ds[32], ds1[32];
        Md5Finaliza(&m, dm);
        Sha256Finaliza(&s, ds);
        Md5Calcula(dados.data(), dados.size(), dm1);
        Sha256Calcula(dados.data(), dados.size(), ds1);
        EXPECT_EQ(ParaHex(dm, 16), ParaHex(dm1, 16));
        EXPECT_EQ(ParaHex(ds, 32), ParaHex(ds1, 32));
    }
}

std::string DigestOpenssl(const EVP_MD* md, const std::vector<uint8_t>& dados) {
    uint8_t d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The checks that stop a test can only be used in functions returning void, so this one
    // records a failure and goes on. The call sets n to the digest length, 16 for MD5 and 32 for
    // SHA-256.
    EXPECT_EQ(EVP_Digest(dados.data(), dados.size(), d, &n, md, nullptr), 1);
    return ParaHex(d, n);
}

TEST(Digest, MatchOpensslOnRandomInputs) {
    for (bool portavel : {false, true}) {
    SCOPED_TRACE(portavel ? "portable SHA-256" : "SHA-256 as chosen for this CPU");
    Sha256ForcaPortavel(portavel);
    // Seeding inside the outer loop gives both rounds the same inputs, so they differ only in the
    // SHA-256 path.
    std::mt19937 gerador(4611);
    std::uniform_int_distribution<std::size_t> tamanho(0, 700);
    for (int32_t i = 0; i < 1500; ++i) {
        // The first 200 rounds use lengths 0 to 199 in turn, which covers each padding case around
        // the first three block ends. Later rounds draw a length up to 700.
        const auto dados =
            BytesAleatorios(gerador, i < 200 ? static_cast<std::size_t>(i) : tamanho(gerador));
        uint8_t dm[16], ds[32];
        Md5Calcula(dados.data(), dados.size(), dm);
        Sha256Calcula(dados.data(), dados.size(), ds);
        ASSERT_EQ(ParaHex(dm, 16), DigestOpenssl(EVP_md5(), dados)) << dados.size();
        ASSERT_EQ(ParaHex(ds, 32), DigestOpenssl(EVP_sha256(), dados)) << dados.size();
    }
    }
    // The setting belongs to no context and would carry over to later hashing, so it is set back
    // here.
    Sha256ForcaPortavel(false);
}

// A context may hold a password or key material: nothing of it stays after the digest.
TEST(Digest, FinishWipesTheContext) {
    const char senha[] = "senha-secreta-123";
    Md5Contexto m;
    Sha256Contexto s;
    Md5Inicia(&m);
    Sha256Inicia(&s);
    // The final zero of the literal is left out. The 17 bytes don't fill a block, so no block is
    // complete before the finishing call.
    Md5Atualiza(&m, senha, sizeof(senha) - 1);
    Sha256Atualiza(&s, senha, sizeof(senha) - 1);
    uint8_t d[32];
    Md5Finaliza(&m, d);
    Sha256Finaliza(&s, d);
    // Compares the raw bytes of the whole structure, so padding between fields has to be zero as
    // well.
    const auto zero = [](const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i)
            if (b[i] != 0) return false;
        return true;
    };
    EXPECT_TRUE(zero(&m, sizeof(m)));
    EXPECT_TRUE(zero(&s, sizeof(s)));
}

TEST(Digest, NullArgumentsAreQuiet) {
    // These six calls have no result to compare; they pass by returning.
    Md5Inicia(nullptr);
    Md5Atualiza(nullptr, "a", 1);
    Md5Finaliza(nullptr, nullptr);
    Sha256Inicia(nullptr);
    Sha256Atualiza(nullptr, "a", 1);
    Sha256Finaliza(nullptr, nullptr);
    // No data with no length is the empty message.
    uint8_t d[16];
    Md5Calcula(nullptr, 0, d);
    EXPECT_EQ(Minusculas(ParaHex(d, 16)), "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
