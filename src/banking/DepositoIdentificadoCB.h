// The correspondent's identified deposit: cash and cheques into an account under the
// depositor's name, code or card, sent again without the cheques the bank refuses.
#pragma once
#include <cstddef>

struct PassoFluxo;

constexpr std::size_t kMaximoChequesDepositoCB = 25;

PassoFluxo* FluxoDepositoIdentificadoCB();
