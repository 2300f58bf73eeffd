// The function dispatcher: one host call becomes one run of a function. It resets the
// transaction state, applies the call's parameter text, connects to the server, records the
// sale context and the call's data in the field store and then, chosen by the function
// code, runs the function's flow or calls its handler.
#pragma once
#include "session/ContextoChamada.h"

#include <cstdint>
#include <span>

struct PassoFluxo;


// What a row of the dispatch table does before its flow or handler runs.
enum class PreparoFuncao : uint8_t {
    Nenhum,
    SomenteConectado,      // message 1 and -5 without a server connection
    Funcao3,               // CodigoFuncaoAtual := 3
    ConclusaoCredito,      // a credit completion: CodigoFuncaoAtual := 3
    IniciaCB,              // the banking correspondent's start hook
    IniciaCBCampo107,      // the same, then slot 107 := "22"
    CartaoPresenteModo,    // gift-card flag and mode text
    MarcaFinal2,           // final-step marker := 2
    MarcaFinal3,           // final-step marker := 3
    ModosRecarga11,        // top-up and e-PIN modes (1,1)
    ModosRecarga01,        // (0,1)
    ModosRecarga10,        // (1,0)
    ModosRecarga00,        // (0,0)
    CarregaTabelaVisanet,  // the Visanet card table, when it waits to be loaded
    Rede160,               // CodigoRede and the call's second network := 160
    RedeCombustivel,       // CodigoRede := parameter CodigoRedeCombustivel
    ModoModulo,            // the module's mode setter for the code
};

// The call as the handlers see it.
struct ChamadaFuncao {
    int32_t codigo;
    const char* parametros; // never nullptr
};
using ManipuladorFuncao = int32_t (*)(const ChamadaFuncao& chamada);
using CabecaFluxo = PassoFluxo* (*)();

// One row per code range. A row runs its engine flow (fluxo), or its handler; a row with
// neither belongs to a part not built yet and gives -3, like a code outside the table.
struct LinhaDespacho {
    int16_t primeiro;
    int16_t ultimo;
    int8_t categoria;
    PreparoFuncao preparo;
    CabecaFluxo fluxo;
    ManipuladorFuncao manipulador;
    const char* descricao; // what runs (trace)
};

// The table, in code order.
std::span<const LinhaDespacho> TabelaDespacho();
// The row of a code, or nullptr for an invalid code.
const LinhaDespacho* BuscaLinhaDespacho(int32_t codigo);

// A module's preparation of its row, run with the function code before the flow or the
// handler by rows of ModoModulo, IniciaCB and IniciaCBCampo107 (after slot 107).
using PreparoModulo = void (*)(int32_t codigo);

// A module's function: the flow or the handler of the codes primeiro to ultimo, a row of
// the table that has neither (the module registers it at load, api/Composicao.cpp), and
// its preparation. 0, or -1 when the range is not exactly such a row or already has one.
int32_t RegistraFuncaoModulo(int16_t primeiro, int16_t ultimo, CabecaFluxo fluxo,
                             ManipuladorFuncao manipulador, PreparoModulo preparo = nullptr);
// Withdraws the module's function of that row (tests of the "no module" answer). 0, or -1
// when the row has none.
int32_t RetiraFuncaoModulo(int16_t primeiro, int16_t ultimo);
// 1 when a module registered the function of the code's row, else 0.
int32_t FuncaoModuloRegistrada(int32_t codigo);

// Runs one function; its result (0 success, -3 invalid code, -4 out of memory, -5 no server,
// -20 gift-card data refused, -100 refused parameters, or what the flow or handler gave).
int32_t ExecutaFuncao(int32_t codigo, int32_t autoAtendimento, const char* valor,
                      const char* cupom, const char* dataFiscal, const char* horario,
                      const char* operador, const char* parametros, const char* produtos);

// The state of the running function: session/ContextoChamada.h.

// Services of parts that are not always present. An empty entry: the secure card table is
// not active.
struct ServicosDespacho {
    int32_t (*tabelaCartaoSeguroAtiva)();
};
void DefineServicosDespacho(const ServicosDespacho& servicos);

// How many times a function restarts in one call when it asks to (-10000).
constexpr int32_t MAXIMO_REINICIOS_FUNCAO = 5;

// Back to the state at load (tests).
void ReiniciaDespachante();
