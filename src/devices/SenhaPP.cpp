/*
 * Collects a cardholder PIN on the PIN pad and returns the resulting block, and builds related
 * texts from the same key layout. The key marks in estado must be set first, because the readers
 * and the chip and card-data builders consult them. The two regular readers pass through
 * EntradaSenhaPP, which fills one 93-character command, starts the entry and polls until it ends.
 * CapturaSenhaCartao first checks whether the chip already settled the PIN. The SC-5000 reader
 * uses the regular entry when that is supported and otherwise the library's SC5000 calls, then
 * stores the block in a field.
 */
#include "devices/SenhaPP.h"

#include "devices/LeituraCartaoPP.h"
#include "devices/PontePPComp.h"
#include "devices/TratamentoChip.h"
#include "devices/ppcomp.h"
#include "session/ServicosChip.h"
#include "session/ArmazemCampos.h"
#include "session/EstatisticasRedecard.h"
#include "session/DialogoHost.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMensagemValor = 190;
constexpr int32_t kMensagemMoeda = 107;
constexpr int32_t kMensagemSenha = 185;
constexpr int32_t kMensagemDigiteSenha = 4634;
constexpr int32_t kMensagemLibAusente = 4642;
constexpr int32_t kMensagemErroLeitura = 4640;
constexpr int32_t kMensagemCancelada = 4629;
constexpr int32_t kSemDispositivo = -43;
// Shares the int32_t result with the raw library codes, so callers of EntradaSenhaPP test for it
// before treating the value as a PIN pad error.
constexpr int32_t kSemChaveDes = -50;
constexpr int32_t kErroBiblioteca = -100;

// State shared by the readers without any locking. Where both marks are set, ColocaChavesSenhaPP
// gives DUKPT precedence over 3DES. blocoChavesCartao is used as the key source when dukpt is set;
// otherwise the caller's key text is used.
struct EstadoSenha {
    int32_t tdes = 0;
    int32_t dukpt = 0;
    char blocoChavesCartao[53 + 1] = {};
    int32_t (*confirmaCancelamento)() = nullptr;
};
EstadoSenha estado;

// Command buffer for StartGetPIN: 93 characters plus the terminator. It carries key data and the
// account, so the destructor wipes it on each way out of EntradaSenhaPP, and copying is disabled
// so that no second buffer escapes the wipe.
struct EntradaSenha {
    char b[93 + 1] = {};
    EntradaSenha() = default;
    EntradaSenha(const EntradaSenha&) = delete;
    EntradaSenha& operator=(const EntradaSenha&) = delete;
    ~EntradaSenha() { ApagaBufferSeguro(b, sizeof b); }
};

// Output area that must outlive the polling, since the wait callbacks write the block and the
// notification text into it through a pointer. The caller reads saida afterwards, and the
// destructor wipes it.
struct ContextoSenha {
    char saida[TAMANHO_SAIDA_SENHA_PP + 1] = {};
    char notificacao[TAMANHO_NOTIFICACAO_PP] = {};
    int32_t semNotificacoes = 0;
    int32_t comandoNotificacao = CMD_MENSAGEM_OPERADOR;
    ContextoSenha() = default;
    ContextoSenha(const ContextoSenha&) = delete;
    ContextoSenha& operator=(const ContextoSenha&) = delete;
    ~ContextoSenha() { ApagaBufferSeguro(saida, sizeof saida); }
};

// Shows a text to the operator and waits; the one-character reply is discarded.
void Espera(const char* texto) {
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, resposta);
}


} // namespace

// Replaces the whole key configuration at once. A null block is stored as an empty text, which in
// DUKPT mode yields method '0' and an empty index and key.
void DefineMarcasChavesSenhaPinPad(int32_t tdes, int32_t dukpt, const char* blocoChavesCartao) {
    estado.tdes = tdes;
    estado.dukpt = dukpt;
    CopiaTextoLimitado(estado.blocoChavesCartao, blocoChavesCartao ? blocoChavesCartao : "",
                       sizeof estado.blocoChavesCartao);
}

// The callback is consulted when LeSenhaPPCompEx runs with confirmaCancelamento set. Its return of
// 1 means read again; with no callback, a cancelled entry stays cancelled.
void DefineConfirmaCancelamentoSenha(int32_t (*confirma)()) {
    estado.confirmaCancelamento = confirma;
}

// Maps the two-character key mark to the PIN pad's DES key slot: "01" gives 9, "02" gives 8, "03"
// gives 7, and "M5" gives 5. "99" gives -1, which callers treat as no key. A null, short or
// unknown mark falls back to slot 3.
int32_t IndiceChaveDes(const char* indice) {
    if (!indice || !indice[0] || !indice[1]) return 3;
    if (indice[0] == '9' && indice[1] == '9') return -1;
    if (indice[0] == '0' && indice[1] == '1') return 9;
    if (indice[0] == '0' && indice[1] == '2') return 8;
    if (indice[0] == '0' && indice[1] == '3') return 7;
    if (indice[0] == 'M' && indice[1] >= '0' && indice[1] <= '9') return indice[1] - '0';
    return 3;
}

