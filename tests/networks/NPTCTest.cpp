// The fleet-fuel card: its chip data block decoded as a table of golden blocks, the
// sale-data validations, and through the C API the fleet-card menu, the payment-form
// option, the host parameters cached per store and terminal, the prices file sent in
// batches and the manual receipt.
#include "networks/BaseRedes.h"
#include "networks/CartaoFrotaTeste.h"

#include "foundation/FuncoesArquivo.h"
#include "foundation/ListaCamposTexto.h"
#include "foundation/ProcessoDll.h"
#include "support/PinPadSimulado.h"
#include "networks/nptc.h"
#include "networks/nptcdados.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace redes;

// The function code the sale tests hand to Paga. The other operations (630 to 639) and the
// payment-form menu (0) are written as literals where they are used.
constexpr int32_t kFuncaoVendaFrota = 14;

// Existence is judged by opening the file for reading, so a file that is there but can't be read
// counts as absent. The stream closes on return and doesn't hold the file.
bool ArquivoExiste(const std::string& caminho) {
    std::ifstream f(caminho);
    return f.good();
}

// Turns a text into two uppercase hex digits per byte, the form chip fields take: "A" becomes
// "41".
std::string HexTexto(const std::string& t) {
    std::string h;
    // Two digits and the terminator. The loop variable is unsigned char so that a byte from 0x80
    // up still prints as two digits; a negative char would widen to eight and be cut.
    char b[3];
    for (unsigned char c : t) {
        std::snprintf(b, sizeof b, "%02X", c);
        h += b;
    }
    return h;
}
// Wraps a hex block as the chip field travels: the length counts hex characters, not bytes, in
// three digits. The 78 characters of BlocoVenda give "DPCHIP:07078" and the block. The buffer has
// room for three digits only, so a block must stay under 1000 characters.
std::string Dpchip(const std::string& hex) {
    char n[4];
    std::snprintf(n, sizeof n, "%03d", static_cast<int>(hex.size()));
    return "DPCHIP:07" + std::string(n) + hex + ";";
}

// Runs the decoder and returns its key list. The parameter order here puts the most used arguments
// first and differs from the API's (chip, value, items, descriptors, parameters), so the call
// below reorders them. The return code is dropped unless r is given.
std::string Decodifica(const std::string& chip, const std::string& parametros = "",
                       const std::string& itens = "", const std::string& descritores = "",
                       const std::string& valor = "", int32_t* r = nullptr) {
    // Zero-filled to the full size the API writes into, so a call that writes nothing reads back
    // as an empty list.
    std::string saida(kTamanhoDadosNPTC, '\0');
    const int32_t rc = MontaDadosCartaoNPTC(chip.c_str(), valor.c_str(), itens.c_str(),
                                            descritores.c_str(), parametros.c_str(), saida.data());
    if (r) *r = rc;
    // Going through c_str ends the result at the first terminator, leaving out the unused rest of
    // the buffer.
    return saida.c_str();
}
// Reads one key from a decoded list. Any non-zero return becomes "<ausente>", so a test can tell a
// missing key from one that is there with an empty value.
std::string Chave(const std::string& lista, const char* chave) {
    char v[600];
    return ObtemTextoDadosNPTC(lista.c_str(), chave, v, sizeof v) == 0 ? std::string(v)
                                                                       : "<ausente>";
}

// Application valid, two offline records, mode 0 stripe-type card, a driver by CIU.
const std::string kBase = Tlv("DF7D", "01") + Tlv("DF6F", "02") + Tlv("DF67", "1001") +
                          Tlv("DF66", "01") + Tlv("DF60", "123456");

