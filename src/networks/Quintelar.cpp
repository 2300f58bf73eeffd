/*
 * Builds and sends the requests behind card sales, coupon queries, cancellations and bill
 * payments, and hands the records of the query replies to the host. Registration ties functions 50
 * to 57 to step tables or to direct handlers. The steps of a table gather fields into numbered
 * slots of the field store, and its final step writes those slots into one request. Transactions
 * leave through EnviaTransacao and queries through TrocaConsulta, which parses the reply with
 * LeResposta and turns fixed columns into pairs of result type and text. Two values outlive a step
 * in estado: whether an authorisation code is required, and the coupon of the last answered query,
 * which function 52 needs before it pays.
 */
#include "networks/Quintelar.h"

#include "devices/ServicosDispositivos.h"
#include "engine/FluxosNavro.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesHash.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/rotaux.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace fluxo;

// Code 240 also carries the boleto sale and its NSU query, although their bodies begin with "190"
// and not with the service-25 head.
constexpr int32_t kRequisicaoServico25 = 240;
constexpr int32_t kRequisicaoConsultaOutraRede = 76;
constexpr int32_t kRequisicaoCancelamentoOutraRede = 65;
constexpr int32_t kRequisicaoPagamentoOutraRede = 64;
constexpr int32_t kTipoCartao = 3;

constexpr std::size_t kMaximoTexto = 256; // 'M' and 'D' shown or handed
// A longer reply record is cut to these sizes, not refused. The result readers use columns up to
// 116 of record 3, 101 of S and 85 of H, so a smaller limit here would silently drop results.
constexpr std::size_t kMaximo3 = 117;
constexpr std::size_t kMaximoS = 101;
constexpr std::size_t kMaximoH = 85;
constexpr std::size_t kMaximoQ = 1024;
// These two bound parameters of function 52; there a longer text is refused, not cut.
constexpr std::size_t kMaximoCodigoBarras = 128;
constexpr std::size_t kMaximoNFPAG = 512;

// Result type under which the D record of the function 56 query reaches the host.
constexpr int32_t kResultadoConsulta = 734;

// Field-store slots.
enum : int32_t {
    kCampoValor = 0,
    kCampoModalidade = 1,
    kCampoTrilha = 7,
    kCampoSenha = 9,
    kCampoDocumento = 13,
    kCampoCartao = 14,
    kCampoAutorizacao = 25,
    kCampoData = 26,
    kCampoSupervisor = 27,
    kCampoValorCancelamento = 28,
    kCampoCodigoBarras = 30,
    kCampoPlano = 42,
    kCampoCupomOriginal = 126,
    kCampoDataCupomOriginal = 226,
    kCampoTerminalOriginal = 242,
    kCampoFormaPagamento = 272,
    kCampoCliente = 273,
    kCampoMotivo = 275,
};

struct EstadoQuintelar {
    // Read in two places: the Autorizacao step holds its address, and the sale steps test it again
    // and answer -20 while slot 25 is empty.
    int32_t exigeAutorizacao = 0;
    // The sale coupon of the last query answered without an error code: the bill payment of
    // a later call must belong to it.
    char cupomConsulta[21] = {};
};
// Defined ahead of the step tables because they take the address of exigeAutorizacao.
EstadoQuintelar estado;

// ---- Requests ----

// The bar code from its third character ("" when shorter).
const char* CodigoBarrasSemPrefixo(const char* codigo) {
    // The result points into the caller's text and lives no longer than it does. "1234" gives "34"
    // and "12" gives ""; NULL also gives "", so an empty slot can be passed straight in.
    return codigo && std::strlen(codigo) > 2 ? codigo + 2 : "";
}

// Fields 1 to 8 of a service-25 request: network, ADM, "25", the sale's date (DDMMAAAA),
// coupon and operator, the operation and the payment form (slot 272 as a number, then freed;
// else the operation's default; outside 1-4: 1).
EscritorCampos& Cabecalho25(EscritorCampos& e, int32_t rede, const char* operacao,
                            int32_t formaPadrao = 1) {
    const DadosVenda& v = DadosVendaAtual();
    int32_t forma = formaPadrao;
    if (const char* f = CampoPreenchido(kCampoFormaPagamento)) {
        // The number is taken before the slot is freed, since f may point into it. Freeing it
        // keeps this form out of the next request.
        forma = ConverteTextoParaInt(f);
        LiberaCampo(kCampoFormaPagamento);
    }
    // An out-of-range form becomes 1 and not the operation's default: with formaPadrao 2, a slot
    // holding "7" sends 1 while an empty slot sends 2.
    if (forma < 1 || forma > 4) forma = 1;
    char data[9] = {};
    // A sale date that is not eight characters long leaves data empty and goes out as it stands.
    if (std::strlen(v.DataPdv) == 8) ConverteDataAAAAMMDDParaDDMMAAAA(data, v.DataPdv);
    e.Numero(rede).Adm().Texto("25").Texto(data[0] ? data : v.DataPdv);
    return e.Texto(v.NumeroCupon).Texto(v.Operador).Texto(operacao).Numero(forma);
}

// Head of the requests for the other networks. Unlike Cabecalho25 it is given no network, sale
// date, coupon or operator, and it neither sends nor frees the payment form in slot 272.
EscritorCampos& Cabecalho190(EscritorCampos& e) {
    return e.Texto("190").Adm();
}

// A transaction request through the reply processing (the pending approval).
int32_t EnviaTransacao(const EscritorCampos& e, int32_t modo, int32_t requisicao,
                       const char* subcodigo, const char* codigoMensagem, int32_t texto1,
                       int32_t texto2) {
    // Tested before the exchange so that a body that did not fit is not sent cut short.
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    // texto1 and texto2 are message numbers; a texto2 of 0, as the cancellations pass, goes on as
    // NULL.
    return EnviaRecebeTransacao(modo, kTipoCartao, requisicao, e.Palavra(), e.Tamanho(),
                                &tamanhoResposta, subcodigo, codigoMensagem, TextoMensagem(texto1),
                                texto2 > 0 ? TextoMensagem(texto2) : nullptr);
}

// Fixes the request code at 240 and leaves the body to the caller, so it also takes the "190" body
// of the boleto sale.
int32_t EnviaServico25(const EscritorCampos& e, int32_t modo, const char* subcodigo,
                       const char* codigoMensagem, int32_t texto1, int32_t texto2) {
    return EnviaTransacao(e, modo, kRequisicaoServico25, subcodigo, codigoMensagem, texto1, texto2);
}

// ---- The module's own exchanges ----

void MantemCupomConsulta() {
    // The copy holds at most 20 characters and its NUL. ExecutaPagamentoContaQuintelar later
    // compares it with the coupon of the sale then current.
    std::snprintf(estado.cupomConsulta, sizeof estado.cupomConsulta, "%s",
                  DadosVendaAtual().NumeroCupon);
}

