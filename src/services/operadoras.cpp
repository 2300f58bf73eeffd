/*
 * Runs pharmacy operator transactions as step tables that collect fields, exchange requests with
 * the server and hand results to the host. A request is built in an EscritorCampos, sent through
 * Envia, and its reply is read through a Resposta that fetches services by a one-letter code.
 * Between steps, slot 280 holds the form answers, slot 281 the operator code and slot 282 the
 * sequence number, while the operator list stays in estado. When a reply carries a form, its
 * answers replace slot 280 and most flows then send the request again. The list has to be loaded
 * before the menu is built, and sale items have to be collected before the sale is sent.
 */
#include "services/operadoras.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "services/pbm.h"

#include "CliNavro.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kSemResposta = -5;
// Broader than a missing service: a request that did not fit, a malformed reply and too many
// rounds end with this value too.
constexpr int32_t kServicoAusente = -100;
constexpr int32_t kFaltaDados = -41;
// The server announced a continuation but sent no 'N' service to continue from.
constexpr int32_t kSemSequencia = -42;
// ColetaCampo returns this instead of COLETA_OK when the answer is a whole ";" line rather than a
// product code.
constexpr int32_t kRespostaLinha = 10000;
// Bounds the request loops, so a server that keeps asking for forms or continuations cannot hold
// the terminal forever.
constexpr int32_t kMaximoRodadas = 99;
constexpr std::size_t kTamanhoResposta = 1025;
constexpr std::size_t kTamanhoProduto = 45;
// Tied to the "restantes < 13" test in EnviaVendaOperadora; both have to change together.
constexpr std::size_t kItensPorLote = 12;
constexpr int32_t kCampoFormulario = 280;
constexpr int32_t kCampoOperadora = 281;
constexpr int32_t kCampoNsu = 282;

// One 23-character record of the 'o' service: 3 of code and 20 of name, with room for the
// terminating NUL in both arrays.
struct Operadora {
    char codigo[4];
    char nome[21];
};

// ItemOperadora: NUL-terminated texts.
struct Item {
    // The arrays from here to desconto are one byte larger than the matching widths in kProduto
    // (13, 1, 3, 7, 7, 7, 5), so a full-width value still has its NUL.
    char codigo[14];
    char embalagem[2];
    char quantidade[4];
    char bruto[8];
    char liquido[8];
    char loja[8];
    char desconto[6];
    // Form answers that belong to this product alone, at most 64 characters;
    // TrataItemAutorizadoOperadora fills or empties it.
    char formulario[65];
};

struct EstadoOperadoras {
    Lista* operadoras = nullptr; // kept until shutdown
};
EstadoOperadoras estado;

// The reply of one exchange as an object; services fetched by code.
class Resposta {
  public:
    // The length is capped at the reply buffer's size, so a larger reported length is not passed
    // on.
    explicit Resposta(int32_t n)
        : h_(RespostaNavroCria(RespostaNavro(), std::min(n, kTamanhoRespostaNavro))) {}
    ~Resposta() { RespostaNavroLibera(h_); }
    // Copying is forbidden because two owners would release the same handle.
    Resposta(const Resposta&) = delete;
    Resposta& operator=(const Resposta&) = delete;
    bool Valida() const { return h_ != nullptr; }
    // Returns false for a missing service and for a handle that could not be created, leaving
    // saida untouched in both cases. The bytes are copied by length, so the text outlives this
    // object and needs no NUL in the reply.
    bool Servico(uint8_t codigo, std::string& saida) const {
        const ServicoNavro* s = h_ ? RespostaNavroLocalizaServico(h_, codigo, nullptr, 0) : nullptr;
        if (!s) return false;
        saida.assign(reinterpret_cast<const char*>(s->dados), s->tamanho);
        return true;
    }

  private:
    hRespNavro h_;
};

// The four leading fields shared by the requests here. The operation is "1" list, "2" operator
// form, "3" consultation, "4" item authorisation, "5" sale, "6" cancellation or "7" pre-sale.
EscritorCampos& Cabecalho(EscritorCampos& e, const char* operacao) {
    return e.Texto("99").Adm().Texto("41").Texto(operacao);
}

// "1" or "2" and the card field; false without card data.
bool Cartao(EscritorCampos& e) {
    // Slot 7 is filled by the magnetic branch of the menus and slot 14 by the typed one; when both
    // are filled, slot 7 decides the prefix.
    if (!CampoPreenchido(7) && !CampoPreenchido(14)) return false;
    e.Texto(CampoPreenchido(7) ? "1" : "2").Cartao();
    return true;
}

bool CartaoOuCodigo(EscritorCampos& e) {
    // The authorisation code in slot 25 wins over card data. Function 593 depends on this, since
    // it collects no card.
    if (const char* codigo = CampoPreenchido(25)) {
        e.Texto("3").Texto(codigo);
        return true;
    }
    return Cartao(e);
}

EscritorCampos& Formulario(EscritorCampos& e) {
    // With slot 280 empty no field is added at all, so the fields that follow move up one place.
    if (CampoPreenchido(kCampoFormulario)) e.Campo(kCampoFormulario);
    return e;
}

