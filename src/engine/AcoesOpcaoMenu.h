// Menu-option actions: the small step functions that leave the marks of the operator's
// choices (function, network, instalments, PIN capture, card kind, consultation options)
// for the later steps, the card consultation and the request builders. The marks are
// transaction attributes, reset at the start of every function (ReiniciaAcoesOpcaoMenu).
// The network code of the transaction itself stays with the field store (CodigoRede).
#pragma once
#include "session/AtributosTransacao.h"

#include <cstdint>

struct PassoFluxo;

// The transaction attributes the actions set, and their enable flags:
// session/AtributosTransacao.h.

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
// The bonus (2) or gift (3) card kind, then the card payment request; its result.
int32_t IniciaCartaoBonus(PassoFluxo* passo);
int32_t IniciaCartaoPresente(PassoFluxo* passo);
int32_t DefineConfirmacaoPreAutorizacao(PassoFluxo* passo);
int32_t AjustaCodigoSegurancaPreAutorizacao(PassoFluxo* passo);

// Value checks of value and number fields: RET_PROXIMO, or message 2 / 269 with command 22
// and RET_REPETE.
int32_t ValidaValorCampo(PassoFluxo* passo);
int32_t ValidaNumeroCampo(PassoFluxo* passo);

// Start of every function: every attribute back to its default.
void ReiniciaAcoesOpcaoMenu();
