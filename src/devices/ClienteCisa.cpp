/*
 * Drives the Cisa card reader through a client library loaded at run time and turns its answers
 * into 0 or -1. Authentication loads the library on demand, opens the PIN pad, presents the
 * cryptogram and polls for the card; reading, writing and the statement need the library loaded
 * beforehand and do not load it themselves. They share one static state: the module, its entry
 * addresses, the open-card mark and a single data buffer used in turn for the cryptogram, card
 * reads and card writes. Once the PIN pad is open, a client error closes the session before the
 * operator sees the code.
 */
#include "devices/ClienteCisa.h"

#include "devices/PontePPComp.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"
#include "foundation/FuncoesBiblioteca.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/TabelaAjustes.h"
#include "PlatRelogio.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kArquivo = "CisaClient.dll";
constexpr std::size_t kTamanhoDados = 1000;
constexpr std::size_t kTamanhoExtrato = 1000;
constexpr std::size_t kLinhaExtrato = 38;
constexpr uint32_t kEsperaRetiradaMs = 2000;

using CCVazia = int16_t(CLINAVRO_CALL*)();
using CCAbre = int16_t(CLINAVRO_CALL*)(int16_t tipo);
using CCBytes = int16_t(CLINAVRO_CALL*)(const uint8_t* dados, int16_t n);
using CCAcessa = int16_t(CLINAVRO_CALL*)(int16_t area, int32_t numero1, int32_t numero2, char* texto,
                                         int16_t* tamanhoTexto, uint8_t* dados, int16_t* tamanhoDados);
using CCExtrato = int16_t(CLINAVRO_CALL*)(int16_t tipo, char* buffer, int16_t* tamanho,
                                          const char* data, const char* hora);

// The values index both kNomes and the loaded addresses, so a new entry goes before
// QuantidadeEntradas with its name at the same position in kNomes. A swapped pair would load
// without error and then be called through the wrong signature.
enum Entrada : std::size_t {
    AbrePinpad, AbrePinpadEx, FechaPinpad, ApresentaCriptograma, AutenticaCartao, AcessaCartao,
    GravaCartao, ConsultaExtrato, DesligaCartao, LimpaDisplay, QuantidadeEntradas
};
constexpr std::array<const char*, QuantidadeEntradas> kNomes{
    "CC_AbrePinpad",       "CC_AbrePinpadEx",   "CC_FechaPinpad",  "CC_ApresentaCriptograma",
    "CC_AutenticaCartao",  "CC_AcessaCartao",   "CC_GravaCartao",  "CC_ConsultaExtrato",
    "CC_DesligaCartao",    "CC_LimpaDisplay"};

struct EstadoCisa {
    void* biblioteca = nullptr;
    std::array<void*, QuantidadeEntradas> entradas{};
    // 1 from a successful AbrePinpad until the switch-off; DesligaCartaoCisa returns at once
    // without it.
    int32_t cartaoAberto = 0;
    uint8_t dados[kTamanhoDados] = {};
};
EstadoCisa estado;

// F must match the client's real signature for entry e, because the cast checks nothing. The
// address is null until the library is loaded, so callers test Carregada first.
template <class F> F Funcao(Entrada e) {
    return reinterpret_cast<F>(estado.entradas[e]);
}

// At most 30 bytes of the message are kept so that the code always fits: 30 + 2 + 11 digits and
// sign + 1 and the terminator make 45 of the 64 bytes.
void MostraErro(int32_t mensagem, int32_t codigo) {
    char texto[64];
    std::snprintf(texto, sizeof texto, "%.30s (%d)", TextoMensagem(mensagem), codigo);
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, resposta);
}

void LimpaOperador() {
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
}

// Falha: switch off, show the error, -1.
int32_t Falha(int32_t mensagem, int32_t codigo) {
    // The switch-off comes first because it ends by removing the operator's message; an error
    // shown before it would be removed too.
    DesligaCartaoCisa();
    MostraErro(mensagem, codigo);
    return -1;
}

int32_t ValorHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Two characters per byte into the data buffer; -1 for an odd length, a character that is
// not hexadecimal or more than the buffer holds.
int32_t DecodificaHex(const char* texto) {
    // An empty text is valid and gives 0 bytes. Pairs are stored as they are decoded ("4F" becomes
    // 4 * 16 + 15 = 79), so a bad character leaves the earlier ones in the buffer.
    if (!texto) return -1;
    const std::size_t n = std::strlen(texto);
    if (n % 2 || n / 2 > kTamanhoDados) return -1;
    for (std::size_t i = 0; i < n; i += 2) {
        const int32_t a = ValorHex(texto[i]), b = ValorHex(texto[i + 1]);
        if (a < 0 || b < 0) return -1;
        estado.dados[i / 2] = static_cast<uint8_t>(a * 16 + b);
    }
    return static_cast<int32_t>(n / 2);
}

