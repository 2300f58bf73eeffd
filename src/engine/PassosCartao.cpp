/*
 * Runs the card part of the payment flows: consults the card, checks what was typed about it,
 * confirms amounts with the customer on the PIN pad and reads the PIN. Steps take their data from
 * numbered slots through ObtemCampo and answer with a step code: RET_PROXIMO to go on, RET_REPETE
 * after an error message, a negative code to give up. The consultation has to come before the
 * permission and instalment checks, which read its results. Combined steps run the next check only
 * when the one before gave RET_PROXIMO. The small shared state remembers a consulted card between
 * steps until ReiniciaPassosCartao clears it.
 */
#include "engine/PassosCartao.h"

#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "session/TabelaFuncoesPinPad.h"
#include "devices/TipoPinPad.h"
#include "engine/AcoesOpcaoMenu.h"
#include "session/Ajustes.h"
#include "session/ArmazemCampos.h"
#include "messages/CartaoCapturado.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "messages/EstadoModulos.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "session/Modulos.h"
#include "session/ParametrosAdicionais.h"
#include "engine/PassoSenha.h"
#include "engine/PassosColeta.h"
#include "engine/PassosFinais.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "messages/ConsultaCartao.h"
#include "PlatRelogio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int32_t kCampoCartaoLido = 7;
// The DUKPT key serial number of the PIN block.
constexpr int32_t kCampoKsnSenha = 84;
constexpr int32_t kCampoDigitosFinais = 11;
constexpr int32_t kCampoNumeroCartao = 14;
constexpr int32_t kCampoValidade = 15;
constexpr int32_t kCampoParcelas = 17;
constexpr int32_t kRecusaClientePinPad = -6;
constexpr std::size_t kTamanhoConta = 12;

struct EstadoPassosCartao {
    int32_t cartaoConsultado = 0;  // the consultation answered for this card
    int32_t coletaCedula = 0;      // identity-card step of networks 129 and 143
};
EstadoPassosCartao estado;

bool TemTexto(const char* t) {
    return t && *t;
}

// Shows the numbered message and gives RET_REPETE, so a failed check can report and ask for the
// repeat in one return.
int32_t MostraERepete(int32_t mensagem) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
    return RET_REPETE;
}

// The card number inside a card datum: after an optional "CMT:", up to the separator.
// Its length (at most maximo - 1 characters copied to saida).
std::size_t NumeroDoCartao(const char* dados, char* saida, std::size_t maximo) {
    if (std::strncmp(dados, "CMT:", 4) == 0) dados += 4;
    std::size_t n = 0;
    // The n + 1 bound keeps one place for the terminator. "CMT:123456789=2512" gives "123456789"
    // and 9; a datum that starts with no digit gives an empty text and 0.
    while (dados[n] >= '0' && dados[n] <= '9' && n + 1 < maximo) {
        saida[n] = dados[n];
        ++n;
    }
    saida[n] = '\0';
    return n;
}

// After a successful consultation: the collections that record '1' asks for and the
// capability map of the card's payment type for the function.
void AplicaResultadoConsulta() {
    // Reached only after a successful consultation. When the flow is diverted to the host, this
    // mark makes ExecutaConsultaTransacao return at once on a second pass instead of asking the
    // host again.
    estado.cartaoConsultado = 1;
    const OpcoesRegistroConsulta& o = ConsultaCartaoAtual().opcoes;
    if (o.coletaDigitosFinais) *HabilitacaoCapacidade(Capacidade::DigitosFinais) = 1;
    if (o.coletaCodigoSeguranca)
        *HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca) = 1;
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    // The map is picked by the current function, so callers must have set it before the
    // consultation. Functions other than 2 and 3 apply no map.
    if (funcao == 2) AplicaMapaCapacidades(60);
    else if (funcao == 3) AplicaMapaCapacidades(46);
}

