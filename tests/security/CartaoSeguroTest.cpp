// Secure card table: load checks, range matching, actions and delivery.
#include "security/CartaoSeguro.h"

#include "AuxiliarHex.h"
#include "support/CartaoSeguroTeste.h"
#include "security/Des.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Three 8-byte DES keys one after the other: the expected ciphertexts below are built with bytes
// 0-7 as K1, 8-15 as K2 and 16-23 as K3.
const std::vector<uint8_t> kChave = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                     0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                                     0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};

// Fields other than the flag and the ranges keep the defaults of DefinicaoTabelaTeste, so a test
// can then spoil just one of them.
DefinicaoTabelaTeste Tabela(std::vector<FaixaTabelaTeste> faixas, uint8_t flag = 0) {
    DefinicaoTabelaTeste d;
    d.flag = flag;
    d.faixas = std::move(faixas);
    return d;
}

// Smallest useful table: one range, one action. Its result is returned by value, so each test
// changes its own copy.
DefinicaoTabelaTeste TabelaSimples(uint8_t flag = 0) {
    return Tabela({{"4111", {{2021, "******"}}}}, flag);
}

struct Entrega {
    std::string resultado, campo, texto;
};

// The members are filled in order from a braced list. A test that needs only track 2 writes two
// empty strings before it and leaves out the rest.
struct Cartao {
    std::string numero = "", trilha1 = "", trilha2 = "", trilha3 = "", validade = "";
};

// Runs one card and returns the two-digit result. The outputs stay in the library's context until
// EntregaTudo fetches them, so another call in between replaces them. The tracks are copied first
// because processing may erase a track in the buffer it is given; such an erasure is not seen by
// the caller of this helper.
std::string Processa(const std::string& tabela, const std::string& chave, Cartao c) {
    char r[3] = {};
    std::vector<char> t1(c.trilha1.begin(), c.trilha1.end()), t2(c.trilha2.begin(), c.trilha2.end()),
        t3(c.trilha3.begin(), c.trilha3.end());
    // The terminators turn an absent track into an empty string, not a null pointer.
    t1.push_back(0);
    t2.push_back(0);
    t3.push_back(0);
    ProcessaCartaoSeguro(r, c.numero.c_str(), t1.data(), t2.data(), t3.data(), c.validade.c_str(),
                         tabela.c_str(), chave.c_str());
    return r;
}

// Fetches the pending outputs in delivery order until the field code "0000" marks the end. Class 2
// uses the result call and other values use the return call. The limit of 20 rounds keeps a
// delivery that does not end from hanging the test. The size text must not exceed the 300 bytes of
// the local buffer.
std::vector<Entrega> EntregaTudo(int classe, const char* tamanho = "0256") {
    std::vector<Entrega> v;
    for (int i = 0; i < 20; ++i) {
        char r[3] = {}, campo[5] = {}, texto[300];
        // Filling with "x" makes the later check for an empty text meaningful: the terminator must
        // have been written by the call.
        std::memset(texto, 'x', sizeof texto);
        if (classe == 2)
            ObtemCampoResultadoCartaoSeguro(r, campo, texto, tamanho);
        else
            ObtemCampoRetornoCartaoSeguro(r, campo, texto, tamanho);
        if (std::string(campo) == "0000") {
            EXPECT_STREQ(r, "00");
            EXPECT_EQ(texto[0], '\0');
            break;
        }
        // The result code is kept, not checked, so a caller that cares about truncation has to
        // look at it.
        v.push_back({r, campo, texto});
    }
    return v;
}

// The MD5 is taken over the 32 raw bytes of the SHA-256, not over its hexadecimal text. The 16
// bytes that result become 32 hexadecimal digits.
std::string DigestEsperado(const std::string& numero) {
    unsigned char sha[32], md5[16];
    unsigned int n = 0;
    EVP_Digest(numero.data(), numero.size(), sha, &n, EVP_sha256(), nullptr);
    EVP_Digest(sha, 32, md5, &n, EVP_md5(), nullptr);
    return ParaHex(md5, 16);
}

} // namespace

