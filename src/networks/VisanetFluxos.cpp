// The flow table of network 125 and its collection and check steps.
#include "devices/ServicosDispositivos.h"
#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "messages/EscritorCampos.h"
#include "messages/PercorreResposta.h"
#include "networks/Visanet.h"
#include "networks/VisanetInterno.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace visanet;

namespace {

// Passed in the same position to the three direct exchanges (chip refusal notice, document query,
// cancellation query) and to the cancellation itself.
constexpr int32_t kRequisicao = 240;
// Step result for data that is missing or does not hold together: a zero sale value under the fee
// check, a field table that ends too soon, a document of the wrong length or a menu option with no
// entry.
constexpr int32_t kFaltaDados = -41;

// ---- Small helpers ----

// The message with command 22.
void Aviso(int32_t mensagem) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
}
// Lets a check refuse an answer in one expression: the message is shown first, then the result
// that asks for the field again is returned.
int32_t Repete(int32_t mensagem) {
    Aviso(mensagem);
    return RET_REPETE;
}

// A yes/no question (command 20): 1 yes, 0 no, -1 back.
int32_t PerguntaSimNao(const char* texto) {
    char resposta[4] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, texto, resposta);
    if (r == COLETA_VOLTA) return -1;
    // The reply "0" is the yes. Anything else, including a failed collection that is not the back
    // key, counts as no, so a caller never takes a failure for a confirmation.
    return r == COLETA_OK && resposta[0] == '0' ? 1 : 0;
}

// Returns a copy, so a check can overwrite the slot and still hold the earlier text;
// ValidaNovoValorVisanet depends on this for its swap.
std::string Texto(int32_t slot) {
    return CampoOuVazio(ObtemCampo(slot));
}

