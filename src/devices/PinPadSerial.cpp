/*
 * Drives a PIN pad on a serial port with framed, checked commands, all through one file-wide port
 * state. Opening parses the line settings, sets up the port and sends P0002. Commands are built by
 * MontaQuadro into a shared frame buffer and sent by EnviaQuadroSerial, which waits for the ACK
 * and repeats the frame when needed. Received bytes pass through a small queue that LeByteSerial
 * refills and hands out one at a time. A field read shows a text, sends its command, collects the
 * answer frame and acknowledges it before checking it.
 */
#include "devices/PinPadSerial.h"

#include "devices/TipoPinPad.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/ProcessoDll.h"
#include "PlatRelogio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Failures are negative so that LeByteSerial can return one in the same value as a byte, which
// runs from 0 to 127.
constexpr int32_t kErro = -12;
constexpr int32_t kSemPorta = -2;
constexpr int32_t kCancelado = -4;
constexpr int32_t kPortaPresa = -5;
constexpr int32_t kNaoAberta = -6;
constexpr int32_t kConfiguracaoInvalida = -100;
constexpr uint8_t kSeparadorTexto = 0x1A;
// The first wait depends on what is expected: 1 s for a command's answer, 2 s for an ACK, 60 s for
// a person typing. Once an answer has begun, each refill of the queue waits 50 ms.
constexpr uint32_t kPrimeiroByteComandoMs = 1000;
constexpr uint32_t kByteRespostaMs = 2000;
constexpr uint32_t kSeguintesMs = 50;
constexpr uint32_t kPrimeiroByteCampoMs = 60000;
constexpr uint32_t kPausaComandoMs = 250;
// Longest single wait on the port: the clock decides when a longer one has run out, so
// the host's window is pumped between slices.
constexpr uint32_t kFatiaEsperaMs = 100;
constexpr int32_t kTentativas = 3;
// Seven bytes and the check byte.
constexpr std::size_t kTamanhoRespostaComando = 8;

// Bytes from posicao up to nRecebidos are received but not yet used; equal values mean an empty
// queue. porta can be valid while conectado is still 0, as it is during the opening command.
struct EstadoSerial {
    plat::SerialSO porta = plat::kSerialInvalido;
    int32_t conectado = 0;
    // Holds the outgoing frame through its repeats; building another frame overwrites it.
    uint8_t quadro[TAMANHO_QUADRO_SERIAL] = {};
    uint8_t recebidos[512] = {};
    int32_t nRecebidos = 0;
    int32_t posicao = 0;
};
EstadoSerial estado;

// Reads up to maximo bytes: returns at once with what is waiting, or waits up to tempoMs for
// the first byte. Bytes read, 0 when none came or on a read error, -1 when the port refused
// its time-outs.
int32_t LeSerial(uint32_t tempoMs, uint8_t* buffer, int32_t maximo) {
    const uint64_t fim = plat::RelogioMilissegundos() + tempoMs;
    for (;;) {
        const uint64_t agora = plat::RelogioMilissegundos();
        const uint32_t resta = agora >= fim ? 0 : static_cast<uint32_t>(fim - agora);
        const uint32_t fatia = std::min(resta, kFatiaEsperaMs);
        // At least 1 ms is asked for, so a call with no time left still makes one short read.
        const plat::SerialTempos tempos{plat::kSerialTempoMaximo, plat::kSerialTempoMaximo,
                                        fatia ? fatia : 1, 0, 0};
        if (plat::SerialSODefineTempos(estado.porta, tempos) != 0) {
            TraceTexto("SER", "Erro na programacao timeouts porta", PortaPinPad());
            return -1;
        }
        ProcessaMensagensJanela();
        const int32_t lidos = plat::SerialSOLe(estado.porta, buffer, maximo);
        if (lidos > 0) {
            TraceInteiro("RXS", "BytesRead", lidos);
            return lidos;
        }
        // resta no larger than the slice marks the last one: 250 ms are waited as about 100, 100
        // and 50, and the third ends the loop.
        if (lidos < 0 || resta <= fatia) return 0;
    }
}

