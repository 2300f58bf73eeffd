/*
 * Runs a scripted TCP server on the loopback for a test. The chained calls append steps to
 * roteiro_, Inicia starts a thread that carries them out in order in Executa, and Termina waits
 * for the end and tells whether it went without failure. The thread reads the script and the card
 * table without a lock, so both must be complete before Inicia. The received frames and the
 * failure text are shared under trava_, while parar_ asks the thread to stop.
 */
#include "ServidorNavroFalso.h"

#include "servidor/SocketServidor.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int64_t AgoraMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Dorme(int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

uint16_t PortaFechada() {
    // Without SO_REUSEADDR: no other socket may bind the port while this one holds it.
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof sa;
    // Port 0 lets the system pick a free port, which getsockname then writes back into sa.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &n) != 0) {
        if (s >= 0) close(s);
        throw std::runtime_error("no loopback port");
    }
    // Never closed: the port is held for the rest of the process.
    return ntohs(sa.sin_port);
}

GeradorResposta SemServico49() {
    return [](const RequisicaoDecodificada& req) { return MontaRespostaV1(req, 0, {}); };
}

ServidorNavroFalso::ServidorNavroFalso(bool aceita) {
    // With aceita false the backlog is 0, so that a few connections are enough to fill the queue.
    escuta_ = AbreEscutaLoopback(0, aceita ? 8 : 0, &porta_);
    if (escuta_ < 0) {
        falha_ = "bind";
        return;
    }
    if (!aceita) {
        // Fill the accept queue: further handshakes are then left unanswered.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(porta_);
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because a connect left unanswered would otherwise hold up the
            // constructor. The sockets stay open in enchimento_ to keep their places in the queue.
            int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            enchimento_.push_back(c);
        }
        // Gives the handshakes time to finish before the test connects.
        Dorme(50);
    }
}

ServidorNavroFalso::~ServidorNavroFalso() {
    // The thread uses these descriptors, so it is stopped and joined before they are closed.
    parar_ = true;
    if (fio_.joinable()) fio_.join();
    if (conexao_ >= 0) close(conexao_);
    for (int c : enchimento_)
        close(c);
    if (escuta_ >= 0) close(escuta_);
}

ServidorNavroFalso& ServidorNavroFalso::Aceita() {
    roteiro_.push_back({PassoServidor::Tipo::Aceita, {}, nullptr});
    return *this;
}

ServidorNavroFalso& ServidorNavroFalso::Recebe() {
    roteiro_.push_back({PassoServidor::Tipo::Recebe, {}, nullptr});
    return *this;
}

// gera is only stored here; Executa calls it when the step comes, with the last request decoded.
ServidorNavroFalso& ServidorNavroFalso::Responde(GeradorResposta gera, int32_t modo, bool base64,
                                                 int32_t intervaloMs, int32_t marcadorCripExt) {
    PassoServidor p{PassoServidor::Tipo::Responde, {}, std::move(gera)};
    p.modo = modo;
    p.base64 = base64;
    p.intervaloMs = intervaloMs;
    p.marcadorCripExt = marcadorCripExt;
    roteiro_.push_back(std::move(p));
    return *this;
}

ServidorNavroFalso& ServidorNavroFalso::EnviaBytes(std::vector<uint8_t> bytes,
                                                   int32_t intervaloMs) {
    PassoServidor p{PassoServidor::Tipo::EnviaBytes, std::move(bytes), nullptr};
    p.intervaloMs = intervaloMs;
    roteiro_.push_back(std::move(p));
    return *this;
}

ServidorNavroFalso& ServidorNavroFalso::Espera(int32_t ms) {
    PassoServidor p{PassoServidor::Tipo::Espera, {}, nullptr};
    p.ms = ms;
    roteiro_.push_back(std::move(p));
    return *this;
}

ServidorNavroFalso& ServidorNavroFalso::Fecha() {
    roteiro_.push_back({PassoServidor::Tipo::Fecha, {}, nullptr});
    return *this;
}

ServidorNavroFalso& ServidorNavroFalso::RespondeAbertura(GeradorResposta abertura,
                                                         GeradorResposta servico49) {
    // Two exchanges in a fixed order: the answers go by position in the script, not by what the
    // request contains.
    return Recebe().Responde(std::move(abertura)).Recebe().Responde(std::move(servico49));
}

void ServidorNavroFalso::Inicia() {
    fio_ = std::thread([this] { Executa(); });
}

bool ServidorNavroFalso::Termina(int32_t ms) {
    const int64_t limite = AgoraMs() + ms;
    while (!terminou_ && AgoraMs() < limite)
        Dorme(5);
    // On a timeout parar_ ends the script early. A failure text already there is kept, being
    // closer to the cause.
    if (!terminou_) {
        parar_ = true;
        std::lock_guard<std::mutex> g(trava_);
        if (falha_.empty()) falha_ = "script did not end in time";
    }
    // Joining first means the thread can no longer change falha_ when it is read.
    if (fio_.joinable()) fio_.join();
    std::lock_guard<std::mutex> g(trava_);
    return falha_.empty();
}

