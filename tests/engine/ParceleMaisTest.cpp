// The Parcele Mais instalment plan on the debit card through the C API: function 8 and the
// option of the debit payment-form menu, with the scripted host and the loopback server.
#include "CliNavro.h"
#include "support/HostRoteirizado.h"
#include "support/ServidorNavroFalso.h"
#include "VendaCartaoBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace venda;

class ParceleMaisTest : public VendaCartaoTest {
  protected:
    // Debit at sight allowed, the days list of the server, and the permissions of record '4'.
    static Bytes ConsultaParceleMais(const std::string& dias, const std::string& permissoes = "") {
        Bytes b = Consulta("1000000000");
        if (!dias.empty()) b = b + Registro('5', B("DIASPPARC:" + dias + ";"));
        if (!permissoes.empty()) b = b + Registro('4', B(permissoes));
        return b;
    }
    std::string Erros() const {
        std::string s;
        for (const auto& e : host->erros)
            s += e + " | ";
        return s;
    }
    // The request carries the plan field with the chosen days and instalments, the card in the
    // header word and the PIN; it is left pending with the debit instalment texts.
    void ConfereRequisicaoPendente(const std::string& plano) const {
        const auto pedidos = Pedidos();
        ASSERT_EQ(pedidos.size(), 2u);
        const auto consulta = Campos(pedidos[0].quadro);
        ASSERT_GT(consulta.size(), 2u);
        EXPECT_EQ(consulta[2], "1"); // consulted as a debit card
        EXPECT_EQ(Requisicao(pedidos[1]), 38);
        EXPECT_EQ(CampoNaPalavra(pedidos[1]), kTrilha2);
        const auto campos = Campos(pedidos[1].quadro);
        ASSERT_GT(campos.size(), 2u);
        EXPECT_EQ(campos[0], "15");
        EXPECT_EQ(campos[2], "1000");
        for (const std::string& c : {std::string("1234"), plano})
            EXPECT_NE(std::find(campos.begin(), campos.end(), c), campos.end()) << c;
        EXPECT_EQ(Resultado(100), "0102");
        EXPECT_EQ(Resultado(101), "Cartao de Debito Parcelado");
        EXPECT_EQ(QuantidadeConfirmacoes(), 1);
        SemCartaoNosArquivos("4000000000000002");
    }
};

TEST_F(ParceleMaisTest, Function8OffersTheServersDaysAndIsConfirmed) {
    Prepara({Com(0, ConsultaParceleMais("30,,45,60")), Com(0, Aprovacao()), Com(0, {})});
    PassaCartao(*host); // debit card, magnetic entry: the only options
    host->Responde("2").Responde("3").RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(8), 0) << Erros();
    EXPECT_TRUE(host->erros.empty()) << Erros();
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].dados, "1:30 Dias;2:45 Dias;3:60 Dias;");
    ConfereRequisicaoPendente("3\x04"
                              "45\x04"
                              "3\x04");

    std::string cupom = "123", data = "20261227", hora = "101500", parametros = "";
    FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto mensagens = MensagensRecebidas(servidor);
    EXPECT_EQ(mensagens.back(), 130);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// Permission 24 of the consultation lists "Parcele Mais" beside the debit forms; without it
// the only form, at sight, is taken silently.
TEST_F(ParceleMaisTest, DebitMenuOffersTheOptionOnlyWithItsPermission) {
    Prepara({Com(0, ConsultaParceleMais("28", "24;")), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->Responde("2"); // Parcele Mais; the single days value is taken silently
    host->Responde("4").RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(2), 0) << Erros();
    EXPECT_TRUE(host->erros.empty()) << Erros();
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_NE(menus[0].dados.find("2:Parcele Mais;"), std::string::npos) << menus[0].dados;
    ConfereRequisicaoPendente("3\x04"
                              "28\x04"
                              "4\x04");
}

TEST_F(ParceleMaisTest, WithoutPermissionTheDebitSaleGoesAtSight) {
    Prepara({Com(0, ConsultaParceleMais("28")), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(2), 0) << Erros();
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), 32);
}

// ---- The plans of service 49 ----