// Each bad table differs from a good one in a chosen point, and its code tells which check stopped
// the load. Failing texts are also run through ProcessaCartaoSeguro, which must pass the same code
// on to the caller.
TEST(CartaoSeguro, CodigosDeCargaDaTabela) {
    const std::string boa = ConstroiTabelaCartaoSeguro(TabelaSimples());
    DefinicaoTabelaTeste versao = TabelaSimples();
    versao.versao = 257;
    DefinicaoTabelaTeste flag = TabelaSimples();
    flag.flag = 2;
    DefinicaoTabelaTeste semFaixas = Tabela({});
    // The long name lengthens the sealed text. The expected code is 13, for the missing ranges,
    // and not the 11 given to texts of unacceptable length.
    semFaixas.nome = std::string(40, 'N');
    DefinicaoTabelaTeste muitas = TabelaSimples();
    muitas.faixas.assign(17, muitas.faixas[0]);
    DefinicaoTabelaTeste semAcoes = Tabela({{"4111", {}}});
    DefinicaoTabelaTeste muitasAcoes = Tabela({{"4111", std::vector<AcaoTabelaTeste>(16, {2021, "*"})}});
    DefinicaoTabelaTeste ontem = TabelaSimples();
    // The three dates around today fix the boundary: yesterday gives 4, while a table that expires
    // today still loads.
    ontem.validade = DataTeste(-1);
    DefinicaoTabelaTeste hoje = TabelaSimples();
    hoje.validade = DataTeste(0);
    DefinicaoTabelaTeste amanha = TabelaSimples();
    amanha.validade = DataTeste(1);
    DefinicaoTabelaTeste foraDeData = TabelaSimples();
    // A large number is not taken as a distant date: 100000000 gets the same code 4 as yesterday.
    foraDeData.validade = 100000000u;
    // A table cut just after its name: the flag and everything else missing.
    std::vector<uint8_t> corpoCurto = {0x00, 0x01};
    corpoCurto.insert(corpoCurto.end(), 20, 'N');
    // The copy must be taken before the terminator is added. It ends inside the name after 22
    // bytes, while corpoCurto ends just after the name with 23.
    std::vector<uint8_t> nomeSemFim = corpoCurto;
    corpoCurto.push_back(0);

    // Dropping one character leaves an odd length and gives 11; dropping two keeps the length
    // even, so the load goes on to the MD5 and gives 12. The braces passed to
    // SelaTextoCartaoSeguro spoil the MD5, spoil the SHA, or add bytes after the digest, in that
    // order. Those bytes give 13 and a wrong SHA gives 14.
    struct Caso {
        const char* nome;
        std::string texto;
        int32_t esperado;
    } casos[] = {
        {"valida", boa, 0},
        {"vazia", "", 10},
        {"impar", boa.substr(0, boa.size() - 1), 11},
        {"2050 caracteres", std::string(2050, 'A'), 11},
        {"128 caracteres", std::string(128, 'A'), 11},
        {"cortada no fim", boa.substr(0, boa.size() - 2), 12},
        {"md5 errado", SelaTextoCartaoSeguro(MontaCorpoTabelaTeste(TabelaSimples()), {true, false, 0}), 12},
        {"versao 257", ConstroiTabelaCartaoSeguro(versao), 5},
        {"flag 2", ConstroiTabelaCartaoSeguro(flag), 3},
        {"nenhuma faixa", ConstroiTabelaCartaoSeguro(semFaixas), 13},
        {"17 faixas", ConstroiTabelaCartaoSeguro(muitas), 13},
        {"faixa sem acoes", ConstroiTabelaCartaoSeguro(semAcoes), 13},
        {"16 acoes", ConstroiTabelaCartaoSeguro(muitasAcoes), 13},
        {"sem flag", SelaTextoCartaoSeguro(corpoCurto), 13},
        {"nome sem fim", SelaTextoCartaoSeguro(nomeSemFim), 13},
        {"bytes apos o digest", SelaTextoCartaoSeguro(MontaCorpoTabelaTeste(TabelaSimples()), {false, false, 1}), 13},
        {"ontem", ConstroiTabelaCartaoSeguro(ontem), 4},
        {"hoje", ConstroiTabelaCartaoSeguro(hoje), 0},
        {"amanha", ConstroiTabelaCartaoSeguro(amanha), 0},
        {"validade 100000000", ConstroiTabelaCartaoSeguro(foraDeData), 4},
        {"sha errado", SelaTextoCartaoSeguro(MontaCorpoTabelaTeste(TabelaSimples()), {false, true, 0}), 14},
    };
    for (const auto& c : casos) {
        // A fresh zeroed context for each case keeps fields loaded by the previous one from hiding
        // a failure.
        ContextoCartaoSeguro contexto{};
        EXPECT_EQ(CarregaTabelaCartaoSeguro(&contexto, c.texto.c_str()), c.esperado) << c.nome;
        char esperado[3];
        // The loader returns a number but processing returns text padded to two digits, so 5 is
        // expected as "05".
        std::snprintf(esperado, sizeof esperado, "%02d", c.esperado == 0 ? 0 : c.esperado);
        if (c.esperado != 0) {
            EXPECT_EQ(Processa(c.texto, "", {"4111111111111111"}), esperado) << c.nome;
        }
    }
    // Lower-case hex reads the same.
    std::string minusculas = boa;
    for (char& ch : minusculas)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ContextoCartaoSeguro contexto{};
    EXPECT_EQ(CarregaTabelaCartaoSeguro(&contexto, minusculas.c_str()), 0);
    // The range count shows that the lower-case text was really parsed and not merely accepted.
    EXPECT_EQ(contexto.numeroFaixas, 1);
}

