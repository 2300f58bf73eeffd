/*
 * Carries a chip card sale through the PIN pad library, from the card's first decision to the
 * finish with the issuer's answer. ExecutaProcessamentoChip totals the amounts, builds a
 * fixed-position input from R21, module or consultation data, polls the device and parses its
 * output into the file-wide estado. The request builders then turn estado, the card read and
 * stored fields into message fields. FinalizaProcessamentoChip later feeds the issuer's data to
 * the device and maps the card's verdict to a return code. Since estado outlives a call,
 * ReiniciaTratamentoChip has to separate one transaction from the next.
 */
#include "devices/TratamentoChip.h"

#include "devices/LeituraCartaoPP.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "devices/ppcomp.h"
#include "session/Ajustes.h"
#include "session/ArmazemCampos.h"
#include "session/ConfirmacaoCliente.h"
#include "session/AtributosTransacao.h"
#include "session/DialogoHost.h"
#include "session/ParametrosAdicionais.h"
#include "session/PassoFluxo.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTlv.h"
#include "foundation/FuncoesTrace.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <algorithm>

namespace {

constexpr int32_t kMensagemOfflineNaoImplementado = 4643;
constexpr int32_t kMensagemProcessando = 4668;
constexpr int32_t kMensagemRetireCartao = 4669;
constexpr int32_t kMensagemNaoAutorizadaCartao = 4628;
constexpr int32_t kMensagemNaoAceita = 4633;
constexpr int32_t kMensagemCartaoPinPadRecusa = 4659;
constexpr int32_t kMensagemRetirePagamento = 4664;
constexpr int32_t kMensagemRetireRecusa = 4665;
constexpr int32_t kMensagemVerificaSaldo = 176;
constexpr int32_t kMensagemValor = 190;
constexpr int32_t kTipoCampoChip = 5001;

// Room for the largest output LeSaidaGoOnChip can describe: 45 fixed characters plus a 3-digit
// byte count of up to 999, two hexadecimal characters per byte, so 45 + 1998 = 2043 characters
// before the NUL.
constexpr int32_t kTamanhoEntradaGoOnChip = 1001;
constexpr int32_t kTamanhoSaidaGoOnChip = 46 + 2 * 999 + 1;
constexpr int32_t kTamanhoEntradaFinish = 1024;
constexpr int32_t kTamanhoSaidaFinish = 1024;
constexpr int32_t kMaximoEntradaR21 = 562;
constexpr std::size_t kTamanhoBlocoChavesCartao = 53;
// The device wrote an output that does not read: a failure of that step.
constexpr int32_t kErroSaidaChip = PP_ERRO_LEITURA;

// Numbers of the stored fields read with ObtemCampo and written with ArmazenaCampo. Fields 290 to
// 296 are an alternative channel: when field 290 or 294 has text, a module supplies the raw device
// input and gets the raw output back.
constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoSaque = 2;
constexpr int32_t kCampoTrilha2 = 7;
constexpr int32_t kCampoTrilha1 = 8;
constexpr int32_t kCampoSenha = 9;
constexpr int32_t kCampoCodigoTrilha = 12;
constexpr int32_t kCampoCartaoDigitado = 14;
constexpr int32_t kCampoValorTaxa = 18;
constexpr int32_t kCampoValorTaxa2 = 69;
constexpr int32_t kCampoResultadoChip = 82;
constexpr int32_t kCampoKsn = 84;
constexpr int32_t kCampoEntradaModulo = 290;
constexpr int32_t kCampoTagsModulo = 291;
constexpr int32_t kCampoTagsOpcModulo = 292;
constexpr int32_t kCampoSaidaModulo = 293;
constexpr int32_t kCampoEntradaFinishModulo = 294;
constexpr int32_t kCampoTagsFinishModulo = 295;
constexpr int32_t kCampoSaidaFinishModulo = 296;

using PPFuncaoIniciaGoOnChip = int32_t(CLINAVRO_CALL*)(const char*, const char*, const char*);
using PPFuncaoFinishChip = int32_t(CLINAVRO_CALL*)(const char*, const char*, char*);

// Chip state shared by the functions below and kept between calls. Fallback and the additional
// data survive LimpaDadosChip, which touches dados alone; ReiniciaTratamentoChip resets the whole
// set.
struct Estado {
    DadosChipPinPad dados;
    int32_t processado = 0;
    int32_t fallback = 0;
    // PIN block, card data, record confirmation: card data start as not enciphered ('3').
    char flags[3 + 1] = "030";
    // Kept NUL-terminated, because its length is measured with strlen whenever it is placed in an
    // input.
    char dadosAdicionais[kMaximoDadosAdicionaisGoOnChip + 1] = {};
    int32_t opcoesParametrizado[3] = {};
};
Estado estado;

int32_t TamanhoDadosAdicionais() {
    return static_cast<int32_t>(std::strlen(estado.dadosAdicionais));
}

// The acquirer data a module set for the card, at position p.
bool ColocaDadosAdicionais(char* e, std::size_t t, int32_t p) {
    // Having no additional data counts as success and leaves the input as it was; false means that
    // the text did not fit at p. The caller writes the matching count at position 84 itself.
    const int32_t n = TamanhoDadosAdicionais();
    return n == 0 || ColocaCampoComando(e, t, p, n, -' ', estado.dadosAdicionais,
                                        static_cast<std::size_t>(n)) == 0;
}

// A zeroed buffer that wipes itself on scope exit, early returns and exceptions included. Copying
// is deleted so that the contents are not duplicated by accident into a second buffer.
template <std::size_t N> struct Apagado {
    char b[N] = {};
    Apagado() = default;
    Apagado(const Apagado&) = delete;
    Apagado& operator=(const Apagado&) = delete;
    ~Apagado() { ApagaBufferSeguro(b, N); }
};

const FontesChip& Fontes() {
    return ObtemFontesChip();
}

void Espera(const char* texto) {
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, resposta);
}

void RemoveMensagem() {
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
}

// A text of exactly n digits at p (the caller keeps them inside its data): its value, else -1.
int32_t Digitos(const char* p, int32_t n) {
    return ObtemNumeroCampoComando(p, static_cast<std::size_t>(n), 1, n);
}

// Without a source the mode is 0. Mode 0 selects the "EMV:" request field, other modes the
// "DPCHIP:" one, and mode 1 also lets ProcessaChipPadrao keep a decision the card took offline.
int32_t ModoChip() {
    return Fontes().modoChip ? Fontes().modoChip() : 0;
}

// A tag list argument: the 3-digit byte count and the hexadecimal text.
bool MontaListaTags(char* destino, std::size_t tamanho, const char* texto, int32_t caracteres) {
    // The extra 4 are the three count digits and the NUL. The count is in bytes while the text is
    // two characters per byte: the 8 characters 9F269F27 become 0049F269F27.
    if (caracteres < 0 || static_cast<std::size_t>(caracteres) + 4 > tamanho) return false;
    std::snprintf(destino, tamanho, "%03d%.*s", caracteres / 2, caracteres, texto);
    return true;
}

// x is the notification text itself, not the context. At most 32 characters are taken, since the
// device's buffer may lack a NUL within them, and a text that is blank after trimming leaves the
// operator's screen alone.
void NotificaChip(void* x) {
    const char* notificacao = static_cast<const char*>(x);
    char texto[32 + 1];
    std::snprintf(texto, sizeof texto, "%.32s", notificacao);
    RemoveEspacosExtremos(texto);
    if (texto[0]) ColetaCampo(CMD_MENSAGEM, kTipoCampoChip, 0, 0, texto, nullptr);
}

// Carries the polling function and its buffers through the void pointer of AguardaPinPad, whose
// callbacks here are captureless lambdas.
struct ContextoGoOnChip {
    PPFuncaoSaidaNotificacao consulta;
    char* saida;
    char notificacao[TAMANHO_NOTIFICACAO_PP];
};

// The key fields of positions 28 to 62 from the consultation's key record.
void ColocaChavesEntrada(char* e, std::size_t t) {
    // The key text passes through a local buffer of exactly 35 characters, the width of positions
    // 28 to 62, and is wiped once it has been copied into the input.
    const uint8_t* chaves = Fontes().chavesConsulta ? Fontes().chavesConsulta() : nullptr;
    char campo[35 + 1] = {};
    MontaCamposChaveChip(campo, sizeof campo, reinterpret_cast<const char*>(chaves));
    ColocaTextoComando(e, t, 28, 35, -'0', campo);
    ApagaBufferSeguro(campo, sizeof campo);
}

// The two tag lists at position p of n characters of data, each a 3-digit character count
// and its text. false when a count runs past the data or a list does not fit.
bool LeListasTags(const char* d, int32_t n, int32_t p, char* tags1, char* tags2,
                  std::size_t tamanhoTags) {
    // The incoming counts are in characters, the outgoing ones in bytes. From 0089F269F27000 the
    // first count is 8, giving 0049F269F27 and moving p on by 11; the second count is 0, giving
    // 000. Both lists must be present, even if empty.
    for (char* lista : {tags1, tags2}) {
        if (p + 3 > n) return false;
        const int32_t c = Digitos(d + p, 3);
        if (c < 0 || p + 3 + c > n) return false;
        if (!MontaListaTags(lista, tamanhoTags, d + p + 3, c)) return false;
        p += 3 + c;
    }
    return true;
}

