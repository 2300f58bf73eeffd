// The private-label chip card through the C API: the simulated shared PIN pad reads the chip
// card, runs GoOnChip with the module's input and FinishChip with the host's Bit55; the
// loopback server answers the opening; the scripted host types the working key, the Bit55
// and answers the card sale's diversion.
#include "networks/BaseRedes.h"
#include "networks/cartaoprivado.h"
#include "foundation/ProcessoDll.h"
#include "session/DialogoHost.h"
#include "support/CartaoSeguroTeste.h"
#include "support/PinPadSimulado.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace redes;
namespace fs = std::filesystem;

constexpr const char* kPan = "6060000000000005";
constexpr const char* kTrilha2 = "6060000000000005=28122011234";
constexpr const char* kChavePadrao = "9D4E7A1C5B8F2E6D4A9C7E1B3F5D8A2C";
constexpr const char* kChaveHost = "0123456789ABCDEF";
constexpr const char* kBit55 = "910A1122334455667788990072";
constexpr const char* kTagsAdquirente2 =
    "031825A5F349F279F369F269F109F029F039F1A955F2A9A9C9F379F359F459F34";

class CartaoPrivadoTest : public BaseRedes {
  protected:
    void SetUp() override {
        fs::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                      pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        sim->SaidaCartao(PinPadSimulado::SaidaDe(Cartao(2)));
        sim->CartaoChip(kPan, 2, 2);
        sim->Info(0, 0,
                  PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
        EscreveArquivoTodo(pasta.arquivo("tabelas.ini"),
                           "[Tabela]\r\nTimestamp=2612279999\r\nQtdRegistros=1\r\n"
                           "Registro1=0241020107A0000000031010\r\n");
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
    }
    void TearDown() override {
        BaseRedes::TearDown();
        sim.reset();
    }
    static PinPadSimulado::Cartao Cartao(int32_t adquirente) {
        PinPadSimulado::Cartao c;
        c.tipo = 3;
        c.aplicacao = 1;
        c.adquirente = adquirente;
        c.indiceAid = 1;
        c.trilha2 = kTrilha2;
        c.pan = kPan;
        c.sequencia = 1;
        c.validade = "281231";
        c.servico = "201";
        return c;
    }
    // The library against the loopback server (its opening answered) and the simulated PIN
    // pad; every wait message acknowledged.
    void Prepara(const std::string& ini = "", const Bytes& abertura = {}) {
        servidor.Aceita().RespondeAbertura([abertura](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60) + abertura);
        });
        Inicia("[PinPadCompartilhado]\r\nPorta=COM1\r\n[TratamentoChipOffline]\r\n"
               "NomeArquivoTabelasPinPad=" +
               pasta.arquivo("tabelas.ini") + "\r\n" + ini);
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    }
    // The next call of a test of several: a host of its own, the device's log cleared.
    void NovaChamada() {
        NovoHost();
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
        sim->LimpaLog();
    }
    int32_t Funcao(int32_t codigo, const std::string& parametros = "") {
        return Paga(codigo, parametros, "1000");
    }
    // The GoOnChip input as the PIN pad got it: its first 27 positions, then the tag lists.
    std::vector<std::string> GoOnChips() { return sim->ChamadasAberto("PP_StartGoOnChip"); }
    bool Mostrou(int32_t mensagem) const {
        const std::string texto = TextoMensagem(mensagem);
        for (const auto& c : host->coletas)
            if (c.dados == texto) return true;
        return false;
    }
    std::string Trace() const {
        std::string tudo;
        for (const auto& e : fs::recursive_directory_iterator(pasta.caminho()))
            if (e.is_regular_file() &&
                e.path().filename().string().find("libvdppemv") == std::string::npos &&
                e.path().filename() != "CliNavro.ini" && e.path().filename() != "tabelas.ini") {
                std::ifstream f(e.path(), std::ios::binary);
                tudo.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            }
        return tudo;
    }
    std::string Erros() const { return host->erros.empty() ? "" : host->erros[0]; }

    std::unique_ptr<PinPadSimulado> sim;
};

