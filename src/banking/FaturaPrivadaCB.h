// Invoice payments of the private-label card issuers at the correspondent: each issuer's
// flow from the top menu, and the request of its layout sent as a card transaction.
#pragma once
#include <cstdint>

struct PassoFluxo;

// The flow of a top-menu option: payments 16-19, 22-37, 39-45 and 83, cancellations 55-57,
// 60-73 and 75-78; nullptr for another.
PassoFluxo* FluxoFaturaPrivadaCB(int32_t opcao);
// The enabling flag of that option (section Redes), or nullptr for always.
int32_t* HabilitacaoFaturaPrivadaCB(int32_t opcao);
