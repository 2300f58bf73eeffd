// Work left pending with the server: approvals waiting for the host's decision, requests
// whose reply never came, and stored requests to re-send. Everything lives in the key
// store; ResolvePendencias settles it at the start of every payment call, after a failed
// exchange and after the finishing calls, and what cannot be done now stays on disk.
//
// Crash safety. Every change is one atomic key-store write, in an order that a crash at any
// moment leaves in a state the next ResolvePendencias settles once:
// - The unanswered-request record is marked with the sequence its approval's pending
//   record will carry (written so before the request goes out, or by the approval), then
//   the pending record is added, then the unanswered request is deleted. A marked request
//   whose pending record exists is deleted without an undo; one whose pending record never
//   made it to disk is undone. So the deletion needs no flush of its own; a table that
//   loses records flushes it first.
// - Undos, confirmations and re-sends are removed from disk only after the server
//   answered; a crash in between sends them again at the next call. A pending record so
//   removed reaches the disk with the table's next write (the next approval or decision)
//   or when the store is closed, so a crash before that sends its message once more.
#pragma once
#include <cstdint>

// Marked unanswered-request record: the word at offset 6 of its head (0 in a plain record)
// holds this bit and the sequence of the pending record.
constexpr uint16_t kMarcaRespostaRegistrada = 0x8000;
// The mark a new unanswered request is written with: the sequence the next pending record
// will take, or 0 when a record of the table already holds that sequence.
uint16_t MarcaPrevistaRequisicao();

// Stored re-send slots and their request code.
constexpr uint16_t kVersaoReenvio = 0x0300;
constexpr int32_t kPosicaoTamanhoReenvio = 7;
constexpr int32_t kCabecalhoReenvio = 9;
constexpr int32_t kRequisicaoReenvio = 240;
constexpr int32_t kTempoEsperaReenvio = 6;

// After an approved reply: result 2 := the request code, the pending confirmation of the
// current server (value field 0, function code field 12, field 82 appended to the data),
// the unanswered request deleted, result 161 := the payment number. 0; -1 when the
// unanswered request cannot be deleted or the pending record did not reach the disk; the
// insertion's failure. *gravado (when given) is set once the pending record is on disk:
// from then on a failure or an exception of this call leaves it marked to be undone.
int32_t DefineEstadoPendenteTerminal(int32_t codigoRequisicao, uint32_t rede, const void* dados,
                                     int32_t tamanho, uint32_t tipoPagamento,
                                     bool* gravado = nullptr);
// The pending record of a reader that writes one (the reply processing, the modules' own
// readers): once DefineEstadoPendenteTerminal put it on disk, every way out but Conclui()
// (a failure returned, a host abort unwinding) marks it to be undone, once. The data stay
// the caller's and must outlive the guard.
class GuardaPendenteTerminal {
  public:
    explicit GuardaPendenteTerminal(int32_t codigoRequisicao) : requisicao_(codigoRequisicao) {}
    ~GuardaPendenteTerminal() { Desfaz(); }
    GuardaPendenteTerminal(const GuardaPendenteTerminal&) = delete;
    GuardaPendenteTerminal& operator=(const GuardaPendenteTerminal&) = delete;

    // DefineEstadoPendenteTerminal with this guard's flag; its result.
    int32_t Grava(uint32_t rede, const void* dados, int32_t tamanho, uint32_t tipoPagamento);
    // The record reached the disk (also when Grava failed after writing it).
    bool Gravado() const { return gravado_; }
    // The record's decision is taken elsewhere (approval handed, confirmation sent): it is
    // not undone here.
    void Conclui() { decidido_ = true; }
    // Marks the record (when written and not decided yet) to be undone, with the data as
    // they stand now; throws nothing.
    void Desfaz() noexcept { Desfaz(dados_, tamanho_); }
    void Desfaz(const void* dados, int32_t tamanho) noexcept;

  private:
    int32_t requisicao_;
    const void* dados_ = nullptr;
    int32_t tamanho_ = 0;
    bool gravado_ = false;
    bool decidido_ = false;
};

// The host's decision on the last pending record of the current server, when the request
// code and data match. 0.
int32_t MarcaPendenteDesfazer(int32_t codigoRequisicao, const void* dados, int32_t tamanho);
int32_t MarcaPendenteConfirmar(int32_t codigoRequisicao, const void* dados, int32_t tamanho);
// Deletes the unanswered-request record of the current server. 0, or -1.
int32_t ApagaRequisicaoPendente();

// Undoes unanswered requests on every server, sends the decided confirmations and undos,
// drops the records the back office closed, re-sends the stored slots. Always 0.
int32_t ResolvePendencias();
// Before a new unanswered request of the current server is written: an earlier one still
// held for that server (its reply left it unsettled) is undone first, so it is never
// overwritten. 0 when none is left and a link is up (on another server when the undo
// dropped it); -5 when it could not be undone (link dropped, the server marked lost);
// -1 when no server could be reached afterwards.
int32_t DesfazPendenteAnterior(int32_t interativo);
// The first step of ResolvePendencias alone: the unanswered request of every server undone.
void DesfazRequisicoesNaoRespondidas();
// 0 when the server's unanswered request was undone and its record deleted; 1 when there
// was nothing to undo or the undo did not complete (the record stays).
int32_t ExecutaDesfazimentoTransacao(int32_t servidor);
// Confirmation (confirma 1, message 130) or undo (0, message 131) of a finished
// transaction on that server. 0 when the server answered; 1 otherwise (link dropped).
int32_t EnviaConfirmacaoDesfazimento(int32_t servidor, int32_t codigoRequisicao,
                                     int32_t confirma, const char* dados);
// Sends the stored re-send slots and frees each one the server took.
void ReenviaNavro();
// One re-send: the data sent as they are (request code, header word, 6-second wait). The
// 16-bit reply code; -5 without a reply; -100, nothing sent, when the data are longer than
// a request.
int32_t EnviaReenvio(int32_t codigoRequisicao, uint16_t palavra, int32_t tamanho,
                     const void* dados);

// Finishing data of a finishing call from the host's parameters: "FPAG:" with
// "type:value:data;" per payment form (data of the matching pending record up to its first
// '|'), a NUL, then the text of {InformacoesProprietarias=} and its NUL. Bounded by
// tamanho; what does not fit is left out. The sum of the values of the payment forms, in 64
// bits; -1 when a value has more than 12 digits (that form is left out).
int64_t MontaDadosFinalizacao(char* saida, int32_t tamanho, const char* parametros);

// Test seam: the durable steps the crash tests stop between.
enum class EtapaPendente {
    RequisicaoMarcada,      // approval: unanswered request marked
    ConfirmacaoInserida,    // approval: pending record on disk
    RequisicaoApagada,      // approval: unanswered request deleted
    DesfazimentoEnviado,    // undo of an unanswered request sent
    DesfazimentoRespondido, // its answer taken, record not yet deleted
    FinalizacaoEnviada,     // confirmation or undo sent
    FinalizacaoRespondida,  // its answer taken, record not yet removed
    ReenvioRespondido,      // re-send answered, slot not yet freed
};
using ObservadorEtapaPendente = void (*)(EtapaPendente etapa);
// nullptr: no observer (the default).
void DefineObservadorEtapaPendente(ObservadorEtapaPendente observador);
