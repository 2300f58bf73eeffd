/*
 * Runs small hand-built step flows through InterpretaFluxo and compares the final result and the
 * order in which steps were visited. A test builds a Caso; Roda installs its scripted answers,
 * wires its jump targets and starts the interpreter, which calls back into Roteirizada or a test's
 * own step function. Step functions receive nothing but the step, so the script, the new target
 * and the sub-flow reach them through file-level pointers that must be set before the run. Further
 * tests cover a target changed during the call, the random number before a final step, the stack
 * limit, nested runs and a null flow.
 */
#include "session/ArmazemCampos.h"
#include "engine/InterpretaFluxo.h"
#include "support/HostRoteirizado.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Steps are named by their IdMensagem; the step function records the visit and answers
// the next scripted result of that step (RET_PROXIMO when none is left).
struct Roteiro {
    // Keyed by IdMensagem and consumed from the front, so a step visited again gets its next
    // answer: {RET_VOLTA_1, RET_VOLTA_1} sends the flow back twice and lets it pass on the third
    // visit.
    std::map<uint32_t, std::deque<int32_t>> resultados;
    std::vector<uint32_t> visitas;
};
Roteiro* roteiro = nullptr;

// The visit is noted before the answer is chosen, so a step that ends the flow still appears in
// visitas.
int32_t Roteirizada(PassoFluxo* passo) {
    roteiro->visitas.push_back(passo->IdMensagem);
    // Indexing creates an empty queue for a step without a script, which then falls into the
    // RET_PROXIMO answer. The reference matters: popping from a copy would repeat the first answer
    // for good.
    auto& fila = roteiro->resultados[passo->IdMensagem];
    if (fila.empty()) return RET_PROXIMO;
    const int32_t r = fila.front();
    fila.pop_front();
    return r;
}

// The initializers are positional and follow the field order of PassoFluxo. The value goes
// seventh, where label steps carry their label number and network jumps the network to compare;
// Roteirizada is the step function.
PassoFluxo Passo(uint32_t tipo, uint32_t id, int32_t valor = 0) {
    return {tipo, id, 0, 0, 0, 0, valor, nullptr, Roteirizada, nullptr, nullptr};
}
// A recording step (type 6: the function collects by itself) and a plain call (type 9).
PassoFluxo Reg(uint32_t id) {
    return Passo(PASSO_COLETA_FUNCAO, id);
}
PassoFluxo Cham(uint32_t id) {
    return Passo(PASSO_CHAMADA, id);
}
PassoFluxo Fim(uint32_t id) {
    return Passo(PASSO_FIM, id);
}

// One flow with its script and the expected outcome. The jump targets are kept as indexes because
// the vector is copied into the table, and pointers taken earlier would still aim at the old
// elements.
struct Caso {
    const char* nome;
    std::vector<PassoFluxo> fluxo;
    std::vector<std::pair<int, int>> desvios; // record -> target record
    std::map<uint32_t, std::deque<int32_t>> resultados;
    std::vector<uint32_t> visitas;
    int32_t resultado;
    // Compared by PASSO_DESVIO_REDE steps; the cases without such a step leave it at -1.
    int32_t rede = -1;
};

// Habilitacao holds the address of a flag, not its value, so these variables must outlive the
// flows that point at them.
int32_t zero = 0;
int32_t dois = 2;

class InterpretaFluxoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ReiniciaEstadoTransacao();
        // Step functions reach the script through this pointer, so it has to be in place before a
        // flow runs; TearDown clears it before the fixture goes away.
        roteiro = &r;
    }
    void TearDown() override {
        EncerraTransacao();
        roteiro = nullptr;
    }
    // Takes the case by non-const reference because it links steps inside the case's own vector.
    // The vector must not grow or move between the linking and the end of the run.
    int32_t Roda(Caso& c) {
        // Replaces the whole script, visits included, so several runs in one test do not add up
        // their visits.
        r = Roteiro{c.resultados, {}};
        for (auto [de, para] : c.desvios) c.fluxo[de].Proximo = &c.fluxo[para];
        DefineCodigoRede(c.rede);
        return InterpretaFluxo(c.fluxo.data());
    }
    Roteiro r;
    HostRoteirizado host;
};

