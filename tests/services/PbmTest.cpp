// The pharmacy exchange through the C API: the consultation of FuncaoPBM and its read-back
// in later calls, the reply records turned into results, and the row of the dispatcher
// that has no module.
#include "services/BaseServicos.h"

#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <string>

namespace {

using namespace servicos;

// A product sub-record of X 25 (2-character quantity) or X 27 (4 characters).
std::string Produto(const std::string& codigo, const std::string& quantidade, char letra) {
    std::string s = codigo + quantidade;
    for (int i = 0; i < 6; ++i)
        s += std::string(6, letra) + static_cast<char>('0' + i);
    return s;
}

// The request's fields without the ADM field and the trailer's (n fields).
std::vector<std::string> SemAdm(std::vector<std::string> c, std::size_t n = 4) {
    if (c.size() > 1) c.erase(c.begin() + 1);
    c.resize(std::min(c.size(), n));
    return c;
}

class PbmTest : public BaseServicos {
  protected:
    int32_t Pbm(int16_t operacao, std::string dados, std::string continuacao) {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
        return FuncaoPBM(operacao, dados.data(), continuacao.data(), cupom.data(), data.data(),
                         hora.data(), operador.data(), 0);
    }
};

const std::string kCodigo1 = "7891000000011";
const std::string kCodigo2 = "7892000000022";

TEST_F(PbmTest, RefusedBeforeConfiguration) {
    EXPECT_EQ(Pbm(1, "CHAVE", "1"), NAVRO_NAO_CONFIGURADO);
}

TEST_F(PbmTest, AConsultationHandsItsListAndLaterCallsReadItBack) {
    Abertura();
    Responde(0,
             RegistroX(25, B("02" + Produto(kCodigo1, "05", 'A') + Produto(kCodigo2, "10", 'B'))) +
                 Registro('M', B("LINHA1@A")) + Registro('M', B("LINHA2")) +
                 Registro('Q', B("0049ABC")));
    Inicia();
    EXPECT_EQ(Pbm(1, "CHAVE", "1"), 0);
    EXPECT_EQ(SemAdm(CamposPedido(0)), (std::vector<std::string>{"148", "", "1", "CHAVE"}));
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1011), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Resultados(1012), (std::vector<std::string>{kCodigo1, kCodigo2}));
    EXPECT_EQ(Resultados(1013), (std::vector<std::string>{"05", "10"}));
    EXPECT_EQ(Resultados(1015), (std::vector<std::string>{"AAAAAA1", "BBBBBB1"}));
    EXPECT_EQ(Resultados(1016), (std::vector<std::string>{"AAAAAA2", "BBBBBB2"}));
    EXPECT_EQ(Resultados(1017), (std::vector<std::string>{"AAAAAA3", "BBBBBB3"}));
    EXPECT_EQ(Resultados(1209), std::vector<std::string>{"9"});
    EXPECT_EQ(Resultados(1208), std::vector<std::string>{"ABC"});
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"LINHA1\nA\nLINHA2"});

    // Later calls: the product of a prefix, another key, a prefix of none.
    NovoHost();
    EXPECT_EQ(Pbm(1, "CHAVE", "7892"), 0);
    EXPECT_TRUE(Resultados(1010).empty());
    EXPECT_TRUE(Resultados(1011).empty());
    EXPECT_EQ(Resultados(1012), std::vector<std::string>{kCodigo2});
    EXPECT_EQ(Resultados(1013), std::vector<std::string>{"10"});
    EXPECT_EQ(Pbm(1, "OUTRA", "7892"), -110);
    EXPECT_EQ(Pbm(1, "CHAVE", "7893"), -111);
    EXPECT_EQ(Pedidos().size(), 1u);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0) << "a consultation keeps no request";
}