// Input from an R21 entry: parameters, acquirer data (or, given prompt, the PIN pad's
// 32-character amount prompt in its place) and the tag lists. false when the entry's counts
// run past its data or the input would not fit.
bool EntradaDeR21(const char* entrada, char* e, std::size_t t, char* tags1, char* tags2,
                  std::size_t tamanhoTags, const char* prompt) {
    // Layout of the entry: 3 characters that are skipped, 59 of parameters, a 3-digit count k at
    // offset 62, k characters of acquirer data at 65, then the tag lists. The length is capped at
    // 562, so a count reaching past that point makes the entry invalid.
    const int32_t n = static_cast<int32_t>(strnlen(entrada, kMaximoEntradaR21));
    if (n < 65) return false;
    ColocaCampoComando(e, t, 25, 59, '0', entrada + 3, 59);
    const int32_t k = Digitos(entrada + 62, 3);
    if (k < 0 || 65 + k > n) return false;
    if (prompt) {
        // The prompt takes the place of both the entry's acquirer data and the module's additional
        // data. The entry's k is still needed afterwards, because the tag lists start at 65 + k
        // whatever was sent.
        ColocaTextoComando(e, t, 84, 3, '0', "032");
        if (ColocaTextoComando(e, t, 87, 32, -' ', prompt) != 0) return false;
    } else {
        // One count covers two adjoining pieces. With k = 10 and 5 additional characters it is
        // 015: the entry's data fill positions 87 to 96 and the module's start at 97.
        if (ColocaNumeroComando(e, t, 84, 3, '0', k + TamanhoDadosAdicionais()) != 0)
            return false;
        if (k > 0 &&
            ColocaCampoComando(e, t, 87, k, -' ', entrada + 65, static_cast<std::size_t>(k)) != 0)
            return false;
        if (!ColocaDadosAdicionais(e, t, 87 + k)) return false;
    }
    return LeListasTags(entrada, n, 65 + k, tags1, tags2, tamanhoTags);
}

// Starts the card's processing with the input (wiped here) and polls it to its end:
// 0 with the output (NUL-terminated), 13 cancelled, or the library's code.
int32_t RodaGoOnChip(PPFuncaoIniciaGoOnChip inicia, PPFuncaoSaidaNotificacao consulta,
                     char* entrada, std::size_t tamanhoEntrada, const char* tags1,
                     const char* tags2, char* saida, std::size_t tamanhoSaida) {
    // The lambda reads entrada when it runs, so the wipe has to wait until ChamaReabrindoPP has
    // returned. After that the input is gone on success and failure alike, and a caller that wants
    // another attempt must build it again.
    int32_t r = ChamaReabrindoPP([&] { return inicia(entrada, tags1, tags2); });
    ApagaBufferSeguro(entrada, tamanhoEntrada);
    if (r != 0) {
        AnotaErroPinPad(r);
        return r;
    }
    ContextoGoOnChip c{consulta, saida, {}};
    int32_t abortado = 0;
    // The poll callback has the device fill saida and the notification, the next argument checks
    // for an operator cancel, and the last lambda shows the notification. A cancel is reported
    // through abortado, apart from r.
    r = AguardaPinPad(
        [](void* x) {
            auto* c = static_cast<ContextoGoOnChip*>(x);
            return c->consulta(c->saida, c->notificacao);
        },
        &c, &VerificaCancelamentoOperadorEspera,
        [](void* x) { NotificaChip(static_cast<ContextoGoOnChip*>(x)->notificacao); }, &abortado);
    // Runs before the result is looked at. Both callers hold saida in an Apagado, so an exception
    // leaving here would still wipe the output.
    LancaAbortoPendente();
    // A cancel takes precedence over r: the device is told to abort, partial output is wiped, and
    // PP_CANCELADO is returned without noting a PIN pad error.
    if (abortado) {
        AbortaPP();
        ApagaBufferSeguro(saida, tamanhoSaida);
        return PP_CANCELADO;
    }
    if (r != 0) {
        ApagaBufferSeguro(saida, tamanhoSaida);
        AnotaErroPinPad(r);
        return r;
    }
    // The callers measure the output with strlen, so its end is forced here rather than left to
    // the device.
    saida[tamanhoSaida - 1] = '\0';
    return 0;
}

// Positions 1-24: the amount and the cashback (zeros without one).
void ColocaValoresEntrada(char* e, std::size_t t, const char* valor, const char* valorSaque) {
    // Null and empty amounts both end as a field of zeros. Separators are dropped, so 10,50 goes
    // in as the digits 1050; the amount fills positions 1 to 12 and the cashback 13 to 24.
    char digitos[24];
    ExtraiSoDigitos(valor ? valor : "", digitos, sizeof digitos);
    ColocaTextoComando(e, t, 1, 12, '0', digitos);
    ExtraiSoDigitos(valorSaque ? valorSaque : "", digitos, sizeof digitos);
    ColocaTextoComando(e, t, 13, 12, '0', digitos);
}

// Input from the consultation's record R20 or R02 (data after the sub-type digits).
bool EntradaDeConsulta(const uint8_t* bloco, int32_t tamanho, char* e, std::size_t t,
                       char* tags1, char* tags2, std::size_t tamanhoTags) {
    // The fixed part of the record is 133 characters and the tag lists follow directly. An absent
    // record, with size 0 or less, gives a negative n and is turned down by the same check as a
    // short one.
    const char* d = reinterpret_cast<const char*>(bloco) + 2;
    const int32_t n = tamanho - 2;
    if (n < 133) return false;
    ColocaTextoComando(e, t, 25, 3, '0', "001");
    ColocaChavesEntrada(e, t);
    ColocaTextoComando(e, t, 63, 1, '0', "1");
    // Positions 64 to 71 and 74 to 81 are eight wide but take four characters each from the
    // record, the rest being '0' fill. The source offsets (92, 33, 37, 35) do not follow the order
    // of the destination.
    ColocaCampoComando(e, t, 64, 8, '0', d + 92, 4);
    ColocaCampoComando(e, t, 72, 2, '0', d + 33, 2);
    ColocaCampoComando(e, t, 74, 8, '0', d + 37, 4);
    ColocaCampoComando(e, t, 82, 2, '0', d + 35, 2);
    if (ColocaNumeroComando(e, t, 84, 3, '0', TamanhoDadosAdicionais()) != 0 ||
        !ColocaDadosAdicionais(e, t, 87))
        return false;
    return LeListasTags(d, n, 133, tags1, tags2, tamanhoTags);
}

} // namespace

// Layout: decision at 0, five flags at 1 to 5, PIN block at 6, KSN at 22, EMV byte count at 42,
// EMV text at 45. A count of 010 needs 45 + 20 = 65 characters. Every check comes before the first
// write, so a false return leaves d unchanged. The flags keep their 1-based position as index,
// which is why flags[2] comes from s[1].
bool LeSaidaGoOnChip(const char* s, int32_t n, DadosChipPinPad& d) {
    if (n < 45) return false;
    const int32_t decisao = Digitos(s, 1);
    if (decisao < 0) return false;
    for (int32_t i = 2; i <= 6; ++i)
        if (Digitos(s + i - 1, 1) < 0) return false;
    const int32_t emv = Digitos(s + 42, 3);
    if (emv < 0 || 45 + 2 * emv > n) return false;
    d.decisao = decisao;
    for (int32_t i = 2; i <= 6; ++i) d.flags[i] = s[i - 1] - '0';
    std::snprintf(d.blocoSenha, sizeof d.blocoSenha, "%.16s", s + 6);
    std::snprintf(d.ksn, sizeof d.ksn, "%.20s", s + 22);
    // Blank-padded fields become empty strings here, so a PIN block of spaces reads as none.
    RemoveEspacosExtremos(d.blocoSenha);
    RemoveEspacosExtremos(d.ksn);
    std::memcpy(d.emv, s + 45, static_cast<std::size_t>(2 * emv));
    d.emv[2 * emv] = '\0';
    return true;
}

const DadosChipPinPad& DadosChipAtual() {
    return estado.dados;
}

void LimpaDadosChip() {
    // The wipe clears the raw bytes, then the assignment restores the member defaults. That works
    // while the structure holds plain data; a member that owns memory, such as a std::string,
    // would be broken by the first step.
    ApagaBufferSeguro(&estado.dados, sizeof estado.dados);
    estado.dados = DadosChipPinPad{};
}

// The one place where fallback returns to 0. It must run between transactions, or the next request
// would still be built in the fallback form.
void ReiniciaTratamentoChip() {
    LimpaDadosChip();
    estado.processado = 0;
    estado.fallback = 0;
    std::snprintf(estado.flags, sizeof estado.flags, "030");
    estado.dadosAdicionais[0] = '\0';
    for (int32_t& o : estado.opcoesParametrizado) o = 0;
}

// The old text is dropped first, so null or a refused text leaves no additional data behind.
// Measuring up to one character past the maximum tells an exact fit, which is accepted, from a
// text that is too long, which returns -1.
int32_t DefineDadosAdicionaisGoOnChip(const char* texto) {
    estado.dadosAdicionais[0] = '\0';
    if (!texto) return 0;
    const std::size_t n = strnlen(texto, kMaximoDadosAdicionaisGoOnChip + 1);
    if (n > kMaximoDadosAdicionaisGoOnChip) return -1;
    std::memcpy(estado.dadosAdicionais, texto, n);
    estado.dadosAdicionais[n] = '\0';
    return 0;
}
const char* DadosAdicionaisGoOnChip() {
    return estado.dadosAdicionais;
}

