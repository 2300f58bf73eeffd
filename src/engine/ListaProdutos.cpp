/*
 * Handles the product list of a transaction: parses it from server text, offers it as a menu, asks
 * each product's questions and writes the chosen products into the request. The parsed records
 * live in the transaction's list, while the current selection and the accumulated purchase live in
 * the private estado. The usual path is parse, prepare menu, take the option, collect the fields,
 * accumulate, and then build the text. Answers pass through the shared list RespostasPerguntas,
 * which is moved into the purchase and emptied, so the order of these steps matters.
 */
#include "engine/ListaProdutos.h"

#include "session/DialogoHost.h"
#include "session/PassoFluxo.h"
#include "engine/PassosMenu.h"
#include "engine/PerguntasServidor.h"
#include "session/RegistroProduto.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Lista.h"
#include "foundation/ListaCamposTexto.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// A chosen product: what the request item carries.
struct ProdutoCompra {
    std::string id, idHost, d;
    int32_t Q = 0;
    int64_t VT = 0;                 // typed value: up to 12 digits
    std::vector<int32_t> perguntas; // question numbers of P
    ListaRespostas respostas;
};

// The selection is a borrowed pointer into the transaction's list and is cleared when PRODX
// installs a new one. The limit of 1 means that by default no further product is offered.
struct EstadoCompra {
    RegistroProduto* selecionado = nullptr; // in the transaction's product list
    std::vector<ProdutoCompra> compra;
    int32_t maximoPorCompra = 1;
};
EstadoCompra estado;

// Numbers under which choices and answers are reported to the host. AcumulaProdutoPRODX looks up
// quantity and value by the same numbers written as text, "1027" and "1028", so both places must
// change together.
constexpr int32_t kResultadoIdHost = 1026;
constexpr int32_t kResultadoDescricao = 1025;
constexpr int32_t kResultadoQuantidade = 1027;
constexpr int32_t kResultadoValor = 1028;
constexpr std::size_t kMaximoPromptRegra = 128;
constexpr int32_t kTipoCampoOutroProduto = 5011;

const char* Texto(const char* t) {
    return t ? t : "";
}

// Trims blanks at both ends; null and all-blank texts give an empty string.
std::string Aparado(const char* t) {
    std::string s = Texto(t);
    const std::size_t i = s.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return {};
    const std::size_t f = s.find_last_not_of(" \t\r\n");
    return s.substr(i, f - i + 1);
}

// A text field of a record into an owned text of the product; false when absent.
bool LeTexto(const char* registro, const char* nome, char** destino) {
    char* valor = nullptr;
    // The lookup allocates the value, so it is released here after DefineTextoProduto has used it.
    // False also covers a failure to store the text.
    if (ObtemValorCampoRegistro(registro, ",", nome, &valor, 0) != 0 || !valor) return false;
    const int32_t r = DefineTextoProduto(destino, valor);
    MEMORIA_LIBERA(valor);
    return r == 0;
}

// A null destination asks for presence alone, so nothing is allocated.
bool TemCampo(const char* registro, const char* nome) {
    return ObtemValorCampoRegistro(registro, ",", nome, nullptr, 0) == 0;
}

int32_t Inteiro(const char* registro, const char* nome, int32_t padrao) {
    return ObtemValorCampoListaInt(registro, nullptr, 0, nome, padrao);
}

// The records of a "<#>"-separated list (the prefix skipped when the text starts with it),
// split once: each key is then looked up inside its own record, never from the text's start.
std::vector<std::string> Registros(const char* texto, const char* prefixo) {
    std::string_view t = texto;
    if (prefixo && *prefixo && t.starts_with(prefixo)) t.remove_prefix(std::strlen(prefixo));
    constexpr std::string_view kSeparador = "<#>";
    std::vector<std::string> registros;
    // The result has at least one record, even for an empty text, so callers may use element 0
    // unchecked. "a<#>b" gives "a" and "b"; a trailing separator adds an empty record.
    for (;;) {
        const std::size_t p = t.find(kSeparador);
        registros.emplace_back(t.substr(0, p));
        if (p == std::string_view::npos) break;
        t.remove_prefix(p + kSeparador.size());
    }
    return registros;
}

