/*
 * Steps and tables of the correspondent's dialogue: a bill is read from its bar code, completed
 * with due date and values, checked by the host, added to the document list and paid or reversed.
 * Each flow is a PassoFluxo array whose step functions return RET_ codes to advance, repeat, go
 * back or divert, or a negative number to end. Steps pass data through numbered fields and through
 * the file's own entrada and fininvestLimites, so the order in a table is part of the logic.
 * RegistraModuloCB ties function codes to the tables; the menu also reaches them through its
 * options.
 */
#include "banking/FluxosCB.h"

#include "banking/CB.h"
#include "banking/ContaCB.h"
#include "banking/DepositoIdentificadoCB.h"
#include "banking/DesbloqueioChequeCB.h"
#include "banking/EmprestimoCB.h"
#include "banking/FluxosContaCB.h"
#include "banking/TributoCB.h"
#include "banking/banrisul.h"
#include "banking/FaturaPrivadaCB.h"
#include "banking/PagueFacilCB.h"
#include "banking/PropostaCB.h"
#include "banking/cbpassos.h"
#include "networks/ems.h"
#include "engine/FluxosNavro.h"
#include "networks/infocard.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/NumerosDatas.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace fluxo;

// Labels that RetornoVoltaRotulo names when a step sends the flow back: 1 stands before the
// bar-code step, 8 before the question for another document. The Rotulo entries of the tables must
// carry the same numbers.
constexpr int32_t kRotuloDocumento = 1;
constexpr int32_t kRotuloOutro = 8;

// The bar-code check's record and the collection modes it gave (total, original, increase,
// discount, due date).
struct EntradaDocumento {
    // Up to 356 bytes of the 'A' record answered to request 33.
    std::string registroA;
    // Each mode is '1' to '4': '1' is typed once and '4' twice. For original value and due date,
    // '2' asks to confirm the bar-code data and '3' takes it unasked; for increase and discount,
    // '2' and '3' skip the step.
    char modos[5] = {'1', '1', '1', '1', '1'};
    // In cents; zero or less counts as no amount in the bar code.
    int64_t valorBarras = 0;
    std::string vencimentoBarras; // DDMMYYYY
};
// Shared state of the bill being entered. ValidaCodigoBarrasCB fills it after a good answer and
// the due date and value steps read it, so in a flow they must come after the bar code; it holds
// one bill at a time.
EntradaDocumento entrada;

// Shows a text through the collection call with no answer buffer and zero lengths; the result is
// dropped, so the operator's reaction to a message does not change the flow.
void Mostra(int32_t comando, const char* texto) {
    ColetaCampo(comando, -1, 0, 0, texto, nullptr);
}

// Cents as text with a decimal comma: 123405 gives "1234,05" and 7 gives "0,07". The value must
// not be negative, because the remainder would carry a sign of its own.
std::string Formata(int64_t v) {
    char t[32];
    std::snprintf(t, sizeof t, "%lld,%02lld", static_cast<long long>(v / 100),
                  static_cast<long long>(v % 100));
    return t;
}

// Where a refused or ended document goes: a new document while none is held, else the
// question for another.
int32_t VoltaDocumento() {
    return QuantidadeDocumentosCB() == 0 ? RetornoVoltaRotulo(kRotuloDocumento)
                                         : RetornoVoltaRotulo(kRotuloOutro);
}

// Host answers of the entry: 0 go on, 1 back one step, 2 end of the list, else cancel.
int32_t RespostaEntrada(int32_t r) {
    // Pede handles the successful answer itself and calls this for the others. The end-of-list
    // answer keeps the documents already held and leads to VoltaDocumento, while cancel ends the
    // flow with -2.
    if (r == COLETA_VOLTA) return RET_VOLTA_1;
    if (r == 2) return VoltaDocumento();
    return -2;
}

// Merges the mode the server sent with the configured one. A configured '3' wins outright, '2'
// yields just to a server '3', and '4' only turns a '1' into double typing; another value leaves
// the server's mode. So server '1' with configured '4' gives '4', but server '2' with configured
// '4' stays '2'.
char CombinaModoColetaCB(char servidor, char configurado) {
    switch (configurado) {
    case '3':
        return '3';
    case '2':
        return servidor == '3' ? '3' : '2';
    case '4':
        return servidor == '1' ? '4' : servidor;
    default:
        return servidor;
    }
}

// Sends the request just written and waits for the answer. -100 means the fields did not fit or
// the request was refused, -5 that no answer length came back. A 0 only says an answer arrived:
// the host's own code is in *codigo and the caller has to test it.
int32_t Envia(const EscritorCampos& e, int32_t* tamanho, uint16_t* codigo) {
    if (e.Excedida()) return -100;
    // The waiting message goes up after the size check, so a request that is too long ends without
    // it.
    Mostra(CMD_MENSAGEM, TextoMensagem(5));
    *tamanho = EnviaRecebeNavro(0, kRequisicaoCB, 0, e.Tamanho(), codigo, 0);
    // Tested before the length, so a refused request ends with -100 even if the length is negative
    // as well.
    if (RequisicaoRecusada()) return -100;
    return *tamanho < 0 ? -5 : 0;
}

// ---- Bill entry ----

int32_t ValidaCodigoBarrasCB(PassoFluxo*) {
    // Validates field 30 with request 33. The first character tells how the code was entered and
    // the code itself starts at the third, so a field of two characters or fewer sends an empty
    // code.
    const std::string_view barras = CampoPreenchido(30) ? ObtemCampo(30) : "";
    // An entry of kind '2' is not sent to the host: with no document held the step is asked again,
    // otherwise the flow returns to the question for another document.
    if (!barras.empty() && barras[0] == '2')
        return QuantidadeDocumentosCB() == 0 ? RET_REPETE : RetornoVoltaRotulo(kRotuloOutro);
    const std::string codigo = barras.size() > 2 ? std::string(barras.substr(2)) : "";
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "33");
    // Kind '0' is sent as "1"; any other kind, or an empty field, as "0". CapturaCheque maps the
    // first two kinds of the cheque field the same way.
    e.Texto(!barras.empty() && barras[0] == '0' ? "1" : "0").Texto(codigo.c_str());
    int32_t n = 0;
    uint16_t resposta = 0;
    if (const int32_t r = Envia(e, &n, &resposta); r != 0) return r;
    if (resposta != 0) {
        // A refused bill shows the host's message and leaves entrada untouched, since it is filled
        // only further down.
        ExibeMensagemResposta(resposta, RespostaNavro(), n);
        return QuantidadeDocumentosCB() == 0 ? RET_REPETE : RetornoVoltaRotulo(kRotuloOutro);
    }
    // The answer is a list of records. 'A' carries the bill; an 'h' record starting with "27"
    // carries one character at index 27, so it needs at least 28 bytes. If a record type repeats,
    // the last one wins.
    std::string a;
    char tipo = 0;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        const std::string_view d(reinterpret_cast<const char*>(r.dados),
                                 static_cast<std::size_t>(r.tamanho));
        if (r.codigoReal == 'A') a = std::string(d.substr(0, 356));
        if (r.codigoReal == 'h' && d.size() > 27 && d.substr(0, 2) == "27") tipo = d[27];
    });
    // Bytes 2-3 must repeat the request code 33, and 30 bytes are the least needed because the
    // last mode sits at index 29.
    if (a.size() < 30 || a.compare(2, 2, "33") != 0) {
        ExibeMensagemResposta(0, RespostaNavro(), n);
        return -42;
    }
    entrada.registroA = a;
    // Bytes 4-15 are the amount in cents and 16-23 the due date as YYYYMMDD. The date is turned
    // into DDMMYYYY for field 31, so "20240315" becomes "15032024"; one that fails the check is
    // kept as empty.
    entrada.valorBarras = ValorCentavosCB(a.substr(4, 12).c_str());
    const std::string data = a.substr(16, 8);
    entrada.vencimentoBarras = ValidaDataAAAAMMDD(data.c_str())
                                   ? data.substr(6, 2) + data.substr(4, 2) + data.substr(0, 4)
                                   : "";
    // Bytes 25-29 hold the five modes in the order of entrada.modos, and config must supply at
    // least five characters in that same order.
    const char* config = ConfigColetaPgtoCB();
    const int32_t posicao[5] = {25, 26, 27, 28, 29};
    for (int32_t i = 0; i < 5; ++i) {
        char m = a[static_cast<std::size_t>(posicao[i])];
        // A server mode outside '1' to '4' becomes '1' before the merge, so a blank with
        // configured '4' still ends as double typing.
        if (m < '1' || m > '4') m = '1';
        entrada.modos[i] = CombinaModoColetaCB(m, config[i]);
    }
    // Confirming or taking the bar-code amount makes sense only if there is one. Without it the
    // mode falls back to '1' and the operator types the value; the due date gets the same
    // treatment below.
    if ((entrada.modos[1] == '2' || entrada.modos[1] == '3') && entrada.valorBarras <= 0)
        entrada.modos[1] = '1';
    if ((entrada.modos[4] == '2' || entrada.modos[4] == '3') && entrada.vencimentoBarras.empty())
        entrada.modos[4] = '1';
    // Without an 'h' record tipo is 0 and field 239 receives an empty text.
    const char t[2] = {tipo, 0};
    if (ArmazenaCampo(239, t) != 0) return -4;
    // Amount and due date are offered as fields 44 and 31 only when the bar code gave them. The
    // later steps take their defaults from entrada, not from these fields.
    if (entrada.valorBarras > 0 && ArmazenaCampo(44, DecimalCB(entrada.valorBarras).c_str()) != 0)
        return -4;
    if (!entrada.vencimentoBarras.empty() &&
        ArmazenaCampo(31, entrada.vencimentoBarras.c_str()) != 0)
        return -4;
    return RET_PROXIMO;
}

// A yes/no question: 1 yes, 0 no, or the step result of a back or cancel.
int32_t Pergunta(const std::string& texto, int32_t* sim) {
    // The answer "0" is yes; anything else, an empty answer included, is no. On back or cancel
    // *sim keeps its old value, so callers look at the return value first.
    char resposta[8] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, texto.c_str(), resposta);
    if (r != COLETA_OK) return r == COLETA_VOLTA ? RET_VOLTA_1 : -2;
    *sim = resposta[0] == '0';
    return 0;
}

