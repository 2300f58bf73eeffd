// Collection directives of the server: a reply record '5' carries a list of short keys
// ("TEL:1", "PRODQ:5;", "MENU:...;") that switch the following collection steps of the
// running transaction on and off, fill field-store slots and messages, and define the
// server menu and the CNFP records. Everything here lives for one transaction and goes
// back to its default at the start of the next (ReiniciaEstadoDiretivas).
#pragma once
#include "session/ConfirmacaoCliente.h"

#include <cstdint>

struct PassoFluxo;

// Enable flags (read through PassoFluxo::Habilitacao; members keep their addresses) and
// the small values the later steps read. 0 off, 1 on unless said otherwise.
struct HabilitacoesDiretivas {
    int32_t HabilitaColetaReceita;           // "RMED:" prescription question (4119)
    int32_t HabilitaColetaDataReceita;       // "DT_RCT:" prescription date (4121)
    int32_t HabilitaColetaCRM;               // "CRM:" prescriber's CRM (4118)
    int32_t HabilitaColetaUFTipoPrescritor;  // "CRM:" prescriber's state (165) and type
    int32_t HabilitaColetaTelefone;          // "TEL:" telephone steps (152 ...)
    int32_t HabilitaColetaDDD;               // "TELD:" area code (73)
    int32_t HabilitaColetaRG;                // "CHQ4:" identity card (146)
    int32_t HabilitaListaProdutosFarmacia;   // "PROD:"
    int32_t HabilitaFormularioProdutos;      // "PRODF:"
    int32_t HabilitaColetaDocumento;         // "DOC:" CPF/CNPJ (328)
    int32_t PermiteFallbackChip;             // "FALL:" (default 1)
    int32_t HabilitaTipoConta;               // "CONTA:", "TDEB:" account type (147)
    int32_t HabilitaOpcaoPontos;             // "CONTA:2"
    int32_t HabilitaOpcaoContaCorrente;      // "TDEB:"
    int32_t HabilitaOpcaoPoupanca;           // "TDEB:"
    int32_t HabilitaCodigoProduto;           // "CMAT:" product code (55, field type 900)
    int32_t HabilitaValidadeCartao;          // card expiry (default 1); "XVENC:1" clears it
    int32_t ControleCombustivelAtivo;        // "FUELCTRL:"
    int32_t HabilitaConsultaCombustivel;     // "FUELCTRL:2"
    int32_t HabilitaHodometro;               // "KM:" (5378)
    int32_t HabilitaLitros;                  // "LITR:" (5382)
    int32_t HabilitaMotorista;               // "MATR:" (5380)
    int32_t HabilitaPlaca;                   // "PLACA:" (5381)
    int32_t CartaoTipo6;                     // "TCARTAO:6"
    int32_t CartaoTipo7;                     // "TCARTAO:7"
    int32_t LimiteQuantidadeProdutos;        // "PRODQ:" number
    int32_t MaximoRepeticoesPerguntas;       // "PRODQ:" number (default 20)
    int32_t PRODXPresente;                   // "PRODX:"
    int32_t ListaPerguntas;                  // "LPERG:"
    int32_t PerguntasSimples;                // "PERG:" without "LPERG:"
    int32_t HabilitaCodigoAutorizacao;       // "CPRE:" c (52)
    int32_t HabilitaDataTransacao;           // "CPRE:" first (21)
    int32_t HabilitaDocumentoConfirmar;      // "CPRE:" second (87)
    int32_t HabilitaTerceiroPreAutorizacao;  // "CPRE:" third
    int32_t HabilitaCiclos[4];               // "CICLOS:" cycles to skip (51)
    int32_t HabilitaDataEmissaoCartao;       // "DTEMCART:" (74)
    int32_t HabilitaCodigoAtendente;         // "CODATEND:" (343)
    int32_t SenhaSaque;                      // "SENHASAQ:"
    int32_t MinimoSaque;                     // "NPSAQ:" (default 1)
    int32_t MaximoSaque;                     // "NPSAQ:" (default 1)
    int32_t HabilitaPlanoPagamento;          // "CPLANO:" (54)
    int32_t HabilitaDadosLivres;             // "BUFL:" field 90 (field type 533)
    int32_t TipoDadosChip;                   // "DPCHIP:" c - '0'
    int32_t HabilitaValorEntrada;            // "VLENT:" (169)
    int32_t HabilitaDataPrimeiraParcela;     // "DTPARC1:"
    int32_t TransacaoOffline;                // "TRN_OFFLINE:"
    int32_t ModoCodigoSeguranca;             // "CSEG:2"
    int32_t HabilitaNumeroVoucher;           // "CTAH:" (361)
    int32_t CartaoPresente;                  // "GIFT:1"
    int32_t MenuServidorDefinido;            // "MENU:"
};
HabilitacoesDiretivas& DiretivasColeta();

// The server menu of "MENU:" (name, consultation flag, title, up to 12 options).
constexpr int32_t kMaximoOpcoesMenuServidor = 12;
struct MenuServidor {
    int32_t quantidade;
    char nome[8 + 1];
    char flagConsulta[8 + 1];
    char titulo[64 + 1];
    char codigo[kMaximoOpcoesMenuServidor][3 + 1];
    char texto[kMaximoOpcoesMenuServidor][64 + 1];
};
const MenuServidor& MenuServidorAtual();

// CNFP records (session/ConfirmacaoCliente.h).
// The table and its count; the PIN-pad entry writes the results.
RegistroCNFP* RegistrosCNFP(int32_t* quantidade);
// Empties the table (the card consultation, the start of every function).
void LimpaRegistrosCNFP();

// Reads the directive list of a '5' record. Returns the number of "CONT:" (0 when absent or
// no number); *dataEmissao is 1 when "DTEMCART:" came, else 0. 0 at once when the working
// copy cannot be had.
int32_t TrataDiretivasColeta(int32_t codigoFuncao, const char* dados, int32_t tamanho,
                             int32_t* dataEmissao);

// Step: shows the server menu and stores the chosen option's code in field 297.
int32_t ExecutaPassoMenuServidor(PassoFluxo* passo);

// Records while more than 13 characters remain and fewer than 3 are stored; a malformed
// record stops the reading (the stored ones stay). Returns the records stored.
int32_t InterpretaRegistrosCNFP(const char* dados, int32_t tamanho);
// One record "CNFP" + 3 characters + ':' + up to 5 items "[code,prompt,digits,SS]", ended
// by ';' or by fewer than 14 characters left. The characters consumed, -1 when refused (or
// the table is full).
int32_t InterpretaRegistroCNFP(const char* dados, int32_t tamanho);
// The CNFP request data at posicao (tamanho bytes of room) when the network code is 5 or
// the chip data kind is set, the PIN pad is the shared library's and a record has items
// and a result: per record "CNFP" header ':' "%03d,%02d" items ';' result ';', then a NUL.
// The bytes written plus one; 0 when nothing is due; -1 when it does not fit (nothing left
// written: the request is then refused).
int32_t MontaDadosCNFP(char* posicao, int32_t tamanho, int32_t pinPadCompartilhado);
// Step: under the same conditions, the customer types the records on the PIN pad (message
// 4614); a stopped one -2, a failed one -100, otherwise RET_PROXIMO.
int32_t SolicitaConfirmacaoCNFP(PassoFluxo* passo);

// "BIN:": when field 5 holds a text, field 14 := the 6 characters of the BIN and field 5.
// The BIN must have 6 characters.
void DefineBinCartao(const char* bin);

// Start of every function: every flag, value, the server menu and the CNFP table back to
// their defaults.
void ReiniciaEstadoDiretivas();

// Readers of the question and product directives, installed from above (the engine's
// question run and product lists); an empty entry reads nothing.
struct LeitoresDiretivas {
    // "PERG:"/"LPERG:" text (formaLista: "LPERG:"; numerado: numbered questions).
    int32_t (*perguntas)(const char* texto, int32_t formaLista, int32_t numerado);
    // "PRODX:" descriptor (prefix, sequence text or NULL, descriptor).
    int32_t (*produtosPRODX)(const char* prefixo, const char* sequencia, const char* descritor);
    // "PRODC:" items (key, text at the key).
    int32_t (*produtosPRODC)(const char* chave, const char* texto);
};
void DefineLeitoresDiretivas(const LeitoresDiretivas& leitores);
// Question definitions through the installed reader (0 when none is installed).
int32_t LePerguntasServidor(const char* texto, int32_t formaLista, int32_t numerado);
