// SmartNet device payment: the packets on the serial line against the reader simulator,
// the readers of the server block and of the device answer, and the payment through the C
// API (scripted host, loopback server, the reader on a pseudo-terminal).
#include "networks/smartnet.h"

#include "CliNavro.h"
#include "foundation/FuncoesSerial.h"
#include "foundation/biblsalvadados.h"
#include "messages/protocolo4.h"
#include "session/DialogoHost.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/LeitoraSmartNetSimulada.h"
#include "support/PastaTemporaria.h"
#include "support/PseudoTerminal.h"
#include "support/ServidorNavroFalso.h"
#include "servidor/QuadrosServidor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// n must be zero or more: the cast to size_t would turn a negative count into a huge one. Embedded
// NULs are kept, since the length is given.
std::string Texto(const uint8_t* p, int32_t n) {
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

// Opens one end of a pseudo-terminal as the serial port while the simulated reader works the other
// end, so the packet functions run against a real port handle.
class LinhaSmartNet : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(linha.aberto());
        ASSERT_EQ(SerialAbre(&porta, linha.caminho().c_str(), 9600, 'n', 8, 1), 0);
    }
    void TearDown() override { SerialFecha(&porta); }
    // Waits until the simulator recorded at least n confirmation bytes.
    std::string Confirmacoes(std::size_t n) {
        // Gives up after 200 waits of 10 ms, about 2 seconds, and returns whatever was recorded. A
        // missing byte therefore shows as a failed comparison in the caller, not as a hang.
        for (int i = 0; i < 200 && leitora.Confirmacoes().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return leitora.Confirmacoes();
    }

    PseudoTerminal linha;
    // Holds on to linha, so linha must stay declared before it: members are built in this order
    // and destroyed in reverse.
    LeitoraSmartNetSimulada leitora{linha};
    SerialHandle porta = 0;
};

TEST_F(LinhaSmartNet, APacketIsStxDataEtxAndTheCrcLowByteFirst) {
    LeitoraSmartNetSimulada::Roteiro r;
    // With no answer coming from the reader, the test looks at the outgoing packet alone.
    r.transacao = LeitoraSmartNetSimulada::Resposta::Silencio;
    leitora.Define(r);
    const uint8_t dados[] = {0x41, 0x42, 0x43};
    // The return value counts the whole packet, not the data: STX, 3 data bytes, ETX and 2 CRC
    // bytes make 7.
    ASSERT_EQ(TxPacote(porta, dados, 3), 7);
    const uint16_t crc = LeitoraSmartNetSimulada::Crc("ABC");
    // The literal is split after \x02 because a hex escape takes every hex digit that follows:
    // written as one piece, A, B and C would be read as part of the escape.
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
    // Without an ACK the result is 0, not the packet length, and the line holds the same packet
    // three times over.
    EXPECT_EQ(TxPacote(porta, dados, 1), 0);
    std::string uma = LeitoraSmartNetSimulada::Pacote("X");
    EXPECT_EQ(leitora.Bytes(), uma + uma + uma);
}

// The answer to a transaction packet, at once or byte by byte, after bad CRCs.
struct CasoRecepcao {
    bool byteAByte;
    // How many answers arrive with a wrong CRC before the good one. Up to two still end in a
    // delivered answer; the limit of three has its own test below.
    int32_t crcErrados;
    int32_t esperado; // data length, 0 for none
};
class RecepcaoSmartNet : public LinhaSmartNet,
                         public ::testing::WithParamInterface<CasoRecepcao> {};

TEST_P(RecepcaoSmartNet, AnAnswerWithABadCrcIsRefusedAndReadAgain) {
    const CasoRecepcao& c = GetParam();
    LeitoraSmartNetSimulada::Roteiro r;
    r.byteAByte = c.byteAByte;
    r.crcErrados = c.crcErrados;
    leitora.Define(r);
    // The identifier sits at offset 7, after seven other bytes, and takes 6 bytes. The answer
    // carries it at the same offset, which is what the check on saida + 7 relies on.
    const std::string bloco = "0000000ID0001" + std::string(60, '9');
    ASSERT_GT(TxPacote(porta, reinterpret_cast<const uint8_t*>(bloco.data()),
                       static_cast<int32_t>(bloco.size())),
              0);
    // The extra byte is for the NUL that RxPacote writes after the data, checked below at
    // saida[n].
    uint8_t saida[kTamanhoMaximoSmartNet + 1];
    const int32_t n = RxPacote(porta, saida, sizeof saida, 1);
    EXPECT_EQ(n, c.esperado);
    if (n > 0) {
        EXPECT_EQ(saida[n], 0);
        EXPECT_EQ(Texto(saida + 7, 6), "ID0001");
    }
    // One 0x00 per bad CRC, then the ACK.
    const std::string esperado = std::string(static_cast<std::size_t>(c.crcErrados), '\0') + "\x06";
    // The simulator may record the last byte after RxPacote has returned, hence the wait for the
    // full length. With two bad CRCs the sequence is 00 00 06.
    EXPECT_EQ(Confirmacoes(esperado.size()), esperado);
}

