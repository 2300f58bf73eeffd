/*
 * Turns a supplier table into menu choices, product queries and purchase requests. The flow tables
 * near the end fix the order of steps, which share data through field-store slots and the one
 * estado object: the menu step loads the suppliers and the table version, the selection step keeps
 * one record, and the product query and purchase then use it. The table comes from local storage
 * while it is well formed and not marked outdated, otherwise from the server. A refused purchase
 * can mark it outdated. The chosen record belongs to the list, so freeing the list must also clear
 * the choice.
 */
#include "networks/Voucher.h"

#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "foundation/Lista.h"
#include "foundation/TabelaAjustes.h"
#include "foundation/biblsalvadados.h"
#include "messages/EscritorCampos.h"
#include "session/Ajustes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int32_t kRequisicao = 240;
constexpr int32_t kMensagemConsultaFornecedores = 20482;
constexpr int32_t kMensagemConsultaProdutos = 20483;
constexpr int32_t kMensagemOutro = 117;
constexpr int32_t kMaximoRegistroH = 85;

// Field-store slots.
constexpr int32_t kCampoDocumento = 13;
constexpr int32_t kCampoData = 26;
constexpr int32_t kCampoValorCancelamento = 28;
constexpr int32_t kCampoCodigoProduto = 70;
constexpr int32_t kCampoProdutosHost = 152;
constexpr int32_t kCampoCliente = 316;
constexpr int32_t kCampoFornecedorHost = 325;

// Result types.
constexpr int32_t kResultadoCodigo = 1080;
constexpr int32_t kResultadoNome = 1081;
constexpr int32_t kResultadoColetaCodigo = 1129;
constexpr int32_t kResultadoIdentificacao = 739;
constexpr int32_t kResultadoMaximo = 1122;
constexpr int32_t kResultadoProdutos = 1115;
constexpr int32_t kResultadoPerguntas = 1128;

// Supplier record.
constexpr int32_t kPosicaoColetaCodigo = 4;
// A record has the code at 0 to 3, a yes/no flag at 4, the name at 5 to 24 (5 + 20 = 25), one
// digit at 25 and another yes/no flag at 26. These offsets and kTamanhoFornecedorVoucher must
// change together.
constexpr int32_t kPosicaoNome = 5, kTamanhoNome = 20;
constexpr int32_t kPosicaoMaximo = 25;
constexpr int32_t kPosicaoIdentificacao = 26;

constexpr char kTrace[] = "Voucher";
constexpr char kPrefixoProdutos[] = "PRODX:";

// One instance serves the whole module. The compraMenu steps hold the addresses of the two exige
// flags, so the object is reset in place and must not move.
struct EstadoVoucher {
    Lista* fornecedores = nullptr; // of tracked 27-character records and a NUL
    char versao[8 + 1] = {};
    // While nonzero, ObtemTabelaFornecedoresVoucher passes over the stored table and asks the
    // server. VerificaRecusaCompra sets it and CarregaConfiguracaoVoucher clears it.
    int32_t desatualizada = 0;
    int32_t coletaCodigoProduto = 1;
    int32_t exigeCodigoProduto = 0;  // enables the product-code step
    int32_t exigeIdentificacao = 0;  // enables the client-identification step
    const char* escolhido = nullptr; // a record of the list
};
EstadoVoucher estado;

bool Sim(char c) {
    return c == 'S' || c == 's';
}

std::string Aparado(std::string_view t) {
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    return std::string(t);
}

// Taken by count, because the flag at offset 4 follows the code with no NUL between them.
std::string CodigoDe(const char* registro) {
    return std::string(registro, 4);
}
std::string NomeDe(const char* registro) {
    return Aparado(std::string_view(registro + kPosicaoNome, kTamanhoNome));
}

// The choice points into a record of the list, so it is cleared together with it; otherwise a
// later purchase would read freed memory.
void DestroiLista() {
    if (estado.fornecedores) ListaDestroiLiberandoItens(estado.fornecedores);
    estado.fornecedores = nullptr;
    estado.escolhido = nullptr;
}

// The table's text, a NUL after it.
struct TabelaVoucher {
    char texto[kTamanhoTabelaVoucher + 1] = {};
    int32_t tamanho = 0;
};

// The first fields of every request.
void Cabecalho(EscritorCampos& e, const char* operacao) {
    e.Texto("135").Adm().Texto("92").Texto(operacao);
}