// With flag 1 the table cannot be used without a sound key, and every kind of bad key text gives
// the same code 6. The table has to be loaded into the context before the key, because its flag
// decides whether the key is looked at.
TEST(CartaoSeguro, ChaveExigidaPelaFlag) {
    const std::string tabela = ConstroiTabelaCartaoSeguro(TabelaSimples(1));
    const std::string chave = ConstroiChaveCartaoSeguro(kChave);
    std::string versao2 = SelaTextoCartaoSeguro(MontaCorpoChaveTeste(kChave, 512));
    // Ten bytes are refused, although a key with no data at all is accepted by the load, as
    // DigestECifras shows.
    std::vector<uint8_t> curta(10, 0x55);
    std::vector<uint8_t> grande(60, 0x11); // 16 + 4 + 60 + 32 = 112 bytes: 224 characters
    std::vector<uint8_t> demais(80, 0x11); // 264 characters
    std::vector<uint8_t> corpoTamanhoErrado = MontaCorpoChaveTeste(kChave);
    // Byte 2 of the body belongs to the length field. After the change the length no longer agrees
    // with the 24 data bytes that follow it.
    corpoTamanhoErrado[2] = 25;
    struct Caso {
        const char* nome;
        std::string texto;
        int32_t esperado;
    } casos[] = {
        {"valida", chave, 0},
        {"dados de 60 bytes", ConstroiChaveCartaoSeguro(grande), 0},
        {"ausente", "", 6},
        {"impar", chave.substr(1), 6},
        {"curta", chave.substr(0, 102), 6},
        {"longa demais", ConstroiChaveCartaoSeguro(demais), 6},
        {"md5 errado", SelaTextoCartaoSeguro(MontaCorpoChaveTeste(kChave), {true, false, 0}), 6},
        {"sha errado", SelaTextoCartaoSeguro(MontaCorpoChaveTeste(kChave), {false, true, 0}), 6},
        {"versao", versao2, 6},
        {"tamanho do campo errado", SelaTextoCartaoSeguro(corpoTamanhoErrado), 6},
        {"dados de 10 bytes", ConstroiChaveCartaoSeguro(curta), 6},
    };
    for (const auto& c : casos) {
        ContextoCartaoSeguro contexto{};
        ASSERT_EQ(CarregaTabelaCartaoSeguro(&contexto, tabela.c_str()), 0);
        EXPECT_EQ(CarregaChaveCartaoSeguro(&contexto, c.texto.c_str()), c.esperado) << c.nome;
        if (c.esperado == 0) {
            // The positions count from the start of the decoded key: 16 digest bytes and a 2-byte
            // version put the length at 18, and its 2 bytes put the data at 20.
            EXPECT_EQ(contexto.posicaoTamanhoChave, 18);
            EXPECT_EQ(contexto.posicaoDadosChave, 20);
        } else {
            EXPECT_EQ(Processa(tabela, c.texto, {"4111111111111111"}), "06") << c.nome;
        }
    }
    // A table with flag 0 needs no key at all.
    ContextoCartaoSeguro contexto{};
    ASSERT_EQ(CarregaTabelaCartaoSeguro(&contexto, ConstroiTabelaCartaoSeguro(TabelaSimples()).c_str()), 0);
    EXPECT_EQ(CarregaChaveCartaoSeguro(&contexto, "lixo"), 0);
}

