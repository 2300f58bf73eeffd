// The correspondent's account services through the C API: the parameter queries and what
// they offer, function 317, balance, statement, withdrawal, deposits, reversals, transfer
// and the password revalidation, with the host answering card and PIN.
#include "banking/BaseCB.h"

#include "messages/Pendente.h"

#include <algorithm>
#include <functional>

namespace {

using namespace cb;

// The digits before the "=" are what the tests search for in the card field of a request, since
// the rest of that field is not compared.
const std::string kTrilha2 = "6050000000000001=28121010000";

// The top menu's items with every account option enabled.
enum ItemMenu {
    // The values are the positions in the menu: statement 3, balance 4, withdrawal 5, deposit 6,
    // then 8 to 11 for the reversals, the transfer and the revalidation. They hold only while the
    // options before them are enabled, so a shorter list in kHabilita would shift them.
    kBeneficio = 2,
    kExtrato,
    kSaldo,
    kSaque,
    kDeposito,
    kEstornoSaque = 8,
    kEstornoDeposito,
    kTransferencia,
    kRevalidacao
};

// The enabling codes of the account options.
const std::string kHabilita = "{TransacoesAdicionaisHabilitadas=53;3043;74;75;76;77;78;3368;3369}";

// Card and PIN answered by the host.
const std::string kPinPadHost = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n";

// Shared steps of the account tests. A test queues the server's answers, starts the library with
// IniciaConta, scripts the operator's answers on the host and calls the menu or a function; the
// requests and results are read afterwards.
class ContaCBTest : public BaseCB {
  protected:
    // The host answers for card and PIN, so the tests need no PIN pad. A test's own sections are
    // appended after the common ones.
    void IniciaConta(const std::string& ini = "") { Inicia(kPinPadHost + ini); }
    void PassaCartao() {
        // Two track answers are queued: the first holds the track data and the second is empty.
        host->RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
    }
    // The top menu's choice by its text, the card and PIN as the host answers them.
    int32_t MenuCB(const std::string& parametros = kHabilita) { return ChamaMenuCB(parametros); }
    // The number of a menu item by its text in the menu shown n-th.
    int32_t Item(std::size_t n, const std::string& texto) const {
        const auto menus = Mostrados(CMD_MENU);
        if (n >= menus.size()) return -1;
        const std::string& m = menus[n];
        const std::size_t p = m.find(":" + texto + ";");
        if (p == std::string::npos) return -1;
        const std::size_t inicio = m.rfind(';', p);
        return std::stoi(m.substr(inicio == std::string::npos ? 0 : inicio + 1));
    }
    // Splits the n-th menu into its texts, without their numbers: "1:Corrente;2:Beneficio INSS;"
    // gives "Corrente" and "Beneficio INSS". A menu that was not shown gives an empty list, so a
    // comparison fails instead of reading past the end.
    std::vector<std::string> Itens(std::size_t n) const {
        const auto menus = Mostrados(CMD_MENU);
        std::vector<std::string> v;
        if (n >= menus.size()) return v;
        std::string m = menus[n];
        std::size_t p = 0;
        while (p < m.size()) {
            // For a last item without its semicolon f is npos, and substr then takes the rest of
            // the text. After a closing semicolon p equals the size and the loop ends with no
            // empty item.
            const std::size_t f = m.find(';', p);
            const std::string item = m.substr(p, f - p);
            // An item without a colon is kept whole, because npos + 1 wraps to 0.
            v.push_back(item.substr(item.find(':') + 1));
            if (f == std::string::npos) break;
            p = f + 1;
        }
        return v;
    }
};

// An 'h' record of the group-3 parameters: flags at 27.. and the operation code at 24.
Bytes H(const std::string& subcodigo, const std::string& codigo, const std::string& flags,
        std::vector<std::pair<std::size_t, std::string>> mais = {}) {
    // A code of three characters at 24 ends right where the flags begin at 27. Further fields are
    // given with their own offsets in mais.
    mais.insert(mais.begin(), {{24, codigo}, {27, flags}});
    return RegistroH(subcodigo, mais, 40);
}

// ---- Function 317 ----

struct Caso317 {
    // The response code and the 'h' record describe the server's answer; an empty h leaves the
    // record out. The last two fields are the expected return and whether the limits reach the
    // host.
    const char* nome;
    uint8_t codigo;
    std::string h;
    int32_t retorno;
    bool resultados;
};

class Parametros317Test : public ContaCBTest, public ::testing::WithParamInterface<Caso317> {};

TEST_P(Parametros317Test, HandsTheParametersWithoutDialogue) {
    const Caso317& c = GetParam();
    Abertura();
    // Record "07" is in the accepted answers even when "26" is missing, so the "sem_h26" case
    // proves that other parameters do not stand in for it.
    Bytes r = RegistroH("07", {{24, "123"}}, 40);
    if (!c.h.empty()) r = r + Registro('h', B(c.h));
    // A refusal replaces the whole answer by its message. The h text of the "recusa" case is
    // therefore not sent.
    if (c.codigo != 0) r = Registro('D', B("PARAMETROS RECUSADOS"));
    Responde(c.codigo, r);
    Inicia();
    EXPECT_EQ(PagaCB(317), c.retorno);
    // The query goes out once, under subcode 00 and group 3, whether or not its answer can be
    // used.
    const auto pedidos = PedidosCB("00");
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].Grupo(), "3");
    if (c.resultados) {
        // The three results are the first three 12-digit values of kH26, handed with their leading
        // zeros.
        EXPECT_EQ(Resultados(716), std::vector<std::string>{"000000100000"});
        EXPECT_EQ(Resultados(717), std::vector<std::string>{"000000200000"});
        EXPECT_EQ(Resultados(718), std::vector<std::string>{"000000300000"});
    } else {
        EXPECT_TRUE(Resultados(716).empty());
    }
    if (c.codigo != 0) {
        EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "PARAMETROS RECUSADOS");
    }
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
}

// Two characters of subcode and 25 blanks put the first value at 27, the next at 39 and the third
// at 51, ending at 63. The fourth value and the text follow.
const std::string kH26 = "26" + std::string(25, ' ') + "000000100000000000200000000000300000" +
                         "000000100000" + "LIMITE";

