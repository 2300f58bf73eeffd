// Choice of the PIN-pad kind from the settings, and the routing of every operation to it.
#include "devices/PinPadProprietario.h"
#include "engine/Inicializacao.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesTrace.h"
#include "support/HostRoteirizado.h"

#include "AmbientePinPad.h"

namespace {

using Chamadas = std::vector<std::string>;

// One row of settings with the full state expected after InicializaPinPad. resultadoCarrega is
// what the fake library load answers and esperado what InicializaPinPad returns. tipo is 1 for the
// shared library, 2 for NavPin and 3 when the host captures both track and PIN. chamadas is
// compared whole, so an empty list asserts that no device was touched.
struct CasoSelecao {
    const char* nome;
    const char* ini;
    int32_t resultadoCarrega;
    int32_t esperado;
    int32_t tipo;
    int32_t trilhaHost, senhaHost, sc5000;
    const char* porta;
    const char* configuracao;
    Chamadas chamadas;
};

// Adds nothing to its base; it only gives these tests their own suite name.
class TipoPinPadTest : public AmbientePinPad {};

// Answers 1, where the selections that succeed in these tests answer 0, so the caller can tell the
// host's function from InicializaPinPad.
int32_t CLINAVRO_CALL IniciaHost() {
    return 1;
}
// 0x4400 differs from the -43 that the default message read gives under the shared library, so
// this answer proves the slot was replaced.
int32_t CLINAVRO_CALL CartaoHost(int32_t, char*, char*, FuncaoAbortaEspera) {
    return 0x4400;
}

// Covers precedence between the settings. NavPin wins over Tipo, kind 3 needs Tipo=Proprietario
// (in upper, lower or mixed case) together with both capture flags, and a single flag leaves kind
// 1 with that one capture moved to the host. Without Tipo=Proprietario the flags are ignored.
TEST_F(TipoPinPadTest, KindFromTheSettings) {
    // Porta and Configuracao come from the section in which Modelo was found, not key by key. With
    // Modelo and COM2 in [PinPad:TERM0001], the Configuracao of [PinPad] is not borrowed and reads
    // empty; with Modelo only in [PinPad], COM3 is taken although the terminal's section says
    // COM2. The digit after "PP.carrega:" is 1 in the rows with CliNavroPorTerminal=1 and 0 in the
    // others. The default message is cut to 16 characters, "CAIXA 1234567890123" becoming "CAIXA
    // 1234567890", and is not sent when the load fails.
    const CasoSelecao casos[] = {
        {"nada configurado: biblioteca compartilhada", "", 0, 0, 1, 0, 0, 0, "", "",
         {"PP.carrega:0"}},
        {"NavPin antes de tudo", "[NavPin]\nPinPadViaNavPin=1\n[PinPad]\nTipo=Proprietario\n", -102,
         -102, 2, 0, 0, 0, "", "", {"NP.carrega"}},
        {"host captura tudo",
         "[PinPad]\nTipo=PROPRIETARIO\nModelo=SC-5000\n[PinPadProprietario]\n"
         "DevolveComandoCapturaTrilha=1\nDevolveComandoCapturaSenha=1\n",
         0, 0, 3, 1, 1, 0, "", "", {}},
        {"so a senha pelo host",
         "[PinPad]\nTipo=Proprietario\n[PinPadProprietario]\nDevolveComandoCapturaSenha=1\n", 0, 0, 1,
         0, 1, 0, "", "", {"PP.carrega:0"}},
        {"flags sem Tipo Proprietario",
         "[PinPad]\nTipo=Abecs\n[PinPadProprietario]\nDevolveComandoCapturaTrilha=1\n"
         "DevolveComandoCapturaSenha=1\n",
         0, 0, 1, 0, 0, 0, "", "", {"PP.carrega:0"}},
        {"Tipo vazio no terminal vem de [PinPad]",
         "[CliNavro]\nCliNavroPorTerminal=1\n[PinPad:TERM0001]\nTipo=\n[PinPad]\nTipo=proprietario\n"
         "[PinPadProprietario]\nDevolveComandoCapturaTrilha=1\nDevolveComandoCapturaSenha=1\n",
         0, 0, 3, 1, 1, 0, "", "", {}},
        {"Porta da secao onde Modelo estava",
         "[CliNavro]\nCliNavroPorTerminal=1\n[PinPad:TERM0001]\nModelo=sc-5000\nPorta=COM2\n"
         "[PinPad]\nPorta=COM9\nConfiguracao=9600,n,8,1\n",
         0, 0, 1, 0, 0, 1, "COM2", "", {"PP.carrega:1"}},
        {"Modelo so em [PinPad]",
         "[CliNavro]\nCliNavroPorTerminal=1\n[PinPad:TERM0001]\nPorta=COM2\n[PinPad]\nModelo=X\n"
         "Porta=COM3\nConfiguracao=9600,n,8,1\n",
         0, 0, 1, 0, 0, 0, "COM3", "9600,n,8,1", {"PP.carrega:1"}},
        {"secao do terminal ignorada sem CliNavroPorTerminal",
         "[PinPad:TERM0001]\nModelo=SC-5000\nPorta=COM2\n[PinPad]\nPorta=COM4\n", 0, 0, 1, 0, 0, 0,
         "COM4", "", {"PP.carrega:0"}},
        {"caminho de dispositivo inteiro", "[PinPad]\nPorta=/dev/serial/by-id/usb-pinpad-0001\n", 0, 0, 1, 0, 0, 0,
         "/dev/serial/by-id/usb-pinpad-0001", "",
         {"PP.carrega:0"}},
        {"falha da carga", "[PinPad]\nMensagemPadrao=OLA\n", -101, -101, 1, 0, 0, 0, "", "",
         {"PP.carrega:0"}},
        {"mensagem padrao do terminal", "[CliNavro]\nCliNavroPorTerminal=1\n[PinPad:TERM0001]\n"
         "Modelo=M\nMensagemPadrao=CAIXA 1234567890123\n[PinPad]\nMensagemPadrao=LOJA\n",
         0, 0, 1, 0, 0, 0, "", "", {"PP.carrega:1", "PP.padrao:CAIXA 1234567890"}},
        {"mensagem padrao de [PinPad]", "[PinPad]\nMensagemPadrao=LOJA\n", 0, 0, 1, 0, 0, 0, "", "",
         {"PP.carrega:0", "PP.padrao:LOJA"}},
    };
    for (const CasoSelecao& c : casos) {
        SCOPED_TRACE(c.nome);
        // Without this reset the second row would find the PIN pad already initialised and keep
        // the first row's kind, because settings are read only at the first initialisation.
        ReiniciaTipoPinPad();
        DispositivosFalsos::Zera();
        // Set after Zera, so that clearing the fakes cannot undo the row's load result, and before
        // InicializaPinPad, which consumes it.
        DispositivosFalsos::resultadoCarrega = c.resultadoCarrega;
        Usa(c.ini);
        EXPECT_EQ(InicializaPinPad(), c.esperado);
        EXPECT_EQ(ObtemTipoPinPad(), c.tipo);
        EXPECT_EQ(CapturaTrilhaPeloHost(), c.trilhaHost);
        EXPECT_EQ(CapturaSenhaPeloHost(), c.senhaHost);
        // The row where the host captures everything names Modelo=SC-5000 and still expects 0
        // here: the model does not count once kind 3 is chosen.
        EXPECT_EQ(ModeloSC5000(), c.sc5000);
        EXPECT_STREQ(PortaPinPad(), c.porta);
        EXPECT_STREQ(ConfiguracaoPortaPinPad(), c.configuracao);
        EXPECT_EQ(DispositivosFalsos::chamadas, c.chamadas);
    }
}

// Empty operation tables stand for device kinds that are not available. Selection then fails with
// -100, yet the function table must stay callable and answer with each operation's own failure
// code.
TEST_F(TipoPinPadTest, KindsNotBuiltGiveTheirFailures) {
    DefineOperacoesPinPadCompartilhado({});
    DefineOperacoesNavPin({});
    DefineOperacoesPinPadSerial({});
    PastaTemporaria pastaTrace;
    ContextoTrace* ctx = TraceAbre(1, pastaTrace.caminho().c_str(), "tipo.dmp", "", "", 1, "");
    ASSERT_NE(ctx, nullptr);
    // The trace is open only around this selection, and the file is read after TraceFecha, so the
    // entry searched for below comes from this failure.
    EXPECT_EQ(Seleciona("[PinPad]\nModelo=SC-5000\n"), -100);
    TraceFecha(ctx);
    const std::string bytes = LeArquivoTodo(pastaTrace.arquivo("tipo.dmp"));
    std::vector<EntradaTraceLida> entradas;
    TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
    // One matching entry is enough: function IPPI, label Sts, data reading "-100" as text. Other
    // entries may surround it.
    bool rastreou = false;
    for (const auto& e : entradas)
        rastreou |= e.funcao == "IPPI" && e.rotulo == "Sts" && TraceDadosComoTexto(e) == "-100";
    EXPECT_TRUE(rastreou);

    const TabelaFuncoesPinPad& t = FuncoesPinPad();
    // Zeroed once and shared by the calls under both kinds below, so the last check of the test
    // covers them together.
    char t1[TAMANHO_TRILHA1_PINPAD] = {}, t2[TAMANHO_TRILHA2_PINPAD] = {}, bloco[64] = {};
    char msg[] = "Passe", conta[] = "4111", chave[] = "01ABCDEF0123456789", pergunta[] = "Ok?";
    EXPECT_EQ(t.LeCartao(msg, t1, t2, nullptr), -43);
    EXPECT_EQ(t.LeCartaoMensagem(1, t1, t2, nullptr), -43);
    EXPECT_EQ(t.LeSenha(chave, conta, bloco, nullptr, msg), -43);
    // Presence and the yes/no question have no negative code here: a missing device reads as 0,
    // the opposite of the 1 that OperationsRouteByKind expects from a working one.
    EXPECT_EQ(t.VerificaConectado(), 0);
    EXPECT_EQ(t.PerguntaSimNao(pergunta, nullptr), 0);
    // The export bodies report a missing device as -1, not as the -43 of the table's reads.
    EXPECT_EQ(AbrePinPadTipo(), -1);
    EXPECT_EQ(FechaPinPadTipo(), -1);
    EXPECT_EQ(EscreveMensagemPinPadTipo("x"), -1);
    EXPECT_EQ(EscreveMensagemPermanentePinPadTipo("x"), -1);
    EXPECT_EQ(LeCampoPinPadTipo("x", 4, 0, bloco), -1);
    EXPECT_EQ(LeTeclaPinPadTipo(), -1);
    RegistroCNFP registro{};
    registro.quantidade = 1;
    EXPECT_EQ(SolicitaConfirmacaoClientePinPad(1, &registro), -43);
    // A count of zero answers 0 even with no operation installed, so the count is decided before
    // the kind is looked at.
    EXPECT_EQ(SolicitaConfirmacaoClientePinPad(0, &registro), 0); // nothing to confirm
    FinalizaPinPad();

    EXPECT_EQ(Seleciona("[NavPin]\nPinPadViaNavPin=1\n"), -100);
    // Only the shared library's kind confirms records, whatever the others install.
    OperacoesPinPadCompartilhado confirma{};
    // Would answer 0 if it were reached. The -43 below therefore shows that the NavPin kind
    // refuses before looking at the installed operation.
    confirma.confirmaRegistros = [](int32_t, RegistroCNFP*) { return 0; };
    DefineOperacoesPinPadCompartilhado(confirma);
    EXPECT_EQ(SolicitaConfirmacaoClientePinPad(1, &registro), -43);
    DefineOperacoesPinPadCompartilhado({});
    // With NavPin selected the plain card read fails with -1, while the shared kind gave -43
    // above. Callers see different codes for the same missing device, and the message read keeps
    // -43 under both.
    EXPECT_EQ(t.LeCartao(msg, t1, t2, nullptr), -1);
    EXPECT_EQ(t.LeCartaoMensagem(1, t1, t2, nullptr), -43);
    EXPECT_EQ(t.LeSenha(chave, conta, bloco, nullptr, msg), -43);
    EXPECT_EQ(t.PerguntaSimNao(pergunta, nullptr), 0);
    EXPECT_EQ(t.VerificaConectado(), 0);
    EXPECT_EQ(AbrePinPadTipo(), -1);
    // The OR is 0 only if all three first bytes are still NUL.
    EXPECT_EQ(t1[0] | t2[0] | bloco[0], 0); // no pretend data
}

// Settings are read at the first initialisation and then hold until FinalizaPinPad. Changing them
// in between must have no effect on the kind.
TEST_F(TipoPinPadTest, ChosenOncePerConfiguration) {
    ASSERT_EQ(Seleciona(""), 0);
    // Again while initialised: the shared library is asked to load again (it returns at
    // once when loaded), nothing is read anew.
    Usa("[PinPad]\nTipo=Proprietario\n[PinPadProprietario]\nDevolveComandoCapturaTrilha=1\n"
        "DevolveComandoCapturaSenha=1\n");
    // A failing load makes the repeated call visible: -101 can come back only if InicializaPinPad
    // went to the library again, and the kind must survive that failure.
    DispositivosFalsos::resultadoCarrega = -101;
    EXPECT_EQ(InicializaPinPad(), -101);
    EXPECT_EQ(ObtemTipoPinPad(), 1);
    EXPECT_EQ(DispositivosFalsos::chamadas, (Chamadas{"PP.carrega:0"}));
    DispositivosFalsos::resultadoCarrega = 0;

    // Finishing frees the library; the next configuration reads the settings again.
    DispositivosFalsos::chamadas.clear();
    EXPECT_EQ(FinalizaPinPad(), 0);
    // The settings given by Usa further up are still waiting; they take effect only at the
    // initialisation after this unload.
    EXPECT_EQ(DispositivosFalsos::chamadas, (Chamadas{"PP.descarrega"}));
    DispositivosFalsos::chamadas.clear();
    EXPECT_EQ(InicializaPinPad(), 0);
    // Kind 3 now, from the settings that were ignored while kind 1 was initialised. It loads no
    // library, hence the empty call list.
    EXPECT_EQ(ObtemTipoPinPad(), 3);
    EXPECT_TRUE(DispositivosFalsos::chamadas.empty());
    // Kind 3 answers 0 while initialised and is chosen again after finishing.
    EXPECT_EQ(InicializaPinPad(), 0);
    EXPECT_EQ(FinalizaPinPad(), 0);
    Usa("");
    EXPECT_EQ(InicializaPinPad(), 0);
    EXPECT_EQ(ObtemTipoPinPad(), 1);
    // Each selection reads the host-capture flags afresh.
    EXPECT_EQ(CapturaTrilhaPeloHost(), 0);
    // Both flags were 1 under the previous settings, so a value left over from kind 3 would show
    // here.
    EXPECT_EQ(CapturaSenhaPeloHost(), 0);

    // NavPin: finishing frees the NavPin library.
    FinalizaPinPad();
    DispositivosFalsos::chamadas.clear();
    Usa("[NavPin]\nPinPadViaNavPin=1\n");
    EXPECT_EQ(InicializaPinPad(), 0);
    // Unlike kind 1, a repeated initialisation does not ask the NavPin library to load again: the
    // list below holds a single "NP.carrega".
    EXPECT_EQ(InicializaPinPad(), 0);
    EXPECT_EQ(FinalizaPinPad(), 0);
    EXPECT_EQ(DispositivosFalsos::chamadas, (Chamadas{"NP.carrega", "NP.descarrega"}));
}

// Which device each operation reached, by kind.
struct CasoRota {
    // Each list names the device calls expected from one operation. An empty list means no device
    // was reached, either because the host was asked instead or because the kind lacks the
    // operation.
    const char* nome;
    const char* ini;
    Chamadas cartao, cartaoMensagem, senha, presenca, simNao;
    std::vector<int32_t> host; // the commands the host is asked, in order
};

// The two capture flags split the routes within kind 1. The PIN flag also moves the yes/no
// question to the host, the track flag moves both card reads, and presence stays with the library
// in either case.
TEST_F(TipoPinPadTest, OperationsRouteByKind) {
    const char* kSoSenha =
        "[PinPad]\nTipo=Proprietario\n[PinPadProprietario]\nDevolveComandoCapturaSenha=1\n";
    const char* kSoTrilha =
        "[PinPad]\nTipo=Proprietario\n[PinPadProprietario]\nDevolveComandoCapturaTrilha=1\n";
    // With only the track flag, CMD_LE_TRILHAS is expected four times over the two card reads.
    // Under NavPin the plain read passes on the caller's text "Passe", while the message read
    // given 1 shows a fixed sentence.
    const CasoRota casos[] = {
        {"compartilhada", "", {"PP.leTrilhas"}, {}, {"PP.leSenha"}, {"PP.presenca"}, {"PP.simNao"},
         {}},
        {"so senha pelo host", kSoSenha, {"PP.leTrilhas"}, {}, {}, {"PP.presenca"}, {},
         {CMD_LE_SENHA, CMD_PERGUNTA_SIM_NAO_PINPAD}},
        {"so trilha pelo host", kSoTrilha, {}, {}, {"PP.leSenha"}, {"PP.presenca"}, {"PP.simNao"},
         {CMD_LE_TRILHAS, CMD_LE_TRILHAS, CMD_LE_TRILHAS, CMD_LE_TRILHAS}},
        {"NavPin", "[NavPin]\nPinPadViaNavPin=1\n", {"NP.leCartao:Passe"},
         {"NP.leCartao:Insira ou passe o cartao na leitora"}, {"NP.leSenha"}, {"NP.presenca"},
         {"NP.simNao"}, {}},
    };
    for (const CasoRota& c : casos) {
        SCOPED_TRACE(c.nome);
        ReiniciaTipoPinPad();
        // A new host for each row, so its recorded requests and pending replies start empty.
        HostRoteirizado host;
        // One reply is scripted per expected request. The "0" for CMD_PERGUNTA_SIM_NAO_PINPAD
        // means yes: PerguntaSimNao must turn it into 1 below.
        for (int32_t comando : c.host)
            host.RespondeComando(comando, comando == CMD_LE_TRILHAS   ? "1234567890123456789=1"
                                          : comando == CMD_LE_SENHA ? "1234"
                                                                    : "0");
        Seleciona(c.ini);
        const TabelaFuncoesPinPad& t = FuncoesPinPad();
        char t1[TAMANHO_TRILHA1_PINPAD] = {}, t2[TAMANHO_TRILHA2_PINPAD] = {}, bloco[64] = {};
        char msg[] = "Passe", conta[] = "4111", chave[] = "01ABCDEF0123456789", pergunta[] = "Ok?";
        // Clears the log before the call, so each comparison sees only the devices that this one
        // operation reached.
        auto passo = [&](auto chamada, const Chamadas& esperado) {
            DispositivosFalsos::chamadas.clear();
            chamada();
            EXPECT_EQ(DispositivosFalsos::chamadas, esperado);
        };
        passo([&] { EXPECT_EQ(t.LeCartao(msg, t1, t2, nullptr), 0); }, c.cartao);
        // The answer is not checked because it depends on the kind: -43 from the shared library
        // without host track capture, 0x4400 from NavPin. Other tests here check those values.
        passo([&] { t.LeCartaoMensagem(1, t1, t2, nullptr); }, c.cartaoMensagem);
        // 0x4400 is expected in all the rows, so a caller cannot tell from the answer whether the
        // PIN came from a device or from the host.
        passo([&] { EXPECT_EQ(t.LeSenha(chave, conta, bloco, nullptr, msg), 0x4400); }, c.senha);
        passo([&] { EXPECT_EQ(t.VerificaConectado(), 1); }, c.presenca);
        passo([&] { EXPECT_EQ(t.PerguntaSimNao(pergunta, nullptr), 1); }, c.simNao);
        std::vector<int32_t> pedidos;
        // Requests to remove a message carry no question, so they are left out before the order is
        // compared.
        for (const auto& chamada : host.coletas)
            if (chamada.comando != CMD_REMOVE_MENSAGEM) pedidos.push_back(chamada.comando);
        EXPECT_EQ(pedidos, c.host);
        // Catches a request that was expected but never made: its scripted reply would still be
        // waiting.
        EXPECT_EQ(host.Pendentes(), 0u);
        EXPECT_TRUE(host.erros.empty());
    }
}

TEST_F(TipoPinPadTest, SharedLibraryReadDetails) {
    ASSERT_EQ(Seleciona(""), 0);
    const TabelaFuncoesPinPad& t = FuncoesPinPad();
    char t1[TAMANHO_TRILHA1_PINPAD] = {}, t2[TAMANHO_TRILHA2_PINPAD] = {}, bloco[64] = {};
    char msg[] = "Passe", chave[] = "01ABCDEF0123456789";

    // The card read closes the PIN pad after it; an abort of the wait is -2.
    EXPECT_EQ(t.LeCartao(msg, t1, t2, nullptr), 0);
    // The fake's fecha holds the close option of the last read, which later checks see change
    // between 1 and 0.
    EXPECT_EQ(DispositivosFalsos::fecha, 1);
    EXPECT_STREQ(t2, "PP=1");
    DispositivosFalsos::abortaLeitura = 1;
    EXPECT_EQ(t.LeCartao(msg, t1, t2, nullptr), -2);

    // Slot 3: default lengths, closed after; the Ex form keeps the given lengths, open.
    // The account starts at its first digit.
    char conta[] = "CMT:4111222233334444=2912";
    EXPECT_EQ(t.LeSenha(chave, conta, bloco, nullptr, msg), 0x4400);
    // "CMT:" is skipped up to the first digit, and what follows the number, here "=2912", is
    // passed on uncut.
    EXPECT_EQ(DispositivosFalsos::conta, "4111222233334444=2912");
    EXPECT_EQ(DispositivosFalsos::minimo, 4);
    EXPECT_EQ(DispositivosFalsos::maximo, 8);
    EXPECT_EQ(DispositivosFalsos::fecha, 1);
    // With no digit to start from, the account becomes an empty string; the prefix itself must not
    // reach the device.
    char semDigito[] = "CMT:";
    EXPECT_EQ(LeSenhaPinPadEx(chave, semDigito, bloco, nullptr, msg, 6, 12), 0x4400);
    EXPECT_EQ(DispositivosFalsos::conta, "");
    EXPECT_EQ(DispositivosFalsos::minimo, 6);
    EXPECT_EQ(DispositivosFalsos::maximo, 12);
    EXPECT_EQ(DispositivosFalsos::fecha, 0);
    EXPECT_EQ(LeSenhaPinPadEx(chave, nullptr, bloco, nullptr, msg, 6, 12), 0x4400);
    // A null account stays distinct from an empty one: the fake records "(nulo)" here and "" for
    // the text without digits.
    EXPECT_EQ(DispositivosFalsos::conta, "(nulo)");

    // Slot 11 needs another kind unless the host replaced it.
    EXPECT_EQ(t.LeCartaoMensagem(1, t1, t2, nullptr), -43);
}

TEST_F(TipoPinPadTest, NavPinCardReadWithMessage) {
    HostRoteirizado host;
    ASSERT_EQ(Seleciona("[NavPin]\nPinPadViaNavPin=1\n"), 0);
    char t1[TAMANHO_TRILHA1_PINPAD] = {}, t2[TAMANHO_TRILHA2_PINPAD] = {};
    EXPECT_EQ(FuncoesPinPad().LeCartaoMensagem(1, t1, t2, nullptr), 0x4400);
    EXPECT_STREQ(t2, "NP=1");
    // The message shown for the read must be taken off the host's display exactly once.
    EXPECT_EQ(host.ChamadasDe(CMD_REMOVE_MENSAGEM).size(), 1u);
}

// The export bodies, by kind: (operation, answer, device reached).
TEST_F(TipoPinPadTest, ExportBodiesByKind) {
    struct Caso {
        const char* nome;
        const char* ini;
        std::vector<int32_t> resultados; // abre, fecha, escreve, permanente, campo, tecla
        Chamadas chamadas;
    };
    // The answer alone does not tell whether a device was reached. LeTeclaPinPadTipo gives -1 in
    // all four rows, but only with the SC-5000 model does "SE.leTecla" appear. That model adds the
    // serial operations to NavPin, while the permanent message still goes to the NavPin library
    // and answers 1. When the host captures everything, the first four operations answer 0 without
    // touching a device.
    const Caso casos[] = {
        {"compartilhada", "", {0, 0, 0, 0, -1, -1},
         {"PP.abre", "PP.fecha", "PP.exibe:Ola", "PP.padrao:Ola"}},
        {"host",
         "[PinPad]\nTipo=Proprietario\n[PinPadProprietario]\nDevolveComandoCapturaTrilha=1\n"
         "DevolveComandoCapturaSenha=1\n",
         {0, 0, 0, 0, -1, -1},
         {}},
        {"NavPin", "[NavPin]\nPinPadViaNavPin=1\n", {-1, -1, -1, 1, -1, -1}, {"NP.padrao:Ola"}},
        {"NavPin SC-5000", "[NavPin]\nPinPadViaNavPin=1\n[PinPad]\nModelo=SC-5000\nPorta=/dev/ttyUSB0\n",
         {0, 0, 0, 1, 0, -1},
         {"SE.abre", "SE.fecha", "SE.escreve:Ola", "NP.padrao:Ola", "SE.leCampo", "SE.leTecla"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Resetting at the start of a row, not at its end, leaves the last row selected for the
        // port check after the loop.
        ReiniciaTipoPinPad();
        Seleciona(c.ini);
        char buffer[8] = {};
        // A braced list is evaluated from left to right, so the device calls are recorded in the
        // order in which chamadas lists them.
        const std::vector<int32_t> r = {AbrePinPadTipo(),
                                        FechaPinPadTipo(),
                                        EscreveMensagemPinPadTipo("Ola"),
                                        EscreveMensagemPermanentePinPadTipo("Ola"),
                                        LeCampoPinPadTipo("Ola", 4, 0, buffer),
                                        LeTeclaPinPadTipo()};
        EXPECT_EQ(r, c.resultados);
        EXPECT_EQ(DispositivosFalsos::chamadas, c.chamadas);
    }
    // The serial model's port is read with NavPin selected, whole.
    EXPECT_STREQ(PortaPinPad(), "/dev/ttyUSB0");
}

TEST_F(TipoPinPadTest, TableDefaultsAndHostReplacement) {
    const TabelaFuncoesPinPad padrao = FuncoesPinPadPadrao();
    // Compared by address, so putting a wrapper in one of these slots fails the test even if it
    // behaves the same.
    EXPECT_EQ(padrao.Inicializa, &InicializaPinPad);
    EXPECT_EQ(padrao.Finaliza, &FinalizaPinPad);
    EXPECT_EQ(padrao.LeCartao, &LeCartaoPinPad);
    EXPECT_EQ(padrao.LeSenha, &LeSenhaPinPad);
    EXPECT_EQ(padrao.VerificaConectado, &VerificaPinPadConectado);
    EXPECT_EQ(padrao.PerguntaSimNao, &PerguntaSimNaoPinPad);
    EXPECT_EQ(padrao.LeCartaoMensagem, &LeCartaoMensagemPinPad);
    // The connection slots are only required to be filled; which functions stand there is left
    // open.
    EXPECT_NE(padrao.Conecta, nullptr);
    EXPECT_NE(padrao.Desconecta, nullptr);
    EXPECT_NE(padrao.Envia, nullptr);
    EXPECT_NE(padrao.Recebe, nullptr);
    EXPECT_NE(padrao.StatusConexao, nullptr);

    // The host's functions replace six slots; presence keeps the kind's function.
    ConfiguraIntPinPadInterno(IniciaHost, nullptr, CartaoHost, nullptr, nullptr, nullptr);
    const TabelaFuncoesPinPad& t = FuncoesPinPad();
    EXPECT_EQ(t.Inicializa(), 1);
    // The host's function selects nothing, and the kind still reads 1, the shared library.
    EXPECT_EQ(ObtemTipoPinPad(), 1);
    char t1[TAMANHO_TRILHA1_PINPAD], t2[TAMANHO_TRILHA2_PINPAD];
    // The host's card function goes to the message slot; LeCartao keeps its default, as the next
    // check shows.
    EXPECT_EQ(t.LeCartaoMensagem(1, t1, t2, nullptr), 0x4400);
    EXPECT_EQ(t.LeCartao, &LeCartaoPinPad);
    EXPECT_EQ(t.VerificaConectado, &VerificaPinPadConectado);
}

} // namespace

// A reconfiguration chooses the model and the host captures afresh.
TEST_F(TipoPinPadTest, ReselectionReadsModelAndCaptureFlagsAgain) {
    // Only the PIN flag is given, so the kind stays 1 and the model counts; with both flags the
    // host would capture everything and ModeloSC5000 would read 0.
    Seleciona("[PinPad]\nTipo=Proprietario\nModelo=SC-5000\n[PinPadProprietario]\n"
              "DevolveComandoCapturaSenha=1\n");
    EXPECT_EQ(ModeloSC5000(), 1);
    EXPECT_EQ(CapturaSenhaPeloHost(), 1);
    // Needed between the two selections: without it the second would keep the model and flags of
    // the first.
    FinalizaPinPad();
    Seleciona("[PinPad]\nModelo=Outro\n");
    EXPECT_EQ(ObtemTipoPinPad(), 1);
    EXPECT_EQ(ModeloSC5000(), 0);
    // The new settings do not mention the flag, so it must fall back to 0 and not keep the earlier
    // 1.
    EXPECT_EQ(CapturaSenhaPeloHost(), 0);
}
