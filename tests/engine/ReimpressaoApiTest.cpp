// Reprints, the supervisor-guarded request and the simple-answer exchanges through the C
// API: the scripted host answers the prompts, the loopback server the opening and the
// request; the receipt kept on disk comes from the key store.
#include "CliNavro.h"
#include "session/ContextoChamada.h"
#include "session/TabelaFuncoesPinPad.h"
#include "messages/Comprovante.h"
#include "messages/ConsultaSimples.h"
#include "messages/Conexao.h"
#include "messages/MontaRequisicao.h"
#include "foundation/FormatoTrace.h"
#include "foundation/biblsalvadados.h"
#include "support/ConfiguraApiTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ServidorNavroFalso.h"
#include "servidor/QuadrosServidor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace servidor;

// Byte 3 of the frame is the request code. A frame too short to have one gives 0, so the byte is
// never read past the end.
uint8_t Requisicao(const RequisicaoDecodificada& r) {
    return r.quadro.size() > 3 ? r.quadro[3] : 0;
}
// The reply is built when the server receives a request, after the caller's data may be gone, so
// the lambda keeps its own copies of the message number and data.
GeradorResposta Com(uint8_t mensagem, Bytes dados) {
    return [=](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, mensagem, dados); };
}

// The leading line break is part of the banner: after a line that already ends in one, an empty
// line appears before the banner, and the expected texts below count on it.
const std::string kFaixa = "\n============ REIMPRESSAO =============\n";

// Prepara scripts the server, starts it, points the library at it and creates the host. A test
// then queues the operator's answers on host, runs a function, and reads what was handed over
// through Resultado and Mostrou and what was sent through Pedidos. Results pile up in the host, so
// a test that runs several functions replaces it between runs.
class ReimpressaoApiTest : public ::testing::Test {
  protected:
    // The link is closed through a free function and belongs to the library, not to the fixture,
    // so it would outlast this object if it were not dropped here.
    void TearDown() override {
        host.reset();
        DesconectaServidor();
        servidor.Termina(2000);
    }
    // forado: the library is pointed at a port where nothing listens.
    void Prepara(const std::vector<GeradorResposta>& respostas, const std::string& ini = "",
                 bool forado = false) {
        // Replies are used in the order they are queued here: the opening first, then one per
        // request. The whole script is in place before the server starts.
        servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
        for (const auto& r : respostas)
            servidor.Recebe().Responde(r);
        // The communication test opens the link again.
        if (reabertura) servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
        // With forado the script is still built but the server never starts. Otherwise it has to
        // be started before the address below is put together from its port.
        if (!forado) servidor.Inicia();
        ASSERT_EQ(ConfiguraApiTeste(pasta,
                                    forado ? "127.0.0.1:1;"
                                           : "127.0.0.1:" + std::to_string(servidor.Porta()) + ";",
                                    ini),
                  0);
        host = std::make_unique<HostRoteirizado>();
    }
    // The C API takes writable char pointers, so the arguments are local strings passed by data()
    // and not literals. They live until the call returns.
    int32_t Executa(int32_t codigo) {
        std::string valor = "1000", cupom = "123", data = "20261227", hora = "101500",
                    operador = "OPER", parametros;
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), operador.data(), parametros.data());
    }
    // Returns the first result of that type, so a host kept from an earlier run would answer with
    // the older text. The marker tells a field never handed over from one handed over empty.
    std::string Resultado(int32_t tipo) const {
        for (const auto& r : host->resultados)
            if (r.tipoCampo == tipo) return r.texto;
        return "<nenhum>";
    }
    // Leaves out the service 49 queries and request code 1, so index 0 is the first request the
    // test itself caused.
    std::vector<RequisicaoDecodificada> Pedidos() const {
        std::vector<RequisicaoDecodificada> p;
        for (const auto& r : servidor.RecebidasSemServico49())
            if (Requisicao(r) != 1) p.push_back(r);
        return p;
    }
    // Looks for the text anywhere in the data of every call of that one command. The same text
    // shown through another command does not count.
    bool Mostrou(int32_t comando, const std::string& texto) const {
        for (const auto& c : host->ChamadasDe(comando))
            if (c.dados.find(texto) != std::string::npos) return true;
        return false;
    }

    // Read by Prepara while it writes the server's script, so a test has to set it before calling
    // Prepara.
    bool reabertura = false;
    PastaTemporaria pasta;
    ServidorNavroFalso servidor;
    std::unique_ptr<HostRoteirizado> host;
};

