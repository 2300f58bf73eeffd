// The pre-approved loan at the correspondent through the C API: the limits consulted, the
// amount, date and instalments asked against the chosen limit, the contracts simulated and
// one taken, pending until the host decides.
#include "banking/BaseCB.h"

#include "engine/Inicializacao.h"
#include "messages/Comunicacao.h"
#include "messages/Pendente.h"
#include "session/DialogoHost.h"
#include "support/ProcessoFilho.h"

#include <algorithm>

namespace {

using namespace cb;

const std::string kTrilha2 = "6050000000000001=28121010000";
// The text ends inside the [CorrespondenteBancario] section, so a test can append a key such as
// "MultiplasSimulacoesEmprestimoCB=1" and it lands there. A section added after it would break
// those tests.
const std::string kIni = "[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
                         "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n"
                         "[CorrespondenteBancario]\r\nColetaCodigoSeguranca=0\r\n";
const std::string kHabilita = "{TransacoesAdicionaisHabilitadas=3063}";
// Used both as the menu answer and in the expected menu text, "2:Emprestimo Pre-aprovado;".
constexpr int32_t kItemEmprestimo = 2;
const std::string kChave = "23712345000000001234567"; // 23 characters

// An extended record of sub-type 'A'.
Bytes Estendido(const std::string& d) {
    return RegistroX('A', B(d));
}

// Gives exactly n characters: a short text is filled with spaces and a longer one is cut, so the
// fields behind it keep their positions. The parameter is a copy, so the caller's string is
// untouched.
std::string Pad(std::string t, std::size_t n) {
    t.resize(n, ' ');
    return t;
}

// A limit: code, name, available amount, maximum count, minimum instalment, dates.
std::string Limite(const std::string& codigo, const std::string& nome,
                   const std::string& disponivel = "000000100000",
                   const std::string& maximo = "00012", const std::string& minimo = "000000030000",
                   const std::string& de = "01022027", const std::string& ate = "31032027") {
    // The fields are fixed in width and sum to 100 characters: 3, 40, 12, 12, 5, 12, 8 and 8. An
    // argument of another length shifts the ones after it. Amounts are in cents, so "000000100000"
    // is 1.000,00, and dates are DDMMYYYY.
    return codigo + Pad(nome, 40) + std::string(12, '0') + disponivel + maximo + minimo + de + ate;
}

// The count has two digits here and is independent of the limits that follow, which lets a test
// announce five and send two.
Bytes Consulta(const std::string& contagem, const std::string& limites) {
    return Estendido("0312" + kChave + contagem + limites);
}

// Builds 92 characters per contract, so several can be joined with no separator. Only the
// instalment count and the contract number vary; the amounts, the rate "00250" (2,50) and the
// dates are the same for each contract, whatever its count.
std::string Contrato(const std::string& parcelas, const std::string& numero) {
    return parcelas + "000000100000" + "000000001000" + "00250" + std::string(9, '0') +
           "000000036000" + Pad(numero, 9) + "000000002000" + "01022027" + "01042027";
}

// Unlike the two digits in Consulta, the count of contracts is a single character here, as in "2".
Bytes Simulacao(const std::string& contagem, const std::string& contratos) {
    return Estendido("0340" + kChave + "001" + Pad("CREDITO PESSOAL", 40) + contagem + contratos);
}

Bytes Efetivado() {
    // The test expects result 605 to be "ABCDEFGH", so the leading "015" of the 'Q' record must
    // not reach the host. The 'Z' record carries the confirmation data of the approval.
    return Registro('A', B("0341............1ASSINAR")) + Registro('Q', B("015ABCDEFGH")) +
           Registro('Z', B("CONF-EMPR")) + Registro('I', B("VIA CLIENTE EMPR")) +
           Registro('/', {}) + Registro('I', B("VIA LOJA EMPR"));
}

// The group-3 parameters: the loan's code 555, current (typed and magnetic) and savings.
Bytes Parametros() {
    return RegistroH("22", {{4, "CREDITO PESSOAL"}, {24, "555"}, {27, "33000"}}, 40);
}

// Servidor queues the server's replies and AteConsulta the host's first answers; each test adds
// the rest of both scripts and then runs MenuCB once. Pedido, Vezes and the base's lists then read
// back what was sent and shown. The scripts must be complete before MenuCB, since it runs the
// whole dialogue in one call.
class EmprestimoCBTest : public BaseCB {
  protected:
    int32_t MenuCB() { return ChamaMenuCB(kHabilita); }
    // Covers the dialogue as far as the consultation. The replies to the simulation and the
    // effectivation are queued after it by the test, in that order.
    void Servidor(Bytes consulta) {
        Abertura();
        Responde(0, SessaoAceita());
        Responde(0, Parametros());
        Responde(0, consulta);
    }
    // Up to the consultation: the menu item, current account, magnetic card, PIN.
    void AteConsulta() {
        // Three menus are answered here, so the next CMD_MENU answer a test queues goes to the
        // choice of limit, whose text is then at index 3 of the menus shown. With a single limit
        // that menu is not needed and tests go straight on to the amount.
        host->RespondeComando(CMD_MENU, std::to_string(kItemEmprestimo))
            .RespondeComando(CMD_MENU, "1")
            .RespondeComando(CMD_MENU, "1");
        host->RespondeComando(CMD_LE_TRILHAS, kTrilha2).RespondeComando(CMD_LE_TRILHAS, "");
        host->RespondeComando(CMD_LE_SENHA, "1234");
    }
    // Returns the fields of the last request with this sub-code, or an empty list if none was
    // sent; tests assert the size before they index.
    std::vector<std::string> Pedido(const std::string& subcodigo) const {
        const auto p = PedidosCB(subcodigo);
        return p.empty() ? std::vector<std::string>{} : Operacao(p.back());
    }
    // Counts exact matches of the whole text, so a message with anything added to it is not
    // counted.
    int32_t Vezes(int32_t comando, const std::string& texto) const {
        const auto v = Mostrados(comando);
        return static_cast<int32_t>(std::count(v.begin(), v.end(), texto));
    }
};

// Shared between AoGravar and the test that installs it. The values outlive a test, so the test
// empties the vector first.
std::vector<std::size_t> resultadosAoGravar;
HostRoteirizado* hostObservado = nullptr;
// Notes how many results the host had received when the confirmation was inserted in the pending
// record; the other stages are ignored, as are calls while no host is observed.
void AoGravar(EtapaPendente etapa) {
    if (etapa == EtapaPendente::ConfirmacaoInserida && hostObservado)
        resultadosAoGravar.push_back(hostObservado->resultados.size());
}

TEST_F(EmprestimoCBTest, TheChosenContractIsTakenAndLeftPendingBeforeItsResults) {
    // Five limits announced, two in the record.
    Servidor(Consulta("05", Limite("001", "CREDITO PESSOAL") + Limite("002", "OUTRO LIMITE")));
    // Two contracts while only one simulation is asked: the first is taken.
    Responde(0, Simulacao("2", Contrato("00003", "CT0000001") + Contrato("00002", "CT0000002")));
    // The third reply answers the effectivation. The connection queued after it serves the
    // confirmation that Finaliza(1) sends, once MenuCB has returned.
    Responde(0, Efetivado());
    Abertura();
    Responde(0, {}); // the confirmation
    Inicia(kIni);
    AteConsulta();
    host->RespondeComando(CMD_MENU, "1");
    host->RespondeComando(CMD_COLETA_VALOR, "100000").RespondeComando(CMD_COLETA_CAMPO, "01032027");
    // "4" is refused and "3" accepted: 100000 cents over a minimum of 30000 gives 3 whole
    // instalments.
    host->RespondeComando(CMD_COLETA_CAMPO, "4").RespondeComando(CMD_COLETA_CAMPO, "3");
    // In these questions "0" means yes and "1" means no.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    // This PIN differs from the 1234 typed for the consultation, so the checks below can tell that
    // request "41" carries the second one and not a kept copy of the first.
    host->RespondeComando(CMD_LE_SENHA, "4321");
    resultadosAoGravar.clear();
    hostObservado = host.get();
    DefineObservadorEtapaPendente(AoGravar);
    EXPECT_EQ(MenuCB(), 0);
    DefineObservadorEtapaPendente(nullptr);
    hostObservado = nullptr;
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();

    const auto menus = Mostrados(CMD_MENU);
    // Asserted, not just expected, because index 3 is read below.
    ASSERT_GE(menus.size(), 4u);
    EXPECT_NE(menus[0].find(std::to_string(kItemEmprestimo) + ":Emprestimo Pre-aprovado;"),
              std::string::npos)
        << menus[0];
    EXPECT_EQ(menus[3], "1:CREDITO PESSOAL;2:OUTRO LIMITE;");
    // The prompts rewritten from the chosen limit.
    const auto valor = host->ChamadasDe(CMD_COLETA_VALOR);
    ASSERT_EQ(valor.size(), 1u);
    EXPECT_EQ(valor[0].dados, "Valor (Disponivel: 1.000,00 - Parcela Minima: 300,00)");
    const auto campos = host->ChamadasDe(CMD_COLETA_CAMPO);
    ASSERT_EQ(campos.size(), 3u);
    EXPECT_EQ(campos[0].dados, "Data da Primeira Parcela (01/02/2027 a 31/03/2027)");
    // 1.000,00 over a 300,00 minimum: at most 3, whatever the limit's 12.
    EXPECT_EQ(campos[1].dados, "Numero de parcelas (1 a 3)");
    EXPECT_EQ(Vezes(CMD_MENSAGEM_ESPERA, "Numero de Parcelas Invalido"), 1);

    const auto consulta = Pedido("12");
    ASSERT_EQ(consulta.size(), 4u);
    EXPECT_EQ(consulta[0], "1");
    EXPECT_NE(consulta[1].find("6050000000000001"), std::string::npos);
    EXPECT_EQ(consulta[2], "1234");
    EXPECT_EQ(consulta[3], "1");
    const auto simulacao = Pedido("40");
    ASSERT_EQ(simulacao.size(), 9u);
    // The first two fields are skipped. The date typed as 01032027 goes out as 20270301, and the
    // two empty fields at the end are the second and third instalment counts, unused with one
    // simulation.
    EXPECT_EQ(std::vector<std::string>(simulacao.begin() + 2, simulacao.end()),
              (std::vector<std::string>{"1", "100000", "001", "20270301", "3", "", ""}));
    const auto efetiva = Pedido("41");
    ASSERT_EQ(efetiva.size(), 6u);
    EXPECT_EQ(efetiva[2], "4321");
    EXPECT_EQ(efetiva[3], "1");
    EXPECT_EQ(efetiva[4], "100000");
    // The server returned two contracts, but with one simulation asked no contract menu appears
    // and the first is taken.
    EXPECT_EQ(efetiva[5], "CT0000001");
    // No simulation receipt without several simulations; the contract's results.
    for (const auto& t : Resultados(121))
        EXPECT_EQ(t.find("Valor Creditado"), std::string::npos);
    EXPECT_EQ(Resultados(605), std::vector<std::string>{"ABCDEFGH"});
    EXPECT_EQ(Vezes(CMD_MENSAGEM_ESPERA, "Colher assinatura no contrato"), 1);
    // The simulation text asked to go on.
    const auto perguntas = host->ChamadasDe(CMD_PERGUNTA_SIM_NAO);
    ASSERT_EQ(perguntas.size(), 1u);
    // The 970,00 is not in the record: it equals the contract's 1.000,00 less its 10,00 and 20,00
    // (100000 - 1000 - 2000 = 97000 cents).
    EXPECT_NE(perguntas[0].dados.find("Valor Creditado:                970,00\n"),
              std::string::npos)
        << perguntas[0].dados;
    EXPECT_NE(perguntas[0].dados.find("Taxa de Juros ao Mes:             2,50\n"),
              std::string::npos);
    EXPECT_NE(perguntas[0].dados.find("Vecto Ultima Parcela:       01/04/2027\n"),
              std::string::npos);
    EXPECT_NE(perguntas[0].dados.find("Deseja efetivar operacao?"), std::string::npos);
    // The record on disk before the first result of the approval.
    ASSERT_EQ(resultadosAoGravar.size(), 1u);
    const auto ordem = OrdemResultados();
    const auto r605 = std::find(ordem.begin(), ordem.end(), 605) - ordem.begin();
    // The number of results seen at the write is compared with the index of 605. If 605 is at
    // index 4, a count of 4 or less shows that the record was written before it was delivered.
    EXPECT_LE(resultadosAoGravar[0], static_cast<std::size_t>(r605));
    EXPECT_FALSE(Resultados(121).empty());
    // The loan stays pending after a successful call; it is Finaliza(1) that settles it and raises
    // 130 to 1.
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(1);
    EXPECT_EQ(Contagem(130), 1);
}

// The chosen limit's prompts last as long as the loan: message 259 is also the EMS
// instalment date prompt, which must not show this customer's dates afterwards.
TEST_F(EmprestimoCBTest, TheLimitsPromptsAreRestoredWhenTheLoanEnds) {
    Servidor(Consulta("01", Limite("001", "CREDITO PESSOAL")));
    Inicia(kIni);
    // Copied into strings before MenuCB rewrites the messages, so the later comparison is with the
    // texts as they stood after Inicia.
    const std::string data259 = TextoMensagem(259), valor1398 = TextoMensagem(1398);
    AteConsulta();
    host->RespondeComando(CMD_MENU, "1");
    // Cancelling at the amount leaves the loan by an early exit, at a point where the prompts have
    // already been rewritten.
    host->RespondeComando(CMD_COLETA_VALOR, "", COLETA_CANCELA);
    EXPECT_EQ(MenuCB(), -2);
    const auto valor = host->ChamadasDe(CMD_COLETA_VALOR);
    ASSERT_EQ(valor.size(), 1u);
    // Proves that the prompt did change during the loan; without this, finding the old texts
    // afterwards would show nothing.
    EXPECT_EQ(valor[0].dados, "Valor (Disponivel: 1.000,00 - Parcela Minima: 300,00)");
    EXPECT_EQ(TextoMensagem(259), data259);
    EXPECT_EQ(TextoMensagem(1398), valor1398);
}

// With the header setting the limit's figures go to the header (command 15) and the prompts
// keep their plain texts; the header is taken away (command 16) before the simulation.
TEST_F(EmprestimoCBTest, TheHeaderShowsTheChosenLimit) {
    Servidor(Consulta("01", Limite("001", "CREDITO PESSOAL")));
    Responde(0, Simulacao("1", Contrato("00003", "CT0000001")));
    // The key is added to the section that kIni leaves open.
    Inicia(kIni + "CabecalhoConsultaEmprestimoCB=1\r\n");
    AteConsulta();
    host->RespondeComando(CMD_COLETA_VALOR, "100000").RespondeComando(CMD_COLETA_CAMPO, "01032027");
    // The "1" declines the loan after the simulation, so the call ends with -2 and no
    // effectivation reply is needed.
    host->RespondeComando(CMD_COLETA_CAMPO, "3").RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(MenuCB(), -2);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto cabecalho = Mostrados(CMD_CABECALHO);
    ASSERT_EQ(cabecalho.size(), 1u);
    // The 12 is the limit's own maximum, not the 3 that 1.000,00 over 300,00 would allow.
    EXPECT_EQ(cabecalho[0], "Emprestimo Pessoal\n"
                            "Limite Disponivel:                        1.000,00\n"
                            "Max. Parcelas:        12 "
                            "Parcela Minima:    300,00\n"
                            "Vecto da Primeira Parcela: 01/02/2027 a 31/03/2027");
    EXPECT_EQ(host->ChamadasDe(CMD_REMOVE_CABECALHO).size(), 1u);
    EXPECT_EQ(host->ChamadasDe(CMD_COLETA_VALOR).at(0).dados, "Valor do emprestimo");
    const auto campos = host->ChamadasDe(CMD_COLETA_CAMPO);
    ASSERT_EQ(campos.size(), 2u);
    EXPECT_EQ(campos[0].dados, "Forneca a data da primeira parcela (DDMMAAAA)");
    EXPECT_EQ(campos[1].dados, "Numero de parcelas");
}

// ---- The amount and the date against the chosen limit ----

struct CasoLimite {
    const char* nome;
    const char* valor;
    // DDMMYYYY. Empty means that the amount is under test, and 01032027, which lies within the
    // limit's dates, is typed instead.
    const char* data;
    // Tells whether the value under test is refused, which is the date if there is one and
    // otherwise the amount.
    bool recusado;
};

class LimiteEmprestimoCBTest : public EmprestimoCBTest,
                               public ::testing::WithParamInterface<CasoLimite> {};

TEST_P(LimiteEmprestimoCBTest, OneCentOrOneDayOutsideIsAskedAgain) {
    const CasoLimite& c = GetParam();
    Servidor(Consulta("01", Limite("001", "CREDITO PESSOAL")));
    // One instalment suits every row: the lowest accepted amount, 30000, over the 30000 minimum
    // allows just 1.
    Responde(0, Simulacao("1", Contrato("00001", "CT0000001")));
    Inicia(kIni);
    AteConsulta();
    host->RespondeComando(CMD_COLETA_VALOR, c.valor);
    // A refused row without a date can only be about the amount. The flag decides which prompt
    // gets a second, valid answer and which of the two messages is expected.
    const bool valorRecusado = c.recusado && std::string(c.data).empty();
    if (valorRecusado) host->RespondeComando(CMD_COLETA_VALOR, "50000");
    // Tests for an empty string by its first character, then falls back to the valid date.
    host->RespondeComando(CMD_COLETA_CAMPO, *c.data ? c.data : "01032027");
    if (c.recusado && !valorRecusado) host->RespondeComando(CMD_COLETA_CAMPO, "01032027");
    host->RespondeComando(CMD_COLETA_CAMPO, "1");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1"); // not taken
    EXPECT_EQ(MenuCB(), -2);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Vezes(CMD_MENSAGEM_ESPERA, "Valor invalido"), valorRecusado ? 1 : 0);
    EXPECT_EQ(Vezes(CMD_MENSAGEM_ESPERA, "Data Invalida"), c.recusado && !valorRecusado ? 1 : 0);
    const auto simulacao = Pedido("40");
    ASSERT_EQ(simulacao.size(), 9u);
    // The request must carry the accepted amount: the replacement after a refusal, or else the one
    // first typed.
    EXPECT_EQ(simulacao[3], valorRecusado ? "50000" : c.valor);
    // The expected date is the valid default, or the row's own turned round: "31032027" gives
    // "2027" from offset 4, "03" from offset 2 and "31" from the start, so "20270331".
    EXPECT_EQ(simulacao[5], c.recusado || !*c.data
                                ? "20270301"
                                : std::string(c.data + 4, 4) + std::string(c.data + 2, 2) +
                                      std::string(c.data, 2));
    EXPECT_TRUE(PedidosCB("41").empty());
    EXPECT_EQ(Pendentes(), 0);
}

