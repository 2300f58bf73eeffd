// The Quintelar store card through the C API: the requests of flows 50 to 57 as the server
// receives them (service 25 on networks 55 and 170, the "190" requests of the other
// networks), the engine's credit sale and cancellation going on in the card's steps, the
// query records handed as results, the bill payment's checks and the card query.
#include "engine/VendaCartaoBase.h"
#include "session/Modulos.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace venda;

using Roteiro = std::function<void(HostRoteirizado&)>;
using Campos_ = std::vector<std::string>;

// Day first, then month and year. It must equal the sale date the base fixture passes, since each
// head built by Servico25 carries it.
const std::string kCabecalho = "27122026"; // the sale's date as the card's requests send it

// The network is given in four digits, as "0055" or "0170", and the flows then send it without the
// leading zeros, as "55" or "170". Cases that don't look at the consultation's options use the
// default string.
Bytes ConsultaRede(const char* rede, const std::string& opcoes = "1000000000") {
    return Consulta(opcoes, Registro1(rede));
}

// The head of a service-25 request after the network and ADM fields.
Campos_ Servico25(const std::string& rede, const std::string& operacao, const std::string& forma) {
    // The fixed "123" is the same coupon Chama uses by default. A test that calls with another
    // coupon can't compare against this head.
    return {rede, "25", kCabecalho, "123", "OPER", operacao, forma};
}
using servidor::operator+;
// Lets an expected request be written as head plus body. The operand a is a copy, so the caller's
// list stays unchanged. The using-declaration above is needed because Campos_ and byte vectors are
// standard types: argument-dependent lookup would not search servidor, and this overload alone
// would not join records.
Campos_ operator+(Campos_ a, const Campos_& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads back what a scripted run left behind: CamposPedido looks at the requests sent, Resultados
// at the values handed to the host. Tests first queue server replies and host answers, then start
// the flow through Chama, and read afterwards.
class QuintelarTest : public VendaCartaoTest {
  protected:
    // The fields of request i without the ADM field, up to the trailer.
    Campos_ CamposPedido(std::size_t i) const {
        // An index past the last request gives an empty list, so a comparison fails with a
        // readable message instead of reading out of range.
        const auto p = Pedidos();
        if (i >= p.size()) return {};
        Campos_ c = Campos(p[i].quadro);
        // Removing field 1 moves the later fields down by one: index 2 of the returned list is
        // field 3 of the request as sent.
        if (c.size() > 1) c.erase(c.begin() + 1);
        // The search is for a prefix, because rfind with position 0 can match at the start alone.
        // The marker and everything after it are cut; without a marker the list stays whole.
        for (std::size_t k = 0; k < c.size(); ++k)
            if (c[k].rfind("VRSCLI:", 0) == 0) {
                c.resize(k);
                break;
            }
        return c;
    }
    // Keeps the order in which the host received the values, and keeps repeats. Comparing with a
    // one-element list therefore also proves that the result was handed exactly once.
    std::vector<std::string> Resultados(int32_t tipo) const {
        std::vector<std::string> v;
        for (const auto& r : host->resultados)
            if (r.tipoCampo == tipo) v.push_back(r.texto);
        return v;
    }
    // Puts the parameters before the coupon, which most cases leave at "123". That default has to
    // agree with Servico25 and with the coupon ConsultaCupom queries.
    int32_t Chama(int32_t codigo, const std::string& parametros = "", std::string cupom = "123") {
        return Paga(codigo, std::move(cupom), parametros);
    }
};

// ---- Golden requests of the flows ----

struct CasoFluxo {
    const char* nome;
    int32_t funcao;
    std::string parametros;
    // One reply for each request the flow makes, in order, so a flow that starts with a
    // consultation lists that reply first.
    std::vector<GeradorResposta> respostas; // after the opening
    Roteiro roteiro;
    // Counted from zero, and it must be the last request of the flow, because the test expects
    // exactly pedido + 1 requests. With a consultation before the sale it is 1; with no
    // consultation it is 0.
    std::size_t pedido;    // the request checked
    uint8_t requisicao;    // its request code
    Campos_ campos;        // its fields without ADM
    // Empty means the header word itself must be 0, as in the flows that send no card. Otherwise
    // the word must lead to this field, whether track or typed number.
    std::string naPalavra; // the field the header word points at ("" for 0)
};
// GoogleTest finds this through the type's namespace and prints the case name on a failure,
// instead of a dump of the struct's bytes.
void PrintTo(const CasoFluxo& c, std::ostream* os) {
    *os << c.nome;
}
class QuintelarFluxoTest : public QuintelarTest, public ::testing::WithParamInterface<CasoFluxo> {};

// Replies and answers must both be queued before Chama, which runs the whole flow and consumes
// them.
TEST_P(QuintelarFluxoTest, TheFlowSendsItsRequest) {
    const CasoFluxo& c = GetParam();
    Prepara(c.respostas);
    c.roteiro(*host);
    EXPECT_EQ(Chama(c.funcao, c.parametros), 0);
    // The streamed front() is evaluated only when the expectation fails, that is when erros has an
    // element, so an empty list is never read.
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Answers left over would mean the flow asked fewer questions than scripted, even if it ended
    // with 0.
    EXPECT_EQ(host->Pendentes(), 0u);
    const auto pedidos = Pedidos();
    // An ASSERT, because the lines below index pedidos with c.pedido.
    ASSERT_EQ(pedidos.size(), c.pedido + 1);
    EXPECT_EQ(Requisicao(pedidos[c.pedido]), c.requisicao);
    EXPECT_EQ(CamposPedido(c.pedido), c.campos);
    if (c.naPalavra.empty())
        EXPECT_EQ(Palavra(pedidos[c.pedido]), 0);
    else
        EXPECT_EQ(CampoNaPalavra(pedidos[c.pedido]), c.naPalavra);
}

const std::string kCartao = kCartaoDigitado;

INSTANTIATE_TEST_SUITE_P(
    Fluxos, QuintelarFluxoTest,
    ::testing::Values(
        CasoFluxo{"Flow50MagneticNetwork55SendsOperation12",
                  50,
                  "",
                  {Com(0, ConsultaRede("0055")), Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // The answer "1" selects the swiped card, so the track goes out in the card
                      // field. Cases that type the card send its number there instead.
                      h.Responde("1");
                      PassaCartao(h);
                  },
                  1,
                  240,
                  Servico25("55", "12", "1") + Campos_{kTrilha2, "1000"},
                  kTrilha2},
        CasoFluxo{"Flow54CashSendsOperation13",
                  54,
                  "",
                  {Com(0, ConsultaRede("0170")), Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // The "1" after the card selects cash and gives operation 13. The supervisor
                      // answer is asked first but sent last, and the date goes before 4567
                      // although it is asked after it.
                      h.Responde("SUP1").Responde(kCartao).Responde("1").Responde("4567").Responde(
                          "01122026");
                  },
                  1,
                  240,
                  Servico25("170", "13", "2") +
                      Campos_{kCartao, "01122026", "4567", "1000", "SUP1"},
                  kCartao},
        CasoFluxo{"Flow54PlanSendsOperation14",
                  54,
                  "",
                  {Com(0, ConsultaRede("0170")), Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // Same questions as the cash case, but "2" selects the plan and turns
                      // operation 13 into 14.
                      h.Responde("SUP1").Responde(kCartao).Responde("2").Responde("4567").Responde(
                          "01122026");
                      // The plan is answered to a field command rather than to a plain question.
                      // It lands between 4567 and the amount, with its leading zeros kept.
                      h.RespondeComando(CMD_OBTEM_CAMPO, "007");
                  },
                  1,
                  240,
                  Servico25("170", "14", "2") +
                      Campos_{kCartao, "01122026", "4567", "007", "1000", "SUP1"},
                  kCartao},
        CasoFluxo{"Flow57Network55SendsOperation25",
                  57,
                  "",
                  {Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // The network comes from the host here, so no consultation is made and the
                      // cancellation is request 0. No card is read either, which is why the header
                      // word stays 0.
                      h.Responde("SUP1").RespondeComando(CMD_OBTEM_CAMPO, "55");
                      h.Responde("2500").Responde("20122026").Responde("777").Responde("TERM0002");
                      h.Responde("CLI1");
                  },
                  0,
                  240,
                  Servico25("55", "25", "2") +
                      Campos_{"CLI1", "2500", "777", "20122026", "SUP1", "TERM0002"},
                  ""},
        CasoFluxo{"Flow57OtherNetworkByBarCodeSends190Cancellation",
                  57,
                  "",
                  {Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // For network 10 the body starts with "190" and the request code is 65. The
                      // bar code 1234567890 goes without its first two digits, as 34567890, and
                      // SUP1 is asked but not sent.
                      h.Responde("SUP1").RespondeComando(CMD_OBTEM_CAMPO, "10");
                      h.Responde("3").Responde("1234567890").Responde("2500").Responde("20122026");
                      h.Responde("777");
                  },
                  0,
                  65,
                  Campos_{"190", "2500", "3", "34567890", "777", "20122026"},
                  ""},
        CasoFluxo{"Flow55OtherNetworkByBarCodeSends190QueryOfKind4",
                  55,
                  "",
                  {Com(0, Registro('Q', B("029"
                                          "605:A;")))},
                  [](HostRoteirizado& h) {
                      // The code starts with 2, which gives query kind 4, and its first two digits
                      // are dropped. In the reply, the two adjacent literals join into one text,
                      // "029605:A;".
                      h.Responde("3").Responde("2234567890").RespondeComando(CMD_OBTEM_CAMPO, "10");
                  },
                  0,
                  76,
                  Campos_{"190", "4", "34567890"},
                  ""},
        CasoFluxo{"Flow55OtherNetworkByCardSends190QueryWithTheTracks",
                  55,
                  "",
                  {Com(0, ConsultaRede("0015")), Com(0, Registro('Q', B("029"
                                                                        "605:A;")))},
                  [](HostRoteirizado& h) {
                      // By card the network comes from the consultation, "0015", so the query is
                      // the second request. Its kind is 1 and the track takes the place of the bar
                      // code digits.
                      h.Responde("1");
                      PassaCartao(h);
                  },
                  1,
                  76,
                  Campos_{"190", "1", kTrilha2},
                  kTrilha2},
        CasoFluxo{"Flow53OtherNetworkQueriesTheNsuThenSendsThePlanSale",
                  53,
                  "",
                  {Com(0, ConsultaRede("0015")),
                   Com(0, Registro('Q', B("029"
                                          "601:150;"))),
                   Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // Three requests go out: the consultation, the query for 999 and the sale,
                      // which is the one checked. The sale carries the 3000 answered here, and 999
                      // comes back near its end.
                      h.Responde("SUP1").Responde(kCartao).Responde("999").Responde("3000");
                      // The date 01122026 is turned round to 20261201 in this request, while the
                      // service-25 flows send it just as it was answered.
                      h.Responde("2").Responde("1").Responde("4567").Responde("01122026");
                      // The plan travels as a tagged last field, "CPLANO:005", and not as a bare
                      // value as in service 25.
                      h.Responde("TERM0002").RespondeComando(CMD_OBTEM_CAMPO, "005");
                  },
                  2,
                  240,
                  Campos_{"190", "1", "2", "2", kCartao, "3000", "1", "4567", "20261201",
                          "TERM0002", "999", "CPLANO:005"},
                  kCartao},
        CasoFluxo{"Flow51Network55AsksTheAuthorisationCode",
                  51,
                  "",
                  {Com(0, ConsultaRede("0055")), Com(0, Aprovacao())},
                  [](HostRoteirizado& h) { h.Responde(kCartao).Responde("1").Responde("AB12"); },
                  1,
                  240,
                  Servico25("55", "10", "1") + Campos_{kCartao, "", "1000", "AB12", ""},
                  kCartao},
        CasoFluxo{"CreditSaleAnsweredNetwork55GoesToThePaymentSteps",
                  3,
                  "",
                  {Com(0, ConsultaRede("0055")), Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // The first "1" selects the swiped card. The second, after the consultation
                      // has answered network 55, selects cash in the card's own payment menu,
                      // hence operation 10.
                      h.Responde("1");
                      PassaCartao(h);
                      h.Responde("1");
                  },
                  1,
                  240,
                  Servico25("55", "10", "1") + Campos_{kTrilha2, "", "1000", "", ""},
                  kTrilha2},
        CasoFluxo{"TypedCreditSaleAnsweredNetwork170GoesToThePaymentSteps",
                  3,
                  "",
                  {Com(0, ConsultaRede("0170")), Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // A typed card takes two more answers, 1230 and 123, before the payment
                      // menu. Neither appears in the body after the head, where the field behind
                      // the card stays empty.
                      h.Responde("2").Responde(kCartao).Responde("1230").Responde("123");
                      h.Responde("1");
                  },
                  1,
                  240,
                  Servico25("170", "10", "1") + Campos_{kCartao, "", "1000", "", ""},
                  kCartao},
        CasoFluxo{"CreditSalePlanGoesAsOperation11WithThePlan",
                  3,
                  "",
                  {Com(0, ConsultaRede("0170")), Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      h.Responde("1");
                      PassaCartao(h);
                      // Choosing "2" asks for the plan and sends operation 11. The body has one
                      // field more than the cash sale, with 003 right after the amount.
                      h.Responde("2").RespondeComando(CMD_OBTEM_CAMPO, "003");
                  },
                  1,
                  240,
                  Servico25("170", "11", "1") + Campos_{kTrilha2, "", "1000", "003", "", ""},
                  kTrilha2},
        CasoFluxo{"CreditCancellationNetwork55SendsOperation15",
                  211,
                  "",
                  {Com(0, ConsultaRede("0055")), Com(0, Aprovacao())},
                  [](HostRoteirizado& h) {
                      // The body has the layout of flow 57 at network 55, with the card in the
                      // place of CLI1. No supervisor is asked, so that field goes empty.
                      h.Responde("1");
                      PassaCartao(h);
                      h.Responde("2500").Responde("20122026").Responde("777").Responde("TERM0002");
                  },
                  1,
                  240,
                  Servico25("55", "15", "2") +
                      Campos_{kTrilha2, "2500", "777", "20122026", "", "TERM0002"},
                  kTrilha2}),
    NomeCaso<CasoFluxo>);

// The host's fields of a network that supplies them: the modality they give picks the
// operation; 30 goes as 10 does, another modality is refused before any request.
class QuintelarCamposHostTest : public QuintelarTest {
  protected:
    // The second reply is queued only for a sale that should reach the server. No payment-menu
    // answer is scripted, because the modality from the host's field 720 decides the operation
    // instead.
    int32_t VendaComModalidade(const std::string& modalidade, bool aprovada) {
        std::vector<GeradorResposta> r{Com(0, ConsultaRede("0055"))};
        if (aprovada) r.push_back(Com(0, Aprovacao()));
        Prepara(r);
        host->Responde("1");
        PassaCartao(*host);
        // The field list is asked for repeatedly, so the script gives one entry and then an empty
        // answer.
        host->RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "720=" + modalidade)
            .RespondeComando(CMD_OBTEM_LISTA_CAMPOS, "");
        return Chama(3, "{RedesProprietarias=55}");
    }
};
// The body is that of the cash sale at network 55; the operation alone differs, 30 in place of 10.
TEST_F(QuintelarCamposHostTest, Modality30GoesAsOperation30) {
    EXPECT_EQ(VendaComModalidade("30", true), 0);
    EXPECT_EQ(CamposPedido(1),
              (Servico25("55", "30", "1") + Campos_{kTrilha2, "", "1000", "", ""}));
}
TEST_F(QuintelarCamposHostTest, AnotherModalityIsRefused) {
    EXPECT_EQ(VendaComModalidade("12", false), -20);
    // The one request is the consultation, so the refusal came before any sale was sent.
    EXPECT_EQ(Pedidos().size(), 1u);
}

