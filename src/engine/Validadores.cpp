/*
 * Checks the fields typed in a flow and decides which later questions are enabled. A validator
 * reads its slot and answers RET_PROXIMO, or shows a message and answers RET_REPETE through
 * Recusa. Typed dates arrive as DDMMAAAA and are turned into AAAAMMDD, whose text order is also
 * date order, before being compared. Some steps also set enables in the shared estado or in
 * DiretivasColeta, store a converted value in a slot, or hand a result to the host. Limits come
 * from ObtemLimitesConsulta, so they must be loaded before the steps that compare with them.
 */
#include "engine/Validadores.h"

#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "engine/PassosFinais.h"
#include "engine/FluxosNavro.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "foundation/FuncoesString.h"
#include "foundation/NumerosDatas.h"
#include "messages/Conexao.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The array is sized by the enumerator PrimeiraParcelaVista, which must remain the highest; one
// with a greater value would index past the end.
constexpr std::size_t NUMERO_HABILITACOES =
    static_cast<std::size_t>(HabilitacaoValidador::PrimeiraParcelaVista) + 1;


struct EstadoValidadores {
    std::array<int32_t, NUMERO_HABILITACOES> habilitacoes{};
    // While this is 0, ValidaIntervaloParcelas refuses every interval.
    int32_t intervaloMaximoParcelas = 0;
};
EstadoValidadores estado;

// Where the server's date sits in its configuration record: AAAAMMDD.
constexpr std::size_t POSICAO_DATA_SERVIDOR = 20;

constexpr const char* kPrimeiraData = "19000101";

int32_t& Habilitacao(HabilitacaoValidador h) {
    return estado.habilitacoes[static_cast<std::size_t>(h)];
}

bool TemTexto(const char* texto) {
    return texto && *texto;
}

// A null step gives a null field, which VazioAceito does not accept without a step, so the date
// checks end in a refusal.
char* CampoDoPasso(const PassoFluxo* passo) {
    return passo ? ObtemCampo(passo->IndiceCampo) : nullptr;
}

// An empty field is accepted when the step asks for no minimum length.
bool VazioAceito(const PassoFluxo* passo, const char* campo) {
    return !TemTexto(campo) && passo && passo->TamanhoMinimo == 0;
}

void MostraTexto(const char* texto) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
}

int32_t Recusa(int32_t mensagem) {
    MostraTexto(TextoMensagem(mensagem));
    return RET_REPETE;
}

// Today as AAAAMMDD.
void Hoje(char hoje[9]) {
    ObtemDataHoraAtual(nullptr, hoje, nullptr);
}

// A DDMMAAAA text of 8 digits as AAAAMMDD (9 bytes); false for any other text.
bool ConverteDataDigitada(const char* ddmmaaaa, char aaaammdd[9]) {
    // Length and digits are checked first because the conversion relies on fixed positions:
    // "15032025" becomes "20250315". Whether the day exists is left to DataDigitadaValida.
    if (!ddmmaaaa || std::strlen(ddmmaaaa) != 8 || !TextoSoDigitos(ddmmaaaa)) return false;
    ConverteDataDDMMAAAAParaAAAAMMDD(aaaammdd, ddmmaaaa);
    aaaammdd[8] = '\0';
    return true;
}

// The typed date as AAAAMMDD when it is a date of the calendar.
bool DataDigitadaValida(const char* ddmmaaaa, char aaaammdd[9]) {
    return ConverteDataDigitada(ddmmaaaa, aaaammdd) && ValidaDataAAAAMMDD(aaaammdd);
}

// How far a date may lie from today.
enum class Prazo { Passada, AteHoje, Futura };

// Expects a valid AAAAMMDD date, since it compares text. Today itself fails Passada and passes
// both AteHoje and Futura. The first two also refuse dates before 1900, while Futura has no upper
// bound.
bool DentroDoPrazo(const char* data, Prazo prazo) {
    char hoje[9];
    Hoje(hoje);
    const int32_t c = std::strcmp(data, hoje);
    switch (prazo) {
    case Prazo::Passada: return std::strcmp(data, kPrimeiraData) >= 0 && c < 0;
    case Prazo::AteHoje: return std::strcmp(data, kPrimeiraData) >= 0 && c <= 0;
    case Prazo::Futura: return c >= 0;
    }
    return false;
}

int32_t ValidaDataPrazo(PassoFluxo* passo, Prazo prazo) {
    const char* campo = CampoDoPasso(passo);
    if (VazioAceito(passo, campo)) return RET_PROXIMO;
    char data[9];
    if (DataDigitadaValida(campo, data) && DentroDoPrazo(data, prazo)) return RET_PROXIMO;
    return Recusa(75);
}

