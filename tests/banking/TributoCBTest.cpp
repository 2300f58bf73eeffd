// DARF and GPS at the correspondent through the C API: the document typed field by field, the
// total confirmed, paid in cash, by cheque or with the bank's debit card, and reversed.
#include "banking/BaseCB.h"

#include "engine/Inicializacao.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/Pendente.h"
#include "support/ProcessoFilho.h"
#include "messages/AuxiliarRespostas.h"

#include <algorithm>

namespace {

using namespace cb;

const std::string kTrilha2 = "6050000000000001=28121010000";
// Returns track and password capture to the host, so the card cases can script CMD_LE_TRILHAS and
// CMD_LE_SENHA. Tests that use no card start without it.
const std::string kPinPadHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";
const std::string kHabilita = "{TransacoesAdicionaisHabilitadas=3057;3058;3061;3062}";

// The top menu with only the tax options enabled.
enum ItemTopo { kDarf = 2, kGps, kEstornoDarf = 5, kEstornoGps };

enum class Doc { Simples, Preto, Gps };
enum class Forma { Dinheiro, Cheque, Cartao };

// The tax parameters: cash, cheque and CB debit card offered.
Bytes ParametrosTributo(const std::string& flags = "11") {
    return RegistroH("28", {{27, flags}, {32, "1"}}, 40);
}

class TributoCBTest : public BaseCB {
  protected:
    int32_t MenuCB(const std::string& parametros = kHabilita) { return ChamaMenuCB(parametros); }
    // Queues one whole payment: session, tax parameters, approval. A later settlement needs its
    // own Abertura and reply, which the caller adds.
    void Servidor(Bytes aprovacao = RegistrosAprovacao()) {
        Abertura();
        Responde(0, SessaoAceita());
        Responde(0, ParametrosTributo());
        Responde(0, aprovacao);
    }
    // The document's fields up to the interest (the amounts 10000, none, 150).
    void Documento(Doc d) {
        switch (d) {
        case Doc::Simples:
            host->Responde(std::to_string(kDarf)).Responde("1");
            // The 14-digit CNPJ is what later makes the person type J; the date is typed day first
            // and sent as 20261201.
            for (const char* t :
                 {"12345678000195", "01122026", "1234", "500000", "600", "10000", "", "150"})
                host->Responde(t);
            break;
        case Doc::Preto:
            host->Responde(std::to_string(kDarf)).Responde("2");
            // An 11-digit CPF gives person type F. The empty text after 1234 is an optional field
            // that still takes its place in the request.
            for (const char* t :
                 {"0", "12345678909", "01122026", "1234", "", "31122026", "10000", "", "150"})
                host->Responde(t);
            break;
        case Doc::Gps:
            host->Responde(std::to_string(kGps));
            // The period is month and year, without a day, and is sent exactly as typed.
            for (const char* t : {"2100", "122026", "12345678901", "10000", "", "150"})
                host->Responde(t);
            break;
        }
    }
    // The method shares its name with the enum. Forma::Cheque still finds the enum inside the
    // class, because a name in front of :: is looked up without regard to functions.
    void Forma(Forma f) {
        switch (f) {
        case Forma::Dinheiro:
            // More than the total is handed over on purpose: 20000 less 10150 leaves a change of
            // 9850.
            host->RespondeComando(CMD_MENU, "1").RespondeComando(CMD_COLETA_VALOR, "20000");
            break;
        case Forma::Cheque:
            // The leading "1:" and the marks between the groups are not sent. The request carries
            // 2379050, 4004188 and 1000560601234 run together.
            host->RespondeComando(CMD_MENU, "2")
                .RespondeComando(CMD_COLETA_CHEQUE, "1:2379050<4004188>1000560601234:");
            break;
        case Forma::Cartao:
            // Two menus in a row: the debit card, then the current account. The second track
            // answer is empty.
            host->RespondeComando(CMD_MENU, "3").RespondeComando(CMD_MENU, "1");
            host->RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
            host->RespondeComando(CMD_LE_SENHA, "1234");
            break;
        }
    }
    std::vector<std::string> Pedido(const std::string& subcodigo) const {
        const auto p = PedidosCB(subcodigo);
        return p.empty() ? std::vector<std::string>{} : Operacao(p.back());
    }
    // Watches the pending record's insertion during the call.
    void ObservaRegistro() {
        // Call it after the script is ready and right before the menu call. What it gathers is
        // judged by RegistroAntesDosResultados.
        resultadosAoGravar.clear();
        hostObservado = host.get();
        DefineObservadorEtapaPendente(AoGravar);
    }
    // One record written, before any result carrying the approval reached the host.
    void RegistroAntesDosResultados() {
        // The observer is removed first, because a failed ASSERT leaves this method at once and
        // would keep it installed with a pointer to this test's host.
        DefineObservadorEtapaPendente(nullptr);
        hostObservado = nullptr;
        ASSERT_EQ(resultadosAoGravar.size(), 1u);
        // The number of results the host held when the record was inserted. Those below this index
        // came earlier and may show no receipt, NSU or authorisation.
        const std::size_t antes = resultadosAoGravar[0];
        // At least one result must have come after the record, or the order would not have been
        // tested.
        ASSERT_LT(antes, host->resultados.size());
        for (std::size_t i = 0; i < antes; ++i) {
            const auto& r = host->resultados[i];
            EXPECT_NE(r.tipoCampo, 121);
            for (const char* t : {"654321", "AUT123", "VIA ", "ESTORNO"})
                EXPECT_EQ(r.texto.find(t), std::string::npos) << r.tipoCampo << " " << r.texto;
        }
        // The receipt did arrive in the end, so its absence above is a matter of order.
        EXPECT_FALSE(Resultados(121).empty());
    }

