/*
 * Runs the medicine transactions made under an agreement, modalities 540 to 543, as one table of
 * steps for the flow engine. The chosen modality is stored first, the opening step turns it into
 * branch flags, and the table's jumps read those flags. Steps pass data through numbered slots;
 * slot 25 carries the code from an eligibility or authorization reply into later requests. Server
 * steps write a request and either send it with Envia and read the reply through Resposta, or
 * leave both to EnviaRecebePbm. The agreement list outlives a transaction, the dependents list
 * does not, and both sit in one shared state, so flows cannot overlap.
 */
#include "services/convenio.h"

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
constexpr int32_t kServicoAusente = -100;
constexpr int32_t kFaltaDados = -41;
constexpr int32_t kSemCodigo = -42;
// ColetaCampo result that ColetaLotes takes as a whole medicine line, with its parts separated by
// semicolons, instead of a single code.
constexpr int32_t kRespostaLinha = 10000;
constexpr std::size_t kTamanhoResposta = 1025;
// Most medicines sent in one request: 25 medicines to authorize go out as 11, 11 and 3.
// Cancellation records carry two fields instead of six and use the larger batch below.
constexpr std::size_t kLoteAutorizacao = 11;
constexpr std::size_t kLoteCancelamento = 16;

// Each array is one byte longer than its field in the 56-character reply record (6, 30 and 20),
// for the terminator. Items are raw memory released together with the list, so members must stay
// plain arrays: no destructor would run for them.
struct Convenio {
    char codigo[7];
    char nome[31];
    char extra[21];
};
// Cut from the 46-character dependent record, 6 for the code and 40 for the name, under the same
// plain-memory rule as Convenio.
struct Dependente {
    char codigo[7];
    char nome[41];
};
// MedicamentoConvenio: NUL-terminated texts.
struct Medicamento {
    // Holds 13 characters and the terminator. ColetaLotes asks again for a longer code, while the
    // other texts of a line are copied with the size of their array as the limit.
    char ean[14];
    char interno[11];
    char descricao[41];
    char quantidade[5];
    char bruto[8];
    char liquido[8];
};

struct EstadoConvenio {
    int32_t modalidade = 0;
    // Branch flags, set by IniciaConvenioPbm and read by address in the step table, so a step that
    // changes one redirects the jumps that come after it.
    int32_t ramoAutorizacao = 0, ramoConvenio = 0, ramoMedicamentos = 0, ramoVenda = 0,
            ramoCancelamento = 0;
    // Nonzero only once at least one dependent has been loaded; it enables the dependents menu
    // step.
    int32_t menuDependentes = 0;
    Lista* convenios = nullptr;   // kept until shutdown
    Lista* dependentes = nullptr; // of the current transaction
};
EstadoConvenio estado;

// Pairs each product tag with the result number it is delivered under. Diretivas passes the entry
// count as a literal 8, so adding or removing a pair means changing it there too.
constexpr TagPRODX kTabelaProdutos[] = {{"id", 1012}, {"d", 1041}, {"vl", 4017}, {"vt", 4004},
                                        {"vr", 4028}, {"q", 1013}, {"ds", 4008}, {"st", 1045}};

// Frees the list with its items and clears the caller's pointer, so a second call does nothing.
void Libera(Lista*& l) {
    if (l) ListaDestroiLiberandoItens(l);
    l = nullptr;
}

// Trims spaces at both ends, because reply fields are padded to fixed width: "  AB " starts at 2,
// ends at 3 and gives "AB". A blank text returns early, since no first character exists to measure
// from.
std::string Apara(std::string_view t) {
    const std::size_t i = t.find_first_not_of(' ');
    if (i == std::string_view::npos) return {};
    return std::string(t.substr(i, t.find_last_not_of(' ') - i + 1));
}

// Owns the parsed handle of the last reply for the length of a scope. Build it only after Envia
// has returned 0, as it reads the shared reply area and needs the length set there.
class Resposta {
  public:
    // The reported length is capped at the size of the reply area, so parsing cannot be told to
    // read past it.
    explicit Resposta(int32_t n)
        : h_(RespostaNavroCria(RespostaNavro(), std::min(n, kTamanhoRespostaNavro))) {}
    ~Resposta() { RespostaNavroLibera(h_); }
    // Copying is disabled because two owners would release the same handle twice.
    Resposta(const Resposta&) = delete;
    Resposta& operator=(const Resposta&) = delete;
    bool Valida() const { return h_ != nullptr; }
    // Finds a service by its code and, when given, by the prefix its data starts with. The data is
    // copied by length, so the text stays valid after the handle is gone; on false, saida keeps
    // its former content.
    bool Servico(uint8_t codigo, std::string& saida, const char* prefixo = nullptr) const {
        const ServicoNavro* s =
            h_ ? RespostaNavroLocalizaServico(
                     h_, codigo, prefixo, prefixo ? static_cast<int32_t>(std::strlen(prefixo)) : 0)
               : nullptr;
        if (!s) return false;
        saida.assign(reinterpret_cast<const char*>(s->dados), s->tamanho);
        return true;
    }

