/*
 * Grants a pre-approved loan in three exchanges: "12" lists the customer's limits, "40" simulates
 * contracts for an amount, first due date and instalment counts, and "41" takes up the chosen
 * contract. The state in emp carries the raw limit and contract records, the cursors of the
 * choices and the flags that enable table rows. Later steps cut their values from those records by
 * offset, so each depends on the choice before it. The readers of the replies fill the lists, and
 * ReiniciaEmprestimoCB and LiberaEmprestimoCB empty them and restore the rewritten prompts.
 */
#include "banking/EmprestimoCB.h"

#include "banking/CB.h"
#include "banking/ContaCB.h"
#include "banking/DepositoIdentificadoCB.h"
#include "banking/ParametrosCB.h"
#include "devices/ServicosDispositivos.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/TabelaAjustes.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "messages/ServicosModulosMensagens.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

// Layout used here, by offset: code 0-2, name 3-42, available amount 55-66, largest instalment
// count 67-71, minimum instalment 72-83, first and last allowed due dates 84-91 and 92-99.
constexpr std::size_t kLimite = 100;
// Layout used here, by offset: instalment count 0-4, financed amount 5-16, IOF 17-28, monthly rate
// 29-33, instalment 43-54, contract number 55-63, TAC 64-75, first and last due dates 76-83 and
// 84-91.
constexpr std::size_t kContrato = 92;
// The sum of the account parts: 3 + 4 + 1 + 13 + 2.
constexpr std::size_t kChave = 23;
constexpr std::size_t kMaximoDisplay = 159;
constexpr std::size_t kMaximoCabecalho = 255;
constexpr std::size_t kMaximoRegistroA = 356;
constexpr int32_t kMensagemAssinatura = 5010;
constexpr int32_t kMensagemConsulta = 5009;
// Sizes the list of counts and bounds its questions; the simulation request writes this many count
// fields, so changing it changes the message.
constexpr int32_t kSimulacoes = 3;

// The step table holds the addresses of cabecalho, confirmaParcelas, magnetico and digitado and
// reads them as row switches, so this object must stay in place for the whole run.
struct EstadoEmprestimo {
    int32_t multiplas = 0, cabecalho = 0;
    int32_t confirmaParcelas = 0;
    int32_t magnetico = 0, digitado = 0;
    std::vector<std::string> limites, contratos;
    std::size_t limite = 0, contrato = 0; // 1-based cursors, 0 none
    std::string parcelas[kSimulacoes];
    std::string chave;
    // Texts of messages 1398 and 259 before the chosen limit rewrote them.
    bool textosTrocados = false;
    std::string texto1398, texto259;
} emp;

// The step table takes addresses inside this object, not copies, so options loaded later still
// reach the menu.
ParametrosContaCB& P() {
    return ParametrosCB();
}

std::string_view Campo(int32_t slot) {
    const char* t = ObtemCampo(slot);
    return t ? std::string_view(t) : std::string_view();
}

std::string_view Trecho(const std::string& r, std::size_t de, std::size_t n) {
    return ParteCB(r, de, n);
}

