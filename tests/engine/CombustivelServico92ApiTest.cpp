// Fuel cards, service 92 and the Banco Ibi card through the C API: the scripted host runs
// functions 7, 606, 607, 619, 621 and 660 to 662 against the loopback server, and the
// tests check the requests the server received and the results the host was handed.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "devices/TipoPinPad.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace aux;

const std::string kCartao = "5500000000000004";

// Builds the reply when the request arrives, since the reply is made from that request. The lambda
// captures by value, so the record bytes outlive the call that scripted them. A message code of 0
// is an approval in these tests; 51 and 131 are refusals.
GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}
// The request code is the fourth byte of the frame. A shorter frame gives 0 instead of a read past
// its end.
uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}
// The record is positional, so rede must have four characters or the later fields shift. The
// network comes back in the requests without its leading zeros: "0015" is sent as "15" and "0115"
// as "115".
std::string Registro1(const char* rede) {
    return std::string(rede) + "00000" + "00" + "0" + "0" + "000" + "1" + "0" + "0112" + "00" +
           "31122099" + "31122099" + "00" + "0";
}

// Joins three parts: a loopback server with scripted replies, a host with scripted answers, and
// the API call between them. A test calls Prepara first, because the host exists only after it,
// then queues the host's answers, runs Executa and inspects what both sides recorded.
class CombustivelServico92ApiTest : public ::testing::Test {
  protected:
    // The host goes before the server is ended, and both are gone before the temporary folder,
    // which is declared first and so destroyed last.
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    // The opening, then one reply per request in order.
    // compartilhado: the shared PIN pad's kind (its operations are the test's), else the
    // host captures card and PIN.
    void Prepara(const std::vector<GeradorResposta>& respostas, const std::string& ini = "",
                 bool compartilhado = false) {
        // The opening takes the first place in the script, so the replies given by a test line up
        // with the requests of the function itself.
        servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
        for (const auto& r : respostas)
            servidor.Recebe().Responde(r);
        // The server has to be started before the configuration is written, because the
        // configuration contains the port it listens on.
        servidor.Inicia();
        // An empty text leaves the PIN pad unconfigured here, which is how a test reaches the
        // operations it has defined for the shared one.
        const std::string pinPad = compartilhado ? ""
                                                 : "[PinPad]\r\nTipo=Proprietario\r\n"
                                                   "[PinPadProprietario]\r\n"
                                                   "DevolveComandoCapturaTrilha=1\r\n"
                                                   "DevolveComandoCapturaSenha=1\r\n";
        // The ini text of a test is appended after the [Geral] section, so it has to open with its
        // own section header; a bare key would fall into [Geral].
        ASSERT_EQ(ConfiguraApiTeste(
                      pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                      pinPad + "[Geral]\r\nModalidadesPermiteDigitado=3;7;605;660;661;662\r\n" + ini),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // The texts are taken by value or held in locals because the API receives writable pointers.
    // The fixed date makes repeated calls within a test fall on the same day, which the service 92
    // tests depend on.
    int32_t Executa(int32_t codigo, std::string valor = "1000", std::string parametros = "",
                    std::string produtos = "") {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
        return EfetuaPagamentoAAIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                         hora.data(), operador.data(), parametros.data(),
                                         produtos.data());
    }
    // The requests after the opening: {request code, fields}.
    std::vector<std::pair<uint8_t, std::vector<std::string>>> Pedidos() const {
        std::vector<std::pair<uint8_t, std::vector<std::string>>> p;
        // Request 1 is the opening. With it and the service 49 traffic left out, index 0 is the
        // first request that the function under test sent.
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.emplace_back(Requisicao(r), Campos(r.quadro));
        return p;
    }
    // The request's fields without the trailer: up to the first one that starts with it.
    static std::vector<std::string> Corpo(std::vector<std::string> campos, std::size_t n) {
        // A request with fewer than n fields is left as it is, so the comparison with the expected
        // list fails on its length instead of reading past the end.
        if (campos.size() > n) campos.resize(n);
        return campos;
    }
    std::vector<std::pair<int32_t, std::string>> Resultados() const {
        std::vector<std::pair<int32_t, std::string>> r;
        // Entries of field type 0 are left out, which lets the tests compare the complete ordered
        // list of the typed results.
        for (const auto& c : host->resultados)
            if (c.tipoCampo != 0) r.emplace_back(c.tipoCampo, c.texto);
        return r;
    }
    // Looks for part of a text in what the host was asked or shown, so a test can name the telling
    // words of a message without its exact form.
    bool Exibiu(const std::string& texto) const {
        for (const auto& c : host->coletas)
            if (c.dados.find(texto) != std::string::npos) return true;
        return false;
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
};

using Resultado = std::pair<int32_t, std::string>;

TEST_F(CombustivelServico92ApiTest, VoucherNetworksAreHandedAsFixedResults) {
    // No reply is scripted beyond the opening: function 606 has to answer from its own fixed list.
    // Result 1010 carries the count, and 1011 numbers the networks from 1.
    Prepara({});
    EXPECT_EQ(Executa(606), 0);
    EXPECT_EQ(Resultados(), (std::vector<Resultado>{{1010, "2"},
                                                    {1011, "1"},
                                                    {131, "77"},
                                                    {156, "VALECARD"},
                                                    {1011, "2"},
                                                    {131, "54"},
                                                    {156, "POLICARD"}}));
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(CombustivelServico92ApiTest, ProductQueryFollowsContinuationsAndHandsTheProducts) {
    // Each "CONT:n" in a reply has to come back in field 5 of the next request, and the round
    // without it ends the query.
    Prepara({Com(0, Registro('5', B("CONT:2;PRODX:id=G1,dHost=Gasolina;"))),
             Com(0, Registro('5', B("CONT:3;PRODX:id=D1,dHost=Diesel;"))),
             Com(0, Registro('5', B("PRODQ:4;PRODX:id=E1,dHost=Etanol;")))});
    ASSERT_EQ(Executa(607, "0", "{CodigoRedeCombustivel=77}"), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].first, 23);
        ASSERT_GE(p[i].second.size(), 6u);
        EXPECT_EQ(p[i].second[0], "77");
        EXPECT_EQ(p[i].second[4], "FUELCTRL:1;");
    }
    EXPECT_EQ(p[0].second[5], "");
    EXPECT_EQ(p[1].second[5], "CONT:2");
    EXPECT_EQ(p[2].second[5], "CONT:3");
    // Result 1122 repeats the "PRODQ:4" of the server as it came, while 1010 counts the three
    // products really read. The index in 1011 starts at 0 here, unlike the voucher networks, which
    // start at 1.
    EXPECT_EQ(Resultados(), (std::vector<Resultado>{{1122, "4"},
                                                    {1010, "3"},
                                                    {1011, "0"},
                                                    {1026, "G1"},
                                                    {1025, "Gasolina"},
                                                    {1011, "1"},
                                                    {1026, "D1"},
                                                    {1025, "Diesel"},
                                                    {1011, "2"},
                                                    {1026, "E1"},
                                                    {1025, "Etanol"}}));
}

TEST_F(CombustivelServico92ApiTest, RepeatedContinuationStopsTheQuery) {
    // The second reply asks for the continuation that was just sent. Following it could go on for
    // ever, so the query ends with -40 after two requests.
    Prepara({Com(0, Registro('5', B("CONT:2;"))), Com(0, Registro('5', B("CONT:2;")))});
    EXPECT_EQ(Executa(607, "0", "{CodigoRedeCombustivel=77}"), -40);
    EXPECT_EQ(Pedidos().size(), 2u);
}

// The rounds of a product query of n products "id=Pn,dHost=Produto n": one extended
// directive record per round of at most porRodada products, each but the last continued.
std::vector<GeradorResposta> RodadasProdutos(int32_t n, int32_t porRodada, int32_t primeiraCont) {
    std::vector<GeradorResposta> rodadas;
    // The outer loop advances the continuation number and the inner one the product, so i runs on
    // across the rounds. With 1200 products, 400 a round and a first number of 1, the replies
    // carry CONT:2, CONT:3 and, in the third, none.
    for (int32_t i = 0, cont = primeiraCont; i < n; ++cont) {
        std::string lista;
        // k restarts in each round, so the "<#>" separator stands between products of one record
        // and not before the first.
        for (int32_t k = 0; k < porRodada && i < n; ++k, ++i)
            lista += (k ? "<#>" : "") + std::string("id=P") + std::to_string(i) +
                     ",dHost=Produto " + std::to_string(i);
        const std::string continua = i < n ? "CONT:" + std::to_string(cont + 1) + ";" : "";
        rodadas.push_back(Com(0, RegistroX('5', B(continua + "PRODX:" + lista + ";"))));
    }
    return rodadas;
}

// The joined text of the rounds is bounded: past [CartaoCombustivel] TamanhoMaximoProdutos
// the query fails as a server that keeps continuing does.
TEST_F(CombustivelServico92ApiTest, ProductListPastItsBoundFailsTheQuery) {
    // About 11 KB a round: the third round passes the 30 000 bytes.
    Prepara(RodadasProdutos(1200, 400, 1),
            "[CartaoCombustivel]\r\nTamanhoMaximoProdutos=30000\r\n");
    // The third round has no continuation, so without the bound the query would end well. The -40
    // can therefore come only from the size limit.
    EXPECT_EQ(Executa(607, "0", "{CodigoRedeCombustivel=77}"), -40);
    EXPECT_EQ(Pedidos().size(), 3u);
    for (const auto& [tipo, texto] : Resultados())
        EXPECT_NE(tipo, 1026) << texto; // no product handed
}

// Reading the list costs in proportion to its size: ten times the products take about ten
// times as long (a reading that rescans the text for each key would take a hundred times).
TEST_F(CombustivelServico92ApiTest, ProductListIsReadInLinearTime) {
    auto rodadas = RodadasProdutos(2000, 450, 1);
    const std::size_t primeira = rodadas.size();
    // The replies of both measurements go into one script, consumed in order. The second list
    // numbers its continuations from 100, which keeps them apart from those of the first.
    for (auto& r : RodadasProdutos(20000, 450, 100))
        rodadas.push_back(std::move(r));
    Prepara(rodadas, "[CartaoCombustivel]\r\nTamanhoMaximoProdutos=2097152\r\n");
    auto mede = [&](int32_t esperados) {
        // The host gathers results across calls, so the earlier ones are dropped before the
        // products of this call are counted.
        host->resultados.clear();
        const auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(Executa(607, "0", "{CodigoRedeCombustivel=77}"), 0);
        const auto fim = std::chrono::steady_clock::now();
        int32_t produtos = 0;
        for (const auto& [tipo, texto] : Resultados())
            produtos += tipo == 1026;
        EXPECT_EQ(produtos, esperados);
        // At least one microsecond is returned, so the bound computed from the small measurement
        // cannot become zero.
        return std::max<int64_t>(
            1, std::chrono::duration_cast<std::chrono::microseconds>(fim - inicio).count());
    };
    // The small query has to run first, because the server's script holds its replies first.
    const int64_t pequena = mede(2000);
    const int64_t grande = mede(20000);
    // Equal counts show that both queries read their lists to the last round.
    EXPECT_EQ(Pedidos().size(), rodadas.size());
    EXPECT_GT(primeira, 1u);
    // Linear reading gives a ratio near 10 and quadratic reading one near 100. The limit of 30
    // leaves room for timing noise and still tells them apart.
    EXPECT_LT(grande, 30 * pequena) << pequena << " us for 2 000, " << grande << " us for 20 000";
}

TEST_F(CombustivelServico92ApiTest, ProductQueryAsksTheNetworkWhenNoneIsGiven) {
    Prepara({Com(0, Registro('5', B("PRODQ:1;")))});
    // With no CodigoRedeCombustivel in the call, the network comes from the operator's answer and
    // goes into field 0 of the request.
    host->Responde("54");
    EXPECT_EQ(Executa(607, "0"), 0);
    ASSERT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(Pedidos()[0].second[0], "54");
    // An answer that is not a number ends the function with -20. The script has no reply left for
    // this second call.
    host->Responde("x");
    EXPECT_EQ(Executa(607, "0"), -20);
}

// Function 7: the typed product list, the typed card and its consultation, whose "PRODC:"
// list allows product G1; then the credit sale at sight.
struct CasoCombustivel {
    // The amount passed to the API, in cents. The typed product list comes to 5000, so another
    // amount here creates the difference under test.
    const char* valor;
    int32_t resultado;
    bool vendeu;
    // A text here also makes the test queue the answer to the confirmation question, so a case
    // with parameters is taken as one in which the operator agrees.
    const char* parametros = "";
    const char* valorVendido = nullptr; // the sale's value field; nullptr: not checked
};
// GoogleTest calls this to describe the parameter in its output.
void PrintTo(const CasoCombustivel& c, std::ostream* os) {
    *os << "valor " << c.valor << c.parametros;
}
class VendaCombustivelTest : public CombustivelServico92ApiTest,
                             public ::testing::WithParamInterface<CasoCombustivel> {};

TEST_P(VendaCombustivelTest, ProductsAgainstTheServerListAndTheSale) {
    const CasoCombustivel c = GetParam();
    // The consultation comes back before the amounts are compared, so a refused case still has one
    // request. The approval is scripted just for the cases that sell.
    std::vector<GeradorResposta> r = {Com(0, Registro('1', B(Registro1("0015"))) +
                                                 Registro('2', B("1010000001")) +
                                                 Registro('5', B("PRODC:G1,GASOLINA,1;")))};
    if (c.vendeu) r.push_back(Com(0, RegistrosAprovacao()));
    Prepara(r);
    // The order of the answers is the order of the prompts: product list, card entry, card number
    // and expiry. An answer added or removed here shifts the ones after it.
    host->Responde("G1,Gasolina,10,5000;").Responde("2").Responde(kCartao).Responde("1228");
    // A different total, after the consultation: the operator confirms it where the call
    // allows it.
    if (*c.parametros) host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->Responde("123");
    host->Responde("1"); // A Vista
    EXPECT_EQ(Executa(7, c.valor, c.parametros), c.resultado);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), c.vendeu ? 2u : 1u);
    if (c.vendeu) {
        // The server's list is handed to the host after the check.
        bool produtos = false;
        for (const auto& k : host->resultados)
            if (k.tipoCampo == 1026 && k.texto == "G1") produtos = true;
        EXPECT_TRUE(produtos);
        const auto& campos = p[1].second;
        bool fuel = false, prodc = false;
        // The two directives are searched for across the fields, so the test does not depend on
        // their position. The product directive has to carry the list as the host typed it, not
        // the server's shorter form.
        for (const auto& f : campos) {
            fuel = fuel || f == "FUELCTRL:1;";
            prodc = prodc || f == "PRODC:G1,Gasolina,10,5000;";
        }
        EXPECT_TRUE(fuel);
        EXPECT_TRUE(prodc);
        // In the confirmed case the call passes 4000 and the sale goes out with 5000, the total of
        // the products.
        if (c.valorVendido) {
            ASSERT_GT(campos.size(), 5u);
            EXPECT_EQ(campos[5], c.valorVendido);
        }
    } else {
        EXPECT_TRUE(Exibiu("nao permitida"));
    }
}

