// The NavPin PIN-pad library through the exports and the hook table: the simulated
// libnavpin32 is found in the library's own folder, driven by a scripted host.
#include "CliNavro.h"
#include "devices/NavPin.h"
#include "devices/PontePPComp.h"
#include "session/TabelaFuncoesPinPad.h"
#include "devices/TipoPinPad.h"
#include "engine/ConfiguracaoNavro.h"
#include "foundation/FuncoesString.h"
#include "foundation/ProcessoDll.h"
#include "devices/AmbienteNavPin.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using NavPinTest = AmbienteNavPin;
using ambiente_navpin::Simulador;

// Both tracks carry the same 16-digit account, between the format letter and the first caret in
// track 1 and before the equals sign in track 2.
constexpr const char* kTrilha1 = "B4111111111111111^SILVA/JOAO^25121010000000000000";
constexpr const char* kTrilha2 = "4111111111111111=25121010000000000000";
constexpr const char* kBloco = "0123456789ABCDEF";
// 40 hexadecimal characters: a working key as the host hands it.
constexpr const char* kChaveTrabalho = "00112233445566778899AABBCCDDEEFF00112233";

// Gives exactly 32 characters, the width of the display texts expected below: a longer text is cut
// and a shorter one gets blanks, so "PASSE" comes back followed by 27 of them.
std::string Branco32(const std::string& texto) {
    std::string t = texto.substr(0, 32);
    t.resize(32, ' ');
    return t;
}

// ---- Loading ----

TEST_F(NavPinTest, LoadingByBuildAndSettings) {
    // 32 characters, so that the 16 of ";HabilitaTrace=1" added by the trace row make 48.
    const std::string config32 = "12345678901234567890123456789012";
    struct Caso {
        const char* nome;
        const char* variante;
        std::string ini;
        // What the simulated VDFullConfigDedicado answers. Anything but "00" is a refused load:
        // both "07" and "OK" end in -103.
        const char* configStatus;
        int32_t esperado;
        std::string configEnviada; // "" when VDFullConfigDedicado is not called
    } casos[] = {
        {"loaded", "", kIniNavPin, "00", 0, "1,3,BAUD=9600"},
        {"without VDSolicitaTrilhasMsg", "sem_trilhas_msg", kIniNavPin, "00", 0, "1,3,BAUD=9600"},
        {"without VDFinalizar", "sem_finalizar", kIniNavPin, "00", -101, ""},
        {"no Porta", "", "[NavPin]\nTipoPinPad=3\nConfiguracao=X\n", "00", -102, ""},
        {"no TipoPinPad", "", "[NavPin]\nPorta=1\nConfiguracao=X\n", "00", -102, ""},
        {"no Configuracao", "", "[NavPin]\nPorta=1\nTipoPinPad=3\n", "00", -102, ""},
        {"refused", "", kIniNavPin, "07", -103, "1,3,BAUD=9600"},
        {"not a status", "", kIniNavPin, "OK", -103, "1,3,BAUD=9600"},
        {"trace on", "", "[NavPin]\nPorta=2\nTipoPinPad=0\nHabilitaTrace=1\nConfiguracao=" + config32 + "\n",
         "00", 0, "2,0," + config32 + ";HabilitaTrace=1"},
    };
    // The load must leave the process directory as it found it, so it is noted once here and
    // compared after every row, failed loads included.
    char antes[4096];
    ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Run by hand so that each row gets its own settings and library build. The load is left
        // to the explicit call below, because the configuration status has to be scripted before
        // it.
        TearDown();
        Prepara(c.ini, c.variante, false);
        sim->Roteiro("VDFullConfigDedicado", c.configStatus);
        EXPECT_EQ(CarregaBibliotecaNavPin(), c.esperado);
        EXPECT_EQ(BibliotecaNavPinCarregada(), c.esperado == 0 ? 1 : 0);
        const auto configs = sim->Chamadas("VDFullConfigDedicado");
        if (c.configEnviada.empty()) {
            EXPECT_TRUE(configs.empty());
        } else {
            ASSERT_EQ(configs.size(), 1u);
            // A log entry is the arguments followed by ")=" and the answer, as in
            // "1,3,BAUD=9600)=00". Cutting at the last ")=" leaves the arguments alone, even if
            // the configuration text held the same two characters.
            EXPECT_EQ(configs[0].substr(0, configs[0].rfind(")=")), c.configEnviada);
        }
        if (c.esperado == 0) {
            EXPECT_STREQ(DiretorioBibliotecaPinPad(), pasta.caminho().c_str());
        }
        char depois[4096];
        ASSERT_NE(getcwd(depois, sizeof depois), nullptr);
        EXPECT_STREQ(depois, antes);
    }
    // The 48 characters were sent whole.
    EXPECT_EQ((config32 + ";HabilitaTrace=1").size(), 48u);
}

