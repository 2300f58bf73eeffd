// The SC-5000 PIN pad through the PIN-pad exports: NavPin selected with the model
// "SC-5000", the simulated PIN pad at the far end of a pseudo-terminal.
#include "devices/AmbienteNavPin.h"
#include "devices/PinPadSerial.h"
#include "support/DadosEstaticos.h"
#include "support/PinPadSerialSimulado.h"
#include "support/PseudoTerminal.h"

#include <unistd.h>

#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using Falha = PinPadSerialSimulado::FalhaCampo;

// Takes the length from the array and drops only the closing NUL. The frames below split a literal
// where a hex digit follows an escape: "\x03" "3" gives two bytes, while "\x033" would be read as
// one escape.
template <std::size_t N> std::string Bytes(const char (&s)[N]) {
    return std::string(s, N - 1);
}

// Drives the exports on one end of a pseudo-terminal while the simulated PIN pad answers on the
// other, following the script given to Define and recording the frames it receives. Each test
// calls PreparaSerial itself, so it can choose the line settings.
class PinPadSerialTest : public AmbienteNavPin {
  protected:
    void SetUp() override {
        ASSERT_TRUE(linha.aberto());
        // The slave's name is longer than 8 characters ("/dev/pts/N").
        ASSERT_GT(linha.caminho().size(), 8u);
    }
    // The model is written in small letters on purpose of matching: the selection has to work
    // whatever its case.
    void PreparaSerial(const std::string& configuracao = "9600,n,8,1") {
        Prepara(std::string(kIniNavPin) + "[PinPad]\nModelo=sc-5000\nPorta=" + linha.caminho() +
                "\nConfiguracao=" + configuracao + "\n");
    }

    // Declared before pinpad, which is built on it; members are destroyed in reverse order, so the
    // line outlives its user.
    PseudoTerminal linha;
    PinPadSerialSimulado pinpad{linha};
};

TEST_F(PinPadSerialTest, GoldenFramesOfOpenDisplayFieldAndClose) {
    PreparaSerial("baud=9600 parity=N data=8 stop=1");
    ASSERT_EQ(AbrePinPad(), 0);
    // The 8-byte answer was acknowledged with one ACK.
    EXPECT_EQ(pinpad.Acks(1), 1);
    // Opening again succeeds without sending anything: the list of frames below holds a single
    // P0002.
    EXPECT_EQ(AbrePinPad(), 0);
    std::string ola = "OLA";
    EXPECT_EQ(EscreveMensagemPinPad(ola.data()), 0);
    pinpad.Define({.campo = "123456789012"});
    char campo[16] = {};
    std::string pede = "DIGITE";
    // The maximum counts the closing NUL, so 9 leaves room for 8 of the 12 digits typed.
    EXPECT_EQ(LeCampoPinPad(pede.data(), 9, 0, campo), 0);
    EXPECT_STREQ(campo, "12345678");
    // One ACK for the answer to the open and one for the field.
    EXPECT_EQ(pinpad.Acks(2), 2);
    EXPECT_EQ(FechaPinPad(), 0);
    // The second close finds the port closed and sends no frame.
    EXPECT_EQ(FechaPinPad(), -6);

    // STX, command, ETX and the XOR of every byte after STX.
    const std::vector<std::string> esperados = {
        Bytes("\x02P0002\x03Q"),
        Bytes("\x02Z2\x1AOLA\x03" "3"),
        Bytes("\x02Z2\x1A" "DIGITE\x03" "c"),
        Bytes("\x02Z50106008\x03S"),
        Bytes("\x02Z2\x1A\x03q"),
        Bytes("\x02P0001\x03R"),
    };
    // Compares all frames in order. The last two show that a close first sends Z2 with no text and
    // then P0001.
    EXPECT_EQ(pinpad.Quadros(), esperados);
    // The 7 bytes run from STX to ETX, and STX is left out of the sum: 'P' ^ '0' ^ '0' ^ '0' ^ '2'
    // ^ 0x03 = 0x51, which is 'Q'.
    EXPECT_EQ(CalculaLrcSerial(reinterpret_cast<const uint8_t*>(esperados[0].data()), 7),
              static_cast<uint8_t>('Q'));
}

