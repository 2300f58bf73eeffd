// The reply to a transaction against the loopback server: approval recorded as pending
// before the host hears of it, results, texts and receipts; refusals; replies without
// usable data; the table of reply record codes; partial approvals; later refusals by the
// host marking the pending record to be undone; the service-data handlers.
#include "AuxiliarRespostas.h"
#include "BaseConexaoTeste.h"
#include "CliNavro.h"
#include "PlatRelogio.h"
#include "session/TabelaFuncoesPinPad.h"
#include "session/ArmazemCampos.h"
#include "engine/AcoesOpcaoMenu.h"
#include "messages/CartaoCapturado.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "session/Modulos.h"
#include "session/ParametrosAdicionais.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/biblsalvadados.h"
#include "engine/InterpretaFluxo.h"
#include "messages/Conexao.h"
#include "messages/ConsultaCartao.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/PassosRequisicao.h"
#include "messages/Pendente.h"
#include "messages/RespostaTransacao.h"
#include "support/CartaoSeguroTeste.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace aux;
using Resultados = std::vector<std::pair<int32_t, std::string>>;

// 'H': status, MMDD, hhmmss, 9, 15, 6, 19 filler, 16, authorisation, network (base 36).
std::string RegistroH(const std::string& status = "00", const std::string& mmdd = "1227") {
    // The pieces have fixed widths and no separators, 85 characters in all: the time starts at 6,
    // the authorisation at 77 and the network at 83. A status or date of another length would
    // shift everything behind it.
    std::string h = status + mmdd + "101500" + "123456789" + "ABCDEFGHIJKLMNO" + "654321" +
                    std::string(19, ' ') + "REF0000000000001" + "AUT123" + "15";
    return h;
}

// The '/' record separates the two copies: the text before it becomes result 121 and the text
// after it result 122.
Bytes Comprovantes() {
    return Registro('I', B("VIA CLIENTE")) + Registro('/', {}) + Registro('I', B("VIA LOJA"));
}

// Field slots can be null, and a std::string must not be built from a null pointer.
std::string Texto(const char* t) {
    return t ? t : "(null)";
}

// Runs whole transactions between a scripted server and a scripted host. The server's replies are
// laid down first, Envia sends one request, and the test then reads what the host was handed in
// host->resultados and what was stored as a pending record.
class RespostaTransacaoTest : public BaseConexaoTeste {
  protected:
    // The PIN pad functions and the clock are global, so the replacements made by a test are
    // withdrawn before the base class takes its own parts down.
    void TearDown() override {
        EncerraTransacao();
        FuncoesPinPad() = FuncoesPinPadPadrao();
        plat::RelogioDefineTeste(nullptr);
        BaseConexaoTeste::TearDown();
    }
    // Server: the opening exchange, then one reply of that message code with the records;
    // the library configured, connected and its transaction state reset.
    void Prepara(uint8_t mensagem, const Bytes& registros) {
        // The script is complete before the server starts. The reply lambda captures by value
        // because it runs during Envia, when the parameters of Prepara no longer exist.
        servidor.Aceita()
            .RespondeAbertura([](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
            })
            .Recebe()
            .Responde([=](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, mensagem, registros);
            });
        servidor.Inicia();
        // The port is read after Inicia and written into the server list, which the connection
        // below uses.
        ConfiguraLista("127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                       "[Navro]\r\nTempoAdicionalEspera=5\r\nTempoEsperaConexao=1\r\n");
        ReiniciaEstadoTransacao();
        ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
        // Slot 0 is the value in cents: 100,00.
        ArmazenaCampo(0, "10000");
    }
    // The same for several transactions on one connection, one reply each, in order.
    void PreparaVarios(const std::vector<std::pair<uint8_t, Bytes>>& respostas) {
        servidor.Aceita().RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        });
        // Replies go out strictly in this order, one for each request received. Anything extra
        // that a transaction sends, such as an undo, uses up a reply and needs an entry of its
        // own.
        for (const auto& [mensagem, registros] : respostas)
            servidor.Recebe().Responde([=](const RequisicaoDecodificada& req) {
                return MontaRespostaV1(req, mensagem, registros);
            });
        servidor.Inicia();
        ConfiguraLista("127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                       "[Navro]\r\nTempoAdicionalEspera=5\r\nTempoEsperaConexao=1\r\n");
        // Only connects; the transaction state is left to NovaTransacao, which must run before
        // each Envia.
        ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    }
    // Start of one of them: a fresh host and transaction state, the value 100,00.
    void NovaTransacao() {
        EncerraTransacao();
        // make_unique builds the new host before the assignment destroys the old one, so without
        // this reset two hosts would exist for a moment.
        host.reset(); // one registered host at a time
        host = std::make_unique<HostRoteirizado>();
        ReiniciaEstadoTransacao();
        ArmazenaCampo(0, "10000");
    }
    // base numbers the results that carry the three texts: 100 gives 100, 101 and 102, and 110
    // gives 110 and 111. A comprovante of "00" demands receipts in the reply, while "99" or an
    // empty text does not.
    int32_t Envia(const char* comprovante = "00", int32_t base = 100, const char* texto3 = "T.E.F.",
                  int32_t requisicao = 20) {
        const int32_t n = PoeRequisicao();
        int32_t tamanho = -1;
        return EnviaRecebeTransacao(base, 3, requisicao, 0, n, &tamanho, comprovante, "0100",
                                    "Cartao de Credito a Vista", texto3);
    }
    // Type and text of the results in the order the host received them.
    Resultados Todos() const {
        Resultados r;
        for (const auto& c : host->resultados)
            r.emplace_back(c.tipoCampo, c.texto);
        return r;
    }
    // The texts of one result type, in order; an empty vector means that the host never got it.
    std::vector<std::string> De(int32_t tipo) const {
        std::vector<std::string> r;
        for (const auto& c : host->resultados)
            if (c.tipoCampo == tipo) r.push_back(c.texto);
        return r;
    }
    // Index of the first result of that type, or -1 when there was none.
    std::ptrdiff_t Posicao(int32_t tipo) const {
        for (std::size_t i = 0; i < host->resultados.size(); ++i)
            if (host->resultados[i].tipoCampo == tipo) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    // Reads the record added last, so at least one pending record must exist.
    RegistroConfirmacao Pendente() const {
        RegistroConfirmacao r{};
        EXPECT_GT(ObtemConfirmacao(&r, QuantidadeConfirmacoes() - 1), 0);
        return r;
    }
    // Reads up to the first NUL of the data area.
    std::string DadosPendente() const {
        return reinterpret_cast<const char*>(Pendente().dados);
    }

    ServidorNavroFalso servidor;
};

TEST_F(RespostaTransacaoTest, ApprovalIsRecordedBeforeTheHostHearsOfItThenResultsAndReceipts) {
    // 'Z' stands before 'H' on purpose. Its text becomes the confirmation data, and 'H' then
    // leaves both that data and slot 131 alone.
    Prepara(0, Registro('Z', B("CONF-123456")) + Registro('H', B(RegistroH())) +
                   Registro('D', B("APROVADA@NSU 1")) + Registro('M', B("Operador")) +
                   Comprovantes());
    EXPECT_EQ(Envia(), 0);

    ASSERT_EQ(QuantidadeConfirmacoes(), 1);
    EXPECT_EQ(DadosPendente().substr(0, 11), "CONF-123456");
    EXPECT_EQ(Pendente().status, kDecisaoPendente);
    EXPECT_EQ(Pendente().rede, 15u); // from the record: CodigoRede is not set

    // Result 2 (request code) and 161 come from the pending record; they precede every
    // result that tells the host of the approval.
    ASSERT_GE(Posicao(2), 0);
    // Result 161 belongs to the pending record, while result 100 is the first to tell the host of
    // the approval. If this order turned round, a crash between the two would leave an approved
    // payment without a record.
    EXPECT_LT(Posicao(161), Posicao(100));
    EXPECT_EQ(De(100), std::vector<std::string>{"0100"});
    EXPECT_EQ(De(101), std::vector<std::string>{"Cartao de Credito a Vista"});
    EXPECT_EQ(De(102), std::vector<std::string>{"T.E.F."});
    EXPECT_EQ(De(121), std::vector<std::string>{"VIA CLIENTE\n"});
    EXPECT_EQ(De(122), std::vector<std::string>{"VIA LOJA\n"});
    EXPECT_EQ(De(123), std::vector<std::string>{"00"});
    // The next results are the fixed-width pieces of 'H', each under its own type: 134 the nine
    // characters, 135 the six, 156 the sixteen, 157 the fifteen and 158 the last two.
    EXPECT_EQ(De(133), std::vector<std::string>{"AUT123"});
    EXPECT_EQ(De(134), std::vector<std::string>{"123456789"});
    EXPECT_EQ(De(135), std::vector<std::string>{"654321"});
    EXPECT_EQ(De(156), std::vector<std::string>{"REF0000000000001"});
    EXPECT_EQ(De(157), std::vector<std::string>{"ABCDEFGHIJKLMNO"});
    EXPECT_EQ(De(158), std::vector<std::string>{"15"});
    // The authorisation and the date are also kept in slots, where later steps can read them.
    EXPECT_EQ(Texto(ObtemCampo(63)), "AUT123");
    EXPECT_EQ(Texto(ObtemCampo(26)), "1227");
    // 'Z' came first: slot 131 stays as it was.
    EXPECT_EQ(ObtemCampo(131), nullptr);

    // The display text ("@" shown as ":") and the operator message.
    EXPECT_EQ(Textos(CMD_MENSAGEM).back(), "APROVADA:NSU 1");
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA).back(), "Operador");
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(RespostaTransacaoTest, AuthorisationRecordAloneGivesTheTwelveCharacterConfirmation) {
    Prepara(0, Registro('H', B(RegistroH())));
    EXPECT_EQ(Envia("99"), 0);
    // Without 'Z' the data is put together from 'H': date 1227, authorisation AUT123 and network
    // 15, which is 4 + 6 + 2 = 12 characters.
    EXPECT_EQ(DadosPendente().substr(0, 12), "1227AUT12315");
    // Slot 131 takes the fifteen-character piece here, because no 'Z' came before the 'H'.
    EXPECT_EQ(Texto(ObtemCampo(131)), "ABCDEFGHIJKLMNO");
}

struct CasoRecusa {
    const char* nome;
    uint8_t mensagem;
    Bytes registros;
    const char* texto;
    bool conexaoPerdida;
};

TEST_F(RespostaTransacaoTest, RefusalShowsTheServersTextAndReturnsItsCode) {
    // The display text wins over the operator message when both are present. With 'M' alone its
    // "@" becomes a line break, and with neither the text is made from the message code. Code 131
    // also marks the connection as lost.
    const CasoRecusa casos[] = {
        {"display", 5, Registro('D', B("Cartao bloqueado")) + Registro('M', B("x")),
         "Cartao bloqueado", false},
        {"message", 51, Registro('M', B("Saldo@insuficiente")), "Saldo\ninsuficiente", false},
        {"no text", 5, Registro('H', B(RegistroH())), "Transacao nao aprovada: 5", false},
        {"131", 131, Registro('D', B("Fora")), "Fora", true},
    };
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    for (const CasoRecusa& caso : casos)
        respostas.emplace_back(caso.mensagem, caso.registros);
    PreparaVarios(respostas);
    for (const CasoRecusa& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NovaTransacao();
        // Counted anew for each case, so the checks compare against the records present before the
        // call and not against zero.
        const int32_t antes = QuantidadeConfirmacoes();
        // Envia returns the server's message code itself as the reason of the refusal.
        EXPECT_EQ(Envia(), caso.mensagem);
        EXPECT_EQ(QuantidadeConfirmacoes(), antes);
        ASSERT_FALSE(Textos(CMD_MENSAGEM_ESPERA).empty());
        EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA).back(), caso.texto);
        EXPECT_TRUE(De(100).empty());
        EXPECT_EQ(ConexaoPerdida() != 0, caso.conexaoPerdida);
        // The unanswered request is gone: nothing is left to undo.
        EXPECT_EQ(ExecutaDesfazimentoTransacao(0), 1);
        // The script accepts one connection only, so the next case needs this link to be up still,
        // even after the refusal with 131.
        ASSERT_EQ(ServidorConectado(), 1);
    }
}

struct CasoSemDados {
    const char* nome;
    Bytes registros;
    const char* comprovante;
    int32_t esperado;
};

TEST_F(RespostaTransacaoTest, ApprovalWithoutUsableDataGivesMinusFiveAndNoPendingRecord) {
    // An approval needs confirmation data, and receipts too when the code is "00". 'D' alone gives
    // no data, and 'Z' alone is enough only for "99" or an empty code. The cut record announces 40
    // bytes and brings 2, yet the 'Z' before it still counts.
    const CasoSemDados casos[] = {
        {"nothing", Registro('D', B("ok")), "00", -5},
        {"no receipt", Registro('Z', B("CONF")), "00", -5},
        {"receipt not required", Registro('Z', B("CONF")), "99", 0},
        {"no receipt code", Registro('Z', B("CONF")), "", 0},
        // A record that runs past the reply ends the walk before it.
        {"cut record", Registro('Z', B("CONF")) + Bytes{40, 'H', '1'}, "99", 0},
    };
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    for (const CasoSemDados& caso : casos)
        respostas.emplace_back(0, caso.registros);
    PreparaVarios(respostas);
    for (const CasoSemDados& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NovaTransacao();
        const int32_t antes = QuantidadeConfirmacoes();
        EXPECT_EQ(Envia(caso.comprovante), caso.esperado);
        // A pending record is added exactly when the call succeeds; -5 is decided before anything
        // is recorded.
        EXPECT_EQ(QuantidadeConfirmacoes(), antes + (caso.esperado == 0 ? 1 : 0));
        if (caso.esperado != 0) {
            EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA).back(), "Sem conexao Navro");
            EXPECT_TRUE(De(100).empty());
            // The unanswered request stays for the undo; settle it here by hand.
            EXPECT_EQ(ApagaRequisicaoPendente(), 0);
        }
    }
}

TEST_F(RespostaTransacaoTest, HostRefusingAResultAfterTheApprovalMarksThePendingRecordUndone) {
    Prepara(0, Registro('Z', B("CONF-9")));
    // The host accepts three results and refuses the fourth, by which time the approval is already
    // on disk.
    host->RespondeResultado(0).RespondeResultado(0).RespondeResultado(0).RespondeResultado(1);
    const int32_t antes = QuantidadeConfirmacoes();
    EXPECT_EQ(Envia("99"), -2);
    ASSERT_EQ(QuantidadeConfirmacoes(), antes + 1);
    // The record stays and is marked, not deleted, because the server believes the payment
    // approved and still has to be told otherwise.
    EXPECT_EQ(Pendente().status, kDecisaoDesfaz);
    EXPECT_EQ(De(102), std::vector<std::string>{});
}

// ---- An approval on disk that its call does not complete ----

// Makes the deletion of the unanswered request fail: its file becomes a folder.
void ImpedeApagarRequisicao(EtapaPendente etapa) {
    // The observer is called at several stages. It acts only once the pending record is in place
    // and before the unanswered request is deleted.
    if (etapa != EtapaPendente::ConfirmacaoInserida) return;
    const std::string caminho = DiretorioChaves(kParTerminal) + "/0300";
    // The file has to go first, since a folder cannot be created over it.
    std::filesystem::remove(caminho);
    // The inner folder keeps the outer one from being empty, so removing it as an empty folder
    // fails as well.
    std::filesystem::create_directories(caminho + "/ocupado");
}

struct CasoIncompleta {
    const char* nome;
    std::vector<int32_t> resultados; // the host's answers to results 2, 161, 100, ...
    bool impedeApagar;
    int32_t esperado;
};

// However the call ends after the pending record reached the disk, the record is marked to
// be undone: the host's later confirmation of the coupon sends the undo (131), never a
// confirmation of a payment it was told failed.
class AprovacaoIncompletaTest : public RespostaTransacaoTest,
                                public ::testing::WithParamInterface<CasoIncompleta> {};

TEST_P(AprovacaoIncompletaTest, IsUndoneAndALaterConfirmationSendsTheUndo) {
    const CasoIncompleta& caso = GetParam();
    // Three answers in all: the opening, the approval, and an empty reply to the undo. The
    // deletion failure needs a second connection accepted before the last one.
    servidor.Aceita()
        .RespondeAbertura([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, RegistroConfiguracao(60));
        })
        .Recebe()
        .Responde([](const RequisicaoDecodificada& req) {
            return MontaRespostaV1(req, 0, Registro('Z', B("CONF-1")));
        });
    // A failure of the key store drops the link: the undo comes on a new one.
    if (caso.impedeApagar) servidor.Aceita();
    servidor.Recebe().Responde(
        [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); });
    servidor.Inicia();
    ConfiguraLista("127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                   "[Navro]\r\nTempoEsperaConexao=1\r\n");
    ReiniciaEstadoTransacao();
    // Date, time and coupon must equal those passed to the finishing call below, by which it finds
    // this sale.
    ASSERT_EQ(DefineDadosVenda("20261227", "101500", "123", "OPER", "", "", ""), 0);
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    ArmazenaCampo(0, "10000");
    for (int32_t r : caso.resultados) host->RespondeResultado(r);
    // Set after the connection is up, so that the observer acts on this transaction's stages
    // alone.
    if (caso.impedeApagar) DefineObservadorEtapaPendente(ImpedeApagarRequisicao);
    const int32_t antes = QuantidadeConfirmacoes();
    // A cancelling host interrupts the call in the middle of a result. The interruption is enabled
    // inside the abort point, so it has a place to come back to and ends as an ordinary return
    // value.
    const int32_t r = ExecutaSobPontoAborto([&] {
        HabilitaInterrupcaoResultado();
        return Envia("99");
    });
    // The observer is global; left in place it would disturb the undo that follows.
    DefineObservadorEtapaPendente(nullptr);
    EXPECT_EQ(r, caso.esperado);
    ASSERT_EQ(QuantidadeConfirmacoes(), antes + 1);
    EXPECT_EQ(Pendente().status, kDecisaoDesfaz);

    // Arrays and not literals, because the function takes its texts as writable char pointers.
    char cupom[] = "123", data[] = "20261227", hora[] = "101500";
    FinalizaTransacaoIntNavroCuponFiscal(1, cupom, data, hora);
    ASSERT_TRUE(servidor.Termina());
    const auto recebidas = servidor.RecebidasSemServico49();
    // Opening, transaction and undo, with the service 49 exchanges left out. Index 2 is therefore
    // the message sent by the finishing call.
    ASSERT_EQ(recebidas.size(), 3u);
    // Byte 2 of the frame is the message code. 131 shows that the undo went out although the
    // caller asked for a confirmation.
    EXPECT_EQ(recebidas[2].quadro[2], 131);
    // The server answered the undo, so the marked record is gone and the count is back where it
    // began.
    EXPECT_EQ(QuantidadeConfirmacoes(), antes);
}

INSTANTIATE_TEST_SUITE_P(
    Casos, AprovacaoIncompletaTest,
    ::testing::Values(CasoIncompleta{"cancel at result 161", {0, COLETA_CANCELA}, false, -2},
                      CasoIncompleta{"unanswered request not deleted", {}, true, -5},
                      CasoIncompleta{"cancel at result 100", {0, 0, COLETA_CANCELA}, false, -2}),
    [](const ::testing::TestParamInfo<CasoIncompleta>& info) {
        // Test names may hold only letters, digits and underscores, which rules out the case names
        // with their spaces.
        return std::to_string(info.index);
    });

TEST_F(RespostaTransacaoTest, CancellationWithoutThirdTextHandsResults110And111Only) {
    Prepara(0, Registro('Z', B("CONF-7")));
    // A base of 110 moves the texts to 110 and 111; with a null third text, result 112 is not
    // handed over at all.
    EXPECT_EQ(Envia("99", 110, nullptr), 0);
    EXPECT_EQ(De(110), std::vector<std::string>{"0100"});
    EXPECT_EQ(De(111).size(), 1u);
    EXPECT_TRUE(De(112).empty());
}

// ---- The table of reply record codes ----

struct CasoRegistro {
    const char* nome;
    Bytes registros;
    Resultados resultados;                           // each of these was handed
    std::vector<std::pair<int32_t, std::string>> campos; // field slots afterwards
    // Cases that leave this out expect success, and with it one new pending record.
    int32_t esperado = 0;
};

TEST_F(RespostaTransacaoTest, ReplyRecordCodes) {
    const Bytes z = Registro('Z', B("CONF"));
    // After the prefix come fixed widths of 4, 2, 4, 20, 24 and 24 characters, which go to slots
    // 15, 270, 149, 150, 269 and 271. The short variant below has only the first piece and fills
    // only slot 15.
    const std::string t10 = "019T10" + std::string("1226") + "07" + "0042" +
                            std::string(20, 'N') + std::string(24, 'A') + std::string(24, 'B');
    // Most cases put a 'Z' first, so that the approval has confirmation data and only the second
    // record varies. Q016 starts with a two-digit length: 05 takes HELLO from HELLOWORLD, while 90
    // is cut to the three characters present. Q029 lists type:text pairs. Q026 gives its first
    // item as 730, the label as 731, and each part between hyphens as a separate 732.
    const CasoRegistro casos[] = {
        {"K extra text", z + Registro('K', B("TEXTO EXTRA")), {{120, "TEXTO EXTRA"}}, {}},
        {"lower-case z", Registro('z', B("CONFZ")), {{100, "0100"}}, {}},
        {"Q011", z + Registro('Q', B("011CODIGO")), {{134, "CODIGO"}}, {}},
        {"Q016 length first", z + Registro('Q', B("01605HELLOWORLD")), {{715, "HELLO"}}, {}},
        {"Q016 length past the data", z + Registro('Q', B("01690ABC")), {{715, "ABC"}}, {}},
        {"Q003 and Q006", z + Registro('Q', B("00312345678901234")) + Registro('Q', B("006ABCDEFGHIJKLMN")),
         {{1107, "12345678901234"}, {1108, "ABCDEFGHIJKLMN"}}, {}},
        {"Q003 too short", z + Registro('Q', B("0031234")), {{100, "0100"}}, {}},
        {"Q029 items", z + Registro('Q', B("029611:ABC;700:X")), {{611, "ABC"}, {700, "X"}}, {}},
        {"X Q029", z + RegistroX('Q', B("029612:Y")), {{612, "Y"}}, {}},
        {"X 18", z + RegistroX(18, B("RESULTADO 536")), {{536, "RESULTADO 536"}}, {}},
        {"h type 2", z + Registro('h', B("02" + std::string(14, ' ') + "000000001234" + "654321" +
                                         std::string(13, ' ') + "000000009876" + "111111")),
         {{614, "654321"}, {611, "000000001234"}, {620, "111111"}, {621, "000000009876"}}, {}},
        {"Q019T10 slots", z + Registro('Q', B(t10)), {},
         {{15, "1226"}, {270, "07"}, {149, "0042"}, {150, std::string(20, 'N')},
          {269, std::string(24, 'A')}, {271, std::string(24, 'B')}}},
        {"Q019T10 short", z + Registro('Q', B("019T101226")), {}, {{15, "1226"}}},
        {"Q026", z + Registro('Q', B("026PRIMEIRO;ROT:a-b")),
         {{730, "PRIMEIRO"}, {731, "ROT"}, {732, "a"}, {732, "b"}}, {}},
        // Last: it leaves its request to be undone before the next one goes out.
        {"X Q036 turns aside", z + RegistroX('Q', B("036A;B")) + Comprovantes(),
         {{1012, "A"}, {1012, "B"}}, {}, kRespostaDesvia},
    };
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    for (const CasoRegistro& caso : casos)
        respostas.emplace_back(0, caso.registros);
    PreparaVarios(respostas);
    for (const CasoRegistro& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NovaTransacao();
        const int32_t antes = QuantidadeConfirmacoes();
        EXPECT_EQ(Envia("99"), caso.esperado);
        // The case that turns aside ends without a pending record, although its reply contained a
        // 'Z'.
        EXPECT_EQ(QuantidadeConfirmacoes(), antes + (caso.esperado == 0 ? 1 : 0));
        const Resultados todos = Todos();
        // Expected results must appear in the listed order, but others may stand between them.
        // Each search starts after the previous match, so the two 732 entries have to be two
        // separate results.
        std::size_t desde = 0;
        for (const auto& esperado : caso.resultados) {
            bool achou = false;
            for (std::size_t i = desde; i < todos.size() && !achou; ++i)
                if (todos[i] == esperado) {
                    achou = true;
                    desde = i + 1;
                }
            EXPECT_TRUE(achou) << esperado.first << " " << esperado.second;
        }
        for (const auto& [campo, texto] : caso.campos)
            EXPECT_EQ(Texto(ObtemCampo(campo)), texto) << campo;
        // The reply did bring receipts, but a transaction that turns aside must not hand them
        // over.
        if (caso.esperado == kRespostaDesvia) {
            EXPECT_TRUE(De(121).empty());
        }
    }
}

TEST_F(RespostaTransacaoTest, OperatorMessagesJoinWithLineBreaksUpTo255Characters) {
    // The first two messages join to 5 characters. A line break and 252 more would make 258, past
    // the limit of 255, so the third message is left out whole and not cut.
    Prepara(0, Registro('Z', B("CONF")) + Registro('M', B("A@B")) + Registro('M', B("C")) +
                   Registro('M', B(std::string(252, 'x'))) + Registro('E', B("Cliente")));
    EXPECT_EQ(Envia("99"), 0);
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA).back(), "A\nB\nC");
    // 'E' is shown to the customer by its own command and does not join the operator's text.
    EXPECT_EQ(Textos(CMD_MENSAGEM_CLIENTE).back(), "Cliente");
}

