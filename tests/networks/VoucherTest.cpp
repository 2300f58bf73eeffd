// Voucher purchase through the C API: the scripted host runs functions 625 to 628 against
// the loopback server; the tests check the requests the server received, the results the
// host was handed and the supplier table kept in the key store. The readers of the replies
// are checked on their own below.
#include "networks/Voucher.h"

#include "CliNavro.h"
#include "foundation/biblsalvadados.h"
#include "messages/AuxiliarRespostas.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace aux;

// Captures the code and the bytes by value, since the server calls the lambda later, when the
// arguments of Com are gone. The reply is built from the request it answers, so one generator can
// stand at any place in a script.
GeradorResposta Com(uint8_t codigo, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, codigo, dados); };
}

// Two suppliers: "0001" asks a product code and the client, up to 3 products; "0002" asks
// neither, one product.
const std::string kFornecedor1 = std::string("0001") + "S" + "Fornecedor Um       " + "3" + "S";
// Both flags differ from supplier 1 and from each other in case: the "n" comes back as result 1129
// and the "N" as 739, so swapping the two would show. The name is padded on both sides to 20
// characters, to check that both ends are trimmed.
const std::string kFornecedor2 = std::string("0002") + "n" + "  Fornecedor Dois   " + "1" + "N";
// Layout: an 8-character version, a two-digit count, then records of 27 characters (4 + 1 + 20 + 1
// + 1). Here that is 10 + 2 * 27 = 64 characters. The version is what the purchase sends back
// after "VRSTAB:".
const std::string kTabela = "V0000001" + std::string("02") + kFornecedor1 + kFornecedor2;

// The table travels in a 'Q' record behind the prefix "021H20", which the reader uses to tell it
// from other 'Q' records.
Bytes RespostaTabela(const std::string& tabela = kTabela) {
    return Registro('Q', B("021H20" + tabela));
}
// Two products parted by "<#>". The length of the list matters to the tests: once both are chosen,
// no further product is offered. The readers keep the "PRODX:" tag, while the host gets the text
// without it.
const std::string kProdutos = "PRODX:id=P1,dHost=Recarga 10<#>id=P2,dHost=Recarga 20";
// Puts another field before "PRODX:" and a ";" after the list, so the reader has to find the tag
// and stop at the separator. Without questions the 'Q' record is left out altogether.
Bytes RespostaProdutos(const std::string& perguntas = "") {
    Bytes r = Registro('5', B("CONT:0;" + kProdutos + ";"));
    if (!perguntas.empty()) r = r + Registro('Q', B("038" + perguntas));
    return r;
}

