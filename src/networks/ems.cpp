/*
 * Collects and sends the operations of the EMS network: queries, customer registration, sales,
 * cancellations and instalment payments. Tables of PassoFluxo records ask for each value and keep
 * it in a numbered slot; the Final step of a table then builds the request from those slots with
 * EscritorCampos and BlocoEMS. Most requests go through Envia to TrocaMensagemEMS, which reads the
 * reply and hands over its texts and receipt, while the instalment payment and its cancellation
 * call the engine's own exchanges. The tables and request builders share the static estado, whose
 * switches CarregaConfiguracaoEMS must load before a step that depends on them runs.
 */
#include "networks/ems.h"

#include "services/CamposHAprovacao.h"
#include "services/Cheque.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/TabelaAjustes.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace fluxo;

// TrocaMensagemEMS compares the request with this code to tell a query from the rest. A query
// needs no receipt and writes no pending record; a request with another code needs both.
constexpr int32_t kRequisicaoConsulta = 96;
constexpr int32_t kRequisicaoVenda = 80;
constexpr int32_t kRequisicaoPagamento = 64;
constexpr int32_t kRequisicaoCancelamentoPagamento = 65;
constexpr uint32_t kServicoEMS = 36;
// Longer reply texts are cut to these limits, not refused, so a display text of 200 characters is
// shown as its first 159.
constexpr std::size_t kMaximoZ = 512;
constexpr std::size_t kMaximoDisplay = 159;
constexpr std::size_t kMaximoH = 85;
constexpr std::size_t kMaximoX = 1024;
constexpr int32_t kResultadoTextoConsulta = 564;

// Field-store slots.
enum : int32_t {
    // These numbers are the contract between the step tables, which fill a slot, and the request
    // builders, which read it. Changing one here moves both sides together, but the engine's own
    // use of a slot does not follow.
    kCampoValor = 0,
    kCampoForma = 1,
    kCampoCpf = 5,
    kCampoTelefone = 6,
    kCampoTrilha = 7,
    kCampoDocumento = 13,
    kCampoCartao = 14,
    kCampoValidade = 15,
    kCampoParcelas = 17,
    kCampoEntrada = 21,
    kCampoPrimeiraParcela = 22,
    kCampoData = 26,
    kCampoValorCancelamento = 28,
    kCampoVencimento = 31,
    kCampoRg = 45,
    kCampoDdd = 67,
    kCampoBanco = 74,
    kCampoConta = 75,
    kCampoNumeroCheque = 76,
    kCampoEndereco = 93,
    kCampoCep = 98,
    kCampoBairro = 99,
    kCampoAgencia = 123,
    kCampoCupomOriginal = 126,
    kCampoNascimento = 139,
    kCampoOcorrencia = 156,
    kCampoDataInicial = 162,
    kCampoCidade = 192,
    kCampoEstado = 193,
    kCampoNome = 194,
    kCampoTipoDocumento = 205,
    kCampoEscopo = 206,
    kCampoLoja = 207,
    kCampoPdv = 208,
    kCampoMae = 209,
    kCampoRamal = 210,
    kCampoDddComercial = 211,
    kCampoTelefoneComercial = 212,
    kCampoRamalComercial = 213,
    kCampoOrgaoRg = 214,
    kCampoUfRg = 215,
    kCampoDataRg = 216,
    kCampoMatriculaOperador = 217,
    kCampoMatriculaConferente = 218,
    kCampoSexo = 219,
    kCampoValorMilhas = 220,
    kCampoValorVista = 221,
    kCampoJuros = 222,
    kCampoAutorizador = 223,
    kCampoTipoVenda = 224,
    kCampoConvenio = 225,
    kCampoDataCupom = 226,
    kCampoHoraCupom = 227,
    kCampoDocumentoPagamento = 230,
    kCampoCodigoMilhas1 = 234,
    kCampoValorMilhas1 = 235,
    kCampoCodigoMilhas2 = 236,
    kCampoValorMilhas2 = 237,
    kCampoTipoCodigoExterno = 247,
    kCampoCodigoExterno = 248,
    kCampoAcumulaMilhas = 276,
    kCampoCodigoConsulta = 277,
    kCampoCartaoTerceiro = 278,
    kCampoFinanciado = 286,
    kCampoChequeEntrada = 287,
};

// The [EMS] switches (read at each EMS menu option) and the flags of the flows; members
// keep their addresses, the flow records point at them.
struct EstadoEMS {
    // Sent as a field of the queries and of the generic authorisation, and read again when the
    // reply comes: 'V' shows the long X text on the display, 'S' hands it over as result 564, and
    // with another value, such as the initial 'I', the X text is not delivered.
    char tipoSaida = 'I';
    // From here to vendaRotativo the values come from the configuration through kChaves. Step
    // records hold the addresses of these members as their conditions, so a step is decided by the
    // value at the time it runs.
    int32_t coletaValorEntrada = 0;
    int32_t coletaValorMilhas = 0;
    int32_t coletaValorAVista = 0;
    int32_t coletaCodigoExterno = 0;
    int32_t coletaCodigoMilhas1 = 0;
    int32_t coletaValorMilhas1 = 0;
    int32_t coletaCodigoMilhas2 = 0;
    int32_t coletaValorMilhas2 = 0;
    int32_t coletaFormaPagamento = 0;
    int32_t vendaRotativo = 0;
    // Set by DefineVendaAVistaEMS for a cash payment; it enables the question about accumulating
    // miles in autorizacaoFinal.
    int32_t perguntaMilhas = 0;
    // Set when there is a down payment, either typed as a non-zero amount or made equal to the
    // sale by DefineVendaAVistaEMS. It enables the step that asks for the number of the down
    // payment's cheque.
    int32_t chequeEntrada = 0;
    // Set once ValidaParcelasEMS accepts a count. It sends autorizacaoFinal through
    // autorizacaoCheques before the request is built.
    int32_t listaCheques = 0;
    // Picks the cancellation code in ExecutaCancelamentoVendaEMS: "11" for a card sale, "12" for
    // the other means.
    int32_t vendaCartao = 0;
    int32_t inclusao = 0;
};
// One instance for the whole module, because the step tables store pointers into it. It has to be
// changed in place and never replaced by another object.
EstadoEMS estado;

struct ChaveEMS {
    const char* chave;
    int32_t EstadoEMS::*membro;
};
// Each entry ties a key of the [EMS] section to the member that receives it, and
// CarregaConfiguracaoEMS loops over the table. A new switch needs a member and an entry here;
// without the entry it keeps its initial 0.
constexpr ChaveEMS kChaves[] = {
    {"ColetaValorEntrada", &EstadoEMS::coletaValorEntrada},
    {"ColetaValorMilhas", &EstadoEMS::coletaValorMilhas},
    {"ColetaValorAVista", &EstadoEMS::coletaValorAVista},
    {"ColetaCodigoExterno", &EstadoEMS::coletaCodigoExterno},
    {"ColetaCodigoMilhasDiferenciadas1", &EstadoEMS::coletaCodigoMilhas1},
    {"ColetaValorMilhasDiferenciadas1", &EstadoEMS::coletaValorMilhas1},
    {"ColetaCodigoMilhasDiferenciadas2", &EstadoEMS::coletaCodigoMilhas2},
    {"ColetaValorMilhasDiferenciadas2", &EstadoEMS::coletaValorMilhas2},
    {"ColetaFormaPagamento", &EstadoEMS::coletaFormaPagamento},
    {"VendaRotativoHabilitada", &EstadoEMS::vendaRotativo},
};

// Both the instalment payment's switches: the payment form goes in its request.
int32_t FormaPagamentoNaRequisicao() {
    return estado.vendaRotativo && estado.coletaFormaPagamento;
}

void ReiniciaEstadoEMS() {
    // The assignment overwrites the same object, so the addresses kept by the step records stay
    // valid. It also returns the configuration switches to 0 and the output type to 'I', so
    // CarregaConfiguracaoEMS has to run again before a flow that depends on them.
    estado = EstadoEMS{};
}

// The call's {TipoSaidaConsultaEMS=}.
void InterpretaParametrosEMS(const char* parametros) {
    if (!parametros) return;
    // DefineTipoSaidaConsultaEMS keeps the first character alone, so this small buffer is enough
    // for the parameter.
    char valor[16] = {};
    if (ObtemParametro(parametros, "TipoSaidaConsultaEMS", valor, sizeof valor, '{', '}', 0))
        DefineTipoSaidaConsultaEMS(valor);
}

