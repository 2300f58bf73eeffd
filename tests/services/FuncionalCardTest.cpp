// FuncionalCard through the C API: the prescribed medicines of a pre-authorisation and their
// table of fixed positions, the product block of a reply, a consultation sold in a later
// call, and the cancellation.
#include "services/BaseServicos.h"

#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <string>

namespace {

using namespace servicos;

// Checks functions 560 to 563 by comparing fixed-position text character by character. Bloco
// builds the product block a server would send, Produtos wraps it in a 'Q' record, and Apos strips
// the head of a request so that the tests index its own fields from 0. The consultation tests call
// Paga more than once in a session, with NovoHost between the calls, because the block loaded by
// 560 is what 561 sells from.
const std::string kCodigo1 = "7891000000011";
const std::string kCartao = "4111111111111111";

// A product block: the 85-character header with its count, then 96-character products.
std::string Bloco(int produtos, std::size_t sobra = 0) {
    // These pieces add up to 83 characters and the two-digit count completes the 85. Tests below
    // cut the block by absolute position, so changing a width here moves every offset they use.
    std::string cabecalho = "AB" + std::string(10, 'C') + "DE" + "F" + "AUTORIZ00001" +
                            std::string(12, 'G') + std::string(12, 'H') + std::string(10, 'I') +
                            "12345678901234" + "ABCDEFGH";
    // The count must stay within two digits, as a third would lengthen the header; four bytes hold
    // those digits and the terminator.
    char n[4];
    std::snprintf(n, sizeof n, "%02d", produtos);
    cabecalho += n;
    std::string b = cabecalho;
    for (int i = 0; i < produtos; ++i)
        b += "01122026"
             "0"
             "000000012345"
             "SP"
             "01" +
             kCodigo1 + std::string(15, 'D') + "S" +
             "00000999"
             "00001250"
             "00001500"
             "XY"
             "0002"
             "0001"
             "01"
             "Z"
             "ABCDE";
    // A nonzero sobra makes the length disagree with the count: Bloco(1, 1) has 182 characters
    // where one product needs 85 + 96 = 181.
    return b + std::string(sobra, 'x');
}

Bytes Produtos(const std::string& bloco) {
    return RegistroX('Q', B("033" + bloco));
}

class FuncionalCardTest : public BaseServicos {
  protected:
    // The fields of request i after the head ("184", ADM, "184").
    std::vector<std::string> Apos(std::size_t i) const {
        // Index k of the result is index k + 3 of the whole request. A request too short for the
        // head gives an empty list, which keeps the erase in range and lets the callers' size
        // assertions fail instead.
        std::vector<std::string> c = CamposPedido(i);
        if (c.size() < 3) return {};
        EXPECT_EQ(c[0], "184");
        EXPECT_EQ(c[2], "184");
        c.erase(c.begin(), c.begin() + 3);
        return c;
    }
};

// Eleven parts, which become a row of 64 characters: 8+1+12+2+2+13+8+8+4+4+2. Numbers are padded
// with zeros on the left, "sp" is raised to "SP" and "12,50" becomes "00001250".
const std::string kLinha = "01122026;0;12345;sp;1;" + kCodigo1 + ";12,50;15,00;2;1;1";

// The count runs as follows: the line with a trailing semicolon is the first medicine, the line of
// ten parts is refused and not counted, and the typed one is the second. Eight of the nine lines
// in the loop then fill the list to ten and the last one draws the limit message.
TEST_F(FuncionalCardTest, APreAuthorisationCollectsUpToTenMedicines) {
    Abertura();
    Responde(0, RegistrosAprovacao() + Produtos(Bloco(1)));
    Inicia();
    host->Responde("2").Responde(kCartao);
    host->Responde(kLinha + ";", 10000);
    host->Responde("01122026;0;12345;sp;1;" + kCodigo1 + ";12,50;15,00;2;1", 10000); // ten parts
    // A typed one, part by part.
    host->Responde("01122026").Responde("1").Responde("999").Responde("rj").Responde("2");
    host->Responde(kCodigo1).Responde("3,00").Responde("4,00").Responde("1").Responde("1").Responde(
        "2");
    for (int i = 0; i < 9; ++i)
        host->Responde(kLinha, 10000); // the ninth is the eleventh
    host->Responde("");
    EXPECT_EQ(Paga(563), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA),
              (std::vector<std::string>{"Campo com formato invalido",
                                        "Atingiu qtde maxima de produtos"}));
    const auto c = Apos(0);
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c[0], "05");
    EXPECT_EQ(c[1], "2");
    const std::string lista = c[3];
    // The list opens with 63 characters, 12+1+36+12+2, ending in the count of ten, so its full
    // length is 63 + 10 * 64 = 703.
    const std::string cabeca =
        std::string(12, ' ') + "0" + std::string(36, '0') + std::string(12, ' ') + "10";
    ASSERT_EQ(lista.size(), cabeca.size() + 10 * 64);
    EXPECT_EQ(lista.substr(0, cabeca.size()), cabeca);
    EXPECT_EQ(lista.substr(cabeca.size(), 64), "01122026"
                                               "0"
                                               "000000012345"
                                               "SP"
                                               "01" +
                                                   kCodigo1 +
                                                   "00001250"
                                                   "00001500"
                                                   "0002"
                                                   "0001"
                                                   "01");
    // The second row is the typed medicine, which shows that answers given part by part get the
    // same padding and capitals as a whole line: "999" fills twelve positions and "3,00" becomes
    // "00000300".
    EXPECT_EQ(lista.substr(cabeca.size() + 64, 64), "01122026"
                                                    "1"
                                                    "000000000999"
                                                    "RJ"
                                                    "02" +
                                                        kCodigo1 +
                                                        "00000300"
                                                        "00000400"
                                                        "0001"
                                                        "0001"
                                                        "02");
    EXPECT_EQ(c[4], "VRS:3");
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"1"});
    EXPECT_EQ(Resultados(4004), std::vector<std::string>{"AUTORIZ00001"});
    EXPECT_EQ(Resultados(1041), std::vector<std::string>{std::string(15, 'D')});
    EXPECT_EQ(Resultados(4008), std::vector<std::string>{"ABCDE"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(FuncionalCardTest, AConsultationIsSoldInALaterCall) {
    Abertura();
    // The first reply has the product block but no approval records, and the consultation leaves
    // nothing pending; the approved sale that follows leaves one.
    Responde(0, Produtos(Bloco(2)));
    Responde(0, RegistrosAprovacao());
    Inicia();
    host->Responde("AUT1").Responde("2").Responde(kCartao);
    EXPECT_EQ(Paga(560), 0);
    const auto c = Apos(0);
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c[0], "01");
    EXPECT_EQ(c[3], "AUT1");
    EXPECT_EQ(c[4], "VRS:3");
    EXPECT_EQ(Resultados(1010), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1011), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Resultados(1020), std::vector<std::string>{"12345678901234"});
    EXPECT_EQ(Pendentes(), 0);

    // Another code is refused unsent; the consulted one sells.
    NovoHost();
    // The refused code does not discard the consultation, since AUT1 still sells afterwards. The
    // request count of 1 proves that the refusal happens before anything is sent.
    host->Responde("AUT2").Responde("2").Responde(kCartao);
    EXPECT_EQ(Paga(561), -110);
    EXPECT_EQ(Pedidos().size(), 1u);
    NovoHost();
    host->Responde("AUT1").Responde("2").Responde(kCartao);
    EXPECT_EQ(Paga(561), 0);
    const auto v = Apos(1);
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v[0], "02");
    EXPECT_EQ(v[3], "AUT1");
    EXPECT_EQ(v[4], "AUTORIZ00001");
    const std::string bloco = Bloco(2);
    // The sale sends a shortened block. From the header go 49 characters starting at position 2,
    // then the count. Each product, at 85 and at 85 + 96 = 181, gives its first 38 characters, the
    // 16 at offset 62 and the 10 at offset 80, again 64 in all. The description, the amount
    // 00000999 and the closing letters are left out.
    EXPECT_EQ(v[5], bloco.substr(2, 49) + "02" + bloco.substr(85, 38) + bloco.substr(85 + 62, 16) +
                        bloco.substr(85 + 80, 10) + bloco.substr(181, 38) +
                        bloco.substr(181 + 62, 16) + bloco.substr(181 + 80, 10));
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(FuncionalCardTest, AProductBlockOfAWrongLengthLoadsNothing) {
    Abertura();
    // One extra character is enough to reject the whole block: Paga gives -100 although the server
    // answered 0. The sale that follows also ends in -100 without a request, unlike the -110 for a
    // code that differs from a loaded consultation.
    Responde(0, Produtos(Bloco(1, 1)));
    Inicia();
    host->Responde("AUT1").Responde("2").Responde(kCartao);
    EXPECT_EQ(Paga(560), -100);
    EXPECT_TRUE(Resultados(1010).empty());
    // Nothing kept to sell.
    NovoHost();
    host->Responde("AUT1").Responde("2").Responde(kCartao);
    EXPECT_EQ(Paga(561), -100);
    EXPECT_EQ(Pedidos().size(), 1u);
}

TEST_F(FuncionalCardTest, ACancellation) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Inicia();
    // The amount is cleaned before it is sent: "R$ 0012,50" loses its symbol, leading zeros and
    // comma and travels as "1250". The date and document are asked last but come straight after
    // the function's "03".
    host->Responde("")
        .Responde("R$ 0012,50")
        .Responde("2")
        .Responde(kCartao)
        .Responde("27122026")
        .Responde("654321");
    EXPECT_EQ(Paga(562), 0);
    const auto c = Apos(0);
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(c[0], "03");
    EXPECT_EQ(c[1], "27122026");
    EXPECT_EQ(c[2], "654321");
    EXPECT_EQ(c[4], "1250");
    EXPECT_EQ(Pendentes(), 1);
}

} // namespace
