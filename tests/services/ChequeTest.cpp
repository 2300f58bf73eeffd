// Cheque consultation through the C API: the provider menu from the provider and rule files,
// the collection the provider's options drive, the consultation request as the server
// receives it, the approval left pending with its results, the denial and its forced
// approval by the supervisor, and the cheque parameter query.
#include "services/BaseServicos.h"

#include "foundation/BytesLE.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/ProcessoDll.h"
#include "session/EstadoPersistente.h"

#include "PlatBiblioteca.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace servicos;

// A typed cheque: compensation 018, bank 341, branch 1234, C1 5, account 0000123456, C2 7,
// number 000101, C3 8.
const std::string kChequeDigitado = "0:0183411234500001234567000101"
                                    "8";
// A CMC-7 line read by a reader (34 characters after the entry type).
const std::string kChequeLido = "1:<34112345>0180001011<700001234566:";

// Reads a whole file as text for the trace searches. A file that cannot be opened gives an empty
// string, in which no search finds anything.
std::string Arquivo(const std::string& caminho) {
    std::ifstream f(caminho);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}


// Fixture for the provider-file tests. Server replies are scripted before Configura runs and the
// host's answers after it, in the order the library will ask for them; Paga then runs the whole
// call, and the requests, results and messages are inspected afterwards.
class ChequeTest : public BaseServicos {
  protected:
    // The provider file and the rule file beside the library, then the configuration.
    void Configura(const std::string& provedores, const std::string& ini = "",
                   const std::string& regras = "") {
        // The process path is pointed into the test's own folder, so the two files written next
        // lie beside the library the code takes itself to be. Both must exist before Inicia runs
        // the configuration.
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        EscreveArquivoTodo(pasta.arquivo("Cheque.ini"), provedores);
        // Empty rules write no file at all, so these tests run with the rule file absent rather
        // than empty.
        if (!regras.empty()) EscreveArquivoTodo(pasta.arquivo("DeParaCheque.ini"), regras);
        Inicia(ini);
    }
    // The menu texts exactly as shown, in order. An empty list means that a lone provider was
    // taken without asking, or that no provider was available.
    std::vector<std::string> MenusMostrados() const { return Mostrados(CMD_MENU); }
};

// One provider of transaction code "70".
std::string Provedor(const std::string& nome, const std::string& opcoes) {
    // The options go last so that they fall inside this section; each must bring its own line end.
    // The network code 55 set here is the value expected in the first request fields and, padded
    // to "00055", in result 131 when the server sends none.
    return "[" + nome + "]\r\nHabilitadoPorPadrao=1\r\nCodigoTrn=70\r\nCodigoRede=55\r\n" +
           "TipoFuncao=1\r\n" + opcoes;
}

// An option value of 0 makes the item asked: the document, the number of cheques and the date each
// take one answer in the test. TipoEntChqManual=3 goes out as the entry type and selects ';' as
// separator, and UtilizaCampoC1 keeps the first check digit in the cheque field.
const std::string kOpcoesDigitado = "TipoEntChqManual=3\r\nUtilizaCampoC1=1\r\nopTipoDoc=0\r\n"
                                    "ColetaQtdChq=0\r\nopData=0\r\n";

// The full path of an approval: provider taken, five answers collected, one request sent, results
// handed over and the transaction left open for a later confirmation.
TEST_F(ChequeTest, ATypedChequeIsConsultedAndLeftPendingWithItsResults) {
    Abertura();
    Responde(0, Registro('D', B("CHEQUE@OK")) + RegistrosAprovacao());
    Configura(Provedor("Bureau", kOpcoesDigitado));
    // The answers are consumed in the order the library asks, so this chain also fixes the order
    // of the questions; one missing or extra would shift those after it.
    host->Responde("0")            // document type: CPF
        .Responde("12345678901")   // document
        .Responde("1")             // one cheque
        .Responde(kChequeDigitado) // cheque data
        .Responde("31122099");     // cheque date
    EXPECT_EQ(Paga(1), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_TRUE(MenusMostrados().empty()); // one provider is chosen silently
    ASSERT_EQ(host->ChamadasDe(CMD_COLETA_CHEQUE).size(), 1u);

    auto campos = CamposPedido(0);
    ASSERT_GE(campos.size(), 13u);
    // A search from position 0 that must return 0 is a prefix test: only the start of the ADM
    // field is compared. The field is then removed so the rest can be compared as one list.
    EXPECT_EQ(campos[1].rfind("ADM:", 0), 0u);
    campos.erase(campos.begin() + 1);
    campos.resize(12); // the trailer follows
    // The host's document answer "0" is sent as type "2". The typed digits split as 018 341 1234 5
    // 0000123456 7 000101 8, and with only C1 enabled the 7 and the 8 are dropped. In the raw
    // request, with the ADM field still at index 1, the count is at 7, and each cheque's date,
    // value, entry type and data start at 8.
    EXPECT_EQ(campos, (std::vector<std::string>{"55", "55", "1", "1000", "2", "12345678901", "1",
                                                "31122099", "1000", "3",
                                                "018;341;1234;5;0000123456;000101", ""}));
    // 112 is hexadecimal 70, matching the CodigoTrn=70 that Provedor writes.
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 112);

    EXPECT_EQ(Resultados(532), std::vector<std::string>{"01"});
    EXPECT_EQ(Resultados(506), std::vector<std::string>{"31122099"});
    EXPECT_EQ(Resultados(100), std::vector<std::string>{"0000"});
    EXPECT_EQ(Resultados(101), std::vector<std::string>{"Cheque"});
    EXPECT_EQ(Resultados(102), std::vector<std::string>{"Cheque"});
    // This network number comes from the approval records and not from the provider's 55. Result
    // 158 holds the same number without the padding.
    EXPECT_EQ(Resultados(131), std::vector<std::string>{"00015"});
    EXPECT_EQ(Resultados(158), std::vector<std::string>{"15"});
    EXPECT_EQ(Resultados(133), std::vector<std::string>{"AUT123"});
    EXPECT_EQ(Resultados(134), std::vector<std::string>{"123456789"});
    EXPECT_EQ(Resultados(156), std::vector<std::string>{"REF0000000000001"});
    EXPECT_EQ(Resultados(157), std::vector<std::string>{"ABCDEFGHIJKLMNO"});
    // The text joins bank, branch, cheque number, customer document and the number also handed as
    // result 134. The tests further down show it missing when there is no cheque data or more than
    // one cheque.
    EXPECT_EQ(Resultados(120),
              std::vector<std::string>{"Aut: 341/1234/000101/12345678901/123456789"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    // The '@' in the server's display text reaches the host as a line break.
    EXPECT_EQ(Mostrados(CMD_MENSAGEM).back(), "CHEQUE\nOK");
    // An approval of this request is not confirmed on its own: one transaction stays pending until
    // the application decides.
    EXPECT_EQ(Pendentes(), 1);
}

// The cheque-data field of the request for the provider's entry options.
struct CasoDadosCheque {
    const char* nome;
    std::string opcoes;
    // The host's answer as the collection returns it, with the entry type before the colon: "0:"
    // for typed and "1:" for read.
    std::string dados;
    // Expected raw fields 10 and 11 of the request, counted with the ADM field still in place.
    std::string tipo, campo;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name on a
// failure instead of the bytes of the struct. It must stay in the same namespace as the type.
void PrintTo(const CasoDadosCheque& c, std::ostream* os) {
    *os << c.nome;
}

// ChequeTest already brings the GoogleTest fixture base, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class ChequeDadosTest : public ChequeTest, public ::testing::WithParamInterface<CasoDadosCheque> {};

// ColetaQtdChq=0 makes the library ask for the number of cheques, hence the "1" before the cheque
// data. The case's own options follow it in the same section.
TEST_P(ChequeDadosTest, TheChequeFieldFollowsTheEntryOptions) {
    const CasoDadosCheque& c = GetParam();
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(Provedor("Bureau", "ColetaQtdChq=0\r\n" + c.opcoes));
    host->Responde("1").Responde(c.dados);
    EXPECT_EQ(Paga(1), 0);
    const auto campos = CamposPedido(0);
    ASSERT_GE(campos.size(), 12u);
    EXPECT_EQ(campos[10], c.tipo);
    EXPECT_EQ(campos[11], c.campo);
}

// Without TipoEntChqManual a typed cheque goes as type "2" with byte 4 between its parts; with 3
// it uses ';'. C3 is glued to the number, 000101 and 8 giving 0001018, unless SeparaCampoC3 splits
// it. The short case has nine account digits left after 018, 341, 1234 and the skipped 5, so the
// number is empty. A read line goes as type "0" with its marks removed, leaving 30 digits. The
// literals break after each \x04 because a hex escape would swallow the digits that follow.
INSTANTIATE_TEST_SUITE_P(
    Entradas, ChequeDadosTest,
    ::testing::Values(
        CasoDadosCheque{"SeparatorByteWithoutCheckDigits", "", kChequeDigitado, "2",
                        "018\x04"
                        "341\x04"
                        "1234\x04"
                        "0000123456\x04"
                        "000101"},
        CasoDadosCheque{"AllCheckDigitsSeparated",
                        "TipoEntChqManual=3\r\nUtilizaCampoC1=1\r\nUtilizaCampoC2=1\r\n"
                        "UtilizaCampoC3=1\r\nSeparaCampoC3=1\r\n",
                        kChequeDigitado, "3", "018;341;1234;5;0000123456;7;000101;8"},
        CasoDadosCheque{"C3Joined", "TipoEntChqManual=3\r\nUtilizaCampoC3=1\r\n", kChequeDigitado,
                        "3", "018;341;1234;0000123456;0001018"},
        // A typed text shorter than the layout: what is missing is empty.
        CasoDadosCheque{"ShortTypedData", "TipoEntChqManual=3\r\nUtilizaCampoC3=1\r\n",
                        "0:01834112345000012345", "3", "018;341;1234;000012345;"},
        CasoDadosCheque{"ReadLine", "", kChequeLido, "0", "341123450180001011700001234566"}),
    [](const auto& info) { return std::string(info.param.nome); });

// With DadosSeparadosCheque=1 the parts are asked one by one, with no cheque capture, and are
// placed in the five-part layout of a typed cheque. Compensation and branch were not asked, so
// their places stay empty and the separators still show which part is which.
TEST_F(ChequeTest, SeparateBankAccountAndNumberGoAsTheTypedLayout) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(
        Provedor("Bureau", "DadosSeparadosCheque=1\r\nopBanco=0\r\nopConta=0\r\nopCheque=0\r\n"));
    host->Responde("341").Responde("98765").Responde("222");
    EXPECT_EQ(Paga(1), 0);
    const auto campos = CamposPedido(0);
    ASSERT_GE(campos.size(), 12u);
    EXPECT_EQ(campos[7], "1");
    EXPECT_EQ(campos[10], "2");
    EXPECT_EQ(campos[11], "\x04"
                          "341\x04\x04"
                          "98765\x04"
                          "222");
    EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_CHEQUE).empty());
    EXPECT_TRUE(Resultados(120).empty()); // no cheque data, no "Aut:" text
}

