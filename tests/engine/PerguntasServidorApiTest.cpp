// Questions of the server through the C API: the card consultation's directives carry
// "PERG:" or "LPERG:" questions, the scripted host answers them during a typed-card credit
// sale and the sale request carries the answers. The question text parser is checked on its
// own as a table.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "devices/TipoPinPad.h"
#include "engine/PerguntasServidor.h"
#include "foundation/FuncoesMemoria.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace aux;

// Prepara queues this number as the typed card, and the cancel test queues it again for its second
// payment.
const std::string kCartao = "5500000000000004";

// Prepara hands this to ConfiguraIntNavro before the scripted host exists. It answers with an
// empty string and 0, and writes only when a buffer was passed.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}

// Builds the consultation's first record. Only the network code varies; the rest is fixed text
// joined without separators, so a code of another length than the four characters used here would
// shift whatever follows it.
std::string Registro1(const char* rede) {
    return std::string(rede) + "00000" + "00" + "0" + "0" + "000" + "1" + "0" + "0112" + "00" +
           "31122099" + "31122099" + "00" + "0";
}

// The reply is built when the request arrives, because MontaRespostaV1 needs that request. The
// lambda therefore captures by value: the message code and records must outlive the Prepara call
// that queued them.
GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

// Reads the request code from the fourth byte of the frame. A frame of three bytes or fewer gives
// 0, which Pedidos keeps, since it drops only code 1.
uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}

class PerguntasServidorApiTest : public ::testing::Test {
  protected:
    // The scripted host goes first, while the server is still there, and then the server is ended.
    // Resetting an empty pointer does nothing, so this also holds when Prepara did not get as far
    // as making the host.
    void TearDown() override {
        host.reset();
        servidor.Termina(2000);
    }
    // The consultation answers with the directives; the sale is approved when it comes
    // (or gets the replies given, {code, records} each). With the shared PIN pad's kind its
    // library loads through the operations the test installed; otherwise the host captures
    // card and PIN.
    void Prepara(const std::string& diretivas, const char* rede = "0015",
                 bool pinPadCompartilhado = false,
                 const std::vector<std::pair<uint8_t, Bytes>>& vendas = {}) {
        // The replies are queued in the order the library will ask for them: opening,
        // consultation, then sale. The whole script must be in place before Inicia runs.
        servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
        servidor.Recebe().Responde(Com(0, Registro('1', B(Registro1(rede))) +
                                              Registro('2', B("1010000001")) +
                                              Registro('5', B(diretivas))));
        // Replies passed in vendas replace this approval rather than follow it, so a test that
        // wants an approval after another reply has to list it itself.
        if (vendas.empty()) servidor.Recebe().Responde(Com(0, RegistrosAprovacao()));
        for (const auto& [codigo, registros] : vendas) servidor.Recebe().Responde(Com(codigo, registros));
        servidor.Inicia();
        // The settings must be on disk before InicializaCliNavro is given their path. Everything
        // the library writes is pointed at the temporary folder, which keeps tests from sharing
        // state.
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                               "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n" +
                               (pinPadCompartilhado
                                    ? std::string()
                                    : "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                                      "DevolveComandoCapturaTrilha=1\r\n"
                                      "DevolveComandoCapturaSenha=1\r\n") +
                               "[Geral]\r\nModalidadesPermiteDigitado=3\r\n");
        std::string arquivoIni = pasta.arquivo("CliNavro.ini"), dir = pasta.caminho();
        char* textos[] = {arquivoIni.data(), dir.data()};
        InicializaCliNavro(2, textos);
        // The port is read only after Inicia, and the address is built from it, so no fixed port
        // is needed.
        std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
        std::string loja = "LOJA0001", terminal = "TERM0001";
        ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                    ResultadoNulo),
                  0);
        // These four answers stand at the head of the queue. Tests add theirs after Prepara, so
        // they script only what is asked once the card has been entered.
        host = std::make_unique<HostRoteirizado>();
        // Typed card, its expiry and security code: the consultation runs at the expiry.
        host->Responde("2").Responde(kCartao).Responde("1228").Responde("123");
    }
    // Runs one credit sale with fixed data. The API takes writable char pointers, hence the local
    // strings instead of literals. The coupon "123" is what the network 78 pharmacy case later
    // expects as "CFISCAL:123".
    int32_t Paga() {
        std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500",
                    operador = "OPER", parametros;
        return EfetuaPagamentoIntNavro(3, valor.data(), cupom.data(), data.data(), hora.data(),
                                       operador.data(), parametros.data());
    }
    // Fields of the requests after the opening: [0] the consultation, [1] the sale.
    std::vector<std::vector<std::string>> Pedidos() const {
        std::vector<std::vector<std::string>> p;
        // Dropping code 1 removes the opening, which makes index 0 the consultation. When the
        // server answers a sale with a request for confirmation, the repeated sale is index 2.
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.push_back(Campos(r.quadro));
        return p;
    }
    // The sale's fields that begin with the prefix.
    std::vector<std::string> CamposVenda(const std::string& prefixo) const {
        // Gives an empty list when no sale was sent, so a test expecting no fields should also
        // check the result of Paga or the number of requests.
        const auto p = Pedidos();
        std::vector<std::string> c;
        if (p.size() < 2) return c;
        // Searching backwards from position 0 can match only at the start of the field. "PERG:"
        // thus does not pick up a field that begins with "LPERG:".
        for (const std::string& f : p[1])
            if (f.rfind(prefixo, 0) == 0) c.push_back(f);
        return c;
    }
    // Keeps only calls that came with a buffer, those where the host could give an answer, and
    // leaves out calls of the same field type without one.
    std::vector<ChamadaColetaRegistrada> Perguntas(int32_t tipoCampo) const {
        std::vector<ChamadaColetaRegistrada> c;
        for (const auto& k : host->coletas)
            if (k.tipoCampo == tipoCampo && k.temBuffer) c.push_back(k);
        return c;
    }

    // Members are destroyed in reverse order, so the folder outlasts the server and the host,
    // which may still use files in it.
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
};