// "Excede Prazo" followed by the limit as DD/MM/AAAA (when there is one).
void MostraExcedePrazo(const char* limite) {
    char texto[160];
    // Just an eight-character limit can be shown with bars; otherwise the message goes out alone.
    if (std::strlen(limite) == 8) {
        char barras[11];
        FormataDataComBarras(barras, limite, 1);
        std::snprintf(texto, sizeof texto, "%s %s", TextoMensagem(97), barras);
    } else {
        CopiaTextoLimitado(texto, TextoMensagem(97), sizeof texto);
    }
    MostraTexto(texto);
}

// The first instalment typed (or defaulted) as DDMMAAAA. entregaHost: the accepted date
// also goes to the host as result 140.
int32_t AceitaPrimeiraParcela(const char* digitada, bool entregaHost) {
    char ddmmaaaa[9];
    // The text may be slot 22 itself, which is rewritten below in a shorter form; the copy keeps
    // the full date for result 140.
    CopiaTextoLimitado(ddmmaaaa, digitada, sizeof ddmmaaaa);
    char data[9], hoje[9];
    Hoje(hoje);
    // The first instalment may fall today but not earlier, and today is also what enables the down
    // payment further down.
    if (!DataDigitadaValida(digitada, data) || std::strcmp(data, hoje) < 0) return Recusa(75);
    const char* limite = ObtemLimitesConsulta().ultimaDataPrimeiraParcela;
    if (std::strcmp(data, limite) > 0) {
        MostraExcedePrazo(limite);
        return RET_REPETE;
    }
    // Kept as DDMMAA.
    const char ddmmaa[7] = {ddmmaaaa[0], ddmmaaaa[1], ddmmaaaa[2], ddmmaaaa[3],
                            ddmmaaaa[6], ddmmaaaa[7], '\0'};
    if (ArmazenaCampo(22, ddmmaa) != 0) return -4;
    DiretivasColeta().HabilitaValorEntrada = std::strcmp(data, hoje) == 0 ? 1 : 0;
    if (entregaHost) RecebeResultado(140, ddmmaaaa);
    return RET_PROXIMO;
}

// Stores an AAAAMMDD date in slot 20 and hands it to the host as DDMMAAAA (result 506).
int32_t EntregaDataPreDatado(const char* aaaammdd) {
    if (ArmazenaCampo(20, aaaammdd) != 0) return -4;
    char ddmmaaaa[9];
    ConverteDataAAAAMMDDParaDDMMAAAA(ddmmaaaa, aaaammdd);
    ddmmaaaa[8] = '\0';
    RecebeResultado(506, ddmmaaaa);
    return RET_PROXIMO;
}

// Digits only; empty accepted.
bool SoDigitos(const char* campo) {
    return !campo || TextoSoDigitos(campo);
}

// Type 2 is reachable just when maximo is 2, and it disables the document number question. Types 0
// and 1 enable it and give message 1462 the text that suits the type; type 2 leaves that message
// as it was.
int32_t ValidaTipoDocumentoAte(int32_t maximo) {
    const char* campo = ObtemCampo(122);
    if (!campo || std::strlen(campo) != 1) return Recusa(59);
    const int32_t tipo = ConverteTextoParaInt(campo);
    if (tipo < 0 || tipo > maximo) return Recusa(59);
    if (tipo == 0) DefineTextoMensagem(1462, TextoMensagem(115));
    if (tipo == 1) DefineTextoMensagem(1462, TextoMensagem(252));
    Habilitacao(HabilitacaoValidador::NumeroDocumento) = tipo != 2 ? 1 : 0;
    return RET_PROXIMO;
}

int64_t ValorCampo(int32_t indice) {
    return ConverteTextoParaInt64(ObtemCampo(indice));
}

} // namespace

// The address points into static state and stays valid for the whole run, so a flow table can keep
// it and see later changes.
int32_t* HabilitacaoValidacao(HabilitacaoValidador habilitacao) {
    return &Habilitacao(habilitacao);
}

void DefineIntervaloMaximoParcelas(int32_t dias) {
    estado.intervaloMaximoParcelas = dias;
}

int32_t ValidaDataPassada(PassoFluxo* passo) {
    return ValidaDataPrazo(passo, Prazo::Passada);
}
int32_t ValidaDataAteHojeCampo(PassoFluxo* passo) {
    return ValidaDataPrazo(passo, Prazo::AteHoje);
}
int32_t ValidaDataFutura(PassoFluxo* passo) {
    return ValidaDataPrazo(passo, Prazo::Futura);
}