// Picks the prompt from the first character of mensagem: empty gives the standard text, a
// non-digit is used as it stands, and a digit is taken as an amount and laid out for two display
// rows of 16. All three results are cut to 32 characters or fewer and converted to upper case.
void MontaMensagemSenhaPinPad(char* destino, std::size_t tamanho, const char* mensagem) {
    if (!destino || !tamanho) return;
    if (!mensagem || !mensagem[0]) {
        std::snprintf(destino, tamanho, "%.32s", TextoMensagem(kMensagemDigiteSenha));
    } else if (mensagem[0] < '0' || mensagem[0] > '9') {
        std::snprintf(destino, tamanho, "%.32s", mensagem);
    } else {
        const std::size_t n = std::strlen(mensagem);
        char linha1[16 + 1];
        std::memset(linha1, ' ', 16);
        linha1[16] = '\0';
        char rotulo[6];
        // The label shrinks to make room for the amount on the 16-column row. At 10 characters a
        // 5-character label still leaves one space; from 11 on, the 2-character label leaves 14
        // columns for the amount.
        std::snprintf(rotulo, sizeof rotulo, n > 10 ? "%.2s" : "%.5s",
                      TextoMensagem(n > 10 ? kMensagemMoeda : kMensagemValor));
        std::memcpy(linha1, rotulo, std::strlen(rotulo));
        // The amount is right-justified by copying its tail: "12,34" has 5 characters and lands in
        // columns 11 to 15, counting from 0. Above 16 characters the leading ones are dropped, and
        // above 14 the amount starts to cover the label.
        const std::size_t k = n > 16 ? 16 : n;
        std::memcpy(linha1 + 16 - k, mensagem + n - k, k);
        // linha1 is exactly 16 characters, so the PIN label that follows begins on the second
        // display row.
        std::snprintf(destino, tamanho, "%s%.6s:", linha1, TextoMensagem(kMensagemSenha));
    }
    ConverteMaiusculas(destino);
}

// Adds the optional cashback to the amount before formatting, so "1000" and "500" are prompted as
// 1500 cents. A total of zero or less leaves the text empty, which selects the standard prompt.
void MontaMensagemValorPinPad(char* destino, std::size_t tamanho, const char* valor,
                              const char* saque) {
    int64_t total = ConverteTextoParaInt64(valor ? valor : "");
    if (saque) total += ConverteTextoParaInt64(saque);
    char centavos[24] = {}, texto[32] = {};
    if (total > 0) {
        std::snprintf(centavos, sizeof centavos, "%lld", static_cast<long long>(total));
        FormataValor(texto, sizeof texto, centavos);
    }
    MontaMensagemSenhaPinPad(destino, tamanho, texto);
}

// Fills positions 1 to 35 of the command. In chaves, DUKPT has its method at offset 0, index at 1
// and key at 3, while 3DES has its index at 18 and key at 20. Single DES reads chaveDes, with the
// index at 0 and up to 16 key characters at 2. Returns -1 when the DES index means no key, before
// any key field is written.
int32_t ColocaChavesSenhaPP(char* e, std::size_t t, const char* chaveDes, const char* chaves,
                            int32_t tdes, int32_t dukpt, char (&indiceTdes)[3], bool indiceNumerico) {
    std::snprintf(indiceTdes, sizeof indiceTdes, "00");
    // Key fields: method, index, and the key (the DUKPT key right-justified as stored).
    const auto colocaChave = [&](const char* metodo, const char* indice, const char* chave,
                                 std::size_t largura, int32_t preenche) {
        char k[32 + 1] = {};
        std::snprintf(k, sizeof k, "%.*s", static_cast<int>(largura), chave);
        ColocaTextoComando(e, t, 1, 1, '0', metodo);
        ColocaTextoComando(e, t, 2, 2, '0', indice);
        ColocaTextoComando(e, t, 4, 32, preenche, k);
        ApagaBufferSeguro(k, sizeof k);
    };
    // Returns the text from offset n, or an empty text when k is too short, so a truncated key
    // block cannot be read past its end.
    const auto apos = [](const char* k, std::size_t n) { return std::strlen(k) > n ? k + n : ""; };
    if (dukpt) {
        const char* k = chaves ? chaves : "";
        const char metodo[2] = {k[0] ? k[0] : '0', 0};
        char indice[3] = {};
        std::snprintf(indice, sizeof indice, "%.2s", apos(k, 1));
        colocaChave(metodo, indice, apos(k, 3), 32, '0');
    } else if (tdes) {
        const char* k = apos(chaves ? chaves : "", 18);
        std::snprintf(indiceTdes, sizeof indiceTdes, "%.2s", k);
        colocaChave("1", indiceTdes, apos(k, 2), 32, -'0');
    } else {
        const char* k = chaveDes ? chaveDes : "";
        // The SC-5000 emulation's key index is the number itself.
        const int32_t indice =
            indiceNumerico ? ObtemNumeroCampoComando(k, std::strlen(k), 1, 2) : IndiceChaveDes(k);
        if (indice < 0) return -1;
        const char campoIndice[3] = {static_cast<char>('0' + indice / 10),
                                     static_cast<char>('0' + indice % 10), 0};
        colocaChave("0", campoIndice, apos(k, 2), 16, -'0');
        // In DES mode the 3DES index is still reported if the block is long enough to hold it,
        // because callers append it to the 16-character PIN block. Otherwise it stays "00".
        if (chaves && std::strlen(chaves) >= 20) std::snprintf(indiceTdes, sizeof indiceTdes, "%.2s", chaves + 18);
    }
    return 0;
}

