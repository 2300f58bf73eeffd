/*
 * Plays both the producer of key blocks and the PIN pad against the capture module, and checks
 * that the module opens what they make. The helpers lead from a working key to slot material, from
 * eight slots to a digested, enciphered Base64 block, and from digits to an enciphered PIN block.
 * The tests hand these to the C functions and compare result codes, digits, account and key text.
 * Settings and slot table are shared module state, so the fixture sets them anew around each test.
 * An obtain or open call given a key block must leave the table zeroed; one using the provisioned
 * table must leave it alone.
 */
#include "security/ProtecaoCaptura.h"

#include "security/Embaralhador.h"

#include "AuxiliarHex.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bloco = std::array<uint8_t, 8>;

// The test's own constants, set through the settings; the producer of key material holds
// the same ones.
constexpr char kDerivacao[] = "Ferrovia Quartzo (z)";
// The same nine bytes as kEmbaralhamento: the module gets this text, the test's own chaining gets
// the structure, so the two must change together.
constexpr char kEmbaralhamentoHex[] = "0F1E2D3C4B5A69788E";
constexpr ChaveEncadeamento kEmbaralhamento = {{0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78},
                                               0x8E};
constexpr uint8_t kConstanteSlot = 0xA5;
constexpr uint32_t kSemente = 0xDEADBEEFu;
// kConstanteSlot followed by kSemente, most significant byte first; a change to either must be
// repeated here.
constexpr char kConstantesHex[] = "A5DEADBEEF";

// Runs a single DES block in place, so callers can pass any offset of a larger buffer, overlapping
// an earlier step's output if they need to.
void Des(int modo, uint8_t* bloco, const uint8_t* chave) {
    DES_cblock k, de, para;
    std::memcpy(k, chave, 8);
    DES_key_schedule agenda;
    // The keys are digest slices or random bytes without DES parity, which a checking key setup
    // would refuse.
    DES_set_key_unchecked(&k, &agenda);
    std::memcpy(de, bloco, 8);
    DES_ecb_encrypt(&de, &para, &agenda, modo);
    std::memcpy(bloco, para, 8);
}

std::vector<uint8_t> Md5(const std::string& a, const std::string& b = "") {
    const std::string t = a + b;
    std::vector<uint8_t> d(16);
    unsigned int n = 0;
    EVP_Digest(t.data(), t.size(), d.data(), &n, EVP_md5(), nullptr);
    return d;
}

