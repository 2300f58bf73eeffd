// The result hand-off routines and the receipt text utilities.
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/EstadoPersistente.h"
#include "session/RegistroProduto.h"
#include "messages/RetornoResultados.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/Lista.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for the host's collection callback: it hands back an empty answer and returns 0,
// writing only when a buffer was given.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* b) {
    if (b) b[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// Every test starts with a fresh scripted host from SetUp, and those that need a configured client
// call Configura first. TearDown ends the transaction while the host still exists, since the
// members are destroyed only afterwards.
class RetornoResultadosTest : public ::testing::Test {
  protected:
    void Configura(const char* servidores) {
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() + "\r\n");
        const std::string ini = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        // A failed assertion here leaves only this helper, so the calling test would carry on with
        // its old host.
        ASSERT_EQ(ConfiguraIntNavroInterno(servidores, "LOJA0001", "TERM0001", 0, ColetaNula,
                                           ResultadoNulo),
                  0);
        // Assigning the new host directly would construct it before the old one was destroyed. The
        // replacement also starts with no recorded results, so a second Configura in the same test
        // discards the earlier ones.
        host.reset(); // one registered host at a time
        host = std::make_unique<HostRoteirizado>();
    }
    void SetUp() override { host = std::make_unique<HostRoteirizado>(); }
    void TearDown() override { EncerraTransacao(); }
    std::vector<std::pair<int32_t, std::string>> Resultados() const {
        std::vector<std::pair<int32_t, std::string>> r;
        for (const auto& c : host->resultados)
            r.emplace_back(c.tipoCampo, c.texto);
        return r;
    }
    PastaTemporaria pasta;
    std::unique_ptr<HostRoteirizado> host;
};

TEST_F(RetornoResultadosTest, ResultsAreBoundedAndTaggedWithTheServer) {
    Configura("10.0.0.1:4096");
    const std::string longo(200, 'x');
    // Results are cut at 129 characters, so 200 go in and 129 reach the host. A null pointer
    // yields an empty text even with a length of 10.
    RecebeResultadoLimitado(7, longo.data(), static_cast<int32_t>(longo.size()));
    RecebeResultadoLimitado(8, nullptr, 10);
    RecebeResultadoComServidor("CONF");
    const std::vector<std::pair<int32_t, std::string>> esperado = {
        {7, std::string(129, 'x')}, {8, ""}, {1, "CONF"}};
    EXPECT_EQ(Resultados(), esperado);
    Configura("10.0.0.1:4096;10.0.0.2:5000");
    RecebeResultadoComServidor("CONF");
    EXPECT_EQ(Resultados(), (std::vector<std::pair<int32_t, std::string>>{{1, "CONF;0;10.0.0.1"}}));

    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    // A source that fills the field gets no terminator: "abcd" takes all four bytes and the fifth
    // keeps its 'z'. A shorter source is padded with zeros to the full width.
    CopiaCampoLimitado(buffer, 4, "abcdef", 6);
    EXPECT_EQ(std::string(buffer, 5), "abcdz");
    CopiaCampoLimitado(buffer, 8, "ab", 2);
    EXPECT_EQ(std::string(buffer, 8), std::string("ab\0\0\0\0\0\0", 8));
}

TEST_F(RetornoResultadosTest, ServiceFieldsGoToTheHostOnlyWhenAllFourCame) {
    // The block is split by position into 17, 1, 17 and 1 characters. These 22 fill the first two
    // parts and leave four characters for the third, which is still stored, while field 246 stays
    // null.
    ArmazenaCamposServico("ABCDEFGHIJKLMNOPQ1RSTU", 22); // short: the last parts stay absent
    EXPECT_STREQ(ObtemCampo(279), "ABCDEFGHIJKLMNOPQ");
    EXPECT_STREQ(ObtemCampo(244), "1");
    EXPECT_STREQ(ObtemCampo(245), "RSTU");
    EXPECT_EQ(ObtemCampo(246), nullptr);
    // One absent part holds back all four: the call returns 1 and the host receives nothing.
    EXPECT_EQ(RetornaCamposAdicionais(), 1);
    EXPECT_TRUE(host->resultados.empty());
    ArmazenaCamposServico("ABCDEFGHIJKLMNOPQ1RSTUVWXYZ012345672", 36);
    EXPECT_EQ(RetornaCamposAdicionais(), 0);
    const std::vector<std::pair<int32_t, std::string>> esperado = {
        {2055, "ABCDEFGHIJKLMNOPQ"}, {2056, "1"}, {2057, "RSTUVWXYZ01234567"}, {2058, "2"}};
    EXPECT_EQ(Resultados(), esperado);
}