// The products of the list not yet chosen, in order.
std::vector<RegistroProduto*> Disponiveis() {
    // PreparaMenuPRODX and DefineOpcaoMenuPRODX each build this list anew, and the option number
    // is a position in it. The chosen flags must therefore not change between showing the menu and
    // taking its answer.
    std::vector<RegistroProduto*> v;
    const Lista* lista = ListaProdutosTransacao();
    for (const NoLista* no = lista ? lista->cabeca : nullptr; no; no = no->proximo) {
        auto* p = static_cast<RegistroProduto*>(no->item);
        if (p && !p->escolhido) v.push_back(p);
    }
    return v;
}

std::string Valor(int32_t centavos) {
    char digitos[16];
    std::snprintf(digitos, sizeof digitos, "%d", static_cast<int>(centavos));
    char texto[32];
    FormataValor(texto, sizeof texto, digitos);
    return texto;
}

// " (Min=...;Max=...;enter:...)" of the nonzero limits.
bool PromptLimites(const char* prompt, std::string& saida, int32_t minimo, int32_t maximo,
                   int32_t sugerido, bool valores) {
    // With no limit set the function returns false and leaves saida untouched. For a minimum of 1
    // and a maximum of 5 without suggestion it appends " (" + message 333 + "=1;" + message 334 +
    // "=5;)". The parameter valores chooses money formatting over plain numbers.
    if (!minimo && !maximo && !sugerido) return false;
    auto numero = [&](int32_t v) { return valores ? Valor(v) : std::to_string(v); };
    std::string partes;
    if (minimo) partes += std::string(TextoMensagem(333)) + "=" + numero(minimo) + ";";
    if (maximo) partes += std::string(TextoMensagem(334)) + "=" + numero(maximo) + ";";
    if (sugerido) partes += std::string(TextoMensagem(335)) + ":" + numero(sugerido);
    saida = std::string(Texto(prompt)) + " (" + partes + ")";
    if (saida.size() > kMaximoPromptRegra) saida.resize(kMaximoPromptRegra);
    return true;
}

// A zero limit means no limit on that side: with 0 and 500, the value 501 is out and 0 is
// accepted.
bool ForaDosLimites(int64_t v, int32_t minimo, int32_t maximo) {
    return (minimo && v < minimo) || (maximo && v > maximo);
}

// Shows the message and returns 1, the refusal result of the two checking rules, where 0 accepts
// and -1 reports that no product is selected.
int32_t Recusa(int32_t mensagem) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
    return 1;
}