// Adds eight texts per item in the order the server reads them; the caller writes the item count
// beforehand.
EscritorCampos& Itens(EscritorCampos& e, const Item* itens, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const Item& t = itens[i];
        e.Texto(t.codigo).Texto(t.embalagem).Texto(t.quantidade).Texto(t.bruto).Texto(t.liquido);
        e.Texto(t.loja).Texto(t.desconto).Texto(t.formulario);
    }
    return e;
}

// The exchange: the reply length (n >= 1), -5 or -100.
int32_t Envia(const EscritorCampos& e, bool pendente, uint16_t* codigo) {
    // Checked before sending, so a request that outgrew its buffer never leaves incomplete.
    if (e.Excedida()) return kServicoAusente;
    const int32_t n =
        EnviaRecebeNavro(pendente ? 1 : 0, kRequisicaoPbm, e.Palavra(), e.Tamanho(), codigo, 1);
    // Tested before the length, so a refused request gives -100 even when n would have meant -5.
    if (RequisicaoRecusada()) return kServicoAusente;
    return n < 1 ? kSemResposta : n;
}

// Shows the server's message and returns its code. Codes are unsigned, so a positive result is a
// server refusal and a negative one a local error.
int32_t Recusa(uint16_t codigo, int32_t n) {
    ExibeMensagemResposta(codigo, RespostaNavro(), n);
    return codigo;
}

std::string Apara(std::string_view t) {
    const std::size_t i = t.find_first_not_of(' ');
    if (i == std::string_view::npos) return {};
    const std::size_t f = t.find_last_not_of(' ');
    return std::string(t.substr(i, f - i + 1));
}

// Two digits at p as a number: "07" gives 7. Text that is too short or not numeric gives -1, so a
// caller's "< 1" test covers both a malformed count and a zero one.
int32_t Digitos2(std::string_view t, std::size_t p) {
    if (p + 2 > t.size() || !std::isdigit(static_cast<unsigned char>(t[p])) ||
        !std::isdigit(static_cast<unsigned char>(t[p + 1])))
        return -1;
    return (t[p] - '0') * 10 + (t[p + 1] - '0');
}

void ExibeD(const Resposta& r) {
    std::string d;
    if (r.Servico('D', d)) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, d.c_str(), nullptr);
}

// The server's form: each field asked by its kind; the answers become slot 280.
int32_t ColetaCamposOperadora(std::string_view definicao) {
    // The definition is a two-digit count followed by 25-character records: kind (1), minimum (2),
    // maximum (2) and prompt (20). A zero or unreadable count means nothing to ask and leaves slot
    // 280 as it was.
    const int32_t quantidade = Digitos2(definicao, 0);
    if (quantidade < 1) return 0;
    std::string respostas;
    int32_t coletadas = 0;
    for (int32_t i = 0; i < quantidade; ++i) {
        // Field 0 starts at 2, field 1 at 27, field 2 at 52.
        const std::size_t p = 2 + static_cast<std::size_t>(i) * 25;
        // A record cut short ends the form; the answers already given are still stored. A bad
        // length or an unknown kind does the same.
        if (p + 25 > definicao.size()) break;
        const char tipo = definicao[p];
        const int32_t minimo = Digitos2(definicao, p + 1), maximo = Digitos2(definicao, p + 3);
        if (minimo < 0 || maximo < 0) break;
        const std::string prompt = Apara(definicao.substr(p + 5, 20));
        char b[kTamanhoResposta] = {};
        std::string resposta;
        if (tipo == 'A') {
            if (ColetaCampo(CMD_COLETA_CAMPO, 178, static_cast<uint16_t>(minimo),
                            static_cast<uint16_t>(maximo), prompt.c_str(), b) != COLETA_OK)
                return -2;
            resposta = b;
        } else if (tipo == 'N') {
            for (;;) {
                // The refused answer is wiped before asking again, so none of its characters
                // remain in the buffer.
                std::memset(b, 0, sizeof b);
                if (ColetaCampo(CMD_COLETA_CAMPO, 177, static_cast<uint16_t>(minimo),
                                static_cast<uint16_t>(maximo), prompt.c_str(), b) != COLETA_OK)
                    return -2;
                // An empty answer passes this test too, so whether a blank is accepted depends on
                // the minimum given to ColetaCampo.
                if (std::all_of(b, b + std::strlen(b),
                                [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                    break;
                ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(2), nullptr);
            }
            resposta = b;
        } else if (tipo == 'F') {
            if (ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, prompt.c_str(), b) != COLETA_OK)
                return -2;
            // The yes/no prompt answers "0" for yes; any other text counts as no.
            resposta = std::strcmp(b, "0") == 0 ? "S" : "N";
        } else {
            break;
        }
        char tamanho[4];
        // Each answer is preceded by its length in two digits: "ABC" followed by a yes becomes
        // "03ABC01S". The remainder keeps the prefix at two characters.
        std::snprintf(tamanho, sizeof tamanho, "%02d", static_cast<int>(resposta.size() % 100));
        respostas += tamanho + resposta;
        ++coletadas;
    }
    // Stored once at the end, so a cancelled form leaves the earlier content of slot 280 in place.
    if (coletadas > 0 && ArmazenaCampo(kCampoFormulario, respostas.c_str()) != 0) return -4;
    return 0;
}

// A 't' service: its title as header while its form is asked.
int32_t TituloFormulario(const std::string& t) {
    // 83 is the 80-character title, the two-digit count and at least one character of the first
    // field.
    if (t.size() < 83) return kServicoAusente;
    ColetaCampo(CMD_CABECALHO, -1, 0, 0, t.substr(0, 80).c_str(), nullptr);
    // The result is held until the header is removed, so a cancelled form does not leave its title
    // on the display.
    const int32_t r = ColetaCamposOperadora(std::string_view(t).substr(80));
    ColetaCampo(CMD_REMOVE_CABECALHO, -1, 0, 0, nullptr, nullptr);
    return r;
}

struct CampoResultado {
    int32_t tipo;
    std::size_t posicao, largura;
};
// Result type, start and width of each field. The widths add up to 45, which is kTamanhoProduto; a
// changed layout has to keep the two equal.
constexpr CampoResultado kProduto[] = {{1012, 0, 13}, {4015, 13, 1}, {1013, 14, 3}, {4016, 17, 7},
                                       {4017, 24, 7}, {4018, 31, 7}, {4008, 38, 5}, {1045, 43, 2}};
constexpr CampoResultado kAutorizacao[] = {
    {134, 0, 12}, {4019, 12, 10}, {4020, 22, 12}, {4021, 34, 12}};

// Fields present in the record only.
int32_t Entrega(std::string_view registro, const CampoResultado* campos, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // A field that starts past the end stops the delivery, but one that is partly there goes
        // out shortened. A 30-character authorisation gives fields of 12, 10 and 8 characters and
        // omits the fourth.
        if (campos[i].posicao >= registro.size()) break;
        const std::string v(registro.substr(campos[i].posicao, campos[i].largura));
        if (const int32_t r = RecebeResultado(campos[i].tipo, v.c_str()); r != 0) return r;
    }
    return 0;
}