int32_t MarcasChavesSenhaTdes() {
    return estado.tdes;
}
int32_t MarcasChavesSenhaDukpt() {
    return estado.dukpt;
}

namespace {

// One PIN entry: the 93-character input with the key fields by mode, the account (cut at
// '=') and the prompt, PP_StartGetPIN (reopening once on 15) and the wait for PP_GetPIN.
// The raw library code; kSemChaveDes without a DES key; *falhaInicio set when the start
// failed. The output (block, key serial) stays in c.saida; indiceTdes gets the 3DES index.
int32_t EntradaSenhaPP(const char* chaveDes, const char* chaves, const char* conta,
                       const char* mensagem, int32_t minimo, int32_t maximo, int32_t tdes,
                       int32_t dukpt, FuncaoAbortaEspera aborta, ContextoSenha& c,
                       char (&indiceTdes)[3], int32_t* falhaInicio, bool indiceNumerico = false) {
    *falhaInicio = 0;
    std::snprintf(indiceTdes, sizeof indiceTdes, "00");
    auto inicia = EntradaPPTipada<PPFuncaoTexto>(EntradaPP::StartGetPIN);
    auto consulta = EntradaPPTipada<PPFuncaoSaidaNotificacao>(EntradaPP::GetPIN);
    EntradaSenha e;
    const std::size_t t = sizeof e.b;
    if (ColocaChavesSenhaPP(e.b, t, chaveDes, chaves, tdes, dukpt, indiceTdes, indiceNumerico) != 0)
        return kSemChaveDes;
    // Account: at most 19 characters, cut at '='.
    char numeroConta[19 + 1] = {};
    std::snprintf(numeroConta, sizeof numeroConta, "%.19s", conta ? conta : "");
    // The cut comes before the length is written, so the length field matches the account sent.
    // "1234567890123456=2512" is first limited to 19 characters, then cut at '=' to 16, and the
    // length goes out as "16".
    if (char* igual = std::strchr(numeroConta, '=')) *igual = '\0';
    ColocaNumeroComando(e.b, t, 36, 2, '0', static_cast<int64_t>(std::strlen(numeroConta)));
    ColocaTextoComando(e.b, t, 38, 19, -' ', numeroConta);
    ApagaBufferSeguro(numeroConta, sizeof numeroConta);
    ColocaTextoComando(e.b, t, 57, 1, '0', "1");
    // Only the upper limit is capped here; minimo is written as the caller gave it.
    if (maximo > 12) maximo = 12;
    ColocaNumeroComando(e.b, t, 58, 2, '0', minimo);
    ColocaNumeroComando(e.b, t, 60, 2, '0', maximo);
    char prompt[40] = {};
    MontaMensagemSenhaPinPad(prompt, sizeof prompt, mensagem);
    ColocaTextoComando(e.b, t, 62, 32, -' ', prompt);

    int32_t r = ChamaReabrindoPP([&] { return inicia(e.b); });
    if (r != 0) {
        *falhaInicio = 1;
        AnotaErroPinPad(r);
        return r;
    }
    // The wait takes plain function pointers with a void* argument, so its callbacks cannot
    // capture. This pair carries the context and the polled library function to them.
    struct Par {
        ContextoSenha* c;
        PPFuncaoSaidaNotificacao consulta;
    } par{&c, consulta};
    int32_t abortado = 0;
    r = AguardaPinPad(
        [](void* x) {
            auto* p = static_cast<Par*>(x);
            return p->consulta(p->c->saida, p->c->notificacao);
        },
        &par, aborta,
        [](void* x) {
            auto* p = static_cast<Par*>(x);
            // Notifications are dropped when the caller asked for silence, and blank ones are
            // skipped below so they do not replace the text already shown to the operator.
            if (p->c->semNotificacoes) return;
            char texto[32 + 1];
            std::snprintf(texto, sizeof texto, "%.32s", p->c->notificacao);
            RemoveEspacosExtremos(texto);
            if (texto[0]) ColetaCampo(p->c->comandoNotificacao, MSG_ID_SENHA, 0, 0, texto, nullptr);
        },
        &abortado);
    // The library must be told to end the entry, since leaving the wait does not by itself stop
    // the one it started.
    if (abortado) AbortaPP();
    LancaAbortoPendente();
    AnotaErroPinPad(r);
    // Successful entries alone are counted, under the network code current at this moment.
    if (r == 0) IncrementaEstatisticaRedecard(ObtemCodigoRede(), 2);
    return r;
}

} // namespace

