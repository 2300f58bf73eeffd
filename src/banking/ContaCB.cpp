/*
 * Runs the account operations of the correspondent: balance, statement, benefit payment,
 * withdrawal, deposit, transfer, the reversals and the payment of bills by a withdrawal. Each
 * operation writes its request from the slots of the field store, sends it and reads the reply's
 * records into a RespostaConta. Queries end by showing the text and the copies. Operations that
 * move money pass through ConcluiAprovacao, which writes a pending record before any result
 * reaches the host. Smaller flow steps prepare the slots and parameters those requests read, so
 * they must run first. The bill payment nests a whole withdrawal flow and shares its outcome
 * through aninhado.
 */
#include "banking/ContaCB.h"

#include "banking/CB.h"
#include "banking/DepositoIdentificadoCB.h"
#include "banking/FluxosContaCB.h"
#include "banking/ParametrosCB.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/biblsalvadados.h"
#include "foundation/rotaux.h"
#include "session/Ajustes.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Longer reply texts are cut to these limits when they are read; they do not make the reply fail.
constexpr std::size_t kMaximoConfirmacao = 512;
constexpr std::size_t kMaximoDisplay = 159;
constexpr std::size_t kMaximoRegistroA = 356;
constexpr int32_t kMaximoCheques = 25;
// Kinds stored with the pending record: withdrawals use the first, and the other operations that
// end in ConcluiAprovacao use the second.
constexpr uint32_t kTipoSaque = 10;
constexpr uint32_t kTipoConta = 1;

int32_t datasExtrato = 0;

// A withdrawal run inside the own-card bill payment: the payment's receipt is the one
// printed; its record, by its sequence, is undone when the payment fails.
struct SaqueAninhado {
    // True only while the nested withdrawal flow runs. ConcluiAprovacao then holds back the
    // reply's text and copies.
    bool ativo = false;
    // Set once the withdrawal's record is concluded, so a flow that returns 0 without passing
    // through an approval can be told from a paid one.
    bool aprovado = false;
} aninhado;

// An absent slot reads as an empty view. Nothing is copied: the view points at the text ObtemCampo
// returned, so copy it before storing into the same slot.
std::string_view Campo(int32_t slot) {
    const char* t = ObtemCampo(slot);
    return t ? std::string_view(t) : std::string_view();
}

// The part only when the record holds it whole.
std::string Inteira(std::string_view d, std::size_t de, std::size_t n) {
    // With de 28 and n 6 the record needs at least 34 bytes; one of 33 gives an empty text instead
    // of five digits.
    return de + n <= d.size() ? std::string(d.substr(de, n)) : std::string();
}

// Pads on the left: "123" with n 4 becomes "0123". A longer text keeps its first n characters,
// which also stops n - t.size() from wrapping below zero.
std::string Zeros(std::string_view v, std::size_t n) {
    std::string t(v.substr(0, n));
    return std::string(n - t.size(), '0') + t;
}

// The PIN block as sent: its first 16 characters.
std::string Senha16() {
    return std::string(Campo(9).substr(0, 16));
}

// cseg is asked for by the card withdrawals and the transfer; the balance, the statement and the
// benefit payment go without that tag.
void EscreveSenhaTags(EscritorCampos& e, bool cseg) {
    e.Tag("NSPIN:", 110).Tag("CHKSUM:", 112);
    if (cseg) e.Tag("CSEG:", 10);
}

// The exchange of a request in the buffer, with the request's own header word.
int32_t Envia(const EscritorCampos& e, int32_t salva, int32_t* n) {
    // salva is 1 for the requests whose reply goes on to ConcluiAprovacao and 0 for the queries.
    return EnviaPedidoCB(e, e.Palavra(), salva, n);
}

// Copies of the reply's texts, independent of the reply buffer. temConfirmacao is kept apart from
// the text because a 'Z' record without data still counts as a confirmation.
struct RespostaConta {
    std::string h;
    std::string a;
    std::string confirmacao;
    bool temConfirmacao = false;
    std::string display;
    int32_t vias = 0;
};

// Keeps the first 'h' that is not empty, but the last 'A', 'Z' and display text. A maximoH of 0
// drops 'h' altogether. Each call also empties and reloads the shared receipt, so reading another
// reply replaces the copies of the one before.
RespostaConta LeResposta(int32_t n, std::size_t maximoH) {
    RespostaConta r;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        // A negative size is taken as 0; converted directly to size_t it would become a huge
        // length.
        const std::string_view d(reinterpret_cast<const char*>(reg.dados),
                                 static_cast<std::size_t>(std::max(0, reg.tamanho)));
        switch (reg.codigoReal) {
        case 'h':
            if (r.h.empty()) r.h = std::string(d.substr(0, maximoH));
            break;
        case 'A':
            r.a = std::string(d.substr(0, kMaximoRegistroA));
            break;
        case 'Z':
            r.confirmacao = std::string(d.substr(0, kMaximoConfirmacao));
            r.temConfirmacao = true;
            break;
        case 'D':
        case 'M': {
            std::string v(d.substr(0, kMaximoDisplay));
            // In 'M' texts '@' stands for a line break; 'D' texts are shown as they come.
            if (reg.codigoReal == 'M') std::replace(v.begin(), v.end(), '@', '\n');
            r.display = v;
            break;
        }
        default:
            break;
        }
    });
    if (Comprovante* c = ComprovanteNavro()) {
        ComprovanteLimpa(c);
        ComprovanteDefineCodigo(c, "05");
        r.vias = ComprovanteCarregaResposta(c, "05", 0, ViasComprovanteCB(), RespostaNavro(), n, 0);
    }
    return r;
}

