// The contactless card reader on a serial port: its binary frames (marker "ViVOtech2",
// command, sub-command, 16-bit length high byte first, data, CRC-16 from 0xFFFF), opening
// and arming the reader, reading a card and the operator's wait for a tap.
#pragma once
#include "foundation/FuncoesSerial.h"
#include "session/TabelaFuncoesPinPad.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int32_t PAYPASS_SEM_MEMORIA = -2;
constexpr int32_t PAYPASS_FALHA_ESCRITA = -3;
constexpr int32_t PAYPASS_INCOMPLETA = -4; // no complete answer, wrong command, bad lengths
constexpr int32_t PAYPASS_CRC = -5;
constexpr int32_t PAYPASS_STATUS = -6;
constexpr int32_t PAYPASS_DADOS_CARTAO = -7; // card data with lengths past it or over a track

constexpr std::size_t PAYPASS_CABECALHO = 14;  // marker, command, status, length
constexpr std::size_t PAYPASS_TRILHA = 128;    // most characters of either track
constexpr int32_t PAYPASS_TEMPO_COMANDO_MS = 2000;

// Command frame into quadro: 16 + n bytes, or -2 when quadro is too small.
int32_t MontaQuadroPayPass(uint8_t comando, uint8_t subComando, const uint8_t* dados, int32_t n,
                           uint8_t* quadro, std::size_t tamanho);
// Checks a whole answer (header, data, CRC high byte first) and copies its data into
// buffer. Data length, -4 short, a length past the bytes or more than buffer holds, wrong
// command; -5 CRC; -6 status not 0.
int32_t InterpretaRespostaPayPass(const uint8_t* resposta, std::size_t n, uint8_t comando,
                                  uint8_t* buffer, std::size_t tamanho);
// Card data (length, track 1, length, track 2) into two buffers of PAYPASS_TRILHA + 1.
// 0, or -4 for a length past the data or a track over PAYPASS_TRILHA (nothing stored).
int32_t SeparaTrilhasPayPass(const uint8_t* dados, std::size_t n, char* trilha1, char* trilha2);

int32_t PayPassEnvia(SerialHandle porta, uint8_t comando, uint8_t subComando, const uint8_t* dados,
                     int32_t n);
int32_t PayPassRecebe(SerialHandle porta, uint8_t comando, uint8_t* buffer, int32_t tamanho,
                      int32_t tempoMs);
int32_t PayPassComando(SerialHandle porta, uint8_t comando, uint8_t subComando, const uint8_t* dados,
                       int32_t n, uint8_t* resposta, int32_t tamanho, int32_t tempoMs);

struct LeitorSemContato {
    std::string porta;
    int32_t velocidade = 19200;
    int32_t pollMode = 0;
    int32_t timeout = 30;
    SerialHandle handle = 0;
};

// Settings [PayPass] Porta and Velocidade; PollMode and Timeout from "key=value;..." text.
void CriaLeitorSemContato(LeitorSemContato& leitor, const char* parametros);
// Opens and initialises the reader and, unless polling, arms the read. 0 or the failure
// (port closed).
int32_t AbreLeitorSemContato(LeitorSemContato& leitor);
int32_t ArmaLeituraSemContato(LeitorSemContato& leitor);
// 0 card read (tracks filled, track 2 completed from track 1), -4 no card yet (or no
// complete answer), -7 card data that does not hold its tracks, or the frame error.
int32_t LeCartaoLeitorSemContato(LeitorSemContato& leitor, char* trilha1, char* trilha2);
void FechaLeitorSemContato(LeitorSemContato& leitor);

// The operator's wait for a tap, buffers of PAYPASS_TRILHA + 1. 0 card read, -1 failure or
// cancelled; any host answer but 0 to its questions leaves the wait.
int32_t AguardaCartaoSemContato(LeitorSemContato& leitor, char* trilha1, char* trilha2,
                                FuncaoAbortaEspera aborta);
