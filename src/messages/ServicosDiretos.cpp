/*
 * Builds requests in a shared request buffer, exchanges them with the server and hands the reply's
 * service records, or its raw bytes, to the caller. A sender fills the buffer through one Campos
 * object and passes the final position on as the request length, then reads the answer from the
 * shared reply buffer. The direct exchange also keeps the pending confirmation and the receipt in
 * step with the result. The parameter query runs on top of that exchange and leaves two text
 * blocks in file-level state for later calls.
 */
#include "messages/ServicosDiretos.h"

#include "session/ArmazemCampos.h"
#include "session/Configuracao.h"
#include "session/ContextoChamada.h"
#include "session/EstadoPersistente.h"
#include "session/SenhaRetida.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "messages/Comprovante.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/MarcasCartao.h"
#include "messages/MensagemResposta.h"
#include "messages/Pendente.h"
#include "messages/RequisicaoNavro.h"
#include "messages/ServicoNavro.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kSemComunicacao = -5;
constexpr int32_t kParametrosInvalidos = -100;
constexpr int32_t kRegistrosExcedem = -500;
constexpr int32_t kPendenteNaoGravado = -30;
constexpr int32_t kFuncaoSenha = 21;
constexpr int32_t kRedeFuncao613 = 127;
constexpr int32_t kRedeTipoPagamento9 = 55;
constexpr int32_t kMaximoConfirmacao = 512;
constexpr int32_t kRequisicaoServicoDireto = 255;
constexpr int32_t kRequisicaoServicoGenerico = 80;
constexpr int32_t kRequisicaoFlash = 85;
constexpr int32_t kRequisicaoParametros = 240;
constexpr int32_t kRedeParametros = 112;
constexpr int32_t kRespostaParametros = 512;
constexpr int32_t kEsperaParametros = 30;
constexpr int32_t kFlashRecusado = -40;

struct Blocos {
    // One byte more than a block holds, so the text stays NUL-terminated even when all 36
    // characters arrive.
    char texto[2][kTamanhoBlocoParametros + 1] = {};
    int32_t recebido[2] = {};
};
Blocos blocos;

// Request fields written from the start of the request buffer, each bounded by its end.
class Campos {
  public:
    // Construction clears the one shared buffer, so a second Campos made before the first request
    // is sent would destroy it.
    Campos() : req_(RequisicaoNavro()) { LimpaRequisicaoNavro(); }
    // An overflow is sticky: once excedida_ is set, further writes do nothing. A chain of fields
    // therefore needs a single check at its end.
    bool Ok() const { return req_ && !excedida_; }
    int32_t Posicao() const { return pos_; }
    // A null text is written as an empty field, a lone NUL, so the fields after it keep their
    // order.
    Campos& Texto(const char* t) { return Bytes(t ? t : "", t ? std::strlen(t) : 0, true); }
    Campos& Numero(long long n) {
        char t[24];
        std::snprintf(t, sizeof t, "%lld", n);
        return Texto(t);
    }
    Campos& Adm() {
        if (!Ok()) return *this;
        if (pos_ >= kTamanhoRequisicaoNavro) {
            excedida_ = true;
            return *this;
        }
        const int32_t n = MontaCampoADM(req_ + pos_);
        if (n <= 0) excedida_ = true;
        pos_ += n;
        return *this;
    }
    // n bytes as they are (no NUL added unless fim).
    Campos& Bytes(const char* d, std::size_t n, bool fim) {
        if (!Ok()) return *this;
        const std::size_t total = n + (fim ? 1 : 0);
        // The NUL counts towards the room needed: "abc" with fim takes 4 bytes, without it 3.
        // Nothing is written when the whole piece does not fit.
        if (static_cast<std::size_t>(kTamanhoRequisicaoNavro - pos_) < total) {
            excedida_ = true;
            return *this;
        }
        if (n > 0) std::memcpy(req_ + pos_, d, n);
        pos_ += static_cast<int32_t>(n);
        if (fim) req_[pos_++] = '\0';
        return *this;
    }

