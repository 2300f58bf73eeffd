// Field validators: step functions of collection steps that check a typed date, document,
// telephone or value before the flow goes on. A refusal shows its message with command 22
// and answers RET_REPETE, so the same field is asked again (value checks of the amount end
// the flow with -41 instead). Dates are typed DDMMAAAA and compared as AAAAMMDD text with
// today's local date. Some checks also normalise the field, switch later steps on or off,
// or hand the accepted date to the host.
#pragma once
#include "session/AtributosTransacao.h"

#include <cstdint>

struct PassoFluxo;

// Enable flags (Habilitacao of step records) that the validators set; their addresses stay
// valid. The validators also write flags of the server's collection directives
// (engine/DiretivasColeta.h): the down payment, the first-instalment date and the
// telephone steps.
enum class HabilitacaoValidador {
    IntervaloParcelas,     // interval between instalments (message 104, slot 23)
    NumeroDocumento,       // document number (message 69, slot 5)
    MesFechado,            // "Mes fechado?" (message 106, slot 24)
    PrimeiraParcelaVista,  // "Primeira Parcela a Vista?" (message 124, slot 29)
};
int32_t* HabilitacaoValidacao(HabilitacaoValidador habilitacao);

// The limits of the card consultation (LimitesConsulta): session/AtributosTransacao.h.
// The largest interval between instalments the server allows (set at connection; kept
// from one function to the next).
void DefineIntervaloMaximoParcelas(int32_t dias);

// Dates (message 75 "Data Invalida" unless said otherwise).
int32_t ValidaDataPassada(PassoFluxo* passo);
int32_t ValidaDataAteHojeCampo(PassoFluxo* passo);
int32_t ValidaDataFutura(PassoFluxo* passo);
// An 8-character DDMMAAAA date: 0 when it is valid and not later than today, else message 75
// and 1.
int32_t ValidaDataAteHoje(const char* data);
int32_t ValidaDataReceita(PassoFluxo* passo);
int32_t ValidaDataVencimentoPagamento(PassoFluxo* passo);
int32_t ValidaDataPrimeiraParcela(PassoFluxo* passo);
int32_t ValidaDataPrimeiraParcelaOpcional(PassoFluxo* passo);
int32_t ValidaDataTransacao(PassoFluxo* passo);
int32_t ValidaDataPreDatado(PassoFluxo* passo);
int32_t DefineDataPreDatado(PassoFluxo* passo);
int32_t DefineDataParcela(PassoFluxo* passo);

int32_t ValidaHora(PassoFluxo* passo);

// Documents and codes.
int32_t ValidaCedulaIdentidade(PassoFluxo* passo);
int32_t ValidaTipoConta(PassoFluxo* passo);
int32_t ValidaTipoDocumento(PassoFluxo* passo);
int32_t ValidaTipoDocumentoND(PassoFluxo* passo);
int32_t ValidaCep(PassoFluxo* passo);
int32_t ValidaDdd(PassoFluxo* passo);
int32_t ValidaTelefone(PassoFluxo* passo);
int32_t ValidaIntervaloParcelas(PassoFluxo* passo);
int32_t ValidaPreDatadoGarantia(PassoFluxo* passo);

// Values.
int32_t ValidaValorObrigatorio(PassoFluxo* passo);
int32_t ValidaTaxaServico(PassoFluxo* passo);
int32_t ValidaValorOriginal(PassoFluxo* passo);
int32_t ValidaValorDesconto(PassoFluxo* passo);

// Flag steps.
int32_t DefineOpcaoPagamento(PassoFluxo* passo);
int32_t VerificaOpcaoParcelamento(PassoFluxo* passo);

// Start of every function: the enable flags off and the consultation's limits cleared.
void ReiniciaValidadores();