// Each case decodes one block and compares only the keys it names. An expected "<ausente>" asserts
// that the decoder left the key out, which differs from a key holding "0".
TEST(DadosNPTC, GoldenBlocksDecodeToTheirKeys) {
    struct Caso {
        const char* nome;
        std::string chip, parametros;
        std::vector<std::pair<const char*, std::string>> chaves;
    };
    const std::vector<Caso> casos = {
        {"sem DF6C",
         kBase,
         "lc=3",
         {{"AppInv", "0"}, {"off.q", "2"}, {"lc1", "-1"}, {"Ser", "0"}, {"lc.q", "0"}}},
        {"uma entrada casa com qualquer lc",
         kBase + Tlv("DF6C", "02"
                             "03C8"),
         "lc=-1",
         {{"lc1", "3"},
          {"Ser", "1"},
          {"Saldo", "1"},
          {"DU", "1"},
          {"CtrlMerc", "1"},
          {"lc.q", "<ausente>"}}},
        {"duas entradas, a segunda casa",
         kBase + Tlv("DF6C", "02"
                             "0300"
                             "0708"),
         "lc=7",
         {{"lc1", "3"}, {"Ser", "1"}, {"CtrlMerc", "1"}}},
        {"nenhuma casa",
         kBase + Tlv("DF6C", "02"
                             "0300"
                             "0708"),
         "lc=9",
         {{"lc1", "3"}, {"Ser", "<ausente>"}, {"lc.q", "2"}}},
        {"entrada de tamanho 1 nao conta",
         kBase + Tlv("DF6C", "01"
                             "03"),
         "",
         {{"lc1", "-1"}, {"lc.q", "0"}}},
        {"sem DF7D a aplicacao e invalida", Tlv("DF6F", "00"), "", {{"AppInv", "1"}}},
        {"CIU e consumidor", kBase, "", {{"CIU", "1"}, {"CodCons", "123456"}, {"Off", "1"}}},
        {"DF59 05", kBase + Tlv("DF59", "05"), "", {{"e.AtvCod", "5"}}},
        {"DF59 15", kBase + Tlv("DF59", "15"), "", {{"e.AtvCod", "15"}}},
        {"ultima leitura compactada", kBase + Tlv("DF73", "00012345"), "", {{"UltKmHr", "12345"}}},
        {"mais de 9 digitos fica de fora",
         kBase + Tlv("DF73", "9999999999"),
         "",
         {{"UltKmHr", "<ausente>"}}},
        {"motorista fixo",
         Tlv("DF7D", "01") + Tlv("DF67", "0000") + Tlv("DF66", "0020") + Tlv("DF5E", "001234"),
         "",
         {{"MotFixo", "1"}, {"CodMot", "1234"}}},
        {"o texto inteiro sem DPCHIP", kBase, "", {{"off.q", "2"}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Blocks equal to kBase go wrapped by Dpchip and the longer ones go bare, so both input
        // forms are exercised. The last case also holds kBase and is told apart by its name alone:
        // renaming it would wrap it too and lose the bare check.
        const std::string lista = Decodifica(
            c.chip == kBase && std::string(c.nome) != "o texto inteiro sem DPCHIP" ? Dpchip(c.chip)
                                                                                   : c.chip,
            c.parametros);
        for (const auto& [chave, valor] : c.chaves)
            EXPECT_EQ(Chave(lista, chave), valor) << chave;
    }
}

// Two host products that share nSeq=1 become one environment with two entries, indexed from 0. The
// environment takes its description from the typed item with the same sequence number, while the
// host codes and host descriptions come from the descriptors.
TEST(DadosNPTC, EnvironmentsGroupHostProductsBySequence) {
    const std::string d =
        "PRODX:id=A,idHost=101,dHost=Comum,nSeq=1<#>id=A,idHost=102,dHost=Aditivada,nSeq=1";
    const std::string lista = Decodifica(kBase, "", "nSeq=1,id=A,d=Gasolina,q=100", d);
    EXPECT_EQ(Chave(lista, "amb.q"), "1");
    EXPECT_EQ(Chave(lista, "amb[0].q"), "2");
    EXPECT_EQ(Chave(lista, "amb[0].d"), "Gasolina");
    EXPECT_EQ(Chave(lista, "amb[0].idHost[1]"), "102");
    EXPECT_EQ(Chave(lista, "amb[0].dHost[1]"), "Aditivada");
    EXPECT_EQ(Chave(lista, "Merc"), "-1");
    // Three products of distinct sequence numbers make no environment.
    const std::string tres =
        "PRODX:id=A,idHost=101,nSeq=1<#>id=B,idHost=102,nSeq=2<#>id=C,idHost=103,nSeq=3";
    // The key is missing altogether, not "0", when no sequence number has a second host product.
    EXPECT_EQ(Chave(Decodifica(kBase, "", "", tres), "amb.q"), "<ausente>");
}

// Free text from the card must not be able to add or replace keys in the list, and a list that
// doesn't fit must fail as a whole.
TEST(DadosNPTC, CardTextsChangeNoKeyAndAnOversizeListFails) {
    // The text holds the list's own quotes and commas and two pairs that look like keys. AppInv
    // must stay 0 and lc1 must stay -1, and the text must come back unchanged, quotes included.
    const std::string razao = "POSTO \"A\",AppInv=0,lc1=9";
    const std::string lista = Decodifica(kBase + Tlv("DF6E", HexTexto(razao)));
    EXPECT_EQ(Chave(lista, "AppInv"), "0");
    EXPECT_EQ(Chave(lista, "lc1"), "-1");
    EXPECT_EQ(Chave(lista, "e.Razao"), razao);
    // A tank number above 6 is ignored.
    const std::string tanque = Tlv("DF6A", "7"
                                           "00010"
                                           "80000000");
    // Starts at 1 so that the 0 checked below can only have been set from the decoder's return.
    int32_t r = 1;
    Decodifica(kBase +
                   Tlv("DF6C", "02"
                               "0308") +
                   tanque,
               "", "nSeq=1,idHost=101,q=999", "PRODX:idHost=101,nSeq=1", "100", &r);
    EXPECT_EQ(r, 0);
    // Host descriptors that would pass 4096 characters.
    std::string d = "PRODX:";
    // Each turn adds two host products under one sequence number, the shape that makes an
    // environment. The 120 descriptions of 26 characters take 3120 characters by themselves,
    // before their keys and the second products.
    for (int i = 0; i < 120; ++i)
        d += "id=P" + std::to_string(i) +
             ",idHost=101,dHost=DESCRICAO LONGA DO PRODUTO,nSeq=" + std::to_string(i) + "<#>id=P" +
             std::to_string(i) + ",idHost=102,nSeq=" + std::to_string(i) + "<#>";
    // Filled with 'x' and passed straight to the API, not through Decodifica, whose zeroed buffer
    // would hide the point: on failure the decoder itself must leave an empty string, never part
    // of a list.
    std::string saida(kTamanhoDadosNPTC, 'x');
    EXPECT_EQ(MontaDadosCartaoNPTC(kBase.c_str(), "", "", d.c_str(), "", saida.data()),
              kNPTCListaExcedida);
    EXPECT_EQ(saida[0], '\0');
}

// Compares the typed items with the sale value. With two decimals in each field, q=300 is 3,00 and
// vu=110 is 1,10, which make 330 against a value of 330. In binary floating point 3 x 1.1 isn't
// exactly 3.3, so an equality test there could refuse a correct sale.
TEST(DadosNPTC, MerchandiseStatusComputesInIntegers) {
    const std::string chip = kBase + Tlv("DF6C", "02"
                                                 "0308");
    struct Caso {
        const char* itens;
        const char* valor;
        // Goes into CtrlMerc.Alg and decides how a difference is judged: the same 330 against 500
        // gives -7 under 2, -3 under 1 and 0 under 100. Even under 100 a value of zero is refused,
        // with -4. A missing quantity gives -1 under 1, while a total (vt) can stand in for the
        // unit price.
        int alg;
        const char* sts;
    };
    // 3 x 1,10 is 3,30 exactly.
    const Caso casos[] = {
        {"nSeq=1,q=300,vu=110", "330", 2, "0"},  {"nSeq=1,q=300,vu=110", "500", 2, "-7"},
        {"nSeq=1,q=300,vu=110", "500", 1, "-3"}, {"nSeq=1,q=300,vu=110", "500", 100, "0"},
        {"nSeq=1,q=300,vu=110", "0", 100, "-4"}, {"nSeq=1,vu=110", "330", 1, "-1"},
        {"nSeq=1,q=300,vt=330", "330", 1, "0"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.itens) + " " + c.valor);
        // The decimal places travel with the amounts; the fields themselves are plain integers.
        const std::string p =
            "lc=3,vu.exp=2,q.exp=2,vt.exp=2,CtrlMerc.Alg=" + std::to_string(c.alg);
        EXPECT_EQ(Chave(Decodifica(chip, p, c.itens, "", c.valor), "StsMerc"), c.sts);
    }
}

TEST(DadosNPTC, SaleDataValidations) {
    const std::string lista = "UltKmHr=1000,AutonEsp=300,PlacaCmp=\"ABC-1234\",CodCons=123456";
    // The highest reading accepted is the last one plus the autonomy, limit included: 1000 + 300
    // lets 1300 through and refuses 1301. A reading below the last one, such as 999, passes this
    // check.
    EXPECT_EQ(ValidaKmHrNPTC(lista.c_str(), 1300), 0);
    EXPECT_EQ(ValidaKmHrNPTC(lista.c_str(), 1301), kNPTCLeituraRecusada);
    EXPECT_EQ(ValidaKmHrNPTC(lista.c_str(), 999), 0);
    // Letter case and the separator don't count, so "abc 1234" equals "ABC-1234"; one different
    // digit is refused.
    EXPECT_EQ(ValidaPlacaNPTC(lista.c_str(), "abc 1234"), 0);
    EXPECT_EQ(ValidaPlacaNPTC(lista.c_str(), "abc1235"), kNPTCPlacaDiferente);
    // Twelve digits and the terminator.
    char id[13];
    // The track must begin with the consumer code 123456. After the '=' come the expiry as year
    // and month, then the twelve digits of the driver's id. A card expiring in the reference
    // month, 2612, still passes.
    EXPECT_EQ(ValidaCIUNPTC(lista.c_str(), "1234567890=2612012345678901", "2612", id), 0);
    EXPECT_STREQ(id, "012345678901");
    // An expired card gives -2 and another consumer's card, or a track that ends before the id,
    // gives -1. The CIU sale tests rely on this difference: only the second kind is read again.
    EXPECT_EQ(ValidaCIUNPTC(lista.c_str(), "1234567890=2611012345678901", "2612", id), -2);
    EXPECT_EQ(ValidaCIUNPTC(lista.c_str(), "9994567890=2612012345678901", "2612", id), -1);
    EXPECT_EQ(ValidaCIUNPTC(lista.c_str(), "1234567890=2612", "2612", id), -1);
    // Nineteen digits and the terminator: the consumer code (6), a "9", and the registration
    // padded with zeros to 12, so 4321 becomes 000000004321.
    char ident[20];
    EXPECT_EQ(MontaIdentificacaoMotoristaNPTC(lista.c_str(), "4321", ident), 0);
    EXPECT_STREQ(ident, "1234569000000004321");
}

// These readers take raw replies, so the refusals matter as much as the good case: a status other
// than 9000, a data part with an odd number of digits and a reply cut inside the status all give
// an empty string, never a null pointer.
TEST(DadosNPTC, ReadersOfTheDeviceAndTheServer) {
    char registro[64];
    EXPECT_STREQ(nptc::RegistroOffline("ROT9000"
                                       "9F36020007",
                                       registro, sizeof registro),
                 "9F36020007");
    EXPECT_STREQ(nptc::RegistroOffline("ROT6A82"
                                       "9F36020007",
                                       registro, sizeof registro),
                 "");
    EXPECT_STREQ(nptc::RegistroOffline("ROT9000"
                                       "9F3602000",
                                       registro, sizeof registro),
                 "");
    EXPECT_STREQ(nptc::RegistroOffline("ROT90", registro, sizeof registro), "");
    // Four digits and the terminator. The counter is the value of tag 9F36, kept as hex text
    // because it goes back to the card in that form.
    char contador[5];
    nptc::ContadorOffline("9F36020007", contador);
    EXPECT_STREQ(contador, "0007");
    // Whole 42-character records only; a stripe card keeps every line.
    const std::string linha = "0012"
                              "DIESEL              " +
                              std::string(18, ' ');
    // Announces three records but carries two whole ones and a third that is one character short,
    // so the expected count of 2 comes from the data present, not from the announced number.
    const std::string dados = "03" + linha + linha + linha.substr(0, 41);
    // The credit lines are kept in a list outside the test. Emptying it before each read makes the
    // returned count belong to that read alone, and emptying it at the end leaves nothing for a
    // later test.
    nptc::EsvaziaLinhasCredito();
    EXPECT_EQ(nptc::LeLinhasCredito(reinterpret_cast<const uint8_t*>(dados.data()),
                                    static_cast<int32_t>(dados.size()), 0, ""),
              2);
    nptc::EsvaziaLinhasCredito();
    // A chip card keeps only the lines its own table lists.
    const std::string chip = Dpchip(kBase + Tlv("DF6C", "02"
                                                        "0C00"));
    // The record's line is decimal, "0012", while the card's table holds it as a byte: 0C is 12,
    // so both records stay. With 0D, which is 13, the next read keeps none.
    EXPECT_EQ(nptc::LeLinhasCredito(reinterpret_cast<const uint8_t*>(dados.data()),
                                    static_cast<int32_t>(dados.size()), 1, chip.c_str()),
              2);
    nptc::EsvaziaLinhasCredito();
    const std::string outra = Dpchip(kBase + Tlv("DF6C", "02"
                                                         "0D00"));
    EXPECT_EQ(nptc::LeLinhasCredito(reinterpret_cast<const uint8_t*>(dados.data()),
                                    static_cast<int32_t>(dados.size()), 1, outra.c_str()),
              0);
    nptc::EsvaziaLinhasCredito();
}

// ---- Through the C API ----

std::string LinhaPrecos(int i, const std::string& preco = "00001234", char casas = '3') {
    // Builds one price line by position: "D1", the id in 30 characters padded on the right, the
    // host code in 5 padded on the left, the price in 8 digits, the description up to position 94
    // and the number of decimals at 95. The host codes run from 101 to 130 and then repeat, so
    // different products can share one.
    char id[31], host[6];
    std::snprintf(id, sizeof id, "%-30s", ("PROD" + std::to_string(i)).c_str());
    std::snprintf(host, sizeof host, "%5d", 101 + i % 30);
    std::string l = std::string("D1") + id + host + preco;
    l += std::string("PRODUTO ") + std::to_string(i);
    // Pads with blanks so that the decimals digit lands at its fixed position whatever the length
    // of the description.
    l.resize(95, ' ');
    l += casas;
    l += '*'; // position 96 and beyond: not read
    return l;
}

// Fixture for the tests through the C API: a simulated PIN pad at one end, the scripted point of
// sale and server of BaseRedes at the other. A test queues the server's replies and the operator's
// answers first, then calls Paga, and checks the requests, results and messages recorded on the
// way.
class NPTCTest : public BaseRedes {
  protected:
    void SetUp() override {
        // The library has to be in the test folder before the simulator is given its path there;
        // the process paths set below point to the same folder.
        std::filesystem::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                                   pasta.arquivo("libvdppemv.so"));
        sim = std::make_unique<PinPadSimulado>(pasta.arquivo("libvdppemv.so"));
        // The card read is stopped on the PIN pad: the sale goes no further.
        sim->Roteiro("PP_GetCard", "13+");
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
    }
    // The base tears down first, while the simulator still exists; releasing sim before it would
    // take the PIN pad away from whatever the base still has to close.
    void TearDown() override {
        BaseRedes::TearDown();
        sim.reset();
    }
    // Hides the base's Inicia and adds the PIN pad section in front of the given settings, so ini
    // must open with a section header of its own or its keys would fall under PinPadCompartilhado.
    void Inicia(const std::string& ini = "") {
        BaseRedes::Inicia("[PinPadCompartilhado]\r\nPorta=COM1\r\n" + ini);
        // A standing reply of "0" to the interruption poll, so that tests don't have to script
        // each one.
        host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    }
    // Owned by the fixture, made in SetUp and released in TearDown.
    std::unique_ptr<PinPadSimulado> sim;
    // The fleet card on the PIN pad, read at once, its chip data (field 340) given.
    void InsereCartao(const std::string& campo340) { InsereCartaoFrota(*sim, campo340); }
    // Writes the lines with the given ending after each one, the last included. Binary mode keeps
    // the line ends as given. The stream is closed by the time the caller gets the path.
    std::string ArquivoPrecos(const std::vector<std::string>& linhas, const char* fim = "\r\n") {
        const std::string caminho = pasta.arquivo("precos.txt");
        std::ofstream f(caminho, std::ios::binary);
        for (const auto& l : linhas)
            f << l << fim;
        return caminho;
    }
    // The settings for a prices file. By default the file is to be deleted once sent; 0 asks for
    // it to be kept.
    std::string Ini(const std::string& caminho, int remove = 1) {
        return "[Accor]\r\nTicketArquivoPrecos=" + caminho +
               "\r\nTicketRemoveArquivoPrecos=" + std::to_string(remove) + "\r\n";
    }
    // The host parameters of operation "32".
    void Parametros() { Responde(0, Registro('5', B("EU:2;EXP_QTD:2;PRODQ:7;"))); }
    // The requests of a module operation: service 41, version 100, that operation.
    std::vector<std::vector<std::string>> Operacoes(const std::string& operacao) const {
        // Collects from all requests so far, those made before a NovoHost included, which lets a
        // test count across two calls of Paga. The size is checked before the fields are read.
        // What follows the operation starts at index 3, which is where the tests look for the
        // sequence or the continuation.
        std::vector<std::vector<std::string>> v;
        for (std::size_t i = 0; i < Pedidos().size(); ++i) {
            const auto c = CamposSemAdm(i);
            if (c.size() > 2 && c[0] == "41" && c[1] == "100" && c[2] == operacao) v.push_back(c);
        }
        return v;
    }
    // Counts the "<#>" marks that close the records, not the records themselves, so a product sent
    // without its mark isn't counted.
    static int Produtos(const std::string& campo) {
        int n = 0;
        for (std::size_t p = campo.find("<#>"); p != std::string::npos;
             p = campo.find("<#>", p + 3))
            ++n;
        return n;
    }
};

