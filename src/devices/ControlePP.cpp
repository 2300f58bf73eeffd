/*
 * Checks with the server, through service 901, that the PIN pad in use is the accepted one.
 * VerificaIdentidadePinPad first reports a pending error, then reads the identity, registers it
 * when it differs from the accepted one and reads it again to compare; the server may demand an
 * authoriser's code and password on the way. For these checks 1 lets the operation go on and 0
 * refuses it. Identity, refusal and flags live in one static state, and the pending error is also
 * kept in a stored record. InicializaControlePP must run first, as it resets the state and loads
 * that record.
 */
#include "devices/ControlePP.h"

#include "CliNavro.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "foundation/BytesLE.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/NumerosDatas.h"
#include "foundation/biblsalvadados.h"
#include "security/Md5.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kTag = "CPP";

// Sub-functions of service 901.
constexpr int32_t kTrocaSenha = 1;
constexpr int32_t kRegistraIdentidade = 2;
constexpr int32_t kSenhaRegistro = 3;
constexpr int32_t kStatus = 4;
constexpr int32_t kConfirmaPendencia = 5;

// The server's answers.
constexpr int32_t kAceito = 0;
constexpr int32_t kPedeDeNovo = 241;
constexpr int32_t kPedeSenha = 242;
constexpr int32_t kRecusado = 243;

// Also the result when no sender is set or the request does not fit, so both are handled like a
// lost reply.
constexpr int32_t kSemResposta = -1;
constexpr int32_t kRodadasVerificacao = 3;

constexpr int32_t kCampoSenha = 253;
constexpr int32_t kCampoNovaSenha = 254;
constexpr int32_t kCampoAutorizador = 256;
constexpr int32_t kMensagemCodigoAutorizador = 286;
constexpr int32_t kMensagemSenhaAutorizador = 4685;
constexpr int32_t kMensagemSenhaAutorizadorPinPad = 4681;
constexpr int32_t kAbandona = -12;
constexpr int32_t kInterrompido = -135;
constexpr int32_t kCancelado = -1;

// Record 1C, field by field.
constexpr std::size_t kPosPendente = 0;
// These offsets are the stored layout: changing one makes records already written unreadable.
// Numbers are little-endian and each text field includes its terminator.
constexpr std::size_t kPosSubfuncao = 4;
constexpr std::size_t kPosDados = 8;
constexpr std::size_t kTamDados = 101;
constexpr std::size_t kPosConfirmacao1 = 109;
constexpr std::size_t kPosConfirmacao2 = 622;
constexpr std::size_t kTamConfirmacao = 513;
constexpr std::size_t kPosData = 1135;
constexpr std::size_t kTamData = 9;
constexpr std::size_t kPosHora = 1144;
constexpr std::size_t kTamHora = 7;
// Byte 1150 is also the last byte of the time field, its terminator. The error code must therefore
// be written after the time, and LeTexto puts the time's terminator back when reading.
constexpr std::size_t kPosErro = 1150;
constexpr std::size_t kTamErro = 3;

struct Registro {
    int32_t pendente = 0;
    int32_t subfuncao = 0;
    char dados[kTamDados] = {};
    char confirmacao1[kTamConfirmacao] = {};
    char confirmacao2[kTamConfirmacao] = {};
    char data[kTamData] = {};
    char hora[kTamHora] = {};
    char erro[kTamErro] = {};
};

// identidade is the identity the server accepted, empty when there is none. recusado makes a
// refusal stick until one of the restart functions clears it, and novaVerificacao waits for
// ReiniciaControlePP to act on it.
struct Estado {
    int32_t ativo = 0;
    int32_t novaVerificacao = 0;
    int32_t recusado = 0;
    int32_t emVerificacao = 0;
    char identidade[kTamanhoIdentidadePinPad + 1] = {};
    Registro registro;
};
Estado estado;
ServicosControlePP servicos;

// The field is zeroed whole and at most n - 1 bytes copied, so a long text is cut and no earlier
// content stays behind it.
void EscreveTexto(uint8_t* p, std::size_t n, const char* texto) {
    std::memset(p, 0, n);
    const std::size_t k = strnlen(texto, n - 1);
    std::memcpy(p, texto, k);
}
void LeTexto(char* destino, const uint8_t* p, std::size_t n) {
    std::memcpy(destino, p, n);
    destino[n - 1] = '\0';
}