TEST_F(InterpretaFluxoTest, BackRulesLabelsJumpsAndFinals) {
    // Absent from the expected visits and from the recorded steps: RET_VOLTA_1 from step 3 lands
    // on step 1, giving 1, 3, 1, 3, 9.
    PassoFluxo desabilitado = Reg(2);
    desabilitado.Habilitacao = &zero;
    PassoFluxo recusado = Reg(2);
    recusado.Habilitacao = &dois; // any nonzero value enables a step
    // Its function must not be called although it has one, hence the expected visits 1, 9 without
    // 2.
    PassoFluxo tipo20 = Reg(2);
    tipo20.Tipo = 20;
    PassoFluxo tipoAlto = Reg(2);
    tipoAlto.Tipo = 0x106; // only the low byte is the type: 6

    // Unscripted steps answer RET_PROXIMO, so a case lists just its turning points. Steps of type
    // PASSO_FIM are scripted with 0 because their answer becomes the flow's result as it is.
    // Example, "volta 2 nao conta rotulos": steps 1 and 2 are recorded, the label is not, so two
    // back from step 3 is step 1 and the visits are 1, 2, 3, 1, 2, 3, 9.
    std::vector<Caso> casos = {
        {"proximo ate o fim", {Reg(1), Cham(2), Fim(9)}, {}, {{9, {0}}}, {1, 2, 9}, 0},
        {"volta 1 no primeiro passo", {Reg(1)}, {}, {{1, {RET_VOLTA_1}}}, {1}, -100},
        {"volta 1 sobre passo desabilitado",
         {Reg(1), desabilitado, Reg(3), Fim(9)}, {}, {{3, {RET_VOLTA_1}}, {9, {0}}},
         {1, 3, 1, 3, 9}, 0},
        {"habilitacao nao nula habilita", {Reg(1), recusado, Fim(9)}, {}, {{9, {0}}},
         {1, 2, 9}, 0},
        {"tipo 20 ou mais e passado", {Reg(1), tipo20, Fim(9)}, {}, {{9, {0}}}, {1, 9}, 0},
        {"so o byte baixo do tipo conta", {tipoAlto, Fim(9)}, {}, {{2, {RET_VOLTA_1}}},
         {2}, -100},
        {"chamada nao e registrada",
         {Reg(1), Cham(2), Reg(3), Fim(9)}, {}, {{3, {RET_VOLTA_1}}, {9, {0}}},
         {1, 2, 3, 1, 2, 3, 9}, 0},
        {"volta 1 passa rotulos",
         {Reg(1), Passo(PASSO_ROTULO, 2, 5), Passo(PASSO_ROTULO, 3, 6), Reg(4), Fim(9)},
         {}, {{4, {RET_VOLTA_1}}, {9, {0}}}, {1, 4, 1, 4, 9}, 0},
        {"volta 1 so com rotulos antes",
         {Passo(PASSO_ROTULO, 2, 5), Reg(4)}, {}, {{4, {RET_VOLTA_1}}}, {4}, -100},
        {"volta 1 para numa marca",
         {Reg(1), Passo(PASSO_MARCA, 2), Reg(3), Fim(9)}, {},
         {{3, {RET_VOLTA_1, RET_VOLTA_1}}, {9, {0}}}, {1, 3, 3, 3, 9}, 0},
        {"volta 2", {Reg(1), Reg(2), Reg(3), Fim(9)}, {}, {{3, {RET_VOLTA_2}}, {9, {0}}},
         {1, 2, 3, 1, 2, 3, 9}, 0},
        {"volta 2 para na marca um passo atras",
         {Reg(1), Passo(PASSO_MARCA, 2), Reg(3), Reg(4), Fim(9)}, {},
         {{4, {RET_VOLTA_3}}, {9, {0}}}, {1, 3, 4, 3, 4, 9}, 0},
        {"volta 2 com marca logo atras",
         {Reg(1), Passo(PASSO_MARCA, 2), Reg(3), Fim(9)}, {},
         {{3, {RET_VOLTA_2}}, {9, {0}}}, {1, 3, 3, 9}, 0},
        {"volta 2 nao conta rotulos",
         {Reg(1), Reg(2), Passo(PASSO_ROTULO, 7, 3), Reg(3), Fim(9)}, {},
         {{3, {RET_VOLTA_2}}, {9, {0}}}, {1, 2, 3, 1, 2, 3, 9}, 0},
        {"volta 2 com um so registrado", {Reg(1), Reg(2)}, {}, {{2, {RET_VOLTA_3}}}, {1, 2},
         -100},
        {"volta 3", {Reg(1), Reg(2), Reg(3), Reg(4), Fim(9)}, {},
         {{4, {RET_VOLTA_3}}, {9, {0}}}, {1, 2, 3, 4, 1, 2, 3, 4, 9}, 0},
        {"volta 3 passando do primeiro", {Reg(1), Passo(PASSO_ROTULO, 7, 3), Reg(2), Reg(3)},
         {}, {{3, {RET_VOLTA_3}}}, {1, 2, 3}, -100},
        {"volta ao rotulo",
         {Reg(1), Passo(PASSO_ROTULO, 2, 4), Reg(3), Reg(4), Fim(9)}, {},
         {{4, {RET_VOLTA_ROTULO}}, {9, {0}}}, {1, 3, 4, 3, 4, 9}, 0},
        {"volta ao rotulo sem rotulo", {Reg(1), Reg(2)}, {}, {{2, {RET_VOLTA_ROTULO}}},
         {1, 2}, -100},
        {"volta ao rotulo 9",
         {Passo(PASSO_ROTULO, 1, 9), Reg(2), Passo(PASSO_ROTULO, 3, 4), Reg(4), Fim(9)}, {},
         {{4, {RetornoVoltaRotulo(9)}}, {9, {0}}}, {2, 4, 2, 4, 9}, 0},
        {"volta ao rotulo 9 ausente",
         {Passo(PASSO_ROTULO, 1, 4), Reg(2)}, {}, {{2, {0x4A09}}}, {2}, -100},
        {"volta ao rotulo 0 repete o passo", {Reg(1), Reg(2), Fim(9)}, {},
         {{2, {0x4A00}}, {9, {0}}}, {1, 2, 2, 9}, 0},
        {"repete", {Reg(1), Reg(2), Reg(3), Fim(9)}, {},
         {{2, {RET_REPETE}}, {3, {RET_VOLTA_1}}, {9, {0}}}, {1, 2, 2, 3, 2, 3, 9}, 0},
        {"proximo sem registro",
         {Reg(1), Reg(2), Reg(3), Fim(9)}, {},
         {{2, {RET_PROXIMO_SEM_REGISTRO}}, {3, {RET_VOLTA_1}}, {9, {0}}},
         {1, 2, 3, 1, 2, 3, 9}, 0},
        {"salta", {Reg(1), Cham(2), Cham(3), Fim(9)}, {}, {{1, {RET_SALTA}}, {9, {0}}},
         {1, 3, 9}, 0},
        {"fim ok", {Reg(1), Reg(2)}, {}, {{1, {RET_FIM_OK}}}, {1}, 0},
        {"fim erro", {Reg(1), Reg(2)}, {}, {{1, {RET_FIM_ERRO}}}, {1}, FLUXO_FIM_ERRO},
        {"erro do passo sai como esta", {Reg(1), Reg(2)}, {}, {{1, {-41}}}, {1}, -41},
        {"0x4Bxx sai como esta", {Reg(1), Reg(2)}, {}, {{1, {0x4B01}}}, {1}, 0x4B01},
        {"positivo sai como esta", {Reg(1), Reg(2)}, {}, {{1, {7}}}, {1}, 7},
        {"negativo com 0x44 no segundo byte nao continua", {Reg(1), Reg(2)}, {},
         {{1, {static_cast<int32_t>(0xFFFF4400u)}}}, {1}, static_cast<int32_t>(0xFFFF4400u)},
        {"desvio", {Passo(PASSO_DESVIO, 1), Cham(2), Fim(9)}, {{0, 2}}, {{9, {0}}}, {9}, 0},
        {"desvio pelo resultado", {Cham(1), Cham(2), Fim(9)}, {{0, 2}},
         {{1, {RET_DESVIA}}, {9, {0}}}, {1, 9}, 0},
        {"desvio sem alvo", {Cham(1), Cham(2)}, {}, {{1, {RET_DESVIA}}}, {1}, -100},
        {"desvio por rede igual", {Passo(PASSO_DESVIO_REDE, 1, 5), Cham(2), Fim(9)}, {{0, 2}},
         {{9, {0}}}, {9}, 0, 5},
        {"desvio por rede diferente", {Passo(PASSO_DESVIO_REDE, 1, 5), Cham(2), Fim(9)},
         {{0, 2}}, {{9, {0}}}, {2, 9}, 0, 6},
        {"final devolve 0x4400 sem seguir", {Fim(1), Cham(2)}, {}, {{1, {RET_PROXIMO}}},
         {1}, RET_PROXIMO},
        {"chamada final com desvio segue", {Passo(PASSO_CHAMADA_FINAL, 1), Cham(2), Fim(9)},
         {{0, 2}}, {{1, {RET_DESVIA}}, {9, {0}}}, {1, 9}, 0},
        {"chamada final com 0 termina", {Passo(PASSO_CHAMADA_FINAL, 1), Cham(2)}, {{0, 1}},
         {{1, {0}}}, {1}, 0},
        {"chamada final com 0x4400 termina", {Passo(PASSO_CHAMADA_FINAL, 1), Cham(2)},
         {{0, 1}}, {{1, {RET_PROXIMO}}}, {1}, RET_PROXIMO},
        {"opcoes e fim de menu em sequencia sao passados",
         {Passo(PASSO_OPCAO, 1), Passo(PASSO_FIM_MENU, 2), Passo(PASSO_OPCOES_GERADAS, 3),
          Fim(9)}, {}, {{9, {0}}}, {9}, 0},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The run must come first: it fills r.visitas, which the next check reads.
        EXPECT_EQ(Roda(c), c.resultado);
        EXPECT_EQ(r.visitas, c.visitas);
    }
}

