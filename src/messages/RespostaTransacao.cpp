#include "messages/RespostaTransacao.h"

#include "session/Modulos.h"
#include "session/OperacoesModulos.h"

#include "CliNavro.h"
#include "PlatRelogio.h"
#include "session/TabelaFuncoesPinPad.h"
#include "session/ArmazemCampos.h"
#include "messages/CartaoCapturado.h"
#include "session/Configuracao.h"
#include "session/ContextoChamada.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "session/EstadoPersistente.h"
#include "session/Ajustes.h"
#include "session/ParametrosAdicionais.h"
#include "session/PontoAborto.h"
#include "messages/RetornoResultados.h"
#include "foundation/FuncoesHash.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/biblsalvadados.h"
#include "foundation/rotaux.h"
#include "messages/Comprovante.h"
#include "messages/Comunicacao.h"
#include "messages/Conexao.h"
#include "messages/ConsultaCartao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/MensagemResposta.h"
#include "messages/NovaFormaPagamento.h"
#include "messages/PassosRequisicao.h"
#include "messages/Pendente.h"
#include "messages/ServicoNavro.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// ---- Buffer sizes of one call (terminating NUL included) ----
constexpr int32_t kTamPinPad = 33;
constexpr int32_t kTamConfirmacao = kTamanhoDadosConfirmacao + 1;
constexpr int32_t kTamCliente = 132;
constexpr int32_t kTamOperador = 257;
constexpr int32_t kLimiteOperador = 255;
constexpr int32_t kTamNsuBanrisul = 18;
constexpr int32_t kTamH = 86;
constexpr int32_t kTamh = 66;
constexpr int32_t kTamExtra = 88;
constexpr int32_t kTamQuantia = 40;
constexpr int32_t kTamRede93 = 176;
constexpr int32_t kTamRede174 = 63;
constexpr int32_t kTam242 = 357;
constexpr int32_t kTamOperadorFinal = 356;

// ---- Field slots ----
constexpr int32_t kCampoValor = 0;
constexpr int32_t kCampoSaque = 2;
constexpr int32_t kCampoCheque = 3;
constexpr int32_t kCampoDocumento = 5;
constexpr int32_t kCampoTrilha2 = 7;
constexpr int32_t kCampoCartaoDigitado = 14;
constexpr int32_t kCampoData = 26;
constexpr int32_t kCampoValor146 = 28;
constexpr int32_t kCampoCisa = 62;
constexpr int32_t kMsgAtualizacaoCartao = 25;

// The smart-card client's write, installed from above.
struct ServicosCisa {
    int32_t (*gravaCartao)(const char* dadosHex) = nullptr;
};
ServicosCisa servicosCisa;

constexpr int32_t kCampoAutorizacao = 63;
constexpr int32_t kCampo92 = 92;
constexpr int32_t kCampoCodigo127 = 127;
constexpr int32_t kCampoCodigo131 = 131;
constexpr int32_t kCampoFatura = 359;

// ---- Messages ----
constexpr int32_t kMsgSupervisor = 18;
constexpr int32_t kMsgSaldoPagar = 137;
constexpr int32_t kMsgSaldoInsuficiente = 138;
constexpr int32_t kMsgRS = 107;
constexpr int32_t kMsgUtilizaSaldo = 166;
constexpr int32_t kMsgVerificacaoSaldo = 176;
constexpr int32_t kMsgSaldo = 184;
constexpr int32_t kMsgValor = 190;
constexpr int32_t kMsgValorDiferente = 248;
constexpr int32_t kMsgPagamentoParcial = 283;
constexpr int32_t kMsgSomenteCompra = 284;
constexpr int32_t kMsgSaqueParcial = 285;
constexpr int32_t kMsgConfirmacaoCliente = 4614;

constexpr int32_t kRespostaMemoria = -4;

// ---- Process-wide state ----
struct EstadoGlobal {
    IndicadoresRespostaTransacao indicadores{};
    char textoDisplay[kTamanhoTextoDisplay] = {};
    int32_t displayRecebido = 0;
    TabelaHash* tipoPagamento = nullptr;
};
EstadoGlobal global;

// ---- Working state of one call ----
struct Contexto {
    int32_t requisicao = 0;
    int32_t rede = -1;
    int32_t erro = 0; // -4 once an allocation failed
    char pinPad[kTamPinPad] = {};
    char confirmacao[kTamConfirmacao] = {};
    bool temConfirmacao = false;
    bool zVeio = false;
    char cliente[kTamCliente] = {};
    char operador[kTamOperador] = {};
    char nsuBanrisul[kTamNsuBanrisul] = {};
    bool nVeio = false;
    char h[kTamH] = {};
    bool hVeio = false;
    char hMin[kTamh] = {};
    int32_t tipoHMin = 0;
    char extra[kTamExtra] = {};
    bool kVeio = false;
    int64_t quantia = -1;       // 'S', 'A' "03"
    int64_t saldo = -1;         // 's'
    int64_t saldo2 = -1;
    int64_t valorAprovado = -1; // "010"
    int64_t valorPagar = -1;    // "039"
    uint8_t rede93[kTamRede93] = {};
    int32_t tamanho93 = 0;
    bool veio93 = false;
    uint8_t rede174[kTamRede174] = {};
    int32_t tamanho174 = 0;
    bool veio174 = false;
    char dados242[kTam242] = {};
    bool veio242 = false;
    char codigo1107[15] = {};
    char codigo1108[15] = {};
    char codigo011[13] = {};
    bool veio011 = false;
    char texto016[100] = {};
    bool veio016 = false;
    bool desvia = false;
    bool cisa = false;
    bool aut112 = false;
    char codigoAut112[13] = {};
    char flagAut112 = 0;
};

// Copies at most tamanho - 1 bytes (up to a NUL) and terminates.
void Copia(char* destino, int32_t tamanho, const uint8_t* dados, int32_t n) {
    int32_t k = 0;
    for (; k < n && k < tamanho - 1 && dados[k] != 0; ++k)
        destino[k] = static_cast<char>(dados[k]);
    destino[k] = '\0';
}

int32_t Comprimento(const char* texto) {
    return static_cast<int32_t>(std::strlen(texto));
}

// Decimal value of at most kTamQuantia - 1 characters.
int64_t Quantia(const uint8_t* dados, int32_t n) {
    char texto[kTamQuantia];
    Copia(texto, kTamQuantia, dados, n);
    return ConverteTextoParaInt64(texto);
}

// Characters [posicao, posicao + n) of a text, shorter when the text ends first.
std::string Trecho(const char* texto, int32_t posicao, int32_t n) {
    const int32_t total = Comprimento(texto);
    if (posicao >= total) return {};
    return std::string(texto + posicao, static_cast<std::size_t>(std::min(n, total - posicao)));
}

bool SoZeros(const std::string& s) {
    for (char c : s)
        if (c != '0') return false;
    return true;
}

bool ComecaCom(const uint8_t* dados, int32_t n, std::string_view prefixo) {
    return n >= static_cast<int32_t>(prefixo.size()) &&
           std::memcmp(dados, prefixo.data(), prefixo.size()) == 0;
}

// The amount with two decimals ("4000" -> "40,00"); the magnitude of a negative one.
std::array<char, 48> Formatada(int64_t valor) {
    char digitos[32];
    std::snprintf(digitos, sizeof digitos, "%lld",
                  static_cast<long long>(valor < 0 ? -valor : valor));
    std::array<char, 48> saida{};
    FormataValor(saida.data(), saida.size(), digitos);
    return saida;
}

void AnexaConfirmacao(Contexto& c, const char* texto) {
    ConcatenaTextoLimitado(c.confirmacao, texto, kTamConfirmacao);
}

void Armazena(Contexto& c, int32_t campo, const std::string& texto) {
    if (ArmazenaCampo(campo, texto.c_str()) != 0) c.erro = kRespostaMemoria;
}

// ---- Record handlers ----

using Registro = RegistroServicoBruto;

void RegPinPad(Contexto& c, const Registro& r) {
    Copia(c.pinPad, kTamPinPad, r.dados, r.tamanho);
    EscreveMensagemPinPad(c.pinPad);
}

