// The identified deposit through the C API: the four modalities against the account query,
// the payee confirmation, the cheques and the re-send without the ones the bank refuses.
#include "banking/BaseCB.h"

#include <algorithm>

namespace {

using namespace cb;

const std::string kHabilita = "{TransacoesAdicionaisHabilitadas=3370}";
// The key a request carries for the account, built from the pieces the tests type. The account is
// typed as 123456 and expected here zero-filled to thirteen digits, 0000000123456, so the typed
// answers and this constant must change together.
const std::string kChave = "237"
                           "1234"
                           "5"
                           "0000000123456"
                           "12";
// Twenty characters counting the final blank. The request in the modality test is compared with
// the whole constant, so the blank must survive the trip from the reply to the deposit.
const std::string kId = "ID-DEPOSITANTE-0001 ";

// The group-3 parameters: the deposit's cash and cheque flags.
Bytes Parametros(const std::string& flags) {
    // The two flags sit at offset 27, right after the three digits at 24: cash first, then
    // cheques. "10" leads to a cash value only, "01" to cheques only, "11" to both.
    return RegistroH("09", {{24, "000"}, {27, flags}}, 40);
}

// The account reply's 'A' record: the depositor's identification and the account.
Bytes Conta(std::size_t tamanho = 60) {
    std::string a = "XX32" + kId +
                    "237"
                    "1234"
                    "5"
                    "0000000123456"
                    "12"
                    "FAVORECIDO";
    // The text above is 57 characters long, so 60 adds three blanks and 82 adds twenty-five. A
    // size below 57 would cut the payee's name.
    a.resize(tamanho, ' ');
    return Registro('A', B(a));
}

Bytes Aprovado() {
    // The fields adjoin: twelve digits from 16, NSU001 from 28 and 001 from 34, which ends at 37.
    // A longer value in one would run into the next.
    return RegistroH("33", {{16, "000000054321"}, {28, "NSU001"}, {34, "001"}}, 37) +
           Registro('Z', B("CONF-DEP")) + Registro('I', B("VIA CLIENTE DEP")) + Registro('/', {}) +
           Registro('I', B("VIA LOJA DEP"));
}

// The restriction reply: per cheque its entry, refused when it begins with its own number.
Bytes Restricao(const std::vector<bool>& recusados, int32_t quantidade = -1) {
    // The count comes from the vector unless quantidade is given, which lets a test announce a
    // number that disagrees with the entries that follow.
    char n[4];
    std::snprintf(n, sizeof n, "%02d",
                  quantidade < 0 ? static_cast<int32_t>(recusados.size()) : quantidade);
    std::string a = std::string("XX33") + n;
    for (std::size_t i = 0; i < recusados.size(); ++i) {
        char e[16];
        // An accepted cheque gets 00, a refused one its position counted from 1. For {false, true}
        // the record reads XX33, 02, 00RESTRICAO..., 02RESTRICAO...
        std::snprintf(e, sizeof e, "%02zu", recusados[i] ? (i + 1) % 100 : 0);
        a += std::string(e) + "RESTRICAO...";
    }
    return Registro('A', B(a));
}

// Thirty digits after a two-character prefix, different for each i so that a test can tell which
// cheque a text names. Requests carry the digits alone, hence the substr(2) in the expectations.
std::string Cheque(int32_t i) {
    char t[40];
    std::snprintf(t, sizeof t, "0:%030d", 100 + i);
    return t;
}

// Each test first queues the server's replies in the order the requests will arrive, then calls
// Inicia, queues the operator's answers and runs the operation. The checks afterwards read what
// the host was asked and what went into the ledger.
class DepositoIdentificadoCBTest : public BaseCB {
  protected:
    int32_t MenuCB() { return ChamaMenuCB(kHabilita); }
    // Modality 1 with the account typed.
    void PorNome() {
        // The first 2 picks the deposit in the top menu and the 1 picks the modality, so this
        // helper suits only tests that go through MenuCB.
        host->Responde("2").Responde("1").Responde("JOSE DA SILVA");
        for (const char* t : {"237", "1234", "5", "123456", "12"})
            host->Responde(t);
    }
    // Queues a yes ("0") before each cheque but not the answer that ends the list, which the
    // caller adds. Values rise by one cent, so two cheques give 5000 + 5001 = 10001.
    void Cheques(int32_t n, int64_t valor = 5000) {
        for (int32_t i = 0; i < n; ++i)
            host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0")
                .RespondeComando(CMD_COLETA_CHEQUE, Cheque(i))
                .RespondeComando(CMD_COLETA_VALOR, std::to_string(valor + i));
    }
    std::vector<std::string> Pedido(const std::string& subcodigo, std::size_t i = 0) const {
        const auto p = PedidosCB(subcodigo);
        // With fewer than i + 1 requests the result is empty, not an error, so callers assert the
        // size before they index it.
        return i < p.size() ? Operacao(p[i]) : std::vector<std::string>{};
    }
    // The position of the first request of a subcode and of the first undo in the ledger.
    int32_t Posicao(uint8_t mensagem, const std::string& subcodigo, int32_t ordem = 0) const {
        const auto l = Livro();
        // ordem goes down only on entries that pass the earlier conditions, because && stops at
        // the first false one. It therefore counts matches: 1 finds the second. An empty subcodigo
        // matches any entry.
        for (std::size_t i = 0; i < l.size(); ++i)
            if (l[i].mensagem == mensagem && (subcodigo.empty() || l[i].Subcodigo() == subcodigo) &&
                ordem-- == 0)
                return static_cast<int32_t>(i);
        return -1;
    }
};

// One way of identifying the deposit: the answers typed, the fields expected in the account query
// and the length of the account reply. For the modalities that type an account, consulta leaves
// out the key, which the test appends.
struct CasoModalidade {
    const char* nome;
    bool funcao322;
    std::vector<std::string> respostas;
    std::vector<std::string> consulta;
    std::size_t registroA;
};

class ModalidadeDepositoCBTest : public DepositoIdentificadoCBTest,
                                 public ::testing::WithParamInterface<CasoModalidade> {};

TEST_P(ModalidadeDepositoCBTest, QueriesTheAccountAndDepositsTheCash) {
    const CasoModalidade& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros("10"));
    Responde(0, Conta(c.registroA));
    Responde(0, Aprovado());
    // The confirmation needs its own opening, because it leaves only when Finaliza runs, after the
    // deposit has ended.
    Abertura();
    Responde(0, {}); // the confirmation
    Inicia();
    if (!c.funcao322) host->Responde("2"); // the top menu's deposit
    for (const auto& r : c.respostas)
        host->Responde(r);
    host->RespondeComando(CMD_COLETA_VALOR, "10000").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    // The payee question depends on the length of the account record: the same name is present at
    // 60, but only 82 brings the second question.
    if (c.registroA == 82) host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(c.funcao322 ? PagaCB(322) : MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    auto consulta = c.consulta;
    // Only the name and code cases have 01 at index 2. The card and bill cases have a typed number
    // there and expect no key.
    if (consulta.size() > 2 && consulta[2] == "01") consulta.push_back(kChave);
    EXPECT_EQ(Pedido("32"), consulta);
    const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    ASSERT_EQ(perguntas.size(), c.registroA == 82 ? 2u : 1u);
    EXPECT_NE(perguntas[0].dados.find("R$ 100,00"), std::string::npos);
    if (c.registroA == 82) {
        EXPECT_NE(perguntas[1].dados.find("FAVORECIDO"), std::string::npos);
    }
    const std::string nome = c.respostas.size() > 1 && c.respostas[0] == "1" ? c.respostas[1] : "";
    // The key is expected in all cases, though the card and bill ones never type an account: there
    // it can only come from the account reply. The last fields are cash, cheque total, cheque
    // count and version.
    EXPECT_EQ(Pedido("33"), (std::vector<std::string>{"10000", "01", kChave, "N", "", nome, kId,
                                                      "10000", "", "0", "VRS:001"}));
    EXPECT_EQ(Resultados(614), std::vector<std::string>{"NSU001"});
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
}

// The last case repeats the code one with the longer reply, so only the payee question differs.
// The names become test names, which must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Casos, ModalidadeDepositoCBTest,
    ::testing::Values(CasoModalidade{"nome_322",
                                     true,
                                     {"1", "JOSE DA SILVA", "237", "1234", "5", "123456", "12"},
                                     {"1", "JOSE DA SILVA", "01"},
                                     60},
                      CasoModalidade{"codigo",
                                     false,
                                     {"2", "998877", "237", "1234", "5", "123456", "12"},
                                     {"2", "998877", "01"},
                                     60},
                      CasoModalidade{"cartao_digitado",
                                     false,
                                     {"3", "2", "998877", "12345", "01", "02"},
                                     {"3", "2", "998877", "12345", "01", "02"},
                                     60},
                      CasoModalidade{"fatura_digitada",
                                     false,
                                     {"4", "2", "5555666677778888"},
                                     {"4", "2", "5555666677778888"},
                                     60},
                      CasoModalidade{"favorecido_82",
                                     false,
                                     {"2", "998877", "237", "1234", "5", "123456", "12"},
                                     {"2", "998877", "01"},
                                     82}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST_F(DepositoIdentificadoCBTest, RefusedChequesAreLeftOutAndTheDepositGoesAgain) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros("11"));
    Responde(0, Conta());
    Responde(0, Restricao({false, true}));
    Responde(0, {}); // the undo of the first deposit
    Responde(0, Aprovado());
    Inicia();
    PorNome();
    host->RespondeComando(CMD_COLETA_VALOR, "0");
    Cheques(2);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1"); // no third cheque
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // the total
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // go on without the refused one
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // the new total
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    // Two cheques accepted, the third declined, the total, the refusal and the new total: indexes
    // 0 to 5 below follow this order.
    ASSERT_EQ(perguntas.size(), 6u);
    EXPECT_NE(perguntas[3].dados.find("R$ 100,01"), std::string::npos);
    const std::string& recusa = perguntas[4].dados;
    EXPECT_NE(recusa.find("CMC7: " + Cheque(1).substr(2)), std::string::npos) << recusa;
    EXPECT_EQ(recusa.find(Cheque(0).substr(2)), std::string::npos);
    EXPECT_NE(perguntas[5].dados.find("R$ 50,00"), std::string::npos);
    const auto primeiro = Pedido("33", 0);
    ASSERT_GE(primeiro.size(), 10u);
    EXPECT_EQ(primeiro[7], "");      // no cash
    EXPECT_EQ(primeiro[8], "10001"); // both cheques
    EXPECT_EQ(primeiro[9], "2");
    // The re-send is not a copy with one cheque removed: the identification is empty, and cash is
    // "0" where the first request had an empty field.
    EXPECT_EQ(Pedido("33", 1),
              (std::vector<std::string>{"5000", "01", kChave, "N", "", "JOSE DA SILVA", "", "0",
                                        "5000", "1", "1", Cheque(0).substr(2), "5000", "VRS:001"}));
    // The first deposit is undone before the second leaves.
    const int32_t desfeito = Posicao(2, "");
    ASSERT_GE(desfeito, 0);
    EXPECT_GT(desfeito, Posicao(1, "33", 0));
    EXPECT_LT(desfeito, Posicao(1, "33", 1));
    EXPECT_EQ(Pendentes(), 1);
}