    // Static because the observer is a plain function that receives just the stage and has no
    // fixture to reach.
    static inline std::vector<std::size_t> resultadosAoGravar;
    static inline HostRoteirizado* hostObservado = nullptr;
    static void AoGravar(EtapaPendente etapa) {
        // Counts the insertion of the record alone; the other stages pass through here unused.
        if (etapa == EtapaPendente::ConfirmacaoInserida && hostObservado)
            resultadosAoGravar.push_back(hostObservado->resultados.size());
    }
};

struct CasoPagamento {
    const char* nome;
    Doc doc;
    enum Forma forma;
    const char* subcodigo;
};

class PagamentoTributoCBTest : public TributoCBTest,
                               public ::testing::WithParamInterface<CasoPagamento> {};

// The expected fields are built in two steps, the document first and the form of payment after it,
// so the nine cases share one comparison. The pending record's timing is checked in the same run.
TEST_P(PagamentoTributoCBTest, SendsTheDocumentTheTotalAndThePaymentForm) {
    const CasoPagamento& c = GetParam();
    Servidor();
    Abertura();
    Responde(0, {}); // the confirmation
    Inicia(kPinPadHost);
    Documento(c.doc);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    Forma(c.forma);
    ObservaRegistro();
    EXPECT_EQ(MenuCB(), 0);
    RegistroAntesDosResultados();
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // The total asked for confirmation.
    const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    ASSERT_FALSE(perguntas.empty());
    // The amounts are in cents: 10000 plus 150 is 10150, shown as R$ 101,50.
    EXPECT_NE(perguntas[0].dados.find("R$ 101,50"), std::string::npos) << perguntas[0].dados;
    const auto campos = Pedido(c.subcodigo);
    ASSERT_FALSE(campos.empty());
    std::vector<std::string> esperado;
    switch (c.doc) {
    case Doc::Simples:
        // The empty text stands for the amount left blank, between principal and interest; the
        // total closes the document's part.
        esperado = {"1",     "20261201", "J",   "12345678000195", "1234", "500000", "600",
                    "10000", "",         "150", "10150"};
        break;
    case Doc::Preto:
        esperado = {"1",        "20261201", "F", "12345678909", "1234", "",
                    "20261231", "10000",    "",  "150",         "10150"};
        break;
    case Doc::Gps:
        // No person type is sent for a GPS, and the total is the eighth field, at index 7.
        esperado = {"1", "2100", "122026", "12345678901", "10000", "", "150", "10150"};
        break;
    }
    switch (c.forma) {
    case Forma::Dinheiro:
        esperado.push_back("VRS:001");
        EXPECT_EQ(campos, esperado);
        EXPECT_EQ(Resultados(130), std::vector<std::string>{"9850"}); // change
        break;
    case Forma::Cheque:
        // A "0" comes before the digits of the cheque, and the version field stays last.
        esperado.insert(esperado.end(), {"0", "237905040041881000560601234", "VRS:001"});
        EXPECT_EQ(campos, esperado);
        break;
    case Forma::Cartao: {
        // Five fields follow for a card: a "1", the track data, the password, the account type and
        // the version. The size is checked before these are indexed.
        ASSERT_EQ(campos.size(), esperado.size() + 5);
        EXPECT_EQ(std::vector<std::string>(campos.begin(), campos.begin() + esperado.size()),
                  esperado);
        EXPECT_EQ(campos[esperado.size()], "1");
        // Searched for and not compared, since the test fixes just the presence of the card number
        // in that field.
        EXPECT_NE(campos[esperado.size() + 1].find("6050000000000001"), std::string::npos);
        EXPECT_EQ(campos[esperado.size() + 2], "1234");
        EXPECT_EQ(campos[esperado.size() + 3], "1"); // current account
        EXPECT_EQ(campos.back(), "VRS:001");
        break;
    }
    }
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
}

// The subcode combines document and form: a base of 20, 24 or 28 for Preto, Simples and GPS, plus
// 0 for cash, 1 for cheque and 2 for card.
INSTANTIATE_TEST_SUITE_P(
    Casos, PagamentoTributoCBTest,
    ::testing::Values(CasoPagamento{"simples_dinheiro", Doc::Simples, Forma::Dinheiro, "24"},
                      CasoPagamento{"simples_cheque", Doc::Simples, Forma::Cheque, "25"},
                      CasoPagamento{"simples_cartao", Doc::Simples, Forma::Cartao, "26"},
                      CasoPagamento{"preto_dinheiro", Doc::Preto, Forma::Dinheiro, "20"},
                      CasoPagamento{"preto_cheque", Doc::Preto, Forma::Cheque, "21"},
                      CasoPagamento{"preto_cartao", Doc::Preto, Forma::Cartao, "22"},
                      CasoPagamento{"gps_dinheiro", Doc::Gps, Forma::Dinheiro, "28"},
                      CasoPagamento{"gps_cheque", Doc::Gps, Forma::Cheque, "29"},
                      CasoPagamento{"gps_cartao", Doc::Gps, Forma::Cartao, "30"}),
    [](const auto& i) { return std::string(i.param.nome); });

class PagadorTributoCBTest : public TributoCBTest, public ::testing::WithParamInterface<bool> {};

// The payer's documents of a cash payment from the session's threshold on.
TEST_P(PagadorTributoCBTest, ACashPaymentAtTheThresholdCarriesThePayer) {
    const bool noLimite = GetParam();
    // The threshold fills twelve digits from position 75, up to the record's length of 87. The
    // total is 10150, so a threshold of 10150 is reached and one of 10151 is missed by one cent:
    // the limit itself counts.
    const Bytes h26 =
        RegistroH("26", {{30, "1"}, {75, noLimite ? "000000010150" : "000000010151"}}, 87);
    Abertura();
    Responde(0, SessaoAceita(2, 10, h26));
    Responde(0, ParametrosTributo());
    Responde(0, RegistrosAprovacao());
    Inicia();
    Documento(Doc::Gps);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0").RespondeComando(CMD_MENU, "1");
    // The payer is asked about at the threshold; below it these two answers would be left in the
    // script.
    if (noLimite)
        host->RespondeComando(CMD_MENU, "1").RespondeComando(CMD_COLETA_CAMPO, "12345678909");
    // The exact total is handed over, so no change comes into play.
    host->RespondeComando(CMD_COLETA_VALOR, "10150");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto campos = Pedido("28");
    ASSERT_GE(campos.size(), 9u);
    // The document of a GPS takes indexes 0 to 7, so whatever the form of payment adds begins at
    // 8.
    const std::vector<std::string> fim(campos.begin() + 8, campos.end());
    if (noLimite) {
        // One typed CPF fills both entries, with F in front for a person.
        EXPECT_EQ(fim, (std::vector<std::string>{"IDPROP:F12345678909", "IDPORT:F12345678909",
                                                 "VRS:001"}));
    } else {
        EXPECT_EQ(fim, std::vector<std::string>{"VRS:001"});
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, PagadorTributoCBTest, ::testing::Values(true, false),
                         [](const auto& i) { return i.param ? "no_limite" : "abaixo"; });

// ---- The total's confirmation ----

struct CasoConfirmacao {
    const char* nome;
    std::string resposta;
    // The collection's return code outranks the answer: the cancelling case carries "0", which
    // would mean yes, and still ends with -2.
    int32_t retorno;
    int32_t esperado;
};

class ConfirmacaoTributoCBTest : public TributoCBTest,
                                 public ::testing::WithParamInterface<CasoConfirmacao> {};

TEST_P(ConfirmacaoTributoCBTest, OnlyAYesPaysAndBackAsksTheInterestAgain) {
    const CasoConfirmacao& c = GetParam();
    Servidor();
    Abertura();
    Responde(0, {});
    Inicia();
    Documento(Doc::Gps);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, c.resposta, c.retorno);
    // Going back returns to the interest. The new 250 replaces 150 and the total is asked for
    // confirmation once more.
    if (c.retorno == COLETA_VOLTA) {
        host->Responde("250").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
        Forma(Forma::Dinheiro);
    }
    EXPECT_EQ(MenuCB(), c.esperado);
    // A refusal or a cancellation must stop before the payment request, leaving nothing sent and
    // nothing pending.
    if (c.esperado != 0) {
        EXPECT_TRUE(PedidosCB("28").empty());
        EXPECT_EQ(Pendentes(), 0);
        return;
    }
    const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    ASSERT_EQ(perguntas.size(), 2u);
    // The total is computed afresh: 10000 plus 250 is 10250.
    EXPECT_NE(perguntas[1].dados.find("R$ 102,50"), std::string::npos);
    const auto campos = Pedido("28");
    ASSERT_GE(campos.size(), 8u);
    EXPECT_EQ(campos[6], "250");
    EXPECT_EQ(campos[7], "10250");
}

INSTANTIATE_TEST_SUITE_P(Casos, ConfirmacaoTributoCBTest,
                         ::testing::Values(CasoConfirmacao{"nao", "1", COLETA_OK, -2},
                                           CasoConfirmacao{"cancela", "0", COLETA_CANCELA, -2},
                                           CasoConfirmacao{"volta", "0", COLETA_VOLTA, 0}),
                         [](const auto& i) { return std::string(i.param.nome); });

// The thirteen digits of 1234567890123 are one too many, so the amount is asked again and 10000 is
// taken. The request must hold the second value, with a total of 10150.
TEST_F(TributoCBTest, AnAmountOfMoreThanTwelveDigitsIsAskedAgain) {
    Servidor();
    Abertura();
    Responde(0, {});
    Inicia();
    host->Responde(std::to_string(kGps));
    for (const char* t : {"2100", "122026", "12345678901", "1234567890123", "10000", "", "150"})
        host->Responde(t);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    Forma(Forma::Dinheiro);
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto avisos = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(avisos.begin(), avisos.end(), "Valor invalido"), avisos.end());
    const auto campos = Pedido("28");
    ASSERT_GE(campos.size(), 8u);
    EXPECT_EQ(campos[4], "10000");
    EXPECT_EQ(campos[7], "10150");
}