// Step 1 of ExecutaConsultaTransacao: the host decides after the card read. -1 to go on.
int32_t DesvioAutomacao(PassoFluxo* passo) {
    const int32_t tipo = TipoCartaoLeituraConsulta();
    char texto[16];
    // A negative type goes to the host as "99"; the others are sent with two digits, so 3 becomes
    // "03".
    if (tipo < 0) CopiaTextoLimitado(texto, "99", sizeof texto);
    else std::snprintf(texto, sizeof texto, "%02d", static_cast<int>(tipo));
    if (RecebeResultado(2090, texto) != 0) return -2;
    std::snprintf(texto, sizeof texto, "%d", static_cast<int>(StatusChipLeituraConsulta()));
    if (RecebeResultado(2091, texto) != 0) return -2;
    char resposta[8] = {};
    const int32_t r = ColetaCampo(CMD_OBTEM_CAMPO, 2070, 1, 1, "", resposta);
    // The host's answer is sorted before the text is looked at: -1 gives up with -2, 1 goes back
    // one step, other nonzero codes end in -100.
    if (r == -1) return -2;
    if (r == 1) return RET_VOLTA_1;
    if (r != 0) return -100;
    switch (resposta[0]) {
    case '0':
        // Answer '0' with type 0 or a negative type leaves nothing for the chip module, so the
        // flow ends here with RET_FIM_OK.
        if (tipo < 1) return RET_FIM_OK;
        // The private-label chip module takes the card; without it there is nothing to run.
        if (!PontoModuloRegistrado(PontoModulo::CartaoPrivadoChip642))
            return ExibeTrnNaoHabilitada(passo);
        {
            const int32_t m = ExecutaPontoModulo(PontoModulo::CartaoPrivadoChip642, passo);
            // A module that ends in the RET_PROXIMO class is turned into RET_REPETE rather than
            // letting the flow move on; its other codes reach the caller unchanged.
            return RetornoPassoClasse(m) == RET_PROXIMO ? RET_REPETE : m;
        }
    // Answer '2' jumps back to a label: 13 when the type is negative, 9 otherwise. Answers other
    // than '0' and '2' fall to -1, which lets the normal consultation run.
    case '2': return RetornoVoltaRotulo(tipo < 0 ? 13 : 9);
    default: return -1;
    }
}

bool AlgumaOpcao(std::initializer_list<OpcaoConsulta> opcoes) {
    for (const OpcaoConsulta o : opcoes)
        if (*HabilitacaoOpcaoConsulta(o)) return true;
    return false;
}

// Expiry MMAA: 4 digits, month 1-12, and (unless soMes) a year below the current year
// counted from 1900, minus 50.
bool ValidadeAceita(const char* validade, bool soMes) {
    // Length and digits are checked first, so the two conversions below read exactly two digits
    // each.
    if (!validade || std::strlen(validade) != 4 || !TextoSoDigitos(validade)) return false;
    const int32_t mes = ConverteDigitosParaInt(validade, 2);
    if (mes < 1 || mes > 12) return false;
    if (soMes) return true;
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    // In 2024 the limit is 124 - 50 = 74: years 00 to 73 pass and 74 to 99 are refused. The limit
    // moves up by one each year.
    return ConverteDigitosParaInt(validade + 2, 2) < (agora.ano - 1900) - 50;
}

int32_t ValidaValidadeRedes(bool redesSoMes) {
    const int32_t rede = ObtemCodigoRede();
    // Network 125 is checked by month alone in every caller; network 200 only where the caller
    // passes redesSoMes.
    const bool soMes = rede == 125 || (redesSoMes && rede == 200);
    return ValidadeAceita(ObtemCampo(kCampoValidade), soMes) ? RET_PROXIMO : MostraERepete(80);
}

// The expiry, then a consultation whose "again" sends the operator back one step.
int32_t ValidadeEConsulta(PassoFluxo* passo, int32_t (*consulta)(PassoFluxo*),
                          bool redesSoMes = false) {
    const int32_t r = ValidaValidadeRedes(redesSoMes);
    if (r != RET_PROXIMO) return r;
    const int32_t c = consulta(passo);
    // By now the expiry is accepted, so a repeat asked by the consultation must not land on this
    // step again; RET_VOLTA_1 takes the operator to the entry before it.
    return c == RET_REPETE ? RET_VOLTA_1 : c;
}

// Instalment count of slot 17 against the consultation's limits.
int32_t ConfereParcelas(bool opcional, bool plano = false) {
    const char* texto = ObtemCampo(kCampoParcelas);
    // An optional count that is empty or converts to 0 passes before the format and limit checks,
    // which would refuse it.
    if (opcional && (!TemTexto(texto) || ConverteTextoParaInt(texto) == 0)) return RET_PROXIMO;
    // Four digits at most, so the number compared below never exceeds 9999.
    if (!TemTexto(texto) || !TextoSoDigitos(texto) || std::strlen(texto) > 4)
        return MostraERepete(113);
    const OpcoesRegistroConsulta& o = ConsultaCartaoAtual().opcoes;
    const int32_t n = ConverteTextoParaInt(texto);
    if (n < (plano ? o.parcelasPlanoMinimo : o.parcelasMinimo)) return MostraERepete(113);
    // The two limits answer differently: too few instalments show message 113, the same as a
    // malformed count, and too many show message 7. The limits come from the last consultation, so
    // it must have run for this card.
    if (n > (plano ? o.parcelasPlanoMaximo : o.parcelasMaximo)) return MostraERepete(7);
    return RET_PROXIMO;
}