  private:
    hRespNavro h_;
};

// Starts every request here with the same four fields; the last is the operation, "1" to "7", that
// tells the requests apart.
EscritorCampos& Cabecalho(EscritorCampos& e, const char* operacao) {
    return e.Texto("185").Adm().Texto("").Texto(operacao);
}

// Slot 283, slot 122, the card number or the CPF. false when one is missing (traced).
bool Identificacao(EscritorCampos& e, const char* tag) {
    if (!CampoPreenchido(283)) {
        TraceTexto(tag, "Erro", "Sem convenio");
        return false;
    }
    e.Campo(283).Campo(122);
    // The card wins when both slots are filled, and the CPF is then not sent. Callers drop the
    // whole request on false, so the fields already written do no harm.
    if (const char* cartao = CampoPreenchido(14)) {
        e.CartaoTexto(cartao);
    } else if (const char* cpf = CampoPreenchido(5)) {
        e.Texto(cpf);
    } else {
        TraceTexto(tag, "Erro", "Sem dados doc");
        return false;
    }
    return true;
}

// Once an authorization has been consulted, ramoConvenio is 0 and three fixed fields take the
// place of the agreement, slot 122 and the document. Both forms write three fields, which keeps
// the later ones in position.
bool IdentificacaoOuNenhuma(EscritorCampos& e, const char* tag) {
    if (estado.ramoConvenio) return Identificacao(e, tag);
    e.Texto("").Texto("3").Texto("");
    return true;
}

// The exchange without pending record; the reply length, or the reply code shown, -5, -100.
int32_t Envia(const EscritorCampos& e, int32_t* n) {
    if (e.Excedida()) return kServicoAusente;
    uint16_t codigo = 0;
    *n = EnviaRecebeNavro(0, kRequisicaoPbm, e.Palavra(), e.Tamanho(), &codigo, 1);
    // Tested before the length, so a refused request gives -100 and not the -5 of a missing reply.
    if (RequisicaoRecusada()) return kServicoAusente;
    if (*n < 1) return kSemResposta;
    // A nonzero reply code is shown to the operator and returned as it is. Callers therefore treat
    // any nonzero result as the end of the step.
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), *n);
        return codigo;
    }
    return 0;
}

// Operations 4 and 7 go without the prescriber's slots 58 and 59; they come back after.
class SemPrescritor {
  public:
    // Both slots are copied into the strings before the body clears them; the destructor puts back
    // the ones that were filled, also when the exchange fails and the caller returns early.
    SemPrescritor() : crm_(CampoOuVazio(ObtemCampo(58))), uf_(CampoOuVazio(ObtemCampo(59))) {
        LiberaCampo(58);
        LiberaCampo(59);
    }
    ~SemPrescritor() {
        if (!crm_.empty()) ArmazenaCampo(58, crm_.c_str());
        if (!uf_.empty()) ArmazenaCampo(59, uf_.c_str());
    }
    SemPrescritor(const SemPrescritor&) = delete;
    SemPrescritor& operator=(const SemPrescritor&) = delete;

  private:
    std::string crm_, uf_;
};

// The '5' directives, then the "PRODX:" products.
int32_t Diretivas(const Resposta& r, bool entregaProdutos) {
    std::string cinco;
    if (!r.Servico('5', cinco)) return kServicoAusente;
    int32_t dataEmissao = 0;
    TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), cinco.c_str(),
                         static_cast<int32_t>(cinco.size()), &dataEmissao);
    return entregaProdutos ? EntregaDadosPRODX(kTabelaProdutos, 8) : 0;
}

// ---- Steps ----