// Each value is checked against the running total as it is typed, and the last one must close the
// payment exactly. A refused value is asked again alone; the cheque data already given is kept.
TEST_F(ChequeTest, ChequeValuesMustAddUpToThePayment) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(Provedor("Bureau", "ColetaQtdChq=0\r\n"));
    // Five cheques for 1000: 200 each, with one that passes the total and one short.
    host->Responde("5");
    // The first four cheques bring the total to 800. On the second, 900 is refused because 200 is
    // already counted, and the 200 that follows takes its place.
    for (int i = 0; i < 4; ++i) {
        host->Responde(kChequeDigitado);
        if (i == 1) host->Responde("900"); // 200 + 900 passes 1000
        host->Responde("200");
    }
    host->Responde(kChequeDigitado).Responde("100").Responde("200"); // 900 is short, then 1000
    EXPECT_EQ(Paga(1), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA),
              (std::vector<std::string>{"Excede valor total pagamento",
                                        "Inferior ao valor total do pagamento"}));
    EXPECT_EQ(Resultados(532), (std::vector<std::string>{"01", "02", "03", "04", "05"}));
    const auto campos = CamposPedido(0);
    // Eight leading fields, then four for each cheque: date, value, entry type and data. The value
    // of cheque i is therefore at 9 + 4 * i, which gives 9, 13, 17, 21 and 25.
    ASSERT_GE(campos.size(), 8u + 5u * 4u);
    EXPECT_EQ(campos[7], "5");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(campos[9 + 4 * i], "200");
    EXPECT_TRUE(Resultados(120).empty()); // five cheques, no "Aut:" text
}

// The host asks for three cheques and gives 400 of the 1000, yet the request carries a count of 1
// and the collection ends after the first cheque. The section is written out here because Provedor
// fixes the function type at 1 and always sets a network.
TEST_F(ChequeTest, FunctionType9SendsOneChequeOnly) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura("[Bureau]\r\nHabilitadoPorPadrao=1\r\nCodigoTrn=70\r\nTipoFuncao=9\r\n"
              "ColetaQtdChq=0\r\n");
    host->Responde("3").Responde(kChequeDigitado).Responde("400");
    EXPECT_EQ(Paga(1), 0);
    EXPECT_EQ(Resultados(532), std::vector<std::string>{"01"});
    const auto campos = CamposPedido(0);
    ASSERT_GE(campos.size(), 12u);
    EXPECT_EQ(campos[0], ""); // no network
    EXPECT_EQ(campos[3], "9");
    EXPECT_EQ(campos[7], "1");
}

// A provider value of 2 hands the decision to the local section named after the provider. There
// opData=1 asks for the date but accepts an empty answer. A refused date shows its message and is
// asked again without restarting the collection.
TEST_F(ChequeTest, DatesCollectedAndRefused) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(Provedor("Bureau", "ColetaQtdChq=0\r\nopData=2\r\n"), "[Bureau]\r\nopData=1\r\n");
    // Yesterday's date is refused; an empty optional date becomes the sale date.
    host->Responde("1").Responde(kChequeDigitado).Responde("01012020").Responde("");
    EXPECT_EQ(Paga(1), 0);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Data Invalida"});
    // The sale date that replaces the empty answer must be the same in the result and in the
    // request, so the host learns the date that was really sent.
    EXPECT_EQ(Resultados(506), std::vector<std::string>{"27122026"});
    EXPECT_EQ(CamposPedido(0)[8], "27122026");
}