INSTANTIATE_TEST_SUITE_P(Tabela, RecepcaoSmartNet,
                         ::testing::Values(CasoRecepcao{false, 0, 148}, CasoRecepcao{true, 0, 148},
                                           CasoRecepcao{false, 1, 148},
                                           CasoRecepcao{true, 2, 148}));

TEST_F(LinhaSmartNet, ThreeBadCrcsGiveNothing) {
    LeitoraSmartNetSimulada::Roteiro r;
    // More bad answers than the receiver accepts, so it is the receiver that stops: three refusals
    // are sent, no ACK, and the result is 0.
    r.crcErrados = 5;
    leitora.Define(r);
    const std::string bloco = "0000000ID0001";
    ASSERT_GT(TxPacote(porta, reinterpret_cast<const uint8_t*>(bloco.data()), 13), 0);
    uint8_t saida[kTamanhoMaximoSmartNet + 1];
    EXPECT_EQ(RxPacote(porta, saida, sizeof saida, 1), 0);
    EXPECT_EQ(Confirmacoes(3), std::string(3, '\0'));
}

// The buffer is 8 bytes longer than the size declared to RxPacote and filled with 0x7E. Every byte
// is then checked, so neither an overrun nor a partial copy inside the first 148 bytes would pass.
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

// The three digits at offsets 4 to 6 give the time-out, and the expected seconds add a margin of a
// third of the value, with 5 as the least: 90 + 30 = 120, 999 + 333 = 1332, 6 + 5 = 11, 0 + 5 = 5.
// A block that is too short, or digits that are not all digits, gives 30.
TEST(LeituraSmartNet, DeviceTimeOutFromTheServerBlock) {
    struct Caso {
        std::string bloco;
        int32_t segundos;
    };
    const Caso casos[] = {
        {"0000090" + std::string(61, '0'), 120}, {"0000006" + std::string(61, '0'), 11},
        {"0000000" + std::string(61, '0'), 5},   {"0000999" + std::string(61, '0'), 1332},
        {"0000090" + std::string(33, '0'), 30}, // a 40-byte block
        {"0000A90" + std::string(61, '0'), 30}, // not three digits
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TempoEsperaSmartNet(reinterpret_cast<const uint8_t*>(c.bloco.data()),
                                      static_cast<int32_t>(c.bloco.size())),
                  c.segundos)
            << c.bloco;
}

// The card number starts at offset 106 of the answer, so its first four digits fill 106 to 109.
// For the 16-digit number that leaves 4 digits, 10 asterisks and 2 digits; the length never
// changes.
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
        // The pointer is writable because the card number is masked in place, inside the answer
        // itself; the check below reads the same string again.
        auto* p = reinterpret_cast<uint8_t*>(a.data());
        // The reader's two-character code comes back as a number: "05" gives 5.
        EXPECT_EQ(LeRespostaDispositivoSmartNet(p, static_cast<int32_t>(a.size())), 5);
        EXPECT_EQ(a.substr(106, c.mascarado.size()), c.mascarado) << c.cartao;
    }
}

TEST(LeituraSmartNet, ShortAnswersAndBadCodesAreNoDeviceAnswer) {
    LeitoraSmartNetSimulada::Roteiro r;
    std::string a = LeitoraSmartNetSimulada::MontaResposta(
        "ID0001", r, LeitoraSmartNetSimulada::Resposta::Valida);
    auto* p = reinterpret_cast<uint8_t*>(a.data());
    // One byte less than the 148 of a full answer is already refused, with the same -4 as a bad
    // code or a null pointer.
    EXPECT_EQ(LeRespostaDispositivoSmartNet(p, 147), -4);
    a[69] = 'x';
    EXPECT_EQ(LeRespostaDispositivoSmartNet(p, 148), -4);
    EXPECT_EQ(LeRespostaDispositivoSmartNet(nullptr, 148), -4);
}

