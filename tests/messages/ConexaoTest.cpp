// The server connection against the loopback Navro server through the built-in transport:
// the opening exchange and what it delivers, refusals, rotation over the servers, a reply
// awaited on the socket, and the unanswered request kept across a crash.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "engine/Despachante.h"
#include "session/DialogoHost.h"
#include "engine/Pagamento.h"
#include "engine/PassosPagamento.h"
#include "foundation/Lista.h"
#include "session/RegistroProduto.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/CartaoCapturado.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"
#include "messages/TransporteInterno.h"
#include "security/CripExt.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ProcessoFilho.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace aux;

int64_t AgoraMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

GeradorResposta Abertura(const Bytes& registros, uint8_t mensagem = 0) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, registros); };
}

GeradorResposta Eco(const Bytes& dados, int32_t nid = -1) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, dados, nid); };
}

std::string Texto(int32_t (*le)(void*, int32_t), int32_t tamanho) {
    std::vector<char> b(static_cast<std::size_t>(tamanho) + 1, 0);
    const int32_t n = le(b.data(), tamanho);
    return std::string(b.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}
std::string TabelaGuardada() {
    return Texto(LeTabelaCartaoSeguro, kTamanhoTabelaCartaoSeguro);
}
std::string ChaveGuardada() {
    return Texto(LeChaveTabelaCartaoSeguro, kTamanhoChaveTabelaCartaoSeguro);
}

class ConexaoTest : public BaseConexaoTeste {
  protected:
    void Configura(const std::vector<uint16_t>& portas,
                   const std::string& ini = "[Navro]\r\nTempoAdicionalEspera=5\r\n"
                                            "TempoEsperaConexao=1\r\n") {
        std::string lista;
        for (uint16_t p : portas)
            lista += "127.0.0.1:" + std::to_string(p) + ";";
        ConfiguraLista(lista, ini);
    }
};

TEST_F(ConexaoTest, OpeningExchangeDeliversItsSettingsOnce) {
    const std::string tabela = "A1B2C3", chave = "0123456789ABCDEF";
    // Credit shown but refused (byte 8 bit 0 clear), debit shown, only the debit
    // cancellation shown; the short '0' record reaches the cheque position only.
    const Bytes registros = RegistroConfiguracao(60, 0x00, 0x04, 0x10) +
                            RegistroX('Q', B("013" + tabela)) + RegistroX('Q', B("014" + chave)) +
                            Registro('0', B("xxxx0"));
    ServidorNavroFalso s;
    s.Aceita().Recebe().Responde(Abertura(registros), 1, false, -1, 2);
    s.Recebe().Responde(SemServico49());
    s.Aceita().Recebe().Responde(Eco(B("ok")));
    s.Inicia();
    Configura({s.Porta()});

    ASSERT_EQ(ConectaServidorNavro(-1, 1, 3), 0);
    EXPECT_EQ(ServidorConectado(), 1);
    EXPECT_EQ(AberturaServidorPendente(), 0);

    // The opening request, with the encryption announcement the frame layer appends, then
    // the service-49 plan query with the next sequence number.
    const auto recebidas = s.Recebidas();
    ASSERT_EQ(recebidas.size(), 2u);
    const Bytes& q = recebidas[0].quadro;
    EXPECT_EQ(q[2], 1);
    EXPECT_EQ(q[3], 1);
    EXPECT_EQ(NidRequisicao(recebidas[0]), (ObtemNid() - 1) & 0xFF);
    EXPECT_TRUE(recebidas[0].anunciaCripExt2);
    EXPECT_EQ(recebidas[1].quadro[3], 240);
    EXPECT_EQ(NidRequisicao(recebidas[1]), ObtemNid() & 0xFF);
    EXPECT_EQ(Campos(recebidas[1].quadro), (std::vector<std::string>{"5", "", "49"}));
    EXPECT_EQ(recebidas[1].modo, CRIPEXT_MODO_CIFRA2);
    // "Emv": the PIN-pad kind is the shared library, the kind at load.
    EXPECT_EQ(Campos(q), (std::vector<std::string>{"", "", "Emv", "MONIT:", "HabDadosCartao",
                                                   "VRSCLI:Cc102", "CPLCLI:012", "CripExt=2"}));

    // 60 + 60 / 6 + TempoAdicionalEspera 5.
    EXPECT_EQ(TempoRespostaServidor(), 75);
    EXPECT_EQ(RegistroConfiguracaoServidor()[72], 60);
    EXPECT_EQ(TabelaGuardada(), tabela);
    EXPECT_EQ(ChaveGuardada(), chave);
    EXPECT_EQ(*HabilitacaoOpcaoServidor(OpcaoServidor::Credito), 2);
    EXPECT_EQ(*HabilitacaoOpcaoServidor(OpcaoServidor::Debito), 1);
    EXPECT_EQ(*HabilitacaoOpcaoServidor(OpcaoServidor::CancelamentoDebito), 1);
    EXPECT_EQ(*HabilitacaoOpcaoServidor(OpcaoServidor::CancelamentoCredito), 0);
    EXPECT_EQ(*HabilitacaoOpcaoServidor(OpcaoServidor::Cheque), 0);
    EXPECT_EQ(*HabilitacaoOpcaoServidor(OpcaoServidor::Digitado), 1);
    EXPECT_STREQ(TextoMensagem(306), "Forneca a data do Pre-datado. Enter assume 27/12/2026 (DDMMAAAA)");
    // The server's "[CripExt=2]" switches the frames that follow.
    EXPECT_EQ(ObtemModoEnvioCripExt(), CRIPEXT_MODO_CIFRA2);

    EXPECT_EQ(Textos(CMD_MENSAGEM_OPERADOR),
              (std::vector<std::string>{"Conectando Navro", "Navro Conectado"}));
    const auto mensagens = host->ChamadasDe(CMD_MENSAGEM_OPERADOR);
    EXPECT_EQ(mensagens[0].tipoCampo, -1); // IdentificaMensagens is off
    EXPECT_EQ(host->ChamadasDe(CMD_REMOVE_MENSAGEM).size(), 1u);

    // Connecting again to the same server and port sends no opening request.
    DesconectaServidor();
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    uint16_t codigo = 9;
    ASSERT_EQ(EnviaRecebeNavro(0, 20, 0, PoeRequisicao(), &codigo, 0), 2);
    EXPECT_EQ(codigo, 0);
    ASSERT_TRUE(s.Termina());
    const auto todas = s.Recebidas();
    ASSERT_EQ(todas.size(), 3u);
    EXPECT_EQ(todas[2].quadro[3], 20);
    EXPECT_EQ(todas[2].modo, CRIPEXT_MODO_CIFRA2);
}

TEST_F(ConexaoTest, RefusedOrDamagedOpeningLeavesTheLibraryDisconnected) {
    struct Caso {
        const char* nome;
        Bytes registros;
        uint8_t mensagem;
        std::string mostrado;
    };
    const Caso casos[] = {
        {"recusada", RegistroConfiguracao(60), 5, "Servico nao disponivel"},
        {"recusada com texto", Registro('D', B("Terminal bloqueado")), 5, "Terminal bloqueado"},
        {"sem registro C", Registro('D', B("Aguarde")), 0, "Aguarde"},
        // A record whose length runs past the reply: nothing of it is taken.
        {"mal formada",
         RegistroConfiguracao(60) + RegistroX('Q', B("013NOVA")) + Bytes{40, 'D', 'x'}, 0,
         "Servico nao disponivel"},
    };
    ServidorNavroFalso s;
    for (std::size_t i = 0; i < std::size(casos); ++i)
        s.Aceita().Recebe().Responde(Abertura(casos[i].registros, casos[i].mensagem));
    s.Inicia();
    Configura({s.Porta()});
    ASSERT_EQ(GravaTabelaCartaoSeguro("VELHA", 5), 5);
    ASSERT_EQ(GravaChaveTabelaCartaoSeguro("K", 1), 1);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        DefineFalhaConexao(0);
        EXPECT_NE(ConectaServidorNavro(-1, 1, 3), 0);
        EXPECT_EQ(ServidorConectado(), 0);
        EXPECT_EQ(AberturaServidorPendente(), 1);
        EXPECT_EQ(SocketNavroInternoAberto(), 0);
        EXPECT_EQ(ObtemFalhaConexao(), 1);
        EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA), std::vector<std::string>{c.mostrado});
    }
    // The damaged reply changed nothing stored (the others carried no table: emptied).
    EXPECT_EQ(TabelaGuardada(), "");
    ASSERT_TRUE(s.Termina());
}