// One typed field; the answer in *texto. 0, or the step result of the answer.
int32_t Pede(int32_t comando, int32_t tipo, uint16_t minimo, uint16_t maximo,
             const std::string& prompt, std::string* texto) {
    // The buffer has room for 63 characters, and the callers here ask for 13 at most. *texto is
    // changed only when the field was answered.
    char buffer[64] = {};
    const int32_t r = ColetaCampo(comando, tipo, minimo, maximo, prompt.c_str(), buffer);
    if (r != COLETA_OK) return RespostaEntrada(r);
    *texto = buffer;
    return 0;
}

// Fills field 31 with the due date in DDMMYYYY according to its mode. A mode '3' bill returns
// RET_PROXIMO_SEM_REGISTRO, as the value steps do when they put no question; after a question the
// result is RET_PROXIMO.
int32_t ColetaVencimentoCB(PassoFluxo*) {
    const char modo = entrada.modos[4];
    const std::string& barras = entrada.vencimentoBarras;
    if (modo == '3') return ArmazenaCampo(31, barras.c_str()) != 0 ? -4 : RET_PROXIMO_SEM_REGISTRO;
    // For display only: "15032024" becomes "15/03/2024", and a text of another length passes
    // unchanged.
    auto comBarras = [](const std::string& d) {
        return d.size() == 8 ? d.substr(0, 2) + "/" + d.substr(2, 2) + "/" + d.substr(4) : d;
    };
    if (modo == '2') {
        int32_t sim = 0;
        const std::string texto = std::string(TextoMensagem(1395)).substr(0, 20) + ": " +
                                  comBarras(barras) + ". " + TextoMensagem(250) + "?";
        if (const int32_t r = Pergunta(texto, &sim); r != 0) return r;
        // Saying no to the bar-code date gives up this bill. With a limit of one document there is
        // no other bill to go to, so the flow ends; otherwise VoltaDocumento chooses the label.
        // ColetaValorOriginalCB follows the same rule.
        if (!sim) return MaximoDocumentosCB() == 1 ? -2 : VoltaDocumento();
        return ArmazenaCampo(31, barras.c_str()) != 0 ? -4 : RET_PROXIMO;
    }
    const std::string padrao = barras;
    // The prompt shows the bar-code date as the default, or message 24 in its place when there is
    // none.
    const std::string prompt =
        std::string(TextoMensagem(1281)).substr(0, 30) + " (" +
        (padrao.empty() ? std::string(TextoMensagem(24)).substr(0, 20) : comBarras(padrao)) + ")";
    for (;;) {
        std::string data;
        if (const int32_t r = Pede(CMD_COLETA_CAMPO, 600, 0, 8, prompt, &data); r != 0) return r;
        // An empty answer takes the bar-code date. If that is empty too, the check below is
        // skipped and field 31 is stored empty, so a bill may go on without a due date.
        if (data.empty()) data = padrao;
        // Typed as DDMMYYYY; checked as the date it names.
        const std::string aaaammdd = VencimentoAAAAMMDD(data.c_str());
        if (!data.empty() && (aaaammdd.empty() || !ValidaDataAAAAMMDD(aaaammdd.c_str()))) {
            // A date that names no day is asked again inside this loop, without returning to the
            // engine.
            Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(75));
            continue;
        }
        // Modes '2' and '3' have already returned, so this is the double typing of '4'. The second
        // entry is compared as text with the accepted date, whether typed or defaulted; a
        // difference returns RET_REPETE, which starts the whole step again.
        if (modo != '1') {
            std::string outra;
            if (const int32_t r = Pede(CMD_COLETA_CAMPO, 600, 8, 8, TextoMensagem(1365), &outra);
                r != 0)
                return r;
            if (outra != data) {
                Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(1318));
                return RET_REPETE;
            }
        }
        return ArmazenaCampo(31, data.c_str()) != 0 ? -4 : RET_PROXIMO;
    }
}

// A value of 13 characters at most, digits only; -1 for more than 12 digits.
int64_t ValorDigitado(const std::string& t) {
    return ValorCentavosCB(t.c_str());
}

// The value steps: asked once (mode '1') or twice ('4'); a value of more than 12 digits is
// refused and asked again.
int32_t ColetaValor(int32_t slot, int32_t tipo, int32_t mensagem, int32_t reentra, char modo,
                    int64_t padrao, bool zeroValido, int64_t* valor) {
    // Common part of the value steps. The default, when positive, is shown in brackets, so padrao
    // 15000 adds " (150,00)" to the prompt.
    std::string prompt = TextoMensagem(mensagem);
    if (padrao > 0) prompt += " (" + Formata(padrao) + ")";
    for (;;) {
        std::string t;
        if (const int32_t r = Pede(CMD_COLETA_VALOR, tipo, 0, 13, prompt, &t); r != 0) return r;
        // An empty answer means the default. Where zero is not allowed and the bill has no amount,
        // that gives 0, which is refused like a value that is too long, and the question returns.
        int64_t v = t.empty() ? padrao : ValorDigitado(t);
        if (v < 0 || (!zeroValido && v == 0)) {
            Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
            continue;
        }
        // A zero that is allowed is not asked for twice. The second entry is compared as an amount
        // in cents rather than as text, and a mismatch restarts the step with nothing stored.
        if (modo == '4' && (v > 0 || !zeroValido)) {
            std::string t2;
            if (const int32_t r = Pede(CMD_COLETA_VALOR, tipo, 1, 13, TextoMensagem(reentra), &t2);
                r != 0)
                return r;
            if (ValorDigitado(t2) != v) {
                Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(174));
                return RET_REPETE;
            }
        }
        *valor = v;
        // Zero is accepted without being stored. The slot then keeps what it had, which is why the
        // value steps call LiberaCampo before coming here.
        if (v > 0 && ArmazenaCampo(slot, DecimalCB(v).c_str()) != 0) return -4;
        return RET_PROXIMO;
    }
}

// Original value of the bill, in field 33. The field is cleared first so that a repeated or
// revisited step cannot leave an older value behind; zero is not accepted here, as the other
// values are worked out from this one.
int32_t ColetaValorOriginalCB(PassoFluxo*) {
    LiberaCampo(33);
    const char modo = entrada.modos[1];
    const int64_t barras = entrada.valorBarras;
    if (modo == '3' && barras > 0)
        return ArmazenaCampo(33, DecimalCB(barras).c_str()) != 0 ? -4 : RET_PROXIMO_SEM_REGISTRO;
    // With an amount in the bar code the operator only confirms it. Without one the flow drops to
    // the typed entry at the end.
    if (modo == '2' && barras > 0) {
        int32_t sim = 0;
        const std::string texto = std::string(TextoMensagem(1390)) + ": " + Formata(barras) + ". " +
                                  TextoMensagem(250) + "?";
        if (const int32_t r = Pergunta(texto, &sim); r != 0) return r;
        if (!sim) return MaximoDocumentosCB() == 1 ? -2 : VoltaDocumento();
        return ArmazenaCampo(33, DecimalCB(barras).c_str()) != 0 ? -4 : RET_PROXIMO;
    }
    int64_t v = 0;
    return ColetaValor(33, 602, 1390, 1368, modo, barras, false, &v);
}

// Discount, in field 35. It must run after the original value because it is checked against field
// 33, and modes '2' and '3' leave it empty, which Esperado counts as zero.
int32_t ColetaValorAbatimentoCB(PassoFluxo*) {
    LiberaCampo(35);
    const char modo = entrada.modos[3];
    if (modo == '2' || modo == '3') return RET_PROXIMO_SEM_REGISTRO;
    int64_t v = 0;
    const int32_t r = ColetaValor(35, 604, 1382, 1366, modo, 0, true, &v);
    if (r != RET_PROXIMO) return r;
    // The discount must stay below the original value: on a bill of 10000 cents, 9999 passes and
    // 10000 is refused. ColetaValor has already stored it by now, so it is released before the
    // step is repeated.
    if (v > 0 && v >= ValorCentavosCB(ObtemCampo(33))) {
        LiberaCampo(35);
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(244));
        return RET_REPETE;
    }
    return r;
}

// Increase, in field 34; like the discount it may be zero or skipped, but it has no upper bound
// against the original value.
int32_t ColetaValorAcrescimoCB(PassoFluxo*) {
    LiberaCampo(34);
    const char modo = entrada.modos[2];
    if (modo == '2' || modo == '3') return RET_PROXIMO_SEM_REGISTRO;
    int64_t v = 0;
    return ColetaValor(34, 603, 1383, 1367, modo, 0, true, &v);
}

// Original plus increase minus discount, in cents: 10000 + 250 - 500 gives 9750. Each part is
// raised to at least 0 so that an empty or unreadable field, which may come back negative, does
// not distort the sum.
int64_t Esperado() {
    return std::max<int64_t>(0, ValorCentavosCB(ObtemCampo(33))) +
           std::max<int64_t>(0, ValorCentavosCB(ObtemCampo(34))) -
           std::max<int64_t>(0, ValorCentavosCB(ObtemCampo(35)));
}

// Asks for the total in field 32. Modes '2' and '3' skip the question only while there is neither
// increase nor discount; with one of them the total is typed. Zero is allowed and leaves the field
// empty, meaning the computed total. ValidaDocumentoCB also calls this when the server's amount is
// rejected.
int32_t ColetaValorTotalCB() {
    LiberaCampo(32);
    const bool ajustes = ValorCentavosCB(ObtemCampo(34)) > 0 || ValorCentavosCB(ObtemCampo(35)) > 0;
    if (!ajustes && (entrada.modos[0] == '2' || entrada.modos[0] == '3'))
        return RET_PROXIMO_SEM_REGISTRO;
    int64_t v = 0;
    return ColetaValor(32, 601, 170, 1369, entrada.modos[0] == '4' ? '4' : '1', 0, true, &v);
}