// The collection rules of the provider and local values.
TEST_F(ChequeTest, ProviderValuesDecideWhatIsAskedAndWhatIsMandatory) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    // Value 0 in the provider file makes a field mandatory, and 2 leaves it to the local section,
    // where 1 asks for it as optional and 0 skips it. ColetaQtdChq=1 asks for no count, so the
    // cheque is the first answer. tmEMITENTE sets the largest length of the issuer.
    Configura(Provedor("Bureau", "ColetaQtdChq=1\r\nopEMITENTE=0\r\ntmEMITENTE=30\r\n"
                                 "opRG=2\r\nopNASCTO=2\r\nOPDDD=0\r\nopCEP=0\r\n"),
              "[Bureau]\r\nopRG=1\r\nopNASCTO=0\r\n");
    host->Responde(kChequeDigitado)
        .Responde("") // issuer: mandatory
        .Responde("FULANO")
        .Responde("")          // RG: optional, asked (local value 1), empty accepted
        .Responde("01234-567") // CEP loses its dash
        ;
    EXPECT_EQ(Paga(1), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Campo Obrigatorio"});
    // The length limits of each field request, in order, show which fields were asked and how many
    // times. The filter leaves out the cheque capture, which uses another command.
    std::vector<std::pair<int, int>> tamanhos;
    for (const auto& c : host->coletas)
        if (c.comando == CMD_COLETA_CAMPO) tamanhos.emplace_back(c.minimo, c.maximo);
    // issuer twice (1-30), RG (0-10), CEP (8-9); no DDD ("OPDDD" is not "opDDD"), no birth date.
    EXPECT_EQ(tamanhos, (std::vector<std::pair<int, int>>{{1, 30}, {1, 30}, {0, 10}, {8, 9}}));
    // The comparisons match whole fields. The last one therefore shows that an optional field left
    // empty is not sent as a bare tag; the CEP check shows that 01234-567 was reduced to its eight
    // digits.
    const auto campos = CamposPedido(0);
    EXPECT_NE(std::find(campos.begin(), campos.end(), "CHQ3:FULANO"), campos.end());
    EXPECT_NE(std::find(campos.begin(), campos.end(), "CEP:01234567"), campos.end());
    EXPECT_EQ(std::find(campos.begin(), campos.end(), "CHQ4:"), campos.end());
}

// Which providers the menu lists.
struct CasoMenu {
    const char* nome;
    // The provider file, further settings and the rule file, in that order. The settings are
    // appended after another section, so they must open with a section header of their own.
    std::string provedores, ini, regras;
    std::string menu;       // "" when no item is listed
    std::string parametros; // of the call
};

void PrintTo(const CasoMenu& c, std::ostream* os) {
    *os << c.nome;
}

class ChequeMenuTest : public ChequeTest, public ::testing::WithParamInterface<CasoMenu> {};

// Only the menu text matters here, so the host gives up at the menu with -1 and no server reply is
// scripted. The code returned after a shown menu is not checked.
TEST_P(ChequeMenuTest, TheProviderMenuListsTheEnabledProviders) {
    const CasoMenu& c = GetParam();
    Abertura();
    // This setting forces the menu to appear even with one item; without it a single provider is
    // chosen silently and there would be nothing to compare.
    Configura(c.provedores, "[Geral]\r\nExibicaoObrigatoriaMenuDinamico=1\r\n" + c.ini, c.regras);
    host->RespondeComando(CMD_MENU, "", -1);
    const int32_t r = Paga(1, c.parametros);
    // With no provider left the call ends with -100 and a message, before any menu is shown.
    if (c.menu.empty()) {
        EXPECT_EQ(r, -100);
        EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Dados Invalidos"});
        return;
    }
    ASSERT_EQ(MenusMostrados().size(), 1u);
    EXPECT_EQ(MenusMostrados()[0], c.menu);
}

// Builds eleven enabled providers, P1 to P11, one more than the menu accepts, so the case that
// uses it can check that the last one is left out.
std::string Dez() {
    std::string t;
    for (int i = 1; i <= 11; ++i)
        t += "[P" + std::to_string(i) + "]\r\nHabilitadoPorPadrao=1\r\n";
    return t;
}

// A provider's key under [Cheques] overrides its default in both directions, and a provider
// without a key there keeps the default. C is left out of the first case because it is marked as a
// cancellation. All the enablers of a rule must be on: A passes with X=1 and Y=1, B fails on Z=0.
// One disabler that is on is enough: B is dropped by X=1 although enabled by default. The menu
// numbers count only the listed providers, so B becomes 1 when A is off.
INSTANTIATE_TEST_SUITE_P(
    Provedores, ChequeMenuTest,
    ::testing::Values(
        CasoMenu{"DefaultsWithoutChequesSection",
                 "[A]\r\nHabilitadoPorPadrao=1\r\n[B]\r\n[C]\r\nHabilitadoPorPadrao=1\r\n"
                 "Cancelamento=1\r\n",
                 "", "", "1:A;", ""},
        CasoMenu{"ChequesKeysDecide", "[A]\r\nHabilitadoPorPadrao=1\r\n[B]\r\n[C]\r\n",
                 "[Cheques]\r\nB=1\r\n", "[B]\r\nHabilitador=Redes:X\r\n", "1:A;2:B;", ""},
        CasoMenu{"ChequesKeyTurnsADefaultOff", "[A]\r\nHabilitadoPorPadrao=1\r\n[B]\r\n",
                 "[Cheques]\r\nA=0\r\nB=1\r\n", "", "1:B;", ""},
        CasoMenu{"EnablersAreAnded", "[A]\r\n[B]\r\n", "[Loja]\r\nX=1\r\nY=1\r\nZ=0\r\n",
                 "[A]\r\nHabilitador=Loja:X; Loja:Y\r\n[B]\r\nHabilitador=Loja:X;Loja:Z\r\n",
                 "1:A;", ""},
        CasoMenu{"DisablersAreOred", "[A]\r\n[B]\r\nHabilitadoPorPadrao=1\r\n",
                 "[Loja]\r\nX=1\r\nZ=0\r\n",
                 "[A]\r\nHabilitador=Loja:X\r\nDesabilitador=Loja:Z;Loja:Z\r\n"
                 "[B]\r\nDesabilitador=Loja:Z;Loja:X\r\n",
                 "1:A;", ""},
        CasoMenu{"NothingEnabled", "[A]\r\n", "", "", "", ""},
        // Ten from the file leave no room for the built-in CDL POA ones.
        CasoMenu{"TenProvidersAtMost", Dez(), "[Redes]\r\nHabilitaRedeCdlPoa=1\r\n", "",
                 "1:P1;2:P2;3:P3;4:P4;5:P5;6:P6;7:P7;8:P8;9:P9;10:P10;", ""},
        CasoMenu{"BuiltInProvidersFollow", "[A]\r\nHabilitadoPorPadrao=1\r\n",
                 "[Redes]\r\nHabilitaRedeCdlPoa=1\r\n", "",
                 "1:A;2:CONSULTA CHEQUE CDL POA;3:CONSULTA GARANTIA CHEQUES CDL POA;", ""},
        CasoMenu{"BuiltInProvidersBehindTheirOptionCode", "[A]\r\nHabilitadoPorPadrao=1\r\n",
                 "[Redes]\r\nHabilitaRedeCdlPoa=1\r\n", "", "1:A;", "[3042]"}),
    [](const auto& info) { return std::string(info.param.nome); });

// opMenu holds a tag and then groups of code, local key and text. ItemB has no local key set, so
// its line is dropped and the others are renumbered. The answer "2" therefore means the third
// group, and its code 03 is sent rather than the menu position.
TEST_F(ChequeTest, TheTipoConsultaMenuStoresTagAndCode) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(
        Provedor("Bureau", "opMenu=TPC:01;ItemA;Simples;02;ItemB;Completa;03;ItemC;Outra\r\n"),
        "[Bureau]\r\nItemA=1\r\nItemC=1\r\n");
    host->RespondeComando(CMD_MENU, "2").Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), 0);
    ASSERT_EQ(MenusMostrados().size(), 1u);
    EXPECT_EQ(MenusMostrados()[0], "1:Simples;2:Outra;");
    const auto campos = CamposPedido(0);
    EXPECT_NE(std::find(campos.begin(), campos.end(), "TPC:03"), campos.end());
}

// The server's code 51 is returned unchanged, and the message is shown in place of the results.
// The denial still leaves one confirmation entry, already decided as undo, so nothing waits for
// the application.
TEST_F(ChequeTest, ADeniedConsultationIsMarkedForUndoAndShown) {
    Abertura();
    Responde(51, Registro('Z', B("CONF-1")) + Registro('D', B("CHEQUE SEM FUNDOS")));
    Configura(Provedor("Bureau", ""));
    host->Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), 51);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"CHEQUE SEM FUNDOS"});
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao c{};
    ObtemConfirmacao(&c, 0);
    EXPECT_EQ(c.status, kDecisaoDesfaz);
}

