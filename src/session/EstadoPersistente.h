// The sale context (key "00"), the table of approved transactions awaiting the host's
// decision (key "01") and the bonus record (key "08") of the configured store and
// terminal. Every change is written through to the keyed store before the call returns.
#pragma once
#include <cstdint>

struct TabelaHash;

constexpr int32_t kDecisaoPendente = -1;
constexpr int32_t kDecisaoConfirma = 1;
constexpr int32_t kDecisaoDesfaz = 2;
constexpr int32_t kDecisaoRetaguarda = 3;

constexpr int32_t kTamanhoDadosConfirmacao = 512;

struct DadosVenda {
    char DataPdv[9];
    char Horario[7];
    char NumeroCupon[21];
    char Operador[21];
    char LojaECF[21];
    char CaixaECF[21];
    char NumeroSerieECF[21];
};

struct RegistroConfirmacao {
    uint32_t servidor;
    uint8_t sequencia;
    uint16_t CodigoRequisicao;
    int32_t status;
    int32_t valor;
    int32_t codigoFuncao;
    uint32_t tipoPagamento;
    uint32_t rede;
    uint32_t numeroPagamento;
    uint8_t dados[kTamanhoDadosConfirmacao + 1]; // NUL-padded, last byte always 0
};

struct DadosBonus {
    int32_t marca;
    uint16_t CodigoRequisicao;
    int32_t status;
    char NsuBonus[7];
    uint32_t valorTotalCupon;
    uint32_t valorBonus;
    uint32_t codigoBonus;
    char confirmacao[513];
};

// The byte forms of the three records (121, 545 and 542 bytes, little-endian).
void SerializaDadosVenda(const DadosVenda& d, uint8_t* bytes);
void CarregaDadosVendaBytes(const uint8_t* bytes, DadosVenda& d);
void SerializaRegistroConfirmacao(const RegistroConfirmacao& r, uint8_t* bytes);
void CarregaRegistroConfirmacaoBytes(const uint8_t* bytes, RegistroConfirmacao& r);
void SerializaDadosBonus(const DadosBonus& b, uint8_t* bytes);
void CarregaDadosBonusBytes(const uint8_t* bytes, DadosBonus& b);

// Opens the store of the store and terminal and loads the three records. 0, or -1 when the
// folders are refused or "00" / "01" cannot be written back.
int32_t AbreEstadoPersistente(const char* base, const char* loja, const char* terminal);
int32_t FechaEstadoPersistente();

// Sale context. NULL texts count as empty. 0, or -1 when "00" cannot be written.
int32_t DefineDadosVenda(const char* data, const char* hora, const char* cupom,
                         const char* operador, const char* lojaECF, const char* caixaECF,
                         const char* numeroSerieECF);
// Copies the 121-byte image. 0 when the coupon is not empty, else -1.
int32_t ObtemDadosVenda(uint8_t* buffer);
const DadosVenda& DadosVendaAtual();
// Additional sale data (7 buckets, case-sensitive), emptied with every new sale.
TabelaHash* DadosAdicionaisVenda();

// Decision value for the host's Confirma: 9 and 10 back office, 0 undo, else confirm.
int32_t DecisaoConfirmacao(int32_t confirma);
// Sets the decision on the pending records of the current coupon. rede >= 1 and
// numeroPagamento >= 0 filter. 0, or -1 for another coupon or date.
int32_t ResolveConfirmacoesVenda(int32_t decisao, int32_t rede, const char* data,
                                 const char* hora, const char* cupom, int32_t numeroPagamento);

// Appends a pending record (the oldest is dropped from a full table). 0, or -1 without data.
// decisao: the new record's status (a nested approval is written already undone).
// devolveSequencia (0-255): the undone record of that sequence goes back to the host's
// decision in the same write.
int32_t InsereConfirmacaoPendente(uint32_t servidor, uint16_t codigoRequisicao, uint32_t rede,
                                  const void* dados, int32_t tamanho, const char* valor,
                                  const char* codigoFuncao, uint32_t tipoPagamento,
                                  const char* extra, int32_t* numeroPagamento,
                                  int32_t decisao = kDecisaoPendente,
                                  int32_t devolveSequencia = -1);
// Whether the table with the last record inserted reached the disk whole (its file and its
// folder): an insertion whose save failed is only in memory.
bool UltimaInsercaoGravada();
int32_t ConfirmaUltimaPendente(uint32_t servidor, uint16_t codigoRequisicao, const void* dados,
                               int32_t tamanho);
// vinculada (0-255): the record of that sequence, while waiting for the host, is undone in
// the same write.
int32_t EncerraUltimaPendente(uint32_t servidor, uint16_t codigoRequisicao, const void* dados,
                              int32_t tamanho, int32_t vinculada = -1);
// The record of that sequence, while waiting for the host or undone, takes the decision
// (written at once). 1 changed, 0 none.
int32_t DecideConfirmacaoSequencia(int32_t sequencia, int32_t decisao);
int32_t EncerraUltimaConfirmacao();
int32_t QuantidadeConfirmacoes();
// 545 with record i copied, or 0 when i is not below the count.
int32_t ObtemConfirmacao(RegistroConfirmacao* registro, int32_t i);
// 545: replaces record i in memory (saved by the next saving operation); 0 for a bad i.
int32_t AtualizaConfirmacao(const RegistroConfirmacao* registro, int32_t i);
int32_t RemoveConfirmacao(int32_t i);
int32_t RemoveUltimaConfirmacao();
// Removes the record of that request code a call added after it saw the table's sequence
// byte antes (the last one under the current sequence); an older record stays. 1 when one
// went.
int32_t RemoveConfirmacaoAcrescentada(uint8_t antes, int32_t codigoRequisicao);
int32_t ContaTransacoesPendentesCupom(const char* data, const char* cupom);
int32_t ContaConfirmacoesResolvidas();
// Sequence byte of the table head.
uint8_t SequenciaConfirmacoes();

// Bonus record.
int32_t FinalizaDadosBonus(int32_t decisao, const char* data, const char* hora, const char* cupom,
                           const char* valorTotal, const char* valorBonus);
int32_t ObtemDadosBonus(DadosBonus* bonus);
// 542, or 0 when "08" could not be written (the record is then only in memory).
int32_t DefineDadosBonus(const DadosBonus* bonus);
int32_t CarregaDadosBonus();
int32_t GravaDadosBonus();
int32_t LimpaDadosBonus();

// Deletes "04" (0x10), "05" (0x20), "07" (0x200), "08" (0x400).
void ApagaRegistrosVenda(uint32_t flags);
