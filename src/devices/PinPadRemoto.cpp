/*
 * Carries PIN-pad commands and reads to a peer over one TCP connection held in a file-wide state.
 * The two callbacks check the request code and that a socket exists, then go through Pede, which
 * builds the text fields, and TrocaMensagemPinPadRemoto, which frames, scrambles, sends and
 * receives. Command 650 is the one that connects; the others answer 15 without a socket. A link
 * failure or time-out once sending has begun closes the socket, so the peer must be opened again
 * with 650. Request and reply share one buffer, so calls must not overlap.
 */
#include "devices/PinPadRemoto.h"

#include "session/Configuracao.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "PlatRelogio.h"
#include "PlatSocket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Results as the callbacks return them. The exchange layer returns them negated, so that zero and
// above can be a reply length.
constexpr int32_t kTempoEsgotado = 1;
constexpr int32_t kNaoTratado = 11;
constexpr int32_t kNaoConectado = 15;
constexpr int32_t kFalhaEnlace = 31;
// About 30 s for each part of a reply, in slices so the clock decides.
constexpr uint32_t kEsperaRespostaMs = 30000;
constexpr uint32_t kFatiaMs = 100;
constexpr uint32_t kEsperaConexaoMs = 10000;
// Pede reads index 1 (the result) and index 2 (the data); further fields are split but not used.
constexpr int32_t kCampos = 10;

// An invalid socket is the one sign of not being connected. host and porta keep the last target
// parsed, for the connection and for the trace.
struct EstadoRemoto {
    plat::SocketHandle socket = plat::kSocketInvalido;
    char host[64 + 1] = {};
    uint16_t porta = 0;
    // The two extra bytes hold the length prefix of a request. A reply body is stored from index
    // 0, so even one of 2048 bytes leaves two zero bytes after it.
    uint8_t troca[TAMANHO_TROCA_PINPAD_REMOTO + 2] = {};
};
EstadoRemoto estado;

// Does nothing without a socket, so failure paths and the catch blocks can call it in any state.
void Desconecta() {
    if (estado.socket == plat::kSocketInvalido) return;
    plat::SocketDefineBloqueante(estado.socket, 1);
    plat::SocketFecha(estado.socket);
    estado.socket = plat::kSocketInvalido;
}

// The handle enters the state only once the connection is up, so a failed attempt leaves it
// unconnected. Each failure, from a bad address to a refused connection, becomes 31.
int32_t Conecta() {
    if (!SeparaEnderecoPinPadRemoto(Configuracao().enderecoPinPad, estado.host, sizeof estado.host,
                                    &estado.porta))
        return kFalhaEnlace;
    uint32_t endereco = 0;
    if (!plat::SocketIniciaBiblioteca() || plat::SocketResolveIPv4(estado.host, &endereco) != 0)
        return kFalhaEnlace;
    int32_t erro = 0;
    const plat::SocketHandle s = plat::SocketCriaTcp(&erro);
    if (s == plat::kSocketInvalido) return kFalhaEnlace;
    // Non-blocking before connecting, so the wait is bounded by the 10 s below and not by the
    // system's own connection time-out.
    plat::SocketDefineBloqueante(s, 0);
    int32_t r = plat::SocketConecta(s, endereco, estado.porta, &erro);
    if (r == 1) r = plat::SocketAguardaConexao(s, static_cast<int32_t>(kEsperaConexaoMs), &erro) == 1 ? 0 : -1;
    if (r != 0) {
        plat::SocketFecha(s);
        return kFalhaEnlace;
    }
    estado.socket = s;
    return 0;
}

