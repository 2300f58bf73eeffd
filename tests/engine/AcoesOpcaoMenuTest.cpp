// Menu-option actions: the attributes each one sets, their reset at every function start,
// and the engine flows that reach them through the scripted host.
#include "CliNavro.h"
#include "engine/AcoesOpcaoMenu.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "engine/InterpretaFluxo.h"
#include "engine/ServicosMotor.h"
#include "session/Modulos.h"
#include "support/HostRoteirizado.h"
#include "support/PastaTemporaria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr const char* kOffline = "{ConexaoOffline=1}";

// Collection callback for the configuration call. It writes an empty text, when it is given a
// buffer at all, and returns 0.
int32_t CLINAVRO_CALL ColetaNula(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL ResultadoNulo(int32_t, char*) {
    return 0;
}
// Card-read callback. It fills in a fixed track 2 and returns RET_PROXIMO, so a flow gets past the
// card read with no pin pad attached. The caller's buffer must hold the whole text and its
// terminator.
int32_t CLINAVRO_CALL LeCartaoHost(int32_t, char*, char* trilha2, FuncaoVerificaInterrupcaoPinPad) {
    std::strcpy(trilha2, "4111111111111111=25121010000000000000");
    return RET_PROXIMO;
}

// The payment-type table and the card type of the last read, as the tests set them.
std::map<std::string, std::string> tabelaTipoPagamento;
// File-level state outlives a test, so SetUp clears the table and this value before each one.
int32_t tipoCartao = 0;
// Looks up with find, so asking for a missing name gives null and adds no entry. The pointer leads
// into the map's own string and holds until that entry is changed or erased.
const char* EntradaTabela(const char* nome) {
    const auto e = tabelaTipoPagamento.find(nome);
    return e == tabelaTipoPagamento.end() ? nullptr : e->second.c_str();
}
int32_t TipoCartao() {
    return tipoCartao;
}

// Builds a call step by position: campo is the third member and valor the seventh, with zeros and
// nulls elsewhere. The order must follow the declaration of PassoFluxo; the menu table further
// down uses the same layout, with the option's flag pointer eighth and an action ninth.
PassoFluxo Passo(int32_t valor, int32_t campo = 0) {
    return {PASSO_CHAMADA, 0, campo, 0, 0, 0, valor, nullptr, nullptr, nullptr, nullptr};
}

// The attributes under test live in the engine, not in the fixture, and would pass from one test
// to the next. SetUp therefore returns them to a known start and TearDown ends the transaction and
// puts the engine's services back.
class AcoesOpcaoMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A saved-state folder of its own: a folder is held by one process at a time.
        EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                           "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                               "\r\n[Navro]\r\nMantemConexaoAtiva=0\r\n");
        // The ini file must already be on disk here, because the initialisation is given its path.
        const std::string ini = pasta.arquivo("CliNavro.ini");
        const char* textos[] = {ini.c_str(), pasta.caminho().c_str()};
        InicializaCliNavroInterno(2, textos);
        ConfiguraIntPinPadInterno(nullptr, nullptr, LeCartaoHost, nullptr, nullptr, nullptr);
        // A failure here leaves SetUp at once and skips the test body. TearDown still runs, and
        // resetting the empty host pointer is then harmless.
        ASSERT_EQ(ConfiguraIntNavroInterno("127.0.0.1", "00000001", "00000001", 0, ColetaNula,
                                           ResultadoNulo),
                  0);
        host = std::make_unique<HostRoteirizado>();
        tabelaTipoPagamento.clear();
        tipoCartao = 0;
        // The two functions read the file-level variables at the moment they are called, so a test
        // may change the table or the card type halfway without installing them again.
        DefineServicosAcoesMenu({EntradaTabela, TipoCartao});
        ReiniciaEstadoTransacao();
    }
    void TearDown() override {
        host.reset();
        EncerraTransacao();
        // Takes the test's table and card type out of use, so later code does not reach them
        // through the installed services.
        InstalaServicosMotor();
    }
    // Typed entry disabled: the credit flows run silently to the card read.
    int32_t Paga(int32_t codigo, const std::string& parametros = std::string(kOffline) + "[29]") {
        // The payment call takes writable character pointers, so each argument is a local string
        // whose own buffer is passed. They last until the call returns.
        std::string valor = "1000", cupom = "123", data = "20240105", hora = "101010",
                    operador = "1234", p = parametros;
        return EfetuaPagamentoIntNavro(codigo, valor.data(), cupom.data(), data.data(),
                                       hora.data(), operador.data(), p.data());
    }
    PastaTemporaria pasta;
    std::unique_ptr<HostRoteirizado> host;
};