// The records of one query, handed to the host in order.
void EntregaQ029(const quintelar::RespostaQuintelar& r) {
    // The text no longer has its "029" prefix, which LeResposta strips.
    if (r.tem029) EntregaResultadosCodigoValor(r.q029.c_str());
}
// A reply without this record is accepted: the presence test in TrocaConsulta does not ask for it.
void EntregaQ026(const quintelar::RespostaQuintelar& r) {
    if (r.tem026) EntregaResultadosServico026(r.q026.c_str());
}
// Stops at the first result the host refuses; those handed over before it are not taken back. An
// empty list counts as success.
int32_t Entrega(const quintelar::Resultados& resultados) {
    for (const auto& [tipo, texto] : resultados)
        if (RecebeResultado(tipo, texto.c_str()) != 0) return -2;
    return 0;
}

// Selects the record a reply must contain (D, 3, S or Q029) and the order in which its records are
// handed over.
enum class Consulta { Servico08, Servico09, Servico20, OutraRede, NsuBoleto };

// The request written; the exchange without an unanswered-request record and the reading of
// its records: 0 (or the host's answer to the query's result), -5 no reply, -40 a reply code
// (its message shown), -42 the expected record missing, -100 a request that did not fit.
int32_t TrocaConsulta(const EscritorCampos& e, int32_t requisicao, int32_t interativo,
                      Consulta tipo) {
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n =
        EnviaRecebeNavro(0, requisicao, e.Palavra(), e.Tamanho(), &codigo, interativo);
    // Asked before the length is looked at, so that a refused request ends as -100 and not as the
    // -5 of a missing reply.
    if (RequisicaoRecusada()) return -100;
    if (n < 1) return -5;
    // On this way out the coupon kept by an earlier query stays as it was.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    // Done before the records are checked, so a reply with code 0 that ends in -42 has still
    // recorded its coupon. Servico08 and NsuBoleto record none and so do not open the way to
    // function 52.
    if (tipo == Consulta::Servico09 || tipo == Consulta::Servico20 || tipo == Consulta::OutraRede)
        MantemCupomConsulta();
    if (tipo == Consulta::Servico09 || tipo == Consulta::OutraRede) FechaPinPadSemRemocaoPendente();
    // The smaller of the two lengths keeps the parse inside the reply buffer even when n is above
    // its size.
    const quintelar::RespostaQuintelar r =
        quintelar::LeResposta(RespostaNavro(), std::min(n, kTamanhoRespostaNavro));
    // The last branch serves both OutraRede and NsuBoleto, which need Q029.
    const bool presente = tipo == Consulta::Servico08   ? r.temD
                          : tipo == Consulta::Servico09 ? r.tem3
                          : tipo == Consulta::Servico20 ? r.temS
                                                        : r.tem029;
    if (!presente) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -42;
    }
    switch (tipo) {
    case Consulta::Servico08:
        // The host's answer goes back unchanged here, whereas Entrega turns a refusal into -2.
        return RecebeResultado(kResultadoConsulta, r.d.c_str());
    case Consulta::Servico09:
        if (Entrega(quintelar::ResultadosRegistro3(r.r3)) != 0) return -2;
        EntregaQ026(r);
        return 0;
    case Consulta::Servico20:
        if (Entrega(quintelar::ResultadosRegistroS(r.s)) != 0) return -2;
        EntregaQ029(r);
        // H is optional in this reply: without it the query still succeeds and the host gets no
        // network result.
        if (r.temH && Entrega(quintelar::ResultadosRegistroH(r.h)) != 0) return -2;
        EntregaQ026(r);
        return 0;
    case Consulta::OutraRede:
        EntregaQ029(r);
        EntregaQ026(r);
        // Record H names the network of a bar code, so it counts only when the query was made by
        // one; for a card it is ignored even if present.
        if (CampoPreenchido(kCampoCodigoBarras) && r.temH &&
            Entrega(quintelar::ResultadosRegistroH(r.h)) != 0)
            return -2;
        return 0;
    case Consulta::NsuBoleto:
        EntregaQ029(r);
        return 0;
    }
    return 0;
}

// "3" (a bar code starting with "1", else "4") and the bar code from its third character
// when slot 30 holds one; otherwise "1" with card tracks, else "2", and the card data.
void CodigoBarrasOuCartao(EscritorCampos& e) {
    // A filled slot 30 wins over card data. "1234" sends "3" and "34"; "8234" sends "4" and "34".
    if (const char* codigo = CampoPreenchido(kCampoCodigoBarras)) {
        e.Texto(codigo[0] == '1' ? "3" : "4").Texto(CodigoBarrasSemPrefixo(codigo));
        return;
    }
    e.Entrada().Cartao();
}

// ---- Final steps ----

int32_t VendaQuintelar(const char* operacao) {
    // Shared by operations 10 and 30, whose requests differ in nothing but the operation text. The
    // code is tested here as well because the path through step 15 of pagamento has no Autorizacao
    // step.
    if (estado.exigeAutorizacao && !CampoPreenchido(kCampoAutorizacao)) return -20;
    // A named object, so that it lasts until the exchange below has ended; an unnamed temporary
    // would be gone before the request was built.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), operacao).Cartao().Campo(kCampoSenha);
    e.CampoDigitos(kCampoValor).Campo(kCampoAutorizacao).Campo(kCampoSupervisor);
    return EnviaServico25(e, 100, "00", "0200", 38, 148);
}

int32_t ExecutaTrnModalidade10Quintelar(PassoFluxo*) {
    return VendaQuintelar("10");
}

// The plan is required whether or not an authorisation code is. The body is that of VendaQuintelar
// with the plan placed between the value and the authorisation code.
int32_t ExecutaTrnCrediarioQuintelar(PassoFluxo*) {
    if (!CampoPreenchido(kCampoPlano)) return -20;
    if (estado.exigeAutorizacao && !CampoPreenchido(kCampoAutorizacao)) return -20;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), "11").Cartao().Campo(kCampoSenha);
    e.CampoDigitos(kCampoValor).Campo(kCampoPlano).Campo(kCampoAutorizacao);
    e.Campo(kCampoSupervisor);
    return EnviaServico25(e, 100, "00", "0203", 40, 148);
}

// The modality the host's fields gave: 10, 11 or 30.
int32_t ExecutaTrnPorModalidadeQuintelar(PassoFluxo* passo) {
    const char* modalidade = CampoPreenchido(kCampoModalidade);
    // Checked before the conversion, so a text such as "10x" is refused and cannot pass as 10.
    if (!modalidade || !TextoSoDigitos(modalidade)) return -20;
    switch (ConverteTextoParaInt(modalidade)) {
    case 10:
        return VendaQuintelar("10");
    case 11:
        // This way still needs the plan in slot 42, since the called step answers -20 without it.
        return ExecutaTrnCrediarioQuintelar(passo);
    case 30:
        return VendaQuintelar("30");
    default:
        return -20;
    }
}