// The same difference of 4000 against 5000 appears twice: without the parameter it ends in -100
// before the sale, with it the sale is made for the product total.
INSTANTIATE_TEST_SUITE_P(Tabela, VendaCombustivelTest,
                         ::testing::Values(CasoCombustivel{"5000", 0, true},
                                           CasoCombustivel{"4000", -100, false},
                                           CasoCombustivel{"4000", 0, true,
                                                           "{VendaValorDiferenteHabilitada=1}",
                                                           "5000"}));

// The products asked one by one: a quantity with a letter and a value without its two
// decimals are asked again; the list ends at an empty code.
TEST_F(CombustivelServico92ApiTest, ProductsAskedOneByOne) {
    Prepara({Com(0, Registro('1', B(Registro1("0015"))) + Registro('2', B("1010000001")) +
                        Registro('5', B("PRODC:G1,GASOLINA,1;"))),
             Com(0, RegistrosAprovacao())},
            "[CartaoCombustivel]\r\nColetaDadosProdutoSeparadamente=1\r\n");
    // "10a" is refused and "10,5" accepted as the quantity. In the same way "50" is refused and
    // "50,00" accepted as the value. Each refusal consumes one answer, so the rejected ones have
    // to stay in the script.
    host->Responde("G1").Responde("Gasolina").Responde("10a").Responde("10,5");
    host->Responde("50").Responde("50,00").Responde("");
    host->Responde("2").Responde(kCartao).Responde("1228").Responde("123").Responde("1");
    EXPECT_EQ(Executa(7, "5000"), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    bool prodc = false;
    for (const auto& f : p[1].second)
        prodc = prodc || f == "PRODC:G1,Gasolina,10.50,5000;";
    // The quantity is sent with a point and two decimals, "10,5" as 10.50, and the value in cents
    // without a separator, "50,00" as 5000.
    EXPECT_TRUE(prodc);
    EXPECT_TRUE(Exibiu("Quantidade invalida"));
    EXPECT_TRUE(Exibiu("Valor invalido"));
    // The value prompt, field 2083, has to use the value collection command.
    for (const auto& k : host->coletas)
        if (k.tipoCampo == 2083) {
            EXPECT_EQ(k.comando, CMD_COLETA_VALOR);
        }
}

// "FUELCTRL:2" in a card sale: the fuel-control query after the card data, its display
// text and result 1114, then the sale.
TEST_F(CombustivelServico92ApiTest, FuelControlQueryRunsInACardSale) {
    // Three replies for three requests: the card consultation, whose directive asks for the
    // control query, then that query, then the sale.
    Prepara({Com(0, Registro('1', B(Registro1("0015"))) + Registro('2', B("1010000001")) +
                        Registro('5', B("FUELCTRL:2;"))),
             Com(0, Registro('A', B("XX07")) + Registro('D', B("CONTROLE OK"))),
             Com(0, RegistrosAprovacao())});
    host->Responde("2").Responde(kCartao).Responde("1228").Responde("123").Responde("1");
    EXPECT_EQ(Executa(3), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 3u);
    // The control query has code 240, shared with service 92, so field 0 is what tells them apart:
    // "82" here and "180" there.
    EXPECT_EQ(p[1].first, 240);
    ASSERT_GE(p[1].second.size(), 4u);
    EXPECT_EQ(p[1].second[0], "82");
    EXPECT_EQ(p[1].second[2], "2");
    EXPECT_EQ(p[1].second[3], kCartao);
    EXPECT_EQ(p[2].first, 56);
    bool tipo = false;
    for (const auto& r : host->resultados)
        tipo = tipo || (r.tipoCampo == 1114 && r.texto == "07");
    EXPECT_TRUE(tipo);
    EXPECT_TRUE(Exibiu("CONTROLE OK"));
}

TEST_F(CombustivelServico92ApiTest, FuelControlQueryRefusedEndsTheSale) {
    Prepara({Com(0, Registro('1', B(Registro1("0015"))) + Registro('2', B("1010000001")) +
                        Registro('5', B("FUELCTRL:2;"))),
             Com(131, Registro('D', B("SEM LINK")))});
    // No answer for the payment menu is queued, because the refusal comes before it. The refusal
    // code 131 becomes -5 for the caller.
    host->Responde("2").Responde(kCartao).Responde("1228").Responde("123");
    EXPECT_EQ(Executa(3), -5);
    // The consultation and the control query were sent, and no sale followed them.
    EXPECT_EQ(Pedidos().size(), 2u);
    EXPECT_TRUE(Exibiu("SEM LINK"));
}

// A secret typed on the shared PIN pad during a fuel-card sale whose consultation brought no
// key data: the key query (request 21, record '3' of 52 bytes) comes first, and the PIN read
// gets its keys.
class ChaveCombustivelTest : public CombustivelServico92ApiTest {
  protected:
    // Static, because the operations below are lambdas without captures and cannot reach members
    // of the test object.
    static inline std::string chave, conta;
    void SetUp() override {
        // Static values survive from one test to the next, so an earlier PIN read must not satisfy
        // the checks of this one.
        chave.clear();
        conta.clear();
        OperacoesPinPadCompartilhado o{};
        o.carrega = [](const char*, int32_t) { return 0; };
        // Stands in for the PIN read: it keeps the key data and the account it was given and
        // returns a fixed block, which the test then looks for in the sale request.
        o.leSenha = [](const char* k, const char* c, char* bloco, FuncaoAbortaEspera, const char*,
                       int32_t, int32_t, int32_t) {
            chave.assign(k);
            conta.assign(c);
            std::strcpy(bloco, "BLOCO0123");
            return 0x4400;
        };
        DefineOperacoesPinPadCompartilhado(o);
    }
    void TearDown() override {
        // The host and the server end first, so the operations are not taken away while the host
        // could still call them.
        CombustivelServico92ApiTest::TearDown();
        DefineOperacoesPinPadCompartilhado({});
    }
};

TEST_F(ChaveCombustivelTest, KeyQueryBeforeThePinOfAQuestion) {
    const std::string chaves(52, 'K');
    Prepara({Com(0, Registro('1', B(Registro1("0015"))) + Registro('2', B("1010000001")) +
                        Registro('5', B("PRODC:G1,GASOLINA,1;PERG:401,Senha,1,4,6;"))),
             Com(0, Registro('3', B(chaves))), Com(0, RegistrosAprovacao())},
            "", true);
    // The product total of 1000 equals the default amount of Executa, so no question about a
    // difference gets in the way.
    host->Responde("G1,Gasolina,10,1000;").Responde("2").Responde(kCartao).Responde("1228");
    host->Responde("123").Responde("1");
    EXPECT_EQ(Executa(7), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 3u);
    // The key query stands between the consultation and the sale, and it names the network and the
    // card.
    EXPECT_EQ(p[1].first, 21);
    ASSERT_GE(p[1].second.size(), 4u);
    EXPECT_EQ(p[1].second[0], "15");
    EXPECT_EQ(p[1].second[2], "1");
    EXPECT_EQ(p[1].second[3], kCartao);
    // The 52 bytes of the server's record reach the PIN read unchanged, together with the card
    // number as the account.
    EXPECT_EQ(chave, chaves);
    EXPECT_EQ(conta, kCartao);
    bool perg = false;
    // The answer to question 401 carries the block from the PIN pad, so what goes to the server is
    // what the read returned.
    for (const auto& f : p[2].second)
        perg = perg || f == "PERG:401,BLOCO0123,1";
    EXPECT_TRUE(perg);
}

// ---- Service 92 ----

Bytes Disponivel(const char* maximo) {
    // The maximum is the last part of the record and has two digits; function 619 hands it on
    // unchanged as result 2122.
    return Registro('Q', B(std::string("021H50") + "1" + maximo));
}
Bytes ProdutosResumidos() {
    std::string d = "021H10"
                    "02";
    // In the short form a product takes a code of 8 characters and a name of 40, padded with
    // spaces: "Cafe" needs 36 and "Leite" 35. The host gets the names without the padding.
    d += std::string("00000011") + std::string("Cafe") + std::string(36, ' ');
    d += std::string("00000022") + std::string("Leite") + std::string(35, ' ');
    return Registro('Q', B(d));
}

TEST_F(CombustivelServico92ApiTest, Function619AnswersTheSecondCallOfTheDayFromTheFirst) {
    Prepara({Com(0, Disponivel("05")), Com(0, ProdutosResumidos())});
    ASSERT_EQ(Executa(619), 0);
    EXPECT_EQ(Resultados(), (std::vector<Resultado>{{2122, "05"},
                                                    {2120, "00000011"},
                                                    {2121, "Cafe"},
                                                    {2120, "00000022"},
                                                    {2121, "Leite"}}));
    host->resultados.clear();
    // The second call hands over the maximum alone and sends nothing, so the request count stays
    // at two. The results have to be cleared before it, or those of the first call would still be
    // in the list.
    ASSERT_EQ(Executa(619), 0);
    EXPECT_EQ(Resultados(), (std::vector<Resultado>{{2122, "05"}}));
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    // Field 3 tells the two queries apart: "04" asks for the maximum and "01" for the products.
    EXPECT_EQ(Corpo(p[0].second, 4)[3], "04");
    EXPECT_EQ(Corpo(p[1].second, 4)[3], "01");
}

// A later query of the day that fails leaves no day's answer behind: function 619 asks
// the server again instead of handing a maximum of 00.
TEST_F(CombustivelServico92ApiTest, Function619AsksAgainAfterAFailedQueryOfTheDay) {
    // The replies are in call order: two for the first 619, the refusal for 620, then two for the
    // last 619.
    Prepara({Com(0, Disponivel("05")), Com(0, ProdutosResumidos()),
             Com(51, Registro('D', B("Servico fora"))), Com(0, Disponivel("07")),
             Com(0, ProdutosResumidos())});
    ASSERT_EQ(Executa(619), 0);
    EXPECT_EQ(Executa(620), -40);
    host->resultados.clear();
    ASSERT_EQ(Executa(619), 0);
    ASSERT_FALSE(Resultados().empty());
    // The value 07 can come only from the second availability reply; an answer kept from the first
    // call would be 05.
    EXPECT_EQ(Resultados()[0], (Resultado{2122, "07"}));
    EXPECT_EQ(Pedidos().size(), 5u);
}

// Function 620: the full product form hands code, name and the three values of each
// product; a record announcing more products than it holds is refused.
TEST_F(CombustivelServico92ApiTest, Function620HandsTheProductData) {
    // In the full form code and name are preceded by their lengths, "08" and "04", and followed by
    // three values of 12 digits. A length that does not match its text would shift what comes
    // after it.
    const std::string d = std::string("037") + "01" + "08" + "00000011" + "04" + "Cafe" +
                          "000000000150" + "000000000100" + "000000000200";
    Prepara({Com(0, Disponivel("05")), Com(0, Registro('Q', B(d)))});
    EXPECT_EQ(Executa(620), 0);
    // The values go out in the order of the record, as results 738, 722 and 729, with their
    // leading zeros kept.
    EXPECT_EQ(Resultados(), (std::vector<Resultado>{{2120, "00000011"},
                                                    {2121, "Cafe"},
                                                    {738, "000000000150"},
                                                    {722, "000000000100"},
                                                    {729, "000000000200"}}));
}

class RegistroCurtoServico92Test : public CombustivelServico92ApiTest,
                                   public ::testing::WithParamInterface<std::string> {};

TEST_P(RegistroCurtoServico92Test, AProductRecordShorterThanItsCountIsRefused) {
    Prepara({Com(0, Disponivel("05")), Com(0, Registro('Q', B(GetParam())))});
    EXPECT_EQ(Executa(620), -100);
}

// One case for each record form: the short one announces 3 products and holds one, the full one
// announces 2 and holds one. Both have to end in -100 instead of reading past the record.
INSTANTIATE_TEST_SUITE_P(Formas, RegistroCurtoServico92Test,
                         ::testing::Values(std::string("021H10") + "03" + "00000011" +
                                               std::string(40, 'x'),
                                           std::string("037") + "02" + "08" + "00000011" + "04" +
                                               "Cafe" + std::string(36, '0')),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             return i.index == 0 ? std::string("resumida")
                                                 : std::string("completa");
                         });

