// SmartNet device payment: the packets on the serial line against the reader simulator,
// the readers of the server block and of the device answer, and the payment through the C
// API (scripted host, loopback server, the reader on a pseudo-terminal).
#include "networks/smartnet.h"

#include "foundation/FuncoesSerial.h"
#include "support/LeitoraSmartNetSimulada.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string Bytes(const uint8_t* p, int32_t n) {
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

class LinhaSmartNet : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(linha.aberto());
        ASSERT_EQ(SerialAbre(&porta, linha.caminho().c_str(), 9600, 'n', 8, 1), 0);
    }
    void TearDown() override { SerialFecha(&porta); }
    // Waits until the simulator recorded at least n confirmation bytes.
    std::string Confirmacoes(std::size_t n) {
        for (int i = 0; i < 200 && leitora.Confirmacoes().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return leitora.Confirmacoes();
    }

    PseudoTerminal linha;
    LeitoraSmartNetSimulada leitora{linha};
    SerialHandle porta = 0;
};

TEST_F(LinhaSmartNet, APacketIsStxDataEtxAndTheCrcLowByteFirst) {
    LeitoraSmartNetSimulada::Roteiro r;
    r.transacao = LeitoraSmartNetSimulada::Resposta::Silencio;
    leitora.Define(r);
    const uint8_t dados[] = {0x41, 0x42, 0x43};
    ASSERT_EQ(TxPacote(porta, dados, 3), 7);
    const uint16_t crc = LeitoraSmartNetSimulada::Crc("ABC");
    const std::string esperado = std::string("\x02"
                                             "ABC\x03") +
                                 static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8);
    EXPECT_EQ(leitora.Bytes(), esperado);
    // CRC-16/XMODEM of "ABC" (its check value of "123456789" is 0x31C3).
    EXPECT_EQ(LeitoraSmartNetSimulada::Crc("123456789"), 0x31C3);
}

TEST_F(LinhaSmartNet, APacketNeverAcknowledgedIsTriedThreeTimes) {
    LeitoraSmartNetSimulada::Roteiro r;
    r.semAck = true;
    leitora.Define(r);
    const uint8_t dados[] = {'X'};
    EXPECT_EQ(TxPacote(porta, dados, 1), 0);
    std::string uma = LeitoraSmartNetSimulada::Pacote("X");
    EXPECT_EQ(leitora.Bytes(), uma + uma + uma);
}

// The answer to a transaction packet, at once or byte by byte, after bad CRCs.
struct CasoRecepcao {
    bool byteAByte;
    int32_t crcErrados;
    int32_t esperado; // data length, 0 for none
};
class RecepcaoSmartNet : public LinhaSmartNet, public ::testing::WithParamInterface<CasoRecepcao> {};