// The server has approved, but the host fails while taking the results. The sale cannot be
// completed on this side, so the approval must be undone and not left pending.
TEST_F(ChequeTest, AHostRefusalMarksTheApprovalForUndo) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(Provedor("Bureau", ""));
    host->Responde(kChequeDigitado);
    // The hook runs as each result arrives and makes the host answer -1 on type 133. Result 121
    // would come later; its absence below shows that the handing over stops at the refusal.
    host->aoReceber = [this](int32_t tipo) {
        if (tipo == 133) host->RespondeResultado(-1);
    };
    EXPECT_EQ(Paga(1), -2);
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao c{};
    ObtemConfirmacao(&c, 0);
    EXPECT_EQ(c.status, kDecisaoDesfaz);
    EXPECT_TRUE(Resultados(121).empty());
}

// The exchange is scripted by hand because the server must take the request and then hang up
// without answering.
TEST_F(ChequeTest, NoReplyEndsWithMinus5) {
    servidor.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
    });
    // The first connection closes after receiving the request. The second is accepted and closed
    // at once, so an attempt to reconnect finds no reply either. With no reply there is nothing to
    // confirm or undo.
    servidor.Recebe().Fecha();
    servidor.Aceita().Fecha();
    Configura(Provedor("Bureau", ""));
    host->Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), -5);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// A short 'H' gives none of the results it lacks.
TEST_F(ChequeTest, AShortHostRecordGivesOnlyWhatItHolds) {
    Abertura();
    // The 'H' record is cut to 30 characters. Result 134 still lies inside that part; the others
    // checked below lie beyond it and must be missing altogether, not handed over as empty text.
    Responde(0, Registro('Z', B("CONF-1")) + Registro('H', B(RegistroHAprovacao().substr(0, 30))));
    Configura(Provedor("Bureau", ""));
    host->Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), 0);
    EXPECT_EQ(Resultados(134), std::vector<std::string>{"123456789"});
    EXPECT_TRUE(Resultados(133).empty());
    EXPECT_TRUE(Resultados(156).empty());
    EXPECT_TRUE(Resultados(157).empty());
    EXPECT_TRUE(Resultados(158).empty());
    EXPECT_EQ(Resultados(131), std::vector<std::string>{"00055"}); // the provider's network
}

// Forcing a denied consultation: the configured supervisor code, and nothing else.
struct CasoForca {
    const char* nome;
    std::string supervisorConfigurado, digitado;
    // 0 when the approval is forced, otherwise the server's own denial code.
    int32_t esperado;
};

void PrintTo(const CasoForca& c, std::ostream* os) {
    *os << c.nome;
}

class ChequeForcaTest : public ChequeTest, public ::testing::WithParamInterface<CasoForca> {};

// Configura is not used because the supervisor code has to travel in the parameters of the
// configuration call. The steps it would do are repeated here: start the server, set the process
// path, write the files, initialise, then configure.
TEST_P(ChequeForcaTest, OnlyTheConfiguredSupervisorCodeForcesApproval) {
    const CasoForca& c = GetParam();
    Abertura();
    Responde(51, Registro('D', B("CHEQUE SEM FUNDOS")));
    // The server must be running before the addresses are put together, since its port is read
    // from it.
    servidor.Inicia();
    DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
    EscreveArquivoTodo(pasta.arquivo("Cheque.ini"), Provedor("Bureau", ""));
    // The settings as the fixture writes them, configured with the call's supervisor code.
    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                       "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                           "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                           "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n"
                           "[Cheques]\r\nForcaAprovacaoConsultaCheque=1\r\nBureau=1\r\n");
    // The API takes writable char pointers, so the texts live in named strings that outlast the
    // calls they are passed to.
    std::string arquivoIni = pasta.arquivo("CliNavro.ini"), dir = pasta.caminho();
    char* textos[] = {arquivoIni.data(), dir.data()};
    InicializaCliNavro(2, textos);
    std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
    std::string loja = "LOJA0001", terminal = "TERM0001";
    // A case without a code sends no parameter at all, which differs from sending an empty one.
    std::string parametros =
        c.supervisorConfigurado.empty() ? "" : "[CodigoSupervisor=" + c.supervisorConfigurado + "]";
    ASSERT_EQ(ConfiguraIntNavroEx(enderecos.data(), loja.data(), terminal.data(), 0,
                                  parametros.data(), ColetaNulaTeste, ResultadoNuloTeste),
              0);
    host = std::make_unique<HostRoteirizado>();
    // Answer "0" to the question means yes and leads to the request for the supervisor code; the
    // next test gives "1" for no.
    host->Responde(kChequeDigitado).RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->Responde(c.digitado);
    EXPECT_EQ(Paga(1), c.esperado);
    ASSERT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).size(), 1u);
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO)[0].dados,
              "Transacao nao aprovada: 51\nCHEQUE SEM FUNDOS\n\nForca Aprovacao da Transacao?");
    // The typed code reaches no trace.
    for (const auto& f : std::filesystem::recursive_directory_iterator(pasta.caminho()))
        if (f.is_regular_file() && f.path().filename() != "CliNavro.ini") {
            // The search looks for one fixed text. That text also sits at the start of the longer
            // code, so that case is covered too; in the wrong-code case it is the configured code,
            // not the typed one, that must stay out of the files.
            EXPECT_EQ(Arquivo(f.path().string()).find("SEGREDO9"), std::string::npos) << f.path();
        }
}

// The codes must match in full: a longer one that starts with the right code is refused. With no
// code configured, whatever is typed leaves the denial standing.
INSTANTIATE_TEST_SUITE_P(Supervisor, ChequeForcaTest,
                         ::testing::Values(CasoForca{"ConfiguredCode", "SEGREDO9", "SEGREDO9", 0},
                                           CasoForca{"WrongCode", "SEGREDO9", "SEGREDO8", 51},
                                           CasoForca{"NoConfiguredCode", "", "SEGREDO9", 51},
                                           CasoForca{"LongerCode", "SEGREDO9", "SEGREDO99", 51}),
                         [](const auto& info) { return std::string(info.param.nome); });

// No field is collected after the refusal, which shows that the supervisor code is asked for only
// once the user has agreed to force the approval.
TEST_F(ChequeTest, AnswerNoLeavesTheDenial) {
    Abertura();
    Responde(51, Registro('D', B("CHEQUE SEM FUNDOS")));
    Configura(Provedor("Bureau", ""),
              "[Cheques]\r\nForcaAprovacaoConsultaCheque=1\r\nBureau=1\r\n");
    host->Responde(kChequeDigitado).RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(Paga(1), 51);
    EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_CAMPO).empty());
}

// Form 0 shows the menu of payment forms first, while the other payment tests pass 1 and go
// straight to the cheque. Only the start of the menu is compared because other forms may follow
// it.
TEST_F(ChequeTest, ThePaymentFormLeadsIntoTheConsultation) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(Provedor("Bureau", ""));
    host->RespondeComando(CMD_MENU, "1").Responde(kChequeDigitado);
    EXPECT_EQ(Paga(0), 0);
    ASSERT_FALSE(MenusMostrados().empty());
    EXPECT_EQ(MenusMostrados()[0].rfind("1:Cheque;", 0), 0u);
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 112);
}

// No cheque is collected here: the call sends its request directly and the text of the '3' record
// becomes result 1109. The parameters are in a local array because the API takes a writable
// pointer.
TEST_F(ChequeTest, TheParameterQueryHandsResult1109) {
    Abertura();
    Responde(0, Registro('D', B("PARAMETROS")) + RegistroX('3', B("P1=1;P2=2")));
    Configura("");
    char parametros[] = "";
    EXPECT_EQ(ObtemParametrosNavro(1, parametros), 0);
    EXPECT_EQ(Resultados(1109), std::vector<std::string>{"P1=1;P2=2"});
    const auto campos = CamposPedido(0);
    ASSERT_GE(campos.size(), 3u);
    EXPECT_EQ(campos[0], "117");
    EXPECT_EQ(campos[2], "0");
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 240);
}