// Both ends of each range are accepted and the next value outside is refused. Amounts run from
// 30000, the minimum instalment, to the 100000 available; dates run from 01/02/2027 to 31/03/2027.
// The "impossivel" row, 30/02/2027, falls between those dates but is not in the calendar.
INSTANTIATE_TEST_SUITE_P(Casos, LimiteEmprestimoCBTest,
                         ::testing::Values(CasoLimite{"parcela_minima", "30000", "", false},
                                           CasoLimite{"disponivel", "100000", "", false},
                                           CasoLimite{"abaixo_da_parcela", "29999", "", true},
                                           CasoLimite{"acima_do_disponivel", "100001", "", true},
                                           CasoLimite{"primeira_data", "50000", "01022027", false},
                                           CasoLimite{"ultima_data", "50000", "31032027", false},
                                           CasoLimite{"antes", "50000", "31012027", true},
                                           CasoLimite{"depois", "50000", "01042027", true},
                                           CasoLimite{"impossivel", "50000", "30022027", true}),
                         [](const auto& i) { return std::string(i.param.nome); });

// With a minimum of zero there is nothing to divide the amount by, so the limit's 12 stands: 13 is
// refused and 12 accepted.
TEST_F(EmprestimoCBTest, AZeroMinimumInstalmentLeavesTheLimitsOwnMaximum) {
    Servidor(Consulta("01", Limite("001", "SEM MINIMO", "000000100000", "00012", "000000000000")));
    Responde(0, Simulacao("1", Contrato("00012", "CT0000001")));
    Inicia(kIni);
    AteConsulta();
    host->RespondeComando(CMD_COLETA_VALOR, "100000").RespondeComando(CMD_COLETA_CAMPO, "01032027");
    host->RespondeComando(CMD_COLETA_CAMPO, "13").RespondeComando(CMD_COLETA_CAMPO, "12");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    EXPECT_EQ(MenuCB(), -2);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto campos = host->ChamadasDe(CMD_COLETA_CAMPO);
    ASSERT_GE(campos.size(), 2u);
    EXPECT_EQ(campos[1].dados, "Numero de parcelas (1 a 12)");
    EXPECT_EQ(Vezes(CMD_MENSAGEM_ESPERA, "Numero de Parcelas Invalido"), 1);
    ASSERT_EQ(Pedido("40").size(), 9u);
    EXPECT_EQ(Pedido("40")[6], "12");
}

