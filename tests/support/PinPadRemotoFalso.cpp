/*
 * Plays the remote PIN pad's owner over TCP, serving one connection at a time from a single
 * thread. Executa accepts, gathers bytes, cuts and decodes frames, records each request and calls
 * Responde, which builds the answer from the values last given to Define. Those values, the
 * requests and the count of closed connections are guarded by trava_.
 */
#include "support/PinPadRemotoFalso.h"

#include "foundation/FuncoesString.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

// The port is left at zero in the address, so the system picks a free one and getsockname reads it
// back. If a step fails, porta() stays 0.
PinPadRemotoFalso::PinPadRemotoFalso() {
    escuta_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(escuta_, 4) == 0 &&
        getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        porta_ = ntohs(a.sin_port);
    // Started last, once the socket is listening and the port is known.
    thread_ = std::thread([this] { Executa(); });
}

PinPadRemotoFalso::~PinPadRemotoFalso() {
    fim_ = true;
    // The loop polls escuta_, so the socket is closed only after the thread has ended.
    thread_.join();
    close(escuta_);
}

void PinPadRemotoFalso::Define(int32_t resultado, const std::string& dados, Falha falha) {
    std::lock_guard<std::mutex> g(trava_);
    resultado_ = resultado;
    dados_ = dados;
    falha_ = falha;
}

std::vector<PinPadRemotoFalso::Pedido> PinPadRemotoFalso::Pedidos() {
    std::lock_guard<std::mutex> g(trava_);
    return pedidos_;
}

// Looks up to 1000 times, 1 ms apart, with the lock free during the sleep so that Executa can
// count. The result may be below ate when the time runs out.
int32_t PinPadRemotoFalso::Desconexoes(int32_t ate) {
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard<std::mutex> g(trava_);
            if (desconexoes_ >= ate) break;
        }
        usleep(1000);
    }
    std::lock_guard<std::mutex> g(trava_);
    return desconexoes_;
}

void PinPadRemotoFalso::Responde(int cliente, const Pedido& pedido) {
    Falha falha;
    std::string corpo;
    {
        std::lock_guard<std::mutex> g(trava_);
        falha = falha_;
        const std::string& codigo = pedido.campos.empty() ? std::string() : pedido.campos[0];
        // Adding the character appends a real NUL; the literal "\0" would append nothing.
        corpo = codigo + '\0';
        if (falha != Falha::SemResultado) {
            corpo += std::to_string(resultado_) + '\0';
            if (codigo == "654" || codigo == "754") corpo += dados_ + '\0';
        }
    }
    if (falha == Falha::Mudo) return;
    // The length is taken after this, so it is true to the oversized body: 3000 is sent as 0B B8.
    if (falha == Falha::Longa) corpo.assign(3000, 'x');
    std::string quadro(2, '\0');
    quadro[0] = static_cast<char>(corpo.size() >> 8);
    quadro[1] = static_cast<char>(corpo.size() & 0xFF);
    // Only the body is scrambled; the length before it stays plain.
    EmbaralhaBytes(reinterpret_cast<uint8_t*>(corpo.data()), corpo.size());
    quadro += corpo;
    // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a SIGPIPE that
    // would kill the test.
    send(cliente, quadro.data(), quadro.size(), MSG_NOSIGNAL);
}

void PinPadRemotoFalso::Executa() {
    int cliente = -1;
    std::string recebido;
    while (!fim_) {
        pollfd p[2] = {{escuta_, POLLIN, 0}, {cliente, POLLIN, 0}};
        if (poll(p, cliente >= 0 ? 2 : 1, 5) <= 0) continue;
        // The open connection first: its close is counted before a new one is taken.
        if (cliente < 0 || !(p[1].revents & (POLLIN | POLLHUP))) {
            if (p[0].revents & POLLIN) {
                const int novo = accept(escuta_, nullptr, nullptr);
                if (novo >= 0) {
                    // A new connection takes the place of the open one, which counts as closed.
                    if (cliente >= 0) {
                        close(cliente);
                        std::lock_guard<std::mutex> g(trava_);
                        ++desconexoes_;
                    }
                    cliente = novo;
                    // Drops any partial frame left by the previous connection.
                    recebido.clear();
                }
            }
            continue;
        }
        char bloco[4096];
        const ssize_t n = recv(cliente, bloco, sizeof bloco, 0);
        if (n <= 0) {
            close(cliente);
            cliente = -1;
            std::lock_guard<std::mutex> g(trava_);
            ++desconexoes_;
            continue;
        }
        recebido.append(bloco, static_cast<std::size_t>(n));
        while (recebido.size() >= 2) {
            const std::size_t t = (static_cast<uint8_t>(recebido[0]) << 8) | static_cast<uint8_t>(recebido[1]);
            if (recebido.size() < t + 2) break;
            std::string corpo = recebido.substr(2, t);
            recebido.erase(0, t + 2);
            DesembaralhaBytes(reinterpret_cast<uint8_t*>(corpo.data()), corpo.size());
            Pedido pedido{static_cast<uint16_t>(t), {}};
            std::size_t i = 0;
            while (i < corpo.size()) {
                const std::size_t fim = corpo.find('\0', i);
                // A last field without a NUL is accepted, and a closing NUL adds no empty field:
                // "654\0" gives one field, "a\0\0b" gives three.
                const std::size_t f = fim == std::string::npos ? corpo.size() : fim;
                pedido.campos.push_back(corpo.substr(i, f - i));
                i = f + 1;
            }
            {
                // Recorded before the answer, so a test that has its answer finds the request in
                // Pedidos().
                std::lock_guard<std::mutex> g(trava_);
                pedidos_.push_back(pedido);
            }
            Responde(cliente, pedido);
        }
    }
    // A connection still open at the end is closed without being counted.
    if (cliente >= 0) close(cliente);
}