TEST_F(PbmTest, OtherSingleCharactersEmptyTheInformedProducts) {
    Abertura();
    Responde(0,
             RegistroX(27, B("01" + Produto(kCodigo1, "1000", 'C'))) + Registro('Q', B("0059ABC")));
    Inicia();
    std::string codigo = "123", valor = "100";
    ASSERT_EQ(InformaProdutoVidalinkIntNavro(1, codigo.data(), 1, valor.data()), 0);
    EXPECT_EQ(Pbm(1, "CHAVE", "2"), 0);
    EXPECT_TRUE(Resultados(1010).empty());
    EXPECT_TRUE(Resultados(1209).empty());
    EXPECT_TRUE(Resultados(1208).empty());
    // Count 0: only index 1 may be given now.
    EXPECT_EQ(InformaProdutoVidalinkIntNavro(2, codigo.data(), 1, valor.data()), -112);
    // The four-character quantity of X 27 reads back whole.
    EXPECT_EQ(Pbm(1, "CHAVE", "789"), 0);
    EXPECT_EQ(Resultados(1013), std::vector<std::string>{"1000"});
}

TEST_F(PbmTest, KeysAndOperationsRefusedBeforeAnythingIsSent) {
    const std::string longa15 = "ABCDEFGHIJKLMNO";
    Abertura();
    Responde(0, RegistroX(25, B("01" + Produto(kCodigo1, "01", 'A'))));
    Inicia();
    EXPECT_EQ(Pbm(2, "CHAVE", "1"), -20);
    EXPECT_EQ(Pbm(1, std::string(257, 'K'), "1"), -20);
    EXPECT_TRUE(Pedidos().empty());
    EXPECT_EQ(Pbm(1, longa15 + "P", "1"), 0);
    // Two keys sharing their first 15 characters are two keys.
    EXPECT_EQ(Pbm(1, longa15 + "Q", "789"), -110);
    EXPECT_EQ(Pbm(1, longa15 + "P", "789"), 0);
}

TEST_F(PbmTest, ALostLinkGivesMinus5) {
    Abertura();
    SemResposta();
    Inicia();
    EXPECT_EQ(Pbm(1, "CHAVE", "1"), NAVRO_SEM_COMUNICACAO);
}

// Counts that claim more than the record holds stop at the last whole sub-record.
TEST_F(PbmTest, SubRecordCountsAreBoundedByTheRecord) {
    Abertura();
    Responde(0, RegistroX(25, B("03" + Produto(kCodigo1, "01", 'A') + Produto(kCodigo2, "02", 'B') +
                                "7893")));
    Inicia();
    EXPECT_EQ(Pbm(1, "CHAVE", "1"), 0);
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1012), (std::vector<std::string>{kCodigo1, kCodigo2}));
}

// A consultation without products shows the reply's text; the outcome of each product
// comes with its message (compared exactly).
TEST_F(PbmTest, ProductOutcomesAreShownByTheirCode) {
    auto situacao = [](const std::string& codigo, const std::string& resultado,
                       const std::string& descricao) {
        char n[4];
        std::snprintf(n, sizeof n, "%03zu", descricao.size());
        return codigo + resultado + n + descricao;
    };
    Abertura();
    Responde(0, Registro('D', B("SEM PRODUTOS")) +
                    RegistroX(90, B("04" + situacao(kCodigo1, "00EM", "OK") +
                                    situacao(kCodigo2, "01SM", "PARCIAL") +
                                    situacao(kCodigo1, "00em", "") +
                                    situacao(kCodigo2, "99XX", "NAO"))));
    Inicia();
    EXPECT_EQ(Pbm(1, "CHAVE", "1"), 0);
    const auto textos = Mostrados(CMD_MENSAGEM_ESPERA);
    ASSERT_EQ(textos.size(), 5u);
    EXPECT_EQ(textos[0], "SEM PRODUTOS");
    EXPECT_EQ(textos[1], "Operacao realizada para o produto " + kCodigo1 +
                             " \nCodigo resposta: 00EM \nDescricao: OK");
    EXPECT_EQ(textos[2].rfind("Operacao parcialmente realizada para o produto", 0), 0u);
    EXPECT_EQ(textos[3].rfind("Operacao nao realizada para o produto", 0), 0u);
    EXPECT_EQ(textos[4].rfind("Operacao nao realizada para o produto", 0), 0u);
    EXPECT_EQ(Resultados(1030), (std::vector<std::string>{"00EM", "01SM", "00em", "99XX"}));
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"0"});
}

TEST_F(PbmTest, TheUnservedRowAnswersMinus3) {
    Abertura();
    Inicia();
    EXPECT_EQ(Paga(551), NAVRO_FUNCAO_INVALIDA);
}

} // namespace