int32_t IniciaConvenioPbm(PassoFluxo*) {
    HabilitacoesDiretivas& d = DiretivasColeta();
    // These flags enable the prescription, prescriber, phone and document steps. Without the
    // reset, values left by an earlier flow would make this one ask for them.
    d.HabilitaColetaCRM = d.HabilitaColetaRG = d.HabilitaColetaTelefone = d.HabilitaColetaDDD = 0;
    estado.menuDependentes = 0;
    Libera(estado.dependentes);
    const int32_t m = estado.modalidade;
    // 540 goes through agreement and medicines; 541 only consults an authorization; 542 may do
    // both and ends with the sale; 543 cancels. Any other modality leaves all flags at 0, and the
    // flow ends in FinalizaFluxoConvenio with the not-enabled message.
    estado.ramoAutorizacao = m == 541 || m == 542;
    estado.ramoConvenio = m == 540 || m == 542;
    estado.ramoMedicamentos = m == 540 || m == 542;
    estado.ramoVenda = m == 542;
    estado.ramoCancelamento = m == 543;
    return RET_PROXIMO;
}

// Reached when no jump was taken. It ends with 0 if the modality had a branch of its own;
// ramoConvenio needs no test, as it is only set together with ramoMedicamentos.
int32_t FinalizaFluxoConvenio(PassoFluxo* passo) {
    if (estado.ramoAutorizacao || estado.ramoMedicamentos || estado.ramoCancelamento ||
        estado.ramoVenda)
        return 0;
    return ExibeTrnNaoHabilitada(passo);
}

// Runs for the third option of the prescription menu and switches off the two prescriber steps
// that follow, which depend on the same flag.
int32_t DispensaReceitaConvenio(PassoFluxo*) {
    DiretivasColeta().HabilitaColetaCRM = 0;
    return RET_PROXIMO;
}

int32_t CarregaConveniosPbm(PassoFluxo*) {
    // The list is requested once and reused by later transactions until FinalizaConvenios frees it
    // or CarregaConveniosTexto replaces it.
    if (ListaObtemQuantidade(estado.convenios) > 0) return RET_PROXIMO;
    // Declared first so that it is destroyed last, after the reply handle, on every way out of the
    // step. The other server steps keep the same order.
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "5");
    int32_t n = 0;
    if (const int32_t r = Envia(e, &n); r != 0) return r;
    const Resposta r(n);
    if (!r.Valida()) return kServicoAusente;
    std::string q;
    // Six characters is the least that holds the "024" prefix, the two-digit count and something
    // after it. A shorter service is skipped, and the quantity test below then decides the result.
    if (r.Servico('Q', q, "024") && q.size() >= 6) {
        if (const int32_t x = CarregaConveniosTexto(q.data(), static_cast<int32_t>(q.size()));
            x != 0)
            return x;
    }
    return ListaObtemQuantidade(estado.convenios) > 0 ? RET_PROXIMO : kServicoAusente;
}

int32_t MontaMenuConvenios(PassoFluxo*) {
    std::vector<std::string> textos;
    Lista* l = estado.convenios;
    // The texts follow list order, which SelecionaConvenio relies on to turn the chosen number
    // back into a position.
    for (void* i = l ? ListaObtemPrimeiro(l) : nullptr; i; i = ListaObtemProximo(l)) {
        const auto* c = static_cast<const Convenio*>(i);
        textos.push_back(Apara(c->nome) + " (" + Apara(c->extra) + ")");
    }
    if (textos.empty()) return kServicoAusente;
    return MontaTextoMenuItens(textos);
}

int32_t SelecionaConvenio(int32_t item, PassoFluxo**) {
    // Menu items count from 1 and list positions from 0, so item 3 reads position 2. An item below
    // 1 or a missing list ends in -41.
    const auto* c = static_cast<const Convenio*>(
        item >= 1 && estado.convenios ? ListaObtemPosicao(estado.convenios, item - 1) : nullptr);
    if (!c) return kFaltaDados;
    // Slot 283 is what Identificacao later requires, so this selection must come before the
    // eligibility request.
    if (ArmazenaCampo(283, c->codigo) != 0) return -4;
    if (const int32_t r = RecebeResultado(4022, c->codigo); r != 0) return r;
    return RET_PROXIMO;
}

int32_t MontaMenuDependentes(PassoFluxo*) {
    std::vector<std::string> textos;
    Lista* l = estado.dependentes;
    for (void* i = l ? ListaObtemPrimeiro(l) : nullptr; i; i = ListaObtemProximo(l))
        textos.push_back(Apara(static_cast<const Dependente*>(i)->nome));
    if (textos.empty()) return kServicoAusente;
    return MontaTextoMenuItens(textos);
}

int32_t SelecionaDependente(int32_t item, PassoFluxo**) {
    const auto* d = static_cast<const Dependente*>(
        item >= 1 && estado.dependentes ? ListaObtemPosicao(estado.dependentes, item - 1)
                                        : nullptr);
    if (!d) return kFaltaDados;
    // The code kept in slot 284 goes out with the authorization request of operation 4.
    if (ArmazenaCampo(284, d->codigo) != 0) return -4;
    if (const int32_t r = RecebeResultado(4026, d->codigo); r != 0) return r;
    return RET_PROXIMO;
}