// Takes the date itself rather than a step, and answers 0 or 1 instead of a RET_ code. Its message
// is shown with room for a one-character reply, while MostraTexto passes no reply buffer.
int32_t ValidaDataAteHoje(const char* data) {
    char aaaammdd[9], hoje[9];
    Hoje(hoje);
    if (DataDigitadaValida(data, aaaammdd) && std::strcmp(aaaammdd, hoje) <= 0) return 0;
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 1, TextoMensagem(75), resposta);
    return 1;
}

// An empty prescription date is accepted whatever the step's minimum length.
int32_t ValidaDataReceita(PassoFluxo*) {
    const char* receita = ObtemCampo(121);
    if (!TemTexto(receita)) return RET_PROXIMO;
    return ValidaDataAteHoje(receita) == 0 ? RET_PROXIMO : RET_REPETE;
}

// Requires a date of the calendar and nothing more: an overdue bill is accepted as well as a
// future one.
int32_t ValidaDataVencimentoPagamento(PassoFluxo* passo) {
    const char* campo = CampoDoPasso(passo);
    if (VazioAceito(passo, campo)) return RET_PROXIMO;
    char data[9];
    return DataDigitadaValida(campo, data) ? RET_PROXIMO : Recusa(75);
}

int32_t ValidaDataPrimeiraParcela(PassoFluxo*) {
    return AceitaPrimeiraParcela(ObtemCampo(22), false);
}

// With nothing typed, the default date of slot 322 goes through the same checks as a typed one, so
// a default in the past or beyond the limit is refused too.
int32_t ValidaDataPrimeiraParcelaOpcional(PassoFluxo*) {
    const char* campo = ObtemCampo(22);
    if (TemTexto(campo)) return AceitaPrimeiraParcela(campo, true);
    const char* padrao = ObtemCampo(322);
    if (!padrao || std::strlen(padrao) != 8) return Recusa(75);
    return AceitaPrimeiraParcela(padrao, true);
}

int32_t ValidaDataTransacao(PassoFluxo* passo) {
    const char* campo = ObtemCampo(26);
    if (VazioAceito(passo, campo)) return RET_PROXIMO;
    char data[9], hoje[9], anteontem[9];
    Hoje(hoje);
    // The window is today and the two days before it. On 02/03/2024 the oldest date accepted is
    // 29/02/2024. If the limit cannot be computed, the date is refused.
    if (!DataDigitadaValida(campo, data) || SomaDiasData(hoje, -2, anteontem) != 0)
        return Recusa(75);
    if (std::strcmp(data, hoje) > 0 || std::strcmp(data, anteontem) < 0) return Recusa(75);
    return RET_PROXIMO;
}

int32_t ValidaDataPreDatado(PassoFluxo*) {
    const char* campo = ObtemCampo(20);
    char data[9];
    if (TemTexto(campo)) {
        char hoje[9];
        Hoje(hoje);
        // A post-dated payment must fall after today, so today is refused, unlike for the first
        // instalment.
        if (!DataDigitadaValida(campo, data) || std::strcmp(data, hoje) <= 0) return Recusa(75);
        if (std::strcmp(data, ObtemLimitesConsulta().ultimaDataPreDatado) > 0) return Recusa(97);
        return EntregaDataPreDatado(data);
    }
    // Enter takes the date the server suggested: the directive's (slot 288), else the one of
    // the server's configuration record.
    const char* sugerida = ObtemCampo(288);
    if (sugerida && std::strlen(sugerida) == 8) {
        if (!DataDigitadaValida(sugerida, data)) return Recusa(75);
    } else {
        // The record holds the eight characters inside a larger block, so the terminator is added
        // here before the date is checked.
        std::memcpy(data, RegistroConfiguracaoServidor() + POSICAO_DATA_SERVIDOR, 8);
        data[8] = '\0';
        if (!ValidaDataAAAAMMDD(data)) return Recusa(75);
    }
    return EntregaDataPreDatado(data);
}

// Takes the suggested date without asking when slot 288 holds eight characters and the setting
// coletaDataPreDatado is 0. The slot receives AAAAMMDD, while the host gets the DDMMAAAA text of
// the directive.
int32_t DefineDataPreDatado(PassoFluxo*) {
    const char* sugerida = ObtemCampo(288);
    if (!sugerida || std::strlen(sugerida) != 8 || Ajustes().coletaDataPreDatado != 0)
        return RET_PROXIMO;
    char data[9];
    ConverteDataDDMMAAAAParaAAAAMMDD(data, sugerida);
    data[8] = '\0';
    if (ArmazenaCampo(20, data) != 0) return -4;
    RecebeResultado(506, ObtemCampo(288));
    return RET_SALTA;
}

