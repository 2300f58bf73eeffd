// The common end of every transaction request: the request lies complete in the request
// buffer; one call sends it keeping the unanswered-request record, and hands the reply to
// the reply processing.
#pragma once
#include <cstdint>

// resultadoBase: number of the first of the three results (100 sales and queries, 110
// cancellations); tipoPagamento: kept in the pending record; codigoComprovante: receipt
// code of the reply's receipts; texto1 the request's message code, texto2 and texto3
// (NULL: not handed). *tamanhoResposta := 0, then the reply length. 0 approved and
// recorded as pending; -5 nothing received; otherwise what TrataRespostaTransacao gives.
int32_t EnviaRecebeTransacao(int32_t resultadoBase, int32_t tipoPagamento,
                             int32_t codigoRequisicao, uint16_t palavra, int32_t tamanho,
                             int32_t* tamanhoResposta, const char* codigoComprovante,
                             const char* texto1, const char* texto2, const char* texto3);

// EnviaRecebeTransacao (100, 3, ..., "03", ...) followed by the totals: 608 := texto1;
// 602, 603, 604 := slots 33, 34, 35 when not 0; 601 and 609 := slot 32 when not 0, else
// 33 + 34 - 35, else slot 0. A nonzero exchange result is returned unchanged; else 0.
int32_t EnviaRecebeRetornaTotais(int32_t codigoRequisicao, uint16_t palavra, int32_t tamanho,
                                 const char* texto1, const char* texto2, const char* texto3);
// The instalment list of a query (request code given; no unanswered-request record): each
// extended record '1' of the reply adds its rows to the transaction's product list (a new
// one). The first two arguments are not read. RET_PROXIMO with entries; the reply code
// when refused (its text shown); -2 an empty list (message 12890); -4 memory; -5 nothing
// received; -100 the request did not fit.
int32_t EnviaRecebeConsultaLista(int32_t resultadoBase, int32_t tipoPagamento,
                                 int32_t codigoRequisicao, uint16_t palavra, int32_t tamanho);
