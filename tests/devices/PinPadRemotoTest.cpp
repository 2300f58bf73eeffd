// The remote PIN pad: the simulated shared PIN-pad library does its device input and output
// through our two callbacks, which carry it to the fake peer over loopback TCP.
#include "CliNavro.h"
#include "devices/PinPadRemoto.h"
#include "devices/PontePPComp.h"
#include "devices/TipoPinPad.h"
#include "engine/ConfiguracaoNavro.h"
#include "foundation/ProcessoDll.h"
#include "support/HostRoteirizado.h"
#include "support/MemoriaEstatica.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadRemotoFalso.h"
#include "support/PinPadSimulado.h"
#include "support/RelogioAcelerado.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

namespace {

using Falha = PinPadRemotoFalso::Falha;

// Empties the buffer when there is one, so whoever reads it after the call finds an empty string
// and not leftovers.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// Runs the library against a fake peer in the same process. Prepara builds a folder with the
// settings and the simulated shared library, then configures the program with the peer's address;
// the tests then call the PIN pad exports or the two callbacks and read what the peer received.
class PinPadRemotoTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // The clock and its factor are global, so both go back to normal before the rest is taken
        // down and before another test runs.
        plat::RelogioDefineTeste(nullptr);
        relogio_acelerado::fator = 1;
        host.reset();
        // Ends the PIN pad before the state it relies on is reset. The simulated library and the
        // peer are still alive here, as fixture members are destroyed only after TearDown.
        FinalizaPinPad();
        ReiniciaPinPadRemoto();
        ReiniciaPontePPComp();
        ReiniciaTipoPinPad();
        ReiniciaConfiguracao();
    }
    // The order matters: the settings file and the library copy must be in the folder before the
    // program is initialized, since it is pointed at that folder.
    void Prepara(const std::string& endereco) {
        EscreveArquivoCrLf(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\nDiretorioBase=" + pasta.arquivo("estado") +
                               "\n[CliNavro]\nDiretorioTrace=" + pasta.arquivo("trace") +
                               "\n[PinPadCompartilhado]\nPorta=\n");
        std::filesystem::create_directories(pasta.arquivo("trace"));
        std::filesystem::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                                   pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        sim->DispositivoRemoto(true);
        plat::RelogioDefineTeste(&relogio_acelerado::kRelogio);
        // Makes the temporary folder the program's own, where the library copy was just placed.
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        // Kept in a named string because textos holds a pointer into it during the call.
        const std::string ini = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini.c_str()};
        InicializaCliNavro(1, const_cast<char**>(textos));
        // The export takes writable char pointers, hence std::string objects and data() instead of
        // literals.
        std::string servidor = "127.0.0.1", loja = "00000001", terminal = "TERM0001";
        // Address and port arrive in the parameter text. The settings file leaves Porta empty, so
        // the "COM3" that the peer later sees comes from here.
        std::string parametros = "[EnderecoPinPad=" + endereco + ";PortaPinPad=COM3]";
        ASSERT_EQ(ConfiguraIntNavroEx(servidor.data(), loja.data(), terminal.data(), 0,
                                      parametros.data(), ColetaNula, ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    void PreparaPar() { Prepara("127.0.0.1:" + std::to_string(par.porta())); }
    // Requests from the n-th on.
    std::vector<PinPadRemotoFalso::Pedido> Desde(std::size_t n) {
        const auto v = par.Pedidos();
        // Clamping n keeps the start inside the vector: with 2 requests and n = 5 the result is
        // empty.
        return {v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())), v.end()};
    }

    // Declared first and so destroyed last: the peer outlives the library, the folder and the
    // host.
    PinPadRemotoFalso par;
    PastaTemporaria pasta;
    std::unique_ptr<PinPadSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
};

using Campos = std::vector<std::string>;