int32_t DefineDataParcela(PassoFluxo*) {
    // Both names are references, so the assignments below change the enables that later steps
    // read.
    int32_t& intervalo = Habilitacao(HabilitacaoValidador::IntervaloParcelas);
    int32_t& dataParcela = DiretivasColeta().HabilitaDataPrimeiraParcela;
    const char* aVista = ObtemCampo(29);
    // A "0" here is the value DefineOpcaoPagamento stores for a first instalment at sight: no date
    // is asked, and the interval is.
    if (aVista && aVista[0] == '0') {
        intervalo = 1;
        dataParcela = 0;
        return RET_PROXIMO;
    }
    // The date and the interval exclude each other: when the date is enabled the interval is not,
    // and the reverse.
    intervalo = dataParcela ? 0 : 1;
    if (!dataParcela) return RET_PROXIMO;
    const char* padrao = ObtemCampo(322);
    if (!padrao || std::strlen(padrao) != 8) {
        DefineTextoMensagem(330, TextoMensagem(77));
        return RET_PROXIMO;
    }
    char data[9];
    CopiaTextoLimitado(data, padrao, sizeof data);
    char texto[512];
    // Message 330 is built anew from 331, the default date and 24, so the question shows the date
    // that an empty answer would take.
    std::snprintf(texto, sizeof texto, "%s %s %s", TextoMensagem(331), data, TextoMensagem(24));
    DefineTextoMensagem(330, texto);
    if (Ajustes().coletaDataPrimeiraParcela != 0) return RET_PROXIMO;
    if (ArmazenaCampo(22, data) != 0) return -4;
    RecebeResultado(140, data);
    return RET_SALTA;
}

// An empty time is accepted; otherwise six digits are needed, HHMMSS. "235959" passes, and
// "126000" fails because its minutes are 60.
int32_t ValidaHora(PassoFluxo* passo) {
    const char* campo = CampoDoPasso(passo);
    if (!TemTexto(campo)) return RET_PROXIMO;
    if (std::strlen(campo) == 6 && TextoSoDigitos(campo) && ConverteDigitosParaInt(campo, 2) <= 24 &&
        ConverteDigitosParaInt(campo + 2, 2) <= 59 && ConverteDigitosParaInt(campo + 4, 2) <= 59)
        return RET_PROXIMO;
    return Recusa(265);
}

int32_t ValidaCedulaIdentidade(PassoFluxo* passo) {
    const char* campo = CampoDoPasso(passo);
    const std::size_t n = campo ? std::strlen(campo) : 0;
    // The step's minimum length is the whole rule, so a minimum of 0 accepts an empty field. A
    // null step is refused.
    if (passo && n >= passo->TamanhoMinimo) return RET_PROXIMO;
    MostraTexto("Cedula de identidad obligatoria");
    return RET_REPETE;
}

int32_t ValidaTipoConta(PassoFluxo*) {
    const char* campo = ObtemCampo(52);
    if (campo && std::strlen(campo) == 1) {
        const int32_t tipo = ConverteTextoParaInt(campo);
        if (tipo >= 0 && tipo <= 2) return RET_PROXIMO;
    }
    return Recusa(58);
}

int32_t ValidaTipoDocumento(PassoFluxo*) {
    return ValidaTipoDocumentoAte(1);
}
int32_t ValidaTipoDocumentoND(PassoFluxo*) {
    return ValidaTipoDocumentoAte(2);
}

int32_t ValidaCep(PassoFluxo* passo) {
    char* campo = CampoDoPasso(passo);
    // Removes the hyphen inside the stored field, so later readers of the slot find digits alone:
    // "01310-100" becomes "01310100". The two areas overlap, which is why memmove is needed.
    if (campo && std::strlen(campo) == 9 && campo[5] == '-')
        std::memmove(campo + 5, campo + 6, 4); // the last three digits and the NUL
    if (campo && std::strlen(campo) == 8 && TextoSoDigitos(campo)) return RET_PROXIMO;
    return Recusa(253);
}

int32_t ValidaDdd(PassoFluxo* passo) {
    const char* campo = CampoDoPasso(passo);
    if (!SoDigitos(campo)) return Recusa(2066);
    // The phone question depends on the area code: "11" enables it, while an empty field or "00"
    // is accepted and disables it.
    DiretivasColeta().HabilitaColetaTelefone =
        TemTexto(campo) && ConverteTextoParaInt(campo) >= 1 ? 1 : 0;
    return RET_PROXIMO;
}