int32_t ConsultaElegibilidadeConvenio(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "6");
    if (!Identificacao(e, "ECEPS")) return kFaltaDados;
    int32_t n = 0;
    if (const int32_t r = Envia(e, &n); r != 0) return r;
    const Resposta r(n);
    if (!r.Valida()) return kServicoAusente;
    std::string a, q;
    if (!r.Servico('A', a)) {
        TraceTexto("ECEPS", "Erro", "Sem cod eleg");
        return kSemCodigo;
    }
    // The eligibility code takes slot 25, from where the medicine requests and the sale send it.
    if (ArmazenaCampo(25, a.c_str()) != 0) return -4;
    if (const int32_t x = RecebeResultado(1030, a.c_str()); x != 0) return x;
    // The result is ignored on purpose of the flow here: a reply without '5' directives still
    // continues, while the steps that deliver products stop with -100.
    Diretivas(r, false);
    if (!r.Servico('Q', q, "025") || q.size() < 4) return kServicoAusente;
    // A view into q past the "025" prefix; q must stay alive and unchanged while d is in use.
    const std::string_view d = std::string_view(q).substr(3);
    struct Campo {
        int32_t tipo;
        std::size_t largura;
    };
    // Fixed widths in reply order. They add up to 117, and the last field, two digits at offset
    // 115, is the number of dependents read again below.
    constexpr Campo kCampos[] = {{4023, 20}, {1039, 40}, {4024, 40}, {200, 7},
                                 {641, 4},   {642, 4},   {4025, 2}};
    std::size_t p = 0;
    for (const Campo& c : kCampos) {
        // A short reply yields empty texts for the fields it lacks; without the test, substr would
        // throw once p passed the end.
        const std::string v(p < d.size() ? d.substr(p, c.largura) : std::string_view());
        if (const int32_t x = RecebeResultado(c.tipo, v.c_str()); x != 0) return x;
        p += c.largura;
    }
    const int32_t dependentes =
        d.size() >= 117 ? ConverteTextoParaInt(std::string(d.substr(115, 2)).c_str()) : 0;
    if (dependentes < 1) return RET_PROXIMO;
    Libera(estado.dependentes);
    estado.dependentes = ListaCriaHandle();
    if (!estado.dependentes) return -4;
    for (int32_t i = 0; i < dependentes; ++i) {
        // Records of 46 characters follow the 117 of fixed fields. With a count of 3 and 209
        // characters, records start at 117 and 163, and the third would end at 255, so two are
        // loaded.
        const std::size_t inicio = 117 + static_cast<std::size_t>(i) * 46;
        if (inicio + 46 > d.size()) break; // whole records only
        auto* dep = static_cast<Dependente*>(NovoItemPbm(sizeof(Dependente)));
        if (!dep) return -4;
        CopiaTextoLimitado(dep->codigo, std::string(d.substr(inicio, 6)).c_str(),
                           sizeof dep->codigo);
        CopiaTextoLimitado(dep->nome, std::string(d.substr(inicio + 6, 40)).c_str(),
                           sizeof dep->nome);
        if (!ListaInsereFim(estado.dependentes, dep)) {
            MEMORIA_LIBERA(dep);
            return -4;
        }
        if (const int32_t x = RecebeResultado(4026, dep->codigo); x != 0) return x;
        if (const int32_t x = RecebeResultado(4027, dep->nome); x != 0) return x;
    }
    // Set only after the whole list is loaded, so an early return above leaves the menu step
    // disabled.
    estado.menuDependentes = ListaObtemQuantidade(estado.dependentes) > 0;
    return RET_PROXIMO;
}

int32_t ConsultaAutorizacaoConvenio(PassoFluxo*) {
    // A missing code is no error: the step moves on, and under 542 ramoConvenio is still set, so
    // the flow continues by choosing an agreement.
    if (!CampoPreenchido(25)) {
        TraceTexto("ECAPS", "Erro", "Sem cod aut");
        return RET_PROXIMO;
    }
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "1").Campo(25);
    int32_t n = 0;
    if (const int32_t r = Envia(e, &n); r != 0) return r;
    const Resposta r(n);
    if (!r.Valida()) return kServicoAusente;
    if (const int32_t x = Diretivas(r, true); x != 0) return x;
    // The authorization replaces the identification: the next jump skips the agreement steps, and
    // IdentificacaoOuNenhuma sends its fixed fields.
    estado.ramoConvenio = 0;
    return RET_PROXIMO;
}

