/*
 * Exercises the file layer on real files in a temporary folder: listing by wildcard, and the
 * sequence of creating a temporary file, writing, closing, renaming it to its final name and
 * deleting. The listing is compared as sorted names, so the order in which the system returns
 * entries does not matter.
 */
#include "PlatArquivo.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Marks folders with a trailing slash, so a single string comparison checks both the name and the
// kind of entry.
std::vector<std::string> Nomes(const std::string& pasta, const char* padrao) {
    std::vector<std::string> nomes;
    for (const plat::EntradaDiretorio& e : plat::DiretorioSOLista(pasta.c_str(), padrao))
        nomes.push_back(e.nome + (e.diretorio ? "/" : ""));
    std::sort(nomes.begin(), nomes.end());
    return nomes;
}

TEST(PlatArquivo, ListsAFolderByWildcard) {
    PastaTemporaria pasta;
    for (const char* nome : {"NAVRO20240101.trc", "NAVRO20240102.trc", "NAVRO2024010.trc",
                             "navro20240103.trc", "x.log", "a*b", ".oculto"})
        EscreveArquivoTodo(pasta.arquivo(nome), "x");
    std::filesystem::create_directory(pasta.arquivo("NAVROdir.trc"));
    // Matching respects case and covers the whole name. Eight question marks need exactly eight
    // characters, which leaves out NAVRO2024010.trc with its seven digits. Dots are literal, so
    // "*.*.*" finds nothing, and names that begin with a dot are listed like the others.
    struct Caso {
        const char* padrao;
        std::vector<std::string> nomes;
    } casos[] = {
        {"NAVRO????????.trc", {"NAVRO20240101.trc", "NAVRO20240102.trc"}},
        {"NAVRO*.trc",
         {"NAVRO20240101.trc", "NAVRO20240102.trc", "NAVRO2024010.trc", "NAVROdir.trc/"}},
        {"*0?.trc", {"NAVRO20240101.trc", "NAVRO20240102.trc", "navro20240103.trc"}},
        {"*", {".oculto", "NAVRO20240101.trc", "NAVRO20240102.trc", "NAVRO2024010.trc",
               "NAVROdir.trc/", "a*b", "navro20240103.trc", "x.log"}},
        {"*.*.*", {}},
        {"**x**", {"x.log"}},
        {"a*b", {"a*b"}},
        {"x.log", {"x.log"}},
        {"x.lo", {}},
        {"?", {}},
        {"", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.padrao);
        std::vector<std::string> esperados = c.nomes;
        std::sort(esperados.begin(), esperados.end());
        EXPECT_EQ(Nomes(pasta.caminho(), c.padrao), esperados);
    }
    EXPECT_TRUE(plat::DiretorioSOLista((pasta.caminho() + "/falta").c_str(), "*").empty());
    EXPECT_TRUE(plat::DiretorioSOLista(nullptr, "*").empty());
}

TEST(PlatArquivo, TemporaryFilesNeverCollide) {
    PastaTemporaria pasta;
    std::string alvo = pasta.arquivo("chave.dat");
    std::string a, b;
    // Two requests for the same target must give different names, both in the target's folder, so
    // the later rename stays within one folder.
    plat::ArquivoSO fa = plat::ArquivoSOCriaTemporario(alvo.c_str(), a);
    plat::ArquivoSO fb = plat::ArquivoSOCriaTemporario(alvo.c_str(), b);
    ASSERT_NE(fa, plat::kArquivoInvalido);
    ASSERT_NE(fb, plat::kArquivoInvalido);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::filesystem::path(a).parent_path(), std::filesystem::path(alvo).parent_path());
    EXPECT_EQ(plat::ArquivoSOEscreve(fa, "abc", 3), 3);
    EXPECT_EQ(plat::ArquivoSOTamanho(fa), 3);
    // Closed before the rename, so the content is complete when the file appears under its final
    // name.
    EXPECT_EQ(plat::ArquivoSOFecha(fa), 0);
    EXPECT_EQ(plat::ArquivoSOFecha(fb), 0);
    EXPECT_EQ(plat::ArquivoSORenomeia(a.c_str(), alvo.c_str()), 0);
    EXPECT_EQ(LeArquivoTodo(alvo), "abc");
    EXPECT_EQ(plat::ArquivoSOApaga(b.c_str()), plat::ResultadoApaga::Apagado);
    // Deleting again reports that the file is absent, which callers can tell apart from a deletion
    // that took place.
    EXPECT_EQ(plat::ArquivoSOApaga(b.c_str()), plat::ResultadoApaga::Inexistente);
    EXPECT_EQ(plat::DiretorioSODescarrega(pasta.caminho().c_str()), 0);
    EXPECT_TRUE(plat::CaminhoSOExiste(alvo.c_str()));
    EXPECT_FALSE(plat::DiretorioSOExiste(alvo.c_str()));
    EXPECT_EQ(plat::ArquivoSOCriaTemporario((pasta.caminho() + "/falta/x").c_str(), a),
              plat::kArquivoInvalido);
}

} // namespace
