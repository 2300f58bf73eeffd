/*
 * Reads a card on the shared PIN pad and turns the device's fixed-position answer into the card
 * data that callers consult. A read wipes the previous card, brings the tables up to date and then
 * loops: the command is started and polled, the answer is split into fields, and the class of an
 * error decides whether to try again. The outcome sits in one static state, replaced only by an
 * accepted answer and wiped on failure. A contactless reader may be polled alongside the PIN pad.
 * The SC-5000 emulation shares the polling and the error handling, but delivers its tracks as
 * stored fields.
 */
#include "devices/LeituraCartaoPP.h"

#include "devices/CargaTabelasPP.h"
#include "devices/ControleTabelasPP.h"
#include "devices/PayPass.h"
#include "devices/PontePPComp.h"
#include "foundation/biblsalvadados.h"
#include "devices/TipoPinPad.h"
#include "devices/ppcomp.h"
#include "session/Ajustes.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/EstatisticasRedecard.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "PlatRelogio.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMensagemRetireCartao = 4669;
constexpr int32_t kMensagemErroTrocaParametros = 4690;
constexpr int32_t kMensagemInsiraPasseAproxime = 8210;
constexpr int32_t kMensagemInsiraCartao = 4692;
constexpr int32_t kMensagemPasseCartao = 4630;
constexpr int32_t kCartaoChipSomenteInsercao = 90;
constexpr int32_t kInsiraChip = 103;
constexpr int32_t kSomenteChip = 104;
constexpr int32_t kErroLeitorSemContato = 31;
// What the PIN-pad poll answers once the contactless reader ended the wait (never a device
// code).
constexpr int32_t kFimLeitorSemContato = -1000;

// LimpaCartaoLidoPinPad resets all of this except primeiraTentativa, which lasts until a read
// answers 70 or DefinePrimeiraTentativaPinPad changes it.
struct EstadoLeitura {
    DadosCartaoPinPad dados;
    int32_t errosCartao = 0;
    int32_t primeiraTentativa = 0;
    int32_t semContato = 0; // the last read's card came from the contactless reader
};
EstadoLeitura estado;

// A buffer of card data, wiped on every way out.
template <std::size_t N> struct BufferSeguro {
    std::array<char, N> b{};
    BufferSeguro() = default;
    // Copying is forbidden so that the card data stay in the one buffer the destructor wipes.
    BufferSeguro(const BufferSeguro&) = delete;
    BufferSeguro& operator=(const BufferSeguro&) = delete;
    ~BufferSeguro() { ApagaBufferSeguro(b.data(), b.size()); }
    char* data() { return b.data(); }
    std::size_t size() const { return b.size(); }
    // Looks at no more than size - 1 characters, so the result leaves room for a terminator even
    // when the device filled the buffer.
    std::size_t Usado() const { return strnlen(b.data(), b.size() - 1); }
};

// The AID of the selected record: the first stored AID item whose characters 7-8 are the
// index; characters 9-10 give its length in bytes (at most 16), the AID follows. The item's
// position, or -1 when none holds it.
int32_t LocalizaAidSelecionado(DadosCartaoPinPad& d) {
    TraceInteiro("CDG", "Indice Aid Selecionado", d.indiceAid);
    char texto[1024];
    int32_t numero = 0;
    for (int32_t i = 0; LeParametroAID(i, &numero, texto, sizeof texto) > 0; ++i) {
        const std::size_t n = std::strlen(texto);
        // Characters 7-8 are read as a decimal number, so an item with 07 there answers to index
        // 7. Items too short to hold the length are skipped.
        if (n < 10 || (texto[6] - '0') * 10 + (texto[7] - '0') != d.indiceAid) continue;
        const int32_t l = (texto[8] - '0') * 10 + (texto[9] - '0');
        // A matching item with an impossible length ends the search with -1; later items are not
        // tried. A length of 07 needs 14 characters from offset 10, since each byte takes two.
        if (l < 0 || l > 16 || 10 + static_cast<std::size_t>(2 * l) > n) break;
        std::memcpy(d.aid, texto + 10, static_cast<std::size_t>(2 * l));
        d.aid[2 * l] = '\0';
        TraceTexto("CDG", "Aid Encontrado", d.aid);
        return i;
    }
    return -1;
}

// Type 3 becomes 1, type 2 stays 2 and the rest become 99. The result matters beyond the command:
// only 1 lets the contactless reader take part.
int32_t TipoAplicacaoLeitura(int32_t tipoCartao) {
    return tipoCartao == 3 ? 1 : tipoCartao == 2 ? 2 : 99;
}