struct CasoPerguntas {
    const char* nome;
    const char* rede;
    std::string diretivas;
    // A function rather than a list of strings, because some cases need a return code or an answer
    // bound to one command.
    std::function<void(HostRoteirizado&)> respostas;
    std::vector<std::string> perg;                         // the sale's "PERG:" fields
    std::vector<std::string> outros = {};                  // further fields the sale must carry
    std::vector<std::pair<int32_t, int32_t>> pedidos = {}; // {command, field type} asked
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure instead
// of the bytes of the struct.
void PrintTo(const CasoPerguntas& c, std::ostream* os) {
    *os << c.nome;
}

// Must stay above kCasos: its initializer reads this string, and within one source file such
// objects are initialized in order of definition.
const std::string k600(600, '7');

// An answer goes out as code, answer, type: question "101,Placa,0,1,8" answered "ABC1234" gives
// "PERG:101,ABC1234,0". In the rule-coded case "12a" is refused and the question asked again, so
// three answers serve two questions, and the "0" given to the yes/no question is sent as "S". In
// the case answered at once, code 10000 marks a reply holding six values split by semicolons; each
// is sent under its own code, the last one, "1", as "4013,S".
const std::vector<CasoPerguntas> kCasos = {
    {"single form with two questions",
     "0015",
     "PERG:101,Placa,0,1,8;PERG:102,Km,0,1,6;TEL:0;",
     [](HostRoteirizado& h) { h.Responde("ABC1234").Responde("5000"); },
     {"PERG:101,ABC1234,0", "PERG:102,5000,0"},
     {},
     {{CMD_COLETA_CAMPO, -1}}},
    {"list form asks 1025 first and ends at an empty first answer",
     "0015",
     "LPERG:1026,Codigo,0,1,13,T#1025,Descricao,0,1,20,T;",
     [](HostRoteirizado& h) {
         // Description comes before code although the directive lists 1026 first. Two pairs are
         // gathered, and the empty fifth answer, given for a description, closes the list. In the
         // field sent, '#' joins the parts of one repetition and ';' separates repetitions.
         h.Responde("Arroz").Responde("789").Responde("Feijao").Responde("790").Responde("");
     },
     {},
     {"LPERG:1025,Arroz#1026,789;LPERG:1025,Feijao#1026,790"},
     {{CMD_COLETA_CAMPO, 1025}, {CMD_COLETA_CAMPO, 1026}}},
    {"the host answers the whole list at once",
     "0015",
     "LPERG:1025,Descricao,0,1,40,T#1026,Codigo,0,1,13,T;",
     [](HostRoteirizado& h) { h.Responde("Arroz;789;2;1500;UN;1", 10000).Responde(""); },
     {},
     {"LPERG:1025,Arroz#1026,789#1027,2#1028,1500#1046,UN#4013,S"}},
    {"rule-coded digits refused then accepted, and a yes/no",
     "0015",
     "PERG:201,CPF,10101,0,11;PERG:202,Cliente novo,10004,1,1;",
     [](HostRoteirizado& h) { h.Responde("12a").Responde("123").Responde("0"); },
     {"PERG:201,123,10101", "PERG:202,S,10004"},
     {},
     {{CMD_COLETA_CAMPO, 2061}, {CMD_PERGUNTA_SIM_NAO, 2060}}},
    {"network 41 sends rule-coded answers as free data",
     "0041",
     "PERG:201,CPF,10101,0,11;PERG:101,Placa,0,1,8;",
     [](HostRoteirizado& h) { h.Responde("123").Responde("XYZ"); },
     {"PERG:101,XYZ,0"},
     {"DADOS_LIVRES:201,123;"}},
    {"card swipe through host capture",
     "0015",
     "PERG:301,Passe o cartao fidelidade,2,0,40;",
     [](HostRoteirizado& h) {
         // The answers are tied to the track reading command, not to a typed field. The first read
         // gives the track and the second gives nothing; the sale carries the track with the
         // question's type, 2.
         h.RespondeComando(CMD_LE_TRILHAS, "6000000000000001=2812")
             .RespondeComando(CMD_LE_TRILHAS, "");
     },
     {"PERG:301,6000000000000001=2812,2"}},
    {"a first repeated question of 600 characters",
     "0015",
     "LPERG:1026,Codigo,0,0,600,T;",
     [](HostRoteirizado& h) { h.Responde(k600).Responde(""); },
     {},
     {"LPERG:1026," + k600}},
};

class PerguntasTabelaTest : public PerguntasServidorApiTest,
                            public ::testing::WithParamInterface<CasoPerguntas> {};

// The order of the queue matters: card data from Prepara, then the case's answers, then the
// payment menu choice. One answer too many or too few would shift the rest.
TEST_P(PerguntasTabelaTest, TheSaleCarriesTheAnswers) {
    const CasoPerguntas& c = GetParam();
    Prepara(c.diretivas, c.rede);
    c.respostas(*host);
    host->Responde("1"); // A Vista
    EXPECT_EQ(Paga(), 0);
    // The inner test keeps the message from indexing an empty list when there is no error.
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    // Nothing left over means that each scripted answer was asked for, which catches a question
    // that was skipped.
    EXPECT_EQ(host->Pendentes(), 0u);
    const auto pedidos = Pedidos();
    // Stops the test here, since both requests are indexed below.
    ASSERT_EQ(pedidos.size(), 2u);
    // The consultation carries no question data.
    for (const std::string& f : pedidos[0])
        EXPECT_NE(f.rfind("PERG:", 0), 0u) << f;
    // Compares the whole list, order included. Cases in list form leave perg empty, which also
    // checks that no single-form field was sent.
    EXPECT_EQ(CamposVenda("PERG:"), c.perg);
    for (const std::string& o : c.outros)
        EXPECT_NE(std::find(pedidos[1].begin(), pedidos[1].end(), o), pedidos[1].end()) << o;
    // Checks only that such a call took place, not when or how often. The pair with type -1 stands
    // for a question asked without a field type of its own.
    for (const auto& [comando, tipo] : c.pedidos) {
        const auto feitas = Perguntas(tipo);
        EXPECT_TRUE(std::any_of(feitas.begin(), feitas.end(),
                                [&](const auto& k) { return k.comando == comando; }))
            << comando << " " << tipo;
    }
}

INSTANTIATE_TEST_SUITE_P(Perguntas, PerguntasTabelaTest, ::testing::ValuesIn(kCasos),
                         [](const ::testing::TestParamInfo<CasoPerguntas>& i) {
                             // GoogleTest test names cannot hold spaces or punctuation, so
                             // "rule-coded digits" becomes "rule_coded_digits". Two case names
                             // that differ only in such characters would collide. The cast is
                             // needed because isalnum is undefined for negative values.
                             std::string n;
                             for (const char* p = i.param.nome; *p; ++p)
                                 n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                          : '_');
                             return n;
                         });

