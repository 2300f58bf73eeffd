// The payer's documents of a correspondent payment through the C API: asked from the
// session's threshold on and sent before the version tag.
#include "banking/BaseCB.h"

namespace {

using namespace cb;

struct CasoPagador {
    const char* nome;
    bool limite;       // the session carried the threshold of 1000,00
    std::string valor; // the bill's value
    // Queued on the host in this order. An empty text stands for going back: it is answered with
    // COLETA_VOLTA, not as a blank entry.
    std::vector<std::pair<int32_t, std::string>> respostas;
    std::vector<std::string> campos; // the payment's fields after the documents block
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the struct's raw bytes.
void PrintTo(const CasoPagador& c, std::ostream* os) {
    *os << c.nome;
}

class PagadorCBTest : public BaseCB, public ::testing::WithParamInterface<CasoPagador> {};

TEST_P(PagadorCBTest, TheDocumentsAskedGoInThePayment) {
    const CasoPagador& c = GetParam();
    Abertura();
    // Field 75 is the threshold in cents, zero-padded to 12 digits: 000000100000 is 1000,00. The
    // cases pin the edge: a bill of 99999 is not asked for documents, one of exactly 100000 is.
    const Bytes h26 = RegistroH("26", {{30, "1"}, {75, "000000100000"}}, 87);
    Responde(0, SessaoAceita(2, 10, c.limite ? h26 : Bytes{}));
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(0, "100"));
    Responde(0, PagamentoAprovado(1));
    Inicia();
    Documento(kBarras1, "", c.valor);
    // "1" ends the entry of bills; "0" would go on to another one. The value handed next equals
    // the bill, so there is no change to give.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_COLETA_VALOR, c.valor);
    for (const auto& [comando, texto] : c.respostas)
        host->RespondeComando(comando, texto, texto.empty() ? COLETA_VOLTA : 0);
    EXPECT_EQ(PagaCB(702), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto p = PedidosCB("16");
    ASSERT_EQ(p.size(), 1u);
    const auto o = Operacao(p[0]);
    // Skips the bill count and the six fields of the single bill. What remains is the documents,
    // if asked, and then the version tag.
    EXPECT_EQ(std::vector<std::string>(o.begin() + 7, o.end()), c.campos);
    // The menu of payers may appear only in the cases that script answers for it, so an unexpected
    // question fails here too.
    EXPECT_EQ(host->ChamadasDe(CMD_MENU).empty(), c.respostas.empty());
}

// In the expected fields an 11-digit document goes with the prefix F and a 14-digit one with J.
const std::string kCpf = "12345678909", kCpf2 = "98765432100", kCnpj = "11222333000181";

INSTANTIATE_TEST_SUITE_P(
    Casos, PagadorCBTest,
    ::testing::Values(
        CasoPagador{"BelowTheThreshold", true, "99999", {}, {"VRS:001"}},
        CasoPagador{"NoThreshold", false, "500000", {}, {"VRS:001"}},
        CasoPagador{"SamePerson",
                    true,
                    "100000",
                    {{CMD_MENU, "1"}, {CMD_COLETA_CAMPO, kCpf}},
                    {"IDPROP:F" + kCpf, "IDPORT:F" + kCpf, "VRS:001"}},
        CasoPagador{"DifferentPersons",
                    true,
                    "150000",
                    {{CMD_MENU, "2"}, {CMD_COLETA_CAMPO, kCpf}, {CMD_COLETA_CAMPO, kCpf2}},
                    {"IDPROP:F" + kCpf, "IDPORT:F" + kCpf2, "VRS:001"}},
        CasoPagador{"Company",
                    true,
                    "150000",
                    {{CMD_MENU, "3"}, {CMD_COLETA_CAMPO, kCnpj}, {CMD_COLETA_CAMPO, kCpf2}},
                    {"IDPROP:J" + kCnpj, "IDPORT:F" + kCpf2, "VRS:001"}},
        // Back at a document returns to the menu, and nothing of the first choice stays.
        CasoPagador{"BackReturnsToTheMenu",
                    true,
                    "150000",
                    {{CMD_MENU, "2"},
                     {CMD_COLETA_CAMPO, kCpf},
                     {CMD_COLETA_CAMPO, ""},
                     {CMD_MENU, "1"},
                     {CMD_COLETA_CAMPO, kCpf2}},
                    {"IDPROP:F" + kCpf2, "IDPORT:F" + kCpf2, "VRS:001"}}),
    [](const auto& info) { return std::string(info.param.nome); });

} // namespace
