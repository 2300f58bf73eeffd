// Pending work against the loopback Navro server through the built-in transport: the
// approval recorded as a pending confirmation, confirmation and undo messages, the undo of
// an unanswered request, re-sends, the finishing data, and a process killed between every
// pair of durable steps whose state the next run settles once.
#include "AuxiliarRespostas.h"
#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "engine/Inicializacao.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesEventos.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/Pendente.h"
#include "security/CripExt.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ProcessoFilho.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace aux;

int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

int64_t AgoraMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Bytes U16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

const Bytes kLoja = B("LOJA0001");
const Bytes kTerminal = B("TERM0001");

// A clear version-1 frame (after its length word) as this side builds it.
Bytes QuadroV1(uint8_t msg, uint8_t req, uint8_t nid, const Bytes& dados) {
    return U16(0x0300) + Bytes{msg, req} + kTerminal + B("000") + Bytes{nid, 0, 0} + U16(0) +
           kLoja + U16(static_cast<uint16_t>(dados.size())) + dados;
}

GeradorResposta Abertura() {
    return [](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
    };
}
GeradorResposta Responde(uint8_t mensagem = 0, int32_t nid = -1) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, {}, nid); };
}

// A protocol-4 reply with an empty kind-6 block.
GeradorResposta RespondeV4() {
    return [](const RequisicaoDecodificada& req) {
        return MontaRespostaV4(req, 0, 0, 0, Bytes{6, 0, 0});
    };
}

uint8_t Mensagem(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 2 ? r.quadro[2] : 0;
}
// Message codes the server received after the opening exchanges.
std::vector<int> Mensagens(const ServidorNavroFalso& s) {
    std::vector<int> m;
    for (const auto& r : s.RecebidasSemServico49())
        if (!(r.quadro.size() > 3 && r.quadro[2] == 1 && r.quadro[3] == 1)) m.push_back(Mensagem(r));
    return m;
}

const std::string kRequisicao("20\0ADM:x\0CSEG:123\0", 18);

// A re-send slot: 0x0300, five unused bytes, the data length and the request.
Bytes Slot(const Bytes& dados, uint16_t versao = 0x0300) {
    return U16(versao) + Bytes(5, 0) + U16(static_cast<uint16_t>(dados.size())) + dados;
}

class PendenteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ReiniciaConexao();
        ReiniciaEnviaRecebe();
        ReiniciaComunicacao();
        ReiniciaCripExt();
        DefineObservadorEtapaPendente(nullptr);
    }
    void TearDown() override {
        host.reset();
        DesconectaServidor();
        ReiniciaEnviaRecebe();
        DefineObservadorEtapaPendente(nullptr);
    }
    void Configura(const std::vector<uint16_t>& portas) {
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nTempoEsperaConexao=1\r\n"
                               "TempoEsperaDesfazimento=1\r\nTempoEsperaConfirmacao=1\r\n");
        const std::string caminhoIni = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {caminhoIni.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        std::string lista;
        for (uint16_t p : portas)
            lista += "127.0.0.1:" + std::to_string(p) + ";";
        ASSERT_EQ(ConfiguraIntNavroInterno(lista.c_str(), "LOJA0001", "TERM0001", 0, ColetaNula,
                                           ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // The state on disk as a new process sees it.
    void Recarrega() {
        DesconectaServidor();
        ReiniciaConexao();
        ReiniciaComunicacao();
        ASSERT_EQ(AbreEstadoLojaTerminal(), 0);
    }
    void GuardaRequisicao(int32_t codigo, int32_t nid, int32_t servidor = 0) {
        ASSERT_GT(GravaRequisicaoPendente(codigo, nid, 7, 0, kRequisicao.data(),
                                          static_cast<int32_t>(kRequisicao.size()), servidor),
                  0);
    }
    // A pending record with that decision (-1 leaves it pending); saved.
    void Insere(uint32_t servidor, uint16_t codigo, const std::string& dados, int32_t decisao,
                uint32_t tipo = 0, const char* valor = "100") {
        ASSERT_EQ(InsereConfirmacaoPendente(servidor, codigo, 1, dados.data(),
                                            static_cast<int32_t>(dados.size()), valor, "3", tipo,
                                            "", nullptr),
                  0);
        if (decisao == kDecisaoConfirma) ConfirmaUltimaPendente(servidor, codigo, dados.data(), 1);
        if (decisao == kDecisaoDesfaz) EncerraUltimaPendente(servidor, codigo, dados.data(), 1);
        if (decisao == kDecisaoRetaguarda) {
            RegistroConfirmacao r;
            ObtemConfirmacao(&r, QuantidadeConfirmacoes() - 1);
            r.status = kDecisaoRetaguarda;
            AtualizaConfirmacao(&r, QuantidadeConfirmacoes() - 1);
        }
    }
    std::vector<int32_t> Status() {
        std::vector<int32_t> s;
        RegistroConfirmacao r;
        for (int32_t i = 0; ObtemConfirmacao(&r, i) > 0; ++i) s.push_back(r.status);
        return s;
    }
    std::string Resultado(int32_t tipo) const {
        for (const auto& r : host->resultados)
            if (r.tipoCampo == tipo) return r.texto;
        return "(none)";
    }

    PastaTemporaria pasta;
    std::unique_ptr<HostRoteirizado> host;
};

TEST_F(PendenteTest, AnApprovalBecomesOnePendingRecordAndTheUnansweredRequestGoes) {
    Configura({PortaFechada()});
    GuardaRequisicao(20, 41);
    ArmazenaCampo(0, "1500");
    ArmazenaCampo(12, "3");
    ArmazenaCampo(82, "EXTRA");
    ASSERT_EQ(DefineEstadoPendenteTerminal(20, 5, "NSU123|X", 8, 2), 0);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(Resultado(2), "20");
    EXPECT_EQ(Resultado(161), "0");

    Recarrega();
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao r;
    ObtemConfirmacao(&r, 0);
    EXPECT_EQ(r.status, kDecisaoPendente);
    EXPECT_EQ(r.servidor, 0u);
    EXPECT_EQ(r.CodigoRequisicao, 20);
    EXPECT_EQ(r.valor, 1500);
    EXPECT_EQ(r.codigoFuncao, 3);
    EXPECT_EQ(r.tipoPagamento, 2u);
    EXPECT_EQ(r.rede, 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.dados), "NSU123|X|EXTRA");

    // The next approval of the coupon takes the next payment number.
    GuardaRequisicao(21, 42);
    ASSERT_EQ(DefineEstadoPendenteTerminal(21, 5, "N2", 2, 3), 0);
    EXPECT_EQ(host->resultados.back().tipoCampo, 161);
    EXPECT_EQ(host->resultados.back().texto, "1");
    EXPECT_EQ(QuantidadeConfirmacoes(), 2);
}

// A module's reader that writes its own pending record: every way out but the conclusion
// (a failure returned, a host abort unwinding) leaves the record marked to be undone.
TEST_F(PendenteTest, TheGuardOfAWrittenRecordUndoesItOnEveryWayOutButItsConclusion) {
    Configura({PortaFechada()});
    struct Caso {
        const char* nome;
        void (*saida)(GuardaPendenteTerminal&);
        int32_t decisao;
    };
    const Caso casos[] = {
        {"failure returned", [](GuardaPendenteTerminal&) {}, kDecisaoDesfaz},
        {"concluded", [](GuardaPendenteTerminal& g) { g.Conclui(); }, kDecisaoPendente},
        {"abort unwinding", [](GuardaPendenteTerminal&) { throw 1; }, kDecisaoDesfaz},
    };
    int32_t nid = 40;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        while (QuantidadeConfirmacoes() > 0)
            RemoveUltimaConfirmacao();
        GuardaRequisicao(20, ++nid);
        try {
            GuardaPendenteTerminal guarda(20);
            ASSERT_EQ(guarda.Grava(5, "NSU7", 4, 2), 0);
            EXPECT_TRUE(guarda.Gravado());
            caso.saida(guarda);
        } catch (int) {
        }
        ASSERT_EQ(QuantidadeConfirmacoes(), 1);
        RegistroConfirmacao r;
        ObtemConfirmacao(&r, 0);
        EXPECT_EQ(r.status, caso.decisao);
    }
    // Nothing written, nothing to undo: the unanswered request stays for its undo.
    while (QuantidadeConfirmacoes() > 0)
        RemoveUltimaConfirmacao();
    GuardaRequisicao(20, ++nid);
    {
        GuardaPendenteTerminal guarda(20);
        EXPECT_EQ(guarda.Grava(5, nullptr, 0, 2), -1);
        EXPECT_FALSE(guarda.Gravado());
    }
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
}

TEST_F(PendenteTest, AnApprovalThatCannotBeRecordedKeepsItsRequestForTheUndo) {
    Configura({PortaFechada()});
    GuardaRequisicao(20, 41);
    EXPECT_EQ(DefineEstadoPendenteTerminal(20, 5, nullptr, 0, 2), -1);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    EXPECT_EQ(Resultado(161), "(none)");
}

// Fails the first atomic replace of the store; the later ones run.
AcaoFalhaTeste FalhaPrimeiraSubstituicao(PassoSubstituicao passo, void* contexto) {
    int& vistas = *static_cast<int*>(contexto);
    if (passo != PassoSubstituicao::CriaTemporario) return AcaoFalhaTeste::Segue;
    return vistas++ == 0 ? AcaoFalhaTeste::Falha : AcaoFalhaTeste::Segue;
}

// A request that cannot be marked would be undone beside its pending record after a crash
// before its deletion: the approval is refused and only the undo goes out.
TEST_F(PendenteTest, AnApprovalWhoseRequestCannotBeMarkedIsLeftToTheUndo) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Responde());
    s.Inicia();
    Configura({s.Porta()});
    GuardaRequisicao(20, 41);
    int vistas = 0;
    const FalhasArquivoTeste falhas{-1, FalhaPrimeiraSubstituicao, &vistas};
    ArquivoDefineFalhasTeste(&falhas);
    const int32_t r = DefineEstadoPendenteTerminal(20, 5, "NSU1", 4, 2);
    ArquivoDefineFalhasTeste(nullptr);
    EXPECT_EQ(r, -1);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    Recarrega();
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    ResolvePendencias();
    ConfirmaUltimaPendente(0, 20, "NSU1", 4);
    ResolvePendencias();
    ASSERT_TRUE(s.Termina());
    EXPECT_EQ(Mensagens(s), std::vector<int>{2});
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

std::vector<std::string> eventos;

// A damaged confirmations table holding an undo to deliver: the configuration refuses with
// its code, the table is set aside whole and the event reported; once the operator put it
// back, the next configuration proceeds and the undo reaches the server.
TEST_F(PendenteTest, ADamagedConfirmationsTableRefusesTheConfigurationAndKeepsItsUndo) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Responde());
    s.Inicia();
    Configura({s.Porta()});
    Insere(0, 21, "B2", kDecisaoDesfaz);
    const std::string pastaChaves = DiretorioChaves(kParTerminal);
    const std::string tabela = pastaChaves + "/01";
    std::string bytes = LeArquivoTodo(tabela);
    bytes[40] = static_cast<char>(bytes[40] ^ 0x01);
    EscreveArquivoTodo(tabela, bytes);

    EncerraCliNavro();
    eventos.clear();
    RegistraFonteEventos("CliNavro");
    EventosDefineReceptor([](int32_t, uint32_t, const char* texto) { eventos.push_back(texto); });
    const auto configura = [&] {
        return ConfiguraIntNavroInterno(("127.0.0.1:" + std::to_string(s.Porta()) + ";").c_str(),
                                        "LOJA0001", "TERM0001", 0, ColetaNula, ResultadoNulo);
    };
    EXPECT_EQ(configura(), 10);
    EventosDefineReceptor(nullptr);
    CancelaFonteEventos();
    EXPECT_EQ(LeArquivoTodo(tabela + ".ilegivel"), bytes);
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_NE(eventos[0].find("Registro ilegivel separado"), std::string::npos);
    char despejo[4200];
    TraceCaminhoArquivoErro(despejo, sizeof despejo);
    EXPECT_NE(LeArquivoTodo(despejo).find("Registro ilegivel separado"), std::string::npos);
    // Still refused while it waits for the operator.
    EXPECT_EQ(configura(), 10);

    // The operator restores the table.
    bytes[40] = static_cast<char>(bytes[40] ^ 0x01);
    std::remove((tabela + ".ilegivel").c_str());
    EscreveArquivoTodo(tabela, bytes);
    ASSERT_EQ(configura(), 0);
    EXPECT_EQ(Status(), std::vector<int32_t>{kDecisaoDesfaz});
    ResolvePendencias();
    ASSERT_TRUE(s.Termina());
    EXPECT_EQ(Mensagens(s), std::vector<int>{131});
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// One flipped byte of a stored re-send, of a re-send slot and of an unanswered request: the
// pending work neither sends them nor drops them, and a new request does not overwrite the
// unanswered one: each is set aside whole under its own name.
TEST_F(PendenteTest, UnreadableStoredWorkIsSetAsideNotDroppedNorOverwritten) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Inicia();
    Configura({s.Porta()});
    const Bytes reenvio4 = U16(0x0400) + U16(300) + U16(0) + Bytes{0} + U16(4) + B("dado") + Bytes{0};
    ASSERT_GT(GravaChaveReenvio4(reenvio4.data(), static_cast<int32_t>(reenvio4.size())), 0);
    const Bytes slot = Slot(B("R0"));
    ASSERT_EQ(GravaReenvioNavro(slot.data(), static_cast<int32_t>(slot.size())), 0);
    GuardaRequisicao(20, 41);
    const std::string pastaChaves = DiretorioChaves(kParTerminal);
    std::vector<std::pair<std::string, std::string>> estragados;
    for (const char* chave : {"02", "20_0", "0300"}) {
        const std::string caminho = pastaChaves + "/" + chave;
        std::string bytes = LeArquivoTodo(caminho);
        bytes[3] = static_cast<char>(bytes[3] ^ 0x40);
        EscreveArquivoTodo(caminho, bytes);
        estragados.emplace_back(caminho, bytes);
    }
    ResolvePendencias();
    // The only server may be chosen again: its request cannot be read to be undone.
    EXPECT_EQ(GravaRequisicaoPendente(21, 42, 7, 0, kRequisicao.data(),
                                      static_cast<int32_t>(kRequisicao.size()), 0),
              static_cast<int32_t>(10 + kRequisicao.size()));
    ASSERT_TRUE(s.Termina());
    EXPECT_TRUE(Mensagens(s).empty());
    for (const auto& [caminho, bytes] : estragados) {
        SCOPED_TRACE(caminho);
        EXPECT_EQ(LeArquivoTodo(caminho + ".ilegivel"), bytes);
    }
    uint32_t mapa = 1;
    ASSERT_EQ(LeMapaReenvio(&mapa), 4);
    EXPECT_EQ(mapa, 0u);
    EXPECT_FALSE(ExisteArquivoChave("02", kParTerminal));
}

TEST_F(PendenteTest, DecidedRecordsAreConfirmedOrUndoneAndBackOfficeRecordsDropped) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Recebe().Responde(Responde()).Recebe().Responde(Responde());
    s.Inicia();
    Configura({s.Porta()});
    Insere(0, 30, "A1", kDecisaoRetaguarda);
    Insere(0, 21, "NSU=B2|LOJA:L2L2L2L2", kDecisaoConfirma);
    Insere(0, 40, "C3", kDecisaoPendente);
    Insere(0, 22, "D4", kDecisaoDesfaz);
    ASSERT_EQ(Status(), (std::vector<int32_t>{3, 1, -1, 2}));

    EXPECT_EQ(ResolvePendencias(), 0);
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 3u);
    // The store code of the record's data overrides the frame's.
    Bytes confirma = QuadroV1(130, 21, NidRequisicao(r[1]), B(std::string("NSU=B2", 6)));
    std::memcpy(confirma.data() + 20, "L2L2L2L2", 8);
    EXPECT_EQ(r[1].quadro, confirma);
    EXPECT_EQ(r[2].quadro, QuadroV1(131, 22, NidRequisicao(r[2]), B("D4")));
    EXPECT_EQ(NidRequisicao(r[2]), static_cast<uint8_t>(NidRequisicao(r[1]) + 1));
    EXPECT_EQ(Status(), std::vector<int32_t>{-1});
    Recarrega();
    EXPECT_EQ(Status(), std::vector<int32_t>{-1});
}

TEST_F(PendenteTest, AProtocolFourRecordIsConfirmedWithItsHeaderWordAndOneItem) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(RespondeV4(), 1);
    s.Inicia();
    Configura({s.Porta()});
    Insere(0, 300, "7:ABC", kDecisaoConfirma);
    ResolvePendencias();
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 2u);
    const Bytes esperado = U16(0x0400) + Bytes{130} + U16(300) + U16(7) +
                           Bytes{0, 0, NidRequisicao(r[1])} + kLoja + kTerminal +
                           Bytes{0, 0, 0, 0} + Bytes{6} + U16(8) + U16(1) + Bytes{0} + U16(3) +
                           B("ABC");
    EXPECT_EQ(r[1].quadro, esperado);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

TEST_F(PendenteTest, AFailedConfirmationKeepsItsRecordAndTheWalkGoesOn) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Responde());
    s.Inicia();
    Configura({PortaFechada(), s.Porta()});
    Insere(0, 21, "X1", kDecisaoConfirma);
    Insere(1, 22, "Y2", kDecisaoConfirma);
    ResolvePendencias();
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].quadro, QuadroV1(130, 22, NidRequisicao(r[1]), B("Y2")));
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao x;
    ObtemConfirmacao(&x, 0);
    EXPECT_EQ(x.CodigoRequisicao, 21);
    EXPECT_EQ(x.status, kDecisaoConfirma);
}

TEST_F(PendenteTest, AnUnansweredRequestIsUndoneWithItsNidPlusOneAndOnlyThatReplyCounts) {
    ServidorNavroFalso s;
    // The first answer carries the stored NID itself: dropped, the wait runs out.
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Responde(0, 41));
    s.Aceita().Recebe().Responde(Responde());
    s.Inicia();
    Configura({s.Porta()});
    GuardaRequisicao(20, 41);
    const Bytes undo = QuadroV1(2, 20, 42, B(kRequisicao));

    EXPECT_EQ(ExecutaDesfazimentoTransacao(0), 1);
    EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(ServidorConectado(), 0);
    // No request may go to that server before the undo.
    EXPECT_NE(ConectaServidorNavro(-1, 0, 1), 0);

    const uint16_t nid = ObtemNid();
    EXPECT_EQ(ExecutaDesfazimentoTransacao(0), 0);
    EXPECT_EQ(ObtemNid(), nid);
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].quadro, undo);
    EXPECT_EQ(r[2].quadro, undo);
    EXPECT_EQ(ExecutaDesfazimentoTransacao(0), 1); // nothing left
}

TEST_F(PendenteTest, AProtocolFourUnansweredRequestIsUndoneInItsOwnFrame) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV4(req, 0, 0, 0, {}); }, 1);
    s.Inicia();
    Configura({s.Porta()});
    const Bytes corpo = B(std::string(40, 'q'));
    // The header word 5 goes into the value slot; 32 bytes are kept.
    ASSERT_GT(GravaRequisicaoPendente(300, 9, 5, 0, corpo.data(), 40, 0), 0);
    ResolvePendencias();
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 2u);
    const Bytes esperado = U16(0x0400) + Bytes{2} + U16(300) + U16(5) + Bytes{0, 0, 10} + kLoja +
                           kTerminal + Bytes{0, 0, 0, 0} + Bytes(corpo.begin(), corpo.begin() + 32);
    EXPECT_EQ(r[1].quadro, esperado);
}

TEST_F(PendenteTest, ReSendsRunAndTheirSlotsAreFreed) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Recebe().Responde(RespondeV4(), 1);
    s.Recebe().Responde(Responde(0)).Recebe().Responde(Responde(131));
    s.Inicia();
    Configura({s.Porta()});
    const Bytes r0 = B(std::string("R0\0dados\0", 9)), r2 = B("R2");
    ASSERT_EQ(GravaReenvioNavro(Slot(r0).data(), static_cast<int32_t>(Slot(r0).size())), 0);
    ASSERT_EQ(GravaReenvioNavro(Slot(r0, 0x0301).data(), 16), 1);
    ASSERT_EQ(GravaReenvioNavro(Slot(r2).data(), static_cast<int32_t>(Slot(r2).size())), 2);
    // A length past what the slot holds.
    Bytes curto = Slot(r2);
    curto[7] = 9;
    ASSERT_EQ(GravaReenvioNavro(curto.data(), static_cast<int32_t>(curto.size())), 3);
    // Record "02" of a protocol-4 request goes first, with its header word.
    const Bytes quatro = U16(0x0400) + U16(300) + U16(4) + Bytes{0} + U16(1) + Bytes{'z', 0};
    ASSERT_GT(GravaChaveReenvio4(quatro.data(), static_cast<int32_t>(quatro.size())), 0);

    ResolvePendencias();
    ASSERT_TRUE(s.Termina());
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 4u);
    const Bytes esperado4 = U16(0x0400) + Bytes{1} + U16(300) + U16(4) +
                            Bytes{0, 0, NidRequisicao(r[1])} + kLoja + kTerminal +
                            Bytes{0, 0, 0, 0} + B("z");
    EXPECT_EQ(r[1].quadro, esperado4);
    EXPECT_EQ(r[2].quadro, QuadroV1(1, 240, NidRequisicao(r[2]), r0));
    EXPECT_EQ(r[3].quadro, QuadroV1(1, 240, NidRequisicao(r[3]), r2));
    uint32_t mapa = 0;
    ASSERT_EQ(LeMapaReenvio(&mapa), 4);
    EXPECT_EQ(mapa, 1u << 2); // answered 131: kept
    EXPECT_FALSE(ExisteArquivoChave("02", kParTerminal));

    // A record "02" that is not a protocol-4 request is dropped unsent.
    const Bytes ruim = U16(0x0300) + Bytes(10, 1);
    ASSERT_GT(GravaChaveReenvio4(ruim.data(), static_cast<int32_t>(ruim.size())), 0);
    DesconectaServidor();
    ApagaReenvioNavro(2);
    ResolvePendencias();
    EXPECT_FALSE(ExisteArquivoChave("02", kParTerminal));
}

TEST_F(PendenteTest, TheEntryOfAPaymentSettlesWhatEarlierCallsLeft) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Responde());
    s.Inicia();
    Configura({s.Porta()});
    Insere(0, 21, "B2", kDecisaoConfirma);
    std::string valor = "1000", cupom = "1", data = "20261227", hora = "101010", operador = "1";
    std::string parametros = "{ConexaoOffline=1}";
    EfetuaPagamentoIntNavro(0, valor.data(), cupom.data(), data.data(), hora.data(),
                            operador.data(), parametros.data());
    ASSERT_TRUE(s.Termina());
    EXPECT_EQ(Mensagens(s), std::vector<int>{130});
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

TEST_F(PendenteTest, FinishingDataFromThePaymentForms) {
    Configura({PortaFechada()});
    Insere(0, 20, "NSU2|resto", kDecisaoPendente, 2, "1500");
    Insere(0, 21, "NSU8", kDecisaoPendente, 8, "2000");
    struct Caso {
        const char* parametros;
        int32_t tamanho;
        std::string saida;
        int32_t soma;
    };
    const Caso casos[] = {
        {"{FPAG=2:1500;4:2000}", 256, std::string("FPAG:2:1500:NSU2;4:2000:NSU8;\0", 30), 3500},
        {"{CartaoPrePago=5:10}{FPAG=2:1500}", 256, std::string("FPAG:5:10:;\0", 12), 10},
        {"{FPAG=9:7;2:1;}{InformacoesProprietarias=abc}", 256,
         std::string("FPAG:9:7:;2:1:;\0abc\0", 20), 8},
        {"{InformacoesProprietarias=abc}", 256, std::string("abc\0", 4), 0},
        // The host's forms with their items stand for the payment forms.
        {"{NFPAG=2:1500:1:abc-2:def;4:2000}{InformacoesProprietarias=abc}", 256,
         std::string("FPAG:2:1500:NSU2;4:2000:NSU8;\0abc\0", 34), 3500},
        // Forms that do not convert leave the parameter text as it is.
        {"{NFPAG=2:;}{FPAG=2:1500}", 256, std::string("FPAG:2:1500:NSU2;\0", 18), 1500},
        // Cut to the buffer: the forms that do not fit are left out, the sum counts them.
        {"{FPAG=2:1500;4:2000}", 20, std::string("FPAG:2:1500:NSU2;\0", 18), 3500},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.parametros);
        std::vector<char> saida(static_cast<std::size_t>(c.tamanho) + 8, '#');
        EXPECT_EQ(MontaDadosFinalizacao(saida.data(), c.tamanho, c.parametros), c.soma);
        EXPECT_EQ(std::string(saida.data(), c.saida.size()), c.saida);
        EXPECT_EQ(saida[static_cast<std::size_t>(c.tamanho)], '#');
    }
}

// ---- Crashes ----

EtapaPendente etapaQueda;
std::string marcadorQueda;

// In the child: at the chosen step, tell the parent and wait to be killed.
void ParaNaEtapa(EtapaPendente etapa) {
    if (etapa != etapaQueda) return;
    EscreveArquivoTodo(marcadorQueda, "x");
    for (;;) DormeMicrossegundos(100000);
}

class PendenteQuedaTest : public PendenteTest {
  protected:
    // Runs corpo in a child killed at that step. true when the child reached it.
    bool MataEm(EtapaPendente etapa, const std::function<int32_t()>& corpo) {
        etapaQueda = etapa;
        marcadorQueda = pasta.arquivo("parou");
        DefineObservadorEtapaPendente(ParaNaEtapa);
        const int32_t pid = IniciaProcessoFilho(corpo);
        DefineObservadorEtapaPendente(nullptr);
        const int64_t limite = AgoraMs() + 15000;
        while (!ExisteArquivo(marcadorQueda) && AgoraMs() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        MataProcessoFilho(pid);
        return ExisteArquivo(marcadorQueda);
    }
    // Nothing is left that a later run could send.
    void VerificaNadaPendente() {
        uint32_t mapa = 0;
        LeMapaReenvio(&mapa);
        EXPECT_EQ(mapa, 0u);
        EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
        EXPECT_EQ(ContaConfirmacoesResolvidas(), 0);
    }
};

struct QuedaAprovacao {
    EtapaPendente etapa;
    int esperada; // the one message the approval is settled with
};

class QuedaAprovacaoTest : public PendenteQuedaTest,
                           public ::testing::WithParamInterface<QuedaAprovacao> {};

// Killed between the steps of recording an approval: before its pending record reached the
// disk the request is undone; after, the pending record alone settles it (here confirmed).
TEST_P(QuedaAprovacaoTest, EachStepOfAnApprovalIsSettledOnce) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Responde());
    s.Inicia();
    Configura({s.Porta()});
    GuardaRequisicao(20, 41);
    ArmazenaCampo(0, "1500");
    ASSERT_TRUE(MataEm(GetParam().etapa,
                       [] { return DefineEstadoPendenteTerminal(20, 5, "NSU1", 4, 2); }));
    Recarrega();
    ResolvePendencias();
    // The host confirms what it finds pending.
    ConfirmaUltimaPendente(0, 20, "NSU1", 4);
    ResolvePendencias();
    ASSERT_TRUE(s.Termina());
    EXPECT_EQ(Mensagens(s), std::vector<int>{GetParam().esperada});
    VerificaNadaPendente();
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Etapas, QuedaAprovacaoTest,
                         ::testing::Values(QuedaAprovacao{EtapaPendente::RequisicaoMarcada, 2},
                                           QuedaAprovacao{EtapaPendente::ConfirmacaoInserida, 130},
                                           QuedaAprovacao{EtapaPendente::RequisicaoApagada, 130}));

struct QuedaEnvio {
    EtapaPendente etapa;
    int mensagem;
};

class QuedaEnvioTest : public PendenteQuedaTest, public ::testing::WithParamInterface<QuedaEnvio> {};

// Killed after a message went out and before its record left the disk: the next run sends
// it once more (an undo byte for byte the same), and then nothing is left.
TEST_P(QuedaEnvioTest, AMessageWhoseAnswerWasNotRecordedIsSentOnceMore) {
    ServidorNavroFalso s;
    for (int k = 0; k < 2; ++k) {
        s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Responde());
    }
    s.Inicia();
    Configura({s.Porta()});
    const int mensagem = GetParam().mensagem;
    if (mensagem == 2) GuardaRequisicao(20, 41);
    if (mensagem == 130) Insere(0, 21, "B2", kDecisaoConfirma);
    if (mensagem == 1) {
        const Bytes slot = Slot(B("R0"));
        ASSERT_EQ(GravaReenvioNavro(slot.data(), static_cast<int32_t>(slot.size())), 0);
    }
    ASSERT_TRUE(MataEm(GetParam().etapa, [] { return ResolvePendencias(); }));
    Recarrega();
    ResolvePendencias();
    ASSERT_TRUE(s.Termina());
    EXPECT_EQ(Mensagens(s), (std::vector<int>{mensagem, mensagem}));
    const auto r = s.RecebidasSemServico49();
    ASSERT_EQ(r.size(), 4u);
    if (mensagem == 2) {
        EXPECT_EQ(r[1].quadro, r[3].quadro);
    }
    VerificaNadaPendente();
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Etapas, QuedaEnvioTest,
    ::testing::Values(QuedaEnvio{EtapaPendente::DesfazimentoEnviado, 2},
                      QuedaEnvio{EtapaPendente::DesfazimentoRespondido, 2},
                      QuedaEnvio{EtapaPendente::FinalizacaoEnviada, 130},
                      QuedaEnvio{EtapaPendente::FinalizacaoRespondida, 130},
                      QuedaEnvio{EtapaPendente::ReenvioRespondido, 1}));

} // namespace