// A record holds the restriction entries of at most seventeen cheques.
TEST_F(DepositoIdentificadoCBTest, ManyRefusedChequesAreAllShown) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros("11"));
    Responde(0, Conta());
    // Only the first cheque passes, so sixteen numbers must appear in one question and the second
    // deposit keeps 100 in cash and 5000 in one cheque.
    std::vector<bool> recusados(17, true);
    recusados[0] = false;
    Responde(0, Restricao(recusados));
    Responde(0, {});
    Responde(0, Aprovado());
    Inicia();
    PorNome();
    host->RespondeComando(CMD_COLETA_VALOR, "100");
    Cheques(17);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    for (int i = 0; i < 3; ++i)
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    ASSERT_EQ(perguntas.size(), 21u); // 18 cheque questions, the total, the refusal, the new total
    const std::string& recusa = perguntas[19].dados;
    // Sixteen numbers of thirty digits already take 480 characters, so with its labels the text
    // has to pass 512 without losing a cheque or the closing question.
    EXPECT_GT(recusa.size(), 512u);
    for (int32_t i = 1; i < 17; ++i)
        EXPECT_NE(recusa.find(Cheque(i).substr(2)), std::string::npos) << i;
    EXPECT_NE(recusa.find("Deseja Continuar ?"), std::string::npos);
    const auto segundo = Pedido("33", 1);
    ASSERT_GE(segundo.size(), 10u);
    EXPECT_EQ(segundo[7], "100");
    EXPECT_EQ(segundo[8], "5000");
    EXPECT_EQ(segundo[9], "1");
}

