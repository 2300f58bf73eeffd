// Processing of the reply to a payment or service request: the reply's records become texts
// for the PIN pad, the operator and the customer, field-store values, results for the host,
// receipt copies and, on approval, the pending confirmation record. Every record length is
// bounded by the bytes received and every copy by its buffer.
//
// The pending record is on disk before the host hears of the approval; any later refusal
// of a result by the host, or a declined partial approval, marks it to be undone, so the
// transaction is undone with the server even when the host never finishes it.
#pragma once
#include <cstdint>

struct TabelaHash;

// Transaction flags that the modules set and the start of every function clears.
struct IndicadoresRespostaTransacao {
    int32_t ConfirmacaoImediata;         // confirm the approval at once
    int32_t ConfirmacaoImediataReinicia; // confirm at once and restart the function
    int32_t ComprovanteNoModulo;         // the module delivers and keeps the receipts
    int32_t RetemComprovante;            // receipts of earlier replies are held back
    int32_t IncluiLojaConfirmacao;       // "|LOJA:" joins the confirmation data
    int32_t Servico026Recebido;          // a "026" service came
};
IndicadoresRespostaTransacao& IndicadoresResposta();
// Start of every function: every flag cleared.
void ReiniciaIndicadoresResposta();

// The display text of the last reply ('D', at most 159 characters), process-wide and also
// written by the simple exchanges.
constexpr int32_t kTamanhoTextoDisplay = 160;
char* TextoDisplay();
int32_t TextoDisplayRecebido();
// Keeps the data (cut to 159 characters, up to a NUL) and marks it received.
void DefineTextoDisplay(const void* dados, int32_t tamanho);
// Empties it and clears the mark.
void LimpaTextoDisplay();

// Results of the reply processing besides the reply code and the ones below.
constexpr int32_t kRespostaDesvia = 0x4600;
constexpr int32_t kRespostaReinicia = -10000;
constexpr int32_t kRespostaSemDados = -5;
constexpr int32_t kRespostaRecusadaHost = -2;
constexpr int32_t kRespostaPendenteNaoGravado = -30;
constexpr int32_t kRespostaValorNaoCabe = -41;
constexpr int32_t kRespostaValorDiferente = -100;

// The reply (tamanhoResposta bytes) is in the reply buffer. resultadoBase: the number of
// the first of the three results (text1 .. text3, NULL ones skipped). 0 approved and
// recorded as pending; the reply code when the server refused; kRespostaDesvia for a
// "036" service; -2 refused by the host, the operator or the customer; -4 memory; -5 no
// usable reply, or an approval whose recording could not be completed (undone); -10000
// approved and the function restarts; -30 no pending record was written; -41 the approved
// amount does not fit; -100 amount difference not allowed. Once the pending record is on
// disk every other outcome but 0 and -10000, an abort or an exception included, leaves it
// marked to be undone.
int32_t TrataRespostaTransacao(int32_t resultadoBase, int32_t tipoPagamento,
                               int32_t codigoRequisicao, uint16_t codigoResposta,
                               int32_t tamanhoResposta, const char* codigoComprovante,
                               const char* texto1, const char* texto2, const char* texto3);

// Service data. Each takes a NUL-terminated copy of the data; -100 when it cannot be had.
// The Banrisul record "09": the next NSU (its first 9 characters) and the confirmation data
// of the operation just approved, the last confirmed NSU kept. false when not written.
bool GravaProximoNsuBanrisul(const char* nsu, const char* confirmacao);

int32_t TrataServico026(int32_t tamanho, const void* dados);
int32_t TrataServico029(int32_t tamanho, const void* dados);
int32_t TrataServico036(int32_t tamanho, const void* dados);
// Question definitions of the server (numbered, list form) for the question run. 0 or -100.
int32_t TrataServicoPerguntas(int32_t tamanho, const void* dados);
// A tracked NUL-terminated copy; NULL for a length below 1, NULL data or no memory.
char* AlocaStringTrataServico(int32_t tamanho, const void* dados);
// "first;label:a-b;..." -> 730, then 731 and 732 per item. 0 all delivered, 1 otherwise.
int32_t EntregaResultadosServico026(const char* texto);
// "number:value;..." -> that result := value. 0 at the end, 1 on an empty value or refusal.
int32_t EntregaResultadosCodigoValor(const char* texto);
// Each ";" item -> result 1012. 0 at the end, 1 on a refusal.
int32_t EntregaResultados1012(const char* texto);

// Payment-type table (11 buckets, created on first use, released at the end of the
// function): "Q31[ccc]" -> text.
TabelaHash* TabelaTipoPagamento();
const char* EntradaTabelaTipoPagamento(const char* nome);
void LiberaTabelaTipoPagamento();
// "ccc" + text pieces separated by "<#>" into the table. 0, or 1 on malformed data or no
// memory (the pieces before the fault stay stored).
int32_t TrataServicoQ031(const char* dados, int32_t tamanho);

// Writes field 62 to a Cisa card when the reply asks for it ('X' 'R' "11" on network 98);
// installed by the library's start-up. 0, or a failure code (the approval is undone at once).
void DefineGravacaoCartaoCisa(int32_t (*grava)(const char* dadosHex));
