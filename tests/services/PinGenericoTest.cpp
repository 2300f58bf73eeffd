// Prepaid e-PINs through the C API: the publisher and value lists, the sale with each
// payment form or left to the host, the working key wrapped under the transport key, the
// e-PIN deciphered into the receipt, the records that are dropped, and the card payment.
#include "services/BaseServicos.h"

#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesString.h"
#include "security/Des.h"
#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace servicos;

// Serves both sides of the exchange: the configuration below hands it to the client and
// ChaveTrabalho uses it to unwrap the sale's key. It must stay above kIni, because constants of
// one file are initialised in the order they are written.
const std::string kTransporte = "0123456789ABCDEF";
const std::string kPin = "1234567890123456";

// The announced length counts the tag as well as the value, so the value 1000 under tag 'v' is
// announced as 5, not 4.
std::string Item(char tag, const std::string& v) {
    return Num(static_cast<int64_t>(v.size() + 1), 3) + tag + v;
}

// One group of publishers under an authoriser.
Bytes Publishers(const std::vector<std::pair<std::string, std::string>>& lista) {
    // The publisher's name is preceded by its length, but the branch code is not, so codes passed
    // in must keep one fixed width; the tests use 11 characters. An empty list still gives a
    // well-formed record with a count of 0.
    std::string l =
        "01" + std::string("ABC") + "03" + "xyz" + Num(static_cast<int64_t>(lista.size()), 2);
    for (const auto& [filial, nome] : lista)
        l += filial + Num(static_cast<int64_t>(nome.size()), 2) + nome;
    return RegistroX('Q', B("017J" + l));
}
// A value list: fixed values with keys, ranges, general messages.
Bytes Valores(const std::vector<std::pair<int64_t, std::string>>& fixos,
              const std::vector<std::pair<int64_t, int64_t>>& faixas = {},
              const std::vector<std::string>& mensagens = {}) {
    // Counts the kinds of block present, not their entries: one range and one message give 2,
    // whatever the number of entries in each. It is written ahead of the blocks, which is why the
    // body is built apart.
    int blocos = 0;
    std::string corpo;
    if (!fixos.empty()) {
        ++blocos;
        // The count here is of values; the "02" before each value is the number of items that
        // follow it, 'v' and 'k'. A range has "03" for 'i', 'a' and 'k', while a message is a
        // single item without such a count.
        corpo += "V" + Num(static_cast<int64_t>(fixos.size()), 2);
        for (const auto& [v, k] : fixos)
            corpo += "02" + Item('v', std::to_string(v)) + Item('k', k);
    }
    if (!faixas.empty()) {
        ++blocos;
        corpo += "F" + Num(static_cast<int64_t>(faixas.size()), 2);
        for (const auto& [a, b] : faixas)
            corpo += "03" + Item('i', std::to_string(a)) + Item('a', std::to_string(b)) +
                     Item('k', "FX");
    }
    if (!mensagens.empty()) {
        ++blocos;
        corpo += "G" + Num(static_cast<int64_t>(mensagens.size()), 2);
        for (const auto& m : mensagens)
            corpo += Item('m', m);
    }
    return RegistroX('Q', B("017U" + Num(blocos, 2) + corpo));
}

// The working key of a sale request: its "WKCRIP:" deciphered under the transport key.
bool ChaveTrabalho(const RequisicaoDecodificada& req, uint8_t chave[8]) {
    // The field is found by its prefix, not its position, since the sale's fields vary with the
    // value and payment form. The size of 23 is the 7 characters of the prefix plus 16 hexadecimal
    // digits, the 8 bytes of one DES block.
    for (const auto& c : Campos(req.quadro))
        if (c.rfind("WKCRIP:", 0) == 0 && c.size() == 23) {
            uint8_t transporte[8], protegida[8];
            HexParaBytes(transporte, kTransporte.c_str(), 8);
            HexParaBytes(protegida, c.c_str() + 7, 8);
            // Mode 1 deciphers and mode 0, used in Cifra, enciphers. The key is the third argument
            // and the output the fourth.
            DesProcessaBloco(1, protegida, transporte, chave);
            return true;
        }
    // The output key is left unwritten here, so a caller has to test the result before using it,
    // as Cifra does.
    return false;
}
// The e-PIN enciphered under the sale's working key, in hexadecimal (zero-padded blocks).
std::string Cifra(const RequisicaoDecodificada& req, const std::string& pin) {
    uint8_t chave[8];
    if (!ChaveTrabalho(req, chave)) return "";
    std::string claro = pin;
    // Rounds up to whole 8-byte blocks: 5 characters become 8, while 16 stay 16 with no extra
    // block. The padding cannot be told from the text by itself, so RegistroCifrado also sends the
    // unpadded length.
    claro.resize((claro.size() + 7) / 8 * 8, '\0');
    std::string hex;
    // The blocks are enciphered independently, with no chaining between them; two blocks give 32
    // hexadecimal digits.
    for (std::size_t b = 0; b < claro.size(); b += 8) {
        uint8_t saida[8];
        DesProcessaBloco(0, reinterpret_cast<const uint8_t*>(claro.data() + b), chave, saida);
        char h[17] = {};
        BytesParaHex(h, saida, 8);
        hex += h;
    }
    return hex;
}