// A frame is written at most three times. After two NAKs the third write is accepted and the open
// gives 0; with three NAKs, a wrong check byte or silence the tries run out and it gives -12.
TEST_F(PinPadSerialTest, OpenFailures) {
    struct Caso {
        const char* nome;
        PinPadSerialSimulado::Roteiro roteiro;
        int32_t esperado;
        std::size_t quadros;
    } casos[] = {
        {"NAK three times", {.naks = 3}, -12, 3},
        {"NAK twice", {.naks = 2}, 0, 3},
        {"wrong check byte of the answer", {.checkErradoResposta = true}, -12, 3},
        {"silent", {.mudo = true}, -12, 3},
    };
    // The silent PIN pad's waits run out on a fast clock.
    PreparaSerial();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        pinpad.Define(c.roteiro);
        RelogioCorre(c.roteiro.mudo ? 100 : 1);
        // Frames add up over the rows, so each row counts from its own start.
        const std::size_t antes = pinpad.Quadros().size();
        EXPECT_EQ(AbrePinPad(), c.esperado);
        // A failed open closes the port again: Z2 and P0001 were tried on the way out.
        EXPECT_GE(pinpad.Quadros().size() - antes, c.quadros);
        if (c.esperado == 0) {
            // Only a successful open leaves the port open; closing it lets the next row begin with
            // a closed one.
            EXPECT_EQ(FechaPinPad(), 0);
        }
        pinpad.Define({});
    }
}

TEST_F(PinPadSerialTest, NakThreeTimesIsThreeWrites) {
    PreparaSerial();
    // More NAKs than the open and the close can use up (three commands, three writes each, make
    // 9), so no write is ever accepted.
    pinpad.Define({.naks = 100});
    EXPECT_EQ(AbrePinPad(), -12);
    // Open: three writes of P0002; then the close's Z2 and P0001, three each.
    const auto comandos = pinpad.Comandos();
    ASSERT_GE(comandos.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(comandos.begin(), comandos.begin() + 3),
              std::vector<std::string>(3, "P0002"));
    // The fourth command must already belong to the close, which shows that there is no fourth
    // try.
    EXPECT_NE(comandos[3], "P0002");
}

// A PIN pad that answers a frame with a stream of other bytes: each write waits for its ACK
// no longer than a silent PIN pad's, and the three tries run out.
TEST_F(PinPadSerialTest, OtherBytesInsteadOfTheAckUseUpTheTries) {
    PreparaSerial();
    pinpad.Define({.ruido = 3000});
    RelogioCorre(100);
    // steady_clock measures real time and is not affected by the faster clock that the program's
    // waits run on.
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(AbrePinPad(), -12);
    // The stream lasts three seconds; the tries end long before it.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2));
    RelogioCorre(1);
}

// What was typed on the PIN pad is left nowhere in the library's static data after the read.
TEST_F(PinPadSerialTest, TheTypedFieldIsWipedFromTheReceiveBuffer) {
    PreparaSerial();
    ASSERT_EQ(AbrePinPad(), 0);
    pinpad.Define({.campo = "86420975"});
    char campo[16] = {};
    std::string pede = "SENHA";
    ASSERT_EQ(LeCampoPinPad(pede.data(), 9, 0, campo), 0);
    EXPECT_STREQ(campo, "86420975");
    // Searches for the end of the typed digits only, so a copy whose beginning had been
    // overwritten would still be found.
    EXPECT_FALSE(DadosEstaticosContem("20975"));
    EXPECT_EQ(FechaPinPad(), 0);
}

// One open serves all the rows, so the device must remain usable after each fault. An unreadable
// frame gives -12, while "?" or an empty field gives -4.
TEST_F(PinPadSerialTest, FieldFaults) {
    struct Caso {
        const char* nome;
        PinPadSerialSimulado::Roteiro roteiro;
        int32_t maximo;
        int32_t esperado;
        // Null marks the row whose expected text is checked apart, as 99 nines.
        const char* campo;
    } casos[] = {
        {"noise before STX", {.falhaCampo = Falha::Ruido}, 5, 0, "1234"},
        {"pause after STX", {.falhaCampo = Falha::PausaAposStx}, 5, -12, ""},
        {"wrong check byte", {.falhaCampo = Falha::CheckErrado}, 5, -12, ""},
        {"question mark", {.campo = "?"}, 5, -4, ""},
        {"no data", {.campo = ""}, 5, -4, ""},
        {"no ETX", {.falhaCampo = Falha::SemEtx}, 5, -12, ""},
        {"maximum 1", {}, 1, -100, ""},
        {"maximum 101", {}, 101, -100, ""},
        {"maximum 100", {.campo = std::string(120, '9')}, 100, 0, nullptr},
    };
    PreparaSerial();
    ASSERT_EQ(AbrePinPad(), 0);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        pinpad.Define(c.roteiro);
        const std::size_t antes = pinpad.Quadros().size();
        char campo[128] = {};
        std::string pede = "VALOR";
        EXPECT_EQ(LeCampoPinPad(pede.data(), c.maximo, 0, campo), c.esperado);
        if (c.campo) {
            EXPECT_STREQ(campo, c.campo);
        } else {
            // 120 digits are typed with a maximum of 100: 99 are kept and the last place is for
            // the NUL.
            EXPECT_EQ(std::string(campo), std::string(99, '9'));
        }
        // A maximum of 1 or 101 is refused before anything is sent, not even the prompt.
        if (c.esperado == -100) {
            EXPECT_EQ(pinpad.Quadros().size(), antes);
        }
    }
}