void RegConfirmacao(Contexto& c, const Registro& r) {
    Copia(c.confirmacao, kTamConfirmacao, r.dados, r.tamanho);
    c.temConfirmacao = true;
    c.zVeio = true;
}

void RegDisplay(Contexto&, const Registro& r) {
    DefineTextoDisplay(r.dados, r.tamanho);
}

void RegOperador(Contexto& c, const Registro& r) {
    const int32_t atual = Comprimento(c.operador);
    if (atual + r.tamanho > kLimiteOperador) return;
    if (atual > 0) ConcatenaTextoLimitado(c.operador, "\n", kTamOperador);
    const int32_t inicio = Comprimento(c.operador);
    Copia(c.operador + inicio, kTamOperador - inicio, r.dados, r.tamanho);
    for (char* p = c.operador; *p; ++p)
        if (*p == '@') *p = '\n';
}

void RegCliente(Contexto& c, const Registro& r) {
    Copia(c.cliente, kTamCliente, r.dados, r.tamanho);
}

void RegBanrisul(Contexto& c, const Registro& r) {
    Copia(c.nsuBanrisul, kTamNsuBanrisul, r.dados, r.tamanho);
    c.nVeio = true;
}

void RegAutorizacao(Contexto& c, const Registro& r) {
    Copia(c.h, kTamH, r.dados, r.tamanho);
    c.hVeio = true;
    if (c.zVeio) return;
    const std::string dados = Trecho(c.h, 2, 4) + Trecho(c.h, 77, 6) + Trecho(c.h, 83, 2);
    CopiaTextoLimitado(c.confirmacao, dados.c_str(), kTamConfirmacao);
    Armazena(c, kCampoCodigo131, Trecho(c.h, 21, 15));
    c.temConfirmacao = true;
}

void RegAutorizacaoMinuscula(Contexto& c, const Registro& r) {
    const bool digitos = r.dados[0] >= '0' && r.dados[0] <= '9' && r.dados[1] >= '0' &&
                         r.dados[1] <= '9';
    const int32_t tipo = digitos ? (r.dados[0] - '0') * 10 + (r.dados[1] - '0') : 0;
    if (tipo < 1 || tipo > 4) return;
    c.tipoHMin = tipo;
    Copia(c.hMin, kTamh, r.dados, r.tamanho);
}

void RegExtra(Contexto& c, const Registro& r) {
    Copia(c.extra, kTamExtra, r.dados, r.tamanho);
    c.kVeio = true;
}

void RegSaldo125(Contexto& c, const Registro& r) {
    c.saldo = Quantia(r.dados, 12);
}

void RegQuantia(Contexto& c, const Registro& r) {
    c.quantia = Quantia(r.dados, r.tamanho);
}

void RegSaldos112(Contexto& c, const Registro& r) {
    // Characters 1-12 and 13-24, counted from 1.
    c.saldo = Quantia(r.dados, 12);
    c.saldo2 = Quantia(r.dados + 12, 12);
}

void RegDiretivas(Contexto&, const Registro& r) {
    int32_t dataEmissao = 0;
    TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), reinterpret_cast<const char*>(r.dados),
                         r.tamanho, &dataEmissao);
}

// "Q" service data: the handler of the three-character prefix, with the data after it.
using AcaoServico = void (*)(Contexto& c, const uint8_t* dados, int32_t n);
struct RegraServicoQ {
    const char* prefixo;
    AcaoServico acao;
    bool estendido; // also reached through an extended 'Q' record
};

void Q003(Contexto& c, const uint8_t* d, int32_t n) {
    if (n >= 14) Copia(c.codigo1107, 15, d, 14);
}
void Q006(Contexto& c, const uint8_t* d, int32_t n) {
    if (n >= 14) Copia(c.codigo1108, 15, d, 14);
}
void Q010(Contexto& c, const uint8_t* d, int32_t n) {
    c.valorAprovado = Quantia(d, n);
}
void Q011(Contexto& c, const uint8_t* d, int32_t n) {
    Copia(c.codigo011, 13, d, n);
    c.veio011 = true;
}
void Q016(Contexto& c, const uint8_t* d, int32_t n) {
    if (n < 2 || d[0] < '0' || d[0] > '9' || d[1] < '0' || d[1] > '9') return;
    const int32_t declarado = (d[0] - '0') * 10 + (d[1] - '0');
    Copia(c.texto016, sizeof c.texto016, d + 2, std::min(declarado, n - 2));
    c.veio016 = true;
}
void Q019(Contexto& c, const uint8_t* d, int32_t n) {
    // Positions counted from the start of "019T10": the data here begin at its 4th byte.
    if (!ComecaCom(d, n, "T10")) return;
    const auto campo = [&](int32_t indice, int32_t de, int32_t ate) {
        const int32_t inicio = de - 3;
        if (inicio >= n) return;
        const int32_t k = std::min(ate - de + 1, n - inicio);
        char texto[32];
        Copia(texto, sizeof texto, d + inicio, k);
        Armazena(c, indice, texto);
    };
    campo(15, 6, 9);
    campo(270, 10, 11);
    campo(149, 12, 15);
    campo(150, 16, 35);
    campo(269, 36, 59);
    campo(271, 60, 83);
}
void Q026(Contexto&, const uint8_t* d, int32_t n) {
    TrataServico026(n, d);
}
void Q027(Contexto&, const uint8_t* d, int32_t n) {
    ArmazenaCamposServico(d, n);
}
void Q029(Contexto&, const uint8_t* d, int32_t n) {
    TrataServico029(n, d);
}
void Q036(Contexto& c, const uint8_t* d, int32_t n) {
    TrataServico036(n, d);
    c.desvia = true;
}
void Q039(Contexto& c, const uint8_t* d, int32_t n) {
    c.valorPagar = Quantia(d, std::min(n, 38));
}

constexpr RegraServicoQ kRegrasServicoQ[] = {
    {"003", Q003, false}, {"006", Q006, false}, {"010", Q010, false}, {"011", Q011, false},
    {"016", Q016, false}, {"019", Q019, false}, {"026", Q026, true},  {"027", Q027, false},
    {"029", Q029, true},  {"036", Q036, true},  {"039", Q039, false},
};

void TrataServicoQ(Contexto& c, const uint8_t* dados, int32_t n, bool estendido) {
    if (n < 3) return;
    for (const RegraServicoQ& regra : kRegrasServicoQ)
        if (std::memcmp(dados, regra.prefixo, 3) == 0) {
            if (!estendido || regra.estendido) regra.acao(c, dados + 3, n - 3);
            return;
        }
}

void RegServicoQ(Contexto& c, const Registro& r) {
    TrataServicoQ(c, r.dados, r.tamanho, false);
}

// Text of an extended 17 or 18 record; -4 when it cannot be had.
char* TextoEstendido(Contexto& c, const Registro& r) {
    char* texto = static_cast<char*>(MEMORIA_ALOCA(static_cast<std::size_t>(r.tamanho) + 1));
    if (!texto) {
        c.erro = kRespostaMemoria;
        return nullptr;
    }
    std::memcpy(texto, r.dados, static_cast<std::size_t>(r.tamanho));
    return texto;
}

void RegEstendido(Contexto& c, const Registro& r) {
    switch (r.codigoReal) {
    case 'Q':
        TrataServicoQ(c, r.dados, r.tamanho, true);
        break;
    case '4':
        if (c.requisicao == 240 && ArmazenaCampoTamanho(kCampo92, r.dados, r.tamanho) != 0)
            c.erro = kRespostaMemoria;
        break;
    case 'e':
        RegPinPad(c, r);
        break;
    case 'R':
        if (r.tamanho > 2 && ComecaCom(r.dados, r.tamanho, "11") && c.rede == 98) {
            if (ArmazenaCampoTamanho(kCampoCisa, r.dados + 2, r.tamanho - 2) != 0)
                c.erro = kRespostaMemoria;
            c.cisa = true;
        }
        break;
    case 17:
        if (char* texto = TextoEstendido(c, r)) {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
            MEMORIA_LIBERA(texto);
        }
        break;
    case 18:
        if (char* texto = TextoEstendido(c, r)) {
            RecebeResultado(536, texto);
            MEMORIA_LIBERA(texto);
        }
        break;
    default:
        break;
    }
}