Bytes Recibo(const std::string& cliente = "PIN: %PIN%", const std::string& loja = "PIN: %PIN%") {
    // The '/' record separates the customer's copy from the shop's. The copies come back as
    // results 121 and 122, and both carry the marker by default so that a test can see how each
    // one is filled.
    return Registro('I', B(cliente)) + Registro('/', {}) + Registro('I', B(loja));
}
// The sale's reply around an e-PIN record (data after "017").
Bytes VendaAprovada(const std::string& registroPin, const Bytes& recibo = Recibo()) {
    return Registro('Z', B("CONF-1")) + recibo + RegistroX('Q', B("017" + registroPin));
}
// Two lengths precede the data: the characters of the e-PIN in clear, then the hexadecimal digits.
// A five-character e-PIN is announced as 005 and 016, since its padded block takes 16 digits.
std::string RegistroCifrado(const std::string& hex, std::size_t n) {
    return "P1" + Num(static_cast<int64_t>(n), 3) + Num(static_cast<int64_t>(hex.size()), 3) + hex;
}


// Every file of the folder that holds the text: the trace files as their entries read back,
// the others (the key store) as they stand.
std::vector<std::string> ArquivosCom(const std::string& pasta, const std::string& texto) {
    // An empty result means that the text was found nowhere under the folder, subfolders included.
    std::vector<std::string> achados;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
        if (!e.is_regular_file()) continue;
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        std::string conteudo = s.str();
        if (e.path().extension() == ".dmp") {
            std::vector<EntradaTraceLida> entradas;
            // The decoded entries are added to the raw bytes, not put in their place, so a text is
            // found in a trace file whether it stands there plainly or only appears once the
            // entries are read back.
            TraceLeEntradas(reinterpret_cast<const uint8_t*>(conteudo.data()), conteudo.size(),
                            entradas);
            // Function, label and data are joined with '|', so one search can require a label
            // together with its value, as the test of the censored parameter does.
            for (const auto& t : entradas)
                conteudo += "\n" + t.funcao + "|" + t.rotulo + "|" + TraceDadosComoTexto(t);
        }
        if (conteudo.find(texto) != std::string::npos) achados.push_back(e.path().string());
    }
    return achados;
}

// Ends with a line break so that tests can append further sections. It has no [PinRecarga]
// section, which a test of the other products has to add itself.
const std::string kIni = "[CliNavro]\r\nHabilitaTraceCache=0\r\n[Seguranca]\r\n"
                         "ChaveTransportePinGenerico=" +
                         kTransporte + "\r\n[PinJogos]\r\nIncluiMenuAdministrativo=1\r\n";

class PinGenericoTest : public BaseServicos {
  protected:
    // The publisher and value lists of one publisher and one value.
    void Listas() {
        // The replies are consumed in the order they are scripted, so a test calls this before it
        // scripts the sale's reply. In the requests after the opening, the publisher list is then
        // number 0, the value list 1 and the sale 2.
        Abertura();
        Responde(0, Publishers({{"FILIAL00001", "STEAM"}}));
        Responde(0, Valores({{1000, "KEY1"}}));
    }
    // The sale answered with the e-PIN enciphered under its own working key.
    void VendaCifrada(const std::string& pin = kPin, const Bytes& recibo = Recibo()) {
        // The reply cannot be prepared in advance, because the key that enciphers the e-PIN only
        // arrives in the sale request. The e-PIN and receipt are captured by copy since the
        // handler runs after this method has returned, when references to default arguments would
        // no longer be valid.
        servidor.Recebe().Responde([pin, recibo](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(
                req, 0, VendaAprovada(RegistroCifrado(Cifra(req, pin), pin.size()), recibo));
        });
    }
};

