/*
 * Tests a flag vector that stores bits in pages, taking a page only when an index in it is defined
 * and answering with a default elsewhere. The tests call the functions and then look straight into
 * the structure, at its slot map, page map and storage, so a change of layout breaks them even if
 * the results stay right. The fixture compares the count of live memory blocks before and after
 * each test, so a vector that is created must also be destroyed.
 */
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesVetorFlag.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

namespace {

class VetorFlagTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(MemoriaBlocosVivos(), blocos); }
    // Set when the fixture is built, before the test body runs, so TearDown compares against the
    // state without any vector.
    int32_t blocos = MemoriaBlocosVivos();
};

TEST_F(VetorFlagTest, TamanhoDaPaginaEPrimeiraPagina) {
    // Zero or less asks for the usual 128 bits; other sizes are rounded up to whole bytes, so 1
    // becomes 8 and 13 becomes 16.
    const struct {
        int32_t pedido, pagina;
    } casos[] = {{0, 128}, {-5, 128}, {1, 8}, {8, 8}, {13, 16}, {128, 128}, {1000, 1000}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pedido);
        // 7 stands for any nonzero default: it is stored as 1 and fills the storage with ones.
        for (int32_t padrao : {0, 1, 7}) {
            VetorFlag* vf = VetorFlagCria(padrao, c.pedido);
            ASSERT_NE(vf, nullptr);
            EXPECT_EQ(vf->tamanhoPagina, c.pagina);
            EXPECT_EQ(vf->totalBits, c.pagina);
            EXPECT_EQ(vf->bytesArmazenamento, c.pagina / 8);
            EXPECT_EQ(vf->padrao, padrao != 0);
            EXPECT_EQ(vf->bytesMapaSlots, 1);
            // The first page has storage from the start, but its slot stays free until an index is
            // defined.
            EXPECT_EQ(vf->mapaSlots[0], 0);
            for (int32_t i = 0; i < vf->bytesArmazenamento; ++i)
                EXPECT_EQ(vf->armazenamento[i], padrao ? 0xFF : 0x00);
            EXPECT_EQ(VetorFlagObtem(vf, 0), padrao != 0);
            // No page covers this index, so the default comes back and nothing fails.
            EXPECT_EQ(VetorFlagObtem(vf, 123456), padrao != 0);
            VetorFlagDestroi(vf);
        }
    }
}

TEST_F(VetorFlagTest, Indice1000OcupaUmaPaginaSo) {
    VetorFlag* vf = VetorFlagCria(0, 128);
    ASSERT_EQ(VetorFlagDefine(vf, 1000, 1), 0);
    // Page 7 takes the first slot, the page made at creation: no storage added.
    EXPECT_EQ(vf->totalBits, 128);
    EXPECT_EQ(vf->mapaSlots[0], 0x01);
    ASSERT_NE(VetorObtem(vf->mapaPaginas, 7), nullptr);
    // The pages below 7 stay unmapped; a high index does not bring in those before it.
    for (int32_t p = 0; p < 7; ++p)
        EXPECT_EQ(VetorObtem(vf->mapaPaginas, p), nullptr);
    // Bit 1000 - 896 = 104 of the page: byte 13, bit 0.
    EXPECT_EQ(vf->armazenamento[13], 0x01);
    EXPECT_EQ(VetorFlagObtem(vf, 1000), 1);
    EXPECT_EQ(VetorFlagObtem(vf, 999), 0);
    EXPECT_EQ(VetorFlagObtem(vf, 1001), 0);
    EXPECT_EQ(vf->menor, 1000);
    EXPECT_EQ(vf->maior, 1000);

    ASSERT_EQ(VetorFlagDefine(vf, 1001, 1), 0); // same page
    EXPECT_EQ(vf->totalBits, 128);
    // Slots go by order of first use, not by page number: page 7 has slot 0 and page 0 gets slot
    // 1.
    ASSERT_EQ(VetorFlagDefine(vf, 5, 1), 0); // page 0: second slot, one more page
    EXPECT_EQ(vf->totalBits, 256);
    EXPECT_EQ(vf->bytesArmazenamento, 32);
    EXPECT_EQ(vf->mapaSlots[0], 0x03);
    EXPECT_EQ(vf->menor, 5);
    ASSERT_EQ(VetorFlagDefine(vf, 1000, 0), 0);
    EXPECT_EQ(VetorFlagObtem(vf, 1000), 0);
    EXPECT_EQ(VetorFlagObtem(vf, 1001), 1);
    EXPECT_EQ(VetorFlagObtem(vf, 5), 1);
    VetorFlagDestroi(vf);
}