// Final step of fluxo55 for a card of networks 55 and 170. A reply with code 0 also records the
// coupon, after which function 52 accepts a bill payment for it.
int32_t ExecutaTrnServico09Quintelar(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), "9").Cartao();
    return TrocaConsulta(e, kRequisicaoServico25, 1, Consulta::Servico09);
}

// Sends neither PIN nor supervisor, which agrees with fluxo50: its branches for networks 55 and
// 170 jump here past the Senha step.
int32_t ExecutaTrnServico12Quintelar(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), "12").Cartao().CampoDigitos(kCampoValor);
    return EnviaServico25(e, 100, "00", "0299", 117, 148);
}

// The payment form defaults to 2 here, against 1 for a plain sale. The original coupon's date goes
// as stored, while ExecutaTrnBoletoQuintelar reorders it.
int32_t ExecutaTrnServico13Quintelar(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), "13", 2).Cartao().Campo(kCampoDataCupomOriginal);
    e.Campo(kCampoCupomOriginal).CampoDigitos(kCampoValor).Campo(kCampoSupervisor);
    return EnviaServico25(e, 100, "04", "0200", 38, 148);
}

// Operation 13 with the plan added between the original coupon and the value; step 18 of fluxo54
// obtains that plan.
int32_t ExecutaTrnServico14Quintelar(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), "14", 2).Cartao().Campo(kCampoDataCupomOriginal);
    e.Campo(kCampoCupomOriginal).Campo(kCampoPlano).CampoDigitos(kCampoValor);
    e.Campo(kCampoSupervisor);
    return EnviaServico25(e, 100, "04", "0203", 40, 148);
}

// The amount comes from slot 28, not from the sale value in slot 0. The document goes before the
// date although the steps collect them the other way round; the slots make the two orders
// independent.
int32_t ExecutaTrnCancelamentoQuintelar(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), "15", 2).Cartao().CampoDigitos(kCampoValorCancelamento);
    e.Campo(kCampoDocumento).Campo(kCampoData).Campo(kCampoSupervisor);
    e.Campo(kCampoTerminalOriginal);
    return EnviaServico25(e, 110, "00", "0200", 32, 0);
}

// Queries by bar code, with no card fields in the request. An empty slot 30 gives an empty text
// and not an error, because CodigoBarrasSemPrefixo accepts NULL.
int32_t ExecutaTrnServico20Quintelar(PassoFluxo*) {
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), "20");
    e.Texto(CodigoBarrasSemPrefixo(CampoPreenchido(kCampoCodigoBarras)));
    return TrocaConsulta(e, kRequisicaoServico25, 1, Consulta::Servico20);
}

// Names the payment to cancel by client, amount, document, date and terminal, without a card. The
// "25" passed here is the operation in field 7, distinct from the fixed "25" that Cabecalho25
// writes in field 3.
int32_t ExecutaTrnServico25Quintelar(PassoFluxo*) {
    EscritorCampos e;
    Cabecalho25(e, ObtemCodigoRede(), "25", 2).Campo(kCampoCliente);
    e.CampoDigitos(kCampoValorCancelamento).Campo(kCampoDocumento).Campo(kCampoData);
    e.Campo(kCampoSupervisor).Campo(kCampoTerminalOriginal);
    return EnviaServico25(e, 110, "03", "9900", 1446, 0);
}

// The sale of the other networks by the plan form of the original coupon.
int32_t ExecutaTrnBoletoQuintelar(PassoFluxo*) {
    // The default goes into the store and not into the body: Cabecalho190 does not write slot 272,
    // and no call below names it.
    if (!CampoPreenchido(kCampoFormaPagamento) && ArmazenaCampo(kCampoFormaPagamento, "02") != 0)
        return -4;
    // Taken once, so that the third flag of the body and the codes chosen at the end agree on
    // whether there is a plan.
    const bool plano = CampoPreenchido(kCampoPlano) != nullptr;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // The three flags describe the rest of the request: "1" with a document, "1" with card tracks,
    // and "2" with a plan. The last runs the other way round, so a plain sale with document and
    // tracks sends "1", "1", "1".
    Cabecalho190(e)
        .Texto(CampoPreenchido(kCampoDocumento) ? "1" : "2")
        .Texto(CampoPreenchido(kCampoTrilha) ? "1" : "2")
        .Texto(plano ? "2" : "1")
        .Cartao()
        .CampoDigitos(kCampoValor)
        .Campo(kCampoMotivo)
        .Campo(kCampoCupomOriginal);
    // The original coupon's date goes as AAAAMMDD.
    const char* data = CampoOuVazio(ObtemCampo(kCampoDataCupomOriginal));
    char aaaammdd[9] = {};
    // A date of another length leaves aaaammdd empty and is sent unchanged.
    if (std::strlen(data) == 8) ConverteDataDDMMAAAAParaAAAAMMDD(aaaammdd, data);
    e.Texto(aaaammdd[0] ? aaaammdd : data);
    e.Campo(kCampoTerminalOriginal);
    // Written only when filled, in step with the first flag of the body, which thus tells whether
    // this field is there.
    if (const char* nsu = CampoPreenchido(kCampoDocumento)) e.Texto(nsu);
    e.Tag("CPLANO:", kCampoPlano);
    return plano ? EnviaServico25(e, 100, "04", "0203", 40, 148)
                 : EnviaServico25(e, 100, "04", "0200", 38, 148);
}

// Serves cards and bar codes alike. CodigoBarrasOuCartao decides by slot 30, and TrocaConsulta
// looks at the same slot to decide whether record H counts.
int32_t ExecutaConsultaOutraRedeQuintelar(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho190(e);
    CodigoBarrasOuCartao(e);
    return TrocaConsulta(e, kRequisicaoConsultaOutraRede, 1, Consulta::OutraRede);
}

// Calls EnviaTransacao directly because it has a request code of its own, 65; the subcode, message
// code and texts are those of operation 25.
int32_t ExecutaCancelamentoOutraRedeQuintelar(PassoFluxo*) {
    if (!CampoPreenchido(kCampoFormaPagamento) && ArmazenaCampo(kCampoFormaPagamento, "02") != 0)
        return -4;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho190(e).CampoDigitos(kCampoValorCancelamento);
    CodigoBarrasOuCartao(e);
    e.Campo(kCampoDocumento).Campo(kCampoData);
    return EnviaTransacao(e, 110, kRequisicaoCancelamentoOutraRede, "03", "9900", 1446, 0);
}

// ---- Call steps ----

