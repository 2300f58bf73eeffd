/*
 * Turns the question list sent by the host into PerguntaServidor entries, asks them through the
 * host dialogue or the PIN-pad, and writes the answers as request fields. The work runs in three
 * stages over the shared estado: InterpretaPerguntasPERG fills the questions, ColetaPerguntas or
 * ColetaPerguntasLista gathers answers, and the Monta functions serialise them. Each stage reads
 * what the one before left, so the order matters. Secrets are asked in a second pass, because
 * their account number may come from a card read in the first. Answers are wiped when they are
 * dropped.
 */
#include "engine/PerguntasServidor.h"

#include "session/TabelaFuncoesPinPad.h"
#include "devices/TipoPinPad.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "session/PassoFluxo.h"
#include "session/PontoAborto.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/ConsultaCartao.h"
#include "engine/ProdutosCombustivel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Reading new questions leaves the old answers in place; they go when the next ColetaPerguntas
// starts. Until then ObtemRespostaPergunta would match old answers against the new questions.
struct EstadoPerguntas {
    std::vector<PerguntaServidor> perguntas;
    ListaRespostas respostas;
    std::vector<ListaRespostas> listas;
    std::vector<RegraCampoPergunta> regras;
};
EstadoPerguntas estado;

// Host command of the rule-coded fields whose thousands digit is set.
constexpr int32_t kComandoCampoRegra = 41;
constexpr int32_t kCodigoRespostasHost = 1025;
// Return of ColetaCampo saying that the buffer holds the answers of the whole list. It is honoured
// only for the first question of a repeated list, and only under code 1025.
constexpr int32_t kRespostasHostDeUmaVez = 10000;
constexpr int32_t kResultadoMaximoRepeticoes = 1122;
constexpr std::size_t kBufferPrimeiraRepetida = 256;
// A PIN-pad answer buffer holds 18 characters and its NUL.
constexpr int32_t kBufferRespostaPinPad = 19;
constexpr int32_t kErroLeituraCartao = 41;
constexpr int32_t kCancelaOperador = 13;

bool Digito(char c) {
    return c >= '0' && c <= '9';
}

// An empty text passes, so an optional digits-only question can be left blank. Numerico, in
// contrast, refuses an empty piece.
bool SoDigitos(const char* t) {
    for (; *t; ++t)
        if (!Digito(*t)) return false;
    return true;
}

int32_t NumeroDe(std::string_view t) {
    return ConverteDigitosParaInt(t.data(), static_cast<int32_t>(t.size()));
}

// The piece up to the separator; texto keeps the rest after it. false when it is absent.
bool Ate(std::string_view& texto, char separador, std::string_view& parte) {
    const std::size_t p = texto.find(separador);
    // On failure both texto and parte keep their values, so nothing has been consumed.
    if (p == std::string_view::npos) return false;
    parte = texto.substr(0, p);
    texto.remove_prefix(p + 1);
    return true;
}

// The piece up to the first of the separators (or the end); *fim the separator found or 0.
std::string_view AtePrimeiro(std::string_view& texto, std::string_view separadores, char* fim) {
    const std::size_t p = texto.find_first_of(separadores);
    // Without a separator p is npos and substr takes the whole rest, so the last piece needs no
    // terminator.
    const std::string_view parte = texto.substr(0, p);
    *fim = p == std::string_view::npos ? '\0' : texto[p];
    texto = p == std::string_view::npos ? std::string_view() : texto.substr(p + 1);
    return parte;
}

bool Numerico(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), Digito);
}

// The pointer refers to an element of estado.regras, so the rules must not change while a question
// that uses it is being asked.
const RegraCampoPergunta* RegraDoCampo(int32_t tipoCampo) {
    for (const RegraCampoPergunta& r : estado.regras)
        if (r.tipoCampo == tipoCampo) return &r;
    return nullptr;
}

// The answer buffer of one question: the question's maximum and its NUL, at least minimo.
class BufferResposta {
  public:
    // Copying is disabled below so that the typed answer lives in one buffer, which the destructor
    // wipes on every way out.
    explicit BufferResposta(std::size_t tamanho) : dados_(tamanho + 1, '\0') {}
    ~BufferResposta() { ApagaBufferSeguro(dados_.data(), dados_.size()); }
    BufferResposta(const BufferResposta&) = delete;
    BufferResposta& operator=(const BufferResposta&) = delete;
    char* dados() { return dados_.data(); }
    // What the host or the device wrote, ended within the buffer.
    const char* texto() {
        // The last byte is forced to NUL even if the writer filled the buffer, so strlen and
        // string construction stop inside it.
        dados_.back() = '\0';
        return dados_.data();
    }
    int32_t tamanho() const { return static_cast<int32_t>(dados_.size()); }

  private:
    std::vector<char> dados_;
};

void MensagemValorInvalido() {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(2), nullptr);
}

enum class Resultado { Resposta, Volta, Cancela, Repete, Erro };