// Sends the current batch as operation 4. The code in the reply replaces slot 25, so the next
// batch and the sale carry the latest one.
int32_t AutorizaMedicamentosConvenio() {
    Lista* lista = ListaMedicamentosPbm();
    if (ListaObtemQuantidade(lista) < 1) return kServicoAusente;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "4");
    if (!IdentificacaoOuNenhuma(e, "EOAPS")) return kFaltaDados;
    // The count comes before the records, six fields for each medicine: two medicines write 2 and
    // then twelve fields.
    e.Numero(ListaObtemQuantidade(lista));
    for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista)) {
        const auto* m = static_cast<const Medicamento*>(i);
        e.Texto(m->ean).Texto(m->interno).Texto(m->descricao).Texto(m->quantidade);
        e.Texto(m->bruto).Texto(m->liquido);
    }
    e.Campo(25).Campo(285).Campo(59).Campo(284);
    e.Tag("TELD:", 67).Tag("TEL:", 6).Tag("CHQ4:", 45).Tag("CRM:", 58);
    int32_t n = 0;
    {
        // The request was already written with slots 58 and 59, so only the exchange itself sees
        // them empty. The inner block restores them before the reply is handled.
        const SemPrescritor sem;
        if (const int32_t r = Envia(e, &n); r != 0) return r;
    }
    const Resposta r(n);
    if (!r.Valida()) return kServicoAusente;
    std::string a;
    if (!r.Servico('A', a)) {
        TraceTexto("EOAPS", "Erro", "Sem cod aut");
        return kSemCodigo;
    }
    if (ArmazenaCampo(25, a.c_str()) != 0) return -4;
    if (const int32_t x = RecebeResultado(1030, a.c_str()); x != 0) return x;
    if (const int32_t x = Diretivas(r, true); x != 0) return x;
    return RET_PROXIMO;
}

// Sends the current batch as operation 7, with the code before the count and two fields for each
// medicine. Unlike the authorization, it leaves slot 25 as it was.
int32_t CancelaMedicamentosConvenio() {
    Lista* lista = ListaMedicamentosPbm();
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "7");
    if (!IdentificacaoOuNenhuma(e, "EOAPS")) return kFaltaDados;
    e.Campo(25).Numero(ListaObtemQuantidade(lista));
    for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista)) {
        const auto* m = static_cast<const Medicamento*>(i);
        e.Texto(m->ean).Texto(m->quantidade);
    }
    int32_t n = 0;
    {
        const SemPrescritor sem;
        if (const int32_t r = Envia(e, &n); r != 0) return r;
    }
    const Resposta r(n);
    if (!r.Valida()) return kServicoAusente;
    if (const int32_t x = Diretivas(r, true); x != 0) return x;
    return RET_PROXIMO;
}

// Splits at semicolons, keeps empty parts and pads to at least n, so callers can index up to n -
// 1: "789;;X" with 6 gives "789", "", "X" and three empty texts. Extra parts are kept and go
// unread.
std::vector<std::string> Partes(const char* linha, std::size_t n) {
    std::vector<std::string> v(1);
    for (const char* p = linha; *p; ++p) {
        if (*p == ';')
            v.emplace_back();
        else
            v.back() += *p;
    }
    v.resize(std::max(v.size(), n));
    return v;
}

// Asks for one value and copies it into destino, limited by its size. Any result but COLETA_OK
// gives false, which ColetaLotes turns into -2.
bool Pergunta(int32_t comando, int32_t tipo, uint16_t maximo, int32_t mensagem, char* destino,
              std::size_t tamanho) {
    char b[kTamanhoResposta] = {};
    if (ColetaCampo(comando, tipo, 0, maximo, TextoMensagem(mensagem), b) != COLETA_OK)
        return false;
    CopiaTextoLimitado(destino, b, tamanho);
    return true;
}