// Function 618: the query, then products chosen in the menu with quantity and unit value;
// the last product left is taken without a menu and the maximum ends the purchase.
TEST_F(CombustivelServico92ApiTest, Function618SellsTheProductsChosenInTheMenu) {
    Prepara({Com(0, Disponivel("02")), Com(0, ProdutosResumidos()), Com(0, RegistrosAprovacao())});
    // "1" picks Cafe from the menu, "2" is the quantity and "150" the unit value.
    host->Responde("1").Responde("2").Responde("150");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // Incluir outro produto?
    // Leite is the last product left, so no menu takes an answer: these are its quantity and its
    // unit value.
    host->Responde("1").Responde("300");
    EXPECT_EQ(Executa(618), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 3u);
    // Quantity and unit value are multiplied: 2 times 150 is sent as quantity 02 and value 300.
    // Field 1 is compared with itself, so its content is left open.
    EXPECT_EQ(Corpo(p[2].second, 7),
              (std::vector<std::string>{"180", p[2].second[1], "92", "02", "02",
                                        "00000011"
                                        "02"
                                        "000000000300",
                                        "00000022"
                                        "01"
                                        "000000000300"}));
    // The question about another product comes once. After the second product the maximum of 02 is
    // reached, so it is not asked again.
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).size(), 1u);
}

