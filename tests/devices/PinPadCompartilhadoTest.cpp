// The shared PIN-pad library through the exports: the simulated libvdppemv is found beside
// the library by its configured name, driven by a scripted host; PIN blocks are checked
// with the OpenSSL oracle.
#include "CliNavro.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "session/TabelaFuncoesPinPad.h"
#include "devices/TipoPinPad.h"
#include "devices/ppcomp.h"
#include "messages/CartaoCapturado.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/Configuracao.h"
#include "session/Ajustes.h"
#include "session/ArmazemCampos.h"
#include "session/PassoFluxo.h"
#include "session/PontoAborto.h"
#include "engine/ExportacoesPinPad.h"
#include "engine/PassosCartao.h"
#include "engine/PassosColeta.h"
#include "engine/ServicosModulos.h"
#include "session/DialogoHost.h"
#include "session/EstatisticasRedecard.h"
#include "foundation/FuncoesString.h"
#include "foundation/NumerosDatas.h"
#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "foundation/rotaux.h"
#include "support/CartaoSeguroTeste.h"
#include "support/HostRoteirizado.h"
#include "support/LeitorSemContatoSimulado.h"
#include "support/PastaTemporaria.h"
#include "support/OraculoDes.h"
#include "support/PinPadSimulado.h"
#include "support/PseudoTerminal.h"
#include "PlatRelogio.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Serves only as the collection callback that ConfiguraIntNavro demands. It hands back an empty
// answer and 0, and checks the buffer first because it may be called with none. The answers the
// tests script come from the HostRoteirizado that Configura builds afterwards.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// Builds the path of one simulator build. An empty variante gives tests/libs/libvdppemv.so, while
// "sem_dukpt" gives tests/libs/sem_dukpt/libvdppemv.so. The file name is the same for every build,
// since the library looks for that one name; only the folder tells the builds apart.
std::string Simulador(const std::string& variante) {
    return std::string(CLINAVRO_BIN_DIR) + "/tests/libs/" + (variante.empty() ? "" : variante + "/") +
           "libvdppemv.so";
}

// The three constants describe one card and must change together: both tracks carry kPan, and many
// expectations are cut from them, such as the name between the two ^ signs, or the number that
// ends at '=' in track 2. SemDadosCartao also relies on this, because a search for kPan finds
// either track.
constexpr const char* kTrilha1 = "B4111111111111111^SILVA/JOAO^25121010000000000000";
constexpr const char* kTrilha2 = "4111111111111111=25121010000000000000";
constexpr const char* kPan = "4111111111111111";

namespace relogio {
// Simulated milliseconds, shared by all tests of the file and not set back between them, so only
// differences mean anything. Reading the clock itself moves it by 100 ms: a loop that waits for a
// 3000 ms limit ends after at most 30 readings, without any real waiting.
uint64_t agora = 0;
uint64_t Milissegundos() {
    return agora += 100;
}
// A pause only moves the simulated time on by its length and returns at once, so waits of seconds
// cost nothing while still counting towards the limits measured with Milissegundos.
void Dorme(uint32_t ms) {
    agora += ms;
}
// The calendar date stands still at 27 December 2026, 10:00, whatever agora has reached. It is the
// same day as the "20261227" that the tests pass as the transaction date.
void Agora(plat::DataHora& dh) {
    dh = plat::DataHora{2026, 12, 27, 10, 0, 0, 0, 0};
}
const plat::RelogioTeste kRelogio{Milissegundos, Dorme, Agora};
} // namespace relogio

// A library folder of the test's own: CliNavro.ini, the simulator placed as asked, the
// library configured with the host callbacks, then the scripted host.
class PinPadCompartilhadoTest : public ::testing::Test {
  protected:
    // Undoes the process-wide state, because the next test runs in the same process. The PIN pad
    // is finished before the bridge, the device type and the configuration are reset, so that
    // finishing still finds them as the test left them. The sim member goes later, when the
    // fixture is destroyed.
    void TearDown() override {
        plat::RelogioDefineTeste(nullptr);
        host.reset();
        FinalizaPinPad();
        ReiniciaPontePPComp();
        ReiniciaTipoPinPad();
        ReiniciaConfiguracao();
        if (!diretorioAntes.empty()) chdir(diretorioAntes.c_str());
    }
    // variante: the simulator build; beside: placed beside the library (else none there).
    void Prepara(const std::string& ini = "[PinPadCompartilhado]\nPorta=COM1\n",
                 const std::string& variante = "", bool beside = true, bool configura = true) {
        // The state and trace folders are placed inside the temporary folder, ahead of the
        // sections the test supplies. This keeps tests apart from one another and puts the files
        // written there within reach of SemDadosCartao, which scans that folder.
        std::string texto = "[SalvaEstado]\nDiretorioBase=" + pasta.arquivo("estado") +
                            "\n[CliNavro]\nDiretorioTrace=" + pasta.arquivo("trace") + "\n" + ini;
        // The literals use bare line feeds, and the file is written with CR LF: each '\n' gets a
        // '\r' in front of it, so "Porta=COM1\n" is stored as "Porta=COM1\r\n".
        std::string crlf;
        for (char c : texto) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"), crlf);
        fs::create_directories(pasta.arquivo("trace"));
        // The simulator is copied under the test's folder, so each test has a library file of its
        // own to load and script. The general information record is set before the library is
        // initialised, since it is read when the library loads. With beside false, sim stays null
        // and the test must not touch it.
        if (beside) {
            fs::copy_file(Simulador(variante), pasta.arquivo("libvdppemv.so"));
            sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
            sim->Info(0, 0, InfoGeral());
        }
        // The host's polls and the device waits run on the test clock.
        plat::RelogioDefineTeste(&relogio::kRelogio);
        // The test creates no libclinavro.so there. The path tells the library which folder it is
        // supposed to lie in, and that folder is where libvdppemv.so is then looked for, as
        // LoadsBesideTheLibraryOnly shows.
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        // Kept in a member rather than a local, because the array handed to InicializaCliNavro
        // points into this string, and because a test that reloads the shared library passes the
        // same path again.
        caminhoIni = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {caminhoIni.c_str()};
        InicializaCliNavro(1, const_cast<char**>(textos));
        if (configura) Configura();
    }
    // Configures the library and then puts a fresh host and an empty call log in place. The
    // arguments are named strings because the export takes writable char pointers. The ASSERT
    // leaves only this function, not the calling test, so after a failed configuration the test's
    // own lines still run with host unset.
    void Configura() {
        std::string servidor = "127.0.0.1", loja = "00000001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(servidor.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        // The old host is destroyed before the new one is built. A plain assignment of make_unique
        // would construct the second while the first still exists, and the first one's destructor
        // would then run last.
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        // Drops the calls made while loading and configuring, so that a test which looks at
        // front() or counts calls sees only those it caused itself.
        if (sim) sim->LimpaLog();
    }
    // The record is five fields of 20 characters, 100 in all: maker at offset 0, model at 20,
    // firmware at 40, the version text at 60 and the serial number at 80. Readers get each one
    // without its padding, so the serial number comes back as "SERIE0001".
    static std::string InfoGeral() {
        return PinPadSimulado::Fixo(20, "FABRICANTE") + PinPadSimulado::Fixo(20, "MODELO") +
               PinPadSimulado::Fixo(20, "FIRMWARE") + PinPadSimulado::Fixo(20, "1.07 4.10L") +
               PinPadSimulado::Fixo(20, "SERIE0001");
    }
    // Nothing under the folder holds the card's tracks or PAN.
    void SemDadosCartao() {
        // Walks every file below the test's folder and searches its raw bytes. Tests call
        // FinalizaPinPad first, so that what the library writes while finishing is searched as
        // well. The simulator's own .so is skipped, being a test binary and not something the
        // library wrote.
        for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) {
            if (!e.is_regular_file() || e.path().extension() == ".so") continue;
            std::ifstream f(e.path(), std::ios::binary);
            const std::string conteudo((std::istreambuf_iterator<char>(f)), {});
            // Two searches cover different remains: the number would reveal either track as well
            // as the PAN, while the name would reveal a piece of track 1 that had lost its number.
            EXPECT_EQ(conteudo.find(kPan), std::string::npos) << e.path();
            EXPECT_EQ(conteudo.find("SILVA/JOAO"), std::string::npos) << e.path();
        }
    }
    // A secure card table of one range for the card of the tests. Return fields: masked
    // number (type 2021), masked track 1 (2024) and track 2 (2025).
    void AtivaTabelaSegura() {
        // The range is chosen by the prefix "4111", which kPan matches and a number such as
        // 5500000000000004 does not. The fields are written in the table as 3021, 3024 and 3025
        // and reach the host as 2021, 2024 and 2025. The table must be stored first and restored
        // afterwards; only then is it expected to be active.
        DefinicaoTabelaTeste t;
        t.faixas = {{"4111", {{3021, "******"}, {3024, "******"}, {3025, "******"}}}};
        const std::string texto = ConstroiTabelaCartaoSeguro(t);
        ASSERT_EQ(GravaTabelaCartaoSeguro(texto.data(), static_cast<int32_t>(texto.size())),
                  static_cast<int32_t>(texto.size()));
        RestauraTabelaCartaoSeguro();
        ASSERT_EQ(TabelaCartaoSeguroAtiva(), 1);
    }
    // The library set up with the secure card table, and a chip card in the reader.
    void PreparaLeituraChip() {
        Prepara();
        AtivaTabelaSegura();
        // Card type 3 stands for a chip card. The removal after the read depends on it, and so
        // does the hand-off of 2090 and 2091.
        PinPadSimulado::Cartao cartao;
        cartao.tipo = 3;
        cartao.trilha1 = kTrilha1;
        cartao.trilha2 = kTrilha2;
        cartao.pan = kPan;
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    }
    // The host answers every interruption poll with "stop".
    void HostInterrompe() {
        // One queued answer serves one poll, so 50 are queued to outlast however many polls the
        // code makes before it gives up. The text "1" asks for a stop and "0" lets the operation
        // go on; both come with a normal return code, unlike COLETA_INTERROMPE.
        for (int i = 0; i < 50; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "1");
    }

    // The order of these members matters: they are destroyed from last to first, so the host goes
    // first, then the simulator's handle, and the folder that holds the simulator's file goes
    // last.
    PastaTemporaria pasta;
    std::string caminhoIni;
    std::string diretorioAntes;
    std::unique_ptr<PinPadSimulado> sim;
    std::unique_ptr<HostRoteirizado> host;
};

// ---- Loading ----

TEST_F(PinPadCompartilhadoTest, LoadsBesideTheLibraryOnly) {
    struct Caso {
        const char* nome;
        const char* variante;
        bool beside;
        bool naPastaCorrente;
        // 0 means loaded, -100 that no library was found beside this one, and -101 that the file
        // was found but lacks a required entry. Missing optional entries still give 0; each
        // function that needs one then reports it on its own.
        int32_t esperado;
    } casos[] = {
        {"beside", "", true, false, 0},
        {"current directory only", "", false, true, -100},
        {"without PP_GetDUKPT", "sem_dukpt", true, false, -101},
        {"without optional entries", "sem_opcionais", true, false, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Two separate folders let each case put the file where it wants it. Only lib is announced
        // to the library, so the case that fills just corrente proves that the current directory
        // is not searched.
        PastaTemporaria lib, corrente;
        if (c.beside) fs::copy_file(Simulador(c.variante), lib.arquivo("libvdppemv.so"));
        if (c.naPastaCorrente) fs::copy_file(Simulador(c.variante), corrente.arquivo("libvdppemv.so"));
        // The working directory is remembered because the loop moves into a temporary folder that
        // is removed at the end of each round. It must be restored before that, or the process
        // would be left standing in a deleted directory.
        char antes[4096];
        ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
        ASSERT_EQ(chdir(corrente.caminho().c_str()), 0);
        DefineCaminhosProcesso(lib.arquivo("libclinavro.so"));
        EXPECT_EQ(CarregaBibliotecaPinPadCompartilhado("", 0), c.esperado);
        EXPECT_EQ(BibliotecaPinPadCarregada(), c.esperado == 0 ? 1 : 0);
        // Each feature refuses in its own terms when its entry is absent: the generic command and
        // AtivaLibEMV give PP_SEM_BIBLIOTECA, the emulation's card read -100, its serial number
        // -43, and the support question a plain 0. AtivaLibEMV is asked twice, to show that the
        // calls in between do not change its refusal.
        if (std::string(c.variante) == "sem_opcionais") {
            EXPECT_NE(EnderecoEntradaPP(EntradaPP::Open), nullptr);
            EXPECT_EQ(EnderecoEntradaPP(EntradaPP::StartGenericCmd), nullptr);
            EXPECT_EQ(ExecutaComandoGenericoPinPad(5, "ABC", nullptr, 0, nullptr), PP_SEM_BIBLIOTECA);
            EXPECT_EQ(AtivaLibEMV(1, ""), PP_SEM_BIBLIOTECA);
            EXPECT_EQ(LeCartaoSC5000(nullptr, 0, "ABC002", 0), -100);
            EXPECT_EQ(ObtemNumeroSerieSC5000(), -43);
            EXPECT_EQ(VerificaSuporteDefineWKPAN(1, 1), 0);
            EXPECT_EQ(AtivaLibEMV(1, ""), PP_SEM_BIBLIOTECA);
        }
        // Unloading inside the loop matters: the next case has to load its own copy, and a library
        // still loaded from the last round would hide a failed search.
        DescarregaBibliotecaPinPadCompartilhado();
        ASSERT_EQ(chdir(antes), 0);
    }
}

TEST_F(PinPadCompartilhadoTest, WithoutTheLibraryEveryOperationGives18) {
    Prepara("[PinPadCompartilhado]\nPorta=COM1\n", "", false);
    EXPECT_EQ(AbrePinPad(), PP_SEM_BIBLIOTECA);
    EXPECT_EQ(FechaPinPad(), PP_SEM_BIBLIOTECA);
    std::string texto = "OLA";
    EXPECT_EQ(EscreveMensagemPinPad(texto.data()), PP_SEM_BIBLIOTECA);
    EXPECT_EQ(VerificaPresencaPinPad(), 0);
    char t1[129], t2[129];
    EXPECT_EQ(LeCartaoDireto(texto.data(), t1, t2), PP_SEM_BIBLIOTECA);
    // The question falls back to the operator.
    EXPECT_EQ(LeSimNaoPinPad(texto.data()), 0);
    // The check that the list is not empty has to be an ASSERT, as back() on an empty vector is
    // undefined. The PIN pad cannot show the question, so the fault is told to the operator as a
    // wait message.
    ASSERT_FALSE(host->ChamadasDe(CMD_MENSAGEM_ESPERA).empty());
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "Erro Pinpad");
}

