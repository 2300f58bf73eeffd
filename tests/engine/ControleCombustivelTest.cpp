// The fuel-control transaction step against the loopback server: the card and its type
// marked by the server ("TCARTAO:6" debit, "TCARTAO:7" credit) choose the request; without
// either nothing is sent.
#include "engine/ProdutosCombustivel.h"
#include "messages/AuxiliarRespostas.h"
#include "messages/BaseConexaoTeste.h"
#include "messages/DiretivasColeta.h"
#include "session/ArmazemCampos.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

namespace {

using namespace aux;

// Checks which request the fuel-control step sends, and that it sends none when data is missing.
// The fixture scripts an opening and one answer, connects, and sets the network code; a test then
// stores the card and marks its type before running the step. The results are read from the
// server's received frames and from what the host was shown.
class ControleCombustivelTest : public BaseConexaoTeste {
  protected:
    void TearDown() override {
        EncerraTransacao();
        BaseConexaoTeste::TearDown();
    }
    // The answer is built later, when the request arrives, so its lambda keeps its own copy of the
    // records.
    void Prepara(const Bytes& registros) {
        servidor.Aceita()
            .RespondeAbertura([](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
            })
            .Recebe()
            .Responde([=](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, 0, registros);
            });
        servidor.Inicia();
        ConfiguraLista("127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                       "[Navro]\r\nTempoEsperaConexao=1\r\n");
        ReiniciaEstadoTransacao();
        ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
        // Comes back as "15" in the first field of the request.
        DefineCodigoRede(15);
    }
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (r.quadro.size() > 3 && r.quadro[3] != 1) p.push_back(r);
        return p;
    }
    ServidorNavroFalso servidor;
};

TEST_F(ControleCombustivelTest, ADebitCardGoesAsRequest41WithItsTextAndReceipt) {
    Prepara(Registro('D', B("ABASTECIMENTO LIBERADO")) + Registro('I', B("VIA CLIENTE")));
    ArmazenaCampo(14, "6000000000000001");
    // Stands for the server's debit mark; without it the step would stop with -41.
    DiretivasColeta().CartaoTipo6 = 1;
    EXPECT_EQ(ExecutaControleCombustivel(nullptr), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].quadro[3], 41);
    const auto campos = Campos(p[0].quadro);
    ASSERT_GE(campos.size(), 5u);
    EXPECT_EQ(campos[0], "15");
    EXPECT_EQ(campos[2], "6000000000000001");
    EXPECT_EQ(campos[3], "");
    EXPECT_EQ(campos[4], "FUELCTRL:1;");
    const auto textos = Textos(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(textos.begin(), textos.end(), "ABASTECIMENTO LIBERADO"), textos.end());
    bool via = false;
    // The receipt must arrive as a result of type 121, not just as a message.
    for (const auto& r : host->resultados)
        via = via || (r.tipoCampo == 121 && r.texto.find("VIA CLIENTE") != std::string::npos);
    EXPECT_TRUE(via);
}

TEST_F(ControleCombustivelTest, WithoutCardOrTypeNothingIsSent) {
    // The card alone is not enough: both calls return -41, and each shows the operator one
    // message.
    Prepara({});
    EXPECT_EQ(ExecutaControleCombustivel(nullptr), -41); // no card
    ArmazenaCampo(14, "6000000000000001");
    EXPECT_EQ(ExecutaControleCombustivel(nullptr), -41); // no type
    EXPECT_TRUE(Pedidos().empty());
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA).size(), 2u);
}

} // namespace