// Any nonzero answer of the host to a result becomes -2, the code the callers treat as a refusal.
int32_t Entrega(int32_t tipo, const std::string& v) {
    return RecebeResultado(tipo, v.c_str()) != 0 ? -2 : 0;
}

// The display text, then the customer and the store copy: 0, or -2 on a refusal.
int32_t EntregaTextoEVias(const RespostaConta& r) {
    if (!r.display.empty() &&
        ColetaCampo(CMD_MENSAGEM, MSG_ID_SERVIDOR, 0, 0, r.display.c_str(), nullptr) != 0)
        return -2;
    Comprovante* c = ComprovanteNavro();
    // Having no receipt object or no copies is not a failure, so the approval can still be
    // concluded.
    if (!c || r.vias <= 0) return 0;
    if (ComprovanteEntregaVias(c, kViaCliente, 0) != 0) return -2;
    if (ComprovanteEntregaVias(c, kViaEstabelecimento, 1) != 0) return -2;
    return 0;
}

// Results of the 'h' record of an approval: 614 (and slot 63), 611 unless all zeros, slot
// 26; with reversal results 620 and 621 unless all zeros. 0, -2 or -4.
int32_t EntregaRegistroH(std::string_view h, bool estorno) {
    // Every result is cut from a fixed position, and one that the record does not hold whole is
    // skipped without failing. Bytes 28 to 33 give this one.
    const std::string nsu = Inteira(h, 28, 6);
    if (!nsu.empty()) {
        if (Entrega(614, nsu) != 0) return -2;
        if (ArmazenaCampo(63, nsu.c_str()) != 0) return -4;
    }
    const std::string autorizacao = Inteira(h, 16, 12);
    if (!autorizacao.empty() && autorizacao != std::string(12, '0') &&
        Entrega(611, autorizacao) != 0)
        return -2;
    const std::string parte = Inteira(h, 6, 4);
    if (!parte.empty() && ArmazenaCampo(26, parte.c_str()) != 0) return -4;
    if (estorno) {
        // The reversal fields lie further on: bytes 59 to 64 here and 47 to 58 below. This is why
        // the reversals read 'h' up to 65 bytes.
        const std::string r620 = Inteira(h, 59, 6);
        if (!r620.empty() && r620 != "000000" && Entrega(620, r620) != 0) return -2;
        const std::string r621 = Inteira(h, 47, 12);
        if (!r621.empty() && r621 != std::string(12, '0') && Entrega(621, r621) != 0) return -2;
    }
    return 0;
}

// An approval that leaves a pending confirmation. The record is on disk before anything of
// the approval reaches the host; a refusal afterwards marks it to be undone. Without 'Z'
// (when required) the reply's text is shown and the unanswered request stays to be undone.
int32_t ConcluiAprovacao(const RespostaConta& r, int32_t n, int32_t operacao, uint32_t tipo,
                         bool exigeZ, const std::function<int32_t()>& resultados) {
    if (exigeZ && !r.temConfirmacao) {
        ExibeMensagemResposta(0, RespostaNavro(), n);
        return -42;
    }
    // Every return between here and Conclui leaves the record unconcluded, so a new success path
    // must also reach Conclui.
    GuardaPendenteTerminal guarda(kRequisicaoCB);
    // Empty confirmation data are kept as an empty text.
    const int32_t tamanho = std::max<int32_t>(1, static_cast<int32_t>(r.confirmacao.size()));
    // An operation code of -1, from a record too short to hold it, is stored as 0. Without
    // confirmation data the size is 1, which covers just the terminating null of the empty text.
    const int32_t g = guarda.Grava(static_cast<uint32_t>(std::max(0, operacao)),
                                   r.confirmacao.c_str(), tamanho, tipo);
    // With nothing on disk the approval could not be undone later, so the operation stops here
    // before the host receives any result.
    if (!guarda.Gravado()) {
        TraceInteiro("ConcluiAprovacaoCB", "Pendente", g);
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(163));
        return -42;
    }
    if (g != 0) return -42;
    if (resultados) {
        // The error of the results is passed on unchanged, and skipping Conclui leaves the
        // withdrawal, deposit or transfer to be undone.
        const int32_t e = resultados();
        if (e != 0) return e;
    }
    // Inside the bill payment the text and copies are left out, because the customer gets the
    // payment's receipt instead. The results above are still delivered.
    if (!aninhado.ativo && EntregaTextoEVias(r) != 0) return -2;
    // Comes after the last delivery the host can refuse; concluding earlier would keep an
    // operation whose receipt was turned down.
    guarda.Conclui();
    if (aninhado.ativo) aninhado.aprovado = true;
    return 0;
}

