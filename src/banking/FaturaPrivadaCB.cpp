/*
 * Collects and sends invoice payments for private-label cards, and the cancellations of those
 * payments, with each issuer keeping its own order of steps and fields. An option number is looked
 * up in kOpcoes, which gives a table of PassoFluxo records. As the flow walks the table, its steps
 * fill numbered slots, and a closing function turns those slots into one request. Payments leave
 * through Envia and cancellations through EnviaCancelamento. The collecting steps must come before
 * the closing function, because it takes its data from the slots and the current transaction code,
 * not from the step it is handed.
 */
#include "banking/FaturaPrivadaCB.h"

#include "banking/CB.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "messages/CartaoCapturado.h"
#include "messages/EscritorCampos.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace fluxo;

// Step 1 of validata holds the address of this flag as its condition for asking the amount.
// DefineColetaValorValidataCB sets it again at the start of both Validata flows, so a value left
// by an earlier transaction does not carry over.
int32_t coletaValorValidata = 1;

// Returns a reference into the editable settings rather than a copy, so a pointer taken through it
// reaches the live switches.
RedesHabilitadas& R() {
    return AjustesEditaveis().redes;
}

// Keeps only the digits of a slot and drops the leading zeros, so "0.012,50" becomes "1250". An
// unfilled slot and an amount of zero both give "", not "0".
std::string Digitos(int32_t slot) {
    std::string t = CampoOuVazio(ObtemCampo(slot));
    std::string d;
    for (char c : t)
        if (c >= '0' && c <= '9') d += c;
    const std::size_t p = d.find_first_not_of('0');
    return p == std::string::npos ? "" : d.substr(p);
}

// Slot 7 is filled by the read branch of the card menus and slot 14 by the typed branch, so slot 7
// alone tells how the card was entered.
bool Lido() {
    return CampoPreenchido(7) != nullptr;
}
// Entry kind: "0" read / "1" typed for the first issuers, else "1" / "2".
const char* Entrada(bool zeroUm) {
    return zeroUm ? (Lido() ? "0" : "1") : (Lido() ? "1" : "2");
}
// Gives the first character of the payment form in slot 1, or 0 when the slot is unfilled. Callers
// compare it with digit characters such as '1', not with numbers.
char Forma() {
    const char* f = CampoPreenchido(1);
    return f ? f[0] : 0;
}

// Network, ADM, the network again, the amount.
void Cabeca(EscritorCampos& e, int32_t rede, const std::string& valor) {
    e.Numero(rede).Adm().Numero(rede).Texto(valor.c_str());
}

// Every payment here ends in this call. Request 64 is the default, and only the Validata
// consultation passes another one.
int32_t Envia(const EscritorCampos& e, const char* codigo, const char* texto,
              int32_t requisicao = 64) {
    // The writer is checked once, after all the fields are in, so the builders can chain their
    // calls without testing each one. An exceeded writer gives -100 and nothing is sent.
    if (e.Excedida()) return -100;
    return EnviaRecebeRetornaTotais(requisicao, e.Palavra(), e.Tamanho(), codigo, texto, texto);
}

// The cash payments of some issuers ask for the cash handed first.
int32_t Troco() {
    // Works from the amount in slot 0, converted to cents. Callers go on only with RET_PROXIMO and
    // hand back any other result before a request is started.
    return ColetaValorDinheiroTroco(ValorCentavosCB(CampoOuVazio(ObtemCampo(0))));
}

// Central Card and Sysdata: the form typed as one character.
int32_t PagamentoCaractere(int32_t rede, bool textosFixos) {
    // Serves two issuers that differ in the network, the entry kind (only 38 uses "0"/"1") and the
    // source of the texts, which are fixed words for Sysdata and table messages for Central Card.
    const char f = Forma();
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, rede, Digitos(0));
    e.Texto(Entrada(rede == 38)).Cartao();
    // A form outside '1' to '3' puts the terminator in the first position, so the field goes out
    // empty but keeps its place in the request.
    const char campo[2] = {f >= '1' && f <= '3' ? f : '\0', 0};
    e.Texto(campo);
    // Form '1' gives "9800", '2' gives "0000" and any other character "9900". An unfilled form
    // gives "9999", which the next line turns into "9900" when the texts are fixed.
    const char* codigo = f == '1' ? "9800" : f == '2' ? "0000" : f ? "9900" : "9999";
    if (textosFixos && !f) codigo = "9900";
    const char* texto = f == '1'   ? (textosFixos ? "Dinheiro" : TextoMensagem(118))
                        : f == '2' ? (textosFixos ? "Cheque" : TextoMensagem(5633))
                                   : (textosFixos ? "Outro" : TextoMensagem(117));
    return Envia(e, codigo, texto);
}

int32_t ExecutaPagamentoCentralCardCB(PassoFluxo*) {
    return PagamentoCaractere(38, false);
}
int32_t ExecutaPagamentoSysdataCB(PassoFluxo*) {
    return PagamentoCaractere(70, true);
}

// Runs straight from menu options 1 and 5, or at the end of the table once option 2 has collected
// the cheque slots 74 and 76. Forms '1' and '5' therefore send "1" and slot 66 only, while the
// rest send "2" with the cheque slots added.
int32_t ExecutaPagamentoPortalCardCB(PassoFluxo*) {
    const char f = Forma();
    if (f == '1')
        if (const int32_t r = Troco(); r != RET_PROXIMO) return r;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 78, Digitos(0));
    e.Texto(Entrada(true)).Cartao();
    if (f == '1' || f == '5')
        e.Texto("1").Campo(66);
    else
        e.Texto("2").Campo(66).Campo(74).Campo(76);
    return f == '1'   ? Envia(e, "9800", TextoMensagem(118))
           : f == '5' ? Envia(e, "9900", TextoMensagem(117))
                      : Envia(e, "0000", TextoMensagem(5633));
}

