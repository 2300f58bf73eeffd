// The direct exchanges and service exports through the C API against the loopback server:
// the raw request with card-data markers, the reply records handed over, the pending
// confirmation it leaves; the service exchanges, the parameter query, the sales flash, the
// bonus and promotion registrations, the key-store erasure, the exports that lead into
// modules, and every new export before configuration and with bad arguments.
#include "CliNavro.h"
#include "engine/ConfiguracaoNavro.h"
#include "engine/TrocaDireta.h"
#include "session/EstadoPersistente.h"
#include "session/SenhaRetida.h"
#include "engine/Inicializacao.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/biblsalvadados.h"
#include "messages/AuxiliarRespostas.h"
#include "messages/BaseConexaoTeste.h"
#include "messages/MarcasCartao.h"
#include "messages/ServicosDiretos.h"
#include "engine/AuxiliarTrocas.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace aux;
using namespace trocas;

const std::string kTrilha2 = "4000000000000002=28121010000";

// The requests after the opening exchanges.
std::vector<CabecalhoRequisicao> Pedidos(const ServidorNavroFalso& s) {
    std::vector<CabecalhoRequisicao> v;
    for (const auto& r : s.RecebidasSemServico49()) {
        CabecalhoRequisicao c = LeCabecalhoRequisicao(r);
        // Drops the openings (message 1, request 1) and frames that did not parse. An undo carries
        // message 2, so it stays in the list.
        if (c.valido && !(c.mensagem == 1 && c.requisicao == 1)) v.push_back(c);
    }
    return v;
}
std::vector<std::string> CamposDe(const CabecalhoRequisicao& c) {
    // Campos reads a whole frame, while c.dados starts after the header; 30 zero bytes fill that
    // place so the first field comes out right.
    Bytes quadro(30, 0);
    quadro.insert(quadro.end(), c.dados.begin(), c.dados.end());
    return Campos(quadro);
}
// The first n fields.
std::vector<std::string> Primeiros(const CabecalhoRequisicao& c, std::size_t n) {
    auto v = CamposDe(c);
    // A request with fewer fields gives a shorter list, not padding, so tests check the size
    // before they index.
    if (v.size() > n) v.resize(n);
    return v;
}
std::string TextoNaPalavra(const CabecalhoRequisicao& c) {
    std::string t;
    // The header word is an offset into the data. The text runs to the next zero byte or to the
    // end of the data, and a word past the end gives an empty text.
    for (std::size_t i = c.palavra; i < c.dados.size() && c.dados[i]; ++i)
        t.push_back(static_cast<char>(c.dados[i]));
    return t;
}

// Each test begins with no held PIN data, no list of totals or products left over, and no stored
// card markers, because those live outside the fixture. Tests script the loopback server, start
// it, and only then configure the library with its port.
class TrocaDiretaTest : public BaseConexaoTeste {
  protected:
    void SetUp() override {
        BaseConexaoTeste::SetUp();
        ReiniciaServicosDiretos();
        ReiniciaTrocaDireta();
        LiberaMarcasDadosCartao();
    }
    void TearDown() override {
        // Marker values are freed here as well as in SetUp, so card data stored by a test does not
        // stay in memory for other suites.
        LiberaMarcasDadosCartao();
        BaseConexaoTeste::TearDown();
    }
    void Configura(uint16_t porta) {
        ConfiguraLista("127.0.0.1:" + std::to_string(porta), kIni);
        // A failed ASSERT leaves this helper, not the test that called it; the test then goes on
        // without sale data.
        ASSERT_EQ(DefineDadosVenda(kData, kHora, kCupom, kOperador, "", "", ""), 0);
    }
    // One exchange after the opening.
    void Servidor(ServidorNavroFalso& s, GeradorResposta resposta) {
        // Scripts one connection that carries the opening and a single exchange. Tests that need a
        // second connection, no reply or no request at all write their own script. The port is
        // read once the server is started.
        s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(std::move(resposta));
        s.Inicia();
        Configura(s.Porta());
    }
    // The data come by value because the export takes a writable pointer. Their length is passed
    // apart, so zero bytes inside the text survive as field separators, and the size of rx is the
    // capacity the library is told.
    int32_t Direto(int16_t rede, int16_t funcao, int16_t offset, std::string dados,
                   std::vector<char>& rx, uint16_t* codigo, int16_t tipo = 0) {
        return EnviaRecebeNavroDireto(rede, funcao, offset, dados.data(),
                                      static_cast<int16_t>(dados.size()), rx.data(),
                                      static_cast<int16_t>(rx.size()), codigo, 30, kCupom,
                                      kData, kHora, kOperador, tipo);
    }
};

// ---- The direct exchange ----

TEST_F(TrocaDiretaTest, RefusedNetworksAnswerElevenWithoutConnecting) {
    ServidorNavroFalso s;
    s.Inicia();
    Configura(s.Porta());
    std::vector<char> rx(64);
    // Starts at 7 so that the last check can show that a refusal leaves the caller's code
    // untouched.
    uint16_t codigo = 7;
    struct Caso {
        int16_t rede, funcao;
    };
    // Function 20 is refused for each listed network, the negative one included. Network 0 is
    // refused here with function 11, while the next test shows it accepted with function 10.
    for (Caso c : {Caso{1, 20}, Caso{4, 20}, Caso{5, 20}, Caso{6, 20}, Caso{9, 20}, Caso{13, 20},
                   Caso{125, 20}, Caso{0, 11}, Caso{-3, 20}})
        EXPECT_EQ(Direto(c.rede, c.funcao, 0, "x", rx, &codigo), 11) << c.rede << "/" << c.funcao;
    ASSERT_TRUE(s.Termina()) << s.Falha();
    // Not even an opening arrived, so the refusal comes before the connection.
    EXPECT_TRUE(s.RecebidasSemServico49().empty());
    EXPECT_EQ(codigo, 7);
}

TEST_F(TrocaDiretaTest, NetworkZeroWithFunctionTenSendsAnEmptyFirstField) {
    ServidorNavroFalso s;
    Servidor(s, Com(0, {}));
    std::vector<char> rx(64);
    uint16_t codigo = 7;
    // The explicit length 8 counts both zero bytes (3 + 1 + 3 + 1). Without it the string would
    // end at "ABC" and the second field would be lost.
    EXPECT_EQ(Direto(0, 10, 0, std::string("ABC\0DEF\0", 8), rx, &codigo), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].requisicao, 10);
    const auto campos = Primeiros(p[0], 4);
    ASSERT_EQ(campos.size(), 4u);
    EXPECT_EQ(campos[0], "");
    // The library puts its own field, starting with "ADM:", between the network and the caller's
    // data.
    EXPECT_EQ(campos[1].rfind("ADM:", 0), 0u);
    EXPECT_EQ(campos[2], "ABC");
    EXPECT_EQ(campos[3], "DEF");
    EXPECT_EQ(codigo, 0);
}

// Markers before the card data move it: the header word follows them. An empty value
// removes its marker; a marker in other case is not one.
TEST_F(TrocaDiretaTest, MarkersAreReplacedAndTheHeaderWordPointsAtTheCard) {
    ServidorNavroFalso s;
    Servidor(s, Com(0, {}));
    GuardaValorMarcaCartao(7, kTrilha2.c_str());
    // Marker 14 gets an empty value, so "A<NumeroCartao>B" shrinks to "AB". Marker 7 gets the
    // track that replaces "<Trilha2>".
    GuardaValorMarcaCartao(14, "");
    const std::string dados = std::string("A<NumeroCartao>B\0", 17) + "<trilha2>" + '\0' +
                              "<Trilha2>" + '\0' + "<Trilha2>" + '\0';
    // The search is case-sensitive, so it skips "<trilha2>" and gives 27: 17 bytes for the first
    // field and 10 for the second. After replacement the first field takes 3 bytes, so the card
    // data start 13 bytes into the caller's part, and the header word has to follow that move.
    const int16_t offset = static_cast<int16_t>(dados.find("<Trilha2>"));
    std::vector<char> rx(64);
    uint16_t codigo = 0;
    EXPECT_EQ(Direto(112, 240, offset, dados, rx, &codigo), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    // The second field is the library's own and is compared with itself, which leaves the other
    // five to be checked. Both correct markers are replaced, not just the one at the offset.
    EXPECT_EQ(Primeiros(p[0], 6), (std::vector<std::string>{
                                      "112", Primeiros(p[0], 2)[1], "AB", "<trilha2>", kTrilha2,
                                      kTrilha2}));
    EXPECT_EQ(TextoNaPalavra(p[0]), kTrilha2);
}

TEST_F(TrocaDiretaTest, OtherRecordsAreCopiedAsReceivedUntilOneDoesNotFit) {
    const Bytes a = Registro('A', B("abc"));
    const Bytes x = RegistroX('Q', B("018xyz"));
    ServidorNavroFalso s;
    // The '3' and 'Z' records are mixed in to show that they are not handed to the caller; the 'A'
    // and 'X' records around them must end up side by side.
    Servidor(s, Com(0, Registro('3', B("BLOCO")) + a + Registro('Z', B("CONF")) + x +
                           Registro('B', B("defgh"))));
    // Room for the first two copied records plus 3 bytes, which is too little for the 'B' record
    // with its 5 data bytes.
    std::vector<char> rx(a.size() + x.size() + 3);
    uint16_t codigo = 9;
    EXPECT_EQ(Direto(112, 240, 0, "x", rx, &codigo), -500);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    // What was copied before the overflow stays in the buffer, and the reply code is set too, even
    // though the call gives -500.
    EXPECT_EQ(Bytes(rx.begin(), rx.begin() + static_cast<long>(a.size() + x.size())), a + x);
    EXPECT_EQ(codigo, 0);
    // Not function 21: the '3' record is not held.
    EXPECT_EQ(SenhaRetidaAtual().retida, 0);
}

TEST_F(TrocaDiretaTest, FunctionTwentyOneHoldsThePinDataForThePinRead) {
    ServidorNavroFalso s;
    Servidor(s, Com(0, Registro('3', B(std::string(60, 'K')))));
    std::vector<char> rx(64);
    uint16_t codigo = 9;
    // The account is the last field and has no closing zero byte, so its end comes from the length
    // of the data. It must still be held as a proper terminated string.
    EXPECT_EQ(Direto(112, 21, 0, std::string("X\0", 2) + "1234567890123456", rx, &codigo), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const SenhaRetida& r = SenhaRetidaAtual();
    EXPECT_EQ(r.retida, 1);
    EXPECT_EQ(r.tamanhoBloco, 60);
    // Compares the first 52 bytes of the held block; the size above still reports all 60 received.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.bloco), 52), std::string(52, 'K'));
    EXPECT_STREQ(r.conta, "1234567890123456");
}

// The host's PIN read: what it was given, and a block.
std::string chaveLida, contaLida;
int32_t CLINAVRO_CALL LeSenhaHost(char* chave, char* conta, char* bloco,
                                  FuncaoVerificaInterrupcaoPinPad, char*) {
    // Records what the library passes, with a null read as empty text, so the test can tell
    // whether the held key block and account reached the host.
    chaveLida = chave ? chave : "";
    contaLida = conta ? conta : "";
    // Writes 16 characters and the terminator, so the caller's buffer needs at least 17 bytes.
    if (bloco) std::strcpy(bloco, "0123456789ABCDEF");
    return 0x4400;
}

// The PIN read after the exchange takes the account and key block the reply left.
TEST_F(TrocaDiretaTest, TheHeldPinDataServeThePinReadWithoutAKey) {
    ServidorNavroFalso s;
    Servidor(s, Com(0, Registro('3', B(std::string(52, 'K')))));
    ASSERT_EQ(ConfiguraIntPinPad(nullptr, nullptr, nullptr, LeSenhaHost, nullptr, nullptr), 0);
    char bloco[17] = {};
    char vazio[] = "";
    // An empty key is refused while no PIN data are held. The same call succeeds after the
    // exchange, which shows that the key comes from the reply.
    EXPECT_EQ(LeSenhaDireto(vazio, bloco), -1); // nothing held yet
    std::vector<char> rx(64);
    uint16_t codigo = 9;
    ASSERT_EQ(Direto(112, 21, 0, std::string("X\0", 2) + "1234567890123456", rx, &codigo), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    EXPECT_EQ(LeSenhaDireto(vazio, bloco), 0);
    EXPECT_STREQ(bloco, "0123456789ABCDEF");
    EXPECT_EQ(chaveLida, std::string(52, 'K'));
    EXPECT_EQ(contaLida, "1234567890123456");
    // Takes the host's function out again, so that later tests do not read PINs through it.
    ConfiguraIntPinPad(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The reply has a 'Z' record or not, tipo is the last argument of the direct call, codigo is the
// server's reply code, and registros is the number of confirmations expected afterwards.
struct CasoPendente {
    bool comZ;
    int16_t tipo;
    uint8_t codigo;
    int32_t registros;
};
class PendenteDiretoTest : public TrocaDiretaTest,
                           public ::testing::WithParamInterface<CasoPendente> {};

// An approval with 'Z' kept as pending leaves one confirmation record; otherwise the
// unanswered request of the server is gone after the reply.
TEST_P(PendenteDiretoTest, TheReplyDecidesWhatStaysPending) {
    const CasoPendente c = GetParam();
    ServidorNavroFalso s;
    // Without 'Z' the reply still carries an 'A' record, so the case differs in the confirmation
    // data and not in being empty.
    Servidor(s, Com(c.codigo, c.comZ ? Registro('Z', B("CONF-9")) : Registro('A', B("a"))));
    std::vector<char> rx(64);
    uint16_t codigo = 0;
    // The result is not negative even for reply code 5: a refusal by the server is reported
    // through the code, not as a failed call.
    EXPECT_GE(Direto(55, 240, 0, "x", rx, &codigo, c.tipo), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    EXPECT_EQ(QuantidadeConfirmacoes(), c.registros);
    // The request kept under key "0300" is removed once any of these replies arrives, approved or
    // not.
    EXPECT_FALSE(ExisteArquivoChave("0300", kParTerminal));
    if (c.registros) {
        RegistroConfirmacao r;
        ASSERT_GT(ObtemConfirmacao(&r, 0), 0);
        EXPECT_STREQ(reinterpret_cast<const char*>(r.dados), "CONF-9");
        EXPECT_EQ(r.CodigoRequisicao, 240);
        // The record is tied to the request it confirms through its code 240 and network 55, as
        // passed to the call.
        EXPECT_EQ(r.tipoPagamento, 9u);
        EXPECT_EQ(r.rede, 55u);
    }
}

// The first case meets all three conditions: a 'Z' record, tipo 1 and code 0. Each of the others
// breaks one of them and must leave no confirmation.
INSTANTIATE_TEST_SUITE_P(Respostas, PendenteDiretoTest,
                         ::testing::Values(CasoPendente{true, 1, 0, 1},
                                           CasoPendente{false, 1, 0, 0},
                                           CasoPendente{true, 0, 0, 0},
                                           CasoPendente{true, 1, 5, 0}));

// The store fails once the request reached the server: the approval cannot be recorded, so
// the call fails, hands nothing of the approval over and keeps the request to be undone.
TEST_F(TrocaDiretaTest, AnApprovalThatCannotBeRecordedFailsAndKeepsTheRequestToUndo) {
    ServidorNavroFalso s;
    FalhasArquivoTeste falhas{0, nullptr, nullptr};
    s.Aceita()
        .RespondeAbertura(Abertura())
        .Recebe()
        .Responde([&](const RequisicaoDecodificada& req) {
            // The failures are switched on from inside the reply, when the request has already
            // been stored and sent. Set any earlier, they would also hit the storing of the
            // request, which this test needs on disk.
            ArquivoDefineFalhasTeste(&falhas);
            return MontaRespostaV1(req, 0, Registro('Z', B("CONF-9")) + Registro('A', B("abc")));
        });
    // A second connection, without an opening, serves the undo that follows.
    s.Aceita().Recebe().Responde(Com(0));
    s.Inicia();
    Configura(s.Porta());
    // The filler 0x55 is not the letter 'a', so counting 'a' further down shows whether the "abc"
    // record was copied.
    std::vector<char> rx(64, '\x55');
    uint16_t codigo = 7;
    const int32_t r = Direto(55, 240, 0, "x", rx, &codigo, 1);
    // Switched off before the checks: the undo below has to work on the store, and the pointer
    // must not outlive the local variable.
    ArquivoDefineFalhasTeste(nullptr);
    EXPECT_EQ(r, -30);
    // The code keeps its 7, so a caller cannot take the lost approval for a success.
    EXPECT_EQ(codigo, 7);
    EXPECT_EQ(std::count(rx.begin(), rx.end(), 'a'), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    // The request survives under "0300" with no confirmation beside it; that pair of facts is what
    // makes the next call undo it.
    EXPECT_TRUE(ExisteArquivoChave("0300", kParTerminal));
    // The next call undoes it with the server.
    EXPECT_EQ(DescarregaMensagens(), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].mensagem, 2);
    // The undo repeats the request code of the sale with message 2, and the stored copy goes once
    // the server has answered.
    EXPECT_EQ(p[1].requisicao, 240);
    EXPECT_FALSE(ExisteArquivoChave("0300", kParTerminal));
}

// A request code past one byte is never sent: nothing can stay behind to settle with a
// pending record that would keep only its low byte.
TEST_F(TrocaDiretaTest, AFunctionCodePastOneByteIsNotSentNorKept) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Inicia();
    Configura(s.Porta());
    std::vector<char> rx(64);
    uint16_t codigo = 7;
    // 300 is 0x12C, and its low byte alone would be 44, a different request. The call fails
    // instead of sending or storing that.
    EXPECT_LT(Direto(55, 300, 0, "x", rx, &codigo, 1), 0);
    DesconectaServidor();
    ASSERT_TRUE(s.Termina()) << s.Falha();
    EXPECT_TRUE(Pedidos(s).empty());
    EXPECT_FALSE(ExisteArquivoChave("0300", kParTerminal));
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

TEST_F(TrocaDiretaTest, DataThatDoNotFitAreRefusedBeforeAnythingIsSent) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Inicia();
    Configura(s.Porta());
    std::vector<char> rx(64);
    uint16_t codigo = 0;
    // 2040 bytes of data are refused, and so are 2000: the limit covers the whole request with the
    // fields the library adds, not the caller's data alone.
    EXPECT_EQ(Direto(112, 240, 0, std::string(2040, 'd'), rx, &codigo), -100);
    // The trailer no longer fits.
    EXPECT_EQ(Direto(112, 240, 0, std::string(2000, 'd'), rx, &codigo), -100);
    // The card offset 5 lies past the end of 3 bytes of data.
    EXPECT_EQ(Direto(112, 240, 5, "abc", rx, &codigo), -100);
    char dados[] = "abc";
    EXPECT_EQ(EnviaRecebeNavroDireto(112, 240, 0, dados, -1, rx.data(), 64, &codigo, 30, kCupom,
                                     kData, kHora, kOperador, 0),
              -100);
    // Values that would make the request outgrow the buffer.
    const std::string longa(2040, '7');
    // The data are a 9-byte marker that passes a check on their own length; its value of 2040
    // bytes makes the request too long. The size therefore has to be checked again during the
    // replacement.
    GuardaValorMarcaCartao(7, longa.c_str());
    EXPECT_EQ(Direto(112, 240, 0, "<Trilha2>", rx, &codigo), -100);
    DesconectaServidor();
    ASSERT_TRUE(s.Termina()) << s.Falha();
    EXPECT_TRUE(Pedidos(s).empty());
    // A refused call must leave no stored request, or the next one would undo something the server
    // did not receive.
    EXPECT_FALSE(ExisteArquivoChave("0300", kParTerminal));
}

// ---- Service exchanges ----

TEST_F(TrocaDiretaTest, TheDirectServiceFormWithoutWaitReturnsAtOnce) {
    ServidorNavroFalso s;
    // The script receives the request and sends no reply, so the call can succeed only if it does
    // not wait for one.
    s.Aceita().RespondeAbertura(Abertura()).Recebe();
    s.Inicia();
    Configura(s.Porta());
    char dados[] = "SERV";
    std::vector<char> rx(64);
    uint16_t codigo = 3;
    EXPECT_EQ(EnviaRecebeNavServicos(-1, dados, 4, rx.data(), 64, &codigo, 0, kCupom, kData,
                                     kHora, kOperador),
              0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    // Network -1 selects the direct form, sent as request 255. Other tests pass network 7 and get
    // request 80, with a different set of fields.
    EXPECT_EQ(p[0].requisicao, 255);
    const auto campos = CamposDe(p[0]);
    ASSERT_EQ(campos.size(), 3u);
    EXPECT_EQ(campos[0], "");
    EXPECT_EQ(campos[2], "SERV");
    // With a wait of 0 no reply is read, so the caller's code keeps its initial 3.
    EXPECT_EQ(codigo, 3);
}

TEST_F(TrocaDiretaTest, TheDirectServiceFormCopiesTheRawReply) {
    const Bytes registros = Registro('A', B("abc")) + Registro('B', B("de"));
    ServidorNavroFalso s;
    Servidor(s, Com(4, registros));
    char dados[] = "S";
    // The buffer is smaller than the first record. Unlike the direct exchange, which stops at a
    // whole record, this form cuts the raw bytes at 5 and returns the number copied.
    std::vector<char> rx(5);
    uint16_t codigo = 0;
    EXPECT_EQ(EnviaRecebeNavServicos(-1, dados, 1, rx.data(), 5, &codigo, 5, kCupom, kData,
                                     kHora, kOperador),
              5);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    EXPECT_EQ(Bytes(rx.begin(), rx.end()), Bytes(registros.begin(), registros.begin() + 5));
    EXPECT_EQ(codigo, 4);
}

// esperado is the returned length and copiado the expected start of the buffer. A copiado of "#"
// means that the filler must still be there.
struct CasoGenerico {
    const char* nome;
    Bytes registros;
    int32_t esperado;
    std::string copiado;
};
class GenericoTest : public TrocaDiretaTest, public ::testing::WithParamInterface<CasoGenerico> {};

TEST_P(GenericoTest, TheFirstXRecordIsCopiedWithinItsBounds) {
    const CasoGenerico& c = GetParam();
    ServidorNavroFalso s;
    Servidor(s, Com(12, c.registros));
    char dados[] = "DD";
    std::vector<char> rx(8, '#');
    uint16_t codigo = 0;
    EXPECT_EQ(EnviaRecebeNavServicos(7, dados, 2, rx.data(), 8, &codigo, 5, kCupom, kData,
                                     kHora, kOperador),
              c.esperado);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    // The reply code 12 is handed over in every case, including those where no 'X' record can be
    // copied.
    EXPECT_EQ(codigo, 12);
    EXPECT_EQ(std::string(rx.data(), c.copiado.size()), c.copiado);
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].requisicao, 80);
    const auto campos = CamposDe(p[0]);
    ASSERT_GE(campos.size(), 6u);
    EXPECT_EQ(campos[0], "7");
    EXPECT_EQ(campos[2], "0");
    EXPECT_EQ(campos[3], "7");
    // The length of "DD" goes out as its own field ahead of the data.
    EXPECT_EQ(campos[4], "2");
    EXPECT_EQ(campos[5], "DD");
}

// Just three bytes follow the length bytes 0x40 and 0, which in either byte order promise far
// more. The copy must give 0 rather than read beyond the reply.
Bytes XTruncado() {
    // An 'X' record whose length word runs past the reply.
    return Registro('A', B("a")) + Bytes{0, 'X', 0x40, 0, 'Q', 'r', 's'};
}

// In "x" the 'A' record is skipped and the second 'X' ignored, giving "Q12" and 3. In "cortado"
// the record holds 11 bytes, 'Q' and ten digits, and the 8-byte buffer takes "Q0123456".
INSTANTIATE_TEST_SUITE_P(
    Respostas, GenericoTest,
    ::testing::Values(CasoGenerico{"semX", Registro('A', B("abc")), 0, "#"},
                      CasoGenerico{"x", Registro('A', B("a")) + RegistroX('Q', B("12")) +
                                            RegistroX('R', B("no")),
                                   3, "Q12"},
                      CasoGenerico{"cortado", RegistroX('Q', B("0123456789")), 8, "Q0123456"},
                      CasoGenerico{"alemDaResposta", XTruncado(), 0, "#"}),
    [](const ::testing::TestParamInfo<CasoGenerico>& i) { return std::string(i.param.nome); });

// ---- Parameter query ----

TEST_F(TrocaDiretaTest, TheParameterQueryFillsBothBlocksOnce) {
    // The second block is 38 characters long, two more than a block holds, so the caller must get
    // it without the final "XX".
    const std::string b1(36, '1'), b2 = std::string(30, '2') + "abcdefXX";
    ServidorNavroFalso s;
    // The two digits at the start of each record tell which block it fills and are not part of the
    // text handed over. Record types 'A' and 'a' are both accepted.
    Servidor(s, Com(0, Registro('A', B("01" + b1)) + Registro('a', B("02" + b2)) +
                           Registro('A', B("03" + std::string(36, '3')))));
    // An approval of the running sale waits for the host's decision.
    ASSERT_EQ(InsereConfirmacaoPendente(0, 21, 1, "NSU=1", 5, "100", "3", 2, "", nullptr), 0);
    // A block of 36 characters and its terminator fit in these 40 bytes.
    char saida[40] = {};
    EXPECT_EQ(ConsultaParametrosNavro(1, 0, saida), 0);
    EXPECT_EQ(std::string(saida), b1);
    // The query left the sale and its approval alone.
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(kData, kCupom), 1);
    // Answered from what the first query brought: the server's script has one exchange, and one
    // request is counted at the end.
    EXPECT_EQ(ConsultaParametrosNavro(2, 0, saida), 0);
    EXPECT_EQ(std::string(saida), b2.substr(0, 36));
    // Block 3 is refused although the reply carried a record marked "03"; blocks 1 and 2 are the
    // ones a caller can ask for.
    EXPECT_EQ(ConsultaParametrosNavro(3, 0, saida), -20);
    EXPECT_EQ(ConsultaParametrosNavro(1, 0, nullptr), -100);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].requisicao, 240);
    EXPECT_EQ(Primeiros(p[0], 3)[0], "112");
    EXPECT_EQ(Primeiros(p[0], 3)[2], "0");
}

TEST_F(TrocaDiretaTest, AMissingBlockIsNoCommunication) {
    ServidorNavroFalso s;
    Servidor(s, Com(0, Registro('A', B("01" + std::string(36, '1')))));
    char saida[40] = {};
    // The reply is valid and has code 0, but it brings block 1 alone. Asking for block 2 then
    // gives the same -5 as a failed connection.
    EXPECT_EQ(ConsultaParametrosNavro(2, 0, saida), -5);
    ASSERT_TRUE(s.Termina()) << s.Falha();
}

// ---- Sales flash ----

TEST_F(TrocaDiretaTest, TheSalesFlashSendsDigitsOnlyAndFreesItsList) {
    ServidorNavroFalso s;
    Servidor(s, Com(0, {}));
    // Everything but digits is dropped, then the leading zeros: "R$ 0012,50" becomes "001250" and
    // goes out as "1250", "x7" as "7" and "00.1234" as "1234".
    char t1[] = "R$ 0012,50", t2[] = "x7", total[] = "00.1234";
    EXPECT_EQ(InformaTotalizadorVenda(t1), 0);
    EXPECT_EQ(InformaTotalizadorVenda(t2), 0);
    EXPECT_EQ(FlashVendasNavro(total, kCupom, kData, kHora, kOperador), 0);
    // The totals belong to one flash. Left in the list, they would be sent again with the next
    // one.
    EXPECT_EQ(QuantidadeTotaisVenda(), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].requisicao, 85);
    const auto campos = Primeiros(p[0], 7);
    ASSERT_EQ(campos.size(), 7u);
    EXPECT_EQ(campos[0], "");
    // After the library's own field come "0", the grand total, the number of totals and then the
    // totals in the order they were given.
    EXPECT_EQ(std::vector<std::string>(campos.begin() + 2, campos.end()),
              (std::vector<std::string>{"0", "1234", "2", "1250", "7"}));
}

TEST_F(TrocaDiretaTest, TheThirtyThirdTotalIsRefusedAndARefusalShowsItsText) {
    ServidorNavroFalso s;
    Servidor(s, Com(5, Registro('D', B("RECUSADO"))));
    char t[] = "1";
    for (int i = 0; i < 32; ++i) ASSERT_EQ(InformaTotalizadorVenda(t), 0);
    // 32 totals fill the list. The next is refused, and the count shows that the ones already held
    // are kept.
    EXPECT_EQ(InformaTotalizadorVenda(t), -20);
    EXPECT_EQ(QuantidadeTotaisVenda(), 32);
    EXPECT_EQ(FlashVendasNavro(t, kCupom, kData, kHora, kOperador), -40);
    // The list is emptied after a refusal by the server too, so a second attempt has to give its
    // totals again.
    EXPECT_EQ(QuantidadeTotaisVenda(), 0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto campos = Primeiros(Pedidos(s).at(0), 5);
    // Index 4 is the number of totals, after the empty network, the library's field, "0" and the
    // grand total.
    EXPECT_EQ(campos.at(4), "32");
    EXPECT_EQ(Textos(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"RECUSADO"});
}

TEST_F(TrocaDiretaTest, ASalesFlashThatDoesNotFitIsRefusedUnsent) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Inicia();
    Configura(s.Porta());
    std::string longo(100, '9');
    // Each total of 100 digits is accepted when given. Together they make 3200 bytes, so the size
    // can be judged only when the request is built.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(InformaTotalizadorVenda(longo.data()), 0);
    char total[] = "1";
    EXPECT_EQ(FlashVendasNavro(total, kCupom, kData, kHora, kOperador), -100);
    // The list is emptied here as well, although nothing was sent.
    EXPECT_EQ(QuantidadeTotaisVenda(), 0);
    DesconectaServidor();
    ASSERT_TRUE(s.Termina()) << s.Falha();
    EXPECT_TRUE(Pedidos(s).empty());
}

// ---- Bonus and promotion registrations ----

TEST_F(TrocaDiretaTest, TheRegistrationsSendTheirFieldsAndGiveTheReplyCode) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura()).Recebe().Responde(Com(3, {}));
    // The second registration comes on a new connection without an opening.
    s.Aceita().Recebe().Responde(Com(0, {}));
    s.Inicia();
    Configura(s.Porta());
    char bonus[] = "0001500", cupom[] = "3000", supervisor[] = "SUP1", vazio[] = "";
    // The server's reply code is returned as it is: 3 here, 0 for the promotion below.
    EXPECT_EQ(RegistraBonusOffLineNavro(bonus, cupom, kCupom, kData, kHora, kOperador,
                                        supervisor),
              3);
    char valor[] = "2,50", parametros[] = "{IdPromocao=PROMO7}";
    EXPECT_EQ(RegistraTefPromocaoNavroEx(valor, cupom, kCupom, kData, kHora, kOperador, vazio,
                                         parametros),
              0);
    ASSERT_TRUE(s.Termina()) << s.Falha();
    const auto p = Pedidos(s);
    ASSERT_EQ(p.size(), 2u);
    for (const auto& c : p) {
        EXPECT_EQ(c.requisicao, 240);
        // The header word counts the first two fields and their zero bytes, so it points at the
        // third field. With "112" that is 3 + 1, plus the length of the library's field and 1.
        EXPECT_EQ(c.palavra, Primeiros(c, 1)[0].size() + 1 + Primeiros(c, 2)[1].size() + 1);
    }
    auto a = Primeiros(p[0], 8), b = Primeiros(p[1], 8);
    // The library's field is removed before comparing, since its text is not what this test
    // checks.
    a.erase(a.begin() + 1);
    b.erase(b.begin() + 1);
    // The amount loses its leading zeros, "0001500" to "1500", and the supervisor gets a label.
    EXPECT_EQ(a, (std::vector<std::string>{"112", "2", "21", "2", "9999999999999999", "1500",
                                           "SUPERVISOR:SUP1"}));
    // "2,50" goes out as "250". The parameter "{IdPromocao=PROMO7}" turns into
    // "IdPromocao:PROMO7", and the empty supervisor leaves no field before it.
    EXPECT_EQ(b, (std::vector<std::string>{"112", "3", "31", "2", "8888888888888888", "250",
                                           "IdPromocao:PROMO7"}));
}

