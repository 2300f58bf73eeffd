// Card-data markers of raw messages and small consultation steps. A host that sends its
// own message to the server never sees the card data: it writes "<NumeroCartao>",
// "<Trilha1>", "<Trilha2>" or "<DataVencimento>" and the library puts the values kept from
// the last card consultation in their place just before sending. The values are card data:
// kept in wiped blocks, never traced.
#pragma once
#include <cstdint>

struct PassoFluxo;

// Replaces (a copy of texto) or frees (NULL) the value of the marker of that field (14, 8,
// 7 or 15); other fields are ignored.
void GuardaValorMarcaCartao(int32_t campo, const char* texto);
// The value of the marker that starts at posicao (NULL when its row has no value), with the
// marker's length in *tamanhoMarca; 0 there when no marker starts at posicao (markers are
// matched exactly and must lie whole inside the restantes bytes).
const char* LocalizaMarcaDadosCartao(const char* posicao, int32_t restantes, int32_t* tamanhoMarca);
// Replaces the markers in the request buffer between inicio and fim (the request's length).
// 0 with the change of length in *variacao; -100 when the values would not fit in the
// buffer: the request is then wiped whole and nothing of it may be sent. posicao (when
// given) is an offset into the request that follows the change of every marker that
// starts before it (a header word pointing past the markers).
int32_t SubstituiMarcasDadosCartao(int32_t fim, int32_t inicio, int32_t* variacao,
                                   int32_t* posicao = nullptr);
// The consultation keeps the card of the field store (slots 14, 8, 7, 15) for the markers.
void GuardaMarcasConsultaCartao();
// Every value freed (shutdown, tests).
void LiberaMarcasDadosCartao();

// The 514-byte table of the last card consultation into buffer.
void CopiaTabelaConsultaBin(void* buffer);

// Steps.
// RET_PROXIMO while connected; otherwise message 1 (command 22) and -5.
int32_t VerificaConexaoPasso(PassoFluxo* passo);
// Switches the product menu on for the transaction.
int32_t HabilitaMenuProduto(PassoFluxo* passo);
// With the product menu on: -3 (message 164) unless the consultation gave permission 25,
// which also hides the collection of the value of the transaction to cancel.
int32_t VerificaProdutoHabilitado(PassoFluxo* passo);
// The consultation step followed by the check of the operation allowed:
// ExecutaConsultaCartaoPermitida (engine/PassosCartao.h).
// Enable flags of those steps (their addresses stay valid).
int32_t* HabilitacaoMenuProduto();
int32_t* HabilitacaoColetaValorCancelamento();
// Start of every function: the product menu off, the value collection shown.
void ReiniciaPassosConsulta();
