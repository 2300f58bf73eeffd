/*
 * Exercises the store of numbered text slots together with the transaction state that is reset
 * alongside it. The fixture clears that state and then notes how many memory blocks are alive, so
 * a test can tell from the difference how many the store still holds. The cases run from storing,
 * replacing and refusing values, through the binary form and the buffer prepared for a flow step,
 * to what ending or resetting a transaction releases. The last ones cover a catalogue message
 * restored by the reset, function codes read from slot 12, and which slots count as sensitive.
 */
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "engine/InterpretaFluxo.h"
#include "engine/PassosColeta.h"
#include "engine/PassosMenu.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/Mensagens.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ArmazemCamposTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset comes before the count because it frees slots left filled earlier; a baseline
        // taken first would be too high for the vivos + n checks.
        ReiniciaEstadoTransacao();
        vivos = MemoriaBlocosVivos();
    }
    void TearDown() override { EncerraTransacao(); }
    int32_t vivos = 0;
};

TEST_F(ArmazemCamposTest, StoreReplaceAndEmptyText) {
    EXPECT_EQ(ObtemCampo(12), nullptr);
    EXPECT_EQ(ArmazenaCampo(12, "um texto longo"), 0);
    EXPECT_EQ(ArmazenaCampo(12, "curto"), 0);
    EXPECT_STREQ(ObtemCampo(12), "curto");
    EXPECT_EQ(ArmazenaCampo(13, ""), 0);
    ASSERT_NE(ObtemCampo(13), nullptr);
    EXPECT_STREQ(ObtemCampo(13), "");
    // Null is stored as empty text, so the slot then reads as "" and not as nullptr, which is the
    // answer for a slot nobody filled.
    EXPECT_EQ(ArmazenaCampo(14, nullptr), 0);
    EXPECT_STREQ(ObtemCampo(14), "");
    const char dados[] = {'a', 'b', '\0', 'c'};
    EXPECT_EQ(ArmazenaCampoTamanho(20, dados, 2), 0);
    EXPECT_STREQ(ObtemCampo(20), "ab");
    // Slots 12, 13, 14 and 20 own one block apiece: the replaced long text was freed, and even the
    // empty values need a block for their NUL.
    EXPECT_EQ(MemoriaBlocosVivos(), vivos + 4);
    // The store copies: the caller's text may change afterwards.
    char origem[] = "abc";
    ArmazenaCampo(21, origem);
    origem[0] = 'x';
    EXPECT_STREQ(ObtemCampo(21), "abc");
}

TEST_F(ArmazemCamposTest, SlotsOutsideTheStoreAreRefused) {
    for (int32_t i : {-1, NUMERO_CAMPOS, 100000}) {
        EXPECT_EQ(ArmazenaCampo(i, "x"), 1);
        EXPECT_EQ(ArmazenaCampoTamanho(i, "x", 1), 1);
        EXPECT_EQ(ArmazenaCampoBinario(i, "x", 1), 1);
        EXPECT_EQ(ObtemCampo(i), nullptr);
        LiberaCampo(i);
    }
    EXPECT_EQ(ArmazenaCampo(NUMERO_CAMPOS - 1, "ultimo"), 0);
    // Slot 1 is valid, so the refusal comes from the negative length. Nothing is allocated, and
    // only the last slot's block is counted below.
    EXPECT_EQ(ArmazenaCampoTamanho(1, "x", -1), 1);
    EXPECT_EQ(MemoriaBlocosVivos(), vivos + 1);
}

TEST_F(ArmazemCamposTest, BinaryForm) {
    const uint8_t dados[] = {0, 1, 2, 0, 255};
    ASSERT_EQ(ArmazenaCampoBinario(40, dados, sizeof dados), 0);
    const uint8_t* lidos = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(LeCampoBinario(40, &lidos, &n), 1);
    ASSERT_EQ(n, sizeof dados);
    EXPECT_EQ(std::memcmp(lidos, dados, n), 0);
    EXPECT_EQ(lidos[n], 0); // one NUL after the bytes
    // The raw slot starts with the byte count as a 32-bit integer in machine order, here 5; memcpy
    // reads it without assuming alignment.
    uint32_t prefixo;
    std::memcpy(&prefixo, ObtemCampo(40), 4);
    EXPECT_EQ(prefixo, 5u);
    // Zero bytes is still a stored value: the read returns 1 with n = 0, while the unfilled slot
    // 42 returns 0.
    ASSERT_EQ(ArmazenaCampoBinario(41, nullptr, 0), 0);
    ASSERT_EQ(LeCampoBinario(41, &lidos, &n), 1);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(LeCampoBinario(42, &lidos, &n), 0);
}

