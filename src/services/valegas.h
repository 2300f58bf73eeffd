// Gas-cylinder vouchers of two networks (Ultragaz 137, GetNet 82) through service 91: the
// sale with its operator and product menus built from the server's lists (function 400 and
// the management menu's "Venda ValeGas"), the transaction by voucher number (401) and the
// cancellation (the cancellation menu's "Cancelamento ValeGas").
#pragma once
#include <cstdint>

struct PassoFluxo;

// Sends the request in the request buffer (tamanho bytes) and reads the reply. A menu query
// fills the operator or product table and keeps no unanswered-request record; a transaction
// becomes a pending confirmation and hands its results and receipt (mode 2 with
// comComprovante, else 1). 0; the reply code when refused; -5 nothing received or no
// confirmation data; -30 the pending confirmation could not be stored; -2 a result refused.
int32_t ExecutaServicoValeGas(int32_t consultaMenu, int32_t comComprovante, int32_t tamanho);

// The operator or product list of a menu query's reply into the tables: the rows read (each
// within its limits), and the counts of each table.
int32_t LeListasValeGas(const uint8_t* resposta, int32_t tamanho, int32_t* operadoras,
                        int32_t* produtos);

int32_t MontaMenuOperadorasValeGas(PassoFluxo* passo);
int32_t SelecionaOperadoraValeGas(int32_t item, PassoFluxo** alvo);
int32_t MontaMenuProdutosValeGas(PassoFluxo* passo);
int32_t SelecionaProdutoValeGas(int32_t item, PassoFluxo** alvo);
int32_t SelecionaProdutoValorValeGas(int32_t item, PassoFluxo** alvo);
int32_t ConfirmaValorValeGas(PassoFluxo* passo);
int32_t ValidaValorValeGas(PassoFluxo* passo);
int32_t ExecutaVendaValeGas(PassoFluxo* passo);
int32_t ExecutaTransacaoNumeroValeGas(PassoFluxo* passo);
int32_t ExecutaCancelamentoValeGas(PassoFluxo* passo);

// The value step's flag: 1 at the start of every call, 0 for a product of fixed price.
int32_t* ColetaValorValeGas();

void RegistraModuloValeGas();