// Reads through the pointer to the live flag, so each call gives the value of that moment.
int32_t Flag(HabilitacaoAcao h) {
    return *HabilitacaoAcaoMenu(h);
}

// Each row gives the expected function code, request network and network code after one action.
// The two networks are separate: SelecionaTipo163 sets the request network to 163 and leaves the
// network code at -1, while SelecionaRede174 sets both.
TEST_F(AcoesOpcaoMenuTest, FunctionAndNetworkSetters) {
    using F = int32_t (*)(PassoFluxo*);
    struct {
        F funcao;
        int32_t valor;
        int32_t funcaoAtual;   // -1: unchanged
        int32_t redeRequisicao;
        int32_t codigoRede;
    } casos[] = {
        {SelecionaFuncao2, 0, 2, -1, -1},
        {SelecionaFuncao3, 0, 3, -1, -1},
        {SelecionaFuncao4, 0, 4, -1, -1},
        {SelecionaFuncaoValor, 605, 605, -1, -1},
        {SelecionaRedeValor, 77, -1, 77, 77},
        {SelecionaRede174, 0, -1, 174, 174},
        {SelecionaRede138, 0, -1, 138, 138},
        {SelecionaRede178, 0, -1, 178, 178},
        {SelecionaTipo163, 0, -1, 163, -1},
        {SelecionaTipo173, 0, -1, 173, -1},
        {SelecionaTipo195, 0, -1, 195, -1},
        {SelecionaCartaoVirtual, 0, -1, 50, 50},
    };
    for (const auto& c : casos) {
        ReiniciaEstadoTransacao();
        // Gives the function code a known value, so that -1 afterwards proves the action left it
        // alone.
        DefineCodigoFuncaoAtual(-1);
        PassoFluxo passo = Passo(c.valor);
        EXPECT_EQ(c.funcao(&passo), RET_PROXIMO);
        EXPECT_EQ(ObtemCodigoFuncaoAtual(), c.funcaoAtual) << c.valor;
        EXPECT_EQ(ObtemRedeRequisicao(), c.redeRequisicao) << c.redeRequisicao;
        EXPECT_EQ(ObtemCodigoRede(), c.codigoRede) << c.redeRequisicao;
    }
    // Relies on SelecionaCartaoVirtual being the last row: each pass begins with a reset, so a row
    // added after it would clear this flag.
    EXPECT_EQ(ObtemCartaoVirtual(), 1);
    EXPECT_EQ(SelecionaFuncaoValor(nullptr), RET_PROXIMO); // no step: nothing

    // From here to the end of the test the calls build on one another with no reset between them.
    // The 195 set by the next line is still expected near the end.
    ReiniciaEstadoTransacao();
    SelecionaTipo195(nullptr);
    EXPECT_EQ(Flag(HabilitacaoAcao::DesvioCancelamentoParceiro), 1);
    SelecionaFuncao4Alternativa(nullptr);
    EXPECT_EQ(ObtemConsultaAlternativa(), 1);
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 4);
    SelecionaCartaoPrePago(nullptr);
    EXPECT_EQ(ObtemCartaoPrePago(), 1);

    // The network of slot 146, when it holds one.
    SelecionaRedeCampo(nullptr);
    EXPECT_EQ(ObtemCodigoRede(), -1);
    ArmazenaCampo(146, "");
    SelecionaRedeCampo(nullptr);
    EXPECT_EQ(ObtemCodigoRede(), -1);
    ArmazenaCampo(146, "125");
    SelecionaRedeCampo(nullptr);
    EXPECT_EQ(ObtemCodigoRede(), 125);
    // Slot 146 changed the network code alone; the request network keeps the 195 of
    // SelecionaTipo195. The next step shows that DefineTipoTransacao writes this same value.
    EXPECT_EQ(ObtemRedeRequisicao(), 195);
    DefineTipoTransacao(12);
    EXPECT_EQ(ObtemRedeRequisicao(), 12);
}

