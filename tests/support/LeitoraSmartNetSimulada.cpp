/*
 * Plays the card reader for a test, on a thread that switches between two states held in
 * aguardaConfirmacao_. While it is false, Executa looks for a packet, acknowledges it and lets
 * Trata build and send the answer. While it is true, the bytes that arrive are verdicts on that
 * answer, and ultimaResposta_ is kept so that a refused one can be framed and sent again. The
 * script and the records are shared with the test's thread under trava_, which is not held during
 * a send.
 */
#include "support/LeitoraSmartNetSimulada.h"

#include "support/PseudoTerminal.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {
// The refusal byte is 0x00 on this line, not the ASCII NAK 0x15.
constexpr char kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x00;
constexpr std::size_t kTamanhoResposta = 148;
} // namespace

// thread_ is declared last in the class, so all that Executa uses is built before it runs.
LeitoraSmartNetSimulada::LeitoraSmartNetSimulada(PseudoTerminal& linha)
    : linha_(linha), thread_([this] { Executa(); }) {}

LeitoraSmartNetSimulada::~LeitoraSmartNetSimulada() {
    // The loop looks at the flag between polls of at most 5 ms; the join must end before the
    // members go.
    fim_ = true;
    thread_.join();
}

void LeitoraSmartNetSimulada::Define(const Roteiro& roteiro) {
    std::lock_guard<std::mutex> g(trava_);
    roteiro_ = roteiro;
}

std::string LeitoraSmartNetSimulada::Bytes() {
    std::lock_guard<std::mutex> g(trava_);
    return bytes_;
}

std::vector<std::string> LeitoraSmartNetSimulada::Pacotes() {
    std::lock_guard<std::mutex> g(trava_);
    return pacotes_;
}

std::string LeitoraSmartNetSimulada::Confirmacoes() {
    std::lock_guard<std::mutex> g(trava_);
    return confirmacoes_;
}