// Cutting the record at 62 leaves the third value one digit short of its end at 63. That is enough
// for -100 and for the first value to be withheld too: a partly readable record hands nothing. The
// server's code 51 gives -40 instead.
INSTANTIATE_TEST_SUITE_P(Casos, Parametros317Test,
                         ::testing::Values(Caso317{"completo", 0, kH26, 0, true},
                                           Caso317{"sem_h26", 0, "", -100, false},
                                           Caso317{"h26_curto", 0, kH26.substr(0, 62), -100, false},
                                           Caso317{"recusa", 51, kH26, -40, false}),
                         [](const auto& i) { return std::string(i.param.nome); });

// ---- Balance ----

TEST_F(ContaCBTest, BalanceByCardSendsTheCardAndPrintsTheReceipt) {
    Abertura();
    Responde(0, SessaoAceita());
    // These flags are on at 27 and 29, and the account menu checked below shows two accounts.
    Responde(0, H("07", "123", "10100") + H("11", "000", "11"));
    // The '/' record parts the customer's copy from the shop's, and the 'D' record is the message
    // for the operator.
    Responde(0, Registro('I', B("SALDO CLIENTE")) + Registro('/', {}) +
                    Registro('I', B("SALDO LOJA")) + Registro('D', B("SALDO OK")));
    IniciaConta();
    // Menu answers are used in the order queued: service, account, card entry. One menu more or
    // less would shift the answers after it.
    host->RespondeComando(CMD_MENU, std::to_string(kSaldo));
    host->RespondeComando(CMD_MENU, "1"); // Corrente
    host->RespondeComando(CMD_MENU, "1"); // Magnetico
    PassaCartao();
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_GE(menus.size(), 3u);
    // Menu 0 is the top menu, so index 1 is the account menu.
    EXPECT_EQ(Itens(1), (std::vector<std::string>{"Corrente", "Beneficio INSS"}));
    const auto saldo = PedidosCB("14");
    ASSERT_EQ(saldo.size(), 1u);
    const auto campos = Operacao(saldo[0]);
    ASSERT_GE(campos.size(), 4u);
    // A card that was read sends entry 1, then the card, the PIN and the account chosen. The entry
    // tests below show 2 when the account is typed.
    EXPECT_EQ(campos[0], "1");
    EXPECT_NE(campos[1].find("6050000000000001"), std::string::npos);
    EXPECT_EQ(campos[2], "1234");
    EXPECT_EQ(campos[3], "1");
    EXPECT_FALSE(Resultados(121).empty());
    // A balance moves no money, so there is nothing to confirm or undo later.
    EXPECT_EQ(Pendentes(), 0);
}

// Entry modes of the debit parameters (subcode 29) decide the balance's accounts and card
// entries; the withdrawal's own current-account flag is another value.
struct CasoEntrada {
    const char* nome;
    int32_t conta;       // item of the account menu
    bool menuEntrada;    // the card-entry menu is shown (two entries)
    std::string entrada; // slot 106 sent
};

// Runs one balance per account of the menu, with the parameters fixed, so the difference in entry
// comes only from the account chosen.
class EntradaSaldoTest : public ContaCBTest, public ::testing::WithParamInterface<CasoEntrada> {};

TEST_P(EntradaSaldoTest, TheDebitEntryModesGiveTheAccountsAndEntries) {
    const CasoEntrada& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    // The flags "10320" of record "29" are read by position. Corrente has 1 and is typed,
    // Beneficio INSS has 3 and offers both entries, Salario has 2 and takes only the card; an
    // account with 0 is not offered. Record "07" has its flags all on, yet the menu shows just
    // these three, so "29" decides.
    Responde(0, H("07", "123", "11111") + H("11", "000", "11") + H("10", "456", "00000") +
                    H("29", "805", "10320"));
    Responde(0, Registro('D', B("SALDO OK")));
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kSaldo));
    host->RespondeComando(CMD_MENU, std::to_string(c.conta));
    // The entry menu appears only when an account takes both entries. An answer queued for it in
    // the other cases would be left over.
    if (c.menuEntrada) host->RespondeComando(CMD_MENU, "1");
    if (c.entrada == "1") {
        PassaCartao();
    } else {
        // Typed in this order: bank, agency, its digit, account, its digit.
        for (const char* t : {"237", "1234", "5", "98765", "01"})
            host->RespondeComando(CMD_COLETA_CAMPO, t);
    }
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Itens(1), (std::vector<std::string>{"Corrente", "Beneficio INSS", "Salario"}));
    // The top menu and the account menu make two; the choice of entry is the third.
    EXPECT_EQ(Mostrados(CMD_MENU).size(), c.menuEntrada ? 3u : 2u);
    const auto saldo = PedidosCB("14");
    ASSERT_EQ(saldo.size(), 1u);
    const auto campos = Operacao(saldo[0]);
    ASSERT_GE(campos.size(), 2u);
    EXPECT_EQ(campos[0], c.entrada);
    if (c.entrada == "2") {
        // Bank 237, agency 1234 and digit 5 give 23712345. The account is padded from 98765 to 13
        // digits and its digit 01 closes the key.
        EXPECT_EQ(campos[1], "23712345" + std::string("0000000098765") + "01");
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, EntradaSaldoTest,
                         ::testing::Values(CasoEntrada{"corrente_digitado", 1, false, "2"},
                                           CasoEntrada{"inss_ambos", 2, true, "1"},
                                           CasoEntrada{"salario_magnetico", 3, false, "1"}),
                         [](const auto& i) { return std::string(i.param.nome); });

// ---- Withdrawal ----

// An approved withdrawal: the 'h' record (part, authorisation, NSU, operation), the
// confirmation data and both copies.
Bytes SaqueAprovado(const std::string& autorizacao = "000000054321",
                    const std::string& confirmacao = "CONF-SAQUE") {
    // The fields touch each other: the authorisation has 12 characters from 16, so it ends at 28
    // where the NSU starts, and the six of the NSU end at 34 where the operation starts. Another
    // length would run into the next field.
    return RegistroH("10", {{6, "AB12"}, {16, autorizacao}, {28, "NSU777"}, {34, "456"}}) +
           Registro('Z', B(confirmacao)) + Registro('I', B("SAQUE CLIENTE")) + Registro('/', {}) +
           Registro('I', B("SAQUE LOJA"));
}

// With the code switched off the scripts need no answer for it. A test that leaves this out
// checks, or relies on, another reason for not being asked.
const std::string kSemCodigoSeguranca = "[CorrespondenteBancario]\r\nColetaCodigoSeguranca=0\r\n";

