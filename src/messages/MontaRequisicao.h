// The transaction request builders: each clears the request buffer, writes the request's
// NUL-terminated fields from the field store, the sale context and the transaction marks
// in their fixed order, and sends it with EnviaRecebeTransacao, whose result it returns.
//
// Every field is bounded by the end of the request buffer: a request whose fields do not
// fit is refused with -100 before anything is sent (the buffer is wiped), so a cut request
// never reaches the server. Card data go from the field store straight into the buffer;
// they are never traced and the buffer is wiped once the exchange is over.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>

struct PassoFluxo;
class EscritorCampos;

// A request whose fields do not fit in the request buffer.
constexpr int32_t kRequisicaoExcedida = -100;

// Marks that the card consultation, the card-read steps and the debit, voucher and product
// steps leave for the builders. Reset at the start of every function.
struct IndicadoresTrn {
    int32_t CreditoConsulta;   // credit mark of the consultation (modality "7" / "6")
    int32_t PermiteSupervisor; // a refusal 40 or 48 may be retried with a supervisor code
    int32_t MarcaVoucher;      // the card is a voucher: "0300"
    int32_t MenuProduto;       // product menu in use: no value, "PRODC:", "TRN:7"
    char TagConsulta[16 + 1];  // tag of the consultation sent with slot 297 ("" none)
    int32_t MarcaDebito;       // debit flows: a cancellation under code 212 is a debit one
    int32_t ModoEntrada7;      // card read contactless or on the PIN pad: "EMODE:7"
    int32_t ModoCiclos;        // the credit sale goes as the credit-cycle sale
};
IndicadoresTrn& IndicadoresTransacao();
// Clears the five marks of the card consultation (credit, supervisor, voucher, product
// menu, tag).
void LimpaIndicadoresTrn();
// Start of every function: every mark and the gift-card data back to their defaults.
void ReiniciaIndicadoresTrn();

// 1 when slot 7 (track 2) or slot 8 (track 1) holds a text, else 0.
int32_t ExistemDadosTrilha();

// Step functions (step record in) and handlers. Each returns what EnviaRecebeTransacao
// gives, -100 for a request that does not fit, or the refusal named.

// Credit sale by payment modality. -20 without slot 1. In the credit-cycle mode it is the
// credit-cycle sale; slot 1 = 6 is the instalment query of the credit cycles.
int32_t ExecutaTrnVendaPorModalidade(PassoFluxo* passo);
int32_t EnviaTransacaoCredito(PassoFluxo* passo);
int32_t ExecutaTrnPagamentoCartao(PassoFluxo* passo);
int32_t ExecutaCancelamentoCartao(PassoFluxo* passo);
// texto: the host's key, optionally followed by ";" and the index of the server to use.
// -5 when that server cannot be reached.
int32_t ExecutaCancelamentoIdentificado(const char* texto);
// The call's parameter text. -100 without the four gift-card sale data; -41 (message 2
// shown) when the payment forms do not add up to the gift-card value.
int32_t ExecutaTrnCartaoPresente(const char* parametros);

int32_t ExecutaTrnDebitoPreDatado(PassoFluxo* passo);
int32_t ExecutaTrnDebitoCDC(PassoFluxo* passo);
int32_t ExecutaTrnDebitoParcelado(PassoFluxo* passo);
int32_t ExecutaCancelamentoCreditoChip(PassoFluxo* passo);
int32_t ExecutaCancelamentoPreAutorizacao(PassoFluxo* passo);

// Credit cycles: the step that switches the credit sale to the credit-cycle sale (request
// 18), the sale, and the instalment query (request 63, nothing left pending; in a sale
// its answer is shown and the function starts over, -10000).
int32_t DefineModoCiclos(PassoFluxo* passo);
int32_t ExecutaTrnVendaCiclos();
int32_t ExecutaConsultaParcelamentoCiclos();
// The fields of the instalment query of request 63 (also sent as the list query of the
// instalment consultation).
void MontaConsultaParcelamentoCiclos(EscritorCampos& e);
// Private-label card (request 240): kind 1 sale, 2 withdrawal, 3 and 4 queries; modality
// 9 to 18 in slot 1 (another one goes as "9999" without a modality mark).
int32_t ExecutaTrnPrivateLabel(int32_t tipo);
int32_t ExecutaTrnPrivateLabel1(PassoFluxo* passo);
int32_t ExecutaTrnPrivateLabel2(PassoFluxo* passo);
int32_t ExecutaTrnPrivateLabel3(PassoFluxo* passo);
int32_t ExecutaTrnPrivateLabel4(PassoFluxo* passo);
int32_t ExecutaCancelamentoPrivateLabel(PassoFluxo* passo);
// Pre-authorisation (request 18, "0299"); under function 7 with the fuel-card products.
int32_t ExecutaTrnPreAutorizacao(PassoFluxo* passo);
int32_t ExecutaTrnParceleMais(PassoFluxo* passo);
int32_t ExecutaTrnRede193(PassoFluxo* passo);
int32_t ExecutaCancelamentoRede193(PassoFluxo* passo);
int32_t ExecutaTrnRede118(PassoFluxo* passo);
int32_t ExecutaCancelamentoRede118(PassoFluxo* passo);
int32_t ExecutaSaqueRede82(PassoFluxo* passo);
int32_t ExecutaCancelamentoSaqueRede82(PassoFluxo* passo);
int32_t ExecutaResgatePontos(PassoFluxo* passo);
int32_t ExecutaConsultaPontos(PassoFluxo* passo);
int32_t ExecutaCancelamentoPontos(PassoFluxo* passo);
// Billing-address check (request 22, nothing left pending): the 'H' data as results 131 to
// 136, 105, 156 to 158 and 558, only the positions that arrived, and the display text
// shown. 0; -5 no reply or a reply without both 'D' and 'H'; the server's refusal code;
// -2 a result refused by the host.
int32_t ExecutaVerificacaoEndereco(PassoFluxo* passo);
int32_t ExecutaConsultaSaldoDebito(PassoFluxo* passo);
int32_t ExecutaConsultaSaldoCredito(PassoFluxo* passo);
int32_t ExecutaConsultaSaldoDebito21(PassoFluxo* passo);
int32_t ExecutaTrnServico01Debito(PassoFluxo* passo);
int32_t ExecutaCancelamentoServico11(PassoFluxo* passo);
int32_t ExecutaTrnSaqueTransferencia(PassoFluxo* passo);
int32_t ExecutaCancelamentoSaqueCredito(PassoFluxo* passo);
int32_t ExecutaAlteracaoSenhaCredito(PassoFluxo* passo);
int32_t ExecutaConsultaLiberacaoCredito(PassoFluxo* passo);
int32_t ExecutaConsultasCredito(PassoFluxo* passo);
int32_t ExecutaTrnGift(PassoFluxo* passo);
int32_t ExecutaConsultaSaldoGift(PassoFluxo* passo);
int32_t ExecutaRecargaGift(PassoFluxo* passo);
// operacao 2 or 4.
int32_t ExecutaCancelamentoGift(int32_t operacao);
int32_t ExecutaCancelamentoGift2(PassoFluxo* passo);
int32_t ExecutaCancelamentoGift4(PassoFluxo* passo);
int32_t ExecutaCancelamentoCartaoPresente(PassoFluxo* passo);
int32_t ExecutaTrnVoucherProduto(PassoFluxo* passo);
int32_t ExecutaCancelamentoVoucherProduto(PassoFluxo* passo);
int32_t ExecutaTrnRede82(PassoFluxo* passo);
int32_t ExecutaTrnRede107(PassoFluxo* passo);
int32_t ExecutaCancelamentoRede107(PassoFluxo* passo);
int32_t ExecutaTrnRede140(PassoFluxo* passo);
int32_t ExecutaCancelamentoRede140(PassoFluxo* passo);
int32_t ExecutaTrnRede153(PassoFluxo* passo);
int32_t ExecutaCancelamentoRede153(PassoFluxo* passo);

// Instalment simulation of a CDC debit (request 39): the answer is handed as a receipt in
// an administrative function, shown otherwise (a sale then starts over, -10000).
int32_t ConsultaSimulacaoDebitoCDC(PassoFluxo* passo);

// The gift-card data kept by the query: at most this many characters.
constexpr int32_t kTamanhoDadosCartaoPresente = 36;
// Gift-card data query (request 240, nothing left pending): the card number as result 2015
// (through the secure card table while it is active), the data of the 'A' "01" record kept
// for the next step, the balance of its characters 24 to 35 as result 200 and the display
// text shown. As a final step 0, as a call step RET_PROXIMO; -5 nothing received or no
// gift-card data, -40 refused (its text shown), -2 the host refused a result.
int32_t ConsultaDadosCartaoPresente(PassoFluxo* passo);
// The data kept ("" none); cleared at the start of every function.
const char* ObtemDadosCartaoPresente();

// Request of the exchanges that leave nothing pending (reprints, simple queries): the
// texts as fields in order, nullptr standing for the ADM field. Its length, or -100 when
// it does not fit (the buffer is wiped).
int32_t MontaRequisicaoTextos(std::span<const char* const> campos);
int32_t MontaRequisicaoTextos(std::initializer_list<const char*> campos);
// Writer of the "PRODX:" purchase item (the engine's product lists), installed from above:
// bytes written with the NUL, 0 nothing, -1 no room. Without one nothing is written for it.
void DefineEscritorListaPRODX(int32_t (*escreve)(char* posicao, int32_t tamanho));
