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
    Prepara(SessaoVenda());
    Responde(0, RegistrosConsultaDebito());
    Responde(0, VendaAprovada());
    Responde(77, Registro('D', B("PAGAMENTO NEGADO")));
    Responde(0, {}); // the sale's undo
    Inicia(kIni);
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
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    std::string cupom = "124", data = "20261227", hora = "101600", operador = "OPER", p = "";
    CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(), operador.data(),
                                   p.data());
    EXPECT_EQ(Com(131, "CONF-VENDA").size(), 1u);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

} // namespace