// Sets AbortaAoCancelar for one scope inside a PIN step (which clears it) and restores it.
class ComAbortoAoCancelar {
  public:
    ComAbortoAoCancelar() : antes_(AbortaAoCancelar()) { HabilitaInterrupcaoResultado(); }
    ~ComAbortoAoCancelar() {
        // Switched off only when it was off on entry, so a scope opened while the abort was
        // already on leaves it on.
        if (!antes_) DesabilitaInterrupcaoResultado();
    }
    ComAbortoAoCancelar(const ComAbortoAoCancelar&) = delete;
    ComAbortoAoCancelar& operator=(const ComAbortoAoCancelar&) = delete;

  private:
    int32_t antes_;
};

// The answer of the PIN-pad question: only 1 is yes.
int32_t PerguntaPinPad(char* pergunta) {
    auto* pergunta_ = FuncoesPinPad().PerguntaSimNao;
    // Without a question function in the PIN pad's table the answer is 0, which
    // ResultadoConfirmacao counts as a refusal.
    if (!pergunta_) return 0;
    const int32_t r = pergunta_(pergunta, ConsultaInterrupcaoHost);
    LancaAbortoPendente();
    return r;
}

// Turns the PIN pad's answer into a step code: 1 goes on, -2 stays -2, and everything else, 0 and
// other failures included, becomes the customer's refusal, -6.
int32_t ResultadoConfirmacao(int32_t resposta) {
    if (resposta == 1) return RET_PROXIMO;
    return resposta == -2 ? -2 : kRecusaClientePinPad;
}

// Amount of a slot with two decimals ("0,00" when empty).
void ValorFormatado(int32_t campo, char* saida, std::size_t tamanho) {
    const char* v = ObtemCampo(campo);
    FormataValor(saida, tamanho, TemTexto(v) ? v : "0");
}

// The account the PIN is bound to, by network; false when there is none.
bool ContaSenha(char* conta, std::size_t tamanho) {
    const int32_t rede = ObtemCodigoRede();
    const char* lido = ObtemCampo(kCampoCartaoLido);
    if (rede == 96) {
        // "0000" and the card data from its third character up to the '=' (12 at most).
        if (!TemTexto(lido)) return false;
        if (std::strncmp(lido, "CMT:", 4) == 0) lido += 4;
        const char* igual = std::strchr(lido, '=');
        // The '=' must not lie before the third character, otherwise the length computed below
        // would be negative and wrap to a huge unsigned count.
        if (std::strlen(lido) < 3 || !igual || igual < lido + 2) return false;
        std::size_t n = static_cast<std::size_t>(igual - (lido + 2));
        // With "1234567890123456=2512" the stretch from the third character to the '=' has 14
        // digits; cut to 12 it gives the account "0000345678901234".
        if (n > kTamanhoConta) n = kTamanhoConta;
        if (4 + n + 1 > tamanho) return false;
        std::memcpy(conta, "0000", 4);
        std::memcpy(conta + 4, lido + 2, n);
        conta[4 + n] = '\0';
        return true;
    }
    if (rede == 140) {
        // The typed number right-aligned in 12, its last 12 digits when longer.
        const char* numero = ObtemCampo(kCampoNumeroCartao);
        if (!TemTexto(numero) || tamanho < kTamanhoConta + 1) return false;
        const std::size_t n = std::strlen(numero);
        // "123" becomes "000000000123", while "12345678901234" loses its first two digits and
        // becomes "345678901234".
        PreencheZerosEsquerda(conta, n > kTamanhoConta ? numero + (n - kTamanhoConta) : numero,
                              static_cast<int32_t>(kTamanhoConta));
        return true;
    }
    // The order is the priority: the first slot with text wins, the card data as read before the
    // typed number. The text is taken as it stands, without removing a "CMT:" prefix or the part
    // after the separator.
    for (const int32_t campo : {kCampoCartaoLido, 353, kCampoNumeroCartao, 109}) {
        const char* t = ObtemCampo(campo);
        if (TemTexto(t)) {
            CopiaTextoLimitado(conta, t, tamanho);
            return true;
        }
    }
    return false;
}

} // namespace

int32_t* HabilitacaoCedulaIdentidade() {
    // Address of a static field; ReiniciaPassosCartao sets the field back to 0 but never moves it,
    // so the pointer may be kept.
    return &estado.coletaCedula;
}

void EsqueceCartaoConsultado() {
    estado.cartaoConsultado = 0;
}
void MarcaCartaoConsultado() {
    estado.cartaoConsultado = 1;
}