// Check field of a working key: an FNV-1a style loop started from the configured seed, then two
// shift-and-multiply mixing steps, all wrapping at 32 bits. It must agree bit for bit with the
// module's computation, or a provisioned slot is refused.
uint32_t Verificacao(const Bloco& w) {
    uint32_t h = kSemente;
    for (uint8_t b : w) {
        h ^= b;
        h *= 16777619u;
    }
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Gives each slot its own DES keys from one password by masking the MD5 digest with one byte,
// (slot * 167 + 0xA5) mod 256. Slot 0 uses A5, slot 1 uses 4C and slot 37 uses C8. As 167 is odd,
// no two of the 64 slots share a mask.
std::vector<uint8_t> DigestSlot(const std::string& senha, int slot) {
    auto d = Md5(senha);
    for (auto& x : d)
        x ^= static_cast<uint8_t>(slot * 167 + kConstanteSlot);
    return d;
}

// Slot content (16 bytes of material) from which slot s yields the working key w.
std::vector<uint8_t> MaterialParaChave(const Bloco& w, const std::string& senha, int slot,
                                       std::mt19937& gerador) {
    // Undoes ChaveDoMaterial step by step, last step first. The middle step covers bytes 4 to 11
    // and overlaps both halves, so it has to be undone before the other two; those touch separate
    // halves and could swap places.
    const auto d = DigestSlot(senha, slot);
    std::vector<uint8_t> m(w.begin(), w.end());
    // The second half is free, because only the first eight bytes come back as the key. Random
    // bytes here give different material for the same key.
    const auto resto = BytesAleatorios(gerador, 8);
    m.insert(m.end(), resto.begin(), resto.end());
    Des(DES_ENCRYPT, m.data() + 4, d.data() + 4);
    Des(DES_DECRYPT, m.data() + 8, d.data() + 8);
    Des(DES_ENCRYPT, m.data(), d.data());
    return m;
}

// The working key that slot material yields, the forward steps.
Bloco ChaveDoMaterial(std::vector<uint8_t> m, const std::string& senha, int slot) {
    const auto d = DigestSlot(senha, slot);
    Des(DES_DECRYPT, m.data(), d.data());
    Des(DES_ENCRYPT, m.data() + 8, d.data() + 8);
    // Mixes the two halves: bytes 4 to 7 of the key depend on the second half of the material
    // through this step, so it must follow the other two.
    Des(DES_DECRYPT, m.data() + 4, d.data() + 4);
    Bloco w;
    std::copy(m.begin(), m.begin() + 8, w.begin());
    return w;
}

std::string Base64(const std::vector<uint8_t>& b) {
    // EVP_EncodeBlock also writes a terminating zero, hence one byte more than the four characters
    // per started group of three; the resize below drops it. For 209 bytes that is 280 characters,
    // the last one a '='.
    std::string s(4 * ((b.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(s.data()), b.data(),
                                  static_cast<int>(b.size()));
    s.resize(static_cast<size_t>(n));
    return s;
}

// The plain layout is eight slots of 20 bytes (0 to 159), random filler up to byte 192, and the
// MD5 of the first 193 bytes in 193 to 208. In a slot, 16 bytes are material and the last four
// stay random here.
struct BlocoChaves {
    std::string texto;
    std::array<Bloco, 8> chaves; // the working key of each slot, slot number in byte 5
    std::vector<uint8_t> claro;  // 209 bytes before enciphering
};

// What a producer of key blocks hands out, with n bytes instead of 209 when asked.
BlocoChaves MontaBloco(const std::string& senha, std::mt19937& gerador, size_t n = 209) {
    BlocoChaves r;
    r.claro = BytesAleatorios(gerador, 209);
    for (int s = 0; s < 8; ++s) {
        auto w = BytesAleatorios(gerador, 8);
        // Makes the key point at its own slot: the module reads the slot number from the sixth
        // byte of the key text.
        w[5] = static_cast<uint8_t>(s);
        std::copy(w.begin(), w.end(), r.chaves[static_cast<size_t>(s)].begin());
        const auto m = MaterialParaChave(r.chaves[static_cast<size_t>(s)], senha, s, gerador);
        std::copy(m.begin(), m.end(), r.claro.begin() + 20 * s);
    }
    // Taken only once all the slots are in place, since it covers them and the filler.
    const auto digest = Md5(std::string(r.claro.begin(), r.claro.begin() + 193));
    std::copy(digest.begin(), digest.end(), r.claro.begin() + 193);
    auto cifrado = r.claro;
    const auto d = Md5(kDerivacao, senha);
    // Block i takes its key from the eight digest bytes starting at i mod 8: block 10 uses bytes 2
    // to 9, and the highest start, 7, ends exactly at byte 14 of the 16. The 26 blocks cover 208
    // bytes, so byte 208, the digest's last, passes through unenciphered.
    for (int i = 0; i < 26; ++i)
        Des(DES_ENCRYPT, cifrado.data() + 8 * i, d.data() + i % 8);
    // Changes the size after enciphering: 208 cuts the last digest byte, 210 appends one 0x5A, and
    // 209 changes nothing.
    cifrado.resize(n, 0x5A);
    r.texto = Base64(cifrado);
    return r;
}

// Takes the key by value because the chaining works in place; the caller's copy stays usable for
// enciphering.
std::string TextoChave(Bloco w) {
    EncadeiaBytes(w.data(), 8, kEmbaralhamento);
    return ParaHex(w.data(), 8);
}

// ISO 9564-1 format 0 PIN block of the digits under the account, enciphered with w.
std::string BlocoPin(const std::string& digitos, const std::string& conta, const Bloco& w,
                     int tamanho = -1) {
    // Format digit, length as one hex digit, then the digits: "1234" becomes 041234 and is filled
    // with F to 16. A tamanho of 0 or more replaces the true length, which lets a test state a
    // length that the digits do not have.
    std::string campo =
        "0" +
        std::string(
            1, "0123456789ABCDEF"[tamanho < 0 ? digitos.size() : static_cast<size_t>(tamanho)]) +
        digitos;
    campo.resize(16, 'F');
    // Twelve account digits without the last one: 0000987654321012 gives 098765432101. The account
    // needs at least 13 characters, or the start position would wrap.
    const std::string pan = "0000" + conta.substr(conta.size() - 13, 12);
    auto a = DeHex(campo);
    const auto b = DeHex(pan);
    for (int i = 0; i < 8; ++i)
        a[i] ^= b[i];
    Des(DES_ENCRYPT, a.data(), w.data());
    return ParaHex(a.data(), 8);
}

bool TabelaZerada() {
    const uint8_t* t = TabelaChavesCapturaAtual();
    for (int32_t i = 0; i < kTamanhoTabelaCaptura; ++i)
        if (t[i]) return false;
    return true;
}

// Puts the module into a known configuration before each test and back to its defaults afterwards,
// so a test that changes settings or clears the table does not affect the next.
class ProtecaoCapturaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RestauraConfiguracaoCaptura();
        ASSERT_EQ(DefineTextoDerivacaoCaptura(kDerivacao), 0);
        ASSERT_EQ(DefineEmbaralhamentoCaptura(kEmbaralhamentoHex), 0);
        ASSERT_EQ(DefineConstantesCaptura(kConstantesHex), 0);
    }
    void TearDown() override { RestauraConfiguracaoCaptura(); }

    // Fixed seed, and a fresh fixture for each test, so a test sees the same material on every run
    // and in any order.
    std::mt19937 gerador{6807};
};

// Full round trip: obtain a key, encipher as the PIN pad would, open again. The lengths run from 1
// to the maximum of 12, and "00000" shows that leading zeros survive. The 14-digit password fills
// all twelve free account places, which makes the account predictable. The type has no terminator,
// so it is compared by length.
TEST_F(ProtecaoCapturaTest, KeyBlockGivesAKeyThatOpensWhatThePinPadEnciphers) {
    const std::string senha = "98765432101234";
    const BlocoChaves bloco = MontaBloco(senha, gerador);
    for (const char* digitos : {"1", "31415926", "123456789012", "00000"}) {
        char conta[17], tipo[2], chave[17];
        ASSERT_EQ(VDSegurancaCapturaDadosPinpadObtemChave(conta, tipo, chave, bloco.texto.c_str(),
                                                          senha.c_str()),
                  CAPTURA_OK);
        EXPECT_TRUE(TabelaZerada());
        EXPECT_EQ(std::string(tipo, 2), "M3");
        EXPECT_STREQ(conta, "0000987654321012");

        // The key text is the scrambled working key of the slot in its sixth byte.
        auto w = DeHex(chave);
        ASSERT_EQ(w.size(), 8u);
        DesencadeiaBytes(w.data(), 8, kEmbaralhamento);
        // A key block fills only slots 0 to 7. The slot is read back from the key text because the
        // test does not choose it.
        ASSERT_LT(w[5], 8);
        const Bloco& esperada = bloco.chaves[w[5]];
        EXPECT_EQ(std::string(chave), TextoChave(esperada));

        const std::string pin = BlocoPin(digitos, conta, esperada);
        char dado[13];
        ASSERT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(dado, pin.c_str(), conta, chave,
                                                               bloco.texto.c_str(), senha.c_str()),
                  CAPTURA_OK);
        EXPECT_STREQ(dado, digitos);
        EXPECT_TRUE(TabelaZerada());
    }
}