// A query: the reply length, -5 nothing received, -40 refused (its text shown), -100 unsent.
int32_t EnviaConsulta(const EscritorCampos& e, int32_t mensagem) {
    // The callers read RespostaNavro() after this scope has ended, so the reply has to outlive
    // this object.
    const LimpezaRequisicaoNavro limpeza;
    if (e.Excedida()) return -100;
    ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoMensagem(mensagem), nullptr);
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicao, 0, e.Tamanho(), &codigo, 0);
    if (RequisicaoRecusada()) return -100;
    if (n < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    return n;
}

// Operation "00": the table received (possibly empty) into t. 0, or the query's failure.
int32_t ConsultaFornecedoresVoucher(TabelaVoucher& t) {
    EscritorCampos e;
    Cabecalho(e, "00");
    const int32_t n = EnviaConsulta(e, kMensagemConsultaFornecedores);
    if (n < 0) return n;
    // A table that does not fit gives a negative length. It is traced and then handled as an empty
    // table, so the caller still gets 0 and a terminated text.
    const int32_t lidos = LeTabelaRespostaVoucher(RespostaNavro(), n, t.texto);
    t.tamanho = lidos > 0 ? lidos : 0;
    t.texto[t.tamanho] = '\0';
    if (lidos < 0) TraceInteiro(kTrace, "TabelaNaoCabe", n);
    return 0;
}

// Operation "01": the two texts of the supplier's products. 0, or the query's failure
// (-100 for a text that cannot be held).
int32_t ConsultaProdutosVoucher(const std::string& fornecedor, char* produtos, char* perguntas) {
    EscritorCampos e;
    Cabecalho(e, "01");
    e.Texto(fornecedor.c_str()).Texto(CampoOuVazio(CampoPreenchido(kCampoCodigoProduto)));
    const int32_t n = EnviaConsulta(e, kMensagemConsultaProdutos);
    if (n < 0) return n;
    if (LeProdutosRespostaVoucher(RespostaNavro(), n, produtos, perguntas) != 0) {
        TraceInteiro(kTrace, "TextoNaoCabe", n);
        return -100;
    }
    return 0;
}

// The stored table, or the server's. 0, or the query's failure.
int32_t ObtemTabelaFornecedoresVoucher(TabelaVoucher& t) {
    // The stored table serves only while it is not marked outdated and its count agrees with its
    // length. In the other cases control falls through to the server query.
    if (!estado.desatualizada) {
        const int32_t n = LeDadosVoucher(t.texto, kTamanhoTabelaVoucher);
        if (n > 0 && QuantidadeFornecedoresVoucher(t.texto, n) >= 0) {
            t.tamanho = n;
            t.texto[n] = '\0';
            return 0;
        }
    }
    // The old table goes before the server is asked, so a failed query leaves nothing stale behind
    // and the next call asks again.
    if (ApagaDadosVoucher() != 0) TraceTexto(kTrace, "ApagaTabela", "falhou");
    const int32_t r = ConsultaFornecedoresVoucher(t);
    if (r != 0) return r;
    if (QuantidadeFornecedoresVoucher(t.texto, t.tamanho) < 0) {
        // Not kept: the menu is empty.
        TraceTamanho(kTrace, "TabelaInvalida", t.tamanho);
        t.tamanho = 0;
        t.texto[0] = '\0';
        return 0;
    }
    // An empty table is not stored. A failed write is only traced, since the table in t is still
    // good for this call.
    if (t.tamanho > 0 && GravaDadosVoucher(t.texto, t.tamanho) != t.tamanho)
        TraceTexto(kTrace, "GravaTabela", "falhou");
    return 0;
}