TEST_F(PinPadRemotoTest, OpenDisplayQuestionAndCloseThroughThePeer) {
    PreparaPar();
    // Requests made during preparation are left out by counting from here.
    const std::size_t inicio = par.Pedidos().size();
    ASSERT_EQ(AbrePinPad(), 0);
    auto pedidos = Desde(inicio);
    ASSERT_EQ(pedidos.size(), 1u);
    // "650" NUL "COM3" NUL, unscrambled by the peer.
    EXPECT_EQ(pedidos[0].campos, (Campos{"650", "COM3"}));
    // Three digits and a NUL, then four letters and a NUL: 4 + 5 = 9 bytes.
    EXPECT_EQ(pedidos[0].tamanho, 9u);

    std::string texto = "REMOTO";
    EXPECT_EQ(EscreveMensagemPinPad(texto.data()), 0);
    pedidos = Desde(inicio);
    ASSERT_EQ(pedidos.size(), 2u);
    ASSERT_EQ(pedidos[1].campos.size(), 2u);
    EXPECT_EQ(pedidos[1].campos[0], "653");
    // Only looks for the text inside the field, so padding around it does not matter.
    EXPECT_NE(pedidos[1].campos[1].find("REMOTO"), std::string::npos);

    const int32_t antes = par.Desconexoes();
    EXPECT_EQ(FechaPinPad(), 0);
    EXPECT_EQ(Desde(inicio).back().campos, Campos{"651"});
    EXPECT_GT(par.Desconexoes(antes + 1), antes);

    // A question opens the device, reads the key ("0": yes) and closes it again.
    par.Define(0, "0");
    const std::size_t pergunta0 = par.Pedidos().size();
    std::string pergunta = "CONFIRMA?";
    EXPECT_EQ(LeSimNaoPinPad(pergunta.data()), 1);
    std::vector<std::string> codigos;
    // A request without fields becomes an empty code, which avoids indexing an empty vector.
    for (const auto& p : Desde(pergunta0)) codigos.push_back(p.campos.empty() ? "" : p.campos[0]);
    ASSERT_GE(codigos.size(), 4u);
    EXPECT_EQ(codigos.front(), "650");
    // The key read, 654, must lie among the requests; its exact position and the total number are
    // left open.
    EXPECT_NE(std::find(codigos.begin(), codigos.end(), "654"), codigos.end());
    EXPECT_EQ(codigos.back(), "651");
    EXPECT_GT(par.Desconexoes(antes + 2), antes + 1);
}

TEST_F(PinPadRemotoTest, CallbackFailures) {
    PreparaPar();
    char dados[] = "X";
    // Puts the link in the closed state that the next checks rely on.
    ASSERT_EQ(FechaPinPad(), 0);
    // Not connected.
    EXPECT_EQ(ComandaDispositivoRemoto(653, dados), 15);
    EXPECT_EQ(ComandaDispositivoRemoto(651, dados), 15);
    char buffer[41] = {};
    EXPECT_EQ(LeDispositivoRemoto(40, 654, 0, 0, nullptr, buffer), 15);
    // Codes not handled.
    EXPECT_EQ(ComandaDispositivoRemoto(655, dados), 11);
    // Length 40 with the same code gave 15 above, while 39 gives 11. The length is therefore also
    // checked before the link.
    EXPECT_EQ(LeDispositivoRemoto(39, 654, 0, 0, nullptr, buffer), 11);

    struct Caso {
        const char* nome;
        Falha falha;
        int32_t esperado;
    } casos[] = {
        {"silent peer", Falha::Mudo, 1},
        {"reply over 2048 bytes", Falha::Longa, 31},
        {"reply without a result", Falha::SemResultado, 31},
    };
    // Each row opens the link with a good reply, makes the peer fail on the next request and
    // checks the code returned for that failure.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        par.Define(0);
        ASSERT_EQ(ComandaDispositivoRemoto(650, dados), 0);
        par.Define(0, "", c.falha);
        // Only the silent peer makes the program wait for its timeout, so only that row speeds the
        // clock up.
        relogio_acelerado::fator = c.falha == Falha::Mudo ? 1000 : 1;
        const int32_t desconexoes = par.Desconexoes();
        EXPECT_EQ(ComandaDispositivoRemoto(653, dados), c.esperado);
        relogio_acelerado::fator = 1;
        // The link is dropped: the next write finds no socket.
        if (c.esperado != 31 || c.falha != Falha::SemResultado) {
            EXPECT_EQ(ComandaDispositivoRemoto(653, dados), 15);
            EXPECT_GT(par.Desconexoes(desconexoes + 1), desconexoes);
        } else {
            ComandaDispositivoRemoto(651, dados);
        }
    }

    // Reply data longer than the library's buffer: cut to its length.
    par.Define(0);
    ASSERT_EQ(ComandaDispositivoRemoto(650, dados), 0);
    par.Define(7, std::string(60, 'D'));
    char lido[48];
    // The filler shows where writing stopped. Of the 60 bytes sent, 40 are copied and position 40
    // still holds '#', so not even a NUL is written past the length.
    std::memset(lido, '#', sizeof lido);
    // The peer's result 7 is passed on unchanged, and the data is delivered along with it.
    EXPECT_EQ(LeDispositivoRemoto(40, 654, 0, 0, nullptr, lido), 7);
    EXPECT_EQ(std::string(lido, 40), std::string(40, 'D'));
    EXPECT_EQ(lido[40], '#');
}