int32_t ExigeCodigoAutorizacaoQuintelar(PassoFluxo*) {
    // Nothing clears this when a payment of flow 51 ends, so a flow that can reach pagamento has
    // to set or clear it first, as the Dispensa step at the head of entradaVenda and fluxo53 does.
    estado.exigeAutorizacao = 1;
    return RET_PROXIMO;
}
int32_t DispensaCodigoAutorizacaoQuintelar(PassoFluxo*) {
    estado.exigeAutorizacao = 0;
    return RET_PROXIMO;
}
// Adds nothing to SelecionaParceladoPlano, which fluxo53 names directly for the same menu option.
int32_t ExigePlanoQuintelar(PassoFluxo* passo) {
    return SelecionaParceladoPlano(passo);
}
int32_t PreparaFormaPagamentoQuintelar(PassoFluxo* passo) {
    DesligaCapturaSenhaFlag(passo);
    // Makes Cabecalho25 send form 2 for sales that come from fluxo53, where operations 10, 11 and
    // 30 would default to 1. A form already supplied is kept.
    if (!CampoPreenchido(kCampoFormaPagamento) && ArmazenaCampo(kCampoFormaPagamento, "2") != 0)
        return -4;
    return RET_PROXIMO;
}

// The NSU of the coupon's sale at the other networks.
int32_t ConsultaNsuBoletoQuintelar(PassoFluxo*) {
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(5), nullptr);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho190(e).Texto("5").Entrada().Cartao().Campo(kCampoDocumento);
    // Runs with interativo 0, after the message above has been put up.
    const int32_t r = TrocaConsulta(e, kRequisicaoServico25, 0, Consulta::NsuBoleto);
    // The 0 of a successful query has to become RET_PROXIMO for the flow to go on; a failure
    // passes its own code to the engine.
    return r == 0 ? RET_PROXIMO : r;
}

// The chip processing when the consultation took the card by its chip.
int32_t ProcessamentoChipQuintelar(PassoFluxo* passo) {
    if (!ConsultaCartaoAtual().transacaoChip) return RET_PROXIMO;
    return ExecutaProcessamentoChip(passo);
}

// ---- Handlers ----

// Function 56: the card query of the {RedeDestino=} network.
int32_t ExecutaConsultaQuintelar(const ChamadaFuncao&) {
    // The network comes from the call's parameters, since this handler runs without steps that
    // could choose one. The request is the head alone.
    const int32_t rede = ParametrosChamadaAtual().redeDestino;
    if (rede < 1) return -20;
    EscritorCampos e;
    Cabecalho25(e, rede, "8");
    return TrocaConsulta(e, kRequisicaoServico25, 1, Consulta::Servico08);
}

// The checks of function 52 share the result -20, so the traced text is what tells them apart.
int32_t FalhaConta(const char* texto) {
    TraceTexto("ERCCSU", "Erro", texto);
    return -20;
}

// {Key=} of the call, at most maximo characters: 1 read, 0 absent or too long.
bool LeParametro(const char* parametros, const char* chave, std::string& valor,
                 std::size_t maximo) {
    // Two bytes above the limit: one for the NUL and one to notice a text that is too long. With
    // maximo 128 the buffer has room for 129 characters, which the size test below then refuses.
    std::string t(maximo + 2, '\0');
    if (!ObtemParametro(parametros, chave, t.data(), static_cast<int32_t>(t.size()), '{', '}', 0))
        return false;
    // Shrinks the buffer to the text before its NUL. std::string keeps a NUL after its last
    // character, so strlen stops even if the whole buffer was filled.
    t.resize(std::strlen(t.c_str()));
    if (t.empty() || t.size() > maximo) return false;
    // The caller's string changes only on success.
    valor = std::move(t);
    return true;
}

// The network's form code of a payment form: 0 and 2 stand, 1 becomes 3; -1 otherwise.
int32_t CodigoFormaRede(int32_t forma) {
    switch (forma) {
    case 0:
        return 0;
    case 1:
        return 3;
    case 2:
        return 2;
    default:
        return -1;
    }
}

// Owns the table parsed from the NFPAG text and destroys it on each way out of the payment, which
// has many early returns. It cannot be copied, because two copies would destroy the same table.
// The pointer is NULL when parsing gave no table.
class TabelaFormas {
  public:
    explicit TabelaFormas(const char* nfpag) : t_(InterpretaFormasPagamento(nfpag)) {}
    ~TabelaFormas() {
        if (t_) HashDestroi(t_);
    }
    TabelaFormas(const TabelaFormas&) = delete;
    TabelaFormas& operator=(const TabelaFormas&) = delete;
    const TabelaHash* get() const { return t_; }

  private:
    TabelaHash* t_;
};

// The bill payment at the card's own networks (operation 22).
int32_t ExecutaPagamentoContaRedeQuintelar(int32_t rede, const std::string& codigoBarras,
                                           const std::string& nfpag) {
    if (rede < 1) return FalhaConta("Rede invalida");
    // Stays alive to the end of the method, past the last use of the texts read from its table.
    const TabelaFormas formas(nfpag.c_str());
    const TabelaHash* t = formas.get();
    if (!t) return FalhaConta("Sem dados pgto");
    // A missing "QT" counts as 0. Both 0 and 1 take the one-payment path, which still demands a
    // valid first form and value.
    const int32_t quantidade = HashObtemInteiro(t, "QT", 0);
    if (quantidade > 2) return FalhaConta("Qtde formas pgto invalido");
    const int32_t forma1 = CodigoFormaRede(ObtemFormaPagamento(t, 0));
    const char* valor1 = ObtemValorFormaPagamento(t, 0);
    if (forma1 < 0 || !valor1) return FalhaConta("Pgto 1 invalido");
    int32_t forma2 = -1;
    const char* valor2 = nullptr;
    if (quantidade == 2) {
        // The raw form is tested first so that a negative one gets its own trace text; a form such
        // as 5 passes here and fails below as "Pgto 2 invalido".
        if (ObtemFormaPagamento(t, 1) < 0) return FalhaConta("Qtde formas invalido");
        forma2 = CodigoFormaRede(ObtemFormaPagamento(t, 1));
        valor2 = ObtemValorFormaPagamento(t, 1);
        if (forma2 < 0 || !valor2) return FalhaConta("Pgto 2 invalido");
    }
    // Items of form 1, else of form 2.
    auto item = [&](int32_t n) -> const char* {
        // The choice is made anew for each item, so one item can come from the first form and the
        // next from the second.
        if (const char* v = ObtemItemFormaPagamento(t, 0, n)) return v;
        return quantidade == 2 ? ObtemItemFormaPagamento(t, 1, n) : nullptr;
    };
    std::string cmc7;
    // Item 1 marks a payment by cheque: it has to be "0" or "2" and both bands must be there, or
    // nothing is sent. Bands "A" and "B" give "CMC7:A;B". Without item 1 the text stays empty and
    // is left out of the request.
    if (const char* cheque = item(1)) {
        const char* banda1 = item(2);
        const char* banda2 = item(12);
        if ((std::strcmp(cheque, "0") != 0 && std::strcmp(cheque, "2") != 0) || !banda1 || !banda2)
            return FalhaConta("Dados cheque invalidos");
        cmc7 = std::string("CMC7:") + banda1 + ";" + banda2;
    }
    EscritorCampos e;
    Cabecalho25(e, rede, "22").Texto(CodigoBarrasSemPrefixo(codigoBarras.c_str()));
    e.CampoDigitos(kCampoValor).Texto(quantidade == 2 ? "1" : "0").Numero(forma1).Texto(valor1);
    // With one payment the second pair goes as two empty texts, so that the text of item 10 keeps
    // its place.
    if (quantidade == 2)
        e.Numero(forma2).Texto(valor2);
    else
        e.Texto("").Texto("");
    e.Texto(CampoOuVazio(item(10)));
    // Written last because it is the part that may be absent; no later field shifts without it.
    if (!cmc7.empty()) e.Texto(cmc7.c_str());
    return EnviaServico25(e, 100, "03", "9900", 117, 117);
}