// Each range has its own field code, so the code delivered tells which range was chosen. Card "4"
// fits both "4000-4099" and "41" when compared on one character, and the expected "2121" shows
// that the earlier range in the table wins.
TEST(CartaoSeguro, FaixasItensMarcadosEPares) {
    // Items are separated by ";", a "-" joins the bounds of a pair, and a leading "a" marks an
    // item that needs a track 2 without "=".
    const std::string tabela = ConstroiTabelaCartaoSeguro(Tabela({
        {"a5000-a5099;6011", {{2021, "*"}}},
        {"4000-4099;37", {{2121, "*"}}},
        {"", {{2221, "*"}}},
        {"41;", {{2321, "*"}}},
    }));
    // Only as many leading digits as the low bound has are compared: "4099999999999999" counts as
    // "4099" and is inside the pair, while "4100000000000000" counts as "4100", falls outside and
    // goes on to the item "41". In track 1 a single leading character is passed over, so
    // "%B4111..." matches nothing.
    struct Caso {
        Cartao cartao;
        std::string faixa; // field code of the matching range's action, "" none
    } casos[] = {
        // Marked pair only with a track 2 that holds no "=".
        {{"", "", ";5012345678901234=2512"}, ""},
        {{"", "", ";5012345678901234"}, "2021"},
        {{"", "", ";6011000000000000=2512"}, "2021"},
        {{"5012345678901234"}, ""},
        // Pairs compare on the length of the low bound.
        {{"4000000000000000"}, "2121"},
        {{"4099999999999999"}, "2121"},
        {{"4100000000000000"}, "2321"},
        {{"3999999999999999"}, ""},
        {{"3712"}, "2121"},
        // A card text shorter than the bound is compared on its own length.
        {{"4"}, "2121"},
        // An empty item bounds nothing, and no card data matches nothing.
        {{"9999"}, ""},
        {{""}, ""},
        // Track 1 after its format code, when there is no track 2.
        {{"", "B4111111111111111^NOME^2512"}, "2321"},
        {{"", "%B4111111111111111^NOME^2512"}, ""},
    };
    for (const auto& c : casos) {
        const std::string r = Processa(tabela, "", c.cartao);
        const std::string contexto = c.cartao.numero + "|" + c.cartao.trilha1 + "|" + c.cartao.trilha2;
        // A card outside the ranges is reported as "02", not as a success with no outputs.
        if (c.faixa.empty()) {
            EXPECT_EQ(r, "02") << contexto;
            continue;
        }
        ASSERT_EQ(r, "00") << contexto;
        const auto saidas = EntregaTudo(2);
        ASSERT_EQ(saidas.size(), 1u) << contexto;
        EXPECT_EQ(saidas[0].campo, c.faixa) << contexto;
        EXPECT_EQ(saidas[0].texto, "*") << contexto;
    }
}

// In a pattern "+" shows a character and "*" hides it, while "*-*" stretches to hide what the
// fixed parts leave. "++++++*-*++++" shows 6 and 4 characters, so 16 digits get 6 asterisks, 13
// get 3 and 11 get 1. A short pattern ending in "+" shows the rest of the datum, one ending in "*"
// cuts it off, and a pattern longer than the datum stops at its end.
TEST(CartaoSeguro, Mascaras) {
    struct Caso {
        const char* padrao;
        const char* dado;
        const char* esperado;
    } casos[] = {
        {"++++++*-*++++", "4111111111111111", "411111******1111"},
        {"++++++*-*++++", "4111111111111", "411111***1111"},
        {"++++++*-*++++", "41111111111", "411111*1111"},
        {"++++++*-*++++", "411111111", "411111111"}, // no room left for the segment
        {"****", "4111111111111111", "****"},          // ends in "*": stays shorter
        {"++**", "4111111111111111", "41**"},
        {"*+++", "4111111111111111", "*111111111111111"}, // completed with "+"
        {"", "4111111111111111", "4111111111111111"},
        {"********************", "4111", "****"},
        {"+*+*", "4111", "4*1*"},
    };
    for (const auto& c : casos) {
        // The range "4" accepts all the sample numbers, so only the pattern decides the outcome.
        const std::string tabela =
            ConstroiTabelaCartaoSeguro(Tabela({{"4", {{2021, c.padrao}}}}));
        ASSERT_EQ(Processa(tabela, "", {c.dado}), "00") << c.padrao;
        const auto s = EntregaTudo(2);
        ASSERT_EQ(s.size(), c.esperado[0] ? 1u : 0u) << c.padrao;
        if (!s.empty()) {
            EXPECT_EQ(s[0].texto, c.esperado) << c.padrao;
        }
    }
}

