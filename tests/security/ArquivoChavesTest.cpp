/*
 * Builds key files as the writing tool would, loads them through the library and checks
 * enciphering, deciphering, refusals and the error file. MontaArquivo hides five chained blocks
 * among random bytes, and CifraEsperada works out the expected text with OpenSSL's DES, apart from
 * the library's own code. The check value, the two constants and the loaded keys stay in the
 * library between calls, so the fixture resets them around each test, and a load has to succeed
 * before anything of 8 bytes or more can be enciphered.
 */
#include "security/ArquivoChaves.h"

#include "foundation/ProcessoDll.h"
#include "security/Des.h"
#include "support/PastaTemporaria.h"

#include "AuxiliarHex.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Bloco = std::array<uint8_t, 8>;

// The test's own settings: the tool that writes key files holds the same ones.
constexpr char kVerificacaoHex[] = "0123456789ABCDEF";
constexpr uint8_t kConstantes[2] = {0x3C, 0x7A};
// The same two bytes as kConstantes, as text for the library. Change both together, or the files
// built here stop matching the loader.
constexpr char kConstantesHex[] = "3C7A";

// One block in ECB; modo is DES_ENCRYPT or DES_DECRYPT. The unchecked key setup is needed because
// the keys are random bytes, without correct parity.
Bloco Des(int modo, const Bloco& entrada, const uint8_t* chave) {
    DES_cblock k, de, para;
    std::memcpy(k, chave, 8);
    DES_key_schedule agenda;
    DES_set_key_unchecked(&k, &agenda);
    std::memcpy(de, entrada.data(), 8);
    DES_ecb_encrypt(&de, &para, &agenda, modo);
    Bloco saida;
    std::memcpy(saida.data(), para, 8);
    return saida;
}

// Each byte is XORed with the input byte before it, less 0x3C modulo 256, then XORed with 0x7A.
// Input 01 23 gives BF 9C: 01 - 3C = C5, C5 ^ 7A = BF; then 23 ^ 01 = 22, 22 - 3C = E6, E6 ^ 7A =
// 9C.
Bloco Desembaralha(Bloco b) {
    uint8_t anterior = 0;
    for (auto& x : b) {
        // The chain runs over the input, so the byte is kept before x is overwritten.
        const uint8_t original = x;
        x = static_cast<uint8_t>(static_cast<uint8_t>((x ^ anterior) - kConstantes[0]) ^
                                 kConstantes[1]);
        anterior = original;
    }
    return b;
}

// The sixteen digits fill the block exactly; a longer text would write past it.
Bloco Verificacao() {
    Bloco v{};
    const auto b = DeHex(kVerificacaoHex);
    std::copy(b.begin(), b.end(), v.begin());
    return v;
}

// The DES keys of the three passes, k1 applied first when enciphering.
struct Chaves {
    Bloco k1, k2, k3;
};

// What the key-file tool writes for three keys.
std::string MontaArquivo(std::mt19937& gerador, const Chaves& c, uint8_t base) {
    // Every byte not set below stays random, so the blocks are found only through the base and the
    // position table.
    auto arquivo = BytesAleatorios(gerador, kTamanhoArquivoChaves);
    arquivo[kPosicaoBaseArquivoChaves] = base;
    const auto brutos = BytesAleatorios(gerador, 8);
    Bloco carga;
    std::copy(brutos.begin(), brutos.end(), carga.begin());
    // The file holds carga, while the key in use is its unscrambled form k0.
    const Bloco k0 = Desembaralha(carga);
    // The known value under k0 is what lets a loader tell a good file from a damaged one.
    const Bloco cb = Des(DES_ENCRYPT, Verificacao(), k0.data());
    // Each key is enciphered under the block before it as stored: k2 under b1, not under k1. The
    // blocks must therefore be made in this order.
    const Bloco b1 = Des(DES_ENCRYPT, c.k1, k0.data());
    const Bloco b2 = Des(DES_ENCRYPT, c.k2, b1.data());
    const Bloco b3 = Des(DES_ENCRYPT, c.k3, b2.data());
    const Bloco* blocos[5] = {&carga, &cb, &b1, &b2, &b3};
    // Positions count from the base byte, so the same table serves any base from 0 to 255. Row 0
    // is the loading block, row 1 the check block, rows 2 to 4 the keys.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 8; ++i)
            arquivo[base + kPosicoesArquivoChaves[j][i]] = (*blocos[j])[i];
    return std::string(arquivo.begin(), arquivo.end());
}