bool DigitosValidos(const char* t, std::size_t n) {
    if (!t || std::strlen(t) != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// Track 2 composed from track 1 (or from the PAN, expiry and service code).
void CompoeTrilha2Cartao(DadosCartaoPinPad& d) {
    // A track 2 the device did send is left alone.
    if (d.trilha2[0]) return;
    char composta[40] = {};
    if (d.trilha1[0]) {
        const char* t = d.trilha1;
        // Track 1 must open with its format letter, and the number runs from there to the first
        // separator. Anything else leaves track 2 empty.
        if (t[0] < 'A' || t[0] > 'Z') return;
        const char* c1 = std::strchr(t + 1, '^');
        if (!c1) return;
        const std::size_t nPan = static_cast<std::size_t>(c1 - (t + 1));
        if (nPan < 12 || nPan > 19) return;
        const char* c2 = std::strchr(c1 + 1, '^');
        // The seven characters after the second separator are the expiry (4) and the service code
        // (3), so 3012201 there ends the text as =3012201.
        if (!c2 || std::strlen(c2 + 1) < 7) return;
        std::memcpy(d.panTrilha2, t + 1, nPan);
        d.panTrilha2[nPan] = '\0';
        std::snprintf(composta, sizeof composta, "%s=%.7s", d.panTrilha2, c2 + 1);
    } else {
        if (!d.pan[0] || std::strlen(d.codigoServico) != 3 || std::strlen(d.validade) != 6) return;
        // Here the expiry has six characters and only year and month are used: 301231 with service
        // code 201 also gives =3012201.
        std::snprintf(composta, sizeof composta, "%s=%.4s%s", d.pan, d.validade, d.codigoServico);
    }
    char trilha[37 + 1];
    std::memset(trilha, '0', 37);
    trilha[37] = '\0';
    const int32_t n = std::snprintf(trilha, sizeof trilha, "CMT:%s", composta);
    // The terminator that snprintf wrote becomes a '0' again, which joins the text to the zeros
    // behind it and keeps all 37 characters. A 16-digit number gives 4 + 24 = 28 characters of
    // text followed by 9 zeros.
    if (n >= 0 && n < 37) trilha[n] = '0';
    CopiaTextoLimitado(d.trilha2, trilha, sizeof d.trilha2);
    ApagaBufferSeguro(composta, sizeof composta);
    ApagaBufferSeguro(trilha, sizeof trilha);
}

void AjustaNomePortador(DadosCartaoPinPad& d) {
    const std::size_t n = std::strlen(d.nome);
    // A name made of one repeated character, such as all blanks, counts as absent and is taken
    // from track 1 instead. A name of a single character falls under the same rule.
    bool repetido = n > 0;
    for (std::size_t i = 1; i < n; ++i)
        if (d.nome[i] != d.nome[0]) repetido = false;
    if (repetido) d.nome[0] = '\0';
    if (d.nome[0]) return;
    const char* c1 = std::strchr(d.trilha1, '^');
    if (!c1) return;
    const char* c2 = std::strchr(c1 + 1, '^');
    // Without a second separator the name runs to the end of the track, cut at 26 characters.
    std::size_t k = c2 ? static_cast<std::size_t>(c2 - c1 - 1) : std::strlen(c1 + 1);
    if (k > 26) k = 26;
    std::memcpy(d.nome, c1 + 1, k);
    d.nome[k] = '\0';
    RemoveEspacosExtremos(d.nome);
}

void PanDaTrilha2(DadosCartaoPinPad& d) {
    const char* igual = std::strchr(d.trilha2, '=');
    if (!igual) return;
    const std::size_t n = static_cast<std::size_t>(igual - d.trilha2);
    // Outside 12 to 19 digits panTrilha2 keeps the value it had.
    if (n < 12 || n > 19) return;
    std::memcpy(d.panTrilha2, d.trilha2, n);
    d.panTrilha2[n] = '\0';
}

void SeisDigitos(char (&d)[7], int a, int b, int c) {
    const int v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        // Takes the last two decimal digits of each number, so 31, 3 and 5 give 310305.
        d[2 * i] = static_cast<char>('0' + (v[i] / 10) % 10);
        d[2 * i + 1] = static_cast<char>('0' + v[i] % 10);
    }
    d[6] = '\0';
}

int32_t DataHoraEntrada(const char* data, const char* hora, char (&aammdd)[7], char (&hhmmss)[7]) {
    plat::DataHora t{};
    plat::DataHoraLocal(t);
    // Date and time are judged separately: one that is null, of the wrong length or not all digits
    // is replaced by the clock's. A valid date loses its century, 20310305 becoming 310305.
    if (DigitosValidos(data, 8))
        std::snprintf(aammdd, sizeof aammdd, "%.6s", data + 2);
    else
        SeisDigitos(aammdd, t.ano % 100, t.mes, t.dia);
    if (DigitosValidos(hora, 6))
        std::snprintf(hhmmss, sizeof hhmmss, "%.6s", hora);
    else
        SeisDigitos(hhmmss, t.hora, t.minuto, t.segundo);
    return 0;
}

// The contactless reader polled while the PIN pad waits for a card; closed on every way
// out.
struct LeitorSimultaneo {
    LeitorSemContato leitor;
    bool ativo = false;
    BufferSigiloso<PAYPASS_TRILHA + 1> trilha1, trilha2;
    int32_t resultado = 0; // once the reader ended the wait: 0 card read, else the read's code
    LeitorSimultaneo() = default;
    LeitorSimultaneo(const LeitorSimultaneo&) = delete;
    LeitorSimultaneo& operator=(const LeitorSimultaneo&) = delete;
    ~LeitorSimultaneo() { Para(); }
    void Para() {
        // Clearing ativo makes a second call harmless, so the destructor closes nothing after an
        // explicit stop or when the reader did not open.
        if (ativo) FechaLeitorSemContato(leitor);
        ativo = false;
    }
};

// The reader's tracks in the card-output layout, the other fields blank or zero. 41 when a
// track does not fit its field.
int32_t MontaSaidaSemContato(const char* trilha1, const char* trilha2, char* saida) {
    const std::size_t n1 = std::strlen(trilha1), n2 = std::strlen(trilha2);
    if (n1 > 76 || n2 > 37) return PP_ERRO_LEITURA;
    // The zeros and blanks land on the positions TrataDadosCartaoLido reads, counted from 1: track
    // 1's length at 10, track 2's at 88, track 3's at 127, the PAN's at 234. The card type comes
    // out as 0 and the PAN empty, so the number is later taken from track 2.
    std::snprintf(saida, TAMANHO_SAIDA_CARTAO_PP,
                  "000000000%02d%-76.76s%02d%-37.37s000%-104.104s00%-19.19s00%-16.16s000%-26.26s"
                  "00000000%-19.19s00000000000000",
                  static_cast<int>(n1), trilha1, static_cast<int>(n2), trilha2, "", "", "", "", "");
    return 0;
}

// Handed to the polling callbacks as an untyped pointer, so it must outlive the wait. trabalho may
// hold card data and has no destructor to wipe it: the function that creates the context does so
// after its loop.
struct ContextoCartao {
    PPFuncaoLeCartao le;
    char* saida;
    LeitorSimultaneo* semContato;
    FuncaoAbortaEspera aborta;
    char trabalho[TAMANHO_SAIDA_CARTAO_PP] = {};
    char notificacao[TAMANHO_NOTIFICACAO_PP] = {};
    int32_t tabelas = 0;
};

void NotificaOperador(ContextoCartao& c) {
    DefineCartaoChipPresente(1);
    char texto[32 + 1];
    // The precision stops at 32 characters even if the device left the notification without a
    // terminator.
    std::snprintf(texto, sizeof texto, "%.32s", c.notificacao);
    RemoveEspacosExtremos(texto);
    ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_CARTAO, 0, 0, texto, nullptr);
}