// ---- Several simulations ----

struct CasoSimulacoes {
    const char* nome;
    // Commands and answers from the first instalment count up to the last, in the order they are
    // asked.
    std::vector<std::pair<int32_t, std::string>> respostas;
    // The last three fields of request "40", empty where no count was given.
    std::vector<std::string> contagens;
    // How often the message for an invalid count must appear.
    int32_t recusas;
};

class SimulacoesEmprestimoCBTest : public EmprestimoCBTest,
                                   public ::testing::WithParamInterface<CasoSimulacoes> {};

// Both rows share the same server reply of three contracts, whatever counts were asked, so the
// printed text can be checked for CT0000003 in either case.
TEST_P(SimulacoesEmprestimoCBTest, UpToThreeDistinctCountsAreSimulated) {
    const CasoSimulacoes& c = GetParam();
    Servidor(Consulta("01", Limite("001", "CREDITO PESSOAL")));
    Responde(0, Simulacao("3", Contrato("00002", "CT0000001") + Contrato("00003", "CT0000002") +
                                   Contrato("00001", "CT0000003")));
    Inicia(kIni + "MultiplasSimulacoesEmprestimoCB=1\r\n");
    AteConsulta();
    host->RespondeComando(CMD_COLETA_VALOR, "100000").RespondeComando(CMD_COLETA_CAMPO, "01032027");
    for (const auto& [comando, texto] : c.respostas)
        host->RespondeComando(comando, texto);
    // Queued after the row's answers because the same command also asks whether to simulate again;
    // a different order would answer the wrong question.
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "1"); // not taken
    EXPECT_EQ(MenuCB(), -2);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    const auto campos = host->ChamadasDe(CMD_COLETA_CAMPO);
    ASSERT_GE(campos.size(), 2u);
    EXPECT_EQ(campos[1].dados, "Numero de parcelas (1 a 3) - Simulacao 1");
    EXPECT_EQ(Vezes(CMD_MENSAGEM_ESPERA, "Numero de Parcelas Invalido"), c.recusas);
    const auto simulacao = Pedido("40");
    ASSERT_EQ(simulacao.size(), 9u);
    // Fields 6 to 8 hold the counts in the order they were typed, not sorted.
    EXPECT_EQ(std::vector<std::string>(simulacao.begin() + 6, simulacao.end()), c.contagens);
    // The simulation printed for the customer, then the question alone.
    EXPECT_EQ(Resultados(123), std::vector<std::string>{"05"});
    const auto texto = Resultados(121);
    ASSERT_EQ(texto.size(), 1u);
    EXPECT_NE(texto[0].find("Simulacao de Emprestimo"), std::string::npos);
    EXPECT_NE(texto[0].find("Numero do Contrato:          CT0000003"), std::string::npos);
    EXPECT_NE(texto[0].find("Valido somente para a data de 27/12"), std::string::npos) << texto[0];
    // With one simulation the details and the question come in one text. Here the details went out
    // as result 121, so the question must stand alone.
    EXPECT_EQ(host->ChamadasDe(CMD_PERGUNTA_SIM_NAO).back().dados, "Deseja efetivar operacao?");
}

