/*
 * Builds card requests field by field from the slots of the field store and sends them. The usual
 * path is an Escritor that takes positional fields and then tagged ones, followed by Envia, which
 * passes the request with its message codes to EnviaRecebeTransacao. Simple queries go through
 * EnviaRecebeConsultaSimples; the address check and the gift-card query call EnviaRecebeNavro and
 * walk the reply themselves. The request lives in one shared buffer, wiped after each exchange, so
 * a request must be written just before it is sent. The indicators in estado change which fields
 * appear and last until they are cleared.
 */
#include "messages/MontaRequisicao.h"

#include "session/AtributosTransacao.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "session/EstadoPersistente.h"
#include "foundation/FuncoesHash.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/CartaoCapturado.h"
#include "messages/Conexao.h"
#include "messages/ConsultaSimples.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/MensagemResposta.h"
#include "messages/RespostaTransacao.h"
#include "messages/ServicoNavro.h"
#include "session/ContextoChamada.h"
#include "session/PassoFluxo.h"
#include "messages/EscritorCampos.h"
#include "messages/EstadoModulos.h"
#include "messages/Pendente.h"
#include "messages/RequisicaoNavro.h"
#include "messages/CartaoCapturado.h"
#include "messages/ConsultaCartao.h"
#include "messages/ConsultaSimples.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/MensagemResposta.h"
#include "messages/RespostaTransacao.h"
#include "messages/ServicoNavro.h"
#include "session/ContextoChamada.h"
#include "session/PassoFluxo.h"
#include "PlatRelogio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Outlives a single request: the indicators are set before a request is built, and the gift-card
// text is read after its query has ended.
struct EstadoMontaRequisicao {
    IndicadoresTrn indicadores{};
    // The gift-card data of the last gift-card query, kept for the next step of its flow.
    char dadosCartaoPresente[kTamanhoDadosCartaoPresente + 1] = {};
};
EstadoMontaRequisicao estado;

// Field-store slots the builders read.
enum Slot : int32_t {
    kValor = 0,
    kFormaPagamento = 1,
    kValorSaque = 2,
    kCpf = 5,
    kCampo6 = 6,
    kTrilha2 = 7,
    kTrilha1 = 8,
    kSenha = 9,
    kCodigoSeguranca = 10,
    kCodigoFuncaoMenu = 12,
    kDocumento = 13,
    kCartaoDigitado = 14,
    kValidade = 15,
    kTrilha3 = 16,
    kParcelas = 17,
    kTaxa = 18,
    kCampoG = 19,
    kDataPreDatado = 20,
    kValorEntrada = 21,
    kDataPrimeiraParcela = 22,
    kCampoPlano23 = 23,
    kCampoPlano24 = 24,
    kCodigoAutorizacao = 25,
    kDataTransacao = 26,
    kSupervisor = 27,
    kValorCancelamento = 28,
    kCampoParcelado29 = 29,
    kCiclosDados = 40,
    kCiclos = 41,
    kPlanoPagamento = 42,
    kIdentidade = 45,
    kTrnd = 52,
    kDadosChip = 62,
    kCampo63 = 63,
    kDesc = 64,
    kDataEmissaoCartao = 65,
    kCampo67 = 67,
    kTaxaAlternativa = 69,
    kCodigoProduto = 70,
    kTipoPagamento = 71,
    kValorParcela = 87,
    kDadosLivres = 90,
    kCampo91 = 91,
    kLocalizador = 105,
    kHodometro = 116,
    kLitros = 117,
    kMatricula = 118,
    kPlaca = 119,
    kCampo133 = 133,
    kProdutos = 152,
    kCodigoVoucher = 153,
    kCampo160 = 160,
    kSenhaAtual = 165,
    kSenhaNova = 166,
    kProdutoMenu = 231,
    kHorimetro = 240,
    kTipoConta = 249,
    kTipoCDC = 250,
    kVeiculo = 264,
    kLinhaCredito = 265,
    kCiu1 = 267,
    kCiu2 = 268,
    kFluxoCB = 274,
    kValorTag = 297,
    kValorAdicionalNome = 298,
    kValorAdicional = 299,
    kCodigoFluxo = 319,
    kDoc = 321,
    kPosConta = 336,
    kCodigoAtendente = 337,
    kPontosResgate = 346,
    kPontosCancelamento = 347,
    kCtah = 348,
    kRollo = 354,
    kDespacho = 355,
    kBoleta = 356,
    kTipoCartaoCombustivel = 361,
    kTipoDocumento = 362,
    kNumeroDocumento = 363,
};

// Divides the parts inside the single instalment-plan field of ExecutaTrnDebitoParcelado and
// ExecutaTrnParceleMais.
constexpr char kSeparadorPlano = 0x04;

const char* Preenchido(int32_t slot) {
    return CampoPreenchido(slot);
}
const char* OuVazio(const char* t) {
    return CampoOuVazio(t);
}
int32_t ValorSlot(int32_t slot) {
    return ConverteTextoParaInt(ObtemCampo(slot));
}

using Escritor = EscritorCampos;

// What the exchange needs besides the written request. In this code resultadoBase is 100 for sales
// and queries and 110 for cancellations.
struct Envio {
    int32_t resultadoBase;
    int32_t tipoPagamento;
    int32_t requisicao;
    const char* comprovante;
    const char* codigoMensagem; // nullptr: none
    int32_t nome;               // message number, 0 none
    int32_t texto3 = 148;       // message number for result base 100
};

// Number 0 becomes nullptr, which is how a modality without a name reaches the exchange.
const char* Mensagem(int32_t numero) {
    return numero > 0 ? TextoMensagem(numero) : nullptr;
}

// Sends the request written, or refuses it when it did not fit. The buffer is wiped on
// every way out, an abort of the exchange included: it held the card data.
int32_t Envia(const Escritor& e, const Envio& v) {
    const LimpezaRequisicaoNavro limpeza;
    // Overflow is tested here once, which is why the builders chain fields without checking them.
    // A request that did not fit is not sent.
    if (e.Excedida()) {
        TraceInteiro("MontaRequisicao", "Excedida", v.requisicao);
        return kRequisicaoExcedida;
    }
    TraceInteiro("MontaRequisicao", "Requisicao", v.requisicao);
    // The trace gets the code and the size, not the content, which holds card data.
    TraceInteiro("MontaRequisicao", "Tam", e.Tamanho());
    int32_t tamanhoResposta = 0;
    const int32_t r = EnviaRecebeTransacao(
        v.resultadoBase, v.tipoPagamento, v.requisicao, e.Palavra(), e.Tamanho(),
        &tamanhoResposta, v.comprovante, v.codigoMensagem, Mensagem(v.nome),
        v.resultadoBase == 100 ? Mensagem(v.texto3) : nullptr);
    return r;
}

bool ProdutoMenu() {
    return estado.indicadores.MenuProduto != 0;
}

// "%s:%s": the consultation's tag and slot 297.
void CampoTagConsulta(Escritor& e) {
    const char* valor = Preenchido(kValorTag);
    // Both the tag and the value are needed; with one missing no field is written, not even an
    // empty one.
    if (estado.indicadores.TagConsulta[0] && valor)
        e.P(estado.indicadores.TagConsulta).P(':').P(valor).Fim();
}

// Set through DefineEscritorListaPRODX. While it is nullptr, a purchase with the PRODX directive
// gets no product list.
int32_t (*escritorListaPRODX)(char*, int32_t) = nullptr;

// The product list that follows "FUELCTRL:1;": the purchase of the "PRODX:" list, or
// "PRODC:" and the typed product list.
void ListaProdutos(Escritor& e) {
    if (DiretivasColeta().PRODXPresente) {
        if (escritorListaPRODX) e.Externo(escritorListaPRODX);
        // Returns even without a writer, so the typed list is not sent in place of the
        // directive's.
        return;
    }
    e.Tag("PRODC:", kProdutos);
}