// Type 10: the function changes its own Proximo; the jump follows the new target.
PassoFluxo* novoAlvo = nullptr;
// Leaves no visit behind, which is why step 1 is missing from the expected list of the test below.
int32_t MudaAlvo(PassoFluxo* passo) {
    passo->Proximo = novoAlvo;
    return RET_DESVIA;
}

// Roda wires the jump to step 2, and the function moves it to step 3 while it runs. Had the target
// been read before the call, the visits would be 2, 3, 9 instead of 3, 9.
TEST_F(InterpretaFluxoTest, CallAndJumpReadsTheTargetAfterTheCall) {
    Caso c{"", {Passo(PASSO_CHAMADA_DESVIO, 1), Cham(2), Cham(3), Fim(9)}, {{0, 1}},
           {{9, {0}}}, {}, 0};
    c.fluxo[0].Funcao = MudaAlvo;
    novoAlvo = &c.fluxo[2];
    EXPECT_EQ(Roda(c), 0);
    EXPECT_EQ(r.visitas, (std::vector<uint32_t>{3, 9}));
}

TEST_F(InterpretaFluxoTest, FinalStepsHandTheHostARandomNumberFirst) {
    Caso c{"", {Fim(1)}, {}, {{1, {0}}, {2, {0}}}, {}, 0};
    EXPECT_EQ(Roda(c), 0);
    ASSERT_EQ(host.resultados.size(), 1u);
    EXPECT_EQ(host.resultados[0].tipoCampo, 0);
    // An empty text would pass the digits check below, so it is excluded first.
    EXPECT_FALSE(host.resultados[0].texto.empty());
    EXPECT_EQ(host.resultados[0].texto.find_first_not_of("0123456789"), std::string::npos);

    Caso d{"", {Fim(1)}, {}, {{1, {0}}}, {}, 0};
    EXPECT_EQ(Roda(d), 0);
    ASSERT_EQ(host.resultados.size(), 2u);
    // Both runs share one host, so its results pile up and the two numbers can be compared.
    EXPECT_NE(host.resultados[0].texto, host.resultados[1].texto);

    // A refused number ends the flow with -2 before the final action runs.
    host.RespondeResultado(5);
    // The recording step shows that the flow had started: step 1 is visited, while final step 2 is
    // not.
    Caso e{"", {Reg(1), Fim(2)}, {}, {{2, {0}}}, {}, 0};
    EXPECT_EQ(Roda(e), -2);
    EXPECT_EQ(r.visitas, (std::vector<uint32_t>{1}));
}

