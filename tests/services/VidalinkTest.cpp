// Vidalink through the C API: the product table of InformaProdutoVidalinkIntNavro, the
// requests of FuncaoVidalink operations 1 to 4, the approval left pending with its results,
// and a consultation read back in later calls.
#include "services/BaseServicos.h"

#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <string>

namespace {

using namespace servicos;

const std::string kCodigo1 = "7891000000011";
const std::string kCodigo2 = "7892000000022";

class VidalinkTest : public BaseServicos {
  protected:
    // The strings are taken by value to give the C API writable buffers for the length of the
    // call. The fixed arguments can be recognised in the requests: d7 goes out as 25122026, t8 as
    // its characters 5 to 8, EFGH.
    int32_t Vidalink(int16_t operacao, std::string dados, std::string continuacao,
                     int16_t quantidade, std::string cupom = "1234567") {
        std::string t5 = "TEXTO5", t6 = "T6", d7 = "20261225", t8 = "ABCDEFGHIJ", data = "20261227",
                    hora = "101500", operador = "OPER";
        // Kept so that Pendentes asks about the receipt of the latest call.
        ultimoCupom = cupom;
        return FuncaoVidalink(operacao, dados.data(), continuacao.data(), quantidade, t5.data(),
                              t6.data(), d7.data(), t8.data(), cupom.data(), data.data(),
                              hora.data(), operador.data());
    }
    int32_t Informa(int16_t indice, std::string codigo, uint16_t quantidade, std::string valor) {
        return InformaProdutoVidalinkIntNavro(indice, codigo.data(), quantidade, valor.data());
    }
    int32_t Pendentes() {
        std::string data = "20261227";
        return ObtemQuantidadeTransacoesPendentes(data.data(), ultimoCupom.data());
    }
    std::string ultimoCupom;
};

// Builds one product: code of 13, quantity of 2, then six fields of 7 characters, 57 in all.
// Version 3 adds two fields of 5, making 67. Each field ends in its own digit, so AAAAAA5 can only
// be the sixth field, and the letter tells the products apart.
std::string Produto(const std::string& codigo, const std::string& quantidade, char letra,
                    bool versao3) {
    std::string s = codigo + quantidade;
    for (int i = 0; i < 6; ++i)
        s += std::string(6, letra) + static_cast<char>('0' + i);
    if (versao3) s += std::string(4, letra) + "6" + std::string(4, letra) + "7";
    return s;
}

TEST_F(VidalinkTest, TheTableAndTheCountsOfOperations2And3) {
    Abertura();
    Inicia();
    EXPECT_EQ(Informa(1, kCodigo1, 1, "100"), 0);
    EXPECT_EQ(Informa(2, kCodigo2, 1, "100"), 0);
    EXPECT_EQ(Informa(3, kCodigo1, 1, "100"), 0);
    // Index 5 would leave a gap after 3 and is refused. Writing index 2 again, on the next line,
    // replaces that product and cuts the table there, so product 3 is lost.
    EXPECT_EQ(Informa(5, kCodigo1, 1, "100"), -112);
    EXPECT_EQ(Informa(2, kCodigo2, 3, "200"), 0);
    // The count is 2 now: 3 is above it, 0 below.
    EXPECT_EQ(Vidalink(2, "DADOS", "", 3), -112);
    EXPECT_EQ(Vidalink(2, "DADOS", "", 0), -112);
    EXPECT_EQ(Vidalink(3, "DADOS", "", 3), -112);
    EXPECT_EQ(Vidalink(5, "DADOS", "", 1), -20);
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(VidalinkTest, AnAuthorisationIsLeftPendingWithItsResults) {
    Abertura();
    // The A record is split by position: the first 14 characters become result 1020 and the next 8
    // result 1021.
    Responde(0, RegistrosAprovacao() + Registro('A', B("12345678901234ABCDEFGH")) +
                    Registro('D', B("APROVADO")) +
                    RegistroX(25, B("01" + Produto(kCodigo1, "02", 'A', false))));
    Inicia("[Vidalink]\r\nVersao=1005\r\n");
    ASSERT_EQ(Informa(1, kCodigo1, 2, "0012,50"), 0);
    ASSERT_EQ(Informa(2, kCodigo2, 1, "3,00"), 0);
    EXPECT_EQ(Vidalink(2, "DADOS", "", 2), 0);
    EXPECT_TRUE(host->erros.empty());
    // The receipt 1234567 is sent as its last six digits, and the values lose the comma and
    // leading zeros: 0012,50 becomes 1250. Version 1005 goes out as 005.
    EXPECT_EQ(CamposSemAdm(0),
              (std::vector<std::string>{"25", "35", "2", "DADOS", "234567", "2", kCodigo1, "2",
                                        "1250", kCodigo2, "1", "300", "VRS:005"}));
    EXPECT_EQ(Resultados(1020), std::vector<std::string>{"12345678901234"});
    EXPECT_EQ(Resultados(1021), std::vector<std::string>{"ABCDEFGH"});
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"1"});
    EXPECT_EQ(Resultados(1019), std::vector<std::string>{"AAAAAA5"});
    EXPECT_EQ(Resultados(133), std::vector<std::string>{"AUT123"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    EXPECT_EQ(Resultados(122).size(), 1u);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM).back(), "APROVADO");
    // The approval stays pending until it is confirmed, while the stored request is dropped
    // because it was answered.
    EXPECT_EQ(Pendentes(), 1);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
}

