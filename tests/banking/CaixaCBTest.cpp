// The correspondent's cash desk through the C API: the operators and their passwords, the
// opening, the movement of confirmed payments, the withdrawal warning and report, the
// closing, and a record that could not be written.
#include "banking/BaseCB.h"
#include "banking/CB.h"

#include "foundation/BytesLE.h"
#include "foundation/biblsalvadados.h"
#include "security/SenhaAcesso.h"

#include <cstring>
#include <filesystem>

namespace {

using namespace cb;

std::string Verificador(const std::string& senha) {
    char v[160] = {};
    EXPECT_EQ(MontaVerificadorSenha(senha.c_str(), v, sizeof v), 0);
    return v;
}

struct Registro07 {
    uint8_t b[kTamanhoEstadoCaixaCB] = {};
    bool Aberto() const { return b[0] == 1 && b[1] == 0; }
    std::string Operador() const { return reinterpret_cast<const char*>(b + 11); }
    int32_t Quantidade(int i) const {
        return static_cast<int16_t>(b[32 + 2 * i] | b[33 + 2 * i] << 8);
    }
    uint32_t Total(int i) const { return LeU32LE(b + 40 + 4 * i); }
};

class CaixaCBTest : public BaseCB {
  protected:
    std::string Ini(const std::string& extra = "") const {
        return "[CorrespondenteBancario]\r\nHabilitaFuncoesAdministrativas=1\r\n" + extra +
               "[Operadores]\r\nJOAO=" + Verificador("ABC123") + "\r\nMARIA=" + Verificador("XYZ") +
               "\r\n";
    }
    Registro07 Caixa() const {
        Registro07 r;
        LeEstadoCaixaCB(r.b);
        return r;
    }
    void GravaCaixa(const std::string& operador, int32_t dinheiro, uint32_t total,
                    int32_t estornos = 0, uint32_t totalEstornos = 0) {
        Registro07 r;
        r.b[0] = 1;
        std::memcpy(r.b + 2, "20261201", 8);
        std::memcpy(r.b + 11, operador.data(), operador.size());
        r.b[32] = static_cast<uint8_t>(dinheiro);
        EscreveU32LE(r.b + 40, total);
        r.b[36] = static_cast<uint8_t>(estornos);
        EscreveU32LE(r.b + 48, totalEstornos);
        ASSERT_EQ(GravaEstadoCaixaCB(r.b), kTamanhoEstadoCaixaCB);
    }
    // The operator's code and password, then the option of the desk menu.
    void Operador(const std::string& codigo, const std::string& senha) {
        host->RespondeComando(CMD_COLETA_CAMPO, codigo).RespondeComando(CMD_COLETA_CAMPO, senha);
    }
    // A desk open by JOAO with two cash payments, 5,00 in all, and its closing confirmed.
    void PreparaFechamento() {
        Abertura();
        Responde(0, SessaoAceita());
        Inicia(Ini());
        GravaCaixa("JOAO", 2, 500);
        host->RespondeComando(CMD_MENU, "3");
        Operador("JOAO", "ABC123");
        host->RespondeComando(CMD_MENU, "2").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    }
    std::string Relatorio() const {
        const auto v = Resultados(122);
        return v.empty() ? "" : v.back();
    }
};

TEST_F(CaixaCBTest, OpeningPayingAndClosingTheDesk) {
    Abertura();
    Responde(0, SessaoAceita()); // opening: only the desk is offered
    Responde(0, SessaoAceita()); // the payment
    Responde(0, BarrasAceito());
    Responde(0, DocumentoAceito(1000, "100"));
    Responde(0, PagamentoAprovado(1));
    Responde(0, {});             // its confirmation
    Responde(0, SessaoAceita()); // the closing
    Inicia(Ini());

    // The desk closed: the top menu offers the desk alone. Lower case passes for the code
    // and the password.
    host->RespondeComando(CMD_MENU, "1");
    Operador("joao", "abc123");
    host->RespondeComando(CMD_MENU, "1").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_TRUE(Caixa().Aberto());
    EXPECT_EQ(Caixa().Operador(), "joao");
    EXPECT_NE(Relatorio().find("Abertura de Caixa"), std::string::npos);
    EXPECT_EQ(Resultados(123), std::vector<std::string>{"05"});

    NovoHost();
    host->RespondeComando(CMD_MENU, "1");
    Documento(kBarras1, "", "1000");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_COLETA_VALOR, "1000");
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    Finaliza(1);
    EXPECT_EQ(Caixa().Quantidade(0), 1);
    EXPECT_EQ(Caixa().Total(0), 1000u);

