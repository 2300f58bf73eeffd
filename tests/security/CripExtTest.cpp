// Server-message encryption: every mode both ways through our code and the server end,
// mode negotiation, Base64 wrapping and damaged frames.
#include "security/CripExt.h"

#include "AuxiliarHex.h"
#include "support/ServidorCripExt.h"
#include "foundation/NumerosDatas.h"
#include "security/Embaralhador.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class CripExt : public ::testing::Test {
protected:
    void SetUp() override {
        ReiniciaCripExt();
        RestauraConfiguracaoCripExt();
        RestauraConstantesPermutacao();
    }
    void TearDown() override { SetUp(); }
};

std::vector<uint8_t> Dados(std::size_t n, uint8_t semente = 7) {
    std::vector<uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(semente + i * 31 + (i >> 3));
    return v;
}

// Sends a clear frame through our side; returns the bytes that go on the wire.
std::vector<uint8_t> Envia(std::vector<uint8_t> q) {
    const int32_t n = static_cast<int32_t>(q.size());
    q.resize(q.size() * 2 + 64);
    const int32_t m = CriptografaMensagemServidor(q.data(), n, static_cast<int32_t>(q.size()));
    EXPECT_GE(m, 0);
    q.resize(m < 0 ? 0 : static_cast<std::size_t>(m));
    return q;
}

// Receives wire bytes on our side; the clear frame, or the result code when negative.
int32_t Recebe(std::vector<uint8_t>& q) {
    const int32_t n = DecriptografaMensagemServidor(q.data(), static_cast<int32_t>(q.size()));
    if (n >= 0) q.resize(static_cast<std::size_t>(n));
    return n;
}

// Puts the library in a send mode the way the server does: a reply with the marker.
void ModoPeloServidor(int32_t digito) {
    auto resposta = CodificaRespostaServidor(MontaQuadroV1Teste(0, 5, Dados(20)), 1, false, digito);
    ASSERT_GE(Recebe(resposta), 0);
}

std::string Hex(const std::vector<uint8_t>& v) {
    return ParaHex(v.data(), v.size());
}

// Wire bytes of one frame under the default settings (see FormatoNoFioFixo).
const char FORMATO_MODO1[] =
    "CD81D78990D8CE3F2E44A490EB5F30A51854E65A58CF46DB8BAF78B7852BBFBA2FAA0E09E989C2490FA3";
const char FORMATO_MODO129[] =
    "5B4E6176726F2D315DAB95CE2CD3392288DCD0FA4E8807ECC57ED1649F1FF8D95D5841632AF38E9F3B038B1B"
    "BD92C1F34F90C5A7165D74";
const char FORMATO_MODO130[] =
    "5B4E6176726F2D325DAB44CE2CD339EE88C3D0FA4E880716AF7ED1649F1FF8D95D8F41632AF38EAA3B038B1B"
    "BD92C1F34F07C5A716A5CE";

const std::size_t kTamanhosDados[] = {0, 3, 4, 5, 11, 12, 16, 17, 40, 41, 100, 1000, 4000};

} // namespace

TEST_F(CripExt, RequisicoesDeCadaModoChegamAoServidor) {
    struct Caso {
        int32_t marcador; // -1: the mode at load
        int32_t modo;
    } casos[] = {{-1, 1}, {0, 128}, {1, 129}, {2, 130}, {7, 130}};
    for (bool base64 : {false, true}) {
        for (const auto& c : casos) {
            ReiniciaCripExt();
            if (base64) HabilitaBase64Mensagens();
            if (c.marcador >= 0) ModoPeloServidor(c.marcador);
            ASSERT_EQ(ObtemModoEnvioCripExt(), c.modo);
            for (std::size_t n : kTamanhosDados) {
                const auto claro = MontaQuadroV1Teste(1, 5, Dados(n, static_cast<uint8_t>(n)));
                const auto enviado = Envia(claro);
                const auto r = DecodificaRequisicaoServidor(enviado);
                ASSERT_EQ(r.resultado, static_cast<int32_t>(claro.size())) << c.modo << " " << n;
                EXPECT_EQ(r.modo, c.modo) << n;
                EXPECT_EQ(r.base64, base64);
                EXPECT_EQ(r.quadro, claro) << c.modo << " " << n;
                const std::size_t protegido = claro.size() + (c.modo >= 128 ? 13 : 0);
                EXPECT_EQ(enviado.size(), base64 ? 8 + 4 * ((protegido + 2) / 3) : protegido);
                if (c.modo >= 128 && !base64) {
                    const char marca[] = {'[', 'N', 'a', 'v', 'r', 'o', '-',
                                          static_cast<char>('0' + c.modo - 128), ']'};
                    EXPECT_EQ(std::memcmp(enviado.data(), marca, 9), 0);
                }
                // Nothing of the terminal id shows in a protected frame.
                if (c.modo != 128 && !base64) {
                    const std::string s(enviado.begin(), enviado.end());
                    EXPECT_EQ(s.find("TERM0001"), std::string::npos);
                }
            }
        }
    }
}