// Runs one entry and turns the raw code into the caller's result. aborta doubles as the switch for
// operator messages: when it is null, the errors are returned silently. SENHA_LER_DE_NOVO asks the
// caller to repeat the call, as there is no loop here.
int32_t LeSenhaPPCompEx(const char* chaveDes, const char* chaves, const char* conta,
                        char* blocoSenha, FuncaoAbortaEspera aborta, const char* mensagem,
                        int32_t fecha, int32_t confirmaCancelamento, int32_t minimo,
                        int32_t maximo, char* status, int32_t tdes, int32_t dukpt,
                        int32_t semNotificacoes) {
    if (blocoSenha) blocoSenha[0] = '\0';
    if (!BibliotecaPinPadCarregada() || !EnderecoEntradaPP(EntradaPP::StartGetPIN) ||
        !EnderecoEntradaPP(EntradaPP::GetPIN)) {
        if (aborta) Espera(TextoMensagem(kMensagemLibAusente));
        return kSemDispositivo;
    }
    ContextoSenha c;
    c.semNotificacoes = semNotificacoes;
    char indiceTdes[3];
    int32_t falhaInicio = 0;
    const int32_t r = EntradaSenhaPP(chaveDes, chaves, conta, mensagem, minimo, maximo, tdes, dukpt,
                                     aborta, c, indiceTdes, &falhaInicio);
    if (r == kSemChaveDes) return r;
    // The raw code is reported for start failures and cancellations too, but not for a missing DES
    // key, which returned above without touching status.
    if (status) EscreveDoisDigitosComando(status, r);
    if (falhaInicio) {
        if (aborta) {
            char texto[64];
            std::snprintf(texto, sizeof texto, "%.30s (%d)", TextoMensagem(kMensagemErroLeitura),
                          static_cast<int>(r));
            Espera(texto);
        }
        return kSemDispositivo;
    }
    if (aborta) ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    LimpaDisplayPinPad();
    if (r == PP_CANCELADO) {
        if (!confirmaCancelamento) {
            if (aborta) {
                Espera(TextoMensagem(kMensagemCancelada));
                ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
            }
            return NAVRO_CANCELADO;
        }
        // The operator says the operation is not cancelled: read again.
        if (estado.confirmaCancelamento && estado.confirmaCancelamento() == 1) return SENHA_LER_DE_NOVO;
        return NAVRO_CANCELADO;
    }
    if (r != 0) {
        if (aborta) {
            char textoPinPad[32 + 1], textoOperador[80 + 1];
            ObtemMensagemErroPinPad(r, textoPinPad, sizeof textoPinPad, textoOperador,
                                    sizeof textoOperador);
            ExibeMensagemPinPad(textoPinPad);
            if (textoOperador[0]) Espera(textoOperador);
        }
        return kErroBiblioteca;
    }
    // The PIN pad is closed on success alone; the error and cancel returns above leave it open
    // whatever fecha says.
    if (fecha) FechaPinPadCompartilhado();
    // The result has up to 18 characters: 16 of PIN block followed by the two-character 3DES
    // index, "00" when there was none.
    if (blocoSenha) std::snprintf(blocoSenha, TAMANHO_BLOCO_SENHA_PP, "%.16s%.2s", c.saida, indiceTdes);
    return SENHA_LIDA;
}

// Applies the stored key marks. Outside DUKPT one text serves as both key arguments, because the
// DES part occupies its first 18 characters and the 3DES part begins at offset 18. Cancellation
// confirmation is off, so SENHA_LER_DE_NOVO cannot come back from here.
int32_t LeSenhaPinPadCompartilhado(const char* chave, const char* conta, char* blocoSenha,
                                   FuncaoAbortaEspera aborta, const char* mensagem, int32_t fecha,
                                   int32_t minimo, int32_t maximo) {
    const char* chaves = estado.dukpt ? estado.blocoChavesCartao : chave;
    return LeSenhaPPCompEx(chave, chaves, conta, blocoSenha, aborta, mensagem, fecha, 0, minimo,
                           maximo, nullptr, estado.tdes, estado.dukpt, 0);
}

// Appends the PIN pad's identification at offset and returns the bytes used, terminators included.
// It returns 0 and leaves the buffer untouched when there is no serial number or the text does not
// fit.
int32_t MontaDadosPinPadMensagem(char* buffer, int32_t offset, int32_t tamanho, int32_t rede) {
    const char* serie = NumeroSeriePinPad();
    if (!buffer || offset < 0 || offset >= tamanho || !serie[0]) return 0;
    char versao[20 + 1] = {};
    if (std::strcmp(StatusAdquirentePinPad(2), "00") == 0) {
        char segundo[20 + 1];
        SegundoTextoAdquirentePinPad(2, segundo, sizeof segundo);
        // The version starts at the 14th character of the text; a shorter text leaves it empty and
        // the fixed value below takes over.
        std::snprintf(versao, sizeof versao, "%s", std::strlen(segundo) >= 14 ? segundo + 13 : "");
        if (!versao[0]) std::snprintf(versao, sizeof versao, "1.05g");
    }
    char campo[512];
    int n = std::snprintf(campo, sizeof campo, "DPIN:%s;%s;%s;%s;%s;%s;", serie, versao,
                          TextoInformacaoPinPad(1), TextoInformacaoPinPad(2),
                          TextoInformacaoPinPad(3), TextoInformacaoPinPad(4));
    const int32_t adquirente = IndiceRedeInformacoesPinPad(rede);
    // n is checked against the buffer size before the subtraction, since snprintf returns the
    // length it wanted and a larger n would wrap the unsigned remainder.
    if (n > 0 && adquirente > 0 && n < static_cast<int>(sizeof campo))
        n += std::snprintf(campo + n, sizeof campo - static_cast<std::size_t>(n), "%s;",
                           InformacaoAdquirentePinPad(adquirente));
    if (n < 0 || n >= static_cast<int>(sizeof campo)) return 0;
    const char* espec = rede == 5 ? "ESPEC:L0403" : "";
    // Each part carries its own terminator. For network 5, "ESPEC:L0403" has 11 characters, so a
    // first part of 60 gives 60 + 1 + 12 = 73 bytes.
    const int32_t total = n + 1 + (espec[0] ? static_cast<int32_t>(std::strlen(espec)) + 1 : 0);
    if (total > tamanho - offset) return 0;
    std::memcpy(buffer + offset, campo, static_cast<std::size_t>(n) + 1);
    if (espec[0]) std::memcpy(buffer + offset + n + 1, espec, std::strlen(espec) + 1);
    return total;
}

