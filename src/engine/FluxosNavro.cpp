#include "engine/FluxosNavro.h"

#include "devices/ControlePP.h"

#include "engine/AcoesOpcaoMenu.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "engine/ConsultaParcelamento.h"
#include "engine/Despachante.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "engine/ListaProdutos.h"
#include "engine/PagamentoVales.h"
#include "session/Modulos.h"
#include "session/ParametrosAdicionais.h"
#include "engine/PassoSenha.h"
#include "devices/TratamentoChip.h"
#include "messages/ConsultaCartao.h"
#include "engine/PerguntasServidor.h"
#include "engine/ProdutosCombustivel.h"
#include "engine/ReceitaMedica.h"
#include "engine/Servico92.h"
#include "engine/SenhaOperador.h"
#include "engine/PassosCartao.h"
#include "engine/PassosCisa.h"
#include "engine/PassosColeta.h"
#include "engine/PassosFinais.h"
#include "engine/PassosMenu.h"
#include "engine/RegistrosFluxo.h"
#include "engine/PassosPagamento.h"
#include "engine/Validadores.h"
#include "messages/Conexao.h"
#include "messages/ConsultaCartao.h"
#include "messages/ConsultaSimples.h"
#include "messages/MarcasCartao.h"
#include "messages/MontaRequisicao.h"
#include "messages/PassosRequisicao.h"

#include <cstdio>

namespace {

using namespace fluxo;

// Enable of the steps whose part the library does not hold yet (each names what it waits
// for). It reads 0 and is never written, so those steps stay hidden.
struct HabilitacoesEspera {
    int32_t espera = 0;
};
HabilitacoesEspera habilitacoes;
int32_t* const ESPERA = &habilitacoes.espera;

int32_t* Flag(const int32_t& flag) {
    return const_cast<int32_t*>(&flag);
}

// The typed entry of the credit entry menus: offered as the server allows it, and only to a
// function that takes typed cards, so that the option is never one its sub-flow refuses.
struct EntradaDigitada {
    int32_t habilitada = 0;
};
EntradaDigitada entradaDigitada;

int32_t PreparaEntradaCartao(PassoFluxo*) {
    entradaDigitada.habilitada = PermiteCartaoDigitado(ObtemCodigoFuncaoAtual())
                                     ? *HabilitacaoOpcaoServidor(OpcaoServidor::Digitado)
                                     : 0;
    return RET_PROXIMO;
}

// Final step of a menu left without options: the refusal of a menu with nothing to offer.
int32_t RecusaOpcaoAusente(PassoFluxo*) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(192), nullptr);
    return -100;
}

// Module entries of the menus: the option leads into the flow the module registered, after
// the module's action (the option is hidden while there is none). The entry rides in the
// option's slot index, which options do not use, so the copies of an expanded menu keep it.
int32_t EntraMenuModulo(PassoFluxo* passo) {
    const auto entrada = static_cast<EntradaMenuModulo>(passo->IndiceCampo);
    PassoFluxo* fluxo = FluxoEntradaMenuModulo(entrada);
    if (!fluxo) return ExibeTrnNaoHabilitada(passo);
    if (FuncaoPasso acao = AcaoEntradaMenuModulo(entrada)) {
        const int32_t r = acao(passo);
        if (RetornoPassoClasse(r) != RET_PROXIMO) return r;
    }
    passo->Proximo = fluxo;
    return RET_PROXIMO;
}

// Module points of the card flows: a module may redirect the flow by changing the record's
// Proximo; without one the flow goes on.
int32_t PontoTransporte(PassoFluxo* passo) {
    return ExecutaPontoModulo(PontoModulo::RedirecionamentoTransporte, passo);
}
int32_t PontoCartaoPrivadoChip(PassoFluxo* passo) {
    return ExecutaPontoModulo(PontoModulo::CartaoPrivadoChip, passo);
}

// The target is the module's flow of that network, set when the tables are initialised.
constexpr PassoFluxo DesvioRede(int32_t rede, LugarRede lugar = LugarRede::Venda) {
    return Registro(PASSO_DESVIO_REDE, 0, static_cast<int32_t>(lugar), 0, 0, 0, rede, nullptr,
                    nullptr, nullptr);
}
// PIN step (slot 9): by Valor, 0 when the card's capability map asks, 1 always.
constexpr PassoFluxo Senha(int32_t valor) {
    return Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 4, 8, valor, nullptr,
                    ExecutaPassoSenha, nullptr);
}

// The card's chip processing, when the consultation took the card by its chip; its
// fallback result goes back to label 9 to read the stripe.
int32_t PassoProcessamentoChip(PassoFluxo* passo) {
    if (!ConsultaCartaoAtual().transacaoChip) return RET_PROXIMO_SEM_REGISTRO;
    return ExecutaProcessamentoChip(passo);
}
constexpr PassoFluxo ProcessamentoChip() {
    return Registro(PASSO_CHAMADA, 0, 0, 0, 0, 0, -1, nullptr, PassoProcessamentoChip, nullptr);
}

// The product menu of the server's "PRODX:" list (message 263 "Selecione o produto").
PassoFluxo MenuPRODX() {
    return Registro(PASSO_MENU_DINAMICO, 263, 0, 0, 0, 0, -1, &DiretivasColeta().PRODXPresente,
                    PreparaMenuPRODX, nullptr, DefineOpcaoMenuPRODX);
}

// The prescriber's type (slot 285: 1 CRM, 2 CRO), asked with the prescriber's state.
PassoFluxo MenuTipoPrescritor() {
    return Registro(PASSO_MENU_FIXO, 4101, 285, 0, 1, 1, -1,
                    &DiretivasColeta().HabilitaColetaUFTipoPrescritor, nullptr, nullptr);
}

// The end of a flow stopped before its request (a top-up module resumes it later).
int32_t EncerraFluxoInterrompido(PassoFluxo*) {
    return RET_FIM_OK;
}
PassoFluxo fimInterrompido[] = {
    Chamada(EncerraFluxoInterrompido),
};
// Interruption step before the request; its Valor names the resume point of the flow.
constexpr PassoFluxo Interrupcao(int32_t pontoRetomada) {
    return Registro(PASSO_CHAMADA_DESVIO, 0, 0, 0, 0, 0, pontoRetomada, nullptr,
                    DesviaSeOpcaoRecarga, fimInterrompido);
}
enum PontoRetomada : int32_t {
    RETOMA_CREDITO = 1,
    RETOMA_DEBITO_VISTA,
    RETOMA_DEBITO_PRE_DATADO,
    RETOMA_DEBITO_PARCELADO,
    RETOMA_DEBITO_CDC,
};

// Where a network goto lands when no module holds that network's flow.
PassoFluxo recusaRede[] = {
    Chamada(ExibeTrnNaoHabilitada),
};

// ---- Credit ----

// Final part of the credit payments: the pre-authorisation confirmation data, the value
// confirmed on the PIN pad, the PIN, then the sale by payment modality.
PassoFluxo finalCredito[] = {
    /* 1 */ Coleta(52, 25, -1, 1, 12, &DiretivasColeta().HabilitaCodigoAutorizacao, nullptr),
    /* 2 */ Coleta(21, 26, -1, 8, 8, &DiretivasColeta().HabilitaDataTransacao,
                   ValidaDataTransacao),
    /* 3 */ Coleta(87, 13, -1, 1, 20, &DiretivasColeta().HabilitaDocumentoConfirmar, nullptr),
    // The cycles to skip: the sale goes as the credit-cycle sale.
    /* 3a */ Coleta(51, 41, -1, 1, 2, &DiretivasColeta().HabilitaCiclos[0], DefineModoCiclos),
    /* 4 */ Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    /* 4a */ ProcessamentoChip(),
    /* 5 */ Senha(0),
    /* 6 */ Interrupcao(RETOMA_CREDITO),
    /* 7 */ Final(ExecutaTrnVendaPorModalidade),
};

// Instalments of the merchant and issuer options: the count, and the down payment where
// the server's "VLENT:" asks for it.
PassoFluxo parcelasCredito[] = {
    /* 1 */ Coleta(6, 17, 505, 1, 2, HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaParcelas),
                   ValidaParcelas),
    /* 2 */ Coleta(169, 21, -1, 1, 12, &DiretivasColeta().HabilitaValorEntrada, nullptr),
    /* 3 */ Desvio(finalCredito),
};

// Instalment consultation: the server's list as a menu; the chosen count is sold as issuer
// instalments.
PassoFluxo consultaParcelamento[] = {
    /* 1 */ Chamada(ConsultaListaParcelas),
    /* 2 */ Registro(PASSO_MENU_DINAMICO, 6, 0, 0, 0, 0, -1, nullptr, PreparaMenuParcelas, nullptr,
                     DefineParcelaMenu),
    /* 3 */ Desvio(finalCredito),
};

// Continuation when the host takes the flow over (the automation list).
PassoFluxo continuacaoHost[] = {
    /* 1 */ Chamada(HabilitaColetasAusentes),
    /* 2 */ Chamada(ColetaListaCamposHost),
    /* 3 */ Final(ExecutaTrnVendaPorModalidade),
};

// CDC credit: the payment plan and the CDC kind come from the host, then the instalments.
PassoFluxo cdcCredito[] = {
    /* 1 */ Registro(PASSO_OBTEM_CAMPO, 54, 42, 519, 0, 8, -1,
                     HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaDadosCDC), nullptr, nullptr),
    /* 2 */ Registro(PASSO_OBTEM_CAMPO, 290, 250, 2054, 0, 1, -1,
                     HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaDadosCDC), nullptr, nullptr),
    /* 3 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaParcelas),
    /* 4 */ Desvio(finalCredito),
};

// The plan part: the payment plan where the option or the server's "CPLANO:" asks for it,
// the instalments of a payment in instalments (within the plan's limits of the consultation).
PassoFluxo planoCredito[] = {
    /* 1 */ Coleta(54, 42, 519, 0, 8, &DiretivasColeta().HabilitaPlanoPagamento, nullptr),
    /* 2 */ Coleta(6, 17, 505, 1, 2, HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaParcelas),
                   ValidaParcelasPlano),
    /* 3 */ Desvio(finalCredito),
};
// A payment with the issuer's authorisation: its code is asked in the final part.
int32_t SelecionaComAutorizacao(PassoFluxo* passo) {
    DiretivasColeta().HabilitaCodigoAutorizacao = 1;
    return DefineAVista(passo);
}
int32_t SelecionaPlanoParcelado(PassoFluxo* passo) {
    DefineParcelado(passo);
    return SelecionaParceladoPlano(passo);
}

// Billing-address check: the address of the card's invoice and the CPF.
PassoFluxo verificacaoEndereco[] = {
    /* 1 */ Coleta(90, 98, -1, 0, 40, nullptr, nullptr),
    /* 2 */ Coleta(96, 93, -1, 0, 10, nullptr, nullptr),
    /* 3 */ Coleta(91, 94, -1, 0, 10, nullptr, nullptr),
    /* 4 */ Coleta(95, 95, -1, 0, 10, nullptr, nullptr),
    /* 5 */ Coleta(93, 96, -1, 0, 10, nullptr, nullptr),
    /* 6 */ Coleta(94, 97, -1, 0, 8, nullptr, nullptr),
    /* 7 */ Coleta(68, 5, -1, 0, 11, nullptr, nullptr),
    /* 8 */ Coleta(92, 99, -1, 0, 30, nullptr, nullptr),
    /* 9 */ Final(ExecutaVerificacaoEndereco),
};