// The supplier list from a checked table. 0, or -1 when memory runs out (list destroyed,
// version cleared).
int32_t CarregaListaFornecedoresVoucher(const TabelaVoucher& t) {
    // An existing list is emptied and used again. Its records are freed by this, so the choice
    // made from them is dropped too.
    if (estado.fornecedores) {
        ListaEsvaziaLiberandoItens(estado.fornecedores);
        estado.escolhido = nullptr;
    } else if (!(estado.fornecedores = ListaCriaHandle())) {
        return -1;
    }
    // The version is the table's first 8 characters, right before the two count digits. The
    // purchase sends it to the server, so it must come from the same table as the list.
    CopiaTextoLimitado(estado.versao, t.texto, sizeof estado.versao);
    const int32_t n = QuantidadeFornecedoresVoucher(t.texto, t.tamanho);
    for (int32_t i = 0; i < n; ++i) {
        // Records are copied to the heap because t is a local of the menu step, while the chosen
        // record is still needed by the later query and purchase steps.
        auto* r = static_cast<char*>(MEMORIA_ALOCA(kTamanhoFornecedorVoucher + 1));
        if (r)
            std::memcpy(r, t.texto + kCabecalhoTabelaVoucher + kTamanhoFornecedorVoucher * i,
                        kTamanhoFornecedorVoucher);
        // A record that was not inserted has no owner yet, so it is freed here before the list
        // frees the earlier ones. No partial list is left for the menu.
        if (!r || !ListaInsereFim(estado.fornecedores, r)) {
            MEMORIA_LIBERA_SE(r);
            DestroiLista();
            estado.versao[0] = '\0';
            return -1;
        }
    }
    return 0;
}

const char* Fornecedor(int32_t i) {
    return estado.fornecedores ? static_cast<const char*>(ListaObtemPosicao(estado.fornecedores, i))
                               : nullptr;
}

// The texts of a product query, wiped of nothing secret: plain buffers.
struct TextosProdutos {
    char produtos[kTamanhoTextoVoucher + 1] = {};
    char perguntas[kTamanhoTextoVoucher + 1] = {};
};

int32_t Resultado(int32_t tipo, const std::string& texto) {
    return RecebeResultado(tipo, texto.c_str()) != 0 ? -2 : 0;
}

// The 'H' test of a refused purchase.
void VerificaRecusaCompra(int32_t tamanhoResposta) {
    if (tamanhoResposta > 0 && TabelaDesatualizadaVoucher(RespostaNavro(), tamanhoResposta)) {
        TraceTexto(kTrace, "TabelaDesatualizada", "PB");
        estado.desatualizada = 1;
    }
}

} // namespace

// ---- Readers ----

int32_t QuantidadeFornecedoresVoucher(const char* tabela, int32_t n) {
    if (!tabela || n <= 0) return 0;
    if (n < kCabecalhoTabelaVoucher || n > kTamanhoTabelaVoucher) return -1;
    // The count is read as two digits: "03" gives 0 * 10 + 3 = 3 suppliers.
    const char a = tabela[8], b = tabela[9];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    const int32_t quantidade = (a - '0') * 10 + (b - '0');
    // Three suppliers need 10 + 27 * 3 = 91 bytes; extra bytes after them are accepted and
    // ignored. Within 2048 bytes at most 75 records pass, since 10 + 27 * 75 = 2035 and one more
    // would need 2062. Loops over the table rely on this check for their bounds.
    if (kCabecalhoTabelaVoucher + kTamanhoFornecedorVoucher * quantidade > n) return -1;
    return quantidade;
}

namespace {
// A reply object over the reply's n bytes, freed at the end of its scope.
struct RespostaLida {
    hRespNavro r;
    // No object is created for a null or empty reply, so r stays null and the readers test it
    // before use.
    RespostaLida(const uint8_t* resposta, int32_t n)
        : r(resposta && n > 0 ? RespostaNavroCria(resposta, n) : nullptr) {}
    ~RespostaLida() { RespostaNavroLibera(r); }
    RespostaLida(const RespostaLida&) = delete;
    RespostaLida& operator=(const RespostaLida&) = delete;
};
struct TextoResposta {
    char* t;
    explicit TextoResposta(char* texto) : t(texto) {}
    ~TextoResposta() { MEMORIA_LIBERA_SE(t); }
    TextoResposta(const TextoResposta&) = delete;
    TextoResposta& operator=(const TextoResposta&) = delete;
};
// Copies the text after prefixo (at most maximo characters) into saida. false when longer.
bool CopiaApos(const char* texto, std::size_t prefixo, char* saida, std::size_t maximo) {
    // A text no longer than the prefix leaves an empty result and counts as success. With prefix
    // 6, a text of 10 characters yields its last 4. The length is checked before the copy, so
    // saida needs maximo + 1 bytes.
    const std::size_t n = std::strlen(texto);
    const std::size_t resto = n > prefixo ? n - prefixo : 0;
    if (resto > maximo) return false;
    std::memcpy(saida, texto + (n > prefixo ? prefixo : n), resto);
    saida[resto] = '\0';
    return true;
}
} // namespace