// One poll of the PIN pad and, while it still waits, of the contactless reader.
int32_t ConsultaCartao(void* x) {
    auto& c = *static_cast<ContextoCartao*>(x);
    const int32_t r = c.le(c.saida, c.trabalho, c.notificacao);
    if (r == 22 || r >= 50) DefineCartaoChipPresente(1);
    LeitorSimultaneo* s = c.semContato;
    // The reader is consulted only while the PIN pad is still busy; a final answer from the PIN
    // pad goes straight back and wins.
    if (!s || !s->ativo || (r != PP_PROCESSANDO && r != PP_NOTIFICACAO)) return r;
    // The notification is shown here because this function returns a code of its own from now on,
    // and the wait would not see PP_NOTIFICACAO.
    if (r == PP_NOTIFICACAO) NotificaOperador(c);
    const int32_t l = LeCartaoLeitorSemContato(s->leitor, s->trilha1.dados, s->trilha2.dados);
    if (l == PAYPASS_INCOMPLETA) return PP_PROCESSANDO; // no card yet: the host is asked
    // The real result is kept aside and a code outside the device's range is returned, so the
    // caller can tell who ended the wait and abort the PIN pad's command.
    s->resultado = l == 0 ? MontaSaidaSemContato(s->trilha1.dados, s->trilha2.dados, c.saida)
                   : l == PAYPASS_STATUS ? PP_ERRO_LEITURA
                                         : kErroLeitorSemContato;
    return kFimLeitorSemContato;
}

// The card poll until the PIN pad answers; a stop aborts and closes the PIN pad and gives
// kCartaoParado.
constexpr int32_t kCartaoParado = -1001;
int32_t EsperaCartaoPP(ContextoCartao& c) {
    int32_t abortado = 0;
    const int32_t r = AguardaPinPad(
        ConsultaCartao, &c, c.aborta,
        [](void* x) { NotificaOperador(*static_cast<ContextoCartao*>(x)); }, &abortado);
    // A stop takes precedence over whatever code the last poll gave.
    if (!abortado) return r;
    AbortaPP();
    FechaPinPadCompartilhado();
    return kCartaoParado;
}

// One read attempt. saida: TAMANHO_SAIDA_CARTAO_PP bytes.
int32_t ExecutaLeituraCartaoPP(int32_t tipoAplicacao, const char* valor, const char* data,
                               const char* hora, int32_t somenteChip, FuncaoAbortaEspera aborta,
                               char* saida) {
    const EntradaPP inicio = somenteChip ? EntradaPP::StartGetChip : EntradaPP::StartGetCard;
    const EntradaPP leitura = somenteChip ? EntradaPP::GetChip : EntradaPP::GetCard;
    const EntradaPP retoma = somenteChip ? EntradaPP::ResumeGetChip : EntradaPP::ResumeGetCard;
    auto fInicio = EntradaPPTipada<PPFuncaoIniciaCartao>(inicio);
    auto fLeitura = EntradaPPTipada<PPFuncaoLeCartao>(leitura);
    auto fRetoma = EntradaPPTipada<PPFuncaoVazia>(retoma);
    // All three entries are required before anything is started, so a read that begins can also be
    // polled and resumed.
    if (!fInicio || !fLeitura || !fRetoma) {
        TraceTexto("LTC", "Sem entry-points", somenteChip ? "Chip" : "Card");
        return PP_SEM_BIBLIOTECA;
    }
    char entrada[40 + 1] = {};
    char aammdd[7], hhmmss[7];
    DataHoraEntrada(data, hora, aammdd, hhmmss);
    char digitosValor[24] = {};
    ExtraiSoDigitos(valor ? valor : "", digitosValor, sizeof digitosValor);
    // The 40 characters are filled by position: 1-2 fixed, 3-4 application type, 5-16 amount,
    // 17-22 date, 23-28 time, 29-38 tables version, 39-40 fixed. The amount goes as bare digits,
    // 10,50 becoming 1050.
    ColocaTextoComando(entrada, sizeof entrada, 1, 2, '0', "00");
    ColocaNumeroComando(entrada, sizeof entrada, 3, 2, '0', tipoAplicacao);
    ColocaTextoComando(entrada, sizeof entrada, 5, 12, '0', digitosValor);
    // The acquirer's test mode reads with the year's second digit 4.
    if (Ajustes().emHomologacao == 1) aammdd[1] = '4';
    ColocaTextoComando(entrada, sizeof entrada, 17, 6, '0', aammdd);
    ColocaTextoComando(entrada, sizeof entrada, 23, 6, '0', hhmmss);
    char versao[10 + 1];
    VersaoTabelasPinPad(versao);
    ColocaTextoComando(entrada, sizeof entrada, 29, 10, '0', versao);
    ColocaTextoComando(entrada, sizeof entrada, 39, 2, '0', "00");
    // Cleared before the start, so an attempt that fails does not keep the origin of an earlier
    // card.
    estado.semContato = 0;
    int32_t r = ChamaReabrindoPP([&] { return fInicio(0, entrada); });
    if (r != 0) return r;
    LeitorSimultaneo semContato;
    if (tipoAplicacao == 1 && LeituraSimultaneaPinPad() == 1) {
        CriaLeitorSemContato(semContato.leitor, nullptr);
        if (AbreLeitorSemContato(semContato.leitor) != 0) {
            // The PIN pad's command is already running at this point and has to be aborted before
            // leaving.
            AbortaPP();
            return kErroLeitorSemContato;
        }
        semContato.ativo = true;
    }
    if (!somenteChip)
        ColetaCampo(
            CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0,
            TextoMensagem(semContato.ativo ? kMensagemInsiraPasseAproxime : MensagemInsiraCartao()),
            nullptr);

    // Cleared just before the polling, which sets it again when a notification or certain codes
    // arrive.
    DefineCartaoChipPresente(0);
    ContextoCartao c{fLeitura, saida, &semContato, aborta};
    for (;;) {
        r = EsperaCartaoPP(c);
        if (r == kCartaoParado) {
            // EsperaCartaoPP has already aborted and closed the PIN pad, so only the reader and
            // the work buffer are left to deal with.
            semContato.Para();
            ApagaBufferSeguro(c.trabalho, sizeof c.trabalho);
            return PP_CANCELADO;
        }
        if (r == kFimLeitorSemContato) {
            // The reader took the card (or failed): the PIN pad stops waiting.
            AbortaPP();
            semContato.Para();
            // From here r carries the reader's own result, so the internal marker does not reach
            // the caller.
            r = semContato.resultado;
            if (r == 0) estado.semContato = 1;
            break;
        }
        if (r != PP_TABELAS_EXPIRADAS) break;
        // Out-of-date tables are loaded once and the read resumes; a second request ends it.
        if (!TabelasPinPadIgnoradas()) {
            if (++c.tabelas > 1) {
                AbortaPP();
                break;
            }
            r = AtualizaTabelasDuranteLeitura(somenteChip);
            if (r != 0) break;
        }
        // With tables ignored the read resumes without a load and without counting, so the limit
        // of one applies only to real loads.
        r = fRetoma();
        if (r != 0) break;
        DefineCartaoChipPresente(0);
    }
    ApagaBufferSeguro(c.trabalho, sizeof c.trabalho);
    return r;
}