// The form sent is not the menu number: option 5 goes out as "3", because only '1' and '2' are
// matched by name. The cheque fields follow the order 74, 123, 75, 76, which differs from the
// order in which the table collects them.
int32_t ExecutaPagamentoPanamericanoCB(PassoFluxo*) {
    const char f = Forma();
    if (f == '1')
        if (const int32_t r = Troco(); r != RET_PROXIMO) return r;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 122, Digitos(0));
    e.Texto(Entrada(true)).Cartao();
    if (f == '1')
        e.Texto("1");
    else if (f == '2')
        e.Texto("2").Campo(74).Campo(123).Campo(75).Campo(76);
    else
        e.Texto("3");
    return f == '1'   ? Envia(e, "9800", TextoMensagem(118))
           : f == '2' ? Envia(e, "0000", TextoMensagem(5633))
                      : Envia(e, "9900", TextoMensagem(117));
}

int32_t ExecutaPagamentoParatiCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 43, Digitos(0));
    // The amount goes out twice for this issuer, once in the heading and again after the card.
    e.Texto(Entrada(true)).Cartao().Texto(Digitos(0).c_str());
    return Envia(e, "9900", TextoMensagem(117));
}

// Reads a slot as cents and turns a negative amount into 0, so an unwanted sign in one slot cannot
// change the sense of the sum it enters.
int64_t ValorSlot(int32_t slot) {
    const int64_t v = ValorCentavosCB(CampoOuVazio(ObtemCampo(slot)));
    return v > 0 ? v : 0;
}

// The amount is calculated instead of typed: slots 33 plus 34 minus 35. With 10000, 500 and 1000
// cents the heading carries 9500. A total of zero or less returns -41 before anything is built.
int32_t ExecutaPagamentoOrbitallCB(PassoFluxo*) {
    const int64_t total = ValorSlot(33) + ValorSlot(34) - ValorSlot(35);
    if (total <= 0) return -41;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 160, DecimalCB(total));
    // The two empty fields hold their positions, so the three amounts and the due date that follow
    // stay where they belong in the request.
    e.Texto(Entrada(false)).Cartao().Texto("").Texto("");
    e.Texto(CampoOuVazio(ObtemCampo(33))).Texto(CampoOuVazio(ObtemCampo(34)));
    e.Texto(CampoOuVazio(ObtemCampo(35)));
    e.Texto(VencimentoAAAAMMDD(CampoOuVazio(ObtemCampo(31))).c_str());
    // Only a result of 0 goes on to record the card. Any other result is returned as it came, and
    // result 535 is not produced.
    const int32_t r = Envia(e, "9900", TextoMensagem(117));
    if (r != 0) return r;
    std::string cartao;
    if (const char* trilha = CampoPreenchido(7)) {
        const std::string t = trilha;
        // For a read card the number is what stands before the '=' of the track, at most 32
        // characters: an '=' at position 16 keeps 16 characters. Without an '=' the first 16
        // characters are taken.
        const std::size_t igual = t.find('=');
        cartao = igual == std::string::npos ? t.substr(0, 16)
                                            : t.substr(0, std::min<std::size_t>(igual, 32));
    } else if (const char* numero = CampoPreenchido(14)) {
        cartao = numero;
    }
    if (!cartao.empty()) RecebeResultado(535, cartao.c_str());
    return 0;
}

// Cash asks for the cash handed before the request is built and is sent as "9800", while any other
// form goes as "9900". The expiry in slot 15 is empty for a read card, because the read branch
// jumps over that step.
int32_t ExecutaPagamentoCooperCredCB(PassoFluxo*) {
    const char f = Forma();
    if (f == '1')
        if (const int32_t r = Troco(); r != RET_PROXIMO) return r;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 45, Digitos(0));
    e.Texto(Entrada(false)).Cartao().Texto(CampoOuVazio(ObtemCampo(15))).Texto("").Texto("");
    return f == '1' ? Envia(e, "9800", TextoMensagem(118)) : Envia(e, "9900", TextoMensagem(117));
}

// Shared by Condor and UpSight, whose requests differ only in the network. The field for slot 15
// is written even when empty, as it is for a read card.
int32_t PagamentoValidade(int32_t rede) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, rede, Digitos(0));
    e.Texto(Entrada(false)).Cartao().Texto(CampoOuVazio(ObtemCampo(15)));
    return Envia(e, "9900", TextoMensagem(117));
}
int32_t ExecutaPagamentoCondorCB(PassoFluxo*) {
    return PagamentoValidade(174);
}
int32_t ExecutaPagamentoUpSightCB(PassoFluxo*) {
    return PagamentoValidade(182);
}

int32_t ExecutaPagamentoHotCardCB(PassoFluxo*) {
    const std::string data = VencimentoAAAAMMDD(CampoOuVazio(ObtemCampo(26)));
    // The instalment is padded to two digits and reduced modulo 100, so "7" gives "07" and the
    // text fits the buffer.
    char parcela[8];
    std::snprintf(parcela, sizeof parcela, "%02d",
                  ConverteTextoParaInt(CampoOuVazio(ObtemCampo(334))) % 100);
    // Three values travel as one field with no separator: the due date, the two instalment digits
    // and slot 335, which the table collects with exactly 6 characters. A part of another length
    // would shift whatever follows it.
    const std::string campo = data + parcela + CampoOuVazio(ObtemCampo(335));
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 121, Digitos(0));
    e.Texto(Entrada(false)).Cartao().Texto(CampoOuVazio(ObtemCampo(15))).Texto(campo.c_str());
    return Envia(e, "9900", TextoMensagem(117));
}

int32_t PagamentoSimples(int32_t rede) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, rede, Digitos(0));
    e.Texto(Entrada(false)).Cartao();
    return Envia(e, "9900", TextoMensagem(117));
}
// Cash only adds the question about the cash handed; the request itself is the same for both
// forms.
int32_t ExecutaPagamentoEdiguayCB(PassoFluxo*) {
    if (Forma() == '1')
        if (const int32_t r = Troco(); r != RET_PROXIMO) return r;
    return PagamentoSimples(27);
}
// The network comes from the current transaction code, so the table must open with its Rede(132)
// step.
int32_t ExecutaPagamentoSisCredCB(PassoFluxo*) {
    return PagamentoSimples(ObtemCodigoTransacao());
}

