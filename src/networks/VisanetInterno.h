// The state the Visanet files share and the functions one of them calls in another.
#pragma once
#include "session/PassoFluxo.h"

#include <cstdint>
#include <string>

struct VetorFlag;

namespace visanet {

constexpr int32_t kTamanhoEntrada = 139;
constexpr int32_t kMaximoEntradas = 20;

// Positions of a card-type entry.
enum Posicao : int32_t {
    kTipo = 5,
    kProduto = 7,
    kNome = 11,
    kTextoSaque = 51,
    kDigitacao = 91,
    kIndicadorChip1 = 93,
    kSenha = 95,
    kTaxaServico = 97,
    kPercentualTaxa = 98,
    kTaxaEmbarque = 100,
    kSaque = 101,
    kDigitosFinais = 102,
    kCodigoDigitado = 103,
    kCodigoMagnetico = 104,
    kCodigoChip = 105,
    kDebitoVista = 106,
    kParceladoAdm = 107,
    kParceladoLoja = 108,
    kCdc = 109,
    kPreDatado = 110,
    kDataPrimeira = 111,
    kGarantia = 112,
    kEntrada = 113,
    kValorPrimeira = 114,
    kStatus = 115,
    kSituacaoChip = 116,
    kMaximoAdm = 117,
    kMaximoCdc = 119,
    kMaximoLoja = 121,
    kMinimoParcela = 123,
    kDiasPreDatado = 129,
    kDiasPrimeira = 133,
    kInformaRecusaChip = 137,
    kIndicadorChip3 = 138,
};

struct Estado {
    char registro[kTamanhoEntrada + 1] = {};
    int32_t marcas[kMaximoEntradas] = {};
    int32_t opcaoEscolhida = 0;
    // Enable flags of the flow steps.
    int32_t parceladoLoja = 0, parceladoAdm = 0, parcelado = 0, aVista = 0, cdc = 0, preDatado = 0,
            codigoSeguranca = 0, digitosFinais = 0, taxaEmbarque = 0, taxaServico = 0,
            percentualTaxa = 0, saque = 0, entrada = 0, valorPrimeira = 0, dataPrimeira = 0,
            garantia = 0, senha = 0, processamentoChip = 0, confirmacaoValor = 0,
            valorCancelamento = 0;
    int32_t camposAdicionais = 0; // the consultation brought its additional-field table
    int32_t novoValor = 0;        // nothing turns it on
    // The "Outros Cielo" card-entry options and questions.
    int32_t opcaoMagnetico = 1, opcaoDigitado = 1, perguntaValor = 1, perguntaValidade = 1;
    char digitosEsperados[5] = {};
    char tipoCancelamento = '2';
    int32_t cancelamentoGenerico = 0;
    char chaveResgate[7] = {};
    VetorFlag* restricoes = nullptr;
    VetorFlag* restricoesChamada = nullptr;
    char dataMaximaPreDatado[9] = {};
    char dataPadraoPreDatado[9] = {};
    // The cancellation list of the consultation's "C1" record.
    uint8_t cancelamentos[982] = {};
    int32_t temCancelamentos = 0;
};
Estado& E();

// The entry's character at a position; '\0' outside.
char Caractere(const char* registro, int32_t posicao);
// '1' or 'S' in either case.
bool Sim(const char* registro, int32_t posicao);
// The digits at the position as a number; 0 when not digits.
int32_t Numero(const char* registro, int32_t posicao, int32_t n);
// The card's entry: -1 typed, 0 stripe, 3 chip, 4 contactless.
int32_t ModoEntrada();
// The filter of the card-type menus.
bool CartaoPermitido(int32_t tipo, int32_t produto);
// The card removal with the operator's message (command 22).
void RetiraCartao(int32_t mensagem);
// The last-four-digits and security-code flags of the chosen entry.
void DefineColetaEmbosso();
void DefineColetaCodigoSeguranca();
// Hands a result to the host: false when refused.
bool Entrega(int32_t tipo, const std::string& texto);
// The value (slot 0) plus the fees unless included plus the withdrawal, in cents.
int64_t ValorTotal(bool comSaque);
int64_t ValorCampo(int32_t slot);

// The flow table, step n at Passo(n); the head the network gotos land on (step 1, or 2
// for a debit sale); the final step an embedded card payment continues from.
PassoFluxo* Passo(int32_t n);
PassoFluxo* EntradaRede();
PassoFluxo* FimEmbutido();
// The card consultation's reply records read by the module ('X' "C1").
void LeCancelamentos(const uint8_t* dados, int32_t n);

// The network's request of a function with the PIN pad's description appended: the
// length, 0 when it does not fit.
int32_t MontaRequisicaoComPinPad(int32_t funcao, uint16_t* offset);
// The points redemption's state of a call.
void ReiniciaResgateVisanet();
// The redemption consultation's reply (n bytes): the key of its 'H' record, the product list
// of its directives, the questions of its 'Q' "038" record. RET_PROXIMO, or -100 when one
// is missing.
int32_t LeConsultaResgate(const uint8_t* resposta, int32_t n);

// The card table (Outros Cielo) and the PIN-pad report.
int32_t CarregaTabelaCartoesVisanet();
void CarregaTabelaDesatualizada();
void MarcaTabelaDesatualizada(const uint8_t* dados, int32_t n);
// The reply of the table's load (n bytes): its 'O' record kept as the table; the entries the
// menus walk (at most 19, each wholly inside the table).
void LeTabelaCartoesVisanet(const uint8_t* resposta, int32_t n);
int32_t EntradasTabelaVisanet();
// The group of entry indice in the consultation's additional-field table of tamanho bytes:
// its field count with *inicio at its first 54-character record (every record inside the
// table), or -41 for a group or count that runs past the table.
int32_t GrupoCamposAdicionais(const uint8_t* t, int32_t tamanho, int32_t indice, int32_t* inicio);
void EnviaDadosPinPadVisanet();
int32_t TabelaCarregada();
int32_t TabelaDesatualizada();
int32_t* HabilitacaoOutrosCielo();

} // namespace visanet

// Step functions of the flow table.
int32_t MontaMenuCartoesConsultaVisanet(PassoFluxo* passo);
int32_t SelecionaCartaoConsultaVisanet(int32_t opcao, PassoFluxo** alvo);
int32_t InformaParcelamentoVisanet(PassoFluxo* passo);
int32_t EfetuaTransacaoCreditoVisanet(PassoFluxo* passo);
int32_t EfetuaTransacaoDebitoVisanet(PassoFluxo* passo);
int32_t MontaMenuOutrosCieloVisanet(PassoFluxo* passo);
int32_t SelecionaOutrosCieloVisanet(int32_t opcao, PassoFluxo** alvo);
int32_t ConsultaCartaoTipo05Visanet(PassoFluxo* passo);
int32_t ConsultaCartaoTipo04Visanet(PassoFluxo* passo);
int32_t CapturaSenhaVisanet(PassoFluxo* passo);
int32_t ColetaCamposAdicionaisVisanet(PassoFluxo* passo);
int32_t ColetaDiasPrimeiraParcelaVisanet(PassoFluxo* passo);
int32_t ConfirmaValorDocumentoVisanet(PassoFluxo* passo);
int32_t ConfirmaValorPinPadVisanet(PassoFluxo* passo);
int32_t ConsultaCancelamentoVisanet(PassoFluxo* passo);
int32_t ConsultaDocumentoVisanet(PassoFluxo* passo);
int32_t DefineConfirmacaoValorVisanet(PassoFluxo* passo);
int32_t EfetuaCancelamentoVisanet(PassoFluxo* passo);
int32_t MarcaCancelamentoGenericoVisanet(PassoFluxo* passo);
int32_t MontaMenuCartoesCancelamentoVisanet(PassoFluxo* passo);
int32_t PerguntaTransacaoNaoLocalizadaVisanet(PassoFluxo* passo);
int32_t PreparaColetaPreDatadoVisanet(PassoFluxo* passo);
int32_t ProcessaChipVisanet(PassoFluxo* passo);
int32_t ValidaCampoNumericoVisanet(PassoFluxo* passo);
int32_t ValidaCepVisanet(PassoFluxo* passo);
int32_t ValidaCodigoAutorizacaoVisanet(PassoFluxo* passo);
int32_t ValidaCodigoSegurancaVisanet(PassoFluxo* passo);
int32_t ValidaDataPreDatadoCancelamentoVisanet(PassoFluxo* passo);
int32_t ValidaDataPreDatadoVisanet(PassoFluxo* passo);
int32_t ValidaDataPrimeiraParcelaCancelamentoVisanet(PassoFluxo* passo);
int32_t ValidaDataPrimeiraParcelaVisanet(PassoFluxo* passo);
int32_t ValidaDataTransacaoVisanet(PassoFluxo* passo);
int32_t ValidaDocumentoCancelamentoVisanet(PassoFluxo* passo);
int32_t ValidaEmbossoVisanet(PassoFluxo* passo);
int32_t ValidaNovoValorVisanet(PassoFluxo* passo);
int32_t ValidaParcelasCDCVisanet(PassoFluxo* passo);
int32_t ValidaParcelasCancelamentoVisanet(PassoFluxo* passo);
int32_t ValidaParcelasCreditoVisanet(PassoFluxo* passo);
int32_t ValidaParcelasVisanet(PassoFluxo* passo);
int32_t ValidaQuantidadeDiasVisanet(PassoFluxo* passo);
int32_t ValidaTaxaServicoVisanet(PassoFluxo* passo);
int32_t ValidaTipoGarantiaVisanet(PassoFluxo* passo);
int32_t ValidaValorCancelamentoVisanet(PassoFluxo* passo);
int32_t ValidaValorEntradaVisanet(PassoFluxo* passo);
int32_t ValidaValorPrimeiraParcelaVisanet(PassoFluxo* passo);
int32_t SelecionaCartaoCancelamentoVisanet(int32_t opcao, PassoFluxo** alvo);
int32_t SelecionaTipoCancelamentoVisanet(int32_t opcao, PassoFluxo** alvo);
// The points redemption.
int32_t HabilitaLeituraChipResgateVisanet(PassoFluxo* passo);
int32_t ExecutaConsultaResgatePP(PassoFluxo* passo);
int32_t DefineMsgCancelamentoColeta(PassoFluxo* passo);
int32_t MontaMenuResgateVisanet(PassoFluxo* passo);
int32_t ColetaQuantidadeProdutosResgatePP(PassoFluxo* passo);
int32_t EfetuaResgatePontosVisanet(PassoFluxo* passo);