const char* TipoSaida() {
    // The buffer is static so that the pointer outlives the call. Each call rewrites it from
    // estado, so the text is to be consumed at once and not kept across a change of the output
    // type.
    static char t[2];
    t[0] = estado.tipoSaida;
    t[1] = 0;
    return t;
}

// ---- Request pieces ----

// The pieces of one data block, fixed-width, one after the other in one field.
class BlocoEMS {
  public:
    // The block writes straight into the writer it is given, which must outlive it. Until Fim
    // closes the field, other fields must not be written through the same writer, or they would
    // land inside the block.
    explicit BlocoEMS(EscritorCampos& e) : e_(e) {}
    // Right-aligned, '0'-filled (the first largura characters of a longer text).
    BlocoEMS& D(const char* t, int32_t largura) { return Alinhado(t, largura, Modo::Direita); }
    // Reads the slot and pads it like a text. A slot left empty still takes its full width, which
    // keeps the pieces after it at their fixed positions: width 4 gives "0000".
    BlocoEMS& D(int32_t slot, int32_t largura) { return D(ObtemCampo(slot), largura); }
    // The last largura characters, right-aligned.
    BlocoEMS& F(const char* t, int32_t largura) { return Alinhado(t, largura, Modo::Final); }
    // Left-aligned, blank-filled.
    BlocoEMS& E(const char* t, int32_t largura) { return Alinhado(t, largura, Modo::Esquerda); }
    BlocoEMS& E(int32_t slot, int32_t largura) { return E(ObtemCampo(slot), largura); }
    BlocoEMS& Zeros(int32_t n) { return D("", n); }
    BlocoEMS& T(const char* t) {
        // The text goes at its own length, without padding, so the position of the pieces after it
        // depends on that length. It suits constants and values whose length the collecting step
        // already fixes, such as the CPF of 11 characters.
        const std::size_t n = std::strlen(CampoOuVazio(t));
        e_.P(CampoOuVazio(t), n);
        escritos_ += static_cast<int32_t>(n);
        return *this;
    }
    BlocoEMS& T(int32_t slot) { return T(ObtemCampo(slot)); }
    // A date typed DDMMAAAA as AAAAMMDD; "00000000" when the slot does not hold 8 characters.
    BlocoEMS& Data(int32_t slot) {
        // Only the length is checked here; whether the date exists is left to the validator of the
        // collecting step. For example "31012030" is written as "20300131", and a date that was
        // skipped goes as eight zeros, so the piece is 8 characters wide either way.
        const char* d = ObtemCampo(slot);
        char saida[9] = "00000000";
        if (d && std::strlen(d) == 8) ConverteDataDDMMAAAAParaAAAAMMDD(saida, d);
        return T(saida);
    }
    // The sale's coupon (last 7), date, time and the operator's registration.
    BlocoEMS& Contexto() {
        // Adds 27 characters in all (7 + 8 + 6 + 6). The coupon uses F and not D because its final
        // digits are the ones to keep: "123456789" goes as "3456789".
        const DadosVenda& v = DadosVendaAtual();
        return F(v.NumeroCupon, 7).D(v.DataPdv, 8).D(v.Horario, 6).D(ObtemMatriculaOperador(), 6);
    }
    // Bytes written so far in this block.
    int32_t Escritos() const { return escritos_; }
    // Closes the field that the pieces formed. It must come after the last piece and before the
    // writer's length is used to send the request.
    void Fim() { e_.Fim(); }

  private:
    // Direita keeps the start of a text that is too long and Final keeps its end; both fill on the
    // left. Esquerda fills with blanks on the right.
    enum class Modo { Direita, Final, Esquerda };
    BlocoEMS& Alinhado(const char* t, int32_t largura, Modo modo) {
        // A width outside 1 to 64 writes nothing and counts nothing, which would shift each piece
        // after it. The widest piece used in this module is 60, so a wider one needs a larger
        // buffer first.
        char pedaco[64];
        if (largura <= 0 || largura > static_cast<int32_t>(sizeof pedaco)) return *this;
        // The copy helpers take the address of this pointer and may move it, so the piece is
        // written from pedaco, its start, and not from p.
        char* p = pedaco;
        const char* texto = CampoOuVazio(t);
        if (modo == Modo::Esquerda)
            CopiaCampoAlinhadoEsquerda(&p, texto, largura);
        else if (modo == Modo::Final)
            CopiaCampoFinalAlinhadoDireita(&p, texto, largura);
        else
            CopiaCampoAlinhadoDireita(&p, texto, largura);
        e_.P(pedaco, static_cast<std::size_t>(largura));
        escritos_ += largura;
        ApagaBufferSeguro(pedaco, sizeof pedaco); // card numbers pass here too
        return *this;
    }
    EscritorCampos& e_;
    // Counts the bytes of the open block, so that the position of a card number inside it can be
    // worked out before the block is closed.
    int32_t escritos_ = 0;
};

// A date field typed DDMMAAAA, sent as AAAAMMDD.
void CampoData(EscritorCampos& e, int32_t slot) {
    // The date becomes a field by itself, not a piece of a larger block, and takes 8 characters
    // even when the slot is empty.
    BlocoEMS b(e);
    b.Data(slot).Fim();
}

// "36", the ADM field.
EscritorCampos& Cabecalho(EscritorCampos& e) {
    return e.Texto("36").Adm();
}

// ---- The exchange ----

struct RespostaEMS {
    // The tem flags tell a record that came empty from one that did not come. TrocaMensagemEMS
    // tests temZ, so an approval with an empty Z record still counts as having one.
    std::string z, display, h, x;
    bool temZ = false, temDisplay = false, temH = false, temX = false;
};

// Walks the records of the reply and keeps one text of each kind. When a kind repeats, the last
// one wins; D and M share the display text, so the later of the two is shown. The texts are copies
// and do not depend on the reply buffer afterwards.
RespostaEMS LeResposta(int32_t tamanho) {
    RespostaEMS r;
    PercorreRegistrosResposta(tamanho, [&](const RegistroServicoBruto& s) {
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        // Extended records are taken first and leave the callback, so their code byte is not
        // mistaken for one of the codes in the switch below. That byte counts towards the 1024
        // characters kept.
        if (s.estendido) {
            // The text is every byte after the length, the code byte included.
            std::string t(1, static_cast<char>(s.codigoReal));
            t.append(d);
            r.x = t.substr(0, kMaximoX);
            r.temX = true;
            return;
        }
        switch (s.codigo) {
        case 'Z':
            r.z.assign(d.substr(0, kMaximoZ));
            r.temZ = true;
            break;
        case 'D':
        case 'M': {
            // In an M record '@' marks a line break, while a D record is shown as it came. The
            // exchange is one character for one, so cutting before it does not change the length.
            std::string t(d.substr(0, kMaximoDisplay));
            if (s.codigo == 'M') std::replace(t.begin(), t.end(), '@', '\n');
            r.display = std::move(t);
            r.temDisplay = true;
            break;
        }
        case 'H':
            r.h.assign(d.substr(0, kMaximoH));
            r.temH = true;
            break;
        default:
            break;
        }
    });
    return r;
}

