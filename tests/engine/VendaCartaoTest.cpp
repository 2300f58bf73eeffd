// Card sales end to end through the C API: the scripted host answers the prompts, the card
// is captured through the host ([PinPad] Tipo=Proprietario), the loopback server answers
// the opening, the card consultation and the sale; then the host confirms or undoes. Each
// case checks what the server received, what the host received, the pending record and
// that the card number never reached the trace or the key store.
#include "messages/AuxiliarRespostas.h"
#include "CliNavro.h"
#include "session/ArmazemCampos.h"
#include "session/EstadoPersistente.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "session/Modulos.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "support/CartaoSeguroTeste.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"
#include "support/ProcessoFilho.h"
#include "support/ServidorNavroFalso.h"
#include "VendaCartaoBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace venda;

struct CasoVenda {
    const char* nome;
    int32_t codigo;
    std::string ini;
    std::string opcoes;                    // record '2' of the consultation
    std::function<void(HostRoteirizado&)> roteiro;
    const char* classe;                    // card class of the consultation
    uint8_t requisicao;                    // 56 credit, 32 debit
    std::vector<std::string> inicioVenda;  // the sale's fields after network and ADM
    const char* codigoMensagem;            // result 100
    std::string cartao;                    // the card field at the header word
    std::vector<std::string> contem = {};  // further fields of the sale
};

void PrintTo(const CasoVenda& c, std::ostream* os) {
    *os << c.nome;
}

const std::string cartaoLido = kTrilha2;
const std::vector<CasoVenda> kCasosVenda = {
        {"3 magnetico a vista", 3, "", "1010000001",
         [](HostRoteirizado& h) {
             h.Responde("1"); // Magnetico
             PassaCartao(h);
             h.Responde("1"); // A Vista
         },
         "0", 56, {"1", "4"}, "0200", cartaoLido},
        {"3 digitado", 3, "", "1010000001",
         [](HostRoteirizado& h) {
             h.Responde("2").Responde(kCartaoDigitado).Responde("1228").Responde("123");
             h.Responde("1");
         },
         "0", 56, {"2", "4"}, "0200", kCartaoDigitado, {"1228", "CSEG:123"}},
        {"3 parcelado administradora", 3, "", "1010000001",
         [](HostRoteirizado& h) {
             h.Responde("1");
             PassaCartao(h);
             h.Responde("2").Responde("3"); // issuer instalments, 3 of them
         },
         "0", 56, {"1", "3"}, "0203", cartaoLido, {"3"}},
        {"0 cartao de credito magnetico", 0, "", "1010000001",
         [](HostRoteirizado& h) {
             h.Responde("3").Responde("1"); // Cartao de Credito, Magnetico
             PassaCartao(h);
             h.Responde("1");
         },
         "0", 56, {"1", "4"}, "0200", cartaoLido},
        {"116 confirmacao de pre-autorizacao", 116, "", "1010000001",
         [](HostRoteirizado& h) {
             h.Responde("1");
             PassaCartao(h);
             h.Responde("1").Responde("654321").Responde("26122026").Responde("777");
         },
         "0", 56, {"1", "4"}, "0200", cartaoLido, {"CAUT:654321"}},
        {"613 entrada do cartao", 613, "", "1010000001",
         [](HostRoteirizado& h) {
             h.Responde("1");
             PassaCartao(h);
             h.Responde("1");
         },
         "0", 56, {"1", "4"}, "0200", cartaoLido},
        {"2 debito magnetico com senha", 2, "", "1000000000",
         [](HostRoteirizado& h) {
             PassaCartao(h); // debit card and magnetic entry chosen silently
             h.RespondeComando(CMD_LE_SENHA, "1234");
         },
         "1", 32, {"1000"}, "0100", cartaoLido, {"1234", "ENTRYMD:1"}},
        {"2 debito digitado", 2, "PermiteDebitoDigitado=1\r\n", "1000000000",
         [](HostRoteirizado& h) {
             h.Responde("2").Responde(kCartaoDigitado).Responde("1228");
             h.RespondeComando(CMD_LE_SENHA, "1234");
         },
         "1", 32, {"1000"}, "0100", kCartaoDigitado, {"1234", "ENTRYMD:2"}},
        {"2 debito parcelado", 2, "", "0010000000",
         [](HostRoteirizado& h) {
             PassaCartao(h); // the only debit form, "Parcelado", chosen silently
             h.Responde("3").RespondeComando(CMD_LE_SENHA, "1234");
         },
         "1", 36, {"1000"}, "0102", cartaoLido, {"1234"}},
        {"2 debito cdc", 2, "", "0000010000",
         [](HostRoteirizado& h) {
             PassaCartao(h);
             h.Responde("1"); // "CDC" (beside "Consulta parcelas CDC")
             h.Responde("3").RespondeComando(CMD_LE_SENHA, "1234");
         },
         "1", 40, {"1000"}, "0103", cartaoLido, {"1234", "3"}},
    };

