// Bodies of the exports that talk to the server without a flow, or lead into a module:
// the direct exchange and the registrations built on it, the raw service exchange, the
// pharmacy-benefit entries, the parameter queries, the sale totals and the sales flash,
// the count of pending transactions and the erasure of the key store. Callers guard the C
// boundary (and the configuration, where the export says so).
#pragma once
#include <cstdint>

// Products of the Vidalink operations: 20 entries, indexed from 1.
constexpr int32_t kMaximoProdutosVidalink = 20;
struct ProdutoVidalink {
    uint16_t quantidade;
    char codigo[14];
    char valor[8];
};
// The table and its count (the highest index given).
const ProdutoVidalink* ProdutosVidalink();
int16_t QuantidadeProdutosVidalink();
// Forgets the informed products (the count becomes 0).
void EsvaziaProdutosVidalink();

// Sale totals of the next sales flash (at most 32).
constexpr int32_t kMaximoTotaisVenda = 32;
int32_t QuantidadeTotaisVenda();
// Empties the totals list and frees its texts.
void LiberaTextosFlashVendas();

int32_t EnviaRecebeNavroDiretoInterno(int32_t rede, int32_t funcao, int32_t offsetCartao,
                                      const char* dadosTx, int32_t tamanhoTx, char* dadosRx,
                                      int32_t tamanhoMaximoRx, uint16_t* codigoResposta,
                                      int32_t espera, const char* cupom, const char* data,
                                      const char* hora, const char* operador,
                                      int32_t tipoTransacao);
int32_t EnviaRecebeNavServicosInterno(int32_t tipo, const char* dadosTx, int32_t tamanhoTx,
                                      char* dadosRx, int32_t tamanhoMaximoRx,
                                      uint16_t* codigoResposta, int32_t espera,
                                      const char* cupom, const char* data, const char* hora,
                                      const char* operador);
// argumentos: the export's second to twelfth arguments as texts, the fourth (the product
// count) apart.
int32_t FuncaoVidalinkInterno(int32_t operacao, const char* const textos[10], int32_t quantidade);
int32_t FuncaoPBMInterno(int32_t operacao, const char* dados1, const char* dados2,
                         const char* cupom, const char* data, const char* hora,
                         const char* operador);
int32_t InformaProdutoVidalinkInterno(int32_t indice, const char* codigo, uint16_t quantidade,
                                      const char* valor);
int32_t ConsultaParametrosNavroInterno(int32_t tipo, char* saida);
int32_t ObtemParametrosNavroInterno(int32_t tipo, const char* parametros);
int32_t RegistraBonusOffLineNavroInterno(const char* valorBonus, const char* valorCupom,
                                         const char* cupom, const char* data, const char* hora,
                                         const char* operador, const char* supervisor);
int32_t RegistraTefPromocaoNavroExInterno(const char* valor, const char* valorCupom,
                                          const char* cupom, const char* data,
                                          const char* hora, const char* operador,
                                          const char* supervisor, const char* parametros);
int32_t InformaTotalizadorVendaInterno(const char* totalizador);
int32_t FlashVendasNavroInterno(const char* total, const char* cupom, const char* data,
                                const char* hora, const char* operador, int32_t interativo);
int32_t ObtemQuantidadeTransacoesPendentesInterno(const char* data, const char* cupom);
int32_t ApagaChavesInterno();

// Back to the state at load (tests): no products, no totals.
void ReiniciaTrocaDireta();
