// The correspondent's account services through the C API: the parameter queries and what
// they offer, function 317, balance, statement, withdrawal, deposits, reversals, transfer
// and the password revalidation, with the host answering card and PIN.
#include "banking/BaseCB.h"

#include <algorithm>

namespace {

using namespace cb;

const std::string kTrilha2 = "6050000000000001=28121010000";

// The top menu's items with every account option enabled.
enum ItemMenu {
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

class ContaCBTest : public BaseCB {
  protected:
    void IniciaConta(const std::string& ini = "") { Inicia(kPinPadHost + ini); }
    void PassaCartao() {
        host->RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
    }
    // The top menu's choice by its text, the card and PIN as the host answers them.
    int32_t MenuCB(const std::string& parametros = kHabilita) {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER",
                    p = parametros;
        return CorrespondenteBancarioIntNavro(cupom.data(), data.data(), hora.data(),
                                              operador.data(), p.data());
    }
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
    std::vector<std::string> Itens(std::size_t n) const {
        const auto menus = Mostrados(CMD_MENU);
        std::vector<std::string> v;
        if (n >= menus.size()) return v;
        std::string m = menus[n];
        std::size_t p = 0;
        while (p < m.size()) {
            const std::size_t f = m.find(';', p);
            const std::string item = m.substr(p, f - p);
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
    mais.insert(mais.begin(), {{24, codigo}, {27, flags}});
    return RegistroH(subcodigo, mais, 40);
}

// ---- Function 317 ----

struct Caso317 {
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
    Bytes r = RegistroH("07", {{24, "123"}}, 40);
    if (!c.h.empty()) r = r + Registro('h', B(c.h));
    if (c.codigo != 0) r = Registro('D', B("PARAMETROS RECUSADOS"));
    Responde(c.codigo, r);
    Inicia();
    EXPECT_EQ(PagaCB(317), c.retorno);
    const auto pedidos = PedidosCB("00");
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].Grupo(), "3");
    if (c.resultados) {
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

const std::string kH26 = "26" + std::string(25, ' ') + "000000100000000000200000000000300000" +
                         "000000100000" + "LIMITE";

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
    Responde(0, H("07", "123", "10100") + H("11", "000", "11"));
    Responde(0, Registro('I', B("SALDO CLIENTE")) + Registro('/', {}) +
                    Registro('I', B("SALDO LOJA")) + Registro('D', B("SALDO OK")));
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kSaldo));
    host->RespondeComando(CMD_MENU, "1"); // Corrente
    host->RespondeComando(CMD_MENU, "1"); // Magnetico
    PassaCartao();
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto menus = Mostrados(CMD_MENU);
    ASSERT_GE(menus.size(), 3u);
    EXPECT_EQ(Itens(1), (std::vector<std::string>{"Corrente", "Beneficio INSS"}));
    const auto saldo = PedidosCB("14");
    ASSERT_EQ(saldo.size(), 1u);
    const auto campos = Operacao(saldo[0]);
    ASSERT_GE(campos.size(), 4u);
    EXPECT_EQ(campos[0], "1");
    EXPECT_NE(campos[1].find("6050000000000001"), std::string::npos);
    EXPECT_EQ(campos[2], "1234");
    EXPECT_EQ(campos[3], "1");
    EXPECT_FALSE(Resultados(121).empty());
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

class EntradaSaldoTest : public ContaCBTest, public ::testing::WithParamInterface<CasoEntrada> {};

TEST_P(EntradaSaldoTest, TheDebitEntryModesGiveTheAccountsAndEntries) {
    const CasoEntrada& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("07", "123", "11111") + H("11", "000", "11") + H("10", "456", "00000") +
                    H("29", "805", "10320"));
    Responde(0, Registro('D', B("SALDO OK")));
    IniciaConta();
    host->RespondeComando(CMD_MENU, std::to_string(kSaldo));
    host->RespondeComando(CMD_MENU, std::to_string(c.conta));
    if (c.menuEntrada) host->RespondeComando(CMD_MENU, "1");
    if (c.entrada == "1") {
        PassaCartao();
    } else {
        for (const char* t : {"237", "1234", "5", "98765", "01"})
            host->RespondeComando(CMD_COLETA_CAMPO, t);
    }
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Itens(1), (std::vector<std::string>{"Corrente", "Beneficio INSS", "Salario"}));
    EXPECT_EQ(Mostrados(CMD_MENU).size(), c.menuEntrada ? 3u : 2u);
    const auto saldo = PedidosCB("14");
    ASSERT_EQ(saldo.size(), 1u);
    const auto campos = Operacao(saldo[0]);
    ASSERT_GE(campos.size(), 2u);
    EXPECT_EQ(campos[0], c.entrada);
    if (c.entrada == "2") {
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
    return RegistroH("10", {{6, "AB12"}, {16, autorizacao}, {28, "NSU777"}, {34, "456"}}) +
           Registro('Z', B(confirmacao)) + Registro('I', B("SAQUE CLIENTE")) + Registro('/', {}) +
           Registro('I', B("SAQUE LOJA"));
}

const std::string kSemCodigoSeguranca = "[CorrespondenteBancario]\r\nColetaCodigoSeguranca=0\r\n";

struct CasoSaque {
    const char* nome;
    std::string tipo; // kind menu item
    std::function<void(HostRoteirizado&)> roteiro;
    std::vector<std::string> campos; // after the subcode; "*" any card field
    std::string autorizacao = "000000054321";
};

class SaqueTest : public ContaCBTest, public ::testing::WithParamInterface<CasoSaque> {};

TEST_P(SaqueTest, EachKindSendsItsLayoutAndLeavesTheWithdrawalPending) {
    const CasoSaque& c = GetParam();
    Abertura();
    Responde(0, SessaoAceita());
    Responde(0, H("10", "456", "10011"));
    Responde(0, SaqueAprovado(c.autorizacao));
    Responde(0, {}); // the confirmation
    IniciaConta(kSemCodigoSeguranca);
    host->RespondeComando(CMD_MENU, std::to_string(kSaque));
    host->RespondeComando(CMD_COLETA_VALOR, "0001000");
    host->RespondeComando(CMD_MENU, c.tipo);
    c.roteiro(*host);
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const std::string kind = c.campos.empty() ? "" : c.campos.back();
    const auto pedidos = PedidosCB(std::string(c.nome).substr(0, 2));
    ASSERT_EQ(pedidos.size(), 1u);
    const auto campos = Operacao(pedidos[0]);
    ASSERT_EQ(campos.size(), c.campos.size()) << ::testing::PrintToString(campos);
    for (std::size_t i = 0; i < campos.size(); ++i) {
        if (c.campos[i] == "*")
            EXPECT_NE(campos[i].find("6050000000000001"), std::string::npos) << i;
        else
            EXPECT_EQ(campos[i], c.campos[i]) << i;
    }
    EXPECT_EQ(Resultados(614), std::vector<std::string>{"NSU777"});
    EXPECT_EQ(Resultados(611), c.autorizacao == std::string(12, '0')
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{c.autorizacao});
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
    EXPECT_EQ(Pendentes(), 0);
}

void CartaoSenha(HostRoteirizado& h) {
    h.RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
    h.RespondeComando(CMD_LE_SENHA, "1234");
}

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
                h.RespondeComando(CMD_COLETA_CAMPO, "778899");
                h.RespondeComando(CMD_MENU, "6");
                for (const char* t : {"", "1234", "5", "98765", "01"})
                    h.RespondeComando(CMD_COLETA_CAMPO, t);
            },
            {"1000", "778899", "6", "00012345" + std::string("0000000098765") + "01", "VRS:001"},
            std::string(12, '0')}),
    [](const auto& i) { return std::string(i.param.nome); });

} // namespace