class VendaTabelaTest : public VendaCartaoTest, public ::testing::WithParamInterface<CasoVenda> {};

TEST_P(VendaTabelaTest, ApprovedSaleWithItsRequestsResultsAndPendingRecord) {
    const CasoVenda& c = GetParam();
    Prepara({Com(0, Consulta(c.opcoes)), Com(0, Aprovacao())}, c.ini);
    c.roteiro(*host);
    EXPECT_EQ(Paga(c.codigo), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(host->Pendentes(), 0u);

    int32_t aberturas = 0;
    for (const auto& r : servidor.RecebidasSemServico49())
        aberturas += Requisicao(r) == 1;
    EXPECT_EQ(aberturas, 1);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    const auto consulta = Campos(pedidos[0].quadro);
    ASSERT_GT(consulta.size(), 5u);
    EXPECT_EQ(consulta[2], c.classe);
    EXPECT_EQ(consulta[5], "1000");
    EXPECT_EQ(Requisicao(pedidos[1]), c.requisicao);
    const auto venda = Campos(pedidos[1].quadro);
    ASSERT_GT(venda.size(), 2 + c.inicioVenda.size());
    EXPECT_EQ(std::vector<std::string>(venda.begin() + 2, venda.begin() + 2 +
                                                             static_cast<std::ptrdiff_t>(
                                                                 c.inicioVenda.size())),
              c.inicioVenda);
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), c.cartao);
    for (const std::string& campo : c.contem)
        EXPECT_NE(std::find(venda.begin(), venda.end(), campo), venda.end()) << campo;

    EXPECT_EQ(Resultado(100), c.codigoMensagem);
    const auto tipos = TiposResultado();
    for (int32_t t : {100, 101, 102, 121, 122, 123, 131, 133, 136, 1})
        EXPECT_NE(std::find(tipos.begin(), tipos.end(), t), tipos.end()) << "resultado " << t;
    EXPECT_EQ(Resultado(1).substr(0, 6), "CONF-1");
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
    // The field store is empty once the function is over.
    for (int32_t i = 0; i < NUMERO_CAMPOS; ++i)
        EXPECT_EQ(ObtemCampo(i), nullptr) << i;
    SemCartaoNosArquivos(c.cartao == kTrilha2 ? "4000000000000002" : kCartaoDigitado);
}

INSTANTIATE_TEST_SUITE_P(Vendas, VendaTabelaTest, ::testing::ValuesIn(kCasosVenda),
                         NomeCaso<CasoVenda>);

// ---- Confirmation and undo ----

TEST_F(VendaCartaoTest, ConfirmationSendsTheApprovalDataAndEmptiesTheTable) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, {})});
    RoteiroCreditoVista(*host);
    ASSERT_EQ(Paga(3), 0);
    std::string cupom = "123", data = "20261227", hora = "101500", parametros = "";
    FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Mensagem(pedidos[2]), 130);
    EXPECT_TRUE(Contem(pedidos[2], "CONF-1"));
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// The replies of a function (a key block, the receipt) are processed whole and leave the
// reply buffer when the function ends.
TEST_F(VendaCartaoTest, TheRepliesLeaveTheReplyBufferWhenTheFunctionEnds) {
    std::string chaves = "08FEDCBA9876543210";
    chaves.resize(52, '0');
    Prepara({Com(0, Consulta("1010000001") + Registro('3', B(chaves))),
             Com(0, Registro('Z', B("CONF-1")) + Registro('H', B(RegistroHAprovacao())) +
                        Registro('I', B("VIA CLIENTE 4000000000000002")))});
    RoteiroCreditoVista(*host);
    ASSERT_EQ(Paga(3), 0);
    EXPECT_NE(Resultado(121).find("VIA CLIENTE 4000000000000002"), std::string::npos);
    const std::string resposta(reinterpret_cast<const char*>(RespostaNavro()),
                               kTamanhoRespostaNavro);
    EXPECT_EQ(resposta.find("FEDCBA9876543210"), std::string::npos);
    EXPECT_EQ(resposta.find("VIA CLIENTE"), std::string::npos);
}

