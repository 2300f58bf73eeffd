/*
 * Opens the master end of a pseudo-terminal and moves bytes through it. The constructor sets
 * mestre_ only once the slave's path is known, so a failed set-up leaves it at -1 and aberto()
 * false. The master is non-blocking, hence both transfer methods wait in poll and try again.
 */
#include "PseudoTerminal.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal() {
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return;
    const char* nome = (grantpt(m) == 0 && unlockpt(m) == 0) ? ptsname(m) : nullptr;
    if (!nome) {
        close(m);
        return;
    }
    // ptsname returns a buffer that later calls may overwrite, so the path is copied.
    caminho_ = nome;
    mestre_ = m;
    fcntl(mestre_, F_SETFL, fcntl(mestre_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    if (mestre_ >= 0) close(mestre_);
}

bool PseudoTerminal::envia(const std::string& bytes) {
    std::size_t feito = 0;
    while (feito < bytes.size()) {
        const ssize_t r = write(mestre_, bytes.data() + feito, bytes.size() - feito);
        if (r > 0) {
            feito += static_cast<std::size_t>(r);
        } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The line is full or the call was interrupted: wait up to 100 ms for room, then write
            // the rest from feito.
            pollfd p{mestre_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

std::string PseudoTerminal::recebe(std::size_t n, int ms) {
    std::string recebido;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (recebido.size() < n) {
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
            limite - std::chrono::steady_clock::now());
        if (resta.count() <= 0) break;
        pollfd p{mestre_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline test, which ends the loop.
        if (poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
        char bloco[256];
        // One read can take up to 256 bytes, so the result may be longer than n.
        const ssize_t r = read(mestre_, bloco, sizeof bloco);
        if (r > 0) recebido.append(bloco, static_cast<std::size_t>(r));
        else if (r < 0 && errno != EAGAIN && errno != EINTR) break;
    }
    return recebido;
}