// Payment-form part shared by the card payments.
PassoFluxo formaPagamentoCartao[] = {
    /* 1 */ ChamadaDesvio(PontoTransporte, nullptr), // transit-card redirection
    /* 2 */ Chamada(AjustaCodigoSegurancaPreAutorizacao), // card-type checks
    /* 3 */ DesvioRede(93),
    /* 4 */ Chamada(VerificaProdutoHabilitado),
    /* 5 */ Registro(PASSO_MENU_DINAMICO, 263, 0, 0, 0, 0, -1, HabilitacaoMenuProduto(),
                     MontaMenuProdutos, nullptr, SelecionaProdutoMenu),
    /* 6 */ ChamadaDesvio(DesviaFluxoAutomacao, continuacaoHost),
    /* 7 */ Menu(162, 1, LimpaOpcoesPreAutorizacao),
    // Each "allowed" flag is set by the card consultation's answer.
    /* 8 */ Opcao(71, 26, 0, HabilitacaoOpcaoConsulta(OpcaoConsulta::AVista), DefineAVista,
                  finalCredito),
    /* 9 */ Opcao(72, 24, 33, HabilitacaoPermissaoConsultaBin(1), DefineAVista, finalCredito),
    /* 10 */ Opcao(120, 27, 1, HabilitacaoOpcaoConsulta(OpcaoConsulta::ParceladoEstabelecimento),
                   DefineParcelado, parcelasCredito),
    /* 11 */ Opcao(119, 28, 2, HabilitacaoOpcaoConsulta(OpcaoConsulta::ParceladoAdministradora),
                   DefineParcelado, parcelasCredito),
    // Waits for the modality of payment form 36 in the sale request.
    /* 12 */ Opcao(193, 3213, 36, ESPERA, nullptr, nullptr),
    /* 13 */ Opcao(288, 3227, 37, HabilitacaoPermissaoConsultaBin(37), SelecionaCreditoCDC,
                   cdcCredito),
    /* 14 */ Opcao(297, 3266, 40, HabilitacaoPermissaoConsultaBin(38), SelecionaPlanoParcelado,
                   planoCredito),
    /* 15 */ Opcao(337, 3332, 54, HabilitacaoPermissaoConsultaBin(54), DefineParcelado,
                   parcelasCredito),
    /* 16 */ Opcao(336, 3333, 55, HabilitacaoPermissaoConsultaBin(55), DefineParcelado,
                   parcelasCredito),
    /* 17 */ Opcao(298, 3267, 41, HabilitacaoPermissaoConsultaBin(39), SelecionaComAutorizacao,
                   planoCredito),
    /* 18 */ Opcao(212, 0, 34, HabilitacaoPermissaoConsultaBin(20), DefineAVista, finalCredito),
    // The pro-rata options go on after the menu, to the plan part.
    /* 19 */ Opcao(126, 34, 3, HabilitacaoOpcaoConsulta(OpcaoConsulta::ProRataVista), DefineAVista,
                   nullptr),
    /* 20 */ Opcao(125, 35, 4, HabilitacaoOpcaoConsulta(OpcaoConsulta::ProRataParcelado),
                   DefineParcelado, nullptr),
    /* 21 */ Opcao(65, 36, 6, HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaParcelamento),
                   nullptr, consultaParcelamento),
    /* 22 */ Opcao(63, 41, 7, HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaAVS), nullptr,
                   verificacaoEndereco),
    /* 23 */ Opcao(291, 3261, 39, HabilitacaoPermissaoConsultaBin(12), DefineAVista,
                   finalCredito),
    /* 24 */ FimMenu(),
    /* 25 */ Desvio(planoCredito),
};

// ---- Debit ----

// Final parts of the debit payments: the value confirmed on the PIN pad, the PIN (always),
// the request of the payment form.
PassoFluxo finalDebitoVista[] = {
    /* 1 */ Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    /* chip */ ProcessamentoChip(),
    /* 2 */ Senha(1),
    /* 3 */ Interrupcao(RETOMA_DEBITO_VISTA),
    /* 4 */ Final(ExecutaTrnPagamentoCartao),
};
PassoFluxo preDatadoDebito[] = {
    /* 1 */ Coleta(101, 20, -1, 0, 8, nullptr, ValidaDataPreDatado),
    /* 2 */ Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    /* chip */ ProcessamentoChip(),
    /* 3 */ Senha(1),
    /* 4 */ Interrupcao(RETOMA_DEBITO_PRE_DATADO),
    /* 5 */ Final(ExecutaTrnDebitoPreDatado),
};
PassoFluxo parceladoDebito[] = {
    /* 1 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaParcelas),
    /* 2 */ Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    /* chip */ ProcessamentoChip(),
    /* 3 */ Senha(1),
    /* 4 */ Interrupcao(RETOMA_DEBITO_PARCELADO),
    /* 5 */ Final(ExecutaTrnDebitoParcelado),
};
PassoFluxo cdcDebito[] = {
    /* 1 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaParcelas),
    /* 2 */ Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    /* chip */ ProcessamentoChip(),
    /* 3 */ Senha(1),
    /* 4 */ Interrupcao(RETOMA_DEBITO_CDC),
    /* 5 */ Final(ExecutaTrnDebitoCDC),
};

// Debit "Consulta parcelas CDC": the instalments, then the simulation.
PassoFluxo simulacaoCdcDebito[] = {
    /* 0 */ DesvioRede(125, LugarRede::ConsultaCdc), // Visanet
    /* 1 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaParcelas),
    /* 2 */ Senha(1),
    /* 3 */ Final(ConsultaSimulacaoDebitoCDC),
};

// ---- Parcele Mais ----

// The instalment plan offer on the debit card: the days between the instalments from the
// server's "DIASPPARC:" list, the instalments, the value confirmed on the PIN pad as in the
// other debit payments, the PIN (always), the request.
PassoFluxo parceleMais[] = {
    /* 1 */ Registro(PASSO_MENU_DINAMICO, 8205, 0, 0, 0, 0, -1, nullptr, PreparaMenuDiasParcelas,
                     nullptr, DefineDiasParcelas),
    /* 2 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaParcelas),
    /* 3 */ Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    /* 4 */ Senha(1),
    /* 5 */ Chamada(DefinePlanoParceleMais),
    /* 6 */ Final(ExecutaTrnParceleMais),
};
// The plans the server's service 49 offers, one option each (per function: every opening
// asks again). Without plans the offer goes on with none.
constexpr uint32_t BASE_MENSAGENS_PLANOS = 66048;
PassoFluxo planosParceleMais[] = {
    /* 1 */ Menu(8206, 0, nullptr),
    /* 2 */ Registro(PASSO_OPCOES_GERADAS, BASE_MENSAGENS_PLANOS, 0, 0, 0, 0, -1,
                     HabilitacaoServico49(), GeraOpcoesServico49, parceleMais,
                     DefineOpcaoServico49),
    /* 3 */ FimMenu(),
    /* 4 */ Desvio(parceleMais),
};
constexpr int32_t REGISTROS_PLANOS_PARCELE_MAIS =
    static_cast<int32_t>(sizeof planosParceleMais / sizeof planosParceleMais[0]);
static_assert(REGISTROS_PLANOS_PARCELE_MAIS == 4);
// Function 8 reads the debit card and goes straight to the plan offer.
int32_t DesviaParceleMais(PassoFluxo*) {
    return ObtemParcelaMaisPlano() == 1 ? RET_DESVIA : RET_PROXIMO;
}

// Payment-form menu of the debit card; its options come from the debit table of the
// consultation's record '2'.
PassoFluxo formaPagamentoDebito[] = {
    /* 0 */ ChamadaDesvio(DesviaParceleMais, parceleMais),
    /* 1 */ Menu(15, 1, nullptr),
    /* 2 */ Opcao(16, 0, 0, HabilitacaoOpcaoConsulta(OpcaoConsulta::AVista), nullptr,
                  finalDebitoVista),
    /* 3 */ Opcao(83, 0, 1, HabilitacaoOpcaoConsulta(OpcaoConsulta::PreDatado),
                  IniciaFluxoPreDatado, preDatadoDebito),
    /* 4 */ Opcao(17, 0, 2, HabilitacaoOpcaoConsulta(OpcaoConsulta::Parcelado), nullptr,
                  parceladoDebito),
    /* 5 */ Opcao(81, 0, 3, HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaParcelasCDC),
                  nullptr, cdcDebito),
    /* 5a */ Opcao(64, 0, -1, HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaParcelasCDC),
                   nullptr, simulacaoCdcDebito),
    /* 5b */ Opcao(8206, 0, -1, HabilitacaoPermissaoConsultaBin(24), IniciaFluxoParceleMais,
                   planosParceleMais),
    // The instalment debits of the Banrisul correspondent.
    /* 5c */ OpcaoModulo(10578, 0, -1, EntradaMenuModulo::DebitoUmMinutoBanrisul),
    /* 5d */ OpcaoModulo(10577, 0, -1, EntradaMenuModulo::DebitoBancoSimBanrisul),
    /* 6 */ FimMenu(),
};

// ---- Card entry ----

// ---- Private-label card (function 4) ----

// The cycles to skip of a pre-dated payment; the instalments; the withdrawal value.
constexpr PassoFluxo CiclosPrivado() {
    return Coleta(51, 41, -1, 1, 2, nullptr, nullptr);
}
constexpr PassoFluxo ParcelasPrivado() {
    return Coleta(6, 17, 505, 1, 2, nullptr, nullptr);
}
constexpr PassoFluxo SaquePrivado() {
    return Registro(PASSO_COLETA, 246, 2, -1, 1, 12, -1, nullptr, nullptr, nullptr);
}
// Kind 1 sale, 2 withdrawal, 3 withdrawal query, 4 sale query.
PassoFluxo privadoVenda[] = {Senha(0), Final(ExecutaTrnPrivateLabel1)};
PassoFluxo privadoSaque[] = {Senha(0), Final(ExecutaTrnPrivateLabel2)};
PassoFluxo privadoConsultaSaque[] = {Senha(0), Final(ExecutaTrnPrivateLabel3)};
PassoFluxo privadoConsultaVenda[] = {Senha(0), Final(ExecutaTrnPrivateLabel4)};
PassoFluxo privadoPreDatado[] = {CiclosPrivado(), Desvio(privadoVenda)};
PassoFluxo privadoParcelado[] = {ParcelasPrivado(), Desvio(privadoVenda)};
PassoFluxo privadoParceladoPreDatado[] = {ParcelasPrivado(), CiclosPrivado(),
                                          Desvio(privadoVenda)};
PassoFluxo privadoSaqueRotativo[] = {SaquePrivado(), Desvio(privadoSaque)};
PassoFluxo privadoSaqueParcelado[] = {SaquePrivado(), ParcelasPrivado(), Desvio(privadoSaque)};
PassoFluxo privadoConsultaSaqueRotativo[] = {SaquePrivado(), Desvio(privadoConsultaSaque)};
PassoFluxo privadoConsultaSaqueParcelado[] = {SaquePrivado(), ParcelasPrivado(),
                                              Desvio(privadoConsultaSaque)};
PassoFluxo privadoConsultaVendaParcelada[] = {ParcelasPrivado(), Desvio(privadoConsultaVenda)};
PassoFluxo privadoConsultaVendaPreDatada[] = {CiclosPrivado(), Desvio(privadoConsultaVenda)};

// The payment forms of the private-label card: the option's Valor is the modality (slot 1).
PassoFluxo formaPagamentoPrivado[] = {
    /* 1 */ Menu(9320, 1, nullptr),
    /* 2 */ Opcao(9313, 0, 9, nullptr, nullptr, privadoVenda),
    /* 3 */ Opcao(9314, 0, 10, nullptr, nullptr, privadoPreDatado),
    /* 4 */ Opcao(9310, 0, 11, nullptr, nullptr, privadoParcelado),
    /* 5 */ Opcao(9311, 0, 12, nullptr, nullptr, privadoParceladoPreDatado),
    /* 6 */ Opcao(9317, 0, 13, nullptr, nullptr, privadoSaqueRotativo),
    /* 7 */ Opcao(9316, 0, 14, nullptr, nullptr, privadoSaqueParcelado),
    /* 8 */ Opcao(9303, 0, 15, nullptr, nullptr, privadoConsultaSaqueRotativo),
    /* 9 */ Opcao(9302, 0, 16, nullptr, nullptr, privadoConsultaSaqueParcelado),
    /* 10 */ Opcao(9304, 0, 17, nullptr, nullptr, privadoConsultaVendaParcelada),
    /* 11 */ Opcao(9305, 0, 18, nullptr, nullptr, privadoConsultaVendaPreDatada),
    /* 12 */ FimMenu(),
    /* 13 */ Final(ExibeTrnNaoHabilitada),
};

// The shared magnetic sub-flow ends in the payment-form part of its function.
int32_t DesviaFormaPagamentoFuncao(PassoFluxo* passo) {
    switch (ObtemCodigoFuncaoAtual()) {
    case 2: passo->Proximo = formaPagamentoDebito; break;
    case 4: passo->Proximo = formaPagamentoPrivado; break;
    default: passo->Proximo = formaPagamentoCartao; break;
    }
    return RET_DESVIA;
}