TEST_F(ConexaoTest, ADamagedOpeningKeepsTheStoredCardTable) {
    ServidorNavroFalso s;
    s.Aceita().Recebe().Responde(
        Abertura(RegistroConfiguracao(60) + RegistroX('Q', B("013NOVA")) + Bytes{0, 'D'}));
    s.Inicia();
    Configura({s.Porta()});
    ASSERT_EQ(GravaTabelaCartaoSeguro("VELHA", 5), 5);
    ASSERT_EQ(GravaChaveTabelaCartaoSeguro("K", 1), 1);
    const int32_t tempo = TempoRespostaServidor();
    EXPECT_NE(ConectaServidorNavro(-1, 0, 3), 0);
    EXPECT_EQ(TabelaGuardada(), "VELHA");
    EXPECT_EQ(ChaveGuardada(), "K");
    EXPECT_EQ(TempoRespostaServidor(), tempo);
    ASSERT_TRUE(s.Termina());
}

TEST_F(ConexaoTest, CardTableTextsFollowWhatEachOpeningBrings) {
    struct Caso {
        const char* nome;
        Bytes registros;
        std::string tabela, chave;
    };
    const Caso casos[] = {
        {"tabela e chave", RegistroX('Q', B("013T1")) + RegistroX('Q', B("014K1")), "T1", "K1"},
        {"as mesmas", RegistroX('Q', B("014K1")) + RegistroX('Q', B("013T1")), "T1", "K1"},
        {"so a tabela", RegistroX('Q', B("013T2")), "T2", ""},
        {"so a chave", RegistroX('Q', B("014K3")), "", ""},
        {"nenhuma", Registro('D', B("x")), "", ""},
        // Longer than the stored record: taken as not sent.
        {"tabela longa", RegistroX('Q', B("013" + std::string(2049, 'A'))) +
                             RegistroX('Q', B("014K4")),
         "", ""},
    };
    ServidorNavroFalso s;
    for (const Caso& c : casos)
        s.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(60) + c.registros));
    s.Inicia();
    Configura({s.Porta()});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ExigeAberturaServidor();
        ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
        EXPECT_EQ(TabelaGuardada(), c.tabela);
        EXPECT_EQ(ChaveGuardada(), c.chave);
        // The table in memory follows what was stored.
        EXPECT_EQ(std::string(TextoTabelaCartaoSeguro()), c.tabela);
        EXPECT_EQ(TabelaCartaoSeguroAtiva(), c.tabela.empty() ? 0 : 1);
        DesconectaServidor();
    }
    ASSERT_TRUE(s.Termina());
}