// The bill payment at the chain's other networks.
int32_t ExecutaPagamentoContaOutraRedeQuintelar(const std::string& codigoBarras,
                                                const std::string& nfpag) {
    EscritorCampos e;
    // The index is valid because LeParametro refuses an empty text. A bar code that does not start
    // with "1" sends "5" here, where CodigoBarrasOuCartao sends "4".
    Cabecalho190(e).CampoDigitos(kCampoValor).Texto(codigoBarras[0] == '1' ? "3" : "5");
    e.Texto(CodigoBarrasSemPrefixo(codigoBarras.c_str()));
    // The payment forms go as received behind their tag; on this path they are neither parsed nor
    // checked.
    e.Texto(("NFPAG:" + nfpag).c_str());
    return EnviaTransacao(e, 100, kRequisicaoPagamentoOutraRede, "03", "9900", 117, 117);
}

// Function 52: the bill payment of the coupon last queried.
int32_t ExecutaPagamentoContaQuintelar(const ChamadaFuncao& chamada) {
    // The recorded coupon has to be that of the current sale, so a new sale needs a new query. The
    // empty test is needed because two empty coupons would compare equal.
    if (!estado.cupomConsulta[0] ||
        std::strcmp(estado.cupomConsulta, DadosVendaAtual().NumeroCupon) != 0)
        return FalhaConta("Sem cupom consulta");
    std::string codigoBarras, nfpag;
    if (!LeParametro(chamada.parametros, "CodigoBarras", codigoBarras, kMaximoCodigoBarras))
        return FalhaConta("Sem cod barras");
    if (!LeParametro(chamada.parametros, "NFPAG", nfpag, kMaximoNFPAG))
        return FalhaConta("Sem NFPAG");
    const int32_t rede = ParametrosChamadaAtual().redeDestino;
    // Another value of redeDestino takes the request for the other networks, which is not given
    // that number.
    if (rede == 55 || rede == 170)
        return ExecutaPagamentoContaRedeQuintelar(rede, codigoBarras, nfpag);
    return ExecutaPagamentoContaOutraRedeQuintelar(codigoBarras, nfpag);
}

// ---- The flows ----

#define P(f, n) (&f[(n)-1])

// The tables use this in pairs, for networks 55 and 170, and what follows the pair is the path of
// the other networks.
constexpr PassoFluxo Rede(int32_t rede, PassoFluxo* alvo) {
    return Registro(PASSO_DESVIO_REDE, 0, 0, 0, 0, 0, rede, nullptr, nullptr, alvo);
}
// The collection itself is left to ExecutaPassoSenha; the limits are 0 to 6 characters.
constexpr PassoFluxo Senha() {
    return Registro(PASSO_COLETA_FUNCAO, 0, kCampoSenha, MSG_ID_SENHA, 0, 6, 0, nullptr,
                    ExecutaPassoSenha, nullptr);
}
// Step 19 of fluxo53 is the one use with a habilitacao, tied to the plan directive; the other uses
// leave it NULL.
constexpr PassoFluxo Silencioso(uint32_t mensagem, int32_t campo, int32_t tipo, uint16_t minimo,
                                uint16_t maximo, int32_t* habilitacao = nullptr) {
    return Registro(PASSO_OBTEM_CAMPO, mensagem, campo, tipo, minimo, maximo, -1, habilitacao,
                    nullptr, nullptr);
}
// The step keeps the flag's address and not its value, so it follows what the Exige and Dispensa
// steps set while a flow runs.
constexpr PassoFluxo Autorizacao() {
    return Coleta(52, kCampoAutorizacao, 135, 1, 6, &estado.exigeAutorizacao, nullptr);
}
constexpr PassoFluxo MenuTipoCartao() {
    return Menu(157, 0, nullptr, 1, 1);
}
constexpr PassoFluxo Magnetico(PassoFluxo* alvo) {
    return Opcao(105, 30, -1, nullptr, nullptr, alvo);
}
// fluxo50 ties this option to a server option; fluxo55 and fluxo57 leave it without a condition.
PassoFluxo Digitado(PassoFluxo* alvo, int32_t* habilitacao = nullptr) {
    return Opcao(108, 29, -1, habilitacao, nullptr, alvo);
}
constexpr PassoFluxo Barras(PassoFluxo* alvo) {
    return Opcao(219, 29, -1, nullptr, nullptr, alvo);
}
// fluxo57 passes NULL, so its card reading has no query attached.
constexpr PassoFluxo LeituraCartao(FuncaoPasso consulta) {
    return Coleta(0, kCampoTrilha, -1, 0, 39, nullptr, consulta);
}
constexpr PassoFluxo NumeroCartao() {
    return Coleta(114, kCampoCartao, 512, 0, 19, nullptr, ValidaNumeroCartao);
}
constexpr PassoFluxo CartaoDigitado() {
    return Chamada(ExecutaPassoConsultaCartao);
}
// The step points at the setting itself, so it sees the value current when the flow runs. The
// const_cast fits the pointer type of the steps; nothing here writes through it.
PassoFluxo Supervisor() {
    return Coleta(18, kCampoSupervisor, 500, 0, 20,
                  const_cast<int32_t*>(&Ajustes().deveColetarCodigoSupervisor), nullptr);
}
constexpr PassoFluxo Dispensa() {
    return Chamada(DispensaCodigoAutorizacaoQuintelar);
}
constexpr PassoFluxo CodigoBarras() {
    return Coleta(296, kCampoCodigoBarras, 624, 1, 99, nullptr, nullptr);
}
constexpr PassoFluxo ValorCancelamento() {
    return Coleta(167, kCampoValorCancelamento, 146, 0, 13, nullptr, nullptr);
}
constexpr PassoFluxo DataTransacao() {
    return Coleta(21, kCampoData, 515, 8, 8, nullptr, nullptr);
}
constexpr PassoFluxo DocumentoCancelamento() {
    return Coleta(86, kCampoDocumento, 516, 0, 14, nullptr, nullptr);
}
constexpr PassoFluxo TerminalOriginal() {
    return Coleta(293, kCampoTerminalOriginal, 728, 8, 8, nullptr, nullptr);
}
constexpr PassoFluxo CupomOriginal() {
    return Coleta(112, kCampoCupomOriginal, 160, 1, 10, nullptr, nullptr);
}
constexpr PassoFluxo DataCupomOriginal() {
    return Coleta(9543, kCampoDataCupomOriginal, 575, 8, 8, nullptr, ValidaDataAteHojeCampo);
}
// Fills slot 146. In both flows that use it, SelecionaRedeCampo comes next and has to run before
// the Rede steps test the network.
constexpr PassoFluxo RedeDestino() {
    return Silencioso(294, 146, 131, 1, 4);
}