// Compares the typed total with the one worked out by Esperado. An empty total or an equal one
// passes; with 9750 expected, a typed 9800 depends on PermiteValorTotalDiferenteCB: 2 accepts it,
// 1 asks the operator, another value refuses it.
int32_t ConfereValorTotalCB(PassoFluxo*) {
    const int32_t r = ColetaValorTotalCB();
    if (r != RET_PROXIMO && r != RET_PROXIMO_SEM_REGISTRO) return r;
    const int64_t esperado = Esperado();
    const int64_t total = ValorCentavosCB(ObtemCampo(32));
    if (esperado <= 0 && total <= 0) {
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
        // RET_VOLTA_3 matches the three value steps (original, discount, increase) that stand
        // before this one in pagamentoConta and fininvestConta. Adding or removing a value step
        // there calls for another look at it.
        return RET_VOLTA_3;
    }
    if (total <= 0 || total == esperado) return r;
    switch (PermiteValorTotalDiferenteCB()) {
    case 2:
        return r;
    case 1: {
        int32_t sim = 0;
        // Back and cancel count as no here: the operator returns to the values instead of leaving
        // the flow.
        if (Pergunta(TextoMensagem(1301), &sim) != 0 || !sim) return RET_VOLTA_3;
        return r;
    }
    default:
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
        return RET_VOLTA_3;
    }
}

// Limits in cents that the host gives for one Fininvest invoice, both inclusive. With the maximum
// at 0 no value passes.
struct LimitesFininvest {
    int64_t minimo = 0, maximo = 0;
};
// Written by ValidaDocumentoCB for group 2 and read by ValidaValorFininvestCB, so the check of the
// document has to come before the value step.
LimitesFininvest fininvestLimites;

// Accepts the amount typed in field 32 if it lies within the host's limits, and writes it to
// original and total alike, since these invoices are paid by one freely chosen value. It has to
// run before IncluiDocumentoCB, which follows it in fininvestValor.
int32_t ValidaValorFininvestCB(PassoFluxo*) {
    const int64_t v = ValorCentavosCB(ObtemCampo(32));
    if (v > 0 && v >= fininvestLimites.minimo && v <= fininvestLimites.maximo) {
        const std::string t = DecimalCB(v);
        if (ArmazenaCampo(33, t.c_str()) != 0 || ArmazenaCampo(32, t.c_str()) != 0) return -4;
        return RET_PROXIMO;
    }
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
    return RET_REPETE;
}

// Opens the Fininvest session. The group is set to 2 first, and it stays set for the whole flow,
// because ValidaDocumentoCB looks at it to choose its request and its reading of the answer. On
// failure the text is shown if there is one, and the flow ends with -100.
int32_t ExecutaAberturaSessaoFininvestCB(PassoFluxo*) {
    DefineGrupoCB(2);
    std::string texto;
    if (ExecutaAberturaSessaoCB(2, &texto) == 0) return RET_PROXIMO;
    if (!texto.empty()) Mostra(CMD_MENSAGEM_ESPERA, texto.c_str());
    return -100;
}

// Checks the bill with request 32 before it may be included. The total is field 32 or, if that is
// empty, the sum from Esperado. For an ordinary bill the answer sets the payment forms and may
// change the total; for Fininvest it sets forms, due date and limits for the value asked
// afterwards.
int32_t ValidaDocumentoCB(PassoFluxo*) {
    const bool fininvest = GrupoCB() == 2;
    int64_t total = ValorCentavosCB(ObtemCampo(32));
    if (total <= 0) total = Esperado();
    // A bill of nothing is refused before it is checked; a Fininvest invoice gets its value
    // after the check.
    if (total <= 0 && !fininvest) {
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
        return VoltaDocumento();
    }
    total = std::max<int64_t>(0, total);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "32");
    // The bill is numbered from 1, so with two documents held this one is sent as 3. Total,
    // original, increase and discount follow in that order, with empty values as 0.
    e.Numero(QuantidadeDocumentosCB() + 1).Texto(DecimalCB(total).c_str());
    for (int32_t slot : {33, 34, 35})
        e.Texto(DecimalCB(std::max<int64_t>(0, ValorCentavosCB(ObtemCampo(slot)))).c_str());
    // Only Fininvest sends how the invoice was identified: "0" bar code (field 30), "2" field 66,
    // "1" when neither is filled, as in the card entries. The bar code is tested first and wins if
    // both fields are filled.
    if (fininvest) e.Texto(CampoPreenchido(30) ? "0" : CampoPreenchido(66) ? "2" : "1");
    e.Texto(IdentificacaoDocumentoCB(-1).c_str());
    e.Texto(VencimentoAAAAMMDD(ObtemCampo(31)).c_str());
    int32_t n = 0;
    uint16_t resposta = 0;
    if (const int32_t r = Envia(e, &n, &resposta); r != 0) return r;
    // Where a refused bill leads: with documents held, to the question for another, so that those
    // already accepted can still be paid; with none held, to a new bar code, or to the end with
    // -40 if the limit is one document.
    auto recusa = [&]() -> int32_t {
        if (QuantidadeDocumentosCB() > 0) return RetornoVoltaRotulo(kRotuloOutro);
        return MaximoDocumentosCB() != 1 ? RetornoVoltaRotulo(kRotuloDocumento) : -40;
    };
    if (resposta != 0) {
        ExibeMensagemResposta(resposta, RespostaNavro(), n);
        return recusa();
    }
    // 'A' holds the checked bill and 'D' a text for the operator; both are cut to fixed lengths.
    std::string a, display;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        const std::string_view d(reinterpret_cast<const char*>(r.dados),
                                 static_cast<std::size_t>(r.tamanho));
        if (r.codigoReal == 'A') a = std::string(d.substr(0, 356));
        if (r.codigoReal == 'D') display = std::string(d.substr(0, 159));
    });
    // Without a valid 'A' record the bill is not accepted. A display text makes it an ordinary
    // refusal that allows another bill; with neither record the answer is unusable and ends in
    // -42.
    if (a.size() < 4 || a.compare(2, 2, "32") != 0) {
        if (display.empty()) {
            ExibeMensagemResposta(0, RespostaNavro(), n);
            return -42;
        }
        Mostra(CMD_MENSAGEM, display.c_str());
        return recusa();
    }
    // Fininvest layout: maximum in bytes 4-15, minimum in 16-27, four payment form flags in 28-31
    // and the due date as YYYYMMDD in 72-79. In a shorter record the missing flags and limits
    // become 0.
    if (fininvest) {
        int32_t* formas = FormasPagamentoContaCB();
        for (int32_t i = 0; i < 4; ++i)
            formas[i] = a.size() > static_cast<std::size_t>(28 + i) && a[28 + i] == '1';
        if (a.size() >= 80) {
            // Stored as DDMMYYYY, as elsewhere in field 31. A date of zeros is skipped so that it
            // does not replace one already collected.
            const std::string data = a.substr(72, 8);
            if (ValorCentavosCB(data.c_str()) > 0 &&
                ArmazenaCampo(
                    31, (data.substr(6, 2) + data.substr(4, 2) + data.substr(0, 4)).c_str()) != 0)
                return -4;
        }
        fininvestLimites.maximo = a.size() >= 16 ? ValorCentavosCB(a.substr(4, 12).c_str()) : 0;
        fininvestLimites.minimo = a.size() >= 28 ? ValorCentavosCB(a.substr(16, 12).c_str()) : 0;
        char texto[160];
        std::snprintf(texto, sizeof texto, "%.10s: %s, %.20s: %s", TextoMensagem(188),
                      Formata(fininvestLimites.maximo).c_str(), TextoMensagem(1285),
                      Formata(fininvestLimites.minimo).c_str());
        // Message 9322 is the prompt of the value step in fininvestValor, so the operator sees
        // this invoice's maximum and minimum when typing. Field 32 is cleared for that entry.
        DefineTextoMensagem(9322, texto);
        LiberaCampo(32);
        return RET_PROXIMO;
    }
    // Ordinary layout: bytes 16, 17 and 18 allow cash, cheque and debit, so "110" offers the first
    // two; credit is switched off. The order of formas is the one the menu options point into.
    // With debit through a sale, or a shorter record, the flags stay as they were.
    if (!DebitoViaVendaCB() && a.size() > 18) {
        int32_t* formas = FormasPagamentoContaCB();
        formas[3] = 0;
        formas[0] = a[16] == '1';
        formas[1] = a[17] == '1';
        formas[2] = a[18] == '1';
    }
    DefinePagamentoCartaoDebitoCB(a.size() > 60 && a[60] == '1');
    // The server's amount is compared as a number with the total this request carried.
    const int64_t servidor = a.size() >= 16 ? ValorCentavosCB(a.substr(4, 12).c_str()) : 0;
    // Field 32 now holds the total that was sent, even if the operator left it empty. A server
    // amount of zero or an equal one needs nothing more.
    if (ArmazenaCampo(32, DecimalCB(total).c_str()) != 0) return -4;
    if (servidor <= 0 || servidor == total) return RET_PROXIMO;
    // Without permission for a different total, the difference ends the flow with -41.
    if (PermiteValorTotalDiferenteCB() == 0) {
        Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
        return -41;
    }
    const std::string texto =
        std::string(TextoMensagem(1303)).substr(0, 60) + ": " + Formata(servidor);
    int32_t sim = 1;
    if (PermiteValorTotalDiferenteCB() == 2) {
        // With setting 2 the server's amount is accepted unasked, and its text appears only on the
        // last bill that fits. A limit of 5 gives 4, so it shows while the fifth bill is checked;
        // the cap of 9 stands for the tenth.
        const int32_t ultimo = std::min(MaximoDocumentosCB() - 1, 9);
        if (QuantidadeDocumentosCB() == ultimo) Mostra(CMD_MENSAGEM_ESPERA, texto.c_str());
    } else if (Pergunta(texto, &sim) != 0) {
        sim = 0;
    }
    if (sim) {
        // The total now comes from the server and no longer from the sum, so increase and discount
        // are dropped along with the typed total.
        LiberaCampo(34);
        LiberaCampo(35);
        return ArmazenaCampo(32, DecimalCB(servidor).c_str()) != 0 ? -4 : RET_PROXIMO;
    }
    // The server's amount was rejected: the operator may type another total or end with -2.
    // Increase and discount are released only afterwards, because ColetaValorTotalCB reads them to
    // decide whether it has to ask.
    int32_t novo = 0;
    if (Pergunta(TextoMensagem(1338), &novo) != 0 || !novo) return -2;
    if (ColetaValorTotalCB() != RET_PROXIMO) return -100;
    LiberaCampo(34);
    LiberaCampo(35);
    return RET_PROXIMO;
}

