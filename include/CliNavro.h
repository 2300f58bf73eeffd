/* CliNavro: client library of the Navro electronic funds transfer system.
 * Public C interface: exported functions, host callback types and result codes. */
#ifndef CLINAVRO_H
#define CLINAVRO_H

#include <stdint.h>

#if defined(_WIN32)
#define CLINAVRO_CALL __stdcall
#define CLINAVRO_API
#else
#define CLINAVRO_CALL
#if defined(CLINAVRO_BUILD)
#define CLINAVRO_API __attribute__((visibility("default")))
#else
#define CLINAVRO_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Host callbacks. Texts are NUL-terminated CP1252 bytes. Only the low 16 bits of the
 * command and of the two lengths are significant. */
typedef int32_t(CLINAVRO_CALL* FuncaoColetaCampo)(int32_t Comando, int32_t TipoCampo,
                                                  int16_t TamanhoMinimo, int16_t TamanhoMaximo,
                                                  char* DadosComando, char* Buffer);
typedef int32_t(CLINAVRO_CALL* FuncaoRecebeResultado)(int32_t TipoCampo, char* Texto);

/* Answers of FuncaoColetaCampo. */
#define COLETA_OK 0
#define COLETA_VOLTA 1
#define COLETA_CANCELA (-1)
#define COLETA_INTERROMPE (-135)

/* Results that cross the boundary. */
#define NAVRO_OK 0
#define NAVRO_NAO_CONFIGURADO (-1)
#define NAVRO_CANCELADO (-2)
#define NAVRO_FUNCAO_INVALIDA (-3)
#define NAVRO_SEM_COMUNICACAO (-5)
#define NAVRO_PARAMETROS_INVALIDOS (-100)

#ifdef __cplusplus
}
#endif

#endif
