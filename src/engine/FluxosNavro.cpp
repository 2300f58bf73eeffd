#include "engine/FluxosNavro.h"

#include "engine/AcoesOpcaoMenu.h"
#include "session/ArmazemCampos.h"
#include "engine/Despachante.h"
#include "session/DialogoHost.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "engine/PassosMenu.h"
#include "engine/Validadores.h"
#include "foundation/FuncoesTrace.h"
#include "messages/ConsultaCartao.h"

namespace {

// Enable of steps whose flag belongs to a part not built yet (server permissions of the
// opening handshake, card-consultation answers, collection flags): it reads 0 and is never
// written, so those steps stay hidden. Flags that other modules own ([Redes] switches, the
// call's VendaNPTC) replace it when the tables are initialised.
struct HabilitacoesAusentes {
    int32_t ausente = 0;
};
HabilitacoesAusentes habilitacoes;
int32_t* const AUSENTE = &habilitacoes.ausente;

// A step function or sub-flow that is not built yet refuses the transaction.
int32_t PassoIndisponivel(PassoFluxo* passo) {
    TraceInteiro("PassoIndisponivel", "IdMensagem", static_cast<int32_t>(passo->IdMensagem));
    return ExibeTrnNaoHabilitada(passo);
}

// Final step of a menu left without options: the refusal of a menu with nothing to offer.
int32_t RecusaOpcaoAusente(PassoFluxo*) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(192), nullptr);
    return -100;
}

// Record builders; an empty cell of the tables is 0, -1 (Valor) or none.
constexpr PassoFluxo Registro(uint32_t tipo, uint32_t mensagem, int32_t campo, int32_t tipoCampo,
                              uint16_t minimo, uint16_t maximo, int32_t valor,
                              int32_t* habilitacao, FuncaoPasso funcao, PassoFluxo* proximo,
                              FuncaoItemPasso item = nullptr) {
    return PassoFluxo{tipo,  mensagem,    campo,  tipoCampo, minimo, maximo,
                      valor, habilitacao, funcao, proximo,   item};
}
constexpr PassoFluxo Rotulo(int32_t valor) {
    return Registro(PASSO_ROTULO, 0, 0, 0, 0, 0, valor, nullptr, nullptr, nullptr);
}
constexpr PassoFluxo Menu(uint32_t mensagem, int32_t campo, FuncaoPasso funcao,
                          uint16_t minimo = 0, uint16_t maximo = 0) {
    return Registro(PASSO_MENU, mensagem, campo, 0, minimo, maximo, -1, nullptr, funcao, nullptr);
}
constexpr PassoFluxo Opcao(uint32_t mensagem, int32_t tipoCampo, int32_t valor,
                           int32_t* habilitacao, FuncaoPasso funcao, PassoFluxo* proximo) {
    return Registro(PASSO_OPCAO, mensagem, 0, tipoCampo, 0, 0, valor, habilitacao, funcao,
                    proximo);
}
constexpr PassoFluxo FimMenu(FuncaoPasso funcao = nullptr) {
    return Registro(PASSO_FIM_MENU, 0, 0, 0, 0, 0, -1, nullptr, funcao, nullptr);
}
constexpr PassoFluxo Final(FuncaoPasso funcao) {
    return Registro(PASSO_FIM, 0, 0, 0, 0, 0, -1, nullptr, funcao, nullptr);
}
constexpr PassoFluxo Coleta(uint32_t mensagem, int32_t campo, int32_t tipoCampo, uint16_t minimo,
                            uint16_t maximo, int32_t* habilitacao, FuncaoPasso funcao) {
    return Registro(PASSO_COLETA, mensagem, campo, tipoCampo, minimo, maximo, -1, habilitacao,
                    funcao, nullptr);
}
constexpr PassoFluxo Chamada(FuncaoPasso funcao) {
    return Registro(PASSO_CHAMADA, 0, 0, 0, 0, 0, -1, nullptr, funcao, nullptr);
}
constexpr PassoFluxo ChamadaDesvio(FuncaoPasso funcao, PassoFluxo* proximo) {
    return Registro(PASSO_CHAMADA_DESVIO, 0, 0, 0, 0, 0, -1, nullptr, funcao, proximo);
}
constexpr PassoFluxo Desvio(PassoFluxo* proximo, int32_t* habilitacao = nullptr) {
    return Registro(PASSO_DESVIO, 0, 0, 0, 0, 0, -1, habilitacao, nullptr, proximo);
}
constexpr PassoFluxo DesvioRede(int32_t rede, PassoFluxo* proximo) {
    return Registro(PASSO_DESVIO_REDE, 0, 0, 0, 0, 0, rede, nullptr, nullptr, proximo);
}

