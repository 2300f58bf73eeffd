// The banking-correspondent top-up through the C API: the Bradesco variant with its tariff
// confirmed on the PIN pad, the payment left to the host, and the correspondent's own
// variant paid by a withdrawal that undoes the top-up when it fails.
#include "banking/BaseCB.h"

#include <cstdio>

namespace {

using namespace cb;

std::string Largura(const std::string& t, std::size_t n) {
    return (t + std::string(n, ' ')).substr(0, n);
}

// The Bradesco product list (query "30"): code, name and two unused characters.
Bytes ProdutosBradesco(const std::vector<std::pair<int, std::string>>& produtos) {
    std::string l = Num(static_cast<int64_t>(produtos.size()), 3);
    for (const auto& [codigo, nome] : produtos)
        l += Num(codigo, 5) + Largura(nome, 50) + "  ";
    return RegistroX('A', B(l));
}
// The Bradesco value list (query "31"): range, tariff and values.
Bytes ValoresBradesco(int64_t minimo, int64_t maximo, int64_t tarifa,
                      std::vector<int64_t> valores) {
    std::string l = Num(minimo, 12) + Num(maximo, 12) + Num(tarifa, 12) +
                    Num(static_cast<int64_t>(valores.size()), 2);
    for (int64_t v : valores)
        l += Num(v, 12);
    return RegistroX('B', B(l));
}
// The correspondent's operator list (query "30") and value list (query "31").
Bytes OperadorasCorban(const std::string& nome, int operadora, int produto) {
    return RegistroX('A', B("01" + Largura(nome, 20) + Num(operadora, 3) + Num(produto, 5)));
}
Bytes ValoresCorban(int operadora, int produto, const std::string& nome,
                    std::vector<std::pair<int64_t, int64_t>> valores) {
    std::string l = Num(operadora, 3) + Num(produto, 5) + Largura(nome, 30) +
                    Largura("PROMOCAO", 90) + Num(static_cast<int64_t>(valores.size()), 2);
    for (const auto& [v, b] : valores)
        l += Num(v, 12) + Num(b, 12);
    return RegistroX('B', B(l + "0"));
}

const std::string kTrilhaCB = "6050000000000001=28121010000";
// The value confirmed by the operator; the tariff always on the PIN pad.
const std::string kIni = kCartaoHost + "[Geral]\r\nTipoConfirmacaoNumeroCelular=2\r\n"
                                       "[CorrespondenteBancario]\r\nColetaCodigoSeguranca=0\r\n";

class RecargaCBTest : public BaseCB {
  protected:
    // The top-up requests (241) after the openings, their fields without ADM and trailer.
    std::vector<std::vector<std::string>> Recargas() const {
        std::vector<std::vector<std::string>> v;
        for (const auto& p : Livro()) {
            if (p.mensagem != 1 || p.requisicao != 241) continue;
            auto c = p.campos;
            if (c.size() > 1) c.erase(c.begin() + 1);
            const auto t = std::find_if(c.begin(), c.end(), [](const std::string& f) {
                return f.rfind("VRSCLI:", 0) == 0;
            });
            c.erase(t, c.end());
            v.push_back(c);
        }
        return v;
    }
    void Telefone() { host->Responde("1199998888").Responde("1199998888"); }
};

TEST_F(RecargaCBTest, BradescoWithItsTariffConfirmedOnThePinPadPaidInCash) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ProdutosBradesco({{12345, "VIVO"}}));
    Responde(0, ValoresBradesco(0, 0, 250, {1500, 2000}));
    Responde(0, RegistrosAprovacao());
    Inicia(kIni);
    Telefone();
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "0"); // the tariff
    host->Responde("1").Responde("0");                       // R$ 15,00, confirmed
    EXPECT_EQ(PagaCB(318), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto r = Recargas();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"805", "30", "11", "99998888"}));
    EXPECT_EQ(r[1], (std::vector<std::string>{"805", "31", "11", "99998888", "12345"}));
    EXPECT_EQ(r[2], (std::vector<std::string>{"805", "11", "00110099998888", "12345", "1500", "250",
                                              "", "VRS:001"}));
    const auto perguntas = Mostrados(CMD_PERGUNTA_SIM_NAO_PINPAD);
    ASSERT_EQ(perguntas.size(), 1u);
    EXPECT_EQ(perguntas[0], "Confirma Tarifa\rR$ 2,50");
    EXPECT_EQ(Resultados(2124), std::vector<std::string>{"250"});
    EXPECT_EQ(Resultados(1), std::vector<std::string>{"CONF-1"});
    EXPECT_EQ(Pendentes(), 1);
}

