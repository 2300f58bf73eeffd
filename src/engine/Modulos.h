// The moments at which the engine calls the hooks of the modules, each in its fixed order.
#pragma once

// Start of every function: the reset hooks.
void ReiniciaEstadoModulos();
// End of every function: the end hooks and the engine's per-function releases between them.
void LiberaDadosTransacaoModulos();