// Field rules of the selected product.
int32_t PresetValor(char* resposta, int32_t tamanho) {
    const RegistroProduto* p = estado.selecionado;
    // A value needs no typing when minimum and maximum are equal and nonzero: vMin = vMax = 1500
    // answers "1500" and reports it to the host. The result 1 means the question must be asked.
    if (!p || !p->vMax || p->vMin != p->vMax) return 1;
    std::snprintf(resposta, static_cast<std::size_t>(tamanho), "%d", static_cast<int>(p->vMax));
    RecebeResultado(kResultadoValor, resposta);
    return 0;
}
bool PromptValor(const char* prompt, std::string& saida) {
    const RegistroProduto* p = estado.selecionado;
    return p && PromptLimites(prompt, saida, p->vMin, p->vMax, p->VS, true);
}
int32_t ConfereValor(std::string& resposta) {
    const RegistroProduto* p = estado.selecionado;
    if (!p) return -1;
    // An empty answer accepts the suggested value if the product has one: with VS = 2500 it
    // becomes "2500". Without a suggestion it is refused.
    if (resposta.empty()) {
        if (!p->VS) return Recusa(2);
        resposta = std::to_string(p->VS);
        return 0;
    }
    // Digits and length are checked before the conversion; twelve digits fit easily in 64 bits.
    if (!TextoSoDigitos(resposta.c_str()) || resposta.size() > 12) return Recusa(2);
    return ForaDosLimites(TextoParaInt64(resposta.c_str()), p->vMin, p->vMax) ? Recusa(2) : 0;
}
int32_t PresetQuantidade(char* resposta, int32_t tamanho) {
    const RegistroProduto* p = estado.selecionado;
    // A maximum of 1 leaves one sensible quantity, so "1" is filled in even when no minimum is
    // given. Otherwise minimum and maximum must be equal and nonzero.
    if (!p || !(p->QMax == 1 || (p->QMax && p->QMin == p->QMax))) return 1;
    std::snprintf(resposta, static_cast<std::size_t>(tamanho), "%d", static_cast<int>(p->QMax));
    RecebeResultado(kResultadoQuantidade, resposta);
    return 0;
}
bool PromptQuantidade(const char* prompt, std::string& saida) {
    const RegistroProduto* p = estado.selecionado;
    return p && PromptLimites(prompt, saida, p->QMin, p->QMax, 0, false);
}
int32_t ConfereQuantidade(std::string& resposta) {
    const RegistroProduto* p = estado.selecionado;
    if (!p) return -1;
    // Nine digits at most, so the largest quantity, 999999999, fits in the 32-bit Q of
    // ProdutoCompra. Unlike a value, a quantity has no suggestion to fall back on, so an empty
    // answer is refused.
    if (!TextoSoDigitos(resposta.c_str()) || resposta.empty() || resposta.size() > 9)
        return Recusa(312);
    return ForaDosLimites(TextoParaInt64(resposta.c_str()), p->QMin, p->QMax) ? Recusa(312) : 0;
}

void InstalaRegrasProduto() {
    DefineRegraCampoPergunta({kResultadoValor, PresetValor, PromptValor, ConfereValor});
    DefineRegraCampoPergunta(
        {kResultadoQuantidade, PresetQuantidade, PromptQuantidade, ConfereQuantidade});
}

// Copies the question numbers up to the first negative one and closes the list with -1, the end
// mark for ColetaPerguntas. P = {3, 7, -1} gives {3, 7, -1}; a product without questions gives
// {-1}.
std::vector<int32_t> FiltroDe(const RegistroProduto& p) {
    std::vector<int32_t> f;
    for (int32_t n : p.P) {
        if (n < 0) break;
        f.push_back(n);
    }
    f.push_back(-1);
    return f;
}

// The questions of a filter into the running answers list. 0 or a result of the run.
int32_t PerguntasDoFiltro(const std::vector<int32_t>& filtro) {
    // A filter of size 1 holds just the end mark. The answers are cleared even though nothing is
    // asked, or the product would inherit those of the previous one.
    if (filtro.size() < 2) {
        RespostasPerguntas().clear();
        return 0;
    }
    return ColetaPerguntas(1, 0, filtro.data());
}

// The question number of an answer (by its code among the questions of the filter).
int32_t NumeroDaResposta(const RespostaPergunta& r, const std::vector<int32_t>& filtro) {
    // Answers carry a code while the request wants the question number. Several questions may
    // share a code, so a match counts only if its number is also in the product's filter; without
    // one the result is -1.
    for (const PerguntaServidor& q : ListaPerguntasServidor())
        if (q.codigo == r.codigo())
            for (int32_t n : filtro)
                if (n == q.numero) return n;
    return -1;
}