// Each accepted opening asks for the service-49 plans again: a new list replaces the old
// one, and an answer without the service (or none at all) takes the offer away; the opening
// stands whatever the query gets unless the link dies under it (then the connection fails
// and the next one repeats the opening), and a request waiting in the buffer is kept.
TEST_F(ConexaoTest, EveryOpeningReplacesTheServicePlans) {
    struct Caso {
        const char* nome;
        std::vector<PlanoServico49> planos; // offered
        bool responde;                      // the query is answered (else the link drops)
    };
    const Caso casos[] = {
        {"dois planos", {{"0301", "Plano 3x"}, {"0612", "Plano 6x"}}, true},
        {"um plano", {{"1012", "Plano 12x"}}, true},
        {"sem o servico", {}, true},
        {"de novo", {{"0301", "Plano 3x"}}, true},
        {"sem resposta", {}, false},
        {"depois da queda", {{"0612", "Plano 6x"}}, true},
    };
    ServidorNavroFalso s;
    for (const Caso& c : casos) {
        s.Aceita().Recebe().Responde(Abertura(RegistroConfiguracao(60)));
        if (!c.responde) {
            s.Recebe().Fecha();
            continue;
        }
        const std::string quantidade = "0" + std::to_string(c.planos.size());
        s.Recebe().Responde(c.planos.empty() ? SemServico49()
                                             : Eco(RegistroPlanosServico49(quantidade, c.planos)));
    }
    s.Inicia();
    Configura({s.Porta()});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const int32_t n = PoeRequisicao();
        const std::string antes(RequisicaoNavro(), static_cast<std::size_t>(n));
        ExigeAberturaServidor();
        if (!c.responde) {
            EXPECT_NE(ConectaServidorNavro(-1, 0, 3), 0);
            EXPECT_EQ(ServidorConectado(), 0);
            EXPECT_EQ(ObtemFalhaConexao(), 1);
            EXPECT_EQ(*HabilitacaoServico49(), 0);
            EXPECT_EQ(std::string(RequisicaoNavro(), static_cast<std::size_t>(n)), antes);
            DefineFalhaConexao(0);
            continue;
        }
        ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
        EXPECT_EQ(ServidorConectado(), 1);
        EXPECT_EQ(ObtemFalhaConexao(), 0);
        EXPECT_EQ(std::string(RequisicaoNavro(), static_cast<std::size_t>(n)), antes);
        EXPECT_EQ(*HabilitacaoServico49(), c.planos.empty() ? 0 : 1);
        Lista* lista = ListaPlanosServico49();
        ASSERT_EQ(lista ? ListaObtemQuantidade(lista) : 0,
                  static_cast<int32_t>(c.planos.size()));
        for (std::size_t i = 0; i < c.planos.size(); ++i) {
            const auto* p = static_cast<RegistroProduto*>(
                ListaObtemPosicao(lista, static_cast<int32_t>(i)));
            EXPECT_EQ(p->nSeq, std::stoi(c.planos[i].codigo));
            EXPECT_STREQ(p->identificador, c.planos[i].nome.c_str());
        }
        DesconectaServidor();
    }
    ASSERT_TRUE(s.Termina());
    EXPECT_EQ(s.Recebidas().size(), 2 * std::size(casos));
}