int32_t ExecutaConsultaTransacao(PassoFluxo* passo) {
    // Only the diverted flow looks at the consulted mark. Without the diversion each call consults
    // the card again.
    if (ParametrosChamadaAtual().desviaFluxoParaAutomacao) {
        if (estado.cartaoConsultado) return RET_PROXIMO;
        if (const int32_t r = DesvioAutomacao(passo); r != -1) return r;
    }
    const int32_t r = ExecutaPassoConsultaCartao(passo);
    if (r != RET_PROXIMO) return r;
    // Confirming a pre-authorization needs the card's ConsultaTransacao option. The test stands
    // before AplicaResultadoConsulta, so a refused card is not marked as consulted and switches on
    // no collections.
    if (*HabilitacaoAcaoMenu(HabilitacaoAcao::ModoConfirmacaoPreAutorizacao) &&
        !*HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaTransacao))
        return ExibeTrnNaoHabilitada(passo);
    AplicaResultadoConsulta();
    return RET_PROXIMO;
}

int32_t ConsultaCartaoDebito(PassoFluxo* passo) {
    // Both values are set before the consultation, since AplicaResultadoConsulta picks the
    // capability map by the current function.
    DefineTipoTransacao(140);
    DefineCodigoFuncaoAtual(2);
    return ExecutaConsultaTransacao(passo);
}

int32_t ConsultaCartaoCredito(PassoFluxo* passo) {
    DefineTipoTransacao(153);
    DefineCodigoFuncaoAtual(3);
    return ExecutaConsultaTransacao(passo);
}

int32_t ConsultaFuncao2(PassoFluxo* passo) {
    // Unlike ConsultaCartaoDebito, this leaves the transaction type as it was.
    DefineCodigoFuncaoAtual(2);
    return ExecutaConsultaTransacao(passo);
}

int32_t ConsultaFuncao3(PassoFluxo* passo) {
    DefineCodigoFuncaoAtual(3);
    return ExecutaConsultaTransacao(passo);
}

int32_t ConsultaCartaoCpf(PassoFluxo*) {
    const char* cpf = ObtemCampo(5);
    // The CPF replaces whatever the card-number slot held. An empty CPF leaves that slot alone,
    // and a failed store ends the step before any consultation.
    if (TemTexto(cpf) && ArmazenaCampo(kCampoNumeroCartao, cpf) != 0) return -4;
    return ExecutaConsultaCartao();
}

int32_t ConsultaCartaoPresente(PassoFluxo*) {
    DefineCodigoFuncaoAtual(2);
    const int32_t r = ExecutaConsultaCartao();
    if (r != RET_PROXIMO) return r;
    // The network is tested before the type: anything but 112 is refused as an invalid card. Type
    // 2 then needs BIN permission 10 and type 3 permission 11, each with its own message; other
    // types pass.
    if (ObtemCodigoRede() != 112) return MostraERepete(4619);
    const int32_t tipo = ObtemTipoCartaoPresente();
    if (tipo == 2 && !*HabilitacaoPermissaoConsultaBin(10)) return MostraERepete(48);
    if (tipo == 3 && !*HabilitacaoPermissaoConsultaBin(11)) return MostraERepete(49);
    return RET_PROXIMO;
}

int32_t VerificaOperacaoPermitida(PassoFluxo*) {
    const int32_t rede = ObtemCodigoRede();
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    // Network 125 skips the option check but still goes through the adjustments after it. For the
    // others one matching option is enough, and functions other than 2 and 3 are let through.
    if (rede != 125) {
        // Functions 7 and 212 are checked only once the directives can mark the card as
        // debit or credit; nothing marks it yet.
        const bool permitido =
            funcao == 2   ? AlgumaOpcao({OpcaoConsulta::AVista, OpcaoConsulta::PreDatado,
                                         OpcaoConsulta::Parcelado,
                                         OpcaoConsulta::ConsultaParcelasCDC,
                                         OpcaoConsulta::OperacaoPermitida})
            : funcao == 3 ? AlgumaOpcao({OpcaoConsulta::AVista,
                                         OpcaoConsulta::ParceladoEstabelecimento,
                                         OpcaoConsulta::ParceladoAdministradora,
                                         OpcaoConsulta::ProRataVista,
                                         OpcaoConsulta::ProRataParcelado,
                                         OpcaoConsulta::OperacaoPermitida,
                                         OpcaoConsulta::ConsultaParcelamento,
                                         OpcaoConsulta::ConsultaTransacao,
                                         OpcaoConsulta::ConsultaAVS})
                          : true;
        if (!permitido) {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(192), nullptr);
            return -100;
        }
    }
    // The security-code step survives only on networks 6, 129 and 143. A capability map can switch
    // it on again, so a map has to be applied after this point.
    if (rede != 6 && rede != 129 && rede != 143)
        *HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca) = 0;
    // PIN capture stays as it was only for function 2 on networks 123 and 143; every other
    // combination switches it off.
    if (!(funcao == 2 && (rede == 123 || rede == 143))) DesligaCapturaSenha(nullptr);
    if (rede == 129 || rede == 143) estado.coletaCedula = 1;
    return RET_PROXIMO;
}