void RegRede174(Contexto& c, const Registro& r) {
    std::memset(c.rede174, 0, sizeof c.rede174);
    c.tamanho174 = std::min(r.tamanho, kTamRede174);
    std::memcpy(c.rede174, r.dados, static_cast<std::size_t>(c.tamanho174));
    c.veio174 = true;
}

void RegRede93(Contexto& c, const Registro& r) {
    std::memset(c.rede93, 0, sizeof c.rede93);
    c.tamanho93 = std::min(r.tamanho, kTamRede93);
    std::memcpy(c.rede93, r.dados, static_cast<std::size_t>(c.tamanho93));
    c.veio93 = true;
}

void RegQuantia112(Contexto& c, const Registro& r) {
    c.quantia = Quantia(r.dados + 2, r.tamanho - 2);
}

void RegAutorizacao112(Contexto& c, const Registro& r) {
    const int32_t n = std::min(r.tamanho - 2, 13);
    Copia(c.codigoAut112, 13, r.dados + 2, std::min(n, 12));
    c.flagAut112 = n == 13 ? static_cast<char>(r.dados[14]) : '\0';
    c.aut112 = true;
}

void Reg242(Contexto& c, const Registro& r) {
    Copia(c.dados242, kTam242, r.dados, r.tamanho);
    c.veio242 = true;
}

// ---- The table of reply record codes ----

using Condicao = bool (*)(const Contexto& c, const Registro& r);
using Acao = void (*)(Contexto& c, const Registro& r);

// exato: the code byte is compared as it is; otherwise in upper case. Within one grupo the
// first matching row handles the record; every grupo is tried on every record.
struct RegraRegistro {
    uint8_t codigo;
    bool exato;
    uint8_t grupo;
    Condicao condicao;
    Acao acao;
};

bool Sempre(const Contexto&, const Registro&) { return true; }
bool TamanhoAcima2(const Contexto&, const Registro& r) { return r.tamanho > 2; }
bool Saldo125(const Contexto& c, const Registro& r) { return c.rede == 125 && r.tamanho >= 12; }
bool QuantiaS(const Contexto& c, const Registro&) { return c.rede != 112 && c.rede != 125; }
bool Saldos112(const Contexto& c, const Registro& r) { return c.rede == 112 && r.tamanho >= 24; }
bool TamanhoMinimo3(const Contexto&, const Registro& r) { return r.tamanho >= 3; }
bool Rede174(const Contexto& c, const Registro&) { return c.rede == 174; }
bool Rede93(const Contexto& c, const Registro&) { return c.rede == 93; }
bool Rede112_03(const Contexto& c, const Registro& r) {
    return c.rede == 112 && ComecaCom(r.dados, r.tamanho, "03");
}
bool Rede112_05(const Contexto& c, const Registro& r) {
    return c.rede == 112 && ComecaCom(r.dados, r.tamanho, "05");
}
bool Requisicao242(const Contexto& c, const Registro& r) {
    return c.requisicao == 242 && r.tamanho >= 3 && ComecaCom(r.dados, r.tamanho, "04");
}

constexpr RegraRegistro kRegrasRegistro[] = {
    {'e', true, 0, Sempre, RegPinPad},
    {'Z', false, 0, Sempre, RegConfirmacao},
    {'D', false, 0, Sempre, RegDisplay},
    {'M', false, 0, Sempre, RegOperador},
    {'N', false, 0, Sempre, RegBanrisul},
    {'H', true, 0, Sempre, RegAutorizacao},
    {'h', true, 0, TamanhoAcima2, RegAutorizacaoMinuscula},
    {'K', false, 0, Sempre, RegExtra},
    {'E', true, 1, Sempre, RegCliente},
    {'s', true, 2, Saldo125, RegSaldo125},
    {'S', false, 2, QuantiaS, RegQuantia},
    {'s', true, 2, Saldos112, RegSaldos112},
    {'5', false, 3, Sempre, RegDiretivas},
    {'Q', false, 3, TamanhoMinimo3, RegServicoQ},
    {'X', false, 3, Sempre, RegEstendido},
    {'A', false, 3, Rede174, RegRede174},
    {'A', false, 3, Rede93, RegRede93},
    {'A', false, 3, Rede112_03, RegQuantia112},
    {'A', false, 3, Rede112_05, RegAutorizacao112},
    {'A', false, 3, Requisicao242, Reg242},
};
constexpr uint8_t kGrupos = 4;

bool CodigoConfere(const RegraRegistro& regra, uint8_t codigo) {
    if (regra.exato) return codigo == regra.codigo;
    return static_cast<uint8_t>(ConverteCaracterMaiusculo(static_cast<char>(codigo))) ==
           regra.codigo;
}

void TrataRegistro(Contexto& c, const Registro& r) {
    for (uint8_t grupo = 0; grupo < kGrupos; ++grupo)
        for (const RegraRegistro& regra : kRegrasRegistro)
            if (regra.grupo == grupo && CodigoConfere(regra, r.codigo) && regra.condicao(c, r)) {
                regra.acao(c, r);
                break;
            }
}

// ---- Dialogue helpers ----

// 1 when the host refused the result.
bool Recusa(int32_t tipo, const char* texto) {
    return RecebeResultado(tipo, texto) != 0;
}
bool Recusa(int32_t tipo, const std::string& texto) {
    return Recusa(tipo, texto.c_str());
}

// An answer of continue (0 or 1000) with '0' in the buffer: yes.
bool PerguntaOperador(const char* texto, bool aceita1000) {
    char buffer[8] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, texto, buffer);
    return (r == 0 || (aceita1000 && r == 1000)) && buffer[0] == '0';
}

// The reply processing after the pending record (or before it) for one call.
class Processamento {
  public:
    Processamento(int32_t requisicao, const uint8_t* resposta, int32_t tamanho)
        : pendente(requisicao), resposta_(resposta), tamanho_(tamanho) {}
    // The steps share one: the pending flag is written through a pointer to it.
    Processamento(const Processamento&) = delete;
    Processamento& operator=(const Processamento&) = delete;

    Contexto c;
    GuardaPendenteTerminal pendente;

    // The record's decision is taken (undo or confirmation): no later step decides again,
    // which could reach an older record of the same data once this one was settled.
    void Decidido() { pendente.Conclui(); }

    // Marks the pending record (when written and not decided yet) to be undone, with the
    // confirmation data as they stand. Also runs while an exception unwinds.
    void Desfaz() noexcept { pendente.Desfaz(c.confirmacao, Comprimento(c.confirmacao)); }
    // Undo at once: the pending record or, before it exists, the unanswered request.
    void DesfazJa() {
        Desfaz();
        ResolvePendencias();
    }
    int32_t Falha(int32_t codigo) {
        Desfaz();
        return codigo;
    }
    int32_t FalhaJa(int32_t codigo) {
        DesfazJa();
        return codigo;
    }

    const uint8_t* Resposta() const { return resposta_; }
    int32_t Tamanho() const { return tamanho_; }

  private:
    const uint8_t* resposta_;
    int32_t tamanho_;
};

// The question of a partial approval: on the PIN pad when the value is not below the
// approved amount, else to the operator. false when declined.
bool PerguntaAprovacaoParcial(int32_t mensagem, int64_t quantia, bool cliente) {
    char texto[256];
    std::snprintf(texto, sizeof texto, "%s: %s %s?", TextoMensagem(mensagem),
                  TextoMensagem(kMsgRS), Formatada(quantia).data());
    if (cliente) {
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMsgConfirmacaoCliente), nullptr);
        const auto pergunta = FuncoesPinPad().PerguntaSimNao;
        const int32_t r = pergunta ? pergunta(texto, ConsultaInterrupcaoHost) : 0;
        LancaAbortoPendente();
        // Only a yes goes on: a no, an aborted question (-2) or a failed one undoes.
        return r == 1;
    }
    char buffer[8] = {};
    const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, texto, buffer);
    return r == 0 && buffer[0] == '0';
}

