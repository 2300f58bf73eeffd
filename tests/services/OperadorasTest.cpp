// Pharmacy services by operator through the C API: the operator list and its form, a
// consultation the server asks more fields of, a server that never stops asking, and a
// sale of 25 items in batches chained by their UNSU.
#include "services/BaseServicos.h"

#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <string>

namespace {

using namespace servicos;

// Checks functions 590, 591 and 593, where the server's records decide what the host is asked
// next. The helpers build those records from fixed-width pieces, and the tests queue the replies
// in the order the requests will go out. Function 590 yields an operator code and a string of form
// answers; 591 and 593 take such values back through CMD_OBTEM_CAMPO, ahead of their own
// questions.
const std::string kEan = "7891000000011";

// The text must not be longer than n: the subtraction is unsigned and would wrap to a huge length.
std::string Largura(const std::string& t, std::size_t n) {
    return t + std::string(n - t.size(), ' ');
}
// A form field: kind, minimum, maximum, prompt.
std::string CampoForm(char tipo, const std::string& minimo, const std::string& maximo,
                      const std::string& prompt) {
    // With two-digit limits a field takes 1 + 2 + 2 + 20 = 25 characters.
    return std::string(1, tipo) + minimo + maximo + Largura(prompt, 20);
}
std::string Produto(const std::string& status) {
    return kEan + "1" + "002" + "0001000" + "0000900" + "0000100" + "10,00" + status;
}

class OperadorasTest : public BaseServicos {
  protected:
};

TEST_F(OperadorasTest, TheOperatorIsChosenAndItsFormAnswered) {
    Abertura();
    // The menu numbers the operators by position and trims their names on both sides, so " FARMA
    // DOIS" appears without its leading space. Answering "2" picks the second entry, whose code
    // "002" goes in the next request.
    Responde(0, Registro('o', B("02"
                                "001" +
                                Largura("FARMA UM", 20) + "002" + Largura(" FARMA DOIS", 20))));
    Responde(0, Registro('c', B("02" + CampoForm('F', "01", "01", "ACEITA TERMOS") +
                                CampoForm('N', "01", "04", "CODIGO"))));
    Inicia();
    // Each accepted answer is stored behind its two-digit length. The yes/no reply "0" counts as
    // yes and gives "01S"; "12a" is refused by the numeric field and asked again; "1234" gives
    // "041234". Result 4014 is the two joined.
    host->Responde("2").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0").Responde("12a").Responde("1234");
    EXPECT_EQ(Paga(590), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(Mostrados(CMD_MENU), std::vector<std::string>{"1:FARMA UM;2:FARMA DOIS;"});
    EXPECT_EQ(CamposSemAdm(0), (std::vector<std::string>{"99", "41", "1"}));
    EXPECT_EQ(CamposSemAdm(1), (std::vector<std::string>{"99", "41", "2", "002"}));
    EXPECT_EQ(Resultados(4031), std::vector<std::string>{"002"});
    EXPECT_EQ(Resultados(4014), std::vector<std::string>{"01S041234"});
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Valor invalido"});
}

TEST_F(OperadorasTest, AConsultationAnswersTheFieldsTheServerAsks) {
    const std::string titulo = Largura("DADOS DO PACIENTE", 80);
    Abertura();
    // Code 22 with a 't' record means the server wants more fields. The same consultation is sent
    // again with the new answer, "04JOSE", in place of the earlier "01S", and the title is shown
    // with its padding intact.
    Responde(22, Registro('t', B(titulo + "01" + CampoForm('A', "01", "10", "NOME"))));
    Responde(0, Registro('p', B("0"
                                "01" +
                                Produto("00"))));
    Inicia();
    host->RespondeComando(CMD_OBTEM_CAMPO, "002").RespondeComando(CMD_OBTEM_CAMPO, "01S");
    host->Responde("3").Responde("123456").Responde("JOSE");
    EXPECT_EQ(Paga(591), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(CamposSemAdm(0),
              (std::vector<std::string>{"99", "41", "3", "002", "3", "123456", "0", "01S"}));
    EXPECT_EQ(CamposSemAdm(1),
              (std::vector<std::string>{"99", "41", "3", "002", "3", "123456", "0", "04JOSE"}));
    EXPECT_EQ(Mostrados(CMD_CABECALHO), std::vector<std::string>{titulo});
    EXPECT_EQ(Resultados(1012), std::vector<std::string>{kEan});
    EXPECT_EQ(Resultados(4017), std::vector<std::string>{"0000900"});
}

TEST_F(OperadorasTest, AServerThatAlwaysAsksStopsAtMinus100) {
    const std::string t = Largura("T", 80) + "00 ";
    Abertura();
    // Each reply asks for zero fields, so the rounds go on without the host. The client must give
    // up by itself after the 99th request; a further one would raise the count checked below.
    for (int i = 0; i < 99; ++i)
        Responde(22, Registro('t', B(t)));
    Inicia();
    host->RespondeComando(CMD_OBTEM_CAMPO, "002").RespondeComando(CMD_OBTEM_CAMPO, "");
    host->Responde("3").Responde("123456");
    EXPECT_EQ(Paga(591), -100);
    EXPECT_EQ(Pedidos().size(), 99u);
}

TEST_F(OperadorasTest, TwentyFiveItemsGoInThreeBatchesChainedByTheirUnsu) {
    Abertura();
    // The UNSU in each 'N' record must come back in the following batch, so the two values differ
    // to show which reply was used.
    Responde(0, Registro('N', B("UNSU00000000001")));
    Responde(0, Registro('N', B("UNSU00000000002")));
    Responde(0, RegistrosAprovacao() +
                    Registro('A', B(std::string(12, '1') + std::string(10, '2'))) +
                    Registro('p', B("0"
                                    "01" +
                                    Produto("00"))));
    Inicia();
    host->RespondeComando(CMD_OBTEM_CAMPO, "002").RespondeComando(CMD_OBTEM_CAMPO, "");
    host->Responde("123456");
    for (int i = 0; i < 25; ++i)
        host->Responde(kEan + ";1;2;10,00;9,00;1,00;10", 10000);
    host->Responde("");
    EXPECT_EQ(Paga(593), 0);
    EXPECT_TRUE(host->erros.empty());
    ASSERT_EQ(Pedidos().size(), 3u);
    const std::vector<std::string> cabeca = {"99", "41", "5", "002", "3", "123456"};
    // A batch holds at most 12 items: 25 split into 12, 12 and 1. The field before the count is
    // "1" while more batches follow and "0" in the last.
    const std::size_t lotes[] = {12, 12, 1};
    const char* mais[] = {"1", "1", "0"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto c = CamposSemAdm(i);
        // Eight leading fields plus eight per item: 8 + 8 * 12 = 104 for a full batch and 16 for
        // the last. This also keeps the iterator ranges below within bounds.
        ASSERT_GE(c.size(), 8 + 8 * lotes[i]);
        EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 6), cabeca);
        EXPECT_EQ(c[6], mais[i]);
        EXPECT_EQ(c[7], i < 2 ? "12" : "01");
        EXPECT_EQ(std::vector<std::string>(c.begin() + 8, c.begin() + 16),
                  (std::vector<std::string>{kEan, "1", "2", "1000", "900", "100", "10", ""}));
        const std::string unsu = i == 0   ? ""
                                 : i == 1 ? "UNSU:UNSU00000000001"
                                          : "UNSU:UNSU00000000002";
        // The UNSU sits right after the items, at index 104 in the second batch and 16 in the
        // third. The first batch has none to send, so a missing field and an empty one both pass.
        EXPECT_EQ(c.size() > 8 + 8 * lotes[i] ? c[8 + 8 * lotes[i]] : "", unsu);
    }
    // 134 of the approval's 'H' record, then the authorisation's.
    ASSERT_FALSE(Resultados(134).empty());
    EXPECT_EQ(Resultados(134).back(), std::string(12, '1'));
    EXPECT_EQ(Resultados(1012), std::vector<std::string>{kEan});
    // Three requests went out, but the sale counts as a single pending one.
    EXPECT_EQ(Pendentes(), 1);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
}

} // namespace
