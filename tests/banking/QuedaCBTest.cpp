// A correspondent payment whose process dies on the way: the next process settles it once,
// and a payment whose pending record never reached the disk is undone, never confirmed.
#include "banking/BaseCB.h"

#include "messages/Pendente.h"

namespace {

using namespace cb;

void ParaNaEtapa(EtapaPendente etapa) {
    if (etapa == EtapaPendente::RequisicaoMarcada) ParaFilhoCB("marcada");
}

class QuedaCBTest : public BaseCB {
  protected:
    // The child pays one bill and stops where told; this process then takes the saved state
    // over, as the next run of the host would.
    void PagaNoFilho(bool paraAntesDoRegistro) {
        marcadorQuedaCB = pasta.arquivo("parou");
        Documento(kBarras1, "", "1000");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
        host->RespondeComando(CMD_COLETA_VALOR, "1000");
        ASSERT_EQ(MataFilhoCB([&] {
                      if (paraAntesDoRegistro) DefineObservadorEtapaPendente(ParaNaEtapa);
                      return PagaCB(702);
                  }),
                  paraAntesDoRegistro ? "marcada" : "0");
    }
    void ServidorDoFilho() {
        Abertura();
        Responde(0, SessaoAceita());
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(1000, "100"));
        Responde(0, PagamentoAprovado(1));
    }
};

TEST_F(QuedaCBTest, KilledBeforeThePendingRecordReachedTheDiskThePaymentIsUndone) {
    ServidorDoFilho();
    Abertura();
    Responde(0, {}); // the undo of the unanswered request
    Inicia();
    PagaNoFilho(true);
    Finaliza(1);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
}

TEST_F(QuedaCBTest, KilledAfterTheReceiptsTheHostsDecisionConfirmsItOnce) {
    ServidorDoFilho();
    Abertura();
    Responde(0, {}); // the confirmation
    Inicia();
    PagaNoFilho(false);
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
    EXPECT_EQ(Contagem(2) + Contagem(131), 0);
    EXPECT_EQ(Pendentes(), 0);
}

} // namespace

namespace {

using namespace cb;

TEST_F(QuedaCBTest, ALinkDroppedAfterThePaymentWasTakenLeavesItToBeUndoneOnce) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(1000, "100"));
    servidor.Recebe().Fecha(); // the payment taken, no reply
    Abertura();
    Responde(0, {}); // the undo at the next call
    Inicia();
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_COLETA_VALOR, "1000");
    EXPECT_EQ(PagaCB(702), -5);
    EXPECT_TRUE(Resultados(2).empty());
    EXPECT_TRUE(Resultados(121).empty());
    Finaliza(1);
    Finaliza(1);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
}

} // namespace
