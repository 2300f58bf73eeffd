// Fixture shared by the connection and exchange tests: the library configured for a server
// list with its saved state and trace in the test's own folder, a scripted host, and a
// request put into the request buffer.
#pragma once
#include "CliNavro.h"
#include "engine/ConfiguracaoNavro.h"
#include "foundation/FormatoTrace.h"
#include "foundation/FuncoesTrace.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"
#include "security/CripExt.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BaseConexaoTeste : public ::testing::Test {
  protected:
    void SetUp() override {
        ReiniciaConexao();
        ReiniciaEnviaRecebe();
        ReiniciaComunicacao();
        ReiniciaCripExt();
    }
    void TearDown() override {
        host.reset();
        DesconectaServidor();
        ReiniciaEnviaRecebe();
    }
    // "host:port;..." and the INI's own settings.
    void ConfiguraLista(const std::string& lista, const std::string& ini) {
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() + "\r\n" +
                               ini);
        const std::string caminhoIni = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {caminhoIni.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        ASSERT_EQ(ConfiguraIntNavroInterno(lista.c_str(), "LOJA0001", "TERM0001", 0, ColetaNula,
                                           ResultadoNula),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // Request 20 with an "ADM:" field; its length.
    int32_t PoeRequisicao() {
        static const std::string kRequisicao("20\0ADM:x\0", 9);
        LimpaRequisicaoNavro();
        std::memcpy(RequisicaoNavro(), kRequisicao.data(), kRequisicao.size());
        return static_cast<int32_t>(kRequisicao.size());
    }
    // Texts the host was shown with one command.
    std::vector<std::string> Textos(int32_t comando) const {
        std::vector<std::string> r;
        for (const auto& c : host->ChamadasDe(comando))
            r.push_back(c.dados);
        return r;
    }

    // The data of every trace entry written while corre runs, as text.
    std::vector<std::string> TraceDurante(const std::function<void()>& corre) {
        PastaTemporaria pastaTrace;
        ContextoTrace* ctx = TraceAbre(1, pastaTrace.caminho().c_str(), "teste.dmp", "", "", 1, "");
        EXPECT_NE(ctx, nullptr);
        corre();
        TraceFecha(ctx);
        const std::string bytes = LeArquivoTodo(pastaTrace.arquivo("teste.dmp"));
        std::vector<EntradaTraceLida> entradas;
        TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
        std::vector<std::string> r;
        for (const auto& e : entradas)
            r.push_back(e.funcao + "|" + e.rotulo + "|" + TraceDadosComoTexto(e));
        return r;
    }
    static bool TraceContem(const std::vector<std::string>& linhas, const std::string& trecho) {
        for (const auto& l : linhas)
            if (l.find(trecho) != std::string::npos) return true;
        return false;
    }

    PastaTemporaria pasta;
    std::unique_ptr<HostRoteirizado> host;

  private:
    static int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*,
                                            char* buffer) {
        if (buffer) buffer[0] = '\0';
        return 0;
    }
    static int32_t CLINAVRO_CALL ResultadoNula(int32_t, char*) { return 0; }
};
