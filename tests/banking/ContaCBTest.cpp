// The correspondent's account services through the C API: the parameter queries and what
// they offer, function 317, balance, statement, withdrawal, deposits, reversals, transfer
// and the password revalidation, with the host answering card and PIN.
#include "banking/BaseCB.h"

#include <algorithm>

namespace {

using namespace cb;

const std::string kTrilha2 = "6050000000000001=28121010000";

// The top menu's items with every account option enabled.
enum ItemMenu { kBeneficio = 2, kExtrato, kSaldo, kSaque, kDeposito, kEstornoSaque, kEstornoDeposito,
                kTransferencia, kRevalidacao };

// The enabling codes of the account options.
const std::string kHabilita =
    "{TransacoesAdicionaisHabilitadas=53;3043;74;75;76;77;78;3368;3369}";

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

INSTANTIATE_TEST_SUITE_P(
    Casos, Parametros317Test,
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
    host->RespondeComando(CMD_MENU, "1");  // Corrente
    host->RespondeComando(CMD_MENU, "1");  // Magnetico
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

} // namespace