// n bytes, waiting on the socket up to the deadline. 0, -1 time-out, -31 link failure.
int32_t RecebeTudo(uint8_t* destino, std::size_t n) {
    // One deadline covers all n bytes, not each chunk. The length prefix and the body are separate
    // calls, so a slow reply can take about 60 s in total.
    const uint64_t fim = plat::RelogioMilissegundos() + kEsperaRespostaMs;
    std::size_t feito = 0;
    while (feito < n) {
        int32_t erro = 0;
        const int32_t r = plat::SocketRecebeSemEspera(estado.socket, destino + feito,
                                                      static_cast<int32_t>(n - feito), &erro);
        if (r > 0) {
            feito += static_cast<std::size_t>(r);
            continue;
        }
        // 0 means the peer closed the connection; an error other than "would block" is a broken
        // link.
        if (r == 0 || !plat::SocketErroBloquearia(erro)) return -kFalhaEnlace;
        const uint64_t agora = plat::RelogioMilissegundos();
        if (agora >= fim) return -kTempoEsgotado;
        // With 40 ms left the wait is 40 ms, not 100, so the last slice does not overrun the
        // deadline.
        const uint32_t fatia = static_cast<uint32_t>(std::min<uint64_t>(fim - agora, kFatiaMs));
        if (plat::SocketAguardaLeitura(estado.socket, static_cast<int32_t>(fatia)) < 0) return -kFalhaEnlace;
    }
    return 0;
}

// One exchange: the request's n bytes out, the reply into the buffer. The reply's length, or
// a negative result (the socket closed on a link failure or time-out).
int32_t TrocaMensagemPinPadRemoto(const char* pedido, std::size_t n) {
    if (estado.socket == plat::kSocketInvalido) return -kNaoConectado;
    // Refused before anything goes out, so the connection stays in step and is left open.
    if (n > TAMANHO_TROCA_PINPAD_REMOTO) return -kFalhaEnlace;
    // The length counts the body alone, high byte first: 300 bytes give 1 and 44.
    estado.troca[0] = static_cast<uint8_t>(n >> 8);
    estado.troca[1] = static_cast<uint8_t>(n & 0xFF);
    std::memcpy(estado.troca + 2, pedido, n);
    // The two length bytes stay unscrambled.
    EmbaralhaBytes(estado.troca + 2, n);
    std::size_t enviado = 0;
    // Blocking while sending, so a full send buffer makes the call wait and does not count as a
    // failure below.
    plat::SocketDefineBloqueante(estado.socket, 1);
    while (enviado < n + 2) {
        int32_t erro = 0;
        const int32_t r = plat::SocketEnvia(estado.socket, estado.troca + enviado,
                                            static_cast<int32_t>(n + 2 - enviado), &erro);
        if (r <= 0) {
            Desconecta();
            return -kFalhaEnlace;
        }
        enviado += static_cast<std::size_t>(r);
    }
    plat::SocketDefineBloqueante(estado.socket, 0);
    // The request is cleared before the reply lands on it: the reply's last field may lack its NUL
    // and then ends at the zeros that follow.
    std::memset(estado.troca, 0, sizeof estado.troca);
    uint8_t tamanho[2];
    int32_t r = RecebeTudo(tamanho, 2);
    const std::size_t corpo = (static_cast<std::size_t>(tamanho[0]) << 8) | tamanho[1];
    // A longer body does not fit and is left unread, which puts the stream out of step; the
    // connection is dropped below.
    if (r == 0 && corpo > TAMANHO_TROCA_PINPAD_REMOTO) r = -kFalhaEnlace;
    // A length of 0 reads nothing and gives an empty reply, which Pede turns into 31 for lack of a
    // result field.
    if (r == 0) r = RecebeTudo(estado.troca, corpo);
    // A time-out closes too, as a late reply would otherwise be read as the answer to the next
    // request.
    if (r != 0) {
        Desconecta();
        return r;
    }
    DesembaralhaBytes(estado.troca, corpo);
    return static_cast<int32_t>(corpo);
}

