// Gas vouchers through the C API: the operator and product menus from the server's lists,
// the value rules, the approved sale left pending with its results, the voucher-number
// transaction, the cancellation and the management and cancellation menu entries.
#include "services/BaseServicos.h"

#include "foundation/FuncoesArquivo.h"
#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include "PlatRelogio.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>

namespace {

using namespace servicos;


// Builds the reply to the operator query: G00, a count of two digits, then for each operator a
// code of 5 digits, the length of the name in 2 and the name. Operator 1 is 00001, 05, OPER1.
Bytes Operadoras(int quantidade) {
    std::string d = "G00" + Num(quantidade, 2);
    for (int i = 1; i <= quantidade; ++i) {
        const std::string nome = "OPER" + std::to_string(i);
        d += Num(i, 5) + Num(static_cast<int64_t>(nome.size()), 2) + nome;
    }
    return RegistroX('A', B(d));
}

// Amounts are in centavos, so 9000 is R$ 90,00. An Ultragaz sale uses minimo and maximo, equal
// limits meaning a fixed value; a GetNet sale uses preco.
struct ProdutoServidor {
    int32_t codigo;
    std::string descricao;
    int64_t preco, minimo, maximo;
};
// Same layout as Operadoras under G05, with codes of 7 digits and three amounts of 12 digits after
// the description. The name length must match the text, since the amounts follow it directly.
Bytes Produtos(const std::vector<ProdutoServidor>& produtos) {
    std::string d = "G05" + Num(static_cast<int64_t>(produtos.size()), 2);
    for (const auto& p : produtos)
        d += Num(p.codigo, 7) + Num(static_cast<int64_t>(p.descricao.size()), 2) + p.descricao +
             Num(p.preco, 12) + Num(p.minimo, 12) + Num(p.maximo, 12);
    return RegistroX('A', B(d));
}

// The approval of a sale: confirmation data, 'H', both copies and the "G10" data.
Bytes Aprovacao(const std::string& g10 = "VALE12345678901" "0000001") {
    return RegistrosAprovacao() + RegistroX('A', B("G10" + g10));
}


// A size of zero or less at index 0 means that no request is stored as still unanswered. This is
// separate from Pendentes, which counts approved sales awaiting their confirmation.
bool SemRequisicaoPendente() {
    return ObtemTamanhoRequisicaoPendente(0) <= 0;
}

class ValeGasTest : public BaseServicos {
  protected:
    // The two menu queries of a sale.
    void Listas(int operadoras, const std::vector<ProdutoServidor>& produtos) {
        // Replies are used in the order queued, and a sale asks for the operators before the
        // products.
        Responde(0, Operadoras(operadoras));
        Responde(0, Produtos(produtos));
    }
    std::vector<std::string> MenusMostrados() const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENU))
            v.push_back(c.dados);
        return v;
    }
};

const ProdutoServidor kBotijao{13, "P13", 0, 9000, 11000};