// 640: the value is left out of the GoOnChip amount, the module's input carries the working
// key, the chip data go to the host as 2084 and the host's Bit55 to FinishChip; only the
// card's approval with scripts that all succeeded approves.
TEST_F(CartaoPrivadoTest, Function640ProcessesTheChipWithoutAnAmountAndFinishesWithTheHostsBit55) {
    const struct {
        const char* nome;
        int32_t decisao;
        const char* scripts;
        int32_t esperado;
        int32_t mensagem;
    } casos[] = {
        {"approved, good scripts", 0, "20000000002100000000", 0, 18433},
        {"approved, a failed script", 0, "2000000000100000000A", -100, 18434},
        {"approved, no script results", 0, "", -100, 18434},
        {"refused by the card", 1, "2000000000", -100, 18434},
        {"finish that ends with 0", 2, "2000000000", -100, 18434},
    };
    const std::string ini;
    const Bytes abertura;
    bool primeiro = true;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (primeiro)
            Prepara(ini, abertura);
        else
            NovaChamada();
        primeiro = false;
        sim->FinishChip(c.decisao, c.scripts);
        host->RespondeComando(CMD_COLETA_CAMPO, kBit55);
        EXPECT_EQ(Funcao(640), c.esperado);
        EXPECT_TRUE(host->erros.empty()) << Erros();
        EXPECT_TRUE(Mostrou(c.mensagem));
        EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"), (std::vector<std::string>{"icd=1,dcv=1)=0"}));
        const auto goOnChip = GoOnChips();
        ASSERT_EQ(goOnChip.size(), 1u);
        EXPECT_EQ(goOnChip[0],
                  "000000000000" + std::string(15, '0') + "|" + kTagsAdquirente2 + "|000)=0");
        // The 86-character input with the built-in key at positions 30-61.
        EXPECT_EQ(sim->UltimoGoOnChip(),
                  std::string(29, '0') + kChavePadrao + std::string(25, '0'));
        const auto dados = Resultados(2084);
        ASSERT_EQ(dados.size(), 1u);
        ASSERT_GT(dados[0].size(), 4u);
        char cabeca[8];
        std::snprintf(cabeca, sizeof cabeca, "77%02X",
                      static_cast<unsigned>((dados[0].size() - 4) / 2));
        EXPECT_EQ(dados[0].substr(0, 4), cabeca);
        EXPECT_NE(dados[0].find("9F0206000000000000"), std::string::npos) << dados[0];
        const auto coletas = host->ChamadasDe(CMD_COLETA_CAMPO);
        ASSERT_FALSE(coletas.empty());
        EXPECT_EQ(coletas.back().tipoCampo, 2085);
        EXPECT_EQ(coletas.back().dados, "Bit55 FinishChip");
        EXPECT_EQ(sim->UltimoFinish(), std::string("0000013") + kBit55 + "000|" +
                                           "01782959A9B9C9F109F269F279F349F369F37");
    }
    EXPECT_EQ(Trace().find(kChavePadrao), std::string::npos);
}

// The start of 640 and 641: the EMV library activated (a refusal -1) and the PIN pad's
// tables imported from the configured file (none: message 9222, -2); tables already in the
// PIN pad are no failure.
TEST_F(CartaoPrivadoTest, TheStartActivatesTheEmvLibraryAndImportsTheTablesOnce) {
    Prepara();
    sim->Roteiro("PP_AtivaLibEMV", "18");
    EXPECT_EQ(Funcao(640), -1);
    EXPECT_FALSE(sim->Chamou("PP_StartGetCard"));
    NovaChamada();
    sim->FinishChip(0, "2000000000");
    host->RespondeComando(CMD_COLETA_CAMPO, kBit55);
    EXPECT_EQ(Funcao(640), 0);
    EXPECT_EQ(sim->ChamadasAberto("PP_TableLoadInit"),
              (std::vector<std::string>{"002612279999)=0"}));
    NovaChamada();
    host->RespondeComando(CMD_COLETA_CAMPO, kBit55);
    EXPECT_EQ(Funcao(640), 0);
    EXPECT_FALSE(sim->Chamou("PP_TableLoadInit"));
    // The file gone once its tables are in the PIN pad: they stay in force.
    fs::remove(pasta.arquivo("tabelas.ini"));
    NovaChamada();
    host->RespondeComando(CMD_COLETA_CAMPO, kBit55);
    EXPECT_EQ(Funcao(640), 0);
}

TEST_F(CartaoPrivadoTest, WithoutThePinPadTableFileTheStartStopsWithMessage9222) {
    fs::remove(pasta.arquivo("tabelas.ini"));
    Prepara();
    EXPECT_EQ(Funcao(641), -2);
    EXPECT_TRUE(Mostrou(9222));
    EXPECT_FALSE(sim->Chamou("PP_StartGetCard"));
}