// The exchange buffer holds the device's last answer (a typed field, a track): wiped on
// every way out of the request that filled it.
struct TrocaApagada {
    TrocaApagada() = default;
    TrocaApagada(const TrocaApagada&) = delete;
    TrocaApagada& operator=(const TrocaApagada&) = delete;
    ~TrocaApagada() { ApagaBufferSeguro(estado.troca, sizeof estado.troca); }
};

// A request of code and, when given, one data field. The reply's data field goes to saida
// (at most tamanho bytes, NUL-ended when there is room). The result field as a number, or a
// positive failure.
int32_t Pede(int32_t codigo, const char* dados, char* saida = nullptr, std::size_t tamanho = 0) {
    // Lives to the end of the call because campos points into the exchange buffer; the result is
    // converted before the wipe.
    TrocaApagada apaga;
    char pedido[TAMANHO_TROCA_PINPAD_REMOTO];
    // The added 1 keeps the NUL as field separator: 650 with "COM1" makes 9 bytes, three digits,
    // NUL, four letters, NUL.
    int32_t n = std::snprintf(pedido, sizeof pedido, "%d", codigo) + 1;
    if (dados) {
        const std::size_t t = std::strlen(dados);
        if (static_cast<std::size_t>(n) + t + 1 > sizeof pedido) return kFalhaEnlace;
        std::memcpy(pedido + n, dados, t + 1);
        n += static_cast<int32_t>(t + 1);
    }
    char traco[96];
    std::snprintf(traco, sizeof traco, "%s:%u", estado.host, static_cast<unsigned>(estado.porta));
    TraceTexto("PPR", "Envia", traco);
    // Target and code are traced here, but not the data field.
    TraceInteiro("PPR", "Codigo", codigo);
    const int32_t r = TrocaMensagemPinPadRemoto(pedido, static_cast<std::size_t>(n));
    ApagaBufferSeguro(pedido, sizeof pedido);
    const char* campos[kCampos];
    // Empty text by default, so that after a failed exchange the copy below gives the caller an
    // empty string.
    for (const char*& c : campos)
        c = "";
    const int32_t achados =
        r < 0 ? 0
              : SeparaCamposRespostaRemoto(reinterpret_cast<const char*>(estado.troca),
                                           static_cast<std::size_t>(r), campos, kCampos);
    // Done before the result is looked at, so the caller's buffer is overwritten even when the
    // request failed.
    if (saida && tamanho > 0) {
        // Never more than the caller's buffer holds.
        const std::size_t k = std::min(std::strlen(campos[2]), tamanho);
        std::memcpy(saida, campos[2], k);
        // A field of exactly tamanho characters gets no NUL: 40 characters fill a 40-byte buffer.
        if (k < tamanho) saida[k] = '\0';
    }
    if (r < 0) return -r;
    // Code and result at least; a reply without its result is a link failure.
    if (achados < 2 || !campos[1][0]) return kFalhaEnlace;
    return ConverteTextoParaInt(campos[1]);
}

int32_t ComandaInterno(int32_t codigo, const char* dados) {
    switch (codigo) {
    case 650:
        if (estado.socket == plat::kSocketInvalido) {
            // A repeated open reuses the live connection, and a new one stays up even when the
            // peer answers the open with an error result.
            if (int32_t r = Conecta()) return r;
        }
        return Pede(650, PortaPinPadRemoto());
    case 651:
        if (estado.socket == plat::kSocketInvalido) return kNaoConectado;
        // The peer is told, but its answer is ignored: the close succeeds either way.
        Pede(651, nullptr);
        Desconecta();
        return 0;
    case 652:
        if (estado.socket == plat::kSocketInvalido) return kNaoConectado;
        return Pede(652, nullptr);
    case 653:
    case 753:
        if (estado.socket == plat::kSocketInvalido) return kNaoConectado;
        // Null data goes out as an empty field, so a write has two fields in either case.
        return Pede(codigo, dados ? dados : "");
    default:
        return kNaoTratado;
    }
}

} // namespace