TEST_F(PerguntasServidorApiTest, TheListFormAsksOnlyUpToTheMaximumAndHandsItFirst) {
    Prepara("PRODQ:2;LPERG:1026,Codigo,0,1,13,T;");
    host->Responde("1").Responde("2"); // the third repetition is never asked
    // This is the payment menu choice. A third repetition would take it as a product code and
    // leave the menu without an answer.
    host->Responde("1");
    EXPECT_EQ(Paga(), 0);
    EXPECT_EQ(host->Pendentes(), 0u);
    EXPECT_EQ(CamposVenda("LPERG:"), std::vector<std::string>{"LPERG:1026,1;LPERG:1026,2"});
    bool maximo = false;
    for (const auto& r : host->resultados)
        maximo |= r.tipoCampo == 1122 && r.texto == "2";
    EXPECT_TRUE(maximo);
}

// Type 7 is not one the library can ask. No answer is queued for it, and the single request is the
// consultation, so the sale stopped between the two.
TEST_F(PerguntasServidorApiTest, AnUnknownTypeEndsTheSaleBeforeItIsSent) {
    Prepara("PERG:101,Placa,7,1,8;");
    EXPECT_NE(Paga(), 0);
    EXPECT_EQ(Pedidos().size(), 1u);
}

// Each answer of 900 characters is within its own maximum of 999, so no question refuses it. Only
// the three together, 2700 characters, are too much for the request, which is why the refusal
// comes after all of them were given.
TEST_F(PerguntasServidorApiTest, AnswersThatDoNotFitTheRequestAreRefusedBeforeSending) {
    Prepara("PERG:101,A,0,1,999;PERG:102,B,0,1,999;PERG:103,C,0,1,999;");
    const std::string longa(900, 'x');
    host->Responde(longa).Responde(longa).Responde(longa).Responde("1");
    EXPECT_EQ(Paga(), -100);
    EXPECT_EQ(Pedidos().size(), 1u);
}