// A product name of the server with ';' would end its menu item early and shift the host's
// numbering: it is shown with ','; the chosen item still sends its own product code.
TEST_F(CombustivelServico92ApiTest, AServerNameWithASemicolonKeepsTheMenuNumbering) {
    std::string d = "021H10"
                    "02";
    // Both names are filled up to 40 characters, 10 plus 30 and 8 plus 32, because the second
    // product is found by position.
    d += std::string("00000011") + "Cafe;Leite" + std::string(30, ' ');
    d += std::string("00000022") + "2:Acucar" + std::string(32, ' ');
    Prepara({Com(0, Disponivel("02")), Com(0, Registro('Q', B(d))), Com(0, RegistrosAprovacao())});
    host->Responde("2").Responde("1").Responde("100");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1"); // Incluir outro produto? no
    EXPECT_EQ(Executa(618), 0);
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    // The ';' inside the first name has become ','. The "2:" that belongs to the second name
    // stays, since the item's own number precedes it.
    EXPECT_EQ(menus[0].dados, "1:Cafe,Leite;2:2:Acucar;");
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 3u);
    ASSERT_GT(p[2].second.size(), 5u);
    EXPECT_EQ(p[2].second[5], "00000022"
                              "01"
                              "000000000100");
}

TEST_F(CombustivelServico92ApiTest, Function351CancelsWithOrderDocumentDateAndValue) {
    Prepara({Com(0, RegistrosAprovacao())});
    // Order, document, date and value are asked in this order. The date is typed as day, month and
    // year, and goes out as month and day: 27122026 becomes "1227".
    host->Responde("P1").Responde("777").Responde("27122026").Responde("1500");
    EXPECT_EQ(Executa(351), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].first, 240);
    EXPECT_EQ(Corpo(p[0].second, 8), (std::vector<std::string>{"180", p[0].second[1], "92", "03",
                                                               "P1", "777", "1227", "1500"}));
}

