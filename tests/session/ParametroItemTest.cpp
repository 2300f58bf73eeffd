/*
 * Checks the lookup of key=value items in delimited text: as raw text, converted to an integer,
 * and in the bracketed form used for configuration. Most of the cases are rows of a table run
 * through one loop, and SCOPED_TRACE names the row that failed. Destination buffers start with a
 * known word, so a lookup that finds nothing is also shown to have written nothing.
 */
#include "session/ParametroItem.h"
#include "foundation/FuncoesMemoria.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CasoTexto {
    const char* texto;
    const char* chave;
    char separador;
    int32_t esperado;
    const char* valor; // expected value when found
};

// A key matches only as a whole, with its exact case, right after an opening delimiter or a
// separator: Total is not found in {ValorTotal=5}. With separator 0 the value runs to the closing
// brace, so A in {A=1;B=2} gives 1;B=2.
TEST(ObtemParametro, CasosDeItens) {
    const CasoTexto casos[] = {
        {"{CodigoFluxo=12}", "CodigoFluxo", ';', 1, "12"},
        {"{CodigoFluxo=12}", "codigofluxo", ';', 0, nullptr},
        {"{Valor=1}{ValorTotal=5}", "ValorTotal", ';', 1, "5"},
        {"{Valor=1}{ValorTotal=5}", "Total", ';', 0, nullptr},
        {"{A=1;B=2}", "B", ';', 1, "2"},
        {"{A=1;B=2}", "A", ';', 1, "1"},
        {"{A=1;B=2}", "A", 0, 1, "1;B=2"},
        {"{A=1;B=2}", "B", 0, 0, nullptr},
        {"{X=}", "X", ';', 1, ""},
        {"{X=1", "X", ';', 0, nullptr},
        {"{X=1;Y=2", "X", ';', 0, nullptr},
        {"abc {X=1} xyz", "X", 0, 1, "1"},
        // The opening form wins over a separator form found earlier.
        {"{A=0;X=2}{X=1}", "X", ';', 1, "1"},
        // Without the opening form, the separator form is found anywhere.
        {"{A=0;X=2}", "X", ';', 1, "2"},
        {"{NFPAG=a;X=7;b}", "X", ';', 1, "7"},
        // No separator given: the separator form is not searched.
        {"{A=0;X=2}", "X", 0, 0, nullptr},
        // Blanks are part of the key.
        {"{ X=1}", "X", ';', 0, nullptr},
    };
    const int32_t blocos = MemoriaBlocosVivos();
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.texto) + " / " + c.chave);
        char destino[32] = "intacto";
        EXPECT_EQ(ObtemParametro(c.texto, c.chave, destino, sizeof destino, '{', '}', c.separador),
                  c.esperado);
        // A row with esperado 0 has a null valor, so it is compared with the starting text
        // instead.
        EXPECT_STREQ(destino, c.esperado ? c.valor : "intacto");
    }
    // The search pattern is a tracked block given back on every path.
    EXPECT_EQ(MemoriaBlocosVivos(), blocos);
}

TEST(ObtemParametro, ArgumentosAusentes) {
    char destino[8] = "intacto";
    EXPECT_EQ(ObtemParametro(nullptr, "A", destino, 8, '{', '}', ';'), 0);
    EXPECT_EQ(ObtemParametro("{A=1}", nullptr, destino, 8, '{', '}', ';'), 0);
    EXPECT_EQ(ObtemParametro("{A=1}", "A", nullptr, 8, '{', '}', ';'), 0);
    EXPECT_EQ(ObtemParametro("{A=1}", "A", destino, 0, '{', '}', ';'), 0);
    EXPECT_STREQ(destino, "intacto");
}

// The size includes the terminator: 12345 fills the 6 bytes exactly, while 123456 would need 7 and
// is refused whole, not cut.
TEST(ObtemParametro, LimiteDoDestino) {
    char destino[6] = "old";
    EXPECT_EQ(ObtemParametro("{K=12345}", "K", destino, 6, '{', '}', 0), 1);
    EXPECT_STREQ(destino, "12345");
    char curto[6] = "old";
    EXPECT_EQ(ObtemParametro("{K=123456}", "K", curto, 6, '{', '}', 0), 0);
    EXPECT_STREQ(curto, "old");
}

// The default -9 comes back for an item that is missing, unclosed or ten digits long, while an
// empty or non-numeric value gives 0. Conversion stops at the first character that is not a digit,
// so " -42x" gives -42.
TEST(ObtemParametroInteiro, Conversao) {
    struct Caso {
        const char* texto;
        int32_t esperado;
    } casos[] = {
        {"{N=12}", 12},         {"{N=}", 0},   {"{N=abc}", 0},
        {"{N= -42x}", -42},     {"{N=+7}", 7}, {"{N=123456789}", 123456789},
        {"{N=1234567890}", -9}, {"{M=1}", -9}, {"{N=5", -9},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(ObtemParametroInteiro(c.texto, "N", -9, '{', '}', ';'), c.esperado);
    }
}

// The default 5 tells a stored 0 from a missing item.
TEST(ObtemParametroAdicional, ListaDeConfiguracao) {
    const char* lista = "[Reconfigura=1;MultiplosCupons=0]";
    EXPECT_EQ(ObtemParametroAdicionalInteiro(lista, "MultiplosCupons", 5), 0);
    EXPECT_EQ(ObtemParametroAdicionalInteiro(lista, "Reconfigura", 5), 1);
    EXPECT_EQ(ObtemParametroAdicionalInteiro(lista, "ConverteBase64", 5), 5);
    char destino[16] = "";
    EXPECT_EQ(ObtemParametroAdicional(lista, "MultiplosCupons", destino, sizeof destino), 1);
    EXPECT_STREQ(destino, "0");
    // Braces are not the delimiters of this form.
    EXPECT_EQ(ObtemParametroAdicional("{Reconfigura=1}", "Reconfigura", destino, 16), 0);
}

} // namespace
