/*
 * Plays the device side of the serial line: a thread started by the constructor reads bytes from
 * the master end, cuts them into frames and answers each one as the current script says. Executa
 * does the cutting and hands a complete frame to Trata, which picks the answer and writes it
 * through Envia. The test thread changes the script and reads the records meanwhile, so both sides
 * take trava_ around them.
 */
#include "support/PinPadSerialSimulado.h"

#include "support/PseudoTerminal.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {
constexpr char kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;

// XOR of bytes 1 to n - 1, leaving out the STX at index 0. For "Z2" with its ETX: 0x5A ^ 0x32 ^
// 0x03 = 0x6B.
char Check(const std::string& s, std::size_t n) {
    char c = 0;
    for (std::size_t i = 1; i < n; ++i) c = static_cast<char>(c ^ s[i]);
    return c;
}
void Pausa(int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// thread_ is declared last in the class, so the fields Executa uses are initialised before it
// starts running.
PinPadSerialSimulado::PinPadSerialSimulado(PseudoTerminal& linha)
    : linha_(linha), thread_([this] { Executa(); }) {}

PinPadSerialSimulado::~PinPadSerialSimulado() {
    fim_ = true;
    thread_.join();
}

void PinPadSerialSimulado::Define(const Roteiro& roteiro) {
    std::lock_guard<std::mutex> g(trava_);
    roteiro_ = roteiro;
}

std::vector<std::string> PinPadSerialSimulado::Quadros() {
    std::lock_guard<std::mutex> g(trava_);
    return quadros_;
}

std::vector<std::string> PinPadSerialSimulado::Comandos() {
    std::vector<std::string> v;
    // Frames refused for a wrong check byte are listed too; only the place of the ETX is tested.
    for (const auto& q : Quadros())
        if (q.size() >= 3 && q[q.size() - 2] == kEtx) v.push_back(q.substr(1, q.size() - 3));
    return v;
}

int32_t PinPadSerialSimulado::Acks(int32_t ate) {
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard<std::mutex> g(trava_);
            if (acks_ >= ate) return acks_;
        }
        // The lock is dropped before the pause, otherwise Executa could not count the ACK being
        // waited for.
        Pausa(1);
    }
    std::lock_guard<std::mutex> g(trava_);
    return acks_;
}

std::string PinPadSerialSimulado::Bytes() {
    std::lock_guard<std::mutex> g(trava_);
    return bytes_;
}

std::string PinPadSerialSimulado::Quadro(const std::string& comando, bool checkErrado) {
    std::string q = std::string(1, kStx) + comando + kEtx;
    q += static_cast<char>(Check(q, q.size()) ^ (checkErrado ? 0x55 : 0));
    return q;
}

void PinPadSerialSimulado::Envia(const std::string& bytes) {
    linha_.envia(bytes);
}

void PinPadSerialSimulado::Executa() {
    std::string quadro;
    bool dentro = false, check = false;
    while (!fim_) {
        pollfd p{linha_.mestre(), POLLIN, 0};
        // The 5 ms limit lets the loop notice fim_ on a silent line.
        if (poll(&p, 1, 5) <= 0) continue;
        char bloco[256];
        const ssize_t n = read(linha_.mestre(), bloco, sizeof bloco);
        if (n <= 0) continue;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = bloco[i];
            {
                std::lock_guard<std::mutex> g(trava_);
                bytes_ += c;
                // A 0x06 inside a frame, such as a check byte of that value, is data and is not
                // counted.
                if (!dentro && c == kAck) ++acks_;
            }
            if (!dentro) {
                if (c == kStx) {
                    dentro = true;
                    quadro.assign(1, c);
                }
                continue;
            }
            quadro += c;
            // The byte after ETX is taken as the check byte whatever its value, even another STX
            // or ETX.
            if (check) {
                dentro = check = false;
                Trata(quadro);
            } else if (c == kEtx) {
                check = true;
            }
        }
    }
}

void PinPadSerialSimulado::Trata(const std::string& quadro) {
    Roteiro r;
    {
        std::lock_guard<std::mutex> g(trava_);
        quadros_.push_back(quadro);
        // Working on a copy lets the pauses and writes below run without the lock. naks and ruido
        // are used up frame by frame; the other settings stay until the next Define.
        r = roteiro_;
        if (r.naks > 0) --roteiro_.naks;
        roteiro_.ruido = 0;
    }
    if (r.mudo) return;
    for (int32_t i = 0; i < r.ruido && !fim_; ++i) {
        Envia("x");
        Pausa(1);
    }
    if (Check(quadro, quadro.size() - 1) != quadro.back() || r.naks > 0) {
        Envia(std::string(1, kNak));
        return;
    }
    Envia(std::string(1, kAck));
    const std::string comando = quadro.substr(1, quadro.size() - 3);
    if (comando.rfind("P000", 0) == 0) {
        // The command is echoed: "P0002" gives STX, 5 bytes, ETX and check byte, 8 in all.
        Envia(Quadro(comando, r.checkErradoResposta));
    } else if (comando.rfind("Z501", 0) == 0) {
        if (r.semCampo) return;
        Pausa(r.atrasoCampoMs);
        const std::string resposta = Quadro("Z51" + r.campo, r.falhaCampo == FalhaCampo::CheckErrado);
        switch (r.falhaCampo) {
        case FalhaCampo::Ruido:
            Envia("\x7F\x11zz" + resposta);
            break;
        case FalhaCampo::PausaAposStx:
            Envia(resposta.substr(0, 1));
            Pausa(250);
            Envia(resposta.substr(1));
            break;
        case FalhaCampo::SemEtx:
            Envia(std::string(1, kStx) + "Z51" + std::string(200, '7'));
            break;
        default:
            Envia(resposta);
        }
    }
}