// A field typed on the device (code 754) reaches the library's buffer and leaves no copy in
// the program's static memory.
TEST_F(PinPadRemotoTest, AReadLeavesNoAnswerInStaticMemory) {
    PreparaPar();
    char dados[] = "";
    ASSERT_EQ(ComandaDispositivoRemoto(650, dados), 0);
    // Built at run time, so the program's own data do not hold it.
    std::string trilha = "B4000000000000002^SILVA/JOAO^2812";
    trilha += std::to_string(2011234);
    // Checked beforehand, because a copy already in static memory would make the final check fail
    // for the wrong reason.
    ASSERT_FALSE(memoria_estatica::Contem(trilha));
    par.Define(0, trilha);
    char lido[128];
    // With this filler, the string comparison passes only if the read wrote the closing NUL
    // itself.
    std::memset(lido, '#', sizeof lido);
    EXPECT_EQ(LeDispositivoRemoto(sizeof lido, 754, 0, 0, nullptr, lido), 0);
    EXPECT_STREQ(lido, trilha.c_str());
    std::memset(lido, 0, sizeof lido);
    EXPECT_FALSE(memoria_estatica::Contem(trilha));
}

TEST_F(PinPadRemotoTest, AddressWithoutPortIsStoredWhole) {
    // 28 characters without a colon: the whole text is the host, and the port falls back to 4098.
    const std::string host28(28, 'h');
    Prepara(host28);
    EXPECT_STREQ(Configuracao().enderecoPinPad, host28.c_str());
    char host[65];
    uint16_t porta = 0;
    ASSERT_TRUE(SeparaEnderecoPinPadRemoto(Configuracao().enderecoPinPad, host, sizeof host, &porta));
    EXPECT_STREQ(host, host28.c_str());
    EXPECT_EQ(porta, 4098);
    // The name does not resolve: the open is a link failure.
    char dados[] = "";
    // Prepara already expected 0 with this address, so an unknown name is not refused at
    // configuration; it shows only at the open. The code is 31, not the 15 of a missing
    // connection.
    EXPECT_EQ(ComandaDispositivoRemoto(650, dados), 31);
}

// Without a colon the port is 4098. With one, a number from 1 to 65535 made only of digits must
// follow, so "pp:", "pp:0", "pp:65536" and "pp:12a" are refused, as is an empty host.
TEST(SeparaEnderecoPinPadRemoto, HostAndPort) {
    struct Caso {
        const char* texto;
        bool aceito;
        const char* host;
        uint16_t porta;
    } casos[] = {
        {"10.1.1.1", true, "10.1.1.1", 4098},
        {"pinpad.loja:5000", true, "pinpad.loja", 5000},
        {"pp:1", true, "pp", 1},
        {"pp:", false, "", 0},
        {"pp:0", false, "", 0},
        {"pp:65536", false, "", 0},
        {"pp:12a", false, "", 0},
        {":4098", false, "", 0},
        {"", false, "", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        char host[16] = {};
        uint16_t porta = 0;
        ASSERT_EQ(SeparaEnderecoPinPadRemoto(c.texto, host, sizeof host, &porta), c.aceito);
        if (!c.aceito) continue;
        EXPECT_STREQ(host, c.host);
        EXPECT_EQ(porta, c.porta);
    }
    // "abcd" needs 5 bytes with its NUL, so a buffer of 4 is refused and the name is not cut
    // short.
    char curto[4];
    uint16_t porta = 0;
    EXPECT_FALSE(SeparaEnderecoPinPadRemoto("abcd:1", curto, sizeof curto, &porta));
}

TEST(SeparaCamposRespostaRemoto, FieldsStopAtTheReply) {
    // The length 6 covers "654" and "0" with their NULs. The last two bytes lie outside the reply
    // and have no NUL after them, so they must not become a third field.
    const char resposta[] = {'6', '5', '4', 0, '0', 0, 'a', 'b'};
    const char* campos[10];
    EXPECT_EQ(SeparaCamposRespostaRemoto(resposta, 6, campos, 10), 2);
    EXPECT_STREQ(campos[0], "654");
    EXPECT_STREQ(campos[1], "0");
    // Unused slots point to empty strings rather than null, so a caller can read any of the ten
    // without a check.
    for (int i = 2; i < 10; ++i) EXPECT_STREQ(campos[i], "");
    // campos[0] still points to "654" from the first call; a reply of length 0 must reset it too.
    EXPECT_EQ(SeparaCamposRespostaRemoto(resposta, 0, campos, 10), 0);
    EXPECT_STREQ(campos[0], "");
}

} // namespace