  private:
    char* req_;
    int32_t pos_ = 0;
    bool excedida_ = false;
};

void RegistraVenda(const char* cupom, const char* data, const char* hora, const char* operador) {
    DefineDadosVendaConfigurada(cupom, data, hora, operador);
}

// The reply's records handed to the caller; '3' held for the PIN read, 'Z' taken as the
// confirmation data. Returns the bytes copied or -500.
int32_t EntregaRegistros(const TrocaDireta& t, const uint8_t* resposta, int32_t tamanho,
                         std::string& confirmacao, bool& temZ) {
    int32_t copiados = 0;
    // Without an output buffer, or with a negative size, the room is 0 and the first record to be
    // copied yields -500.
    const int32_t espaco = t.dadosRx ? std::max(t.tamanhoMaximoRx, 0) : 0;
    RegistroServicoBruto r;
    const uint8_t* p = resposta;
    int32_t restantes = resposta ? tamanho : 0;
    // A malformed record ends the walk just as the end of the reply does; the records before it
    // still count.
    while (LeRegistroServico(p, restantes, &r) == 1) {
        // The code byte decides, not the real code: an extended record has type 'X' here and is
        // copied out whatever its real code is.
        const uint8_t tipo = static_cast<uint8_t>(std::toupper(r.codigo));
        if (tipo == '3') {
            // For other functions a '3' record is dropped, neither kept nor copied to the caller.
            if (t.funcao == kFuncaoSenha) RetemBlocoSenha(r.dados, r.tamanho);
        } else if (tipo == 'Z') {
            // The data carry no guaranteed NUL, so the scan is bounded by the record and by 512
            // bytes; the text ends at the first NUL within them. A later 'Z' record replaces an
            // earlier one.
            const int32_t n = std::min(r.tamanho, kMaximoConfirmacao);
            confirmacao.assign(reinterpret_cast<const char*>(r.dados),
                               strnlen(reinterpret_cast<const char*>(r.dados),
                                       static_cast<std::size_t>(n)));
            temZ = true;
        } else {
            // With room for 10 bytes and 6 already copied, a record of 5 is refused because only 4
            // remain.
            if (r.consumidos > espaco - copiados) return kRegistrosExcedem;
            // The record goes out with its header, so the caller can walk the output with
            // LeRegistroServico, as ConsultaParametrosServidor does.
            std::memcpy(t.dadosRx + copiados, p, static_cast<std::size_t>(r.consumidos));
            copiados += r.consumidos;
        }
        p += r.consumidos;
        restantes -= r.consumidos;
    }
    return copiados;
}

// Fields common to both sales flashes; false when the request does not fit.
bool MontaFlash(const char* total, const char* const* totais, int32_t quantidade,
                int32_t* tamanho) {
    char digitos[64];
    ExtraiSoDigitos(total ? total : "", digitos, sizeof digitos);
    RemoveZerosEsquerda(digitos);
    Campos c;
    c.Texto("").Adm().Texto("0").Texto(digitos).Numero(quantidade);
    // A null list still gives one empty field per total, so the number of fields agrees with the
    // quantity sent before them.
    for (int32_t i = 0; i < quantidade; ++i)
        c.Texto(totais ? totais[i] : "");
    *tamanho = c.Posicao();
    return c.Ok();
}

int32_t EnviaFlash(const char* total, const char* const* totais, int32_t quantidade,
                   int32_t interativo) {
    LimpezaRequisicaoNavro limpeza;
    int32_t tamanho = 0;
    if (!MontaFlash(total, totais, quantidade, &tamanho)) {
        TraceInteiro("ExecutaFlashVendas", "Excede", quantidade);
        return kParametrosInvalidos;
    }
    uint16_t codigo = 0;
    const int32_t r = EnviaRecebeNavro(0, kRequisicaoFlash, 0, tamanho, &codigo, interativo);
    if (r < 0) return kSemComunicacao;
    if (codigo != 0) {
        // r is the reply length at this point, so the message is taken from exactly the bytes
        // received.
        ExibeMensagemResposta(codigo, RespostaNavro(), r);
        return kFlashRecusado;
    }
    return 0;
}