TEST_F(AcoesOpcaoMenuTest, ConsultationMenuCodesAndPermissions) {
    using F = int32_t (*)(PassoFluxo*);
    // The columns a to d are the expected permissions A to D. Actions that share a menu code
    // differ in these alone: 6-3339 comes with none, with D, or with B and D.
    struct {
        F funcao;
        const char* codigo;
        int32_t a, b, c, d;
    } casos[] = {
        {MenuConsulta6, "6-3339", 0, 0, 0, 0},
        {MenuConsulta6D, "6-3339", 0, 0, 0, 1},
        {MenuConsulta6BD, "6-3339", 0, 1, 0, 1},
        {MenuConsulta6Ciclos, "6-40-3339", 0, 0, 0, 0},
        {MenuConsulta6CiclosAC, "6-40-3339", 1, 0, 1, 0},
        {MenuConsulta5, "5-3339", 0, 0, 0, 0},
    };
    for (const auto& c : casos) {
        // Without this reset the B and D granted by MenuConsulta6BD would still be set for the
        // next row, which expects four zeros.
        ReiniciaEstadoTransacao();
        EXPECT_EQ(c.funcao(nullptr), RET_PROXIMO);
        EXPECT_STREQ(ObtemCodigoMenuConsulta(), c.codigo);
        EXPECT_EQ(ObtemPermissaoConsulta(PermissaoConsulta::A), c.a) << c.codigo;
        EXPECT_EQ(ObtemPermissaoConsulta(PermissaoConsulta::B), c.b) << c.codigo;
        EXPECT_EQ(ObtemPermissaoConsulta(PermissaoConsulta::C), c.c) << c.codigo;
        EXPECT_EQ(ObtemPermissaoConsulta(PermissaoConsulta::D), c.d) << c.codigo;
    }
}

// The step value picks the entry, padded to three digits: 5 reads Q31[005]. XSENHA:1 turns the
// capture off and CAPSENHA:1 turns it on. Entry 005 has both and ends on; in entry 006 CAPSENHA is
// followed by 0, so the off setting stands.
TEST_F(AcoesOpcaoMenuTest, PinCaptureFromThePaymentTypeTable) {
    tabelaTipoPagamento["Q31[005]"] = "XSENHA:1;CAPSENHA:1;";
    tabelaTipoPagamento["Q31[006]"] = "CAPSENHA:0;XSENHA:1";
    tabelaTipoPagamento["Q31[007]"] = "CAPSENHA:1";
    tabelaTipoPagamento["Q31[008]"] = "XSENHA:";
    struct {
        int32_t valor;
        char antes;
        int32_t flag;
        char caracter;
    } casos[] = {
        {5, '0', 1, '1'}, // off, then on: captured
        {6, '1', 0, '0'},
        {7, '0', 1, '1'},
        {8, '1', 1, '1'}, // no "1" after the key: unchanged
        {9, '1', 1, '1'}, // no entry: unchanged
    };
    for (const auto& c : casos) {
        // Rows 5 to 7 start from the opposite of the expected state, so an action that did nothing
        // would fail. Rows 8 and 9 start from '1' to show that it is kept.
        DefineCapturaSenha(c.antes);
        PassoFluxo passo = Passo(c.valor);
        EXPECT_EQ(AplicaConfiguracaoSenhaRede(&passo), RET_PROXIMO);
        EXPECT_EQ(ObtemCapturaSenha(), c.flag) << c.valor;
        EXPECT_EQ(ObtemCaracterCapturaSenha(), c.caracter) << c.valor;
    }
    InstalaServicosMotor();
    // '3' is a character that no table row produces, so a write by the action would show.
    DefineCapturaSenha('3');
    PassoFluxo passo = Passo(5);
    AplicaConfiguracaoSenhaRede(&passo); // no table: nothing
    EXPECT_EQ(ObtemCaracterCapturaSenha(), '3');
    // The capture state has two parts, a flag and a character. This action clears the flag alone
    // and the '3' stays; DesligaCapturaSenha below clears both.
    DesligaCapturaSenhaFlag(nullptr);
    EXPECT_EQ(ObtemCapturaSenha(), 0);
    EXPECT_EQ(ObtemCaracterCapturaSenha(), '3');
    DefineCapturaSenha('1');
    DesligaCapturaSenha(nullptr);
    EXPECT_EQ(ObtemCapturaSenha(), 0);
    EXPECT_EQ(ObtemCaracterCapturaSenha(), '0');
}

