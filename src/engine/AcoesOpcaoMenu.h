// Menu-option actions: the small step functions that leave the marks of the operator's
// choices (function, network, instalments, PIN capture, card kind, consultation options)
// for the later steps, the card consultation and the request builders. The marks are
// transaction attributes, reset at the start of every function (ReiniciaAcoesOpcaoMenu).
// The network code of the transaction itself stays with the field store (CodigoRede).
#pragma once
#include <cstdint>

struct PassoFluxo;

// Enable flags (Habilitacao of step records) that the actions set; their addresses stay
// valid. The actions also write flags of the server's collection directives
// (engine/DiretivasColeta.h): the account-type menu and its options, the payment-plan steps
// and the four pre-authorisation flags.
enum class HabilitacaoAcao {
    ColetaParcelas,                // instalment-count step: 0 single payment, 1 instalments
    ColetaCodigoSeguranca,         // security-code step of the card flows
    ModoConfirmacaoPreAutorizacao, // the function confirms a pre-authorisation
    DesvioCancelamentoParceiro,    // credit cancellation straight to the magnetic read
    ColetaDadosCDC,                // payment-plan code and CDC kind from the host
};
int32_t* HabilitacaoAcaoMenu(HabilitacaoAcao habilitacao);

// Consultation permissions A to D: without them the card consultation ignores the
// permissions 65 to 68 of its permission record.
enum class PermissaoConsulta { A, B, C, D };
int32_t ObtemPermissaoConsulta(PermissaoConsulta permissao);
void DefinePermissaoConsulta(PermissaoConsulta permissao, int32_t ativa);
void HabilitaOpcoesAC();
void HabilitaOpcoesBD();

// Network or service number of the first request field when no destination override is
// set; -1 none.
int32_t ObtemRedeRequisicao();
// RedeRequisicao := tipo (service modules).
void DefineTipoTransacao(int32_t tipo);

// Text sent as "CODMENU:" in the card consultation ("" none).
const char* ObtemCodigoMenuConsulta();

// PIN capture: the flag and the character sent to the server ('0' off, '1' on, or what the
// card consultation kept).
int32_t ObtemCapturaSenha();
char ObtemCaracterCapturaSenha();
// Flag on unless the character is '0'; the character kept as it is.
void DefineCapturaSenha(char caracter);

// Three digits sent with chip processing; "000" at every function start.
const char* ObtemCodigoProcessamento();
// "%03d" of codigo (0 to 999; other values give "000").
void DefineCodigoProcessamento(int32_t codigo);

// 2 bonus card, 3 gift card, 0 none.
int32_t ObtemTipoCartaoPresente();
// Card-kind request flags.
int32_t ObtemCartaoPrePago();        // requests carry "TCARTAO:1"
int32_t ObtemCartaoVirtual();        // requests carry "TCARTAO:8"
int32_t ObtemConsultaAlternativa();  // the card consultation carries "TRN:6"

// Services of parts that are not always present. An empty entry: no payment-type table
// (AplicaConfiguracaoSenhaRede changes nothing) and no card read by the shared PIN-pad
// library (card type 0).
struct ServicosAcoesMenu {
    // The text of the payment-type table entry of that name, or nullptr.
    const char* (*entradaTabelaTipoPagamento)(const char* nome);
    // Card type of the last shared PIN-pad read (0 stripe, above 0 chip).
    int32_t (*tipoCartaoUltimaLeitura)();
};
void DefineServicosAcoesMenu(const ServicosAcoesMenu& servicos);

// Step functions (step record in, RetornoPasso out; RET_PROXIMO unless said otherwise).
int32_t DefineAVista(PassoFluxo* passo);
int32_t DefineParcelado(PassoFluxo* passo);
int32_t SelecionaFuncao2(PassoFluxo* passo);
int32_t SelecionaFuncao3(PassoFluxo* passo);
int32_t SelecionaFuncao4(PassoFluxo* passo);
int32_t SelecionaFuncaoValor(PassoFluxo* passo);
int32_t SelecionaFuncao4Alternativa(PassoFluxo* passo);
// Title of the card-type and payment-form menus: the card choice starts afresh. -4 when
// memory is exhausted.
int32_t IniciaSelecaoCartao(PassoFluxo* passo);
int32_t ZeraCodigoProcessamento(PassoFluxo* passo);
// Title of the credit flows' payment-form menus: in pre-authorisation confirmation mode the
// options that do not apply to it are switched off.
int32_t LimpaOpcoesPreAutorizacao(PassoFluxo* passo);
// The step's slot := its Valor in decimal; -4 when memory is exhausted.
int32_t ArmazenaValorPasso(PassoFluxo* passo);
int32_t AplicaConfiguracaoSenhaRede(PassoFluxo* passo);
int32_t DesligaCapturaSenha(PassoFluxo* passo);
int32_t DesligaCapturaSenhaFlag(PassoFluxo* passo);
int32_t SelecionaRedeValor(PassoFluxo* passo);
int32_t SelecionaRedeCampo(PassoFluxo* passo);
int32_t SelecionaRede174(PassoFluxo* passo);
int32_t SelecionaRede138(PassoFluxo* passo);
int32_t SelecionaRede178(PassoFluxo* passo);
int32_t SelecionaTipo163(PassoFluxo* passo);
int32_t SelecionaTipo173(PassoFluxo* passo);
int32_t SelecionaTipo195(PassoFluxo* passo);
int32_t SelecionaCartaoVirtual(PassoFluxo* passo);
int32_t SelecionaCartaoPrePago(PassoFluxo* passo);
int32_t SelecionaCreditoCDC(PassoFluxo* passo);
int32_t SelecionaParceladoPlano(PassoFluxo* passo);
int32_t MenuConsulta6(PassoFluxo* passo);
int32_t MenuConsulta6D(PassoFluxo* passo);
int32_t MenuConsulta6BD(PassoFluxo* passo);
int32_t MenuConsulta6Ciclos(PassoFluxo* passo);
int32_t MenuConsulta6CiclosAC(PassoFluxo* passo);
int32_t MenuConsulta5(PassoFluxo* passo);
int32_t DefineCartaoBonus(PassoFluxo* passo);
int32_t DefineCartaoPresente(PassoFluxo* passo);
int32_t DefineConfirmacaoPreAutorizacao(PassoFluxo* passo);
int32_t AjustaCodigoSegurancaPreAutorizacao(PassoFluxo* passo);

// Value checks of value and number fields: RET_PROXIMO, or message 2 / 269 with command 22
// and RET_REPETE.
int32_t ValidaValorCampo(PassoFluxo* passo);
int32_t ValidaNumeroCampo(PassoFluxo* passo);

// Start of every function: every attribute back to its default.
void ReiniciaAcoesOpcaoMenu();