// Waits for the reply of a service request. Its length, or -5 after dropping the link.
int32_t AguardaServico(const char* tag, uint16_t* codigo, int32_t espera) {
    uint16_t mensagem = 0;
    const int32_t n = AguardaRespostaTrn(RespostaNavro(), kTamanhoRespostaNavro, &mensagem,
                                         nullptr, 0, espera, 0);
    TraceInteiro(tag, "TamDados", n);
    TraceInteiro(tag, "CodigoResposta", mensagem);
    if (n < 0) {
        // Dropping the link also keeps a late reply to this request from being read as the answer
        // to the next one.
        DesconectaServidor();
        return kSemComunicacao;
    }
    if (codigo) *codigo = mensagem;
    return n;
}

// Differs from the reply lengths and from the error results of EnviaServico, so that a request
// sent without waiting is not mistaken for either; both callers turn it into 0.
constexpr int32_t kSemEspera = -1000;

// A service request: the leading fields, then the caller's data; sent, and its reply awaited
// unless espera is 0. The reply length; kSemEspera when none was awaited; -5; -100.
template <class Cabecalho>
int32_t EnviaServico(const char* tag, uint8_t requisicao, const char* dados, int32_t tamanho,
                     int32_t espera, uint16_t* resposta, Cabecalho&& cabecalho) {
    // Checked before Campos clears the buffer and before the length is cast to an unsigned size,
    // where a negative value would become huge. Null data are accepted with length 0.
    if (tamanho < 0 || (tamanho > 0 && !dados)) return kParametrosInvalidos;
    {
        // This inner scope ends the lifetime of limpeza and c once the request has been sent,
        // before the wait for the reply begins.
        LimpezaRequisicaoNavro limpeza;
        Campos c;
        cabecalho(c);
        c.Bytes(dados, static_cast<std::size_t>(tamanho), false);
        if (!c.Ok()) {
            TraceInteiro(tag, "Excede", tamanho);
            return kParametrosInvalidos;
        }
        if (EnviaTrnNavroComReconexao(requisicao, static_cast<uint8_t>(ProximoNid()), 0,
                                      RequisicaoNavro(), c.Posicao()) != 0)
            return kSemComunicacao;
    }
    // Without a wait, neither the reply code nor the reply buffer is touched here, and the link is
    // left as it is.
    if (espera == 0) return kSemEspera;
    return AguardaServico(tag, resposta, espera);
}

} // namespace

void DefineDadosVendaConfigurada(const char* cupom, const char* data, const char* hora,
                                 const char* operador) {
    const ConfiguracaoNavro& c = Configuracao();
    // DefineDadosVenda takes date and time before the coupon, unlike this function. A failure is
    // only traced, and the calling operation goes on.
    if (DefineDadosVenda(data, hora, cupom, operador, c.lojaECF, c.caixaECF, c.numeroSerieECF) !=
        0)
        TraceTexto("DadosVenda", "Sts", "falha ao gravar");
}