// Batches of medicines, each sent as it fills; cancelamento: EAN and quantity only.
int32_t ColetaLotes(bool cancelamento) {
    const std::size_t lote = cancelamento ? kLoteCancelamento : kLoteAutorizacao;
    for (;;) {
        // Each round starts from an empty list, so medicines already sent are not sent again.
        Lista* lista = RecriaListaMedicamentosPbm();
        if (!lista) return -4;
        bool fim = false;
        while (!fim && static_cast<std::size_t>(ListaObtemQuantidade(lista)) < lote) {
            char b[kTamanhoResposta] = {};
            const int32_t r = ColetaCampo(CMD_COLETA_CAMPO, 1012, 0, 1024, TextoMensagem(4105), b);
            if (r != COLETA_OK && r != kRespostaLinha) return -2;
            // An empty answer ends the collection, and what the batch holds is still sent. After
            // exactly 11 medicines, the empty answer comes in a second round whose list is empty,
            // so nothing more goes out.
            if (!b[0]) {
                fim = true;
                break;
            }
            // Filled locally and copied to the list only when complete, so a repeated question or
            // an abandoned medicine leaves no partial item behind.
            Medicamento m{};
            std::vector<std::string> p =
                r == kRespostaLinha ? Partes(b, cancelamento ? 2 : 6) : std::vector<std::string>{b};
            // A code longer than its place is asked again; the batch so far stays.
            if (p[0].size() > 13) {
                ExibeTamanhoInvalidoPbm();
                continue;
            }
            CopiaTextoLimitado(m.ean, p[0].c_str(), sizeof m.ean);
            if (r == kRespostaLinha) {
                if (cancelamento) {
                    CopiaTextoLimitado(m.quantidade, p[1].c_str(), sizeof m.quantidade);
                } else {
                    CopiaTextoLimitado(m.interno, p[1].c_str(), sizeof m.interno);
                    CopiaTextoLimitado(m.descricao, p[2].c_str(), sizeof m.descricao);
                    CopiaTextoLimitado(m.quantidade, p[3].c_str(), sizeof m.quantidade);
                    CopiaTextoLimitado(m.bruto, p[4].c_str(), sizeof m.bruto);
                    CopiaTextoLimitado(m.liquido, p[5].c_str(), sizeof m.liquido);
                }
            } else if (cancelamento) {
                if (!Pergunta(CMD_COLETA_CAMPO, 1027, 4, 127, m.quantidade, sizeof m.quantidade))
                    return -2;
            } else if (!Pergunta(CMD_COLETA_CAMPO, 1026, 10, 4102, m.interno, sizeof m.interno) ||
                       !Pergunta(CMD_COLETA_CAMPO, 1025, 40, 84, m.descricao, sizeof m.descricao) ||
                       !Pergunta(CMD_COLETA_CAMPO, 1027, 4, 127, m.quantidade,
                                 sizeof m.quantidade) ||
                       !Pergunta(CMD_COLETA_VALOR, 4016, 7, 4132, m.bruto, sizeof m.bruto) ||
                       !Pergunta(CMD_COLETA_VALOR, 4017, 7, 4133, m.liquido, sizeof m.liquido)) {
                return -2;
            }
            auto* novo = static_cast<Medicamento*>(NovoItemPbm(sizeof(Medicamento)));
            if (!novo) return -4;
            *novo = m;
            // The list owns the item only after a successful insertion; until then it must be
            // freed here.
            if (!ListaInsereFim(lista, novo)) {
                MEMORIA_LIBERA(novo);
                return -4;
            }
        }
        if (ListaObtemQuantidade(lista) > 0) {
            const int32_t r =
                cancelamento ? CancelaMedicamentosConvenio() : AutorizaMedicamentosConvenio();
            // A failure stops the remaining batches, but those already sent stand. Cancellation
            // turns every failure into -100, while authorization passes on the result itself.
            if (r != 0 && r != RET_PROXIMO) return cancelamento ? kServicoAusente : r;
        }
        if (fim) return RET_PROXIMO;
    }
}

int32_t ColetaMedicamentosConvenio(PassoFluxo*) {
    return ColetaLotes(false);
}

int32_t ColetaCancelamentoMedicamentosConvenio(PassoFluxo*) {
    char b[8] = {};
    if (ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, TextoMensagem(4103), b) != COLETA_OK) return -2;
    // Only the answer "0" opens the cancellation collection; any other answer goes straight to the
    // next step.
    if (std::strcmp(b, "0") != 0) return RET_PROXIMO;
    return ColetaLotes(true);
}

// Operation 2 names the sale by the code in slot 25 alone, as the medicines went to the server
// with the earlier batches. The result of the exchange ends the flow.
int32_t ExecutaVendaConvenio(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "2").Campo(25);
    if (e.Excedida()) return kServicoAusente;
    return EnviaRecebePbm(e.Tamanho(), kOperacaoVendaPbm);
}