bool Carregada() {
    return estado.biblioteca != nullptr;
}

} // namespace

int32_t CarregaBibliotecaCisa(char* explicacao, std::size_t tamanho) {
    auto explica = [&](int32_t mensagem) {
        if (explicacao && tamanho) CopiaTextoLimitado(explicacao, TextoMensagem(mensagem), tamanho);
        TraceTexto("CISA", "Carga", TextoMensagem(mensagem));
        return -1;
    };
    if (explicacao && tamanho) explicacao[0] = '\0';
    if (estado.biblioteca) return 0;
    // A negative setting means the client is not configured, and the library is then not even
    // looked for.
    if (LeAjusteInteiro(ArquivoConfiguracao(), "Cisa", "TipoPinPad") < 0) return explica(12801);
    void* modulo = CarregaBiblioteca(kArquivo);
    if (!modulo) return explica(12802);
    // Addresses are collected locally and reach the state only when all were found. One missing
    // name unloads the module and leaves the state as it was, so a later call can try again.
    std::array<void*, QuantidadeEntradas> entradas{};
    for (std::size_t i = 0; i < kNomes.size(); ++i) {
        entradas[i] = ObtemEnderecoFuncao(modulo, kNomes[i]);
        if (!entradas[i]) {
            DescarregaBiblioteca(modulo);
            return explica(12803);
        }
    }
    estado.biblioteca = modulo;
    estado.entradas = entradas;
    return 0;
}

int32_t AutenticaCartaoCisa(const char* criptograma, FuncaoAbortaEspera aborta) {
    if (!Carregada()) {
        estado.cartaoAberto = 0;
        char explicacao[80];
        if (CarregaBibliotecaCisa(explicacao, sizeof explicacao) != 0) {
            char resposta[2] = {};
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(4639), resposta);
            return -1;
        }
    }
    // The cryptogram is checked before the card is touched.
    BufferSigiloso<2 * kTamanhoDados + 1> copia;
    // Two characters per byte: copia holds 2000 and the terminator, and a text of 2001 or more is
    // rejected here rather than cut.
    if (!criptograma || std::strlen(criptograma) >= sizeof copia.dados) return -1;
    CopiaTextoLimitado(copia.dados, criptograma, sizeof copia.dados);
    const int32_t n = DecodificaHex(copia.dados);
    if (n < 0) return -1;

    ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(4666), nullptr);
    const int16_t tipo = static_cast<int16_t>(LeAjusteInteiro(ArquivoConfiguracao(), "Cisa", "TipoPinPad"));
    if (int16_t r = Funcao<CCAbre>(AbrePinpad)(tipo)) {
        MostraErro(12807, r);
        return -1;
    }
    // Set only after the PIN pad opened, so that the failures and the abort below really close it.
    estado.cartaoAberto = 1;
    if (int16_t r = Funcao<CCBytes>(ApresentaCriptograma)(estado.dados, static_cast<int16_t>(n)))
        return Falha(12806, r);

    int32_t abortado = 0;
    // AutenticaCartao is polled: 0 ends the wait, and any other code counts as still processing,
    // not as a failure.
    AguardaPinPad([](void*) { return Funcao<CCVazia>(AutenticaCartao)() == 0 ? PP_OK : PP_PROCESSANDO; },
                  nullptr, aborta, nullptr, &abortado);
    if (abortado) {
        DesligaCartaoCisa();
        LimpaOperador();
        return -1;
    }
    LimpaOperador();
    return 0;
}

int32_t LeDadosCartaoCisa(int32_t area, const char* numero1, const char* numero2, char* texto,
                          std::size_t tamanhoTexto, char* saidaHex, std::size_t tamanhoSaida) {
    // Both outputs are emptied before the arguments are checked, so a caller sees empty texts
    // after any -1.
    if (saidaHex && tamanhoSaida) saidaHex[0] = '\0';
    if (texto && tamanhoTexto) texto[0] = '\0';
    if (!Carregada() || area < 0 || area > 2 || !texto || !tamanhoTexto || !saidaHex || !tamanhoSaida)
        return -1;
    const int32_t n1 = ConverteTextoParaInt(numero1 ? numero1 : "0");
    const int32_t n2 = numero2 ? ConverteTextoParaInt(numero2) : 0;
    // Room for the terminators: the client is told what its buffers hold.
    const std::size_t capacidadeTexto = std::min<std::size_t>(tamanhoTexto - 1, 32767);
    // Each byte becomes two characters plus one terminator: a saidaHex of 101 takes 50 bytes, one
    // of 100 only 49.
    const std::size_t capacidadeDados = std::min(kTamanhoDados, (tamanhoSaida - 1) / 2);
    int16_t nTexto = static_cast<int16_t>(capacidadeTexto);
    int16_t nDados = static_cast<int16_t>(capacidadeDados);
    // The client numbers the areas from 1, so 0 to 2 go out as 1 to 3. The two lengths carry the
    // capacity in and the size used out.
    const int16_t r = Funcao<CCAcessa>(AcessaCartao)(static_cast<int16_t>(area + 1), n1, n2, texto, &nTexto,
                                                     estado.dados, &nDados);
    // The returned lengths are checked against the capacities before they serve as indexes for the
    // terminators below.
    if (r != 0 || nTexto < 0 || nDados < 0 || static_cast<std::size_t>(nTexto) > capacidadeTexto ||
        static_cast<std::size_t>(nDados) > capacidadeDados) {
        texto[0] = '\0';
        return Falha(12805, r != 0 ? r : -1);
    }
    texto[nTexto] = '\0';
    BytesParaHex(saidaHex, estado.dados, static_cast<std::size_t>(nDados));
    saidaHex[2 * static_cast<std::size_t>(nDados)] = '\0';
    return 0;
}

int32_t GravaDadosCartaoCisa(const char* dadosHex) {
    if (!Carregada()) return -1;
    const int32_t n = DecodificaHex(dadosHex);
    if (n < 0) return -1;
    if (int16_t r = Funcao<CCBytes>(GravaCartao)(estado.dados, static_cast<int16_t>(n)))
        return Falha(12810, r);
    return 0;
}

// A break in the text restarts the column, so a '@' right after 38 characters gives one line
// break, not two. With tamanho 40 and a longer unbroken text, 38 characters and the break fill
// positions 0 to 38 and the terminator takes 39.
void FormataExtratoCisa(const char* extrato, std::size_t n, char* buffer, std::size_t tamanho) {
    if (!buffer || !tamanho) return;
    std::size_t p = 0, coluna = 0;
    for (std::size_t i = 0; i < n && extrato[i] && p + 1 < tamanho; ++i) {
        const char c = extrato[i];
        if (c == '@' || c == '\n') {
            buffer[p++] = '\n';
            coluna = 0;
            continue;
        }
        if (coluna == kLinhaExtrato) {
            buffer[p++] = '\n';
            coluna = 0;
            if (p + 1 >= tamanho) break;
        }
        buffer[p++] = c;
        ++coluna;
    }
    buffer[p] = '\0';
}

int32_t ConsultaExtratoCisa(int32_t completo, char* buffer, std::size_t tamanho) {
    if (buffer && tamanho) buffer[0] = '\0';
    if (!Carregada() || !buffer || !tamanho) return -1;
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    char data[16], hora[16];
    std::snprintf(data, sizeof data, "%02d/%02d/%04d", agora.dia, agora.mes, agora.ano);
    std::snprintf(hora, sizeof hora, "%02u:%02u:%02u", static_cast<unsigned>(agora.hora),
                  static_cast<unsigned>(agora.minuto), static_cast<unsigned>(agora.segundo));
    // One byte more than the client is told, so the text stays ended even when all 1000 are used.
    char extrato[kTamanhoExtrato + 1] = {};
    int16_t n = static_cast<int16_t>(kTamanhoExtrato);
    const int16_t r = Funcao<CCExtrato>(ConsultaExtrato)(completo ? 2 : 1, extrato, &n, data, hora);
    if (r != 0 || n < 0 || static_cast<std::size_t>(n) > kTamanhoExtrato) return Falha(12809, r != 0 ? r : -1);
    FormataExtratoCisa(extrato, static_cast<std::size_t>(n), buffer, tamanho);
    return 0;
}

int32_t DesligaCartaoCisa() {
    if (!estado.cartaoAberto || !Carregada()) return 0;
    // The card is switched off and the display cleared while the PIN pad is still open; closing it
    // comes last.
    Funcao<CCVazia>(DesligaCartao)();
    Funcao<CCVazia>(LimpaDisplay)();
    Funcao<CCVazia>(FechaPinpad)();
    estado.cartaoAberto = 0;
    // The buffer may still hold the cryptogram or data read from the card.
    ApagaBufferSeguro(estado.dados, sizeof estado.dados);
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(4669), nullptr);
    plat::Dorme(kEsperaRetiradaMs);
    LimpaOperador();
    return 0;
}

// The entry addresses are dropped along with the module, since they point into the library just
// freed.
void ReiniciaClienteCisa() {
    if (estado.biblioteca) DescarregaBiblioteca(estado.biblioteca);
    estado = EstadoCisa{};
}
