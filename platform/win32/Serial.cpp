/*
 * Opens, sets up, reads, writes, purges and closes a serial port with blocking Win32 calls, the
 * handle travelling as an integer. After opening, a port is given its line settings and its
 * time-outs, and the time-outs decide how long a read or a write may hold the calling thread. On
 * an invalid port the calls answer -1, except the purge, which does nothing.
 */
#include "PlatSerial.h"
#include "PlatSistema.h"

#include <cstdio>
#include <windows.h>

namespace plat {

namespace {

HANDLE Handle(SerialSO porta) {
    return reinterpret_cast<HANDLE>(porta);
}

bool Valido(SerialSO porta) {
    // Both 0 and kSerialInvalido count as no port, so a zeroed value is turned away before it
    // reaches Windows.
    return porta != 0 && porta != kSerialInvalido;
}

} // namespace

void SerialNomeDispositivo(const char* porta, char* saida, int32_t tamanho) {
    if (!saida || tamanho < 1) return;
    const int32_t n = SerialNumeroPortaCom(porta);
    // Windows needs the device prefix from COM10 up and accepts it below: number 12 gives
    // \\.\COM12. A name without a number is copied as it stands, cut to the buffer.
    if (n > 0)
        std::snprintf(saida, static_cast<size_t>(tamanho), "\\\\.\\COM%d", static_cast<int>(n));
    else
        std::snprintf(saida, static_cast<size_t>(tamanho), "%s", porta ? porta : "");
}

SerialSO SerialSOAbre(const char* porta) {
    AvisaEspera();
    if (!porta || !*porta) return kSerialInvalido;
    char nome[512];
    SerialNomeDispositivo(porta, nome, sizeof nome);
    // A serial port must be opened with share mode 0 and OPEN_EXISTING. Without the overlapped
    // flag, ReadFile and WriteFile return only when done or timed out.
    HANDLE h = CreateFileA(nome, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return kSerialInvalido;
    return reinterpret_cast<SerialSO>(h);
}

int32_t SerialSOConfiguraLinha(SerialSO porta, int32_t baud, SerialParidade paridade,
                               int32_t bitsDados, int32_t bitsParada) {
    if (!Valido(porta)) return -1;
    if ((bitsDados != 7 && bitsDados != 8) || (bitsParada != 1 && bitsParada != 2)) return -1;
    switch (baud) {
    case 1200: case 2400: case 4800: case 9600: case 19200: case 38400: case 57600: case 115200:
        break;
    default: return -1;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current state is read first so that the fields not set below keep the driver's values.
    if (!GetCommState(Handle(porta), &dcb)) return -1;
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = static_cast<BYTE>(bitsDados);
    dcb.StopBits = bitsParada == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.Parity = paridade == SerialParidade::Par     ? EVENPARITY
                 : paridade == SerialParidade::Impar ? ODDPARITY
                                                     : NOPARITY;
    dcb.fBinary = TRUE;
    dcb.fParity = paridade != SerialParidade::Nenhuma;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    return SetCommState(Handle(porta), &dcb) ? 0 : -1;
}

int32_t SerialSODefineTempos(SerialSO porta, const SerialTempos& tempos) {
    if (!Valido(porta)) return -1;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = tempos.leituraIntervalo;
    t.ReadTotalTimeoutMultiplier = tempos.leituraMultiplicador;
    t.ReadTotalTimeoutConstant = tempos.leituraConstante;
    t.WriteTotalTimeoutMultiplier = tempos.escritaMultiplicador;
    t.WriteTotalTimeoutConstant = tempos.escritaConstante;
    return SetCommTimeouts(Handle(porta), &t) ? 0 : -1;
}

int32_t SerialSOLe(SerialSO porta, void* destino, int32_t n) {
    AvisaEspera();
    if (!Valido(porta) || !destino || n < 0) return -1;
    if (n == 0) return 0;
    DWORD lidos = 0;
    if (!ReadFile(Handle(porta), destino, static_cast<DWORD>(n), &lidos, nullptr)) return -1;
    // Fewer than n bytes, even 0, is how a time-out shows; it is not an error.
    return static_cast<int32_t>(lidos);
}

int32_t SerialSOEscreve(SerialSO porta, const void* dados, int32_t n) {
    AvisaEspera();
    if (!Valido(porta) || !dados || n < 0) return -1;
    if (n == 0) return 0;
    DWORD escritos = 0;
    if (!WriteFile(Handle(porta), dados, static_cast<DWORD>(n), &escritos, nullptr)) return -1;
    return static_cast<int32_t>(escritos);
}

void SerialSODescarta(SerialSO porta) {
    if (Valido(porta))
        PurgeComm(Handle(porta), PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
}

int32_t SerialSOFecha(SerialSO porta) {
    if (!Valido(porta)) return -1;
    return CloseHandle(Handle(porta)) ? 0 : -1;
}

} // namespace plat
