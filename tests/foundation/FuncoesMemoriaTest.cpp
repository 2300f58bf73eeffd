#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesTrace.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets its own error dump folder; lines are read back without their time prefix.
class MemoriaTest : public ::testing::Test {
  protected:
    void SetUp() override { TraceDefineDiretorioErro(pasta.caminho().c_str()); }
    void TearDown() override { TraceDefineDiretorioErro(""); }

    std::vector<std::string> Linhas() {
        char caminho[4200];
        TraceCaminhoArquivoErro(caminho, sizeof caminho);
        std::istringstream in(LeArquivoTodo(caminho));
        std::vector<std::string> linhas;
        for (std::string l; std::getline(in, l);) {
            if (l.empty()) continue;
            EXPECT_GT(l.size(), 10u);
            EXPECT_EQ(l.substr(2, 1), ":");
            linhas.push_back(l.substr(10)); // "hh:mm:ss: "
        }
        return linhas;
    }

    std::vector<std::string> LinhasComCaller(const char* arquivo, int linha) {
        std::string alvo = "RunTimeAssert falhou na linha " + std::to_string(linha) +
                           " do arquivo " + arquivo;
        std::vector<std::string> achadas;
        for (auto& l : Linhas())
            if (l == alvo) achadas.push_back(l);
        return achadas;
    }

    PastaTemporaria pasta;
};

TEST_F(MemoriaTest, BlocksAreZeroedRoundedAndAligned) {
    for (std::size_t tamanho : {0u, 1u, 5u, 16u, 1000u}) {
        auto* p = static_cast<unsigned char*>(MEMORIA_ALOCA(tamanho));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        std::size_t arredondado = (tamanho + 3) & ~std::size_t{3};
        for (std::size_t i = 0; i < arredondado; ++i) ASSERT_EQ(p[i], 0);
        std::memset(p, 0xAB, arredondado); // the whole rounded area is ours
        EXPECT_EQ(MemoriaValidaBloco(p), 1);
        EXPECT_EQ(MEMORIA_LIBERA(p), nullptr);
    }
    EXPECT_TRUE(Linhas().empty());
}

TEST_F(MemoriaTest, FaultsWriteOneLineNamingTheCallerAndLeaveMemoryAlone) {
    // Double release.
    void* a = MEMORIA_ALOCA(8);
    MEMORIA_LIBERA(a);
    int linhaDupla = __LINE__ + 1;
    MemoriaLibera(a, "duplo.cpp", linhaDupla);
    EXPECT_EQ(LinhasComCaller("duplo.cpp", linhaDupla).size(), 1u);

    // Stray pointer inside a live block: it is not the block's start.
    auto* b = static_cast<unsigned char*>(MEMORIA_ALOCA(32));
    std::memset(b, 0x5A, 32);
    MemoriaLibera(b + 8, "perdido.cpp", 77);
    EXPECT_EQ(LinhasComCaller("perdido.cpp", 77).size(), 1u);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(b[i], 0x5A);
    EXPECT_EQ(MemoriaValidaBloco(b), 1);

    // Overwritten trailer: one word past the end of the data.
    int vivosAntes = MemoriaBlocosVivos();
    auto* c = static_cast<unsigned char*>(MEMORIA_ALOCA(12));
    std::memset(c, 0x11, 12 + 4);
    MemoriaLibera(c, "trailer.cpp", 9);
    EXPECT_EQ(LinhasComCaller("trailer.cpp", 9).size(), 1u);
    EXPECT_EQ(c[0], 0x11); // not wiped, not released
    EXPECT_EQ(MemoriaBlocosVivos(), vivosAntes + 1);

    // NULL.
    MemoriaLibera(nullptr, "nulo.cpp", 3);
    EXPECT_EQ(LinhasComCaller("nulo.cpp", 3).size(), 1u);

    MEMORIA_LIBERA(b);
}

// The wiping release keeps the release's checks: a bad pointer is a fault line with the
// caller's place and the memory is left alone; a good block leaves the live list.
TEST_F(MemoriaTest, WipingReleaseKeepsTheChecks) {
    const int32_t vivos = MemoriaBlocosVivos();
    auto* a = static_cast<unsigned char*>(MEMORIA_ALOCA(37));
    std::memset(a, 0x5A, 40);
    EXPECT_EQ(MemoriaLiberaApagando(a + 4, "meio.cpp", 11), nullptr);
    EXPECT_EQ(LinhasComCaller("meio.cpp", 11).size(), 1u);
    EXPECT_EQ(a[0], 0x5A);
    EXPECT_EQ(MEMORIA_LIBERA_APAGANDO(a), nullptr);
    EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    MemoriaLiberaApagando(a, "duplo.cpp", 12);
    EXPECT_EQ(LinhasComCaller("duplo.cpp", 12).size(), 1u);
    MemoriaLiberaApagando(nullptr, "nulo.cpp", 13);
    EXPECT_EQ(LinhasComCaller("nulo.cpp", 13).size(), 1u);
    EXPECT_EQ(MemoriaBlocosVivos(), vivos);
}

