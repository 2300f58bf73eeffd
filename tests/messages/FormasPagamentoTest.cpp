// The host's payment-form text: the table of forms and the confirmation text built from it.
#include "messages/FormasPagamento.h"

#include "foundation/FuncoesHash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Parses payment-form text into a table and writes the confirmation text. Forms are separated by
// semicolons and hold a form number, a value and optional numbered items joined by hyphens.
// Positions start at 0, item numbers are those in the text, and the caller destroys the table.
TEST(FormasPagamentoTest, FormsValuesAndItems) {
    TabelaHash* t = InterpretaFormasPagamento("1:10,00;2:500:1:Visa-3:1234;");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(HashObtemInteiro(t, "QT", 0), 2);
    EXPECT_EQ(ObtemFormaPagamento(t, 0), 1);
    EXPECT_STREQ(ObtemValorFormaPagamento(t, 0), "1000");
    EXPECT_EQ(ObtemFormaPagamento(t, 1), 2);
    EXPECT_STREQ(ObtemItemFormaPagamento(t, 1, 1), "Visa");
    EXPECT_STREQ(ObtemItemFormaPagamento(t, 1, 3), "1234");
    EXPECT_EQ(ObtemItemFormaPagamento(t, 1, 2), nullptr);
    EXPECT_EQ(ObtemFormaPagamento(t, 2), -1);
    HashDestroi(t);
}

TEST(FormasPagamentoTest, MalformedTextsGiveNoTable) {
    for (const char* texto : {"", ":100;", "1:;", "1:abc", "1:100:2:", "1:100:x:y"}) {
        SCOPED_TRACE(texto);
        EXPECT_EQ(InterpretaFormasPagamento(texto), nullptr);
    }
    EXPECT_EQ(InterpretaFormasPagamento(nullptr), nullptr);
}

TEST(FormasPagamentoTest, ConfirmationText) {
    struct Caso {
        const char* parametros;
        int32_t tamanho;
        int32_t resultado;
        const char* saida;
    };
    // NFPAG wins over FPAG, and items are dropped. The first output has 20 characters, so with its
    // terminator it needs 21 bytes and does not fit in 20.
    const Caso casos[] = {
        {"{FPAG=1:1000;2:500}", 64, 1, "{FPAG=1:1000;2:500;}"},
        {"{NFPAG=3:700:1:x-2:y}{FPAG=1:1}", 64, 1, "{FPAG=3:700;}"},
        {"{FPAG=1:1000;2:}", 64, 0, ""},
        {"{Outro=1}", 64, 0, ""},
        {"{FPAG=1:1000;2:500}", 20, 0, ""}, // does not fit
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.parametros);
        // The '#' fill shows that a refused text still leaves an empty, terminated output.
        std::string saida(static_cast<std::size_t>(c.tamanho), '#');
        EXPECT_EQ(MontaFormasPagamentoConfirmacao(saida.data(), c.tamanho, c.parametros),
                  c.resultado);
        EXPECT_STREQ(saida.c_str(), c.saida);
    }
}

} // namespace