// The approved amount against the value and the withdrawal. 0 to go on, or the result.
int32_t VerificaValorAprovado(Processamento& p) {
    const Contexto& c = p.c;
    const int64_t valor = ConverteTextoParaInt64(ObtemCampo(kCampoValor));
    const int64_t aprovado = c.valorAprovado;
    const char* saque = ObtemCampo(kCampoSaque);
    const bool temSaque = saque && *saque && TextoSoDigitos(saque);
    const int32_t tpe = ParametrosChamadaAtual().trataPagamentoExtendido;
    if (aprovado <= 0) {
        if (temSaque && Recusa(130, Formatada(ConverteTextoParaInt64(saque)).data()))
            return p.Falha(kRespostaRecusadaHost);
        return 0;
    }
    int32_t mensagem = 0;
    int64_t quantia = 0;
    if (!temSaque) {
        const int64_t diferenca = valor - aprovado;
        if (diferenca == 0) return 0;
        if ((diferenca > 0 || ObtemCodigoFuncaoAtual() == 7) && tpe) {
            if (Recusa(137, Formatada(diferenca).data()) ||
                Recusa(138, Formatada(aprovado).data()))
                return p.Falha(kRespostaRecusadaHost);
            mensagem = kMsgPagamentoParcial;
            quantia = aprovado;
        } else {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMsgValorDiferente), nullptr);
            return p.Falha(kRespostaValorDiferente);
        }
    } else {
        const int64_t saqueValor = ConverteTextoParaInt64(saque);
        const int64_t excesso = aprovado - valor;
        if (excesso < 0) return p.Falha(kRespostaValorNaoCabe);
        if (excesso == 0) {
            mensagem = kMsgSomenteCompra;
            quantia = valor;
        } else if (saqueValor < excesso) {
            return p.Falha(kRespostaValorNaoCabe);
        } else if (saqueValor == excesso) {
            return 0;
        } else {
            if (Recusa(130, Formatada(excesso).data())) return p.Falha(kRespostaRecusadaHost);
            mensagem = kMsgSaqueParcial;
            quantia = excesso;
        }
    }
    if (!PerguntaAprovacaoParcial(mensagem, quantia, valor >= aprovado))
        return p.FalhaJa(kRespostaRecusadaHost);
    return 0;
}

// Result 105: the year from the local clock, corrected across the turn of the year.
std::string DataHora105(const std::string& mmdd, const std::string& hhmmss) {
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    const int32_t mes = ConverteTextoParaInt(mmdd.substr(0, 2).c_str());
    const int32_t dia = ConverteTextoParaInt(mmdd.size() > 2 ? mmdd.substr(2).c_str() : "");
    int32_t ano = agora.ano;
    if (mes == 1 && agora.mes == 12) ++ano;
    if (mes == 12 && agora.mes == 1) --ano;
    char texto[32];
    std::snprintf(texto, sizeof texto, "%04d%02d%02d", static_cast<int>(ano),
                  static_cast<int>(mes), static_cast<int>(dia));
    return std::string(texto) + hhmmss;
}

// Results of the 'H' record. 0, or the result.
int32_t EntregaAutorizacao(Processamento& p) {
    Contexto& c = p.c;
    // The network as the card consultation named it, else the network code.
    const EstadoConsultaCartao& consulta = ConsultaCartaoAtual();
    const int32_t rede = ObtemCodigoRede();
    if (consulta.textoRede[0]) {
        if (Recusa(131, std::string("0") + consulta.textoRede)) return p.Falha(kRespostaRecusadaHost);
    } else if (rede > 0) {
        char texto[16];
        std::snprintf(texto, sizeof texto, "%5.5d", static_cast<int>(rede));
        if (Recusa(131, texto)) return p.Falha(kRespostaRecusadaHost);
    }
    if (consulta.segundoCodigo[0] && Recusa(132, consulta.segundoCodigo))
        return p.Falha(kRespostaRecusadaHost);
    const std::string data = Trecho(c.h, 2, 4);
    const std::string autorizacao = Trecho(c.h, 77, 6);
    if (ArmazenaCampo(kCampoData, data.c_str()) != 0) return p.Falha(kRespostaMemoria);
    if (Recusa(133, autorizacao)) return p.Falha(kRespostaRecusadaHost);
    if (ArmazenaCampo(kCampoAutorizacao, autorizacao.c_str()) != 0)
        return p.Falha(kRespostaMemoria);
    const std::string codigo = Trecho(c.h, 12, 9);
    if (!c.veio011 && !c.aut112 && !SoZeros(codigo)) {
        if (Recusa(134, codigo)) return p.Falha(kRespostaRecusadaHost);
        if (ArmazenaCampo(kCampoCodigo127, codigo.c_str()) != 0)
            return p.Falha(kRespostaMemoria);
    }
    const std::string codigo135 = Trecho(c.h, 36, 6);
    if (codigo135 != "000000" && Recusa(135, codigo135)) return p.Falha(kRespostaRecusadaHost);
    // The BIN only: the first six characters of the card number.
    const char* cartao = ObtemCampo(kCampoTrilha2);
    if (cartao && std::strncmp(cartao, "CMT:", 4) == 0) cartao += 4;
    if (!cartao || !*cartao) cartao = ObtemCampo(kCampoCartaoDigitado);
    if (cartao && *cartao) {
        TextoApagado<7> bin;
        CopiaTextoLimitado(bin.t, cartao, sizeof bin.t);
        if (Recusa(136, bin.t)) return p.Falha(kRespostaRecusadaHost);
    }
    // The secure card table's outputs; a refusal undoes like any other after the record.
    if (RetornaDadosCartaoCapturado(1, 1, 1, 1, 1) != 0) return p.Falha(kRespostaRecusadaHost);
    if (Recusa(105, DataHora105(data, Trecho(c.h, 6, 6))) || Recusa(158, Trecho(c.h, 83, 2)) ||
        Recusa(156, Trecho(c.h, 61, 16)) || Recusa(157, Trecho(c.h, 21, 15)))
        return p.Falha(kRespostaRecusadaHost);
    return 0;
}

// Results 120 of the cheque authorisation of request 112.
std::string Texto120Cheque(const char* autorizacao) {
    const char* cheque = ObtemCampo(kCampoCheque);
    const char* documento = ObtemCampo(kCampoDocumento);
    const std::string dados = Comprimento(cheque) > 2 ? std::string(cheque + 2) : std::string();
    const bool zero = cheque[0] == '0';
    const int32_t a = zero ? 3 : 1, b = zero ? 6 : 4, d = zero ? 22 : 13;
    const auto parte = [&](int32_t de, int32_t n) {
        return de < static_cast<int32_t>(dados.size()) ? dados.substr(static_cast<std::size_t>(de), static_cast<std::size_t>(n)) : std::string();
    };
    std::string texto = "Aut: " + parte(a, 3) + "/" + parte(b, 4) + "/" + parte(d, 6) + "/";
    const std::string fim = std::string("/") + autorizacao;
    const int32_t cabe = 87 - static_cast<int32_t>(texto.size() + fim.size());
    texto += std::string(documento).substr(0, static_cast<std::size_t>(std::max(cabe, 0)));
    return texto + fim;
}

// Network of the pending record.
uint32_t RedePendente(const Contexto& c) {
    const int32_t rede = ObtemCodigoRede();
    if (rede > 0) return static_cast<uint32_t>(rede);
    if (c.hVeio) {
        int32_t numero = 0;
        const std::string codigo = Trecho(c.h, 83, 2);
        if (codigo.size() == 2 && DecodificaCodigoBase36(codigo.c_str(), &numero))
            return static_cast<uint32_t>(numero);
        return 0;
    }
    if (c.tipoHMin > 0) {
        const std::string digitos = Trecho(c.hMin, 34, 3);
        return digitos.size() == 3 && TextoSoDigitos(digitos.c_str())
                   ? static_cast<uint32_t>(ConverteTextoParaInt(digitos.c_str()))
                   : 0;
    }
    return 0;
}

// The refusal of the server: a module's failure display (with the display text and the
// customer copy received) when one answers, else the reply's message.
int32_t Recusada(Processamento& p, int32_t base, Comprovante* comprovante, uint16_t codigo) {
    if (codigo == 131) MarcaConexaoPerdida();
    ApagaRequisicaoPendente();
    const auto exibe = OperacoesDosModulos().exibeFalha;
    const char* display = TextoDisplayRecebido() ? TextoDisplay() : nullptr;
    const char* via = comprovante ? ComprovanteObtemVia(comprovante, kViaCliente) : nullptr;
    if (!exibe || exibe(base, codigo, ObtemCodigoRede(), display, via) != 1)
        ExibeMensagemResposta(codigo, p.Resposta(), p.Tamanho());
    return codigo;
}

