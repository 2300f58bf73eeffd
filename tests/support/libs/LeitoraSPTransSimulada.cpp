// A transit-card reader library as the library loads it by name (rechargeRPC): the open and
// close entries (the parameter block, or the initApplication text), the card presence,
// read and write entries under their plain and underscore names, the version, card type,
// debug and remote entries. It keeps what it was given (parameter block, initApplication
// text, debug value, the data written), answers from a scripted card, scripted error codes
// (also above 255: only the low byte is the result) and a simulated environment, and in
// remote mode talks to the operator through the dialogue functions it was given. The test
// scripts it through the control entries of the same loaded copy.
//
// Variants (compile definitions): SOMENTE_SUBLINHADO only the underscore names of the card
// entries; SEM_INITIALIZE no "_initialize"/"_close"; SEM_GRAVACAO no write-card.
#include "CliNavro.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#define SIM_EXPORTA extern "C" __declspec(dllexport)
#else
#define SIM_EXPORTA extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr int kTamanhoBloco = 116;
constexpr int kTamanhoDadosCartao = 400;

struct Estado {
    // The card on the reader.
    uint32_t numero = 0, saldo1 = 0, saldo2 = 0;
    char dados[kTamanhoDadosCartao] = {};
    int32_t tipo = 0;
    int32_t consultasAteCartao = 0; // presence polls answered "no card" first; -1 never
    // Scripted results.
    int32_t erroAbertura = 0, erroLeitura = 0, erroGravacao = 0, versao = 0;
    // What the library under test gave.
    uint8_t bloco[kTamanhoBloco] = {};
    int32_t blocoRecebido = 0;
    char textoInit[128] = {};
    int32_t tamanhoTextoInit = -1; // bytes up to the second NUL
    int32_t debug = -1;
    char gravado[16384] = {};
    uint32_t numeroGravado = 0;
    int32_t aberturas = 0, fechamentos = 0, consultas = 0, leituras = 0, gravacoes = 0;
    FuncaoColetaCampo coleta = nullptr;
    FuncaoRecebeResultado recebe = nullptr;
    int32_t respostaDialogo = 99;
};
Estado estado;

// Remote mode: the library's own prompt through the host; a refusal fails the call.
bool DialogoRemoto(const char* texto) {
    if (!estado.coleta) return true;
    char buffer[8] = {};
    char dados[64];
    std::snprintf(dados, sizeof dados, "%s", texto);
    estado.respostaDialogo = estado.coleta(CMD_COLETA_CAMPO, -1, 0, 1, dados, buffer);
    return estado.respostaDialogo == 0;
}

int32_t Abre() {
    ++estado.aberturas;
    return estado.erroAbertura;
}

int32_t TemCartao(uint8_t* buffer) {
    ++estado.consultas;
    if (buffer) buffer[0] = 1;
    if (estado.consultasAteCartao < 0) return 1;
    if (estado.consultasAteCartao > 0) {
        --estado.consultasAteCartao;
        return 1;
    }
    return 0;
}

int32_t LeCartao(uint32_t* numero, uint32_t* saldo1, uint32_t* saldo2, char* dados) {
    ++estado.leituras;
    if (!DialogoRemoto("LENDO CARTAO")) return 7;
    if (estado.erroLeitura) return estado.erroLeitura;
    if (!numero || !saldo1 || !saldo2 || !dados) return 2;
    *numero = estado.numero;
    *saldo1 = estado.saldo1;
    *saldo2 = estado.saldo2;
    std::memcpy(dados, estado.dados, kTamanhoDadosCartao);
    return 0;
}

[[maybe_unused]] int32_t GravaCartao(uint32_t* numero, const char* dados, uint32_t* a, uint32_t* b,
                                     uint32_t* c, char* resposta) {
    ++estado.gravacoes;
    if (!DialogoRemoto("GRAVANDO CARTAO")) return 7;
    if (!numero || !dados || !a || !b || !c || !resposta) return 2;
    estado.numeroGravado = *numero;
    std::snprintf(estado.gravado, sizeof estado.gravado, "%s", dados);
    if (estado.erroGravacao) return estado.erroGravacao;
    *a = 1;
    *b = estado.saldo1;
    *c = estado.saldo2;
    std::snprintf(resposta, 16384, "OK");
    return 0;
}

} // namespace

// ---- Control entries of the tests ----

