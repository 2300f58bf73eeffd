/*
 * Moves length-prefixed frames over TCP sockets bound to the loopback address. A server opens the
 * listener once, then for each connection accepts, reads frames and writes replies until a call
 * fails, and closes. Accepting and reading check the stop flag between polls of at most 20 ms.
 * Their deadlines use the steady clock, which changes to the system time do not move.
 */
#include "SocketServidor.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int64_t AgoraMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int AbreEscutaLoopback(uint16_t portaPedida, int fila, uint16_t* porta) {
    int escuta = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (escuta < 0) return -1;
    int um = 1;
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(escuta, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(portaPedida);
    socklen_t n = sizeof sa;
    // getsockname has to follow bind: a requested port of 0 is replaced in sa by the one chosen.
    if (bind(escuta, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(escuta, reinterpret_cast<sockaddr*>(&sa), &n) != 0 ||
        listen(escuta, fila) != 0) {
        close(escuta);
        return -1;
    }
    if (porta) *porta = ntohs(sa.sin_port);
    return escuta;
}

int AceitaConexao(int escuta, int32_t ms, const std::atomic<bool>& parar) {
    const int64_t limite = ms < 0 ? INT64_MAX : AgoraMs() + ms;
    while (!parar && AgoraMs() < limite) {
        pollfd pf{escuta, POLLIN, 0};
        if (poll(&pf, 1, 20) > 0) {
            int c = accept4(escuta, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) return c;
        }
    }
    return -1;
}

bool LeExato(int conexao, uint8_t* destino, std::size_t n, int32_t ms,
             const std::atomic<bool>& parar) {
    const int64_t limite = ms < 0 ? INT64_MAX : AgoraMs() + ms;
    std::size_t lidos = 0;
    while (lidos < n) {
        if (parar || AgoraMs() >= limite) return false;
        pollfd p{conexao, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t r = recv(conexao, destino + lidos, n - lidos, 0);
        // Zero means the peer closed its side; bytes read so far are already taken from the
        // stream.
        if (r <= 0) return false;
        lidos += static_cast<std::size_t>(r);
    }
    return true;
}

std::optional<std::vector<uint8_t>> LeQuadroBruto(int conexao, int32_t ms,
                                                  const std::atomic<bool>& parar) {
    uint8_t comprimento[2];
    if (!LeExato(conexao, comprimento, 2, ms, parar)) return std::nullopt;
    // Low byte first: 2C 01 gives 0x012C, 300 bytes, and the most it can announce is 65535.
    const std::size_t n = comprimento[0] | (comprimento[1] << 8);
    std::vector<uint8_t> bruto(2 + n);
    bruto[0] = comprimento[0];
    bruto[1] = comprimento[1];
    // The limit starts afresh for the body, so a whole frame may take up to twice ms.
    if (n > 0 && !LeExato(conexao, bruto.data() + 2, n, ms, parar)) return std::nullopt;
    return bruto;
}

bool EscreveBytes(int conexao, const std::vector<uint8_t>& bytes, int32_t intervaloMs,
                  const std::atomic<bool>& parar) {
    if (conexao < 0) return false;
    if (intervaloMs < 0) {
        std::size_t enviados = 0;
        while (enviados < bytes.size()) {
            // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by
            // default ends the process.
            ssize_t r =
                send(conexao, bytes.data() + enviados, bytes.size() - enviados, MSG_NOSIGNAL);
            if (r <= 0) return false;
            enviados += static_cast<std::size_t>(r);
        }
        return true;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (parar) return false;
        if (send(conexao, bytes.data() + i, 1, MSG_NOSIGNAL) != 1) return false;
        // No pause follows the last byte: 5 bytes at 10 ms take 4 pauses, 40 ms.
        if (intervaloMs > 0 && i + 1 < bytes.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(intervaloMs));
    }
    return true;
}

void FechaConexao(int& conexao) {
    if (conexao < 0) return;
    shutdown(conexao, SHUT_RDWR);
    close(conexao);
    // Clears the caller's variable, so a second call does nothing instead of closing a reused
    // descriptor.
    conexao = -1;
}