// Decides whether the flow jumps back to the bar code (RET_DESVIA) or goes on to payment. The
// limit is the smallest of the configured maximum, the table size and the given number of
// documents, if there is one.
int32_t PerguntaOutroDocumentoCB(PassoFluxo*) {
    const int32_t limite =
        std::min({MaximoDocumentosCB(), kMaximoDocumentosTabelaCB,
                  NumeroDocsCB() > 0 ? NumeroDocsCB() : kMaximoDocumentosTabelaCB});
    const int32_t q = QuantidadeDocumentosCB();
    if (MaximoDocumentosCB() == 1) return RET_PROXIMO;
    // With a given number of documents nobody is asked: for 3 documents, the flow returns to the
    // bar code while one or two are held and goes on at the third.
    if (NumeroDocsCB() > 0) {
        return q < limite ? RET_DESVIA : RET_PROXIMO;
    }
    // Shows the last bill's total and the sum so far. Index q - 1 needs at least one document,
    // which holds because this step comes after IncluiDocumentoCB or through label 8, used only
    // when documents are held.
    std::string texto =
        std::string(TextoMensagem(1385)).substr(0, 30) + ": " + Formata(TotalDocumentoCB(q - 1)) +
        "\n" + std::string(TextoMensagem(1287)).substr(0, 30) + ": " + Formata(SomaDocumentosCB());
    if (q < limite) {
        texto += "\n" + std::string(TextoMensagem(1286)) + "?";
        int32_t sim = 0;
        const int32_t r = Pergunta(texto, &sim);
        // Going back from this question means no further bill and leads to the payment; a cancel
        // still ends the flow.
        if (r != 0) return r == RET_VOLTA_1 ? RET_PROXIMO : r;
        return sim ? RET_DESVIA : RET_PROXIMO;
    }
    // The limit is reached, so there is no question: customer and operator are told, and the
    // message is removed once the operator has gone on.
    Mostra(CMD_MENSAGEM_CLIENTE, TextoMensagem(1282));
    Mostra(CMD_MENSAGEM_ESPERA,
           (texto + "\n" + TextoMensagem(1282) + "\n" + TextoMensagem(1283)).c_str());
    Mostra(CMD_REMOVE_MENSAGEM, "");
    return RET_PROXIMO;
}

// ---- Payment ----

} // namespace

// Pays the held documents in cash with request 16. With comTroco set, the cash received is asked
// against the sum first, and an answer other than RET_PROXIMO goes back to the engine before the
// request is begun.
int32_t ExecutaPagamentoDinheiroCB(int32_t comTroco) {
    const int64_t soma = SomaDocumentosCB();
    if (comTroco) {
        const int32_t r = ColetaValorDinheiroTroco(soma);
        if (r != RET_PROXIMO) return r;
    }
    // The payer identification depends on the sum, so it is prepared here, ahead of
    // EscrevePagadorVersaoCB.
    FormataIdentificacaoPagadorCB(soma);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "16");
    EscreveBlocoDocumentosCB(e);
    EscrevePagadorVersaoCB(e);
    if (e.Excedida()) return -100;
    return EnviaConfirmaPagamentoCB(1, e.Tamanho(), 0, "16", 0, "9800");
}

namespace {

// The capture field of the cheque data: "1" read (kind '0'), "0" typed ('1'), else "2".
const char* CapturaCheque(std::string_view cheque) {
    // The kind is the first character of field 3, which is laid out like the bar-code field: kind,
    // one more character, then the data.
    if (cheque.empty()) return "2";
    return cheque[0] == '0' ? "1" : cheque[0] == '1' ? "0" : "2";
}

// Drops everything but 0-9, so "12-3 4" becomes "1234"; a text without digits becomes empty.
std::string SoDigitos(std::string_view t) {
    std::string d;
    for (char c : t)
        if (c >= '0' && c <= '9') d.push_back(c);
    return d;
}

// Validator of the cheque field: asks the host with request 34 whether this cheque will do before
// the payment is sent. The digits alone are sent for both kinds of capture. A refusal shows the
// host's message and collects the cheque again.
int32_t ConsultaChequeCB(PassoFluxo*) {
    const std::string_view cheque = CampoPreenchido(3) ? ObtemCampo(3) : "";
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "34");
    e.Texto(CapturaCheque(cheque))
        .Texto(SoDigitos(cheque.size() > 2 ? cheque.substr(2) : "").c_str());
    // Tells the host how many bills this cheque is to cover, for example "SEQ_CB:2" with two held.
    e.Texto(("SEQ_CB:" + DecimalCB(QuantidadeDocumentosCB())).c_str());
    int32_t n = 0;
    uint16_t resposta = 0;
    if (const int32_t r = Envia(e, &n, &resposta); r != 0) return r;
    if (resposta == 0) return RET_PROXIMO;
    ExibeMensagemResposta(resposta, RespostaNavro(), n);
    return RET_REPETE;
}

// Pays the held documents with the cheque checked before by ConsultaChequeCB, using request 17.
// The document block comes before the cheque fields.
int32_t ExecutaPagamentoChequeCB(PassoFluxo*) {
    const std::string_view cheque = CampoPreenchido(3) ? ObtemCampo(3) : "";
    const std::string_view dados = cheque.size() > 2 ? cheque.substr(2) : "";
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "17");
    EscreveBlocoDocumentosCB(e);
    e.Texto(CapturaCheque(cheque));
    // A typed cheque is reduced to its digits, while a read one goes as it came, separators
    // included; the check in ConsultaChequeCB strips both.
    e.Texto((!cheque.empty() && cheque[0] == '1' ? SoDigitos(dados) : std::string(dados)).c_str());
    if (e.Excedida()) return -100;
    return EnviaConfirmaPagamentoCB(5, e.Tamanho(), 0, "17", 1, "0000");
}

// Gives the cash payment the signature of a step, so that menu options can call it, and always
// with change.
int32_t ExecutaPagamentoDinheiroComTrocoCB(PassoFluxo*) {
    return ExecutaPagamentoDinheiroCB(1);
}

// The option's function code for the flow it leads into.
template <int32_t Codigo> int32_t SelecionaFuncao(PassoFluxo*) {
    DefineCodigoFuncaoAtual(Codigo);
    return RET_PROXIMO;
}
// The codes are the ones RegistraModuloCB registers for the two reversal flows, so a reversal
// chosen in the menu runs under the same function code as one called directly.
constexpr FuncaoPasso SelecionaFuncao316 = SelecionaFuncao<316>;
constexpr FuncaoPasso SelecionaFuncao703 = SelecionaFuncao<703>;

// Sets group 1 for ordinary bills. ValidaDocumentoCB treats group 2 as Fininvest, so a flow that
// uses it without opening that session needs this step first.
int32_t DefineGrupoCorrespondenteCB(PassoFluxo*) {
    DefineGrupoCB(1);
    return RET_PROXIMO;
}

// Branch for function 311, used in two tables with different targets. Other functions simply go
// on; 311 diverts when debit goes through a sale and otherwise ends with -100.
int32_t DesviaFuncao311CB(PassoFluxo*) {
    if (ObtemCodigoFuncaoAtual() != 311) return RET_PROXIMO;
    return DebitoViaVendaCB() ? RET_DESVIA : -100;
}

// Sends function 312 away before the payment menu; the others carry on to it.
int32_t DesviaFuncao312CB(PassoFluxo*) {
    return ObtemCodigoFuncaoAtual() == 312 ? RET_DESVIA : RET_PROXIMO;
}

// This step and the three like it below differ only in their message. Each closes a flow with -3,
// for instance as the entry after FimMenu where no option led elsewhere.
int32_t PagamentoNaoAceito(PassoFluxo*) {
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(1354));
    return -3;
}

int32_t ExibeEstornoNaoAceito(PassoFluxo*) {
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(1329));
    return -3;
}

int32_t CartaoNaoAceito(PassoFluxo*) {
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(47));
    return -3;
}

int32_t TransacaoNaoHabilitada(PassoFluxo*) {
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(164));
    return -3;
}

// ---- Reversals ----

// An 8-character DDMMYYYY date that names a day; message 75 and the step again otherwise.
int32_t ValidaDataCB(PassoFluxo* passo) {
    // The field number comes from the step itself, so one function serves every date field of the
    // reversal tables, such as 31 and 37.
    const std::string aaaammdd = VencimentoAAAAMMDD(ObtemCampo(passo->IndiceCampo));
    if (!aaaammdd.empty() && ValidaDataAAAAMMDD(aaaammdd.c_str())) return RET_PROXIMO;
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(75));
    return RET_REPETE;
}

// Sets which forms the reversal menu offers: index 0 cash, 1 cheque, 4 the other form. Under
// function 316 with debit through a sale only the other form remains; in the remaining cases cash
// and cheque keep their flags. It must run before the menu, whose options point at these flags.
int32_t AjustaFormasEstornoCB(PassoFluxo*) {
    int32_t* formas = FormasEstornoCB();
    // The card reversals are not offered: a card payment is reversed with the other form.
    formas[2] = formas[3] = 0;
    if (ObtemCodigoFuncaoAtual() == 316 && DebitoViaVendaCB()) {
        formas[0] = formas[1] = 0;
        formas[4] = 1;
    } else {
        formas[4] = DebitoViaVendaCB();
    }
    return RET_PROXIMO;
}

// The forms the document was paid with, as result 713.
int32_t ExibeFormasPagamentoDocumentoCB(PassoFluxo*) {
    // Purely informative: with no document, a failed send or a refusal it still returns
    // RET_PROXIMO, so the reversal that follows is not held up.
    const int32_t q = QuantidadeDocumentosCB();
    if (q < 1) return RET_PROXIMO;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    EscreveCabecalhoCB(e, "36");
    e.Texto(IdentificacaoDocumentoCB(q - 1).c_str());
    if (e.Excedida()) return RET_PROXIMO;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoCB, 0, e.Tamanho(), &codigo, 1);
    if (n < 0) return RET_PROXIMO;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return RET_PROXIMO;
    }
    std::string lista;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        const std::string_view d(reinterpret_cast<const char*>(r.dados),
                                 static_cast<std::size_t>(r.tamanho));
        // The list is the text after the first four bytes of a record that begins with "36"; it is
        // delivered only if there is something in it.
        if ((r.codigoReal == 'A' || r.codigoReal == 'a') && d.size() > 4 && d.substr(0, 2) == "36")
            lista = std::string(d.substr(4));
    });
    if (!lista.empty()) RecebeResultado(713, lista.c_str());
    return RET_PROXIMO;
}