// Names each of the eight slots in turn, where the round trip above covers only those that the
// module happened to pick.
TEST_F(ProtecaoCapturaTest, OpensAKnownBlockOfEverySlotOfAKeyBlock) {
    const BlocoChaves bloco = MontaBloco("4321", gerador);
    const std::string conta = "0000123456789012";
    for (int s = 0; s < 8; ++s) {
        const std::string chave = TextoChave(bloco.chaves[static_cast<size_t>(s)]);
        const std::string pin = BlocoPin("271828", conta, bloco.chaves[static_cast<size_t>(s)]);
        char dado[13];
        ASSERT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(
                      dado, pin.c_str(), conta.c_str(), chave.c_str(), bloco.texto.c_str(), "4321"),
                  CAPTURA_OK)
            << s;
        EXPECT_STREQ(dado, "271828");
    }
}

TEST_F(ProtecaoCapturaTest, ProvisionedTableIsCheckedAgainstThePassword) {
    // Provision slot material whose slot 37 meets its check field under the password.
    const std::string senha = "1357";
    const auto material = BytesAleatorios(gerador, 16);
    // Works the other way round from a key block: the material is random and the key is whatever
    // slot 37 makes of it, so its check field can be computed and appended.
    const Bloco w = ChaveDoMaterial(material, senha, 37);
    const uint32_t v = Verificacao(w);
    std::vector<uint8_t> slot = material;
    // The check field is stored low byte first: 0x11223344 would be appended as 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        slot.push_back(static_cast<uint8_t>(v >> (8 * i)));
    ASSERT_EQ(DefineSlotProvisionadoCaptura(ParaHex(slot.data(), 20).c_str()), 0);
    // One provisioned slot is repeated over the whole table, so slots differ only by their mask.
    for (int s = 0; s < kSlotsChavesCaptura; ++s)
        ASSERT_EQ(0, std::memcmp(TabelaChavesCapturaAtual() + 20 * s, slot.data(), 20));

    // Only the sixth byte counts here. The PIN block is enciphered with w, not with these bytes,
    // so opening it shows that the key comes from the table.
    Bloco apontador = {1, 2, 3, 4, 5, 37, 7, 8};
    const std::string chave = TextoChave(apontador);
    const std::string conta = "0000555544443333";
    const std::string pin = BlocoPin("12345678901", conta, w);
    char dado[13];
    EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(dado, pin.c_str(), conta.c_str(),
                                                           chave.c_str(), nullptr, senha.c_str()),
              CAPTURA_OK);
    EXPECT_STREQ(dado, "12345678901");
    EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(dado, pin.c_str(), conta.c_str(),
                                                           chave.c_str(), "", "1358"),
              CAPTURA_VERIFICACAO);
    EXPECT_STREQ(dado, "");
    // Same material and password, but slot 36 has mask 21 instead of C8, so another key results
    // and the check field no longer matches.
    apontador[5] = 36;
    EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(dado, pin.c_str(), conta.c_str(),
                                                           TextoChave(apontador).c_str(), nullptr,
                                                           senha.c_str()),
              CAPTURA_VERIFICACAO);
    EXPECT_EQ(0, std::memcmp(TabelaChavesCapturaAtual() + 20 * 63, slot.data(), 20));
}

