// TCP client sockets (IPv4). Handles are small integers; kSocketInvalido marks none.
// Error numbers are those of the system; the predicates below classify them.
#pragma once
#include <cstdint>

namespace plat {

using SocketHandle = intptr_t;
constexpr SocketHandle kSocketInvalido = -1;

// Starts the sockets library of the system once per process. 1 started, 0 failure.
int32_t SocketIniciaBiblioteca();

// A new TCP stream socket, or kSocketInvalido (erro set).
SocketHandle SocketCriaTcp(int32_t* erro);

// A dotted IPv4 address, or else the first IPv4 address of the name. The address is in
// network byte order. 0 resolved, -1 not.
int32_t SocketResolveIPv4(const char* host, uint32_t* endereco);

int32_t SocketDefineBloqueante(SocketHandle s, int32_t bloqueante);

// Starts a connect to the address (network order) and port. 0 connected, 1 in progress
// (non-blocking socket), -1 failed (erro set).
int32_t SocketConecta(SocketHandle s, uint32_t endereco, uint16_t porta, int32_t* erro);

// Waits up to ms milliseconds for a connect in progress to finish. 1 connected, 0 time
// out, -1 failed (erro holds the pending error of the socket).
int32_t SocketAguardaConexao(SocketHandle s, int32_t ms, int32_t* erro);

// Waits up to ms milliseconds (0: just test) for bytes or a close to be readable.
// 1 readable, 0 not, -1 error.
int32_t SocketAguardaLeitura(SocketHandle s, int32_t ms);

// Sends what it can of the bytes, never raising a signal on a closed peer. The number of
// bytes sent, or -1 (erro set).
int32_t SocketEnvia(SocketHandle s, const void* dados, int32_t tamanho, int32_t* erro);

// Receives without waiting. > 0 bytes, 0 the peer closed, -1 error (erro set; see
// SocketErroBloquearia for "nothing there yet").
int32_t SocketRecebeSemEspera(SocketHandle s, void* dados, int32_t tamanho, int32_t* erro);

// Shuts the socket down in both directions and closes it.
void SocketFecha(SocketHandle s);

// 1 when the error only says that the operation would have to wait.
int32_t SocketErroBloquearia(int32_t erro);
// 1 when the error says that a non-blocking connect has started.
int32_t SocketErroEmAndamento(int32_t erro);
// The system's text for the error, cut to tamanho - 1.
void SocketTextoErro(int32_t erro, char* texto, int32_t tamanho);

} // namespace plat