// A nonzero argument pays an invoice: entry kind, card, slot 159. Zero pays an agreement: the
// fixed kind "3", then slot 160 before the card. The two wrappers below exist because a step
// function can only receive its step.
int32_t ExecutaPagamentoSigaCredCB(int32_t fatura) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 124, Digitos(0));
    if (fatura)
        e.Texto(Entrada(false)).Cartao().Campo(159);
    else
        e.Texto("3").Campo(160).Cartao();
    return Envia(e, "9900", TextoMensagem(117));
}
int32_t ExecutaPagamentoFaturaSigaCredCB(PassoFluxo*) {
    return ExecutaPagamentoSigaCredCB(1);
}
int32_t ExecutaPagamentoConvenioSigaCredCB(PassoFluxo*) {
    return ExecutaPagamentoSigaCredCB(0);
}

int32_t ExecutaPagamentoBancoIbiCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 115, Digitos(0));
    // With neither a read nor a typed card, the bar code in slot 30 identifies the invoice. Its
    // first character chooses the kind ('1' gives "3", anything else "4") and the first two
    // characters are left out, so "1:555" sends "3" and "555". Two characters or fewer send an
    // empty field.
    if (!CampoPreenchido(7) && !CampoPreenchido(14)) {
        const std::string barras = CampoOuVazio(ObtemCampo(30));
        e.Texto(!barras.empty() && barras[0] == '1' ? "3" : "4")
            .Texto(barras.size() > 2 ? barras.c_str() + 2 : "");
    } else {
        e.Texto(Entrada(false)).Cartao();
    }
    return Envia(e, "9900", TextoMensagem(117));
}

int32_t ExecutaPagamentoValidataCB(PassoFluxo*) {
    // An unfilled amount is what makes this a consultation, whichever table led here. The amount
    // field is then left out altogether instead of being sent empty, and request 76 replaces 64.
    const bool consulta = !CampoPreenchido(0);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    e.Numero(168).Adm().Texto("");
    if (!consulta) e.Texto(Digitos(0).c_str());
    // The identifications are tried in a fixed order: slot 303, slot 5, then the card. The first
    // two join a kind digit and the number into one field, "6" or "5" in front, while the card
    // uses separate fields for the kind and the number.
    if (const char* nosso = CampoPreenchido(303))
        e.P("6").P(nosso).Fim();
    else if (const char* cpf = CampoPreenchido(5))
        e.P("5").P(cpf).Fim();
    else
        e.Texto(Entrada(false)).Cartao();
    return Envia(e, "9900", TextoMensagem(117), consulta ? 76 : 64);
}

int32_t ExecutaPagamentoPrivateLabelCB(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    const int32_t rede = ObtemCodigoTransacao();
    Cabeca(e, rede, Digitos(0));
    e.Texto(Entrada(false)).Cartao().Texto("");
    // Indexed by the menu digit, and not in sequence: option 3 sends "03" and option 4 sends "02".
    // Position 0 is a filler that the test below keeps out of reach.
    const char* codigos[] = {nullptr, "00", "01", "03", "02", "99"};
    const char f = Forma();
    // The form must be exactly one character from '1' to '5'; "12" adds no tag. The range test
    // comes first because it also proves that slot 1 is filled before its second character is
    // read.
    if (f >= '1' && f <= '5' && !(CampoPreenchido(1)[1])) e.P("IPAG:").P(codigos[f - '0']).Fim();
    e.Tag("ID_FAT:", 315);
    return Envia(e, "9900", TextoMensagem(117));
}

// The discount must leave a total above 0.
int32_t ValidaAbatimentoOrbitallCB(PassoFluxo* passo) {
    if (const int32_t r = ValidaValorDesconto(passo); r != RET_PROXIMO) return r;
    // Repeats the sum of ExecutaPagamentoOrbitallCB, so a discount that would end there in -41 is
    // refused while it can still be typed again. The two expressions must stay equal.
    if (ValorSlot(33) + ValorSlot(34) - ValorSlot(35) > 0) return RET_PROXIMO;
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(244), nullptr);
    return RET_REPETE;
}

// The minimum size of the calling step is used as a parameter: 0 turns the amount question on,
// anything else turns it off, and so does a null step.
int32_t DefineColetaValorValidataCB(PassoFluxo* passo) {
    coletaValorValidata = passo && passo->TamanhoMinimo == 0 ? 1 : 0;
    return RET_PROXIMO;
}
int32_t Funcao705(PassoFluxo*) {
    DefineCodigoFuncaoAtual(705);
    return RET_PROXIMO;
}

// The amount goes to slot 0 with a minimum of 0 and a maximum of 13 characters, so it may be left
// empty.
constexpr PassoFluxo Valor() {
    return Coleta(170, 0, 601, 0, 13, nullptr, nullptr);
}
// Carries the network code inside the step, where SelecionaRedeValor finds it. Flows that later
// ask ObtemCodigoTransacao for the network need this step first.
constexpr PassoFluxo Rede(int32_t codigo) {
    return Registro(PASSO_CHAMADA, 0, 0, 0, 0, 0, codigo, nullptr, SelecionaRedeValor, nullptr);
}

// The card-entry menu at index b of table t: read (label 9) or typed, then index b+9 (b+10
// with the expiry step).
#define CARTAO(t, b, fecho)                                                                        \
    Menu(157, 0, nullptr, 1, 1), Opcao(145, 30, 1, nullptr, nullptr, &t[(b) + 5]),                 \
        Opcao(108, 29, 2, nullptr, nullptr, &t[(b) + 8]), FimMenu(), Final(fecho), Rotulo(9),      \
        Coleta(0, 7, -1, 0, 39, nullptr, nullptr), Desvio(&t[(b) + 9]),                            \
        Coleta(114, 14, 512, 13, 19, nullptr, nullptr)
// Takes ten records, one more than CARTAO. A read card jumps to b+10, past the expiry at b+9, so
// only a typed card fills slot 15.
#define CARTAO_VALIDADE(t, b, fecho)                                                               \
    Menu(157, 0, nullptr, 1, 1), Opcao(145, 30, 1, nullptr, nullptr, &t[(b) + 5]),                 \
        Opcao(108, 29, 2, nullptr, nullptr, &t[(b) + 8]), FimMenu(), Final(fecho), Rotulo(9),      \
        Coleta(0, 7, -1, 0, 39, nullptr, nullptr), Desvio(&t[(b) + 10]),                           \
        Coleta(114, 14, 512, 13, 19, nullptr, nullptr),                                            \
        Coleta(79, 15, 513, 4, 4, nullptr, ValidaValidade)
