// The lock of a saved-state folder on this system: held, it refuses every other holder
// (another handle of this process included) until it is let go; the folder it names is
// created; holding the same folder again keeps the lock.
#include "PlatArquivo.h"
#include "PlatCaminho.h"
#include "foundation/TravaPasta.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A second holder of the folder's lock file, as another program would try.
plat::ResultadoTravaArquivo OutroTenta(const std::string& pasta) {
    const std::string caminho = pasta + plat::SeparadorDiretorio() + "CliNavro.lck";
    plat::ArquivoSO h = plat::kArquivoInvalido;
    const plat::ResultadoTravaArquivo r = plat::ArquivoSOTravaExclusiva(caminho.c_str(), h);
    if (h != plat::kArquivoInvalido) plat::ArquivoSOFecha(h);
    return r;
}

TEST(TravaPasta, AHeldFolderRefusesAnotherHolderUntilLetGo) {
    PastaTemporaria base;
    const std::string pasta =
        base.caminho() + plat::SeparadorDiretorio() + "LOJA" + plat::SeparadorDiretorio() + "TERM";
    ASSERT_EQ(TravaPastaEstado(pasta), ResultadoTravaPasta::Obtida);
    EXPECT_TRUE(plat::DiretorioSOExiste(pasta.c_str()));
    EXPECT_EQ(OutroTenta(pasta), plat::ResultadoTravaArquivo::EmUso);
    EXPECT_EQ(TravaPastaEstado(pasta), ResultadoTravaPasta::Obtida);
    EXPECT_EQ(OutroTenta(pasta), plat::ResultadoTravaArquivo::EmUso);

    // Another folder lets the first go.
    const std::string outra = base.caminho() + plat::SeparadorDiretorio() + "OUTRA";
    ASSERT_EQ(TravaPastaEstado(outra), ResultadoTravaPasta::Obtida);
    EXPECT_EQ(OutroTenta(pasta), plat::ResultadoTravaArquivo::Obtida);
    EXPECT_EQ(OutroTenta(outra), plat::ResultadoTravaArquivo::EmUso);
    LiberaPastaEstado();
    EXPECT_EQ(OutroTenta(outra), plat::ResultadoTravaArquivo::Obtida);
}

TEST(TravaPasta, AFolderAnotherHolderHasIsRefused) {
    PastaTemporaria base;
    const std::string caminho = base.caminho() + plat::SeparadorDiretorio() + "CliNavro.lck";
    plat::ArquivoSO outro = plat::kArquivoInvalido;
    ASSERT_EQ(plat::ArquivoSOTravaExclusiva(caminho.c_str(), outro),
              plat::ResultadoTravaArquivo::Obtida);
    EXPECT_EQ(TravaPastaEstado(base.caminho()), ResultadoTravaPasta::EmUso);
    plat::ArquivoSOFecha(outro);
    EXPECT_EQ(TravaPastaEstado(base.caminho()), ResultadoTravaPasta::Obtida);
    LiberaPastaEstado();
}

} // namespace
