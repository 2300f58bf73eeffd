// The request buffer: one 2048-byte block of NUL-terminated text fields that the request
// builders write from its start, the fields most requests begin with, and the standard
// trailer appended before every send.
//
// Every writer is bounded by the end of the buffer. A field that does not fit is not
// written and marks the request as overflowed; the trailer then refuses it (-100), so a cut
// request never reaches the server.
#pragma once
#include <cstdint>

constexpr int32_t kTamanhoRequisicaoNavro = 2048;

// Allocates the buffer (at the first configuration; a second call keeps it). 0, or -1
// when memory runs out.
int32_t AlocaRequisicaoNavro();
// Wipes and frees it (shutdown, tests).
void LiberaRequisicaoNavro();
// The buffer (NULL before AlocaRequisicaoNavro).
char* RequisicaoNavro();
// Wipes the whole buffer and clears the overflow mark.
void LimpaRequisicaoNavro();
// 1 when a writer found no room since the last clear or trailer.
int32_t RequisicaoExcedida();
// Wipes the buffer when its scope ends, the unwinding of an abort included: a request
// that held card data never outlives the exchange that sent it.
class LimpezaRequisicaoNavro {
  public:
    LimpezaRequisicaoNavro() = default;
    ~LimpezaRequisicaoNavro() { LimpaRequisicaoNavro(); }
    LimpezaRequisicaoNavro(const LimpezaRequisicaoNavro&) = delete;
    LimpezaRequisicaoNavro& operator=(const LimpezaRequisicaoNavro&) = delete;
};

// Keeps what the buffer holds aside for its scope and puts it back at the end (an exchange
// in between builds its own request there); the copy is wiped. Pronta() false: no buffer
// or no memory for the copy, nothing is kept.
class GuardaRequisicaoNavro {
  public:
    GuardaRequisicaoNavro();
    ~GuardaRequisicaoNavro();
    GuardaRequisicaoNavro(const GuardaRequisicaoNavro&) = delete;
    GuardaRequisicaoNavro& operator=(const GuardaRequisicaoNavro&) = delete;
    bool Pronta() const { return buffer && copia; }
    char* const buffer;

  private:
    char* copia;
};

// What the standard fields read that other parts of the engine own. ObtemFontesRequisicao
// gathers them; a source that is not there yet gives its "absent" value.
struct FontesRequisicao {
    int32_t redeDestino = -1;    // host parameter RedeDestino of the running call
    int32_t redeMenu = 0;        // network chosen by the last menu option
    int32_t codigoRede = 0;      // CodigoRede
    const char* dataPdv = "";    // sale context
    const char* horario = "";
    const char* numeroCupon = "";
    const char* operador = "";
    const char* lojaECF = "";
    const char* caixaECF = "";
    const char* numeroSerieECF = "";
    int32_t trataPagamentoExtendido = 0; // host parameters of the call
    int32_t valorIncluiTaxa = 0;
    int32_t pinPadCompartilhado = 0;     // the PIN-pad kind is the shared library
    int32_t chipAtivado = 0;             // chip processing switched on by the server
};
FontesRequisicao ObtemFontesRequisicao();
// The PIN-pad kind, as the device layer keeps it (installed at start-up; none: 0).
void DefineTipoPinPadRequisicao(int32_t (*tipo)());

// Writers at a position inside the request buffer. Each returns the bytes written
// including the NUL; 0 when it wrote nothing (no room, or nothing to write where the field
// is optional).

// Network field: the first positive of RedeDestino, menu network, CodigoRede, as decimal
// text; an empty text when none is. The position is not advanced.
int32_t MontaCampoRede(char* posicao);
int32_t MontaCampoRedeFontes(char* posicao, const FontesRequisicao& fontes);
// "ADM:" field; an empty text when the sale context is incomplete. Not advanced.
int32_t MontaCampoADM(char* posicao);
int32_t MontaCampoADMFontes(char* posicao, const FontesRequisicao& fontes);
// The same text into any buffer: its length, or -1 (empty) when it does not fit.
int32_t TextoCampoADM(char* saida, int32_t tamanho);
// Card data: field 7 (track 2) or else 14 (typed number); then 0x04 and field 8 (track 1)
// when present. Advances *posicao past the NUL (not when it did not fit).
int32_t MontaCampoDadosCartao(char** posicao);
// "Prod:" and field 38, with the value of the last bracketed item replaced by field 47
// when the item carries none. 0 when field 38 is empty.
int32_t MontaCamposProduto(char* posicao);
// "PERIFERICO:%02d" of the number in field 272 modulo 100; 0 when the field is empty.
int32_t MontaCampoPeriferico(char* posicao);

// Appends the standard trailer to the request of tamanho bytes already in the buffer and
// returns the total length; -100 when the request overflowed or the trailer does not fit
// (nothing is to be sent then). palavra is the request's header word.
int32_t AcrescentaTrailerRequisicao(uint16_t requisicao, uint16_t palavra, int32_t tamanho);
// 1 when the last trailer refused its request (it overflowed): nothing was sent.
int32_t RequisicaoRecusada();
int32_t AcrescentaTrailerRequisicaoFontes(uint16_t requisicao, uint16_t palavra,
                                          int32_t tamanho, const FontesRequisicao& fontes);

// Writers of the trailer items kept by the engine (pharmacy data, answered questions, the
// question list), installed from above. Each writes at posicao within tamanho bytes and
// returns the bytes written, 0 for nothing, -1 when they do not fit (the request is then
// refused). An empty entry writes nothing.
using EscritorDadosTrailer = int32_t (*)(char* posicao, int32_t tamanho);
struct EscritoresTrailer {
    EscritorDadosTrailer receitaMedica;
    EscritorDadosTrailer perguntas;
    EscritorDadosTrailer listaPerguntas;
};
void DefineEscritoresTrailer(const EscritoresTrailer& escritores);