TEST_F(AcoesOpcaoMenuTest, PreAuthorisationConfirmation) {
    // A reference to the engine's own directives, not a copy: writing through it changes what the
    // actions read.
    HabilitacoesDiretivas& d = DiretivasColeta();
    AjustaCodigoSegurancaPreAutorizacao(nullptr); // outside the mode: nothing
    EXPECT_EQ(Flag(HabilitacaoAcao::ColetaCodigoSeguranca), 0);

    EXPECT_EQ(DefineConfirmacaoPreAutorizacao(nullptr), RET_PROXIMO);
    EXPECT_EQ(Flag(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao), 1);
    EXPECT_EQ(d.HabilitaCodigoAutorizacao, 1);
    EXPECT_EQ(d.HabilitaDataTransacao, 1);
    EXPECT_EQ(d.HabilitaDocumentoConfirmar, 1);
    EXPECT_EQ(d.HabilitaTerceiroPreAutorizacao, 1);
    EXPECT_STREQ(ObtemCodigoProcessamento(), "029");

    struct {
        int32_t caminho, tipoCartao, codigo;
    } casos[] = {{1, 0, 1}, {1, -1, 1}, {1, 1, 0}, {0, 0, 0}};
    // The mode set above stays on for all rows. The security code is asked for when the directive
    // is 1 and the card type is 0 or -1. The third row, with card type 1, follows two rows that
    // set the flag, so it also shows that the action clears it.
    for (const auto& c : casos) {
        d.HabilitaTerceiroPreAutorizacao = c.caminho;
        tipoCartao = c.tipoCartao;
        AjustaCodigoSegurancaPreAutorizacao(nullptr);
        EXPECT_EQ(Flag(HabilitacaoAcao::ColetaCodigoSeguranca), c.codigo)
            << c.caminho << "/" << c.tipoCartao;
    }
    ZeraCodigoProcessamento(nullptr);
    EXPECT_STREQ(ObtemCodigoProcessamento(), "000");
}

