/*
 * Drives serial ports through termios and non-blocking descriptors, and reproduces the Windows
 * time-outs with poll and a monotonic clock. SerialSODefineTempos only stores the time-outs in a
 * table keyed by descriptor; each read or write takes a copy of them, works out one deadline, then
 * alternates between transferring and waiting. Opening and closing a port both clear its entry,
 * since the system reuses descriptor numbers.
 */
#include "PlatSerial.h"
#include "PlatSistema.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace plat {

namespace {

// The time-outs of each open port (a descriptor keeps none of its own).
struct EstadoSerial {
    // Guards tempos; held only for table work, never during a transfer.
    std::mutex trava;
    std::vector<std::pair<int, SerialTempos>> tempos;
};
EstadoSerial& Estado() {
    static EstadoSerial estado;
    return estado;
}

int Fd(SerialSO porta) {
    return static_cast<int>(porta);
}

// Rejects 0 and kSerialInvalido, and keeps to values that Fd can narrow to int without loss.
bool Valido(SerialSO porta) {
    return porta > 0 && porta <= 0x7FFFFFFF;
}

// Returns a copy, so a transfer under way keeps its time-outs even if they are redefined. A port
// without an entry gets all zeros, which means no limit for reads and writes.
SerialTempos TemposDe(int fd) {
    EstadoSerial& e = Estado();
    std::lock_guard<std::mutex> g(e.trava);
    for (const auto& [f, t] : e.tempos)
        if (f == fd) return t;
    return SerialTempos{};
}

void EsqueceTempos(int fd) {
    EstadoSerial& e = Estado();
    std::lock_guard<std::mutex> g(e.trava);
    std::erase_if(e.tempos, [fd](const auto& par) { return par.first == fd; });
}

int64_t AgoraMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

constexpr int64_t kSemLimite = -1;

// Total time of a transfer of n bytes: multiplier x n + constant, no limit when both are 0.
// Saturated instead of wrapping, so a maximum multiplier means "practically never".
int64_t TempoTotal(uint32_t multiplicador, uint32_t constante, int32_t n) {
    if (multiplicador == 0 && constante == 0) return kSemLimite;
    // A multiplier of 10 and a constant of 50 give 250 ms for 20 bytes. The product of a 32-bit
    // and a 31-bit value fits in 64 bits, and the cap leaves room to add the current time.
    const uint64_t t = static_cast<uint64_t>(multiplicador) * static_cast<uint64_t>(n) + constante;
    return static_cast<int64_t>(std::min<uint64_t>(t, 0x7FFFFFFFFFFFll));
}

// Milliseconds left until limite (kSemLimite: none), as poll() takes them.
int RestaAte(int64_t limite) {
    // poll takes a negative time as "wait for ever", so a deadline already past must give 0 and
    // not a negative remainder.
    if (limite == kSemLimite) return -1;
    const int64_t resta = limite - AgoraMs();
    if (resta <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(resta, 0x7FFFFFFF));
}

// poll() for one event; restarted after a signal with the time that is left.
// 1 ready, 0 time out, -1 error.
int Aguarda(int fd, short evento, int ms) {
    const int64_t limite = ms < 0 ? kSemLimite : AgoraMs() + ms;
    for (;;) {
        pollfd p{fd, evento, 0};
        const int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR) {
            ms = RestaAte(limite);
            continue;
        }
        if (r <= 0) return r;
        // A hang-up or error without the awaited event is a failure; if the event came too, the
        // caller goes on to transfer first.
        return (p.revents & evento) ? 1 : -1;
    }
}