// Payment steps: the payment conditions to the host; the host's fields for the networks that
// supply them; otherwise cash (the authorisation code while flow 51 asks for it) or the
// store-credit plan.
PassoFluxo pagamento[] = {
    /* 1 */ Chamada(RetornaOpcoesPlano),
    /* 2 */ ChamadaDesvio(DesviaRedeProprietaria, P(pagamento, 15)),
    /* 3 */ Menu(162, kCampoModalidade, nullptr, 1, 1),
    /* 4 */ Opcao(136, 26, 0, nullptr, nullptr, P(pagamento, 8)),
    /* 5 */ Opcao(70, 28, 2, nullptr, nullptr, P(pagamento, 11)),
    /* 6 */ FimMenu(),
    /* 7 */ Final(ExibeCartaoNaoAceito),
    /* 8 */ Autorizacao(),
    /* 9 */ Senha(),
    /* 10 */ Final(ExecutaTrnModalidade10Quintelar),
    /* 11 */ Silencioso(54, kCampoPlano, 519, 1, 3),
    /* 12 */ Autorizacao(),
    /* 13 */ Senha(),
    /* 14 */ Final(ExecutaTrnCrediarioQuintelar),
    /* 15 */ Chamada(ColetaListaCamposHost),
    /* 16 */ Senha(),
    /* 17 */ Final(ExecutaTrnPorModalidadeQuintelar),
};
// Jump targets are 1-based positions given to P, so a step added or removed means renumbering the
// targets behind it and this count. The numbers in the other tables follow the same rule.
static_assert(sizeof pagamento / sizeof pagamento[0] == 17);

// The engine's credit sale of a card of networks 55 and 170.
PassoFluxo entradaVenda[] = {
    Dispensa(),
    Desvio(pagamento),
};

// Cancellation steps (the engine's credit cancellation of a card of networks 55 and 170).
PassoFluxo cancelamento[] = {
    ValorCancelamento(),
    DataTransacao(),
    DocumentoCancelamento(),
    TerminalOriginal(),
    Final(ExecutaTrnCancelamentoQuintelar),
};

// Flow 50: the card's transaction of service 12, or the sale of the other networks.
PassoFluxo fluxo50[] = {
    /* 1 */ Dispensa(),
    /* 2 */ Rotulo(1),
    /* 3 */ MenuTipoCartao(),
    /* 4 */ Magnetico(P(fluxo50, 8)),
    /* 5 */ Digitado(P(fluxo50, 13), HabilitacaoOpcaoServidor(OpcaoServidor::Digitado)),
    /* 6 */ FimMenu(),
    /* 7 */ Final(ExibeCartaoNaoAceito),
    /* 8 */ Rotulo(9),
    /* 9 */ LeituraCartao(ExecutaConsultaTransacao),
    /* 10 */ Rede(55, P(fluxo50, 22)),
    /* 11 */ Rede(170, P(fluxo50, 22)),
    /* 12 */ Desvio(P(fluxo50, 17)),
    /* 13 */ NumeroCartao(),
    /* 14 */ CartaoDigitado(),
    /* 15 */ Rede(55, P(fluxo50, 22)),
    /* 16 */ Rede(170, P(fluxo50, 22)),
    /* 17 */
    Registro(PASSO_CHAMADA, 0, kCampoModalidade, 0, 0, 0, 43, nullptr, ArmazenaValorPasso, nullptr),
    /* 18 */ Chamada(ProcessamentoChipQuintelar),
    /* 19 */ Senha(),
    /* 20 */ Chamada(SolicitaConfirmacaoCNFP),
    /* 21 */ Final(ExecutaTrnVendaPorModalidade),
    /* 22 */ Final(ExecutaTrnServico12Quintelar),
};

// The engine's plan part, looked up when the flow gets there.
int32_t DesviaPlanoCredito(PassoFluxo* passo) {
    // The target is the result of a call and is written into the step at run time; that is why
    // planoCredito can start with a NULL target and has to be writable.
    passo->Proximo = FluxoPlanoCredito();
    return RET_DESVIA;
}
PassoFluxo planoCredito[] = {
    ChamadaDesvio(DesviaPlanoCredito, nullptr),
};

// Flow 51: the typed card; the card's own networks go to the payment steps with the
// authorisation code, the others to the engine's credit steps (their plan part).
PassoFluxo fluxo51[] = {
    /* 1 */ NumeroCartao(),
    /* 2 */ CartaoDigitado(),
    /* 3 */ Chamada(ExigeCodigoAutorizacaoQuintelar),
    /* 4 */ Rede(55, pagamento),
    /* 5 */ Rede(170, pagamento),
    /* 6 */ Dispensa(),
    /* 7 */ Chamada(RetornaOpcoesPlano),
    /* 8 */ ChamadaDesvio(DesviaRedeProprietaria, planoCredito),
    /* 9 */ Menu(162, kCampoModalidade, LimpaOpcoesPlano, 1, 1),
    /* 10 */ Opcao(136, 26, 41, HabilitacaoPermissaoConsultaBin(39), nullptr, planoCredito),
    /* 11 */
    Opcao(70, 28, 42, HabilitacaoPermissaoConsultaBin(40), ExigePlanoQuintelar, planoCredito),
    /* 12 */ FimMenu(),
    /* 13 */ Final(ExibeCartaoNaoAceito),
};