TEST_F(CripExt, RespostasDeCadaModoChegamANos) {
    for (bool base64 : {false, true}) {
        for (int32_t modo : {0, 1, 128, 129, 130}) {
            for (std::size_t n : kTamanhosDados) {
                const auto claro = MontaQuadroV1Teste(0, 5, Dados(n, static_cast<uint8_t>(n + 1)));
                auto q = CodificaRespostaServidor(claro, modo, base64);
                ASSERT_EQ(Recebe(q), static_cast<int32_t>(claro.size())) << modo << " " << n;
                EXPECT_EQ(q, claro) << modo << " " << n;
            }
        }
    }
    // A protocol-4 reply in mode 1 is told from a clear one by its version word.
    const auto p4 = MontaQuadroV1Teste(0, 5, Dados(50), 0x0400);
    for (int32_t modo : {1, 130}) {
        auto q = CodificaRespostaServidor(p4, modo, false);
        ASSERT_EQ(Recebe(q), static_cast<int32_t>(p4.size()));
        EXPECT_EQ(q, p4);
    }
    EXPECT_EQ(ObtemModoEnvioCripExt(), 1);
}

TEST_F(CripExt, QuadroCurtoNaoEProtegido) {
    // 29 bytes: sent as they are, only wrapped in Base64 when that is on.
    std::vector<uint8_t> curto = Dados(29);
    EXPECT_EQ(Envia(curto), curto);
    HabilitaBase64Mensagens();
    const auto embrulhado = Envia(curto);
    EXPECT_EQ(std::string(embrulhado.begin(), embrulhado.begin() + 8), "[VD-B64]");
    EXPECT_EQ(embrulhado.size(), 8u + 40u);
    auto volta = embrulhado;
    ASSERT_EQ(Recebe(volta), 29);
    EXPECT_EQ(volta, curto);
    // A received short frame is not unscrambled, nor read for the marker.
    std::vector<uint8_t> marcado = {'[', 'C', 'r', 'i', 'p', 'E', 'x', 't', '=', '2', ']', 'x'};
    auto q = marcado;
    ASSERT_EQ(Recebe(q), 12);
    EXPECT_EQ(q, marcado);
    EXPECT_EQ(ObtemModoEnvioCripExt(), 1);
}

TEST_F(CripExt, PedidoDeAberturaAnunciaCripExt2EmModo1) {
    for (int32_t marcador : {-1, 2}) {
        ReiniciaCripExt();
        if (marcador >= 0) ModoPeloServidor(marcador);
        const auto claro = MontaQuadroV1Teste(1, 1, Dados(40));
        const auto r = DecodificaRequisicaoServidor(Envia(claro));
        ASSERT_EQ(r.resultado, static_cast<int32_t>(claro.size() + 10));
        EXPECT_EQ(r.modo, 1);
        EXPECT_TRUE(r.anunciaCripExt2);
        EXPECT_EQ(std::memcmp(r.quadro.data() + claro.size(), "CripExt=2", 10), 0);
        // The header's data length grew by the announcement.
        EXPECT_EQ(r.quadro[28] | r.quadro[29] << 8, 50);
        EXPECT_EQ(std::memcmp(r.quadro.data(), claro.data(), 28), 0);
    }
    // Other requests carry no announcement.
    EXPECT_FALSE(DecodificaRequisicaoServidor(Envia(MontaQuadroV1Teste(1, 2, Dados(40)))).anunciaCripExt2);
    // No room for the announcement: refused, nothing sent.
    auto q = MontaQuadroV1Teste(1, 1, Dados(40));
    const int32_t n = static_cast<int32_t>(q.size());
    q.resize(q.size() + 9);
    EXPECT_EQ(CriptografaMensagemServidor(q.data(), n, static_cast<int32_t>(q.size())), -1);
}