// The process path points to an empty folder while the current directory is the one that holds the
// library. The load must still fail with -100, which shows that the current directory is not
// searched.
TEST_F(NavPinTest, NotInTheCurrentDirectory) {
    Prepara(kIniNavPin, "", false);
    PastaTemporaria outra;
    DefineCaminhosProcesso(outra.arquivo("libclinavro.so"));
    char antes[4096];
    ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
    ASSERT_EQ(chdir(pasta.caminho().c_str()), 0);
    // An EXPECT and not an ASSERT: a wrong result must not leave the test before the directory is
    // restored, or later tests would run from a temporary folder.
    EXPECT_EQ(CarregaBibliotecaNavPin(), -100);
    ASSERT_EQ(chdir(antes), 0);
}

// The settings have no Porta, TipoPinPad or Configuracao, so the values sent can only come from
// the bracketed list: PORT=2, ID=7 and CONFIG=COM2:9600 become "2,7,COM2:9600", port first.
TEST_F(NavPinTest, DedicatedItemsOfConfiguraIntNavroExAreUsedByTheRemoteLoad) {
    Prepara("[NavPin]\nPinPadViaNavPin=1\nRemoto=1\n[PinPad]\nMensagemPadrao=LOJA DO ZE\n", "", true,
            "[NAVPIN.ID=7;NAVPIN.PORT=2;NAVPIN.CONFIG=COM2:9600]");
    EXPECT_EQ(ObtemTipoPinPad(), PINPAD_NAVPIN);
    EXPECT_EQ(BibliotecaNavPinCarregada(), 1);
    EXPECT_EQ(sim->Chamadas("VDConfiguraBiblioteca"), std::vector<std::string>{"2)=00"});
    const auto configs = sim->Chamadas("VDFullConfigDedicado");
    ASSERT_FALSE(configs.empty());
    EXPECT_EQ(configs[0], "2,7,COM2:9600)=00");
    const auto ociosos = sim->Chamadas("VDMsgPadrao");
    ASSERT_FALSE(ociosos.empty());
    EXPECT_EQ(ociosos[0], Branco32("LOJA DO ZE") + ")=00");

    // A presence check keeps the shop's idle text.
    sim->LimpaLog();
    EXPECT_EQ(VerificaPresencaPinPad(), 1);
    EXPECT_EQ(sim->Chamadas("VDMsgPadrao"), std::vector<std::string>{Branco32("LOJA DO ZE") + ")=00"});
    std::string novo = "OUTRA";
    // The new text replaces the remembered one, so the next presence check sends "OUTRA". The
    // status "05" is scripted only after this call, which therefore still succeeds.
    EXPECT_EQ(EscreveMensagemPermanentePinPad(novo.data()), 1);
    sim->Roteiro("VDMsgPadrao", "05");
    // Presence is a plain 1 or 0: the status 05 becomes 0 here, not a negative code as in the
    // reads.
    EXPECT_EQ(VerificaPresencaPinPad(), 0);
    EXPECT_EQ(sim->Chamadas("VDMsgPadrao").back(), Branco32("OUTRA") + ")=05");
}

// With no MensagemPadrao and no text written, the check still makes the VDMsgPadrao call, because
// its status is the answer. The text is then 32 blanks.
TEST_F(NavPinTest, PresenceWithoutAnIdleTextSendsBlanks) {
    Prepara();
    sim->LimpaLog();
    EXPECT_EQ(VerificaPresencaPinPad(), 1);
    EXPECT_EQ(sim->Chamadas("VDMsgPadrao"), std::vector<std::string>{std::string(32, ' ') + ")=00"});
}

// ---- Cards ----