// In the first row 2 is typed, another simulation is wanted, 2 is refused as a repeat, then 3 and
// 1 follow, giving "2", "3", "1" and one refusal. No question is answered after the third count,
// as three is the most. In the second row an empty count ends the list without a refusal, leaving
// "2", "", "".
INSTANTIATE_TEST_SUITE_P(Casos, SimulacoesEmprestimoCBTest,
                         ::testing::Values(CasoSimulacoes{"tres_contagens",
                                                          {{CMD_COLETA_CAMPO, "2"},
                                                           {CMD_PERGUNTA_SIM_NAO, "0"},
                                                           {CMD_COLETA_CAMPO,
                                                            "2"}, // the same count again
                                                           {CMD_COLETA_CAMPO, "3"},
                                                           {CMD_PERGUNTA_SIM_NAO, "0"},
                                                           {CMD_COLETA_CAMPO, "1"}},
                                                          {"2", "3", "1"},
                                                          1},
                                           CasoSimulacoes{"segunda_vazia",
                                                          {{CMD_COLETA_CAMPO, "2"},
                                                           {CMD_PERGUNTA_SIM_NAO, "0"},
                                                           {CMD_COLETA_CAMPO, ""}},
                                                          {"2", "", ""},
                                                          0}),
                         [](const auto& i) { return std::string(i.param.nome); });