TEST_F(PinPadCompartilhadoTest, PortAndRemoteSettings) {
    {
        SCOPED_TRACE("empty Porta");
        Prepara("[PinPadCompartilhado]\nPorta=\n");
        // The missing port is noticed before the device library is called, which is why PP_Open
        // must be absent from the log and not merely have failed.
        EXPECT_EQ(AbrePinPad(), PP_SEM_PORTA);
        EXPECT_FALSE(sim->Chamou("PP_Open"));
    }
}

TEST_F(PinPadCompartilhadoTest, RemoteDeviceOpensWithoutAPortAndTalksThroughTheHost) {
    Prepara("[PinPadCompartilhado]\nPorta=\nRemoto=1\n");
    EXPECT_EQ(AbrePinPad(), 0);
    // Chamadas returns what follows the opening parenthesis of a logged call, then the return
    // code. So ")=0" means PP_Open was called with an empty argument and succeeded: a remote
    // device gets no port name.
    EXPECT_EQ(sim->Chamadas("PP_Open").back(), ")=0");
    std::string texto = "REMOTO";
    EXPECT_EQ(EscreveMensagemPinPad(texto.data()), 0);
    const auto traf = host->ChamadasDe(CMD_MENSAGEM_CLIENTE);
    ASSERT_FALSE(traf.empty());
    // The text travels to the host behind its length in three digits: "REMOTO" has 6 characters,
    // hence "006REMOTO".
    EXPECT_EQ(traf.back().dados, "006REMOTO");
}

TEST_F(PinPadCompartilhadoTest, AlreadyOpenCountsAsOpen) {
    Prepara();
    // The device answers 14, meaning that it is open already. The export turns this into success,
    // so a caller need not track whether an earlier operation left the PIN pad open.
    sim->Roteiro("PP_Open", "14");
    EXPECT_EQ(AbrePinPad(), 0);
    EXPECT_TRUE(sim->Aberto());
}

TEST_F(PinPadCompartilhadoTest, InformationRecordIsReadAtLoadAndTheDeviceClosed) {
    // Configuration is held back and then done explicitly, so that the reading of the record at
    // load is visibly what fills the texts. They are numbered from 1 in record order; text 4 is
    // the field at offset 60. Reading needs an open device, and it is closed again afterwards.
    Prepara("[PinPadCompartilhado]\nPorta=COM1\n", "", true, false);
    Configura();
    EXPECT_STREQ(NumeroSeriePinPad(), "SERIE0001");
    EXPECT_STREQ(TextoInformacaoPinPad(4), "1.07 4.10L");
    EXPECT_FALSE(sim->Aberto());
}

TEST_F(PinPadCompartilhadoTest,
       InformationRecordSelectsThePinPadsFolderAndMarksWhatTheServerWasNotTold) {
    Prepara();
    EXPECT_NE(DiretorioChaves(kParPinPad).find("SERIE0001"), std::string::npos)
        << DiretorioChaves(kParPinPad);
    // The mark comes from comparing the current record and the date with what was last stored as
    // sent to this server. In a fresh folder nothing is stored, so the answer is 1 until the test
    // stores both.
    EXPECT_EQ(InformacoesPinPadAlteradas(), 1); // never reported

    // Reported today as it stands: a new load finds nothing changed.
    std::vector<uint8_t> registro(kTamanhoInformacoesPinPad);
    MontaRegistroInformacoesPinPad(registro.data());
    ASSERT_EQ(GravaInformacoesPinPadEnviadas(registro.data(), ServidorInformacoesPinPad()), 0);
    char hoje[9];
    // Eight digits and the terminator. The day is taken from the library's own clock, so that it
    // equals the one the next load compares against.
    ObtemDataHoraAtual(nullptr, hoje, nullptr);
    ASSERT_EQ(GravaDataInformacoesPinPad(hoje), 0);
    // The comparison is made at load, so the bridge is reset and the library loaded again to have
    // it repeated on the stored files. An ASSERT inside the lambda leaves only the lambda, not the
    // test.
    const auto recarrega = [&] {
        ReiniciaPontePPComp();
        ASSERT_EQ(CarregaBibliotecaPinPadCompartilhado(caminhoIni.c_str(), 0), 0);
    };
    recarrega();
    EXPECT_EQ(InformacoesPinPadAlteradas(), 0);

    // Another acquirer entry 3, or a report of another day, marks it changed.
    sim->Info(3, 0, PinPadSimulado::Fixo(40, "ADQ3") + "00");
    recarrega();
    EXPECT_EQ(InformacoesPinPadAlteradas(), 1);
    // The record is built again after the reload, so it now includes the new acquirer entry.
    // Storing the earlier one would leave the mark at 1, and the check of the date alone further
    // down could not be told from it.
    MontaRegistroInformacoesPinPad(registro.data());
    ASSERT_EQ(GravaInformacoesPinPadEnviadas(registro.data(), ServidorInformacoesPinPad()), 0);
    recarrega();
    ASSERT_EQ(InformacoesPinPadAlteradas(), 0);
    // Only the date differs now: the stored record still matches, yet a report from another day is
    // enough to set the mark.
    ASSERT_EQ(GravaDataInformacoesPinPad("20000101"), 0);
    recarrega();
    EXPECT_EQ(InformacoesPinPadAlteradas(), 1);

    // Unreadable: the serial number is twenty zeros and names the folder.
    sim->Info(0, 31, "");
    // The scripted code 31 makes reading the record fail, and this call reads it again without a
    // reload. The key folder follows at once, because it is named after the serial number in
    // force, which is now the twenty zeros.
    ObtemInformacoesPinPad(1);
    EXPECT_STREQ(NumeroSeriePinPad(), "00000000000000000000");
    EXPECT_NE(DiretorioChaves(kParPinPad).find("00000000000000000000"), std::string::npos);
    EXPECT_EQ(InformacoesPinPadAlteradas(), 1);
}

// ---- Before configuration ----

TEST_F(PinPadCompartilhadoTest, EveryExportRefusesBeforeConfiguration) {
    Prepara("[PinPadCompartilhado]\nPorta=COM1\n", "", true, false);
    std::string t = "X";
    char a[129] = {}, b[129] = {};
    // A braced list is evaluated from left to right, so every export is called once in this order.
    // LeCampoPinPad and LeTeclaPinPad give -1 after configuration as well, as RepassePinPadTest
    // shows, so for those two the empty call log says more than the value.
    const int32_t r[] = {
        LeCartao(t.data()),
        LeCartaoDireto(t.data(), a, b),
        LeCartaoDiretoEx(t.data(), a, b, 1, nullptr),
        LeCartaoSeguro(t.data()),
        LeCartaoDiretoSeguro(t.data(), a, b, a, b, 1, nullptr),
        LeTrilhaChip(t.data()),
        LeTrilha3(t.data()),
        LeSenhaDireto(t.data(), a),
        LeSenhaDiretoEx(a, t.data(), nullptr, 0, nullptr),
        LeSenha(t.data()),
        VerificaPresencaPinPad(),
        LeSimNaoPinPad(t.data()),
        LeSimNaoPinPadInterativo(t.data()),
        AbrePinPad(),
        FechaPinPad(),
        EscreveMensagemPinPad(t.data()),
        EscreveMensagemPermanentePinPad(t.data()),
        LeCampoPinPad(t.data(), 4, 0, a),
        LeTeclaPinPad(),
    };
    for (int32_t v : r) EXPECT_EQ(v, -1);
    // The log was not cleared in this test, as Configura did not run. Its being empty therefore
    // shows two things: initialisation alone does not call the device, and the refusals come
    // before any device call.
    EXPECT_TRUE(sim->Log().empty());
}

// ---- Card exports ----