// ExecutaTrnPagamentoCartao asks for the full set; the sale by modality passes false and leaves
// out TCARTAO, HR and VEICULO.
void CamposCombustivel(Escritor& e, bool completos) {
    if (!DiretivasColeta().ControleCombustivelAtivo) return;
    if (completos) e.Tag("TCARTAO:", kTipoCartaoCombustivel);
    e.Tag("KM:", kHodometro);
    if (completos) e.Tag("HR:", kHorimetro);
    e.TagPar("LITR:", kCodigoProduto, ',', kLitros, true);
    e.Tag("MATR:", kMatricula);
    if (completos) e.Tag("VEICULO:", kVeiculo);
    e.Tag("PLACA:", kPlaca);
}

// Instalments: slot 17 when its value is not 0, else "1".
const char* Parcelas() {
    // The slot's own text is sent, not the parsed number: "03" goes out as "03", while "0" becomes
    // "1".
    return ValorSlot(kParcelas) != 0 ? ObtemCampo(kParcelas) : "1";
}

// ---- Credit sale by payment modality ----

struct Modalidade {
    const char* campo;  // nullptr: empty field
    const char* codigo; // message code, nullptr none
    int32_t nome;       // message number, 0 none
};

// Chooses the payment mark and its message. The network is looked at first, and for six of them
// the choice in slot 1 has no say; for the others slot 1 decides, adjusted by network 93, the
// product menu and the consultation's credit mark.
Modalidade EscolheModalidade() {
    const int32_t rede = ObtemCodigoRede();
    const bool a = estado.indicadores.CreditoConsulta != 0;
    const bool b = ProdutoMenu();
    // These two networks get "21" only when slot 64 is filled, and an empty field otherwise.
    if (rede == 96 || rede == 200) return {Preenchido(kDesc) ? "21" : nullptr, "0200", 38};
    if (rede == 129 || rede == 57 || rede == 64 || rede == 123) {
        const MarcasModulos& v = MarcasDosModulos();
        // Points win when both marks are set, the same order as in CartaoVenezuela.
        return {v.vendaPontosVenezuela ? "11" : v.vendaCuponsVenezuela ? "22" : "4", "0200", 38};
    }
    const char* forma = Preenchido(kFormaPagamento);
    // ExecutaTrnVendaPorModalidade has already returned -20 for an empty slot 1, so case 0 does
    // not stand for a missing choice.
    const int32_t f = ConverteTextoParaInt(forma);
    switch (f) {
    case 0:
        // The order decides: network 93 comes before the product menu, and the menu before the
        // consultation mark. With the menu on and CreditoConsulta set, the mark is "23", not "7".
        if (rede == 93) return {"16", "0200", 38};
        if (b) return {"23", "0200", 38};
        return {a ? "7" : "4", "0200", 38};
    case 33: return {a ? "6" : "3", "0204", 39};
    case 1: return {rede == 93 ? "16" : (a ? "7" : "4"), "0202", 41};
    case 3:
    case 4: return {a ? "7" : "4", "0299", 42};
    case 2: return {rede == 93 ? "17" : (a ? "6" : "3"), "0203", 40};
    case 34: return {"20", "0299", 202};
    case 37: return {"37", "0299", 289};
    case 39: return {"11", "0299", 291};
    case 40: return {"25", "0203", 40};
    case 41: return {"27", "0299", 117};
    case 42: return {"28", "0299", 117};
    case 43: return {"26", "0299", 117};
    case 54: return {"54", "0299", 117};
    case 55: return {"55", "0299", 117};
    // A modality not listed still yields a request, with an empty mark and neither message code
    // nor name.
    default: return {nullptr, nullptr, 0};
    }
}

// The Venezuelan sale by points or by coupons (points first).
void CartaoVenezuela(Escritor& e) {
    const MarcasModulos& v = MarcasDosModulos();
    if (v.vendaPontosVenezuela)
        e.Texto("TCARTAO:2");
    else if (v.vendaCuponsVenezuela)
        e.Texto("TCARTAO:3");
}

// Writes the whole sale, and is called again for the supervisor's second attempt, so both requests
// carry the same fields in the same order. The fields up to the password are positional; the ones
// after it are mostly tagged and may be absent.
void MontaVendaPorModalidade(Escritor& e, const Modalidade& m) {
    e.Rede().Adm();
    // "1" needs track 1 or 2 and an empty slot 5; a filled CPF gives "2" even when a track was
    // read.
    e.Texto(ExistemDadosTrilha() && !Preenchido(kCpf) ? "1" : "2");
    e.Texto(m.campo);
    e.Cartao();
    // With the product menu the amount is written empty rather than left out, so the fields after
    // it keep their places.
    if (ProdutoMenu())
        e.Texto("");
    else
        e.CampoDigitos(kValor);
    e.Texto(Parcelas());
    // Slot 18 comes first and slot 69 is the substitute; with neither, an empty field holds the
    // place.
    if (Preenchido(kTaxa))
        e.CampoDigitos(kTaxa);
    else if (Preenchido(kTaxaAlternativa))
        e.CampoDigitos(kTaxaAlternativa);
    else
        e.Texto("");
    e.Campo(kValidade).Texto("").CampoDigitos(kValorEntrada).Campo(kSenha);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade).Tag("DESC:", kDesc);
    e.Tag("TRND:", kTrnd);
    // Network 174 gets no CPF tag, though a filled CPF still changes the entry mark above.
    if (ObtemCodigoRede() != 174) e.Tag("CPF:", kCpf);
    e.Tag("DOC:", kDoc).Tag("CMAT:", kCodigoProduto).Tag("CPLANO:", kPlanoPagamento);
    e.Tag("TPAG:", kTipoPagamento).TagDigitos("VLENT:", kValorEntrada);
    e.Tag("DTEMCART:", kDataEmissaoCartao).Tag("LCLZ:", kLocalizador);
    e.Tag("CAUT:", kCodigoAutorizacao).TagDigitos("T:", kValorSaque).Tag("CICLOS:", kCiclos);
    e.Se(estado.indicadores.ModoEntrada7 != 0, "EMODE:7");
    e.Tag("BUFL:", kDadosLivres);
    if (ObtemCodigoFuncaoAtual() == 7) {
        // The empty field comes before FUELCTRL here but not in ExecutaTrnPagamentoCartao, so the
        // two tails must not be merged.
        e.Texto("").Texto("FUELCTRL:1;");
        ListaProdutos(e);
    }
    if (ProdutoMenu())
        if (const char* p = Preenchido(kProdutoMenu)) e.P("PRODC:").P(p).P(",,1").Fim();
    CamposCombustivel(e, false);
    e.Tag("TPCDC:", kTipoCDC).TagPar("VLRADD:", kValorAdicionalNome, '=', kValorAdicional, true);
    e.Tag("FLUXOCB:", kFluxoCB).Tag("TR3:", kTrilha3).Tag("CODFLUXO:", kCodigoFluxo);
    e.Tag("POSCONTA:", kPosConta).Tag("CODATEND:", kCodigoAtendente);
    CampoTagConsulta(e);
    e.Tag("CTAH:", kCtah);
    CartaoVenezuela(e);
}

} // namespace

// Callers get the live indicators, so a flag changed through the reference affects the next
// request built.
IndicadoresTrn& IndicadoresTransacao() {
    return estado.indicadores;
}

// A partial reset: ModoCiclos, MarcaDebito and ModoEntrada7 keep their values. Emptying the tag's
// first character is enough, since CampoTagConsulta tests just that one.
void LimpaIndicadoresTrn() {
    IndicadoresTrn& i = estado.indicadores;
    i.CreditoConsulta = 0;
    i.PermiteSupervisor = 0;
    i.MarcaVoucher = 0;
    i.MenuProduto = 0;
    i.TagConsulta[0] = 0;
}

// The full reset puts every indicator back to its default and also wipes the gift-card text, so
// data of one transaction does not reach the next.
void ReiniciaIndicadoresTrn() {
    estado.indicadores = IndicadoresTrn{};
    ApagaBufferSeguro(estado.dadosCartaoPresente, sizeof estado.dadosCartaoPresente);
}