TEST_F(InterpretaFluxoTest, StackLimitEndsTheFlowInsteadOfWritingPastIt) {
    // A recording step in a jump loop records itself once per turn.
    Caso c{"", {Reg(1), Passo(PASSO_DESVIO, 2)}, {{1, 0}}, {}, {}, 0};
    EXPECT_EQ(Roda(c), -100);
    // The step function runs before its recording is tried, so the turn that no longer fits still
    // counts as a visit.
    EXPECT_EQ(r.visitas.size(), static_cast<std::size_t>(TAMANHO_PILHA_PASSOS));

    // 499 recordings fit, and a back move from the last one still works.
    Caso d{"", {Reg(1), Cham(2), Passo(PASSO_DESVIO, 3), Fim(9)}, {{2, 0}}, {}, {}, 0};
    // Counts the turns of the loop: TAMANHO_PILHA_PASSOS - 2 answers let the jump go back to step
    // 1, and the next one leaves. Step 1 is therefore recorded TAMANHO_PILHA_PASSOS - 1 times, the
    // most that fits.
    d.resultados[2] = std::deque<int32_t>(TAMANHO_PILHA_PASSOS - 2, RET_PROXIMO);
    // Skips the jump step right after it and so reaches the final step.
    d.resultados[2].push_back(RET_SALTA);
    d.resultados[9] = {0};
    EXPECT_EQ(Roda(d), 0);
}