int32_t EntregaProdutosOperadora(std::string_view texto) {
    // With a count of 3 and 92 characters, records at 2 and 47 are delivered; the third would
    // start at 92 and is left out.
    const int32_t quantidade = Digitos2(texto, 0);
    if (texto.size() < 3 || quantidade < 1) return kServicoAusente;
    for (int32_t i = 0; i < quantidade; ++i) {
        const std::size_t p = 2 + static_cast<std::size_t>(i) * kTamanhoProduto;
        if (p + kTamanhoProduto > texto.size()) break; // whole records only
        if (const int32_t r =
                Entrega(texto.substr(p, kTamanhoProduto), kProduto, std::size(kProduto));
            r != 0)
            return r;
    }
    return 0;
}

int32_t EntregaAutorizacaoOperadora(const std::string& a) {
    return Entrega(a, kAutorizacao, std::size(kAutorizacao));
}

// ---- The list of operators and their forms ----

int32_t ConsultaConfiguracaoOperadora(const char* codigo) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "2").Texto(codigo);
    uint16_t resposta = 0;
    const int32_t n = Envia(e, false, &resposta);
    if (n < 0) return n;
    if (resposta != 0) return Recusa(resposta, n);
    const Resposta r(n);
    std::string c;
    // An operator without a 'c' service has no form, which is a success; result 4014 is then not
    // delivered.
    if (!r.Servico('c', c)) return 0;
    if (c.size() < 3) return kServicoAusente;
    if (const int32_t f = ColetaCamposOperadora(c); f != 0) return f;
    // The answers leave as result 4014, the type under which functions 591, 592 and 593 read them
    // back into slot 280 in a later call.
    return RecebeResultado(4014, CampoOuVazio(ObtemCampo(kCampoFormulario)));
}

int32_t ConsultaOperadorasServico(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "1");
    uint16_t resposta = 0;
    const int32_t n = Envia(e, false, &resposta);
    if (n < 0) return n;
    if (resposta != 0) return Recusa(resposta, n);
    const Resposta r(n);
    std::string o;
    // A reply without a usable 'o' service leaves the kept list alone, so the menu can still be
    // built from an earlier one.
    if (r.Servico('o', o) && o.size() >= 3) {
        if (const int32_t x = CarregaOperadorasTexto(o.data(), static_cast<int32_t>(o.size()));
            x != 0)
            return x;
    }
    return ListaObtemQuantidade(estado.operadoras) > 0 ? RET_PROXIMO : kServicoAusente;
}

// Names are added in list order because SelecionaOperadora turns the chosen number back into a
// list position; sorting or skipping here would select the wrong operator.
int32_t MontaMenuOperadoras(PassoFluxo*) {
    std::vector<std::string> nomes;
    Lista* l = estado.operadoras;
    for (void* i = l ? ListaObtemPrimeiro(l) : nullptr; i; i = ListaObtemProximo(l))
        nomes.push_back(Apara(static_cast<const Operadora*>(i)->nome));
    if (nomes.empty()) return kServicoAusente;
    return MontaTextoMenuItens(nomes);
}

