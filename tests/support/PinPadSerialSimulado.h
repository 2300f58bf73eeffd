// The SC-5000 PIN pad at the far end of a pseudo-terminal, on a thread of its own: checks
// each frame (STX, command, ETX, check byte), answers ACK or NAK, answers "P0002"/"P0001"
// with an 8-byte frame, "Z2" with the ACK only and "Z501" with a "Z51" frame. Faults come
// from the script.
#pragma once
#include "support/PseudoTerminal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PinPadSerialSimulado {
  public:
    enum class FalhaCampo { Nenhuma, Ruido, PausaAposStx, SemEtx, CheckErrado };

    struct Roteiro {
        int32_t naks = 0;                 // the next frames refused with NAK
        bool checkErradoResposta = false; // 8-byte answers with a wrong check byte
        bool mudo = false;                // nothing at all is answered
        bool semCampo = false;            // Z501 acknowledged, never answered
        std::string campo = "1234";       // data of the Z51 answer
        FalhaCampo falhaCampo = FalhaCampo::Nenhuma;
        int32_t atrasoCampoMs = 20;
        // The next frame gets that many other bytes (1 ms apart) before its ACK.
        int32_t ruido = 0;
    };

    explicit PinPadSerialSimulado(PseudoTerminal& linha);
    ~PinPadSerialSimulado();
    PinPadSerialSimulado(const PinPadSerialSimulado&) = delete;
    PinPadSerialSimulado& operator=(const PinPadSerialSimulado&) = delete;

    void Define(const Roteiro& roteiro);
    // Whole frames received (STX to check byte), in order.
    std::vector<std::string> Quadros();
    // Commands of the well-formed frames (the bytes between STX and ETX).
    std::vector<std::string> Comandos();
    // Single ACK bytes received (waiting up to a second for at least ate of them).
    int32_t Acks(int32_t ate = 0);
    // Every byte written to the PIN pad.
    std::string Bytes();

    static std::string Quadro(const std::string& comando, bool checkErrado = false);

  private:
    void Executa();
    void Trata(const std::string& quadro);
    void Envia(const std::string& bytes);

    PseudoTerminal& linha_;
    std::mutex trava_;
    Roteiro roteiro_;
    std::vector<std::string> quadros_;
    std::string bytes_;
    int32_t acks_ = 0;
    std::atomic<bool> fim_{false};
    std::thread thread_;
};
