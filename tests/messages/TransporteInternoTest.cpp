// The built-in TCP transport and the framing on top of it, against the loopback Navro
// server of tests/support.
#include "support/ServidorNavroFalso.h"
#include "foundation/FuncoesMemoria.h"
#include "messages/Comunicacao.h"
#include "messages/FuncoesComunicacao.h"
#include "messages/TransporteInterno.h"
#include "security/CripExt.h"
#include "servidor/SocketServidor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// A literal converted to std::string stops at its first NUL, so data with zero bytes has to be
// given as a Bytes list instead.
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The steady clock keeps the measured waits independent of changes to the system time.
int64_t AgoraMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each test starts from reset communication state with the built-in transport registered as the
// five communication functions, and must end with as many live memory blocks as it began with.
class TransporteInternoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReiniciaComunicacao();
        ReiniciaCripExt();
        DefineFuncoesComunicacao(ConectaNavroInterna, DesconectaNavroInterna, EnviaNavroInterna,
                                 RecebeNavroInterna, StatusConexaoNavroInterna);
        vivos = MemoriaBlocosVivos();
    }
    void TearDown() override {
        // The channel is closed while the built-in functions are still registered. The block count
        // is compared last, after the resets have had their chance to release memory.
        FechaCanalNavro();
        ReiniciaComunicacao();
        ReiniciaCripExt();
        DefineFuncoesComunicacao(nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    }

    int32_t Abre(uint16_t porta, uint16_t tempo = 3) {
        return AbreCanalNavro("127.0.0.1", porta, tempo, "LOJA0001", "TERM0001", 0x0300, nullptr);
    }

    // Polls the version-1 receive, waiting on the socket between polls, for at most ms.
    int32_t Aguarda(uint8_t* buf, int32_t maximo, uint16_t* msg, int32_t ms = 5000) {
        const int64_t limite = AgoraMs() + ms;
        // Tries the receive before looking at the deadline, so there is at least one attempt. The
        // result is the byte count, a negative error, or kRecepcaoIncompleta when time ran out; a
        // wait already begun can overrun the limit by up to 200 ms.
        for (;;) {
            int32_t r = RecebeTrnNavro(buf, maximo, msg, nullptr);
            if (r != kRecepcaoIncompleta || AgoraMs() >= limite) return r;
            AguardaDadosCanalNavro(200);
        }
    }

    int32_t vivos = 0;
};

// Interrupts the thread that made it with a signal every 50 ms, for at most 3 s: a wait
// that starts its time over on each interruption runs out only when the signals stop.
class SinaisPeriodicos {
public:
    SinaisPeriodicos() {
        struct sigaction sa {};
        // The handler does nothing, but it has to exist: the default action of SIGUSR1 ends the
        // process.
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no SA_RESTART: the waits see EINTR
        sigaction(SIGUSR1, &sa, &anterior_);
        // Taken before the helper thread starts, because pthread_self inside the lambda would name
        // the helper. The object must not outlive the thread that made it.
        const pthread_t alvo = pthread_self();
        fio_ = std::thread([this, alvo] {
            for (int i = 0; i < 60 && !parar_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                pthread_kill(alvo, SIGUSR1);
            }
        });
    }
    ~SinaisPeriodicos() {
        // The helper is stopped and joined before the old handler returns; a signal sent after
        // that could meet the default action and kill the test. The join can take one 50 ms sleep.
        parar_ = true;
        fio_.join();
        sigaction(SIGUSR1, &anterior_, nullptr);
    }

private:
    struct sigaction anterior_ {};
    std::atomic<bool> parar_{false};
    std::thread fio_;
};

GeradorResposta Eco(const std::string& dados, int32_t nid = -1) {
    // Captures by copy because the reply is built later, when the arguments are gone. With nid -1
    // the reply carries the number of the request it answers; another value replaces it.
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, B(dados), nid); };
}

TEST_F(TransporteInternoTest, ConnectSendReceive) {
    ServidorNavroFalso s;
    // The server's script is complete before Inicia, and its steps must match the order of the
    // client calls below.
    s.Aceita().Recebe().Responde(Eco("\x05Mabcd")).Recebe().Responde(Eco("again"), 130, true);
    s.Inicia();
    ASSERT_EQ(Abre(s.Porta()), 0);
    EXPECT_EQ(SocketNavroInternoAberto(), 1);
    // Connecting while the socket is already open succeeds.
    EXPECT_EQ(ConectaNavroInterna(const_cast<char*>("127.0.0.1"), s.Porta(), 3, nullptr), 0);
    ASSERT_EQ(EnviaTrnTransacao(1, 0x21, 0, "ABC", 4), 0);
    uint8_t buf[64];
    // Starts at 9 so that the 0 checked below proves the receive wrote the message code.
    uint16_t msg = 9;
    // Six bytes are the data of the reply alone, without the frame header: 0x05, 'M' and four
    // letters.
    ASSERT_EQ(Aguarda(buf, sizeof buf, &msg), 6);
    EXPECT_EQ(Bytes(buf, buf + 6), B("\x05Mabcd"));
    EXPECT_EQ(msg, 0);
    ASSERT_EQ(EnviaTrnTransacao(22, 0x22, 0, "D", 2), 0);
    ASSERT_EQ(Aguarda(buf, sizeof buf, &msg), 5);
    EXPECT_EQ(Bytes(buf, buf + 5), B("again"));
    ASSERT_TRUE(s.Termina()) << s.Falha();
    auto recebidas = s.Recebidas();
    ASSERT_EQ(recebidas.size(), 2u);
    // The opening request carries the announcement of the encryption.
    EXPECT_TRUE(recebidas[0].anunciaCripExt2);
    // Byte 3 holds the request code, the first argument of the send.
    EXPECT_EQ(recebidas[0].quadro[3], 1);
    EXPECT_EQ(NidRequisicao(recebidas[1]), 0x22);
}

TEST_F(TransporteInternoTest, ReplyOneByteAtATimeIsHandledWhenItsLastByteArrives) {
    ServidorNavroFalso s;
    const std::string dados(40, 'q');
    s.Aceita().Recebe().Responde(Eco(dados), 1, false, 5);
    s.Inicia();
    ASSERT_EQ(Abre(s.Porta()), 0);
    ASSERT_EQ(EnviaTrnTransacao(20, 3, 0, "x", 1), 0);
    uint8_t buf[64];
    uint16_t msg = 0;
    int32_t incompletas = 0, r;
    // The counter limits the loop should the reply never complete. Each partial receive must keep
    // the bytes it already has, or the later ones could not finish the frame.
    while ((r = RecebeTrnNavro(buf, sizeof buf, &msg, nullptr)) == kRecepcaoIncompleta && incompletas < 10000) {
        ++incompletas;
        EXPECT_EQ(AguardaDadosCanalNavro(3000), 1);
    }
    EXPECT_EQ(r, 40);
    // The frame has 70 bytes, 30 of header and 40 of data. The bound is far lower because several
    // bytes may be waiting at one read.
    EXPECT_GT(incompletas, 10);
    ASSERT_TRUE(s.Termina()) << s.Falha();
}

TEST_F(TransporteInternoTest, WaitReturnsAsSoonAsTheReplyArrives) {
    ServidorNavroFalso s;
    s.Aceita().Recebe().Espera(150).Responde(Eco("ok"));
    s.Inicia();
    ASSERT_EQ(Abre(s.Porta()), 0);
    ASSERT_EQ(EnviaTrnTransacao(20, 4, 0, "x", 1), 0);
    const int64_t inicio = AgoraMs();
    EXPECT_EQ(AguardaDadosCanalNavro(5000), 1);
    const int64_t decorrido = AgoraMs() - inicio;
    // The reply is due after 150 ms and the wait allows 5000; 2000 leaves room for a slow machine
    // and still shows that the wait ended early.
    EXPECT_LT(decorrido, 2000);
    uint8_t buf[8];
    uint16_t msg = 0;
    EXPECT_EQ(Aguarda(buf, sizeof buf, &msg), 2);
    // Nothing more is coming: the wait runs out.
    EXPECT_EQ(AguardaDadosCanalNavro(50), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
}

TEST_F(TransporteInternoTest, WrongNidIsDropped) {
    ServidorNavroFalso s;
    // The first reply carries 0x10 while the request went out as 0x11. It must be consumed without
    // reaching the caller, who sees the second one.
    s.Aceita().Recebe().Responde(Eco("stale", 0x10)).Responde(Eco("fresh"));
    s.Inicia();
    ASSERT_EQ(Abre(s.Porta()), 0);
    ASSERT_EQ(EnviaTrnTransacao(20, 0x11, 0, "x", 1), 0);
    uint8_t buf[16];
    uint16_t msg = 0;
    ASSERT_EQ(Aguarda(buf, sizeof buf, &msg), 5);
    EXPECT_EQ(Bytes(buf, buf + 5), B("fresh"));
    ASSERT_TRUE(s.Termina()) << s.Falha();
}

TEST_F(TransporteInternoTest, PeerCloseIsSeen) {
    ServidorNavroFalso s;
    s.Aceita().Recebe().Fecha();
    s.Inicia();
    ASSERT_EQ(Abre(s.Porta()), 0);
    ASSERT_EQ(EnviaTrnTransacao(20, 1, 0, "x", 1), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    char b[4];
    const int64_t limite = AgoraMs() + 3000;
    int32_t r = 0;
    // Zero means that nothing has arrived yet, so the loop goes on until the close is noticed or 3
    // s pass.
    while ((r = RecebeNavroInterna(b, 4, nullptr)) == 0 && AgoraMs() < limite)
        AguardaDadosNavroInterna(100);
    // -2 reports the close by the peer; once the socket is closed on this side, the same call
    // gives -1, as checked below.
    EXPECT_EQ(r, -2);
    EXPECT_EQ(StatusConexaoNavroInterna(), 1);
    // Through the framing: the receive fails and closes the channel.
    uint8_t buf[8];
    uint16_t msg = 0;
    EXPECT_EQ(RecebeTrnNavro(buf, sizeof buf, &msg, nullptr), -1);
    EXPECT_EQ(SocketNavroInternoAberto(), 0);
    EXPECT_EQ(RecebeNavroInterna(b, 4, nullptr), -1);
    EXPECT_EQ(EnviaNavroInterna(b, 4, nullptr), -1);
    EXPECT_EQ(ConexaoAtiva(), 0);
}

TEST_F(TransporteInternoTest, StrayBytesBeforeARequestAreDiscarded) {
    ServidorNavroFalso s;
    s.Aceita().EnviaBytes({'z', 'z', 'z'}).Recebe().Responde(Eco("real"));
    s.Inicia();
    ASSERT_EQ(Abre(s.Porta()), 0);
    char b[4];
    const int64_t limite = AgoraMs() + 3000;
    // Waits until the stray bytes have really arrived; checking earlier would find nothing to
    // discard and prove nothing.
    while (AguardaDadosNavroInterna(100) == 0 && AgoraMs() < limite) {
    }
    // This check is what drops the waiting bytes, and the connection still counts as active. Left
    // in place, they would be read as the start of the reply's header.
    EXPECT_EQ(ConexaoAtiva(), 1);
    EXPECT_EQ(RecebeNavroInterna(b, 4, nullptr), 0); // the three bytes are gone
    ASSERT_EQ(EnviaTrnTransacao(20, 5, 0, "x", 1), 0);
    uint8_t buf[8];
    uint16_t msg = 0;
    EXPECT_EQ(Aguarda(buf, sizeof buf, &msg), 4);
    ASSERT_TRUE(s.Termina()) << s.Falha();
}

TEST_F(TransporteInternoTest, RefusedConnect) {
    const uint16_t porta = PortaFechada();
    EXPECT_EQ(ConectaNavroInterna(const_cast<char*>("127.0.0.1"), porta, 2, nullptr), -4);
    EXPECT_EQ(SocketNavroInternoAberto(), 0);
    // The channel reports -1 where the transport itself gives -4.
    EXPECT_EQ(Abre(porta), -1);
    // Blocking form (no time-out) too.
    EXPECT_EQ(ConectaNavroInterna(const_cast<char*>("127.0.0.1"), porta, 0, nullptr), -4);
    EXPECT_EQ(SocketNavroInternoAberto(), 0);
    // The port stays held: no server, not even one asking for it by number, listens there.
    const int outro = AbreEscutaLoopback(porta, 8, nullptr);
    EXPECT_LT(outro, 0);
    // Reached with an open descriptor if the expectation above failed, so it is closed here.
    if (outro >= 0) close(outro);
}

TEST_F(TransporteInternoTest, ConnectTimesOut) {
    ServidorNavroFalso s(false);
    const int64_t inicio = AgoraMs();
    EXPECT_EQ(ConectaNavroInterna(const_cast<char*>("127.0.0.1"), s.Porta(), 1, nullptr), -4);
    const int64_t decorrido = AgoraMs() - inicio;
    // A refusal also gives -4, so the elapsed time is what shows that this was a time-out; 900
    // leaves some tolerance below the one second asked for.
    EXPECT_GE(decorrido, 900);
    EXPECT_LT(decorrido, 5000);
    EXPECT_EQ(SocketNavroInternoAberto(), 0);
}

TEST_F(TransporteInternoTest, WaitsKeepTheirTimeUnderSignals) {
    ServidorNavroFalso s;
    // The server stays silent but connected for longer than the wait, so neither data nor a close
    // can end it early.
    s.Aceita().Espera(2500);
    s.Inicia();
    ASSERT_EQ(Abre(s.Porta()), 0);
    {
        SinaisPeriodicos sinais;
        const int64_t inicio = AgoraMs();
        EXPECT_EQ(AguardaDadosCanalNavro(1000), 0);
        // A wait that began again at each signal would last the 3 s of signals and another second,
        // about 4 s, well over this bound.
        EXPECT_LT(AgoraMs() - inicio, 2000);
    }
    // Needed before the next part: connecting with the socket still open would return 0 at once
    // and test no wait.
    FechaCanalNavro();
    ServidorNavroFalso cheio(false);
    {
        SinaisPeriodicos sinais;
        const int64_t inicio = AgoraMs();
        EXPECT_EQ(ConectaNavroInterna(const_cast<char*>("127.0.0.1"), cheio.Porta(), 1, nullptr), -4);
        EXPECT_LT(AgoraMs() - inicio, 2000);
    }
    ASSERT_TRUE(s.Termina()) << s.Falha();
}

TEST_F(TransporteInternoTest, ProtocolFourExchange) {
    ServidorNavroFalso s;
    s.Aceita().Recebe().Responde(
        [](const RequisicaoDecodificada& req) {
            return MontaRespostaV4(req, 0, 0, 1, Bytes{6, 0, 1, 'k'});
        },
        129);
    s.Inicia();
    ASSERT_EQ(Abre(s.Porta()), 0);
    // The explicit length of 4 carries the zero byte inside the literal, and the request code
    // 0x0120 needs more than one byte.
    ASSERT_EQ(EnviaTrn4Transacao(0x0120, 0x33, 0, "\x06\x00\x01z", 4), 0);
    uint8_t buf[128];
    uint16_t resp = 9, req = 0;
    const int64_t limite = AgoraMs() + 5000;
    int32_t r;
    // Same polling as Aguarda, with the version-4 receive, which also returns the request code.
    while ((r = RecebeTrnNavro4(buf, sizeof buf, &resp, &req)) == kRecepcaoIncompleta && AgoraMs() < limite)
        AguardaDadosCanalNavro(200);
    // Here the count includes 32 bytes ahead of the four data bytes, unlike the version-1 receive,
    // which counts the data alone.
    EXPECT_EQ(r, 36);
    EXPECT_EQ(resp, 0);
    EXPECT_EQ(req, 0x0120);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    ASSERT_EQ(s.Recebidas().size(), 1u);
    EXPECT_EQ(s.Recebidas()[0].quadro[0], 0x00);
    EXPECT_EQ(s.Recebidas()[0].quadro[1], 0x04);
}

} // namespace
