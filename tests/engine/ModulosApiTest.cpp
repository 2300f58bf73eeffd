// The engine's calls into the modules through the C API, with probes registered as a module
// would: the parameter items, the opening's greetings and the connection moment, the card
// consultation's records and network, the refusal display, the rows' preparations, the
// fleet-card password slot, the e-PIN menu codes and a menu entry with its flag and action.
#include "VendaCartaoBase.h"

#include "engine/Despachante.h"
#include "session/DialogoHost.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"
#include "session/ArmazemCampos.h"
#include "session/Modulos.h"
#include "session/OperacoesModulos.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace venda;

// What the probes saw; the service-49 answer runs on the server's thread.
struct Sondas {
    std::mutex trava;
    std::vector<std::string> eventos;
    // Takes the text by value and moves it in, so a probe can hand over a temporary without a
    // further copy.
    void Anota(std::string e) {
        std::lock_guard<std::mutex> l(trava);
        eventos.push_back(std::move(e));
    }
    // Returns a copy made under the lock, so a test can compare it while the server's thread may
    // still add events.
    std::vector<std::string> Eventos() {
        std::lock_guard<std::mutex> l(trava);
        return eventos;
    }
};
// Shared by the whole file because the hook probes capture nothing and have no other way to reach
// a test's data.
Sondas sondas;

// Reads the module's present hooks, lets the caller change some and registers the set again.
// Registering a fresh GanchosModulo instead would drop the hooks the module already had.
void Acrescenta(ModuloNavro m, void (*ajusta)(GanchosModulo&)) {
    GanchosModulo g = GanchosDoModulo(m);
    ajusta(g);
    RegistraModulo(m, g);
}

// Builds the text from pointer and length, so it neither relies on a terminator nor stops at a
// zero byte inside the data.
std::string Texto(const uint8_t* d, int32_t n) {
    return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(n));
}

// Builds on the card-sale fixture, whose server, host, Prepara and Paga the tests use. Probes
// write short texts to sondas, and a test compares the whole list, so a missing, extra or
// misplaced call fails it.
class ModulosApiTest : public VendaCartaoTest {
  protected:
    // sondas outlives the tests, so events of the previous one must go before the next comparison.
    void SetUp() override { sondas.eventos.clear(); }
    // The greeting and failure operations left free for the probes (the Venezuelan
    // variant holds them).
    static void RetiraOperacoesModulo() {
        // Changes a copy of the current set, so the operations other than these two stay as they
        // are. Call it before RegistraOperacoesModulo, which the tests expect to return 0.
        OperacoesModulos o = OperacoesDosModulos();
        o.saudacaoServidor = nullptr;
        o.exibeFalha = nullptr;
        DefineOperacoesModulos(o);
    }
    // A fresh host that cancels the first menu.
    void NovoHostMenu() {
        host.reset(); // the old host lets go of the callbacks first
        // A new host also starts with no recorded calls, so a test that counts menus sees those of
        // the next call alone.
        host = std::make_unique<HostRoteirizado>();
        host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    }
};

// Answer of the restrictions probe: 0 accepts the list, 1 makes the call end with
// NAVRO_PARAMETROS_INVALIDOS.
int32_t recusaRestricoes = 0;

