// DARF and GPS at the correspondent through the C API: the document typed field by field, the
// total confirmed, paid in cash, by cheque or with the bank's debit card, and reversed.
#include "banking/BaseCB.h"

#include "foundation/biblsalvadados.h"
#include "messages/AuxiliarRespostas.h"

namespace {

using namespace cb;

const std::string kTrilha2 = "6050000000000001=28121010000";
const std::string kPinPadHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";
const std::string kHabilita = "{TransacoesAdicionaisHabilitadas=3057;3058;3061;3062}";

// The top menu with only the tax options enabled.
enum ItemTopo { kDarf = 2, kGps, kEstornoDarf, kEstornoGps };

enum class Doc { Simples, Preto, Gps };
enum class Forma { Dinheiro, Cheque, Cartao };

// The tax parameters: cash, cheque and CB debit card offered.
Bytes ParametrosTributo(const std::string& flags = "11") {
    return RegistroH("28", {{27, flags}, {32, "1"}}, 40);
}

class TributoCBTest : public BaseCB {
  protected:
    int32_t MenuCB(const std::string& parametros = kHabilita) {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                    p = parametros;
        return CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                              operador.data(), p.data());
    }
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
            for (const char* t : {"12345678000195", "01122026", "1234", "500000", "600", "10000",
                                  "", "150"})
                host->Responde(t);
            break;
        case Doc::Preto:
            host->Responde(std::to_string(kDarf)).Responde("2");
            for (const char* t : {"0", "12345678909", "01122026", "1234", "", "31122026", "10000",
                                  "", "150"})
                host->Responde(t);
            break;
        case Doc::Gps:
            host->Responde(std::to_string(kGps));
            for (const char* t : {"2100", "122026", "12345678901", "10000", "", "150"})
                host->Responde(t);
            break;
        }
    }
    void Forma(Forma f) {
        switch (f) {
        case Forma::Dinheiro:
            host->RespondeComando(CMD_MENU, "1").RespondeComando(CMD_COLETA_VALOR, "20000");
            break;
        case Forma::Cheque:
            host->RespondeComando(CMD_MENU, "2").RespondeComando(
                CMD_COLETA_CHEQUE, "1:2379050<4004188>1000560601234:");
            break;
        case Forma::Cartao:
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
};

struct CasoPagamento {
    const char* nome;
    Doc doc;
    enum Forma forma;
    const char* subcodigo;
};

class PagamentoTributoCBTest : public TributoCBTest,
                               public ::testing::WithParamInterface<CasoPagamento> {};

TEST_P(PagamentoTributoCBTest, SendsTheDocumentTheTotalAndThePaymentForm) {
    const CasoPagamento& c = GetParam();
    Servidor();
    Abertura();
    Responde(0, {}); // the confirmation
    Inicia(kPinPadHost);
    Documento(c.doc);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    Forma(c.forma);
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // The total asked for confirmation.
    const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    ASSERT_FALSE(perguntas.empty());
    EXPECT_NE(perguntas[0].dados.find("R$ 101,50"), std::string::npos) << perguntas[0].dados;
    const auto campos = Pedido(c.subcodigo);
    ASSERT_FALSE(campos.empty());
    std::vector<std::string> esperado;
    switch (c.doc) {
    case Doc::Simples:
        esperado = {"1",   "20261201", "J",   "12345678000195", "1234", "500000",
                    "600", "10000",    "",    "150",            "10150"};
        break;
    case Doc::Preto:
        esperado = {"1", "20261201", "F", "12345678909", "1234", "", "20261231",
                    "10000", "", "150", "10150"};
        break;
    case Doc::Gps:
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
        esperado.insert(esperado.end(), {"0", "237905040041881000560601234", "VRS:001"});
        EXPECT_EQ(campos, esperado);
        break;
    case Forma::Cartao: {
        ASSERT_EQ(campos.size(), esperado.size() + 5);
        EXPECT_EQ(std::vector<std::string>(campos.begin(), campos.begin() + esperado.size()),
                  esperado);
        EXPECT_EQ(campos[esperado.size()], "1");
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

} // namespace
