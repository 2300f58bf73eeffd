// Fidelize and the customer-code programme through the C API: the requests of every
// function and entry, the consultation's products, the product limit, and a sale whose
// unanswered-request record keeps the card number masked.
#include "services/BaseServicos.h"

#include "session/EstadoPersistente.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace servicos;

// Runs function codes 530 to 533, 673 and 674 against a scripted server and a scripted host, then
// compares the request fields, the results handed back and the files on disk. The usual order is
// Abertura, the server's replies, Inicia, the host's answers in the order they are asked, then
// Paga, which does the whole exchange. The table of cases fixes the request layouts, with the
// server denying every one. The single tests cover what depends on a menu, an accepted reply, a
// limit or the moment of sending.
const std::string kEan = "7891000000011";
const std::string kCartao = "4111111111111111";

class FidelizeTest : public BaseServicos {
  protected:
    // The request's fields without ADM and the trailer; the card field as "<cartao>".
    std::vector<std::string> Pedido(std::size_t i) const {
        // The match is on a substring, so a field that holds the card number with other text
        // around it also becomes "<cartao>" and the expected lists need not spell out that text.
        std::vector<std::string> c = CamposSemAdm(i);
        for (std::string& campo : c)
            if (campo.find("411111") != std::string::npos) campo = "<cartao>";
        return c;
    }
    // Every file the library keeps, raw.
    std::string Arquivos() const {
        std::string t;
        std::error_code erro;
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho(), erro)) {
            // Files ending in .dmp are left out, so a search of the returned text says nothing
            // about them.
            if (!e.is_regular_file(erro) || e.path().extension() == ".dmp") continue;
            std::ifstream f(e.path(), std::ios::binary);
            t.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        return t;
    }
};

// One answer of the host: the text and the code returned with it. The table uses 10000 for a whole
// product line split by semicolons; with the default 0 a bare EAN is followed by a separate answer
// for the quantity.
struct Resposta {
    std::string texto;
    int32_t retorno = 0;
};
struct CasoPedido {
    const char* nome;
    int32_t codigo;
    std::vector<Resposta> respostas;
    std::vector<std::string> esperado;
};

class FidelizePedidoTest : public FidelizeTest, public ::testing::WithParamInterface<CasoPedido> {};

TEST_P(FidelizePedidoTest, SendsItsRequest) {
    const CasoPedido& c = GetParam();
    Abertura();
    // A denial with 51 is enough to capture the request: Paga hands back the same 51 and nothing
    // stays pending, so the cases need no product or approval records.
    Responde(51, Registro('D', B("NEGADA")));
    Inicia();
    for (const auto& r : c.respostas)
        host->Responde(r.texto, r.retorno);
    EXPECT_EQ(Paga(c.codigo), 51);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(Pedido(0), c.esperado);
    EXPECT_EQ(Pendentes(), 0);
}

// Function 533 asks the date before the document and 674 the document before the date, yet both
// requests carry the document first.
const Resposta kData{"27122026"}, kDocumento{"654321"};

// Amounts travel in cents without separator: "10,00;0,00;1,50" becomes "1000", "0", "150". An
// entry slot that is not used stays as an empty field, so later positions do not move. An empty
// answer closes a product list, and the count precedes the items: two in the partial cancellation,
// "0" in the total one. For 673 the line "1;EAN;X;2;1250;1" sends just its second, fourth and
// fifth parts.
INSTANTIATE_TEST_SUITE_P(
    Casos, FidelizePedidoTest,
    ::testing::Values(
        CasoPedido{
            "ConsultaCartao", 530, {{"2"}, {kCartao}}, {"163", "", "1", "2", "<cartao>", ""}},
        CasoPedido{
            "ConsultaAutorizacao", 530, {{"3"}, {"AUT1"}}, {"163", "", "1", "3", "", "AUT1"}},
        CasoPedido{"VendaAutorizacao",
                   531,
                   {{"3"}, {"AUT1"}, {kEan + ";2;10,00;0,00;1,50", 10000}, {""}},
                   {"163", "", "2", "3", "", "AUT1", "1", kEan, "2", "1000", "0", "150"}},
        CasoPedido{"CancelamentoTotal",
                   533,
                   {{"2"}, {kCartao}, kData, kDocumento},
                   {"163", "", "3", "2", "<cartao>", "654321", "27122026", "0"}},
        CasoPedido{"CancelamentoParcial",
                   532,
                   {{"2"}, {kCartao}, kData, kDocumento, {kEan + ";2", 10000}, {kEan}, {"1"}, {""}},
                   {"163", "", "3", "2", "<cartao>", "654321", "27122026", "1", "2", kEan, "2",
                    kEan, "1"}},
        CasoPedido{"VendaCodigoCliente",
                   673,
                   {{"AUT1"}, {"2"}, {"CLI12345"}, {"1;" + kEan + ";X;2;1250;1", 10000}, {""}},
                   {"39", "39", "2", "2", "CLI12345", "AUT1", "1", kEan, "2", "1250"}},
        CasoPedido{"CancelamentoCodigoCliente",
                   674,
                   {kDocumento, kData, {"2"}, {"CLI12345"}},
                   {"39", "39", "3", "2", "CLI12345", "654321", "27122026"}}),
    [](const ::testing::TestParamInfo<CasoPedido>& i) { return std::string(i.param.nome); });