TEST_F(PinPadCompartilhadoTest, CardExportsHandTheTracks) {
    Prepara();
    std::string mensagem = "PASSE O CARTAO";
    struct Caso {
        const char* nome;
        std::string t1, t2;
        // The field types expected at the host, in order: 150 for track 1 and 151 for track 2. A
        // track that was not read is left out altogether instead of being handed over empty.
        std::vector<int32_t> tipos;
    } casos[] = {
        {"both tracks", kTrilha1, kTrilha2, {150, 151}},
        {"no track 1", "", kTrilha2, {151}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        host->resultados.clear();
        sim->Evento(PinPadSimulado::EventoMagnetico(c.t1, c.t2, ""));
        EXPECT_EQ(LeCartao(mensagem.data()), 0);
        std::vector<int32_t> tipos;
        for (const auto& r : host->resultados) tipos.push_back(r.tipoCampo);
        EXPECT_EQ(tipos, c.tipos);
        EXPECT_EQ(host->resultados.back().texto, c.t2);
    }
    // The display got the message and the device was closed after the read.
    // The first display found the device closed (15): it was opened and the text shown.
    const auto telas = sim->Chamadas("PP_DisplayEx");
    // Two entries must exist before they are indexed. The second one carries the length in front
    // of the text: "PASSE O CARTAO" is 14 characters, so the device receives "014PASSE O CARTAO".
    ASSERT_GE(telas.size(), 2u);
    EXPECT_EQ(telas[0], ")=15");
    EXPECT_EQ(telas[1], "014PASSE O CARTAO)=0");
    EXPECT_FALSE(sim->Aberto());

    host->resultados.clear();
    // The event holds all three tracks, yet one result is expected: LeTrilha3 hands over only
    // track 3, as type 152, and keeps the other two to itself.
    sim->Evento(PinPadSimulado::EventoMagnetico(kTrilha1, kTrilha2, "0123456789"));
    EXPECT_EQ(LeTrilha3(mensagem.data()), 0);
    ASSERT_EQ(host->resultados.size(), 1u);
    EXPECT_EQ(host->resultados[0].tipoCampo, 152);
    EXPECT_EQ(host->resultados[0].texto, "0123456789");

    // A key pressed instead of a card.
    host->resultados.clear();
    sim->Evento("2");
    EXPECT_EQ(LeCartao(mensagem.data()), PP_CANCELADO);
    EXPECT_TRUE(host->resultados.empty());

    // The direct form writes the tracks into the caller's buffers instead of calling the host.
    // Each buffer has 129 bytes, and the test wipes both after comparing them, since they hold
    // whole tracks.
    char t1[129] = {}, t2[129] = {};
    sim->Evento(PinPadSimulado::EventoMagnetico(kTrilha1, kTrilha2, ""));
    EXPECT_EQ(LeCartaoDireto(mensagem.data(), t1, t2), 0);
    EXPECT_STREQ(t1, kTrilha1);
    EXPECT_STREQ(t2, kTrilha2);
    ApagaBufferSeguro(t1, sizeof t1);
    ApagaBufferSeguro(t2, sizeof t2);
    FinalizaPinPad();
    SemDadosCartao();
}

TEST_F(PinPadCompartilhadoTest, SecureReadsFollowTheSecureCardTable) {
    Prepara();
    std::string mensagem = "PASSE";
    // The buffers start as "x" so that a value left untouched can be told from one written. A type
    // needs four digits and the terminator, hence 5 bytes.
    char c4[5] = "x", v4[257] = "x", c5[5] = "x", v5[257] = "x";
    // No active table and no server to bring one.
    EXPECT_EQ(LeCartaoSeguro(mensagem.data()), NAVRO_SEM_COMUNICACAO);
    // The refusal comes before the device is asked for a card: without an active table the outputs
    // could not be masked, so no track should be read at all.
    EXPECT_FALSE(sim->Chamou("PP_StartCheckEvent"));

    AtivaTabelaSegura();
    sim->Evento(PinPadSimulado::EventoMagnetico(kTrilha1, kTrilha2, ""));
    EXPECT_EQ(LeCartaoSeguro(mensagem.data()), 0);
    // Gathers the types while checking each value: every output must have text, and none may
    // contain the full card number. The order matters too, because callers receive the outputs in
    // the order of the table.
    std::vector<int32_t> tipos;
    for (const auto& r : host->resultados) {
        tipos.push_back(r.tipoCampo);
        EXPECT_FALSE(r.texto.empty());
        EXPECT_EQ(r.texto.find(kPan), std::string::npos);
    }
    EXPECT_EQ(tipos, (std::vector<int32_t>{2021, 2024, 2025}));

    // The direct form keeps the types ending in 4 and 5; 2021 is dropped.
    EXPECT_EQ(LeCartaoDiretoSeguro(mensagem.data(), c4, v4, c5, v5, 5, nullptr), 0);
    EXPECT_STREQ(c4, "2024");
    EXPECT_STREQ(c5, "2025");
    EXPECT_STRNE(v4, "x");
    EXPECT_STRNE(v5, "x");

    // A card outside the table's ranges: the table's own result code.
    sim->Evento(PinPadSimulado::EventoMagnetico("", "5500000000000004=28121010000", ""));
    EXPECT_NE(LeCartaoSeguro(mensagem.data()), 0);

    // The chip-aware read hands the card type and status, then the outputs.
    host->resultados.clear();
    // A chip read with status 2, to have values that differ from each other in the two leading
    // results. Type 2090 must carry "3" and 2091 must carry "2"; the outputs of the table begin
    // only after them, at index 2.
    PinPadSimulado::Cartao cartao;
    cartao.tipo = 3;
    cartao.status = 2;
    cartao.trilha2 = kTrilha2;
    cartao.pan = kPan;
    sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    EXPECT_EQ(LeTrilhaChip(mensagem.data()), 0);
    ASSERT_GE(host->resultados.size(), 3u);
    EXPECT_EQ(host->resultados[0].tipoCampo, 2090);
    EXPECT_EQ(host->resultados[0].texto, "3");
    EXPECT_EQ(host->resultados[1].tipoCampo, 2091);
    EXPECT_EQ(host->resultados[1].texto, "2");
    EXPECT_EQ(host->resultados[2].tipoCampo, 2021);
    // Once the outputs have been handed over, the card record is emptied, so a later caller of
    // CartaoLidoPinPad cannot pick up the number of a finished read.
    EXPECT_STREQ(CartaoLidoPinPad().pan, "");
    EXPECT_FALSE(sim->Aberto());
    GravaTabelaCartaoSeguro("", 0);
    RestauraTabelaCartaoSeguro();
    FinalizaPinPad();
    SemDadosCartao();
}

namespace pausas {
// Counts the pauses, which the plain test clock does not do. Dorme still passes the time on to
// relogio, so both clocks share one running time. The counter is a global because the clock table
// takes plain function pointers, which cannot capture anything.
uint32_t contagem = 0;
void Dorme(uint32_t ms) {
    ++contagem;
    relogio::Dorme(ms);
}
const plat::RelogioTeste kRelogio{relogio::Milissegundos, Dorme, relogio::Agora};
} // namespace pausas

// A PIN pad that keeps answering 2 (a notification) waits as one that keeps processing:
// every round asks the host, pauses, and the host's stop ends it with PP_Abort. Without
// that, the 200 notifications would run unasked and unpaused.
TEST_F(PinPadCompartilhadoTest, ADeviceThatKeepsNotifyingIsStoppedByTheHost) {
    struct Caso {
        const char* nome;
        const char* entrada;
        int32_t resultado;
    } casos[] = {
        {"card read", "PP_GetCard", PP_CANCELADO},
        {"card removal after the read", "PP_RemoveCard", 0},
    };
    PreparaLeituraChip();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The scripts of both entries are emptied first, so that the 200 notifications set for one
        // case do not remain for the next. In a script, commas separate the successive answers, *n
        // repeats one n times, + repeats it without end, and text after a colon is delivered along
        // with the answer.
        sim->Roteiro("PP_GetCard", "");
        sim->Roteiro("PP_RemoveCard", "");
        sim->Roteiro(c.entrada, "2*200:AGUARDE,0");
        sim->LimpaLog();
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        // Three answers to go on and then one to stop. With one poll per round this allows exactly
        // four calls of the entry, which is the number checked below, and the three rounds that
        // went on must each have paused.
        for (int i = 0; i < 3; ++i)
            host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
        host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "1");
        // Must come after PreparaLeituraChip, because Prepara installs the plain clock and would
        // replace this one. The count is reset here so that earlier pauses do not add to the case.
        plat::RelogioDefineTeste(&pausas::kRelogio);
        pausas::contagem = 0;
        std::string mensagem = "PASSE";
        // The same stop has two outcomes. During the read it cancels, as no card was obtained.
        // During the removal the read has already succeeded, so only the wait ends and the result
        // stays 0.
        EXPECT_EQ(LeTrilhaChip(mensagem.data()), c.resultado);
        EXPECT_EQ(sim->Chamadas(c.entrada).size(), 4u);
        EXPECT_GE(pausas::contagem, 3u);
        EXPECT_TRUE(sim->Chamou("PP_Abort"));
        EXPECT_STREQ(CartaoLidoPinPad().trilha2, "");
    }
}

// A host abort thrown after a good read (here at the hand-off of the card type) leaves no
// card record behind until the next transaction. The export itself runs under no abort
// point; a caller that holds one (as the payment entry does) gets the abort thrown.
TEST_F(PinPadCompartilhadoTest, AHostAbortAfterTheChipReadLeavesNoCardRecord) {
    PreparaLeituraChip();
    host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    // Makes the result callback itself ask for the abort. Since interruption polls all answer "0",
    // the abort cannot happen any earlier than the first hand-off.
    host->RespondeResultado(COLETA_INTERROMPE);
    // Supplies the abort point that the export lacks. The abort is thrown out of
    // LeTrilhaChipInterno, caught at this point and turned into NAVRO_CANCELADO, which is how a
    // payment would see it.
    EXPECT_EQ(ExecutaSobPontoAborto([] { return LeTrilhaChipInterno("PASSE"); }), NAVRO_CANCELADO);
    ASSERT_FALSE(host->resultados.empty());
    // Proves where the abort struck: type 2090 is the first result handed over, so the read itself
    // had finished and the record had been filled before it was emptied.
    EXPECT_EQ(host->resultados[0].tipoCampo, 2090);
    const DadosCartaoPinPad& d = CartaoLidoPinPad();
    EXPECT_STREQ(d.pan, "");
    EXPECT_STREQ(d.trilha1, "");
    EXPECT_STREQ(d.trilha2, "");
    EXPECT_STREQ(d.pan2, "");
}

TEST_F(PinPadCompartilhadoTest, HostStopDuringTheCardWait) {
    Prepara();
    // 1 means that the device is still waiting, and + repeats it without end. No card can arrive,
    // so only the host's stop can end this read.
    sim->Roteiro("PP_CheckEvent", "1+");
    HostInterrompe();
    std::string mensagem = "PASSE";
    EXPECT_EQ(LeCartao(mensagem.data()), NAVRO_CANCELADO);
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    EXPECT_FALSE(sim->Aberto());
}

TEST_F(PinPadCompartilhadoTest, DirectReadStopsWhenInterruptedFromAnotherThread) {
    Prepara();
    sim->Roteiro("PP_CheckEvent", "1+");
    // Set once the read has returned. Without it the second thread would wait for good if the read
    // ended before reaching PP_CheckEvent, and join would hang the test instead of letting it
    // fail.
    std::atomic<bool> fim{false};
    // The second thread waits until the device has been polled at least once before it interrupts.
    // An earlier interruption would be cleared at the start of the read, and with a device that
    // answers 1 without end the read would then not be stopped.
    std::thread outra([&] {
        while (!fim && !sim->Chamou("PP_CheckEvent")) plat::Dorme(1);
        InterrompeLeCartaoDireto();
    });
    // An interruption before the read has no effect: the read clears the flag.
    InterrompeLeCartaoDireto();
    char t1[129] = {}, t2[129] = {};
    std::string mensagem = "PASSE";
    const int32_t r = LeCartaoDireto(mensagem.data(), t1, t2);
    fim = true;
    outra.join();
    EXPECT_EQ(r, NAVRO_CANCELADO);
    EXPECT_TRUE(sim->Chamou("PP_CheckEvent"));
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    EXPECT_STREQ(t1, "");
}


TEST_F(PinPadCompartilhadoTest, DirectReadExEndsAtItsSecondsLimit) {
    Prepara();
    // The device keeps waiting and no callback is passed, so the limit of 3 seconds is the only
    // thing that can end the read. More than three polls prove that it waited at all instead of
    // giving up straight away.
    sim->Roteiro("PP_CheckEvent", "1+");
    char t1[129] = {}, t2[129] = {};
    std::string mensagem = "PASSE";
    const int32_t r = LeCartaoDiretoEx(mensagem.data(), t1, t2, 3, nullptr);
    EXPECT_EQ(r, NAVRO_CANCELADO);
    // 3 s at 100 ms a poll (and the wait's pauses) is a bounded number of polls.
    const auto polls = sim->Chamadas("PP_CheckEvent").size();
    EXPECT_GT(polls, 3u);
    EXPECT_LT(polls, 40u);
}