// Prepara's default leaves card and PIN capture to the host. A type 1 question cannot be answered
// that way, and the sale ends with -43.
TEST_F(PerguntasServidorApiTest, APinPadSecretNeedsTheSharedPinPad) {
    Prepara("PERG:401,Senha do cartao,1,4,6;");
    EXPECT_EQ(Paga(), -43);
    EXPECT_EQ(Pedidos().size(), 1u);
}

// The directive's items are split at "<#>" and numbered from 1 in the menu, with the blanks around
// " Diesel " removed. Choice 2 hands the host that item's IdHost as field 1026 and its dHost as
// field 1025.
TEST_F(PerguntasServidorApiTest, TheServerProductListIsOfferedDuringTheSale) {
    Prepara("PRODX:id=10,IdHost=H10,dHost=Gasolina<#>id=11,IdHost=H11,dHost= Diesel ;TEL:0;");
    host->Responde("2"); // Diesel
    host->Responde("1"); // A Vista
    EXPECT_EQ(Paga(), 0);
    EXPECT_EQ(host->Pendentes(), 0u);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    bool menu = false;
    for (const auto& k : host->coletas)
        menu |= k.comando == CMD_MENU && k.dados == "1:Gasolina;2:Diesel;";
    EXPECT_TRUE(menu);
    std::string idHost, descricao;
    // A later result of the same type overwrites an earlier one, so the values compared below are
    // the last the host received.
    for (const auto& r : host->resultados) {
        if (r.tipoCampo == 1026) idHost = r.texto;
        if (r.tipoCampo == 1025) descricao = r.texto;
    }
    EXPECT_EQ(idHost, "H11");
    EXPECT_EQ(descricao, "Diesel");
    EXPECT_EQ(Pedidos().size(), 2u);
}

