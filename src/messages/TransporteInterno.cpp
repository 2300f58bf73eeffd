/*
 * Runs a TCP client on one process-wide socket and installs its five entry points in the hook
 * table. Connecting starts the sockets library, creates the socket, resolves the host and calls
 * SeConnect; a failure after creation closes the socket again. The handle in the shared state is
 * therefore the one sign of an open connection, and the other functions test it before touching
 * the network. Sending loops until every byte has left, while receiving takes only what has
 * already arrived.
 */
#include "messages/TransporteInterno.h"

#include "PlatSocket.h"
#include "foundation/FuncoesTrace.h"
#include "session/TabelaFuncoesPinPad.h"

#include <cstdio>
#include <cstring>

namespace {

struct EstadoTransporte {
    plat::SocketHandle socket = plat::kSocketInvalido;
    int32_t bibliotecaIniciada = 0;
};
EstadoTransporte estado;

constexpr uint16_t kPortaPadrao = 4096;

// Resetting the handle matters as much as the close: ConectaNavroInterna reports success without
// connecting while the handle is not kSocketInvalido.
void FechaSocket() {
    plat::SocketFecha(estado.socket);
    estado.socket = plat::kSocketInvalido;
}

// "%d - %s" of the error and the system's text, with line breaks removed.
void TraceErroConnect(int32_t erro) {
    char sistema[160];
    plat::SocketTextoErro(erro, sistema, sizeof sistema);
    char texto[200];
    std::snprintf(texto, sizeof texto, "%d - %s", erro, sistema);
    // Compacts the text in place: d never gets ahead of s, so no character is overwritten before
    // it is read.
    char* d = texto;
    for (const char* s = texto; *s; ++s)
        if (*s != '\r' && *s != '\n') *d++ = *s;
    *d = 0;
    TraceTexto("SeConnect", "Erro connect", texto);
}

} // namespace

int32_t IniciaWinsock() {
    // A failed start leaves 0 here, so the next connect tries the start again.
    if (!estado.bibliotecaIniciada) estado.bibliotecaIniciada = plat::SocketIniciaBiblioteca();
    return estado.bibliotecaIniciada ? 1 : 0;
}

int32_t SeConnect(intptr_t socket, uint32_t endereco, uint16_t porta, int32_t tempoLimite) {
    int32_t erro = 0;
    if (tempoLimite <= 0) {
        plat::SocketDefineBloqueante(socket, 1);
        if (plat::SocketConecta(socket, endereco, porta, &erro) == 0) return 0;
        TraceInteiro("SeConnect", "Erro/TO", tempoLimite);
        return -1;
    }
    // Non-blocking mode makes the connect call return at once, so that the wait below, not the
    // system's own limit, decides how long it takes.
    plat::SocketDefineBloqueante(socket, 0);
    int32_t r = plat::SocketConecta(socket, endereco, porta, &erro);
    if (r == 0) {
        plat::SocketDefineBloqueante(socket, 1);
        return 0;
    }
    // "Would block" and "in progress" are the normal answers to a connect under way; other errors
    // end the attempt.
    if (r < 0 && !plat::SocketErroBloquearia(erro) && !plat::SocketErroEmAndamento(erro)) {
        TraceInteiro("SeConnect", "Erro/TO", tempoLimite);
        TraceErroConnect(erro);
        return -1;
    }
    // Seconds become milliseconds: 30 gives 30000, and the connect slot's 16-bit maximum, 65535,
    // gives 65535000, which still fits in int32_t.
    r = plat::SocketAguardaConexao(socket, tempoLimite * 1000, &erro);
    if (r == 1) {
        plat::SocketDefineBloqueante(socket, 1);
        return 0;
    }
    TraceInteiro("SeConnect", "Erro/TO", tempoLimite);
    // A result of 0 is a time-out and brings no system error to describe.
    if (r < 0) TraceErroConnect(erro);
    return -1;
}