Chaves ChavesAleatorias(std::mt19937& gerador) {
    Chaves c;
    for (Bloco* b : {&c.k1, &c.k2, &c.k3}) {
        const auto v = BytesAleatorios(gerador, 8);
        std::copy(v.begin(), v.end(), b->begin());
    }
    return c;
}

// The enciphered text computed pass by pass with OpenSSL.
std::string CifraEsperada(const Chaves& c, const std::vector<uint8_t>& claro) {
    const size_t n = claro.size();
    // A header block comes before the data: 20 bytes make 20 / 8 + 1 = 3 blocks, with 4 bytes left
    // over.
    const size_t total = n / 8 + 1;
    std::string s;
    for (size_t k = 1; k <= total; ++k) {
        Bloco b;
        if (k == 1) {
            // The header is the unscrambled check value, which lets the deciphering side notice
            // wrong keys.
            b = Desembaralha(Verificacao());
        } else {
            // Blocks count from 1 and the first is the header, so block 2 takes bytes 0 to 7 of
            // the clear data.
            std::copy(claro.begin() + 8 * (k - 2), claro.begin() + 8 * (k - 1), b.begin());
        }
        // Odd blocks go encrypt-decrypt-encrypt and even ones the reverse, but the last block is
        // encrypted three times when a tail follows. With 20 bytes block 3 is all encryption; with
        // 16 it follows the odd pattern.
        int m[3];
        if (k == total && n % 8) {
            m[0] = m[1] = m[2] = DES_ENCRYPT;
        } else if (k % 2) {
            m[0] = DES_ENCRYPT, m[1] = DES_DECRYPT, m[2] = DES_ENCRYPT;
        } else {
            m[0] = DES_DECRYPT, m[1] = DES_ENCRYPT, m[2] = DES_DECRYPT;
        }
        b = Des(m[0], b, c.k1.data());
        b = Des(m[1], b, c.k2.data());
        b = Des(m[2], b, c.k3.data());
        s += ParaHex(b.data(), 8);
    }
    // The leftover bytes go in raw, not as hex, so the result can hold NULs and must be compared
    // by length.
    s.append(claro.end() - static_cast<long>(n % 8), claro.end());
    return s;
}

class ArquivoChavesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Puts the library's own files, the error file and the default key file, in the temporary
        // folder where the tests look for them.
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        // ArgumentsAndBuffersAreChecked begins by expecting no keys, so none may remain from an
        // earlier test.
        RestauraConfiguracaoArquivoChaves();
        ASSERT_EQ(DefineValorVerificacaoArquivoChaves(kVerificacaoHex), 0);
        ASSERT_EQ(DefineConstantesArquivoChaves(kConstantesHex), 0);
    }
    void TearDown() override { RestauraConfiguracaoArquivoChaves(); }

    std::string Erro() const { return LeArquivoTodo(pasta.arquivo(kNomeErroCriptografia)); }

    // Gives the loader's own result, 1 for accepted and 0 for refused. An accepted file replaces
    // the keys of the one before.
    int32_t Carrega(const std::string& conteudo, const std::string& nome = "chaves.bin") {
        EscreveArquivoTodo(pasta.arquivo(nome), conteudo);
        std::vector<uint8_t> buffer(kTamanhoArquivoChaves + 1);
        return CarregaArquivoChaves(pasta.arquivo(nome).c_str(), buffer.data(),
                                    static_cast<int32_t>(buffer.size()));
    }

    PastaTemporaria pasta;
    // The fixed seed repeats the same keys and filler on each run, so a failure can be reproduced.
    std::mt19937 gerador{6512};
};

