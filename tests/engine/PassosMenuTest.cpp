/*
 * Runs menu flows through InterpretaFluxo with scripted host answers and checks the text shown,
 * the value left in slot 12 and the path taken. Three kinds are covered: fixed option tables,
 * tables with generated options that are expanded into cached copies, and menus whose whole list
 * is built by a callback. The callbacks write their items into the shared TextoMenu buffer and log
 * their calls in acoes, which reveals the order of execution. Host answers are queued before a
 * flow runs, and a table with generated options must be registered first.
 */
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/InterpretaFluxo.h"
#include "engine/PassosMenu.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/Mensagens.h"
#include "support/HostRoteirizado.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Numbers under which the fixture defines the texts. MSG_GERADA_BASE is the start for generated
// items: item 2 gets its text at 952.
enum : uint32_t {
    MSG_TITULO = 4,
    MSG_DINHEIRO = 900,
    MSG_CHEQUE = 901,
    MSG_DEBITO = 902,
    MSG_CREDITO = 903,
    MSG_GERADA_BASE = 950,
};

// Log of callback calls in order, emptied by SetUp; comparing it whole checks both the path and
// the sequence.
std::vector<std::string> acoes;
int32_t Acao(PassoFluxo* passo) {
    acoes.push_back("acao " + std::to_string(passo->IdMensagem));
    return RET_PROXIMO;
}
// Returns 0, which becomes the result of the flow. The logged message number tells which final
// record was reached.
int32_t Final(PassoFluxo* passo) {
    acoes.push_back("final " + std::to_string(passo->IdMensagem));
    return 0;
}
// RET_DESVIA makes the flow continue at the chosen option's sub-flow; when no option was chosen it
// goes on with the next record.
int32_t FimMenu(PassoFluxo*) {
    acoes.push_back("fim menu");
    return RET_DESVIA;
}

// The records hold the addresses of these flags, so a change made after a menu has been built
// still takes effect.
int32_t habDinheiro = 1, habCheque = 1, habDebito = 1, habCredito = 1;
int32_t codigoDesabilitado = 0;
// Disables a single code at a time, the one in codigoDesabilitado.
int32_t Filtro(int32_t codigo) {
    return codigo != codigoDesabilitado;
}

// The payment-form menu: slot 12 gets the option's value; each option leads to its own final.
struct MenuPagamento {
    // Options hold pointers into this same array, so a menu has to be used where it was built: a
    // copy would still lead to the finals of the original.
    PassoFluxo r[10];
    explicit MenuPagamento(uint32_t tipoTitulo = PASSO_MENU) {
        r[0] = {tipoTitulo, MSG_TITULO, 12, 731, 0, 0, -1, nullptr, nullptr, nullptr, nullptr};
        // The seventh value is what slot 12 receives. It is independent of the position on screen:
        // debito is listed before credito but stores 4, and credito stores 3. The successor given
        // here is replaced at the end of the constructor.
        r[1] = {PASSO_OPCAO, MSG_DINHEIRO, 0, 3009, 0, 0, 1, &habDinheiro, Acao, &r[5], nullptr};
        r[2] = {PASSO_OPCAO, MSG_CHEQUE, 0, 3010, 0, 0, 2, &habCheque, Acao, &r[6], nullptr};
        r[3] = {PASSO_OPCAO, MSG_DEBITO, 0, 3011, 0, 0, 4, &habDebito, Acao, &r[7], nullptr};
        r[4] = {PASSO_OPCAO, MSG_CREDITO, 0, 3012, 0, 0, 3, &habCredito, Acao, &r[8], nullptr};
        r[5] = {PASSO_FIM_MENU, 0, 0, 0, 0, 0, 0, nullptr, FimMenu, nullptr, nullptr};
        r[6] = {PASSO_FIM, 61, 0, 0, 0, 0, 0, nullptr, Final, nullptr, nullptr};
        r[7] = {PASSO_FIM, 62, 0, 0, 0, 0, 0, nullptr, Final, nullptr, nullptr};
        r[8] = {PASSO_FIM, 63, 0, 0, 0, 0, 0, nullptr, Final, nullptr, nullptr};
        r[9] = {PASSO_FIM, 64, 0, 0, 0, 0, 0, nullptr, Final, nullptr, nullptr};
        // The end of menu sits at r[5]; dinheiro leads past it.
        r[1].Proximo = &r[9];
    }
};