// Without the module the card's places of the engine's credit sale land on its refusal.
TEST_F(QuintelarTest, WithoutTheModuleNetwork55IsRefusedInTheCreditSale) {
    // Asserted, since with the module still registered the sale would go on and the rest would
    // test something else.
    ASSERT_EQ(RegistraFluxoRedeModulo(55, nullptr), 0);
    Prepara({Com(0, ConsultaRede("0055"))});
    host->Responde("1");
    PassaCartao(*host);
    EXPECT_EQ(Chama(3), -3);
    // The consultation has to go out first, because its answer is what names network 55.
    EXPECT_EQ(Pedidos().size(), 1u);
}

// Flow 51 for another network: the options the consultation allows (permissions 39 and 40),
// then the engine's plan part: the plan asked, the sale by modality 42.
TEST_F(QuintelarTest, Flow51OtherNetworkGoesOnInTheEnginesPlanPart) {
    // Permissions 39 and 40 arrive in record '4', joined to the consultation, and yield the two
    // menu entries checked below. The answer "2" then takes the second, Crediario, and 009 is its
    // plan.
    Prepara({Com(0, ConsultaRede("0015") + Registro('4', B("39;40;"))), Com(0, Aprovacao())});
    host->Responde(kCartao).Responde("2").Responde("009");
    ASSERT_EQ(Chama(51), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // If no menu was shown, at(0) throws and the test fails, where plain indexing would be
    // undefined behaviour.
    EXPECT_EQ(host->ChamadasDe(CMD_MENU).at(0).dados, "1:Rotativo a vista;2:Crediario;");
    const Campos_ c = CamposPedido(1);
    // Guards the fixed indexes below, which count without the ADM field.
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], "15");
    EXPECT_EQ(c[2], "28"); // modality 42
    EXPECT_EQ(c[3], kCartao);
    // The plan is last only because CamposPedido has cut the trailer off.
    EXPECT_EQ(c.back(), "CPLANO:009");
}