bool Digitos(const std::string& t) {
    // Empty text is not a number here. Checks that accept an empty answer have to test for it
    // before calling.
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

int64_t NumeroTexto(const std::string& t) {
    // Eighteen digits is the longest length that fits an int64_t whatever the digits are; some
    // 19-digit numbers do not. The -1 for empty, non-digit or longer text falls below every lower
    // limit tested by the callers, so they need no separate error test.
    if (!Digitos(t) || t.size() > 18) return -1;
    return ConverteTextoParaInt64(t.c_str());
}

// Compared as text with the YYYYMMDD results of DataValida and Dias. In that form the order of the
// text is the order of the dates.
std::string Hoje() {
    char d[16] = {};
    ObtemDataHoraAtual(nullptr, d, nullptr);
    return d;
}
// Moves n days on from the given date; an empty start is passed on as null. The result is cut
// after eight characters so that it holds the date alone and compares correctly with the others.
std::string Dias(const std::string& desde, int32_t n) {
    char d[16] = {};
    SomaDiasData(desde.empty() ? nullptr : desde.c_str(), n, d);
    d[8] = '\0';
    return d;
}

// DDMMYYYY that the calendar gives back unchanged, as YYYYMMDD; "" when not a date.
std::string DataValida(const std::string& t) {
    if (t.size() != 8 || !Digitos(t)) return "";
    // The year starts at position 4, the month at 2 and the day at 0, so 31012030 becomes
    // 20300131. The empty result for a bad date sorts before any real date.
    const std::string aaaammdd = t.substr(4, 4) + t.substr(2, 2) + t.substr(0, 2);
    return ValidaDataAAAAMMDD(aaaammdd.c_str()) ? aaaammdd : "";
}

// Digits of a slot, the non-digits removed in place.
std::string SomenteDigitos(int32_t slot) {
    // Builds a copy and leaves the slot as it was. Callers that want the cleaned text in the slot
    // store it back with Armazena.
    std::string d;
    for (char c : Texto(slot))
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// Any storage failure becomes -4, which callers use both as a true condition and as the result
// that the step hands back.
int32_t Armazena(int32_t slot, const std::string& t) {
    return ArmazenaCampo(slot, t.c_str()) == 0 ? 0 : -4;
}

void MostraPinPadOcioso() {
    if (const char* t = TextoOciosoPinPad()) EscreveMensagemPinPadTipo(t);
}

// The table keeps the address and not the value. It is filled at program start, while the flags
// are set later by the selection and chip steps, so a copied value would stay at its initial
// state.
int32_t* Flag(int32_t& f) {
    return &f;
}
int32_t* CamposAdicionais() {
    // The consultation state is reached through a const reference here, but a step's condition is
    // a pointer to non-const, hence the cast.
    return const_cast<int32_t*>(&ConsultaCartaoAtual().tabelaPresente);
}

} // namespace

// ---- Collection checks ----

int32_t ValidaDataTransacaoVisanet(PassoFluxo* passo) {
    const std::string d = DataValida(Texto(passo->IndiceCampo));
    // Today is accepted and later dates are refused, since the sale being cancelled must already
    // have happened.
    if (d.empty() || d > Hoje()) return Repete(6199);
    return RET_PROXIMO;
}

int32_t ValidaDocumentoCancelamentoVisanet(PassoFluxo* passo) {
    const std::string t = Texto(passo->IndiceCampo);
    // An empty answer is asked again without a message; a wrong one, anything but exactly six
    // digits, gets message 6222 first.
    if (t.empty()) return RET_REPETE;
    if (t.size() != 6 || !Digitos(t)) return Repete(6222);
    return RET_PROXIMO;
}

int32_t ValidaCodigoAutorizacaoVisanet(PassoFluxo* passo) {
    const std::string t = Texto(passo->IndiceCampo);
    if (t.empty()) return RET_REPETE;
    // Just the length is limited, to between one and six characters, so letters are accepted.
    if (t.size() > 6) return Repete(6221);
    return RET_PROXIMO;
}

int32_t ValidaTaxaServicoVisanet(PassoFluxo* passo) {
    const int64_t valor = ValorCampo(0);
    // The value is the divisor of the percentage below. With a zero value the step ends with
    // kFaltaDados instead of dividing.
    if (valor == 0) {
        Aviso(6214);
        return kFaltaDados;
    }
    const int64_t taxa = ValorCampo(passo->IndiceCampo);
    // Compares in hundredths of a percent, in integers. With a value of 10000 and a limit of 10, a
    // fee of 1000 gives 1000 against 1000 and passes, while 1001 is refused. The division
    // truncates: on a value of 30000 a fee of 3001 also gives 1000 and passes.
    if (taxa * 10000 / valor > static_cast<int64_t>(E().percentualTaxa) * 100) return Repete(6218);
    return RET_PROXIMO;
}

int32_t ValidaParcelasCreditoVisanet(PassoFluxo*) {
    const Estado& s = E();
    const int64_t parcelas = NumeroTexto(Texto(17));
    // An empty or non-numeric count arrives as -1 and is refused here together with 0 and 1. This
    // also keeps the division further down away from zero.
    if (parcelas < 2) return Repete(6211);
    // Modality 2 in slot 1 has its own maximum and no minimum instalment. Any other modality is
    // held to the store maximum and then to the minimum value per instalment.
    if (ConverteTextoParaInt(CampoOuVazio(ObtemCampo(1))) == 2) {
        if (parcelas > Numero(s.registro, kMaximoAdm, 2)) return Repete(6212);
        return RET_PROXIMO;
    }
    if (parcelas > Numero(s.registro, kMaximoLoja, 2)) return Repete(6212);
    // The division drops the remainder: 10000 in 3 instalments counts as 3333, so a minimum of
    // 3334 refuses it.
    if (ValorCampo(0) / parcelas < Numero(s.registro, kMinimoParcela, 6)) {
        Aviso(6213);
        // Two is the lowest count allowed, so asking for fewer instalments cannot help. The count
        // is released and the flow returns to label 5, ahead of the credit menu, where another
        // modality can be chosen. With more than two the count is simply asked again.
        if (parcelas == 2) {
            LiberaCampo(17);
            return RetornoVoltaRotulo(5);
        }
        return RET_REPETE;
    }
    return RET_PROXIMO;
}

// Tries a changed sale value by exchanging slots 0 and 39, because the instalment check reads the
// value from slot 0. When it passes, slot 0 keeps the new value and slot 39 the original one. An
// empty or unchanged answer leaves both slots alone.
int32_t ValidaNovoValorVisanet(PassoFluxo* passo) {
    const std::string novo = Texto(39), valor = Texto(0);
    if (novo.empty() || novo == valor) return RET_PROXIMO;
    if (Armazena(0, novo) || Armazena(39, valor)) return -4;
    const int32_t r = ValidaParcelasCreditoVisanet(passo);
    if (r == RET_PROXIMO) return r;
    // The check refused the new value, so the exchange is undone before its result is returned.
    // Otherwise the repeated question or the return to the menu would start from a value that was
    // not accepted.
    if (Armazena(0, valor) || Armazena(39, novo)) return -4;
    return r;
}

int32_t ValidaEmbossoVisanet(PassoFluxo* passo) {
    // An exact text comparison with the digits held in the state, so leading zeros count.
    if (Texto(passo->IndiceCampo) != E().digitosEsperados) return Repete(6174);
    return RET_PROXIMO;
}

int32_t ValidaCodigoSegurancaVisanet(PassoFluxo* passo) {
    const std::string t = Texto(passo->IndiceCampo);
    if (!Digitos(t)) return RET_REPETE;
    // The collection step admits one to five characters, so the lengths in between are sorted out
    // here: three to five digits pass, as do the single digits 0 and 1 below. A two-digit answer,
    // for example, is asked again without a message.
    if (t.size() >= 3 && t.size() <= 5) return RET_PROXIMO;
    if (t == "0" || t == "1") return RET_PROXIMO;
    return RET_REPETE;
}

int32_t ValidaParcelasCDCVisanet(PassoFluxo*) {
    const int64_t parcelas = NumeroTexto(Texto(17));
    if (parcelas < 2) return Repete(6211);
    // Unlike the credit check, no minimum value per instalment applies; the count just has to lie
    // between 2 and the record's limit.
    if (parcelas > Numero(E().registro, kMaximoCdc, 2)) return Repete(6212);
    return RET_PROXIMO;
}

int32_t ValidaValorEntradaVisanet(PassoFluxo*) {
    // Formatting is removed and the clean digits go back to the slot before anything is checked,
    // so "1.000,00" is stored as 100000.
    const std::string d = SomenteDigitos(21);
    if (Armazena(21, d)) return -4;
    const int64_t entrada = d.empty() ? 0 : NumeroTexto(d);
    // After the cleaning, the one way to get a negative number is text of more than 18 digits.
    // Empty text was already taken as zero, which means no down payment.
    if (entrada < 0) return Repete(6214);
    if (entrada == 0) return RET_PROXIMO;
    // A down payment equal to the sale value is refused as well, because nothing would be left for
    // the instalments.
    if (entrada >= ValorCampo(0)) return Repete(6215);
    return RET_PROXIMO;
}

int32_t ValidaValorPrimeiraParcelaVisanet(PassoFluxo*) {
    const std::string t = Texto(85);
    const int64_t primeira = t.empty() ? 0 : NumeroTexto(t);
    if (primeira < 0) return Repete(6214);
    if (primeira == 0) return RET_PROXIMO;
    // A missing or unreadable count would be -1 and would lower the total below; it is counted as
    // 0 instead.
    const int64_t parcelas = std::max<int64_t>(NumeroTexto(Texto(17)), 0);
    // Assumes that all instalments equal the first and adds the down payment. For a value of
    // 100000, 10000 down and 10 instalments, a first one of 9000 totals exactly 100000 and passes;
    // 9001 totals 100010 and is refused. Slots 17 and 21 must be collected before this step.
    if (parcelas * primeira + ValorCampo(21) > ValorCampo(0)) return Repete(6216);
    return RET_PROXIMO;
}

int32_t ValidaDataPrimeiraParcelaVisanet(PassoFluxo* passo) {
    const std::string t = Texto(passo->IndiceCampo);
    const std::string hoje = Hoje();
    // An empty answer means today. Here and at the end the slot is rewritten as YYYYMMDD, although
    // the operator types DDMMYYYY, so the steps that follow find the stored form.
    if (t.empty()) return Armazena(passo->IndiceCampo, hoje) ? -4 : RET_PROXIMO;
    const std::string d = DataValida(t);
    if (d.empty() || d < hoje) return Repete(6199);
    // The last date accepted is today plus the record's number of days; that day itself still
    // passes.
    if (d > Dias(hoje, Numero(E().registro, kDiasPrimeira, 4))) return Repete(6217);
    return Armazena(passo->IndiceCampo, d) ? -4 : RET_PROXIMO;
}

// Works out the latest and the default date and writes the default into the prompt. It has to run
// before the collection that shows message 6258 and before ValidaDataPreDatadoVisanet, which reads
// both dates from the state.
int32_t PreparaColetaPreDatadoVisanet(PassoFluxo*) {
    Estado& s = E();
    const std::string maxima = Dias(Hoje(), Numero(s.registro, kDiasPreDatado, 4));
    CopiaTextoLimitado(s.dataMaximaPreDatado, maxima.c_str(), sizeof s.dataMaximaPreDatado);
    // The server's date of the connection, when it came and is earlier.
    std::string padrao = maxima;
    const uint8_t* conexao = RegistroConfiguracaoServidor();
    if (conexao) {
        // The date is eight characters at offset 20 of a binary record, so it is copied by length
        // and not as terminated text.
        const std::string servidor(reinterpret_cast<const char*>(conexao) + 20, 8);
        // The server's date replaces the default just when it is a real date and earlier than the
        // maximum, so the default never passes the maximum.
        if (ValidaDataAAAAMMDD(servidor.c_str()) && servidor < padrao) padrao = servidor;
    }
    CopiaTextoLimitado(s.dataPadraoPreDatado, padrao.c_str(), sizeof s.dataPadraoPreDatado);
    char texto[128];
    // Turns YYYYMMDD into DD/MM/YYYY by position, so 20300131 shows as 31/01/2030. With the
    // message cut to 60 characters the text needs at most 83 bytes with its terminator and fits
    // the buffer.
    std::snprintf(texto, sizeof texto, "%.60s %.2s/%.2s/%.4s (DDMMAAAA)", TextoMensagem(6236),
                  padrao.c_str() + 6, padrao.c_str() + 4, padrao.c_str());
    DefineTextoMensagem(6258, texto);
    return RET_PROXIMO;
}

int32_t ValidaDataPreDatadoVisanet(PassoFluxo* passo) {
    const Estado& s = E();
    std::string t = Texto(passo->IndiceCampo), d;
    if (t.empty()) {
        d = s.dataPadraoPreDatado;
    } else {
        d = DataValida(t);
        if (d.empty()) return Repete(6199);
    }
    // Tomorrow is still too early: the first date accepted is two days ahead. The default taken
    // for an empty answer goes through the same two limits as a typed date.
    if (d <= Dias(Hoje(), 1)) return Repete(6199);
    if (d > s.dataMaximaPreDatado) return Repete(6217);
    if (Armazena(20, d)) return -4;
    // The date is kept in two forms: YYYYMMDD in slot 20, and DDMMYYYY, as typed, delivered under
    // 506. A refused delivery ends the step with -2.
    const std::string ddmmaaaa = d.substr(6, 2) + d.substr(4, 2) + d.substr(0, 4);
    return Entrega(506, ddmmaaaa) ? RET_PROXIMO : -2;
}

int32_t ValidaTipoGarantiaVisanet(PassoFluxo* passo) {
    const std::string t = Texto(passo->IndiceCampo);
    return t == "1" || t == "2" ? RET_PROXIMO : Repete(6223);
}

int32_t ValidaParcelasCancelamentoVisanet(PassoFluxo*) {
    // No maximum is tested for a cancellation, just that there is more than one instalment.
    // Missing or non-numeric text gives -1 and is refused.
    return NumeroTexto(Texto(17)) > 1 ? RET_PROXIMO : Repete(6211);
}
int32_t ValidaParcelasVisanet(PassoFluxo* passo) {
    return ValidaParcelasCancelamentoVisanet(passo);
}

int32_t ValidaValorCancelamentoVisanet(PassoFluxo*) {
    const std::string d = SomenteDigitos(28);
    // The digits alone are stored back before the check. Empty text or zero asks again without a
    // message, so once this step is passed slot 28 holds a positive amount.
    if (Armazena(28, d)) return -4;
    return NumeroTexto(d) > 0 ? RET_PROXIMO : RET_REPETE;
}

int32_t ValidaDataPrimeiraParcelaCancelamentoVisanet(PassoFluxo* passo) {
    const std::string t = Texto(passo->IndiceCampo);
    if (t.empty()) return Armazena(passo->IndiceCampo, Hoje()) ? -4 : RET_PROXIMO;
    const std::string d = DataValida(t);
    // Slot 26 holds the sale date as typed, DDMMYYYY, so it is converted before comparing. The
    // first instalment may fall on the day of the sale but not before it.
    if (d.empty() || d < DataValida(Texto(26))) return Repete(6199);
    return Armazena(passo->IndiceCampo, d) ? -4 : RET_PROXIMO;
}

int32_t ValidaDataPreDatadoCancelamentoVisanet(PassoFluxo* passo) {
    const std::string d = DataValida(Texto(passo->IndiceCampo));
    // Stricter than the first-instalment check: the date must come after the day of the sale.
    if (d.empty() || d <= DataValida(Texto(26))) return Repete(6199);
    return Armazena(20, d) ? -4 : RET_PROXIMO;
}

int32_t ValidaQuantidadeDiasVisanet(PassoFluxo*) {
    return NumeroTexto(Texto(104)) > 0 ? RET_PROXIMO : Repete(6254);
}

int32_t ValidaCampoNumericoVisanet(PassoFluxo* passo) {
    return Digitos(Texto(passo->IndiceCampo)) ? RET_PROXIMO : Repete(6184);
}

int32_t ValidaCepVisanet(PassoFluxo* passo) {
    std::string t = Texto(passo->IndiceCampo);
    // Nine characters are accepted with a hyphen at position 5, which is then removed from the
    // slot: 12345-678 becomes 12345678. The collection step limits the length to 8 or 9, so the
    // other length needs no test here.
    if (t.size() == 9) {
        if (t[5] != '-') return Repete(6184);
        t.erase(5, 1);
        if (Armazena(passo->IndiceCampo, t)) return -4;
    }
    return Digitos(t) ? RET_PROXIMO : Repete(6184);
}

// ---- Other steps ----

int32_t ColetaDiasPrimeiraParcelaVisanet(PassoFluxo*) {
    // This step runs its own collection, so it also repeats the question itself after a wrong
    // answer.
    for (;;) {
        char resposta[8] = {};
        const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, -1, 0, 2, TextoMensagem(6252), resposta);
        if (r == COLETA_VOLTA) return RET_VOLTA_1;
        if (r != COLETA_OK) return -2;
        const std::string t = resposta;
        if (Digitos(t) || t.empty()) {
            const int64_t n = t.empty() ? 0 : NumeroTexto(t);
            // Empty, 0 and 1 are accepted but not stored, so slot 104 is written just for two days
            // or more.
            if (n < 2) return RET_PROXIMO;
            return Armazena(104, t) ? -4 : RET_PROXIMO;
        }
        Aviso(6254);
    }
}