// A kept link belongs to the server it was opened to: a host that sets the library up again
// for another server (or shuts it down first) reaches the new one.
TEST_F(VendaCartaoTest, ANewSetUpReachesTheNewServerNotTheKeptLink) {
    for (const bool encerra : {false, true}) {
        SCOPED_TRACE(encerra ? "apos EncerraCliNavro" : "reconfigurada");
        ServidorNavroFalso primeiro;
        primeiro.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
        primeiro.Recebe().Responde(Com(0, Consulta("1010000001")));
        primeiro.Recebe().Responde(Com(0, Aprovacao()));
        primeiro.Recebe().Responde(Com(0, {}));
        primeiro.Inicia();
        const auto configura = [this](const ServidorNavroFalso& s) {
            std::string arquivoIni = pasta.arquivo("CliNavro.ini"), dir = pasta.caminho();
            char* textos[] = {arquivoIni.data(), dir.data()};
            InicializaCliNavro(2, textos);
            std::string enderecos = "127.0.0.1:" + std::to_string(s.Porta()) + ";";
            std::string loja = "LOJA0001", terminal = "TERM0001";
            return ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0,
                                     ColetaNula, ResultadoNulo);
        };
        Prepara({}, "", {}, false);
        ASSERT_EQ(configura(primeiro), 0);
        host.reset(); // its destructor takes the callbacks away
        host = std::make_unique<HostRoteirizado>();
        RoteiroCreditoVista(*host);
        ASSERT_EQ(Paga(3), 0) << (host->erros.empty() ? "" : host->erros[0]);
        std::string cupom = "123", data = "20261227", hora = "101500", parametros = "";
        FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(),
                                      parametros.data());
        ASSERT_TRUE(primeiro.Termina(5000)) << primeiro.Falha();

        ServidorNavroFalso segundo;
        segundo.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
        segundo.Recebe().Responde(Com(0, Consulta("1010000001")));
        segundo.Recebe().Responde(Com(0, Aprovacao()));
        segundo.Recebe().Responde(Com(0, {}));
        segundo.Inicia();
        if (encerra) EncerraCliNavro();
        ASSERT_EQ(configura(segundo), 0);
        host.reset(); // its destructor takes the callbacks away
        host = std::make_unique<HostRoteirizado>();
        RoteiroCreditoVista(*host);
        EXPECT_EQ(Paga(3, "124"), 0);
        // Undone on the new server: the next round starts with nothing pending.
        std::string cupom2 = "124";
        FinalizaTransacaoIntNavroCuponFiscal(0, cupom2.data(), data.data(), hora.data());
        EXPECT_TRUE(segundo.Termina(5000)) << segundo.Falha();
        EXPECT_EQ(MensagensRecebidas(segundo).back(), 131);
        EncerraCliNavro();
    }
}

TEST_F(VendaCartaoTest, UndoByTheCouponSendsTheUndoAndEmptiesTheTable) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, {})});
    RoteiroCreditoVista(*host);
    ASSERT_EQ(Paga(3), 0);
    std::string cupom = "123", data = "20261227", hora = "101500";
    FinalizaTransacaoIntNavroCuponFiscal(0, cupom.data(), data.data(), hora.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(MensagensRecebidas(servidor).back(), 131);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    SemCartaoNosArquivos("4000000000000002");
}

TEST_F(VendaCartaoTest, TwoPaymentsOfOneCouponAreConfirmedTogether) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, Consulta("1000000000")),
             Com(0, Aprovacao()), Com(0, {}), Com(0, {})});
    RoteiroCreditoVista(*host);
    ASSERT_EQ(Paga(3), 0);
    PassaCartao(*host);
    host->RespondeComando(CMD_LE_SENHA, "1234");
    ASSERT_EQ(Paga(2), 0);
    EXPECT_EQ(QuantidadeConfirmacoes(), 2);
    std::string cupom = "123", data = "20261227", hora = "101500", parametros = "";
    FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), parametros.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto m = MensagensRecebidas(servidor);
    EXPECT_EQ(std::count(m.begin(), m.end(), 130), 2);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

TEST_F(VendaCartaoTest, AnApprovalNobodyDecidedIsUndoneBeforeTheNextCouponsConsultation) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, {}),
             Com(0, Consulta("1010000001")), Com(0, Aprovacao())});
    RoteiroCreditoVista(*host);
    ASSERT_EQ(Paga(3, "123"), 0);
    NovoCupomDesfazAprovacaoAnterior();
}

TEST_F(VendaCartaoTest, AnApprovalLeftByAKilledProcessIsUndoneByTheNextOne) {
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
    servidor.Recebe().Responde(Com(0, Consulta("1010000001")));
    servidor.Recebe().Responde(Com(0, Aprovacao()));
    // The next process: its opening, the undo, its own sale.
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
    servidor.Recebe().Responde(Com(0, {}));
    servidor.Recebe().Responde(Com(0, Consulta("1010000001")));
    servidor.Recebe().Responde(Com(0, Aprovacao()));
    servidor.Inicia();
    Prepara({}, "", {}, false);
    const std::string marcador = pasta.arquivo("aprovada");
    RoteiroCreditoVista(*host);
    // The child approves a sale and is killed before anyone decides it.
    const int32_t pid = IniciaProcessoFilho([&] {
        const int32_t r = Paga(3, "123");
        EscreveMarcador(marcador, std::to_string(r));
        for (;;) DormeMicrossegundos(100000);
        return 0;
    });
    ASSERT_GT(pid, 0);
    for (int32_t i = 0; i < 1500 && !ExisteArquivo(marcador); ++i) DormeMicrossegundos(10000);
    MataProcessoFilho(pid);
    ASSERT_EQ(LeArquivoTodo(marcador), "0");
    // This process takes the saved state over, as the next run of the host would.
    DesconectaServidor();
    ReiniciaConexao();
    ReiniciaComunicacao();
    ASSERT_EQ(AbreEstadoLojaTerminal(), 0);
    host.reset();
    host = std::make_unique<HostRoteirizado>();
    NovoCupomDesfazAprovacaoAnterior();
}

