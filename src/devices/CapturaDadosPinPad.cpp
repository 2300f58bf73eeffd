/*
 * Reads numbers the customer types on the shared PIN pad by treating each stretch of up to 12
 * digits as a PIN entry under a capture key and opening the returned block back into digits.
 * ObtemDadoPinPadInterno checks the whole request, obtains one key for all its items, then
 * captures them in order, repeating each until the customer confirms it. Digits go from t.aberto
 * to t.digitos and on to the caller's buffer. Trabalho and ResultadoParcial wipe their memory in
 * their destructors, so an early return needs no cleanup of its own.
 */
#include "devices/CapturaDadosPinPad.h"

#include "devices/ControlePP.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/rotaux.h"
#include "security/ProtecaoCaptura.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/TabelaFuncoesPinPad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kTag = "ODPPI";
constexpr int32_t kRequisicaoInvalida = -20;
constexpr int32_t kFalhaCaptura = -100;
constexpr int32_t kMensagemDigitacao = 4691;
constexpr int32_t kMensagemConfirmacao = 4614;
constexpr int32_t kMensagemContinue = 353;
// The most digits asked for in one PIN entry. An item has at most 24, so two parts are enough for
// the longest.
constexpr int32_t kDigitosPorParte = 12;
constexpr int32_t kTamanhoDisplay = 32;
constexpr int32_t kTamanhoTitulo = 16;
constexpr int32_t kMaximoMascara = 32;
// Only the first 18 characters are filled (2 of key type, 16 of key text); the rest stay zero.
constexpr std::size_t kTamanhoDadosChave = 52;

// One parsed item. When LeItem succeeds the three texts are terminated, and comMascara tells an
// item without a mask from one whose mask has length zero.
struct ItemCaptura {
    int32_t minimo = 0;
    int32_t maximo = 0;
    char display[kTamanhoDisplay + 1] = {};
    char titulo[kTamanhoTitulo + 1] = {};
    char mascara[kMaximoMascara + 1] = {};
    int32_t comMascara = 0;
};

