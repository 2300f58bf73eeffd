// Gift and bonus cards, card queries, mobile payment and the other engine functions through
// the C API: the scripted host answers the prompts, the card is captured through the host
// ([PinPad] Tipo=Proprietario), the loopback server answers the opening, the card
// consultation and the request. One table walks every row of the dispatch table.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "engine/Despachante.h"
#include "foundation/FormatoTrace.h"
#include "foundation/biblsalvadados.h"
#include "foundation/FuncoesHash.h"
#include "messages/MontaRequisicao.h"
#include "session/EstadoPersistente.h"
#include "session/ContextoChamada.h"
#include "support/CartaoSeguroTeste.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace aux;

// The card every scripted read presents. Requests carry the whole track as a field, while the host
// gets only the part before the '=', the 16 digits the tests compare with result 2015.
const std::string kTrilha2 = "4000000000000002=28121010000";
const std::string kCelular = "11987654321";

// The request code is the fourth byte of the frame. A frame too short to hold one gives 0, so a
// comparison fails instead of reading past the end.
uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}
// The reply is built when the request arrives, because MontaRespostaV1 needs that request. The
// capture is by copy since the generator outlives this call and its arguments.
GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

// Record '1' of the consultation with the network given, instalments 1 to 12.
std::string Registro1(const char* rede) {
    // The record has no separators, so a field is found by its position and every piece must keep
    // its width; the network is given with four digits. The piece "0112" holds the instalment
    // limits, 01 and 12.
    return std::string(rede) + "00000" + "00" + "0" + "0" + "000" + "1" + "0" + "0112" + "00" +
           "31122099" + "31122099" + "00" + "0";
}
// The consultation: network, payment options (record '2') and permissions (record '4').
Bytes Consulta(const char* rede = "0015", const std::string& opcoes = "1010000001",
               const std::string& permissoes = "") {
    // Without permissions record '4' is left out altogether, rather than sent empty.
    Bytes b = Registro('1', B(Registro1(rede))) + Registro('2', B(opcoes));
    if (!permissoes.empty()) b = b + Registro('4', B(permissoes));
    return b;
}

// Queues two answers to the track command for one card read: the track, then an empty one. A test
// whose card is read twice calls this twice, as the queue is consumed in order.
void PassaCartao(HostRoteirizado& h) {
    h.RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
}

class FluxosCartaoApiTest : public ::testing::Test {
  protected:
    // The host is released before the server stops. Releasing it is harmless when Prepara failed
    // before creating one, since reset on a null pointer does nothing.
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    // abre false: the server is never reached (the calls run off line).
    void Prepara(const std::vector<GeradorResposta>& respostas, const std::string& ini = "",
                 const Bytes& abertura = {}, bool abre = true) {
        // The replies are scripted in the order the requests will come: the opening first, with
        // any extra records appended to its configuration record, then one receive and reply per
        // entry of respostas.
        if (abre) servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60) + abertura));
        for (const auto& r : respostas)
            servidor.Recebe().Responde(r);
        // The server starts before the configuration is written because the address given to the
        // library needs its port. This also holds for the off-line calls, which still need an
        // address.
        servidor.Inicia();
        // The ini text is appended right after [Geral], so plain keys land in that section. A test
        // that needs another section opens it in its own text, as the "[Redes]" case does.
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                    "DevolveComandoCapturaTrilha=1\r\n"
                                    "DevolveComandoCapturaSenha=1\r\n[Geral]\r\n" +
                                        ini),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // The C API takes writable character pointers, so the arguments are copies owned by this call
    // and never literals. The default value, 1000, is the "1000" the tests look for among the
    // request fields.
    int32_t Paga(int32_t codigo, std::string parametros = "", std::string valor = "1000") {
        std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), operador.data(), parametros.data());
    }
    // Gives the next call empty results, prompts and errors, while the library keeps its session.
    // The old host is destroyed first: assigning directly would build the new one while the old
    // one was still alive.
    void NovoHost() {
        host.reset();
        host = std::make_unique<HostRoteirizado>();
    }
    // Gives the first result of that type. The marker for none differs from an empty text, so a
    // result handed over empty is not taken for a missing one.
    std::string Resultado(int32_t tipo) const {
        for (const auto& r : host->resultados)
            if (r.tipoCampo == tipo) return r.texto;
        return "<nenhum>";
    }
    // Leaves out the opening (request code 1), so index 0 is the first card consultation. The list
    // is a fresh copy on each call and grows over the whole test, across hosts.
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.push_back(r);
        return p;
    }
    // Looks for part of the text, so a test can name the words that matter without fixing the rest
    // of the message.
    bool Mostrou(int32_t comando, const std::string& texto) const {
        for (const auto& c : host->ChamadasDe(comando))
            if (c.dados.find(texto) != std::string::npos) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the folder goes last, after the host and the
    // server.
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
};

// ---- One flow per function: what reaches the server ----

struct CasoFluxo {
    // Also becomes the test's name, with other characters turned into '_', so two cases must still
    // differ after that change.
    const char* nome;
    int32_t codigo;
    std::string ini;
    Bytes consulta;                       // reply to the card consultation
    // Runs once the host exists and before the payment call; it queues the answers in the order
    // the flow asks for them.
    std::function<void(HostRoteirizado&)> roteiro;
    uint8_t requisicao;                   // the request after the consultation
    // Compared one by one from the third field on, so order and empty fields count.
    std::vector<std::string> inicio;      // its fields after network and ADM
    // Looked for anywhere in the request, for fields whose position is not part of the check.
    std::vector<std::string> contem = {}; // further fields
    std::string parametros = "";
};

// The replies differ where a flow depends on them: network, payment options and permissions.
// Functions 260 and 262 send the same request 32 from the same consultation, and only TCARTAO:0 or
// TCARTAO:1 tells them apart.
const std::vector<CasoFluxo> kCasos = {
    {"260 bonus", 260, "", Consulta("0112", "1000000000", "10;11"), PassaCartao, 32,
     {"1000", kTrilha2}, {"TCARTAO:0"}},
    {"262 presente", 262, "", Consulta("0112", "1000000000", "10;11"), PassaCartao, 32,
     {"1000", kTrilha2}, {"TCARTAO:1"}},
    {"15 gift", 15, "", Consulta(), PassaCartao, 247, {"1", "1", kTrilha2}},
    {"600 saldo debito", 600, "", Consulta("0015", "1000000000"),
     [](HostRoteirizado& h) {
         h.Responde("1"); // debit, credit
         PassaCartao(h);
         h.RespondeComando(CMD_LE_SENHA, "1234");
     },
     41, {kTrilha2, "1234"}},
    {"601 saldo debito por cartao", 601, "", Consulta("0015", "1000000000"),
     [](HostRoteirizado& h) {
         // Unlike 600, this function has no debit or credit menu to answer: the card is read at
         // once, and the request is 240 instead of 41.
         PassaCartao(h);
         h.RespondeComando(CMD_LE_SENHA, "1234");
     },
     240, {"1", "21", "1", kTrilha2}},
    {"602 consultas credito", 602, "", Consulta(), PassaCartao, 96, {"", kTrilha2}},
    {"670 saldo gift", 670, "", Consulta(), PassaCartao, 247, {"5", "1", kTrilha2}},
    {"264 recarga gift", 264, "PermiteTrnCartaoGift=1\r\n", Consulta(),
     [](HostRoteirizado& h) {
         // Choosing the top-up makes the flow ask for a value after the card; the 5000 typed there
         // must appear among the fields, next to the operation "3" that replaces the "5" of the
         // balance query.
         h.Responde("2"); // balance, top-up
         PassaCartao(h);
         h.Responde("5000");
     },
     247, {"3", "1", kTrilha2}, {"5000"}},
    {"257 cancelamento presente", 257, "", Consulta("0112"),
     [](HostRoteirizado& h) {
         // The three typed answers travel as the last three fields, in the same order. The typed
         // date is day first, 26122026, while the call's own date is year first, 20261227.
         PassaCartao(h);
         h.Responde("1000").Responde("4567").Responde("26122026");
     },
     240, {"05", "21", "1", kTrilha2, "1000", "4567", "26122026"}},
    {"10 celular a vista", 10, "", Consulta(),
     [](HostRoteirizado& h) { h.Responde(kCelular); }, 56, {"2", "4", kCelular}},
    {"700 celular e forma de pagamento", 700, "", Consulta(),
     [](HostRoteirizado& h) { h.Responde(kCelular).Responde("2").Responde("3"); }, 56,
     {"2", "3", kCelular, "1000", "3"}},
    {"701 cancelamento celular", 701, "", Consulta(),
     [](HostRoteirizado& h) {
         // No card is read here: the phone number takes its place, and the four typed answers are
         // the first four fields in the order typed.
         h.Responde(kCelular).Responde("1000").Responde("4567").Responde("26122026");
     },
     55, {kCelular, "1000", "4567", "26122026"}},
    {"6 debito tipo de conta", 6, "", Consulta("0015", "1000000000"),
     [](HostRoteirizado& h) {
         // The fee typed, 150, goes in the field right after the password, while the withdrawal
         // travels as the labelled field T:2000.
         h.Responde("2").Responde("150").Responde("2000"); // savings, fee, withdrawal
         PassaCartao(h);
         h.RespondeComando(CMD_LE_SENHA, "1234");
     },
     32, {"1000", kTrilha2, "1234", "150"}, {"T:2000", "TDEB:01"}},
    {"100 cartao e CPF", 100, "", Consulta(),
     [](HostRoteirizado& h) {
         // The first answer picks the card; the bar-code case further down answers "2" there. The
         // remaining answers and the expected request are the same in both.
         h.Responde("1").Responde("5500000000000004").Responde("52998224725").Responde("1");
     },
     56, {"2", "4", "5500000000000004"}, {"CPF:52998224725"}},
    // The payment-form menu's options that lead into these flows.
    {"0 cartao gift", 0, "PermiteTrnCartaoGift=1\r\n", Consulta(),
     [](HostRoteirizado& h) {
         // The number to answer depends on the configuration: the Paggo case also answers 5, but
         // without the gift-card key and with its own parameter, and reaches request 56 instead.
         h.Responde("5"); // debit, credit, Fininvest, pre-authorisation, gift
         PassaCartao(h);
     },
     247, {"1", "1", kTrilha2}},
    {"0 Paggo", 0, "", Consulta(),
     [](HostRoteirizado& h) { h.Responde("5").Responde(kCelular).Responde("1"); }, 56,
     {"2", "4", kCelular}, {}, "{TransacoesAdicionaisHabilitadas=48}"},
    {"0 credito centralizado", 0, "[Redes]\r\nHabilitaRedeBancoProvincial=1\r\n",
     Consulta("0015", "1000000000"),
     [](HostRoteirizado& h) {
         // The empty fee still takes its place: the field after the password is sent empty, where
         // the case of function 6 has 150.
         h.Responde("3").Responde("1").Responde("").Responde(""); // checking, no fee
         PassaCartao(h);
         h.RespondeComando(CMD_LE_SENHA, "1234");
     },
     32, {"1000", kTrilha2, "1234", ""}},
    {"100 codigo de barras e CPF", 100, "", Consulta(),
     [](HostRoteirizado& h) {
         h.Responde("2").Responde("5500000000000004").Responde("52998224725").Responde("1");
     },
     56, {"2", "4", "5500000000000004"}, {"CPF:52998224725"}},
};

// Google Test finds this overload by the argument's type and prints the case's name in failure
// messages instead of its raw bytes.
void PrintTo(const CasoFluxo& c, std::ostream* os) {
    *os << c.nome;
}

// The base fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class FluxosTabelaTest : public FluxosCartaoApiTest,
                         public ::testing::WithParamInterface<CasoFluxo> {};

TEST_P(FluxosTabelaTest, TheFlowSendsItsRequestAfterTheConsultation) {
    const CasoFluxo& c = GetParam();
    Prepara({Com(0, c.consulta), Com(0, RegistrosAprovacao())}, c.ini);
    // Must follow Prepara, which creates the host the script fills.
    c.roteiro(*host);
    EXPECT_EQ(Paga(c.codigo, c.parametros), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    // An answer left over means a prompt the flow never made, which the return value alone would
    // not show.
    EXPECT_EQ(host->Pendentes(), 0u);
    // Every answer went where the script meant it: no field was refused and asked again.
    EXPECT_TRUE(host->ChamadasDe(CMD_MENSAGEM_ESPERA).empty());
    const auto pedidos = Pedidos();
    // Fatal, because the lines below index both requests; a third one would mean that the flow
    // asked the server for something more.
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    EXPECT_EQ(Requisicao(pedidos[1]), c.requisicao);
    const auto campos = Campos(pedidos[1].quadro);
    // Fields 0 and 1 are the network and ADM. With three expected fields the request needs at
    // least five, or the range built below would run past the end.
    ASSERT_GE(campos.size(), 2 + c.inicio.size());
    EXPECT_EQ(std::vector<std::string>(campos.begin() + 2,
                                       campos.begin() + 2 +
                                           static_cast<std::ptrdiff_t>(c.inicio.size())),
              c.inicio);
    for (const std::string& campo : c.contem)
        EXPECT_NE(std::find(campos.begin(), campos.end(), campo), campos.end()) << campo;
}

INSTANTIATE_TEST_SUITE_P(Fluxos, FluxosTabelaTest, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<CasoFluxo>& i) {
                             // Google Test accepts only letters, digits and underscores in these
                             // names, so "260 bonus" becomes "260_bonus". The cast is needed
                             // because isalnum is undefined for negative characters.
                             std::string n;
                             for (const char* p = i.param.nome; *p; ++p)
                                 n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                          : '_');
                             return n;
                         });

// A balance query needs no confirmation: approved without confirmation data it records
// nothing, forgets its unanswered request and hands over its texts and receipt.
TEST_F(FluxosCartaoApiTest, AnApprovedBalanceQueryWithoutConfirmationDataRecordsNothing) {
    // The second reply carries a text and a receipt but no confirmation data, unlike the one from
    // RegistrosAprovacao; this is what makes the transaction leave no pending confirmation.
    Prepara({Com(0, Consulta("0015", "1000000000")),
             Com(0, Registro('D', B("SALDO 123,45")) + Registro('I', B("VIA CLIENTE")))});
    host->Responde("1");
    PassaCartao(*host);
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(Paga(600), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM, "SALDO 123,45"));
    EXPECT_NE(Resultado(121).find("VIA CLIENTE"), std::string::npos);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    // The key file of the unanswered request must be gone once the answer has been handled, or the
    // query would still look unfinished.
    EXPECT_FALSE(ExisteArquivoChave("0300", kParTerminal));
    ASSERT_EQ(Pedidos().size(), 2u);
    EXPECT_EQ(Requisicao(Pedidos()[1]), 41);
}

TEST_F(FluxosCartaoApiTest, BonusOrGiftCardRefusedByTheConsultationIsReadAgain) {
    // Permission 10 missing: "Cartao nao Bonus", and the card is read again.
    Prepara({Com(0, Consulta("0112", "1000000000", "11")),
             Com(0, Consulta("0112", "1000000000", "10")), Com(0, RegistrosAprovacao())});
    // Two card reads are queued, one per consultation. The second consultation grants 10 without
    // 11, so the sale going through shows that function 260 needs 10 alone.
    PassaCartao(*host);
    PassaCartao(*host);
    EXPECT_EQ(Paga(260), 0);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "Cartao nao Bonus"));
    const auto pedidos = Pedidos();
    // Two consultations and one sale: the refused card leads to a new consultation but to no sale
    // request of its own.
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Requisicao(pedidos[2]), 32);
}

// ---- Gift-card sale data (263), then the sale from them ----

Bytes RespostaDadosPresente() {
    // Record 'A' is 36 characters: 2, then 22, then a 12-digit balance. The balance 000000005000
    // reaches the host without its leading zeros, as 5000.
    return Registro('A', B("01" + std::string(22, 'X') + "000000005000")) +
           Registro('D', B("Saldo 50,00"));
}

// Three calls of the same function share the library's session: the first reads the card and
// stores its data, the second is refused, and the third sells. The refusal must leave the stored
// data usable for the third.
TEST_F(FluxosCartaoApiTest, GiftCardDataStoredThenTheSaleOfThoseDataWhenTheFormsAddUp) {
    Prepara({Com(0, Consulta("0112")), Com(0, RespostaDadosPresente()),
             Com(0, RegistrosAprovacao())});
    PassaCartao(*host);
    EXPECT_EQ(Paga(263, "{CodigoRedePresente=112}"), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(Resultado(2015), "4000000000000002");
    EXPECT_EQ(Resultado(200), "5000");
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM, "Saldo 50,00"));

    // Payment forms that do not add up to the gift-card value: message 2, nothing sent.
    NovoHost();
    // The forms are added up against the 1000 passed to the call, not the balance of 5000: 600 +
    // 300 = 900 is refused, and 600 + 400 = 1000 is accepted below.
    EXPECT_EQ(Paga(263, "{FPAG=1:600;2:300}"), -41);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "Valor invalido"));
    // Still the two requests of the first call, so the refusal came before anything was sent.
    EXPECT_EQ(Pedidos().size(), 2u);

    NovoHost();
    EXPECT_EQ(Paga(263, "{FPAG=1:600;2:400}"), 0);
    const auto pedidos = Pedidos();
    // The sale adds one request and no new consultation, and its host has no card read queued: the
    // track in it comes from the first call.
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Requisicao(pedidos[1]), 240);
    const auto consulta = Campos(pedidos[1].quadro);
    ASSERT_GE(consulta.size(), 6u);
    EXPECT_EQ(consulta[0], "112");
    EXPECT_EQ(std::vector<std::string>(consulta.begin() + 2, consulta.begin() + 6),
              (std::vector<std::string>{"05", "01", "1", kTrilha2}));
    EXPECT_EQ(Requisicao(pedidos[2]), 240);
    const auto venda = Campos(pedidos[2].quadro);
    ASSERT_GE(venda.size(), 7u);
    // The third call does not give CodigoRedePresente, so the network has to come from what the
    // first call left in the session.
    EXPECT_EQ(venda[0], "112");
    // The field "11" marks the sale where the data query has "01". The forms 1:600;2:400 are
    // rewritten with a ':' closing each one.
    EXPECT_EQ(std::vector<std::string>(venda.begin() + 2, venda.begin() + 7),
              (std::vector<std::string>{"05", "11", "1", kTrilha2, "FPAG:1:600:;2:400:"}));
}

// The payment forms of a gift-card sale are 64-bit values of at most 12 digits each, summed
// exactly against the card's value and written with their own digits.
struct CasoFormasPresente {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
    const char* nome;
    const char* valorCartao;
    const char* formas;
    // Besides being the return value, 0 decides that a third reply is scripted and a third request
    // expected.
    int32_t esperado;
    const char* fpag; // the sale's forms field ("" none sent)
};

class FormasPresenteTest : public FluxosCartaoApiTest,
                           public ::testing::WithParamInterface<CasoFormasPresente> {};

TEST_P(FormasPresenteTest, TheFormsMustAddUpToTheCardValueExactly) {
    const CasoFormasPresente& c = GetParam();
    std::vector<GeradorResposta> respostas = {Com(0, Consulta("0112")),
                                              Com(0, RespostaDadosPresente())};
    // A refused sale sends nothing, so no reply is scripted for it.
    if (c.esperado == 0) respostas.push_back(Com(0, RegistrosAprovacao()));
    Prepara(respostas);
    PassaCartao(*host);
    // Stores the card's data for the call under test. It is fatal because, without them, the next
    // call would not be the sale.
    ASSERT_EQ(Paga(263, "{CodigoRedePresente=112}", c.valorCartao), 0);
    NovoHost();
    EXPECT_EQ(Paga(263, c.formas, c.valorCartao), c.esperado);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), c.esperado == 0 ? 3u : 2u);
    if (c.esperado == 0) {
        const auto venda = Campos(pedidos[2].quadro);
        ASSERT_GE(venda.size(), 7u);
        // Index 6 is network, ADM and four fields ("05", "11", "1" and the track) further on,
        // where the sale puts its forms.
        EXPECT_EQ(venda[6], c.fpag);
    } else {
        EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "Valor invalido"));
    }
}

// The first case adds 2000000000 and 1000000000 to exactly 3000000000, above the signed 32-bit
// limit of 2147483647. The second adds up to 3000000001, more than the card's value. In the third
// the sum is right, 2147483647 + 0, but the zero is written with thirteen digits, so the length
// alone refuses it.
INSTANTIATE_TEST_SUITE_P(Formas, FormasPresenteTest,
                         ::testing::Values(CasoFormasPresente{"acima_de_32_bits", "3000000000",
                                                              "{FPAG=1:2000000000;2:1000000000}", 0,
                                                              "FPAG:1:2000000000:;2:1000000000:"},
                                           CasoFormasPresente{"formas_alem_do_valor", "2147483647",
                                                              "{FPAG=1:3000000000;2:1}", -41, ""},
                                           CasoFormasPresente{"treze_digitos", "2147483647",
                                                              "{FPAG=1:2147483647;2:0000000000000}",
                                                              -41, ""}),
                         [](const ::testing::TestParamInfo<CasoFormasPresente>& i) {
                             return std::string(i.param.nome);
                         });

TEST_F(FluxosCartaoApiTest, ValueThenGiftCardStoresTheValueTyped) {
    Prepara({Com(0, Consulta("0112")), Com(0, RespostaDadosPresente())});
    host->Responde("2500");
    PassaCartao(*host);
    EXPECT_EQ(Paga(251, "{CodigoRedePresente=112}"), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto* valor =
        static_cast<const char*>(HashObtem(DadosAdicionaisVenda(), "ValorCartaoPresente"));
    ASSERT_NE(valor, nullptr);
    // Three values are in play: 1000 passed to the call, 5000 in the card's record and 2500 typed.
    // The typed one must be stored.
    EXPECT_STREQ(valor, "2500");
    EXPECT_STREQ(static_cast<const char*>(HashObtem(DadosAdicionaisVenda(), "FormaEntrada")),
                 "1");
}

// ---- Gift-card query (669): the card number only outside the secure card table ----

class ConsultaPresenteTest : public FluxosCartaoApiTest,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(ConsultaPresenteTest, GiftCardQueryHandsTheNumberOnlyWithoutACardTable) {
    const bool comTabela = GetParam();
    Bytes abertura;
    if (comTabela) {
        DefinicaoTabelaTeste tabela;
        // The range "4000" covers the test card, whose entry gives the masked text for result type
        // 2021. With the table the host receives that text in place of the number.
        tabela.faixas = {{"4000", {{2021, "******"}}}};
        abertura = RegistroX('Q', B("013" + ConstroiTabelaCartaoSeguro(tabela)));
    }
    Prepara({Com(0, Consulta("0112")), Com(0, RespostaDadosPresente())}, "", abertura);
    PassaCartao(*host);
    EXPECT_EQ(Paga(669), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(Resultado(2015), comTabela ? "<nenhum>" : "4000000000000002");
    EXPECT_EQ(Resultado(200), "5000");
    // The number handed to the host is traced by its length only.
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho())) {
        if (!e.is_regular_file()) continue;
        const std::string bytes = LeArquivoTodo(e.path().string());
        std::vector<EntradaTraceLida> entradas;
        // Every regular file in the test's folder is read as a trace, so the check does not depend
        // on the trace's file name. The entries are decoded first, since a search of the raw bytes
        // could miss the number.
        TraceLeEntradas(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), entradas);
        for (const auto& en : entradas)
            EXPECT_EQ(TraceDadosComoTexto(en).find("4000000000000002"), std::string::npos)
                << en.funcao << " " << en.rotulo;
    }
    // With a table the number must not reach the host under any result type, not just 2015.
    if (comTabela) {
        EXPECT_EQ(Resultado(2021), "******");
        for (const auto& r : host->resultados)
            EXPECT_EQ(r.texto.find("4000000000000002"), std::string::npos) << r.tipoCampo;
    }
    // The gift-card data stay for the next step, and go with the next function's start.
    EXPECT_EQ(std::string(ObtemDadosCartaoPresente()).substr(0, 2), "01");
    // Function 9 is refused, yet the data are gone afterwards: the clearing belongs to the start
    // of a call and does not wait for its function to run.
    EXPECT_EQ(Paga(9, "{ConexaoOffline=1}"), NAVRO_FUNCAO_INVALIDA);
    EXPECT_STREQ(ObtemDadosCartaoPresente(), "");
}
INSTANTIATE_TEST_SUITE_P(Tabela, ConsultaPresenteTest, ::testing::Bool());

// A typed card number goes to the host whole: only the track's number stops at 16.
TEST_F(FluxosCartaoApiTest, GiftCardQueryHandsATypedNumberWhole) {
    const std::string numero = "4000000000000000006";
    Prepara({Com(0, Consulta("0112")), Com(0, RespostaDadosPresente())},
            "ModalidadesPermiteDigitado=669\r\n");
    // The ini key allows typing for function 669, and the first answer chooses it. The number has
    // 19 digits; cut at 16 it would be 4000000000000000 and fail the comparison.
    host->Responde("2").Responde(numero).Responde("1228");
    EXPECT_EQ(Paga(669), 0);
    EXPECT_EQ(Resultado(2015), numero);
}

TEST_F(FluxosCartaoApiTest, GiftCardQueryWithoutGiftDataOrRefused) {
    // Two calls, each with its own consultation. The first is approved but has no record 'A', so
    // there are no data to hand over (-5); the second is refused by the server with message 51
    // (-40).
    Prepara({Com(0, Consulta("0112")), Com(0, Registro('D', B("Sem dados"))),
             Com(0, Consulta("0112")), Com(51, Registro('D', B("Cartao bloqueado")))});
    PassaCartao(*host);
    EXPECT_EQ(Paga(669), -5);
    NovoHost();
    PassaCartao(*host);
    EXPECT_EQ(Paga(669), -40);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "Cartao bloqueado"));
    EXPECT_EQ(Resultado(200), "<nenhum>");
}

TEST_F(FluxosCartaoApiTest, GiftCardDataAreKeptWithinTheirThirtySixCharacters) {
    // 2 + 22 + 12 + 10 = 46 characters. The first 36 are kept, and the balance is read from the 12
    // digits that end there, giving 1234; the ten Y are dropped.
    const std::string longo = "01" + std::string(22, 'X') + "000000001234" + "YYYYYYYYYY";
    Prepara({Com(0, Consulta("0112")), Com(0, Registro('A', B(longo))), Com(0, Consulta("0112")),
             Com(0, Registro('A', B("01" "77")))});
    PassaCartao(*host);
    EXPECT_EQ(Paga(669), 0);
    EXPECT_EQ(Resultado(200), "1234");
    EXPECT_EQ(std::string(ObtemDadosCartaoPresente()), longo.substr(0, 36));
    // A record that ends before the balance gives what came: none.
    NovoHost();
    PassaCartao(*host);
    EXPECT_EQ(Paga(669), 0);
    EXPECT_EQ(Resultado(200), "0");
    EXPECT_STREQ(ObtemDadosCartaoPresente(), "0177");
}

