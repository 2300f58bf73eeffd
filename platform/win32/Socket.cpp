/*
 * Wraps the Winsock calls of a TCP client, with integer results and error codes handed out through
 * optional pointers. SocketIniciaBiblioteca has to succeed before the other socket calls. A
 * non-blocking connect takes two steps: SocketConecta answers 1 while it is under way, and
 * SocketAguardaConexao waits for its outcome. Connecting and reading wait through one select
 * helper.
 */
#include "PlatSocket.h"

#include "PlatSistema.h"

#include <cstring>
#include <string>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "ResolucaoIPv4.inc.h"

namespace plat {

namespace {

SOCKET Sock(SocketHandle s) {
    return static_cast<SOCKET>(s);
}

// select() over one socket: 1 ready, 0 time out, -1 error.
int Aguarda(SocketHandle s, bool escrita, int32_t ms, bool* falhou) {
    fd_set conjunto;
    fd_set excecoes;
    FD_ZERO(&conjunto);
    FD_ZERO(&excecoes);
    FD_SET(Sock(s), &conjunto);
    FD_SET(Sock(s), &excecoes);
    timeval espera{};
    // Zero or a negative time leaves the structure at zero, which makes select a poll and not an
    // endless wait. 1500 ms become 1 s and 500000 microseconds.
    if (ms > 0) {
        espera.tv_sec = ms / 1000;
        espera.tv_usec = (ms % 1000) * 1000;
    }
    // A failed non-blocking connect shows up among the exceptions, not as writable.
    const int r = select(0, escrita ? nullptr : &conjunto, escrita ? &conjunto : nullptr,
                         &excecoes, &espera);
    if (r == SOCKET_ERROR) return -1;
    if (falhou) *falhou = FD_ISSET(Sock(s), &excecoes) != 0;
    return r > 0 ? 1 : 0;
}

} // namespace

// Version 1.1 is all the client needs; started once and never stopped.
int32_t SocketIniciaBiblioteca() {
    // The static runs the start-up once, even with several threads arriving together; a failure is
    // remembered too and not tried again.
    static const bool iniciada = [] {
        WSADATA dados{};
        return WSAStartup(MAKEWORD(1, 1), &dados) == 0;
    }();
    return iniciada ? 1 : 0;
}

SocketHandle SocketCriaTcp(int32_t* erro) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        if (erro) *erro = WSAGetLastError();
        return kSocketInvalido;
    }
    // A child process that inherited the handle would keep the connection open after this process
    // closed it.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    BOOL um = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&um), sizeof um);
    return static_cast<SocketHandle>(s);
}

int32_t SocketDefineBloqueante(SocketHandle s, int32_t bloqueante) {
    u_long naoBloqueia = bloqueante ? 0 : 1;
    return ioctlsocket(Sock(s), FIONBIO, &naoBloqueia) == 0 ? 0 : -1;
}

int32_t SocketConecta(SocketHandle s, uint32_t endereco, uint16_t porta, int32_t* erro) {
    AvisaEspera();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(porta);
    // Stored as it came, so the address must already be in network byte order; only the port is
    // converted here.
    sa.sin_addr.s_addr = endereco;
    if (connect(Sock(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    const int e = WSAGetLastError();
    if (erro) *erro = e;
    return SocketErroEmAndamento(e) ? 1 : -1;
}

int32_t SocketAguardaConexao(SocketHandle s, int32_t ms, int32_t* erro) {
    AvisaEspera();
    bool falhou = false;
    const int r = Aguarda(s, true, ms, &falhou);
    if (r < 0) {
        if (erro) *erro = WSAGetLastError();
        return -1;
    }
    if (r == 0 && !falhou) return 0;
    int pendente = 0;
    int n = sizeof pendente;
    // select only tells that the attempt has ended; SO_ERROR holds how it ended.
    if (getsockopt(Sock(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pendente), &n) != 0)
        pendente = WSAGetLastError();
    if (pendente != 0 || falhou) {
        // With an exception flagged but no pending code, WSAECONNREFUSED stands in, so a failure
        // does not report 0.
        if (erro) *erro = pendente != 0 ? pendente : WSAECONNREFUSED;
        return -1;
    }
    return 1;
}

int32_t SocketAguardaLeitura(SocketHandle s, int32_t ms) {
    AvisaEspera();
    bool falhou = false;
    const int r = Aguarda(s, false, ms, &falhou);
    if (r < 0) return -1;
    return r > 0 || falhou ? 1 : 0; // data, a close or an error: a read will tell
}

int32_t SocketEnvia(SocketHandle s, const void* dados, int32_t tamanho, int32_t* erro) {
    AvisaEspera();
    const int r = send(Sock(s), static_cast<const char*>(dados), tamanho, 0);
    if (r == SOCKET_ERROR) {
        if (erro) *erro = WSAGetLastError();
        return -1;
    }
    // On a non-blocking socket this may be less than tamanho; the caller has to send the rest.
    return r;
}

// Windows has no per-call "don't wait" flag: the socket keeps its mode, and recv is
// called only once select says it will not block.
int32_t SocketRecebeSemEspera(SocketHandle s, void* dados, int32_t tamanho, int32_t* erro) {
    const int pronto = SocketAguardaLeitura(s, 0);
    if (pronto < 0) {
        if (erro) *erro = WSAGetLastError();
        return -1;
    }
    if (pronto == 0) {
        // No Winsock call has failed here, so the code is set by hand for SocketErroBloquearia to
        // recognise.
        if (erro) *erro = WSAEWOULDBLOCK;
        return -1;
    }
    const int r = recv(Sock(s), static_cast<char*>(dados), tamanho, 0);
    if (r == SOCKET_ERROR) {
        if (erro) *erro = WSAGetLastError();
        return -1;
    }
    // 0 means that the peer has closed its side, unlike the -1 of "nothing yet".
    return r;
}

void SocketFecha(SocketHandle s) {
    if (s == kSocketInvalido) return;
    shutdown(Sock(s), SD_BOTH);
    closesocket(Sock(s));
}

int32_t SocketErroBloquearia(int32_t erro) {
    return erro == WSAEWOULDBLOCK;
}

// A non-blocking connect that has started answers "would block" on this system.
int32_t SocketErroEmAndamento(int32_t erro) {
    return erro == WSAEWOULDBLOCK || erro == WSAEINPROGRESS || erro == WSAEALREADY;
}

void SocketTextoErro(int32_t erro, char* texto, int32_t tamanho) {
    if (!texto || tamanho < 1) return;
    const std::string m = ErroSistemaMensagem(erro);
    std::size_t n = m.size();
    // One byte is kept for the NUL: a tamanho of 10 takes at most 9 characters.
    if (n > static_cast<std::size_t>(tamanho - 1)) n = static_cast<std::size_t>(tamanho - 1);
    std::memcpy(texto, m.data(), n);
    texto[n] = 0;
}

} // namespace plat
