// The flows of the correspondent's account services and the function codes they take.
#pragma once

struct PassoFluxo;

PassoFluxo* FluxoBeneficioCB();
PassoFluxo* FluxoExtratoCB();
PassoFluxo* FluxoSaldoCB();
PassoFluxo* FluxoSaqueCB();
// The withdrawal's card steps and request (entered by the flows that pay by withdrawal).
PassoFluxo* FluxoSaqueCartaoCB();
// The withdrawal of function 315 (the amount in slot 0).
PassoFluxo* FluxoSaqueFuncaoCB();
PassoFluxo* FluxoDepositoCB();
PassoFluxo* FluxoEstornoSaqueCB();
PassoFluxo* FluxoEstornoDepositoCB();
PassoFluxo* FluxoTransferenciaCB();
PassoFluxo* FluxoRevalidacaoCB();

// Function codes 5, 315, 317 and the row 322-325.
void RegistraContasCB();
