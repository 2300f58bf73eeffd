// What is sent after the host's decision, through the C API against the loopback server:
// the bonus confirmation or undo (message 143) in both of its forms, by function code 250,
// by the resolver after FinalizaTransacaoIntNavroBonus (kept when the answer is lost) and
// at once by the identified form; the records that follow a confirmation (requests 197 and
// 198), kept until answered and never sent for an undone transaction; and the identified
// cancellation on the server its key names.
#include "CliNavro.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/ArmazemCampos.h"
#include "session/EstadoPersistente.h"
#include "engine/Inicializacao.h"
#include "foundation/Lista.h"
#include "foundation/ListasSalvas.h"
#include "foundation/Registro.h"
#include "foundation/biblsalvadados.h"
#include "messages/BaseConexaoTeste.h"
#include "messages/ConfirmacaoBonus.h"
#include "messages/RegistrosPendentes.h"
#include "engine/AuxiliarTrocas.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace servidor;
using namespace trocas;


// Runs bonus decisions, confirmations, undos and identified cancellations through the C API, then
// compares what a scripted loopback server received with what stays stored on disk. A test scripts
// the server's accepts and answers, starts it, points the client at its port, stores a pending
// bonus or an approval with records, and makes the call. Termina() comes before the received
// requests are read. Those requests are reduced to message, request number and field list, in
// arrival order. The documents behind the records live in one map shared by the tests, which the
// fixture empties before each of them.
struct Pedido {
    int mensagem;
    int requisicao;
    std::vector<std::string> campos;
};
// Skips frames whose header cannot be read and message 1 with request 1, the connection opening,
// so the sizes and indexes in the tests count only what follows an opening, however many
// connections were made.
std::vector<Pedido> Pedidos(const ServidorNavroFalso& s) {
    std::vector<Pedido> v;
    for (const auto& r : s.RecebidasSemServico49()) {
        const CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
        if (!c.valido || (c.mensagem == 1 && c.requisicao == 1)) continue;
        v.push_back({c.mensagem, c.requisicao, Campos(r.quadro)});
    }
    return v;
}

// The documents of a banking-correspondent payment.
std::map<int32_t, std::map<int32_t, std::string>> documentos;

class ConfirmacaoPosteriorTest : public BaseConexaoTeste {
  protected:
    void SetUp() override {
        BaseConexaoTeste::SetUp();
        // Pending records outlive a single call, so they are reset before the new document source
        // is registered.
        ReiniciaRegistrosPendentes();
        documentos.clear();
        DocumentosRegistrosPendentes d;
        // The callbacks capture nothing and read the shared map when called, so a test can fill or
        // replace documents after SetUp has run.
        d.quantidade = [] { return static_cast<int32_t>(documentos.size()); };
        d.campo = [](int32_t n, int32_t campo) -> const char* {
            auto doc = documentos.find(n);
            if (doc == documentos.end()) return nullptr;
            auto c = doc->second.find(campo);
            // A missing document or field gives null, while a field present but empty gives an
            // empty string. The pointer belongs to the map's string and holds only until that
            // entry is changed or erased.
            return c == doc->second.end() ? nullptr : c->second.c_str();
        };
        DefineDocumentosRegistrosPendentes(d);
    }
    void TearDown() override {
        ReiniciaRegistrosPendentes();
        BaseConexaoTeste::TearDown();
        // Shut down as at the end of a process: a run repeated in this one starts afresh.
        EncerraCliNavro();
    }
    // A failed ASSERT here leaves only this helper; the calling test goes on with its next line.
    void Configura(const std::string& lista) {
        ConfiguraLista(lista, kIni);
        ASSERT_EQ(DefineDadosVenda(kData, kHora, kCupom, kOperador, "", "", ""), 0);
    }
    void Configura(uint16_t porta) { Configura("127.0.0.1:" + std::to_string(porta)); }
    // Amounts are in cents, so 10000 and 500 are 100,00 and 5,00. The text is copied without a
    // length check and must fit the structure's array with its terminator.
    void BonusPendente(const char* texto, uint32_t codigo = 7) {
        DadosBonus b{};
        b.status = kDecisaoPendente;
        b.CodigoRequisicao = 150;
        std::strcpy(b.NsuBonus, "123456");
        b.valorTotalCupon = 10000;
        b.valorBonus = 500;
        b.codigoBonus = codigo;
        std::strcpy(b.confirmacao, texto);
        // Success is reported as the size of the structure, not as zero.
        ASSERT_EQ(DefineDadosBonus(&b), kTamanhoDadosBonus);
    }
    // Disconnects and reopens the state before reading, so the tests see what was stored and not
    // just what the last call left in memory. It also closes the link, so a later send needs a new
    // connection.
    DadosBonus BonusEmDisco() {
        DesconectaServidor();
        EXPECT_EQ(AbreEstadoLojaTerminal(), 0);
        DadosBonus b{};
        ObtemDadosBonus(&b);
        return b;
    }
    // An approval of the coupon with one record in each list; its sequence.
    uint8_t AprovacaoComRegistros(uint32_t servidorAprovou = 0) {
        // Field 139 is empty here, so the amount comes from the other three: 150,00 less 10,00
        // plus 0,50 is 140,50, sent as 14050. The "0:" prefix of field 137 is sent as a separate
        // "1".
        documentos[1] = {{137, "0:34191790010104351004791020150008"}, {139, ""},
                         {141, "R$ 150,00"}, {142, "10,00"}, {140, "0,50"}, {135, "COD135"}};
        // Field 139 has a value here and is taken as the amount, without its leading zeros: 777.
        // The "1:" prefix is sent as "0".
        documentos[2] = {{137, "1:DOC2"}, {139, "000777"}};
        const std::string dados = "NSU=9";
        // The approval goes in first because the records are then saved under its sequence. The 5
        // is the length of "NSU=9".
        EXPECT_EQ(InsereConfirmacaoPendente(servidorAprovou, 21, 1, dados.data(), 5, "1000", "3", 2,
                                            "", nullptr),
                  0);
        // The first four digits, 2712, come back as the last field of request 198.
        EXPECT_EQ(ArmazenaCampo(37, "27122026"), 0);
        ReiniciaListaRegistrosPendentes(0);
        ReiniciaListaRegistrosPendentes(1);
        // The two digits after the first four characters choose the document, and the rest, "R01",
        // becomes the first field of the request.
        EXPECT_EQ(InsereRegistroPendente("XXXX01R01", 0), 0);
        EXPECT_EQ(InsereRegistroPendente("XXXX02R02", 0), 0);
        EXPECT_EQ(InsereRegistroPendente("XXXX01R03", 1), 0);
        // Saving returns how many records were written, two for list 0 and one for list 1.
        EXPECT_EQ(GravaRegistrosPendentes(0), 2);
        EXPECT_EQ(GravaRegistrosPendentes(1), 1);
        return SequenciaConfirmacoes();
    }
    // Counts the stored records of one sequence and list. The caller owns both the records and the
    // list that the filter returns, so each record is released before the list handle; the stored
    // ones stay, and the count can be repeated.
    static int32_t Salvos(uint8_t sequencia, int32_t lista) {
        Lista* l = FiltraRegistrosListaSalva(sequencia, lista);
        const int32_t n = ListaObtemQuantidade(l);
        for (void* r = ListaObtemPrimeiro(l); r; r = ListaObtemProximo(l))
            RegistroLibera(static_cast<::Registro*>(r));
        ListaDestroiHandle(l);
        return n;
    }
};

// ---- Bonus ----

struct CasoBonus {
    const char* texto;
    uint32_t codigo;
    const char* parametros;
    // The fifth field expected in message 143.
    const char* campo;
};
class NsuBonusTest : public ConfirmacaoPosteriorTest,
                     public ::testing::WithParamInterface<CasoBonus> {};

// Function code 250 undoes the pending bonus of that NSU: values zeroed, message 143, the
// record cleared once answered.
TEST_P(NsuBonusTest, FunctionTwoFiftyUndoesThePendingBonus) {
    const CasoBonus c = GetParam();
    ServidorNavroFalso s;
    // One connection and one request: a second send would find no scripted answer.
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0));
    s.Inicia();
    Configura(s.Porta());
    BonusPendente(c.texto, c.codigo);
    char valor[] = "", parametros[64];
    std::strcpy(parametros, c.parametros);
    EXPECT_EQ(EfetuaPagamentoIntNavro(250, valor, kCupom, kData, kHora, kOperador, parametros), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].mensagem, 143);
    EXPECT_EQ(p[0].requisicao, 150);
    ASSERT_EQ(p[0].campos.size(), 5u);
    EXPECT_EQ(p[0].campos[0], "");
    EXPECT_EQ(p[0].campos[1].rfind("ADM:", 0), 0u);
    // Both amounts go out as zero although 10000 and 500 were stored, because the bonus is being
    // undone.
    EXPECT_EQ(p[0].campos[2], "0");
    EXPECT_EQ(p[0].campos[3], "0");
    EXPECT_EQ(p[0].campos[4], c.campo);
    EXPECT_EQ(BonusEmDisco().status, 0);
    EXPECT_FALSE(ExisteArquivoChave("08", kParTerminal));
}

// With "CNF" in the stored text, that mark is replaced by the decision and the amount, so
// "A;CNF;B" becomes "A;1;0;B". Without it, the bonus code goes in front and the text last:
// "7;1;0;TXT". The 1 means undone. The second case also shows that the parameter's name is matched
// in any letter case.
INSTANTIATE_TEST_SUITE_P(Formas, NsuBonusTest,
                         ::testing::Values(CasoBonus{"A;CNF;B", 7, "{NsuBonus=123456}", "A;1;0;B"},
                                           CasoBonus{"TXT", 7, "{nsubonus=123456}", "7;1;0;TXT"}));

TEST_F(ConfirmacaoPosteriorTest, FunctionTwoFiftyChecksItsTextAndTheRecord) {
    // No server listens on this port, so the zero results below come without any answer from one.
    Configura(PortaFechada());
    BonusPendente("T");
    // Five digits, seven digits, a wrong closing bracket and a null text are refused with 11. A
    // well-formed number that matches no stored bonus returns 0 and leaves the record pending.
    EXPECT_EQ(TrataNsuBonus("{NsuBonus=12345}"), 11);
    EXPECT_EQ(TrataNsuBonus("{NsuBonus=1234567}"), 11);
    EXPECT_EQ(TrataNsuBonus("{NsuBonus=123456]"), 11);
    EXPECT_EQ(TrataNsuBonus(nullptr), 11);
    EXPECT_EQ(TrataNsuBonus("{NsuBonus=654321}"), 0);
    EXPECT_EQ(BonusEmDisco().status, kDecisaoPendente);
    DadosBonus b = BonusEmDisco();
    // A bonus already decided, either way, is not undone by function 250: the call returns 0, and
    // the status and the 500 cents stay as they were.
    for (int32_t decidido : {kDecisaoConfirma, kDecisaoDesfaz}) {
        b.status = decidido;
        ASSERT_EQ(DefineDadosBonus(&b), kTamanhoDadosBonus);
        EXPECT_EQ(TrataNsuBonus("{NsuBonus=123456}"), 0);
        EXPECT_EQ(BonusEmDisco().status, decidido);
        EXPECT_EQ(BonusEmDisco().valorBonus, 500u);
    }
}

// The decision is sent by the resolver; a lost answer keeps it for the next call.
TEST_F(ConfirmacaoPosteriorTest, ADecidedBonusIsSentAgainUntilAnswered) {
    ServidorNavroFalso s;
    // The link closes after the request arrives but before an answer, so the client cannot know
    // whether the decision was taken.
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Fecha();
    s.Aceita().Recebe().Responde(Com(0));
    s.Inicia();
    Configura(s.Porta());
    BonusPendente("T");
    char total[] = "R$ 120,00", bonus[] = "3,00";
    FinalizaTransacaoIntNavroBonus(1, kCupom, kData, kHora, total, bonus);
    DadosBonus b = BonusEmDisco();
    EXPECT_EQ(b.status, kDecisaoConfirma);
    // The final amount given by the host, 3,00, replaces the 500 cents stored while the bonus was
    // pending.
    EXPECT_EQ(b.valorBonus, 300u);
    FinalizaTransacaoIntNavroBonus(1, kCupom, kData, kHora, total, bonus);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 2u);
    // The repeat carries the same content as the first send. In "7;0;300;T" the 0 means confirmed,
    // and "R$ 120,00" has become 12000.
    for (const auto& q : p) {
        EXPECT_EQ(q.mensagem, 143);
        EXPECT_EQ(q.campos.at(3), "12000");
        EXPECT_EQ(q.campos.at(4), "7;0;300;T");
    }
    EXPECT_EQ(BonusEmDisco().status, 0);
}

// Decision 9 closes the bonus without a message: the server has no scripted steps and must receive
// nothing, yet the record and its file are gone.
TEST_F(ConfirmacaoPosteriorTest, ABonusClosedByTheBackOfficeIsClearedUnsent) {
    ServidorNavroFalso s;
    s.Inicia();
    Configura(s.Porta());
    BonusPendente("T");
    char total[] = "1,00", bonus[] = "1,00";
    FinalizaTransacaoIntNavroBonus(9, kCupom, kData, kHora, total, bonus);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    EXPECT_TRUE(s.RecebidasSemServico49().empty());
    EXPECT_EQ(BonusEmDisco().status, 0);
    EXPECT_FALSE(ExisteArquivoChave("08", kParTerminal));
}

TEST_F(ConfirmacaoPosteriorTest, TheIdentifiedBonusIsSentAtOnceAndLeavesTheStoredOne) {
    ServidorNavroFalso s;
    // The answer 4 is returned to the caller as it came.
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(4));
    s.Inicia();
    Configura(s.Porta());
    BonusPendente("T");
    char total[] = "50,00", bonus[] = "1,50", dados[] = "IDENT;CNF;X";
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavroBonus(0, kCupom, kData, kHora, total, bonus,
                                                      dados),
              4);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].mensagem, 143);
    EXPECT_EQ(p[0].requisicao, 243);
    EXPECT_EQ(p[0].campos.at(3), "5000");
    // "CNF" is replaced by "1;150": undone, but with the amount kept, unlike function 250, which
    // sends zeros.
    EXPECT_EQ(p[0].campos.at(4), "IDENT;1;150;X");
    const DadosBonus b = BonusEmDisco();
    EXPECT_EQ(b.status, kDecisaoPendente);
    EXPECT_STREQ(b.NsuBonus, "123456");
}

// ---- Records after a confirmation ----

TEST_F(ConfirmacaoPosteriorTest, AfterTheConfirmationListZeroGoesThenListOne) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0));
    // The confirmation, two records of list 0 and one of list 1 share a single connection.
    s.Recebe().Responde(Com(0)).Recebe().Responde(Com(0)).Recebe().Responde(Com(0));
    s.Inicia();
    Configura(s.Porta());
    const uint8_t sequencia = AprovacaoComRegistros();
    // A record saved under another sequence belongs to another transaction.
    const uint8_t outra = static_cast<uint8_t>(sequencia + 7);
    ::Registro* estranho = RegistroCria(kRegistroTipoVazio);
    RegistroInsereCampo(estranho, 0, 3, "R99");
    RegistroInsereCampo(estranho, 1, 5, "0:999");
    // The foreign record goes into list 0 as well, so only its sequence keeps it from being sent.
    // The list does not take over the caller's record, which is released afterwards.
    ASSERT_GT(InsereRegistroListaSalva(estranho, outra, 0), 0);
    RegistroLibera(estranho);
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    EXPECT_EQ(Salvos(outra, 0), 1);
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0].mensagem, 130);
    EXPECT_EQ(p[1].requisicao, 197);
    EXPECT_EQ(p[1].campos, (std::vector<std::string>{"R01", "", "14050", "1",
                                                     "34191790010104351004791020150008"}));
    EXPECT_EQ(p[2].requisicao, 197);
    EXPECT_EQ(p[2].campos, (std::vector<std::string>{"R02", "", "777", "0", "DOC2"}));
    EXPECT_EQ(p[3].requisicao, 198);
    EXPECT_EQ(p[3].campos, (std::vector<std::string>{"R03", "", "COD135", "1",
                                                     "34191790010104351004791020150008",
                                                     "2712"}));
    EXPECT_EQ(Salvos(sequencia, 0), 0);
    EXPECT_EQ(Salvos(sequencia, 1), 0);
}

