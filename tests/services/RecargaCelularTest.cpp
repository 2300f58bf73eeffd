// Mobile top-up through the C API: the fixed menus of the "16" list, the multi-operator
// lists, the table-block download kept per payment group, the value rules, the customer's
// confirmations, the request per payment form and the reply left pending for the host.
#include "services/BaseServicos.h"

#include "foundation/FuncoesArquivo.h"
#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <atomic>

#include <cstdio>

namespace {

using namespace servicos;

// Pads with twenty spaces before cutting, so "TIM" grows to twenty characters and a longer name
// loses its tail. The width must be exact because the lists put no separator between their fields.
std::string Nome(const std::string& n) {
    return (n + std::string(20, ' ')).substr(0, 20);
}

// One operator of the "16" list: code, name, check digits, six values and six bonuses.
std::string EntradaFixa(int codigo, const std::string& nome, char digitos,
                        std::vector<int64_t> valores, std::vector<int64_t> bonus = {}) {
    // With the widths used here, an entry takes 2 + 20 + 1 + 60 + 60 = 143 characters.
    std::string e = Num(codigo, 2) + Nome(nome) + std::string(1, digitos);
    // resize fills the missing slots with zero and drops anything past the sixth, so an entry
    // keeps its length whatever the test passes. A zero slot offers nothing: kVivo carries two
    // values and its menu has two lines.
    valores.resize(6, 0);
    bonus.resize(6, 0);
    for (int64_t v : valores)
        e += Num(v, 10);
    for (int64_t b : bonus)
        e += Num(b, 10);
    return e;
}
// The list fills the 'X' record from its code byte on.
Bytes ListaFixa(const std::vector<std::string>& entradas, int contagem = -1) {
    // A negative contagem means the real number of entries. Zero or more is written as given,
    // which lets a test send a header that disagrees with the entries behind it.
    std::string l = Num(contagem < 0 ? static_cast<int64_t>(entradas.size()) : contagem, 3);
    for (const auto& e : entradas)
        l += e;
    // The first digit of the count travels as the record's code and the rest as its data: two
    // entries give "002", sent as code '0' followed by "02" and the entries.
    return RegistroX(static_cast<uint8_t>(l[0]), B(l.substr(1)));
}

// The number identifies the operator in the queries and in the download tables; the name is what
// the menu shows and what result 590 returns.
struct Operadora {
    int numero;
    std::string nome;
};
// "17": groups of operators.
std::string Lista17(const std::vector<std::pair<int, std::vector<Operadora>>>& grupos) {
    // The count of groups, then for each group its code, its count of operators and the operators.
    // Group 31 with TIM as number 5 becomes "01", "031", "01", "005" and the padded name.
    std::string l = Num(static_cast<int64_t>(grupos.size()), 2);
    for (const auto& [codigo, ops] : grupos) {
        l += Num(codigo, 3) + Num(static_cast<int64_t>(ops.size()), 2);
        for (const auto& o : ops)
            l += Num(o.numero, 3) + Nome(o.nome);
    }
    return l;
}
// "18": check digits, range and values.
std::string Lista18(char digitos, int64_t minimo, int64_t maximo, std::vector<int64_t> valores) {
    // Amounts are in cents and twelve digits wide here, against ten in the fixed list and in the
    // download blocks. A range of 0 to 0 means that no typed value is offered, so a list with one
    // value then needs no menu.
    std::string l = std::string(1, digitos) + Num(minimo, 12) + Num(maximo, 12) +
                    Num(static_cast<int64_t>(valores.size()), 2);
    for (int64_t v : valores)
        l += Num(v, 12);
    return l;
}

// One value table of a download block.
struct TabelaServidor {
    // The tests give numero the operator's number from the "17" list, 5 for TIM and 7 for VIVO;
    // that is how a table finds its operator. The identifier is a separate number, such as 11 or
    // 22.
    int numero, identificador;
    char digitos = '0';
    int64_t minimo = 0, maximo = 0; // a range when maximo > 0
    // Area codes the table covers, compared with the first two digits of the phone: a table for
    // area 21 accepts 2199998888 and turns down 3199998888.
    std::vector<int> areas;
    std::vector<int64_t> valores;
};
std::string Bloco(const std::string& versao, bool ultimo, const std::vector<TabelaServidor>& ts) {
    // The version goes in unpadded, so callers pass all eight characters, as in "V0000001". The
    // flag after it is "1" on the last block of a download and "0" when more should follow.
    std::string b = versao + (ultimo ? "1" : "0");
    for (const auto& t : ts) {
        b += Num(t.numero, 3) + Num(t.identificador, 5) + std::string(1, t.digitos);
        // The range flag decides whether the two limits are present at all, so a table without a
        // range is twenty characters shorter. A minimo given without a maximo is not sent.
        if (t.maximo > 0)
            b += "1" + Num(t.minimo, 10) + Num(t.maximo, 10);
        else
            b += "0";
        b += Num(static_cast<int64_t>(t.areas.size()), 2);
        for (int a : t.areas)
            b += Num(a, 2);
        // Each value is followed by a second ten-digit field, which these tests leave at zero.
        b += Num(static_cast<int64_t>(t.valores.size()), 2);
        for (int64_t v : t.valores)
            b += Num(v, 10) + Num(0, 10);
    }
    return b;
}


// The confirmations asked of the operator (command 20), so the scripts read plainly.
const std::string kOperadorConfirma = "[Geral]\r\nTipoConfirmacaoNumeroCelular=2\r\n";

class RecargaCelularTest : public BaseServicos {
  protected:
    // Menu texts in the order they were shown, so index 0 is the first choice the operator had to
    // make. A menu that chose alone leaves no entry.
    std::vector<std::string> Menus() const { return Mostrados(CMD_MENU); }
};

// Two values with a bonus on either side of what the menu displays: 50 cents with R$ 15,00 and
// 1,00 with R$ 20,00.
const std::string kVivo = EntradaFixa(12, "VIVO", '0', {1500, 2000}, {50, 100});

// The whole path with the fixed list: one query for the operators, one top-up request, then the
// results and a confirmation that stays pending until the host decides.
TEST_F(RecargaCelularTest, AFixedMenuTopUpInCashIsLeftPendingWithItsResultsAndChange) {
    Abertura();
    // Server answers are used up in the order they are queued, so the list has to come before the
    // approval.
    Responde(0, ListaFixa({kVivo, EntradaFixa(20, "CLARO", '0', {1000})}));
    Responde(0, RegistrosAprovacao());
    Inicia(kOperadorConfirma + "[RecargaCelular]\r\nHabilitaTratamentoTrocoPgtoDinheiro=1\r\n");
    host->Responde("1")         // VIVO (the type menu of one option is not shown)
        .Responde("1")          // R$ 15,00
        .Responde("1199998888") // phone
        .Responde("1199998888") // re-typed
        .Responde("0")          // confirmed
        .Responde("1")          // cash
        .Responde("1000")       // less than the value: asked again
        .Responde("2734");
    // The value is 1500, so the 1000 handed over is refused and 2734 leaves 2734 - 1500 = 1234,
    // returned as result 130 and shown as 12,34.
    EXPECT_EQ(Paga(300), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto menus = Menus();
    // Stops the test here if a menu is missing, since the checks below index the vector.
    ASSERT_GE(menus.size(), 2u);
    EXPECT_EQ(menus[0], "1:VIVO;2:CLARO;");
    // The 50-cent bonus is not shown, 1,00 is.
    EXPECT_EQ(menus[1], "1:R$ 15,00;2:R$ 20,00, Bonus de R$ 1,00;");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Depois(0), (std::vector<std::string>{"", "16"}));
    // Field 1 is the payment form, 2 the operator's code, 4 the phone and 5 the value in cents.
    // Field 0 is empty because the fixed list has no groups; with the "17" list it holds the
    // group.
    EXPECT_EQ(Depois(1),
              (std::vector<std::string>{"", "1", "12", "", "1199998888", "1500", "", "OPER", ""}));
    // Delivered twice: once when the operator is chosen and again after the approval. A call that
    // fails in between leaves a single entry, which RecargaFimTest relies on.
    EXPECT_EQ(Resultados(590), (std::vector<std::string>{"VIVO", "VIVO"}));
    EXPECT_EQ(Resultados(591), (std::vector<std::string>{"1500", "1500"}));
    EXPECT_EQ(Resultados(130), std::vector<std::string>{"1234"});
    EXPECT_EQ(Resultados(100), std::vector<std::string>{"9800"});
    EXPECT_EQ(Resultados(101), std::vector<std::string>{"Dinheiro"});
    EXPECT_EQ(Resultados(1), std::vector<std::string>{"CONF-1"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Valor invalido"), esperas.end());
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Troco: 12,34"), esperas.end());
    EXPECT_EQ(Pendentes(), 1);
}

// Function 301 does not ask how the customer pays. The request carries form "3", and results 730
// and 731 tell the host which forms it may take.
TEST_F(RecargaCelularTest, WithoutItsPaymentFormTheHostIsToldTheFormsAllowed) {
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{31, {{5, "TIM"}}}}))));
    Responde(0, RegistroX('R', B(Lista18('0', 0, 0, {1500}))));
    Responde(0, RegistrosAprovacao());
    Inicia(kOperadorConfirma + "[RecargaCelular]\r\nHabilitaRecargaMultiConcessionaria=1\r\n");
    // One operator and one value: their menus choose alone.
    host->Responde("1199998888").Responde("1199998888").Responde("0");
    EXPECT_EQ(Paga(301), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    // Requests 0 and 1 are the "17" and "18" queries, so the top-up itself is request 2.
    EXPECT_EQ(Depois(2)[1], "3");
    EXPECT_EQ(Resultados(730), std::vector<std::string>{"0"});
    EXPECT_EQ(Resultados(731), (std::vector<std::string>{"0", "1", "2", "3", "6"}));
    EXPECT_TRUE(Resultados(100).empty());
    // With one operator, one value and no payment form to choose, no menu is left to show.
    EXPECT_TRUE(Mostrados(CMD_MENU).empty());
}

