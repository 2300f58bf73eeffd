// Serial ports. The time-outs follow the communication time-outs of Windows on every system
// (interval between bytes, per-byte multiplier and constant of the total time), so the layer
// above behaves the same everywhere.
#pragma once
#include <cstdint>

namespace plat {

// System handle of an open port; never 0 and never kSerialInvalido.
using SerialSO = intptr_t;
constexpr SerialSO kSerialInvalido = -1;

// "No limit" in a time-out field; see SerialTempos.
constexpr uint32_t kSerialTempoMaximo = 0xFFFFFFFFu;

enum class SerialParidade : int32_t { Nenhuma, Par, Impar };

// Milliseconds. Reads: with leituraIntervalo at its maximum and both other read fields 0 a
// read returns at once with what has arrived; with leituraIntervalo and
// leituraMultiplicador at their maximum and a constant between, it returns what has
// arrived or waits up to the constant for the first byte. Otherwise a read waits for n
// bytes at most multiplier x n + constant in all (no total limit when both are 0) and at
// most leituraIntervalo between two bytes once one came (0: no interval limit). Writes:
// at most escritaMultiplicador x n + escritaConstante in all (0 and 0: no limit).
struct SerialTempos {
    uint32_t leituraIntervalo;
    uint32_t leituraMultiplicador;
    uint32_t leituraConstante;
    uint32_t escritaMultiplicador;
    uint32_t escritaConstante;
};

// n of a port named as on Windows, "COMn", "COMn:" or "\\.\COMn" (any case, n from 1 to
// 9999); 0 for any other name.
inline int32_t SerialNumeroPortaCom(const char* porta) {
    if (!porta) return 0;
    if (porta[0] == '\\' && porta[1] == '\\' && porta[2] == '.' && porta[3] == '\\') porta += 4;
    auto letra = [](char c, char maiuscula) { return c == maiuscula || c == maiuscula + 32; };
    if (!letra(porta[0], 'C') || !letra(porta[1], 'O') || !letra(porta[2], 'M')) return 0;
    int32_t n = 0;
    int32_t digitos = 0;
    const char* p = porta + 3;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (++digitos > 4) return 0;
        n = n * 10 + (*p - '0');
    }
    if (*p == ':') ++p;
    return *p == '\0' ? n : 0;
}

// Device name of a port named as on Windows, cut to tamanho - 1: "COMn", "COMn:" and
// "\\.\COMn" (any case, n >= 1) name COM port n, which is "\\.\COMn" on Windows and
// "/dev/ttyS<n-1>" on other systems; any other name stays as it is.
void SerialNomeDispositivo(const char* porta, char* saida, int32_t tamanho);

// Opens the port named by porta (mapped as above) for reading and writing, held by no one
// else. kSerialInvalido when it cannot be opened.
SerialSO SerialSOAbre(const char* porta);
// Line settings: raw bytes, no flow control, DTR and RTS off. baud is one of 1200, 2400,
// 4800, 9600, 19200, 38400, 57600, 115200; bitsDados 7 or 8; bitsParada 1 or 2.
// 0, or -1 when refused.
int32_t SerialSOConfiguraLinha(SerialSO porta, int32_t baud, SerialParidade paridade,
                               int32_t bitsDados, int32_t bitsParada);
// Time-outs of the later reads and writes. 0, or -1 when refused.
int32_t SerialSODefineTempos(SerialSO porta, const SerialTempos& tempos);
// Reads up to n bytes under the time-outs. Bytes read (0 when none came), -1 on error.
int32_t SerialSOLe(SerialSO porta, void* destino, int32_t n);
// Writes up to n bytes under the time-outs. Bytes written (fewer at a time-out), -1 on
// error.
int32_t SerialSOEscreve(SerialSO porta, const void* dados, int32_t n);
// Discards what waits to be read and what waits to go out.
void SerialSODescarta(SerialSO porta);
// 0, or -1 when the close fails.
int32_t SerialSOFecha(SerialSO porta);

} // namespace plat