namespace {

constexpr int32_t kMensagemProcessando = 4668;
constexpr int32_t kMensagemTempoSenha = 4646;
constexpr int32_t kMensagemConfirmaCancelamento = 60;

// One entry of a card transaction: the terminal's keys, the account, minimum 04 and
// maximum 12, the amount prompt. Raw code; the block (and the DUKPT key serial) out.
// "Confirma Cancelamento?" after a cancelled entry: only a host answer 0 with '1' (no) reads
// again; back, cancel or interrupt confirm.
bool CancelamentoConfirmado() {
    char resposta[2] = {};
    const int32_t h = ColetaCampo(CMD_PERGUNTA_SIM_NAO, MSG_ID_ERRO_LEITURA, 0, 1,
                                  TextoMensagem(kMensagemConfirmaCancelamento), resposta);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    return !(h == 0 && resposta[0] == '1');
}

int32_t ExecutaLeituraSenhaPP(char* blocoSenha, std::size_t tamanhoBloco, char* ksn,
                              std::size_t tamanhoKsn, const char* chaves, const char* conta,
                              const char* valor) {
    ContextoSenha c;
    // Sends the library's notifications with a different message command from the default set in
    // ContextoSenha.
    c.comandoNotificacao = CMD_MENSAGEM;
    char indiceTdes[3];
    int32_t falhaInicio = 0;
    const char* blocoChaves = estado.dukpt ? estado.blocoChavesCartao : chaves;
    const int32_t r = EntradaSenhaPP(chaves, blocoChaves, conta, valor, 4, 12, estado.tdes,
                                     estado.dukpt, &VerificaCancelamentoOperadorEspera, c,
                                     indiceTdes, &falhaInicio);
    if (r == kSemChaveDes) {
        Espera(TextoMensagem(363));
        return NAVRO_NAO_CONFIGURADO;
    }
    if (r != 0) {
        // Timeout and cancellation are left to CapturaSenhaCartao, which has its own dialogue for
        // them. A failed start is returned without a message.
        if (!falhaInicio && r != PP_TEMPO_ESGOTADO && r != PP_CANCELADO) {
            char textoPinPad[32 + 1], textoOperador[80 + 1];
            ObtemMensagemErroPinPad(r, textoPinPad, sizeof textoPinPad, textoOperador,
                                    sizeof textoOperador);
            ExibeMensagemPinPad(textoPinPad);
            Espera(textoOperador);
            ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        }
        return r;
    }
    // Stays 0 outside DUKPT, so the serial output below is not written in the other modes.
    const char metodo = estado.dukpt && estado.blocoChavesCartao[0] ? estado.blocoChavesCartao[0] : 0;
    // DUKPT and 3DES return the 16-character block alone; single DES adds the two-character index,
    // making 18.
    if (estado.dukpt || estado.tdes)
        std::snprintf(blocoSenha, tamanhoBloco, "%.16s", c.saida);
    else
        std::snprintf(blocoSenha, tamanhoBloco, "%.16s%.2s", c.saida, indiceTdes);
    // For methods '2' and '3' the library output continues after the block with the key serial: 36
    // characters split into 16 of block and 20 of serial.
    if (ksn && tamanhoKsn && (metodo == '2' || metodo == '3'))
        std::snprintf(ksn, tamanhoKsn, "%.20s", std::strlen(c.saida) > 16 ? c.saida + 16 : "");
    return 0;
}

} // namespace

// Adapts the operator cancel check to the return type and calling convention that the wait
// functions expect of their abort callback.
int16_t CLINAVRO_CALL VerificaCancelamentoOperadorEspera() {
    return static_cast<int16_t>(VerificaCancelamentoOperador());
}