// A fixed list without usable entries ends the top-up after its query.
struct ListaSemUso {
    const char* nome;
    // The count written in the list's header; -1 keeps the true one. With 6 the header promises
    // five entries more than the list holds.
    int contagem;
    bool comValores;
    // A count of 0 or 6 ends with -1, while a well-formed entry whose six values are zero ends
    // with -41, so the two causes stay apart for the host.
    int32_t esperado;
};
class RecargaListaFixaTest : public RecargaCelularTest,
                             public ::testing::WithParamInterface<ListaSemUso> {};
TEST_P(RecargaListaFixaTest, EndsTheTopUp) {
    const auto& c = GetParam();
    Abertura();
    Responde(0, ListaFixa({c.comValores ? kVivo : EntradaFixa(12, "VIVO", '0', {})}, c.contagem));
    Inicia(kOperadorConfirma);
    host->Responde("1");
    EXPECT_EQ(Paga(300), c.esperado);
    // The list query is the one request made: the top-up must not go out, and nothing may wait for
    // a confirmation.
    EXPECT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(Pendentes(), 0);
}
INSTANTIATE_TEST_SUITE_P(Casos, RecargaListaFixaTest,
                         ::testing::Values(ListaSemUso{"contagem0", 0, true, -1},
                                           ListaSemUso{"contagem6", 6, true, -1},
                                           ListaSemUso{"semValores", -1, false, -41}),
                         [](const auto& i) { return std::string(i.param.nome); });