int32_t ExistemDadosTrilha() {
    return (Preenchido(kTrilha2) || Preenchido(kTrilha1)) ? 1 : 0;
}

int32_t ExecutaTrnVendaPorModalidade(PassoFluxo*) {
    // Cycle mode is tested before slot 1, so its sale is tried even when no modality was chosen.
    if (estado.indicadores.ModoCiclos) return ExecutaTrnVendaCiclos();
    const char* forma = Preenchido(kFormaPagamento);
    if (!forma) return -20;
    // Modality 6 is a query about instalments, so it leaves before any sale request is built.
    if (ConverteTextoParaInt(forma) == 6) return ExecutaConsultaParcelamentoCiclos();

    // Chosen once and used for both attempts, so the supervisor's request cannot differ from the
    // first one in modality.
    const Modalidade m = EscolheModalidade();
    const Envio envio{100, 3, 56, "00", m.codigo, m.nome};
    int32_t r;
    {
        // The inner block ends the first writer before the second one starts on the same buffer.
        Escritor e;
        MontaVendaPorModalidade(e, m);
        r = Envia(e, envio);
    }
    // Results 40 and 48 alone lead to a second attempt, and only while PermiteSupervisor is set;
    // other results go straight back.
    if (!estado.indicadores.PermiteSupervisor || (r != 40 && r != 48)) return r;

    // The supervisor code is a secret: traced by length, wiped on every way out.
    TextoApagado<20 + 1> codigo;
    const int32_t resposta =
        ColetaCampo(CMD_COLETA_CAMPO, 531, 1, 20, TextoMensagem(18), codigo.t, true);
    // 0 and 1000 both count as answered. Another answer, or an empty code, gives -2 and the sale
    // is not sent again.
    if ((resposta != 0 && resposta != 1000) || !codigo.t[0]) return -2;
    Escritor e;
    MontaVendaPorModalidade(e, m);
    // The supervisor fields go after the complete sale. The result of this second send is final: a
    // new 40 or 48 is returned without another prompt.
    e.Texto("SC:1").P("SUPERVISOR:").P(codigo.t).Fim();
    return Envia(e, envio);
}

int32_t EnviaTransacaoCredito(PassoFluxo*) {
    const char* forma = Preenchido(kFormaPagamento);
    Modalidade m{nullptr, nullptr, 0};
    // A missing choice counts as 0 here, where the sale by modality returns -20.
    switch (forma ? ConverteTextoParaInt(forma) : 0) {
    case 0: m = {"4", "0200", 38}; break;
    case 1: m = {"4", "0202", 41}; break;
    case 2: m = {"3", "0203", 40}; break;
    default: break;
    }
    Escritor e;
    e.Numero(98).Adm().Texto("1").Texto(m.campo).Cartao().CampoDigitos(kValor);
    e.Texto(Parcelas()).CampoDigitos(kTaxa).Campo(kValidade).Texto("");
    e.CampoDigitos(kValorEntrada).Texto("");
    // The ';' is part of the field: slot 62 is framed as "CHIP:", the data and ';'.
    if (const char* chip = Preenchido(kDadosChip)) e.P("CHIP:").P(chip).P(';').Fim();
    return Envia(e, {100, 3, 56, "00", m.codigo, m.nome});
}

// Writes amount, card, password and rate by position and the rest as tags. The card type of the
// session, function 7 and the fuel directive add their own groups, so the request's length varies
// much from one sale to another.
int32_t ExecutaTrnPagamentoCartao(PassoFluxo*) {
    const int32_t presente = ObtemTipoCartaoPresente();
    Escritor e;
    e.Rede().Adm().CampoDigitos(kValor).Cartao().Campo(kSenha).CampoDigitos(kTaxa);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade).Tag("DESC:", kDesc);
    e.Tag("TRND:", kTrnd).TagDigitos("T:", kValorSaque).Tag("POSCONTA:", kPosConta);
    e.Tag("CODATEND:", kCodigoAtendente).Tag("SUPERVISOR:", kSupervisor);
    e.Tag("LINHA_CREDITO:", kLinhaCredito);
    e.Se(presente == 2, "TCARTAO:0");
    // Either condition gives the tag, and both together still write it once.
    e.Se(ObtemCartaoPrePago() != 0 || presente == 3, "TCARTAO:1");
    CartaoVenezuela(e);
    e.Se(ObtemCartaoVirtual() != 0, "TCARTAO:8");
    if (ObtemCodigoFuncaoAtual() == 7) {
        e.Texto("FUELCTRL:1;");
        ListaProdutos(e);
    }
    CamposCombustivel(e, true);
    // With fuel control on, the typed products of slot 152 go out under PRODX, beside any PRODC
    // list that function 7 wrote above.
    if (DiretivasColeta().ControleCombustivelAtivo) {
        e.Tag("PRODX:", kProdutos);
        e.TagPar("CIU:", kCiu1, ',', kCiu2);
    }
    e.Se(ValorSlot(kTipoConta) == 2, "TDEB:01");
    // Track 1 or 2 counts as read, giving 1; a card without either gives 2.
    e.Texto(ExistemDadosTrilha() ? "ENTRYMD:1" : "ENTRYMD:2");
    CampoTagConsulta(e);
    e.Tag("ROLLO:", kRollo).Tag("DESPACHO:", kDespacho).Tag("BOLETA:", kBoleta);
    e.TagPar("TNDOC:", kTipoDocumento, ',', kNumeroDocumento).Tag("DATAVENC:", kValidade);
    CampoTagConsulta(e);
    e.Tag("DOC:", kDoc);
    // The voucher mark changes only the message code and the name, "0300" with 50 instead of
    // "0100" with 43; request 32 stays.
    const bool voucher = estado.indicadores.MarcaVoucher == 1;
    return Envia(e, {100, 2, 32, "00", voucher ? "0300" : "0100", voucher ? 50 : 43});
}

int32_t ExecutaCancelamentoCartao(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Cartao();
    if (ProdutoMenu())
        e.Texto("");
    else
        e.CampoDigitos(kValorCancelamento);
    e.Campo(kDocumento).Campo(kDataTransacao);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade).Tag("DOC:", kDoc);
    e.Tag("SNH:", kSenha).Se(ObtemCartaoPrePago() != 0, "TCARTAO:1");
    e.Se(ProdutoMenu(), "TRN:7").Se(estado.indicadores.ModoEntrada7 != 0, "EMODE:7");
    e.Se(ObtemCartaoVirtual() != 0, "TCARTAO:8");
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    // Function 2, or 212 with the debit mark, is cancelled as payment type 2 by request 35; the
    // remaining cases go as type 3.
    if (funcao == 2 || (funcao == 212 && estado.indicadores.MarcaDebito))
        return Envia(e, {110, 2, 35, "00", "0100", 33});
    // Track 2 decides between 54 and 55. Track 1 alone counts as no track here, unlike in
    // ExistemDadosTrilha.
    return Envia(e, {110, 3, Preenchido(kTrilha2) ? 54 : 55, "00", "0200", 32});
}

// The text is the key, optionally followed by ';' and a server number: "ABC123;4" sends the key
// ABC123 after connecting to server 4, and "ABC123" connects with -1.
int32_t ExecutaCancelamentoIdentificado(const char* texto) {
    const char* chave = OuVazio(texto);
    const char* separador = std::strchr(chave, ';');
    const std::size_t n = separador ? static_cast<std::size_t>(separador - chave) : std::strlen(chave);
    const int32_t servidor = separador ? ConverteTextoParaInt(separador + 1) : -1;
    // Kept as a lambda so the trial and the real request cannot drift apart. The length n stops
    // the key before the ';'.
    auto monta = [&](Escritor& e) { e.Texto("").Adm().P(chave, n).Fim(); };
    {
        // A key that does not fit is refused before any connection.
        Escritor e;
        monta(e);
        // Envia is called for its refusal: it wipes the buffer and returns kRequisicaoExcedida
        // without sending.
        if (e.Excedida()) return Envia(e, {110, 3, 58, "00", "0200", 32});
    }
    // The connection comes after the size check and before the final write; writing first would
    // lose the request.
    if (ConectaServidorNavro(servidor, 1, 3) != 0) return -5;
    // The connection used the request buffer: the request is written again.
    Escritor e;
    monta(e);
    return Envia(e, {110, 3, 58, "00", "0200", 32});
}