// A call step runs a sub-flow that records, goes back and ends; the outer flow's back move
// afterwards must land on its own earlier step.
PassoFluxo* subFluxo = nullptr;
// Stands in for Roteirizada, so it must note its own visit. A sub-flow result of 0 is turned into
// RET_PROXIMO to let the outer flow go on; other results are handed up unchanged.
int32_t RodaSubFluxo(PassoFluxo* passo) {
    roteiro->visitas.push_back(passo->IdMensagem);
    const int32_t r = InterpretaFluxo(subFluxo);
    return r == 0 ? RET_PROXIMO : r;
}

TEST_F(InterpretaFluxoTest, NestedRunLeavesTheOuterStackIntact) {
    // More recording steps than the outer flow has before its call, so a stack shared without care
    // would lose the outer records 1 and 2. Step 4 goes two back, to step 1, because call step 3
    // is not recorded. The sub-flow thus runs twice, which is why 29 is scripted with two zeros,
    // and the second pass has no back move left.
    std::vector<PassoFluxo> sub = {Reg(21), Reg(22), Reg(23), Reg(24), Fim(29)};
    subFluxo = sub.data();
    Caso c{"", {Reg(1), Reg(2), Cham(3), Reg(4), Fim(9)}, {},
           {{22, {RET_VOLTA_1}}, {29, {0, 0}}, {4, {RET_VOLTA_2}}, {9, {0}}}, {}, 0};
    c.fluxo[2].Funcao = RodaSubFluxo;
    EXPECT_EQ(Roda(c), 0);
    EXPECT_EQ(r.visitas, (std::vector<uint32_t>{1, 2, 3, 21, 22, 21, 22, 23, 24, 29, 4, 1, 2, 3,
                                                21, 22, 23, 24, 29, 4, 9}));
}

TEST_F(InterpretaFluxoTest, NullFlowIsRefused) {
    // The same -100 that a back move with nowhere to land gives.
    EXPECT_EQ(InterpretaFluxo(nullptr), -100);
}

} // namespace
