// The configuration record inside the library: server list parsing, the settings and their
// defaults, the items of the extended call, the hook slots and the export guard.
#include "session/TabelaFuncoesPinPad.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "session/PontoAborto.h"
#include "api/clinavro32.h"
#include "foundation/ProcessoDll.h"
#include "messages/FuncoesComunicacao.h"
#include "PlatMemoriaCompartilhada.h"
#include "support/PastaTemporaria.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Answers any request with an empty text and 0, which lets the library carry on. The test is on b
// because a request may come without a buffer.
int32_t CLINAVRO_CALL Coleta(int32_t, int32_t, int16_t, int16_t, char*, char* b) {
    if (b) b[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL Recebe(int32_t, char*) {
    return 0;
}

// A configuration file of the test's own, in a folder of its own.
class ConfiguracaoTeste : public ::testing::Test {
  protected:
    // Puts corpo after the [CliNavro] section, so a test's extra keys must open with a section
    // header of their own or they would be read as part of that section. The file is written
    // before InicializaCliNavroInterno gets its path, and DiretorioBase keeps the library's files
    // inside the test's folder.
    void Usa(const std::string& corpo) {
        std::string ini = "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                          "\r\n[CliNavro]\r\nHabilitaTrace=0\r\n" + corpo;
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"), ini);
        caminho = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {caminho.c_str()};
        InicializaCliNavroInterno(1, textos);
    }
    // The configuration is global to the process, so each test ends the library and resets the
    // record; otherwise the next test would start from this one's stores, servers and settings.
    void TearDown() override {
        EncerraCliNavro();
        ReiniciaConfiguracao();
    }
    PastaTemporaria pasta;
    std::string caminho;
};

struct Servidor {
    std::string endereco;
    uint16_t porta;
    // Lets EXPECT_EQ compare whole vectors of servers, address and port together.
    bool operator==(const Servidor&) const = default;
};

// Copies out the first quantidadeServidores entries of the global record, so the comparison covers
// what was really stored and not just the count handed back to the caller.
std::vector<Servidor> Lista() {
    std::vector<Servidor> v;
    const ConfiguracaoNavro& c = Configuracao();
    for (int32_t i = 0; i < c.quantidadeServidores; ++i)
        v.push_back({c.servidores[i].endereco, c.servidores[i].porta});
    return v;
}

} // namespace

TEST_F(ConfiguracaoTeste, ListaDeServidores) {
    Usa("");
    // Declared before the table because a row holds its c_str() pointer, which must stay valid for
    // the whole loop.
    const std::string longo(100, 'h');
    struct Caso {
        const char* texto;
        int32_t antes;
        int32_t resultado;
        std::vector<Servidor> lista;
    } casos[] = {
        {"10.0.0.1:4000;nome.local;  0://outro:80 ;", 0, 0,
         {{"10.0.0.1", 4000}, {"nome.local", 0}, {"outro", 80}}},
        {";;a:1;", 0, 0, {{"a", 1}}},
        {"a:70000;b:12x;c:", 0, 0, {{"a", 0}, {"b", 0}, {"c", 0}}},
        {longo.c_str(), 0, 0, {{std::string(80, 'h'), 0}}},
        {"a;b;c;d", 0, 9, {}},
        {"a;b;c;", 0, 0, {{"a", 0}, {"b", 0}, {"c", 0}}},
        {"x;y", 2, 9, {}},
        {"", 0, 0, {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        LiberaBibliotecasComunicacao(0);
        int32_t quantidade = 0;
        // Only the "x;y" row needs this: "p;q" leaves two servers, and two more would make four,
        // over the limit of three, so the second call is refused with 9.
        if (c.antes) {
            ASSERT_EQ(InterpretaEnderecosServidores("p;q", &quantidade, Coleta, Recebe), 0);
        }
        ASSERT_EQ(quantidade, c.antes);
        EXPECT_EQ(InterpretaEnderecosServidores(c.texto, &quantidade, Coleta, Recebe), c.resultado);
        EXPECT_EQ(Lista(), c.lista);
        // A refusal empties both the stored list and the count, even in the row that began with
        // two servers, so the caller never keeps a count without entries behind it.
        EXPECT_EQ(quantidade, static_cast<int32_t>(c.lista.size()));
    }
}

TEST_F(ConfiguracaoTeste, AjustesPadraoSemArquivo) {
    // A file that names only the folders: every other key takes its default.
    Usa("");
    // Empty store and terminal codes are accepted, which lets the settings tests configure without
    // inventing codes.
    ASSERT_EQ(ConfiguraIntNavroInterno("a", "", "", 0, Coleta, Recebe), 0);
    const ConfiguracaoGeral& a = Ajustes();
    EXPECT_EQ(a.portaPadrao, 4096);
    EXPECT_EQ(a.tempoEsperaConexao, 6);
    EXPECT_EQ(a.tempoEsperaDesfazimento, 6);
    EXPECT_EQ(a.tempoEsperaConfirmacao, 6);
    EXPECT_EQ(a.coletaCodigoSeguranca, 1);
    EXPECT_EQ(a.deveColetarCodigoSupervisor, 1);
    EXPECT_EQ(a.numeroDeDiasNoLog, 5);
    EXPECT_EQ(a.mostradorComunicacaoHabilitado, 1);
    EXPECT_EQ(a.permiteVendaCartaoBonus, 1);
    EXPECT_EQ(a.permiteVendaCartaoPresente, 1);
    EXPECT_EQ(a.obtemQualquerTeclaServicoM, 1);
    EXPECT_EQ(a.coletaDataPreDatado, 1);
    EXPECT_EQ(a.coletaDataPrimeiraParcela, 1);
    EXPECT_EQ(a.mantemConexaoAtiva, 0);
    EXPECT_EQ(a.redes.HabilitaRedeTotal, 0);
    EXPECT_STREQ(a.transacoesHabilitadas, "");
    // An absent key gives -1 in digitado, which sets "not configured" apart from an explicit 0,
    // whereas habilitada is simply 0 for a network that was not given.
    for (const auto& r : a.credito) {
        EXPECT_EQ(r.habilitada, 0);
        EXPECT_EQ(r.digitado, -1);
    }
    // Some messages are derived: the version text joins a fixed number and message 141, message
    // 102 returns that same text, and 306 repeats 76.
    EXPECT_STREQ(TextoVersao(), ("v.4.0.102.12 - " + std::string(TextoMensagem(141))).c_str());
    EXPECT_STREQ(TextoMensagem(102), TextoVersao());
    EXPECT_STREQ(TextoMensagem(306), TextoMensagem(76));
}

// These settings depend on more than their own key. A port of 0 or -5 falls back to 4096, while
// 5000 is kept. HabilitaRedeWappa=1 ends up as 0 unless the [Wappa] section also enables
// something, here HabilitaAlimentacao.
TEST_F(ConfiguracaoTeste, AjustesDerivados) {
    struct Caso {
        const char* ini;
        int32_t porta;
        int32_t wappa;
    } casos[] = {
        {"[Navro]\r\nPortaNavro=0\r\n", 4096, 0},
        {"[Navro]\r\nPortaNavro=-5\r\n", 4096, 0},
        {"[Navro]\r\nPortaNavro=5000\r\n", 5000, 0},
        {"[Redes]\r\nHabilitaRedeWappa=1\r\n", 4096, 0},
        {"[Redes]\r\nHabilitaRedeWappa=1\r\n[Wappa]\r\nHabilitaAlimentacao=1\r\n", 4096, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.ini);
        Usa(c.ini);
        ASSERT_EQ(ConfiguraIntNavroInterno("a", "", "", 0, Coleta, Recebe), 0);
        EXPECT_EQ(Ajustes().portaPadrao, c.porta);
        EXPECT_EQ(Ajustes().redes.HabilitaRedeWappa, c.wappa);
        // The lookup finds the flag by its lower-case name and returns the address of the live
        // field, not a copy, so whoever holds the pointer sees the value currently configured.
        EXPECT_EQ(FlagRede("habilitaredewappa"), &Ajustes().redes.HabilitaRedeWappa);
        // Closes the library inside the loop, because the next row's Usa rewrites the same file
        // and initialises again.
        EncerraCliNavro();
    }
}

// The number at the end of a key is one above the array index: Texto2 and Rede2 fill credito[1],
// and Rede1 under [Debito] fills debito[0]. The texts become messages, with credit 2 at 274,
// credit 3 at 275 and debit 1 at 278. HabilitaMagnetico1=0 is stored as 0, while the missing
// HabilitaMagnetico2 stays -1.
TEST_F(ConfiguracaoTeste, RedesAdicionaisDeCreditoEDebito) {
    Usa("[Credito]\r\nTexto2=Credito Dois\r\nRede2=7\r\nHabilitaDigitado2=1\r\n"
        "Texto3=Sem rede\r\nRede3=0\r\n[Debito]\r\nTexto1=Debito Um\r\nRede1=9\r\n"
        "HabilitaMagnetico1=0\r\n");
    ASSERT_EQ(ConfiguraIntNavroInterno("a", "", "", 0, Coleta, Recebe), 0);
    const ConfiguracaoGeral& a = Ajustes();
    EXPECT_EQ(a.credito[1].habilitada, 1);
    EXPECT_EQ(a.credito[1].codigo, 7);
    EXPECT_EQ(a.credito[1].digitado, 1);
    EXPECT_EQ(a.credito[1].magnetico, -1);
    EXPECT_STREQ(TextoMensagem(274), "Credito Dois");
    // Network code 0: no message, not enabled.
    EXPECT_EQ(a.credito[2].habilitada, 0);
    EXPECT_STRNE(TextoMensagem(275), "Sem rede");
    EXPECT_EQ(a.debito[0].habilitada, 1);
    EXPECT_EQ(a.debito[0].magnetico, 0);
    EXPECT_STREQ(TextoMensagem(278), "Debito Um");
}

// The items come as name=value pairs split by semicolons inside square brackets, and an item that
// is not given leaves its field empty, as numeroSerieECF shows.
TEST_F(ConfiguracaoTeste, ItensDaChamadaEstendida) {
    Usa("");
    ASSERT_EQ(ConfiguraIntNavroExInterno(
                  "a", "", "", 0,
                  "[LojaECF=L1;CaixaECF=C2;VersaoAutomacaoCielo=1.2;EnderecoPinPad=10.1.1.1;"
                  "MultiplosCupons=1;SomenteTransacoesSeguras=1;NAVPIN.CONFIG=cfg;NAVPIN.PORT=3;"
                  "CBBradescoAceitaApenasChip=1]",
                  Coleta, Recebe),
              0);
    // A reference to the global record, so the checks after the later calls read the new values
    // through it.
    const ConfiguracaoNavro& c = Configuracao();
    EXPECT_STREQ(c.lojaECF, "L1");
    EXPECT_STREQ(c.caixaECF, "C2");
    EXPECT_STREQ(c.numeroSerieECF, "");
    EXPECT_STREQ(c.versaoAutomacaoCielo, "1.2");
    // Stored as given; the remote PIN pad adds the default port.
    EXPECT_STREQ(c.enderecoPinPad, "10.1.1.1");
    EXPECT_EQ(c.multiplosCupons, 1);
    EXPECT_EQ(c.somenteTransacoesSeguras, 1);
    EXPECT_EQ(c.cbBradescoAceitaApenasChip, 1);
    // NAVPIN.ID missing: the NavPin settings are not taken.
    EXPECT_EQ(c.navPinDefinido, 0);

    // A plain call drops the fiscal-printer texts; a value longer than its field is absent.
    ASSERT_EQ(ConfiguraIntNavroInterno("a", "", "", 0, Coleta, Recebe), 0);
    EXPECT_STREQ(c.lojaECF, "");
    ASSERT_EQ(ConfiguraIntNavroExInterno("a", "", "", 0,
                                         "[NumeroSerieECF=123456789012345678901;NAVPIN.CONFIG=c;"
                                         "NAVPIN.PORT=1;NAVPIN.ID=2]",
                                         Coleta, Recebe),
              0);
    // The value has 21 digits and does not fit, so it is dropped whole instead of being cut, since
    // a shortened serial number would look like a real one.
    EXPECT_STREQ(c.numeroSerieECF, "");
    // With CONFIG, PORT and ID all present the NavPin settings are taken, unlike in the first
    // call, which lacked the ID.
    EXPECT_EQ(c.navPinDefinido, 1);
    EXPECT_STREQ(c.navPinId, "2");
    // The 1.2 from the first call does not survive later calls that leave the item out.
    EXPECT_STREQ(c.versaoAutomacaoCielo, "");
}

// A refused first call must leave primeiraChamada at 1 so that the next attempt still counts as
// the first. The store code has the same eight characters as the accepted ones, so it is refused
// for its content and not its length. After EncerraCliNavro the store is forgotten and a different
// one can be configured.
TEST_F(ConfiguracaoTeste, PrimeiraChamadaFalhaETentaDeNovo) {
    Usa("");
    EXPECT_EQ(ConfiguraIntNavroInterno("a", "../x/abc", "12345678", 0, Coleta, Recebe), 2);
    EXPECT_EQ(NavroConfigurado(), 0);
    EXPECT_EQ(Configuracao().primeiraChamada, 1);
    EXPECT_EQ(ConfiguraIntNavroInterno("a", "LOJA0001", "TERM0001", 0, Coleta, Recebe), 0);
    EXPECT_EQ(NavroConfigurado(), 1);
    EXPECT_EQ(Configuracao().primeiraChamada, 0);
    EXPECT_EQ(Configuracao().servidorAtual, 0);
    EncerraCliNavro();
    EXPECT_EQ(NavroConfigurado(), 0);
    EXPECT_STREQ(Configuracao().codigoLoja, "");
    EXPECT_EQ(ConfiguraIntNavroInterno("a", "LOJA0002", "TERM0001", 0, Coleta, Recebe), 0);
    EXPECT_EQ(NavroConfigurado(), 1);
}

namespace {
// The slot tests only compare the addresses of these functions. Conecta1 and Conecta2 share a
// signature so that one can replace the other in the same slot.
int32_t CLINAVRO_CALL Conecta1(char*, uint16_t, uint16_t, char*) { return 1; }
int32_t CLINAVRO_CALL Conecta2(char*, uint16_t, uint16_t, char*) { return 2; }
int32_t CLINAVRO_CALL Desconecta1() { return 0; }
int32_t CLINAVRO_CALL Envia1(char*, int32_t, char*) { return 0; }
int32_t CLINAVRO_CALL Recebe1(char*, int32_t, char*) { return 0; }
int32_t CLINAVRO_CALL Status1() { return 0; }
int32_t CLINAVRO_CALL Inicia1() { return 0; }
int32_t CLINAVRO_CALL Fim1() { return 0; }
int32_t CLINAVRO_CALL LeCartao1(char*, char*, char*, FuncaoAbortaEspera) { return 0; }
int32_t CLINAVRO_CALL LeCartaoMsg1(int32_t, char*, char*, FuncaoAbortaEspera) { return 0; }
int32_t CLINAVRO_CALL LeSenha1(char*, char*, char*, FuncaoAbortaEspera, char*) { return 0; }
int32_t CLINAVRO_CALL SimNao1(char*, FuncaoAbortaEspera) { return 0; }
} // namespace

// The hooks live in two places, the PIN pad table and the communication functions, and
// ConfiguraIntComunicacao must update both. Envia and Recebe share a signature, as do Desconecta
// and StatusConexao, so a swapped pair would compile and only these comparisons would show it.
TEST(ConfiguracaoSlots, ComunicacaoPreencheSlotsEInstala) {
    FuncoesPinPad() = TabelaFuncoesPinPad{};
    EXPECT_EQ(ConfiguraIntComunicacao(Conecta1, Desconecta1, Envia1, Recebe1, Status1), 0);
    // A reference, so it also shows what the second call changes.
    const TabelaFuncoesPinPad& t = FuncoesPinPad();
    EXPECT_EQ(t.Conecta, &Conecta1);
    EXPECT_EQ(t.Desconecta, &Desconecta1);
    EXPECT_EQ(t.Envia, &Envia1);
    EXPECT_EQ(t.Recebe, &Recebe1);
    EXPECT_EQ(t.StatusConexao, &Status1);
    EXPECT_EQ(ObtemFuncoesComunicacao().conecta, &Conecta1);
    EXPECT_EQ(ObtemFuncoesComunicacao().status, &Status1);
    // NULL keeps what was there; the others change.
    EXPECT_EQ(ConfiguraIntComunicacao(Conecta2, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(t.Conecta, &Conecta2);
    EXPECT_EQ(t.Desconecta, &Desconecta1);
    EXPECT_EQ(ObtemFuncoesComunicacao().conecta, &Conecta2);
    EXPECT_EQ(ObtemFuncoesComunicacao().envia, &Envia1);
    EXPECT_EQ(t.Inicializa, nullptr);
    // No fixture cleans up here, and passing NULL to ConfiguraIntComunicacao would keep the hooks,
    // so the table is overwritten directly and the communication functions are set through
    // DefineFuncoesComunicacao.
    FuncoesPinPad() = TabelaFuncoesPinPad{};
    DefineFuncoesComunicacao(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The end function comes fifth in the argument list, after the password reader. It has the same
// signature as the initialising one, so the compiler cannot catch an exchange of the two.
TEST(ConfiguracaoSlots, PinPadNaOrdemDosSlots) {
    FuncoesPinPad() = TabelaFuncoesPinPad{};
    EXPECT_EQ(ConfiguraIntPinPad(Inicia1, LeCartao1, LeCartaoMsg1, LeSenha1, Fim1, SimNao1), 0);
    const TabelaFuncoesPinPad& t = FuncoesPinPad();
    EXPECT_EQ(t.Inicializa, &Inicia1);
    EXPECT_EQ(t.LeCartao, &LeCartao1);
    EXPECT_EQ(t.LeCartaoMensagem, &LeCartaoMsg1);
    EXPECT_EQ(t.LeSenha, &LeSenha1);
    EXPECT_EQ(t.Finaliza, &Fim1);
    EXPECT_EQ(t.PerguntaSimNao, &SimNao1);
    EXPECT_EQ(t.VerificaConectado, nullptr);
    EXPECT_EQ(ConfiguraIntPinPad(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(t.LeSenha, &LeSenha1);
    FuncoesPinPad() = TabelaFuncoesPinPad{};
}

// Follows the guard through its states: closed before configuration, still closed after a refusal,
// open after success and closed again by EncerraCliNavro. The second argument, -99, is what the
// caller gets when the body throws, so no exception crosses the export.
TEST_F(ConfiguracaoTeste, GuardaDasExportacoes) {
    Usa("");
    int32_t chamadas = 0;
    auto corpo = [&] {
        ++chamadas;
        return 7;
    };
    EXPECT_EQ(ExecutaExportacaoConfigurada("Teste", -99, corpo), NAVRO_NAO_CONFIGURADO);
    EXPECT_EQ(chamadas, 0);
    // A refused configuration does not open the guard.
    EXPECT_EQ(ConfiguraIntNavroInterno("a", "123", "", 0, Coleta, Recebe), 2);
    EXPECT_EQ(ExecutaExportacaoConfigurada("Teste", -99, corpo), NAVRO_NAO_CONFIGURADO);
    ASSERT_EQ(ConfiguraIntNavroInterno("a", "", "", 0, Coleta, Recebe), 0);
    EXPECT_EQ(ExecutaExportacaoConfigurada("Teste", -99, corpo), 7);
    EXPECT_EQ(ExecutaExportacaoConfigurada("Teste", -99, []() -> int32_t { throw 1; }), -99);
    // One export at a time: an export inside another is refused and its body never runs.
    EXPECT_EQ(ExecutaExportacaoConfigurada(
                  "Teste", -99, [&] { return ExecutaExportacao("Dentro", -98, corpo) * 10; }),
              NAVRO_CHAMADA_REENTRANTE * 10);
    // Neither the exception nor the refused inner call leaves the guard held, so a later export
    // runs normally.
    EXPECT_EQ(ExecutaExportacaoConfigurada("Teste", -99, corpo), 7);
    EncerraCliNavro();
    EXPECT_EQ(ExecutaExportacaoConfigurada("Teste", -99, corpo), NAVRO_NAO_CONFIGURADO);
    // Just the two calls that returned 7 ran the body; the refused ones never reached it.
    EXPECT_EQ(chamadas, 2);
}

namespace {
int32_t CLINAVRO_CALL ColetaCancela(int32_t, int32_t, int16_t, int16_t, char*, char* b) {
    if (b) b[0] = '\0';
    return COLETA_CANCELA;
}
int32_t CLINAVRO_CALL RecebeCancela(int32_t, char*) {
    return COLETA_CANCELA;
}
} // namespace

// Other code of the process calls the dialogue it finds in the shared block as the host's
// callback types; a cancel while a function runs must not unwind through its frame.
TEST_F(ConfiguracaoTeste, DialogoPublicadoNaoLancaAbortoAoChamador) {
    Usa("");
    // The process id keeps test processes running side by side from sharing one block.
    const std::string nome = "CliNavroCfg" + std::to_string(getpid());
    DefineNomeMemoriaCompartilhada(nome.c_str());
    ASSERT_EQ(ConfiguraIntNavroInterno("a", "", "", 0, ColetaCancela, RecebeCancela), 0);
    plat::MemoriaCompartilhada m;
    ASSERT_TRUE(plat::MemoriaCompartilhadaAbre(nome.c_str(), kTamanhoMemoriaCompartilhada, m));
    // The block starts with two addresses, the collect function and then the result function, each
    // as wide as a pointer with the lowest byte first: bytes 78 56 34 12 give 0x12345678. Where
    // pointers have four bytes, the upper half stays zero.
    uint64_t enderecos[2] = {};
    const auto* p = static_cast<const unsigned char*>(m.vista);
    for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t i = 0; i < sizeof(void*); ++i)
            enderecos[k] |= static_cast<uint64_t>(p[k * sizeof(void*) + i]) << (8 * i);
    // The addresses are already copied and point to functions of this same process, so they can be
    // called after the view is closed.
    plat::MemoriaCompartilhadaFecha(m);
    auto coleta = reinterpret_cast<FuncaoColetaCampo>(static_cast<uintptr_t>(enderecos[0]));
    auto recebe = reinterpret_cast<FuncaoRecebeResultado>(static_cast<uintptr_t>(enderecos[1]));
    ASSERT_NE(coleta, nullptr);
    ASSERT_NE(recebe, nullptr);

    char texto[] = "Aguarde";
    char buffer[8] = {};
    char resultado[] = "1";
    int32_t r1 = 0, r2 = 0;
    {
        // Within this scope a cancel is recorded as pending and returned as COLETA_CANCELA. The
        // exception appears only when LancaAbortoPendente is called, and leaving the scope clears
        // the pending mark.
        PontoAborto ponto;
        EXPECT_NO_THROW(r1 = coleta(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, buffer));
        EXPECT_EQ(AbortoPendente(), 1);
        EXPECT_THROW(LancaAbortoPendente(), AbortoTransacao);
        EXPECT_NO_THROW(r2 = recebe(1, resultado));
        EXPECT_EQ(AbortoPendente(), 1);
    }
    EXPECT_EQ(r1, COLETA_CANCELA);
    EXPECT_EQ(r2, COLETA_CANCELA);
    EXPECT_EQ(AbortoPendente(), 0);
    EncerraCliNavro();
    DefineNomeMemoriaCompartilhada(nullptr);
}

TEST_F(ConfiguracaoTeste, ConfiguracaoExRecusadaNaoMudaOsItens) {
    Usa("");
    ASSERT_EQ(ConfiguraIntNavroExInterno("a", "LOJA0001", "TERM0001", 0,
                                         "[LojaECF=L1;MultiplosCupons=1;EnderecoPinPad=pp:1]",
                                         Coleta, Recebe),
              0);
    // Each row fails through a different argument: a short store code, a fourth server, a short
    // terminal code. The last one has a valid new store, so LOJA0001 must survive even when the
    // refusal comes from the terminal.
    const char* recusadas[][3] = {{"a", "LOJA", "TERM0001"}, {"a;b;c;d", "LOJA0001", "TERM0001"},
                                  {"a", "LOJA0002", "TERM"}};
    for (const auto& r : recusadas) {
        SCOPED_TRACE(r[0]);
        EXPECT_NE(ConfiguraIntNavroExInterno(r[0], r[1], r[2], 0,
                                             "[LojaECF=L2;MultiplosCupons=0;EnderecoPinPad=qq;"
                                             "ConverteBase64=1;VersaoAutomacaoCielo=9]",
                                             Coleta, Recebe),
                  0);
        const ConfiguracaoNavro& c = Configuracao();
        EXPECT_STREQ(c.lojaECF, "L1");
        EXPECT_EQ(c.multiplosCupons, 1);
        EXPECT_STREQ(c.enderecoPinPad, "pp:1");
        // The accepted call did not give this item or the Cielo version, so any value other than
        // the default would have leaked from a refused call.
        EXPECT_EQ(c.converteBase64, 0);
        EXPECT_STREQ(c.versaoAutomacaoCielo, "");
        EXPECT_STREQ(c.codigoLoja, "LOJA0001");
    }
}