// The check-digit count of the operator's entry: 0 skips the step, 1 and 2 ask for the
// digits with their own prompt and send them after the phone number.
struct DigitosCaso {
    char digitos;
    // Empty when the step is expected to be skipped; the script then re-types the phone and
    // confirms instead.
    const char* digitado;
    const char* prompt;
};
class RecargaDigitosTest : public RecargaCelularTest,
                           public ::testing::WithParamInterface<DigitosCaso> {};
// Runs one top-up per digit count and checks both sides of the step: what the operator was asked
// and what reached the server.
TEST_P(RecargaDigitosTest, SetTheStep) {
    const auto& c = GetParam();
    Abertura();
    Responde(0, ListaFixa({EntradaFixa(12, "VIVO", c.digitos, {1500})}));
    Responde(0, RegistrosAprovacao());
    Inicia(kOperadorConfirma);
    // One operator and one value: their menus choose alone. With check digits there is no
    // re-typing, and the value is confirmed with the re-typing.
    host->Responde("1199998888");
    if (*c.digitado)
        host->Responde(c.digitado);
    else
        host->Responde("1199998888").Responde("0");
    host->Responde("2"); // cheque
    EXPECT_EQ(Paga(300), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto campos = Depois(1);
    ASSERT_GT(campos.size(), 4u);
    EXPECT_EQ(campos[1], "2");
    // The digits follow the phone after a byte of value 4, in the same field. They are appended as
    // a separate string because a digit written straight after \x04 in the literal would be read
    // as part of the escape.
    EXPECT_EQ(campos[4], *c.digitado ? "1199998888\x04" + std::string(c.digitado) : "1199998888");
    bool perguntado = false;
    // The test on *c.prompt keeps an empty expected prompt from matching a collection whose text
    // is empty, which would report a step that did not happen.
    for (const auto& k : host->coletas)
        perguntado |= *c.prompt && k.dados == c.prompt;
    EXPECT_EQ(perguntado, *c.prompt != 0);
    EXPECT_EQ(Resultados(100), std::vector<std::string>{"0000"});
    EXPECT_EQ(Resultados(101), std::vector<std::string>{"Cheque"});
}
// 'x' stands for a count that is not a digit: it must behave like '0' and not stop the sale.
INSTANTIATE_TEST_SUITE_P(Casos, RecargaDigitosTest,
                         ::testing::Values(DigitosCaso{'0', "", ""},
                                           DigitosCaso{'1', "7", "Forneca o Digito Verificador"},
                                           DigitosCaso{'2', "77",
                                                       "Forneca os Digitos Verificadores"},
                                           DigitosCaso{'x', "", ""}),
                         [](const auto& i) { return std::string("d") + i.param.digitos; });

// Replaces the fixed "16" list with two queries: "17" for the operators, then "18" for the values
// of the chosen one.
const std::string kMulti = "[RecargaCelular]\r\nHabilitaRecargaMultiConcessionaria=1\r\n";

// The limits are tried from both sides: 999 and 5001 are refused around the range of 1000 to 5000,
// and 5000 itself is accepted, so the upper limit is inclusive.
TEST_F(RecargaCelularTest, AMultiOperatorTopUpTakesATypedValueInsideItsRange) {
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{31, {{5, "TIM"}, {6, "OI"}}}}))));
    Responde(0, RegistroX('R', B(Lista18('0', 1000, 5000, {1500}))));
    Responde(0, RegistrosAprovacao());
    Inicia(kOperadorConfirma + kMulti);
    host->Responde("2") // OI
        .Responde("1199998888")
        .Responde("1199998888") // phone twice
        .Responde("2")          // the range entry
        .Responde("999")
        .Responde("5001")
        .Responde("5000")
        .Responde("0")
        .Responde("1"); // confirmed, cash
    EXPECT_EQ(Paga(300), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto menus = Menus();
    ASSERT_GE(menus.size(), 3u);
    EXPECT_EQ(menus[0], "1:TIM;2:OI;");
    // The range takes the entry after the listed values; picking it leads to the typed value.
    EXPECT_EQ(menus[1], "1:R$ 15,00;2:R$ 10,00 a R$ 50,00;");
    EXPECT_EQ(Depois(0), (std::vector<std::string>{"", "17"}));
    // The value query names the group, the operator and area 11, taken from the phone. This is why
    // the phone is asked before the value menu.
    EXPECT_EQ(Depois(1), (std::vector<std::string>{"31", "18", "006", "11"}));
    const auto recarga = Depois(2);
    ASSERT_GT(recarga.size(), 5u);
    EXPECT_EQ(recarga[0], "31");
    EXPECT_EQ(recarga[5], "5000");
    EXPECT_EQ(Resultados(590), (std::vector<std::string>{"OI", "OI"}));
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_EQ(std::count(esperas.begin(), esperas.end(), "Valor invalido"), 2);
}

// Function 302 takes the value from the call. "25,00" is sent as 2500 although the list offers
// just 1500, so the list does not limit it here.
TEST_F(RecargaCelularTest, TheValueOfTheCallServesWhenTheValueMenuIsOff) {
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{31, {{5, "TIM"}}}}))));
    Responde(0, RegistroX('R', B(Lista18('0', 0, 0, {1500}))));
    Responde(0, RegistrosAprovacao());
    Inicia(kOperadorConfirma + kMulti);
    host->Responde("1199998888").Responde("1199998888").Responde("0").Responde("1");
    EXPECT_EQ(Paga(302, "", "25,00"), 0);
    EXPECT_EQ(Mostrados(CMD_MENU).size(), 1u); // the payment form: no value menu
    EXPECT_EQ(Depois(2)[5], "2500");
}