// What is there now, without waiting. Bytes read, or -1 on error.
int32_t LeDisponivel(int fd, uint8_t* destino, int32_t n) {
    int32_t lidos = 0;
    while (lidos < n) {
        const ssize_t r = read(fd, destino + lidos, static_cast<size_t>(n - lidos));
        if (r > 0) {
            lidos += static_cast<int32_t>(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return lidos > 0 ? lidos : -1; // end of the line or an error
        }
    }
    return lidos;
}

// B0 marks an unsupported rate. It must not reach the port, where it would mean hanging up the
// line, so SerialSOConfiguraLinha refuses it first.
speed_t Velocidade(int32_t baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

} // namespace

// "COM3" gives "/dev/ttyS2", as COM ports count from 1. "COM0" yields the number 0 and so is
// copied unchanged, like any other name.
void SerialNomeDispositivo(const char* porta, char* saida, int32_t tamanho) {
    if (!saida || tamanho < 1) return;
    const int32_t n = SerialNumeroPortaCom(porta);
    if (n > 0)
        std::snprintf(saida, static_cast<size_t>(tamanho), "/dev/ttyS%d", n - 1);
    else
        std::snprintf(saida, static_cast<size_t>(tamanho), "%s", porta ? porta : "");
}

SerialSO SerialSOAbre(const char* porta) {
    AvisaEspera();
    if (!porta || !*porta) return kSerialInvalido;
    char caminho[512];
    SerialNomeDispositivo(porta, caminho, sizeof caminho);
    // O_NONBLOCK keeps the open from waiting for a carrier and leaves later waiting to poll;
    // O_NOCTTY keeps the port from becoming the controlling terminal.
    int fd = open(caminho, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kSerialInvalido;
    if (fd < 3) {
        // A host that closed its standard descriptors could hand out 0, which callers
        // take for "no port".
        const int outro = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        if (outro < 0) return kSerialInvalido;
        fd = outro;
    }
    // Makes later opens of the port fail, except by privileged processes. A device that does not
    // accept the request is not used.
    if (ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return kSerialInvalido;
    }
    EsqueceTempos(fd);
    return fd;
}

int32_t SerialSOConfiguraLinha(SerialSO porta, int32_t baud, SerialParidade paridade,
                               int32_t bitsDados, int32_t bitsParada) {
    if (!Valido(porta)) return -1;
    const speed_t v = Velocidade(baud);
    if (v == B0 || (bitsDados != 7 && bitsDados != 8) || (bitsParada != 1 && bitsParada != 2))
        return -1;
    const int fd = Fd(porta);
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    // The old bits must go first: CSIZE is a field of several bits, so adding CS7 to a CS8 left in
    // place would still read as CS8.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a cable without carrier works; CREAD turns the
    // receiver on.
    t.c_cflag |= CLOCAL | CREAD | (bitsDados == 7 ? CS7 : CS8);
    if (paridade == SerialParidade::Par) t.c_cflag |= PARENB;
    if (paridade == SerialParidade::Impar) t.c_cflag |= PARENB | PARODD;
    if (bitsParada == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, v) != 0 || cfsetospeed(&t, v) != 0) return -1;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return -1;
    // Lines a pseudo-terminal lacks; nothing to drop there.
    int linhas = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &linhas);
    return 0;
}

int32_t SerialSODefineTempos(SerialSO porta, const SerialTempos& tempos) {
    if (!Valido(porta)) return -1;
    const int fd = Fd(porta);
    // Changes nothing and fails on a closed descriptor, so no entry is stored for a port that is
    // not open.
    if (fcntl(fd, F_GETFD) < 0) return -1;
    EstadoSerial& e = Estado();
    std::lock_guard<std::mutex> g(e.trava);
    for (auto& [f, t] : e.tempos) {
        if (f == fd) {
            t = tempos;
            return 0;
        }
    }
    e.tempos.emplace_back(fd, tempos);
    return 0;
}