int32_t ExecutaTrnCartaoPresente(const char* parametros) {
    TabelaHash* dados = DadosAdicionaisVenda();
    const char* cartao = static_cast<const char*>(HashObtem(dados, "CartaoPresente"));
    const char* entrada = static_cast<const char*>(HashObtem(dados, "FormaEntrada"));
    const char* valor = static_cast<const char*>(HashObtem(dados, "ValorCartaoPresente"));
    const char* rede = static_cast<const char*>(HashObtem(dados, "RedeCartaoPresente"));
    // The sale needs all four entries; with one missing nothing is written or sent.
    if (!cartao || !entrada || !valor || !rede) return -100;

    char formas[kTamanhoRequisicaoNavro];
    const int64_t soma = MontaDadosFinalizacao(formas, sizeof formas, OuVazio(parametros));
    std::size_t n = std::strlen(formas);
    // Drops the list's closing ';' by shortening n, since Fim closes the field.
    if (n > 0 && formas[n - 1] == ';') --n;
    // The forms must add up to the card's value exactly; a value of more than 12 digits
    // refuses them all.
    if (n == 0 || soma < 0 || soma != TextoParaInt64(valor)) {
        ApagaBufferSeguro(formas, sizeof formas);
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(2), nullptr);
        return -41;
    }
    Escritor e;
    e.Texto(rede).Adm().Texto("05").Texto("11").Texto(entrada).CartaoTexto(cartao);
    e.P(formas, n).Fim();
    // The list is already in the request, so this local copy is wiped before the exchange, which
    // may take long or abort.
    ApagaBufferSeguro(formas, sizeof formas);
    Envio envio{100, 2, 240, "08", "9900", 117};
    // Replaces the default 148, which Envia would otherwise pass as the third message for result
    // base 100.
    envio.texto3 = 117;
    return Envia(e, envio);
}

// ---- The other members of the family ----

int32_t ExecutaTrnDebitoPreDatado(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().CampoDigitos(kValor).Campo(kDataPreDatado).Cartao().Campo(kSenha);
    e.Texto("0").CampoDigitos(kTaxa).Tag("CSEG:", kCodigoSeguranca).Tag("G:", kCampoG);
    e.TagDigitos("T:", kValorSaque).Tag("SUPERVISOR:", kSupervisor);
    e.Se(ObtemCartaoPrePago() != 0, "TCARTAO:1");
    return Envia(e, {100, 2, 34, "00", "0101", 46});
}

int32_t ExecutaTrnDebitoCDC(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().CampoDigitos(kValor).Cartao().Campo(kSenha).Campo(kValorEntrada);
    e.Campo(kParcelas).Campo(kDataPrimeiraParcela).Campo(kTaxa);
    e.Tag("CSEG:", kCodigoSeguranca).TagDigitos("T:", kValorSaque);
    e.Tag("SUPERVISOR:", kSupervisor).Se(ObtemCartaoPrePago() != 0, "TCARTAO:1");
    return Envia(e, {100, 2, 40, "00", "0103", 44});
}

int32_t ExecutaTrnDebitoParcelado(PassoFluxo*) {
    // The directive picks the layout of the plan field and, further down, whether the date of the
    // first instalment is sent.
    const bool primeiraParcela = DiretivasColeta().HabilitaDataPrimeiraParcela != 0;
    Escritor e;
    e.Rede().Adm().CampoDigitos(kValor).Cartao().Campo(kSenha);
    if (primeiraParcela) {
        // Short form of the plan: for 3 instalments the parts are "4" and "3".
        e.P("4").P(kSeparadorPlano).P(ObtemCampo(kParcelas)).Fim();
    } else {
        const char* plano24 = Preenchido(kCampoPlano24);
        e.P("2").P(kSeparadorPlano).P(ObtemCampo(kCampoPlano23)).P(kSeparadorPlano);
        // The last part turns slot 24 round: a leading '0' gives "1", another value or an empty
        // slot gives "0". With slot 23 "1", 3 instalments and slot 24 "0" the parts are 2, 1, 3,
        // 1.
        e.P(ObtemCampo(kParcelas)).P(kSeparadorPlano).P(plano24 && plano24[0] == '0' ? "1" : "0");
        e.Fim();
    }
    e.Tag("CSEG:", kCodigoSeguranca).Tag("SUPERVISOR:", kSupervisor);
    e.Se(ObtemCartaoPrePago() != 0, "TCARTAO:1");
    if (primeiraParcela) e.Tag("DTPARC1:", kDataPrimeiraParcela);
    const char* plano = Preenchido(kCampoParcelado29);
    // Request 38 needs slot 29 filled with something that does not start with '0'; otherwise it is
    // 36.
    return Envia(e, {100, 2, plano && plano[0] != '0' ? 38 : 36, "00", "0102", 45});
}

int32_t ExecutaCancelamentoCreditoChip(PassoFluxo*) {
    Escritor e;
    e.Numero(98).Adm().Cartao().CampoDigitos(kValorCancelamento).Campo(kCampo63);
    e.Campo(kDataTransacao).Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
    if (const char* chip = Preenchido(kDadosChip)) e.P("CHIP:").P(chip).P(';').Fim();
    return Envia(e, {110, 3, 54, "00", "0200", 32});
}

// Request 18 has several uses told apart by the field after Adm: "0" in ExecutaTrnPreAutorizacao,
// "3" in ExecutaTrnVendaCiclos, and here "2" when slot 12 holds 202, else "4".
int32_t ExecutaCancelamentoPreAutorizacao(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Texto(ValorSlot(kCodigoFuncaoMenu) == 202 ? "2" : "4").Cartao();
    e.Campo(kValidade).CampoDigitos(kValor).Campo(kSenha).Campo(kDataTransacao);
    e.Campo(kCodigoAutorizacao).Campo(kDocumento);
    e.Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
    return Envia(e, {110, 3, 18, "00", "0299", 34});
}

// ---- Credit cycles, private label, pre-authorisation and points ----

namespace {

// Sends the request written as a simple query (nothing left pending): its answer is handed
// as a receipt in an administrative function and shown otherwise.
int32_t EnviaConsultaSimples(const Escritor& e, int32_t requisicao) {
    // Declared before the overflow test, so the refused request is wiped as well.
    const LimpezaRequisicaoNavro limpeza;
    if (e.Excedida()) return kRequisicaoExcedida;
    return EnviaRecebeConsultaSimples(100, 3, requisicao, e.Palavra(), e.Tamanho(),
                                      ObtemCategoriaFuncao() == CATEGORIA_ADMINISTRATIVA ? 1 : 0);
}

// The private-label mark, message code and name of modalities 9 to 18 (slot 1).
Modalidade ModalidadePrivada(int32_t m) {
    switch (m) {
    case 9: return {"1", "0200", 38};
    case 10: return {"2", "0200", 38};
    case 11: return {"3", "0203", 40};
    case 12: return {"4", "0203", 40};
    case 13: return {"1", "0200", 9317};
    case 14: return {"3", "0200", 9316};
    case 15: return {"1", "0200", 9303};
    case 16: return {"3", "0203", 9302};
    case 17: return {"3", "0203", 9304};
    case 18: return {"4", "0201", 9305};
    // The null mark is left out by ExecutaTrnPrivateLabel, not written as an empty field.
    default: return {nullptr, "9999", 117};
    }
}

// Points: "1", the operation, the entry mark, the card.
void CabecaPontos(Escritor& e, const char* operacao) {
    e.Rede().Adm().Texto("1").Texto(operacao).Entrada().Cartao();
}

// Networks 193 and 118: the network, its service mark, "01" and the entry of the typed card.
void CabecaRedeServico(Escritor& e, int32_t rede, const char* servico) {
    e.Numero(rede).Adm().Texto(servico).Texto("01").Texto(Preenchido(kCartaoDigitado) ? "2" : "1");
    e.Cartao();
}

// The service requests share number 240, message code "9999" and message 117 as both name and
// third text; base, payment type and receipt are what differs.
Envio EnvioServico(int32_t base, int32_t tipo, const char* comprovante) {
    Envio v{base, tipo, 240, comprovante, "9999", 117};
    v.texto3 = 117;
    return v;
}

} // namespace

