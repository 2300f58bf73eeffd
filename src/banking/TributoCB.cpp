/*
 * Pays DARF and GPS tax documents and reverses such payments through step tables. A payment flow
 * queries the parameters, collects the document into field slots, has the summed total confirmed
 * into slot 32 and jumps to the payment-form table of its document. That table ends in a Paga
 * instance, which ties the document to a subcode, and PagaTributo builds the request from the
 * slots. The total therefore has to be confirmed before any form is chosen. The reversal flows
 * collect fewer slots, choose their form in place and end in EstornaTributo.
 */
#include "banking/TributoCB.h"

#include "banking/CB.h"
#include "banking/ContaCB.h"
#include "banking/ParametrosCB.h"
#include "engine/PassoSenha.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "engine/Validadores.h"
#include "foundation/FuncoesString.h"
#include "foundation/NumerosDatas.h"
#include "messages/CartaoCapturado.h"
#include "messages/EscritorCampos.h"
#include "messages/ServicosModulosMensagens.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace fluxo;

constexpr int32_t kRotuloCartao = 9;
// Counts significant digits only; leading zeros do not use it up.
constexpr int32_t kMaximoDigitosValor = 12;

// Chooses which block of document fields goes into the request; the payment form is told
// separately by the subcode.
enum class Documento { DarfSimples, DarfPreto, Gps };

void Mostra(int32_t comando, const char* texto) {
    ColetaCampo(comando, -1, 0, 0, texto, nullptr);
}

// Callers pass the result straight to strlen and to string constructors, so it has to be a string
// and never null.
const char* TextoCampo(int32_t slot) {
    return CampoOuVazio(ObtemCampo(slot));
}

// An amount slot: digits only, at most twelve of them (an empty optional one passes).
int32_t ValidaValorTributoCB(PassoFluxo* passo) {
    const char* t = TextoCampo(passo ? passo->IndiceCampo : 0);
    const std::size_t n = std::strlen(t);
    // Each character is tested, so a single non-digit refuses the amount. An empty text passes
    // here; the step's minimum length decides whether the amount may be left out.
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i)
        ok = ok && t[i] >= '0' && t[i] <= '9';
    // Counting starts at the first character that is not zero: "0000000000150" has 13 characters
    // but only 3 significant ones, so it passes.
    std::size_t significativos = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (significativos || t[i] != '0') ++significativos;
    if (ok && significativos <= kMaximoDigitosValor) return RET_PROXIMO;
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(2));
    return RET_REPETE;
}

// A DDMMAAAA date of the calendar.
int32_t ValidaDataTributoCB(PassoFluxo* passo) {
    const char* t = TextoCampo(passo ? passo->IndiceCampo : 0);
    char aaaammdd[16] = {};
    // Only eight characters are converted; another length leaves the buffer empty, and that empty
    // text goes to the calendar check.
    if (std::strlen(t) == 8) ConverteDataDDMMAAAAParaAAAAMMDD(aaaammdd, t);
    if (ValidaDataAAAAMMDD(aaaammdd)) return RET_PROXIMO;
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(75));
    return RET_REPETE;
}

// A negative result counts as zero, so such a slot cannot lower the total.
int64_t ValorSlot(int32_t slot) {
    const int64_t v = ValorCentavosCB(TextoCampo(slot));
    return v < 0 ? 0 : v;
}

// The sum confirmed into slot 32: RET_PROXIMO; back asks the last amount again.
int32_t ConfirmaTotal(int64_t total) {
    switch (ConfirmaValorTotalCB(total)) {
    case RespostaConfirmacaoCB::Sim:
        // Slot 32 is what PagaTributo later reads and sends, so it is written only after a yes. A
        // no and a failed question both end in -2.
        return ArmazenaCampo(32, DecimalCB(total).c_str()) == 0 ? RET_PROXIMO : -4;
    case RespostaConfirmacaoCB::Volta:
        return RET_VOLTA_1;
    default:
        return -2;
    }
}

int32_t CalculaTotalDarfCB(PassoFluxo*) {
    // Sums in whole cents, so nothing is rounded: 10000, 500 and 75 give 10575.
    return ConfirmaTotal(ValorSlot(171) + ValorSlot(172) + ValorSlot(173));
}