// Relies on SetUp for the placeholder, as nothing here provisions a slot. The comparison of 16
// bytes takes in the terminator of the 15-character text.
TEST_F(ProtecaoCapturaTest, PlaceholderTableRefusesAnyPassword) {
    const uint8_t* t = TabelaChavesCapturaAtual();
    EXPECT_EQ(0, std::memcmp(t + 20 * 12, "TrumbelQuixotic", 16));
    char conta[17], tipo[2], chave[17];
    for (const char* senha : {"", "1234", "TrumbelQuixotic"})
        EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemChave(conta, tipo, chave, nullptr, senha),
                  CAPTURA_VERIFICACAO);
    EXPECT_STREQ(chave, "");
}

TEST_F(ProtecaoCapturaTest, RefusedKeyBlocksLeaveTheTableEmpty) {
    const std::string senha = "0101";
    const BlocoChaves bom = MontaBloco(senha, gerador);
    std::vector<uint8_t> digestTrocado = bom.claro; // a block whose digest is off by one bit
    std::string semPreenchimento = bom.texto;
    semPreenchimento.pop_back();
    struct Caso {
        std::string texto;
        const char* senha;
        int32_t esperado;
    };
    // Blocks of 208, 209 and 210 bytes all encode to 280 characters, so only the decoded size or
    // the padding tells them apart; 312 bytes give exactly 416 characters. A wrong password passes
    // these form checks and fails at the digest, hence the other result code.
    const Caso casos[] = {
        {MontaBloco(senha, gerador, 208).texto, senha.c_str(), CAPTURA_BLOCO},
        {MontaBloco(senha, gerador, 210).texto, senha.c_str(), CAPTURA_BLOCO},
        {semPreenchimento, senha.c_str(), CAPTURA_BLOCO},
        {std::string(bom.texto).replace(10, 1, "*"), senha.c_str(), CAPTURA_BLOCO},
        {bom.texto + std::string(140, 'A'), senha.c_str(), CAPTURA_BLOCO}, // past 416
        {MontaBloco(senha, gerador, 312).texto, senha.c_str(), CAPTURA_BLOCO},
        {bom.texto, "0102", CAPTURA_VERIFICACAO},
        {bom.texto, "", CAPTURA_VERIFICACAO},
    };
    for (const Caso& caso : casos) {
        // Fills the table first, so that finding it zeroed proves the refused call cleared it; the
        // same is done again before the next call.
        ASSERT_EQ(DefineSlotProvisionadoCaptura("00112233445566778899AABBCCDDEEFF01020304"), 0);
        EXPECT_EQ(CarregaBlocoChavesCaptura(caso.texto.c_str(), caso.senha), caso.esperado)
            << caso.texto.size();
        EXPECT_TRUE(TabelaZerada());
        char conta[17], tipo[2], chave[17] = "X", dado[13];
        ASSERT_EQ(DefineSlotProvisionadoCaptura("00112233445566778899AABBCCDDEEFF01020304"), 0);
        EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemChave(conta, tipo, chave, caso.texto.c_str(),
                                                          caso.senha),
                  caso.esperado);
        EXPECT_TRUE(TabelaZerada());
        EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(
                      dado, "0000000000000000", "0000111122223333", "0000000000000000",
                      caso.texto.c_str(), caso.senha),
                  caso.esperado);
    }
    // The digest itself damaged.
    std::string texto = bom.texto;
    // Still valid Base64 of the right size. This character carries the low bits of byte 206,
    // inside the last enciphered block, which holds digest bytes only; the result is therefore a
    // failed check, not a malformed block.
    texto[texto.size() - 5] = texto[texto.size() - 5] == 'A' ? 'B' : 'A';
    EXPECT_EQ(CarregaBlocoChavesCaptura(texto.c_str(), senha.c_str()), CAPTURA_VERIFICACAO);
    EXPECT_TRUE(TabelaZerada());
    // Loading needs a block, unlike the obtain and open calls, for which a null one means the
    // provisioned table.
    EXPECT_EQ(CarregaBlocoChavesCaptura(nullptr, senha.c_str()), CAPTURA_BLOCO);
    ASSERT_EQ(CarregaBlocoChavesCaptura(bom.texto.c_str(), senha.c_str()), CAPTURA_OK);
    // Loaded directly, the table stays filled: the eight slots of 20 bytes as they were before
    // enciphering, and zeros after byte 159.
    EXPECT_EQ(0, std::memcmp(TabelaChavesCapturaAtual(), bom.claro.data(), 160));
    EXPECT_TRUE(std::all_of(TabelaChavesCapturaAtual() + 160,
                            TabelaChavesCapturaAtual() + kTamanhoTabelaCaptura,
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(ProtecaoCapturaTest, MalformedOpeningsGiveFour) {
    const std::string senha = "5555";
    const BlocoChaves bloco = MontaBloco(senha, gerador);
    const std::string conta = "0000987612345678";
    const Bloco& w = bloco.chaves[3];
    const std::string chave = TextoChave(w);
    Bloco foraTabela = w;
    // The first number past the table, whose slots run from 0 to 63.
    foraTabela[5] = 64;
    Bloco vazio = w;
    vazio[5] = 8; // a slot that a key block leaves empty
    struct Caso {
        const char* nome;
        std::string pin, chave;
    };
    // Each case spoils one thing and keeps the rest valid. Lengths 0 and 13 lie just outside the
    // accepted 1 to 12, and the key texts of 15 and 17 characters just beside the required 16.
    const Caso casos[] = {
        {"sexto byte 64", BlocoPin("1234", conta, w), TextoChave(foraTabela)},
        {"slot vazio", BlocoPin("1234", conta, w), TextoChave(vazio)},
        {"tamanho 0", BlocoPin("1234", conta, w, 0), chave},
        {"tamanho 13", BlocoPin("1234", conta, w, 13), chave},
        {"chave curta", BlocoPin("1234", conta, w), chave.substr(0, 15)},
        {"chave longa", BlocoPin("1234", conta, w), chave + "0"},
        {"pin nao hex", "G" + BlocoPin("1234", conta, w).substr(1), chave},
        {"pin curto", BlocoPin("1234", conta, w).substr(0, 14), chave},
    };
    for (const Caso& caso : casos) {
        char dado[13];
        EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(dado, caso.pin.c_str(),
                                                               conta.c_str(), caso.chave.c_str(),
                                                               bloco.texto.c_str(), senha.c_str()),
                  CAPTURA_FALHA)
            << caso.nome;
        EXPECT_STREQ(dado, "") << caso.nome;
        EXPECT_TRUE(TabelaZerada()) << caso.nome;
    }
    // Without a key block the sixth byte may name any of the 64 slots, but no more.
    char dado[13];
    EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(dado, casos[0].pin.c_str(),
                                                           conta.c_str(), casos[0].chave.c_str(),
                                                           nullptr, senha.c_str()),
              CAPTURA_FALHA);
    // Everything else is valid here, so the failure comes from the missing output buffer alone.
    EXPECT_EQ(VDSegurancaCapturaDadosPinpadObtemDadoAberto(nullptr, casos[0].pin.c_str(),
                                                           conta.c_str(), chave.c_str(),
                                                           bloco.texto.c_str(), senha.c_str()),
              CAPTURA_FALHA);
}