// Cents of a fixed field of digits; -1 when it is not all digits.
int64_t Centavos(std::string_view t) {
    // An empty field gives -1, like one with a non-digit, so that missing stays distinct from
    // zero. "000000012345" gives 12345.
    if (t.empty()) return -1;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string Milhar(int64_t v) {
    char t[48] = {};
    // The sign is added here so that the formatter sees only non-negative amounts; the credited
    // value, a difference, can fall below zero.
    if (v < 0) return "-" + Milhar(-v);
    FormataValorMilhar(t, sizeof t, DecimalCB(v).c_str());
    return t;
}
// An unreadable field is shown as zero, while the validations use Centavos directly and see the
// -1.
std::string Milhar(std::string_view campo) {
    return Milhar(std::max<int64_t>(0, Centavos(campo)));
}

// Text that is not exactly 8 characters is returned unchanged instead of being formatted.
std::string DataBarras(std::string_view ddmmaaaa) {
    if (ddmmaaaa.size() != 8) return std::string(ddmmaaaa);
    char t[12] = {};
    FormataDataComBarras(t, std::string(ddmmaaaa).c_str(), 0);
    return t;
}

// DDMMAAAA as AAAAMMDD when it is a valid date, else empty.
std::string DataValida(std::string_view ddmmaaaa) {
    if (ddmmaaaa.size() != 8) return {};
    char t[9] = {};
    ConverteDataDDMMAAAAParaAAAAMMDD(t, std::string(ddmmaaaa).c_str());
    // Year-first order lets callers compare two dates as plain text.
    return ValidaDataAAAAMMDD(t) ? std::string(t) : std::string();
}

// "00012" gives "12" and "000" gives "0", while a blank field stays empty, so zero and absent look
// different.
std::string SemZeros(std::string_view t) {
    std::string s = AparaCB(t);
    const std::size_t p = s.find_first_not_of('0');
    return p == std::string::npos ? (s.empty() ? s : std::string("0")) : s.substr(p);
}

// Null until a limit is chosen (cursor 0) or when the cursor lies beyond the list. The pointer
// goes into emp.limites and is void once that list changes.
const std::string* LimiteAtual() {
    return emp.limite >= 1 && emp.limite <= emp.limites.size() ? &emp.limites[emp.limite - 1]
                                                               : nullptr;
}
const std::string* ContratoAtual() {
    return emp.contrato >= 1 && emp.contrato <= emp.contratos.size()
               ? &emp.contratos[emp.contrato - 1]
               : nullptr;
}

// A 23-character account key into slots 74, 123, 124, 75 and 125: 1, else 0.
int32_t MontaDadosContaEmprPreAprov(std::string_view chave) {
    if (chave.size() != kChave) {
        TraceTexto("EmprPreAprov", "Dados da conta com tamanho invalido",
                   std::string(chave).c_str());
        return 0;
    }
    const std::pair<int32_t, std::pair<std::size_t, std::size_t>> partes[] = {
        {74, {0, 3}}, {123, {3, 4}}, {124, {7, 1}}, {75, {8, 13}}, {125, {21, 2}}};
    // Stops at the first slot that cannot be stored; the slots before it already hold the new
    // account.
    for (const auto& [slot, p] : partes)
        if (ArmazenaCampo(slot, std::string(chave.substr(p.first, p.second)).c_str()) != 0)
            return 0;
    return 1;
}

// The account key of an 'A' record at 4-26, stored when it changed: true, or false when it
// cannot be taken.
bool ChaveDaResposta(std::string_view d) {
    if (d.size() < 4 + kChave) return false;
    const std::string_view chave = d.substr(4, kChave);
    // The same key again needs no rewriting. emp.chave changes only after all five slots are
    // stored, so a failed attempt is not taken for done the next time.
    if (chave == emp.chave) return true;
    if (!MontaDadosContaEmprPreAprov(chave)) return false;
    emp.chave = std::string(chave);
    return true;
}

std::string TextoDisplay(const RegistroServicoBruto& reg, std::string_view d) {
    // Cut first, then '@' becomes a line break in 'M' texts; the replacement keeps the length, so
    // the limit holds.
    std::string v(d.substr(0, kMaximoDisplay));
    if (reg.codigoReal == 'M') std::replace(v.begin(), v.end(), '@', '\n');
    return v;
}

// A view into the reply itself: what must outlive the reading has to be copied. A negative size
// reads as empty.
std::string_view Dados(const RegistroServicoBruto& reg) {
    return {reinterpret_cast<const char*>(reg.dados),
            static_cast<std::size_t>(std::max(0, reg.tamanho))};
}

// The card's or the account's field: the typed account when its key is present.
void EscreveContaOuCartao(EscritorCampos& e) {
    if (const char* chave = CampoPreenchido(109))
        e.CartaoTexto(chave);
    else
        e.Cartao();
}

std::string Senha16() {
    return std::string(Campo(9).substr(0, 16));
}

std::string AAAAMMDD(std::string_view ddmmaaaa) {
    return VencimentoAAAAMMDD(std::string(ddmmaaaa).c_str());
}

// A yes/no question (command 20): 1 yes, 0 no, or the step's result of back and cancel.
int32_t Pergunta(const std::string& texto) {
    char resposta[8] = "0";
    const int32_t a = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, texto.c_str(), resposta);
    if (a == COLETA_VOLTA) return RET_VOLTA_1;
    if (a != COLETA_OK) return -2;
    // The collector answers '0' for yes, the reverse of this function's 1.
    return resposta[0] == '0' ? 1 : 0;
}

// Shows the refusal and returns RET_REPETE, so that the same field is asked again.
int32_t Recusa(int32_t mensagem) {
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(mensagem));
    return RET_REPETE;
}

// ---- Steps ----

int32_t IniciaOperacaoEmprestimoCB(PassoFluxo*) {
    const int32_t r = IniciaOperacaoCB(P().codigoEmprestimo);
    // Set whatever the result of the start; that result is still what the step returns.
    MarcasDosModulos().marcaBanco2 = 1;
    return r;
}

// Turns the mode of the account type in slot 52 into the two switches of the next menu: 1 allows
// typing, 2 the card, 3 both. A type out of range or another mode leaves both off, and the flow
// ends with -100 instead of showing an empty menu.
int32_t DefTipoEntradaEmprPreAprov(PassoFluxo*) {
    emp.magnetico = emp.digitado = 0;
    const std::string_view t = Campo(52);
    const int32_t tipo = t.size() >= 1 && t.size() <= 2 ? ConverteTextoParaInt(t.data()) : 0;
    if (tipo >= 1 && tipo <= kTiposContaCB) {
        const int32_t modo = P().opcoesEmprestimo[tipo - 1];
        emp.digitado = modo == 1 || modo == 3;
        emp.magnetico = modo == 2 || modo == 3;
    }
    if (emp.magnetico || emp.digitado) return RET_PROXIMO;
    TraceTexto("EmprPreAprov", "Tipo de conta indefinido", std::string(t).c_str());
    return -100;
}