// A failed write is only traced: the record in memory stays valid for this run, but would not
// survive a restart.
void GravaRegistro() {
    uint8_t b[kTamanhoControlePinPad] = {};
    const Registro& r = estado.registro;
    EscreveU32LE(b + kPosPendente, static_cast<uint32_t>(r.pendente));
    EscreveU32LE(b + kPosSubfuncao, static_cast<uint32_t>(r.subfuncao));
    EscreveTexto(b + kPosDados, kTamDados, r.dados);
    EscreveTexto(b + kPosConfirmacao1, kTamConfirmacao, r.confirmacao1);
    EscreveTexto(b + kPosConfirmacao2, kTamConfirmacao, r.confirmacao2);
    EscreveTexto(b + kPosData, kTamData, r.data);
    EscreveTexto(b + kPosHora, kTamHora, r.hora);
    EscreveTexto(b + kPosErro, kTamErro, r.erro);
    if (GravaControlePinPad(b) != kTamanhoControlePinPad) TraceTexto(kTag, "Grava", "falhou");
}

// A record missing or of another size leaves the fields empty, with nothing pending and no date.
void LeRegistro() {
    uint8_t b[kTamanhoControlePinPad] = {};
    estado.registro = Registro{};
    if (LeControlePinPad(b) != kTamanhoControlePinPad) return;
    Registro& r = estado.registro;
    r.pendente = static_cast<int32_t>(LeU32LE(b + kPosPendente));
    r.subfuncao = static_cast<int32_t>(LeU32LE(b + kPosSubfuncao));
    LeTexto(r.dados, b + kPosDados, kTamDados);
    LeTexto(r.confirmacao1, b + kPosConfirmacao1, kTamConfirmacao);
    LeTexto(r.confirmacao2, b + kPosConfirmacao2, kTamConfirmacao);
    LeTexto(r.data, b + kPosData, kTamData);
    LeTexto(r.hora, b + kPosHora, kTamHora);
    LeTexto(r.erro, b + kPosErro, kTamErro);
}

// The record cleared but for its installation date and time.
void LimpaRegistro() {
    Registro r;
    std::memcpy(r.data, estado.registro.data, sizeof r.data);
    std::memcpy(r.hora, estado.registro.hora, sizeof r.hora);
    estado.registro = r;
    GravaRegistro();
}

// Makes an operation pending, to be reported by the next verification. The recorded error is "GP",
// "TO" or, for another tipo, the low byte of codigo in hexadecimal: 31 gives "1F". All but "GP"
// also ask for a new verification. A null dado or a zero codigoDado keeps the value already in the
// record.
void RegistraErroControlePP(int32_t codigoDado, const char* dado, const char* tipo,
                            int32_t codigo) {
    Registro& r = estado.registro;
    r.pendente = 1;
    if (dado) CopiaTextoLimitado(r.dados, dado, sizeof r.dados);
    if (codigoDado != 0) r.subfuncao = codigoDado;
    if (std::strcmp(tipo, "GP") == 0) {
        CopiaTextoLimitado(r.erro, "GP", sizeof r.erro);
    } else {
        if (std::strcmp(tipo, "TO") == 0)
            CopiaTextoLimitado(r.erro, "TO", sizeof r.erro);
        else
            std::snprintf(r.erro, sizeof r.erro, "%02X", static_cast<unsigned>(codigo) & 0xFF);
        SolicitaNovaVerificacaoPinPad();
    }
    TraceTexto(kTag, "Erro", r.erro);
    GravaRegistro();
}

// Writes NUL-terminated fields into a request of at most 512 bytes.
struct Campos {
    char b[512] = {};
    int32_t n = 0;
    bool cabe = true;
    void Poe(const char* texto) {
        const auto k = static_cast<int32_t>(std::strlen(texto));
        // A field that does not fit is left out and cabe stays false, which keeps the whole
        // request from being sent incomplete.
        if (n + k + 1 > static_cast<int32_t>(sizeof b)) {
            cabe = false;
            return;
        }
        std::memcpy(b + n, texto, static_cast<std::size_t>(k) + 1);
        n += k + 1;
    }
    Campos() = default;
    Campos(const Campos&) = delete;
    Campos& operator=(const Campos&) = delete;
    // The request may carry the authoriser's code and password fields, so it is wiped on every way
    // out.
    ~Campos() { ApagaBufferSeguro(b, sizeof b); }
};

