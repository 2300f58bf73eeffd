// One place that lists, moment by moment and in order, the hooks of the modules that
// exist. A module joins its moments here when it is built.
#include "engine/Modulos.h"

#include "devices/PontePPComp.h"

#include "engine/PassosMenu.h"

void ReiniciaEstadoModulos() {
    // Order: shared-library card data, EMS, Cheque, mobile top-up, transit card, Banrisul
    // card steps, Visanet, Venezuelan variant, fleet fuel, e-PIN, Softway, private-label
    // chip card, Voucher, new payment form. Only the first is built yet.
    LimpaDadosCartaoPinPad();
}

void LiberaDadosTransacaoModulos() {
    // Order: banking correspondent, Cheque, the engine's transaction lists, the per-function
    // menu copies, pharmacy benefits, Voucher, mobile top-up, e-PIN.
    LiberaCopiasMenus(0);
}

void CarregaConfiguracaoModulos() {
    // Order: Vidalink, ePharma and PrevSaude versions, transit card, Cheque, mobile
    // top-up, Banrisul card steps, pharmacy benefits, Visanet, banking correspondent,
    // Voucher. None of them is built yet.
}

void FinalizaModulos() {
    // Order: mobile top-up, pharmacy benefits, Visanet, banking correspondent, Voucher.
    // None of them is built yet.
}

int32_t DefineRestricoesModulos(const char* restricoes) {
    // Visanet keeps the per-call restriction set. Not built yet: nothing refuses.
    (void)restricoes;
    return 0;
}

void DefineSegmentoModulos(int32_t segmento) {
    // The bonus module's segment of bonus requests. Not built yet.
    (void)segmento;
}

void InterpretaParametrosModulos(const char* parametros) {
    // Order: EMS query output type, transit-card port, mobile top-up PIN-pad telephone
    // keys. None of them is built yet.
    (void)parametros;
}