int32_t EscreveSerial(const uint8_t* dados, int32_t n) {
    const int32_t escritos = plat::SerialSOEscreve(estado.porta, dados, n);
    TraceInteiro("TXS", "pDados", escritos);
    // A partial write is a failure, since the device would see a cut frame.
    return escritos == n ? 0 : kErro;
}

// The next byte, 7 bits; -12 when none came.
int32_t LeByteSerial(uint32_t tempoMs, bool primeiro) {
    if (estado.posicao >= estado.nRecebidos) {
        estado.posicao = estado.nRecebidos = 0;
        // The first byte is read alone with the caller's wait, which leaves whatever follows an
        // ACK in the port for the next read. Later refills take up to 512 bytes and wait 50 ms,
        // whatever tempoMs says.
        const int32_t lidos = primeiro ? LeSerial(tempoMs, estado.recebidos, 1)
                                       : LeSerial(kSeguintesMs, estado.recebidos,
                                                  static_cast<int32_t>(sizeof estado.recebidos));
        if (lidos <= 0) return kErro;
        estado.nRecebidos = lidos;
    }
    // The top bit is dropped, so 0x86 counts as the ACK 0x06.
    return estado.recebidos[estado.posicao++] & 0x7F;
}

// Sends a frame and waits for its ACK; three writes in all. Each write waits for its ACK
// at most kByteRespostaMs in all: a PIN pad that keeps sending other bytes uses up a try as
// a silent one does.
int32_t EnviaQuadroSerial(const uint8_t* quadro, std::size_t n) {
    // Bytes left in the queue from an earlier answer could pass for this frame's ACK.
    estado.posicao = estado.nRecebidos = 0;
    TraceInteiro("EC", "nTentativas", 0);
    for (int32_t tentativa = 1;; ++tentativa) {
        // A failed write ends the call at once; only a missing or refused acknowledgement is tried
        // again.
        if (EscreveSerial(quadro, static_cast<int32_t>(n)) != 0) return kErro;
        // A single byte is our own ACK, which gets no answer.
        if (n == 1) return 0;
        const uint64_t fim = plat::RelogioMilissegundos() + kByteRespostaMs;
        int32_t byte;
        for (;;) {
            const uint64_t agora = plat::RelogioMilissegundos();
            // The comparison comes before the subtraction because both times are unsigned: past
            // the deadline, fim - agora would wrap to a huge wait.
            byte = agora < fim ? LeByteSerial(static_cast<uint32_t>(fim - agora), true) : kErro;
            if (byte == SERIAL_ACK || byte == SERIAL_NAK || byte < 0) break;
        }
        if (byte == SERIAL_ACK) return 0;
        TraceInteiro("EC", "Recebido", byte);
        // A NAK and silence are treated alike. With a silent device the three tries take about 6 s
        // before -12.
        if (tentativa >= kTentativas) return kErro;
        TraceInteiro("EC", "nTentativas", tentativa);
    }
}

// Sending the ACK also empties the receive queue, so it must wait until the whole answer has been
// collected.
int32_t EnviaAck() {
    const uint8_t ack = SERIAL_ACK;
    return EnviaQuadroSerial(&ack, 1);
}

// STX, the bytes, ETX and the check byte into the frame buffer; its length (the bytes cut
// so that the frame fits).
std::size_t MontaQuadro(const uint8_t* bytes, std::size_t n) {
    // At most 125 bytes, as STX, ETX and the check byte take the other 3 of 128.
    n = std::min(n, TAMANHO_QUADRO_SERIAL - 3);
    estado.quadro[0] = SERIAL_STX;
    std::memcpy(estado.quadro + 1, bytes, n);
    estado.quadro[n + 1] = SERIAL_ETX;
    // For "P0002" n is 5: ETX is at index 6 and the check byte at index 7. It is the XOR of the
    // five characters and ETX, 0x51, and the frame has 8 bytes.
    estado.quadro[n + 2] = CalculaLrcSerial(estado.quadro, n + 2);
    return n + 3;
}

std::size_t MontaQuadroTexto(const char* comando) {
    return MontaQuadro(reinterpret_cast<const uint8_t*>(comando), std::strlen(comando));
}