bool TemCampo(const RequisicaoDecodificada& r, const std::string& campo) {
    const auto campos = Campos(r.quadro);
    return std::find(campos.begin(), campos.end(), campo) != campos.end();
}

// Every accepted opening is followed by the plan query: request 240 with "5", the "ADM:"
// field (empty: the opening comes before the sale data) and "49", before the function's own
// requests.
void ConfereConsultaPlanos(const ServidorNavroFalso& s) {
    const auto recebidas = s.Recebidas();
    ASSERT_GE(recebidas.size(), 2u);
    EXPECT_EQ(Requisicao(recebidas[0]), 1);
    EXPECT_EQ(Requisicao(recebidas[1]), 240);
    const auto campos = Campos(recebidas[1].quadro);
    ASSERT_EQ(campos.size(), 3u);
    EXPECT_EQ(campos[0], "5");
    EXPECT_EQ(campos[1], "");
    EXPECT_EQ(campos[2], "49");
}

struct CasoPlanos {
    const char* nome;
    Bytes registros; // of the reply to the plan query
    const char* menu; // the plans shown
    const char* escolha;
    const char* plano; // the request's "CPLANO:"
};

class PlanosParceleMaisTest : public ParceleMaisTest,
                              public ::testing::WithParamInterface<CasoPlanos> {};

// The debit payment-form menu's "Parcele Mais" lists the server's plans; the chosen one's code
// goes in the request, and the offer goes on as with function 8.
TEST_P(PlanosParceleMaisTest, TheChosenPlanGoesInTheRequest) {
    const CasoPlanos& c = GetParam();
    servico49 = Com(0, c.registros);
    Prepara({Com(0, ConsultaParceleMais("28", "24;")), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->Responde("2").Responde(c.escolha).Responde("4").RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(2), 0) << Erros();
    EXPECT_TRUE(host->erros.empty()) << Erros();
    ConfereConsultaPlanos(servidor);
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1].dados, c.menu);
    const auto titulos = host->ChamadasDe(CMD_TITULO_MENU);
    ASSERT_EQ(titulos.size(), 2u);
    EXPECT_EQ(titulos[1].dados, "Parcele Mais");
    ConfereRequisicaoPendente("3\x04"
                              "28\x04"
                              "4\x04");
    EXPECT_TRUE(TemCampo(Pedidos()[1], c.plano));
}

INSTANTIATE_TEST_SUITE_P(
    Planos, PlanosParceleMaisTest,
    ::testing::Values(
        CasoPlanos{"DoisPlanos",
                   RegistroPlanosServico49("02", {{"0301", "Plano 3x"}, {"0612", "Plano Mais 6x"}}),
                   "1:Plano 3x;2:Plano Mais 6x;", "2", "CPLANO:0612"},
        // The count says 5; two whole entries and part of a third came.
        CasoPlanos{"ContagemAlemDosDados",
                   RegistroPlanosServico49("05", {{"0301", "Plano 3x"}, {"0001", "Plano 1"}}, 30),
                   "1:Plano 3x;2:Plano 1;", "2", "CPLANO:0001"},
        // A code that is not 4 digits cannot go in the request: that entry is left out.
        CasoPlanos{"CodigoInvalido",
                   RegistroPlanosServico49("03", {{"03X1", "Plano ruim"}, {"0301", "Plano 3x"},
                                                  {"0612", "Plano 6x"}}),
                   "1:Plano 3x;2:Plano 6x;", "1", "CPLANO:0301"},
        // A ';' of a plan's name would shift the numbering: it is shown as ','.
        CasoPlanos{"PontoEVirgulaNoNome",
                   RegistroPlanosServico49("02", {{"0301", "3x;sem juros"}, {"0612", "6x"}}),
                   "1:3x,sem juros;2:6x;", "2", "CPLANO:0612"}),
    NomeCaso<CasoPlanos>);

struct CasoSemPlanos {
    const char* nome;
    GeradorResposta resposta; // to the plan query
};

class SemPlanosParceleMaisTest : public ParceleMaisTest,
                                 public ::testing::WithParamInterface<CasoSemPlanos> {};