// ---- Payment conditions ----

// The consultation's cash option and plan limits go to the host before the payment menu;
// the plan option the consultation did not offer and the four marks nothing sets are "0".
TEST_F(QuintelarTest, ThePaymentConditionsComeFromTheConsultation) {
    Prepara({Com(0, ConsultaRede("0055", "1000000000")), Com(0, Aprovacao())});
    RoteiroCreditoVista(*host);
    ASSERT_EQ(Chama(3), 0);
    EXPECT_EQ(Resultados(170), std::vector<std::string>{"1"});
    EXPECT_EQ(Resultados(171), std::vector<std::string>{"1"});
    EXPECT_EQ(Resultados(172), std::vector<std::string>{"12"});
    EXPECT_EQ(Resultados(174), std::vector<std::string>{"0"});
    // This result must not be handed at all, unlike 174, which is handed with "0".
    EXPECT_TRUE(Resultados(175).empty());
    // The type is streamed so that a failure tells which of the four marks was wrong.
    for (int32_t t = 724; t <= 727; ++t)
        EXPECT_EQ(Resultados(t), std::vector<std::string>{"0"}) << t;
}

// ---- Queries ----

const std::string kRegistro3 = "CLIENTE0000001"
                               " "
                               "NOME DO CLIENTE"
                               "LIMITE000001000"
                               "SALDO0000000500"
                               "20261215" +
                               std::string(48, 'X');

