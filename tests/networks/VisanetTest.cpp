// Network 125 through the C API: the card consultation's card types as a menu filtered by
// the restriction lists, the kind's collection flow, the network's request and the sale;
// the collection checks; the card table and "Outros Cielo"; the cancellation consultation.
#include "engine/VendaCartaoBase.h"
#include "foundation/NumerosDatas.h"
#include "foundation/biblsalvadados.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"
#include "networks/Visanet.h"
#include "session/ArmazemCampos.h"
#include "session/EstadoPersistente.h"
#include "session/Modulos.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace venda;

// A card-type entry of 139 characters.
struct Entrada {
    std::string tipo = "01", produto = "0101", nome = "VISA CREDITO";
    std::string saque = "";
    char digitacao = '1', senha = '0', taxaServico = '0';
    std::string percentual = "00";
    char embarque = '0', permiteSaque = '0', digitosFinais = '0';
    std::string codigos = "000"; // typed, stripe, chip
    char debitoVista = '1', adm = '1', loja = '1', cdc = '0', preDatado = '0';
    std::string perguntas = "0000"; // first date, guarantee, down payment, first value
    char status = '0', chip = '0';
    std::string maxAdm = "12", maxCdc = "00", maxLoja = "06", minimo = "001000",
                diasPreDatado = "0030", diasPrimeira = "0030";
};

std::string Campo(std::string t, std::size_t n) {
    t.resize(n, ' ');
    return t;
}

std::string Texto(const Entrada& e) {
    std::string r = "00000" + e.tipo + e.produto + Campo(e.nome, 40) + Campo(e.saque, 40);
    r += e.digitacao;
    r += "00";
    r += '0';
    r += e.senha;
    r += '0';
    r += e.taxaServico;
    r += e.percentual;
    r += e.embarque;
    r += e.permiteSaque;
    r += e.digitosFinais;
    r += e.codigos;
    r += e.debitoVista;
    r += e.adm;
    r += e.loja;
    r += e.cdc;
    r += e.preDatado;
    r += e.perguntas;
    r += e.status;
    r += e.chip;
    r += e.maxAdm + e.maxCdc + e.maxLoja + e.minimo + e.diasPreDatado + e.diasPrimeira;
    r += "00";
    return r;
}

Bytes Resultado(const std::vector<Entrada>& entradas) {
    std::string d = "00000";
    d += static_cast<char>(entradas.size() & 0xFF);
    d += static_cast<char>(entradas.size() >> 8);
    for (const auto& e : entradas)
        d += Texto(e);
    return RegistroX('W', B(d));
}

Bytes ConsultaVisanet(const std::vector<Entrada>& entradas) {
    return Consulta("1010000001", Registro1("0125")) + Resultado(entradas);
}

// The fields of a request up to n, without the ADM field.
std::vector<std::string> SemAdm(std::vector<std::string> c, std::size_t n) {
    c.resize(std::min(c.size(), n));
    if (c.size() > 1) c.erase(c.begin() + 1);
    return c;
}

class VisanetTest : public VendaCartaoTest {
  protected:
    void NovoHost() {
        host.reset();
        host = std::make_unique<HostRoteirizado>();
    }
    std::vector<std::string> CamposVenda(std::size_t i = 1) const {
        const auto p = Pedidos();
        return i < p.size() ? Campos(p[i].quadro) : std::vector<std::string>{};
    }
    std::vector<std::string> MenusMostrados() const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENU))
            v.push_back(c.dados);
        return v;
    }
    std::vector<std::string> Esperas() const {
        std::vector<std::string> v;
        for (const auto& c : host->ChamadasDe(CMD_MENSAGEM_ESPERA))
            v.push_back(c.dados);
        return v;
    }
};