// The answer has a fixed length and only its check byte is examined; its content is not
// interpreted.
int32_t ExecutaComandoSerial(const char* comando) {
    if (int32_t r = EnviaQuadroSerial(estado.quadro, MontaQuadroTexto(comando))) return r;
    uint8_t resposta[kTamanhoRespostaComando];
    for (std::size_t i = 0; i < sizeof resposta; ++i) {
        const int32_t byte = LeByteSerial(i == 0 ? kPrimeiroByteComandoMs : kSeguintesMs, i == 0);
        if (byte < 0) return byte;
        resposta[i] = static_cast<uint8_t>(byte);
    }
    // Acknowledged before the check, so a damaged answer is reported to the caller but not asked
    // for again.
    EnviaAck();
    // A wrong check byte is a failure like the others of this protocol.
    if (CalculaLrcSerial(resposta, 7) != resposta[7]) return kErro;
    plat::Dorme(kPausaComandoMs);
    return 0;
}

// Compares up to n characters, ignoring case for ASCII letters only, so the result does not depend
// on the locale.
bool Igual(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
    return true;
}

// Moves p past the digits: "9600,n" gives 9600 and leaves p at the comma. The limit of 1000000
// stops a long run of digits well before the 64-bit value overflows.
bool LeNumero(const char*& p, int32_t& valor) {
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        if (v > 1000000) return false;
    }
    valor = static_cast<int32_t>(v);
    return true;
}

bool LeParidade(char c, plat::SerialParidade& paridade) {
    switch (c) {
    case 'n': case 'N': paridade = plat::SerialParidade::Nenhuma; return true;
    case 'e': case 'E': paridade = plat::SerialParidade::Par; return true;
    case 'o': case 'O': paridade = plat::SerialParidade::Impar; return true;
    default: return false;
    }
}

// Parts can be left off from the end: "9600,e" sets speed and parity and keeps the defaults of the
// rest. On failure linha may be partly filled and must not be used.
bool ConfiguracaoPosicional(const char* p, LinhaSerial& linha) {
    if (!LeNumero(p, linha.baud)) return false;
    if (*p == '\0') return true;
    // A trailing comma fails here, because the letter read is then the terminator. p has moved
    // past it by that point but is not read again.
    if (*p++ != ',' || !LeParidade(*p++, linha.paridade)) return false;
    if (*p == '\0') return true;
    if (*p++ != ',' || !LeNumero(p, linha.bitsDados)) return false;
    if (*p == '\0') return true;
    if (*p++ != ',' || !LeNumero(p, linha.bitsParada)) return false;
    return *p == '\0';
}

// Keys come in any order and the last of a repeated key counts. Spaces separate pairs but may not
// stand around the equals sign: "baud =9600" fails because the key then has five characters.
bool ConfiguracaoChaves(const char* p, LinhaSerial& linha) {
    bool alguma = false;
    for (;;) {
        while (*p == ' ') ++p;
        if (*p == '\0') return alguma;
        const char* igual = std::strchr(p, '=');
        if (!igual) return false;
        const std::size_t n = static_cast<std::size_t>(igual - p);
        const char* valor = igual + 1;
        if (n == 4 && Igual(p, "baud", 4)) {
            if (!LeNumero(valor, linha.baud)) return false;
        } else if (n == 6 && Igual(p, "parity", 6)) {
            // An empty value reads the terminator, which is no parity letter, so the function
            // returns before valor is used again.
            if (!LeParidade(*valor++, linha.paridade)) return false;
        } else if (n == 4 && Igual(p, "data", 4)) {
            if (!LeNumero(valor, linha.bitsDados)) return false;
        } else if (n == 4 && Igual(p, "stop", 4)) {
            if (!LeNumero(valor, linha.bitsParada)) return false;
        } else {
            return false;
        }
        // The value must end at a space or at the end of the text: "baud=9600x" is refused.
        if (*valor != ' ' && *valor != '\0') return false;
        p = valor;
        alguma = true;
    }
}

} // namespace

uint8_t CalculaLrcSerial(const uint8_t* dados, std::size_t n) {
    uint8_t lrc = 0;
    for (std::size_t i = 1; i < n; ++i) lrc ^= dados[i];
    return lrc;
}

