/*
 * Runs the accept, read, decode, answer and write loop of a server that handles a single
 * connection at a time. The serving thread appends to recebidas_ and log_ under trava_, and other
 * threads get copies of them under the same lock. Stopping goes through parar_, which is also
 * passed to the socket calls that wait. The log callback has to be set before serving starts,
 * since it is read without the lock.
 */
#include "ServidorRegras.h"

#include "SocketServidor.h"

#include <chrono>
#include <stdexcept>
#include <unistd.h>

ServidorRegras::ServidorRegras(RegrasServidor regras, uint16_t porta)
    : respondedor_(std::move(regras)) {
    escuta_ = AbreEscutaLoopback(porta, 8, &porta_);
}

ServidorRegras::~ServidorRegras() {
    // The flag comes before the join, which would otherwise not end, and the socket closes last so
    // that the thread does not poll a closed descriptor. Executa on a caller's own thread is not
    // joined here and must have returned first.
    parar_ = true;
    if (fio_.joinable()) fio_.join();
    if (escuta_ >= 0) close(escuta_);
}

void ServidorRegras::DefineSaidaLog(std::function<void(const std::string&)> saida) {
    saida_ = std::move(saida);
}

void ServidorRegras::Inicia() {
    fio_ = std::thread([this] { Executa(); });
}

void ServidorRegras::Executa() {
    for (int32_t numero = 1; !parar_ && escuta_ >= 0;) {
        int conexao = AceitaConexao(escuta_, -1, parar_);
        if (conexao < 0) continue;
        Atende(conexao, numero++);
    }
}

void ServidorRegras::Atende(int conexao, int32_t numero) {
    const std::string prefixo = "conexao " + std::to_string(numero) + ": ";
    Registra(prefixo + "aberta");
    for (;;) {
        auto bruto = LeQuadroBruto(conexao, -1, parar_);
        if (!bruto) break;
        RequisicaoRecebida r;
        r.requisicao =
            DecodificaRequisicaoServidor(std::vector<uint8_t>(bruto->begin() + 2, bruto->end()));
        r.cabecalho = LeCabecalhoRequisicao(r.requisicao);
        r.conexao = numero;
        r.bruto = *bruto;
        r.descricao = r.requisicao.resultado < 0
                          ? "quadro danificado"
                          : DescreveRequisicao(r.requisicao, respondedor_.Regras().ocultos);
        const RespostaServidor resposta =
            r.requisicao.resultado < 0 ? RespostaServidor{AcaoRegra::Derruba, {}, "derrubada"}
                                       : respondedor_.Responde(r.requisicao);
        r.acao = resposta.acao;
        {
            std::lock_guard<std::mutex> g(trava_);
            // Stored before the reply goes out, so a client that has its answer finds the request
            // in Recebidas. The log lines come later, so EsperaRecebidas may return before they
            // are written.
            recebidas_.push_back(r);
        }
        Registra(prefixo + r.descricao);
        Registra(prefixo + "  -> " + resposta.resumo);
        if (resposta.acao == AcaoRegra::Derruba) break;
        if (resposta.acao == AcaoRegra::SemResposta) continue;
        // A short frame that came unprotected has mode -1 and is answered with mode 0.
        const int32_t modo = r.requisicao.modo >= 0 ? r.requisicao.modo : 0;
        std::vector<uint8_t> fio;
        try {
            fio = ComComprimento(
                CodificaRespostaServidor(resposta.quadro, modo, r.requisicao.base64));
        } catch (const std::length_error& e) {
            // Grown past the length word by the encoding: dropped, never wrapped.
            Registra(prefixo + "  -> " + e.what() + ": conexao derrubada");
            break;
        }
        if (!EscreveBytes(conexao, fio, -1, parar_)) break;
    }
    FechaConexao(conexao);
    Registra(prefixo + "fechada");
}

void ServidorRegras::Registra(const std::string& linha) {
    {
        std::lock_guard<std::mutex> g(trava_);
        log_.push_back(linha);
    }
    // Called after the lock is released, so the callback may itself call Log or Recebidas.
    if (saida_) saida_(linha);
}

std::vector<RequisicaoRecebida> ServidorRegras::Recebidas() const {
    std::lock_guard<std::mutex> g(trava_);
    return recebidas_;
}

std::vector<std::string> ServidorRegras::Log() const {
    std::lock_guard<std::mutex> g(trava_);
    return log_;
}

bool ServidorRegras::EsperaRecebidas(std::size_t n, int32_t ms) const {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(trava_);
            // The count is tested before the deadline, so an ms of 0 still checks once.
            if (recebidas_.size() >= n) return true;
        }
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