TEST_F(DepositoIdentificadoCBTest, NoTwentySixthChequeIsAsked) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros("01"));
    Responde(0, Conta());
    Responde(0, Aprovado());
    Inicia();
    PorNome();
    Cheques(25);
    // This answers the total. No "1" is queued to end the list, since after the twenty-fifth
    // cheque the question must not come: 25 + 1 makes the 26 counted below.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).size(), 26u);
    const auto p = Pedido("33");
    ASSERT_GE(p.size(), 10u);
    EXPECT_EQ(p[9], "25");
    // Ten leading fields, three for each cheque and the version: 10 + 75 + 1 = 86.
    EXPECT_EQ(p.size(), 10u + 25 * 3 + 1);
}

TEST_F(DepositoIdentificadoCBTest, ARestrictionThatDoesNotNameEveryChequeIsMalformed) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros("01"));
    Responde(0, Conta());
    // The count says 01 while two cheques were sent. The operation must end in -42 with no second
    // deposit and no confirmation, rather than guess which cheque was refused.
    Responde(0, Restricao({false, true}, 1) + Registro('D', B("RESTRICAO")));
    servidor.Aceita().Fecha();
    Inicia();
    PorNome();
    Cheques(2);
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(MenuCB(), -42);
    EXPECT_EQ(PedidosCB("33").size(), 1u);
    EXPECT_EQ(Contagem(130), 0);
}

