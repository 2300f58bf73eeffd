// The moments at which the engine calls the hooks of the modules, each in its fixed order.
#pragma once
#include <cstdint>

struct PassoFluxo;

// Start of every function: the reset hooks.
void ReiniciaEstadoModulos();
// End of every function: the end hooks and the engine's per-function releases between them.
void LiberaDadosTransacaoModulos();

// First configuration: the services the engine gives its own steps (the captured-card
// hand-off, the connection check, the secure card table, the payment-type table). Tests
// that replace one put these back.
void InstalaServicosMotor();
// First configuration, after the engine's own settings: the configuration hooks.
void CarregaConfiguracaoModulos();
// Shutdown: the shutdown hooks.
void FinalizaModulos();
// Parameter hooks of a call's text. The restriction list of "{RestricoesVisanet=": nonzero
// refuses the call's parameters.
int32_t DefineRestricoesModulos(const char* restricoes);
// The segment number of "{TipoSegmento=".
void DefineSegmentoModulos(int32_t segmento);
// The second part of the parameter reading: the items the modules read themselves.
void InterpretaParametrosModulos(const char* parametros);

// Points of the engine's card flows that belong to modules. A module registers its function
// for a point; with none registered the point answers RET_PROXIMO and the flow goes on.
enum class PontoModulo {
    RedirecionamentoTransporte, // transit card: may redirect the flow (type-10 records)
    CartaoPrivadoChip,          // private-label chip card in use: may redirect the flow
    CartaoPrivadoChip642,       // the host asked for the private-label chip card (function 642)
    Quantidade
};
using FuncaoPontoModulo = int32_t (*)(PassoFluxo* passo);
void RegistraPontoModulo(PontoModulo ponto, FuncaoPontoModulo funcao);
int32_t PontoModuloRegistrado(PontoModulo ponto);
int32_t ExecutaPontoModulo(PontoModulo ponto, PassoFluxo* passo);

// Flows of the networks that modules own (the network gotos of the card flows). A network
// without a registered flow has none: its gotos land on the engine's refusal.
void RegistraFluxoRedeModulo(int32_t rede, PassoFluxo* cabeca);
PassoFluxo* FluxoRedeModulo(int32_t rede);
