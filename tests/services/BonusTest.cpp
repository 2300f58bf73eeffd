// The loyalty bonus through the C API: the consultation by card (150), the registration of a
// bonus purchase (252) kept for re-sending before it goes, and the collect-only functions.
#include "services/BaseServicos.h"

#include "foundation/FuncoesArquivo.h"
#include "foundation/biblsalvadados.h"
#include "session/EstadoPersistente.h"

#include <algorithm>

namespace {

using namespace servicos;

uint32_t MapaReenvio() {
    uint32_t mapa = 0;
    LeMapaReenvio(&mapa);
    return mapa;
}

// The fields of a request after its ADM field, up to the end of the bonus fields.
std::vector<std::string> CamposBonus(const std::vector<std::string>& campos) {
    if (campos.size() < 2 || campos[0] != "31" || campos[1].rfind("ADM:", 0) != 0) return {};
    std::vector<std::string> v;
    for (std::size_t i = 2; i < campos.size(); ++i) {
        v.push_back(campos[i]);
        if (campos[i].rfind("SEGMENTO:", 0) == 0 && (v.size() < 3 || v[1] != "5")) break;
        if (campos[i].rfind("UNSU:", 0) == 0) break;
    }
    return v;
}

class BonusTest : public BaseServicos {
  protected:
    // The silent fields of a registration.
    void DadosRegistro(const std::string& produtos, const std::string& bonus,
                       const std::string& unsu = "") {
        host->RespondeComando(CMD_OBTEM_CAMPO, produtos)
            .RespondeComando(CMD_OBTEM_CAMPO, bonus)
            .RespondeComando(CMD_OBTEM_CAMPO, unsu);
    }
    std::vector<std::string> Registros() const {
        std::vector<std::string> v;
        for (const auto& p : Pedidos()) {
            const auto c = CamposBonus(Campos(p.quadro));
            if (c.size() > 1 && c[1] == "5" && CodigoRequisicao(p) == 240) v.push_back(c.back());
        }
        return v;
    }
};

TEST_F(BonusTest, ConsultationByTypedCardCarriesTheLastSegmentGiven) {
    Abertura();
    const Bytes resposta = Registro('D', B("BONUS 120 PONTOS")) +
                           Registro('Q', B("029" "701:ABC;702:DEF;")) +
                           Registro('Q', B("011" "123456789012XX"));
    Responde(0, resposta);
    Responde(0, resposta);
    Inicia();
    host->Responde("2").Responde("4111111111111111");
    EXPECT_EQ(Paga(150, "{TipoSegmento=7}"), 0);
    EXPECT_EQ(CamposBonus(CamposPedido(0)),
              (std::vector<std::string>{"0", "9", "2", "4111111111111111", "SEGMENTO:07"}));
    EXPECT_EQ(CodigoRequisicao(Pedidos()[0]), 240);
    ASSERT_FALSE(Mostrados(CMD_MENSAGEM).empty());
    EXPECT_EQ(Mostrados(CMD_MENSAGEM).back(), "BONUS 120 PONTOS");
    EXPECT_EQ(Resultados(701), std::vector<std::string>{"ABC"});
    EXPECT_EQ(Resultados(702), std::vector<std::string>{"DEF"});
    EXPECT_EQ(Resultados(134), std::vector<std::string>{"123456789012"});

    NovoHost();
    host->Responde("2").Responde("5555666677778888");
    EXPECT_EQ(Paga(150), 0);
    EXPECT_EQ(CamposBonus(CamposPedido(1)).back(), "SEGMENTO:07");
}

TEST_F(BonusTest, AnApprovedRegistrationLeavesNothingPendingOrToResend) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Inicia();
    DadosRegistro("P1,descricao um,11,X4;P2,d,22,Y4", "A:123;456", "UNSU1");
    EXPECT_EQ(Paga(252, "", "12,34"), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(CodigoRequisicao(pedidos[0]), 240);
    EXPECT_EQ(CamposBonus(Campos(pedidos[0].quadro)),
              (std::vector<std::string>{"0", "5", "", "", "1234", "1", "2", "P1", "X4", "11", "P2",
                                        "Y4", "22", "SEGMENTO:01", "??", "TBonus:A",
                                        "DBonus:123", "456", "UNSU:UNSU1"}));
    std::string data = "20261227", cupom = "123";
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(data.data(), cupom.data()), 0);
    EXPECT_EQ(MapaReenvio(), 0u);
}

TEST_F(BonusTest, AnEarlierSalesPendingApprovalIsNotTakenForTheRegistrations) {
    Abertura();
    Responde(0, RegistrosAprovacao());
    Inicia();
    // A sale's approval of the same coupon left for the host's decision.
    ASSERT_EQ(DefineDadosVenda("20261227", "101500", "123", "OPER", "", "", ""), 0);
    int32_t numero = 0;
    ASSERT_EQ(InsereConfirmacaoPendente(0, 20, 15, "CONF-9", 6, "1000", "3", 1, "", &numero), 0);
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    DadosRegistro("", "A:1");
    EXPECT_EQ(Paga(252), 0);
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao r{};
    ASSERT_NE(ObtemConfirmacao(&r, 0), 0);
    EXPECT_EQ(r.CodigoRequisicao, 20);
}

// The first server loses the registration; its pending work (the undo, an earlier sale's
// decision, the kept registration) goes before the next server approves it without
// confirmation data. The sale still waiting for the host's decision stays.
TEST_F(BonusTest, ARegistrationApprovedOnTheNextServerLeavesAnotherSalesPendingApproval) {
    ServidorNavroFalso segundo;
    // The earlier decision fails twice at the call's start and the registration's link
    // drops; then the undo, the decision and the kept registration are answered.
    Abertura().Recebe().Fecha();
    servidor.Aceita().Recebe().Fecha();
    servidor.Aceita().Recebe().Fecha();
    servidor.Aceita();
    for (int i = 0; i < 3; ++i)
        Responde(0, {});
    segundo.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
    });
    segundo.Recebe().Responde([](const RequisicaoDecodificada& req) {
        return MontaRespostaV1(req, 0, Registro('D', B("REGISTRADO")) + Registro('I', B("VIA")));
    });
    servidor.Inicia();
    segundo.Inicia();
    ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) +
                                           ";127.0.0.1:" + std::to_string(segundo.Porta()) + ";"),
              0);
    host = std::make_unique<HostRoteirizado>();
    ASSERT_EQ(DefineDadosVenda("20261227", "101500", "123", "OPER", "", "", ""), 0);
    // An earlier sale confirmed by the host but not delivered yet, and one still waiting.
    ASSERT_EQ(InsereConfirmacaoPendente(0, 20, 15, "CONF-A", 6, "1000", "3", 1, "", nullptr), 0);
    ASSERT_EQ(ConfirmaUltimaPendente(0, 20, "CONF-A", 6), 0);
    ASSERT_EQ(InsereConfirmacaoPendente(0, 20, 15, "CONF-B", 6, "2000", "3", 1, "", nullptr), 0);
    DadosRegistro("", "A:1");
    EXPECT_EQ(Paga(252), 0);
    EXPECT_TRUE(segundo.Termina()) << segundo.Falha();
    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    RegistroConfirmacao r{};
    ASSERT_NE(ObtemConfirmacao(&r, 0), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(r.dados), "CONF-B");
    EXPECT_EQ(r.status, kDecisaoPendente);
}

TEST_F(BonusTest, ALostRegistrationReturns0AndGoesAgainWithTheNextCall) {
    // The link drops with the registration unanswered, and the server takes no opening
    // for the rest of the call.
    Abertura().Recebe().Fecha();
    servidor.Aceita().Fecha();
    Abertura();
    for (int i = 0; i < 3; ++i)
        Responde(0, RegistrosAprovacao());
    Inicia();
    DadosRegistro("", "A:123");
    EXPECT_EQ(Paga(252), 0);
    EXPECT_NE(MapaReenvio(), 0u);
    ASSERT_EQ(Registros().size(), 1u);

    NovoHost();
    host->Responde("2").Responde("4111111111111111");
    EXPECT_EQ(Paga(150), 0);
    EXPECT_EQ(MapaReenvio(), 0u);
    // The unanswered registration undone, the kept one sent as it was built, then the
    // consultation.
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 4u);
    auto ateDBonus = [](std::vector<std::string> c) {
        c.erase(std::find(c.begin(), c.end(), "DBonus:123") + 1, c.end());
        return c;
    };
    EXPECT_EQ(ateDBonus(Campos(pedidos[2].quadro)), ateDBonus(Campos(pedidos[0].quadro)));
    EXPECT_EQ(Campos(pedidos[2].quadro).back(), "DBonus:123");
    EXPECT_EQ(CamposBonus(Campos(pedidos[3].quadro))[1], "9");
}

TEST_F(BonusTest, WithoutItsResendRecordALostRegistrationIsReportedLost) {
    Abertura().Recebe().Fecha();
    servidor.Aceita().Fecha();
    Inicia();
    // The first durable write after the host's data (the re-send record) fails.
    struct Contexto {
        int32_t passos = 0;
    } contexto;
    FalhasArquivoTeste falhas{-1,
                              [](PassoSubstituicao, void* c) {
                                  return ++static_cast<Contexto*>(c)->passos == 1
                                             ? AcaoFalhaTeste::Falha
                                             : AcaoFalhaTeste::Segue;
                              },
                              &contexto};
    DadosRegistro("", "A:123");
    host->aoColetar = [&](int32_t comando) {
        if (comando == CMD_OBTEM_CAMPO && host->ChamadasDe(CMD_OBTEM_CAMPO).size() == 2)
            ArquivoDefineFalhasTeste(&falhas);
    };
    EXPECT_EQ(Paga(252), -5);
    ArquivoDefineFalhasTeste(nullptr);
    EXPECT_EQ(MapaReenvio(), 0u);
    EXPECT_EQ(Registros().size(), 1u);
}

TEST_F(BonusTest, HostDataPastTheLimitsIsRefusedUnsent) {
    Abertura();
    Inicia();
    const struct {
        const char* produtos;
        const char* bonus;
    } casos[] = {
        {"1234567890123456,d,1,4", "A:1"},         // first part of 16
        {"1,d,123456789012,4", "A:1"},             // third part of 12
        {"1,d,1", "A:1"},                          // three parts
        {"", "ABC:1"},                             // type of 3
        {"", "A:123456789012345"},                 // item of 15
        {"", "A123"},                              // no type
        {"", "A:11111111111111;22222222222222;33333333333333;44444444444444;55555555555555;"
             "66666666666666;77777777777777;88888888888888;99999999999999;00000000000000"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.produtos) + " " + c.bonus);
        NovoHost();
        DadosRegistro(c.produtos, c.bonus);
        EXPECT_EQ(Paga(252), -20);
    }
    EXPECT_TRUE(Pedidos().empty());
    EXPECT_EQ(MapaReenvio(), 0u);
}

TEST_F(BonusTest, TheCollectOnlyFunctionsAnswerMinus3) {
    Abertura();
    Inicia();
    for (int32_t codigo : {253, 254, 255, 256}) {
        SCOPED_TRACE(codigo);
        NovoHost();
        host->RespondeSempre(CMD_OBTEM_CAMPO, "");
        host->RespondeSempre(CMD_COLETA_CAMPO, "");
        if (codigo == 253 || codigo == 255)
            host->Responde("1000").Responde("27122026").Responde("123");
        EXPECT_EQ(Paga(codigo), -3);
        EXPECT_TRUE(host->erros.empty());
    }
    EXPECT_TRUE(Pedidos().empty());
}

} // namespace