int32_t SelecionaOperadora(int32_t item, PassoFluxo**) {
    // Menu items count from 1 and list positions from 0.
    const auto* op = static_cast<const Operadora*>(
        item >= 1 && estado.operadoras ? ListaObtemPosicao(estado.operadoras, item - 1) : nullptr);
    if (!op) return kFaltaDados;
    if (const int32_t r = RecebeResultado(4031, op->codigo); r != 0) return r;
    // The host gets the code as result 4031 for later calls, while slot 281 keeps it for this one.
    if (ArmazenaCampo(kCampoOperadora, op->codigo) != 0) return -4;
    const int32_t r = ConsultaConfiguracaoOperadora(op->codigo);
    return r == 0 ? RET_FIM_OK : r;
}

// ---- Consultation ----

int32_t EnviaConsultaOperadora(std::string tipo, std::string unsu) {
    // Form rounds and continuation rounds share this limit. A form repeats the request with the
    // same tipo and unsu; a continuation changes both.
    for (int32_t rodada = 0; rodada < kMaximoRodadas; ++rodada) {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        Cabecalho(e, "3").Campo(kCampoOperadora);
        if (!CartaoOuCodigo(e)) return kFaltaDados;
        Formulario(e.Texto(tipo.c_str()));
        if (!unsu.empty()) e.P("UNSU:").P(unsu.c_str()).Fim();
        uint16_t codigo = 0;
        const int32_t n = Envia(e, false, &codigo);
        if (n < 0) return n;
        // Codes 21 to 24 mean that the server wants a form before it answers, so the 't' service
        // is mandatory here.
        if (codigo >= 21 && codigo <= 24) {
            const Resposta r(n);
            ExibeD(r);
            std::string t;
            if (!r.Servico('t', t)) return kServicoAusente;
            if (const int32_t f = TituloFormulario(t); f != 0) return f;
            continue; // the same request with the new answers
        }
        // Codes 1 to 9 go on like 0: their products are read and delivered.
        if (codigo > 9) return Recusa(codigo, n);
        const Resposta r(n);
        if (!r.Valida()) return kServicoAusente;
        ExibeD(r);
        std::string p;
        // Four characters are the least useful text: the continuation mark, the two-digit count
        // and one character of a product.
        if (!r.Servico('p', p) || p.size() < 4) return kServicoAusente;
        // "0" ends the consultation. Another mark becomes the type of the next request, which also
        // carries the first 15 characters of 'N' as UNSU.
        const std::string proximo = p.substr(0, 1);
        const int32_t entrega = EntregaProdutosOperadora(std::string_view(p).substr(1));
        if (entrega != 0 || proximo == "0") return entrega;
        std::string nsu;
        if (!r.Servico('N', nsu)) return kSemSequencia;
        tipo = proximo;
        unsu = nsu.substr(0, 15);
    }
    TraceTexto("EnviaConsultaOperadora", "Erro", "rodadas demais");
    return kServicoAusente;
}

int32_t ExecutaConsultaOperadora(PassoFluxo*) {
    return EnviaConsultaOperadora("0", "");
}

int32_t ExecutaPreVendaOperadora(PassoFluxo*) {
    for (int32_t rodada = 0; rodada < kMaximoRodadas; ++rodada) {
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        Cabecalho(e, "7").Campo(kCampoOperadora);
        if (!Cartao(e)) return kFaltaDados;
        Formulario(e.Texto("1"));
        uint16_t codigo = 0;
        const int32_t n = Envia(e, false, &codigo);
        if (n < 0) return n;
        const Resposta r(n);
        std::string t, a;
        // Looked for before the code is tested, so a form is asked whatever code came with it.
        if (r.Servico('t', t)) {
            if (const int32_t f = TituloFormulario(t); f != 0) return f;
            continue;
        }
        if (codigo != 0) return Recusa(codigo, n);
        if (!r.Servico('A', a)) return kServicoAusente;
        if (const int32_t x = EntregaAutorizacaoOperadora(a); x != 0) return x;
        // Moves on to item collection; the authorisation was delivered first so the host has it
        // before the first product.
        return RET_PROXIMO;
    }
    return kServicoAusente;
}

// ---- Items ----

int32_t TrataItemAutorizadoOperadora(std::string_view p, const Resposta& r, Item& item) {
    // One item was sent, so one product is expected. This also proves that p has at least two
    // characters, which the substr(2) below needs.
    if (Digitos2(p, 0) != 1) return kServicoAusente;
    if (const int32_t x = EntregaProdutosOperadora(p); x != 0) return x;
    const std::string_view registro = p.substr(2, kTamanhoProduto);
    // The last two characters of the product record are its status; "21" asks for a form for this
    // product. The size test covers a record that came incomplete.
    if (registro.size() >= 45 && registro.substr(43, 2) == "21") {
        std::string t;
        if (!r.Servico('t', t)) return kServicoAusente;
        if (const int32_t f = TituloFormulario(t); f != 0) return f;
        CopiaTextoLimitado(item.formulario, CampoOuVazio(ObtemCampo(kCampoFormulario)),
                           sizeof item.formulario);
    } else {
        item.formulario[0] = '\0';
    }
    return 0;
}