// Sends the request of tamanho bytes and reads the EMS reply: 0, the reply code, -2, -5,
// -30 (no pending record on disk: nothing of the approval handed) or -100 (request refused).
int32_t TrocaMensagemEMS(int32_t requisicao, uint16_t palavra, const char* codigoComprovante,
                         int32_t tamanho) {
    // Drives the differences below: the first argument of the exchange, the erasing of the pending
    // request, the need for Z and a receipt, and the pending record on disk.
    const bool consulta = requisicao == kRequisicaoConsulta;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(consulta ? 0 : 1, requisicao, palavra, tamanho, &codigo, 1);
    // Tested before n, so a refused request gives -100 whatever length came back, and -5 is left
    // for an exchange that brought no reply.
    if (RequisicaoRecusada()) return -100;
    if (n < 1) return -5;
    Comprovante* c = ComprovanteNavro();
    int32_t vias = 0;
    if (c) {
        // The receipt object is shared with other operations, so it is emptied before loading.
        // Otherwise copies from an earlier operation could be delivered with this one.
        ComprovanteLimpa(c);
        vias = ComprovanteCarregaResposta(c, codigoComprovante, 1, 2, RespostaNavro(), n, 0);
    }
    const RespostaEMS r = LeResposta(n);
    // A non-zero reply code ends the operation here: its message is shown and the code itself is
    // returned. None of the texts, fields or receipt copies of the reply are handed over.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        if (!consulta) ApagaRequisicaoPendente(); // answered: nothing to undo
        return codigo;
    }
    // True only with a receipt object, at least one copy loaded and a customer copy among them. A
    // query may go without it; for the other requests a zero reply code is not enough, and without
    // a receipt or a Z record the result is -5.
    const bool comprovante = c && vias > 0 && ComprovanteObtemVia(c, kViaCliente);
    if (!consulta && (!r.temZ || !comprovante)) {
        // The unanswered request stays: it is undone.
        ExibeMensagemResposta(codigo, nullptr, -1);
        return -5;
    }
    // From here on order matters. The record goes to disk before the first text, field or receipt
    // is handed over, and Conclui comes last. A delivery that is refused returns -2 before Conclui
    // is reached. Queries skip Grava, as they leave nothing to complete or undo.
    GuardaPendenteTerminal pendente(requisicao);
    if (!consulta &&
        pendente.Grava(kServicoEMS, r.z.data(), static_cast<int32_t>(r.z.size()), 0) != 0) {
        TraceTexto("TrocaMensagemEMS", "Pendente", "nao gravado");
        return -30;
    }
    // The text is delivered according to the output type sent in the request. With 'V' the '@'
    // marks become line breaks for the display; with 'S' the text goes unchanged, and a non-zero
    // answer from the receiver ends the operation with -2.
    if (r.temX) {
        if (estado.tipoSaida == 'V') {
            std::string t = r.x;
            std::replace(t.begin(), t.end(), '@', '\n');
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, t.c_str(), nullptr);
        } else if (estado.tipoSaida == 'S' &&
                   RecebeResultado(kResultadoTextoConsulta, r.x.c_str()) != 0) {
            return -2;
        }
    }
    if (r.temH && !EntregaCamposHAprovacao(r.h, false)) return -2;
    if (r.temDisplay) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, r.display.c_str(), nullptr);
    // Only a query can leave here, since the other requests without a receipt already returned -5
    // above.
    if (!comprovante) return 0;
    if (ComprovanteEntregaVias(c, kViaCliente, 0) != 0 ||
        ComprovanteEntregaVias(c, kViaEstabelecimento, 0) != 0 ||
        RecebeResultadoComServidor(r.z.c_str()) != 0)
        return -2;
    // Reached after both copies and the Z text have been accepted, so a receipt whose delivery was
    // interrupted is not kept for reprinting. The customer copy is the one kept.
    ComprovanteGuardaReimpressao(c, kViaCliente);
    pendente.Conclui();
    return 0;
}

// The request written; its exchange (a request that did not fit: -100, nothing sent).
int32_t Envia(const EscritorCampos& e, int32_t requisicao, uint16_t palavra) {
    // The writer remembers that a piece did not fit, so the builders can chain their fields
    // without testing each one; this single test stops a cut request from being sent.
    if (e.Excedida()) return -100;
    return TrocaMensagemEMS(requisicao, palavra, "00", e.Tamanho());
}

// ---- Queries and registrations ----

// "02" + CPF when it was typed, else "01" + the card number; the card number's offset in
// the request (0 for a CPF).
uint16_t Identificacao(EscritorCampos& e, BlocoEMS& b, const char* cpf, const char* cartao) {
    // A typed CPF wins over the card number. For a card the position is taken before the number is
    // written, so it points at the first digit: with 20 characters in the writer and "001" and
    // "01" in the block, it is 25.
    if (CampoPreenchido(kCampoCpf)) {
        b.T(cpf).T(kCampoCpf);
        return 0;
    }
    b.T(cartao);
    const auto palavra = static_cast<uint16_t>(e.Tamanho() + b.Escritos());
    b.T(kCampoCartao);
    return palavra;
}

// Operation 04: the identification, then a date and one more slot when given.
int32_t Consulta04(const char* operacao, const char* cpf, const char* cartao, int32_t data = -1,
                   int32_t extra = -1) {
    // Declared before the writer and kept to the end of the function, so its destructor runs after
    // the exchange and on each return path. The other request builders follow the same pattern.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36").Texto("04").Texto(TipoSaida());
    BlocoEMS b(e);
    b.T(operacao);
    const uint16_t palavra = Identificacao(e, b, cpf, cartao);
    // Slots are numbered from 0, so -1 stands for a piece that the operation does not have. Such a
    // piece is left out altogether and not filled with zeros.
    if (data >= 0) b.Data(data);
    if (extra >= 0) b.T(extra);
    b.Fim();
    return Envia(e, kRequisicaoConsulta, palavra);
}

int32_t ExecutaConsultaParcelaEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36").Texto("01").Texto(TipoSaida());
    // The request carries no card number, so the position passed along is 0.
    e.Campo(kCampoTipoDocumento).Campo(kCampoDocumentoPagamento);
    return Envia(e, kRequisicaoConsulta, 0);
}

int32_t ExecutaConsultaExtratoEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36");
    // The identification is a field of its own here, not a piece of a block, and the operation
    // code changes with it: "03" for a CPF, "02" for a card. The card's position is read from the
    // writer after Cartao has written it.
    if (CampoPreenchido(kCampoCpf)) {
        e.Texto("03").Texto(TipoSaida()).Campo(kCampoCpf);
        return Envia(e, kRequisicaoConsulta, 0);
    }
    e.Texto("02").Texto(TipoSaida()).Cartao();
    return Envia(e, kRequisicaoConsulta, e.Palavra());
}

int32_t ExecutaConsultaMilhasEMS(PassoFluxo*) {
    // The three-digit operation comes first, then the code for a CPF and the code for a card. By
    // CPF the block is "001", "02" and the 11 digits, 16 characters in all.
    return Consulta04("001", "02", "01");
}
int32_t ExecutaConsultaMiniExtratoEMS(PassoFluxo*) {
    // The start date may be skipped when it is collected, and then goes as eight zeros. The scope
    // is the menu's value, 0 or 1.
    return Consulta04("002", "04", "03", kCampoDataInicial, kCampoEscopo);
}
int32_t ExecutaConsultaComposicaoFaturaEMS(PassoFluxo*) {
    return Consulta04("010", "08", "07", kCampoVencimento);
}

int32_t ExecutaRegistroOcorrenciaEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36").Texto("04").Texto(TipoSaida());
    BlocoEMS b(e);
    // A fixed block of 20 characters: 3 + 2 + 1 + 7 + 7. The occurrence and the coupon are filled
    // with zeros on the left, so coupon "123" goes as "0000123".
    b.T("001").T("09").T("P").D(kCampoOcorrencia, 7).D(kCampoCupomOriginal, 7).Fim();
    return Envia(e, kRequisicaoConsulta, 0);
}

int32_t ExecutaRegistroCancOcorrenciaEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36").Texto("04").Texto(TipoSaida());
    BlocoEMS b(e);
    // Date, store, point of sale and coupon identify the occurrence to cancel; with the two codes
    // in front the block has 25 characters (3 + 2 + 8 + 3 + 2 + 7).
    b.T("001").T("10").Data(kCampoData).D(kCampoLoja, 3).D(kCampoPdv, 2);
    b.D(kCampoCupomOriginal, 7).Fim();
    return Envia(e, kRequisicaoConsulta, 0);
}

int32_t ExecutaConsultaCadastroEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36").Texto("05").Texto(TipoSaida());
    BlocoEMS b(e);
    b.T("005");
    const uint16_t palavra = Identificacao(e, b, "02", "01");
    b.Fim();
    return Envia(e, kRequisicaoConsulta, palavra);
}