// Asks the operator a yes/no question; 1 only for a host answer 0 with '0' (yes), 0 for
// "no", -1 for back, cancel or interrupt.
int32_t PerguntaOperador(const char* texto, int32_t tipoCampo) {
    char resposta[2] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, tipoCampo, 0, 1, texto, resposta);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // Any answer from the host other than 0 counts as giving up, whatever the reply buffer holds;
    // the question is taken off the screen first in either case.
    if (r != 0) return -1;
    return resposta[0] == '0' ? 1 : resposta[0] == '1' ? 0 : -1;
}

void Espera(const char* texto, int32_t minimo, int32_t maximo) {
    char resposta[2] = {};
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, static_cast<uint16_t>(minimo), static_cast<uint16_t>(maximo),
                texto, resposta);
}

} // namespace

// The reference is to the static state, so its contents change with the next read or clearing; a
// caller that needs them longer must copy them.
const DadosCartaoPinPad& CartaoLidoPinPad() {
    return estado.dados;
}

void LimpaCartaoLidoPinPad() {
    ApagaBufferSeguro(&estado.dados, sizeof estado.dados);
    // The wipe leaves raw bytes, so the defaults are set again after it. The type becomes -1
    // because 0 is a real card type.
    estado.dados = DadosCartaoPinPad{};
    estado.dados.tipoCartao = -1;
    estado.errosCartao = 0;
    estado.semContato = 0;
}

void DefineNumeroCartaoPinPad(const char* numero) {
    // Everything else is cleared first, so a number given this way is not mixed with the tracks of
    // an earlier card.
    LimpaCartaoLidoPinPad();
    CopiaTextoLimitado(estado.dados.pan, numero ? numero : "", sizeof estado.dados.pan);
}

int32_t CartaoSemContatoPinPad() {
    return estado.semContato;
}

int32_t ErrosCartaoPinPad() {
    return estado.errosCartao;
}

void DefinePrimeiraTentativaPinPad(int32_t primeira) {
    estado.primeiraTentativa = primeira;
}