// Stored as 0 or 1 and read by ProcessaChipParametrizado, where they replace the first three
// characters of the R10 parameter block. The values stay in force until they are set again or the
// state is reset.
void DefineOpcoesChipParametrizado(int32_t opcao1, int32_t opcao2, int32_t opcao3) {
    estado.opcoesParametrizado[0] = opcao1 != 0;
    estado.opcoesParametrizado[1] = opcao2 != 0;
    estado.opcoesParametrizado[2] = opcao3 != 0;
}

// Becomes 1 when ExecutaProcessamentoChip completes, its PIN block stored if the card gave one.
// Calling ProcessaChipPadrao or ProcessaChipParametrizado directly does not set it.
int32_t ProcessamentoChipRealizado() {
    return estado.processado;
}
void LimpaProcessamentoChipRealizado() {
    estado.processado = 0;
}
int32_t FallbackChipAtivo() {
    return estado.fallback;
}

// Looks from the most specific key to the general one: the transaction type when it has three
// characters other than 000, then the network code, then R21[000]. The network is reduced to three
// digits, so 1125 looks up R21[125]. Null means that no key matched or there is no source.
const char* EntradaR21Transacao() {
    if (!Fontes().entradaR21) return nullptr;
    char chave[16];
    const char* tipo = Fontes().tipoTransacaoChip ? Fontes().tipoTransacaoChip() : "000";
    if (tipo && std::strlen(tipo) == 3 && std::strcmp(tipo, "000") != 0) {
        std::snprintf(chave, sizeof chave, "R21[%s]", tipo);
        if (const char* e = Fontes().entradaR21(chave)) return e;
    }
    std::snprintf(chave, sizeof chave, "R21[%03d]", static_cast<int>(ObtemCodigoRede() % 1000));
    if (const char* e = Fontes().entradaR21(chave)) return e;
    return Fontes().entradaR21("R21[000]");
}

// Returns 0 in one case: an entry longer than 3 characters whose characters after the third are
// all '0', such as 021000. ExecutaProcessamentoChip takes that as an order to skip chip
// processing. A missing or shorter entry returns 1 and lets it go on.
int32_t VerificaEntradaR21() {
    const char* e = EntradaR21Transacao();
    if (!e) return 1;
    const std::size_t n = strnlen(e, kMaximoEntradaR21);
    if (n <= 3) return 1;
    for (std::size_t i = 3; i < n; ++i)
        if (e[i] != '0') return 1;
    return 0;
}

// Chooses the input source in the order R21 entry, module field 290, consultation record; with
// none of them it returns -100 before calling the device. The results go to estado.dados, which
// the caller clears beforehand because several early returns do not touch it.
int32_t ProcessaChipPadrao(const char* valor, const char* valorSaque) {
    const char* funcao = "ProcessaChipPadrao";
    if (!BibliotecaPinPadCarregada()) return PP_SEM_BIBLIOTECA;
    auto inicia = EntradaPPTipada<PPFuncaoIniciaGoOnChip>(EntradaPP::StartGoOnChip);
    auto consulta = EntradaPPTipada<PPFuncaoSaidaNotificacao>(EntradaPP::GoOnChip);
    if (!inicia || !consulta) return PP_SEM_BIBLIOTECA;
    const char* r21 = EntradaR21Transacao();
    const uint8_t* r20 = nullptr;
    const uint8_t* r02 = nullptr;
    const int32_t n20 = Fontes().blocoConsulta ? Fontes().blocoConsulta(20, &r20) : 0;
    const int32_t n02 = Fontes().blocoConsulta ? Fontes().blocoConsulta(2, &r02) : 0;
    const char* modulo = ObtemCampo(kCampoEntradaModulo);
    const bool comModulo = modulo && *modulo;
    if (n20 <= 0 && n02 <= 0 && !r21 && !comModulo) return -100;
    // The cashback is sent when an R20 record or an R21 entry is there to support it; otherwise
    // positions 13 to 24 stay zero even if the caller passed an amount.
    const bool comSaque = (n20 > 0 || r21) && ConverteTextoParaInt64(valorSaque) > 0;

    Apagado<kTamanhoEntradaGoOnChip> e;
    char tags1[600] = {}, tags2[600] = {};
    // The last byte is kept out of the usable size so that the input still ends in a NUL when
    // filled to the limit.
    const std::size_t t = sizeof e.b - 1;
    ColocaValoresEntrada(e.b, t, valor, comSaque ? valorSaque : nullptr);
    bool ok;
    if (r21) {
        // Network 5 on a PIN pad of version 1.06 or later shows the amount itself.
        char prompt[40] = {};
        const bool comPrompt = ObtemCodigoRede() == 5 && EspecificacaoPinPadMinima("1.06") == 1;
        if (comPrompt) MontaMensagemValorPinPad(prompt, sizeof prompt, valor);
        ok = EntradaDeR21(r21, e.b, t, tags1, tags2, sizeof tags1, comPrompt ? prompt : nullptr);
    } else if (comModulo) {
        // The module's text replaces the whole input, the amounts placed above included. An empty
        // tag field becomes 000, the form of a list with no tags.
        ok = std::strlen(modulo) < t;
        if (ok) std::snprintf(e.b, sizeof e.b, "%s", modulo);
        const char* l1 = ObtemCampo(kCampoTagsModulo);
        const char* l2 = ObtemCampo(kCampoTagsOpcModulo);
        std::snprintf(tags1, sizeof tags1, "%s", l1 && *l1 ? l1 : "000");
        std::snprintf(tags2, sizeof tags2, "%s", l2 && *l2 ? l2 : "000");
    } else {
        // With cashback R20 is preferred; otherwise R02 is used when present and R20 is the last
        // choice. For example, a sale without cashback that has both records uses R02.
        ok = comSaque && n20 > 0 ? EntradaDeConsulta(r20, n20, e.b, t, tags1, tags2, sizeof tags1)
             : n02 > 0           ? EntradaDeConsulta(r02, n02, e.b, t, tags1, tags2, sizeof tags1)
                                 : EntradaDeConsulta(r20, n20, e.b, t, tags1, tags2, sizeof tags1);
    }
    if (!ok) {
        TraceTexto(funcao, "Erro", "Parametros invalidos");
        return -100;
    }
    Apagado<kTamanhoSaidaGoOnChip + 1> saida;
    const int32_t r = RodaGoOnChip(inicia, consulta, e.b, sizeof e.b, tags1, tags2, saida.b,
                                   sizeof saida.b);
    if (r != 0) return r;
    const int32_t n = static_cast<int32_t>(std::strlen(saida.b));
    // The module gets the raw output before it is parsed, so field 293 is filled even when the
    // output is then rejected as unreadable.
    if (comModulo) ArmazenaCampo(kCampoSaidaModulo, saida.b);
    DadosChipPinPad& d = estado.dados;
    if (!LeSaidaGoOnChip(saida.b, n, d)) {
        TraceTexto(funcao, "Erro", "Saida GoOnChip invalida");
        LimpaDadosChip();
        AnotaErroPinPad(kErroSaidaChip);
        return kErroSaidaChip;
    }
    const int32_t codigoFuncao = ObtemCodigoFuncaoAtual();
    const bool aceitaOffline = codigoFuncao == 631 || codigoFuncao == 632 ||
                               codigoFuncao == 636 || ModoChip() == 1;
    // Decision 2 passes for any function. Other decisions are kept for function codes 631, 632 and
    // 636 or chip mode 1; elsewhere the data are wiped and -1 is returned, with a message to the
    // operator first when the decision was 0.
    if (d.decisao != 2 && !aceitaOffline) {
        if (d.decisao == 0) Espera(TextoMensagem(kMensagemOfflineNaoImplementado));
        LimpaDadosChip();
        return -1;
    }
    // The card has declined, so the pending PIN capture is switched off along with whatever the
    // source keeps for it.
    if (d.decisao == 1) {
        DefineCapturaSenha('0');
        if (Fontes().limpaCapturaSenha) Fontes().limpaCapturaSenha();
    }
    // The device output has no sequence number; it is taken from the earlier card read.
    d.sequenciaPan = CartaoLidoPinPad().sequenciaPan;
    // Y1 and Z1 are the EMV response codes for a transaction approved or declined offline; other
    // decisions get 00.
    std::snprintf(d.codigoResposta, sizeof d.codigoResposta, "%s",
                  d.decisao == 0 ? "Y1" : d.decisao == 1 ? "Z1" : "00");
    // Mark 1 makes MontaCamposDadosChip write the 04 record and label the EMV data 01.
    // ExecutaFinishChip raises it to 2 when it stores finish data for the DPCHIP form.
    d.marcaProcessamento = 1;
    ExibeMensagemIdPinPad(kMensagemProcessando);
    return 0;
}

