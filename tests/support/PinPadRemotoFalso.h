// The peer that owns a remote PIN pad: a TCP server on 127.0.0.1 that decodes the frames (a
// 2-byte big-endian length and the scrambled NUL-separated fields), records each request
// and answers by script, on a thread of its own.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PinPadRemotoFalso {
  public:
    enum class Falha { Nenhuma, Mudo, Longa, SemResultado };
    struct Pedido {
        uint16_t tamanho;                 // the frame's length field
        std::vector<std::string> campos;  // the fields, code first
    };

    PinPadRemotoFalso();
    ~PinPadRemotoFalso();
    PinPadRemotoFalso(const PinPadRemotoFalso&) = delete;
    PinPadRemotoFalso& operator=(const PinPadRemotoFalso&) = delete;

    uint16_t porta() const { return porta_; }
    // Result field of every answer, the data field of reads, a fault.
    void Define(int32_t resultado, const std::string& dados = "", Falha falha = Falha::Nenhuma);
    std::vector<Pedido> Pedidos();
    // Connections the library closed (waiting up to a second for at least ate of them).
    int32_t Desconexoes(int32_t ate = 0);

  private:
    void Executa();
    void Responde(int cliente, const Pedido& pedido);

    int escuta_ = -1;
    uint16_t porta_ = 0;
    std::mutex trava_;
    int32_t resultado_ = 0;
    std::string dados_;
    Falha falha_ = Falha::Nenhuma;
    std::vector<Pedido> pedidos_;
    int32_t desconexoes_ = 0;
    std::atomic<bool> fim_{false};
    std::thread thread_;
};