// The configured address leads to port 1 and not to the test server. This test writes no provider
// file, and the call still ends with -5 rather than the -100 of an empty menu: the connection is
// tried before the providers matter.
TEST_F(ChequeTest, WithoutConnectionTheConsultationEndsWithMinus5) {
    servidor.Inicia();
    DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
    ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:1;"), 0);
    host = std::make_unique<HostRoteirizado>();
    EXPECT_EQ(Paga(1), -5);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Sem conexao Navro"});
}

} // namespace

namespace {

using namespace servicos;

// The request of a provider of another transaction code, after one typed cheque.
class ChequeVariantesTest : public ChequeTest {
  protected:
    // Runs one consultation and returns its request fields without the ADM field. The options
    // passed in must lead to exactly four questions, document type, document, cheque and date,
    // plus one for each entry of mais; otherwise the script and the questions no longer match.
    std::vector<std::string> Consulta(const std::string& opcoes, Bytes resposta, int32_t esperado,
                                      const std::string& ini = "",
                                      const std::string& dados = kChequeDigitado,
                                      const std::vector<std::string>& mais = {}) {
        Abertura();
        Responde(0, resposta);
        Configura("[Bureau]\r\nHabilitadoPorPadrao=1\r\nCodigoRede=55\r\n" + opcoes, ini);
        host->Responde("0").Responde("12345678901").Responde(dados).Responde("31122099");
        for (const auto& m : mais)
            host->Responde(m);
        EXPECT_EQ(Paga(1), esperado);
        EXPECT_TRUE(host->erros.empty());
        auto campos = CamposPedido(0);
        // The guard keeps an empty or one-field request from erasing past its end; the caller's
        // comparison then reports it.
        if (campos.size() > 1) campos.erase(campos.begin() + 1); // ADM
        return campos;
    }
};

// Makes the document and the date mandatory, which matches the answers that Consulta always
// scripts.
const std::string kColeta = "opTipoDoc=0\r\nopData=0\r\n";

// Keeps the first n fields and drops the trailer. The minimum matters: resizing alone would fill
// up a short request with empty fields, which could pass for expected empty ones.
std::vector<std::string> Inicio(std::vector<std::string> c, std::size_t n) {
    c.resize(std::min(c.size(), n));
    return c;
}

// Each register starts at '#' and its first three characters are its number; the setting keeps 001
// and 005 and the '#' is not handed over. The 'S' record holds groups of a 3-digit code and a
// 12-digit value: 001 with 123 and 002 with 456. Two groups leave result 1204 unset. The account
// 0000123456 goes in its own tagged field as 000012345;6, with the last digit split off.
TEST_F(ChequeVariantesTest, Request72WithRegistersFiltered) {
    const std::string registros = "#001PRIMEIRO#002SEGUNDO#005QUINTO";
    const auto campos = Consulta("CodigoTrn=72\r\nUtilizaCampoC3=1\r\nopConta=0\r\n" + kColeta,
                                 Registro('H', B(RegistroHAprovacao())) +
                                     Registro('S', B("001000000000123002000000000456")) +
                                     RegistroX('k', B(registros)),
                                 0, "[CheckCheck]\r\nRegistrosDesejados=001;005\r\n");
    EXPECT_EQ(Inicio(campos, 11),
              (std::vector<std::string>{"55", "1000", "F", "12345678901", "341", "1234", "0001018",
                                        "31122099", "1", "0", "CHQ1:000012345;6"}));
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 114);
    EXPECT_EQ(Resultados(1100), (std::vector<std::string>{"001PRIMEIRO", "005QUINTO"}));
    EXPECT_EQ(Resultados(1200), std::vector<std::string>{"001"});
    EXPECT_EQ(Resultados(1201), std::vector<std::string>{"000000000123"});
    EXPECT_EQ(Resultados(1203), std::vector<std::string>{"000000000456"});
    EXPECT_TRUE(Resultados(1204).empty());
    EXPECT_EQ(Resultados(133), std::vector<std::string>{"AUT123"});
    // Unlike the first consultation tested, this one leaves nothing pending after an approval.
    EXPECT_EQ(Pendentes(), 0);
}

TEST_F(ChequeVariantesTest, ANoToARegisterFieldEndsWithMinus100) {
    host = nullptr;
    Abertura();
    // Positions in the setting count from 1 and include the register number. In 001ABCDEFGHIJ
    // position 5 for 3 characters is BCD, and in 002XYZ position 4 for 2 is XY. The two entries
    // are written with different separators and spacing, and both are accepted.
    Responde(0, RegistroX('k', B("#001ABCDEFGHIJ#002XYZ")));
    Configura("[Bureau]\r\nHabilitadoPorPadrao=1\r\nCodigoTrn=72\r\n",
              "[CheckCheck]\r\nCamposDesejados=(001:5,3,\"Campo\") ; ( 002 4 2 \"Outro\")\r\n");
    // After the cheque, each wanted field is shown as a yes or no question. The first yes moves on
    // to the second field, and the no there ends the call.
    host->Responde(kChequeDigitado)
        .RespondeComando(CMD_PERGUNTA_SIM_NAO, "0")
        .RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(Paga(1), -100);
    const auto perguntas = Mostrados(CMD_PERGUNTA_SIM_NAO);
    EXPECT_EQ(perguntas, (std::vector<std::string>{"Campo: BCD", "Outro: XY"}));
}

// Bank 341 and branch 1234 go joined as 3411234, and 31122099 is shortened to 311299. Result 120
// is here the text of the 'K' record, not the text built from the cheque.
TEST_F(ChequeVariantesTest, Request74SendsBankAndBranchAsOneFieldAndATwoDigitYear) {
    const auto campos = Consulta("CodigoTrn=74\r\n" + kColeta,
                                 Registro('K', B("AUTORIZADO 42")) + Registro('D', B("OK")), 0);
    EXPECT_EQ(Inicio(campos, 6),
              (std::vector<std::string>{"55", "3411234", "000101", "F", "12345678901", "311299"}));
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 116);
    EXPECT_EQ(Resultados(120), std::vector<std::string>{"AUTORIZADO 42"});
    EXPECT_EQ(Resultados(1), std::vector<std::string>{"##Confirmado##"});
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"OK"});
}

TEST_F(ChequeVariantesTest, Request78HandsTheCustomerData) {
    // The record is cut by position: 40 characters of name, 8 zeros, 40 blanks and 13 digits make
    // 101.
    std::string cliente = "FULANO DE TAL" + std::string(27, ' ') + "00000000" +
                          std::string(40, ' ') + "0000000012345";
    // Seventy zeros bring the text to 171 characters, so RESTO starts exactly where the last
    // piece, result 1058, is read.
    cliente += std::string(172 - 1 - cliente.size(), '0') + "RESTO";
    // The extra answer is for opRG=0, which is asked after the date that Consulta scripts.
    const auto campos = Consulta("CodigoTrn=78\r\nTipoConsulta=7\r\nopRG=0\r\n" + kColeta,
                                 RegistroX('2', B(cliente)), 0, "", kChequeDigitado, {"1234567"});
    ASSERT_FALSE(Pedidos().empty());
    EXPECT_EQ(Inicio(campos, 11),
              (std::vector<std::string>{"55", "55", "7", "2", "12345678901", "1000", "1234567",
                                        "341", "1234", "0001018", "31122099"}));
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 120);
    // The name keeps its trailing blanks. A piece made only of zeros or only of blanks gives no
    // result, while leading zeros are kept when the piece has other digits.
    EXPECT_EQ(Resultados(1050), std::vector<std::string>{"FULANO DE TAL" + std::string(27, ' ')});
    EXPECT_TRUE(Resultados(1051).empty()); // zeros only
    EXPECT_TRUE(Resultados(1052).empty()); // blanks only
    EXPECT_EQ(Resultados(1053), std::vector<std::string>{"0000000012345"});
    EXPECT_EQ(Resultados(1058), std::vector<std::string>{"RESTO"});
    EXPECT_EQ(Resultados(1), std::vector<std::string>{"##Confirmado##"});
}

