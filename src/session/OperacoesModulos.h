// Operations of modules that one module answers, each with its own signature: the
// pharmacy-benefit operations, the cheque module's parameter query, the top-up module's
// table erasure, the transit-card module's reader state, and the calls of the connection,
// the reply processing, the dispatcher and the collection steps into a module. A module
// registers its functions at load; with none registered the caller goes on as without the
// module (an export answers that the operation is not offered).
#pragma once
#include <cstdint>

struct OperacoesModulos {
    // Vidalink operation 1: data and continuation texts, then coupon, date, time, operator.
    int32_t (*vidalinkContinua)(const char* dados, const char* continuacao, const char* cupom,
                                const char* data, const char* hora, const char* operador) = nullptr;
    // Vidalink operation 2: the product list with the data text and the sale texts.
    int32_t (*vidalinkProdutos)(const char* dados, const char* cupom, const char* data,
                                const char* hora, const char* operador) = nullptr;
    // Vidalink operations 3 and 4: the operation and the export's arguments five to twelve.
    int32_t (*vidalinkOperacao)(int32_t operacao, const char* const argumentos[8]) = nullptr;
    // Operation 1 of the benefit module: two data texts and the sale texts.
    int32_t (*pbm)(const char* dados1, const char* dados2, const char* cupom, const char* data,
                   const char* hora, const char* operador) = nullptr;
    // Query 1 of the cheque module with the parameters text.
    int32_t (*parametrosCheque)(const char* parametros) = nullptr;
    // The saved top-up tables deleted.
    void (*apagaTabelasRecarga)() = nullptr;
    // The transit-card reader opened, its state asked, the reader closed.
    int32_t (*statusLeitoraTransporte)() = nullptr;
    // A 'Q' record of the opening's reply that does not begin with "027": the terminal and
    // store identifiers of the connection and the record's data.
    void (*saudacaoServidor)(const char* terminal, const char* loja, const uint8_t* dados,
                             int32_t n) = nullptr;
    // The failure display of a refusal or a failed exchange (texts may be nullptr). 1 when
    // the module showed it, 0 to show the usual one.
    int32_t (*exibeFalha)(int32_t base, int32_t codigo, int32_t rede, const char* display,
                          const char* comprovante) = nullptr;
    // The card table asked of the server when it waits to be loaded (before menu 110).
    void (*carregaTabelaCartoes)() = nullptr;
    // Slot 268: the fleet-card password; a step result.
    int32_t (*senhaCartaoFrota)(int32_t campo, const char* textoOperador,
                                const char* textoCliente) = nullptr;
    // The two menu flags of the e-PIN module: games, top-up (0 keeps 3290 / 3312 off).
    void (*menusPinGenerico)(int32_t* jogos, int32_t* recarga) = nullptr;
    // The correspondent's bill-payment reversal of the document in slots 1, 28, 30, 31, 36
    // and 37, without dialogue: its result.
    int32_t (*estornoPagamentoContas)() = nullptr;
};

// Replaces the registered set (an empty entry: the operation is not offered). Modules join
// through RegistraOperacoesModulo; this is for tests that stand in for them or clear them.
void DefineOperacoesModulos(const OperacoesModulos& operacoes);
// Merges a module's non-empty entries. 0, or -1 (nothing merged) when one of them is held
// by another function already.
int32_t RegistraOperacoesModulo(const OperacoesModulos& parte);
const OperacoesModulos& OperacoesDosModulos();