int32_t ExecutaCancelamentoConvenio(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "3").Campo(122);
    // The card number's position goes as the header word: the unanswered-request record
    // keeps it masked.
    if (const char* cartao = CampoPreenchido(14)) {
        e.CartaoTexto(cartao);
    } else if (const char* cpf = CampoPreenchido(5)) {
        e.Texto(cpf);
    } else {
        TraceTexto("ECPS", "Erro", "Sem dados doc");
        return kFaltaDados;
    }
    // Slots 28, 13 and 26 are collected by the last steps before this one and close the request.
    e.Campo(28).Campo(13).Campo(26);
    if (e.Excedida()) return kServicoAusente;
    return EnviaRecebePbm(e.Tamanho(), kOperacaoVendaPbm, e.Palavra());
}

// Must run before the flow starts, since IniciaConvenioPbm reads the modality to set the branches.
void DefineModalidadeConvenioPbm(int32_t codigo) {
    estado.modalidade = codigo;
}

// ---- The flow ----
// Array positions: the menus' options take places of their own, so the gotos name the
// position of the step they reach (the comments keep the step numbers).

int32_t* Supervisor() {
    // Gives the address of the setting and not its value; the const is removed only because the
    // table's field takes a plain pointer.
    return const_cast<int32_t*>(&Ajustes().deveColetarCodigoSupervisor);
}

extern PassoFluxo convenio[];

constexpr PassoFluxo MenuDinamico(uint32_t mensagem, int32_t* habilitacao, FuncaoPasso monta,
                                  FuncaoItemPasso item) {
    return Registro(PASSO_MENU_DINAMICO, mensagem, 0, 0, 0, 0, -1, habilitacao, monta, nullptr,
                    item);
}

// Positions count from 1. Step 17 sits at position 20 because the records 16a to 16c take 17 to
// 19, so inserting or removing a record shifts every target after it.
#define P(n) (convenio + (n)-1)
// 540 runs 14 to 40, 541 runs 8 to 13, and 543 jumps to 42. 542 starts at 8, goes to 37 when the
// authorization was found or to 14 when no code was given, and ends at 41. In both identification
// menus the first option leads to the card and the second to the CPF.
PassoFluxo convenio[] = {
    /* 1 */ Chamada(IniciaConvenioPbm),
    /* 2 */ Desvio(P(8), &estado.ramoAutorizacao),
    /* 3 */ Desvio(P(14), &estado.ramoConvenio),
    /* 4 */ Desvio(P(37), &estado.ramoMedicamentos),
    /* 5 */ Desvio(P(41), &estado.ramoVenda),
    /* 6 */ Desvio(P(42), &estado.ramoCancelamento),
    /* 7 */ Final(FinalizaFluxoConvenio),
    /* 8 */ Coleta(52, 25, 1030, 0, 9, nullptr, nullptr),
    /* 9 */ Chamada(ConsultaAutorizacaoConvenio),
    /* 10 */ Desvio(P(14), &estado.ramoConvenio),
    /* 11 */ Desvio(P(37), &estado.ramoMedicamentos),
    /* 12 */ Desvio(P(41), &estado.ramoVenda),
    /* 13 */ Final(FinalizaFluxoConvenio),
    /* 14 */ Chamada(CarregaConveniosPbm),
    /* 15 */ MenuDinamico(4106, nullptr, MontaMenuConvenios, SelecionaConvenio),
    /* 16 */ Menu(4100, 122, nullptr, 1, 1),
    /* 16a */ Opcao(36, 0, 1, nullptr, nullptr, P(20)),
    /* 16b */ Opcao(68, 0, 2, nullptr, nullptr, P(22)),
    /* 16c */ FimMenu(),
    /* 17 */ Coleta(114, 14, 512, 1, 18, nullptr, ValidaNumeroCampo),
    /* 18 */ Desvio(P(24)),
    /* 19 */ Coleta(69, 5, 502, 11, 11, nullptr, nullptr),
    /* 20 */ Desvio(P(24)),
    /* 21 */ Chamada(ConsultaElegibilidadeConvenio),
    /* 22 */ MenuDinamico(4120, &estado.menuDependentes, MontaMenuDependentes, SelecionaDependente),
    /* 23 */
    Registro(PASSO_MENU, 4101, 285, 0, 1, 1, -1, &DiretivasColeta().HabilitaColetaCRM, nullptr,
             nullptr),
    /* 23a */ Opcao(4097, 0, 1, nullptr, nullptr, nullptr),
    /* 23b */ Opcao(4098, 0, 2, nullptr, nullptr, nullptr),
    /* 23c */ Opcao(4099, 0, 9, nullptr, DispensaReceitaConvenio, nullptr),
    /* 23d */ FimMenu(),
    /* 24 */ Coleta(4118, 58, 1023, 0, 10, &DiretivasColeta().HabilitaColetaCRM, nullptr),
    /* 25 */ Coleta(165, 59, 1024, 0, 2, &DiretivasColeta().HabilitaColetaCRM, nullptr),
    /* 26 */ Coleta(73, 67, 523, 0, 4, &DiretivasColeta().HabilitaColetaDDD, nullptr),
    /* 27 */ Coleta(152, 6, 522, 0, 8, &DiretivasColeta().HabilitaColetaTelefone, nullptr),
    /* 28 */ Coleta(146, 45, 521, 1, 14, &DiretivasColeta().HabilitaColetaRG, nullptr),
    /* 29 */ Desvio(P(37)),
    /* 30 */ Chamada(ColetaMedicamentosConvenio),
    /* 31 */ Chamada(ColetaCancelamentoMedicamentosConvenio),
    /* 32 */ Desvio(P(41), &estado.ramoVenda),
    /* 33 */ Final(FinalizaFluxoConvenio),
    /* 34 */ Final(ExecutaVendaConvenio),
    /* 35 */ Coleta(18, 27, 500, 0, 20, Supervisor(), nullptr),
    /* 36 */ Menu(4100, 122, nullptr, 1, 1),
    /* 36a */ Opcao(36, 0, 1, nullptr, nullptr, P(47)),
    /* 36b */ Opcao(68, 0, 2, nullptr, nullptr, P(49)),
    /* 36c */ FimMenu(),
    /* 37 */ Coleta(114, 14, 512, 1, 18, nullptr, ValidaNumeroCampo),
    /* 38 */ Desvio(P(51)),
    /* 39 */ Coleta(69, 5, 502, 11, 11, nullptr, nullptr),
    /* 40 */ Desvio(P(51)),
    /* 41 */ Coleta(4104, 28, 4030, 0, 13, nullptr, nullptr),
    /* 42 */ Coleta(21, 26, 515, 8, 8, nullptr, nullptr),
    /* 43 */ Coleta(86, 13, 516, 0, 14, nullptr, nullptr),
    /* 44 */ Final(ExecutaCancelamentoConvenio),
};
#undef P