int32_t ExecutaTrocaDireta(const TrocaDireta& t) {
    ResolvePendencias();
    if (ConectaServidorNavro(-1, 0, 3) != 0) return kSemComunicacao;

    // Forgets what an earlier exchange retained, so that a '3' record or account kept below
    // belongs to this one.
    EsqueceSenhaRetida();
    if (!t.mantemVenda) RegistraVenda(t.cupom, t.dataFiscal, t.horario, t.operador);

    // The caller's data must fit behind the leading fields, the card offset inside them.
    if (t.tamanhoTx < 0 || (t.tamanhoTx > 0 && !t.dadosTx) || t.offsetCartao < 0 ||
        (t.offsetCartao > 0 && t.offsetCartao >= t.tamanhoTx)) {
        // Offset 0 passes even without data; with 10 bytes of data, offsets 1 to 9 pass and 10 is
        // refused.
        TraceInteiro("ERSD", "Parametros", t.tamanhoTx);
        return kParametrosInvalidos;
    }
    LimpezaRequisicaoNavro limpeza;
    Campos c;
    // Without a positive network number an empty field takes its place, so the ADM field remains
    // the second one.
    if (t.redeDestino > 0)
        c.Numero(t.redeDestino);
    else
        c.Texto("");
    c.Adm();
    // Marks where the caller's data begin; the card offset is relative to this point, while the
    // server call needs a position in the whole request. With inicio 12 and an offset of 30,
    // palavra starts at 42.
    const int32_t inicio = c.Posicao();
    c.Bytes(t.dadosTx, static_cast<std::size_t>(t.tamanhoTx), false);
    if (!c.Ok()) {
        TraceInteiro("ERSD", "Excede", t.tamanhoTx);
        return kParametrosInvalidos;
    }
    int32_t fim = c.Posicao();
    int32_t palavra = inicio + t.offsetCartao;
    int32_t variacao = 0;
    // Filling in the markers can change the request length and the card position, so both are
    // updated before sending: an end of 50 with a variation of 12 becomes 62.
    if (SubstituiMarcasDadosCartao(fim, inicio, &variacao, &palavra) != 0)
        return kParametrosInvalidos;
    fim += variacao;

    if (t.funcao == kFuncaoSenha && t.tamanhoTx > 0) {
        // The account is what follows the first NUL of the caller's data: with 20 bytes and the
        // NUL at index 7, it starts at index 8 and has 12 bytes. Without a NUL nothing is
        // retained.
        const void* nul = std::memchr(t.dadosTx, 0, static_cast<std::size_t>(t.tamanhoTx));
        if (nul) {
            const char* conta = static_cast<const char*>(nul) + 1;
            RetemContaSenha(conta, static_cast<int32_t>(t.dadosTx + t.tamanhoTx - conta));
        }
    }

    DefineCodigoRede(t.redeDestino);
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(t.tipoTransacao != 0 ? 1 : 0, t.funcao,
                                       static_cast<uint16_t>(palavra), fim, &codigo, 0);
    if (n < 0) {
        TraceInteiro("ERSD", "EnviaRecebeNavro", n);
        // A request refused before sending (it overflowed) never reached the server.
        return RequisicaoRecusada() ? kParametrosInvalidos : kSemComunicacao;
    }
    DesconectaSeNaoMantida();
    // Kept so that the caller's value can be put back if recording the approval fails further
    // down.
    const uint16_t codigoAnterior = t.codigoResposta ? *t.codigoResposta : 0;
    if (t.codigoResposta) *t.codigoResposta = codigo;
    Comprovante* comprovante = ComprovanteNavro();
    if (comprovante) {
        ComprovanteLimpa(comprovante);
        ComprovanteCarregaResposta(comprovante, "99", 0, 1, RespostaNavro(), n, 0);
    }

    std::string confirmacao;
    bool temZ = false;
    const int32_t copiados = EntregaRegistros(t, RespostaNavro(), n, confirmacao, temZ);
    // On -500 the function leaves before the pending state is set or the pending request erased,
    // and the receipt is not kept for reprinting. The reply code has already been given to the
    // caller.
    if (copiados < 0) return copiados;

    if (t.redeDestino == kRedeFuncao613) ArmazenaCampo(12, "613");
    // A confirmation is owed only when the code is 0, a 'Z' record came and the caller asked for a
    // transaction. In all other cases the pending request is erased.
    if (codigo == 0 && temZ && t.tipoTransacao != 0) {
        if (DefineEstadoPendenteTerminal(t.funcao & 0xFF, static_cast<uint32_t>(t.redeDestino),
                                         confirmacao.c_str(),
                                         static_cast<int32_t>(confirmacao.size()),
                                         t.redeDestino == kRedeTipoPagamento9 ? 9 : 0) != 0) {
            // The approval is not recorded: the request stays on disk to be undone, and the
            // caller gets neither the reply code nor the records of an approval.
            TraceInteiro("ERSD", "Pendente", kPendenteNaoGravado);
            if (t.codigoResposta) *t.codigoResposta = codigoAnterior;
            if (copiados > 0) std::memset(t.dadosRx, 0, static_cast<std::size_t>(copiados));
            if (comprovante) ComprovanteLimpa(comprovante);
            return kPendenteNaoGravado;
        }
    } else {
        ApagaRequisicaoPendente();
    }
    // Done last, so that an approval that could not be recorded leaves no receipt for reprinting.
    if (comprovante) ComprovanteGuardaReimpressao(comprovante, 0);
    TraceInteiro("ERSD", "pCodigoResposta", codigo);
    TraceInteiro("ERSD", "TamDadosRx", copiados);
    return copiados;
}