// Several simulations: the contract is chosen from their menu and its instalment count
// confirmed before the effectivation.
TEST_F(EmprestimoCBTest, TheChosenContractsCountIsConfirmed) {
    Servidor(Consulta("01", Limite("001", "CREDITO PESSOAL")));
    Responde(0, Simulacao("2", Contrato("00002", "CT0000001") + Contrato("00003", "CT0000002")));
    Responde(0, Efetivado());
    Inicia(kIni + "MultiplasSimulacoesEmprestimoCB=1\r\n");
    AteConsulta();
    host->RespondeComando(CMD_COLETA_VALOR, "100000").RespondeComando(CMD_COLETA_CAMPO, "01032027");
    // The "0" asks for another simulation and the "1" after the second count ends them; the "0"
    // that follows takes the loan.
    host->RespondeComando(CMD_COLETA_CAMPO, "2").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeComando(CMD_COLETA_CAMPO, "3").RespondeComando(CMD_PERGUNTA_SIM_NAO, "1");
    host->RespondeComando(CMD_PERGUNTA_SIM_NAO, "0"); // taken
    // Picks CT0000002, the contract with 3 instalments.
    host->RespondeComando(CMD_MENU, "2");
    // The count must match the chosen contract: 2 belongs to the other one and is refused, then 3
    // is accepted.
    host->RespondeComando(CMD_COLETA_CAMPO, "2").RespondeComando(CMD_COLETA_CAMPO, "3");
    host->RespondeComando(CMD_LE_SENHA, "4321");
    EXPECT_EQ(MenuCB(), 0);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Mostrados(CMD_MENU).back(), "1:CT0000001;2:CT0000002;");
    EXPECT_EQ(Vezes(CMD_MENSAGEM_ESPERA, "Numero de Parcelas Invalido"), 1);
    ASSERT_EQ(Pedido("40").size(), 9u);
    EXPECT_EQ(Pedido("40")[6], "2");
    EXPECT_EQ(Pedido("40")[7], "3");
    ASSERT_EQ(Pedido("41").size(), 6u);
    EXPECT_EQ(Pedido("41")[5], "CT0000002");
    EXPECT_EQ(Pendentes(), 1);
}