// Two kinds of delivery are checked. The segment and the restriction list arrive as bare values, 7
// and 0101;0202, while the EMS and transport-card modules get the whole item string and pick out
// their own part. The order counts too: segment, restrictions, then the two parsers.
TEST_F(ModulosApiTest, TheParameterItemsOfACallReachTheirModules) {
    Acrescenta(ModuloNavro::EMS, [](GanchosModulo& g) {
        g.interpretaParametros = [](const char* p) { sondas.Anota(std::string("EMS:") + p); };
    });
    Acrescenta(ModuloNavro::CartaoTransporte, [](GanchosModulo& g) {
        g.interpretaParametros = [](const char* p) { sondas.Anota(std::string("SPTrans:") + p); };
    });
    Acrescenta(ModuloNavro::Visanet, [](GanchosModulo& g) {
        g.defineRestricoes = [](const char* r) {
            sondas.Anota(std::string("Visanet:") + r);
            return recusaRestricoes;
        };
    });
    Acrescenta(ModuloNavro::Bonus, [](GanchosModulo& g) {
        g.defineSegmento = [](int32_t s) { sondas.Anota("Bonus:" + std::to_string(s)); };
    });
    Prepara({});
    const std::string itens =
        "{TipoSaidaConsultaEMS=S}{PortaSPTrans=4}{RestricoesVisanet=0101;0202}{TipoSegmento=7}";
    // Function 110 opens a menu; cancelling it ends the call once the items have been handed out.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(110, "123", itens), NAVRO_CANCELADO);
    EXPECT_EQ(sondas.Eventos(), (std::vector<std::string>{"Bonus:7", "Visanet:0101;0202",
                                                          "EMS:" + itens, "SPTrans:" + itens}));

    // A refused restriction list refuses the call before the modules read their items.
    sondas.eventos.clear();
    recusaRestricoes = 1;
    // No menu answer is scripted this time, because the refusal ends the call before the menu.
    EXPECT_EQ(Paga(110, "123", itens), NAVRO_PARAMETROS_INVALIDOS);
    // The flag is global, so it goes back to accepting for later tests.
    recusaRestricoes = 0;
    EXPECT_EQ(sondas.Eventos(), (std::vector<std::string>{"Bonus:7", "Visanet:0101;0202"}));
}

// The first call opens the connection: the greetings come first, then conectado with 1, then the
// plan query. The second call reconnects to a server that is already open, so conectado gets 0 and
// neither a greeting nor a plan query follows.
TEST_F(ModulosApiTest, GreetingsThenTheConnectionMomentBeforeThePlanQueryAndOnAKeptServer) {
    OperacoesModulos o;
    o.saudacaoServidor = [](const char* terminal, const char* loja, const uint8_t* d, int32_t n) {
        sondas.Anota(std::string("saudacao:") + terminal + ":" + loja + ":" + Texto(d, n));
    };
    RetiraOperacoesModulo();
    ASSERT_EQ(RegistraOperacoesModulo(o), 0);
    Acrescenta(ModuloNavro::Redecard, [](GanchosModulo& g) {
        g.conectado = [](int32_t a) { sondas.Anota("conectado:" + std::to_string(a)); };
    });
    // Three records of one type, of which two reach the greeting operation: the one starting with
    // 027 is missing from the expected events.
    const Bytes abertura = Registro('Q', B("00901Bem-vindo")) +
                           Registro('Q', B("027" + std::string(36, '1'))) + Registro('Q', B("X7"));
    // Keeps the usual plan answer, so the wrapper below can note the moment of the query and still
    // reply as expected.
    const GeradorResposta plano = SemServico49();
    servico49 = [plano](const RequisicaoDecodificada& r) {
        sondas.Anota("servico49");
        return plano(r);
    };
    // A second connection to the same server needs no opening.
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60) + abertura), servico49);
    // Accepts the link without scripting a reply, so an opening sent here would stay unanswered.
    servidor.Aceita();
    servidor.Inicia();
    Prepara({}, "", {}, false);
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(110), NAVRO_CANCELADO);
    // Drops the link between the calls; without it the second call would have no new connection to
    // report.
    DesconectaServidor();
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(110), NAVRO_CANCELADO);
    EXPECT_EQ(sondas.Eventos(),
              (std::vector<std::string>{"saudacao:TERM0001:LOJA0001:00901Bem-vindo",
                                        "saudacao:TERM0001:LOJA0001:X7", "conectado:1", "servico49",
                                        "conectado:0"}));
    // Operations are registered for the whole process, so the probes are withdrawn before the next
    // test.
    DefineOperacoesModulos({});
}