// Resposta would also fall into the default and give -100; callers convert only the other
// outcomes.
int32_t Retorno(Resultado r) {
    switch (r) {
    case Resultado::Volta:
        return RET_VOLTA_1;
    case Resultado::Cancela:
        return -2;
    case Resultado::Repete:
        return RET_REPETE;
    default:
        return -100;
    }
}

// Whatever is neither OK nor a step back counts as a cancellation, and reaches the flow as -2
// through Retorno.
Resultado DoRetornoHost(int32_t r) {
    if (r == COLETA_VOLTA) return Resultado::Volta;
    if (r != COLETA_OK) return Resultado::Cancela;
    return Resultado::Resposta;
}

// How one question of the host is asked.
struct Pedido {
    int32_t comando = CMD_COLETA_CAMPO;
    int32_t tipoCampo = -1;
    uint16_t minimo = 0;
    uint16_t maximo = 0;
    bool simNao = false;    // '0' stored as 'S', anything else 'N'
    bool soDigitos = false; // digits only, asked again (kind "N") or refused (rules)
    bool valor = false;     // digits only, leading zeros removed
    bool data = false;      // digits, '/' and '-'
    bool obrigatorio = false;
    bool repeteNoErro = false; // a failed check asks again instead of RET_REPETE
};

// Rule-coded types 10000 to 19999: command by the thousands digit, field type by the
// units, mandatory by the hundreds digit.
void AplicaRegra(uint16_t tipo, Pedido& p) {
    // Example: type 11101 has thousands digit 1 (command 41), hundreds digit 1 (mandatory) and
    // units 01 (field type 2061, digits only). Type 10003 gives the ordinary collect command,
    // optional, field type 2063 with the date check.
    p.comando = (tipo / 1000) % 10 ? kComandoCampoRegra : CMD_COLETA_CAMPO;
    p.obrigatorio = (tipo / 100) % 10 != 0;
    switch (tipo % 100) {
    case 1:
        p.tipoCampo = 2061;
        p.soDigitos = true;
        break;
    case 2:
        p.tipoCampo = 2062;
        break;
    case 3:
        p.tipoCampo = 2063;
        p.data = true;
        break;
    case 4:
        p.tipoCampo = 2060;
        // Replaces the command picked from the thousands digit, so that digit has no effect for
        // units 04.
        p.comando = CMD_PERGUNTA_SIM_NAO;
        p.simNao = true;
        p.maximo = 1;
        break;
    // Other units keep the field type set by the caller: the question's code in the list form,
    // otherwise -1.
    default:
        break;
    }
}

bool RegraCodificada(uint16_t tipo) {
    return tipo >= 10000 && tipo <= 19999;
}