// Magnetic-card sub-flow.
PassoFluxo cartaoMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao),
    /* 3 */ ChamadaDesvio(PontoTransporte, nullptr), // transit-card final step
    /* 4 */ ChamadaDesvio(PontoCartaoPrivadoChip, nullptr),
    /* 5 */ DesvioRede(125), // Visanet
    /* 6 */ Coleta(89, 11, -1, 4, 4, HabilitacaoCapacidade(Capacidade::DigitosFinais),
                   ValidaFinalCartao),
    /* 7 */ Chamada(VerificaOperacaoPermitida),
    /* 7a */ Chamada(ConsultaControleCombustivel, &DiretivasColeta().HabilitaConsultaCombustivel),
    /* 8 */ Coleta(56, 10, 514, 1, 5, HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca),
                   ValidaCodigoSeguranca),
    /* 9 */ Coleta(146, 45, -1, 5, 20, HabilitacaoCedulaIdentidade(), ValidaCedulaIdentidade),
    /* 10 */ Coleta(361, 348, -1, 0, 11, &DiretivasColeta().HabilitaNumeroVoucher, nullptr),
    /* 10a */ Chamada(ExecutaPassoPerguntas, &DiretivasColeta().PerguntasSimples),
    /* 10b */ Chamada(ColetaPerguntasLista, &DiretivasColeta().ListaPerguntas),
    /* 10c */ MenuPRODX(),
    /* 10d */ Chamada(ColetaCamposAdicionaisMenuPRODX, &DiretivasColeta().PRODXPresente),
    /* 10e */ Chamada(AcumulaProdutoPRODX, &DiretivasColeta().PRODXPresente),
    /* 10f */ Coleta(4119, 57, -1, 1, 1, &DiretivasColeta().HabilitaColetaReceita,
                      VerificaReceitaMedica),
    /* 10g */ Coleta(4121, 121, -1, 0, 8, &DiretivasColeta().HabilitaColetaDataReceita,
                      ValidaDataReceita),
    /* 10h */ Coleta(4118, 58, -1, 0, 20, &DiretivasColeta().HabilitaColetaCRM,
                      HabilitaUFMedico),
    /* 10i */ Coleta(165, 59, -1, 2, 2, &DiretivasColeta().HabilitaColetaUFTipoPrescritor,
                      nullptr),
    /* 10i+ */ MenuTipoPrescritor(),
    /* 10i+ */ Opcao(4097, 0, 1, nullptr, nullptr, nullptr),
    /* 10i+ */ Opcao(4098, 0, 2, nullptr, nullptr, nullptr),
    /* 10i+ */ FimMenu(),
    /* 10j */ Chamada(ColetaProdutosFarmacia, &DiretivasColeta().HabilitaListaProdutosFarmacia),
    /* 10k */ Chamada(ColetaProdutosFarmaciaPRODF,
                       &DiretivasColeta().HabilitaFormularioProdutos),
    /* 10l */ Chamada(SolicitaConfirmacaoCNFP),
    /* 11 */ DesvioRede(55),  // Quintelar
    /* 12 */ DesvioRede(170), // Quintelar
    /* 13 */ DesvioRede(96),  // Venezuelan variant
    /* 14 */ DesvioRede(129),
    /* 15 */ DesvioRede(57),
    /* 16 */ DesvioRede(64),
    /* 17 */ DesvioRede(123),
    /* 18 */ DesvioRede(200), // Visanet
    /* 19 */ ChamadaDesvio(DesviaFormaPagamentoFuncao, formaPagamentoCartao),
};

// Typed-card sub-flows: the number, the expiry (which runs the consultation), and for
// credit the security code.
PassoFluxo cartaoDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Chamada(VerificaCartaoDigitadoPermitido),
    /* 3 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 4 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeVerifica),
    /* 4a */ DesvioRede(125), // Visanet
    /* 5 */ Coleta(56, 10, 514, 1, 5, nullptr, ValidaCodigoSeguranca),
    /* 5- */ Chamada(ConsultaControleCombustivel, &DiretivasColeta().HabilitaConsultaCombustivel),
    /* 5a */ Chamada(ExecutaPassoPerguntas, &DiretivasColeta().PerguntasSimples),
    /* 5b */ Chamada(ColetaPerguntasLista, &DiretivasColeta().ListaPerguntas),
    /* 5c */ MenuPRODX(),
    /* 5d */ Chamada(ColetaCamposAdicionaisMenuPRODX, &DiretivasColeta().PRODXPresente),
    /* 5e */ Chamada(AcumulaProdutoPRODX, &DiretivasColeta().PRODXPresente),
    /* 5f */ Coleta(4119, 57, -1, 1, 1, &DiretivasColeta().HabilitaColetaReceita,
                      VerificaReceitaMedica),
    /* 5g */ Coleta(4121, 121, -1, 0, 8, &DiretivasColeta().HabilitaColetaDataReceita,
                      ValidaDataReceita),
    /* 5h */ Coleta(4118, 58, -1, 0, 20, &DiretivasColeta().HabilitaColetaCRM,
                      HabilitaUFMedico),
    /* 5i */ Coleta(165, 59, -1, 2, 2, &DiretivasColeta().HabilitaColetaUFTipoPrescritor,
                      nullptr),
    /* 5i+ */ MenuTipoPrescritor(),
    /* 5i+ */ Opcao(4097, 0, 1, nullptr, nullptr, nullptr),
    /* 5i+ */ Opcao(4098, 0, 2, nullptr, nullptr, nullptr),
    /* 5i+ */ FimMenu(),
    /* 5j */ Chamada(ColetaProdutosFarmacia, &DiretivasColeta().HabilitaListaProdutosFarmacia),
    /* 5k */ Chamada(ColetaProdutosFarmaciaPRODF,
                       &DiretivasColeta().HabilitaFormularioProdutos),
    /* 5l */ Chamada(SolicitaConfirmacaoCNFP),
    /* 5m */ DesvioRede(55),  // Quintelar
    /* 5n */ DesvioRede(170), // Quintelar
    /* 6 */ ChamadaDesvio(DesviaFormaPagamentoFuncao, formaPagamentoCartao),
};
PassoFluxo cartaoDigitadoDebito[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Chamada(VerificaCartaoDigitadoPermitido),
    /* 3 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 4 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeConsultaDebito),
    /* 4a */ DesvioRede(125), // Visanet
    /* 5 */ Chamada(VerificaOperacaoPermitida),
    /* 5- */ Chamada(ConsultaControleCombustivel, &DiretivasColeta().HabilitaConsultaCombustivel),
    /* 5a */ Chamada(ExecutaPassoPerguntas, &DiretivasColeta().PerguntasSimples),
    /* 5b */ Chamada(ColetaPerguntasLista, &DiretivasColeta().ListaPerguntas),
    /* 5c */ MenuPRODX(),
    /* 5d */ Chamada(ColetaCamposAdicionaisMenuPRODX, &DiretivasColeta().PRODXPresente),
    /* 5e */ Chamada(AcumulaProdutoPRODX, &DiretivasColeta().PRODXPresente),
    /* 5f */ Coleta(4119, 57, -1, 1, 1, &DiretivasColeta().HabilitaColetaReceita,
                      VerificaReceitaMedica),
    /* 5g */ Coleta(4121, 121, -1, 0, 8, &DiretivasColeta().HabilitaColetaDataReceita,
                      ValidaDataReceita),
    /* 5h */ Coleta(4118, 58, -1, 0, 20, &DiretivasColeta().HabilitaColetaCRM,
                      HabilitaUFMedico),
    /* 5i */ Coleta(165, 59, -1, 2, 2, &DiretivasColeta().HabilitaColetaUFTipoPrescritor,
                      nullptr),
    /* 5i+ */ MenuTipoPrescritor(),
    /* 5i+ */ Opcao(4097, 0, 1, nullptr, nullptr, nullptr),
    /* 5i+ */ Opcao(4098, 0, 2, nullptr, nullptr, nullptr),
    /* 5i+ */ FimMenu(),
    /* 5j */ Chamada(ColetaProdutosFarmacia, &DiretivasColeta().HabilitaListaProdutosFarmacia),
    /* 5k */ Chamada(ColetaProdutosFarmaciaPRODF,
                       &DiretivasColeta().HabilitaFormularioProdutos),
    /* 5l */ Chamada(SolicitaConfirmacaoCNFP),
    /* 6 */ Desvio(formaPagamentoDebito),
};

// The contactless reader's flow (function 13 and the "PayPass" option): the tap, the last
// four digits and the security code where asked, then the credit payment forms.
PassoFluxo cartaoSemContato[] = {
    /* 1 */ Registro(PASSO_COLETA_FUNCAO, 0, 0, 0, 0, 0, -1, nullptr, LeCartaoSemContatoPasso,
                     nullptr),
    /* 2 */ Coleta(89, 11, -1, 4, 4, HabilitacaoCapacidade(Capacidade::DigitosFinais),
                   ValidaFinalCartao),
    /* 3 */ Coleta(56, 10, 514, 1, 5, HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca),
                   ValidaCodigoSeguranca),
    /* 4 */ Desvio(formaPagamentoCartao),
};

// Card entry menus: records 1 to 11 the credit card itself, 12 to 17 the private-label
// networks.
PassoFluxo entradaCartao[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(157, 0, PreparaEntradaCartao),
    /* 3 */ Opcao(105, 30, -1, nullptr, nullptr, cartaoMagnetico),
    /* 4 */ Opcao(108, 29, -1, &entradaDigitada.habilitada, nullptr, cartaoDigitado),
    /* 5 */ Opcao(8208, 3233, -1, nullptr, nullptr, cartaoSemContato),
    // Waits for the CPF sub-flow (HabilitaRedeTotal).
    /* 6 */ Opcao(109, 29, -1, ESPERA, nullptr, nullptr),
    // Waits for the Fidelize module's bar-code sub-flow.
    /* 7 */ Opcao(342, 29, -1, ESPERA, nullptr, nullptr),
    // Waits for the bar-code sub-flow (HabilitaVendaViaCodigoBarras).
    /* 8 */ Opcao(219, 3025, -1, ESPERA, nullptr, nullptr),
    // Waits for the Formosa network's module ([Redes] HabilitaRedeFormosa).
    /* 9 */ Opcao(17153, 3280, 3, ESPERA, nullptr, nullptr),
    /* 10 */ FimMenu(),
    /* 11 */ Final(RecusaOpcaoAusente),
    /* 12 */ Rotulo(1),
    /* 13 */ Menu(157, 0, PreparaEntradaCartao),
    /* 14 */ Opcao(105, 30, -1, nullptr, nullptr, cartaoMagnetico),
    /* 15 */ Opcao(108, 29, -1, &entradaDigitada.habilitada, nullptr, cartaoDigitado),
    /* 16 */ FimMenu(),
    /* 17 */ Final(ExibeTrnNaoHabilitada),
};

// Card entry menu of the debit card: typed entry only under [Geral] PermiteDebitoDigitado.
PassoFluxo entradaDebito[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(158, 0, nullptr),
    /* 3 */ Opcao(105, 30, -1, nullptr, nullptr, cartaoMagnetico),
    /* 4 */ Opcao(108, 29, -1, Flag(Ajustes().permiteDebitoDigitado), nullptr,
                  cartaoDigitadoDebito),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};

// ---- Cisa smart card (network 98) ----

// The card's balance (kind 0) or full statement (kind 1), as the customer's receipt.
PassoFluxo saldoCisa[] = {
    /* 1 */ Final(RetornaExtratoCisa0),
};
PassoFluxo extratoCisa[] = {
    /* 1 */ Final(RetornaExtratoCisa1),
};
PassoFluxo consultaCisa[] = {
    /* 1 */ Menu(12813, 0, nullptr),
    /* 2 */ Opcao(12812, 0, -1, nullptr, nullptr, saldoCisa),
    /* 3 */ Opcao(12811, 0, -1, nullptr, nullptr, extratoCisa),
    /* 4 */ FimMenu(),
    /* 5 */ Final(RecusaOpcaoAusente),
};
// The sale: the card authenticated with the server's cryptogram, the card's area of the
// payment form read with the value, then the credit request of network 98 with the card's
// data; the reply's update is written back to the card.
PassoFluxo finalCisa[] = {
    /* 1 */ Chamada(EnviaRequisicao98),
    /* 2 */ Chamada(LeDadosCisaModalidade),
    /* 3 */ Final(EnviaTransacaoCredito),
};
PassoFluxo parcelasCisa[] = {
    /* 1 */ Coleta(6, 17, 505, 1, 2, nullptr, ValidaNumeroPositivo),
    /* 2 */ Desvio(finalCisa),
};
// The card is the client's own (its reader and PIN pad): no card consultation, so the
// payment forms are the three the card's areas hold, and the statement beside them.
PassoFluxo cartaoCisa[] = {
    /* 1 */ Chamada(DefineRedeCisa),
    /* 2 */ Menu(162, 1, nullptr),
    /* 3 */ Opcao(71, 26, 0, nullptr, nullptr, finalCisa),
    /* 4 */ Opcao(120, 27, 1, nullptr, nullptr, parcelasCisa),
    /* 5 */ Opcao(119, 28, 2, nullptr, nullptr, parcelasCisa),
    /* 6 */ Opcao(12813, 0, -1, nullptr, nullptr, consultaCisa),
    /* 7 */ FimMenu(),
    /* 8 */ Final(RecusaOpcaoAusente),
};