// ---- Key store and counts ----

TEST_F(TrocaDiretaTest, ErasingTheKeysLeavesAnEmptyStore) {
    Configura(PortaFechada());
    const std::string dados = "NSU=1";
    ASSERT_EQ(InsereConfirmacaoPendente(0, 21, 1, dados.data(), 5, "100", "3", 2, "", nullptr), 0);
    ASSERT_GT(GravaChave("04", "r", 1, kParTerminal), 0);
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(kData, kCupom), 1);
    char outro[] = "C9";
    // The pending count goes by coupon as well as date: another coupon on the same day finds
    // nothing, and null arguments count as 0 instead of failing.
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(kData, outro), 0);
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(nullptr, nullptr), 0);
    // One confirmation and one plain key are in the store at this point, so the checks cover both
    // the files and the table in memory.
    EXPECT_EQ(ApagaChaves(), 0);
    EXPECT_FALSE(ExisteArquivoChave("04", kParTerminal));
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    // Nothing of the erased table comes back from disk.
    ASSERT_EQ(AbreEstadoLojaTerminal(), 0);
    // The state was just opened again from disk. A table cleared in memory alone would show its
    // record here.
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(kData, kCupom), 0);
}

// ---- Exports that lead into modules ----

TEST_F(TrocaDiretaTest, WithoutTheirModuleTheOperationsAreNotOffered) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Inicia();
    Configura(s.Porta());
    char d[] = "D", c[] = "C", p[] = "";
    // Operation 1 takes a product count of 0, so the answer is the missing module's -20 and not a
    // complaint about products.
    EXPECT_EQ(FuncaoVidalink(1, d, c, 0, d, d, d, d, kCupom, kData, kHora, kOperador), -20);
    EXPECT_EQ(FuncaoPBM(1, d, c, kCupom, kData, kHora, kOperador, 0), -20);
    EXPECT_EQ(FuncaoPBM(2, d, c, kCupom, kData, kHora, kOperador, 0), -20);
    EXPECT_EQ(ObtemParametrosNavro(1, p), -20);
    EXPECT_EQ(ObtemParametrosNavro(2, nullptr), -20);
    DesconectaServidor();
    ASSERT_TRUE(s.Termina()) << s.Falha();
    // The frame connected (the opening), nothing else went out.
    EXPECT_TRUE(Pedidos(s).empty());
    // The single frame is the opening, so these operations connect before they find that no module
    // is registered.
    EXPECT_EQ(s.RecebidasSemServico49().size(), 1u);
}