// One host question of the first pass. *resposta receives the answer to store.
Resultado PerguntaHost(const PerguntaServidor& q, bool formaLista, bool repetida, bool primeira,
                       std::vector<char>& resposta, bool* todasDeUmaVez) {
    Pedido p;
    const bool codigoNumerico = Numerico(q.codigo);
    // In the list form the question's code is itself the field type, which is also the key for
    // finding a field rule.
    p.tipoCampo = formaLista ? NumeroDe(q.codigo) : -1;
    // The first question accepts a blank answer whatever minimum the host gave: in a repeated list
    // that blank is how the operator ends the repetition.
    p.minimo = primeira ? 0 : q.minimo;
    p.maximo = q.maximo;
    const char* prompt = q.prompt.c_str();
    std::size_t tamanhoBuffer = q.maximo;
    bool primeiraRepetida = false;
    if (RegraCodificada(q.tipo)) {
        // Tested first, so a rule-coded type takes precedence over the kind letter in tipoTexto.
        AplicaRegra(q.tipo, p);
    } else if (q.tipo == PERGUNTA_HOST && formaLista && codigoNumerico) {
        p.comando = CMD_OBTEM_CAMPO;
        // A null prompt also keeps the field rule's prompt function from running further down.
        prompt = nullptr;
    } else if (formaLista && q.tipoTexto.size() == 1 && (q.tipoTexto[0] | 0x20) == 'v') {
        // The kind letter is compared with bit 0x20 set, so 'V' (0x56) and 'v' (0x76) both match.
        p.comando = CMD_COLETA_VALOR;
        p.valor = true;
    } else if (formaLista && q.tipoTexto.size() == 1 && (q.tipoTexto[0] | 0x20) == 's') {
        p.comando = CMD_PERGUNTA_SIM_NAO;
        p.simNao = true;
        // Lowers a larger minimum to the single character of the reply, but keeps the 0 of a first
        // question.
        p.minimo = std::min<uint16_t>(p.minimo, 1);
        p.maximo = 1;
    } else if (formaLista && q.tipoTexto.size() == 1 && (q.tipoTexto[0] | 0x20) == 'n') {
        p.soDigitos = true;
        p.repeteNoErro = true;
    } else if (formaLista && repetida && primeira) {
        // The host may answer the whole list at once into this buffer.
        primeiraRepetida = true;
        tamanhoBuffer = std::max(kBufferPrimeiraRepetida, tamanhoBuffer + 1);
    }
    // Looked up only after the branches above, because AplicaRegra may have changed the field
    // type.
    const RegraCampoPergunta* regra = RegraDoCampo(p.tipoCampo);
    std::string promptRegra;
    if (regra && regra->prompt && prompt && regra->prompt(prompt, promptRegra))
        prompt = promptRegra.c_str();

    // Covers p.maximo as well as the host's maximum, since the yes/no kinds set it to 1 even when
    // q.maximo is 0.
    BufferResposta buffer(std::max<std::size_t>(tamanhoBuffer, p.maximo) + 1);
    for (;;) {
        // Cleared on each round, so a refused answer leaves no tail behind a shorter new one.
        std::memset(buffer.dados(), 0, static_cast<std::size_t>(buffer.tamanho()));
        int32_t r = COLETA_OK;
        int32_t preset = 1;
        // The preset decides whether to ask: negative aborts, 0 means the buffer already holds the
        // answer and the dialogue is skipped, anything else asks. A preset answer still goes
        // through the checks below.
        if (regra && regra->preset) preset = regra->preset(buffer.dados(), buffer.tamanho());
        if (preset < 0) return Resultado::Erro;
        if (preset != 0)
            r = ColetaCampo(p.comando, p.tipoCampo, p.minimo, p.maximo, prompt, buffer.dados());
        if (primeiraRepetida && r == kRespostasHostDeUmaVez &&
            NumeroDe(q.codigo) == kCodigoRespostasHost) {
            *todasDeUmaVez = true;
            const char* t = buffer.texto();
            // The text goes back raw, without the checks below; ColetaPerguntas passes it to
            // InterpretaRespostasHost, which splits it.
            resposta.assign(t, t + std::strlen(t) + 1);
            return Resultado::Resposta;
        }
        const Resultado h = DoRetornoHost(r);
        if (h != Resultado::Resposta) return h;
        std::string texto = buffer.texto();
        // Converted before the mandatory check, so a blank reply has already become "N" there.
        if (p.simNao) texto = texto == "0" ? "S" : "N";
        // Drops everything but digits, then the leading zeros: "0012,50" becomes "1250" and "0,00"
        // becomes "0". A text with no digits becomes empty, so the mandatory check can still
        // refuse it.
        if (p.valor) {
            std::string digitos;
            for (char c : texto)
                if (Digito(c)) digitos.push_back(c);
            const std::size_t z = digitos.find_first_not_of('0');
            texto = z == std::string::npos ? (digitos.empty() ? "" : "0") : digitos.substr(z);
        }
        // A blank mandatory answer shows no message here and leaves with RET_REPETE, even for
        // kinds that otherwise ask again in the loop.
        if (p.obrigatorio && texto.empty()) {
            ApagaBufferSeguro(texto.data(), texto.size());
            return Resultado::Repete;
        }
        bool recusada = (p.soDigitos && !SoDigitos(texto.c_str())) ||
                        (p.data && !ValidaDataResposta(texto.c_str()));
        if (!recusada && regra && regra->confere) {
            // The rule's check runs only on a text that passed the character checks. A negative
            // result aborts, 1 asks again, and any other accepts the answer.
            const int32_t c = regra->confere(texto);
            if (c < 0) return Resultado::Erro;
            if (c == 1) {
                ApagaBufferSeguro(texto.data(), texto.size());
                continue; // the rule showed its message
            }
        }
        if (recusada) {
            ApagaBufferSeguro(texto.data(), texto.size());
            MensagemValorInvalido();
            // Kind "N" asks again here; the rule-coded types return RET_REPETE, so the calling
            // step decides what to repeat.
            if (p.repeteNoErro) continue;
            return Resultado::Repete;
        }
        resposta.assign(texto.begin(), texto.end());
        resposta.push_back('\0');
        ApagaBufferSeguro(texto.data(), texto.size());
        return Resultado::Resposta;
    }
}

// The prompt in two 16-character lines when it is longer and holds no line break.
std::string PromptDuasLinhas(const std::string& prompt) {
    if (prompt.size() <= 16 || prompt.find_first_of("\r\n") != std::string::npos) return prompt;
    // Characters past the 32nd are dropped: a 40-character prompt shows 1 to 16, a line break,
    // then 17 to 32.
    return prompt.substr(0, 16) + "\r" + prompt.substr(16, 16);
}

bool PerguntaSimNaoHost(int32_t mensagem) {
    char resposta[2] = {};
    const int32_t r =
        ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, TextoMensagem(mensagem), resposta);
    // '0' is the yes of this dialogue, as in PerguntaHost. A failed or cancelled dialogue counts
    // as no, so the callers stop retrying.
    return r == COLETA_OK && resposta[0] == '0';
}