// Credit-card type menu.
PassoFluxo tipoCartaoCredito[] = {
    /* 1 */ Menu(157, 0, IniciaSelecaoCartao, 1, 1),
    /* 2 */ Opcao(9, 25, -1, nullptr, nullptr, entradaCartao),
    /* 3 */ Opcao(12804, 37, -1, Flag(Ajustes().redes.HabilitaRedeCisa), nullptr, cartaoCisa),
    /* 4 */ OpcaoModulo(13574, 39, -1, EntradaMenuModulo::CartaoCreditoInfoCard),
    // Wait for their networks' modules ([Redes] HabilitaRedeQualicard, HabilitaRedeOmnion,
    // HabilitaRedeCondor, HabilitaRedeCompreMax).
    /* 5 */ Opcao(14417, 25, 0, ESPERA, nullptr, &entradaCartao[11]),
    /* 6 */ Opcao(14593, 25, 0, ESPERA, nullptr, &entradaCartao[11]),
    /* 7 */ Opcao(8785, 3212, -1, ESPERA, nullptr, nullptr),
    /* 8 */ Opcao(17489, 3287, 0, ESPERA, nullptr, cartaoMagnetico),
    // Additional credit networks 1 to 5 of section [Credito].
    /* 9 */ Opcao(273, 0, 0, Flag(Ajustes().credito[0].habilitada), DefineRedeCredito,
                  &entradaCartao[11]),
    /* 10 */ Opcao(274, 0, 1, Flag(Ajustes().credito[1].habilitada), DefineRedeCredito,
                   &entradaCartao[11]),
    /* 11 */ Opcao(275, 0, 2, Flag(Ajustes().credito[2].habilitada), DefineRedeCredito,
                   &entradaCartao[11]),
    /* 12 */ Opcao(276, 0, 3, Flag(Ajustes().credito[3].habilitada), DefineRedeCredito,
                   &entradaCartao[11]),
    /* 13 */ Opcao(277, 0, 4, Flag(Ajustes().credito[4].habilitada), DefineRedeCredito,
                   &entradaCartao[11]),
    /* 14 */ FimMenu(),
    /* 15 */ Final(ExibeTrnNaoHabilitada),
};

// Debit-card type menu (head of function 2): the debit card and the additional debit
// networks 1 to 5 of section [Debito].
PassoFluxo tipoCartaoDebito[] = {
    /* 1 */ Menu(158, 0, IniciaFluxoDebito, 1, 1),
    /* 2 */ Opcao(8, 15, -1, nullptr, nullptr, entradaDebito),
    /* 3 */ Opcao(278, 0, 0, Flag(Ajustes().debito[0].habilitada), DefineRedeDebito,
                  entradaDebito),
    /* 4 */ Opcao(279, 0, 1, Flag(Ajustes().debito[1].habilitada), DefineRedeDebito,
                  entradaDebito),
    /* 5 */ Opcao(280, 0, 2, Flag(Ajustes().debito[2].habilitada), DefineRedeDebito,
                  entradaDebito),
    /* 6 */ Opcao(281, 0, 3, Flag(Ajustes().debito[3].habilitada), DefineRedeDebito,
                  entradaDebito),
    /* 7 */ Opcao(282, 0, 4, Flag(Ajustes().debito[4].habilitada), DefineRedeDebito,
                  entradaDebito),
    /* 8 */ FimMenu(),
    /* 9 */ Final(ExibeTrnNaoHabilitada),
};

extern PassoFluxo pagamentoCelularForma[];
extern PassoFluxo cartaoGift[];
extern PassoFluxo debitoTipoConta[];
// ---- Fuel cards, service 92 and the Banco Ibi card ----

// Function 7: the fuel-card products, then the card (its consultation checks the products
// against the server's list and the sale carries them).
PassoFluxo cartaoCombustivel[] = {
    /* 1 */ Chamada(ColetaProdutosCartaoCombustivelGenerico),
    /* 2 */ Desvio(entradaCartao),
};

// The product list of service 92 as a step that goes on.
int32_t ProdutosServico92Passo(PassoFluxo* passo) {
    const int32_t r = ConsultaProdutosServico92(passo);
    return r == 0 ? RET_PROXIMO : r;
}
int32_t EncerraComSucesso(PassoFluxo*) {
    return 0;
}

// Function 619 (and the first part of 618): the day's availability, then the products.
PassoFluxo listaProdutosServico92[] = {
    /* 1 */ Chamada(ConsultaServico92),
    /* 2 */ Chamada(VerificaServico92Disponivel, HabilitacaoConsultaServico92Enviada()),
    /* 3 */ Chamada(ProdutosServico92Passo, HabilitacaoConsultaServico92Enviada()),
    /* 4 */ Final(EncerraComSucesso),
};
// Products chosen in the menu with quantity and unit value, then the sale.
PassoFluxo selecaoProdutosServico92[] = {
    /* 1 */ Registro(PASSO_MENU_DINAMICO, 263, 0, 0, 0, 0, -1, nullptr,
                     PreparaMenuProdutosServico92, nullptr, DefineProdutoServico92),
    /* 2 */ Coleta(127, 324, 1027, 1, 2, nullptr, nullptr),
    /* 3 */ Coleta(172, 323, 1028, 1, 12, nullptr, nullptr),
    /* 4 */ ChamadaDesvio(AcumulaProdutoServico92, &selecaoProdutosServico92[0]),
    /* 5 */ Final(VendaServico92Menu),
};
// Function 350: query, products and the menu sale in one run.
PassoFluxo vendaMenuServico92[] = {
    /* 1 */ Chamada(ConsultaServico92),
    /* 2 */ Chamada(VerificaServico92Disponivel),
    /* 3 */ Chamada(ProdutosServico92Passo),
    /* 4 */ Desvio(selecaoProdutosServico92),
};
// Function 620: the product data (codes, names and values handed to the host).
PassoFluxo dadosProdutosServico92[] = {
    /* 1 */ Chamada(ConsultaServico92),
    /* 2 */ Chamada(VerificaServico92Disponivel),
    /* 3 */ Final(ConsultaProdutosServico92),
};
// Function 621: the sale of the products the host names in its product text.
PassoFluxo vendaHostServico92[] = {
    /* 1 */ Chamada(ConsultaServico92),
    /* 2 */ Chamada(VerificaServico92Disponivel),
    /* 3 */ Chamada(ProdutosServico92Passo),
    /* 4 */ Final(VendaServico92Host),
};
// Function 351: cancellation of a sale of service 92.
PassoFluxo cancelamentoServico92[] = {
    /* 1 */ Coleta(270, 238, -1, 1, 20, nullptr, nullptr),
    /* 2 */ Coleta(86, 13, -1, 1, 20, nullptr, nullptr),
    /* 3 */ Coleta(21, 26, -1, 8, 8, nullptr, nullptr),
    /* 4 */ Coleta(167, 28, -1, 1, 12, nullptr, nullptr),
    /* 5 */ Final(CancelamentoServico92),
};

// Banco Ibi card: the card (magnetic or typed, then its consultation), then the data of
// the function: 660 withdrawal consultation (a withdrawal follows when the call's
// TrataConsultaSaqueComSaque is set), 661 withdrawal, 662 withdrawal cancellation.
PassoFluxo consultaSaqueIbi[] = {
    /* 1 */ Coleta(246, 2, -1, 1, 12, nullptr, nullptr),
    /* 2 */ Coleta(6, 17, 505, 1, 2, nullptr, nullptr),
    /* 3 */ Chamada(ConsultaCiclosCartao),
    /* 4 */ Senha(0),
    /* 5 */ Final(ExecutaSaqueCartao),
};
PassoFluxo saqueIbi[] = {
    /* 1 */ Coleta(246, 2, -1, 1, 12, nullptr, nullptr),
    /* 2 */ Coleta(6, 17, 505, 1, 2, nullptr, nullptr),
    /* 3 */ Senha(0),
    /* 4 */ Final(ExecutaSaqueCartao),
};
PassoFluxo cancelamentoSaqueIbi[] = {
    /* 1 */ Coleta(167, 28, -1, 1, 12, nullptr, nullptr),
    /* 2 */ Coleta(86, 13, -1, 1, 20, nullptr, nullptr),
    /* 3 */ Coleta(21, 26, -1, 8, 8, nullptr, nullptr),
    /* 4 */ Final(CancelaSaqueCartao),
};
int32_t DesviaDadosIbi(PassoFluxo* passo) {
    switch (ObtemCodigoFuncaoAtual()) {
    case 660: passo->Proximo = consultaSaqueIbi; break;
    case 661: passo->Proximo = saqueIbi; break;
    default: passo->Proximo = cancelamentoSaqueIbi; break;
    }
    return RET_DESVIA;
}
PassoFluxo ibiMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao),
    /* 3 */ ChamadaDesvio(DesviaDadosIbi, nullptr),
};
PassoFluxo ibiDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 3 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeVerifica),
    /* 4 */ ChamadaDesvio(DesviaDadosIbi, nullptr),
};
PassoFluxo entradaIbi[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(12887, 0, nullptr),
    /* 3 */ Opcao(204, 30, -1, nullptr, nullptr, ibiMagnetico),
    /* 4 */ Opcao(203, 29, -1, nullptr, nullptr, ibiDigitado),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};

// Payment-form menu. The title writes the chosen option's Valor into slot 12 and the end of
// menu makes it the function code, so the rest of the payment runs as that function.
PassoFluxo formaPagamento[] = {
    /* 1 */ Menu(4, 12, IniciaSelecaoCartao),
    // The cheque consultation, while the server allows cheques.
    /* 2 */ OpcaoModulo(5633, 10, -1, EntradaMenuModulo::FormaPagamentoCheque),
    /* 3 */ Opcao(8, 15, 2, HabilitacaoOpcaoServidor(OpcaoServidor::Debito), nullptr,
                  tipoCartaoDebito),
    /* 4 */ Opcao(9, 25, 3, HabilitacaoOpcaoServidor(OpcaoServidor::Credito), nullptr,
                  tipoCartaoCredito),
    /* 5 */ Opcao(10, 73, 6, Flag(Ajustes().redes.HabilitaRedeBancoProvincial), nullptr,
                  debitoTipoConta), // function 6
    /* 6 */ Opcao(9297, 32, 4, nullptr, nullptr, entradaCartao), // function 4
    /* 7 */ Opcao(5377, 3020, 7, nullptr, nullptr, cartaoCombustivel), // function 7
    // The fleet-fuel card (function 14), while the call's VendaNPTC is set.
    /* 8 */ OpcaoModulo(8961, 3240, 14, EntradaMenuModulo::FormaPagamentoFrota),
    /* 9 */ Opcao(11, 31, 3, HabilitacaoOpcaoServidor(OpcaoServidor::Credito),
                  DefineConfirmacaoPreAutorizacao, entradaCartao),
    /* 10 */ Opcao(12, 20, 2, HabilitacaoOpcaoServidor(OpcaoServidor::Debito), nullptr,
                   tipoCartaoDebito),
    // The SmartNet card, while the debit option is on (the module gives the flag).
    /* 11 */ OpcaoModulo(8449, 23, 2, EntradaMenuModulo::FormaPagamentoSmartNet),
    // The paper-voucher payment (function 1000) runs in the option's function.
    /* 12 */ Opcao(13, 21, 1000, Flag(Ajustes().redes.HabilitaRedeConsultaValePapel),
                   ExecutaPagamentoValesPasso, nullptr),
    // Waits for the benefit-card flow of the Wappa network.
    /* 13 */ Opcao(14, 22, 0, ESPERA, nullptr, nullptr),
    /* 14 */ Opcao(17745, 48, 3, HabilitacaoOpcaoServidor(OpcaoServidor::Credito), nullptr,
                   pagamentoCelularForma), // mobile payment (function 700)
    // The EMS sale menu (function 161).
    /* 15 */ OpcaoModulo(9512, 3121, 161, EntradaMenuModulo::FormaPagamentoEMS),
    // Waits for the Starfiche network's module.
    /* 16 */ Opcao(16465, 3218, 2, ESPERA, nullptr, nullptr),
    // Waits for the module whose payment forms it generates.
    /* 17 */ Registro(PASSO_OPCOES_GERADAS, 65536, 0, 3150, 0, 0, -1, ESPERA, nullptr, nullptr,
                      nullptr),
    /* 18 */ Opcao(21078, 3343, 15, Flag(Ajustes().permiteTrnCartaoGift), nullptr,
                   cartaoGift), // function 15
    /* 19 */ FimMenu(DefineCodigoFuncaoMenuSimples),
    /* 20 */ Final(ExibeTrnNaoHabilitada),
};
constexpr int32_t REGISTROS_FORMA_PAGAMENTO =
    static_cast<int32_t>(sizeof formaPagamento / sizeof formaPagamento[0]);