TEST_F(EmprestimoCBTest, AConsultationWithoutLimitsEndsWithMinus5AfterTheServersText) {
    // The reply holds a text but no limits. That text must reach the host, and no simulation may
    // be requested.
    Servidor(Registro('D', B("SEM LIMITE PRE-APROVADO")));
    Inicia(kIni);
    AteConsulta();
    EXPECT_EQ(MenuCB(), -5);
    const auto textos = Mostrados(CMD_MENSAGEM);
    EXPECT_NE(std::find(textos.begin(), textos.end(), "SEM LIMITE PRE-APROVADO"), textos.end());
    EXPECT_TRUE(PedidosCB("40").empty());
}

// The typed entry: the account's key goes in place of the card.
TEST_F(EmprestimoCBTest, ATypedAccountSendsItsKey) {
    Servidor(Registro('D', B("SEM LIMITE")));
    Inicia(kIni);
    host->RespondeComando(CMD_MENU, std::to_string(kItemEmprestimo))
        .RespondeComando(CMD_MENU, "1")
        .RespondeComando(CMD_MENU, "2"); // Digitado
    // These five answers make up the key: 237, 1234, 5, then 123456 zero-filled to 13 digits, then
    // 12. No track answers are queued, as no card is read.
    for (const char* t : {"237", "1234", "5", "123456", "12"})
        host->RespondeComando(CMD_COLETA_CAMPO, t);
    host->RespondeComando(CMD_LE_SENHA, "1234");
    EXPECT_EQ(MenuCB(), -5);
    EXPECT_TRUE(host->erros.empty()) << host->erros.front();
    EXPECT_EQ(Pedido("12"),
              (std::vector<std::string>{"2", "23712345000000012345612", "1234", "1"}));
}