// Goes through the event command and hands the tracks straight to the caller's buffers, leaving
// the card kept in estado untouched. Failures are recorded by AnotaErroPinPad, but a cancel is
// returned without being recorded.
int32_t LeTrilhasPinPadCompartilhado(const char* mensagem, char* trilha1, char* trilha2,
                                     char* trilha3, FuncaoAbortaEspera aborta, int32_t fecha,
                                     int32_t* abortado) {
    if (abortado) *abortado = 0;
    const auto falha = [](int32_t r) {
        AnotaErroPinPad(r);
        return r;
    };
    if (!BibliotecaPinPadCarregada()) return falha(PP_SEM_BIBLIOTECA);
    int32_t r = ExibeMensagemPinPad(mensagem);
    if (r != 0) {
        AbortaPP();
        return falha(r);
    }
    r = ChamaReabrindoPP(
        [] { return EntradaPPTipada<PPFuncaoTexto>(EntradaPP::StartCheckEvent)("110"); });
    if (r != 0) {
        AbortaPP();
        if (fecha) FechaPinPadCompartilhado();
        return falha(r);
    }
    BufferSeguro<TAMANHO_SAIDA_EVENTO_PP + 1> saida;
    struct Contexto {
        char* saida;
    } c{saida.data()};
    int32_t parou = 0;
    r = AguardaPinPad(
        [](void* x) {
            return EntradaPPTipada<PPFuncaoSaida>(EntradaPP::CheckEvent)(static_cast<Contexto*>(x)->saida);
        },
        &c, aborta, nullptr, &parou);
    if (parou) {
        AbortaPP();
        if (abortado) *abortado = 1;
    }
    // The buffer has one byte beyond the device's output for this terminator, which must be in
    // place before the length is measured.
    saida.b.back() = '\0';
    if (fecha) FechaPinPadCompartilhado();
    if (r != 0) return r == PP_CANCELADO ? r : falha(r);
    // A first character other than '1' is an answer without tracks and is returned as a cancel.
    if (saida.data()[0] != '1') return PP_CANCELADO;
    const std::size_t n = saida.Usado();
    // Each field is a length followed by a fixed-width area, so the positions chain: 2 + 2 + 76 =
    // 80 and 80 + 2 + 37 = 119.
    if (CopiaCampoVariavelComando(trilha1, TAMANHO_TRILHA1_PINPAD, saida.data(), n, 2, 2, 76) < 0 ||
        CopiaCampoVariavelComando(trilha2, TAMANHO_TRILHA2_PINPAD, saida.data(), n, 80, 2, 37) < 0 ||
        CopiaCampoVariavelComando(trilha3, TAMANHO_TRILHA3_PINPAD, saida.data(), n, 119, 3, 104) < 0) {
        // An earlier track may already have been copied when a later one fails, so all three are
        // wiped.
        ApagaBufferSeguro(trilha1, TAMANHO_TRILHA1_PINPAD);
        ApagaBufferSeguro(trilha2, TAMANHO_TRILHA2_PINPAD);
        ApagaBufferSeguro(trilha3, TAMANHO_TRILHA3_PINPAD);
        return falha(PP_ERRO_LEITURA);
    }
    return 0;
}

int32_t TrataDadosCartaoLido(const char* saida, std::size_t n) {
    DadosCartaoPinPad d;
    // The card is assembled in a local copy that is wiped on every return, including the refused
    // ones.
    struct Apaga {
        DadosCartaoPinPad& d;
        ~Apaga() { ApagaBufferSeguro(&d, sizeof d); }
    } apaga{d};
    const auto numero = [&](int32_t pos, int32_t largura, int32_t& destino) {
        destino = ObtemNumeroCampoComando(saida, n, pos, largura);
        return destino >= 0;
    };
    // Fields are taken in order and the first bad one refuses the whole answer, before the kept
    // card is touched. Positions count from 1 and include the length digits: 10 + 2 + 76 = 88,
    // where track 2 begins.
    const bool ok =
        numero(1, 2, d.tipoCartao) && numero(3, 1, d.statusChip) && numero(4, 2, d.tipoAplicacao) &&
        numero(6, 2, d.adquirente) && numero(8, 2, d.indiceAid) &&
        CopiaCampoVariavelComando(d.trilha1, sizeof d.trilha1, saida, n, 10, 2, 76) >= 0 &&
        CopiaCampoVariavelComando(d.trilha2, sizeof d.trilha2, saida, n, 88, 2, 37) >= 0 &&
        CopiaCampoVariavelComando(d.trilha3, sizeof d.trilha3, saida, n, 127, 3, 104) >= 0 &&
        CopiaCampoVariavelComando(d.pan, sizeof d.pan, saida, n, 234, 2, 19) >= 0 &&
        numero(255, 2, d.sequenciaPan) &&
        CopiaCampoComando(d.rotulo, sizeof d.rotulo, saida, n, 257, 16) == 0 &&
        CopiaCampoComando(d.codigoServico, sizeof d.codigoServico, saida, n, 273, 3) == 0 &&
        CopiaCampoComando(d.nome, sizeof d.nome, saida, n, 276, 26) == 0 &&
        CopiaCampoComando(d.validade, sizeof d.validade, saida, n, 302, 6) == 0 &&
        CopiaCampoVariavelComando(d.segundoNumero, sizeof d.segundoNumero, saida, n, 308, 2, 19) >= 0 &&
        CopiaCampoComando(d.campo337, sizeof d.campo337, saida, n, 337, 3) == 0 &&
        CopiaCampoVariavelComando(d.campo340, sizeof d.campo340, saida, n, 340, 3, 999) >= 0;
    if (!ok) return PP_ERRO_LEITURA;
    DefineCartaoChipPresente(d.tipoCartao != 0);
    std::memcpy(d.pan2, d.pan, sizeof d.pan);
    AjustaNomePortador(d);
    // Must run before the composition: a composed track 2 starts with CMT:, and with a number of
    // 12 to 15 digits that prefix would pass the 12 to 19 length test as part of the number.
    PanDaTrilha2(d);
    CompoeTrilha2Cartao(d);
    d.ultimoResultado = 0;
    // Cards of type 0 have no application to compare. The search also fills d.aid, so the AID
    // stays unset whenever this block is skipped.
    if (d.tipoCartao >= 1 && !TabelasPinPadIgnoradas() && !TabelaImportadaEmVigor()) {
        // The application's parameters the PIN pad holds are brought to the terminal's.
        const int32_t item = LocalizaAidSelecionado(d);
        // An AID that is not found does not refuse the card; only a located item whose parameters
        // could not be brought into line does.
        if (item >= 0 && MontaTlvParametrosAlterados(item) != 0) {
            Espera(TextoMensagem(kMensagemErroTrocaParametros), 0, 0);
            return 31;
        }
    }
    // The kept card is replaced only here, once nothing can fail any more.
    ApagaBufferSeguro(&estado.dados, sizeof estado.dados);
    estado.dados = d;
    return 0;
}