static_assert(REGISTROS_FORMA_PAGAMENTO == 20);

template <std::size_t N> void LigaRedes(PassoFluxo (&fluxo)[N]) {
    for (PassoFluxo& p : fluxo)
        if ((p.Tipo & 0xFF) == PASSO_DESVIO_REDE) {
            PassoFluxo* modulo = FluxoRedeModulo(p.Valor, static_cast<LugarRede>(p.IndiceCampo));
            p.Proximo = modulo ? modulo : recusaRede;
        }
}

// ---- Reprints and the supervisor-guarded request ----

// The supervisor code (slot 27) where [Geral] DeveColetarCodigoSupervisor asks for it.
PassoFluxo CodigoSupervisor() {
    return Coleta(18, 27, 500, 0, 20, Flag(Ajustes().deveColetarCodigoSupervisor), nullptr);
}

PassoFluxo finalUltimoComprovante[] = {
    Final(ReimprimeUltimoComprovante),
};

// Reprint of a given transaction, each network by its own path: the date (ddmmyyyy) and
// the document; the first path also asks which copy.
PassoFluxo reimpressaoCielo[] = {
    /* 1 */ Coleta(21, 26, -1, 8, 8, nullptr, nullptr),
    /* 2 */ Coleta(88, 13, -1, 1, 20, nullptr, nullptr),
    /* 3 */ Registro(PASSO_MENU_FIXO, 177, 102, 0, 0, 0, -1, nullptr, nullptr, nullptr),
    /* 4 */ Opcao(130, 0, 1, nullptr, nullptr, nullptr),
    /* 5 */ Opcao(132, 0, 2, nullptr, nullptr, nullptr),
    /* 6 */ Opcao(133, 0, 3, nullptr, nullptr, nullptr),
    /* 7 */ FimMenu(),
    /* 8 */ Final(ReimprimeComprovanteCielo),
};
PassoFluxo reimpressaoRedecard[] = {
    /* 1 */ Coleta(88, 13, -1, 1, 20, nullptr, nullptr),
    /* 2 */ Coleta(21, 26, -1, 8, 8, nullptr, nullptr),
    /* 3 */ Final(ReimprimeComprovanteRedecard),
};

// Reprint menu (functions 112 and 113).
PassoFluxo reimpressao[] = {
    /* 1 */ CodigoSupervisor(),
    /* 2 */ Registro(PASSO_MENU_FIXO, 243, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr),
    /* 3 */ Opcao(134, 0, -1, nullptr, nullptr, finalUltimoComprovante),
    /* 4 */ Opcao(6260, 0, -1, nullptr, nullptr, reimpressaoCielo),
    /* 5 */ Opcao(8201, 0, -1, nullptr, nullptr, reimpressaoRedecard),
    /* 6 */ FimMenu(),
    /* 7 */ Final(ExibeTrnNaoHabilitada),
};

// Function 114: the last receipt kept.
PassoFluxo ultimoComprovante[] = {
    /* 1 */ CodigoSupervisor(),
    /* 2 */ Final(ReimprimeUltimoComprovante),
};

// Function 999.
PassoFluxo funcao999[] = {
    /* 1 */ CodigoSupervisor(),
    /* 2 */ Final(ExecutaFuncao999),
};

// ---- Card cancellations ----

// The transaction to cancel (value, document, date ddmmyyyy), then the request: debit when
// the function code is 2, else credit by track 2 or typed card.
PassoFluxo dadosCancelamento[] = {
    /* 1 */ Coleta(167, 28, -1, 1, 12, nullptr, nullptr),
    /* 2 */ Coleta(86, 13, -1, 1, 20, nullptr, nullptr),
    /* 3 */ Coleta(21, 26, -1, 8, 8, nullptr, nullptr),
    /* 4 */ Senha(0),
    /* 5 */ Final(ExecutaCancelamentoCartao),
};
PassoFluxo cancelamentoCreditoMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao),
    /* 2a */ DesvioRede(125, LugarRede::Cancelamento), // Visanet
    /* 2b */ DesvioRede(55, LugarRede::Cancelamento),  // Quintelar
    /* 2c */ DesvioRede(170, LugarRede::Cancelamento), // Quintelar
    /* 3 */ Desvio(dadosCancelamento),
};
PassoFluxo cancelamentoCreditoDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Chamada(VerificaCartaoDigitadoPermitido),
    /* 3 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 4 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeVerifica),
    /* 4a */ DesvioRede(125, LugarRede::Cancelamento), // Visanet
    /* 4b */ DesvioRede(55, LugarRede::Cancelamento),  // Quintelar
    /* 4c */ DesvioRede(170, LugarRede::Cancelamento), // Quintelar
    /* 5 */ Desvio(dadosCancelamento),
};
// The credit cancellation's card goes to the consultation as a cancellation.
int32_t DefineCodigoCancelamentoCredito(PassoFluxo*) {
    DefineCodigoFuncaoConsulta(210);
    return RET_PROXIMO;
}
// Card entry of the credit cancellations (211, and 212 after its own head).
PassoFluxo entradaCancelamentoCredito[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(156, 0, nullptr),
    /* 3 */ Opcao(105, 30, -1, nullptr, nullptr, cancelamentoCreditoMagnetico),
    /* 4 */ Opcao(108, 29, -1, HabilitacaoOpcaoServidor(OpcaoServidor::Digitado), nullptr,
                  cancelamentoCreditoDigitado),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};
// Function 211: credit cancellation, magnetic or typed card; a partner card's option
// (SelecionaTipo195) goes straight to the magnetic read.
PassoFluxo cancelamentoCredito[] = {
    /* 1 */ Chamada(DefineCodigoCancelamentoCredito),
    /* 2 */ Desvio(cancelamentoCreditoMagnetico,
                   HabilitacaoAcaoMenu(HabilitacaoAcao::DesvioCancelamentoParceiro)),
    /* 3 */ Desvio(entradaCancelamentoCredito),
};
// Function 212: fuel-card cancellation; the consultation's directives tell a debit card
// (then the request is the debit one).
PassoFluxo cancelamentoCombustivel[] = {
    /* 1 */ Desvio(entradaCancelamentoCredito),
};
// Function 210: debit cancellation; the consultation runs as function 2. Typed entry only
// under [Geral] PermiteDebitoDigitado.
PassoFluxo cancelamentoDebitoMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ConsultaFuncao2),
    /* 2a */ DesvioRede(125, LugarRede::Cancelamento), // Visanet
    /* 3 */ Desvio(dadosCancelamento),
};
PassoFluxo cancelamentoDebitoDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Chamada(SelecionaFuncao2),
    /* 3 */ Chamada(VerificaCartaoDigitadoPermitido),
    /* 4 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 5 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeConsultaDebito),
    /* 5a */ DesvioRede(125, LugarRede::Cancelamento), // Visanet
    /* 6 */ Desvio(dadosCancelamento),
};
PassoFluxo cancelamentoDebito[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(158, 0, nullptr),
    /* 3 */ Opcao(105, 30, -1, nullptr, nullptr, cancelamentoDebitoMagnetico),
    /* 4 */ Opcao(108, 29, -1, Flag(Ajustes().permiteDebitoDigitado), nullptr,
                  cancelamentoDebitoDigitado),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};
// Function 201: the card number typed (a bar-code read waits for its sub-flow), then the
// cancellation request.
PassoFluxo cancelamentoNumeroCartao[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 3 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeVerifica),
    /* 4 */ Desvio(dadosCancelamento),
};
PassoFluxo cancelamentoPorCartao[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(156, 0, nullptr),
    /* 3 */ Opcao(114, 29, -1, nullptr, nullptr, cancelamentoNumeroCartao),
    // Waits for the bar-code sub-flow (HabilitaVendaViaCodigoBarras).
    /* 4 */ Opcao(219, 3025, -1, ESPERA, nullptr, nullptr),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};

// ---- Pre-authorisation and its cancellations ----

int32_t IniciaPreAutorizacaoCredito(PassoFluxo* passo) {
    DefineMarcaPreAutorizacaoConsulta(1);
    return IniciaFluxoPreAutorizacao(passo);
}
int32_t IniciaPreAutorizacaoCombustivel(PassoFluxo* passo) {
    DefineMarcaPreAutorizacaoConsulta(1);
    return IniciaFluxoPreAutorizacaoCombustivel(passo);
}

PassoFluxo dadosPreAutorizacao[] = {
    /* 1 */ Coleta(146, 45, -1, 5, 20, HabilitacaoCedulaIdentidade(), ValidaCedulaIdentidade),
    /* 2 */ Coleta(361, 348, -1, 0, 11, &DiretivasColeta().HabilitaNumeroVoucher, nullptr),
    /* 3 */ Chamada(ExecutaPassoPerguntas, &DiretivasColeta().PerguntasSimples),
    /* 4 */ Chamada(ColetaPerguntasLista, &DiretivasColeta().ListaPerguntas),
    /* 5 */ MenuPRODX(),
    /* 6 */ Chamada(ColetaCamposAdicionaisMenuPRODX, &DiretivasColeta().PRODXPresente),
    /* 7 */ Chamada(AcumulaProdutoPRODX, &DiretivasColeta().PRODXPresente),
    /* 8 */ Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    /* 9 */ Senha(0),
    /* 10 */ Final(ExecutaTrnPreAutorizacao),
};
PassoFluxo preAutorizacaoMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ConsultaCartaoVerificaPreAutorizacao),
    /* 2a */ DesvioRede(125, LugarRede::PreAutorizacao), // Visanet
    /* 3 */ Coleta(56, 10, 514, 1, 5, HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca),
                   ValidaCodigoSeguranca),
    /* 4 */ Desvio(dadosPreAutorizacao),
};
PassoFluxo preAutorizacaoDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Chamada(VerificaCartaoDigitadoPermitido),
    /* 3 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 4 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeVerificaPreAutorizacao),
    /* 4a */ DesvioRede(125, LugarRede::PreAutorizacao), // Visanet
    /* 5 */ Coleta(56, 10, 514, 1, 5, nullptr, ValidaCodigoSeguranca),
    /* 6 */ Desvio(dadosPreAutorizacao),
};
PassoFluxo entradaPreAutorizacao[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(157, 0, nullptr),
    /* 3 */ Opcao(105, 30, -1, nullptr, nullptr, preAutorizacaoMagnetico),
    /* 4 */ Opcao(108, 29, -1, HabilitacaoOpcaoServidor(OpcaoServidor::Digitado), nullptr,
                  preAutorizacaoDigitado),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};
// The fuel card's products come before the card: its consultation matches them.
PassoFluxo produtosPreAutorizacao[] = {
    /* 1 */ Registro(PASSO_COLETA, 222, 152, 1115, 1, 1024, -1, nullptr, nullptr, nullptr),
    /* 2 */ Desvio(entradaPreAutorizacao),
};
// Function 115: the credit card's pre-authorisation, or the fuel card's (function 7).
PassoFluxo preAutorizacao[] = {
    /* 1 */ Menu(122, 0, IniciaSelecaoCartao),
    /* 2 */ Opcao(123, 0, -1, HabilitacaoOpcaoServidor(OpcaoServidor::Credito),
                  IniciaPreAutorizacaoCredito, entradaPreAutorizacao),
    /* 3 */ Opcao(367, 0, -1, HabilitacaoOpcaoServidor(OpcaoServidor::Credito),
                  IniciaPreAutorizacaoCombustivel, produtosPreAutorizacao),
    /* 4 */ FimMenu(),
    /* 5 */ Final(ExibeTrnNaoHabilitada),
};