struct Resposta {
    int32_t codigo = 0;
    char texto[512 + 1] = {};
};

// One service 901 exchange. 1 with a reply (the record cleared), 0 without (recorded as
// "TO", but for the confirmation of a pending operation).
int32_t EnviaServicoControlePP(int32_t subfuncao, int32_t codigoDado, const char* dado,
                               const char* const (&textos)[6], Resposta& resposta) {
    Campos c;
    char sub[12];
    std::snprintf(sub, sizeof sub, "%02d", static_cast<int>(subfuncao));
    c.Poe(sub);
    c.Poe("14");
    c.Poe("");
    c.Poe(estado.registro.data);
    // The first three texts go before the data field and the last three after it. A null text is
    // left out altogether, while an empty one still takes its place as an empty field.
    for (int i = 0; i < 3; ++i)
        if (textos[i]) c.Poe(textos[i]);
    if (dado && codigoDado != 0) {
        if (!dado[0]) {
            c.Poe("");
        } else {
            char campo[kTamDados + 16];
            // The data goes out as 1, its code, 00, a colon and the text: code 2 with "ABC" gives
            // "1200:ABC".
            std::snprintf(campo, sizeof campo, "%d%d%02d:%s", 1, static_cast<int>(codigoDado), 0,
                          dado);
            c.Poe(campo);
        }
    }
    for (int i = 3; i < 6; ++i)
        if (textos[i]) c.Poe(textos[i]);
    int32_t r = kSemResposta;
    if (!c.cabe) {
        TraceInteiro(kTag, "RequisicaoExcedida", subfuncao);
    } else if (servicos.envia) {
        r = servicos.envia(c.b, c.n, &resposta.codigo, resposta.texto, sizeof resposta.texto);
    }
    TraceInteiro(kTag, "Servico", subfuncao);
    if (r == 0) {
        TraceInteiro(kTag, "Codigo", resposta.codigo);
        // A reply of any code clears the pending record, so callers that meet an unexpected code
        // must record their error after this call, and copy beforehand what they still need from
        // the record.
        LimpaRegistro();
        return 1;
    }
    // A lost confirmation records nothing, which leaves the original pending error in place for
    // the next attempt.
    if (subfuncao != kConfirmaPendencia) RegistraErroControlePP(codigoDado, dado, "TO", 0);
    return 0;
}

const char* CampoOuVazio(int32_t campo) {
    const char* t = ObtemCampo(campo);
    return t ? t : "";
}

void MostraTexto(const Resposta& resposta, int32_t comando) {
    if (resposta.texto[0]) ColetaCampo(comando, -1, 0, 0, resposta.texto, nullptr);
}

// While the control works, the opens it causes check nothing; restored however it ends
// (an operator's cancel may abort the running function).
struct EmVerificacao {
    // Read before the constructor body sets the mark. Guards nest, as LeIdentidade runs inside a
    // verification, and the inner one must give back 1 instead of 0.
    int32_t antes = estado.emVerificacao;
    EmVerificacao() { estado.emVerificacao = 1; }
    ~EmVerificacao() { estado.emVerificacao = antes; }
    EmVerificacao(const EmVerificacao&) = delete;
    EmVerificacao& operator=(const EmVerificacao&) = delete;
};

void LeIdentidade(char (&identidade)[kTamanhoIdentidadePinPad + 1], char (&status)[3]) {
    const EmVerificacao guarda;
    ObtemIdentidadePinPad(identidade, status);
}

// Declared ahead because the two call each other: a reported status may lead to the password loop,
// and a failed password read is reported as a status.
int32_t LacoSenhaAutorizador(int32_t codigoDado, const char* identidade);

// Sub-function 4: the PIN pad's status reported.
int32_t ReportaStatus(int32_t codigoDado, const char* status, const char* identidade) {
    // Without a reply, or with an unknown code, the operation goes on and the error stays pending;
    // only a refusal, here or in the password loop, gives 0.
    Resposta resposta;
    const char* const textos[6] = {};
    if (!EnviaServicoControlePP(kStatus, codigoDado, status, textos, resposta)) return 1;
    MostraTexto(resposta, CMD_MENSAGEM_ESPERA);
    switch (resposta.codigo) {
    case kAceito:
        return 1;
    case kPedeSenha:
        return LacoSenhaAutorizador(codigoDado, identidade);
    case kRecusado:
        return 0;
    default:
        RegistraErroControlePP(codigoDado, status, "", resposta.codigo);
        return 1;
    }
}

