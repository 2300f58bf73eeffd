// One place that lists, moment by moment and in order, the hooks of the modules that
// exist. A module joins its moments here when it is built.
#include "engine/Modulos.h"

#include "engine/PassosMenu.h"

void ReiniciaEstadoModulos() {
    // Order: shared-library card data, EMS, Cheque, mobile top-up, transit card, Banrisul
    // card steps, Visanet, Venezuelan variant, fleet fuel, e-PIN, Softway, private-label
    // chip card, Voucher, new payment form. None of them is built yet.
}

void LiberaDadosTransacaoModulos() {
    // Order: banking correspondent, Cheque, the engine's transaction lists, the per-function
    // menu copies, pharmacy benefits, Voucher, mobile top-up, e-PIN.
    LiberaCopiasMenus(0);
}