TEST_F(ArquivoChavesTest, EnciphersAsTheOracleAndRoundTripsEveryLength) {
    const Chaves c = ChavesAleatorias(gerador);
    // 255 is the highest base a byte can hold, so the blocks lie as far into the file as they can.
    ASSERT_EQ(Carrega(MontaArquivo(gerador, c, 255)), 1);
    EXPECT_EQ(ChavesArquivoCarregadas(), 1);
    for (size_t n = 8; n <= 90; ++n) {
        const auto claro = BytesAleatorios(gerador, n);
        // The smallest output the library takes for n bytes: for 32 it is 82, as
        // ArgumentsAndBuffersAreChecked shows.
        std::vector<char> texto(2 * n + 18);
        const int32_t m =
            CriptografaDadosProtegidos(claro.data(), static_cast<int32_t>(n), texto.data(),
                                       static_cast<int32_t>(texto.size()));
        ASSERT_EQ(m, static_cast<int32_t>((n / 8 + 1) * 16 + n % 8)) << n;
        ASSERT_EQ(std::string(texto.data(), static_cast<size_t>(m)), CifraEsperada(c, claro)) << n;
        EXPECT_EQ(texto[static_cast<size_t>(m)], '\0');

        // Half the text length is the least accepted, though a tail makes it more than needed: 9
        // bytes give 33 characters and room for 16.
        std::vector<uint8_t> volta(static_cast<size_t>(m) / 2);
        ASSERT_EQ(DecriptografaDadosProtegidos(texto.data(), m, volta.data(),
                                               static_cast<int32_t>(volta.size())),
                  static_cast<int32_t>(n));
        ASSERT_EQ(std::vector<uint8_t>(volta.begin(), volta.begin() + static_cast<long>(n)), claro);
    }
}

TEST_F(ArquivoChavesTest, LengthsOfTheEdgeCases) {
    ASSERT_EQ(Carrega(MontaArquivo(gerador, ChavesAleatorias(gerador), 0)), 1);
    char texto[80];
    const uint8_t vinte[21] = "ABCDEFGHIJKLMNOPQRST";
    // 16 bytes give a header and two blocks, 3 * 16 = 48 characters; 20 bytes add a raw tail of 4.
    EXPECT_EQ(CriptografaDadosProtegidos(vinte, 16, texto, sizeof texto), 48);
    EXPECT_EQ(CriptografaDadosProtegidos(vinte, 20, texto, sizeof texto), 52);
    EXPECT_EQ(std::string(texto + 48, 4), "QRST"); // the tail stays as it was

    // Under 8 bytes nothing is enciphered, either way.
    const uint8_t cinco[] = {'1', '2', '3', '4', '5'};
    EXPECT_EQ(CriptografaDadosProtegidos(cinco, 5, texto, sizeof texto), 5);
    EXPECT_EQ(std::string(texto, 5), "12345");
    uint8_t volta[8] = {};
    EXPECT_EQ(DecriptografaDadosProtegidos("12345", 5, volta, sizeof volta), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(volta), 5), "12345");
    // ... but never into a buffer that cannot hold them.
    EXPECT_EQ(DecriptografaDadosProtegidos("123456", 6, volta, 3), -1);
    EXPECT_EQ(Erro(), "ESTOURO BUF SAIDA (D)");
}

TEST_F(ArquivoChavesTest, KeysOfAnotherFileDoNotMatchTheHeader) {
    ASSERT_EQ(Carrega(MontaArquivo(gerador, ChavesAleatorias(gerador), 7)), 1);
    const uint8_t claro[] = "senha do operador 1234";
    char texto[80];
    const int32_t m = CriptografaDadosProtegidos(claro, 22, texto, sizeof texto);
    ASSERT_GT(m, 0);
    // Same base, other keys: the header no longer opens to the check value. That is -2, apart from
    // the -1 of bad arguments.
    ASSERT_EQ(Carrega(MontaArquivo(gerador, ChavesAleatorias(gerador), 7), "outro.bin"), 1);
    uint8_t volta[64];
    EXPECT_EQ(DecriptografaDadosProtegidos(texto, m, volta, sizeof volta), -2);
    EXPECT_EQ(Erro(), "HEADER / CHAVES NAO CONFEREM (D)");
}