// A server that refuses the query or does not offer the service: the opening stands, no plan
// is listed and the request carries none.
TEST_P(SemPlanosParceleMaisTest, TheOfferGoesOnWithoutAPlan) {
    servico49 = GetParam().resposta;
    Prepara({Com(0, ConsultaParceleMais("28", "24;")), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->Responde("2").Responde("4").RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(2), 0) << Erros();
    EXPECT_TRUE(host->erros.empty()) << Erros();
    ConfereConsultaPlanos(servidor);
    EXPECT_EQ(host->ChamadasDe(CMD_MENU).size(), 1u);
    ConfereRequisicaoPendente("3\x04"
                              "28\x04"
                              "4\x04");
    for (const std::string& campo : Campos(Pedidos()[1].quadro))
        EXPECT_NE(campo.rfind("CPLANO:", 0), 0u) << campo;
}

INSTANTIATE_TEST_SUITE_P(
    SemPlanos, SemPlanosParceleMaisTest,
    ::testing::Values(
        CasoSemPlanos{"Recusada",
                      Com(5, Registro('D', B("SERVICO INDISPONIVEL")) +
                                 RegistroPlanosServico49("01", {{"0301", "Plano 3x"}}))},
        CasoSemPlanos{"Codigo131", Com(131, {})},
        CasoSemPlanos{"RespostaVazia", SemServico49()},
        CasoSemPlanos{"SemRegistroDoServico", Com(0, Registro('D', B("SEM PLANOS")))},
        // The first 'X' record decides: one without the service's mark hides the plans after it.
        CasoSemPlanos{"ServicoNaoOferecido",
                      Com(0, RegistroX('A', B("0N" + std::string(16, ' ') + "00")) +
                                 RegistroPlanosServico49("01", {{"0301", "Plano 3x"}}))}),
    [](const ::testing::TestParamInfo<CasoSemPlanos>& i) { return std::string(i.param.nome); });

// Back from the plan menu: the debit payment-form menu again, and a sale at sight carries no
// plan.
TEST_F(ParceleMaisTest, BackFromThePlansReachesTheDebitFormsAgain) {
    servico49 = Com(0, RegistroPlanosServico49("02", {{"0301", "Plano 3x"}, {"0612", "Plano 6x"}}));
    Prepara({Com(0, ConsultaParceleMais("28", "24;")), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->Responde("2").Responde("", COLETA_VOLTA).Responde("1");
    host->RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(2), 0) << Erros();
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[1].dados, "1:Plano 3x;2:Plano 6x;");
    EXPECT_EQ(menus[2].dados, menus[0].dados);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), 32);
    for (const std::string& campo : Campos(pedidos[1].quadro))
        EXPECT_NE(campo.rfind("CPLANO:", 0), 0u) << campo;
}

// Function 8 keeps its own path: no plan is asked for even when the server offers some.
TEST_F(ParceleMaisTest, Function8AsksForNoPlan) {
    servico49 = Com(0, RegistroPlanosServico49("02", {{"0301", "Plano 3x"}, {"0612", "Plano 6x"}}));
    Prepara({Com(0, ConsultaParceleMais("28")), Com(0, Aprovacao())});
    PassaCartao(*host);
    host->Responde("4").RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(8), 0) << Erros();
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
    ConfereRequisicaoPendente("3\x04"
                              "28\x04"
                              "4\x04");
    for (const std::string& campo : Campos(Pedidos()[1].quadro))
        EXPECT_NE(campo.rfind("CPLANO:", 0), 0u) << campo;
}

// No days list from the server: the plan cannot be offered and nothing is sent.
TEST_F(ParceleMaisTest, WithoutTheServersDaysNothingIsSent) {
    Prepara({Com(0, ConsultaParceleMais(""))});
    PassaCartao(*host);
    EXPECT_EQ(Paga(8), -100);
    const auto mensagens = host->ChamadasDe(CMD_MENSAGEM_ESPERA);
    ASSERT_FALSE(mensagens.empty());
    EXPECT_EQ(mensagens.back().dados, "Dados Invalidos");
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

} // namespace