TEST_F(ReimpressaoApiTest, LastReceiptFromDiskWithTheBanner) {
    Prepara({});
    ASSERT_EQ(GravaComprovanteReimpressao("017", "LOJA EXEMPLO\nCNPJ 1\n   \nVALOR 10,00\n\n"), 0);
    const std::string via = "VIA LOJA\n";
    // The size passed includes the terminating NUL.
    ASSERT_GT(GravaViaComprovanteSalva(via.c_str(), static_cast<int32_t>(via.size() + 1)), 0);
    host->Responde("739154");                         // supervisor code
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // Conf.reimpressao
    EXPECT_EQ(Executa(114), 0);
    // The supervisor code reaches no file; the trace has its length.
    bool tamanho = false;
    // Every file under the test's folder is searched twice: as raw bytes, and as decoded trace
    // entries, since a raw search could miss text that only appears once an entry is decoded.
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta.caminho())) {
        if (!e.is_regular_file()) continue;
        const std::string conteudo = LeArquivoTodo(e.path().string());
        EXPECT_EQ(conteudo.find("739154"), std::string::npos) << e.path();
        std::vector<EntradaTraceLida> entradas;
        TraceLeEntradas(reinterpret_cast<const uint8_t*>(conteudo.data()), conteudo.size(),
                        entradas);
        for (const auto& en : entradas) {
            const std::string texto = TraceDadosComoTexto(en);
            EXPECT_EQ(texto.find("739154"), std::string::npos) << en.funcao << " " << en.rotulo;
            // Finding this entry shows that the trace did record the supervisor's field, so the
            // absence of the code is not just the absence of a trace. The 6 is the length of the
            // answer queued above.
            tamanho = tamanho || texto == "Coletou campo 500 com tamanho 6";
        }
    }
    EXPECT_TRUE(tamanho);
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(Resultado(123), "017");
    // The banner follows the second line, the line of spaces and the empty last line are gone, and
    // the copy saved apart comes after the receipt between two banners of its own.
    EXPECT_EQ(Resultado(121), "LOJA EXEMPLO\nCNPJ 1\n" + kFaixa + "VALOR 10,00\n" + kFaixa +
                                  kFaixa + "VIA LOJA\n" + kFaixa + "\n");
    // The receipt came from disk, so no request reached the server.
    EXPECT_TRUE(Pedidos().empty());
}

// The order of the cases matters: the first needs an empty store, and the later ones save a
// receipt that nothing here removes. Nothing kept gives -100; a refusal gives -2, whether it comes
// from the operator or from the host.
TEST_F(ReimpressaoApiTest, LastReceiptRefusals) {
    struct Caso {
        const char* nome;
        bool guardado;
        std::string resposta;
        int32_t recusaResultado;
        int32_t esperado;
    };
    const Caso casos[] = {
        {"nada guardado", false, "0", 0, -100},
        {"operador recusa", true, "1", 0, -2},
        {"host recusa o texto", true, "0", 1, -2},
    };
    Prepara({});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The old host is destroyed before the new one is built. Assigning without the reset would
        // construct the new one while the old one still lives.
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        if (c.guardado) {
            ASSERT_EQ(GravaComprovanteReimpressao("001", "A\nB\nC\n"), 0);
        }
        host->Responde("");
        if (c.guardado) host->RespondeComando(CMD_PERGUNTA_SIM_NAO, c.resposta);
        // The first two results are accepted and the third gets the case's answer, so a 1 there
        // refuses the receipt text after the earlier results went through.
        host->RespondeResultado(0).RespondeResultado(0).RespondeResultado(c.recusaResultado);
        EXPECT_EQ(Executa(114), c.esperado);
        if (!c.guardado) {
            EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "Sem comprovante"));
            EXPECT_EQ(Resultado(121), "<nenhum>");
        }
    }
}

