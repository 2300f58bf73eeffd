// Pre-authorisation, its cancellations, the other card cancellations, the credit-cycle
// instalment query, the private-label card, the billing-address check and the module entries
// of the management menus, through the C API: the scripted host answers the prompts, the
// loopback server answers the opening, the consultation and the request.
#include "CliNavro.h"
#include "engine/InterpretaFluxo.h"
#include "session/Modulos.h"
#include "session/PassoFluxo.h"
#include "support/HostRoteirizado.h"
#include "support/ServidorNavroFalso.h"
#include "VendaCartaoBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace venda;

// Every prompt the host saw, for a failure's message.
std::string Prompts(const HostRoteirizado& h) {
    std::string s;
    for (const auto& c : h.coletas)
        s += std::to_string(c.comando) + ":" + c.dados + " | ";
    for (const auto& e : h.erros)
        s += "ERRO " + e + " | ";
    return s;
}

bool TemCampo(const RequisicaoDecodificada& r, const std::string& campo) {
    const auto campos = Campos(r.quadro);
    return std::find(campos.begin(), campos.end(), campo) != campos.end();
}

class CreditoPreAutorizacaoTest : public VendaCartaoTest {
  protected:
    void SemErros() const { EXPECT_TRUE(host->erros.empty()) << Prompts(*host); }
    // The next call's script (the host of the last call is gone first).
    void NovoHost() {
        host.reset();
        host = std::make_unique<HostRoteirizado>();
    }
};

// ---- Pre-authorisation ----

struct CasoPreAutorizacao {
    const char* nome;
    const char* opcao;     // in the pre-authorisation menu
    std::string produtos;  // typed before the card ("" none asked)
    Bytes consulta;        // records of the consultation reply
    bool combustivel;
};

void PrintTo(const CasoPreAutorizacao& c, std::ostream* os) {
    *os << c.nome;
}

class PreAutorizacaoTest : public CreditoPreAutorizacaoTest,
                           public ::testing::WithParamInterface<CasoPreAutorizacao> {};

TEST_P(PreAutorizacaoTest, SendsRequest18AndLeavesItPending) {
    const CasoPreAutorizacao& caso = GetParam();
    Prepara({Com(0, caso.consulta), Com(0, Aprovacao())});
    host->Responde(caso.opcao);
    if (!caso.produtos.empty()) host->Responde(caso.produtos);
    host->Responde("1"); // Magnetico
    PassaCartao(*host);
    ASSERT_EQ(Paga(115), 0) << Prompts(*host);
    SemErros();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_TRUE(Contem(pedidos[0], "TRN:4"));
    EXPECT_EQ(Requisicao(pedidos[1]), 18);
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), kTrilha2);
    EXPECT_TRUE(TemCampo(pedidos[1], "1000"));
    EXPECT_EQ(TemCampo(pedidos[1], "FUELCTRL:1;"), caso.combustivel);
    EXPECT_EQ(Contem(pedidos[1], "PRODC:GAS,Gasolina,10,1000;"), caso.combustivel);
    EXPECT_EQ(Resultado(100), "0299");
    EXPECT_EQ(Resultado(101), "Pre-autorizacao com Cartao de Credito");
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
    SemCartaoNosArquivos("4000000000000002");
}

const CasoPreAutorizacao kCasosPreAutorizacao[] = {
    {"credito", "1", "", Consulta("1010000001"), false},
    {"combustivel", "2", "GAS,Gasolina,10,1000;",
     Consulta("1010000001") + Registro('5', B("PRODC:GAS,Gasolina,1;")), true},
};
INSTANTIATE_TEST_SUITE_P(Casos, PreAutorizacaoTest, ::testing::ValuesIn(kCasosPreAutorizacao),
                         NomeCaso<CasoPreAutorizacao>);