// Authorises one product. mais is "1" when another follows and "0" for the last; the reply's 'N'
// is required and stored in slot 282 only while more follow, and the next call sends it as UNSU.
// The item is changed in place, because its form answers have to reach the sale.
int32_t AutorizaItemOperadora(Item& item, const char* mais) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "4").Campo(kCampoOperadora);
    if (!Cartao(e)) return kFaltaDados;
    Itens(Formulario(e.Texto(mais)).Texto("1"), &item, 1);
    e.Tag("UNSU:", kCampoNsu);
    uint16_t codigo = 0;
    const int32_t n = Envia(e, false, &codigo);
    if (n < 0) return n;
    if (codigo != 0) return Recusa(codigo, n);
    const Resposta r(n);
    std::string p, nsu, a;
    if (!r.Servico('p', p) || p.size() < 4) return kServicoAusente;
    if (const int32_t x = TrataItemAutorizadoOperadora(std::string_view(p).substr(1), r, item);
        x != 0)
        return x;
    if (std::strcmp(mais, "0") != 0) {
        if (!r.Servico('N', nsu)) return kSemSequencia;
        if (ArmazenaCampo(kCampoNsu, nsu.c_str()) != 0) return -4;
    }
    if (r.Servico('A', a)) return EntregaAutorizacaoOperadora(a);
    return 0;
}

// A price answer: its digits without leading zeros, at most 7 of them.
bool Preco(const std::string& resposta, char* destino, std::size_t tamanho) {
    char d[kTamanhoResposta];
    SoDigitosSemZerosPbm(resposta.c_str(), d, sizeof d);
    // tamanho includes the NUL, so for the 8-byte amounts 7 digits fit and 8 are refused rather
    // than cut.
    if (std::strlen(d) >= tamanho) return false;
    CopiaTextoLimitado(destino, d, tamanho);
    return true;
}

// One prompt; -2 cancelled, 1 too long (message 305 shown), 0 answered.
int32_t Pergunta(int32_t comando, int32_t tipo, uint16_t minimo, uint16_t maximo, int32_t mensagem,
                 char* destino, std::size_t tamanho, bool preco = false) {
    // An answer that does not fit shows the size message and is asked again; the loop ends with a
    // cancellation or a fitting answer.
    for (;;) {
        char b[kTamanhoResposta] = {};
        if (ColetaCampo(comando, tipo, minimo, maximo, TextoMensagem(mensagem), b) != COLETA_OK)
            return -2;
        if (preco ? Preco(b, destino, tamanho) : std::strlen(b) < tamanho) {
            if (!preco) CopiaTextoLimitado(destino, b, tamanho);
            return 0;
        }
        ExibeTamanhoInvalidoPbm();
    }
}

// The ";" line: code;packaging;quantity;gross;net;store amount;discount. false when a part
// is missing or longer than its place (nothing is cut).
bool LinhaItem(const char* linha, Item& t) {
    // Starts with one empty part, so a line with six ";" gives seven parts. Empty parts are kept,
    // and parts after the seventh are ignored.
    std::vector<std::string> p(1);
    for (const char* c = linha; *c; ++c) {
        if (*c == ';')
            p.emplace_back();
        else
            p.back() += *c;
    }
    if (p.size() < 7) return false;
    auto copia = [](char* d, std::size_t n, const std::string& v) {
        if (v.size() >= n) return false;
        CopiaTextoLimitado(d, v.c_str(), n);
        return true;
    };
    return copia(t.codigo, sizeof t.codigo, p[0]) && copia(t.embalagem, sizeof t.embalagem, p[1]) &&
           copia(t.quantidade, sizeof t.quantidade, p[2]) && Preco(p[3], t.bruto, sizeof t.bruto) &&
           Preco(p[4], t.liquido, sizeof t.liquido) && Preco(p[5], t.loja, sizeof t.loja) &&
           copia(t.desconto, sizeof t.desconto, p[6]);
}

// Adds a heap copy of the item. The list owns it once inserted; if the insertion fails it is freed
// here.
bool Acrescenta(Lista* lista, const Item& item) {
    auto* novo = static_cast<Item*>(NovoItemPbm(sizeof(Item)));
    if (!novo) return false;
    *novo = item;
    if (!ListaInsereFim(lista, novo)) {
        MEMORIA_LIBERA(novo);
        return false;
    }
    return true;
}