// Flow 53: the sale of the other networks tied to an original coupon (the card's own
// networks go to the payment steps without the PIN).
PassoFluxo fluxo53[] = {
    /* 1 */ Dispensa(),
    /* 2 */ Supervisor(),
    /* 3 */ NumeroCartao(),
    /* 4 */ CartaoDigitado(),
    /* 5 */ Rede(55, P(fluxo53, 21)),
    /* 6 */ Rede(170, P(fluxo53, 21)),
    /* 7 */ Coleta(301, kCampoDocumento, 516, 0, 14, nullptr, nullptr),
    /* 8 */ Chamada(ConsultaNsuBoletoQuintelar),
    /* 9 */ Coleta(170, kCampoValor, -1, 0, 13, nullptr, nullptr),
    /* 10 */ Menu(162, kCampoModalidade, nullptr, 1, 1),
    /* 11 */ Opcao(136, 26, 41, nullptr, nullptr, P(fluxo53, 15)),
    /* 12 */ Opcao(70, 28, 42, nullptr, SelecionaParceladoPlano, P(fluxo53, 15)),
    /* 13 */ FimMenu(),
    /* 14 */ Final(ExibeCartaoNaoAceito),
    /* 15 */ Coleta(302, kCampoMotivo, 737, 1, 2, nullptr, nullptr),
    /* 16 */ CupomOriginal(),
    /* 17 */ DataCupomOriginal(),
    /* 18 */ TerminalOriginal(),
    /* 19 */ Silencioso(54, kCampoPlano, 519, 1, 3, &DiretivasColeta().HabilitaPlanoPagamento),
    /* 20 */ Final(ExecutaTrnBoletoQuintelar),
    /* 21 */ Chamada(PreparaFormaPagamentoQuintelar),
    /* 22 */ Desvio(pagamento),
};

// Flow 54: the card's operations 13 (cash) and 14 (plan) on an original coupon; the other
// networks go on as flow 53 after its value.
PassoFluxo fluxo54[] = {
    /* 1 */ Dispensa(),
    /* 2 */ Supervisor(),
    /* 3 */ NumeroCartao(),
    /* 4 */ CartaoDigitado(),
    /* 5 */ Rede(55, P(fluxo54, 8)),
    /* 6 */ Rede(170, P(fluxo54, 8)),
    /* 7 */ Desvio(P(fluxo53, 10)),
    /* 8 */ Menu(162, kCampoModalidade, nullptr, 1, 1),
    /* 9 */ Opcao(136, 26, 0, nullptr, nullptr, P(fluxo54, 13)),
    /* 10 */ Opcao(70, 28, 2, nullptr, nullptr, P(fluxo54, 16)),
    /* 11 */ FimMenu(),
    /* 12 */ Final(ExibeCartaoNaoAceito),
    /* 13 */ CupomOriginal(),
    /* 14 */ DataCupomOriginal(),
    /* 15 */ Final(ExecutaTrnServico13Quintelar),
    /* 16 */ CupomOriginal(),
    /* 17 */ DataCupomOriginal(),
    /* 18 */ Silencioso(54, kCampoPlano, 519, 1, 3),
    /* 19 */ Final(ExecutaTrnServico14Quintelar),
};

// Flow 55: the queries by card (operation 9, or the other networks') or by bar code
// (operation 20 at the {RedeDestino} network of the card).
PassoFluxo fluxo55[] = {
    /* 1 */ Dispensa(),
    /* 2 */ Rotulo(1),
    /* 3 */ MenuTipoCartao(),
    /* 4 */ Magnetico(P(fluxo55, 9)),
    /* 5 */ Digitado(P(fluxo55, 14)),
    /* 6 */ Barras(P(fluxo55, 19)),
    /* 7 */ FimMenu(),
    /* 8 */ Final(ExibeCartaoNaoAceito),
    /* 9 */ Rotulo(9),
    /* 10 */ LeituraCartao(ExecutaConsultaTransacao),
    /* 11 */ Rede(55, P(fluxo55, 25)),
    /* 12 */ Rede(170, P(fluxo55, 25)),
    /* 13 */ Desvio(P(fluxo55, 26)),
    /* 14 */ NumeroCartao(),
    /* 15 */ CartaoDigitado(),
    /* 16 */ Rede(55, P(fluxo55, 25)),
    /* 17 */ Rede(170, P(fluxo55, 25)),
    /* 18 */ Desvio(P(fluxo55, 26)),
    /* 19 */ CodigoBarras(),
    /* 20 */ RedeDestino(),
    /* 21 */ Chamada(SelecionaRedeCampo),
    /* 22 */ Rede(55, P(fluxo55, 27)),
    /* 23 */ Rede(170, P(fluxo55, 27)),
    /* 24 */ Desvio(P(fluxo55, 26)),
    /* 25 */ Final(ExecutaTrnServico09Quintelar),
    /* 26 */ Final(ExecutaConsultaOutraRedeQuintelar),
    /* 27 */ Final(ExecutaTrnServico20Quintelar),
};

// Flow 57: the cancellation of a bill payment (operation 25) at the card's networks, or of
// a transaction of the other networks by card or bar code.
PassoFluxo fluxo57[] = {
    /* 1 */ Dispensa(),
    /* 2 */ Supervisor(),
    /* 3 */ RedeDestino(),
    /* 4 */ Chamada(SelecionaRedeCampo),
    /* 5 */ Rede(55, P(fluxo57, 8)),
    /* 6 */ Rede(170, P(fluxo57, 8)),
    /* 7 */ Desvio(P(fluxo57, 14)),
    /* 8 */ ValorCancelamento(),
    /* 9 */ DataTransacao(),
    /* 10 */ DocumentoCancelamento(),
    /* 11 */ TerminalOriginal(),
    /* 12 */ Coleta(295, kCampoCliente, 723, 1, 14, nullptr, nullptr),
    /* 13 */ Final(ExecutaTrnServico25Quintelar),
    /* 14 */ Rotulo(1),
    /* 15 */ MenuTipoCartao(),
    /* 16 */ Magnetico(P(fluxo57, 21)),
    /* 17 */ Digitado(P(fluxo57, 24)),
    /* 18 */ Barras(P(fluxo57, 26)),
    /* 19 */ FimMenu(),
    /* 20 */ Final(ExibeCartaoNaoAceito),
    /* 21 */ Rotulo(9),
    /* 22 */ LeituraCartao(nullptr),
    /* 23 */ Desvio(P(fluxo57, 28)),
    /* 24 */ NumeroCartao(),
    /* 25 */ Desvio(P(fluxo57, 28)),
    /* 26 */ CodigoBarras(),
    /* 27 */ Desvio(P(fluxo57, 28)),
    /* 28 */ ValorCancelamento(),
    /* 29 */ DataTransacao(),
    /* 30 */ DocumentoCancelamento(),
    /* 31 */ Final(ExecutaCancelamentoOutraRedeQuintelar),
};

#undef P