// Returns 1 to make the caller's loop read again and 0 to end it with the code. Classes 2, 4 and 7
// retry, 3 and 5 stop, 1 asks the operator, and 6 asks only when perguntaCancelamento is set and
// otherwise stops.
int32_t TrataRetornoLeituraCartao(int32_t codigo, int32_t perguntaCancelamento) {
    char textoPinPad[32 + 1], textoOperador[80 + 1];
    const int32_t classe = ObtemMensagemErroPinPad(codigo, textoPinPad, sizeof textoPinPad,
                                                   textoOperador, sizeof textoOperador);
    switch (classe) {
    case 1: {
        ExibeMensagemPinPad(textoPinPad);
        return PerguntaOperador(textoOperador, -1) == 1;
    }
    case 2:
        // Only this class counts as a card error, and the count outlives a read that ends in
        // failure.
        ++estado.errosCartao;
        RemoveCartaoPinPad(textoPinPad, textoOperador, 0);
        Espera(textoOperador, 0, 0);
        ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemRetireCartao), nullptr);
        AguardaRemocaoCartaoPinPad(textoPinPad, textoOperador);
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        return 1;
    case 3:
        AguardaRemocaoCartaoPinPad(textoPinPad, textoOperador);
        Espera(textoOperador, 1, 1);
        return 0;
    case 4:
        AguardaRemocaoCartaoPinPad(textoPinPad, textoOperador);
        return 1;
    case 5:
        RemoveCartaoPinPad(textoPinPad, textoOperador, 0);
        Espera(textoOperador, 0, 0);
        AguardaRemocaoCartaoPinPad(textoPinPad, textoOperador);
        return 0;
    case 6: {
        if (!perguntaCancelamento) {
            AguardaRemocaoCartaoPinPad(textoPinPad, nullptr);
            return 0;
        }
        ExibeMensagemPinPad(textoPinPad);
        // The question mark is added only while the 81-byte buffer has room for it and the
        // terminator.
        if (std::strlen(textoOperador) < 80) ConcatenaTextoLimitado(textoOperador, "?", sizeof textoOperador);
        const int32_t resposta = PerguntaOperador(textoOperador, MSG_ID_ERRO_LEITURA);
        // The question is about cancelling, so "no" is what retries; yes, back and interrupt all
        // stop. This is the reverse of class 1, where yes retries.
        if (resposta == 0) return 1;
        AguardaRemocaoCartaoPinPad(textoPinPad, textoOperador);
        return 0;
    }
    case 7:
        ExibeMensagemPinPad(textoPinPad);
        Espera(textoOperador, 0, 0);
        ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
        return 1;
    default:
        return 0;
    }
}

int32_t LeCartaoPinPadCompartilhado(int32_t tipoCartao, const char* valor, const char* data,
                                    const char* hora, int32_t somenteChip,
                                    FuncaoAbortaEspera aborta, int32_t perguntaCancelamento) {
    // Done before the first possible return, so a read that fails early does not leave the
    // previous card available.
    LimpaCartaoLidoPinPad();
    if (!BibliotecaPinPadCarregada()) {
        TraceTexto("LTC", "Biblioteca nao encontrada", "");
        return PP_SEM_BIBLIOTECA;
    }
    IniciaLeituraTabelasPinPad();
    ObtemInformacoesPinPad(0);
    if (const int32_t t = CarregaTabelasPinPadSeNecessario(0, somenteChip); t != 0) return t;
    // On a first attempt the caller's card type is overridden by 3, which makes the application
    // type 1.
    int32_t tipoAplicacao = TipoAplicacaoLeitura(estado.primeiraTentativa ? 3 : tipoCartao);
    BufferSeguro<TAMANHO_SAIDA_CARTAO_PP> saida;
    int32_t r = 0;
    for (;;) {
        // Wiped at each round, so a shorter answer is not followed by leftovers of the one before.
        ApagaBufferSeguro(saida.data(), saida.size());
        r = ExecutaLeituraCartaoPP(tipoAplicacao, valor, data, hora, somenteChip, aborta, saida.data());
        if (r == PP_ERRO_LEITURA) IncrementaEstatisticaRedecard(0, 1);
        saida.b.back() = '\0';
        if (r == 0) {
            r = TrataDadosCartaoLido(saida.data(), saida.Usado());
            if (r == 0) break;
        }
        // Code 70 on the first attempt is retried at once with application type 2 and no message
        // to the operator. Clearing the flag first means this happens only once; a second 70 takes
        // the normal error path.
        if (estado.primeiraTentativa && r == 70) {
            estado.primeiraTentativa = 0;
            tipoAplicacao = 2;
            continue;
        }
        if (!TrataRetornoLeituraCartao(r, perguntaCancelamento)) break;
        // The host is asked at every round: a device that fails at once forever still stops.
        if (aborta && aborta() != 0) {
            r = PP_CANCELADO;
            break;
        }
    }
    LancaAbortoPendente();
    estado.dados.ultimoResultado = r;
    LimpaDisplayPinPad();
    if (r != 0) {
        // Clearing the card also resets the error count and the result, so both are put back for
        // the caller to consult. The PIN pad is closed only on failure; after a good read it stays
        // open.
        const int32_t erros = estado.errosCartao;
        LimpaCartaoLidoPinPad();
        estado.errosCartao = erros;
        estado.dados.ultimoResultado = r;
        FechaPinPadCompartilhado();
    }
    return r;
}

namespace {
// Number of the message shown when a card is requested. The regular read uses it unless the
// contactless reader is active, and the emulation unless only chip cards are wanted.
int32_t mensagemInsiraCartao = kMensagemInsiraOuPasseCartao;
} // namespace

void DefineMensagemInsiraCartao(int32_t numero) {
    mensagemInsiraCartao = numero;
}