// Takes four records. Neither option has a function or a target, so both continue with the record
// after FimMenu, and slot 1 keeps the choice.
#define DINHEIRO_CHEQUE()                                                                          \
    Registro(PASSO_MENU, 4, 1, 731, 0, 0, -1, nullptr, nullptr, nullptr),                          \
        Opcao(118, 3009, 1, nullptr, nullptr, nullptr),                                            \
        Opcao(5633, 3010, 2, nullptr, nullptr, nullptr), FimMenu()

// The two possible endings placed right after the options of a card menu, at b+4. Both options
// jump over them.
constexpr FuncaoPasso kNaoAceito = ExibeCartaoNaoAceito;
constexpr FuncaoPasso kNaoHabilitada = ExibeTrnNaoHabilitada;

// Jumps are addresses of records by position. Adding or removing a record shifts the ones after
// it, so the base given to the card macros, the targets and the numbers in the margin must be
// changed together.
extern PassoFluxo centralCard[], portalCard[], parati[], ediguay[], orbitall[], cooperCred[],
    validata[], panamericano[], bancoIbi[], sigaCred[], hotCard[], sisCred[], condor[], upSight[],
    sysdata[], generico[], fatura[];

// The card menu fills records 1 to 9, so a read card lands on record 10, the form, just where a
// typed card arrives by going on.
PassoFluxo centralCard[] = {Valor(), CARTAO(centralCard, 1, kNaoAceito),
                            Coleta(13139, 1, -1, 1, 1, nullptr, nullptr),
                            Final(ExecutaPagamentoCentralCardCB)};
// Options 1 and 5 call the payment themselves and need nothing more. Option 2 has no function, so
// it continues to the cheque steps at 16 and 17 and pays at 18.
PassoFluxo portalCard[] = {
    /*  0 */ Valor(),
    /*  1 */ CARTAO(portalCard, 1, kNaoAceito),
    /* 10 */ Coleta(1346, 66, -1, 10, 10, nullptr, nullptr),
    /* 11 */ Registro(PASSO_MENU, 4, 1, 731, 0, 0, -1, nullptr, nullptr, nullptr),
    /* 12 */ Opcao(118, 3009, 1, nullptr, ExecutaPagamentoPortalCardCB, nullptr),
    /* 13 */ Opcao(5633, 3010, 2, nullptr, nullptr, nullptr),
    /* 14 */ Opcao(116, 3013, 5, nullptr, ExecutaPagamentoPortalCardCB, nullptr),
    /* 15 */ FimMenu(),
    /* 16 */ Coleta(1291, 74, 626, 3, 3, nullptr, nullptr),
    /* 17 */ Coleta(5646, 76, 638, 1, 7, nullptr, nullptr),
    /* 18 */ Final(ExecutaPagamentoPortalCardCB)};
PassoFluxo parati[] = {Valor(), CARTAO(parati, 1, kNaoAceito), Final(ExecutaPagamentoParatiCB)};
PassoFluxo ediguay[] = {Valor(), CARTAO(ediguay, 1, kNaoAceito), DINHEIRO_CHEQUE(),
                        Final(ExecutaPagamentoEdiguayCB)};
// Has no amount step, since the amount is calculated from slots 33, 34 and 35. The discount must
// stay after the other two, because its check reads them.
PassoFluxo orbitall[] = {CARTAO(orbitall, 0, kNaoAceito),
                         Coleta(1390, 33, 602, 0, 13, nullptr, ValidaValorOriginal),
                         Coleta(1383, 34, 603, 0, 13, nullptr, nullptr),
                         Coleta(1382, 35, 604, 0, 13, nullptr, ValidaAbatimentoOrbitallCB),
                         Coleta(1319, 31, 600, 0, 8, nullptr, ValidaDataVencimentoPagamento),
                         Final(ExecutaPagamentoOrbitallCB)};
PassoFluxo cooperCred[] = {Valor(), CARTAO_VALIDADE(cooperCred, 1, kNaoAceito), DINHEIRO_CHEQUE(),
                           Final(ExecutaPagamentoCooperCredCB)};
// The three options lead to the card (9), slot 5 (7) or slot 303 (19), and each branch has its own
// closing step so that it does not run into the next one.
PassoFluxo validata[] = {
    /*  0 */ Registro(PASSO_CHAMADA, 0, 0, 0, 0, 0, -1, nullptr, DefineColetaValorValidataCB,
                      nullptr),
    /*  1 */ Coleta(170, 0, 601, 0, 13, &coletaValorValidata, nullptr),
    /*  2 */ Menu(14338, 0, nullptr),
    /*  3 */ Opcao(36, 0, 1, nullptr, nullptr, &validata[9]),
    /*  4 */ Opcao(68, 0, 2, nullptr, nullptr, &validata[7]),
    /*  5 */ Opcao(14339, 0, 3, nullptr, nullptr, &validata[19]),
    /*  6 */ FimMenu(),
    /*  7 */ Coleta(69, 5, 502, 11, 11, nullptr, nullptr),
    /*  8 */ Final(ExecutaPagamentoValidataCB),
    /*  9 */ CARTAO(validata, 9, kNaoAceito),
    /* 18 */ Final(ExecutaPagamentoValidataCB),
    /* 19 */ Coleta(69, 303, 2082, 1, 20, nullptr, nullptr),
    /* 20 */ Final(ExecutaPagamentoValidataCB)};
// The 1 in the fifth position is the minimum size, which turns the amount question off. The jump
// enters validata at record 1, because record 0 would turn it on again.
PassoFluxo validataConsulta[] = {
    Registro(PASSO_CHAMADA, 0, 0, 0, 1, 0, -1, nullptr, DefineColetaValorValidataCB, nullptr),
    Desvio(&validata[1])};