int32_t CalculaTotalGpsCB(PassoFluxo*) {
    // The GPS has two amount slots of its own but shares slot 173 with the DARF.
    return ConfirmaTotal(ValorSlot(178) + ValorSlot(179) + ValorSlot(173));
}

std::string AAAAMMDD(int32_t slot) {
    return VencimentoAAAAMMDD(TextoCampo(slot));
}

// A slot reduced to its digits without leading zeros, or an empty field when never filled.
void ValorOpcional(EscritorCampos& e, int32_t slot) {
    // An empty field is still written in the slot's place, so that the fields after it keep their
    // positions in the request.
    if (CampoPreenchido(slot))
        e.CampoDigitos(slot);
    else
        e.Texto("");
}

// One cash subcode for each of the three documents. The cheque subcodes 25, 21 and 29 match
// neither this test nor the card one, so they get no extra steps.
bool EmDinheiro(const char* subcodigo) {
    return !std::strcmp(subcodigo, "24") || !std::strcmp(subcodigo, "20") ||
           !std::strcmp(subcodigo, "28");
}
// The card subcodes are the ones whose request carries the card, account type and PIN fields.
bool ComCartao(const char* subcodigo) {
    return !std::strcmp(subcodigo, "26") || !std::strcmp(subcodigo, "22") ||
           !std::strcmp(subcodigo, "30");
}

// The cheque's capture kind and data; a typed CMC7 (kind '1') goes as its digits.
void EscreveCheque(EscritorCampos& e) {
    // The slot holds a kind character, one separator and then the data. When it was never filled,
    // no field is written at all.
    const char* cheque = CampoPreenchido(3);
    if (!cheque) return;
    const char tipo = cheque[0];
    // Kinds 0 and 1 change places in the request, and any other kind is sent as "2".
    e.Texto(tipo == '0' ? "1" : tipo == '1' ? "0" : "2");
    const char* dados = std::strlen(cheque) > 2 ? cheque + 2 : "";
    std::string digitos;
    for (const char* p = dados; *p; ++p)
        if (tipo != '1' || (*p >= '0' && *p <= '9')) digitos += *p;
    e.Texto(digitos.c_str());
}

// The order matters: payer's documents, request, cash and change, then sending. Each failure
// before the send returns at once, so nothing has gone out by then.
int32_t PagaTributo(Documento documento, const char* subcodigo) {
    const int64_t total = ValorSlot(32);
    // The payer's documents are asked before the request is built in the buffer.
    if (EmDinheiro(subcodigo)) FormataIdentificacaoPagadorCB(total);
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(4);
    EscritorCampos e;
    EscreveCabecalhoCB(e, subcodigo);
    e.Texto("1");
    switch (documento) {
    case Documento::DarfSimples:
        // This document is collected with a 14-digit number and no person-type step, so "J" is
        // fixed and slot 122 is not read.
        e.Texto(AAAAMMDD(167).c_str()).Texto("J").Campo(5).Campo(168);
        e.CampoDigitos(169).CampoDigitos(170).CampoDigitos(171);
        ValorOpcional(e, 172);
        ValorOpcional(e, 173);
        break;
    case Documento::DarfPreto:
        // Here the person type was asked: a slot 122 that converts to 0 gives "F" and any other
        // number "J".
        e.Texto(AAAAMMDD(167).c_str())
            .Texto(ConverteTextoParaInt(TextoCampo(122)) == 0 ? "F" : "J")
            .Campo(5)
            .Campo(168)
            .Campo(174)
            .Texto(AAAAMMDD(31).c_str())
            .CampoDigitos(171);
        ValorOpcional(e, 172);
        ValorOpcional(e, 173);
        break;
    case Documento::Gps:
        // The GPS has its own identifying slots, and all three of its amounts may be left out, so
        // each goes through ValorOpcional.
        e.Campo(175).Campo(176).Campo(177);
        ValorOpcional(e, 178);
        ValorOpcional(e, 179);
        ValorOpcional(e, 173);
        break;
    }
    e.CampoDigitos(32);
    EscreveCheque(e);
    EscrevePagadorCB(e);
    uint16_t deslocamento = 0;
    if (ComCartao(subcodigo)) {
        e.Texto("1").Cartao();
        // Taken directly after the card is written and before the next field. It stays 0 for cash
        // and cheque, whose requests hold no card.
        deslocamento = e.Palavra();
        e.Campo(9).Campo(52).Tag("NSPIN:", 110).Tag("CHKSUM:", 112).Tag("CSEG:", 10);
    }
    e.Texto("VRS:001");
    // Tested before the cash question, so the operator is not asked to handle money for a request
    // that does not fit.
    if (e.Excedida()) return -100;
    if (EmDinheiro(subcodigo)) {
        if (const int32_t r = ColetaValorDinheiroTroco(total); r != RET_PROXIMO) return r;
    }
    // The server finds the card by position (header word 0); the record still hides it.
    const DeslocamentoCartaoRegistro mascara(deslocamento);
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(100, 0, kRequisicaoCB, 0, e.Tamanho(), &tamanho, "05", "9900",
                                TextoMensagem(117), TextoMensagem(117));
}