// The code is in bytes 34 to 36, so the record needs 37 bytes, exactly the limit that withdrawals
// and deposits pass as maximoH. A shorter record gives -1.
int32_t OperacaoH(std::string_view h) {
    const std::string c = Inteira(h, 34, 3);
    return c.empty() ? -1 : ConverteTextoParaInt(c.c_str());
}

// A yes/no question on the payee: 1 yes, or the step's result (back one step, -2).
int32_t PerguntaFavorecido(const std::string& texto) {
    // '0' is the yes answer. The buffer starts with it, so an accepted question that leaves the
    // buffer untouched counts as yes.
    char resposta[8] = "0";
    const int32_t a = ColetaCampo(CMD_PERGUNTA_SIM_NAO, 5006, 0, 1, texto.c_str(), resposta);
    // Taken off the screen before the answer is examined, so the question disappears on back and
    // cancel too.
    MostraCB(CMD_REMOVE_MENSAGEM, "");
    if (a == COLETA_VOLTA) return RET_VOLTA_1;
    if (a != COLETA_OK || resposta[0] != '0') return -2;
    return 1;
}

std::string Linha(int32_t mensagem, const std::string& valor) {
    return std::string(TextoMensagem(mensagem)) + ": " + valor + "\n";
}

// A value typed by the host: cents, or -1 when it is not digits or has more than 12.
int64_t ValorTexto(const char* t) {
    // Non-digits are turned down here because ValorCentavosCB would ignore them: "12,50" gives -1
    // instead of 1250.
    if (!t) return -1;
    for (const char* p = t; *p; ++p)
        if (*p < '0' || *p > '9') return -1;
    return ValorCentavosCB(t);
}

// Asks an amount (command 34) until it is digits of at most 12: 0 and the value, or the
// step's result of a back or cancel.
int32_t PedeValor(int32_t mensagem, int32_t tipo, bool positivo, int64_t* valor) {
    // Only an accepted amount, a back or a cancel leaves the loop. With positivo a zero is asked
    // again, as for a cheque; the cash part of a deposit may be zero. *valor is written only when
    // 0 is returned.
    for (;;) {
        char t[32] = {};
        const int32_t a = ColetaCampo(CMD_COLETA_VALOR, tipo, 0, 13, TextoMensagem(mensagem), t);
        if (a == COLETA_VOLTA) return RET_VOLTA_1;
        if (a != COLETA_OK) return -2;
        const int64_t v = ValorTexto(t);
        if (v < 0 || (positivo && v <= 0)) {
            MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
            continue;
        }
        *valor = v;
        return 0;
    }
}

} // namespace

// Counts kinds of record, not records: two 'h' records add 1, and an empty 'Z' still adds 1, so
// the count goes from 0 to 4. It reads through LeResposta and therefore also reloads the shared
// receipt.
int32_t InterpretaRespostaContaCB(int32_t n, int32_t maximoH) {
    const RespostaConta r = LeResposta(n, static_cast<std::size_t>(std::max(0, maximoH)));
    if (r.h.size() > static_cast<std::size_t>(std::max(0, maximoH)) ||
        r.a.size() > kMaximoRegistroA || r.confirmacao.size() > kMaximoConfirmacao ||
        r.display.size() > kMaximoDisplay)
        return -1;
    return !r.h.empty() + !r.a.empty() + r.temConfirmacao + !r.display.empty();
}

// ---- Steps ----

int32_t MontaChaveContaCB(PassoFluxo*) {
    // Slots 123, 75 and 125 are required, while 74 and 124 have substitutes below.
    if (!CampoPreenchido(123) || !CampoPreenchido(75) || !CampoPreenchido(125)) return -41;
    const std::string_view banco = CampoPreenchido(74) ? Campo(74) : "000";
    // The key has fixed widths, 3 + 4 + 1 + 13 + 2 = 23 characters. With slot 123 "12", 75 "4567",
    // 125 "8" and the others empty it is "000", "0012", a space, "0000000004567" and "08".
    std::string chave = Zeros(banco, 3) + Zeros(Campo(123), 4);
    const std::string_view digito = Campo(124);
    // The space holds the place of a missing digit; without it everything after would move one
    // position to the left.
    chave += digito.empty() ? std::string(" ") : std::string(digito.substr(0, 1));
    chave += Zeros(Campo(75), 13) + Zeros(Campo(125), 2);
    return ArmazenaCampo(109, chave.c_str()) != 0 ? -4 : RET_PROXIMO;
}

int32_t LiberaDadosContaCB(PassoFluxo*) {
    // The key already built in slot 109 stays, so this step belongs after MontaChaveContaCB.
    for (int32_t slot : {123, 75, 125})
        LiberaCampo(slot);
    return RET_PROXIMO;
}