int32_t MarcaCancelamentoGenericoVisanet(PassoFluxo*) {
    E().cancelamentoGenerico = 1;
    return RET_PROXIMO;
}

// Decides whether ConfirmaValorPinPadVisanet will run. It belongs after the chip processing, whose
// flags it reads, and before the PIN capture, because it can still turn the PIN on.
int32_t DefineConfirmacaoValorVisanet(PassoFluxo*) {
    Estado& s = E();
    const int32_t modo = ModoEntrada();
    const DadosChipPinPad& chip = DadosChipAtual();
    const bool offline = chip.flags[3] != 0, online = chip.flags[6] != 0;
    // Must come before the choice below, which looks at the PIN mark. In mode 3 with flag 6 set
    // the PIN is turned on, and the confirmation therefore stays off.
    if (modo == 3 && online) s.senha = 1;
    // Mode 4 with flag 3 set confirms even when a PIN is asked for. Mode 0 or a filled slot 14
    // confirms when there is no PIN. Of the remaining modes just mode 3 can confirm, and then with
    // neither flag 3 nor a PIN.
    if (modo == 4)
        s.confirmacaoValor = offline ? 1 : !s.senha;
    else if (modo == 0 || CampoPreenchido(14))
        s.confirmacaoValor = !s.senha;
    else
        s.confirmacaoValor = modo == 3 && !offline && !s.senha;
    return RET_PROXIMO;
}

namespace {
std::string Reais(int64_t centavos) {
    char t[32], saida[40];
    std::snprintf(t, sizeof t, "%lld", static_cast<long long>(centavos));
    FormataValor(saida, sizeof saida, t);
    return saida;
}
} // namespace

int32_t ConfirmaValorPinPadVisanet(PassoFluxo*) {
    // Slot 2 is the amount collected at step 45 of the table. Without it nothing is asked on the
    // PIN pad, even with the confirmation flag set.
    if (ValorCampo(2) == 0) return RET_PROXIMO;
    for (;;) {
        char texto[64];
        // The carriage return separates two display lines: a short label with the total, and up to
        // 17 characters of the question.
        std::snprintf(texto, sizeof texto, "%.6s %s\r%.17s", TextoMensagem(6240),
                      Reais(ValorTotal(true)).c_str(), TextoMensagem(6179));
        ColetaCampo(CMD_MENSAGEM_OPERADOR, -1, 0, 0, TextoMensagem(6180), nullptr);
        const int32_t r = PerguntaSimNaoPinPadCompartilhado(texto, nullptr);
        if (r == 1) return RET_PROXIMO;
        if (r == -2) return -2;
        // Reached when the customer did not answer yes and the call did not fail with -2. The
        // operator then decides whether to give up; both yes and the back key drop the card and
        // end with -6.
        EscreveMensagemPinPadTipo(TextoMensagem(6219));
        const int32_t c = PerguntaSimNao(TextoMensagem(6235));
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, "", nullptr);
        MostraPinPadOcioso();
        // "Confirma Cancelamento?" answered no: the customer is asked again.
        if (c == 0) continue;
        RemoveCartaoPinPad(nullptr, nullptr, 0);
        return -6;
    }
}

// Ends in one of four ways: next step when there is no card reading mode or the chip accepts, back
// to the card reading for errors of the card, and -43 for a refusal or any other error. The total
// and the slot 2 amount are passed as decimal text.
int32_t ProcessaChipVisanet(PassoFluxo*) {
    if (ModoEntrada() == 0) return RET_PROXIMO;
    const std::string total = std::to_string(ValorTotal(true));
    const std::string saque = std::to_string(ValorCampo(2));
    const int32_t r = ProcessaChipParametrizado(total.c_str(), saque.c_str());
    if (r == 0) {
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, "", nullptr);
        return RET_PROXIMO;
    }
    if (r == -1) {
        if (E().registro[kInformaRecusaChip] == '1') {
            // Declared ahead of the building of the request and kept to the end of the block, so
            // it spans both the building and the sending.
            const LimpezaRequisicaoNavro limpeza;
            uint16_t offset = 0;
            int32_t n = MontaRequisicaoVisanet(46, &offset);
            if (n > 0) {
                // The PIN pad data is written into the same buffer right after the n bytes of the
                // request, and n grows by its length so that both parts are sent.
                n += MontaDadosPinPadMensagem(RequisicaoNavro(), n, kTamanhoRequisicaoNavro,
                                              kRedeVisanet);
                uint16_t codigo = 0;
                // The result and the reply code are not looked at: this is a notice, and the
                // refusal ends the step whether or not it arrives.
                EnviaRecebeNavro(0, kRequisicao, offset, n, &codigo, 0);
            }
        }
        EscreveMensagemPinPadTipo(TextoMensagem(6225));
        Aviso(6226);
    } else {
        char pinPad[64] = {}, operador[256] = {};
        ObtemMensagemErroPinPad(r, pinPad, sizeof pinPad, operador, sizeof operador);
        // Either text may come back empty; an empty one is skipped so that it does not replace
        // what is on that display.
        if (pinPad[0]) EscreveMensagemPinPadTipo(pinPad);
        if (operador[0]) ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, operador, nullptr);
    }
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(6181), nullptr);
    RemoveCartaoPinPad(nullptr, nullptr, 1);
    // A chip refusal (-1) is final and is never retried here. For card errors the data read and
    // slots 7 and 8 are cleared before returning to label 9, which stands right before the card
    // reading; otherwise the next attempt would still find the old card.
    if (r != -1 && ErroCartaoChip(r)) {
        LimpaCartaoLidoPinPad();
        LimpaDadosChip();
        LiberaCampo(7);
        LiberaCampo(8);
        return RetornoVoltaRotulo(9);
    }
    return -43;
}

int32_t CapturaSenhaVisanet(PassoFluxo*) {
    if (E().senha) {
        // Interruption stays disabled just during the capture. The result is kept in a variable so
        // that it is enabled again on success and on failure alike; an early return between the
        // two calls would leave it disabled.
        DesabilitaInterrupcaoResultado();
        const int32_t r =
            ArmazenaSenhaCapturada(9, TextoMensagem(6177), TextoMensagem(6178), ValorTotal(true));
        HabilitaInterrupcaoResultado();
        return r;
    }
    // Without a PIN, a configuration restricted to secure transactions still demands that the chip
    // was processed; if not, the step ends with -50.
    if (Configuracao().somenteTransacoesSeguras && !ProcessamentoChipRealizado()) return -50;
    return RET_PROXIMO;
}

// Finds the group of the given index by walking over the groups before it, since their lengths
// vary. Returns the number of fields and puts the start of the first record in *inicio, which is
// written just on success. A count of 0 is a valid result, not an error.
int32_t visanet::GrupoCamposAdicionais(const uint8_t* t, int32_t tamanho, int32_t indice,
                                       int32_t* inicio) {
    // Reads a two-digit count only if both characters lie inside the table and are digits. The -1
    // stops the walk on a damaged or truncated table.
    auto quantidade = [&](int32_t em) -> int32_t {
        if (em < 0 || em + 2 > tamanho) return -1;
        const char a = static_cast<char>(t[em]), b = static_cast<char>(t[em + 1]);
        if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
        return (a - '0') * 10 + (b - '0');
    };
    int32_t p = 2;
    for (int32_t g = 0; g < indice; ++g) {
        const int32_t n = quantidade(p);
        if (n < 0) return kFaltaDados;
        // An empty group takes three bytes, its count and one more, while others take two plus 54
        // per record. With counts 2, 0 and 1 the groups start at 2, 112 and 115, so for index 2
        // the records begin at 117.
        p += n == 0 ? 3 : 2 + n * 54;
        if (p > tamanho) return kFaltaDados;
    }
    const int32_t n = quantidade(p);
    if (n < 0) return kFaltaDados;
    // A group claiming more fields than the table holds.
    if (p + 2 + n * 54 > tamanho) return kFaltaDados;
    *inicio = p + 2;
    return n;
}