// The read line travels as 30 digits with entry type "0", and the second field stays empty where
// request 112 repeats the network. The approval waits for confirmation as it does there.
TEST_F(ChequeVariantesTest, Request240SendsReadChequesAndLeavesThemPending) {
    const auto campos = Consulta("CodigoTrn=240\r\nTipoFuncao=3\r\n" + kColeta,
                                 RegistrosAprovacao(), 0, "", kChequeLido);
    EXPECT_EQ(Inicio(campos, 11),
              (std::vector<std::string>{"55", "", "3", "1000", "2", "12345678901", "1", "31122099",
                                        "1000", "0", "341123450180001011700001234566"}));
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 240);
    EXPECT_EQ(Pendentes(), 1);
}

// The typed cheque ends the call at once with -41. It is not asked again, and nothing is sent, so
// no reply is scripted.
TEST_F(ChequeVariantesTest, Request240RefusesATypedCheque) {
    Abertura();
    Configura("[Bureau]\r\nHabilitadoPorPadrao=1\r\nCodigoTrn=240\r\nTipoFuncao=3\r\n");
    host->Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), -41);
    EXPECT_TRUE(Pedidos().empty());
}

// Two requests and so two replies, in this order: the query with code 21 first, then the
// consultation itself.
TEST_F(ChequeVariantesTest, TheBinQuerySendsThePseudoCardOfTheCheque) {
    Abertura();
    Responde(0, Registro('1', B("0055"
                                "00777"
                                "0000012"
                                "0000000000000000")) +
                    Registro('3', B(std::string(52, 'K'))));
    Responde(0, RegistrosAprovacao());
    Configura(Provedor("Bureau", "ConsultarBin=1\r\n"));
    host->Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(CodigoRequisicao(pedidos[0]), 21);
    const auto campos = Campos(pedidos[0].quadro);
    ASSERT_GE(campos.size(), 5u);
    EXPECT_EQ(campos[0], "1");
    EXPECT_EQ(campos[2], "5");
    // The card number is built from the cheque: a 0, bank 341, branch 1234 and account 0000123456,
    // then '=' as on a magnetic track. The field may hold more around it, hence the search.
    EXPECT_NE(campos[3].find("034112340000123456="), std::string::npos) << campos[3];
    EXPECT_EQ(CodigoRequisicao(pedidos[1]), 112);
}

} // namespace

namespace {

using namespace servicos;

// The CDL POA consultation takes only read cheques.
TEST_F(ChequeTest, TheCdlPoaConsultationRefusesTypedChequesAndSendsTheRead) {
    // The provider file is empty, so only the built-in providers fill the menu. A typed cheque
    // shows a message and the cheque is asked again, unlike request 240, which ends the call. The
    // next answer is the read line, and that one is sent.
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura("", "[Redes]\r\nHabilitaRedeCdlPoa=1\r\n");
    host->RespondeComando(CMD_MENU, "1") // "CONSULTA CHEQUE CDL POA"
        .Responde("1")
        .Responde("12345678000190")
        .Responde("1")
        .Responde(kChequeDigitado)
        .Responde(kChequeLido)
        .Responde("31122099")
        .Responde("51")
        .Responde("33334444");
    EXPECT_EQ(Paga(1), 0);
    EXPECT_TRUE(host->erros.empty());
    ASSERT_FALSE(MenusMostrados().empty());
    EXPECT_EQ(MenusMostrados()[0],
              "1:CONSULTA CHEQUE CDL POA;2:CONSULTA GARANTIA CHEQUES CDL POA;");
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA),
              std::vector<std::string>{"Tipo de entrada de cheque invalido"});
    auto campos = CamposPedido(0);
    ASSERT_GE(campos.size(), 13u);
    campos.erase(campos.begin() + 1);
    campos.resize(12);
    EXPECT_EQ(campos, (std::vector<std::string>{"71", "", "1", "2", "1", "12345678000190",
                                                "341123450180001011700001234566", "1000", "1",
                                                "31122099", "51", "33334444"}));
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 124);
    EXPECT_EQ(Pendentes(), 1);
}

// This option accepts both kinds of cheque. The typed one goes as its plain 29 digits, the read
// one as 30 without marks. The values 600 and 400 add up to the payment of 1000, and the date
// 15032009 is sent as year and month, 200903. TipoSaida=3 replaces the 2 that the previous test
// sends without the setting.
TEST_F(ChequeTest, TheCdlPoaGuaranteeSendsEveryChequeAndTheClientSinceDate) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura("", "[Redes]\r\nHabilitaRedeCdlPoa=1\r\n[CdlPoa]\r\nTipoSaida=3\r\n");
    host->RespondeComando(CMD_MENU, "2")
        .Responde("0")
        .Responde("12345678901")
        .Responde("15032009")
        .Responde("1")
        .Responde("2")
        .Responde(kChequeDigitado)
        .Responde("600")
        .Responde("31122099")
        .Responde(kChequeLido)
        .Responde("400")
        .Responde("01012100");
    EXPECT_EQ(Paga(1), 0);
    EXPECT_TRUE(host->erros.empty());
    auto campos = CamposPedido(0);
    ASSERT_GE(campos.size(), 16u);
    campos.erase(campos.begin() + 1);
    campos.resize(15);
    EXPECT_EQ(campos, (std::vector<std::string>{
                          "71", "", "2", "3", "2", "12345678901", "200903", "1", "2",
                          "018341123450000123456700010"
                          "18",
                          "600", "31122099", "341123450180001011700001234566", "400", "01012100"}));
    EXPECT_EQ(Resultados(532), (std::vector<std::string>{"01", "02"}));
}

struct CasoCancelamento {
    const char* nome;
    // The text of the menu line; the test looks up its number instead of fixing it.
    std::string opcao;
    std::vector<std::string> respostas;
    // The list may stop early: just as many fields as it holds are compared.
    std::vector<std::string> campos; // without the ADM field
    uint8_t requisicao;
};

void PrintTo(const CasoCancelamento& c, std::ostream* os) {
    *os << c.nome;
}

class ChequeCancelamentoTest : public ChequeTest,
                               public ::testing::WithParamInterface<CasoCancelamento> {};

// Function 200 is called twice: once to read the menu and once to choose from it. Taking the
// number from the shown text keeps the cases valid if the order of the menu changes.
TEST_P(ChequeCancelamentoTest, TheGuaranteeCancellationsGoAsTheBureauReadsThem) {
    const CasoCancelamento& c = GetParam();
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura("", "[Redes]\r\nHabilitaRedeSpcBrasil=1\r\nHabilitaRedeCdlPoa=1\r\n");
    // The menu as the host sees it, then the same call choosing the option.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(200), -2);
    ASSERT_FALSE(MenusMostrados().empty());
    const std::string numero = NumeroOpcao(MenusMostrados()[0], c.opcao);
    ASSERT_FALSE(numero.empty()) << MenusMostrados()[0];
    // The second call gets a new host, so the script and the record of the cancelled one do not
    // mix with it.
    NovoHost();
    host->RespondeComando(CMD_MENU, numero);
    for (const auto& r : c.respostas)
        host->Responde(r);
    EXPECT_EQ(Paga(200), 0);
    EXPECT_TRUE(host->erros.empty());
    // Exactly one request in total also proves that the cancelled call sent nothing.
    ASSERT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), c.requisicao);
    auto campos = CamposPedido(0);
    // The request must be strictly longer than the expected list because it still contains the ADM
    // field, which is removed next.
    ASSERT_GT(campos.size(), c.campos.size());
    campos.erase(campos.begin() + 1);
    campos.resize(c.campos.size());
    EXPECT_EQ(campos, c.campos);
    EXPECT_EQ(Resultados(110), std::vector<std::string>{"0000"});
}