// Field 121 takes the cardholder's copy and 122 the store's; the answer "1" asks for the store's,
// "2" for the cardholder's and "3" for both. All cases share one connection, so the replies are
// queued in the order of the cases.
TEST_F(ReimpressaoApiTest, ServerReprintHandsTheCopiesAsked) {
    struct Caso {
        const char* nome;
        const char* via;
        Bytes resposta;
        std::string r121, r122;
    };
    // The '/' record separates the copies, cardholder's first. Without it there is a single copy,
    // which serves whichever was asked: with "3" the same text goes to both fields.
    const Bytes duas = Registro('I', B("CLIENTE")) + Registro('/', {}) + Registro('I', B("LOJA"));
    const Bytes uma = Registro('I', B("UNICA")) + Registro('D', B("Reimpresso"));
    const std::vector<Caso> casos = {
        {"ambas, uma so veio", "3", uma, "UNICA\n", "UNICA\n"},
        {"portador, uma so veio", "2", uma, "UNICA\n", "<nenhum>"},
        {"lojista", "1", duas, "<nenhum>", "LOJA\n"},
        {"ambas", "3", duas, "CLIENTE\n", "LOJA\n"},
    };
    std::vector<GeradorResposta> respostas;
    for (const auto& c : casos)
        respostas.push_back(Com(0, c.resposta));
    Prepara(respostas);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        host->Responde("").Responde("2"); // supervisor, specific reprint of the first path
        host->Responde("25122026").Responde("4567").Responde(c.via);
        EXPECT_EQ(Executa(112), 0);
        EXPECT_TRUE(host->erros.empty());
        EXPECT_EQ(Resultado(123), "00");
        EXPECT_EQ(Resultado(121), c.r121);
        EXPECT_EQ(Resultado(122), c.r122);
        // Only the single-copy reply carries a 'D' record, whose text is shown to the operator and
        // stays out of the receipt fields.
        if (c.r121 == "UNICA\n") {
            EXPECT_TRUE(Mostrou(CMD_MENSAGEM, "Reimpresso"));
        }
    }
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), casos.size());
    EXPECT_EQ(Requisicao(pedidos[0]), 240);
    const auto campos = Campos(pedidos[0].quadro);
    ASSERT_GE(campos.size(), 7u);
    // The network: 125 through the shared PIN-pad library, else 4.
    const std::string rede = ObtemTipoPinPad() == PINPAD_COMPARTILHADO ? "125" : "4";
    EXPECT_EQ(campos[0], "");
    EXPECT_EQ(campos[1].substr(0, 4), "ADM:");
    // The request has its own order: the document number goes before the date although it was
    // asked after it, and 25122026 goes out as 2512. The closing "3" is the copy choice of the
    // first case.
    EXPECT_EQ(std::vector<std::string>(campos.begin() + 2, campos.begin() + 7),
              (std::vector<std::string>{"26", rede, "4567", "2512", "3"}));
}

// Here the document number is asked before the date. The two 'I' records become two lines of one
// text, the trailing spaces of the second cut off. A reply with just a 'D' record has no receipt
// in it, so the function ends with -100 and hands over no field 121.
TEST_F(ReimpressaoApiTest, ServerReprintSecondPathAndNothingReceived) {
    Prepara({Com(0, Registro('I', B("REDE LINHA 1")) + Registro('I', B("LINHA 2  "))),
             Com(0, Registro('D', B("Nao encontrada")))});
    host->Responde("").Responde("3").Responde("4567").Responde("25122026");
    EXPECT_EQ(Executa(113), 0);
    EXPECT_EQ(Resultado(121), "REDE LINHA 1\nLINHA 2\n");
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    host->Responde("").Responde("3").Responde("4567").Responde("25122026");
    EXPECT_EQ(Executa(113), -100);
    EXPECT_EQ(Resultado(121), "<nenhum>");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    const auto campos = Campos(pedidos[0].quadro);
    ASSERT_GE(campos.size(), 6u);
    // Unlike the first path, which leaves the first field empty, this one fills it with "5", and
    // ends at the date because no copy choice was asked.
    EXPECT_EQ(campos[0], "5");
    EXPECT_EQ(std::vector<std::string>(campos.begin() + 2, campos.begin() + 6),
              (std::vector<std::string>{"26", "5", "4567", "2512"}));
}