// Type 2: the card read through the PIN-pad hook table. 0 with the text read, or a code.
int32_t PerguntaCartao(const PerguntaServidor& q, std::vector<char>& resposta) {
    std::string mensagem = PromptDuasLinhas(q.prompt);
    for (;;) {
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(4630), nullptr);
        // Declared inside the loop, so a retry starts with new track buffers.
        BufferSigiloso<TAMANHO_TRILHA1_PINPAD> trilha1;
        BufferSigiloso<TAMANHO_TRILHA2_PINPAD> trilha2;
        const TabelaFuncoesPinPad& tabela = FuncoesPinPad();
        if (!tabela.LeCartao) return -43;
        int32_t r;
        {
            SemAbortoAoCancelar semAborto;
            r = tabela.LeCartao(mensagem.data(), trilha1.dados, trilha2.dados,
                                ConsultaInterrupcaoHost);
            // Runs as soon as the hook returns, still within the guard's scope and before r is
            // examined, so a pending abort comes ahead of the retry questions.
            LancaAbortoPendente();
        }
        if (r == kErroLeituraCartao) {
            if (PerguntaSimNaoHost(4617)) continue;
            // When the operator declines another try, the read's own code goes back and ends the
            // whole collection.
            return r;
        }
        if (r == kCancelaOperador) {
            EscreveMensagemPinPadTipo(TextoMensagem(4660));
            if (PerguntaSimNaoHost(4629)) continue;
            return r;
        }
        if (r != 0) return r;
        trilha1.dados[TAMANHO_TRILHA1_PINPAD - 1] = '\0';
        trilha2.dados[TAMANHO_TRILHA2_PINPAD - 1] = '\0';
        // Track 2 is preferred; track 1 serves only when track 2 came back empty.
        const char* lido = trilha2.dados[0] ? trilha2.dados : trilha1.dados;
        resposta.assign(lido, lido + std::strlen(lido) + 1);
        return 0;
    }
}

// Account number of the PIN block: the card data, else slots 353, 14, 109 (nullptr none).
bool ContaSenha(std::vector<char>& conta) {
    const char* trilha = ObtemCampo(7);
    if (trilha && *trilha) {
        std::string_view t(trilha);
        if (ObtemCodigoRede() == 96) {
            // Network 96 builds its account as "0000" plus at most 12 characters of the number,
            // leaving out the two just before '='. For "CMT:1234567890123456=" the '=' is at 16,
            // the end falls to 14 and is cut to 12, giving "0000123456789012". With '=' in the
            // first two positions only "0000" remains.
            if (t.substr(0, 4) == "CMT:") t.remove_prefix(4);
            const std::size_t igual = t.find('=');
            std::size_t fim =
                igual == std::string_view::npos ? t.size() : (igual >= 2 ? igual - 2 : 0);
            fim = std::min<std::size_t>(fim, 12);
            const std::string_view numero = t.substr(0, fim);
            conta.assign({'0', '0', '0', '0'});
            conta.insert(conta.end(), numero.begin(), numero.end());
        } else {
            // Other networks get the text of slot 7 unchanged, separators included.
            conta.assign(t.begin(), t.end());
        }
        conta.push_back('\0');
        return true;
    }
    // The order is the priority: slot 353, where PreparaSenhaCombustivel puts a swiped number,
    // comes before 14 and 109.
    for (int32_t campo : {353, 14, 109}) {
        const char* t = ObtemCampo(campo);
        if (t && *t) {
            conta.assign(t, t + std::strlen(t) + 1);
            return true;
        }
    }
    return false;
}

// Wipes the vector on every return path. It must be declared after the vector it refers to: locals
// are destroyed in reverse order, so the wipe happens while the storage still exists.
struct ApagaVetor {
    std::vector<char>& v;
    ~ApagaVetor() {
        if (!v.empty()) ApagaBufferSeguro(v.data(), v.size());
    }
};

