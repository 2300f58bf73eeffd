// Bodies of the secure-capture, data-protection and state exports: digits and encrypted
// fields read as PIN entries on the shared PIN pad, security keys and passwords from the
// server, small enciphered data files bound to the store and terminal, and settling the
// library's state. The exports check the configuration where they must.
#pragma once
#include <cstdint>

// The digit of the table entry the PIN pad's block matches ("0" to "10"); out is emptied
// first and stays empty when no entry matches (result 0). -20 no out, -43 not read.
int32_t LeDigitoPinPadInterno(const char* display, char* digito);
// Characters 13 to 16 of the block read with 2 digits (out: 5 bytes). 0, -20, -43.
int32_t LeDoisDigitosPinPadInterno(const char* display, char* saida);
// A field read under the host's working-key text: the 16-character block into senha (17
// bytes). 0, -10 NULL key or out, -20 empty or unusable key, -43 not read.
int32_t LeCampoCriptografadoPinPadInterno(const char* display, const char* chave, char* senha,
                                          int32_t minimo, int32_t maximo);
// The same under a key text of kind and key with the PAN as account; on a remote PIN pad key
// and PAN arrive enciphered with the key file and the answer leaves enciphered (senha: 145
// bytes). 0, -10, -20, -43.
int32_t LeCampoCriptografadoPinPadExInterno(const char* display, const char* chave, const char* pan,
                                            char* senha, int32_t minimo, int32_t maximo);

// Aborts the PIN pad's operation and forgets a pending abort and interruption. The abort
// point is left as it is: outside an entry point nothing is armed.
void AcertaEstadoInternoInterno();
// Settles the pending work with the server; 1 while an unanswered request or a decided
// confirmation is still stored, else 0.
int32_t DescarregaMensagensInterno();

// The 64-byte security key of the server's service 35 ("0001" and 64 bytes). 0 or -1.
int32_t ObtemChaveSegurancaInterno(const char* primeiro, const char* segundo, char* saida);
// The password of service 35 ("0002", a 2-digit length m and m bytes; m below tamanho and
// inside the data received). 0 or -1.
int32_t ObtemSenhaInterno(const char* identificacao, const char* chave, const char* dados,
                          char* saida, int32_t tamanho);
// The transit-card reader's state, -5 when it cannot be reached (no module).
int32_t ObtemStatusLeitoraSPTransInterno();

// The data file of an operation ("deposito.ini", "sptrans.ini", "Arq%03d.ini" in the current
// folder), enciphered with the key file at caminho and bound to the store and terminal
// ({Empresa=} and {Terminal=} of parametros, else the configured ones).
// Length of the text put into saida; -20 no out, key file or name; -100 missing, unreadable
// or of another store or terminal; -4 no memory.
int32_t ObtemDadosCriptografadosInterno(const char* caminho, int32_t operacao, char* saida,
                                        int32_t tamanho, const char* parametros);
// Replaces the file whole (atomically). Bytes written; -20 no data, length below 2, no key
// file or name; -100 data over 989 bytes or the file not written; -4 no memory.
int32_t GravaDadosCriptografadosInterno(const char* caminho, int32_t operacao, const char* dados,
                                        int32_t tamanho, const char* parametros);

// Keeps the host's trace function (no behaviour depends on it). 0.
int32_t ConfiguraTraceCallbackInterno(void* funcao);