int32_t LeTabelaRespostaVoucher(const uint8_t* resposta, int32_t n, char* tabela) {
    if (!tabela) return -1;
    tabela[0] = '\0';
    const RespostaLida r(resposta, n);
    // The text is owned by q and the reply by r. Locals are destroyed in reverse order, so the
    // text is freed before the reply object. The 6 skipped below is the length of "021H20".
    const TextoResposta q(r.r ? RespostaNavroObtemServico(r.r, 'Q', "021H20") : nullptr);
    if (!q.t) return 0;
    if (!CopiaApos(q.t, 6, tabela, kTamanhoTabelaVoucher)) {
        tabela[0] = '\0';
        return -1;
    }
    return static_cast<int32_t>(std::strlen(tabela));
}

int32_t LeProdutosRespostaVoucher(const uint8_t* resposta, int32_t n, char* produtos,
                                  char* perguntas) {
    if (!produtos || !perguntas) return -1;
    // Both outputs are emptied first, so an early return of 0 for a missing record leaves valid
    // empty strings.
    produtos[0] = perguntas[0] = '\0';
    const RespostaLida r(resposta, n);
    if (!r.r) return 0;
    const TextoResposta q(RespostaNavroObtemServico(r.r, 'Q', "038"));
    if (q.t && !CopiaApos(q.t, 3, perguntas, kTamanhoTextoVoucher)) return -1;
    const TextoResposta diretivas(RespostaNavroObtemServico(r.r, '5', nullptr));
    if (!diretivas.t) return 0;
    const TextoResposta item(RespostaNavroObtemChaveValor(diretivas.t, "PRODX"));
    if (!item.t) return 0;
    // "PRODX:" and the descriptors, up to the item's end.
    std::string_view v(item.t);
    // The item ends at the first ';': "PRODX:a;b" becomes "PRODX:a". With no ';' find gives npos
    // and substr keeps the whole text.
    v = v.substr(0, v.find(';'));
    if (v.size() > kTamanhoTextoVoucher) return -1;
    std::memcpy(produtos, v.data(), v.size());
    produtos[v.size()] = '\0';
    return 0;
}

int32_t TabelaDesatualizadaVoucher(const uint8_t* resposta, int32_t n) {
    const RespostaLida r(resposta, n);
    if (!r.r) return 0;
    const ServicoNavro* h = RespostaNavroLocalizaServico(r.r, 'H', nullptr, 0);
    return h && h->tamanho >= 2 && h->tamanho <= kMaximoRegistroH && h->dados[0] == 'P' &&
                   h->dados[1] == 'B'
               ? 1
               : 0;
}

// ---- Hooks ----

void CarregaConfiguracaoVoucher() {
    // Clearing the version keeps a purchase from sending "VRSTAB:" until a supplier list has been
    // loaded again.
    estado.versao[0] = '\0';
    estado.desatualizada = 0;
    estado.coletaCodigoProduto =
        LeAjusteInteiro(ArquivoConfiguracao(), "Voucher", "ColetaCodigoProduto");
}

// The list, the version and the outdated mark stay as they are; only the choices of one call are
// undone.
void ReiniciaEstadoVoucher() {
    estado.exigeCodigoProduto = 0;
    estado.exigeIdentificacao = 0;
    estado.escolhido = nullptr;
}

void LiberaDadosTransacaoVoucher() {
    DestroiLista();
}

void FinalizaVoucher() {
    DestroiLista();
}

int32_t* HabilitacaoCodigoProdutoVoucher() {
    return &estado.exigeCodigoProduto;
}
int32_t* HabilitacaoIdentificacaoVoucher() {
    return &estado.exigeIdentificacao;
}

// The list is destroyed first, because the assignment overwrites its pointer and the records would
// be lost.
void ReiniciaVoucher() {
    DestroiLista();
    estado = EstadoVoucher{};
}

// ---- Flow functions ----

