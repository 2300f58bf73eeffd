// Voucher purchase: the server's supplier table, kept in the key store ("1D"), offered as a
// menu; the products of the chosen supplier asked of the server and picked through the
// product menus; the purchase, the purchase with the host's data, the supplier list and
// product query for the host, and the cancellation (functions 625 to 628). Every request is
// a service request "135", the ADM field, "92" and the operation.
#pragma once
#include <cstdint>

struct PassoFluxo;

// The hooks and the four function rows.
void RegistraModuloVoucher();

// Hooks.
void CarregaConfiguracaoVoucher();
void ReiniciaEstadoVoucher();
void LiberaDadosTransacaoVoucher();
void FinalizaVoucher();

// Flow functions.
int32_t MontaMenuFornecedoresVoucher(PassoFluxo* passo);
int32_t SelecionaFornecedorVoucher(int32_t item, PassoFluxo** alvo);
int32_t ConsultaProdutosFornecedorVoucher(PassoFluxo* passo);
int32_t AcumulaProdutoVoucher(PassoFluxo* passo);
int32_t InformaFornecedoresVoucher(PassoFluxo* passo);
int32_t ExecutaCompraVoucher(PassoFluxo* passo);
int32_t ExecutaConsultaProdutosVoucher(PassoFluxo* passo);
int32_t ExecutaCancelamentoVoucher(PassoFluxo* passo);

// ---- The supplier table ----

constexpr int32_t kTamanhoTabelaVoucher = 2048;
constexpr int32_t kTamanhoTextoVoucher = 1024;
constexpr int32_t kTamanhoFornecedorVoucher = 27;
constexpr int32_t kCabecalhoTabelaVoucher = 10;

// The number of suppliers of a table of n bytes: two decimal digits at offset 8 whose
// records all lie whole in the table (of at most 2048 bytes); -1 for a malformed table. An
// empty table has none.
int32_t QuantidadeFornecedoresVoucher(const char* tabela, int32_t n);
// The table of a reply of n bytes in the reply buffer: the data after "021H20" of its 'Q'
// record, into tabela (2048 + 1); its length, 0 when there is none, -1 when it does not fit.
int32_t LeTabelaRespostaVoucher(const uint8_t* resposta, int32_t n, char* tabela);
// The product query's texts: "PRODX:" and the descriptors of the first '5' record's "PRODX"
// item, and the question text after "038" of the 'Q' record (each 1024 + 1). 0, or -1 when
// a text does not fit.
int32_t LeProdutosRespostaVoucher(const uint8_t* resposta, int32_t n, char* produtos,
                                  char* perguntas);
// 1 when a refused purchase's 'H' record (at most 85 characters) begins with "PB".
int32_t TabelaDesatualizadaVoucher(const uint8_t* resposta, int32_t n);

// Enable flags of the product-code and client-identification steps (set by the supplier
// menu, cleared at the start of every call).
int32_t* HabilitacaoCodigoProdutoVoucher();
int32_t* HabilitacaoIdentificacaoVoucher();

// Back to the state at load (tests).
void ReiniciaVoucher();