// Password characters keep their positions after the four zeros: '1' and '2' land at 4 and 5, '5'
// at 8. The letters at 6 and 7 and the unused places 9 to 15 become random digits.
TEST_F(ProtecaoCapturaTest, AccountTakesThePasswordDigitsAndRandomOnes) {
    const std::string senha = "12ab5";
    const BlocoChaves bloco = MontaBloco(senha, gerador);
    std::string vistas[2];
    for (auto& vista : vistas) {
        char conta[17], tipo[2], chave[17];
        ASSERT_EQ(VDSegurancaCapturaDadosPinpadObtemChave(conta, tipo, chave, bloco.texto.c_str(),
                                                          senha.c_str()),
                  CAPTURA_OK);
        vista = conta;
        ASSERT_EQ(vista.size(), 16u);
        EXPECT_EQ(vista.substr(0, 6), "000012");
        EXPECT_EQ(vista[8], '5');
        EXPECT_TRUE(
            std::all_of(vista.begin(), vista.end(), [](char c) { return c >= '0' && c <= '9'; }));
    }
    // Nine random digits: two accounts alike would be a one-in-a-billion chance.
    EXPECT_NE(vistas[0], vistas[1]);
}

TEST_F(ProtecaoCapturaTest, SettingsRefuseOtherForms) {
    // The derivation text must have exactly 20 characters, as kDerivacao has; these have 5 and 21.
    EXPECT_EQ(DefineTextoDerivacaoCaptura("curto"), -1);
    EXPECT_EQ(DefineTextoDerivacaoCaptura("Harpoint Zelvino (q)!"), -1);
    EXPECT_EQ(DefineTextoDerivacaoCaptura(nullptr), -1);
    // A slot takes 20 bytes of hex, the scrambling nine (here the last is absent), and the
    // constants five, all of them hex digits.
    EXPECT_EQ(DefineSlotProvisionadoCaptura("0011"), -1);
    EXPECT_EQ(DefineEmbaralhamentoCaptura("0F1E2D3C4B5A6978"), -1);
    EXPECT_EQ(DefineConstantesCaptura("A5DEADBEEZ"), -1);

    // A block made under the default derivation text is refused under another one.
    RestauraConfiguracaoCaptura();
    ASSERT_EQ(DefineTextoDerivacaoCaptura("Harpoint Zelvino (q)"), 0);
    const BlocoChaves bloco = MontaBloco("77", gerador); // made under kDerivacao
    EXPECT_EQ(CarregaBlocoChavesCaptura(bloco.texto.c_str(), "77"), CAPTURA_VERIFICACAO);
    ASSERT_EQ(DefineTextoDerivacaoCaptura(kDerivacao), 0);
    EXPECT_EQ(CarregaBlocoChavesCaptura(bloco.texto.c_str(), "77"), CAPTURA_OK);
}

} // namespace