// Two decimal digits at p (within the text): the value, or -1.
int32_t DoisDigitos(const char* p) {
    // The first character is tested before the second is read, so a text that ends at p is not
    // read past its terminator.
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// Length of the text at p, counting at most n characters.
int32_t Disponivel(const char* p, int32_t n) {
    // Stops at the terminator, so a result below n means the text is too short to copy n
    // characters from.
    int32_t k = 0;
    while (k < n && p[k]) ++k;
    return k;
}

// One item at p: characters consumed, or -1 when it is malformed.
int32_t LeItem(const char* p, ItemCaptura& item) {
    const char* inicio = p;
    if (Disponivel(p, 4) < 4) return -1;
    item.minimo = DoisDigitos(p);
    item.maximo = DoisDigitos(p + 2);
    // Equal limits ask for a fixed length: "1111" means exactly 11 digits. "1208" is refused
    // because the maximum is below the minimum.
    if (item.minimo < 0 || item.maximo < 0 || item.minimo > kMaximoDigitosCaptura ||
        item.maximo > kMaximoDigitosCaptura || item.maximo < item.minimo)
        return -1;
    p += 4;
    if (Disponivel(p, kTamanhoDisplay) < kTamanhoDisplay) return -1;
    std::memcpy(item.display, p, kTamanhoDisplay);
    item.display[kTamanhoDisplay] = '\0';
    p += kTamanhoDisplay;
    const int32_t titulo = ODPPI_TrataMsgConfirmacao(p, item.titulo);
    if (titulo < 0) return -1;
    p += titulo;
    item.comMascara = 0;
    item.mascara[0] = '\0';
    // The character after "|" picks the form. A digit starts a two-digit length, so a mask in the
    // fixed 16-character form cannot begin with a digit.
    if (*p == '|') {
        ++p;
        int32_t n = kTamanhoTitulo;
        if (*p >= '0' && *p <= '9') {
            n = DoisDigitos(p);
            if (n < 0 || n > kMaximoMascara) return -1;
            p += 2;
        }
        if (Disponivel(p, n) < n) return -1;
        std::memcpy(item.mascara, p, static_cast<std::size_t>(n));
        item.mascara[n] = '\0';
        item.comMascara = 1;
        p += n;
    }
    return static_cast<int32_t>(p - inicio);
}

// The whole request, checked before anything is asked: the count, or -1 when it is
// malformed or its largest result does not fit in tamanho bytes.
int32_t ValidaRequisicao(const char* requisicao, std::size_t tamanho) {
    if (Disponivel(requisicao, 2) < 2) return -1;
    const int32_t quantidade = DoisDigitos(requisicao);
    if (quantidade < 0) return -1;
    // Two characters for the count and one for the terminator; each item then adds its two length
    // digits and its maximum. A single item of up to 11 digits needs 3 + 2 + 11 = 16 bytes.
    std::size_t maior = 2 + 1;
    const char* p = requisicao + 2;
    for (int32_t i = 0; i < quantidade; ++i) {
        ItemCaptura item;
        const int32_t n = LeItem(p, item);
        if (n < 0) return -1;
        p += n;
        maior += 2 + static_cast<std::size_t>(item.maximo);
    }
    return maior <= tamanho ? quantidade : -1;
}

// Every working buffer of one capture, wiped however it ends.
struct Trabalho {
    char conta[16 + 1] = {};
    char tipoChave[2] = {};
    char textoChave[16 + 1] = {};
    char dadosChave[kTamanhoDadosChave + 1] = {};
    char blocoSenha[TAMANHO_BLOCO_SENHA_PP] = {};
    char aberto[kDigitosPorParte + 1] = {};
    char digitos[kMaximoDigitosCaptura + 1] = {};
    char confirmacao[64 + 1] = {};
    Trabalho() = default;
    Trabalho(const Trabalho&) = delete;
    Trabalho& operator=(const Trabalho&) = delete;
    // Covers every return path of the capture, including cancellation with digits or a
    // confirmation text still in place. Copying is disabled so that no second set of these buffers
    // exists.
    ~Trabalho() { ApagaBufferSeguro(this, sizeof *this); }
};

// The written part of the result is zeroed unless the capture completes.
struct ResultadoParcial {
    char* resultado;
    std::size_t tamanho;
    std::size_t escritos = 0;
    bool completo = false;
    ResultadoParcial(char* r, std::size_t t) : resultado(r), tamanho(t) {}
    ResultadoParcial(const ResultadoParcial&) = delete;
    ResultadoParcial& operator=(const ResultadoParcial&) = delete;
    ~ResultadoParcial() {
        // The extra byte covers the terminator, and the limit keeps the wipe inside the caller's
        // buffer.
        if (!completo) ApagaBufferSeguro(resultado, std::min(escritos + 1, tamanho));
    }
    // "%02d%s" of the digits; false when it does not fit whole.
    bool Acrescenta(const char* digitos) {
        const std::size_t livre = tamanho - escritos;
        const int n = std::snprintf(resultado + escritos, livre, "%02d%s",
                                    static_cast<int>(std::strlen(digitos)), digitos);
        if (n < 0 || static_cast<std::size_t>(n) >= livre) {
            // A cut snprintf has already filled the buffer up to its end, so the count is moved
            // there to make the destructor wipe all of it.
            escritos = tamanho - 1;
            return false;
        }
        escritos += static_cast<std::size_t>(n);
        return true;
    }
};

// Takes down the previous operator message before showing the new one. Callers treat a nonzero
// answer as a cancellation.
int32_t MostraOperador(int32_t mensagem) {
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    return ColetaCampo(CMD_MENSAGEM_CLIENTE, MSG_ID_CONFIRMACAO_PINPAD, 0, 0,
                       TextoMensagem(mensagem), nullptr);
}

// One part of an item: its digits appended to t.digitos. 0, or the code that ends the
// capture.
int32_t LeParte(Trabalho& t, const char* display, int32_t minimo, int32_t maximo,
                const char* blocoChaves, const char* senha, int32_t interativo) {
    if (interativo && MostraOperador(kMensagemDigitacao) != 0) return NAVRO_CANCELADO;
    int32_t r;
    // SENHA_LER_DE_NOVO repeats the same entry with the same key and limits; any other result
    // leaves the loop.
    do {
        r = LeSenhaPPCompEx(t.dadosChave, nullptr, t.conta, t.blocoSenha,
                            interativo ? &ConsultaInterrupcaoHost : nullptr, display, 1,
                            interativo, minimo, maximo, nullptr, 0, 0, 1);
    } while (r == SENHA_LER_DE_NOVO);
    if (r != SENHA_LIDA) {
        TraceInteiro(kTag, "LeSenhaPPCompEx", r);
        return r;
    }
    char bloco[16 + 1];
    // Passes on at most 16 characters of the block as a terminated text. This copy lies outside
    // Trabalho, so it is wiped by hand right after use, before the result is looked at.
    std::snprintf(bloco, sizeof bloco, "%.16s", t.blocoSenha);
    const int32_t a = VDSegurancaCapturaDadosPinpadObtemDadoAberto(t.aberto, bloco, t.conta,
                                                                   t.textoChave, blocoChaves, senha);
    ApagaBufferSeguro(bloco, sizeof bloco);
    if (a != CAPTURA_OK) {
        TraceInteiro(kTag, "VDSegurancaCapturaDadosPinpadObtemDadoAberto", a);
        return kFalhaCaptura;
    }
    // The device answers for the part: as many digits as it was asked for, or nothing.
    const int32_t digitos = static_cast<int32_t>(strnlen(t.aberto, sizeof t.aberto));
    // Checked before anything is appended, so t.digitos can grow by no more than the maximum of
    // the part.
    if (digitos < minimo || digitos > maximo) {
        ApagaBufferSeguro(t.aberto, sizeof t.aberto);
        TraceInteiro(kTag, "DigitosForaDosLimites", digitos);
        return kFalhaCaptura;
    }
    // Appending is what joins the two parts: the second starts where the first ended. Two parts of
    // 12 digits fill 24 characters and leave the last byte for the terminator.
    const std::size_t atual = std::strlen(t.digitos);
    CopiaTextoLimitado(t.digitos + atual, t.aberto, sizeof t.digitos - atual);
    ApagaBufferSeguro(t.aberto, sizeof t.aberto);
    return 0;
}

int32_t Minimo(int32_t a, int32_t b) {
    return a < b ? a : b;
}

// One item, typed (in one or two parts) until the customer confirms it.
int32_t CapturaItem(Trabalho& t, const ItemCaptura& item, const char* blocoChaves,
                    const char* senha, int32_t interativo) {
    // An answer of "no" starts the item again from its first part, which is why the digits are
    // wiped at the top of each round.
    for (;;) {
        ApagaBufferSeguro(t.digitos, sizeof t.digitos);
        int32_t r = LeParte(t, item.display, Minimo(item.minimo, kDigitosPorParte),
                            Minimo(item.maximo, kDigitosPorParte), blocoChaves, senha, interativo);
        if (r != 0) return r;
        // An item of exactly 14 digits is asked as 12 and then 2. With limits 10 to 14 the first
        // part takes 10 to 12 and the second 0 to 2.
        if (item.maximo > kDigitosPorParte) {
            char continue_[kTamanhoDisplay + 1];
            std::snprintf(continue_, sizeof continue_, "%.32s", TextoMensagem(kMensagemContinue));
            const int32_t minimo = item.minimo > kDigitosPorParte ? item.minimo - kDigitosPorParte : 0;
            r = LeParte(t, continue_, minimo, item.maximo - kDigitosPorParte, blocoChaves, senha,
                        interativo);
            if (r != 0) return r;
        }
        TraceTamanhoTexto(kTag, "Digitos", t.digitos);
        ODPPI_TrataConfirmacao(t.confirmacao, sizeof t.confirmacao, item.mascara, item.titulo,
                               t.digitos, item.comMascara);
        if (interativo && MostraOperador(kMensagemConfirmacao) != 0) return NAVRO_CANCELADO;
        const int32_t sim = PerguntaSimNaoPinPadCompartilhado(
            t.confirmacao, interativo ? &ConsultaInterrupcaoHost : nullptr);
        ApagaBufferSeguro(t.confirmacao, sizeof t.confirmacao);
        if (sim == 1) return 0;
        // A negative answer ends the whole capture, while zero falls through to another round of
        // the same item.
        if (sim < 0) return NAVRO_CANCELADO;
    }
}

} // namespace