// The query is "3100" followed by three pieces of the server block: 6 bytes at offset 7, 8 at
// offset 45 and 15 at offset 53. The last piece ends at byte 68, so a full block gives 4 + 6 + 8 +
// 15 = 33 characters.
TEST(LeituraSmartNet, StatusQueryTakesOnlyWhatTheBlockHolds) {
    std::string bloco(68, '.');
    bloco.replace(7, 6, "ID0001");
    bloco.replace(45, 8, "TEXTO001");
    bloco.replace(53, 15, "SEGUNDOTEXTO015");
    char saida[64];
    auto* b = reinterpret_cast<const uint8_t*>(bloco.data());
    ASSERT_EQ(MontaConsultaStatusSmartNet(b, 68, saida, sizeof saida), 33);
    EXPECT_STREQ(saida, "3100ID0001TEXTO001SEGUNDOTEXTO015");
    // A 50-byte block holds only 5 of the 8 bytes at offset 45, so the query is 4 + 6 + 5 = 15
    // characters. With 10 bytes only 3 of the identifier remain, giving 7.
    EXPECT_EQ(MontaConsultaStatusSmartNet(b, 50, saida, sizeof saida), 15);
    EXPECT_STREQ(saida, "3100ID0001TEXTO");
    EXPECT_EQ(MontaConsultaStatusSmartNet(b, 10, saida, sizeof saida), 7);
    // 33 characters fit in 33 bytes but their NUL does not, so the result is -1 and not a
    // shortened query.
    EXPECT_EQ(MontaConsultaStatusSmartNet(b, 68, saida, 33), -1);
    EXPECT_EQ(IdentificadorConfereSmartNet(b, 68, b, 68), 1);
    // The identifier ends at byte 13. A 12-byte block cuts it, and a cut identifier does not match
    // even when the bytes present are equal.
    EXPECT_EQ(IdentificadorConfereSmartNet(b, 12, b, 68), 0);
}

// The text is 16 bytes at offset 70, and it ends early at whichever comes first: the end the frame
// declares or the size the caller passes. A length word of 73 ends the frame at byte 75, leaving 5
// characters; a size of 40 ends before the text and leaves it empty.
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

// ---- Through the C API ----

using servidor::Bytes;
using servidor::operator+;

// Low byte first, the order used for codes and lengths in the protocol 4 blocks below.
Bytes U16(uint16_t v) {
    return Bytes{static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}
// A kind-6 block of items {code, data}.
Bytes Bloco(const std::vector<std::pair<uint16_t, std::string>>& itens) {
    // Each item is its code (2 bytes), a zero byte, its length (2 bytes) and the data. Item 133
    // with "778899" is 85 00 00 06 00 and 6 bytes of text, 11 in all, so its block starts 06 0B
    // 00. Both lengths are 16 bits wide, so neither the data nor the body may pass 65535 bytes.
    Bytes corpo;
    for (const auto& [codigo, dados] : itens) {
        corpo = corpo + U16(codigo) + Bytes{0} + U16(static_cast<uint16_t>(dados.size()));
        corpo.insert(corpo.end(), dados.begin(), dados.end());
    }
    return Bytes{6} + U16(static_cast<uint16_t>(corpo.size())) + corpo;
}
// The body and code are captured by value, because the server calls the generator later, when the
// request arrives, after the arguments of this function are gone.
GeradorResposta Resposta4(Bytes corpo, uint8_t codigo = 0) {
    return [=](const RequisicaoDecodificada& req) {
        return MontaRespostaV4(req, 0, codigo, 0, corpo);
    };
}
// The opening is answered in the older format, unlike the payment replies, which go through
// MontaRespostaV4.
GeradorResposta Abertura() {
    return [](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, servidor::RegistroConfiguracao(60));
    };
}

// The server's block: time-out "000" (5 s), the identifier, the two status texts.
const std::string kBlocoServidor =
    "SBLK000ID0001" + std::string(32, '0') + "TEXTO001" + "SEGUNDOTEXTO015";
// The number as the reader sends it, before masking. The relay test looks for it in the files left
// on disk.
const std::string kCartao = "5500000000000004";

// A protocol 4 request taken apart: the request code, the header word and the data items by code.
struct Pedido4 {
    uint16_t requisicao, palavra;
    std::map<uint16_t, std::string> itens;
};

