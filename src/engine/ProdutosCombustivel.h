// Fuel cards, voucher networks and the withdrawals of the Banco Ibi card: the fuel-card
// product query ("FUELCTRL:1;", continued by "CONT:"), the fuel-control query and
// transaction, the voucher networks handed to the host, the typed fuel-card product list,
// and the withdrawal consultation, payment and cancellation ("CICLOS:").
#pragma once
#include <cstdint>

struct ChamadaFuncao;
struct PassoFluxo;

// Function 606: networks 77 "VALECARD" and 54 "POLICARD" as results 1010, 1011, 131, 156.
// 0, or -2 when the host refuses a result.
int32_t RetornaRedesVoucher(const ChamadaFuncao& chamada);
// Function 607: CodigoRede := the call's CodigoRedeCombustivel (default 0); the product
// query, the "PRODX:" list when one came, and the products handed to the host.
// 0, -2, -4, -5, -20, -40.
int32_t ExecutaProdutosCombustivelFuncao(const ChamadaFuncao& chamada);
int32_t ExecutaProdutosCombustivel(int32_t rede);
// The query, repeated while the server sends a new continuation number; a number already
// asked, or more rounds than [CartaoCombustivel] MaximoContinuacoesProdutos, stops it with
// -40. The gathered "PRODX:" texts become slot 263; result 1122 the "PRODQ:" limit.
int32_t ConsultaProdutosCartaoCombustivel(int32_t rede);

// Steps of the fuel control: the query (request "82", enabled by "FUELCTRL:2") and the
// final transaction (request 41 for a card marked "TCARTAO:6", 29 for "TCARTAO:7").
int32_t ConsultaControleCombustivel(PassoFluxo* passo);
int32_t ExecutaControleCombustivel(PassoFluxo* passo);

// Typed fuel-card product list into slot 152: one field (message 222), or item by item
// under [CartaoCombustivel] ColetaDadosProdutoSeparadamente. RET_PROXIMO, -2 or -4.
int32_t ColetaProdutosCartaoCombustivelGenerico(PassoFluxo* passo);

// Banco Ibi card (network 115): the withdrawal consultation (a list query when the call's
// TrataConsultaSaqueComSaque is set, then RET_PROXIMO so that the withdrawal follows), the
// withdrawal (request 73) and its cancellation (request 74).
int32_t ConsultaCiclosCartao(PassoFluxo* passo);
int32_t ExecutaSaqueCartao(PassoFluxo* passo);
int32_t CancelaSaqueCartao(PassoFluxo* passo);

// Fuel-card PIN-pad key data for the questions typed on the PIN pad (function 7): request
// 21 with the card; a '3' record of exactly 52 bytes replaces the consultation's key data.
// 0 replaced, -5 no reply, -40 refused or no usable record.
int32_t ConsultaChaveCombustivel();