int32_t DefineBancoPadraoCB(PassoFluxo*) {
    return ArmazenaCampo(74, "000") != 0 ? -4 : RET_PROXIMO;
}

int32_t* HabilitacaoDatasExtratoCB() {
    return &datasExtrato;
}

int32_t HabilitaDatasExtratoCB(PassoFluxo*) {
    datasExtrato = 1;
    return RET_PROXIMO;
}

// The mode character decides: '0' skips the step, '2' makes the date optional and any other value
// requires all eight digits. Type 641 follows the initial date's mode, other types the final
// date's.
int32_t ColetaDataPeriodoCB(PassoFluxo* passo) {
    const ParametrosContaCB& p = ParametrosCB();
    const char modo = passo && passo->TipoCampo == 641 ? p.modoDataInicial : p.modoDataFinal;
    if (modo == '0') return RET_PROXIMO_SEM_REGISTRO;
    const uint16_t minimo = modo == '2' ? 0 : 8;
    for (;;) {
        char t[16] = {};
        const int32_t a = ColetaCampo(CMD_COLETA_CAMPO, passo ? passo->TipoCampo : 641, minimo, 8,
                                      TextoMensagem(passo ? passo->IdMensagem : 1317), t);
        if (a == COLETA_VOLTA) return RET_VOLTA_1;
        if (a != COLETA_OK) return -2;
        // Goes on without storing, so the slot keeps whatever it held before this step.
        if (t[0] == 0 && modo == '2') return RET_PROXIMO;
        // Stored with the year first, the form the calendar check takes. A text that is not eight
        // characters comes back empty and is asked again like an impossible date.
        const std::string aaaammdd = VencimentoAAAAMMDD(t);
        if (!aaaammdd.empty() && ValidaDataAAAAMMDD(aaaammdd.c_str())) {
            if (ArmazenaCampo(passo ? passo->IndiceCampo : 162, aaaammdd.c_str()) != 0) return -4;
            return RET_PROXIMO;
        }
        MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(75));
    }
}

int32_t ValidaCompetenciaGpsCB(PassoFluxo* passo) {
    const std::string_view t = Campo(passo ? passo->IndiceCampo : 0);
    bool ok = t.size() == 6 &&
              std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ok) {
        const int32_t mes = (t[0] - '0') * 10 + (t[1] - '0');
        const int32_t ano = ConverteTextoParaInt(std::string(t.substr(2)).c_str());
        // The text is two digits of month and four of year. Month 13 is accepted: "132020" passes,
        // while "142020" and "002020" are asked again.
        ok = mes >= 1 && mes <= 13 && ano >= 1900;
    }
    if (ok) return RET_PROXIMO;
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(75));
    return RET_REPETE;
}

int32_t DesabilitaCodigoSegurancaInssCB(PassoFluxo*) {
    // Set from the chosen account every time: going back to another account asks again.
    ParametrosCB().codigoSeguranca = Campo(366) == "3" ? 0 : Ajustes().coletaCodigoSeguranca;
    return RET_PROXIMO;
}

int32_t DefContasSaldoCB(PassoFluxo*) {
    ParametrosContaCB& p = ParametrosCB();
    // At zero the account options already in the parameters are left as they are; the next step
    // has the same guard.
    if (p.codigoPagueFacil == 0) return RET_PROXIMO;
    for (int32_t i = 0; i < kTiposContaCB; ++i)
        p.contasSaldo[i] = p.modosPagueFacil[i] != 0;
    return RET_PROXIMO;
}

int32_t DefTipoEntradaSaldoCB(PassoFluxo*) {
    ParametrosContaCB& p = ParametrosCB();
    if (p.codigoPagueFacil == 0) return RET_PROXIMO;
    // Both are cleared first, so a type in slot 52 outside 1 to kTiposContaCB leaves neither way
    // of entry enabled.
    p.saldoMagnetico = p.saldoDigitado = 0;
    const int32_t tipo = ConverteTextoParaInt(ObtemCampo(52));
    if (tipo < 1 || tipo > kTiposContaCB) return RET_PROXIMO;
    // Types count from 1 and the table from 0, so type 2 reads entry 1. Mode 1 allows typing, 2
    // the magnetic card and 3 both.
    const int32_t modo = p.modosPagueFacil[tipo - 1];
    p.saldoDigitado = modo == 1 || modo == 3;
    p.saldoMagnetico = modo == 2 || modo == 3;
    return RET_PROXIMO;
}

int32_t ConsultaCartaoBeneficioCB(PassoFluxo*) {
    DefineCodigoFuncaoAtual(5);
    return RET_PROXIMO;
}

int32_t ValidaValorTransferenciaCB(PassoFluxo*) {
    if (!CampoPreenchido(368)) return RET_PROXIMO;
    const int64_t valor = ValorCentavosCB(ObtemCampo(365));
    const int64_t limite = ValorCentavosCB(ObtemCampo(368));
    // The amount must be strictly below the limit of slot 368: with 10000 there, 9999 passes and
    // 10000 is asked again. Either value with more than 12 digits reads as -1 and also repeats the
    // step.
    if (valor >= 0 && limite >= 0 && valor < limite) return RET_PROXIMO;
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
    return RET_REPETE;
}

