// Top-up management (function 305) through the C API: the operator password typed on the
// host's PIN pad, registered, changed and checked, kept only as a verifier in key "1H"; the
// top-up report of a day's totals.
#include "CliNavro.h"
#include "foundation/TotaisRecarga.h"
#include "foundation/biblsalvadados.h"
#include "security/SenhaAcesso.h"
#include "session/TabelaFuncoesPinPad.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"
#include "messages/Conexao.h"
#include "servidor/QuadrosServidor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// The host's PIN pad: each read hands the next typed text as the block and records the
// key it was given.
struct PinPadOperador {
    std::deque<std::string> digitadas;
    std::vector<std::string> chaves;
};
PinPadOperador pinPad;

int32_t CLINAVRO_CALL LeSenhaOperador(char* chave, char*, char* bloco,
                                      FuncaoVerificaInterrupcaoPinPad, char*) {
    pinPad.chaves.emplace_back(chave ? chave : "");
    if (pinPad.digitadas.empty()) return -2;
    std::strcpy(bloco, pinPad.digitadas.front().c_str());
    pinPad.digitadas.pop_front();
    return 0x4400;
}

class SenhaOperadorApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        padrao = FuncoesPinPad();
        pinPad = {};
        // The opening only: the menu itself sends nothing.
        servidor.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, ::servidor::RegistroConfiguracao(60));
        });
        servidor.Inicia();
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";"),
                  0);
        ASSERT_EQ(ConfiguraIntPinPad(nullptr, nullptr, nullptr, LeSenhaOperador, nullptr, nullptr),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    void TearDown() override {
        host.reset();
        FuncoesPinPad() = padrao;
        DesconectaServidor();
        servidor.Termina(2000);
        // Only the opening went out.
        for (const auto& r : servidor.RecebidasSemServico49())
            EXPECT_EQ(r.quadro.size() > 3 ? r.quadro[3] : 0, 1);
    }
    int32_t Executa(std::string operador = "OPER") {
        std::string valor = "0", cupom = "123", data = "20261227", hora = "101500", parametros;
        return EfetuaPagamentoIntNavro(305, valor.data(), cupom.data(), data.data(), hora.data(),
                                       operador.data(), parametros.data());
    }
    // A fresh host for the next call.
    void NovoHost() {
        host.reset();
        host = std::make_unique<HostRoteirizado>();
    }
    std::string Menu() const {
        const auto menus = host->ChamadasDe(CMD_MENU);
        return menus.empty() ? "<nenhum>" : menus.front().dados;
    }
    int32_t Mensagens(const std::string& texto) const {
        int32_t n = 0;
        for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            if (c.dados == texto) ++n;
        return n;
    }
    std::string Resultado(int32_t tipo) const {
        for (const auto& r : host->resultados)
            if (r.tipoCampo == tipo) return r.texto;
        return "<nenhum>";
    }
    // True when some file under the folder holds the text.
    bool AlgumArquivoContem(const std::string& texto) const {
        for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho())) {
            if (!e.is_regular_file()) continue;
            std::ifstream f(e.path(), std::ios::binary);
            const std::string conteudo((std::istreambuf_iterator<char>(f)), {});
            if (conteudo.find(texto) != std::string::npos) return true;
        }
        return false;
    }

    TabelaFuncoesPinPad padrao;
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
};