TEST_F(TributoCBTest, TheCardNumberStaysOutOfTheStoredUnansweredRequest) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ParametrosTributo());
    // The request is taken and the link closed without a reply, which makes it an unanswered
    // request.
    servidor.Recebe().Fecha();
    // Further connections are accepted and dropped, so an undo tried at once cannot be completed
    // and the stored request is still there to be read.
    for (int i = 0; i < 4; ++i)
        servidor.Aceita().Fecha();
    Inicia(kPinPadHost);
    Documento(Doc::Preto);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    Forma(Forma::Cartao);
    EXPECT_NE(MenuCB(), 0);
    ASSERT_EQ(PedidosCB("22").size(), 1u);
    // The server saw the card; the record kept for its undo holds only its first digits.
    EXPECT_NE(PedidosCB("22")[0].dados.find("6050000000000001"), std::string::npos);
    std::vector<char> registro(4096);
    const int32_t n =
        LeRequisicaoPendente(0, registro.data(), static_cast<int32_t>(registro.size()), nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_GT(n, 0);
    // Built from the returned length, so the comparison does not depend on a terminator or on the
    // rest of the buffer.
    const std::string guardado(registro.data(), static_cast<std::size_t>(n));
    EXPECT_EQ(guardado.find("6050000000000001"), std::string::npos);
    // The first nine digits of the card remain, and the customer's CPF is still whole: the number
    // is shortened without dropping the other fields.
    EXPECT_NE(guardado.find("605000000"), std::string::npos);
    EXPECT_NE(guardado.find("12345678909"), std::string::npos);
}