// Members are destroyed in reverse order, so the temporary folder outlives the server and the
// host. A test must call Prepara before it scripts the host, because the pointer is null until
// then.
class VoucherApiTest : public ::testing::Test {
  protected:
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    // fecha: the server drops the link on the request after the replies.
    void Prepara(const std::vector<GeradorResposta>& respostas, const std::string& ini = "",
                 bool fecha = false) {
        // The script is strictly sequential: the opening first, then one received request for each
        // reply. The number of replies a test passes is therefore the number of service requests
        // it expects to be answered.
        servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
        for (const auto& r : respostas)
            servidor.Recebe().Responde(r);
        if (fecha) servidor.Recebe().Fecha();
        // The server starts before the API is configured, because the configuration needs the port
        // it listens on.
        servidor.Inicia();
        // ASSERT_EQ returns from the enclosing function with no value, so Prepara has to stay
        // void.
        ASSERT_EQ(
            ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";", ini),
            0);
        NovoHost();
    }
    // The API takes writable character pointers, hence the local strings and valor passed by
    // value. The amount of 1000 is just the argument of the call: the cancellation test sees 1500
    // sent, taken from the host's answers.
    int32_t Executa(int32_t codigo, std::string valor = "1000") {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER", vazio;
        return EfetuaPagamentoAAIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                         hora.data(), operador.data(), vazio.data(), vazio.data());
    }
    // The fields of the service requests after the opening, ADM field left out.
    std::vector<std::vector<std::string>> Pedidos() const {
        // Reduces each request to the fields the tests compare. Requests whose first field is not
        // "135" are dropped, which keeps the opening out of the list.
        std::vector<std::vector<std::string>> p;
        for (const auto& r : servidor.RecebidasSemServico49()) {
            auto campos = Campos(r.quadro);
            if (campos.empty() || campos[0] != "135") continue;
            std::vector<std::string> semAdm{campos[0]};
            // Starts at 2 to step over field 1, the ADM field. Untagged fields are then copied up
            // to the first one holding a colon. Empty fields are kept, so a product query without
            // a code ends in "": {"135", "92", "01", "0002", ""}.
            std::size_t i = 2;
            for (; i < campos.size() && campos[i].rfind("ADM:", 0) != 0 &&
                   campos[i].find(':') == std::string::npos;
                 ++i)
                semAdm.push_back(campos[i]);
            // Tagged fields up to the trailer.
            for (; i < campos.size(); ++i)
                if (campos[i].rfind("PRODX:", 0) == 0 || campos[i].rfind("ICLIENT:", 0) == 0 ||
                    campos[i].rfind("VRSTAB:", 0) == 0)
                    semAdm.push_back(campos[i]);
            p.push_back(semAdm);
        }
        return p;
    }
    // Keeps the order in which the host received the results, since the outer loop walks them. The
    // type list is just a filter: a new result type has to be added here before a test can see it.
    std::vector<std::pair<int32_t, std::string>> Resultados() const {
        std::vector<std::pair<int32_t, std::string>> r;
        for (const auto& c : host->resultados)
            for (int32_t t : {1080, 1081, 1129, 739, 1122, 1115, 1128})
                if (c.tipoCampo == t) r.emplace_back(c.tipoCampo, c.texto);
        return r;
    }
    // Looks for a part of the text in the data of every collected command, whichever command
    // carried it.
    bool Exibiu(const std::string& texto) const {
        for (const auto& c : host->coletas)
            if (c.dados.find(texto) != std::string::npos) return true;
        return false;
    }
    // One registered host at a time: the old one leaves before the new one comes.
    void NovoHost() {
        // The reset is needed: assigning the result of make_unique directly would construct the
        // new host while the old one still existed.
        host.reset();
        host = std::make_unique<HostRoteirizado>();
    }
    std::string TabelaGuardada() const {
        char t[4096] = {};
        const int32_t n = LeDadosVoucher(t, sizeof t);
        // The string is built from the returned length. Zero or a negative result gives an empty
        // string, which the tests read as no table kept.
        return std::string(t, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
};

using Campos_ = std::vector<std::string>;

// Five replies serve two purchases: table, products and approval for the first, products and
// approval for the second. A second table query would take the products' reply and shift the rest
// of the script.
TEST_F(VoucherApiTest, PurchaseFromTheMenuThenTheStoredTableServesTheNextCall) {
    Prepara({Com(0, RespostaTabela()), Com(0, RespostaProdutos()), Com(0, RegistrosAprovacao()),
             Com(0, RespostaProdutos()), Com(0, RegistrosAprovacao())});
    // "2" picks supplier "0002" and "1" its first product. This supplier allows one product and
    // asks neither code nor client, so no other answers are needed.
    host->RespondeComando(CMD_MENU, "2").RespondeComando(CMD_MENU, "1");
    ASSERT_EQ(Executa(625), 0);
    EXPECT_TRUE(host->erros.empty());
    // The menu lists the trimmed names in table order.
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_GE(menus.size(), 1u);
    EXPECT_EQ(menus[0].dados, "1:Fornecedor Um;2:Fornecedor Dois;");
    EXPECT_EQ(TabelaGuardada(), kTabela);
    auto p = Pedidos();
    // The third field tells the requests apart: "00" asks for the table, "01" for the products and
    // "02" is the purchase.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], (Campos_{"135", "92", "00"}));
    EXPECT_EQ(p[1], (Campos_{"135", "92", "01", "0002", ""}));
    // Six fields mean there is no "ICLIENT:" between the products and the table version, as
    // supplier "0002" does not ask for the client.
    ASSERT_EQ(p[2].size(), 6u);
    EXPECT_EQ((Campos_{p[2][0], p[2][1], p[2][2], p[2][3]}), (Campos_{"135", "92", "02", "0002"}));
    EXPECT_EQ(p[2][4].rfind("PRODX:", 0), 0u);
    EXPECT_EQ(p[2][5], "VRSTAB:V0000001");
    EXPECT_EQ(host->resultados.empty(), false);

    // The second call: no table query.
    NovoHost();
    host->RespondeComando(CMD_MENU, "2").RespondeComando(CMD_MENU, "1");
    ASSERT_EQ(Executa(625), 0);
    p = Pedidos();
    // The server's list goes on across both calls: three requests from the first and two from the
    // second, so indexes 3 and 4 belong to the second.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[3][2], "01");
    EXPECT_EQ(p[4][2], "02");
}

// The denial's code 51 comes back as the result of the call, and its 'H' text beginning with "PB"
// marks the stored table stale. The next call must then send "00" although a table had been
// loaded.
TEST_F(VoucherApiTest, APurchaseDeniedWithPbMakesTheNextMenuAskAgain) {
    Prepara({Com(0, RespostaTabela()), Com(0, RespostaProdutos()),
             Com(51, Registro('H', B("PB TABELA DESATUALIZADA"))), Com(0, RespostaTabela())});
    host->RespondeComando(CMD_MENU, "2").RespondeComando(CMD_MENU, "1");
    EXPECT_EQ(Executa(625), 51);
    NovoHost();
    // Cancelling the supplier menu is enough here, because the table has to be fetched before that
    // menu can be shown. The fourth reply serves that fetch.
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    Executa(625);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3], (Campos_{"135", "92", "00"}));
}

