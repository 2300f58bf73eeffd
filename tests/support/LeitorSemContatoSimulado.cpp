/*
 * Plays the reader for a test: the thread started by the constructor gathers bytes from the line,
 * cuts them into frames by their length field and passes each to Trata. Trata records a frame even
 * when its check fails, then answers from a copy of the script. The script and both records are
 * shared with the test's thread under trava_, which is released before a pause or a send.
 */
#include "support/LeitorSemContatoSimulado.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {
// Ten marker bytes, the command, the subcommand (the status in an answer) and two length bytes,
// high byte first.
constexpr std::size_t kCabecalho = 14;
void Pausa(int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// thread_ is declared last in the class, so the lock, the script and fim_ are already built when
// Executa starts to use them.
LeitorSemContatoSimulado::LeitorSemContatoSimulado(PseudoTerminal& linha)
    : linha_(linha), thread_([this] { Executa(); }) {}

LeitorSemContatoSimulado::~LeitorSemContatoSimulado() {
    // Executa sees the flag after a poll of at most 5 ms, or after a card delay in progress; the
    // join keeps the members alive until then.
    fim_ = true;
    thread_.join();
}

void LeitorSemContatoSimulado::Define(const Roteiro& roteiro) {
    std::lock_guard<std::mutex> g(trava_);
    roteiro_ = roteiro;
}

std::vector<LeitorSemContatoSimulado::Comando> LeitorSemContatoSimulado::Comandos() {
    std::lock_guard<std::mutex> g(trava_);
    return comandos_;
}

std::vector<std::string> LeitorSemContatoSimulado::Quadros() {
    std::lock_guard<std::mutex> g(trava_);
    return quadros_;
}

// CRC-16, polynomial 0x1021 from 0xFFFF, bit by bit (independent of the library's table).
uint16_t LeitorSemContatoSimulado::Crc(const std::string& s) {
    // The text "123456789" gives 0x29B1 with this start value.
    uint16_t crc = 0xFFFF;
    for (unsigned char c : s) {
        crc = static_cast<uint16_t>(crc ^ (c << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

std::string LeitorSemContatoSimulado::Resposta(uint8_t comando, uint8_t status,
                                               const std::string& dados, bool invertido) {
    // The literal has nine characters; the length of 10 takes its closing NUL into the marker too.
    std::string q("ViVOtech2", 10);
    q += static_cast<char>(comando);
    q += static_cast<char>(status);
    q += static_cast<char>(dados.size() >> 8);
    q += static_cast<char>(dados.size() & 0xFF);
    q += dados;
    const uint16_t crc = Crc(q);
    const char alto = static_cast<char>(crc >> 8), baixo = static_cast<char>(crc & 0xFF);
    q += invertido ? baixo : alto;
    q += invertido ? alto : baixo;
    return q;
}

std::string LeitorSemContatoSimulado::Cartao(uint8_t comando) {
    Roteiro r;
    {
        std::lock_guard<std::mutex> g(trava_);
        r = roteiro_;
        // The copy keeps the count from before the decrement, so statusErro = 2 marks exactly two
        // card answers.
        if (roteiro_.statusErro > 0) --roteiro_.statusErro;
    }
    std::string dados;
    dados += static_cast<char>(r.trilha1.size());
    dados += r.trilha1;
    // Only this inner length is wrong: the frame's own length and CRC still match the bytes sent.
    dados += static_cast<char>(r.comprimentoExcedente ? r.trilha2.size() + 40 : r.trilha2.size());
    dados += r.trilha2;
    std::string q = Resposta(comando, r.statusErro > 0 ? 1 : 0, dados, r.crcInvertido);
    if (r.curta) q.resize(q.size() - 2);
    return q;
}

void LeitorSemContatoSimulado::Executa() {
    std::string entrada;
    while (!fim_) {
        pollfd p{linha_.mestre(), POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        char bloco[256];
        const ssize_t n = read(linha_.mestre(), bloco, sizeof bloco);
        if (n <= 0) continue;
        entrada.append(bloco, static_cast<std::size_t>(n));
        // One read may bring part of a frame or several. With length bytes 00 03 a frame takes 14
        // + 3 + 2 = 19 bytes, and a shorter buffer waits for the next read.
        while (entrada.size() >= kCabecalho + 2) {
            const std::size_t dados = static_cast<unsigned char>(entrada[12]) << 8 |
                                      static_cast<unsigned char>(entrada[13]);
            if (entrada.size() < kCabecalho + dados + 2) break;
            const std::string quadro = entrada.substr(0, kCabecalho + dados + 2);
            entrada.erase(0, quadro.size());
            Trata(quadro);
        }
    }
}

void LeitorSemContatoSimulado::Trata(const std::string& quadro) {
    // Executa passes at least 16 bytes, so the header can be indexed without a check. The CRC
    // covers all but the last two.
    const std::size_t n = quadro.size() - 2;
    const uint16_t crc = Crc(quadro.substr(0, n));
    const bool crcOk = static_cast<unsigned char>(quadro[n]) == (crc & 0xFF) &&
                       static_cast<unsigned char>(quadro[n + 1]) == (crc >> 8) &&
                       quadro.compare(0, 10, std::string("ViVOtech2", 10)) == 0;
    const uint8_t comando = static_cast<uint8_t>(quadro[10]);
    Roteiro r;
    {
        std::lock_guard<std::mutex> g(trava_);
        quadros_.push_back(quadro);
        comandos_.push_back({comando, static_cast<uint8_t>(quadro[11]), quadro.substr(kCabecalho, n - kCabecalho), crcOk});
        r = roteiro_;
        // With pollsAteCartao = 2 the copies hold 2, 1 and 0, so the third poll gets the card.
        if (comando == 3 && roteiro_.pollsAteCartao > 0) --roteiro_.pollsAteCartao;
    }
    if (!crcOk) return;
    switch (comando) {
    case 4:
    case 1:
        linha_.envia(Resposta(comando, 0, ""));
        break;
    case 2:
        // Without a card this command gets no answer at all, while command 3 still gets its three
        // zero bytes.
        if (r.semCartao) break;
        // Cartao reads the script afresh after the pause, so a Define made meanwhile decides the
        // card sent.
        Pausa(r.atrasoCartaoMs);
        linha_.envia(Cartao(2));
        break;
    case 3:
        if (r.semCartao || r.pollsAteCartao > 0) linha_.envia(Resposta(3, 0, std::string(3, '\0')));
        else linha_.envia(Cartao(3));
        break;
    default:
        break;
    }
}