// Works one item behind the operator: a product waits in pendente until the next answer shows
// whether more follow, because the authorisation request has to say so. The list built here is
// what EnviaVendaOperadora sends.
int32_t ColetaItensOperadora(bool autoriza) {
    Lista* lista = RecriaListaMedicamentosPbm();
    if (!lista) return -4;
    Item pendente{};
    bool temPendente = false;
    for (;;) {
        char b[kTamanhoResposta] = {};
        const int32_t resposta = ColetaCampo(CMD_COLETA_CAMPO, 1012, 0, 64, TextoMensagem(4102), b);
        if (resposta != COLETA_OK && resposta != kRespostaLinha) return -2;
        if (!b[0]) {
            // An empty answer ends the collection and sends the waiting item as the last. The
            // order of the tests matters: with autoriza set, the item is appended only after its
            // authorisation returned 0.
            if (temPendente && (!autoriza || AutorizaItemOperadora(pendente, "0") == 0) &&
                !Acrescenta(lista, pendente))
                return -4;
            return RET_PROXIMO;
        }
        Item novo{};
        if (resposta == kRespostaLinha) {
            // The new line is parsed before the waiting item is sent, so a bad line ends the step
            // without another authorisation.
            if (!LinhaItem(b, novo)) return kFaltaDados;
        } else if (std::strlen(b) >= sizeof novo.codigo) {
            // The code is asked again while the waiting item stays as it is.
            ExibeTamanhoInvalidoPbm();
            continue;
        }
        if (temPendente) {
            if (autoriza) {
                const int32_t r = AutorizaItemOperadora(pendente, "1");
                if (r == 0) {
                    // Appended after the authorisation, so the copy in the list includes the form
                    // answers written into pendente. A result of 10000 drops the item and goes on;
                    // other failures end the step.
                    if (!Acrescenta(lista, pendente)) return -4;
                } else if (r != kRespostaLinha) {
                    return kServicoAusente;
                }
            } else if (!Acrescenta(lista, pendente)) {
                // The item before a ";" line is kept as well: the counter gave it.
                return -4;
            }
            temPendente = false;
        }
        if (resposta != kRespostaLinha) {
            CopiaTextoLimitado(novo.codigo, b, sizeof novo.codigo);
            // The prompts run in order and the first cancelled one stops the chain. Items from a
            // ";" line skip them because LinhaItem filled every one of these fields.
            if (Pergunta(CMD_COLETA_CAMPO, 4015, 1, 1, 4131, novo.embalagem,
                         sizeof novo.embalagem) ||
                Pergunta(CMD_COLETA_CAMPO, 1013, 1, 3, 4128, novo.quantidade,
                         sizeof novo.quantidade) ||
                Pergunta(CMD_COLETA_VALOR, 4016, 0, 8, 4132, novo.bruto, sizeof novo.bruto, true) ||
                Pergunta(CMD_COLETA_VALOR, 4017, 0, 8, 4133, novo.liquido, sizeof novo.liquido,
                         true) ||
                Pergunta(CMD_COLETA_VALOR, 4018, 0, 8, 4134, novo.loja, sizeof novo.loja, true) ||
                Pergunta(CMD_COLETA_CAMPO, 4008, 1, 5, 4135, novo.desconto, sizeof novo.desconto))
                return -2;
        }
        pendente = novo;
        temPendente = true;
    }
}

int32_t ColetaProdutosAutorizadosOperadora(PassoFluxo*) {
    return ColetaItensOperadora(true);
}

int32_t ColetaProdutosOperadora(PassoFluxo*) {
    return ColetaItensOperadora(false);
}

// The sale in batches of 12: each intermediate reply gives the UNSU of the next batch and
// its unanswered-request record is deleted before the next goes; the last reply is the
// transaction.
int32_t EnviaVendaOperadora() {
    std::vector<Item> itens;
    Lista* lista = ListaMedicamentosPbm();
    for (void* i = lista ? ListaObtemPrimeiro(lista) : nullptr; i; i = ListaObtemProximo(lista))
        itens.push_back(*static_cast<const Item*>(i));
    if (itens.empty()) return kServicoAusente;
    std::vector<std::string> produtosAdiados;
    std::string unsu;
    std::size_t primeiro = 0;
    // Repeats caused by forms use up rounds as well as batches do.
    for (int32_t rodada = 0; rodada < kMaximoRodadas; ++rodada) {
        const std::size_t restantes = itens.size() - primeiro;
        // 30 items go as 12, 12 and 6; 12 items go as a single last batch, and 13 as 12 and 1.
        const bool ultimo = restantes < 13;
        const std::size_t lote = ultimo ? restantes : kItensPorLote;
        const LimpezaRequisicaoNavro limpeza;
        EscritorCampos e;
        Cabecalho(e, "5").Campo(kCampoOperadora);
        if (!CartaoOuCodigo(e)) return kFaltaDados;
        char n[8];
        std::snprintf(n, sizeof n, "%02d", static_cast<int>(lote));
        Itens(Formulario(e.Texto(ultimo ? "0" : "1")).Texto(n), itens.data() + primeiro, lote);
        if (!unsu.empty()) e.P("UNSU:").P(unsu.c_str()).Fim();
        uint16_t codigo = 0;
        const int32_t tamanho = Envia(e, true, &codigo);
        // A failed exchange returns without deleting the pending-request record, unlike the
        // answered cases below.
        if (tamanho < 0) return tamanho;
        {
            // This block releases the reply object before TrataRespostaTransacao runs; a new one
            // is created afterwards for the final services.
            const Resposta r(tamanho);
            std::string t, nsu, p;
            if (r.Servico('t', t)) {
                ApagaRequisicaoPendente();
                if (const int32_t f = TituloFormulario(t); f != 0) return f;
                continue; // the same batch with the new answers
            }
            if (codigo != 0) {
                ApagaRequisicaoPendente();
                return Recusa(codigo, tamanho);
            }
            if (!ultimo) {
                ApagaRequisicaoPendente();
                if (!r.Servico('N', nsu)) return kServicoAusente;
                // Products of an intermediate batch are held back until the whole sale is
                // accepted, so the host gets none from a sale that fails halfway. The first
                // character is dropped because the product text starts after it.
                if (r.Servico('p', p) && p.size() >= 4) produtosAdiados.push_back(p.substr(1));
                unsu = nsu;
                primeiro += kItensPorLote;
                continue;
            }
        }
        const int32_t x = TrataRespostaTransacao(100, 0, kRequisicaoPbm, codigo, tamanho, "10",
                                                 "9999", TextoMensagem(117), TextoMensagem(117));
        // Authorisation and products are delivered only after the transaction itself was handled
        // successfully.
        if (x != 0) return x;
        const Resposta r(tamanho);
        std::string a, p;
        if (r.Servico('A', a)) {
            if (const int32_t y = EntregaAutorizacaoOperadora(a); y != 0) return y;
        }
        if (r.Servico('p', p) && p.size() >= 4) {
            if (const int32_t y = EntregaProdutosOperadora(std::string_view(p).substr(1)); y != 0)
                return y;
        }
        // Held batches go out newest first: with three batches the host receives the products of
        // the third, then the second, then the first.
        for (auto i = produtosAdiados.rbegin(); i != produtosAdiados.rend(); ++i)
            if (const int32_t y = EntregaProdutosOperadora(*i); y != 0) return y;
        return 0;
    }
    TraceTexto("EnviaVendaOperadora", "Erro", "rodadas demais");
    return kServicoAusente;
}