// The working key of the GoOnChip input comes from [CartaoPrivado] and never reaches the
// trace or the saved state.
TEST_F(CartaoPrivadoTest, TheWorkingKeySettingGoesIntoTheGoOnChipInputAndNowhereElse) {
    const std::string chave = "00112233445566778899AABBCCDDEEFF";
    Prepara("[CartaoPrivado]\r\nChaveTrabalhoGoOnChip=" + chave + "\r\n");
    sim->FinishChip(0, "2000000000");
    host->RespondeComando(CMD_COLETA_CAMPO, kBit55);
    EXPECT_EQ(Funcao(640, "{ValorIncluiTaxa=0}"), 0);
    EXPECT_EQ(sim->UltimoGoOnChip(), std::string(29, '0') + chave + std::string(25, '0'));
    const std::string trace = Trace();
    EXPECT_EQ(trace.find(chave), std::string::npos);
    EXPECT_EQ(trace.find(chave.substr(0, 16)), std::string::npos);
}

// 641 without a temporary PIN: the chip verified the current PIN offline, the new PIN is
// typed twice under the host's working key (asked again while the two differ), one 2009.
TEST_F(CartaoPrivadoTest, Function641ChangesThePinAfterTheOfflineCheck) {
    Prepara();
    sim->FlagsGoOnChip("0100");
    sim->FinishChip(0, "2000000000");
    sim->Senhas("111111,222222,333333,333333");
    host->RespondeComando(CMD_COLETA_CAMPO, kChaveHost).RespondeComando(CMD_COLETA_CAMPO, kBit55);
    EXPECT_EQ(Funcao(641), 0);
    EXPECT_TRUE(host->erros.empty()) << Erros();
    EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"),
              (std::vector<std::string>{"icd=1,msgpingoc=SENHA ATUAL)=0"}));
    // The card read asked for the chip.
    EXPECT_TRUE(Mostrou(4692));
    const auto chave = host->ChamadasDe(CMD_COLETA_CAMPO);
    ASSERT_GE(chave.size(), 2u);
    EXPECT_EQ(chave[0].tipoCampo, 2008);
    EXPECT_EQ(chave[0].minimo, 16);
    EXPECT_EQ(chave[0].maximo, 16);
    // Four reads, each with the key block "50" followed by the host's key.
    const auto senhas = sim->ChamadasAberto("PP_StartGetPIN");
    ASSERT_EQ(senhas.size(), 4u);
    for (const auto& s : senhas)
        EXPECT_EQ(s.substr(3, 16), kChaveHost) << s;
    EXPECT_TRUE(Mostrou(258));
    EXPECT_TRUE(Resultados(2109).empty());
    const auto novas = Resultados(2009);
    ASSERT_EQ(novas.size(), 1u);
    EXPECT_EQ(novas[0].size(), 16u);
    EXPECT_TRUE(Mostrou(18433));
    const std::string trace = Trace();
    EXPECT_EQ(trace.find(novas[0]), std::string::npos);
    EXPECT_EQ(trace.find(kChaveHost), std::string::npos);
}

// 641 with {TrocaSenhaColetaSenhaTemporaria=1}: no offline check; the temporary PIN (4 to 6
// digits) goes to the host as 2109, then the new PIN.
TEST_F(CartaoPrivadoTest, Function641WithATemporaryPinSkipsTheOfflineCheck) {
    Prepara();
    sim->FinishChip(0, "2000000000");
    sim->Senhas("1234,654321,654321");
    host->RespondeComando(CMD_COLETA_CAMPO, kChaveHost).RespondeComando(CMD_COLETA_CAMPO, kBit55);
    EXPECT_EQ(Funcao(641, "{TrocaSenhaColetaSenhaTemporaria=1}"), 0);
    EXPECT_TRUE(host->erros.empty()) << Erros();
    EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"),
              (std::vector<std::string>{"icd=1,dcv=1,msgpingoc=SENHA ATUAL)=0"}));
    const auto senhas = sim->ChamadasAberto("PP_StartGetPIN");
    ASSERT_EQ(senhas.size(), 3u);
    EXPECT_EQ(senhas[0].substr(57, 4), "0406") << senhas[0];
    EXPECT_EQ(senhas[1].substr(57, 4), "0606") << senhas[1];
    EXPECT_EQ(Resultados(2109).size(), 1u);
    EXPECT_EQ(Resultados(2009).size(), 1u);
    EXPECT_FALSE(Mostrou(258));
}

// 641 without a temporary PIN refuses a card whose PIN the chip did not verify, or verified
// and blocked; no PIN is read.
TEST_F(CartaoPrivadoTest, Function641RefusesACardWithoutAGoodOfflinePin) {
    const std::string ini;
    const Bytes abertura;
    bool primeiro = true;
    for (const char* flags : {"0000", "0101"}) {
        SCOPED_TRACE(flags);
        if (primeiro)
            Prepara(ini, abertura);
        else
            NovaChamada();
        primeiro = false;
        sim->FlagsGoOnChip(flags);
        EXPECT_EQ(Funcao(641), -100);
        EXPECT_TRUE(host->erros.empty()) << Erros();
        EXPECT_TRUE(Mostrou(4620));
        EXPECT_TRUE(sim->Chamou("PP_StartRemoveCard"));
        EXPECT_FALSE(sim->Chamou("PP_StartGetPIN"));
        EXPECT_FALSE(sim->Chamou("PP_FinishChip"));
    }
}