// Once the arguments are accepted, a failure leaves host empty and porta unchanged.
bool SeparaEnderecoPinPadRemoto(const char* endereco, char* host, std::size_t tamanhoHost,
                                uint16_t* porta) {
    if (!endereco || !host || !tamanhoHost || !porta) return false;
    host[0] = '\0';
    // The last colon divides the address: "a:b:5000" gives host "a:b" and port 5000.
    const char* doisPontos = std::strrchr(endereco, ':');
    const std::size_t nHost = doisPontos ? static_cast<std::size_t>(doisPontos - endereco)
                                         : std::strlen(endereco);
    if (nHost == 0 || nHost >= tamanhoHost) return false;
    uint32_t p = PORTA_PADRAO_PINPAD_REMOTO;
    if (doisPontos) {
        const char* c = doisPontos + 1;
        if (!*c) return false;
        p = 0;
        // The range is tested after each digit, so a long run of digits stops before the 32 bits
        // overflow: 65536 fails at its fifth digit.
        for (; *c; ++c) {
            if (*c < '0' || *c > '9') return false;
            p = p * 10 + static_cast<uint32_t>(*c - '0');
            if (p > 65535) return false;
        }
        if (p == 0) return false;
    }
    std::memcpy(host, endereco, nHost);
    host[nHost] = '\0';
    *porta = static_cast<uint16_t>(p);
    return true;
}

// The fields point into the reply and last only as long as its contents. "650" NUL "0" NUL with n
// = 6 gives two fields; two NULs in a row make an empty field that still counts.
int32_t SeparaCamposRespostaRemoto(const char* resposta, std::size_t n, const char** campos,
                                   int32_t maximo) {
    int32_t achados = 0;
    std::size_t p = 0;
    for (int32_t i = 0; i < maximo; ++i) {
        if (p < n) {
            campos[i] = resposta + p;
            const void* fim = std::memchr(resposta + p, '\0', n - p);
            // The last field may end with the reply (the buffer past it is zeroed).
            p = fim ? static_cast<std::size_t>(static_cast<const char*>(fim) - resposta) + 1 : n;
            ++achados;
        } else {
            campos[i] = "";
        }
    }
    return achados;
}

int32_t EnderecoPinPadRemotoDefinido() {
    return Configuracao().enderecoPinPad[0] ? 1 : 0;
}

const char* PortaPinPadRemoto() {
    return Configuracao().portaPinPad;
}

int32_t ConfiguraPinPadRemotoBiblioteca(FuncaoConfiguraBibliotecaPP configura) {
    if (!configura) return -1;
    // The read has the shape of the collect callback, the command that of the result one.
    return configura(&LeDispositivoRemoto, &ComandaDispositivoRemoto);
}

// The library calls this from outside, so no exception may leave it; one becomes 31 after the
// socket is closed.
int32_t CLINAVRO_CALL ComandaDispositivoRemoto(int32_t codigo, char* dados) {
    try {
        return ComandaInterno(codigo, dados);
    } catch (...) {
        Desconecta();
        return kFalhaEnlace;
    }
}

int32_t CLINAVRO_CALL LeDispositivoRemoto(int32_t tamanho, int32_t codigo, int16_t, int16_t, char*,
                                          char* buffer) {
    try {
        if (!((codigo == 654 && tamanho == 40) || codigo == 754)) return kNaoTratado;
        if (estado.socket == plat::kSocketInvalido) return kNaoConectado;
        // A null buffer or a length of zero or less still makes the exchange, but the reply's data
        // is dropped.
        return Pede(codigo, nullptr, buffer,
                    buffer && tamanho > 0 ? static_cast<std::size_t>(tamanho) : 0);
    } catch (...) {
        Desconecta();
        return kFalhaEnlace;
    }
}

void ReiniciaPinPadRemoto() {
    // Closed before the state is overwritten, which would otherwise lose the handle of an open
    // socket.
    Desconecta();
    estado = EstadoRemoto{};
}