TEST_F(RetornoResultadosTest, InstalmentRecordsBecomeProductItems) {
    Configura("10.0.0.1");
    // Each record takes 64 bytes: 2 for the count, 12 for the instalment value, 12 for the total,
    // 7 for the rate and 31 of filler. Amounts carry two implied decimals, so 3334 becomes "33,34"
    // and 0000199 becomes "1,99".
    std::string dados =
        std::string("03") + "000000003334" + "000000010002" + "0000199" + std::string(31, ' ');
    dados += std::string("12") + "000000001000" + "000000012000" + "0000000" + std::string(31, ' ');
    dados += "0"; // a piece shorter than a record is not read
    ASSERT_EQ(MontaListaParcelas(dados.data(), static_cast<int32_t>(dados.size())), 0);
    Lista* lista = ListaProdutosTransacao();
    ASSERT_NE(lista, nullptr);
    ASSERT_EQ(ListaObtemQuantidade(lista), 2);
    const auto* p = static_cast<const RegistroProduto*>(ListaObtemPosicao(lista, 0));
    EXPECT_STREQ(p->identificador, "03");
    EXPECT_STREQ(p->segundoTexto, "03 x 33,34  Total R$ 100,02  Taxa 1,99");
    EXPECT_STREQ(p->textos[7], "33,34");
}

TEST_F(RetornoResultadosTest, DataWithTheSaleHeader) {
    Configura("10.0.0.1");
    ASSERT_EQ(DefineDadosVenda("20261227", "101010", "77", "OP", "", "", ""), 0);
    char texto[64] = "CONF";
    // Zero as the first argument leaves the text without a header; 5 puts the number and the sale
    // data in front of it, in the same buffer.
    EXPECT_EQ(MontaDadosComCabecalho(0, texto, sizeof texto), 0);
    EXPECT_STREQ(texto, "CONF");
    EXPECT_EQ(MontaDadosComCabecalho(5, texto, sizeof texto), 0);
    EXPECT_STREQ(texto, "5|ADM:20261227;101010;77;;OP;|CONF");
    char curto[16] = "CONF";
    // The full result needs 34 characters plus the terminator, so 16 bytes are refused with -1 and
    // the original text survives.
    EXPECT_EQ(MontaDadosComCabecalho(5, curto, sizeof curto), -1);
    EXPECT_STREQ(curto, "CONF");
}

TEST_F(RetornoResultadosTest, ReceiptTexts) {
    // The three routines differ in reach: the first drops every blank line, the second trims
    // leading blank lines and trailing whitespace and then ends with one line break, the third
    // removes only leading blank lines. Indentation of the first real line is kept by all.
    const struct {
        const char* entrada;
        const char* semBrancas;
        const char* finalizado;
        const char* semIniciais;
    } casos[] = {
        {"  \n\n  abc\n   \ndef  \n\n", "  abc\ndef  \n", "  abc\n   \ndef\n",
         "  abc\n   \ndef  \n\n"},
        {" \n \n\n", "", "\n", ""},
        {"abc", "abc", "abc\n", "abc"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        // Each routine edits its buffer in place, so each needs its own copy of the input.
        char a[64], b[64], d[64];
        std::strcpy(a, c.entrada);
        std::strcpy(b, c.entrada);
        std::strcpy(d, c.entrada);
        RemoveLinhasBrancas(a);
        FinalizaTextoComprovante(b, sizeof b);
        RemoveLinhasIniciaisBrancas(d);
        EXPECT_STREQ(a, c.semBrancas);
        EXPECT_STREQ(b, c.finalizado);
        EXPECT_STREQ(d, c.semIniciais);
    }
    // No room for the line break: the text stays whole.
    char cheio[4] = "abc";
    FinalizaTextoComprovante(cheio, sizeof cheio);
    EXPECT_STREQ(cheio, "abc");

    char semQuebra[] = "linha unica", duas[] = "a\n\nc\nd", tres[] = "a\nb\nc";
    // Without a line break the same pointer comes back. Otherwise up to two lines are skipped, but
    // an empty second line is kept, so "a\n\nc\nd" loses only its first line.
    EXPECT_EQ(PulaPrimeirasLinhas(semQuebra), semQuebra);
    EXPECT_STREQ(PulaPrimeirasLinhas(duas), "\nc\nd");
    EXPECT_STREQ(PulaPrimeirasLinhas(tres), "c");

    char* texto = nullptr;
    // The copy is allocated for the caller, who must release it with MEMORIA_LIBERA; only the
    // first three characters are taken, and the result is terminated.
    CopiaTextoCampo("abcdef", 3, &texto);
    EXPECT_STREQ(texto, "abc");
    MEMORIA_LIBERA(texto);
}

} // namespace
