// The EMS retail credit and loyalty network: card and other-means sales, the generic
// authorisation of cheque sales, instalment payments and their cancellation, sale
// cancellations, queries, occurrences and customer registration. Every request is a
// service-36 request; the sales and cancellations are left pending for the host.
#pragma once
#include "session/PassoFluxo.h"

#include <cstdint>

void RegistraModuloEMS();

// The query output type of the call: 'I' at every start, or the first character of the
// call's {TipoSaidaConsultaEMS=} ('V' shows a query's text, 'S' hands it as result 564).
void DefineTipoSaidaConsultaEMS(const char* texto);
char TipoSaidaConsultaEMS();

// Action of every EMS menu option: reads [EMS] again; next.
int32_t CarregaConfiguracaoEMS(PassoFluxo* passo);

// Heads of the flows other menus lead into, each starting with the [EMS] reading: the
// generic authorisation (the cheque providers' "Autorizacao Generica EMS"), the instalment
// payment and its cancellation (the banking correspondent's EMS options).
PassoFluxo* FluxoAutorizacaoGenericaEMS();
PassoFluxo* FluxoPagamentoParcelaEMS();
PassoFluxo* FluxoCancelamentoPagamentoParcelaEMS();

// What the exchange keeps of a reply of tamanho bytes in the reply buffer (the sizes of the
// kept 'Z', display, 'H' and 'X' data). For the fuzz target.
struct ResumoRespostaEMS {
    int32_t z, display, h, x;
};
ResumoRespostaEMS LeRespostaEMS(int32_t tamanho);