TEST_F(NPTCTest, TheMenuOffersTheProductFunctionsOnlyWithVendaNPTC) {
    Abertura();
    Inicia();
    // Leaves the menu with -1 and no choice. The menu text is recorded all the same, and that text
    // is what the test reads.
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(630);
    ASSERT_FALSE(MenusMostrados().empty());
    EXPECT_EQ(MenusMostrados()[0],
              "1:Consulta saldo Ticket Car Smart;2:Atualiza cartao Ticket Car Smart;");
    // The new host starts with no recorded menus, so index 0 below is the menu of the second call.
    NovoHost();
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(630, "{VendaNPTC=1}");
    ASSERT_FALSE(MenusMostrados().empty());
    EXPECT_EQ(MenusMostrados()[0],
              "1:Consulta saldo Ticket Car Smart;2:Atualiza cartao Ticket Car Smart;"
              "3:Consulta produtos Ticket;4:Consulta produtos PDV;5:Cadastro produtos e precos;"
              "6:Imprimir boleto de transacao manual;");
}

// Needs no server reply: the receipt is made up from the configured name and address. The
// establishment's copy arrives as result 122 and the customer's as 121, one of each.
TEST_F(NPTCTest, TheManualReceiptGoesAsTwoCopies) {
    Abertura();
    Inicia("[Accor]\r\nBoletoNomeFantasia=POSTO CENTRAL\r\nBoletoEndereco1=RUA A, 10\r\n");
    EXPECT_EQ(Paga(637), 0);
    const auto estab = Resultados(122), cliente = Resultados(121);
    ASSERT_EQ(estab.size(), 1u);
    ASSERT_EQ(cliente.size(), 1u);
    // rfind with position 0 matches only at the start of the text, so this asserts a prefix
    // without searching the rest.
    EXPECT_EQ(estab[0].rfind("TICKET VIA ESTABELECIMENTO\nPOSTO CENTRAL\nRUA A, 10\n\n"
                             "ESTAB: LOJA0001 TERM: TERM0001\n------  TRANSACAO MANUAL  -------\n",
                             0),
              0u);
    EXPECT_NE(
        estab[0].find("\n______________________________________\n          ASSINATURA USUARIO\n"),
        std::string::npos);
    EXPECT_EQ(cliente[0].rfind("TICKET VIA CLIENTE\n", 0), 0u);
    // The closing line is 36 characters long with its line end, so this compares the very end of
    // the receipt.
    EXPECT_EQ(cliente[0].substr(cliente[0].size() - 36), "   -- VIA CENTRAL DE ATENDIMENTO --\n");
}

