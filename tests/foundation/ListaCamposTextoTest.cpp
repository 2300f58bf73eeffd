/*
 * Checks the reader that finds a named field inside text made of records and fields, such as
 * "A=1,B=2<#>A=3". A table of cases drives the general function through three ways of receiving
 * the value: presence only, a caller's buffer, and a block allocated for it. The remaining tests
 * cover truncation, the variants with fixed separators, numeric conversion with defaults, and the
 * parameter functions, whose return codes and blank handling differ from the rest.
 */
#include "foundation/ListaCamposTexto.h"
#include "foundation/FuncoesMemoria.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One call and its expected outcome. A result of 0 means found, -3 means the record or field does
// not exist, and -1 means unusable arguments; valor is compared only when the result is 0.
struct Caso {
    const char* nome;
    std::string texto;
    const char* prefixo;
    const char* sepRegistro;
    const char* sepCampo;
    int32_t indice;
    const char* campo;
    int32_t resultado;
    std::string valor;
};

// Quotes protect separators only inside the value: in X="a,b",Y=1 the first comma belongs to X and
// the second ends it. Backslash escapes are decoded within double quotes but copied as they are
// within single quotes. A name runs up to the next '=', so "X,A=1" holds one field called "X,A"
// and a search for A fails.
const Caso kCasos[] = {
    {"record 0 A", "A=1,B=2<#>A=3", nullptr, "<#>", ",", 0, "A", 0, "1"},
    {"record 0 B", "A=1,B=2<#>A=3", nullptr, "<#>", ",", 0, "B", 0, "2"},
    {"record 1 A", "A=1,B=2<#>A=3", nullptr, "<#>", ",", 1, "A", 0, "3"},
    {"record 1 has no B", "A=1,B=2<#>A=3", nullptr, "<#>", ",", 1, "B", -3, ""},
    {"no record 2", "A=1,B=2<#>A=3", nullptr, "<#>", ",", 2, "A", -3, ""},
    {"name case and blanks", "A=1, b =2", nullptr, "<#>", ",", 0, "B", 0, "2"},
    {"name tabs CR LF", "\r\n\tNome\t =x", nullptr, "<#>", ",", 0, "nOME", 0, "x"},
    {"plain keeps blanks", "A= a b ,B=2", nullptr, "<#>", ",", 0, "A", 0, " a b "},
    {"empty value", "A=,B=2", nullptr, "<#>", ",", 0, "A", 0, ""},
    {"empty value at end", "B=2,A=", nullptr, "<#>", ",", 0, "A", 0, ""},
    {"quoted separators", "X=\"a,b\",Y=1", nullptr, "<#>", ",", 0, "X", 0, "a,b"},
    {"after quoted", "X=\"a,b\",Y=1", nullptr, "<#>", ",", 0, "Y", 0, "1"},
    {"escaped n is CR LF", "X=\"1\\n2\"", nullptr, "<#>", ",", 0, "X", 0, "1\r\n2"},
    {"escapes", "X=\"\\\"q\\\"\\f\\r\\t\\q\"", nullptr, "<#>", ",", 0, "X", 0, "\"q\"\n\r\t\\q"},
    {"escaped quote does not close", "X=\"a\\\",b\",Y=2", nullptr, "<#>", ",", 0, "Y", 0, "2"},
    {"trailing backslash kept", "X=\"ab\\", nullptr, "<#>", ",", 0, "X", 0, "ab\\"},
    {"unclosed quote ends with record", "X=\"ab,c<#>Y=1", nullptr, "<#>", ",", 0, "X", 0,
     "ab,c"},
    {"junk after closing quote", "A=\"x\"junk,B=2", nullptr, "<#>", ",", 0, "B", 0, "2"},
    {"single quotes no escapes", "X='a,\\n\"',Y=1", nullptr, "<#>", ",", 0, "X", 0, "a,\\n\""},
    {"single quoted then field", "X='a,\\n\"',Y=1", nullptr, "<#>", ",", 0, "Y", 0, "1"},
    {"inner quotes copied", "X=a'b,c\"d,Y=2", nullptr, "<#>", ",", 0, "X", 0, "a'b,c\"d"},
    {"after inner quotes", "X=a'b,c\"d,Y=2", nullptr, "<#>", ",", 0, "Y", 0, "2"},
    {"unclosed inner quote ends with record", "A=x'y,z", nullptr, "<#>", ",", 0, "A", 0,
     "x'y,z"},
    {"missing = swallows the next name", "X,A=1", nullptr, "<#>", ",", 0, "A", -3, ""},
    {"swallowed name", "X,A=1", nullptr, "<#>", ",", 0, "x,a", 0, "1"},
    {"no = at all", "ABC", nullptr, "<#>", ",", 0, "ABC", -3, ""},
    {"empty text", "", nullptr, "<#>", ",", 0, "A", -3, ""},
    {"= in a plain value", "A=b=c,B=1", nullptr, "<#>", ",", 0, "A", 0, "b=c"},
    {"prefix skipped", "PFX:A=1", "PFX:", "<#>", ",", 0, "A", 0, "1"},
    {"prefix absent", "A=1", "PFX:", "<#>", ",", 0, "A", 0, "1"},
    {"prefix not at start", "A=1PFX:", "PFX:", "<#>", ",", 0, "A", 0, "1PFX:"},
    {"long separators", "A=1;;B=2;C<>D=4", nullptr, "<>", ";;", 0, "B", 0, "2;C"},
    {"long separators record 1", "A=1;;B=2;C<>D=4", nullptr, "<>", ";;", 1, "D", 0, "4"},
    {"no record separator", "A=1<#>B=2", nullptr, nullptr, ",", 0, "A", 0, "1<#>B=2"},
    {"no record separator, index 1", "A=1<#>B=2", nullptr, nullptr, ",", 1, "A", -3, ""},
    {"empty record separator", "A=1", nullptr, "", ",", 0, "A", 0, "1"},
    {"empty record", "<#><#>A=1", nullptr, "<#>", ",", 1, "A", -3, ""},
    {"NULL text", "", nullptr, "<#>", nullptr, 0, "A", -1, ""},
    {"empty field separator", "A=1", nullptr, "<#>", "", 0, "A", -1, ""},
};