// Type 1: a secret typed on the shared PIN pad. RET_PROXIMO with the answer, RET_PROXIMO
// with nothing when no account is known, or a code.
int32_t PerguntaSenhaPinPad(const PerguntaServidor& q, std::vector<char>& resposta) {
    std::vector<char> conta;
    ApagaVetor apagaConta{conta};
    // Checked before the PIN-pad type, so a missing account skips the question on any device
    // instead of failing with -43.
    if (!ContaSenha(conta)) return RET_PROXIMO;
    if (ObtemTipoPinPad() != PINPAD_COMPARTILHADO) return -43;
    BufferSigiloso<kBufferRespostaPinPad> bloco;
    BufferSigiloso<kTamanhoChavesConsulta + 1> chave;
    const EstadoConsultaCartao& consulta = ConsultaCartaoAtual();
    if (consulta.chavesPresentes) std::memcpy(chave.dados, consulta.chaves, kTamanhoChavesConsulta);
    // The answer buffer holds 18 characters: the lengths asked never pass them.
    const int32_t maximo = std::min<int32_t>(q.maximo, kBufferRespostaPinPad - 1);
    // Limited by the reduced maximum, so the range stays valid: a question asking for 20 to 30
    // becomes 18 to 18.
    const int32_t minimo = std::min<int32_t>(q.minimo, maximo);
    // The account goes to the read in the answer buffer, which receives the PIN block.
    CopiaTextoLimitado(bloco.dados, conta.data(), sizeof bloco.dados);
    std::string prompt = q.prompt;
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(366), nullptr);
    int32_t r;
    {
        SemAbortoAoCancelar semAborto;
        r = LeSenhaPinPadEx(chave.dados, conta.data(), bloco.dados, ConsultaInterrupcaoHost,
                            prompt.data(), minimo, maximo);
        LancaAbortoPendente();
    }
    // Done before the result is tested, so the message is removed after a failed read too.
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    // This read reports success as RET_PROXIMO, unlike the card hook, whose success is 0.
    if (r != RET_PROXIMO) return r;
    bloco.dados[kBufferRespostaPinPad - 1] = '\0';
    resposta.assign(bloco.dados, bloco.dados + std::strlen(bloco.dados) + 1);
    return RET_PROXIMO;
}

// Before a secret of the fuel-card sale: the card's key data when the consultation left
// none, and, with no card number in slots 7 and 14, the number of the card swiped for an
// earlier question as the PIN block's account (slot 353). 0, or the query's failure.
int32_t PreparaSenhaCombustivel() {
    if (ObtemCodigoFuncaoAtual() != 7) return 0;
    const char* trilha = ObtemCampo(7);
    const char* digitado = ObtemCampo(14);
    if ((!trilha || !*trilha) && (!digitado || !*digitado)) {
        // Relies on the first pass having stored its answers already. The first card answer that
        // yields digits is used.
        for (const RespostaPergunta& r : estado.respostas) {
            if (r.tipo() != PERGUNTA_CARTAO || !*r.texto()) continue;
            // Skips the start mark and a format letter, then takes up to 19 digits:
            // ";1234567890123456=" and "%B1234567890123456^" both give "1234567890123456". The
            // limit of 19 leaves room for the NUL in numero.
            std::string_view t(r.texto());
            if (t.substr(0, 1) == ";" || t.substr(0, 1) == "%") t.remove_prefix(1);
            if (!t.empty() && (t[0] == 'B' || t[0] == 'b')) t.remove_prefix(1);
            std::size_t fim = 0;
            while (fim < t.size() && fim < 19 && Digito(t[fim]))
                ++fim;
            // No digits at the start of this card text, so the next card answer is tried.
            if (fim == 0) continue;
            char numero[20];
            std::memcpy(numero, t.data(), fim);
            numero[fim] = '\0';
            const int32_t falha = ArmazenaCampo(353, numero);
            ApagaBufferSeguro(numero, sizeof numero);
            if (falha != 0) return -4;
            break;
        }
    }
    if (ConsultaCartaoAtual().chavesPresentes) return 0;
    return ConsultaChaveCombustivel();
}

// The questions to ask, in order: all, or those the filter names in its order.
std::vector<const PerguntaServidor*> Selecao(const int32_t* filtro) {
    // The entries point into estado.perguntas, so that list must not be rebuilt while the
    // selection is in use.
    std::vector<const PerguntaServidor*> s;
    if (!filtro) {
        for (const PerguntaServidor& q : estado.perguntas)
            s.push_back(&q);
        return s;
    }
    // A negative value ends the filter. Numbers without a question are skipped, and when several
    // questions share a number the first one is taken.
    for (const int32_t* f = filtro; *f >= 0; ++f)
        for (const PerguntaServidor& q : estado.perguntas)
            if (q.numero == *f) {
                s.push_back(&q);
                break;
            }
    return s;
}

// Appends a piece of a request field when it fits (room for its NUL kept).
struct Escrita {
    // Once a piece does not fit, cabe stays false and later pieces are ignored, so callers can
    // append freely and test it once at the end.
    char* destino;
    int32_t capacidade;
    int32_t usado = 0;
    bool cabe = true;
    void Acrescenta(std::string_view t) {
        if (!cabe) return;
        // With capacity 10 and 6 used, a piece of 3 fits (6 + 3 + 1 = 10) and one of 4 does not.
        // The sum is made in 64 bits so that a long piece cannot overflow it.
        if (usado + static_cast<int64_t>(t.size()) + 1 > capacidade) {
            cabe = false;
            return;
        }
        std::memcpy(destino + usado, t.data(), t.size());
        usado += static_cast<int32_t>(t.size());
    }
    void Termina() {
        if (!cabe || usado + 1 > capacidade) {
            cabe = false;
            return;
        }
        destino[usado++] = '\0';
    }
};

} // namespace