// ---- Error paths ----

struct CasoErro {
    const char* nome;
    int32_t codigo;
    std::string ini;
    std::vector<GeradorResposta> respostas; // after the opening
    std::function<void(HostRoteirizado&)> roteiro;
    int32_t esperado;
    std::size_t pedidos;                    // requests the server saw after the opening
    std::vector<std::string> mensagens;     // texts shown with command 22, in order
};
void PrintTo(const CasoErro& c, std::ostream* os) {
    *os << c.nome;
}

const std::vector<CasoErro> kCasosErro = {
    {"venda recusada", 3, "", {Com(0, Consulta("1010000001")), Com(5, Registro('D', B("SALDO INSUFICIENTE")))},
     RoteiroCreditoVista, 5, 2, {"SALDO INSUFICIENTE"}},
    {"consulta recusada", 3, "", {Com(7, Registro('D', B("CARTAO BLOQUEADO")))},
     [](HostRoteirizado& h) {
         h.Responde("1");
         PassaCartao(h);
     },
     -40, 1, {"CARTAO BLOQUEADO"}},
    {"cancela a leitura do cartao", 3, "", {},
     [](HostRoteirizado& h) { h.Responde("1").RespondeComando(CMD_LE_TRILHAS, "", COLETA_CANCELA); },
     -2, 0, {}},
    {"cancela a forma de pagamento", 3, "", {Com(0, Consulta("1010000001"))},
     [](HostRoteirizado& h) {
         h.Responde("1");
         PassaCartao(h);
         h.Responde("", COLETA_CANCELA);
     },
     -2, 1, {}},
    {"cancela a senha", 2, "", {Com(0, Consulta("1000000000"))},
     [](HostRoteirizado& h) {
         PassaCartao(h);
         h.RespondeComando(CMD_LE_SENHA, "", COLETA_CANCELA);
     },
     -2, 1, {}},
    {"validade invalida", 3, "", {Com(0, Consulta("1010000001")), Com(0, Aprovacao())},
     [](HostRoteirizado& h) {
         h.Responde("2").Responde(kCartaoDigitado).Responde("1399").Responde("1228");
         h.Responde("123").Responde("1");
     },
     0, 2, {"Data de Vencimento Invalida"}},
    {"codigo de seguranca invalido", 3, "", {Com(0, Consulta("1010000001")), Com(0, Aprovacao())},
     [](HostRoteirizado& h) {
         h.Responde("2").Responde(kCartaoDigitado).Responde("1228").Responde("12");
         h.Responde("123").Responde("1");
     },
     0, 2, {"Codigo Seguranca Invalido"}},
    {"digitos finais errados", 3, "",
     {Com(0, Registro('1', B(Registro1().replace(11, 1, "1"))) + Registro('2', B("1010000001"))),
      Com(0, Aprovacao())},
     [](HostRoteirizado& h) {
         h.Responde("1");
         PassaCartao(h);
         h.Responde("9999").Responde("0002").Responde("1");
     },
     0, 2, {"Cartao Invalido"}},
    {"parcelas acima do maximo", 3, "", {Com(0, Consulta("1010000001")), Com(0, Aprovacao())},
     [](HostRoteirizado& h) {
         h.Responde("1");
         PassaCartao(h);
         h.Responde("2").Responde("13").Responde("0").Responde("3");
     },
     0, 2, {"Excede Parcelas", "Numero de Parcelas Invalido"}},
    {"rede sem fluxo na biblioteca", 3, "",
     {Com(0, Consulta("1010000001", Registro1("0057")))},
     [](HostRoteirizado& h) {
         RegistraFluxoRedeModulo(57, nullptr); // the network's module withdrawn
         h.Responde("1");
         PassaCartao(h);
     },
     -3, 1, {"Transacao nao habilitada"}},
    {"cliente recusa o valor no pinpad", 3, "ConfirmarValorPinPad=1\r\n",
     {Com(0, Consulta("1010000001"))},
     [](HostRoteirizado& h) {
         RoteiroCreditoVista(h);
         h.RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "1");
     },
     -6, 1, {}},
};

class VendaErroTest : public VendaCartaoTest, public ::testing::WithParamInterface<CasoErro> {};