TEST_F(VidalinkTest, CancellationsWholeAndWithProducts) {
    Abertura();
    Responde(51, Registro('D', B("NEGADA")));
    Responde(0, Registro('I', B("VIA CLIENTE"))); // approved without confirmation data
    Inicia();
    // A whole cancellation sends no product, even with an empty table.
    EXPECT_EQ(Vidalink(4, "", "", 0), 51);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"NEGADA"});
    ASSERT_EQ(Informa(1, kCodigo1, 2, "100"), 0);
    NovoHost();
    // The reply approves but brings no confirmation data, so the call ends with -5 and neither a
    // pending transaction nor a receipt is left.
    EXPECT_EQ(Vidalink(3, "", "", 1, "99"), -5);
    // Operation 4 also goes out as 3, and its last field, 0, shows that no product follows.
    // Operation 3 goes on with 1, the count, the code and the quantity. The receipt 99, shorter
    // than six digits, is sent whole.
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"25", "35", "3", "TEXTO5", "25122026",
                                                         "EFGH", "234567", "0"}));
    EXPECT_EQ(CamposSemAdm(1), (std::vector<std::string>{"25", "35", "3", "TEXTO5", "25122026",
                                                         "EFGH", "99", "1", "1", kCodigo1, "2"}));
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_TRUE(Resultados(121).empty());
}

TEST_F(VidalinkTest, AConsultationIsReadBackInLaterCalls) {
    Abertura();
    Responde(
        0, RegistroX(25, B("02" + Produto(kCodigo1, "01", 'A', true) +
                           Produto(kCodigo2, "02", 'B', true))) +
               Registro('Q', B("001" + std::string(4, '1') + std::string(30, '2') +
                               std::string(40, '3') + std::string(14, '4') + std::string(8, '5'))));
    Inicia("[Vidalink]\r\nVersao=3\r\n");
    // Continuation 1 makes the query and hands the whole list, with one result of each type per
    // product.
    EXPECT_EQ(Vidalink(1, "CHAVE", "1", 0), 0);
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"25", "35", "1", "CHAVE", "VRS:003"}));
    EXPECT_EQ(Resultados(1037), std::vector<std::string>{"1111"});
    EXPECT_EQ(Resultados(1021), std::vector<std::string>{"55555555"});
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1011), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Resultados(1033), (std::vector<std::string>{"AAAAAA2", "BBBBBB2"}));
    EXPECT_EQ(Resultados(1017), (std::vector<std::string>{"AAAAAA5", "BBBBBB5"}));
    EXPECT_EQ(Resultados(1036), (std::vector<std::string>{"AAAA7", "BBBB7"}));
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);

    NovoHost();
    // 7892 is the start of kCodigo2, so only that product is handed, from the answer kept by the
    // first call.
    EXPECT_EQ(Vidalink(1, "CHAVE", "7892", 0), 0);
    EXPECT_TRUE(Resultados(1010).empty());
    EXPECT_EQ(Resultados(1012), std::vector<std::string>{kCodigo2});
    EXPECT_EQ(Resultados(1013), std::vector<std::string>{"02"});
    EXPECT_EQ(Resultados(1035), std::vector<std::string>{"BBBB6"});
    // The kept answer serves only its own key: another key gives -110, and a code that is not in
    // the list gives -111.
    EXPECT_EQ(Vidalink(1, "OUTRA", "7892", 0), -110);
    EXPECT_EQ(Vidalink(1, "CHAVE", "7893", 0), -111);
    // Still one request, so none of the three later calls went to the server.
    EXPECT_EQ(Pedidos().size(), 1u);
}

// A count that claims more records than came keeps the whole ones.
TEST_F(VidalinkTest, ProductCountsAreBoundedByTheRecords) {
    Abertura();
    // The count says 5, but after the first product of 57 characters only 789 is left. Result 1010
    // must give the number kept, 1, not the number claimed.
    Responde(0, RegistroX(25, B("05" + Produto(kCodigo1, "01", 'A', false) + "789")));
    Inicia();
    ASSERT_EQ(Informa(1, kCodigo1, 2, "100"), 0);
    EXPECT_EQ(Vidalink(1, "CHAVE", "1", 0), 0);
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"1"});
    EXPECT_EQ(Resultados(1012), std::vector<std::string>{kCodigo1});
}

} // namespace
