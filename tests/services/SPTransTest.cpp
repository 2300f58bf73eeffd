// Transit cards through the C API with the simulated reader library: the reader's binding
// (parameter block, initApplication text, alternative names, one-byte results), the status
// export, the call's port, the balance and its card types, the top-up written and settled
// with the server at once, the simulated environment, a host cancel inside the library's own
// dialogue, the value menu of the directives and the top-up payment.
#include "services/BaseServicos.h"

#include "foundation/BytesLE.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comunicacao.h"
#include "session/EstadoPersistente.h"
#include "support/RelogioAcelerado.h"

#include "PlatBiblioteca.h"
#include "PlatRelogio.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using namespace servicos;

// The simulated reader library, copied into the test's folder and scripted through the
// same loaded copy the library under test opens.
struct LeitoraSimulada {
    // The path must be the one later written as Biblioteca: the loader gives one shared copy per
    // file, so the scripting reaches the code under test. If the load fails, modulo is null and
    // the lookups below leave each pointer null, which Leitora() checks through reinicia.
    explicit LeitoraSimulada(const std::string& caminho)
        : modulo(plat::BibliotecaCarrega(caminho.c_str())) {
        Simbolo(reinicia, "SimSPTransReinicia");
        Simbolo(cartao, "SimSPTransCartao");
        Simbolo(atraso, "SimSPTransAtrasoCartao");
        Simbolo(resultados, "SimSPTransResultados");
        Simbolo(bloco, "SimSPTransBloco");
        Simbolo(textoInit, "SimSPTransTextoInit");
        Simbolo(gravado, "SimSPTransGravado");
        Simbolo(contagens, "SimSPTransContagens");
        if (reinicia) reinicia();
    }
    ~LeitoraSimulada() {
        if (modulo) plat::BibliotecaDescarrega(modulo);
    }
    // F is deduced from the field passed in, so the cast takes its signature from the declarations
    // at the end of the struct. Nothing checks that signature against the library's export; a
    // change on one side must be made on the other.
    template <class F> void Simbolo(F& f, const char* nome) {
        f = modulo ? reinterpret_cast<F>(plat::BibliotecaSimbolo(modulo, nome)) : nullptr;
    }
    // An empty vector means that no parameter block was recorded, as when the reader was opened
    // through initApplication. Otherwise the result has 116 bytes, the size the export is given to
    // fill, so check for emptiness before indexing.
    std::vector<uint8_t> Bloco() const {
        std::vector<uint8_t> b(116);
        if (bloco(b.data()) == 0) b.clear();
        return b;
    }
    // The text is the written data in hexadecimal: the bytes 01 AB FF come back as "01ABFF". The
    // buffer starts zeroed, so the result is an empty string if the export stores nothing. The
    // card number is handed over only when the caller passes a pointer.
    std::string Gravado(uint32_t* numero = nullptr) const {
        char t[256] = {};
        gravado(t, sizeof t, numero);
        return t;
    }
    // With no buffer and no number pointer, only the return value matters: the count of card
    // writes, compared with 0 where nothing may be written.
    int32_t Gravacoes() const { return gravado(nullptr, 0, nullptr); }
    // Every open was closed.
    bool Fechada() const {
        // The two start values differ on purpose of the comparison: if the counters were not
        // filled in, -1 and -2 would make the check fail instead of passing by accident.
        int32_t a = -1, f = -2;
        contagens(&a, &f, nullptr, nullptr, nullptr, nullptr);
        return a == f;
    }

    // Set in the constructor's initializer list, before the body looks up the symbols that depend
    // on it. Null means the library did not load, and then the destructor has nothing to unload.
    void* modulo;
    void (*reinicia)() = nullptr;
    // Takes the card number, the balance in cents, the common balance in cents, the card's data
    // text and the type code. With 1234 and 500 the balance text reads R$ 12,34 and R$ 5,00.
    void (*cartao)(uint32_t, uint32_t, uint32_t, const char*, int32_t) = nullptr;
    void (*atraso)(int32_t) = nullptr;
    // Takes the results of open, read and write in that order, then the simulated environment
    // switch. Callers put extra bits above the low byte to prove that only that byte counts.
    void (*resultados)(int32_t, int32_t, int32_t, int32_t) = nullptr;
    int32_t (*bloco)(uint8_t*) = nullptr;
    // Returns the length of the text given to initApplication, or -1 when that entry was not used.
    // The length is needed because the text itself holds zero bytes.
    int32_t (*textoInit)(char*, int32_t) = nullptr;
    int32_t (*gravado)(char*, int32_t, uint32_t*) = nullptr;
    // The order is opens, closes, a third counter that the tests here do not read, the debug
    // level, the remote setting and the result of the library's dialogue. Callers pass null for
    // those they do not want.
    void (*contagens)(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) = nullptr;
};

// Pads with spaces up to the width, and cuts a longer text to it, so that the fixed columns of a
// product record stay aligned.
std::string Nome(const std::string& t, std::size_t largura) {
    std::string r = t;
    r.resize(largura, ' ');
    return r;
}

// A 'P' product record: per product type, name and value digit ('0': the customer chooses
// the value).
struct ProdutoServidor {
    int tipo;
    std::string nome;
    char flag;
};
// The data is "X", a three-digit count and 30 characters per product: 4 for the type, 25 for the
// name, 1 for the digit. For kProdutos that is X002 followed by two blocks, 64 characters in all.
Bytes Produtos(const std::vector<ProdutoServidor>& produtos) {
    char cabeca[8];
    std::snprintf(cabeca, sizeof cabeca, "X%03d", static_cast<int>(produtos.size()));
    std::string d = cabeca;
    for (const auto& p : produtos) {
        char tipo[8];
        std::snprintf(tipo, sizeof tipo, "%04d", p.tipo);
        d += tipo + Nome(p.nome, 25) + p.flag;
    }
    return RegistroX('P', B(d));
}
// The order fixes the menu "1:COMUM;2:ESCOLAR;", and RoteiroRecarga depends on it: option 2 is
// ESCOLAR, whose '0' digit makes the call ask for a value. Reordering the list breaks those
// scripts.
const std::vector<ProdutoServidor> kProdutos{{2, "COMUM", '1'}, {10, "ESCOLAR", '0'}};

// The bytes the server wants on the card, sent in the 'B' record. The top-up tests compare them
// with Gravado() as "01ABFF".
const Bytes kDadosGravar{0x01, 0xAB, 0xFF};
// A full top-up approval. Both the 'Z' confirmation data and the 'B' card data are required for a
// write; with either one absent the call ends with -42. The '/' record separates the customer's
// receipt from the shop's.
Bytes Recarga(const std::string& display = "RECARGA EFETUADA") {
    Bytes r = Registro('Z', B("CONF-SPT")) +
              Registro('Q', B("008"
                              "0000001500")) +
              RegistroX('B', kDadosGravar) + Registro('I', B("VIA CLIENTE SPTRANS")) +
              Registro('/', {}) + Registro('I', B("VIA LOJA SPTRANS"));
    if (!display.empty()) r = r + Registro('D', B(display));
    return r;
}

// Searches the raw bytes of the whole frame, not one field, so the text looked for must be
// distinctive enough not to turn up elsewhere in the message.
bool Contem(const RequisicaoDecodificada& r, const std::string& texto) {
    return std::string(r.quadro.begin(), r.quadro.end()).find(texto) != std::string::npos;
}


// The tests follow a fixed order: Leitora() places and loads the library, the server's replies are
// queued, Configura() starts the server and creates the host, and only then is the host scripted.
// Host answers queued earlier would have no object to go to.
class SPTransTest : public BaseServicos {
  protected:
    // The accelerated clock is in place before the test body runs, so timed waits in the calls are
    // measured on it.
    void SetUp() override { plat::RelogioDefineTeste(&relogio_acelerado::kRelogio); }
    // The base teardown runs first, still on the accelerated clock; only then is the normal clock
    // put back, so that the replacement does not leak into the next test.
    void TearDown() override {
        BaseServicos::TearDown();
        plat::RelogioDefineTeste(nullptr);
    }
    // The simulated library of that variant in the test's folder.
    void Leitora(const std::string& variante = "") {
        // With no variant the path holds a double slash, which the file system reads as one, and
        // the complete library is taken.
        const std::string origem = std::string(CLINAVRO_BIN_DIR) + "/tests/libs/sptrans/" +
                                   variante + "/librechargeRPC.so";
        // Fails if the target already exists, so Leitora() can be called once per test folder.
        std::filesystem::copy_file(origem, pasta.arquivo("rechargeRPC.so"));
        leitora = std::make_unique<LeitoraSimulada>(pasta.arquivo("rechargeRPC.so"));
        ASSERT_NE(leitora->reinicia, nullptr);
        // The default card: number 123456789, R$ 12,34, common balance R$ 5,00 and type code 60,
        // which the balance maps to product type 2. A test that needs another card calls cartao
        // again afterwards.
        leitora->cartao(123456789u, 1234, 500, "DADOS-DO-CARTAO", 60);
    }
    // The server starts first because its port goes into the configuration. The ini text is
    // appended inside the [SPTrans] section, so each setting in it must end with its own line
    // break. The default terminal id starts with letters, which matters for the number sent in the
    // parameter block.
    void Configura(const std::string& ini = "", const std::string& terminal = "TERM0001") {
        servidor.Inicia();
        ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    "[SPTrans]\r\nBiblioteca=" + pasta.arquivo("rechargeRPC.so") +
                                        "\r\nPorta=3\r\n" + ini,
                                    terminal),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // The fields after ADM of request i.
    std::vector<std::string> AposAdm(std::size_t i) const {
        // The first field is dropped only if there is one, since erasing from an empty vector is
        // undefined.
        std::vector<std::string> c = CamposSemAdm(i);
        if (!c.empty()) c.erase(c.begin());
        return c;
    }
    // Frames of that message kind after the openings.
    std::vector<RequisicaoDecodificada> Mensagens(uint8_t tipo) const {
        // The message kind is the third byte of the frame; the size test keeps shorter frames from
        // being read past their end.
        std::vector<RequisicaoDecodificada> v;
        for (const auto& r : Pedidos())
            if (r.quadro.size() > 2 && r.quadro[2] == tipo) v.push_back(r);
        return v;
    }
    // A free-value top-up of 15,00 up to the card write: product menu, value, confirmation.
    void RoteiroRecarga() { host->Responde("2").Responde("1500").Responde("0"); }
    // Queues a reply with result 0 and no records, built from the request it answers. It serves
    // for a confirmation as well as an undo, so each test still has to check which of the two
    // arrived.
    void RespondeVazio() {
        servidor.Recebe().Responde(
            [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); });
    }

    // Null until Leitora() runs. As a member of the derived class it is destroyed after TearDown
    // but before the base's members, so the library is unloaded while the base's objects still
    // exist.
    std::unique_ptr<LeitoraSimulada> leitora;
};

// ---- The reader library and the status export ----

TEST_F(SPTransTest, TheStatusOpensTheReaderOnTheConfiguredPortWithTheParameterBlock) {
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -1); // before configuration
    Leitora();
    Configura("Debug=2\r\n");
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), 0);
    const auto b = leitora->Bloco();
    ASSERT_EQ(b.size(), 116u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(LeU32LE(b.data() + 1), 1u); // the digits of "TERM0001"
    EXPECT_EQ(LeU32LE(b.data() + 5), 0u);
    // The port number comes from Porta=3 in Configura().
    EXPECT_EQ(b[27], 3);
    EXPECT_EQ(LeU32LE(b.data() + 28), 9600u);
    EXPECT_EQ(b[34], 10);
    // Starts at a value the configuration does not use, so the check for 2 proves that Debug=2
    // reached the library.
    int32_t debug = -1;
    leitora->contagens(nullptr, nullptr, nullptr, &debug, nullptr, nullptr);
    EXPECT_EQ(debug, 2);
    EXPECT_TRUE(leitora->Fechada());
    // Results are one byte: 0x305 is a refusal (5), 0x300 an open.
    leitora->resultados(0x305, 0, 0, 0);
    // The -5 is not the refusal code negated: a library that cannot be loaded gives the same
    // status.
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -5);
    leitora->resultados(0x300, 0, 0, 0);
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), 0);
}

// The configuration is written directly because Configura() names the library that Leitora()
// copies. Here nothing is copied, the named file does not exist and leitora stays null.
TEST_F(SPTransTest, WithoutTheLibraryTheStatusIsMinusFive) {
    servidor.Inicia();
    ASSERT_EQ(ConfiguraApiTeste(pasta, "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                "[SPTrans]\r\nBiblioteca=" + pasta.arquivo("nenhuma.so") + "\r\n"),
              0);
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), -5);
}

// The variant is the name of a folder under sptrans, empty for the complete library. The status is
// what the export must return with that build: 0 when it is accepted, -5 when it is refused.
struct CasoVariante {
    const char* variante;
    int32_t status;
};
void PrintTo(const CasoVariante& c, std::ostream* os) {
    *os << (*c.variante ? c.variante : "completa");
}
class SPTransVarianteTest : public SPTransTest,
                            public ::testing::WithParamInterface<CasoVariante> {};

// The underscore names stand in for the plain ones; without "_initialize" the reader opens
// through initApplication; without a write entry the library is refused.
TEST_P(SPTransVarianteTest, TheAlternativeNamesAreTakenAndAMissingEntryRefusesTheLibrary) {
    Leitora(GetParam().variante);
    // An id made of digits only, so the number in the initApplication text is predictable:
    // "00000007" becomes 7.
    Configura("", "00000007");
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), GetParam().status);
    if (GetParam().status == 0) {
        EXPECT_TRUE(leitora->Fechada());
    }
    char texto[64] = {};
    const int32_t n = leitora->textoInit(texto, sizeof texto);
    if (std::string(GetParam().variante) == "sem_initialize") {
        // The string is built from the returned length, because it ends in two zero bytes: 18
        // visible characters plus 2 make 20. Comparing as C strings would stop at the first zero
        // and miss them.
        EXPECT_EQ(std::string(texto, static_cast<std::size_t>(n)),
                  std::string("1;7;0;3:9600,8,0,0\0\0", 20));
        EXPECT_TRUE(leitora->Bloco().empty());
    } else {
        // Covers the variants opened through the parameter block and also the refused one, where
        // no initApplication text is recorded either.
        EXPECT_EQ(n, -1);
    }
}
INSTANTIATE_TEST_SUITE_P(Variantes, SPTransVarianteTest,
                         ::testing::Values(CasoVariante{"", 0},
                                           CasoVariante{"somente_sublinhado", 0},
                                           CasoVariante{"sem_initialize", 0},
                                           CasoVariante{"sem_gravacao", -5}));

// ---- Balance ----

struct CasoTipo {
    // The type code on the card, which is not the product type: 60 gives product 2 and 2 gives
    // product 10. Code 59 gives product 1, which the server's list lacks, and 61 gives -1; both
    // fall back to the text without a name.
    int32_t codigo;
    std::string tipo;
    std::string texto; // the balance text
};
void PrintTo(const CasoTipo& c, std::ostream* os) {
    *os << c.codigo;
}
class SPTransTipoTest : public SPTransTest, public ::testing::WithParamInterface<CasoTipo> {};

TEST_P(SPTransTipoTest, TheBalanceNamesTheProductOfTheCardsType) {
    const CasoTipo& c = GetParam();
    Leitora();
    // Replaces the default card set by Leitora(), so that only the type code varies between the
    // cases.
    leitora->cartao(42, 1234, 500, "DADOS", c.codigo);
    Abertura();
    Responde(0, Produtos(kProdutos));
    Configura();
    EXPECT_EQ(Paga(611), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(AposAdm(0), (std::vector<std::string>{"", "00"}));
    EXPECT_EQ(Resultados(1026), std::vector<std::string>{c.tipo});
    // For a named product this is the part before the colon, such as "COMUM". The texts without a
    // name have no colon and yield the whole text, which the next check then ignores.
    const std::string nome = c.texto.substr(0, c.texto.find(':'));
    // Finding "Saldo de" at position 0 is a starts-with test for the unnamed cases, where no
    // product name may be handed over. "COMUM: R$ 12,34" fails that test, so the result must be
    // exactly "COMUM".
    EXPECT_EQ(Resultados(1025), c.texto.rfind("Saldo de", 0) == 0 ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{nome});
    // Other waiting messages are shown during the call, so the balance text may be at any position
    // among them.
    bool mostrado = false;
    for (const auto& ch : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
        mostrado |= ch.dados == c.texto;
    EXPECT_TRUE(mostrado);
    EXPECT_TRUE(leitora->Fechada());
}
INSTANTIATE_TEST_SUITE_P(
    Tipos, SPTransTipoTest,
    ::testing::Values(CasoTipo{60, "2", "COMUM: R$ 12,34\nSaldo comum de R$ 5,00"},
                      CasoTipo{2, "10", "ESCOLAR: R$ 12,34\nSaldo comum de R$ 5,00"},
                      CasoTipo{59, "1", "Saldo de R$ 12,34\nSaldo comum de R$ 5,00"},
                      CasoTipo{61, "-1", "Saldo de R$ 12,34\nSaldo comum de R$ 5,00"}));

// The last parameter block tells which port was used: the call's option puts 4 in byte 27, and the
// status export, which opens the reader again, must put back the configured 3.
TEST_F(SPTransTest, TheCallsPortServesThatCallOnlyAndTheStatusKeepsTheConfiguredOne) {
    Leitora();
    Abertura();
    Responde(0, Produtos(kProdutos));
    Configura();
    EXPECT_EQ(Paga(611, "{PortaSPTrans=4}"), 0);
    EXPECT_EQ(leitora->Bloco()[27], 4);
    EXPECT_EQ(ObtemStatusLeitoraSPTrans(), 0);
    EXPECT_EQ(leitora->Bloco()[27], 3);
}

// The first three numbers go to the simulated library: the open result, the read result and the
// card delay. A delay of -1 is the case in which no card is read and the prompt to insert it must
// have been shown.
struct CasoLeitura {
    const char* nome;
    int32_t abertura, leitura, atraso;
    std::string mensagem; // shown with command 22 or 3
};
void PrintTo(const CasoLeitura& c, std::ostream* os) {
    *os << c.nome;
}
class SPTransLeituraTest : public SPTransTest, public ::testing::WithParamInterface<CasoLeitura> {};

TEST_P(SPTransLeituraTest, AReaderOrCardFailureEndsTheBalanceWithTheReaderClosed) {
    const CasoLeitura& c = GetParam();
    Leitora();
    leitora->resultados(c.abertura, c.leitura, 0, 0);
    leitora->atraso(c.atraso);
    Abertura();
    Responde(0, Produtos(kProdutos));
    Configura();
    EXPECT_EQ(Paga(611), -100);
    // The message may come as a waiting message or as a plain one depending on the failure, so
    // both lists are joined before the search.
    auto mostradas = Mostrados(CMD_MENSAGEM_ESPERA);
    for (const auto& m : Mostrados(CMD_MENSAGEM))
        mostradas.push_back(m);
    EXPECT_NE(std::find(mostradas.begin(), mostradas.end(), c.mensagem), mostradas.end());
    EXPECT_TRUE(leitora->Fechada());
    EXPECT_TRUE(Resultados(1026).empty());
}
// The read error shows the one-byte rule: 0x10D keeps only 0x0D, so the customer sees code 13.
INSTANTIATE_TEST_SUITE_P(
    Falhas, SPTransLeituraTest,
    ::testing::Values(CasoLeitura{"RefusedOpen", 9, 0, 0,
                                  "Leitora nao instalada ou nao configurada"},
                      CasoLeitura{"NoCard", 0, 0, -1, "Insira o cartao no terminal Bilhete Unico"},
                      CasoLeitura{"ReadError", 0, 0x10D, 0, "Cartao invalido [Cod 13]"}));

// ---- Top-up ----

TEST_F(SPTransTest, ATopUpIsWrittenOntoTheCardAndConfirmedAtOnce) {
    // Three replies are queued because a settled top-up makes three exchanges: the product query,
    // the top-up and its confirmation.
    Leitora();
    Abertura();
    Responde(0, Produtos(kProdutos));
    Responde(0, Recarga());
    RespondeVazio(); // the confirmation
    Configura();
    RoteiroRecarga();
    // The answer given here must come back in the confirmation as FPAG:DINHEIRO.
    host->RespondeComando(CMD_OBTEM_CAMPO, "DINHEIRO");
    EXPECT_EQ(Paga(612), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros[0];
    EXPECT_EQ(Mostrados(CMD_MENU).size(), 1u);
    EXPECT_EQ(host->ChamadasDe(CMD_MENU)[0].dados, "1:COMUM;2:ESCOLAR;");
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO)[0].dados, "Confirma recarga de R$ 15,00?");
    // In order: the chosen product type, the operation, the card number, the value in cents and
    // the card's data text. The last two card values come from the card scripted in Leitora(),
    // which shows that the card is read before the request is sent.
    EXPECT_EQ(AposAdm(1),
              (std::vector<std::string>{"10", "02", "123456789", "1500", "DADOS-DO-CARTAO"}));
    uint32_t numero = 0;
    EXPECT_EQ(leitora->Gravado(&numero), "01ABFF");
    EXPECT_EQ(numero, 123456789u);
    // A top-up takes the terminal id's leading digits: none in "TERM0001".
    EXPECT_EQ(LeU32LE(leitora->Bloco().data() + 1), 0u);
    EXPECT_EQ(Resultados(602), std::vector<std::string>{"1500"});
    EXPECT_EQ(Resultados(1026), std::vector<std::string>{"10"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    const auto confirmacoes = Mensagens(kMensagemConfirmacao);
    ASSERT_EQ(confirmacoes.size(), 1u);
    // The confirmation's fields: the server's data, the write result, the payment data.
    for (const char* parte : {"CONF-SPT", "BUFL:000", "FPAG:DINHEIRO"})
        EXPECT_TRUE(Contem(confirmacoes[0], parte)) << parte;
    // Two separate records must be clear: no confirmation waits for a decision, and no request is
    // stored as unanswered.
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM).back(), "Retire o cartao do terminal Bilhete Unico");
    EXPECT_TRUE(leitora->Fechada());
}

TEST_F(SPTransTest, AWriteFailureIsUndoneAtOnce) {
    Leitora();
    // Only the low byte counts, so 0x20C is 12, and the undo must report it in three digits as
    // BUFL:012.
    leitora->resultados(0, 0, 0x20C, 0); // the write fails with 12
    Abertura();
    Responde(0, Produtos(kProdutos));
    Responde(0, Recarga());
    RespondeVazio(); // the undo
    Configura();
    RoteiroRecarga();
    host->RespondeComando(CMD_OBTEM_CAMPO, "");
    EXPECT_EQ(Paga(612), -100);
    const auto desfeitas = Mensagens(131);
    ASSERT_EQ(desfeitas.size(), 1u);
    EXPECT_TRUE(Contem(desfeitas[0], "CONF-SPT"));
    EXPECT_TRUE(Contem(desfeitas[0], "BUFL:012"));
    // The approval must be undone and not also confirmed, or the server would charge for a card
    // that was not written.
    EXPECT_TRUE(Mensagens(kMensagemConfirmacao).empty());
    const auto m = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_NE(std::find(m.begin(), m.end(), "Erro na recarga do cartao"), m.end());
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_TRUE(leitora->Fechada());
}

// Each case pairs extra settings and a server reply with the call's expected result. The reply
// always carries result 0, so the server has approved and must be told to undo.
struct CasoSemGravacao {
    const char* nome;
    std::string ini;
    Bytes resposta;
    int32_t esperado;
};
void PrintTo(const CasoSemGravacao& c, std::ostream* os) {
    *os << c.nome;
}
class SPTransSemGravacaoTest : public SPTransTest,
                               public ::testing::WithParamInterface<CasoSemGravacao> {};

// An approval that writes nothing leaves no unanswered request for a later call: the
// server undoes it now.
TEST_P(SPTransSemGravacaoTest, NothingIsWrittenAndTheRequestIsUndoneNow) {
    const CasoSemGravacao& c = GetParam();
    Leitora();
    Abertura();
    Responde(0, Produtos(kProdutos));
    Responde(0, c.resposta);
    RespondeVazio(); // the undo
    Configura(c.ini);
    RoteiroRecarga();
    host->Responde("1"); // no to the server's text (asked with ConfirmacaoRecarga only)
    EXPECT_EQ(Paga(612), c.esperado);
    EXPECT_EQ(leitora->Gravacoes(), 0);
    // Waits for the server to finish its script before the frames are counted, so an undo still on
    // its way is not missed; on failure the server's reason is printed.
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(Mensagens(kMensagemDesfazimento).size(), 1u);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_TRUE(leitora->Fechada());
}
// Declining the server's question ends with -2 like other cancels, while an approval without its
// card data or without its confirmation data ends with -42.
INSTANTIATE_TEST_SUITE_P(
    Casos, SPTransSemGravacaoTest,
    ::testing::Values(CasoSemGravacao{"OperatorDeclinesTheServersText", "ConfirmacaoRecarga=1\r\n",
                                      Recarga("CONFIRMA A RECARGA?"), -2},
                      CasoSemGravacao{"NoCardData", "", Registro('Z', B("CONF-SPT")), -42},
                      CasoSemGravacao{"NoConfirmationData", "", RegistroX('B', kDadosGravar),
                                      -42}));

TEST_F(SPTransTest, AnInvalidValueSendsNoTopUp) {
    Leitora();
    Abertura();
    Responde(0, Produtos(kProdutos));
    Configura();
    // Picks ESCOLAR, which asks for a value, and enters 0. The only request then seen is the
    // product query.
    host->Responde("2").Responde("0").Responde("0");
    EXPECT_EQ(Paga(612), -41);
    EXPECT_EQ(Mostrados(CMD_MENSAGEM_ESPERA), std::vector<std::string>{"Valor invalido"});
    EXPECT_EQ(Pedidos().size(), 1u);
}

// Back at the value prompt still asks the question; its yes goes back to the product menu.
TEST_F(SPTransTest, BackAtTheValuePromptReturnsToTheProductMenuAfterTheQuestion) {
    Leitora();
    Abertura();
    Responde(0, Produtos(kProdutos));
    Responde(0, Produtos(kProdutos));
    Configura();
    // Four steps: choose ESCOLAR, go back at the value, answer yes to the question, then cancel
    // the second product menu. The second menu queries the products again, which is why two lists
    // are queued above.
    host->Responde("2")
        .Acrescenta({CMD_COLETA_VALOR, std::nullopt, "", COLETA_VOLTA})
        .Responde("0")
        .Acrescenta({CMD_MENU, std::nullopt, "", COLETA_CANCELA});
    EXPECT_EQ(Paga(612), -2);
    EXPECT_EQ(host->ChamadasDe(CMD_MENU).size(), 2u);
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).size(), 1u);
    EXPECT_EQ(Pedidos().size(), 2u); // two product queries, no top-up
    // Starts at -1 so that a 0 must come from the library: the reader is not opened before a value
    // has been accepted.
    int32_t aberturas = -1;
    leitora->contagens(&aberturas, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(aberturas, 0);
}

TEST_F(SPTransTest, TheSimulatedEnvironmentShowsItsNoticeAndTheTestReceipt) {
    Leitora();
    // Only the fourth argument is set, so open, read and write all succeed and the difference
    // comes from the environment alone.
    leitora->resultados(0, 0, 0, 1);
    Abertura();
    Responde(0, Produtos(kProdutos));
    Responde(0, Recarga());
    RespondeVazio();
    Configura();
    RoteiroRecarga();
    host->RespondeComando(CMD_OBTEM_CAMPO, "");
    EXPECT_EQ(Paga(612), 0);
    const auto m = Mostrados(CMD_MENSAGEM_ESPERA);
    EXPECT_GE(
        std::count(m.begin(), m.end(), "Ambiente Simulado SPTrans, a recarga nao sera efetuada"),
        4);
    const auto vias = Resultados(121);
    ASSERT_EQ(vias.size(), 1u);
    // The test receipt replaces the server's customer copy rather than being added to it, so there
    // is one receipt and the server's text must be absent.
    EXPECT_NE(vias[0].find("COMPROVANTE DE TESTES"), std::string::npos);
    EXPECT_NE(vias[0].find("      A RECARGA NAO FOI EFETUADA      \n"), std::string::npos);
    EXPECT_EQ(vias[0].find("VIA CLIENTE SPTRANS"), std::string::npos);
    EXPECT_EQ(leitora->Gravado(), "01ABFF"); // the card is still written
}

TEST_F(SPTransTest, AHostCancelInsideTheLibrarysDialogueEndsTheCallWithMinusTwo) {
    Leitora();
    Abertura();
    Responde(0, Produtos(kProdutos));
    // With this setting the library holds its own dialogue through the host, which answers with
    // the field collection command.
    Configura("Remoto=1\r\n");
    RoteiroRecarga();
    host->RespondeComando(CMD_COLETA_CAMPO, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(612), -2);
    int32_t remoto = 0, dialogo = 0;
    leitora->contagens(nullptr, nullptr, nullptr, nullptr, &remoto, &dialogo);
    EXPECT_EQ(remoto, 1);
    EXPECT_EQ(dialogo, COLETA_CANCELA); // the library saw a plain cancel
    EXPECT_TRUE(leitora->Fechada());
    // The cancel comes before the top-up is requested, so the server has nothing to undo.
    EXPECT_EQ(Pedidos().size(), 1u); // nothing sent after the product query
}

// A stop while the library writes the card is taken only once the top-up is settled: the
// failed write is undone at the server now, then the call ends with -2.
TEST_F(SPTransTest, AHostCancelInsideTheWriteSettlesTheTopUpFirst) {
    Leitora();
    Abertura();
    Responde(0, Produtos(kProdutos));
    Responde(0, Recarga());
    RespondeVazio(); // the undo
    Configura("Remoto=1\r\n");
    RoteiroRecarga();
    // The first dialogue is answered so that the call gets past the card reading and the server
    // approves. The second, during the write, is cancelled. The payment data is still asked for,
    // hence the third answer.
    host->RespondeComando(CMD_COLETA_CAMPO, "")
        .RespondeComando(CMD_COLETA_CAMPO, "", COLETA_CANCELA)
        .RespondeComando(CMD_OBTEM_CAMPO, "");
    EXPECT_EQ(Paga(612), -2);
    const auto desfeitas = Mensagens(131);
    ASSERT_EQ(desfeitas.size(), 1u);
    // The cancelled write is reported as result 7, in the same three-digit form as other write
    // failures.
    EXPECT_TRUE(Contem(desfeitas[0], "BUFL:007"));
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
    EXPECT_TRUE(leitora->Fechada());
}

// ---- Product values of the directives ----

Bytes Diretivas() {
    // Products are separated by "<#>". COMUM carries a list of values in cents, 500 and 1000, from
    // which the value menu is built; ESCOLAR has none.
    return RegistroX('5', B("PRODX:idHost=0002,dHost=COMUM,flgvalor=1,vMin=500,v[0]=500,"
                            "v[1]=1000<#>idHost=0010,dHost=ESCOLAR,flgvalor=0;"));
}

TEST_F(SPTransTest, TheValueMenuOfTheDirectivesGivesTheTopUpsValue) {
    Leitora();
    Abertura();
    Responde(0, Diretivas());
    Responde(0, Recarga());
    RespondeVazio();
    Configura("TrataMenuValores=1\r\n");
    // Option 1 is COMUM and option 2 is its second value, R$ 10,00, so the request must carry
    // 1000.
    host->Responde("1").Responde("2");
    host->RespondeComando(CMD_OBTEM_CAMPO, "");
    EXPECT_EQ(Paga(612), 0);
    EXPECT_EQ(AposAdm(0), (std::vector<std::string>{"", "00", "VRS:001"}));
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0].dados, "1:COMUM;2:ESCOLAR;");
    EXPECT_EQ(menus[1].dados, "1: R$ 5,00;2: R$ 10,00;");
    EXPECT_EQ(AposAdm(1)[3], "1000");
    EXPECT_EQ(Resultados(2016), std::vector<std::string>{"1"});
}

TEST_F(SPTransTest, TheProductValuesAreHandedAsOneResult) {
    Leitora();
    Abertura();
    Responde(0, Diretivas());
    Configura("TrataMenuValores=1\r\n");
    host->Responde("1");
    EXPECT_EQ(Paga(615), 0);
    // The same two values as the menu shows, numbered from 1 but in cents and without formatting,
    // for the host to present itself.
    EXPECT_EQ(Resultados(1152), std::vector<std::string>{"1:500;2:1000;"});
    EXPECT_EQ(Resultados(1025), std::vector<std::string>{"COMUM"});
}

// The value menu belongs to the product chosen from the directives: a later product list
// of 'P' records asks for the value again.
TEST_F(SPTransTest, AnEarlierValueMenuDoesNotOutliveItsProductList) {
    // The replies serve two calls: the directives answer the first, while the 'P' list, the top-up
    // and its confirmation answer the second.
    Leitora();
    Abertura();
    Responde(0, Diretivas());
    Responde(0, Produtos(kProdutos));
    Responde(0, Recarga());
    RespondeVazio();
    Configura("TrataMenuValores=1\r\n");
    host->Responde("1");
    EXPECT_EQ(Paga(615), 0);
    // A new host is taken so that the menu and prompt counts below cover the second call only.
    NovoHost();
    RoteiroRecarga();
    host->RespondeComando(CMD_OBTEM_CAMPO, "");
    EXPECT_EQ(Paga(612), 0);
    EXPECT_EQ(host->ChamadasDe(CMD_MENU).size(), 1u);
    EXPECT_EQ(host->ChamadasDe(CMD_COLETA_VALOR).size(), 1u);
    // Requests are counted across both calls: 0 is the directives query, 1 the product query and 2
    // the top-up. The value is the typed 1500, not one left over from the first call.
    EXPECT_EQ(AposAdm(2)[3], "1500");
}

// ---- Top-up payment, menus ----

TEST_F(SPTransTest, ATopUpPaymentIsLeftPendingWithItsResults) {
    Leitora();
    Abertura();
    Responde(0, RegistrosAprovacao() + Registro('Q', B("011"
                                                       "0000002500")));
    Configura();
    // The request does not keep the order of the prompts: the first answer is sent last, after the
    // second and the value.
    host->Responde("12345678909").Responde("987654").Responde("2500");
    EXPECT_EQ(Paga(614), 0);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(AposAdm(0), (std::vector<std::string>{"0", "01", "987654", "2500", "12345678909"}));
    EXPECT_EQ(Resultados(134), std::vector<std::string>{"0000002500"});
    EXPECT_EQ(Resultados(133), std::vector<std::string>{"AUT123"});
    EXPECT_EQ(Resultados(105), std::vector<std::string>{"20261227101500"});
    EXPECT_EQ(Resultados(121).size(), 1u);
    // Unlike a top-up written to a card, a payment is not settled within the call: one
    // confirmation remains for the host to decide. The request itself has been answered, so it is
    // no longer stored.
    EXPECT_EQ(Pendentes(), 1);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
}