TEST_F(AcoesOpcaoMenuTest, PreAuthorisationDropsItsOptionsOfThePaymentFormMenu) {
    // The menu holds pointers to these locals, so an option the action drops shows as its variable
    // going from 1 to 0.
    int32_t vista = 1, juros = 1, parcelado = 1, avs = 1, diferida = 0;
    PassoFluxo menu[] = {
        {PASSO_MENU, 162, 1, 0, 0, 0, -1, nullptr, LimpaOpcoesPreAutorizacao, nullptr, nullptr},
        {PASSO_OPCAO, 71, 0, 26, 0, 0, 0, &vista, nullptr, nullptr, nullptr},
        {PASSO_OPCAO, 72, 0, 24, 0, 0, 33, &juros, nullptr, nullptr, nullptr},
        {PASSO_OPCAO, 193, 0, 3213, 0, 0, 36, &parcelado, nullptr, nullptr, nullptr},
        {PASSO_OPCAO, 212, 0, 0, 0, 0, 34, &diferida, nullptr, nullptr, nullptr},
        {PASSO_OPCAO, 63, 0, 41, 0, 0, 7, nullptr, nullptr, nullptr, nullptr},
        {PASSO_FIM_MENU, 0, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr, nullptr},
        {PASSO_OPCAO, 63, 0, 41, 0, 0, 7, &avs, nullptr, nullptr, nullptr}, // past the end
    };
    LimpaOpcoesPreAutorizacao(menu);
    EXPECT_EQ(juros + parcelado, 2); // not in the mode: nothing
    DefineConfirmacaoPreAutorizacao(nullptr);
    // The action gets the menu step and works through the options after it up to PASSO_FIM_MENU.
    // The options with values 33 and 36 lose their flags and value 0 keeps its own. The option
    // with value 7 inside the menu has no flag pointer, which the action must tolerate; the one
    // beyond the end must stay untouched.
    EXPECT_EQ(LimpaOpcoesPreAutorizacao(menu), RET_PROXIMO);
    EXPECT_EQ(vista, 1);
    EXPECT_EQ(juros, 0);
    EXPECT_EQ(parcelado, 0);
    EXPECT_EQ(diferida, 0);
    EXPECT_EQ(avs, 1);
}

TEST_F(AcoesOpcaoMenuTest, CardChoiceStartsAfresh) {
    HabilitacoesDiretivas& d = DiretivasColeta();
    // Everything the card choice should clear is first given another value, otherwise the checks
    // below would pass without it doing anything.
    d.HabilitaTipoConta = d.HabilitaOpcaoContaCorrente = d.HabilitaOpcaoPoupanca = 1;
    DefineTipoTransacao(140);
    DefineCodigoProcessamento(24);
    DefineTextoMensagem(22, "outro texto");
    EXPECT_EQ(IniciaSelecaoCartao(nullptr), RET_PROXIMO);
    EXPECT_EQ(ObtemRedeRequisicao(), -1);
    EXPECT_EQ(d.HabilitaTipoConta + d.HabilitaOpcaoContaCorrente + d.HabilitaOpcaoPoupanca, 0);
    EXPECT_STREQ(ObtemCodigoProcessamento(), "000");
    // Separates a slot that holds an empty text from one that holds nothing, which would be null.
    ASSERT_NE(ObtemCampo(288), nullptr);
    EXPECT_STREQ(ObtemCampo(288), "");
    // Message 22 was given another text above, so equality shows that the card choice copied
    // message 306 over it.
    EXPECT_STREQ(TextoMensagem(22), TextoMensagem(306));

    // A pre-authorisation completion chosen before keeps its processing code.
    DefineConfirmacaoPreAutorizacao(nullptr);
    IniciaSelecaoCartao(nullptr);
    EXPECT_STREQ(ObtemCodigoProcessamento(), "029");
}