int32_t ExecutaConsultaEmprPreAprov(PassoFluxo*) {
    // List and cursor go together: a cursor left from an earlier choice would point into the new
    // list.
    emp.limites.clear();
    emp.limite = 0;
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(3);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "12");
    e.Campo(180);
    EscreveContaOuCartao(e);
    e.Texto(Senha16().c_str()).Campo(52);
    e.Tag("NSPIN:", 110).Tag("CHKSUM:", 112).Tag("CSEG:", 10);
    int32_t n = 0;
    // Not kept (0): a consultation leaves nothing to undo if its reply is lost.
    if (const int32_t r = EnviaPedidoCB(e, e.Palavra(), 0, &n); r != 0) return r;
    std::string display;
    const int32_t k = LeLimitesEmprPreAprovCB(n, &display);
    // The reply's account key could not be stored, so the slots no longer describe one account for
    // certain.
    if (k == -41) {
        TraceTexto("EmprPreAprov", "Montagem dados da conta", "");
        return -41;
    }
    // A receipt of the consultation: no instalment confirmation afterwards.
    if (Comprovante* c = ComprovanteNavro()) {
        ComprovanteLimpa(c);
        ComprovanteDefineCodigo(c, "05");
        if (ComprovanteCarregaResposta(c, "05", 0, ViasComprovanteCB(), RespostaNavro(), n, 0) >
            0) {
            emp.confirmaParcelas = 0;
            // The customer's copy is delivered first; a failure in either delivery ends the step
            // with its result, before the limits are offered.
            if (const int32_t r = ComprovanteEntregaVias(c, kViaCliente, 0); r != 0) return r;
            if (const int32_t r = ComprovanteEntregaVias(c, kViaEstabelecimento, 1); r != 0)
                return r;
        }
    }
    if (!display.empty())
        ColetaCampo(CMD_MENSAGEM, kMensagemConsulta, 0, 0, display.c_str(), nullptr);
    // Tested after the display text, so the server's message is seen even when no limit came.
    if (k <= 0) {
        TraceTexto("EmprPreAprov", "Nao veio servico X", "");
        emp.limites.clear();
        ExibeMensagemResposta(0, RespostaNavro(), n);
        return -5;
    }
    AguardaRemocaoCartaoPinPad(nullptr, nullptr);
    return RET_PROXIMO;
}

// Shows the 40-character name of each limit, in list order, since the choice returns as a 1-based
// position.
int32_t EmprPreAprovMenuDinamicoCodLimites(PassoFluxo*) {
    if (emp.limites.empty()) {
        TraceTexto("EmprPreAprov", "Lista de limites vazia", "");
        return -100;
    }
    std::vector<std::string> itens;
    for (const std::string& l : emp.limites)
        itens.push_back(AparaCB(Trecho(l, 3, 40)));
    return MontaTextoMenuItens(itens);
}

int32_t EmprPreAprovPosRegLimite(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > emp.limites.size()) {
        TraceTexto("EmprPreAprov", "Lista inconsistente", "");
        return -100;
    }
    emp.limite = static_cast<std::size_t>(item);
    const std::string& l = emp.limites[emp.limite - 1];
    // The original prompts are saved once per loan. Choosing again after going back would
    // otherwise save the rewritten texts, and LiberaEmprestimoCB would restore those.
    if (!emp.textosTrocados) {
        emp.texto1398 = TextoMensagem(1398);
        emp.texto259 = TextoMensagem(259);
        emp.textosTrocados = true;
    }
    // With the header enabled, amounts and dates are shown there and the prompts stay short;
    // without it the prompts themselves carry the available amount, the minimum instalment and the
    // date range.
    if (emp.cabecalho) {
        DefineTextoMensagem(1398, TextoMensagem(1397));
        DefineTextoMensagem(259, TextoMensagem(77));
    } else {
        const std::string valor = std::string(TextoMensagem(190)) +
                                  " (Disponivel: " + Milhar(Trecho(l, 55, 12)) +
                                  " - Parcela Minima: " + Milhar(Trecho(l, 72, 12)) + ")";
        const std::string data = std::string(TextoMensagem(23)) + " (" +
                                 DataBarras(Trecho(l, 84, 8)) + " a " +
                                 DataBarras(Trecho(l, 92, 8)) + ")";
        DefineTextoMensagem(1398, valor.c_str());
        DefineTextoMensagem(259, data.c_str());
    }
    return RET_PROXIMO;
}

void AcrescentaLinhaCabecalhoEmprestimo(std::string* texto, const char* rotulo,
                                        const std::string* valor, std::size_t largura,
                                        bool mesmaLinha) {
    *texto += rotulo;
    if (valor) {
        // Label, colon, spaces and value fill largura: a label of 10 and a value of 8 in 25 use 10
        // + 1 + 8 = 19, so 6 spaces go between. When they do not fit, one space remains and the
        // line grows longer.
        const std::size_t usado = std::string_view(rotulo).size() + 1 + valor->size();
        *texto += ":";
        *texto += std::string(usado < largura ? largura - usado : 1, ' ');
        *texto += *valor;
    }
    if (!mesmaLinha) *texto += "\n";
}