// A module that talks to the server at the connection (the card table after an opening)
// does it on the link just opened, before the plan query, without a second opening.
int32_t trocaNaConexao = 99;
// The server script holds a single accepted link with three exchanges in fixed order: opening, the
// module's request, plan query. A second connection or a different order would not match it.
TEST_F(ModulosApiTest, AModulesExchangeAtTheConnectionGoesOnTheLinkJustOpened) {
    Acrescenta(ModuloNavro::Visanet, [](GanchosModulo& g) {
        // A kept server passes 0 here; the module sends its request just after a real opening.
        g.conectado = [](int32_t abertura) {
            if (!abertura) return;
            // The length is given because the request has zero bytes inside: 1 for the 5, 1 zero,
            // 4 for ADM:, 1 zero, 3 for TAB and 1 zero make 11. Built from the literal alone, the
            // string would end after the 5.
            static const std::string kPedido("5\0ADM:\0TAB\0", 11);
            // The request buffer is shared with the engine, so it is cleared before the module's
            // shorter text is copied in.
            LimpaRequisicaoNavro();
            std::memcpy(RequisicaoNavro(), kPedido.data(), kPedido.size());
            uint16_t codigo = 0;
            trocaNaConexao =
                EnviaRecebeNavro(0, 240, 0, static_cast<int32_t>(kPedido.size()), &codigo, 0);
        };
    });
    servidor.Aceita().Recebe().Responde(Com(0, RegistroConfiguracao(60)));
    servidor.Recebe().Responde(Com(0, Registro('D', B("TABELA"))));
    servidor.Recebe().Responde(SemServico49());
    servidor.Inicia();
    Prepara({}, "", {}, false);
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(110), NAVRO_CANCELADO);
    EXPECT_GT(trocaNaConexao, 0); // the reply's length
    // The script has to be finished before the received requests are counted and read by position.
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto recebidas = servidor.Recebidas();
    ASSERT_EQ(recebidas.size(), 3u);
    EXPECT_EQ(Requisicao(recebidas[0]), 1);
    EXPECT_TRUE(Contem(recebidas[1], "TAB"));
    EXPECT_TRUE(EhConsultaServico49(recebidas[2]));
}

// The consultation's records for the modules and the network it settled on.
struct CasoConsulta {
    const char* nome;
    const char* rede;
    int32_t numero;
};
// Joins the probe fixture with a network parameter, so the same consultation runs once for each
// network.
class ConsultaModulosApiTest : public ModulosApiTest,
                               public ::testing::WithParamInterface<CasoConsulta> {};

// Follows the consultation's records in the order they arrive. For a given record the fleet module
// is called before Visanet, and the network is reported after the last record, to Visanet and to
// the Venezuelan variant whichever of the two networks was chosen.
TEST_P(ConsultaModulosApiTest, FleetAndVersionRecordsThenTheNetworkReachTheModules) {
    Acrescenta(ModuloNavro::CombustivelFrota, [](GanchosModulo& g) {
        g.registroConsulta = [](uint8_t t, const uint8_t* d, int32_t n) {
            sondas.Anota(std::string("frota:") + char(t) + ":" + Texto(d, n));
        };
    });
    // Notes the length instead of the content: the Q record has 8 + 42 = 50 bytes and the version
    // record 11, hence visanet:Q:50 and visanet:w:11.
    Acrescenta(ModuloNavro::Visanet, [](GanchosModulo& g) {
        g.registroConsulta = [](uint8_t t, const uint8_t*, int32_t n) {
            sondas.Anota(std::string("visanet:") + char(t) + ":" + std::to_string(n));
        };
        g.redeConsulta = [](int32_t rede) { sondas.Anota("visanet:rede:" + std::to_string(rede)); };
    });
    Acrescenta(ModuloNavro::VarianteVenezuela, [](GanchosModulo& g) {
        g.redeConsulta = [](int32_t rede) { sondas.Anota("venezuela:" + std::to_string(rede)); };
    });
    // The leading byte is the number 1, not the digit, and tells this record from the one below,
    // which starts with 2.
    const Bytes versao = {1, '2', '0', '2', '6', '1', '2', '2', '7', '0', '1'};
    const Bytes outra = {2, '2', '0'}; // not the version: kept from the modules
    Prepara({Com(0, Consulta("1010000001", Registro1(GetParam().rede)) +
                        Registro('Q', B("019T0001" + std::string(42, 'L'))) +
                        Registro('w', versao) + Registro('w', outra))});
    host->Responde("1");
    PassaCartao(*host);
    // The result is not checked, because the events of interest have all been noted by the time
    // the sale stops.
    Paga(3); // the sale goes no further than its next prompt
    const std::string rede = std::to_string(GetParam().numero);
    EXPECT_EQ(sondas.Eventos(), (std::vector<std::string>{
                                    "frota:Q:019T0001" + std::string(42, 'L'), "visanet:Q:50",
                                    "frota:w:" + std::string(versao.begin(), versao.end()),
                                    "visanet:w:11", "visanet:rede:" + rede, "venezuela:" + rede}));
}