int32_t MontaMenuFornecedoresVoucher(PassoFluxo*) {
    TabelaVoucher t;
    const int32_t r = ObtemTabelaFornecedoresVoucher(t);
    if (r != 0) return r;
    if (CarregaListaFornecedoresVoucher(t) != 0) return -100;
    // The menu text is emptied before the items are appended to it. Items count from 1, so record
    // 0 becomes "1:NAME;". With at most 75 suppliers and 20-character names an item stays far
    // below 64 characters. The count is returned, 0 for an empty table.
    char* menu = TextoMenu();
    menu[0] = '\0';
    const int32_t n = ListaObtemQuantidade(estado.fornecedores);
    for (int32_t i = 0; i < n; ++i) {
        char item[64];
        std::snprintf(item, sizeof item, "%d:%s;", static_cast<int>(i + 1),
                      NomeDe(Fornecedor(i)).c_str());
        ConcatenaTextoLimitado(menu, item, TAMANHO_TEXTO_MENU);
    }
    return n;
}

int32_t SelecionaFornecedorVoucher(int32_t item, PassoFluxo**) {
    // Menu items count from 1 and list positions from 0, so item 1 is record 0. Items below 1
    // never reach the list.
    const char* f = item >= 1 ? Fornecedor(item - 1) : nullptr;
    if (!f) return 0;
    estado.exigeIdentificacao = Sim(f[kPosicaoIdentificacao]) ? 1 : 0;
    // The code is asked only when both the supplier's flag and the ColetaCodigoProduto setting
    // call for it. The flag then enables the collection step after label 14.
    estado.exigeCodigoProduto = Sim(f[kPosicaoColetaCodigo]) && estado.coletaCodigoProduto ? 1 : 0;
    const char maximo = f[kPosicaoMaximo];
    // A character that is not a digit gives a maximum of 1 product.
    DefineMaximoProdutosCompra(maximo >= '0' && maximo <= '9' ? maximo - '0' : 1);
    if (Resultado(kResultadoCodigo, CodigoDe(f)) != 0 || Resultado(kResultadoNome, NomeDe(f)) != 0)
        return -2;
    // Set last, once both results were accepted, so a refused selection does not become the
    // choice.
    estado.escolhido = f;
    return RET_PROXIMO;
}

int32_t ConsultaProdutosFornecedorVoucher(PassoFluxo*) {
    if (!estado.escolhido) return -20;
    TextosProdutos textos;
    if (ConsultaProdutosVoucher(CodigoDe(estado.escolhido), textos.produtos, textos.perguntas) != 0)
        return -100;
    // An interpretation error is traced but does not stop the flow; the questions are interpreted
    // after the products in either case.
    const int32_t r = InterpretaProdutosPRODX(kPrefixoProdutos, nullptr, textos.produtos);
    if (r != 0) TraceInteiro(kTrace, "Produtos", r);
    InterpretaPerguntasPERG(textos.perguntas, 1, 1);
    return RET_PROXIMO;
}

int32_t AcumulaProdutoVoucher(PassoFluxo* passo) {
    // Label 14 stands before the code collection and the product query in compraMenu, so going
    // back there asks for a code and then queries products for it. Other results pass through
    // unchanged.
    const int32_t r = AcumulaProdutoPRODX(passo);
    // Another product: with the product code asked, a new code first.
    if (r == RET_VOLTA_1 && estado.exigeCodigoProduto) return RetornoVoltaRotulo(14);
    return r;
}

int32_t InformaFornecedoresVoucher(PassoFluxo*) {
    TabelaVoucher t;
    const int32_t r = ObtemTabelaFornecedoresVoucher(t);
    if (r != 0) return r;
    // The host gets the suppliers straight from the table: five results for one supplier before
    // the next begins, stopping at the first refusal. No list is built and estado.versao is left
    // alone.
    const int32_t n = QuantidadeFornecedoresVoucher(t.texto, t.tamanho);
    for (int32_t i = 0; i < n; ++i) {
        const char* f = t.texto + kCabecalhoTabelaVoucher + kTamanhoFornecedorVoucher * i;
        if (Resultado(kResultadoCodigo, CodigoDe(f)) != 0 ||
            Resultado(kResultadoNome, NomeDe(f)) != 0 ||
            Resultado(kResultadoColetaCodigo, std::string(1, f[kPosicaoColetaCodigo])) != 0 ||
            Resultado(kResultadoIdentificacao, std::string(1, f[kPosicaoIdentificacao])) != 0 ||
            Resultado(kResultadoMaximo, std::string(1, f[kPosicaoMaximo])) != 0)
            return -2;
    }
    return RET_PROXIMO;
}

