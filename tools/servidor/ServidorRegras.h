// The rule-driven Navro server on loopback: listens on 127.0.0.1 (a given port, or 0 for one
// the system chooses), serves one connection after another and answers every request by its
// rules (RegrasServidor.h). It keeps every request it received, decoded, and a log whose card
// fields are masked. The sample server program runs it on its own thread of control; the
// tests run it on a thread beside the library.
#pragma once
#include "RegrasServidor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RequisicaoRecebida {
    std::vector<uint8_t> bruto; // the frame as it came: length word and encrypted bytes
    RequisicaoDecodificada requisicao;
    CabecalhoRequisicao cabecalho;
    int32_t conexao = 0; // 1 for the first connection served
    AcaoRegra acao = AcaoRegra::Aprova;
    std::string descricao; // the log line of the request (card masked)
};

class ServidorRegras {
  public:
    explicit ServidorRegras(RegrasServidor regras, uint16_t porta = 0);
    ~ServidorRegras();
    ServidorRegras(const ServidorRegras&) = delete;
    ServidorRegras& operator=(const ServidorRegras&) = delete;

    bool Escutando() const { return escuta_ >= 0; }
    uint16_t Porta() const { return porta_; }
    // Each log line as it is written (before Inicia or Executa).
    void DefineSaidaLog(std::function<void(const std::string&)> saida);

    // Serves on a thread of its own until Para or the destructor.
    void Inicia();
    // Serves on the calling thread until Para (from another thread or a signal handler).
    void Executa();
    void Para() { parar_ = true; }

    std::vector<RequisicaoRecebida> Recebidas() const;
    std::vector<std::string> Log() const;
    // Waits until n requests were received (at most ms); true when they were.
    bool EsperaRecebidas(std::size_t n, int32_t ms = 10000) const;

  private:
    void Registra(const std::string& linha);
    void Atende(int conexao, int32_t numero);

    RespondedorRegras respondedor_;
    int escuta_ = -1;
    uint16_t porta_ = 0;
    std::atomic<bool> parar_{false};
    std::thread fio_;
    std::function<void(const std::string&)> saida_;
    mutable std::mutex trava_;
    std::vector<RequisicaoRecebida> recebidas_;
    std::vector<std::string> log_;
};