int32_t ExibeCabecalhoConsultaEmprestimoCB(PassoFluxo*) {
    const std::string* l = LimiteAtual();
    if (!l) {
        TraceTexto("EmprPreAprov", "Registro nulo", "");
        return -100;
    }
    std::string texto;
    const std::string disponivel = Milhar(Trecho(*l, 55, 12));
    // The trailing space separates this value from the label that follows on the same line.
    const std::string maximo = DecimalCB(std::max<int64_t>(0, Centavos(Trecho(*l, 67, 5)))) + " ";
    const std::string minimo = Milhar(Trecho(*l, 72, 12));
    const std::string datas = DataBarras(Trecho(*l, 84, 8)) + " a " + DataBarras(Trecho(*l, 92, 8));
    AcrescentaLinhaCabecalhoEmprestimo(&texto, TextoMensagem(1441), nullptr, 50, false);
    AcrescentaLinhaCabecalhoEmprestimo(&texto, TextoMensagem(1438), &disponivel, 50, false);
    // This entry and the next are 25 wide and share one line, matching the 50 of the others.
    AcrescentaLinhaCabecalhoEmprestimo(&texto, TextoMensagem(1439), &maximo, 25, true);
    AcrescentaLinhaCabecalhoEmprestimo(&texto, TextoMensagem(1442), &minimo, 25, false);
    AcrescentaLinhaCabecalhoEmprestimo(&texto, TextoMensagem(1440), &datas, 50, true);
    texto.resize(std::min(texto.size(), kMaximoCabecalho));
    ColetaCampo(CMD_CABECALHO, -1, 0, 0, texto.c_str(), nullptr);
    return RET_PROXIMO;
}

// Runs under the same switch as the step that shows the header, so it removes only a header that
// was put up.
int32_t LimpaCabecalhoEmprestimo(PassoFluxo*) {
    ColetaCampo(CMD_REMOVE_CABECALHO, -1, 0, 0, "", nullptr);
    return RET_PROXIMO;
}

int32_t ValidaValorEmprPreAprov(PassoFluxo*) {
    const std::string* l = LimiteAtual();
    if (!l) {
        TraceTexto("EmprPreAprov", "Registro nulo", "");
        return -100;
    }
    // Compared in cents. The floor is one minimum instalment, as a smaller loan could not pay even
    // one. An unreadable available amount is -1, so every entry exceeds it and is refused.
    const int64_t valor = ValorCentavosCB(ObtemCampo(0));
    const int64_t minimo = Centavos(Trecho(*l, 72, 12));
    const int64_t disponivel = Centavos(Trecho(*l, 55, 12));
    if (!CampoPreenchido(0) || valor < 0 || valor < minimo || valor > disponivel) return Recusa(2);
    return RET_PROXIMO;
}

int32_t ValidaDataPriParcEmprPreAprov(PassoFluxo*) {
    const std::string* l = LimiteAtual();
    if (!l) {
        TraceTexto("EmprPreAprov", "Registro nulo", "");
        return -100;
    }
    // An impossible date is refused even when its text lies between the two.
    const std::string data = DataValida(Campo(22));
    const std::string primeira = DataValida(Trecho(*l, 84, 8));
    const std::string ultima = DataValida(Trecho(*l, 92, 8));
    // Both ends of the range are accepted. A limit whose own dates are invalid refuses any answer.
    if (data.empty() || primeira.empty() || ultima.empty() || data < primeira || data > ultima)
        return Recusa(75);
    return RET_PROXIMO;
}

// The largest instalment count of the chosen limit for the amount typed.
int64_t MaximoParcelas(const std::string& l) {
    const int64_t maximoLimite = std::max<int64_t>(0, Centavos(Trecho(l, 67, 5)));
    const int64_t valor = std::max<int64_t>(0, ValorCentavosCB(ObtemCampo(0)));
    const int64_t minimo = std::max<int64_t>(0, Centavos(Trecho(l, 72, 12)));
    // With no minimum instalment the limit's own maximum holds.
    if (minimo == 0) return maximoLimite;
    // Whole instalments of at least the minimum: 100000 cents with a minimum of 15000 allows 6,
    // even if the limit permits 12.
    return std::min(valor / minimo, maximoLimite);
}

// Asks for one count, or up to three different ones when multiple simulations are on. n advances
// only after an accepted count and a yes to another, so a refused answer repeats the same
// question.
int32_t ColetaParcelasEmprPreAprov(PassoFluxo*) {
    const std::string* l = LimiteAtual();
    if (!l) {
        TraceTexto("EmprPreAprov", "Registro nulo", "");
        return -100;
    }
    const int64_t maximo = MaximoParcelas(*l);
    // Counts from an earlier pass would otherwise be sent with the new simulation.
    for (std::string& p : emp.parcelas)
        p.clear();
    for (int32_t n = 1; n <= kSimulacoes;) {
        std::string prompt = TextoMensagem(260);
        if (!emp.cabecalho) prompt += " (1 a " + DecimalCB(maximo) + ")";
        if (emp.multiplas) prompt += " - " + std::string(TextoMensagem(1400)) + " " + DecimalCB(n);
        char t[16] = {};
        // From the second count on, the minimum length is 0: an empty answer ends the list with
        // what was already given.
        const int32_t a = ColetaCampo(CMD_COLETA_CAMPO, 505, n > 1 ? 0 : 1, 5, prompt.c_str(), t);
        if (a == COLETA_VOLTA) return RET_VOLTA_1;
        if (a != COLETA_OK) return -2;
        const std::string_view resposta(t);
        if (resposta.empty() && n > 1) return RET_PROXIMO;
        const int64_t v = resposta.size() <= 5 ? Centavos(resposta) : -1;
        // Rebuilt from the number, so "012" and "12" are seen as the same count and the second is
        // refused.
        const std::string contagem = DecimalCB(v);
        bool repetida = false;
        for (int32_t i = 0; i < n - 1; ++i)
            repetida = repetida || emp.parcelas[i] == contagem;
        if (v <= 0 || v > maximo || repetida) {
            MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(113));
            continue;
        }
        emp.parcelas[n - 1] = contagem;
        // A single simulation settles the count now, in slot 17. With several, the count belongs
        // to the contract chosen later.
        if (!emp.multiplas) return ArmazenaCampo(17, contagem.c_str()) != 0 ? -4 : RET_PROXIMO;
        if (n == kSimulacoes) return RET_PROXIMO;
        const int32_t outra = Pergunta(TextoMensagem(1401));
        if (outra != 1) return outra == 0 ? RET_PROXIMO : outra;
        ++n;
    }
    return RET_PROXIMO;
}

