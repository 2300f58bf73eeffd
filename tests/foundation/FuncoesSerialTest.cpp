// Serial ports against a pseudo-terminal: the code under test opens the slave by its path,
// the test plays the device on the master.
#include "foundation/FuncoesSerial.h"

#include "PlatSerial.h"
#include "support/PseudoTerminal.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Relogio = std::chrono::steady_clock;

// The steady clock keeps the time limits below unaffected by changes to the system time.
int64_t MsDesde(Relogio::time_point inicio) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - inicio).count();
}

// A pseudo-terminal with its slave opened through SerialAbre (9600 8N1), closed at the end.
class PortaSerial : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs; porta is then 0 or
    // already open, and both cases are handled there.
    void SetUp() override {
        ASSERT_TRUE(pty.aberto());
        ASSERT_EQ(SerialAbre(&porta, pty.caminho().c_str(), 9600, 'n', 8, 1), 0);
        ASSERT_TRUE(SerialHandleValido(porta));
    }
    void TearDown() override {
        // A test may have closed the port itself, which sets porta to 0.
        if (SerialHandleValido(porta)) SerialFecha(&porta);
    }
    // A time-out and an error both come back as an empty string. Tests that must tell 0 from a
    // negative result call SerialLe directly.
    std::string Le(int32_t n, int32_t tempoMs) {
        std::string b(static_cast<std::size_t>(n), '\0');
        const int32_t r = SerialLe(porta, b.data(), n, tempoMs);
        return r > 0 ? b.substr(0, static_cast<std::size_t>(r)) : std::string();
    }
    PseudoTerminal pty;
    SerialHandle porta = 0;
};

} // namespace

TEST(SerialNome, DigitsNameComPortsAndOtherTextsStandAsGiven) {
    struct Caso {
        const char* porta;
        const char* nome;
    };
    const Caso casos[] = {
        {"3", "COM3:"},          {"9", "COM9:"},     {"10", "\\\\.\\COM10"},
        {"12", "\\\\.\\COM12"}, {"COM4", "COM4"},  {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"", ""},
    };
    for (const Caso& c : casos) {
        // Filled beforehand so that a result left unwritten shows up as "lixo".
        char buffer[32] = "lixo";
        EXPECT_STREQ(SerialNomePorta(c.porta, buffer, sizeof buffer), c.nome) << c.porta;
    }
    char buffer[32];
    const char* outro = "/dev/ttyACM1";
    // Text that is not a number comes back as the caller's own pointer, not through the buffer, so
    // the result lives only as long as that text.
    EXPECT_EQ(SerialNomePorta(outro, buffer, sizeof buffer), outro);
}

TEST(SerialNome, WindowsPortNamesMapToTheSerialDevices) {
    struct Caso {
        const char* porta;
        const char* dispositivo;
    };
    const Caso casos[] = {
        {"COM1", "/dev/ttyS0"},         {"COM3:", "/dev/ttyS2"},  {"com2", "/dev/ttyS1"},
        {"\\\\.\\COM12", "/dev/ttyS11"}, {"COM0", "COM0"},        {"COM", "COM"},
        {"COMX", "COMX"},               {"COM3x", "COM3x"},      {"COM12345", "COM12345"},
        {"/dev/pts/7", "/dev/pts/7"},
    };
    for (const Caso& c : casos) {
        char saida[64];
        plat::SerialNomeDispositivo(c.porta, saida, sizeof saida);
        EXPECT_STREQ(saida, c.dispositivo) << c.porta;
    }
    // Six bytes hold five characters and the NUL, so "/dev/ttyS11" is cut to "/dev/" instead of
    // overrunning the buffer.
    char curto[6];
    plat::SerialNomeDispositivo("COM12", curto, sizeof curto);
    EXPECT_STREQ(curto, "/dev/");
}