// Variant fed by the consultation's R10 record. Unlike ProcessaChipPadrao it accepts an offline
// approval for any function and, when the card declines, returns -1 with the EMV data kept for the
// caller.
int32_t ProcessaChipParametrizado(const char* valor, const char* valorSaque) {
    const char* funcao = "ProcessaChipParametrizado";
    if (!BibliotecaPinPadCarregada()) return PP_SEM_BIBLIOTECA;
    auto inicia = EntradaPPTipada<PPFuncaoIniciaGoOnChip>(EntradaPP::StartGoOnChip);
    auto consulta = EntradaPPTipada<PPFuncaoSaidaNotificacao>(EntradaPP::GoOnChip);
    if (!inicia || !consulta) return PP_SEM_BIBLIOTECA;
    // The consultation's R10: a 59-character parameter block, then the two tag lists.
    const uint8_t* r10 = nullptr;
    const int32_t n10 = Fontes().blocoConsulta ? Fontes().blocoConsulta(10, &r10) : 0;
    Apagado<kTamanhoEntradaGoOnChip> e;
    char tags1[600] = {}, tags2[600] = {};
    const std::size_t t = sizeof e.b - 1;
    bool ok = r10 && n10 >= 2 + 59;
    if (ok) {
        const char* d = reinterpret_cast<const char*>(r10) + 2;
        ColocaValoresEntrada(e.b, t, valor, valorSaque);
        ColocaCampoComando(e.b, t, 25, 59, '0', d, 59);
        // Index 24 is position 25, the start of the parameter block. The options have to be
        // written after the block is copied, or the copy would overwrite them.
        for (int32_t i = 0; i < 3; ++i) e.b[24 + i] = estado.opcoesParametrizado[i] ? '1' : '0';
        ok = ColocaNumeroComando(e.b, t, 84, 3, '0', TamanhoDadosAdicionais()) == 0 &&
             ColocaDadosAdicionais(e.b, t, 87) &&
             LeListasTags(d, n10 - 2, 59, tags1, tags2, sizeof tags1);
    }
    if (!ok) {
        TraceTexto(funcao, "Erro", "Parametros invalidos");
        return -100;
    }
    Apagado<kTamanhoSaidaGoOnChip + 1> saida;
    const int32_t r = RodaGoOnChip(inicia, consulta, e.b, sizeof e.b, tags1, tags2, saida.b,
                                   sizeof saida.b);
    if (r != 0) return r;
    DadosChipPinPad& d = estado.dados;
    if (!LeSaidaGoOnChip(saida.b, static_cast<int32_t>(std::strlen(saida.b)), d)) {
        TraceTexto(funcao, "Erro", "Saida GoOnChip invalida");
        LimpaDadosChip();
        AnotaErroPinPad(kErroSaidaChip);
        return kErroSaidaChip;
    }
    // Both flags must be 0. Flag 6 is the one ExecutaProcessamentoChip tests before it stores the
    // PIN block.
    d.semSenha = d.flags[3] == 0 && d.flags[6] == 0;
    if (d.decisao == 0 || d.decisao == 2) {
        if (d.decisao == 0) {
            d.aprovadoOffline = 1;
            if (d.emv[0]) ArmazenaCampo(kCampoResultadoChip, (std::string("5:") + d.emv).c_str());
        }
        std::snprintf(d.codigoResposta, sizeof d.codigoResposta, "%s",
                      d.decisao == 0 ? "Y1" : "00");
        ExibeMensagemIdPinPad(kMensagemProcessando);
        return 0;
    }
    // Declined by the card: the decision digit and ';' go before the EMV data.
    const std::size_t n = strnlen(d.emv, sizeof d.emv - 3);
    // Source and destination overlap, hence memmove. Capping n at three below the buffer size
    // leaves room for the two new characters and the NUL. With decision 1, data 9F26 become
    // 1;9F26.
    std::memmove(d.emv + 2, d.emv, n);
    d.emv[0] = static_cast<char>('0' + d.decisao % 10);
    d.emv[1] = ';';
    d.emv[n + 2] = '\0';
    std::snprintf(d.codigoResposta, sizeof d.codigoResposta, "Z1");
    return -1;
}

// Flow step: it moves on without touching the device when the card is not a chip card or the R21
// entry is all zeros. Otherwise it returns RET_PROXIMO once the chip data are held,
// kRetornoFallbackChip to have the card read another way, or a negative code that ends the sale.
int32_t ExecutaProcessamentoChip(PassoFluxo*) {
    if (CartaoLidoPinPad().tipoCartao <= 0 || VerificaEntradaR21() == 0) return RET_PROXIMO;
    const char* saque = ObtemCampo(kCampoSaque);
    char textoSaque[12 + 1] = {};
    std::snprintf(textoSaque, sizeof textoSaque, "%.12s", saque ? saque : "");
    const int32_t taxa = ParametrosChamadaAtual().valorIncluiTaxa;
    const bool incluiTaxa = taxa == 1 || taxa == -1;
    const int32_t campos[] = {kCampoValor, kCampoSaque, kCampoValorTaxa, kCampoValorTaxa2};
    int64_t total = 0;
    for (int32_t campo : campos) {
        // Fees already included in the amount must not be added twice. With 10000 plus cashback
        // 5000 and a fee of 300 the total is 15300, or 15000 when the call says the fee is
        // included.
        if (incluiTaxa && (campo == kCampoValorTaxa || campo == kCampoValorTaxa2)) continue;
        const int64_t v = ConverteTextoParaInt64(ObtemCampo(campo));
        // Twelve digits is the width of the amount field. Testing v before the sum keeps the
        // 64-bit addition from overflowing.
        if (v < 0 || v > 999999999999LL || total + v > 999999999999LL) {
            TraceTexto("ExecutaProcessamentoChip", "Erro", "Valor excede 12 digitos");
            return -43;
        }
        total += v;
    }
    char valor[24];
    std::snprintf(valor, sizeof valor, "%lld", static_cast<long long>(total));
    // Has to come before the run, since a device error would otherwise leave the previous card's
    // data in place.
    LimpaDadosChip();
    const int32_t r = ProcessaChipPadrao(valor, textoSaque);
    if (r != 0) {
        char textoPinPad[32 + 1], textoOperador[80 + 1];
        ObtemMensagemErroPinPad(r, textoPinPad, sizeof textoPinPad, textoOperador,
                                sizeof textoOperador);
        ExibeMensagemPinPad(textoPinPad);
        if (textoOperador[0]) {
            char resposta[2] = {};
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 1, 1, textoOperador, resposta);
        }
        ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemRetireCartao), nullptr);
        AguardaRemocaoCartaoPinPad(textoPinPad, textoOperador);
        // With no source, fallback is permitted. It also needs an error that ErroCartaoChip
        // accepts; other errors end in -43. The question is settled after the card has been dealt
        // with at the PIN pad.
        const bool permite = !Fontes().permiteFallback || Fontes().permiteFallback();
        if (permite && ErroCartaoChip(r)) {
            // The chip read is dropped before the flag is raised, so that later request fields
            // describe a fallback rather than the failed chip.
            LimpaCartaoLidoPinPad();
            LimpaDadosChip();
            estado.fallback = 1;
            return kRetornoFallbackChip;
        }
        return -43;
    }
    RemoveMensagem();
    const DadosChipPinPad& d = estado.dados;
    // Flag 6 says that the device returned a PIN block. If it cannot be stored the sale stops with
    // -4 before processado is set.
    if (d.flags[6] && ArmazenaCampo(kCampoSenha, d.blocoSenha) != 0) {
        ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemRetireCartao), nullptr);
        AguardaRemocaoCartaoPinPad(nullptr, nullptr);
        return -4;
    }
    DefineCapturaSenha('0');
    estado.processado = 1;
    return RET_PROXIMO;
}

// ---- Finish ----

namespace {

struct EntradaFinish {
    char entrada[kTamanhoEntradaFinish + 1] = {};
    char tags[kTamanhoEntradaFinish + 1] = {};
    ~EntradaFinish() {
        ApagaBufferSeguro(entrada, sizeof entrada);
        ApagaBufferSeguro(tags, sizeof tags);
    }
};

// Appends n characters at *p of the input; false when they do not fit.
bool Acrescenta(char* destino, int32_t& p, const char* texto, int32_t n) {
    // Works on both buffers of EntradaFinish, which have one byte more than the limit for the NUL.
    // A refused append changes neither the text nor p.
    if (n < 0 || p + n > kTamanhoEntradaFinish) return false;
    std::memcpy(destino + p, texto, static_cast<std::size_t>(n));
    p += n;
    destino[p] = '\0';
    return true;
}

// Turns a count of hexadecimal characters into bytes: 16 characters are written as 008.
bool AcrescentaContagem(char* destino, int32_t& p, int32_t caracteres) {
    char t[16];
    std::snprintf(t, sizeof t, "%03d", (caracteres / 2) % 1000);
    return Acrescenta(destino, p, t, 3);
}

// R11: 4 characters, then three counted parts, the last the tag list.
bool EntradaDeR11(const RespostaChip& r, EntradaFinish& f) {
    // Source counts are in characters and are rewritten in bytes. From 1000004ABCD0000028A the
    // input becomes 1000002ABCD000 and the tag list 0018A. The tag part goes to its own buffer
    // with its own position, while p keeps following the input.
    const char* d = r.r11;
    const int32_t n = r.tamanhoR11;
    if (n < 4) return false;
    int32_t p = 0;
    if (!Acrescenta(f.entrada, p, d, 4)) return false;
    int32_t q = 4;
    for (int32_t parte = 0; parte < 3; ++parte) {
        if (q + 3 > n) return false;
        const int32_t k = Digitos(d + q, 3);
        if (k < 0 || q + 3 + k > n) return false;
        if (parte < 2) {
            if (!AcrescentaContagem(f.entrada, p, k) || !Acrescenta(f.entrada, p, d + q + 3, k))
                return false;
        } else {
            int32_t pt = 0;
            if (!AcrescentaContagem(f.tags, pt, k) || !Acrescenta(f.tags, pt, d + q + 3, k))
                return false;
        }
        q += 3 + k;
    }
    return true;
}

// Puts a bare issuer script into the shape EntradaDeR11 produces: 00, the script's first two
// characters, the counted rest, and an empty second part. Script 00710411 becomes
// 0000003710411000. The tag list asks for 8D alone, one byte, hence 001.
bool EntradaDeScript(const RespostaChip& r, EntradaFinish& f) {
    const char* s = r.script;
    const int32_t n = r.tamanhoScript;
    if (n < 2) return false;
    int32_t p = 0;
    if (!Acrescenta(f.entrada, p, "00", 2) || !Acrescenta(f.entrada, p, s, 2) ||
        !AcrescentaContagem(f.entrada, p, n - 2) || !Acrescenta(f.entrada, p, s + 2, n - 2) ||
        !Acrescenta(f.entrada, p, "000", 3))
        return false;
    std::snprintf(f.tags, sizeof f.tags, "0018D");
    return true;
}

} // namespace