TEST_P(VendaErroTest, EndsWithItsResultAndLeavesNothingBehind) {
    const CasoErro& c = GetParam();
    Prepara(c.respostas, c.ini);
    c.roteiro(*host);
    EXPECT_EQ(Paga(c.codigo), c.esperado);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(host->Pendentes(), 0u);
    EXPECT_EQ(Pedidos().size(), c.pedidos);
    std::vector<std::string> mostradas;
    for (const auto& m : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
        mostradas.push_back(m.dados);
    EXPECT_EQ(mostradas, c.mensagens);
    EXPECT_EQ(QuantidadeConfirmacoes(), c.esperado == 0 ? 1 : 0);
    for (int32_t i = 0; i < NUMERO_CAMPOS; ++i)
        EXPECT_EQ(ObtemCampo(i), nullptr) << i;
}

INSTANTIATE_TEST_SUITE_P(Erros, VendaErroTest, ::testing::ValuesIn(kCasosErro),
                         [](const ::testing::TestParamInfo<CasoErro>& i) {
                             std::string n;
                             for (const char* p = i.param.nome; *p; ++p)
                                 n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                          : '_');
                             return n;
                         });

TEST_F(VendaCartaoTest, NoServerGivesMinus5AfterMessage1) {
    servidor.Inicia(); // nothing is scripted: the port answers nothing
    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                       "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                           "\r\n[Navro]\r\nTempoEsperaConexao=1\r\n");
    std::string arquivoIni = pasta.arquivo("CliNavro.ini"), dir = pasta.caminho();
    char* textos[] = {arquivoIni.data(), dir.data()};
    InicializaCliNavro(2, textos);
    std::string enderecos = "127.0.0.1:" + std::to_string(PortaFechada()) + ";";
    std::string loja = "LOJA0001", terminal = "TERM0001";
    ASSERT_EQ(ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNula,
                                ResultadoNulo),
              0);
    host = std::make_unique<HostRoteirizado>();
    EXPECT_EQ(Paga(3), -5);
    bool mostrou = false;
    for (const auto& m : host->coletas)
        mostrou = mostrou || m.dados == "Sem conexao Navro";
    EXPECT_TRUE(mostrou);
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
}

TEST_F(VendaCartaoTest, AReplyThatNeverComesIsUndoneAndNothingStaysPending) {
    // The reply time-out of the opening record is 1 s; the sale gets no answer, and its
    // undo goes out on the link before the function gives up.
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(1)));
    servidor.Recebe().Responde(Com(0, Consulta("1010000001")));
    servidor.Recebe(); // the sale
    servidor.Recebe().Responde(Com(0, {}));
    servidor.Inicia();
    Prepara({}, "", {}, /*inicia=*/false);
    RoteiroCreditoVista(*host);
    EXPECT_EQ(Paga(3), -5);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Requisicao(pedidos[1]), 56);
    EXPECT_EQ(Mensagem(pedidos[2]), 2); // the undo of the unanswered request
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

TEST_F(VendaCartaoTest, CommunicationTestOfFunction111) {
    // The first call's quiet connection runs the opening; the second call finds the link
    // closed and connects again without one; its test opens a new link and runs it again.
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
    servidor.Aceita();
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)));
    servidor.Inicia();
    Prepara({}, "", {}, false);
    host->Responde("1"); // no: nothing is sent
    EXPECT_EQ(Paga(111), -2);
    EXPECT_NE(host->coletas.front().dados.find("Confirma o teste de comunicacao com o Navro em 127.0.0.1"),
              std::string::npos);
    host->Responde("0");
    EXPECT_EQ(Paga(111), 0);
    bool ativo = false;
    for (const auto& m : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
        ativo = ativo || m.dados == "Navro Ativo";
    EXPECT_TRUE(ativo);
    // The test ran the opening exchange again on a new link.
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(servidor.RecebidasSemServico49().size(), 2u);
}

// ---- Secure card table ----

class VendaCartaoSeguroTest : public VendaCartaoTest {
  protected:
    // The opening brings a secure table whose range holds the card: result 2021 masked.
    void PreparaComTabela(const std::vector<GeradorResposta>& respostas) {
        DefinicaoTabelaTeste tabela;
        tabela.faixas = {{"4000", {{2021, "******"}}}};
        Prepara(respostas, "", RegistroX('Q', B("013" + ConstroiTabelaCartaoSeguro(tabela))));
    }
    int32_t saidas = 0;
};