// ---- Reversals ----

struct CasoEstorno {
    const char* nome;
    bool gps;
    const char* documento;
    const char* forma;
    const char* subcodigo;
    // The menu call's result; -41 is for a GPS whose contributor is left empty, which is refused
    // before a request is sent.
    int32_t esperado;
};

class EstornoTributoCBTest : public TributoCBTest,
                             public ::testing::WithParamInterface<CasoEstorno> {};

TEST_P(EstornoTributoCBTest, SendsTheAmountTheDocumentAndTheNsu) {
    const CasoEstorno& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    // A refused reversal sends nothing, so no approval and no second link are queued for it.
    if (c.esperado == 0) {
        Responde(0, RegistrosAprovacao());
        Abertura();
        Responde(0, {});
    }
    Inicia();
    host->Responde(std::to_string(c.gps ? kEstornoGps : kEstornoDarf));
    host->Responde("").Responde("10150");
    // A DARF asks one question more than a GPS before the document.
    if (!c.gps) host->Responde("0");
    host->Responde(c.documento).Responde("123456").RespondeComando(CMD_MENU, c.forma);
    ObservaRegistro();
    EXPECT_EQ(MenuCB(), c.esperado);
    if (c.esperado == 0) RegistroAntesDosResultados();
    // The refused case skips the check that removes the observer, so it is removed here for both.
    DefineObservadorEtapaPendente(nullptr);
    // Ties the item numbers to the menu really shown, as in "5:Estorno DARF;" or "6:Estorno GPS;".
    // If the menu's order changes, this check tells it apart from a fault in the reversal.
    const std::string item = std::to_string(c.gps ? kEstornoGps : kEstornoDarf) + ":Estorno " +
                             (c.gps ? "GPS" : "DARF") + ";";
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find(item), std::string::npos) << Mostrados(CMD_MENU)[0];
    if (c.esperado != 0) {
        EXPECT_TRUE(PedidosCB(c.subcodigo).empty());
        return;
    }
    // The form of payment is not a field: cash goes under subcode 48 and a cheque under 49, for
    // DARF and GPS alike.
    EXPECT_EQ(Pedido(c.subcodigo), (std::vector<std::string>{"10150", c.documento, "123456"}));
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EstornoTributoCBTest,
    ::testing::Values(CasoEstorno{"darf_dinheiro", false, "12345678909", "1", "48", 0},
                      CasoEstorno{"darf_cheque", false, "12345678000195", "2", "49", 0},
                      CasoEstorno{"gps_contribuinte", true, "12345678901", "1", "48", 0},
                      CasoEstorno{"gps_sem_contribuinte", true, "", "1", "48", -41}),
    [](const auto& i) { return std::string(i.param.nome); });

