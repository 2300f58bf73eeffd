// EPharma and PrevSaude through the C API: the requests of each function, the products of
// a consultation, and a sale left pending or undone at once when its products are refused.
#include "services/BaseServicos.h"

#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <string>

namespace {

using namespace servicos;

// Runs functions 570 to 583 with scripted replies and compares the requests, the product results
// and what stays pending. A table of cases covers the request fields. The other tests put products
// from Produto into reply records and follow them to the host. The last two make the same sale,
// and whether the host takes the product code decides if it stays pending or is undone.
const std::string kCodigo1 = "7891000000011";
const std::string kCodigo2 = "7892000000022";

// Builds one fixed-width product of 13 + 2 + 5 x 7 + 1 + 2 = 53 characters, or 68 when extended.
// The five numbers differ so that a result shows its column: 4011 must be 0005000, the fifth.
std::string Produto(const std::string& codigo, bool estendido) {
    std::string p =
        codigo + "02" + "0001000" + "0002000" + "0003000" + "0004000" + "0005000" + "X" + "55";
    if (estendido) p += std::string(10, 'E') + "ABCDE";
    return p;
}

class EPharmaTest : public BaseServicos {
  protected:
};

// One row of the table: function, configuration text, host answers in order, and the request
// fields expected without ADM.
struct CasoPedido {
    int32_t codigo;
    std::string ini;
    std::vector<std::string> respostas;
    std::vector<std::string> esperado;
};

class EPharmaPedidoTest : public EPharmaTest, public ::testing::WithParamInterface<CasoPedido> {};

TEST_P(EPharmaPedidoTest, SendsItsRequest) {
    const CasoPedido& c = GetParam();
    Abertura();
    // A refusal is enough here: the request can be checked and nothing is left to confirm.
    Responde(51, Registro('D', B("NEGADA")));
    Inicia(c.ini);
    for (const auto& r : c.respostas) {
        // An answer with a ';' is a whole product line and is given with 10000; the others are
        // plain typed values.
        if (r.find(';') != std::string::npos)
            host->Responde(r, 10000);
        else
            host->Responde(r);
    }
    EXPECT_EQ(Paga(c.codigo), 51);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(CamposSemAdm(0), c.esperado);
    EXPECT_EQ(Pendentes(), 0);
}

const std::vector<std::string> kCancelamento = {"", "27122026", "654321", "0001", "000123"};
// Takes a by value, so kCancelamento stays unchanged for the other rows.
std::vector<std::string> Mais(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Versao goes out as three digits: 1005 gives VRS:005 and 7 gives VRS:007. In 571 one product
// comes as a line and the other by two prompts, yet both are sent as code and quantity after the
// count 2. 573 and 583 end with 0, while 582 sends 1, the count 1 and its product.
INSTANTIATE_TEST_SUITE_P(
    Casos, EPharmaPedidoTest,
    ::testing::Values(
        CasoPedido{
            570, "[EPharma]\r\nVersao=1005\r\n", {"AUT1"}, {"62", "27", "1", "AUT1", "VRS:005"}},
        CasoPedido{580, "", {"AUT1"}, {"83", "33", "1", "AUT1"}},
        CasoPedido{
            580, "[PrevSaude]\r\nVersao=7\r\n", {"AUT1"}, {"83", "33", "1", "AUT1", "VRS:007"}},
        CasoPedido{571,
                   "",
                   {"AUT1", kCodigo1 + ";2", kCodigo2, "1", ""},
                   {"62", "27", "2", "AUT1", "123", "2", kCodigo1, "2", kCodigo2, "1"}},
        CasoPedido{
            573, "", kCancelamento, {"62", "27", "3", "654321", "27122026", "0001", "000123", "0"}},
        CasoPedido{
            583, "", kCancelamento, {"83", "33", "3", "654321", "27122026", "0001", "000123", "0"}},
        CasoPedido{
            582,
            "",
            Mais(kCancelamento, {kCodigo1 + ";1", ""}),
            {"83", "33", "3", "654321", "27122026", "0001", "000123", "1", "1", kCodigo1, "1"}}));

TEST_F(EPharmaTest, AConsultationHandsTheServiceOneProductsOnly) {
    Abertura();
    // With both kinds of record in the reply, only the product of '1' reaches the host; the empty
    // 4007 below shows that the extended one was left out.
    Responde(0, Registro('1', B("01" + Produto(kCodigo1, false))) +
                    Registro('4', B("01" + Produto(kCodigo2, true))));
    Responde(0, Registro('4', B("02" + Produto(kCodigo2, true) + Produto(kCodigo1, true))));
    Responde(0, Registro('D', B("SEM")));
    Inicia();
    host->Responde("AUT1");
    EXPECT_EQ(Paga(570), 0);
    EXPECT_EQ(Resultados(1012), std::vector<std::string>{kCodigo1});
    EXPECT_EQ(Resultados(1013), std::vector<std::string>{"02"});
    EXPECT_EQ(Resultados(4011), std::vector<std::string>{"0005000"});
    EXPECT_EQ(Resultados(4012), std::vector<std::string>{"55"});
    EXPECT_TRUE(Resultados(4007).empty());

    // Only the extended service: its two more fields.
    NovoHost();
    host->Responde("AUT1");
    EXPECT_EQ(Paga(580), 0);
    EXPECT_EQ(Resultados(1012), (std::vector<std::string>{kCodigo2, kCodigo1}));
    EXPECT_EQ(Resultados(4007),
              (std::vector<std::string>{std::string(10, 'E'), std::string(10, 'E')}));
    EXPECT_EQ(Resultados(4008), (std::vector<std::string>{"ABCDE", "ABCDE"}));
    // A reply without products.
    NovoHost();
    host->Responde("AUT1");
    // The reply's own code is 0, but a consultation without products still fails.
    EXPECT_EQ(Paga(570), -100);
}

TEST_F(EPharmaTest, ASaleIsLeftPendingWithItsProducts) {
    Abertura();
    Responde(0, RegistrosAprovacao() + Registro('1', B("01" + Produto(kCodigo1, false))) +
                    Registro('A', B("AUTORIZADA")));
    Inicia();
    host->Responde("AUT1").Responde(kCodigo1 + ";2", 10000).Responde("");
    EXPECT_EQ(Paga(571), 0);
    EXPECT_EQ(Resultados(1012), std::vector<std::string>{kCodigo1});
    EXPECT_EQ(Resultados(1020), std::vector<std::string>{"AUTORIZADA"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(EPharmaTest, ASaleWhoseProductsTheHostRefusesIsUndoneAtOnce) {
    Abertura();
    Responde(0, RegistrosAprovacao() + Registro('1', B("01" + Produto(kCodigo1, false))));
    Responde(0, {}); // the undo
    Inicia();
    host->Responde("AUT1").Responde(kCodigo1 + ";2", 10000).Responde("");
    // The refusal comes after the server has approved the sale, so dropping it locally would not
    // be enough.
    host->aoReceber = [this](int32_t tipo) {
        if (tipo == 1012) host->RespondeResultado(-1);
    };
    EXPECT_EQ(Paga(571), -2);
    EXPECT_EQ(Pendentes(), 0);
    // The undo was the second request, so no decision waits in the queue.
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    EXPECT_EQ(Pedidos().size(), 2u) << "the undo went at once";
}

} // namespace