// Function 303 with an empty value stops after the two queries with -41. The script ends at the
// phone because nothing further is asked.
TEST_F(RecargaCelularTest, AnEmptyValueOfTheCallEndsTheTopUp) {
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{31, {{5, "TIM"}}}}))));
    Responde(0, RegistroX('R', B(Lista18('0', 0, 0, {1500}))));
    Inicia(kOperadorConfirma + kMulti);
    host->Responde("1199998888").Responde("1199998888");
    EXPECT_EQ(Paga(303, "", ""), -41);
    EXPECT_EQ(Pedidos().size(), 2u);
}

// The value has thirteen digits. It must be refused with a message and not cut to fit, since a
// shortened amount would be sold as a different one.
TEST_F(RecargaCelularTest, AValueOverTwelveDigitsIsRefusedUnsent) {
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{31, {{5, "TIM"}}}}))));
    Responde(0, RegistroX('R', B(Lista18('0', 0, 0, {1500}))));
    Inicia(kOperadorConfirma + kMulti);
    host->Responde("1199998888").Responde("1199998888").Responde("0").Responde("1");
    EXPECT_EQ(Paga(302, "", "1234567890123"), -41);
    EXPECT_EQ(Pedidos().size(), 2u);
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Valor invalido"), esperas.end());
}

// Keeps the "17" list of operators but fetches the values with query "21", as table blocks that
// are stored and used again.
const std::string kBlocos = "[RecargaCelular]\r\nHabilitaRecargaTabelaBlocos=1\r\n";

// Reads one stored part of the tables and returns the reader's result. The tests look at its sign
// alone: above zero the part is there, otherwise it is not. The bytes read are dropped.
int32_t Registro0F(int32_t grupo, int32_t parte) {
    std::vector<uint8_t> b(1025);
    return LeBlocoRecarga0F(grupo, b.data(), 1025, parte);
}
// The same check for the stored list of operators.
int32_t Registro0D(int32_t grupo) {
    std::vector<uint8_t> b(16384);
    return LeDadosRecarga0D(grupo, b.data(), 16384);
}

// Both groups are downloaded in one call although the sale uses just the second. The sale then has
// to pick group 200 and quote that group's table version, not the one of group 100.
TEST_F(RecargaCelularTest, TheTableBlocksOfTwoGroupsAreKeptAndReloadedOnTheServersOrder) {
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{100, {{5, "TIM"}}}, {200, {{7, "VIVO"}}}}))));
    Responde(0, RegistroX(
                    'B', B(Bloco("V0000001", true, {{5, 11, '0', 0, 0, {11, 12}, {1000, 2000}}}))));
    // This table has a range and no values, so its menu is the range entry alone. It serves area
    // 21, which is why the phone in area 31 is turned down first.
    Responde(0, RegistroX('B', B(Bloco("V0000002", true, {{7, 22, '0', 500, 9000, {21}, {}}}))));
    // The extra record in the approval is the reload order. It arrives with the sale, so its
    // effect is checked after the call.
    Responde(0, RegistrosAprovacao() + Registro('H', B("PB")));
    Inicia(kOperadorConfirma + kBlocos);
    host->Responde("2")         // VIVO
        .Responde("3199998888") // area without a table
        .Responde("2199998888")
        .Responde("2199998888")
        .Responde("1")
        .Responde("700") // the range entry and a value
        .Responde("0")
        .Responde("1");
    EXPECT_EQ(Paga(300), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_EQ(Pedidos().size(), 4u);
    EXPECT_EQ(Depois(0), (std::vector<std::string>{"", "17"}));
    // The zeros have the widths of a version, a table number and an identifier: nothing is stored
    // yet, so the download starts from the beginning.
    EXPECT_EQ(Depois(1), (std::vector<std::string>{"100", "21", "00000000", "000", "00000"}));
    EXPECT_EQ(Depois(2), (std::vector<std::string>{"200", "21", "00000000", "000", "00000"}));
    const auto recarga = Depois(3);
    ASSERT_EQ(recarga.size(), 10u);
    EXPECT_EQ(recarga[0], "200");
    EXPECT_EQ(recarga[2], "007");
    EXPECT_EQ(recarga[5], "700");
    // The last field tells the server which version of the tables the value came from.
    EXPECT_EQ(recarga[9], "VRSTAB:V0000002");
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "DDD Invalido"), esperas.end());
    // Both groups' tables stay; the reload order dropped the operator list.
    EXPECT_GT(Registro0F(0, 0), 0);
    EXPECT_GT(Registro0F(0, 1), 0);
    EXPECT_LE(Registro0D(0), 0);
    // Clearing the keys must remove the tables and also the records read through the 1F and 1G
    // readers.
    ApagaChaves();
    EXPECT_LE(Registro0F(0, 0), 0);
    std::vector<uint8_t> b(4097);
    EXPECT_LE(LeDadosRecarga1F(0, b.data(), 4097), 0);
    EXPECT_LE(LeDadosRecarga1G(0, b.data(), 257), 0);
}

// The first pass makes three requests ("17", "21" and the top-up) and the second just one, four in
// all. The second must still quote the saved version V0000001.
TEST_F(RecargaCelularTest, SavedTablesServeTheNextTopUpWithoutADownload) {
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{100, {{5, "TIM"}}}}))));
    Responde(0, RegistroX('B', B(Bloco("V0000001", true, {{5, 11, '0', 0, 0, {11}, {1000}}}))));
    Responde(0, RegistrosAprovacao());
    Responde(0, RegistrosAprovacao());
    Inicia(kOperadorConfirma + kBlocos);
    for (int i = 0; i < 2; ++i) {
        // A new host for each pass gives it a script of its own, so a mistake in the second pass
        // is not mixed with the first.
        NovoHost();
        host->Responde("1199998888").Responde("1199998888").Responde("0").Responde("2");
        EXPECT_EQ(Paga(300), 0);
        EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    }
    ASSERT_EQ(Pedidos().size(), 4u);
    EXPECT_EQ(Depois(3)[1], "2");
    EXPECT_EQ(Depois(3)[9], "VRSTAB:V0000001");
}

