// The correspondent's identified deposit: cash and cheques into an account under the
// depositor's name, code or card, sent again without the cheques the bank refuses.
#pragma once
#include <cstddef>
#include <cstdint>

class EscritorCampos;

struct PassoFluxo;

constexpr std::size_t kMaximoChequesDepositoCB = 25;

PassoFluxo* FluxoDepositoIdentificadoCB();

// The exchange of a correspondent request in the buffer with the header word given: 0 with
// the reply's length in *n, or the step's result (the server's text shown on a refusal, the
// unanswered-request record of a kept one deleted).
int32_t EnviaPedidoCB(const EscritorCampos& e, uint16_t palavra, int32_t salva, int32_t* n);
// The restriction record of a deposit reply of n bytes for the cheques sent: -1 none, -42
// when it does not name every cheque sent, else the number refused.
int32_t LeRestricaoDepositoCB(int32_t n, int32_t enviados);