// A pseudo-terminal keeps the speed, the stop bits, the odd-parity bit and the raw mode it
// is given; it forces eight data bits and clears the parity enable.
TEST(SerialAbre, LineSettingsReachTheTerminal) {
    struct Caso {
        int32_t baud;
        char paridade;
        int32_t dados, parada;
        speed_t velocidade;
        bool impar, duasParadas;
    };
    // Small baud values are codes: 1 is 1200, 4 is 9600 and 8 is 115200. Values that are neither a
    // known code nor a supported rate, such as 9 and 300, fall back to 9600. Only a small 'o' sets
    // odd parity, and only 2 asks for two stop bits; 0 and 3 give one.
    const Caso casos[] = {
        {4, 'e', 7, 2, B9600, false, true},     {9, 'o', 8, 1, B9600, true, false},
        {300, 'n', 8, 1, B9600, false, false},  {115200, 'n', 5, 3, B115200, false, false},
        {8, 'x', 8, 2, B115200, false, true},   {1, 'O', 7, 1, B1200, false, false},
        {7, 'o', 7, 0, B57600, true, false},    {19200, 'e', 8, 2, B19200, false, true},
        {2400, 'o', 8, 1, B2400, true, false},  {6, 'n', 8, 1, B38400, false, false},
    };
    for (const Caso& c : casos) {
        PseudoTerminal pty;
        ASSERT_TRUE(pty.aberto());
        SerialHandle porta = 0;
        ASSERT_EQ(SerialAbre(&porta, pty.caminho().c_str(), c.baud, c.paridade, c.dados, c.parada), 0);
        termios t{};
        ASSERT_EQ(tcgetattr(pty.mestre(), &t), 0); // the master reports the slave's settings
        EXPECT_EQ(cfgetospeed(&t), c.velocidade) << c.baud;
        EXPECT_EQ(cfgetispeed(&t), c.velocidade) << c.baud;
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.impar) << c.baud;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.duasParadas) << c.baud;
        // Flow control, line editing, echo, signals and output processing must all be off, or
        // binary data would lose or change bytes such as CR, XON and Ctrl-C.
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(SerialFecha(&porta), 0);
    }
}

TEST(SerialAbre, FailuresLeaveNoHandle) {
    // Starts at a value that looks like a valid handle, so the 0 afterwards proves that the
    // failing call wrote it.
    SerialHandle porta = 77;
    EXPECT_EQ(SerialAbre(&porta, nullptr, 9600, 'n', 8, 1), -1);
    EXPECT_EQ(porta, 0);
    porta = 77;
    EXPECT_EQ(SerialAbre(&porta, "/dev/nao-existe-porta", 9600, 'n', 8, 1), -1);
    EXPECT_EQ(porta, 0);
    // A file that is not a terminal opens but refuses the line settings.
    char modelo[] = "/tmp/serialXXXXXX";
    // mkstemp writes the final name into modelo, which is why it is a writable array. Its
    // descriptor is closed since only the path is needed.
    const int fd = mkstemp(modelo);
    ASSERT_GE(fd, 0);
    close(fd);
    porta = 77;
    EXPECT_EQ(SerialAbre(&porta, modelo, 9600, 'n', 8, 1), -1);
    EXPECT_EQ(porta, 0);
    unlink(modelo);
    EXPECT_EQ(SerialAbre(nullptr, "COM1", 9600, 'n', 8, 1), -1);
}

TEST(SerialAbre, APortOpenIsNotShared) {
    if (geteuid() == 0) GTEST_SKIP() << "the administrator may open an exclusive terminal";
    PseudoTerminal pty;
    ASSERT_TRUE(pty.aberto());
    SerialHandle a = 0, b = 0;
    ASSERT_EQ(SerialAbre(&a, pty.caminho().c_str(), 9600, 'n', 8, 1), 0);
    // The refusal comes from the first handle still being open, so a must not be closed before
    // this line.
    EXPECT_EQ(SerialAbre(&b, pty.caminho().c_str(), 9600, 'n', 8, 1), -1);
    EXPECT_EQ(SerialFecha(&a), 0);
}

TEST(SerialHandle, InvalidHandlesAreRefused) {
    EXPECT_EQ(SerialHandleValido(0), 0);
    EXPECT_EQ(SerialHandleValido(-1), 0);
    // Validity is judged by the number alone: 5 passes although this test opened nothing.
    EXPECT_EQ(SerialHandleValido(5), 1);
    char b[4];
    for (SerialHandle h : {SerialHandle{0}, SerialHandle{-1}}) {
        EXPECT_EQ(SerialLe(h, b, 4, 10), -1);
        EXPECT_EQ(SerialEscreve(h, "ab", 2, 10), -1);
        EXPECT_EQ(SerialFecha(&h), -2);
        SerialLimpa(h);
    }
    EXPECT_EQ(SerialFecha(nullptr), -2);
}

// The length 12 is given because the text starts with a NUL. The literal is split before "abc"
// since those letters would otherwise be read as part of the \xFF escape.
TEST_F(PortaSerial, RawBytesGoBothWays) {
    // NUL, CR, LF, XON/XOFF, interrupt and 0xFF pass untouched in both directions.
    const std::string binario("\x00\x01\r\n\x11\x13\x03\x7F\xFF" "abc", 12);
    ASSERT_TRUE(pty.envia(binario));
    EXPECT_EQ(Le(12, 500), binario);

    // A wait of 0 does not cut the write short; all 12 bytes go out.
    EXPECT_EQ(SerialEscreve(porta, binario.data(), 12, 0), 12);
    EXPECT_EQ(pty.recebe(12, 1000), binario);
    EXPECT_EQ(SerialEscreve(porta, "Z", 1, 100), 1);
    EXPECT_EQ(pty.recebe(1, 1000), "Z");
    const std::string longo(3000, 'q');
    // The master is read only after this call returns, so the text has to fit in the
    // pseudo-terminal's own buffer.
    EXPECT_EQ(SerialEscreve(porta, longo.data(), 3000, 1000), 3000);
    EXPECT_EQ(pty.recebe(3000, 2000), longo);

    // The error codes differ: -3 for nothing to write, -2 for a null buffer, and -1 for a bad
    // handle. The last check confirms that neither call sent a byte.
    EXPECT_EQ(SerialEscreve(porta, "x", 0, 0), -3);
    EXPECT_EQ(SerialEscreve(porta, nullptr, 3, 0), -2);
    EXPECT_EQ(pty.recebe(1, 50), "");
}