TEST(ListaCamposTexto, FormsAndEdgeCases) {
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.nome);
        // std::string cannot represent a null pointer, so this row is recognised by its name. Its
        // null field separator is replaced with a valid one as well, leaving the null text as the
        // sole cause of the -1.
        const char* texto = std::string_view(c.nome) == "NULL text" ? nullptr : c.texto.c_str();
        const char* sepCampo = std::string_view(c.nome) == "NULL text" ? "," : c.sepCampo;
        // Presence only.
        EXPECT_EQ(ObtemValorCampoTexto(texto, c.prefixo, c.sepRegistro, sepCampo, c.indice,
                                       c.campo, nullptr, 0),
                  c.resultado);
        // Into a buffer.
        char buffer[64] = "lixo";
        // A non-null pointer here selects the caller's buffer, and the last argument is then its
        // capacity including the terminator.
        char* p = buffer;
        EXPECT_EQ(ObtemValorCampoTexto(texto, c.prefixo, c.sepRegistro, sepCampo, c.indice,
                                       c.campo, &p, sizeof buffer),
                  c.resultado);
        if (c.resultado == 0) {
            EXPECT_EQ(std::string(buffer), c.valor);
        }
        // Into a tracked block of the value's size.
        int32_t antes = MemoriaBlocosVivos();
        // A null pointer with size 0 asks the function to allocate the block, which the caller
        // must release with MEMORIA_LIBERA.
        char* bloco = nullptr;
        EXPECT_EQ(ObtemValorCampoTexto(texto, c.prefixo, c.sepRegistro, sepCampo, c.indice,
                                       c.campo, &bloco, 0),
                  c.resultado);
        if (c.resultado == 0) {
            ASSERT_NE(bloco, nullptr);
            EXPECT_EQ(std::string(bloco), c.valor);
            EXPECT_EQ(MemoriaBlocosVivos(), antes + 1);
            bloco = static_cast<char*>(MEMORIA_LIBERA(bloco));
        }
        // Holds on both paths: a failed search must leave the pointer null, and a successful one
        // had it reset by the release above.
        EXPECT_EQ(bloco, nullptr);
        EXPECT_EQ(MemoriaBlocosVivos(), antes);
    }
}

