// Frames through a transport of the test's own: what goes on the wire, and how received
// bytes are put together whatever pieces the transport hands over.
#include "support/ServidorCripExt.h"
#include "support/ServidorNavroFalso.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/NumerosDatas.h"
#include "messages/Comunicacao.h"
#include "messages/FuncoesComunicacao.h"
#include "security/CripExt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The transport: sends are recorded, receives take from what the test made available.
struct Transporte {
    // One entry per accepted send, with the length word still in front.
    std::vector<Bytes> enviados;
    // One hint per call, refused sends included, with a null pointer kept as "(null)".
    std::vector<std::string> dicasEnvio, dicasRecebe;
    // Bytes still to be received, taken from the front. Whatever a call does not take waits for
    // the next one.
    Bytes disponivel;
    int32_t resultadoConecta = 0;
    int32_t resultadoEnvia = 0;
    int32_t erroRecebe = 0; // returned instead of 0 when nothing is available
    int32_t status = 0;
    int32_t desconexoes = 0;
    std::string dicaConecta;
};
// The transport functions receive no pointer to a context, so their state has to be global. SetUp
// replaces it before each test.
Transporte t;

std::string Dica(const char* d) {
    return d ? d : "(null)";
}

int32_t CLINAVRO_CALL Conecta(char*, uint16_t, uint16_t, char* dica) {
    t.dicaConecta = Dica(dica);
    return t.resultadoConecta;
}
int32_t CLINAVRO_CALL Desconecta() {
    ++t.desconexoes;
    return 0;
}
int32_t CLINAVRO_CALL Envia(char* b, int32_t n, char* dica) {
    // The hint is noted before the result is decided, so a refused send adds to dicasEnvio but not
    // to enviados.
    t.dicasEnvio.push_back(Dica(dica));
    if (t.resultadoEnvia != 0) return t.resultadoEnvia;
    t.enviados.emplace_back(b, b + n);
    return 0;
}
int32_t CLINAVRO_CALL Recebe(char* b, int32_t n, char* dica) {
    t.dicasRecebe.push_back(Dica(dica));
    // With nothing available the result is 0 by default, meaning no bytes yet. A test sets
    // erroRecebe to turn the same moment into a failure.
    if (t.disponivel.empty()) return t.erroRecebe;
    // Hands over no more than was asked for, so a frame can be collected over several calls and
    // two queued frames do not get mixed.
    const int32_t k = std::min<int32_t>(n, static_cast<int32_t>(t.disponivel.size()));
    std::memcpy(b, t.disponivel.data(), static_cast<std::size_t>(k));
    t.disponivel.erase(t.disponivel.begin(), t.disponivel.begin() + k);
    return k;
}
int32_t CLINAVRO_CALL Status() {
    return t.status;
}

const Bytes kTerminal = B("TERM0001");
const Bytes kLoja = B("LOJA0001");