int32_t ConsultaVerificaOperacao(PassoFluxo* passo) {
    int32_t r = ExecutaConsultaCartao();
    if (r != RET_PROXIMO) return r;
    r = VerificaOperacaoPermitida(passo);
    if (r != RET_PROXIMO) return r;
    const char* funcao = ObtemCampo(12);
    const int32_t codigo = TemTexto(funcao) ? ConverteTextoParaInt(funcao) : -1;
    // The function comes from slot 12 here, not from the current function. The map follows
    // VerificaOperacaoPermitida on purpose: that check may clear the security-code step, and bit 2
    // of the map must be able to set it again.
    if (codigo == 2) AplicaMapaCapacidades(60);
    else if (codigo == 3) AplicaMapaCapacidades(46);
    return RET_PROXIMO;
}

int32_t ConsultaCartaoSemPreAutorizacao(PassoFluxo* passo) {
    DefineCodigoFuncaoAtual(3);
    const int32_t r = ExecutaConsultaCartao();
    if (r != RET_PROXIMO) return r;
    const int32_t rede = ObtemCodigoRede();
    // Network 125 goes on right here, without the option check, the security-code change or the
    // map.
    if (rede == 125) return RET_PROXIMO;
    if (!*HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaTransacao))
        return ExibeTrnNaoHabilitada(passo);
    if (rede != 6 && rede != 123) *HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca) = 0;
    const char* funcao = ObtemCampo(12);
    // Applied after the line that may clear the security-code step, so the map has the last word
    // on it.
    if (TemTexto(funcao) && ConverteTextoParaInt(funcao) == 203) AplicaMapaCapacidades(49);
    return RET_PROXIMO;
}

int32_t ConsultaCartaoVerificaPreAutorizacao(PassoFluxo* passo) {
    const int32_t r = ExecutaConsultaCartao();
    // Network 125 returns the consultation's RET_PROXIMO as it is, without needing the
    // ConsultaTransacao option.
    if (r != RET_PROXIMO || ObtemCodigoRede() == 125) return r;
    if (!*HabilitacaoOpcaoConsulta(OpcaoConsulta::ConsultaTransacao))
        return ExibeTrnNaoHabilitada(passo);
    return RET_PROXIMO;
}

int32_t ValidaNumeroCartao(PassoFluxo*) {
    const char* numero = ObtemCampo(kCampoNumeroCartao);
    const std::size_t n = numero ? std::strlen(numero) : 0;
    // A missing number counts as length 0 and is refused by the first test, before TextoSoDigitos
    // sees the null pointer. From 9 to 21 digits are accepted; no check digit is computed here.
    if (n < 9 || n > 21 || !TextoSoDigitos(numero)) return MostraERepete(4619);
    return RET_PROXIMO;
}

int32_t ValidaValidade(PassoFluxo*) {
    return ValidaValidadeRedes(false);
}

int32_t ValidaValidadeConsulta(PassoFluxo* passo) {
    const int32_t r = ValidaValidadeRedes(true);
    // A bad expiry stops here, before the card is consulted. A repeat asked by the consultation is
    // passed on unchanged, unlike in ValidadeEConsulta.
    if (r != RET_PROXIMO) return r;
    return ExecutaConsultaTransacao(passo);
}

int32_t ValidaValidadeConsultaDebito(PassoFluxo* passo) {
    return ValidadeEConsulta(passo, ConsultaFuncao2, true);
}

int32_t ValidaValidadeVerifica(PassoFluxo* passo) {
    // The permission check reads the options filled in by the consultation, so it runs only after
    // that has succeeded.
    const int32_t r = ValidaValidadeConsulta(passo);
    if (r != RET_PROXIMO) return r;
    return VerificaOperacaoPermitida(passo);
}

int32_t ValidaValidadeSemPreAutorizacao(PassoFluxo* passo) {
    return ValidadeEConsulta(passo, ConsultaCartaoSemPreAutorizacao);
}

int32_t ValidaValidadeVerificaPreAutorizacao(PassoFluxo* passo) {
    return ValidadeEConsulta(passo, ConsultaCartaoVerificaPreAutorizacao);
}