int32_t CadastraClienteEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36").Texto("05").Texto(TipoSaida());
    BlocoEMS b(e);
    // One builder serves both registration flows. The last code is "1" for a new customer and "2"
    // for a change, as set by MarcaInclusaoClienteEMS or MarcaAlteracaoClienteEMS at the head of
    // the flow.
    b.T("003").T("05").T(estado.inclusao ? "1" : "2");
    const char* sexo = ObtemCampo(kCampoSexo);
    // Text goes left-aligned with blanks and numbers right-aligned with zeros. The whole block has
    // 413 characters, and the phone steps that may be switched off still occupy their width as
    // zeros, so a change to one width moves all that follows it.
    b.E(kCampoNome, 60).D(kCampoCpf, 11).E(kCampoRg, 14).E(kCampoOrgaoRg, 9).E(kCampoUfRg, 2);
    b.Data(kCampoDataRg).Data(kCampoNascimento);
    // The menu stores 1 for "F"; 0, and also an empty slot, gives "M".
    b.E(sexo && ConverteTextoParaInt(sexo) == 1 ? "F" : "M", 1);
    b.E(kCampoMae, 60).E(kCampoEndereco, 60).E(kCampoBairro, 20).E(kCampoCidade, 40);
    b.E(kCampoEstado, 2).D(kCampoCep, 8).D(kCampoDdd, 4).D(kCampoTelefone, 8);
    b.D(kCampoRamal, 4).D(kCampoDddComercial, 4).D(kCampoTelefoneComercial, 8);
    b.D(kCampoRamalComercial, 4).D(kCampoMatriculaOperador, 6).E("", 30);
    b.D(kCampoMatriculaConferente, 6).E("", 30).Fim();
    return Envia(e, kRequisicaoConsulta, 0);
}

// ---- Sales and cancellations ----

void MilhasDiferenciadas(BlocoEMS& b) {
    // Always 22 characters (2 + 9 + 2 + 9). When the collection of these values is switched off
    // the slots are empty and go as zeros, so the callers need no test of the switches.
    b.D(kCampoCodigoMilhas1, 2).D(kCampoValorMilhas1, 9);
    b.D(kCampoCodigoMilhas2, 2).D(kCampoValorMilhas2, 9);
}

int32_t ExecutaVendaCartaoEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("1").Texto("36").Texto("01").Campo(kCampoForma).Cartao();
    // The position must be read right after Cartao has written the card and before further fields
    // are added.
    const uint16_t palavra = e.Palavra();
    e.CampoDigitos(kCampoValor);
    // In a cash sale the instalments are not asked, so "0" holds their place. The expiry date
    // below is different: when it is empty the field is left out, not sent blank.
    e.Texto(CampoPreenchido(kCampoParcelas) ? ObtemCampo(kCampoParcelas) : "0");
    if (CampoPreenchido(kCampoValidade)) e.Campo(kCampoValidade);
    BlocoEMS b(e);
    // The block has 173 characters whatever was collected, as each piece has a fixed width. The
    // runs of zeros hold positions that this sale does not fill and cannot be dropped without
    // moving the pieces after them.
    b.Zeros(4).D(kCampoJuros, 7).D(kCampoEntrada, 12).Contexto();
    b.D(kCampoTipoCodigoExterno, 1).D(kCampoCodigoExterno, 10).Zeros(19);
    b.D(kCampoValorMilhas, 12).D(kCampoTipoVenda, 1).D(kCampoAutorizador, 6);
    b.D(kCampoConvenio, 1).Zeros(7);
    MilhasDiferenciadas(b);
    b.D(kCampoValorVista, 12).Zeros(12).T("0").Data(kCampoPrimeiraParcela);
    b.Zeros(3).Zeros(7).Zeros(1).Fim();
    return Envia(e, kRequisicaoVenda, palavra);
}

int32_t ExecutaVendaOutrosMeiosEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("1").Texto("36").Texto("02").Cartao();
    const uint16_t palavra = e.Palavra();
    e.CampoDigitos(kCampoValor);
    if (CampoPreenchido(kCampoValidade)) e.Campo(kCampoValidade);
    BlocoEMS b(e);
    // The same idea as the card sale's block with fewer pieces: 87 characters, ending in the
    // payment form as two digits, so form 3 goes as "03".
    b.Zeros(4).Contexto().Zeros(8);
    MilhasDiferenciadas(b);
    b.D(kCampoValorMilhas, 12).Zeros(12).D(kCampoForma, 2).Fim();
    return Envia(e, kRequisicaoVenda, palavra);
}

int32_t ExecutaAutorizacaoGenericaEMS(PassoFluxo*) {
    // Instalments need a financed amount, yet the step that collects it accepts an empty value.
    // The pair is therefore checked here, before anything is written, and the operator sees the
    // message before -41 is returned.
    if (CampoPreenchido(kCampoParcelas) && !CampoPreenchido(kCampoFinanciado)) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(2), nullptr);
        return -41;
    }
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("1").Texto("36").Texto("03").Texto("001").Texto("01");
    e.Texto(TipoSaida());
    BlocoEMS b(e);
    b.Zeros(16).D(kCampoFinanciado, 12);
    b.D(CampoPreenchido(kCampoParcelas) ? ObtemCampo(kCampoParcelas) : "00", 2);
    b.D(kCampoJuros, 7).D(kCampoEntrada, 12).Contexto().Zeros(17);
    b.D(kCampoEntrada, 12).D(kCampoAcumulaMilhas, 1).D(kCampoValorMilhas, 12);
    b.D(kCampoTipoVenda, 1).D(kCampoAutorizador, 6);
    // The third party's card comes after 125 characters of the block, so its position is the
    // writer's length plus 125. Without that card the position is 0, but the 16 zeros still go, to
    // keep the layout.
    const uint16_t palavra = CampoPreenchido(kCampoCartaoTerceiro)
                                 ? static_cast<uint16_t>(e.Tamanho() + b.Escritos())
                                 : 0;
    b.D(kCampoCartaoTerceiro, 16);
    MilhasDiferenciadas(b);
    b.Zeros(16).T("0").Data(kCampoPrimeiraParcela).Zeros(3).Zeros(7).Zeros(1);
    b.D(kCampoCpf, 11).Zeros(6).D(kCampoBanco, 4).D(kCampoAgencia, 5).D(kCampoConta, 10);
    b.D(kCampoCodigoConsulta, 10).Zeros(5).D(kCampoChequeEntrada, 6);
    // Adds 6 characters for each cheque collected, after the 256 fixed ones: three cheques make
    // 274. The limit keeps the index inside the cheque table even if the count has moved past it,
    // and without cheques nothing is added.
    for (int32_t i = 0; i < std::min(IndiceCheque(), kMaximoCheques); ++i)
        b.D(RegistroCheque(i, ChequeNumero), 6);
    b.Fim();
    return Envia(e, kRequisicaoVenda, palavra);
}

int32_t ExecutaCancelamentoAutorizacaoEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("1").Texto("36").Texto("03").Texto("002").Texto("02");
    e.Texto(TipoSaida());
    BlocoEMS b(e);
    b.D(kCampoDocumento, 9);
    // The card starts 9 characters into the block, right after the document number. The flow
    // collects either a card or a CPF; the one not collected goes as zeros and, for a CPF, the
    // position is 0.
    const uint16_t palavra =
        CampoPreenchido(kCampoCartao) ? static_cast<uint16_t>(e.Tamanho() + b.Escritos()) : 0;
    b.D(kCampoCartao, 16).D(kCampoValorCancelamento, 12).D(kCampoCpf, 11).Contexto();
    b.Zeros(30).Fim();
    return Envia(e, kRequisicaoVenda, palavra);
}

int32_t ExecutaCancelamentoVendaEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("1").Texto("36").Texto(estado.vendaCartao ? "11" : "12").Cartao();
    const uint16_t palavra = e.Palavra();
    e.CampoDigitos(kCampoValorCancelamento).Campo(kCampoDocumento);
    CampoData(e, kCampoData);
    BlocoEMS b(e);
    // The coupon is left-aligned here, unlike in the occurrence requests: "123" goes as "123" and
    // four blanks, not as "0000123".
    b.Zeros(4).E(kCampoCupomOriginal, 7).Data(kCampoDataCupom).D(kCampoHoraCupom, 6);
    b.D(ObtemMatriculaOperador(), 6).Zeros(30).Fim();
    return Envia(e, kRequisicaoVenda, palavra);
}

// "%2.2d" of a slot's number.
std::string DoisDigitos(int32_t slot) {
    // A value of 4 gives "04" and 11 stays "11". The buffer holds the longest 32-bit number with
    // its sign. The result is a temporary string, so callers use its c_str within the same
    // expression.
    char t[16];
    std::snprintf(t, sizeof t, "%2.2d",
                  static_cast<int>(ConverteTextoParaInt(CampoOuVazio(ObtemCampo(slot)))));
    return t;
}