class ComunicacaoTest : public ::testing::Test {
protected:
    // The transport has to be registered before the channel is opened, because opening without one
    // returns -1. The block count is taken last, with the channel already open.
    void SetUp() override {
        t = Transporte{};
        ReiniciaComunicacao();
        ReiniciaCripExt();
        DefineFuncoesComunicacao(Conecta, Desconecta, Envia, Recebe, Status);
        ASSERT_EQ(AbreCanalNavro("127.0.0.1", 4096, 6, "LOJA0001", "TERM0001", 0x0300,
                                 "{Tentativas=3}"),
                  0);
        vivos = MemoriaBlocosVivos();
    }
    // The state is reset before the count is compared, so a half-received frame left by a test
    // does not count as a leak.
    void TearDown() override {
        ReiniciaComunicacao();
        ReiniciaCripExt();
        DefineFuncoesComunicacao(nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    }

    // The clear frame (after the length word) of the last send, through the server end.
    Bytes UltimoClaro(int32_t* modo = nullptr) {
        EXPECT_FALSE(t.enviados.empty());
        if (t.enviados.empty()) return {};
        const Bytes& fio = t.enviados.back();
        // The length word is low byte first and does not count its own two bytes.
        EXPECT_EQ(fio[0] | (fio[1] << 8), static_cast<int>(fio.size()) - 2);
        // Decoding goes through the server's side of the protocol, so the tests compare the clear
        // frame and not scrambled bytes.
        RequisicaoDecodificada d = DecodificaRequisicaoServidor(Bytes(fio.begin() + 2, fio.end()));
        EXPECT_GE(d.resultado, 0);
        if (modo) *modo = d.modo;
        return d.quadro;
    }

    int32_t vivos = 0;
};

// Low byte first: 0x0300 becomes 0x00, 0x03.
Bytes U16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// Clear version-1 frame after its length word, as this side builds it.
Bytes QuadroV1(uint8_t msg, uint8_t req, uint8_t nid, uint16_t palavra, const Bytes& loja,
               const Bytes& terminal, const Bytes& dados) {
    // The header takes 30 bytes: version 2, message 1, request 1, terminal 8, "000" 3, NID with
    // two zeros 3, word 2, store 8 and data length 2. The length thus sits at offset 28, which
    // DroppedFrames relies on.
    return U16(0x0300) + Bytes{msg, req} + terminal + B("000") + Bytes{nid, 0, 0} + U16(palavra) +
           loja + U16(static_cast<uint16_t>(dados.size())) + dados;
}

TEST_F(ComunicacaoTest, VersionOneRequestIsByteExact) {
    const Bytes dados{'A', 'B', 0, 'C', 0};
    // The data holds zero bytes, so the given length of 5 must decide how much is sent, not a
    // terminator.
    ASSERT_EQ(EnviaTrnTransacao(20, 0x2A, 0x1234, dados.data(), 5), 0);
    int32_t modo = -1;
    const Bytes esperado = U16(0x0300) + Bytes{1, 20} + kTerminal + B("000") +
                           Bytes{0x2A, 0, 0, 0x34, 0x12} + kLoja + Bytes{5, 0} + dados;
    EXPECT_EQ(UltimoClaro(&modo), esperado);
    EXPECT_EQ(modo, 1); // the send mode at load scrambles
    EXPECT_EQ(t.dicasEnvio.back(), "(null)");
    EXPECT_EQ(ObtemUltimoNid(), 0x2A);
    ASSERT_NE(ObtemCopiaUltimoCabecalho(), nullptr);
    const Bytes completo = U16(35) + esperado;
    // The kept copy covers the length word and the 30-byte header, none of the data. The word is
    // 30 + 5 = 35.
    EXPECT_EQ(Bytes(ObtemCopiaUltimoCabecalho(), ObtemCopiaUltimoCabecalho() + 32),
              Bytes(completo.begin(), completo.begin() + 32));

    ASSERT_EQ(EnviaTrnDesfazimento(20, 0x2B, 0, dados.data(), 5), 0);
    // Offset 2, right after the version, holds the message code, the part in which an undo differs
    // from a sale.
    EXPECT_EQ(UltimoClaro()[2], kMensagemDesfazimento);
}

TEST_F(ComunicacaoTest, CheckedModeWireBytesAreExact) {
    // A reply carrying "[CripExt=0]" moves later requests to mode 128: marker, the CRC-16 of
    // each half of the clear frame, the clear frame.
    Bytes marcado = CodificaRespostaServidor(QuadroV1(0, 1, 0, 0, kLoja, kTerminal, Bytes(10, 'x')),
                                             128, false, 0);
    // Decrypting the marked reply is what changes the send mode, so it has to come before the
    // request below.
    ASSERT_GT(DecriptografaMensagemServidor(marcado.data(), static_cast<int32_t>(marcado.size())), 0);
    const Bytes dados = B("12345");
    ASSERT_EQ(EnviaTrnTransacao(30, 7, 0, dados.data(), 5), 0);
    const Bytes claro = QuadroV1(1, 30, 7, 0, kLoja, kTerminal, dados);
    const int32_t metade = static_cast<int32_t>(claro.size()) / 2;
    // The clear frame has 35 bytes, so the halves are 17 and 18: with an odd size the second takes
    // the extra byte. The length word adds 13, 9 for the marker and 4 for the two CRCs, giving 48.
    const Bytes esperado = U16(static_cast<uint16_t>(claro.size() + 13)) + B("[Navro-0]") +
                           U16(CalculaCrc16(claro.data(), metade)) +
                           U16(CalculaCrc16(claro.data() + metade,
                                            static_cast<int32_t>(claro.size()) - metade)) +
                           claro;
    EXPECT_EQ(t.enviados.back(), esperado);
}

TEST_F(ComunicacaoTest, ProtocolFourRequestIsByteExact) {
    const Bytes dados{6, 0, 9};
    ASSERT_EQ(EnviaTrn4Transacao(0x0123, 7, 0x0005, dados.data(), 3), 0);
    // The protocol-4 header also has 30 bytes, but the request number takes two, the store comes
    // before the terminal, and no data length is carried.
    const Bytes esperado = U16(0x0400) + Bytes{1} + U16(0x0123) + U16(0x0005) + Bytes{0, 0, 7} +
                           kLoja + kTerminal + Bytes{0, 0, 0, 0} + dados;
    EXPECT_EQ(UltimoClaro(), esperado);
    // The header copy belongs to version-1 requests, so after a protocol-4 send there is none.
    EXPECT_EQ(ObtemCopiaUltimoCabecalho(), nullptr);
    ASSERT_EQ(EnviaTrn4Desfazimento(0x0123, 8, 0, dados.data(), 3), 0);
    EXPECT_EQ(UltimoClaro()[2], kMensagemDesfazimento);
}

struct CasoFinalizacao {
    const char* texto;
    const char* loja;
    const char* terminal;
    std::string dados; // after the overrides, '|' turned into NUL
};

TEST_F(ComunicacaoTest, FinishingFramesOverrideStoreAndTerminal) {
    const CasoFinalizacao casos[] = {
        {"A|LOJA:12345678|B", "12345678", "TERM0001", std::string("A\0B", 3)},
        {"A|LOJA:1234567", "LOJA0001", "TERM0001", std::string("A\0LOJA:1234567", 14)},
        {"X|TERM:T9T9T9T9|LOJA:L1L1L1L1|Y|LOJA:L1L1L1L1", "L1L1L1L1", "T9T9T9T9",
         std::string("X\0Y", 3)},
        {"", "LOJA0001", "TERM0001", ""},
    };
    // An override needs exactly eight characters after its colon to count: with seven,
    // "LOJA:1234567" stays in the data. A recognised one is removed together with its separator,
    // so the third text leaves only X, NUL, Y.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        ASSERT_EQ(EnviaFimTrnTexto(21, kMensagemConfirmacao, 9, c.texto), 0);
        EXPECT_EQ(UltimoClaro(), QuadroV1(130, 21, 9, 0, B(c.loja), B(c.terminal), B(c.dados)));
        EXPECT_EQ(t.dicasEnvio.back(), "{Finalizacao=1}");
    }
    // The connection's own codes are untouched by an override.
    ASSERT_EQ(EnviaTrnTransacao(2, 1, 0, "x", 1), 0);
    // Store and terminal are again those given to AbreCanalNavro, so an override lasts for one
    // frame.
    EXPECT_EQ(UltimoClaro(), QuadroV1(1, 2, 1, 0, kLoja, kTerminal, B("x")));
}