// ---- The approved amount against the value ----

std::string perguntaPinPad;
// The answer given by the fake PIN pad, where 1 is yes. It is global and keeps its value between
// tests, so each test that uses the fake sets it first.
int32_t respostaPinPad = 1;
// Stands in for the PIN pad's yes/no question: it keeps the text for the test to compare and
// returns the prepared answer at once.
int32_t CLINAVRO_CALL PerguntaPinPadTeste(char* pergunta, FuncaoAbortaEspera) {
    perguntaPinPad = pergunta ? pergunta : "";
    return respostaPinPad;
}

struct CasoValor {
    const char* nome;
    const char* saque; // slot 2, or nullptr
    const char* aprovado;
    bool estendido;    // TrataPagamentoExtendido
    int32_t esperado;
    const char* perguntaPinPad;  // nullptr: none
    const char* perguntaOperador; // nullptr: none
    Resultados resultados;
};

TEST_F(RespostaTransacaoTest, ApprovedAmountAgainstTheValueAndTheWithdrawal) {
    // The value is 100,00. Without a withdrawal, 60,00 passes only with extended payment and
    // leaves 40,00 to pay, and 120,00 is refused with -100. With a withdrawal of 20,00 the range
    // is 100,00 to 120,00: 110,00 means a withdrawal of 10,00, 100,00 the purchase alone, and
    // 90,00 or 130,00 gives -41.
    const CasoValor casos[] = {
        {"partial, extended", nullptr, "6000", true, 0,
         "Confirma Pagamento Parcial: R$ 60,00?", nullptr, {{137, "40,00"}, {138, "60,00"}}},
        {"partial, not extended", nullptr, "6000", false, -100, nullptr, nullptr, {}},
        {"above the value", nullptr, "12000", true, -100, nullptr, nullptr, {}},
        {"equal", nullptr, "10000", false, 0, nullptr, nullptr, {}},
        {"withdrawal fits", "2000", "12000", false, 0, nullptr, nullptr, {}},
        {"withdrawal exceeded", "2000", "13000", false, -41, nullptr, nullptr, {}},
        {"partial withdrawal", "2000", "11000", false, 0, nullptr,
         "Confirma Saque Parcial: R$ 10,00?", {{130, "10,00"}}},
        {"purchase only", "2000", "10000", false, 0,
         "Confirma Aprovacao Somente do Valor da Compra: R$ 100,00?", nullptr, {}},
        {"below the value with withdrawal", "2000", "9000", false, -41, nullptr, nullptr, {}},
    };
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    // Service 010 carries the approved amount in cents behind its three-digit number.
    for (const CasoValor& caso : casos)
        respostas.emplace_back(
            0, Registro('Z', B("CONF")) + Registro('Q', B(std::string("010") + caso.aprovado)));
    PreparaVarios(respostas);
    for (const CasoValor& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NovaTransacao();
        char erro[kTamanhoErroParametros];
        // Run for the other cases too, with an empty text, and the next line makes sure that the
        // switch does not carry over from the case before.
        InterpretaParametrosAdicionais(caso.estendido ? "{TrataPagamentoExtendido=1}" : "", erro,
                                       1);
        ASSERT_EQ(ParametrosChamadaAtual().trataPagamentoExtendido, caso.estendido ? 1 : 0);
        if (caso.saque) ArmazenaCampo(2, caso.saque);
        perguntaPinPad.clear();
        respostaPinPad = 1;
        FuncoesPinPad().PerguntaSimNao = PerguntaPinPadTeste;
        // For the operator's question "0" is the answer that goes on, unlike the PIN pad, where 1
        // does.
        if (caso.perguntaOperador) host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
        const int32_t antes = QuantidadeConfirmacoes();
        EXPECT_EQ(Envia("99"), caso.esperado);
        EXPECT_EQ(perguntaPinPad, caso.perguntaPinPad ? caso.perguntaPinPad : "");
        // Taken from the host of this case alone, since NovaTransacao replaced the previous one.
        const auto perguntas = Textos(CMD_PERGUNTA_SIM_NAO);
        if (caso.perguntaOperador) {
            ASSERT_EQ(perguntas.size(), 1u);
            EXPECT_EQ(perguntas[0], caso.perguntaOperador);
        } else {
            EXPECT_TRUE(perguntas.empty());
        }
        for (const auto& [tipo, texto] : caso.resultados)
            EXPECT_EQ(De(tipo), std::vector<std::string>{texto}) << tipo;
        // The approval was recorded first; a failure afterwards marks it to be undone.
        ASSERT_EQ(QuantidadeConfirmacoes(), antes + 1);
        // The amount is compared only after the approval was stored, so both error codes leave a
        // record marked for undoing.
        EXPECT_EQ(Pendente().status, caso.esperado == 0 ? kDecisaoPendente : kDecisaoDesfaz);
        if (caso.esperado == -100) {
            EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA).back(), "Venda valor diferente nao permitida");
        }
    }
}

TEST_F(RespostaTransacaoTest, CustomerDecliningThePartialApprovalUndoesAtOnce) {
    Prepara(0, Registro('Z', B("CONF")) + Registro('Q', B("0106000")));
    char erro[kTamanhoErroParametros];
    InterpretaParametrosAdicionais("{TrataPagamentoExtendido=1}", erro, 1);
    ArmazenaCampo(0, "10000");
    // 0 is the customer's no.
    respostaPinPad = 0;
    FuncoesPinPad().PerguntaSimNao = PerguntaPinPadTeste;
    const int32_t antes = QuantidadeConfirmacoes();
    // Declining is reported as -2, the same value as a cancellation by the host.
    EXPECT_EQ(Envia("99"), -2);
    // The undo could not reach the server (its script has ended): the record waits, marked.
    ASSERT_EQ(QuantidadeConfirmacoes(), antes + 1);
    EXPECT_EQ(Pendente().status, kDecisaoDesfaz);
    EXPECT_TRUE(De(121).empty());
}

// ---- Result 105 across the turn of the year ----