// A credit sale of code 3 on network 125: the card types listed without the one the
// [Cielo] list restricts, the instalment options handed to the host, the payment form, then
// the network's request (function 42, items 1, 2, 6 and 14) and the approval left pending.
TEST_F(VisanetTest, ACreditSaleChoosesTheCardTypeAndSendsTheNetworksRequest) {
    Entrada debito;
    debito.tipo = "03", debito.produto = "0202", debito.nome = "VISA ELECTRON";
    Entrada outro;
    outro.produto = "0303", outro.nome = "OUTRO CREDITO";
    Prepara({Com(0, ConsultaVisanet({Entrada{}, debito, outro})), Com(0, Aprovacao())},
            "[Cielo]\r\nRestricoes=0202\r\n");
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("2"); // OUTRO CREDITO
    host->Responde("1"); // A Vista
    EXPECT_EQ(Paga(3), 0);
    const auto menus = MenusMostrados();
    ASSERT_GE(menus.size(), 3u);
    EXPECT_EQ(menus[1], "1:VISA CREDITO;2:OUTRO CREDITO;");
    EXPECT_EQ(Resultado(2053), "OUTRO CREDITO");
    EXPECT_EQ(Resultado(170), "1");
    EXPECT_EQ(Resultado(172), "6");
    EXPECT_EQ(Resultado(173), "1000");
    EXPECT_EQ(Resultado(174), "1");
    EXPECT_EQ(Resultado(176), "12");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), 240);
    EXPECT_EQ(SemAdm(CamposVenda(), 9),
              (std::vector<std::string>{"125", "42", kTrilha2, "", "1000", "1:0303",
                                        "2:3;00;1;0;0;00", "6:00"}));
    const auto c = CamposVenda();
    EXPECT_NE(std::find(c.begin(), c.end(), "14:0"), c.end());
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), kTrilha2);
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

// A per-call list replaces the configured one for that call only.
TEST_F(VisanetTest, TheCallsRestrictionListReplacesTheConfiguredOne) {
    Entrada outro, terceiro;
    outro.produto = "0303", outro.nome = "OUTRO CREDITO";
    terceiro.produto = "0404", terceiro.nome = "TERCEIRO";
    Prepara({Com(0, ConsultaVisanet({Entrada{}, outro, terceiro}))},
            "[Cielo]\r\nRestricoes=0303\r\n");
    host->Responde("1");
    PassaCartao(*host);
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(3, "123", "{RestricoesVisanet=0101}");
    const auto menus = MenusMostrados();
    ASSERT_GE(menus.size(), 2u);
    EXPECT_EQ(menus[1], "1:OUTRO CREDITO;2:TERCEIRO;");
}

// Store instalments below the minimum: with 2 the count is cleared and the payment form is
// asked again; the store-financed modality goes as item 14 "2" with its instalments.
TEST_F(VisanetTest, StoreInstalmentsBelowTheMinimumAskThePaymentFormAgain) {
    Entrada e;
    e.minimo = "000400";
    Prepara({Com(0, ConsultaVisanet({e})), Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("2").Responde("2"); // Financ. Loja, 2 of 5,00 on 10,00: 500 >= 400
    EXPECT_EQ(Paga(3), 0);
    auto c = CamposVenda();
    EXPECT_NE(std::find(c.begin(), c.end(), "14:2"), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), "15:2"), c.end());
}

TEST_F(VisanetTest, StoreInstalmentsBelowTheMinimumWithTwoGoBackToThePaymentForm) {
    Entrada e;
    e.minimo = "000600";
    Prepara({Com(0, ConsultaVisanet({e})), Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("2").Responde("2"); // 5,00 below 6,00: back to the payment form
    host->Responde("1");               // A Vista
    EXPECT_EQ(Paga(3), 0);
    const auto esperas = Esperas();
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Valor Minimo da Parcela Invalido"),
              esperas.end());
    auto c = CamposVenda();
    EXPECT_NE(std::find(c.begin(), c.end(), "14:0"), c.end());
    EXPECT_EQ(std::find(c.begin(), c.end(), "15:2"), c.end());
}

// A typed card: the security code the entry asks for, item 37 with the header word on it,
// and the unanswered-request record keeps neither the expiry nor the security code.
TEST_F(VisanetTest, ATypedSaleKeepsNoExpiryOrSecurityCodeInTheUnansweredRequest) {
    Entrada e;
    e.codigos = "100";
    servidor.Aceita().RespondeAbertura(Com(0, RegistroConfiguracao(60)), servico49);
    servidor.Recebe().Responde(Com(0, ConsultaVisanet({e})));
    servidor.Recebe().Fecha();
    servidor.Aceita().Fecha();
    Prepara({}, "", {}, false);
    servidor.Inicia();
    host->Responde("2").Responde(kCartaoDigitado).Responde("1228").Responde("4567");
    host->Responde("1");
    Paga(3);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    const auto c = Campos(pedidos[1].quadro);
    EXPECT_NE(std::find(c.begin(), c.end(), "3:1228"), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), "4:4567"), c.end());
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), "37:" + kCartaoDigitado);
    std::vector<char> registro(4096);
    const int32_t n =
        LeRequisicaoPendente(0, registro.data(), static_cast<int32_t>(registro.size()), nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_GT(n, 0);
    const std::string guardado(registro.data(), static_cast<std::size_t>(n));
    EXPECT_NE(guardado.find("125"), std::string::npos);
    EXPECT_EQ(guardado.find("1228"), std::string::npos);
    EXPECT_EQ(guardado.find("4567"), std::string::npos);
    EXPECT_EQ(guardado.find(kCartaoDigitado), std::string::npos);
}

