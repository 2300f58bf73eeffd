// The host's verdict on a finished sale: confirm or undo the approvals the sale left pending
// (recorded on the pending records of the coupon, then delivered to the server at once), the
// finishing of one transaction the host identifies by its own data, and the version query.
// The decision reaches the disk before anything is sent, so a crash between the two leaves
// it for the next call that resolves pending work.
#pragma once
#include <cstdint>

// Receipts kept for reprint ("04") and the cash-desk record ("05") of the sale: deleted
// after an undo.
constexpr uint32_t kRegistrosComprovanteVenda = 0x10 | 0x20;

// Pending work that could not be settled: the link goes, the operator sees message 1. -5.
int32_t SemConexaoNavro();

// Bodies of the exports. Callers guard the configuration and the C boundary.

// Decision from confirma on every pending record of the coupon, then the delivery.
void FinalizaTransacaoIntNavroCuponFiscalInterno(int32_t confirma, const char* cupom,
                                                 const char* dataFiscal, const char* horario);
// Undo of every pending record of the current sale. 0.
int32_t DesfazTransacaoIntNavroInterno();
// Confirmation (confirma not 0) or undo of the transaction identified by its request code
// and the host's data, sent to the server now. 0 answered, 1 not answered, -5 no server,
// -100 a request code below 0.
int32_t FinalizaTransacaoIdentificadaNavroInterno(int32_t funcao, int32_t confirma,
                                                  const char* cupom, const char* dataFiscal,
                                                  const char* horario, const char* dados);
// Decision and the two values (digits only) on the pending bonus record of the coupon.
void FinalizaTransacaoIntNavroBonusInterno(int32_t confirma, const char* cupom,
                                           const char* dataFiscal, const char* horario,
                                           const char* valorTotal, const char* valorBonus);
// A bonus decision sent at once for the transaction the host identifies by its data (not
// the stored bonus record). 0, the server's reply code, -5 no server or no answer.
int32_t FinalizaTransacaoIdentificadaNavroBonusInterno(int32_t confirma, const char* cupom,
                                                       const char* dataFiscal,
                                                       const char* horario,
                                                       const char* valorTotal,
                                                       const char* valorBonus,
                                                       const char* dados);
// Cancellation of the transaction the host kept the key of ("key;server index" reaches
// that server). -1 not configured; -5 no server; else the cancellation's result.
int32_t CancelamentoIdentificadoNavroInterno(const char* cupom, const char* dataFiscal,
                                             const char* horario, const char* operador,
                                             const char* chave);
// Reversal of a correspondent bill payment without dialogue, from the parameters
// "1;[bar code;amount;due date;NSU;payment date;form]": -1 not configured, -20 no module,
// 11 a text out of the layout (nothing sent), -5 no server, else the reversal's result.
int32_t CancelamentoPagamentoContasNavroInterno(const char* cupom, const char* dataFiscal,
                                                const char* horario, const char* operador,
                                                const char* dadosContas);
// Several payments of one coupon: the parameter items RedeConfirmacao,
// NumeroPagamentoCupom and NumeroPagamentoNFPAG choose the records; NFPAG (or the finishing
// data of the payment forms) is attached to a pending record of the coupon first.
void FinalizaFuncaoNavroInterativoInterno(int32_t confirma, const char* cupom,
                                          const char* dataFiscal, const char* horario,
                                          const char* parametros);
// The version text (11 bytes) and the host's identification (65 bytes); a NULL buffer is
// skipped. 0.
int32_t ObtemVersaoInterno(char* versao, char* identificacao);