TEST_F(ComunicacaoTest, FinishingTextTooLongIsRefused) {
    std::string longo(516, 'a');
    // 516 bytes are one too many. The refusal comes before anything reaches the transport, and 515
    // still goes out whole.
    EXPECT_EQ(EnviaFimTrnNavroExtendida(21, 131, 1, longo.data(), 516), -100);
    EXPECT_TRUE(t.enviados.empty());
    longo.resize(515);
    EXPECT_EQ(EnviaFimTrnNavroExtendida(21, 131, 1, longo.data(), 515), 0);
    EXPECT_EQ(UltimoClaro().size(), 30u + 515u);
}

TEST_F(ComunicacaoTest, ProtocolFourFinishingFrame) {
    ASSERT_EQ(EnviaFimTrnNavro4(kMensagemConfirmacao, 5, 0x0101, 2, "X|Y", 3), 0);
    // The arguments come as message, NID 5, request 0x0101 and word 2, an order unlike that of the
    // frame. The '|' becomes a NUL here too.
    const Bytes esperado = U16(0x0400) + Bytes{130} + U16(0x0101) + U16(2) + Bytes{0, 0, 5} + kLoja +
                           kTerminal + Bytes{0, 0, 0, 0} + Bytes{'X', 0, 'Y'};
    EXPECT_EQ(UltimoClaro(), esperado);
    EXPECT_EQ(t.dicasEnvio.back(), "{Finalizacao=1}");
}

