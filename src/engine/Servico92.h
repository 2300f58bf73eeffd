// Service 92: products of network 180 sold through the card flows. The availability query
// (kept for the day), the product list, the product menu with quantity and unit value, the
// sale of the products chosen in the menu or named by the host, and the cancellation.
#pragma once
#include <cstdint>

struct PassoFluxo;

// Steps. The query: function 619 answers from the day's stored query (result 2122);
// RET_PROXIMO, -5, -40.
int32_t ConsultaServico92(PassoFluxo* passo);
// RET_PROXIMO when the service is available, else -100.
int32_t VerificaServico92Disponivel(PassoFluxo* passo);
// The product list into the transaction's product list (results 2120, 2121 and, in the
// full form, 738, 722, 729 per product). 0, -5, -40, -100 (no list, or fewer products
// than announced).
int32_t ConsultaProdutosServico92(PassoFluxo* passo);
// Dynamic menu of the products not chosen yet and its item function (result 2120).
int32_t PreparaMenuProdutosServico92(PassoFluxo* passo);
int32_t DefineProdutoServico92(int32_t item, PassoFluxo** alvo);
// Quantity (slot 324) and unit value (slot 323) into the selected product; RET_DESVIA back
// to the menu ("Incluir outro produto?") or RET_PROXIMO; -100 without them.
int32_t AcumulaProdutoServico92(PassoFluxo* passo);
// The sale of the products of the host's slot 38 ("code,quantity,value;...") or of the
// menu. -41 nothing to sell or a total beyond 12 digits, -100 an unknown code or too many
// products (messages 271, 272; nothing sent); else the exchange's result.
int32_t VendaServico92Host(PassoFluxo* passo);
int32_t VendaServico92Menu(PassoFluxo* passo);
int32_t CancelamentoServico92(PassoFluxo* passo);

// 1 when the last ConsultaServico92 sent its query, 0 when it answered from the day's
// (enable of the steps that follow it in function 619).
int32_t* HabilitacaoConsultaServico92Enviada();

// Back to the state at load (tests): the day's query forgotten.
void ReiniciaServico92();