// The last two digits of the action code choose the datum: 21 number, 22 expiry, 23 name, 24 track
// 1, 25 track 2, 26 track 3.
TEST(CartaoSeguro, DadosDasTrilhasENome) {
    const std::string tabela = ConstroiTabelaCartaoSeguro(Tabela({{"5", {
        {2021, "++++*-*++++"},
        {2022, "++**"},
        {2023, "+"},
        {2024, "+*-*+"},
        {2025, "++++*-*++"},
        {2026, "*-*"},
        {2029, "x"}, // unknown datum: no output
    }}}));
    ASSERT_EQ(Processa(tabela, "", {"", "B5300000000000001^SILVA/JOAO      ^2812101", ";5300000000000001=2812101",
                                    "0123456789"}), "00");
    const auto s = EntregaTudo(2);
    // Seven actions give six outputs: the one with the unknown datum is passed over and does not
    // fail the card.
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[0].campo, "2021");
    EXPECT_EQ(s[0].texto, "5300********0001");
    EXPECT_EQ(s[1].texto, "28**");
    // The blanks that fill the name field in track 1 are trimmed before the pattern is applied.
    EXPECT_EQ(s[2].texto, "SILVA/JOAO");
    EXPECT_EQ(s[3].texto, "5" + std::string(39, '*') + "1");
    // Track 1 has 42 characters and loses its leading "B", leaving 41: one shown, 39 hidden, one
    // shown.
    EXPECT_EQ(s[4].texto, "5300" + std::string(18, '*') + "01");
    // Without its ";" track 2 has 24 characters: 4 shown, 18 hidden, 2 shown.
    EXPECT_EQ(s[5].texto, "**********");

    // The given expiry wins when it has exactly 4 characters; track 1 serves without track 2.
    ASSERT_EQ(Processa(tabela, "", {"", "B5300000000000001^SILVA^2812101", "", "", "1230"}), "00");
    const auto t = EntregaTudo(2);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].texto, "5300********0001");
    EXPECT_EQ(t[1].texto, "12**");
    // Three characters are not taken as an expiry, so the date comes from track 1 again: "2812"
    // gives "28**".
    ASSERT_EQ(Processa(tabela, "", {"", "B5300000000000001^SILVA^2812101", "", "", "123"}), "00");
    EXPECT_EQ(EntregaTudo(2)[1].texto, "28**");
}

// An empty pattern means different things by datum: for the number it delivers the whole text, for
// a track it erases the track. ProcessaCartaoSeguro is called directly here because Processa works
// on copies and would hide the erasure.
TEST(CartaoSeguro, PadraoVazioApagaATrilhaDoChamador) {
    const std::string tabela = ConstroiTabelaCartaoSeguro(Tabela({{"4", {
        {2025, ""}, {2021, "++++*-*++++"}, {2024, "++*"}}}}));
    char r[3] = {};
    char t1[] = "B4111111111111111^NOME^2512";
    char t2[] = ";4111111111111111=2512";
    ProcessaCartaoSeguro(r, "", t1, t2, nullptr, nullptr, tabela.c_str(), "");
    ASSERT_STREQ(r, "00");
    // Track 2 is gone from the caller's buffer; the other actions still saw it.
    EXPECT_EQ(std::strlen(t2), 0u);
    EXPECT_STREQ(t1, "B4111111111111111^NOME^2512");
    const auto s = EntregaTudo(2);
    // The erasing action yields no output of its own, so three actions deliver two texts.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].texto, "4111********1111");
    EXPECT_EQ(s[1].texto, "41*");
}

