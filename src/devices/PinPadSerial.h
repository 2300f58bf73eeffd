// The SC-5000 PIN pad on a serial port (a NavPin model): display and field commands in a
// small framed ASCII protocol, STX command ETX and a check byte (XOR of every byte after
// STX up to and including ETX), each frame acknowledged with ACK or refused with NAK. The
// port is named by [PinPad] Porta and set by its device-control text Configuracao.
#pragma once
#include "PlatSerial.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t SERIAL_STX = 0x02;
constexpr uint8_t SERIAL_ETX = 0x03;
constexpr uint8_t SERIAL_ACK = 0x06;
constexpr uint8_t SERIAL_NAK = 0x15;
// Size of the frame buffer: no frame is longer.
constexpr std::size_t TAMANHO_QUADRO_SERIAL = 128;

// XOR of bytes 1 to n-1 of the first n; 0 when n < 2.
uint8_t CalculaLrcSerial(const uint8_t* dados, std::size_t n);

// A device-control text, "baud=9600 parity=N data=8 stop=1" or "9600,n,8,1" (any case).
// Missing parts keep 9600, no parity, 8 data bits, 1 stop bit. false when it is neither.
struct LinhaSerial {
    int32_t baud = 9600;
    plat::SerialParidade paridade = plat::SerialParidade::Nenhuma;
    int32_t bitsDados = 8;
    int32_t bitsParada = 1;
};
bool InterpretaConfiguracaoSerial(const char* texto, LinhaSerial& linha);

// An answer frame collected byte by byte: what comes before STX is dropped, and it ends
// when the byte before the last one is ETX. 0 while more is needed, 1 complete, -1 when the
// buffer filled without ETX.
struct ColetorQuadroSerial {
    uint8_t dados[TAMANHO_QUADRO_SERIAL] = {};
    std::size_t n = 0;
    int32_t Acrescenta(uint8_t byte);
};
// Field of a complete "Z51" answer (nul-terminated into campo, at most tamanho - 1
// characters). 0, -12 check byte or command wrong, -4 "?" or no data.
int32_t InterpretaCampoSerial(const ColetorQuadroSerial& quadro, char* campo, std::size_t tamanho);

// 0, -2 no port name, -5 a port still held, -12 port or frame failure, -100 bad Configuracao.
int32_t AbrePinPadSerial();
// 0, -6 not open.
int32_t FechaPinPadSerial();
int32_t EscreveMensagemPinPadSerial(const char* texto);
// Shows texto and reads a field of at most maximo - 1 characters (maximo 2 to 100, else
// -100 before anything is sent). 0, -4 cancelled or empty, -12.
int32_t LeCampoPinPadSerial(const char* texto, int32_t maximo, int32_t naoUsado, char* buffer);
// Not supported by the device: -1.
int32_t LeTeclaPinPadSerial();

// The serial operations into the kind selection (done once by the library's start-up).
void InstalaPinPadSerial();
// Closes the port and forgets everything (tests).
void ReiniciaPinPadSerial();