struct CasoVendaHost {
    const char* nome;
    std::string produtos;
    int32_t resultado;
    // The first entry is the number of products, and the others join code, quantity and value.
    std::vector<std::string> itens; // the sale's product fields; empty: nothing sent
    // Has to be set when itens is empty, because the test then builds a text from it to search for
    // the message.
    const char* mensagem = nullptr;
};
void PrintTo(const CasoVendaHost& c, std::ostream* os) {
    *os << c.nome;
}
class VendaHostServico92Test : public CombustivelServico92ApiTest,
                               public ::testing::WithParamInterface<CasoVendaHost> {};

TEST_P(VendaHostServico92Test, TheHostProductList) {
    const CasoVendaHost& c = GetParam();
    // The availability and product queries come before the host's list is judged, so even a
    // refused list has two requests.
    std::vector<GeradorResposta> r = {Com(0, Disponivel("02")), Com(0, ProdutosResumidos())};
    if (!c.itens.empty()) r.push_back(Com(0, RegistrosAprovacao()));
    Prepara(r);
    EXPECT_EQ(Executa(621, "0", "", c.produtos), c.resultado);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), c.itens.empty() ? 2u : 3u);
    if (c.itens.empty()) {
        EXPECT_TRUE(Exibiu(c.mensagem));
        return;
    }
    EXPECT_EQ(p[2].first, 240);
    const auto campos = p[2].second;
    ASSERT_GE(campos.size(), 4 + c.itens.size());
    EXPECT_EQ(campos[0], "180");
    EXPECT_EQ(campos[2], "92");
    EXPECT_EQ(campos[3], "02");
    // The product fields start at field 4, after the service's four leading fields.
    EXPECT_EQ(std::vector<std::string>(campos.begin() + 4, campos.begin() + 4 + c.itens.size()),
              c.itens);
}