TEST_F(PinPadSerialTest, TheFieldWaitRunsOnTheClock) {
    PreparaSerial();
    ASSERT_EQ(AbrePinPad(), 0);
    pinpad.Define({.semCampo = true});
    // The field never comes, so the read ends only when its wait runs out; at 100 times the speed
    // this must take under 5 real seconds.
    RelogioCorre(100);
    char campo[8] = {};
    std::string pede = "VALOR";
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(LeCampoPinPad(pede.data(), 5, 0, campo), -12);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    RelogioCorre(1);
}

TEST_F(PinPadSerialTest, SettingsAndState) {
    {
        SCOPED_TRACE("bad Configuracao");
        PreparaSerial("baud=fast");
        EXPECT_EQ(AbrePinPad(), -100);
        // The settings are checked before the line is used, so no frame goes out.
        EXPECT_TRUE(pinpad.Quadros().empty());
    }
    // Called by hand so that the second block can prepare again. gtest calls it once more at the
    // end of the test.
    TearDown();
    {
        SCOPED_TRACE("not open");
        PreparaSerial();
        // With the port closed each export has its own code: -6 for the close, -12 for the display
        // and -1 for the key.
        EXPECT_EQ(FechaPinPad(), -6);
        std::string t = "X";
        EXPECT_EQ(EscreveMensagemPinPad(t.data()), -12);
        EXPECT_EQ(LeTeclaPinPad(), -1);
    }
}

// The settings come as key=value words or as a comma list. Values left out become no parity, 8
// data bits and 1 stop bit, as "baud=4800" and "9600" show. Letters may be of either case, but
// parity must be a single letter, so "parity=NONE" is refused.
TEST(InterpretaConfiguracaoSerial, BothFormsAndRefusals) {
    struct Caso {
        const char* texto;
        bool aceito;
        int32_t baud = 0;
        plat::SerialParidade paridade = plat::SerialParidade::Nenhuma;
        int32_t dados = 0, parada = 0;
    } casos[] = {
        {"baud=9600 parity=N data=8 stop=1", true, 9600, plat::SerialParidade::Nenhuma, 8, 1},
        {"BAUD=19200 PARITY=e DATA=7 STOP=2", true, 19200, plat::SerialParidade::Par, 7, 2},
        {"baud=4800", true, 4800, plat::SerialParidade::Nenhuma, 8, 1},
        {"9600,n,8,1", true, 9600, plat::SerialParidade::Nenhuma, 8, 1},
        {"115200,O,7,2", true, 115200, plat::SerialParidade::Impar, 7, 2},
        {"9600", true, 9600, plat::SerialParidade::Nenhuma, 8, 1},
        {"baud=fast", false},
        {"speed=9600", false},
        {"9600,x,8,1", false},
        {"9600;n;8;1", false},
        {"baud=9600 parity=NONE", false},
        {"", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        LinhaSerial l;
        ASSERT_EQ(InterpretaConfiguracaoSerial(c.texto, l), c.aceito);
        // For a refused text only the refusal is checked, not what was left in l.
        if (!c.aceito) continue;
        EXPECT_EQ(l.baud, c.baud);
        EXPECT_EQ(l.paridade, c.paridade);
        EXPECT_EQ(l.bitsDados, c.dados);
        EXPECT_EQ(l.bitsParada, c.parada);
    }
}

TEST(ColetorQuadroSerial, FrameEndsAfterEtxAndNeverOverflows) {
    ColetorQuadroSerial q;
    // Bytes ahead of the STX are dropped without being stored, so n stays 0.
    for (uint8_t b : {uint8_t{'x'}, uint8_t{0x7F}}) EXPECT_EQ(q.Acrescenta(b), 0);
    EXPECT_EQ(q.n, 0u);
    const std::string quadro = PinPadSerialSimulado::Quadro("Z51987");
    int32_t r = 0;
    // Each byte replaces r, so the check below sees the result of the last one, the check byte
    // after ETX, which completes the frame.
    for (char c : quadro) r = q.Acrescenta(static_cast<uint8_t>(c));
    EXPECT_EQ(r, 1);
    // Room for two characters and the NUL: the field "987" that follows "Z51" is cut to "98".
    char campo[3];
    EXPECT_EQ(InterpretaCampoSerial(q, campo, sizeof campo), 0);
    EXPECT_STREQ(campo, "98");

    ColetorQuadroSerial cheio;
    r = cheio.Acrescenta(0x02);
    // No ETX ever comes, so the collector has to give up by itself with -1 once it is full. The
    // bound of 200 only keeps the loop from running on if it did not.
    for (int i = 0; i < 200 && r == 0; ++i) r = cheio.Acrescenta('7');
    EXPECT_EQ(r, -1);
    EXPECT_EQ(cheio.n, TAMANHO_QUADRO_SERIAL);
}

} // namespace