TEST_F(PinGenericoTest, AGameEPinInCashIsDecipheredIntoTheReceiptAndLeftPending) {
    Listas();
    VendaCifrada();
    Inicia(kIni);
    host->Responde("1").Responde("1").Responde("1"); // publisher, value, cash
    EXPECT_EQ(Paga(655), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_EQ(Pedidos().size(), 3u);
    EXPECT_EQ(Depois(0), (std::vector<std::string>{"106", "201"}));
    EXPECT_EQ(Depois(1), (std::vector<std::string>{"106", "202", "ABC", "FILIAL00001"}));
    auto venda = Depois(2);
    ASSERT_EQ(venda.size(), 8u);
    EXPECT_EQ(venda[6].substr(0, 7), "WKCRIP:");
    // The wrapped key is cut back to its prefix so that the remaining fields can be compared
    // exactly.
    venda[6] = "WKCRIP:";
    // The payment field carries the form's own code, not the menu option: the answer "1" chose
    // cash, which goes as form 0 with the full value of 1000 cents.
    EXPECT_EQ(venda, (std::vector<std::string>{"106", "210", "ABC", "FILIAL00001", "1000",
                                               "CHVAL:KEY1", "WKCRIP:", "FPAG:0:1000:;"}));
    EXPECT_EQ(Resultados(121), std::vector<std::string>{"PIN: " + kPin + "\n"});
    // The shop's copy shows one asterisk for each of the 16 characters; only the customer's copy
    // carries the e-PIN.
    EXPECT_EQ(Resultados(122), std::vector<std::string>{"PIN: " + std::string(16, '*') + "\n"});
    EXPECT_EQ(Resultados(2066), (std::vector<std::string>{"STEAM", "STEAM"}));
    EXPECT_EQ(Resultados(2068), std::vector<std::string>{"1000"});
    EXPECT_EQ(Resultados(100), std::vector<std::string>{"9800"});
    EXPECT_EQ(Resultados(1), std::vector<std::string>{"CONF-1"});
    EXPECT_EQ(Pendentes(), 1);
    // The sale stays pending under its request code, 241, and the function the host called, 655,
    // until it is confirmed or undone.
    RegistroConfirmacao c{};
    ASSERT_NE(ObtemConfirmacao(&c, 0), 0);
    EXPECT_EQ(c.CodigoRequisicao, 241);
    EXPECT_EQ(c.codigoFuncao, 655u);
    // The e-PIN reaches neither the trace nor the saved state.
    EXPECT_TRUE(ArquivosCom(pasta.caminho(), kPin).empty());
}

// The e-PIN record as the server may send it: kept, or dropped with the reply counted as
// incomplete and the unanswered request kept for the undo.
struct RegistroCaso {
    const char* nome;
    std::string registro; // "" enciphered from the request
    // The text expected in the receipt and, when the record is empty, also the e-PIN to encipher.
    // Rejected cases leave it empty because no receipt is delivered.
    const char* pin;
    bool aceito;
};
class PinRegistroTest : public PinGenericoTest,
                        public ::testing::WithParamInterface<RegistroCaso> {};
TEST_P(PinRegistroTest, KeepsOrDropsTheEPin) {
    const auto& c = GetParam();
    Listas();
    if (c.registro.empty())
        VendaCifrada(c.pin);
    else
        Responde(0, VendaAprovada(c.registro));
    Inicia(kIni);
    host->Responde("1").Responde("1").Responde("2"); // cheque
    const int32_t r = Paga(655);
    if (c.aceito) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Resultados(121), std::vector<std::string>{"PIN: " + std::string(c.pin) + "\n"});
        EXPECT_EQ(Resultados(100), std::vector<std::string>{"0000"});
        EXPECT_EQ(Pendentes(), 1);
    } else {
        EXPECT_EQ(r, -5);
        EXPECT_TRUE(Resultados(121).empty());
        EXPECT_TRUE(Resultados(1).empty());
        // A dropped record leaves no confirmation, because the reply counts as never received in
        // full. What remains is the request itself, whereas a sale refused by the server leaves
        // neither.
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    }
}
// In "Claro" the length 6 cuts off the trailing XYZ, while "ClaroAlemDoRegistro" claims 20
// characters and holds 6. "MenosQueAnunciado" has 16 digits, only 8 bytes for an announced 16
// characters. "BlocoIncompleto" has 20 digits, 10 bytes, which is not a multiple of 8. "HexImpar"
// has 17 digits, "NaoHex" ends in G, and "AlemDoRegistro" announces 32 digits but holds 16.
// "CifradoPreenchido" checks that the zero padding of a five-character e-PIN does not reach the
// receipt.
INSTANTIATE_TEST_SUITE_P(
    Casos, PinRegistroTest,
    ::testing::Values(RegistroCaso{"Claro", "P0006000ABC123XYZ", "ABC123", true},
                      RegistroCaso{"ClaroAlemDoRegistro", "P0020000ABC123", "", false},
                      RegistroCaso{"Cifrado16", "", "1234567890123456", true},
                      RegistroCaso{"CifradoPreenchido", "", "98765", true},
                      RegistroCaso{"MenosQueAnunciado", "P1016016" + std::string(16, 'A'), "",
                                   false},
                      RegistroCaso{"BlocoIncompleto", "P1010020" + std::string(20, 'A'), "", false},
                      RegistroCaso{"HexImpar", "P1004017" + std::string(17, 'A'), "", false},
                      RegistroCaso{"NaoHex", "P1004016" + std::string(15, 'A') + "G", "", false},
                      RegistroCaso{"AlemDoRegistro", "P1008032" + std::string(16, 'A'), "", false}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST_F(PinGenericoTest, WithoutTheTransportKeyNothingIsSold) {
    Listas();
    Inicia("[PinJogos]\r\nIncluiMenuAdministrativo=1\r\n");
    host->Responde("1").Responde("1").Responde("1");
    EXPECT_EQ(Paga(655), -100);
    // The two requests are the lists; without the key the sale itself is never sent, so there is
    // nothing to undo.
    EXPECT_EQ(Pedidos().size(), 2u);
    EXPECT_EQ(Pendentes(), 0);
}

// The server has approved the sale, but with no %PIN% in either copy the e-PIN has no place in the
// receipt. The confirmation is therefore kept with the decision to undo, and neither the receipt
// nor result 1 goes to the host.
TEST_F(PinGenericoTest, AReceiptWithoutTheMarkerUndoesTheSale) {
    Listas();
    VendaCifrada(kPin, Recibo("SEM MARCA", "SEM MARCA"));
    Inicia(kIni);
    host->Responde("1").Responde("1").Responde("1");
    EXPECT_EQ(Paga(655), -100);
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao c{};
    ObtemConfirmacao(&c, 0);
    EXPECT_EQ(c.status, kDecisaoDesfaz);
    EXPECT_TRUE(Resultados(121).empty());
    EXPECT_TRUE(Resultados(1).empty());
}

TEST_F(PinGenericoTest, AHostRefusalOfAResultUndoesTheSale) {
    Listas();
    VendaCifrada();
    Inicia(kIni);
    host->Responde("1").Responde("1").Responde("1");
    // Refuses just the customer's receipt, result 121, so the sale fails after its approval, while
    // its results are being handed over. The call then returns -2 and the confirmation turns into
    // an undo.
    host->aoReceber = [this](int32_t tipo) {
        if (tipo == 121) host->RespondeResultado(-1);
    };
    EXPECT_EQ(Paga(655), -2);
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao c{};
    ObtemConfirmacao(&c, 0);
    EXPECT_EQ(c.status, kDecisaoDesfaz);
}

TEST_F(PinGenericoTest, ARefusedSaleShowsItsMessageAndKeepsNothing) {
    Listas();
    Responde(51, Registro('D', B("PIN NEGADO")));
    Inicia(kIni);
    host->Responde("1").Responde("1").Responde("1");
    // The server's code is returned unchanged. A refusal is a complete answer, so neither a
    // confirmation nor the request is kept.
    EXPECT_EQ(Paga(655), 51);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
}

TEST_F(PinGenericoTest, AnEmptyPublisherListEndsTheSale) {
    Abertura();
    Responde(0, Publishers({}));
    Inicia(kIni);
    EXPECT_EQ(Paga(655), -100); // the menu's failure
    // The one request is the publisher list; with no publisher to choose, the value list is not
    // asked for.
    EXPECT_EQ(Pedidos().size(), 1u);
}

// Only ranges: the typed value is asked and held to its range; the list's messages go to the
// host. Code 656 sends the other products' codes.
TEST_F(PinGenericoTest, ATypedValueInsideItsRangeAndTheListsMessages) {
    Abertura();
    Responde(0, Publishers({{"FILIAL00002", "CELULAR"}}));
    Responde(0, Valores({}, {{500, 9000}}, {"VALIDO 30 DIAS"}));
    VendaCifrada("4444");
    Inicia(kIni + "[PinRecarga]\r\nIncluiMenuAdministrativo=1\r\n");
    // The answers are publisher, range, a value of 100 below the minimum of 500, a value of 2500
    // that fits, and cash. The refused value is asked again instead of ending the sale, which is
    // why "Valor invalido" is expected exactly once.
    host->Responde("1").Responde("1").Responde("100").Responde("2500").Responde("1");
    EXPECT_EQ(Paga(656), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(Depois(0), (std::vector<std::string>{"106", "151"}));
    EXPECT_EQ(Depois(1)[1], "152");
    const auto venda = Depois(2);
    ASSERT_GT(venda.size(), 5u);
    EXPECT_EQ(venda[1], "160");
    EXPECT_EQ(venda[4], "2500");
    // The sale carries the typed value, but the key is that of the range it was held to.
    EXPECT_EQ(venda[5], "CHVAL:FX");
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_GE(menus.size(), 2u);
    EXPECT_EQ(menus[1], "1:R$ 5,00 a R$ 90,00;");
    EXPECT_EQ(Resultados(2067), std::vector<std::string>{"VALIDO 30 DIAS"});
    const auto esperas = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_EQ(std::count(esperas.begin(), esperas.end(), "Valor invalido"), 1);
    EXPECT_EQ(Resultados(121), std::vector<std::string>{"PIN: 4444\n"});
}

// Through the top-up's type menu: 301 leaves the payment to the host, 302 takes the value of
// the call and still shows the publishers.
TEST_F(PinGenericoTest, WithoutItsPaymentFormTheHostIsToldTheFormsAllowed) {
    Listas();
    VendaCifrada();
    Inicia(kIni);
    host->Responde("2").Responde("1").Responde("1"); // "Pin de Jogos", publisher, value
    EXPECT_EQ(Paga(301), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    // Only the games option joins the phone top-up, because kIni enables [PinJogos] and leaves
    // [PinRecarga] out.
    EXPECT_EQ(menus[0], "1:Recarga de Celular;2:Pin de Jogos;");
    const auto venda = Depois(2);
    ASSERT_EQ(venda.size(), 7u); // no payment form
    EXPECT_EQ(venda[1], "210");
    // With no form chosen there is no result 100; the host gets results 730 and 731 instead, the
    // latter listing the codes of the forms it may use.
    EXPECT_TRUE(Resultados(100).empty());
    EXPECT_EQ(Resultados(730), std::vector<std::string>{"0"});
    EXPECT_EQ(Resultados(731), (std::vector<std::string>{"0", "1", "2", "3", "6"}));
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(PinGenericoTest, TheValueOfTheCallServesWhenTheValueMenuIsOff) {
    Abertura();
    Responde(0, Publishers({{"FILIAL00001", "STEAM"}}));
    VendaCifrada();
    Inicia(kIni);
    host->Responde("2").Responde("1").Responde("1"); // "Pin de Jogos", publisher, cash
    EXPECT_EQ(Paga(302, "", "25,00"), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_EQ(Pedidos().size(), 2u); // no value list
    // The amount "25,00" of the call goes as 2500 cents. With no value list in between, the sale
    // is request 1 instead of 2, and its payment form stands at index 6 rather than 7.
    EXPECT_EQ(Depois(1)[4], "2500");
    EXPECT_EQ(Depois(1)[6], "FPAG:0:2500:;");
}

// The e-PIN menus follow their sections' settings: the management menu's entries and the
// top-up type menu's options.
struct MenuCaso {
    // The values written to the IncluiMenuAdministrativo settings of [PinJogos] and [PinRecarga];
    // 1 includes the option.
    int jogos, outros;
};
class PinMenuTest : public PinGenericoTest, public ::testing::WithParamInterface<MenuCaso> {};
TEST_P(PinMenuTest, FollowTheirSettings) {
    const auto& c = GetParam();
    Abertura();
    Inicia("[PinJogos]\r\nIncluiMenuAdministrativo=" + std::to_string(c.jogos) +
           "\r\n[PinRecarga]\r\nIncluiMenuAdministrativo=" + std::to_string(c.outros) + "\r\n");
    // Cancels the menu as soon as it is shown. Only its text matters here, so the results of the
    // two calls are not checked.
    host->Responde("", COLETA_CANCELA);
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data());
    const auto gerencial = Mostrados(CMD_MENU);
    ASSERT_FALSE(gerencial.empty());
    EXPECT_EQ(gerencial[0].find("Pin de Jogos") != std::string::npos, c.jogos == 1) << gerencial[0];
    EXPECT_EQ(gerencial[0].find("Pin Outros") != std::string::npos, c.outros == 1) << gerencial[0];
    if (!c.jogos && !c.outros) return; // the type menu of one option is not shown
    // A new host starts with nothing recorded, so the first menu read below is the type menu and
    // not the management menu.
    NovoHost();
    host->Responde("", COLETA_CANCELA);
    Paga(300);
    const auto tipo = Mostrados(CMD_MENU);
    ASSERT_FALSE(tipo.empty());
    EXPECT_EQ(tipo[0].find("Pin de Jogos") != std::string::npos, c.jogos == 1) << tipo[0];
    EXPECT_EQ(tipo[0].find("Outros") != std::string::npos, c.outros == 1) << tipo[0];
}
INSTANTIATE_TEST_SUITE_P(Casos, PinMenuTest,
                         ::testing::Values(MenuCaso{0, 0}, MenuCaso{1, 0}, MenuCaso{0, 1},
                                           MenuCaso{1, 1}),
                         [](const auto& i) {
                             // Gives names such as j1o0, which tell the setting of each section
                             // and stay distinct for the four pairs.
                             return "j" + std::to_string(i.param.jogos) + "o" +
                                    std::to_string(i.param.outros);
                         });

// An e-PIN paid by credit card: the sale goes first (its own results held), then the card
// flow runs whole under its own abort point.
class PinCartaoTest : public PinGenericoTest {
  protected:
    // The first track reading returns the card and the second returns nothing; the last "1"
    // answers a question of the card flow. A test scripts the server's replies separately, since
    // the approved and refused cards share this dialogue.
    void RoteiroCredito() {
        Inicia(kIni + kCartaoHost);
        host->Responde("1").Responde("1").Responde("4"); // publisher, value, credit
        host->RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
        host->Responde("1");
    }
};

TEST_F(PinCartaoTest, AnApprovedPairPutsTheCardIntoTheEPinsConfirmation) {
    Listas();
    VendaCifrada();
    Responde(0, ConsultaCredito());
    Responde(0, Registro('Z', B("CARTAO-1")) + Registro('H', B(RegistroHAprovacao())) +
                    Registro('I', B("VIA CARTAO")));
    RoteiroCredito();
    EXPECT_EQ(Paga(655), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto pedidos = Pedidos();
    // The two lists, the sale, the credit query and the card payment, in that order. The e-PIN is
    // thus bought before the card is charged, and a card that fails has a sale to undo.
    ASSERT_EQ(pedidos.size(), 5u);
    const auto venda = Depois(2);
    // A cash sale has 8 fields; here the FPAG field is absent, since the card is only read after
    // the e-PIN is approved.
    ASSERT_EQ(venda.size(), 7u); // no payment-form field of its own
    EXPECT_TRUE(Contem(pedidos[4], "4000000000000002"));
    // The e-PIN's receipt reaches the host before the card's.
    const auto vias = Resultados(121);
    ASSERT_FALSE(vias.empty());
    EXPECT_EQ(vias[0], "PIN: " + kPin + "\n");
    ASSERT_EQ(QuantidadeConfirmacoes(), 2);
    EXPECT_TRUE(CartaoAnexadoConfirmacao241("CONF-1"));
}

TEST_F(PinCartaoTest, ARefusedCardUndoesTheEPinAtOnce) {
    Listas();
    VendaCifrada();
    Responde(0, ConsultaCredito());
    Responde(5, Registro('D', B("CARTAO RECUSADO")));
    // Answers the undo that follows the refused card. Without this sixth exchange in the script,
    // the undo would have no reply.
    servidor.Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); });
    RoteiroCredito();
    EXPECT_EQ(Paga(655), 5);
    // Waits for the scripted exchanges to end before the requests are read, so that the undo is
    // already among them.
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 6u);
    EXPECT_TRUE(Contem(pedidos[5], "CONF-1")); // the e-PIN's undo
    // The undo was sent and answered within the call, so no confirmation is left, unlike the
    // failures above that keep one marked to be undone.
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

TEST_F(PinCartaoTest, AHostCancelInsideTheCardFlowUndoesTheEPin) {
    Listas();
    VendaCifrada();
    servidor.Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); });
    Inicia(kIni + kCartaoHost);
    host->Responde("1").Responde("1").Responde("4");
    host->RespondeComando(CMD_LE_TRILHAS, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(655), -2);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    // The two lists, the sale and its undo. The cancel comes at the first track reading, before
    // any card request is sent.
    ASSERT_EQ(pedidos.size(), 4u);
    EXPECT_TRUE(Contem(pedidos[3], "CONF-1"));
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// The ends of a sale that is not approved whole.
enum class FimPin { PendenteNaoGravado, SemResposta };
class PinFimTest : public PinGenericoTest, public ::testing::WithParamInterface<FimPin> {};
TEST_P(PinFimTest, EndsAsItShould) {
    const FimPin caso = GetParam();
    Listas();
    if (caso == FimPin::PendenteNaoGravado)
        servidor.Recebe().Responde([](const RequisicaoDecodificada& req) {
            // The disk starts to fail only once the sale request has arrived, so what was saved up
            // to then is intact and it is the saving of the approved sale that fails.
            discoFalhaServicos = true;
            return MontaRespostaV1(req, 0, VendaAprovada(RegistroCifrado(Cifra(req, kPin), 16)));
        });
    else
        SemResposta();
    Inicia(kIni);
    host->Responde("1").Responde("1").Responde("1");
    const FalhasDiscoServicos falhas;
    const int32_t r = Paga(655);
    // The flag is global, so it is cleared as soon as the call returns; otherwise the failure
    // would reach the checks below and later tests.
    discoFalhaServicos = false;
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    EXPECT_TRUE(Resultados(121).empty());
    EXPECT_TRUE(Resultados(1).empty());
    if (caso == FimPin::PendenteNaoGravado) {
        EXPECT_EQ(r, -30);
        // The request saved before the failure is still there, so the approved sale can be undone
        // even though its confirmation could not be written.
        EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    } else {
        EXPECT_EQ(r, -5);
    }
}
INSTANTIATE_TEST_SUITE_P(Casos, PinFimTest,
                         ::testing::Values(FimPin::PendenteNaoGravado, FimPin::SemResposta));

// The phone-capture keys of a call never reach the trace.
TEST_F(PinGenericoTest, TheCaptureKeysOfACallAreCensoredInTheTrace) {
    // The empty publisher list ends the call early with -100, which is enough here because only
    // the tracing of its parameters is examined.
    Abertura();
    Responde(0, Publishers({}));
    Inicia(kIni);
    EXPECT_EQ(Paga(655, "{ChaveColetaTelefonePinPad=SEGREDO1}{ChaveAcessoColetaTelefonePinPad="
                        "SEGREDO2}"),
              -100);
    EXPECT_TRUE(ArquivosCom(pasta.caminho(), "SEGREDO").empty());
    // Shows that the trace was written and could be read back with the parameter's label, so the
    // empty search above cannot be due to a missing or unreadable trace.
    EXPECT_FALSE(ArquivosCom(pasta.caminho(), "pParamAdic|parametro censurado").empty());
}

} // namespace
