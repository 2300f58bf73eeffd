// The moments at which the engine calls the hooks of the modules, each in its fixed order.
#pragma once
#include <cstdint>

// Start of every function: the reset hooks.
void ReiniciaEstadoModulos();
// End of every function: the end hooks and the engine's per-function releases between them.
void LiberaDadosTransacaoModulos();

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
