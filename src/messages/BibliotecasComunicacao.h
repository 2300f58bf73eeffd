// The communication libraries a server entry of the configuration may name: their loading,
// the transport entries they must have, and the installation of the transport in use.
#pragma once
#include "CliNavro.h"
#include "session/Configuracao.h"

#include <cstdint>

// What a communication library's "ConfiguraParametros" receives: a function that fills a
// 32-byte block (store code at 0 and terminal id at 9, each 8 characters and a NUL) and
// a text of Key=Value; items ("Cnpj=...;Valor=...;"), cut to tamanho - 1. 0, or -1 for
// NULL buffers.
typedef int32_t(CLINAVRO_CALL* FuncaoParametrosComunicacao)(uint8_t* bloco, char* texto,
                                                            int32_t tamanho);
typedef void(CLINAVRO_CALL* FuncaoConfiguraParametros)(FuncaoParametrosComunicacao consulta,
                                                       int32_t reservado);
typedef void(CLINAVRO_CALL* FuncaoConfiguraBiblioteca)(FuncaoColetaCampo coleta,
                                                       FuncaoRecebeResultado recebe);

// Parses "n://host:port;..." into the server list after the entries already there. 0, 9
// for a fourth server, or the failure of a library; a failure empties the list.
int32_t InterpretaEnderecosServidores(const char* texto, int32_t* quantidade,
                                      FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe);
// Library n of the configuration file for one entry (0: the external one, when enabled).
int32_t EscolheBibliotecaComunicacao(void** biblioteca, uint32_t n, FuncaoColetaCampo coleta,
                                     FuncaoRecebeResultado recebe);
// 0, -150 when the library cannot be loaded, -101 when it lacks a transport entry.
int32_t CarregaBibliotecaComunicacao(const char* nome, void** biblioteca,
                                     FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe);
// nullptr: the functions of hook slots 6 to 10; a library: its five entries (-101 when one
// is missing). 0 installed.
int32_t InstalaFuncoesComunicacao(void* biblioteca);
// Unloads every library of the list, empties it and uninstalls the transport.
void LiberaBibliotecasComunicacao(int32_t primeiraChamada);