// The block says that more will follow but brings no table, so a further request would ask for the
// same thing again. The call must fail after one block instead of looping.
TEST_F(RecargaCelularTest, ADownloadThatMakesNoProgressEnds) {
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{100, {{5, "TIM"}}}}))));
    Responde(0, RegistroX('B', B(Bloco("V0000001", false, {}))));
    Inicia(kOperadorConfirma + kBlocos);
    EXPECT_NE(Paga(300), 0);
    EXPECT_EQ(Pedidos().size(), 2u);
    std::vector<uint8_t> b(257);
    EXPECT_LE(LeDadosRecarga1G(0, b.data(), 257), 0); // asked again next time
}

// The customer's confirmations on the PIN pad: only a yes goes on; a no goes back to where
// the step says (the operator's refusal ends the top-up); a cancel ends the call unsent.
enum class Confirmacao { Operadora, Numero, Valor };
enum class Resposta { Sim, Nao, Cancela };
struct ConfirmacaoCaso {
    const char* nome;
    Confirmacao passo;
    Resposta resposta;
    int32_t esperado;
};
class RecargaConfirmacaoTest : public RecargaCelularTest,
                               public ::testing::WithParamInterface<ConfirmacaoCaso> {};
// Builds the script from the case: the step under test gets the case's answer and the others a
// yes. One body can therefore follow the straight path, the way back and the early end.
TEST_P(RecargaConfirmacaoTest, OnlyAYesGoesOn) {
    const auto& c = GetParam();
    // A no to the operator ends the call, so only a no to the phone or to the value needs answers
    // for a second round.
    const bool volta = c.resposta == Resposta::Nao && c.passo != Confirmacao::Operadora;
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{100, {{5, "TIM"}}}}))));
    Responde(0, RegistroX('B', B(Bloco("V0000001", true, {{5, 11, '0', 0, 0, {11}, {1500}}}))));
    Responde(0, RegistrosAprovacao());
    // The two confirmation settings come last so that they fall in the [RecargaCelular] section
    // opened by kBlocos.
    Inicia(kCartaoHost + kBlocos +
           "ConfirmaOperadoraCelular=1\r\nDeveConfirmarPrimeiroNumeroDoCelular=1\r\n");
    auto pergunta = [&](Confirmacao p) {
        // "0" is a yes and "1" a no. A cancel is told apart by the return code, not by the text.
        const char* r = "0";
        int32_t retorno = 0;
        if (p == c.passo && c.resposta == Resposta::Nao) r = "1";
        if (p == c.passo && c.resposta == Resposta::Cancela) retorno = COLETA_CANCELA;
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, r, retorno);
    };
    auto telefone = [&](Confirmacao p) {
        host->Responde("1199998888").Responde("1199998888");
        pergunta(p);
    };
    // One operator and one value: their menus choose alone.
    pergunta(Confirmacao::Operadora);
    telefone(Confirmacao::Numero);
    // The second round passes Operadora on purpose: it differs from the step under test, so the
    // question gets a yes. Passing Numero again would repeat the refusal.
    if (c.passo == Confirmacao::Numero && volta) telefone(Confirmacao::Operadora);
    pergunta(Confirmacao::Valor);
    // After a no to the value the flow goes back to the phone, so the number, its confirmation and
    // the value are all answered again.
    if (c.passo == Confirmacao::Valor && volta) {
        telefone(Confirmacao::Operadora);
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "0");
    }
    host->Responde("1");
    EXPECT_EQ(Paga(300), c.esperado);
    const bool enviada = c.esperado == 0;
    // Two requests fetch the operators and the table; the third, the top-up, goes out only if the
    // call succeeds.
    EXPECT_EQ(Pedidos().size(), 2u + (enviada ? 1u : 0u));
    EXPECT_EQ(Pendentes(), enviada ? 1 : 0);
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    // The message belongs to a no. A cancel ends the call without it.
    EXPECT_EQ(std::count(esperas.begin(), esperas.end(), "Cancelado cliente"),
              c.resposta == Resposta::Nao ? 1 : 0);
    if (enviada) {
        EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    }
}
INSTANTIATE_TEST_SUITE_P(
    Casos, RecargaConfirmacaoTest,
    ::testing::Values(ConfirmacaoCaso{"OperadoraSim", Confirmacao::Operadora, Resposta::Sim, 0},
                      ConfirmacaoCaso{"OperadoraNao", Confirmacao::Operadora, Resposta::Nao, -2},
                      ConfirmacaoCaso{"OperadoraCancela", Confirmacao::Operadora, Resposta::Cancela,
                                      -2},
                      ConfirmacaoCaso{"NumeroNao", Confirmacao::Numero, Resposta::Nao, 0},
                      ConfirmacaoCaso{"NumeroCancela", Confirmacao::Numero, Resposta::Cancela, -2},
                      ConfirmacaoCaso{"ValorNao", Confirmacao::Valor, Resposta::Nao, 0},
                      ConfirmacaoCaso{"ValorCancela", Confirmacao::Valor, Resposta::Cancela, -2}),
    [](const auto& i) { return std::string(i.param.nome); });

// One operator, one value: the menus choose alone; the phone twice, the confirmation, cash.
class RecargaRespostaTest : public RecargaCelularTest {
  protected:
    // Queues the answers to the two queries. Call it first, then queue the test's own answer to
    // the top-up, then call Roteiro, because the server replies in queue order.
    void Listas() {
        Abertura();
        Responde(0, RegistroX('C', B(Lista17({{31, {{5, "TIM"}}}}))));
        Responde(0, RegistroX('R', B(Lista18('0', 0, 0, {1500}))));
    }
    void Roteiro() {
        Inicia(kOperadorConfirma + kMulti);
        host->Responde("1199998888").Responde("1199998888").Responde("0").Responde("1");
    }
};