TEST_P(RecepcaoSmartNet, AnAnswerWithABadCrcIsRefusedAndReadAgain) {
    const CasoRecepcao& c = GetParam();
    LeitoraSmartNetSimulada::Roteiro r;
    r.byteAByte = c.byteAByte;
    r.crcErrados = c.crcErrados;
    leitora.Define(r);
    const std::string bloco = "0000000ID0001" + std::string(60, '9');
    ASSERT_GT(TxPacote(porta, reinterpret_cast<const uint8_t*>(bloco.data()),
                       static_cast<int32_t>(bloco.size())),
              0);
    uint8_t saida[kTamanhoMaximoSmartNet + 1];
    const int32_t n = RxPacote(porta, saida, sizeof saida, 1);
    EXPECT_EQ(n, c.esperado);
    if (n > 0) {
        EXPECT_EQ(saida[n], 0);
        EXPECT_EQ(Bytes(saida + 7, 6), "ID0001");
    }
    // One 0x00 per bad CRC, then the ACK.
    const std::string esperado = std::string(static_cast<std::size_t>(c.crcErrados), '\0') + "\x06";
    EXPECT_EQ(Confirmacoes(esperado.size()), esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, RecepcaoSmartNet,
    ::testing::Values(CasoRecepcao{false, 0, 148}, CasoRecepcao{true, 0, 148},
                      CasoRecepcao{false, 1, 148}, CasoRecepcao{true, 2, 148}));

TEST_F(LinhaSmartNet, ThreeBadCrcsGiveNothing) {
    LeitoraSmartNetSimulada::Roteiro r;
    r.crcErrados = 5;
    leitora.Define(r);
    const std::string bloco = "0000000ID0001";
    ASSERT_GT(TxPacote(porta, reinterpret_cast<const uint8_t*>(bloco.data()), 13), 0);
    uint8_t saida[kTamanhoMaximoSmartNet + 1];
    EXPECT_EQ(RxPacote(porta, saida, sizeof saida, 1), 0);
    EXPECT_EQ(Confirmacoes(3), std::string(3, '\0'));
}

TEST_F(LinhaSmartNet, AnAnswerPastTheCallersBufferIsNotWrittenThere) {
    const std::string bloco = "0000000ID0001";
    ASSERT_GT(TxPacote(porta, reinterpret_cast<const uint8_t*>(bloco.data()), 13), 0);
    uint8_t saida[148 + 8];
    std::memset(saida, 0x7E, sizeof saida);
    // 148 data bytes and their NUL do not fit in 148.
    EXPECT_EQ(RxPacote(porta, saida, 148, 1), 0);
    for (std::size_t i = 0; i < sizeof saida; ++i)
        ASSERT_EQ(saida[i], 0x7E) << i;
}

TEST(LeituraSmartNet, DeviceTimeOutFromTheServerBlock) {
    struct Caso {
        std::string bloco;
        int32_t segundos;
    };
    const Caso casos[] = {
        {"0000090" + std::string(61, '0'), 120},
        {"0000006" + std::string(61, '0'), 11},
        {"0000000" + std::string(61, '0'), 5},
        {"0000999" + std::string(61, '0'), 1332},
        {"0000090" + std::string(33, '0'), 30}, // a 40-byte block
        {"0000A90" + std::string(61, '0'), 30}, // not three digits
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TempoEsperaSmartNet(reinterpret_cast<const uint8_t*>(c.bloco.data()),
                                      static_cast<int32_t>(c.bloco.size())),
                  c.segundos)
            << c.bloco;
}

TEST(LeituraSmartNet, TheCardNumberKeepsItsFirstFourAndLastTwoDigits) {
    struct Caso {
        std::string cartao, mascarado;
    };
    const Caso casos[] = {
        {"5500000000000004", "5500**********04"},
        {"4111111111111111111", "4111*************11"},
        {"12345", "12345"}, // no digit from byte 111 on: nothing to hide
        {"550000000000", "5500******00"},
    };
    for (const Caso& c : casos) {
        LeitoraSmartNetSimulada::Roteiro r;
        r.cartao = c.cartao;
        r.codigo = "05";
        std::string a = LeitoraSmartNetSimulada::MontaResposta(
            "ID0001", r, LeitoraSmartNetSimulada::Resposta::Valida);
        auto* p = reinterpret_cast<uint8_t*>(a.data());
        EXPECT_EQ(LeRespostaDispositivoSmartNet(p, static_cast<int32_t>(a.size())), 5);
        EXPECT_EQ(a.substr(106, c.mascarado.size()), c.mascarado) << c.cartao;
    }
}

TEST(LeituraSmartNet, ShortAnswersAndBadCodesAreNoDeviceAnswer) {
    LeitoraSmartNetSimulada::Roteiro r;
    std::string a = LeitoraSmartNetSimulada::MontaResposta(
        "ID0001", r, LeitoraSmartNetSimulada::Resposta::Valida);
    auto* p = reinterpret_cast<uint8_t*>(a.data());
    EXPECT_EQ(LeRespostaDispositivoSmartNet(p, 147), -4);
    a[69] = 'x';
    EXPECT_EQ(LeRespostaDispositivoSmartNet(p, 148), -4);
    EXPECT_EQ(LeRespostaDispositivoSmartNet(nullptr, 148), -4);
}

TEST(LeituraSmartNet, StatusQueryTakesOnlyWhatTheBlockHolds) {
    std::string bloco(68, '.');
    bloco.replace(7, 6, "ID0001");
    bloco.replace(45, 8, "TEXTO001");
    bloco.replace(53, 15, "SEGUNDOTEXTO015");
    char saida[64];
    auto* b = reinterpret_cast<const uint8_t*>(bloco.data());
    ASSERT_EQ(MontaConsultaStatusSmartNet(b, 68, saida, sizeof saida), 33);
    EXPECT_STREQ(saida, "3100ID0001TEXTO001SEGUNDOTEXTO015");
    EXPECT_EQ(MontaConsultaStatusSmartNet(b, 50, saida, sizeof saida), 15);
    EXPECT_STREQ(saida, "3100ID0001TEXTO");
    EXPECT_EQ(MontaConsultaStatusSmartNet(b, 10, saida, sizeof saida), 7);
    EXPECT_EQ(MontaConsultaStatusSmartNet(b, 68, saida, 33), -1);
    EXPECT_EQ(IdentificadorConfereSmartNet(b, 68, b, 68), 1);
    EXPECT_EQ(IdentificadorConfereSmartNet(b, 12, b, 68), 0);
}

TEST(LeituraSmartNet, TheServerTextIsBoundedByTheReplyFrame) {
    std::string quadro(100, 'R');
    quadro[0] = 98; // the frame's length word: 98 + 2 bytes
    quadro[1] = 0;
    quadro.replace(70, 16, "TRANSACAO OK    ");
    char texto[17];
    TextoRespostaServidorSmartNet(reinterpret_cast<const uint8_t*>(quadro.data()), 100, texto);
    EXPECT_STREQ(texto, "TRANSACAO OK    ");
    quadro[0] = 73; // the frame ends 5 bytes into the text
    TextoRespostaServidorSmartNet(reinterpret_cast<const uint8_t*>(quadro.data()), 100, texto);
    EXPECT_STREQ(texto, "TRANS");
    TextoRespostaServidorSmartNet(reinterpret_cast<const uint8_t*>(quadro.data()), 40, texto);
    EXPECT_STREQ(texto, "");
}

} // namespace