// The mode outlasts LimpaIndicadoresTrn; of the two resets only ReiniciaIndicadoresTrn ends it.
int32_t DefineModoCiclos(PassoFluxo*) {
    estado.indicadores.ModoCiclos = 1;
    return RET_PROXIMO;
}

int32_t ExecutaTrnVendaCiclos() {
    const int32_t modalidade = ValorSlot(kFormaPagamento);
    // Tested here too, because a caller may enter without passing through
    // ExecutaTrnVendaPorModalidade.
    if (modalidade == 6) return ExecutaConsultaParcelamentoCiclos();
    // Holds for modalities other than 0, 1 and 2: the sale then goes out under "9999" without a
    // payment mark.
    Modalidade m{nullptr, "9999", 117};
    switch (modalidade) {
    case 0: m = {"1", "0200", 38}; break;
    case 1: m = {"3", "0202", 41}; break;
    case 2: m = {"2", "0203", 40}; break;
    default: break;
    }
    Escritor e;
    e.Rede().Adm().Texto("3").Cartao().Campo(kValidade).CampoDigitos(kValor).Campo(kSenha);
    e.Campo(kDataTransacao).Campo(kCodigoAutorizacao).Campo(kDocumento).CampoDigitos(kTaxa);
    if (m.campo) e.Texto(m.campo);
    e.Texto(Parcelas()).Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
    e.Tag("DTEMCART:", kDataEmissaoCartao).Tag("CICLOS:", kCiclos).Tag("CTAH:", kCtah);
    return Envia(e, {100, 3, 18, "00", m.codigo, m.nome});
}

void MontaConsultaParcelamentoCiclos(EscritorCampos& e) {
    // The entry mark is the reverse of the sale's: "2" with a track and "1" without.
    e.Rede().Adm().Texto(ExistemDadosTrilha() ? "2" : "1").CampoDigitos(kValor).Cartao();
    e.Campo(kParcelas).Campo(kValidade).Campo(kSenha).CampoDigitos(kTaxa);
    e.CampoDigitos(kValorEntrada).Tag("CSEG:", kCodigoSeguranca).Tag("CICLOS:", kCiclos);
}

int32_t ExecutaConsultaParcelamentoCiclos() {
    Escritor e;
    MontaConsultaParcelamentoCiclos(e);
    // Goes out as a simple query, so modality 6 does not take the transaction path through Envia.
    return EnviaConsultaSimples(e, 63);
}

// Shared by the four steps below, which only fix tipo. The network is the fixed text "5" instead
// of the session's, and tipo is written as a field and also picks the receipt: "03" for 1, "05"
// for the others.
int32_t ExecutaTrnPrivateLabel(int32_t tipo) {
    const int32_t modalidade = ValorSlot(kFormaPagamento);
    const Modalidade m = ModalidadePrivada(Preenchido(kFormaPagamento) ? modalidade : -1);
    Escritor e;
    e.Texto("5").Adm().Texto("").Texto("10").Numero(tipo);
    if (m.campo) e.Texto(m.campo);
    // Modalities 13 to 16 take their amount from slot 2, the others from slot 0: 14 sends
    // kValorSaque, 17 sends kValor.
    e.Cartao().CampoDigitos(modalidade >= 13 && modalidade <= 16 ? kValorSaque : kValor);
    e.Campo(kValidade).Campo(kCiclosDados).Campo(kCiclos).Campo(kParcelas);
    e.CampoDigitos(kPlanoPagamento).Campo(kSenha);
    return Envia(e, {100, 3, 240, tipo == 1 ? "03" : "05", m.codigo, m.nome});
}
int32_t ExecutaTrnPrivateLabel1(PassoFluxo*) {
    return ExecutaTrnPrivateLabel(1);
}
int32_t ExecutaTrnPrivateLabel2(PassoFluxo*) {
    return ExecutaTrnPrivateLabel(2);
}
int32_t ExecutaTrnPrivateLabel3(PassoFluxo*) {
    return ExecutaTrnPrivateLabel(3);
}
int32_t ExecutaTrnPrivateLabel4(PassoFluxo*) {
    return ExecutaTrnPrivateLabel(4);
}

int32_t ExecutaCancelamentoPrivateLabel(PassoFluxo*) {
    Escritor e;
    // The second "5" stands where the sale writes its tipo, 1 to 4.
    e.Texto("5").Adm().Texto("").Texto("10").Texto("5").Cartao();
    e.CampoDigitos(kValorCancelamento).Campo(kDataTransacao).Campo(kDocumento);
    return Envia(e, {110, 3, 240, "00", "0200", 9298});
}

int32_t ExecutaTrnPreAutorizacao(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Texto("0").Cartao().Campo(kValidade).CampoDigitos(kValor).Campo(kSenha);
    e.CampoDigitos(kTaxa).Tag("CSEG:", kCodigoSeguranca).Tag("CHQ4:", kIdentidade);
    e.Tag("CTAH:", kCtah);
    if (ObtemCodigoFuncaoAtual() == 7) {
        e.Texto("FUELCTRL:1;");
        // With neither the directive nor typed products, an empty field takes the place of the
        // list.
        if (DiretivasColeta().PRODXPresente || Preenchido(kProdutos))
            ListaProdutos(e);
        else
            e.Texto("");
    }
    // The answered questions follow in the request's trailer.
    return Envia(e, {100, 3, 18, "00", "0299", 123});
}

int32_t ExecutaTrnParceleMais(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm();
    // An empty amount is left out altogether, so the card then follows directly after Adm.
    if (Preenchido(kValor)) e.CampoDigitos(kValor);
    e.Cartao().Campo(kSenha);
    e.P("3").P(kSeparadorPlano).P(ObtemCampo(kCampoPlano23)).P(kSeparadorPlano);
    if (Preenchido(kParcelas)) e.P(ObtemCampo(kParcelas));
    // The separators are written even when a part is missing, so the parts keep their places: slot
    // 23 "1", 6 instalments and no instalment value give 3, 1, 6 and an empty last part.
    e.P(kSeparadorPlano);
    if (Preenchido(kValorParcela)) e.P(ObtemCampo(kValorParcela));
    e.Fim();
    e.Tag("CSEG:", kCodigoSeguranca).Tag("SUPERVISOR:", kSupervisor);
    e.Tag("CPLANO:", kPlanoPagamento);
    return Envia(e, {100, 2, 38, "00", "0102", 45});
}

int32_t ExecutaTrnRede193(PassoFluxo*) {
    Escritor e;
    CabecaRedeServico(e, 193, "1");
    e.CampoDigitos(kValor).TagDigitos("VLRADD:", kTaxa);
    return Envia(e, EnvioServico(100, 8, "08"));
}
int32_t ExecutaCancelamentoRede193(PassoFluxo*) {
    Escritor e;
    CabecaRedeServico(e, 193, "1");
    e.CampoDigitos(kValorCancelamento).Campo(kDocumento).Campo(kDataTransacao);
    return Envia(e, EnvioServico(110, 8, "08"));
}

int32_t ExecutaTrnRede118(PassoFluxo*) {
    Escritor e;
    CabecaRedeServico(e, 118, "3");
    e.CampoDigitos(kValor);
    if (Preenchido(kValidade)) e.Campo(kValidade);
    return Envia(e, EnvioServico(100, 3, "04"));
}
int32_t ExecutaCancelamentoRede118(PassoFluxo*) {
    Escritor e;
    CabecaRedeServico(e, 118, "3");
    e.CampoDigitos(kValorCancelamento).Campo(kDocumento).Campo(kDataTransacao);
    return Envia(e, EnvioServico(110, 3, "04"));
}