int32_t ExecutaSimulacaoEmprPreAprov(PassoFluxo*) {
    const std::string* l = LimiteAtual();
    if (!l) {
        TraceTexto("EmprPreAprov", "Registro nulo", "");
        return -100;
    }
    emp.contratos.clear();
    emp.contrato = 0;
    // Copied out of the record, because the request needs a terminated text.
    const std::string codigoLimite(Trecho(*l, 0, 3));
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(3);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "40");
    e.Campo(180);
    EscreveContaOuCartao(e);
    e.Campo(52).Campo(0).Texto(codigoLimite.c_str()).Texto(AAAAMMDD(Campo(22)).c_str());
    // Unused counts go as empty texts, so the request has the same number of fields in either
    // mode.
    for (const std::string& p : emp.parcelas)
        e.Texto(p.c_str());
    int32_t n = 0;
    if (const int32_t r = EnviaPedidoCB(e, e.Palavra(), 0, &n); r != 0) return r;
    std::string display, texto;
    const int32_t k = LeContratosEmprPreAprovCB(n, &display, &texto);
    if (k == -41) {
        TraceTexto("EmprPreAprov", "Montagem dados da conta", "");
        return -41;
    }
    if (!display.empty())
        ColetaCampo(CMD_MENSAGEM, kMensagemConsulta, 0, 0, display.c_str(), nullptr);
    // Contracts without a text to show are refused too, as the customer could not read what is
    // being confirmed.
    if (k <= 0 || texto.empty()) {
        TraceTexto("EmprPreAprov", k <= 0 ? "Nao veio servico X" : "Comprovante nulo", "");
        emp.contratos.clear();
        ExibeMensagemResposta(0, RespostaNavro(), n);
        return -5;
    }
    std::string pergunta;
    // With several simulations the text is delivered as result 121 and the question stays short; a
    // single one puts its text into the question.
    if (emp.multiplas) {
        if (RecebeResultado(123, "05") != 0 || RecebeResultado(121, texto.c_str()) != 0) return -2;
        pergunta = TextoMensagem(1402);
    } else {
        pergunta = texto + "\n" + TextoMensagem(1402);
    }
    const int32_t sim = Pergunta(pergunta);
    if (sim == 1) return RET_PROXIMO;
    // A plain no ends the operation with -2; back and cancel keep their own results.
    return sim == 0 ? -2 : sim;
}

// Contracts are listed by their trimmed number, in the order in which the position is resolved by
// EmprPreAprovPosRegContrato.
int32_t EmprPreAprovMenuDinamicoNumContrato(PassoFluxo*) {
    if (emp.contratos.empty()) {
        TraceTexto("EmprPreAprov", "Lista de contratos vazia", "");
        return -100;
    }
    std::vector<std::string> itens;
    for (const std::string& c : emp.contratos)
        itens.push_back(AparaCB(Trecho(c, 55, 9)));
    return MontaTextoMenuItens(itens);
}

int32_t EmprPreAprovPosRegContrato(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > emp.contratos.size()) {
        TraceTexto("EmprPreAprov", "Lista inconsistente", "");
        return -100;
    }
    emp.contrato = static_cast<std::size_t>(item);
    return RET_PROXIMO;
}

int32_t ValidaNumParcEmprPreAprov(PassoFluxo*) {
    const std::string* c = ContratoAtual();
    if (!c) {
        TraceTexto("EmprPreAprov", "Registro nulo", "");
        return -100;
    }
    const std::string_view t = Campo(17);
    const int64_t v = t.size() <= 5 ? Centavos(t) : -1;
    // The typed count must equal that of the chosen contract: "12" matches "00012", since both are
    // compared as numbers. An empty or overlong answer is -1 and is refused.
    if (v < 0 || v != Centavos(Trecho(*c, 0, 5))) return Recusa(113);
    return RET_PROXIMO;
}

