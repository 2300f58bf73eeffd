// Step functions shared by the card payment flows: the card consultation with the host's
// diversion, the operation check of the network, the checks of the typed card number,
// expiry, last four digits and security code, the instalment checks, the confirmations on
// the PIN pad and the PIN step. Unless said otherwise each answers RET_PROXIMO, or shows
// its message with command 22 and answers RET_REPETE so that the field is asked again.
#pragma once
#include <cstdint>

struct PassoFluxo;

// Enable of the customer identity-card step (networks 129 and 143).
int32_t* HabilitacaoCedulaIdentidade();

// Card consultation steps.
int32_t ExecutaConsultaTransacao(PassoFluxo* passo);
// A new card was read or typed: the consultation answered for the one before is not its.
void EsqueceCartaoConsultado();
// The card read stands as consulted (a module that takes the card over after the host's
// decision): the diverted consultation goes straight on.
void MarcaCartaoConsultado();
int32_t ConsultaCartaoDebito(PassoFluxo* passo);
int32_t ConsultaCartaoCredito(PassoFluxo* passo);
int32_t ConsultaFuncao2(PassoFluxo* passo);
int32_t ConsultaFuncao3(PassoFluxo* passo);
int32_t ConsultaCartaoCpf(PassoFluxo* passo);
int32_t ConsultaCartaoPresente(PassoFluxo* passo);
int32_t VerificaOperacaoPermitida(PassoFluxo* passo);
int32_t ConsultaVerificaOperacao(PassoFluxo* passo);
// Consultations of the pre-authorisation paths: -3 (message 164) unless the consultation
// enabled the path; network 125 passes.
int32_t ConsultaCartaoSemPreAutorizacao(PassoFluxo* passo);
int32_t ConsultaCartaoVerificaPreAutorizacao(PassoFluxo* passo);

// Card-data checks.
int32_t ValidaNumeroCartao(PassoFluxo* passo);
int32_t ValidaValidade(PassoFluxo* passo);
int32_t ValidaValidadeConsulta(PassoFluxo* passo);
int32_t ValidaValidadeConsultaDebito(PassoFluxo* passo);
int32_t ValidaValidadeVerifica(PassoFluxo* passo);
int32_t ValidaValidadeSemPreAutorizacao(PassoFluxo* passo);
int32_t ValidaValidadeVerificaPreAutorizacao(PassoFluxo* passo);
int32_t ValidaFinalCartao(PassoFluxo* passo);
int32_t ValidaCodigoSeguranca(PassoFluxo* passo);

// Typed entry: 1 when the function code is listed in [Geral] ModalidadesPermiteDigitado
// (whole numbers separated by ';'), or is 2 under [Geral] PermiteDebitoDigitado.
int32_t PermiteCartaoDigitado(int32_t codigoFuncao);
// Head of the typed-card sub-flows: RET_PROXIMO_SEM_REGISTRO when typed entry is allowed
// for the running function, else -2.
int32_t VerificaCartaoDigitadoPermitido(PassoFluxo* passo);

// Instalments.
int32_t ValidaParcelas(PassoFluxo* passo);
int32_t ValidaParcelasOpcional(PassoFluxo* passo);
// As ValidaParcelas, within the limits of the plan instalments.
int32_t ValidaParcelasPlano(PassoFluxo* passo);
int32_t ValidaNumeroPositivo(PassoFluxo* passo);
// Confirmations on the PIN pad: RET_PROXIMO on yes (1), -2 aborted, -6 any other answer.
int32_t ConfirmaParcelasPinPad(PassoFluxo* passo);
int32_t ConfirmaValorPinPad(PassoFluxo* passo);

int32_t AtualizaOrigemValor(PassoFluxo* passo);

// The PIN read of the card flows into the step's slot, with the operator's and the
// customer's texts: RET_PROXIMO (also when no PIN is due), or the read's failure.
int32_t LeSenhaCartaoPasso(PassoFluxo* passo, const char* mensagemOperador,
                           const char* mensagemCliente);

// Start of every function.
void ReiniciaPassosCartao();

// The consultation step, then the check of the operation allowed.
int32_t ExecutaConsultaCartaoPermitida(PassoFluxo* passo);