// The value in a host list is the total of its line, not a unit price: 00000022 with quantity 2
// and 900 is sent as 900. For a repeated code both parts are added, 1 plus 3 and 250 plus 750. Two
// different codes at a maximum of 02 still go through. In the last case 999999999999 plus 1 needs
// 13 digits and ends in -41.
INSTANTIATE_TEST_SUITE_P(
    Tabela, VendaHostServico92Test,
    ::testing::Values(
        CasoVendaHost{"one code twice is one summed product",
                      "00000011,1,250;00000022,2,900;00000011,3,750",
                      0,
                      {"02",
                       "00000011"
                       "04"
                       "000000001000",
                       "00000022"
                       "02"
                       "000000000900"}},
        CasoVendaHost{
            "an unknown code sends nothing", "00000011,1,250;99,1,1", -100, {}, "Produto invalido"},
        CasoVendaHost{"more products than the maximum",
                      "00000011,1,1;00000022,1,1;",
                      0,
                      {"02",
                       "00000011"
                       "01"
                       "000000000001",
                       "00000022"
                       "01"
                       "000000000001"}},
        CasoVendaHost{"a total over 12 digits is refused",
                      "00000011,1,999999999999;00000011,1,1",
                      -41,
                      {},
                      "Valor invalido"}),
    [](const ::testing::TestParamInfo<CasoVendaHost>& i) {
        // The index forms the name because the descriptions contain spaces, which GoogleTest does
        // not accept in test names.
        return "caso" + std::to_string(i.index);
    });

TEST_F(CombustivelServico92ApiTest, TooManyHostProductsShowMessage272) {
    // Here the maximum is 01, so the second code is one too many. The list is refused as a whole
    // and no sale for the first product goes out.
    Prepara({Com(0, Disponivel("01")), Com(0, ProdutosResumidos())});
    EXPECT_EQ(Executa(621, "0", "", "00000011,1,1;00000022,1,1;"), -100);
    EXPECT_EQ(Pedidos().size(), 2u);
    EXPECT_TRUE(Exibiu("Excedeu quantidade de produtos"));
}

