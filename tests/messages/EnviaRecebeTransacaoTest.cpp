// The common send and receive of a transaction against the loopback server: nothing
// received, the unanswered request kept from before the send, and the totals variant.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "session/ArmazemCampos.h"
#include "session/EstadoPersistente.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeTransacao.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

// Sends a transaction over a link that is already open to a scripted server, then checks the
// return code, the reply length, the pending confirmation record and the results given to the
// host. Prepara scripts and starts the server, points the client's server list at its port and
// connects; the first test does this itself because it needs a dropped link. Confirmation counts
// are compared with one taken before the send.
class EnviaRecebeTransacaoTest : public BaseConexaoTeste {
  protected:
    void TearDown() override {
        EncerraTransacao();
        BaseConexaoTeste::TearDown();
    }
    // The opening exchange, then one approval per record set on the same link.
    void Prepara(const std::vector<Bytes>& respostas) {
        servidor.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        });
        for (const Bytes& registros : respostas)
            servidor.Recebe().Responde([=](const RequisicaoDecodificada& req) {
                // The lambda keeps its own copy of the records, since the answer goes out after
                // Prepara has returned and a braced argument list is gone.
                return MontaRespostaV1(req, 0, registros);
            });
        servidor.Inicia();
        ConfiguraLista("127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                       "[Navro]\r\nTempoAdicionalEspera=5\r\nTempoEsperaConexao=1\r\n");
        ReiniciaEstadoTransacao();
        ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    }
    std::vector<std::string> De(int32_t tipo) const {
        std::vector<std::string> r;
        for (const auto& c : host->resultados)
            if (c.tipoCampo == tipo) r.push_back(c.texto);
        return r;
    }

    ServidorNavroFalso servidor;
};

TEST_F(EnviaRecebeTransacaoTest, NothingReceivedGivesMinusFiveAndNoResult) {
    // A server that takes the request and drops the link without answering.
    servidor.Aceita()
        .RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        })
        .Recebe()
        .Fecha();
    servidor.Inicia();
    ConfiguraLista("127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                   "[Navro]\r\nTempoAdicionalEspera=5\r\nTempoEsperaConexao=1\r\n");
    ReiniciaEstadoTransacao();
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    const int32_t antes = QuantidadeConfirmacoes();
    // The 77 shows that the call writes the length itself: with nothing received it must become 0.
    int32_t tamanho = 77;
    EXPECT_EQ(EnviaRecebeTransacao(100, 3, 20, 0, PoeRequisicao(), &tamanho, "00", "0100",
                                   "Credito", "T.E.F."),
              -5);
    EXPECT_EQ(tamanho, 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), antes);
    EXPECT_TRUE(De(100).empty());
    // The opening exchange and this request: it did reach the server, and no third one followed.
    ASSERT_EQ(servidor.RecebidasSemServico49().size(), 2u);
}

TEST_F(EnviaRecebeTransacaoTest, ApprovalGivesTheReplyLengthAndThePendingRecord) {
    const Bytes registros = Registro('Z', B("CONF-1")) + Registro('I', B("VIA"));
    Prepara({registros});
    const int32_t antes = QuantidadeConfirmacoes();
    int32_t tamanho = 0;
    EXPECT_EQ(EnviaRecebeTransacao(100, 2, 20, 0, PoeRequisicao(), &tamanho, "00", "0200",
                                   "Debito", nullptr),
              0);
    // The length counts the records alone: 8 bytes for CONF-1 and 5 for VIA, each text having a
    // length byte and a type byte in front, give 13.
    EXPECT_EQ(tamanho, static_cast<int32_t>(registros.size()));
    ASSERT_EQ(QuantidadeConfirmacoes(), antes + 1);
    RegistroConfirmacao r{};
    // Positions start at zero, so the old count is the position of the new record.
    ASSERT_GT(ObtemConfirmacao(&r, antes), 0);
    EXPECT_EQ(r.tipoPagamento, 2u);
    EXPECT_EQ(r.CodigoRequisicao, 20);
    EXPECT_EQ(De(100), std::vector<std::string>{"0200"});
    EXPECT_TRUE(De(102).empty());
}

// campos holds store slots and their texts, resultados the expected results in order of delivery;
// 608 may be left out, as the test adds it.
struct CasoTotais {
    const char* nome;
    std::vector<std::pair<int32_t, const char*>> campos;
    std::vector<std::pair<int32_t, std::string>> resultados;
};

TEST_F(EnviaRecebeTransacaoTest, TotalsFollowTheApprovalAsResults) {
    // Slots 33, 34 and 35 come back as 602, 603 and 604. The total in 601 and 609 is 500 + 300 -
    // 100 = 700, unless slot 32 gives it; in the third case 100 - 100 leaves zero and slot 0
    // supplies 4321.
    const CasoTotais casos[] = {
        {"parts", {{33, "500"}, {34, "300"}, {35, "100"}},
         {{608, "0300"}, {602, "500"}, {603, "300"}, {604, "100"}, {601, "700"}, {609, "700"}}},
        {"total given", {{32, "900"}, {33, "500"}}, {{602, "500"}, {601, "900"}, {609, "900"}}},
        {"value when the parts cancel", {{0, "4321"}, {33, "100"}, {35, "100"}},
         {{602, "100"}, {604, "100"}, {601, "4321"}, {609, "4321"}}},
    };
    Prepara(std::vector<Bytes>(std::size(casos),
                                Registro('Z', B("CONF-T")) + Registro('I', B("TOTAIS"))));
    for (const CasoTotais& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EncerraTransacao();
        // Destroys the old host before the next is built; assigning straight away would have both
        // alive for a moment.
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        ReiniciaEstadoTransacao();
        for (const auto& [campo, texto] : caso.campos)
            ArmazenaCampo(campo, texto);
        EXPECT_EQ(EnviaRecebeRetornaTotais(20, 0, PoeRequisicao(), "0300", "Totais", nullptr),
                  0);
        std::vector<std::pair<int32_t, std::string>> obtidos;
        for (const auto& c : host->resultados)
            if (c.tipoCampo >= 601 && c.tipoCampo <= 609) obtidos.emplace_back(c.tipoCampo, c.texto);
        std::vector<std::pair<int32_t, std::string>> esperados = caso.resultados;
        // 608 repeats the message code passed to the call and comes before the other totals.
        if (esperados.front().first != 608) esperados.insert(esperados.begin(), {608, "0300"});
        EXPECT_EQ(obtidos, esperados);
    }
}

} // namespace