PassoFluxo panamericano[] = {
    /*  0 */ Valor(),
    /*  1 */ CARTAO(panamericano, 1, kNaoHabilitada),
    /* 10 */ Registro(PASSO_MENU, 4, 1, 731, 0, 0, -1, nullptr, nullptr, nullptr),
    /* 11 */ Opcao(118, 3009, 1, nullptr, ExecutaPagamentoPanamericanoCB, nullptr),
    /* 12 */ Opcao(5633, 3010, 2, nullptr, nullptr, nullptr),
    /* 13 */ Opcao(148, 3013, 5, nullptr, ExecutaPagamentoPanamericanoCB, nullptr),
    /* 14 */ FimMenu(),
    /* 15 */ Coleta(1291, 74, 626, 1, 4, nullptr, nullptr),
    /* 16 */ Coleta(1290, 123, 627, 1, 4, nullptr, nullptr),
    /* 17 */ Coleta(1304, 75, 629, 1, 10, nullptr, nullptr),
    /* 18 */ Coleta(5646, 76, 638, 1, 6, nullptr, nullptr),
    /* 19 */ Final(ExecutaPagamentoPanamericanoCB)};
// The amount is asked last here: the read card, the typed number and the bar code all meet at
// record 12. The bar code gets there by simply going on from record 11.
PassoFluxo bancoIbi[] = {
    /*  0 */ Menu(12887, 0, nullptr),
    /*  1 */ Opcao(204, 30, 1, nullptr, nullptr, &bancoIbi[6]),
    /*  2 */ Opcao(203, 29, 2, nullptr, nullptr, &bancoIbi[9]),
    /*  3 */ Opcao(1292, 3168, 3, nullptr, nullptr, &bancoIbi[11]),
    /*  4 */ FimMenu(),
    /*  5 */ Final(kNaoHabilitada),
    /*  6 */ Rotulo(9),
    /*  7 */ Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    /*  8 */ Desvio(&bancoIbi[12]),
    /*  9 */ Coleta(114, 14, 512, 16, 16, nullptr, nullptr),
    /* 10 */ Desvio(&bancoIbi[12]),
    /* 11 */ Coleta(191, 30, -1, 35, 50, nullptr, nullptr),
    /* 12 */ Valor(),
    /* 13 */ Final(ExecutaPagamentoBancoIbiCB)};
PassoFluxo sigaCred[] = {
    /*  0 */ Valor(),
    /*  1 */ CARTAO(sigaCred, 1, kNaoHabilitada),
    /* 10 */ Menu(13907, 0, nullptr),
    /* 11 */ Opcao(1357, 3032, 1, nullptr, nullptr, &sigaCred[15]),
    /* 12 */ Opcao(1356, 3033, 2, nullptr, nullptr, &sigaCred[17]),
    /* 13 */ FimMenu(),
    /* 14 */ Final(kNaoHabilitada),
    /* 15 */ Coleta(1348, 159, 639, 1, 8, nullptr, nullptr),
    /* 16 */ Final(ExecutaPagamentoFaturaSigaCredCB),
    /* 17 */ Coleta(1347, 160, 640, 1, 8, nullptr, nullptr),
    /* 18 */ Final(ExecutaPagamentoConvenioSigaCredCB)};
PassoFluxo hotCard[] = {Valor(),
                        CARTAO_VALIDADE(hotCard, 1, kNaoHabilitada),
                        Coleta(21, 26, 515, 8, 8, nullptr, ValidaDataVencimentoPagamento),
                        Coleta(14081, 334, 2125, 1, 2, nullptr, nullptr),
                        Coleta(20819, 335, 2126, 6, 6, nullptr, nullptr),
                        Final(ExecutaPagamentoHotCardCB)};
// The network step comes first, so the card menu starts at 2 instead of 1 and its base argument
// must say so.
PassoFluxo sisCred[] = {Rede(132), Valor(), CARTAO(sisCred, 2, kNaoHabilitada),
                        Final(ExecutaPagamentoSisCredCB)};
PassoFluxo condor[] = {Valor(), CARTAO_VALIDADE(condor, 1, kNaoHabilitada),
                       Final(ExecutaPagamentoCondorCB)};
PassoFluxo upSight[] = {Valor(), CARTAO_VALIDADE(upSight, 1, kNaoAceito),
                        Final(ExecutaPagamentoUpSightCB)};
PassoFluxo sysdata[] = {Rede(70), Valor(), CARTAO_VALIDADE(sysdata, 2, kNaoHabilitada),
                        Coleta(17667, 1, 731, 1, 1, nullptr, nullptr),
                        Final(ExecutaPagamentoSysdataCB)};

// The generic issuers' common steps after the card, by the network the option chose.
int32_t DesviaRedeGenerica(PassoFluxo* passo);
// Record 0 chooses the rest: network 141 asks for slot 315 first, network 193 asks for the payment
// form, and the others go straight on to the payment at record 1.
PassoFluxo genericoFim[] = {
    /* 0 */ ChamadaDesvio(DesviaRedeGenerica, nullptr),
    /* 1 */ Final(ExecutaPagamentoPrivateLabelCB),
    /* 2 */ Coleta(325, 315, 2089, 1, 10, nullptr, nullptr),
    /* 3 */ Final(ExecutaPagamentoPrivateLabelCB),
    /* 4 */ Registro(PASSO_MENU, 4, 1, 731, 0, 0, -1, nullptr, nullptr, nullptr),
    /* 5 */ Opcao(118, 3009, 1, nullptr, nullptr, &genericoFim[11]),
    /* 6 */ Opcao(5633, 3010, 2, nullptr, nullptr, &genericoFim[11]),
    /* 7 */ Opcao(9, 3012, 3, nullptr, nullptr, &genericoFim[11]),
    /* 8 */ Opcao(8, 3011, 4, nullptr, nullptr, &genericoFim[11]),
    /* 9 */ Opcao(116, 3013, 5, nullptr, nullptr, &genericoFim[11]),
    /* 10 */ FimMenu(),
    /* 11 */ Final(ExecutaPagamentoPrivateLabelCB)};
