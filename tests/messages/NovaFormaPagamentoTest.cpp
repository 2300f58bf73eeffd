// New payment form data: the service read for the running function, the text built from
// the 'H' record, and a text that does not fit its output.
#include "messages/NovaFormaPagamento.h"
#include "session/ArmazemCampos.h"
#include "messages/AuxiliarRespostas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks how a service text such as "2:4-9" is matched to the running function and turned into an
// NFPAG text. The state lives outside the fixture, so each test starts from an initialised form
// and ends with the function code back at 0.
class NovaFormaPagamentoTest : public ::testing::Test {
  protected:
    void SetUp() override { InicializaNovaFormaPagamento(); }
    void TearDown() override {
        EncerraTransacao();
        DefineCodigoFuncaoAtual(0);
    }
    // The function code is set first because saving with flag 0 picks that function's entry
    // straight away.
    void Servico(int32_t funcao, const char* texto) {
        DefineCodigoFuncaoAtual(funcao);
        SalvaServicoNovaFormaPagamento(static_cast<int32_t>(std::strlen(texto)), texto, 0);
    }
    const std::string h = aux::RegistroHAprovacao();
};

TEST_F(NovaFormaPagamentoTest, TheServiceOfTheRunningFunctionListsItsCodes) {
    // Function 2 skips the "3:" entry. Codes 4 and 9 are counted; 13 is not, and its bracketed
    // text goes to field 326.
    Servico(2, "3:4-9;2:4-9-13(texto)");
    EXPECT_EQ(ModalidadeNovaFormaPagamento(), 2);
    EXPECT_EQ(QuantidadeCodigosNovaFormaPagamento(), 2);
    ASSERT_NE(ObtemCampo(326), nullptr);
    EXPECT_STREQ(ObtemCampo(326), "texto");
    char saida[128];
    ASSERT_EQ(MontaDadosNovaFormaPagamento(saida, sizeof saida, "", "LOJA", "1000", h.c_str(), 0),
              0);
    // 'H': authorisation at 77-82, positions 21-35.
    EXPECT_STREQ(saida,
                 ("|NFPAG:2:1000:4:" + h.substr(77, 6) + "-9:" + h.substr(21, 15) + ";|").c_str());
}

TEST_F(NovaFormaPagamentoTest, AnotherFunctionSetsNothingAndTheBuildFails) {
    Servico(3, "2:4-9-13(texto)");
    EXPECT_EQ(ModalidadeNovaFormaPagamento(), -1);
    char saida[128];
    EXPECT_EQ(MontaDadosNovaFormaPagamento(saida, sizeof saida, "", "LOJA", "1000", h.c_str(), 0),
              -1);
}

TEST_F(NovaFormaPagamentoTest, AnOutputTooSmallGivesMinus1AndTheSavedFormWorks) {
    Servico(2, "2:4-7-99");
    // "|NFPAG:2:1000" alone takes 13 characters, so 12 bytes cannot hold the result.
    char pequeno[12];
    EXPECT_EQ(
        MontaDadosNovaFormaPagamento(pequeno, sizeof pequeno, "", "LOJA", "1000", h.c_str(), 0),
        -1);
    // The saved service is parsed when building; the state is reset after.
    const char* servico = "2:6-10";
    SalvaServicoNovaFormaPagamento(static_cast<int32_t>(std::strlen(servico)), servico, 1);
    // Initialising after the save shows that the build with flag 1 works from the saved text, not
    // from values parsed earlier.
    InicializaNovaFormaPagamento();
    char saida[64];
    ASSERT_EQ(MontaDadosNovaFormaPagamento(saida, sizeof saida, "seis", "LOJA", "dez", nullptr, 1),
              0);
    // Code 6 takes the "seis" argument and code 10 the amount; with flag 1 there are no enclosing
    // bars.
    EXPECT_STREQ(saida, "NFPAG:2:dez:6:seis-10:dez;");
    EXPECT_EQ(ModalidadeNovaFormaPagamento(), -1);
}

} // namespace
