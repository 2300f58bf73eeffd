// A bill paid by debit card through a separate sale, through the C API: the card's network
// checked against the session's lists, the sale under its network's store code, the
// correspondent payment after it, and the sale undone alone when the payment fails or the
// process dies between the two.
#include "banking/BaseCB.h"

#include "messages/Pendente.h"
#include "session/EstadoPersistente.h"

#include <algorithm>

namespace {

using namespace cb;

const std::string kTrilha = "4000000000000002=28121010000";
const std::string kIni = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                         "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n"
                         "[CorrespondenteBancario]\r\nColetaCodigoSeguranca=0\r\n";

// The debit through a sale (subcode 13) and the records given.
Bytes SessaoVenda(Bytes mais = {}) {
    return SessaoAceita(2, 10, RegistroH("13", {{27, "1"}}, 28) + mais);
}

// The sale's approval: its confirmation data and both copies.
Bytes VendaAprovada() {
    return Registro('Z', B("CONF-VENDA")) + Registro('H', B(RegistroHAprovacao())) +
           Registro('I', B("VIA CLIENTE VENDA")) + Registro('/', {}) +
           Registro('I', B("VIA LOJA VENDA"));
}

struct Quadro {
    CabecalhoRequisicao c;
    std::vector<std::string> campos;
};

class VendaDebitoCBTest : public BaseCB {
  protected:
    // Session, bar code and document answered; the bill typed and the debit option chosen,
    // the card and PIN on the host-driven PIN pad.
    void Prepara(Bytes sessao) {
        Abertura();
        Responde(0, sessao);
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(1000, "111"));
    }
    // The sale approved, the payment refused (77) and the sale's undo answered.
    void PreparaRecusa() {
        Prepara(SessaoVenda());
        Responde(0, RegistrosConsultaDebito());
        Responde(0, VendaAprovada());
        Responde(77, Registro('D', B("PAGAMENTO NEGADO")));
        Responde(0, {}); // the sale's undo
        Inicia(kIni);
    }
    void Opera() {
        Documento(kBarras1, "", "1000");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
        host->RespondeComando(CMD_MENU, "2"); // the card menu has only "Magnetico"
        host->RespondeComando(CMD_LE_TRILHAS, kTrilha).RespondeComando(CMD_LE_TRILHAS, "");
        host->RespondeComando(CMD_LE_SENHA, "1234");
    }
    std::vector<Quadro> Quadros() const {
        std::vector<Quadro> v;
        for (const auto& r : servidor.RecebidasSemServico49()) {
            Quadro q{LeCabecalhoRequisicao(r), Campos(r.quadro)};
            if (q.c.requisicao == 1 && q.c.mensagem == 1) continue;
            v.push_back(q);
        }
        return v;
    }
    // The frames of that message kind whose data hold the text.
    std::vector<Quadro> Com(uint8_t mensagem, const std::string& texto) const {
        std::vector<Quadro> v;
        for (const auto& q : Quadros()) {
            const std::string d(q.c.dados.begin(), q.c.dados.end());
            if (q.c.mensagem == mensagem && d.find(texto) != std::string::npos) v.push_back(q);
        }
        return v;
    }
    std::vector<Quadro> Vendas() const {
        std::vector<Quadro> v;
        for (const auto& q : Quadros())
            if (q.c.mensagem == 1 && q.c.requisicao != 242 && q.c.requisicao != 21) v.push_back(q);
        return v;
    }
};

TEST_F(VendaDebitoCBTest, ACardOfANetworkNotAllowedIsRefusedBeforeTheSale) {
    // Networks 001 and 015 known, only 001 allowed.
    Prepara(SessaoVenda(RegistroH("18", {{27, "02001015"}, {35, "01001"}}, 40)));
    Responde(0, RegistrosConsultaDebito());
    Inicia(kIni);
    Opera();
    EXPECT_EQ(PagaCB(702), -41);
    EXPECT_NE(std::find(Mostrados(CMD_MENSAGEM_ESPERA).begin(),
                        Mostrados(CMD_MENSAGEM_ESPERA).end(), "Rede Nao Permitida"),
              Mostrados(CMD_MENSAGEM_ESPERA).end());
    EXPECT_TRUE(Vendas().empty());
    EXPECT_TRUE(PedidosCB("28").empty());
    EXPECT_EQ(Pendentes(), 0);
}