TEST_F(ValeGasTest, AnUltragazSaleIsLeftPendingWithItsResults) {
    Abertura();
    Listas(2, {kBotijao, {45, "P45", 0, 30000, 30000}});
    Responde(0, Aprovacao());
    Inicia();
    // The answers are Ultragaz, OPER2, P13 and R$ 100,00, one for each of the three menus and then
    // the value.
    host->Responde("1").Responde("2").Responde("1").Responde("10000");
    EXPECT_EQ(Paga(400), 0);
    EXPECT_TRUE(host->erros.empty());
    const auto menus = MenusMostrados();
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0], "1:Ultragaz;2:GetNet;");
    EXPECT_EQ(menus[1], "1:OPER1;2:OPER2;");
    EXPECT_EQ(menus[2], "1:P13;2:P45;");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    // Drops the first field and the ADM field, then keeps at most five. It needs at least two
    // fields, hence its use only on requests that were counted first.
    auto apos = [](std::vector<std::string> c) { // the fields after ADM
        c.erase(c.begin(), c.begin() + 2);
        c.resize(std::min<std::size_t>(c.size(), 5));
        return c;
    };
    EXPECT_EQ(Campos(pedidos[0].quadro)[0], "137");
    // The second field after ADM names the step and matches the tag of the reply: 00 with G00 for
    // operators, 05 with G05 for products, 10 with G10 for the sale.
    EXPECT_EQ(apos(Campos(pedidos[0].quadro))[1], "00");
    EXPECT_EQ(apos(Campos(pedidos[1].quadro)), (std::vector<std::string>{"91", "05", "00002",
                                                                         "VRSCLI:Cc102",
                                                                         "CPLCLI:012"}));
    EXPECT_EQ(apos(Campos(pedidos[2].quadro)),
              (std::vector<std::string>{"91", "10", "10000", "00002", "0000013"}));
    EXPECT_EQ(Resultados(700), std::vector<std::string>{"OPER2"});
    EXPECT_EQ(Resultados(701), std::vector<std::string>{"P13"});
    EXPECT_EQ(Resultados(2086), std::vector<std::string>{"0000013"});
    EXPECT_EQ(Resultados(702), std::vector<std::string>{"VALE12345678901"});
    EXPECT_EQ(Resultados(135), (std::vector<std::string>{"654321", "VALE123"}));
    EXPECT_EQ(Resultados(133), std::vector<std::string>{"AUT123"});
    EXPECT_EQ(Resultados(134), std::vector<std::string>{"123456789"});
    EXPECT_EQ(Resultados(158), std::vector<std::string>{"15"});
    EXPECT_EQ(Resultados(105), std::vector<std::string>{"20261227101500"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    // The value prompt names the product's range.
    const auto valores = host->coletas;
    // The limits come from the product record: 9000 and 11000 are shown as R$ 90,00 and R$ 110,00.
    EXPECT_NE(std::find_if(valores.begin(), valores.end(),
                           [](const ChamadaColetaRegistrada& c) {
                               return c.dados == "Valor Total (R$ 90,00 a R$ 110,00)";
                           }),
              valores.end());
    // The approved sale is now kept as a pending transaction, and the stored request is gone
    // because it was answered.
    EXPECT_EQ(Pendentes(), 1);
    EXPECT_TRUE(SemRequisicaoPendente());
}

TEST_F(ValeGasTest, TheValueMustLieInTheProductsRange) {
    Abertura();
    // A list with a single entry is taken without a menu, so the only choice before the value is
    // Ultragaz or GetNet. Adding an entry here would shift every scripted answer.
    Listas(1, {kBotijao});
    Responde(0, Aprovacao());
    Inicia();
    // 8999 is one below the minimum and 11001 one above the maximum; each is refused and asked
    // again. 9000 shows that the limit itself is accepted.
    host->Responde("1").Responde("8999").Responde("11001").Responde("9000");
    EXPECT_EQ(Paga(400), 0);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA),
              (std::vector<std::string>{"Valor invalido", "Valor invalido"}));
    EXPECT_EQ(Campos(Pedidos()[2].quadro)[4], "9000");
}

TEST_F(ValeGasTest, AFixedValueIsConfirmedAndANoEndsTheSale) {
    const ProdutoServidor fixo{45, "P45", 0, 30000, 30000};
    Abertura();
    // Each call asks the server for its lists again, so two sets are queued. One approval is
    // enough, as the first call ends before the sale is sent.
    Listas(1, {fixo});
    Listas(1, {fixo});
    Responde(0, Aprovacao());
    Inicia();
    // In this question 0 is yes and 1 is no.
    host->Responde("1").RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(Paga(400), -2);
    ASSERT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).size(), 1u);
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO)[0].dados, "Confirma pgto. de R$ 300,00?");
    EXPECT_EQ(Pedidos().size(), 2u);

    NovoHost();
    host->Responde("1").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(Paga(400), 0);
    EXPECT_EQ(Resultados(719), std::vector<std::string>{"30000"});
    // Requests 0 and 1 belong to the refused call, 2 and 3 are the new menu queries, and 4 is the
    // sale. NovoHost does not clear the requests.
    EXPECT_EQ(Campos(Pedidos()[4].quadro)[4], "30000");
    EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_VALOR).empty());
}

TEST_F(ValeGasTest, GetNetSellsAFixedPriceWithoutTheValueStep) {
    Abertura();
    // Both limits are 0 here, so the price of 12345 is what must reach the request and result 719.
    Listas(25, {{7, "GAS", 12345, 0, 0}});
    Responde(0, Aprovacao());
    Inicia();
    host->Responde("2").Responde("20");
    EXPECT_EQ(Paga(400), 0);
    const auto menus = MenusMostrados();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_NE(menus[1].find("20:OPER20;"), std::string::npos);
    EXPECT_EQ(menus[1].find("21:"), std::string::npos); // 25 sent, 20 shown
    // The first field depends on the network chosen: 82 for GetNet, 137 for Ultragaz.
    EXPECT_EQ(Campos(Pedidos()[0].quadro)[0], "82");
    EXPECT_EQ(Campos(Pedidos()[2].quadro)[4], "12345");
    EXPECT_EQ(Resultados(719), std::vector<std::string>{"12345"});
    EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_VALOR).empty());
}