// Runs a whole payment through the C API between three simulated parties: the scripted host, the
// loopback server and the reader on the pseudo-terminal. A test sets the reader's behaviour if it
// needs to, calls Prepara once, then Paga, and afterwards compares what each party recorded.
class SmartNetApiTest : public ::testing::Test {
  protected:
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    // The opening, then the replies in order; the reader on the pseudo-terminal.
    // esperaMs: the server's pause before the completion (a reader that keeps silent makes
    // the completion come later than the server's 10-second receive waits).
    void Prepara(const std::vector<GeradorResposta>& respostas, bool fechaAoFim = false,
                 int32_t esperaMs = 0) {
        ASSERT_TRUE(linha.aberto());
        servidor.Aceita().RespondeAbertura(Abertura());
        for (std::size_t i = 0; i < respostas.size(); ++i) {
            // Index 1 is the completion. The pause is queued before its Recebe, so the server
            // starts its receive wait later and the reader's silence does not use it up.
            if (i == 1 && esperaMs > 0) servidor.Espera(esperaMs);
            servidor.Recebe().Responde(respostas[i], 1); // encrypted as the opening agreed
        }
        // One more request is read and the link closed without a reply, which is how a test loses
        // the answer to the last request.
        if (fechaAoFim) servidor.Recebe().Fecha();
        // The whole script must be queued before this call, and the configuration comes after it
        // because it needs the port of the running server.
        servidor.Inicia();
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    "[SmartNet]\r\nPorta=" + linha.caminho() + "\r\n"),
                  0);
        host = std::make_unique<HostRoteirizado>();
        // The payment form "SmartNet", wherever the menu lists it.
        host->aoColetar = [this](int32_t comando) {
            // The callback sees every collection, but only the first menu is answered here;
            // escolheu keeps later menus from getting the same reply.
            if (comando != CMD_MENU || escolheu) return;
            escolheu = true;
            const std::string menu = TextoMenu();
            // The option's code is the text between the previous semicolon and the colon. In
            // "1:Foo;2:SmartNet;" the match is at 7 and the semicolon at 5, so the reply is "2".
            // When the option is listed first there is no semicolon before it and the code starts
            // at 0.
            const auto fim = menu.find(":SmartNet;");
            ASSERT_NE(fim, std::string::npos) << menu;
            const auto inicio = menu.rfind(';', fim);
            host->RespondeComando(
                CMD_MENU, menu.substr(inicio == std::string::npos ? 0 : inicio + 1,
                                      fim - (inicio == std::string::npos ? 0 : inicio + 1)));
        };
    }
    // Takes the value by copy and keeps the other arguments in local strings, so that data() gives
    // the API writable, NUL-terminated buffers that live through the call.
    int32_t Paga(std::string valor = "1000") {
        // Option code 23 is offered only when the host enables it.
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                    parametros = "{TransacoesHabilitadas=23}", vazio;
        return EfetuaPagamentoAAIntNavro(0, valor.data(), cupom.data(), data.data(), hora.data(),
                                         operador.data(), parametros.data(), vazio.data());
    }
    std::vector<Pedido4> Pedidos() const {
        std::vector<Pedido4> p;
        for (const auto& r : servidor.RecebidasSemServico49()) {
            const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
            // The opening travels in the older format and is skipped, so index 0 is the first
            // payment request and index 1 the completion.
            if (!c.protocolo4) continue;
            Pedido4 pedido{c.requisicao, c.palavra, {}};
            ItemProtocolo4* l =
                Protocolo4InterpretaCorpo(c.dados.data(), static_cast<int32_t>(c.dados.size()));
            // The first node is not an item of the request, so the walk starts at the one after
            // it; a null list gives no items. The data is copied into strings before the list is
            // released below. If a code came twice, the later item would replace the earlier.
            for (const ItemProtocolo4* i = l ? l->proximo : nullptr; i; i = i->proximo)
                pedido.itens[i->codigo] =
                    std::string(reinterpret_cast<const char*>(i->dados), i->tamanho);
            Protocolo4LiberaLista(l);
            p.push_back(std::move(pedido));
        }
        return p;
    }
    // The texts shown, each with its command.
    std::vector<std::pair<int32_t, std::string>> Mensagens() const {
        std::vector<std::pair<int32_t, std::string>> m;
        for (const auto& c : host->coletas)
            if (c.comando == CMD_MENSAGEM || c.comando == CMD_MENSAGEM_ESPERA)
                m.emplace_back(c.comando, c.dados);
        return m;
    }
    // Command and text must both match exactly: the same text shown under the other message
    // command does not count.
    bool Mostrou(int32_t comando, const std::string& texto) const {
        for (const auto& [c, t] : Mensagens())
            if (c == comando && t == texto) return true;
        return false;
    }
    // The first reply: the device transaction (block 2005) and the original transaction
    // number (133).
    static GeradorResposta Preparo(const std::string& bloco = kBlocoServidor,
                                   const std::string& original = "778899") {
        std::vector<std::pair<uint16_t, std::string>> itens{{2005, bloco}};
        // An empty original number leaves item 133 out altogether, instead of sending it empty.
        if (!original.empty()) itens.emplace_back(133, original);
        return Resposta4(Bloco(itens));
    }
    // The completion's reply: its text at offset 70 of the frame (30 bytes into the first
    // item's data).
    static GeradorResposta Conclusao(uint8_t codigo = 0) {
        return Resposta4(Bloco({{3000, std::string(30, '.') + "APROVADO SMARTNT"}}), codigo);
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    PseudoTerminal linha;
    LeitoraSmartNetSimulada leitora{linha};
    std::unique_ptr<HostRoteirizado> host;
    bool escolheu = false;
};