struct CasoSaque {
    // The first two characters of the name are the subcode under which the test looks for the
    // request, so a new case must begin with its subcode.
    const char* nome;
    std::string tipo; // kind menu item
    // Queues what the operator does after choosing the kind, which is where the four kinds differ.
    std::function<void(HostRoteirizado&)> roteiro;
    std::vector<std::string> campos; // after the subcode; "*" any card field
    std::string autorizacao = "000000054321";
};

// The amount, the approval and the confirmation are common to the kinds; a case adds its script
// and the layout it expects.
class SaqueTest : public ContaCBTest, public ::testing::WithParamInterface<CasoSaque> {};

TEST_P(SaqueTest, EachKindSendsItsLayoutAndLeavesTheWithdrawalPending) {
    const CasoSaque& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("10", "456", "10011"));
    Responde(0, SaqueAprovado(c.autorizacao));
    // Answers the confirmation that Finaliza sends at the end of the test.
    Responde(0, {}); // the confirmation
    IniciaConta(kSemCodigoSeguranca);
    host->RespondeComando(CMD_MENU, std::to_string(kSaque));
    // The zeros in front must be gone from the request: the cases expect 1000.
    host->RespondeComando(CMD_COLETA_VALOR, "0001000");
    host->RespondeComando(CMD_MENU, c.tipo);
    c.roteiro(*host);
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const std::string kind = c.campos.empty() ? "" : c.campos.back();
    // For "18_cartao" this looks up subcode 18.
    const auto pedidos = PedidosCB(std::string(c.nome).substr(0, 2));
    ASSERT_EQ(pedidos.size(), 1u);
    const auto campos = Operacao(pedidos[0]);
    // The sizes are compared first, so the loop can index both lists and an extra field in the
    // request is also noticed.
    ASSERT_EQ(campos.size(), c.campos.size()) << ::testing::PrintToString(campos);
    for (std::size_t i = 0; i < campos.size(); ++i) {
        // A "*" stands for the card field, where only the card number is looked for.
        if (c.campos[i] == "*")
            EXPECT_NE(campos[i].find("6050000000000001"), std::string::npos) << i;
        else
            EXPECT_EQ(campos[i], c.campos[i]) << i;
    }
    EXPECT_EQ(Resultados(614), std::vector<std::string>{"NSU777"});
    // An authorisation made of twelve zeros counts as none, so result 611 must not be handed at
    // all. The receipt case has such a record.
    EXPECT_EQ(Resultados(611), c.autorizacao == std::string(12, '0')
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{c.autorizacao});
    EXPECT_EQ(Pendentes(), 1);
    // Until this call the withdrawal is only pending. Finaliza(1) sends the confirmation, message
    // 130, once and clears the record.
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
    EXPECT_EQ(Pendentes(), 0);
}

// A plain function on the host, so that a case can name it directly as its script and other
// scripts can call it as their last step.
void CartaoSenha(HostRoteirizado& h) {
    h.RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
    h.RespondeComando(CMD_LE_SENHA, "1234");
}

// The benefit kind sends no account field, while the card kind adds the account chosen, 1, before
// the version. The cheque kind asks for neither card nor PIN.
INSTANTIATE_TEST_SUITE_P(
    Tipos, SaqueTest,
    ::testing::Values(
        // Kind menu: 1 benefit (flag 30 on), 2 magnetic, 3 cheque, 4 receipt.
        CasoSaque{"16_beneficio", "1", CartaoSenha, {"1000", "*", "1234", "VRS:001"}},
        // The account menu holds only "Corrente" and "Empresa".
        CasoSaque{"18_cartao",
                  "2",
                  [](HostRoteirizado& h) {
                      h.RespondeComando(CMD_MENU, "1");
                      CartaoSenha(h);
                  },
                  {"1000", "*", "1234", "1", "VRS:001"}},
        CasoSaque{"19_cheque",
                  "3",
                  [](HostRoteirizado& h) {
                      h.RespondeComando(CMD_COLETA_CHEQUE, "1:2370001234567890123456789");
                  },
                  {"1000", "0", "2370001234567890123456789", "1", "VRS:001"}},
        CasoSaque{
            "20_recibo",
            "4",
            [](HostRoteirizado& h) {
                // The receipt number comes first, then account 6 and the typed account. The bank
                // is left empty and becomes 000, so the key begins with 00012345.
                h.RespondeComando(CMD_COLETA_CAMPO, "778899");
                h.RespondeComando(CMD_MENU, "6");
                for (const char* t : {"", "1234", "5", "98765", "01"})
                    h.RespondeComando(CMD_COLETA_CAMPO, t);
            },
            {"1000", "778899", "6", "00012345" + std::string("0000000098765") + "01", "VRS:001"},
            std::string(12, '0')}),
    [](const auto& i) { return std::string(i.param.nome); });

// The withdrawal's pending record is on disk before the host hears of the approval; a
// refused receipt leaves it to be undone, once.
std::vector<std::size_t> resultadosAoGravar;
// AoGravar is a free function and captures nothing, so it reaches the test's host through this
// pointer. It is set only while the observer is in place.
HostRoteirizado* hostObservado = nullptr;
// Notes how many results the host had received when the confirmation data were recorded. Other
// stages are ignored, so one withdrawal leaves one entry.
void AoGravar(EtapaPendente etapa) {
    if (etapa == EtapaPendente::ConfirmacaoInserida && hostObservado)
        resultadosAoGravar.push_back(hostObservado->resultados.size());
}

TEST_F(ContaCBTest, TheWithdrawalIsRecordedBeforeItsResultsAndARefusedReceiptUndoesIt) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("10", "456", "10000"));
    Responde(0, SaqueAprovado());
    // The undo happens inside the same call, so its answer must already be queued.
    Responde(0, {}); // the undo
    IniciaConta(kSemCodigoSeguranca);
    host->RespondeComando(CMD_MENU, std::to_string(kSaque));
    host->RespondeComando(CMD_COLETA_VALOR, "5000");
    host->RespondeComando(CMD_MENU, "1"); // Magnetico
    CartaoSenha(*host);
    // Result 121 is the customer's copy. Answering it with 1 refuses the receipt after the server
    // has approved the withdrawal.
    host->aoReceber = [&](int32_t tipo) {
        if (tipo == 121) host->RespondeResultado(1);
    };
    // The list outlives a test, so it is emptied before the size is compared with one.
    resultadosAoGravar.clear();
    hostObservado = host.get();
    DefineObservadorEtapaPendente(AoGravar);
    EXPECT_EQ(MenuCB(), -2);
    // Taken out right after the call, so that records written later do not reach a host that may
    // be gone.
    DefineObservadorEtapaPendente(nullptr);
    hostObservado = nullptr;
    ASSERT_EQ(resultadosAoGravar.size(), 1u);
    const auto ordem = OrdemResultados();
    // The position of the NSU among the results equals the number handed before it. If it were
    // third, at position 2, the record must have been written with at most two results out.
    const auto nsu = std::find(ordem.begin(), ordem.end(), 614) - ordem.begin();
    EXPECT_LE(resultadosAoGravar[0], static_cast<std::size_t>(nsu));
    // A request to confirm comes too late here: the withdrawal was already undone, so there is no
    // message 130 and message 131 is not repeated.
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 0);
}