int32_t ValidaDocumentoDepositoCB(PassoFluxo*) {
    const char* doc = ObtemCampo(5);
    const int32_t tipo = ConverteTextoParaInt(ObtemCampo(122));
    // Type 0 is checked as a CPF and every other type as a CNPJ. A missing document repeats the
    // step.
    if (doc && (tipo == 0 ? ValidaCPF(doc) : ValidaCNPJ(doc)) == 1) return RET_PROXIMO;
    MostraCB(CMD_MENSAGEM_ESPERA, TextoMensagem(6222));
    return RET_REPETE;
}

// ---- Balance and statement ----

namespace {

// Receipt and display of a query that leaves nothing pending.
int32_t ConcluiConsulta(int32_t n) {
    const RespostaConta r = LeResposta(n, 0);
    // The result of showing the text is ignored: the query has no pending record to undo, and the
    // copies are still offered.
    if (!r.display.empty())
        ColetaCampo(CMD_MENSAGEM, MSG_ID_SERVIDOR, 0, 0, r.display.c_str(), nullptr);
    Comprovante* c = ComprovanteNavro();
    if (!c || r.vias <= 0) return 0;
    if (ComprovanteEntregaVias(c, kViaCliente, 0) != 0) return -2;
    if (ComprovanteEntregaVias(c, kViaEstabelecimento, 1) != 0) return -2;
    return 0;
}

// A key in slot 109, as MontaChaveContaCB leaves it, takes the card's place in the same field of
// the request.
void EscreveContaOuCartao(EscritorCampos& e) {
    if (const char* chave = CampoPreenchido(109))
        e.CartaoTexto(chave);
    else
        e.Cartao();
}

} // namespace

int32_t ExecutaConsultaSaldoCB(PassoFluxo*) {
    // Lives until the function returns, so its destructor runs only after the reply has been read
    // and delivered.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "14");
    // Fields go out in the order of these calls, so adding or moving one shifts the position of
    // all that follow.
    e.Campo(106);
    EscreveContaOuCartao(e);
    e.Texto(Senha16().c_str()).Campo(52);
    EscreveSenhaTags(e, false);
    int32_t n = 0;
    if (const int32_t r = Envia(e, 0, &n); r != 0) return r;
    return ConcluiConsulta(n);
}

int32_t ExecutaExtratoCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "13");
    e.Campo(161);
    EscreveContaOuCartao(e);
    e.Texto(Senha16().c_str()).Campo(52).Campo(162).Campo(163);
    // Slot 369 is optional; the field is still written, as "1", to keep its position.
    e.Texto(CampoPreenchido(369) ? ObtemCampo(369) : "1");
    EscreveSenhaTags(e, false);
    int32_t n = 0;
    if (const int32_t r = Envia(e, 0, &n); r != 0) return r;
    return ConcluiConsulta(n);
}

int32_t ExecutaPagamentoBeneficioCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "16");
    std::string valor;
    // Drops separators, so an amount kept as "1.234,56" is sent as "123456".
    for (char c : Campo(0))
        if (c >= '0' && c <= '9') valor += c;
    e.Texto(valor.c_str()).Cartao().Texto(Senha16().c_str());
    EscreveSenhaTags(e, false);
    // This request goes straight to EnviaRecebeTransacao instead of through Envia, so an overflow
    // of the buffer is checked here before sending.
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 4, kRequisicaoCB, e.Palavra(), e.Tamanho(), &tamanho, "05",
                                "9900", TextoMensagem(117), TextoMensagem(117));
}

// ---- Withdrawal ----

namespace {

// The first character is not sent as it is: '0' becomes '1', '1' becomes '0', and anything else,
// including an empty cheque, becomes '2'.
char TipoCheque(std::string_view cheque) {
    if (!cheque.empty() && cheque[0] == '0') return '1';
    if (!cheque.empty() && cheque[0] == '1') return '0';
    return '2';
}

// The de characters are skipped before filtering: "0:12 34" from 2 gives "1234". A text shorter
// than de gives an empty result.
std::string DigitosDesde(std::string_view t, std::size_t de) {
    std::string d;
    for (char c : ParteCB(t, de, t.size()))
        if (c >= '0' && c <= '9') d += c;
    return d;
}

int32_t AprovacaoComH(int32_t n, std::size_t maximoH, bool estorno, uint32_t tipo) {
    const RespostaConta r = LeResposta(n, maximoH);
    std::string_view h = r.h;
    if (estorno) {
        // A reversal uses 'h' only when it starts with "02" or "04". Otherwise it is emptied: the
        // operation is recorded as 0 and no results are delivered, though the approval itself
        // still goes ahead.
        const std::string_view k = ParteCB(h, 0, 2);
        if (k != "02" && k != "04") h = {};
    }
    // The lambda holds a view into r, which is valid because ConcluiAprovacao calls it before
    // returning. Keeping the function for later would leave the view dangling.
    return ConcluiAprovacao(r, n, OperacaoH(h), tipo, true,
                            [h, estorno] { return EntregaRegistroH(h, estorno); });
}

} // namespace

