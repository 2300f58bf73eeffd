// A Navro server on loopback for the tests: listens on 127.0.0.1 (a port the system
// chooses), runs a script of steps on its own thread (accept, receive a frame, answer, wait,
// send raw bytes or one byte at a time, drop the connection) and records every frame it
// received, decoded through the server end of the message encryption. Frames, records and
// sockets are those of the sample server's library (tools/servidor).
#pragma once
#include "servidor/QuadrosServidor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Clear frame (bytes after the length word) of a reply to the request, with its NID.
using GeradorResposta = std::function<std::vector<uint8_t>(const RequisicaoDecodificada&)>;

// The reply to the service-49 plan query that follows every accepted opening: code 0 and no
// plan record (the service is not offered).
GeradorResposta SemServico49();
// The card-table load of network 125 that follows every full opening (fields "125", ADM,
// "49" and two empty ones): the server answers it outside the script.
bool EhCargaTabelaVisanet(const RequisicaoDecodificada& req);

struct PassoServidor {
    enum class Tipo { Aceita, Recebe, Responde, EnviaBytes, Espera, Fecha };
    Tipo tipo;
    std::vector<uint8_t> bytes; // EnviaBytes: raw bytes put on the wire as they are
    GeradorResposta gera;       // Responde
    int32_t modo = 0;           // Responde: encryption mode of the reply
    bool base64 = false;
    int32_t marcadorCripExt = -1;
    int32_t intervaloMs = -1; // >= 0: one byte at a time with this pause between bytes
    int32_t ms = 0;           // Espera
};

// A loopback port where nothing listens, another on every call: a connect to it is refused
// at once. The port stays bound (not listening) until the process ends, so no server of a
// test running beside this one can be given it, as it could be a port only freed.
uint16_t PortaFechada();

class ServidorNavroFalso {
  public:
    // aceita false: the listening queue is kept full and nothing is accepted, so a
    // connect times out.
    explicit ServidorNavroFalso(bool aceita = true);
    ~ServidorNavroFalso();
    ServidorNavroFalso(const ServidorNavroFalso&) = delete;
    ServidorNavroFalso& operator=(const ServidorNavroFalso&) = delete;

    uint16_t Porta() const { return porta_; }

    // Script (before Inicia).
    ServidorNavroFalso& Aceita();
    ServidorNavroFalso& Recebe();
    ServidorNavroFalso& Responde(GeradorResposta gera, int32_t modo = 0, bool base64 = false,
                                 int32_t intervaloMs = -1, int32_t marcadorCripExt = -1);
    ServidorNavroFalso& EnviaBytes(std::vector<uint8_t> bytes, int32_t intervaloMs = -1);
    ServidorNavroFalso& Espera(int32_t ms);
    ServidorNavroFalso& Fecha();
    // The records of the answer to every card-table load (none by default: an empty table).
    ServidorNavroFalso& TabelaCartoesVisanet(std::vector<uint8_t> registros);
    // An opening the server accepts, as the library runs it: the opening request answered
    // by abertura, then the service-49 plan query answered by servico49.
    ServidorNavroFalso& RespondeAbertura(GeradorResposta abertura,
                                         GeradorResposta servico49 = SemServico49());

    // Runs the script on the server's thread.
    void Inicia();
    // Waits for the script to end (at most ms). true when it ended without a fault.
    bool Termina(int32_t ms = 10000);

    // Frames received so far: the bytes as they came (length word included) and decoded.
    std::vector<std::vector<uint8_t>> QuadrosBrutos() const;
    std::vector<RequisicaoDecodificada> Recebidas() const;
    // The same without the service-49 plan queries of the openings.
    std::vector<RequisicaoDecodificada> RecebidasSemServico49() const;
    std::string Falha() const;

  private:
    void Executa();

    int escuta_ = -1;
    int conexao_ = -1;
    std::vector<int> enchimento_; // connections that keep a non-accepting queue full
    uint16_t porta_ = 0;
    std::vector<PassoServidor> roteiro_;
    std::thread fio_;
    std::atomic<bool> terminou_{false};
    std::atomic<bool> parar_{false};
    mutable std::mutex trava_;
    std::vector<std::vector<uint8_t>> brutos_;
    std::vector<RequisicaoDecodificada> recebidas_;
    std::vector<uint8_t> tabelaVisanet_;
    std::string falha_;
};