TEST_F(ConfirmacaoPosteriorTest, ALostLinkKeepsTheRecordsForTheNextRun) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0));
    // R01 is answered; the link closes on R02 before its answer.
    s.Recebe().Responde(Com(0)).Recebe().Fecha();
    s.Aceita().Recebe().Responde(Com(0)).Recebe().Responde(Com(0));
    s.Inicia();
    Configura(s.Porta());
    const uint8_t sequencia = AprovacaoComRegistros();
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    // The confirmation was answered and leaves the table even though its records are still
    // waiting. R02 stays in list 0, and list 1 was not reached.
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    EXPECT_EQ(Salvos(sequencia, 0), 1);
    EXPECT_EQ(Salvos(sequencia, 1), 1);
    // A new coupon does not drop them.
    char outro[] = "C124";
    ASSERT_EQ(DefineDadosVenda(kData, kHora, outro, kOperador, "", "", ""), 0);
    FinalizaTransacaoIntNavroCuponFiscal(1, outro, kData, kHora);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    // Confirmation, R01 and the lost R02, then on the new link R02 again and the record of list 1.
    // R01 was answered and is not repeated.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[3].requisicao, 197);
    EXPECT_EQ(p[3].campos.at(0), "R02");
    EXPECT_EQ(p[4].requisicao, 198);
    EXPECT_EQ(Salvos(sequencia, 0), 0);
    EXPECT_EQ(Salvos(sequencia, 1), 0);
}

TEST_F(ConfirmacaoPosteriorTest, AnUndoneTransactionsRecordsAreNeverSent) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0));
    s.Inicia();
    Configura(s.Porta());
    const uint8_t sequencia = AprovacaoComRegistros();
    // Decision 0 undoes: message 131 goes out and the saved records of both lists are dropped.
    FinalizaTransacaoIntNavroCuponFiscal(0, kCupom, kData, kHora);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].mensagem, 131);
    EXPECT_EQ(Salvos(sequencia, 0), 0);
    EXPECT_EQ(Salvos(sequencia, 1), 0);
}

TEST_F(ConfirmacaoPosteriorTest, RecordsThatCannotBeSentAreNotAddedOrSent) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0));
    s.Inicia();
    Configura(s.Porta());
    // Document 1 has an amount but nothing after "0:". Document 2 has a number, but 100 less 200
    // gives a negative amount.
    documentos[1] = {{137, "0:"}, {139, "100"}};
    documentos[2] = {{137, "0:123"}, {141, "100"}, {142, "200"}};
    const std::string dados = "NSU=9";
    ASSERT_EQ(InsereConfirmacaoPendente(0, 21, 1, dados.data(), 5, "1000", "3", 2, "", nullptr), 0);
    ReiniciaListaRegistrosPendentes(0);
    // Refused in turn: document 0, a document that does not exist, a number with a letter in it,
    // no text after the number, a negative amount and a list other than 0 and 1.
    EXPECT_EQ(InsereRegistroPendente("XXXX00R01", 0), -1);
    EXPECT_EQ(InsereRegistroPendente("XXXX03R01", 0), -1);
    EXPECT_EQ(InsereRegistroPendente("XXXX1xR01", 0), -1);
    EXPECT_EQ(InsereRegistroPendente("XXXX01", 0), -1);
    EXPECT_EQ(InsereRegistroPendente("XXXX02R01", 0), -1); // negative value
    EXPECT_EQ(InsereRegistroPendente("XXXX01R01", 2), -1);
    EXPECT_EQ(InsereRegistroPendente("XXXX01R01", 0), 0); // document of 2 bytes
    EXPECT_EQ(QuantidadeRegistrosPendentes(0), 1);
    EXPECT_EQ(GravaRegistrosPendentes(0), 1);
    // The record with the empty document number was accepted and saved, but it is left out when
    // its turn comes and is removed, so it does not wait for a later run.
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].mensagem, 130);
    EXPECT_EQ(Salvos(SequenciaConfirmacoes(), 0), 0);
}

// ---- Identified cancellation ----