// The first three cases go as request 112 with function type 7, the last as 124. Typed cheques use
// byte 4 between the parts. The first case sends the number without C3, and the third joins it as
// 0001018. A reason answered last is sent as a tagged field, which the third case leaves out of
// its comparison.
INSTANTIATE_TEST_SUITE_P(
    Garantias, ChequeCancelamentoTest,
    ::testing::Values(CasoCancelamento{"Tecban",
                                       "Cancelamento Garantia de Cheque Tecban",
                                       {kChequeDigitado, "123456", "27122026"},
                                       {"", "1", "7", "2",
                                        "018\x04"
                                        "341\x04"
                                        "1234\x04"
                                        "0000123456\x04"
                                        "000101",
                                        "123456", "27122026"},
                                       112},
                      CasoCancelamento{"SpcBrasilWithReason",
                                       "Cancelamento Garantia de Cheque SPC Brasil",
                                       {kChequeLido, "123456", "27122026", "007"},
                                       {"10", "10", "7", "0", "341123450180001011700001234566",
                                        "123456", "27122026", "CHQ11:007"},
                                       112},
                      CasoCancelamento{"SpcBrasilTypedWithC3",
                                       "Cancelamento Garantia de Cheque SPC Brasil",
                                       {kChequeDigitado, "123456", "27122026", "007"},
                                       {"10", "10", "7", "2",
                                        "018\x04"
                                        "341\x04"
                                        "1234\x04"
                                        "0000123456\x04"
                                        "0001018",
                                        "123456"},
                                       112},
                      CasoCancelamento{"CdlPoa",
                                       "CANCELAMENTO GARANTIA CHEQUES CDL POA",
                                       {"0", "12345678901", "654321", "27122026", "1", "2",
                                        "ABCDEFGHIJKLMNOPQR"},
                                       {"71", "", "3", "2", "2", "12345678901", "654321",
                                        "27122026", "1", "2", "ABCDEFGHIJKLMNOPQR"},
                                       124}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace

// ---- The cheque image scanner ----

namespace {

using namespace servicos;

// The simulated scanner library, copied beside the library under test and scripted through
// the same loaded copy.
struct ScannerSimulado {
    // The helper's functions are looked up by name in the loaded library. Its state is reset right
    // away so that every test starts from zero counts.
    explicit ScannerSimulado(const std::string& caminho)
        : modulo(plat::BibliotecaCarrega(caminho.c_str())) {
        reinicia = Simbolo<void (*)()>("SimScannerReinicia");
        define = Simbolo<void (*)(uint32_t, uint32_t, const char*)>("SimScannerDefine");
        contagens = Simbolo<void (*)(int32_t*, int32_t*, int32_t*)>("SimScannerContagens");
        if (reinicia) reinicia();
    }
    ~ScannerSimulado() {
        // The function pointers lead into the library, so none may be called after this.
        if (modulo) plat::BibliotecaDescarrega(modulo);
    }
    // Returns null when the library did not load. A check of one pointer in Prepara therefore
    // covers both a failed load and a missing function.
    template <class F> F Simbolo(const char* nome) {
        return modulo ? reinterpret_cast<F>(plat::BibliotecaSimbolo(modulo, nome)) : nullptr;
    }
    void* modulo;
    void (*reinicia)() = nullptr;
    void (*define)(uint32_t, uint32_t, const char*) = nullptr;
    void (*contagens)(int32_t*, int32_t*, int32_t*) = nullptr;
};

// One image packet as the server received it: side "01" is the front and "02" the back, total is
// the size of the whole image, and numero counts from 1 except for the last packet, which carries
// 0.
struct Pacote {
    std::string lado;
    uint32_t total;
    uint16_t numero, tamanho;
};

class ChequeScannerTest : public ChequeTest {
  protected:
    // Sets up a scan: frente and verso are the image sizes the scanner will deliver, and respostas
    // is the number of packet replies to script. A variant is given as a folder name with its
    // trailing slash, and an empty one takes the standard library.
    void Prepara(const std::string& variante, uint32_t frente, uint32_t verso, const char* cmc7,
                 int32_t respostas, const std::string& ini = "") {
        const std::string origem =
            std::string(CLINAVRO_BIN_DIR) + "/tests/libs/atp/" + variante + "ATPSAL.so";
        // The copy has to be in the test folder before it is loaded, and the same path serves both
        // sides, so that the settings made here reach the copy the scan uses.
        std::filesystem::copy_file(origem, pasta.arquivo("ATPSAL.so"));
        scanner = std::make_unique<ScannerSimulado>(pasta.arquivo("ATPSAL.so"));
        ASSERT_NE(scanner->define, nullptr);
        scanner->define(frente, verso, cmc7);
        Abertura();
        // Each packet is a request of its own and uses up one reply. The approval scripted after
        // them is therefore left for the consultation.
        for (int32_t i = 0; i < respostas; ++i)
            Responde(0, Registro('H', B(RegistroHAprovacao())));
        Responde(0, RegistrosAprovacao());
        Configura(Provedor("Bureau", "TipoEntChqManual=4\r\nNaoColetaDadosCheque=1\r\n"), ini);
        // The number of waiting messages during a scan is not fixed in the script, so the same
        // empty answer serves them all.
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    }
    // Picks the image packets, whose first field is "191", out of all the requests. What cannot be
    // read as a packet is skipped, and the caller's check of the count then shows it.
    std::vector<Pacote> Pacotes() const {
        std::vector<Pacote> v;
        for (const auto& p : Pedidos()) {
            const auto campos = Campos(p.quadro);
            if (campos.size() < 4 || campos[0] != "191") continue;
            // The packet header is binary and follows the fourth field, so its place is computed:
            // 30 bytes before the first field, then each field's length plus one for its
            // separator.
            std::size_t o = 30;
            for (int i = 0; i < 4; ++i)
                o += campos[static_cast<std::size_t>(i)].size() + 1;
            if (o + 8 > p.quadro.size()) continue;
            // Eight little-endian bytes: four for the image size, two for the packet number and
            // two for the packet length. The check above keeps the read inside the frame.
            const uint8_t* b = p.quadro.data() + o;
            v.push_back({campos[3], LeU32LE(b), LeU16LE(b + 4), LeU16LE(b + 6)});
        }
        return v;
    }
    // Joins the text of every file in the test folder except libraries and the settings file, so a
    // message is found whichever trace file it went to.
    std::string Traces() const {
        std::string t;
        for (const auto& f : std::filesystem::recursive_directory_iterator(pasta.caminho()))
            if (f.is_regular_file() && f.path().extension() != ".so" &&
                f.path().filename() != "CliNavro.ini")
                t += Arquivo(f.path().string());
        return t;
    }
    // Nothing may stay open in the scanner, and as many items must be released as were delivered.
    // The counters start at -1 so that a call that fills in nothing cannot pass the first check.
    void ConfereLiberados() const {
        int32_t abertos = -1, entregues = -1, liberados = -1;
        scanner->contagens(&abertos, &entregues, &liberados);
        EXPECT_EQ(abertos, 0);
        EXPECT_EQ(entregues, liberados);
    }
    std::unique_ptr<ScannerSimulado> scanner;
};

// The same line as kChequeLido without the entry type in front.
const char* const kCmc7Scanner = "<34112345>0180001011<700001234566:";

struct CasoPacotes {
    const char* nome;
    uint32_t frente;
    std::string ini;
    // The packets expected for the front image; the back image is a fixed 10 bytes and takes one
    // packet.
    std::vector<std::pair<uint16_t, uint16_t>> pacotesFrente; // number, length
};

void PrintTo(const CasoPacotes& c, std::ostream* os) {
    *os << c.nome;
}

class ChequePacotesTest : public ChequeScannerTest,
                          public ::testing::WithParamInterface<CasoPacotes> {};

// The replies needed are one for each front packet plus one for the back. The consultation must
// come last, after both images.
TEST_P(ChequePacotesTest, BothImagesGoInPacketsBeforeTheConsultation) {
    const CasoPacotes& c = GetParam();
    Prepara("", c.frente, 10, kCmc7Scanner, static_cast<int32_t>(c.pacotesFrente.size()) + 1,
            c.ini);
    EXPECT_EQ(Paga(1), 0);
    const auto pacotes = Pacotes();
    ASSERT_EQ(pacotes.size(), c.pacotesFrente.size() + 1);
    for (std::size_t i = 0; i < c.pacotesFrente.size(); ++i) {
        EXPECT_EQ(pacotes[i].lado, "01");
        EXPECT_EQ(pacotes[i].total, c.frente);
        EXPECT_EQ(pacotes[i].numero, c.pacotesFrente[i].first) << i;
        EXPECT_EQ(pacotes[i].tamanho, c.pacotesFrente[i].second) << i;
    }
    EXPECT_EQ(pacotes.back().lado, "02");
    EXPECT_EQ(pacotes.back().numero, 0);
    EXPECT_EQ(pacotes.back().tamanho, 10);
    // The consultation carries the entry type, the scanned line and the images' label.
    const auto pedidos = Pedidos();
    const auto campos = Campos(pedidos.back().quadro);
    ASSERT_GE(campos.size(), 12u);
    EXPECT_EQ(campos[10], "4");
    // A scanned line is sent as its first 30 characters with the marks still in it, whereas a line
    // from the reader loses its marks and keeps all its digits.
    EXPECT_EQ(campos[11], std::string(kCmc7Scanner).substr(0, 30));
    // The label is the authorisation text from the 'H' record that answered the packets, which
    // ties the images to the consultation.
    EXPECT_NE(std::find(campos.begin(), campos.end(), "ETIQ:AUT123"), campos.end());
    ConfereLiberados();
}

// The last packet carries 0, so a single packet is numbered 0. An exact multiple such as 2048
// gives two full packets and no empty one after them, and 2049 leaves one byte for a third. A size
// of 100 is raised to 256, which gives 256, 256 and 88 for 600 bytes; 0 and 5000 both end up as
// 1024.
INSTANTIATE_TEST_SUITE_P(
    Tamanhos, ChequePacotesTest,
    ::testing::Values(
        CasoPacotes{"TwoFullPackets", 2048, "", {{1, 1024}, {0, 1024}}},
        CasoPacotes{"ARemainder", 2049, "", {{1, 1024}, {2, 1024}, {0, 1}}},
        CasoPacotes{"OnePacket", 300, "", {{0, 300}}},
        CasoPacotes{
            "SmallPacketSize", 600, "[ATP]\r\nTamPacote=100\r\n", {{1, 256}, {2, 256}, {0, 88}}},
        CasoPacotes{"NoPacketSize", 1500, "[ATP]\r\nTamPacote=0\r\n", {{1, 1024}, {0, 476}}},
        CasoPacotes{"LargePacketSize", 1500, "[ATP]\r\nTamPacote=5000\r\n", {{1, 1024}, {0, 476}}}),
    [](const auto& info) { return std::string(info.param.nome); });

// A size of 0 stands for no image. The front image is not sent ahead either: all the parts are
// checked before the first packet, the trace names only the missing one, and what the scanner
// delivered is still released.
TEST_F(ChequeScannerTest, AMissingBackImageSendsNothing) {
    Prepara("", 500, 0, kCmc7Scanner, 0);
    EXPECT_EQ(Paga(1), -100);
    EXPECT_TRUE(Pedidos().empty());
    const std::string t = Traces();
    EXPECT_NE(t.find("Imagem traseira nula"), std::string::npos);
    EXPECT_EQ(t.find("Imagem frontal nula"), std::string::npos);
    EXPECT_EQ(t.find("CMC7 nulo"), std::string::npos);
    ConfereLiberados();
}

TEST_F(ChequeScannerTest, ALibraryWithoutGetMessageIsRefused) {
    // This variant lacks one entry point. The scan is refused on opening, so the scanner delivers
    // nothing and no request goes out.
    Prepara("sem_getmessage/", 500, 10, kCmc7Scanner, 0);
    EXPECT_EQ(Paga(1), -100);
    EXPECT_TRUE(Pedidos().empty());
    // The same copy with every entry scans (the other tests); without one it is not used.
    EXPECT_NE(Traces().find("AbreScanner retornou erro"), std::string::npos);
    int32_t abertos = -1, entregues = -1, liberados = -1;
    scanner->contagens(&abertos, &entregues, &liberados);
    EXPECT_EQ(entregues, 0);
}

} // namespace

namespace {

using namespace servicos;

// The second reply again has code 88 with a '5' record, and the call still ends there: one
// repetition at most, with no loop. The cheque is scripted once because the repeated request
// reuses the data already collected.
TEST_F(ChequeTest, Reply88WithDirectivesRepeatsTheConsultationOnce) {
    Abertura();
    Responde(88, Registro('5', B("CONT:1")));
    Responde(88, Registro('5', B("CONT:1")) + Registro('D', B("REPETIR")));
    Configura(Provedor("Bureau", ""));
    host->Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), 88);
    EXPECT_EQ(Pedidos().size(), 2u);
}

// The fields of networks 102 and 117.
TEST_F(ChequeTest, TheCheckCheckFieldsFollowTheSettings) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    std::string provedor = Provedor("Bureau", "opTipoServico=0\r\nopRetornaDetalhesSCPC=0\r\n"
                                              "opHistorico=0\r\nopConfigExtra=1\r\n");
    // Exactly the 13 characters of CodigoRede=55 are replaced, so the line end and the options
    // after it stay as they were.
    provedor.replace(provedor.find("CodigoRede=55"), 13, "CodigoRede=102");
    Configura(provedor, "[CheckCheck]\r\nTipoServico=A1\r\nTipoDetalhamento=B2\r\n"
                        "HistoricoConsultas=1\r\nConfiguracaoAdicional=C3\r\n");
    host->Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), 0);
    const auto campos = CamposPedido(0);
    // Looks for a whole field, tag and value together, wherever it stands in the request.
    const auto tem = [&](const char* t) {
        return std::find(campos.begin(), campos.end(), t) != campos.end();
    };
    // An option of 0 sends the matching local setting under its tag: service type in CHQ7, detail
    // in CHQ8 and history in CHQ9. With 1 the setting is ignored even though it has a value.
    EXPECT_TRUE(tem("CHQ7:A1"));
    EXPECT_TRUE(tem("CHQ8:B2"));
    EXPECT_TRUE(tem("CHQ9:1"));
    EXPECT_FALSE(tem("CHQ10:C3")); // its option is "1"
}

// Under network 117 the field CHQ8 takes its value from another section than under 102, here
// TipoResultado=2. The detail text of the '1' record is handed over with a 2 in front, so DETALHE
// becomes 2DETALHE.
TEST_F(ChequeTest, TelechequeAsksItsDetailAndHandsResult1058) {
    Abertura();
    Responde(0, RegistrosAprovacao() + RegistroX('1', B("DETALHE")));
    std::string provedor = Provedor("Bureau", "opRetornaDetalhesSCPC=0\r\n");
    provedor.replace(provedor.find("CodigoRede=55"), 13, "CodigoRede=117");
    Configura(provedor, "[Telecheque]\r\nTipoResultado=2\r\n");
    host->Responde(kChequeDigitado);
    EXPECT_EQ(Paga(1), 0);
    const auto campos = CamposPedido(0);
    EXPECT_NE(std::find(campos.begin(), campos.end(), "CHQ8:2"), campos.end());
    EXPECT_EQ(Resultados(1058), std::vector<std::string>{"2DETALHE"});
}

} // namespace