TEST_F(ConexaoTest, TheServerRecordIsHandedOutAndClearedWithTheLibrariesAtTheFirstCall) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(60)));
    s.Inicia();
    Configura({s.Porta()});
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    uint8_t registro[kTamanhoRegistroConfiguracaoServidor];
    CopiaDadosConexao(registro);
    const Bytes enviado = RegistroConfiguracao(60);
    EXPECT_EQ(Bytes(registro, registro + 81), Bytes(enviado.begin() + 2, enviado.end()));
    LiberaBibliotecasComunicacao(0);
    CopiaDadosConexao(registro);
    EXPECT_EQ(registro[72], 60);
    LiberaBibliotecasComunicacao(1);
    CopiaDadosConexao(registro);
    EXPECT_EQ(Bytes(registro, registro + 81), Bytes(81, 0));
    ASSERT_TRUE(s.Termina());
}

TEST_F(ConexaoTest, RotationSkipsAServerThatTimesOutAndOneHoldingAnUnansweredRequest) {
    ServidorNavroFalso mudo(false);
    ServidorNavroFalso pendente, bom;
    pendente.Inicia();
    bom.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(60)));
    bom.Inicia();
    Configura({mudo.Porta(), pendente.Porta(), bom.Porta()});
    ASSERT_GT(GravaRequisicaoPendente(20, 7, 0, 0, "x", 2, 1), 0);

    const int64_t inicio = AgoraMs();
    ASSERT_EQ(ConectaServidorNavro(-1, 1, 3), 0);
    // TempoEsperaConexao 1 s for the silent server.
    EXPECT_LT(AgoraMs() - inicio, 4000);
    EXPECT_EQ(Configuracao().servidorAtual, 2);
    EXPECT_EQ(Textos(CMD_MENSAGEM_OPERADOR),
              (std::vector<std::string>{"Conectando Navro 1", "Conectando Navro 3",
                                        "Navro 3 Conectado"}));
    EXPECT_TRUE(Textos(CMD_MENSAGEM_ESPERA).empty());
    EXPECT_EQ(ObtemFalhaConexao(), 0);
    ASSERT_TRUE(bom.Termina());
    EXPECT_TRUE(pendente.RecebidasSemServico49().empty());
}