// Where a sub-flow that is not built yet would start: the transaction is refused.
PassoFluxo fluxoIndisponivel[] = {
    Chamada(PassoIndisponivel),
};
PassoFluxo* const INDISPONIVEL = fluxoIndisponivel;

// Payment-form part shared by the card payments.
PassoFluxo formaPagamentoCartao[] = {
    /* 1 */ ChamadaDesvio(PassoIndisponivel, INDISPONIVEL), // transit-card redirection
    /* 2 */ Chamada(PassoIndisponivel),                      // card-type checks
    /* 3 */ DesvioRede(93, INDISPONIVEL),                    // that network's flow
    /* 4 */ Chamada(PassoIndisponivel),                      // prepares the product list
    /* 5 */ Registro(PASSO_MENU_DINAMICO, 263, 0, 0, 0, 0, -1, AUSENTE /* products to choose */,
                     PassoIndisponivel /* product menu */, nullptr,
                     nullptr /* stores the chosen product */),
    /* 6 */ ChamadaDesvio(PassoIndisponivel, INDISPONIVEL), // host takes over the flow
    /* 7 */ Menu(162, 1, LimpaOpcoesPreAutorizacao),
    // Each "allowed" flag is set by the card consultation's answer.
    /* 8 */ Opcao(71, 26, 0, AUSENTE, nullptr, INDISPONIVEL),       // single payment
    /* 9 */ Opcao(72, 24, 33, AUSENTE, nullptr, INDISPONIVEL),      // single payment
    /* 10 */ Opcao(120, 27, 1, AUSENTE, nullptr, INDISPONIVEL),     // merchant instalments
    /* 11 */ Opcao(119, 28, 2, AUSENTE, nullptr, INDISPONIVEL),     // issuer instalments
    /* 12 */ Opcao(193, 3213, 36, AUSENTE, nullptr, INDISPONIVEL),  // instalments
    /* 13 */ Opcao(288, 3227, 37, AUSENTE, SelecionaCreditoCDC, INDISPONIVEL),
    /* 14 */ Opcao(297, 3266, 40, AUSENTE, SelecionaParceladoPlano, INDISPONIVEL),
    /* 15 */ Opcao(337, 3332, 54, AUSENTE, nullptr, INDISPONIVEL),  // merchant instalments
    /* 16 */ Opcao(336, 3333, 55, AUSENTE, nullptr, INDISPONIVEL),  // issuer instalments
    /* 17 */ Opcao(298, 3267, 41, AUSENTE, PassoIndisponivel /* authorisation mode */,
                   INDISPONIVEL), // plan part
    /* 18 */ Opcao(212, 0, 34, AUSENTE, nullptr, INDISPONIVEL),     // single payment
    /* 19 */ Opcao(126, 34, 3, AUSENTE, nullptr, &formaPagamentoCartao[19]),
    /* 20 */ Opcao(125, 35, 4, AUSENTE, nullptr, &formaPagamentoCartao[20]),
    /* 21 */ Opcao(65, 36, 6, AUSENTE, nullptr, INDISPONIVEL),      // instalment consultation
    /* 22 */ Opcao(63, 41, 7, AUSENTE, nullptr, INDISPONIVEL),      // address check
    /* 23 */ Opcao(291, 3261, 39, AUSENTE, nullptr, INDISPONIVEL),  // single payment
    /* 24 */ FimMenu(),
    /* 25 */ Desvio(INDISPONIVEL), // plan part
};