bool PulaVerificacoes(int32_t requisicao, int32_t rede) {
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    switch (requisicao) {
    case 41: case 29: case 96: case 109: case 108:
        return true;
    default:
        break;
    }
    return (requisicao == 240 && rede == 41) || (requisicao == 76 && funcao == 654) ||
           funcao == 150 || funcao == 252;
}

// The arguments of one call, and what its first steps hand on to the later ones.
struct Chamada {
    int32_t resultadoBase = 0;
    int32_t tipoPagamento = 0;
    int32_t requisicao = 0;
    uint16_t codigoResposta = 0;
    const char* codigoComprovante = nullptr;
    const char* texto1 = nullptr;
    const char* texto2 = nullptr;
    const char* texto3 = nullptr;
    Comprovante* comprovante = nullptr;
    int32_t vias = 0;  // receipt copies of this reply
    int64_t valor = 0; // field slot 0 once reduced to its digits
};

// ---- Steps of the processing: each returns 0 to go on, else the result of the call ----

// Receipts held back from an earlier reply go first; then this reply's receipts are loaded.
int32_t PreparaResposta(const Processamento& p, Chamada& ch) {
    const IndicadoresRespostaTransacao& ind = global.indicadores;
    Comprovante* comprovante = ch.comprovante;
    if (ind.RetemComprovante && Configuracao().multiplosCupons && comprovante &&
        comprovante->via[kViaCliente]) {
        if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
            ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 1) != 0)
            return kRespostaRecusadaHost;
        ComprovanteLimpa(comprovante);
    }
    LimpaTextoDisplay();
    const bool aceitaX0 = ch.requisicao == 240 || ch.requisicao == 96 || ch.requisicao == 18;
    ch.vias = comprovante ? ComprovanteCarregaResposta(comprovante, ch.codigoComprovante, 0, 1,
                                                       p.Resposta(), p.Tamanho(), aceitaX0)
                          : 0;
    return 0;
}

// The records, in order; the walk stops at a malformed one. 0, or -4 once an allocation failed.
int32_t PercorreRegistros(Processamento& p) {
    Contexto& c = p.c;
    const uint8_t* pos = p.Resposta();
    int32_t restantes = pos ? p.Tamanho() : 0;
    RegistroServicoBruto r;
    while (restantes > 0 && c.erro == 0 && LeRegistroServico(pos, restantes, &r) == 1) {
        TrataRegistro(c, r);
        pos += r.consumidos;
        restantes -= r.consumidos;
    }
    return c.erro;
}

// The message of the records is removed and the value kept as digits without leading zeros.
void ReduzValor(Chamada& ch) {
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    if (char* valor = ObtemCampo(kCampoValor)) ExtraiDigitosSemZeros(valor);
    ch.valor = ConverteTextoParaInt64(ObtemCampo(kCampoValor));
}

// The balance of a "V9" authorisation on the PIN pad.
void ExibeSaldo(const Contexto& c, const Chamada& ch) {
    if ((ch.requisicao == 32 || c.rede == 125) && c.saldo >= 0 && c.hVeio &&
        ComparaMemoriaSemCaixa(c.h, "V9", 2) == 0) {
        char texto[96];
        std::snprintf(texto, sizeof texto, "%.10s\r%.10s %s", TextoMensagem(kMsgSaldo),
                      TextoMensagem(kMsgValor), Formatada(c.saldo).data());
        EscreveMensagemPinPad(texto);
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMsgVerificacaoSaldo), nullptr);
    }
}

// A top-up or e-PIN paid by card: its confirmation record (request 241, function 300, 655
// or 656) takes the new payment form of this payment, or "|FPAG:function:value:data|",
// cut to the record's data bytes.
void AnexaNovaFormaPagamento(const Contexto& c, const char* loja) {
    if (!PagamentoCartaoModulosAtivo()) return; // the top-up and e-PIN modules
    const char* s132 = ObtemCampo(132);
    const char* valor = ObtemCampo(kCampoValor);
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    if (!s132 || std::strcmp(s132, "S") != 0 || !valor || !*valor || (funcao != 2 && funcao != 3))
        return;
    RegistroConfirmacao r{};
    for (int32_t i = 0; ObtemConfirmacao(&r, i) != 0; ++i) {
        if (r.CodigoRequisicao != 241 ||
            (r.codigoFuncao != 300 && r.codigoFuncao != 655 && r.codigoFuncao != 656))
            continue;
        char* dados = reinterpret_cast<char*>(r.dados);
        const std::size_t usado = std::strlen(dados);
        const int32_t livre = static_cast<int32_t>(kTamanhoDadosConfirmacao - usado) + 1;
        char texto[kTamanhoDadosConfirmacao + 1] = {};
        if (MontaDadosNovaFormaPagamento(texto, livre, c.confirmacao, loja, valor, c.h, 0) != 0)
            std::snprintf(texto, static_cast<std::size_t>(livre), "|FPAG:%d:%s:%s|",
                          static_cast<int>(funcao), valor, c.confirmacao);
        ConcatenaTextoLimitado(dados, texto, kTamanhoDadosConfirmacao + 1);
        AtualizaConfirmacao(&r, i);
        return;
    }
}

// The store code and the terminal id that the finishing reads back from the confirmation data.
void CompletaConfirmacao(Contexto& c) {
    if (!c.temConfirmacao) return;
    const ConfiguracaoNavro& config = Configuracao();
    AnexaNovaFormaPagamento(c, config.codigoLoja);
    if (global.indicadores.IncluiLojaConfirmacao) {
        // The code this approval's frame went out with: its confirmation and undo go under
        // it whatever code the later frames carry.
        char loja[9];
        ObtemCodigoLojaMensagem(loja);
        AnexaConfirmacao(c, "|LOJA:");
        AnexaConfirmacao(c, loja);
    }
    if (ObtemAutoAtendimento()) {
        AnexaConfirmacao(c, "|TERM:");
        AnexaConfirmacao(c, config.idTerminal);
    }
}

// The smart card written from the reply's 'X' 'R' "11" record of network 98; a failed write
// undoes at once.
int32_t GravaCartaoCisa(Processamento& p) {
    if (!p.c.cisa) return 0;
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(kMsgAtualizacaoCartao), nullptr);
    const int32_t r = servicosCisa.gravaCartao ? servicosCisa.gravaCartao(ObtemCampo(kCampoCisa)) : -1;
    if (r != 0) return p.FalhaJa(r);
    return 0;
}

// Results of the 'h' record.
int32_t EntregaRegistroHMinusculo(const Contexto& c) {
    if (c.tipoHMin <= 0) return 0;
    const std::string c611 = Trecho(c.hMin, 16, 12);
    if (Recusa(614, Trecho(c.hMin, 28, 6)) || (!SoZeros(c611) && Recusa(611, c611)))
        return kRespostaRecusadaHost;
    if (c.tipoHMin >= 2) {
        Recusa(620, Trecho(c.hMin, 59, 6));
        Recusa(621, Trecho(c.hMin, 47, 12));
    }
    return 0;
}

// Results of the "003" and "006" service data.
int32_t EntregaCodigosServico(Processamento& p) {
    const Contexto& c = p.c;
    if ((c.codigo1107[0] && Recusa(1107, c.codigo1107)) ||
        (c.codigo1108[0] && Recusa(1108, c.codigo1108)))
        return p.FalhaJa(kRespostaRecusadaHost);
    return 0;
}

// The amount of networks 96 and 200 and what is left to pay.
void EntregaSaldoPagar(const Contexto& c, const Chamada& ch) {
    if (c.quantia > 0 && (c.rede == 96 || c.rede == 200)) {
        Recusa(138, Formatada(c.quantia).data());
        if (ch.valor - c.quantia > 0) {
            const auto resto = Formatada(ch.valor - c.quantia);
            Recusa(137, resto.data());
            char texto[128];
            std::snprintf(texto, sizeof texto, "%.60s: %s", TextoMensagem(kMsgSaldoPagar),
                          resto.data());
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, texto, nullptr);
        }
    }
}