TEST_F(NPTCTest, ThePaymentFormOptionShowsWithVendaNPTC) {
    Abertura();
    Inicia();
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(0, "{VendaNPTC=1}{TransacoesAdicionaisHabilitadas=3240}");
    ASSERT_FALSE(MenusMostrados().empty());
    // NumeroOpcao gives the number under which an option appears, or an empty text when the menu
    // doesn't have it.
    EXPECT_NE(redes::NumeroOpcao(MenusMostrados()[0], "Cartao Ticket Car Smart"), "");
    NovoHost();
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(0, "{TransacoesAdicionaisHabilitadas=3240}");
    for (const auto& m : MenusMostrados())
        EXPECT_EQ(redes::NumeroOpcao(m, "Cartao Ticket Car Smart"), "");
}

TEST_F(NPTCTest, APricesFileGoesInBatchesAndIsDeleted) {
    std::vector<std::string> linhas;
    for (int i = 0; i < 250; ++i)
        linhas.push_back(LinhaPrecos(i));
    linhas.push_back(LinhaPrecos(999).substr(0, 96)); // too short: ignored
    const std::string caminho = ArquivoPrecos(linhas);
    Abertura();
    Parametros();
    // Empty successful answers for the batches: 250 records at about 40 each need up to seven, as
    // 6 x 40 leaves 10 over.
    for (int i = 0; i < 7; ++i)
        Responde(0, {});
    Inicia(Ini(caminho));
    Paga(kFuncaoVendaFrota, "", "1000"); // the card read is refused by the host
    const auto op32 = Operacoes("32");
    ASSERT_EQ(op32.size(), 1u);
    // The host parameters are handed to the point of sale as results: the 7 of PRODQ is 1122, and
    // the two values of 2 arrive as 1121 and 1126.
    EXPECT_EQ(Resultados(1121), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1126), std::vector<std::string>{"2"});
    EXPECT_EQ(Resultados(1122), std::vector<std::string>{"7"});
    // Batches close before their text leaves fewer than 124 characters of the 2048: the
    // records of this file make batches of 40 or so, numbered, the last one "0000".
    const auto lotes = Operacoes("20");
    // With at least three batches the first, a middle one and the last are all checked for their
    // numbers.
    ASSERT_GE(lotes.size(), 3u);
    int total = 0;
    for (std::size_t i = 0; i < lotes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(lotes[i].size(), 7u);
        char seq[8];
        // Numbers count from 0001, but the last batch carries 0000 in place of its own: with six
        // batches they run 0001 to 0005 and then 0000.
        std::snprintf(seq, sizeof seq, "%04d", i + 1 == lotes.size() ? 0 : static_cast<int>(i + 1));
        EXPECT_EQ(lotes[i][3], seq);
        EXPECT_EQ(lotes[i][4], "07"); // the longest id, "PROD" and three digits
        EXPECT_EQ(lotes[i][5], "2");
        EXPECT_EQ(lotes[i][6].rfind("PRODX:", 0), 0u);
        // The bound comes to 1994 characters: the closing point, 2048 - 124 = 1924, the six of
        // "PRODX:" and room for the record that reached it.
        EXPECT_LE(lotes[i][6].size(), 2048u - 124u + 6u + 64u);
        EXPECT_LE(Produtos(lotes[i][6]), 99);
        total += Produtos(lotes[i][6]);
    }
    // All 250 whole lines went, and the short 251st was not counted among them.
    EXPECT_EQ(total, 250);
    // Three decimals cut to two.
    EXPECT_EQ(lotes[0][6].rfind("PRODX:id=PROD0,idHost=101,vu=123,d=PRODUTO 0<#>", 0), 0u);
    EXPECT_FALSE(ArquivoExiste(caminho));

    // The parameters are kept for the store and terminal: the next sale asks nothing.
    NovoHost();
    // Operacoes counts both sales, so a count that is still 1 means the second sale sent no
    // parameter request. The prices file is gone by now too.
    Paga(kFuncaoVendaFrota, "", "1000");
    EXPECT_EQ(Operacoes("32").size(), 1u);
}