// ---- Banco Ibi ----

struct CasoIbi {
    int32_t codigo;
    // What the operator types after card and expiry, in the order in which the function asks for
    // it.
    std::vector<std::string> respostas;
    uint8_t requisicao;
    std::vector<std::string> campos; // after the ADM field, up to the trailer
};
void PrintTo(const CasoIbi& c, std::ostream* os) {
    *os << "funcao " << c.codigo;
}
class SaqueIbiTest : public CombustivelServico92ApiTest,
                     public ::testing::WithParamInterface<CasoIbi> {};

TEST_P(SaqueIbiTest, TheRequestOfEachFunction) {
    const CasoIbi& c = GetParam();
    // The network "0115" comes from the consultation, and the request that follows has to carry it
    // as "115".
    Prepara({Com(0, Registro('1', B(Registro1("0115"))) + Registro('2', B("1010000001"))),
             Com(0, RegistrosAprovacao() + Registro('I', B("SALDO")))});
    host->Responde("2").Responde(kCartao).Responde("1228");
    for (const std::string& r : c.respostas)
        host->Responde(r);
    EXPECT_EQ(Executa(c.codigo), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].first, c.requisicao);
    ASSERT_GT(p[1].second.size(), 2 + c.campos.size());
    EXPECT_EQ(p[1].second[0], "115");
    // The comparison starts at field 2; field 1 is left unchecked.
    EXPECT_EQ(std::vector<std::string>(p[1].second.begin() + 2,
                                       p[1].second.begin() + 2 + c.campos.size()),
              c.campos);
}

// The amount of 5000 is the one typed by the operator, while the call passes the default of 1000.
// The cases show that the typed amount is what goes into the request, and that its place differs
// between request 63 and the other two.
INSTANTIATE_TEST_SUITE_P(
    Tabela, SaqueIbiTest,
    ::testing::Values(
        // Withdrawal consultation as a simple query.
        CasoIbi{660, {"5000", "3"}, 63, {"2", "5000", kCartao, "3", "1228", "", "", "", "TRN:6"}},
        // Withdrawal in instalments.
        CasoIbi{661, {"5000", "3"}, 73, {kCartao, "5000", "", "3"}},
        // Withdrawal cancellation: value, document, date.
        CasoIbi{662, {"5000", "777", "27122026"}, 74, {kCartao, "5000", "777", "27122026"}}));

// With the call's TrataConsultaSaqueComSaque the consultation is a list query and the
// withdrawal follows it.
TEST_F(CombustivelServico92ApiTest, ConsultationWithWithdrawalGoesOnToTheWithdrawal) {
    // One instalment row: the number, the value of one instalment and the total, 3 times 1700
    // being 5100. It is filled up to the 64 characters of a row.
    std::string parcela = "03" "000000001700" "000000005100" "0000199";
    parcela.resize(64, ' ');
    Prepara({Com(0, Registro('1', B(Registro1("0115"))) + Registro('2', B("1010000001"))),
             Com(0, RegistroX('1', B(parcela))), Com(0, RegistrosAprovacao())});
    // Amount and number of instalments are typed once. The consultation asks for them and the
    // withdrawal takes them over, as its fields 3 and 5 show.
    host->Responde("2").Responde(kCartao).Responde("1228").Responde("5000").Responde("3");
    EXPECT_EQ(Executa(660, "1000", "{TrataConsultaSaqueComSaque=1}"), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1].first, 63);
    EXPECT_EQ(p[2].first, 73);
    ASSERT_GT(p[2].second.size(), 5u);
    EXPECT_EQ(p[2].second[0], "115");
    EXPECT_EQ(p[2].second[3], "5000");
    EXPECT_EQ(p[2].second[5], "3");
}

// ---- Instalment consultation of the credit menu ----

std::string Parcela(const char* numero, const char* valor) {
    // The total is fixed at 12000, so the rows used with it agree: 2 times 6000 and 3 times 4000.
    // The length of 64 matters because rows follow each other without a separator.
    std::string r = std::string(numero) + valor + "000000012000" + "0000199";
    r.resize(64, ' ');
    return r;
}

struct CasoParcelas {
    const char* nome;
    uint8_t codigo;
    Bytes registros;
    int32_t resultado;
    // Besides the expected field, this decides whether a menu choice is queued, whether an
    // approval is scripted and how many requests are expected.
    const char* parcelas; // the sale's instalments; nullptr: no sale
    const char* mensagem = nullptr;
};
void PrintTo(const CasoParcelas& c, std::ostream* os) {
    *os << c.nome;
}
class ConsultaParcelasTest : public CombustivelServico92ApiTest,
                             public ::testing::WithParamInterface<CasoParcelas> {};

TEST_P(ConsultaParcelasTest, TheListBecomesAMenu) {
    const CasoParcelas& c = GetParam();
    std::vector<GeradorResposta> r = {
        Com(0, Registro('1', B(Registro1("0015"))) + Registro('2', B("1010000101"))),
        Com(c.codigo, c.registros)};
    if (c.parcelas) r.push_back(Com(0, RegistrosAprovacao()));
    Prepara(r);
    // The last answer here precedes the payment menu, in which "3" then picks the instalment
    // consultation.
    host->Responde("2").Responde(kCartao).Responde("1228").Responde("123");
    host->Responde("3"); // Consulta parcelamento
    if (c.parcelas) host->Responde("2");
    EXPECT_EQ(Executa(3), c.resultado);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), c.parcelas ? 3u : 2u);
    EXPECT_EQ(p[1].first, 63);
    if (c.mensagem) {
        EXPECT_TRUE(Exibiu(c.mensagem));
    }
    if (!c.parcelas) return;
    bool menu = false;
    for (const auto& k : host->coletas)
        menu = menu || k.dados.find("2:03 x") != std::string::npos;
    EXPECT_TRUE(menu);
    EXPECT_EQ(p[2].first, 56);
    ASSERT_GT(p[2].second.size(), 6u);
    // The sale takes the number from the chosen row in its two-digit form. The operator typed just
    // the menu position.
    EXPECT_EQ(p[2].second[6], c.parcelas);
}