// Magnetic-card sub-flow.
PassoFluxo cartaoMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaPassoConsultaCartao),
    /* 3 */ ChamadaDesvio(PassoIndisponivel, INDISPONIVEL), // transit-card final step
    /* 4 */ Desvio(INDISPONIVEL, AUSENTE /* private-label chip card in use */),
    /* 5 */ DesvioRede(125, INDISPONIVEL), // Visanet
    /* 6 */ Coleta(89, 11, -1, 4, 4, AUSENTE, PassoIndisponivel /* checks the 4 digits */),
    /* 7 */ Chamada(PassoIndisponivel), // card checks of the network
    /* 8 */ Coleta(56, 10, 514, 1, 5, AUSENTE, PassoIndisponivel /* validates the code */),
    /* 9 */ Coleta(146, 45, -1, 5, 20, AUSENTE, ValidaCedulaIdentidade),
    /* 10 */ Coleta(361, 348, -1, 0, 11, AUSENTE, nullptr),
    /* 11 */ DesvioRede(55, INDISPONIVEL),  // Quintelar
    /* 12 */ DesvioRede(170, INDISPONIVEL), // Quintelar
    /* 13 */ DesvioRede(96, INDISPONIVEL),  // Venezuelan variant
    /* 14 */ DesvioRede(129, INDISPONIVEL),
    /* 15 */ DesvioRede(57, INDISPONIVEL),
    /* 16 */ DesvioRede(64, INDISPONIVEL),
    /* 17 */ DesvioRede(123, INDISPONIVEL),
    /* 18 */ DesvioRede(200, INDISPONIVEL), // Visanet
    /* 19 */ Desvio(&formaPagamentoCartao[0]),
};

// Card entry menus: records 1 to 11 the credit card itself, 12 to 17 the private-label
// networks.
PassoFluxo entradaCartao[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(157, 0, nullptr),
    /* 3 */ Opcao(105, 30, -1, nullptr, nullptr, &cartaoMagnetico[0]),
    /* 4 */ Opcao(108, 29, -1, AUSENTE /* typed card allowed */, nullptr, INDISPONIVEL),
    /* 5 */ Opcao(8208, 3233, -1, nullptr, nullptr, INDISPONIVEL), // contactless (function 13)
    /* 6 */ Opcao(109, 29, -1, AUSENTE /* HabilitaRedeTotal */, nullptr, INDISPONIVEL), // CPF
    /* 7 */ Opcao(342, 29, -1, AUSENTE /* HabilitaRedeFidelize */, nullptr, INDISPONIVEL),
    /* 8 */ Opcao(219, 3025, -1, AUSENTE /* HabilitaVendaViaCodigoBarras */, nullptr,
                  INDISPONIVEL),
    /* 9 */ Opcao(17153, 3280, 3, AUSENTE /* [Redes] HabilitaRedeFormosa */,
                  PassoIndisponivel /* sets that network */, INDISPONIVEL),
    /* 10 */ FimMenu(),
    /* 11 */ Final(RecusaOpcaoAusente),
    /* 12 */ Rotulo(1),
    /* 13 */ Menu(157, 0, nullptr),
    /* 14 */ Opcao(105, 30, -1, nullptr, nullptr, &cartaoMagnetico[0]),
    /* 15 */ Opcao(108, 29, -1, AUSENTE /* typed card allowed */, nullptr, INDISPONIVEL),
    /* 16 */ FimMenu(),
    /* 17 */ Final(ExibeTrnNaoHabilitada),
};