TEST_F(DepositoIdentificadoCBTest, ALongChequeAndAZeroValueAreAskedAgain) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, Parametros("01"));
    Responde(0, Conta());
    Responde(0, Aprovado());
    Inicia();
    PorNome();
    // The first number has 31 digits, one too many, and the first value is zero. Each is asked
    // again on its own: a single "0" opens the cheque, and the next question already ends the
    // list.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0")
        .RespondeComando(CMD_COLETA_CHEQUE, "0:" + std::string(31, '7'))
        .RespondeComando(CMD_COLETA_CHEQUE, Cheque(0))
        .RespondeComando(CMD_COLETA_VALOR, "0")
        .RespondeComando(CMD_COLETA_VALOR, "5000")
        .RespondeComando(CMD_PERGUNTA_SIM_NAO, "1")
        .RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto avisos = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(avisos.begin(), avisos.end(), "Dados Invalidos"), avisos.end());
    EXPECT_NE(std::find(avisos.begin(), avisos.end(), "Valor invalido"), avisos.end());
    const auto p = Pedido("33");
    ASSERT_GE(p.size(), 13u);
    // One cheque despite the two rejected entries, followed by its three fields: 1, the digits and
    // the value.
    EXPECT_EQ(p[9], "1");
    EXPECT_EQ(p[10], "1");
    EXPECT_EQ(p[11], Cheque(0).substr(2));
    EXPECT_EQ(p[12], "5000");
}

} // namespace
