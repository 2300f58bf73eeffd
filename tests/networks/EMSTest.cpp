// The EMS network through the C API: the sales of functions 161 and 0 and their blocks as
// the server receives them, the generic authorisation from the cheque providers with one
// cheque per instalment, the instalment payment at the correspondent, the cancellations,
// the queries of function 160 and 110 and their output types, the customer registration,
// and the exchange's approvals, refusals and failures.
#include "networks/BaseRedes.h"

#include "foundation/ProcessoDll.h"
#include "foundation/biblsalvadados.h"
#include "messages/Pendente.h"
#include "messages/RegistrosPendentes.h"
#include "session/EstadoPersistente.h"

#include "PlatRelogio.h"

#include <chrono>
#include <thread>

namespace {

using namespace redes;

// A clock of real time whose date the test chooses.
inline plat::DataHora dataTeste{2026, 12, 27, 10, 0, 0, 0, 0};
// A steady clock never goes back, so timeouts measured with it run on real time whatever date the
// test has chosen.
uint64_t Milissegundos() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
// Waits for real, in step with Milissegundos; a sleep that returned at once would let loops that
// count elapsed time spin.
void Dorme(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
// Copies the date on every call, so a test may change dataTeste after SetUp has installed the
// clock and still have the new date read.
void Agora(plat::DataHora& dh) {
    dh = dataTeste;
}
const plat::RelogioTeste kRelogio{Milissegundos, Dorme, Agora};

const std::string kCartao = "4000000000000002";
// The host reads the card.
const std::string kPinPadHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\n";
// The same number as kCartao followed by the rest of the track. The other-means sale expects this
// text whole, both at the header word and as a field, while a typed card gives kCartao alone.
const std::string kTrilha2 = "4000000000000002=28121010000";
const std::string kRedeEMS = "[Redes]\r\nHabilitaRedeEMS=1\r\n";
// The typed-CPF and forced-sale options are off unless a list enables them.
const std::string kCodigos = "[Geral]\r\nTransacoesAdicionaisHabilitadas=3116;3128\r\n";
// Passed as the parameters of a call. Its 654321 is the tail of kContexto, so the two must change
// together.
const std::string kMatricula = "{MatriculaOperador=654321}";
// The sale context of every call: coupon "123", date, time and registration.
const std::string kContexto = "0000123"
                              "20261227"
                              "101500"
                              "654321";

// Builds the zero-filled fields of the expected blocks. The blocks have fixed widths and no
// separators, so each n is a field width, or several adjoining ones, and one wrong count shifts
// all that follows.
std::string Z(std::size_t n) {
    return std::string(n, '0');
}

// Joins bytes 18 and 19 of the frame, low byte first: 05 and 01 give 0x0105, or 261. The frame
// must hold at least 20 bytes, as nothing here checks its size.
uint16_t Palavra(const RequisicaoDecodificada& r) {
    return static_cast<uint16_t>(r.quadro[18] | (r.quadro[19] << 8));
}
// The request's data from the header word on, up to the field's end.
std::string NaPalavra(const RequisicaoDecodificada& r) {
    std::string s;
    // The word is an offset counted from byte 30, and the text ends at the first zero byte or at
    // the end of the frame. A word of 0 would simply read from byte 30, so tests that expect no
    // card compare Palavra with 0 instead.
    for (std::size_t i = 30 + Palavra(r); i < r.quadro.size() && r.quadro[i]; ++i)
        s.push_back(static_cast<char>(r.quadro[i]));
    return s;
}


class EMSTest : public BaseRedes {
  protected:
    void SetUp() override {
        // The date is a global shared by the whole program, and one test moves it to January 2027;
        // setting it again here keeps tests independent of their order.
        dataTeste = plat::DataHora{2026, 12, 27, 10, 0, 0, 0, 0};
        plat::RelogioDefineTeste(&kRelogio);
    }
    void TearDown() override {
        BaseRedes::TearDown();
        // The real clock comes back only after the base has been torn down, so that work still
        // runs on the test clock.
        plat::RelogioDefineTeste(nullptr);
    }
    // Starts the library with the network on and the adicionais codes enabled; ini is appended
    // after them, so it must open its own section. Tests that need the network off or another
    // [Geral] list call Inicia themselves.
    void Configura(const std::string& ini = "") {
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        Inicia(kCodigos + kRedeEMS + ini);
    }
    // The fields of request i after ADM, up to the trailer.
    std::vector<std::string> Apos(std::size_t i) const {
        // With no fields the list stays empty, so a comparison fails normally instead of erasing
        // past the end.
        auto c = CamposSemAdm(i);
        if (!c.empty()) c.erase(c.begin());
        return c;
    }
    // Holds the menus shown to the current host only; after NovoHost the index starts again from
    // 0.
    std::vector<std::string> Menus() const { return Mostrados(CMD_MENU); }
    // The wait messages, where these tests also find the texts of refusals such as "Valor
    // invalido".
    std::vector<std::string> Esperas() const { return Mostrados(CMD_MENSAGEM_ESPERA); }
};

// ---- Card sale: the [EMS] switches and block A ----

struct CasoVendaCartao {
    const char* nome;
    // Sections added to the common configuration by Configura.
    std::string ini;
    std::vector<std::string> extras; // answers after the first instalment's date
    // The whole last field of the request, compared in one piece.
    std::string blocoA;
};
// GoogleTest finds this overload by the argument's type and prints the case's name on a failure,
// instead of the bytes of the structure.
void PrintTo(const CasoVendaCartao& c, std::ostream* os) {
    *os << c.nome;
}
class EMSVendaCartaoTest : public EMSTest, public ::testing::WithParamInterface<CasoVendaCartao> {};

// The host's answers are consumed in the order they are scripted, so the chain below mirrors the
// order of the questions. A question added to or dropped from the sale moves every later answer.
TEST_P(EMSVendaCartaoTest, TheCardSaleSendsBlockAAndIsLeftPending) {
    const CasoVendaCartao& c = GetParam();
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(c.ini);
    host->Responde("1") // Venda Cartao EMS
        .Responde("2")  // Desconto em Folha (1)
        .Responde("1")  // Normal
        .Responde("2")  // Digitado
        .Responde(kCartao)
        .Responde("2") // Parcelado Sem Juros
        .Responde("3") // instalments
        .Responde("15012027");
    // The optional questions come after the first instalment's date, so their answers must be
    // queued last.
    for (const auto& r : c.extras)
        host->Responde(r);
    ASSERT_EQ(Paga(161, kMatricula), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Counts the host's unused answers: one left over means a question was not asked. The
    // Pendentes() at the end of the test is another count, of the transactions awaiting
    // confirmation.
    EXPECT_EQ(host->Pendentes(), 0u);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(CodigoRequisicao(pedidos[0]), 80);
    // The typed card travels twice, at the header word and as the fifth field.
    EXPECT_EQ(NaPalavra(pedidos[0]), kCartao);
    // The 1000 is not among the answers: it is the amount Paga uses when the test gives none. The
    // third field tells the sales apart, 01 here and 02 for the other means.
    EXPECT_EQ(Apos(0),
              (std::vector<std::string>{"1", "36", "01", "2", kCartao, "1000", "3", c.blocoA}));
    EXPECT_EQ(Resultados(133), std::vector<std::string>{"AUT123"});
    EXPECT_EQ(Resultados(134), std::vector<std::string>{"123456789"});
    EXPECT_EQ(Resultados(135), std::vector<std::string>{"654321"});
    // The full date and time of the transaction. The year follows from the clock's date, as the
    // January test further down shows.
    EXPECT_EQ(Resultados(105), std::vector<std::string>{"20261227101500"});
    EXPECT_EQ(Resultados(156), std::vector<std::string>{"REF0000000000001"});
    EXPECT_EQ(Resultados(157), std::vector<std::string>{"ABCDEFGHIJKLMNO"});
    EXPECT_EQ(Resultados(158), std::vector<std::string>{"15"});
    EXPECT_EQ(Resultados(121), std::vector<std::string>{"VIA CLIENTE\n"});
    EXPECT_EQ(Resultados(1), std::vector<std::string>{"CONF-1"});
    // The approved sale stays pending until it is confirmed or undone.
    EXPECT_EQ(Pendentes(), 1);
}

// The questions and the block follow different orders. With all switches on, 250, 700 and 900 are
// asked first, but 250 goes before the context, 700 after the external code and 900 after both
// differentiated pairs. Numbers are padded with zeros on the left: 250 becomes 000000000250, EXT12
// becomes 00000EXT12 and 4000 becomes 000004000. A switch that is off leaves zeros of the same
// width, and the typed 15012027 is sent as 20270115.
INSTANTIATE_TEST_SUITE_P(
    Chaves, EMSVendaCartaoTest,
    ::testing::Values(
        CasoVendaCartao{"AllSwitchesOff",
                        "",
                        {},
                        Z(4) + Z(7) + Z(12) + kContexto + "0" + Z(10) + Z(19) + Z(12) + "1" + Z(6) +
                            "1" + Z(7) + "00" + Z(9) + "00" + Z(9) + Z(12) + Z(12) + "0" +
                            "20270115" + Z(3) + Z(7) + "0"},
        CasoVendaCartao{
            "AllSwitchesOn",
            "[EMS]\r\nColetaValorEntrada=1\r\nColetaValorMilhas=1\r\nColetaValorAVista=1\r\n"
            "ColetaCodigoExterno=1\r\nColetaCodigoMilhasDiferenciadas1=1\r\n"
            "ColetaValorMilhasDiferenciadas1=1\r\nColetaCodigoMilhasDiferenciadas2=1\r\n"
            "ColetaValorMilhasDiferenciadas2=1\r\n",
            {"250", "700", "900", "3", "EXT12", "11", "4000", "22", "5000"},
            Z(4) + Z(7) + "000000000250" + kContexto + "3" + "00000EXT12" + Z(19) + "000000000700" +
                "1" + Z(6) + "1" + Z(7) + "11" + "000004000" + "22" + "000005000" + "000000000900" +
                Z(12) + "0" + "20270115" + Z(3) + Z(7) + "0"}),
    [](const auto& info) { return std::string(info.param.nome); });

// The payment form "EMS", "Cancelamento EMS" and "Consultas EMS" show only behind the
// network's switch.
struct CasoEntradaEMS {
    const char* nome;
    // 110 goes through Gerencial; the others are payment functions given to Paga.
    int32_t funcao;
    const char* opcao;
    // Whether the configuration turns the network on, and so whether the item must be found.
    bool rede;
};
void PrintTo(const CasoEntradaEMS& c, std::ostream* os) {
    *os << c.nome;
}
class EMSEntradaTest : public EMSTest, public ::testing::WithParamInterface<CasoEntradaEMS> {};

TEST_P(EMSEntradaTest, TheEntryIsOfferedOnlyWithTheNetworkOn) {
    const CasoEntradaEMS& c = GetParam();
    Abertura();
    // The extra codes are enabled in both variants, so the network's switch is the only difference
    // between a case and its pair.
    Inicia(std::string(c.rede ? kRedeEMS : "") +
           "[Geral]\r\nTransacoesAdicionaisHabilitadas=3121;3104\r\n");
    // The -1 leaves the first menu. What the call returns does not matter here, only the menu it
    // has shown.
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    if (c.funcao == 110)
        Gerencial();
    else
        Paga(c.funcao);
    ASSERT_FALSE(Menus().empty());
    // NumeroOpcao gives an empty text when the menu has no such item, so emptiness must be the
    // opposite of the switch.
    EXPECT_EQ(redes::NumeroOpcao(Menus()[0], c.opcao).empty(), !c.rede) << Menus()[0];
}

// Each entry is tried with the switch off and on; the off case alone would also pass if the item's
// text were misspelt.
INSTANTIATE_TEST_SUITE_P(
    Entradas, EMSEntradaTest,
    ::testing::Values(CasoEntradaEMS{"PaymentFormOff", 0, "EMS", false},
                      CasoEntradaEMS{"PaymentFormOn", 0, "EMS", true},
                      CasoEntradaEMS{"CancellationOff", 200, "Cancelamento EMS", false},
                      CasoEntradaEMS{"CancellationOn", 200, "Cancelamento EMS", true},
                      CasoEntradaEMS{"QueriesOff", 110, "Consultas EMS", false},
                      CasoEntradaEMS{"QueriesOn", 110, "Consultas EMS", true}),
    [](const auto& info) { return std::string(info.param.nome); });

// Function 0's "EMS" reads [EMS] and runs the sale as function 161.
TEST_F(EMSTest, ThePaymentFormRunsTheSaleMenu) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura("[EMS]\r\nColetaValorMilhas=1\r\n");
    // A first call only looks at the menu and leaves it, so the test does not depend on the item's
    // position in the list.
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(0);
    const std::string opcao = Menus().empty() ? "" : redes::NumeroOpcao(Menus()[0], "EMS");
    ASSERT_NE(opcao, "");
    // A fresh host drops the menus and answers of the first look; from here Menus()[0] is the
    // payment form menu and Menus()[1] the sale menu.
    NovoHost();
    host->Responde(opcao).Responde("2").Responde("2").Responde(kCartao).Responde("800").Responde(
        "1");
    ASSERT_EQ(Paga(0, kMatricula), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    ASSERT_GE(Menus().size(), 2u);
    EXPECT_EQ(Menus()[1], "1:Venda Cartao EMS;2:Venda Outros Meios;");
    const auto c = Apos(0);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[2], "02");
    // The block ends in 12 digits of miles value, 12 zeros and the 2-digit plan, 26 characters in
    // all. The 800 becomes 000000000800 and the option 1 becomes 01.
    EXPECT_EQ(c[5].substr(c[5].size() - 26), "000000000800" + Z(12) + "01");
}

// ---- Other-means sale ----

TEST_F(EMSTest, TheOtherMeansSaleReadsTheCardAndSendsBlockB) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura(kPinPadHost + "[EMS]\r\nColetaValorMilhas=1\r\n");
    host->Responde("2") // Venda Outros Meios
        .Responde("1"); // Magnetico
    // Two track reads are answered, the first with the track and the second with nothing.
    host->RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
    host->Responde("1500") // miles value
        .Responde("11");   // Milhas
    ASSERT_EQ(Paga(161, kMatricula, "2500"), 0);
    EXPECT_TRUE(host->erros.empty());
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(NaPalavra(pedidos[0]), kTrilha2);
    // The block has no down payment or instalment fields like those of block A: after the context
    // come fixed zeros, the 1500 of miles in 12 digits, 12 zeros and the chosen 11 as it was
    // typed. The amount 2500 comes from the call.
    EXPECT_EQ(Apos(0), (std::vector<std::string>{"1", "36", "02", kTrilha2, "2500",
                                                 Z(4) + kContexto + Z(8) + "00" + Z(9) + "00" +
                                                     Z(9) + "000000001500" + Z(12) + "11"}));
    EXPECT_EQ(Pendentes(), 1);
}

// ---- Generic authorisation ----

class EMSAutorizacaoTest : public EMSTest {
  protected:
    // Function 1 with no provider file: the EMS provider is the only one, chosen silently.
    void Prepara() {
        Abertura();
        Responde(0, RegistrosAprovacao());
        Configura();
    }
    // Normal sale, CPF, then the payment form.
    void Inicio(const char* forma) { host->Responde("1").Responde("12345678901").Responde(forma); }
    // The bank questions come between the payment form's and the cheque numbers. The typed values
    // are padded with zeros on the left in the block: 341 as 0341, 1234 as 01234 and 567890 as
    // 0000567890.
    void Banco() {
        host->Responde("").Responde("341").Responde("1234").Responde("567890").Responde("");
    }
    std::string Bloco() const {
        // A request with another number of fields gives an empty block, which fails the comparison
        // instead of reading past the end.
        const auto c = Apos(0);
        return c.size() == 7 ? c[6] : "";
    }
};

// The refused 26 does not end the sale: the message is shown, the question is asked again and the
// 3 is taken. Three cheque numbers follow, one for each instalment.
TEST_F(EMSAutorizacaoTest, InstalmentsAskOneChequeEachAndRefuseMoreThanTheTable) {
    Prepara();
    Inicio("2");           // Parcelado Sem Juros
    host->Responde("")     // down payment
        .Responde("30000") // financed
        .Responde("26")    // refused: 25 cheques at most
        .Responde("3")
        .Responde(""); // first instalment date
    Banco();
    host->Responde("000101").Responde("000102").Responde("000103");
    ASSERT_EQ(Paga(1, kMatricula, "30000"), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Esperas(), std::vector<std::string>{"Numero de Parcelas Invalido"});
    // One result per instalment cheque, numbered from 01 in two digits; the sale at sight further
    // down has none.
    EXPECT_EQ(Resultados(532), (std::vector<std::string>{"01", "02", "03"}));
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(CodigoRequisicao(pedidos[0]), 80);
    // No card takes part, so the header word stays 0.
    EXPECT_EQ(Palavra(pedidos[0]), 0);
    const auto c = Apos(0);
    // Must stop the test when it fails, because the next lines take iterators up to the sixth
    // field.
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(c.begin(), c.begin() + 6),
              (std::vector<std::string>{"1", "36", "03", "001", "01", "I"}));
    // The financed 30000 fills 12 digits and is followed by the 03 instalments; the blank first
    // date stays as eight zeros. The cheques close the block: six zeros for the down-payment
    // cheque, which was not asked, then one group of six digits per instalment, so the block's
    // length grows with their number.
    EXPECT_EQ(Bloco(), Z(16) + "000000030000" + "03" + Z(7) + Z(12) + kContexto + Z(17) + Z(12) +
                           "0" + Z(12) + "1" + Z(6) + Z(16) + "00" + Z(9) + "00" + Z(9) + Z(16) +
                           "0" + "00000000" + Z(3) + Z(7) + "0" + "12345678901" + Z(6) + "0341" +
                           "01234" + "0000567890" + Z(10) + Z(5) + Z(6) + "000101" + "000102" +
                           "000103");
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(EMSAutorizacaoTest, AVistaAsksTheMilesAndTheDownPaymentCheque) {
    Prepara();
    Inicio("1"); // A Vista: the value becomes the down payment
    // Answers the yes-or-no question with yes. The block then carries 1 in the flag that the
    // instalment sale sends as 0.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    Banco();
    host->Responde("000777"); // down-payment cheque
    ASSERT_EQ(Paga(1, kMatricula, "4500"), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_TRUE(Resultados(532).empty());
    // The 4500 appears twice, as the down payment before the context and again just before the
    // flag 1. The financed value and the number of instalments are zeros, and the down-payment
    // cheque 000777 ends the block.
    EXPECT_EQ(Bloco(), Z(16) + Z(12) + "00" + Z(7) + "000000004500" + kContexto + Z(17) +
                           "000000004500" + "1" + Z(12) + "1" + Z(6) + Z(16) + "00" + Z(9) + "00" +
                           Z(9) + Z(16) + "0" + "00000000" + Z(3) + Z(7) + "0" + "12345678901" +
                           Z(6) + "0341" + "01234" + "0000567890" + Z(10) + Z(5) + "000777");
}

TEST_F(EMSAutorizacaoTest, InstalmentsWithoutTheFinancedValueAreRefused) {
    Prepara();
    Inicio("2");
    // Down payment and financed value are both left blank while two instalments are asked for.
    host->Responde("").Responde("").Responde("2").Responde("");
    Banco();
    host->Responde("000101").Responde("000102");
    EXPECT_EQ(Paga(1), -41);
    EXPECT_EQ(Esperas(), std::vector<std::string>{"Valor invalido"});
    // The refusal comes before anything is sent: the server had an approval ready and received no
    // request.
    EXPECT_TRUE(Pedidos().empty());
}

// The cheque providers' menu lists the EMS one after the file's, behind its switch and code.
struct CasoProvedor {
    const char* nome;
    // The configuration, the parameters given to Paga and the exact menu expected.
    std::string ini, parametros, menu;
};
void PrintTo(const CasoProvedor& c, std::ostream* os) {
    *os << c.nome;
}
class EMSProvedorTest : public EMSTest, public ::testing::WithParamInterface<CasoProvedor> {};

TEST_P(EMSProvedorTest, TheChequeProviderMenuOffersTheGenericAuthorisation) {
    const CasoProvedor& c = GetParam();
    Abertura();
    DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
    // The file's provider A sits in the same folder as the library path set above and gives the
    // menu its first item in each case.
    EscreveArquivoTodo(pasta.arquivo("Cheque.ini"), "[A]\r\nHabilitadoPorPadrao=1\r\n");
    // Makes the menu appear even with a single provider; otherwise that one would be taken
    // silently and there would be no menu to compare.
    Inicia("[Geral]\r\nExibicaoObrigatoriaMenuDinamico=1\r\n" + c.ini);
    host->RespondeComando(CMD_MENU, "", -1);
    Paga(1, c.parametros);
    ASSERT_EQ(Menus().size(), 1u);
    EXPECT_EQ(Menus()[0], c.menu);
}

// The items are numbered without gaps, with the EMS one after the file's provider and the two of
// the other network. In the last case the network is on, but the [3278] among the call's
// parameters removes the item.
INSTANTIATE_TEST_SUITE_P(
    Provedores, EMSProvedorTest,
    ::testing::Values(CasoProvedor{"NetworkOff", "", "", "1:A;"},
                      CasoProvedor{"AfterTheOthers",
                                   "[Redes]\r\nHabilitaRedeEMS=1\r\nHabilitaRedeCdlPoa=1\r\n", "",
                                   "1:A;2:CONSULTA CHEQUE CDL POA;3:CONSULTA GARANTIA CHEQUES CDL "
                                   "POA;4:Autorizacao Generica EMS;"},
                      CasoProvedor{"BehindItsOptionCode", kRedeEMS, "[3278]", "1:A;"}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- Instalment payment at the correspondent ----

// The session reply of the correspondent.
Bytes SessaoCB() {
    return Registro('A', B("XX00210"));
}

class EMSPagamentoTest : public EMSTest {
  protected:
    int32_t MenuCB() {
        // The function takes pointers to writable text, so the arguments are local strings that
        // live until it returns, not literals.
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                    p = "{TransacoesAdicionaisHabilitadas=3099;3100;3116}";
        return CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                              operador.data(), p.data());
    }
    // The top menu's item of that text, by a first look that leaves the menu.
    std::string ItemCB(const std::string& texto) {
        // This look opens a session of its own, so a test that calls ItemCB must queue one session
        // reply more than its real call needs.
        host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
        MenuCB();
        const auto menus = Menus();
        NovoHost();
        return menus.empty() ? "" : redes::NumeroOpcao(menus[0], texto);
    }
};

TEST_F(EMSPagamentoTest, TheInstalmentPaymentGoesThroughTheTotals) {
    Abertura();
    // The first session reply serves ItemCB's look and the second the payment; the approval comes
    // last. Replies are taken in order, so one session fewer would give the approval to the wrong
    // request.
    Responde(0, SessaoCB());
    Responde(0, SessaoCB());
    Responde(0, RegistrosAprovacao());
    Configura("[EMS]\r\nVendaRotativoHabilitada=1\r\nColetaFormaPagamento=1\r\n");
    const std::string item = ItemCB("Pagamento de Parcelas EMS");
    ASSERT_NE(item, "");
    host->Responde(item)
        .Responde("12345") // value
        .Responde("3")     // Cartao
        .Responde("DOC123")
        .Responde("2"); // Dinheiro
    ASSERT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Index 0 is the top menu of the second call. The revolving switch is what opens the choice
    // among three document types.
    EXPECT_EQ(Menus()[1], "1:Codigo Resumido;2:Digitado via CPF;3:Cartao;");
    const auto p = Pedidos();
    ASSERT_GE(p.size(), 3u);
    // The sessions come first, so the payment is the last request.
    EXPECT_EQ(CodigoRequisicao(p.back()), 64);
    auto c = Apos(p.size() - 1);
    // Only the first five fields are compared. The resize also fills a shorter request with empty
    // texts, which makes the comparison fail.
    c.resize(std::min<std::size_t>(c.size(), 5));
    // The menu numbers are not what is sent: document type 3 becomes 05 and payment form 2 becomes
    // 01.
    EXPECT_EQ(c, (std::vector<std::string>{"36", "12345", "05", "DOC123", "01"}));
    EXPECT_EQ(Resultados(608), std::vector<std::string>{"9900"});
    EXPECT_EQ(Resultados(601), std::vector<std::string>{"12345"});
}

TEST_F(EMSPagamentoTest, WithoutTheRevolvingSwitchOnlyTheShortCodeAndNoForm) {
    Abertura();
    Responde(0, SessaoCB());
    Responde(0, SessaoCB());
    Responde(0, RegistrosAprovacao());
    Configura();
    const std::string item = ItemCB("Pagamento de Parcelas EMS");
    ASSERT_NE(item, "");
    host->Responde(item).Responde("12345").Responde("DOC123");
    ASSERT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // The top menu is the only one shown, since neither the document type nor the payment form is
    // asked.
    EXPECT_EQ(Menus().size(), 1u); // one document type, chosen silently
    auto c = Apos(Pedidos().size() - 1);
    c.resize(std::min<std::size_t>(c.size(), 5));
    // The short code is sent as 01, and the form that was not asked as 00.
    EXPECT_EQ(c, (std::vector<std::string>{"36", "12345", "01", "DOC123", "00"}));
}

TEST_F(EMSPagamentoTest, TheInstalmentPaymentCancellationIsATransactionOf65) {
    Abertura();
    Responde(0, SessaoCB());
    Responde(0, SessaoCB());
    Responde(0, RegistrosAprovacao());
    Configura("[EMS]\r\nVendaRotativoHabilitada=1\r\n");
    const std::string item = ItemCB("Cancelamento do Pagamento de Parcelas EMS");
    ASSERT_NE(item, "");
    host->Responde(item)
        .Responde("12345")
        .Responde("1") // Codigo Resumido
        .Responde("DOC123")
        .Responde("NSU77")
        .Responde("26122026");
    ASSERT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto p = Pedidos();
    ASSERT_GE(p.size(), 3u);
    // 65 is the cancellation and 64 the payment; both come after the session requests.
    EXPECT_EQ(CodigoRequisicao(p.back()), 65);
    auto c = Apos(p.size() - 1);
    c.resize(std::min<std::size_t>(c.size(), 6));
    // The document type goes here as the single digit 1, where the payment sends 01. The typed
    // date 26122026 is turned into 20261226.
    EXPECT_EQ(c, (std::vector<std::string>{"36", "12345", "1", "DOC123", "NSU77", "20261226"}));
    EXPECT_EQ(Pendentes(), 1);
}

// ---- Cancellation ----

TEST_F(EMSTest, TheCardSaleCancellationSendsTheOriginalCoupon) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura();
    // Runs at once: it reads the item's number from a first look at function 200, then leaves a
    // new host for the real call.
    const std::string opcao = [&] {
        host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
        Paga(200);
        const auto m = Menus();
        NovoHost();
        return m.empty() ? std::string() : redes::NumeroOpcao(m[0], "Cancelamento EMS");
    }();
    ASSERT_NE(opcao, "");
    host->Responde(opcao)
        .Responde("1")   // Venda Cartao EMS
        .Responde("990") // value
        .Responde("2")   // Digitado
        .Responde(kCartao)
        .Responde("778899")
        .Responde("26122026") // within two days
        .Responde("4567")
        .Responde("19122026")
        .Responde("153000");
    ASSERT_EQ(Paga(200, kMatricula), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // The original coupon 4567 is padded with spaces on the right to seven characters, unlike the
    // numbers padded with zeros. Its date 19122026 becomes 20261219 and its time is sent as typed;
    // the registration and 30 zeros close the block.
    EXPECT_EQ(Apos(0), (std::vector<std::string>{
                           "1", "36", "11", kCartao, "990", "778899", "20261226",
                           Z(4) + "4567   " + "20261219" + "153000" + "654321" + Z(30)}));
    EXPECT_EQ(NaPalavra(Pedidos()[0]), kCartao);
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(EMSTest, TheGenericAuthorisationCancellationSendsTheCardAndCpf) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura();
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(200);
    const std::string opcao =
        Menus().empty() ? "" : redes::NumeroOpcao(Menus()[0], "Cancelamento EMS");
    ASSERT_NE(opcao, "");
    NovoHost();
    host->Responde(opcao)
        .Responde("3") // Cancelamento autorizacao generica EMS
        .Responde("4455")
        .Responde("7700")
        .Responde("2") // Cartao
        .Responde(kCartao);
    ASSERT_EQ(Paga(200, kMatricula), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 1u);
    // The 4455 takes 9 digits and the 7700 takes 12, with the 16-digit card between them. Eleven
    // zeros, the width of a CPF, follow because the card was the chosen identification. The
    // generic sale sends 001 and 01 where this sends 002 and 02.
    EXPECT_EQ(Apos(0), (std::vector<std::string>{"1", "36", "03", "002", "02", "I",
                                                 "000004455" + kCartao + "000000007700" + Z(11) +
                                                     kContexto + Z(30)}));
    // Only the 16 digits of the card are compared, not what may follow them.
    EXPECT_EQ(NaPalavra(p[0]).substr(0, 16), kCartao);
}

// ---- Queries ----

struct CasoConsulta {
    const char* nome;
    std::string entrada; // option of the entry menu
    std::string dado;
    std::string campo; // the operation's field
    // True when the card must also be at the header word; a CPF leaves the word at 0.
    bool palavraCartao;
};
void PrintTo(const CasoConsulta& c, std::ostream* os) {
    *os << c.nome;
}
class EMSConsultaTest : public EMSTest, public ::testing::WithParamInterface<CasoConsulta> {};

TEST_P(EMSConsultaTest, TheMilesQueryIdentifiesByCpfOrCard) {
    const CasoConsulta& c = GetParam();
    Abertura();
    // The letter D marks the record and is not part of the text shown, as the message compared
    // below has only SALDO 10 MILHAS.
    Responde(0, Registro('D', B("SALDO 10 MILHAS")));
    Configura();
    host->Responde("3").Responde(c.entrada).Responde(c.dado);
    ASSERT_EQ(Paga(160), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(CodigoRequisicao(p[0]), 96);
    EXPECT_EQ(Apos(0), (std::vector<std::string>{"36", "04", "I", c.campo}));
    if (c.palavraCartao)
        EXPECT_EQ(NaPalavra(p[0]), kCartao);
    else
        EXPECT_EQ(Palavra(p[0]), 0);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM).back(), "SALDO 10 MILHAS");
    // A query moves no money and leaves nothing to confirm.
    EXPECT_EQ(Pendentes(), 0);
}

// The field joins 001, the identification as 01 for the card or 02 for the CPF, and the typed
// number: the CPF case gives 00102 and then 12345678901.
INSTANTIATE_TEST_SUITE_P(Identificacao, EMSConsultaTest,
                         ::testing::Values(CasoConsulta{"ByCpf", "2", "12345678901",
                                                        "00102"
                                                        "12345678901",
                                                        false},
                                           CasoConsulta{"ByCard", "1", kCartao, "00101" + kCartao,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.nome); });

struct CasoSaida {
    const char* nome;
    std::string parametros;
    // What the host receives as result 564; empty when the text is not handed over.
    std::vector<std::string> resultado564;
    std::vector<std::string> esperas;
};
void PrintTo(const CasoSaida& c, std::ostream* os) {
    *os << c.nome;
}
class EMSSaidaTest : public EMSTest, public ::testing::WithParamInterface<CasoSaida> {};

TEST_P(EMSSaidaTest, TheQueryTextFollowsTheOutputType) {
    const CasoSaida& c = GetParam();
    Abertura();
    Responde(0, RegistroX('T', B("EXTRATO@LINHA 2")));
    Configura();
    host->Responde("2").Responde("3").Responde("12345678901"); // Extrato by CPF
    ASSERT_EQ(Paga(160, c.parametros), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Position 22 of {TipoSaidaConsultaEMS=S} is the letter after the equals sign: one brace, 20
    // letters and the sign occupy 0 to 21. Without the parameter the request carries I.
    EXPECT_EQ(Apos(0), (std::vector<std::string>{
                           "36", "03", c.parametros.empty() ? "I" : c.parametros.substr(22, 1),
                           "12345678901"}));
    EXPECT_EQ(Resultados(564), c.resultado564);
    EXPECT_EQ(Esperas(), c.esperas);
}

// S hands over the text as it came, with its leading T and the @ between lines. V shows it as a
// wait message, with each @ turned into a line break. Without the parameter the text goes to
// neither.
INSTANTIATE_TEST_SUITE_P(
    Saidas, EMSSaidaTest,
    ::testing::Values(CasoSaida{"NoParameterIgnoresIt", "", {}, {}},
                      CasoSaida{"SHandsIt", "{TipoSaidaConsultaEMS=S}", {"TEXTRATO@LINHA 2"}, {}},
                      CasoSaida{"VShowsIt", "{TipoSaidaConsultaEMS=V}", {}, {"TEXTRATO\nLINHA 2"}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(EMSTest, AnHMonthOfDecemberReadInJanuaryIsLastYear) {
    // SetUp has already set December 2026, so the new date must be set here, before the sale reads
    // the clock.
    dataTeste = plat::DataHora{2027, 1, 3, 10, 0, 0, 0, 0};
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura();
    host->Responde("1").Responde("2").Responde("1").Responde("2").Responde(kCartao).Responde("1");
    ASSERT_EQ(Paga(161), 0);
    // The reply's December lies ahead of 3 January 2027, so taking the clock's year would date the
    // sale almost a year in the future; the year before, 2026, is the one chosen.
    EXPECT_EQ(Resultados(105), std::vector<std::string>{"20261227101500"});
}

// ---- Customer registration ----

TEST_F(EMSTest, TheInclusionSkipsTheHomePhoneWithoutAnAreaCode) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Configura();
    host->Responde("8") // Cadastro de Cliente - INCLUSAO
        .Responde("MARIA SILVA")
        .Responde("12345678901")
        .Responde("998877")
        .Responde("SSP")
        .Responde("SP")
        .Responde("01012000")
        .Responde("02031980")
        .Responde("2") // Feminino
        .Responde("ANA SILVA")
        .Responde("RUA A 10")
        .Responde("CENTRO")
        .Responde("SAO PAULO")
        .Responde("SP")
        .Responde("01310-100")
        .Responde("0")  // home area code: no phone asked
        .Responde("11") // business area code
        .Responde("33334444")
        .Responde("12")
        .Responde("111")
        .Responde("222");
    ASSERT_EQ(Paga(160), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Pads a text with spaces on the right to its field width, and would cut a longer one.
    auto e = [](std::string t, std::size_t n) {
        t.resize(n, ' ');
        return t;
    };
    // Dates are turned round, 02031980 to 19800302, the option 2 becomes F and the postal code
    // loses its hyphen. The area code 0 leaves the home phone's 16 positions as zeros, while the
    // business one gives 0011, 33334444 and 0012. The 111 and 222 take six digits each, followed
    // by 30 spaces.
    EXPECT_EQ(
        Apos(0),
        (std::vector<std::string>{
            "36", "05", "I",
            "003"
            "05"
            "1" +
                e("MARIA SILVA", 60) + "12345678901" + e("998877", 14) + e("SSP", 9) + "SP" +
                "20000101" + "19800302" + "F" + e("ANA SILVA", 60) + e("RUA A 10", 60) +
                e("CENTRO", 20) + e("SAO PAULO", 40) + "SP" + "01310100" + "0000" + Z(8) + Z(4) +
                "0011" + "33334444" + "0012" + "000111" + e("", 30) + "000222" + e("", 30)}));
}

// ---- The exchange's failures ----

TEST_F(EMSTest, ARefusedSaleShowsTheReplyAndLeavesNothing) {
    Abertura();
    Responde(51, Registro('D', B("SALDO INSUFICIENTE")));
    Configura();
    host->Responde("1").Responde("2").Responde("1").Responde("2").Responde(kCartao).Responde("1");
    // The server's refusal code is returned to the caller unchanged.
    EXPECT_EQ(Paga(161), 51);
    EXPECT_EQ(Esperas(), std::vector<std::string>{"SALDO INSUFICIENTE"});
    EXPECT_EQ(Pendentes(), 0);
    // A refused sale has nothing to undo, so no request is kept for later either.
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
}

TEST_F(EMSTest, AnApprovalWithoutConfirmationDataIsNoApproval) {
    Abertura();
    // The status is 0 but the reply holds only a receipt. Without the data needed to confirm it,
    // the sale cannot count as approved.
    Responde(0, Registro('I', B("VIA CLIENTE")));
    SemResposta(); // the undo finds no server
    Configura();
    host->Responde("1").Responde("2").Responde("1").Responde("2").Responde(kCartao).Responde("1");
    EXPECT_EQ(Paga(161), -5);
    // The receipt did arrive, yet the host must not get it, or the customer would hold proof of a
    // sale that is being undone.
    EXPECT_TRUE(Resultados(121).empty());
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0); // left to be undone
}

TEST_F(EMSTest, AnApprovalThatCannotBeKeptHandsNothing) {
    Abertura();
    RespondeFalhandoDisco(0, RegistrosAprovacao());
    SemResposta();
    Configura();
    FalhasDiscoServicos falhas;
    host->Responde("1").Responde("2").Responde("1").Responde("2").Responde(kCartao).Responde("1");
    // The approval came from the server, but it could not be recorded, so the sale returns an
    // error and hands over neither receipt, authorisation nor confirmation data.
    EXPECT_EQ(Paga(161), -30);
    // Ends the simulated disk failure before the checks and the tear-down.
    discoFalhaServicos = false;
    EXPECT_TRUE(Resultados(121).empty());
    EXPECT_TRUE(Resultados(133).empty());
    EXPECT_TRUE(Resultados(1).empty());
}

TEST_F(EMSTest, AReceiptTheHostRefusesUndoesTheSale) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    SemResposta();
    Configura();
    host->Responde("1").Responde("2").Responde("1").Responde("2").Responde(kCartao).Responde("1");
    // Called as each result is handed over: on the receipt, type 121, the host answers -1, while
    // the results before it are accepted.
    host->aoReceber = [this](int32_t tipo) {
        if (tipo == 121) host->RespondeResultado(-1);
    };
    EXPECT_EQ(Paga(161), -2);
    // Refusing the receipt turns an approved sale into one to undo: a single confirmation record
    // is kept and its decision is to undo, not to confirm.
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao r{};
    ASSERT_GT(ObtemConfirmacao(&r, 0), 0);
    EXPECT_EQ(r.status, kDecisaoDesfaz);
}

} // namespace