TEST_F(CripExt, MarcadorDoServidorEscolheOModo) {
    // "[CripExt=1]": requests and unanswered-request undos in 129, confirmations in 128,
    // protocol-4 frames in 129.
    const auto claro = MontaQuadroV1Teste(0, 5, Dados(30));
    auto resposta = CodificaRespostaServidor(claro, 130, false, 1);
    ASSERT_EQ(Recebe(resposta), static_cast<int32_t>(claro.size()));
    EXPECT_EQ(resposta, claro); // the marker is gone
    EXPECT_EQ(ObtemModoEnvioCripExt(), 129);
    struct Caso {
        uint8_t mensagem;
        uint16_t versao;
        int32_t modo;
    } casos[] = {{1, 0x0300, 129}, {2, 0x0300, 129}, {130, 0x0300, 128},
                 {131, 0x0300, 128}, {130, 0x0400, 129}, {1, 0x0401, 129}};
    for (const auto& c : casos) {
        const auto q = MontaQuadroV1Teste(c.mensagem, 5, Dados(60), c.versao);
        const auto r = DecodificaRequisicaoServidor(Envia(q));
        EXPECT_EQ(r.modo, c.modo) << int(c.mensagem) << " " << c.versao;
        EXPECT_EQ(r.quadro, q);
    }
    for (auto [digito, modo] : {std::pair{0, 128}, {2, 130}, {9, 130}, {1, 129}}) {
        ModoPeloServidor(digito);
        EXPECT_EQ(ObtemModoEnvioCripExt(), modo) << digito;
    }
    // A reply without the marker leaves the mode; the mode also survives the Base64 switch.
    auto outra = CodificaRespostaServidor(claro, 0, false);
    ASSERT_GE(Recebe(outra), 0);
    HabilitaBase64Mensagens();
    EXPECT_EQ(DecodificaRequisicaoServidor(Envia(MontaQuadroV1Teste(1, 5, Dados(9)))).modo, 129);
}

TEST_F(CripExt, QuadrosDanificadosDaoMenosUm) {
    const auto claro = MontaQuadroV1Teste(0, 5, Dados(80));
    for (int32_t modo : {128, 129, 130}) {
        const auto bom = CodificaRespostaServidor(claro, modo, false);
        // Any altered byte after the marker breaks the check words.
        for (std::size_t i : {std::size_t{9}, std::size_t{12}, std::size_t{20}, bom.size() / 2, bom.size() - 1}) {
            auto q = bom;
            q[i] ^= 0x10;
            EXPECT_EQ(Recebe(q), -1) << modo << " byte " << i;
        }
        auto cortado = bom;
        cortado.pop_back();
        EXPECT_EQ(Recebe(cortado), -1) << modo;
    }
    auto digito = CodificaRespostaServidor(claro, 128, false);
    digito[7] = '3';
    EXPECT_EQ(Recebe(digito), -1);
    // No "]" anywhere after the marker.
    std::vector<uint8_t> semFim(40, 'x');
    std::memcpy(semFim.data(), "[Navro-0", 8);
    EXPECT_EQ(Recebe(semFim), -1);

    const auto b64 = CodificaRespostaServidor(claro, 129, true);
    auto naoMultiplo = b64;
    naoMultiplo.pop_back();
    EXPECT_EQ(Recebe(naoMultiplo), -1);
    auto foraDoAlfabeto = b64;
    foraDoAlfabeto[20] = '*';
    EXPECT_EQ(Recebe(foraDoAlfabeto), -1);
    auto enchimento = b64;
    enchimento[12] = '=';
    EXPECT_EQ(Recebe(enchimento), -1);
}