int32_t EstornaTributo(const char* subcodigo) {
    // The DARF reversal fills slot 5 and the GPS one slot 177. Slot 5 is tried first, and with
    // neither filled the step ends in -41 before a request is begun.
    const char* documento = CampoPreenchido(5) ? CampoPreenchido(5) : CampoPreenchido(177);
    if (!documento) return -41;
    const LimpezaRequisicaoNavro limpeza;
    DefineGrupoCB(4);
    EscritorCampos e;
    EscreveCabecalhoCB(e, subcodigo);
    e.CampoDigitos(28).Texto(documento).Campo(36);
    if (e.Excedida()) return -100;
    int32_t tamanho = 0;
    return EnviaRecebeTransacao(110, 0, kRequisicaoCB, 0, e.Tamanho(), &tamanho, "05", "9900",
                                TextoMensagem(117), nullptr);
}

// A step's function receives only the step, so the document and subcode are fixed as template
// arguments, one instance per table entry.
template <Documento D, const char* Subcodigo> int32_t Paga(PassoFluxo*) {
    return PagaTributo(D, Subcodigo);
}
template <const char* Subcodigo> int32_t Estorna(PassoFluxo*) {
    return EstornaTributo(Subcodigo);
}

// Named arrays, because a string literal cannot be a template argument while the address of a
// static array can.
constexpr char k24[] = "24", k25[] = "25", k26[] = "26", k20[] = "20", k21[] = "21", k22[] = "22",
               k28[] = "28", k29[] = "29", k30[] = "30", k48[] = "48", k49[] = "49";

int32_t NaoHabilitada(PassoFluxo*) {
    Mostra(CMD_MENSAGEM_ESPERA, TextoMensagem(164));
    return -3;
}

// Points into the array of enabled forms (0 cash, 1 cheque, 2 card). The menus keep the address,
// so values received later still take effect.
int32_t* FormaTributo(int32_t i) {
    return FormasTributoCB() + i;
}

// The payment-form menu and its cheque and card steps, for one document's three functions.
#define FORMAS_PAGAMENTO(tabela, dinheiro, cheque, cartao)                                         \
    PassoFluxo tabela[] = {                                                                        \
        /*  0 */ Menu(4, 1, nullptr),                                                              \
        /*  1 */ Opcao(118, 3009, 1, FormaTributo(0), dinheiro, nullptr),                          \
        /*  2 */ Opcao(5633, 3010, 2, FormaTributo(1), nullptr, &tabela[6]),                       \
        /*  3 */ Opcao(1466, 3367, 7, FormaTributo(2), nullptr, &tabela[8]),                       \
        /*  4 */ FimMenu(),                                                                        \
        /*  5 */ Final(NaoHabilitada),                                                             \
        /*  6 */ Coleta(5642, 3, 517, 25, 36, nullptr, nullptr),                                   \
        /*  7 */ Final(cheque),                                                                    \
        /*  8 */ Chamada(IniciaOperacaoDebitoCB),                                                   \
        /*  9 */ Menu(241, 52, nullptr),                                                           \
        /* 10 */ Opcao(321, 79, 1, nullptr, nullptr, &tabela[14]),                                 \
        /* 11 */ Opcao(322, 80, 2, nullptr, nullptr, &tabela[14]),                                 \
        /* 12 */ FimMenu(),                                                                        \
        /* 13 */ Final(NaoHabilitada),                                                             \
        /* 14 */ Rotulo(kRotuloCartao),                                                            \
        /* 15 */ Coleta(0, 7, -1, 0, 39, nullptr, nullptr), /* 16 */                               \
        Coleta(89, 11, -1, 4, 4, HabilitacaoCapacidade(Capacidade::DigitosFinais),                 \
               ValidaFinalCartao), /* 17 */                                                        \
        Coleta(56, 10, 514, 1, 5, HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca),     \
               ValidaCodigoSeguranca), /* 18 */                                                    \
        Registro(PASSO_COLETA_FUNCAO, 0, 9, MSG_ID_SENHA, 0, 6, 1, nullptr, ExecutaPassoSenha,     \
                 nullptr),                                                                         \
        /* 19 */ Coleta(0, 110, -1, 0, 16, nullptr, nullptr),                                      \
        /* 20 */ Final(cartao),                                                                    \
    }