// Appends within the room kept for the NUL.
struct Saida {
    char* destino;
    int32_t capacidade;
    int32_t usado = 0;
    bool cabe = true;
    Saida& operator<<(const std::string& t) {
        if (!cabe) return *this;
        // Needs room for the text plus the final NUL: with capacity 10, nine characters fit and
        // ten do not. The sum is made in 64 bits so a long text cannot overflow it. After one
        // piece fails, later ones are dropped, so no text with a hole is produced.
        if (usado + static_cast<int64_t>(t.size()) + 1 > capacidade) {
            cabe = false;
            return *this;
        }
        std::memcpy(destino + usado, t.data(), t.size());
        usado += static_cast<int32_t>(t.size());
        return *this;
    }
    // Returns the length including the NUL, or -1 when something did not fit, in which case the
    // buffer is left unterminated and must not be used.
    int32_t Termina() {
        if (!cabe || !destino || usado + 1 > capacidade) return -1;
        destino[usado++] = '\0';
        return usado;
    }
};

void EscreveRespostas(Saida& s, const ListaRespostas& respostas,
                      const std::vector<int32_t>& filtro) {
    // The index restarts at 0 for each product. An answer "123" to question 7 is written as
    // ",Res[0].id=7,Res[0]=123"; the leading comma relies on a field being written before it.
    int32_t i = 0;
    for (const RespostaPergunta& r : respostas) {
        const std::string indice = std::to_string(i);
        s << ",Res[" << indice << "].id=" << std::to_string(NumeroDaResposta(r, filtro)) << ",Res["
          << indice << "]=" << r.texto();
        ++i;
    }
}

int64_t InteiroDe(const ListaRespostas& respostas, const char* codigo) {
    for (const RespostaPergunta& r : respostas)
        if (r.codigo() == codigo) return ConverteTextoParaInt64(r.texto());
    return 0;
}

} // namespace

// Builds a new list from the descriptor and installs it at the end, so the early failures leave
// the current list in force. Returns -1 without a descriptor, -4 when memory runs out, and the
// not-found code when the first record has neither key.
int32_t InterpretaProdutosPRODX(const char* prefixo, const char* sequencia, const char* descritor) {
    if (!descritor) return -1;
    std::vector<std::string> registros;
    std::unordered_map<int32_t, int32_t> quantidades; // nSeq -> q, the first of each
    try {
        registros = Registros(descritor, prefixo);
        if (sequencia)
            for (const std::string& r : Registros(sequencia, nullptr)) {
                // The first record without nSeq ends the reading of the sequence. Because emplace
                // does not replace, a repeated nSeq keeps its first quantity.
                if (!TemCampo(r.c_str(), "nSeq")) break;
                quantidades.emplace(Inteiro(r.c_str(), "nSeq", 0), Inteiro(r.c_str(), "q", 0));
            }
    } catch (const std::bad_alloc&) {
        return -4;
    }
    // The first record decides the key for the whole list, and the loop below stops at the first
    // record that lacks it.
    const char* chave = "id";
    if (!TemCampo(registros[0].c_str(), "id")) {
        chave = "idHost";
        if (!TemCampo(registros[0].c_str(), "idHost")) return kCampoTextoNaoEncontrado;
    }
    Lista* lista = ListaCriaHandle();
    if (!lista) return -4;
    static constexpr struct {
        const char* nome;
        int32_t indice;
    } kTextos[] = {{"Id", PRODUTO_Id}, {"IdHost", PRODUTO_IdHost}, {"T", PRODUTO_T},
                   {"R", PRODUTO_R},   {"D", PRODUTO_D},           {"dHost", PRODUTO_dHost}};
    for (const std::string& texto : registros) {
        const char* r = texto.c_str();
        if (!TemCampo(r, chave)) break;
        RegistroProduto* p = CriaRegistroProduto();
        if (!p) continue;
        LeTexto(r, chave, &p->identificador);
        for (const auto& t : kTextos)
            LeTexto(r, t.nome, &p->textos[t.indice]);
        p->QMin = Inteiro(r, "QMin", 0);
        p->QMax = Inteiro(r, "QMax", 0);
        p->vMin = Inteiro(r, "vMin", 0);
        p->vMax = Inteiro(r, "vMax", 0);
        p->VS = Inteiro(r, "VS", 0);
        p->TC = Inteiro(r, "TC", 0);
        // Stops at the first missing index, so P[0] and P[2] without P[1] give one question. The
        // last slot is not written here, which keeps it free for an end mark.
        for (int32_t k = 0; k < kPerguntasRegistroProduto - 1; ++k) {
            char nome[16];
            std::snprintf(nome, sizeof nome, "P[%d]", static_cast<int>(k));
            if (!TemCampo(r, nome)) break;
            p->P[k] = Inteiro(r, nome, -1);
        }
        if (sequencia) {
            p->nSeq = Inteiro(r, "nSeq", 0);
            // A product whose nSeq does not occur in the sequence keeps the q it was created with.
            if (const auto q = quantidades.find(p->nSeq); q != quantidades.end()) p->q = q->second;
        }
        // A record the list did not take still belongs to this function and is released here.
        if (!ListaInsereFim(lista, p)) LiberaRegistroProduto(p);
    }
    // The old selection points into the list about to be replaced, so it must not survive it.
    estado.selecionado = nullptr;
    DefineListaProdutosTransacao(lista);
    return 0;
}

