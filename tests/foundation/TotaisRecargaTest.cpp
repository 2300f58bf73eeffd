/*
 * Adds up top-up sales in one INI file per day and checks the sums and the ring of three daily
 * files. A test clock supplies the date, so a test moves to another day by changing a shared
 * variable. Each test works in its own temporary folder.
 */
#include "foundation/TotaisRecarga.h"

#include "foundation/biblsalvadados.h"
#include "foundation/inifile.h"

#include "PlatRelogio.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Read by the test clock on each call, so a new day takes effect at once. SetUp puts the day back
// to 10, because the variable outlives each test.
plat::DataHora hoje{2024, 3, 10, 12, 0, 0, 0, 0};

class TotaisRecarga : public ::testing::Test {
  protected:
    void SetUp() override {
        // Static because the clock stays registered by address after SetUp returns.
        static const plat::RelogioTeste relogio{[] { return uint64_t{0}; }, [](uint32_t) {},
                                                [](plat::DataHora& dh) { dh = hoje; }};
        hoje.dia = 10;
        plat::RelogioDefineTeste(&relogio);
        ASSERT_EQ(DefineDiretoriosChaves(pasta.caminho().c_str(), "LOJA", "TERM"), 0);
    }
    void TearDown() override {
        plat::RelogioDefineTeste(nullptr);
        // Runs while the temporary folder still exists, as the fixture's members are destroyed
        // only after TearDown.
        ReiniciaArmazemChaves();
    }
    PastaTemporaria pasta;
};

TEST_F(TotaisRecarga, SalesAddUpPerOperatorProductAndPaymentGroup) {
    // The operator is the fifth value of ADM, and GRUPOPAG 1 counts as cash. Group 2, or no group
    // at all, goes to "outros".
    const char* dinheiro = "X|ADM:a;b;c;d;OPER1;f|GRUPOPAG:1|";
    const char* cartao = "X|ADM:a;b;c;d;OPER1;|GRUPOPAG:2|";
    EXPECT_EQ(AcumulaTotaisRecarga(300, 1000, dinheiro), 0);
    EXPECT_EQ(AcumulaTotaisRecarga(300, 500, dinheiro), 0);
    EXPECT_EQ(AcumulaTotaisRecarga(300, 200, cartao), 0);
    EXPECT_EQ(AcumulaTotaisRecarga(655, 70, cartao), 0);
    EXPECT_EQ(AcumulaTotaisRecarga(656, 30, "|ADM:1;2;3;4;OPER2"), 0);
    // Code 301 is not one that is added up, which gives 1 rather than an error. An operator name
    // that would break the INI section line gives -1.
    EXPECT_EQ(AcumulaTotaisRecarga(301, 30, dinheiro), 1);
    EXPECT_EQ(AcumulaTotaisRecarga(300, 30, "|ADM:1;2;3;4;X]\n[Y"), -1);
    char caminho[1024], data[9];
    ASSERT_EQ(ObtemArquivoTotais(0, caminho, sizeof caminho, data), 0);
    EXPECT_STREQ(data, "20240310");
    // The two cash sales give 1000 + 500; the card sale of 200 stays in its own key.
    EXPECT_EQ(IniLeInteiro("OPER1", "recarga dinheiro", 0, caminho), 1500);
    EXPECT_EQ(IniLeInteiro("OPER1", "recarga outros", 0, caminho), 200);
    EXPECT_EQ(IniLeInteiro("OPER1", "pin_j outros", 0, caminho), 70);
    EXPECT_EQ(IniLeInteiro("OPER2", "pin_r outros", 0, caminho), 30);
}

TEST_F(TotaisRecarga, RingKeepsThreeDaysAndReusesTheOldest) {
    char lista[128];
    EXPECT_EQ(ListaDatasTotais(lista, sizeof lista), 0);
    for (int32_t dia : {10, 11, 12}) {
        hoje.dia = dia;
        // The amount equals the day, so each file can be recognised by its total.
        ASSERT_EQ(AcumulaTotaisRecarga(300, dia, "|ADM:1;2;3;4;OP"), 0);
    }
    EXPECT_EQ(ListaDatasTotais(lista, sizeof lista), 3);
    EXPECT_STREQ(lista, "1:12/03/2024;2:11/03/2024;3:10/03/2024;");
    char caminho[1024], data[9];
    // Index 0 is the newest day, while the printed list counts from 1, so index 2 is the entry
    // shown as 3.
    ASSERT_EQ(ObtemArquivoTotais(2, caminho, sizeof caminho, data), 0);
    EXPECT_STREQ(data, "20240310");
    EXPECT_EQ(IniLeInteiro("OP", "recarga outros", 0, caminho), 10);
    const std::string maisVelho = caminho;
    // A fourth day takes the oldest slot and empties it.
    hoje.dia = 13;
    char novo[1024];
    ASSERT_EQ(ObtemArquivoTotaisDia(novo, sizeof novo), 0);
    EXPECT_EQ(std::string(novo), maisVelho);
    // Taking the slot removes the old day's file, yet the new day already appears in the list
    // below.
    EXPECT_FALSE(ExisteArquivo(novo));
    EXPECT_EQ(ListaDatasTotais(lista, sizeof lista), 3);
    EXPECT_STREQ(lista, "1:13/03/2024;2:12/03/2024;3:11/03/2024;");
    ASSERT_EQ(ObtemArquivoTotais(1, caminho, sizeof caminho, data), 0);
    EXPECT_EQ(IniLeInteiro("OP", "recarga outros", 0, caminho), 12);
    // Same day again: same file, nothing moves.
    ASSERT_EQ(ObtemArquivoTotaisDia(caminho, sizeof caminho), 0);
    EXPECT_STREQ(caminho, novo);
}

} // namespace
