// The banking correspondent: the module's state, the session with the server that starts
// every correspondent function, the document table of a payment, the requests shared by
// the operations and the one send that turns an approval into results.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

class EscritorCampos;
struct Comprovante;

// Small texts of the correspondent's screens and requests.
std::string AparaCB(std::string_view v); // without leading and trailing spaces
std::string DecimalCB(int64_t v);
// n bytes of a record from de, fewer at its end, empty past it.
std::string_view ParteCB(std::string_view d, std::size_t de, std::size_t n);
// n digits at p; -1 when the record does not hold them all as digits.
int32_t DigitosCB(std::string_view d, std::size_t p, std::size_t n);
// Shows texto with the collection command comando.
void MostraCB(int32_t comando, const std::string& texto);

struct PassoFluxo;

constexpr int32_t kMaximoDocumentosTabelaCB = 10;
constexpr int32_t kRequisicaoCB = 242;

// Session start of every correspondent function (step function and the dispatcher's start):
// RET_PROXIMO, or -5 after the refusal text.
int32_t IniciaCB(PassoFluxo* passo);
// The session exchange for a group: 0 accepted, 1 refused or failed (texto holds what to
// show, possibly empty), -4 out of memory.
int32_t ExecutaAberturaSessaoCB(int32_t grupo, std::string* texto);
// The records of a session reply of n bytes in the reply buffer: 0 accepted, 1 not.
int32_t InterpretaRespostaSessaoCB(int32_t n);
// The records of a payment reply: the number of kept records, -1 when a kept text passed
// its limit.
int32_t InterpretaRespostaPagamentoCB(int32_t n, const char* esperado);
// The records of a reversal reply: the size of the reversal record kept (0 none), -1 when a
// kept text passed its limit.
int32_t InterpretaRespostaEstornoCB(int32_t n);
void ReiniciaEstadoCB();
void CarregaConfiguracaoCB();
void LiberaDadosTransacaoCB();
void FinalizaCB();

// Cents of a text of digits (non-digits ignored); -1 for more than 12 digits.
int64_t ValorCentavosCB(const char* texto);
// The row's total by the documents block's rule: slot 32 when it is above 0, else original
// + increase - discount.
int64_t TotalDocumentoCB(int32_t linha);
int64_t SomaDocumentosCB();
int32_t QuantidadeDocumentosCB();
const char* CampoDocumentoCB(int32_t linha, int32_t slot);
// The current document of the field store moved into the next row. RET_PROXIMO; -100 when
// the table is full.
int32_t IncluiDocumentoCB(PassoFluxo* passo);

int32_t GrupoCB();
void DefineGrupoCB(int32_t grupo);
int32_t MaximoDocumentosCB();
int32_t NumeroDocsCB();
int32_t* FormasPagamentoContaCB(); // cash, cheque, debit, credit
int32_t* FormasTributoCB();        // cash, cheque, CB debit card
int32_t ViasComprovanteCB();
int32_t ColetaDigitoAgenciaCB();
int32_t* HabilitacaoDigitoAgenciaCB();
int32_t* ServicosCBDisponiveis();
int32_t PermiteValorTotalDiferenteCB();
const char* ConfigColetaPgtoCB(); // five characters '1'-'4'
int32_t DebitoViaVendaCB();
int32_t* DebitoViaVendaFlagCB();

// The common head of a request (empty, ADM, group, subcode) and the documents block.
void EscreveCabecalhoCB(EscritorCampos& e, const char* subcodigo);
void EscreveBlocoDocumentosCB(EscritorCampos& e);
// The identification field of a row (-1: the field store).
std::string IdentificacaoDocumentoCB(int32_t linha);
// DDMMYYYY as YYYYMMDD; empty when not eight characters.
std::string VencimentoAAAAMMDD(const char* ddmmaaaa);