TEST_F(PinPadCompartilhadoTest, MalformedDeviceOutputsAreReadErrors) {
    Prepara();
    struct Caso {
        const char* nome;
        // The output is the digit 1, then track 1 as two length digits and 76 characters, track 2
        // as two digits and 37, and track 3 as three digits and 104. The cases break one length
        // each: 99 where 37 is the width, "A0" which is no number, and 104 with only three
        // characters behind it.
        std::string evento;
    } casos[] = {
        {"track 2 length over its width", "1" + PinPadSimulado::Variavel(2, 76, kTrilha1) + "99" +
                                              std::string(37, '9') + "000" + std::string(104, ' ')},
        {"length not digits", "1A0" + std::string(76, ' ') + PinPadSimulado::Variavel(2, 37, kTrilha2) +
                                  "000" + std::string(104, ' ')},
        {"track 3 past the output", "1" + PinPadSimulado::Variavel(2, 76, kTrilha1) +
                                        PinPadSimulado::Variavel(2, 37, kTrilha2) + "104" + "123"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->Evento(c.evento);
        // Filled with "x" so that the check for an empty string shows the buffers being cleared on
        // failure, rather than never having been touched. One bad field spoils the whole output:
        // the tracks that were well formed are not returned either.
        char t1[129] = "x", t2[129] = "x";
        std::string mensagem = "PASSE";
        EXPECT_EQ(LeCartaoDireto(mensagem.data(), t1, t2), PP_ERRO_LEITURA);
        EXPECT_STREQ(t1, "");
        EXPECT_STREQ(t2, "");
    }
}

// ---- The full read ----

class LeituraCompletaTest : public PinPadCompartilhadoTest {
  protected:
    // Prepares a magnetic card with every field filled. The card stays in a member so that a test
    // can change single fields, but the change reaches the device only when SaidaCartao is called
    // again with the rebuilt output.
    void SetUp() override {
        Prepara();
        cartao.trilha1 = kTrilha1;
        cartao.trilha2 = kTrilha2;
        cartao.pan = kPan;
        cartao.servico = "101";
        cartao.validade = "251231";
        cartao.nome = "SILVA/JOAO";
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    }
    // Reads with fixed transaction data, which show up in the input of PP_StartGetCard: amount
    // "1500" as the twelve digits 000000001500, date 20261227 as 261227, time unchanged. Counted
    // from 0, the application is at offset 2, the amount at 4 and the date at 16. A
    // perguntaCancelamento of 1 makes code 13 ask before it gives up.
    int32_t Le(int32_t perguntaCancelamento = 0) {
        return LeCartaoPinPadCompartilhado(3, "1500", "20261227", "101010", 0, &ConsultaInterrupcaoHost,
                                           perguntaCancelamento);
    }
    PinPadSimulado::Cartao cartao;
};

TEST_F(LeituraCompletaTest, ReadsTheCardData) {
    cartao.tipo = 3;
    cartao.status = 1;
    cartao.campo340 = "ABCDEF";
    sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    ASSERT_EQ(Le(), 0);
    const DadosCartaoPinPad& d = CartaoLidoPinPad();
    EXPECT_EQ(d.tipoCartao, 3);
    EXPECT_EQ(d.statusChip, 1);
    // The number arrives by two ways that must agree: pan2 from the card number field of the
    // output, and panTrilha2 cut from track 2 before its '='.
    EXPECT_STREQ(d.pan2, kPan);
    EXPECT_STREQ(d.panTrilha2, kPan);
    EXPECT_STREQ(d.nome, "SILVA/JOAO");
    EXPECT_STREQ(d.campo340, "ABCDEF");
    EXPECT_EQ(CartaoChipPresente(), 1);
    // The 40-character input: acquirer 00, application 01, amount, date, time, version.
    EXPECT_EQ(sim->ChamadasAberto("PP_StartGetCard").front(), "0001000000001500261227101010000000000000)=0");
}

TEST_F(LeituraCompletaTest, Track2IsComposedFromTrack1) {
    struct Caso {
        const char* nome;
        std::string t1;
        const char* t2;
        const char* nome_;
    } casos[] = {
        {"16-digit PAN", "B4111111111111111^SILVA/JOAO^25121010000", "CMT:4111111111111111=2512101000000000", "SILVA/JOAO"},
        {"11 characters before ^", "B41111111111^SILVA/JOAO^25121010000", "", "SILVA/JOAO"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Track 2 and the name are emptied on the card, so both must be derived from track 1. From
        // "B4111111111111111^SILVA/JOAO^25121010000" come the number up to the first ^, an '=',
        // and the digits after the second ^ with zeros up to 16 characters. With only 11 digits
        // before the ^ no track 2 is composed, but the name is still taken.
        cartao.trilha1 = c.t1;
        cartao.trilha2 = "";
        cartao.nome = "";
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
        ASSERT_EQ(Le(), 0);
        EXPECT_STREQ(CartaoLidoPinPad().trilha2, c.t2);
        EXPECT_STREQ(CartaoLidoPinPad().nome, c.nome_);
    }
}

TEST_F(LeituraCompletaTest, RetryPolicy) {
    struct Caso {
        const char* nome;
        // The successive answers of PP_GetCard. "41,0" fails the first read and lets the second
        // succeed, so leituras, the number of PP_StartGetCard calls, is 2. A single "41" is used
        // where no second read may follow.
        const char* roteiro;
        // For these questions the answer "0" means yes and "1" means no. Its effect depends on the
        // question: yes to "Tentar novamente?" reads again, while yes to "Operacao Cancelada?"
        // ends the read with 13.
        std::vector<std::pair<int32_t, std::string>> respostas; // command, answer
        int32_t perguntaCancelamento;
        int32_t esperado;
        int32_t leituras;
        const char* pergunta;   // the question asked, if any
        const char* espera;     // the wait message shown, if any
        bool remocao;
    } casos[] = {
        {"41 retry question, yes", "41,0", {{CMD_PERGUNTA_SIM_NAO, "0"}}, 0, 0, 2,
         "41 - Erro de Leitura. Tentar novamente?", nullptr, false},
        {"41 retry question, no", "41", {{CMD_PERGUNTA_SIM_NAO, "1"}}, 0, 41, 1,
         "41 - Erro de Leitura. Tentar novamente?", nullptr, false},
        {"60 remove and read again", "60,0", {}, 0, 0, 2, nullptr,
         "60 - Cartao com Erro ou Mal Inserido", true},
        {"70 silently again", "70,0", {}, 0, 0, 2, nullptr, nullptr, true},
        {"13 asked on cancel, no reads again", "13,0", {{CMD_PERGUNTA_SIM_NAO, "1"}}, 1, 0, 2,
         "13 - Operacao Cancelada?", nullptr, false},
        {"13 asked on cancel, yes", "13", {{CMD_PERGUNTA_SIM_NAO, "0"}}, 1, 13, 1,
         "13 - Operacao Cancelada?", nullptr, false},
        {"103 insert the chip", "103,0", {}, 0, 0, 2, nullptr, "103 - Cartao com chip. Insira o cartao", false},
        {"71 refusal", "71", {}, 0, 71, 1, nullptr, "71 - Cartao nao Aceito. Retire o Cartao", true},
        {"unknown code", "99", {}, 0, 99, 1, nullptr, "Cartao nao Aceito. Retire o Cartao", true},
        {"answer cancel stops", "41", {{CMD_PERGUNTA_SIM_NAO, "0"}}, 0, 41, 1, nullptr, nullptr, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->LimpaLog();
        sim->Roteiro("PP_GetCard", c.roteiro);
        if (c.remocao) sim->Roteiro("PP_RemoveCard", "1,1,0");
        // A new host for every case, so that answers left in the queue or calls recorded in the
        // previous case do not leak into this one.
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        // This row sends its answer with return code 1 instead of 0: the operator cancelled the
        // question itself. The text "0" would mean yes, but it is ignored and the read ends with
        // 41. The row's empty pergunta would demand that nothing was asked, so it is checked
        // apart.
        const bool cancela = std::string(c.nome) == "answer cancel stops";
        for (const auto& [cmd, texto] : c.respostas) host->RespondeComando(cmd, texto, cancela ? 1 : 0);
        // The removal waits and the rounds poll the host; nothing stops them here.
        for (int i = 0; i < 20; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
        // Card present for the removal (chip read or notification).
        if (c.remocao) {
            sim->Roteiro("PP_GetCard", (std::string("2:Cartao,") + c.roteiro).c_str());
        }
        EXPECT_EQ(Le(c.perguntaCancelamento), c.esperado);
        EXPECT_EQ(static_cast<int32_t>(sim->ChamadasAberto("PP_StartGetCard").size()), c.leituras);
        const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
        if (c.pergunta) {
            ASSERT_FALSE(perguntas.empty());
            EXPECT_EQ(perguntas[0].dados, c.pergunta);
        } else if (!cancela) {
            EXPECT_TRUE(perguntas.empty());
        } else {
            EXPECT_EQ(perguntas.size(), 1u);
        }
        // Looks through all the wait messages, since the one expected need not be the last or the
        // only one shown during the retries.
        bool mostrou = false;
        for (const auto& e : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            if (c.espera && e.dados == c.espera) mostrou = true;
        if (c.espera) {
            EXPECT_TRUE(mostrou);
        }
        EXPECT_EQ(sim->Chamou("PP_RemoveCard"), c.remocao);
    }
}

TEST_F(LeituraCompletaTest, ReadErrorsAndPinsCountForTheAcquirerAndTheTestModeMarksTheYear) {
    // The counters run on through the whole process, so the test remembers where they stand and
    // checks the difference. Number 1 counts read errors and number 2 counts PINs entered.
    const int32_t erros = ObtemEstatisticaRedecard(1), senhas = ObtemEstatisticaRedecard(2);
    sim->Roteiro("PP_GetCard", "41,0");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    ASSERT_EQ(Le(), 0);
    EXPECT_EQ(ObtemEstatisticaRedecard(1), erros + 1);
    // The year's second digit is 4 in the acquirer's test mode.
    EXPECT_EQ(sim->ChamadasAberto("PP_StartGetCard").back().substr(16, 6), "261227");
    // Switching the test mode on changes only the date sent to the device: 261227 becomes 241227,
    // with month and day as before. The setting is global and is put back to 0 right after the
    // check, so that the rest of the test and the following ones see the normal year.
    AjustesEditaveis().emHomologacao = 1;
    ASSERT_EQ(Le(), 0);
    EXPECT_EQ(sim->ChamadasAberto("PP_StartGetCard").back().substr(16, 6), "241227");
    AjustesEditaveis().emHomologacao = 0;

    // A PIN entered counts on network 5, not on another network.
    sim->Senha("1234");
    char bloco[TAMANHO_BLOCO_SENHA_PP] = {};
    const char chave[] = "011234567890ABCDEF";
    // The second number is the total expected so far, not the step. Network 5 raises the counter
    // by 1; network 15 then reads a PIN as well, but the total must still be 1 above the start.
    for (const auto& [rede, soma] : {std::pair{5, 1}, std::pair{15, 1}}) { // running total
        DefineCodigoRede(rede);
        ASSERT_EQ(LeSenhaPPCompEx(chave, chave, kPan, bloco, nullptr, nullptr, 0, 0, 4, 8, nullptr,
                                  0, 0, 0),
                  SENHA_LIDA);
        EXPECT_EQ(ObtemEstatisticaRedecard(2), senhas + soma) << rede;
    }
}

TEST_F(LeituraCompletaTest, FirstAttemptWrongModeReadsAgainAsDebitWithoutAMessage) {
    // Marks this read as the first attempt. Code 70 then changes the application from 01 to 02 and
    // starts again at once. Without the mark, the same code goes through the card removal, as the
    // 70 row of RetryPolicy shows.
    DefinePrimeiraTentativaPinPad(1);
    sim->Roteiro("PP_GetCard", "70,0");
    ASSERT_EQ(Le(), 0);
    const auto inicios = sim->ChamadasAberto("PP_StartGetCard");
    ASSERT_EQ(inicios.size(), 2u);
    EXPECT_EQ(inicios[0].substr(2, 2), "01");
    EXPECT_EQ(inicios[1].substr(2, 2), "02");
    EXPECT_TRUE(host->ChamadasDe(CMD_MENSAGEM_ESPERA).empty());
    EXPECT_FALSE(sim->Chamou("PP_StartRemoveCard"));
}

TEST_F(LeituraCompletaTest, ADeviceThatFailsForeverIsStoppedByTheHostPoll) {
    // Code 70 reads again without asking the operator, so a device that repeats it would loop
    // without end. Only the poll between the rounds can break the loop: the first lets it go on,
    // the second stops it, hence the small bound on the number of reads.
    sim->Roteiro("PP_GetCard", "70+");
    host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
    host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "1");
    EXPECT_EQ(Le(), PP_CANCELADO);
    EXPECT_LE(sim->ChamadasAberto("PP_StartGetCard").size(), 3u);
}

TEST_F(LeituraCompletaTest, MalformedOutputsGive41AndStoreNothing) {
    // Each case damages one place of an output that is otherwise good. Counted from 0, the length
    // of track 1 is at 9, that of the card number at 233 and the three-digit one at 339. The last
    // gets 500 with only "ABC" behind it, and the cut at 200 removes everything from the card
    // number on.
    const std::string boa = PinPadSimulado::SaidaDe(cartao);
    struct Caso {
        const char* nome;
        std::string saida;
    } casos[] = {
        {"track 1 LL over 76", boa.substr(0, 9) + "99" + boa.substr(11)},
        {"PAN length not digits", boa.substr(0, 233) + "X6" + boa.substr(235)},
        {"LLL at 340 past the output", boa.substr(0, 339) + "500ABC"},
        {"cut short", boa.substr(0, 200)},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        // A read error leads to the retry question. Answering no keeps each case to one read, so
        // the 41 that is returned belongs to the damaged output.
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
        sim->SaidaCartao(c.saida);
        EXPECT_EQ(Le(), PP_ERRO_LEITURA);
        EXPECT_STREQ(CartaoLidoPinPad().pan, "");
        EXPECT_STREQ(CartaoLidoPinPad().trilha2, "");
        ASSERT_FALSE(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).empty());
    }
}

// ---- The contactless reader polled while the PIN pad waits ----

class LeituraSimultaneaTest : public PinPadCompartilhadoTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(linha.aberto());
        // Adds the contactless reader on the pseudo-terminal and switches the simultaneous read
        // on. PortaLeitor is virtual, and calling it from SetUp rather than a constructor lets a
        // derived fixture name another port. The host must answer "0" for as long as it is asked,
        // since the number of polls depends on how fast the reader replies.
        Prepara("[PinPadCompartilhado]\nPorta=COM1\n[PayPass]\nLeituraSimultanea=1\nPorta=" +
                PortaLeitor() + "\nVelocidade=9600\n");
        PinPadSimulado::Cartao cartao;
        cartao.trilha2 = kTrilha2;
        cartao.pan = kPan;
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    }
    // The default type 3 lets the contactless reader take part; type 2, a debit read, leaves it
    // out and changes the prompt accordingly.
    int32_t Le(int32_t tipoCartao = 3) {
        return LeCartaoPinPadCompartilhado(tipoCartao, "1500", "20261227", "101010", 0,
                                           &ConsultaInterrupcaoHost, 0);
    }
    virtual std::string PortaLeitor() { return linha.caminho(); }
    // Declared before leitora because the simulated reader is built on this line and must be
    // destroyed before it.
    PseudoTerminal linha;
    LeitorSemContatoSimulado leitora{linha};
};

TEST_F(LeituraSimultaneaTest, ATapEndsThePinPadWait) {
    LeitorSemContatoSimulado::Roteiro r;
    r.trilha1 = kTrilha1;
    // A number that differs from the one on the PIN pad's card, so that the checks below can tell
    // which of the two devices the data came from.
    r.trilha2 = "5555666677778888=30121010000";
    leitora.Define(r);
    // The PIN pad keeps waiting for good, so the read can end only through the tap. The wait left
    // open on the PIN pad then has to be ended with PP_Abort, which is checked too.
    sim->Roteiro("PP_GetCard", "1+");
    ASSERT_EQ(Le(), 0);
    EXPECT_EQ(CartaoSemContatoPinPad(), 1);
    const DadosCartaoPinPad& d = CartaoLidoPinPad();
    EXPECT_EQ(d.tipoCartao, 0);
    EXPECT_STREQ(d.trilha1, kTrilha1);
    EXPECT_STREQ(d.trilha2, "5555666677778888=30121010000");
    EXPECT_STREQ(d.panTrilha2, "5555666677778888");
    EXPECT_STREQ(d.nome, "SILVA/JOAO");
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    const auto m = host->ChamadasDe(CMD_MENSAGEM);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.front().dados, "Insira ou passe ou aproxime o cartao na leitora");
    ASSERT_EQ(leitora.Comandos().size(), 3u);
    EXPECT_EQ(leitora.Comandos()[2].comando, 2);
}