TEST_F(ConexaoTest, RotationMovesOnAfterARefusalAndAfterALostLink) {
    ServidorNavroFalso recusa, bom;
    recusa.Aceita().Recebe().Responde(Abertura(Registro('D', B("Fora do ar")), 5));
    recusa.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(60)));
    recusa.Inicia();
    bom.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(60)));
    bom.Inicia();
    Configura({recusa.Porta(), bom.Porta()});
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    EXPECT_EQ(Configuracao().servidorAtual, 1);

    // A failed exchange marks the link lost: the next connection starts at the next server,
    // after the last comes the first.
    MarcaConexaoPerdida();
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    EXPECT_EQ(Configuracao().servidorAtual, 0);
    EXPECT_EQ(ConexaoPerdida(), 0);
    ASSERT_TRUE(recusa.Termina());
    ASSERT_TRUE(bom.Termina());
}

// A new server's opening without a configuration record does not complete, even after an
// earlier server's did; going back to that earlier server repeats its opening exchange.
TEST_F(ConexaoTest, AnOpeningWithoutConfigurationRecordFailsOnANewServerToo) {
    ServidorNavroFalso primeiro, segundo;
    primeiro.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(60)));
    primeiro.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(30)));
    primeiro.Inicia();
    segundo.Aceita().Recebe().Responde(Abertura(Registro('D', B("Aguarde"))));
    segundo.Inicia();
    Configura({primeiro.Porta(), segundo.Porta()});
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    ASSERT_EQ(TempoRespostaServidor(), 75);

    MarcaConexaoPerdida();
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    EXPECT_EQ(Configuracao().servidorAtual, 0);
    EXPECT_EQ(ServidorConectado(), 1);
    // 30 + 30 / 6 + 5: the first server's record of its second opening.
    EXPECT_EQ(TempoRespostaServidor(), 40);
    EXPECT_EQ(RegistroConfiguracaoServidor()[72], 30);
    ASSERT_TRUE(primeiro.Termina());
    ASSERT_TRUE(segundo.Termina());
    EXPECT_EQ(primeiro.RecebidasSemServico49().size(), 2u);
}

TEST_F(ConexaoTest, EveryServerFailingShowsTheLastReasonAndFlagsTheFailure) {
    Configura({PortaFechada(), PortaFechada()});
    EXPECT_EQ(ConectaServidorNavro(-1, 1, 3), -1);
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Sem conexao Navro"});
    EXPECT_EQ(ObtemFalhaConexao(), 1);
    // A given server: only that one is tried.
    EXPECT_EQ(ReconectaServidor(1), -1);
    EXPECT_EQ(Configuracao().servidorAtual, 1);
    EXPECT_EQ(ConectaServidorNavro(5, 0, 3), -1);
}

TEST_F(ConexaoTest, AnOfflineCallDoesNotConnect) {
    ServidorNavroFalso s;
    s.Inicia();
    Configura({s.Porta()});
    std::string valor = "1000", cupom = "1", data = "20261227", hora = "101010", operador = "1";
    std::string parametros = "{ConexaoOffline=1}";
    EfetuaPagamentoIntNavro(0, valor.data(), cupom.data(), data.data(), hora.data(),
                            operador.data(), parametros.data());
    ASSERT_EQ(ObtemConexaoOffline(), 1);
    EXPECT_EQ(ConectaServidorNavro(-1, 1, 3), 0);
    EXPECT_EQ(ServidorConectado(), 0);
    EXPECT_EQ(SocketNavroInternoAberto(), 0);
    EXPECT_TRUE(Textos(CMD_MENSAGEM_OPERADOR).empty());
}

TEST_F(ConexaoTest, AReplyInPiecesIsTakenWhenItsLastByteArrivesAndAnotherNidIsDropped) {
    const Bytes dados = Registro('D', B("APROVADA")) + Registro('M', B("texto"));
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(60)));
    s.Recebe().Espera(300);
    s.Responde([](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, B("velha"), static_cast<uint8_t>(NidRequisicao(req) - 1));
    });
    s.Responde(Eco(dados), 1, false, 2);
    s.Inicia();
    Configura({s.Porta()});
    uint16_t codigo = 9;
    const int64_t inicio = AgoraMs();
    const int32_t r = EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 0);
    ASSERT_EQ(r, static_cast<int32_t>(dados.size()));
    EXPECT_EQ(Bytes(RespostaNavro(), RespostaNavro() + r), dados);
    EXPECT_EQ(codigo, 0);
    EXPECT_LT(AgoraMs() - inicio, 5000);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    ASSERT_TRUE(s.Termina());
}