// One getter is registered for both functions, so the choice rests on the code of the function now
// running.
PassoFluxo* Fluxo50e51() {
    return ObtemCodigoFuncaoAtual() == 51 ? fluxo51 : fluxo50;
}
PassoFluxo* Fluxo53a55() {
    switch (ObtemCodigoFuncaoAtual()) {
    case 53:
        return fluxo53;
    case 54:
        return fluxo54;
    // Function 55 is the remaining code of the registered range 53 to 55.
    default:
        return fluxo55;
    }
}
PassoFluxo* Fluxo57() {
    return fluxo57;
}

} // namespace

// ---- Reply readers ----

namespace quintelar {

namespace {

// Takes the range from de up to but not including ate, cut to the text. From 20 characters, 15 to
// 30 gives the last 5; a start past the end gives "".
std::string Trecho(const std::string& t, std::size_t de, std::size_t ate) {
    if (de >= t.size()) return {};
    return t.substr(de, std::min(ate, t.size()) - de);
}
// A record that ends before de adds no result, so the host is not handed an empty one; a record
// that ends inside the range adds the part it has.
void Acrescenta(Resultados& r, int32_t tipo, const std::string& t, std::size_t de,
                std::size_t ate) {
    if (de < t.size()) r.emplace_back(tipo, Trecho(t, de, ate));
}
// An AAAAMMDD date at de, as DDMMAAAA (only a whole one).
void AcrescentaData(Resultados& r, int32_t tipo, const std::string& t, std::size_t de) {
    // With de 60 the record needs 68 characters: the year is at 60 to 63, the month at 64 and 65,
    // the day at 66 and 67, and they are joined day first.
    if (t.size() < de + 8) return;
    r.emplace_back(tipo, t.substr(de + 6, 2) + t.substr(de + 4, 2) + t.substr(de, 4));
}

} // namespace

// Walks the records from the start of the reply and stops at the first one LeRegistroServico does
// not accept, keeping what was read before it. A NULL reply or a length of 0 gives an empty result
// with its flags unset.
RespostaQuintelar LeResposta(const uint8_t* p, int32_t tamanho) {
    RespostaQuintelar r;
    if (!p) return r;
    // The text is copied, so the result does not depend on the reply buffer afterwards. When a
    // record appears twice the later one replaces the earlier.
    auto guarda = [](std::string& destino, bool& tem, std::string_view d, std::size_t maximo) {
        destino.assign(d.substr(0, maximo));
        tem = true;
    };
    RegistroServicoBruto s{};
    while (tamanho > 0 && LeRegistroServico(p, tamanho, &s) == 1) {
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        // An extended record has its code in codigoReal, so the comparisons below work on one
        // value for both forms.
        const uint8_t codigo = s.estendido ? s.codigoReal : s.codigo;
        using R = RespostaQuintelar;
        // Ties a record code to the members that receive it through pointers to members, so
        // another plain record needs one more row and no new branch.
        struct Destino {
            uint8_t codigo;
            std::string R::*texto;
            bool R::*tem;
            std::size_t maximo;
        };
        static constexpr Destino kDestinos[] = {{'D', &R::d, &R::temD, kMaximoTexto},
                                                {'3', &R::r3, &R::tem3, kMaximo3},
                                                {'S', &R::s, &R::temS, kMaximoS},
                                                {'H', &R::h, &R::temH, kMaximoH}};
        for (const Destino& x : kDestinos)
            if (x.codigo == codigo) guarda(r.*x.texto, r.*x.tem, d, x.maximo);
        // The first three characters tell the Q records apart. Taking them from a shorter record
        // is allowed and simply fails to match, so substr(3), which throws on fewer than 3
        // characters, runs only after a match. The limit applies to the text after the prefix.
        if (codigo == 'Q' && d.substr(0, 3) == "029")
            guarda(r.q029, r.tem029, d.substr(3), kMaximoQ);
        if (codigo == 'Q' && d.substr(0, 3) == "026")
            guarda(r.q026, r.tem026, d.substr(3), kMaximoQ);
        // Pointer and remaining length move together, and an accepted record has to consume at
        // least one byte or the loop would not end.
        p += s.consumidos;
        tamanho -= s.consumidos;
    }
    return r;
}

// Fixed columns, with column 14 and those from 116 on unused. A record of 50 characters gives
// types 723, 722 and 736, the first 5 characters of 609, and neither the date nor 624. The host
// receives the results in the order they are added.
Resultados ResultadosRegistro3(const std::string& r3) {
    Resultados r;
    Acrescenta(r, 723, r3, 0, 14);
    Acrescenta(r, 722, r3, 15, 30);
    Acrescenta(r, 736, r3, 30, 45);
    Acrescenta(r, 609, r3, 45, 60);
    AcrescentaData(r, 600, r3, 60);
    Acrescenta(r, 624, r3, 68, 116);
    return r;
}

// Shares the first two columns with record 3; columns 30 to 77 are not handed over. The date needs
// 86 characters, and the last field ends at 101, the limit kept for this record.
Resultados ResultadosRegistroS(const std::string& s) {
    Resultados r;
    Acrescenta(r, 723, s, 0, 14);
    Acrescenta(r, 722, s, 15, 30);
    AcrescentaData(r, 600, s, 78);
    Acrescenta(r, 609, s, 86, 101);
    return r;
}

Resultados ResultadosRegistroH(const std::string& h) {
    Resultados r;
    // The network code is the last two of the 85 characters, so a shorter record gives no result.
    if (h.size() < 85) return r;
    // The two characters are a base-36 number: "1J" is 1 x 36 + 19 = 55 and reaches the host as
    // "00055" under type 131.
    const std::string codigo = h.substr(83, 2);
    int32_t rede = 0;
    if (DecodificaCodigoBase36(codigo.c_str(), &rede) != 1) return r;
    // Room for the longest 32-bit number with its sign and NUL, 12 bytes.
    char t[16];
    std::snprintf(t, sizeof t, "%05d", static_cast<int>(rede));
    r.emplace_back(131, t);
    return r;
}

} // namespace quintelar

// Gives each range of functions either a flow getter or a handler and leaves the other NULL.
// Functions 52 and 56 have no steps, so they work from the call's parameters and the current sale.
void RegistraModuloQuintelar() {
    RegistraFuncaoModulo(50, 51, Fluxo50e51, nullptr);
    RegistraFuncaoModulo(52, 52, nullptr, ExecutaPagamentoContaQuintelar);
    RegistraFuncaoModulo(53, 55, Fluxo53a55, nullptr);
    RegistraFuncaoModulo(56, 56, nullptr, ExecutaConsultaQuintelar);
    RegistraFuncaoModulo(57, 57, Fluxo57, nullptr);
    // Both networks share these two tables, so a change to a step affects both. The tables have
    // static storage, and the pointers registered here stay valid while the program runs.
    for (const int32_t rede : {55, 170}) {
        RegistraFluxoRedeModulo(rede, entradaVenda);
        RegistraFluxoRedeModulo(rede, cancelamento, LugarRede::Cancelamento);
    }
}