// 202 and 203: the consultation's transaction mark, the request's kind, result base 110; the
// cancellation stays pending until the host confirms it.
TEST_F(CreditoPreAutorizacaoTest, PreAuthorisationCancellationsGoOutWithResultBase110) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao()),
             Com(0, Consulta("1010000001")), Com(0, Aprovacao()), Com(0, {}), Com(0, {})});
    const struct {
        int32_t funcao;
        const char* marca;
        const char* tipo;
    } casos[] = {{202, "TRN:5", "2"}, {203, "TRN:19", "4"}};
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.funcao);
        NovoHost();
        host->Responde("1");
        PassaCartao(*host);
        host->Responde("26122026").Responde("AUT123").Responde("DOC55");
        ASSERT_EQ(Paga(caso.funcao, "201"), 0) << Prompts(*host); // one coupon: both pending
        SemErros();
        const auto pedidos = Pedidos();
        ASSERT_GE(pedidos.size(), 2u);
        const auto& consulta = pedidos[pedidos.size() - 2];
        const auto& pedido = pedidos.back();
        EXPECT_TRUE(Contem(consulta, caso.marca));
        EXPECT_EQ(Requisicao(pedido), 18);
        const auto campos = Campos(pedido.quadro);
        ASSERT_GT(campos.size(), 3u);
        EXPECT_EQ(campos[2], caso.tipo);
        for (const char* c : {"1000", "26122026", "AUT123", "DOC55"})
            EXPECT_TRUE(TemCampo(pedido, c)) << c;
        EXPECT_EQ(Resultado(110), "0299");
        EXPECT_EQ(Resultado(111), "Cancelamento de Pre-autorizacao com Cartao de Credito");
        EXPECT_EQ(Resultado(100), "<nenhum>");
    }
    EXPECT_EQ(QuantidadeConfirmacoes(), 2);
    std::string cupom = "201", data = "20261227", hora = "101500";
    FinalizaTransacaoIntNavroCuponFiscal(1, cupom.data(), data.data(), hora.data());
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
    ASSERT_TRUE(servidor.Termina(5000)) << servidor.Falha();
    EXPECT_EQ(MensagensRecebidas(servidor).back(), 130);
}

// ---- The other card cancellations ----

struct CasoCancelamento {
    const char* nome;
    int32_t funcao;
    std::string ini;
    std::string opcoes; // record '2' of the consultation
    std::function<void(HostRoteirizado&)> cartao;
    uint8_t requisicao;
    std::string campoCartao;
    const char* codigo; // result 110
};

void PrintTo(const CasoCancelamento& c, std::ostream* os) {
    *os << c.nome;
}

class CancelamentoTest : public CreditoPreAutorizacaoTest,
                         public ::testing::WithParamInterface<CasoCancelamento> {};

TEST_P(CancelamentoTest, CancelsTheTransactionGivenByTheCard) {
    const CasoCancelamento& caso = GetParam();
    Prepara({Com(0, Consulta(caso.opcoes)), Com(0, Aprovacao())}, caso.ini);
    caso.cartao(*host);
    DadosCancelamento(*host);
    ASSERT_EQ(Paga(caso.funcao), 0) << Prompts(*host);
    SemErros();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), caso.requisicao);
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), caso.campoCartao);
    for (const char* c : {"1000", "654321", "27122026"})
        EXPECT_TRUE(TemCampo(pedidos[1], c)) << c;
    EXPECT_EQ(Resultado(110), caso.codigo);
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

const CasoCancelamento kCasosCancelamento[] = {
    {"201 numero do cartao", 201, "", "1010000001",
     [](HostRoteirizado& h) { h.Responde(kCartaoDigitado).Responde("1228"); }, 55,
     kCartaoDigitado, "0200"},
    {"212 cartao combustivel magnetico", 212, "", "1010000001",
     [](HostRoteirizado& h) {
         h.Responde("1");
         PassaCartao(h);
     },
     54, kTrilha2, "0200"},
    {"200 cartao private label", 200, "", "1010000001",
     [](HostRoteirizado& h) {
         h.Responde("5").Responde("1"); // "Cancelamento Cartao Fininvest", Magnetico
         PassaCartao(h);
     },
     240, kTrilha2, "0200"},
    {"210 debito digitado", 210, "PermiteDebitoDigitado=1\r\n", "1000000000",
     [](HostRoteirizado& h) { h.Responde("2").Responde(kCartaoDigitado).Responde("1228"); },
     35, kCartaoDigitado, "0100"},
};
INSTANTIATE_TEST_SUITE_P(Casos, CancelamentoTest, ::testing::ValuesIn(kCasosCancelamento),
                         NomeCaso<CasoCancelamento>);

// ---- Credit: instalment query, private label, address check ----

// The server's "CICLOS:" asks for the cycles to skip: the sale goes as the credit-cycle sale.
TEST_F(CreditoPreAutorizacaoTest, CyclesToSkipMakeTheCreditSaleACreditCycleSale) {
    Prepara({Com(0, Consulta("1010000001") + Registro('5', B("CICLOS:1;"))),
             Com(0, Aprovacao())});
    RoteiroCreditoVista(*host);
    host->Responde("2"); // cycles to skip
    ASSERT_EQ(Paga(3), 0) << Prompts(*host);
    SemErros();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), 18);
    const auto campos = Campos(pedidos[1].quadro);
    ASSERT_GT(campos.size(), 3u);
    EXPECT_EQ(campos[2], "3");
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), kTrilha2);
    EXPECT_TRUE(TemCampo(pedidos[1], "CICLOS:2"));
    EXPECT_EQ(Resultado(100), "0200");
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