// Writes the target into the step itself, so the table cannot be constant. Proximo is set again
// before each RET_DESVIA, so that return never relies on a target left by an earlier transaction.
int32_t DesviaRedeGenerica(PassoFluxo* passo) {
    const int32_t rede = ObtemCodigoTransacao();
    if (rede == 141)
        passo->Proximo = &genericoFim[2];
    else if (rede == 193)
        passo->Proximo = &genericoFim[4];
    else
        return RET_PROXIMO;
    return RET_DESVIA;
}
PassoFluxo generico[] = {Valor(), CARTAO(generico, 1, kNaoHabilitada), Desvio(genericoFim)};
// Has no Rede step of its own. The card is checked by ExecutaConsultaTransacao in both branches,
// and only after that does genericoFim look at the transaction code.
PassoFluxo fatura[] = {
    /*  0 */ Chamada(Funcao705),
    /*  1 */ Valor(),
    /*  2 */ Menu(157, 0, nullptr, 1, 1),
    /*  3 */ Opcao(145, 30, 1, nullptr, nullptr, &fatura[7]),
    /*  4 */ Opcao(108, 29, 2, nullptr, nullptr, &fatura[10]),
    /*  5 */ FimMenu(),
    /*  6 */ Final(kNaoHabilitada),
    /*  7 */ Rotulo(9),
    /*  8 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao),
    /*  9 */ Desvio(genericoFim),
    /* 10 */ Coleta(114, 14, 512, 13, 19, nullptr, ExecutaConsultaTransacao),
    /* 11 */ Desvio(genericoFim)};

// ---- Cancellations ----

const char* EntradaCancelamento(int32_t rede) {
    // Networks 38, 78 and 122 take the same "0"/"1" entry kind here as in their payments, so the
    // two operations have to be changed together.
    return Entrada(rede == 38 || rede == 78 || rede == 122);
}

// Follows the same -100 rule as Envia. The reply length is received in a local only because the
// call takes a place for it; it is not used afterwards.
int32_t EnviaCancelamento(const EscritorCampos& e, const char* subcodigo) {
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(110, 3, 65, e.Palavra(), e.Tamanho(), &tamanho, subcodigo, "9900",
                                TextoMensagem(1446), nullptr);
}

// Network, ADM, network, amount, entry kind and card; the issuer's fields; document, date.
int32_t Cancelamento(int32_t rede, int32_t extra, const char* subcodigo = "03") {
    // A positive extra is the slot to add after the card, a negative one adds an empty field, and
    // 0 adds nothing. So (78, 66) sends slot 66, and (174, -1) leaves a blank position before the
    // document and date.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, rede, Digitos(28));
    // Network 115 identifies the invoice by bar code under the same rule as its payment, so both
    // places must agree on the kind and on the two characters left out.
    if (rede == 115 && !CampoPreenchido(7) && !CampoPreenchido(14)) {
        const std::string barras = CampoOuVazio(ObtemCampo(30));
        e.Texto(!barras.empty() && barras[0] == '1' ? "3" : "4")
            .Texto(barras.size() > 2 ? barras.c_str() + 2 : "");
    } else {
        e.Texto(EntradaCancelamento(rede)).Cartao();
    }
    if (extra > 0) e.Campo(extra);
    if (extra < 0) e.Texto("");
    e.Campo(13).Campo(26);
    return EnviaCancelamento(e, subcodigo);
}

int32_t ExecutaCancelamentoCentralCardCB(PassoFluxo*) {
    return Cancelamento(38, 0);
}
int32_t ExecutaCancelamentoPortalCardCB(PassoFluxo*) {
    return Cancelamento(78, 66);
}
int32_t ExecutaCancelamentoOrbitallCB(PassoFluxo*) {
    return Cancelamento(160, 0);
}
int32_t ExecutaCancelamentoCooperCredCB(PassoFluxo*) {
    return Cancelamento(45, 0);
}
int32_t ExecutaCancelamentoEdiguayCB(PassoFluxo*) {
    return Cancelamento(27, 0);
}
int32_t ExecutaCancelamentoSisCredCB(PassoFluxo*) {
    return Cancelamento(132, 0);
}
int32_t ExecutaCancelamentoCondorCB(PassoFluxo*) {
    return Cancelamento(174, -1, "00");
}
int32_t ExecutaCancelamentoBancoIbiCB(PassoFluxo*) {
    return Cancelamento(115, 0, "00");
}
int32_t ExecutaCancelamentoUpSightCB(PassoFluxo*) {
    return Cancelamento(182, 0);
}
int32_t ExecutaCancelamentoPanamericanoCB(PassoFluxo*) {
    return Cancelamento(122, 0);
}
int32_t ExecutaCancelamentoHotCardCB(PassoFluxo*) {
    return Cancelamento(121, 0);
}
// One closing function serves all the generic networks, so the number comes from the transaction
// code selected by the head of each flow.
int32_t ExecutaCancelamentoPrivateLabelCB(PassoFluxo*) {
    return Cancelamento(ObtemCodigoTransacao(), 0);
}
int32_t ExecutaCancelamentoSigaCredCB(int32_t fatura) {
    // The invoice fits the common layout with slot 159 as the extra field. The agreement is built
    // separately, because its kind is the fixed "3" however the card was entered.
    if (fatura) return Cancelamento(124, 159);
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabeca(e, 124, Digitos(28));
    e.Texto("3").Cartao().Campo(160).Campo(13).Campo(26);
    return EnviaCancelamento(e, "03");
}
int32_t ExecutaCancelamentoFaturaSigaCredCB(PassoFluxo*) {
    return ExecutaCancelamentoSigaCredCB(1);
}
int32_t ExecutaCancelamentoConvenioSigaCredCB(PassoFluxo*) {
    return ExecutaCancelamentoSigaCredCB(0);
}