int32_t PagaParcelaEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36").CampoDigitos(kCampoValor);
    e.Texto(DoisDigitos(kCampoTipoDocumento).c_str()).Campo(kCampoDocumentoPagamento);
    // The field is present in both cases: "00" tells that the form was not asked or is not to be
    // sent, which keeps the number of fields constant.
    e.Texto(FormaPagamentoNaRequisicao() ? DoisDigitos(kCampoForma).c_str() : "00");
    // This request and its cancellation do not pass through Envia, so each makes its own test for
    // a request that did not fit.
    if (e.Excedida()) return -100;
    return EnviaRecebeRetornaTotais(kRequisicaoPagamento, 0, e.Tamanho(), "9900",
                                    TextoMensagem(117), nullptr);
}

int32_t CancelaPagamentoParcelaEMS(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e).Texto("36").CampoDigitos(kCampoValorCancelamento);
    // The document type goes as the slot holds it, without the two-digit format used by
    // PagaParcelaEMS. The payment's document and the number of the original transaction are
    // separate slots, and both are sent.
    e.Campo(kCampoTipoDocumento).Campo(kCampoDocumentoPagamento).Campo(kCampoDocumento);
    CampoData(e, kCampoData);
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    return EnviaRecebeTransacao(110, 3, kRequisicaoCancelamentoPagamento, 0, e.Tamanho(),
                                &tamanhoResposta, "03", "9900", TextoMensagem(1446), nullptr);
}

// ---- Step functions ----

int32_t ValidaParcelasEMS(PassoFluxo* passo) {
    const char* t = ObtemCampo(passo->IndiceCampo);
    // An empty text or one with a character that is not a digit counts as 0, falls outside the
    // range below and makes the step repeat after its message.
    const int32_t n = t && *t && TextoSoDigitos(t) ? ConverteTextoParaInt(t) : 0;
    // One cheque is kept per instalment, and the cheque table holds 25.
    if (n >= 1 && n <= kMaximoCheques) {
        estado.listaCheques = 1;
        return RET_PROXIMO;
    }
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(113), nullptr);
    return RET_REPETE;
}

int32_t ValidaEntradaEMS(PassoFluxo* passo) {
    const char* t = ObtemCampo(passo->IndiceCampo);
    // Only a non-zero amount turns the flag on, and an amount of zero does not turn it off. The
    // step never refuses the value; it goes on in each case.
    if (t && TextoParaInt64(t) != 0) estado.chequeEntrada = 1;
    return RET_PROXIMO;
}

int32_t DefineVendaAVistaEMS(PassoFluxo*) {
    // A cash sale is treated as a down payment of the whole amount: for a sale of 15000 the down
    // payment slot receives 15000 as well. The miles question and the down payment's cheque are
    // thereby enabled in autorizacaoFinal, and a failure to store the amount ends with -4.
    estado.perguntaMilhas = 1;
    if (ArmazenaCampo(kCampoEntrada, CampoOuVazio(ObtemCampo(kCampoValor))) != 0) return -4;
    estado.chequeEntrada = 1;
    return RET_PROXIMO;
}

int32_t MarcaVendaCartaoEMS(PassoFluxo*) {
    // Runs as the first step of the cancellation flow and has to precede the shared steps, which
    // no longer know which option was chosen.
    estado.vendaCartao = 1;
    return RET_PROXIMO;
}
int32_t MarcaVendaOutrosMeiosEMS(PassoFluxo*) {
    estado.vendaCartao = 0;
    return RET_PROXIMO;
}
int32_t MarcaInclusaoClienteEMS(PassoFluxo*) {
    estado.inclusao = 1;
    return RET_PROXIMO;
}
int32_t MarcaAlteracaoClienteEMS(PassoFluxo*) {
    estado.inclusao = 0;
    return RET_PROXIMO;
}

// ---- Flows ----

int32_t* RedeEMS() {
    return FlagRede("HabilitaRedeEMS");
}
int32_t* Telefone() {
    // Returns the address and not the value, so the registration steps that hold it follow the
    // directive as it stands when they run.
    return &DiretivasColeta().HabilitaColetaTelefone;
}

constexpr PassoFluxo Leitura() {
    return Coleta(0, kCampoTrilha, -1, 0, 39, nullptr, nullptr);
}
constexpr PassoFluxo CartaoDigitado() {
    // The number must have exactly 16 digits and pass ValidaNumeroCartao before the flow
    // continues.
    return Coleta(114, kCampoCartao, 512, 16, 16, nullptr, ValidaNumeroCartao);
}
constexpr PassoFluxo CpfDigitado() {
    return Coleta(115, kCampoCpf, 502, 11, 11, nullptr, nullptr);
}
constexpr PassoFluxo MenuEntrada() {
    return Menu(9490, 0, nullptr, 1, 1);
}
constexpr PassoFluxo Magnetico(PassoFluxo* alvo) {
    return Opcao(105, 3114, -1, nullptr, nullptr, alvo);
}
constexpr PassoFluxo Digitado(PassoFluxo* alvo) {
    return Opcao(108, 3115, -1, nullptr, nullptr, alvo);
}
constexpr PassoFluxo ViaCpf(PassoFluxo* alvo) {
    return Opcao(109, 3116, -1, nullptr, nullptr, alvo);
}
// The end of a menu, and the refusal reached when it is left without a valid option.
#define FIM_MENU_EMS FimMenu(), Final(ExibeTrnNaoHabilitada)

// The differentiated miles of the sales and the generic authorisation.
#define MILHAS_DIFERENCIADAS(tipoCodigo2, tipoValor2)                                              \
    Coleta(9549, kCampoCodigoMilhas1, 578, 0, 2, &estado.coletaCodigoMilhas1, nullptr),            \
        Coleta(9550, kCampoValorMilhas1, 579, 0, 9, &estado.coletaValorMilhas1, nullptr),          \
        Coleta(9551, kCampoCodigoMilhas2, tipoCodigo2, 0, 2, &estado.coletaCodigoMilhas2,          \
               nullptr),                                                                           \
        Coleta(9552, kCampoValorMilhas2, tipoValor2, 0, 9, &estado.coletaValorMilhas2, nullptr)

// Both steps depend on the same switch, so the type and the code are asked together or not at all.
#define CODIGO_EXTERNO                                                                             \
    Coleta(9554, kCampoTipoCodigoExterno, 582, 0, 1, &estado.coletaCodigoExterno, nullptr),        \
        Coleta(9555, kCampoCodigoExterno, 583, 0, 10, &estado.coletaCodigoExterno, nullptr)

// The main payment form's eleven options (value = the form), all to alvo.
#define FORMAS_PRINCIPAIS(alvo)                                                                    \
    Opcao(9532, 3131, 1, nullptr, nullptr, alvo), Opcao(9533, 3132, 2, nullptr, nullptr, alvo),    \
        Opcao(9534, 3133, 3, nullptr, nullptr, alvo),                                              \
        Opcao(9535, 3134, 4, nullptr, nullptr, alvo),                                              \
        Opcao(9536, 3135, 5, nullptr, nullptr, alvo),                                              \
        Opcao(9537, 3136, 6, nullptr, nullptr, alvo),                                              \
        Opcao(9538, 3137, 7, nullptr, nullptr, alvo),                                              \
        Opcao(9539, 3138, 8, nullptr, nullptr, alvo),                                              \
        Opcao(9540, 3139, 9, nullptr, nullptr, alvo),                                              \
        Opcao(9541, 3140, 10, nullptr, nullptr, alvo),                                             \
        Opcao(9542, 3141, 11, nullptr, nullptr, alvo)

// The card read or typed, then the continuation: nome##Lida, nome##Digitada and the entry
// menu nome##Entrada.
#define ENTRADA_CARTAO(nome, continuacao)                                                          \
    PassoFluxo nome##Lida[] = {Rotulo(9), Leitura(), continuacao};                                 \
    PassoFluxo nome##Digitada[] = {CartaoDigitado(), continuacao};                                 \
    PassoFluxo nome##Entrada[] = {MenuEntrada(), Magnetico(nome##Lida), Digitado(nome##Digitada),  \
                                  FIM_MENU_EMS};

