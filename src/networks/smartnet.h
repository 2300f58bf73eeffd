// SmartNet device payment: the server prepares the device transaction, the library relays
// it to the SmartNet reader on a serial port and the reader's answer back to the server. It
// is reached through the option "SmartNet" of the payment-form menu (function 0).
//
// Packet on the line: STX, the data, ETX, the CRC-16/XMODEM of the data low byte first; the
// receiver answers ACK (0x06) when the CRC matches, 0x00 otherwise.
#pragma once
#include "foundation/FuncoesSerial.h"

#include <cstdint>

struct PassoFluxo;

// The option of the payment-form menu leads into the module's flow.
void RegistraModuloSmartNet();
PassoFluxo* FluxoSmartNet();

// Steps: the device transaction asked of the server (protocol 4, request code 512); the
// device exchange and the completion (request code 514). PgtoSmartNet: the device's
// response code, the server's refusal, 50 without a server reply, -3 (identifier) or -4
// (short or no device answer) when the server accepted a failed device exchange, -41
// without the value or the original transaction's number.
int32_t MontaRequisicaoSmartNet(PassoFluxo* passo);
int32_t PgtoSmartNet(PassoFluxo* passo);

// One packet out (up to 3 tries, each waiting 2 s for the ACK): n + 4, or 0.
int32_t TxPacote(SerialHandle porta, const uint8_t* dados, int32_t n);
// One packet in (up to 3 tries, each byte awaited tempo x 1000 / 3 ms): the data (NUL-
// terminated) in saida and their length, or 0. A packet whose data and NUL do not fit in
// tamanho is a failed try.
int32_t RxPacote(SerialHandle porta, uint8_t* saida, int32_t tamanho, int32_t tempo);

// ---- Readers of the server block and of the device answer ----

constexpr int32_t kTamanhoMaximoSmartNet = 1024;
constexpr int32_t kTamanhoRespostaValidaSmartNet = 148;
constexpr int32_t kTamanhoIdentificadorSmartNet = 6;

// Seconds the device is awaited: n + max(n / 3, 5) of the three digits at bytes 4-6 of
// the server block; 30 for a block shorter than 68 bytes.
int32_t TempoEsperaSmartNet(const uint8_t* bloco, int32_t n);
// The status query "3100" + bytes 7-12, 45-52 and 53-67 of the server block (as far as the
// block holds them) into saida: its length (the NUL is not counted), -1 when it does not fit.
int32_t MontaConsultaStatusSmartNet(const uint8_t* bloco, int32_t n, char* saida, int32_t tamanho);
// 1 when the answer's bytes 7-12 are the server block's.
int32_t IdentificadorConfereSmartNet(const uint8_t* bloco, int32_t nBloco, const uint8_t* resposta,
                                     int32_t nResposta);
// A device answer of at least 148 bytes: the card number area (106-124) masked in place to
// its first four characters and last two digits, and the response code of bytes 68-69; -4
// for a shorter answer or a code that is not two digits.
int32_t LeRespostaDispositivoSmartNet(uint8_t* resposta, int32_t n);
// The server's operator text: the 16 bytes at offset 70 of the reply frame (length word
// included), as far as the frame holds them, NUL-terminated in saida (17 bytes).
void TextoRespostaServidorSmartNet(const uint8_t* resposta, int32_t n, char* saida);

// Receiving a packet one byte at a time.
class QuadroSmartNet {
  public:
    enum class Estado { Incompleto, Completo, CrcErrado, Excedido };
    // capacidade: the data and their NUL must fit in it.
    explicit QuadroSmartNet(int32_t capacidade) : capacidade_(capacidade) {}
    Estado Acrescenta(uint8_t byte);
    // The frame's data (valid while Completo).
    const uint8_t* Dados() const { return buffer_ + 1; }
    int32_t TamanhoDados() const { return fim_ - 1; }
    // Bytes gathered and marks (trace).
    int32_t Gravados() const { return gravados_; }
    int32_t Inicio() const { return gravados_ > 0 ? 0 : -1; }
    int32_t Fim() const { return fim_; }
    void Reinicia();
    ~QuadroSmartNet();

  private:
    // STX, the data, ETX and the CRC: the largest data plus 4, plus 1 spare.
    static constexpr int32_t kBuffer = kTamanhoMaximoSmartNet + 5;
    uint8_t buffer_[kBuffer] = {};
    int32_t capacidade_;
    int32_t gravados_ = 0; // from the STX on
    int32_t fim_ = -1;     // index of the ETX
};