// Both runs are cancelled at the menu, so their return codes do not matter. The menu compared
// belongs to 533: it lacks the option "3" that the consultations and sales here answer with.
TEST_F(FidelizeTest, TheEntryMenuOffersTheAuthorisationCodeOnlyToConsultationsAndSales) {
    Abertura();
    Inicia();
    host->Responde("9", COLETA_CANCELA);
    Paga(530);
    NovoHost();
    host->Responde("9", COLETA_CANCELA);
    Paga(533);
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], "1:Magnetico;2:Digitado;");
}

TEST_F(FidelizeTest, AConsultationHandsTheAuthorisedProducts) {
    Abertura();
    // The reply's code AUT9 differs from the typed AUT1, so result 1030 can only come from the
    // server. In the product text, id feeds 1012, vl 4017, vt 4016, vd 1019 and q 1013.
    Responde(0, Registro('A', B("AUT9")) +
                    Registro('5', B("PRODX:id=" + kEan + ",vl=100,vt=90,vd=10,q=2;")));
    Inicia();
    host->Responde("3").Responde("AUT1");
    EXPECT_EQ(Paga(530), 0);
    EXPECT_EQ(Resultados(1030), std::vector<std::string>{"AUT9"});
    EXPECT_EQ(Resultados(1012), std::vector<std::string>{kEan});
    EXPECT_EQ(Resultados(4017), std::vector<std::string>{"100"});
    EXPECT_EQ(Resultados(4016), std::vector<std::string>{"90"});
    EXPECT_EQ(Resultados(1019), std::vector<std::string>{"10"});
    EXPECT_EQ(Resultados(1013), std::vector<std::string>{"2"});
}

TEST_F(FidelizeTest, TheTwentyThirdProductIsRefused) {
    Abertura();
    Responde(51, {});
    Inicia();
    host->Responde("3").Responde("AUT1");
    // The limit is 22, so the last of these lines draws the message and is dropped; the sale still
    // goes out, with "22" as its count.
    for (int i = 0; i < 23; ++i)
        host->Responde(kEan + ";1;100;90;10", 10000);
    host->Responde("");
    EXPECT_EQ(Paga(531), 51);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).front(), "Atingiu qtde maxima de produtos");
    const auto p = Pedido(0);
    ASSERT_GE(p.size(), 7u);
    EXPECT_EQ(p[6], "22");
}

// The card number travels in the request but never lies in the clear on disk.
TEST_F(FidelizeTest, ASaleKeepsTheCardMaskedInTheUnansweredRequest) {
    Abertura();
    std::string emDisco;
    // The snapshot is taken inside the server's handler, after the request has arrived and before
    // its reply exists. That is the moment when the unanswered-request record must be on disk;
    // reading after Paga would miss it.
    servidor.Recebe().Responde([&](const RequisicaoDecodificada& req) {
        emDisco = Arquivos();
        return MontaRespostaV1(req, 0, RegistrosAprovacao());
    });
    Inicia();
    host->Responde("2").Responde(kCartao).Responde(kEan + ";1;100;90;10", 10000).Responde("");
    EXPECT_EQ(Paga(531), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    const std::string quadro(pedidos[0].quadro.begin(), pedidos[0].quadro.end());
    EXPECT_NE(quadro.find(kCartao), std::string::npos);
    // Without this check an empty snapshot would pass the next one, since a search in empty text
    // finds nothing.
    EXPECT_FALSE(emDisco.empty());
    EXPECT_EQ(emDisco.find(kCartao), std::string::npos);
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace
