// Bill payment settled by the point-of-sale program: function 312 keeps the documents and
// tells the host their total and the payment forms; function 313 pays the same documents
// with the payment data the host passes.
#pragma once
#include <cstdint>
#include <string>

struct ChamadaFuncao;
struct PassoFluxo;

// Final step of function 312 (the bill-payment flow jumps here after the documents).
int32_t EncerraColetaAutomacaoCB(PassoFluxo* passo);
// Handler of function 313: 0, -4, -20, -41 or the payment's result.
int32_t ExecutaPagamentoContasAutomacaoCB(const ChamadaFuncao& chamada);
// The kept documents freed (shutdown, tests).
void LiberaDocumentosAutomacaoCB();

// The payment-data text of an NFPAG text: 1 built, 0 refused (saida empty).
int32_t MontaDadosPagamentoNfpagCB(std::string* saida, const char* nfpag);
// -1 malformed or the sum differs; else the kind of a single entry, or 99 for several.
int32_t ConfereDadosPagamentoCB(int64_t esperado, const char* texto);

void RegistraAutomacaoCB();