plat::DataHora hoje;
// Only the date is replaced. Elapsed time and waiting stay real, so the timeouts of the connection
// go on working while this clock is set.
const plat::RelogioTeste kRelogioData{
    [] {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    },
    [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
    [](plat::DataHora& dh) { dh = hoje; }};

TEST_F(RespostaTransacaoTest, DateOfTheAuthorisationTakesTheYearAcrossTheTurnOfTheYear) {
    // The local year is 2026. A December date seen in January belongs to 2025, and a January date
    // seen in December belongs to 2027; otherwise the local year is used. The time 101500 comes
    // from the 'H' record.
    const struct {
        const char* mmdd;
        int32_t mesLocal;
        const char* esperado;
    } casos[] = {
        {"1231", 1, "20251231101500"},
        {"0101", 12, "20270101101500"},
        {"0615", 6, "20260615101500"},
    };
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    for (const auto& caso : casos)
        respostas.emplace_back(0, Registro('H', B(RegistroH("00", caso.mmdd))));
    PreparaVarios(respostas);
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.mmdd);
        NovaTransacao();
        // Filled before the clock is installed, because the clock reads this variable at every
        // call.
        hoje = plat::DataHora{2026, caso.mesLocal, 15, 10, 0, 0, 0, 0};
        plat::RelogioDefineTeste(&kRelogioData);
        EXPECT_EQ(Envia("99"), 0);
        // Withdrawn at once, so that the next round starts on the real clock.
        plat::RelogioDefineTeste(nullptr);
        EXPECT_EQ(De(105), std::vector<std::string>{caso.esperado});
    }
}

// ---- Service-data handlers ----

TEST(ServicosRespostaTransacao, PaymentTypePiecesAreStoredUntilTheFirstMalformedOne) {
    // Pieces end with "<#>" and hold a three-character key followed by its text. A piece of two
    // characters gives 1 but keeps what was stored before it, and an empty piece ends the list
    // without an error, so 002 is not stored after it.
    const struct {
        const char* nome;
        std::string dados;
        int32_t esperado;
        std::vector<std::pair<const char*, const char*>> chaves;
    } casos[] = {
        {"two pieces", "001A<#>002B<#>", 0, {{"Q31[001]", "A"}, {"Q31[002]", "B"}}},
        {"last piece of two characters", "001A<#>002B<#>03", 1,
         {{"Q31[001]", "A"}, {"Q31[002]", "B"}}},
        {"too short", "001", 1, {}},
        {"empty piece ends", "001A<#><#>002B", 0, {{"Q31[001]", "A"}}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The table is global, and keys left by the previous case would hide a piece that was not
        // stored.
        LiberaTabelaTipoPagamento();
        EXPECT_EQ(TrataServicoQ031(caso.dados.c_str(), static_cast<int32_t>(caso.dados.size())),
                  caso.esperado);
        for (const auto& [chave, valor] : caso.chaves)
            EXPECT_EQ(Texto(EntradaTabelaTipoPagamento(chave)), valor) << chave;
        // Catches a 002 stored by mistake, which a loop over the expected keys alone would not
        // notice.
        EXPECT_EQ(EntradaTabelaTipoPagamento("Q31[002]") != nullptr,
                  caso.chaves.size() == 2);
    }
    EXPECT_EQ(TrataServicoQ031(nullptr, 10), 1);
    LiberaTabelaTipoPagamento();
    EXPECT_EQ(TabelaTipoPagamento(), nullptr);
}

TEST(ServicosRespostaTransacao, CopiesOfServiceDataAreBoundedByTheLengthGiven) {
    EXPECT_EQ(AlocaStringTrataServico(0, "abc"), nullptr);
    EXPECT_EQ(AlocaStringTrataServico(3, nullptr), nullptr);
    // Copies 2 of the 3 characters and ends them with a NUL. The copy belongs to the caller.
    char* copia = AlocaStringTrataServico(2, "abc");
    ASSERT_NE(copia, nullptr);
    EXPECT_STREQ(copia, "ab");
    MEMORIA_LIBERA(copia);
    // A length of zero or less is refused even when the text is present, and so is a null text.
    EXPECT_EQ(TrataServico026(0, "x"), -100);
    EXPECT_EQ(TrataServico029(-1, "x"), -100);
    EXPECT_EQ(TrataServico036(0, nullptr), -100);
}

} // namespace

// ---- What the card consultation and the secure card table add to an approval ----

namespace {

// Record '1' whose network text is not all digits: "A1B2", second code "X1234".
std::string RegistroConsulta() {
    // 4 + 5 + 35 = 44 characters. The letters are there so that the network text cannot be turned
    // into a number.
    return "A1B2" "X1234" + std::string(35, '0');
}

} // namespace

TEST_F(RespostaTransacaoTest, ApprovalHandsTheConsultationsNetworkTextsAndTheConfirmationData) {
    // The first reply serves the card consultation and the second the approval, both on one
    // connection.
    PreparaVarios({{0, Registro('1', B(RegistroConsulta()))},
                   {0, Registro('Z', B("CONF-77")) + Registro('H', B(RegistroH()))}});
    NovaTransacao();
    DefineCodigoFuncaoAtual(3);
    ArmazenaCampo(14, "4111111111111111");
    ASSERT_EQ(ExecutaConsultaCartao(), RET_PROXIMO);
    EXPECT_EQ(ObtemCodigoRede(), -1); // the text is not a number
    // Drops what the consultation handed over, so that the checks below see the results of the
    // approval alone.
    host->resultados.clear();
    EXPECT_EQ(Envia("99"), 0);
    // The network text is filled with a zero on the left to five characters, while the second code
    // already has five and goes out as it came.
    EXPECT_EQ(De(131), std::vector<std::string>{"0A1B2"});
    EXPECT_EQ(De(132), std::vector<std::string>{"X1234"});
    // Result 1: the confirmation data of the pending record, with one server as they are.
    EXPECT_EQ(De(1), std::vector<std::string>{DadosPendente()});
    EXPECT_EQ(DadosPendente(), "CONF-77");
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(RespostaTransacaoTest, WithoutConsultationTheNetworkCodeNamesResult131) {
    Prepara(0, Registro('Z', B("CONF")) + Registro('H', B(RegistroH())));
    DefineCodigoRede(5);
    EXPECT_EQ(Envia("99"), 0);
    // With no consultation text to use, the numeric code 5 is written with five digits, and result
    // 132 is left out.
    EXPECT_EQ(De(131), std::vector<std::string>{"00005"});
    EXPECT_TRUE(De(132).empty());
}

TEST_F(RespostaTransacaoTest, PartialApprovalOnThePinPadGoesOnOnlyOnYes) {
    // Value 100,00, approved 60,00: the customer is asked on the PIN pad.
    const Bytes aprovacao = Registro('Z', B("CONF")) + Registro('Q', B("0106000"));
    // Only 1 goes on. The no and both negative codes end as -2, so a PIN pad failure is treated
    // like a refusal by the customer.
    const struct {
        int32_t resposta;
        int32_t esperado;
    } casos[] = {{1, 0}, {0, -2}, {-2, -2}, {-43, -2}};
    std::vector<std::pair<uint8_t, Bytes>> respostas;
    for (const auto& c : casos) {
        respostas.emplace_back(0, aprovacao);
        // Each declined case sends an undo at once and needs a reply for it; without this entry
        // the undo would take the next case's approval.
        if (c.esperado != 0) respostas.emplace_back(0, Bytes{}); // the undo's answer
    }
    PreparaVarios(respostas);
    FuncoesPinPad().PerguntaSimNao = PerguntaPinPadTeste;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.resposta);
        NovaTransacao();
        char erro[kTamanhoErroParametros];
        InterpretaParametrosAdicionais("{TrataPagamentoExtendido=1}", erro, 1);
        ArmazenaCampo(0, "10000");
        respostaPinPad = c.resposta;
        const int32_t antes = QuantidadeConfirmacoes();
        EXPECT_EQ(Envia("99"), c.esperado);
        if (c.esperado == 0) {
            ASSERT_EQ(QuantidadeConfirmacoes(), antes + 1);
            EXPECT_EQ(Pendente().status, kDecisaoPendente);
        } else {
            // Undone at once: the server answered the undo and the record is gone.
            EXPECT_EQ(QuantidadeConfirmacoes(), antes);
        }
    }
    EXPECT_TRUE(servidor.Termina());
}