int32_t ExecutaSaqueCB(PassoFluxo*) {
    const std::string tipo(Campo(107));
    const int32_t t = ConverteTextoParaInt(tipo.c_str());
    // Slot 107 serves both as the request's subcode and as the choice of its layout, so other
    // values stop here before anything is built.
    if (t != 16 && t != 18 && t != 19 && t != 20 && t != 22) return -41;
    if (t == 19) FormataIdentificacaoPagadorCB(ValorCentavosCB(ObtemCampo(0)));
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, tipo.c_str());
    e.CampoDigitos(0);
    switch (t) {
    case 16:
        e.Cartao().Texto(Senha16().c_str());
        EscreveSenhaTags(e, true);
        e.Texto("VRS:001");
        break;
    case 18:
    case 22:
        e.Cartao().Texto(Senha16().c_str()).Campo(52);
        EscreveSenhaTags(e, true);
        e.Texto("VRS:001");
        break;
    case 19: {
        const std::string_view cheque = Campo(3);
        const char k[2] = {TipoCheque(cheque), 0};
        // The first character already went as the type, so the digits start at the third.
        e.Texto(k).Texto(DigitosDesde(cheque, 2).c_str()).Texto("1");
        EscrevePagadorVersaoCB(e);
        break;
    }
    // Only 20 arrives here. It is the layout without card or PIN and identifies the account by the
    // key of slot 109.
    default:
        e.Campo(108).Campo(52).Campo(109).Texto("VRS:001");
        break;
    }
    int32_t n = 0;
    if (const int32_t r = Envia(e, 1, &n); r != 0) return r;
    return AprovacaoComH(n, 37, false, kTipoSaque);
}

int32_t ExecutaEstornoSaqueCB(int32_t cheque) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "21");
    e.CampoDigitos(28);
    // Unlike the withdrawal by cheque, the digits are taken from the whole of slot 3, including
    // its first two characters.
    if (cheque)
        e.Texto("1").Texto(DigitosDesde(Campo(3), 0).c_str());
    else
        e.Texto("2").Campo(108);
    e.Campo(36);
    int32_t n = 0;
    if (const int32_t r = Envia(e, 1, &n); r != 0) return r;
    return AprovacaoComH(n, 65, true, kTipoConta);
}

int32_t ExecutaEstornoSaqueChequeCB(PassoFluxo*) {
    return ExecutaEstornoSaqueCB(1);
}
int32_t ExecutaEstornoSaqueReciboCB(PassoFluxo*) {
    return ExecutaEstornoSaqueCB(0);
}

int32_t ExecutaEstornoDepositoCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "31");
    e.CampoDigitos(28).Campo(113).Campo(114).Campo(36);
    int32_t n = 0;
    if (const int32_t r = Envia(e, 1, &n); r != 0) return r;
    return AprovacaoComH(n, 65, true, kTipoConta);
}

// ---- Deposit ----

namespace {

// One cheque of a deposit: the type already converted by TipoCheque, the digits without the first
// two characters, and an amount in cents that PedeValor keeps above zero.
struct Cheque {
    char tipo;
    std::string digitos;
    int64_t valor;
};

// Bytes 24 to 46 of the record are the account in the same widths as the key of slot 109 (3, 4, 1,
// 13 and 2), and the 32 bytes after them are the name. Returns 1 on yes, otherwise the step's
// result.
int32_t ConfirmaDadosFavorecidoCB(std::string_view a) {
    std::string texto = std::string(TextoMensagem(1302)) + "\n";
    texto += Linha(1345, AparaCB(ParteCB(a, 47, 32)));
    texto += Linha(1291, std::string(ParteCB(a, 24, 3)));
    texto += Linha(1290, std::string(ParteCB(a, 27, 4)) + "-" + std::string(ParteCB(a, 31, 1)));
    texto += Linha(1304, std::string(ParteCB(a, 32, 13)) + "-" + std::string(ParteCB(a, 45, 2)));
    return PerguntaFavorecido(texto);
}

// Builds both the check "15" and the deposit "30", so the two carry the same amounts. The number
// and total of the cheques always go; the list of them only with comCheques.
void EscreveDeposito(EscritorCampos& e, const char* subcodigo, int64_t dinheiro,
                     const std::vector<Cheque>& cheques, bool comCheques) {
    int64_t totalCheques = 0;
    for (const Cheque& c : cheques)
        totalCheques += c.valor;
    EscreveCabecalhoCB(e, subcodigo);
    e.Texto(DecimalCB(dinheiro + totalCheques).c_str()).Campo(52).Campo(109);
    const int32_t documento = ConverteTextoParaInt(ObtemCampo(122));
    // Document type 0 goes with "F" and other types with "J". Type 2, or a missing type or
    // document, sends "N" in that field.
    if (CampoPreenchido(5) && CampoPreenchido(122) && documento != 2)
        e.P(documento == 0 ? "F" : "J").P(ObtemCampo(5)).Fim();
    else
        e.Texto("N");
    e.Campo(115);
    e.Texto(DecimalCB(dinheiro).c_str())
        .Numero(static_cast<int32_t>(cheques.size()))
        .Texto(DecimalCB(totalCheques).c_str());
    if (comCheques)
        for (const Cheque& c : cheques) {
            const char k[2] = {c.tipo, 0};
            e.Texto(k).Texto(c.digitos.c_str()).Texto(DecimalCB(c.valor).c_str());
        }
    EscrevePagadorVersaoCB(e);
}

} // namespace