// The oldest approval leaves a full table with the records it never got to send: its
// sequence comes back with a later transaction, which must not carry them.
TEST_F(ConfirmacaoPosteriorTest, AnApprovalDroppedFromAFullTableTakesItsRecordsAlong) {
    Configura(PortaFechada());
    const uint8_t sequencia = AprovacaoComRegistros();
    const std::string dados = "NSU=X";
    // Starts at 1 because the approval with records already takes one place; the loop fills the
    // table exactly, and nothing has been dropped yet.
    for (int32_t i = 1; i < kMaximoConfirmacoes; ++i)
        ASSERT_EQ(InsereConfirmacaoPendente(0, 21, 1, dados.data(), 5, "1", "3", 2, "", nullptr),
                  0);
    EXPECT_EQ(Salvos(sequencia, 0), 2);
    // One approval too many: the count stays at the maximum, and the oldest leaves with its
    // records from both lists.
    ASSERT_EQ(InsereConfirmacaoPendente(0, 21, 1, dados.data(), 5, "1", "3", 2, "", nullptr), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), kMaximoConfirmacoes);
    EXPECT_EQ(Salvos(sequencia, 0), 0);
    EXPECT_EQ(Salvos(sequencia, 1), 0);
}

// The records that follow a confirmation go to the server that approved it, also when the
// link to it was lost and another server is in use by the time they are sent again.
TEST_F(ConfirmacaoPosteriorTest, RecordsSentAgainGoToTheServerThatApproved) {
    ServidorNavroFalso primeiro, segundo;
    primeiro.Aceita().RespondeAbertura(Abertura());
    // The second server answers the confirmation and closes on the first record, so both records
    // of list 0 stay stored.
    segundo.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(0)).Recebe().Fecha();
    segundo.Aceita().RespondeAbertura(Abertura());
    for (int k = 0; k < 3; ++k)
        segundo.Recebe().Responde(Com(0));
    primeiro.Inicia();
    segundo.Inicia();
    Configura("127.0.0.1:" + std::to_string(primeiro.Porta()) +
              ";127.0.0.1:" + std::to_string(segundo.Porta()));
    // The 1 is the position, counted from zero, of the approving server in the configured list.
    const uint8_t sequencia = AprovacaoComRegistros(1);
    FinalizaTransacaoIntNavroCuponFiscal(1, kCupom, kData, kHora);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    ASSERT_EQ(Salvos(sequencia, 0), 2);
    // Puts the first server in use on purpose; sending the stored records must still go back to
    // the second.
    ASSERT_EQ(ConectaServidorNavro(0, 0, 3), 0);
    EXPECT_EQ(DescarregaMensagens(), 0);
    ASSERT_TRUE(primeiro.Termina()) << primeiro.Falha();
    ASSERT_TRUE(segundo.Termina()) << segundo.Falha();
    EXPECT_TRUE(Pedidos(primeiro).empty());
    const auto p = Pedidos(segundo);
    // The confirmation and the unanswered record, then the three records sent over the second
    // connection.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].mensagem, 130);
    EXPECT_EQ(p[2].requisicao, 197);
    EXPECT_EQ(p[3].requisicao, 197);
    EXPECT_EQ(p[4].requisicao, 198);
    EXPECT_EQ(Salvos(sequencia, 0), 0);
    EXPECT_EQ(Salvos(sequencia, 1), 0);
}

TEST_F(ConfirmacaoPosteriorTest, TheIdentifiedCancellationReachesTheServerOfItsKey) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(5, servidor::Registro('D', B("NEGADA"))));
    s.Inicia();
    Configura("127.0.0.1:" + std::to_string(PortaFechada()) + ";127.0.0.1:" +
              std::to_string(s.Porta()));
    // The part after the semicolon is the server's position in the list, here the second, and only
    // "CHAVE77" is sent.
    char chave[] = "CHAVE77;1";
    EXPECT_EQ(CancelamentoIdentificadoNavro(kCupom, kData, kHora, kOperador, chave), 5);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].requisicao, 58);
    ASSERT_GE(p[0].campos.size(), 3u);
    EXPECT_EQ(p[0].campos[2], "CHAVE77");

    // Position 0 is the closed port, so the same key now ends in -5 instead of moving on to the
    // server that listens.
    host->RespondeComando(CMD_MENSAGEM_ESPERA, "");
    char outra[] = "CHAVE77;0";
    EXPECT_EQ(CancelamentoIdentificadoNavro(kCupom, kData, kHora, kOperador, outra), -5);
}

} // namespace