// The amount to cancel has its own slot, 28, which Cancelamento reads. Slot 0 belongs to payments.
constexpr PassoFluxo ValorCancelado() {
    return Coleta(167, 28, 146, 0, 13, nullptr, nullptr);
}
constexpr PassoFluxo DocumentoCancelado(uint16_t minimo = 0) {
    return Coleta(86, 13, 516, minimo, 14, nullptr, nullptr);
}
// The same number serves as minimum and maximum, so the date must have exactly that many
// characters: 8 by default, 4 for HotCard.
constexpr PassoFluxo DataCancelada(uint16_t tamanho = 8, FuncaoPasso valida = nullptr) {
    return Coleta(21, 26, 515, tamanho, tamanho, nullptr, valida);
}
// The entry menu of Banco Ibi and Condor (9 records, like the card-entry menu).
#define ENTRADA_IBI(t, b, fecho)                                                                   \
    Menu(12887, 0, nullptr), Opcao(204, 30, 1, nullptr, nullptr, &t[(b) + 5]),                     \
        Opcao(203, 29, 2, nullptr, nullptr, &t[(b) + 8]), FimMenu(), Final(fecho), Rotulo(9),      \
        Coleta(0, 7, -1, 0, 39, nullptr, nullptr), Desvio(&t[(b) + 9]),                            \
        Coleta(114, 14, 512, 16, 16, nullptr, nullptr)
// The common cancellation: amount at 0, card at 1 to 9, document at 10, date at 11, sending at 12.
// The base 1 given to CARTAO depends on the amount being a single record.
#define CANCELAMENTO(nome, fecho, fim)                                                             \
    extern PassoFluxo nome[];                                                                      \
    PassoFluxo nome[] = {ValorCancelado(), CARTAO(nome, 1, fecho), DocumentoCancelado(),           \
                         DataCancelada(), Final(fim)}
CANCELAMENTO(cCentralCard, kNaoAceito, ExecutaCancelamentoCentralCardCB);
CANCELAMENTO(cEdiguay, kNaoAceito, ExecutaCancelamentoEdiguayCB);
CANCELAMENTO(cOrbitall, kNaoAceito, ExecutaCancelamentoOrbitallCB);
CANCELAMENTO(cCooperCred, kNaoAceito, ExecutaCancelamentoCooperCredCB);
CANCELAMENTO(cPanamericano, kNaoHabilitada, ExecutaCancelamentoPanamericanoCB);
CANCELAMENTO(cSisCred, kNaoHabilitada, ExecutaCancelamentoSisCredCB);
CANCELAMENTO(cUpSight, kNaoHabilitada, ExecutaCancelamentoUpSightCB);
#undef CANCELAMENTO

extern PassoFluxo cBancoIbi[], cCondor[], cPortalCard[], cSigaCred[], cHotCard[], cGenerico[];
// ENTRADA_IBI takes as many records as CARTAO, so the document is still at 10, but a typed number
// must have exactly 16 characters instead of 13 to 19.
PassoFluxo cBancoIbi[] = {ValorCancelado(), ENTRADA_IBI(cBancoIbi, 1, kNaoAceito),
                          DocumentoCancelado(), DataCancelada(),
                          Final(ExecutaCancelamentoBancoIbiCB)};
PassoFluxo cCondor[] = {ValorCancelado(), ENTRADA_IBI(cCondor, 1, kNaoHabilitada),
                        DocumentoCancelado(), DataCancelada(), Final(ExecutaCancelamentoCondorCB)};
// Slot 66 is asked right after the card because the cancellation sends it as its extra field.
PassoFluxo cPortalCard[] = {ValorCancelado(),
                            CARTAO(cPortalCard, 1, kNaoAceito),
                            Coleta(1346, 66, -1, 10, 10, nullptr, nullptr),
                            DocumentoCancelado(),
                            DataCancelada(),
                            Final(ExecutaCancelamentoPortalCardCB)};
PassoFluxo cHotCard[] = {ValorCancelado(), CARTAO(cHotCard, 1, kNaoHabilitada),
                         DocumentoCancelado(6), DataCancelada(4),
                         Final(ExecutaCancelamentoHotCardCB)};
// The document and date come before the menu so that both branches share them; after it, each
// branch collects its own number and closes separately.
PassoFluxo cSigaCred[] = {
    /*  0 */ ValorCancelado(),
    /*  1 */ CARTAO(cSigaCred, 1, kNaoHabilitada),
    /* 10 */ DocumentoCancelado(),
    /* 11 */ DataCancelada(),
    /* 12 */ Menu(13907, 0, nullptr),
    /* 13 */ Opcao(1357, 3032, 1, nullptr, nullptr, &cSigaCred[17]),
    /* 14 */ Opcao(1356, 3033, 2, nullptr, nullptr, &cSigaCred[19]),
    /* 15 */ FimMenu(),
    /* 16 */ Final(kNaoHabilitada),
    /* 17 */ Coleta(1348, 159, 639, 1, 8, nullptr, nullptr),
    /* 18 */ Final(ExecutaCancelamentoFaturaSigaCredCB),
    /* 19 */ Coleta(1347, 160, 640, 1, 8, nullptr, nullptr),
    /* 20 */ Final(ExecutaCancelamentoConvenioSigaCredCB)};
// Unlike the common cancellation, this one requires at least one character in the document and has
// the date checked by ValidaDataTransacao.
PassoFluxo cGenerico[] = {ValorCancelado(), CARTAO(cGenerico, 1, kNaoHabilitada),
                          DocumentoCancelado(1), DataCancelada(8, ValidaDataTransacao),
                          Final(ExecutaCancelamentoPrivateLabelCB)};
// Each head selects its network and then enters the one shared table. The order matters, because
// the closing function learns the network only from that selection.
#define GENERICO(nome, rede) PassoFluxo nome[] = {Rede(rede), Desvio(cGenerico)}
GENERICO(cUseCred, 109);
GENERICO(cRedeMar, 183);
GENERICO(cQualita, 141);
GENERICO(cICards, 161);
GENERICO(cNeus, 186);
GENERICO(cFoxWin, 133);
GENERICO(cQualicard, 138);
GENERICO(cAlgorix, 193);
// Sysdata has its own payment table but is cancelled through the generic one.
GENERICO(cSysdata, 70);
#undef GENERICO

#undef ENTRADA_IBI
#undef CARTAO
#undef CARTAO_VALIDADE
#undef DINHEIRO_CHEQUE

