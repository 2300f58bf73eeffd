// The context of the running call, which the protocol, the devices and the flows read: its
// category and self-service flag, the operator, the call's flags read from its parameters,
// the final-step marker and the last reply code. The dispatcher and the payment entry set
// it; everything else only reads it.
#pragma once
#include <cstdint>

// What kind of function runs; request builders and modules read it.
enum CategoriaFuncao : int32_t {
    CATEGORIA_VENDA = 0,
    CATEGORIA_CB = 1,
    CATEGORIA_ADMINISTRATIVA = 2,
    CATEGORIA_SERVICO = 3,
    CATEGORIA_CARTAO_PRESENTE = 4,
};

struct ContextoChamada {
    int32_t categoria = CATEGORIA_VENDA;
    int32_t autoAtendimento = 0;
    char matriculaOperador[6 + 1] = "000000";
    int32_t executaAteLeituraCartao = 1;
    int32_t conexaoOffline = 0; // parameter ConexaoOffline: no connection is attempted
    int32_t inibePBM = 0;
    int32_t vendaNPTC = 0; // its address enables the steps VendaNPTC opens
    int32_t marcaPassoFinal = -1;
    char operador[20 + 1] = {}; // the operator code of the call: its first 20 characters
    // Response code of the last server reply of the call (kept apart from the reply buffer,
    // which the end of the transaction clears); -1 when no reply came.
    int32_t ultimoCodigoResposta = -1;
    int32_t itemMenuIdentificado = 0; // host parameter ItemMenuIdentificado
};

// The record itself, for the dispatcher and the payment entry.
ContextoChamada& ContextoDaChamada();

int32_t ObtemCategoriaFuncao();
int32_t ObtemAutoAtendimento();
// The operator registration number: 6 characters.
const char* ObtemMatriculaOperador();
int32_t ObtemInibePBM();
int32_t ObtemVendaNPTC();
// The enable of the steps that the parameter VendaNPTC opens.
int32_t* HabilitacaoVendaNPTC();
int32_t ObtemExecutaAteLeituraCartao();
int32_t ObtemConexaoOffline();
// The marker that the final steps of card payments set (2 or 3); -1 at every function start.
void DefineMarcaPassoFinal(int32_t marca);
int32_t ObtemMarcaPassoFinal();
const char* ObtemOperadorChamada();
void DefineUltimoCodigoResposta(int32_t codigo);
int32_t ObtemUltimoCodigoResposta();

// ItemMenuIdentificado: menus carry each option's code and kind (host parameter; off at
// every function start).
void DefineItemMenuIdentificado(int32_t ativo);
int32_t ObtemItemMenuIdentificado();

// Back to the state at load (tests).
void ReiniciaContextoChamada();