TEST_F(TrocaDiretaTest, ProductIndexesAndCountsFollowTheirRules) {
    Configura(PortaFechada());
    char codigo[] = "78912345678901234", valor[] = "123456789";
    // Products are numbered from 1 and each new one must follow the last: 2 is refused while the
    // table is empty, and 3 is refused while it holds one.
    EXPECT_EQ(InformaProdutoVidalinkIntNavro(2, codigo, 1, valor), -112);
    EXPECT_EQ(InformaProdutoVidalinkIntNavro(0, codigo, 1, valor), -112);
    EXPECT_EQ(InformaProdutoVidalinkIntNavro(1, codigo, 3, valor), 0);
    EXPECT_EQ(InformaProdutoVidalinkIntNavro(3, codigo, 1, valor), -112);
    // A null code and value are accepted and still take up a place, so the count goes to 2.
    EXPECT_EQ(InformaProdutoVidalinkIntNavro(2, nullptr, 1, nullptr), 0);
    EXPECT_EQ(QuantidadeProdutosVidalink(), 2);
    // Long texts are cut, not refused: the 17-digit code keeps its first 13 digits and the 9-digit
    // value its first 7.
    EXPECT_STREQ(ProdutosVidalink()[0].codigo, "7891234567890");
    EXPECT_STREQ(ProdutosVidalink()[0].valor, "1234567");
    EXPECT_EQ(ProdutosVidalink()[0].quantidade, 3);
    // Fills the table up to product 20, its last place; 21 is then refused with the same code as a
    // gap.
    for (int16_t i = 3; i <= 20; ++i) ASSERT_EQ(InformaProdutoVidalinkIntNavro(i, codigo, 1, valor), 0);
    EXPECT_EQ(InformaProdutoVidalinkIntNavro(21, codigo, 1, valor), -112);
    // The product count of operations 2 to 4 lies within the products given; the frame
    // runs first (no server here: -5 before the check).
    host->RespondeComando(CMD_MENSAGEM_ESPERA, "");
    char d[] = "D";
    EXPECT_EQ(FuncaoVidalink(2, d, d, 1, d, d, d, d, kCupom, kData, kHora, kOperador), -5);
}

TEST_F(TrocaDiretaTest, AVidalinkProductCountOutsideTheTableIsRefused) {
    ServidorNavroFalso s;
    s.Aceita().RespondeAbertura(Abertura());
    s.Inicia();
    Configura(s.Porta());
    char codigo[] = "789", valor[] = "100", d[] = "D";
    ASSERT_EQ(InformaProdutoVidalinkIntNavro(1, codigo, 1, valor), 0);
    // One product was given, so the counts 0 and 2 fall outside the table. With a count of 1
    // operation 4 passes this check and stops at the missing module, while the unknown operation 9
    // gives -20 directly.
    EXPECT_EQ(FuncaoVidalink(2, d, d, 0, d, d, d, d, kCupom, kData, kHora, kOperador), -112);
    EXPECT_EQ(FuncaoVidalink(3, d, d, 2, d, d, d, d, kCupom, kData, kHora, kOperador), -112);
    EXPECT_EQ(FuncaoVidalink(4, d, d, 1, d, d, d, d, kCupom, kData, kHora, kOperador), -20);
    EXPECT_EQ(FuncaoVidalink(9, d, d, 1, d, d, d, d, kCupom, kData, kHora, kOperador), -20);
    DesconectaServidor();
    ASSERT_TRUE(s.Termina()) << s.Falha();
}

// ---- Guards ----

TEST_F(TrocaDiretaTest, BeforeConfigurationEveryNewExportGivesItsAnswer) {
    // The fixture may have left a configuration in place; clearing it puts every export below in
    // front of its first guard.
    ReiniciaConfiguracao();
    char t[] = "1";
    char rx[64];
    uint16_t codigo = 0;
    EXPECT_EQ(EnviaRecebeNavroDireto(112, 240, 0, t, 1, rx, 64, &codigo, 30, t, t, t, t, 0), -1);
    EXPECT_EQ(EnviaRecebeNavServicos(-1, t, 1, rx, 64, &codigo, 30, t, t, t, t), -1);
    EXPECT_EQ(FuncaoVidalink(1, t, t, 1, t, t, t, t, t, t, t, t), -1);
    EXPECT_EQ(FuncaoPBM(1, t, t, t, t, t, t, 0), -1);
    EXPECT_EQ(InformaProdutoVidalinkIntNavro(1, t, 1, t), -1);
    EXPECT_EQ(ConsultaParametrosNavro(1, 0, rx), -1);
    EXPECT_EQ(ObtemParametrosNavro(1, t), -1);
    // The answers are not uniform: the three registrations give -5, most other exports give -1,
    // and the pending count gives 0. Callers depend on these values, so a shared guard must keep
    // the differences.
    EXPECT_EQ(RegistraBonusOffLineNavro(t, t, t, t, t, t, t), -5);
    EXPECT_EQ(RegistraTefPromocaoNavro(t, t, t, t, t, t, t), -5);
    EXPECT_EQ(RegistraTefPromocaoNavroEx(t, t, t, t, t, t, t, t), -5);
    EXPECT_EQ(InformaTotalizadorVenda(t), -1);
    EXPECT_EQ(FlashVendasNavro(t, t, t, t, t), -1);
    EXPECT_EQ(FlashVendasNavroI(t, t, t, t, t), -1);
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(t, t), 0);
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavroBonus(1, t, t, t, t, t, t), -1);
    EXPECT_EQ(CancelamentoIdentificadoNavro(t, t, t, t, t), -1);
    // The refused calls above must not have stored their total or product.
    EXPECT_EQ(QuantidadeTotaisVenda(), 0);
    EXPECT_EQ(QuantidadeProdutosVidalink(), 0);
}

TEST_F(TrocaDiretaTest, NullAndOversizeArgumentsGiveACode) {
    // The port is closed, so exports that connect first answer -5 before they look at their
    // arguments. The block query with a null buffer gives -5 here and -100 in the test where the
    // server answers.
    Configura(PortaFechada());
    host->RespondeComando(CMD_MENSAGEM_ESPERA, "");
    uint16_t codigo = 0;
    EXPECT_EQ(EnviaRecebeNavroDireto(112, 240, 0, nullptr, 5, nullptr, 64, nullptr, 30, nullptr,
                                     nullptr, nullptr, nullptr, 0),
              -5);
    EXPECT_EQ(EnviaRecebeNavServicos(3, nullptr, 5, nullptr, 64, nullptr, 0, nullptr, nullptr,
                                     nullptr, nullptr),
              -5);
    EXPECT_EQ(FuncaoVidalink(1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              -5);
    EXPECT_EQ(FuncaoPBM(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), -5);
    EXPECT_EQ(ConsultaParametrosNavro(1, 0, nullptr), -5);
    EXPECT_EQ(RegistraBonusOffLineNavro(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr),
              -5);
    EXPECT_EQ(RegistraTefPromocaoNavroEx(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr),
              -5);
    const std::string longo(5000, '9');
    // A total of 5000 digits and a null one are both accepted at this stage; the list takes them
    // without judging their size or content.
    EXPECT_EQ(InformaTotalizadorVenda(const_cast<char*>(longo.c_str())), 0);
    EXPECT_EQ(InformaTotalizadorVenda(nullptr), 0);
    EXPECT_EQ(FlashVendasNavro(nullptr, nullptr, nullptr, nullptr, nullptr), -5);
    EXPECT_EQ(FlashVendasNavroI(nullptr, nullptr, nullptr, nullptr, nullptr), -5);
    EXPECT_EQ(FinalizaTransacaoIdentificadaNavroBonus(1, nullptr, nullptr, nullptr, nullptr,
                                                      nullptr, nullptr),
              -5);
    EXPECT_EQ(CancelamentoIdentificadoNavro(nullptr, nullptr, nullptr, nullptr, nullptr), -5);
    // Gives -20 and not -5 even though the port is closed: the missing operation decides the
    // answer here.
    EXPECT_EQ(ObtemParametrosNavro(1, nullptr), -20);
    EXPECT_EQ(codigo, 0);
}

} // namespace