// Functions 202 and 203 (also chosen in the cancellation menu): the function code in slot
// 12 tells the two apart, for the consultation and for the request.
int32_t DefineFuncaoCancelamentoPreAutorizacao(PassoFluxo*) {
    char codigo[16];
    std::snprintf(codigo, sizeof codigo, "%d", static_cast<int>(ObtemCodigoFuncaoAtual()));
    if (ArmazenaCampo(12, codigo) != 0) return -4;
    DefineCodigoFuncaoPeloCampo12(1);
    return RET_PROXIMO;
}
PassoFluxo dadosCancelamentoPreAutorizacao[] = {
    /* 1 */ Coleta(21, 26, -1, 8, 8, nullptr, nullptr),
    /* 2 */ Coleta(52, 25, -1, 1, 12, nullptr, nullptr),
    /* 3 */ Coleta(86, 13, -1, 1, 20, nullptr, nullptr),
    /* 4 */ Senha(0),
    /* 5 */ Final(ExecutaCancelamentoPreAutorizacao),
};
PassoFluxo cancelamentoPreAutorizacaoMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ConsultaCartaoSemPreAutorizacao),
    /* 2a */ DesvioRede(125, LugarRede::CancelamentoPreAutorizacao), // Visanet
    /* 3 */ Desvio(dadosCancelamentoPreAutorizacao),
};
PassoFluxo cancelamentoPreAutorizacaoDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Chamada(VerificaCartaoDigitadoPermitido),
    /* 3 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 4 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeSemPreAutorizacao),
    /* 4a */ DesvioRede(125, LugarRede::CancelamentoPreAutorizacao), // Visanet
    /* 5 */ Desvio(dadosCancelamentoPreAutorizacao),
};
PassoFluxo cancelamentoPreAutorizacao[] = {
    /* 1 */ Chamada(DefineFuncaoCancelamentoPreAutorizacao),
    /* 2 */ Rotulo(1),
    /* 3 */ Menu(156, 0, nullptr),
    /* 4 */ Opcao(105, 30, -1, nullptr, nullptr, cancelamentoPreAutorizacaoMagnetico),
    /* 5 */ Opcao(108, 29, -1, HabilitacaoOpcaoServidor(OpcaoServidor::Digitado), nullptr,
                  cancelamentoPreAutorizacaoDigitado),
    /* 6 */ FimMenu(),
    /* 7 */ Final(RecusaOpcaoAusente),
};

// The private-label card's cancellation.
PassoFluxo dadosCancelamentoPrivado[] = {
    /* 1 */ Coleta(167, 28, -1, 1, 12, nullptr, nullptr),
    /* 2 */ Coleta(86, 13, -1, 1, 20, nullptr, nullptr),
    /* 3 */ Coleta(21, 26, -1, 8, 8, nullptr, nullptr),
    /* 4 */ Final(ExecutaCancelamentoPrivateLabel),
};
PassoFluxo cancelamentoPrivadoMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao),
    /* 3 */ Desvio(dadosCancelamentoPrivado),
};
PassoFluxo cancelamentoPrivadoDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 3 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeVerifica),
    /* 4 */ Desvio(dadosCancelamentoPrivado),
};
PassoFluxo cancelamentoPrivado[] = {
    /* 1 */ Chamada(SelecionaFuncao4),
    /* 2 */ Rotulo(1),
    /* 3 */ Menu(156, 0, nullptr),
    /* 4 */ Opcao(105, 30, -1, nullptr, nullptr, cancelamentoPrivadoMagnetico),
    /* 5 */ Opcao(108, 29, -1, HabilitacaoOpcaoServidor(OpcaoServidor::Digitado), nullptr,
                  cancelamentoPrivadoDigitado),
    /* 6 */ FimMenu(),
    /* 7 */ Final(RecusaOpcaoAusente),
};

// Function 200: the options the server's configuration record allows.
PassoFluxo cancelamento[] = {
    /* 1 */ Menu(155, 0, IniciaSelecaoCartao),
    /* 2 */ Opcao(33, 0, -1, HabilitacaoOpcaoServidor(OpcaoServidor::CancelamentoDebito), nullptr,
                  cancelamentoDebito),
    /* 3 */ Opcao(32, 0, -1, HabilitacaoOpcaoServidor(OpcaoServidor::CancelamentoCredito),
                  nullptr, cancelamentoCredito),
    /* 3a */ Opcao(35, 0, 202, HabilitacaoOpcaoServidor(OpcaoServidor::CancelamentoCredito),
                   SelecionaFuncaoValor, cancelamentoPreAutorizacao),
    /* 3b */ Opcao(31, 0, 203, HabilitacaoOpcaoServidor(OpcaoServidor::CancelamentoCredito),
                   SelecionaFuncaoValor, cancelamentoPreAutorizacao),
    /* 3c */ Opcao(9298, 0, -1, HabilitacaoOpcaoServidor(OpcaoServidor::CancelamentoCredito),
                   nullptr, cancelamentoPrivado),
    // The cheque guarantees given by Tecban, SPC Brasil and CDL POA.
    /* 3d */ OpcaoModulo(5639, 14, -1, EntradaMenuModulo::CancelamentoGarantiaChequeTecban),
    /* 3e */ OpcaoModulo(12289, 99, -1, EntradaMenuModulo::CancelamentoGarantiaChequeSpcBrasil),
    /* 3f */ OpcaoModulo(12547, 3300, -1, EntradaMenuModulo::CancelamentoGarantiaChequeCdlPoa),
    // The InfoCard sale and cheque guarantee.
    /* 3g */ OpcaoModulo(13573, 39, -1, EntradaMenuModulo::CancelamentoInfoCard),
    /* 3h */ OpcaoModulo(13571, 3041, -1, EntradaMenuModulo::CancelamentoChequeGarantiaInfoCard),
    /* 3i */ OpcaoModulo(5201, 3015, -1, EntradaMenuModulo::CancelamentoValeGas),
    /* 3j */ OpcaoModulo(9545, 3121, 161, EntradaMenuModulo::CancelamentoEMS),
    /* 3k */ OpcaoModulo(14084, 0, -1, EntradaMenuModulo::CancelamentoSaqueSoftway),
    /* 4 */ FimMenu(),
    /* 5 */ Final(ExibeTrnNaoHabilitada),
};

// ---- Management menu ----

PassoFluxo finalTesteComunicacao[] = {
    Final(ExecutaTesteComunicacao),
};

// The PIN-pad authoriser's password changed with the server: the authoriser code, the
// password, the new password twice (typed on the PIN pad); asked again from the code when
// the server says so.
int32_t ConsultaPinPadServidorPasso(PassoFluxo*) {
    const int32_t r = ConsultaPinPadServidor();
    return r == 0 ? RET_PROXIMO : r;
}
PassoFluxo trocaSenhaAutorizador[] = {
    /* 1 */ Rotulo(10),
    /* 2 */ Coleta(286, 256, -1, 1, 8, nullptr, nullptr),
    /* 3 */ Coleta(4685, 253, -1, 4, 8, nullptr, nullptr),
    /* 4 */ Coleta(4687, 254, -1, 4, 8, nullptr, nullptr),
    /* 5 */ Coleta(4688, 255, -1, 4, 8, nullptr, nullptr),
    /* 6 */ Chamada(ConsultaPinPadServidorPasso),
    /* 7 */ Final(nullptr),
};

extern PassoFluxo gerencialRecarga[];

// Function 110; the title is the version text. Modules join it at their entries.
PassoFluxo gerencial[] = {
    /* 1 */ Registro(PASSO_MENU_FIXO, 102, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr),
    /* 2 */ Opcao(153, 0, -1, nullptr, nullptr, finalTesteComunicacao),
    /* 3 */ Opcao(129, 0, -1, nullptr, nullptr, reimpressao),
    /* 4 */ Opcao(30, 0, -1, nullptr, nullptr, cancelamento),
    /* 4a */ OpcaoModulo(2084, 3205, -1, EntradaMenuModulo::GerencialRecarga),
    /* 4b */ OpcaoModulo(5892, 0, -1, EntradaMenuModulo::GerencialPinJogos),
    /* 4b1 */ OpcaoModulo(5894, 0, -1, EntradaMenuModulo::GerencialEPin),
    /* 4c */ OpcaoModulo(5208, 3015, -1, EntradaMenuModulo::GerencialValeGas),
    /* 4c1 */ OpcaoModulo(8529, 3206, -1, EntradaMenuModulo::GerencialSPTrans),
    /* 4d */ OpcaoModulo(8197, 3027, -1, EntradaMenuModulo::GerencialRedecard),
    /* 4d1 */ OpcaoModulo(1507, 0, -1, EntradaMenuModulo::GerencialCorrespondente),
    /* 4d2 */ OpcaoModulo(9312, 3084, -1, EntradaMenuModulo::GerencialFininvest),
    /* 4d3 */ OpcaoModulo(9479, 3104, -1, EntradaMenuModulo::GerencialEMS),
    /* 4d+ */ OpcaoModulo(6259, 0, -1, EntradaMenuModulo::OutrosCielo),
    // The Venezuelan networks and Platco, each behind its network switch.
    /* 4v1 */ OpcaoModulo(9987, 0, -1, EntradaMenuModulo::GerencialTotaisVenezuela),
    /* 4v2 */ OpcaoModulo(9986, 0, -1, EntradaMenuModulo::GerencialTotaisAPagarVenezuela),
    /* 4v3 */ OpcaoModulo(9985, 0, -1, EntradaMenuModulo::GerencialEstadoLoteProvincial),
    /* 4v4 */ OpcaoModulo(9996, 0, -1, EntradaMenuModulo::GerencialFechaLoteProvincial),
    /* 4v5 */ OpcaoModulo(10066, 0, -1, EntradaMenuModulo::GerencialFechaLoteBOD),
    /* 4v6 */ OpcaoModulo(10249, 0, -1, EntradaMenuModulo::GerencialFechaLoteMercantil),
    /* 4v7 */ OpcaoModulo(10241, 0, -1, EntradaMenuModulo::GerencialAjusteCompraMercantil),
    /* 4v8 */ OpcaoModulo(9989, 0, -1, EntradaMenuModulo::GerencialCancelamentoChequeProvincial),
    /* 4v9 */ OpcaoModulo(9988, 0, -1, EntradaMenuModulo::GerencialDevolucaoVenezuela),
    /* 4p1 */ OpcaoModulo(20999, 0, -1, EntradaMenuModulo::GerencialFechaLotePlatco),
    /* 4p2 */ OpcaoModulo(21000, 0, -1, EntradaMenuModulo::GerencialGorjetaPlatco),
    /* 4p3 */ OpcaoModulo(21001, 0, -1, EntradaMenuModulo::GerencialUltimaVendaPlatco),
    /* 4p4 */ OpcaoModulo(21003, 0, -1, EntradaMenuModulo::GerencialDevolucaoPlatco),
    /* 4d+ */ OpcaoModulo(14085, 0, -1, EntradaMenuModulo::SaldoSoftway),
    /* 4d+ */ OpcaoModulo(14086, 0, -1, EntradaMenuModulo::SaqueSoftway),
    /* 4e */ Opcao(2103, 0, -1, nullptr, nullptr, gerencialRecarga), // function 305
    /* 5 */ Opcao(4686, 0, -1, nullptr, nullptr, trocaSenhaAutorizador),
    /* 6 */ FimMenu(),
    /* 7 */ Final(ExibeTrnNaoHabilitada),
};

// ---- Top-up management ----

// The new operator password typed twice on the PIN pad, then stored.
PassoFluxo novaSenhaOperador[] = {
    /* 1 */ Coleta(2104, 330, -1, 1, 6, nullptr, nullptr),
    /* 2 */ Coleta(2105, 331, -1, 1, 6, nullptr, ConfirmaNovaSenhaOperador),
    /* 3 */ Final(GravaNovaSenhaOperador),
};
// A change asks for the current password first; a wrong one is asked again.
PassoFluxo alteracaoSenhaOperador[] = {
    /* 1 */ Coleta(2107, 332, -1, 1, 6, nullptr, nullptr),
    /* 2 */ Chamada(VerificaSenhaOperador),
    /* 3 */ Desvio(novaSenhaOperador),
};
// The report of a dated day of the top-up totals.
PassoFluxo relatorioRecarga[] = {
    /* 1 */ Registro(PASSO_MENU_DINAMICO, 2098, 0, 0, 0, 0, -1, nullptr,
                     MenuDatasRelatorioRecarga, nullptr, DefineDataRelatorioRecarga),
    /* 2 */ Final(EmiteRelatorioRecarga),
};
// Function 305: register the password while none is set, else change it; the report.
PassoFluxo gerencialRecarga[] = {
    /* 1 */ Chamada(DefineOpcoesSenhaOperador),
    /* 2 */ Registro(PASSO_MENU_FIXO, 2103, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr),
    /* 3 */ Opcao(2101, 0, -1, HabilitacaoCadastroSenha(), nullptr, novaSenhaOperador),
    /* 4 */ Opcao(2102, 0, -1, HabilitacaoAlteracaoSenha(), nullptr, alteracaoSenhaOperador),
    /* 5 */ Opcao(2100, 0, -1, nullptr, nullptr, relatorioRecarga),
    /* 6 */ FimMenu(),
    /* 7 */ Final(ExibeTrnNaoHabilitada),
};