SIM_EXPORTA void SimSPTransReinicia() {
    estado = Estado{};
}
SIM_EXPORTA void SimSPTransCartao(uint32_t numero, uint32_t saldo1, uint32_t saldo2,
                                  const char* dados, int32_t tipo) {
    estado.numero = numero;
    estado.saldo1 = saldo1;
    estado.saldo2 = saldo2;
    std::snprintf(estado.dados, sizeof estado.dados, "%s", dados ? dados : "");
    estado.tipo = tipo;
}
// Polls answered "no card" before the card is there (-1: never).
SIM_EXPORTA void SimSPTransAtrasoCartao(int32_t consultas) {
    estado.consultasAteCartao = consultas;
}
// Results of the open, read and write entries, and of the version entry (1: simulated).
SIM_EXPORTA void SimSPTransResultados(int32_t abertura, int32_t leitura, int32_t gravacao,
                                      int32_t versao) {
    estado.erroAbertura = abertura;
    estado.erroLeitura = leitura;
    estado.erroGravacao = gravacao;
    estado.versao = versao;
}
// The parameter block given to the last open (0 when none came).
SIM_EXPORTA int32_t SimSPTransBloco(uint8_t* bloco) {
    if (bloco) std::memcpy(bloco, estado.bloco, kTamanhoBloco);
    return estado.blocoRecebido;
}
// The initApplication text as given, up to and with its second NUL; its length (-1: none).
SIM_EXPORTA int32_t SimSPTransTextoInit(char* texto, int32_t tamanho) {
    if (texto && tamanho > 0 && estado.tamanhoTextoInit > 0)
        std::memcpy(texto, estado.textoInit,
                    static_cast<std::size_t>(
                        estado.tamanhoTextoInit < tamanho ? estado.tamanhoTextoInit : tamanho));
    return estado.tamanhoTextoInit;
}
// The card data written (hexadecimal text) and the card number it was written for; the
// number of writes.
SIM_EXPORTA int32_t SimSPTransGravado(char* dados, int32_t tamanho, uint32_t* numero) {
    if (dados && tamanho > 0)
        std::snprintf(dados, static_cast<std::size_t>(tamanho), "%s", estado.gravado);
    if (numero) *numero = estado.numeroGravado;
    return estado.gravacoes;
}
// Counts: opens, closes, reads, the debug value given (-1 none), remote functions given,
// and the host's last answer to the library's own prompt (99 none).
SIM_EXPORTA void SimSPTransContagens(int32_t* aberturas, int32_t* fechamentos, int32_t* leituras,
                                     int32_t* debug, int32_t* remoto, int32_t* dialogo) {
    if (aberturas) *aberturas = estado.aberturas;
    if (fechamentos) *fechamentos = estado.fechamentos;
    if (leituras) *leituras = estado.leituras;
    if (debug) *debug = estado.debug;
    if (remoto) *remoto = estado.coleta && estado.recebe ? 1 : 0;
    if (dialogo) *dialogo = estado.respostaDialogo;
}

// ---- The reader library's entries ----

#if !defined(SEM_INITIALIZE)
SIM_EXPORTA int32_t CLINAVRO_CALL _initialize(uint8_t* bloco) {
    if (bloco) {
        std::memcpy(estado.bloco, bloco, kTamanhoBloco);
        estado.blocoRecebido = 1;
    }
    return Abre();
}
SIM_EXPORTA int32_t CLINAVRO_CALL _close(uint8_t*) {
    ++estado.fechamentos;
    return 0;
}
#endif
SIM_EXPORTA int32_t CLINAVRO_CALL initApplication(const char* texto, int32_t) {
    if (texto) {
        // The text ends with the NUL of its format, then its own.
        const std::size_t n = std::strlen(texto);
        if (n + 2 <= sizeof estado.textoInit) {
            std::memcpy(estado.textoInit, texto, n + 2);
            estado.tamanhoTextoInit = static_cast<int32_t>(n + 2);
        }
    }
    return Abre();
}
SIM_EXPORTA int32_t CLINAVRO_CALL closeApplication() {
    ++estado.fechamentos;
    return 0;
}

#if !defined(SOMENTE_SUBLINHADO)
SIM_EXPORTA int32_t CLINAVRO_CALL hasCard(uint8_t* buffer) {
    return TemCartao(buffer);
}
SIM_EXPORTA int32_t CLINAVRO_CALL readCardSPTrans(uint32_t* numero, uint32_t* saldo1,
                                                  uint32_t* saldo2, char* dados) {
    return LeCartao(numero, saldo1, saldo2, dados);
}
#if !defined(SEM_GRAVACAO)
SIM_EXPORTA int32_t CLINAVRO_CALL writeCardSPTrans(uint32_t* numero, const char* dados, uint32_t* a,
                                                   uint32_t* b, uint32_t* c, char* resposta) {
    return GravaCartao(numero, dados, a, b, c, resposta);
}
#endif
#endif
SIM_EXPORTA int32_t CLINAVRO_CALL _detectCard(uint8_t* buffer) {
    return TemCartao(buffer);
}
SIM_EXPORTA int32_t CLINAVRO_CALL _readCardSPTrans(uint32_t* numero, uint32_t* saldo1,
                                                   uint32_t* saldo2, char* dados) {
    return LeCartao(numero, saldo1, saldo2, dados);
}
#if !defined(SEM_GRAVACAO)
SIM_EXPORTA int32_t CLINAVRO_CALL _writeCardSPTrans(uint32_t* numero, const char* dados,
                                                    uint32_t* a, uint32_t* b, uint32_t* c,
                                                    char* resposta) {
    return GravaCartao(numero, dados, a, b, c, resposta);
}
#endif

SIM_EXPORTA int32_t CLINAVRO_CALL getVersionInfo(char* buffer, int32_t tamanho) {
    if (buffer && tamanho > 0) std::snprintf(buffer, static_cast<std::size_t>(tamanho), "SIM 1.0");
    return estado.versao;
}
SIM_EXPORTA int32_t CLINAVRO_CALL getSPTransCardType() {
    return estado.tipo;
}
SIM_EXPORTA void CLINAVRO_CALL setLogDebug(int32_t debug) {
    estado.debug = debug;
}
SIM_EXPORTA void CLINAVRO_CALL SPTransRemote(FuncaoColetaCampo coleta,
                                             FuncaoRecebeResultado recebe) {
    estado.coleta = coleta;
    estado.recebe = recebe;
}