// The pointers in o refer into s and are not NUL-terminated at their counts, so s must outlive o
// and readers must use the lengths. For 00029F26001AA the decision is 0, the EMV part 9F26 and the
// scripts AA. On false, o may be partly filled.
bool LeSaidaFinish(const char* s, int32_t n, SaidaFinish& o) {
    if (n < 4) return false;
    o.decisao = Digitos(s, 1);
    const int32_t n1 = Digitos(s + 1, 3);
    if (o.decisao < 0 || n1 < 0 || 4 + 2 * n1 + 3 > n) return false;
    o.emv = s + 4;
    o.caracteresEmv = 2 * n1;
    const char* q = s + 4 + 2 * n1;
    const int32_t n2 = Digitos(q, 3);
    if (n2 < 0 || 4 + 2 * n1 + 3 + 2 * n2 > n) return false;
    o.scripts = q + 3;
    o.caracteresScripts = 2 * n2;
    return true;
}

namespace {

void MensagemCartaoRecusou() {
    ExibeMensagemIdPinPad(kMensagemCartaoPinPadRecusa);
    Espera(TextoMensagem(kMensagemNaoAutorizadaCartao));
    ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemRetireCartao),
                nullptr);
    RemoveCartaoPinPad(TextoMensagem(kMensagemCartaoPinPadRecusa), nullptr, 1);
    RemoveMensagem();
}

} // namespace


// Gives the card the issuer's answer and combines both verdicts. It returns 0 when both approve,
// -2021 to -2024 for outcomes the caller passes on unchanged, the host's code, or the library's
// error. R11 data come first, then a script, then the module's text.
int32_t ExecutaFinishChip(int32_t resultado, const RespostaChip& resposta, int32_t rede) {
    const char* funcao = "ExecutaFinishChip";
    // Decisions below use the low 16 bits, so 65541 counts as 5. FinalizaProcessamentoChip keeps
    // the full value for its own return.
    const int32_t r16 = resultado & 0xFFFF;
    const char* modulo = ObtemCampo(kCampoEntradaFinishModulo);
    const bool comModulo = modulo && *modulo;
    // Without issuer data or module input there is nothing to finish: the device operation is
    // aborted and the host's code stands.
    if (resposta.tamanhoScript == 0 && !resposta.veioR11 && !resposta.scriptExcedido && !comModulo) {
        AbortaPP();
        return r16;
    }
    auto finish = EntradaPPTipada<PPFuncaoFinishChip>(EntradaPP::FinishChip);
    if (!finish) return PP_SEM_BIBLIOTECA;
    EntradaFinish f;
    bool ok;
    if (resposta.veioR11) {
        ok = EntradaDeR11(resposta, f);
    } else if (resposta.tamanhoScript > 0 || resposta.scriptExcedido) {
        // A script marked as exceeding its buffer is not sent in part; it makes ok false and ends
        // in the error path below.
        ok = !resposta.scriptExcedido && EntradaDeScript(resposta, f);
    } else {
        ok = std::strlen(modulo) <= kTamanhoEntradaFinish;
        if (ok) std::snprintf(f.entrada, sizeof f.entrada, "%s", modulo);
        const char* tags = ObtemCampo(kCampoTagsFinishModulo);
        std::snprintf(f.tags, sizeof f.tags, "%s", tags && *tags ? tags : "000");
    }
    // Issuer data that do not fit fail the finish like a device error.
    int32_t r = ok ? 0 : kErroSaidaChip;
    Apagado<kTamanhoSaidaFinish + 1> saida;
    if (ok) r = ChamaReabrindoPP([&] { return finish(f.entrada, f.tags, saida.b); });
    saida.b[sizeof saida.b - 1] = '\0';
    SaidaFinish o;
    // Past this point o can be relied on: an unreadable output turns into an error, and any r
    // other than 0 returns before o is used.
    if (r == 0 && !LeSaidaFinish(saida.b, static_cast<int32_t>(std::strlen(saida.b)), o)) {
        TraceTexto(funcao, "Erro", "Saida FinishChip invalida");
        r = kErroSaidaChip;
    }
    if (r != 0) {
        if (!ok) TraceTexto(funcao, "Erro", "Dados do emissor invalidos");
        char textoPinPad[32 + 1], textoOperador[80 + 1];
        ObtemMensagemErroPinPad(r, textoPinPad, sizeof textoPinPad, textoOperador,
                                sizeof textoOperador);
        AnotaErroPinPad(r);
        RemoveCartaoPinPad(textoPinPad, nullptr, 1);
        Espera(textoOperador);
        return r;
    }
    if (r16 != 0 && rede != 125 && resposta.veioM) Espera(resposta.textoM);
    DadosChipPinPad& d = estado.dados;
    if (comModulo) {
        ArmazenaCampo(kCampoSaidaFinishModulo, saida.b);
        // With module input present this branch settles the result, even if the finish input came
        // from R11 or a script. The card's decision counts when the second input character is '0';
        // otherwise the host's code is returned.
        if (f.entrada[1] != '0') return r16;
        if (o.decisao == 0) return -2021;
        if (o.decisao == 1) {
            ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_CARTAO, 0, 0,
                        TextoMensagem(kMensagemRetireCartao), nullptr);
            RemoveCartaoPinPad(TextoMensagem(kMensagemCartaoPinPadRecusa), nullptr, 1);
            return -2023;
        }
        return r16;
    }
    // The finish text is not terminated at its end, so it is copied by count, cut if need be to
    // leave room for the NUL in d.emv. This replaces the EMV data from the first pass.
    const auto guardaEmv = [&] {
        const int32_t k = o.caracteresEmv < static_cast<int32_t>(sizeof d.emv) - 1
                              ? o.caracteresEmv
                              : static_cast<int32_t>(sizeof d.emv) - 1;
        std::memcpy(d.emv, o.emv, static_cast<std::size_t>(k));
        d.emv[k] = '\0';
    };
    std::string resultadoChip;
    // Network 125 with a finish input starting with '1' and an approving card: the sale counts as
    // approved offline. Y3 is the EMV response code for offline approval when the host could not
    // be reached.
    if (resposta.veioR11 && rede == 125 && f.entrada[0] == '1' && o.decisao == 0 &&
        o.caracteresEmv > 0) {
        resultadoChip.assign("5:").append(o.emv, static_cast<std::size_t>(o.caracteresEmv));
        ArmazenaCampo(kCampoResultadoChip, resultadoChip.c_str());
        ApagaBufferSeguro(resultadoChip.data(), resultadoChip.size());
        guardaEmv();
        std::snprintf(d.codigoResposta, sizeof d.codigoResposta, "Y3");
        return -2021;
    }
    // Other networks with R11 get a DPCHIP record, in the format ObtemDadosDPCHIP reads. In 05006
    // the id is 05 and the length 006, for the six digits after it; the flags among them are still
    // those of the first pass. EMV data follow under id 02 and script results under 06, each with
    // a count in characters.
    if (resposta.veioR11 && rede != 125) {
        d.decisao = o.decisao;
        guardaEmv();
        d.marcaProcessamento = 2;
        d.digitoComunicacao = f.entrada[0] - '0';
        char cabecalho[40];
        std::snprintf(cabecalho, sizeof cabecalho, "DPCHIP:05006%01d%01d%01d%01d%01d%01d;",
                      d.digitoComunicacao % 10, o.decisao % 10, d.flags[2] % 10, d.flags[3] % 10,
                      d.flags[4] % 10, d.flags[5] % 10);
        resultadoChip = cabecalho;
        char n[8];
        if (o.caracteresEmv > 0) {
            std::snprintf(n, sizeof n, "02%03d", o.caracteresEmv % 1000);
            resultadoChip.append(n).append(o.emv, static_cast<std::size_t>(o.caracteresEmv)) += ';';
        }
        if (o.caracteresScripts > 0) {
            std::snprintf(n, sizeof n, "06%03d", o.caracteresScripts % 1000);
            resultadoChip.append(n).append(o.scripts, static_cast<std::size_t>(o.caracteresScripts)) += ';';
        }
        ArmazenaCampo(kCampoResultadoChip, resultadoChip.c_str());
        ApagaBufferSeguro(resultadoChip.data(), resultadoChip.size());
        // The codes here are checked in order: a host refusal other than 131 that came with veioZ
        // wins over the card's decision. Decisions other than 0 and 1 fall through to the common
        // ending.
        if (r16 != 0 && r16 != 131 && resposta.veioZ) return -2024;
        if (o.decisao == 0) return -2021;
        if (o.decisao == 1) {
            ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_CARTAO, 0, 0,
                        TextoMensagem(kMensagemRetireCartao), nullptr);
            RemoveCartaoPinPad(TextoMensagem(kMensagemCartaoPinPadRecusa), nullptr, 1);
            return -2023;
        }
    } else if (o.caracteresEmv + o.caracteresScripts > 0) {
        // An R11 that gets here belongs to network 125 and uses the 5: form, led by the AID when
        // the card did not approve. Script and module-free finishes use EMVCNF:, where decision 0
        // with EMV data 9F26 and no script results reads EMVCNF:0;0049F26;000.
        if (!resposta.veioR11) {
            resultadoChip = "EMVCNF:";
        } else {
            if (o.decisao != 0) resultadoChip.append("39:").append(CartaoLidoPinPad().aid) += '|';
            resultadoChip += "5:";
        }
        char n[8];
        std::snprintf(n, sizeof n, "%d;", o.decisao % 10);
        resultadoChip += n;
        std::snprintf(n, sizeof n, "%03d", o.caracteresEmv % 1000);
        resultadoChip.append(n).append(o.emv, static_cast<std::size_t>(o.caracteresEmv)) += ';';
        std::snprintf(n, sizeof n, "%03d", o.caracteresScripts % 1000);
        resultadoChip.append(n).append(o.scripts, static_cast<std::size_t>(o.caracteresScripts));
        ArmazenaCampo(kCampoResultadoChip, resultadoChip.c_str());
        ApagaBufferSeguro(resultadoChip.data(), resultadoChip.size());
    }
    const int32_t decisao = o.decisao;
    // Agreement on approval gives 0. If the host approved and the card answered 1, the sale ends
    // refused with -2023; if the host refused and the card answered 0, the host's code is
    // returned. What remains after this block is a refusal by both.
    if (r16 == 0 && decisao == 0) return 0;
    if (r16 == 0 || decisao == 0) {
        // A card that refuses what the issuer approved ends the sale refused, with or
        // without the issuer's finish record.
        if (decisao == 1 && (resposta.veioR11 || r16 == 0)) {
            MensagemCartaoRecusou();
            return -2023;
        }
        return r16;
    }
    // For response text starting with V9 the PIN pad shows the amount in valorS after the first
    // nine characters of the label, before the general refusal message.
    if (resposta.veioS && ComparaMemoriaSemCaixa(resposta.textoH, "V9", 2) == 0) {
        char montante[40], texto[64];
        FormataValor(montante, sizeof montante, resposta.valorS);
        std::snprintf(texto, sizeof texto, "%.9s %s", TextoMensagem(kMensagemValor), montante);
        ExibeMensagemPinPad(texto);
        Espera(TextoMensagem(kMensagemVerificaSaldo));
    }
    Espera(resposta.textoD);
    ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemNaoAceita), nullptr);
    RemoveCartaoPinPad(TextoMensagem(kMensagemRetireRecusa), nullptr, 1);
    RemoveMensagem();
    return -2022;
}

