// First-call initialisation of the library (trace, saved state, settings of CliNavro.ini,
// message catalogue, PIN pad, module configuration) and its undoing at shutdown.
#pragma once
#include "session/Ajustes.h"

#include <cstdint>

// Version text of the library: the project version, which also names the shared library.
#include "CliNavroVersao.h"
inline constexpr char kVersaoCliNavro[] = CLINAVRO_VERSAO;
// ObtemVersao promises the host that 11 bytes hold it.
static_assert(sizeof kVersaoCliNavro <= 11);

struct CatalogoMensagens;

// The settings record (Ajustes) and its types: session/Ajustes.h.

// The enable flag of a [Redes] key (case ignored), or nullptr for an unknown key.
int32_t* FlagRede(const char* chave);
// The version text shown as the title of the management menu (message 102).
const char* TextoVersao();

// Opens the trace for the store and terminal from the [CliNavro] settings.
void ConfiguraTrace(const char* loja, const char* terminal);
// Deletes trace files older than NumeroDeDiasNoLog days under the four forms of the trace
// file name (with and without store and terminal, with and without the hour) and the
// error dumps.
void LimpaLogsAntigos();
// Opens the saved state of the configured store and terminal. 0, or 10.
int32_t AbreEstadoLojaTerminal();
// After a switch to another store or terminal failed: the saved state of the identity in
// force again, without the PIN-pad opening and record reads of a switch. 0, or 10.
int32_t ReabreEstadoLojaTerminal();
// Reads CliNavro.ini and brings up the catalogue, the PIN pad and the modules. 0, or 7.
int32_t CarregaConfiguracao(const char* loja, const char* terminal);
void CarregaRedesHabilitadas();
// Publishes the shared-memory block with the dialogue and the store and terminal.
void PublicaMemoriaCompartilhada();
// Traces the configuration list ("Vazio" when there is none; censored when it holds a
// supervisor code).
void TraceParametrosAdicionaisConfiguracao(const char* parametros);
// Undoes the configuration. The result of closing the saved state.
int32_t EncerraCliNavro();
