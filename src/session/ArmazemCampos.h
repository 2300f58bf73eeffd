// The field store of the running function (386 owned text slots indexed by field number)
// and the two moments that bracket every function: the reset at its start and the release
// at its end.
#pragma once
#include <cstdint>

struct PassoFluxo;

constexpr int32_t NUMERO_CAMPOS = 386;

// The slot's text, or nullptr when it holds nothing (or the index is out of range).
char* ObtemCampo(int32_t indice);
// Gives the step's slot room for TamanhoMaximo characters and a NUL, keeping its text
// (cut to that length). Nonzero when memory is exhausted; the slot is then empty.
int32_t PreparaCampoPasso(const PassoFluxo* passo);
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

// End-of-menu step functions of the menus of functions: slot 12 -> the function code.
int32_t DefineCodigoFuncaoMenu(PassoFluxo* passo);
int32_t DefineCodigoFuncaoMenuSimples(PassoFluxo* passo);

// Start-of-function reset of the whole transaction state.
void ReiniciaEstadoTransacao();
// End-of-function release: every slot freed, the module end hooks called.
void EncerraTransacao();