TEST_F(QuintelarTest, TheCardQueryHandsRecord3AndRecord026AsResults) {
    // Record '3' is positional: 14 characters and a blank, three texts of 15, a date of 8 and a
    // tail of 48, 116 in all. Changing the length of one part of kRegistro3 shifts all that
    // follow.
    Prepara({Com(0, ConsultaRede("0055")),
             Com(0, Registro('3', B(kRegistro3)) + Registro('Q', B("026"
                                                                   "T;Pagar:1-2;")))});
    host->Responde("2").Responde(kCartao);
    ASSERT_EQ(Chama(55), 0);
    EXPECT_EQ(CamposPedido(1), Servico25("55", "9", "1") + Campos_{kCartao});
    // The blank after the client code is not part of the result.
    EXPECT_EQ(Resultados(723), std::vector<std::string>{"CLIENTE0000001"});
    EXPECT_EQ(Resultados(722), std::vector<std::string>{"NOME DO CLIENTE"});
    EXPECT_EQ(Resultados(736), std::vector<std::string>{"LIMITE000001000"});
    EXPECT_EQ(Resultados(609), std::vector<std::string>{"SALDO0000000500"});
    // The record holds the date year first, 20261215, and the host gets it day first.
    EXPECT_EQ(Resultados(600), std::vector<std::string>{"15122026"});
    EXPECT_EQ(Resultados(624), std::vector<std::string>{std::string(48, 'X')});
    // Of record 026, "T;Pagar:1-2;", this result takes just the part before the first semicolon.
    EXPECT_EQ(Resultados(730), std::vector<std::string>{"T"});
}