int32_t MensagemInsiraCartao() {
    return mensagemInsiraCartao;
}

// ---- The SC-5000 emulation ----

int32_t TrataDadosCartaoLidoSC5000(const char* saida, std::size_t n, char* trilha1, char* trilha2,
                                   int32_t* tipoCartao) {
    // Both outputs are emptied before anything can fail.
    trilha1[0] = trilha2[0] = '\0';
    const int32_t tipo = ObtemNumeroCampoComando(saida, n, 1, 2);
    if (tipo < 0) return PP_ERRO_LEITURA;
    // Track 1 of two lengths, and a track 2 that takes its longer field when present.
    const bool curta = n >= 12 && std::memcmp(saida + 9, "00 ", 3) == 0;
    // The length of track 1 has two digits in the short layout and three in the other. The short
    // one is recognised by an empty track 1: 00 followed by a blank, where the longer layout has a
    // third digit.
    const int32_t n1 =
        curta ? CopiaCampoVariavelComando(trilha1, TAMANHO_TRILHA1_SC5000 + 1, saida, n, 10, 2, 76)
              : CopiaCampoVariavelComando(trilha1, TAMANHO_TRILHA1_SC5000 + 1, saida, n, 10, 3,
                                          TAMANHO_TRILHA1_SC5000);
    // Track 2's length sits at position 88, or 85 further on, at 173, in the longer layout.
    const int32_t p2 = curta ? 88 : 88 + 85;
    // The length test covers both characters compared. A length of 00 there leaves the ordinary
    // limit of 37 characters for track 2.
    const bool segunda =
        n >= static_cast<std::size_t>(p2 + 1) && std::memcmp(saida + p2 - 1, "00", 2) != 0;
    const int32_t n2 = CopiaCampoVariavelComando(trilha2, TAMANHO_TRILHA2_SC5000 + 1, saida, n, p2,
                                                 2, segunda ? TAMANHO_TRILHA2_SC5000 : 37);
    if (n1 < 0 || n2 < 0) {
        ApagaBufferSeguro(trilha1, TAMANHO_TRILHA1_SC5000 + 1);
        ApagaBufferSeguro(trilha2, TAMANHO_TRILHA2_SC5000 + 1);
        return PP_ERRO_LEITURA;
    }
    // A card that must be inserted was only swiped, so it does not count as a chip present.
    DefineCartaoChipPresente(tipo != 0 && tipo != kCartaoChipSomenteInsercao);
    *tipoCartao = tipo;
    return 0;
}

namespace {

struct RequisicaoSC5000 {
    char texto[3 + 1] = {};
    // N has three digits, so N - 2 is at most 997 and the buffer also has room for the terminator.
    BufferSeguro<1000> dados;
};

// The correspondent's request: 3 characters, a 3-digit N, N - 2 characters of data.
bool InterpretaRequisicaoSC5000(const char* requisicao, RequisicaoSC5000& r) {
    return SeparaRequisicaoSC5000(requisicao, 3, r.texto, r.dados.data(), r.dados.size());
}

int32_t ExecutaLeituraCartaoSC5000(const RequisicaoSC5000& q, char* trilha1, char* trilha2,
                                   FuncaoAbortaEspera aborta, int32_t defineChave,
                                   int32_t somenteChip) {
    // An answer of 1 selects the regular card entries; any other falls through to the emulation's
    // own entries at the end.
    if (VerificaSuporteDefineWKPAN(0, defineChave) == 1) {
        // The regular entries, with the emulation's working key and tables version.
        char carimbo[32] = {};
        int32_t r = ChamaReabrindoPP([&] {
            return EntradaPPTipada<PPFuncaoEntradaSaida>(EntradaPP::GetTimeStamp)("01", carimbo);
        });
        if (r != 0) return r;
        if (defineChave) {
            // The key is defined after the tables' timestamp is read and before the read is
            // started, and its failure ends the attempt.
            r = EntradaPPTipada<PPFuncaoDoisTextos>(EntradaPP::SC5000_DefineWKPAN)(
                q.texto, q.dados.b.data());
            if (r != 0) return r;
        }
        char entrada[40 + 1] = {};
        char aammdd[7], hhmmss[7];
        DataHoraEntrada(nullptr, nullptr, aammdd, hhmmss);
        // The version field takes ten characters, so whatever the device wrote after them is cut
        // off.
        carimbo[10] = '\0';
        ColocaTextoComando(entrada, sizeof entrada, 1, 2, '0', "01");
        ColocaTextoComando(entrada, sizeof entrada, 3, 2, '0', "02");
        ColocaTextoComando(entrada, sizeof entrada, 5, 12, '0', "");
        ColocaTextoComando(entrada, sizeof entrada, 17, 6, '0', aammdd);
        ColocaTextoComando(entrada, sizeof entrada, 23, 6, '0', hhmmss);
        ColocaTextoComando(entrada, sizeof entrada, 29, 10, '0', carimbo);
        ColocaTextoComando(entrada, sizeof entrada, 39, 2, '0', "00");
        r = ChamaReabrindoPP([&] {
            return EntradaPPTipada<PPFuncaoIniciaCartao>(EntradaPP::StartGetCard)(0, entrada);
        });
        if (r != 0) return r;
        ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0,
                    TextoMensagem(somenteChip ? kMensagemInsiraCartao : MensagemInsiraCartao()),
                    nullptr);
        BufferSeguro<TAMANHO_SAIDA_CARTAO_PP> saida;
        // The null reader makes ConsultaCartao pass the PIN pad's answers through unchanged, and
        // notifications then reach the operator through the wait's callback.
        ContextoCartao c{EntradaPPTipada<PPFuncaoLeCartao>(EntradaPP::GetCard), saida.data(),
                         nullptr, aborta};
        DefineCartaoChipPresente(0);
        for (;;) {
            r = EsperaCartaoPP(c);
            if (r == kCartaoParado) {
                r = PP_CANCELADO;
                break;
            }
            if (r != PP_TABELAS_EXPIRADAS) break;
            // Unlike the regular read, no tables are loaded here: the read is simply resumed.
            r = EntradaPPTipada<PPFuncaoVazia>(EntradaPP::ResumeGetCard)();
            if (r != 0) break;
        }
        ApagaBufferSeguro(c.trabalho, sizeof c.trabalho);
        if (r != 0) return r;
        saida.b.back() = '\0';
        int32_t tipo = 0;
        r = TrataDadosCartaoLidoSC5000(saida.data(), saida.Usado(), trilha1, trilha2, &tipo);
        if (r != 0) return r;
        // A good read can still be refused: type 90 gives 103, and type 0 when only chip is wanted
        // gives 104. Both go through the normal error handling, and the tracks are wiped first.
        if (tipo == kCartaoChipSomenteInsercao)
            r = kInsiraChip;
        else if (tipo == 0 && somenteChip)
            r = kSomenteChip;
        if (r != 0) {
            ApagaBufferSeguro(trilha1, TAMANHO_TRILHA1_SC5000 + 1);
            ApagaBufferSeguro(trilha2, TAMANHO_TRILHA2_SC5000 + 1);
        }
        return r;
    }
    // The emulation's own entries.
    int32_t r = ChamaReabrindoPP([&] {
        return EntradaPPTipada<PPFuncaoDoisTextos>(EntradaPP::SC5000_StartGetCard)(
            q.texto, q.dados.b.data());
    });
    if (r != 0) return r;
    ColetaCampo(CMD_MENSAGEM, MSG_ID_CARTAO, 0, 0, TextoMensagem(kMensagemPasseCartao), nullptr);
    struct Contexto {
        char* t1;
        char* t2;
    } c{trilha1, trilha2};
    int32_t abortado = 0;
    r = AguardaPinPad(
        [](void* x) {
            auto* c = static_cast<Contexto*>(x);
            return EntradaPPTipada<PPFuncaoDuasSaidas>(EntradaPP::SC5000_GetCard)(c->t1, c->t2);
        },
        &c, aborta, nullptr, &abortado);
    if (abortado) {
        // The emulation is aborted through its own entry, and the cancel replaces whatever code
        // the wait returned.
        EntradaPPTipada<PPFuncaoVazia>(EntradaPP::SC5000_Abort)();
        r = PP_CANCELADO;
    }
    // The device may fill the tracks to their full size, so the terminators are written
    // afterwards, in the spare bytes the caller provides.
    trilha1[TAMANHO_TRILHA1_SC5000] = trilha2[TAMANHO_TRILHA2_SC5000] = '\0';
    return r;
}

} // namespace