// Network 34 with slot 92 ends here, without a pending record: the result of the call.
int32_t EncerraRede34(Processamento& p, const Chamada& ch) {
    Recusa(1058, ObtemCampo(kCampo92));
    if (ch.codigoResposta == 0) {
        ApagaRequisicaoPendente();
        return 0;
    }
    return Recusada(p, ch.resultadoBase, ch.comprovante, ch.codigoResposta);
}

// Network 112: the balance against the value, then its balances and authorisation.
int32_t VerificaSaldoRede112(Processamento& p, const Chamada& ch) {
    const Contexto& c = p.c;
    if (c.rede != 112) return 0;
    if (c.quantia > 0 && ch.valor > c.quantia) {
        if (!ParametrosChamadaAtual().trataPagamentoExtendido) {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMsgSaldoInsuficiente),
                        nullptr);
            return p.FalhaJa(kRespostaValorDiferente);
        }
        char texto[96];
        std::snprintf(texto, sizeof texto, "%.30s %s", TextoMensagem(kMsgUtilizaSaldo),
                      Formatada(c.quantia).data());
        if (!PerguntaOperador(texto, true)) return p.FalhaJa(kRespostaRecusadaHost);
    }
    if (c.saldo > 0) Recusa(200, std::to_string(c.saldo));
    if (c.saldo2 > 0) Recusa(201, std::to_string(c.saldo2));
    if (c.aut112) {
        const char flag[2] = {c.flagAut112, '\0'};
        Recusa(1130, flag);
        Recusa(134, c.codigoAut112);
        if (ArmazenaCampo(kCampoCodigo127, c.codigoAut112) != 0) return kRespostaMemoria;
    }
    return 0;
}

// Result 605 of the request-242 data.
void EntregaDados242(const Contexto& c) {
    if (!c.veio242) return;
    const std::string s = Trecho(c.dados242, 4, 8);
    if (s != "00000000") Recusa(605, s);
}

// The amount against the value, and the amount to pay.
void EntregaDiferencas(const Contexto& c, const Chamada& ch, int32_t tpe) {
    if (c.quantia > 0 && (ch.requisicao == 243 || tpe)) {
        const int64_t diferenca = ch.valor - c.quantia;
        if (diferenca < 0) Recusa(130, Formatada(diferenca).data());
        if (diferenca > 0) Recusa(137, Formatada(diferenca).data());
        Recusa(138, Formatada(c.quantia).data());
    }
    if (c.valorPagar > 0) {
        if (ch.valor - c.valorPagar > 0) Recusa(4029, std::to_string(ch.valor - c.valorPagar));
        Recusa(148, std::to_string(c.valorPagar));
    }
}

// Approved or not: a supervisor may approve an "SC" reply; an approval needs its data.
int32_t DecideAprovacao(Processamento& p, const Chamada& ch) {
    const Contexto& c = p.c;
    const int32_t requisicao = ch.requisicao;
    const uint16_t codigoResposta = ch.codigoResposta;
    bool aprovada = codigoResposta == 0;
    bool supervisorAprovou = false;
    if (requisicao == 240 && c.rede == 112 && codigoResposta == 1 && c.hVeio &&
        ComparaMemoriaSemCaixa(c.h, "SC", 2) == 0)
        return p.FalhaJa(kRespostaReinicia);
    if (requisicao == 34 && codigoResposta == 1 && c.hVeio &&
        ComparaMemoriaSemCaixa(c.h, "SC", 2) == 0) {
        char buffer[24] = {};
        const int32_t r1 = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 0, 1, TextoDisplay(), buffer);
        if (!((r1 == 0 || r1 == 1000) && buffer[0] == '0')) return p.FalhaJa(kRespostaRecusadaHost);
        TextoApagado<24> codigo;
        const int32_t r2 = ColetaCampo(CMD_COLETA_CAMPO, 500, 1, 20, TextoMensagem(kMsgSupervisor),
                                       codigo.t, true);
        if (r2 != 0 && r2 != 1000) return p.FalhaJa(kRespostaRecusadaHost);
        aprovada = true;
        supervisorAprovou = true;
    }
    if (!aprovada) return Recusada(p, ch.resultadoBase, ch.comprovante, codigoResposta);
    if (supervisorAprovou || !PulaVerificacoes(requisicao, c.rede)) {
        const char* codigoComprovante = ch.codigoComprovante;
        const bool exigeComprovante = codigoComprovante && *codigoComprovante &&
                                      std::strcmp(codigoComprovante, "99") != 0 &&
                                      ch.tipoPagamento != 5 &&
                                      !global.indicadores.ConfirmacaoImediata;
        if (!c.temConfirmacao || (ch.vias == 0 && exigeComprovante)) {
            ExibeMensagemResposta(0, nullptr, 0);
            return kRespostaSemDados;
        }
    }
    return 0;
}

// The pending record, before anything tells the host of the approval. From here on every
// failure of the call undoes it.
int32_t GravaPendente(Processamento& p, const Chamada& ch, int32_t tpe) {
    Contexto& c = p.c;
    // A request that needs no confirmation and brought no confirmation data leaves nothing
    // to confirm or undo: only its unanswered request is forgotten.
    if (!c.temConfirmacao && PulaVerificacoes(ch.requisicao, c.rede)) {
        if (ApagaRequisicaoPendente() != 0)
            TraceTexto("TrataRespostaTransacao", "Requisicao", "nao apagada");
        return 0;
    }
    const uint32_t rede = RedePendente(c);
    if (tpe && c.valorAprovado >= 0) AnexaConfirmacao(c, "|VLDISP:0");
    // The flag is set by the durable write itself, so an abort before this call returns
    // still finds the record to undo.
    if (p.pendente.Grava(rede, c.confirmacao, Comprimento(c.confirmacao),
                         static_cast<uint32_t>(ch.tipoPagamento)) != 0)
        return p.pendente.Gravado() ? p.Falha(kRespostaSemDados) : kRespostaPendenteNaoGravado;
    return 0;
}

// The customer message, the display text and the operator message of the server.
void ExibeMensagensServidor(const Contexto& c) {
    if (c.cliente[0]) ColetaCampo(CMD_MENSAGEM_CLIENTE, -1, 0, 0, c.cliente, nullptr);
    if (TextoDisplayRecebido()) {
        if (char* arroba = std::strchr(TextoDisplay(), '@')) *arroba = ':';
        ColetaCampo(CMD_MENSAGEM, MSG_ID_SERVIDOR, 0, 0, TextoDisplay(), nullptr);
    }
    RetornaCamposAdicionais();
    if (c.operador[0]) {
        char texto[kTamOperadorFinal];
        if (global.indicadores.ConfirmacaoImediata && TextoDisplayRecebido())
            std::snprintf(texto, sizeof texto, "%s\n%s", TextoDisplay(), c.operador);
        else
            CopiaTextoLimitado(texto, c.operador, sizeof texto);
        ColetaCampo(Ajustes().obtemQualquerTeclaServicoM ? CMD_MENSAGEM_ESPERA : CMD_MENSAGEM,
                    MSG_ID_SERVIDOR, 0, 0, texto, nullptr);
    }
}

// The caller's texts, then the fixed layouts of networks 93 and 174.
int32_t EntregaResultadosChamada(Processamento& p, const Chamada& ch) {
    const Contexto& c = p.c;
    if (Recusa(ch.resultadoBase, ch.texto1 ? ch.texto1 : "") ||
        (ch.texto2 && Recusa(ch.resultadoBase + 1, ch.texto2)) ||
        (ch.texto3 && Recusa(ch.resultadoBase + 2, ch.texto3)))
        return p.Falha(kRespostaRecusadaHost);
    // Their results stop at the first refusal, which is not reported further.
    if (c.veio93)
        RetornaLayoutResultado2(reinterpret_cast<const char*>(c.rede93), c.tamanho93);
    if (c.veio174)
        RetornaLayoutResultado1(reinterpret_cast<const char*>(c.rede174), c.tamanho174);
    return 0;
}