// The bar-code query of network 55: record 'S', the "029" pairs and the network of record
// 'H' in its base-36 form ("B3" is 100 + 36 + 3).
TEST_F(QuintelarTest, TheBarCodeQueryHandsRecordSPairsAndTheNetworkOfH) {
    // The 48 blanks hold the place of a field the test does not check. They put the date at offset
    // 78 and the value at offset 86, counted from zero.
    const std::string s =
        "CLIENTE0000001 NOME DO CLIENTE" + std::string(48, ' ') + "20261130" + "VALOR0000012345";
    // The 83 blanks place the two network characters at offset 83.
    const std::string h = std::string(83, ' ') + "B3";
    Prepara({Com(0, Registro('S', B(s)) +
                        Registro('Q', B("029"
                                        "605:ABC;606:DEF;")) +
                        Registro('H', B(h)))});
    // With a bar code the host supplies the network, so there is no consultation and the query is
    // request 0.
    host->Responde("3").Responde("1234567890").RespondeComando(CMD_OBTEM_CAMPO, "55");
    ASSERT_EQ(Chama(55), 0);
    EXPECT_EQ(CamposPedido(0), Servico25("55", "20", "1") + Campos_{"34567890"});
    EXPECT_EQ(Resultados(723), std::vector<std::string>{"CLIENTE0000001"});
    EXPECT_EQ(Resultados(600), std::vector<std::string>{"30112026"});
    EXPECT_EQ(Resultados(609), std::vector<std::string>{"VALOR0000012345"});
    EXPECT_EQ(Resultados(605), std::vector<std::string>{"ABC"});
    EXPECT_EQ(Resultados(606), std::vector<std::string>{"DEF"});
    // B counts as 1, so 1 x 36 + 3 is 39, plus 100 gives 139, handed to the host padded to five
    // digits.
    EXPECT_EQ(Resultados(131), std::vector<std::string>{"00139"});
}