// Tells whether a PIN pad entry can be skipped. A card type of zero or less means it cannot. With
// a chip card, flags 6 or 3 settle it; without them it is still settled when the chip mode is
// absent or 0 and the network is not 125.
int32_t SenhaResolvidaPeloChip() {
    if (CartaoLidoPinPad().tipoCartao <= 0) return 0;
    const DadosChipPinPad& d = DadosChipAtual();
    if (d.flags[6] || d.flags[3]) return 1;
    const FontesChip& f = ObtemFontesChip();
    return !(f.modoChip && f.modoChip() != 0) && ObtemCodigoRede() != 125;
}

// Returns 0 when the PIN step is finished, which does not imply a block: a chip card may leave
// blocoSenha empty. Other results are raw codes. Both outputs are cleared first, so a failure does
// not leave an earlier block in them.
int32_t CapturaSenhaCartao(char* blocoSenha, std::size_t tamanhoBloco, char* ksn,
                           std::size_t tamanhoKsn, int64_t valor, const char* chaves,
                           const char* conta, const char* textoOperador, const char* textoCliente) {
    if (blocoSenha && tamanhoBloco) blocoSenha[0] = '\0';
    if (ksn && tamanhoKsn) ksn[0] = '\0';
    if (!BibliotecaPinPadCarregada()) return PP_SEM_BIBLIOTECA;
    char texto[32] = {}, valorTexto[40] = {};
    // A value of zero or less leaves valorTexto empty, and the PIN pad then shows the standard
    // prompt instead of an amount.
    if (valor > 0) {
        std::snprintf(texto, sizeof texto, "%lld", static_cast<long long>(valor));
        FormataValor(valorTexto, sizeof valorTexto, texto);
    }
    if (SenhaResolvidaPeloChip()) {
        const DadosChipPinPad& d = DadosChipAtual();
        // Flag 6 means the chip data already holds a PIN block, so it is copied in the form each
        // key mode uses. The "TDES:" prefix makes the 3DES result 21 characters long.
        if (d.flags[6]) {
            if (estado.dukpt) {
                std::snprintf(blocoSenha, tamanhoBloco, "%.16s", d.blocoSenha);
                const char metodo = estado.blocoChavesCartao[0];
                if (ksn && tamanhoKsn && (metodo == '2' || metodo == '3'))
                    std::snprintf(ksn, tamanhoKsn, "%.20s", d.ksn);
            } else if (estado.tdes) {
                std::snprintf(blocoSenha, tamanhoBloco, "TDES:%.16s", d.blocoSenha);
                DefineFlagCriptografia(0, '2');
            } else {
                std::snprintf(blocoSenha, tamanhoBloco, "%.16s", d.blocoSenha);
                DefineFlagCriptografia(0, '1');
            }
            return 0;
        }
        // No block exists in this case; the encryption flag '0' records that and the output stays
        // empty.
        if (d.flags[3]) DefineFlagCriptografia(0, '0');
        return 0;
    }
    // Repeats while the operator declines to confirm the cancellation. Timeout and cancel both
    // lead to that question, whereas other errors return at once.
    for (;;) {
        ColetaCampo(CMD_MENSAGEM_CLIENTE, MSG_ID_SENHA, 0, 0, textoCliente, nullptr);
        ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_SENHA, 0, 0, textoOperador, nullptr);
        const int32_t r = ExecutaLeituraSenhaPP(blocoSenha, tamanhoBloco, ksn, tamanhoKsn, chaves,
                                                conta, valorTexto);
        if (r == 0) {
            ExibeMensagemIdPinPad(kMensagemProcessando);
            ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
            return 0;
        }
        ExibeMensagemIdPinPad(4660);
        if (r == PP_TEMPO_ESGOTADO) Espera(TextoMensagem(kMensagemTempoSenha));
        if (r != PP_TEMPO_ESGOTADO && r != PP_CANCELADO) {
            ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
            return r;
        }
        if (!CancelamentoConfirmado()) continue;
        LimpaDisplayPinPad();
        // The card is awaited only after the cancellation is confirmed, since a repeated entry
        // still belongs to the same transaction.
        AguardaRemocaoCartaoPinPad(nullptr, nullptr);
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        return r;
    }
}

// ---- The SC-5000 emulation ----

namespace {

constexpr int32_t kCampoSenhaInternet = 197;

// The emulation's prompt for the field: the Internet and holders' passwords, else the amount.
void MontaMensagemSenhaSC5000(char* destino, std::size_t tamanho, int32_t campo, int64_t valor) {
    char formato[64];
    if (campo == kCampoSenhaInternet || campo == kCampoSenhaInternet + 1) {
        std::snprintf(destino, tamanho, "%.32s",
                      TextoMensagem(campo == kCampoSenhaInternet ? 1458 : 1459));
    } else if (campo >= 199 && campo <= 204) {
        CopiaTextoLimitado(formato, TextoMensagem(campo <= 201 ? 1460 : 1461), sizeof formato);
        // Fields 199 to 201 and 202 to 204 are two groups of three holders: 203 gives (203 - 199)
        // % 3 + 1 = 2, with the second group's text.
        const int titular = (campo - 199) % 3 + 1;
        // The catalogue text holds one "%01d".
        const char* marca = std::strstr(formato, "%01d");
        if (marca)
            std::snprintf(destino, tamanho, "%.*s%d%s", static_cast<int>(marca - formato), formato,
                          titular, marca + 4);
        else
            std::snprintf(destino, tamanho, "%.32s", formato);
    } else {
        char digitos[24] = {};
        if (valor > 0)
            std::snprintf(digitos, sizeof digitos, "%lld", static_cast<long long>(valor));
        MontaMensagemSenhaPinPad(destino, tamanho, digitos);
    }
}

// Parsed request. The key buffer fits the largest length a 3-digit count can express and is wiped
// when the request goes out of scope.
struct RequisicaoSenhaSC5000 {
    char indice[2 + 1] = {};
    char chave[999 + 1] = {};
    ~RequisicaoSenhaSC5000() { ApagaBufferSeguro(chave, sizeof chave); }
};

// The correspondent's request: the 2-character key index, a 3-digit N, N - 2 characters of
// key data.
bool InterpretaRequisicaoSenhaSC5000(const char* requisicao, RequisicaoSenhaSC5000& q) {
    return SeparaRequisicaoSC5000(requisicao, 2, q.indice, q.chave, sizeof q.chave);
}

// Runs one attempt and returns the raw code, with the first 16 characters of output in bloco on
// success. The caller decides about repeating, so cancellation shows no error here.
int32_t ExecutaLeituraSenhaSC5000(const RequisicaoSenhaSC5000& q, const char* conta, int32_t minimo,
                                  int32_t maximo, const char* prompt, const char* textoOperador,
                                  const char* textoCliente, char* bloco, std::size_t tamanhoBloco) {
    int32_t r;
    if (VerificaSuporteDefineWKPAN(1, 0) == 1) {
        // The regular entry under the key index and key data as given.
        ColetaCampo(CMD_MENSAGEM_CLIENTE, MSG_ID_SENHA, 0, 0, textoCliente, nullptr);
        ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_SENHA, 0, 0, textoOperador, nullptr);
        char chaveDes[2 + 16 + 1];
        std::snprintf(chaveDes, sizeof chaveDes, "%s%.16s", q.indice, q.chave);
        ContextoSenha c;
        char indiceTdes[3];
        int32_t falhaInicio = 0;
        // Both marks are passed as 0, so the stored 3DES and DUKPT settings do not affect this
        // entry. The final true reads the key index as a number: "01" selects slot 1, where
        // IndiceChaveDes would give 9.
        r = EntradaSenhaPP(chaveDes, chaveDes, conta, prompt, minimo, maximo, 0, 0,
                           &VerificaCancelamentoOperadorEspera, c, indiceTdes, &falhaInicio, true);
        ApagaBufferSeguro(chaveDes, sizeof chaveDes);
        if (r == 0) std::snprintf(bloco, tamanhoBloco, "%.16s", c.saida);
    } else {
        auto ex = EntradaPPTipada<PPFuncaoSenhaSC5000Ex>(EntradaPP::SC5000_StartGetPINEx);
        auto simples = EntradaPPTipada<PPFuncaoSenhaSC5000>(EntradaPP::SC5000_StartGetPIN);
        r = ChamaReabrindoPP([&] {
            // The extended start is preferred because it takes the length limits; the simple one
            // has no such parameters, so minimo and maximo do not reach the library through it.
            return ex ? ex(q.indice, q.chave, conta, minimo, maximo)
                      : simples(q.indice, q.chave, conta);
        });
        if (r != 0) return r;
        ColetaCampo(CMD_MENSAGEM_CLIENTE, MSG_ID_SENHA, 0, 0, textoCliente, nullptr);
        ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_SENHA, 0, 0, textoOperador, nullptr);
        char saida[TAMANHO_SAIDA_SENHA_PP + 1] = {};
        int32_t abortado = 0;
        r = AguardaPinPad(
            [](void* x) {
                return EntradaPPTipada<PPFuncaoSaida>(EntradaPP::SC5000_GetPIN)(
                    static_cast<char*>(x));
            },
            saida, &VerificaCancelamentoOperadorEspera, nullptr, &abortado);
        if (abortado) {
            EntradaPPTipada<PPFuncaoVazia>(EntradaPP::SC5000_Abort)();
            // An operator abort is reported as a cancellation, which is what makes LeSenhaSC5000
            // ask for confirmation.
            r = PP_CANCELADO;
        }
        LancaAbortoPendente();
        if (r == 0) std::snprintf(bloco, tamanhoBloco, "%.16s", saida);
        ApagaBufferSeguro(saida, sizeof saida);
    }
    if (r != 0 && r != PP_CANCELADO) {
        char textoPinPad[32 + 1], texto[80 + 1];
        ObtemMensagemErroPinPad(r, textoPinPad, sizeof textoPinPad, texto, sizeof texto);
        ExibeMensagemPinPad(textoPinPad);
        if (texto[0]) Espera(texto);
    }
    return r;
}

} // namespace

// Reads the PIN and stores it under campo. The extended start is not among the required entry
// points because the simple one can replace it. Any failed read becomes kSemDispositivo, and a
// refused store becomes -4.
int32_t LeSenhaSC5000(int32_t campo, const char* textoOperador, const char* textoCliente,
                      int64_t valor, const char* conta, int32_t minimo, int32_t maximo,
                      const char* requisicao) {
    if (!EnderecoEntradaPP(EntradaPP::SC5000_StartGetPIN) ||
        !EnderecoEntradaPP(EntradaPP::SC5000_GetPIN) || !EnderecoEntradaPP(EntradaPP::SC5000_Abort))
        return kErroBiblioteca;
    RequisicaoSenhaSC5000 q;
    if (!InterpretaRequisicaoSenhaSC5000(requisicao, q)) return kErroBiblioteca;
    char prompt[40] = {};
    MontaMensagemSenhaSC5000(prompt, sizeof prompt, campo, valor);
    char bloco[TAMANHO_BLOCO_SENHA_PP] = {};
    int32_t r;
    for (;;) {
        r = ExecutaLeituraSenhaSC5000(q, conta ? conta : "", minimo, maximo, prompt, textoOperador,
                                      textoCliente, bloco, sizeof bloco);
        if (r == 0) {
            ExibeMensagemIdPinPad(kMensagemProcessando);
            break;
        }
        ExibeMensagemIdPinPad(4660);
        // Only a cancelled entry is offered again; a timeout or any other error ends the loop,
        // unlike in CapturaSenhaCartao, where a timeout also leads to the question.
        if (r != PP_CANCELADO) break;
        if (CancelamentoConfirmado()) {
            LimpaDisplayPinPad();
            break;
        }
    }
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    if (r != 0) return kSemDispositivo;
    r = ArmazenaCampo(campo, bloco) != 0 ? -4 : SENHA_LIDA;
    ApagaBufferSeguro(bloco, sizeof bloco);
    return r;
}

// Builds 35 characters: method, two-character index and 32 of key. The 36-byte minimum includes
// the terminator, and a smaller destination is left untouched. The copy takes a fixed 52 bytes, so
// a non-null chaves must have that many.
void MontaCamposChaveChip(char* destino, std::size_t tamanho, const char* chaves) {
    if (!destino || tamanho < 36) return;
    char k[64 + 1] = {};
    if (chaves) std::memcpy(k, chaves, 52);
    char chave[32 + 1];
    std::memset(chave, '0', 32);
    chave[32] = '\0';
    if (estado.tdes) {
        // The key is laid over 32 zeros, so a short one is completed with '0' on the right. Its
        // offsets are those of the 3DES part: index at 18, key at 20.
        const std::size_t n = strnlen(k + 20, 32);
        std::memcpy(chave, k + 20, n);
        std::snprintf(destino, tamanho, "1%c%c%s", k[18] ? k[18] : '0', k[19] ? k[19] : '0', chave);
    } else {
        const std::size_t n = strnlen(k + 2, 16);
        std::memcpy(chave, k + 2, n);
        // Single DES uses method '0' with the fixed index "08", and its 16 key characters are
        // followed by 16 zeros to keep the field at 32.
        std::snprintf(destino, tamanho, "008%s", chave);
    }
    ApagaBufferSeguro(k, sizeof k);
    ApagaBufferSeguro(chave, sizeof chave);
}

// Builds the 51-character encryption input: 1 of method, 2 of index, 32 of key and 16 of data,
// hence the minimum of 52 bytes. A null or empty bloco takes the second branch and gives method
// '1', index "00" and a key of zeros.
int32_t MontaEntradaCriptografiaCartao(char* destino, std::size_t tamanho, const char* bloco,
                                       const char* dados) {
    if (!destino || tamanho < 52) return -1;
    const char* b = bloco ? bloco : "";
    char chave[32 + 1];
    std::memset(chave, '0', 32);
    chave[32] = '\0';
    char metodo, indice[3];
    const std::size_t n = std::strlen(b);
    if (b[0] == '1') {
        // The block's leading '1' is skipped, so "101" followed by a key gives index "09". A mark
        // of "99" has no key and fails with -1.
        const int32_t i = IndiceChaveDes(n >= 3 ? b + 1 : "");
        if (i < 0) return -1;
        metodo = '0';
        std::snprintf(indice, sizeof indice, "%02d", static_cast<int>(i % 100));
        if (n > 3) std::memcpy(chave, b + 3, strnlen(b + 3, 16));
    } else {
        // 3DES: index and key after the DES part (19 and 21); the DUKPT reading of the
        // same block has them right after the method.
        const std::size_t pi = estado.dukpt ? 1 : 1 + 2 + 16;
        const std::size_t pk = pi + 2;
        metodo = '1';
        std::snprintf(indice, sizeof indice, "%.2s", n >= pk ? b + pi : "00");
        if (n > pk) std::memcpy(chave, b + pk, strnlen(b + pk, 32));
    }
    char campo[16 + 1];
    // Data shorter than 16 characters is completed with 'F': "1234" becomes "1234FFFFFFFFFFFF".
    // Longer data is cut at 16.
    std::memset(campo, 'F', 16);
    campo[16] = '\0';
    std::memcpy(campo, dados, strnlen(dados, 16));
    std::snprintf(destino, tamanho, "%c%s%s%s", metodo, indice, chave, campo);
    ApagaBufferSeguro(chave, sizeof chave);
    ApagaBufferSeguro(campo, sizeof campo);
    return 0;
}