// ---- Gift and bonus cards, card queries, mobile payment ----

// What follows the card read of these flows: the operation chosen by the head of the flow
// or by the option of its menu (Valor), one continuation per operation.
enum OperacaoCartao : int32_t {
    OP_NENHUMA,
    OP_GIFT_VENDA,
    OP_GIFT_SALDO,
    OP_GIFT_RECARGA,
    OP_GIFT_CANCELA_VENDA,
    OP_GIFT_CANCELA_RECARGA,
    OP_PRESENTE_CANCELA,
    OP_SALDO_DEBITO,
    OP_SALDO_CREDITO,
    OP_SALDO_DEBITO21,
    OP_CONSULTAS_CREDITO,
    OP_LIBERACAO_CREDITO,
    OP_DADOS_PRESENTE,
    OP_CELULAR_VISTA,
    OP_CELULAR_FORMA,
    OP_CELULAR_CANCELA,
    OP_CONTROLE_COMBUSTIVEL,
};
struct EstadoOperacaoCartao {
    int32_t operacao = OP_NENHUMA;
};
EstadoOperacaoCartao operacaoCartao;

int32_t DefineOperacaoCartao(PassoFluxo* passo) {
    operacaoCartao.operacao = passo ? passo->Valor : OP_NENHUMA;
    return RET_PROXIMO;
}
constexpr PassoFluxo Operacao(int32_t operacao) {
    return Registro(PASSO_CHAMADA, 0, 0, 0, 0, 0, operacao, nullptr, DefineOperacaoCartao,
                    nullptr);
}
constexpr PassoFluxo OpcaoOperacao(uint32_t mensagem, int32_t operacao, int32_t* habilitacao,
                                   PassoFluxo* proximo) {
    return Opcao(mensagem, 0, operacao, habilitacao, DefineOperacaoCartao, proximo);
}

// The cancelled transaction's value, document and date, then the request of the operation.
constexpr PassoFluxo ValorCancelado() {
    return Coleta(167, 28, -1, 1, 12, nullptr, nullptr);
}
constexpr PassoFluxo DocumentoCancelado() {
    return Coleta(86, 13, -1, 1, 20, nullptr, nullptr);
}
constexpr PassoFluxo DataCancelada() {
    return Coleta(21, 26, -1, 8, 8, nullptr, nullptr);
}

PassoFluxo giftVenda[] = {Senha(0), Final(ExecutaTrnGift)};
PassoFluxo giftSaldo[] = {Senha(0), Final(ExecutaConsultaSaldoGift)};
PassoFluxo giftRecarga[] = {
    Coleta(21075, 0, -1, 1, 12, nullptr, ValidaValorCampo),
    Senha(0),
    Final(ExecutaRecargaGift),
};
PassoFluxo giftCancelaVenda[] = {ValorCancelado(), DocumentoCancelado(), DataCancelada(),
                                 Final(ExecutaCancelamentoGift2)};
PassoFluxo giftCancelaRecarga[] = {ValorCancelado(), DocumentoCancelado(), DataCancelada(),
                                   Final(ExecutaCancelamentoGift4)};
PassoFluxo presenteCancela[] = {ValorCancelado(), DocumentoCancelado(), DataCancelada(),
                                Final(ExecutaCancelamentoCartaoPresente)};
PassoFluxo saldoDebito[] = {Senha(1), Final(ExecutaConsultaSaldoDebito)};
PassoFluxo saldoCredito[] = {Senha(0), Final(ExecutaConsultaSaldoCredito)};
PassoFluxo saldoDebito21[] = {Senha(1), Final(ExecutaConsultaSaldoDebito21)};
PassoFluxo consultasCredito[] = {Senha(0), Final(ExecutaConsultasCredito)};
PassoFluxo liberacaoCredito[] = {Senha(0), Final(ExecutaConsultaLiberacaoCredito)};
PassoFluxo dadosPresente[] = {Final(ConsultaDadosCartaoPresente)};
// Fuel control by card: the PIN as the card's kind asks (the server marks it debit or
// credit), then the fuel-control transaction.
int32_t SenhaControleCombustivel(PassoFluxo* passo) {
    PassoFluxo senha = *passo;
    senha.Valor = DiretivasColeta().CartaoTipo6 ? 1 : 0;
    return ExecutaPassoSenha(&senha);
}
PassoFluxo controleCombustivel[] = {
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 4, 8, 0, nullptr, SenhaControleCombustivel,
             nullptr),
    Final(ExecutaControleCombustivel),
};
// Mobile payment at sight: payment form 0, then the sale by modality.
PassoFluxo celularVista[] = {
    Registro(PASSO_CHAMADA, 0, 1, 0, 0, 0, 0, nullptr, ArmazenaValorPasso, nullptr),
    Senha(0),
    Final(ExecutaTrnVendaPorModalidade),
};

PassoFluxo* ContinuacaoOperacao(int32_t operacao) {
    switch (operacao) {
    case OP_GIFT_VENDA: return giftVenda;
    case OP_GIFT_SALDO: return giftSaldo;
    case OP_GIFT_RECARGA: return giftRecarga;
    case OP_GIFT_CANCELA_VENDA: return giftCancelaVenda;
    case OP_GIFT_CANCELA_RECARGA: return giftCancelaRecarga;
    case OP_PRESENTE_CANCELA: return presenteCancela;
    case OP_SALDO_DEBITO: return saldoDebito;
    case OP_SALDO_CREDITO: return saldoCredito;
    case OP_SALDO_DEBITO21: return saldoDebito21;
    case OP_CONSULTAS_CREDITO: return consultasCredito;
    case OP_LIBERACAO_CREDITO: return liberacaoCredito;
    case OP_DADOS_PRESENTE: return dadosPresente;
    case OP_CELULAR_VISTA: return celularVista;
    case OP_CELULAR_FORMA: return formaPagamentoCartao;
    case OP_CELULAR_CANCELA: return dadosCancelamento;
    case OP_CONTROLE_COMBUSTIVEL: return controleCombustivel;
    default: return recusaRede;
    }
}
int32_t DesviaOperacaoCartao(PassoFluxo* passo) {
    passo->Proximo = ContinuacaoOperacao(operacaoCartao.operacao);
    return RET_DESVIA;
}

// The card of these flows, read or typed, and its consultation.
PassoFluxo operacaoMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao),
    /* 3 */ ChamadaDesvio(DesviaOperacaoCartao, nullptr),
};
PassoFluxo operacaoDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Chamada(VerificaCartaoDigitadoPermitido),
    /* 3 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 4 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeConsulta),
    /* 5 */ ChamadaDesvio(DesviaOperacaoCartao, nullptr),
};
PassoFluxo entradaOperacao[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(156, 0, PreparaEntradaCartao),
    /* 3 */ Opcao(105, 30, -1, nullptr, nullptr, operacaoMagnetico),
    /* 4 */ Opcao(108, 29, -1, &entradaDigitada.habilitada, nullptr, operacaoDigitado),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};

// The mobile number stands for the card number.
PassoFluxo celular[] = {
    /* 1 */ Coleta(152, 14, -1, 10, 11, nullptr, ValidaTelefone),
    /* 2 */ Chamada(ExecutaConsultaTransacao),
    /* 3 */ ChamadaDesvio(DesviaOperacaoCartao, nullptr),
};

// Heads of the flows that are one operation on one card: two records each.
enum CabecaOperacao : int32_t {
    CAB_SALDO_DEBITO21,  // 601, 668
    CAB_CONSULTAS,       // 602, 680
    CAB_LIBERACAO,       // 671
    CAB_SALDO_DEBITO,    // 667
    CAB_DADOS_PRESENTE,  // 669
    CAB_GIFT_SALDO,      // 670
    CAB_SALDO_CREDITO,   // 672
    CAB_CELULAR_VISTA,   // 10, 11
    CAB_CELULAR_CANCELA, // 701
    CAB_CONTROLE_COMBUSTIVEL, // 605
};
PassoFluxo cabecasOperacao[] = {
    Operacao(OP_SALDO_DEBITO21),    Desvio(entradaOperacao),
    Operacao(OP_CONSULTAS_CREDITO), Desvio(entradaOperacao),
    Operacao(OP_LIBERACAO_CREDITO), Desvio(entradaOperacao),
    Operacao(OP_SALDO_DEBITO),      Desvio(entradaOperacao),
    Operacao(OP_DADOS_PRESENTE),    Desvio(entradaOperacao),
    Operacao(OP_GIFT_SALDO),        Desvio(entradaOperacao),
    Operacao(OP_SALDO_CREDITO),     Desvio(entradaOperacao),
    Operacao(OP_CELULAR_VISTA),     Desvio(celular),
    Operacao(OP_CELULAR_CANCELA),   Desvio(celular),
    Operacao(OP_CONTROLE_COMBUSTIVEL), Desvio(entradaOperacao),
};
// Function 15 and the payment-form menu's "Cartao Gift".
PassoFluxo cartaoGift[] = {Operacao(OP_GIFT_VENDA), Desvio(entradaOperacao)};
// Function 700 and the payment-form menu's "Paggo".
PassoFluxo pagamentoCelularForma[] = {Operacao(OP_CELULAR_FORMA), Desvio(celular)};

PassoFluxo* Cabeca(CabecaOperacao c) {
    return &cabecasOperacao[2 * static_cast<int32_t>(c)];
}

// Function 600: the balance query menu.
PassoFluxo consultaSaldo[] = {
    /* 1 */ Menu(240, 0, IniciaSelecaoCartao),
    /* 2 */ OpcaoOperacao(229, OP_SALDO_DEBITO, HabilitacaoOpcaoServidor(OpcaoServidor::Debito),
                          entradaOperacao),
    /* 3 */ OpcaoOperacao(227, OP_SALDO_CREDITO,
                          HabilitacaoOpcaoServidor(OpcaoServidor::Credito), entradaOperacao),
    /* 4 */ OpcaoOperacao(21073, OP_GIFT_SALDO, Flag(Ajustes().permiteTrnCartaoGift),
                          entradaOperacao),
    /* 5 */ FimMenu(),
    /* 6 */ Final(ExibeTrnNaoHabilitada),
};

// Functions 152 and 264: the gift-card management menu.
PassoFluxo gerencialGift[] = {
    /* 1 */ Menu(21074, 0, IniciaSelecaoCartao),
    /* 2 */ OpcaoOperacao(21073, OP_GIFT_SALDO, Flag(Ajustes().permiteTrnCartaoGift),
                          entradaOperacao),
    /* 3 */ OpcaoOperacao(21077, OP_GIFT_RECARGA, Flag(Ajustes().permiteTrnCartaoGift),
                          entradaOperacao),
    /* 4 */ FimMenu(),
    /* 5 */ Final(ExibeTrnNaoHabilitada),
};

// Functions 213 and 257: the gift-card cancellation menu.
PassoFluxo cancelamentoGift[] = {
    /* 1 */ Menu(21079, 0, IniciaSelecaoCartao),
    /* 2 */ OpcaoOperacao(21080, OP_GIFT_CANCELA_VENDA, Flag(Ajustes().permiteTrnCartaoGift),
                          entradaOperacao),
    /* 3 */ OpcaoOperacao(21081, OP_GIFT_CANCELA_RECARGA, Flag(Ajustes().permiteTrnCartaoGift),
                          entradaOperacao),
    /* 4 */ OpcaoOperacao(199, OP_PRESENTE_CANCELA, Flag(Ajustes().permiteVendaCartaoPresente),
                          entradaOperacao),
    /* 5 */ FimMenu(),
    /* 6 */ Final(ExibeTrnNaoHabilitada),
};