// A reply code shows the server's text and gives -40; a reply without the record -42.
TEST_F(QuintelarTest, QueryRefusalsAndMissingRecords) {
    // The 5 is the reply code of the query itself; the consultation before it succeeds. Record 'D'
    // carries the text to show.
    Prepara({Com(0, ConsultaRede("0055")), Com(5, Registro('D', B("CARTAO BLOQUEADO")))});
    host->Responde("2").Responde(kCartao);
    EXPECT_EQ(Chama(55), -40);
    bool mostrado = false;
    // Other waiting messages may be shown during the flow, so all are searched and the text may be
    // part of a longer one.
    for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
        mostrado = mostrado || c.dados.find("CARTAO BLOQUEADO") != std::string::npos;
    EXPECT_TRUE(mostrado);
    EXPECT_TRUE(Resultados(723).empty());
}

TEST_F(QuintelarTest, AQueryWithoutItsRecordGivesMinus42) {
    // The reply code is 0, but record '3' is absent. Record 026 is present and still not handed
    // over, so a failed query leaves no partial result with the host.
    Prepara({Com(0, ConsultaRede("0055")), Com(0, Registro('Q', B("026"
                                                                  "T;")))});
    host->Responde("2").Responde(kCartao);
    EXPECT_EQ(Chama(55), -42);
    EXPECT_TRUE(Resultados(730).empty());
}