// Card sale.
PassoFluxo vendaCartaoFinal[] = {
    Coleta(169, kCampoEntrada, -1, 0, 13, &estado.coletaValorEntrada, nullptr),
    Coleta(9516, kCampoValorMilhas, -1, 0, 13, &estado.coletaValorMilhas, nullptr),
    Coleta(9517, kCampoValorVista, -1, 0, 13, &estado.coletaValorAVista, nullptr),
    CODIGO_EXTERNO,
    MILHAS_DIFERENCIADAS(580, 581),
    Final(ExecutaVendaCartaoEMS),
};
// The tables of a flow are written from the last step to the first, because a record takes the
// address of its target, which must already be declared. Reading the flow in the order it runs
// means going upwards.
PassoFluxo vendaCartaoParcelas[] = {
    Coleta(6, kCampoParcelas, 505, 1, 2, nullptr, ValidaNumeroPositivo),
    Coleta(259, kCampoPrimeiraParcela, -1, 0, 8, nullptr, ValidaDataFutura),
    Desvio(vendaCartaoFinal),
};
PassoFluxo vendaCartaoJuros[] = {
    Coleta(9518, kCampoJuros, 573, 1, 7, nullptr, nullptr),
    Desvio(vendaCartaoParcelas),
};
// The form chosen sets how much is asked: 1 goes straight to the final steps, 2 asks for
// instalments, and 3 asks for the interest and then joins the path of 2. What a path skips goes to
// the request as zeros.
PassoFluxo vendaCartaoPagamento[] = {
    Menu(9519, kCampoForma, nullptr, 1, 1),
    Opcao(9520, 3124, 1, nullptr, nullptr, vendaCartaoFinal),
    Opcao(9521, 3125, 2, nullptr, nullptr, vendaCartaoParcelas),
    Opcao(9522, 3126, 3, nullptr, nullptr, vendaCartaoJuros),
    FIM_MENU_EMS,
};
// Creates vendaCartaoLida, vendaCartaoDigitada and vendaCartaoEntrada. Flows enter by the last
// one, and the plain name vendaCartao stays free for the table that starts the sale.
ENTRADA_CARTAO(vendaCartao, Desvio(vendaCartaoPagamento))
PassoFluxo vendaCartaoForcada[] = {
    Coleta(9523, kCampoAutorizador, 574, 1, 6, nullptr, nullptr),
    Desvio(vendaCartaoEntrada),
};
// Type 2 asks for the authoriser's number first and then joins the same card entry as type 1, so
// the two differ only in that slot and in the type sent.
PassoFluxo vendaCartaoTipo[] = {
    Menu(9524, kCampoTipoVenda, nullptr, 1, 1),
    Opcao(9525, 3127, 1, nullptr, nullptr, vendaCartaoEntrada),
    Opcao(9526, 3128, 2, nullptr, nullptr, vendaCartaoForcada),
    FIM_MENU_EMS,
};
PassoFluxo vendaCartao[] = {
    Menu(9546, kCampoConvenio, nullptr, 1, 1),
    Opcao(9553, 3145, 0, nullptr, nullptr, vendaCartaoTipo),
    Opcao(9540, 3142, 1, nullptr, nullptr, vendaCartaoTipo),
    Opcao(9547, 3143, 2, nullptr, nullptr, vendaCartaoTipo),
    Opcao(9548, 3144, 3, nullptr, nullptr, vendaCartaoTipo),
    FIM_MENU_EMS,
};

// Other-means sale.
PassoFluxo outrosMeiosFinal[] = {
    Coleta(9516, kCampoValorMilhas, -1, 0, 13, &estado.coletaValorMilhas, nullptr),
    CODIGO_EXTERNO,
    MILHAS_DIFERENCIADAS(578, 579),
    Menu(9530, kCampoForma, nullptr, 1, 1),
    FORMAS_PRINCIPAIS(nullptr),
    FimMenu(),
    Final(ExecutaVendaOutrosMeiosEMS),
};
ENTRADA_CARTAO(outrosMeios, Desvio(outrosMeiosFinal))

// Sale menu (function 161, the payment form "EMS").
PassoFluxo menuVenda[] = {
    Menu(9513, 0, nullptr),
    Opcao(9514, 3122, -1, nullptr, nullptr, vendaCartao),
    Opcao(9515, 3123, -1, nullptr, nullptr, outrosMeiosEntrada),
    FIM_MENU_EMS,
};
// Function 161 enters here so that the switches are loaded before the menu. The payment menu entry
// uses menuVenda directly, because it is registered together with CarregaConfiguracaoEMS.
PassoFluxo vendaDespacho[] = {
    Chamada(CarregaConfiguracaoEMS),
    Desvio(menuVenda),
};

// Cancellations.
PassoFluxo cancelamentoVendaDados[] = {
    Coleta(86, kCampoDocumento, 516, 1, 14, nullptr, nullptr),
    Coleta(21, kCampoData, 515, 8, 8, nullptr, ValidaDataTransacao),
    Coleta(112, kCampoCupomOriginal, 160, 1, 7, nullptr, nullptr),
    Coleta(9543, kCampoDataCupom, 575, 8, 8, nullptr, ValidaDataTransacao),
    Coleta(9544, kCampoHoraCupom, 576, 6, 6, nullptr, ValidaHora),
    Final(ExecutaCancelamentoVendaEMS),
};
ENTRADA_CARTAO(cancelamentoVenda, Desvio(cancelamentoVendaDados))
PassoFluxo cancelamentoVenda[] = {
    Coleta(167, kCampoValorCancelamento, 146, 1, 13, nullptr, ValidaValorCampo),
    Desvio(cancelamentoVendaEntrada),
};
// The flag is set before the shared steps, which are the same for both kinds of sale; only the
// code in the request tells them apart at the end.
PassoFluxo cancelamentoVendaCartao[] = {
    Chamada(MarcaVendaCartaoEMS),
    Desvio(cancelamentoVenda),
};
PassoFluxo cancelamentoOutrosMeios[] = {
    Chamada(MarcaVendaOutrosMeiosEMS),
    Desvio(cancelamentoVenda),
};
PassoFluxo cancelamentoAutorizacaoCartao[] = {
    Coleta(114, kCampoCartao, 512, 16, 16, nullptr, nullptr),
    Final(ExecutaCancelamentoAutorizacaoEMS),
};
PassoFluxo cancelamentoAutorizacaoCpf[] = {
    Coleta(68, kCampoCpf, 557, 11, 11, nullptr, nullptr),
    Final(ExecutaCancelamentoAutorizacaoEMS),
};
// The document number may be left empty and then goes as nine zeros. The menu decides whether the
// customer is identified by CPF or by card, and both paths end in the same request builder.
PassoFluxo cancelamentoAutorizacao[] = {
    Coleta(86, kCampoDocumento, 516, 0, 9, nullptr, nullptr),
    Coleta(167, kCampoValorCancelamento, 146, 0, 13, HabilitacaoColetaValorCancelamento(), nullptr),
    Menu(9475, kCampoTipoDocumento, nullptr, 1, 1),
    Opcao(109, 3116, 4, nullptr, nullptr, cancelamentoAutorizacaoCpf),
    Opcao(9557, 3146, 5, nullptr, nullptr, cancelamentoAutorizacaoCartao),
    FIM_MENU_EMS,
};
PassoFluxo menuCancelamento[] = {
    Menu(9513, 0, nullptr),
    Opcao(9514, 3122, -1, nullptr, nullptr, cancelamentoVendaCartao),
    Opcao(9515, 3123, -1, nullptr, nullptr, cancelamentoOutrosMeios),
    Opcao(9561, 3121, 161, nullptr, CarregaConfiguracaoEMS, cancelamentoAutorizacao),
    FIM_MENU_EMS,
};

// Instalment payment and its cancellation (banking correspondent).
PassoFluxo pagamentoFinal[] = {
    Menu(9530, kCampoForma, nullptr, 1, 1),
    Opcao(9531, 3147, 0, nullptr, nullptr, nullptr),
    FORMAS_PRINCIPAIS(nullptr),
    FimMenu(),
    Final(PagaParcelaEMS),
};
// With the collection of the payment form switched on, the flow leaves for pagamentoFinal;
// otherwise it goes on to the Final step here. The form reaches the request only if vendaRotativo
// is on as well.
PassoFluxo pagamentoDocumento[] = {
    Coleta(191, kCampoDocumentoPagamento, 577, 1, 47, nullptr, nullptr),
    Desvio(pagamentoFinal, &estado.coletaFormaPagamento),
    Final(PagaParcelaEMS),
};
// Types 4 and 5, the CPF and the card, appear only with vendaRotativo on. The two tables that use
// this macro therefore begin with CarregaConfiguracaoEMS.
#define TIPOS_DOCUMENTO_PAGAMENTO(alvo)                                                            \
    Menu(9475, kCampoTipoDocumento, nullptr, 1, 1), Opcao(9476, 3101, 1, nullptr, nullptr, alvo),  \
        Opcao(109, 3116, 4, &estado.vendaRotativo, nullptr, alvo),                                 \
        Opcao(9557, 3146, 5, &estado.vendaRotativo, nullptr, alvo), FIM_MENU_EMS