int32_t ExecutaConsultaProdutosVoucher(PassoFluxo*) {
    const char* fornecedor = CampoPreenchido(kCampoFornecedorHost);
    if (!fornecedor) return -20;
    TextosProdutos textos;
    const int32_t r = ConsultaProdutosVoucher(fornecedor, textos.produtos, textos.perguntas);
    if (r != 0) return r;
    const char* descritores = textos.produtos;
    // The host receives the descriptors without "PRODX:", because ExecutaCompraVoucher puts the
    // prefix back in front of the host's products. The 6 is the length of that prefix.
    if (std::strncmp(descritores, kPrefixoProdutos, 6) == 0) descritores += 6;
    if (RecebeResultado(kResultadoProdutos, descritores) != 0 ||
        RecebeResultado(kResultadoPerguntas, textos.perguntas) != 0)
        return -2;
    return 0;
}

int32_t ExecutaCompraVoucher(PassoFluxo*) {
    // Function 625 takes supplier and products from the menu steps and therefore needs a chosen
    // record. Otherwise, as in 627, they come from the slots the host filled.
    const bool menu = ObtemCodigoFuncaoAtual() == 625;
    if (menu && !estado.escolhido) return -100;
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "02");
    if (menu) {
        e.Texto(CodigoDe(estado.escolhido).c_str()).Externo(MontaListaPRODX);
    } else {
        e.Campo(kCampoFornecedorHost).P(kPrefixoProdutos).P(ObtemCampo(kCampoProdutosHost)).Fim();
    }
    e.Tag("ICLIENT:", kCampoCliente);
    // The version is present only after CarregaListaFornecedoresVoucher has loaded a table that
    // has one; with none the field is left out.
    if (estado.versao[0]) e.P("VRSTAB:").P(estado.versao).Fim();
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    const int32_t r =
        EnviaRecebeTransacao(100, 0, kRequisicao, 0, e.Tamanho(), &tamanhoResposta, "03", "9900",
                             TextoMensagem(kMensagemOutro), TextoMensagem(kMensagemOutro));
    if (r == 0) return 0;
    // When no reply arrived the length is still its initial 0 and the test is skipped. The mark
    // affects the next table read, not this purchase, whose result is returned unchanged.
    VerificaRecusaCompra(tamanhoResposta);
    return r;
}

int32_t ExecutaCancelamentoVoucher(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "03");
    // Only the first 4 of the 8 collected characters are sent: "12345678" would give "1234". A
    // std::string must not be built from null, hence CampoOuVazio.
    const std::string data(CampoOuVazio(ObtemCampo(kCampoData)));
    e.Campo(kCampoDocumento).Texto(data.substr(0, 4).c_str()).Campo(kCampoValorCancelamento);
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    return EnviaRecebeTransacao(110, 0, kRequisicao, 0, e.Tamanho(), &tamanhoResposta, "04", "9900",
                                TextoMensagem(kMensagemOutro), nullptr);
}

// ---- Flows and registration ----