TEST_F(LeituraSimultaneaTest, ReaderFaultsAreReadErrors) {
    struct Caso {
        const char* nome;
        // A plain function pointer is enough because the lambdas capture nothing; each spoils one
        // thing in a script that is otherwise good. The second makes a track 1 of 79 characters,
        // "B" and 78 digits.
        void (*ajusta)(LeitorSemContatoSimulado::Roteiro&);
    } casos[] = {
        {"status error", [](LeitorSemContatoSimulado::Roteiro& r) { r.statusErro = 1; }},
        {"track 1 of 79 characters",
         [](LeitorSemContatoSimulado::Roteiro& r) { r.trilha1 = "B" + std::string(78, '1'); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        LeitorSemContatoSimulado::Roteiro r;
        r.trilha2 = kTrilha2;
        c.ajusta(r);
        leitora.Define(r);
        sim->Roteiro("PP_GetCard", "1+");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1"); // not again
        EXPECT_EQ(Le(), PP_ERRO_LEITURA);
        // A faulty tap must not count as a contactless card, and its track 2 must not stay in the
        // record, although kTrilha2 itself was well formed. The PIN pad's wait is aborted all the
        // same before the retry question.
        EXPECT_EQ(CartaoSemContatoPinPad(), 0);
        EXPECT_STREQ(CartaoLidoPinPad().trilha2, "");
        EXPECT_TRUE(sim->Chamou("PP_Abort"));
        ASSERT_FALSE(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).empty());
        EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).back().dados,
                  "41 - Erro de Leitura. Tentar novamente?");
    }
}

TEST_F(LeituraSimultaneaTest, ACardOnThePinPadFirstOrADebitReadLeavesTheReaderOut) {
    LeitorSemContatoSimulado::Roteiro r;
    r.semCartao = true;
    leitora.Define(r);
    // The PIN pad waits for two rounds and delivers its card on the third, while the reader
    // reports no card. As the PIN pad finished by itself, there is nothing to abort.
    sim->Roteiro("PP_GetCard", "1,1,0");
    ASSERT_EQ(Le(), 0);
    EXPECT_EQ(CartaoSemContatoPinPad(), 0);
    EXPECT_STREQ(CartaoLidoPinPad().pan2, kPan);
    EXPECT_FALSE(sim->Chamou("PP_Abort"));
    // Remembers how many commands the reader has received. The debit read that follows must leave
    // this number as it is, and its prompt no longer invites the customer to hold the card near
    // the reader.
    const std::size_t comandos = leitora.Comandos().size();
    EXPECT_EQ(comandos, 3u);
    // A debit read (application 02) never starts the reader.
    ASSERT_EQ(Le(2), 0);
    EXPECT_EQ(leitora.Comandos().size(), comandos);
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM).back().dados, "Insira ou passe o cartao na leitora");
}

// Gives a path below the test's folder that nobody creates, so opening the reader fails while the
// pseudo-terminal of the base class stays unused. The PP_Abort expected by the test shows that the
// PIN pad had started waiting by then and is released before 31 is returned.
class LeitorAusenteTest : public LeituraSimultaneaTest {
    std::string PortaLeitor() override { return pasta.arquivo("sem-porta"); }
};

TEST_F(LeitorAusenteTest, AReaderThatCannotOpenEndsTheReadWith31) {
    EXPECT_EQ(Le(), 31);
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    EXPECT_TRUE(leitora.Comandos().empty());
}

// ---- The SC-5000 emulation ----

class EmulacaoSC5000Test : public PinPadCompartilhadoTest {
  protected:
    void SetUp() override {
        Prepara();
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        // The serial number is given with a blank on either side on purpose: slot 110 is later
        // expected to hold it trimmed, as "SC5000SERIE01".
        sim->SC5000(" SC5000SERIE01 ", kTrilha1, kTrilha2);
    }
    // The fourth information text: interface version and firmware.
    void Firmware(const std::string& texto) {
        // Rebuilds the 100-character record with another version text. The first three fields are
        // filled by a single one of 60 characters, so that the text still starts at offset 60 and
        // the serial number at 80.
        sim->Info(0, 0,
                  PinPadSimulado::Fixo(60, "FABRICANTE") + PinPadSimulado::Fixo(20, texto) +
                      PinPadSimulado::Fixo(20, "SERIE0001"));
        // The version is kept from the last reading, so a new record takes effect only once it is
        // read again. The calls this makes are then removed from the log.
        ObtemInformacoesPinPad(1);
        sim->LimpaLog();
    }
};

TEST_F(EmulacaoSC5000Test, TheRegularEntriesServeFirmware410LOrLaterWhenTheKeyIsDefined) {
    struct Caso {
        const char* firmware;
        // Either of the two flags is enough to ask for the key, but the firmware must allow it.
        // The second word is compared with 4.10L, number before letter: 4.11A passes although A
        // comes before L, and 4.09Z fails in spite of its Z. A text without a second word, such as
        // "1.07", counts as unsupported.
        int32_t forcado, pedido;
        int32_t esperado;
    } casos[] = {
        {"1.07 4.10L", 0, 1, 1}, {"1.07 4.11A", 1, 0, 1}, {"1.07 4.10L", 0, 0, 0},
        {"1.07 4.09Z", 1, 1, 0}, {"1.07", 1, 1, 0},
    };
    for (const Caso& c : casos) {
        Firmware(c.firmware);
        EXPECT_EQ(VerificaSuporteDefineWKPAN(c.forcado, c.pedido), c.esperado) << c.firmware;
    }
}

TEST_F(EmulacaoSC5000Test, CardReadsOnBothEntryFamilies) {
    // Firmware 4.10L with the key defined: the regular entries, acquirer 01, application 02.
    Firmware("1.07 4.10L");
    PinPadSimulado::Cartao cartao;
    cartao.trilha2 = kTrilha2;
    cartao.pan = kPan;
    sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    // The request is three characters, a three-digit length and the data. The length counts two
    // more than the data: "XYZ" is 3, hence 005. The parts reach PP_SC5000_DefineWKPAN as "ABC"
    // and "XYZ", after which the card is read through the regular entries with a zero amount.
    ASSERT_EQ(LeCartaoSC5000(ConsultaInterrupcaoHost, 1, "ABC005XYZ", 0), RET_PROXIMO);
    EXPECT_EQ(sim->Chamadas("PP_SC5000_DefineWKPAN").front(), "ABC,XYZ)=0");
    EXPECT_EQ(sim->ChamadasAberto("PP_StartGetCard").front().substr(0, 16), "0102000000000000");
    EXPECT_FALSE(sim->Chamou("PP_SC5000_StartGetCard"));
    EXPECT_STREQ(ObtemCampo(7), kTrilha2);

    // The emulation's own entries: an older firmware, or no key to define.
    for (const char* firmware : {"1.07 4.09Z", "1.07 4.10L"}) {
        SCOPED_TRACE(firmware);
        Firmware(firmware);
        // Slots 7 and 8 are emptied first, so that the tracks found there afterwards must come
        // from this round: track 2 in slot 7 and track 1 in slot 8.
        LiberaCampo(7);
        LiberaCampo(8);
        sim->Roteiro("PP_SC5000_GetCard", "1,1,0");
        // The flag is 1 only for the old firmware. One round therefore asks for the key on
        // firmware that cannot take it, and the other has suitable firmware but no request; both
        // must fall back to the emulation's own entries.
        ASSERT_EQ(LeCartaoSC5000(ConsultaInterrupcaoHost, std::string(firmware) == "1.07 4.09Z",
                                 "ABC005XYZ", 0),
                  RET_PROXIMO);
        EXPECT_EQ(sim->Chamadas("PP_SC5000_StartGetCard").front(), "ABC,XYZ)=0");
        EXPECT_FALSE(sim->Chamou("PP_StartGetCard"));
        EXPECT_STREQ(ObtemCampo(8), kTrilha1);
        EXPECT_STREQ(ObtemCampo(7), kTrilha2);
        EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM).back().dados, "Passe o cartao");
    }

    // A stop while the emulation waits aborts it.
    host.reset();
    // SetUp told the first host to answer every poll with "0". A new host is needed for the stop
    // to be heard.
    host = std::make_unique<HostRoteirizado>();
    HostInterrompe();
    sim->Roteiro("PP_SC5000_GetCard", "1+");
    EXPECT_EQ(LeCartaoSC5000(ConsultaInterrupcaoHost, 0, "ABC005XYZ", 0), -43);
    EXPECT_TRUE(sim->Chamou("PP_SC5000_Abort"));

    // A host interrupt aborts the emulation's entries too while the function uses them.
    for (int32_t ativa : {0, 1}) {
        sim->LimpaLog();
        DefineLeituraSC5000(ativa, "", 0, "");
        AbortaOperacaoPinPad();
        EXPECT_EQ(sim->Chamou("PP_SC5000_Abort"), ativa == 1);
        EXPECT_TRUE(sim->Chamou("PP_Abort"));
    }
    // The mark is shared by the process, so it is cleared to keep later tests from taking the
    // emulation's entries.
    DefineLeituraSC5000(0, "", 0, "");
}

TEST_F(EmulacaoSC5000Test, RequestsWhoseLengthDoesNotHoldAreRefused) {
    // The length is data plus two, so 001 and 000 are below the least possible value and "ABC0" is
    // too short to hold it. 099 promises 97 characters where three follow, and X05 is not a
    // number. "ABC002" is the shortest valid request, with empty data.
    for (const char* requisicao : {"ABC001", "ABC000", "ABC0", "ABC099XYZ", "ABCX05XYZ", ""}) {
        EXPECT_EQ(LeCartaoSC5000(ConsultaInterrupcaoHost, 0, requisicao, 0), -100) << requisicao;
    }
    EXPECT_EQ(LeCartaoSC5000(ConsultaInterrupcaoHost, 0, nullptr, 0), -100);
    EXPECT_EQ(LeCartaoSC5000(ConsultaInterrupcaoHost, 0, "ABC002", 0), RET_PROXIMO); // empty data
    // Clears the calls of the valid request just made, so that the empty log proves the next
    // refusal happens before the device is involved.
    sim->LimpaLog();
    EXPECT_EQ(LeCartaoSC5000(ConsultaInterrupcaoHost, 0, "ABC099XYZ", 0), -100);
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(EmulacaoSC5000Test, SerialNumberOfSlot110) {
    ASSERT_EQ(ObtemNumeroSerieSC5000(), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(110), "SC5000SERIE01");
    // The scripted 31 serves a single call, so the first case of the table below gets the serial
    // number again. A failure gives -43 and shows the operator the device's code in front of the
    // general text.
    sim->Roteiro("PP_SC5000_GetSerialNumber", "31");
    EXPECT_EQ(ObtemNumeroSerieSC5000(), -43);
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "31 - Erro Pinpad");

    // The collection step: the emulation's serial, sixteen zeros behind the bank's emulator,
    // else the serial number read at the opening.
    struct Caso {
        const char* nome;
        int32_t sc5000, emulador;
        const char* esperado;
    } casos[] = {
        {"emulation", 1, 0, "SC5000SERIE01"},
        {"bank's emulator", 1, 1, "0000000000000000"},
        {"no emulation", 0, 0, "SERIE0001"},
    };
    for (const Caso& c : casos) {
        // The slot is emptied in each round; otherwise the serial number of the previous case
        // could be mistaken for the result of this one.
        LiberaCampo(110);
        DefineLeituraSC5000(c.sc5000, "", 0, "");
        AjustesEditaveis().emuladorSC5000 = c.emulador;
        PassoFluxo p{PASSO_COLETA, 0, 110, -1, 0, 0, -1, nullptr, nullptr, nullptr, nullptr};
        EXPECT_EQ(ExecutaPassoColeta(&p), RET_PROXIMO) << c.nome;
        EXPECT_STREQ(ObtemCampo(110), c.esperado) << c.nome;
    }
    AjustesEditaveis().emuladorSC5000 = 0;
    DefineLeituraSC5000(0, "", 0, "");
}