// ---- Flows ----

// Another bill jumps ahead to the bar code, so the label of the question stays on the stack
// for the bills that follow.
// The typed option of the credit menu follows the engine's typed-card setting.
int32_t digitadoCredito = 0;

// First step of the credit flow. It loads the flag of the typed option before the menu is reached,
// since that option holds a pointer to digitadoCredito and not a copy.
int32_t SelecionaCreditoCB(PassoFluxo*) {
    DefineCodigoFuncaoAtual(3);
    digitadoCredito = PermiteCartaoDigitado(3);
    return RET_PROXIMO;
}

// A refusal as a flow of its own, so that a Desvio can lead to it.
PassoFluxo naoHabilitada[] = {
    Final(TransacaoNaoHabilitada),
};

// Debit payment: card, security code, password, then the sale. Label 9 stands right before the
// card step, here and in the other flows that read a card.
PassoFluxo pagamentoDebito[] = {
    Chamada(SelecionaFuncao<2>),
    // The debit through a separate sale is not offered: the debit form is refused.
    Desvio(naoHabilitada, DebitoViaVendaFlagCB()),
    Rotulo(9),
    Coleta(0, 7, -1, 0, 39, nullptr, ExecutaPassoConsultaCartao),
    Coleta(56, 10, 514, 1, 5, ColetaCodigoSegurancaCB(), ValidaCodigoSeguranca),
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 6, 1, nullptr, ExecutaPassoSenha, nullptr),
    Final(ExecutaPagamentoCartaoCB),
};

// Common end of the read and the typed credit card: password, then payment.
PassoFluxo pagamentoCreditoSenha[] = {
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 6, 0, nullptr, ExecutaPassoSenha, nullptr),
    Final(ExecutaPagamentoCartaoCB),
};

// Card read: the card query runs as validator of the card field itself.
PassoFluxo creditoMagnetico[] = {
    Rotulo(9),
    Coleta(0, 7, -1, 0, 39, nullptr, ExecutaPassoConsultaCartao),
    Coleta(56, 10, 514, 1, 5, ColetaCodigoSegurancaCB(), ValidaCodigoSeguranca),
    Desvio(pagamentoCreditoSenha),
};

// Card typed: the number goes to field 14 first and the card query is a call of its own, because
// there is no card field to validate; field 15 with four characters follows.
PassoFluxo creditoDigitado[] = {
    Coleta(114, 14, 512, 0, 19, nullptr, nullptr),
    Rotulo(2),
    Chamada(ExecutaPassoConsultaCartao),
    Coleta(79, 15, 513, 4, 4, nullptr, nullptr),
    Coleta(56, 10, 514, 1, 5, ColetaCodigoSegurancaCB(), ValidaCodigoSeguranca),
    Desvio(pagamentoCreditoSenha),
};

PassoFluxo pagamentoCredito[] = {
    Chamada(SelecionaCreditoCB),
    Menu(157, 0, nullptr),
    Opcao(105, 30, -1, nullptr, nullptr, creditoMagnetico),
    Opcao(108, 29, -1, &digitadoCredito, nullptr, creditoDigitado),
    FimMenu(),
    Final(CartaoNaoAceito),
};

// The bank's own card: through a withdrawal, or the CB debit card.
PassoFluxo pagamentoCartaoBanco[] = {
    Final(ExecutaPagamentoCartaoBancoCB),
};

// Payment with the CB debit card. The options of both menus have neither function nor flow, so
// after a choice the steps continue behind FimMenu; the second menu keeps its answer in field 52.
PassoFluxo pagamentoDebitoCB[] = {
    Chamada(IniciaOperacaoDebitoCB),
    Menu(4, 1, nullptr),
    Opcao(1466, 3367, 7, nullptr, nullptr, nullptr),
    FimMenu(),
    Registro(PASSO_MENU, 241, 52, 0, 1, 1, -1, nullptr, nullptr, nullptr),
    Opcao(79, 79, 1, nullptr, nullptr, nullptr),
    Opcao(80, 80, 2, nullptr, nullptr, nullptr),
    FimMenu(),
    Rotulo(9),
    Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    Coleta(56, 10, 514, 1, 5, ColetaCodigoSegurancaCB(), ValidaCodigoSeguranca),
    Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 6, 1, nullptr, ExecutaPassoSenha, nullptr),
    Coleta(0, 110, -1, 0, 16, nullptr, nullptr),
    Final(ExecutaPagamentoCartaoDebitoCB),
};

// Sets 311 first, which makes DesviaFuncao311CB act even when the payment menu led here. The debit
// flow is taken if it is enabled; otherwise the call diverts to the withdrawal or ends with -100.
PassoFluxo pagamentoProprioCartao[] = {
    Chamada(SelecionaFuncao<311>),
    Desvio(pagamentoDebitoCB, PagamentoCartaoDebitoCBHabilitado()),
    ChamadaDesvio(DesviaFuncao311CB, pagamentoCartaoBanco),
    Final(TransacaoNaoHabilitada),
};

// The cheque is checked while it is collected, so the payment is reached only with one the host
// accepted.
PassoFluxo pagamentoCheque[] = {
    Coleta(5642, 3, 517, 25, 36, nullptr, ConsultaChequeCB),
    Final(ExecutaPagamentoChequeCB),
};

// Function 312 ends here with the documents kept for function 313.
PassoFluxo fimAutomacao[] = {
    Final(EncerraColetaAutomacaoCB),
};

// Main bill payment, shared by functions 311, 312 and 702 and by the menu. &pagamentoConta[3] is
// the bar-code step: a step added above it moves that index, and the size of 25 has to follow the
// number of entries. The original value must precede the discount, and ValidaDocumentoCB must
// precede both IncluiDocumentoCB and the menu, whose flags it sets.
PassoFluxo pagamentoConta[25] = {
    Chamada(VerificaLimiteSangriaCB),
    Chamada(DefineGrupoCorrespondenteCB),
    Rotulo(kRotuloDocumento),
    Coleta(191, 30, -1, 35, 50, nullptr, ValidaCodigoBarrasCB),
    Registro(PASSO_COLETA_FUNCAO, 1319, 31, 600, 0, 8, -1, nullptr, ColetaVencimentoCB, nullptr),
    Registro(PASSO_COLETA_FUNCAO, 1390, 33, 602, 0, 13, -1, nullptr, ColetaValorOriginalCB,
             nullptr),
    Registro(PASSO_COLETA_FUNCAO, 1382, 35, 604, 0, 13, -1, nullptr, ColetaValorAbatimentoCB,
             nullptr),
    Registro(PASSO_COLETA_FUNCAO, 1383, 34, 603, 0, 13, -1, nullptr, ColetaValorAcrescimoCB,
             nullptr),
    Registro(PASSO_COLETA_FUNCAO, 170, 32, 601, 0, 13, -1, nullptr, ConfereValorTotalCB, nullptr),
    Chamada(ValidaDocumentoCB),
    Chamada(IncluiDocumentoCB),
    Registro(PASSO_MARCA, 0, 0, 0, 0, 0, -1, nullptr, nullptr, nullptr),
    Rotulo(kRotuloOutro),
    ChamadaDesvio(PerguntaOutroDocumentoCB, &pagamentoConta[3]),
    // Function 311 pays with the bank's own card; 312 goes on with the host's payment data.
    ChamadaDesvio(DesviaFuncao311CB, pagamentoProprioCartao),
    ChamadaDesvio(DesviaFuncao312CB, fimAutomacao),
    Chamada(MontaTextoCartaoBancoCB),
    Menu(4, 1, nullptr),
    Opcao(118, 3009, 1, FormasPagamentoContaCB(), ExecutaPagamentoDinheiroComTrocoCB, nullptr),
    Opcao(5633, 3010, 2, FormasPagamentoContaCB() + 1, nullptr, pagamentoCheque),
    Opcao(8, 3011, 4, FormasPagamentoContaCB() + 2, nullptr, pagamentoDebito),
    Opcao(9, 3012, 3, FormasPagamentoContaCB() + 3, nullptr, pagamentoCredito),
    Opcao(1500, 3224, 6, nullptr, nullptr, pagamentoProprioCartao),
    FimMenu(),
    Final(PagamentoNaoAceito),
};

// Operator and password are checked before the menu appears, so each option below runs only after
// both were accepted.
PassoFluxo administrativas[] = {
    Coleta(1351, 54, -1, 1, 20, nullptr, ValidaOperadorCaixaCB),
    Coleta(1374, 55, -1, 0, 6, nullptr, ValidaSenhaOperadorCB),
    Menu(1350, 0, nullptr),
    Opcao(1289, 3209, -1, nullptr, AbreCaixaCB, nullptr),
    Opcao(1337, 3210, -1, nullptr, FechaCaixaCB, nullptr),
    Opcao(1372, 3211, -1, SangriaHabilitadaCB(), ExecutaSangriaCaixaCB, nullptr),
    Opcao(134, 57, -1, nullptr, ReimprimeUltimoComprovante, nullptr),
    FimMenu(),
    Final(TransacaoNaoHabilitada),
};

PassoFluxo estornoFinal[] = {
    Final(ExecutaEstornoPagamentoContaCB),
};

// Reversal with the other form: first reports how the document was paid, then ends in the same
// reversal as estornoFinal.
PassoFluxo estornoOutraForma[] = {
    Chamada(ExibeFormasPagamentoDocumentoCB),
    Final(ExecutaEstornoPagamentoContaCB),
};