TEST_F(RecargaRespostaTest, TheAuthorisationBlockBecomesResults) {
    // Filled with '0' so that a field the test does not write counts as empty.
    std::string a(175, '0');
    // Overwrites in place and keeps the length of 175, so each offset stays valid whatever was
    // written before.
    auto poe = [&a](std::size_t p, const std::string& t) { a.replace(p, t.size(), t); };
    poe(12, "000000123");
    poe(77, "000045");
    poe(87, "1227101500");
    poe(97, "123456789");
    // Three adjoining fields that end exactly at 175: "AUT999" at 162 gives result 133, "A5" at
    // 168 gives "105" in result 599, and "XYZ12" at 170 gives result 597.
    poe(162, "AUT999A5XYZ12");
    Listas();
    Responde(0, RegistrosAprovacao() + Registro('A', B(a)));
    Roteiro();
    EXPECT_EQ(Paga(300), 0);
    EXPECT_EQ(Resultados(597), std::vector<std::string>{"XYZ12"});
    EXPECT_EQ(Resultados(599), std::vector<std::string>{"105"});
    EXPECT_EQ(Resultados(133), std::vector<std::string>{"AUT999"});
    EXPECT_EQ(Resultados(134), std::vector<std::string>{"123456789"});
    EXPECT_EQ(Resultados(595), std::vector<std::string>{"000045"});
    EXPECT_EQ(Resultados(596), std::vector<std::string>{"000000123"});
    ASSERT_EQ(Resultados(105).size(), 1u);
    // The block holds month, day and time but no year, so the first four characters of the result
    // are left out of the comparison.
    EXPECT_EQ(Resultados(105)[0].substr(4), "1227101500");
}

TEST_F(RecargaRespostaTest, ShortOrEmptyAuthorisationFieldsGiveNoResult) {
    // Ending at 170 leaves nothing for the field of result 597. The zero byte at 168 empties that
    // of result 599, and the remaining fields hold zeros alone.
    std::string a(170, '0');
    a[168] = '\0';
    Listas();
    Responde(0, RegistrosAprovacao() + Registro('A', B(a)));
    Roteiro();
    EXPECT_EQ(Paga(300), 0);
    for (int32_t tipo : {597, 599, 134, 595, 596})
        EXPECT_TRUE(Resultados(tipo).empty()) << tipo;
}

// The server's version record: the header form from "002041004" on, behind six zeros.
class RecargaVersaoTest : public RecargaRespostaTest,
                          public ::testing::WithParamInterface<const char*> {};
// The three versions sit around the rule: the first meets it, the second is one below, and the
// third has the right number behind a prefix that is not six zeros.
TEST_P(RecargaVersaoTest, ChoosesTheHeaderFormOfTheConfirmation) {
    const std::string versao = GetParam();
    Listas();
    Responde(0, RegistrosAprovacao() + Registro('v', B(versao)));
    Roteiro();
    EXPECT_EQ(Paga(300), 0);
    const auto conf = Resultados(1);
    ASSERT_EQ(conf.size(), 1u);
    // rfind with position 0 looks at the start of the text alone, so this is a prefix test. The
    // header begins with group 31.
    EXPECT_EQ(conf[0].rfind("31|", 0) == 0, versao == "000000002041004") << conf[0];
    EXPECT_EQ(conf[0].substr(conf[0].size() - 6), "CONF-1");
}
INSTANTIATE_TEST_SUITE_P(Casos, RecargaVersaoTest,
                         ::testing::Values("000000002041004", "000000002041003",
                                           "100000002041004"));

