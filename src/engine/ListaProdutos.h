// Product lists of the server: the "PRODX:" descriptors (key=value records), the "PRODC:"
// items, the product menu, each product's field rules (quantity and value ranges), the
// purchase (the chosen products with their answers) and its "PRODX:" request item.
// Everything here lives for one transaction.
#pragma once
#include <cstdint>

struct PassoFluxo;
struct RegistroProduto;

// Builds the transaction's product list from the descriptor read after prefixo; with a
// sequence text each product's "q" comes from the record of the same "nSeq". 0, or the
// key=value reader's failure (-3 when record 0 has neither "id" nor "idHost").
int32_t InterpretaProdutosPRODX(const char* prefixo, const char* sequencia, const char* descritor);
// "PRODC:" items "first,second,third;" added to the product list (created when absent).
// The products added.
int32_t InterpretaProdutosPRODC(const char* chave, const char* texto);

// Dynamic menu of the products not yet chosen: item count, or -41.
int32_t PreparaMenuPRODX(PassoFluxo* passo);
// The chosen item becomes the selected product (results 1026 IdHost and 1025 dHost).
int32_t DefineOpcaoMenuPRODX(int32_t item, PassoFluxo** alvo);
// The selected product of the menu, or nullptr.
const RegistroProduto* ProdutoSelecionadoPRODX();

// Steps: the selected product's questions with its field rules; the product into the
// purchase ("Incluir outro produto?" may go back to the menu); the questions of every
// product of the purchase.
int32_t ColetaCamposAdicionaisMenuPRODX(PassoFluxo* passo);
int32_t AcumulaProdutoPRODX(PassoFluxo* passo);
int32_t ColetaCamposAdicionaisListaProdutosPRODX(PassoFluxo* passo);

// The "PRODX:" request item of the purchase / of the selected product at posicao with
// tamanho bytes of room: bytes written with the NUL, 0 when there is nothing to write, -1
// when it does not fit.
int32_t MontaListaPRODX(char* posicao, int32_t tamanho);
int32_t MontaRespostaPRODX(char* posicao, int32_t tamanho);

// Products per purchase (1 at the start of each transaction; network modules raise it).
void DefineMaximoProdutosCompra(int32_t maximo);
int32_t MaximoProdutosCompra();
// Products in the purchase.
int32_t QuantidadeProdutosCompra();

// Start and end of the transaction: the selection, the purchase and the maximum.
void LiberaListaProdutosCompra();

// 1 when the text has no "|ADM:" item or the item's third ';' field (at most 21
// characters) equals operador; 0 otherwise.
int32_t VerificaOperadorADM(const char* texto, const char* operador);