// ---- Debit "Consulta parcelas CDC": the simulation, then the sale starts over ----

TEST_F(FluxosCartaoApiTest, DebitCdcSimulationShowsTheAnswerAndTheSaleStartsOver) {
    // A fixed-width record, so each piece must keep its length, the 14 blanks included. The "03"
    // after "01" is the count that shows up in the message "03 parcelas de".
    const std::string j = "000000100000" "00150" "000000110000" "2801" + std::string(14, ' ') +
                          "01" "03" "0150" "000000036667";
    Prepara({Com(0, Consulta("0015", "0000010000")), Com(0, Registro('J', B(j)))});
    PassaCartao(*host);
    host->Responde("2").Responde("3").RespondeComando(CMD_LE_SENHA, "1234");
    // The simulation does not end the call, so the script needs a way out. The -2 below is this
    // cancelled read, not the outcome of the simulation.
    host->Responde("", COLETA_CANCELA); // the restarted sale: the card read is cancelled
    EXPECT_EQ(Paga(2), -2);
    const auto pedidos = Pedidos();
    // Consultation and simulation only: the restarted sale is cancelled before it sends anything.
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), 39);
    const auto campos = Campos(pedidos[1].quadro);
    ASSERT_GE(campos.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(campos.begin() + 2, campos.begin() + 8),
              (std::vector<std::string>{"1000", kTrilha2, "1234", "", "3", ""}));
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "03 parcelas de"));
    EXPECT_EQ(Resultado(121), "<nenhum>");
}

// ---- Management menu: the top-up management is one of its options ----

TEST_F(FluxosCartaoApiTest, ManagementMenuLeadsToTheTopUpManagement) {
    Prepara({});
    host->Responde("4").Responde("1"); // top-up management, register a password
    host->Responde("", COLETA_CANCELA);
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data()),
              -2);
    const auto menus = host->ChamadasDe(CMD_MENU);
    // Three prompts are answered but only two are menus: "4" and "1" go to the menus, and the
    // cancel ends the password registration at its first prompt.
    ASSERT_EQ(menus.size(), 2u);
    // Ties the scripted "4" to its option: if the menu were renumbered, this check would point to
    // the cause.
    EXPECT_NE(menus[0].dados.find("4:Funcoes Gerenciais Recarga;"), std::string::npos)
        << menus[0].dados;
    EXPECT_NE(menus[1].dados.find("Cadastro de Senha"), std::string::npos) << menus[1].dados;
}

// ---- Plan instalments ----

// The count of the plan instalments stays within the consultation's limits (1 to 12).
TEST_F(FluxosCartaoApiTest, PlanInstalmentsAboveTheLimitAreAskedAgain) {
    Prepara({Com(0, Consulta("0015", "1000000000", "38")), Com(0, RegistrosAprovacao())});
    PassaCartao(*host);
    // The empty answer leaves out the plan code. Then 13 is above the limit, 0 is not a valid
    // count, and 12, the limit itself, is accepted; the two refusals give the two messages below,
    // in that order.
    host->Responde("2").Responde("").Responde("13").Responde("0").Responde("12");
    EXPECT_EQ(Paga(3), 0);
    const auto esperas = host->ChamadasDe(CMD_MENSAGEM_ESPERA);
    ASSERT_EQ(esperas.size(), 2u);
    EXPECT_EQ(esperas[0].dados, "Excede Parcelas");
    EXPECT_EQ(esperas[1].dados, "Numero de Parcelas Invalido");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    const auto campos = Campos(pedidos[1].quadro);
    EXPECT_NE(std::find(campos.begin(), campos.end(), "12"), campos.end());
    // The search finds a field that starts with "CPLANO:", whatever follows it, since rfind from
    // position 0 matches only at the beginning.
    EXPECT_EQ(std::find_if(campos.begin(), campos.end(),
                           [](const std::string& f) { return f.rfind("CPLANO:", 0) == 0; }),
              campos.end()); // no plan code typed: none sent
}

// ---- Every row of the dispatch table ----