PassoFluxo pagamentoParcela[] = {
    Chamada(CarregaConfiguracaoEMS),
    Coleta(170, kCampoValor, -1, 1, 13, nullptr, ValidaValorCampo),
    TIPOS_DOCUMENTO_PAGAMENTO(pagamentoDocumento),
};
PassoFluxo cancelamentoPagamentoDados[] = {
    Coleta(86, kCampoDocumentoPagamento, 577, 1, 47, nullptr, nullptr),
    Coleta(111, kCampoDocumento, 516, 0, 14, nullptr, nullptr),
    Coleta(21, kCampoData, 515, 8, 8, nullptr, nullptr),
    Final(CancelaPagamentoParcelaEMS),
};
PassoFluxo cancelamentoPagamentoParcela[] = {
    Chamada(CarregaConfiguracaoEMS),
    Coleta(167, kCampoValorCancelamento, 146, 1, 13, nullptr, ValidaValorCampo),
    TIPOS_DOCUMENTO_PAGAMENTO(cancelamentoPagamentoDados),
};

// Queries.
PassoFluxo consultaParcelaDocumento[] = {
    Coleta(191, kCampoDocumentoPagamento, 577, 1, 47, nullptr, nullptr),
    Final(ExecutaConsultaParcelaEMS),
};
// The three types share one continuation; the choice matters only as the value kept in the slot,
// which is sent ahead of the document number.
PassoFluxo consultaParcela[] = {
    Menu(9475, kCampoTipoDocumento, nullptr, 1, 1),
    Opcao(9476, 3101, 1, nullptr, nullptr, consultaParcelaDocumento),
    Opcao(9477, 3102, 2, nullptr, nullptr, consultaParcelaDocumento),
    Opcao(9478, 3103, 3, nullptr, nullptr, consultaParcelaDocumento),
    FIM_MENU_EMS,
};

// The card number or the CPF typed, then the continuation: the entry menu consulta##nome.
#define IDENTIFICACAO(nome, continuacao)                                                           \
    PassoFluxo nome##Digitada[] = {CartaoDigitado(), continuacao};                                 \
    PassoFluxo nome##Cpf[] = {CpfDigitado(), continuacao};                                         \
    PassoFluxo consulta##nome[] = {MenuEntrada(), Digitado(nome##Digitada), ViaCpf(nome##Cpf),     \
                                   FIM_MENU_EMS};

PassoFluxo extratoLida[] = {Rotulo(9), Leitura(), Final(ExecutaConsultaExtratoEMS)};
PassoFluxo extratoDigitada[] = {CartaoDigitado(), Final(ExecutaConsultaExtratoEMS)};
PassoFluxo extratoCpf[] = {CpfDigitado(), Final(ExecutaConsultaExtratoEMS)};
// Written out instead of using IDENTIFICACAO because the statement also accepts a card read by the
// device, while that macro offers typed entry only. All three paths end in one builder, which
// looks at whether the CPF slot was filled.
PassoFluxo consultaExtrato[] = {
    MenuEntrada(),      Magnetico(extratoLida), Digitado(extratoDigitada),
    ViaCpf(extratoCpf), FIM_MENU_EMS,
};
// Creates MilhasDigitada, MilhasCpf and the menu consultaMilhas. No more data is needed, so the
// continuation is the Final step itself; the queries that ask for more use a Desvio to a further
// table.
IDENTIFICACAO(Milhas, Final(ExecutaConsultaMilhasEMS))
IDENTIFICACAO(Cadastro, Final(ExecutaConsultaCadastroEMS))

PassoFluxo miniExtratoFinal[] = {
    Coleta(1317, kCampoDataInicial, 641, 0, 8, nullptr, ValidaDataTransacao),
    Menu(9491, kCampoEscopo, nullptr, 1, 1),
    Opcao(9492, 3117, 0, nullptr, nullptr, nullptr),
    Opcao(9493, 3118, 1, nullptr, nullptr, nullptr),
    FimMenu(),
    Final(ExecutaConsultaMiniExtratoEMS),
};
IDENTIFICACAO(MiniExtrato, Desvio(miniExtratoFinal))

PassoFluxo composicaoFinal[] = {
    Coleta(1319, kCampoVencimento, 600, 0, 8, nullptr, nullptr),
    Final(ExecutaConsultaComposicaoFaturaEMS),
};
IDENTIFICACAO(Composicao, Desvio(composicaoFinal))

PassoFluxo registroOcorrencia[] = {
    Coleta(206, kCampoOcorrencia, 561, 1, 7, nullptr, nullptr),
    Coleta(112, kCampoCupomOriginal, 160, 1, 7, nullptr, nullptr),
    Final(ExecutaRegistroOcorrenciaEMS),
};
// The values asked here are the key of the occurrence and match, in the same order, the pieces
// that ExecutaRegistroCancOcorrenciaEMS writes.
PassoFluxo registroCancOcorrencia[] = {
    Coleta(21, kCampoData, 515, 8, 8, nullptr, ValidaDataTransacao),
    Coleta(9494, kCampoLoja, 562, 1, 3, nullptr, nullptr),
    Coleta(9495, kCampoPdv, 563, 1, 2, nullptr, nullptr),
    Coleta(112, kCampoCupomOriginal, 160, 1, 7, nullptr, nullptr),
    Final(ExecutaRegistroCancOcorrenciaEMS),
};

// Shared by the inclusion and the change of a customer. The maximum lengths of the name and
// address steps equal the widths used by CadastraClienteEMS, so a longer limit here needs a wider
// piece there.
PassoFluxo cadastroCliente[] = {
    Coleta(9496, kCampoNome, 1134, 1, 60, nullptr, nullptr),
    Coleta(115, kCampoCpf, 502, 11, 11, nullptr, nullptr),
    Coleta(146, kCampoRg, 521, 1, 14, nullptr, nullptr),
    Coleta(9504, kCampoOrgaoRg, 566, 1, 9, nullptr, nullptr),
    Coleta(9505, kCampoUfRg, 567, 2, 2, nullptr, nullptr),
    Coleta(9506, kCampoDataRg, 568, 8, 8, nullptr, ValidaDataPassada),
    Coleta(5644, kCampoNascimento, 1051, 8, 8, nullptr, ValidaDataPassada),
    Menu(9507, kCampoSexo, nullptr, 1, 1),
    Opcao(9508, 3119, 0, nullptr, nullptr, nullptr),
    Opcao(9509, 3120, 1, nullptr, nullptr, nullptr),
    FimMenu(),
    Coleta(9497, kCampoMae, 1052, 1, 60, nullptr, nullptr),
    Coleta(90, kCampoEndereco, 550, 1, 60, nullptr, nullptr),
    Coleta(92, kCampoBairro, 556, 1, 20, nullptr, nullptr),
    Coleta(255, kCampoCidade, 1136, 1, 40, nullptr, nullptr),
    Coleta(256, kCampoEstado, 1137, 2, 2, nullptr, nullptr),
    Coleta(94, kCampoCep, 555, 8, 9, nullptr, ValidaCep),
    Coleta(9498, kCampoDdd, 523, 0, 4, nullptr, ValidaDdd),
    Coleta(9499, kCampoTelefone, 522, 1, 8, Telefone(), ValidaTelefone),
    Coleta(9500, kCampoRamal, 565, 0, 4, Telefone(), nullptr),
    Coleta(9501, kCampoDddComercial, 523, 0, 4, nullptr, ValidaDdd),
    Coleta(9502, kCampoTelefoneComercial, 522, 1, 8, Telefone(), ValidaTelefone),
    Coleta(9503, kCampoRamalComercial, 565, 0, 4, Telefone(), nullptr),
    Coleta(9510, kCampoMatriculaOperador, 569, 1, 6, nullptr, nullptr),
    Coleta(9511, kCampoMatriculaConferente, 571, 1, 6, nullptr, nullptr),
    Final(CadastraClienteEMS),
};
PassoFluxo inclusaoCliente[] = {
    Chamada(MarcaInclusaoClienteEMS),
    Desvio(cadastroCliente),
};
PassoFluxo alteracaoCliente[] = {
    Chamada(MarcaAlteracaoClienteEMS),
    Desvio(cadastroCliente),
};