// Each expansion is a table of 21 steps whose jumps stay inside it. Cash runs its function from
// the menu, a cheque jumps to step 6 for its data, and a card jumps to step 8 for the debit start,
// account type, card and PIN. Here the subcodes are 24, 25 and 26.
FORMAS_PAGAMENTO(formasDarfSimples, (Paga<Documento::DarfSimples, k24>),
                 (Paga<Documento::DarfSimples, k25>), (Paga<Documento::DarfSimples, k26>));
// The arguments stand in parentheses because the comma between the template arguments would
// otherwise split them into two macro arguments.
FORMAS_PAGAMENTO(formasDarfPreto, (Paga<Documento::DarfPreto, k20>),
                 (Paga<Documento::DarfPreto, k21>), (Paga<Documento::DarfPreto, k22>));
// The form tables have to be defined ahead of the document tables, which name them as jump
// targets.
FORMAS_PAGAMENTO(formasGps, (Paga<Documento::Gps, k28>), (Paga<Documento::Gps, k29>),
                 (Paga<Documento::Gps, k30>));
#undef FORMAS_PAGAMENTO

// Thirteen characters may be typed but only twelve may be significant, so a full field passes only
// with a leading zero. A minimum of 1 makes the amount compulsory and 0 optional.
#define VALOR(mensagem, slot, tipo, minimo)                                                        \
    Coleta(mensagem, slot, tipo, minimo, 13, nullptr, ValidaValorTributoCB)

// The menu jumps to step 6 or 17 by index, so moving steps means changing those targets. Each
// branch sums directly after its last amount, so that going back from the total lands on that
// amount, and then leaves for its own form table.
PassoFluxo darf[] = {
    /*  0 */ Chamada(ConsultaParametrosTributoCB),
    /*  1 */ Menu(1376, 0, nullptr, 1, 1),
    /*  2 */ Opcao(1314, 3059, 1, nullptr, nullptr, &darf[6]),
    /*  3 */ Opcao(1313, 3060, 2, nullptr, nullptr, &darf[17]),
    /*  4 */ FimMenu(),
    /*  5 */ Final(NaoHabilitada),
    // DARF Simples.
    /*  6 */ Coleta(252, 5, 502, 14, 14, nullptr, nullptr),
    /*  7 */ Coleta(1359, 167, 643, 8, 8, nullptr, ValidaDataTributoCB),
    /*  8 */ Coleta(1296, 168, 644, 1, 4, nullptr, nullptr),
    /*  9 */ VALOR(1393, 169, 645, 1),
    /* 10 */ Coleta(1358, 170, 646, 1, 4, nullptr, nullptr),
    /* 11 */ VALOR(1392, 171, 647, 1),
    /* 12 */ VALOR(1389, 172, 648, 0),
    /* 13 */ VALOR(1388, 173, 649, 0),
    /* 14 */ Chamada(CalculaTotalDarfCB),
    /* 15 */ Desvio(formasDarfSimples),
    /* 16 */ Final(NaoHabilitada),
    // DARF Preto.
    /* 17 */ Coleta(242, 122, 501, 1, 1, nullptr, ValidaTipoDocumento),
    /* 18 */ Coleta(1462, 5, 502, 11, 14, nullptr, nullptr),
    /* 19 */ Coleta(1359, 167, 643, 8, 8, nullptr, ValidaDataTributoCB),
    /* 20 */ Coleta(1296, 168, 644, 1, 4, nullptr, nullptr),
    /* 21 */ Coleta(1349, 174, 703, 0, 17, nullptr, nullptr),
    /* 22 */ Coleta(1319, 31, 600, 8, 8, nullptr, ValidaDataTributoCB),
    /* 23 */ VALOR(1392, 171, 647, 1),
    /* 24 */ VALOR(1389, 172, 648, 0),
    /* 25 */ VALOR(1388, 173, 649, 0),
    /* 26 */ Chamada(CalculaTotalDarfCB),
    /* 27 */ Desvio(formasDarfPreto),
};