int32_t ExecutaDepositoCB(PassoFluxo*) {
    const ParametrosContaCB& p = ParametrosCB();
    int64_t dinheiro = 0;
    if (p.depositoDinheiro) {
        if (const int32_t r = PedeValor(1381, 631, false, &dinheiro); r != 0) return r;
    }
    std::vector<Cheque> cheques;
    if (p.depositoCheque) {
        // After 25 cheques the question is no longer asked and the deposit goes on with those
        // collected.
        while (static_cast<int32_t>(cheques.size()) < kMaximoCheques) {
            // Starts empty, so an accepted question without an answer ends the list, the same as a
            // no.
            char resposta[8] = {};
            const int32_t a = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1,
                                          TextoMensagem(cheques.empty() ? 1321 : 5647), resposta);
            // The cash and cheques collected so far are local, so going back discards them and a
            // new run of the step asks for everything again.
            if (a == COLETA_VOLTA) return RET_VOLTA_1;
            if (a != COLETA_OK) return -2;
            if (resposta[0] != '0') break;
            char dados[48] = {};
            const int32_t c =
                ColetaCampo(CMD_COLETA_CHEQUE, 517, 25, 36, TextoMensagem(5642), dados);
            if (c == COLETA_VOLTA) return RET_VOLTA_1;
            if (c != COLETA_OK) return -2;
            if (ArmazenaCampo(3, dados) != 0) return -4;
            int64_t valor = 0;
            if (const int32_t r = PedeValor(1386, 632, true, &valor); r != 0) return r;
            cheques.push_back({TipoCheque(dados), DigitosDesde(dados, 2), valor});
        }
    }
    int64_t total = dinheiro;
    for (const Cheque& c : cheques)
        total += c.valor;
    // The identification depends on there being cash but uses the whole total: 5000 in cash and a
    // cheque of 20000 give 25000, while cheques alone skip it.
    if (dinheiro > 0) FormataIdentificacaoPagadorCB(total);
    {
        // The block ends the check's cleanup object before the deposit's request begins, so the
        // two do not overlap in the same buffers.
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        EscreveDeposito(e, "15", dinheiro, cheques, false);
        int32_t n = 0;
        if (const int32_t r = Envia(e, 0, &n); r != 0) return r;
        const RespostaConta r = LeResposta(n, 0);
        // The name shown ends at byte 78, so a record of 82 bytes holds all that the confirmation
        // reads. A shorter one shows the reply's text and no deposit is sent.
        if (r.a.size() < 82) {
            ExibeMensagemResposta(0, RespostaNavro(), n);
            return -42;
        }
        if (const int32_t c = ConfirmaDadosFavorecidoCB(r.a); c != 1) return c;
    }
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveDeposito(e, "30", dinheiro, cheques, true);
    int32_t n = 0;
    if (const int32_t r = Envia(e, 1, &n); r != 0) return r;
    return AprovacaoComH(n, 37, false, kTipoConta);
}

// ---- Transfer and revalidation ----

namespace {

void EscreveTransferencia(EscritorCampos& e, const char* subcodigo) {
    // Cuts the PIN block inside the field store itself, since Campo(9) below sends the slot as it
    // stands.
    if (char* pin = ObtemCampo(9); pin && std::strlen(pin) > 16) pin[16] = 0;
    EscreveCabecalhoCB(e, subcodigo);
    e.CampoDigitos(365).Cartao().Campo(9).Campo(366).Campo(109).Campo(367);
    EscreveSenhaTags(e, true);
}

} // namespace

