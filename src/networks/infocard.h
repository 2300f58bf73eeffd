// The InfoCard card's invoice services: a sale paid with the card (single payment or the
// administrator's instalments), the payment of the card's invoice, a purchase paid with
// cheques InfoCard guarantees, the cancellations of the three and the cardholder's
// registration query. Every request is a service-34 request; [Redes] HabilitaRedeInfoCard
// enables every entry.
#pragma once
#include <cstdint>
#include <string>

struct PassoFluxo;

void RegistraModuloInfoCard();

// Heads of the flows other modules offer: the cheque guarantee (the cheque provider menu),
// the invoice payment and its cancellation (the banking correspondent's menu).
PassoFluxo* FluxoChequeGarantiaInfoCard();
PassoFluxo* FluxoPagamentoInfoCard();
PassoFluxo* FluxoCancelamentoPagamentoInfoCard();

// Function 502's parameters "{TipoConsulta=x}" (the tag in any case): 0 with x in tipo, 11
// for a text that does not follow the layout.
int32_t InterpretaParametrosConsultaInfoCard(const char* parametros, std::string& tipo);