std::vector<std::vector<uint8_t>> ServidorNavroFalso::QuadrosBrutos() const {
    std::lock_guard<std::mutex> g(trava_);
    return brutos_;
}

std::vector<RequisicaoDecodificada> ServidorNavroFalso::Recebidas() const {
    std::lock_guard<std::mutex> g(trava_);
    return recebidas_;
}

std::vector<RequisicaoDecodificada> ServidorNavroFalso::RecebidasSemServico49() const {
    std::vector<RequisicaoDecodificada> r;
    for (const auto& q : Recebidas())
        if (!servidor::EhConsultaServico49(q) && !EhCargaTabelaVisanet(q)) r.push_back(q);
    return r;
}

std::string ServidorNavroFalso::Falha() const {
    std::lock_guard<std::mutex> g(trava_);
    return falha_;
}

bool EhCargaTabelaVisanet(const RequisicaoDecodificada& req) {
    const auto c = LeCabecalhoRequisicao(req);
    if (!c.valido || c.protocolo4 || c.requisicao != 240) return false;
    const std::vector<std::string> f = servidor::Campos(req.quadro);
    // The size test comes first because fields up to index 4 are read. Field 1 may hold anything.
    return f.size() >= 5 && f[0] == "125" && f[2] == "49" && f[3].empty() && f[4].empty();
}

ServidorNavroFalso& ServidorNavroFalso::TabelaCartoesVisanet(std::vector<uint8_t> registros) {
    tabelaVisanet_ = std::move(registros);
    return *this;
}

void ServidorNavroFalso::Executa() {
    // Sets the reason and the end flag under one lock, so that Termina, having seen the flag,
    // finds the text.
    auto falha = [this](const std::string& texto) {
        std::lock_guard<std::mutex> g(trava_);
        falha_ = texto;
        terminou_ = true;
    };
    // Carried from step to step: a Responde answers the latest frame received, or a
    // default-constructed request if there was none.
    RequisicaoDecodificada ultima;
    for (std::size_t i = 0; i < roteiro_.size() && !parar_; ++i) {
        const PassoServidor& p = roteiro_[i];
        const std::string passo = "step " + std::to_string(i) + ": ";
        switch (p.tipo) {
        case PassoServidor::Tipo::Aceita:
            // A script may accept several times; the earlier connection is closed so that its
            // descriptor is not lost.
            if (conexao_ >= 0) close(conexao_);
            conexao_ = AceitaConexao(escuta_, 10000, parar_);
            if (conexao_ < 0) return falha(passo + "no connection");
            break;
        case PassoServidor::Tipo::Recebe: {
            for (;;) {
                auto bruto = LeQuadroBruto(conexao_, 10000, parar_);
                if (!bruto) return falha(passo + "no frame");
                // The two leading bytes are the length word, kept in brutos_ but not part of what
                // is decoded.
                ultima = DecodificaRequisicaoServidor(
                    std::vector<uint8_t>(bruto->begin() + 2, bruto->end()));
                {
                    std::lock_guard<std::mutex> g(trava_);
                    brutos_.push_back(std::move(*bruto));
                    recebidas_.push_back(ultima);
                }
                // A table load is recorded and answered here, then the loop reads again, so a
                // Recebe step ends on some other request.
                if (!EhCargaTabelaVisanet(ultima)) break;
                // The card-table load of every opening is answered outside the script.
                std::vector<uint8_t> fio = ComComprimento(CodificaRespostaServidor(
                    MontaRespostaV1(ultima, 0, tabelaVisanet_), 0, false, -1));
                if (!EscreveBytes(conexao_, fio, -1, parar_)) return falha(passo + "send failed");
            }
            break;
        }
        case PassoServidor::Tipo::Responde: {
            std::vector<uint8_t> claro = p.gera(ultima);
            std::vector<uint8_t> fio = ComComprimento(
                CodificaRespostaServidor(claro, p.modo, p.base64, p.marcadorCripExt));
            if (!EscreveBytes(conexao_, fio, p.intervaloMs, parar_))
                return falha(passo + "send failed");
            break;
        }
        case PassoServidor::Tipo::EnviaBytes:
            if (!EscreveBytes(conexao_, p.bytes, p.intervaloMs, parar_))
                return falha(passo + "send failed");
            break;
        case PassoServidor::Tipo::Espera:
            // parar_ is tested between steps, so a stop request waits for this sleep to end.
            Dorme(p.ms);
            break;
        case PassoServidor::Tipo::Fecha:
            FechaConexao(conexao_);
            break;
        }
    }
    // Reached too when parar_ cut the script short between steps, without setting falha_; Termina
    // writes the timeout text itself.
    terminou_ = true;
}
