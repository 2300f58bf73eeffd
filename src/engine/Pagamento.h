// The payment entry: the common body of the payment and management exports. It prepares
// the call, runs the dispatcher under the abort point and always leaves through the same
// exit path, whether the function ended, failed or was aborted by the host.
#pragma once
#include "session/ContextoChamada.h"

#include <cstdint>

// The self-service terminal id when the configuration does not allow several terminals.
inline constexpr char kTerminalAutoAtendimento[] = "AA000001";

int32_t EfetuaPagamentoNavro(int32_t codigo, int32_t autoAtendimento, const char* valor,
                             const char* cupom, const char* dataFiscal, const char* horario,
                             const char* operador, const char* parametros, const char* produtos);

// Bodies of the three exports.
int32_t EfetuaPagamentoIntNavroInterno(int32_t modalidade, const char* valor, const char* cupom,
                                       const char* dataFiscal, const char* horario,
                                       const char* operador, const char* parametros);
int32_t EfetuaPagamentoAAIntNavroInterno(int32_t modalidade, const char* valor,
                                         const char* cupom, const char* dataFiscal,
                                         const char* horario, const char* operador,
                                         const char* parametros, const char* produtos);
// The banking correspondent's top menu: the frame of the payment entry for function 310.
int32_t CorrespondenteBancarioIntNavroInterno(const char* cupom, const char* dataFiscal,
                                              const char* horario, const char* operador,
                                              const char* parametros);
int32_t FuncoesGerenciaisIntNavroInterno(const char* cupom, const char* dataFiscal,
                                         const char* horario, const char* operador);

// The self-service id of a configured terminal id: "AA" and its last six characters when
// several terminals are allowed, else kTerminalAutoAtendimento. destino: 9 bytes.
void MontaTerminalAutoAtendimento(const char* terminal, int32_t multiplosTerminais,
                                  char* destino);

// The operator code of the call and the last reply code: session/ContextoChamada.h.