// ---- Pharmacy data ----

struct CasoFarmacia {
    const char* nome;
    const char* rede;
    std::string diretivas;
    // Plain strings are enough here: these cases need neither return codes nor answers tied to a
    // command.
    std::vector<std::string> respostas;
    std::vector<std::string> campos;   // the sale carries them in this order
    std::vector<std::string> ausentes; // prefixes the sale must not carry
};

void PrintTo(const CasoFarmacia& c, std::ostream* os) {
    *os << c.nome;
}

// For the prescription question "0" means yes and is sent as "RMED:1", while "1" means no and is
// sent as "RMED:0". The date "01022026" loses its century and becomes "010226". An empty
// description ends a product list. The product form asks description before code but sends them
// the other way round: "Amoxicilina", "789" goes out as "789;Amoxicilina".
const std::vector<CasoFarmacia> kCasosFarmacia = {
    {"prescription date and CRM",
     "0015",
     "RMED:1;DT_RCT:1;CRM:1;",
     {"0", "01022026", "12345", "SP", "2"}, // the prescriber's type: CRO
     {"RMED:1", "DT_RCT:010226", "CRM:12345;SP"},
     {}},
    {"no prescription leaves out the CRM", "0015", "RMED:1;CRM:1;", {"1"}, {"RMED:0"}, {"CRM:"}},
    {"an empty date", "0015", "DT_RCT:1;", {""}, {"DT_RCT:"}, {"RMED:"}},
    {"product list",
     "0015",
     "PROD:1;",
     {"Dipirona", "123", "2", "550", ""},
     {"PROD:[Dipirona;123;2;550];"},
     {}},
    {"product form with an invalid group asked again",
     "0015",
     "PRODF:1;",
     {"0", "999", "RJ", "1", "Amoxicilina", "789", "1", "1200", "2", "0", ""},
     {"RMED:1", "CRM:999;RJ", "PRODF1:S;789;Amoxicilina;1;1200;M;999;RJ;"},
     {}},
    {"network 78 sends the coupon", "0078", "RMED:1;", {"1"}, {"RMED:0", "CFISCAL:123"}, {}},
};

class FarmaciaTabelaTest : public PerguntasServidorApiTest,
                           public ::testing::WithParamInterface<CasoFarmacia> {};

TEST_P(FarmaciaTabelaTest, DirectivesAskTheirStepsAndFillTheTrailer) {
    const CasoFarmacia& c = GetParam();
    Prepara(c.diretivas, c.rede);
    for (const std::string& r : c.respostas)
        host->Responde(r);
    host->Responde("1"); // A Vista
    EXPECT_EQ(Paga(), 0);
    EXPECT_EQ(host->Pendentes(), 0u);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    const auto& venda = pedidos[1];
    // Gives the field's index in the sale, or the number of fields when it is absent.
    auto posicao = [&](const std::string& campo) {
        return std::find(venda.begin(), venda.end(), campo) - venda.begin();
    };
    const auto fim = static_cast<std::ptrdiff_t>(venda.size());
    for (std::size_t i = 0; i < c.campos.size(); ++i) {
        // Presence is checked apart from order, because an absent field gets the highest index and
        // would pass the comparison below as the later of the two.
        EXPECT_NE(posicao(c.campos[i]), fim) << c.campos[i];
        if (i > 0) {
            EXPECT_LT(posicao(c.campos[i - 1]), posicao(c.campos[i])) << c.campos[i];
        }
    }
    for (const std::string& a : c.ausentes)
        for (const std::string& f : venda)
            EXPECT_NE(f.rfind(a, 0), 0u) << f;
    // The prescriber's type is asked with the prescriber's state, after a CRM was given.
    bool crm = false, tipo = false;
    // "CRM:" is four characters long, so a size above five asks for real content after the prefix
    // and not just a lone separator.
    for (const std::string& f : venda)
        crm = crm || (f.rfind("CRM:", 0) == 0 && f.size() > 5);
    for (const auto& k : host->coletas)
        tipo = tipo || (k.comando == CMD_MENU && k.dados == "1:CRM;2:CRO;");
    // Works in both directions: the menu must appear when a CRM was sent and must not appear when
    // none was.
    EXPECT_EQ(tipo, crm);
}