int32_t ExecutaSaqueRede82(PassoFluxo*) {
    // Two or more instalments are needed: 3 sends "3" with code "0203" and name 66, while 1 or 0
    // sends "1" with "0200" and 67.
    const bool parcelado = ValorSlot(kParcelas) > 1;
    Escritor e;
    e.Numero(82).Adm().Cartao().CampoDigitos(kValorSaque).Campo(kSenha);
    e.Texto(parcelado ? ObtemCampo(kParcelas) : "1").Texto("ENTRYMD:1");
    return Envia(e, {100, 3, 73, "11", parcelado ? "0203" : "0200", parcelado ? 66 : 67});
}
int32_t ExecutaCancelamentoSaqueRede82(PassoFluxo*) {
    Escritor e;
    e.Numero(82).Adm().Cartao().CampoDigitos(kValorCancelamento).Campo(kDocumento);
    e.Campo(kDataTransacao).Texto("ENTRYMD:1");
    return Envia(e, {110, 3, 74, "11", "0200", 12882});
}

int32_t ExecutaResgatePontos(PassoFluxo*) {
    Escritor e;
    CabecaPontos(e, "03");
    e.Campo(kPontosResgate);
    return Envia(e, EnvioServico(100, 8, "08"));
}
int32_t ExecutaConsultaPontos(PassoFluxo*) {
    Escritor e;
    CabecaPontos(e, "02");
    return Envia(e, EnvioServico(100, 8, "08"));
}
int32_t ExecutaCancelamentoPontos(PassoFluxo*) {
    Escritor e;
    CabecaPontos(e, "12");
    e.CampoDigitos(kPontosCancelamento).Campo(kDocumento).Campo(kDataTransacao);
    return Envia(e, EnvioServico(110, 8, "08"));
}

namespace {

// Results of the address check, each from the 'H' positions that arrived.
struct RespostaEndereco {
    char h[85 + 1] = {};
    int32_t tamanhoH = 0;
    bool temD = false;
    bool temH = false;
};

// 'H' positions [inicio, inicio + n) as text, or false when they did not all arrive.
bool PosicoesH(const RespostaEndereco& r, int32_t inicio, int32_t n, char* destino) {
    // A field that arrived only in part counts as absent: positions 83 and 84 need the full 85
    // characters. destino must have room for n + 1.
    if (inicio + n > r.tamanhoH) return false;
    std::memcpy(destino, r.h + inicio, static_cast<std::size_t>(n));
    destino[n] = '\0';
    return true;
}

// True for an empty text as well.
bool SoZeros(const char* t) {
    for (; *t; ++t)
        if (*t != '0') return false;
    return true;
}

int32_t EntregaPosicoesH(const RespostaEndereco& r, int32_t tipo, int32_t inicio, int32_t n,
                         bool semZeros = false) {
    // Room for 31 characters; the longest field asked for here has 16.
    char t[32];
    // A missing field, or one of zeros where semZeros asks for it, is skipped and counts as
    // success. Only a refusal by RecebeResultado gives -2.
    if (!PosicoesH(r, inicio, n, t) || (semZeros && SoZeros(t))) return 0;
    return RecebeResultado(tipo, t) != 0 ? -2 : 0;
}

// 105: the authorisation's date and time, the year completed from today's.
int32_t EntregaDataHoraEndereco(const RespostaEndereco& r) {
    char mes[3], dia[3], hora[7];
    if (!PosicoesH(r, 2, 2, mes) || !PosicoesH(r, 4, 2, dia) || !PosicoesH(r, 6, 6, hora))
        return 0;
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    int32_t ano = agora.ano;
    const int32_t m = ConverteTextoParaInt(mes);
    // The reply has no year, so a month on the other side of New Year moves it: month 01 while the
    // clock shows December 2030 gives 2031, and month 12 seen in January 2031 gives 2030.
    if (m == 1 && agora.mes == 12) ++ano;
    if (m == 12 && agora.mes == 1) --ano;
    char texto[32];
    // With month "01", day "02" and time "101500" in 2031 the result is "20310102101500".
    std::snprintf(texto, sizeof texto, "%04d%s%s%s", static_cast<int>(ano), mes, dia, hora);
    return RecebeResultado(105, texto) != 0 ? -2 : 0;
}

// Hands over the results in a fixed order and stops with -2 at the first refusal; those delivered
// before it are not taken back.
int32_t EntregaResultadosEndereco(const RespostaEndereco& r) {
    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    char texto[kTamanhoTextoDisplay + 8];
    if (c.textoRede[0]) {
        std::snprintf(texto, sizeof texto, "0%s", c.textoRede);
        if (RecebeResultado(131, texto) != 0) return -2;
    }
    if (c.segundoCodigo[0] && RecebeResultado(132, c.segundoCodigo) != 0) return -2;
    // Result 133 is handed over even when it is all zeros; 134 and 135 are then skipped.
    if (EntregaPosicoesH(r, 133, 77, 6) != 0 || EntregaPosicoesH(r, 134, 12, 9, true) != 0 ||
        EntregaPosicoesH(r, 135, 36, 6, true) != 0)
        return -2;
    const char* trilha = Preenchido(kTrilha2);
    // Steps over the "CMT:" prefix, which would otherwise supply four of the six characters taken
    // below.
    if (trilha && std::strncmp(trilha, "CMT:", 4) == 0) trilha += 4;
    const char* numero = trilha ? trilha : Preenchido(kCartaoDigitado);
    // A number shorter than six characters gives no result 136, and the memcpy below relies on
    // this test.
    if (numero && std::strlen(numero) >= 6) {
        char bin[7];
        std::memcpy(bin, numero, 6);
        bin[6] = '\0';
        if (RecebeResultado(136, bin) != 0) return -2;
    }
    if (RetornaDadosCartaoCapturado(1, 1, 1, 1, 1) != 0) return -2;
    if (EntregaDataHoraEndereco(r) != 0 || EntregaPosicoesH(r, 158, 83, 2) != 0 ||
        EntregaPosicoesH(r, 156, 61, 16) != 0 || EntregaPosicoesH(r, 157, 21, 15) != 0)
        return -2;
    char status[3];
    if (PosicoesH(r, 0, 2, status)) {
        std::snprintf(texto, sizeof texto, "%s-%s", status, TextoDisplay());
        if (RecebeResultado(558, texto) != 0) return -2;
    }
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoDisplay(), nullptr);
    return 0;
}

} // namespace

// Sends request 22 through EnviaRecebeNavro rather than Envia, because it needs the reply's
// records for itself. The reply counts only if it brought both a 'D' text and an 'H' record.
int32_t ExecutaVerificacaoEndereco(PassoFluxo*) {
    uint16_t codigo = 0;
    int32_t n;
    {
        Escritor e;
        e.Rede().Adm().Cartao().Campo(kValidade);
        for (int32_t slot : {98, 93, 94, 95, 96, 97}) e.Campo(slot);
        e.Campo(kCpf).Campo(99).Tag("CSEG:", kCodigoSeguranca);
        // The guard's block closes before the reply is read, so the card data is wiped while the
        // reply in its own buffer remains.
        const LimpezaRequisicaoNavro limpeza;
        if (e.Excedida()) return kRequisicaoExcedida;
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(5), nullptr);
        // Removes the text of an earlier reply, so that only a 'D' record of this one can be
        // shown.
        LimpaTextoDisplay();
        n = EnviaRecebeNavro(0, 22, e.Palavra(), e.Tamanho(), &codigo, 1);
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    }
    const uint8_t* p = RespostaNavro();
    if (n < 0 && codigo == 0) {
        // Length -1 makes the message skip the records and show the stock text with the code -1.
        ExibeMensagemResposta(-1, p, -1);
        return -5;
    }
    // Limits the walk to the reply buffer, and to nothing when there is no reply.
    const int32_t recebidos = p ? std::min(std::max(n, 0), kTamanhoRespostaNavro) : 0;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, p, recebidos);
        // The server's own code becomes the result of the step.
        return codigo;
    }
    RespostaEndereco r;
    int32_t restantes = recebidos;
    RegistroServicoBruto reg{};
    while (p && LeRegistroServico(p, restantes, &reg) == 1) {
        if (!reg.estendido && reg.codigo == 'D') {
            DefineTextoDisplay(reg.dados, reg.tamanho);
            r.temD = true;
        } else if (!reg.estendido && reg.codigo == 'H') {
            // A longer record is cut to what h can hold; a repeated one replaces the earlier
            // record.
            r.tamanhoH = std::min(reg.tamanho, 85);
            std::memcpy(r.h, reg.dados, static_cast<std::size_t>(r.tamanhoH));
            r.h[r.tamanhoH] = '\0';
            r.temH = true;
        }
        p += reg.consumidos;
        restantes -= reg.consumidos;
    }
    // One record without the other is treated as a failed reply, and no result is handed over.
    if (!r.temD || !r.temH) {
        ExibeMensagemResposta(-1, nullptr, -1);
        return -5;
    }
    return EntregaResultadosEndereco(r);
}

int32_t ExecutaConsultaSaldoDebito(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Cartao().Campo(kSenha);
    CampoTagConsulta(e);
    return Envia(e, {100, 2, 41, "04", "0199", 229});
}

int32_t ExecutaConsultaSaldoCredito(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Cartao().Campo(kSenha).Campo(kValidade);
    CampoTagConsulta(e);
    e.Texto(ExistemDadosTrilha() ? "ENTRYMD:1" : "ENTRYMD:2");
    return Envia(e, {100, 3, 29, "04", "0299", 227});
}

int32_t ExecutaConsultaSaldoDebito21(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Texto("1").Texto("21").Entrada().Cartao().Campo(kValidade).Campo(kSenha);
    return Envia(e, {100, 2, 240, "04", "0199", 229});
}

int32_t ExecutaTrnServico01Debito(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Texto("1").Texto("01").Entrada().Cartao().CampoDigitos(kValor);
    e.Campo(kValidade).Campo(kSenha).Tag("CSEG:", kCodigoSeguranca);
    return Envia(e, {100, 2, 240, "04", "0199", 117});
}

int32_t ExecutaCancelamentoServico11(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Texto("1").Texto("11").Entrada().Cartao().CampoDigitos(kValorCancelamento);
    e.Campo(kDocumento).Campo(kDataTransacao);
    return Envia(e, {110, 2, 240, "04", "0199", 117});
}

int32_t ExecutaTrnSaqueTransferencia(PassoFluxo*) {
    // Function 657 turns the withdrawal into request 77 with name 338; the fields written are the
    // same for both.
    const bool transferencia = ObtemCodigoFuncaoAtual() == 657;
    Escritor e;
    e.Rede().Adm().Cartao().CampoDigitos(kValor).Campo(kSenha).Tag("CSEG:", kCodigoSeguranca);
    return Envia(e, {100, 3, transferencia ? 77 : 73, "04", "0299", transferencia ? 338 : 231});
}

int32_t ExecutaCancelamentoSaqueCredito(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Cartao().CampoDigitos(kValorCancelamento).Campo(kDocumento);
    e.Campo(kDataTransacao);
    return Envia(e, {110, 3, 74, "04", "0299", 200});
}

int32_t ExecutaAlteracaoSenhaCredito(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Cartao().Campo(kSenhaAtual).Campo(kSenhaNova);
    return Envia(e, {100, 3, 109, "04", "0299", 196});
}

int32_t ExecutaConsultaLiberacaoCredito(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Cartao().Campo(kSenha);
    return Envia(e, {100, 3, 108, "04", "0299", 218});
}

int32_t ExecutaConsultasCredito(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Campo(kCampo91).Cartao().Campo(kCampo160).Campo(kSenha);
    return Envia(e, {100, 3, 96, "04", "0299", 211});
}

int32_t ExecutaTrnGift(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Texto("1").Entrada().Cartao().Campo(kValidade).CampoDigitos(kValor);
    e.Campo(kSenha).Tag("SUPERVISOR:", kSupervisor);
    return Envia(e, {100, 8, 247, "00", "0100", 21078});
}

int32_t ExecutaConsultaSaldoGift(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Texto("5").Entrada().Cartao().Campo(kValidade).Campo(kSenha);
    e.Tag("SUPERVISOR:", kSupervisor);
    return Envia(e, {100, 8, 247, "04", "0199", 21073});
}

int32_t ExecutaRecargaGift(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().Texto("3").Entrada().Cartao().Campo(kValidade).CampoDigitos(kValor);
    e.Campo(kSenha).Tag("SUPERVISOR:", kSupervisor);
    return Envia(e, {100, 8, 247, "08", "0199", 21077});
}

// operacao goes into the field where ExecutaTrnGift writes "1", the recharge "3" and the balance
// query "5"; the two steps below pass 2 and 4.
int32_t ExecutaCancelamentoGift(int32_t operacao) {
    Escritor e;
    e.Rede().Adm().Numero(operacao).Texto(Preenchido(kCartaoDigitado) ? "2" : "1").Cartao();
    e.Campo(kValidade).CampoDigitos(kValorCancelamento).Campo(kDocumento);
    e.Campo(kDataTransacao);
    return Envia(e, {110, 8, 247, "04", "0199", 117});
}
int32_t ExecutaCancelamentoGift2(PassoFluxo*) {
    return ExecutaCancelamentoGift(2);
}
int32_t ExecutaCancelamentoGift4(PassoFluxo*) {
    return ExecutaCancelamentoGift(4);
}

int32_t ExecutaCancelamentoCartaoPresente(PassoFluxo*) {
    Escritor e;
    e.Numero(ObtemCodigoRede()).Adm().Texto("05").Texto("21").Entrada().Cartao();
    e.CampoDigitos(kValorCancelamento).Campo(kDocumento).Campo(kDataTransacao);
    return Envia(e, {110, 3, 240, "03", "9900", 117});
}

int32_t ExecutaTrnVoucherProduto(PassoFluxo*) {
    Escritor e;
    e.Numero(45).Adm().Texto("90").Texto("01").CampoDigitos(kValor).Campo(kCodigoVoucher);
    e.Campo(kCodigoProduto);
    return Envia(e, {100, 6, 240, "04", "9900", 117});
}

int32_t ExecutaCancelamentoVoucherProduto(PassoFluxo*) {
    Escritor e;
    e.Numero(45).Adm().Texto("90").Texto("02").CampoDigitos(kValorCancelamento);
    e.Campo(kDocumento).Campo(kDataTransacao);
    return Envia(e, {110, 6, 240, "04", "0200", 117});
}

int32_t ExecutaTrnRede82(PassoFluxo*) {
    Escritor e;
    e.Numero(82).Adm().Texto("90").Texto("01").CampoDigitos(kValor);
    return Envia(e, {100, 0, 240, "04", "9900", 117});
}

int32_t ExecutaTrnRede107(PassoFluxo*) {
    Escritor e;
    e.Numero(107).Adm().Texto("90").Texto("04").CampoDigitos(kValor).Campo(kCpf);
    e.Campo(kCampo67).Campo(kCampo6);
    return Envia(e, {100, 0, 240, "04", "9900", 117});
}

int32_t ExecutaCancelamentoRede107(PassoFluxo*) {
    Escritor e;
    e.Numero(107).Adm().Texto("90").Texto("05").CampoDigitos(kValorCancelamento);
    e.Campo(kCpf).Campo(kDataTransacao).Campo(kDocumento);
    return Envia(e, {110, 0, 240, "04", "9900", 117});
}

int32_t ExecutaTrnRede140(PassoFluxo*) {
    Escritor e;
    // Slot 133 must hold exactly 10 for "1"; another value, or none, gives "2".
    e.Numero(140).Adm().Texto("01").Texto(ValorSlot(kCampo133) == 10 ? "1" : "2");
    e.CartaoTexto(ObtemCampo(kCartaoDigitado)).CampoDigitos(kValor).Campo(kSenha);
    return Envia(e, {100, 4, 240, "00", "0200", 38});
}