int32_t ValidaFinalCartao(PassoFluxo*) {
    const char* digitado = ObtemCampo(kCampoDigitosFinais);
    const char* numero = ObtemCampo(kCampoNumeroCartao);
    // The typed number comes first; the card data as read serve only when none was typed.
    if (!TemTexto(numero)) numero = ObtemCampo(kCampoCartaoLido);
    BufferSigiloso<64> cartao;
    const std::size_t n = TemTexto(numero) ? NumeroDoCartao(numero, cartao.dados, 64) : 0;
    // Both lengths are tested before the comparison: fewer than four card digits would make the
    // offset n - 4 wrap around. With "123456789" only "6789" is accepted.
    if (!digitado || std::strlen(digitado) != 4 || n < 4 ||
        std::memcmp(cartao.dados + n - 4, digitado, 4) != 0)
        return MostraERepete(4619);
    return RET_PROXIMO;
}

int32_t ValidaCodigoSeguranca(PassoFluxo* passo) {
    const char* codigo = ObtemCampo(passo->IndiceCampo);
    const std::size_t n = codigo ? std::strlen(codigo) : 0;
    const bool numerico = codigo && TextoSoDigitos(codigo);
    if (numerico && n >= 3 && n <= 5) return RET_PROXIMO;
    // A single '0' or '1' is accepted in place of the code while the ModoCodigoSeguranca directive
    // is off; with it on, only 3 to 5 digits pass.
    if (n == 1 && (codigo[0] == '0' || codigo[0] == '1') && !DiretivasColeta().ModoCodigoSeguranca)
        return RET_PROXIMO;
    return MostraERepete(57);
}

// Looks the function up in a ';' separated list after the separate debit setting for function 2.
// With "2; 10;x3" functions 2 and 10 are allowed, and "x3" is skipped without spoiling the rest of
// the list.
int32_t PermiteCartaoDigitado(int32_t codigoFuncao) {
    if (codigoFuncao == 2 && Ajustes().permiteDebitoDigitado) return 1;
    const char* p = Ajustes().modalidadesPermiteDigitado;
    while (*p) {
        while (*p == ';' || *p == ' ') ++p;
        if (!*p) break;
        int32_t v = 0, digitos = 0;
        bool numero = true;
        for (; *p && *p != ';'; ++p) {
            // Nine digits at most keep the value inside 32 bits; a tenth falls to the branch below
            // and voids the whole item. Spaces are passed over even between digits, so "1 0" reads
            // as 10.
            if (*p >= '0' && *p <= '9' && digitos < 9) {
                v = v * 10 + (*p - '0');
                ++digitos;
            } else if (*p != ' ') {
                numero = false;
            }
        }
        if (numero && digitos > 0 && v == codigoFuncao) return 1;
    }
    return 0;
}

int32_t VerificaCartaoDigitadoPermitido(PassoFluxo*) {
    // A refusal gives -2 with no message; permission moves on through RET_PROXIMO_SEM_REGISTRO.
    return PermiteCartaoDigitado(ObtemCodigoFuncaoAtual()) ? RET_PROXIMO_SEM_REGISTRO : -2;
}

int32_t ValidaParcelas(PassoFluxo*) {
    return ConfereParcelas(false);
}

int32_t ValidaParcelasOpcional(PassoFluxo*) {
    return ConfereParcelas(true);
}

int32_t ValidaParcelasPlano(PassoFluxo*) {
    return ConfereParcelas(false, true);
}

int32_t ValidaNumeroPositivo(PassoFluxo* passo) {
    const char* texto = ObtemCampo(passo->IndiceCampo);
    // The slot is the step's own, so the same check serves different fields. "0" and "000" are
    // refused along with empty and non-digit text.
    if (!TemTexto(texto) || !TextoSoDigitos(texto) || TextoParaInt64(texto) < 1)
        return MostraERepete(113);
    return RET_PROXIMO;
}

int32_t ConfirmaParcelasPinPad(PassoFluxo*) {
    ColetaCampo(CMD_MENSAGEM_OPERADOR, -1, 0, 0, TextoMensagem(4614), nullptr);
    char saque[32], parcela[32], pergunta[128];
    ValorFormatado(2, saque, sizeof saque);
    ValorFormatado(87, parcela, sizeof parcela);
    const char* parcelas = ObtemCampo(kCampoParcelas);
    // Only the first five characters of message 107 are used. With 3 instalments the second line
    // starts "3X de " followed by the instalment amount; an empty count prints as 0.
    std::snprintf(pergunta, sizeof pergunta, "%.5s %s em\r%dX de %s?", TextoMensagem(107), saque,
                  static_cast<int>(TemTexto(parcelas) ? ConverteTextoParaInt(parcelas) : 0),
                  parcela);
    const int32_t r = ResultadoConfirmacao(PerguntaPinPad(pergunta));
    // The operator's message comes down before the answer is handled, whatever it was, so the
    // refusal notice is not shown on top of it.
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    if (r == kRecusaClientePinPad) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(315), nullptr);
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    }
    return r;
}