INSTANTIATE_TEST_SUITE_P(Farmacia, FarmaciaTabelaTest, ::testing::ValuesIn(kCasosFarmacia),
                         [](const ::testing::TestParamInfo<CasoFarmacia>& i) {
                             std::string n;
                             for (const char* p = i.param.nome; *p; ++p)
                                 n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                          : '_');
                             return n;
                         });

// A host cancel while the pharmacy product list is being typed leaves through the abort
// point: the list gathered so far is freed on the way out. Two such calls leave the same
// number of live blocks behind.
TEST_F(PerguntasServidorApiTest, PharmacyProductListIsFreedOnAHostCancel) {
    // This second consultation reply is passed in the place of a sale reply, since the first
    // payment is cancelled before its sale and the next request to arrive is the second payment's
    // consultation.
    const Bytes consulta = Registro('1', B(Registro1("0015"))) + Registro('2', B("1010000001")) +
                           Registro('5', B("PROD:1;"));
    Prepara("PROD:1;", "0015", false, {{0, consulta}});
    int32_t vivos = 0;
    for (int32_t rodada = 0; rodada < 2; ++rodada) {
        // The first round uses the card answers queued by Prepara; the second has to queue them
        // again.
        if (rodada == 1) host->Responde("2").Responde(kCartao).Responde("1228").Responde("123");
        host->Responde("Dipirona").Responde("123").Responde("2").Responde("550");
        host->Responde("", COLETA_CANCELA); // the next product's description
        EXPECT_EQ(Paga(), -2);
        EXPECT_EQ(host->Pendentes(), 0u);
        // The baseline is taken after the first cancelled payment, not before it, so blocks the
        // library keeps from its first use do not count. Only growth from one cancel to the next
        // fails the test.
        if (rodada == 0) vivos = MemoriaBlocosVivos();
    }
    EXPECT_EQ(MemoriaBlocosVivos(), vivos);
    EXPECT_EQ(Pedidos().size(), 2u); // the two consultations, no sale
}

// The server's CNFP records: the customer types them on the shared PIN pad, whose library
// the test stands in for; the entries go in the sale's trailer.
class ConfirmacaoClienteApiTest : public PerguntasServidorApiTest {
  protected:
    // Static because the lambdas installed in SetUp capture nothing and can reach only static
    // data. SetUp must therefore reset both. A test may set codigo after Prepara, as it is read
    // when the confirmation runs.
    static inline int32_t codigo = 0;
    static inline std::vector<std::string> confirmados;
    void SetUp() override {
        codigo = 0;
        confirmados.clear();
        OperacoesPinPadCompartilhado o{};
        o.carrega = [](const char*, int32_t) { return 0; };
        o.confirmaRegistros = [](int32_t n, RegistroCNFP* r) {
            for (int32_t i = 0; i < n; ++i) {
                confirmados.push_back(r[i].cabecalho);
                // Entries are filled in only on success, with a different text for the first
                // record so that the sale shows which entry belongs to which record. The headers
                // are noted in either case, which lets tests count what was handed over.
                if (codigo == 0) std::strcpy(r[i].resultado, i == 0 ? "1111222233334444" : "55");
            }
            return codigo;
        };
        DefineOperacoesPinPadCompartilhado(o);
    }
    void TearDown() override {
        PerguntasServidorApiTest::TearDown();
        DefineOperacoesPinPadCompartilhado({});
    }
    // Hides the base version and turns the shared PIN pad on. The payment choice is already queued
    // here, so tests of this class do not add it.
    void Prepara(const std::string& diretivas, const char* rede = "0015",
                 const std::vector<std::pair<uint8_t, Bytes>>& vendas = {}) {
        PerguntasServidorApiTest::Prepara(diretivas, rede, true, vendas);
        host->Responde("1"); // "A Vista"
    }
    // Network 5 with the chip switch: a sale answered 77 carries the records to confirm.
    void PreparaReenvio(uint8_t segunda) {
        // With 0 the second reply is an approval; with another code it carries the same
        // confirmation record again, to show that it is not acted on.
        Prepara("DPCHIP:1;", "0005",
                {{77, Registro('5', B("CNFPABC:[1,Codigo,11,10];"))},
                 {segunda, segunda == 0 ? RegistrosAprovacao()
                                        : Registro('5', B("CNFPABC:[1,Codigo,11,10];"))}});
    }
};