// Function 56: {RedeDestino=} required; record 'D' is result 734.
TEST_F(QuintelarTest, TheCardQueryOfFunction56) {
    // A single reply is enough for both calls, because the first is refused before it sends
    // anything and leaves the reply for the second.
    Prepara({Com(0, Registro('D', B("LIMITE DISPONIVEL 500,00")))});
    EXPECT_EQ(Chama(56), -20);
    EXPECT_TRUE(Pedidos().empty());
    ASSERT_EQ(Chama(56, "{RedeDestino=170}"), 0);
    // Operation 8 sends the seven head fields and nothing more: no card is asked or sent.
    EXPECT_EQ(CamposPedido(0), Servico25("170", "8", "1"));
    EXPECT_EQ(Resultados(734), std::vector<std::string>{"LIMITE DISPONIVEL 500,00"});
}

// ---- Bill payment ----

class QuintelarContaTest : public QuintelarTest {
  protected:
    // A query by bar code at network 55 for coupon 123 (the coupon the payment must match).
    void ConsultaCupom(std::vector<GeradorResposta> depois) {
        // The payment's replies must be queued here together with the query's, as both calls run
        // on one Prepara. A record 'S' holding just the client code is enough for the query to
        // succeed.
        std::vector<GeradorResposta> r{Com(0, Registro('S', B("CLIENTE0000001")))};
        r.insert(r.end(), depois.begin(), depois.end());
        Prepara(r);
        host->Responde("3").Responde("1234567890").RespondeComando(CMD_OBTEM_CAMPO, "55");
        // An ASSERT in a helper leaves the helper, not the test, so a failed query is reported but
        // the calling test still runs on.
        ASSERT_EQ(Chama(55), 0);
    }
    // The bar code is the one ConsultaCupom queried, but the payment is tied to the coupon: other
    // cases pay with another bar code or at another network and are accepted.
    static std::string Parametros(const std::string& rede, const std::string& nfpag) {
        return "{RedeDestino=" + rede + "}{CodigoBarras=1234567890}{NFPAG=" + nfpag + "}";
    }
};

TEST_F(QuintelarContaTest, APaymentOfAnotherCouponIsRefusedBeforeAnyRequest) {
    ConsultaCupom({});
    EXPECT_EQ(Chama(52, Parametros("55", "1:1000;"), "124"), -20);
    // The single request counted is the query made by ConsultaCupom.
    EXPECT_EQ(Pedidos().size(), 1u);
}

// A resultado other than 0 means no payment request may go out; requisicao and campos are then not
// looked at.
struct CasoConta {
    const char* nome;
    std::string rede, nfpag;
    int32_t resultado;
    uint8_t requisicao;
    Campos_ campos; // of the payment request, when one went
};
void PrintTo(const CasoConta& c, std::ostream* os) {
    *os << c.nome;
}
class QuintelarFormasTest : public QuintelarContaTest,
                            public ::testing::WithParamInterface<CasoConta> {};