namespace {

constexpr PassoFluxo Passo(uint32_t tipo, uint32_t mensagem, int32_t campo, int32_t tipoCampo,
                           uint16_t minimo, uint16_t maximo, int32_t valor, int32_t* habilitacao,
                           FuncaoPasso funcao, FuncaoItemPasso item = nullptr) {
    return PassoFluxo{tipo,  mensagem,    campo,  tipoCampo, minimo, maximo,
                      valor, habilitacao, funcao, nullptr,   item};
}
constexpr PassoFluxo Chamada(FuncaoPasso funcao) {
    return Passo(PASSO_CHAMADA, 0, 0, 0, 0, 0, -1, nullptr, funcao);
}
constexpr PassoFluxo Final(FuncaoPasso funcao) {
    return Passo(PASSO_FIM, 0, 0, 0, 0, 0, -1, nullptr, funcao);
}
constexpr PassoFluxo Silencioso(int32_t campo, int32_t tipoCampo, uint16_t minimo, uint16_t maximo,
                                int32_t* habilitacao = nullptr, uint32_t mensagem = 0) {
    return Passo(PASSO_OBTEM_CAMPO, mensagem, campo, tipoCampo, minimo, maximo, -1, habilitacao,
                 nullptr);
}
// A step takes a pointer to a mutable flag while the setting is seen as const, so the cast only
// adapts the type. The setting must keep its address as long as the step uses it.
int32_t* Habilitacao(const int32_t& flag) {
    return const_cast<int32_t*>(&flag);
}

// The order matters: the selection sets the flags that enable the code and identification steps,
// the query needs the chosen supplier, and the products must be gathered before the final
// purchase. Label 14 is the return point for another product.
PassoFluxo compraMenu[] = {
    Passo(PASSO_MENU_DINAMICO, 20481, 0, 0, 0, 0, -1, nullptr, MontaMenuFornecedoresVoucher,
          SelecionaFornecedorVoucher),
    Passo(PASSO_ROTULO, 0, 0, 0, 0, 0, 14, nullptr, nullptr),
    Passo(PASSO_COLETA, 55, kCampoCodigoProduto, 1116, 13, 13, -1, &estado.exigeCodigoProduto,
          nullptr),
    Chamada(ConsultaProdutosFornecedorVoucher),
    Passo(PASSO_MENU_DINAMICO_FIXO, 222, 0, 0, 0, 0, -1, nullptr, PreparaMenuPRODX,
          DefineOpcaoMenuPRODX),
    Chamada(ColetaCamposAdicionaisMenuPRODX),
    Chamada(AcumulaProdutoVoucher),
    Silencioso(kCampoCliente, kResultadoIdentificacao, 1, 1, &estado.exigeIdentificacao),
    Final(ExecutaCompraVoucher),
};

// The suppliers are delivered first, so the host can answer the supplier code asked by the next
// step. The product code may be empty.
PassoFluxo consultaHost[] = {
    Chamada(InformaFornecedoresVoucher),
    Silencioso(kCampoFornecedorHost, kResultadoCodigo, 4, 4),
    Silencioso(kCampoCodigoProduto, 1116, 0, 13),
    Final(ExecutaConsultaProdutosVoucher),
};

PassoFluxo compraHost[] = {
    Silencioso(kCampoFornecedorHost, kResultadoCodigo, 4, 4),
    Silencioso(kCampoProdutosHost, kResultadoProdutos, 0, 1024, nullptr, 222),
    Silencioso(kCampoCliente, kResultadoIdentificacao, 1, 1),
    Final(ExecutaCompraVoucher),
};

// The first step starts without an enable flag; FluxoCancelamento fills it in whenever the flow is
// requested, so the setting is taken from its current place.
PassoFluxo cancelamento[] = {
    Passo(PASSO_COLETA, 18, 27, 500, 0, 20, -1, nullptr, nullptr),
    Passo(PASSO_COLETA, 167, kCampoValorCancelamento, 146, 1, 13, -1, nullptr, ValidaValorCampo),
    Passo(PASSO_COLETA, 21, kCampoData, 515, 8, 8, -1, nullptr, ValidaDataTransacao),
    Passo(PASSO_COLETA, 86, kCampoDocumento, 516, 1, 14, -1, nullptr, nullptr),
    Final(ExecutaCancelamentoVoucher),
};

PassoFluxo* FluxoCompraMenu() {
    return compraMenu;
}
PassoFluxo* FluxoConsultaHost() {
    return consultaHost;
}
PassoFluxo* FluxoCompraHost() {
    return compraHost;
}
PassoFluxo* FluxoCancelamento() {
    // The supervisor step follows [Geral] DeveColetarCodigoSupervisor.
    cancelamento[0].Habilitacao = Habilitacao(Ajustes().deveColetarCodigoSupervisor);
    return cancelamento;
}

} // namespace

void RegistraModuloVoucher() {
    GanchosModulo g;
    g.carregaConfiguracao = CarregaConfiguracaoVoucher;
    g.reinicia = ReiniciaEstadoVoucher;
    g.libera = LiberaDadosTransacaoVoucher;
    g.finaliza = FinalizaVoucher;
    RegistraModulo(ModuloNavro::Voucher, g);
    RegistraFuncaoModulo(625, 625, FluxoCompraMenu, nullptr);
    RegistraFuncaoModulo(626, 626, FluxoConsultaHost, nullptr);
    RegistraFuncaoModulo(627, 627, FluxoCompraHost, nullptr);
    RegistraFuncaoModulo(628, 628, FluxoCancelamento, nullptr);
}