TEST_F(MemoriaTest, HeaderForgedInsideLiveDataIsNotTrusted) {
    // Freed memory reused by someone else can hold bytes that look like a valid header at
    // the old address; only blocks known to be live may be released.
    auto* grande = static_cast<unsigned char*>(MEMORIA_ALOCA(1024));
    void* falso = grande + 512;
    const std::size_t palavra = sizeof(void*);
    const std::size_t cabecalho = palavra == 8 ? 64 : 28;
    unsigned char* cab = grande + 512 - cabecalho;
    unsigned char* trailer = grande + 600;
    std::memcpy(cab + 2 * palavra, &trailer, palavra); // trailer pointer
    std::memcpy(cab + 5 * palavra, &falso, palavra);   // self
    std::memcpy(trailer, &cab, palavra);               // trailer word = header
    int vivos = MemoriaBlocosVivos();
    MemoriaLibera(falso, "forjado.cpp", 5);
    EXPECT_EQ(LinhasComCaller("forjado.cpp", 5).size(), 1u);
    EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    EXPECT_EQ(MemoriaValidaBloco(grande), 1);
    MEMORIA_LIBERA(grande);
}

TEST_F(MemoriaTest, ReallocKeepsContentsZeroFillsGrowthAndKeepsOrigin) {
    auto* p = static_cast<unsigned char*>(MEMORIA_REALOCA(nullptr, 6));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdef", 6);
    p = static_cast<unsigned char*>(MEMORIA_REALOCA(p, 4000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "abcdef", 6), 0);
    for (int i = 8; i < 4000; ++i) ASSERT_EQ(p[i], 0);
    p = static_cast<unsigned char*>(MEMORIA_REALOCA(p, 2));
    EXPECT_EQ(std::memcmp(p, "ab", 2), 0);
    EXPECT_EQ(MemoriaValidaBloco(p), 1);
    MEMORIA_LIBERA(p);

    void* solto = MEMORIA_ALOCA(4);
    MEMORIA_LIBERA(solto);
    EXPECT_EQ(MEMORIA_REALOCA(solto, 10), nullptr);
    EXPECT_TRUE(Linhas().size() >= 1);
}

const char* const nomeTipo = "Lista";

std::vector<std::string> Relatorio(int quantidade, std::vector<int>& linhas) {
    MemoriaFinaliza(); // start from an empty heap, without the tracker's own lock
    for (int i = 0; i < quantidade; ++i) {
        linhas.push_back(1000 + i);
        MemoriaAloca(8, i % 2 ? &nomeTipo : nullptr, "vaza.cpp", 1000 + i);
    }
    MemoriaFinaliza();
    return {};
}

std::string LinhaObjeto(int i) {
    return std::string("Objeto ") + (i % 2 ? "Lista" : "String") + " instanciado na linha " +
           std::to_string(1000 + i) + " do arquivo vaza.cpp";
}

TEST_F(MemoriaTest, LeakReportOfTenBlocks) {
    std::vector<int> linhas;
    Relatorio(10, linhas);
    std::vector<std::string> esperado = {
        "##### Algum(ns) objeto(s) nao foi(ram) destruido(s) ##### ",
        "============== 25 primeiros objetos da pilha: =============="};
    for (int i = 9; i >= 0; --i) esperado.push_back(LinhaObjeto(i));
    esperado.push_back("==============  Total de 10 objetos n\xE3o destuidos  ==============");
    EXPECT_EQ(Linhas(), esperado);
    MemoriaInicializa();
}

TEST_F(MemoriaTest, LeakReportOfSixtyBlocksListsNewestOldestAndTotal) {
    std::vector<int> linhas;
    Relatorio(60, linhas);
    std::vector<std::string> esperado = {
        "##### Algum(ns) objeto(s) nao foi(ram) destruido(s) ##### ",
        "============== 25 primeiros objetos da pilha: =============="};
    for (int i = 59; i >= 35; --i) esperado.push_back(LinhaObjeto(i));
    esperado.push_back("============== 25 ultimos objetos da pilha: ==============");
    for (int i = 0; i < 25; ++i) esperado.push_back(LinhaObjeto(i));
    esperado.push_back("==============  Total de 60 objetos n\xE3o destuidos  ==============");
    EXPECT_EQ(Linhas(), esperado);
    MemoriaInicializa();
}

TEST_F(MemoriaTest, LeakReportOfThirtyStopsBeforeListedBlocks) {
    std::vector<int> linhas;
    Relatorio(30, linhas);
    auto l = Linhas();
    ASSERT_EQ(l.size(), 2u + 25u + 1u + 5u + 1u);
    EXPECT_EQ(l[28], LinhaObjeto(0));
    EXPECT_EQ(l[32], LinhaObjeto(4));
    MemoriaInicializa();
}

} // namespace

namespace {

// A heap made again by the first allocation after a shutdown is locked all the same: two
// threads never tear the block list.
TEST(MemoriaConcorrencia, TwoThreadsAllocatingKeepTheListWhole) {
    MemoriaFinaliza();
    // The first allocation makes the heap again, here as in the library, before any other
    // thread allocates.
    MEMORIA_LIBERA(MEMORIA_ALOCA(8));
    const int32_t antes = MemoriaBlocosVivos();
    auto trabalho = [] {
        for (int i = 0; i < 20000; ++i) {
            void* p = MEMORIA_ALOCA(16 + i % 64);
            ASSERT_NE(p, nullptr);
            MEMORIA_LIBERA(p);
        }
    };
    std::thread a(trabalho), b(trabalho);
    a.join();
    b.join();
    EXPECT_EQ(MemoriaBlocosVivos(), antes);
}

} // namespace