// Sends the contract number cut from the chosen record, with the PIN collected a second time after
// the simulation. This is the only one of the three loan requests that is kept.
int32_t ExecutaEfetivaEmprPreAprov(PassoFluxo*) {
    const std::string* c = ContratoAtual();
    if (!c) {
        TraceTexto("EmprPreAprov", "Registro nulo", "");
        return -100;
    }
    const std::string contrato(Trecho(*c, 55, 9));
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(3);
    EscritorCampos e;
    EscreveCabecalhoCB(e, "41");
    e.Campo(180);
    EscreveContaOuCartao(e);
    e.Texto(Senha16().c_str()).Campo(52).Campo(0).Texto(contrato.c_str());
    e.Tag("NSPIN:", 110).Tag("CHKSUM:", 112).Tag("CSEG:", 10);
    int32_t n = 0;
    if (const int32_t r = EnviaPedidoCB(e, e.Palavra(), 1, &n); r != 0) return r;
    bool assinatura = false;
    std::string r605;
    // Read before the approval, so that the function passed below only has to hand over values
    // already gathered.
    LeEfetivacaoEmprPreAprovCB(n, &assinatura, &r605);
    // The pending record first; the contract's results after it.
    return ConcluiAprovacaoContaCB(n, P().codigoEmprestimo, [&]() -> int32_t {
        if (!r605.empty() && RecebeResultado(605, r605.c_str()) != 0) return -2;
        if (assinatura)
            ColetaCampo(CMD_MENSAGEM_ESPERA, kMensagemAssinatura, 0, 0, TextoMensagem(1404),
                        nullptr);
        return 0;
    });
}

// Fills slot 9, which Senha16 reads. Two rows need it, one before the consultation and one before
// the contract.
constexpr PassoFluxo Senha() {
    return fluxo::Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 6, 1, nullptr,
                           ExecutaPassoSenha, nullptr);
}
// Fills slot 110, which both PIN-carrying requests send under the tag NSPIN.
constexpr PassoFluxo SeriePinPad() {
    return Coleta(0, 110, -1, 0, 16, nullptr, nullptr);
}

// Targets are addresses of rows, so a new row means adjusting them. Option values 1 to 5 index the
// type arrays less one, so their order is fixed. Rows 17-19 take the card and rows 21-26 the typed
// account; both paths meet at the PIN in row 27.
PassoFluxo emprestimo[] = {
    /*  0 */ Chamada(ConsultaParametrosContaCB),
    /*  1 */ Chamada(IniciaOperacaoEmprestimoCB),
    /*  2 */ Menu(241, 52, nullptr),
    /*  3 */ Opcao(321, 79, 1, &P().opcoesEmprestimoAtivas[0], nullptr, &emprestimo[10]),
    /*  4 */ Opcao(322, 80, 2, &P().opcoesEmprestimoAtivas[1], nullptr, &emprestimo[10]),
    /*  5 */ Opcao(1305, 81, 3, &P().opcoesEmprestimoAtivas[2], nullptr, &emprestimo[10]),
    /*  6 */ Opcao(1309, 82, 4, &P().opcoesEmprestimoAtivas[3], nullptr, &emprestimo[10]),
    /*  7 */ Opcao(1306, 83, 5, &P().opcoesEmprestimoAtivas[4], nullptr, &emprestimo[10]),
    /*  8 */ FimMenu(),
    /*  9 */ Final(ExibeCartaoNaoAceito),
    /* 10 */ Chamada(DefTipoEntradaEmprPreAprov),
    /* 11 */ Rotulo(1),
    /* 12 */ Menu(158, 180, nullptr),
    /* 13 */ Opcao(105, 3064, 1, &emp.magnetico, nullptr, &emprestimo[17]),
    /* 14 */ Opcao(108, 3065, 2, &emp.digitado, nullptr, &emprestimo[21]),
    /* 15 */ FimMenu(),
    /* 16 */ Final(ExibeCartaoNaoAceito),
    /* 17 */ Rotulo(9),
    /* 18 */ Coleta(0, 7, -1, 0, 80, nullptr, nullptr),
    /* 19 */ Coleta(56, 10, 514, 1, 5, &P().codigoSeguranca, ValidaCodigoSeguranca),
    /* 20 */ Desvio(&emprestimo[27]),
    /* 21 */ Coleta(1291, 74, 626, 1, 3, nullptr, nullptr),
    /* 22 */ Coleta(1290, 123, 627, 1, 4, nullptr, nullptr),
    /* 23 */ Coleta(1326, 124, 628, 0, 1, HabilitacaoDigitoAgenciaCB(), nullptr),
    /* 24 */ Coleta(1304, 75, 629, 1, 13, nullptr, nullptr),
    /* 25 */ Coleta(1327, 125, 630, 1, 2, nullptr, nullptr),
    /* 26 */ Chamada(MontaChaveContaCB),
    /* 27 */ Senha(),
    /* 28 */ SeriePinPad(),
    /* 29 */ Chamada(ExecutaConsultaEmprPreAprov),
    /* 30 */
    fluxo::Registro(PASSO_MENU_DINAMICO, 1399, 0, 0, 0, 0, -1, nullptr,
                    EmprPreAprovMenuDinamicoCodLimites, nullptr, EmprPreAprovPosRegLimite),
    /* 31 */ Chamada(ExibeCabecalhoConsultaEmprestimoCB, &emp.cabecalho),
    /* 32 */ Coleta(1398, 0, -1, 0, 13, nullptr, ValidaValorEmprPreAprov),
    /* 33 */ Coleta(259, 22, 140, 8, 8, nullptr, ValidaDataPriParcEmprPreAprov),
    /* 34 */ Chamada(ColetaParcelasEmprPreAprov),
    /* 35 */ Chamada(LimpaCabecalhoEmprestimo, &emp.cabecalho),
    /* 36 */ Chamada(ExecutaSimulacaoEmprPreAprov),
    /* 37 */
    fluxo::Registro(PASSO_MENU_DINAMICO, 1403, 0, 0, 0, 0, -1, nullptr,
                    EmprPreAprovMenuDinamicoNumContrato, nullptr, EmprPreAprovPosRegContrato),
    /* 38 */ Coleta(6, 17, 505, 1, 5, &emp.confirmaParcelas, ValidaNumParcEmprPreAprov),
    /* 39 */ Senha(),
    /* 40 */ SeriePinPad(),
    /* 41 */ Final(ExecutaEfetivaEmprPreAprov),
};

