// Chip sales end to end on the shared PIN pad: the simulated libvdppemv reads the chip card,
// runs its risk management with the PIN (GoOnChip) and checks the issuer's answer
// (FinishChip); the loopback server plays the issuer, checking the card's cryptogram over
// the amounts and answering with its own under the same card key.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "session/EstadoPersistente.h"
#include "foundation/biblsalvadados.h"
#include "foundation/ProcessoDll.h"
#include "support/ConfiguraApiTeste.h"
#include "support/EmissorChipSimulado.h"
#include "session/DialogoHost.h"
#include "session/EstatisticasRedecard.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/PinPadSimulado.h"
#include "support/VendaChipTeste.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;
namespace fs = std::filesystem;


constexpr const char* kPan = "4000000000000002";
constexpr const char* kTrilha2 = "4000000000000002=28122011234";
// The terminal's DES working key under the PIN pad's master key of index 08.
constexpr const char* kChaveTrabalho = "0123456789ABCDEF";

uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}

class VendaChipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim = PinPadChipTeste(pasta);
        sim->SaidaCartao(PinPadSimulado::SaidaDe(CartaoChipTeste(kPan, kTrilha2)));
        sim->CartaoChip(kPan, 1, 2);
        sim->Senha("4321");
        sim->Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
    }
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    void Configura(const std::string& pinPad = "") {
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n"
                               "[PinPadCompartilhado]\r\nPorta=COM1\r\n" + pinPad);
        DefineCaminhosProcesso(pasta.arquivo("libclinavro.so"));
        std::string arquivoIni = pasta.arquivo("CliNavro.ini");
        char* textos[] = {arquivoIni.data()};
        InicializaCliNavro(1, textos);
        std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
        std::string loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0,
                                    ColetaNulaTeste, ResultadoNuloTeste),
                  0);
        host = std::make_unique<HostRoteirizado>();
        for (int i = 0; i < 50; ++i) host->RespondeComando(CMD_VERIFICA_INTERRUPCAO, "0");
    }
    int32_t Paga(int32_t codigo) {
        std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500", op = "OP";
        std::string vazio;
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), op.data(), vazio.data());
    }
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.push_back(r);
        return p;
    }
    // The issuer answers that many frames with no table announced, the opening (with its
    // plan query) counted as one (then the link drops on the next one when asked), the
    // library is set up, every wait message acknowledged.
    void IniciaSemTabelas(int respostas, bool fechaNoFim = false) {
        emissor.anunciaR01 = emissor.anunciaR12 = false;
        servidor.Aceita().RespondeAbertura(emissor.Gerador());
        for (int i = 1; i < respostas; ++i) servidor.Recebe().Responde(emissor.Gerador());
        if (fechaNoFim) servidor.Recebe().Fecha();
        servidor.Inicia();
        Configura();
        host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    }
    // A connection the server accepts and its opening (with its plan query), answered by the
    // issuer.
    void AceitaComAbertura() { servidor.Aceita().RespondeAbertura(emissor.Gerador()); }
    // A host call showed the text of that message.
    bool Mostrou(int32_t mensagem) const {
        const std::string texto = TextoMensagem(mensagem);
        for (const auto& k : host->coletas)
            if (k.dados.find(texto) != std::string::npos) return true;
        return false;
    }
    bool Recebeu(const std::string& texto) const {
        for (const auto& r : host->resultados)
            if (r.texto.find(texto) != std::string::npos) return true;
        return false;
    }

    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
    std::unique_ptr<PinPadSimulado> sim;
    EmissorChipSimulado emissor;
};

struct CasoChip {
    const char* nome;
    int32_t funcao;   // 3 credit, 2 debit
    const char* rede;
    int32_t modo;     // the server's chip mode
};

class VendaChipAprovadaTest : public VendaChipTest, public ::testing::WithParamInterface<CasoChip> {};

TEST_P(VendaChipAprovadaTest, CardCryptogramsPinAndFinalDataReachServerAndConfirmation) {
    const CasoChip& c = GetParam();
    emissor.rede = c.rede;
    emissor.modoChip = c.modo;
    emissor.anunciaR01 = emissor.anunciaR12 = false;
    servidor.Aceita().RespondeAbertura(emissor.Gerador());
    for (int i = 0; i < 3; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura();
    if (c.funcao == 3) host->Responde("1").Responde("1"); // chip/magnetic entry, "A Vista"
    ASSERT_EQ(Paga(c.funcao), 0) << (host->erros.empty() ? "" : host->erros[0]);

    // GoOnChip took the PIN under the R21 entry's key fields: the simulator's block is the
    // one the sale carries.
    ASSERT_FALSE(sim->ChamadasAberto("PP_StartGoOnChip").empty());
    EXPECT_TRUE(sim->ChamadasAberto("PP_StartGetPIN").empty());
    const std::string bloco = sim->UltimoBloco();
    ASSERT_EQ(bloco.size(), 16u);
    const auto pedidos = Pedidos();
    ASSERT_GE(pedidos.size(), 2u);
    const auto venda = Campos(pedidos[1].quadro);
    EXPECT_NE(std::find(venda.begin(), venda.end(), bloco), venda.end());
    EXPECT_TRUE(emissor.criptogramaValido);
    // The PIN flag follows the PIN step: debit always asks, this credit card does not.
    EXPECT_NE(std::find(venda.begin(), venda.end(), c.funcao == 2 ? "TCRIP:130" : "TCRIP:030"),
              venda.end());
    const bool dpin = std::any_of(venda.begin(), venda.end(),
                                  [](const std::string& f) { return f.rfind("DPIN:", 0) == 0; });
    EXPECT_TRUE(dpin);
    if (c.modo == 0) {
        const auto emv = std::find_if(venda.begin(), venda.end(),
                                      [](const std::string& f) { return f.rfind("EMV:", 0) == 0; });
        ASSERT_NE(emv, venda.end());
        // Service code 051 (PIN not checked offline), the sequence number, chip status 0,
        // PIN digit 1 (captured online).
        EXPECT_NE(emv->find(";0511"), std::string::npos) << *emv;
        EXPECT_EQ(emv->substr(emv->size() - 5), ";1;01") << *emv;
    } else {
        const auto dp = std::find_if(venda.begin(), venda.end(),
                                     [](const std::string& f) { return f.rfind("DPCHIP:", 0) == 0; });
        ASSERT_NE(dp, venda.end());
        EXPECT_EQ(dp->substr(0, 32), "DPCHIP:0301103001010101;04005200") << *dp;
    }
    // FinishChip had the issuer's authentication data and approved.
    EXPECT_EQ(sim->UltimoFinish().substr(0, 7), "1000010");
    EXPECT_TRUE(Recebeu("ARQC:" + EmissorChipSimulado::ValorTlv(EmissorChipSimulado::EmvDaRequisicao(venda), "9F26")));
    EXPECT_TRUE(sim->Chamou("PP_StartRemoveCard"));

    std::string cupom = "123", data = "20261227", hora = "101500", parametros;
    FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto recebidas = servidor.Recebidas();
    const std::string confirmacao(recebidas.back().quadro.begin(), recebidas.back().quadro.end());
    EXPECT_NE(confirmacao.find(std::string("CONF-1\0DPCHIP:05006100000;02", 28)), std::string::npos);
    host.reset();
    for (const auto& e : fs::recursive_directory_iterator(pasta.caminho())) {
        if (!e.is_regular_file() || e.path().extension() == ".so") continue;
        const std::string t = LeArquivoTodo(e.path().string());
        EXPECT_EQ(t.find(kPan), std::string::npos) << e.path();
        EXPECT_EQ(t.find(bloco), std::string::npos) << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(, VendaChipAprovadaTest,
                         ::testing::Values(CasoChip{"credit_mode0", 3, "0005", 0},
                                           CasoChip{"credit_mode1", 3, "0005", 1},
                                           CasoChip{"debit_mode0", 2, "0005", 0},
                                           CasoChip{"debit_mode1", 2, "0005", 1}),
                         [](const auto& i) { return std::string(i.param.nome); });

// The card took the PIN during its chip processing: the PIN step hands its block on without
// asking the operator or the customer for a PIN the card already has.
TEST_F(VendaChipTest, APinTheCardTookAsksTheHostForNoPin) {
    IniciaSemTabelas(3);
    ASSERT_EQ(Paga(2), 0) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto venda = Campos(Pedidos().at(1).quadro);
    EXPECT_NE(std::find(venda.begin(), venda.end(), sim->UltimoBloco()), venda.end());
    // "Digite a senha" to the customer, "Solicite a digitacao da senha" to the operator.
    EXPECT_FALSE(Mostrou(19));
    EXPECT_FALSE(Mostrou(20));
}

struct CasoDesfecho {
    const char* nome;
    int32_t modo;
    bool aprova, comR11, comScript, autenticacaoErrada;
    int32_t resultado;  // the host's
    bool desfaz;        // the approval undone on the server
    int32_t mensagem;   // shown to the operator (0 none checked)
    const char* textoDesfaz = ""; // the undo carries the reply's 'Z' text ("" not checked)
};

class DesfechoChipTest : public VendaChipTest, public ::testing::WithParamInterface<CasoDesfecho> {};

// After the reply: what the card decides with the issuer's data, and what the host and the
// server see of it.
TEST_P(DesfechoChipTest, CardDecisionAfterTheReplySettlesTheSale) {
    const CasoDesfecho& c = GetParam();
    emissor.modoChip = c.modo;
    emissor.aprova = c.aprova;
    emissor.comR11 = c.comR11;
    emissor.comScript = c.comScript;
    emissor.autenticacaoErrada = c.autenticacaoErrada;
    IniciaSemTabelas(3 + (c.desfaz ? 1 : 0));
    EXPECT_EQ(Paga(2), c.resultado) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), c.desfaz ? 3u : 2u);
    if (c.desfaz) {
        EXPECT_NE(pedidos[2].quadro[2], pedidos[1].quadro[2]);
        const std::string desfaz(pedidos[2].quadro.begin(), pedidos[2].quadro.end());
        EXPECT_NE(desfaz.find(c.textoDesfaz), std::string::npos) << c.textoDesfaz;
    }
    EXPECT_TRUE(!c.mensagem || Mostrou(c.mensagem)) << TextoMensagem(c.mensagem);
    EXPECT_EQ(sim->Chamou("PP_FinishChip"), c.comR11 || c.comScript);
    EXPECT_TRUE(sim->Chamou("PP_StartRemoveCard") || !(c.comR11 || c.comScript));
}

INSTANTIATE_TEST_SUITE_P(
    , DesfechoChipTest,
    ::testing::Values(
        CasoDesfecho{"card_refuses_approval_mode0", 0, true, true, false, true, -120, true, 4669},
        CasoDesfecho{"card_refuses_approval_without_R11", 0, true, false, true, false, -120, true, 4628},
        CasoDesfecho{"approval_without_chip_data", 0, true, false, false, false, 0, false, 0},
        CasoDesfecho{"issuer_and_card_refuse_scripts_mode0", 0, false, false, true, false, 51, false, 4633},
        CasoDesfecho{"issuer_refusal_with_Z_mode1", 1, false, true, false, false, 51, true, 4669, "DESF-1"}),
    [](const auto& i) { return std::string(i.param.nome); });

struct CasoReenvio {
    const char* nome;
    int32_t modo;
    bool autenticacaoErrada;          // the card refuses the issuer's approval
    std::vector<int32_t> codigos;     // the server's reply codes to the sale and its second send
    int32_t resultado;
    // After the consultation: 'V' sale, 'U' undo of the unanswered sale just before it (its
    // NID + 1), 'D' undo of the approval the server held (its 'Z' text).
    std::vector<uint8_t> ordem;
    int32_t mensagem;                 // shown (0 none checked)
    char decisao;                     // the card's decision in the second send's "05006" item
    bool semResposta = false;         // the second send gets no reply (the link drops)
};

class ReenvioChipTest : public VendaChipTest, public ::testing::WithParamInterface<CasoReenvio> {};

// Under chip mode 1 the server learns the card's final decision from the same request sent
// again; its reply is not processed, and whatever the server held is undone.
TEST_P(ReenvioChipTest, TheCardsFinalDecisionGoesBackInTheSameRequest) {
    const CasoReenvio& c = GetParam();
    emissor.modoChip = c.modo;
    emissor.autenticacaoErrada = c.autenticacaoErrada;
    emissor.codigosVenda = c.codigos;
    IniciaSemTabelas(static_cast<int>(2 + c.ordem.size()) - (c.semResposta ? 1 : 0),
                     c.semResposta);
    EXPECT_EQ(Paga(2), c.resultado) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    // Everything the server may hold was settled: nothing waits for an undo or a decision
    // (an undo the script does not answer would leave its record behind).
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1 + c.ordem.size());
    // The frame's kind: 1 a request, else an undo.
    const auto venda = [](const RequisicaoDecodificada& r) {
        return r.quadro.size() > 3 && r.quadro[2] == 1 && Requisicao(r) == 32;
    };
    for (std::size_t i = 0; i < c.ordem.size(); ++i) {
        const RequisicaoDecodificada& r = pedidos[1 + i];
        EXPECT_EQ(venda(r), c.ordem[i] == 'V') << i;
        const CabecalhoRequisicao cab = LeCabecalhoRequisicao(r);
        if (c.ordem[i] == 'U') {
            // The undo is of the sale sent just before, never of an earlier one.
            EXPECT_EQ(cab.mensagem, 2) << i;
            EXPECT_EQ(cab.nid, static_cast<uint8_t>(LeCabecalhoRequisicao(pedidos[i]).nid + 1)) << i;
        } else if (c.ordem[i] == 'D') {
            EXPECT_EQ(cab.mensagem, 131) << i;
            EXPECT_NE(std::string(cab.dados.begin(), cab.dados.end()).find("CONF-1"),
                      std::string::npos) << i;
        }
    }
    EXPECT_TRUE(!c.mensagem || Mostrou(c.mensagem)) << TextoMensagem(c.mensagem);
    if (!c.decisao) return;
    // The second send is the sale again, NID apart, with the finish's item in its chip data.
    const auto primeira = Campos(pedidos[1].quadro);
    std::vector<std::string> segunda;
    for (std::size_t i = 2; i < pedidos.size(); ++i)
        if (venda(pedidos[i])) segunda = Campos(pedidos[i].quadro);
    ASSERT_FALSE(segunda.empty());
    const auto chip = [](const std::vector<std::string>& v) {
        return std::find_if(v.begin(), v.end(),
                            [](const std::string& f) { return f.rfind("DPCHIP:", 0) == 0; });
    };
    ASSERT_NE(chip(segunda), segunda.end());
    const std::string item = std::string("05006") + '1' + c.decisao;
    EXPECT_NE(chip(segunda)->find(item), std::string::npos) << *chip(segunda);
    EXPECT_EQ(chip(primeira)->find("05006"), std::string::npos) << *chip(primeira);
    EXPECT_EQ(std::count(segunda.begin(), segunda.end(), sim->UltimoBloco()), 1);
    ASSERT_GE(primeira.size(), 6u);
    EXPECT_TRUE(std::equal(primeira.begin(), primeira.begin() + 6, segunda.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    , ReenvioChipTest,
    ::testing::Values(
        // The card refuses the approval: the approval is undone first, then the refusal goes
        // to the server, kept as no unanswered request.
        CasoReenvio{"card_refuses_approval", 1, true, {0, 0}, -120, {'V', 'D', 'V'}, 4669, '1'},
        CasoReenvio{"card_refuses_approval_second_send_refused", 1, true, {0, 51}, 51,
                    {'V', 'D', 'V'}, 4669, '1'},
        // A link lost during the function shows as -5.
        CasoReenvio{"card_refuses_approval_no_reply_to_second_send", 1, true, {0}, -5,
                    {'V', 'D', 'V'}, 4628, '1', true},
        // The server could not reach the issuer: nothing was approved, the first request is
        // not undone. The card refusing, the refusal goes as no unanswered request.
        CasoReenvio{"issuer_unreachable_card_refuses", 1, true, {131, 0}, -120, {'V', 'V'}, 4669,
                    '1'},
        // The card approving, the second send is kept as unanswered and undone, whatever the
        // server answers.
        CasoReenvio{"issuer_unreachable_card_approves", 1, false, {131, 0}, -120,
                    {'V', 'V', 'U'}, 0, '0'},
        CasoReenvio{"issuer_unreachable_twice", 1, false, {131, 131}, 131, {'V', 'V', 'U'}, 0, '0'},
        // Chip mode 0 sends nothing again: the reply is processed as a refusal.
        CasoReenvio{"issuer_unreachable_mode0", 0, false, {131}, 131, {'V'}, 0, 0}),
    [](const auto& i) { return std::string(i.param.nome); });

// The held approval's undo finds no server before the second send: it stays on disk, the
// refusal still goes out (the server is taken again), and the undo follows once it answers.
// A chip card read by its stripe after the chip failed, which the server knows as a chip
// card: the fallback goes on and is counted (11, or 10 for a credit sale) beside the
// consultation's own count (0 for a stripe read).
class FallbackChipTest : public VendaChipTest,
                         public ::testing::WithParamInterface<std::pair<int32_t, int32_t>> {};

TEST_P(FallbackChipTest, AStripeFallbackOfAChipCardIsCountedByItsFunction) {
    const auto [funcao, contador] = GetParam();
    PinPadSimulado::Cartao cartao;
    cartao.tipo = 0;
    cartao.status = 2;
    cartao.trilha2 = kTrilha2;
    cartao.pan = kPan;
    cartao.validade = "281231";
    cartao.servico = "201";
    sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    emissor.rede = "0000"; // the network whose statistics are kept
    emissor.modoChip = 1;
    emissor.conheceChip = true;
    IniciaSemTabelas(3);
    if (funcao == 3) host->Responde("1").Responde("1");
    const int32_t antes[] = {ObtemEstatisticaRedecard(0), ObtemEstatisticaRedecard(10),
                             ObtemEstatisticaRedecard(11)};
    Paga(funcao);
    EXPECT_FALSE(Mostrou(4612)); // not read again
    EXPECT_EQ(ObtemEstatisticaRedecard(0), antes[0] + 1);
    EXPECT_EQ(ObtemEstatisticaRedecard(10), antes[1] + (contador == 10));
    EXPECT_EQ(ObtemEstatisticaRedecard(11), antes[2] + (contador == 11));
}

INSTANTIATE_TEST_SUITE_P(Funcoes, FallbackChipTest,
                         ::testing::Values(std::pair{2, 11}, std::pair{3, 10}));

// A sale refused for its PIN (55) is counted by how the PIN pad read the card: 3 for a
// stripe, 5 for a chip.
class RecusaSenhaChipTest : public VendaChipTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RecusaSenhaChipTest, ARefusalForThePinIsCountedByTheCardsRead) {
    const int32_t tipo = GetParam();
    if (tipo == 0) {
        PinPadSimulado::Cartao cartao;
        cartao.tipo = 0;
        cartao.trilha2 = kTrilha2;
        cartao.pan = kPan;
        cartao.validade = "281231";
        cartao.servico = "101";
        sim->SaidaCartao(PinPadSimulado::SaidaDe(cartao));
    }
    emissor.rede = "0000";
    emissor.codigosVenda = {55};
    IniciaSemTabelas(3);
    const int32_t antes[] = {ObtemEstatisticaRedecard(3), ObtemEstatisticaRedecard(5)};
    EXPECT_EQ(Paga(2), 55);
    EXPECT_EQ(ObtemEstatisticaRedecard(3), antes[0] + (tipo == 0));
    EXPECT_EQ(ObtemEstatisticaRedecard(5), antes[1] + (tipo != 0));
}

INSTANTIATE_TEST_SUITE_P(Leituras, RecusaSenhaChipTest, ::testing::Values(0, 3));

TEST_F(VendaChipTest, AnUndoThatFailsBeforeTheSecondSendIsSentAfterIt) {
    emissor.modoChip = 1;
    emissor.autenticacaoErrada = true;
    emissor.codigosVenda = {0, 0};
    emissor.anunciaR01 = emissor.anunciaR12 = false;
    AceitaComAbertura();
    for (int i = 0; i < 2; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Recebe().Fecha(); // the undo of the held approval
    // The same server again: no opening.
    servidor.Aceita();
    for (int i = 0; i < 2; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura();
    host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    EXPECT_EQ(Paga(2), -120) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    std::vector<int32_t> tipos;
    for (const auto& r : Pedidos()) tipos.push_back(LeCabecalhoRequisicao(r).mensagem);
    EXPECT_EQ(tipos, (std::vector<int32_t>{1, 1, 131, 1, 131}));
}

// A host interrupt while the second send waits for its reply: the request recorded as
// unanswered is that second one, left on disk for the next call to undo.
TEST_F(VendaChipTest, AnInterruptDuringTheSecondSendLeavesItToBeUndone) {
    emissor.modoChip = 1;
    emissor.codigosVenda = {131};
    emissor.anunciaR01 = emissor.anunciaR12 = false;
    AceitaComAbertura();
    for (int i = 0; i < 2; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Recebe();
    servidor.Inicia();
    Configura();
    // Only standing answers: the interrupt is the one scripted entry, put in place at the
    // first message once the server holds the second send (after the consultation and the
    // first send): a countdown of that send's wait, never a message before it goes out.
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    host->RespondeSempre(CMD_VERIFICA_INTERRUPCAO, "0");
    host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    bool interrompeu = false;
    host->aoColetar = [&](int32_t comando) {
        if (interrompeu || comando != CMD_MENSAGEM || Pedidos().size() < 3) return;
        interrompeu = true;
        host->RespondeComando(CMD_MENSAGEM, "", COLETA_INTERROMPE);
    };
    EXPECT_EQ(Paga(2), NAVRO_CANCELADO);
    EXPECT_TRUE(interrompeu);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    std::vector<uint8_t> dados(4096);
    int32_t codigo = 0, nid = 0, palavra = 0, marca = 0;
    ASSERT_GT(LeRequisicaoPendente(0, dados.data(), static_cast<int32_t>(dados.size()), &codigo,
                                   &nid, &palavra, &marca),
              0);
    EXPECT_EQ(codigo, 32);
    EXPECT_EQ(static_cast<uint8_t>(nid), LeCabecalhoRequisicao(pedidos[2]).nid);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

struct CasoAntes {
    const char* nome;
    int32_t modo;
    const char* goOnChip;  // its script ("" the default: go online)
    int32_t decisao;       // the card's GoOnChip decision
    bool fallback, chipDesligado;
    int32_t resultado;
    bool vendaEnviada;
    int32_t mensagem;
    const char* campoVenda; // a field the sale carries ("" none checked)
};

class AntesDaVendaTest : public VendaChipTest, public ::testing::WithParamInterface<CasoAntes> {};

// What the card decides before the request, and a chip that fails at card level.
TEST_P(AntesDaVendaTest, TheCardsFirstDecisionBeforeTheRequest) {
    const CasoAntes& c = GetParam();
    emissor.modoChip = c.modo;
    emissor.permiteFallback = c.fallback;
    emissor.chipDesligado = c.chipDesligado;
    emissor.comR11 = false;
    emissor.anunciaR01 = emissor.anunciaR12 = false;
    if (c.goOnChip[0]) sim->Roteiro("PP_GoOnChip", c.goOnChip);
    sim->CartaoChip(kPan, 1, c.decisao);
    const bool fallback = std::string(c.goOnChip) == "60" && c.fallback;
    if (fallback) {
        PinPadSimulado::Cartao tarja;
        tarja.trilha2 = kTrilha2;
        tarja.pan = kPan;
        sim->ProximaSaidaCartao(PinPadSimulado::SaidaDe(tarja));
    }
    servidor.Aceita().RespondeAbertura(emissor.Gerador());
    const int passos = 1 + (fallback ? 1 : 0) + (c.vendaEnviada ? 1 : 0);
    for (int i = 0; i < passos; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura();
    host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    EXPECT_EQ(Paga(2), c.resultado) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_FALSE(pedidos.empty());
    const bool enviada = Requisicao(pedidos.back()) == 32;
    EXPECT_EQ(enviada, c.vendaEnviada);
    EXPECT_EQ(sim->Chamou("PP_StartGoOnChip"), !c.chipDesligado);
    EXPECT_TRUE(!c.mensagem || Mostrou(c.mensagem)) << TextoMensagem(c.mensagem);
    if (c.campoVenda[0] && enviada) {
        const auto campos = Campos(pedidos.back().quadro);
        EXPECT_NE(std::find(campos.begin(), campos.end(), c.campoVenda), campos.end());
    }
    EXPECT_TRUE(c.vendaEnviada || sim->Chamou("PP_StartRemoveCard"));
}

INSTANTIATE_TEST_SUITE_P(
    , AntesDaVendaTest,
    ::testing::Values(
        CasoAntes{"offline_approval_refused", 0, "", 0, true, false, -43, false, 4643, ""},
        CasoAntes{"offline_approval_chip_mode1", 1, "", 0, true, false, 0, true, 0,
                  ""},
        CasoAntes{"offline_decline", 0, "", 1, true, false, -43, false, 0, ""},
        CasoAntes{"chip_off_for_the_network", 0, "", 2, true, true, 0, true, 0, ""},
        CasoAntes{"card_error_fallback_to_stripe", 1, "60", 2, true, false, 0, true, 0,
                  "DPCHIP:0301199100000000"},
        CasoAntes{"card_error_without_fallback", 1, "60", 2, false, false, -43, false, 0, ""}),
    [](const auto& i) { return std::string(i.param.nome); });

// Two tables of the issuer: network 5 with two applications and a key, 125 with one
// application and two keys.
std::vector<TabelaEmissor> TabelasEmissor() {
    using E = EmissorChipSimulado;
    return {
        {5, {E::RegistroAid(2, 1, "A0000000031010"), E::RegistroAid(2, 2, "A0000000032010")},
         {E::RegistroChave(2, 1, std::string(64, 'A'))}, std::string(32, '1'), std::string(32, '2')},
        {125, {E::RegistroAid(1, 3, "A0000000041010")},
         {E::RegistroChave(1, 2, std::string(64, 'B')), E::RegistroChave(1, 3, std::string(64, 'C'))},
         std::string(32, '3'), std::string(32, '4')},
    };
}

class TabelasChipTest : public VendaChipTest, public ::testing::WithParamInterface<int32_t> {};

// The opening's table list makes the first card read download the tables, block by block,
// and load them into the PIN pad; the second sale finds them current.
TEST_P(TabelasChipTest, ListedTablesAreDownloadedAndLoadedOnceThenKept) {
    const int32_t porBloco = GetParam();
    emissor.tabelas = TabelasEmissor();
    sim->VerificaTabelas(true);
    const int32_t pedidosTabelas = emissor.RequisicoesTabelas(porBloco);
    servidor.Aceita().RespondeAbertura(emissor.Gerador());
    // Blocks, then consultation and sale twice.
    const int32_t passos = pedidosTabelas + 2 + 2;
    for (int i = 0; i < passos; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura("NumRegistrosEMV=" + std::to_string(porBloco) + "\r\n");
    ASSERT_EQ(Paga(2), 0) << (host->erros.empty() ? "" : host->erros[0]);

    // Passes 1 and 2 of every listed table, each from index 1.
    ASSERT_EQ(static_cast<int32_t>(emissor.pedidosTabela.size()), pedidosTabelas);
    for (int32_t id : {5, 125})
        for (uint16_t passo : {1, 2}) {
            const auto& p = emissor.pedidosTabela;
            EXPECT_TRUE(std::any_of(p.begin(), p.end(), [&](const std::vector<uint16_t>& x) {
                return x[0] == id && x[1] == passo && x[2] == 1 && x[3] == porBloco;
            })) << id << "/" << passo;
        }
    // The PIN pad holds the table set, under the version made of the time stamp.
    std::vector<std::string> esperado = {"2612270054"};
    for (const auto& t : emissor.tabelas)
        for (const auto& r : t.aids) esperado.push_back(r);
    for (const auto& t : emissor.tabelas)
        for (const auto& r : t.chaves) esperado.push_back(r);
    EXPECT_EQ(sim->Tabelas(), esperado);
    EXPECT_EQ(sim->ChamadasAberto("PP_TableLoadRec").size(), porBloco == 1 ? 6u : 4u);
    // The card was read once, with the loaded version: no 20.
    for (const auto& c : sim->Chamadas("PP_GetCard")) EXPECT_NE(c, "tabelas)=20");

    sim->LimpaLog();
    ASSERT_EQ(Paga(2), 0);
    EXPECT_EQ(static_cast<int32_t>(emissor.pedidosTabela.size()), pedidosTabelas);
    EXPECT_FALSE(sim->Chamou("PP_TableLoadInit"));

    // The host forces a load: the unchanged tables come from the store to the PIN pad.
    sim->LimpaTabelas();
    EXPECT_EQ(CarregaTabelaPinPad(1), 0);
    EXPECT_EQ(static_cast<int32_t>(emissor.pedidosTabela.size()), pedidosTabelas);
    EXPECT_TRUE(sim->Chamou("PP_TableLoadEnd"));
    EXPECT_EQ(sim->Tabelas(), esperado);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
}

// Tables announced by the card consultation: the card is read again, which loads them, and
// the consultation is repeated.
TEST_F(VendaChipTest, TablesAnnouncedByTheConsultationAreLoadedByReadingTheCardAgain) {
    emissor.tabelas = TabelasEmissor();
    emissor.tabelasNaConsulta = true;
    const int32_t pedidosTabelas = emissor.RequisicoesTabelas(1);
    servidor.Aceita().RespondeAbertura(emissor.Gerador());
    for (int i = 0; i < 1 + pedidosTabelas + 1 + 1; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura();
    ASSERT_EQ(Paga(2), 0) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(static_cast<int32_t>(emissor.pedidosTabela.size()), pedidosTabelas);
    EXPECT_EQ(sim->ChamadasAberto("PP_StartGetCard").size(), 2u);
    EXPECT_EQ(sim->Tabelas().size(), 7u);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
}

// A PIN pad without the current tables answers 20 during the read: the stored tables are
// loaded once and the read resumes; a second 20 in the same read ends it.
TEST_F(VendaChipTest, TablesOutOfDateDuringTheReadAreLoadedOnceAndTheReadResumes) {
    emissor.tabelas = TabelasEmissor();
    sim->VerificaTabelas(true);
    const int32_t pedidosTabelas = emissor.RequisicoesTabelas(1);
    servidor.Aceita().RespondeAbertura(emissor.Gerador());
    for (int i = 0; i < pedidosTabelas + 2 + 2; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura();
    host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    ASSERT_EQ(Paga(2), 0);

    // Another PIN pad in its place: the store's tables are current, the device's are not.
    sim->LimpaTabelas();
    sim->LimpaLog();
    ASSERT_EQ(Paga(2), 0);
    EXPECT_EQ(static_cast<int32_t>(emissor.pedidosTabela.size()), pedidosTabelas);
    EXPECT_EQ(sim->ChamadasAberto("PP_TableLoadEnd").size(), 2u); // the clearing and the load
    EXPECT_EQ(sim->ChamadasAberto("PP_ResumeGetCard").size(), 1u);
    EXPECT_EQ(sim->Tabelas().size(), 7u);

    sim->LimpaTabelas();
    sim->LimpaLog();
    sim->Roteiro("PP_GetCard", "20");
    EXPECT_EQ(Paga(2), -43);
    EXPECT_EQ(sim->ChamadasAberto("PP_TableLoadEnd").size(), 2u);
    EXPECT_TRUE(sim->Chamou("PP_Abort"));
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
}

// The network's table marked '2' in the server's list: the card is read again through its
// chip and the sale goes on without a second consultation.
TEST_F(VendaChipTest, TableStatusTwoReadsTheCardAgainWithoutASecondConsultation) {
    emissor.tabelas = TabelasEmissor();
    emissor.tabelas[0].status = '2';
    const int32_t pedidosTabelas = emissor.RequisicoesTabelas(1);
    servidor.Aceita().RespondeAbertura(emissor.Gerador());
    for (int i = 0; i < pedidosTabelas + 2; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura();
    ASSERT_EQ(Paga(2), 0) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(sim->ChamadasAberto("PP_StartGetCard").size(), 2u);
    const auto pedidos = Pedidos();
    EXPECT_EQ(std::count_if(pedidos.begin(), pedidos.end(),
                            [](const RequisicaoDecodificada& r) { return Requisicao(r) == 21; }),
              1);
    EXPECT_TRUE(emissor.criptogramaValido);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
}

// A table of more applications than the two-digit record numbering holds, sent in full
// blocks: the download stops at the 100th record with -43 and its message, asks for nothing
// more, and neither the store nor the PIN pad gets a table set with repeated numbers.
TEST_F(VendaChipTest, TheTableDownloadStopsPastTheRecordNumbering) {
    using E = EmissorChipSimulado;
    TabelaEmissor grande{5, {}, {}, std::string(32, '1'), std::string(32, '2')};
    for (int32_t i = 1; i <= 120; ++i) {
        char aid[16];
        std::snprintf(aid, sizeof aid, "A000000003%04d", static_cast<int>(i));
        grande.aids.push_back(E::RegistroAid(2, i, aid));
    }
    emissor.tabelas = {grande};
    servidor.Aceita().RespondeAbertura(emissor.Gerador());
    // Ten blocks of ten: the hundredth record is one too many.
    for (int i = 0; i < 10; ++i) servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura("NumRegistrosEMV=10\r\n");
    host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    EXPECT_EQ(CarregaTabelaPinPad(1), 31);
    EXPECT_TRUE(Mostrou(4709));
    EXPECT_EQ(emissor.pedidosTabela.size(), 10u);
    EXPECT_FALSE(sim->Chamou("PP_TableLoadInit"));
    char texto[1024];
    int32_t numero = 0;
    EXPECT_LE(LeParametroAID(0, &numero, texto, sizeof texto), 0);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
}

struct CasoParametros {
    const char* nome;
    const char* especificacao; // of the PIN pad, fourth information text
    const char* resposta;      // PP_ChangeParameter's script
    int32_t resultado;
    bool troca;                // PP_ChangeParameter called
};

class ParametrosAlteradosTest : public VendaChipTest,
                                public ::testing::WithParamInterface<CasoParametros> {};

// The terminal's application parameters differ from the ones the PIN pad was loaded with:
// the card's application gets them on the PIN pad; a PIN pad that cannot take them, or
// refuses them, stops the read with message 4690.
TEST_P(ParametrosAlteradosTest, ChangedApplicationParametersGoToThePinPadAfterTheRead) {
    const CasoParametros& c = GetParam();
    emissor.tabelas = TabelasEmissor();
    const int32_t pedidosTabelas = emissor.RequisicoesTabelas(1);
    sim->Info(0, 0, PinPadSimulado::Fixo(60, "FABRICANTE") + PinPadSimulado::Fixo(20, c.especificacao) +
                        PinPadSimulado::Fixo(20, "SERIE0001"));
    servidor.Aceita().RespondeAbertura(emissor.Gerador());
    const int32_t segunda = c.resultado == 0 ? 2 : 0;
    for (int i = 0; i < pedidosTabelas + 2 + segunda; ++i)
        servidor.Recebe().Responde(emissor.Gerador());
    servidor.Inicia();
    Configura();
    host->RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    ASSERT_EQ(Paga(2), 0);
    EXPECT_FALSE(sim->Chamou("PP_ChangeParameter"));

    // Both pairs get full parameter areas; the PIN pad's holds another application version.
    for (int32_t par : {kParTerminal, kParPinPad}) {
        std::vector<std::array<char, kTamanhoItemParametroAID>> itens;
        std::array<char, kTamanhoItemParametroAID> item{};
        for (int32_t i = 0; LeItemChave("15", i, kTamanhoItemParametroAID, item.data(),
                                        kTamanhoItemParametroAID, par) == kTamanhoItemParametroAID;
             ++i)
            itens.push_back(item);
        ASSERT_EQ(itens.size(), 3u);
        ASSERT_EQ(ApagaArquivoChave("15", par), 0);
        for (auto& it : itens) {
            std::memset(it.data() + 4 + 62, '0', 102);
            std::memcpy(it.data() + 4 + 62, par == kParTerminal ? "0002" : "0001", 4);
            ASSERT_EQ(AcrescentaItemChave("15", it.data(), kTamanhoItemParametroAID, par),
                      kTamanhoItemParametroAID);
        }
    }
    sim->LimpaLog();
    if (*c.resposta) sim->Roteiro("PP_ChangeParameter", c.resposta);
    const auto antes = Pedidos().size();
    EXPECT_EQ(Paga(2), c.resultado);
    const auto trocas = sim->ChamadasAberto("PP_ChangeParameter");
    if (c.troca) {
        ASSERT_FALSE(trocas.empty());
        EXPECT_EQ(trocas[0].substr(0, 13), "059F09020002)") << trocas[0];
    } else {
        EXPECT_TRUE(trocas.empty());
    }
    EXPECT_EQ(Pedidos().size() - antes, c.resultado == 0 ? 2u : 0u);
    EXPECT_EQ(Mostrou(4690), c.resultado != 0);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
}

INSTANTIATE_TEST_SUITE_P(
    , ParametrosAlteradosTest,
    ::testing::Values(CasoParametros{"taken", "1.06", "", 0, true},
                      CasoParametros{"refused", "1.07", "1", -43, true},
                      CasoParametros{"device_too_old", "1.05", "", -43, false}),
    [](const auto& i) { return std::string(i.param.nome); });

INSTANTIATE_TEST_SUITE_P(, TabelasChipTest, ::testing::Values(1, 3));

} // namespace