// Codes starting with 3 are fetched through the return call but are delivered with a leading 2, so
// 3031 arrives as "2031". Here 31 is the digest of the number, 41 the enciphered number, 45 and 46
// the enciphered tracks 2 and 3, and 51 the enciphered digest.
TEST(CartaoSeguro, DigestECifras) {
    const std::string tabela = ConstroiTabelaCartaoSeguro(Tabela({{"4", {
        {3031, ""}, {3041, ""}, {3045, ""}, {3051, ""}, {3046, ""}}}}, 1));
    const std::string chave = ConstroiChaveCartaoSeguro(kChave);
    const std::string numero = "4111111111111"; // 13 digits
    // No number is given, so the 13 digits before "=" in track 2 are what gets digested and
    // enciphered.
    ASSERT_EQ(Processa(tabela, chave, {"", "", ";" + numero + "=2512", "ABC"}), "00");
    const auto s = EntregaTudo(3);
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].campo, "2031");
    EXPECT_EQ(s[0].texto, DigestEsperado(numero));

    // Hexadecimal mode: completed with "FFF" to 16 digits, one TDEA block (E K1, D K2, E K3).
    uint8_t bloco[8];
    const std::vector<uint8_t> claro = DeHex(numero + "FFF");
    TdeaCriptografaBloco(claro.data(), &kChave[0], &kChave[8], &kChave[16], bloco);
    EXPECT_EQ(s[1].campo, "2041");
    EXPECT_EQ(s[1].texto, ParaHex(bloco, 8));
    EXPECT_EQ(s[1].texto, CifraNumeroCartaoSeguroTeste(numero, kChave));

    // Byte mode of track 2 (18 bytes): blocks 0 and 1, then the last 8 bytes once more.
    const std::string t2 = numero + "=2512";
    ASSERT_EQ(s[2].texto.size(), 36u);
    std::vector<uint8_t> volta = DeHex(s[2].texto);
    // The order matters. Bytes 10 to 17 were enciphered last and overlap bytes 10 to 15 of block
    // 1, so they must be undone first. That brings back the ciphertext of block 1, and only then
    // can the first 16 bytes be deciphered.
    TdeaDecriptografaBloco(&volta[10], &kChave[0], &kChave[8], &kChave[16], &volta[10]);
    TdeaProcessaEcb(DES_DECRIPTOGRAFA, volta.data(), 16, &kChave[0], &kChave[8], &kChave[16], volta.data());
    EXPECT_EQ(std::string(volta.begin(), volta.end()), t2);

    // The digest enciphered in hexadecimal mode: two blocks.
    EXPECT_EQ(s[3].texto, CifraNumeroCartaoSeguroTeste(DigestEsperado(numero), kChave));

    // A 3-byte track 3 is completed with zero bytes to 8.
    const uint8_t abc[8] = {'A', 'B', 'C', 0, 0, 0, 0, 0};
    TdeaCriptografaBloco(abc, &kChave[0], &kChave[8], &kChave[16], bloco);
    EXPECT_EQ(s[4].campo, "2046");
    EXPECT_EQ(s[4].texto, ParaHex(bloco, 8));

    // Odd lengths over 16 keep their last digit: 19 digits are 9 bytes and a "3".
    const std::string longo = "4111111111111111113";
    ASSERT_EQ(Processa(tabela, chave, {longo}), "00");
    const auto l = EntregaTudo(3);
    ASSERT_GE(l.size(), 2u);
    // Nine bytes come back as 18 hexadecimal characters and the clear digit makes 19, so the
    // output is as long as the number.
    EXPECT_EQ(l[1].texto.size(), 19u);
    EXPECT_EQ(l[1].texto.back(), '3');
    EXPECT_EQ(l[1].texto, CifraNumeroCartaoSeguroTeste(longo, kChave));

    // Without a key (flag 0) the cipher actions give nothing; the digest stays.
    const std::string semChave = ConstroiTabelaCartaoSeguro(Tabela({{"4", {{3031, ""}, {3041, ""}, {3051, ""}}}}));
    ASSERT_EQ(Processa(semChave, "", {numero}), "00");
    const auto d = EntregaTudo(3);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].campo, "2031");
    // A key with no data: the table asks for one but there is none to cipher with.
    const std::string vazia = ConstroiChaveCartaoSeguro({});
    // Processing still succeeds: the four cipher actions give nothing and the digest is the single
    // output left.
    ASSERT_EQ(Processa(tabela, vazia, {numero}), "00");
    EXPECT_EQ(EntregaTudo(3).size(), 1u);
}