// ---- The card step of a sale (a whole sale: tests/engine/VendaPinPadCompartilhadoTest) ----

int32_t Paga(int32_t codigo) {
    // Runs a payment through the export with fixed values. They are named strings because the
    // export takes writable char pointers, and they live until the call returns.
    std::string valor = "1500", cupom = "123", data = "20261227", hora = "101010", operador = "1",
                parametros = "{ConexaoOffline=1}";
    return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(), hora.data(),
                                   operador.data(), parametros.data());
}

TEST_F(LeituraCompletaTest, AHostInterruptWhileTheSaleWaitsForTheCardAbortsTheDevice) {
    sim->Roteiro("PP_GetCard", "1+");
    host->Responde("1"); // magnetic entry
    // The poll is answered with the return code COLETA_INTERROMPE and no text. This is the
    // interrupt by return code, unlike the text "1" used by HostInterrompe. The device would wait
    // for good, so this is what ends the sale.
    host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "", COLETA_INTERROMPE);
    EXPECT_EQ(Paga(3), NAVRO_CANCELADO);
    EXPECT_FALSE(sim->ChamadasAberto("PP_StartGetCard").empty());
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    EXPECT_FALSE(sim->Aberto());
    EXPECT_STREQ(CartaoLidoPinPad().pan, "");
}

// ---- PIN ----

using oraculo::DecifraBloco;
using oraculo::SessaoDes;

// The host's working-key text: 20 bytes scrambled, bytes 5-12 the account, 13-20 the key.
std::string TextoChave(const uint8_t account[8], const uint8_t wk[8]) {
    // Counted from 0, the account goes to bytes 4 to 11 and the key to 12 to 19, while the first
    // four stay zero. The scrambling must come before the conversion, since it works on the 20
    // bytes and not on the 40 characters of the resulting text.
    uint8_t bytes[20] = {};
    std::memcpy(bytes + 4, account, 8);
    std::memcpy(bytes + 12, wk, 8);
    EmbaralhaBytes(bytes, 20);
    char hex[41] = {};
    BytesParaHex(hex, bytes, 20);
    return hex;
}

TEST_F(PinPadCompartilhadoTest, PinExportsGiveABlockOfTheTypedDigits) {
    Prepara();
    sim->Senha("4321");
    // The sixteen digits of kPan packed two to a byte. The PIN block depends on the account, so
    // this must be the same number that is given to DecifraBloco.
    const uint8_t conta[8] = {0x41, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    const uint8_t wk[8] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71};
    std::string chave = TextoChave(conta, wk);
    // The session key is built apart from the library, from the simulator's master key and the
    // working key. The library is therefore checked against OpenSSL and not against its own
    // result.
    uint8_t mestra[16], sessao[16];
    sim->ChaveMestra(3, mestra); // key kind "50" addresses DES index 03
    SessaoDes(mestra, wk, sessao);

    char bloco[17] = {};
    ASSERT_EQ(LeSenhaDireto(chave.data(), bloco), 0);
    EXPECT_EQ(std::strlen(bloco), 16u);
    EXPECT_EQ(DecifraBloco(bloco, sessao, false, kPan), "044321FFFFFFFFFF");
    // Layout of the input, counted from 0: method and key index at 0 to 2, the key in 32
    // characters from 3, the account length and a 19-character account from 35, then "1", minimum
    // and maximum at 56, and the display text from 61. For kPan the account field is "16", the
    // number and three blanks.
    const std::string entrada = sim->Chamadas("PP_StartGetPIN").back();
    EXPECT_EQ(entrada.substr(0, 3), "003");
    EXPECT_EQ(entrada.substr(35, 21), "164111111111111111   ");
    EXPECT_EQ(entrada.substr(56, 5), "10408"); // "1", minimum 04, maximum 08

    char outro[17] = {};
    ASSERT_EQ(LeSenhaDiretoEx(outro, chave.data(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(DecifraBloco(outro, sessao, false, kPan), "044321FFFFFFFFFF");

    // This form hands the block to the host as result type 153 rather than into a buffer.
    // "044321FFFFFFFFFF" reads as a leading 0, the length 4, the digits 4321 and F as filler.
    ASSERT_EQ(LeSenha(chave.data()), 0);
    ASSERT_FALSE(host->resultados.empty());
    EXPECT_EQ(host->resultados.back().tipoCampo, 153);
    EXPECT_EQ(DecifraBloco(host->resultados.back().texto, sessao, false, kPan), "044321FFFFFFFFFF");

    // A key text that is not 40 hexadecimal characters never reaches the PIN pad.
    sim->LimpaLog();
    // Two ways to spoil the text: 30 characters instead of 40, and one 'G' among hexadecimal
    // digits. Together with the empty string they must be refused with -1 before the PIN pad shows
    // anything.
    std::string curta = chave.substr(0, 30), torta = chave;
    torta[5] = 'G';
    EXPECT_EQ(LeSenhaDireto(curta.data(), bloco), -1);
    EXPECT_EQ(LeSenhaDireto(torta.data(), bloco), -1);
    std::string vazia;
    EXPECT_EQ(LeSenhaDireto(vazia.data(), bloco), -1);
    EXPECT_FALSE(sim->Chamou("PP_StartGetPIN"));
}

TEST_F(PinPadCompartilhadoTest, KeyModes) {
    Prepara();
    struct Caso {
        const char* des;
        int32_t tdes, dukpt;
        int32_t esperado;
        // The first digit is the method: 0 for DES, 1 for triple DES, 2 for DUKPT. The other two
        // are the key index. For DES it follows from the first two characters of the key text, for
        // example "01" to 09 and "M5" to 05. A null marks a kind that is refused before the PIN
        // pad is used.
        const char* campo; // method and index
    } casos[] = {
        {"010123456789ABCDEF", 0, 0, SENHA_LIDA, "009"},
        {"020123456789ABCDEF", 0, 0, SENHA_LIDA, "008"},
        {"030123456789ABCDEF", 0, 0, SENHA_LIDA, "007"},
        {"M50123456789ABCDEF", 0, 0, SENHA_LIDA, "005"},
        {"470123456789ABCDEF", 0, 0, SENHA_LIDA, "003"},
        {"990123456789ABCDEF", 0, 0, -50, nullptr},
        {"", 1, 0, SENHA_LIDA, "107"},
        {"", 0, 1, SENHA_LIDA, "201"},
    };
    // One text carries all the keys: the DES part of 18 characters, then the index and 32
    // characters for triple DES. The "07" placed after the DES part is what shows up as "107". In
    // the DUKPT text the index is part of the leading "201".
    const std::string chaves3des = std::string("010123456789ABCDEF") + "07" + std::string(32, 'A');
    const std::string chavesDukpt = "201" + std::string(32, 'B');
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.des);
        sim->LimpaLog();
        char bloco[TAMANHO_BLOCO_SENHA_PP] = {};
        const char* chaves = c.dukpt ? chavesDukpt.c_str() : c.tdes ? chaves3des.c_str() : c.des;
        EXPECT_EQ(LeSenhaPPCompEx(c.des, chaves, kTrilha2, bloco, nullptr, nullptr, 1, 0, 4, 12,
                                  nullptr, c.tdes, c.dukpt, 1),
                  c.esperado);
        if (!c.campo) {
            EXPECT_FALSE(sim->Chamou("PP_StartGetPIN"));
            continue;
        }
        const std::string entrada = sim->Chamadas("PP_StartGetPIN").back();
        EXPECT_EQ(entrada.substr(0, 3), c.campo);
        // Account cut at '=': 16 digits.
        EXPECT_EQ(entrada.substr(35, 18), std::string("16") + kPan);
    }
    // DUKPT: the block is under the device's DUKPT key.
    uint8_t dukpt[16];
    sim->ChaveDukpt(dukpt);
    char bloco[TAMANHO_BLOCO_SENHA_PP] = {};
    // A different PIN from the one typed in other tests, so the block decrypted below must come
    // from this entry. Only the first 16 characters of bloco are the encrypted block; what follows
    // must be cut off before decrypting.
    sim->Senha("9876");
    ASSERT_EQ(LeSenhaPPCompEx("", chavesDukpt.c_str(), kPan, bloco, nullptr, nullptr, 1, 0, 4, 12,
                              nullptr, 0, 1, 1),
              SENHA_LIDA);
    EXPECT_EQ(DecifraBloco(std::string(bloco, 16), dukpt, true, kPan), "049876FFFFFFFFFF");
}

TEST_F(PinPadCompartilhadoTest, CardTransactionPinConfirmsATimeOutOrCancel) {
    Prepara();
    struct Caso {
        const char* nome;
        const char* roteiro;
        const char* resposta; // to "Confirma Cancelamento?"
        const char* chave;
        int32_t esperado;
        size_t entradas;
        bool remocao;
    } casos[] = {
        {"time-out, no: entered again", "12,0", "1", "010123456789ABCDEF", 0, 2, false},
        {"cancel, yes: card removed", "13", "0", "010123456789ABCDEF", 13, 1, true},
        {"no DES key", "0", nullptr, "990123456789ABCDEF", -1, 0, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->LimpaLog();
        sim->Roteiro("PP_GetPIN", c.roteiro);
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        if (c.resposta) host->RespondeComando(CMD_PERGUNTA_SIM_NAO, c.resposta);
        // Marks a chip card as present, for otherwise the confirmed cancel would have no card to
        // remove. The mark is set in each round because a completed removal clears it.
        DefineCartaoChipPresente(1);
        char bloco[TAMANHO_BLOCO_SENHA_PP] = {}, ksn[21] = {};
        EXPECT_EQ(CapturaSenhaCartao(bloco, sizeof bloco, ksn, sizeof ksn, 1500, c.chave, kPan,
                                     "Senha", "Digite"),
                  c.esperado);
        EXPECT_EQ(sim->ChamadasAberto("PP_StartGetPIN").size(), c.entradas);
        EXPECT_EQ(sim->Chamou("PP_StartRemoveCard"), c.remocao);
        const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
        if (c.resposta) {
            ASSERT_EQ(perguntas.size(), 1u);
            EXPECT_EQ(perguntas[0].dados, "Confirma Cancelamento?");
        }
        // The prompt fills two display lines of 16 characters: "VALOR" and "15,00" with six blanks
        // between them, then "SENHA:" and ten blanks. The amount 1500 is in cents and is shown
        // with a decimal comma.
        if (c.esperado == 0) {
            EXPECT_EQ(std::strlen(bloco), 18u);
            EXPECT_EQ(sim->ChamadasAberto("PP_StartGetPIN").back().substr(61, 32),
                      "VALOR      15,00SENHA:          ");
        }
        if (c.esperado == -1) {
            EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados,
                      "Tipo de criptografia nao suportado");
        }
    }
}

TEST_F(PinPadCompartilhadoTest, PinPrompts) {
    Prepara();
    struct Caso {
        const char* mensagem;
        const char* esperado;
    } casos[] = {
        {"1500", "VALOR       1500SENHA:"},
        {"Senha do cartao", "SENHA DO CARTAO"},
        {nullptr, "DIGITE A SENHA"},
        {"", "DIGITE A SENHA"},
    };
    // A message made of digits only is taken as an amount and set to the right of a 16-character
    // line, with "SENHA:" after it: 5 letters, 7 blanks and 4 digits for "1500". Other text is put
    // in capitals, and a null or empty message gives the default prompt.
    for (const Caso& c : casos) {
        char prompt[40];
        MontaMensagemSenhaPinPad(prompt, sizeof prompt, c.mensagem);
        EXPECT_STREQ(prompt, c.esperado);
    }
}

TEST_F(PinPadCompartilhadoTest, PinHookSlotReadsThroughTheSharedLibrary) {
    Prepara();
    // The account starts with an "x" on purpose. The hook has to skip to the first digit, so the
    // device must still receive a 16-digit number.
    std::string chave = "500123456789ABCDEF", conta = "x4111111111111111", mensagem;
    char bloco[TAMANHO_BLOCO_SENHA_PP] = {};
    EXPECT_EQ(FuncoesPinPad().LeSenha(chave.data(), conta.data(), bloco, nullptr, mensagem.data()),
              SENHA_LIDA);
    EXPECT_EQ(std::strlen(bloco), 18u);
    // The account from its first digit; the PIN pad closed after the read.
    EXPECT_EQ(sim->Chamadas("PP_StartGetPIN").back().substr(35, 18), std::string("16") + kPan);
    EXPECT_FALSE(sim->Aberto());
}

// ---- Pass-through exports ----

struct CasoRepasse {
    const char* ini;
    bool biblioteca;
    // Expected results in the order in which ForwardsByKind makes the calls. With biblioteca false
    // the fixture has no simulator, so the test looks at return values only and leaves sim alone.
    int32_t presenca, abre, fecha, mensagem, permanente;
};

class RepassePinPadTest : public PinPadCompartilhadoTest,
                          public ::testing::WithParamInterface<CasoRepasse> {};

TEST_P(RepassePinPadTest, ForwardsByKind) {
    const CasoRepasse& c = GetParam();
    Prepara(c.ini, "", c.biblioteca);
    std::string texto = "TEXTO";
    char buffer[32] = {};
    EXPECT_EQ(VerificaPresencaPinPad(), c.presenca);
    EXPECT_EQ(AbrePinPad(), c.abre);
    EXPECT_EQ(FechaPinPad(), c.fecha);
    EXPECT_EQ(EscreveMensagemPinPad(texto.data()), c.mensagem);
    EXPECT_EQ(EscreveMensagemPermanentePinPad(texto.data()), c.permanente);
    EXPECT_EQ(LeCampoPinPad(texto.data(), 4, 0, buffer), -1);
    EXPECT_EQ(LeTeclaPinPad(), -1);
}

// Three situations: the shared library present, another kind of PIN pad that needs no shared
// library and reports success, and the shared kind with its library missing. In the last, presence
// is 0 and the operations give 18, except that the permanent message still returns 0.
INSTANTIATE_TEST_SUITE_P(
    Tipos, RepassePinPadTest,
    ::testing::Values(
        CasoRepasse{"[PinPadCompartilhado]\nPorta=COM1\n", true, 1, 0, 0, 0, 0},
        CasoRepasse{"[PinPad]\nTipo=Proprietario\n[PinPadProprietario]\nDevolveComandoCapturaTrilha=1\n"
                    "DevolveComandoCapturaSenha=1\n",
                    false, 1, 0, 0, 0, 0},
        CasoRepasse{"[PinPadCompartilhado]\nPorta=COM1\n", false, 0, 18, 18, 18, 0}));

// ---- Display and dialogue ----

TEST_F(PinPadCompartilhadoTest, DisplayAndIdleTexts) {
    Prepara();
    // Forty characters for a display of two lines of 16. The text is broken with '\r' after P, and
    // the last eight characters, "6789abcd", are dropped. The length sent is 16 + 1 + 16, hence
    // "033".
    std::string quarenta = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    EXPECT_EQ(EscreveMensagemPinPad(quarenta.data()), 0);
    EXPECT_EQ(sim->Chamadas("PP_DisplayEx").back(), "033ABCDEFGHIJKLMNOP\rQRSTUVWXYZ012345)=0");
    // The idle text is handed over when the device is closed, always as 32 characters. The part
    // before the bar has 19, more than one line, and the part after it does not appear: 19
    // characters and 13 blanks are sent. With "LINHA1|LINHA2" each part is padded to its own 16.
    std::string ocioso = "ABCDEFGHIJKLMNOPQRS|TUV";
    EXPECT_EQ(EscreveMensagemPermanentePinPad(ocioso.data()), 0);
    EXPECT_EQ(sim->Chamadas("PP_Close").back(), "ABCDEFGHIJKLMNOPQRS" + std::string(13, ' ') + ")=0");
    std::string linhas = "LINHA1|LINHA2";
    EXPECT_EQ(EscreveMensagemPermanentePinPad(linhas.data()), 0);
    EXPECT_EQ(sim->Chamadas("PP_Close").back(),
              "LINHA1" + std::string(10, ' ') + "LINHA2" + std::string(10, ' ') + ")=0");
}

TEST_F(PinPadCompartilhadoTest, YesNoQuestion) {
    Prepara();
    std::string pergunta = "CONFIRMA?";
    // Three rounds of waiting and then the confirming key give 1, the yes. Code 13 in the second
    // script is the cancel key, and the plain form reports it as 0, the no.
    sim->Roteiro("PP_GetKey", "1*3,0");
    EXPECT_EQ(LeSimNaoPinPad(pergunta.data()), 1);
    sim->Roteiro("PP_GetKey", "1,13");
    EXPECT_EQ(LeSimNaoPinPad(pergunta.data()), 0);
    EXPECT_FALSE(sim->Aberto());
    // The interactive form polls the host; a stop is not a "no".
    sim->LimpaLog();
    sim->Roteiro("PP_GetKey", "1+");
    HostInterrompe();
    // A stop from the host has to stay apart from an answer. If it were returned as 0, the caller
    // would take it for a refusal by the customer.
    EXPECT_EQ(LeSimNaoPinPadInterativo(pergunta.data()), NAVRO_CANCELADO);
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    EXPECT_FALSE(host->ChamadasDe(CMD_VERIFICA_INTERRUPCAO).empty());
}

TEST_F(PinPadCompartilhadoTest, HostInterruptAbortsTheDeviceFirst) {
    Prepara();
    std::string pergunta = "CONFIRMA?";
    sim->Roteiro("PP_GetKey", "1+");
    // The interrupt comes as a return code here, not as the text "1". The device is still waiting
    // for a key at that moment, so it must be aborted and closed before the export returns.
    host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "", COLETA_INTERROMPE);
    EXPECT_EQ(LeSimNaoPinPadInterativo(pergunta.data()), NAVRO_CANCELADO);
    const auto log = sim->Log();
    ASSERT_TRUE(sim->Chamou("PP_Abort"));
    EXPECT_FALSE(sim->Aberto());
}