bool InterpretaConfiguracaoSerial(const char* texto, LinhaSerial& linha) {
    // Back to the defaults first, so parts missing from the text do not keep values from an
    // earlier use.
    linha = LinhaSerial{};
    if (!texto) return false;
    while (*texto == ' ') ++texto;
    // One equals sign anywhere selects the key form; the two forms cannot be mixed.
    return std::strchr(texto, '=') ? ConfiguracaoChaves(texto, linha)
                                   : ConfiguracaoPosicional(texto, linha);
}

int32_t ColetorQuadroSerial::Acrescenta(uint8_t byte) {
    if (n == 0 && byte != SERIAL_STX) return 0;
    if (n >= sizeof dados) return -1;
    dados[n++] = byte;
    // STX, ETX and check byte make the shortest frame. The byte after ETX is taken as the check
    // byte whatever its value, even when it equals ETX.
    if (n >= 3 && dados[n - 2] == SERIAL_ETX) return 1;
    return n >= sizeof dados ? -1 : 0;
}

int32_t InterpretaCampoSerial(const ColetorQuadroSerial& quadro, char* campo, std::size_t tamanho) {
    const std::size_t n = quadro.n;
    if (n < 3 || CalculaLrcSerial(quadro.dados, n - 1) != quadro.dados[n - 1]) return kErro;
    // STX "Z51" data ETX check.
    if (n < 6 || std::memcmp(quadro.dados + 1, "Z51", 3) != 0) return kErro;
    // Six bytes surround the data: "1234" comes in a frame of 10 and gives nDados 4.
    const std::size_t nDados = n - 6;
    // campo is left untouched on a cancel.
    if (nDados == 0 || quadro.dados[4] == '?') return kCancelado;
    if (campo && tamanho) {
        // Cleared in full first, so data cut to tamanho - 1 still ends in NUL.
        std::memset(campo, 0, tamanho);
        std::memcpy(campo, quadro.dados + 4, std::min(nDados, tamanho - 1));
    }
    return 0;
}

int32_t AbrePinPadSerial() {
    if (estado.conectado) return 0;
    if (estado.porta != plat::kSerialInvalido) return kPortaPresa;
    const char* nome = PortaPinPad();
    if (!nome[0]) return kSemPorta;
    const char* configuracao = ConfiguracaoPortaPinPad();
    LinhaSerial linha;
    // Parsed before the port is opened, so a bad text leaves nothing to close. With an empty text
    // the line settings are not touched.
    if (configuracao[0] && !InterpretaConfiguracaoSerial(configuracao, linha))
        return kConfiguracaoInvalida;
    const plat::SerialSO porta = plat::SerialSOAbre(nome);
    if (porta == plat::kSerialInvalido) return kErro;
    if (configuracao[0] &&
        plat::SerialSOConfiguraLinha(porta, linha.baud, linha.paridade, linha.bitsDados,
                                     linha.bitsParada) != 0) {
        plat::SerialSOFecha(porta);
        return kErro;
    }
    // Discarded before the first command, so that stale bytes are not taken for its answer.
    plat::SerialSODescarta(porta);
    // Stored before the command because the exchange functions reach the port through the state.
    estado.porta = porta;
    const int32_t r = ExecutaComandoSerial("P0002");
    if (r == 0) {
        estado.conectado = 1;
        return 0;
    }
    // The normal close is used even though the opening failed, so its two commands are sent too
    // and may wait through their own tries. The caller gets the opening's error.
    FechaPinPadSerial();
    return r;
}

int32_t FechaPinPadSerial() {
    estado.conectado = 0;
    if (estado.porta == plat::kSerialInvalido) return kNaoAberta;
    // The results of both commands are ignored: the port is closed and forgotten even when the
    // device no longer answers.
    EscreveMensagemPinPadSerial("");
    ExecutaComandoSerial("P0001");
    plat::SerialSOFecha(estado.porta);
    estado.porta = plat::kSerialInvalido;
    estado.posicao = estado.nRecebidos = 0;
    return 0;
}