TEST_F(RespostaTransacaoTest, SecureTableOutputsFollowTheApprovalAndTheirRefusalUndoesIt) {
    DefinicaoTabelaTeste tabela;
    // Cards that begin with 4111 make the table hand over result 2021 with the given text.
    tabela.faixas = {{"4111", {{2021, "******"}}}};
    const Bytes aprovacao = Registro('Z', B("CONF-T")) + Registro('H', B(RegistroH()));
    PreparaVarios({{0, aprovacao}, {0, aprovacao}});
    const std::string texto = ConstroiTabelaCartaoSeguro(tabela);
    // The write returns the number of bytes stored. The table takes effect only through the
    // restore that follows.
    ASSERT_EQ(GravaTabelaCartaoSeguro(texto.data(), static_cast<int32_t>(texto.size())),
              static_cast<int32_t>(texto.size()));
    RestauraTabelaCartaoSeguro();
    ASSERT_EQ(TabelaCartaoSeguroAtiva(), 1);

    NovaTransacao();
    ArmazenaCampo(7, "4111111111111111=2912101");
    EXPECT_EQ(Envia("99"), 0);
    EXPECT_EQ(De(2021), std::vector<std::string>{"******"});
    // Fixes the place of the table's outputs: after result 136 and before result 105.
    EXPECT_LT(Posicao(136), Posicao(2021));
    EXPECT_LT(Posicao(2021), Posicao(105));
    EXPECT_EQ(Pendente().status, kDecisaoPendente);
    // The number of results handed before the table's output. The second transaction repeats the
    // same sequence, so k acceptances and then one refusal hit exactly result 2021.
    const std::ptrdiff_t k = Posicao(2021);

    // The host refuses the table's output: the approval is marked to be undone.
    NovaTransacao();
    ArmazenaCampo(7, "4111111111111111=2912101");
    for (std::ptrdiff_t i = 0; i < k; ++i) host->RespondeResultado(0);
    host->RespondeResultado(1);
    EXPECT_EQ(Envia("99"), -2);
    // Nothing may follow the refused result, which is why it has to be the last one.
    EXPECT_EQ(host->resultados.back().tipoCampo, 2021);
    EXPECT_EQ(Pendente().status, kDecisaoDesfaz);
    EXPECT_TRUE(De(105).empty());
    // Storing an empty table and restoring it switches the outputs off again for later tests.
    GravaTabelaCartaoSeguro("", 0);
    RestauraTabelaCartaoSeguro();
}

TEST_F(RespostaTransacaoTest, PasswordRegistrationAsksTheSupervisorWhenTheServerDoes) {
    // The first attempt is refused with status "SC" and a display text, which makes the library
    // ask for the supervisor. Its undo takes the second reply, and the repeated request gets the
    // third.
    PreparaVarios({{1, Registro('H', B(RegistroH("SC"))) + Registro('D', B("Supervisor?"))},
                   {0, {}}, // the undo of the first attempt
                   {0, Registro('Z', B("CONF-S")) + Comprovantes()}});
    NovaTransacao();
    DefineCodigoRede(112);
    DefineTipoTransacao(2);
    ArmazenaCampo(0, "000150");
    ArmazenaCampo(77, "0042");
    // The host's answer when the supervisor's password is collected.
    host->RespondeComando(CMD_COLETA_CAMPO, "918273");
    const auto trace = TraceDurante([] { EXPECT_EQ(ExecutaCadastroSenha(nullptr), 0); });
    // The password must not reach the trace, which may name only the field and the length of what
    // was typed.
    EXPECT_FALSE(TraceContem(trace, "918273"));
    EXPECT_TRUE(TraceContem(trace, "Coletou campo 531 com tamanho 6"));
    EXPECT_EQ(host->ChamadasDe(CMD_MENSAGEM_ESPERA).at(0).dados, "Supervisor?");
    EXPECT_EQ(host->ChamadasDe(CMD_COLETA_CAMPO).at(0).tipoCampo, 531);
    servidor.Termina();
    const auto reqs = servidor.RecebidasSemServico49();
    // Opening, first attempt, undo and second attempt. The two requests compared below are
    // therefore numbers 1 and 3.
    ASSERT_EQ(reqs.size(), 4u);
    const auto primeira = Campos(reqs[1].quadro);
    ASSERT_GE(primeira.size(), 9u);
    EXPECT_EQ(primeira[0], "112");
    EXPECT_EQ(primeira[2], "2");
    EXPECT_EQ(primeira[3], "01");
    EXPECT_EQ(primeira[4], "1"); // no typed card
    // Leading zeros are dropped from the stored texts: "000150" goes out as 150 and "0042" as 42.
    EXPECT_EQ(primeira[6], "150");
    EXPECT_EQ(primeira[7], "42");
    EXPECT_EQ(primeira[8], "");
    const auto segunda = Campos(reqs[3].quadro);
    ASSERT_GE(segunda.size(), 11u);
    // The repeated request carries two more fields than the first: the server's status code with
    // the answer, and the password that was collected.
    EXPECT_EQ(segunda[9], "SC:1");
    EXPECT_EQ(segunda[10], "SUPERVISOR:918273");
    // Without service-026 results: the supervisor options.
    EXPECT_EQ(De(730), std::vector<std::string>{"0"});
}

TEST_F(RespostaTransacaoTest, ServiceFieldsOfTheReplyFollowTheTextsShownAfterTheRecord) {
    // After its number, service 027 holds 17 characters, a digit, 17 more characters and another
    // digit. The first piece becomes result 2055 and the last digit result 2058.
    Prepara(0, Registro('Z', B("CONF")) + Registro('D', B("APROVADA")) +
                   Registro('Q', B("027" "ABCDEFGHIJKLMNOPQ" "1" "RSTUVWXYZ01234567" "2")));
    EXPECT_EQ(Envia("99"), 0);
    EXPECT_EQ(De(2055), std::vector<std::string>{"ABCDEFGHIJKLMNOPQ"});
    EXPECT_EQ(De(2058), std::vector<std::string>{"2"});
    // Step 18: after the pending record, before the call's own results.
    EXPECT_LT(Posicao(2), Posicao(2055));
    EXPECT_LT(Posicao(2058), Posicao(100));
}

namespace {

std::vector<std::string> gravacoesCisa;
int32_t resultadoGravacaoCisa = 0;
int32_t GravaCisaTeste(const char* dados) {
    // Copies the text, since the pointer is the library's and the checks run after the call has
    // ended.
    gravacoesCisa.push_back(dados ? dados : "(null)");
    return resultadoGravacaoCisa;
}

class RespostaCisaTest : public RespostaTransacaoTest {
  protected:
    // An approval with the card write record on network rede; the write answers resultado.
    void Executa(int32_t rede, int32_t resultado, int32_t esperado, std::size_t gravacoes) {
        // The write receives the data of the extended 'R' record without its first two characters:
        // "110A1B2C" arrives as "0A1B2C".
        Prepara(0, RegistrosAprovacao() + RegistroX('R', B("110A1B2C")));
        DefineCodigoRede(rede);
        DefineGravacaoCartaoCisa(&GravaCisaTeste);
        gravacoesCisa.clear();
        resultadoGravacaoCisa = resultado;
        const int32_t antes = QuantidadeConfirmacoes();
        EXPECT_EQ(Envia(), esperado);
        // Withdrawn before the first ASSERT, which would leave the function on failure and keep
        // the hook set for later tests.
        DefineGravacaoCartaoCisa(nullptr);
        ASSERT_EQ(gravacoesCisa.size(), gravacoes);
        if (gravacoes) {
            EXPECT_EQ(gravacoesCisa[0], "0A1B2C");
        }
        if (esperado != 0) {
            // Undone at once: nothing is left to confirm (a record the undo could not send
            // waits marked to be undone).
            ASSERT_LE(QuantidadeConfirmacoes(), antes + 1);
            if (QuantidadeConfirmacoes() == antes + 1) {
                EXPECT_EQ(Pendente().status, kDecisaoDesfaz);
            }
        }
    }
};

TEST_F(RespostaCisaTest, TheCardIsWrittenOnNetwork98) {
    Executa(98, 0, 0, 1);
}
TEST_F(RespostaCisaTest, AFailedWriteUndoesAtOnce) {
    // The result of the write, -1, is also what the transaction returns.
    Executa(98, -1, -1, 1);
}
TEST_F(RespostaCisaTest, OtherNetworksWriteNothing) {
    // The same record arrives on network 97 and the approval succeeds, but the write is not
    // called.
    Executa(97, 0, 0, 0);
}

} // namespace

namespace {

int32_t PagamentoCartaoAtivo() {
    return 1;
}

// A top-up paid by card: the card payment's new payment form goes into the top-up's record;
// without the modules' check nothing is written there.
class NovaFormaRecargaTest : public RespostaTransacaoTest {
  protected:
    std::string RecargaApos(bool ativo) {
        Prepara(0, Registro('Z', B("CONF-9")) + Registro('H', B(RegistroH())) + Comprovantes());
        int32_t numero = 0;
        // Puts the top-up in the store by hand as request 241, so that it waits there when the
        // card payment is approved.
        EXPECT_EQ(InsereConfirmacaoPendente(0, 241, 1, "RECARGA", 7, "1000", "300", 0, nullptr,
                                            &numero),
                  0);
        DefineCodigoFuncaoAtual(3);
        ArmazenaCampo(132, "S");
        // The e-PIN module's card payment, through the moment every module answers; the
        // top-up module's own check is withdrawn meanwhile.
        const GanchosModulo antes = GanchosDoModulo(ModuloNavro::EPin);
        const GanchosModulo topUp = GanchosDoModulo(ModuloNavro::RecargaCelular);
        GanchosModulo ganchos = antes, semRecarga = topUp;
        // With ativo false neither module answers that a card payment is running, and the top-up's
        // record must stay as it was inserted.
        ganchos.pagamentoCartaoAtivo = ativo ? PagamentoCartaoAtivo : nullptr;
        semRecarga.pagamentoCartaoAtivo = nullptr;
        RegistraModulo(ModuloNavro::EPin, ganchos);
        RegistraModulo(ModuloNavro::RecargaCelular, semRecarga);
        EXPECT_EQ(Envia(), 0);
        RegistraModulo(ModuloNavro::EPin, antes);
        RegistraModulo(ModuloNavro::RecargaCelular, topUp);
        std::string recarga;
        RegistroConfirmacao r{};
        // Walks the store until ObtemConfirmacao returns 0 and picks the record by its request
        // code, since the card payment has added one of its own.
        for (int32_t i = 0; ObtemConfirmacao(&r, i) != 0; ++i)
            if (r.CodigoRequisicao == 241) recarga = reinterpret_cast<const char*>(r.dados);
        return recarga;
    }
};

TEST_F(NovaFormaRecargaTest, WithoutTheServersFormTheCallersFpagIsWritten) {
    // The appended form holds the current function 3, the value 10000 from slot 0, and the
    // confirmation data CONF-9 of the card approval.
    EXPECT_EQ(RecargaApos(true), "RECARGA|FPAG:3:10000:CONF-9|");
}

TEST_F(NovaFormaRecargaTest, WithoutTheModulesNothingIsWritten) {
    EXPECT_EQ(RecargaApos(false), "RECARGA");
}

} // namespace
