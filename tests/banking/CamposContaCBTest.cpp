// The account services' small checks on the field store: the GPS competence, the
// transfer's value limit, the security-code switch of an INSS debit and the account key.
#include "banking/ContaCB.h"
#include "banking/ParametrosCB.h"
#include "session/ArmazemCampos.h"
#include "session/PassoFluxo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class CamposContaCBTest : public ::testing::Test {
  protected:
    void TearDown() override { LiberaTodosCampos(); }
    PassoFluxo Passo(int32_t slot) {
        PassoFluxo p{};
        p.IndiceCampo = slot;
        return p;
    }
};

TEST_F(CamposContaCBTest, TheGpsCompetenceIsSixDigitsOfMonth1To13AndYearFrom1900) {
    const std::pair<const char*, bool> casos[] = {
        {"132026", true},  {"011900", true},  {"002026", false}, {"142026", false},
        {"121899", false}, {"ab1990", false}, {"12202", false},  {"1220266", false},
    };
    for (const auto& [texto, aceito] : casos) {
        ASSERT_EQ(ArmazenaCampo(200, texto), 0);
        PassoFluxo p = Passo(200);
        EXPECT_EQ(ValidaCompetenciaGpsCB(&p), aceito ? RET_PROXIMO : RET_REPETE) << texto;
    }
}

TEST_F(CamposContaCBTest, TheTransferValueMustStayBelowTheLimit) {
    PassoFluxo p = Passo(365);
    ASSERT_EQ(ArmazenaCampo(365, "100000"), 0);
    EXPECT_EQ(ValidaValorTransferenciaCB(&p), RET_PROXIMO); // no limit
    ASSERT_EQ(ArmazenaCampo(368, "100000"), 0);
    EXPECT_EQ(ValidaValorTransferenciaCB(&p), RET_REPETE);
    ASSERT_EQ(ArmazenaCampo(365, "99999"), 0);
    EXPECT_EQ(ValidaValorTransferenciaCB(&p), RET_PROXIMO);
    ASSERT_EQ(ArmazenaCampo(365, "1234567890123"), 0); // 13 digits
    EXPECT_EQ(ValidaValorTransferenciaCB(&p), RET_REPETE);
}

TEST_F(CamposContaCBTest, TheAccountKeyIsPaddedAndNeedsAgencyAccountAndDigit) {
    EXPECT_EQ(MontaChaveContaCB(nullptr), -41);
    ASSERT_EQ(ArmazenaCampo(123, "12"), 0);
    ASSERT_EQ(ArmazenaCampo(75, "345"), 0);
    ASSERT_EQ(ArmazenaCampo(125, "6"), 0);
    EXPECT_EQ(MontaChaveContaCB(nullptr), RET_PROXIMO);
    EXPECT_EQ(std::string(ObtemCampo(109)), "0000012 000000000034506");
    ASSERT_EQ(ArmazenaCampo(74, "1"), 0);
    ASSERT_EQ(ArmazenaCampo(124, "X"), 0);
    EXPECT_EQ(MontaChaveContaCB(nullptr), RET_PROXIMO);
    EXPECT_EQ(std::string(ObtemCampo(109)), "0010012X000000000034506");
}

// The switch follows the account chosen each time: back from an INSS debit to a current
// account asks for the code again.
TEST_F(CamposContaCBTest, TheSecurityCodeFollowsTheDebitedAccountEachTime) {
    ASSERT_EQ(ArmazenaCampo(366, "3"), 0);
    EXPECT_EQ(DesabilitaCodigoSegurancaInssCB(nullptr), RET_PROXIMO);
    EXPECT_EQ(ParametrosCB().codigoSeguranca, 0);
    ASSERT_EQ(ArmazenaCampo(366, "1"), 0);
    EXPECT_EQ(DesabilitaCodigoSegurancaInssCB(nullptr), RET_PROXIMO);
    EXPECT_EQ(ParametrosCB().codigoSeguranca, 1);
}

} // namespace