// Bill reversal: the fields identify the original payment, and its value goes to field 28 instead
// of 32. IncluiDocumentoEstornoCB needs them complete and must come before the menu, because
// ExibeFormasPagamentoDocumentoCB looks up the last document held.
PassoFluxo estornoConta[] = {
    Chamada(DefineGrupoCorrespondenteCB),
    Coleta(1328, 30, -1, 35, 50, nullptr, nullptr),
    Coleta(170, 28, 601, 0, 13, nullptr, nullptr),
    Coleta(1319, 31, 600, 8, 8, nullptr, ValidaDataCB),
    Coleta(111, 36, 634, 6, 13, nullptr, nullptr),
    Coleta(1320, 37, -1, 8, 8, nullptr, ValidaDataCB),
    Chamada(IncluiDocumentoEstornoCB),
    Chamada(AjustaFormasEstornoCB),
    Registro(PASSO_MENU, 1284, 1, 731, 0, 0, -1, nullptr, nullptr, nullptr),
    Opcao(118, 3009, 1, &FormasEstornoCB()[0], nullptr, estornoFinal),
    Opcao(5633, 3010, 2, &FormasEstornoCB()[1], nullptr, estornoFinal),
    Opcao(116, 3013, 5, &FormasEstornoCB()[4], nullptr, estornoOutraForma),
    FimMenu(),
    Final(ExibeEstornoNaoAceito),
};

// Benefit reversal: value, card and field 36. FluxoEstornoBeneficioCartaoCB enters at index 1, so
// the value has to remain the single step ahead of the label.
PassoFluxo estornoBeneficio[] = {
    Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    Rotulo(9),
    Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    Coleta(111, 36, 634, 6, 13, nullptr, nullptr),
    Final(ExecutaEstornoBeneficioCB),
};

// The bar code is collected without ValidaCodigoBarrasCB, so no request 33 is sent and entrada is
// left alone.
PassoFluxo fechamentoRepasse[] = {
    Chamada(DefineGrupoCorrespondenteCB),
    Coleta(191, 30, -1, 35, 50, nullptr, nullptr),
    Final(ExecutaFechamentoRepasseCB),
};

// ---- Fininvest ----

// [PagamentoContas] HabilitaPagamentoContasFininvest, taken at configuration.
int32_t fininvestHabilitado = 0;

// Payment forms of an invoice, switched by the flags ValidaDocumentoCB read from bytes 28-30 of
// the answer.
PassoFluxo fininvestFormas[] = {
    Menu(4, 1, nullptr),
    Opcao(118, 3009, 1, FormasPagamentoContaCB(), ExecutaPagamentoDinheiroComTrocoCB, nullptr),
    Opcao(5633, 3010, 2, FormasPagamentoContaCB() + 1, nullptr, pagamentoCheque),
    Opcao(8, 3011, 4, FormasPagamentoContaCB() + 2, nullptr, pagamentoDebito),
    FimMenu(),
    Final(PagamentoNaoAceito),
};

// Common end of the four invoice entries. It relies on the prompt 9322 and the limits set by
// ValidaDocumentoCB, so each entry must call that before diverting here; the document is included
// only once its value is valid.
PassoFluxo fininvestValor[] = {
    Registro(PASSO_COLETA, 9322, 32, 601, 0, 13, -1, nullptr, ValidaValorFininvestCB, nullptr),
    Chamada(IncluiDocumentoCB),
    Desvio(fininvestFormas),
};

// Invoice by card read; no value is known yet, which ValidaDocumentoCB allows for group 2.
PassoFluxo fininvestMagnetico[] = {
    Rotulo(9),
    Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    Chamada(ValidaDocumentoCB),
    Desvio(fininvestValor),
};

// Invoice by typed card: exactly 16 characters in field 14.
PassoFluxo fininvestDigitado[] = {
    Coleta(114, 14, -1, 16, 16, nullptr, nullptr),
    Chamada(ValidaDocumentoCB),
    Desvio(fininvestValor),
};

// Invoice by bar code. ValidaCodigoBarrasCB has to come first, since the due date and original
// value steps work from the modes and defaults it leaves in entrada.
PassoFluxo fininvestBoleto[] = {
    Coleta(191, 30, -1, 35, 50, nullptr, ValidaCodigoBarrasCB),
    Registro(PASSO_COLETA_FUNCAO, 1319, 31, 600, 0, 8, -1, nullptr, ColetaVencimentoCB, nullptr),
    Registro(PASSO_COLETA_FUNCAO, 1390, 33, 602, 0, 13, -1, nullptr, ColetaValorOriginalCB,
             nullptr),
    Chamada(ValidaDocumentoCB),
    Desvio(fininvestValor),
};

// Invoice by field 66 with its due date; with no bar code in field 30, ValidaDocumentoCB sends the
// entry as "2".
PassoFluxo fininvestContrato[] = {
    Coleta(1319, 31, 600, 8, 8, nullptr, ValidaDataCB),
    Coleta(1346, 66, -1, 0, 39, nullptr, nullptr),
    Chamada(ValidaDocumentoCB),
    Desvio(fininvestValor),
};

// The option picks how the invoice is identified; all four entries meet again in fininvestValor.
PassoFluxo fininvestFatura[] = {
    Menu(9319, 0, nullptr),
    Opcao(204, 30, -1, nullptr, nullptr, fininvestMagnetico),
    Opcao(203, 29, -1, nullptr, nullptr, fininvestDigitado),
    Opcao(1292, 3168, -1, nullptr, nullptr, fininvestBoleto),
    Opcao(1310, 3169, -1, nullptr, nullptr, fininvestContrato),
    FimMenu(),
    Final(TransacaoNaoHabilitada),
};

// Bill payment within Fininvest: the same value steps as pagamentoConta, but one bill, no question
// for another, and credit card as the single form offered.
PassoFluxo fininvestConta[] = {
    Rotulo(kRotuloDocumento),
    Coleta(191, 30, -1, 35, 50, nullptr, ValidaCodigoBarrasCB),
    Registro(PASSO_COLETA_FUNCAO, 1319, 31, 600, 0, 8, -1, nullptr, ColetaVencimentoCB, nullptr),
    Registro(PASSO_COLETA_FUNCAO, 1390, 33, 602, 0, 13, -1, nullptr, ColetaValorOriginalCB,
             nullptr),
    Registro(PASSO_COLETA_FUNCAO, 1382, 35, 604, 0, 13, -1, nullptr, ColetaValorAbatimentoCB,
             nullptr),
    Registro(PASSO_COLETA_FUNCAO, 1383, 34, 603, 0, 13, -1, nullptr, ColetaValorAcrescimoCB,
             nullptr),
    Registro(PASSO_COLETA_FUNCAO, 170, 32, 601, 0, 13, -1, nullptr, ConfereValorTotalCB, nullptr),
    Chamada(ValidaDocumentoCB),
    Chamada(IncluiDocumentoCB),
    Menu(4, 1, nullptr),
    Opcao(9, 3012, 3, FormasPagamentoContaCB() + 3, nullptr, pagamentoCredito),
    FimMenu(),
    Final(PagamentoNaoAceito),
};

// The reversal of a Fininvest payment: the document by its entry kind, then its value, due
// date and NSU, and the form it was paid with.
PassoFluxo estornoFininvestDados[] = {
    Coleta(170, 28, 601, 0, 13, nullptr, nullptr),
    Coleta(1319, 31, 600, 8, 8, nullptr, ValidaDataCB),
    Coleta(111, 36, 634, 6, 13, nullptr, nullptr),
    Chamada(IncluiDocumentoEstornoCB),
    Registro(PASSO_MENU, 4, 1, 731, 0, 0, -1, nullptr, nullptr, nullptr),
    Opcao(118, 3009, 1, nullptr, nullptr, estornoFinal),
    Opcao(5633, 3010, 2, nullptr, nullptr, estornoFinal),
    FimMenu(),
    Final(ExibeEstornoNaoAceito),
};

// The four entries of the Fininvest reversal collect just the identification and share
// estornoFininvestDados for the rest.
PassoFluxo estornoFininvestMagnetico[] = {
    Rotulo(9),
    Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    Desvio(estornoFininvestDados),
};

PassoFluxo estornoFininvestDigitado[] = {
    Coleta(114, 14, -1, 16, 16, nullptr, nullptr),
    Desvio(estornoFininvestDados),
};

PassoFluxo estornoFininvestBoleto[] = {
    Coleta(1328, 30, -1, 35, 50, nullptr, nullptr),
    Desvio(estornoFininvestDados),
};

PassoFluxo estornoFininvestContrato[] = {
    Coleta(1346, 66, -1, 0, 39, nullptr, nullptr),
    Desvio(estornoFininvestDados),
};

// Sets function 316 and opens the Fininvest session before anything is asked. The entry kinds are
// those of the payment menu, so a payment can be identified here in the way it was made.
PassoFluxo estornoFininvest[] = {
    Chamada(SelecionaFuncao316),
    Chamada(ExecutaAberturaSessaoFininvestCB),
    Menu(9319, 0, nullptr),
    Opcao(204, 30, -1, nullptr, nullptr, estornoFininvestMagnetico),
    Opcao(203, 29, -1, nullptr, nullptr, estornoFininvestDigitado),
    Opcao(1292, 3168, -1, nullptr, nullptr, estornoFininvestBoleto),
    Opcao(1310, 3169, -1, nullptr, nullptr, estornoFininvestContrato),
    FimMenu(),
    Final(TransacaoNaoHabilitada),
};

// The session is opened once, ahead of the choice between bill and invoice, because both need
// group 2 and an open session.
PassoFluxo fininvest[] = {
    Chamada(ExecutaAberturaSessaoFininvestCB),
    Menu(9312, 0, nullptr),
    Opcao(1355, 3170, -1, nullptr, nullptr, fininvestConta),
    Opcao(9309, 3171, -1, nullptr, nullptr, fininvestFatura),
    FimMenu(),
    Final(TransacaoNaoHabilitada),
};

// The options of the top menu in their order; an option of another module stays hidden
// until that module switches it on.
int32_t opcaoRecargaCB = 0;
// The option holds the address of the setting, so a configuration loaded later takes effect
// without rebuilding the table. The cast only serves the pointer type of the option.
int32_t* RedeInfoCard() {
    return const_cast<int32_t*>(&Ajustes().redes.HabilitaRedeInfoCard);
}