TEST_F(ArquivoChavesTest, RefusedFilesLeaveNoKeys) {
    const std::string bom = MontaArquivo(gerador, ChavesAleatorias(gerador), 200);
    std::string danificado = bom;
    danificado[200 + kPosicoesArquivoChaves[1][3]] ^= 0x01; // the check block
    std::string carga = bom;
    // The top bit matters to DES, whereas the lowest bit of each key byte is parity and is
    // ignored. The changed k0 then fails the check block.
    carga[200 + kPosicoesArquivoChaves[0][0]] ^= 0x80; // the loading key
    std::string base = bom;
    // One less than the true base, so every block is read one byte too early.
    base[kPosicaoBaseArquivoChaves] = 199;

    struct Caso {
        const char* nome;
        std::string conteudo;
        int32_t tamanhoBuffer;
        const char* erro;
    };
    const Caso casos[] = {
        {"curto", bom.substr(0, kTamanhoArquivoChaves - 1), 2049, "ERRO LEIT ARQ"},
        {"vazio", "", 2049, "ERRO LEIT ARQ"},
        {"buffer", bom, kTamanhoArquivoChaves - 1, "ERRO TAM BUF"},
        {"verificacao", danificado, 2049, "ARQ INV"},
        {"carga", carga, 2049, "ARQ INV"},
        {"base", base, 2049, "ARQ INV"},
    };
    for (const Caso& caso : casos) {
        // Good keys go in first, so the zero from ChavesArquivoCarregadas shows that the refusal
        // dropped them.
        ASSERT_EQ(Carrega(bom), 1);
        const std::string caminho = pasta.arquivo(caso.nome);
        EscreveArquivoTodo(caminho, caso.conteudo);
        std::vector<uint8_t> buffer(static_cast<size_t>(caso.tamanhoBuffer));
        EXPECT_EQ(CarregaArquivoChaves(caminho.c_str(), buffer.data(), caso.tamanhoBuffer), 0)
            << caso.nome;
        EXPECT_EQ(Erro(), caminho + ": " + caso.erro) << caso.nome;
        EXPECT_EQ(ChavesArquivoCarregadas(), 0) << caso.nome;
        char texto[64];
        EXPECT_EQ(CriptografaDadosProtegidos(reinterpret_cast<const uint8_t*>("12345678"), 8, texto,
                                             sizeof texto),
                  -1);
        EXPECT_EQ(Erro(), "CHAVES INV (E)");
    }
    const std::string ausente = pasta.arquivo("nao-existe.bin");
    uint8_t buffer[2049];
    EXPECT_EQ(CarregaArquivoChaves(ausente.c_str(), buffer, sizeof buffer), 0);
    EXPECT_EQ(Erro(), ausente + ": ERRO ABERT ARQ");

    // Files written for another check value are refused.
    ASSERT_EQ(DefineValorVerificacaoArquivoChaves("FEDCBA9876543210"), 0);
    EXPECT_EQ(Carrega(bom), 0);
    // Fourteen digits instead of sixteen.
    EXPECT_EQ(DefineValorVerificacaoArquivoChaves("FEDCBA98765432"), -1);
}

// The default load takes no path: it finds the file through the folder set in SetUp. Twelve bytes
// give 2 * 16 + 4 = 36 characters, with the last block in the all-encrypt pattern.
TEST_F(ArquivoChavesTest, DefaultFileIsTheOneBesideTheLibrary) {
    const Chaves c = ChavesAleatorias(gerador);
    EscreveArquivoTodo(pasta.arquivo(kNomeArquivoChaves), MontaArquivo(gerador, c, 31));
    uint8_t buffer[2049];
    ASSERT_EQ(CarregaArquivoChavesPadrao(buffer, sizeof buffer), 1);
    const std::vector<uint8_t> claro(12, 0x41);
    char texto[64];
    ASSERT_EQ(CriptografaDadosProtegidos(claro.data(), 12, texto, sizeof texto), 36);
    EXPECT_EQ(std::string(texto, 36), CifraEsperada(c, claro));

    std::filesystem::remove(pasta.arquivo(kNomeArquivoChaves));
    EXPECT_EQ(CarregaArquivoChavesPadrao(buffer, sizeof buffer), 0);
    EXPECT_EQ(Erro(), pasta.arquivo(kNomeArquivoChaves) + ": ERRO ABERT ARQ");
}