// The additional fields of the chosen entry's group in the consultation's table: a two-digit
// count and 54-character records per group, one group per card-type entry.
int32_t ColetaCamposAdicionaisVisanet(PassoFluxo*) {
    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    if (!c.tabelaPresente) return RET_PROXIMO;
    const uint8_t* t = c.tabela;
    const int32_t tamanho = kTamanhoTabelaConsultaBin;
    // The first two bytes hold the number of groups, low byte first.
    const int32_t grupos = t[0] | (t[1] << 8);
    // The chosen entry's index among the consultation's entries.
    int32_t indice = -1;
    // Unused entries hold zero, so the chosen option must be positive or it would match one of
    // them. The position found in the list is also the index of the group in the table.
    for (int32_t i = 0; i < kMaximoEntradas; ++i)
        if (E().marcas[i] == E().opcaoEscolhida && E().opcaoEscolhida > 0) indice = i;
    if (indice < 0 || indice >= grupos) {
        RetiraCartao(6173);
        return kFaltaDados;
    }
    int32_t p = 0;
    const int32_t n = GrupoCamposAdicionais(t, tamanho, indice, &p);
    if (n < 0) return kFaltaDados;
    if (n == 0) return RET_PROXIMO;
    // The output starts with the group's own two-digit count, taken from the two bytes right
    // before the first record, and a semicolon.
    std::string saida = std::string(reinterpret_cast<const char*>(t + p - 2), 2) + ";";
    for (int32_t i = 0; i < n; ++i) {
        const char* r = reinterpret_cast<const char*>(t + p + i * 54);
        // Within a 54-character record the minimum length is at 7, the maximum at 9, the
        // double-entry mark at 11, one character that goes to the output at 12 and the
        // 41-character prompt from 13 to the end.
        const int32_t minimo = Numero(r, 7, 2), maximo = Numero(r, 9, 2);
        std::string prompt(r + 13, 41);
        // The explicit length 2 makes the terminator part of the set, so both blanks and zero
        // bytes are trimmed. For a prompt made up of nothing else, npos + 1 is 0 and the text
        // becomes empty.
        prompt.erase(prompt.find_last_not_of(" \0", std::string::npos, 2) + 1);
        const bool confirma = r[11] == '1';
        std::string resposta;
        for (;;) {
            char a[128] = {}, b[128] = {};
            int32_t k = ColetaCampo(CMD_COLETA_CAMPO, -1, static_cast<int16_t>(minimo),
                                    static_cast<int16_t>(std::min(maximo, 99)), prompt.c_str(), a);
            if (k == COLETA_VOLTA) return RET_VOLTA_1;
            if (k != COLETA_OK) return -2;
            // Fields marked for confirmation are typed twice, and a difference repeats both
            // entries, not just the second.
            if (confirma) {
                k = ColetaCampo(CMD_COLETA_CAMPO, -1, static_cast<int16_t>(minimo),
                                static_cast<int16_t>(std::min(maximo, 99)), prompt.c_str(), b);
                if (k == COLETA_VOLTA) return RET_VOLTA_1;
                if (k != COLETA_OK) return -2;
                if (std::strcmp(a, b) != 0) {
                    Aviso(6227);
                    continue;
                }
            }
            resposta = a;
            break;
        }
        // Adds the record's first seven characters, the one at position 12, the answer and a
        // semicolon. One field "ABCDEFG" with "N" answered 123 gives "01;ABCDEFGN123;". Slot 100
        // is written after the last field, so leaving midway stores nothing.
        saida.append(r, 7);
        saida += r[12];
        saida += resposta;
        saida += ';';
    }
    return Armazena(100, saida) ? -4 : RET_PROXIMO;
}

// Splits the document into its type and content, asks the server about it and shows the reply.
// Code 0 goes on; any other code shows the server's text, or message 6228, and asks for the
// document again.
int32_t ConsultaDocumentoVisanet(PassoFluxo* passo) {
    std::string t = Texto(passo->IndiceCampo);
    t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    // The first character is the type, the second is skipped and the content starts at the third,
    // so shorter text has no content. "1:8460" puts 1 in slot 101 and 8460 in slot 30.
    if (t.size() < 3) return Repete(6228);
    if (Armazena(101, t.substr(0, 1)) || Armazena(30, t.substr(2))) return -4;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // The tags take their values from slots 30 and 101, which is why both are stored before the
    // request is built.
    e.Texto("125").Adm().Texto("47").Tag("21:", 30).Tag("42:", 101);
    e.Externo([](char* p, int32_t n) { return MontaDadosPinPadMensagem(p, 0, n, kRedeVisanet); });
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicao, 0, e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (n < 1) return -5;
    std::string display;
    // The last D record wins, cut to 160 characters.
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& s) {
        if (!s.estendido && s.codigo == 'D')
            display.assign(reinterpret_cast<const char*>(s.dados),
                           std::min<std::size_t>(static_cast<std::size_t>(s.tamanho), 160));
    });
    if (codigo == 0) {
        if (!display.empty()) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, display.c_str(), nullptr);
        return RET_PROXIMO;
    }
    if (display.empty())
        Aviso(6228);
    else
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, display.c_str(), nullptr);
    return RET_REPETE;
}

// Takes the amount out of the document that ConsultaDocumentoVisanet left in slots 101 and 30. A
// zero amount is asked from the operator, any other is shown for confirmation, and the outcome
// goes to slot 0 as the sale value.
int32_t ConfirmaValorDocumentoVisanet(PassoFluxo*) {
    const std::string tipo = Texto(101), doc = Texto(30);
    std::string digitos;
    if (tipo == "1" && doc.size() >= 15)
        digitos = doc.substr(4, 11);
    else if (tipo == "0" && doc.size() >= 16)
        digitos = doc.substr(4, 7) + doc.substr(12, 4);
    else
        return kFaltaDados;
    if (!Digitos(digitos)) return kFaltaDados;
    const int64_t valor = NumeroTexto(digitos);
    if (valor == 0) {
        char resposta[16] = {};
        const int32_t r = ColetaCampo(CMD_COLETA_VALOR, -1, 0, 13, TextoMensagem(6183), resposta);
        if (r == COLETA_VOLTA) return RET_VOLTA_1;
        if (r != COLETA_OK) return -2;
        return Armazena(0, resposta) ? -4 : RET_PROXIMO;
    }
    const int64_t reais = valor / 100, centavos = valor % 100;
    char pergunta[96];
    const char* m = TextoMensagem(6229);
    // Eleven digits allow at most 999.999.999,99, so three groups are enough. For 123456789 the
    // parts are 1, 234, 567 and 89, shown as 1.234.567,89; the zero-padded formats keep inner
    // zeros.
    if (reais >= 1000000)
        std::snprintf(pergunta, sizeof pergunta, "%.30s %lld.%03lld.%03lld,%02lld?", m,
                      static_cast<long long>(reais / 1000000),
                      static_cast<long long>(reais / 1000 % 1000),
                      static_cast<long long>(reais % 1000), static_cast<long long>(centavos));
    else if (reais >= 1000)
        std::snprintf(pergunta, sizeof pergunta, "%.30s %lld.%03lld,%02lld?", m,
                      static_cast<long long>(reais / 1000), static_cast<long long>(reais % 1000),
                      static_cast<long long>(centavos));
    else
        std::snprintf(pergunta, sizeof pergunta, "%.30s %lld,%02lld?", m,
                      static_cast<long long>(reais), static_cast<long long>(centavos));
    const int32_t r = PerguntaSimNao(pergunta);
    if (r < 0) return RET_VOLTA_1;
    if (r == 0) return -2;
    // Storing the number and not the document's digits drops the leading zeros.
    return Armazena(0, std::to_string(valor)) ? -4 : RET_PROXIMO;
}

// ---- Cancellations ----

void visanet::LeCancelamentos(const uint8_t* dados, int32_t n) {
    Estado& s = E();
    std::memset(s.cancelamentos, 0, sizeof s.cancelamentos);
    const int32_t k = std::min<int32_t>(n, static_cast<int32_t>(sizeof s.cancelamentos));
    if (k > 0) std::memcpy(s.cancelamentos, dados, static_cast<std::size_t>(k));
    s.temCancelamentos = 1;
}