// The network's store code: the sale goes under it, the payment under the configured one and
// names it; the host's confirmation sends each under the code it was made with.
TEST_F(VendaDebitoCBTest, TheSaleGoesUnderItsNetworksStoreCodeAndThePaymentNamesIt) {
    Prepara(SessaoVenda(RegistroH("12", {{27, "015LOJA0777"}}, 38)));
    Responde(0, RegistrosConsultaDebito());
    Responde(0, RegistrosConsultaDebito());
    Responde(0, VendaAprovada());
    Responde(0, PagamentoAprovado(1));
    Responde(0, {}); // the sale's confirmation
    Responde(0, {}); // the payment's
    Inicia(kIni);
    Opera();
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto vendas = Vendas();
    ASSERT_EQ(vendas.size(), 1u);
    EXPECT_EQ(vendas[0].c.loja, "LOJA0777");
    const auto pagamento = PedidosCB("28");
    ASSERT_EQ(pagamento.size(), 1u);
    const auto campos = Operacao(pagamento[0]);
    // The documents block (count, four amounts, identification, due date), then the data.
    ASSERT_GE(campos.size(), 9u);
    const std::string dados = campos[7];
    EXPECT_EQ(dados.rfind("4:1000:15:", 0), 0u) << dados;
    ASSERT_GE(dados.size(), 9u);
    EXPECT_EQ(dados.substr(dados.size() - 9), ":LOJA0777") << dados;
    for (const auto& q : Quadros()) {
        if (q.c.requisicao == 242) {
            EXPECT_NE(q.c.loja, "LOJA0777");
        }
    }
    EXPECT_EQ(Pendentes(), 2);
    Finaliza(1);
    const auto confirmacaoVenda = Com(130, "CONF-VENDA");
    ASSERT_EQ(confirmacaoVenda.size(), 1u);
    EXPECT_EQ(confirmacaoVenda[0].c.loja, "LOJA0777");
    const auto confirmacaoCB = Com(130, "CONF-CB");
    ASSERT_EQ(confirmacaoCB.size(), 1u);
    EXPECT_NE(confirmacaoCB[0].c.loja, "LOJA0777");
    EXPECT_EQ(Contagem(131), 0);
}

// A refused payment undoes the sale, and only it: another payment of the coupon still waits
// for the host.
TEST_F(VendaDebitoCBTest, ARefusedPaymentUndoesOnlyThatSale) {
    PreparaRecusa();
    ASSERT_EQ(DefineDadosVenda("20261227", "101500", "123", "OPER", "", "", ""), 0);
    ASSERT_EQ(InsereConfirmacaoPendente(0, 20, 15, "CONF-OUTRA", 10, "500", "3", 1, "", nullptr),
              0);
    Opera();
    EXPECT_EQ(PagaCB(702), 77);
    EXPECT_EQ(Vendas().size(), 1u);
    EXPECT_EQ(PedidosCB("28").size(), 1u);
    EXPECT_EQ(Com(131, "CONF-VENDA").size(), 1u);
    EXPECT_EQ(Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 1);
    RegistroConfirmacao r{};
    ASSERT_NE(ObtemConfirmacao(&r, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.dados), "CONF-OUTRA");
    EXPECT_EQ(r.status, kDecisaoPendente);
}