TEST_F(PortaSerial, SilentLineTimesOutAfterTheWait) {
    char b[16];
    const auto inicio = Relogio::now();
    EXPECT_EQ(SerialLe(porta, b, 16, 200), 0);
    const int64_t ms = MsDesde(inicio);
    // The lower bound leaves 10 ms for timer rounding, and the upper one leaves room for a busy
    // machine.
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 1000);
}

TEST_F(PortaSerial, ReadEndsOnceTheBytesAskedCame) {
    ASSERT_TRUE(pty.envia("12345678"));
    const auto inicio = Relogio::now();
    EXPECT_EQ(Le(5, 3000), "12345");
    EXPECT_LT(MsDesde(inicio), 1000);
    // The three bytes not asked for stay queued. This read wants five, gets "678" and ends on its
    // 100 ms wait, returning the part it has.
    EXPECT_EQ(Le(5, 100), "678");
}

TEST_F(PortaSerial, ReadWaitsBetweenPiecesAndStopsAtTheGap) {
    std::thread dispositivo([this] {
        pty.envia("ab");
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        pty.envia("cd");
    });
    const auto inicio = Relogio::now();
    // 1000 bytes at 1 ms each would allow more than a second in all; the 250 ms gap
    // after the last piece ends the read.
    EXPECT_EQ(Le(1000, 250), "abcd");
    const int64_t ms = MsDesde(inicio);
    dispositivo.join();
    // The second piece comes at about 80 ms and the gap runs from there, ending near 330 ms. A
    // wait counted from the start would end near 250 and fail the 320 bound.
    EXPECT_GE(ms, 80 + 240);
    EXPECT_LT(ms, 1000);
}

TEST_F(PortaSerial, PurgeDropsWhatWaits) {
    ASSERT_TRUE(pty.envia("velho"));
    // Gives the bytes time to reach the port's input queue; any that arrived after the purge would
    // still be read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SerialLimpa(porta);
    EXPECT_EQ(Le(8, 50), "");
    ASSERT_TRUE(pty.envia("novo"));
    EXPECT_EQ(Le(4, 500), "novo");
}

TEST_F(PortaSerial, CloseClearsTheHandle) {
    // Keeps the old descriptor number. Nothing may be opened before the last read, because the
    // system could hand out the same number again.
    SerialHandle copia = porta;
    EXPECT_EQ(SerialFecha(&porta), 0);
    EXPECT_EQ(porta, 0);
    EXPECT_EQ(SerialFecha(&porta), -2);
    char b[2];
    EXPECT_EQ(SerialLe(porta, b, 2, 10), -1);
    // The closed descriptor no longer takes time-outs.
    EXPECT_EQ(SerialLe(copia, b, 2, 10), -2);
}

// The time-outs left by opening: a read returns what has arrived at once, or waits up
// to 500 ms for a first byte.
TEST_F(PortaSerial, OpenedPortReadsWhatArrivedOrWaitsHalfASecond) {
    char b[64];
    auto inicio = Relogio::now();
    // SerialLe takes a wait of its own, so this test calls the layer below to see the settings
    // that opening left.
    EXPECT_EQ(plat::SerialSOLe(porta, b, 64), 0);
    int64_t ms = MsDesde(inicio);
    EXPECT_GE(ms, 490);
    EXPECT_LT(ms, 1500);

    ASSERT_TRUE(pty.envia("xyz"));
    // Lets all three bytes arrive, since this read returns with whatever is there and does not
    // wait for 64.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    inicio = Relogio::now();
    ASSERT_EQ(plat::SerialSOLe(porta, b, 64), 3);
    EXPECT_EQ(std::string(b, 3), "xyz");
    EXPECT_LT(MsDesde(inicio), 200);

    std::thread dispositivo([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pty.envia("k");
    });
    inicio = Relogio::now();
    EXPECT_EQ(plat::SerialSOLe(porta, b, 64), 1);
    ms = MsDesde(inicio);
    dispositivo.join();
    EXPECT_GE(ms, 90);
    // The byte comes at about 100 ms; staying under 450 shows that it ended the half-second wait
    // early.
    EXPECT_LT(ms, 450);
}