RespostaPergunta::RespostaPergunta(std::string codigo, const char* texto, uint16_t tipo)
    : codigo_(std::move(codigo)), tipo_(tipo) {
    // A null text is stored as an empty answer, NUL included.
    const char* t = texto ? texto : "";
    texto_.assign(t, t + std::strlen(t) + 1);
}
RespostaPergunta::~RespostaPergunta() {
    Apaga();
}
// The text buffer itself changes hands, so no second copy of the answer is left to wipe when a
// list of answers grows.
RespostaPergunta::RespostaPergunta(RespostaPergunta&& outra) noexcept
    : codigo_(std::move(outra.codigo_)), texto_(std::move(outra.texto_)), tipo_(outra.tipo_) {
    outra.texto_.clear();
}
RespostaPergunta& RespostaPergunta::operator=(RespostaPergunta&& outra) noexcept {
    if (this != &outra) {
        // The old text is wiped before the move replaces its buffer. The self-assignment test
        // matters here, since otherwise the object would wipe its own answer.
        Apaga();
        codigo_ = std::move(outra.codigo_);
        texto_ = std::move(outra.texto_);
        tipo_ = outra.tipo_;
        outra.texto_.clear();
    }
    return *this;
}
void RespostaPergunta::Apaga() {
    if (!texto_.empty()) ApagaBufferSeguro(texto_.data(), texto_.size());
    texto_.clear();
}

// Reads "code,prompt,type,min,max" groups, each preceded by "number," when numerado is set. The
// plain form ends a group at ';' and looks for the next "PERG:"; the list form adds a kind text
// and separates groups with '#'. "PERG:12,KM,0,1,6;" gives code "12", prompt "KM", type 0, minimum
// 1, maximum 6. An incomplete group ends the reading, but the questions before it are kept.
// Returns how many were read.
int32_t InterpretaPerguntasPERG(const char* texto, int32_t formaLista, int32_t numerado) {
    estado.perguntas.clear();
    if (!texto) return 0;
    std::string_view resto(texto);
    if (!numerado) {
        // Without numbers, everything up to the first ':' is taken as the prefix; a text with no
        // ':' holds no questions.
        const std::size_t doisPontos = resto.find(':');
        if (doisPontos == std::string_view::npos) return 0;
        resto.remove_prefix(doisPontos + 1);
    }
    while (!resto.empty()) {
        PerguntaServidor q;
        std::string_view numero, codigo, prompt, tipo, minimo, maximo;
        if (numerado) {
            if (!Ate(resto, ',', numero) || numero.empty()) break;
            q.numero = NumeroDe(numero);
        }
        if (!Ate(resto, ',', codigo) || !Ate(resto, ',', prompt) || !Ate(resto, ',', tipo) ||
            !Ate(resto, ',', minimo) || tipo.empty() || minimo.empty())
            break;
        char fim = '\0';
        if (formaLista) {
            if (!Ate(resto, ',', maximo) || maximo.empty()) break;
            q.tipoTexto = std::string(AtePrimeiro(resto, "#;", &fim));
        } else {
            maximo = AtePrimeiro(resto, ";", &fim);
            if (maximo.empty()) break;
        }
        q.codigo = std::string(codigo);
        q.prompt = std::string(prompt);
        q.tipo = static_cast<uint16_t>(NumeroDe(tipo));
        q.minimo = static_cast<uint16_t>(NumeroDe(minimo));
        q.maximo = static_cast<uint16_t>(NumeroDe(maximo));
        estado.perguntas.push_back(std::move(q));
        if (formaLista) {
            // A ';' or the end of the text closes the list form; only '#' announces another
            // question.
            if (fim != '#') break;
        } else {
            const std::size_t proxima = resto.find("PERG:");
            if (proxima == std::string_view::npos) break;
            // Skips the 5 characters of "PERG:", along with whatever stood between the ';' and it.
            resto.remove_prefix(proxima + 5);
        }
    }
    if (formaLista) {
        // Brings question 1025 to the front and keeps the others in order: A, B, 1025, C becomes
        // 1025, A, B, C. PerguntaHost accepts the all-at-once reply only for the first question,
        // so 1025 has to be it.
        auto primeira = std::find_if(
            estado.perguntas.begin(), estado.perguntas.end(),
            [](const PerguntaServidor& q) { return NumeroDe(q.codigo) == kCodigoRespostasHost; });
        if (primeira != estado.perguntas.end())
            std::rotate(estado.perguntas.begin(), primeira, primeira + 1);
    }
    return static_cast<int32_t>(estado.perguntas.size());
}

const std::vector<PerguntaServidor>& ListaPerguntasServidor() {
    return estado.perguntas;
}