TEST_F(SenhaOperadorApiTest, RegistersChangesAndChecksTheOperatorPassword) {
    // No password yet: the menu offers registering, not changing.
    host->Responde("1");
    pinPad.digitadas = {"735915", "735916", "735915", "735915"};
    EXPECT_EQ(Executa(), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_NE(Menu().find("Cadastro de Senha"), std::string::npos) << Menu();
    EXPECT_EQ(Menu().find("Alteracao de Senha"), std::string::npos) << Menu();
    // A different confirmation: message 258 and both asked again.
    EXPECT_EQ(Mensagens("Senhas Nao Coincidem"), 1);
    EXPECT_TRUE(pinPad.digitadas.empty());
    ASSERT_EQ(pinPad.chaves.size(), 4u);
    for (const auto& chave : pinPad.chaves) {
        EXPECT_EQ(chave.size(), 18u) << chave;
        EXPECT_EQ(chave.substr(0, 2), "50");
        EXPECT_EQ(chave, pinPad.chaves.front());
    }
    // Key "1H" and every other file keep no readable password.
    EXPECT_FALSE(AlgumArquivoContem("735915"));
    char caminho[1024];
    ASSERT_EQ(MontaCaminhoChave(caminho, sizeof caminho, "1H", kParTerminal), 0);
    EXPECT_TRUE(std::filesystem::exists(caminho));

    // Now the menu offers the change, which asks for the current password first.
    NovoHost();
    pinPad = {};
    host->Responde("1");
    pinPad.digitadas = {"000000", "735915", "482613", "482613"};
    EXPECT_EQ(Executa(), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_NE(Menu().find("Alteracao de Senha"), std::string::npos) << Menu();
    EXPECT_EQ(Menu().find("Cadastro de Senha"), std::string::npos) << Menu();
    EXPECT_EQ(Mensagens("Senha incorreta"), 1); // the wrong one, then asked again
    EXPECT_TRUE(pinPad.digitadas.empty());
    EXPECT_FALSE(AlgumArquivoContem("482613"));
    EXPECT_EQ(ComparaSenhaAcesso("OPER", "482613"), 0);
    EXPECT_EQ(ComparaSenhaAcesso("OPER", "735915"), 1);

    // The old password no longer opens the change; the PIN pad cancelling ends it.
    NovoHost();
    pinPad = {};
    host->Responde("1");
    pinPad.digitadas = {"735915"};
    EXPECT_EQ(Executa(), NAVRO_CANCELADO);
    EXPECT_EQ(Mensagens("Senha incorreta"), 1);
    EXPECT_EQ(ComparaSenhaAcesso("OPER", "482613"), 0);
}

TEST_F(SenhaOperadorApiTest, TheWorkingKeyDependsOnTheOperator) {
    std::vector<std::string> chaves;
    for (const char* operador : {"OPER", "CAIXA2", "OPER"}) {
        NovoHost();
        pinPad = {};
        host->Responde("1");
        pinPad.digitadas = {};
        EXPECT_EQ(Executa(operador), NAVRO_CANCELADO);
        ASSERT_EQ(pinPad.chaves.size(), 1u);
        chaves.push_back(pinPad.chaves[0]);
    }
    EXPECT_NE(chaves[0], chaves[1]);
    EXPECT_EQ(chaves[0], chaves[2]);
}

TEST_F(SenhaOperadorApiTest, TopUpReportOfTwoOperators) {
    // No dated totals: message 2099, nothing handed.
    host->Responde("2");
    EXPECT_LT(Executa(), 0);
    EXPECT_EQ(Mensagens("Sem Transacoes"), 1);
    EXPECT_EQ(Resultado(122), "<nenhum>");

    ASSERT_EQ(AcumulaTotaisRecarga(300, 1500, "|ADM:1;2;3;4;ANA;|GRUPOPAG:1"), 0);
    ASSERT_EQ(AcumulaTotaisRecarga(300, 1000, "|ADM:1;2;3;4;ANA;|GRUPOPAG:1"), 0);
    ASSERT_EQ(AcumulaTotaisRecarga(655, 990, "|ADM:1;2;3;4;ANA;"), 0);
    for (int32_t funcao : {300, 655, 656}) {
        ASSERT_EQ(AcumulaTotaisRecarga(funcao, 0, "|ADM:1;2;3;4;BRUNO;|GRUPOPAG:1"), 0);
        ASSERT_EQ(AcumulaTotaisRecarga(funcao, 0, "|ADM:1;2;3;4;BRUNO;"), 0);
    }
    ASSERT_EQ(AcumulaTotaisRecarga(656, 12345, "|ADM:1;2;3;4;ANA;"), 0);
    char data[9];
    ASSERT_EQ(ObtemArquivoTotais(0, nullptr, 0, data), 0);
    const std::string dia = std::string(data + 6, 2) + "/" + std::string(data + 4, 2) + "/" +
                            std::string(data, 4);

    NovoHost();
    host->Responde("2"); // the report; the only date is taken without a menu
    EXPECT_EQ(Executa(), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(Resultado(123), "05");
    const std::string tracos(38, '-');
    EXPECT_EQ(Resultado(122), "Relatorio de Recargas\n"
                              "Movimento de " + dia + "\n\n" +
                              tracos + "\n"
                              "Operador: ANA\n\n"
                              "Recarga de Celular\n"
                              "  Dinheiro: R$ 25,00\n"
                              "  Outros: R$ 0,00\n"
                              "Pin de Jogos\n"
                              "  Dinheiro: R$ 0,00\n"
                              "  Outros: R$ 9,90\n"
                              "Pin Generico\n"
                              "  Dinheiro: R$ 0,00\n"
                              "  Outros: R$ 123,45\n" +
                              tracos + "\n"
                              "Operador: BRUNO\n\n"
                              "Total\n"
                              "  Dinheiro R$ 25,00\n"
                              "  Outros R$ 133,35\n\n"
                              "                               (Navro)\n");
}

} // namespace