// The record carries the network as four digits and the modules receive a number, so "0096" must
// arrive as 96.
INSTANTIATE_TEST_SUITE_P(Redes, ConsultaModulosApiTest,
                         ::testing::Values(CasoConsulta{"Visanet", "0125", 125},
                                           CasoConsulta{"Venezuela", "0096", 96}),
                         NomeCaso<CasoConsulta>);

// A refusal: a module that shows the failure itself takes the place of the reply's message.
class RecusaModulosApiTest : public ModulosApiTest, public ::testing::WithParamInterface<bool> {};

// The probe's return value decides: 1 means the module has shown the failure and the reply's
// message is held back, 0 leaves the message to the engine. The call returns the reply's code 5 in
// both cases.
TEST_P(RecusaModulosApiTest, ARefusalShowsOnlyTheModulesDisplayWhenItShowsOne) {
    const bool mostra = GetParam();
    OperacoesModulos o;
    // The two probes write different texts, so the event list also proves which one was
    // registered.
    o.exibeFalha = mostra ? [](int32_t, int32_t codigo, int32_t rede, const char*, const char*) {
        sondas.Anota("falha:" + std::to_string(codigo) + ":" + std::to_string(rede));
        return 1;
    } : [](int32_t, int32_t codigo, int32_t, const char*, const char*) {
        sondas.Anota("falha:" + std::to_string(codigo));
        return 0;
    };
    // Has to come before the registration below, since it empties the place the probe is going to
    // take.
    RetiraOperacoesModulo();
    ASSERT_EQ(RegistraOperacoesModulo(o), 0);
    Prepara({Com(0, Consulta("1010000001")), Com(5, {})});
    RoteiroCreditoVista(*host);
    EXPECT_EQ(Paga(3), 5);
    EXPECT_EQ(sondas.Eventos(), (std::vector<std::string>{mostra ? "falha:5:15" : "falha:5"}));
    // The reply's message is the only waiting message of the sale.
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).size(), mostra ? 0u : 1u);
    DefineOperacoesModulos({});
}

INSTANTIATE_TEST_SUITE_P(Exibicao, RecusaModulosApiTest, ::testing::Bool());

// ---- Rows of modules ----

int32_t Manipulador(const ChamadaFuncao& c) {
    // Returns 0, which Paga is then expected to hand back for the rows in the table.
    sondas.Anota("funcao:" + std::to_string(c.codigo));
    return 0;
}
// Adds the content of field 107 when there is one. That shows whether the field was filled before
// the preparation ran: 315 gives preparo:315:22, while 530 gives just preparo:530.
void Preparo(int32_t codigo) {
    const char* campo = ObtemCampo(107);
    sondas.Anota("preparo:" + std::to_string(codigo) + (campo ? std::string(":") + campo : ""));
}