// Returns 0 when the questions are done, RET_PROXIMO when the first answer of a repeated list is
// blank, or the code that stopped it. After a failure the answers gathered so far stay in
// estado.respostas.
int32_t ColetaPerguntas(int32_t formaLista, int32_t repetida, const int32_t* filtro) {
    estado.respostas.clear();
    if (estado.perguntas.empty()) return 0;
    const std::vector<const PerguntaServidor*> selecao = Selecao(filtro);
    bool primeira = true;
    for (const PerguntaServidor* q : selecao) {
        // Left for the second loop, once the card answers it may need are stored.
        if (q->tipo == PERGUNTA_SENHA_PINPAD) continue;
        // An unknown type stops the whole collection with -100 rather than being skipped.
        if (q->tipo > PERGUNTA_HOST && !RegraCodificada(q->tipo)) {
            TraceInteiro("ColetaPerguntas", "Regra desc", q->tipo);
            return -100;
        }
        std::vector<char> resposta;
        ApagaVetor apaga{resposta};
        if (q->tipo == PERGUNTA_CARTAO) {
            const int32_t r = PerguntaCartao(*q, resposta);
            if (r != 0) return r;
        } else {
            bool todas = false;
            const Resultado r =
                PerguntaHost(*q, formaLista != 0, repetida != 0, primeira, resposta, &todas);
            if (r != Resultado::Resposta) return Retorno(r);
            // One reply answered the whole list, so the remaining questions, secrets included, are
            // not asked.
            if (todas) return InterpretaRespostasHost(estado.respostas, resposta.data());
        }
        // Nothing has been stored yet at this point, so ending a repetition leaves no partial
        // list.
        if (repetida && primeira && (resposta.empty() || resposta[0] == '\0')) return RET_PROXIMO;
        primeira = false;
        estado.respostas.emplace_back(q->codigo, resposta.data(), q->tipo);
    }
    for (const PerguntaServidor* q : selecao) {
        if (q->tipo != PERGUNTA_SENHA_PINPAD) continue;
        if (const int32_t r = PreparaSenhaCombustivel(); r != 0) return r;
        std::vector<char> resposta;
        ApagaVetor apaga{resposta};
        const int32_t r = PerguntaSenhaPinPad(*q, resposta);
        if (r != RET_PROXIMO) return r;
        // The answer is empty when no account was known; the question then leaves no entry and the
        // loop goes on.
        if (!resposta.empty()) estado.respostas.emplace_back(q->codigo, resposta.data(), q->tipo);
    }
    return 0;
}

// Asks the whole list again and again, keeping one ListaRespostas per round, until the first
// question is left blank or the configured maximum is reached. An all-at-once reply counts as one
// round. With no questions loaded each round adds an empty list, which MontaDadosListaPerguntas
// leaves out.
int32_t ColetaPerguntasLista(PassoFluxo*) {
    const int32_t maximo = DiretivasColeta().MaximoRepeticoesPerguntas;
    const int32_t h = RecebeResultadoInteiro(kResultadoMaximoRepeticoes, maximo);
    if (h != 0) return h;
    estado.listas.clear();
    int32_t r = 0;
    while (static_cast<int32_t>(estado.listas.size()) < maximo) {
        r = ColetaPerguntas(1, 1, nullptr);
        if (r != 0) break;
        estado.listas.push_back(std::move(estado.respostas));
        // The move has emptied the list in practice; clearing it gives a known state before the
        // next round.
        estado.respostas.clear();
    }
    // 0 means the maximum was reached and RET_PROXIMO that the operator stopped: both move the
    // flow forward. After any other code the rounds already completed stay in estado.listas.
    if (r == 0 || r == RET_PROXIMO) return RET_PROXIMO;
    return r;
}

int32_t ExecutaPassoPerguntas(PassoFluxo*) {
    const int32_t r = ColetaPerguntas(0, 0, nullptr);
    return r == 0 ? RET_PROXIMO : r;
}

ListaRespostas& RespostasPerguntas() {
    return estado.respostas;
}
std::vector<ListaRespostas>& ListasRespostasPerguntas() {
    return estado.listas;
}

// Answers carry only the code, so the number is first matched to a question and its code to an
// answer. The pointer belongs to the stored answer and lasts only until the answers change;
// nullptr when there is no match.
const char* ObtemRespostaPergunta(int32_t numero) {
    for (const RespostaPergunta& r : estado.respostas)
        for (const PerguntaServidor& q : estado.perguntas)
            if (q.numero == numero && q.codigo == r.codigo()) return r.texto();
    return nullptr;
}