// The customer's answer to the tariff: only a yes goes on.
class RecargaTarifaCBTest : public RecargaCBTest, public ::testing::WithParamInterface<int32_t> {};
TEST_P(RecargaTarifaCBTest, OnlyAYesGoesOn) {
    const int32_t resposta = GetParam(); // 0 yes, 1 no, -1 cancelled
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ProdutosBradesco({{12345, "VIVO"}}));
    Responde(0, ValoresBradesco(0, 0, 250, {1500}));
    Responde(0, RegistrosAprovacao());
    Inicia(kIni);
    Telefone();
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, resposta == 1 ? "1" : "0",
                          resposta < 0 ? COLETA_CANCELA : 0);
    host->Responde("0");
    const int32_t r = PagaCB(318);
    EXPECT_EQ(r, resposta == 0 ? 0 : -2);
    EXPECT_EQ(Recargas().size(), resposta == 0 ? 3u : 2u);
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_EQ(std::count(esperas.begin(), esperas.end(), "Cancelado cliente"), resposta == 1);
}
INSTANTIATE_TEST_SUITE_P(Casos, RecargaTarifaCBTest, ::testing::Values(0, 1, -1));

// Function 319 leaves the payment to the host; a tariff of 0 is not asked and goes empty.
// The tariff of the call before does not reach the next one.
TEST_F(RecargaCBTest, TheHostPaysAndTheTariffDoesNotSurviveTheCall) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ProdutosBradesco({{12345, "VIVO"}}));
    Responde(0, ValoresBradesco(0, 0, 250, {1500}));
    Responde(0, RegistrosAprovacao());
    Responde(0, SessaoAceita());
    Responde(0, ProdutosBradesco({{12345, "VIVO"}}));
    Responde(0, ValoresBradesco(0, 0, 0, {1500}));
    Responde(0, RegistrosAprovacao());
    Inicia(kIni);
    Telefone();
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "0");
    host->Responde("0");
    EXPECT_EQ(PagaCB(319), 0);
    NovoHost();
    Telefone();
    host->Responde("0");
    EXPECT_EQ(PagaCB(319), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_TRUE(Mostrados(CMD_PERGUNTA_SIM_NAO_PINPAD).empty());
    EXPECT_TRUE(Mostrados(CMD_MENU).empty()); // no payment menu
    const auto r = Recargas();
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[2][5], "250");
    EXPECT_EQ(r[5][5], "");
    EXPECT_EQ(Resultados(2124), std::vector<std::string>{""});
    EXPECT_EQ(Resultados(730), std::vector<std::string>{"0"});
    EXPECT_FALSE(Resultados(731).empty());
}

// Function 314: the correspondent's top-up goes first without a payment menu, then the
// withdrawal of its value; a refused withdrawal undoes the top-up at once.
TEST_F(RecargaCBTest, AFailedWithdrawalUndoesTheCorrespondentsTopUp) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, OperadorasCorban("TIM", 31, 54321));
    Responde(0, ValoresCorban(31, 54321, "TIM CELULAR", {{1500, 0}, {2000, 300}}));
    Responde(0, RegistrosAprovacao());
    Responde(0, RegistroH("10", {{24, "456"}, {27, "10000"}}, 40) +
                    RegistroH("25", {{24, "000"}, {71, "001"}}, 80));
    Responde(51, Registro('D', B("SAQUE NEGADO")));
    servidor.Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); });
    Inicia(kIni);
    Telefone();
    host->Responde("2").Responde("0"); // R$ 20,00 with its bonus, confirmed
    host->RespondeComando(CMD_LE_TRILHAS, kTrilhaCB).RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(PagaCB(314), 51);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus[0], "1:R$ 15,00;2:R$ 20,00, Bonus de R$ 3,00;");
    EXPECT_EQ(Resultados(590), std::vector<std::string>{"TIM CELULAR"});
    const auto r = Recargas();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], (std::vector<std::string>{"810", "31", "11", "99998888", "54321", "031"}));
    EXPECT_EQ(r[2][0], "810");
    EXPECT_EQ(r[2][4], "2000");
    EXPECT_EQ(r[2][5], ""); // no tariff of its own
    const auto saques = PedidosCB("22");
    ASSERT_EQ(saques.size(), 1u);
    EXPECT_EQ(Operacao(saques[0])[0], "2000");
    bool desfeita = false;
    for (const auto& p : Livro())
        desfeita |= p.mensagem != 1 && p.dados.find("CONF-1") != std::string::npos;
    EXPECT_TRUE(desfeita);
    EXPECT_EQ(Pendentes(), 0);
}