// Two headers, the first with two items. The lower case "xyz" reaches the PIN pad and the sale as
// "XYZ".
const char* kDiretivasCNFP =
    "DPCHIP:1;CNFPABC:[1,Codigo,11,10][22,Senha,8,00];CNFPxyz:[7,Cep,5,11];";

TEST_F(ConfirmacaoClienteApiTest, TheSaleCarriesTheEntriesTheCustomerConfirmed) {
    Prepara(kDiretivasCNFP);
    EXPECT_EQ(Paga(), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(confirmados, (std::vector<std::string>{"ABC", "XYZ"}));
    EXPECT_TRUE(std::any_of(host->coletas.begin(), host->coletas.end(), [](const auto& k) {
        return k.comando == CMD_MENSAGEM && k.dados == "Solicite confirmacao do cliente no PinPad";
    }));
    // In the field compared below, item "[1,Codigo,11,10]" shrinks to "001,11" and
    // "[22,Senha,8,00]" to "022,08": the number is padded to three digits, the length to two, and
    // the name and last value are left out. The customer's entry follows after a semicolon.
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    // Every record in one field of the trailer; nothing in the consultation.
    EXPECT_EQ(CamposVenda("CNFP"),
              (std::vector<std::string>{"CNFPABC:001,11,022,08;1111222233334444;CNFPXYZ:007,05;55;"}));
    for (const std::string& f : pedidos[0])
        EXPECT_NE(f.rfind("CNFP", 0), 0u) << f;
}

TEST_F(ConfirmacaoClienteApiTest, ARefusedConfirmationEndsTheSaleBeforeItIsSent) {
    Prepara(kDiretivasCNFP);
    // A code of 18 from the PIN pad comes back from Paga as -100, while the -2 of the next test
    // passes through unchanged.
    codigo = 18;
    EXPECT_EQ(Paga(), -100);
    EXPECT_EQ(confirmados.size(), 2u);
    EXPECT_EQ(Pedidos().size(), 1u);
}

TEST_F(ConfirmacaoClienteApiTest, AStoppedConfirmationEndsTheSaleAsStopped) {
    Prepara(kDiretivasCNFP);
    codigo = -2;
    EXPECT_EQ(Paga(), -2);
    EXPECT_EQ(Pedidos().size(), 1u);
}

TEST_F(ConfirmacaoClienteApiTest, AReplyAskingForTheCustomersConfirmationSendsTheSaleOnceMore) {
    PreparaReenvio(0);
    EXPECT_EQ(Paga(), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(confirmados, std::vector<std::string>{"ABC"});
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    // The same request with a fresh trailer that now carries the customer's entry.
    EXPECT_EQ(std::count(pedidos[1].begin(), pedidos[1].end(), "CNFPABC:001,11;1111222233334444;"),
              0);
    EXPECT_EQ(std::count(pedidos[2].begin(), pedidos[2].end(), "CNFPABC:001,11;1111222233334444;"),
              1);
    // Takes a copy, so the fields can be removed without touching the recorded request. What
    // remains must be equal in content and order, which shows that the repeat changed nothing but
    // the confirmation.
    const auto semCNFP = [](std::vector<std::string> campos) {
        campos.erase(std::remove_if(campos.begin(), campos.end(),
                                    [](const std::string& f) { return f.rfind("CNFP", 0) == 0; }),
                     campos.end());
        return campos;
    };
    EXPECT_EQ(semCNFP(pedidos[1]), semCNFP(pedidos[2]));
}

TEST_F(ConfirmacaoClienteApiTest, TheSecondReplyIsTheAnswerWhateverItAsks) {
    PreparaReenvio(77);
    EXPECT_NE(Paga(), 0);
    EXPECT_EQ(confirmados.size(), 1u); // the second 77 asks nothing
    EXPECT_EQ(Pedidos().size(), 3u);
}

// The approval queued as second reply stays unused: two requests mean the consultation and the
// first sale only.
TEST_F(ConfirmacaoClienteApiTest, ACustomerWhoRefusesEndsTheSaleWithoutASecondSend) {
    PreparaReenvio(0);
    codigo = 18;
    EXPECT_NE(Paga(), 0);
    EXPECT_EQ(Pedidos().size(), 2u);
    EXPECT_TRUE(std::any_of(host->coletas.begin(), host->coletas.end(), [](const auto& k) {
        return k.comando == CMD_MENSAGEM_ESPERA && k.dados == "Finalizado pelo Cliente";
    }));
}

// Runs on the default network "0015" without DPCHIP. The result 0 shows that the sale went out, so
// the empty field list means the record was ignored and not that nothing was sent.
TEST_F(ConfirmacaoClienteApiTest, WithoutTheChipKindOnAnotherNetworkNothingIsAsked) {
    Prepara("CNFPABC:[1,Codigo,11,10];");
    EXPECT_EQ(Paga(), 0);
    EXPECT_TRUE(confirmados.empty());
    EXPECT_TRUE(CamposVenda("CNFP").empty());
}

// ---- The question text ----

struct CasoTexto {
    const char* texto;
    int32_t lista;
    int32_t numerado;
    std::vector<std::string> codigos;
    // Left empty when the question numbers are not to be compared.
    std::vector<int32_t> numeros = {};
};

TEST(InterpretaPerguntasPERGTest, ReadsEachFormAndStopsAtABrokenQuestion) {
    // In the third row question 1025 moves to the front. In the fourth an incomplete second
    // question is dropped and the first kept; in the fifth the missing kind letter leaves a
    // list-form question incomplete, so none remain. The sixth is the numbered form, where a
    // number stands before each code and there is no prefix.
    const std::vector<CasoTexto> casos = {
        {"PERG:1,A,0,1,8;PERG:2,B,0,0,6", 0, 0, {"1", "2"}},
        {"LPERG:1,A,0,1,8,T#2,B,0,0,6,N;TEL:1", 1, 0, {"1", "2"}},
        {"LPERG:1,A,0,1,8,T#1025,B,0,0,6,V", 1, 0, {"1025", "1"}},
        {"PERG:1,A,0,1,8;PERG:2,B,0", 0, 0, {"1"}},
        {"LPERG:1,A,0,1", 1, 0, {}},
        {"7,1026,A,0,1,8,T#9,1027,B,0,1,3,N", 1, 1, {"1026", "1027"}, {7, 9}},
        {"", 0, 0, {}},
    };
    for (const CasoTexto& c : casos) {
        EXPECT_EQ(InterpretaPerguntasPERG(c.texto, c.lista, c.numerado),
                  static_cast<int32_t>(c.codigos.size()))
            << c.texto;
        std::vector<std::string> codigos;
        std::vector<int32_t> numeros;
        // The parser fills a list shared by the whole program. Each call replaces it, as the final
        // row shows: empty text leaves no questions from the row before.
        for (const PerguntaServidor& q : ListaPerguntasServidor()) {
            codigos.push_back(q.codigo);
            numeros.push_back(q.numero);
        }
        EXPECT_EQ(codigos, c.codigos) << c.texto;
        if (!c.numeros.empty()) {
            EXPECT_EQ(numeros, c.numeros) << c.texto;
        }
    }
    LiberaPerguntasServidor();
}

TEST(InterpretaPerguntasPERGTest, ReadsTheLengthsAndTheKind) {
    ASSERT_EQ(InterpretaPerguntasPERG("LPERG:1028,Valor,0,1,12,V;", 1, 0), 1);
    // A reference into the shared list, so the release has to come after the last check that uses
    // it.
    const PerguntaServidor& q = ListaPerguntasServidor()[0];
    EXPECT_EQ(q.prompt, "Valor");
    EXPECT_EQ(q.minimo, 1);
    EXPECT_EQ(q.maximo, 12);
    EXPECT_EQ(q.tipoTexto, "V");
    // Without the numbered form a question has no number, and -1 marks that.
    EXPECT_EQ(q.numero, -1);
    LiberaPerguntasServidor();
}

} // namespace