// Asks for the authoriser's code and password until the server accepts, refuses or does not
// answer. Acceptance stores identidade as the accepted one; an unknown code or a missing reply
// lets the operation go on with the error pending.
int32_t LacoSenhaAutorizador(int32_t codigoDado, const char* identidade) {
    for (;;) {
        TextoApagado<8 + 1> codigo;
        const int32_t h = ColetaCampo(CMD_COLETA_CAMPO, -1, 1, 8,
                                      TextoMensagem(kMensagemCodigoAutorizador), codigo.t);
        if (h == kAbandona) return 1;
        // An interrupt is a cancel the operator cannot take back here.
        if (h == kInterrompido) return 0;
        if (h == kCancelado) {
            if (!servicos.confirmaCancelamento || servicos.confirmaCancelamento() != 1) return 0;
            continue;
        }
        if (h != 0 || !codigo.t[0]) continue;
        char status[3] = {};
        int32_t r;
        do {
            r = LeSenhaRegistroPinPad(kCampoSenha, codigo.t, kMensagemSenhaAutorizador,
                                      kMensagemSenhaAutorizadorPinPad, status);
        } while (r == SENHA_LER_DE_NOVO);
        // The status reported is the PIN pad's own when it gave one, otherwise the read's result
        // as a decimal number, as when the operator's message failed before the PIN pad was used.
        if (r != SENHA_LIDA) {
            char texto[16];
            std::snprintf(texto, sizeof texto, "%d", static_cast<int>(r));
            return ReportaStatus(3, status[0] ? status : texto, identidade);
        }
        Resposta resposta;
        const char* const textos[6] = {codigo.t, nullptr, CampoOuVazio(kCampoSenha)};
        const int32_t veio = EnviaServicoControlePP(kSenhaRegistro, codigoDado, identidade, textos,
                                                    resposta);
        if (!veio) return 1;
        MostraTexto(resposta, CMD_MENSAGEM_ESPERA);
        switch (resposta.codigo) {
        case kAceito:
            CopiaTextoLimitado(estado.identidade, identidade, sizeof estado.identidade);
            return 1;
        // The whole loop starts again, with the code as well as the password asked anew.
        case kPedeDeNovo:
            continue;
        case kRecusado:
            return 0;
        default:
            RegistraErroControlePP(codigoDado, identidade, "", resposta.codigo);
            return 1;
        }
    }
}

// Sub-function 2.
int32_t RegistraIdentidadePinPad(const char* identidade) {
    Resposta resposta;
    const char* const textos[6] = {};
    if (!EnviaServicoControlePP(kRegistraIdentidade, kRegistraIdentidade, identidade, textos,
                                resposta))
        return 1;
    MostraTexto(resposta, CMD_MENSAGEM_OPERADOR);
    switch (resposta.codigo) {
    case kAceito:
        CopiaTextoLimitado(estado.identidade, identidade, sizeof estado.identidade);
        return 1;
    case kPedeSenha:
        // Forgotten before the password is asked, so that a loop ended without acceptance does not
        // leave an older identity in force.
        estado.identidade[0] = '\0';
        return LacoSenhaAutorizador(kRegistraIdentidade, identidade);
    case kRecusado:
        return 0;
    default:
        RegistraErroControlePP(kRegistraIdentidade, identidade, "", resposta.codigo);
        return 1;
    }
}

// Sub-function 5: the pending operation reported. 1 confirmed.
int32_t ConfirmaPendenciaPinPad() {
    Registro& r = estado.registro;
    // Copied because a reply clears the record while both are still needed: dados goes back into
    // it if the server answers with an unexpected code. The confirmation texts need no copy, as
    // they are already in the request by then.
    char dados[kTamDados], erro[kTamErro];
    std::memcpy(dados, r.dados, sizeof dados);
    std::memcpy(erro, r.erro, sizeof erro);
    const int32_t subfuncao = r.subfuncao;
    Resposta resposta;
    const char* const textos[6] = {nullptr, nullptr, nullptr, erro, r.confirmacao1, r.confirmacao2};
    if (!EnviaServicoControlePP(kConfirmaPendencia, subfuncao, dados, textos, resposta)) return 0;
    if (resposta.codigo == kAceito) return 1;
    RegistraErroControlePP(subfuncao, dados, "", resposta.codigo);
    return 0;
}