TEST_P(QuintelarFormasTest, ThePaymentFormsOfTheBill) {
    const CasoConta& c = GetParam();
    std::vector<GeradorResposta> r;
    // A refused payment gets no reply queued, as it must stop before the server.
    if (c.resultado == 0) r.push_back(Com(0, Aprovacao()));
    ConsultaCupom(r);
    EXPECT_EQ(Chama(52, Parametros(c.rede, c.nfpag)), c.resultado);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), c.resultado == 0 ? 2u : 1u);
    if (c.resultado != 0) return;
    EXPECT_EQ(Requisicao(pedidos[1]), c.requisicao);
    EXPECT_EQ(CamposPedido(1), c.campos);
}

// With one form the field after the amount is 0, and with two it is 1. Form code 1 is sent as 3,
// while 0 and 2 go unchanged. In the cheque case 400 + 600 makes the 1000; its parts 2 and 12 are
// joined as "CMC7:BANDA1;BANDA2" and part 10 goes as the document. The three refused forms also
// add up to 1000, so their number is what refuses them. Network 10 gets the NFPAG text whole.
INSTANTIATE_TEST_SUITE_P(
    Formas, QuintelarFormasTest,
    ::testing::Values(CasoConta{"OneFormLeavesTheSecondFormFieldsEmpty", "55", "1:1000;", 0, 240,
                                Servico25("55", "22", "1") +
                                    Campos_{"34567890", "1000", "0", "3", "1000", "", "", ""}},
                      CasoConta{"TwoFormsWithACheque", "170",
                                "0:400;2:600:1:2-2:BANDA1-10:DOC9-12:BANDA2;", 0, 240,
                                Servico25("170", "22", "1") + Campos_{"34567890", "1000", "1", "0",
                                                                      "400", "2", "600", "DOC9",
                                                                      "CMC7:BANDA1;BANDA2"}},
                      CasoConta{"ThreeFormsAreRefused", "55", "1:100;1:200;1:700;", -20, 0, {}},
                      CasoConta{"AnUnknownFormCodeIsRefused", "55", "7:1000;", -20, 0, {}},
                      CasoConta{"AChequeWithoutItsBandsIsRefused", "55", "2:1000:1:2;", -20, 0, {}},
                      CasoConta{"OtherNetworkBarCodeStartingWith1IsKind3", "10", "1:1000;", 0, 64,
                                Campos_{"190", "1000", "3", "34567890", "NFPAG:1:1000;"}}),
    NomeCaso<CasoConta>);

// The first digit sets the kind: 1 gives 3 and 2 gives 5 in a payment, whereas flow 55 sends kind
// 4 for a code starting with 2.
TEST_F(QuintelarContaTest, OtherNetworkBarCodeStartingWith2IsKind5) {
    ConsultaCupom({Com(0, Aprovacao())});
    EXPECT_EQ(Chama(52, "{RedeDestino=10}{CodigoBarras=2234567890}{NFPAG=1:1000;}"), 0);
    EXPECT_EQ(CamposPedido(1), (Campos_{"190", "1000", "5", "34567890", "NFPAG:1:1000;"}));
}

// One successful query serves all three calls, so the coupon check can't be the cause of the
// refusals. The first call lacks the bar code, the second lacks NFPAG, and the third has both but
// a bar code of 129 digits.
TEST_F(QuintelarContaTest, MissingOrOversizeParametersAreRefused) {
    ConsultaCupom({});
    EXPECT_EQ(Chama(52, "{RedeDestino=55}{NFPAG=1:1000;}"), -20);
    EXPECT_EQ(Chama(52, "{RedeDestino=55}{CodigoBarras=1234}"), -20);
    EXPECT_EQ(
        Chama(52, "{RedeDestino=55}{CodigoBarras=" + std::string(129, '1') + "}{NFPAG=1:1000;}"),
        -20);
    EXPECT_EQ(Pedidos().size(), 1u);
}

} // namespace