TEST_F(ReimpressaoApiTest, Function999HandsItsTextAndAsksForANewOpening) {
    Prepara({Com(0, Registro('I', B("FECHAMENTO")) + Registro('D', B("Ok")))});
    host->Responde("4321");
    EXPECT_EQ(Executa(999), 0);
    EXPECT_EQ(Resultado(123), "04");
    EXPECT_EQ(Resultado(121), "FECHAMENTO\n");
    // The exchange succeeded, yet the library now marks the opening as pending, so the link has to
    // be opened again before further use.
    EXPECT_EQ(AberturaServidorPendente(), 1);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(Requisicao(pedidos[0]), 2);
    const auto campos = Campos(pedidos[0].quadro);
    ASSERT_GE(campos.size(), 2u);
    EXPECT_EQ(campos[0], "");
}

// The menu is offered before any connection is needed: both entries are listed and the failure,
// -5, comes only from the communication test chosen in it.
TEST_F(ReimpressaoApiTest, ManagementMenuRunsWithTheServerDown) {
    Prepara({}, "", true);
    host->Responde("1").Responde("0"); // communication test; yes: no server to reach
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data()),
              -5);
    EXPECT_TRUE(host->erros.empty());
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_NE(menus[0].dados.find("1:"), std::string::npos);
    EXPECT_NE(menus[0].dados.find("2:"), std::string::npos);
    bool titulo = false;
    for (const auto& c : host->ChamadasDe(CMD_TITULO_MENU))
        titulo = titulo || c.dados.rfind("v.4.0.102.12", 0) == 0;
    EXPECT_TRUE(titulo);
    // The question is asked once; the failed connection does not bring it up again.
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).size(), 1u);
}

TEST_F(ReimpressaoApiTest, ManagementMenuLeadsToTheTestAndTheReprints) {
    // Has to come before Prepara, which then scripts the second opening that the communication
    // test makes.
    reabertura = true;
    Prepara({});
    std::string cupom = "123", data = "20261227", hora = "101500", operador = "OPER";
    host->Responde("1").Responde("0"); // communication test; yes
    EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data()),
              0);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "Navro"));
    ASSERT_EQ(GravaComprovanteReimpressao("002", "A\nB\nC\n"), 0);
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    // The answers in order: the reprint entry, an empty supervisor code, the last receipt, and yes
    // to the confirmation.
    host->Responde("2").Responde("").Responde("1").Responde("0"); // reprint; last receipt
    EXPECT_EQ(FuncoesGerenciaisIntNavro(cupom.data(), data.data(), hora.data(), operador.data()),
              0);
    EXPECT_EQ(Resultado(123), "002");
    // The banner comes after the second line even when the stored text has no blank line there.
    EXPECT_EQ(Resultado(121), "A\nB\n" + kFaixa + "C\n" + kFaixa + "\n");
}

// Record 'J': value 1500,00, fee 2,50, total 1600,00, first instalment 10/01, then entries.
std::string RegistroJ(int32_t contagem, int32_t entradas) {
    // The amounts are in cents with leading zeros. The head is 12 + 5 + 12 + 4 + 14 digits and
    // blanks, plus the two of the count, 49 bytes in all.
    std::string j = "000000150000" "00250" "000000160000" "1001" + std::string(14, ' ');
    char n[16];
    std::snprintf(n, sizeof n, "%02d", contagem);
    // The count written is independent of how many entries follow, so a record can announce more
    // than it carries.
    j += n;
    for (int32_t i = 0; i < entradas; ++i) {
        char e[48];
        // An entry has 18 bytes: instalment number, rate in hundredths, amount in cents. Numbers
        // start at 2 because the first instalment is in the head; i = 0 gives 02, 0150 and
        // 000000010000, shown as 02, 01,50 and 100,00.
        std::snprintf(e, sizeof e, "%02d%04d%012d", i + 2, 150 + i, 10000 + i);
        j += e;
    }
    return j;
}