// CRC-16/XMODEM bit by bit (independent of the library's).
uint16_t LeitoraSmartNetSimulada::Crc(const std::string& dados) {
    // Starts from zero, so empty data gives 0; "123456789" gives 0x31C3.
    uint16_t crc = 0;
    for (unsigned char c : dados) {
        crc = static_cast<uint16_t>(crc ^ (c << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string LeitoraSmartNetSimulada::Pacote(const std::string& dados, bool crcErrado) {
    uint16_t crc = Crc(dados);
    // XOR with a constant other than zero changes the value whatever it is, so the CRC is sure to
    // be wrong.
    if (crcErrado) crc = static_cast<uint16_t>(crc ^ 0x5A5A);
    std::string p(1, kStx);
    p += dados;
    p += kEtx;
    p += static_cast<char>(crc & 0xFF);
    p += static_cast<char>(crc >> 8);
    return p;
}

// Lays the fields at fixed offsets over 148 blanks. The identifier must have six characters and
// the code two: a shorter one would shrink the string and move what follows.
std::string LeitoraSmartNetSimulada::MontaResposta(const std::string& identificador,
                                                   const Roteiro& r, Resposta tipo) {
    std::string a(kTamanhoResposta, ' ');
    a.replace(0, 7, "SMN0001");
    const std::string id = tipo == Resposta::IdentificadorErrado ? "ZZZZZZ" : identificador;
    a.replace(7, 6, id.substr(0, 6));
    a.replace(68, 2, r.codigo.substr(0, 2));
    // Replaces as many blanks as the card has digits, up to 19, so the length stays 148. A card of
    // 16 digits fills 106 to 121.
    a.replace(106, r.cartao.size() > 19 ? 19 : r.cartao.size(), r.cartao.substr(0, 19));
    // The cut falls before the code at 68 and the card at 106, so neither is sent.
    if (tipo == Resposta::Curta) a.resize(60);
    return a;
}

// Byte by byte, a full answer of 148 + 4 bytes takes at least 152 ms, which exercises a receiver
// that must join pieces.
void LeitoraSmartNetSimulada::Envia(const std::string& bytes, bool byteAByte) {
    if (!byteAByte) {
        linha_.envia(bytes);
        return;
    }
    for (char c : bytes) {
        linha_.envia(std::string(1, c));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LeitoraSmartNetSimulada::Trata(const std::string& dados) {
    Roteiro r;
    {
        std::lock_guard<std::mutex> g(trava_);
        r = roteiro_;
    }
    const bool status = dados.compare(0, 4, "3100") == 0;
    const Resposta tipo = status ? r.status : r.transacao;
    // The wait for a verdict is not started, so the next bytes are read as a new packet.
    if (tipo == Resposta::Silencio) return;
    const std::string id = dados.size() >= (status ? 10u : 13u) ? dados.substr(status ? 4 : 7, 6)
                                                                : std::string(6, '?');
    std::string pacote;
    {
        std::lock_guard<std::mutex> g(trava_);
        ultimaResposta_ = MontaResposta(id, r, tipo);
        // The counter is taken from the shared script, not the copy, because resends spend it too:
        // with crcErrados = 1 the first answer is wrong and its resend is right.
        const bool errado = roteiro_.crcErrados > 0;
        if (errado) --roteiro_.crcErrados;
        pacote = Pacote(ultimaResposta_, errado);
        aguardaConfirmacao_ = true;
    }
    Envia(pacote, r.byteAByte);
}

void LeitoraSmartNetSimulada::Executa() {
    std::string entrada;
    while (!fim_) {
        pollfd p{linha_.mestre(), POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        char bloco[256];
        const ssize_t n = read(linha_.mestre(), bloco, sizeof bloco);
        if (n <= 0) continue;
        {
            // Recorded before any parsing, so bytes that the loop below drops still show in
            // Bytes().
            std::lock_guard<std::mutex> g(trava_);
            bytes_.append(bloco, static_cast<std::size_t>(n));
        }
        entrada.append(bloco, static_cast<std::size_t>(n));
        // Goes on until the buffer holds nothing complete, since one read may bring a verdict and
        // the next packet together.
        for (;;) {
            bool aguarda;
            {
                std::lock_guard<std::mutex> g(trava_);
                aguarda = aguardaConfirmacao_;
            }
            if (aguarda) {
                if (entrada.empty()) break;
                const char c = entrada[0];
                if (c == kStx) {
                    // The library gave up on the answer and sends a new packet.
                    std::lock_guard<std::mutex> g(trava_);
                    // The STX stays in the buffer, and the packet search below starts on it.
                    aguardaConfirmacao_ = false;
                    continue;
                }
                entrada.erase(0, 1);
                std::string reenvio;
                bool byteAByte;
                {
                    std::lock_guard<std::mutex> g(trava_);
                    confirmacoes_ += c;
                    byteAByte = roteiro_.byteAByte;
                    // A refusal leaves the wait on, so the resent answer gets a verdict of its
                    // own. Any other byte ends the wait, ACK or not.
                    if (c == kNak) {
                        const bool errado = roteiro_.crcErrados > 0;
                        if (errado) --roteiro_.crcErrados;
                        reenvio = Pacote(ultimaResposta_, errado);
                    } else {
                        aguardaConfirmacao_ = false;
                    }
                }
                if (!reenvio.empty()) Envia(reenvio, byteAByte);
                continue;
            }
            const std::size_t inicio = entrada.find(kStx);
            if (inicio == std::string::npos) {
                entrada.clear();
                break;
            }
            entrada.erase(0, inicio);
            // The first ETX closes the data, so the data cannot contain 0x03, though a CRC byte
            // may. With 10 bytes of data the ETX is at 11 and the packet is whole at 14 bytes.
            const std::size_t fim = entrada.find(kEtx, 1);
            if (fim == std::string::npos || entrada.size() < fim + 3) break;
            const std::string dados = entrada.substr(1, fim - 1);
            const uint16_t crc =
                static_cast<uint16_t>(static_cast<unsigned char>(entrada[fim + 1]) |
                                      static_cast<unsigned char>(entrada[fim + 2]) << 8);
            entrada.erase(0, fim + 3);
            Roteiro r;
            {
                std::lock_guard<std::mutex> g(trava_);
                r = roteiro_;
            }
            // The packet is already out of the buffer and its CRC is not checked; it shows in
            // Bytes() but not in Pacotes().
            if (r.semAck) continue;
            if (crc != Crc(dados)) {
                linha_.envia(std::string(1, kNak));
                continue;
            }
            {
                // Recorded before the ACK goes out, so a test that has seen the ACK finds the
                // packet in Pacotes().
                std::lock_guard<std::mutex> g(trava_);
                pacotes_.push_back(dados);
            }
            linha_.envia(std::string(1, kAck));
            Trata(dados);
        }
    }
}
