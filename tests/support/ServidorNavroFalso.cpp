#include "ServidorNavroFalso.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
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

ServidorNavroFalso::ServidorNavroFalso(bool aceita) {
    escuta_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int um = 1;
    setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    if (bind(escuta_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        falha_ = "bind";
        return;
    }
    socklen_t n = sizeof sa;
    getsockname(escuta_, reinterpret_cast<sockaddr*>(&sa), &n);
    porta_ = ntohs(sa.sin_port);
    listen(escuta_, aceita ? 8 : 0);
    if (!aceita) {
        // Fill the accept queue: further handshakes are then left unanswered.
        for (int i = 0; i < 4; ++i) {
            int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
            enchimento_.push_back(c);
        }
        Dorme(50);
    }
}

ServidorNavroFalso::~ServidorNavroFalso() {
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

void ServidorNavroFalso::Inicia() {
    fio_ = std::thread([this] { Executa(); });
}

bool ServidorNavroFalso::Termina(int32_t ms) {
    const int64_t limite = AgoraMs() + ms;
    while (!terminou_ && AgoraMs() < limite)
        Dorme(5);
    if (!terminou_) {
        parar_ = true;
        std::lock_guard<std::mutex> g(trava_);
        if (falha_.empty()) falha_ = "script did not end in time";
    }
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

std::string ServidorNavroFalso::Falha() const {
    std::lock_guard<std::mutex> g(trava_);
    return falha_;
}

bool ServidorNavroFalso::LeExato(uint8_t* destino, std::size_t n, int32_t ms) {
    const int64_t limite = AgoraMs() + ms;
    std::size_t lidos = 0;
    while (lidos < n) {
        if (parar_ || AgoraMs() >= limite) return false;
        pollfd p{conexao_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        ssize_t r = recv(conexao_, destino + lidos, n - lidos, 0);
        if (r <= 0) return false;
        lidos += static_cast<std::size_t>(r);
    }
    return true;
}

bool ServidorNavroFalso::EscreveBytes(const std::vector<uint8_t>& bytes, int32_t intervaloMs) {
    if (conexao_ < 0) return false;
    if (intervaloMs < 0) {
        std::size_t enviados = 0;
        while (enviados < bytes.size()) {
            ssize_t r = send(conexao_, bytes.data() + enviados, bytes.size() - enviados,
                             MSG_NOSIGNAL);
            if (r <= 0) return false;
            enviados += static_cast<std::size_t>(r);
        }
        return true;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (parar_) return false;
        if (send(conexao_, bytes.data() + i, 1, MSG_NOSIGNAL) != 1) return false;
        if (intervaloMs > 0 && i + 1 < bytes.size()) Dorme(intervaloMs);
    }
    return true;
}

void ServidorNavroFalso::Executa() {
    auto falha = [this](const std::string& texto) {
        std::lock_guard<std::mutex> g(trava_);
        falha_ = texto;
    };
    RequisicaoDecodificada ultima;
    for (std::size_t i = 0; i < roteiro_.size() && !parar_; ++i) {
        const PassoServidor& p = roteiro_[i];
        const std::string passo = "step " + std::to_string(i) + ": ";
        switch (p.tipo) {
        case PassoServidor::Tipo::Aceita: {
            if (conexao_ >= 0) close(conexao_);
            conexao_ = -1;
            const int64_t limite = AgoraMs() + 10000;
            while (conexao_ < 0 && !parar_ && AgoraMs() < limite) {
                pollfd pf{escuta_, POLLIN, 0};
                if (poll(&pf, 1, 20) > 0) conexao_ = accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
            }
            if (conexao_ < 0) {
                falha(passo + "no connection");
                terminou_ = true;
                return;
            }
            break;
        }
        case PassoServidor::Tipo::Recebe: {
            uint8_t comprimento[2];
            if (!LeExato(comprimento, 2, 10000)) {
                falha(passo + "no frame");
                terminou_ = true;
                return;
            }
            const std::size_t n = comprimento[0] | (comprimento[1] << 8);
            std::vector<uint8_t> corpo(n);
            if (n > 0 && !LeExato(corpo.data(), n, 10000)) {
                falha(passo + "frame cut");
                terminou_ = true;
                return;
            }
            std::vector<uint8_t> bruto{comprimento[0], comprimento[1]};
            bruto.insert(bruto.end(), corpo.begin(), corpo.end());
            ultima = DecodificaRequisicaoServidor(corpo);
            std::lock_guard<std::mutex> g(trava_);
            brutos_.push_back(std::move(bruto));
            recebidas_.push_back(ultima);
            break;
        }
        case PassoServidor::Tipo::Responde: {
            std::vector<uint8_t> claro = p.gera(ultima);
            std::vector<uint8_t> fio =
                ComComprimento(CodificaRespostaServidor(claro, p.modo, p.base64, p.marcadorCripExt));
            if (!EscreveBytes(fio, p.intervaloMs)) {
                falha(passo + "send failed");
                terminou_ = true;
                return;
            }
            break;
        }
        case PassoServidor::Tipo::EnviaBytes:
            if (!EscreveBytes(p.bytes, p.intervaloMs)) {
                falha(passo + "send failed");
                terminou_ = true;
                return;
            }
            break;
        case PassoServidor::Tipo::Espera:
            Dorme(p.ms);
            break;
        case PassoServidor::Tipo::Fecha:
            if (conexao_ >= 0) {
                shutdown(conexao_, SHUT_RDWR);
                close(conexao_);
            }
            conexao_ = -1;
            break;
        }
    }
    terminou_ = true;
}

uint8_t NidRequisicao(const RequisicaoDecodificada& req) {
    if (req.quadro.size() < 30) return 0;
    const uint16_t versao = static_cast<uint16_t>(req.quadro[0] | (req.quadro[1] << 8));
    return versao >= 0x0400 ? req.quadro[9] : req.quadro[15];
}

std::vector<uint8_t> MontaRespostaV1(const RequisicaoDecodificada& req, uint8_t mensagem,
                                     const std::vector<uint8_t>& dados, int32_t nid) {
    const uint8_t requisicao = req.quadro.size() >= 30 ? req.quadro[3] : 0;
    std::vector<uint8_t> q = MontaQuadroV1Teste(mensagem, requisicao, dados);
    q[15] = nid >= 0 ? static_cast<uint8_t>(nid) : NidRequisicao(req);
    return q;
}

std::vector<uint8_t> MontaRespostaV4(const RequisicaoDecodificada& req, uint8_t mensagem,
                                     uint8_t resposta, uint8_t aprovacao,
                                     const std::vector<uint8_t>& dados, int32_t nid) {
    std::vector<uint8_t> q(30, 0);
    q[0] = 0x00;
    q[1] = 0x04;
    q[2] = mensagem;
    if (req.quadro.size() >= 30) {
        q[3] = req.quadro[3];
        q[4] = req.quadro[4];
    }
    q[7] = resposta;
    q[8] = aprovacao;
    q[9] = nid >= 0 ? static_cast<uint8_t>(nid) : NidRequisicao(req);
    std::memcpy(q.data() + 10, "LOJA0001", 8);
    std::memcpy(q.data() + 18, "TERM0001", 8);
    q.insert(q.end(), dados.begin(), dados.end());
    return q;
}

std::vector<uint8_t> ComComprimento(const std::vector<uint8_t>& quadro) {
    std::vector<uint8_t> fio{static_cast<uint8_t>(quadro.size()),
                             static_cast<uint8_t>(quadro.size() >> 8)};
    fio.insert(fio.end(), quadro.begin(), quadro.end());
    return fio;
}