TEST_F(VendaCartaoSeguroTest, TheTableOutputsReachTheHostAfterTheReadAndAfterTheApproval) {
    PreparaComTabela({Com(0, Consulta("1010000001")), Com(0, Aprovacao())});
    RoteiroCreditoVista(*host);
    EXPECT_EQ(Paga(3), 0);
    std::vector<std::string> mascaras;
    for (const auto& r : host->resultados)
        if (r.tipoCampo == 2021) mascaras.push_back(r.texto);
    EXPECT_EQ(mascaras, (std::vector<std::string>{"******", "******"}));
    for (const auto& r : host->resultados)
        EXPECT_EQ(r.texto.find("4000000000000002"), std::string::npos) << r.tipoCampo;
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

TEST_F(VendaCartaoSeguroTest, AHostRefusalOfTheHandOffAfterTheApprovalUndoesIt) {
    PreparaComTabela({Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, {})});
    RoteiroCreditoVista(*host);
    host->aoReceber = [this](int32_t tipo) {
        if (tipo == 2021 && ++saidas == 2) host->RespondeResultado(-1);
    };
    EXPECT_EQ(Paga(3), -2);
    host->aoReceber = nullptr;
    // The approval is marked to be undone, as after any refusal that follows its record ...
    RegistroConfirmacao r{};
    ASSERT_GT(ObtemConfirmacao(&r, 0), 0);
    EXPECT_EQ(r.status, kDecisaoDesfaz);
    // ... and the next call sends the undo before anything else.
    host->Responde("", COLETA_CANCELA);
    EXPECT_EQ(Paga(3, "124"), -2);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Mensagem(pedidos[2]), 131);
    EXPECT_TRUE(Contem(pedidos[2], "CONF-1"));
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// With the host deciding after the read, a card read again after a back answer is consulted
// again: the sale never goes with the consultation of the card read before it.
TEST_F(VendaCartaoSeguroTest, ACardReadAgainAfterABackAnswerIsConsultedAgain) {
    const std::string outroCartao = "4000000000000010=28121010000";
    PreparaComTabela(
        {Com(0, Consulta("1010000001")), Com(0, Consulta("1010000001")), Com(0, Aprovacao())});
    host->Responde("1"); // Magnetico
    PassaCartao(*host);
    host->RespondeComando(CMD_OBTEM_CAMPO, "9"); // the host lets the flow go on
    host->Responde("", COLETA_VOLTA);           // back from the payment form to the card read
    host->RespondeComando(CMD_LE_TRILHAS, outroCartao).RespondeComando(CMD_LE_TRILHAS, "");
    host->RespondeComando(CMD_OBTEM_CAMPO, "9");
    host->Responde("1"); // A Vista
    EXPECT_EQ(Paga(3, "123", "{DesviaFluxoParaAutomacao=1}"), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(host->ChamadasDe(CMD_OBTEM_CAMPO).size(), 2u);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    EXPECT_EQ(Requisicao(pedidos[1]), 21);
    EXPECT_TRUE(Contem(pedidos[1], "4000000000000010"));
    EXPECT_EQ(Requisicao(pedidos[2]), 56);
    EXPECT_EQ(CampoNaPalavra(pedidos[2]), outroCartao);
}

// ---- Module points ----

int32_t redirecionamentos = 0;
int32_t FimModulo(PassoFluxo*) {
    return 77;
}
PassoFluxo fluxoModulo[] = {
    {PASSO_CHAMADA, 0, 0, 0, 0, 0, -1, nullptr, FimModulo, nullptr, nullptr},
};
int32_t RedirecionaTransporte(PassoFluxo*) {
    ++redirecionamentos;
    return RET_PROXIMO;
}

TEST_F(VendaCartaoTest, ModulePointsAndNetworkFlowsComeFromTheRegistry) {
    // Registered before the first function, as the composition of the library does (in
    // place of the module that holds the network).
    RegistraFluxoRedeModulo(57, nullptr);
    RegistraFluxoRedeModulo(57, fluxoModulo);
    RegistraPontoModulo(PontoModulo::RedirecionamentoTransporte, RedirecionaTransporte);
    Prepara({Com(0, Consulta("1010000001", Registro1("0057")))});
    host->Responde("1");
    PassaCartao(*host);
    EXPECT_EQ(Paga(3), 77); // the network's flow ran after the magnetic sub-flow's goto
    EXPECT_EQ(redirecionamentos, 1); // A3 #3 asked the module
    RegistraPontoModulo(PontoModulo::RedirecionamentoTransporte, nullptr);
    RegistraFluxoRedeModulo(57, nullptr);
}

// ---- PIN read by the host's PIN-pad functions ----

// A host PIN-pad function that answers 0 where the read's codes are 0x4400 read, -2 aborted
// and negative failures.
int32_t CLINAVRO_CALL LeSenhaRespondeZero(char*, char*, char* bloco,
                                          FuncaoVerificaInterrupcaoPinPad, char*) {
    if (bloco) bloco[0] = '\0';
    return 0;
}

TEST_F(VendaCartaoTest, APinReadAnsweringOutsideItsCodesEndsTheSaleUnsentAndNotAsApproved) {
    Prepara({Com(0, Consulta("1000000000"))});
    ASSERT_EQ(ConfiguraIntPinPad(nullptr, nullptr, nullptr, LeSenhaRespondeZero, nullptr, nullptr),
              0);
    PassaCartao(*host); // debit card, magnetic entry and "A Vista" chosen silently
    const int32_t r = Paga(2);
    EXPECT_NE(r, 0);
    EXPECT_LT(r, 0);
    // The consultation only: no sale request went out without its PIN.
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    for (int32_t i = 0; i < NUMERO_CAMPOS; ++i)
        EXPECT_EQ(ObtemCampo(i), nullptr) << i;
}

TEST_F(VendaCartaoTest, ACancelAtTheCardWithPinQuestionEndsTheSaleUnsent) {
    // Record '1' position 16 '3': the customer is asked whether the card has a PIN (network
    // 143 keeps the PIN capture in the debit function).
    std::string r1 = Registro1("0143");
    r1[16] = '3';
    Prepara({Com(0, Consulta("1000000000", r1))});
    PassaCartao(*host);
    host->Responde("12345678"); // the customer's identity card of network 143
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(2), NAVRO_CANCELADO);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO_PINPAD).size(), 1u);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// A host PIN-pad question whose customer pressed cancel: -2, aborted.
int32_t CLINAVRO_CALL PerguntaCancelada(char*, FuncaoVerificaInterrupcaoPinPad) {
    return -2;
}

