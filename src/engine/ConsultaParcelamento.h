// The instalment consultation of the credit payment-form menu ("Consulta parcelamento"):
// the server's instalment list (request 63) offered as a menu; the chosen entry sets the
// instalment count of an issuer-instalment sale.
#pragma once
#include <cstdint>

struct PassoFluxo;

// Step: the list query. RET_PROXIMO with entries; the reply code when refused; -2 empty
// list (message 12890); -4, -5, -100 (request too long).
int32_t ConsultaListaParcelas(PassoFluxo* passo);
// Dynamic menu of the list ("n x value Total ... Taxa ...") and its item function: slot 17
// := the entry's count, slot 1 := 2 (issuer instalments). -41 without entries.
int32_t PreparaMenuParcelas(PassoFluxo* passo);
int32_t DefineParcelaMenu(int32_t item, PassoFluxo** alvo);