// The credit payment forms of the plan and CDC parts: the modality, its message code and the
// plan data in the sale.
struct CasoFormaCredito {
    const char* nome;
    std::vector<std::string> respostas; // from the payment-form menu on
    const char* modalidade;
    const char* codigo;
    std::vector<std::string> contem;
};
void PrintTo(const CasoFormaCredito& c, std::ostream* os) {
    *os << c.nome;
}
class FormaCreditoTest : public CreditoPreAutorizacaoTest,
                         public ::testing::WithParamInterface<CasoFormaCredito> {};

TEST_P(FormaCreditoTest, SendsTheSaleOfItsModality) {
    const CasoFormaCredito& caso = GetParam();
    // At sight, pro-rata at sight and in instalments; permissions 37 (CDC), 38 (plan) and 39
    // (with authorisation).
    Prepara({Com(0, Consulta("1001100001") + Registro('4', B("37;38;39"))),
             Com(0, Aprovacao())});
    host->Responde("1");
    PassaCartao(*host);
    for (const auto& r : caso.respostas)
        host->Responde(r);
    ASSERT_EQ(Paga(3), 0) << Prompts(*host);
    SemErros();
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_FALSE(menus.empty());
    EXPECT_NE(menus.back().dados.find("2:Credito CDC;3:Parcelado com Plano;4:Com Autorizacao;"
                                      "5:Pro-rata a vista;6:Pro-rata parcelado;"),
              std::string::npos)
        << menus.back().dados;
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), 56);
    const auto campos = Campos(pedidos[1].quadro);
    ASSERT_GT(campos.size(), 3u);
    EXPECT_EQ(campos[3], caso.modalidade);
    for (const auto& c : caso.contem)
        EXPECT_TRUE(TemCampo(pedidos[1], c)) << c;
    EXPECT_EQ(Resultado(100), caso.codigo);
}

const CasoFormaCredito kCasosFormaCredito[] = {
    {"cdc", {"2", "PL01", "1", "3"}, "37", "0299", {"CPLANO:PL01", "TPCDC:1", "3"}},
    {"plano", {"3", "PL02", "4"}, "25", "0203", {"CPLANO:PL02", "4"}},
    {"com_autorizacao", {"4", "778899"}, "27", "0299", {"CAUT:778899"}},
    {"pro_rata_vista", {"5"}, "4", "0299", {"1"}},
    {"pro_rata_parcelado", {"6", "2"}, "4", "0299", {"2"}},
};
INSTANTIATE_TEST_SUITE_P(Casos, FormaCreditoTest, ::testing::ValuesIn(kCasosFormaCredito),
                         NomeCaso<CasoFormaCredito>);

// Function 4, the private-label card: its payment forms are the modalities 9 to 18.
TEST_F(CreditoPreAutorizacaoTest, PrivateLabelSaleQueryPreDatedSendsItsModality) {
    Prepara({Com(0, Consulta("1010000001")), Com(0, Aprovacao())});
    PassaCartao(*host);                // "Magnetico" alone: chosen silently
    host->Responde("10").Responde("2"); // Consulta Venda Pre-Datada, 2 cycles
    ASSERT_EQ(Paga(4), 0) << Prompts(*host);
    SemErros();
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(Requisicao(pedidos[1]), 240);
    const auto campos = Campos(pedidos[1].quadro);
    ASSERT_GT(campos.size(), 11u);
    EXPECT_EQ(campos[0], "5");
    EXPECT_EQ(campos[3], "10");
    EXPECT_EQ(campos[4], "4"); // a sale query
    EXPECT_EQ(campos[5], "4"); // modality 18's mark
    EXPECT_EQ(CampoNaPalavra(pedidos[1]), kTrilha2);
    EXPECT_EQ(campos[10], "2"); // the cycles to skip
    EXPECT_EQ(Resultado(100), "0201");
    EXPECT_EQ(Resultado(101), "Consulta Venda Pre-Datada");
    EXPECT_EQ(QuantidadeConfirmacoes(), 1);
}