TEST_F(AcoesOpcaoMenuTest, FlagsOfTheInstalmentAndCardSteps) {
    DefineParcelado(nullptr);
    EXPECT_EQ(Flag(HabilitacaoAcao::ColetaParcelas), 1);
    // Undoes DefineParcelado: the same flag goes from 1 back to 0.
    DefineAVista(nullptr);
    EXPECT_EQ(Flag(HabilitacaoAcao::ColetaParcelas), 0);
    SelecionaCreditoCDC(nullptr);
    EXPECT_EQ(Flag(HabilitacaoAcao::ColetaDadosCDC), 1);
    SelecionaParceladoPlano(nullptr);
    EXPECT_EQ(DiretivasColeta().HabilitaPlanoPagamento, 1);
    DefineCartaoBonus(nullptr);
    EXPECT_EQ(ObtemTipoCartaoPresente(), 2);
    DefineCartaoPresente(nullptr);
    EXPECT_EQ(ObtemTipoCartaoPresente(), 3);
    // The step's value is stored as decimal text, sign included, in the slot named by its campo:
    // -5 with slot 40 gives "-5".
    PassoFluxo passo = Passo(-5, 40);
    EXPECT_EQ(ArmazenaValorPasso(&passo), RET_PROXIMO);
    EXPECT_STREQ(ObtemCampo(40), "-5");
    DefineCodigoProcessamento(1000); // not three digits
    EXPECT_STREQ(ObtemCodigoProcessamento(), "000");
}

// ValidaValorCampo rewrites the slot: "001.250" loses its dot and leading zeros and becomes
// "1250", while "000" is left empty and is refused. ValidaNumeroCampo only judges: "0123" keeps
// its zero and the refused "12a" stays as typed.
TEST_F(AcoesOpcaoMenuTest, ValueAndNumberChecks) {
    struct {
        int32_t (*funcao)(PassoFluxo*);
        const char* texto;
        int32_t resultado;
        const char* depois;
        const char* mensagem;
    } casos[] = {
        {ValidaValorCampo, "001.250", RET_PROXIMO, "1250", ""},
        {ValidaValorCampo, "000", RET_REPETE, "", "Valor invalido"},
        {ValidaValorCampo, "", RET_REPETE, "", "Valor invalido"},
        {ValidaValorCampo, nullptr, RET_REPETE, nullptr, "Valor invalido"},
        {ValidaNumeroCampo, "0123", RET_PROXIMO, "0123", ""},
        {ValidaNumeroCampo, "12a", RET_REPETE, "12a", "Numero Invalido"},
        {ValidaNumeroCampo, "", RET_REPETE, "", "Numero Invalido"},
    };
    for (const auto& c : casos) {
        // A null text stands for a slot that holds nothing, as opposed to one holding an empty
        // text. Both are refused.
        if (c.texto) ArmazenaCampo(40, c.texto);
        else LiberaCampo(40);
        // Forgets the calls of the row before. Several rows in a row expect the same message, and
        // an old one would hide that the new one is missing.
        host->coletas.clear();
        PassoFluxo passo = Passo(0, 40);
        EXPECT_EQ(c.funcao(&passo), c.resultado) << (c.texto ? c.texto : "null");
        if (c.depois) {
            EXPECT_STREQ(ObtemCampo(40), c.depois);
        }
        const auto m = host->ChamadasDe(CMD_MENSAGEM_ESPERA);
        // An accepted text must show no message, which the table writes as an empty string.
        EXPECT_EQ(m.empty() ? "" : m.back().dados, c.mensagem);
    }
}