// Several receipts per coupon (MultiplosCupons): the sale's copies wait for the payment and
// reach the host after its approval stands and before its results; without it the sale
// delivers its own. Either way every copy once.
class ComprovantesVendaCBTest : public VendaDebitoCBTest,
                                public ::testing::WithParamInterface<int32_t> {
  protected:
    // The library configured again with the call's MultiplosCupons, a new host.
    void ComMultiplosCupons(int32_t multiplos) {
        std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                    loja = "LOJA0001", terminal = "TERM0001",
                    parametros = "[MultiplosCupons=" + std::to_string(multiplos) + "]";
        ASSERT_EQ(ConfiguraIntNavroEx(enderecos.data(), loja.data(), terminal.data(), 0,
                                      parametros.data(), ColetaNulaTeste, ResultadoNuloTeste),
                  0);
        NovoHost();
    }
};

TEST_P(ComprovantesVendaCBTest, EachReceiptReachesTheHostOnceInItsOrder) {
    const int32_t multiplos = GetParam();
    Prepara(SessaoVenda());
    Responde(0, RegistrosConsultaDebito());
    Responde(0, VendaAprovada());
    Responde(0, PagamentoAprovado(1));
    Responde(0, {});
    Responde(0, {});
    Inicia(kIni);
    ComMultiplosCupons(multiplos);
    Opera();
    ASSERT_EQ(PagaCB(702), 0);
    EXPECT_EQ(Resultados(121),
              (std::vector<std::string>{"VIA CLIENTE VENDA\n", "VIA CLIENTE CB\n"}));
    EXPECT_EQ(Resultados(122), (std::vector<std::string>{"VIA LOJA VENDA\n", "VIA LOJA CB\n"}));
    const auto ordem = OrdemResultados();
    const auto posicao = [&](int32_t tipo) {
        return std::find(ordem.begin(), ordem.end(), tipo) - ordem.begin();
    };
    // The payment's approval (its 161, the last one: the sale hands its own first).
    const auto aprovacao = ordem.rend() - std::find(ordem.rbegin(), ordem.rend(), 161) - 1;
    // The sale's customer copy against the payment's approval and its form (608).
    if (multiplos) {
        EXPECT_LT(aprovacao, posicao(121));
        EXPECT_LT(posicao(121), posicao(608));
    } else {
        EXPECT_LT(posicao(121), aprovacao);
    }
    Finaliza(1);
    EXPECT_EQ(Com(130, "CONF-VENDA").size(), 1u);
    EXPECT_EQ(Com(130, "CONF-CB").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(MultiplosCupons, ComprovantesVendaCBTest, ::testing::Values(0, 1));

// With the sale's copies held, a refused payment leaves the host without them: the sale they
// tell of is undone.
TEST_F(ComprovantesVendaCBTest, HeldSaleReceiptsOfARefusedPaymentNeverReachTheHost) {
    PreparaRecusa();
    ComMultiplosCupons(1);
    Opera();
    EXPECT_EQ(PagaCB(702), 77);
    EXPECT_TRUE(Resultados(121).empty());
    EXPECT_TRUE(Resultados(122).empty());
    EXPECT_EQ(Com(131, "CONF-VENDA").size(), 1u);
}

int32_t marcadas = 0;

void ParaNoPagamento(EtapaPendente etapa) {
    // The sale's approval is recorded first; the payment's approval stops before its record.
    if (etapa == EtapaPendente::RequisicaoMarcada && ++marcadas == 2) ParaFilhoCB("pagamento");
}

// The process dies after the sale's approval, with the payment approved by the server but
// not recorded: the next call undoes both, each once, and the host's decision confirms
// neither.
TEST_F(VendaDebitoCBTest, KilledBetweenTheSaleAndThePaymentBothAreUndone) {
    Prepara(SessaoVenda());
    Responde(0, RegistrosConsultaDebito());
    Responde(0, VendaAprovada());
    Responde(0, PagamentoAprovado(1));
    Abertura();
    Responde(0, {});
    Responde(0, {});
    Responde(0, SessaoAceita());
    Inicia(kIni);
    marcadorQuedaCB = pasta.arquivo("parou");
    Opera();
    ASSERT_EQ(MataFilhoCB([this] {
                  marcadas = 0;
                  DefineObservadorEtapaPendente(ParaNoPagamento);
                  return PagaCB(702);
              }),
              "pagamento");
    // The host's decision of the coupon comes first: nothing of it is confirmed.
    Finaliza(1);
    ProximaChamadaCB();
    EXPECT_EQ(Com(131, "CONF-VENDA").size(), 1u);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// The sale's request taken and the link dropped, the process gone before its undo: the next
// process undoes it under the store code it went out with.
TEST_F(VendaDebitoCBTest, AnUnansweredSaleIsUndoneUnderItsOwnStoreCode) {
    Prepara(SessaoVenda(RegistroH("12", {{27, "015LOJA0777"}}, 38)));
    Responde(0, RegistrosConsultaDebito());
    Responde(0, RegistrosConsultaDebito());
    SemResposta();
    Abertura();
    Responde(0, {}); // the undo
    Responde(0, SessaoAceita());
    Inicia(kIni);
    marcadorQuedaCB = pasta.arquivo("parou");
    Opera();
    EXPECT_NE(MataFilhoCB([this] { return PagaCB(702); }), "0");
    ProximaChamadaCB();
    std::vector<Quadro> desfeitos;
    for (const auto& q : Quadros())
        if (q.c.mensagem == 2) desfeitos.push_back(q);
    ASSERT_EQ(desfeitos.size(), 1u);
    EXPECT_EQ(desfeitos[0].c.loja, "LOJA0777");
    EXPECT_NE(desfeitos[0].c.requisicao, 242);
}

} // namespace

namespace {

using namespace cb;

const std::string kIniFininvest =
    kIni + "[PagamentoContas]\r\nHabilitaPagamentoContasFininvest=1\r\n";

// The reversal record and the reversal's confirmation data.
Bytes EstornoAprovado() {
    std::string r = "02....AUT2......000000054321NSU777001";
    r.resize(100, ' ');
    return Registro('h', B(r)) + Registro('Z', B("CONF-EST")) +
           Registro('I', B("VIA CLIENTE EST")) + Registro('/', {}) +
           Registro('I', B("VIA LOJA EST"));
}

class EstornoVendaDebitoCBTest : public VendaDebitoCBTest {
  protected:
    // Both sessions, then the list of the forms the bill was paid with.
    void Prepara(const std::string& formas) {
        Abertura();
        Responde(0, SessaoVenda());
        Responde(0, SessaoAceita());
        Responde(0, Registro('A', B("3600" + formas)));
    }
    // Top menu: the Fininvest reversal of a contract, paid by debit card.
    void Opera() {
        host->RespondeComando(CMD_MENU, "4").RespondeComando(CMD_MENU, "4");
        host->RespondeComando(CMD_COLETA_CAMPO, "CTR123");
        host->RespondeComando(CMD_COLETA_VALOR, "2000");
        host->RespondeComando(CMD_COLETA_CAMPO, "10012027")
            .RespondeComando(CMD_COLETA_CAMPO, "777777");
        host->RespondeComando(CMD_MENU, "3"); // Cartao de Debito
        host->RespondeComando(CMD_LE_TRILHAS, kTrilha).RespondeComando(CMD_LE_TRILHAS, "");
        host->RespondeComando(CMD_LE_SENHA, "1234");
    }
};

TEST_F(EstornoVendaDebitoCBTest, TheReversalThenTheSalesCardCancellationUnderItsStoreCode) {
    Prepara("1:500:::2712:;4:02000:15:DOC123:2712:NSU9:LOJA0777;");
    Responde(0, EstornoAprovado());
    Responde(0, RegistrosConsultaDebito());
    Responde(0, RegistrosAprovacao());
    Responde(0, {}); // the confirmations
    Responde(0, {});
    Inicia(kIniFininvest);
    Opera();
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto estorno = PedidosCB("53");
    ASSERT_EQ(estorno.size(), 1u);
    EXPECT_EQ(estorno[0].Grupo(), "2");
    EXPECT_NE(estorno[0].dados.find("777777"), std::string::npos);
    // The sale's amount compared as a number; its document and its date with the year.
    const auto cancelamentos = Vendas();
    ASSERT_EQ(cancelamentos.size(), 1u);
    EXPECT_EQ(cancelamentos[0].c.loja, "LOJA0777");
    const auto& c = cancelamentos[0].campos;
    ASSERT_GE(c.size(), 6u);
    EXPECT_EQ(c[0], "15");
    EXPECT_EQ(c[3], "2000");
    EXPECT_EQ(c[4], "DOC123");
    EXPECT_EQ(c[5].substr(0, 4), "2712");
    EXPECT_EQ(c[5].size(), 8u);
    for (const auto& q : Quadros()) {
        if (q.c.requisicao == 242) {
            EXPECT_NE(q.c.loja, "LOJA0777");
        }
    }
    // The receipts are the card cancellation's: the reversal's are not delivered.
    const auto vias = Resultados(122);
    EXPECT_EQ(std::count(vias.begin(), vias.end(), "VIA LOJA EST"), 0);
    // Both wait for the host: the reversal handed back by the cancellation's approval.
    EXPECT_EQ(Pendentes(), 2);
    Finaliza(1);
    EXPECT_EQ(Com(130, "CONF-EST").size(), 1u);
    const auto confirmacao = Com(130, "CONF-1");
    ASSERT_EQ(confirmacao.size(), 1u);
    EXPECT_EQ(confirmacao[0].c.loja, "LOJA0777");
}

int32_t marcadasEstorno = 0;

void ParaNoCancelamento(EtapaPendente etapa) {
    // The reversal's approval is recorded first; the card cancellation's stops before its
    // record.
    if (etapa == EtapaPendente::RequisicaoMarcada && ++marcadasEstorno == 2)
        ParaFilhoCB("cancelamento");
}

// The process dies between the reversal and the card cancellation: the next call undoes
// both, and the host's decision confirms neither.
TEST_F(EstornoVendaDebitoCBTest, KilledBetweenTheReversalAndTheCardCancellationBothAreUndone) {
    Prepara("4:2000:15:DOC123:2712:LOJA0777;");
    Responde(0, EstornoAprovado());
    Responde(0, RegistrosConsultaDebito());
    Responde(0, RegistrosAprovacao());
    Abertura();
    Responde(0, {});
    Responde(0, {});
    Responde(0, SessaoAceita());
    Inicia(kIniFininvest);
    marcadorQuedaCB = pasta.arquivo("parou");
    Opera();
    ASSERT_EQ(MataFilhoCB([this] {
                  marcadasEstorno = 0;
                  DefineObservadorEtapaPendente(ParaNoCancelamento);
                  return PagaCB(310);
              }),
              "cancelamento");
    Finaliza(1);
    ProximaChamadaCB();
    EXPECT_EQ(Com(131, "CONF-EST").size(), 1u);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    // The cancellation's undo goes under the sale's store code.
    for (const auto& q : Quadros()) {
        if (q.c.mensagem == 2) {
            EXPECT_EQ(q.c.loja, "LOJA0777");
        }
    }
}

// A refused card cancellation undoes the reversal: the bill stays paid.
TEST_F(EstornoVendaDebitoCBTest, ARefusedCardCancellationUndoesTheReversal) {
    Prepara("4:2000:15:DOC123:2712:LOJA0777;");
    Responde(0, EstornoAprovado());
    Responde(0, RegistrosConsultaDebito());
    Responde(51, Registro('D', B("CANCELAMENTO NEGADO")));
    Responde(0, {}); // the reversal's undo
    Inicia(kIniFininvest);
    Opera();
    EXPECT_NE(PagaCB(310), 0);
    EXPECT_EQ(PedidosCB("53").size(), 1u);
    EXPECT_EQ(Com(131, "CONF-EST").size(), 1u);
    EXPECT_EQ(Pendentes(), 0);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 0);
}

// The list of forms read in mode 0: a sale of another amount or a date not of four digits
// is refused before anything is reversed.
class ListaFormasCBTest : public EstornoVendaDebitoCBTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(ListaFormasCBTest, IsRefusedBeforeTheReversal) {
    Prepara(GetParam());
    Inicia(kIniFininvest);
    Opera();
    EXPECT_EQ(PagaCB(310), -41);
    EXPECT_TRUE(PedidosCB("53").empty());
    EXPECT_EQ(Pendentes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, ListaFormasCBTest,
                         ::testing::Values("4:1999:15:DOC123:2712:LOJA0777;",
                                           "3:2000:15:DOC123:271:LOJA0777;",
                                           "4:2000:15:DOC123:27A2:LOJA0777;",
                                           "4:2000:15:DOC123:2712:;"));

} // namespace

namespace {

using namespace cb;

// The card reversals inside the correspondent's request: the debit card's own sale ("50",
// from the Fininvest reversal) and the CB debit card ("52", offered by the session).
TEST_F(EstornoVendaDebitoCBTest, ADebitCardReversalCarriesTheSalesCardAmountDocumentAndDate) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, SessaoAceita());
    Responde(0, RegistrosConsultaDebito());
    Responde(0, EstornoAprovado());
    Inicia(kIniFininvest);
    host->RespondeComando(CMD_MENU, "4").RespondeComando(CMD_MENU, "4");
    host->RespondeComando(CMD_COLETA_CAMPO, "CTR123");
    host->RespondeComando(CMD_COLETA_VALOR, "2000");
    host->RespondeComando(CMD_COLETA_CAMPO, "10012027").RespondeComando(CMD_COLETA_CAMPO, "777777");
    host->RespondeComando(CMD_MENU, "3");
    host->RespondeComando(CMD_LE_TRILHAS, kTrilha).RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_COLETA_VALOR, "2000");
    host->RespondeComando(CMD_COLETA_CAMPO, "27122026").RespondeComando(CMD_COLETA_CAMPO, "DOC9");
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    uint16_t palavra = 0;
    std::vector<std::string> campos;
    for (const auto& q : Quadros())
        if (q.c.requisicao == 242 && q.campos.size() > 3 && q.campos[3] == "50") {
            palavra = q.c.palavra;
            campos = q.campos;
        }
    ASSERT_GE(campos.size(), 19u) << ::testing::PrintToString(campos);
    EXPECT_EQ(campos[13], "35");
    EXPECT_EQ(campos[15].rfind("ADM:", 0), 0u);
    EXPECT_EQ(campos[17], "2000");
    EXPECT_EQ(campos[18], std::string("DOC9\x04") + "2712");
    EXPECT_GT(palavra, 0);
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(EstornoVendaDebitoCBTest, ACBDebitCardReversalCarriesTheCardPinAndAccountType) {
    Abertura();
    Responde(0, SessaoAceita(2, 10, RegistroH("05", {{22, "123"}, {25, "11101"}}, 30)));
    Responde(0, EstornoAprovado());
    Inicia(kIni);
    host->RespondeComando(CMD_COLETA_CODIGO_BARRAS, kBarras1)
        .RespondeComando(CMD_COLETA_VALOR, "1000")
        .RespondeComando(CMD_COLETA_CAMPO, "31122026")
        .RespondeComando(CMD_COLETA_CAMPO, "123456")
        .RespondeComando(CMD_COLETA_CAMPO, "27122026");
    host->RespondeComando(CMD_MENU, "3"); // Cartao de debito CB, after cash and cheque
    host->RespondeComando(CMD_MENU, "2"); // savings
    host->RespondeComando(CMD_LE_TRILHAS, kTrilha).RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(PagaCB(316), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_NE(Mostrados(CMD_MENU).at(0).find("3:Cartao de debito CB;"), std::string::npos)
        << Mostrados(CMD_MENU).at(0);
    const auto estorno = PedidosCB("52");
    ASSERT_EQ(estorno.size(), 1u);
    const auto campos = Operacao(estorno[0]);
    ASSERT_GE(campos.size(), 12u) << ::testing::PrintToString(campos);
    EXPECT_EQ(campos[8], "1");
    EXPECT_EQ(campos[11], "2");
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace
