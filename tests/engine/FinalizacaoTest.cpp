// The finishing exports against the loopback Navro server: the host's decision on the
// coupon's pending records and its delivery, once, also when the server is away or the
// process dies half-way; the identified finishing, the bonus decision, several payments of
// one coupon with fiscal data, and the version text.
#include "CliNavro.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/EstadoPersistente.h"
#include "engine/Inicializacao.h"
#include "foundation/biblsalvadados.h"
#include "messages/AuxiliarRespostas.h"
#include "messages/BaseConexaoTeste.h"
#include "messages/Pendente.h"
#include "foundation/FuncoesEventos.h"
#include "support/ConfiguraApiTeste.h"
#include "support/ProcessoFilho.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace aux;

const char* const kIni = "[Navro]\r\nTempoEsperaConexao=1\r\nTempoEsperaDesfazimento=1\r\n"
                         "TempoEsperaConfirmacao=1\r\n";
char kData[] = "20261227";
char kHora[] = "101010";
char kCupom[] = "C123";

GeradorResposta Abertura() {
    return [](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
    };
}
GeradorResposta Resposta() {
    return [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); };
}

// What the server received after its opening exchanges: message code, request code and the
// data fields.
struct Quadro {
    int mensagem;
    int requisicao;
    std::vector<std::string> campos;
};
std::vector<Quadro> Quadros(const ServidorNavroFalso& s) {
    std::vector<Quadro> q;
    for (const auto& r : s.RecebidasSemServico49()) {
        if (r.quadro.size() < 4 || (r.quadro[2] == 1 && r.quadro[3] == 1)) continue;
        q.push_back({r.quadro[2], r.quadro[3], Campos(r.quadro)});
    }
    return q;
}

class FinalizacaoTest : public BaseConexaoTeste {
  protected:
    void Configura(uint16_t porta) {
        ConfiguraLista("127.0.0.1:" + std::to_string(porta), kIni);
        ASSERT_EQ(DefineDadosVenda(kData, kHora, kCupom, "OP1", "", "", ""), 0);
        // Receipts kept for reprint and the cash-desk record of the sale.
        ASSERT_GT(GravaChave("04", "r", 1, kParTerminal), 0);
        ASSERT_GT(GravaChave("05", "c", 1, kParTerminal), 0);
    }
    // An approval of the coupon: request code, data, function code.
    void Aprova(uint16_t codigo, const std::string& dados, const char* funcao = "3") {
        ASSERT_EQ(InsereConfirmacaoPendente(0, codigo, 1, dados.data(),
                                            static_cast<int32_t>(dados.size()), "1000", funcao, 2,
                                            "", nullptr),
                  0);
    }
    // The table as a new process finds it on disk.
    std::vector<RegistroConfirmacao> Disco() {
        DesconectaServidor();
        EXPECT_EQ(AbreEstadoLojaTerminal(), 0);
        std::vector<RegistroConfirmacao> v;
        RegistroConfirmacao r;
        for (int32_t i = 0; ObtemConfirmacao(&r, i) > 0; ++i) v.push_back(r);
        return v;
    }
    static std::string Dados(const RegistroConfirmacao& r) {
        return reinterpret_cast<const char*>(r.dados);
    }
    bool Comprovantes() {
        return ExisteArquivoChave("04", kParTerminal) && ExisteArquivoChave("05", kParTerminal);
    }
};

// ---- Decision and delivery ----

struct CasoDecisao {
    int16_t confirma;
    int mensagem; // 0: no message (closed by the back office)
};

class DecisaoCupomTest : public FinalizacaoTest,
                         public ::testing::WithParamInterface<CasoDecisao> {};

// The coupon's approval gets one confirmation or undo frame and leaves the table; the
// receipts of the sale go with an undo only.
TEST_P(DecisaoCupomTest, TheDecisionIsDeliveredOnceAndTheRecordLeaves) {
    const CasoDecisao c = GetParam();
    ServidorNavroFalso s;
    if (c.mensagem) s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Resposta());
    s.Inicia();
    Configura(s.Porta());
    Aprova(21, "NSU=000123");
    // Coupon numbers differing in case are the same coupon.
    char cupom[] = "c123";
    FinalizaTransacaoIntNavroCuponFiscal(c.confirma, cupom, kData, kHora);
    // A second call finds nothing left to send.
    FinalizaTransacaoIntNavroCuponFiscal(c.confirma, cupom, kData, kHora);
    ASSERT_TRUE(s.Termina()) << s.Falha();

    const auto q = Quadros(s);
    if (c.mensagem) {
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].mensagem, c.mensagem);
        EXPECT_EQ(q[0].requisicao, 21);
        EXPECT_EQ(q[0].campos, std::vector<std::string>{"NSU=000123"});
    } else {
        EXPECT_TRUE(q.empty());
    }
    EXPECT_TRUE(Disco().empty());
    EXPECT_EQ(Comprovantes(), c.confirma != 0);
}

INSTANTIATE_TEST_SUITE_P(Confirma, DecisaoCupomTest,
                         ::testing::Values(CasoDecisao{1, 130}, CasoDecisao{-1, 130},
                                           CasoDecisao{2, 130}, CasoDecisao{0, 131},
                                           CasoDecisao{9, 0}, CasoDecisao{10, 0}),
                         [](const ::testing::TestParamInfo<CasoDecisao>& i) {
                             const int c = i.param.confirma;
                             return (c < 0 ? "menos" + std::to_string(-c) : std::to_string(c));
                         });

TEST_F(FinalizacaoTest, UndoOfTheCurrentSaleSendsTheUndoAndDropsItsReceipts) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Resposta());
    s.Recebe().Responde(Resposta());
    s.Inicia();
    Configura(s.Porta());
    Aprova(21, "NSU=1");
    Aprova(22, "NSU=2");
    EXPECT_EQ(DesfazTransacaoIntNavro(12345), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto q = Quadros(s);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].mensagem, 131);
    EXPECT_EQ(q[0].requisicao, 21);
    EXPECT_EQ(q[1].mensagem, 131);
    EXPECT_EQ(q[1].campos, std::vector<std::string>{"NSU=2"});
    EXPECT_TRUE(Disco().empty());
    EXPECT_FALSE(Comprovantes());
}

TEST_F(FinalizacaoTest, FinishingWithoutPendingRecordsOrForAnotherCouponChangesNothing) {
    Configura(PortaFechada());
    char outro[] = "C999";
    // Nothing pending: no server is sought; the undo still drops the sale's receipts.
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    EXPECT_TRUE(host->coletas.empty());
    EXPECT_TRUE(Comprovantes());
    FinalizaTransacaoIntNavroCuponFiscal(0, kCupom, kData, kHora);
    EXPECT_FALSE(Comprovantes());

    ASSERT_GT(GravaChave("04", "r", 1, kParTerminal), 0);
    ASSERT_GT(GravaChave("05", "c", 1, kParTerminal), 0);
    Aprova(21, "NSU=1");
    char outraData[] = "20261228";
    FinalizaTransacaoIntNavroCuponFiscal(0, outro, kData, kHora);
    FinalizaTransacaoIntNavroCuponFiscal(0, kCupom, outraData, kHora);
    const auto d = Disco();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].status, kDecisaoPendente);
    EXPECT_TRUE(Comprovantes());
}

// The server away: the decision is on disk; the next finishing call delivers it, once, and a
// later undo of the sale cannot turn it around.
TEST_F(FinalizacaoTest, ADecisionTheServerMissedIsSentByTheNextCall) {
    ServidorNavroFalso s;
    s.Aceita().Recebe().Fecha();
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Resposta());
    s.Inicia();
    Configura(s.Porta());
    Aprova(21, "NSU=1");
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    auto d = Disco();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].status, kDecisaoConfirma);

    EXPECT_EQ(DesfazTransacaoIntNavro(0), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto q = Quadros(s);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].mensagem, 130);
    EXPECT_TRUE(Disco().empty());
}

#if !defined(_WIN32)
std::string marcador;
void ParaAposEnvio(EtapaPendente etapa) {
    if (etapa != EtapaPendente::FinalizacaoEnviada) return;
    EscreveArquivoTodo(marcador, "x");
    for (;;) DormeMicrossegundos(100000);
}

// Killed after the confirmation went out and before its answer was recorded: the decision
// survives as a confirmation and the next run sends it again, never an undo.
TEST_F(FinalizacaoTest, AProcessKilledAfterTheSendKeepsTheConfirmation) {
    ServidorNavroFalso s;
    for (int k = 0; k < 2; ++k) s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Resposta());
    s.Inicia();
    Configura(s.Porta());
    Aprova(21, "NSU=1");
    marcador = pasta.arquivo("parou");
    DefineObservadorEtapaPendente(ParaAposEnvio);
    const int32_t pid = IniciaProcessoFilho([] {
        FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
        return 0;
    });
    DefineObservadorEtapaPendente(nullptr);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ExisteArquivo(marcador) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MataProcessoFilho(pid);
    ASSERT_TRUE(ExisteArquivo(marcador));

    auto d = Disco();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].status, kDecisaoConfirma);
    EXPECT_EQ(DesfazTransacaoIntNavro(0), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto q = Quadros(s);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].mensagem, 130);
    EXPECT_EQ(q[1].mensagem, 130);
    EXPECT_TRUE(Disco().empty());
}

std::vector<std::string> eventos;

// A second program configuring the identity a running one holds is refused with 10 and
// touches nothing; once the first has ended it takes the identity over with the first's
// pending sale, and both sales of the coupon are confirmed.
TEST(IdentidadeEmUso, ASecondProgramIsRefusedUntilTheFirstEnds) {
    PastaTemporaria pasta;
    ServidorNavroFalso s;
    const auto aprova = [](const char* dados) {
        return [dados](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, Registro('Z', B(dados)));
        };
    };
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(aprova("CONF-A"));
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(aprova("CONF-B"));
    s.Recebe().Responde(Resposta()).Recebe().Responde(Resposta());
    s.Inicia();
    const std::string endereco = "127.0.0.1:" + std::to_string(s.Porta());
    const auto venda = [] {
        char dados[] = "x", operador[] = "OP1";
        std::vector<char> rx(64);
        uint16_t codigo = 9;
        return EnviaRecebeNavroDireto(55, 240, 0, dados, 1, rx.data(), 64, &codigo, 30, kCupom,
                                      kData, kHora, operador, 1);
    };
    const std::string pronto = pasta.arquivo("pronto"), fim = pasta.arquivo("fim");
    const int32_t pid = IniciaProcessoFilho([&] {
        if (ConfiguraApiTeste(pasta, endereco) != 0 || venda() < 0) return 1;
        EscreveArquivoTodo(pronto, "x");
        while (!ExisteArquivo(fim))
            DormeMicrossegundos(5000);
        return 0;
    });
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!ExisteArquivo(pronto) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(ExisteArquivo(pronto));

    eventos.clear();
    RegistraFonteEventos("CliNavro");
    EventosDefineReceptor([](int32_t, uint32_t, const char* texto) { eventos.push_back(texto); });
    EXPECT_EQ(ConfiguraApiTeste(pasta, endereco), 10);
    EventosDefineReceptor(nullptr);
    CancelaFonteEventos();
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos[0].rfind("Estado salvo em uso por outro programa", 0), 0u) << eventos[0];

    EscreveArquivoTodo(fim, "x");
    ASSERT_EQ(EsperaProcessoFilho(pid), 0);
    ASSERT_EQ(ConfiguraApiTeste(pasta, endereco), 0);
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(kData, kCupom), 1);
    EXPECT_GE(venda(), 0);
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(kData, kCupom), 2);
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto q = Quadros(s);
    ASSERT_EQ(q.size(), 4u);
    std::vector<std::string> confirmadas;
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_EQ(q[i].mensagem, 130);
        if (!q[i].campos.empty()) confirmadas.push_back(q[i].campos[0]);
    }
    std::sort(confirmadas.begin(), confirmadas.end());
    EXPECT_EQ(confirmadas, (std::vector<std::string>{"CONF-A", "CONF-B"}));
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(kData, kCupom), 0);
}
#endif

// ---- Identified finishing ----

TEST_F(FinalizacaoTest, TheIdentifiedFinishingSendsTheHostsTransaction) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Resposta());
    // The link is dropped after each call; the opening exchange is not repeated.
    s.Aceita().Recebe().Responde(Resposta());
    s.Inicia();
    Configura(s.Porta());
    Aprova(40, "NSU=9");
    char dados[] = "NSU=77|X";
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavro(21, 1, kCupom, kData, kHora, dados), 0);
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavro(22, 0, kCupom, kData, kHora, dados), 0);
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavro(-1, 0, kCupom, kData, kHora, dados), -100);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto q = Quadros(s);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].mensagem, 130);
    EXPECT_EQ(q[0].requisicao, 21);
    EXPECT_EQ(q[0].campos, (std::vector<std::string>{"NSU=77", "X"}));
    EXPECT_EQ(q[1].mensagem, 131);
    EXPECT_EQ(q[1].requisicao, 22);
    // The coupon's own pending record is not touched.
    const auto d = Disco();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].status, kDecisaoPendente);
}

TEST_F(FinalizacaoTest, TheIdentifiedFinishingWithoutAServerIsMinusFive) {
    Configura(PortaFechada());
    // Cancel and interrupt answers to the connection messages do not escape the call.
    host->RespondeComando(CMD_MENSAGEM_OPERADOR, "", -135).RespondeComando(CMD_MENSAGEM_ESPERA, "", -1);
    char dados[] = "NSU=77";
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavro(21, 1, kCupom, kData, kHora, dados), -5);
    EXPECT_EQ(host->Pendentes(), 0u);
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavro(21, 1, kCupom, kData, kHora, nullptr), -5);
}

// ---- Bonus ----

TEST_F(FinalizacaoTest, TheBonusDecisionAndItsValuesAreRecordedForTheCoupon) {
    Configura(PortaFechada());
    DadosBonus b{};
    b.status = kDecisaoPendente;
    b.CodigoRequisicao = 243;
    ASSERT_EQ(DefineDadosBonus(&b), kTamanhoDadosBonus);
    char outro[] = "C999", total[] = "R$ 1.234,56", bonus[] = "5,00";
    FinalizaTransacaoIntNavroBonus(1, outro, kData, kHora, total, bonus);
    ASSERT_EQ(ObtemDadosBonus(&b), kTamanhoDadosBonus);
    EXPECT_EQ(b.status, kDecisaoPendente);

    FinalizaTransacaoIntNavroBonus(1, kCupom, kData, kHora, total, bonus);
    Disco();
    ASSERT_EQ(ObtemDadosBonus(&b), kTamanhoDadosBonus);
    EXPECT_EQ(b.status, kDecisaoConfirma);
    EXPECT_EQ(b.valorTotalCupon, 123456u);
    EXPECT_EQ(b.valorBonus, 500u);
}

// ---- Several payments of one coupon ----

TEST_F(FinalizacaoTest, OnePaymentOfTheCouponIsConfirmedWithItsFiscalData) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Resposta());
    s.Inicia();
    Configura(s.Porta());
    Aprova(21, "NSU=A"); // payment 0
    Aprova(22, "NSU=B"); // payment 1
    char parametros[] = "{NumeroPagamentoCupom=1}{NFPAG=01:100;02:50}";
    FinalizaFuncaoNavroInterativo(1, kCupom, kData, kHora, parametros);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto q = Quadros(s);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].requisicao, 22);
    EXPECT_EQ(q[0].campos, (std::vector<std::string>{"NSU=B", "NFPAG:01:100;02:50;"}));
    const auto d = Disco();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(Dados(d[0]), "NSU=A");
    EXPECT_EQ(d[0].status, kDecisaoPendente);
}

// With the server away the records stay on disk decided, holding what was attached.
TEST_F(FinalizacaoTest, FiscalDataGoToThePendingRecordTheyBelongTo) {
    struct Caso {
        const char* parametros;
        std::vector<std::string> dados; // after the call, in table order
    };
    const std::string cheio(508, 'x');
    const Caso casos[] = {
        // Payment-form data go to the first record of a finishing function of the coupon.
        {"{InformacoesProprietarias=abc}",
         {"NSU=A", "NSU=B|ADM:1;2;C999", "NSU=C|ADM:1;2;C123|abc|", cheio}},
        {"{FPAG=2:1000}{InformacoesProprietarias=abc}",
         {"NSU=A", "NSU=B|ADM:1;2;C999", "NSU=C|ADM:1;2;C123|FPAG:2:1000:NSU=A;|abc|", cheio}},
        // The host's forms with items stand for the payment forms.
        {"{NFPAG=2:1000:1:x}{InformacoesProprietarias=abc}",
         {"NSU=A", "NSU=B|ADM:1;2;C999", "NSU=C|ADM:1;2;C123|FPAG:2:1000:NSU=A;|abc|", cheio}},
        // NFPAG for payment 3: cut at the record's 512 bytes.
        {"{NumeroPagamentoNFPAG=3}{NFPAG=01:100}",
         {"NSU=A", "NSU=B|ADM:1;2;C999", "NSU=C|ADM:1;2;C123", cheio + "|NFP"}},
        // No such payment, or no NFPAG item: nothing attached.
        {"{NumeroPagamentoNFPAG=7}{NFPAG=01:100}",
         {"NSU=A", "NSU=B|ADM:1;2;C999", "NSU=C|ADM:1;2;C123", cheio}},
    };
    Configura(PortaFechada());
    char outro[] = "C999";
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.parametros);
        // A fresh coupon: empty table, payments numbered from 0.
        while (RemoveUltimaConfirmacao() > 0) {
        }
        ASSERT_EQ(DefineDadosVenda(kData, kHora, outro, "OP1", "", "", ""), 0);
        ASSERT_EQ(DefineDadosVenda(kData, kHora, kCupom, "OP1", "", "", ""), 0);
        Aprova(20, "NSU=A", "3");
        Aprova(21, "NSU=B|ADM:1;2;C999", "301");
        Aprova(22, "NSU=C|ADM:1;2;C123", "262");
        Aprova(23, cheio, "3");
        std::string parametros = c.parametros;
        FinalizaFuncaoNavroInterativo(1, kCupom, kData, kHora, parametros.data());
        const auto d = Disco();
        ASSERT_EQ(d.size(), c.dados.size());
        for (std::size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(Dados(d[i]), c.dados[i]) << i;
            EXPECT_EQ(d[i].status, kDecisaoConfirma);
            EXPECT_EQ(d[i].dados[kTamanhoDadosConfirmacao], 0);
        }
    }
}

TEST_F(FinalizacaoTest, FiscalDataOfAnotherCouponAttachNothing) {
    Configura(PortaFechada());
    Aprova(22, "NSU=C", "262");
    char outro[] = "C999", parametros[] = "{InformacoesProprietarias=abc}";
    FinalizaFuncaoNavroInterativo(1, outro, kData, kHora, parametros);
    const auto d = Disco();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(Dados(d[0]), "NSU=C");
    EXPECT_EQ(d[0].status, kDecisaoPendente);
}

// A decided record of an earlier coupon still waiting for the server keeps its data when the
// next coupon's payment of the same number is finished.
TEST_F(FinalizacaoTest, FiscalDataSkipRecordsOfEarlierCouponsStillWaiting) {
    Configura(PortaFechada());
    Aprova(21, "NSU=OLD");
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    char novo[] = "C124", parametros[] = "{NumeroPagamentoCupom=0}{NFPAG=01:100}";
    ASSERT_EQ(DefineDadosVenda(kData, kHora, novo, "OP1", "", "", ""), 0);
    Aprova(22, "NSU=NEW");
    FinalizaFuncaoNavroInterativo(1, novo, kData, kHora, parametros);
    const auto d = Disco();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].numeroPagamento, d[1].numeroPagamento);
    EXPECT_EQ(Dados(d[0]), "NSU=OLD");
    EXPECT_EQ(Dados(d[1]), "NSU=NEW|NFPAG:01:100;|");
    EXPECT_EQ(d[1].status, kDecisaoConfirma);
}

// ---- Version and the guard ----

TEST_F(FinalizacaoTest, VersionAndHostIdentification) {
    char versao[16], identificacao[65 + 8];
    std::memset(versao, '#', sizeof versao);
    std::memset(identificacao, '#', sizeof identificacao);
    EXPECT_EQ(ObtemVersao(versao, identificacao), 0);
    EXPECT_EQ(std::string(versao, 11), std::string("4.0.102.12", 11));
    EXPECT_EQ(versao[11], '#');
    EXPECT_STREQ(identificacao, "");
    EXPECT_EQ(ObtemVersao(nullptr, nullptr), 0);

    const std::string longa(80, 'h');
    const char* textos[] = {"", "", longa.c_str()};
    InicializaCliNavroInterno(3, textos);
    EXPECT_EQ(ObtemVersao(versao, identificacao), 0);
    EXPECT_EQ(std::string(identificacao), std::string(64, 'h'));
}

// The host confirms the coupon from a second thread while the first is inside a prompt of
// the next payment: the confirmation waits for the payment to return, then goes out.
TEST_F(FinalizacaoTest, AConfirmationFromAnotherThreadWaitsForTheRunningExport) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Resposta());
    s.Inicia();
    // The link the payment opens stays for the confirmation.
    ConfiguraLista("127.0.0.1:" + std::to_string(s.Porta()),
                   std::string(kIni) + "MantemConexaoAtiva=1\r\n");
    ASSERT_EQ(DefineDadosVenda(kData, kHora, kCupom, "OP1", "", "", ""), 0);
    Aprova(21, "NSU=1");
    std::atomic<bool> confirmou{false};
    bool esperouPeloPagamento = false;
    std::thread segundo;
    host->aoColetar = [&](int32_t) {
        if (segundo.joinable()) return;
        segundo = std::thread([&] {
            FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
            confirmou = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        esperouPeloPagamento = !confirmou;
    };
    host->Responde("", -2).RespondeSempre(CMD_MENSAGEM_ESPERA, "");
    char valor[] = "1000", operador[] = "OP1", parametros[] = "";
    EXPECT_EQ(EfetuaPagamentoIntNavro(0, valor, kCupom, kData, kHora, operador, parametros),
              NAVRO_CANCELADO);
    ASSERT_TRUE(segundo.joinable());
    segundo.join();
    host->aoColetar = nullptr;
    EXPECT_TRUE(esperouPeloPagamento);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto q = Quadros(s);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].mensagem, 130);
    EXPECT_EQ(q[0].campos, std::vector<std::string>{"NSU=1"});
    EXPECT_TRUE(Disco().empty());
}

TEST_F(FinalizacaoTest, BeforeConfigurationTheExportsDoNothing) {
    ReiniciaConfiguracao();
    char dados[] = "NSU=1", parametros[] = "";
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavro(21, 1, kCupom, kData, kHora, dados), -1);
    EXPECT_EQ(DesfazTransacaoIntNavro(0), -1);
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    FinalizaTransacaoIntNavroBonus(1, kCupom, kData, kHora, dados, dados);
    FinalizaFuncaoNavroInterativo(1, kCupom, kData, kHora, parametros);
    EXPECT_EQ(NavroConfigurado(), 0);
}

} // namespace