int32_t CLINAVRO_CALL ConectaNavroInterna(char* servidor, uint16_t porta, uint16_t tempoLimite,
                                          char*) {
    // The open socket is kept even when this call names another host or port; changing server
    // takes a disconnect first.
    if (estado.socket != plat::kSocketInvalido) return 0;
    if (!IniciaWinsock()) return -1;
    int32_t erro = 0;
    estado.socket = plat::SocketCriaTcp(&erro);
    if (estado.socket == plat::kSocketInvalido) {
        TraceInteiro("ConectaNavroInterna", "SocketNavro/2", erro);
        return -2;
    }
    uint32_t endereco = 0;
    if (plat::SocketResolveIPv4(servidor, &endereco) != 0) {
        TraceTexto("ConectaNavroInterna", "SocketNavro/3", servidor ? servidor : "");
        FechaSocket();
        return -3;
    }
    if (porta == 0) porta = kPortaPadrao;
    if (SeConnect(estado.socket, endereco, porta, tempoLimite) != 0) {
        TraceInteiro("ConectaNavroInterna", "SocketNavro/3", porta);
        FechaSocket();
        return -4;
    }
    return 0;
}

int32_t CLINAVRO_CALL DesconectaNavroInterna() {
    if (estado.socket != plat::kSocketInvalido) FechaSocket();
    return 0;
}

int32_t CLINAVRO_CALL EnviaNavroInterna(char* buffer, int32_t tamanho, char*) {
    if (estado.socket == plat::kSocketInvalido) {
        TraceTexto("EnviaNavroInterna", "SocketNavro/1", "");
        return -1;
    }
    if (tamanho < 1) return 0;
    int32_t enviados = 0;
    while (enviados < tamanho) {
        int32_t erro = 0;
        // A send may take only part: with 1000 bytes and 600 accepted, the next pass sends 400
        // from offset 600.
        int32_t n = plat::SocketEnvia(estado.socket, buffer + enviados, tamanho - enviados, &erro);
        if (n < 0 && plat::SocketErroBloquearia(erro)) {
            // The socket was left non-blocking by a receive: wait for room.
            plat::SocketDefineBloqueante(estado.socket, 1);
            continue;
        }
        // Zero counts as a failure too, since the loop would otherwise repeat without progress.
        if (n <= 0) {
            TraceInteiro("EnviaNavroInterna", "Erro send", erro);
            return -2;
        }
        enviados += n;
    }
    return 0;
}

int32_t CLINAVRO_CALL RecebeNavroInterna(char* buffer, int32_t tamanho, char*) {
    if (estado.socket == plat::kSocketInvalido) {
        TraceTexto("RecebeNavroInterna", "SocketNavro/1", "");
        return -1;
    }
    if (tamanho < 1) return 0;
    int32_t erro = 0;
    int32_t n = plat::SocketRecebeSemEspera(estado.socket, buffer, tamanho, &erro);
    if (n > 0) return n;
    if (n < 0 && plat::SocketErroBloquearia(erro)) return 0;
    TraceInteiro("RecebeNavroInterna", "Sts/1", n < 0 ? erro : 0);
    return n < 0 ? n : -2;
}

int32_t CLINAVRO_CALL StatusConexaoNavroInterna() {
    if (estado.socket == plat::kSocketInvalido) return 1;
    for (;;) {
        int32_t r = plat::SocketAguardaLeitura(estado.socket, 0);
        if (r < 0) return 1;
        // A closed connection also shows as readable, so only the read below tells it from stray
        // bytes. With 25 bytes waiting, three reads take 10, 10 and 5, and the next poll returns
        // 0: alive.
        if (r == 0) return 0;
        char descarte[10];
        int32_t erro = 0;
        int32_t n = plat::SocketRecebeSemEspera(estado.socket, descarte, sizeof descarte, &erro);
        if (n < 0 && plat::SocketErroBloquearia(erro)) return 0;
        if (n <= 0) return 1;
    }
}

int32_t AguardaDadosNavroInterna(int32_t ms) {
    if (estado.socket == plat::kSocketInvalido) return -1;
    return plat::SocketAguardaLeitura(estado.socket, ms);
}

int32_t SocketNavroInternoAberto() {
    return estado.socket != plat::kSocketInvalido ? 1 : 0;
}

void InstalaTransporteInterno() {
    TabelaFuncoesPinPad t{};
    t.Conecta = ConectaNavroInterna;
    t.Desconecta = DesconectaNavroInterna;
    t.Envia = EnviaNavroInterna;
    t.Recebe = RecebeNavroInterna;
    t.StatusConexao = StatusConexaoNavroInterna;
    InstalaFuncoesPinPadPadrao(t);
}