// An application of acquirer index 1 has no tag list: -20 before any chip processing.
TEST_F(CartaoPrivadoTest, AnAcquirerIndexOtherThanTwoOrThreeIsRefusedBeforeTheChip) {
    sim->SaidaCartao(PinPadSimulado::SaidaDe(Cartao(1)));
    Prepara();
    EXPECT_EQ(Funcao(640), -20);
    EXPECT_FALSE(sim->Chamou("PP_StartGoOnChip"));
    EXPECT_TRUE(Resultados(2084).empty());
}

// Inside a card sale diverted to the host: a chip card the host keeps (2070 "0") is read
// again and its offline PIN checked; only a PIN verified and not blocked ends with 0.
TEST_F(CartaoPrivadoTest, Function642ChecksTheOfflinePinOfAChipCardInsideACardSale) {
    const struct {
        const char* flags;
        int32_t esperado;
    } casos[] = {{"0100", 0}, {"0000", -100}, {"0101", -100}};
    // The opening brings the secure card table that lets the host decide on the card.
    DefinicaoTabelaTeste tabela;
    tabela.faixas = {{"6060", {{2021, "******"}}}};
    const std::string ini;
    const Bytes abertura = RegistroX('Q', B("013" + ConstroiTabelaCartaoSeguro(tabela)));
    bool primeiro = true;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.flags);
        if (primeiro)
            Prepara(ini, abertura);
        else
            NovaChamada();
        primeiro = false;
        sim->FlagsGoOnChip(c.flags);
        host->RespondeComando(CMD_OBTEM_CAMPO, "0"); // the host keeps the chip card
        EXPECT_EQ(Funcao(3, "{DesviaFluxoParaAutomacao=1}"), c.esperado);
        EXPECT_TRUE(host->erros.empty()) << Erros();
        EXPECT_EQ(host->ChamadasDe(CMD_OBTEM_CAMPO).size(), 1u);
        EXPECT_TRUE(Mostrou(5));
        EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"), (std::vector<std::string>{"icd=1)=0"}));
        const auto goOnChip = GoOnChips();
        ASSERT_EQ(goOnChip.size(), 1u);
        EXPECT_EQ(goOnChip[0].substr(0, 12), "000000001000");
        EXPECT_TRUE(Resultados(2084).empty());
        EXPECT_EQ(Mostrou(4620), c.esperado != 0);
        // Nothing but the opening went to the server.
        EXPECT_TRUE(Pedidos().empty());
    }
}

// The chip-data result: the byte count in two hexadecimal digits; above 255 bytes it does
// not fit.
TEST(CartaoPrivado, ChipDataResultCarriesItsByteCountUpTo255) {
    char destino[600];
    const struct {
        std::size_t bytes;
        int32_t esperado;
        const char* cabeca;
    } casos[] = {{0, 4, "7700"}, {100, 204, "7764"}, {255, 514, "77FF"}, {256, -1, ""}};
    for (const auto& c : casos) {
        const std::string emv(2 * c.bytes, 'A');
        EXPECT_EQ(MontaDadosChipBremolda(emv.c_str(), destino, sizeof destino), c.esperado)
            << c.bytes;
        if (c.esperado > 0) {
            EXPECT_EQ(std::string(destino), c.cabeca + emv);
        }
    }
    EXPECT_EQ(MontaDadosChipBremolda("AABB", destino, 8), -1);
}

// The issuer-script results are read inside the FinishChip output only.
TEST(CartaoPrivado, IssuerScriptResultsAreTakenOnlyWholeInsideTheFinishOutput) {
    const char* inicio = nullptr;
    const std::string boa = "0002AABB0052000000000";
    EXPECT_EQ(LeResultadosScriptBremolda(boa.c_str(), static_cast<int32_t>(boa.size()), &inicio),
              10);
    EXPECT_EQ(std::string(inicio, 10), "2000000000");
    for (const std::string ruim : {"0002AABB0062000000000", "0009AABB0052000000000", "0"}) {
        EXPECT_EQ(
            LeResultadosScriptBremolda(ruim.c_str(), static_cast<int32_t>(ruim.size()), &inicio),
            -1)
            << ruim;
    }
}

} // namespace