TEST_F(VetorFlagTest, MapaDeSlotsCresceUmByteQuandoCheio) {
    VetorFlag* vf = VetorFlagCria(0, 8);
    // Sets one bit in each of nine pages, at 0, 9, 18 and so on to 63, then 64. Eight pages fill
    // the first byte of the slot map, and the ninth needs a second.
    for (int32_t p = 0; p < 9; ++p)
        ASSERT_EQ(VetorFlagDefine(vf, p * 8 + (p % 8), 1), 0);
    EXPECT_EQ(vf->bytesMapaSlots, 2);
    EXPECT_EQ(vf->mapaSlots[0], 0xFF);
    EXPECT_EQ(vf->mapaSlots[1], 0x01);
    EXPECT_EQ(vf->totalBits, 72);
    // Goes on to 79, one page past those in use, where the default must come back.
    for (int32_t n = 0; n < 80; ++n) {
        int32_t p = n / 8;
        EXPECT_EQ(VetorFlagObtem(vf, n), p < 9 && n % 8 == p % 8) << n;
    }
    // Returns the number of the page counted from 1, so the tenth page sits in slot 9, bit 1 of
    // the second map byte.
    EXPECT_EQ(VetorFlagAlocaPagina(vf), 10);
    EXPECT_EQ(vf->mapaSlots[1], 0x03);
    EXPECT_EQ(vf->totalBits, 80);
    VetorFlagDestroi(vf);
}

TEST_F(VetorFlagTest, PreencheMudaPadraoEPaginasAlocadas) {
    VetorFlag* vf = VetorFlagCria(0, 16);
    VetorFlagDefine(vf, 3, 1);
    VetorFlagDefine(vf, 40, 0);
    ASSERT_EQ(VetorFlagPreenche(vf, 1), 0);
    EXPECT_EQ(vf->padrao, 1);
    // Covers page 0, page 2 (40 / 16) and index 500, which has no page and follows the new
    // default.
    for (int32_t n : {0, 3, 4, 15, 40, 41, 500})
        EXPECT_EQ(VetorFlagObtem(vf, n), 1) << n;
    for (int32_t i = 0; i < vf->bytesArmazenamento; ++i)
        EXPECT_EQ(vf->armazenamento[i], 0xFF);
    ASSERT_EQ(VetorFlagPreenche(vf, 0), 0);
    for (int32_t n : {0, 3, 40, 500})
        EXPECT_EQ(VetorFlagObtem(vf, n), 0) << n;
    // New pages after a fill take the new default.
    VetorFlagPreenche(vf, 5);
    VetorFlagDefine(vf, 1000, 0);
    EXPECT_EQ(VetorFlagObtem(vf, 1001), 1);
    EXPECT_EQ(VetorFlagObtem(vf, 1000), 0);
    VetorFlagDestroi(vf);
}

TEST_F(VetorFlagTest, IndicesNegativosEExtremos) {
    VetorFlag* vf = VetorFlagCria(1, 128);
    EXPECT_EQ(VetorFlagDefine(vf, -1, 0), -1);
    EXPECT_EQ(VetorFlagDefine(vf, INT32_MIN, 0), -1);
    // Reading a negative index gives the default, where defining one is refused with -1.
    EXPECT_EQ(VetorFlagObtem(vf, -1), 1);
    EXPECT_EQ(vf->mapaSlots[0], 0); // no page taken
    // The highest index is bit 127 of page 16777215; its neighbour in that page must keep the
    // default.
    ASSERT_EQ(VetorFlagDefine(vf, INT32_MAX, 0), 0);
    EXPECT_EQ(VetorFlagObtem(vf, INT32_MAX), 0);
    EXPECT_EQ(VetorFlagObtem(vf, INT32_MAX - 1), 1);
    VetorFlagDestroi(vf);

    EXPECT_EQ(VetorFlagDefine(nullptr, 1, 1), -1);
    EXPECT_EQ(VetorFlagObtem(nullptr, 1), 0);
    EXPECT_EQ(VetorFlagPreenche(nullptr, 1), -1);
    EXPECT_EQ(VetorFlagAlocaPagina(nullptr), -1);
    EXPECT_EQ(VetorFlagDestroi(nullptr), -1);
}