int32_t LeCartaoSC5000(FuncaoAbortaEspera aborta, int32_t defineChave, const char* requisicao,
                       int32_t somenteChip) {
    // The emulation's three entries are required even when the read ends up using the regular
    // ones.
    if (!EnderecoEntradaPP(EntradaPP::SC5000_StartGetCard) ||
        !EnderecoEntradaPP(EntradaPP::SC5000_GetCard) ||
        !EnderecoEntradaPP(EntradaPP::SC5000_Abort))
        return -100;
    RequisicaoSC5000 q;
    if (!InterpretaRequisicaoSC5000(requisicao, q)) return -100;
    // The device may fill its track buffers to the end: one byte more each.
    BufferSeguro<TAMANHO_TRILHA1_SC5000 + 2> trilha1;
    BufferSeguro<TAMANHO_TRILHA2_SC5000 + 2> trilha2;
    int32_t r;
    for (;;) {
        r = ExecutaLeituraCartaoSC5000(q, trilha1.data(), trilha2.data(), aborta, defineChave,
                                       somenteChip);
        // The cancel question is always enabled here, and the loop ends on success, on a class
        // that stops or on the host's request.
        if (r == 0 || !TrataRetornoLeituraCartao(r, 1)) break;
        if (aborta && aborta() != 0) {
            r = PP_CANCELADO;
            break;
        }
    }
    LancaAbortoPendente();
    LimpaDisplayPinPad();
    // The device's code stops here: every failed read becomes -43, whatever its cause.
    if (r != 0) return -43;
    // An empty track is not stored, so its field keeps what it had. Track 1 goes to field 8 and
    // track 2 to field 7, and -4 reports a field that could not be stored.
    if (trilha1.data()[0] && ArmazenaCampo(8, trilha1.data()) != 0) return -4;
    if (trilha2.data()[0] && ArmazenaCampo(7, trilha2.data()) != 0) return -4;
    return 0x4400;
}

int32_t ObtemNumeroSerieSC5000() {
    auto f = EntradaPPTipada<PPFuncaoSaida>(EntradaPP::SC5000_GetSerialNumber);
    if (!f) return -43;
    char serie[64] = {};
    const int32_t r = ChamaReabrindoPP([&] { return f(serie); });
    if (r != 0) {
        char textoPinPad[32 + 1], textoOperador[80 + 1];
        ObtemMensagemErroPinPad(r, textoPinPad, sizeof textoPinPad, textoOperador,
                                sizeof textoOperador);
        ExibeMensagemPinPad(textoPinPad);
        // The operator message appears only if the code has a text, while the PIN pad's display is
        // updated in any case.
        if (textoOperador[0]) Espera(textoOperador, 0, 0);
        return -43;
    }
    // The last byte is forced to zero before trimming, in case the device filled all 64.
    serie[sizeof serie - 1] = '\0';
    RemoveEspacosExtremos(serie);
    return ArmazenaCampo(110, serie) != 0 ? -4 : 0x4400;
}