// Writes one NUL-terminated field per answer and returns the bytes used, NULs included: code "12",
// text "350", type 0 gives "PERG:12,350,0" and 14 bytes. Returns 0 with nothing to write and -1
// when a field does not fit, in which case earlier fields may already be in the buffer.
int32_t MontaDadosPerguntas(char* posicao, int32_t tamanho) {
    if (!posicao || estado.respostas.empty()) return 0;
    const bool rede41 = ObtemCodigoRede() == 41;
    int32_t escrito = 0;
    std::string livres;
    for (const RespostaPergunta& r : estado.respostas) {
        // On network 41 the rule-coded answers are gathered as "code,text;" pairs into a single
        // DADOS_LIVRES field, written after all the PERG fields and without their types.
        if (rede41 && RegraCodificada(r.tipo())) {
            livres.append(r.codigo()).append(",").append(r.texto()).append(";");
            continue;
        }
        Escrita e{posicao + escrito, tamanho - escrito};
        char tipo[8];
        std::snprintf(tipo, sizeof tipo, "%d", r.tipo());
        e.Acrescenta("PERG:");
        e.Acrescenta(r.codigo());
        e.Acrescenta(",");
        e.Acrescenta(r.texto());
        e.Acrescenta(",");
        e.Acrescenta(tipo);
        e.Termina();
        if (!e.cabe) {
            // livres holds copies of answers, so it is wiped on this early exit as well as after
            // use.
            ApagaBufferSeguro(livres.data(), livres.size());
            return -1;
        }
        escrito += e.usado;
    }
    if (!livres.empty()) {
        Escrita e{posicao + escrito, tamanho - escrito};
        e.Acrescenta("DADOS_LIVRES:");
        e.Acrescenta(livres);
        e.Termina();
        ApagaBufferSeguro(livres.data(), livres.size());
        if (!e.cabe) return -1;
        escrito += e.usado;
    }
    return escrito;
}

// Joins the rounds into one field: two rounds give "LPERG:1025,A#1026,B;LPERG:1025,C" and a NUL.
// The count returned includes that NUL, or is -1 when the text does not fit.
int32_t MontaDadosListaPerguntas(char* posicao, int32_t tamanho) {
    if (!posicao || estado.listas.empty()) return 0;
    Escrita e{posicao, tamanho};
    for (const ListaRespostas& lista : estado.listas) {
        bool primeira = true;
        for (const RespostaPergunta& r : lista) {
            // Blank answers are left out. primeira follows the first answer written, not the first
            // in the list, so the prefix stays right, and a round with nothing to write adds no
            // ';'.
            if (r.codigo().empty() || !*r.texto()) continue;
            e.Acrescenta(primeira ? "LPERG:" : "#");
            e.Acrescenta(r.codigo());
            e.Acrescenta(",");
            e.Acrescenta(r.texto());
            primeira = false;
        }
        if (!primeira) e.Acrescenta(";");
    }
    if (!e.cabe) return -1;
    if (e.usado == 0) return 0;
    // The last ';' becomes the field's NUL.
    posicao[e.usado - 1] = '\0';
    return e.usado;
}

// Checks the characters only. An empty text gives 1, so a blank mandatory date has to be caught by
// the earlier test in PerguntaHost; null gives 0.
int32_t ValidaDataResposta(const char* texto) {
    if (!texto) return 0;
    for (; *texto; ++texto)
        if (!Digito(*texto) && *texto != '/' && *texto != '-') return 0;
    return 1;
}

int32_t InterpretaRespostasHost(ListaRespostas& respostas, const char* texto) {
    if (!texto) return -20;
    // An empty reply ends the repetition, since ColetaPerguntasLista takes RET_PROXIMO as the
    // operator's stop.
    if (!*texto) return RET_PROXIMO;
    struct Fixa {
        const char* codigo;
        std::size_t maximo;
    };
    // The reply carries no codes: the order of this table assigns each piece, and maximo cuts it.
    // "A;B;C" fills 1025, 1026 and 1027, and the later codes get no entry. An empty piece between
    // two separators is stored as a blank answer.
    static constexpr Fixa kFixas[] = {{"1025", 128}, {"1026", 13}, {"1027", 3},
                                      {"1028", 12},  {"1046", 3},  {"4013", 1}};
    std::string_view resto(texto);
    for (const Fixa& f : kFixas) {
        if (resto.empty()) break;
        char fim = '\0';
        std::string valor(AtePrimeiro(resto, ";", &fim).substr(0, f.maximo));
        // Here "1" means yes, while in the yes/no dialogue of PerguntaHost it is "0".
        if (std::strcmp(f.codigo, "4013") == 0) valor = valor == "1" ? "S" : "N";
        respostas.emplace_back(f.codigo, valor.c_str(), PERGUNTA_CAMPO);
        ApagaBufferSeguro(valor.data(), valor.size());
        if (!fim) break;
    }
    return 0;
}

// A rule for a field type already present replaces the old one, so there is at most one per type
// and RegraDoCampo's first match is the only one.
void DefineRegraCampoPergunta(const RegraCampoPergunta& regra) {
    for (RegraCampoPergunta& r : estado.regras)
        if (r.tipoCampo == regra.tipoCampo) {
            r = regra;
            return;
        }
    estado.regras.push_back(regra);
}

void LimpaRegrasCampoPergunta() {
    estado.regras.clear();
}

// The field rules go too, so they must be defined again before further questions can use them.
void LiberaPerguntasServidor() {
    estado.perguntas.clear();
    estado.respostas.clear();
    estado.listas.clear();
    estado.regras.clear();
}