TEST_F(ValeGasTest, ThePaymentFormMenuShowsOnlyWhenConfigured) {
    Abertura();
    Listas(1, {kBotijao});
    Responde(0, Aprovacao());
    Inicia("[ValeGas]\r\nColetaFormaPagtoValeGas=1\r\n");
    // The payment form is asked after the value, so its answer, 4, comes last.
    host->Responde("1").Responde("10000").Responde("4");
    EXPECT_EQ(Paga(400), 0);
    const auto menus = MenusMostrados();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], "1:Dinheiro;2:Cheque;3:Cartao de Credito;4:Cartao de Debito;5:Outra forma;");
}

TEST_F(ValeGasTest, TheYearOfResult105FollowsTheMonth) {
    // A sale in January answered with a December date.
    static plat::RelogioTeste relogio{
        [] {
            // Only the date is fixed. Milliseconds still come from the steady clock and sleeps are
            // real, so waits in the call go on elapsing.
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        },
        [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
        [](plat::DataHora& d) { d = {2027, 1, 5, 10, 0, 0, 0, 2}; }};
    // The clock is static because only its address is handed over. With January 2027 as the
    // current date, a reply of December belongs to the year before, 2026.
    plat::RelogioDefineTeste(&relogio);
    Abertura();
    Listas(1, {kBotijao});
    Responde(0, Aprovacao());
    Inicia();
    host->Responde("1").Responde("10000");
    EXPECT_EQ(Paga(400), 0);
    plat::RelogioDefineTeste(nullptr);
    EXPECT_EQ(Resultados(105), std::vector<std::string>{"20261227101500"});
}

TEST_F(ValeGasTest, MenuQueriesKeepNoUnansweredRequest) {
    Abertura();
    Responde(0, Operadoras(1));
    Responde(51, Registro('D', B("SEM PRODUTOS")));
    Inicia();
    host->Responde("1");
    // A refused menu query gives -100 and not the server's 51, which is returned only when the
    // sale itself is refused.
    EXPECT_EQ(Paga(400), -100);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"SEM PRODUTOS"});
    EXPECT_TRUE(SemRequisicaoPendente());
    EXPECT_EQ(Pendentes(), 0);
}

// Every way a sale's reply can end, past the menus (one process per case).
enum class FimVenda { RecusaHost, PendenteNaoGravado, SemResposta, Recusa, SemConfirmacao };

class ValeGasFimVendaTest : public ValeGasTest, public ::testing::WithParamInterface<FimVenda> {};

TEST_P(ValeGasFimVendaTest, EndsAsItShould) {
    const FimVenda caso = GetParam();
    Abertura();
    Listas(1, {kBotijao});
    switch (caso) {
    case FimVenda::RecusaHost:
        Responde(0, Aprovacao());
        break;
    case FimVenda::PendenteNaoGravado:
        // The disk fails once the request reached the server.
        RespondeFalhandoDisco(0, Aprovacao());
        break;
    case FimVenda::SemResposta:
        SemResposta();
        break;
    case FimVenda::Recusa:
        Responde(51, Registro('D', B("SALDO INSUFICIENTE")));
        break;
    case FimVenda::SemConfirmacao:
        // The approval carries no confirmation data, so the sale can't be left pending and ends
        // with -5 like a missing reply.
        Responde(0, Registro('H', B(RegistroHAprovacao())) + Registro('I', B("VIA CLIENTE")));
        break;
    }
    Inicia();
    host->Responde("1").Responde("10000");
    // The hook arms the refusal when result 133 arrives, so that the menu and value answers before
    // it are not affected.
    if (caso == FimVenda::RecusaHost) // the first result of the approval is refused
        host->aoReceber = [this](int32_t tipo) {
            if (tipo == 133) host->RespondeResultado(-1);
        };
    // The lambda limits falhas to the call: it is destroyed as Paga returns, before the checks
    // below read the stored state.
    const int32_t r = [&] {
        const FalhasDiscoServicos falhas;
        return Paga(400);
    }();
    const bool aprovacaoEntregue = !Resultados(702).empty() || !Resultados(121).empty();

    switch (caso) {
    case FimVenda::RecusaHost: {
        EXPECT_EQ(r, -2);
        // The pending record is written before the results are handed, so a refusal by the host
        // finds one to mark as undone. The count is fatal because record 0 is read next.
        ASSERT_EQ(QuantidadeConfirmacoes(), 1);
        RegistroConfirmacao c{};
        ObtemConfirmacao(&c, 0);
        EXPECT_EQ(c.status, kDecisaoDesfaz);
        EXPECT_FALSE(aprovacaoEntregue);
        break;
    }
    case FimVenda::PendenteNaoGravado:
        EXPECT_EQ(r, -30);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        EXPECT_TRUE(Resultados(133).empty());
        EXPECT_FALSE(aprovacaoEntregue);
        EXPECT_FALSE(SemRequisicaoPendente()); // left to be undone
        break;
    case FimVenda::SemResposta:
        EXPECT_EQ(r, -5);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        break;
    case FimVenda::Recusa:
        EXPECT_EQ(r, 51);
        EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"SALDO INSUFICIENTE"});
        EXPECT_TRUE(SemRequisicaoPendente());
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        break;
    case FimVenda::SemConfirmacao:
        EXPECT_EQ(r, -5);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        EXPECT_FALSE(aprovacaoEntregue);
        break;
    }
}