// Top menu, with IniciaCB before the options. Each option has message, identifier, number, flag,
// function and flow; a flag of nullptr, as in 85 to 87, means always offered. Flags are pointers,
// so the menu follows later changes. For the private-label options the number must match the
// argument of both HabilitacaoFaturaPrivadaCB and FluxoFaturaPrivadaCB, as with 22 and 22. Options
// 47 and 50 set their function code before entering the flow.
PassoFluxo menuCB[] = {
    Chamada(IniciaCB),
    Registro(PASSO_MENU_FIXO, 1311, 0, 50, 0, 0, -1, nullptr, nullptr, nullptr),
    Opcao(1355, 50, 1, ServicosCBDisponiveis(), nullptr,
          pagamentoConta),                                        // Pagamento de Conta
    Opcao(10581, 3072, 2, HabilitacaoBanrisul(), nullptr,
          FluxoPagamentoContaBanrisul()), // Pagamento de Conta Banrisul
    Opcao(1353, 53, 3, ServicosCBDisponiveis(), nullptr, FluxoBeneficioCB()), // Pagamento Beneficio
    Opcao(1336, 3043, 4, ServicosCBDisponiveis(), nullptr, FluxoExtratoCB()), // Extrato
    Opcao(1371, 74, 5, ServicosCBDisponiveis(), nullptr, FluxoSaldoCB()),     // Saldo
    Opcao(1373, 75, 6, ServicosCBDisponiveis(), nullptr, FluxoSaqueCB()),     // Saque
    Opcao(1322, 77, 7, ServicosCBDisponiveis(), nullptr, FluxoDepositoCB()),  // Deposito
    Opcao(1476, 3370, 8, ServicosCBDisponiveis(), nullptr,
          FluxoDepositoIdentificadoCB()),                                  // Deposito Identificado
    Opcao(1312, 3057, 9, ServicosCBDisponiveis(), nullptr, FluxoDarfCB()), // DARF
    Opcao(1339, 3058, 10, ServicosCBDisponiveis(), nullptr, FluxoGpsCB()), // GPS
    Opcao(1361, 3005, 11, &opcaoRecargaCB, nullptr, nullptr), // Recarga Celular Bradesco
    Opcao(1362, 3046, 12, &opcaoRecargaCB, nullptr, nullptr), // Recarga Celular Corban VD
    Opcao(1396, 3063, 13, ServicosCBDisponiveis(), nullptr,
          FluxoEmprestimoPreAprovadoCB()), // Emprestimo Pre-aprovado
    Opcao(1445, 3260, 14, ServicosCBDisponiveis(), nullptr,
          FluxoConsignadoCB()), // Emprestimo Consignado
    Opcao(1405, 3066, 15, ServicosCBDisponiveis(), nullptr,
          FluxoAberturaContaCB()), // Abertura de Conta
    Opcao(1463, 3379, 16, HabilitacaoFaturaPrivadaCB(16), nullptr,
          FluxoFaturaPrivadaCB(16)), // Pagamento de Fatura
    Opcao(13138, 3073, 17, HabilitacaoFaturaPrivadaCB(17), nullptr,
          FluxoFaturaPrivadaCB(17)), // Pagamento Cartao Central Card
    Opcao(12886, 3036, 18, HabilitacaoFaturaPrivadaCB(18), nullptr,
          FluxoFaturaPrivadaCB(18)), // Pagamento de Conta Banco Ibi
    Opcao(13826, 3074, 19, HabilitacaoFaturaPrivadaCB(19), nullptr,
          FluxoFaturaPrivadaCB(19)),                               // Pagamento Cartao PortalCard
    Opcao(13570, 3070, 20, RedeInfoCard(), nullptr,
          FluxoPagamentoInfoCard()), // Pagamento Cartao InfoCard
    OpcaoModulo(14083, 3075, 21, EntradaMenuModulo::PagamentoSoftway), // Pagamento Cartao Softway
    Opcao(14161, 3076, 22, HabilitacaoFaturaPrivadaCB(22), nullptr,
          FluxoFaturaPrivadaCB(22)), // Pagamento Cartao Parati
    Opcao(13394, 3077, 23, HabilitacaoFaturaPrivadaCB(23), nullptr,
          FluxoFaturaPrivadaCB(23)), // Pagamento Cartao Ediguay
    Opcao(13650, 3018, 24, HabilitacaoFaturaPrivadaCB(24), nullptr,
          FluxoFaturaPrivadaCB(24)), // Pagamento Cartao Orbitall
    Opcao(13314, 3078, 25, HabilitacaoFaturaPrivadaCB(25), nullptr,
          FluxoFaturaPrivadaCB(25)), // Pagamento Cartao CooperCred
    Opcao(14337, 3079, 26, HabilitacaoFaturaPrivadaCB(26), nullptr,
          FluxoFaturaPrivadaCB(26)), // Pagamento Cartao Validata
    Opcao(13058, 3080, 27, HabilitacaoFaturaPrivadaCB(27), nullptr,
          FluxoFaturaPrivadaCB(27)), // Pagamento de Conta Banco Panamericano
    Opcao(13906, 3081, 28, HabilitacaoFaturaPrivadaCB(28), nullptr,
          FluxoFaturaPrivadaCB(28)), // Pagamento Cartao SigaCred
    Opcao(20817, 3337, 29, HabilitacaoFaturaPrivadaCB(29), nullptr,
          FluxoFaturaPrivadaCB(29)), // Pagamento Cartao HotCard
    Opcao(14673, 3082, 30, HabilitacaoFaturaPrivadaCB(30), nullptr,
          FluxoFaturaPrivadaCB(30)), // Pagamento Cartao UseCred
    Opcao(16721, 3229, 31, HabilitacaoFaturaPrivadaCB(31), nullptr,
          FluxoFaturaPrivadaCB(31)), // Pagamento Rede MAR
    Opcao(18177, 3303, 32, HabilitacaoFaturaPrivadaCB(32), nullptr,
          FluxoFaturaPrivadaCB(32)), // Pagamento Cartao Fidelidade Qualita
    Opcao(16897, 3231, 33, HabilitacaoFaturaPrivadaCB(33), nullptr,
          FluxoFaturaPrivadaCB(33)), // Pagamento iCards
    Opcao(17234, 3281, 34, HabilitacaoFaturaPrivadaCB(34), nullptr,
          FluxoFaturaPrivadaCB(34)), // Pagamento cartao Neus
    Opcao(20737, 3335, 35, HabilitacaoFaturaPrivadaCB(35), nullptr,
          FluxoFaturaPrivadaCB(35)), // Pagamento cartao FoxWin Cards
    Opcao(14419, 3276, 36, HabilitacaoFaturaPrivadaCB(36), nullptr,
          FluxoFaturaPrivadaCB(36)), // Pagamento Qualicard
    Opcao(16385, 3083, 37, HabilitacaoFaturaPrivadaCB(37), nullptr,
          FluxoFaturaPrivadaCB(37)),                              // Pagamento Cartao SisCred
    Opcao(9473, 3099, 38, FlagRede("HabilitaRedeEMS"), nullptr,
          FluxoPagamentoParcelaEMS()), // Pagamento de Parcelas EMS
    Opcao(8786, 3214, 39, HabilitacaoFaturaPrivadaCB(39), nullptr,
          FluxoFaturaPrivadaCB(39)), // Pagamento Condor
    Opcao(16641, 3220, 40, HabilitacaoFaturaPrivadaCB(40), nullptr,
          FluxoFaturaPrivadaCB(40)), // Pagamento UpSight
    Opcao(16977, 3262, 41, HabilitacaoFaturaPrivadaCB(41), nullptr,
          FluxoFaturaPrivadaCB(41)), // Pagamento Cartao Oboe
    Opcao(1457, 3279, 42, HabilitacaoFaturaPrivadaCB(42), nullptr,
          FluxoFaturaPrivadaCB(42)), // Pagamento Cartao AVista
    Opcao(17409, 3283, 43, HabilitacaoFaturaPrivadaCB(43), nullptr,
          FluxoFaturaPrivadaCB(43)), // Pagamento Cartao Algorix
    Opcao(17665, 3296, 44, HabilitacaoFaturaPrivadaCB(44), nullptr,
          FluxoFaturaPrivadaCB(44)), // Pagamento Private Label Sysdata
    Opcao(20561, 3353, 45, HabilitacaoFaturaPrivadaCB(45), nullptr,
          FluxoFaturaPrivadaCB(45)),                                 // Pagamento de fatura Tricard
    Opcao(9312, 3084, 46, &fininvestHabilitado, nullptr, fininvest), // Pagamento de Conta Fininvest
    Opcao(1334, 51, 47, ServicosCBDisponiveis(), SelecionaFuncao316,
          estornoConta),                                           // Estorno de Pagamento
    Opcao(10579, 3085, 48, HabilitacaoBanrisul(), nullptr,
          FluxoEstornoPagamentoBanrisul()), // Estorno de Pagamento Banrisul
    Opcao(9306, 3086, 49, &fininvestHabilitado, nullptr,
          estornoFininvest), // Estorno de Pagamento Fininvest
    Opcao(1333, 54, 50, ServicosCBDisponiveis(), SelecionaFuncao703,
          estornoBeneficio), // Estorno Pgto Beneficio
    Opcao(1335, 76, 51, ServicosCBDisponiveis(), nullptr,
          FluxoEstornoSaqueCB()), // Estorno de Saque
    Opcao(1331, 78, 52, ServicosCBDisponiveis(), nullptr,
          FluxoEstornoDepositoCB()), // Estorno de Deposito
    Opcao(1330, 3061, 53, ServicosCBDisponiveis(), nullptr, FluxoEstornoDarfCB()), // Estorno DARF
    Opcao(1332, 3062, 54, ServicosCBDisponiveis(), nullptr, FluxoEstornoGpsCB()),  // Estorno GPS
    Opcao(13137, 3087, 55, HabilitacaoFaturaPrivadaCB(55), nullptr,
          FluxoFaturaPrivadaCB(55)), // Cancelamento de Pagamento Cartao Central Card
    Opcao(12881, 3037, 56, HabilitacaoFaturaPrivadaCB(56), nullptr,
          FluxoFaturaPrivadaCB(56)), // Cancelamento de Pagamento Banco Ibi
    Opcao(13825, 3088, 57, HabilitacaoFaturaPrivadaCB(57), nullptr,
          FluxoFaturaPrivadaCB(57)), // Cancelamento de Pagamento Cartao PortalCard
    Opcao(13569, 3071, 58, RedeInfoCard(), nullptr,
          FluxoCancelamentoPagamentoInfoCard()), // Cancelamento de Pagamento Cartao InfoCard
    OpcaoModulo(14082, 3089, 59,
                EntradaMenuModulo::CancelamentoPagamentoSoftway), // Cancelamento Pagamento Softway
    Opcao(13393, 3090, 60, HabilitacaoFaturaPrivadaCB(60), nullptr,
          FluxoFaturaPrivadaCB(60)), // Cancelamento de Pagamento Cartao Ediguay
    Opcao(13649, 3019, 61, HabilitacaoFaturaPrivadaCB(61), nullptr,
          FluxoFaturaPrivadaCB(61)), // Cancelamento de pagamento Cartao Orbitall
    Opcao(13313, 3091, 62, HabilitacaoFaturaPrivadaCB(62), nullptr,
          FluxoFaturaPrivadaCB(62)), // Cancelamento de pagamento Cartao CooperCred
    Opcao(13057, 3092, 63, HabilitacaoFaturaPrivadaCB(63), nullptr,
          FluxoFaturaPrivadaCB(63)), // Cancelamento de Pagamento de Conta Banco Panamericano
    Opcao(13905, 3093, 64, HabilitacaoFaturaPrivadaCB(64), nullptr,
          FluxoFaturaPrivadaCB(64)), // Cancelamento de Pagamento Cartao SigaCred
    Opcao(20818, 3338, 65, HabilitacaoFaturaPrivadaCB(65), nullptr,
          FluxoFaturaPrivadaCB(65)), // Cancelamento de Pagamento Cartao HotCard
    Opcao(14674, 3094, 66, HabilitacaoFaturaPrivadaCB(66), nullptr,
          FluxoFaturaPrivadaCB(66)), // Cancelamento de Pagamento Cartao UseCred
    Opcao(16722, 3230, 67, HabilitacaoFaturaPrivadaCB(67), nullptr,
          FluxoFaturaPrivadaCB(67)), // Cancelamento de Pagamento Rede MAR
    Opcao(18178, 3304, 68, HabilitacaoFaturaPrivadaCB(68), nullptr,
          FluxoFaturaPrivadaCB(68)), // Cancelamento Pagamento Cartao Fidelidade Qualita
    Opcao(16898, 3232, 69, HabilitacaoFaturaPrivadaCB(69), nullptr,
          FluxoFaturaPrivadaCB(69)), // Cancelamento de Pagamento iCards
    Opcao(17233, 3282, 70, HabilitacaoFaturaPrivadaCB(70), nullptr,
          FluxoFaturaPrivadaCB(70)), // Estorno pagamento cartao Neus
    Opcao(20738, 3336, 71, HabilitacaoFaturaPrivadaCB(71), nullptr,
          FluxoFaturaPrivadaCB(71)), // Estorno pagamento cartao FoxWin Cards
    Opcao(14420, 3277, 72, HabilitacaoFaturaPrivadaCB(72), nullptr,
          FluxoFaturaPrivadaCB(72)), // Cancelamento de Pagamento Qualicard
    Opcao(16386, 3095, 73, HabilitacaoFaturaPrivadaCB(73), nullptr,
          FluxoFaturaPrivadaCB(73)), // Cancelamento de Pagamento Cartao SisCred
    Opcao(9474, 3100, 74, FlagRede("HabilitaRedeEMS"), nullptr,
          FluxoCancelamentoPagamentoParcelaEMS()), // Cancelamento do Pagamento de Parcelas EMS
    Opcao(8787, 3215, 75, HabilitacaoFaturaPrivadaCB(75), nullptr,
          FluxoFaturaPrivadaCB(75)), // Cancelamento pagamento Condor
    Opcao(16642, 3221, 76, HabilitacaoFaturaPrivadaCB(76), nullptr,
          FluxoFaturaPrivadaCB(76)), // Cancelamento de Pagamento UpSight
    Opcao(17410, 3284, 77, HabilitacaoFaturaPrivadaCB(77), nullptr,
          FluxoFaturaPrivadaCB(77)), // Cancelamento de Pagamento Algorix
    Opcao(17666, 3297, 78, HabilitacaoFaturaPrivadaCB(78), nullptr,
          FluxoFaturaPrivadaCB(78)), // Cancelamento de Pagamento Private Label Sysdata
    Opcao(1370, 3096, 79, RepasseCB(), nullptr, fechamentoRepasse), // Fechamento de Repasse
    Opcao(1341, 3097, 80, FuncoesAdministrativasCB(), nullptr, administrativas), // Administrativas
    Opcao(10582, 3219, 81, HabilitacaoBanrisul(), nullptr, FluxoSaqueBanrisul()), // Saque Banrisul
    Opcao(10580, 3098, 82, HabilitacaoBanrisul(), nullptr,
          FluxoAdministrativoBanrisul()), // Administrativas Banrisul
    Opcao(14340, 3298, 83, HabilitacaoFaturaPrivadaCB(83), nullptr,
          FluxoFaturaPrivadaCB(83)), // Consulta de Pagamento Cartao Validata
    Opcao(1486, 3366, 84, ServicosCBDisponiveis(), nullptr,
          FluxoDesbloqueioChequeCB()),                               // Desbloqueio de cheques
    Opcao(1447, 3273, 85, nullptr, nullptr, FluxoPagueFacilCB()),    // Pague-Facil
    Opcao(1470, 3368, 86, nullptr, nullptr, FluxoTransferenciaCB()), // Transferencia entre contas
    Opcao(1471, 3369, 87, nullptr, nullptr, FluxoRevalidacaoCB()), // Revalidacao Senha Cartao INSS
    FimMenu(),
    Final(TransacaoNaoHabilitada),
};