// Function 315: the host's amount; subcode 25 decides the kind or refuses.
TEST_F(ContaCBTest, Function315SendsKind22WithTheHostsAmount) {
    Abertura();
    Responde(0, SessaoAceita());
    // The 001 at 71 of record "25" lets this function through. The next test changes only this
    // value to 000.
    Responde(0, H("10", "456", "10000") + RegistroH("25", {{24, "000"}, {71, "001"}}, 80));
    Responde(0, SaqueAprovado());
    IniciaConta(kSemCodigoSeguranca);
    // Only card and PIN are scripted: the amount comes with the call and the kind from the
    // parameters, so neither is asked.
    CartaoSenha(*host);
    EXPECT_EQ(Paga(315, "", "1000"), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto pedidos = PedidosCB("22");
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(Operacao(pedidos[0])[0], "1000");
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(ContaCBTest, Function315WithoutTheKindInSubcode25IsNotEnabled) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("10", "456", "10000") + RegistroH("25", {{24, "000"}, {71, "000"}}, 80));
    IniciaConta(kSemCodigoSeguranca);
    EXPECT_EQ(PagaCB(315), -100);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "Transacao nao habilitada");
    // Neither kind 22 nor the ordinary card withdrawal, 18, may go out: a kind that is not enabled
    // does not fall back to another.
    EXPECT_TRUE(PedidosCB("22").empty());
    EXPECT_TRUE(PedidosCB("18").empty());
}

// ---- Deposits ----

// The consultation's 'A' record: bank, agency and digit, account and digit, name.
Bytes Favorecido() {
    // The record is filled with blanks and written by offset: bank at 24, agency with digit at 27,
    // account with digit at 32, name at 47. The account's 15 characters are 13 of number and 2 of
    // digit, which end at 47.
    std::string a(82, ' ');
    a.replace(24, 3, "001");
    a.replace(27, 5, "12345");
    a.replace(32, 15, "000000009876501");
    a.replace(47, 12, "MARIA SOUZA ");
    return Registro('A', B(a));
}
Bytes DepositoAprovado() {
    // Laid out like the withdrawal's approval but with its own NSU, authorisation and operation,
    // so results of one cannot pass for the other.
    return RegistroH("30", {{6, "AB12"}, {16, "000000011111"}, {28, "NSU888"}, {34, "321"}}) +
           Registro('Z', B("CONF-DEP")) + Registro('I', B("DEP CLIENTE")) + Registro('/', {}) +
           Registro('I', B("DEP LOJA"));
}

// Adds the typed payee account, which the deposits share.
class DepositoTest : public ContaCBTest {
  protected:
    // The bank is not among the answers. That is why the expected key starts with 000 before
    // agency 1234 and digit 5.
    void Conta() {
        for (const char* t : {"JOAO", "2", "1234", "5", "98765", "01"})
            host->RespondeComando(CMD_COLETA_CAMPO, t);
    }
    const std::string kChave = "00012345" + std::string("0000000098765") + "01";
};

struct CasoFavorecido {
    // Used for the deposit and the transfer alike: the operator's answer to the payee question,
    // the return code of the question and whether the operation may then be sent.
    const char* nome;
    std::string resposta;
    int32_t retorno;
    bool envia;
};

class FavorecidoDepositoTest : public DepositoTest,
                               public ::testing::WithParamInterface<CasoFavorecido> {};

TEST_P(FavorecidoDepositoTest, OnlyAYesSendsTheDeposit) {
    const CasoFavorecido& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("08", "000", "10") + H("09", "000", "10"));
    Responde(0, Favorecido());
    // The deposit's approval is queued only where a deposit is expected.
    if (c.envia) Responde(0, DepositoAprovado());
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kDeposito));
    Conta();
    host->RespondeComando(CMD_COLETA_VALOR, "5000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, c.resposta, c.retorno);
    const int32_t r = MenuCB();
    const auto consulta = PedidosCB("15");
    ASSERT_EQ(consulta.size(), 1u);
    // The consultation already carries the amount and the name typed, JOAO. Here the cash equals
    // the total, and the number of cheques and their sum are zero.
    EXPECT_EQ(Operacao(consulta[0]), (std::vector<std::string>{"5000", "1", kChave, "N", "JOAO",
                                                               "5000", "0", "0", "VRS:001"}));
    const auto perguntas = Mostrados(CMD_PERGUNTA_SIM_NAO);
    ASSERT_EQ(perguntas.size(), 1u);
    // The question must show the name the server found, not the one typed; otherwise the operator
    // would confirm only what was entered.
    EXPECT_NE(perguntas[0].find("MARIA SOUZA"), std::string::npos) << perguntas[0];
    EXPECT_NE(perguntas[0].find("Conta: 0000000098765-01"), std::string::npos) << perguntas[0];
    EXPECT_EQ(PedidosCB("30").size(), c.envia ? 1u : 0u);
    if (c.envia) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Resultados(614), std::vector<std::string>{"NSU888"});
        EXPECT_EQ(Pendentes(), 1);
    } else if (c.retorno != COLETA_VOLTA) {
        EXPECT_EQ(r, -2);
    }
}

// On this question 0 is yes and 1 is no. Cancelling and going back carry no text and are told
// apart by the return code.
INSTANTIATE_TEST_SUITE_P(Respostas, FavorecidoDepositoTest,
                         ::testing::Values(CasoFavorecido{"sim", "0", COLETA_OK, true},
                                           CasoFavorecido{"nao", "1", COLETA_OK, false},
                                           CasoFavorecido{"cancela", "", COLETA_CANCELA, false},
                                           CasoFavorecido{"volta", "", COLETA_VOLTA, false}),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST_F(DepositoTest, CashOnlyAsksNoChequeAndAConsultationWithoutTheRecordGivesMinus42) {
    Abertura();
    Responde(0, SessaoAceita());
    // With "10" in record "09" no question about cheques is asked; the next test has "11" there
    // and gets one.
    Responde(0, H("08", "000", "10") + H("09", "000", "10"));
    // The answer is accepted but has no 'A' record, so there is no payee to show. The call must
    // end with -42 before the question and before the deposit.
    Responde(0, Registro('D', B("CONTA NAO ENCONTRADA")));
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kDeposito));
    Conta();
    host->RespondeComando(CMD_COLETA_VALOR, "5000");
    EXPECT_EQ(MenuCB(), -42);
    EXPECT_TRUE(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).empty());
    EXPECT_TRUE(PedidosCB("30").empty());
    EXPECT_EQ(Pendentes(), 0);
}