// Credit-card type menu.
PassoFluxo tipoCartaoCredito[] = {
    /* 1 */ Menu(157, 0, IniciaSelecaoCartao, 1, 1),
    /* 2 */ Opcao(9, 25, -1, nullptr, nullptr, &entradaCartao[0]),
    /* 3 */ Opcao(12804, 37, -1, AUSENTE /* [Redes] HabilitaRedeCisa */, nullptr, INDISPONIVEL),
    /* 4 */ Opcao(13574, 39, -1, AUSENTE /* [Redes] HabilitaRedeInfoCard */, nullptr, INDISPONIVEL),
    /* 5 */ Opcao(14417, 25, 0, AUSENTE /* [Redes] HabilitaRedeQualicard */,
                  PassoIndisponivel /* sets that network */, &entradaCartao[11]),
    /* 6 */ Opcao(14593, 25, 0, AUSENTE /* [Redes] HabilitaRedeOmnion */,
                  PassoIndisponivel /* sets that network */, &entradaCartao[11]),
    /* 7 */ Opcao(8785, 3212, -1, AUSENTE /* [Redes] HabilitaRedeCondor */,
                  PassoIndisponivel /* sets that network */, INDISPONIVEL),
    /* 8 */ Opcao(17489, 3287, 0, AUSENTE /* [Redes] HabilitaRedeCompreMax */,
                  PassoIndisponivel /* sets that network */, &cartaoMagnetico[0]),
    // Additional credit networks 1 to 5 of the configuration.
    /* 9 */ Opcao(273, 0, 0, AUSENTE, PassoIndisponivel, &entradaCartao[11]),
    /* 10 */ Opcao(274, 0, 1, AUSENTE, PassoIndisponivel, &entradaCartao[11]),
    /* 11 */ Opcao(275, 0, 2, AUSENTE, PassoIndisponivel, &entradaCartao[11]),
    /* 12 */ Opcao(276, 0, 3, AUSENTE, PassoIndisponivel, &entradaCartao[11]),
    /* 13 */ Opcao(277, 0, 4, AUSENTE, PassoIndisponivel, &entradaCartao[11]),
    /* 14 */ FimMenu(),
    /* 15 */ Final(ExibeTrnNaoHabilitada),
};

// Payment-form menu. The title writes the chosen option's Valor into slot 12 and the end of
// menu makes it the function code, so the rest of the payment runs as that function.
PassoFluxo formaPagamento[] = {
    /* 1 */ Menu(4, 12, IniciaSelecaoCartao),
    /* 2 */ Opcao(5633, 10, -1, AUSENTE /* cheque allowed by the server */, nullptr,
                  INDISPONIVEL), // cheque consultation (function 1)
    /* 3 */ Opcao(8, 15, 2, AUSENTE /* debit allowed by the server */, nullptr,
                  INDISPONIVEL), // debit-card type menu (function 2)
    /* 4 */ Opcao(9, 25, 3, AUSENTE /* credit allowed by the server */, nullptr,
                  &tipoCartaoCredito[0]),
    /* 5 */ Opcao(10, 73, 6, AUSENTE /* [Redes] HabilitaRedeBancoProvincial */, nullptr,
                  INDISPONIVEL), // centralised credit (function 6)
    /* 6 */ Opcao(9297, 32, 4, nullptr, nullptr, INDISPONIVEL),    // function 4
    /* 7 */ Opcao(5377, 3020, 7, nullptr, nullptr, INDISPONIVEL),  // fuel card (function 7)
    /* 8 */ Opcao(8961, 3240, 14, AUSENTE /* VendaNPTC */, nullptr,
                  INDISPONIVEL), // fleet fuel (function 14)
    /* 9 */ Opcao(11, 31, 3, AUSENTE /* credit allowed by the server */,
                  DefineConfirmacaoPreAutorizacao, &entradaCartao[0]),
    /* 10 */ Opcao(12, 20, 2, AUSENTE /* debit allowed by the server */, nullptr,
                   INDISPONIVEL), // debit-card type menu
    /* 11 */ Opcao(8449, 23, 2, AUSENTE /* debit allowed by the server */, nullptr,
                   INDISPONIVEL), // SmartNet
    /* 12 */ Opcao(13, 21, 1000, AUSENTE /* [Redes] HabilitaRedeConsultaValePapel */,
                   PassoIndisponivel /* paper-voucher payment */, nullptr),
    /* 13 */ Opcao(14, 22, 0, AUSENTE /* Wappa network in force */, nullptr,
                   INDISPONIVEL), // benefit card
    /* 14 */ Opcao(17745, 48, 3, AUSENTE /* credit allowed by the server */, nullptr,
                   INDISPONIVEL), // mobile payment (function 700)
    /* 15 */ Opcao(9512, 3121, 161, AUSENTE /* [Redes] HabilitaRedeEMS */,
                   PassoIndisponivel /* loads the EMS options */, INDISPONIVEL),
    /* 16 */ Opcao(16465, 3218, 2, AUSENTE /* [Redes] HabilitaRedeStarfiche */,
                   PassoIndisponivel /* sets that network */, INDISPONIVEL),
    /* 17 */ Registro(PASSO_OPCOES_GERADAS, 65536, 0, 3150, 0, 0, -1,
                      AUSENTE /* generated payment forms allowed */,
                      nullptr /* one option per payment form the module offers */,
                      INDISPONIVEL, nullptr /* sets the chosen form */),
    /* 18 */ Opcao(21078, 3343, -1, AUSENTE /* PermiteTrnCartaoGift */,
                   PassoIndisponivel /* sets the gift-card mode */, INDISPONIVEL),
    /* 19 */ FimMenu(DefineCodigoFuncaoMenuSimples),
    /* 20 */ Final(ExibeTrnNaoHabilitada),
};
constexpr int32_t REGISTROS_FORMA_PAGAMENTO =
    static_cast<int32_t>(sizeof formaPagamento / sizeof formaPagamento[0]);