// Checks that a row's preparation comes before the module's function, whether it is the top-up
// mode set by the engine or a preparation registered with the row.
TEST_F(ModulosApiTest, RowsRunTheirPreparationsBeforeTheModulesFunction) {
    struct Caso {
        int16_t codigo;
        PreparoModulo preparo;
        std::vector<std::string> esperado;
    };
    // Rows 300 to 304 have no preparation of their own; the engine passes them two mode flags
    // through defineModoRecarga, and 300 and 304 share the pair 1, 1. The other rows bring
    // Preparo, and no top-up event is expected for them.
    const Caso casos[] = {
        {300, nullptr, {"recarga:300:1:1", "funcao:300"}},
        {301, nullptr, {"recarga:301:0:1", "funcao:301"}},
        {302, nullptr, {"recarga:302:1:0", "funcao:302"}},
        {303, nullptr, {"recarga:303:0:0", "funcao:303"}},
        {304, nullptr, {"recarga:304:1:1", "funcao:304"}},
        {530, Preparo, {"preparo:530", "funcao:530"}},    // the module's mode
        {5, Preparo, {"preparo:5", "funcao:5"}},          // the correspondent's start
        {315, Preparo, {"preparo:315:22", "funcao:315"}}, // after slot 107
    };
    for (const Caso& c : casos) {
        // Frees the code from an earlier registration, so that the one below can be expected to
        // return 0.
        RetiraFuncaoModulo(c.codigo, c.codigo);
        ASSERT_EQ(RegistraFuncaoModulo(c.codigo, c.codigo, nullptr, Manipulador, c.preparo), 0);
    }
    Acrescenta(ModuloNavro::RecargaCelular, [](GanchosModulo& g) {
        g.defineModoRecarga = [](int32_t codigo, int32_t modo, int32_t segundo) {
            sondas.Anota("recarga:" + std::to_string(codigo) + ":" + std::to_string(modo) + ":" +
                         std::to_string(segundo));
        };
    });
    // The card table's operation of the network module withdrawn for the probe's.
    OperacoesModulos semTabela = OperacoesDosModulos();
    // Clears this one operation in a copy and puts the set back, so the other modules' operations
    // survive.
    semTabela.carregaTabelaCartoes = nullptr;
    DefineOperacoesModulos(semTabela);
    OperacoesModulos o;
    o.carregaTabelaCartoes = [] { sondas.Anota("tabela"); };
    ASSERT_EQ(RegistraOperacoesModulo(o), 0);
    Prepara({});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        // One list serves all rows, so it starts empty for each or the exact comparison would
        // include earlier rows.
        sondas.eventos.clear();
        EXPECT_EQ(Paga(c.codigo), 0);
        EXPECT_EQ(sondas.Eventos(), c.esperado);
    }
    // The management menu loads the card table first.
    sondas.eventos.clear();
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(110), NAVRO_CANCELADO);
    // The rows above expect no tabela event, so the table load belongs to this menu and not to
    // calls in general.
    EXPECT_EQ(sondas.Eventos(), (std::vector<std::string>{"tabela"}));
    for (const Caso& c : casos)
        RetiraFuncaoModulo(c.codigo, c.codigo);
    DefineOperacoesModulos({});
}

// An unusual result, so a 7 from Paga proves that the module's flow ran through to its final step.
int32_t FimSete(PassoFluxo*) {
    return 7;
}
PassoFluxo fimSete[] = {{PASSO_FIM, 0, 0, 0, 0, 0, -1, nullptr, FimSete, nullptr, nullptr}};
// A module's flow asking the fleet-card password (slot 268).
PassoFluxo fluxoSenhaFrota[] = {
    {PASSO_COLETA, 0, 268, -1, 4, 8, -1, nullptr, nullptr, nullptr, nullptr},
    {PASSO_DESVIO, 0, 0, 0, 0, 0, -1, nullptr, nullptr, fimSete, nullptr},
};
// A row with a flow is registered through a function that returns the flow's first step, with no
// handler beside it.
PassoFluxo* CabecaSenhaFrota() {
    return fluxoSenhaFrota;
}
// What the password probe answers; the test changes it between calls without registering again.
int32_t respostaSenhaFrota = RET_PROXIMO;

// The flow has a collecting step for slot 268 and a jump to a final step that gives 7. RET_PROXIMO
// from the operation lets the flow go on, so Paga returns 7; -2 ends it there and comes out as -2.
// With no operation set, the result is -43.
TEST_F(ModulosApiTest, TheFleetCardPasswordSlotFollowsItsModule) {
    RetiraFuncaoModulo(57, 57);
    ASSERT_EQ(RegistraFuncaoModulo(57, 57, CabecaSenhaFrota, nullptr), 0);
    Prepara({});
    OperacoesModulos semFrota = OperacoesDosModulos();
    semFrota.senhaCartaoFrota = nullptr; // the fleet-card module withdrawn
    DefineOperacoesModulos(semFrota);
    EXPECT_EQ(Paga(57), -43); // no module: the slot is not offered
    OperacoesModulos o;
    o.senhaCartaoFrota = [](int32_t campo, const char* operador, const char* cliente) {
        sondas.Anota(std::to_string(campo) + ":" + operador + ":" + cliente);
        return respostaSenhaFrota;
    };
    ASSERT_EQ(RegistraOperacoesModulo(o), 0);
    const std::string esperado =
        std::string("268:") + TextoMensagem(1422) + ":" + TextoMensagem(19);
    // The explicit int32_t gives both pairs the same type, which the braced list needs for its
    // element type to be deduced.
    for (const auto& [resposta, resultado] :
         {std::pair{int32_t{RET_PROXIMO}, 7}, std::pair{-2, -2}}) {
        sondas.eventos.clear();
        respostaSenhaFrota = resposta;
        EXPECT_EQ(Paga(57), resultado);
        EXPECT_EQ(sondas.Eventos(), (std::vector<std::string>{esperado}));
    }
    RetiraFuncaoModulo(57, 57);
    DefineOperacoesModulos({});
}

// A module's menu with the e-PIN games (3290) and top-up (3312) options.
PassoFluxo menuPin[] = {
    {PASSO_MENU_FIXO, 5891, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr, nullptr},
    {PASSO_OPCAO, 5892, 0, 3290, 0, 0, -1, nullptr, nullptr, fimSete, nullptr},
    {PASSO_OPCAO, 5893, 0, 3312, 0, 0, -1, nullptr, nullptr, fimSete, nullptr},
    {PASSO_FIM_MENU, 0, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr, nullptr},
    {PASSO_FIM, 0, 0, 0, 0, 0, -1, nullptr, FimSete, nullptr, nullptr},
};
PassoFluxo* CabecaMenuPin() {
    return menuPin;
}
// Read through the probe at the time of the call, so changing them is enough to alter the next
// menu.
int32_t menuJogos = 0, menuRecarga = 0;

// An option must appear when the operation is present and its own flag is on. The first
// combination has both flags at 1 but no operation, which shows that the flags alone do not bring
// the options up.
TEST_F(ModulosApiTest, TheEPinMenuCodesFollowTheModulesMenuFlags) {
    RetiraFuncaoModulo(57, 57);
    ASSERT_EQ(RegistraFuncaoModulo(57, 57, CabecaMenuPin, nullptr), 0);
    OperacoesModulos o;
    o.menusPinGenerico = [](int32_t* jogos, int32_t* recarga) {
        *jogos = menuJogos;
        *recarga = menuRecarga;
    };
    Prepara({});
    const std::string jogos = TextoMensagem(5892), recarga = TextoMensagem(5893);
    for (const auto& [modulo, j, r] :
         {std::tuple{false, 1, 1}, std::tuple{true, 0, 0}, std::tuple{true, 1, 0},
          std::tuple{true, 0, 1}, std::tuple{true, 1, 1}}) {
        SCOPED_TRACE(std::to_string(modulo) + std::to_string(j) + std::to_string(r));
        // The empty set also removes the operation left by the previous round, so the rounds do
        // not depend on their order.
        DefineOperacoesModulos(modulo ? o : OperacoesModulos{});
        menuJogos = j;
        menuRecarga = r;
        NovoHostMenu();
        // The result is left unchecked, as the rounds may end by a cancelled menu or without one;
        // the test looks at the menus shown.
        Paga(57);
        const auto menus = host->ChamadasDe(CMD_MENU);
        ASSERT_EQ(menus.size(), modulo && (j || r) ? 1u : 0u); // an empty menu is not shown
        const std::string texto = menus.empty() ? "" : menus[0].dados;
        EXPECT_EQ(texto.find(jogos) != std::string::npos, modulo && j);
        EXPECT_EQ(texto.find(recarga) != std::string::npos, modulo && r);
    }
    RetiraFuncaoModulo(57, 57);
    DefineOperacoesModulos({});
}

// ---- A menu entry of a module ----

int32_t habilitacaoSmartNet = 0;
// RET_PROXIMO lets the engine go on from the action to the entry's flow.
int32_t AcaoSmartNet(PassoFluxo*) {
    sondas.Anota("acao");
    return RET_PROXIMO;
}
// Notes the function code in force inside the flow. The call is made with 0 and fluxo:2 is
// expected, so choosing the option has changed the code by then.
int32_t FimSmartNet(PassoFluxo*) {
    sondas.Anota("fluxo:" + std::to_string(ObtemCodigoFuncaoAtual()));
    return 0;
}
PassoFluxo fluxoSmartNet[] = {
    {PASSO_FIM, 0, 0, 0, 0, 0, -1, nullptr, FimSmartNet, nullptr, nullptr}};

// The number of the option in a menu text "1:text;2:text;...", or "".
std::string NumeroOpcao(const std::string& menu, const std::string& texto) {
    // Searching with the colon and semicolon around the text matches a whole option, not one that
    // merely contains it.
    const std::size_t p = menu.find(":" + texto + ";");
    if (p == std::string::npos) return "";
    // Finds where the number starts. In "1:A;2:B;" the text B is found at position 5, the
    // semicolon before it is at 3, and the single character from 4 gives "2". The first option has
    // no semicolon before it, so its number starts at 0.
    const std::size_t inicio = menu.rfind(';', p);
    return menu.substr(inicio == std::string::npos ? 0 : inicio + 1,
                       p - (inicio == std::string::npos ? 0 : inicio + 1));
}

// The payment-form entry shows while its head is registered and the module's flag is on; when
// chosen, the module's action, then its flow as the option's function.
TEST_F(ModulosApiTest, AnEntryShowsWhileItsFlagIsOnRunsItsActionAndIsHiddenOnceWithdrawn) {
    // Withdraws the head first, so the registration below does not meet an entry already in place.
    RegistraEntradaMenuModulo(EntradaMenuModulo::FormaPagamentoSmartNet, nullptr);
    ASSERT_EQ(RegistraEntradaMenuModulo(EntradaMenuModulo::FormaPagamentoSmartNet, fluxoSmartNet,
                                        &habilitacaoSmartNet, AcaoSmartNet),
              0);
    Prepara({});
    const std::string smartNet = TextoMensagem(8449);
    const std::string itens = "{TransacoesAdicionaisHabilitadas=23}"; // its option code
    // Makes a full call with a fresh host that cancels, and returns the text of the first menu, or
    // an empty text when none was shown.
    auto menu = [&] {
        NovoHostMenu();
        EXPECT_EQ(Paga(0, "123", itens), NAVRO_CANCELADO);
        const auto menus = host->ChamadasDe(CMD_MENU);
        return menus.empty() ? std::string() : menus[0].dados;
    };
    habilitacaoSmartNet = 0;
    EXPECT_EQ(NumeroOpcao(menu(), smartNet), "");
    habilitacaoSmartNet = 1;
    // The number is read from the menu, not fixed, because it depends on the options shown before
    // it.
    const std::string numero = NumeroOpcao(menu(), smartNet);
    ASSERT_NE(numero, "");
    // Showing the option must not run its action; two menus have been displayed by now and no
    // event was noted.
    EXPECT_TRUE(sondas.Eventos().empty());

    host.reset();
    // Set up by hand because NovoHostMenu would script a cancel, while this call has to choose the
    // option.
    host = std::make_unique<HostRoteirizado>();
    host->RespondeComando(CMD_MENU, numero);
    EXPECT_EQ(Paga(0, "123", itens), 0);
    // The action comes before the flow, and each runs once.
    EXPECT_EQ(sondas.Eventos(), (std::vector<std::string>{"acao", "fluxo:2"}));
    const auto tipos = TiposResultado();
    // The host also receives the option code 23 as a result type when the entry is chosen.
    EXPECT_NE(std::find(tipos.begin(), tipos.end(), 23), tipos.end());

    RegistraEntradaMenuModulo(EntradaMenuModulo::FormaPagamentoSmartNet, nullptr);
    // The flag is still 1 here, so the option is gone because its head was withdrawn.
    EXPECT_EQ(NumeroOpcao(menu(), smartNet), "");
}

} // namespace