PassoFluxo* CabecaConvenio() {
    return convenio;
}

} // namespace

// Replaces the list with the one in the text: three characters skipped, a two-digit count, then
// records of 56. With a count of 2 the records start at 5 and 61 and need 117 characters. A text
// under five characters, or a negative size, leaves an empty list and returns 0.
int32_t CarregaConveniosTexto(const char* dados, int32_t tamanho) {
    const std::string_view q(dados, static_cast<std::size_t>(std::max(0, tamanho)));
    Libera(estado.convenios);
    estado.convenios = ListaCriaHandle();
    if (!estado.convenios) return -4;
    if (q.size() < 5) return 0;
    const int32_t n = ConverteTextoParaInt(std::string(q.substr(3, 2)).c_str());
    for (int32_t i = 0; i < n; ++i) {
        const std::size_t p = 5 + static_cast<std::size_t>(i) * 56;
        if (p + 56 > q.size()) break; // whole records only
        auto* c = static_cast<Convenio*>(NovoItemPbm(sizeof(Convenio)));
        if (!c) return -4;
        CopiaTextoLimitado(c->codigo, std::string(q.substr(p, 6)).c_str(), sizeof c->codigo);
        CopiaTextoLimitado(c->nome, std::string(q.substr(p + 6, 30)).c_str(), sizeof c->nome);
        CopiaTextoLimitado(c->extra, std::string(q.substr(p + 36, 20)).c_str(), sizeof c->extra);
        if (!ListaInsereFim(estado.convenios, c)) {
            MEMORIA_LIBERA(c);
            return -4;
        }
    }
    return 0;
}

int32_t QuantidadeConvenios() {
    // A negative quantity from the list is reported as 0.
    return std::max(0, ListaObtemQuantidade(estado.convenios));
}

// The menu flag is cleared together with the list, so the menu step is not enabled for dependents
// that are gone.
void LiberaDependentesConvenio() {
    Libera(estado.dependentes);
    estado.menuDependentes = 0;
}

void FinalizaConvenios() {
    Libera(estado.convenios);
    LiberaDependentesConvenio();
}

// All four modalities share one table and one setter; only the modality passed to the setter makes
// the flows differ.
void RegistraConvenio() {
    RegistraFuncaoModulo(540, 541, CabecaConvenio, nullptr, DefineModalidadeConvenioPbm);
    RegistraFuncaoModulo(542, 542, CabecaConvenio, nullptr, DefineModalidadeConvenioPbm);
    RegistraFuncaoModulo(543, 543, CabecaConvenio, nullptr, DefineModalidadeConvenioPbm);
}