// Rows whose function belongs to a module of subsystems 5 to 8: without a module they
// refuse with -3 and prompt nothing.
bool LinhaDeModulo(int32_t c) {
    // Inclusive ranges, a single function being written with both ends equal. A code listed here
    // must have no engine flow: when one gets a flow, the table walk fails until the code leaves
    // this list.
    const std::pair<int32_t, int32_t> faixas[] = {
        {1, 1},     {5, 5},     {12, 12},   {14, 14},   {50, 57},   {150, 150}, {160, 161},
        {252, 256}, {300, 304}, {310, 325}, {400, 412}, {500, 502},
        {530, 594}, {610, 612}, {614, 616}, {622, 641}, {649, 656}, {673, 674}, {702, 703}};
    for (const auto& f : faixas)
        if (c >= f.first && c <= f.second) return true;
    return false;
}
// Engine rows whose flows other work brings: until then they refuse as the module rows do.
bool LinhaAindaSemFluxo(int32_t c) {
    // Looked up only for rows that have neither a flow nor a handler, to tell the expected gaps
    // from a row that lost its flow.
    const std::pair<int32_t, int32_t> faixas[] = {{663, 665}};
    for (const auto& f : faixas)
        if (c >= f.first && c <= f.second) return true;
    return false;
}

TEST_F(FluxosCartaoApiTest, EveryRowStartsItsFlowOrRefusesWithoutPrompting) {
    // No opening is scripted and the calls go off line, so a flow can get no further than its
    // first prompt or its first need of the server.
    Prepara({}, "PermiteTrnCartaoGift=1\r\nDeveColetarCodigoSupervisor=1\r\n", {}, false);
    std::set<int32_t> comFluxo;
    for (const LinhaDespacho& linha : TabelaDespacho()) {
        for (int32_t c = linha.primeiro; c <= linha.ultimo; ++c) {
            SCOPED_TRACE("codigo " + std::to_string(c));
            // A registered module would run its own flow, so the refusal expected of module rows
            // would not apply.
            if (FuncaoModuloRegistrada(c)) continue; // the module's own tests run it
            NovoHost(); // answers nothing: the first prompt is cancelled
            const int32_t r = Paga(c, "{ConexaoOffline=1}{CodigoRedePresente=112}");
            // Checked before the cases part: the category of the row is set even when the function
            // is then refused.
            EXPECT_EQ(ObtemCategoriaFuncao(), linha.categoria);
            const bool motor = linha.fluxo || linha.manipulador;
            if (LinhaDeModulo(c)) {
                EXPECT_FALSE(motor);
            }
            if (!motor) {
                // A row without an engine function must be on one of the two lists, so a new row
                // added without a flow is reported here.
                EXPECT_TRUE(LinhaDeModulo(c) || LinhaAindaSemFluxo(c));
                EXPECT_EQ(r, NAVRO_FUNCAO_INVALIDA);
                EXPECT_TRUE(host->coletas.empty());
                continue;
            }
            // Recorded before the special cases, so that functions ending without a prompt, such
            // as 250, 13 and 606, also count for the final list.
            comFluxo.insert(c);
            if (c == 250) { // the bonus NSU comes in the parameters: another text gives 11
                EXPECT_EQ(r, 11);
                EXPECT_TRUE(host->coletas.empty());
                continue;
            }
            if (c == 13) {
                // No contactless reader on [PayPass] Porta: its flow ends at the first step.
                EXPECT_EQ(r, -100);
                EXPECT_TRUE(host->coletas.empty());
                continue;
            }
            if (c == 606) { // hands the fixed list of voucher networks, asks nothing
                EXPECT_EQ(r, 0);
                EXPECT_TRUE(host->coletas.empty());
                continue;
            }
            if (c == 350 || (c >= 618 && c <= 621)) { // ask the server first: off line, -5
                EXPECT_EQ(r, NAVRO_SEM_COMUNICACAO);
                EXPECT_TRUE(host->erros.empty());
                continue;
            }
            // The flow reached a prompt (the host cancelled it) and did not report success.
            EXPECT_EQ(host->erros.size(), 1u);
            // The single error is the prompt the empty script could not answer. One error and no
            // more shows that the flow stopped at the cancel instead of asking again.
            EXPECT_EQ(r, NAVRO_CANCELADO);
        }
    }
    // The loop sees only the rows the table has, so a row that vanished would pass unnoticed. This
    // fixed list catches it, and a function that gains or loses an engine flow needs its code
    // added or removed here.
    for (int32_t c : {0,   2,   3,   4,   6,   8,   10,  11,  13,  15,  100, 110, 111, 112,
                      113, 114, 115, 116, 151, 152, 200, 201, 202, 203, 210, 211, 212, 213,
                      250, 251, 257, 260, 262, 263, 264, 305, 7,   350, 351, 600, 601, 602,
                      605, 606, 607, 613, 618, 619, 620, 621, 660, 661, 662, 667, 668, 669,
                      670, 671, 672, 680, 700, 701, 999, 1000})
        EXPECT_TRUE(comFluxo.count(c)) << c;
}

} // namespace
