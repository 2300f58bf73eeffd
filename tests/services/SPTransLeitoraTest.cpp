// The transit-card reader library as the shipped library binds it, on Linux and under Wine
// (the DLL's stdcall entries by plain name): the status export opens the simulated reader
// with the parameter block on the configured port, takes one byte of each result and
// closes it again.
#include "CliNavro.h"
#include "foundation/BytesLE.h"
#include "support/ConfiguraApiTeste.h"
#include "support/PastaTemporaria.h"

#include "PlatBiblioteca.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
const char* const kLeitora = "rechargeRPC.dll";
const char* const kOrigem = "/tests/libs/sptrans/rechargeRPC.dll";
#else
const char* const kLeitora = "rechargeRPC.so";
const char* const kOrigem = "/tests/libs/sptrans/librechargeRPC.so";
#endif

TEST(SPTransLeitora, TheStatusExportOpensAndClosesTheReaderOnTheConfiguredPort) {
    PastaTemporaria pasta;
    const std::string caminho = pasta.arquivo(kLeitora);
    std::filesystem::copy_file(std::string(CLINAVRO_BIN_DIR) + kOrigem, caminho);
    void* modulo = plat::BibliotecaCarrega(caminho.c_str());
    ASSERT_NE(modulo, nullptr);
    auto simbolo = [&](const char* nome) { return plat::BibliotecaSimbolo(modulo, nome); };
    auto bloco = reinterpret_cast<int32_t (*)(uint8_t*)>(simbolo("SimSPTransBloco"));
    auto resultados = reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t)>(
        simbolo("SimSPTransResultados"));
    auto contagens =
        reinterpret_cast<void (*)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*)>(
            simbolo("SimSPTransContagens"));
    ASSERT_TRUE(bloco && resultados && contagens);

    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -1); // before configuration
    ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:1;",
                                "[SPTrans]\r\nBiblioteca=" + caminho + "\r\nPorta=5\r\n"),
              0);
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), 0);
    std::vector<uint8_t> b(116);
    ASSERT_EQ(bloco(b.data()), 1);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(LeU32LE(b.data() + 1), 1u);
    EXPECT_EQ(b[27], 5);
    EXPECT_EQ(LeU32LE(b.data() + 28), 9600u);
    EXPECT_EQ(b[34], 10);
    int32_t aberturas = 0, fechamentos = -1;
    contagens(&aberturas, &fechamentos, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(aberturas, 1);
    EXPECT_EQ(fechamentos, 1);
    resultados(0x204, 0, 0, 0);
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -5);
    resultados(0x200, 0, 0, 0);
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), 0);
    plat::BibliotecaDescarrega(modulo);
}

} // namespace
