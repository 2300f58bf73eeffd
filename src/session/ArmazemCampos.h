// The field store of the running function (386 owned text slots indexed by field number)
// and the two moments that bracket every function: the reset at its start and the release
// at its end.
#pragma once
#include <cstdint>

constexpr int32_t NUMERO_CAMPOS = 386;

// The slot's text, or nullptr when it holds nothing (or the index is out of range).
char* ObtemCampo(int32_t indice);
// Gives the slot room for tamanhoMaximo characters and a NUL, keeping its text (cut to that
// length). Nonzero for a bad index or when memory is exhausted; the slot is then empty.
// A step's slot: PreparaCampoPasso (session/PassoFluxo.h).
int32_t PreparaCampo(int32_t indice, uint16_t tamanhoMaximo);
// Stores a copy of texto (nullptr counts as empty). 1 when memory is exhausted.
int32_t ArmazenaCampo(int32_t indice, const char* texto);
// Stores n bytes followed by a NUL. 1 when memory is exhausted.
int32_t ArmazenaCampoTamanho(int32_t indice, const void* dados, int32_t n);
// Stores the binary form: a u32 length in machine byte order, the bytes, a NUL.
int32_t ArmazenaCampoBinario(int32_t indice, const void* dados, uint32_t n);
// Reads the binary form back; 1 with dados and n set, 0 when the slot holds none.
int32_t LeCampoBinario(int32_t indice, const uint8_t** dados, uint32_t* n);
// Frees one slot (its bytes are wiped).
void LiberaCampo(int32_t indice);
// 1 for the slots that hold card data or passwords: traced by length only.
int32_t CampoArmazemSigiloso(int32_t indice);

// The function code of the running function.
int32_t ObtemCodigoFuncaoAtual();
void DefineCodigoFuncaoAtual(int32_t codigo);
// The function code the card consultation uses.
int32_t ObtemCodigoFuncaoConsulta();
void DefineCodigoFuncaoConsulta(int32_t codigo);
// Network code of the running transaction (type-11 steps compare with it); -1 none.
int32_t ObtemCodigoRede();
void DefineCodigoRede(int32_t codigo);

// Slot 12 of a menu of functions becomes the function code (and, when tambemConsulta, the
// consultation's code too); an empty slot changes nothing.
void DefineCodigoFuncaoPeloCampo12(int32_t tambemConsulta);

// Every slot freed (and wiped).
void LiberaTodosCampos();
// The field store's part of the start of a function: no network, every slot freed, then
// slot 27 given the configured supervisor code (a flow that collects one replaces it).
void ReiniciaArmazemCampos();
// The supervisor code of the configuration in force (nullptr or empty: none); the old one
// is wiped.
void DefineCodigoSupervisorConfigurado(const char* codigo);

// Start-of-function reset of the whole transaction state: every registered part's reset,
// in the order of the registry (session/Modulos.h).
void ReiniciaEstadoTransacao();
// End-of-function release: every registered part's release, in the registry's order.
void EncerraTransacao();