TEST_F(ArmazemCamposTest, PrepareKeepsTheTextWithinTheNewSize) {
    PassoFluxo passo{PASSO_COLETA, 0, 50, 0, 0, 8, 0, nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(PreparaCampoPasso(&passo), 0);
    ASSERT_NE(ObtemCampo(50), nullptr);
    EXPECT_STREQ(ObtemCampo(50), "");
    std::strcpy(ObtemCampo(50), "12345678"); // room for TamanhoMaximo characters and a NUL
    // Preparing again resizes the slot: 8 to 3 cuts "12345678" to "123", and 3 to 20 only adds
    // room. One block remains at the end.
    passo.TamanhoMaximo = 3;
    ASSERT_EQ(PreparaCampoPasso(&passo), 0);
    EXPECT_STREQ(ObtemCampo(50), "123");
    passo.TamanhoMaximo = 20;
    ASSERT_EQ(PreparaCampoPasso(&passo), 0);
    EXPECT_STREQ(ObtemCampo(50), "123");
    passo.IndiceCampo = -1;
    EXPECT_NE(PreparaCampoPasso(&passo), 0);
    EXPECT_EQ(MemoriaBlocosVivos(), vivos + 1);
}

TEST_F(ArmazemCamposTest, EndAndResetLeaveNothingBehind) {
    for (int32_t i = 0; i < NUMERO_CAMPOS; i += 7) ArmazenaCampo(i, "dado");
    // 383 is not a multiple of 7, so this value does not replace one from the loop.
    ArmazenaCampoBinario(383, "abc", 3);
    // These four settings differ from the values expected after the reset (-1, 0, 0 and 1), so
    // those checks cannot pass on untouched state.
    DefineCodigoRede(44);
    DefineItemMenuIdentificado(1);
    DefineConfereCartaoRelido(1);
    DesabilitaInterrupcaoResultado();
    EncerraTransacao();
    EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    for (int32_t i = 0; i < NUMERO_CAMPOS; ++i) ASSERT_EQ(ObtemCampo(i), nullptr) << i;
    EncerraTransacao(); // a second end frees nothing more
    EXPECT_EQ(MemoriaBlocosVivos(), vivos);

    // A reset also frees what an entry point left without ending its transaction.
    ArmazenaCampo(7, "trilha");
    ReiniciaEstadoTransacao();
    EXPECT_EQ(ObtemCampo(7), nullptr);
    EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    EXPECT_EQ(ObtemCodigoRede(), -1);
    EXPECT_EQ(ObtemItemMenuIdentificado(), 0);
    EXPECT_EQ(ObtemConfereCartaoRelido(), 0);
    EXPECT_EQ(AbortaAoCancelar(), 1);
}

TEST_F(ArmazemCamposTest, ResetRestoresMessage22FromMessage306) {
    CatalogoMensagens* catalogo = CriaCatalogoMensagens();
    DefineCatalogoDialogo(catalogo);
    DefineMensagem(catalogo, 306, "Texto guardado");
    DefineMensagem(catalogo, 22, "Texto trocado");
    ReiniciaEstadoTransacao();
    EXPECT_STREQ(ObtemMensagem(catalogo, 22), "Texto guardado");
    // Detached before it is destroyed, because a later reset would otherwise work on a freed
    // catalogue.
    DefineCatalogoDialogo(nullptr);
    DestroiCatalogoMensagens(catalogo);
}

TEST_F(ArmazemCamposTest, EndOfMenuStepsTakeTheFunctionCodeFromSlot12) {
    DefineCodigoFuncaoAtual(1);
    DefineCodigoFuncaoConsulta(1);
    EXPECT_EQ(DefineCodigoFuncaoMenu(nullptr), RET_DESVIA); // empty slot: unchanged
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 1);
    ArmazenaCampo(12, "202");
    EXPECT_EQ(DefineCodigoFuncaoMenu(nullptr), RET_DESVIA);
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 202);
    EXPECT_EQ(ObtemCodigoFuncaoConsulta(), 202);
    // The simple form updates the current code alone: it becomes 305 while the query code stays at
    // 202.
    ArmazenaCampo(12, "305");
    EXPECT_EQ(DefineCodigoFuncaoMenuSimples(nullptr), RET_DESVIA);
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 305);
    EXPECT_EQ(ObtemCodigoFuncaoConsulta(), 202);
}

TEST_F(ArmazemCamposTest, CardAndPasswordSlotsAreSensitive) {
    for (int32_t i : {7, 8, 10, 14, 15, 16, 27, 158, 165, 166, 197, 204, 233, 253, 268, 330, 332})
        EXPECT_EQ(CampoArmazemSigiloso(i), 1) << i;
    for (int32_t i : {0, 1, 5, 12, 30, 38, 319})
        EXPECT_EQ(CampoArmazemSigiloso(i), 0) << i;
}

} // namespace