// The first digit of the action code selects the delivery: 2 goes to the result call and 3 to the
// return call. The action starting with 1 reaches neither. Within a class the outputs keep the
// order of the table, so 3022 comes before 3021.
TEST(CartaoSeguro, EntregaPorClasseETamanho) {
    const std::string tabela = ConstroiTabelaCartaoSeguro(Tabela({{"4", {
        {2021, "++++++*-*++++"}, {3022, "++++"}, {2031, ""}, {1021, "+"}, {3021, "**++"}}}}));
    ASSERT_EQ(Processa(tabela, "", {"4111111111111111", "", "", "", "2512"}), "00");
    const auto retorno = EntregaTudo(3);
    ASSERT_EQ(retorno.size(), 2u);
    EXPECT_EQ(retorno[0].campo, "2022");
    EXPECT_EQ(retorno[0].texto, "2512");
    EXPECT_EQ(retorno[1].campo, "2021");
    // "**++" ends in "+", so after two hidden digits the other 14 are shown.
    EXPECT_EQ(retorno[1].texto, "**11111111111111");
    // Delivered to the end: nothing more of the other class either.
    EXPECT_TRUE(EntregaTudo(2).empty());

    // The card has to be processed again because reading one class to its end also closed the
    // other.
    ASSERT_EQ(Processa(tabela, "", {"4111111111111111", "", "", "", "2512"}), "00");
    const auto resultado = EntregaTudo(2);
    ASSERT_EQ(resultado.size(), 2u);
    EXPECT_EQ(resultado[0].campo, "2021");
    EXPECT_EQ(resultado[1].campo, "2031");
    EXPECT_EQ(resultado[1].texto, DigestEsperado("4111111111111111"));

    // Size 5 with an output of 10 characters: the first 4 and result 1.
    const std::string dez = ConstroiTabelaCartaoSeguro(Tabela({{"4", {{2021, ""}}}}));
    ASSERT_EQ(Processa(dez, "", {"4111111111"}), "00");
    char r[3] = {}, campo[5] = {}, texto[5];
    // The size counts the terminator, so 5 leaves room for 4 characters. A cut text is still
    // delivered with its field code; only the result "01" tells that it is incomplete.
    ObtemCampoResultadoCartaoSeguro(r, campo, texto, "0005");
    EXPECT_STREQ(r, "01");
    EXPECT_STREQ(campo, "2021");
    EXPECT_STREQ(texto, "4111");
    // Nothing is delivered after a failed use of the table.
    EXPECT_EQ(Processa(dez, "", {"5111"}), "02");
    EXPECT_TRUE(EntregaTudo(2).empty());
}

// The outputs share a limited space. One that does not fit is dropped as a whole, without an
// error, and a shorter one after it can still be stored.
TEST(CartaoSeguro, SaidasQueNaoCabemFicamVazias) {
    const std::string chave = ConstroiChaveCartaoSeguro(kChave);
    // 1000 bytes of track 3 give 2000 characters; a second copy does not fit.
    std::string t3(1000, '7');
    ASSERT_EQ(Processa(ConstroiTabelaCartaoSeguro(Tabela({{"4", {{3046, ""}, {3046, ""}, {3021, "++++"}}}}, 1)),
                       chave, {"4111111111111111", "", "", t3}), "00");
    char r[3] = {}, campo[5] = {};
    // This output is too long for the buffer of EntregaTudo, so the test calls the delivery itself
    // with a larger one.
    std::vector<char> texto(2100);
    ObtemCampoRetornoCartaoSeguro(r, campo, texto.data(), "2100");
    EXPECT_STREQ(campo, "2046");
    EXPECT_EQ(std::strlen(texto.data()), 2000u);
    // The second call goes straight to the number: the copy that did not fit is skipped, not
    // delivered as an empty text.
    ObtemCampoRetornoCartaoSeguro(r, campo, texto.data(), "2100");
    EXPECT_STREQ(campo, "2021");
    EXPECT_STREQ(texto.data(), "4111111111111111");
}