// Adds items to the current list, creating one if needed, and returns how many were added. An item
// is "first,second,...;": from "10,ABC,5;" the texts "10" and "ABC" are stored and the rest is
// ignored.
int32_t InterpretaProdutosPRODC(const char* chave, const char* texto) {
    if (!texto) return 0;
    const char* t = texto;
    if (chave && std::strncmp(t, chave, std::strlen(chave)) == 0) t += std::strlen(chave);
    Lista* lista = ListaProdutosTransacao();
    if (!lista) {
        lista = ListaCriaHandle();
        if (!lista) return 0;
        DefineListaProdutosTransacao(lista);
    }
    int32_t n = 0;
    for (;;) {
        // An item ends at its ';': commas of the directives that follow are not its own.
        const char* fim = std::strchr(t, ';');
        if (!fim) break;
        const std::string_view item(t, static_cast<std::size_t>(fim - t));
        const std::size_t c1 = item.find(',');
        // Guards the second search: with no first comma, c2 is also npos, and an item with fewer
        // than two commas ends the parsing.
        const std::size_t c2 = c1 == std::string_view::npos ? c1 : item.find(',', c1 + 1);
        if (c2 == std::string_view::npos) break;
        const char* v1 = t + c1;
        const char* v2 = t + c2;
        RegistroProduto* p = CriaRegistroProduto();
        if (!p) break;
        const std::string primeiro(t, static_cast<std::size_t>(v1 - t));
        const std::string segundo(v1 + 1, static_cast<std::size_t>(v2 - v1 - 1));
        // The order matters: the record enters the list after both texts are stored, so on failure
        // it is still outside the list and can be released here. Items added before it stay and
        // are counted.
        if (DefineTextoProduto(&p->identificador, primeiro.c_str()) != 0 ||
            DefineTextoProduto(&p->segundoTexto, segundo.c_str()) != 0 ||
            !ListaInsereFim(lista, p)) {
            LiberaRegistroProduto(p);
            break;
        }
        ++n;
        t = fim + 1;
    }
    return n;
}

int32_t PreparaMenuPRODX(PassoFluxo*) {
    const std::vector<RegistroProduto*> v = Disponiveis();
    // Emptied before the check, so a failure does not leave the previous menu's text behind.
    TextoMenu()[0] = '\0';
    if (v.empty()) {
        TraceTexto("PreparaMenuPRODX", "Erro", "hListaProdutos vazia");
        return -41;
    }
    std::vector<std::string> textos;
    for (const RegistroProduto* p : v)
        textos.push_back(Aparado(p->textos[PRODUTO_dHost]));
    return MontaTextoMenuItens(textos);
}