int32_t EnviaRecebeNavServicosDireto(int32_t, const char* dados, int32_t tamanho, char* saida,
                                     int32_t tamanhoSaida, uint16_t* codigo, int32_t espera) {
    uint16_t resposta = 0;
    const int32_t n = EnviaServico(
        "ERSSD", kRequisicaoServicoDireto, dados, tamanho, espera, &resposta,
        [&](Campos& c) { c.Texto("").Adm(); });
    // Both a request without a wait and a failure return here, so the caller's code and output
    // stay unwritten.
    if (n < 0) return n == kSemEspera ? 0 : n;
    // A reply of 300 bytes into room for 100 gives 100; a null buffer or a negative size gives 0,
    // though the reply code is still delivered.
    const int32_t copia = saida ? std::clamp(std::min(n, tamanhoSaida), 0, n) : 0;
    if (copia > 0) std::memcpy(saida, RespostaNavro(), static_cast<std::size_t>(copia));
    if (codigo) *codigo = resposta;
    return copia;
}

int32_t EnviaRecebeNavServicosGenerico(int32_t tipo, const char* dados, int32_t tamanho,
                                       char* saida, int32_t tamanhoSaida, uint16_t* codigo,
                                       int32_t espera) {
    if (!NavroConfigurado()) return -1;
    if (Conecta(nullptr, 3) != 0) return kSemComunicacao;
    ResolvePendencias();
    uint16_t resposta = 0;
    // The type goes out twice, before the ADM field and after the "0". A negative length never
    // reaches these fields, since EnviaServico rejects it before calling the lambda.
    const int32_t n = EnviaServico(
        "ERSSG", kRequisicaoServicoGenerico, dados, tamanho, espera, &resposta,
        [&](Campos& c) { c.Numero(tipo).Adm().Texto("0").Numero(tipo).Numero(tamanho); });
    if (n < 0) return n == kSemEspera ? 0 : n;
    if (codigo) *codigo = resposta;
    RegistroServicoBruto r;
    const uint8_t* p = RespostaNavro();
    int32_t restantes = n;
    while (LeRegistroServico(p, restantes, &r) == 1) {
        if (r.estendido && std::toupper(r.codigo) == 'X') {
            // From the length word on: the sub-code and the data, bounded by the record
            // received and by the caller's room.
            const uint16_t palavra = static_cast<uint16_t>(p[2] | (p[3] << 8));
            // The 4 bytes before the sub-code are left out: with L = 7 the record takes 11 bytes
            // and 7 are available, the sub-code and 6 data bytes. Room for 5 cuts the copy to 5.
            const int32_t disponivel = r.consumidos - 4;
            const int32_t copia = std::clamp(
                std::min({static_cast<int32_t>(palavra), disponivel, saida ? tamanhoSaida : 0}),
                0, disponivel);
            if (copia > 0) std::memcpy(saida, p + 4, static_cast<std::size_t>(copia));
            return copia;
        }
        p += r.consumidos;
        restantes -= r.consumidos;
    }
    // Reached only when no 'X' record came; the return inside the loop leaves the last reply code
    // unchanged.
    DefineUltimoCodigoResposta(resposta);
    return 0;
}