TEST_F(ArquivoChavesTest, ArgumentsAndBuffersAreChecked) {
    uint8_t claro[32] = {};
    char texto[128];
    uint8_t volta[64];
    // Must come before the first load, since it expects the missing-keys error.
    EXPECT_EQ(DecriptografaDadosProtegidos("0123456789ABCDEF", 16, volta, sizeof volta), -1);
    EXPECT_EQ(Erro(), "CHAVES INV (D)");
    ASSERT_EQ(Carrega(MontaArquivo(gerador, ChavesAleatorias(gerador), 90)), 1);

    EXPECT_EQ(CriptografaDadosProtegidos(claro, 0, texto, sizeof texto), -1);
    EXPECT_EQ(Erro(), "TAM MSG INV (E)");
    EXPECT_EQ(CriptografaDadosProtegidos(claro, 32, texto, 81), -1);
    EXPECT_EQ(Erro(), "TAM BUF SAIDA INV (E)");
    EXPECT_EQ(CriptografaDadosProtegidos(claro, 32, texto, 82), 80);

    EXPECT_EQ(DecriptografaDadosProtegidos(texto, 0, volta, sizeof volta), -1);
    EXPECT_EQ(Erro(), "TAM MSG INV (D)");
    // 80 characters need 80 / 2 = 40 bytes, although only 32 come out.
    EXPECT_EQ(DecriptografaDadosProtegidos(texto, 80, volta, 39), -1);
    EXPECT_EQ(Erro(), "TAM BUF SAIDA INV (D)");
    // 8 to 15 characters hold no header block.
    EXPECT_EQ(DecriptografaDadosProtegidos(texto, 15, volta, sizeof volta), -1);
    EXPECT_EQ(Erro(), "TAM MSG INV (D)");
}

TEST_F(ArquivoChavesTest, CutTextsStayInsideTheirBuffers) {
    ASSERT_EQ(Carrega(MontaArquivo(gerador, ChavesAleatorias(gerador), 128)), 1);
    const auto claro = BytesAleatorios(gerador, 45);
    char texto[128];
    const int32_t m = CriptografaDadosProtegidos(claro.data(), 45, texto, sizeof texto);
    // 45 bytes: 6 blocks of 16 characters and a tail of 5.
    ASSERT_EQ(m, 101);
    for (int32_t corte = 1; corte <= m; ++corte) {
        // Exactly the smallest buffer allowed, so any write past it shows under ASan.
        std::vector<char> copia(texto, texto + corte);
        // Under 8 characters the text is copied as it is and needs its full length; from 8 on,
        // half is enough.
        std::vector<uint8_t> volta(static_cast<size_t>(corte < 8 ? corte : corte / 2));
        const int32_t r = DecriptografaDadosProtegidos(copia.data(), corte, volta.data(),
                                                       static_cast<int32_t>(volta.size()));
        EXPECT_LE(r, static_cast<int32_t>(volta.size())) << corte;
        // A cut text still opens (its last block read by another pattern) or fails the header.
        if (corte >= 16) {
            // Whole blocks less the header, 8 bytes each, plus the raw rest. A cut at 31 gives 0 *
            // 8 + 15 = 15, exactly the 31 / 2 the buffer holds.
            EXPECT_TRUE(r == (corte / 16 - 1) * 8 + corte % 16 || r == -2) << corte;
        }
    }
}

TEST_F(ArquivoChavesTest, HexConversionAndTheErrorFile) {
    uint8_t b[3] = {};
    ConverteHexBinario("A1f", b, 3);
    EXPECT_EQ(b[0], 0xA1);
    // The odd last digit is expected in both halves of its byte, not as 0x0F or 0xF0.
    EXPECT_EQ(b[1], 0xFF);
    char h[7] = {};
    const uint8_t d[] = {0x00, 0xAB, 0x9F};
    ConverteBinarioHex(h, d, 3);
    EXPECT_STREQ(h, "00AB9F");

    GravaErroCriptografia("rotulo", "primeira");
    EXPECT_EQ(Erro(), "rotulo: primeira");
    GravaErroCriptografia(nullptr, "segunda");
    EXPECT_EQ(Erro(), "segunda"); // only the last error is kept, without line end
}

} // namespace