TEST_F(DepositoTest, TheChequesStopAfterTheTwentyFifth) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("08", "000", "10") + H("09", "000", "11"));
    Responde(0, Favorecido());
    Responde(0, DepositoAprovado());
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kDeposito));
    Conta();
    // Cash is zero, so the whole amount of the deposit comes from the cheques.
    host->RespondeComando(CMD_COLETA_VALOR, "0");
    // Each round answers three things: yes to another cheque, its data and its amount.
    for (int i = 0; i < 25; ++i) {
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
        host->RespondeComando(CMD_COLETA_CHEQUE, "0:2370001234567890123456789");
        host->RespondeComando(CMD_COLETA_VALOR, "100");
    }
    // After the 25th cheque the next question must be the payee's. If a 26th cheque were offered,
    // this yes would go to it and the count of 26 questions below would not hold.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // the payee
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).size(), 26u);
    const auto deposito = PedidosCB("30");
    ASSERT_EQ(deposito.size(), 1u);
    const auto campos = Operacao(deposito[0]);
    // Eight leading fields, three for each of the 25 cheques and the version make 84. Cheque i,
    // counted from 0, starts at 8 + 3i, so the last one takes 80 to 82.
    ASSERT_EQ(campos.size(), 8u + 75u + 1u);
    // 25 cheques of 100 give 2500, which is both the total and the sum of the cheques, while the
    // cash in field 5 stays 0.
    EXPECT_EQ(campos[0], "2500");
    EXPECT_EQ(campos[5], "0");
    EXPECT_EQ(campos[6], "25");
    EXPECT_EQ(campos[7], "2500");
    EXPECT_EQ(campos[8], "1");
    EXPECT_EQ(campos[9], "2370001234567890123456789");
    EXPECT_EQ(campos[10], "100");
}

// ---- Reversals ----

struct CasoEstorno {
    // A case selects the service, gives the answers after the amount and lists the complete
    // request expected, since the fields are compared as a whole.
    const char* nome;
    int32_t item; // top menu
    std::function<void(HostRoteirizado&)> roteiro;
    std::string subcodigo;
    std::vector<std::string> campos;
    std::string r620, r621; // in the 'h' record
    bool entrega;           // 620 and 621 handed
};

// Reversals of withdrawals and deposits share the test because their dialogue starts alike; the
// script of the case covers the rest.
class EstornoContaTest : public ContaCBTest, public ::testing::WithParamInterface<CasoEstorno> {};