// ---- A process killed between the approval and its receipt ----

std::string marcador;
// Writes where the process stopped and then sleeps for good, so the caller cannot run on and the
// parent decides when it dies. The marker is written before the loop because nothing after the
// loop is reached.
void Para(const std::string& onde) {
    EscreveMarcador(marcador, onde);
    for (;;)
        DormeMicrossegundos(100000);
}

TEST_F(EmprestimoCBTest, AKilledEffectivationIsSettledOnceAtTheNextCall) {
    Servidor(Consulta("01", Limite("001", "CREDITO PESSOAL")));
    Responde(0, Simulacao("1", Contrato("00003", "CT0000001")));
    Responde(0, Efetivado());
    Abertura();
    Responde(0, {}); // the undo of the pending loan
    Inicia(kIni);
    // Set before the child starts, so that both processes use the same path.
    marcador = pasta.arquivo("parou");
    AteConsulta();
    host->RespondeComando(CMD_COLETA_VALOR, "100000").RespondeComando(CMD_COLETA_CAMPO, "01032027");
    host->RespondeComando(CMD_COLETA_CAMPO, "3").RespondeComando(CMD_PERGUNTA_SIM_NAO, "0");
    host->RespondeComando(CMD_LE_SENHA, "4321");
    // 605 is the first result of the approval, so the child stops after the pending record is on
    // disk and before the receipt is delivered.
    host->aoReceber = [](int32_t tipo) {
        if (tipo == 605) Para("registrado");
    };
    const int32_t pid = IniciaProcessoFilho([&] {
        // Reached only if MenuCB returns without stopping at 605. Its return code then goes into
        // the marker, and the comparison with "registrado" fails showing that code.
        Para(std::to_string(MenuCB()));
        return 0;
    });
    ASSERT_GT(pid, 0);
    // Waits for the marker at most 1500 times 10 ms, about 15 seconds, so a stuck child cannot
    // hang the test.
    for (int32_t i = 0; i < 1500 && !ExisteArquivo(marcador); ++i)
        DormeMicrossegundos(10000);
    MataProcessoFilho(pid);
    ASSERT_EQ(LeArquivoTodo(marcador), "registrado");
    // The parent drops its connection and communication state and opens the terminal's state
    // again, as a restarted program would. It has not run MenuCB itself, so the pending loan it
    // finds must come from what the child left on disk.
    DesconectaServidor();
    ReiniciaConexao();
    ReiniciaComunicacao();
    ASSERT_EQ(AbreEstadoLojaTerminal(), 0);
    NovoHost();
    EXPECT_EQ(Pendentes(), 1);
    Finaliza(0);
    // The second call must find nothing left to settle; a repeated undo would raise the counts
    // below.
    Finaliza(0);
    EXPECT_EQ(Contagem(131), 1);
    // Across the three possible outcomes the sum must be 1, so the loan cannot have been both
    // confirmed and undone.
    EXPECT_EQ(Contagem(2) + Contagem(130) + Contagem(131), 1);
    EXPECT_EQ(Pendentes(), 0);
}

} // namespace