TEST(ListaCamposTexto, CopyIsBoundedByTheDestination) {
    // The calls below declare at most 4 bytes, so the fifth is a guard that reveals a write past
    // the declared end.
    char pequeno[5] = {'#', '#', '#', '#', '#'};
    char* p = pequeno;
    // Truncation still returns 0: three characters and the terminator fill the 4 bytes, and the
    // caller is not told that text was lost.
    EXPECT_EQ(ObtemValorCampoLista("A=abcdefgh", nullptr, 0, "A", &p, 4), 0);
    EXPECT_STREQ(pequeno, "abc");
    EXPECT_EQ(pequeno[4], '#');
    // An escape that grows cannot pass the end either.
    EXPECT_EQ(ObtemValorCampoLista("A=\"ab\\n\"", nullptr, 0, "A", &p, 4), 0);
    // The escape expands to CR LF, making four characters; with room for three, the LF is dropped.
    EXPECT_STREQ(pequeno, "ab\r");
    EXPECT_EQ(ObtemValorCampoLista("A=x", nullptr, 0, "A", &p, 1), 0);
    EXPECT_STREQ(pequeno, "");
    // Capacity 0 is an error once a destination is given, unlike the null destination that
    // requests an allocation.
    EXPECT_EQ(ObtemValorCampoLista("A=x", nullptr, 0, "A", &p, 0), -1);
    EXPECT_EQ(ObtemValorCampoLista("A=x", nullptr, 0, nullptr, nullptr, 0), -1);

    // Names keep at most 127 characters; a longer one is cut, never overflows.
    std::string longo(300, 'N');
    std::string texto = longo + "=v,B=w";
    // The name stored in the text is cut to 127 characters but the searched one is not, so the
    // full 300 never match while the first 127 do.
    EXPECT_EQ(ObtemValorCampoLista(texto.c_str(), nullptr, 0, longo.c_str(), nullptr, 0), -3);
    EXPECT_EQ(ObtemValorCampoLista(texto.c_str(), nullptr, 0, longo.substr(0, 127).c_str(),
                                   nullptr, 0),
              0);
    // The excess of the long name is still consumed up to its '=', so the next field is found.
    EXPECT_EQ(ObtemValorCampoLista(texto.c_str(), nullptr, 0, "B", nullptr, 0), 0);
}

TEST(ListaCamposTexto, RecordReaderAndNumbers) {
    char v[16];
    char* p = v;
    // This variant works on a single record and knows no record separator, so "<#>" stays in the
    // value. The comma is ordinary text too, because the field separator passed is "|".
    EXPECT_EQ(ObtemValorCampoRegistro("A=1|B=x,y<#>", "|", "b", &p, sizeof v), 0);
    EXPECT_STREQ(v, "x,y<#>");

    // V appears in both records, so the index decides between 42 and 9. Text that is not a number,
    // as in Z, yields the default just like a missing field.
    const char* texto = "V=42,D=3.5,Z=abc,N=-7<#>V=9";
    EXPECT_EQ(ObtemValorCampoListaInt(texto, nullptr, 0, "V", -1), 42);
    EXPECT_EQ(ObtemValorCampoListaInt(texto, nullptr, 0, "N", -1), -7);
    EXPECT_EQ(ObtemValorCampoListaInt(texto, nullptr, 1, "V", -1), 9);
    EXPECT_EQ(ObtemValorCampoListaInt(texto, nullptr, 0, "Z", -1), -1);
    EXPECT_EQ(ObtemValorCampoListaInt(texto, nullptr, 0, "Falta", 5), 5);
    EXPECT_DOUBLE_EQ(ObtemValorCampoListaDouble(texto, nullptr, 0, "D", 0.0), 3.5);
    EXPECT_DOUBLE_EQ(ObtemValorCampoListaDouble(texto, nullptr, 0, "Falta", 1.25), 1.25);
    // Only 31 characters of the value are read.
    std::string grande = "V=" + std::string(31, '0') + "9";
    // The 9 is the 32nd character, so it is cut off and the remaining zeros give 0; reading the
    // whole value would give 9.
    EXPECT_EQ(ObtemValorCampoListaInt(grande.c_str(), nullptr, 0, "V", -1), 0);
}

TEST(ListaCamposTexto, ParameterValueIsTrimmedAndBounded) {
    char v[8];
    // Here 1 means found and 0 means missing, and blanks around the value are removed, whereas the
    // field functions above keep them.
    EXPECT_EQ(ObtemValorParametro("Nome=  joao \t,Porta= 12 ", "nome", v, sizeof v), 1);
    EXPECT_STREQ(v, "joao");
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(ObtemValorParametro("Nome=abcdefghijk", "Nome", v, sizeof v), 1);
    EXPECT_STREQ(v, "abcdefg");
    EXPECT_EQ(ObtemValorParametro("Nome=x", "Porta", v, sizeof v), 0);
    EXPECT_EQ(ObtemValorParametro("Nome=x", "Nome", nullptr, 0), 1);
    EXPECT_EQ(ObtemValorParametroInt("Nome=  joao,Porta= 12 ", "Porta", -1), 12);
    EXPECT_EQ(ObtemValorParametroInt("Porta=x", "Porta", -1), -1);
    EXPECT_EQ(ObtemValorParametroInt("Nome=1", "Porta", 3), 3);
    // 283 characters at most.
    std::string texto = "P=" + std::string(283, 'a') + "bbb";
    // 400 bytes would hold all 286 characters of the value, so the cut to 283 comes from the
    // function's own limit and not from the destination.
    std::string saida(400, '\0');
    EXPECT_EQ(ObtemValorParametro(texto.c_str(), "P", saida.data(), 400), 1);
    EXPECT_EQ(std::string(saida.c_str()), std::string(283, 'a'));
}

} // namespace