// ---- A process killed on the way ----

void ParaNaEtapa(EtapaPendente etapa) {
    // At this stage the request is marked and the pending record not yet written, so the next
    // process has just the mark to go by.
    if (etapa == EtapaPendente::RequisicaoMarcada) ParaFilhoCB("marcada");
}

class QuedaTributoCBTest : public TributoCBTest, public ::testing::WithParamInterface<bool> {};

// A cash DARF whose process dies before its pending record is undone at the next call; one
// that dies after its receipts is confirmed once.
TEST_P(QuedaTributoCBTest, APaymentOfAKilledProcessIsSettledOnce) {
    const bool antesDoRegistro = GetParam();
    Servidor();
    Abertura();
    Responde(0, {}); // the undo or the confirmation
    Inicia();
    marcadorQuedaCB = pasta.arquivo("parou");
    Documento(Doc::Preto);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    Forma(Forma::Dinheiro);
    // The payment runs in a child that is killed afterwards. The marker tells whether it stopped
    // at the mark or finished the call with 0.
    ASSERT_EQ(MataFilhoCB([&] {
                  if (antesDoRegistro) DefineObservadorEtapaPendente(ParaNaEtapa);
                  return MenuCB();
              }),
              antesDoRegistro ? "marcada" : "0");
    EXPECT_EQ(Pendentes(), antesDoRegistro ? 0 : 1);
    // The host approves twice. Without a record the approval cannot confirm, so message 2 undoes
    // the payment; with one, 130 goes out once. The second call must add nothing.
    Finaliza(1);
    Finaliza(1);
    EXPECT_EQ(Contagem(2), antesDoRegistro ? 1 : 0);
    EXPECT_EQ(Contagem(130), antesDoRegistro ? 0 : 1);
    EXPECT_EQ(Pendentes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, QuedaTributoCBTest, ::testing::Values(true, false),
                         [](const auto& i) { return i.param ? "antes_do_registro" : "depois"; });

// A cash DARF killed between its approval and its receipt, or whose reply was lost after the
// request left, is settled once by the next process; its reversal afterwards reverses that
// payment alone.
enum class Perda { EntreAprovacaoEComprovante, RespostaPerdida };

// Where the killed child says how far it got.
std::string marcador;

class PerdaDarfCBTest : public TributoCBTest, public ::testing::WithParamInterface<Perda> {};

// One test covers loss, settlement and reversal, with the replies for all three queued at the
// start. The child uses the first link; this process then settles on the next one, reverses on the
// same link and confirms the reversal on the last.
TEST_P(PerdaDarfCBTest, TheNextProcessSettlesItOnceAndItsReversalFollows) {
    const bool perdida = GetParam() == Perda::RespostaPerdida;
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ParametrosTributo());
    if (perdida) {
        servidor.Recebe().Fecha();
        servidor.Aceita().Fecha(); // away while the child lives
    } else {
        Responde(0, RegistrosAprovacao());
    }
    Abertura();
    Responde(0, {});             // the settlement in the next process
    Responde(0, SessaoAceita()); // on the same link
    Responde(0, Registro('Z', B("CONF-EST")) + Registro('I', B("ESTORNO")));
    Abertura();
    Responde(0, {}); // the reversal's confirmation
    Inicia();
    marcador = pasta.arquivo("parou");
    Documento(Doc::Preto);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    Forma(Forma::Dinheiro);
    // Holds the child inside the delivery of the first receipt: the record exists by then, but the
    // call never returns. With the reply lost no receipt comes, and the marker gets the call's
    // return value instead.
    host->aoReceber = [](int32_t tipo) {
        if (tipo == 121) {
            EscreveMarcador(marcador, "comprovante");
            for (;;)
                DormeMicrossegundos(100000);
        }
    };
    const int32_t pid = IniciaProcessoFilho([&] {
        EscreveMarcador(marcador, std::to_string(MenuCB()));
        // The child stays here until it is killed, so it never reaches the fixture's clean-up or
        // the rest of the tests.
        for (;;)
            DormeMicrossegundos(100000);
        return 0;
    });
    ASSERT_GT(pid, 0);
    // Waits at most 15 seconds, 1500 rounds of 10 milliseconds, for the marker to appear.
    for (int32_t i = 0; i < 1500 && !ExisteArquivo(marcador); ++i)
        DormeMicrossegundos(10000);
    MataProcessoFilho(pid);
    if (!perdida)
        ASSERT_EQ(LeArquivoTodo(marcador), "comprovante");
    else
        ASSERT_NE(LeArquivoTodo(marcador), "0");
    // Makes this process look like a fresh one: the link and the connection state are dropped,
    // then the state the child saved is opened again. The new host starts with an empty script, as
    // the child used up only its own copy of the answers.
    DesconectaServidor();
    ReiniciaConexao();
    ReiniciaComunicacao();
    ASSERT_EQ(AbreEstadoLojaTerminal(), 0);
    NovoHost();
    EXPECT_EQ(Pendentes(), perdida ? 0 : 1);
    Finaliza(0);
    Finaliza(0);
    // Decision 0 undoes the payment in both cases, by 131 where the pending record exists and by 2
    // where just the unanswered request was kept.
    EXPECT_EQ(Contagem(perdida ? 2 : 131), 1);
    EXPECT_EQ(Contagem(2) + Contagem(130) + Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 0);

    NovoHost();
    host->Responde(std::to_string(kEstornoDarf));
    host->Responde("").Responde("10150").Responde("0");
    // 654321 is the NSU of the approval, so the reversal points at the payment made above.
    host->Responde("12345678909").Responde("654321").RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    ASSERT_EQ(PedidosCB("48").size(), 1u);
    EXPECT_EQ(Pedido("48"), (std::vector<std::string>{"10150", "12345678909", "654321"}));
    Finaliza(1);
    // The payment went once and was settled once; the reversal confirmed once.
    EXPECT_EQ(PedidosCB("20").size(), 1u);
    // The payment was undone, so the single 130 belongs to the reversal. The total of two is one
    // settlement for each operation.
    EXPECT_EQ(Contagem(130), 1);
    EXPECT_EQ(Contagem(2) + Contagem(130) + Contagem(131), 2);
    EXPECT_EQ(Pendentes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, PerdaDarfCBTest,
                         ::testing::Values(Perda::EntreAprovacaoEComprovante,
                                           Perda::RespostaPerdida),
                         [](const auto& i) {
                             return i.param == Perda::RespostaPerdida ? "resposta_perdida"
                                                                      : "antes_do_comprovante";
                         });

} // namespace