TEST_P(EstornoContaTest, TheReversalIsSentAndItsResultsHandedOnlyWhenNotZeros) {
    const CasoEstorno& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("10", "456", "10000"));
    // The value for 621 has 12 characters from 47 and so ends at 59, where the value for 620
    // starts.
    Responde(
        0,
        RegistroH("02",
                  {{16, "000000022222"}, {28, "NSU999"}, {34, "654"}, {47, c.r621}, {59, c.r620}}) +
            Registro('Z', B("CONF-EST")));
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(c.item));
    // Both reversals first ask for this text and then for the amount, before the kind menu that
    // the case answers.
    host->RespondeComando(CMD_COLETA_CAMPO, "SUP");
    host->RespondeComando(CMD_COLETA_VALOR, "0001500");
    c.roteiro(*host);
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto pedidos = PedidosCB(c.subcodigo);
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(Operacao(pedidos[0]), c.campos);
    EXPECT_EQ(Resultados(614), std::vector<std::string>{"NSU999"});
    // Zeros mean that the server gave no value, so 620 and 621 are left out, while the NSU is
    // handed in either case.
    EXPECT_EQ(Resultados(620).size(), c.entrega ? 1u : 0u);
    EXPECT_EQ(Resultados(621).size(), c.entrega ? 1u : 0u);
    EXPECT_EQ(Pendentes(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EstornoContaTest,
    ::testing::Values(CasoEstorno{"saque_cheque",
                                  kEstornoSaque,
                                  [](HostRoteirizado& h) {
                                      // The kind sent is not always the menu's number: for a
                                      // withdrawal, item 2 goes out as 1 and item 3 as 2. The
                                      // cheque is sent without the colon that the host puts after
                                      // its first digit.
                                      h.RespondeComando(CMD_MENU, "2");
                                      h.RespondeComando(CMD_COLETA_CHEQUE,
                                                        "1:2370001234567890123456789");
                                      h.RespondeComando(CMD_COLETA_CAMPO, "123456");
                                  },
                                  "21",
                                  {"1500", "1", "12370001234567890123456789", "123456"},
                                  "654321",
                                  "000000033333",
                                  true},
                      CasoEstorno{"saque_recibo",
                                  kEstornoSaque,
                                  [](HostRoteirizado& h) {
                                      h.RespondeComando(CMD_MENU, "3");
                                      h.RespondeComando(CMD_COLETA_CAMPO, "778899");
                                      h.RespondeComando(CMD_COLETA_CAMPO, "123456");
                                  },
                                  "21",
                                  {"1500", "2", "778899", "123456"},
                                  "000000",
                                  std::string(12, '0'),
                                  false},
                      CasoEstorno{"deposito_cheques",
                                  kEstornoDeposito,
                                  [](HostRoteirizado& h) {
                                      // For a deposit item 3 goes out as 3, followed by the next
                                      // answer, 2, and the last number typed.
                                      h.RespondeComando(CMD_MENU, "3");
                                      h.RespondeComando(CMD_COLETA_CAMPO, "2");
                                      h.RespondeComando(CMD_COLETA_CAMPO, "123456");
                                  },
                                  "31",
                                  {"1500", "3", "2", "123456"},
                                  "654321",
                                  "000000033333",
                                  true}),
    [](const auto& i) { return std::string(i.param.nome); });

// ---- Transfer ----

// The query's payee: an 'A' record of 120 bytes (bank 62, agency 65, account 70, digit 83,
// name 85).
Bytes PayeeTransferencia(const std::string& digito = "07") {
    // The fields follow without gaps: 62 + 3 = 65, 65 + 5 = 70, 70 + 13 = 83 and 83 + 2 = 85. An
    // empty digit replaces nothing and leaves two blanks at 83, which is how a payee without a
    // digit is made.
    std::string a(120, ' ');
    a.replace(62, 3, "001");
    a.replace(65, 5, "01234");
    a.replace(70, 13, "0000000012345");
    a.replace(83, digito.size(), digito);
    a.replace(85, 11, "JOSE SANTOS");
    return Registro('A', B(a));
}

// Holds the parameters and the operator's path up to the PIN. The payee question is left to the
// tests, since its answer is what they vary.
class TransferenciaTest : public ContaCBTest {
  protected:
    void Parametros() { Responde(0, H("32", "777", "", {{27, "007"}, {30, "003"}})); }
    // Credit current, the account, 10,00, the debit account given, card and PIN.
    void Roteiro(const std::string& debito) {
        // The first menu chooses the account credited and the later one the account debited. The
        // order matters because both take their answers from the same queue.
        host->RespondeComando(CMD_MENU, "1");
        for (const char* t : {"1234", "5", "98765", "01"})
            host->RespondeComando(CMD_COLETA_CAMPO, t);
        host->Responde("1000");
        host->RespondeComando(CMD_MENU, debito);
        CartaoSenha(*host);
    }
};

TEST_F(TransferenciaTest, AnInssDebitSkipsTheSecurityCodeAndTheConfirmedPayeeIsTransferred) {
    Abertura();
    Responde(0, SessaoAceita());
    Parametros();
    Responde(0, PayeeTransferencia(""));
    Responde(0, Registro('Z', B("CONF-TRF")) + Registro('I', B("TRF CLIENTE")) + Registro('/', {}) +
                    Registro('I', B("TRF LOJA")));
    // Started without the setting that turns the security code off, so only the INSS debit account
    // can be the reason for not asking.
    IniciaConta();
    Roteiro("3");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(PagaCB(323), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    // Goes through what the host was asked to collect and finds no field of type 514, the security
    // code.
    for (const auto& c : host->coletas)
        EXPECT_NE(c.tipoCampo, 514);
    const auto consulta = PedidosCB("28");
    ASSERT_EQ(consulta.size(), 1u);
    const auto campos = Operacao(consulta[0]);
    ASSERT_GE(campos.size(), 6u);
    EXPECT_EQ(campos[0], "1000");
    EXPECT_EQ(campos[2], "1234");
    // The debited account, 3 for INSS, comes before the key of the credited account and its kind,
    // 1.
    EXPECT_EQ(campos[3], "3");
    EXPECT_EQ(campos[4], "00012345" + std::string("0000000098765") + "01");
    EXPECT_EQ(campos[5], "1");
    const auto pergunta = Mostrados(CMD_PERGUNTA_SIM_NAO);
    ASSERT_EQ(pergunta.size(), 1u);
    EXPECT_NE(pergunta[0].find("JOSE SANTOS"), std::string::npos);
    // No digit: the account line has no "-".
    EXPECT_NE(pergunta[0].find("Conta: 0000000012345\n"), std::string::npos) << pergunta[0];
    EXPECT_EQ(PedidosCB("29").size(), 1u);
    EXPECT_EQ(Pendentes(), 1);
}

// Runs the deposit's four answers against the transfer, where they must have the same effect.
class FavorecidoTransferenciaTest : public TransferenciaTest,
                                    public ::testing::WithParamInterface<CasoFavorecido> {};

TEST_P(FavorecidoTransferenciaTest, OnlyAYesSendsTheTransfer) {
    const CasoFavorecido& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Parametros();
    Responde(0, PayeeTransferencia());
    const bool volta = c.retorno == COLETA_VOLTA;
    // Back asks the payee again; the operator then leaves.
    if (volta) Responde(0, PayeeTransferencia());
    if (c.envia) Responde(0, Registro('Z', B("CONF-TRF")));
    IniciaConta(kSemCodigoSeguranca);
    Roteiro("1");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, c.resposta, c.retorno);
    // The second question, after going back, is cancelled; without an end like this the dialogue
    // would have no answer to go on with.
    if (volta) host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "", COLETA_CANCELA);
    const int32_t r = PagaCB(323);
    // Going back repeats the query, so the payee is asked of the server again and not kept from
    // the first time.
    EXPECT_EQ(PedidosCB("28").size(), volta ? 2u : 1u);
    EXPECT_EQ(PedidosCB("29").size(), c.envia ? 1u : 0u);
    if (c.retorno != COLETA_VOLTA) {
        EXPECT_EQ(r, c.envia ? 0 : -2);
    }
}

INSTANTIATE_TEST_SUITE_P(Respostas, FavorecidoTransferenciaTest,
                         ::testing::Values(CasoFavorecido{"sim", "0", COLETA_OK, true},
                                           CasoFavorecido{"nao", "1", COLETA_OK, false},
                                           CasoFavorecido{"cancela", "", COLETA_CANCELA, false},
                                           CasoFavorecido{"volta", "", COLETA_VOLTA, false}),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST_F(TransferenciaTest, ATransferWithoutConfirmationDataIsUndoneOnceAtTheNextCall) {
    Abertura();
    Responde(0, SessaoAceita());
    Parametros();
    Responde(0, Registro('D', B("SEM CONFIRMACAO"))); // the query: no payee to confirm
    // The transfer's answer has no 'Z' record. Without confirmation data the call fails with -42
    // and keeps no pending record.
    Responde(0, Registro('D', B("SEM CONFIRMACAO")));
    Responde(0, {}); // the undo, at the next call
    Responde(0, SessaoAceita());
    IniciaConta(kSemCodigoSeguranca);
    Roteiro("1");
    EXPECT_EQ(PagaCB(323), -42);
    EXPECT_TRUE(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).empty());
    EXPECT_EQ(Pendentes(), 0);
    // The undo is not sent during the failed call. It is owed until the next one, where message 2
    // must be counted once.
    EXPECT_EQ(Contagem(2), 0);
    // A fresh host drops the old script, and cancelling the first menu keeps the second call to
    // the undo and the new session.
    NovoHost();
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    MenuCB();
    EXPECT_EQ(Contagem(2), 1);
}

// ---- Revalidation, the row 322-325 ----

