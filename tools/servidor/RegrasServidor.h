// Rule-driven answers of the sample Navro server, shared by the sample server program and the
// tests that run the same rules in-process (servidor/ServidorRegras.h).
//
// A rule file is a text of sections and Key=Value lines; '#' starts a comment line, blank
// lines are skipped, section names and keys ignore case, values are taken as they stand
// (CP1252 bytes, ';' included). An unknown section or key is an error with its line number.
//
//   [Servidor]            NSUInicial=1     first sequence number of the approvals
//                         Oculta=32:5      a field the log hides: request code and field
//                                          number from 1 (repeatable; a PIN the host
//                                          captured travels in the clear)
//   [Abertura]            the opening exchange (request code 1)
//   [Consulta]            the card consultation (request code 21)
//   [Requisicao 56]       a transaction request by its request code; [Requisicao *] for any
//                         code without its own section (the service-49 plan query that
//                         follows the opening is answered without plans, whatever the rules)
//   [Confirmacao]         confirmations (message code 130)
//   [Desfazimento]        undos of finished transactions (message code 131)
//   [DesfazimentoPendente] undos of unanswered requests (message code 2)
//
// Keys of every section:
//   Acao=Aprova|Recusa|SemResposta|Derruba   (default Aprova; Responde is Aprova). Recusa
//        answers with message code Mensagem (default 5) and the 'D' text; SemResposta reads
//        the request and answers nothing; Derruba closes the connection.
//   Mensagem=n      message code of the reply (default 0; with Recusa default 5)
//   Texto=...       'D' display text
//   Operador=...    'M' operator message
//   Registro=c...   one more record: its code character and then its data (repeatable)
// [Abertura]: TempoResposta=30 (seconds, record 'C' offset 72), Data=YYYYMMDD (offset 20),
//   Credito=1 (offset 8), Debito=1 (offset 9), Cancelamentos=17 (offset 11, decimal: bit 0
//   credit, bit 4 debit), Registro0=... (record '0': position 4 cheque, 6 credit, 7 typed
//   entry, 8 debit, digits 0 hidden, 1 shown, 2 refused).
// [Consulta]: Registro1=... (the whole record '1'), Rede=nnnn (replaces its first four
//   characters), Registro2=... (options), Registro4=n;n;... (permissions), Q031=... (the
//   payment-type table, pieces "<code><text>" each followed by "<#>", with MAPACAP:hex).
// [Requisicao n], approvals: Confirmacao=... ('Z' data), Autorizacao=... (six characters of
//   'H' at 77), DataHora=MMDDhhmmss ('H' at 2, default 1227103000), H=... (the whole 'H',
//   replacing the one built), Via=... (a customer receipt line 'I', repeatable),
//   ViaLoja=... (a store receipt line after '/', repeatable).
// In Confirmacao, Autorizacao, H, Via, ViaLoja, Texto and Operador: %NSU% is the approval's
// six-digit sequence number, %AUT% the authorisation code, %CARTAO% the card number of the
// request masked (first six and last four digits).
#pragma once
#include "QuadrosServidor.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class AcaoRegra { Aprova, Recusa, SemResposta, Derruba };

struct RegraResposta {
    AcaoRegra acao = AcaoRegra::Aprova;
    std::optional<int32_t> mensagem;
    std::string texto, operador;
    std::vector<std::pair<uint8_t, std::string>> registros;
    // [Abertura]
    uint16_t tempoResposta = 30;
    std::string data = "20261227";
    uint8_t credito = 1, debito = 1, cancelamentos = 0x11;
    std::string registro0;
    // [Consulta]
    std::string registro1 = "000500000", rede, registro2, registro4, q031;
    // [Requisicao n]
    std::string confirmacao = "NSU:%NSU%;AUT:%AUT%", autorizacao = "%NSU%", dataHora = "1227103000",
                h;
    std::vector<std::string> via, viaLoja;
};

struct RegrasServidor {
    int32_t nsuInicial = 1;
    std::vector<std::pair<int32_t, int32_t>> ocultos; // {request code, field number}
    RegraResposta abertura, consulta, confirmacao, desfazimento, desfazimentoPendente;
    std::map<int32_t, RegraResposta> requisicoes;
    std::optional<RegraResposta> requisicaoPadrao;
};

// Reads a rule text; on error returns nullopt and the reason (with the line) in *erro.
std::optional<RegrasServidor> LeRegrasServidor(const std::string& texto, std::string* erro);
std::optional<RegrasServidor> CarregaRegrasServidor(const std::string& arquivo, std::string* erro);

// What the server does with one request: the clear reply frame to send (acao Aprova or
// Recusa), nothing, or a dropped connection; resumo names it for the log.
struct RespostaServidor {
    AcaoRegra acao = AcaoRegra::Aprova;
    std::vector<uint8_t> quadro;
    std::string resumo;
};

// Answers requests by the rules; keeps the sequence number of the approvals.
class RespondedorRegras {
  public:
    explicit RespondedorRegras(RegrasServidor regras);
    RespostaServidor Responde(const RequisicaoDecodificada& req);
    const RegrasServidor& Regras() const { return regras_; }

  private:
    // The rule that answers the request; *nome: its section as the rule file names it.
    const RegraResposta& RegraDe(const CabecalhoRequisicao& c, std::string* nome = nullptr) const;
    std::string NomeRegra(const RequisicaoDecodificada& req) const;
    RespostaServidor MontaResposta(const RequisicaoDecodificada& req);
    RegrasServidor regras_;
    RegraResposta semRegra_;
    int32_t nsu_;
};

// The card number or track masked: the first six and the last four characters kept, the
// others '*' (all of them for ten characters or fewer).
std::string MascaraCartao(const std::string& dado);
// The card field of a request, masked: the field at the header word (track 2 or the typed
// number, then 0x04 and track 1), or a field that reads as a card number or track (the card
// consultation carries header word 0); empty when the request has none.
std::string CartaoMascaradoRequisicao(const CabecalhoRequisicao& c);
// One log line of a request: its kind, request code and fields, with the card field masked,
// the security code ("CSEG:") and the card expiry of the card requests hidden and any other
// bytes outside printable ASCII written as \xNN.
std::string DescreveRequisicao(const RequisicaoDecodificada& req,
                               const std::vector<std::pair<int32_t, int32_t>>& ocultos = {});