static_assert(REGISTROS_FORMA_PAGAMENTO == 20);

} // namespace

PassoFluxo* FluxoFormaPagamento() {
    return formaPagamento;
}
PassoFluxo* FluxoTipoCartaoCredito() {
    return tipoCartaoCredito;
}
PassoFluxo* FluxoEntradaCartaoCredito() {
    return &entradaCartao[0];
}
PassoFluxo* FluxoEntradaCartaoPrivado() {
    return &entradaCartao[11];
}
PassoFluxo* FluxoCartaoMagnetico() {
    return cartaoMagnetico;
}
PassoFluxo* FluxoFormaPagamentoCartao() {
    return formaPagamentoCartao;
}

void InicializaFluxosNavro() {
    formaPagamento[7].Habilitacao = HabilitacaoVendaNPTC();
    // Network switches of section [Redes].
    const struct {
        PassoFluxo* passo;
        const char* chave;
    } redes[] = {
        {&tipoCartaoCredito[2], "HabilitaRedeCisa"},
        {&tipoCartaoCredito[3], "HabilitaRedeInfoCard"},
        {&tipoCartaoCredito[4], "HabilitaRedeQualicard"},
        {&tipoCartaoCredito[5], "HabilitaRedeOmnion"},
        {&tipoCartaoCredito[6], "HabilitaRedeCondor"},
        {&tipoCartaoCredito[7], "HabilitaRedeCompreMax"},
        {&entradaCartao[8], "HabilitaRedeFormosa"},
        {&formaPagamento[4], "HabilitaRedeBancoProvincial"},
        {&formaPagamento[11], "HabilitaRedeConsultaValePapel"},
        {&formaPagamento[14], "HabilitaRedeEMS"},
        {&formaPagamento[15], "HabilitaRedeStarfiche"},
    };
    for (const auto& r : redes) {
        int32_t* flag = FlagRede(r.chave);
        r.passo->Habilitacao = flag ? flag : AUSENTE;
    }
    RegistraMenuOpcoesGeradas(formaPagamento, REGISTROS_FORMA_PAGAMENTO, 0);
}