TEST_F(VendaCartaoTest, AnAbortedCardWithPinQuestionEndsTheSaleUnsent) {
    std::string r1 = Registro1("0143");
    r1[16] = '3';
    Prepara({Com(0, Consulta("1000000000", r1))});
    ASSERT_EQ(ConfiguraIntPinPad(nullptr, nullptr, nullptr, nullptr, nullptr, PerguntaCancelada),
              0);
    PassaCartao(*host);
    host->Responde("12345678");
    EXPECT_EQ(Paga(2), NAVRO_CANCELADO);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(Requisicao(pedidos[0]), 21);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// ---- Typed entry ----

TEST_F(VendaCartaoTest, TypedOptionHiddenFromAFunctionThatTakesNoTypedCards) {
    // ModalidadesPermiteDigitado lists 3 and 613, not 4: the entry menu of function 4 holds
    // "Magnetico" alone, chosen silently, never an option that would cancel the sale.
    Prepara({});
    host->RespondeComando(CMD_LE_TRILHAS, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(4), NAVRO_CANCELADO);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_TRUE(host->ChamadasDe(CMD_MENU).empty());
    EXPECT_EQ(host->ChamadasDe(CMD_LE_TRILHAS).size(), 1u);
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(VendaCartaoTest, TypedOptionHiddenWhenTheServerSwitchesTypedEntryOff) {
    // Record '0' of the opening: position 7 '0' switches typed entry off.
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao())}, "",
            Registro('0', B("111111101")));
    PassaCartao(*host); // the entry menu holds "Magnetico" alone: chosen silently
    host->Responde("1");
    EXPECT_EQ(Paga(3), 0);
    EXPECT_TRUE(host->erros.empty());
    for (const auto& m : host->ChamadasDe(CMD_MENU))
        EXPECT_EQ(m.dados.find("Digitado"), std::string::npos) << m.dados;
}

// ---- Card cancellations ----

TEST_F(VendaCartaoTest, AConfirmedCreditSaleIsCancelledByCard) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, {}),
             Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, {})});
    RoteiroCreditoVista(*host);
    ASSERT_EQ(Paga(3), 0);
    std::string cupom = "123", data = "20261227", hora = "101500";
    FinalizaTransacaoIntNavroCuponFiscal(1, cupom.data(), data.data(), hora.data());
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);

    host.reset();
    host = std::make_unique<HostRoteirizado>();
    host->Responde("2").Responde("1"); // credit cancellation, magnetic card
    PassaCartao(*host);
    DadosCancelamento(*host);
    ASSERT_EQ(Paga(200, "124"), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    EXPECT_NE(menus[0].dados.find("Cancelamento de Cartao de Debito"), std::string::npos);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 5u);
    EXPECT_EQ(Requisicao(pedidos[3]), 21);
    EXPECT_TRUE(Contem(pedidos[3], "TRN:2")); // the consultation of a cancellation
    EXPECT_EQ(Requisicao(pedidos[4]), 54);
    EXPECT_EQ(CampoNaPalavra(pedidos[4]), kTrilha2);
    const auto campos = Campos(pedidos[4].quadro);
    for (const char* c : {"1000", "654321", "27122026"})
        EXPECT_NE(std::find(campos.begin(), campos.end(), c), campos.end()) << c;
    // Result base 110: the message code and the name, no third text.
    EXPECT_EQ(Resultado(110), "0200");
    EXPECT_EQ(Resultado(111), "Cancelamento de Cartao de Credito");
    EXPECT_EQ(Resultado(100), "<nenhum>");
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
    cupom = "124";
    FinalizaTransacaoIntNavroCuponFiscal(1, cupom.data(), data.data(), hora.data());
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(MensagensRecebidas(servidor).back(), 130);
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    SemCartaoNosArquivos("4000000000000002");
}