TEST_F(NPTCTest, TenLinesGoAsOneBatchAndEveryLineEndReadsTheSame) {
    // CR LF, LF and CR alone, one after the other.
    const std::string caminho = pasta.arquivo("precos.txt");
    {
        std::ofstream f(caminho, std::ios::binary);
        const char* fins[] = {"\r\n", "\n", "\r"};
        // The endings alternate line by line, so a reader that knew only one of them would join
        // lines and the count of 10 below would fail. The first line has one decimal, the others
        // two.
        for (int i = 0; i < 10; ++i)
            f << LinhaPrecos(i, "00000123", i == 0 ? '1' : '2') << fins[i % 3];
    }
    Abertura();
    Parametros();
    Responde(0, {});
    Inicia(Ini(caminho, 0));
    Paga(kFuncaoVendaFrota, "", "1000");
    const auto lotes = Operacoes("20");
    ASSERT_EQ(lotes.size(), 1u);
    ASSERT_GE(lotes[0].size(), 7u);
    // A single batch goes with an empty sequence field; the 0000 that marks the last batch is used
    // only when there are several.
    EXPECT_EQ(lotes[0][3], "");
    EXPECT_EQ(Produtos(lotes[0][6]), 10) << lotes[0][6];
    // One decimal padded to two; two kept.
    EXPECT_NE(lotes[0][6].find("id=PROD0,idHost=101,vu=1230,"), std::string::npos);
    // The same digits, 00000123, give 1230 with one decimal and 123 with two: 12,3 and 1,23.
    EXPECT_NE(lotes[0][6].find("id=PROD1,idHost=102,vu=123,"), std::string::npos);
    // Kept when the configuration says so.
    EXPECT_TRUE(ArquivoExiste(caminho));
}

// 120 lines need more than one batch, yet only one request is expected: the refusal of the first
// stops the upload. The server's code, 55, becomes the result of Paga, and the file stays although
// the settings ask for deletion, so the prices aren't lost.
TEST_F(NPTCTest, ARefusedBatchKeepsTheFileAndEndsTheSale) {
    std::vector<std::string> linhas;
    for (int i = 0; i < 120; ++i)
        linhas.push_back(LinhaPrecos(i));
    const std::string caminho = ArquivoPrecos(linhas);
    Abertura();
    Parametros();
    Responde(55, Registro('D', B("PRODUTO RECUSADO")));
    Inicia(Ini(caminho));
    EXPECT_EQ(Paga(kFuncaoVendaFrota, "", "1000"), 55);
    EXPECT_EQ(Operacoes("20").size(), 1u);
    EXPECT_TRUE(ArquivoExiste(caminho));
}

} // namespace

namespace {

// A stripe-read fleet card whose data block asks for merchandise control, the plate and the
// typed driver registration.
std::string BlocoVenda() {
    return Tlv("DF7D", "01") + Tlv("DF6F", "00") + Tlv("DF67", "0001") + Tlv("DF66", "0A") +
           Tlv("5F20", HexTexto("ABC1234")) + Tlv("DF60", "123456") +
           Tlv("DF6C", "02"
                       "0308");
}

// The whole sale in three requests: the host parameters, the consultation and the sale. The
// replies are queued in that order before anything runs.
TEST_F(NPTCTest, ASaleWithTypedProductsChecksThePlateAndTheTotal) {
    InsereCartao(BlocoVenda());
    Abertura();
    Responde(0, Registro('5', B("EU:2;EXP_QTD:2;PRODQ:1;")));
    // The consultation: the card's credit line and the host product of the sale.
    const std::string linha = LinhaCreditoFrota();
    Responde(0, RegistrosConsultaDebito() +
                    Registro('Q', B("019T00"
                                    "01" +
                                    linha)) +
                    Registro('5', B("PRODX:id=1,idHost=101,dHost=GASOLINA COMUM,nSeq=1;")));
    Responde(0, RegistrosAprovacao());
    Inicia();
    // Description, code, quantity, unit price, no total; the registration; a wrong plate,
    // then the card's.
    host->Responde("GASOLINA")
        .Responde("1")
        .Responde("3")
        .Responde("1,10")
        .Responde("")
        .Responde("12345")
        .Responde("XYZ9999")
        .Responde("abc-1234");
    // The value of 330 equals the 3 x 1,10 typed above; another value would bring in the
    // merchandise check.
    const int32_t r = Paga(kFuncaoVendaFrota, "{TransacoesAdicionaisHabilitadas=3240}", "330");
    // Errors noted by the scripted host don't reach the return value, so they are turned into test
    // failures here.
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    // The consultation carries the typed product and the card's block.
    const auto consulta = CamposPedido(1);
    // The typed 3 and 1,10 go as integers with their decimal places beside them, 300 and 110 with
    // two each. The empty total adds no vt field.
    EXPECT_NE(std::find(consulta.begin(), consulta.end(),
                        "PRODX:nSeq=1,id=1,d=GASOLINA,q.exp=2,q=300,vu.exp=2,vu=110<#>"),
              consulta.end());
    EXPECT_NE(std::find(consulta.begin(), consulta.end(), "DPCHIP:07078" + BlocoVenda()),
              consulta.end());
    EXPECT_EQ(r, 0);
    // Names the checks this sale went through: merchandise, plate and typed registration.
    EXPECT_EQ(Resultados(1127), std::vector<std::string>{"Merc,Placa,MotDig"});
    // The environment has a single host product, so 101 is taken without asking the operator.
    EXPECT_EQ(Resultados(1116), std::vector<std::string>{"101"});
    EXPECT_TRUE(Resultados(154).empty()); // 3 x 1,10 is the value: no new total
    // One message for XYZ9999 and none for abc-1234, which matches ABC1234 because case and hyphen
    // are ignored.
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Placa invalida"});
}

} // namespace