TEST_F(NavPinTest, CardExportsHandTheTracks) {
    Prepara();
    sim->Trilhas(kTrilha1, kTrilha2);
    // The script reads as three answers of 99, still waiting, and then 00. That makes the four
    // VDObtemTrilha1_2 calls expected below, and VDFinalizar closes the read after success too.
    sim->Roteiro("VDObtemTrilha1_2", "99*3,00");
    sim->LimpaLog();
    std::string mensagem = "PASSE O CARTAO";
    char t1[129] = {}, t2[129] = {};
    EXPECT_EQ(LeCartaoDireto(mensagem.data(), t1, t2), 0);
    EXPECT_STREQ(t1, kTrilha1);
    EXPECT_STREQ(t2, kTrilha2);
    EXPECT_EQ(sim->Entradas(), (std::vector<std::string>{"VDSolicitaTrilhasMsg", "VDObtemTrilha1_2",
                                                          "VDObtemTrilha1_2", "VDObtemTrilha1_2",
                                                          "VDObtemTrilha1_2", "VDFinalizar"}));
    EXPECT_EQ(sim->Chamadas("VDSolicitaTrilhasMsg")[0], "PASSE O CARTAO)=00");
    ASSERT_FALSE(host->ChamadasDe(CMD_MENSAGEM).empty());
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM).back().dados, "Insira ou passe o cartao na leitora");

    // The same read through LeCartao hands nothing back in buffers: the tracks go to the host as
    // two results, track 1 first.
    sim->Roteiro("VDObtemTrilha1_2", "00");
    EXPECT_EQ(LeCartao(mensagem.data()), 0);
    ASSERT_EQ(host->resultados.size(), 2u);
    EXPECT_EQ(host->resultados[0].tipoCampo, 150);
    EXPECT_EQ(host->resultados[0].texto, kTrilha1);
    EXPECT_EQ(host->resultados[1].texto, kTrilha2);
    ApagaBufferSeguro(t1, sizeof t1);
    ApagaBufferSeguro(t2, sizeof t2);
}

// A device status is returned as -100 minus its number: 05 gives -105, and 99 followed by 12 gives
// -112. An answer that does not start with two digits gives -100. VDFinalizar is due only when the
// start was accepted, so the refused start makes no such call.
TEST_F(NavPinTest, CardReadFailuresAndStops) {
    Prepara();
    std::string mensagem = "PASSE";
    char t1[129] = {}, t2[129] = {};
    struct Caso {
        const char* nome;
        const char* inicio;
        const char* consulta;
        int32_t esperado;
        bool finaliza;
    } casos[] = {
        {"start refused", "05", "00", -105, false},
        {"poll fails", "00", "99,12", -112, true},
        {"poll answers no number", "00", "X9", -100, true},
        {"one digit only", "00", "9", -100, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->Roteiro("VDSolicitaTrilhasMsg", c.inicio);
        sim->Roteiro("VDObtemTrilha1_2", c.consulta);
        sim->Trilhas(kTrilha1, kTrilha2);
        sim->LimpaLog();
        EXPECT_EQ(LeCartaoDireto(mensagem.data(), t1, t2), c.esperado);
        // The simulator holds both tracks in every row, so an empty buffer shows that a failed
        // read does not hand them over.
        EXPECT_STREQ(t1, "");
        EXPECT_EQ(sim->Chamadas("VDFinalizar").size(), c.finaliza ? 1u : 0u);
    }
    // The host's stop while the device is still waiting.
    sim->Roteiro("VDSolicitaTrilhasMsg", "00");
    // The device only ever answers 99, so nothing but the host's stop can end this read. The stop
    // is requested before the call because LeCartao blocks this thread.
    sim->Roteiro("VDObtemTrilha1_2", "99");
    sim->LimpaLog();
    HostInterrompe();
    EXPECT_EQ(LeCartao(mensagem.data()), NAVRO_CANCELADO);
    EXPECT_EQ(sim->Chamadas("VDFinalizar").size(), 1u);
}

// VDSolicitaTrilhasMsg is optional: without it the read starts through VDSolicitaTrilhas, whose
// only logged argument is "9", so the caller's text does not reach that call.
TEST_F(NavPinTest, WithoutTheMessageEntryReadsStartWithNine) {
    Prepara(kIniNavPin, "sem_trilhas_msg");
    sim->Trilhas(kTrilha1, kTrilha2);
    sim->LimpaLog();
    std::string mensagem = "PASSE";
    char t1[129] = {}, t2[129] = {};
    EXPECT_EQ(LeCartaoDireto(mensagem.data(), t1, t2), 0);
    EXPECT_EQ(sim->Chamadas("VDSolicitaTrilhas"), std::vector<std::string>{"9)=00"});
    ApagaBufferSeguro(t1, sizeof t1);
}

// The result has 37 characters: "CMT:", the account, "=", the first seven characters after the
// second caret, then zeros. With 16 digits that is 4+16+1+7+9; with 19 digits it is 4+19+1+7+6,
// and the "9999" of the input is dropped. A track 1 that does not fit leaves track 2 empty, but
// the read still returns 0.
TEST_F(NavPinTest, Track2IsComposedFromTrack1) {
    Prepara();
    struct Caso {
        const char* nome;
        std::string t1;
        std::string t2;
    } casos[] = {
        {"16 digits", "B4111111111111111^SILVA/JOAO^2512101", "CMT:4111111111111111=2512101000000000"},
        {"19 digits", "B4111111111111111234^X^25121019999", "CMT:4111111111111111234=2512101000000"},
        {"11 digits", "B41111111111^SILVA/JOAO^25121010000", ""},
        {"20 digits", "B41111111111111111112^SILVA^25121010000", ""},
        {"no second caret", "B4111111111111111^SILVA/JOAO 25121010000", ""},
        {"6 characters after it", "B4111111111111111^SILVA/JOAO^251210", ""},
        {"no format letter", "44111111111111111^SILVA/JOAO^25121010000", ""},
    };
    std::string mensagem = "PASSE";
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // An empty track 2 from the device is what sets off the composition. One that the device
        // does give is passed on unchanged, as CardExportsHandTheTracks shows.
        sim->Trilhas(c.t1, "");
        char t1[129] = {}, t2[129] = {};
        EXPECT_EQ(LeCartaoDireto(mensagem.data(), t1, t2), 0);
        EXPECT_EQ(std::string(t2), c.t2);
        if (!c.t2.empty()) {
            EXPECT_EQ(c.t2.size(), 37u);
        }
    }
}