// A pending error comes first, and while it cannot be confirmed the operation goes on without
// reading the identity. A registered identity is read a second time; if it differs, the mismatch
// is recorded as "GP", the next round reports it and starts over, for at most three rounds.
int32_t Verifica() {
    for (int32_t rodada = 0; rodada < kRodadasVerificacao; ++rodada) {
        if (estado.registro.pendente && !ConfirmaPendenciaPinPad()) return 1;
        char identidade[kTamanhoIdentidadePinPad + 1] = {};
        char status[3] = {};
        LeIdentidade(identidade, status);
        if (std::strcmp(status, "00") != 0) return ReportaStatus(1, status, identidade);
        // The identity already accepted needs no exchange with the server.
        if (estado.identidade[0] && std::strcmp(identidade, estado.identidade) == 0) return 1;
        if (!RegistraIdentidadePinPad(identidade)) return 0;
        if (ConfereIdentidadePinPad(identidade)) return 1;
    }
    // An identity that reads differently at every round: refused for this call.
    TraceTexto(kTag, "Identidade", "instavel");
    return 0;
}

} // namespace

void DefineServicosControlePP(const ServicosControlePP& s) {
    servicos = s;
}

// The installation date and time are taken only when the record has none. LimpaRegistro carries
// them along, so the date sent in each request stays that of the first run.
void InicializaControlePP() {
    // Off until the server's opening exchange switches it on.
    estado = Estado{};
    LeRegistro();
    if (!estado.registro.data[0]) {
        ObtemDataHoraAtual(nullptr, estado.registro.data, estado.registro.hora);
        GravaRegistro();
    }
}

// Only the first character counts: '0' switches the control off and any other on. A null text or a
// tamanho of 0 or less switches it off.
void DefineControlePPHabilitado(const char* texto, int32_t tamanho) {
    estado.ativo = texto && tamanho > 0 && texto[0] != '0' ? 1 : 0;
    TraceInteiro(kTag, "Ativo", estado.ativo);
}

int32_t ControlePinPadAtivo() {
    return estado.ativo;
}
void DefineControlePinPadAtivo(int32_t ativo) {
    estado.ativo = ativo;
}
void SolicitaNovaVerificacaoPinPad() {
    estado.novaVerificacao = 1;
}
int32_t ObtemNovaVerificacaoPinPad() {
    return estado.novaVerificacao;
}

// Lifts the refusal, and drops the accepted identity only if a new verification was requested. A
// request made during a verification thus takes effect after the next call here, when the identity
// has to be registered again.
void ReiniciaControlePP() {
    estado.recusado = 0;
    if (estado.novaVerificacao) {
        estado.novaVerificacao = 0;
        estado.identidade[0] = '\0';
    }
}

void ReiniciaVerificacaoIdentidadePP() {
    estado.recusado = 0;
}

int32_t ControlePPEmVerificacao() {
    return estado.emVerificacao;
}

int32_t VerificaIdentidadePinPad() {
    if (!estado.ativo) return 1;
    // A refusal is remembered, so repeated calls do not bother the operator or the server again
    // until a restart function clears it.
    if (estado.recusado) return 0;
    int32_t r;
    {
        const EmVerificacao guarda;
        r = Verifica();
    }
    if (r == 0) estado.recusado = 1;
    TraceInteiro(kTag, "Verifica", r);
    return r;
}

// An empty identidade means the accepted one, and with neither there is nothing to compare, so the
// answer is 1. A match needs status "00" as well as equal texts; otherwise the accepted identity
// is dropped and a "GP" error becomes pending.
int32_t ConfereIdentidadePinPad(const char* identidade) {
    if (!estado.ativo) return 1;
    const char* esperada = identidade && identidade[0] ? identidade : estado.identidade;
    if (!esperada[0]) return 1;
    char referencia[kTamanhoIdentidadePinPad + 1];
    CopiaTextoLimitado(referencia, esperada, sizeof referencia);
    char lida[kTamanhoIdentidadePinPad + 1] = {};
    char status[3] = {};
    LeIdentidade(lida, status);
    if (std::strcmp(status, "00") == 0 && std::strcmp(lida, referencia) == 0) return 1;
    estado.identidade[0] = '\0';
    RegistraErroControlePP(kRegistraIdentidade, lida, "GP", 0);
    return 0;
}