// A list without rows becomes -2 with a message of the program itself. A refusal hands back the
// server's code 51 and the server's text.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ConsultaParcelasTest,
    ::testing::Values(CasoParcelas{"two entries, the second chosen", 0,
                                   RegistroX('1', B(Parcela("02", "000000006000") +
                                                    Parcela("03", "000000004000"))),
                                   0, "03"},
                      CasoParcelas{"an empty list", 0, Registro('I', B("NADA")), -2, nullptr,
                                   "Plano nao disponivel"},
                      CasoParcelas{"a refusal", 51, Registro('D', B("NEGADA")), 51, nullptr,
                                   "NEGADA"}),
    [](const ::testing::TestParamInfo<CasoParcelas>& i) {
        return "caso" + std::to_string(i.index);
    });

// A row whose number of instalments is not two digits is refused (it would go as a sale in
// one instalment); the menu comes again and another row is chosen.
TEST_F(CombustivelServico92ApiTest, AnInstalmentRowWithoutTwoDigitsIsRefused) {
    Prepara({Com(0, Registro('1', B(Registro1("0015"))) + Registro('2', B("1010000101"))),
             Com(0, RegistroX('1', B(Parcela("02", "000000006000") + Parcela("A3", "000000004000")))),
             Com(0, RegistrosAprovacao())});
    host->Responde("2").Responde(kCartao).Responde("1228").Responde("123");
    host->Responde("3"); // Consulta parcelamento
    // The first choice is the row "A3", which is refused, and the second is answered in the menu
    // that comes again.
    host->Responde("2").Responde("1");
    EXPECT_EQ(Executa(3), 0);
    EXPECT_TRUE(Exibiu("Dados Invalidos"));
    int32_t menusParcelas = 0;
    for (const auto& m : host->ChamadasDe(CMD_MENU))
        menusParcelas += m.dados.find("Total") != std::string::npos;
    EXPECT_EQ(menusParcelas, 2); // the rows, then again after the refusal
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 3u);
    ASSERT_GT(p[2].second.size(), 6u);
    // The sale carries the 02 of the row chosen second, so nothing of the refused row is left in
    // it.
    EXPECT_EQ(p[2].second[6], "02");
}

} // namespace

// ---- Fuel control by card (605) ----

// The card's kind comes from the consultation's directives: debit goes as request 41 with
// the PIN, credit as 29; a card of neither kind is refused and nothing more is sent.
struct CasoControle {
    const char* diretivas;
    // Only the debit case has one, the PIN. For the credit card no prompt follows the expiry.
    std::vector<std::string> respostas; // after the card and its expiry
    int32_t resultado;
    uint8_t requisicao; // 0: only the consultation is sent
    const char* senha;  // the PIN field of the request
};
void PrintTo(const CasoControle& c, std::ostream* os) {
    *os << c.diretivas;
}
class ControleCombustivelApiTest : public CombustivelServico92ApiTest,
                                   public ::testing::WithParamInterface<CasoControle> {};

TEST_P(ControleCombustivelApiTest, TheCardKindChoosesTheRequest) {
    const CasoControle& c = GetParam();
    std::vector<GeradorResposta> r = {Com(0, Registro('1', B(Registro1("0015"))) +
                                                 Registro('2', B("1010000001")) +
                                                 Registro('5', B(c.diretivas)))};
    // The text for the operator comes in the same reply as the approval records.
    if (c.requisicao)
        r.push_back(Com(0, Registro('D', B("ABASTECIMENTO LIBERADO")) + RegistrosAprovacao()));
    Prepara(r);
    host->Responde("2").Responde(kCartao).Responde("1228");
    for (const std::string& r : c.respostas)
        host->Responde(r);
    EXPECT_EQ(Executa(605), c.resultado);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), c.requisicao ? 2u : 1u);
    EXPECT_EQ(p[0].first, 21); // the card consultation, as a fuel card's: class 7, no value
    // Field 0 is empty because the network is not known yet; the second request carries "15",
    // learned from this consultation.
    EXPECT_EQ(Corpo(p[0].second, 7),
              (std::vector<std::string>{"", p[0].second[1], "7", kCartao, "1228", "", ""}));
    if (!c.requisicao) {
        // The message comes from the check of the card kind, since the consultation itself was
        // approved.
        EXPECT_TRUE(Exibiu("Cartao Invalido"));
        return;
    }
    EXPECT_EQ(p[1].first, c.requisicao);
    // The PIN field keeps its place for a credit card and is then empty, so the fuel directive
    // stays in field 4.
    EXPECT_EQ(Corpo(p[1].second, 5),
              (std::vector<std::string>{"15", p[1].second[1], kCartao, c.senha, "FUELCTRL:1;"}));
    EXPECT_TRUE(Exibiu("ABASTECIMENTO LIBERADO"));
    bool via = false;
    for (const auto& r : Resultados())
        via = via || (r.first == 121 && r.second.find("VIA CLIENTE") != std::string::npos);
    EXPECT_TRUE(via);
}

// TCARTAO:6 leads to the PIN prompt and request 41, TCARTAO:7 to request 29 without a PIN. The
// third reply has a directive but no TCARTAO, so the kind stays unknown and the call ends in -41.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ControleCombustivelApiTest,
    ::testing::Values(CasoControle{"TCARTAO:6;", {"1234"}, 0, 41, "1234"},
                      CasoControle{"TCARTAO:7;", {}, 0, 29, ""},
                      CasoControle{"KM:1;", {}, -41, 0, ""}));