namespace {

// One entry: a mark, the final-digits option, the security-code option, two digits of kind, four
// characters of product and 40 of name, which add up to 49.
constexpr int32_t kTamanhoCancelamento = 49;

// The count in the first two bytes, low byte first, comes from the server. It is limited to the
// entries that fit the buffer and to kMaximoEntradas, so loops over the list stay inside both
// arrays.
int32_t QuantidadeCancelamentos() {
    const Estado& s = E();
    if (!s.temCancelamentos) return 0;
    const int32_t n = s.cancelamentos[0] | (s.cancelamentos[1] << 8);
    const int32_t cabem = (static_cast<int32_t>(sizeof s.cancelamentos) - 2) / kTamanhoCancelamento;
    return std::min({n, cabem, kMaximoEntradas});
}
// Skips the two count bytes. The entry has no terminator, so its fields must be taken by position
// and length.
const char* Cancelamento(int32_t i) {
    return reinterpret_cast<const char*>(E().cancelamentos + 2 + i * kTamanhoCancelamento);
}

// Builds the card-type record from the chosen list entry: its kind, or -1.
int32_t CarregaRegistroCancelamentoVisanet(int32_t opcao) {
    Estado& s = E();
    const int32_t n = QuantidadeCancelamentos();
    int32_t indice = -1;
    // The option is matched against the numbers noted by the menu, so
    // MontaMenuCartoesCancelamentoVisanet must have run for the same list.
    for (int32_t i = 0; i < n; ++i)
        if (s.marcas[i] == opcao) indice = i;
    if (indice < 0) {
        RetiraCartao(6173);
        return -1;
    }
    const char* e = Cancelamento(indice);
    s.opcaoEscolhida = opcao;
    // Starting from zeros turns off every option that is not set below and gives numeric fields a
    // value of 0, so nothing remains of a record used earlier.
    std::memset(s.registro, '0', kTamanhoEntrada);
    s.registro[kTamanhoEntrada] = '\0';
    s.registro[kDigitosFinais] = e[1];
    // The list carries a single security-code option, which is copied to the three entry modes:
    // typed, magnetic and chip.
    s.registro[kCodigoDigitado] = s.registro[kCodigoMagnetico] = s.registro[kCodigoChip] = e[2];
    std::memcpy(s.registro + kTipo, e + 3, 2);
    std::memcpy(s.registro + kProduto, e + 5, 4);
    std::memcpy(s.registro + kNome, e + 9, 40);
    for (int32_t p : {91, 97, 100, 101})
        s.registro[p] = '1';
    for (int32_t p = 106; p <= 114; ++p)
        s.registro[p] = '1';
    DefineColetaEmbosso();
    DefineColetaCodigoSeguranca();
    // A partial amount can be asked for when the entry allows it, but not when the card is paying
    // for a service.
    s.valorCancelamento = e[0] == '1' && !MarcasDosModulos().PagamentoServicoComCartao;
    s.processamentoChip = 0;
    s.senha = 0;
    std::string nome(e + 9, 40);
    nome.erase(nome.find_last_not_of(' ') + 1);
    // Besides the kind and -1 there is a third result: -2 when the name cannot be delivered.
    // Callers test it first because it is negative too and must be passed on unchanged.
    if (!Entrega(2053, nome)) return -2;
    return Numero(s.registro, kTipo, 2);
}

} // namespace

int32_t MontaMenuCartoesCancelamentoVisanet(PassoFluxo*) {
    char* menu = TextoMenu();
    menu[0] = '\0';
    // Old option numbers are cleared before the new ones are noted, so that an option from a
    // longer earlier list matches no entry.
    std::memset(E().marcas, 0, sizeof E().marcas);
    const int32_t n = QuantidadeCancelamentos();
    for (int32_t i = 0; i < n; ++i) {
        E().marcas[i] = i + 1;
        std::string nome(Cancelamento(i) + 9, 40);
        nome.erase(nome.find_last_not_of(' ') + 1);
        // Items have the form "1:NAME;", numbered from 1, so 0 stays free to mean an unused entry.
        const std::string item = std::to_string(i + 1) + ":" + nome + ";";
        ConcatenaTextoLimitado(menu, item.c_str(), TAMANHO_TEXTO_MENU);
    }
    return n;
}

int32_t SelecionaCartaoCancelamentoVisanet(int32_t opcao, PassoFluxo** alvo) {
    const int32_t tipo = CarregaRegistroCancelamentoVisanet(opcao);
    if (tipo == -2) return -2;
    if (tipo < 0) return kFaltaDados;
    *alvo = Passo(88);
    return RET_DESVIA;
}

// Used when the transaction was not located: the chosen kind decides which flags are set and at
// which step the flow goes on. Kinds 1, 3, 30 and 32 have blocks of their own, 5, 15 and 18 share
// step 88, and any other kind goes to 262, the not-enabled ending.
int32_t SelecionaTipoCancelamentoVisanet(int32_t opcao, PassoFluxo** alvo) {
    const int32_t tipo = CarregaRegistroCancelamentoVisanet(opcao);
    if (tipo == -2) return -2;
    if (tipo < 0) return kFaltaDados;
    Estado& s = E();
    const char* r = s.registro;
    const bool embutido = MarcasDosModulos().PagamentoServicoComCartao != 0;
    int32_t passo = 262;
    // The menu options of the table point at these flags, so values from an earlier choice would
    // show modalities that this kind does not set.
    s.aVista = s.cdc = s.preDatado = s.dataPrimeira = 0;
    s.parceladoLoja = s.parceladoAdm = s.parcelado = 0;
    switch (tipo) {
    case 1:
        s.aVista = 1;
        // When the card pays for a service, kinds 1 and 3 lose the instalment, CDC and pre-dated
        // choices.
        s.parceladoLoja = !embutido && Sim(r, kParceladoLoja);
        s.parceladoAdm = !embutido && Sim(r, kParceladoAdm);
        s.parcelado = s.parceladoLoja || s.parceladoAdm;
        passo = 95;
        break;
    case 3:
        s.aVista = Sim(r, kDebitoVista);
        s.cdc = !embutido && Sim(r, kCdc);
        s.preDatado = !embutido && Sim(r, kPreDatado);
        s.dataPrimeira = Sim(r, kDataPrimeira);
        passo = 110;
        break;
    case 5:
    case 15:
    case 18:
        passo = 88;
        break;
    case 30:
        s.aVista = 1;
        s.parceladoLoja = Sim(r, kParceladoLoja);
        s.parceladoAdm = Sim(r, kParceladoAdm);
        s.parcelado = s.parceladoLoja || s.parceladoAdm;
        s.preDatado = Sim(r, kPreDatado);
        passo = 129;
        break;
    case 32:
        passo = 139;
        break;
    default:
        break;
    }
    *alvo = Passo(passo);
    return RET_DESVIA;
}

// Asks the server which cards match the sale and moves tipoCancelamento along: '2' while asking,
// '3' when found, '4' when the server answers V8. The results lead to the card menu, to the
// not-located question, back to the value or to the end.
int32_t ConsultaCancelamentoVisanet(PassoFluxo*) {
    const std::string valor = SomenteDigitos(0);
    std::string semZeros = valor;
    // For text of zeros alone the search gives npos, which is limited to the length so that the
    // whole text is erased: 000150 becomes 150 and 000 becomes empty. An empty value goes back one
    // step.
    semZeros.erase(0, std::min(semZeros.find_first_not_of('0'), semZeros.size()));
    if (Armazena(0, semZeros)) return -4;
    if (semZeros.empty()) return RET_VOLTA_1;
    Estado& s = E();
    s.tipoCancelamento = '2';
    const LimpezaRequisicaoNavro limpeza;
    uint16_t offset = 0;
    int32_t n = MontaRequisicaoVisanet(43, &offset);
    if (n <= 0) return -100;
    n += MontaDadosPinPadMensagem(RequisicaoNavro(), n, kTamanhoRequisicaoNavro, kRedeVisanet);
    uint16_t codigo = 0;
    const int32_t tamanho = EnviaRecebeNavro(0, kRequisicao, offset, n, &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (tamanho < 0) return -5;
    // The old list is dropped before the reply is read; a reply without a C1 record then leaves an
    // empty list and not that of the previous query.
    s.temCancelamentos = 0;
    std::memset(s.cancelamentos, 0, sizeof s.cancelamentos);
    std::string mensagem, host;
    bool temH = false;
    PercorreRegistrosResposta(tamanho, [&](const RegistroServicoBruto& r) {
        const std::string_view d(reinterpret_cast<const char*>(r.dados),
                                 static_cast<std::size_t>(r.tamanho));
        if (r.estendido) {
            if (r.codigoReal == 'X' || d.size() >= 2) {
                // The list follows the two characters C1, which are skipped before it is stored.
                if (d.size() >= 2 && d.substr(0, 2) == "C1")
                    LeCancelamentos(r.dados + 2, r.tamanho - 2);
            }
            return;
        }
        switch (r.codigo) {
        case 'D': {
            const std::string t(d.substr(0, 160));
            ColetaCampo(CMD_MENSAGEM, -1, 0, 0, t.c_str(), nullptr);
            break;
        }
        case 'M':
            if (!mensagem.empty()) mensagem += '\n';
            for (char c : d)
                mensagem += c == '@' ? '\n' : c;
            if (mensagem.size() > 256) mensagem.resize(256);
            break;
        case 'H':
            host.assign(d.substr(0, 85));
            temH = true;
            break;
        default:
            break;
        }
    });
    // The jump leads to step 7, the menu built from the list just received.
    if (codigo == 0) {
        s.tipoCancelamento = '3';
        return RET_DESVIA;
    }
    if (!temH) {
        ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
        return -40;
    }
    // V8 is not treated as a failure: the flow goes on to the question whether to proceed with a
    // transaction that was not located. VI shows the message and returns to label 3, where the
    // value is collected again. Any other H text ends with -40.
    if (host.compare(0, 2, "V8") == 0) {
        s.tipoCancelamento = '4';
        return RET_PROXIMO;
    }
    ExibeMensagemResposta(codigo, RespostaNavro(), tamanho);
    if (host.compare(0, 2, "VI") == 0) return RetornoVoltaRotulo(3);
    return -40;
}

int32_t PerguntaTransacaoNaoLocalizadaVisanet(PassoFluxo*) {
    const int32_t r = PerguntaSimNao(TextoMensagem(6182));
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, "", nullptr);
    if (r == 1) return RET_PROXIMO;
    // Back returns one step, while a no or a failed question ends the cancellation with -2.
    return r < 0 ? RET_VOLTA_1 : -2;
}