// Results of the server's directives: off-line flag and invoice number.
int32_t EntregaResultadosDiretivas(Processamento& p) {
    if (DiretivasColeta().TransacaoOffline && Recusa(2103, "1"))
        return p.Falha(kRespostaRecusadaHost);
    if (const char* fatura = ObtemCampo(kCampoFatura); fatura && *fatura && Recusa(639, fatura))
        return p.Falha(kRespostaRecusadaHost);
    return 0;
}

// Receipts held back for a later reply of the call to deliver (a sale nested in a
// correspondent payment, with several receipts per coupon): neither delivered nor kept for
// reprint here.
bool ComprovantesRetidos() {
    return global.indicadores.RetemComprovante && Configuracao().multiplosCupons;
}

// The receipts of the reply: shown for a function that restarts, else to the host.
int32_t EntregaComprovantes(Processamento& p, const Chamada& ch, int32_t categoria) {
    const IndicadoresRespostaTransacao& ind = global.indicadores;
    Comprovante* comprovante = ch.comprovante;
    if (ch.vias <= 0 || !comprovante || ComprovantesRetidos()) return 0;
    if (ind.ConfirmacaoImediataReinicia && categoria != CATEGORIA_ADMINISTRATIVA) {
        if (const char* via = ComprovanteObtemVia(comprovante, kViaCliente))
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, via, nullptr);
    } else if (!ind.ComprovanteNoModulo) {
        if (ind.RetemComprovante && !Configuracao().multiplosCupons &&
            (ComprovanteObtemFlags(comprovante) & kComprovanteCodigo05))
            ComprovanteDefineCodigo(comprovante, "05");
        if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
            ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0)
            return p.Falha(kRespostaRecusadaHost);
    }
    return 0;
}

// Result 120 (the extra text, or the cheque authorisation of request 112), then results
// 146, 715 and 134 of the service data.
int32_t EntregaTextosAprovacao(Processamento& p, const Chamada& ch) {
    const Contexto& c = p.c;
    const std::string autorizacao = Trecho(c.h, 77, 6);
    if (c.kVeio) {
        if (Recusa(120, c.extra)) return p.Falha(kRespostaRecusadaHost);
    } else if (ch.requisicao == 112 && ch.vias == 0 && ObtemCampo(kCampoCheque) &&
               ObtemCampo(kCampoDocumento)) {
        if (Recusa(120, Texto120Cheque(autorizacao.c_str())))
            return p.Falha(kRespostaRecusadaHost);
    }
    if (const char* s28 = ObtemCampo(kCampoValor146);
        s28 && *s28 && TextoSoDigitos(s28) &&
        Recusa(146, Formatada(ConverteTextoParaInt64(s28)).data()))
        return p.Falha(kRespostaRecusadaHost);
    if ((c.veio016 && Recusa(715, c.texto016)) || (c.veio011 && Recusa(134, c.codigo011)))
        return p.Falha(kRespostaRecusadaHost);
    return 0;
}

} // namespace

bool GravaProximoNsuBanrisul(const char* nsu, const char* confirmacao) {
    std::array<uint8_t, kTamanhoDadosBanrisul> banrisul{};
    SituacaoChave situacao = SituacaoChave::Ausente;
    LeChaveSituacao("09", banrisul.data(), kTamanhoDadosBanrisul, kParTerminal, &situacao);
    // A record that cannot be read is set aside before a new one takes its key.
    const bool gravavel =
        situacao == SituacaoChave::Lida || situacao == SituacaoChave::Ausente ||
        (situacao == SituacaoChave::Ilegivel && SeparaChaveIlegivel("09", kParTerminal) == 0);
    constexpr std::size_t kProximoNsu = 523, kTexto = 10;
    const char* n = nsu ? nsu : "";
    const char* z = confirmacao ? confirmacao : "";
    std::memset(banrisul.data() + kProximoNsu, 0, kTamanhoDadosBanrisul - kProximoNsu);
    std::memcpy(banrisul.data() + kProximoNsu, n, std::min<std::size_t>(9, std::strlen(n)));
    std::memset(banrisul.data() + kTexto, 0, kProximoNsu - kTexto);
    std::memcpy(banrisul.data() + kTexto, z,
                std::min<std::size_t>(kProximoNsu - kTexto - 1, std::strlen(z)));
    if (!gravavel || GravaDadosBanrisul(banrisul.data()) != kTamanhoDadosBanrisul) {
        TraceTexto("GravaProximoNsuBanrisul", "DadosBanrisul", "nao gravado");
        return false;
    }
    return true;
}

namespace {

// The Banrisul correspondent's next NSU and text, written back to its record before the
// pending record, so that the host's confirmation always finds them.
void AtualizaBanrisul(const Contexto& c) {
    if (!(c.nVeio && c.temConfirmacao && ObtemCodigoRede() == 21)) return;
    GravaProximoNsuBanrisul(c.nsuBanrisul, c.confirmacao);
}

// The receipt kept for reprint, then the immediate confirmation a module asked for. The
// result of the call.
int32_t EncerraAprovacao(Processamento& p, const Chamada& ch, int32_t categoria) {
    const Contexto& c = p.c;
    const IndicadoresRespostaTransacao& ind = global.indicadores;
    if (!ind.ComprovanteNoModulo && !ComprovantesRetidos() && ch.comprovante && ch.vias > 0)
        ComprovanteGuardaReimpressao(ch.comprovante, AplicaTipoComprovanteReimpressao(1));
    const bool reinicia = ind.ConfirmacaoImediataReinicia && categoria != CATEGORIA_ADMINISTRATIVA;
    if (reinicia || ind.ConfirmacaoImediata) {
        // Nothing recorded (a request that needs no confirmation): nothing to confirm.
        if (p.pendente.Gravado()) {
            ConfirmaUltimaPendente(static_cast<uint32_t>(Configuracao().servidorAtual),
                                   static_cast<uint16_t>(ch.requisicao), c.confirmacao,
                                   Comprimento(c.confirmacao));
            p.Decidido();
            ResolvePendencias();
        }
        return reinicia ? kRespostaReinicia : 0;
    }
    return 0;
}

// The steps in their order. Runs inside the caller's catch, which undoes the pending
// record when a step throws after GravaPendente.
int32_t Processa(Processamento& p, Chamada& ch) {
    Contexto& c = p.c;
    if (const int32_t r = PreparaResposta(p, ch)) return r;
    if (const int32_t r = PercorreRegistros(p)) return r;

    ReduzValor(ch);
    ExibeSaldo(c, ch);
    CompletaConfirmacao(c);
    if (c.desvia) return kRespostaDesvia;
    if (int32_t r = GravaCartaoCisa(p)) return r;

    if (const int32_t r = EntregaRegistroHMinusculo(c)) return r;
    if (const int32_t r = EntregaCodigosServico(p)) return r;
    EntregaSaldoPagar(c, ch);
    if (c.rede == 34 && ObtemCampo(kCampo92)) return EncerraRede34(p, ch);
    if (const int32_t r = VerificaSaldoRede112(p, ch)) return r;
    EntregaDados242(c);
    const int32_t tpe = ParametrosChamadaAtual().trataPagamentoExtendido;
    EntregaDiferencas(c, ch, tpe);

    if (const int32_t r = DecideAprovacao(p, ch)) return r;
    AtualizaBanrisul(c);
    if (const int32_t r = GravaPendente(p, ch, tpe)) return r;

    ExibeMensagensServidor(c);
    if (const int32_t r = EntregaResultadosChamada(p, ch)) return r;
    if (const int32_t r = VerificaValorAprovado(p)) return r;
    if (const int32_t r = EntregaResultadosDiretivas(p)) return r;
    const int32_t categoria = ObtemCategoriaFuncao();
    if (const int32_t r = EntregaComprovantes(p, ch, categoria)) return r;
    if (const int32_t r = EntregaTextosAprovacao(p, ch)) return r;
    if (c.hVeio)
        if (const int32_t r = EntregaAutorizacao(p)) return r;
    // Result 1: the confirmation data (the host passes them back to finish this payment).
    if (RecebeResultadoComServidor(c.confirmacao) != 0) return p.Falha(kRespostaRecusadaHost);
    return EncerraAprovacao(p, ch, categoria);
}

// ---- Service data ----

template <class Tratador>
int32_t ComCopia(const char* funcao, int32_t tamanho, const void* dados, Tratador tratador) {
    char* texto = AlocaStringTrataServico(tamanho, dados);
    if (!texto) {
        TraceTexto(funcao, "Sts", "copia falhou");
        return -100;
    }
    tratador(texto);
    MEMORIA_LIBERA(texto);
    return 0;
}

// The next ';' item of *texto (the separator consumed); false at the end of the text.
bool ProximoItem(const char*& texto, std::string& item) {
    if (!*texto) return false;
    const char* fim = std::strchr(texto, ';');
    if (!fim) fim = texto + std::strlen(texto);
    item.assign(texto, static_cast<std::size_t>(fim - texto));
    texto = *fim ? fim + 1 : fim;
    return true;
}

} // namespace