int32_t ConsultaTransferenciaCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveTransferencia(e, "28");
    int32_t n = 0;
    if (const int32_t r = Envia(e, 0, &n); r != 0) return r;
    std::string a;
    bool confirma = false;
    // Walks the records directly instead of using LeResposta, because the exact size of 'A'
    // matters and the receipt need not be loaded.
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& reg) {
        if (reg.codigoReal != 'A') return;
        a.assign(reinterpret_cast<const char*>(reg.dados),
                 std::min<std::size_t>(static_cast<std::size_t>(std::max(0, reg.tamanho)),
                                       kMaximoRegistroA));
        // The layout read below ends at 85 + 35 = 120 bytes. With any other size the flow goes on
        // without asking about the payee; with several 'A' records the last one decides.
        confirma = reg.tamanho == 120;
    });
    if (!confirma) return RET_PROXIMO;
    const std::string_view d = a;
    const std::string banco = AparaCB(ParteCB(d, 62, 3)), agencia = AparaCB(ParteCB(d, 65, 5)),
                      conta = AparaCB(ParteCB(d, 70, 13)), digito = AparaCB(ParteCB(d, 83, 2)),
                      nome = AparaCB(ParteCB(d, 85, 35));
    std::string texto = std::string(TextoMensagem(1302)) + "\n\n";
    if (!nome.empty()) texto += Linha(1345, nome);
    if (!banco.empty()) texto += Linha(1291, banco);
    if (!agencia.empty()) texto += Linha(1290, agencia);
    if (!conta.empty()) texto += Linha(1304, digito.empty() ? conta : conta + "-" + digito);
    const int32_t c = PerguntaFavorecido(texto);
    return c == 1 ? RET_PROXIMO : c;
}

int32_t ExecutaTransferenciaCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveTransferencia(e, "29");
    int32_t n = 0;
    if (const int32_t r = Envia(e, 1, &n); r != 0) return r;
    const RespostaConta r = LeResposta(n, 0);
    // 'h' is not read here, so the operation code comes from the parameters and no results are
    // delivered from that record.
    return ConcluiAprovacao(r, n, ParametrosCB().codigoTransferencia, kTipoConta, true, nullptr);
}

int32_t ExecutaRevalidacaoSenhaINSSCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "60");
    e.Texto("1").Cartao().Texto(Senha16().c_str()).Tag("NSPIN:", 110);
    int32_t n = 0;
    if (const int32_t r = Envia(e, 1, &n); r != 0) return r;
    const RespostaConta r = LeResposta(n, 0);
    // No money moves: recorded even without confirmation data.
    return ConcluiAprovacao(r, n, ParametrosCB().codigoRevalidacao, kTipoConta, false, nullptr);
}

// ---- Bill payment by withdrawal ----

int32_t ExecutaPagamentoCartaoBancoCB(PassoFluxo*) {
    const int64_t soma = SomaDocumentosCB();
    // A total of zero or less leaves the amount slot empty instead of storing "0".
    if (ArmazenaCampo(0, soma > 0 ? DecimalCB(soma).c_str() : "") != 0) return -4;
    // Clears the aprovado of an earlier payment, which would otherwise make a failed withdrawal
    // look approved.
    aninhado = SaqueAninhado{};
    aninhado.ativo = true;
    DefineMarcasVendaAninhada(1, 1, 0);
    // The withdrawal is recorded already undone until the payment's approval hands it back.
    DefineAprovacaoAninhada(true);
    const int32_t saque =
        ExecutaSobPontoAborto([] { return InterpretaFluxo(FluxoSaqueFuncaoCB()); });
    // The nested settings are put back before the outcome is examined, so the early return below
    // cannot leave them on for the next operation.
    DefineAprovacaoAninhada(false);
    DefineMarcasVendaAninhada(0, 0, 0);
    aninhado.ativo = false;
    const int32_t sequencia = SequenciaAprovacaoAninhada();
    // A flow that ends with 0 but never concluded an approval also counts as a failure, returned
    // as -42. A sequence of 0 or more means a record exists, which is resolved at once.
    if (saque != 0 || !aninhado.aprovado) {
        if (sequencia >= 0) ResolvePendencias();
        return saque != 0 ? saque : -42;
    }
    // The payment receives the withdrawal's sequence, which links it to the record it has to hand
    // back on approval.
    const int32_t r = ExecutaSobPontoAborto([&] {
        DefineGrupoCB(1);
        return MontaRequisicaoPagamentoCB(6, nullptr, Configuracao().codigoLoja, sequencia);
    });
    if (r != 0) {
        // The customer is not charged for documents that were not paid: that withdrawal's
        // own record, by its sequence, whatever the payment left after it.
        DecideConfirmacaoSequencia(sequencia, kDecisaoDesfaz);
        ResolvePendencias();
    }
    return r;
}

// ---- Shared with the identified deposit ----

int32_t ConfirmaFavorecidoContaCB(std::string_view a) {
    return ConfirmaDadosFavorecidoCB(a);
}
int32_t PedeValorContaCB(int32_t mensagem, int32_t tipo, bool positivo, int64_t* valor) {
    return PedeValor(mensagem, tipo, positivo, valor);
}
// Same reading as an ordinary deposit: 'h' up to 37 bytes, 'Z' required and the results of 'h'
// delivered.
int32_t AprovacaoContaCB(int32_t n) {
    return AprovacaoComH(n, 37, false, kTipoConta);
}
// Leaves 'h' out, so the caller supplies the operation code and its own results. These run after
// the record is on disk, and a nonzero return from them leaves it to be undone.
int32_t ConcluiAprovacaoContaCB(int32_t n, int32_t operacao,
                                const std::function<int32_t()>& resultados) {
    return ConcluiAprovacao(LeResposta(n, 0), n, operacao, kTipoConta, true, resultados);
}