// One line of the simulation text.
void Linha(std::string* texto, const char* formato, const std::string& valor) {
    // snprintf cuts a line to the buffer. The format must take exactly one text; a width equal to
    // its precision, as in %16.16s, keeps the column aligned for short and long values.
    char t[96];
    std::snprintf(t, sizeof t, formato, valor.c_str());
    *texto += t;
    *texto += "\n";
}

std::string Centrado(std::string t, std::size_t largura) {
    t = AparaCB(t);
    // Half of the missing width goes to the left and none to the right: 23 characters in 38 get 7
    // spaces. Longer text is not cut.
    if (t.size() < largura) t.insert(0, (largura - t.size()) / 2, ' ');
    return t;
}

void AcrescentaContrato(std::string* texto, std::string_view c, bool primeiro,
                        std::string_view limite, std::string_view nome) {
    // The heading belongs to the whole text, not to a contract, so it is written once, and only
    // when the text is delivered on its own.
    if (emp.multiplas && primeiro) {
        char t[96];
        std::snprintf(t, sizeof t, "%s %-16.16s", "Correspondente Bancario",
                      P().produtoEmprestimo.c_str());
        *texto += Centrado(t, 38) + "\n\n";
        *texto += Centrado("Simulacao de Emprestimo", 38) + "\n\n";
        const char* dia = DadosVendaAtual().DataPdv;
        const std::string_view venda(dia);
        // DataPdv is read year first: the day is at 6-7 and the month at 4-5.
        std::snprintf(t, sizeof t, "Valido somente para a data de %2.2s/%2.2s",
                      std::string(ParteCB(venda, 6, 2)).c_str(),
                      std::string(ParteCB(venda, 4, 2)).c_str());
        *texto += t;
        *texto += "\n";
        Linha(texto, "Codigo do Limite: %-3.3s", std::string(limite));
        *texto += AparaCB(nome) + "\n\n";
    }
    if (!primeiro) {
        *texto += "\n";
        if (emp.multiplas)
            Linha(texto, "Numero do Contrato:          %9.9s", AparaCB(ParteCB(c, 55, 9)));
    }
    const int64_t financiado = std::max<int64_t>(0, Centavos(ParteCB(c, 5, 12)));
    const int64_t iof = std::max<int64_t>(0, Centavos(ParteCB(c, 17, 12)));
    const int64_t tac = std::max<int64_t>(0, Centavos(ParteCB(c, 64, 12)));
    char taxa[16] = {};
    FormataValorCasas(taxa, sizeof taxa, std::string(ParteCB(c, 29, 5)).c_str(), 2, ',');
    // What the customer receives is the financed amount less tax and fee: 100000 - 1500 - 500 =
    // 98000 cents. Unreadable parts count as zero.
    Linha(texto, "Valor Creditado:      %16.16s", Milhar(financiado - iof - tac));
    Linha(texto, "Valor do IOF:         %16.16s", Milhar(iof));
    Linha(texto, "Valor da TAC:         %16.16s", Milhar(tac));
    Linha(texto, "Valor Financiado:     %16.16s", Milhar(financiado));
    Linha(texto, "Taxa de Juros ao Mes:           %6.6s", taxa);
    Linha(texto, "Qtde de Parcelas:                %5.5s", SemZeros(ParteCB(c, 0, 5)));
    Linha(texto, "Valor da Parcela:     %16.16s", Milhar(ParteCB(c, 43, 12)));
    Linha(texto, "Vecto Primeira Parcela:     %10.10s", DataBarras(ParteCB(c, 76, 8)));
    Linha(texto, "Vecto Ultima Parcela:       %10.10s", DataBarras(ParteCB(c, 84, 8)));
}

} // namespace