int32_t ConsultaParametrosServidor() {
    // Cleared before asking, so a failed query leaves no block instead of stale ones.
    blocos = Blocos{};
    // The zeroed fields matter: tipoTransacao 0 means that the exchange records no approval as
    // pending, and offsetCartao 0 passes its range check.
    TrocaDireta t{};
    static const char kDados[2] = {'0', '\0'};
    char resposta[kRespostaParametros];
    uint16_t codigo = 0;
    t.redeDestino = kRedeParametros;
    t.funcao = kRequisicaoParametros;
    t.dadosTx = kDados;
    // The length includes the NUL after the '0'.
    t.tamanhoTx = 2;
    t.dadosRx = resposta;
    t.tamanhoMaximoRx = sizeof resposta;
    t.codigoResposta = &codigo;
    t.tempoEspera = kEsperaParametros;
    t.cupom = t.dataFiscal = t.horario = t.operador = "";
    t.mantemVenda = true;
    const int32_t n = ExecutaTrocaDireta(t);
    // The reply code is not looked at, and 1 does not promise that the blocks came;
    // BlocosParametrosRecebidos tells that. Records that exceed the 512-byte buffer count as no
    // reply.
    if (n < 0) return 0;
    RegistroServicoBruto r;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(resposta);
    int32_t restantes = n;
    while (LeRegistroServico(p, restantes, &r) == 1) {
        if (std::toupper(r.codigo) == 'A' && r.tamanho >= 2) {
            const char d0 = static_cast<char>(r.dados[0]), d1 = static_cast<char>(r.dados[1]);
            // The first two data bytes name the block: "01" gives index 0, "02" gives index 1, and
            // anything else is ignored.
            const int32_t b = d0 == '0' && (d1 == '1' || d1 == '2') ? d1 - '1' : -1;
            if (b >= 0) {
                // A record with 20 data bytes yields 18 characters, one with 50 is cut to 36.
                // Clearing the block first removes the tail of a longer text received earlier in
                // the same reply.
                const int32_t k = std::min(r.tamanho - 2, kTamanhoBlocoParametros);
                std::memset(blocos.texto[b], 0, sizeof blocos.texto[b]);
                std::memcpy(blocos.texto[b], r.dados + 2, static_cast<std::size_t>(k));
                blocos.recebido[b] = 1;
            }
        }
        p += r.consumidos;
        restantes -= r.consumidos;
    }
    return 1;
}

int32_t CopiaBlocoParametros(int32_t bloco, char* saida) {
    // Blocks are numbered from 1, the arrays from 0; the range test must come first because it
    // protects the index.
    if (bloco < 1 || bloco > 2 || !blocos.recebido[bloco - 1]) return 0;
    if (saida) {
        // Always writes 37 bytes, whatever the length of the text, so saida must have that room. A
        // null saida only asks whether the block came.
        std::memcpy(saida, blocos.texto[bloco - 1], kTamanhoBlocoParametros);
        saida[kTamanhoBlocoParametros] = '\0';
    }
    return 1;
}

int32_t BlocosParametrosRecebidos() {
    return blocos.recebido[0] && blocos.recebido[1];
}

int32_t ExecutaFlashVendas(const char* total, const char* cupom, const char* data,
                           const char* hora, const char* operador, const char* const* totais,
                           int32_t quantidade) {
    if (ConectaServidorNavro(-1, 1, 3) != 0) return kSemComunicacao;
    ResolvePendencias();
    RegistraVenda(cupom, data, hora, operador);
    const int32_t r = EnviaFlash(total, totais, quantidade, 0);
    // Only a successful flash ends the link here; after a refusal or an error it is left to the
    // functions called.
    if (r == 0) DesconectaSeNaoMantida();
    return r;
}

int32_t ExecutaFlashVendasI(const char* total, const char*, const char*, const char*,
                            const char*, const char* const* totais, int32_t quantidade) {
    // The sale texts are ignored: this form neither connects, resolves pending work nor records
    // the sale data.
    return EnviaFlash(total, totais, quantidade, 1);
}

void ReiniciaServicosDiretos() {
    blocos = Blocos{};
}