TEST_F(VetorFlagTest, CopiaDiferentesLevaSoOQueDifereDoPadraoDaOrigem) {
    // A bit is copied when it differs from the source's default, and the copy carries its value.
    // With source default 0 and target default 1, bit 6 arrives as 1, which is no difference
    // there, so nothing is expected. Bits the source leaves at its default do not touch the
    // target: 50 in the first case stays set.
    const struct {
        const char* nome;
        int32_t padraoOrigem, padraoDestino;
        std::set<int32_t> ligados, desligados; // defined in the source
        std::set<int32_t> destinoAntes;        // bits defined as !padraoDestino in dst
        std::set<int32_t> esperadosDiferentes; // bits of dst != its default afterwards
    } casos[] = {
        {"padrao 0 para 0", 0, 0, {3, 200, 1000, 70000}, {50}, {50}, {3, 50, 200, 1000, 70000}},
        {"padrao 1 para 1", 1, 1, {4}, {9, 129}, {}, {9, 129}},
        {"padrao 0 para 1", 0, 1, {6}, {7}, {}, {}},
        {"padrao 1 para 0", 1, 0, {}, {2, 300}, {8}, {8}},
        {"origem intocada", 0, 0, {}, {}, {1}, {1}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        VetorFlag* src = VetorFlagCria(c.padraoOrigem, 128);
        // The page sizes differ on purpose, so the copy has to go by bit index and cannot move
        // whole pages.
        VetorFlag* dst = VetorFlagCria(c.padraoDestino, 64);
        for (int32_t n : c.ligados)
            VetorFlagDefine(src, n, 1);
        for (int32_t n : c.desligados)
            VetorFlagDefine(src, n, 0);
        for (int32_t n : c.destinoAntes)
            VetorFlagDefine(dst, n, !c.padraoDestino);
        ASSERT_EQ(VetorFlagCopiaDiferentes(dst, src), 0);
        // Runs past 70000, the highest bit in the cases, to catch stray bits as well as missing
        // ones.
        for (int32_t n = 0; n < 71000; ++n) {
            bool diferente = VetorFlagObtem(dst, n) != dst->padrao;
            ASSERT_EQ(diferente, c.esperadosDiferentes.count(n) == 1) << n;
        }
        VetorFlagDestroi(src);
        VetorFlagDestroi(dst);
    }
    EXPECT_EQ(VetorFlagCopiaDiferentes(nullptr, nullptr), -1);
}

TEST_F(VetorFlagTest, CopiaDiferentesComFaixaDeTodoOInt32) {
    VetorFlag* src = VetorFlagCria(0, 8);
    VetorFlag* dst = VetorFlagCria(0, 128);
    VetorFlagDefine(src, 0, 1);
    VetorFlagDefine(src, INT32_MAX, 1);
    ASSERT_EQ(VetorFlagCopiaDiferentes(dst, src), 0); // walks pages, not the whole range
    EXPECT_EQ(VetorFlagObtem(dst, 0), 1);
    EXPECT_EQ(VetorFlagObtem(dst, INT32_MAX), 1);
    EXPECT_EQ(VetorFlagObtem(dst, 1), 0);
    // Defining bits through the copy also moves the target's lowest and highest index.
    EXPECT_EQ(dst->menor, 0);
    EXPECT_EQ(dst->maior, INT32_MAX);
    VetorFlagDestroi(src);
    VetorFlagDestroi(dst);
}

} // namespace