// Restores the flags, the filter and the dynamic-menu setting, which live outside the fixture and
// would otherwise leak from one test into the next.
class PassosMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        catalogo = CriaCatalogoMensagens();
        DefineCatalogoDialogo(catalogo);
        for (auto [n, t] : std::vector<std::pair<int32_t, const char*>>{
                 {MSG_TITULO, "Forma de Pagamento"},
                 {MSG_DINHEIRO, "Dinheiro"},
                 {MSG_CHEQUE, "Cheque"},
                 {MSG_DEBITO, "Cartao de Debito"},
                 {MSG_CREDITO, "Cartao de Credito"},
                 {3, "Transacao Invalida"},
                 {192, "Operacao nao permitida"},
                 {314, "Dados Invalidos"}})
            DefineMensagem(catalogo, n, t);
        ReiniciaEstadoTransacao();
        habDinheiro = habCheque = habDebito = habCredito = 1;
        codigoDesabilitado = 0;
        DefineFiltroOpcoes(Filtro);
        DefineExibicaoObrigatoriaMenuDinamico(0);
        acoes.clear();
    }
    void TearDown() override {
        EncerraTransacao();
        // Expanded copies belong to tables that are locals of the tests, so none may remain once
        // those tables are gone.
        LimpaCacheOpcoesGeradas();
        DefineFiltroOpcoes(nullptr);
        DefineCatalogoDialogo(nullptr);
        DestroiCatalogoMensagens(catalogo);
    }
    // Gives the last menu text sent, or an empty text if there was none. The identified form wins
    // whenever one was sent, even if a plain menu came later, so a test should use one form at a
    // time.
    std::string TextoMenuMostrado() {
        auto menus = host.ChamadasDe(CMD_MENU);
        auto id = host.ChamadasDe(CMD_MENU_IDENTIFICADO);
        if (!id.empty()) return id.back().dados;
        return menus.empty() ? "" : menus.back().dados;
    }
    CatalogoMensagens* catalogo = nullptr;
    HostRoteirizado host;
};

// Two options are hidden in different ways and the rest are renumbered from 1. Answer "2" is
// therefore credito, fourth in the table, and slot 12 receives its value 3.
TEST_F(PassosMenuTest, FilteredMenuAndChoice) {
    MenuPagamento m;
    habCheque = 0;              // hidden by its flag
    codigoDesabilitado = 3009;  // hidden by the disabled codes
    host.RespondeComando(CMD_MENU, "2");
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    EXPECT_EQ(TextoMenuMostrado(), "1:Cartao de Debito;2:Cartao de Credito;");
    const auto menu = host.ChamadasDe(CMD_MENU).back();
    EXPECT_EQ(menu.tipoCampo, 731);
    EXPECT_EQ(menu.minimo, 1);
    EXPECT_EQ(menu.maximo, 2);
    ASSERT_EQ(host.ChamadasDe(CMD_TITULO_MENU).size(), 1u);
    EXPECT_EQ(host.ChamadasDe(CMD_TITULO_MENU)[0].dados, "Forma de Pagamento");
    EXPECT_EQ(host.ChamadasDe(CMD_REMOVE_TITULO_MENU).size(), 1u);
    EXPECT_STREQ(ObtemCampo(12), "3");
    // The option's code is announced, then its action, the end of menu, its sub-flow.
    ASSERT_GE(host.resultados.size(), 1u);
    EXPECT_EQ(host.resultados[0].tipoCampo, 3012);
    EXPECT_EQ(host.resultados[0].texto, "");
    EXPECT_EQ(acoes, (std::vector<std::string>{"acao 903", "fim menu", "final 63"}));
}

TEST_F(PassosMenuTest, SingleOptionIsChosenSilentlyUnlessTheMenuIsFixed) {
    // Leaves credito as the one option. PASSO_MENU takes it without asking, while PASSO_MENU_FIXO
    // still shows a menu of one item.
    habDinheiro = habCheque = habDebito = 0;
    {
        MenuPagamento m;
        EXPECT_EQ(InterpretaFluxo(m.r), 0);
        EXPECT_TRUE(host.ChamadasDe(CMD_MENU).empty());
        EXPECT_STREQ(ObtemCampo(12), "3");
        EXPECT_EQ(acoes.back(), "final 63");
    }
    {
        MenuPagamento m(PASSO_MENU_FIXO);
        host.RespondeComando(CMD_MENU, "1");
        EXPECT_EQ(InterpretaFluxo(m.r), 0);
        EXPECT_EQ(TextoMenuMostrado(), "1:Cartao de Credito;");
    }
}