// Query menu (function 160, "Consultas EMS").
PassoFluxo menuConsultas[] = {
    Menu(9480, 0, nullptr),
    Opcao(9481, 3105, -1, nullptr, nullptr, consultaParcela),
    Opcao(9482, 3106, -1, nullptr, nullptr, consultaExtrato),
    Opcao(9483, 3107, -1, nullptr, nullptr, consultaMilhas),
    Opcao(9484, 3108, -1, nullptr, nullptr, consultaMiniExtrato),
    Opcao(9556, 3148, -1, nullptr, nullptr, consultaComposicao),
    Opcao(9485, 3109, -1, nullptr, nullptr, registroOcorrencia),
    Opcao(9486, 3110, -1, nullptr, nullptr, registroCancOcorrencia),
    Opcao(9487, 3111, -1, nullptr, nullptr, inclusaoCliente),
    Opcao(9488, 3112, -1, nullptr, nullptr, alteracaoCliente),
    Opcao(9489, 3113, -1, nullptr, nullptr, consultaCadastro),
    FIM_MENU_EMS,
};
// Function 160 loads the switches before showing the menu, as vendaDespacho does for the sales.
PassoFluxo consultasDespacho[] = {
    Chamada(CarregaConfiguracaoEMS),
    Desvio(menuConsultas),
};

// Generic authorisation (the cheque providers' "Autorizacao Generica EMS").
PassoFluxo autorizacaoCheques[] = {
    Rotulo(4),
    Chamada(InformaNumeroCheque),
    Chamada(ExibeNumeroParcela),
    Coleta(5646, kCampoNumeroCheque, 638, 0, 6, nullptr, nullptr),
    Chamada(ProximoCheque),
    Final(ExecutaAutorizacaoGenericaEMS),
};
// The last common stretch of the generic authorisation. With instalments listaCheques is on and
// the flow leaves to collect the cheque numbers; without them it goes straight to the Final step.
// Both ways end in the same request builder.
PassoFluxo autorizacaoFinal[] = {
    Registro(PASSO_PERGUNTA, 9559, kCampoAcumulaMilhas, -1, 0, 1, -1, &estado.perguntaMilhas,
             nullptr, nullptr),
    Coleta(9563, kCampoCartaoTerceiro, -1, 0, 16, nullptr, nullptr),
    MILHAS_DIFERENCIADAS(578, 579),
    Coleta(1291, kCampoBanco, 626, 1, 3, nullptr, nullptr),
    Coleta(1290, kCampoAgencia, 627, 1, 4, nullptr, nullptr),
    Coleta(1304, kCampoConta, 629, 1, 13, nullptr, nullptr),
    Coleta(9560, kCampoCodigoConsulta, 2065, 0, 13, nullptr, nullptr),
    Coleta(9562, kCampoChequeEntrada, 638, 0, 6, &estado.chequeEntrada, nullptr),
    Desvio(autorizacaoCheques, &estado.listaCheques),
    Final(ExecutaAutorizacaoGenericaEMS),
};
// The validators do more than check: a non-zero down payment turns on the question about its
// cheque, and an accepted count turns on the list of cheques. They must therefore run before
// autorizacaoFinal, whose conditions read those flags.
PassoFluxo autorizacaoParcelas[] = {
    Coleta(169, kCampoEntrada, 139, 0, 13, nullptr, ValidaEntradaEMS),
    Coleta(9564, kCampoFinanciado, -1, 0, 13, nullptr, nullptr),
    Coleta(6, kCampoParcelas, 505, 1, 2, nullptr, ValidaParcelasEMS),
    Coleta(259, kCampoPrimeiraParcela, 140, 0, 8, nullptr, ValidaDataFutura),
    Desvio(autorizacaoFinal),
};
PassoFluxo autorizacaoJuros[] = {
    Coleta(9518, kCampoJuros, 573, 1, 7, nullptr, nullptr),
    Desvio(autorizacaoParcelas),
};
// The cash option runs DefineVendaAVistaEMS before its target, so the flags and the down payment
// are already set when autorizacaoFinal tests them.
PassoFluxo autorizacaoPagamento[] = {
    Coleta(68, kCampoCpf, 502, 11, 11, nullptr, nullptr),
    Menu(9519, kCampoForma, nullptr, 1, 1),
    Opcao(9520, 3124, 1, nullptr, DefineVendaAVistaEMS, autorizacaoFinal),
    Opcao(9521, 3125, 2, nullptr, nullptr, autorizacaoParcelas),
    Opcao(9522, 3126, 3, nullptr, nullptr, autorizacaoJuros),
    FIM_MENU_EMS,
};
PassoFluxo autorizacaoForcada[] = {
    Coleta(9523, kCampoAutorizador, 574, 1, 6, nullptr, nullptr),
    Desvio(autorizacaoPagamento),
};
// The switches are loaded first because autorizacaoFinal uses them to decide which of the
// differentiated miles steps to show.
PassoFluxo autorizacaoGenerica[] = {
    Chamada(CarregaConfiguracaoEMS),
    Menu(9524, kCampoTipoVenda, nullptr, 1, 1),
    Opcao(9525, 3127, 1, nullptr, nullptr, autorizacaoPagamento),
    Opcao(9526, 3128, 2, nullptr, nullptr, autorizacaoForcada),
    FIM_MENU_EMS,
};

#undef FIM_MENU_EMS
#undef MILHAS_DIFERENCIADAS
#undef CODIGO_EXTERNO
#undef FORMAS_PRINCIPAIS
#undef TIPOS_DOCUMENTO_PAGAMENTO
#undef IDENTIFICACAO
#undef ENTRADA_CARTAO

// The registration takes a function that returns the head of the flow, not the table itself, which
// is why these two wrappers exist.
PassoFluxo* CabecaVenda() {
    return vendaDespacho;
}
PassoFluxo* CabecaConsultas() {
    return consultasDespacho;
}

} // namespace

void DefineTipoSaidaConsultaEMS(const char* texto) {
    // Keeps the first character without comparing it with the known types: "VX" is stored as 'V'.
    // A null pointer leaves the current type unchanged.
    if (texto) estado.tipoSaida = texto[0];
}
char TipoSaidaConsultaEMS() {
    return estado.tipoSaida;
}

int32_t CarregaConfiguracaoEMS(PassoFluxo*) {
    // Reads each switch of kChaves again, replacing its former value, and leaves the flags set by
    // the flows alone. It always answers RET_PROXIMO, so it can serve as a step, as an option's
    // function or as the preparation of a menu entry.
    const char* ini = ArquivoConfiguracao();
    for (const ChaveEMS& c : kChaves)
        estado.*c.membro = LeAjusteInteiro(ini, "EMS", c.chave);
    return RET_PROXIMO;
}

PassoFluxo* FluxoAutorizacaoGenericaEMS() {
    return autorizacaoGenerica;
}
PassoFluxo* FluxoPagamentoParcelaEMS() {
    return pagamentoParcela;
}
PassoFluxo* FluxoCancelamentoPagamentoParcelaEMS() {
    return cancelamentoPagamentoParcela;
}

ResumoRespostaEMS LeRespostaEMS(int32_t tamanho) {
    // Reads the reply without showing, storing or delivering any of it. The sizes are those after
    // the cuts of LeResposta, so the display size does not pass 159, and 0 stands both for an
    // empty record and for one that did not come.
    const RespostaEMS r = LeResposta(tamanho);
    auto n = [](const std::string& t) { return static_cast<int32_t>(t.size()); };
    return {n(r.z), n(r.display), n(r.h), n(r.x)};
}

void RegistraModuloEMS() {
    RegistraModulo(ModuloNavro::EMS, {.reinicia = ReiniciaEstadoEMS,
                                      .interpretaParametros = InterpretaParametrosEMS});
    // The two functions enter through the dispatch tables, which load the switches themselves. The
    // menu entries below point at the plain menus and pass CarregaConfiguracaoEMS and the
    // network's enabling flag instead, so the switches are loaded on both kinds of path.
    RegistraFuncaoModulo(160, 160, CabecaConsultas, nullptr);
    RegistraFuncaoModulo(161, 161, CabecaVenda, nullptr);
    RegistraEntradaMenuModulo(EntradaMenuModulo::FormaPagamentoEMS, menuVenda, RedeEMS(),
                              CarregaConfiguracaoEMS);
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoEMS, menuCancelamento, RedeEMS(),
                              CarregaConfiguracaoEMS);
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialEMS, menuConsultas, RedeEMS(),
                              CarregaConfiguracaoEMS);
}