// Returns how far the caller must advance in the request, brackets included: "[CPF]" gives the
// title "CPF" and 5.
int32_t ODPPI_TrataMsgConfirmacao(const char* texto, char* titulo) {
    if (titulo) titulo[0] = '\0';
    if (!texto || !titulo) {
        TraceTexto(kTag, "ODPPI_TrataMsgConfirmacao", "Parametro invalido");
        return 0;
    }
    if (texto[0] != '[') {
        if (Disponivel(texto, kTamanhoTitulo) < kTamanhoTitulo) return -1;
        std::memcpy(titulo, texto, kTamanhoTitulo);
        titulo[kTamanhoTitulo] = '\0';
        return kTamanhoTitulo;
    }
    // The bound lets "]" stand at index 17 at the latest, which is where it falls after a title of
    // 16 characters.
    for (int32_t i = 1; i <= kTamanhoTitulo + 1 && texto[i]; ++i) {
        if (texto[i] != ']') continue;
        std::memcpy(titulo, texto + 1, static_cast<std::size_t>(i - 1));
        titulo[i - 1] = '\0';
        return i + 1;
    }
    return -1;
}

// The longest text an item can produce is 16 title characters plus a 32-character mask, which fits
// in the 65 bytes of Trabalho.
void ODPPI_TrataConfirmacao(char* saida, std::size_t tamanho, const char* mascara,
                            const char* titulo, const char* digitos, int32_t comMascara) {
    if (!saida || !tamanho) return;
    saida[0] = '\0';
    if (!titulo || !digitos || !digitos[0]) {
        TraceTexto(kTag, "ODPPI_TrataConfirmacao", "Parametros invalidos");
        return;
    }
    std::size_t n = 0;
    const auto poe = [&](char c) {
        // Keeps one byte for the terminator and drops whatever does not fit.
        if (n + 1 < tamanho) saida[n++] = c;
    };
    for (std::size_t i = 0; i < kTamanhoTitulo; ++i)
        poe(i < std::strlen(titulo) ? titulo[i] : ' ');
    if (comMascara && mascara) {
        const char* d = digitos;
        // With the mask "xxx.xxx.xxx-xx" the digits 12345678901 are shown as "123.456.789-01".
        // Only a lowercase "x" takes a digit, and digits beyond the last "x" are not shown.
        for (const char* m = mascara; *m; ++m) {
            if (*m == 'x') {
                poe(*d ? *d : ' ');
                if (*d) ++d;
            } else {
                poe(*m);
            }
        }
    } else {
        for (const char* d = digitos; *d; ++d) poe(*d);
    }
    saida[n] = '\0';
}