// "Consulta AVS": the billing address, then request 22; the results come only from the 'H'
// positions that arrived.
TEST_F(CreditoPreAutorizacaoTest, AddressCheckNeedsBothRecordsAndReadsOnlyWhatArrived) {
    // Status, month and day, time, positions 12-20, 21-35, 36-41 (zeros): 42 characters.
    const std::string h40 = "00" "1227" "101500" "123456789" "AUTORIZA7654321" "000000";
    const struct {
        const char* nome;
        Bytes resposta;
        int32_t resultado;
    } casos[] = {
        {"H sem D", Registro('H', B(h40)), -5},
        {"D e H curto", Registro('D', B("ENDERECO OK")) + Registro('H', B(h40)), 0},
    };
    Prepara({Com(0, Consulta("10100000011")), Com(0, casos[0].resposta),
             Com(0, Consulta("10100000011")), Com(0, casos[1].resposta)});
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        NovoHost();
        host->Responde("1");
        PassaCartao(*host);
        host->Responde("3"); // Consulta AVS
        for (const char* r : {"Rua A", "10", "", "", "", "01000000", "12345678909", "Centro"})
            host->Responde(r);
        EXPECT_EQ(Paga(3), caso.resultado) << Prompts(*host);
        SemErros();
        ASSERT_FALSE(Pedidos().empty());
        const auto pedido = Pedidos().back();
        EXPECT_EQ(Requisicao(pedido), 22);
        for (const char* c : {"Rua A", "01000000", "12345678909", "Centro"})
            EXPECT_TRUE(TemCampo(pedido, c)) << c;
    }
    EXPECT_EQ(Resultado(131), "00015");
    EXPECT_EQ(Resultado(134), "123456789");
    EXPECT_EQ(Resultado(135), "<nenhum>"); // positions 36-41 are zeros
    EXPECT_EQ(Resultado(157), "AUTORIZA7654321");
    EXPECT_EQ(Resultado(136), "400000");
    EXPECT_EQ(Resultado(105).substr(4), "1227101500");
    for (int32_t ausente : {133, 156, 158})
        EXPECT_EQ(Resultado(ausente), "<nenhum>") << ausente;
    EXPECT_EQ(Resultado(558), "00-ENDERECO OK");
    EXPECT_EQ(QuantidadeConfirmacoes(), 0);
}

// ---- Module entries of the management menus ----

struct EntradaRegistrada {
    int32_t chamadas = 0;
};
EntradaRegistrada entradaRegistrada;
int32_t FimEntradaModulo(PassoFluxo*) {
    ++entradaRegistrada.chamadas;
    return 0;
}
PassoFluxo fluxoModulo[] = {
    PassoFluxo{PASSO_FIM, 0, 0, 0, 0, 0, -1, nullptr, FimEntradaModulo, nullptr, nullptr},
};

TEST_F(CreditoPreAutorizacaoTest, ModuleEntriesOfTheManagementMenuShowOnlyOnceRegistered) {
    // Without the module that holds the entry.
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard, nullptr);
    Prepara({});
    host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
    EXPECT_EQ(Paga(110), NAVRO_CANCELADO);
    ASSERT_EQ(host->ChamadasDe(CMD_MENU).size(), 1u);
    EXPECT_EQ(host->ChamadasDe(CMD_MENU)[0].dados.find("Redecard"), std::string::npos);

    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard, fluxoModulo);
    NovoHost();
    host->Responde("4");
    // The option's code is among those a host enables by its list.
    EXPECT_EQ(Paga(110, "123", "{TransacoesAdicionaisHabilitadas=3027}"), 0) << Prompts(*host);
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialRedecard, nullptr);
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_NE(menus[0].dados.find("4:Funcoes Administrativas Redecard"), std::string::npos)
        << menus[0].dados;
    EXPECT_EQ(entradaRegistrada.chamadas, 1);
    const auto tipos = TiposResultado(); // the option's code reaches the host
    EXPECT_NE(std::find(tipos.begin(), tipos.end(), 3027), tipos.end());

    // The cancellation menu's module entry, the same way: its option code 3015 is off
    // unless the host enables it.
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoValeGas, nullptr);
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoValeGas, fluxoModulo);
    for (const char* parametros : {"", "{TransacoesAdicionaisHabilitadas=3015}"}) {
        NovoHost();
        host->RespondeComando(CMD_MENU, "", COLETA_CANCELA);
        EXPECT_EQ(Paga(200, "123", parametros), NAVRO_CANCELADO);
        ASSERT_EQ(host->ChamadasDe(CMD_MENU).size(), 1u);
        EXPECT_EQ(host->ChamadasDe(CMD_MENU)[0].dados.find("Cancelamento ValeGas") !=
                      std::string::npos,
                  *parametros != 0)
            << parametros;
    }
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoValeGas, nullptr);
}

} // namespace
