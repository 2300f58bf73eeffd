// The SmartNet card reader at the far end of a pseudo-terminal, on a thread of its own:
// takes packets (STX, data, ETX, CRC-16/XMODEM low byte first), answers ACK or 0x00, and
// answers an acknowledged packet with a packet of its own from the script: a transaction
// for a packet of the server's block, the last transaction's status for a "3100" query. An
// answer refused with 0x00 is sent again. Every byte received is recorded.
#pragma once
#include "support/PseudoTerminal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LeitoraSmartNetSimulada {
  public:
    enum class Resposta {
        Valida,              // 148 bytes echoing the identifier
        Silencio,            // acknowledged, never answered
        Curta,               // 60 bytes
        IdentificadorErrado, // 148 bytes with another identifier
    };
    struct Roteiro {
        Resposta transacao = Resposta::Valida;
        Resposta status = Resposta::Valida;
        bool semAck = false;    // packets never acknowledged
        int32_t crcErrados = 0; // the next answers go with a wrong CRC
        bool byteAByte = false; // answers one byte at a time
        std::string cartao = "5500000000000004";
        std::string codigo = "00"; // device response code (bytes 68-69)
    };

    explicit LeitoraSmartNetSimulada(PseudoTerminal& linha);
    ~LeitoraSmartNetSimulada();
    LeitoraSmartNetSimulada(const LeitoraSmartNetSimulada&) = delete;
    LeitoraSmartNetSimulada& operator=(const LeitoraSmartNetSimulada&) = delete;

    void Define(const Roteiro& roteiro);
    // Every byte received, in order.
    std::string Bytes();
    // Data of the packets received with a good CRC, in order.
    std::vector<std::string> Pacotes();
    // The single bytes received after each answer sent (ACK or 0x00), in order.
    std::string Confirmacoes();

    // The answer a script gives to a packet's data.
    static std::string MontaResposta(const std::string& identificador, const Roteiro& r,
                                     Resposta tipo);
    static std::string Pacote(const std::string& dados, bool crcErrado = false);
    static uint16_t Crc(const std::string& dados);

  private:
    void Executa();
    void Trata(const std::string& dados);
    void Envia(const std::string& bytes, bool byteAByte);

    PseudoTerminal& linha_;
    std::mutex trava_;
    Roteiro roteiro_;
    std::string bytes_;
    std::vector<std::string> pacotes_;
    std::string confirmacoes_;
    std::string ultimaResposta_;
    bool aguardaConfirmacao_ = false;
    std::atomic<bool> fim_{false};
    std::thread thread_;
};