// Bonus and gift cards (network 112): the consultation checks the card kind; then the sale of
// the kind chosen, or, with no kind, the gift-card data kept for the later gift-card sale.
int32_t ValidaValidadeCartaoPresente(PassoFluxo* passo) {
    const int32_t r = ValidaValidade(passo);
    return r != RET_PROXIMO ? r : ConsultaCartaoPresente(passo);
}
PassoFluxo vendaBonus[] = {
    Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    Senha(0),
    Final(IniciaCartaoBonus),
};
PassoFluxo vendaPresente[] = {
    Chamada(ConfirmaValorPinPad, Flag(Ajustes().confirmarValorPinPad)),
    Senha(0),
    Final(IniciaCartaoPresente),
};
PassoFluxo dadosVendaPresente[] = {
    Chamada(ConsultaDadosCartaoPresente),
    Final(DefineDadosCartaoPresente),
};
int32_t DesviaVendaCartaoPresente(PassoFluxo* passo) {
    switch (ObtemTipoCartaoPresente()) {
    case 2: passo->Proximo = vendaBonus; break;
    case 3: passo->Proximo = vendaPresente; break;
    default: passo->Proximo = dadosVendaPresente; break;
    }
    return RET_DESVIA;
}
PassoFluxo presenteMagnetico[] = {
    /* 1 */ Rotulo(9),
    /* 2 */ Coleta(0, 7, -1, 0, 39, nullptr, ConsultaCartaoPresente),
    /* 3 */ ChamadaDesvio(DesviaVendaCartaoPresente, nullptr),
};
PassoFluxo presenteDigitado[] = {
    /* 1 */ Rotulo(13),
    /* 2 */ Chamada(VerificaCartaoDigitadoPermitido),
    /* 3 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 4 */ Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidadeCartaoPresente),
    /* 5 */ ChamadaDesvio(DesviaVendaCartaoPresente, nullptr),
};
// Functions 151 and 263 (gift-card sale data), 260 (bonus card), 262 (gift card).
PassoFluxo menuCartaoPresente[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(238, 0, PreparaEntradaCartao),
    /* 3 */ Opcao(105, 30, -1, nullptr, nullptr, presenteMagnetico),
    /* 4 */ Opcao(108, 29, -1, &entradaDigitada.habilitada, nullptr, presenteDigitado),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};
PassoFluxo menuCartaoBonus[] = {
    /* 1 */ Chamada(DefineCartaoBonus),
    /* 2 */ Rotulo(1),
    /* 3 */ Menu(237, 0, PreparaEntradaCartao),
    /* 4 */ Opcao(105, 30, -1, nullptr, nullptr, presenteMagnetico),
    /* 5 */ Opcao(108, 29, -1, &entradaDigitada.habilitada, nullptr, presenteDigitado),
    /* 6 */ FimMenu(),
    /* 7 */ Final(RecusaOpcaoAusente),
};
PassoFluxo vendaCartaoPresente[] = {
    /* 1 */ Chamada(DefineCartaoPresente),
    /* 2 */ Desvio(menuCartaoPresente),
};
// Function 251: the value, then the gift card.
PassoFluxo valorCartaoPresente[] = {
    /* 1 */ Coleta(190, 0, -1, 1, 12, nullptr, ValidaValorCampo),
    /* 2 */ Desvio(menuCartaoPresente),
};

// Function 6: debit with the account type, the service fee and the withdrawal.
PassoFluxo debitoTipoConta[] = {
    /* 1 */ Chamada(IniciaFluxoDebito),
    /* 2 */ Menu(241, 249, nullptr),
    /* 3 */ Opcao(321, 0, 1, nullptr, nullptr, nullptr),
    /* 4 */ Opcao(322, 0, 2, nullptr, nullptr, nullptr),
    /* 5 */ FimMenu(),
    /* 6 */ Coleta(309, 18, -1, 0, 12, nullptr, nullptr),
    /* 7 */ Coleta(246, 2, -1, 0, 12, nullptr, nullptr),
    /* 8 */ Desvio(entradaDebito),
};

// Function 100: the card number typed or read from a bar code, then the CPF.
PassoFluxo cpfCartao[] = {
    /* 1 */ Coleta(115, 5, -1, 11, 11, nullptr, ValidaCPFPasso),
    /* 2 */ Chamada(ExecutaConsultaTransacao),
    /* 3 */ Desvio(formaPagamentoCartao),
};
PassoFluxo numeroCartaoCpf[] = {
    /* 1 */ Coleta(114, 14, 512, 13, 21, nullptr, ValidaNumeroCartao),
    /* 2 */ Desvio(cpfCartao),
};
PassoFluxo barrasCartaoCpf[] = {
    /* 1 */ Coleta(296, 14, -1, 9, 21, nullptr, ValidaNumeroCartao),
    /* 2 */ Desvio(cpfCartao),
};
PassoFluxo cartaoOuBarrasCpf[] = {
    /* 1 */ Rotulo(1),
    /* 2 */ Menu(157, 0, IniciaSelecaoCartao),
    /* 3 */ Opcao(108, 29, -1, nullptr, nullptr, numeroCartaoCpf),
    // Code 29 as the typed entry: function 100 enables only codes 24 to 29 and 3261.
    /* 4 */ Opcao(296, 29, -1, nullptr, nullptr, barrasCartaoCpf),
    /* 5 */ FimMenu(),
    /* 6 */ Final(RecusaOpcaoAusente),
};

// Function 8: Parcele Mais on the debit card.
PassoFluxo parceleMaisDebito[] = {
    /* 1 */ Chamada(IniciaFluxoParceleMais),
    /* 2 */ Desvio(entradaDebito),
};

} // namespace

PassoFluxo* FluxoParceleMais() {
    return parceleMaisDebito;
}
PassoFluxo* FluxoCartaoGift() {
    return cartaoGift;
}
PassoFluxo* FluxoGerencialGift() {
    return gerencialGift;
}
PassoFluxo* FluxoCancelamentoGift() {
    return cancelamentoGift;
}
PassoFluxo* FluxoMenuCartaoPresente() {
    return menuCartaoPresente;
}
PassoFluxo* FluxoCartaoBonus() {
    return menuCartaoBonus;
}
PassoFluxo* FluxoVendaCartaoPresente() {
    return vendaCartaoPresente;
}
PassoFluxo* FluxoValorCartaoPresente() {
    return valorCartaoPresente;
}
PassoFluxo* FluxoConsultaSaldo() {
    return consultaSaldo;
}
PassoFluxo* FluxoConsultaSaldoDebito() {
    return Cabeca(CAB_SALDO_DEBITO21);
}
PassoFluxo* FluxoConsultasCredito() {
    return Cabeca(CAB_CONSULTAS);
}
PassoFluxo* FluxoConsultaLiberacaoCredito() {
    return Cabeca(CAB_LIBERACAO);
}
PassoFluxo* FluxoConsultaSaldoDebitoCartao() {
    return Cabeca(CAB_SALDO_DEBITO);
}
PassoFluxo* FluxoConsultaDadosCartaoPresente() {
    return Cabeca(CAB_DADOS_PRESENTE);
}
PassoFluxo* FluxoConsultaSaldoGift() {
    return Cabeca(CAB_GIFT_SALDO);
}
PassoFluxo* FluxoConsultaSaldoCredito() {
    return Cabeca(CAB_SALDO_CREDITO);
}
PassoFluxo* FluxoPagamentoCelular() {
    return Cabeca(CAB_CELULAR_VISTA);
}
PassoFluxo* FluxoPagamentoCelularForma() {
    return pagamentoCelularForma;
}
PassoFluxo* FluxoCancelamentoCelular() {
    return Cabeca(CAB_CELULAR_CANCELA);
}
PassoFluxo* FluxoDebitoTipoConta() {
    return debitoTipoConta;
}
PassoFluxo* FluxoCartaoOuBarrasCpf() {
    return cartaoOuBarrasCpf;
}
PassoFluxo* FluxoCartaoCombustivel() {
    return cartaoCombustivel;
}
PassoFluxo* FluxoVendaMenuServico92() {
    return vendaMenuServico92;
}
PassoFluxo* FluxoCancelamentoServico92() {
    return cancelamentoServico92;
}
PassoFluxo* FluxoListaProdutosServico92() {
    return listaProdutosServico92;
}
PassoFluxo* FluxoDadosProdutosServico92() {
    return dadosProdutosServico92;
}
PassoFluxo* FluxoVendaHostServico92() {
    return vendaHostServico92;
}
PassoFluxo* FluxoSaqueIbi() {
    return entradaIbi;
}
PassoFluxo* FluxoControleCombustivel() {
    return Cabeca(CAB_CONTROLE_COMBUSTIVEL);
}
int32_t ExecutaSelecaoProdutosServico92(const ChamadaFuncao&) {
    const int32_t r = InterpretaFluxo(listaProdutosServico92);
    return r == 0 ? InterpretaFluxo(selecaoProdutosServico92) : r;
}

int32_t RetomaFluxoInterrompido() {
    const int32_t ponto = ObtemPassoInterrompido();
    for (PassoFluxo* f :
         {finalCredito, finalDebitoVista, preDatadoDebito, parceladoDebito, cdcDebito})
        for (PassoFluxo* p = f; (p->Tipo & 0xFFu) != PASSO_FIM; ++p)
            if (p->Funcao == DesviaSeOpcaoRecarga && p->Valor == ponto)
                return InterpretaFluxo(p + 1);
    return -100;
}

PassoFluxo* FluxoGerencialRecarga() {
    return gerencialRecarga;
}
PassoFluxo* FluxoCancelamento() {
    return cancelamento;
}
PassoFluxo* FluxoCancelamentoDebito() {
    return cancelamentoDebito;
}
PassoFluxo* FluxoCancelamentoCredito() {
    return cancelamentoCredito;
}
PassoFluxo* FluxoCancelamentoPorCartao() {
    return cancelamentoPorCartao;
}
PassoFluxo* FluxoCancelamentoPreAutorizacao() {
    return cancelamentoPreAutorizacao;
}
PassoFluxo* FluxoCancelamentoCombustivel() {
    return cancelamentoCombustivel;
}
PassoFluxo* FluxoPreAutorizacao() {
    return preAutorizacao;
}
PassoFluxo* FluxoGerencial() {
    return gerencial;
}
PassoFluxo* FluxoReimpressao() {
    return reimpressao;
}
PassoFluxo* FluxoUltimoComprovante() {
    return ultimoComprovante;
}
PassoFluxo* FluxoFuncao999() {
    return funcao999;
}

PassoFluxo* FluxoFormaPagamento() {
    return formaPagamento;
}
PassoFluxo* FluxoTipoCartaoCredito() {
    return tipoCartaoCredito;
}
PassoFluxo* FluxoTipoCartaoDebito() {
    return tipoCartaoDebito;
}
PassoFluxo* FluxoEntradaCartaoCredito() {
    return &entradaCartao[0];
}
PassoFluxo* FluxoEntradaCartaoPrivado() {
    return &entradaCartao[11];
}
PassoFluxo* FluxoEntradaCartaoDebito() {
    return entradaDebito;
}
PassoFluxo* FluxoCartaoSemContato() {
    return cartaoSemContato;
}
PassoFluxo* FluxoCartaoMagnetico() {
    return cartaoMagnetico;
}
PassoFluxo* FluxoCartaoDigitado() {
    return cartaoDigitado;
}
PassoFluxo* FluxoCartaoDigitadoDebito() {
    return cartaoDigitadoDebito;
}
PassoFluxo OpcaoModulo(uint32_t mensagem, int32_t tipoCampo, int32_t valor,
                       EntradaMenuModulo e) {
    return fluxo::Registro(PASSO_OPCAO, mensagem, static_cast<int32_t>(e), tipoCampo, 0, 0, valor,
                           HabilitacaoEntradaMenuModulo(e), EntraMenuModulo, nullptr);
}
PassoFluxo* FluxoFinalCredito() {
    return finalCredito;
}
PassoFluxo* FluxoFormaPagamentoCartao() {
    return formaPagamentoCartao;
}
PassoFluxo* FluxoPlanoCredito() {
    return planoCredito;
}
PassoFluxo* FluxoFormaPagamentoDebito() {
    return formaPagamentoDebito;
}

int32_t DesviaFluxoAutomacao(PassoFluxo*) {
    const ParametrosChamada& p = ParametrosChamadaAtual();
    const int32_t rede = ObtemCodigoRede();
    for (int32_t i = 0; i < p.quantidadeFluxosAutomacao && i < kMaximoListaRedes; ++i)
        if (p.fluxosAutomacao[i] == rede) return RET_DESVIA;
    return RET_PROXIMO;
}

void InicializaFluxosNavro() {
    LigaRedes(cartaoMagnetico);
    LigaRedes(cartaoDigitado);
    LigaRedes(cartaoDigitadoDebito);
    LigaRedes(cancelamentoCreditoMagnetico);
    LigaRedes(cancelamentoCreditoDigitado);
    LigaRedes(cancelamentoDebitoMagnetico);
    LigaRedes(cancelamentoDebitoDigitado);
    LigaRedes(formaPagamentoCartao);
    LigaRedes(simulacaoCdcDebito);
    LigaRedes(preAutorizacaoMagnetico);
    LigaRedes(preAutorizacaoDigitado);
    LigaRedes(cancelamentoPreAutorizacaoMagnetico);
    LigaRedes(cancelamentoPreAutorizacaoDigitado);
    RegistraMenuOpcoesGeradas(formaPagamento, REGISTROS_FORMA_PAGAMENTO, 0);
    RegistraMenuOpcoesGeradas(planosParceleMais, REGISTROS_PLANOS_PARCELE_MAIS, 1);
}