// Closes the sale at the PIN pad after the host's answer. Success returns the original resultado,
// not its low 16 bits, and removes the card under the payment message; the setting decides the
// last argument of that removal.
int32_t FinalizaProcessamentoChip(int32_t resultado, const RespostaChip& resposta, int32_t rede) {
    if (!BibliotecaPinPadCarregada()) return PP_SEM_BIBLIOTECA;
    const int32_t r = ExecutaFinishChip(resultado, resposta, rede);
    if (r == 0) {
        RemoveCartaoPinPad(TextoMensagem(kMensagemRetirePagamento), nullptr,
                           Ajustes().naoAguardaRemocaoCartaoAposPagamento == 0);
        return resultado;
    }
    // These four codes already carry the outcome, so they go to the caller without a further
    // message or card removal here.
    if (r >= -2024 && r <= -2021) return r;
    if (r < 0) {
        ExibeMensagemIdPinPad(kMensagemCartaoPinPadRecusa);
        Espera(TextoMensagem(kMensagemNaoAutorizadaCartao));
    }
    RemoveCartaoPinPad(TextoMensagem(kMensagemRetireRecusa), nullptr, 1);
    FechaPinPadCompartilhado();
    // The host's code has priority. The device's or card's code is reported when the host had
    // approved, so a failed finish does not look like success.
    return resultado != 0 ? resultado : r;
}

// Tag 9F26 is the EMV application cryptogram, 8 bytes or 16 hexadecimal characters. A missing tag
// or another length leaves destino empty; a buffer of fewer than 17 characters gets a shortened
// text.
void CriptogramaChip(char* destino, std::size_t tamanho) {
    if (!destino || !tamanho) return;
    destino[0] = '\0';
    int32_t n = 0;
    const char* v = TlvBuscaTagHex(estado.dados.emv, 0x9F26, &n);
    if (v && n == 16) std::snprintf(destino, tamanho, "%.16s", v);
}

// Issuer script results come as 5 bytes, 10 hexadecimal characters, per script, and the first
// digit is the outcome, 2 meaning success. 2000000000 returns 0; one entry starting with another
// digit makes the whole result -1.
int32_t TrataResultadoScriptEmissor(const char* texto, int32_t tamanho) {
    const char* funcao = "VISR";
    if (!texto || tamanho <= 0) {
        TraceTexto(funcao, "Erro", "Issuer Script Results nulo");
        return -1;
    }
    if (tamanho % 10 != 0) {
        TraceTexto(funcao, "Erro", "Issuer Script Results com tamanho invalido");
        return -1;
    }
    for (int32_t i = 0; i < tamanho; i += 10)
        if (texto[i] != '2') {
            TraceTexto(funcao, "Erro", "Erro no processamento do script");
            return -1;
        }
    return 0;
}

// Walks the parts of a two-character id, three-digit length, data and optional semicolon. In
// DPCHIP:05006100000;02004ABCD, id 02 is found after skipping 05 and its 6 characters, giving 4
// and a pointer to ABCD. The pointer refers into texto, so use the length. A return of 0 covers a
// bad format, an absent id and an empty part alike.
int32_t ObtemDadosDPCHIP(const char* texto, const char* id, const char** dados) {
    const char* funcao = "ODDPCHIP";
    if (dados) *dados = nullptr;
    const std::size_t n = texto ? std::strlen(texto) : 0;
    if (n <= 12 || ComparaMemoriaSemCaixa(texto, "DPCHIP:", 7) != 0 || !id) {
        TraceTexto(funcao, "Erro", "DPCHIP nulo ou invalido");
        return 0;
    }
    std::size_t p = 7;
    while (p + 5 <= n) {
        const int32_t l = Digitos(texto + p + 2, 3);
        if (l < 0 || p + 5 + static_cast<std::size_t>(l) > n) {
            TraceTexto(funcao, "Erro", "Formato invalido");
            return 0;
        }
        if (texto[p] == id[0] && texto[p + 1] == id[1]) {
            if (dados) *dados = texto + p + 5;
            return l;
        }
        p += 5 + static_cast<std::size_t>(l);
        if (p < n && texto[p] == ';') ++p;
    }
    return 0;
}

// ---- Request fields ----

namespace {

constexpr int32_t kCampoNaoCabe = -1;

// Writes the field (with its NUL) when it fits; bytes written or -1.
int32_t EscreveCampo(char* posicao, int32_t tamanho, std::string_view campo) {
    // The size is widened to 64 bits before the NUL is added, so the comparison cannot wrap.
    // Nothing is written when the field does not fit.
    if (!posicao || static_cast<int64_t>(campo.size()) + 1 > tamanho) return kCampoNaoCabe;
    std::memcpy(posicao, campo.data(), campo.size());
    posicao[campo.size()] = '\0';
    return static_cast<int32_t>(campo.size()) + 1;
}

// The card fields ("TR2CRP:", "TR1CRP:", "NUMCRP:") are built in fixed buffers wiped on
// every way out: a track or card number never sits in a heap block freed unwiped.
constexpr std::size_t kMaximoCampoCartao = 128;
constexpr std::size_t kTamanhoTagCartao = 7;

// Holds up to three fields. LarguraCabe limits tag, text and NUL to 128 characters per field, so
// three of them fit and CampoCriptografado can append without a check of its own.
struct CamposCartao {
    BufferSigiloso<3 * kMaximoCampoCartao> saida;
    std::size_t n = 0;
};

// w characters of campo after the tag, with the 16 at de enciphered on the PIN pad first.
// false when the encryption failed.
bool CampoCriptografado(CamposCartao& c, const char* tag, char* campo, std::size_t w,
                        std::size_t de) {
    // campo must hold at least de + 16 characters within w; the callers ensure it with widths of
    // at least 16 for offset 0 and 19 for offset 3. On failure nothing is appended, so the clear
    // text does not reach the output.
    TextoApagado<16 + 1> bloco;
    std::memcpy(bloco.t, campo + de, 16);
    if (CriptografaBufferPinPad(bloco.t) != 0) return false;
    std::memcpy(campo + de, bloco.t, 16);
    std::memcpy(c.saida.dados + c.n, tag, kTamanhoTagCartao);
    std::memcpy(c.saida.dados + c.n + kTamanhoTagCartao, campo, w);
    c.n += kTamanhoTagCartao + w;
    c.saida.dados[c.n++] = '\0';
    return true;
}

// n characters of texto left-justified in a w-character 'F'-filled field.
void Preenche(char* campo, const char* texto, std::size_t n, std::size_t w) {
    std::memset(campo, 'F', w);
    std::memcpy(campo, texto, std::min(n, w));
}

// A field whose width does not fit its buffer holds no card's data: no card field goes,
// and "TCRIP:" says so.
bool LarguraCabe(std::size_t w) {
    // In numbers, the tag and NUL take 8 of the 128 characters, so the widest text accepted is
    // 120.
    if (w + kTamanhoTagCartao + 1 <= kMaximoCampoCartao) return true;
    DefineFlagCriptografia(1, '3');
    return false;
}

} // namespace