TEST_F(ConexaoTest, AReplyTimeOutMovesTheRequestToTheNextServer) {
    // T = 1 from the servers: a reply time-out of 1 + 0 + 0 s.
    ServidorNavroFalso lento, bom;
    // The request goes unanswered; its undo is answered.
    lento.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(1))).Recebe().Recebe().Responde(
        Eco({}));
    lento.Inicia();
    bom.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(1))).Recebe().Responde(Eco(B("ok")));
    bom.Inicia();
    Configura({lento.Porta(), bom.Porta()}, "[Navro]\r\nTempoEsperaConexao=1\r\n");
    uint16_t codigo = 9;
    const int64_t inicio = AgoraMs();
    ASSERT_EQ(EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 0), 2);
    const int64_t decorrido = AgoraMs() - inicio;
    // One reply time-out of 1 s, not the default of tens of seconds; the upper bound leaves
    // room for a loaded machine.
    EXPECT_GE(decorrido, 1000);
    EXPECT_LT(decorrido, 8000);
    EXPECT_EQ(Configuracao().servidorAtual, 1);
    // The first server's request was undone; the second's waits for its processing.
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(1), 0);
    EXPECT_EQ(ObtemFalhaConexao(), 0);
    ASSERT_TRUE(lento.Termina());
    ASSERT_TRUE(bom.Termina());
    // The same request (a fresh NID) reached both, the first undone in between.
    const auto a = lento.RecebidasSemServico49(), b = bom.RecebidasSemServico49();
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(a[2].quadro[2], kMensagemDesfazimento);
    EXPECT_EQ(NidRequisicao(a[2]), static_cast<uint8_t>(NidRequisicao(a[1]) + 1));
    EXPECT_EQ(Campos(a[1].quadro), Campos(b[1].quadro));
    EXPECT_NE(NidRequisicao(a[1]), NidRequisicao(b[1]));
}

TEST_F(ConexaoTest, TheUnansweredRequestSurvivesACrashWhileTheReplyIsAwaited) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura(RegistroConfiguracao(60))).Recebe().Espera(3000);
    s.Inicia();
    Configura({s.Porta()});
    DefineCodigoRede(7);
    const int32_t n = PoeRequisicao();
    const int32_t pid = IniciaProcessoFilho([n] {
        uint16_t codigo = 0;
        return EnviaRecebeNavro(1, 20, 0, n, &codigo, 0) == -100 ? 2 : 3;
    });
    ASSERT_GT(pid, 0);
    const int64_t limite = AgoraMs() + 10000;
    while (s.RecebidasSemServico49().size() < 2 && AgoraMs() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The request reached the server; the reply never comes: the process dies waiting.
    MataProcessoFilho(pid);
    const auto recebidas = s.RecebidasSemServico49();
    ASSERT_EQ(recebidas.size(), 2u);
    const Bytes& q = recebidas[1].quadro;

    uint8_t buffer[4096];
    int32_t req = 0, nid = 0, rede = 0, zero = -1;
    const int32_t guardado = LeRequisicaoPendente(0, buffer, sizeof buffer, &req, &nid, &rede, &zero);
    ASSERT_EQ(guardado, static_cast<int32_t>(q.size()) - 30);
    EXPECT_EQ(Bytes(buffer, buffer + guardado), Bytes(q.begin() + 30, q.end()));
    EXPECT_EQ(req, 20);
    EXPECT_EQ(nid & 0xFF, NidRequisicao(recebidas[1]));
    EXPECT_EQ(rede, 7);
    // The sequence number the crashed process used is covered on disk: the next process
    // resumes past it.
    ASSERT_EQ(CarregaNid(), 0);
    const uint16_t avanco = static_cast<uint16_t>(ObtemNid() - nid);
    EXPECT_LT(avanco, kBlocoNid);
    // No new request goes to that server before the undo.
    EXPECT_NE(ConectaServidorNavro(-1, 0, 3), 0);
    s.Termina();
}

} // namespace