TEST_F(PinPadCompartilhadoTest, APendingRemovalIsCompletedByTheNextExport) {
    Prepara();
    ASSERT_EQ(AbrePinPadCompartilhado(), 0);
    DefineCartaoChipPresente(1);
    // Three answers for a removal that is only begun here: RemoveCartaoPinPad starts it and
    // returns without waiting, so the script is used up by the next export, which finds the
    // removal pending.
    sim->Roteiro("PP_RemoveCard", "1,2:Retire,0");
    RemoveCartaoPinPad(nullptr, nullptr, 0);
    EXPECT_TRUE(sim->Chamou("PP_StartRemoveCard"));
    EXPECT_FALSE(sim->Chamou("PP_RemoveCard"));
    sim->LimpaLog();
    // The wait asks the host at the 1 and at the notification.
    host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    std::string texto = "OI";
    EXPECT_EQ(EscreveMensagemPinPad(texto.data()), 0);
    const auto log = sim->Log();
    // The order is the point: three PP_RemoveCard calls, the last one giving 0, then PP_Close, and
    // the display only at the end. A message shown earlier would fall in the middle of the running
    // removal.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0].rfind("PP_RemoveCard", 0), 0u);
    EXPECT_EQ(log[2], "PP_RemoveCard()=0");
    EXPECT_EQ(log[3].rfind("PP_Close", 0), 0u);
    EXPECT_EQ(log.back().rfind("PP_DisplayEx", 0), 0u);
    EXPECT_EQ(CartaoChipPresente(), 0);
}

TEST_F(PinPadCompartilhadoTest, TheFinishingExportsCompleteAPendingRemovalFirst) {
    Prepara();
    std::string cupom = "123", data = "20261227", hora = "101010", vazio, valor = "100";
    struct Caso {
        const char* nome;
        std::function<void()> chama;
    } casos[] = {
        {"FinalizaFuncaoNavroInterativo",
         [&] {
             FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), vazio.data());
         }},
        {"FinalizaTransacaoIntNavroCuponFiscal",
         [&] { FinalizaTransacaoIntNavroCuponFiscal(1, cupom.data(), data.data(), hora.data()); }},
        {"FinalizaTransacaoIntNavroBonus",
         [&] {
             FinalizaTransacaoIntNavroBonus(1, cupom.data(), data.data(), hora.data(), valor.data(),
                                            valor.data());
         }},
        {"FinalizaTransacaoIdentificadaNavro",
         [&] {
             FinalizaTransacaoIdentificadaNavro(-1, 1, cupom.data(), data.data(), hora.data(),
                                                vazio.data());
         }},
        {"DesfazTransacaoIntNavro", [] { DesfazTransacaoIntNavro(0); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each case starts from an open device with a card in it, because the previous one has
        // completed its removal and closed the PIN pad.
        ASSERT_EQ(AbrePinPadCompartilhado(), 0);
        DefineCartaoChipPresente(1);
        sim->Roteiro("PP_RemoveCard", "1,0");
        RemoveCartaoPinPad(nullptr, nullptr, 0);
        // Cleared after the removal was started, so the PP_RemoveCard and PP_Close found below can
        // only come from the export under test.
        sim->LimpaLog();
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        c.chama();
        EXPECT_TRUE(sim->Chamou("PP_RemoveCard"));
        EXPECT_TRUE(sim->Chamou("PP_Close"));
        EXPECT_EQ(CartaoChipPresente(), 0);
    }
}

TEST_F(PinPadCompartilhadoTest, PinPadFieldOfTheRequests) {
    // Configuration is put off until acquirer entry 2 has been scripted, because the entries are
    // read while the library loads and later changes would not be seen.
    Prepara("[PinPadCompartilhado]\nPorta=COM1\n", "", true, false);
    const std::string adquirente2 = PinPadSimulado::Fixo(20, "ADQ2") +
                                    PinPadSimulado::Fixo(20, "VERSAO ABECS 2.01z") + "02A1B2";
    sim->Info(2, 0, adquirente2);
    Configura();
    char buffer[600];
    // Filled with 'x' to make every written position visible, and written from offset 10 to show
    // that the given position is respected. The returned length includes the closing null
    // character, which the comparison therefore adds explicitly.
    std::memset(buffer, 'x', sizeof buffer);
    int32_t n = MontaDadosPinPadMensagem(buffer, 10, sizeof buffer, 0);
    const std::string dpin = "DPIN:SERIE0001;2.01z;FABRICANTE;MODELO;FIRMWARE;1.07 4.10L;";
    EXPECT_EQ(std::string(buffer + 10, static_cast<std::size_t>(n)), dpin + std::string(1, '\0'));
    // With 5 as the last argument, the whole record of acquirer entry 2 and the ESPEC field are
    // added, each closed by its own null. The "2.01z" in the common part is cut from that same
    // entry's text "VERSAO ABECS 2.01z".
    n = MontaDadosPinPadMensagem(buffer, 0, sizeof buffer, 5);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
              dpin + adquirente2 + ";" + std::string(1, '\0') + "ESPEC:L0403" + std::string(1, '\0'));
    // No room: nothing written.
    EXPECT_EQ(MontaDadosPinPadMensagem(buffer, 0, 20, 0), 0);
}

TEST_F(PinPadCompartilhadoTest, GenericCommand) {
    Prepara();
    sim->SaidaGenerica("RESPOSTA");
    char saida[16] = {};
    EXPECT_EQ(ExecutaComandoGenericoPinPad(5, "ABC", saida, sizeof saida, nullptr), 0);
    EXPECT_EQ(sim->Chamadas("PP_StartGenericCmd").back(), "05003ABC)=0");
    EXPECT_STREQ(saida, "RESPOSTA");
    // The command goes out as two digits for its number, three for the length and the data, as in
    // "05003ABC". A text of 1000 characters does not fit three digits and is refused with -100
    // before the device is called.
    const std::string grande(1000, 'x');
    sim->LimpaLog();
    EXPECT_EQ(ExecutaComandoGenericoPinPad(5, grande.c_str(), nullptr, 0, nullptr), -100);
    EXPECT_FALSE(sim->Chamou("PP_StartGenericCmd"));
}