int32_t EfetuaCancelamentoVisanet(PassoFluxo*) {
    // When no partial amount was collected, the whole sale value is cancelled. This must be
    // settled before the summary and the request, which come after it.
    if (!CampoPreenchido(28) && Armazena(28, Texto(0))) return -4;
    std::string inicio, fim;
    const std::string digitado = Texto(14);
    if (digitado.size() > 10) {
        inicio = digitado.substr(0, 6);
        fim = digitado.substr(digitado.size() - 4);
    } else {
        // Without a typed number the digits come from the track in slot 7, after removing a
        // possible "CMT:" prefix. The card number ends at the equals sign.
        std::string trilha = Texto(7);
        if (trilha.compare(0, 4, "CMT:") == 0) trilha.erase(0, 4);
        const std::size_t igual = trilha.find('=');
        // At least 11 digits before the separator keep the first six and the last four from
        // overlapping. With the separator at 16, the last four are positions 12 to 15.
        if (trilha.empty() || igual == std::string::npos || igual < 11 || igual > 19)
            return kFaltaDados;
        inicio = trilha.substr(0, 6);
        fim = trilha.substr(igual - 4, 4);
    }
    const std::string data = Texto(26);
    const int64_t venda = ValorCampo(0), cancelado = ValorCampo(28);
    char texto[512];
    std::snprintf(texto, sizeof texto,
                  "%.20s %6.6s-%4.4s\n%.20s %2.2s/%2.2s/%2.2s\n%.20s %lld,%02lld\n"
                  "%.20s %lld,%02lld\n%.20s %6.6s\n%s",
                  TextoMensagem(6230), inicio.c_str(), fim.c_str(), TextoMensagem(6231),
                  data.size() >= 8 ? data.c_str() : "", data.size() >= 8 ? data.c_str() + 2 : "",
                  data.size() >= 8 ? data.c_str() + 6 : "", TextoMensagem(6232),
                  static_cast<long long>(venda / 100), static_cast<long long>(venda % 100),
                  TextoMensagem(6262), static_cast<long long>(cancelado / 100),
                  static_cast<long long>(cancelado % 100), TextoMensagem(6234), Texto(13).c_str(),
                  TextoMensagem(6235));
    const int32_t r = PerguntaSimNao(texto);
    if (r < 0) return RET_VOLTA_1;
    if (r == 0) return -2;
    const LimpezaRequisicaoNavro limpeza;
    uint16_t offset = 0;
    // Built after the operator has confirmed, with the same function 43 as the query;
    // tipoCancelamento still holds the outcome of that query.
    const int32_t n = MontaRequisicaoVisanet(43, &offset);
    if (n <= 0) return -100;
    int32_t tamanho = 0;
    // A 2 in slot 12 selects the debit values for the transaction type, the code and the message;
    // anything else is sent as credit.
    const bool debito = ConverteTextoParaInt(Texto(12).c_str()) == 2;
    return EnviaRecebeTransacao(110, debito ? 2 : 3, kRequisicao, offset, n, &tamanho, "00",
                                debito ? "0100" : "0200", TextoMensagem(debito ? 6249 : 6250),
                                nullptr);
}

// ---- The table ----