// Result codes: -41 when the account key could not be stored, else the size of emp.limites.
// Without a "0312" record the list is not touched, so the caller empties it beforehand.
int32_t LeLimitesEmprPreAprovCB(int32_t n, std::string* display) {
    bool primeiro = true, falha = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const std::string_view d = Dados(reg);
        if (reg.codigoReal == 'D' || reg.codigoReal == 'M') {
            *display = TextoDisplay(reg, d);
            return;
        }
        if (reg.codigoReal != 'A' || falha || ParteCB(d, 0, 4) != "0312") return;
        if (!ChaveDaResposta(d)) {
            falha = true;
            return;
        }
        // Only the first matching record empties the list; further ones add to it.
        if (primeiro) emp.limites.clear();
        primeiro = false;
        const int32_t quantidade = DigitosCB(d, 27, 2);
        // Only the whole records the reply holds.
        const std::size_t cabem = d.size() > 29 ? (d.size() - 29) / kLimite : 0;
        // Limits start at 29. A count of 3 in 229 bytes keeps (229 - 29) / 100 = 2, so no record
        // is cut short.
        const std::size_t k = std::min(static_cast<std::size_t>(std::max(0, quantidade)), cabem);
        for (std::size_t i = 0; i < k; ++i)
            emp.limites.emplace_back(d.substr(29 + i * kLimite, kLimite));
    });
    if (falha) return -41;
    return static_cast<int32_t>(emp.limites.size());
}

// Reads the contracts and builds the customer's text in the same pass, so both follow the same
// order. The text is appended to, and must therefore arrive empty.
int32_t LeContratosEmprPreAprovCB(int32_t n, std::string* display, std::string* texto) {
    bool primeiro = true, falha = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const std::string_view d = Dados(reg);
        if (reg.codigoReal == 'D' || reg.codigoReal == 'M') {
            *display = TextoDisplay(reg, d);
            return;
        }
        if (reg.codigoReal != 'A' || falha || ParteCB(d, 0, 4) != "0340") return;
        if (!ChaveDaResposta(d)) {
            falha = true;
            return;
        }
        if (primeiro) emp.contratos.clear();
        const std::string_view limite = ParteCB(d, 27, 3), nome = ParteCB(d, 30, 40);
        int32_t quantidade = DigitosCB(d, 70, 1);
        // A single simulation takes one contract from the record, whatever its count digit says.
        if (!emp.multiplas) quantidade = 1;
        // Contracts start at 71, after the limit's code, its name and the one-digit count: 255
        // bytes hold (255 - 71) / 92 = 2.
        const std::size_t cabem = d.size() > 71 ? (d.size() - 71) / kContrato : 0;
        const std::size_t k = std::min(static_cast<std::size_t>(std::max(0, quantidade)), cabem);
        for (std::size_t i = 0; i < k; ++i) {
            const std::string_view c = d.substr(71 + i * kContrato, kContrato);
            emp.contratos.emplace_back(c);
            AcrescentaContrato(texto, c, primeiro, limite, nome);
            // Cleared only once a contract is added, so a record with no whole contract does not
            // use up the heading.
            primeiro = false;
        }
    });
    if (falha) return -41;
    return static_cast<int32_t>(emp.contratos.size());
}

void LeEfetivacaoEmprPreAprovCB(int32_t n, bool* assinatura, std::string* resultado605) {
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        const std::string_view d = Dados(reg);
        if (reg.codigoReal == 'A') {
            const std::string_view a = d.substr(0, kMaximoRegistroA);
            *assinatura = a.size() > 16 && a[16] == '1';
        } else if (reg.codigoReal == 'Q' && ParteCB(d, 0, 3) == "015") {
            // The eight characters are kept as they came, spaces included; only an entirely blank
            // value becomes empty, which keeps result 605 from being sent.
            const std::string_view v = ParteCB(d, 3, 8);
            *resultado605 = AparaCB(v).empty() ? std::string() : std::string(v);
        }
    });
}

// Must run before ReiniciaEmprestimoCB, which copies multiplas into the instalment confirmation
// switch.
void CarregaConfiguracaoEmprestimoCB() {
    const char* ini = ArquivoConfiguracao();
    emp.multiplas =
        LeAjusteInteiro(ini, "CorrespondenteBancario", "MultiplasSimulacoesEmprestimoCB");
    emp.cabecalho = LeAjusteInteiro(ini, "CorrespondenteBancario", "CabecalhoConsultaEmprestimoCB");
}

void ReiniciaEmprestimoCB() {
    for (std::string& p : emp.parcelas)
        p.clear();
    // Restored for each loan, because a receipt delivered by the consultation turns it off.
    emp.confirmaParcelas = emp.multiplas;
    emp.magnetico = emp.digitado = 0;
    emp.chave.clear();
    LiberaEmprestimoCB();
}

void LiberaEmprestimoCB() {
    // Swapping with an empty temporary frees the memory at once, which clear would not do.
    std::vector<std::string>().swap(emp.limites);
    std::vector<std::string>().swap(emp.contratos);
    emp.limite = emp.contrato = 0;
    // The limit's prompts belong to this loan: other flows ask message 259 too.
    if (emp.textosTrocados) {
        // textosTrocados guards the restore: without a chosen limit the saved texts are empty and
        // would blank both prompts.
        DefineTextoMensagem(1398, emp.texto1398.c_str());
        DefineTextoMensagem(259, emp.texto259.c_str());
        emp.textosTrocados = false;
    }
}

PassoFluxo* FluxoEmprestimoPreAprovadoCB() {
    return emprestimo;
}
