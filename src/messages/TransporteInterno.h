// The library's own TCP client: the default entries of the five transport functions.
// One socket for the process; receives never wait.
#pragma once
#include "CliNavro.h"

#include <cstdint>

// Connect slot: 0 connected (also when a socket is already open), -1 sockets library not
// started, -2 no socket, -3 host not resolved, -4 refused or timed out. Port 0 means 4096;
// a time-out of 0 or below connects blocking. The hint is ignored.
int32_t CLINAVRO_CALL ConectaNavroInterna(char* servidor, uint16_t porta, uint16_t tempoLimite,
                                          char* indicacao);
// Disconnect slot: closes the socket when open. 0.
int32_t CLINAVRO_CALL DesconectaNavroInterna();
// Send slot: every byte or a failure. 0, -1 no socket, -2 socket error.
int32_t CLINAVRO_CALL EnviaNavroInterna(char* buffer, int32_t tamanho, char* indicacao);
// Receive slot: > 0 bytes (at most tamanho), 0 nothing yet, -1 no socket, -2 closed by the
// peer, other negatives socket errors.
int32_t CLINAVRO_CALL RecebeNavroInterna(char* buffer, int32_t tamanho, char* indicacao);
// Status slot: 0 alive, 1 lost. Bytes waiting on the socket are read and thrown away
// (nothing is expected between exchanges).
int32_t CLINAVRO_CALL StatusConexaoNavroInterna();

// At load: the five functions above into the transport slots of the hook table.
void InstalaTransporteInterno();

// Connects the socket to the address (network order) and port within the time-out in
// seconds (0 or below: blocking). 0 connected, -1 failed or timed out.
int32_t SeConnect(intptr_t socket, uint32_t endereco, uint16_t porta, int32_t tempoLimite);
// Starts the sockets library once. 1 started (now or earlier), 0 failure.
int32_t IniciaWinsock();

// Waits up to ms milliseconds for bytes (or a close) on the open socket. 1 readable, 0 not
// within the time, -1 no socket or an error.
int32_t AguardaDadosNavroInterna(int32_t ms);
// 1 while the built-in socket is open.
int32_t SocketNavroInternoAberto();