// Has no document menu and runs straight through. The total step directly follows the amounts,
// before the jump to the payment forms.
PassoFluxo gps[] = {
    /* 0 */ Chamada(ConsultaParametrosTributoCB),
    /* 1 */ Coleta(1295, 175, 704, 4, 4, nullptr, nullptr),
    /* 2 */ Coleta(1297, 176, 705, 6, 6, nullptr, ValidaCompetenciaGpsCB),
    /* 3 */ Coleta(1340, 177, 706, 1, 14, nullptr, nullptr),
    /* 4 */ VALOR(1387, 178, 707, 0),
    /* 5 */ VALOR(1391, 179, 708, 0),
    /* 6 */ VALOR(1388, 173, 649, 0),
    /* 7 */ Chamada(CalculaTotalGpsCB),
    /* 8 */ Desvio(formasGps),
};
#undef VALOR

// Both forms are offered without an enabling flag and run their function at once: 48 for cash, 49
// for a cheque. It contains no jumps, so it can close tables of different lengths.
#define FORMAS_ESTORNO()                                                                           \
    Menu(4, 1, nullptr), Opcao(118, 3009, 1, nullptr, Estorna<k48>, nullptr),                      \
        Opcao(5633, 3010, 2, nullptr, Estorna<k49>, nullptr), FimMenu(), Final(NaoHabilitada)

// Fills slots 28, 5 and 36, which EstornaTributo sends. The document slot tells it which tax is
// meant, so one function serves both reversal tables.
PassoFluxo estornoDarf[] = {
    Coleta(18, 27, 500, 0, 20, nullptr, nullptr),
    Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    Coleta(242, 122, 501, 1, 1, nullptr, ValidaTipoDocumentoND),
    Coleta(69, 5, 502, 11, 14, nullptr, nullptr),
    Coleta(111, 36, 634, 6, 13, nullptr, nullptr),
    FORMAS_ESTORNO(),
};

// Collects the identifier in slot 177 instead of slot 5, and needs no person type before it.
PassoFluxo estornoGps[] = {
    Coleta(18, 27, 500, 0, 20, nullptr, nullptr),
    Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    Coleta(1340, 177, 706, 1, 14, nullptr, nullptr),
    Coleta(111, 36, 634, 6, 13, nullptr, nullptr),
    FORMAS_ESTORNO(),
};
#undef FORMAS_ESTORNO

} // namespace

// Shows the formatted total as a yes/no question and reduces the outcome to three answers, leaving
// the storing of the total to the caller.
RespostaConfirmacaoCB ConfirmaValorTotalCB(int64_t total) {
    char valor[32] = {};
    FormataValor(valor, sizeof valor, DecimalCB(total).c_str());
    const std::string texto =
        std::string(TextoMensagem(1483)) + "\n" + TextoMensagem(107) + " " + valor;
    // "0" is yes and also the starting content, but it counts only together with COLETA_OK.
    char resposta[8] = "0";
    const int32_t a = ColetaCampo(CMD_PERGUNTA_SIM_NAO, 5014, 0, 1, texto.c_str(), resposta);
    // Removed before the answer is looked at, so the question leaves the screen on every outcome.
    Mostra(CMD_REMOVE_MENSAGEM, nullptr);
    if (a == COLETA_VOLTA) return RespostaConfirmacaoCB::Volta;
    // A failed or cancelled question is treated like a no; only going back has an answer of its
    // own.
    return a == COLETA_OK && resposta[0] == '0' ? RespostaConfirmacaoCB::Sim
                                                : RespostaConfirmacaoCB::Nao;
}

// The flows are static tables shared by every call; the caller walks them but does not own them.
PassoFluxo* FluxoDarfCB() {
    return darf;
}
PassoFluxo* FluxoGpsCB() {
    return gps;
}
PassoFluxo* FluxoEstornoDarfCB() {
    return estornoDarf;
}
PassoFluxo* FluxoEstornoGpsCB() {
    return estornoGps;
}