    NovoHost();
    host->RespondeComando(CMD_MENU, "3");
    Operador("JOAO", "ABC123");
    host->RespondeComando(CMD_MENU, "2").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const std::string relatorio = Relatorio();
    EXPECT_NE(relatorio.find("Fechamento de Caixa"), std::string::npos);
    EXPECT_NE(relatorio.find(" Pgto.Dinheiro        1         10,00"), std::string::npos)
        << relatorio;
    EXPECT_NE(relatorio.find(" Saldo Dinheiro       1         10,00"), std::string::npos);
    EXPECT_FALSE(Caixa().Aberto());
}

TEST_F(CaixaCBTest, TheOperatorChecks) {
    Abertura();
    Responde(0, SessaoAceita());
    Inicia(Ini());
    GravaCaixa("MARIA", 0, 0);
    // Unknown, then another's open desk, then the one who opened it with a wrong password.
    host->RespondeComando(CMD_MENU, "3");
    host->RespondeComando(CMD_COLETA_CAMPO, "PEDRO").RespondeComando(CMD_COLETA_CAMPO, "JOAO");
    Operador("maria", "xyq");
    Operador("MARIA", "xyz");
    host->RespondeComando(CMD_MENU, "1"); // opening an open desk
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA),
              (std::vector<std::string>{"Operador nao cadastrado",
                                        "Operador diferente de quem abr (MARIA)", "Senha incorreta",
                                        "Caixa ja aberto"}));
    EXPECT_TRUE(Resultados(122).empty());
    // The passwords typed never reach the trace.
    for (const auto& f : std::filesystem::recursive_directory_iterator(pasta.caminho()))
        if (f.is_regular_file()) {
            const std::string conteudo = LeArquivoTodo(f.path().string());
            EXPECT_EQ(conteudo.find("xyq"), std::string::npos) << f.path();
            EXPECT_EQ(conteudo.find("xyz"), std::string::npos) << f.path();
        }
}

TEST_F(CaixaCBTest, AWithdrawalPrintsANegativeBalanceAndStartsANewPeriod) {
    Abertura();
    Responde(0, SessaoAceita());
    Inicia(Ini("ValorLimiteSangria=50000\r\n"));
    // A reversal larger than the payments of the period.
    GravaCaixa("JOAO", 1, 1000, 1, 3000);
    host->RespondeComando(CMD_MENU, "3");
    Operador("JOAO", "ABC123");
    host->RespondeComando(CMD_MENU, "3").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    EXPECT_EQ(PagaCB(310), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_NE(Relatorio().find("Sangria de Caixa"), std::string::npos);
    EXPECT_NE(Relatorio().find(" Saldo Dinheiro       0        -20,00"), std::string::npos)
        << Relatorio();
    EXPECT_TRUE(Caixa().Aberto());
    EXPECT_EQ(Caixa().Quantidade(0), 0);
    EXPECT_EQ(Caixa().Total(2), 0u);
}

TEST_F(CaixaCBTest, TheWithdrawalWarningStopsABillPaymentAboveTheLimit) {
    Abertura();
    Responde(0, SessaoAceita());
    Inicia(Ini("ValorLimiteSangria=50000\r\n"));
    GravaCaixa("JOAO", 3, 60000);
    EXPECT_EQ(PagaCB(702), -25);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA),
              std::vector<std::string>{"E necessario fazer sangria"});
    EXPECT_TRUE(PedidosCB("33").empty());
}

TEST_F(CaixaCBTest, ARefusedReportLeavesTheRecordAsItWas) {
    PreparaFechamento();
    host->aoReceber = [&](int32_t tipo) {
        if (tipo == 122) host->RespondeResultado(1);
    };
    EXPECT_EQ(PagaCB(310), -2);
    EXPECT_TRUE(Caixa().Aberto());
    EXPECT_EQ(Caixa().Quantidade(0), 2);
}

// The closing's record not written (the disk failing once the report was handed): reported,
// not done; the desk stays open and its services offered.
TEST_F(CaixaCBTest, AClosingWhoseRecordIsNotWrittenIsReportedNotDone) {
    PreparaFechamento();
    int32_t retorno = 0;
    {
        FalhasDiscoServicos falhas;
        host->aoReceber = [&](int32_t tipo) {
            if (tipo == 122) discoFalhaServicos = true;
        };
        retorno = PagaCB(310);
        discoFalhaServicos = false;
    }
    EXPECT_EQ(retorno, -100);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA).back(), "Servico Temporariamente Indisponivel");
    EXPECT_TRUE(Caixa().Aberto());
    EXPECT_EQ(Caixa().Quantidade(0), 2);
    EXPECT_EQ(*ServicosCBDisponiveis(), 1);
}

} // namespace