TEST_F(AcoesOpcaoMenuTest, EveryAttributeIsResetAtTheFunctionStart) {
    // Comes first because AjustaCodigoSegurancaPreAutorizacao, the last call of this group, does
    // nothing outside this mode. With it on and card type 0 the security-code flag is really set
    // before the reset.
    DefineConfirmacaoPreAutorizacao(nullptr);
    DefineParcelado(nullptr);
    SelecionaCreditoCDC(nullptr);
    SelecionaTipo195(nullptr);
    SelecionaCartaoVirtual(nullptr);
    SelecionaCartaoPrePago(nullptr);
    SelecionaFuncao4Alternativa(nullptr);
    MenuConsulta6CiclosAC(nullptr);
    // Together with the call above, this grants permissions from all four letters before the
    // reset.
    MenuConsulta6BD(nullptr);
    DefineCartaoPresente(nullptr);
    DefineCapturaSenha('1');
    AjustaCodigoSegurancaPreAutorizacao(nullptr);

    ReiniciaEstadoTransacao();
    EXPECT_EQ(ObtemRedeRequisicao(), -1);
    EXPECT_EQ(ObtemCodigoRede(), -1);
    EXPECT_STREQ(ObtemCodigoMenuConsulta(), "");
    for (auto p : {PermissaoConsulta::A, PermissaoConsulta::B, PermissaoConsulta::C,
                   PermissaoConsulta::D})
        EXPECT_EQ(ObtemPermissaoConsulta(p), 0);
    EXPECT_EQ(ObtemCapturaSenha(), 0);
    EXPECT_EQ(ObtemCaracterCapturaSenha(), '0');
    EXPECT_STREQ(ObtemCodigoProcessamento(), "000");
    EXPECT_EQ(ObtemTipoCartaoPresente(), 0);
    EXPECT_EQ(ObtemCartaoPrePago() + ObtemCartaoVirtual() + ObtemConsultaAlternativa(), 0);
    for (auto h : {HabilitacaoAcao::ColetaParcelas, HabilitacaoAcao::ColetaCodigoSeguranca,
                   HabilitacaoAcao::ModoConfirmacaoPreAutorizacao,
                   HabilitacaoAcao::DesvioCancelamentoParceiro, HabilitacaoAcao::ColetaDadosCDC})
        EXPECT_EQ(Flag(h), 0);
    EXPECT_EQ(DiretivasColeta().HabilitaCodigoAutorizacao, 0);
}

// ---- Through the engine flows ----

TEST_F(AcoesOpcaoMenuTest, PaymentFlowsReachTheAttributes) {
    // Code 116: a credit completion, the card choice keeping its processing code.
    EXPECT_EQ(Paga(116), NAVRO_SEM_COMUNICACAO); // the card consultation finds no server
    EXPECT_TRUE(host->erros.empty());
    EXPECT_EQ(ObtemCodigoFuncaoAtual(), 3);
    // The flow also runs the card choice, which would return the code to "000" if the confirmation
    // mode had not been set before it.
    EXPECT_STREQ(ObtemCodigoProcessamento(), "029");
    EXPECT_EQ(Flag(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao), 1);
    EXPECT_EQ(DiretivasColeta().HabilitaCodigoAutorizacao, 1);
    EXPECT_EQ(ObtemRedeRequisicao(), -1);

    // Code 3: a plain credit sale.
    EXPECT_EQ(Paga(3), NAVRO_SEM_COMUNICACAO);
    // This payment follows code 116 in the same test, so "000" and the cleared mode show that a
    // new function start drops what the last one set.
    EXPECT_STREQ(ObtemCodigoProcessamento(), "000");
    EXPECT_EQ(Flag(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao), 0);

    // Code 613: both network variables of the card entry.
    EXPECT_EQ(Paga(613), NAVRO_SEM_COMUNICACAO);
    EXPECT_EQ(ObtemCodigoRede(), 160);
    EXPECT_EQ(ObtemRedeRequisicao(), 160);

    // The payment-form menu starts the card choice before it asks.
    DefineTextoMensagem(306, "Data do pre-datado");
    // The answer has to be queued before the payment starts, since the menu is asked inside that
    // call. Cancelling it ends the payment with NAVRO_CANCELADO.
    host->Responde("", COLETA_CANCELA);
    EXPECT_EQ(Paga(0), NAVRO_CANCELADO);
    const auto menus = host->ChamadasDe(CMD_MENU);
    ASSERT_EQ(menus.size(), 1u);
    // Code 613 left both networks at 160, so -1 shows that this payment began from clean values.
    EXPECT_EQ(ObtemRedeRequisicao(), -1);
    EXPECT_EQ(ObtemCodigoRede(), -1);
    // The menu was cancelled, so no option ran after it; the copied text must come from the card
    // choice made before the question.
    EXPECT_STREQ(TextoMensagem(22), "Data do pre-datado");
    EXPECT_TRUE(host->erros.empty());
}

} // namespace
