// Pharmacy data: the 20-product limit of the product form and the trailer items written from
// the field store, bounded by the room given.
#include "engine/ReceitaMedica.h"
#include "session/ArmazemCampos.h"
#include "session/PassoFluxo.h"
#include "support/HostRoteirizado.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives back exactly the bytes MontaDadosReceitaMedica counts, inner NULs included, or a result of
// zero or less as text, so "-1" compares like any other content.
std::string Itens(int32_t tamanho = 512) {
    std::string buffer(static_cast<std::size_t>(tamanho), '\x7f');
    const int32_t n = MontaDadosReceitaMedica(buffer.data(), tamanho);
    return n > 0 ? buffer.substr(0, static_cast<std::size_t>(n)) : std::to_string(n);
}

TEST(ReceitaMedicaTest, TheTwentyFirstFormProductIsNotAsked) {
    HostRoteirizado host;
    // 21 answers are queued and one must stay pending, so 20 were taken. Names count from 1 and
    // indexes from 0: the last product is PRODF20 with index 19.
    for (int32_t i = 0; i < 21; ++i)
        host.Responde("Item;" + std::to_string(i) + ";1;100;p;", 10000);
    EXPECT_EQ(ColetaProdutosFarmaciaPRODF(nullptr), RET_PROXIMO);
    EXPECT_EQ(host.Pendentes(), 1u);
    const std::string itens = Itens(2048);
    EXPECT_EQ(itens.rfind("PRODF1:N;0;Item;1;100;P;", 0), 0u) << itens;
    EXPECT_NE(itens.find("PRODF20:N;19;"), std::string::npos);
    EXPECT_EQ(itens.find("PRODF21"), std::string::npos);
    EncerraTransacao();
}

TEST(ReceitaMedicaTest, TheDateNeedsEightCharactersAndTheItemsTheirRoom) {
    ArmazenaCampo(121, "0102202");
    ArmazenaCampo(57, "1");
    EXPECT_EQ(Itens(), std::string("RMED:0") + '\0');
    ArmazenaCampo(121, "01022026");
    EXPECT_EQ(Itens(), std::string("RMED:0") + '\0' + "DT_RCT:010226" + '\0');
    // RMED:0 with its NUL takes 7 bytes and would fit in 10, but the date item needs 14 more. The
    // result is -1, not a shortened list.
    EXPECT_EQ(Itens(10), "-1");
    EncerraTransacao();
}

} // namespace