int32_t FinalizaVendaOperadora(PassoFluxo*) {
    return EnviaVendaOperadora();
}

int32_t ExecutaCancelamentoOperadora(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "6").Campo(kCampoOperadora);
    if (!Cartao(e)) return kFaltaDados;
    // The request takes slots 13, 26 and 126 in this order, while the flow asks for 26 first; the
    // order on screen can change without touching the message.
    e.Campo(13).Campo(26).Campo(126);
    if (e.Excedida()) return kServicoAusente;
    int32_t tamanhoResposta = 0;
    return EnviaRecebeTransacao(110, 0, kRequisicaoPbm, e.Palavra(), e.Tamanho(), &tamanhoResposta,
                                "10", "9999", TextoMensagem(117), nullptr);
}

// ---- Flows ----

int32_t* Supervisor() {
    // Gives the address of the setting, not its value, because the step table is filled once at
    // program start and the flag may be loaded later.
    return const_cast<int32_t*>(&Ajustes().deveColetarCodigoSupervisor);
}

// A step that fills a slot from a result type without a prompt of its own; the flows use it for
// values delivered by an earlier function 590.
constexpr PassoFluxo Silencioso(int32_t campo, int32_t tipo, uint16_t minimo, uint16_t maximo) {
    return Registro(PASSO_OBTEM_CAMPO, 0, campo, tipo, minimo, maximo, -1, nullptr, nullptr,
                    nullptr);
}

PassoFluxo menu590[] = {
    Chamada(ConsultaOperadorasServico),
    Registro(PASSO_MENU_DINAMICO, 4129, 0, 0, 0, 0, -1, nullptr, MontaMenuOperadoras, nullptr,
             SelecionaOperadora),
};

PassoFluxo fim591[] = {Final(ExecutaConsultaOperadora)};
PassoFluxo magnetico591[] = {Rotulo(9), Coleta(0, 7, -1, 0, 39, nullptr, nullptr), Desvio(fim591)};
PassoFluxo digitado591[] = {Coleta(114, 14, 512, 0, 19, nullptr, ValidaNumeroCartao),
                            Desvio(fim591)};
PassoFluxo autorizacao591[] = {Coleta(52, 25, 1030, 1, 6, nullptr, nullptr), Desvio(fim591)};
// The operator code must have exactly 3 characters, while the form may be empty because not every
// operator has one. Each menu branch fills its own identification slot and then joins the shared
// tail.
PassoFluxo consulta591[] = {
    Silencioso(kCampoOperadora, 4031, 3, 3),
    Silencioso(kCampoFormulario, 4014, 0, 512),
    Menu(4130, 0, nullptr, 1, 1),
    Opcao(105, 3270, -1, nullptr, nullptr, magnetico591),
    Opcao(108, 3271, -1, nullptr, nullptr, digitado591),
    Opcao(4136, 3272, -1, nullptr, nullptr, autorizacao591),
    FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};