int32_t ConfirmaValorPinPad(PassoFluxo*) {
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(4614), nullptr);
    char valor[32], pergunta[128];
    ValorFormatado(0, valor, sizeof valor);
    // The shared PIN pad gets a line break between text and amount. The others get the text filled
    // with spaces to 16 columns, which puts the amount at the 17th character.
    std::snprintf(pergunta, sizeof pergunta,
                  ObtemTipoPinPad() == PINPAD_COMPARTILHADO ? "%s:\r%s" : "%-16s%s",
                  TextoMensagem(62), valor);
    const int32_t r = ResultadoConfirmacao(PerguntaPinPad(pergunta));
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    return r;
}

// Exchanges the values of slots 0 and 39, so a second run puts them back. Two empty or two equal
// values are left alone.
int32_t AtualizaOrigemValor(PassoFluxo*) {
    const char* novo = ObtemCampo(39);
    const char* valor = ObtemCampo(0);
    if (!TemTexto(novo) && !TemTexto(valor)) return RET_PROXIMO;
    if (novo && valor && std::strcmp(novo, valor) == 0) return RET_PROXIMO;
    char a[64], b[64];
    // Both texts are copied before either store, because storing slot 0 replaces the value that
    // slot 39 is still to receive.
    CopiaTextoLimitado(a, novo ? novo : "", sizeof a);
    CopiaTextoLimitado(b, valor ? valor : "", sizeof b);
    if (ArmazenaCampo(0, a) != 0 || ArmazenaCampo(39, b) != 0) return -4;
    return RET_PROXIMO;
}

// The bank block of the SC-5000 PIN entry: bank ("237" with either of the banking
// operation's bank marks, else none), agency (slot 123), account (75) and its digit (125),
// each without leading zeros, right-aligned and '0'-filled in 4, 4, 7 and 1 characters (a
// longer text keeps its first ones); empty without all three slots.
void MontaBlocoBancoSC5000(char (&bloco)[16 + 1]) {
    bloco[0] = '\0';
    const std::pair<int32_t, int32_t> campos[] = {{123, 4}, {75, 7}, {125, 1}};
    // All three slots are checked before anything is written, so the block is either empty or
    // complete.
    for (const auto& [campo, largura] : campos)
        if (!ObtemCampo(campo) || !*ObtemCampo(campo)) return;
    const MarcasModulos& marcas = MarcasDosModulos();
    std::memcpy(bloco, marcas.marcaBanco1 || marcas.marcaBanco2 ? "0237" : "0000", 4);
    std::size_t pos = 4;
    for (const auto& [campo, largura] : campos) {
        const char* t = ObtemCampo(campo);
        while (*t == '0')
            ++t;
        // Agency "123", account "45678" and digit "9" with a bank mark give "0237" "0123"
        // "0045678" "9", 16 characters in all. A text of zeros only is stripped to nothing and
        // comes back as filling.
        const std::size_t n = std::min(std::strlen(t), static_cast<std::size_t>(largura));
        std::memset(bloco + pos, '0', static_cast<std::size_t>(largura) - n);
        std::memcpy(bloco + pos + largura - n, t, n);
        pos += static_cast<std::size_t>(largura);
    }
    bloco[16] = '\0';
}