// Tables the menu cannot take: an empty menu ("Dados Invalidos", -100), nothing kept.
TEST_F(VoucherApiTest, AMalformedTableGivesAnEmptyMenuAndIsNotKept) {
    // In the first case the count 03 calls for 10 + 81 = 91 characters but the table has 64. The
    // "00" case stands last because its table is kept, and a kept table could spoil the
    // empty-store checks of the others.
    const std::string casos[] = {
        "V0000001"
        "03" +
            kFornecedor1 + kFornecedor2, // a record past the table
        "V0000001"
        "0x" +
            kFornecedor1, // a count that is not two digits
        "V0000001"
        "00", // no supplier
    };
    std::vector<GeradorResposta> respostas;
    for (const auto& t : casos)
        respostas.push_back(Com(0, RespostaTabela(t)));
    // One reply for each case: every call must query again, as none finds a usable table left by
    // the one before.
    Prepara(respostas);
    for (const auto& t : casos) {
        SCOPED_TRACE(t);
        NovoHost();
        EXPECT_EQ(Executa(625), -100);
        EXPECT_TRUE(Exibiu("Dados Invalidos"));
        EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
        // Characters 8 and 9 are the count. A table with "00" suppliers is well formed, so it is
        // kept even though its menu is empty; the other two leave the store empty.
        EXPECT_EQ(TabelaGuardada(), t.substr(8, 2) == "00" ? t : "");
    }
}

// Supplier "0001" allows three products but the reply lists two, so the purchase ends when the
// list runs out, not at the limit. Each product costs its own query with its own code, which makes
// four requests in all.
TEST_F(VoucherApiTest, ProductCodeAskedAgainForAnotherProductAndTheClientIdentification) {
    Prepara({Com(0, RespostaTabela()), Com(0, RespostaProdutos()), Com(0, RespostaProdutos()),
             Com(0, RegistrosAprovacao())});
    host->RespondeComando(CMD_MENU, "1")
        .RespondeComando(CMD_COLETA_CAMPO, "7890000000001")
        .RespondeComando(CMD_MENU, "1")
        .RespondeComando(CMD_PERGUNTA_SIM_NAO, "0") // another product: a new code first
        .RespondeComando(CMD_COLETA_CAMPO, "7890000000002")
        .RespondeComando(CMD_MENU, "1") // both products chosen: no more question
        .RespondeComando(CMD_OBTEM_CAMPO, "C");
    ASSERT_EQ(Executa(625), 0);
    // The streamed message is evaluated just when the check fails, so erros[0] is read when the
    // list has an element.
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1], (Campos_{"135", "92", "01", "0001", "7890000000001"}));
    EXPECT_EQ(p[2], (Campos_{"135", "92", "01", "0001", "7890000000002"}));
    EXPECT_EQ(p[3].back(), "VRSTAB:V0000001");
    // The client goes right before the table version, which closes the compared fields.
    EXPECT_EQ(p[3][p[3].size() - 2], "ICLIENT:C");
}

// Supplier "0001" normally asks for a product code. With the setting at 0 the query still goes
// out, with its code field empty. Cancelling the product menu ends the call before a purchase, so
// two replies suffice.
TEST_F(VoucherApiTest, WithoutColetaCodigoProdutoTheCodeIsNotAsked) {
    Prepara({Com(0, RespostaTabela()), Com(0, RespostaProdutos())},
            "[Voucher]\r\nColetaCodigoProduto=0\r\n");
    host->RespondeComando(CMD_MENU, "1").RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    Executa(625);
    EXPECT_TRUE(host->ChamadasDe(CMD_COLETA_CAMPO).empty());
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1], (Campos_{"135", "92", "01", "0001", ""}));
}

// The host's purchase: supplier, products and client from silent fields; "VRSTAB:" only
// after a table was loaded in the process, "ICLIENT:" only with a client.
struct CasoCompraHost {
    // An empty text means the host gives no client, and the request must then carry no "ICLIENT:"
    // field.
    const char* cliente;
    bool tabelaAntes;
    Campos_ esperado;
};
class CompraHostVoucherTest : public VoucherApiTest,
                              public ::testing::WithParamInterface<CasoCompraHost> {};

TEST_P(CompraHostVoucherTest, TheHostsPurchase) {
    const CasoCompraHost& c = GetParam();
    std::vector<GeradorResposta> r;
    // The replies have to be pushed in the order of the requests: the table query of the earlier
    // call comes before the purchase.
    if (c.tabelaAntes) r.push_back(Com(0, RespostaTabela()));
    r.push_back(Com(0, RegistrosAprovacao()));
    Prepara(r);
    // Loads the table through a menu call that is cancelled at the supplier choice. The new host
    // then starts with an empty script for the purchase itself.
    if (c.tabelaAntes) {
        host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
        Executa(625);
        NovoHost();
    }
    // The answers are taken in order: supplier, products, client. Swapping two lines would put a
    // value in the wrong field.
    host->RespondeComando(CMD_OBTEM_CAMPO, "0002")
        .RespondeComando(CMD_OBTEM_CAMPO, "id=P1,Q=1")
        .RespondeComando(CMD_OBTEM_CAMPO, c.cliente);
    EXPECT_EQ(Executa(627), 0);
    auto p = Pedidos();
    ASSERT_FALSE(p.empty());
    // The last request is compared because the earlier menu call, when there is one, adds a table
    // query in front.
    EXPECT_EQ(p.back(), c.esperado);
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, CompraHostVoucherTest,
    ::testing::Values(
        CasoCompraHost{"", false, {"135", "92", "02", "0002", "PRODX:id=P1,Q=1"}},
        CasoCompraHost{"C", false, {"135", "92", "02", "0002", "PRODX:id=P1,Q=1", "ICLIENT:C"}},
        CasoCompraHost{
            "", true, {"135", "92", "02", "0002", "PRODX:id=P1,Q=1", "VRSTAB:V0000001"}}));

TEST_F(VoucherApiTest, TheCancellationSendsDayAndMonthOnly) {
    Prepara({Com(0, RegistrosAprovacao())});
    // The engine's date check takes today and the two days before.
    const std::time_t agora = std::time(nullptr);
    // Holds the 8 digits of day, month and year plus the terminator. The date is computed at run
    // time because a fixed one would fall out of the accepted range.
    char hoje[16];
    std::strftime(hoje, sizeof hoje, "%d%m%Y", std::localtime(&agora));
    host->Responde("SUP1").Responde("1500").Responde(hoje).Responde("998877");
    EXPECT_EQ(Executa(628), 0);
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 1u);
    // The host types the full date but the first four digits are sent: 27122026 would go out as
    // "2712". The order also changes, with 998877 typed last and sent first.
    EXPECT_EQ(p[0], (Campos_{"135", "92", "03", "998877", std::string(hoje, 4), "1500"}));
}

TEST_F(VoucherApiTest, TheSupplierListAndTheProductQueryForTheHost) {
    Prepara({Com(0, RespostaTabela()), Com(0, RespostaProdutos("1Pergunta"))});
    // The supplier is chosen, then the product code is left empty. The query is still sent, with
    // an empty last field, even though "0001" is a supplier that asks for a code.
    host->RespondeComando(CMD_OBTEM_CAMPO, "0001").RespondeComando(CMD_OBTEM_CAMPO, "");
    EXPECT_EQ(Executa(626), 0);
    // Five results for each supplier in table order, then the products and the questions. The
    // products lose the 6 characters of "PRODX:" and the questions their "038" prefix.
    EXPECT_EQ(Resultados(),
              (std::vector<std::pair<int32_t, std::string>>{{1080, "0001"},
                                                            {1081, "Fornecedor Um"},
                                                            {1129, "S"},
                                                            {739, "S"},
                                                            {1122, "3"},
                                                            {1080, "0002"},
                                                            {1081, "Fornecedor Dois"},
                                                            {1129, "n"},
                                                            {739, "N"},
                                                            {1122, "1"},
                                                            {1115, kProdutos.substr(6)},
                                                            {1128, "1Pergunta"}}));
    const auto p = Pedidos();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1], (Campos_{"135", "92", "01", "0001", ""}));
}

// The error paths of the queries and the purchase.
struct CasoFalha {
    // Becomes the name of the test instance, so it must be unique and hold characters valid in a
    // test name.
    const char* nome;
    int32_t codigo;
    std::vector<GeradorResposta> respostas;
    std::vector<std::string> campos; // silent-field answers
    int32_t esperado;
    const char* texto;               // shown, or ""
    bool semResposta = false;        // the last request gets no reply
    std::vector<int32_t> resultados; // the host's answers to the results, in order
};
class FalhaVoucherTest : public VoucherApiTest, public ::testing::WithParamInterface<CasoFalha> {};

TEST_P(FalhaVoucherTest, ResultAndText) {
    const CasoFalha& c = GetParam();
    // With semResposta the server closes the link on the request that follows the listed replies.
    // With an empty list that is the first request after the opening.
    Prepara(c.respostas, "", c.semResposta);
    for (const auto& t : c.campos)
        host->RespondeComando(CMD_OBTEM_CAMPO, t);
    for (int32_t r : c.resultados)
        host->RespondeResultado(r);
    EXPECT_EQ(Executa(c.codigo), c.esperado);
    // An empty text skips the check; it does not assert that nothing was shown.
    if (*c.texto) {
        EXPECT_TRUE(Exibiu(c.texto));
    }
}

// The server's code reaches the caller differently by function: 12 on the table query of 625 gives
// -100, 7 on the product query of 626 gives -40, while the purchase of 627 returns its 5
// unchanged. A lost reply gives -5 in both 626 and 627.
INSTANTIATE_TEST_SUITE_P(
    Tabela, FalhaVoucherTest,
    ::testing::Values(
        // The dynamic menu ends on any failure of its builder with -100.
        CasoFalha{"TabelaRecusada",
                  625,
                  {Com(12, Registro('D', B("SEM FORNECEDORES")))},
                  {},
                  -100,
                  "SEM FORNECEDORES",
                  false,
                  {}},
        CasoFalha{
            "SemFornecedorHost", 626, {Com(0, RespostaTabela())}, {"", ""}, -20, "", false, {}},
        CasoFalha{"ConsultaRecusada",
                  626,
                  {Com(0, RespostaTabela()), Com(7, Registro('D', B("FORNECEDOR INATIVO")))},
                  {"0001", ""},
                  -40,
                  "FORNECEDOR INATIVO",
                  false,
                  {}},
        CasoFalha{"CompraRecusada",
                  627,
                  {Com(5, Registro('D', B("NEGADA")))},
                  {"0002", "id=P1", ""},
                  5,
                  "NEGADA",
                  false,
                  {}},
        CasoFalha{
            "ConsultaSemResposta", 626, {Com(0, RespostaTabela())}, {"0001", ""}, -5, "", true, {}},
        CasoFalha{"CompraSemResposta", 627, {}, {"0002", "id=P1", ""}, -5, "", true, {}},
        // The approval refused by the host at its first result after the final step's.
        CasoFalha{"CompraRecusadaPeloHost",
                  627,
                  {Com(0, RegistrosAprovacao())},
                  {"0002", "id=P1", ""},
                  -2,
                  "",
                  false,
                  {0, -1}}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- The readers ----

Bytes Resposta(const Bytes& registros) {
    return registros;
}

TEST(LeituraVoucher, TheTableIsTakenWholeOrNotAtAll) {
    char tabela[kTamanhoTabelaVoucher + 1];
    // A 'Q' record with another prefix comes first, so the reader must go past it instead of
    // taking the first 'Q'.
    Bytes r = Resposta(Registro('Q', B("021H10nada")) + RespostaTabela());
    EXPECT_EQ(LeTabelaRespostaVoucher(r.data(), static_cast<int32_t>(r.size()), tabela),
              static_cast<int32_t>(kTabela.size()));
    EXPECT_EQ(std::string(tabela), kTabela);
    // Over 2048 characters: refused, not cut.
    r = RegistroX('Q', B("021H20" + std::string(2049, '1')));
    EXPECT_EQ(LeTabelaRespostaVoucher(r.data(), static_cast<int32_t>(r.size()), tabela), -1);
    EXPECT_STREQ(tabela, "");
    // The longest table accepted, with one more place in the buffer for the terminator. The reader
    // checks the size and not the content: a run of '1' passes here, and judging the records is
    // left to QuantidadeFornecedoresVoucher.
    r = RegistroX('Q', B("021H20" + std::string(2048, '1')));
    EXPECT_EQ(LeTabelaRespostaVoucher(r.data(), static_cast<int32_t>(r.size()), tabela), 2048);
    // A malformed reply holds no table.
    r = Bytes{9, 'Q', '0'};
    // Zero means no table was found, as opposed to -1 for a table that was found but refused.
    EXPECT_EQ(LeTabelaRespostaVoucher(r.data(), static_cast<int32_t>(r.size()), tabela), 0);
}

// Zero covers both an empty text and a valid table with count "00"; -1 means malformed. The cut
// record has 26 of its 27 characters, " 1" shows that a space is no digit in the count, and
// "V00000" is shorter than the 10-character header.
TEST(LeituraVoucher, SupplierCounts) {
    struct Caso {
        std::string tabela;
        int32_t quantidade;
    };
    const Caso casos[] = {
        {kTabela, 2},
        {"", 0},
        {"V0000001"
         "00",
         0},
        {"V0000001"
         "01" +
             kFornecedor1.substr(0, 26),
         -1},
        {"V0000001"
         " 1" +
             kFornecedor1,
         -1},
        {"V00000", -1},
        {"V0000001"
         "01" +
             kFornecedor1 + std::string(2048, ' '),
         -1}, // over 2048
    };
    for (const Caso& c : casos)
        EXPECT_EQ(
            QuantidadeFornecedoresVoucher(c.tabela.data(), static_cast<int32_t>(c.tabela.size())),
            c.quantidade)
            << c.tabela;
}

TEST(LeituraVoucher, ProductTextsOverTheirLimitsAreRefused) {
    char produtos[kTamanhoTextoVoucher + 1], perguntas[kTamanhoTextoVoucher + 1];
    Bytes r = RespostaProdutos("1Qual?");
    ASSERT_EQ(
        LeProdutosRespostaVoucher(r.data(), static_cast<int32_t>(r.size()), produtos, perguntas),
        0);
    // The text returned keeps the "PRODX:" tag but not the closing ";".
    EXPECT_EQ(std::string(produtos), kProdutos);
    EXPECT_STREQ(perguntas, "1Qual?");
    // The tag counts towards the limit: 6 + 1019 = 1025 characters. The questions below are also
    // 1025 long, not counting their "038" prefix. Either text over its limit makes the whole read
    // return -1.
    r = RegistroX('5', B("PRODX:" + std::string(1019, 'a') + ";"));
    EXPECT_EQ(
        LeProdutosRespostaVoucher(r.data(), static_cast<int32_t>(r.size()), produtos, perguntas),
        -1);
    r = RegistroX('Q', B("038" + std::string(1025, 'p')));
    EXPECT_EQ(
        LeProdutosRespostaVoucher(r.data(), static_cast<int32_t>(r.size()), produtos, perguntas),
        -1);
}

// This answer decides whether the next menu fetches the table again. "PB" alone is enough, the
// same start followed by 84 spaces (86 characters) is too long, and "XPB" shows that the two
// letters must open the text.
TEST(LeituraVoucher, OnlyAShortHRecordBeginningWithPbMarksTheTableStale) {
    Bytes r = Registro('H', B("PB"));
    EXPECT_EQ(TabelaDesatualizadaVoucher(r.data(), static_cast<int32_t>(r.size())), 1);
    r = Registro('H', B("PB" + std::string(84, ' ')));
    EXPECT_EQ(TabelaDesatualizadaVoucher(r.data(), static_cast<int32_t>(r.size())), 0);
    r = Registro('H', B("XPB"));
    EXPECT_EQ(TabelaDesatualizadaVoucher(r.data(), static_cast<int32_t>(r.size())), 0);
}

} // namespace