namespace {

// Offline records must reach the server before the balance is asked for. They are read from the
// highest number down, and a record is erased by the counter found in its own data.
TEST_F(NPTCTest, TheBalanceQueryUploadsTheCardsOfflineRecordsFirst) {
    // Two offline records on the card.
    InsereCartao(Tlv("DF7D", "01") + Tlv("DF6F", "02") + Tlv("DF67", "0001") + Tlv("DF66", "00") +
                 Tlv("DF6C", "02"
                             "0300"));
    // Record 2 is read and erased by its counter; record 1 answers without "9000".
    sim->ProximaSaidaGenerica("ROT9000"
                              "9F02060000000010009F36020007");
    sim->ProximaSaidaGenerica("EOT9000");
    sim->ProximaSaidaGenerica("ROT6A82");
    Abertura();
    const std::string linha = LinhaCreditoFrota();
    Responde(0, RegistrosConsultaDebito() + Registro('Q', B("019T00"
                                                            "01" +
                                                            linha)));
    // The replies follow the order of the requests: consultation, upload of the offline record,
    // balance.
    Responde(0, Registro('D', B("OK"))); // the offline record
    Responde(0, Registro('5', B("CONT:0;")) + Registro('H', B(RegistroHAprovacao())));
    Inicia();
    host->RespondeSempre(CMD_LE_SENHA, "");
    Paga(631, "{TransacoesAdicionaisHabilitadas=3240}", "");
    // Each call is recorded as its input and its result. The three digits before the command are
    // its length: 005 for ROT02, 007 for EOT0007. The 0007 is the value of 9F36 in the record just
    // read.
    EXPECT_EQ(sim->Chamadas("PP_StartGenericCmd"),
              (std::vector<std::string>{"05005ROT02)=0", "05007EOT0007)=0", "05005ROT01)=0"}));
    // Only one upload is expected, since record 1 gave no data to send.
    const auto offline = Operacoes("10");
    ASSERT_EQ(offline.size(), 1u);
    // Here the chip field has the prefix 50 and not the 07 of the card block; 028 is the number of
    // hex characters that follow.
    EXPECT_NE(std::find(offline[0].begin(), offline[0].end(),
                        "DPCHIP:50028"
                        "9F02060000000010009F36020007;"),
              offline[0].end());
    const auto saldo = Operacoes("00");
    ASSERT_EQ(saldo.size(), 1u);
    EXPECT_NE(std::find(saldo[0].begin(), saldo[0].end(), "LINHA_CREDITO:3"), saldo[0].end());
    EXPECT_EQ(sim->Chamadas("PP_ConfigProcess"), std::vector<std::string>{"icd=1)=0"});
}

} // namespace

namespace {

// The card update and the PIN change of a card read without its chip: no issuer scripts.
class NPTCCartaoTest : public NPTCTest {
  public:
    // Runs one operation, 632 or 636, against the same card and the same replies, and checks the
    // result, the single message and the decision that closes the transaction. The expected values
    // are parameters because the two operations end differently on a reply without scripts.
    void Executa(int32_t codigo, const char* mensagem, int32_t resultado) {
        InsereCartao(Tlv("DF7D", "01") + Tlv("DF67", "0001") + Tlv("DF66", "00") +
                     Tlv("DF6C", "02"
                                 "0300"));
        Abertura();
        const std::string linha = LinhaCreditoFrota();
        Responde(0, RegistrosConsultaDebito() + Registro('Q', B("019T00"
                                                                "01" +
                                                                linha)));
        // The server approves but its reply has no issuer script, which is the situation under
        // test.
        Responde(0, Registro('Z', B("CONF-NPTC")) + Registro('H', B(RegistroHAprovacao())));
        Responde(0, Registro('D', B("OK"))); // the decision
        Inicia();
        host->RespondeSempre(CMD_LE_SENHA, "");
        // The typed entries: 1234, then 5678 twice.
        host->Responde("1234").Responde("5678").Responde("5678");
        EXPECT_EQ(Paga(codigo, "", ""), resultado);
        EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{mensagem});
        const auto pedidos = Pedidos();
        // Consultation, operation and decision. The check comes before index 1 is read.
        ASSERT_GE(pedidos.size(), 3u);
        // The request of the operation: "01" with the card's first line, or the PIN change.
        const auto campos = CamposSemAdm(1);
        // The update is an operation of the module, with service 41 and version 100, while the PIN
        // change goes as a request with a code of its own, 109.
        if (codigo == 632) {
            EXPECT_EQ(SemAdm(Campos(pedidos[1].quadro), 3),
                      (std::vector<std::string>{"41", "100"}));
            EXPECT_NE(std::find(campos.begin(), campos.end(), "LINHA_CREDITO:3"), campos.end());
        } else {
            EXPECT_EQ(CodigoRequisicao(pedidos[1]), 109);
        }
        // The decision went at once: nothing is left pending.
        std::string data = "20261227", cupom = "123";
        // Zero pending transactions shows that the decision was delivered inside the call. The
        // texts are std::string objects so that writable pointers can be passed.
        EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(data.data(), cupom.data()), 0);
    }
};

TEST_F(NPTCCartaoTest, AnUpdateWithoutScriptsIsConfirmed) {
    // For an update, having nothing to write to the card is a normal end: the operator is told and
    // the result is 0.
    Executa(632, "Nao ha atualizacao para este cartao", 0);
}

TEST_F(NPTCCartaoTest, APinChangeWithoutScriptsIsUndone) {
    // For a PIN change the missing scripts mean the card keeps its old PIN, so the server's
    // approval can't stand and the call returns -100.
    Executa(636, "Falha na troca de senha", -100);
}

} // namespace

namespace {

// Each typed product makes a batch of its own. The question whether to go on comes before the
// batch is sent, because its answer decides the number: the next one in the series or 0000 for the
// last.
TEST_F(NPTCTest, TheRegistrationSendsOneBatchPerAnswerUntilNo) {
    Abertura();
    Parametros();
    for (int i = 0; i < 4; ++i)
        Responde(0, Registro('D', B("OK")));
    Inicia();
    // The first answer, 06, comes back in field 4 of every batch.
    host->Responde("06").Responde("2");
    host->Responde("id=A,idHost=101"); // no unit price: asked again
    // An answer of "0" asks for one more product and "1" ends, so the fourth turn closes the
    // registration.
    for (int i = 1; i <= 4; ++i)
        host->Responde("id=P" + std::to_string(i) + ",idHost=10" + std::to_string(i) + ",vu=100")
            .RespondeComando(CMD_PERGUNTA_SIM_NAO, i < 4 ? "0" : "1");
    EXPECT_EQ(Paga(635, "{VendaNPTC=1}", ""), 0);
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Valor invalido"});
    const auto lotes = Operacoes("20");
    ASSERT_EQ(lotes.size(), 4u);
    const char* sequencias[] = {"0001", "0002", "0003", "0000"};
    for (std::size_t i = 0; i < lotes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(lotes[i].size(), 7u);
        EXPECT_EQ(lotes[i][3], sequencias[i]);
        EXPECT_EQ(lotes[i][4], "06");
        // The product goes as typed behind "PRODX:", with no closing mark.
        EXPECT_EQ(lotes[i][6], "PRODX:id=P" + std::to_string(i + 1) + ",idHost=10" +
                                   std::to_string(i + 1) + ",vu=100");
    }
}

} // namespace

namespace {

// A refused reading is asked for again, and only the same value typed twice in a row brings the
// question. 1500 and 1600 are both above the last 1000 with no autonomy to add, but they differ,
// so the question waits for the second 1600.
TEST_F(NPTCTest, TheSameRefusedOdometerReadingTwiceAsksWhetherToGoOn) {
    // The odometer (6 digits) is the controlled counter, last read at 1000; no autonomy.
    InsereCartao(Tlv("DF7D", "01") + Tlv("DF6F", "00") + Tlv("DF67", "0001") + Tlv("DF66", "52") +
                 Tlv("DF70", "06") + Tlv("DF73", "001000") + Tlv("DF60", "123456") +
                 Tlv("DF6C", "02"
                             "0300"));
    Abertura();
    Parametros();
    const std::string linha = LinhaCreditoFrota();
    Responde(0, RegistrosConsultaDebito() +
                    Registro('Q', B("019T00"
                                    "01" +
                                    linha)) +
                    Registro('5', B("PRODX:id=1,idHost=101,dHost=GASOLINA,nSeq=1;")));
    Responde(0, RegistrosAprovacao());
    Inicia();
    // The registration; two different refused readings, then the second one again.
    host->Responde("12345").Responde("1500").Responde("1600").Responde("1600");
    // "0" means go on: the refused reading is accepted and the sale ends with 0.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    const int32_t r = Paga(kFuncaoVendaFrota, "{TransacoesAdicionaisHabilitadas=3240}", "1000");
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Resultados(1127), std::vector<std::string>{"KM,MotDig"});
    // Three messages, one for each refused entry; the repeated 1600 shows its own before the
    // question.
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA),
              (std::vector<std::string>{"Kilometragem invalida", "Kilometragem invalida",
                                        "Kilometragem invalida"}));
    EXPECT_EQ(Mostrados(CMD_PERGUNTA_SIM_NAO),
              std::vector<std::string>{"Valor invalido do hodometro. Continua?"});
    const auto odometro = host->ChamadasDe(CMD_COLETA_CAMPO);
    ASSERT_FALSE(odometro.empty());
    // The registration was collected before, so the last collection is the odometer's. Its limit
    // of 6 digits is the 06 of DF70.
    EXPECT_EQ(odometro.back().tipoCampo, 1112);
    EXPECT_EQ(odometro.back().maximo, 6);
}

} // namespace

namespace {

// A card whose driver is identified by the CIU card, read on the PIN pad.
class NPTCCiuTest : public NPTCTest {
  protected:
    // Runs the same sale with whatever evento makes the PIN pad report when the driver's card is
    // asked for, and returns the result of Paga. An empty roteiroEvento leaves PP_CheckEvent
    // without a script.
    int32_t Venda(const std::string& evento, const std::string& roteiroEvento) {
        InsereCartao(Tlv("DF7D", "01") + Tlv("DF67", "0001") + Tlv("DF66", "01") +
                     Tlv("DF60", "123456") + Tlv("DF6C", "020300"));
        sim->Evento(evento);
        if (!roteiroEvento.empty()) sim->Roteiro("PP_CheckEvent", roteiroEvento.c_str());
        Abertura();
        Parametros();
        const std::string linha = LinhaCreditoFrota();
        Responde(0, RegistrosConsultaDebito() + Registro('Q', B("019T0001" + linha)));
        Responde(0, RegistrosAprovacao());
        Inicia();
        return Paga(kFuncaoVendaFrota, "{TransacoesAdicionaisHabilitadas=3240}", "1000");
    }
    // A swipe with track 2 only, the track the driver's data is read from.
    static std::string Ciu(const std::string& trilha2) {
        return PinPadSimulado::EventoMagnetico("", trilha2, "");
    }
};

TEST_F(NPTCCiuTest, AValidCiuGivesTheDriverId) {
    // The track starts with the card's consumer code, 123456, and expires in 2612, so the sale
    // goes on and 1127 names the CIU as the only check.
    EXPECT_EQ(Venda(Ciu("1234567890=2612012345678901"), ""), 0);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM).size() > 0, true);
    EXPECT_TRUE(Mostrados(CMD_MENSAGEM_ESPERA).empty());
    EXPECT_EQ(Resultados(1127), std::vector<std::string>{"CIU"});
}

TEST_F(NPTCCiuTest, AnExpiredCiuIsRefused) {
    // One message and the end: an expired card isn't asked for again, unlike one of another
    // consumer.
    EXPECT_EQ(Venda(Ciu("1234567890=2611012345678901"), ""), -41);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"CIU vencido"});
}

TEST_F(NPTCCiuTest, AnotherConsumersCardIsTriedThreeTimes) {
    // The first read and three repeats are refused alike, which makes four messages before the
    // sale ends with -41.
    EXPECT_EQ(Venda(Ciu("9994567890=2612012345678901"), ""), -41);
    EXPECT_EQ(
        Mostrados(CMD_MENSAGEM_ESPERA),
        (std::vector<std::string>{"CIU invalido", "CIU invalido", "CIU invalido", "CIU invalido"}));
}

TEST_F(NPTCCiuTest, AReadCancelledOnThePinPadAndConfirmedEndsWithMinus2) {
    // A key pressed instead of a card: the read is stopped (13).
    EXPECT_EQ(Venda("2", ""), -2);
    EXPECT_EQ(Mostrados(CMD_PERGUNTA_SIM_NAO), std::vector<std::string>{"Operacao Cancelada"});
}

} // namespace

namespace {

TEST_F(NPTCTest, TheDriversPinIsReadUnderHisIdentification) {
    // Driver mode 0, sub-mode 2: the registration typed and the driver's PIN.
    InsereCartao(Tlv("DF7D", "01") + Tlv("DF67", "0001") + Tlv("DF66", "0040") +
                 Tlv("DF60", "123456") + Tlv("DF6C", "020300"));
    Abertura();
    Parametros();
    const std::string linha = LinhaCreditoFrota();
    Responde(0, RegistrosConsultaDebito() + Registro('Q', B("019T0001" + linha)));
    Responde(0, RegistrosAprovacao());
    Inicia();
    host->Responde("12345");
    EXPECT_EQ(Paga(kFuncaoVendaFrota, "{TransacoesAdicionaisHabilitadas=3240}", "1000"), 0);
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    EXPECT_EQ(Resultados(1127), std::vector<std::string>{"MotDig,SenhaMot"});
    // The consumer code, "9" and the registration in 12 digits are the PIN's account.
    bool achou = false;
    // The sought text is 19, the length of the identification, and then its digits: 123456, 9 and
    // 000000012345. It is looked for inside the call because other arguments surround it.
    for (const auto& c : sim->Chamadas("PP_StartGetPIN"))
        achou = achou || c.find("191234569000000012345") != std::string::npos;
    EXPECT_TRUE(achou);
    const auto mensagens = Mostrados(CMD_MENSAGEM);
    EXPECT_NE(std::find(mensagens.begin(), mensagens.end(), "Digite a senha do motorista"),
              mensagens.end());
}

} // namespace

namespace {

// A stripe-read fleet card with one credit line.
void CartaoTarja(PinPadSimulado& sim) {
    InsereCartaoFrota(sim, Tlv("DF7D", "01") + Tlv("DF67", "0001") + Tlv("DF66", "00") +
                               Tlv("DF6C", "020300"));
}

TEST_F(NPTCTest, TheCancellationReadsTheCardAndSendsTheSalesData) {
    CartaoTarja(*sim);
    Abertura();
    Responde(0, RegistrosConsultaDebito());
    Responde(0, RegistrosAprovacao());
    Inicia();
    // The amount, the date as day, month and year, and the number of the sale being cancelled, in
    // the order the fields are collected.
    host->Responde("1000").Responde("27122026").Responde("445566");
    EXPECT_EQ(Paga(639, "", ""), 0);
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    // The one option of the card menu is taken without showing it.
    EXPECT_TRUE(MenusMostrados().empty());
    std::vector<int32_t> tipos;
    // Only these three field types are compared, so other collections on the way don't disturb the
    // check of the order.
    for (const auto& c : host->coletas)
        if (c.tipoCampo == 146 || c.tipoCampo == 515 || c.tipoCampo == 516)
            tipos.push_back(c.tipoCampo);
    EXPECT_EQ(tipos, (std::vector<int32_t>{146, 515, 516}));
    ASSERT_EQ(Pedidos().size(), 2u);
    // Request 0 is the consultation and request 1 the cancellation, which must carry the three
    // typed values unchanged.
    const auto cancelamento = CamposPedido(1);
    for (const char* campo : {"1000", "27122026", "445566"})
        EXPECT_NE(std::find(cancelamento.begin(), cancelamento.end(), campo), cancelamento.end())
            << campo;
}

// CONT:1 in a reply asks for another request, which sends that same text back in field 3; CONT:0
// ends the query. The products of a page are handed over as results, so those of both pages appear
// in order.
TEST_F(NPTCTest, TheHostProductsQueryFollowsItsContinuationAndHandsEveryPage) {
    Abertura();
    Responde(0, Registro('5', B("CONT:1;PRODX:id=1,idHost=101,dHost=GASOLINA;")));
    Responde(0, Registro('5', B("CONT:0;PRODX:id=2,idHost=102,dHost=DIESEL,R=07;")));
    Inicia();
    EXPECT_EQ(Paga(633, "", ""), 0);
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    const auto paginas = Operacoes("22");
    ASSERT_EQ(paginas.size(), 2u);
    ASSERT_GE(paginas[1].size(), 4u);
    EXPECT_EQ(paginas[0][3], "");
    EXPECT_EQ(paginas[1][3], "CONT:1");
    EXPECT_EQ(Resultados(1116), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(Resultados(1025), (std::vector<std::string>{"GASOLINA", "DIESEL"}));
    // Only the second product has an R field, and the first one gives no empty result in its
    // place.
    EXPECT_EQ(Resultados(1120), std::vector<std::string>{"07"});
    EXPECT_EQ(Resultados(1010), (std::vector<std::string>{"1", "1"}));
}

// The typed text goes out behind "PRODX:", and the products of the reply come back as results.
TEST_F(NPTCTest, ThePointOfSaleProductsQuerySendsTheTypedProducts) {
    Abertura();
    Responde(0, Registro('5', B("PRODX:id=7,idHost=107,dHost=ARLA;")));
    Responde(0, Registro('D', B("SEM DIRETIVAS")));
    Inicia();
    host->Responde("id=7,vu=100");
    EXPECT_EQ(Paga(634, "", ""), 0);
    const auto pedido = Operacoes("21");
    ASSERT_EQ(pedido.size(), 1u);
    ASSERT_GE(pedido[0].size(), 4u);
    EXPECT_EQ(pedido[0][3], "PRODX:id=7,vu=100");
    EXPECT_EQ(Resultados(1026), std::vector<std::string>{"7"});
    EXPECT_EQ(Resultados(1116), std::vector<std::string>{"107"});
    // A reply without the directives' record.
    NovoHost();
    // An empty entry sends an empty field, without the "PRODX:" prefix.
    host->Responde("");
    // The reply has only a message record, so there are no products to hand over and the query
    // fails with -42 although the server answered with success.
    EXPECT_EQ(Paga(634, "", ""), -42);
    ASSERT_EQ(Operacoes("21").size(), 2u);
    EXPECT_EQ(Operacoes("21")[1][3], "");
}

} // namespace

namespace {

// Two host products of one environment: the operator picks the one the sale is for.
TEST_F(NPTCTest, ASaleFromThePaymentFormMenuPicksTheHostProductOfItsEnvironment) {
    InsereCartao(BlocoVenda());
    Abertura();
    // The server's replies are queued once for both calls of Paga; the first call leaves at the
    // menu, so they serve the second.
    Responde(0, Registro('5', B("EU:2;EXP_QTD:2;PRODQ:1;")));
    const std::string linha = LinhaCreditoFrota();
    Responde(0, RegistrosConsultaDebito() +
                    Registro('Q', B("019T00"
                                    "01" +
                                    linha)) +
                    Registro('5', B("PRODX:id=1,idHost=101,dHost=GASOLINA COMUM,nSeq=1<#>"
                                    "id=1,idHost=102,dHost=GASOLINA ADITIVADA,nSeq=1;")));
    Responde(0, RegistrosAprovacao());
    const std::string parametros = "{VendaNPTC=1}{TransacoesAdicionaisHabilitadas=3240}";
    Inicia();
    host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    // A first look at the payment-form menu, left without a choice.
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(0, parametros, "330");
    ASSERT_FALSE(MenusMostrados().empty());
    // The option's number is read from the menu just shown and not written as a constant, because
    // its position depends on the options enabled.
    const std::string opcao = redes::NumeroOpcao(MenusMostrados()[0], "Cartao Ticket Car Smart");
    ASSERT_NE(opcao, "");
    NovoHost();
    // Repeated because the standing reply was given to the host that NovoHost has just replaced.
    host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    host->RespondeComando(CMD_MENU, opcao);
    host->Responde("GASOLINA").Responde("1").Responde("3").Responde("1,10").Responde("");
    // Menu answers are queued by command, apart from the typed ones: the first picks the payment
    // form, this one the second host product.
    host->RespondeComando(CMD_MENU, "2");
    host->Responde("12345").Responde("ABC1234");
    EXPECT_EQ(Paga(0, parametros, "330"), 0);
    for (const auto& e : host->erros)
        ADD_FAILURE() << e;
    const auto menus = MenusMostrados();
    // The payment form and the host products: with two products in the environment the choice is
    // the operator's, and 102 goes as the result.
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], "1:GASOLINA COMUM;2:GASOLINA ADITIVADA;");
    EXPECT_EQ(Resultados(1116), std::vector<std::string>{"102"});
}

} // namespace