// Paid by the bank's debit card: the payment forms and account types of the lists' 'h'
// records, the PIN-pad blocks renewed by the tariff query, the card part in the request.
TEST_F(RecargaCBTest, BradescoPaidByTheBanksDebitCard) {
    const Bytes formas =
        RegistroH("14", {{27, "111"}}, 34) + RegistroH("15", {{24, "456"}, {27, "10000"}}, 32);
    const Bytes blocos = RegistroH("16", {{27, "0000018"}, {34, std::string(18, 'C')}}) +
                         RegistroH("17", {{27, "1001018"}, {34, std::string(16, 'K') + "T9"}});
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ProdutosBradesco({{12345, "VIVO"}}) + formas);
    Responde(0, ValoresBradesco(0, 0, 0, {1500}) + blocos);
    Responde(0, RegistrosAprovacao());
    Inicia(kIni);
    Telefone();
    host->Responde("0").Responde("2"); // confirmed, debit
    host->RespondeComando(CMD_LE_TRILHAS, kTrilhaCB).RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(PagaCB(318, "{TransacoesAdicionaisHabilitadas=62}"), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto r = Recargas();
    ASSERT_EQ(r.size(), 3u);
    ASSERT_GT(r[2].size(), 8u);
    EXPECT_EQ((std::vector<std::string>(r[2].begin(), r[2].begin() + 7)),
              (std::vector<std::string>{"805", "10", "00110099998888", "12345", "1500", "", "1"}));
    EXPECT_NE(r[2][7].find("6050000000000001"), std::string::npos);
    bool checksum = false;
    for (const auto& c : r[2])
        checksum |= c == "CHKSUM:T9";
    EXPECT_TRUE(checksum);
    EXPECT_EQ(Pendentes(), 1);
}

// Value and tariff past twelve digits: refused, nothing sent.
TEST_F(RecargaCBTest, AValueAndTariffPastTwelveDigitsAreRefusedUnsent) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ProdutosBradesco({{12345, "VIVO"}}));
    Responde(0, ValoresBradesco(0, 0, 1, {999999999999}));
    Inicia(kIni);
    Telefone();
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "0");
    host->Responde("0");
    EXPECT_EQ(PagaCB(319), -41);
    EXPECT_EQ(Recargas().size(), 2u);
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_EQ(std::count(esperas.begin(), esperas.end(), "Valor invalido"), 1);
}

// The correspondent's top menu leads into the Bradesco top-up (its option enabled by the
// call).
TEST_F(RecargaCBTest, TheTopMenuLeadsIntoTheBradescoTopUp) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, ProdutosBradesco({{12345, "VIVO"}}));
    Responde(0, ValoresBradesco(0, 0, 0, {1500}));
    Responde(0, RegistrosAprovacao());
    Inicia(kIni);
    host->Responde("2"); // "Recarga Celular Bradesco"
    Telefone();
    host->Responde("0");
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                p = "{TransacoesAdicionaisHabilitadas=3005}";
    EXPECT_EQ(CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                             operador.data(), p.data()),
              0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    EXPECT_NE(menus[0].find("2:Recarga Celular Bradesco;"), std::string::npos) << menus[0];
    const auto r = Recargas();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2][0], "805");
    EXPECT_EQ(r[2][1], "11"); // paid in cash: the only form the menu offers
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace
