// Sending a version-1 request and waiting for its reply: the standard trailer, one try per
// configured server, the unanswered-request record kept on disk from before the send until
// the reply has been processed, the countdown while the reply is awaited; and the simpler
// senders and waits the other exchanges use.
//
// Waits watch the link: a reply is taken as soon as its last byte arrives. The host sees
// the countdown redrawn when the whole seconds change.
#pragma once
#include <cstdint>

// The reply buffer: every reply of these exchanges lands there.
constexpr int32_t kTamanhoRespostaNavro = 16384;
// Reply time-out before any opening exchange gave one: 40 s plus TempoAdicionalEspera.
constexpr int32_t kTempoRespostaPadrao = 40;

// Allocates the reply buffer (configuration; a second call keeps it). 0, or -1 when memory
// runs out.
int32_t AlocaRespostaNavro();
// Wipes and frees it (shutdown, tests).
void LiberaRespostaNavro();
// The buffer, allocated on first use; NULL when memory runs out.
uint8_t* RespostaNavro();
// End of every function: the request buffer wiped and empty, the reply buffer's first word
// 0 (neither is allocated here).
void EncerraRequisicaoResposta();

// The reply time-out in seconds: the one of the last opening exchange, or 40 s plus
// [Navro] TempoAdicionalEspera.
int32_t TempoRespostaServidor();
// a + b seconds, summed in 64 bits and held to 0..INT32_MAX.
int32_t SomaSegundos(int64_t a, int64_t b);
void DefineTempoRespostaServidor(int32_t segundos);

// The request (tamanho bytes) is in RequisicaoNavro. Shows message 5 when interactive, adds
// the trailer, sends through EnviaRecebeComTentativas. The reply length (reply in
// RespostaNavro(), its message code in *codigoResposta and kept as the call's last reply
// code), or a negative code: -100 request
// refused by the trailer, no reply in time or a dropped reply; -1 no server; the send's
// -1 to -4; -2 the unanswered request could not be kept (nothing sent). On a failure the
// operator sees message 1 when interactive, and FalhaConexao is set.
int32_t EnviaRecebeNavro(int32_t salvaPendente, int32_t requisicao, uint16_t palavra,
                         int32_t tamanho, uint16_t* codigoResposta, int32_t interativo);
// Reply code 77 on network 5 with the chip switch of the directives on and the shared PIN
// pad: the CNFP records of the reply's first '5' record are confirmed by the customer.
// 1 when they were and the request goes again; 0 otherwise (a refusal shows message 100).
int32_t VerificaReenvioServico5(uint16_t codigoResposta, const uint8_t* resposta,
                                int32_t tamanho);
// While one lives, the unanswered-request record masks the card data at this offset of the
// request instead of at the header word (requests that go with header word 0 and still
// carry a card number).
class DeslocamentoCartaoRegistro {
  public:
    explicit DeslocamentoCartaoRegistro(uint16_t deslocamento);
    ~DeslocamentoCartaoRegistro();
    DeslocamentoCartaoRegistro(const DeslocamentoCartaoRegistro&) = delete;
    DeslocamentoCartaoRegistro& operator=(const DeslocamentoCartaoRegistro&) = delete;

  private:
    int32_t anterior_;
};
// The retry loop over the servers for a request of total bytes already completed.
int32_t EnviaRecebeComTentativas(int32_t salvaPendente, int32_t requisicao, uint16_t palavra,
                                 int32_t total, uint16_t* codigoResposta, int32_t interativo);

// One send with one reconnection. 0, or the send's code.
int32_t EnviaTrnNavroComReconexao(uint8_t requisicao, uint8_t nid, uint16_t palavra,
                                  const void* dados, int32_t tamanho);
// One send with a new NID and one wait (tempoLimite below 1: the reply time-out); no
// trailer, retries or unanswered-request record. The reply length in resposta, or the
// send's or the wait's negative code (a failed send sets FalhaConexao).
int32_t EnviaRecebeSimples(uint8_t requisicao, uint16_t palavra, const void* dados,
                           int32_t tamanho, void* resposta, int32_t tamanhoResposta,
                           uint16_t* codigoResposta, int32_t tempoLimite);

// "Aguarde, em processamento...(n)" through command 3 (n below 0 shows 0).
void ExibeContagemEspera(int32_t segundos);
// Polls the version-1 (or protocol-4) receive until a reply or the time-out. A reply of
// message code 0 and request code 15 (when both outputs are given) asks for more time: the
// time-out starts again. The reply length; -100 time-out; other negative receive failures.
int32_t AguardaRespostaTrn(void* buffer, int32_t maximo, uint16_t* mensagem,
                           uint16_t* requisicao, int32_t protocolo4, int32_t tempoLimite,
                           int32_t exibeContagem);
// Calls recebe until it answers other than 0 or the time-out passes. Its last answer (0
// after the time-out); -10 without a function.
using FuncaoRecebeFinalizacao = int32_t (*)();
int32_t AguardaFuncaoResposta(FuncaoRecebeFinalizacao recebe, int32_t tempoLimite);
// The same loop over RecebeRespostaFinalizacao, keeping its outputs.
int32_t AguardaRespostaFinalizacao(void* buffer, uint16_t* tamanho, uint16_t* mensagem,
                                   uint16_t* requisicao, int32_t tempoLimite);

// Back to the state at load (tests): default time-out, buffer freed.
void ReiniciaEnviaRecebe();