// A new value of FimVenda must be listed here as well as in both switches, or its case will not
// run.
INSTANTIATE_TEST_SUITE_P(Casos, ValeGasFimVendaTest,
                         ::testing::Values(FimVenda::RecusaHost, FimVenda::PendenteNaoGravado,
                                           FimVenda::SemResposta, FimVenda::Recusa,
                                           FimVenda::SemConfirmacao));

// The fields of a request up to n, without the ADM field.
std::vector<std::string> SemAdm(std::vector<std::string> c, std::size_t n) {
    // The cut comes before the ADM field is removed, so n counts that field: n = 6 leaves at most
    // five fields. A shorter request is returned with what it has.
    c.resize(std::min(c.size(), n));
    if (c.size() > 1) c.erase(c.begin() + 1);
    return c;
}

// The number of the option of that text in a menu "1:a;2:b;" ("" when absent).
TEST_F(ValeGasTest, TheVoucherNumberTransaction) {
    Abertura();
    Responde(0, Aprovacao());
    Inicia();
    // This transaction asks the server for no lists, so its request is number 0.
    host->Responde("V123456789").Responde("AUT1");
    EXPECT_EQ(Paga(401), 0);
    EXPECT_EQ(SemAdm(CamposPedido(0), 6),
              (std::vector<std::string>{"137", "91", "22", "V123456789", "AUT1"}));
    EXPECT_EQ(Pendentes(), 1);
}

// The cancellation menu (200) and the management menu (110) lead into ValeGas behind
// option code 3015.
TEST_F(ValeGasTest, TheMenuEntriesLeadIntoTheCancellationAndTheSale) {
    Abertura();
    // The replies follow the order of the calls that reach the server: the cancellation, the two
    // lists, the sale. The first looks at the menus send nothing and use none.
    Responde(0, Aprovacao());
    Listas(1, {kBotijao});
    Responde(0, Aprovacao());
    // Option code 3015 is off unless the shop enables it.
    Inicia("[Geral]\r\nTransacoesAdicionaisHabilitadas=3015\r\n");
    // A first look at each menu: the operator leaves it.
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(200);
    ASSERT_FALSE(MenusMostrados().empty());
    // The option is found by its text, as its number depends on which other options the menu
    // shows.
    const std::string cancelamento = NumeroOpcao(MenusMostrados()[0], "Cancelamento ValeGas");
    ASSERT_FALSE(cancelamento.empty()) << MenusMostrados()[0];

    NovoHost();
    // The 2 picks GetNet, hence 82 in the request. The request has its own order: V9 and the empty
    // answer, typed last, go before 777 and 2712.
    host->Responde(cancelamento).Responde("2").Responde("500000").Responde("777").Responde(
        "2712").Responde("V9").Responde("");
    EXPECT_EQ(Paga(200), 0);
    EXPECT_EQ(Resultados(3015).size(), 1u);
    EXPECT_EQ(SemAdm(CamposPedido(0), 9),
              (std::vector<std::string>{"82", "91", "20", "500000", "V9", "", "777", "2712"}));

    NovoHost();
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    // The C API takes writable char pointers, so the arguments are strings that live through both
    // calls.
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data());
    ASSERT_FALSE(MenusMostrados().empty());
    const std::string venda = NumeroOpcao(MenusMostrados()[0], "Venda ValeGas");
    ASSERT_FALSE(venda.empty()) << MenusMostrados()[0];
    NovoHost();
    host->Responde(venda).Responde("1").Responde("10000");
    EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data()),
              0);
    EXPECT_EQ(Resultados(3015).size(), 1u);
    // Request 0 was the cancellation, 1 and 2 were the menu queries, so the sale is number 3.
    EXPECT_EQ(SemAdm(CamposPedido(3), 6),
              (std::vector<std::string>{"137", "91", "10", "10000", "00001"}));
}

} // namespace