TEST_F(SmartNetApiTest, TheDeviceRelaysTheServersTransactionAndTheMaskedAnswerGoesBack) {
    Prepara({Preparo(), Conclusao()});
    // The leading zeros are there on purpose: both requests must carry the value as "1000" in item
    // 602.
    ASSERT_EQ(Paga("0001000"), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    // Protocol 4: request codes 512 and 514, header word 154 (the network).
    EXPECT_EQ(p[0].requisicao, 512);
    EXPECT_EQ(p[0].palavra, 154);
    EXPECT_EQ(p[0].itens.at(602), "1000");
    // rfind with position 0 tests for a prefix. Only the start of item 2000 is fixed here.
    EXPECT_EQ(p[0].itens.at(2000).rfind("ADM:", 0), 0u);
    EXPECT_EQ(p[0].itens.size(), 2u);
    EXPECT_EQ(p[1].requisicao, 514);
    EXPECT_EQ(p[1].palavra, 154);
    EXPECT_EQ(p[1].itens.at(602), "1000");
    EXPECT_EQ(p[1].itens.at(2002), "0");
    // The number came from the server in the first reply and must return unchanged in the
    // completion.
    EXPECT_EQ(p[1].itens.at(133), "778899");
    const std::string resposta = p[1].itens.at(2003);
    ASSERT_EQ(resposta.size(), 148u);
    EXPECT_EQ(resposta.substr(7, 6), "ID0001");
    EXPECT_EQ(resposta.substr(106, 16), "5500**********04");
    // The reader got the server's block as it came.
    ASSERT_EQ(leitora.Pacotes().size(), 1u);
    // All 68 bytes must match, so any change to the block on its way to the reader fails here.
    EXPECT_EQ(leitora.Pacotes()[0], kBlocoServidor);
    EXPECT_TRUE(
        Mostrou(CMD_MENSAGEM, "Insira o cartao na leitora SmartNet e siga suas instrucoes"));
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM, "Retire o cartao da leitora SmartNet"));
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM, "APROVADO SMARTNT"));
    EXPECT_TRUE(host->erros.empty());
    // No card digits beyond the masked ones in the trace or the saved state.
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho())) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream conteudo;
        conteudo << in.rdbuf();
        EXPECT_EQ(conteudo.str().find(kCartao), std::string::npos) << e.path();
        // These are the last 13 digits of the number. The search catches a copy with only its
        // first digits hidden, which the search for the whole number would miss.
        EXPECT_EQ(conteudo.str().find("0000000000004"), std::string::npos) << e.path();
    }
}

// What the device exchange gives, as the completion and the result show it.
struct CasoDispositivo {
    const char* nome;
    // What the reader does with the transaction packet and, separately, with the status query that
    // follows a silence.
    LeitoraSmartNetSimulada::Resposta transacao, status;
    const char* codigoDispositivo;
    int32_t resultado;
    // "0" when a usable answer came from the reader, even one that refuses the payment; "1" when
    // none did.
    const char* falhaDispositivo; // item 2002
    // True exactly where the reader keeps silent on the transaction. It also selects the server's
    // pause, because that silence delays the completion.
    bool consultaStatus;
    bool comResposta; // item 2003
};
class DispositivoSmartNetApiTest : public SmartNetApiTest,
                                   public ::testing::WithParamInterface<CasoDispositivo> {};

