// The card consultation (request code 21): once the card is known the server says which
// network authorises it, what the transaction may offer (instalments, pre-dated payment,
// extra data to collect), the permissions of the function, the PIN-pad and product tables
// and the texts to show. The reply is spread over the consultation state below, which
// lives for one card: the next consultation and the start of every function clear it.
//
// Every record of the reply is read through the bounded record reader; every block is cut
// to its size. Card data never reach the trace.
#pragma once
#include <cstdint>

struct Lista;

struct PassoFluxo;
struct TabelaHash;

constexpr int32_t kTamanhoRegistroConsulta = 43;   // kept bytes of record '1'
constexpr int32_t kTamanhoChavesConsulta = 52;     // record '3'
constexpr int32_t kTamanhoBloco6Consulta = 53;     // record '6'
constexpr int32_t kTamanhoBlocoQ012 = 20;          // 'Q' "012"
constexpr int32_t kTamanhoTabelaConsultaBin = 514; // 'X' 'E'
constexpr int32_t kTamanhoResultadoConsultaBin = 2787; // 'X' 'W'
constexpr int32_t kTamanhoBlocoR02 = 1133;
constexpr int32_t kTamanhoBlocoR20 = 1133;
constexpr int32_t kTamanhoBlocoR10 = 559;
constexpr int32_t kTamanhoBlocoR21 = 562;
constexpr int32_t kMaximoPermissaoConsulta = 68;
constexpr int32_t kTamanhoCodigoMenuProduto = 7;

// Option steps switched on by record '2' (Habilitacao flags; their addresses stay valid).
enum class OpcaoConsulta {
    AVista,                  // credit 0 / debit 0 not '0'
    ValoresSaque,            // credit 0 / debit 0 '2': withdrawal value collections
    ParceladoEstabelecimento,
    ParceladoAdministradora,
    ProRataVista,
    ProRataParcelado,
    OperacaoPermitida,       // credit 5 / debit 8 (VerificaOperacaoPermitida)
    ConsultaParcelamento,
    ConsultaTransacao,       // credit 9 (ExecutaConsultaTransacao)
    ConsultaAVS,
    PreDatado,               // debit 1
    SaquePreDatado,          // debit 1 '2'
    Parcelado,               // debit 2, 3, 6, 7
    SaqueParcelado,          // debit 2, 3, 6, 7 '2'
    ConsultaParcelasCDC,     // debit 5: "Consulta parcelas CDC" and "CDC"
    Quantidade
};
int32_t* HabilitacaoOpcaoConsulta(OpcaoConsulta opcao);

// Permission numbers of record '4' (1 to 68): their enable flags; nullptr out of range.
int32_t* HabilitacaoPermissaoConsultaBin(int32_t numero);

// Options of record '1'.
struct OpcoesRegistroConsulta {
    int32_t coletaDigitosFinais;  // position 11 '1': message 89
    char caracterDigitosFinais;   // position 12, kept for their check
    int32_t restricaoTaxa;        // position 17 '1'
    int32_t parcelasMinimo;       // positions 18-19 and 20-21: the smaller
    int32_t parcelasMaximo;       // and the larger
    int32_t parcelasPlanoMinimo;  // the same two: the limits of the plan instalments
    int32_t parcelasPlanoMaximo;
    int32_t coletaCodigoSeguranca; // position 42 '1': message 56
    int32_t perguntaPreDatadoGarantia; // position 43 '1'
};

// What the consultation left for the card.
struct EstadoConsultaCartao {
    char registro1[kTamanhoRegistroConsulta + 1];
    int32_t tamanhoRegistro1;
    char textoRede[4 + 1];      // positions 0-3 (result 131 is "0" and these)
    char segundoCodigo[5 + 1];  // positions 4-8 (result 132)
    OpcoesRegistroConsulta opcoes;
    char textoOpcoesDebito[10 + 1];
    uint8_t chaves[kTamanhoChavesConsulta];
    int32_t chavesPresentes;
    uint8_t bloco6[kTamanhoBloco6Consulta];
    int32_t bloco6Presente;
    uint8_t blocoQ012[kTamanhoBlocoQ012];
    int32_t blocoQ012Presente;
    uint8_t tabela[kTamanhoTabelaConsultaBin];
    int32_t tabelaPresente;
    uint8_t resultado[kTamanhoResultadoConsultaBin];
    int32_t resultadoPresente;
    uint8_t blocoR02[kTamanhoBlocoR02];
    int32_t tamanhoR02;
    uint8_t blocoR20[kTamanhoBlocoR20];
    int32_t tamanhoR20;
    uint8_t blocoR10[kTamanhoBlocoR10];
    int32_t tamanhoR10;
    int32_t registroHCV;        // an 'H' record beginning "CV" (either case) came
    int32_t transacaoChip;      // the card was read by its chip and the server takes it
};
const EstadoConsultaCartao& ConsultaCartaoAtual();

// Entries of 'X' 'R' 21, keyed "R21[ccc]" (NULL before the first one).
TabelaHash* TabelaR21ConsultaBin();

// The product menu of 'X' 'A' "P01": entries in reply order.
int32_t QuantidadeMenuProdutosConsulta();
// Code (7 characters) and text of entry i (from 0); nullptr out of range.
const char* CodigoMenuProdutoConsulta(int32_t indice);
const char* TextoMenuProdutoConsulta(int32_t indice);

// 1 and the 2787 bytes in destino when the result block came.
int32_t CopiaResultadoConsultaBin(void* destino);

// The card read that the consultation reports on. Without a PIN-pad read: card type -1.
struct LeituraCartaoConsulta {
    int32_t (*tipoCartao)();   // -1 no read, 0 stripe, above 0 chip
    int32_t (*statusChip)();   // chip status of the read
    // The "DPIN:" field(s) at buffer + offset within tamanho: bytes written, 0 for none.
    int32_t (*dadosPinPad)(char* buffer, int32_t offset, int32_t tamanho, int32_t rede);
    // The read's variable chip data ("" without a read).
    const char* (*dadosVariaveis)();
    // A card number not read on the PIN pad: the card data are cleared and hold it as PAN.
    void (*numeroCartao)(const char* numero);
    // Waits for the card to leave the PIN pad, without a text.
    void (*removeCartao)();
    // Reads the PIN pad's information record again.
    void (*atualizaInformacoes)();
};
void DefineLeituraCartaoConsulta(const LeituraCartaoConsulta& leitura);
// How the PIN pad read the card: -1 not read there, 0 stripe, above 0 chip.
int32_t TipoCartaoLidoConsulta();
// What that read reports now: card type (-1 no read) and chip status.
int32_t TipoCartaoLeituraConsulta();
int32_t StatusChipLeituraConsulta();

// Function 7 only (RET_PROXIMO otherwise): the sale's products (field 152) matched to the
// products the server allows (the transaction's list, cut to "PRODQ:"). A different total is
// handed as result 154 and confirmed by the operator (the total and the matched products
// then become fields 0 and 152), or refused with message 248 and -100 when the call does
// not allow it. -41 without products, -2 refused, -4 memory.
int32_t VerificaProdutosCombustivel();
// The fuel products of the list (nullptr or empty: nothing): 1010 the count, then for each
// 1011 its index from 0, 1026 its first text, 1025 its second text, else its host
// description, else " ". 0, or -2 when the host refuses one.
int32_t RetornaProdutosCombustivel(Lista* lista);
// Key data fetched for the card after the consultation replace the ones it kept.
void DefineChavesConsulta(const uint8_t* chaves, int32_t tamanho);

// Record '2' for the function code: each character switches on one option step.
void TrataOpcoesConsultaBin(int32_t codigoFuncao, const char* dados, int32_t tamanho);

// Builds the request and runs the exchange: RET_PROXIMO, RET_REPETE or a negative code.
int32_t ExecutaConsultaCartao();
// Sends the request of tamanho bytes and spreads the reply: RET_PROXIMO, RET_REPETE, -2 a
// result refused by the host, -4 memory, -5 no (usable) reply, -40 refused by the server
// (its text shown), -100 a function not allowed.
int32_t EnviaRecebeConsultaBinNavro(int32_t tamanho);
// The banking correspondent's consultation, run by the step in its category (nullptr: the
// step refuses there): a step result.
void DefineConsultaCartaoCB(int32_t (*consulta)());
// Step: the default expiry when none was collected, then the consultation.
int32_t ExecutaPassoConsultaCartao(PassoFluxo* passo);

// The mark of the pre-authorisation menu steps: the consultation goes as "TRN:4".
void DefineMarcaPreAutorizacaoConsulta(int32_t ativa);

// A module's consultation request of tamanho bytes, built in the request buffer, goes with
// request code 21 (header word 0, no unanswered-request record); its records '1' and '3'
// are kept as the engine's consultation keeps them ('1' at most 43 bytes, '3' 52), and a
// '1' whose position 14 is not '0' marks the PIN as required.
// 0; -5 nothing received; -40 refused (its message shown); -100 the request was refused.
int32_t TrocaConsultaCartaoModulo(int32_t tamanho);
// Its reading of a reply of tamanho bytes in the reply buffer.
void LeConsultaCartaoModulo(int32_t tamanho);

// Everything back to empty (start of every function, tests).
void ReiniciaConsultaCartao();
// End of every function: the consultation's hash table destroyed.
void LiberaTabelaHashConsulta();
// A fresh chip-parameter table holding one entry "R21[ccc]" of the given record (a module's
// own parameters). 0, or -4 without memory.
int32_t DefineRegistroR21Consulta(int32_t indice, const char* registro, int32_t tamanho);
