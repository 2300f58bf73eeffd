// Frames exchanged with the Navro server: a little-endian u16 length, a 30-byte header
// (version 1 or protocol 4) and the data. Sends build, encrypt and hand a whole frame to the
// transport; receives never wait: each call takes what the transport has and reports a
// whole frame once its last byte came.
#pragma once
#include <cstdint>

// Header layout.
constexpr int32_t kTamanhoCabecalhoNavro = 32;   // length word included
constexpr int32_t kTamanhoRestoCabecalho = 30;   // what the length counts besides the data
constexpr uint16_t kVersaoProtocolo4 = 0x0400;

// Message codes of the header.
constexpr uint8_t kMensagemRequisicao = 1;
constexpr uint8_t kMensagemDesfazimento = 2;
constexpr uint8_t kMensagemConfirmacao = 130;
constexpr uint8_t kMensagemDesfazimentoFinalizada = 131;

// Most bytes of data a confirmation or undo text may carry.
constexpr int32_t kMaximoTextoFinalizacao = 515;

// ---- Connection ----

// Connects through the transport (hint passed on); on success records the header state
// (version word, store code, terminal id) and drops any partial receive. 0, or -1 when no
// connect function is installed or the connect failed (the channel is then closed).
int32_t AbreCanalNavro(const char* host, uint16_t porta, uint16_t tempoLimite,
                       const char* codigoLoja, const char* idTerminal, uint16_t versao,
                       const char* indicacao);
// Disconnects through the transport when it can and drops a partial receive. 0.
int32_t FechaCanalNavro();
// 1 when a status function is installed and answers 0 (alive).
int32_t ConexaoAtiva();
// The store code of the frames that follow (8 characters).
void DefineCodigoLojaMensagem(const char* codigoLoja);
// The store code the frames go out with now, NUL-terminated (9 bytes).
void ObtemCodigoLojaMensagem(char* destino);
// The store code of every frame until cleared (NULL), the channels opened meanwhile
// included.
void DefineLojaAlternativaMensagem(const char* codigoLoja);
// Base64 wrapping of outgoing frames and the larger frame buffers from now on.
void AtivaBase64Mensagens();
// Buffer for a frame asked for n bytes: n, or with Base64 n made even x 1.5 + 256.
int32_t TamanhoBufferCriptografado(int32_t n);

// ---- Sending: 0, or -1 no send function, -2 no memory, -3 transport failure (channel
// closed), -4 encryption failed, -100 data that cannot make a frame ----

int32_t EnviaTrn(uint8_t mensagem, uint8_t nid, uint8_t requisicao, uint16_t palavra,
                 const void* dados, int32_t tamanho);
int32_t EnviaTrn4(uint8_t mensagem, uint8_t nid, uint16_t requisicao, uint16_t palavra,
                  const void* dados, int32_t tamanho);
int32_t EnviaTrnTransacao(uint8_t requisicao, uint8_t nid, uint16_t palavra, const void* dados,
                          int32_t tamanho);
int32_t EnviaTrnDesfazimento(uint8_t requisicao, uint8_t nid, uint16_t palavra,
                             const void* dados, int32_t tamanho);
int32_t EnviaTrn4Transacao(uint16_t requisicao, uint8_t nid, uint16_t palavra,
                           const void* dados, int32_t tamanho);
int32_t EnviaTrn4Desfazimento(uint16_t requisicao, uint8_t nid, uint16_t palavra,
                              const void* dados, int32_t tamanho);
// Version-1 confirmation (130) or undo (131) of a finished transaction. "|LOJA:" and
// "|TERM:" followed by 8 characters override the store code and terminal id of this frame
// and are removed; every '|' becomes a NUL. More than 515 bytes: -100, nothing sent.
int32_t EnviaFimTrnNavroExtendida(uint8_t requisicao, uint8_t mensagem, uint8_t nid,
                                  const void* dados, int32_t tamanho);
int32_t EnviaFimTrnTexto(uint8_t requisicao, uint8_t mensagem, uint8_t nid, const char* texto);
// Protocol-4 confirmation or undo; every '|' of the body becomes a NUL.
int32_t EnviaFimTrnNavro4(uint8_t mensagem, uint8_t nid, uint16_t requisicao, uint16_t palavra,
                          const void* corpo, int32_t tamanho);

// ---- Receiving ----

// Not complete yet (or a frame was dropped) for the two transaction receives.
constexpr int32_t kRecepcaoIncompleta = -100;

// Version-1 reply: copies the data (at most maximo bytes) and returns their length; the
// message code (offset 4) and request code (offset 5) are widened. -100 while no whole
// matching frame is there; -1 no receive function or transport failure (channel closed);
// -2 no memory; -4 decryption failed. A frame whose NID is not the last sent, whose data
// exceed maximo or what the frame carries, or that is shorter than its header is dropped.
int32_t RecebeTrnNavro(void* buffer, int32_t maximo, uint16_t* mensagem, uint16_t* requisicao);
// Protocol-4 reply: copies the whole frame (length word included) and returns L + 2; the
// response code comes from offset 9, the request code from offset 5. Replies with a version
// word below 0x0400 are dropped.
int32_t RecebeTrnNavro4(void* buffer, int32_t maximo, uint16_t* resposta, uint16_t* requisicao);
// Replies to version-1 confirmation, undo and unanswered-request undo: 1 taken, 0 not
// complete (or dropped), negative failure. With a buffer, at most *tamanho data bytes are
// copied and *tamanho receives the count. Any argument may be NULL.
int32_t RecebeRespostaConfirmacaoDesfazimento(void* buffer, uint16_t* tamanho,
                                              uint16_t* mensagem, uint16_t* requisicao);
int32_t RecebeRespostaFinalizacao(void* buffer, uint16_t* tamanho, uint16_t* mensagem,
                                  uint16_t* requisicao);
int32_t RecebeRespostaConfirmacao();
int32_t RecebeRespostaDesfazimento();
// Protocol-4 replies to a confirmation or undo and to an unanswered-request undo.
int32_t RecebeFimTrnNavro4();
int32_t RecebeRespostaDesfazimentoNavro4();

// Waits up to ms milliseconds for the transport to have bytes: on the built-in socket it
// returns as soon as bytes (or a close) arrive; other transports give no such signal, so
// the wait sleeps the whole time. 1 bytes may be there, 0 the time ran out.
int32_t AguardaDadosCanalNavro(int32_t ms);

// ---- State read by other parts ----

uint8_t ObtemUltimoNid();
// The first 32 bytes of the last version-1 frame before encryption; NULL when a protocol-4
// frame came after it (or none was sent).
const uint8_t* ObtemCopiaUltimoCabecalho();
// The fourth field of the last request of code 242 (empty when not kept).
const char* ObtemSubFuncaoCBEnviada();
// 1 while part of a frame has been received.
int32_t RecepcaoEmAndamento();

// Back to the state at load: no header state, no partial frame, NID 0, Base64 off.
void ReiniciaComunicacao();