// In this form an item carries its position, text, code and payment class, and the whole text
// starts with a mark that depends on the title's field type: "1|" for 731, "0|" for 50.
TEST_F(PassosMenuTest, IdentifiedForm) {
    DefineItemMenuIdentificado(1);
    MenuPagamento m;
    habCheque = 0;
    host.RespondeComando(CMD_MENU_IDENTIFICADO, "2");
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    EXPECT_EQ(TextoMenuMostrado(), "1|1:Dinheiro:3009:1;2:Cartao de Debito:3011:3;"
                                   "3:Cartao de Credito:3012:4;");
    EXPECT_TRUE(host.ChamadasDe(CMD_MENU).empty());
    // Answer "2" is debito, whose record value is 4. Its class in the text is 3, so this also
    // shows that the class is not what gets stored.
    EXPECT_STREQ(ObtemCampo(12), "4");
    // A title of another field type starts with 0.
    m.r[0].TipoCampo = 50;
    host.RespondeComando(CMD_MENU_IDENTIFICADO, "1");
    InterpretaFluxo(m.r);
    EXPECT_EQ(TextoMenuMostrado().substr(0, 2), "0|");
    // Asks for the class directly, for codes that the menu above doesn't contain; a code without a
    // class, such as 3014, gives 0.
    EXPECT_EQ(ClasseOpcaoPagamento(3224), 5);
    EXPECT_EQ(ClasseOpcaoPagamento(3013), 6);
    EXPECT_EQ(ClasseOpcaoPagamento(61), 2);
    EXPECT_EQ(ClasseOpcaoPagamento(3014), 0);
}

// Four answers are rejected: below the first item, above the fourth, not a number, and empty. Each
// brings the menu back, so the accepted "3" is the fifth display.
TEST_F(PassosMenuTest, AnswersOutsideTheItemsShowTheMenuAgain) {
    MenuPagamento m;
    host.RespondeComando(CMD_MENU, "0").RespondeComando(CMD_MENU, "7")
        .RespondeComando(CMD_MENU, "x").RespondeComando(CMD_MENU, "").RespondeComando(CMD_MENU, "3");
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    EXPECT_EQ(host.ChamadasDe(CMD_MENU).size(), 5u);
    EXPECT_STREQ(ObtemCampo(12), "4");
}

TEST_F(PassosMenuTest, RefusedOption) {
    // A flag of 2 keeps the option listed but refuses it when chosen, whereas 0 hides it. The
    // variable must outlive the flow, because the record points to it.
    int32_t recusa = 2;
    MenuPagamento m;
    m.r[2].Habilitacao = &recusa;
    host.RespondeComando(CMD_MENU, "2").RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    const auto espera = host.ChamadasDe(CMD_MENSAGEM_ESPERA);
    ASSERT_EQ(espera.size(), 1u);
    EXPECT_EQ(espera[0].dados, "Transacao Invalida");
    // The refusal shows its message and then the menu again, which is why a second answer was
    // queued.
    EXPECT_EQ(host.ChamadasDe(CMD_MENU).size(), 2u);
    EXPECT_EQ(TextoMenuMostrado(), "1:Dinheiro;2:Cheque;3:Cartao de Debito;4:Cartao de Credito;");
    EXPECT_STREQ(ObtemCampo(12), "1");
    // As the only option it ends the flow with -100.
    habDinheiro = habDebito = habCredito = 0;
    EXPECT_EQ(InterpretaFluxo(m.r), -100);
}

TEST_F(PassosMenuTest, BackCancelAndEmptyMenus) {
    MenuPagamento m;
    host.RespondeComando(CMD_MENU, "", COLETA_VOLTA);
    EXPECT_EQ(InterpretaFluxo(m.r), -100); // back from the first recorded step
    // From here a cancel is an ordinary result; the next call below switches unwinding back on.
    DesabilitaInterrupcaoResultado();
    host.RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(InterpretaFluxo(m.r), -2); // cancel is a result while abort-on-cancel is off
    HabilitaInterrupcaoResultado();
    host.RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    // A normal return would have 1000 added and give 998, so -2 proves that the cancel left the
    // flow through the abort point.
    EXPECT_EQ(ExecutaSobPontoAborto([&] { return InterpretaFluxo(m.r) + 1000; }), -2);

    // With every option hidden the outcome depends on the title's slot: with slot 12 waiting for a
    // value the flow fails, and without a slot it carries on.
    habDinheiro = habCheque = habDebito = habCredito = 0;
    EXPECT_EQ(InterpretaFluxo(m.r), -100); // nothing to choose into slot 12
    EXPECT_EQ(host.ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "Operacao nao permitida");
    // Without a slot the flow goes past the end of menu, announcing its field type.
    m.r[0].IndiceCampo = 0;
    m.r[5].TipoCampo = 77;
    acoes.clear();
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    ASSERT_GE(host.resultados.size(), 2u);
    EXPECT_EQ(host.resultados[host.resultados.size() - 2].tipoCampo, 77); // then the final's number
    // No option ran, so there is no "acao" entry and no sub-flow to jump to. The flow continues
    // with r[6], the record right after the end of menu, which logs 61.
    EXPECT_EQ(acoes, (std::vector<std::string>{"fim menu", "final 61"}));
}