int32_t ConfirmaPendenciaControlePP(const char* texto) {
    if (!estado.ativo || !estado.registro.pendente) return 0;
    Registro& r = estado.registro;
    // The first text fills confirmacao1 and later ones replace confirmacao2. An empty first text
    // leaves confirmacao1 free for the next call.
    char* destino = r.confirmacao1[0] ? r.confirmacao2 : r.confirmacao1;
    const char* t = texto ? texto : "";
    // Only the part before the first '|' is kept, at most 512 bytes: "ABC|DEF" stores "ABC".
    const char* barra = std::strchr(t, '|');
    std::size_t n = barra ? static_cast<std::size_t>(barra - t) : std::strlen(t);
    if (n >= kTamConfirmacao) n = kTamConfirmacao - 1;
    std::memcpy(destino, t, n);
    destino[n] = '\0';
    // Stored before sending, so that the text is still there if no reply comes.
    GravaRegistro();
    return ConfirmaPendenciaPinPad();
}

// saida needs 19 bytes: the two digits, 16 hexadecimal characters and the terminator. Only the
// first 8 characters of the code count, and "AB12" gives the same block as "ab12".
void MontaBlocoChaveRegistro(const char* codigoAutorizador, char* saida) {
    // The registration key is shared with the server: MD5 of the lower-cased authoriser
    // code, its bytes 4 to 11, after the key kind "50".
    TextoApagado<8 + 1> minusculo;
    CopiaTextoLimitado(minusculo.t, codigoAutorizador ? codigoAutorizador : "",
                       sizeof minusculo.t);
    for (char* c = minusculo.t; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    uint8_t digest[MD5_TAMANHO_DIGEST];
    Md5Calcula(minusculo.t, std::strlen(minusculo.t), digest);
    saida[0] = '5';
    saida[1] = '0';
    BytesParaHex(saida + 2, digest + 3, 8);
    saida[18] = '\0';
    ApagaBufferSeguro(digest, sizeof digest);
}

int32_t LeSenhaRegistroPinPad(int32_t campo, const char* codigoAutorizador,
                              int32_t mensagemOperador, int32_t mensagemPinPad, char* status) {
    TextoApagado<52 + 1> chave;
    MontaBlocoChaveRegistro(codigoAutorizador, chave.t);
    // The operator's message must succeed before the PIN pad is used; its code is returned as it
    // came, with status left untouched.
    const int32_t h =
        ColetaCampo(CMD_MENSAGEM_OPERADOR, MSG_ID_SENHA, 0, 0, TextoMensagem(mensagemOperador), nullptr);
    if (h != 0) return h;
    TextoApagado<TAMANHO_BLOCO_SENHA_PP> bloco;
    const int32_t r = LeSenhaPPCompEx(chave.t, nullptr, "0000000000000000", bloco.t, nullptr,
                                      TextoMensagem(mensagemPinPad), 1, 0, 4, 8, status, 0, 0, 0);
    if (r != SENHA_LIDA) return r;
    // Only the first 16 characters of the block are stored in the field, from which the request
    // later takes them.
    bloco.t[16] = '\0';
    return ArmazenaCampo(campo, bloco.t) == 0 ? SENHA_LIDA : -4;
}

// No data field goes with this request, only the three collected fields, empty when not collected.
// Gives 0 accepted, -5 without a reply, 0x4A0A when the server asks again and -40 for any other
// code.
int32_t ConsultaPinPadServidor() {
    Resposta resposta;
    const char* const textos[6] = {CampoOuVazio(kCampoAutorizador), CampoOuVazio(kCampoNovaSenha),
                                   CampoOuVazio(kCampoSenha)};
    if (!EnviaServicoControlePP(kTrocaSenha, 0, nullptr, textos, resposta)) return -5;
    MostraTexto(resposta, CMD_MENSAGEM_ESPERA);
    if (resposta.codigo == kAceito) return 0;
    if (resposta.codigo == kPedeDeNovo) return 0x4A0A;
    return -40;
}