// Between calls the card data must not be readable in the library's memory. The test searches the
// raw bytes of the live context after processing and again after a delivery, which has to uncover
// the data for a moment.
TEST(CartaoSeguro, ContextoEmbaralhadoEApagado) {
    const std::string tabela = ConstroiTabelaCartaoSeguro(Tabela({{"4", {{2021, ""}}}}));
    const std::string numero = "4111222233334444";
    ASSERT_EQ(Processa(tabela, "", {numero}), "00");
    const ContextoCartaoSeguro* c = ContextoCartaoSeguroAtual();
    const char* bytes = reinterpret_cast<const char*>(c);
    EXPECT_EQ(std::string(bytes, sizeof *c).find(numero), std::string::npos);
    // Searching for the first four digits also catches a context that was only partly scrambled.
    EXPECT_EQ(std::string(bytes, sizeof *c).find("4111"), std::string::npos);
    // Still delivered after the protection is undone, and protected again afterwards.
    char r[3] = {}, campo[5] = {}, texto[64];
    ObtemCampoResultadoCartaoSeguro(r, campo, texto, "0064");
    EXPECT_STREQ(texto, numero.c_str());
    EXPECT_EQ(std::string(bytes, sizeof *c).find(numero), std::string::npos);

    // This context belongs to the test, so erasing it does not touch the one the library keeps.
    ContextoCartaoSeguro proprio{};
    ASSERT_EQ(CarregaTabelaCartaoSeguro(&proprio, tabela.c_str()), 0);
    ApagaContextoCartaoSeguro(&proprio);
    // Zero would be a valid index, so -1 is what marks that no range or action is selected.
    EXPECT_EQ(proprio.faixaSelecionada, -1);
    EXPECT_EQ(proprio.proximaAcao, -1);
    int zeros = 0;
    for (std::size_t i = 0; i < sizeof proprio.tabela; ++i)
        zeros += proprio.tabela[i] == 0;
    // A random byte is zero once in 256 on average, so a few zeros are normal: 1024 bytes would
    // give about 4. The limit of 32 leaves room for chance.
    EXPECT_LT(zeros, 32); // random bytes, not zeros
}

// Deciphering needs a table with flag 1, a key with data and a number that falls in one of the
// table's ranges. The samples are made with CifraNumeroCartaoSeguroTeste, so a success means that
// the number came back unchanged.
TEST(CartaoSeguro, DecriptaNumero) {
    const std::string tabela = ConstroiTabelaCartaoSeguro(TabelaSimples(1));
    const std::string chave = ConstroiChaveCartaoSeguro(kChave);
    // The output starts full of "x", so an expected empty number proves that the call cleared the
    // buffer when it failed.
    auto decripta = [&](const std::string& cifrado, const char* tamanho, const std::string& t,
                        const std::string& k, std::string* numero = nullptr) {
        char r[3] = {};
        char saida[64];
        std::memset(saida, 'x', sizeof saida);
        DecriptaNumeroCartaoSeguro(r, saida, tamanho, cifrado.c_str(), t.c_str(), k.c_str());
        if (numero) *numero = saida;
        return std::string(r);
    };
    std::string numero;
    // The lengths cover the different layouts: 13 digits are completed with "F", 16 fill one block
    // exactly, and 17 and 19 leave their last digit in clear.
    for (const std::string n : {"4111111111111", "4111111111111111", "4111111111111111113",
                                "41112222333344445"}) {
        EXPECT_EQ(decripta(CifraNumeroCartaoSeguroTeste(n, kChave), "0040", tabela, chave, &numero), "00") << n;
        EXPECT_EQ(numero, n);
    }
    const std::string cifrado = CifraNumeroCartaoSeguroTeste("4111111111111111", kChave);
    // Faults in the table keep their load code: an empty text gives 10 here too.
    EXPECT_EQ(decripta(cifrado, "0040", "", chave), "10");
    // A valid key does not help when the table has flag 0: the call answers "06".
    EXPECT_EQ(decripta(cifrado, "0040", ConstroiTabelaCartaoSeguro(TabelaSimples(0)), chave), "06");
    // Processing a card tolerates a key with no data, but deciphering cannot work without one and
    // refuses it.
    EXPECT_EQ(decripta(cifrado, "0040", tabela, ConstroiChaveCartaoSeguro({})), "06");
    EXPECT_EQ(decripta(cifrado, "0040", tabela, ""), "06");
    // Sixteen digits need 17 bytes with the terminator. Unlike the delivery calls, this one does
    // not cut the number: with size 16 the output is empty, and 17 is just enough.
    EXPECT_EQ(decripta(cifrado, "0016", tabela, chave, &numero), "01");
    EXPECT_EQ(numero, "");
    EXPECT_EQ(decripta(cifrado, "0017", tabela, chave), "00");
    EXPECT_EQ(decripta("12G4", "0040", tabela, chave), "08");
    // The block deciphers to "41111111111111A1". The "A" is not a decimal digit, so the text is
    // refused and nothing of it is returned.
    EXPECT_EQ(decripta(CifraNumeroCartaoSeguroTeste("41111111111111A1", kChave), "0040", tabela, chave, &numero), "07");
    EXPECT_EQ(numero, "");
    // The ranges are checked on the deciphered number: one starting with "5111" is outside "4111"
    // and gives "02".
    EXPECT_EQ(decripta(CifraNumeroCartaoSeguroTeste("5111111111111111", kChave), "0040", tabela, chave), "02");
}