// The generic options' heads: their network, then the generic flow.
#define GENERICO(nome, rede) PassoFluxo nome[] = {Rede(rede), Desvio(generico)}
GENERICO(useCred, 109);
GENERICO(redeMar, 183);
GENERICO(qualita, 141);
GENERICO(iCards, 161);
GENERICO(neus, 186);
GENERICO(foxWin, 133);
GENERICO(qualicard, 138);
GENERICO(oboe, 118);
GENERICO(aVista, 192);
GENERICO(algorix, 193);
GENERICO(tricard, 52);
#undef GENERICO

// Ties an option to its flow and its switch. The switch is a pointer to member, not an address, so
// it is applied to the settings only when somebody asks for it.
struct OpcaoFatura {
    int32_t opcao;
    PassoFluxo* fluxo;
    int32_t RedesHabilitadas::*habilitacao; // nullptr: always
};
// Option numbers must be unique, since the search stops at the first match; the order of the rows
// is free, as 83 shows. A payment and its cancellation share one switch, as 17 and 55 do, so one
// setting governs both.
const OpcaoFatura kOpcoes[] = {
    {16, fatura, nullptr},
    {17, centralCard, &RedesHabilitadas::HabilitaRedeCentralCard},
    {18, bancoIbi, &RedesHabilitadas::HabilitaRedeBancoIbi},
    {19, portalCard, &RedesHabilitadas::HabilitaRedePortalCard},
    {22, parati, &RedesHabilitadas::HabilitaRedeParati},
    {23, ediguay, &RedesHabilitadas::HabilitaRedeEdiguay},
    {24, orbitall, &RedesHabilitadas::HabilitaRedeOrbitall},
    {25, cooperCred, &RedesHabilitadas::HabilitaRedeCooperCred},
    {26, validata, &RedesHabilitadas::HabilitaRedeValidata},
    {27, panamericano, &RedesHabilitadas::HabilitaRedeBancoPanamericano},
    {28, sigaCred, &RedesHabilitadas::HabilitaRedeSigaCred},
    {29, hotCard, &RedesHabilitadas::HabilitaRedeHotCard},
    {30, useCred, &RedesHabilitadas::HabilitaRedeUseCred},
    {31, redeMar, &RedesHabilitadas::HabilitaRedeMAR},
    {32, qualita, &RedesHabilitadas::HabilitaRedeSQCF},
    {33, iCards, &RedesHabilitadas::HabilitaRedeICards},
    {34, neus, &RedesHabilitadas::HabilitaRedeNeus},
    {35, foxWin, &RedesHabilitadas::HabilitaRedeFoxWinCards},
    {36, qualicard, &RedesHabilitadas::HabilitaRedeQualicard},
    {37, sisCred, &RedesHabilitadas::HabilitaRedeSisCred},
    {39, condor, &RedesHabilitadas::HabilitaRedeCondor},
    {40, upSight, &RedesHabilitadas::HabilitaRedeUpSight},
    {41, oboe, &RedesHabilitadas::HabilitaRedeOboe},
    {42, aVista, &RedesHabilitadas::HabilitaRedeAVista},
    {43, algorix, &RedesHabilitadas::HabilitaRedeAlgorix},
    {44, sysdata, &RedesHabilitadas::HabilitaRedeSysdata},
    {45, tricard, &RedesHabilitadas::HabilitaRedeTricard},
    {83, validataConsulta, &RedesHabilitadas::HabilitaRedeValidata},
    {55, cCentralCard, &RedesHabilitadas::HabilitaRedeCentralCard},
    {56, cBancoIbi, &RedesHabilitadas::HabilitaRedeBancoIbi},
    {57, cPortalCard, &RedesHabilitadas::HabilitaRedePortalCard},
    {60, cEdiguay, &RedesHabilitadas::HabilitaRedeEdiguay},
    {61, cOrbitall, &RedesHabilitadas::HabilitaRedeOrbitall},
    {62, cCooperCred, &RedesHabilitadas::HabilitaRedeCooperCred},
    {63, cPanamericano, &RedesHabilitadas::HabilitaRedeBancoPanamericano},
    {64, cSigaCred, &RedesHabilitadas::HabilitaRedeSigaCred},
    {65, cHotCard, &RedesHabilitadas::HabilitaRedeHotCard},
    {66, cUseCred, &RedesHabilitadas::HabilitaRedeUseCred},
    {67, cRedeMar, &RedesHabilitadas::HabilitaRedeMAR},
    {68, cQualita, &RedesHabilitadas::HabilitaRedeSQCF},
    {69, cICards, &RedesHabilitadas::HabilitaRedeICards},
    {70, cNeus, &RedesHabilitadas::HabilitaRedeNeus},
    {71, cFoxWin, &RedesHabilitadas::HabilitaRedeFoxWinCards},
    {72, cQualicard, &RedesHabilitadas::HabilitaRedeQualicard},
    {73, cSisCred, &RedesHabilitadas::HabilitaRedeSisCred},
    {75, cCondor, &RedesHabilitadas::HabilitaRedeCondor},
    {76, cUpSight, &RedesHabilitadas::HabilitaRedeUpSight},
    {77, cAlgorix, &RedesHabilitadas::HabilitaRedeAlgorix},
    {78, cSysdata, &RedesHabilitadas::HabilitaRedeSysdata},
};

const OpcaoFatura* Busca(int32_t opcao) {
    for (const OpcaoFatura& o : kOpcoes)
        if (o.opcao == opcao) return &o;
    return nullptr;
}

} // namespace

// Gives the table itself, not a copy. It has static storage, so the caller must not free it, and a
// change made to a record stays for later transactions. An unknown option gives nullptr.
PassoFluxo* FluxoFaturaPrivadaCB(int32_t opcao) {
    const OpcaoFatura* o = Busca(opcao);
    return o ? o->fluxo : nullptr;
}

// Gives the address of the live setting, so writing through it changes the configuration. Null has
// two meanings: option 16 has no switch and counts as enabled, while an unknown option has no row
// at all. FluxoFaturaPrivadaCB tells them apart, being null only for the second.
int32_t* HabilitacaoFaturaPrivadaCB(int32_t opcao) {
    const OpcaoFatura* o = Busca(opcao);
    return o && o->habilitacao ? &(R().*(o->habilitacao)) : nullptr;
}