int32_t EscreveMensagemPinPadSerial(const char* texto) {
    if (estado.porta == plat::kSerialInvalido) return kErro;
    uint8_t bytes[TAMANHO_QUADRO_SERIAL];
    bytes[0] = 'Z';
    bytes[1] = '2';
    bytes[2] = kSeparadorTexto;
    // The array has room for 125 characters after the prefix, but MontaQuadro cuts prefix and text
    // to 125 together, so at most 122 characters of the text are sent.
    const std::size_t n = std::min(std::strlen(texto ? texto : ""), sizeof bytes - 3);
    // With a null text n is 0 and the copy is skipped, as memcpy must not be given a null pointer.
    if (n) std::memcpy(bytes + 3, texto, n);
    return EnviaQuadroSerial(estado.quadro, MontaQuadro(bytes, n + 3));
}

namespace {
// The answer frame and the receive buffer held what was typed on the PIN pad: both are wiped
// on every way out of the read.
struct ApagaLeituraCampo {
    ColetorQuadroSerial& quadro;
    ~ApagaLeituraCampo() {
        ApagaBufferSeguro(quadro.dados, sizeof quadro.dados);
        ApagaBufferSeguro(estado.recebidos, sizeof estado.recebidos);
        estado.posicao = estado.nRecebidos = 0;
    }
};

} // namespace

int32_t LeCampoPinPadSerial(const char* texto, int32_t maximo, int32_t, char* buffer) {
    // The field's length is two digits of maximo - 1.
    if (maximo < 2 || maximo > 100) return kConfiguracaoInvalida;
    ColetorQuadroSerial quadro;
    // Declared after the collector it refers to, so it is destroyed first and wipes bytes that
    // still exist.
    const ApagaLeituraCampo apaga{quadro};
    if (int32_t r = EscreveMensagemPinPadSerial(texto)) return r;
    char comando[16];
    // maximo 13 gives "Z50106012": Z501, 060 and 12.
    std::snprintf(comando, sizeof comando, "Z501%03d%02d", 60, maximo - 1);
    if (int32_t r = EnviaQuadroSerial(estado.quadro, MontaQuadroTexto(comando))) return r;

    int32_t estadoQuadro = 0;
    while (estadoQuadro == 0) {
        // Bytes dropped before STX leave quadro.n at 0, so the long wait and the single-byte read
        // go on until the frame begins.
        const bool primeiro = quadro.n == 0;
        const int32_t byte = LeByteSerial(primeiro ? kPrimeiroByteCampoMs : kSeguintesMs, primeiro);
        if (byte < 0) return kErro;
        estadoQuadro = quadro.Acrescenta(static_cast<uint8_t>(byte));
    }
    // Acknowledged even when the frame overflowed or its check byte turns out wrong.
    EnviaAck();
    if (estadoQuadro < 0) return kErro;
    BufferSigiloso<TAMANHO_QUADRO_SERIAL> campo;
    const int32_t r = InterpretaCampoSerial(quadro, campo.dados, static_cast<std::size_t>(maximo));
    if (r == 0 && buffer) {
        // buffer must hold maximo bytes. The text has at most maximo - 1, so the clearing leaves
        // its NUL.
        std::memset(buffer, 0, static_cast<std::size_t>(maximo));
        std::memcpy(buffer, campo.dados, std::strlen(campo.dados));
    }
    return r;
}

int32_t LeTeclaPinPadSerial() {
    return -1;
}

void InstalaPinPadSerial() {
    OperacoesPinPadSerial o{};
    o.abre = &AbrePinPadSerial;
    o.fecha = &FechaPinPadSerial;
    o.escreveMensagem = &EscreveMensagemPinPadSerial;
    o.leCampo = &LeCampoPinPadSerial;
    o.leTecla = &LeTeclaPinPadSerial;
    DefineOperacoesPinPadSerial(o);
}

void ReiniciaPinPadSerial() {
    // Closes the port without sending the device anything, unlike FechaPinPadSerial.
    if (estado.porta != plat::kSerialInvalido) plat::SerialSOFecha(estado.porta);
    estado = EstadoSerial{};
}
