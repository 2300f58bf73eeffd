/*
 * Opens, reads, writes and closes serial ports through the platform layer, replacing settings
 * outside the supported ones with defaults. SerialAbre yields the handle the transfer calls need;
 * 0 and -1 count as invalid. Time-outs belong to the open port, so a read, or a write with a
 * positive time, sets its own before transferring.
 */
#include "foundation/FuncoesSerial.h"

#include "PlatSerial.h"
#include "foundation/FuncoesString.h"

#include <cstdio>

namespace {

constexpr int32_t kBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

int32_t NormalizaBaud(int32_t baud) {
    for (int32_t b : kBauds)
        if (b == baud) return b;
    // Values 1 to 8 are positions in the table, so 5 means 19200; any other unknown value becomes
    // 9600.
    if (baud >= 1 && baud <= 8) return kBauds[baud - 1];
    return 9600;
}

plat::SerialParidade NormalizaParidade(char paridade) {
    if (paridade == 'e') return plat::SerialParidade::Par;
    if (paridade == 'o') return plat::SerialParidade::Impar;
    return plat::SerialParidade::Nenhuma;
}

uint32_t Milissegundos(int32_t ms) {
    return ms > 0 ? static_cast<uint32_t>(ms) : 0;
}

} // namespace

int32_t SerialHandleValido(SerialHandle handle) {
    return handle != 0 && handle != -1 ? 1 : 0;
}

const char* SerialNomePorta(const char* porta, char* buffer, std::size_t tamanho) {
    // A name that is not all digits is returned as the caller's own pointer, so the result may be
    // either porta or buffer.
    if (!porta || !*porta || !TextoSoDigitos(porta) || !buffer || tamanho < 1) return porta;
    const int32_t n = ConverteTextoParaInt(porta);
    // "3" becomes COM3: and "12" gets the Windows device prefix, which ports above 9 need.
    std::snprintf(buffer, tamanho, n < 10 ? "COM%d:" : "\\\\.\\COM%d", static_cast<int>(n));
    return buffer;
}

int32_t SerialAbre(SerialHandle* handle, const char* porta, int32_t baud, char paridade,
                   int32_t bitsDados, int32_t bitsParada) {
    if (!handle) return -1;
    *handle = 0;
    if (!porta) return -1;
    char nome[32];
    const plat::SerialSO h = plat::SerialSOAbre(SerialNomePorta(porta, nome, sizeof nome));
    if (!SerialHandleValido(h)) return -1;
    // No read waits beyond the first byte, and no write time-out, until a read or a
    // write sets its own.
    const plat::SerialTempos tempos{plat::kSerialTempoMaximo, plat::kSerialTempoMaximo, 500, 0, 0};
    // Data bits other than 7 become 8 and stop bits other than 2 become 1. If either step fails
    // the port is closed and the caller's handle stays 0.
    if (plat::SerialSOConfiguraLinha(h, NormalizaBaud(baud), NormalizaParidade(paridade),
                                     bitsDados == 7 ? 7 : 8, bitsParada == 2 ? 2 : 1) != 0 ||
        plat::SerialSODefineTempos(h, tempos) != 0) {
        plat::SerialSOFecha(h);
        return -1;
    }
    *handle = h;
    return 0;
}

int32_t SerialLe(SerialHandle handle, void* buffer, int32_t n, int32_t tempoMs) {
    if (!SerialHandleValido(handle)) return -1;
    const uint32_t t = Milissegundos(tempoMs);
    if (plat::SerialSODefineTempos(handle, plat::SerialTempos{t, 1, t, 0, 0}) != 0) return -2;
    if (!buffer || n < 1) return 0;
    const int32_t lidos = plat::SerialSOLe(handle, buffer, n);
    // A failed read gives 0, just like one that received nothing.
    return lidos > 0 ? lidos : 0;
}

int32_t SerialEscreve(SerialHandle handle, const void* dados, int32_t n, int32_t tempoMs) {
    if (!SerialHandleValido(handle)) return -1;
    // Without a positive time the port keeps the write time-outs it already has.
    if (tempoMs > 0 &&
        plat::SerialSODefineTempos(
            handle, plat::SerialTempos{0, 0, 0, plat::kSerialTempoMaximo, Milissegundos(tempoMs)}) != 0)
        return -2;
    if (n < 1) return -3;
    if (!dados) return -2;
    const uint8_t* d = static_cast<const uint8_t*>(dados);
    int32_t escritos = 0;
    // Sends all but the last byte, going on after partial writes. For n = 10 this loop sends 9
    // bytes and the last goes alone below; for n = 1 it is skipped.
    while (escritos < n - 1) {
        const int32_t r = plat::SerialSOEscreve(handle, d + escritos, n - 1 - escritos);
        if (r < 0) return -2;
        if (r == 0) return -3; // the time-out ran out with bytes still waiting
        escritos += r;
    }
    const int32_t r = plat::SerialSOEscreve(handle, d + n - 1, 1);
    if (r < 0) return -2;
    return r == 1 ? n : -3;
}

void SerialLimpa(SerialHandle handle) {
    if (SerialHandleValido(handle)) plat::SerialSODescarta(handle);
}

int32_t SerialFecha(SerialHandle* handle) {
    if (!handle || !SerialHandleValido(*handle)) return -2;
    // Pending data are discarded before closing. The handle is zeroed even if the close fails, so
    // a second call returns -2.
    plat::SerialSODescarta(*handle);
    const int32_t r = plat::SerialSOFecha(*handle);
    *handle = 0;
    return r == 0 ? 0 : -1;
}