// The hook slot reports success as 0x4400 where the exports give 0, so the two results must not be
// mixed up. Message 13 reaches the device as its 35 characters, neither cut nor padded to 32.
TEST_F(NavPinTest, CardStepSlotGives4400AndClearsTheOperatorDisplay) {
    Prepara();
    sim->Trilhas(kTrilha1, kTrilha2);
    sim->LimpaLog();
    char t1[257] = {}, t2[41] = {};
    EXPECT_EQ(FuncoesPinPad().LeCartaoMensagem(13, t1, t2, nullptr), 0x4400);
    EXPECT_STREQ(t2, kTrilha2);
    EXPECT_EQ(sim->Chamadas("VDSolicitaTrilhasMsg")[0], "Insira ou passe o cartao na leitora)=00");
    ASSERT_FALSE(host->coletas.empty());
    EXPECT_EQ(host->coletas.back().comando, CMD_REMOVE_MENSAGEM);
    ApagaBufferSeguro(t1, sizeof t1);
    ApagaBufferSeguro(t2, sizeof t2);
}

// ---- PIN ----

TEST_F(NavPinTest, PinBlockOfSixteenCharactersOnly) {
    // The answer is a two-digit length and then the block. Only a length of 16 with 16 characters
    // behind it is accepted: "0801234567" is consistent in itself, yet it is refused and the
    // buffer stays empty.
    Prepara();
    struct Caso {
        const char* nome;
        std::string resposta;
        int32_t esperado;
        const char* bloco;
    } casos[] = {
        {"16 characters", std::string("16") + kBloco, 0, kBloco},
        {"8 characters", "0801234567", -43, ""},
        {"99 announced", "99" + std::string(16, 'A'), -43, ""},
        {"shorter than announced", "16ABCD", -43, ""},
        {"no length", "XX" + std::string(kBloco), -43, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->Senha(c.resposta);
        sim->LimpaLog();
        std::string chave = kChaveTrabalho;
        char bloco[17] = {};
        EXPECT_EQ(LeSenhaDireto(chave.data(), bloco), c.esperado);
        EXPECT_STREQ(bloco, c.bloco);
        // One call per row: a refused block is not asked for again.
        ASSERT_EQ(sim->Chamadas("VDSolicitaSenhaDedicado").size(), 1u);
    }
    // The slot itself: the library failure and the block.
    char bloco[33] = {};
    std::string chave = "50" + std::string(16, '1'), conta = "CONTA 4111111111111111", mensagem = "";
    sim->Senha("0812345678");
    // The slot turns an unusable block into -100, where the export above gives -43.
    EXPECT_EQ(FuncoesPinPad().LeSenha(chave.data(), conta.data(), bloco, nullptr, mensagem.data()), -100);
    EXPECT_STREQ(bloco, "");
    sim->Senha(std::string("16") + kBloco);
    sim->LimpaLog();
    EXPECT_EQ(FuncoesPinPad().LeSenha(chave.data(), conta.data(), bloco, nullptr, mensagem.data()), 0x4400);
    EXPECT_STREQ(bloco, kBloco);
    // Account from its first digit; the whole display is the PIN prompt.
    EXPECT_EQ(sim->Chamadas("VDSolicitaSenhaDedicado")[0],
              "4111111111111111|" + Branco32("Digite a senha") + "|" + chave + ")=00");
}

TEST_F(NavPinTest, PinDisplayTexts) {
    Prepara();
    sim->Senha(std::string("16") + kBloco);
    struct Caso {
        const char* mensagem;
        std::string display;
    } casos[] = {
        {"INSIRA A SENHA", Branco32("INSIRA A SENHA")},
        {"12,50", "Valor: 12,50    Digite a senha  "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensagem);
        sim->LimpaLog();
        char bloco[33] = {};
        std::string chave = "50" + std::string(16, '1'), conta = "4111", mensagem = c.mensagem;
        EXPECT_EQ(FuncoesPinPad().LeSenha(chave.data(), conta.data(), bloco, nullptr, mensagem.data()),
                  0x4400);
        EXPECT_EQ(sim->Chamadas("VDSolicitaSenhaDedicado")[0], "4111|" + c.display + "|" + chave + ")=00");
    }
}

// ---- Questions ----

TEST_F(NavPinTest, YesNoQuestion) {
    Prepara();
    std::string pergunta = "CONFIRMA O VALOR?";
    struct Caso {
        const char* nome;
        const char* inicio;
        const char* consulta;
        int32_t esperado;
        std::size_t finaliza;
    } casos[] = {
        {"yes", "00", "99*2,00", 1, 1},
        {"no", "00", "09", 0, 1},
        {"start refused", "03", "00", -103, 0},
        {"failure", "00", "99,21", -121, 1},
        {"not a number", "00", "?", -100, 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sim->Roteiro("VDSolicitaConf2Linhas", c.inicio);
        sim->Roteiro("VDObtemConf", c.consulta);
        sim->LimpaLog();
        EXPECT_EQ(LeSimNaoPinPad(pergunta.data()), c.esperado);
        EXPECT_EQ(sim->Chamadas("VDSolicitaConf2Linhas")[0], Branco32(pergunta) + ")=" + c.inicio);
        EXPECT_EQ(sim->Chamadas("VDFinalizar").size(), c.finaliza);
    }
    // Still running until the host stops it.
    sim->Roteiro("VDSolicitaConf2Linhas", "00");
    sim->Roteiro("VDObtemConf", "99");
    sim->LimpaLog();
    HostInterrompe();
    // The host's stop gives -2, which keeps it apart from a "no". The number of polls before the
    // stop is noticed is not fixed, hence the check for at least one.
    EXPECT_EQ(LeSimNaoPinPadInterativo(pergunta.data()), -2);
    EXPECT_GE(sim->Chamadas("VDObtemConf").size(), 1u);
    EXPECT_EQ(sim->Chamadas("VDFinalizar").size(), 1u);
}

// Only the first two characters count and both must be digits. A leading blank is refused, where
// atoi would skip it, and null is accepted as input and gives -1.
TEST(ConverteRetornoNavPin, TwoDigitsOrAFailure) {
    EXPECT_EQ(ConverteRetornoNavPin("00"), 0);
    EXPECT_EQ(ConverteRetornoNavPin("99xyz"), 99);
    EXPECT_EQ(ConverteRetornoNavPin("09"), 9);
    EXPECT_EQ(ConverteRetornoNavPin("9"), -1);
    EXPECT_EQ(ConverteRetornoNavPin(""), -1);
    EXPECT_EQ(ConverteRetornoNavPin(" 0"), -1);
    EXPECT_EQ(ConverteRetornoNavPin(nullptr), -1);
}

// A plain TEST without the fixture, so it loads no library. The presence check gives 0 and not -1,
// because its answer is only present or not.
TEST(NavPinSemBiblioteca, EveryOperationGivesMinusOne) {
    char t1[257] = {}, t2[41] = {}, bloco[33] = {};
    EXPECT_EQ(LeCartaoNavPin("X", t1, t2, nullptr), -1);
    EXPECT_EQ(LeSenhaNavPin("", "", bloco, nullptr, ""), -1);
    EXPECT_EQ(PerguntaSimNaoNavPin("X", nullptr), -1);
    EXPECT_EQ(EscreveMensagemPadraoNavPin("X"), -1);
    EXPECT_EQ(VerificaPresencaNavPin(), 0);
}

} // namespace