// The PIN pad type, arguments and full request are checked before the key is requested, so a
// refused request leaves the result buffer untouched.
int32_t ObtemDadoPinPadInterno(const char* blocoChaves, const char* senha, const char* requisicao,
                               char* resultado, std::size_t tamanho, int32_t interativo) {
    if (ObtemTipoPinPad() != PINPAD_COMPARTILHADO) return kRequisicaoInvalida;
    if (!requisicao || !resultado || tamanho < 3) return kRequisicaoInvalida;
    const int32_t quantidade = ValidaRequisicao(requisicao, tamanho);
    if (quantidade < 0) {
        TraceTexto(kTag, "Requisicao", "invalida");
        return kRequisicaoInvalida;
    }
    Trabalho t;
    const char* bloco = blocoChaves && blocoChaves[0] ? blocoChaves : nullptr;
    const int32_t c =
        VDSegurancaCapturaDadosPinpadObtemChave(t.conta, t.tipoChave, t.textoChave, bloco, senha);
    if (c != CAPTURA_OK) {
        TraceInteiro(kTag, "VDSegurancaCapturaDadosPinpadObtemChave", c);
        return kFalhaCaptura;
    }
    std::memcpy(t.dadosChave, t.tipoChave, 2);
    std::memcpy(t.dadosChave + 2, t.textoChave, 16);
    ReiniciaVerificacaoIdentidadePP();
    ConcluiRemocaoCartaoPendente();

    // Created before the first write, so that every return from here on, except the final one,
    // zeroes what was written.
    ResultadoParcial parcial(resultado, tamanho);
    std::snprintf(resultado, tamanho, "%02d", quantidade % 100);
    parcial.escritos = 2;
    const char* p = requisicao + 2;
    for (int32_t i = 0; i < quantidade; ++i) {
        ItemCaptura item;
        // The return value needs no check: ValidaRequisicao has already parsed the same text item
        // by item.
        p += LeItem(p, item);
        const int32_t r = CapturaItem(t, item, bloco, senha, interativo);
        if (r != 0) return r;
        const bool cabe = parcial.Acrescenta(t.digitos);
        ApagaBufferSeguro(t.digitos, sizeof t.digitos);
        if (!cabe) return kFalhaCaptura;
    }
    // Set only after the last item; until then the destructor discards the result.
    parcial.completo = true;
    return 0;
}