TEST_F(ComunicacaoTest, StoreCodeAndBase64) {
    DefineCodigoLojaMensagem("NOVA0002");
    EXPECT_EQ(TamanhoBufferCriptografado(165), 165);
    AtivaBase64Mensagens();
    // The size needed grows once Base64 is on, so a buffer has to be sized after the switch and
    // not before it.
    EXPECT_EQ(TamanhoBufferCriptografado(165), 505);
    std::string dados(101, 'd');
    ASSERT_EQ(EnviaTrnTransacao(40, 3, 0, dados.data(), 101), 0);
    RequisicaoDecodificada d =
        DecodificaRequisicaoServidor(Bytes(t.enviados.back().begin() + 2, t.enviados.back().end()));
    EXPECT_TRUE(d.base64);
    // The new store code replaces the one given at opening, while the terminal stays the same.
    EXPECT_EQ(d.quadro, QuadroV1(1, 40, 3, 0, B("NOVA0002"), kTerminal, B(dados)));
}

TEST_F(ComunicacaoTest, SubFunctionOfRequest242) {
    // The sub-function is the fourth of the NUL-terminated fields, here "SUB9".
    const Bytes curto = B("01") + Bytes{0} + B("A") + Bytes{0} + B("B") + Bytes{0} + B("SUB9") + Bytes{0};
    ASSERT_EQ(EnviaTrnTransacao(242, 1, 0, curto.data(), static_cast<int32_t>(curto.size())), 0);
    EXPECT_STREQ(ObtemSubFuncaoCBEnviada(), "SUB9");
    const Bytes longo = B("0123") + Bytes{0} + B("A") + Bytes{0} + B("B") + Bytes{0} + B("SUB9");
    ASSERT_EQ(EnviaTrnTransacao(242, 1, 0, longo.data(), static_cast<int32_t>(longo.size())), 0);
    // With a four-character first field and no closing NUL nothing is taken, and the "SUB9" of the
    // previous request is cleared rather than kept.
    EXPECT_STREQ(ObtemSubFuncaoCBEnviada(), "");
    ASSERT_EQ(EnviaTrnTransacao(242, 1, 0, curto.data(), static_cast<int32_t>(curto.size())), 0);
    // A finishing frame of the same request number clears the sub-function as well.
    ASSERT_EQ(EnviaFimTrnTexto(242, 130, 1, "x"), 0);
    EXPECT_STREQ(ObtemSubFuncaoCBEnviada(), "");
}

