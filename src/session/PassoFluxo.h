// The step record of the flows, the step functions' types and the codes by which a step
// steers the walk (read by their high byte). The flows and their interpreter are the
// engine's (engine/InterpretaFluxo.h); the protocol's and the devices' step functions only
// need these.
#pragma once
#include "session/ArmazemCampos.h"

#include <cstdint>

struct PassoFluxo;

// Step function: validation, action, menu builder or final action of a step.
using FuncaoPasso = int32_t (*)(PassoFluxo* passo);
// Item function of dynamic menus and generated options: chosen item, jump target.
using FuncaoItemPasso = int32_t (*)(int32_t item, PassoFluxo** alvo);

// One step record. Tables are mutable: a step function may change Proximo of its own
// record before a type-10 jump, and the menu cache rewrites generated records. Enable
// flags are pointers to flags of stable address (module and configuration state).
struct PassoFluxo {
    uint32_t Tipo;          // TipoPasso in the low byte
    uint32_t IdMensagem;    // catalogue message of the prompt, title or option; 0 none
    int32_t IndiceCampo;    // field-store slot; selects the collection mode of type 4
    int32_t TipoCampo;      // field type for the host; option code of option records
    uint16_t TamanhoMinimo; //
    uint16_t TamanhoMaximo; // the slot gets TamanhoMaximo + 1 bytes before collection
    int32_t Valor;          // label value, network code, or option value (-1 none)
    int32_t* Habilitacao;   // nullptr always enabled; 0 disabled; 2 option refused
    FuncaoPasso Funcao;     //
    PassoFluxo* Proximo;    // jump target, sub-flow of an option
    FuncaoItemPasso FuncaoItem;
};

enum TipoPasso : uint32_t {
    PASSO_MENU = 0,
    PASSO_OPCAO = 1,
    PASSO_FIM_MENU = 2,
    PASSO_MENU_DINAMICO = 3,
    PASSO_COLETA = 4,
    PASSO_COLETA_MENSAGEM = 5,
    PASSO_COLETA_FUNCAO = 6,
    PASSO_PERGUNTA = 7,
    PASSO_DESVIO = 8,
    PASSO_CHAMADA = 9,
    PASSO_CHAMADA_DESVIO = 10,
    PASSO_DESVIO_REDE = 11,
    PASSO_ROTULO = 12,
    PASSO_OPCOES_GERADAS = 13,
    PASSO_FIM = 14,
    PASSO_MENU_FIXO = 15,
    PASSO_OBTEM_CAMPO = 16,
    PASSO_MARCA = 17,
    PASSO_CHAMADA_FINAL = 18,
    PASSO_MENU_DINAMICO_FIXO = 19,
};

// Results of executors and step functions, read by their high byte.
enum RetornoPasso : int32_t {
    RET_VOLTA_1 = 0x4100,
    RET_VOLTA_2 = 0x4200,
    RET_VOLTA_3 = 0x4300,
    RET_PROXIMO = 0x4400,
    RET_PROXIMO_SEM_REGISTRO = 0x4500,
    RET_DESVIA = 0x4600,
    RET_SALTA = 0x4700,
    RET_REPETE = 0x4800,
    RET_VOLTA_ROTULO = 0x4900,
    RET_VOLTA_ROTULO_N = 0x4A00, // low byte: the label value
    RET_FIM_OK = 0x4C00,
    RET_FIM_ERRO = 0x4D00,
};

// The step code of a result (its high byte), or 0 for values that are no step code:
// negative failures and values above 16 bits end the flow as they are.
constexpr int32_t RetornoPassoClasse(int32_t resultado) {
    return (resultado >= 0 && resultado <= 0xFFFF) ? (resultado & 0xFF00) : 0;
}
constexpr int32_t RetornoVoltaRotulo(int32_t rotulo) {
    return RET_VOLTA_ROTULO_N | (rotulo & 0xFF);
}

// Result of RET_FIM_ERRO.
constexpr int32_t FLUXO_FIM_ERRO = -10001;
// Gives the step's slot room for TamanhoMaximo characters and a NUL, keeping its text (cut
// to that length). Nonzero when memory is exhausted; the slot is then empty.
inline int32_t PreparaCampoPasso(const PassoFluxo* passo) {
    return passo ? PreparaCampo(passo->IndiceCampo, passo->TamanhoMaximo) : 1;
}

// Step function that accepts a collected field unchanged.
inline int32_t AceitaCampo(PassoFluxo*) {
    return RET_PROXIMO;
}