// The order is fixed: the pre-sale comes before the items, and the sale reads the list that the
// item step leaves behind.
PassoFluxo fim592[] = {
    Chamada(ExecutaPreVendaOperadora),
    Chamada(ColetaProdutosAutorizadosOperadora),
    Final(FinalizaVendaOperadora),
};
PassoFluxo magnetico592[] = {Rotulo(9), Coleta(0, 7, -1, 0, 39, nullptr, nullptr), Desvio(fim592)};
PassoFluxo digitado592[] = {Coleta(114, 14, 512, 0, 19, nullptr, ValidaNumeroCartao),
                            Desvio(fim592)};
PassoFluxo venda592[] = {
    Silencioso(kCampoOperadora, 4031, 3, 3),
    Silencioso(kCampoFormulario, 4014, 0, 512),
    Menu(4130, 0, nullptr, 1, 1),
    Opcao(105, 3270, -1, nullptr, nullptr, magnetico592),
    Opcao(108, 3271, -1, nullptr, nullptr, digitado592),
    FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};

// The sale by authorisation code: products are collected without asking the server about each one,
// and slot 25 identifies the sale in place of a card.
PassoFluxo venda593[] = {
    Silencioso(kCampoOperadora, 4031, 3, 3),
    Silencioso(kCampoFormulario, 4014, 0, 512),
    Coleta(52, 25, 1030, 1, 6, nullptr, nullptr),
    Chamada(ColetaProdutosOperadora),
    Final(FinalizaVendaOperadora),
};

PassoFluxo dados594[] = {
    Coleta(21, 26, 515, 8, 8, nullptr, ValidaDataTransacao),
    Coleta(86, 13, 516, 0, 14, nullptr, nullptr),
    Coleta(112, 126, 160, 1, 10, nullptr, nullptr),
    Final(ExecutaCancelamentoOperadora),
};
PassoFluxo magnetico594[] = {Rotulo(9), Coleta(0, 7, -1, 0, 39, nullptr, nullptr),
                             Desvio(dados594)};
PassoFluxo digitado594[] = {Coleta(114, 14, 512, 0, 19, nullptr, ValidaNumeroCartao),
                            Desvio(dados594)};
PassoFluxo cancelamento594[] = {
    Coleta(18, 27, 500, 0, 20, Supervisor(), nullptr),
    Silencioso(kCampoOperadora, 4031, 3, 3),
    Menu(4130, 0, nullptr, 1, 1),
    Opcao(105, 3270, -1, nullptr, nullptr, magnetico594),
    Opcao(108, 3271, -1, nullptr, nullptr, digitado594),
    FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};

// Registered for 590 and 591 alone, so whatever is not 590 is the consultation.
PassoFluxo* CabecaConsulta() {
    return ObtemCodigoFuncaoAtual() == 590 ? menu590 : consulta591;
}
PassoFluxo* CabecaVenda() {
    return ObtemCodigoFuncaoAtual() == 592 ? venda592 : venda593;
}
PassoFluxo* CabecaCancelamento() {
    return cancelamento594;
}

} // namespace

int32_t CarregaOperadorasTexto(const char* dados, int32_t tamanho) {
    const std::string_view o(dados, static_cast<std::size_t>(std::max(0, tamanho)));
    // The old list is freed before the text is read, so a malformed text leaves an empty list and
    // not the previous one.
    if (estado.operadoras) ListaDestroiLiberandoItens(estado.operadoras);
    estado.operadoras = ListaCriaHandle();
    if (!estado.operadoras) return -4;
    const int32_t quantidade = std::max(0, Digitos2(o, 0));
    for (int32_t i = 0; i < quantidade; ++i) {
        // Records start at 2, 25, 48 and so on, after the two-digit count.
        const std::size_t p = 2 + static_cast<std::size_t>(i) * 23;
        if (p + 23 > o.size()) break; // whole records only
        auto* op = static_cast<Operadora*>(NovoItemPbm(sizeof(Operadora)));
        if (!op) return -4;
        CopiaTextoLimitado(op->codigo, std::string(o.substr(p, 3)).c_str(), sizeof op->codigo);
        CopiaTextoLimitado(op->nome, std::string(o.substr(p + 3, 20)).c_str(), sizeof op->nome);
        // On failure the new record is freed here, and operators already inserted stay in the
        // list.
        if (!ListaInsereFim(estado.operadoras, op)) {
            MEMORIA_LIBERA(op);
            return -4;
        }
    }
    return 0;
}

int32_t QuantidadeOperadoras() {
    // A negative quantity from the list call is reported as zero.
    return std::max(0, ListaObtemQuantidade(estado.operadoras));
}

int32_t EntregaProdutosOperadoraTexto(const char* dados, int32_t tamanho) {
    return EntregaProdutosOperadora(
        std::string_view(dados, static_cast<std::size_t>(std::max(0, tamanho))));
}

void FinalizaOperadoras() {
    if (estado.operadoras) ListaDestroiLiberandoItens(estado.operadoras);
    // Clearing the pointer makes a second call harmless and lets a later load start a new list.
    estado.operadoras = nullptr;
}

void RegistraOperadoras() {
    RegistraFuncaoModulo(590, 591, CabecaConsulta, nullptr);
    RegistraFuncaoModulo(592, 593, CabecaVenda, nullptr);
    RegistraFuncaoModulo(594, 594, CabecaCancelamento, nullptr);
}
