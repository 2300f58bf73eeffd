// The contactless reader at the far end of a pseudo-terminal, on a thread of its own: checks
// each command frame (marker, length, CRC low byte first), answers 4/0 and 1/1 at once,
// sends the card as the answer to 2/1 after a delay, and answers 3/0 with three zero bytes
// until the card is tapped. Faults come from the script.
#pragma once
#include "support/PseudoTerminal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LeitorSemContatoSimulado {
  public:
    struct Roteiro {
        std::string trilha1 = "B5555666677778888^TESTE/CARTAO^30121010000000000";
        std::string trilha2;
        int32_t pollsAteCartao = 0;  // poll mode: 3/0 answers without a card first
        int32_t atrasoCartaoMs = 20; // answer to 2/1
        int32_t statusErro = 0;      // the next card answers carry status 1
        bool crcInvertido = false;   // CRC of the card answer low byte first
        bool curta = false;          // card answer cut before its CRC
        bool comprimentoExcedente = false; // track 2 length past the data
        bool semCartao = false;      // never tapped
    };
    struct Comando {
        uint8_t comando, subComando;
        std::string dados;
        bool crcOk;
    };

    explicit LeitorSemContatoSimulado(PseudoTerminal& linha);
    ~LeitorSemContatoSimulado();
    LeitorSemContatoSimulado(const LeitorSemContatoSimulado&) = delete;
    LeitorSemContatoSimulado& operator=(const LeitorSemContatoSimulado&) = delete;

    void Define(const Roteiro& roteiro);
    std::vector<Comando> Comandos();
    // Raw bytes of every frame received, in order.
    std::vector<std::string> Quadros();

    // An answer frame as the reader sends it (CRC high byte first unless invertido).
    static std::string Resposta(uint8_t comando, uint8_t status, const std::string& dados,
                                bool invertido = false);
    static uint16_t Crc(const std::string& s);

  private:
    void Executa();
    void Trata(const std::string& quadro);
    std::string Cartao(uint8_t comando);

    PseudoTerminal& linha_;
    std::mutex trava_;
    Roteiro roteiro_;
    std::vector<Comando> comandos_;
    std::vector<std::string> quadros_;
    std::atomic<bool> fim_{false};
    std::thread thread_;
};
