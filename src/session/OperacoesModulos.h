// Operations of modules that exports lead into: the pharmacy-benefit operations, the
// cheque module's parameter query, the top-up module's table erasure and the transit-card
// module's reader state. A module
// registers its functions at load; with none registered the export answers that the
// operation is not offered.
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
};

// Replaces the registered set (an empty entry: the operation is not offered).
void DefineOperacoesModulos(const OperacoesModulos& operacoes);
const OperacoesModulos& OperacoesDosModulos();
