// The services a module finds in the engine's and the messages layer's headers: every one
// reachable, and the marks a module sets doing what the engine promises (the embedded card
// payment continuing its flow, the nested sale's receipts held back) and the accessors.
#include "support/SondaModulos.h"

#include "support/HostRoteirizado.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int32_t FimZero(PassoFluxo*) {
    return 0;
}
int32_t FimSete(PassoFluxo*) {
    return 7;
}
PassoFluxo Fim(FuncaoPasso f) {
    return {PASSO_FIM, 0, 0, 0, 0, 0, 0, nullptr, f, nullptr, nullptr};
}

TEST(SondaModulos, EveryServiceOfTheHeadersIsThere) {
    for (std::size_t i = 0; i < sonda_modulos::kQuantidadeServicos; ++i)
        EXPECT_NE(sonda_modulos::kServicos[i], nullptr) << i;
}

TEST(SondaModulos, AnEmbeddedCardPaymentGoesOnAtItsContinuation) {
    HostRoteirizado host;
    ReiniciaEstadoTransacao();
    PassoFluxo continuacao[] = {Fim(FimSete)};
    PassoFluxo cartao[] = {Fim(FimZero)};
    // Without the flag the slot is not taken.
    MarcasDosModulos().continuacaoEmbutida = continuacao;
    EXPECT_EQ(InterpretaFluxo(cartao), 0);
    MarcasDosModulos().PagamentoServicoComCartao = 1;
    EXPECT_EQ(InterpretaFluxo(cartao), 7);
    // Taken once.
    EXPECT_EQ(MarcasDosModulos().continuacaoEmbutida, nullptr);
    EXPECT_EQ(InterpretaFluxo(cartao), 0);
    // A failed card flow ends there.
    PassoFluxo recusa[] = {Fim(FimSete)};
    MarcasDosModulos().continuacaoEmbutida = continuacao;
    EXPECT_EQ(InterpretaFluxo(recusa), 7);
    EXPECT_NE(MarcasDosModulos().continuacaoEmbutida, nullptr);
    ReiniciaEstadoTransacao();
    EXPECT_EQ(MarcasDosModulos().PagamentoServicoComCartao, 0);
    EXPECT_EQ(MarcasDosModulos().continuacaoEmbutida, nullptr);
    EncerraTransacao();
}

TEST(SondaModulos, MarksAndAccessorsStartEveryCallAtTheirReset) {
    ReiniciaEstadoTransacao();
    EXPECT_EQ(TipoCartaoConsultaBin(), -1);
    EXPECT_EQ(MaximoProdutosPRODX(), 1);
    EXPECT_EQ(LimpaOpcoesPlano(nullptr), RET_PROXIMO);
    DefineMarcasVendaAninhada(1, 1, 1);
    EXPECT_EQ(IndicadoresResposta().RetemComprovante, 1);
    DefineAcumulaComprovante(1);
    EXPECT_EQ(IndicadoresResposta().ComprovanteNoModulo, 1);
    MarcasDosModulos().operacaoBancariaSC5000 = 1;
    ReiniciaEstadoTransacao();
    const MarcasModulos& m = MarcasDosModulos();
    EXPECT_EQ(m.vendaAninhadaRetemComprovantes + m.vendaAninhadaPreservaCorrespondente +
                  m.vendaAninhadaTerceira + m.operacaoBancariaSC5000,
              0);
    EXPECT_EQ(IndicadoresResposta().RetemComprovante, 0);
    EXPECT_EQ(IndicadoresResposta().ComprovanteNoModulo, 0);
    EXPECT_EQ(m.AcumulaComprovante, 0);
    EncerraTransacao();
}

} // namespace