// Generated options: the generator lists items; each becomes an option of its own.
int32_t chamadasGerador = 0;
// What Gerador claims to have listed. Its text holds two items regardless, so a test can make the
// claim and the text disagree.
int32_t itensGerador = 2;
// Leaves the items in the shared buffer as "key:text;" and returns their count. The keys A1 and B2
// don't reach the screen, where the items are numbered along with the other options.
int32_t Gerador(PassoFluxo*) {
    ++chamadasGerador;
    std::snprintf(TextoMenu(), TAMANHO_TEXTO_MENU, "A1:Voucher A;B2:Voucher B;");
    return itensGerador;
}
int32_t itemEscolhido = 0;
// Receives the number of the item within its own list, not its place in the menu: after one plain
// option, answer "3" arrives here as 2.
int32_t Item(int32_t item, PassoFluxo**) {
    itemEscolhido = item;
    return RET_PROXIMO;
}

// A plain option followed by a record that stands for any number of generated ones, all of which
// store the value 9 in slot 12.
struct MenuGerado {
    PassoFluxo r[5];
    MenuGerado() {
        r[0] = {PASSO_MENU, MSG_TITULO, 12, 731, 0, 0, -1, nullptr, nullptr, nullptr, nullptr};
        r[1] = {PASSO_OPCAO, MSG_DINHEIRO, 0, 3009, 0, 0, 1, nullptr, nullptr, nullptr, nullptr};
        r[2] = {PASSO_OPCOES_GERADAS, MSG_GERADA_BASE, 0, 0, 0, 0, 9, nullptr, Gerador, nullptr,
                Item};
        r[3] = {PASSO_FIM_MENU, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr};
        r[4] = {PASSO_FIM, 70, 0, 0, 0, 0, 0, nullptr, Final, nullptr, nullptr};
    }
};

TEST_F(PassosMenuTest, GeneratedOptionsAreExpandedOnceAndCached) {
    chamadasGerador = 0;
    itensGerador = 2;
    MenuGerado m;
    // The 4 covers r[0] to r[3], up to the end of menu; r[4] stays outside. The last argument 1
    // ties the expanded copy to the current function, while 0 keeps it beyond that.
    ASSERT_EQ(RegistraMenuOpcoesGeradas(m.r, 4, 1), 0);
    host.RespondeComando(CMD_MENU, "3");
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    EXPECT_EQ(TextoMenuMostrado(), "1:Dinheiro;2:Voucher A;3:Voucher B;");
    EXPECT_EQ(itemEscolhido, 2);
    EXPECT_STREQ(ObtemCampo(12), "9");
    EXPECT_EQ(acoes.back(), "final 70"); // the record after the table's own end of menu
    EXPECT_STREQ(ObtemMensagem(catalogo, MSG_GERADA_BASE + 2), "Voucher B");
    EXPECT_EQ(MenuTemCopiaExpandida(m.r), 1);

    host.RespondeComando(CMD_MENU, "2");
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    EXPECT_EQ(chamadasGerador, 1); // the copy serves the second display
    EXPECT_EQ(itemEscolhido, 1);

    // Per-function copies go at the end of the function (with slot 12); kept ones only
    // when all are freed.
    int32_t vivos = MemoriaBlocosVivos();
    EncerraTransacao();
    EXPECT_EQ(MenuTemCopiaExpandida(m.r), 0);
    // Two blocks are released, the expanded copy and the text of slot 12.
    EXPECT_EQ(MemoriaBlocosVivos(), vivos - 2);
    ASSERT_EQ(RegistraMenuOpcoesGeradas(m.r, 4, 0), 0);
    host.RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    vivos = MemoriaBlocosVivos();
    EncerraTransacao();
    EXPECT_EQ(MenuTemCopiaExpandida(m.r), 1);
    // The kept copy stays, so just the text of slot 12 is released.
    EXPECT_EQ(MemoriaBlocosVivos(), vivos - 1);
    // With 0 the kept copy survives; the call with 1 frees it as well.
    LiberaCopiasMenus(0);
    EXPECT_EQ(MenuTemCopiaExpandida(m.r), 1);
    LiberaCopiasMenus(1);
    EXPECT_EQ(MenuTemCopiaExpandida(m.r), 0);
    // Measured from before the transaction ended: one block for slot 12 and one for the copy.
    EXPECT_EQ(MemoriaBlocosVivos(), vivos - 2);
}