TEST_F(PinPadCompartilhadoTest, ErrorTextsAndClasses) {
    Prepara();
    // Code 7 has no text of its own and gets the general one with its number, code 12 has one, and
    // 0 clears the text left by an earlier error.
    AnotaErroPinPad(7);
    EXPECT_STREQ(TextoErroPinPad(), "Erro 7 PinPad");
    AnotaErroPinPad(12);
    EXPECT_STREQ(TextoErroPinPad(), "Tempo excedido");
    AnotaErroPinPad(0);
    EXPECT_STREQ(TextoErroPinPad(), "");
    char pp[33], op[81];
    // The return value is the class of the error, and the two buffers receive the texts for the
    // PIN pad and the operator. An unknown code such as 555 is treated as a refused card, class 3;
    // code 20 is of class 5 and leaves the operator's text empty.
    EXPECT_EQ(ObtemMensagemErroPinPad(555, pp, sizeof pp, op, sizeof op), 3);
    EXPECT_STREQ(op, "Cartao nao Aceito. Retire o Cartao");
    EXPECT_EQ(ObtemMensagemErroPinPad(20, pp, sizeof pp, op, sizeof op), 5);
    EXPECT_STREQ(op, "");
    EXPECT_EQ(ErroCartaoChip(61), 1);
    EXPECT_EQ(ErroCartaoChip(62), 0);
}

// ---- The SC-5000 emulation's PIN ----

TEST_F(EmulacaoSC5000Test, PinOnTheRegularAndTheEmulationsEntries) {
    sim->Senha("4321");
    const uint8_t wk[8] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71};
    // Index 01, the length 018 and 16 hexadecimal digits of working key. The length again counts
    // two more than the data, 16 + 2, as in the card request "ABC005XYZ". These digits are the
    // bytes of wk, so the session key computed here must match the device's.
    const std::string requisicao = "01018" + std::string("0A1B2C3D4E5F6071");
    uint8_t mestra[16], sessao[16];
    sim->ChaveMestra(1, mestra); // the key index as a number
    SessaoDes(mestra, wk, sessao);
    struct Caso {
        const char* firmware;
        const char* inicio; // the start entry used
    } casos[] = {{"1.07 4.10L", "PP_StartGetPIN"}, {"1.07 4.09Z", "PP_SC5000_StartGetPINEx"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.firmware);
        Firmware(c.firmware);
        // Slot 199 is emptied so that the block decrypted below belongs to this firmware's round
        // and not to the one before.
        LiberaCampo(199);
        ASSERT_EQ(LeSenhaSC5000(199, "Senha", "Digite", 1500, kPan, 6, 6, requisicao.c_str()),
                  SENHA_LIDA);
        ASSERT_TRUE(sim->Chamou(c.inicio));
        EXPECT_EQ(DecifraBloco(ObtemCampo(199), sessao, false, kPan), "044321FFFFFFFFFF");
        const std::string entrada = sim->Chamadas(c.inicio).front();
        // The two entries take the same data in different forms. The regular one gets a fixed
        // layout starting with method 0, index 01 and the key; the emulation's gets the values
        // separated by commas, with the full card number and both length limits.
        if (std::string(c.inicio) == "PP_StartGetPIN") {
            EXPECT_EQ(entrada.substr(0, 19), "0010A1B2C3D4E5F6071");
            EXPECT_EQ(entrada.substr(61, 25),
                      "SENHA TITULAR 1 6 DIGITOS"); // as the PIN pad shows it
        } else {
            EXPECT_EQ(entrada, "01,0A1B2C3D4E5F6071," + std::string(kPan) + ",6,6)=0");
        }
        EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_CLIENTE).back().dados, "Digite");
    }

    // A cancel asks "Confirma Cancelamento?": "no" enters again, "yes" ends (-43).
    sim->Roteiro("PP_SC5000_GetPIN", "13,0");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(LeSenhaSC5000(9, "", "", 0, kPan, 4, 8, requisicao.c_str()), SENHA_LIDA);
    sim->Roteiro("PP_SC5000_GetPIN", "13");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(LeSenhaSC5000(9, "", "", 0, kPan, 4, 8, requisicao.c_str()), -43);
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).back().dados, "Confirma Cancelamento?");
    EXPECT_EQ(sim->Chamadas("PP_DisplayEx").back(), "001 )=0");
    // The card flows' PIN step with the correspondent's emulation: the bank block as account.
    Firmware("1.07 4.10L");
    DefineLeituraSC5000(1, "", 0, requisicao.c_str());
    // The account of the PIN block is put together from three slots: four zeros, then "0012" from
    // 123, "0001234" from 75 and "5" from 125. That makes the 16 digits 0000001200012345, which
    // replace the card number both at the device and in the decryption.
    ArmazenaCampo(123, "0012");
    ArmazenaCampo(75, "0001234");
    ArmazenaCampo(125, "5");
    PassoFluxo passo{PASSO_COLETA_FUNCAO, 0, 9, -1, 4, 8, 0, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(LeSenhaCartaoPasso(&passo, "Senha", "Digite"), SENHA_LIDA);
    EXPECT_EQ(sim->Chamadas("PP_StartGetPIN").back().substr(35, 18), "160000001200012345");
    EXPECT_EQ(DecifraBloco(ObtemCampo(9), sessao, false, "0000001200012345"), "044321FFFFFFFFFF");
    DefineLeituraSC5000(0, "", 0, "");
    // A key whose length does not hold never reaches the PIN pad.
    sim->LimpaLog();
    // 099 promises 97 characters where only "ABC" follows, and 001 is below the two that the
    // length always includes. Both are refused with -100 before any device call.
    EXPECT_EQ(LeSenhaSC5000(9, "", "", 0, kPan, 4, 8, "01099ABC"), -100);
    EXPECT_EQ(LeSenhaSC5000(9, "", "", 0, kPan, 4, 8, "01001"), -100);
    EXPECT_TRUE(sim->Log().empty());
}

// The banking operation's marks as a module sets them through its services: the SC-5000 mark
// is the one the engine's reads follow, and a bank mark names bank 237 in the PIN's block.
TEST_F(EmulacaoSC5000Test, BankingOperationMarksSetByAModuleReachThePinStep) {
    sim->Senha("4321");
    const std::string requisicao = "01018" + std::string("0A1B2C3D4E5F6071");
    const uint8_t wk[8] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71};
    uint8_t mestra[16], sessao[16];
    sim->ChaveMestra(1, mestra);
    SessaoDes(mestra, wk, sessao);
    Firmware("1.07 4.10L");
    ArmazenaCampo(123, "0012");
    ArmazenaCampo(75, "0001234");
    ArmazenaCampo(125, "5");
    PassoFluxo passo{PASSO_COLETA_FUNCAO, 0, 9, -1, 4, 8, 0, nullptr, nullptr, nullptr, nullptr};

    // The engine's setter and the module's mark are one.
    DefineLeituraSC5000(1, "", 0, requisicao.c_str());
    // The setter writes the same mark that modules see, in both directions: set to 1 it appears in
    // MarcasDosModulos, and set back to 0 it ends the emulation for the engine.
    EXPECT_EQ(MarcasDosModulos().operacaoBancariaSC5000, 1);
    DefineLeituraSC5000(0, "", 0, requisicao.c_str());
    EXPECT_EQ(LeituraSC5000Ativa(), 0);

    struct Caso {
        int32_t banco1, banco2;
        // The bank number takes the first four digits of the account block: 0000 without a mark,
        // 0237 when either mark or both are set. The remaining twelve digits come from the slots
        // and do not change.
        const char* bloco;
    } casos[] = {
        {0, 0, "0000001200012345"},
        {1, 0, "0237001200012345"},
        {0, 1, "0237001200012345"},
        {1, 1, "0237001200012345"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.bloco);
        sim->LimpaLog();
        LiberaCampo(9);
        // A reference to the shared marks, so the assignments act at once, just as a module would
        // make them. A copy would leave the PIN step unaffected.
        MarcasModulos& marcas = MarcasDosModulos();
        marcas.operacaoBancariaSC5000 = 1;
        marcas.marcaBanco1 = c.banco1;
        marcas.marcaBanco2 = c.banco2;
        ASSERT_EQ(LeSenhaCartaoPasso(&passo, "Senha", "Digite"), SENHA_LIDA);
        ASSERT_TRUE(sim->Chamou("PP_StartGetPIN"));
        EXPECT_EQ(sim->Chamadas("PP_StartGetPIN").back().substr(35, 18),
                  std::string("16") + c.bloco);
        EXPECT_EQ(DecifraBloco(ObtemCampo(9), sessao, false, c.bloco), "044321FFFFFFFFFF");
        // The emulation's entries are aborted too while the mark holds.
        sim->LimpaLog();
        AbortaOperacaoPinPad();
        EXPECT_TRUE(sim->Chamou("PP_SC5000_Abort"));
        Firmware("1.07 4.10L");
    }

    // The start of a function clears the marks: the step no longer takes the SC-5000 entries.
    ReiniciaEstadoTransacao();
    EXPECT_EQ(LeituraSC5000Ativa(), 0);
    EXPECT_EQ(MarcasDosModulos().marcaBanco1, 0);
    sim->LimpaLog();
    // An abort shows from outside which entries are in use: with the marks cleared, the
    // emulation's abort must no longer be called, unlike in the loop above.
    AbortaOperacaoPinPad();
    EXPECT_FALSE(sim->Chamou("PP_SC5000_Abort"));
    DefineLeituraSC5000(0, "", 0, "");
}

// ---- Fields ----

TEST(CamposComando, WritersStayInsideTheirBuffer) {
    // Positions count from 1. A negative fill character pads on the right, so "AB" in four places
    // becomes "AB" and two blanks; a positive one pads on the left, so 7 in three places becomes
    // "007". Together that is 7 characters and the terminator, which fills the 8 bytes exactly.
    char b[8] = {};
    EXPECT_EQ(ColocaTextoComando(b, sizeof b, 1, 4, -' ', "AB"), 0);
    EXPECT_EQ(ColocaNumeroComando(b, sizeof b, 5, 3, '0', 7), 0);
    EXPECT_STREQ(b, "AB  007");
    // Position 6 with a width of 3 would end at the eighth character and leave no room for the
    // terminator. The call is refused as a whole, and what the buffer held before stays as it was.
    EXPECT_EQ(ColocaTextoComando(b, sizeof b, 6, 3, '0', "1"), -1);
    EXPECT_STREQ(b, "AB  007");
    char d[16] = {};
    // The length goes into three digits in front of the text, so "OLA" becomes "003OLA". The
    // second text has 21 characters: below the limit of 36, but with its three digits and the
    // terminator it needs 25 bytes, and the buffer has 16.
    EXPECT_EQ(FormataMensagemDisplay(d, sizeof d, 1, 3, 36, -' ', "OLA"), 0);
    EXPECT_STREQ(d, "003OLA");
    EXPECT_EQ(FormataMensagemDisplay(d, sizeof d, 1, 3, 36, -' ', "UM TEXTO LONGO DEMAIS"), -1);
}

TEST(CamposComando, ReadersAreBoundedByTheOutputAndTheField) {
    // Fourteen characters with two fields: at position 1 the length 05 and "ABCDE", at position 10
    // the length 03 and "XYZ". Positions count from 1.
    const char saida[] = "05ABCDE  03XYZ";
    char d[8];
    EXPECT_EQ(CopiaCampoVariavelComando(d, sizeof d, saida, std::strlen(saida), 1, 2, 10), 5);
    EXPECT_STREQ(d, "ABCDE");
    // Each refusal has its own cause. Here 5 characters exceed the field's limit of 4, and the
    // destination is emptied. Below, a buffer of 4 cannot hold 5 and the terminator, an output of
    // 5 ends before the 7 that are needed, and at position 3 the length would be read from "AB".
    EXPECT_EQ(CopiaCampoVariavelComando(d, sizeof d, saida, std::strlen(saida), 1, 2, 4), -1);
    EXPECT_STREQ(d, "");
    EXPECT_EQ(CopiaCampoVariavelComando(d, 4, saida, std::strlen(saida), 1, 2, 10), -1);
    EXPECT_EQ(CopiaCampoVariavelComando(d, sizeof d, saida, 5, 1, 2, 10), -1);
    EXPECT_EQ(CopiaCampoVariavelComando(d, sizeof d, saida, std::strlen(saida), 3, 2, 10), -1);
    EXPECT_EQ(ObtemNumeroCampoComando(saida, std::strlen(saida), 10, 2), 3);
    // Three digits from position 13 would reach position 15, one past the end of the output. The
    // result is -1 and not a number made of the characters that are there.
    EXPECT_EQ(ObtemNumeroCampoComando(saida, std::strlen(saida), 13, 3), -1);
}

} // namespace