// These small functions return the first step of a table, because RegistraFuncaoModulo takes a
// function rather than the table itself.
PassoFluxo* CabecaMenu() {
    return menuCB;
}

PassoFluxo* CabecaPagamento() {
    return pagamentoConta;
}

PassoFluxo* CabecaEstorno() {
    return estornoConta;
}

} // namespace

PassoFluxo* FluxoEstornoBeneficioCartaoCB() {
    // Enters the benefit reversal at label 9, leaving out the value question; the index depends on
    // the order of estornoBeneficio.
    return &estornoBeneficio[1];
}

namespace {

PassoFluxo* CabecaEstornoBeneficio() {
    return estornoBeneficio;
}

// Reversal of the export: the document of the parsed parameters, no dialogue.
int32_t EstornoPagamentoContas() {
    // Category and function code are set before IniciaCB, and the document is included before the
    // reversal that uses it. If IniciaCB does not answer RET_PROXIMO, its result is returned and
    // nothing is reversed.
    ContextoDaChamada().categoria = CATEGORIA_CB;
    DefineCodigoFuncaoAtual(316);
    if (const int32_t r = IniciaCB(nullptr); r != RET_PROXIMO) return r;
    IncluiDocumentoEstornoCB(nullptr);
    return ExecutaEstornoPagamentoContaCB(nullptr);
}

// Preparation for functions called directly: their tables do not contain the IniciaCB step that
// opens menuCB.
void PreparaCB(int32_t) {
    IniciaCB(nullptr);
}

// Chosen in the management menu: the function runs as the correspondent's.
int32_t CategoriaCB(PassoFluxo*) {
    // 310 is the code under which the top menu is registered, so entry from the management menu
    // and a direct call run alike.
    ContextoDaChamada().categoria = CATEGORIA_CB;
    DefineCodigoFuncaoAtual(310);
    return RET_PROXIMO;
}

} // namespace

// Fills in the flows of the two recharge options, found by message 1361 and 1362 so that their
// position in the menu does not matter. The low byte of Tipo is the kind of step, hence the mask.
// One flag serves both options: unless both flows are given, both stay hidden.
void DefineOpcoesRecargaCB(PassoFluxo* bradesco, PassoFluxo* corban) {
    for (PassoFluxo& p : menuCB) {
        if ((p.Tipo & 0xFFu) != PASSO_OPCAO) continue;
        if (p.IdMensagem == 1361) p.Proximo = bradesco;
        if (p.IdMensagem == 1362) p.Proximo = corban;
    }
    opcaoRecargaCB = bradesco && corban;
}

// Registers the module with its functions. 310 needs no PreparaCB because its table starts with
// IniciaCB; the payment and reversal functions do. 311, 312 and 702 share one table, which
// separates them by function code.
void RegistraModuloCB() {
    DefineConsultaCartaoCB(ExecutaConsultaCartaoCB);
    RegistraModulo(ModuloNavro::CorrespondenteBancario,
                   {.reinicia = nullptr,
                    .libera = LiberaDadosTransacaoCB,
                    .finaliza = FinalizaCB,
                    .carregaConfiguracao = CarregaConfiguracaoCB});
    RegistraFuncaoModulo(310, 310, CabecaMenu, nullptr);
    RegistraFuncaoModulo(311, 312, CabecaPagamento, nullptr, PreparaCB);
    RegistraFuncaoModulo(702, 702, CabecaPagamento, nullptr, PreparaCB);
    RegistraContasCB();
    RegistraAutomacaoCB();
    RegistraFuncaoModulo(316, 316, CabecaEstorno, nullptr, PreparaCB);
    RegistraFuncaoModulo(703, 703, CabecaEstornoBeneficio, nullptr, PreparaCB);
    RegistraOperacoesModulo({.estornoPagamentoContas = EstornoPagamentoContas});
}

// Offers the correspondent's and the Fininvest menus to the management menu, passing nullptr as
// the flow of one that is not wanted.
void RegistraMenuGerencialCB(int32_t incluiMenu) {
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialCorrespondente,
                              incluiMenu == 1 ? menuCB : nullptr, nullptr, CategoriaCB);
    // Set before it is read just below, and also the flag of options 46 and 49 in menuCB. The
    // separate Fininvest entry needs this setting and its own menu setting, each equal to 1.
    fininvestHabilitado = Ajustes().habilitaPagamentoContasFininvest == 1;
    const bool fininvestNoMenu =
        fininvestHabilitado && Ajustes().incluiMenuAdministrativoFininvest == 1;
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialFininvest,
                              fininvestNoMenu ? fininvest : nullptr, nullptr, CategoriaCB);
}