TEST_F(VendaCartaoTest, TypedCreditAndDebitCancellations) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao()),
             Com(0, Consulta("1000000000")), Com(0, Aprovacao())});
    host->Responde("2").Responde(kCartaoDigitado).Responde("1228");
    DadosCancelamento(*host);
    ASSERT_EQ(Paga(211), 0);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);

    host.reset();
    host = std::make_unique<HostRoteirizado>();
    PassaCartao(*host);
    DadosCancelamento(*host);
    ASSERT_EQ(Paga(210), 0); // the same coupon: the first stays pending beside it
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    EXPECT_EQ(Resultado(110), "0100");
    EXPECT_EQ(Resultado(111), "Cancelamento de Cartao de Debito");

    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 4u);
    EXPECT_EQ(Requisicao(pedidos[1]), 55);
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), kCartaoDigitado);
    EXPECT_EQ(Requisicao(pedidos[3]), 35);
    EXPECT_EQ(CampoNaPalavra(pedidos[3]), kTrilha2);
}

// Byte 11 of the configuration record: bit 0 credit cancellation, bit 4 debit cancellation.
class OpcaoCancelamentoTest : public VendaCartaoTest,
                              public ::testing::WithParamInterface<uint8_t> {};

TEST_P(OpcaoCancelamentoTest, TheConfigurationRecordHidesACancellationOption) {
    const uint8_t b11 = GetParam();
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60, 1, 1, b11)));
    servidor.Inicia();
    Prepara({}, "", {}, false);
    // The management menu's cancellation entry. Debit alone: it stands beside the cheque
    // guarantee cancellation; chosen, the host leaves at the card read. Credit alone: the
    // credit card cancellations (card, pre-authorisation, private label) are listed without
    // the debit one, and the host leaves there.
    const bool debito = b11 == 0x10;
    host->Responde("3");
    if (debito)
        host->RespondeComando(CMD_MENU, "1").RespondeComando(CMD_LE_TRILHAS, "", -1);
    else
        host->RespondeComando(CMD_MENU, "", -1);
    EXPECT_EQ(Paga(110), -2);
    EXPECT_TRUE(host->erros.empty()) << (host->erros.empty() ? "" : host->erros[0]);
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_GE(menus.size(), 1u);
    for (const auto& m : menus) {
        EXPECT_EQ(m.dados.find(debito ? "Cancelamento de Cartao de Credito"
                                      : "Cancelamento de Cartao de Debito"),
                  std::string::npos)
            << m.dados;
    }
    EXPECT_EQ(host->ChamadasDe(CMD_LE_TRILHAS).size(), debito ? 1u : 0u);
    if (!debito) {
        EXPECT_NE(menus.back().dados.find("Cancelamento de Cartao de Credito"), std::string::npos)
            << menus.back().dados;
        EXPECT_NE(menus.back().dados.find("Cancelamento de Pre-autorizacao"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes11, OpcaoCancelamentoTest, ::testing::Values(0x10, 0x01));

} // namespace

// ---- The supervisor code of the configuration ----

// The code given to ConfiguraIntNavroEx reaches the requests of every function: each start
// writes it into its slot again after the slots of the last function were freed.
TEST_F(VendaCartaoTest, ConfiguredSupervisorCodeGoesWithEverySale) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, {}),
             Com(0, Consulta("1010000001")), Com(0, Aprovacao())});
    std::string enderecos = "127.0.0.1:" + std::to_string(servidor.Porta()) + ";";
    std::string loja = "LOJA0001", terminal = "TERM0001", parametros = "[CodigoSupervisor=SUP42]";
    ASSERT_EQ(ConfiguraIntNavroEx(enderecos.data(), loja.data(), terminal.data(), 0,
                                  parametros.data(), ColetaNula, ResultadoNulo),
              0);
    host.reset(); // its destructor takes the callbacks away
    host = std::make_unique<HostRoteirizado>();
    RoteiroCreditoVista(*host);
    RoteiroCreditoVista(*host);
    ASSERT_EQ(Paga(3, "123"), 0);
    std::string cupom = "123", data = "20261227", hora = "101500", vazio;
    FinalizaFuncaoNavroInterativo(1, cupom.data(), data.data(), hora.data(), vazio.data());
    ASSERT_EQ(Paga(3, "124"), 0) << (host->erros.empty() ? "" : host->erros[0]);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 5u);
    for (std::size_t i : {0u, 1u, 3u, 4u}) // the confirmation (2) has no ADM field
        EXPECT_TRUE(Contem(pedidos[i], ";OPER;SUP42")) << i;
}
