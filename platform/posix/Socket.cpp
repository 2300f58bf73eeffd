/*
 * Runs TCP connections over IPv4. A socket is created, may be made nonblocking, and is connected;
 * when connecting answers 1, SocketAguardaConexao waits for the outcome before data is sent or
 * read. Both waits share one poll helper that keeps its deadline across signals. Failures hand
 * errno values to the caller through optional pointers, and the helpers at the end classify such
 * codes or turn them into text.
 */
#include "PlatSocket.h"
#include "PlatSistema.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "ResolucaoIPv4.inc.h"

namespace plat {

namespace {

int Fd(SocketHandle s) {
    return static_cast<int>(s);
}

// The monotonic clock keeps deadlines right when the wall clock is set. A reading of 2 s and
// 345678901 ns gives 2345.
int64_t AgoraMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// poll() over one descriptor, restarted on EINTR with the time that remains.
int Aguarda(SocketHandle s, short eventos, int32_t ms, short* ocorridos) {
    pollfd p{Fd(s), eventos, 0};
    // poll would wait without end on a negative time; here it becomes a single immediate check.
    if (ms < 0) ms = 0;
    const int64_t limite = AgoraMs() + ms;
    for (;;) {
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) {
            // Asked for 500 ms and interrupted after 200, the next poll gets 300; restarting with
            // the full time could wait forever under repeated signals.
            const int64_t resta = limite - AgoraMs();
            ms = resta > 0 ? static_cast<int32_t>(resta) : 0;
            continue;
        }
        if (ocorridos) *ocorridos = p.revents;
        return r;
    }
}

} // namespace

int32_t SocketIniciaBiblioteca() {
    return 1;
}

SocketHandle SocketCriaTcp(int32_t* erro) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (erro) *erro = errno;
        return kSocketInvalido;
    }
    // Turns off the merging of small writes, so short messages leave without waiting for earlier
    // ones to be acknowledged.
    int um = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    return fd;
}

int32_t SocketDefineBloqueante(SocketHandle s, int32_t bloqueante) {
    int f = fcntl(Fd(s), F_GETFL, 0);
    if (f < 0) return -1;
    f = bloqueante ? (f & ~O_NONBLOCK) : (f | O_NONBLOCK);
    return fcntl(Fd(s), F_SETFL, f) < 0 ? -1 : 0;
}

// The address is taken in network byte order, the port in host order. Returns 0 when connected, 1
// when a nonblocking attempt is still under way, and -1 on failure.
int32_t SocketConecta(SocketHandle s, uint32_t endereco, uint16_t porta, int32_t* erro) {
    AvisaEspera();
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(porta);
    sa.sin_addr.s_addr = endereco;
    int r;
    do {
        r = connect(Fd(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return 0;
    if (erro) *erro = errno;
    return errno == EINPROGRESS ? 1 : -1;
}

int32_t SocketAguardaConexao(SocketHandle s, int32_t ms, int32_t* erro) {
    AvisaEspera();
    short ocorridos = 0;
    int r = Aguarda(s, POLLOUT, ms, &ocorridos);
    if (r < 0) {
        if (erro) *erro = errno;
        return -1;
    }
    if (r == 0) return 0;
    // Writable only says the attempt ended; the pending error says how.
    int pendente = 0;
    socklen_t n = sizeof pendente;
    if (getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &pendente, &n) < 0) pendente = errno;
    if (pendente != 0) {
        if (erro) *erro = pendente;
        return -1;
    }
    return 1;
}

int32_t SocketAguardaLeitura(SocketHandle s, int32_t ms) {
    AvisaEspera();
    short ocorridos = 0;
    int r = Aguarda(s, POLLIN, ms, &ocorridos);
    if (r < 0) return -1;
    if (r == 0) return 0;
    // poll returns a positive count for a descriptor that is not open, so this case has to be
    // separated from readable data.
    if (ocorridos & POLLNVAL) return -1;
    return 1; // data, a close (POLLHUP) or a pending error: a read will tell
}

// May send less than asked: the caller must compare the result with tamanho and send the rest.
// MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal that would end
// the process.
int32_t SocketEnvia(SocketHandle s, const void* dados, int32_t tamanho, int32_t* erro) {
    AvisaEspera();
    ssize_t r;
    do {
        r = send(Fd(s), dados, static_cast<size_t>(tamanho), MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (erro) *erro = errno;
        return -1;
    }
    return static_cast<int32_t>(r);
}

// MSG_DONTWAIT keeps this one read from blocking even on a blocking socket; no data yet gives -1
// with a code SocketErroBloquearia recognises. For a nonzero size, 0 means the peer closed its
// side.
int32_t SocketRecebeSemEspera(SocketHandle s, void* dados, int32_t tamanho, int32_t* erro) {
    ssize_t r;
    do {
        r = recv(Fd(s), dados, static_cast<size_t>(tamanho), MSG_DONTWAIT);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (erro) *erro = errno;
        return -1;
    }
    return static_cast<int32_t>(r);
}

void SocketFecha(SocketHandle s) {
    if (s == kSocketInvalido) return;
    shutdown(Fd(s), SHUT_RDWR);
    close(Fd(s));
}

int32_t SocketErroBloquearia(int32_t erro) {
    return erro == EAGAIN || erro == EWOULDBLOCK;
}

int32_t SocketErroEmAndamento(int32_t erro) {
    return erro == EINPROGRESS || erro == EALREADY;
}

void SocketTextoErro(int32_t erro, char* texto, int32_t tamanho) {
    if (!texto || tamanho < 1) return;
    const char* m = strerror(erro);
    std::size_t n = std::strlen(m);
    // Keeps one byte for the terminator: with tamanho 8, at most 7 bytes of the message are
    // copied.
    if (n > static_cast<std::size_t>(tamanho - 1)) n = static_cast<std::size_t>(tamanho - 1);
    std::memcpy(texto, m, n);
    texto[n] = 0;
}

} // namespace plat