const char* FlagsCriptografia() {
    return estado.flags;
}

// Index 0 is the PIN block, 1 the card data and 2 the record confirmation; other indexes are
// ignored. The text is sent as it stands by MontaCampoTipoCriptografia.
void DefineFlagCriptografia(int32_t indice, char valor) {
    if (indice >= 0 && indice < 3) estado.flags[indice] = valor;
}

// Enciphers 16 characters of dados in place; on failure they are left as they were and the code is
// not 0. The local copies of key record, input and output wipe themselves on return. The source
// must supply at least 53 bytes of key record.
int32_t CriptografaBufferPinPad(char* dados) {
    if (!BibliotecaPinPadCarregada()) return PP_SEM_BIBLIOTECA;
    auto f = EntradaPPTipada<PPFuncaoEntradaSaida>(EntradaPP::EncryptBuffer);
    if (!f) return PP_SEM_BIBLIOTECA;
    Apagado<64> e;
    Apagado<kTamanhoBlocoChavesCartao + 1> bloco;
    if (const uint8_t* b = Fontes().chavesDadosCartao ? Fontes().chavesDadosCartao() : nullptr)
        std::memcpy(bloco.b, b, kTamanhoBlocoChavesCartao);
    const int32_t r = MontaEntradaCriptografiaCartao(e.b, sizeof e.b, bloco.b, dados);
    if (r != 0) {
        DefineFlagCriptografia(1, '3');
        return r;
    }
    for (char* c = e.b; *c; ++c)
        if (*c == '=') *c = 'D';
    // The flag follows the first character of the built input, '0' giving '1' and anything else
    // '2'. It is set before the call and changed to '3' if the device then fails or returns fewer
    // than 16 characters.
    DefineFlagCriptografia(1, e.b[0] == '0' ? '1' : '2');
    Apagado<64> saida;
    const int32_t rr = ChamaReabrindoPP([&] { return f(e.b, saida.b); });
    if (rr != 0 || std::strlen(saida.b) < 16) {
        DefineFlagCriptografia(1, '3');
        return rr != 0 ? rr : -1;
    }
    std::memcpy(dados, saida.b, 16);
    return 0;
}

// Builds the enciphered card fields as one unit: if a width or an encryption fails, 0 is returned
// and fields already built are dropped with it. -1 is kept for finished fields that do not fit in
// the message. No key record also gives 0.
int32_t MontaCamposCartaoCriptografados(char* posicao, int32_t tamanho) {
    if (!Fontes().chavesDadosCartao || !Fontes().chavesDadosCartao()) return 0;
    CamposCartao c;
    BufferSigiloso<kMaximoCampoCartao> campo;
    const char* t2 = ObtemCampo(kCampoTrilha2);
    if (t2 && *t2 && std::strncmp(t2, "CMT:", 4) != 0) {
        const std::size_t n = std::strlen(t2);
        // At least 16 characters, the size of the enciphered block, and an even number: a
        // 37-character track 2 goes out as 38 with an 'F' at the end.
        std::size_t w = std::max<std::size_t>(n, 16);
        if (w % 2) ++w;
        if (!LarguraCabe(w)) return 0;
        Preenche(campo.dados, t2, n, w);
        if (!CampoCriptografado(c, "TR2CRP:", campo.dados, w, 0)) return 0;
    }
    const char* t1 = ObtemCampo(kCampoTrilha1);
    if (t1 && *t1) {
        const std::size_t n = std::strlen(t1);
        // Spreading characters 4 to 11 turns 8 characters into 16, so the first 11 take 19 and the
        // width is n - 11 + 19 = n + 8. Shorter tracks still get the full 19.
        const std::size_t w = n <= 10 ? 19 : n + 8;
        if (!LarguraCabe(w)) return 0;
        // Characters 1-3; characters 4-11 spread over positions 4-19 behind an 'F' each
        // (the track 'F'-filled to 11); from position 20 the rest of the track.
        std::memset(campo.dados, 'F', w);
        std::memcpy(campo.dados, t1, std::min<std::size_t>(n, 3));
        // Index 3 of the track lands at 4 of the field and index 10 at 18, the odd places keeping
        // their 'F'. These 16 characters from offset 3 are the block that is enciphered.
        for (std::size_t i = 3; i < 11; ++i)
            if (i < n) campo.dados[3 + 2 * (i - 3) + 1] = t1[i];
        if (n > 11) std::memcpy(campo.dados + 19, t1 + 11, n - 11);
        if (!CampoCriptografado(c, "TR1CRP:", campo.dados, w, 3)) return 0;
    }
    const char* numero = ObtemCampo(kCampoCartaoDigitado);
    if (!numero || !*numero) {
        // Without a typed number, track codes 202 and 203 make field 7 stand in for it. The text
        // is cut at '=' below, so what follows the separator is not sent in NUMCRP.
        const char* codigo = ObtemCampo(kCampoCodigoTrilha);
        const int32_t k = codigo ? ConverteTextoParaInt(codigo) : 0;
        if (k == 202 || k == 203) numero = ObtemCampo(kCampoTrilha2);
    }
    if (numero && *numero) {
        std::size_t n = std::strlen(numero);
        if (const char* igual = std::strchr(numero, '=')) n = static_cast<std::size_t>(igual - numero);
        std::size_t w = std::max<std::size_t>(n, 16);
        if (w % 2) ++w;
        if (!LarguraCabe(w)) return 0;
        Preenche(campo.dados, numero, n, w);
        if (!CampoCriptografado(c, "NUMCRP:", campo.dados, w, 0)) return 0;
    }
    if (c.n == 0) return 0;
    if (static_cast<int64_t>(c.n) > tamanho) return kCampoNaoCabe;
    std::memcpy(posicao, c.saida.dados, c.n);
    return static_cast<int32_t>(c.n);
}

// With the initial flags the field is TCRIP:030 and its NUL, 10 bytes. The flags change while
// other fields are enciphered, so this has to be built after MontaCamposCartaoCriptografados for
// the two to agree.
int32_t MontaCampoTipoCriptografia(char* posicao, int32_t tamanho) {
    std::string campo = "TCRIP:";
    campo += estado.flags;
    return EscreveCampo(posicao, tamanho, campo);
}

// Writes the chip description at posicao, then lets MontaDadosPinPadMensagem add its part at
// offset n. With neither a chip card nor fallback the first part is left out. The return is the
// total of both, or -1 if the first does not fit.
int32_t MontaCamposDadosChip(char* posicao, int32_t tamanho) {
    const DadosCartaoPinPad& c = CartaoLidoPinPad();
    const DadosChipPinPad& d = estado.dados;
    const int32_t rede = ObtemCodigoRede();
    std::string campo;
    // The text holds card data, so it is wiped on every exit. limpa is declared after campo and is
    // therefore destroyed first, while the string still exists.
    struct Limpa {
        std::string& s;
        ~Limpa() { ApagaBufferSeguro(s.data(), s.size()); }
    } limpa{campo};
    const bool chip = c.tipoCartao > 0;
    if (chip || estado.fallback) {
        const char* digitado = ObtemCampo(kCampoCartaoDigitado);
        const bool temDigitado = digitado && *digitado && !chip;
        const char* senha = ObtemCampo(kCampoSenha);
        const bool temSenha = senha && *senha;
        char t[64];
        // Mode 0 form. A chip read with status 0, flag 3 set, flags 2 and 6 clear and sequence
        // number 1 gives EMV:, the EMV data, then ;05910;1;02.
        if (ModoChip() == 0) {
            campo = "EMV:";
            if (chip) campo += d.emv;
            campo += ';';
            const char* servico = c.statusChip == 0 ? (d.flags[3] ? "059" : "051")
                                                    : (temDigitado ? "791" : "801");
            std::snprintf(t, sizeof t, "%s1%c;%d;%c", servico,
                          temDigitado || d.flags[2] ? '1' : '0', d.sequenciaPan,
                          c.statusChip != 0 ? '1' : '0');
            campo += t;
            char digitoSenha;
            // For a chip in order the last digit prefers the device's PIN block ('1'), then flag 3
            // ('2'), then a stored PIN field. Otherwise the stored PIN field alone decides.
            if (c.statusChip == 0)
                digitoSenha = d.flags[6] ? '1' : d.flags[3] ? '2' : temSenha ? '1' : '0';
            else
                digitoSenha = temSenha ? '1' : '0';
            campo += digitoSenha;
        } else if (estado.fallback) {
            // Same layout as the 03 record below, 11 characters of data: card type 99, chip status
            // 1 and zeros for the rest. No card data are read for it.
            campo = "DPCHIP:0301199100000000";
        } else {
            std::snprintf(t, sizeof t, "DPCHIP:03011%02d%01d%02d%02d%02d%02d;", c.tipoCartao % 100,
                          c.statusChip % 10, c.tipoAplicacao % 100, c.adquirente % 100,
                          c.indiceAid % 100, c.sequenciaPan % 100);
            campo = t;
            // After a finish that set mark 2 the record is 05 with six digits, led by the
            // communication digit; before that it is 04 with five. The announced lengths 006 and
            // 005 must change with the formats.
            if (d.marcaProcessamento == 2)
                std::snprintf(t, sizeof t, "05006%01d%01d%01d%01d%01d%01d;", d.digitoComunicacao % 10,
                              d.decisao % 10, d.flags[2] % 10, d.flags[3] % 10, d.flags[4] % 10,
                              d.flags[5] % 10);
            else
                std::snprintf(t, sizeof t, "04005%01d%01d%01d%01d%01d;", d.decisao % 10,
                              d.flags[2] % 10, d.flags[3] % 10, d.flags[4] % 10, d.flags[5] % 10);
            campo += t;
            // The mark doubles as the part's id: 01 for data from the first pass, 02 for data from
            // the finish. The length is in characters, not bytes.
            if (d.emv[0]) {
                std::snprintf(t, sizeof t, "%02d%03d", d.marcaProcessamento % 100,
                              static_cast<int>(std::strlen(d.emv) % 1000));
                campo.append(t).append(d.emv);
            }
        }
        // The NUL belongs to the field and is counted in its size, as in the other request fields.
        campo.push_back('\0');
    }
    int32_t n = 0;
    if (!campo.empty()) {
        if (static_cast<int64_t>(campo.size()) > tamanho) return kCampoNaoCabe;
        std::memcpy(posicao, campo.data(), campo.size());
        n = static_cast<int32_t>(campo.size());
    }
    const int32_t m = MontaDadosPinPadMensagem(posicao, n, tamanho, rede);
    return n + m;
}