// Payer identification for an amount: slots 375, 376 and 378. RET_PROXIMO, -2 or -100.
int32_t FormataIdentificacaoPagadorCB(int64_t valor);
// "IDPROP:" and "IDPORT:F" when their slots hold documents, then "VRS:001".
void EscrevePagadorVersaoCB(EscritorCampos& e);
// Only the payer fields.
void EscrevePagadorCB(EscritorCampos& e);
// The operation code of a payment with the bank's debit card (-1 until the session gave it).
int32_t CodigoOperacaoPagamentoCB();

// The receipt of the reply's n bytes (code "05", vias copies asked) loaded into the
// library's receipt; the copies found in *encontradas. nullptr without a receipt object.
Comprovante* CarregaComprovanteRespostaCB(int32_t n, int32_t vias, int32_t* encontradas);
// Sends the request in the buffer and processes the payment reply: 0, -2, -5, -42 or the
// server's code.
int32_t EnviaConfirmaPagamentoCB(int32_t tipoConfirmacao, int32_t tamanho, uint16_t palavra,
                                 const char* subcodigoEsperado, int32_t indiceCaixa,
                                 const char* codigoForma);
// Reversals: the document of slots 28, 30, 31 and 36 as the one row of the table (copied:
// going back to correct it replaces it), the bill-payment reversal by the payment form of
// slot 1 and the benefit-payment reversal. 0 reversed, -2, -4, -5, -40, -42.
int32_t IncluiDocumentoEstornoCB(PassoFluxo* passo);
int32_t ExecutaEstornoPagamentoContaCB(PassoFluxo* passo);
int32_t ExecutaEstornoBeneficioCB(PassoFluxo* passo);
int32_t* FormasEstornoCB(); // cash, cheque, debit, CB debit, other
// The module's card consultation (installed in the engine's consultation step) and the
// debit (slot 1 = 4) or credit (3) payment of the documents inside the request.
int32_t ExecutaConsultaCartaoCB();
int32_t ExecutaPagamentoCartaoCB(PassoFluxo* passo);
int32_t* ColetaCodigoSegurancaCB();
// A banking operation under way (the bank mark of the collection steps): RET_PROXIMO; 805
// (the SC-5000 reading) -42 after message 292.
int32_t IniciaOperacaoCB(int32_t codigo);
int32_t IniciaOperacaoDebitoCB(PassoFluxo* passo);
// Message 1500: "Cartao" and the bank card's name of the session.
int32_t MontaTextoCartaoBancoCB(PassoFluxo* passo);
// The CB debit card option of a bill (the bill check's byte 60) and its payment ("20").
void DefinePagamentoCartaoDebitoCB(int32_t habilitado);
int32_t* PagamentoCartaoDebitoCBHabilitado();
int32_t ExecutaPagamentoCartaoDebitoCB(PassoFluxo* passo);
// The transfer closing of the bar code in slot 30 (final step); its option's flag.
int32_t ExecutaFechamentoRepasseCB(PassoFluxo* passo);
int32_t* RepasseCB();

// Withdrawal warning: RET_PROXIMO, or -25 after message 1343.
int32_t VerificaLimiteSangriaCB(PassoFluxo* passo);
// The cash desk: the operator's code (slot 54) and password (slot 55) steps, the opening,
// closing and withdrawal options (0 done or refused with a message, -2 cancelled or report
// refused, -100 the record not written) and the flags of their options.
int32_t ValidaOperadorCaixaCB(PassoFluxo* passo);
int32_t ValidaSenhaOperadorCB(PassoFluxo* passo);
int32_t AbreCaixaCB(PassoFluxo* passo);
int32_t FechaCaixaCB(PassoFluxo* passo);
int32_t ExecutaSangriaCaixaCB(PassoFluxo* passo);
int32_t* FuncoesAdministrativasCB();
// 1 while the desk is not enabled; else its open flag (0 when unreadable).
int32_t ObtemEstadoCaixaCB();
int32_t* SangriaHabilitadaCB();
// One count and an amount at index 0 cash, 1 cheque, 2 cash reversal, 3 cheque reversal.
void RegistraMovimentoCaixaCB(int32_t indice, int64_t valor);