IndicadoresRespostaTransacao& IndicadoresResposta() {
    return global.indicadores;
}

void ReiniciaIndicadoresResposta() {
    global.indicadores = IndicadoresRespostaTransacao{};
}

char* TextoDisplay() {
    return global.textoDisplay;
}

int32_t TextoDisplayRecebido() {
    return global.displayRecebido;
}

void DefineTextoDisplay(const void* dados, int32_t tamanho) {
    Copia(global.textoDisplay, kTamanhoTextoDisplay, static_cast<const uint8_t*>(dados),
          dados ? tamanho : 0);
    global.displayRecebido = 1;
}

void LimpaTextoDisplay() {
    global.textoDisplay[0] = '\0';
    global.displayRecebido = 0;
}

int32_t TrataRespostaTransacao(int32_t resultadoBase, int32_t tipoPagamento,
                               int32_t codigoRequisicao, uint16_t codigoResposta,
                               int32_t tamanhoResposta, const char* codigoComprovante,
                               const char* texto1, const char* texto2, const char* texto3) {
    DefineUltimoCodigoResposta(codigoResposta);
    const uint8_t* resposta = RespostaNavro();
    const int32_t tamanho =
        resposta ? std::clamp(tamanhoResposta, 0, kTamanhoRespostaNavro) : 0;
    Processamento p(codigoRequisicao, resposta, tamanho);
    p.c.requisicao = codigoRequisicao;
    p.c.rede = ObtemCodigoRede();
    Chamada ch{.resultadoBase = resultadoBase,
               .tipoPagamento = tipoPagamento,
               .requisicao = codigoRequisicao,
               .codigoResposta = codigoResposta,
               .codigoComprovante = codigoComprovante,
               .texto1 = texto1,
               .texto2 = texto2,
               .texto3 = texto3,
               .comprovante = ComprovanteNavro()};
    int32_t r;
    try {
        r = Processa(p, ch);
    } catch (...) {
        // A host cancel or a failure of memory after the approval was recorded: the server
        // must undo it.
        p.Desfaz();
        throw;
    }
    // Every failure after the pending record undoes it, whichever step returned it.
    if (r != 0 && r != kRespostaReinicia) p.Desfaz();
    p.Decidido();
    TraceInteiro("TrataRespostaTransacao", "Sts", r);
    return r;
}

char* AlocaStringTrataServico(int32_t tamanho, const void* dados) {
    if (tamanho < 1 || !dados) return nullptr;
    char* texto = static_cast<char*>(MEMORIA_ALOCA(static_cast<std::size_t>(tamanho) + 1));
    if (!texto) {
        TraceTexto("AlocaStringTrataServico", "Erro", "Erro alocacao de memoria");
        return nullptr;
    }
    std::memcpy(texto, dados, static_cast<std::size_t>(tamanho));
    return texto;
}

int32_t TrataServico026(int32_t tamanho, const void* dados) {
    return ComCopia("TrataServico026", tamanho, dados,
                    [](const char* t) { EntregaResultadosServico026(t); });
}

int32_t TrataServico029(int32_t tamanho, const void* dados) {
    return ComCopia("TrataServico029", tamanho, dados,
                    [](const char* t) { EntregaResultadosCodigoValor(t); });
}

int32_t TrataServico036(int32_t tamanho, const void* dados) {
    return ComCopia("TrataServico036", tamanho, dados,
                    [](const char* t) { EntregaResultados1012(t); });
}

int32_t TrataServicoPerguntas(int32_t tamanho, const void* dados) {
    return ComCopia("TrataServicoPerguntas", tamanho, dados,
                    [](const char* t) { LePerguntasServidor(t, 1, 1); });
}

int32_t EntregaResultadosServico026(const char* texto) {
    if (!texto) return 1;
    std::string item;
    if (!ProximoItem(texto, item) || item.empty()) return 1;
    global.indicadores.Servico026Recebido = 1;
    if (Recusa(730, item)) return 1;
    while (ProximoItem(texto, item)) {
        if (item.empty()) return 0;
        const std::size_t doisPontos = item.find(':');
        const std::string rotulo = item.substr(0, doisPontos);
        if (rotulo.empty() || Recusa(731, rotulo)) return 1;
        if (doisPontos == std::string::npos) continue;
        std::size_t inicio = doisPontos + 1;
        while (inicio <= item.size()) {
            std::size_t fim = item.find('-', inicio);
            if (fim == std::string::npos) fim = item.size();
            if (Recusa(732, item.substr(inicio, fim - inicio))) return 1;
            inicio = fim + 1;
        }
    }
    return 0;
}

int32_t EntregaResultadosCodigoValor(const char* texto) {
    if (!texto) return 0;
    std::string item;
    while (ProximoItem(texto, item)) {
        if (item.empty()) return 0;
        const std::size_t doisPontos = item.find(':');
        if (doisPontos == std::string::npos || doisPontos + 1 >= item.size()) return 1;
        const int32_t tipo = ConverteTextoParaInt(item.substr(0, doisPontos).c_str());
        if (Recusa(tipo, item.substr(doisPontos + 1))) return 1;
    }
    return 0;
}

int32_t EntregaResultados1012(const char* texto) {
    if (!texto) return 0;
    std::string item;
    while (ProximoItem(texto, item)) {
        if (item.empty()) return 0;
        if (Recusa(1012, item)) return 1;
    }
    return 0;
}

TabelaHash* TabelaTipoPagamento() {
    return global.tipoPagamento;
}

const char* EntradaTabelaTipoPagamento(const char* nome) {
    if (!global.tipoPagamento || !nome) return nullptr;
    return static_cast<const char*>(HashObtem(global.tipoPagamento, nome));
}

void LiberaTabelaTipoPagamento() {
    if (global.tipoPagamento) HashDestroi(global.tipoPagamento);
    global.tipoPagamento = nullptr;
}

int32_t TrataServicoQ031(const char* dados, int32_t tamanho) {
    const char* funcao = "TrataServicoQ031";
    if (!dados || tamanho < 4) {
        TraceTexto(funcao, "Erro", "Formato invalido(1)");
        return 1;
    }
    char* copia = AlocaStringTrataServico(tamanho, dados);
    if (!copia) {
        TraceTexto(funcao, "Erro", "Erro na alocacao de memoria");
        return 1;
    }
    if (!global.tipoPagamento) global.tipoPagamento = HashCria(11, 1);
    if (!global.tipoPagamento) {
        MEMORIA_LIBERA(copia);
        TraceTexto(funcao, "Erro", "Erro na criacao do hHashTipoPagamento");
        return 1;
    }
    int32_t resultado = 0;
    const char* p = copia;
    while (*p) {
        const char* fim = std::strstr(p, "<#>");
        const std::size_t n = fim ? static_cast<std::size_t>(fim - p) : std::strlen(p);
        if (n == 0) break;
        if (n < 3) {
            TraceTexto(funcao, "Erro", "Formato invalido(2)");
            resultado = 1;
            break;
        }
        const std::string chave = "Q31[" + std::string(p, 3) + "]";
        const std::string valor(p + 3, n - 3);
        if (HashDefineTexto(global.tipoPagamento, chave.c_str(), valor.c_str()) != 0) {
            TraceTexto(funcao, "Erro", "Erro na alocacao de memoria");
            resultado = 1;
            break;
        }
        p = fim ? fim + 3 : p + n;
    }
    MEMORIA_LIBERA(copia);
    return resultado;
}

void DefineGravacaoCartaoCisa(int32_t (*grava)(const char* dadosHex)) {
    servicosCisa.gravaCartao = grava;
}