TEST_F(ContaCBTest, TheRevalidationIsRecordedPendingEvenWithoutConfirmationData) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, RegistroH("25", {{24, "555"}, {48, "002"}}, 60));
    // Only a message comes back, with no 'Z' record. For the transfer above that was a failure,
    // but here the call succeeds and the operation is still recorded as pending.
    Responde(0, Registro('D', B("SENHA REVALIDADA")));
    IniciaConta();
    // The function goes straight to card and PIN: no menu or amount is scripted.
    CartaoSenha(*host);
    EXPECT_EQ(PagaCB(325), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto pedidos = PedidosCB("60");
    ASSERT_EQ(pedidos.size(), 1u);
    const auto campos = Operacao(pedidos[0]);
    ASSERT_GE(campos.size(), 3u);
    EXPECT_EQ(campos[0], "1");
    EXPECT_EQ(campos[2], "1234");
    EXPECT_EQ(Mostrados(CMD_MENSAGEM).back(), "SENHA REVALIDADA");
    EXPECT_EQ(Pendentes(), 1);
}

// ---- Statement and benefit payment ----

struct CasoExtrato {
    // The dates scripted may include refused ones; inicial and final are what must reach the
    // server, empty when the kind has no such date.
    const char* nome;
    std::string tipo; // the kind menu's item
    std::string modos;
    std::vector<std::string> datas; // answers of the date steps
    std::string inicial, final;
};

// The account, the PIN and the receipt stay the same, so the cases differ only in the kind, the
// date modes and the dates.
class ExtratoTest : public ContaCBTest, public ::testing::WithParamInterface<CasoExtrato> {};

TEST_P(ExtratoTest, TheStatementKindAndDatesAreSent) {
    const CasoExtrato& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("19", "333", "10000") + H("11", "000", "0000", {{31, "01"}}) +
                    H("31", "000", "007") + H("20", "000", c.modos));
    Responde(0, Registro('I', B("EXTRATO CLIENTE")) + Registro('/', {}) +
                    Registro('I', B("EXTRATO LOJA")));
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kExtrato));
    // The account is typed before the kind is chosen, so entry 2 and the padded key open the
    // request.
    for (const char* t : {"1234", "5", "98765", "01"})
        host->RespondeComando(CMD_COLETA_CAMPO, t);
    host->RespondeComando(CMD_MENU, c.tipo);
    for (const auto& d : c.datas)
        host->RespondeComando(CMD_COLETA_CAMPO, d);
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto pedidos = PedidosCB("13");
    ASSERT_EQ(pedidos.size(), 1u);
    // Dates are typed as day, month, year and sent as year, month, day: 31122026 becomes 20261231.
    // The kind chosen closes the request.
    EXPECT_EQ(Operacao(pedidos[0]),
              (std::vector<std::string>{"2", "00012345" + std::string("0000000098765") + "01",
                                        "1234", "1", c.inicial, c.final, c.tipo}));
    EXPECT_FALSE(Resultados(121).empty());
    EXPECT_EQ(Pendentes(), 0);
}

// The first case asks for no dates and sends both empty. In the second the empty start is
// accepted, 31022026 is refused because February has no 31st day, and the next answer is taken as
// the end.
INSTANTIATE_TEST_SUITE_P(
    Tipos, ExtratoTest,
    ::testing::Values(CasoExtrato{"ultimos_5_dias", "3", "11", {}, "", ""},
                      // Optional start date; the end date is asked until valid.
                      CasoExtrato{
                          "periodo", "1", "21", {"", "31022026", "31122026"}, "", "20261231"}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST_F(ContaCBTest, ARefusedStatementReturnsItsCodeAndLeavesNothingPending) {
    Abertura();
    Responde(0, SessaoAceita());
    // With 004 in record "31" the script has no answer for a kind menu, unlike the test above with
    // 007.
    Responde(0, H("19", "333", "10000") + H("11", "000", "0000", {{31, "01"}}) +
                    H("31", "000", "004"));
    // The server's code 131 must come back as -5, with the server's own text shown to the
    // operator.
    Responde(131, Registro('D', B("SISTEMA INDISPONIVEL")));
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kExtrato));
    for (const char* t : {"1234", "5", "98765", "01"})
        host->RespondeComando(CMD_COLETA_CAMPO, t);
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(MenuCB(), -5);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "SISTEMA INDISPONIVEL");
    EXPECT_EQ(Pendentes(), 0);
}

TEST_F(ContaCBTest, TheBenefitPaymentSendsValueCardAndPin) {
    Abertura();
    Responde(0, SessaoAceita());
    // The payment follows the session directly, with no query of account parameters in between.
    Responde(0, Registro('Z', B("CONF-BEN")));
    IniciaConta();
    // Typed with a comma, the amount must reach the server as cents: 12,34 becomes 1234.
    host->RespondeComando(CMD_COLETA_VALOR, "12,34");
    CartaoSenha(*host);
    PagaCB(5);
    const auto pedidos = PedidosCB("16");
    ASSERT_EQ(pedidos.size(), 1u);
    const auto campos = Operacao(pedidos[0]);
    ASSERT_GE(campos.size(), 3u);
    EXPECT_EQ(campos[0], "1234");
    EXPECT_NE(campos[1].find("6050000000000001"), std::string::npos);
    EXPECT_EQ(campos[2], "1234");
}

// The PIN-entry block of an 'A' record: its key data and the two check characters after
// them, sent as "CHKSUM:" only when the record holds them all.
struct CasoBloco {
    // The block is the text of the 'A' record, and chksum is the pair of characters expected from
    // it.
    const char* nome;
    std::string bloco;
    std::string chksum; // empty: no "CHKSUM:" field
};

// The block is sent inside the parameters of a balance, the shortest service with a PIN, and its
// effect is read from the balance request.
class BlocoSenhaTest : public ContaCBTest, public ::testing::WithParamInterface<CasoBloco> {};

TEST_P(BlocoSenhaTest, TheCheckCharactersFollowTheKeyData) {
    const CasoBloco& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("07", "123", "10000") + H("11", "000", "10") + Registro('A', B(c.bloco)));
    Responde(0, Registro('D', B("SALDO OK")));
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kSaldo));
    PassaCartao();
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(MenuCB(), 0);
    const auto saldo = PedidosCB("14");
    ASSERT_EQ(saldo.size(), 1u);
    const auto campos = Operacao(saldo[0]);
    // Searched by prefix, because the place of the field in the request is not what is tested.
    const auto chk = std::find_if(campos.begin(), campos.end(),
                                  [](const std::string& f) { return f.rfind("CHKSUM:", 0) == 0; });
    if (c.chksum.empty()) {
        // The message is built only when the check fails, that is, when chk points at a field; on
        // success the end of the list is not dereferenced.
        EXPECT_EQ(chk, campos.end()) << *chk;
    } else {
        ASSERT_NE(chk, campos.end());
        EXPECT_EQ(*chk, "CHKSUM:" + c.chksum);
    }
}