TEST_F(ComunicacaoTest, SendFailures) {
    t.resultadoEnvia = 5;
    // The transport's own code 5 is not passed on: a failed send returns -3 and closes the
    // connection.
    EXPECT_EQ(EnviaTrnTransacao(1, 1, 0, "abc", 3), -3);
    EXPECT_EQ(t.desconexoes, 1);
    // The transport would still refuse with 5, so -100 shows that null data with a length is
    // rejected before the send.
    EXPECT_EQ(EnviaTrnTransacao(1, 1, 0, nullptr, 3), -100);
    // With no transport registered, sending, receiving and opening all return -1, while
    // ConexaoAtiva answers 0.
    DefineFuncoesComunicacao(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(EnviaTrnTransacao(1, 1, 0, "abc", 3), -1);
    EXPECT_EQ(EnviaFimTrnTexto(1, 130, 1, "abc"), -1);
    uint16_t m = 0;
    char buf[16];
    EXPECT_EQ(RecebeTrnNavro(buf, 16, &m, nullptr), -1);
    EXPECT_EQ(RecebeFimTrnNavro4(), -1);
    EXPECT_EQ(ConexaoAtiva(), 0);
    EXPECT_EQ(AbreCanalNavro("h", 1, 1, "L", "T", 0x300, nullptr), -1);
}

TEST_F(ComunicacaoTest, OpenFailureClosesAndStatus) {
    // The hint text given to AbreCanalNavro in SetUp reaches the transport's connect function
    // unchanged.
    EXPECT_EQ(t.dicaConecta, "{Tentativas=3}");
    EXPECT_EQ(ConexaoAtiva(), 1);
    t.status = 1;
    // A status of 0 means connected, and the non-zero value set above makes the channel inactive.
    EXPECT_EQ(ConexaoAtiva(), 0);
    t.resultadoConecta = -4;
    EXPECT_EQ(AbreCanalNavro("h", 1, 1, "L", "T", 0x300, nullptr), -1);
    // A failed connect is still followed by a disconnect, and the transport's -4 is reported as
    // -1.
    EXPECT_EQ(t.desconexoes, 1);
}

// ---- Receiving ----

// The bytes of a reply frame as they come on the wire (mode 1, the server's usual).
Bytes Fio(const Bytes& claro, int32_t modo = 1) {
    // Only the coding mode varies between tests; the length word is added after coding and so
    // travels in the clear.
    return ComComprimento(CodificaRespostaServidor(claro, modo, false));
}

Bytes RespostaV1(uint8_t msg, uint8_t req, uint8_t nid, const Bytes& dados) {
    return QuadroV1(msg, req, nid, 0, kLoja, kTerminal, dados);
}

Bytes RespostaV4(uint8_t msg, uint16_t req, uint8_t resp, uint8_t nid, const Bytes& dados) {
    // Differs from the request frame in the three bytes before the store: response code, 1 and
    // NID, where a request has two zeros and the NID.
    return U16(0x0400) + Bytes{msg} + U16(req) + U16(0) + Bytes{resp, 1, nid} + kLoja + kTerminal +
           Bytes{0, 0, 0, 0} + dados;
}

// Every way of cutting the bytes into pieces at up to two points, and one byte at a time.
std::vector<std::vector<Bytes>> Cortes(const Bytes& fio) {
    // For n bytes this gives n - 1 cuts into two, (n - 1)(n - 2) / 2 into three, and one list of
    // single bytes. Four bytes give 3 + 3 + 1 = 7. The cuts also fall inside the length word.
    std::vector<std::vector<Bytes>> r;
    const std::size_t n = fio.size();
    auto parte = [&](std::size_t a, std::size_t b) { return Bytes(fio.begin() + a, fio.begin() + b); };
    for (std::size_t i = 1; i < n; ++i) {
        r.push_back({parte(0, i), parte(i, n)});
        for (std::size_t j = i + 1; j < n; ++j)
            r.push_back({parte(0, i), parte(i, j), parte(j, n)});
    }
    std::vector<Bytes> bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes.push_back(parte(i, i + 1));
    r.push_back(bytes);
    return r;
}

TEST_F(ComunicacaoTest, VersionOneReplyUnderEverySplit) {
    ASSERT_EQ(EnviaTrnTransacao(20, 0x2A, 0, "q", 1), 0);
    const Bytes dados{5, 'M', '1', '2', '3', '4'};
    const Bytes fio = Fio(RespostaV1(0, 20, 0x2A, dados));
    // One request is enough for all the replies, as each carries its NID 0x2A.
    for (const auto& pedacos : Cortes(fio)) {
        uint8_t buf[64] = {};
        uint16_t msg = 99, req = 99;
        for (std::size_t i = 0; i < pedacos.size(); ++i) {
            t.disponivel.insert(t.disponivel.end(), pedacos[i].begin(), pedacos[i].end());
            const int32_t r = RecebeTrnNavro(buf, sizeof buf, &msg, &req);
            if (i + 1 < pedacos.size()) {
                // No piece but the last may complete the frame, and the bytes already taken must
                // be kept between calls.
                ASSERT_EQ(r, kRecepcaoIncompleta) << "piece " << i << " of " << pedacos.size();
                continue;
            }
            // A version-1 receive hands over the data alone, 6 bytes without header or length
            // word.
            ASSERT_EQ(r, 6) << pedacos.size() << " pieces, first " << pedacos[0].size();
            EXPECT_EQ(Bytes(buf, buf + 6), dados);
            EXPECT_EQ(msg, 0);
            EXPECT_EQ(req, 20);
        }
        EXPECT_EQ(RecepcaoEmAndamento(), 0);
    }
}

TEST_F(ComunicacaoTest, ProtocolFourReplyUnderEverySplit) {
    ASSERT_EQ(EnviaTrn4Transacao(0x0150, 0x31, 0, "q", 1), 0);
    const Bytes claro = RespostaV4(0, 0x0150, 12, 0x31, Bytes{6, 0, 2, 'o', 'k'});
    for (const auto& pedacos : Cortes(Fio(claro, 130))) {
        uint8_t buf[128] = {};
        uint16_t resp = 0, req = 0;
        int32_t r = kRecepcaoIncompleta;
        for (const auto& p : pedacos) {
            // Checked before each piece, so the loop fails if the frame is reported complete while
            // pieces remain.
            ASSERT_EQ(r, kRecepcaoIncompleta);
            t.disponivel.insert(t.disponivel.end(), p.begin(), p.end());
            r = RecebeTrnNavro4(buf, sizeof buf, &resp, &req);
        }
        // Unlike the version-1 call, this one returns the whole clear frame with its length word:
        // 30 + 5 + 2 = 37 bytes.
        ASSERT_EQ(r, static_cast<int32_t>(claro.size()) + 2);
        EXPECT_EQ(Bytes(buf, buf + r), ComComprimento(claro));
        EXPECT_EQ(resp, 12);
        EXPECT_EQ(req, 0x0150);
    }
}

TEST_F(ComunicacaoTest, FinishingRepliesCarryTheHint) {
    ASSERT_EQ(EnviaFimTrnTexto(20, 130, 0x11, "abc"), 0);
    t.disponivel = Fio(RespostaV1(0, 20, 0x11, B("ok!")));
    uint8_t buf[2] = {};
    uint16_t tam = 2, msg = 9, req = 9;
    // The result 1 says a reply was taken. Its size comes back through tam, which enters as the
    // room in buf, so "ok!" is cut to "ok".
    EXPECT_EQ(RecebeRespostaFinalizacao(buf, &tam, &msg, &req), 1);
    EXPECT_EQ(tam, 2); // cut to the given length
    EXPECT_EQ(Bytes(buf, buf + 2), B("ok"));
    EXPECT_EQ(req, 20);
    EXPECT_EQ(t.dicasRecebe.back(), "{Finalizacao=1}");
    EXPECT_EQ(RecebeRespostaConfirmacao(), 0); // nothing more

    ASSERT_EQ(EnviaFimTrnNavro4(130, 0x12, 0x0101, 0, "b", 1), 0);
    t.disponivel = Fio(RespostaV4(0, 0x0101, 0, 0x13, {})) + Fio(RespostaV4(0, 0x0101, 0, 0x12, {}));
    // Each call deals with one frame: the one with NID 0x13 is consumed and gives 0, and the next
    // call finds the awaited 0x12.
    EXPECT_EQ(RecebeFimTrnNavro4(), 0); // another NID: dropped
    EXPECT_EQ(RecebeFimTrnNavro4(), 1);
    // A protocol-4 finishing reply below version 0x0400 is taken without its NID.
    t.disponivel = Fio(RespostaV1(0, 1, 0x77, {}));
    EXPECT_EQ(RecebeRespostaDesfazimentoNavro4(), 1);
}

TEST_F(ComunicacaoTest, DroppedFrames) {
    ASSERT_EQ(EnviaTrnTransacao(20, 0x40, 0, "q", 1), 0);
    uint8_t buf[400];
    uint16_t msg = 0;
    const Bytes trezentos(300, 'z');
    struct Caso {
        const char* nome;
        Bytes fio;
        int32_t maximo;
    } casos[] = {
        {"other NID", Fio(RespostaV1(0, 20, 0x41, B("abc"))), 400},
        {"300 bytes, maximum 299", Fio(RespostaV1(0, 20, 0x40, trezentos)), 299},
        {"shorter than its header", U16(10) + Bytes(10, 'A'), 400},
        {"empty frame", U16(0), 400},
        // The header claims 9 data bytes; the frame carries 3.
        {"data length past the frame",
         [&] {
             Bytes q = RespostaV1(0, 20, 0x40, B("abc"));
             // Offset 28 is the low byte of the data length, changed from 3 to 9 before the frame
             // is coded.
             q[28] = 9;
             return Fio(q);
         }(),
         400},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A good reply follows each bad frame, to show that the bad one is consumed to its last
        // byte and the next starts in the right place.
        t.disponivel = c.fio + Fio(RespostaV1(0, 20, 0x40, B("good")));
        // A dropped frame looks to the caller like one still on its way, so the caller simply goes
        // on receiving.
        EXPECT_EQ(RecebeTrnNavro(buf, c.maximo, &msg, nullptr), kRecepcaoIncompleta);
        EXPECT_EQ(RecebeTrnNavro(buf, c.maximo, &msg, nullptr), 4);
        EXPECT_EQ(Bytes(buf, buf + 4), B("good"));
        EXPECT_TRUE(t.disponivel.empty());
    }
    t.disponivel = Fio(RespostaV1(0, 20, 0x40, trezentos));
    // The limit is inclusive: 300 bytes fit a maximum of 300, while 299 above made the frame be
    // dropped.
    EXPECT_EQ(RecebeTrnNavro(buf, 300, &msg, nullptr), 300);

    ASSERT_EQ(EnviaTrn4Transacao(0x0150, 0x40, 0, "q", 1), 0);
    t.disponivel = Fio(RespostaV1(0, 20, 0x40, B("abc")));
    // A sale reply below version 0x0400 is dropped here even though its NID matches, unlike a
    // finishing reply.
    EXPECT_EQ(RecebeTrnNavro4(buf, sizeof buf, &msg, nullptr), kRecepcaoIncompleta);
    EXPECT_EQ(RecepcaoEmAndamento(), 0);
}

TEST_F(ComunicacaoTest, DamagedFrameFailsDecryption) {
    ASSERT_EQ(EnviaTrnTransacao(20, 1, 0, "q", 1), 0);
    Bytes claro = RespostaV1(0, 20, 1, B("abcdef"));
    Bytes fio = Fio(claro, 128);
    // Mode 128 carries a CRC-16 of each half, so changing the last byte breaks the second one.
    // This gives an error, -4, and not a silent drop.
    fio.back() ^= 0x55;
    t.disponivel = fio;
    uint8_t buf[64];
    uint16_t msg = 0;
    EXPECT_EQ(RecebeTrnNavro(buf, sizeof buf, &msg, nullptr), -4);
    EXPECT_EQ(RecepcaoEmAndamento(), 0);
}

TEST_F(ComunicacaoTest, SendDropsAHalfReceivedReply) {
    ASSERT_EQ(EnviaTrnTransacao(20, 1, 0, "q", 1), 0);
    Bytes velho = Fio(RespostaV1(0, 20, 1, B("old")));
    // Only 20 bytes arrive, so the frame stays half received. The rest never comes, because the
    // next assignment replaces what is available.
    t.disponivel.assign(velho.begin(), velho.begin() + 20);
    uint8_t buf[64];
    uint16_t msg = 0;
    EXPECT_EQ(RecebeTrnNavro(buf, sizeof buf, &msg, nullptr), kRecepcaoIncompleta);
    EXPECT_EQ(RecepcaoEmAndamento(), 1);
    // Sending clears the partial reply. Otherwise the bytes of the new one would be used to
    // complete the old frame.
    ASSERT_EQ(EnviaTrnTransacao(20, 2, 0, "q", 1), 0);
    EXPECT_EQ(RecepcaoEmAndamento(), 0);
    t.disponivel = Fio(RespostaV1(0, 20, 2, B("new")));
    EXPECT_EQ(RecebeTrnNavro(buf, sizeof buf, &msg, nullptr), 3);
    EXPECT_EQ(Bytes(buf, buf + 3), B("new"));
}

TEST_F(ComunicacaoTest, TransportFailuresWhileReceiving) {
    ASSERT_EQ(EnviaTrnTransacao(20, 1, 0, "q", 1), 0);
    uint8_t buf[64];
    uint16_t msg = 0;
    t.erroRecebe = -2;
    // The transport's -2 becomes -1, and outside a finishing exchange the connection is closed
    // too.
    EXPECT_EQ(RecebeTrnNavro(buf, sizeof buf, &msg, nullptr), -1);
    EXPECT_EQ(t.desconexoes, 1);
    // In the middle of a finishing reply the channel stays open.
    ASSERT_EQ(EnviaFimTrnTexto(20, 130, 1, "x"), 0);
    const Bytes fio = Fio(RespostaV1(0, 20, 1, B("abc")));
    t.disponivel.assign(fio.begin(), fio.begin() + 10);
    // The first call takes the ten bytes and returns 0 for no reply yet. The second finds nothing,
    // gets the transport's error and returns -1.
    EXPECT_EQ(RecebeRespostaConfirmacao(), 0);
    EXPECT_EQ(RecebeRespostaConfirmacao(), -1);
    EXPECT_EQ(t.desconexoes, 1);
    // Although the channel stays open, the ten bytes are discarded, so the next reply starts
    // clean.
    EXPECT_EQ(RecepcaoEmAndamento(), 0);
}

} // namespace