// Set while the server answers and read by the file hook during the call under test, hence atomic.
std::atomic<bool> discoFalha{false};
enum class Fim { RecusaHost, PendenteNaoGravado, SemResposta, Recusa, SemConfirmacao };
class RecargaFimTest : public RecargaRespostaTest, public ::testing::WithParamInterface<Fim> {};
// The ways a top-up can end badly once its request has gone out. What matters in each is whether
// the request stays stored, whether a decision is recorded and whether the host received anything.
TEST_P(RecargaFimTest, EndsAsItShould) {
    const Fim caso = GetParam();
    Listas();
    switch (caso) {
    case Fim::RecusaHost:
        Responde(0, RegistrosAprovacao());
        break;
    case Fim::PendenteNaoGravado:
        // The failure is switched on when the top-up request arrives, so the writes made before
        // sending succeed and the ones after the approval fail.
        servidor.Recebe().Responde([](const RequisicaoDecodificada& req) {
            discoFalha = true;
            return MontaRespostaV1(req, 0, RegistrosAprovacao());
        });
        break;
    case Fim::SemResposta:
        // The request is received and the connection closed without a reply; the next connection
        // is closed as well.
        servidor.Recebe().Fecha();
        servidor.Aceita().Fecha();
        break;
    case Fim::Recusa:
        Responde(51, Registro('D', B("RECARGA NEGADA")));
        break;
    case Fim::SemConfirmacao:
        // An approving code with a receipt but no confirmation code: without that code the sale
        // could be neither confirmed nor undone.
        Responde(0, Registro('I', B("VIA CLIENTE")));
        break;
    }
    Roteiro();
    const FalhasArquivoTeste falhas{-1,
                                    [](PassoSubstituicao, void*) {
                                        return discoFalha ? AcaoFalhaTeste::Falha
                                                          : AcaoFalhaTeste::Segue;
                                    },
                                    nullptr};
    // Installed after the start-up, so its file writes are not affected.
    ArquivoDefineFalhasTeste(&falhas);
    if (caso == Fim::RecusaHost)
        host->aoReceber = [this](int32_t tipo) {
            // The host turns down result 100, which comes after the server's approval; the sale
            // exists by then and has to be undone.
            if (tipo == 100) host->RespondeResultado(-1);
        };
    const int32_t r = Paga(300);
    // Removed before the checks, which read the stored state.
    ArquivoDefineFalhasTeste(nullptr);
    // Results 121 and 1 are the receipt and the confirmation code; either one would let the host
    // treat the sale as done.
    const bool entregue = !Resultados(121).empty() || !Resultados(1).empty();
    const bool semRequisicao = ObtemTamanhoRequisicaoPendente(0) <= 0;
    switch (caso) {
    case Fim::RecusaHost: {
        EXPECT_EQ(r, -2);
        ASSERT_EQ(QuantidadeConfirmacoes(), 1);
        RegistroConfirmacao c{};
        ObtemConfirmacao(&c, 0);
        EXPECT_EQ(c.status, kDecisaoDesfaz);
        EXPECT_FALSE(entregue);
        break;
    }
    case Fim::PendenteNaoGravado:
        EXPECT_EQ(r, -30);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        EXPECT_TRUE(Resultados(590).size() == 1u); // the operator's choice only
        EXPECT_FALSE(entregue);
        // The request stays stored because the sale may exist on the server although the terminal
        // could not record it.
        EXPECT_FALSE(semRequisicao);
        break;
    case Fim::SemResposta:
        EXPECT_EQ(r, -5);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        break;
    case Fim::Recusa:
        EXPECT_EQ(r, 51);
        EXPECT_NE(Mostrados(CMD_MENSAGEM_ESPERA).size(), 0u);
        // A refusal is a final answer, so the stored request is dropped. Without a usable answer,
        // as in SemConfirmacao, it is kept.
        EXPECT_TRUE(semRequisicao);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        break;
    case Fim::SemConfirmacao:
        EXPECT_EQ(r, -5);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        EXPECT_FALSE(entregue);
        EXPECT_FALSE(semRequisicao);
        break;
    }
}
INSTANTIATE_TEST_SUITE_P(Casos, RecargaFimTest,
                         ::testing::Values(Fim::RecusaHost, Fim::PendenteNaoGravado,
                                           Fim::SemResposta, Fim::Recusa, Fim::SemConfirmacao));

// The management menu offers the top-up only with its setting.
class RecargaMenuGerencialTest : public RecargaCelularTest,
                                 public ::testing::WithParamInterface<bool> {};
TEST_P(RecargaMenuGerencialTest, OffersTheTopUpWithItsSetting) {
    const bool inclui = GetParam();
    Abertura();
    Inicia(std::string("[RecargaCelular]\r\nIncluiMenuAdministrativo=") + (inclui ? "1" : "0") +
           "\r\n");
    // Cancels at the first menu: its text is all the test needs.
    host->Responde("", COLETA_CANCELA);
    // Not const, so that data() gives the writable character pointers passed to the call.
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data());
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus[0].find("Recarga de Celular") != std::string::npos, inclui) << menus[0];
}
INSTANTIATE_TEST_SUITE_P(Casos, RecargaMenuGerencialTest, ::testing::Bool());

// A top-up paid by credit card: the card flow stops before its request, the top-up goes
// first, then the card payment resumes with the authorising store code in its frame.

class RecargaCartaoTest : public RecargaRespostaTest {
  protected:
    void RoteiroCredito() {
        // The credit option (63) is off until the configuration enables it.
        Inicia(kOperadorConfirma + "TransacoesAdicionaisHabilitadas=63\r\n" + kMulti + kCartaoHost);
        // The host's PIN pad: the phone typed there and the value confirmed there.
        host->Responde("1199998888").Responde("1199998888");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "0");
        host->Responde("3"); // credit
        host->RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
        host->Responde("1");
    }
};

// Five requests in order: operators, values, the card's query, the top-up and the card payment.
// The store code arrives with the top-up's approval, so it can appear in the last request alone.
TEST_F(RecargaCartaoTest, AnApprovedPairPutsTheCardIntoTheTopUpsConfirmation) {
    Listas();
    Responde(0, ConsultaCredito());
    Responde(0, RegistrosAprovacao() + Registro('Q', B("007LOJA0777")));
    Responde(0, Registro('Z', B("CARTAO-1")) + Registro('H', B(RegistroHAprovacao())) +
                    Registro('I', B("VIA CARTAO")));
    RoteiroCredito();
    EXPECT_EQ(Paga(300), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 5u);
    EXPECT_EQ(Depois(3)[1], "3"); // the top-up without a payment form of its own
    EXPECT_FALSE(Contem(pedidos[3], "LOJA0777"));
    EXPECT_TRUE(Contem(pedidos[4], "LOJA0777"));
    EXPECT_TRUE(Contem(pedidos[4], "4000000000000002"));
    // The top-up's receipt, held during the card flow, is not lost.
    EXPECT_EQ(Resultados(121), std::vector<std::string>{"VIA CLIENTE\n"});
    // Both sales wait for the host's decision, and the card is tied to the top-up's confirmation
    // so that they are settled together.
    ASSERT_EQ(QuantidadeConfirmacoes(), 2);
    EXPECT_TRUE(CartaoAnexadoConfirmacao241("CONF-1"));
}