// The first block gives 004 followed by the four characters ABXY, and the last two are sent. The
// others send nothing: 002 with no characters after it, 999 with only four there, and 01 in place
// of 02 at offset 4.
INSTANTIATE_TEST_SUITE_P(Blocos, BlocoSenhaTest,
                         ::testing::Values(CasoBloco{"chave", "XXXX02XXX1X01004ABXY", "XY"},
                                           CasoBloco{"sem_chave", "XXXX02XXX1X01002", ""},
                                           CasoBloco{"alem_do_registro", "XXXX02XXX1X01999ABXY",
                                                     ""},
                                           CasoBloco{"leitura_cartao", "XXXX01XXX1X01004ABXY", ""}),
                         [](const auto& i) { return std::string(i.param.nome); });

// The server takes the withdrawal and drops the link: nothing reaches the host and the
// request is undone once, as soon as the server is back.
TEST_F(ContaCBTest, AWithdrawalWhoseLinkDropsIsUndoneOnceAndHandsNothing) {
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("10", "456", "10000"));
    // Takes the withdrawal request and closes without answering, so the library cannot know
    // whether it was carried out. The next opening is for the new connection.
    servidor.Recebe().Fecha();
    Abertura();
    Responde(0, {}); // the undo of the unanswered request
    IniciaConta(kSemCodigoSeguranca);
    host->RespondeComando(CMD_MENU, std::to_string(kSaque));
    host->RespondeComando(CMD_COLETA_VALOR, "5000");
    host->RespondeComando(CMD_MENU, "1"); // Magnetico
    CartaoSenha(*host);
    EXPECT_NE(MenuCB(), 0);
    EXPECT_TRUE(Resultados(614).empty());
    EXPECT_TRUE(Resultados(121).empty());
    // Even a request to confirm must not confirm a withdrawal that was not answered.
    Finaliza(1);
    // The withdrawal itself is not sent again. What goes out on the new link is one undo, message
    // 2, and not the 131 used for an approved withdrawal.
    EXPECT_EQ(PedidosCB("18").size(), 1u);
    EXPECT_EQ(Contagem(2), 1);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
}

// ---- The bill paid with the bank's own card through a withdrawal ----

class PagamentoSaqueTest : public ContaCBTest {
  protected:
    // Queues the path up to an approved withdrawal: session with the "13" flag, bar code, bill
    // check, account parameters, withdrawal. A test then adds the payment's answer, and any undo
    // answers after it, in that order.
    void ServidorAteOSaque() {
        Abertura();
        Responde(0, SessaoAceita(2, 10, RegistroH("13", {{27, "1"}})));
        Responde(0, BarrasAceito());
        Responde(0, DocumentoAceito(1000, "100"));
        Responde(0, H("10", "456", "10000"));
        Responde(0, SaqueAprovado());
    }
    // No amount is scripted for the withdrawal, because it is taken from the bills.
    void Roteiro() {
        Documento(kBarras1, "", "1000");
        host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
        CartaoSenha(*host);
    }
};

TEST_F(PagamentoSaqueTest, TheWithdrawalOfTheSumPaysTheBillAndBothArePending) {
    ServidorAteOSaque();
    Responde(0, PagamentoAprovado(1));
    IniciaConta(kSemCodigoSeguranca);
    Roteiro();
    EXPECT_EQ(PagaCB(311), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto saque = PedidosCB("18");
    ASSERT_GE(saque.size(), 1u);
    // The withdrawal must be for the sum of the bills, 1000.
    EXPECT_EQ(Operacao(saque[0])[0], "1000");
    // In this dialogue subcode 28 is the bill payment; in the transfer tests the same subcode is
    // the payee query.
    const auto pagamento = PedidosCB("28");
    ASSERT_EQ(pagamento.size(), 1u);
    const auto campos = Operacao(pagamento[0]);
    ASSERT_GE(campos.size(), 9u);
    EXPECT_NE(
        std::find_if(campos.begin(), campos.end(),
                     [](const std::string& f) { return f.rfind("6:1000:NSU777:AB12:", 0) == 0; }),
        campos.end())
        << ::testing::PrintToString(campos);
    // Withdrawal and payment are separate records, so both wait for the final confirmation.
    EXPECT_EQ(Pendentes(), 2);
}

TEST_F(PagamentoSaqueTest, ARefusedPaymentUndoesTheWithdrawalOnly) {
    ServidorAteOSaque();
    // The payment is refused after the withdrawal was approved, so the money taken must be given
    // back.
    Responde(51, Registro('D', B("DOCUMENTO RECUSADO")));
    Responde(0, {}); // the undo of the withdrawal
    IniciaConta(kSemCodigoSeguranca);
    Roteiro();
    EXPECT_EQ(PagaCB(311), 51);
    EXPECT_EQ(Contagem(131), 1);
    // A refused payment was answered and left nothing to undo; the only undo is message 131 for
    // the withdrawal. The server's code 51 is returned unchanged.
    EXPECT_EQ(Contagem(2), 0);
    EXPECT_EQ(Pendentes(), 0);
}

// The payment approved and its receipt refused by the host: the payment and the withdrawal
// before it are both undone, the withdrawal found by its own record, not as the last one.
TEST_F(PagamentoSaqueTest, AReceiptRefusedAfterThePaymentUndoesTheWithdrawalToo) {
    ServidorAteOSaque();
    Responde(0, PagamentoAprovado(1));
    // One answer for each undo, the payment's and the withdrawal's.
    Responde(0, {});
    Responde(0, {});
    IniciaConta(kSemCodigoSeguranca);
    Roteiro();
    host->aoReceber = [&](int32_t tipo) {
        if (tipo == 121) host->RespondeResultado(1); // the customer copy refused
    };
    EXPECT_EQ(PagaCB(311), -2);
    // Two undos and no confirmation: leaving the withdrawal standing would charge the customer for
    // a bill that is no longer paid.
    EXPECT_EQ(Contagem(131), 2);
    EXPECT_EQ(Contagem(130), 0);
    EXPECT_EQ(Pendentes(), 0);
    // With both records already gone, a later request to confirm must send nothing.
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 0);
}

} // namespace