TEST_F(SPTransTest, ARefusedPaymentLeavesNothingPending) {
    Leitora();
    Abertura();
    Responde(5, Registro('D', B("RECUSADA")));
    Configura();
    host->Responde("12345678909").Responde("987654").Responde("2500");
    // The server's own refusal code is returned unchanged.
    EXPECT_EQ(Paga(614), 5);
    EXPECT_EQ(Pendentes(), 0);
    EXPECT_LE(ObtemTamanhoRequisicaoPendente(0), 0);
}

enum class FimPagamento { RecusaHost, PendenteNaoGravado, SemResposta };
void PrintTo(FimPagamento f, std::ostream* os) {
    // Indexed by the enumerator's value, so the names must stay in the order of FimPagamento.
    static const char* const kNomes[] = {"HostRefusesAResult", "PendingRecordNotWritten",
                                         "NoReply"};
    *os << kNomes[static_cast<int>(f)];
}
class SPTransFimPagamentoTest : public SPTransTest,
                                public ::testing::WithParamInterface<FimPagamento> {};

TEST_P(SPTransFimPagamentoTest, APaymentThatFailsLeavesNothingOfItsApprovalStanding) {
    const FimPagamento caso = GetParam();
    Leitora();
    Abertura();
    switch (caso) {
    case FimPagamento::RecusaHost:
        Responde(0, RegistrosAprovacao());
        break;
    case FimPagamento::PendenteNaoGravado:
        RespondeFalhandoDisco(0, RegistrosAprovacao());
        break;
    case FimPagamento::SemResposta:
        SemResposta();
        break;
    }
    Configura();
    host->Responde("12345678909").Responde("987654").Responde("2500");
    // Result 121 is answered with -1 as it arrives; the results before it are accepted, so the
    // refusal falls after the approval has been recorded.
    if (caso == FimPagamento::RecusaHost) // the customer copy is refused
        host->aoReceber = [this](int32_t tipo) {
            if (tipo == 121) host->RespondeResultado(-1);
        };
    // The lambda limits the disk failures to the payment call. The checks below read stored
    // records and must run after the failure object has been destroyed.
    const int32_t r = [&] {
        const FalhasDiscoServicos falhas;
        return Paga(614);
    }();
    switch (caso) {
    case FimPagamento::RecusaHost: {
        EXPECT_EQ(r, -2);
        // The record is kept, not deleted, with its decision already set to undo, so the approval
        // cannot be confirmed later.
        ASSERT_EQ(QuantidadeConfirmacoes(), 1);
        RegistroConfirmacao c{};
        ObtemConfirmacao(&c, 0);
        EXPECT_EQ(c.status, kDecisaoDesfaz);
        break;
    }
    case FimPagamento::PendenteNaoGravado:
        // No approval result may reach the host when the pending record could not be written,
        // since nothing would then remain to confirm or undo it. The stored request takes over
        // that role.
        EXPECT_EQ(r, -30);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        EXPECT_TRUE(Resultados(121).empty());
        EXPECT_TRUE(Resultados(133).empty());
        EXPECT_GT(ObtemTamanhoRequisicaoPendente(0), 0); // left to be undone
        break;
    case FimPagamento::SemResposta:
        EXPECT_EQ(r, -5);
        EXPECT_EQ(QuantidadeConfirmacoes(), 0);
        break;
    }
}
INSTANTIATE_TEST_SUITE_P(Fins, SPTransFimPagamentoTest,
                         ::testing::Values(FimPagamento::RecusaHost,
                                           FimPagamento::PendenteNaoGravado,
                                           FimPagamento::SemResposta));

TEST_F(SPTransTest, WithoutItsSettingTheManagementMenuLeavesTheTransitCardOut) {
    Leitora();
    Abertura();
    Configura();
    // Leaves the menu as soon as it is shown; the test needs only its text.
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data());
    ASSERT_FALSE(Mostrados(CMD_MENU).empty());
    EXPECT_TRUE(NumeroOpcao(Mostrados(CMD_MENU)[0], "Consulta e Recarga SPTrans").empty());
}

TEST_F(SPTransTest, TheManagementMenuLeadsIntoTheTransitCardMenu) {
    Leitora();
    Abertura();
    Responde(0, Produtos(kProdutos));
    Configura("IncluiMenuAdministrativo=1\r\n");
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data());
    ASSERT_FALSE(Mostrados(CMD_MENU).empty());
    // The option number is read from the menu text rather than fixed, because it depends on which
    // entries the menu includes.
    const std::string opcao = NumeroOpcao(Mostrados(CMD_MENU)[0], "Consulta e Recarga SPTrans");
    ASSERT_FALSE(opcao.empty()) << Mostrados(CMD_MENU)[0];
    // The first pass only found the option number. The second starts with a clean host script and
    // follows that number into the transit-card menu.
    NovoHost();
    host->Responde(opcao).Responde("1"); // the balance
    EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data()),
              0);
    EXPECT_EQ(Resultados(3206).size(), 1u);
    EXPECT_EQ(Resultados(3038).size(), 1u);
    // Product type 2 belongs to the default card's type code 60, so the menu path reached the same
    // balance as the direct call.
    EXPECT_EQ(Resultados(1026), std::vector<std::string>{"2"});
}

} // namespace