int32_t ExecutaCancelamentoRede140(PassoFluxo*) {
    Escritor e;
    e.Numero(140).Adm().Texto("02").CartaoTexto(ObtemCampo(kCartaoDigitado));
    e.CampoDigitos(kValorCancelamento).Campo(kDocumento).Campo(kDataTransacao);
    return Envia(e, {110, 4, 240, "00", "0200", 38});
}

int32_t ExecutaTrnRede153(PassoFluxo*) {
    const char* forma = Preenchido(kFormaPagamento);
    Modalidade m{nullptr, "9999", 117};
    // A missing choice becomes -1, not 0, so it falls to the default with code "9999" and no mark
    // instead of passing for modality 0.
    switch (forma ? ConverteTextoParaInt(forma) : -1) {
    case 0: m = {"4", "0200", 38}; break;
    case 1: m = {"4", "0202", 41}; break;
    case 2: m = {"3", "0203", 40}; break;
    default: break;
    }
    Escritor e;
    e.Numero(153).Adm().Texto("01").CartaoTexto(ObtemCampo(kCartaoDigitado));
    e.CampoDigitos(kValor).Texto(Parcelas());
    if (m.campo) e.Texto(m.campo);
    return Envia(e, {100, 3, 240, "00", m.codigo, m.nome});
}

int32_t ExecutaCancelamentoRede153(PassoFluxo*) {
    Escritor e;
    e.Numero(153).Adm().Texto("02").CartaoTexto(ObtemCampo(kCartaoDigitado));
    e.CampoDigitos(kValorCancelamento).Campo(kDocumento).Campo(kDataTransacao);
    return Envia(e, {110, 3, 240, "00", "0200", 38});
}

// ---- Gift-card query and the CDC debit simulation ----

int32_t ConsultaSimulacaoDebitoCDC(PassoFluxo*) {
    Escritor e;
    e.Rede().Adm().CampoDigitos(kValor).Cartao().Campo(kSenha).Campo(kValorEntrada);
    e.Campo(kParcelas).Campo(kDataPrimeiraParcela).Campo(kTaxa).Tag("CSEG:", kCodigoSeguranca);
    const LimpezaRequisicaoNavro limpeza;
    if (e.Excedida()) return kRequisicaoExcedida;
    return EnviaRecebeConsultaSimples(100, 2, 39, e.Palavra(), e.Tamanho(),
                                      ObtemCategoriaFuncao() == CATEGORIA_ADMINISTRATIVA ? 1 : 0);
}

namespace {

// Result 2015: the card number, track 2 up to '=' (at most 16 characters) or the typed
// number. While the secure card table is active the number leaves only through it.
int32_t EntregaNumeroCartaoPresente() {
    if (TabelaCartaoSeguroAtiva())
        return RetornaDadosCartaoCapturado(Preenchido(kCartaoDigitado) ? 1 : 0, 0,
                                           Preenchido(kTrilha2) ? 1 : 0, 0, 0);
    TextoApagado<32 + 1> numero; // a typed number is handed whole
    if (const char* trilha = Preenchido(kTrilha2)) {
        // The copy ends at '=', at 16 characters or at the end of the text, whichever comes first,
        // so it fits the 33-byte buffer.
        std::size_t n = 0;
        while (trilha[n] && trilha[n] != '=' && n < 16) ++n;
        std::memcpy(numero.t, trilha, n);
        numero.t[n] = '\0';
    } else {
        CopiaTextoLimitado(numero.t, OuVazio(Preenchido(kCartaoDigitado)), sizeof numero.t);
    }
    return RecebeResultado(2015, numero.t) != 0 ? -2 : 0;
}

} // namespace

// Sends the query, keeps the reply's 'A' record for the next step, then hands over the card number
// and the balance. A server code gives -40, a missing reply or record -5, and a refused result -2.
int32_t ConsultaDadosCartaoPresente(PassoFluxo* passo) {
    uint16_t codigo = 0;
    int32_t n;
    {
        Escritor e;
        e.Numero(ObtemCodigoRede()).Adm().Texto("05").Texto("01").Entrada().Cartao();
        const LimpezaRequisicaoNavro limpeza;
        if (e.Excedida()) return kRequisicaoExcedida;
        LimpaTextoDisplay();
        n = EnviaRecebeNavro(0, 240, e.Palavra(), e.Tamanho(), &codigo, 1);
    }
    if (n < 1) return -5;
    const uint8_t* p = RespostaNavro();
    if (!p) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, p, n);
        return -40;
    }
    char* dados = estado.dadosCartaoPresente;
    bool recebidos = false;
    int32_t restantes = std::min(n, kTamanhoRespostaNavro);
    RegistroServicoBruto r{};
    while (LeRegistroServico(p, restantes, &r) == 1) {
        // Only the first 'A' record that starts with "01" is kept; later ones are passed over.
        if (!r.estendido && r.codigo == 'A' && !recebidos && r.tamanho >= 2 && r.dados[0] == '0' &&
            r.dados[1] == '1') {
            // Cuts the record to the buffer, which has one byte more for the NUL.
            const int32_t k = std::min(r.tamanho, kTamanhoDadosCartaoPresente);
            std::memcpy(dados, r.dados, static_cast<std::size_t>(k));
            dados[k] = '\0';
            recebidos = true;
        } else if (!r.estendido && r.codigo == 'D') {
            DefineTextoDisplay(r.dados, r.tamanho);
        }
        p += r.consumidos;
        restantes -= r.consumidos;
    }
    // The card number and the display text are delivered before the test for the 'A' record, so
    // they go out even when the step ends in -5.
    if (const int32_t e = EntregaNumeroCartaoPresente(); e != 0) return e;
    if (TextoDisplayRecebido()) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoDisplay(), nullptr);
    if (!recebidos) return -5;
    // The balance: characters 24 to 35, in cents (12 digits pass 32 bits).
    int64_t saldo = 0;
    // Stops early at the NUL of a short record and skips characters that are not digits:
    // "000000012345" gives 12345, that is 123.45.
    for (std::size_t i = 24; i < 36 && dados[i]; ++i)
        if (dados[i] >= '0' && dados[i] <= '9') saldo = saldo * 10 + (dados[i] - '0');
    char texto[24];
    std::snprintf(texto, sizeof texto, "%lld", static_cast<long long>(saldo));
    if (RecebeResultado(200, texto) != 0) return -2;
    // Only the low byte of Tipo holds the kind of step. The last step of a flow must answer 0,
    // another one RET_PROXIMO; a null passo counts as type 0.
    const uint32_t tipo = passo ? (passo->Tipo & 0xFF) : 0;
    return tipo == PASSO_FIM || tipo == PASSO_CHAMADA_FINAL ? 0 : RET_PROXIMO;
}

// Points into the module's own buffer: the next query may overwrite it and ReiniciaIndicadoresTrn
// wipes it, so a caller that needs the text longer must copy it.
const char* ObtemDadosCartaoPresente() {
    return estado.dadosCartaoPresente;
}

void DefineEscritorListaPRODX(int32_t (*escreve)(char* posicao, int32_t tamanho)) {
    escritorListaPRODX = escreve;
}

int32_t MontaRequisicaoTextos(std::initializer_list<const char*> campos) {
    // The span refers to the list's own storage, which lasts until this call returns.
    return MontaRequisicaoTextos(std::span<const char* const>(campos.begin(), campos.size()));
}

int32_t MontaRequisicaoTextos(std::span<const char* const> campos) {
    Escritor e;
    for (const char* campo : campos) {
        // A nullptr entry marks where the Adm field goes; an empty string is an ordinary empty
        // field.
        if (campo)
            e.Texto(campo);
        else
            e.Adm();
    }
    if (e.Excedida()) {
        LimpaRequisicaoNavro();
        return kRequisicaoExcedida;
    }
    // On success the request is left in the buffer, unsent and not wiped, so both remain for the
    // caller; only the overflow above wipes it here.
    return e.Tamanho();
}