// The checks of the collection steps, each shown with its message and the step asked again.
struct CasoCheck {
    const char* nome;
    Entrada entrada;
    std::vector<std::string> respostas; // after the card
    const char* mensagem;
    std::string item; // a field of the sale
};
void PrintTo(const CasoCheck& c, std::ostream* os) {
    *os << c.nome;
}

Entrada ComTaxa() {
    Entrada e;
    e.taxaServico = '1';
    e.percentual = "10";
    return e;
}
Entrada Debito(char cdc, char preDatado) {
    Entrada e;
    e.tipo = "03";
    e.cdc = cdc;
    e.preDatado = preDatado;
    e.maxCdc = "12";
    return e;
}

class VisanetCheckTest : public VisanetTest, public ::testing::WithParamInterface<CasoCheck> {};

TEST_P(VisanetCheckTest, RefusesAndAsksAgain) {
    const CasoCheck& c = GetParam();
    Prepara({Com(0, ConsultaVisanet({c.entrada})), Com(0, Aprovacao())});
    if (c.entrada.tipo != "03") host->Responde("1");
    PassaCartao(*host);
    for (const auto& r : c.respostas)
        host->Responde(r);
    EXPECT_EQ(Paga(3 - (c.entrada.tipo == "03")), 0);
    if (c.mensagem) {
        const auto esperas = Esperas();
        EXPECT_NE(std::find(esperas.begin(), esperas.end(), c.mensagem), esperas.end());
    }
    const auto campos = CamposVenda();
    EXPECT_NE(std::find(campos.begin(), campos.end(), c.item), campos.end()) << c.item;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, VisanetCheckTest,
    ::testing::Values(
        // 10,01 on 10,00 at 10% is over the fee; 1,00 is the maximum.
        CasoCheck{"taxa de servico", ComTaxa(), {"1", "101", "100"}, "Excede Taxa", "13:100"},
        CasoCheck{"taxa no limite", ComTaxa(), {"1", "100"}, nullptr, "13:100"},
        CasoCheck{"parcelas cdc",
                  Debito('1', '0'),
                  {"2", "1", "13", "3"},
                  "Numero de Parcelas Invalido",
                  "15:3"}),
    NomeCaso<CasoCheck>);

// The pre-dated date: tomorrow is refused, the latest allowed date passes and is handed to
// the host as result 506.
TEST_F(VisanetTest, APreDatedDateMustBeAfterTomorrowAndNotAfterTheLatest) {
    Entrada e = Debito('0', '1');
    e.diasPreDatado = "0010";
    e.perguntas = "0100"; // the guarantee asked
    Prepara({Com(0, ConsultaVisanet({e})), Com(0, Aprovacao())});
    char amanha[16] = {}, ultima[16] = {}, depois[16] = {};
    SomaDiasData(nullptr, 1, amanha);
    SomaDiasData(nullptr, 10, ultima);
    SomaDiasData(nullptr, 11, depois);
    auto ddmmaaaa = [](const char* d) {
        const std::string t(d, 8);
        return t.substr(6, 2) + t.substr(4, 2) + t.substr(0, 4);
    };
    PassaCartao(*host);
    host->Responde("2") // Pre-Datado
        .Responde(ddmmaaaa(amanha))
        .Responde(ddmmaaaa(depois))
        .Responde(ddmmaaaa(ultima))
        .Responde("3")
        .Responde("1");
    EXPECT_EQ(Paga(2), 0);
    const auto esperas = Esperas();
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Data invalida"), esperas.end());
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Excede Prazo"), esperas.end());
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Garantia Invalida"), esperas.end());
    EXPECT_EQ(Resultado(506), ddmmaaaa(ultima));
    const auto c = CamposVenda();
    EXPECT_NE(std::find(c.begin(), c.end(), "19:" + std::string(ultima, 8)), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), "18:1"), c.end());
}