// The top-up is already approved when the card is refused with code 5. It must be undone within
// the same call, which returns the card's code and leaves nothing pending.
TEST_F(RecargaCartaoTest, ARefusedCardUndoesTheTopUpAtOnce) {
    Listas();
    Responde(0, ConsultaCredito());
    Responde(0, RegistrosAprovacao());
    Responde(5, Registro('D', B("CARTAO RECUSADO")));
    servidor.Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); });
    RoteiroCredito();
    EXPECT_EQ(Paga(300), 5);
    // Waits for the server to finish its script, so that the undo is among the requests read next.
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 6u);
    EXPECT_TRUE(Contem(pedidos[5], "CONF-1")); // the top-up's undo
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// Version 3: the products of query "102", in the full and the reduced texts.
std::string Item(char tag, const std::string& v) {
    // The length counts the tag as well as the value: 'v' with "1000" gives "005v1000".
    return Num(static_cast<int64_t>(v.size() + 1), 3) + tag + v;
}
Bytes Produtos102() {
    // Two products: a fixed value of 1000 with bonus 200, 30 days and a text, and a range from 500
    // to 9000. The digits after the kind letter include the number of items, 4 and 2, which must
    // match the items that follow.
    const std::string lista = std::string("0") + "02" + "V" + "01" + "04" + Item('v', "1000") +
                              Item('b', "200") + Item('d', "30") + Item('m', "PROMO12") + "F" +
                              "01" + "02" + Item('i', "500") + Item('a', "9000");
    return RegistroX('Q', B("017R" + lista));
}

struct ProdutoCaso {
    const char* nome;
    const char* reduzido;
    const char* menu;
    // True for the reduced menu: its line leaves out "PROMO12", so the details are shown in a
    // question before the sale goes on.
    bool confirmaDetalhes;
};
class RecargaProdutosTest : public RecargaCelularTest,
                            public ::testing::WithParamInterface<ProdutoCaso> {};
TEST_P(RecargaProdutosTest, OfferTheProductsOfTheList) {
    const auto& c = GetParam();
    Abertura();
    Responde(0, RegistroX('C', B(Lista17({{31, {{5, "TIM"}}}}))));
    Responde(0, Produtos102());
    Responde(0, RegistrosAprovacao());
    Inicia(kOperadorConfirma + kMulti +
           "VersaoRecargaMultiConcessionaria=3\r\nMenuRecargaReduzido=" + c.reduzido + "\r\n");
    host->Responde("1199998888").Responde("1199998888").Responde("1");
    // The no comes first to prove that it returns to the menu and does not end the sale; the yes
    // follows in the next line.
    if (c.confirmaDetalhes) host->Responde("1").Responde("1"); // no: the menu again, then 1
    if (c.confirmaDetalhes) host->Responde("0");
    host->Responde("0").Responde("1"); // the top-up confirmed, cash
    EXPECT_EQ(Paga(300), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    // Unlike "18", this query also sends the phone without its area code: 1199998888 is split into
    // "11" and "99998888".
    EXPECT_EQ(Depois(1), (std::vector<std::string>{"31", "102", "005", "11", "99998888"}));
    const auto menus = Menus();
    ASSERT_GE(menus.size(), 1u);
    EXPECT_EQ(menus[0], c.menu);
    // The price alone is sent; the bonus of 200 is not added to it.
    EXPECT_EQ(Depois(2)[5], "1000");
    const auto perguntas = Mostrados(CMD_PERGUNTA_SIM_NAO);
    const bool detalhe =
        !perguntas.empty() && perguntas[0].find("Confirma Recarga?") != std::string::npos;
    EXPECT_EQ(detalhe, c.confirmaDetalhes);
}
INSTANTIATE_TEST_SUITE_P(
    Casos, RecargaProdutosTest,
    ::testing::Values(ProdutoCaso{"Completo", "0",
                                  "1:R$ 10,00 + 2,00 - 30 Dias - PROMO12;2:R$ 5,00 a R$ 90,00;",
                                  false},
                      ProdutoCaso{"Reduzido", "1", "1:10,00 2,00 30d;2:R$ 5,00 a R$ 90,00;", true}),
    [](const auto& i) { return std::string(i.param.nome); });

// Here both sales are approved and the host refuses a result of the card. The call returns -2 and
// neither sale may be left undecided.
TEST_F(RecargaCartaoTest, AHostRefusalInsideTheCardPaymentUndoesTheTopUp) {
    Listas();
    Responde(0, ConsultaCredito());
    Responde(0, RegistrosAprovacao());
    Responde(0, Registro('Z', B("CARTAO-1")) + Registro('H', B(RegistroHAprovacao())) +
                    Registro('I', B("VIA CARTAO")) + Registro('/', {}) +
                    Registro('I', B("VIA LOJA CARTAO")));
    // Answers up to two undo requests; the checks below demand at least one.
    for (int i = 0; i < 2; ++i)
        servidor.Recebe().Responde(
            [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); });
    RoteiroCredito();
    int confirmacoes = 0;
    host->aoReceber = [this, &confirmacoes](int32_t tipo) {
        // Result 1 arrives once per sale, the top-up's first, so the counter lets that one through
        // and refuses the second.
        if (tipo == 1 && ++confirmacoes == 2) host->RespondeResultado(-1); // the card's
    };
    EXPECT_EQ(Paga(300), -2);
    servidor.Termina(5000);
    const auto pedidos = Pedidos();
    ASSERT_GE(pedidos.size(), 6u);
    bool desfeita = false;
    // The first five requests are the queries and the two sales. The search starts after them and
    // does not depend on the order of the undos.
    for (std::size_t i = 5; i < pedidos.size(); ++i)
        desfeita |= Contem(pedidos[i], "CONF-1");
    EXPECT_TRUE(desfeita);
    RegistroConfirmacao c{};
    // Reads until the index passes the last record. A confirmation may remain, but not one still
    // waiting for a decision.
    for (int32_t i = 0; ObtemConfirmacao(&c, i) != 0; ++i)
        EXPECT_NE(c.status, kDecisaoPendente) << c.CodigoRequisicao;
}

} // namespace
