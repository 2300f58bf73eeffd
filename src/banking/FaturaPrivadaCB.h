// Invoice payments of the private-label card issuers at the correspondent: each issuer's
// flow from the top menu, and the request of its layout sent as a card transaction.
#pragma once
#include <cstdint>

struct PassoFluxo;

// The flow of a top-menu option (16-19, 22-37 but 30-36 generic, 39-45, 83), or nullptr.
PassoFluxo* FluxoFaturaPrivadaCB(int32_t opcao);
// The enabling flag of that option (section Redes), or nullptr for always.
int32_t* HabilitacaoFaturaPrivadaCB(int32_t opcao);