int32_t ValidaDocumentoDigitadoPinPad(const char* resultado) {
    if (!resultado || Disponivel(resultado, 3) < 3) return 0;
    const std::size_t n = std::strlen(resultado);
    if (std::strncmp(resultado, "0111", 4) == 0 && n == 4 + 11) return ValidaCPF(resultado + 4);
    // The CNPJ is typed as two items, of 8 and 6 digits. The second length "06" stands at offset
    // 12 and its digits start at 14, so the two runs are joined before the check.
    if (std::strncmp(resultado, "0208", 4) == 0 && n == 4 + 8 + 2 + 6 &&
        std::strncmp(resultado + 12, "06", 2) == 0) {
        TextoApagado<14 + 1> cnpj;
        std::memcpy(cnpj.t, resultado + 4, 8);
        std::memcpy(cnpj.t + 8, resultado + 14, 6);
        return ValidaCNPJ(cnpj.t);
    }
    return 0;
}

int32_t ColetaDadoAbertoPinPad(const char* blocoChaves, const char* senha, const char* requisicao,
                               int32_t campo) {
    TextoApagado<TAMANHO_RESULTADO_CAPTURA> resultado;
    const int32_t r = ObtemDadoPinPadInterno(blocoChaves, senha, requisicao, resultado.t,
                                             sizeof resultado.t, 1);
    if (r != 0) return r;
    if (!resultado.t[0]) return 0;
    const int32_t n = std::strncmp(resultado.t, "01", 2) == 0 ? DoisDigitos(resultado.t + 2) : -1;
    // Accepts a single item whose stated length matches the text: "0111" must be followed by
    // exactly 11 characters. A request for several items, or for more than 12 digits, ends here.
    if (n < 1 || n > kDigitosPorParte || static_cast<int32_t>(std::strlen(resultado.t + 4)) != n)
        return kFalhaCaptura;
    return ArmazenaCampo(campo, resultado.t + 4) == 0 ? SENHA_LIDA : -4;
}