TEST_P(DispositivoSmartNetApiTest, TheDeviceResultReachesTheServerAndTheHost) {
    const CasoDispositivo& c = GetParam();
    LeitoraSmartNetSimulada::Roteiro r;
    r.transacao = c.transacao;
    r.status = c.status;
    r.codigo = c.codigoDispositivo;
    leitora.Define(r);
    Prepara({Preparo(), Conclusao()}, false, c.consultaStatus ? 6000 : 0);
    // The server accepts the completion with code 0 in every case, so a result other than 0 comes
    // from the device: its own refusal code or the negative code of the failed exchange.
    EXPECT_EQ(Paga(), c.resultado);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].itens.at(2002), c.falhaDispositivo);
    EXPECT_EQ(p[1].itens.count(2003), c.comResposta ? 1u : 0u);
    const auto pacotes = leitora.Pacotes();
    // A short answer still counts as an answer: it fails at once with -4 and no status query is
    // sent. Only silence leads to the second packet.
    ASSERT_EQ(pacotes.size(), c.consultaStatus ? 2u : 1u);
    if (c.consultaStatus) {
        EXPECT_EQ(pacotes[1], "3100ID0001TEXTO001SEGUNDOTEXTO015");
    }
    // The server's text: command 3 for an approval only.
    EXPECT_TRUE(Mostrou(c.resultado == 0 ? CMD_MENSAGEM : CMD_MENSAGEM_ESPERA, "APROVADO SMARTNT"));
}

using R = LeitoraSmartNetSimulada::Resposta;
// A valid answer to the status query replaces the missing one completely: result 0 and item 2003
// present. If the query fails too, an answer with another identifier gives -3, while silence or a
// short answer gives -4.
INSTANTIATE_TEST_SUITE_P(
    Tabela, DispositivoSmartNetApiTest,
    ::testing::Values(
        CasoDispositivo{"Recusada", R::Valida, R::Valida, "05", 5, "0", false, true},
        CasoDispositivo{"PelaConsulta", R::Silencio, R::Valida, "00", 0, "0", true, true},
        CasoDispositivo{"SemResposta", R::Silencio, R::Silencio, "00", -4, "1", true, false},
        CasoDispositivo{"OutroIdentificador", R::Silencio, R::IdentificadorErrado, "00", -3, "1",
                        true, false},
        CasoDispositivo{"ConsultaCurta", R::Silencio, R::Curta, "00", -4, "1", true, false},
        CasoDispositivo{"RespostaCurta", R::Curta, R::Valida, "00", -4, "1", false, false}),
    [](const auto& info) { return std::string(info.param.nome); });

// The reader approves here, so the 12 can only be the server's: its refusal overrides the device's
// success, and its text is shown with the waiting-message command.
TEST_F(SmartNetApiTest, TheServersRefusalOfTheCompletionIsTheResult) {
    Prepara({Preparo(), Conclusao(12)});
    EXPECT_EQ(Paga(), 12);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "APROVADO SMARTNT"));
}

// The step answers 50; the lost link makes it -5 for the host, as for every function, and
// the completion stays on disk to go again with the next call.
TEST_F(SmartNetApiTest, NoReplyToTheCompletionShowsTheReaderErrorAndKeepsTheCompletion) {
    // Only the first request has a reply. The server reads the completion and then closes the
    // link, so the payment is already done at the reader when the communication fails.
    Prepara({Preparo()}, true);
    EXPECT_EQ(Paga(), NAVRO_SEM_COMUNICACAO);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "Erro na leitora SmartNet"));
    EXPECT_FALSE(Mostrou(CMD_MENSAGEM, "APROVADO SMARTNT"));
    EXPECT_EQ(ExisteArquivoChave("02", kParTerminal), 1);
}

// Item 133 is missing from the first reply, so the payment ends with -41 before the reader is
// used: one request at the server, no packet on the line and no completion.
TEST_F(SmartNetApiTest, WithoutTheOriginalTransactionNothingReachesTheDevice) {
    Prepara({Preparo(kBlocoServidor, "")});
    EXPECT_EQ(Paga(), -41);
    EXPECT_EQ(Pedidos().size(), 1u);
    EXPECT_TRUE(leitora.Pacotes().empty());
}

} // namespace