int32_t ValidaTelefone(PassoFluxo* passo) {
    return SoDigitos(CampoDoPasso(passo)) ? RET_PROXIMO : Recusa(264);
}

int32_t ValidaIntervaloParcelas(PassoFluxo*) {
    const char* campo = ObtemCampo(23);
    if (!TemTexto(campo) || !TextoSoDigitos(campo)) return Recusa(313);
    const int32_t dias = ConverteTextoParaInt(campo);
    // The upper limit must have been given through DefineIntervaloMaximoParcelas. With a limit of
    // 45, intervals from 1 to 45 pass.
    if (dias < 1 || dias > estado.intervaloMaximoParcelas) return Recusa(313);
    // An interval of exactly 30 days enables the closed-month question; any other valid interval
    // disables it.
    Habilitacao(HabilitacaoValidador::MesFechado) = dias == 30 ? 1 : 0;
    return RET_PROXIMO;
}

int32_t ValidaPreDatadoGarantia(PassoFluxo*) {
    const char* campo = ObtemCampo(19);
    if (campo && (std::strcmp(campo, "1") == 0 || std::strcmp(campo, "2") == 0))
        return RET_PROXIMO;
    return Recusa(103);
}

int32_t ValidaValorObrigatorio(PassoFluxo*) {
    // Checks presence alone, so a typed "0" passes here; ValidaTaxaServico is the one that demands
    // a positive amount.
    if (TemTexto(ObtemCampo(0))) return RET_PROXIMO;
    MostraTexto(TextoMensagem(2));
    return -41;
}

int32_t ValidaTaxaServico(PassoFluxo*) {
    const int64_t valor = ValorCampo(0);
    // Also protects the division below from a zero value.
    if (valor <= 0) {
        MostraTexto(TextoMensagem(2));
        return -41;
    }
    const int64_t taxa = ValorCampo(18);
    // Both sides are in hundredths of a percent. For a value of 10000 and a fee of 1050, the ratio
    // is 1050 * 10000 / 10000 = 1050; a limit of 10 percent gives 1000, so the fee is refused,
    // while a fee of 1000 passes.
    const int64_t limite = static_cast<int64_t>(ObtemLimitesConsulta().percentualTaxaServico) * 100;
    // A fee too large to scale is above any limit.
    if (taxa > INT64_MAX / 10000 || taxa * 10000 / valor > limite) return Recusa(98);
    return RET_PROXIMO;
}

int32_t ValidaValorOriginal(PassoFluxo*) {
    return TemTexto(ObtemCampo(33)) ? RET_PROXIMO : Recusa(2);
}

int32_t ValidaValorDesconto(PassoFluxo*) {
    if (!TemTexto(ObtemCampo(35))) return RET_PROXIMO;
    // A discount equal to the original value is accepted; an empty one was already let through.
    return ValorCampo(35) <= ValorCampo(33) ? RET_PROXIMO : Recusa(244);
}

// The question is enabled just when both options are offered. With a single one, its answer goes
// straight to slot 29, "0" for at sight or "1" for later, as DefineDataParcela expects; with none,
// the transaction is shown as not enabled. Any character other than '0' counts as offered.
int32_t DefineOpcaoPagamento(PassoFluxo* passo) {
    const bool vista = ObtemLimitesConsulta().opcaoPrimeiraParcelaVista != '0';
    const bool prazo = ObtemLimitesConsulta().opcaoPrimeiraParcelaPrazo != '0';
    int32_t& pergunta = Habilitacao(HabilitacaoValidador::PrimeiraParcelaVista);
    pergunta = vista && prazo ? 1 : 0;
    if (pergunta) return RET_PROXIMO;
    if (!vista && !prazo) return ExibeTrnNaoHabilitada(passo);
    return ArmazenaCampo(29, vista ? "0" : "1") != 0 ? -4 : RET_PROXIMO;
}

int32_t VerificaOpcaoParcelamento(PassoFluxo*) {
    const char* campo = ObtemCampo(232);
    // Just a present field whose number is 0 diverts the flow; a missing one continues.
    return campo && ConverteTextoParaInt(campo) == 0 ? RET_DESVIA : RET_PROXIMO;
}

// Clears the enables and the query limits; the maximum interval between instalments keeps its
// value.
void ReiniciaValidadores() {
    estado.habilitacoes.fill(0);
    ReiniciaLimitesConsulta();
}