TEST_F(CripExt, ConfiguracoesDaChave) {
    const auto claro = MontaQuadroV1Teste(0, 5, Dados(100));
    const auto padrao129 = CodificaRespostaServidor(claro, 129, false);
    const auto padrao130 = CodificaRespostaServidor(claro, 130, false);
    const auto padrao1 = CodificaRespostaServidor(claro, 1, false);

    // The default key text is the first 16 characters of the text the server knows.
    ASSERT_EQ(DefineChaveTextoCripExt("Mirthana Polecat"), 0);
    EXPECT_EQ(CodificaRespostaServidor(claro, 130, false), padrao130);
    EXPECT_EQ(DefineChaveTextoCripExt("curta demais"), -1);
    EXPECT_EQ(DefineChaveTextoCripExt(nullptr), -1);
    EXPECT_EQ(CodificaRespostaServidor(claro, 130, false), padrao130);

    // Another key text: both ends agree again, and a frame made under the old one fails.
    ASSERT_EQ(DefineChaveTextoCripExt("0123456789abcdefXYZ"), 0);
    for (const auto* antigo : {&padrao129, &padrao130}) {
        auto q = *antigo;
        EXPECT_EQ(Recebe(q), -1);
    }
    for (int32_t modo : {129, 130}) {
        auto q = CodificaRespostaServidor(claro, modo, false);
        ASSERT_EQ(Recebe(q), static_cast<int32_t>(claro.size()));
        EXPECT_EQ(q, claro);
    }
    RestauraConfiguracaoCripExt();

    EXPECT_EQ(DefineChaveEmbaralhamentoCripExt("00112233445566778"), -1);
    EXPECT_EQ(DefineChaveEmbaralhamentoCripExt("0011223344556677GG"), -1);
    ASSERT_EQ(DefineChaveEmbaralhamentoCripExt("00112233445566778A"), 0);
    EXPECT_NE(CodificaRespostaServidor(claro, 1, false), padrao1);
    ASSERT_EQ(DefineChaveEmbaralhamentoCripExt("4E617652D1C3A95F6B"), 0);
    EXPECT_EQ(CodificaRespostaServidor(claro, 1, false), padrao1);

    EXPECT_EQ(DefineConstantesDerivacaoCripExt("00"), -1);
    ASSERT_EQ(DefineConstantesDerivacaoCripExt(std::string(48, 'A').c_str()), 0);
    EXPECT_NE(CodificaRespostaServidor(claro, 129, false), padrao129);
    RestauraConfiguracaoCripExt();
    EXPECT_EQ(CodificaRespostaServidor(claro, 129, false), padrao129);

    EXPECT_EQ(DefineConstantesPermutacao("123"), -1);
    ASSERT_EQ(DefineConstantesPermutacao("0123456789ABCDEF"), 0);
    EXPECT_NE(CodificaRespostaServidor(claro, 130, false), padrao130);
}

TEST_F(CripExt, FormatoNoFioFixo) {
    // The peer depends on these bytes: a change of constants or construction shows here.
    const auto claro = MontaQuadroV1Teste(1, 5, Dados(12));
    const auto m128 = CodificaRespostaServidor(claro, 128, false);
    ASSERT_EQ(m128.size(), claro.size() + 13);
    const uint16_t c1 = CalculaCrc16(claro.data(), 21), c2 = CalculaCrc16(claro.data() + 21, 21);
    EXPECT_EQ(m128[9] | m128[10] << 8, c1);
    EXPECT_EQ(m128[11] | m128[12] << 8, c2);
    EXPECT_TRUE(std::equal(claro.begin(), claro.end(), m128.begin() + 13));
    EXPECT_EQ(Hex(CodificaRespostaServidor(claro, 1, false)), FORMATO_MODO1);
    EXPECT_EQ(Hex(CodificaRespostaServidor(claro, 129, false)), FORMATO_MODO129);
    EXPECT_EQ(Hex(CodificaRespostaServidor(claro, 130, false)), FORMATO_MODO130);
}