int32_t DefineOpcaoMenuPRODX(int32_t item, PassoFluxo**) {
    const std::vector<RegistroProduto*> v = Disponiveis();
    if (v.empty()) {
        TraceTexto("DefineOpcaoMenuPRODX", "Erro", "hListaProdutos vazia");
        return -41;
    }
    if (item < 1 || item > static_cast<int32_t>(v.size())) {
        TraceTexto("DefineOpcaoMenuPRODX", "Erro", "Nenhum item selecionado");
        return -41;
    }
    // The menu counts from 1, so option 2 is element 1.
    estado.selecionado = v[static_cast<std::size_t>(item - 1)];
    RecebeResultado(kResultadoIdHost, Texto(estado.selecionado->textos[PRODUTO_IdHost]));
    RecebeResultado(kResultadoDescricao,
                    Aparado(estado.selecionado->textos[PRODUTO_dHost]).c_str());
    return RET_PROXIMO;
}

const RegistroProduto* ProdutoSelecionadoPRODX() {
    return estado.selecionado;
}

int32_t ColetaCamposAdicionaisMenuPRODX(PassoFluxo*) {
    if (!estado.selecionado) {
        TraceTexto("ColetaCamposAdicionaisMenuPRODX", "Erro", "pProdutoSelecionadoMenuPRODX nulo");
        return -41;
    }
    // The value and quantity rules read the current selection, so they are in force just for this
    // round of questions and are removed before the result is examined, whether it succeeded or
    // not.
    InstalaRegrasProduto();
    const int32_t r = PerguntasDoFiltro(FiltroDe(*estado.selecionado));
    LimpaRegrasCampoPergunta();
    return r == 0 ? RET_PROXIMO : r;
}

// Turns the selection and its answers into an item of the purchase. Going back for another product
// relies on the interpreter: RET_VOLTA_1 resumes at the previous recorded step of the flow.
int32_t AcumulaProdutoPRODX(PassoFluxo*) {
    RegistroProduto* p = estado.selecionado;
    if (!p) {
        TraceTexto("AcumulaProdutoPRODX", "Erro", "Nenhum item selecionado");
        return -41;
    }
    ProdutoCompra c;
    c.id = Texto(p->textos[PRODUTO_Id]);
    c.idHost = Texto(p->textos[PRODUTO_IdHost]);
    c.d = Texto(p->textos[PRODUTO_D]);
    c.perguntas = FiltroDe(*p);
    // A moved-from list has no guaranteed content, so it is emptied explicitly before the next
    // product uses it.
    c.respostas = std::move(RespostasPerguntas());
    RespostasPerguntas().clear();
    c.Q = static_cast<int32_t>(InteiroDe(c.respostas, "1027")); // at most 9 digits
    c.VT = InteiroDe(c.respostas, "1028");
    // Products with TC equal to 1 can be bought once: the mark hides them from Disponiveis and so
    // from later menus.
    if (p->TC == 1) p->escolhido = 1;
    estado.compra.push_back(std::move(c));
    estado.selecionado = nullptr;
    Lista* lista = ListaProdutosTransacao();
    const int32_t total = lista ? ListaObtemQuantidade(lista) : 0;
    const int32_t n = static_cast<int32_t>(estado.compra.size());
    // The question is asked while the purchase is smaller than both the list and the limit. With
    // the default limit of 1, the first product gives 1 < 1, which is false, so the flow moves on.
    if (n < total && n < estado.maximoPorCompra) {
        char resposta[2] = {};
        const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, kTipoCampoOutroProduto, 1, 1,
                                      TextoMensagem(332), resposta);
        // Answer '0' asks for another product; another answer or a failed collection goes on with
        // what was chosen.
        if (r == COLETA_OK && resposta[0] == '0') return RET_VOLTA_1;
    }
    return RET_PROXIMO;
}