// ---- PIN capture step ----

int32_t ArmazenaSenhaCapturada(int32_t campo, const char* textoOperador,
                               const char* textoCliente, int64_t valor) {
    // Captures the PIN and stores the block in campo and, if the device returned one, the KSN in
    // field 84. A failed capture returns -6 and a failed store -4. The buffers wipe themselves,
    // and the account comes from track 2 if present, else from the plain card number.
    Apagado<33> bloco;
    Apagado<21> ksn;
    const uint8_t* chaves = Fontes().chavesConsulta ? Fontes().chavesConsulta() : nullptr;
    Apagado<64> textoChaves;
    if (chaves) std::memcpy(textoChaves.b, chaves, 52);
    const char* conta = CartaoLidoPinPad().panTrilha2[0] ? CartaoLidoPinPad().panTrilha2
                                                         : CartaoLidoPinPad().pan;
    const int32_t r = CapturaSenhaCartao(bloco.b, sizeof bloco.b, ksn.b, sizeof ksn.b, valor,
                                         textoChaves.b, conta, textoOperador, textoCliente);
    if (r != 0) return -6;
    if (ArmazenaCampo(campo, bloco.b) != 0) return -4;
    if (ksn.b[0] && ArmazenaCampo(kCampoKsn, ksn.b) != 0) return -4;
    return RET_PROXIMO;
}

// ---- Customer confirmation of typed records ----

namespace {

constexpr int32_t kTipoCampoConfirmacao = 5002;

struct ContextoConfirmacao {
    PPFuncaoSaidaNotificacao consulta;
    char saida[TAMANHO_SAIDA_SENHA_PP + 1];
    char notificacao[TAMANHO_NOTIFICACAO_PP];
};

} // namespace

// Has the customer confirm the typed values of one record on the PIN pad, through the library's
// PIN entry functions. The input is a key part, the account, the item count and 36 characters per
// item. Success leaves up to 16 characters in registro->resultado.
int32_t ConfirmaRegistroPinPad(const char* conta, RegistroCNFP* registro) {
    if (!BibliotecaPinPadCarregada()) return PP_SEM_BIBLIOTECA;
    auto inicia = EntradaPPTipada<PPFuncaoTexto>(EntradaPP::StartGetPIN);
    auto consulta = EntradaPPTipada<PPFuncaoSaidaNotificacao>(EntradaPP::GetPIN);
    if (!inicia || !consulta || !registro) return PP_SEM_BIBLIOTECA;
    // Counts the device cannot take are refused before anything is sent.
    const int32_t n = registro->quantidade;
    if (n < 1 || n > kMaximoItensCNFP) return -1;
    // The digit count has two positions in the input, hence the limit of 99. All items are checked
    // before a key or account number is placed.
    for (int32_t i = 0; i < n; ++i)
        if (registro->itens[i].digitos < 0 || registro->itens[i].digitos > 99) return -1;
    Apagado<64 + 1> chaves;
    if (const uint8_t* c = Fontes().chavesConsulta ? Fontes().chavesConsulta() : nullptr)
        std::memcpy(chaves.b, c, 52);
    Apagado<18 + 1> chaveDes;
    std::memcpy(chaveDes.b, chaves.b, 18);
    Apagado<58 + kMaximoItensCNFP * 36 + 1> e;
    const std::size_t t = sizeof e.b - 1;
    char indiceTdes[3];
    const int32_t tdes = MarcasChavesSenhaTdes();
    if (ColocaChavesSenhaPP(e.b, t, chaveDes.b, chaves.b, tdes, MarcasChavesSenhaDukpt(),
                            indiceTdes) != 0)
        return -1;
    // Records the key kind before the device is called, '2' when a TDES mark is set and '1'
    // otherwise. The two failure paths after this point put it back to '0'.
    DefineFlagCriptografia(2, tdes ? '2' : '1');
    char numero[19 + 1] = {};
    std::snprintf(numero, sizeof numero, "%.19s", conta ? conta : "");
    if (char* igual = std::strchr(numero, '=')) *igual = '\0';
    ColocaNumeroComando(e.b, t, 36, 2, '0', static_cast<int64_t>(std::strlen(numero)));
    ColocaTextoComando(e.b, t, 38, 19, -' ', numero);
    ApagaBufferSeguro(numero, sizeof numero);
    ColocaNumeroComando(e.b, t, 57, 1, '0', n);
    for (int32_t i = 0; i < n; ++i) {
        // An item is two 2-digit counts and a 32-character message, 36 in all, so the first starts
        // at 58 and the second at 94. The same digit count goes into both places.
        const int32_t p = 58 + i * 36;
        ColocaNumeroComando(e.b, t, p, 2, '0', registro->itens[i].digitos);
        ColocaNumeroComando(e.b, t, p + 2, 2, '0', registro->itens[i].digitos);
        ColocaTextoComando(e.b, t, p + 4, 32, -' ', registro->itens[i].mensagem);
    }
    int32_t r = ChamaReabrindoPP([&] { return inicia(e.b); });
    ApagaBufferSeguro(e.b, sizeof e.b);
    if (r != 0) {
        DefineFlagCriptografia(2, '0');
        AnotaErroPinPad(r);
        // A failure to start is reported as 31 whatever the library's code was; that code is kept
        // by AnotaErroPinPad. Failures while polling return the code itself.
        return 31;
    }
    ContextoConfirmacao c{consulta, {}, {}};
    // No operator cancel check or abort flag is passed here, in contrast to RodaGoOnChip, so the
    // wait ends with the device's own result.
    r = AguardaPinPad(
        [](void* x) {
            auto* c = static_cast<ContextoConfirmacao*>(x);
            return c->consulta(c->saida, c->notificacao);
        },
        &c, nullptr,
        [](void* x) {
            auto* c = static_cast<ContextoConfirmacao*>(x);
            char texto[32 + 1];
            std::snprintf(texto, sizeof texto, "%.32s", c->notificacao);
            RemoveEspacosExtremos(texto);
            if (texto[0]) ColetaCampo(CMD_MENSAGEM, kTipoCampoConfirmacao, 0, 0, texto, nullptr);
        },
        nullptr);
    if (r == 0) {
        std::snprintf(registro->resultado, sizeof registro->resultado, "%.16s", c.saida);
        ApagaBufferSeguro(c.saida, sizeof c.saida);
        return 0;
    }
    ApagaBufferSeguro(c.saida, sizeof c.saida);
    char textoPinPad[32 + 1], textoOperador[80 + 1];
    ObtemMensagemErroPinPad(r, textoPinPad, sizeof textoPinPad, textoOperador, sizeof textoOperador);
    ExibeMensagemPinPad(textoPinPad);
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, kTipoCampoConfirmacao, 0, 0, textoOperador, resposta);
    DefineFlagCriptografia(2, '0');
    return r;
}

// Works through the records in order and stops at the first failure, returning its code. Records
// confirmed before that keep their resultado; a count of 0 is a success.
int32_t ConfirmaRegistrosPinPad(int32_t quantidade, RegistroCNFP* registros) {
    const char* conta = CartaoLidoPinPad().panTrilha2;
    for (int32_t i = 0; i < quantidade; ++i)
        if (const int32_t r = ConfirmaRegistroPinPad(conta, &registros[i]); r != 0) return r;
    return 0;
}

// ---- Services ----

namespace {

int32_t CartaoChipLido() {
    return CartaoLidoPinPad().tipoCartao > 0 ? 1 : 0;
}

} // namespace

// Hands the session code its entry points as function pointers. Members not assigned here stay
// null because of the empty initialiser, so a new service has to be added to this list.
ServicosChip ServicosChipDispositivos() {
    ServicosChip s{};
    s.finaliza = &FinalizaProcessamentoChip;
    s.cartaoChip = &CartaoChipLido;
    s.entradaR21Ativa = &VerificaEntradaR21;
    s.criptograma = &CriptogramaChip;
    s.camposCartaoCriptografados = &MontaCamposCartaoCriptografados;
    s.campoTipoCriptografia = &MontaCampoTipoCriptografia;
    s.camposDadosChip = &MontaCamposDadosChip;
    return s;
}
