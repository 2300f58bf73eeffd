// Sending a request and waiting for its reply through a transport of the test's own under
// a test clock: retries over the servers, the unanswered-request record, the countdown, the
// reply that asks for more time, aborts while waiting, the failure shown and flagged.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "CliNavro.h"
#include "PlatRelogio.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "engine/Pagamento.h"
#include "session/PontoAborto.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/MontaRequisicao.h"
#include "messages/Pendente.h"
#include "messages/RequisicaoNavro.h"
#include "security/CripExt.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

// ---- The clock ----

uint64_t agoraMs = 5000000;
const plat::RelogioTeste kRelogio{
    [] { return agoraMs; }, [](uint32_t ms) { agoraMs += ms; },
    [](plat::DataHora& dh) { dh = plat::DataHora{2026, 12, 27, 10, 0, 0, 0, 0}; }};

// ---- The transport: one scripted peer per server address ----

struct Peer {
    int32_t conecta = 0;       // result of the connect
    int32_t envia = 0;         // result of every send
    Bytes abertura;            // records of the opening reply
    uint8_t mensagemAbertura = 0;
};

struct Entrega {
    uint64_t depoisMs; // after the send that scheduled it
    Bytes quadro;      // clear frame after the length word
};

struct Enviado {
    std::string servidor;
    RequisicaoDecodificada req;
};

struct Transporte {
    std::map<std::string, Peer> peers;
    std::string atual;
    bool aberto = false;
    std::vector<std::string> conexoes;
    std::vector<Enviado> enviados;
    std::deque<std::pair<uint64_t, Bytes>> fila; // (when, bytes on the wire)
    // Replies to requests other than the opening one.
    std::function<std::vector<Entrega>(const RequisicaoDecodificada&)> responde;
};
Transporte t;

bool EhAbertura(const RequisicaoDecodificada& r) {
    return r.quadro.size() >= 30 && r.quadro[2] == 1 && r.quadro[3] == 1;
}

void Agenda(uint64_t depois, const Bytes& quadro) {
    t.fila.emplace_back(agoraMs + depois, ComComprimento(CodificaRespostaServidor(quadro, 0, false)));
}

int32_t CLINAVRO_CALL Conecta(char* servidor, uint16_t, uint16_t, char*) {
    t.conexoes.push_back(servidor);
    const int32_t r = t.peers[servidor].conecta;
    if (r == 0) {
        t.aberto = true;
        t.atual = servidor;
        t.fila.clear();
    }
    return r;
}
int32_t CLINAVRO_CALL Desconecta() {
    t.aberto = false;
    t.fila.clear();
    return 0;
}
int32_t CLINAVRO_CALL Envia(char* b, int32_t n, char*) {
    if (!t.aberto) return -1;
    const Peer& peer = t.peers[t.atual];
    if (peer.envia != 0) return peer.envia;
    RequisicaoDecodificada req = DecodificaRequisicaoServidor(Bytes(b + 2, b + n));
    t.enviados.push_back({t.atual, req});
    if (EhAbertura(req)) {
        Agenda(0, MontaRespostaV1(req, peer.mensagemAbertura, peer.abertura));
    } else if (servidor::EhConsultaServico49(req)) {
        Agenda(0, MontaRespostaV1(req, 0, {})); // no plans offered
    } else if (t.responde) {
        for (const Entrega& e : t.responde(req))
            Agenda(e.depoisMs, e.quadro);
    }
    return 0;
}
int32_t CLINAVRO_CALL Recebe(char* b, int32_t n, char*) {
    if (!t.aberto) return -2;
    if (t.fila.empty() || t.fila.front().first > agoraMs) return 0;
    Bytes& fio = t.fila.front().second;
    const int32_t k = std::min<int32_t>(n, static_cast<int32_t>(fio.size()));
    std::memcpy(b, fio.data(), static_cast<std::size_t>(k));
    fio.erase(fio.begin(), fio.begin() + k);
    if (fio.empty()) t.fila.pop_front();
    return k;
}
int32_t CLINAVRO_CALL Status() {
    return t.aberto ? 0 : 1;
}

const std::string kServidor1 = "127.0.0.1";
const std::string kServidor2 = "127.0.0.2";
class EnviaRecebeNavroTest : public BaseConexaoTeste {
  protected:
    void SetUp() override {
        t = Transporte{};
        agoraMs = 5000000;
        plat::RelogioDefineTeste(&kRelogio);
        BaseConexaoTeste::SetUp();
    }
    void TearDown() override {
        BaseConexaoTeste::TearDown();
        plat::RelogioDefineTeste(nullptr);
    }
    // The library configured for the servers, every peer answering the opening exchange
    // with a configuration record of that time-out.
    void Configura(const std::vector<std::string>& servidores, uint16_t tempo = 30,
                   const std::string& ini = "[Navro]\r\nTempoAdicionalEspera=5\r\n") {
        ConfiguraIntComunicacaoInterno(Conecta, Desconecta, Envia, Recebe, Status);
        std::string lista;
        for (std::size_t i = 0; i < servidores.size(); ++i) {
            lista += servidores[i] + ":" + std::to_string(4001 + i) + ";";
            t.peers[servidores[i]].abertura = RegistroConfiguracao(tempo);
        }
        ConfiguraLista(lista, ini);
    }
    // Requests other than the opening one and its service-49 query, as sent.
    std::vector<Enviado> Transacoes() const {
        std::vector<Enviado> r;
        for (const Enviado& e : t.enviados)
            if (!EhAbertura(e.req) && !servidor::EhConsultaServico49(e.req)) r.push_back(e);
        return r;
    }
    void VerificaContagem(int32_t mostrador);
};

// A reply to the request carrying its NID, with these records.
std::vector<Entrega> Resposta(const RequisicaoDecodificada& req, uint64_t depois,
                              const Bytes& dados, uint8_t mensagem = 0) {
    return {{depois, MontaRespostaV1(req, mensagem, dados)}};
}

// A typed card after the first two fields: the header word is its offset.
const std::string kRequisicaoCartao("20\0ADM:x\0" "5500000000000004\0" "1228\0" "CSEG:321\0", 35);
constexpr uint16_t kOffsetCartao = 9;

int32_t PoeRequisicaoCartao() {
    LimpaRequisicaoNavro();
    std::memcpy(RequisicaoNavro(), kRequisicaoCartao.data(), kRequisicaoCartao.size());
    return static_cast<int32_t>(kRequisicaoCartao.size());
}

bool Contem(const Bytes& b, const std::string& texto) {
    return std::search(b.begin(), b.end(), texto.begin(), texto.end()) != b.end();
}

TEST_F(EnviaRecebeNavroTest, ReplyComesBackAndTheUnansweredRequestStaysUntilItIsProcessed) {
    Configura({kServidor1});
    DefineCodigoRede(5);
    t.responde = [](const RequisicaoDecodificada& req) {
        return Resposta(req, 1200, Registro('D', B("APROVADA")), 7);
    };
    const int32_t n = PoeRequisicaoCartao();
    uint16_t codigo = 99;
    const uint64_t inicio = agoraMs;
    ASSERT_EQ(EnviaRecebeNavro(1, 20, kOffsetCartao, n, &codigo, 0), 10);
    EXPECT_EQ(codigo, 7);
    EXPECT_EQ(ObtemUltimoCodigoResposta(), 7);
    EXPECT_EQ(Bytes(RespostaNavro(), RespostaNavro() + 10), Registro('D', B("APROVADA")));
    // A transport without a socket to watch is polled every 500 ms.
    EXPECT_EQ(agoraMs - inicio, 1500u);

    // What went out: the request with its trailer, the header word, a fresh NID.
    const auto enviados = Transacoes();
    ASSERT_EQ(enviados.size(), 1u);
    const Bytes& q = enviados[0].req.quadro;
    EXPECT_EQ(q[2], 1);
    EXPECT_EQ(q[3], 20);
    EXPECT_EQ(q[18] | (q[19] << 8), kOffsetCartao);
    const auto campos = Campos(q);
    ASSERT_GE(campos.size(), 6u);
    EXPECT_EQ(campos[0], "20");
    EXPECT_EQ(campos[2], "5500000000000004");
    EXPECT_EQ(campos[5], "VRSCLI:Cc102");

    // The record holds what the undo needs: code, NID, network and the request up to the
    // card data, which is masked: nothing of the card reaches the disk.
    uint8_t buffer[4096];
    int32_t req = 0, nid = 0, rede = 0, zero = -1;
    const int32_t guardado = LeRequisicaoPendente(0, buffer, sizeof buffer, &req, &nid, &rede, &zero);
    EXPECT_EQ(Bytes(buffer, buffer + guardado), B(std::string("20\0ADM:x\0" "000000000", 18)));
    EXPECT_EQ(req, 20);
    EXPECT_EQ(nid & 0xFF, NidRequisicao(enviados[0].req));
    EXPECT_EQ(nid, ObtemNid());
    EXPECT_EQ(rede, 5);
    EXPECT_EQ(ObtemFalhaConexao(), 0);
    Bytes claro(4096);
    claro.resize(static_cast<std::size_t>(LeChave("0300", claro.data(), 4096, kParTerminal)));
    const std::string arquivo = LeArquivoTodo(DiretorioChaves(kParTerminal) + "/0300");
    const Bytes bruto(arquivo.begin(), arquivo.end());
    ASSERT_FALSE(claro.empty());
    for (const Bytes* b : {static_cast<const Bytes*>(&claro), &bruto})
        for (const char* dado : {"550000", "1228", "CSEG", "321"}) EXPECT_FALSE(Contem(*b, dado)) << dado;

    // Without the record asked for, nothing is kept.
    ASSERT_EQ(ApagaRequisicaoPendenteServidor(0), 0);
    ASSERT_GT(EnviaRecebeNavro(0, 20, 0, PoeRequisicao(), &codigo, 0), 0);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
}

// The undo built from the masked record: the request's fields up to the card data, then
// the filler in place of the card, under the request's code with NID + 1.
TEST_F(EnviaRecebeNavroTest, TheUndoOfACardRequestCarriesTheMaskedCopy) {
    Configura({kServidor1});
    t.responde = [](const RequisicaoDecodificada& req) {
        if (req.quadro[2] == kMensagemRequisicao) return std::vector<Entrega>{};
        return Resposta(req, 100, B("ok"));
    };
    uint16_t codigo = 0;
    EXPECT_EQ(EnviaRecebeNavro(1, 20, kOffsetCartao, PoeRequisicaoCartao(), &codigo, 0), -100);
    const auto enviados = Transacoes();
    ASSERT_EQ(enviados.size(), 2u);
    const Bytes& desfaz = enviados[1].req.quadro;
    EXPECT_EQ(desfaz[2], kMensagemDesfazimento);
    EXPECT_EQ(desfaz[3], 20);
    EXPECT_EQ(NidRequisicao(enviados[1].req), static_cast<uint8_t>(NidRequisicao(enviados[0].req) + 1));
    EXPECT_EQ(Bytes(desfaz.begin() + 30, desfaz.end()), B(std::string("20\0ADM:x\0" "000000000", 18)));
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
}

// T = 30 from the server: 30 + 30 / 6 + TempoAdicionalEspera 5 = 40 s of wait, with the
// countdown redrawn once per whole second unless MostradorComunicacaoHabilitado is 0.
void EnviaRecebeNavroTest::VerificaContagem(int32_t mostrador) {
    Configura({kServidor1}, 30,
              "[Navro]\r\nTempoAdicionalEspera=5\r\n[Geral]\r\nMostradorComunicacaoHabilitado=" +
                  std::to_string(mostrador) + "\r\n");
    const int32_t n = PoeRequisicao();
    uint16_t codigo = 0;
    uint64_t inicio = 0, desfazimento = 0;
    t.responde = [&](const RequisicaoDecodificada& req) {
        (req.quadro[2] == kMensagemDesfazimento ? desfazimento : inicio) = agoraMs;
        return std::vector<Entrega>{};
    };
    EXPECT_EQ(EnviaRecebeNavro(1, 20, 0, n, &codigo, 1), -100);
    EXPECT_EQ(TempoRespostaServidor(), 40);
    // The undo goes out when the wait runs out.
    EXPECT_EQ(desfazimento - inicio, 40000u);

    std::vector<std::string> esperado{"Aguarde, em processamento..."};
    if (mostrador)
        for (int32_t s = 40; s >= 0; --s)
            esperado.push_back("Aguarde, em processamento...(" + std::to_string(s) + ")");
    EXPECT_EQ(Textos(CMD_MENSAGEM), esperado);

    // The failure: shown, flagged, the link dropped, the request left for its undo.
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Sem conexao Navro"});
    EXPECT_EQ(ObtemFalhaConexao(), 1);
    EXPECT_EQ(ServidorConectado(), 0);
    EXPECT_EQ(ConexaoPerdida(), 1);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    // The only server holds an unanswered request whose undo went unanswered: nothing else
    // is sent to it.
    EXPECT_NE(ConectaServidorNavro(-1, 0, 3), 0);
    ASSERT_EQ(Transacoes().size(), 2u);
    EXPECT_EQ(Transacoes()[1].req.quadro[2], kMensagemDesfazimento);
}

TEST_F(EnviaRecebeNavroTest, CountdownOncePerWholeSecondUntilTheTimeOut) {
    VerificaContagem(1);
}

TEST_F(EnviaRecebeNavroTest, NoCountdownWhenTheDisplayIsOff) {
    VerificaContagem(0);
}

TEST_F(EnviaRecebeNavroTest, AReplyAskingForMoreTimeRestartsTheWait) {
    Configura({kServidor1});
    uint64_t inicio = 0, desfazimento = 0;
    t.responde = [&](const RequisicaoDecodificada& req) {
        if (req.quadro[2] == kMensagemDesfazimento) {
            desfazimento = agoraMs;
            return std::vector<Entrega>{};
        }
        inicio = agoraMs;
        Bytes maisTempo = MontaRespostaV1(req, 0, {});
        maisTempo[3] = 15;
        return std::vector<Entrega>{{35000, maisTempo}};
    };
    uint16_t codigo = 0;
    EXPECT_EQ(EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 0), -100);
    EXPECT_EQ(desfazimento - inicio, 75000u);

    // The same code from the simple sender is its reply (no request code is asked for).
    t.responde = [&](const RequisicaoDecodificada& req) {
        Bytes maisTempo = MontaRespostaV1(req, 0, B("ok"));
        maisTempo[3] = 15;
        return std::vector<Entrega>{{100, maisTempo}};
    };
    ApagaRequisicaoPendenteServidor(0);
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    uint8_t resposta[64];
    EXPECT_EQ(EnviaRecebeSimples(240, 0, "5", 2, resposta, sizeof resposta, &codigo, 3), 2);
}

TEST_F(EnviaRecebeNavroTest, RepliesOfAnotherNidOrTooLongAreDropped) {
    Configura({kServidor1});
    t.responde = [](const RequisicaoDecodificada& req) {
        const uint8_t outro = static_cast<uint8_t>(NidRequisicao(req) + 1);
        return std::vector<Entrega>{{100, MontaRespostaV1(req, 0, B("velha"), outro)},
                                    {200, MontaRespostaV1(req, 0, B("certa"))}};
    };
    uint16_t codigo = 9;
    ASSERT_EQ(EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 0), 5);
    EXPECT_EQ(Bytes(RespostaNavro(), RespostaNavro() + 5), B("certa"));
    EXPECT_EQ(codigo, 0);

    // A reply longer than the caller's buffer is dropped as well: the wait runs out.
    t.responde = [](const RequisicaoDecodificada& req) {
        return Resposta(req, 100, Bytes(100, 'x'));
    };
    ApagaRequisicaoPendenteServidor(0);
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    uint8_t pequeno[16];
    EXPECT_EQ(EnviaRecebeSimples(240, 0, "5", 2, pequeno, sizeof pequeno, &codigo, 2), -100);
}

TEST_F(EnviaRecebeNavroTest, AFailedSendMovesToTheNextServerAndDropsItsRecord) {
    Configura({kServidor1, kServidor2});
    t.peers[kServidor2].abertura = RegistroConfiguracao(30);
    t.responde = [](const RequisicaoDecodificada& req) { return Resposta(req, 10, B("ok")); };
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    ASSERT_EQ(Configuracao().servidorAtual, 0);
    t.peers[kServidor1].envia = -2;
    uint16_t codigo = 0;
    ASSERT_EQ(EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 0), 2);
    EXPECT_EQ(Configuracao().servidorAtual, 1);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(1), 0);
    const auto enviados = Transacoes();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].servidor, kServidor2);
}

// The first server may have taken the request it never answered: it is undone there (the
// same request, message code 2, NID + 1) before the request goes to the second server.
TEST_F(EnviaRecebeNavroTest, ARequestLeftUnansweredIsUndoneBeforeTheNextServerGetsIt) {
    Configura({kServidor1, kServidor2});
    t.responde = [](const RequisicaoDecodificada& req) {
        if (t.atual == kServidor1 && req.quadro[2] == kMensagemRequisicao)
            return std::vector<Entrega>{};
        return Resposta(req, 100, B("ok"));
    };
    uint16_t codigo = 9;
    ASSERT_EQ(EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 0), 2);
    EXPECT_EQ(Configuracao().servidorAtual, 1);

    const auto enviados = Transacoes();
    ASSERT_EQ(enviados.size(), 3u);
    const Bytes& pedido = enviados[0].req.quadro;
    const Bytes& desfaz = enviados[1].req.quadro;
    EXPECT_EQ(enviados[0].servidor, kServidor1);
    EXPECT_EQ(enviados[1].servidor, kServidor1);
    EXPECT_EQ(desfaz[2], kMensagemDesfazimento);
    EXPECT_EQ(NidRequisicao(enviados[1].req), static_cast<uint8_t>(NidRequisicao(enviados[0].req) + 1));
    EXPECT_EQ(Campos(desfaz), Campos(pedido));
    EXPECT_EQ(enviados[2].servidor, kServidor2);
    EXPECT_EQ(enviados[2].req.quadro[2], kMensagemRequisicao);
    // The undo was answered: only the second server's request waits for its processing.
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(1), 0);
}

// An approval without confirmation data leaves its request to be undone while the link
// stays up: the next request of the call undoes it first instead of overwriting its record;
// when that undo goes unanswered nothing more is sent to the server.
TEST_F(EnviaRecebeNavroTest, ASecondRequestOnTheLinkUndoesTheUnsettledFirstOneFirst) {
    Configura({kServidor1});
    bool respondeDesfazimento = true;
    t.responde = [&](const RequisicaoDecodificada& req) {
        if (req.quadro[2] == kMensagemDesfazimento && !respondeDesfazimento)
            return std::vector<Entrega>{};
        return Resposta(req, 100, Registro('D', B("SEM DADOS")));
    };
    const auto envia = [] {
        int32_t tamanho = 0;
        return EnviaRecebeTransacao(100, 3, 20, kOffsetCartao, PoeRequisicaoCartao(), &tamanho,
                                    "00", "0100", nullptr, nullptr);
    };
    EXPECT_EQ(envia(), -5);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    ASSERT_EQ(ServidorConectado(), 1);
    EXPECT_EQ(envia(), -5);
    auto enviados = Transacoes();
    ASSERT_EQ(enviados.size(), 3u);
    EXPECT_EQ(enviados[1].req.quadro[2], kMensagemDesfazimento);
    EXPECT_EQ(NidRequisicao(enviados[1].req), static_cast<uint8_t>(NidRequisicao(enviados[0].req) + 1));
    EXPECT_EQ(enviados[2].req.quadro[2], kMensagemRequisicao);
    int32_t req = 0, nid = 0;
    uint8_t buffer[256];
    ASSERT_GT(LeRequisicaoPendente(0, buffer, sizeof buffer, &req, &nid, nullptr, nullptr), 0);
    EXPECT_EQ(nid & 0xFF, NidRequisicao(enviados[2].req));

    // The undo of the second goes unanswered: the third request is not sent, the second
    // request's record stays for its undo.
    respondeDesfazimento = false;
    EXPECT_EQ(envia(), -5);
    enviados = Transacoes();
    ASSERT_EQ(enviados.size(), 4u);
    EXPECT_EQ(enviados[3].req.quadro[2], kMensagemDesfazimento);
    ASSERT_GT(LeRequisicaoPendente(0, buffer, sizeof buffer, &req, &nid, nullptr, nullptr), 0);
    EXPECT_EQ(nid & 0xFF, NidRequisicao(enviados[2].req));
    EXPECT_EQ(ServidorConectado(), 0);
}

TEST_F(EnviaRecebeNavroTest, OnlyServerFailingToSendKeepsItsRecordAndReportsTheSend) {
    Configura({kServidor1});
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    t.peers[kServidor1].envia = -2;
    uint16_t codigo = 0;
    EXPECT_EQ(EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 1), -3);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(ObtemFalhaConexao(), 1);
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Sem conexao Navro"});
}

TEST_F(EnviaRecebeNavroTest, NoServerReachableGivesMinusOne) {
    Configura({kServidor1, kServidor2});
    t.peers[kServidor1].conecta = -4;
    t.peers[kServidor2].conecta = -4;
    uint16_t codigo = 0;
    EXPECT_EQ(EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 1), -1);
    EXPECT_EQ(t.conexoes, (std::vector<std::string>{kServidor1, kServidor2}));
    EXPECT_TRUE(t.enviados.empty());
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(1), 0);
    EXPECT_EQ(ObtemFalhaConexao(), 1);
    // The connection's reason, then the exchange's failure.
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA),
              (std::vector<std::string>{"Sem conexao Navro", "Sem conexao Navro"}));
}

TEST_F(EnviaRecebeNavroTest, AnInterruptWhileWaitingAbortsAndLeavesTheRequestForItsUndo) {
    Configura({kServidor1});
    // The wait message and the countdown from 40 to 35 pass; the host interrupts at 34.
    for (int i = 0; i < 7; ++i)
        host->RespondeComando(CMD_MENSAGEM, "", 0);
    host->RespondeComando(CMD_MENSAGEM, "", COLETA_INTERROMPE);
    uint16_t codigo = 0;
    const int32_t n = PoeRequisicao();
    const int32_t r = ExecutaSobPontoAborto([&] { return EnviaRecebeNavro(1, 20, 0, n, &codigo, 1); });
    EXPECT_EQ(r, NAVRO_CANCELADO);
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM).back().dados, "Aguarde, em processamento...(34)");
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(ServidorConectado(), 0);
    EXPECT_EQ(ConexaoPerdida(), 1);
    EXPECT_EQ(Status(), 1);
}

TEST_F(EnviaRecebeNavroTest, TheRequestIsNotSentWhenItsRecordCannotBeKept) {
    Configura({kServidor1});
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    // With the key store closed the record cannot be written.
    uint16_t codigo = 0;
    ReiniciaArmazemChaves();
    EXPECT_EQ(EnviaRecebeNavro(1, 20, 0, PoeRequisicao(), &codigo, 0), -2);
    EXPECT_TRUE(Transacoes().empty());
    EXPECT_EQ(ObtemFalhaConexao(), 1);
}

TEST_F(EnviaRecebeNavroTest, AFinishingWaitPollsUntilItsTimeOut) {
    Configura({kServidor1});
    static int32_t chamadas;
    static std::vector<uint64_t> quando;
    chamadas = 0;
    quando.clear();
    const uint64_t inicio = agoraMs;
    EXPECT_EQ(AguardaFuncaoResposta(
                  [] {
                      ++chamadas;
                      quando.push_back(agoraMs);
                      return 0;
                  },
                  6),
              0);
    EXPECT_EQ(agoraMs - inicio, 6000u);
    EXPECT_EQ(chamadas, 13);
    EXPECT_EQ(quando[1] - quando[0], 500u);
    EXPECT_EQ(AguardaFuncaoResposta(nullptr, 6), -10);
    EXPECT_EQ(AguardaFuncaoResposta([] { return 1; }, 6), 1);
}

TEST_F(EnviaRecebeNavroTest, TheFinishingWaitKeepsTheReplyOutputs) {
    Configura({kServidor1});
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    // The undo reply of a confirmation frame comes after 2 s.
    t.responde = [](const RequisicaoDecodificada& req) {
        return Resposta(req, 2000, B("fim"), 0);
    };
    ASSERT_EQ(EnviaFimTrnTexto(20, kMensagemConfirmacao, 0x33, "dados"), 0);
    uint8_t buffer[16];
    uint16_t tamanho = sizeof buffer, mensagem = 9, requisicao = 0;
    EXPECT_EQ(AguardaRespostaFinalizacao(buffer, &tamanho, &mensagem, &requisicao, 6), 1);
    EXPECT_EQ(tamanho, 3);
    EXPECT_EQ(Bytes(buffer, buffer + 3), B("fim"));
    EXPECT_EQ(mensagem, 0);
    EXPECT_EQ(requisicao, 20);
}

TEST_F(EnviaRecebeNavroTest, SendWithReconnectionTriesOnceMore) {
    Configura({kServidor1});
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    DefineFalhaConexao(1);
    // The link drops before the send: one reconnection, a new opening exchange, the send.
    Desconecta();
    EXPECT_EQ(EnviaTrnNavroComReconexao(20, 0x41, 0, "abc", 4), 0);
    EXPECT_EQ(ObtemFalhaConexao(), 0);
    ASSERT_EQ(Transacoes().size(), 1u);
    EXPECT_EQ(NidRequisicao(Transacoes()[0].req), 0x41);
    EXPECT_EQ(t.conexoes.size(), 2u);

    // No reconnection possible: the first send's failure.
    Desconecta();
    t.peers[kServidor1].conecta = -4;
    EXPECT_EQ(EnviaTrnNavroComReconexao(20, 0x42, 0, "abc", 4), -3);
}

// ---- A cancel at any prompt of a typed-card sale ----

int32_t chamadasHost = 0;
int32_t cancelaEm = -1;

int32_t ProximaResposta() {
    return chamadasHost++ == cancelaEm ? COLETA_CANCELA : 0;
}
int32_t CLINAVRO_CALL ColetaContada(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) std::strcpy(buffer, "0");
    return ProximaResposta();
}
int32_t CLINAVRO_CALL ResultadoContado(int32_t, char*) {
    return ProximaResposta();
}

// Whatever prompt or result the host cancels, the request buffer keeps nothing of the card
// once the transaction has ended.
TEST_F(EnviaRecebeNavroTest, ACancelAtAnyPromptOfATypedCardSaleLeavesTheRequestBufferWiped) {
    Configura({kServidor1});
    const std::string h = "00" "1227" "101500" "123456789" "ABCDEFGHIJKLMNO" "654321" +
                          std::string(19, ' ') + "REF0000000000001" "AUT123" "15";
    t.responde = [h](const RequisicaoDecodificada& req) {
        return Resposta(req, 100, Registro('Z', B("CONF-1")) + Registro('H', B(h)) +
                                      Registro('I', B("VIA CLIENTE")) + Registro('/', {}) +
                                      Registro('I', B("VIA LOJA")) + Registro('M', B("OPERADOR")));
    };
    host.reset();
    int32_t cancelados = 0;
    for (cancelaEm = 0;; ++cancelaEm) {
        SCOPED_TRACE(cancelaEm);
        ReiniciaEstadoTransacao();
        ASSERT_EQ(DefineDadosVenda("20261227", "101500", "123", "OPER", "", "", ""), 0);
        DefineCodigoRede(15);
        for (const auto& [slot, texto] : {std::pair<int32_t, const char*>{0, "12345"}, {1, "0"},
                                          {14, "5500000000000004"}, {15, "1228"}, {10, "321"}})
            ArmazenaCampo(slot, texto);
        chamadasHost = 0;
        DefineCallbacksHost(ColetaContada, ResultadoContado);
        const int32_t r = ExecutaSobPontoAborto([] {
            HabilitaInterrupcaoResultado();
            return ExecutaTrnVendaPorModalidade(nullptr);
        });
        EncerraTransacao();
        const char* buffer = RequisicaoNavro();
        EXPECT_TRUE(std::all_of(buffer, buffer + kTamanhoRequisicaoNavro, [](char c) { return c == 0; }));
        if (chamadasHost <= cancelaEm) {
            // Every prompt was passed: the sale went through.
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, NAVRO_CANCELADO);
        ++cancelados;
        // What the cancel left pending is settled before the next sale.
        ResolvePendencias();
    }
    EXPECT_GT(cancelados, 5);
}

} // namespace