int32_t ColetaCamposAdicionaisListaProdutosPRODX(PassoFluxo*) {
    // Asks each item's questions again and replaces its answers, while Q and VT keep the values
    // taken at accumulation. If a round fails, earlier items already have their new answers.
    for (ProdutoCompra& c : estado.compra) {
        const int32_t r = PerguntasDoFiltro(c.perguntas);
        if (r != 0) return r;
        c.respostas = std::move(RespostasPerguntas());
        RespostasPerguntas().clear();
    }
    return RET_PROXIMO;
}

int32_t MontaListaPRODX(char* posicao, int32_t tamanho) {
    // Nothing bought gives 0 and writes nothing; otherwise the length includes the NUL, and -1
    // means the text did not fit.
    if (estado.compra.empty()) return 0;
    Saida s{posicao, tamanho};
    s << "PRODX:";
    bool primeiro = true;
    for (const ProdutoCompra& c : estado.compra) {
        if (!primeiro) s << "#";
        primeiro = false;
        if (!c.id.empty()) s << "Id=" << c.id;
        // The comma is needed when an Id came first. Two items may read
        // "PRODX:Id=1,IdHost=22,Q=2#IdHost=30".
        if (!c.idHost.empty()) s << (c.id.empty() ? "IdHost=" : ",IdHost=") << c.idHost;
        if (!c.d.empty()) s << ",d=" << c.d;
        if (c.Q > 0) s << ",Q=" << std::to_string(c.Q);
        if (c.VT > 0) s << ",VT=" << std::to_string(c.VT);
        EscreveRespostas(s, c.respostas, c.perguntas);
    }
    return s.Termina();
}

// Describes the current selection with the answers still in the shared list, so it must run before
// AcumulaProdutoPRODX, which empties both.
int32_t MontaRespostaPRODX(char* posicao, int32_t tamanho) {
    const RegistroProduto* p = estado.selecionado;
    if (!p) return 0;
    Saida s{posicao, tamanho};
    s << "PRODX:IdHost=" << Texto(p->textos[PRODUTO_IdHost]);
    s << ",dHost=" << Texto(p->textos[PRODUTO_dHost]);
    EscreveRespostas(s, RespostasPerguntas(), FiltroDe(*p));
    return s.Termina();
}

void DefineMaximoProdutosCompra(int32_t maximo) {
    estado.maximoPorCompra = maximo;
}

int32_t MaximoProdutosCompra() {
    return estado.maximoPorCompra;
}

int32_t QuantidadeProdutosCompra() {
    return static_cast<int32_t>(estado.compra.size());
}

void LiberaListaProdutosCompra() {
    // Resets the selection and the limit along with the purchase, so the limit returns to 1 and
    // has to be set again. The transaction's product list is not touched.
    estado = EstadoCompra{};
}

// Compares the operator with the third field after "|ADM:". For "|ADM:a;b;maria|", "maria" gives 1
// and another name gives 0. Without the marker the result is 1, and with fewer than three fields
// it is 0. A null operator counts as empty.
int32_t VerificaOperadorADM(const char* texto, const char* operador) {
    constexpr std::size_t kMaximoCampoADM = 21;
    const char* adm = texto ? std::strstr(texto, "|ADM:") : nullptr;
    if (!adm) return 1;
    const char* campo = adm + 5;
    for (int32_t k = 0; k < 2; ++k) {
        campo += std::strcspn(campo, ";|");
        if (*campo != ';') return 0;
        ++campo;
    }
    // The field ends at ';', '|' or the end of the text and is cut to 21 characters, so a longer
    // operator text cannot match.
    const std::size_t n = std::min(std::strcspn(campo, ";|"), kMaximoCampoADM);
    const std::string terceiro(campo, n);
    return terceiro == (operador ? operador : "") ? 1 : 0;
}