TEST_F(PassosMenuTest, GeneratedOptionsOnlyCountInAnExpandedCopy) {
    chamadasGerador = 0;
    MenuGerado semCache; // not registered: its type-13 record is not listed
    EXPECT_EQ(InterpretaFluxo(semCache.r), 0);
    EXPECT_EQ(chamadasGerador, 0);
    EXPECT_TRUE(host.ChamadasDe(CMD_MENU).empty()); // dinheiro alone, chosen silently

    itensGerador = 0; // a generator with nothing: the table's records serve, no copy kept
    MenuGerado m;
    RegistraMenuOpcoesGeradas(m.r, 4, 1);
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    // Since no copy was kept, the next run calls Gerador again and sees the new count. Had an
    // empty expansion been cached, the rest of this test would not show the vouchers.
    EXPECT_EQ(MenuTemCopiaExpandida(m.r), 0);
    // A generator claiming more items than it wrote only gets the items it wrote.
    itensGerador = 5;
    host.RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(InterpretaFluxo(m.r), 0);
    EXPECT_EQ(TextoMenuMostrado(), "1:Dinheiro;2:Voucher A;3:Voucher B;");
}

// Dynamic menus.
int32_t itensDinamico = 0;
// Lists itensDinamico items as "1:Item 1;2:Item 2;" and returns that number. For zero or a
// negative count the loop does not run, so the text is empty and the count alone signals the
// failure.
int32_t MontaDinamico(PassoFluxo*) {
    std::string t;
    for (int i = 1; i <= itensDinamico; ++i) t += std::to_string(i) + ":Item " + std::to_string(i) + ";";
    std::snprintf(TextoMenu(), TAMANHO_TEXTO_MENU, "%s", t.c_str());
    return itensDinamico;
}

TEST_F(PassosMenuTest, DynamicMenu) {
    PassoFluxo r[2] = {
        {PASSO_MENU_DINAMICO, MSG_TITULO, 0, 0, 0, 0, 0, nullptr, MontaDinamico, nullptr, Item},
        {PASSO_FIM, 80, 0, 0, 0, 0, 0, nullptr, Final, nullptr, nullptr}};
    struct Caso {
        uint32_t tipo;
        int32_t itens;
        int32_t obrigatoria;
        std::vector<std::string> respostas;
        int32_t resultado;
        int32_t item;
        std::size_t menus;
    };
    // A single item is taken silently unless the setting or the fixed type forces a display. With
    // three items, "4" is out of range and "3" is accepted, hence two menus. Counts of 0 and -4
    // both end with -100 and never reach Item.
    const Caso casos[] = {
        {PASSO_MENU_DINAMICO, 1, 0, {}, 0, 1, 0},
        {PASSO_MENU_DINAMICO, 1, 1, {"1"}, 0, 1, 1},
        {PASSO_MENU_DINAMICO_FIXO, 1, 0, {"1"}, 0, 1, 1},
        {PASSO_MENU_DINAMICO, 3, 0, {"4", "3"}, 0, 3, 2},
        {PASSO_MENU_DINAMICO, 0, 0, {}, -100, 0, 0},
        {PASSO_MENU_DINAMICO, -4, 0, {}, -100, 0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.itens);
        // The same two records serve all cases; only the type of the first is swapped.
        r[0].Tipo = c.tipo;
        itensDinamico = c.itens;
        DefineExibicaoObrigatoriaMenuDinamico(c.obrigatoria);
        itemEscolhido = 0;
        // Menus of earlier cases are still recorded in the host, so the number for this case is
        // the difference.
        const std::size_t antes = host.ChamadasDe(CMD_MENU).size();
        for (const auto& s : c.respostas) host.RespondeComando(CMD_MENU, s);
        EXPECT_EQ(InterpretaFluxo(r), c.resultado);
        EXPECT_EQ(itemEscolhido, c.item);
        EXPECT_EQ(host.ChamadasDe(CMD_MENU).size() - antes, c.menus);
    }
    EXPECT_EQ(host.ChamadasDe(CMD_MENSAGEM_ESPERA).back().dados, "Dados Invalidos");
    EXPECT_TRUE(host.erros.empty());
}

} // namespace