// Counts line breaks, so a last line without one is not included.
int32_t Linhas(const std::string& s) {
    int32_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

TEST_F(ReimpressaoApiTest, SimulationFormatsOnlyEntriesThatArrived) {
    Prepara({});
    struct Caso {
        const char* nome;
        std::string j;
        int32_t entradas;
    };
    // The number of entries shown follows the bytes received, not the count announced. In the
    // third case 4 of an entry's 18 bytes arrive and that entry is dropped. In the last, 30 bytes
    // end inside the date, before the count itself.
    const Caso casos[] = {
        {"contagem 12, 10 cabem", RegistroJ(12, 12).substr(0, kTamanhoRegistroSimulacao), 10},
        {"contagem 5, 3 vieram", RegistroJ(5, 3), 3},
        {"contagem 4, meia entrada", RegistroJ(4, 2) + "0301", 2},
        {"sem entradas", RegistroJ(3, 0).substr(0, 30), 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        host.reset();
        host = std::make_unique<HostRoteirizado>();
        FormataRespostaSimulacao(c.j.data(), static_cast<int32_t>(c.j.size()), 1);
        const std::string t = Resultado(121);
        EXPECT_EQ(Resultado(123), "00");
        // Two heading lines, then one line per entry with breaks between them.
        EXPECT_EQ(Linhas(t), 2 + (c.entradas > 0 ? c.entradas - 1 : 0)) << t;
        if (c.entradas > 0) {
            EXPECT_NE(t.find("02 "), std::string::npos);
            EXPECT_NE(t.find("100,00"), std::string::npos);
            EXPECT_NE(t.find("01,50"), std::string::npos);
        }
        // The tenth entry has number 11, so a 12 would mean that one beyond the cut was formatted.
        if (c.entradas == 10) {
            EXPECT_EQ(t.find("12 "), std::string::npos);
        }
    }
    // One whole record checks the layout: 000000150000 loses its zeros and becomes 1500,00, 00250
    // becomes 2,50 and 1001 becomes 10/01.
    const std::string j = RegistroJ(1, 1);
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    FormataRespostaSimulacao(j.data(), static_cast<int32_t>(j.size()), 1);
    const std::string t = Resultado(121);
    EXPECT_NE(t.find("= 1500,00  "), std::string::npos) << t;
    EXPECT_NE(t.find("=2,50\n"), std::string::npos) << t;
    EXPECT_NE(t.find("   = 1600,00  "), std::string::npos) << t;
    EXPECT_NE(t.find("=10/01\n"), std::string::npos) << t;
    EXPECT_NE(t.find("        100,00, "), std::string::npos) << t;
}

TEST_F(ReimpressaoApiTest, SimpleExchangeShowsOrHandsTheAnswer) {
    const std::string j = RegistroJ(2, 2);
    Prepara({Com(0, Registro('I', B("LINHA"))), Com(0, Registro('J', B(j))),
             Com(0, Registro('D', B("Nada"))), Com(5, Registro('D', B("Recusada")))});
    // The exchange is called directly, not through a payment function, so the test opens the link
    // itself.
    ASSERT_EQ(ConectaServidorNavro(-1, 0, 3), 0);
    auto envia = [](int32_t entrega) {
        // The request is built first and only its length n is passed on, so the two calls belong
        // together. The last argument chooses between handing the answer to the host as a result
        // (1) and showing it (0).
        const int32_t n = MontaRequisicaoTextos({"1", nullptr, "X"});
        return EnviaRecebeConsultaSimples(100, 2, 39, 0, n, entrega);
    };
    // Done: 0 in an administrative function, else the function starts over.
    const int32_t feito = ObtemCategoriaFuncao() == CATEGORIA_ADMINISTRATIVA ? 0 : -10000;
    EXPECT_EQ(envia(1), feito);
    EXPECT_EQ(Resultado(121), "LINHA\n");
    EXPECT_EQ(envia(0), feito);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "1500,00"));
    // A reply with no 'I' or 'J' record has nothing to hand over: its text goes to the operator
    // and the result is -5.
    EXPECT_EQ(envia(1), -5);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_OPERADOR, "Nada"));
    // Message number 5 in the reply marks it as refused, and that number comes back as the result,
    // with the text shown as a waiting message.
    EXPECT_EQ(envia(1), 5);
    EXPECT_TRUE(Mostrou(CMD_MENSAGEM_ESPERA, "Recusada"));
    EXPECT_EQ(Requisicao(Pedidos()[0]), 39);
}

} // namespace