// A chip situation the network refuses: the card out and the card entry asked again.
TEST_F(VisanetTest, ARefusedChipSituationReadsTheCardAgain) {
    Entrada modo;
    modo.chip = '2';
    Prepara({Com(0, ConsultaVisanet({modo})), Com(0, ConsultaVisanet({Entrada{}})),
             Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("1");
    EXPECT_EQ(Paga(3), 0);
    EXPECT_EQ(Pedidos().size(), 3u);
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

// Without the network's module the network-125 goto refuses as the engine does.
TEST_F(VisanetTest, WithoutTheModuleNetwork125IsRefused) {
    RegistraFluxoRedeModulo(kRedeVisanet, nullptr);
    Prepara({Com(0, ConsultaVisanet({Entrada{}}))});
    host->Responde("1");
    PassaCartao(*host);
    EXPECT_NE(Paga(3), 0);
    EXPECT_EQ(Pedidos().size(), 1u);
    RegistraModuloVisanet();
}

} // namespace

namespace {

// The cancellation list of the consultation's reply: count and 49-character entries.
Bytes ListaCancelamento(const std::string& tipo, const std::string& produto,
                        const std::string& nome) {
    std::string d = "C1";
    d += static_cast<char>(1);
    d += static_cast<char>(0);
    d += "000" + tipo + produto + Campo(nome, 40);
    return RegistroX('A', B(d));
}

// A credit cancellation on network 125: the transaction's date, document and value, the
// consultation (function 43, type "2") answered with the list, the list's card, the
// confirmation and the cancellation (type "3", the value as item 33).
TEST_F(VisanetTest, ACancellationConsultsTheServerThenCancelsTheListedCard) {
    Prepara({Com(0, ConsultaVisanet({Entrada{}})), Com(0, ListaCancelamento("01", "0101", "VISA")),
             Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("27122026").Responde("123456").Responde("1000").Responde("0");
    EXPECT_EQ(Paga(211), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    const auto consulta = Campos(pedidos[1].quadro);
    EXPECT_EQ(SemAdm(consulta, 6), (std::vector<std::string>{"125", "43", kTrilha2, "", "1000"}));
    for (const char* item : {"31:20261227", "32:123456", "36:2"})
        EXPECT_NE(std::find(consulta.begin(), consulta.end(), item), consulta.end()) << item;
    const auto cancelamento = Campos(pedidos[2].quadro);
    for (const char* item : {"33:1000", "36:3"})
        EXPECT_NE(std::find(cancelamento.begin(), cancelamento.end(), item), cancelamento.end())
            << item;
    EXPECT_EQ(std::find(cancelamento.begin(), cancelamento.end(), "1:0101"), cancelamento.end());
    EXPECT_EQ(Resultado(2053), "VISA");
}

// "V8": not in the log; the operator goes on and the card type is chosen from the list.
// "VI": the value is asked again.
TEST_F(VisanetTest, TheCancellationConsultationRefusals) {
    const Bytes v8 =
        Registro('H', B("V8" + std::string(20, '0'))) + ListaCancelamento("01", "0101", "VISA");
    const Bytes vi = Registro('H', B("VI" + std::string(20, '0'))) + Registro('D', B("VALOR"));
    Prepara({Com(0, ConsultaVisanet({Entrada{}})), Com(5, vi), Com(5, v8), Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("27122026").Responde("123456").Responde("1000"); // VI: the value again
    host->Responde("900").Responde("0");                            // V8: go on
    host->Responde("AUT1").Responde("1").Responde("0");             // A Vista, confirmed
    EXPECT_EQ(Paga(211), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 4u);
    const auto cancelamento = Campos(pedidos[3].quadro);
    for (const char* item : {"1:0101", "35:AUT1", "36:4", "33:900"})
        EXPECT_NE(std::find(cancelamento.begin(), cancelamento.end(), item), cancelamento.end())
            << item;
}

} // namespace

namespace {

// The card table of the load's 'O' record: version, count and 47-character entries.
Bytes TabelaCartoes(const std::vector<std::array<std::string, 4>>& entradas,
                    const std::string& versao = "VERSAO0002", int quantidade = -1) {
    std::string d = "XXXXXX" + versao;
    const int n = quantidade < 0 ? static_cast<int>(entradas.size()) : quantidade;
    d += static_cast<char>(n & 0xFF);
    d += static_cast<char>(n >> 8);
    for (const auto& e : entradas)
        d += e[0] + e[1] + Campo(e[2], 40) + e[3];
    return RegistroX('O', B(d));
}

// A consultation announcing another table version: the next management menu loads the
// table first and offers "Outros Cielo" with the cards the restriction list leaves.
TEST_F(VisanetTest, AnOutdatedCardTableIsLoadedBeforeTheManagementMenu) {
    // 20 entries claimed: only the 19 wholly inside the table are read.
    std::vector<std::array<std::string, 4>> cartoes;
    for (int i = 0; i < 20; ++i)
        cartoes.push_back({std::to_string(1000 + i), "01", "CARTAO " + std::to_string(i), "0"});
    servidor.TabelaCartoesVisanet(TabelaCartoes(cartoes));
    const Bytes versao = {1, 'V', 'E', 'R', 'S', 'A', 'O', '0', '0', '0', '2'};
    Prepara({Com(0, ConsultaVisanet({Entrada{}}) + Registro('w', versao)), Com(0, Aprovacao()),
             Com(0, {})},
            "[Cielo]\r\nRestricoes=1001;1005\r\n");
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("1");
    EXPECT_EQ(Paga(3), 0);

    NovoHost();
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(110);
    const auto menus = MenusMostrados();
    ASSERT_FALSE(menus.empty());
    EXPECT_NE(menus[0].find(":Outros Cielo;"), std::string::npos) << menus[0];
    const std::string numero = menus[0].substr(0, menus[0].find(":Outros Cielo;"));
    const std::string opcao =
        numero.substr(numero.rfind(';') == std::string::npos ? 0 : numero.rfind(';') + 1);
    NovoHost();
    host->Responde(opcao);
    host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
    Paga(110);
    const auto outros = MenusMostrados();
    ASSERT_GE(outros.size(), 2u);
    std::string esperado;
    int n = 0;
    for (int i = 0; i < 19; ++i) {
        if (i == 1 || i == 5) continue;
        esperado += std::to_string(++n) + ":CARTAO " + std::to_string(i) + ";";
    }
    EXPECT_EQ(outros[1], esperado);
}

// Cielo points through "Outros Cielo": an entry of kind 60, a typed card, the products the
// consultation offers, the quantity confirmed on the PIN pad, then the redemption.
class VisanetPontosTest : public VisanetTest {
  protected:
    // The 'H' record with the redemption key at characters 77-82.
    static Bytes RegistroH(const std::string& chave) {
        return Registro('H', B(std::string(76, 'h') + chave + std::string(3, ' ')));
    }
    static Bytes ConsultaResgate(const std::string& produtos, bool comQ = true) {
        Bytes r = RegistroH("KEY123") + Registro('5', B("CONT:0;PRODX:" + produtos + ";"));
        if (comQ) r = r + Registro('Q', B("038" + std::string("1,2092,Quantidade,0,1,3,N")));
        return r;
    }
    // A sale announcing a new table version (left pending), then 110 shown
    // once to learn the number of "Outros Cielo".
    std::string Prepara(std::vector<GeradorResposta> resgate) {
        servidor.TabelaCartoesVisanet(TabelaCartoes({{"0777", "60", "PONTOS CIELO", "0"}}));
        const Bytes versao = {1, 'V', 'E', 'R', 'S', 'A', 'O', '0', '0', '0', '2'};
        std::vector<GeradorResposta> r = {
            Com(0, ConsultaVisanet({Entrada{}}) + Registro('w', versao)), Com(0, Aprovacao())};
        r.insert(r.end(), resgate.begin(), resgate.end());
        VisanetTest::Prepara(r);
        host->Responde("1");
        PassaCartao(*host);
        host->Responde("1");
        EXPECT_EQ(Paga(3), 0);
        NovoHost();
        host->Acrescenta({CMD_MENU, std::nullopt, "", -1});
        Paga(110);
        const auto menus = MenusMostrados();
        if (menus.empty()) return "";
        const std::string antes = menus[0].substr(0, menus[0].find(":Outros Cielo;"));
        NovoHost();
        return antes.substr(antes.rfind(';') == std::string::npos ? 0 : antes.rfind(';') + 1);
    }
    // The entry (110, "Outros Cielo", the points entry, typed card), then the script.
    int32_t Resgata(const std::string& opcao, const std::function<void()>& roteiro = {}) {
        // "Outros Cielo" with one card chooses it alone.
        host->Responde(opcao).Responde("2");
        host->Responde("4111111111111111").Responde("1230");
        if (roteiro) roteiro();
        return Paga(110, "123", "{TransacoesAdicionaisHabilitadas=3323}");
    }
};

TEST_F(VisanetPontosTest, ARedemptionSendsTheKeyAndTheProductAndRemovesOnlyItsOwnRecord) {
    const std::string opcao =
        Prepara({Com(0, ConsultaResgate("IdHost=P1,dHost=Caneca,QMax=3,P[0]=1<#>IdHost=P2,"
                                        "dHost=Toalha,QMax=1,P[0]=1")),
                 Com(0, Aprovacao())});
    ASSERT_FALSE(opcao.empty());
    EXPECT_EQ(Resgata(opcao,
                      [&] {
                          host->Responde("1"); // the first product
                          host->Responde("0"); // a zero quantity is refused...
                          host->Responde("4"); // ...and one above the maximum...
                          host->Responde("2"); // ...then two
                          host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "1"); // no
                          host->Responde("2");
                          host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "0"); // yes
                      }),
              0);
    const auto esperas = Esperas();
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Valor informado nao pode ser zero"),
              esperas.end());
    EXPECT_NE(std::find(esperas.begin(), esperas.end(),
                        "Valor informado superior a quantidade disponivel"),
              esperas.end());
    EXPECT_EQ(Resultado(2092), "2");
    const auto pedidos = Pedidos();
    ASSERT_GE(pedidos.size(), 2u);
    const auto consulta = Campos(pedidos[pedidos.size() - 2].quadro);
    const auto resgate = Campos(pedidos.back().quadro);
    EXPECT_NE(std::find(consulta.begin(), consulta.end(), "42"), consulta.end());
    EXPECT_NE(std::find(consulta.begin(), consulta.end(), "1:0777"), consulta.end());
    EXPECT_NE(std::find(resgate.begin(), resgate.end(), "50"), resgate.end());
    EXPECT_NE(std::find(resgate.begin(), resgate.end(), "46:KEY123"), resgate.end());
    EXPECT_NE(std::find_if(resgate.begin(), resgate.end(),
                           [](const std::string& c) {
                               return c.rfind("PRODX:IdHost=P1", 0) == 0 &&
                                      c.find("Res[0]=2") != std::string::npos;
                           }),
              resgate.end());
    // A redemption is never confirmed or undone later; the earlier sale stays pending.
    std::string data = "20261227", cupom = "123";
    EXPECT_EQ(ObtemQuantidadeTransacoesPendentes(data.data(), cupom.data()), 1);
}

TEST_F(VisanetPontosTest, AOneUnitProductIsNotAskedAndARefusalOnThePinPadEndsTheRedemption) {
    const std::string opcao =
        Prepara({Com(0, ConsultaResgate("IdHost=P2,dHost=Toalha,QMax=1,P[0]=1"))});
    ASSERT_FALSE(opcao.empty());
    EXPECT_EQ(Resgata(opcao,
                      [&] {
                          host->Responde("1");
                          host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "1");
                      }),
              -2);
    const auto esperas = Esperas();
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Toalha. Quantidade: 1."), esperas.end());
    // The operator is told the redemption was not made.
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Resgate nao efetuado"), esperas.end());
    // The consultation went, the redemption did not.
    const auto ultimo = Campos(Pedidos().back().quadro);
    EXPECT_NE(std::find(ultimo.begin(), ultimo.end(), "42"), ultimo.end());
    EXPECT_NE(std::find(ultimo.begin(), ultimo.end(), "1:0777"), ultimo.end());
}

// The host cancelling the product menu leaves through the abort point: the operator is
// still told the redemption was not made, and nothing is redeemed.
TEST_F(VisanetPontosTest, AHostCancelAtTheProductMenuShowsTheAbandonText) {
    const std::string opcao = Prepara(
        {Com(0, ConsultaResgate("IdHost=P1,dHost=Caneca,QMax=3,P[0]=1<#>IdHost=P2,dHost=Toalha,"
                                "QMax=1,P[0]=1"))});
    ASSERT_FALSE(opcao.empty());
    EXPECT_EQ(Resgata(opcao,
                      [&] {
                          host->Acrescenta({CMD_MENU, std::nullopt, "", COLETA_CANCELA});
                      }),
              -2);
    const auto esperas = Esperas();
    EXPECT_NE(std::find(esperas.begin(), esperas.end(), "Resgate nao efetuado"), esperas.end());
    const auto ultimo = Campos(Pedidos().back().quadro);
    EXPECT_NE(std::find(ultimo.begin(), ultimo.end(), "42"), ultimo.end());
}

// A redemption approved but then refused by the host is undone like any approval: its
// record stays, marked for the undo the next call sends.
TEST_F(VisanetPontosTest, ARedemptionTheHostRefusesAfterTheApprovalIsUndone) {
    const std::string opcao = Prepara(
        {Com(0, ConsultaResgate("IdHost=P2,dHost=Toalha,QMax=1,P[0]=1")), Com(0, Aprovacao())});
    ASSERT_FALSE(opcao.empty());
    // The host refuses the receipt (result 121) without cancelling.
    bool recusou = false;
    host->aoReceber = [&](int32_t tipo) {
        if (tipo == 121 && !recusou) {
            recusou = true;
            host->RespondeResultado(1);
        }
    };
    const int32_t r =
        Resgata(opcao, [&] { host->RespondeComando(CMD_PERGUNTA_SIM_NAO_PINPAD, "0"); });
    host->aoReceber = nullptr;
    EXPECT_TRUE(recusou);
    EXPECT_NE(r, 0);
    const auto pedidos = Pedidos();
    EXPECT_NE(std::find_if(pedidos.begin(), pedidos.end(),
                           [](const auto& p) {
                               const auto c = Campos(p.quadro);
                               return std::find(c.begin(), c.end(), "46:KEY123") != c.end();
                           }),
              pedidos.end());
    RegistroConfirmacao c{};
    ASSERT_EQ(QuantidadeConfirmacoes(), 2);
    ASSERT_GT(ObtemConfirmacao(&c, 1), 0);
    EXPECT_EQ(c.CodigoRequisicao, 240u);
    EXPECT_EQ(c.status, kDecisaoDesfaz);
}

TEST_F(VisanetPontosTest, AConsultationWithoutTheQuestionsRecordEndsWithMinus100) {
    const std::string opcao =
        Prepara({Com(0, ConsultaResgate("IdHost=P1,dHost=Caneca,QMax=3,P[0]=1", false))});
    ASSERT_FALSE(opcao.empty());
    EXPECT_EQ(Resgata(opcao), -100);
}

} // namespace

namespace {

// A pre-authorisation (115) on network 125: the table's first card of kind 05 is consulted
// by its product code, then the card types of that consultation are offered as in a sale
// and the network's request goes out.
TEST_F(VisanetTest, APreAuthorisationConsultsTheTablesKind05CardThenSendsTheNetworksRequest) {
    servidor.TabelaCartoesVisanet(
        TabelaCartoes({{"0404", "04", "CDC", "1"}, {"0505", "05", "PRE AUTORIZACAO", "0"}}));
    Entrada pre;
    pre.produto = "0505", pre.nome = "PRE VISA";
    // The consultation announces another table version: step 3 loads it before its search.
    const Bytes versao = {1, 'V', 'E', 'R', 'S', 'A', 'O', '0', '0', '0', '2'};
    Prepara({Com(0, ConsultaVisanet({Entrada{}}) + Registro('w', versao)),
             Com(0, ConsultaVisanet({pre})), Com(0, Aprovacao())});
    host->Responde("1"); // credit pre-authorisation
    host->Responde("1"); // Magnetico
    PassaCartao(*host);
    host->Responde("1"); // A Vista (the one card type is taken without a menu)
    EXPECT_EQ(Paga(115), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_FALSE(Contem(pedidos[0], "CODMENU:"));
    EXPECT_TRUE(Contem(pedidos[1], "CODMENU:0505"));
    EXPECT_EQ(Resultado(2053), "PRE VISA");
    EXPECT_EQ(Requisicao(pedidos[2]), 240);
    EXPECT_EQ(SemAdm(Campos(pedidos[2].quadro), 7),
              (std::vector<std::string>{"125", "42", kTrilha2, "", "1000", "1:0505"}));
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

// The cancellation of a pre-authorisation (202) or of its capture (203) on network 125:
// the generic-cancellation mark, then the cancellation steps of the network; both the
// consultation and the cancellation carry "98:1".
class VisanetCancelamentoPreAutorizacaoTest : public VisanetTest,
                                              public ::testing::WithParamInterface<int32_t> {};

TEST_P(VisanetCancelamentoPreAutorizacaoTest, IsTheNetworksGenericCancellation) {
    Prepara({Com(0, ConsultaVisanet({Entrada{}})), Com(0, ListaCancelamento("01", "0101", "VISA")),
             Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("27122026").Responde("123456").Responde("1000").Responde("0");
    EXPECT_EQ(Paga(GetParam()), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    EXPECT_EQ(SemAdm(Campos(pedidos[1].quadro), 3), (std::vector<std::string>{"125", "43"}));
    for (const auto& p : {pedidos[1], pedidos[2]}) {
        const auto c = Campos(p.quadro);
        EXPECT_NE(std::find(c.begin(), c.end(), "98:1"), c.end());
    }
}
INSTANTIATE_TEST_SUITE_P(Funcoes, VisanetCancelamentoPreAutorizacaoTest,
                         ::testing::Values(202, 203));

// A credit cancellation keeps its own entry: no generic-cancellation mark.
TEST_F(VisanetTest, ACreditCancellationIsNotGeneric) {
    Prepara({Com(0, ConsultaVisanet({Entrada{}})), Com(0, ListaCancelamento("01", "0101", "VISA")),
             Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    host->Responde("27122026").Responde("123456").Responde("1000").Responde("0");
    EXPECT_EQ(Paga(211), 0);
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 3u);
    for (const auto& p : {pedidos[1], pedidos[2]}) {
        const auto c = Campos(p.quadro);
        EXPECT_EQ(std::find(c.begin(), c.end(), "98:1"), c.end());
    }
}

// Without the network's flow at a place, its goto refuses as the engine does: "Transacao
// nao habilitada" and -3, nothing sent after the consultation.
struct CasoSemModulo {
    int32_t funcao;
    LugarRede lugar;
    std::vector<std::string> respostas; // before the card
};

class VisanetSemModuloTest : public VisanetTest,
                             public ::testing::WithParamInterface<CasoSemModulo> {};

TEST_P(VisanetSemModuloTest, EachPlaceRefuses) {
    const CasoSemModulo& caso = GetParam();
    RegistraFluxoRedeModulo(kRedeVisanet, nullptr, caso.lugar);
    Prepara({Com(0, ConsultaVisanet({Entrada{}}))});
    for (const auto& r : caso.respostas)
        host->Responde(r);
    PassaCartao(*host);
    EXPECT_EQ(Paga(caso.funcao), -3);
    EXPECT_EQ(Pedidos().size(), 1u);
    bool recusou = false;
    for (const auto& c : host->coletas)
        recusou = recusou || c.dados.find("Transacao nao habilitada") != std::string::npos;
    EXPECT_TRUE(recusou);
    RegistraModuloVisanet();
}
INSTANTIATE_TEST_SUITE_P(
    Lugares, VisanetSemModuloTest,
    ::testing::Values(CasoSemModulo{115, LugarRede::PreAutorizacao, {"1", "1"}},
                      CasoSemModulo{202, LugarRede::CancelamentoPreAutorizacao, {"1"}},
                      CasoSemModulo{203, LugarRede::CancelamentoPreAutorizacao, {"1"}},
                      CasoSemModulo{211, LugarRede::Cancelamento, {"1"}}));

} // namespace
