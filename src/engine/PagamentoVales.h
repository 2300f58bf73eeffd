// Payment of the sale value with paper meal vouchers (function 1000): the value and the
// code of each voucher, until they cover the sale, then one request with all of them.
#pragma once
#include <cstdint>

struct ChamadaFuncao;
struct PassoFluxo;

// The exchange's result; -2 the operator left a prompt; -41 no voucher, or a sixth one
// needed (message 2, nothing sent).
int32_t ExecutaPagamentoVales(const ChamadaFuncao& chamada);
// The same as a step (the payment-form menu's option).
int32_t ExecutaPagamentoValesPasso(PassoFluxo* passo);