namespace {

// Step numbers start at 1, as in the comments of the table. Entries can point at each other while
// the table is still being filled, because the addresses of a static array are fixed beforehand.
#define P(n) (&tabela[(n)-1])

int32_t EscolheEntradaRede(PassoFluxo* passo);

using namespace fluxo;

constexpr PassoFluxo MenuDinamico(uint32_t mensagem, FuncaoPasso monta, FuncaoItemPasso item) {
    return Registro(PASSO_MENU_DINAMICO, mensagem, 0, 0, 0, 0, -1, nullptr, monta, nullptr, item);
}
// The target is where the flow goes when the function returns RET_DESVIA. It is null for a
// function that writes Proximo itself, as EscolheEntradaRede does.
constexpr PassoFluxo ChamaDesvia(FuncaoPasso f, PassoFluxo* alvo) {
    return Registro(PASSO_CHAMADA_DESVIO, 0, 0, 0, 0, 0, -1, nullptr, f, alvo);
}

// This and the helpers below return a new step for each place in the table, because a repeated
// step needs its own entry between different neighbours.
PassoFluxo Embosso() {
    return Coleta(6156, 11, -1, 4, 4, Flag(E().digitosFinais), ValidaEmbossoVisanet);
}
PassoFluxo CodigoSeguranca() {
    return Coleta(6163, 10, 514, 1, 5, Flag(E().codigoSeguranca), ValidaCodigoSegurancaVisanet);
}
PassoFluxo ValorCancelamento() {
    return Coleta(6172, 28, 147, 0, 13, Flag(E().valorCancelamento),
                  ValidaValorCancelamentoVisanet);
}
PassoFluxo Adicionais() {
    return Chamada(ColetaCamposAdicionaisVisanet, CamposAdicionais());
}
PassoFluxo Chip() {
    return Chamada(ProcessaChipVisanet, Flag(E().processamentoChip));
}
PassoFluxo ConfirmaValor() {
    return Chamada(ConfirmaValorPinPadVisanet, Flag(E().confirmacaoValor));
}
PassoFluxo MenuCredito() {
    return Menu(6164, 1, nullptr, 1, 1);
}
PassoFluxo MenuDebito() {
    return Menu(6168, 1, nullptr, 1, 1);
}
PassoFluxo Parcelas(int32_t tipo, uint16_t minimo, FuncaoPasso f) {
    return Coleta(6157, 17, tipo, minimo, 2, nullptr, f);
}

// Steps run in order until a jump or an ending, so each block is closed by one. Steps 1 to 22
// choose the card or start a cancellation, 24 to 87 hold credit and debit sales, 88 to 146 finish
// cancellations, 147 to 178 read the card, 179 to 262 serve other card kinds and 263 to 282 the
// points redemption. Within a sale the order is chip, confirmation choice, PIN, then value.
// Numbers are used by P and Passo, so inserting a step shifts all later references.
PassoFluxo tabela[282] = {
    /* 1 */ MenuDinamico(6160, MontaMenuCartoesConsultaVisanet, SelecionaCartaoConsultaVisanet),
    /* 2 */ MenuDinamico(6160, MontaMenuCartoesConsultaVisanet, SelecionaCartaoConsultaVisanet),
    /* 3 */ ChamaDesvia(ConsultaCartaoTipo05Visanet, P(1)),
    /* 4 */ Final(ExibeTrnNaoHabilitada),
    /* 5 */ ChamaDesvia(ConsultaCartaoTipo04Visanet, P(2)),
    /* 6 */ Final(ExibeTrnNaoHabilitada),
    /* 7 */
    MenuDinamico(6160, MontaMenuCartoesCancelamentoVisanet, SelecionaCartaoCancelamentoVisanet),
    /* 8 */ Coleta(6171, 26, 515, 8, 8, nullptr, ValidaDataTransacaoVisanet),
    /* 9 */ Coleta(6162, 13, 516, 6, 6, nullptr, ValidaDocumentoCancelamentoVisanet),
    /* 10 */ Rotulo(3),
    /* 11 */ Coleta(6183, 0, 146, 0, 13, nullptr, nullptr),
    /* 12 */ ChamaDesvia(ConsultaCancelamentoVisanet, P(7)),
    /* 13 */ Chamada(PerguntaTransacaoNaoLocalizadaVisanet),
    /* 14 */ Coleta(6170, 25, -1, 1, 6, nullptr, ValidaCodigoAutorizacaoVisanet),
    /* 15 */
    MenuDinamico(6160, MontaMenuCartoesCancelamentoVisanet, SelecionaTipoCancelamentoVisanet),
    // The banking correspondent's entry (its card payment routed here) sets the value.
    /* 16 */ Chamada(nullptr),
    /* 17 */ ChamaDesvia(ConsultaCancelamentoVisanet, P(7)),
    /* 18 */ Chamada(PerguntaTransacaoNaoLocalizadaVisanet),
    /* 19 */ Coleta(6170, 25, -1, 1, 6, nullptr, ValidaCodigoAutorizacaoVisanet),
    /* 20 */
    MenuDinamico(6160, MontaMenuCartoesCancelamentoVisanet, SelecionaTipoCancelamentoVisanet),
    /* 21 */ Chamada(MarcaCancelamentoGenericoVisanet),
    /* 22 */ Desvio(P(8)),
    /* 23 */ MenuDinamico(6197, MontaMenuOutrosCieloVisanet, SelecionaOutrosCieloVisanet),
    /* 24 */ Coleta(6158, 69, 504, 0, 9, Flag(E().taxaEmbarque), nullptr),
    /* 25 */ Coleta(6159, 18, 504, 0, 9, Flag(E().taxaServico), ValidaTaxaServicoVisanet),
    /* 26 */ Adicionais(),
    /* 27 */ Chip(),
    /* 28 */ Chamada(DefineConfirmacaoValorVisanet),
    /* 29 */ Chamada(CapturaSenhaVisanet),
    /* 30 */ ConfirmaValor(),
    /* 31 */ Final(EfetuaTransacaoCreditoVisanet),
    /* 32 */ Parcelas(505, 0, ValidaParcelasCreditoVisanet),
    /* 33 */ Coleta(6155, 39, 154, 0, 13, Flag(E().novoValor), ValidaNovoValorVisanet),
    /* 34 */ Desvio(P(24)),
    /* 35 */ Embosso(),
    /* 36 */ CodigoSeguranca(),
    /* 37 */ Rotulo(5),
    /* 38 */ Chamada(InformaParcelamentoVisanet),
    /* 39 */ MenuCredito(),
    /* 40 */ Opcao(6148, 26, 0, Flag(E().aVista), nullptr, P(24)),
    /* 41 */ Opcao(6147, 27, 1, Flag(E().parceladoLoja), nullptr, P(32)),
    /* 42 */ Opcao(6146, 28, 2, Flag(E().parceladoAdm), nullptr, P(32)),
    /* 43 */ FimMenu(),
    /* 44 */ Desvio(P(24)),
    /* 45 */ Coleta(6257, 2, 130, 0, 13, Flag(E().saque), nullptr),
    /* 46 */ Adicionais(),
    /* 47 */ Chip(),
    /* 48 */ Chamada(DefineConfirmacaoValorVisanet),
    /* 49 */ Chamada(CapturaSenhaVisanet),
    /* 50 */ ConfirmaValor(),
    /* 51 */ Final(EfetuaTransacaoDebitoVisanet),
    /* 52 */ Parcelas(511, 0, ValidaParcelasCDCVisanet),
    /* 53 */ Coleta(6165, 21, -1, 0, 13, Flag(E().entrada), ValidaValorEntradaVisanet),
    /* 54 */
    Coleta(6161, 85, -1, 0, 13, Flag(E().valorPrimeira), ValidaValorPrimeiraParcelaVisanet),
    /* 55 */
    Coleta(6166, 22, -1, 0, 8, Flag(E().dataPrimeira), ValidaDataPrimeiraParcelaVisanet),
    /* 56 */ Adicionais(),
    /* 57 */ Chip(),
    /* 58 */ Chamada(DefineConfirmacaoValorVisanet),
    /* 59 */ Chamada(CapturaSenhaVisanet),
    /* 60 */ ConfirmaValor(),
    /* 61 */ Final(EfetuaTransacaoDebitoVisanet),
    /* 62 */ Chamada(PreparaColetaPreDatadoVisanet),
    /* 63 */ Coleta(6258, 20, 506, 0, 8, nullptr, ValidaDataPreDatadoVisanet),
    /* 64 */ Coleta(6167, 19, 510, 1, 1, Flag(E().garantia), ValidaTipoGarantiaVisanet),
    /* 65 */ Adicionais(),
    /* 66 */ Chip(),
    /* 67 */ Chamada(DefineConfirmacaoValorVisanet),
    /* 68 */ Chamada(CapturaSenhaVisanet),
    /* 69 */ ConfirmaValor(),
    /* 70 */ Final(EfetuaTransacaoDebitoVisanet),
    /* 71 */ Embosso(),
    /* 72 */ CodigoSeguranca(),
    /* 73 */ Coleta(6158, 69, 504, 0, 9, Flag(E().taxaEmbarque), nullptr),
    /* 74 */ Coleta(6159, 18, 504, 0, 9, Flag(E().taxaServico), ValidaTaxaServicoVisanet),
    /* 75 */ MenuDebito(),
    /* 76 */ Opcao(6150, 16, 28, Flag(E().aVista), nullptr, P(45)),
    /* 77 */ Opcao(6151, 19, 25, Flag(E().cdc), nullptr, P(52)),
    /* 78 */ Opcao(6152, 17, 26, Flag(E().preDatado), nullptr, P(62)),
    /* 79 */ FimMenu(),
    /* 80 */ Desvio(nullptr),
    /* 81 */ Embosso(),
    /* 82 */ CodigoSeguranca(),
    /* 83 */ Chip(),
    /* 84 */ Chamada(DefineConfirmacaoValorVisanet),
    /* 85 */ Chamada(CapturaSenhaVisanet),
    /* 86 */ ConfirmaValor(),
    /* 87 */ Final(EfetuaTransacaoDebitoVisanet),
    /* 88 */ Embosso(),
    /* 89 */ CodigoSeguranca(),
    /* 90 */ ValorCancelamento(),
    /* 91 */ Final(EfetuaCancelamentoVisanet),
    /* 92 */ Final(EfetuaCancelamentoVisanet),
    /* 93 */ Parcelas(505, 0, ValidaParcelasCancelamentoVisanet),
    /* 94 */ Desvio(P(92)),
    /* 95 */ Embosso(),
    /* 96 */ CodigoSeguranca(),
    /* 97 */ ValorCancelamento(),
    /* 98 */ MenuCredito(),
    /* 99 */ Opcao(6148, 26, 0, Flag(E().aVista), nullptr, P(92)),
    /* 100 */ Opcao(6147, 27, 1, Flag(E().parceladoLoja), nullptr, P(93)),
    /* 101 */ Opcao(6146, 28, 2, Flag(E().parceladoAdm), nullptr, P(93)),
    /* 102 */ FimMenu(),
    /* 103 */ Desvio(P(92)),
    /* 104 */ Final(EfetuaCancelamentoVisanet),
    /* 105 */ Parcelas(511, 1, ValidaParcelasCancelamentoVisanet),
    /* 106 */
    Coleta(6166, 22, -1, 8, 8, Flag(E().dataPrimeira),
           ValidaDataPrimeiraParcelaCancelamentoVisanet),
    /* 107 */ Final(EfetuaCancelamentoVisanet),
    /* 108 */ Coleta(6169, 20, 506, 0, 8, nullptr, ValidaDataPreDatadoCancelamentoVisanet),
    /* 109 */ Final(EfetuaCancelamentoVisanet),
    /* 110 */ Embosso(),
    /* 111 */ CodigoSeguranca(),
    /* 112 */ ValorCancelamento(),
    /* 113 */ MenuDebito(),
    /* 114 */ Opcao(6150, 16, 28, Flag(E().aVista), nullptr, P(104)),
    /* 115 */ Opcao(6151, 19, 25, Flag(E().cdc), nullptr, P(105)),
    /* 116 */ Opcao(6152, 17, 26, Flag(E().preDatado), nullptr, P(108)),
    /* 117 */ FimMenu(),
    /* 118 */ Desvio(nullptr),
    /* 119 */ Final(EfetuaCancelamentoVisanet),
    /* 120 */ Parcelas(505, 0, ValidaParcelasVisanet),
    /* 121 */ Chamada(ColetaDiasPrimeiraParcelaVisanet),
    /* 122 */ MenuCredito(),
    /* 123 */ Opcao(6147, 27, 1, Flag(E().parceladoLoja), nullptr, P(119)),
    /* 124 */ Opcao(6146, 28, 2, Flag(E().parceladoAdm), nullptr, P(119)),
    /* 125 */ FimMenu(),
    /* 126 */ Desvio(P(119)),
    /* 127 */ Coleta(6253, 104, 559, 0, 2, nullptr, ValidaQuantidadeDiasVisanet),
    /* 128 */ Desvio(P(119)),
    /* 129 */ Embosso(),
    /* 130 */ CodigoSeguranca(),
    /* 131 */ ValorCancelamento(),
    /* 132 */ MenuCredito(),
    /* 133 */ Opcao(6148, 26, 0, Flag(E().aVista), nullptr, P(119)),
    /* 134 */ Opcao(6145, 44, -1, Flag(E().parcelado), nullptr, P(120)),
    /* 135 */ Opcao(6149, 45, 30, Flag(E().preDatado), nullptr, P(127)),
    /* 136 */ FimMenu(),
    /* 137 */ Desvio(P(119)),
    /* 138 */ Final(EfetuaCancelamentoVisanet),
    /* 139 */ Embosso(),
    /* 140 */ CodigoSeguranca(),
    /* 141 */ ValorCancelamento(),
    /* 142 */ MenuCredito(),
    /* 143 */ Opcao(6255, 46, 31, nullptr, nullptr, P(138)),
    /* 144 */ Opcao(6256, 47, 32, nullptr, nullptr, P(138)),
    /* 145 */ FimMenu(),
    /* 146 */ Desvio(P(138)),
    /* 147 */ Rotulo(9),
    /* 148 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao),
    /* 149 */ Desvio(P(1)),
    /* 150 */ Coleta(6195, 14, 512, 0, 19, nullptr, ValidaNumeroCartao),
    /* 151 */ Rotulo(2),
    /* 152 */ Chamada(ExecutaPassoConsultaCartao),
    /* 153 */ Coleta(6196, 15, 513, 4, 4, Flag(E().perguntaValidade), ValidaValidadeConsulta),
    /* 154 */ Desvio(P(1)),
    /* 155 */ Rotulo(1),
    /* 156 */ Menu(6193, 0, nullptr, 1, 1),
    /* 157 */ Opcao(6153, 30, -1, Flag(E().opcaoMagnetico), nullptr, P(147)),
    /* 158 */ Opcao(6154, 29, -1, Flag(E().opcaoDigitado), nullptr, P(150)),
    /* 159 */ FimMenu(),
    /* 160 */ Final(ExibeCartaoNaoAceito),
    /* 161 */ Coleta(6183, 0, -1, 0, 13, Flag(E().perguntaValor), nullptr),
    /* 162 */ Desvio(P(155)),
    /* 163 */ Rotulo(9),
    /* 164 */ Coleta(0, 7, -1, 0, 39, nullptr, ExecutaConsultaTransacao),
    /* 165 */ Desvio(P(2)),
    /* 166 */ Coleta(6195, 14, 512, 0, 19, nullptr, ValidaNumeroCartao),
    /* 167 */ Rotulo(2),
    /* 168 */ Chamada(ExecutaPassoConsultaCartao),
    /* 169 */
    Coleta(6196, 15, 513, 4, 4, Flag(E().perguntaValidade), ValidaValidadeConsultaDebito),
    /* 170 */ Desvio(P(2)),
    /* 171 */ Rotulo(1),
    /* 172 */ Menu(6194, 0, nullptr, 1, 1),
    /* 173 */ Opcao(6153, 43, -1, Flag(E().opcaoMagnetico), nullptr, P(163)),
    /* 174 */ Opcao(6154, 42, -1, nullptr, nullptr, P(166)),
    /* 175 */ FimMenu(),
    /* 176 */ Final(ExibeCartaoNaoAceito),
    /* 177 */ Coleta(6183, 0, -1, 0, 13, Flag(E().perguntaValor), nullptr),
    /* 178 */ Desvio(P(171)),
    /* 179 */ Embosso(),
    /* 180 */ CodigoSeguranca(),
    /* 181 */ Chip(),
    /* 182 */ Chamada(DefineConfirmacaoValorVisanet),
    /* 183 */ Chamada(CapturaSenhaVisanet),
    /* 184 */ ConfirmaValor(),
    /* 185 */ Final(EfetuaTransacaoCreditoVisanet),
    /* 186 */ Embosso(),
    /* 187 */ CodigoSeguranca(),
    /* 188 */ Parcelas(511, 0, ValidaParcelasCDCVisanet),
    /* 189 */ Coleta(6165, 21, -1, 0, 13, Flag(E().entrada), ValidaValorEntradaVisanet),
    /* 190 */
    Coleta(6161, 85, -1, 0, 13, Flag(E().valorPrimeira), ValidaValorPrimeiraParcelaVisanet),
    /* 191 */
    Coleta(6166, 22, -1, 0, 8, Flag(E().dataPrimeira), ValidaDataPrimeiraParcelaVisanet),
    /* 192 */ Chip(),
    /* 193 */ Chamada(DefineConfirmacaoValorVisanet),
    /* 194 */ Chamada(CapturaSenhaVisanet),
    /* 195 */ ConfirmaValor(),
    /* 196 */ Final(EfetuaTransacaoDebitoVisanet),
    /* 197 */ Embosso(),
    /* 198 */ CodigoSeguranca(),
    /* 199 */ Coleta(6185, 93, 550, 1, 40, nullptr, nullptr),
    /* 200 */ Coleta(6186, 94, 551, 1, 6, nullptr, ValidaCampoNumericoVisanet),
    /* 201 */ Coleta(6188, 96, 553, 0, 5, nullptr, nullptr),
    /* 202 */ Coleta(6189, 97, 554, 0, 2, nullptr, nullptr),
    /* 203 */ Coleta(6190, 98, 555, 8, 9, nullptr, ValidaCepVisanet),
    /* 204 */ Coleta(6191, 99, 556, 0, 20, nullptr, nullptr),
    /* 205 */ Coleta(6192, 5, 557, 11, 11, nullptr, ValidaCPFPasso),
    /* 206 */ Final(EfetuaTransacaoCreditoVisanet),
    /* 207 */ Coleta(6198, 30, -1, 35, 50, nullptr, ConsultaDocumentoVisanet),
    /* 208 */ Desvio(P(171)),
    /* 209 */ Embosso(),
    /* 210 */ CodigoSeguranca(),
    /* 211 */ Chamada(ConfirmaValorDocumentoVisanet),
    /* 212 */ Adicionais(),
    /* 213 */ Chip(),
    /* 214 */ Chamada(DefineConfirmacaoValorVisanet),
    /* 215 */ Chamada(CapturaSenhaVisanet),
    /* 216 */ ConfirmaValor(),
    /* 217 */ Final(EfetuaTransacaoDebitoVisanet),
    /* 218 */ Adicionais(),
    /* 219 */ Chamada(CapturaSenhaVisanet),
    /* 220 */ ConfirmaValor(),
    /* 221 */ Final(EfetuaTransacaoCreditoVisanet),
    /* 222 */ Parcelas(505, 0, ValidaParcelasVisanet),
    /* 223 */ Chamada(ColetaDiasPrimeiraParcelaVisanet),
    /* 224 */ MenuCredito(),
    /* 225 */ Opcao(6147, 27, 1, Flag(E().parceladoLoja), nullptr, P(218)),
    /* 226 */ Opcao(6146, 28, 2, Flag(E().parceladoAdm), nullptr, P(218)),
    /* 227 */ FimMenu(),
    /* 228 */ Desvio(P(218)),
    /* 229 */ Coleta(6253, 104, 559, 0, 2, nullptr, ValidaQuantidadeDiasVisanet),
    /* 230 */ Desvio(P(218)),
    /* 231 */ Embosso(),
    /* 232 */ CodigoSeguranca(),
    /* 233 */ MenuCredito(),
    /* 234 */ Opcao(6148, 26, 0, Flag(E().aVista), nullptr, P(218)),
    /* 235 */ Opcao(6145, 44, -1, Flag(E().parcelado), nullptr, P(222)),
    /* 236 */ Opcao(6149, 45, 30, Flag(E().preDatado), nullptr, P(229)),
    /* 237 */ FimMenu(),
    /* 238 */ Desvio(P(218)),
    /* 239 */ Embosso(),
    /* 240 */ CodigoSeguranca(),
    /* 241 */ Chamada(CapturaSenhaVisanet),
    /* 242 */ ConfirmaValor(),
    /* 243 */ Final(EfetuaTransacaoCreditoVisanet),
    /* 244 */ Chamada(CapturaSenhaVisanet),
    /* 245 */ ConfirmaValor(),
    /* 246 */ Final(EfetuaTransacaoCreditoVisanet),
    /* 247 */ Embosso(),
    /* 248 */ CodigoSeguranca(),
    /* 249 */ MenuCredito(),
    /* 250 */ Opcao(6255, 46, 31, nullptr, nullptr, P(244)),
    /* 251 */ Opcao(6256, 47, 32, nullptr, nullptr, P(244)),
    /* 252 */ FimMenu(),
    /* 253 */ Desvio(P(244)),
    /* 254 */ Embosso(),
    /* 255 */ CodigoSeguranca(),
    /* 256 */ Parcelas(505, 0, ValidaParcelasVisanet),
    /* 257 */ Chamada(ColetaDiasPrimeiraParcelaVisanet),
    /* 258 */ Adicionais(),
    /* 259 */ Chamada(CapturaSenhaVisanet),
    /* 260 */ ConfirmaValor(),
    /* 261 */ Final(EfetuaTransacaoCreditoVisanet),
    /* 262 */ Final(ExibeTrnNaoHabilitada),
    // The points redemption.
    /* 263 */ Chamada(ExecutaConsultaResgatePP),
    /* 264 */ Rotulo(15),
    /* 265 */ Chamada(DefineMsgCancelamentoColeta),
    /* 266 */ MenuDinamico(6264, MontaMenuResgateVisanet, DefineOpcaoMenuPRODX),
    /* 267 */ Chamada(ColetaQuantidadeProdutosResgatePP),
    /* 268 */ Final(EfetuaResgatePontosVisanet),
    /* 269 */ Rotulo(9),
    /* 270 */ Chamada(HabilitaLeituraChipResgateVisanet),
    /* 271 */ Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
    /* 272 */ Desvio(P(263)),
    /* 273 */ Coleta(6195, 14, 512, 0, 19, nullptr, ValidaNumeroCartao),
    /* 274 */ Rotulo(2),
    /* 275 */ Coleta(6196, 15, 513, 4, 4, nullptr, ValidaValidade),
    /* 276 */ Desvio(P(263)),
    /* 277 */ Rotulo(1),
    /* 278 */ Menu(6263, 0, nullptr, 1, 1),
    /* 279 */ Opcao(6153, 3322, -1, nullptr, nullptr, P(269)),
    /* 280 */ Opcao(6154, 3321, -1, nullptr, nullptr, P(273)),
    /* 281 */ FimMenu(),
    /* 282 */ Final(ExibeCartaoNaoAceito),
};

// The network gotos of the engine's card flows: a debit sale at step 2, the rest at step 1.
PassoFluxo entradaRede[] = {
    ChamaDesvia(EscolheEntradaRede, nullptr),
};
// Kept apart from the numbered table, so Passo cannot return it and it does not shift any step
// number.
PassoFluxo fimEmbutido[] = {
    Final(nullptr),
};

int32_t EscolheEntradaRede(PassoFluxo* passo) {
    // The target is written into the step on each run, because the same entry serves debit sales
    // (function 2, card menu of step 2) and all other functions (step 1).
    passo->Proximo = Passo(ObtemCodigoFuncaoAtual() == 2 ? 2 : 1);
    return RET_DESVIA;
}

#undef P

} // namespace

PassoFluxo* visanet::Passo(int32_t n) {
    // Numbers outside the table give nullptr instead of an address beyond it. The limit repeats
    // the size of the table and has to change with it.
    return n >= 1 && n <= 282 ? &tabela[n - 1] : nullptr;
}
PassoFluxo* visanet::EntradaRede() {
    return entradaRede;
}
PassoFluxo* visanet::FimEmbutido() {
    return fimEmbutido;
}