// Picks one of three ways of reading from the stored time-outs: take what is there, wait once for
// the first byte, or collect up to n bytes under a total and an interval limit. An error after
// some bytes have come returns those bytes.
int32_t SerialSOLe(SerialSO porta, void* destino, int32_t n) {
    AvisaEspera();
    if (!Valido(porta) || !destino || n < 0) return -1;
    if (n == 0) return 0;
    const int fd = Fd(porta);
    uint8_t* d = static_cast<uint8_t*>(destino);
    const SerialTempos t = TemposDe(fd);
    const bool intervaloMaximo = t.leituraIntervalo == kSerialTempoMaximo;

    if (intervaloMaximo && t.leituraMultiplicador == 0 && t.leituraConstante == 0)
        return LeDisponivel(fd, d, n);
    if (intervaloMaximo && t.leituraMultiplicador == kSerialTempoMaximo &&
        t.leituraConstante > 0 && t.leituraConstante < kSerialTempoMaximo) {
        const int r = Aguarda(fd, POLLIN, static_cast<int>(std::min<uint32_t>(
                                              t.leituraConstante, 0x7FFFFFFF)));
        if (r < 0) return -1;
        return r == 0 ? 0 : LeDisponivel(fd, d, n);
    }

    const int64_t total = TempoTotal(t.leituraMultiplicador, t.leituraConstante, n);
    // The deadline is fixed once, so bytes that trickle in do not extend the total time.
    const int64_t limite = total == kSemLimite ? kSemLimite : AgoraMs() + total;
    int32_t lidos = 0;
    while (lidos < n) {
        int ms = RestaAte(limite);
        // The interval counts only after a first byte. With a total of 250 ms and an interval of
        // 30, the first byte may take the whole 250; after that each wait lasts 30 ms or what is
        // left of the total, whichever is less.
        if (lidos > 0 && t.leituraIntervalo > 0) {
            const int intervalo = static_cast<int>(std::min<uint32_t>(t.leituraIntervalo, 0x7FFFFFFF));
            ms = ms < 0 ? intervalo : std::min(ms, intervalo);
        }
        if (ms == 0) break;
        const int r = Aguarda(fd, POLLIN, ms);
        if (r == 0) break;
        if (r < 0) return lidos > 0 ? lidos : -1;
        const int32_t li = LeDisponivel(fd, d + lidos, n - lidos);
        if (li < 0) return lidos > 0 ? lidos : -1;
        lidos += li;
    }
    return lidos;
}

// Writes first and waits only when the driver takes nothing more. The count returned is of bytes
// the driver accepted, which may still be on their way out.
int32_t SerialSOEscreve(SerialSO porta, const void* dados, int32_t n) {
    AvisaEspera();
    if (!Valido(porta) || !dados || n < 0) return -1;
    const int fd = Fd(porta);
    const uint8_t* d = static_cast<const uint8_t*>(dados);
    const SerialTempos t = TemposDe(fd);
    const int64_t total = TempoTotal(t.escritaMultiplicador, t.escritaConstante, n);
    const int64_t limite = total == kSemLimite ? kSemLimite : AgoraMs() + total;
    int32_t escritos = 0;
    while (escritos < n) {
        const ssize_t r = write(fd, d + escritos, static_cast<size_t>(n - escritos));
        if (r > 0) {
            escritos += static_cast<int32_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return escritos > 0 ? escritos : -1;
        const int ms = RestaAte(limite);
        // The deadline has passed: the smaller count tells the caller how much was accepted.
        if (ms == 0) break;
        const int a = Aguarda(fd, POLLOUT, ms);
        if (a == 0) break;
        if (a < 0) return escritos > 0 ? escritos : -1;
    }
    return escritos;
}

void SerialSODescarta(SerialSO porta) {
    if (Valido(porta)) tcflush(Fd(porta), TCIOFLUSH);
}

int32_t SerialSOFecha(SerialSO porta) {
    if (!Valido(porta)) return -1;
    const int fd = Fd(porta);
    // Must come before close: once closed, the number can go to a port opened by another thread,
    // whose new time-outs would then be erased.
    EsqueceTempos(fd);
    return close(fd) == 0 ? 0 : -1;
}

} // namespace plat