int32_t LeSenhaCartaoPasso(PassoFluxo* passo, const char* mensagemOperador,
                           const char* mensagemCliente) {
    // The banking correspondent's PIN through the shared library's SC-5000 emulation.
    if (ObtemTipoPinPad() == PINPAD_COMPARTILHADO && LeituraSC5000Ativa() &&
        !Ajustes().emuladorSC5000) {
        AcompanhaLeituraSC5000();
        char banco[16 + 1];
        MontaBlocoBancoSC5000(banco);
        return LeSenhaSC5000(passo->IndiceCampo, mensagemOperador, mensagemCliente,
                             CalculaValorTotal(), banco, passo->TamanhoMinimo, passo->TamanhoMaximo,
                             RequisicaoSenhaSC5000());
    }
    auto* leSenha = FuncoesPinPad().LeSenha;
    // The own entry is used only while the table still holds the default LeSenha and the host does
    // not capture the PIN itself. A replaced function must be called, so that case takes the
    // general path below.
    const bool entradaPropria = ObtemTipoPinPad() == PINPAD_COMPARTILHADO &&
                                !CapturaSenhaPeloHost() && leSenha == FuncoesPinPadPadrao().LeSenha;
    // The shared PIN pad's own entry, with its time-out and cancel confirmation. The PIN the
    // card already settled during its chip processing comes from there: the host is asked
    // nothing and shown nothing.
    const auto capturaPropria = [&](const char* chave, const char* conta, bool mostrou) -> int32_t {
        BufferSigiloso<64> bloco;
        BufferSigiloso<24> ksn;
        const int32_t c = CapturaSenhaCartao(bloco.dados, sizeof bloco.dados, ksn.dados,
                                             sizeof ksn.dados, CalculaValorTotal(), chave, conta,
                                             mensagemOperador, mensagemCliente);
        if (mostrou) ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        // Time-out and cancel both count as the operator leaving. Other negative codes pass
        // through, and positive ones become -43 so that they cannot be taken for step codes.
        if (c == PP_TEMPO_ESGOTADO || c == PP_CANCELADO) return -2;
        if (c != 0) return c < 0 ? c : -43;
        if (ArmazenaCampo(passo->IndiceCampo, bloco.dados) != 0) return -4;
        // The serial number is stored only when the capture filled it in; otherwise its slot keeps
        // what it had.
        if (ksn.dados[0] && ArmazenaCampo(kCampoKsnSenha, ksn.dados) != 0) return -4;
        return RET_PROXIMO;
    };
    if (entradaPropria && SenhaResolvidaPeloChip()) return capturaPropria("", "", false);
    // Every other PIN here is read through hook slot 3.
    ColetaCampo(CMD_MENSAGEM_CLIENTE, MSG_ID_SENHA, 0, 0, mensagemCliente, nullptr);
    ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_SENHA, 0, 0, mensagemOperador, nullptr);
    // Only capture character '3' offers the customer the choice; with any other the PIN is read
    // without asking.
    if (ObtemCaracterCapturaSenha() == '3') {
        char pergunta[64];
        CopiaTextoLimitado(pergunta, TextoMensagem(37), sizeof pergunta);
        // Only a "no" skips the PIN: a host cancel of the question leaves the transaction,
        // as at any prompt, and a question aborted on the PIN pad (-2) ends the step, instead
        // of either reading as "no" and sending the sale without a PIN.
        int32_t resposta;
        {
            ComAbortoAoCancelar abortaAoCancelar;
            resposta = PerguntaPinPad(pergunta);
        }
        if (resposta != 1) {
            // Both prompts shown above must come down on every way out from here, this early one
            // included.
            ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
            return resposta == -2 ? -2 : RET_PROXIMO;
        }
    }
    BufferSigiloso<128> conta;
    // The account is looked up before the PIN pad is used; without one the step goes on and no PIN
    // is read or stored.
    if (!ContaSenha(conta.dados, sizeof conta.dados)) {
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        return RET_PROXIMO;
    }
    // Key kind and working key of the consultation's record '3'.
    BufferSigiloso<32> chave;
    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    // The keys are taken only when the consultation brought them.
    if (c.chavesPresentes) std::memcpy(chave.dados, c.chaves, 18);
    if (entradaPropria) return capturaPropria(chave.dados, conta.dados, true);
    BufferSigiloso<64> bloco;
    // The PIN pad shows the total of the transaction's value fields with two decimals.
    char total[32], mensagem[64];
    // The total travels as plain digits and FormataValor places the decimals: 12345 is shown as
    // 123,45.
    std::snprintf(total, sizeof total, "%lld", static_cast<long long>(CalculaValorTotal()));
    FormataValor(mensagem, sizeof mensagem, total);
    // A table without a PIN function gives -43, and the messages are still removed below before
    // that code is returned.
    const int32_t r =
        leSenha ? leSenha(chave.dados, conta.dados, bloco.dados, ConsultaInterrupcaoHost, mensagem)
                : -43;
    LancaAbortoPendente();
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // A read answers 0x4400 or a failure; any other code of a host's function is a failure,
    // never a step code that would end the flow as done.
    if (RetornoPassoClasse(r) != RET_PROXIMO) return r < 0 ? r : -43;
    // The block was filled by a replaceable function, so its last byte is forced to the terminator
    // before it is stored as text.
    bloco.dados[sizeof bloco.dados - 1] = '\0';
    // Behind the bank's emulator the correspondent's PIN is not sent.
    const char* guardado =
        LeituraSC5000Ativa() && Ajustes().emuladorSC5000 ? "0000000000000000" : bloco.dados;
    if (ArmazenaCampo(passo->IndiceCampo, guardado) != 0) return -4;
    return RET_PROXIMO;
}

void ReiniciaPassosCartao() {
    // Forgets the consulted card and switches the identity-card step off, so neither carries over
    // to the next use.
    estado = EstadoPassosCartao{};
}

int32_t ExecutaConsultaCartaoPermitida(PassoFluxo* passo) {
    // Applies no capability map and leaves the consulted mark unset, unlike
    // ExecutaConsultaTransacao. A failed consultation returns its own code and skips the
    // permission check.
    const int32_t r = ExecutaPassoConsultaCartao(passo);
    return r == RET_PROXIMO ? VerificaOperacaoPermitida(passo) : r;
}
