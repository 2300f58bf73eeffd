// Numeric settings outside their range, seen from a host: the library configured through the
// C API against the loopback server, with CliNavro.ini holding the value; the trace tells the
// shop what was done with it.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "foundation/FormatoTrace.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

// Every trace entry of the folder as "tag|label|data".
std::vector<std::string> Trace(const PastaTemporaria& pasta) {
    std::vector<std::string> linhas;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho())) {
        if (!e.is_regular_file() || e.path().extension() != ".dmp") continue;
        const std::string bytes = LeArquivoTodo(e.path().string());
        std::vector<EntradaTraceLida> entradas;
        TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
        for (const auto& en : entradas)
            linhas.push_back(en.funcao + "|" + en.rotulo + "|" + TraceDadosComoTexto(en));
    }
    return linhas;
}

bool TraceContem(const PastaTemporaria& pasta, const std::string& texto) {
    for (const auto& l : Trace(pasta))
        if (l.find(texto) != std::string::npos) return true;
    return false;
}

// Function 111, the communication test, confirmed by the operator: the call's quiet
// connection, then the test's own link, each with its opening.
int32_t TesteComunicacao(HostRoteirizado& host) {
    host.RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    std::string vazio, cupom = "1", data = "20261227", hora = "101500", operador = "OPER";
    return EfetuaPagamentoIntNavro(111, vazio.data(), cupom.data(), data.data(), hora.data(),
                                   operador.data(), vazio.data());
}

} // namespace

// The extra reply wait is clamped to 0..3600 seconds when read, and the waits built on it
// are summed in 64 bits: a negative value no longer gives up a reply at once and a huge one
// no longer wraps round to a negative wait. The server answers the opening and its plan
// query after a short pause each; the opening's own time-out is 0 (the default 40 s stands)
// or 60 s.
struct CasoEspera {
    const char* nome;
    const char* valor;
    uint16_t tempoAbertura;
    const char* traceEsperado;
};

class TempoAdicionalEsperaTest : public ::testing::TestWithParam<CasoEspera> {};

TEST_P(TempoAdicionalEsperaTest, ARepliedOpeningIsTakenWhateverTheExtraWait) {
    const CasoEspera& c = GetParam();
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    // The call's quiet connection, then the test's own link: an opening on each.
    for (int32_t i = 0; i < 2; ++i) {
        servidor.Aceita().Recebe().Espera(300);
        servidor.Responde(Com(0, RegistroConfiguracao(c.tempoAbertura)));
        servidor.Recebe().Espera(300).Responde(SemServico49());
    }
    servidor.Inicia();
    ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()),
                                std::string("TempoAdicionalEspera=") + c.valor + "\r\n"),
              0);
    HostRoteirizado host;
    EXPECT_EQ(TesteComunicacao(host), 0);
    EXPECT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_TRUE(TraceContem(pasta, c.traceEsperado)) << c.traceEsperado;
}

INSTANTIATE_TEST_SUITE_P(
    Valores, TempoAdicionalEsperaTest,
    ::testing::Values(CasoEspera{"negativo", "-40", 0,
                                 "AJ|Limitado|[Navro] TempoAdicionalEspera=-40: 0"},
                      CasoEspera{"maximo_inteiro", "2147483647", 0,
                                 "AJ|Limitado|[Navro] TempoAdicionalEspera=2147483647: 3600"},
                      CasoEspera{"maximo_inteiro_com_tempo_da_abertura", "2147483647", 60,
                                 "DefineTempoRespostaServidor|Segundos|3670"}),
    [](const ::testing::TestParamInfo<CasoEspera>& i) { return std::string(i.param.nome); });

// A default port of 1 to 65535 is used; any other value is refused (traced) and the default
// 4096 stands, never the value cut to 16 bits. The loopback server listens on its own port
// P; the host gives the server without a port.
struct CasoPorta {
    const char* nome;
    int64_t deslocamento; // PortaNavro = P + deslocamento
    bool conecta;
};

class PortaNavroTest : public ::testing::TestWithParam<CasoPorta> {};

TEST_P(PortaNavroTest, OnlyAPortOfSixteenBitsIsUsed) {
    const CasoPorta& c = GetParam();
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    if (c.conecta)
        for (int32_t i = 0; i < 2; ++i)
            servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
    else
        servidor.Aceita();
    servidor.Inicia();
    const int64_t porta = servidor.Porta() + c.deslocamento;
    ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1", "PortaNavro=" + std::to_string(porta) + "\r\n"),
              0);
    HostRoteirizado host;
    EXPECT_EQ(TesteComunicacao(host), c.conecta ? 0 : -5);
    if (c.conecta) {
        EXPECT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    } else {
        EXPECT_FALSE(servidor.Termina(300)); // nobody came
        EXPECT_TRUE(servidor.Recebidas().empty());
        EXPECT_TRUE(
            TraceContem(pasta, "AJ|Recusado|[Navro] PortaNavro=" + std::to_string(porta) + ": -1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Valores, PortaNavroTest,
                         ::testing::Values(CasoPorta{"a_porta", 0, true},
                                           CasoPorta{"a_porta_mais_65536", 65536, false}),
                         [](const ::testing::TestParamInfo<CasoPorta>& i) {
                             return std::string(i.param.nome);
                         });
