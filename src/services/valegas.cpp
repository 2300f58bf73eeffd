/*
 * Drives gas-voucher sales, number transactions and cancellations as tables of steps over one
 * shared state. A menu step queries the server, the reply fills the operator or product rows, the
 * chosen row is copied into numbered fields, and a final step builds its request from those
 * fields. Menu queries and transactions share one sending function, which either keeps the lists
 * or treats the reply as an approval to be stored and handed to the host. A menu item is only an
 * index into the last list read, so selection must follow its own query.
 */
#include "services/valegas.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/EscritorCampos.h"
#include "services/CamposHAprovacao.h"

#include "PlatRelogio.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kRequisicaoValeGas = 240;
constexpr int32_t kCampoRede = 146;
constexpr int32_t kCampoOperadora = 147;
constexpr int32_t kCampoNomeOperadora = 148;
constexpr int32_t kCampoProduto = 149;
constexpr int32_t kCampoDescricao = 150;
constexpr int32_t kCampoNumeroVale = 151;
constexpr int32_t kCampoAutorizacao = 25;
constexpr int32_t kMensagemValorUltragaz = 5209;
constexpr int32_t kMensagemValorGetNet = 5210;
constexpr std::size_t kMaximoLinhas = 20;
constexpr std::size_t kMaximoNomeOperadora = 20;
constexpr std::size_t kMaximoDescricao = 40;
constexpr std::size_t kMaximoConfirmacao = 512;
constexpr std::size_t kMaximoH = 85;
constexpr int32_t kSemResposta = -5;
constexpr int32_t kFaltaDados = -41;

struct Operadora {
    int32_t codigo = 0;
    std::string nome;
};
struct Produto {
    int32_t codigo = 0;
    std::string descricao;
    int64_t preco = 0, minimo = 0, maximo = 0;
};

// The step tables hold the address of coletaValor, so the flag has to be changed in place. The
// rows are zero-based, one less than the menu item, and -1 means nothing chosen yet.
struct EstadoValeGas {
    std::vector<Operadora> operadoras;
    std::vector<Produto> produtos;
    int32_t operadora = -1; // chosen rows
    int32_t produto = -1;
    int32_t coletaValor = 1; // the value step is shown
};
EstadoValeGas estado;

std::string_view Trecho(std::string_view d, std::size_t p, std::size_t n) {
    // substr throws when the start lies past the end, so a late start gives an empty view instead.
    // A length beyond the end is simply cut.
    return p < d.size() ? d.substr(p, n) : std::string_view();
}

std::string Valor(int64_t centavos) {
    char digitos[24], saida[32];
    // Twenty-four characters hold any 64-bit number: 19 digits, a sign and the NUL.
    std::snprintf(digitos, sizeof digitos, "%lld", static_cast<long long>(centavos));
    FormataValor(saida, sizeof saida, digitos);
    return saida;
}

// Null before a choice, or when a later query left fewer rows than the chosen index. The pointer
// goes into the vector, so it must not be kept across a new product query.
const Produto* ProdutoEscolhido() {
    return estado.produto >= 0 && static_cast<std::size_t>(estado.produto) < estado.produtos.size()
               ? &estado.produtos[static_cast<std::size_t>(estado.produto)]
               : nullptr;
}

// "G00": count, then code (5), name length (2) and name per operator. Only whole entries
// are read, at most 20.
void LeOperadoras(std::string_view d) {
    estado.operadoras.clear();
    // A negative count from DigitosCampo leaves the loop without a turn and the table empty.
    const int64_t quantidade = DigitosCampo(d, 0, 2);
    std::size_t p = 2;
    for (int64_t i = 0; i < quantidade && estado.operadoras.size() < kMaximoLinhas; ++i) {
        const int64_t codigo = DigitosCampo(d, p, 5), n = DigitosCampo(d, p + 5, 2);
        // The signs are tested before n is cast, because a negative length would become a huge
        // offset. The third test demands that the whole name is present, which also keeps the
        // substr below within range.
        if (codigo < 0 || n < 0 || p + 7 + static_cast<std::size_t>(n) > d.size()) break;
        estado.operadoras.push_back(
            {static_cast<int32_t>(codigo),
             std::string(d.substr(p + 7, std::min<std::size_t>(static_cast<std::size_t>(n),
                                                               kMaximoNomeOperadora)))});
        // Advances by the length the server sent, not by the 20 characters kept, or a long name
        // would misalign the next entry. With p = 2 and a name of 25, the next entry starts at 34.
        p += 7 + static_cast<std::size_t>(n);
    }
}

// "G05": count, then code (7), description length (2), description, price, minimum and
// maximum (12 digits each) per product.
void LeProdutos(std::string_view d) {
    estado.produtos.clear();
    const int64_t quantidade = DigitosCampo(d, 0, 2);
    std::size_t p = 2;
    for (int64_t i = 0; i < quantidade && estado.produtos.size() < kMaximoLinhas; ++i) {
        const int64_t codigo = DigitosCampo(d, p, 7), n = DigitosCampo(d, p + 7, 2);
        // n fixes where the prices start, so it has to be known good before q is computed from it.
        if (codigo < 0 || n < 0) break;
        const std::size_t q = p + 9 + static_cast<std::size_t>(n);
        const int64_t preco = DigitosCampo(d, q, 12), minimo = DigitosCampo(d, q + 12, 12),
                      maximo = DigitosCampo(d, q + 24, 12);
        if (preco < 0 || minimo < 0 || maximo < 0) break;
        estado.produtos.push_back(
            {static_cast<int32_t>(codigo),
             std::string(d.substr(p + 9, std::min<std::size_t>(static_cast<std::size_t>(n),
                                                               kMaximoDescricao))),
             preco, minimo, maximo});
        // Skips the three 12-digit amounts. With p = 2 and a description of 10, q is 21 and the
        // next product starts at 57.
        p = q + 36;
    }
}

// What one reply of the service brought.
struct RespostaValeGas {
    std::string z, h, q011;
    // These are views of the record data, not copies: they must be read before the reply they
    // point into is overwritten or released.
    std::string_view g00, g05, g10;
    bool temZ = false, temH = false, temQ = false;
};

// Every well-formed record of the reply, in order; the walk stops at a malformed one.
template <typename F> void PercorreRegistros(const uint8_t* p, int32_t restantes, F&& f) {
    if (!p) return;
    RegistroServicoBruto r{};
    while (LeRegistroServico(p, restantes, &r) == 1) {
        // The callback returns nothing, so it cannot end the walk; a record it does not want is
        // just passed over.
        f(r);
        p += r.consumidos;
        restantes -= r.consumidos;
    }
}

// When a record type repeats, the last one wins. The display text is the exception to the returned
// struct: it goes into shared storage, so callers clear that storage around this call.
RespostaValeGas LeResposta(const uint8_t* resposta, int32_t tamanho) {
    RespostaValeGas r;
    PercorreRegistros(resposta, tamanho, [&](const RegistroServicoBruto& s) {
        const std::string_view d(reinterpret_cast<const char*>(s.dados),
                                 static_cast<std::size_t>(s.tamanho));
        if (s.estendido) {
            // Extended records count only with real code 'A' and a three-character tag. The return
            // leaves the lambda alone, and the walk goes on to the next record.
            if (s.codigoReal != 'A' || d.size() < 3) return;
            const std::string_view tag = d.substr(0, 3);
            if (tag == "G00") r.g00 = d.substr(3);
            else if (tag == "G05") r.g05 = d.substr(3);
            else if (tag == "G10") r.g10 = d.substr(3);
            return;
        }
        switch (s.codigo) {
        case 'Z':
            r.z.assign(d.substr(0, kMaximoConfirmacao));
            r.temZ = true;
            break;
        case 'D':
            DefineTextoDisplay(d.data(), static_cast<int32_t>(d.size()));
            break;
        case 'H':
            r.h.assign(d.substr(0, kMaximoH));
            r.temH = true;
            break;
        case 'Q':
            // A record holding nothing after its "011" tag is treated as absent, so temQ also
            // promises that q011 is not empty.
            if (d.size() > 3 && d.substr(0, 3) == "011") {
                r.q011.assign(d.substr(3, 12));
                r.temQ = true;
            }
            break;
        default:
            break;
        }
    });
    return r;
}

// A result of the host; false when refused (the engine may also end the call there).
bool Entrega(int32_t tipo, std::string_view texto) {
    // A view need not end in NUL, and RecebeResultado takes a C string, hence the copy.
    const std::string t(texto);
    return RecebeResultado(tipo, t.c_str()) == 0;
}

bool EntregaH(const RespostaValeGas& r) {
    // A reply without the H record counts as delivered. temQ is passed along because result 134
    // may already have gone out from the Q record.
    return !r.temH || EntregaCamposHAprovacao(r.h, r.temQ);
}

// A menu query's answer: the operators of "G00", else the products of "G05".
void LeListas(const RespostaValeGas& r) {
    // An empty "G00" is treated as missing. With neither list the tables stay untouched, which is
    // why the menu builders clear theirs before asking.
    if (!r.g00.empty()) LeOperadoras(r.g00);
    else if (!r.g05.empty()) LeProdutos(r.g05);
}

int32_t RedeEscolhida() {
    const char* t = ObtemCampo(kCampoRede);
    return t && *t ? ConverteTextoParaInt(t) : 0;
}

// Turns an accepted reply into results for the host. It needs both the confirmation data and a
// customer receipt; without either it shows the reply message and returns -5 before anything is
// stored or handed over.
int32_t Transacao(const RespostaValeGas& r) {
    const char* funcao = "ExecutaServicoValeGas";
    Comprovante* comprovante = ComprovanteNavro();
    if (!r.temZ || !comprovante || !comprovante->via[kViaCliente]) {
        TraceTexto(funcao, "Resposta", r.temZ ? "sem via do cliente" : "sem dados de confirmacao");
        ExibeMensagemResposta(0, RespostaNavro(), 0);
        return kSemResposta;
    }
    // The approval is on disk before anything of it reaches the host; from here every way
    // out but the end marks it to be undone.
    GuardaPendenteTerminal pendente(kRequisicaoValeGas);
    // If the record cannot be written the function leaves with -30, before the host has seen a
    // single result.
    if (pendente.Grava(static_cast<uint32_t>(RedeEscolhida()), r.z.data(),
                       static_cast<int32_t>(r.z.size()), 0) != 0) {
        TraceTexto(funcao, "Pendente", "nao gravado");
        return -30;
    }
    if (r.temQ && !Entrega(134, r.q011)) return -2;
    if (!EntregaH(r)) return -2;
    // The answer is ignored: the text is informative, and dismissing it must not undo an approved
    // transaction.
    if (TextoDisplayRecebido()) ColetaCampo(CMD_MENSAGEM, -1, 0, 0, TextoDisplay(), nullptr);
    if (!r.g10.empty()) {
        if (!Entrega(702, Trecho(r.g10, 0, 15))) return -2;
        if (r.g10.size() >= 22 && r.g10.substr(15, 7) != "0000000" &&
            !Entrega(135, Trecho(r.g10, 0, 7)))
            return -2;
    }
    // The tests run left to right and stop at the first refusal: customer copy, establishment
    // copy, then the confirmation data. That data is therefore handed over only once both copies
    // were accepted.
    if (ComprovanteEntregaVias(comprovante, kViaCliente, 0) != 0 ||
        ComprovanteEntregaVias(comprovante, kViaEstabelecimento, 0) != 0 ||
        RecebeResultadoComServidor(r.z.c_str()) != 0)
        return -2;
    ComprovanteGuardaReimpressao(comprovante, kViaEstabelecimento);
    // Has to stay after the last delivery. Settled earlier, a transaction whose results the host
    // then refused would no longer be marked to be undone.
    pendente.Conclui();
    return 0;
}

// The request writers: network, ADM, "91" and the operation.
EscritorCampos& Cabecalho(EscritorCampos& e, const char* rede, const char* operacao) {
    return e.Texto(rede).Adm().Texto("91").Texto(operacao);
}

int32_t Envia(const EscritorCampos& e, int32_t consultaMenu, int32_t comComprovante) {
    // One test after all the fields is enough to cover the whole request; when it did not fit,
    // nothing is sent.
    if (e.Excedida()) return -100;
    return ExecutaServicoValeGas(consultaMenu, comComprovante, e.Tamanho());
}

int32_t MontaTextoMenu(const std::vector<std::string>& textos) {
    return MontaTextoMenuItens(textos);
}

// The value prompt of a product whose customer chooses the value.
void DefinePromptIntervalo(int32_t mensagem, int32_t titulo, const Produto& p, bool parenteses) {
    // Joins title, currency, minimum, " a ", currency and maximum, in parentheses if asked. The
    // result replaces the text of message number mensagem, which the value step displays, so this
    // must run before that step.
    std::string t = TextoMensagem(titulo);
    const std::string moeda = TextoMensagem(107);
    t += parenteses ? " (" : " ";
    t += moeda + " " + Valor(p.minimo) + " a " + moeda + " " + Valor(p.maximo);
    if (parenteses) t += ")";
    DefineTextoMensagem(mensagem, t.c_str());
}

// Common to both product menus; comValor also settles the amount here, for the flow that has no
// separate confirmation step. The item comes 1-based from the menu, and 0 or one past the table
// gives -41.
int32_t EscolheProduto(int32_t item, bool comValor) {
    if (item < 1 || static_cast<std::size_t>(item) > estado.produtos.size()) return kFaltaDados;
    estado.produto = item - 1;
    const Produto& p = estado.produtos[static_cast<std::size_t>(estado.produto)];
    if (comValor) {
        // Price 0 means the customer chooses an amount within the range. The flag is set back to 1
        // because an earlier choice of a fixed-price product may have left it at 0.
        if (p.preco == 0) {
            estado.coletaValor = 1;
            DefinePromptIntervalo(kMensagemValorGetNet, 190, p, false);
        } else {
            estado.coletaValor = 0;
            // A fixed price goes straight into field 0, in cents, since the value step that would
            // fill it is skipped.
            if (ArmazenaCampo(0, std::to_string(p.preco).c_str()) != 0) return -4;
        }
    }
    char codigo[16];
    // Restores the seven-digit width the code had in the server's list, as the request sends this
    // text as it stands: 123 becomes "0000123".
    std::snprintf(codigo, sizeof codigo, "%07d", static_cast<int>(p.codigo));
    if (ArmazenaCampo(kCampoProduto, codigo) != 0 ||
        ArmazenaCampo(kCampoDescricao, p.descricao.c_str()) != 0)
        return -4;
    if (!Entrega(701, p.descricao)) return -2;
    if (!Entrega(comValor ? 719 : 2086, comValor ? CampoOuVazio(ObtemCampo(0)) : codigo))
        return -2;
    return RET_PROXIMO;
}

// ---- Flows ----

int32_t* ColetaFormaPagamento() {
    // The table keeps the address of the setting, not its value, so a change to it after the table
    // is built still takes effect. The cast only fits the pointer type; nothing here writes
    // through it.
    return const_cast<int32_t*>(&Ajustes().coletaFormaPagtoValeGas);
}

constexpr PassoFluxo MenuDinamico(uint32_t mensagem, FuncaoPasso monta, FuncaoItemPasso item) {
    return Registro(PASSO_MENU_DINAMICO, mensagem, 0, 0, 0, 0, -1, nullptr, monta, nullptr, item);
}

// ConfirmaValorValeGas must come before the value step, because it either fills field 0 and
// switches that step off or prepares its prompt.
PassoFluxo ultragaz[] = {
    MenuDinamico(5202, MontaMenuOperadorasValeGas, SelecionaOperadoraValeGas),
    MenuDinamico(5203, MontaMenuProdutosValeGas, SelecionaProdutoValeGas),
    Chamada(ConfirmaValorValeGas),
    Coleta(kMensagemValorUltragaz, 0, 719, 0, 13, &estado.coletaValor, ValidaValorValeGas),
    Registro(PASSO_MENU, 4, 1, 731, 1, 1, -1, ColetaFormaPagamento(), nullptr, nullptr),
    Opcao(118, 3009, 1, nullptr, nullptr, nullptr),
    Opcao(5633, 3010, 2, nullptr, nullptr, nullptr),
    Opcao(9, 3012, 3, nullptr, nullptr, nullptr),
    Opcao(8, 3011, 4, nullptr, nullptr, nullptr),
    Opcao(116, 3013, 5, nullptr, nullptr, nullptr),
    FimMenu(),
    Final(ExecutaVendaValeGas),
};
// Needs no confirmation step: SelecionaProdutoValorValeGas has already stored the fixed price or
// set the prompt.
PassoFluxo getnet[] = {
    MenuDinamico(5202, MontaMenuOperadorasValeGas, SelecionaOperadoraValeGas),
    MenuDinamico(5203, MontaMenuProdutosValeGas, SelecionaProdutoValorValeGas),
    Coleta(kMensagemValorGetNet, 0, 719, 0, 13, &estado.coletaValor, ValidaValorValeGas),
    Final(ExecutaVendaValeGas),
};
PassoFluxo venda[] = {
    Menu(5205, kCampoRede, nullptr, 1, 1),
    Opcao(5207, 3016, 137, nullptr, nullptr, ultragaz),
    Opcao(5206, 3017, 82, nullptr, nullptr, getnet),
    FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};
// Has no network menu, and its final step writes network 137 into the request itself.
PassoFluxo numeroVale[] = {
    Coleta(5204, kCampoNumeroVale, 702, 1, 15, nullptr, nullptr),
    Coleta(52, kCampoAutorizacao, 135, 1, 7, nullptr, nullptr),
    Final(ExecutaTransacaoNumeroValeGas),
};
// Serves both networks. It gathers the fields ExecutaCancelamentoValeGas reads, apart from the
// network, which the menu in front of it supplies.
PassoFluxo dadosCancelamento[] = {
    Coleta(167, 28, 146, 0, 13, nullptr, nullptr),
    Coleta(86, 13, 516, 0, 13, nullptr, nullptr),
    Coleta(78, 26, 515, 4, 4, nullptr, nullptr),
    Coleta(5204, kCampoNumeroVale, 702, 1, 15, nullptr, nullptr),
    Coleta(52, kCampoAutorizacao, 135, 0, 7, nullptr, nullptr),
    Final(ExecutaCancelamentoValeGas),
};
PassoFluxo cancelamento[] = {
    Menu(5205, kCampoRede, nullptr, 1, 1),
    Opcao(5207, 3016, 137, nullptr, nullptr, dadosCancelamento),
    Opcao(5206, 3017, 82, nullptr, nullptr, dadosCancelamento),
    FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};

PassoFluxo* CabecaValeGas() {
    // Function 401 goes by voucher number; the other function registered here, 400, falls to the
    // sale.
    return ObtemCodigoFuncaoAtual() == 401 ? numeroVale : venda;
}

void ReiniciaValeGas() {
    // Only the flag is reset. The lists and chosen rows of an earlier call remain until the menu
    // builders clear or overwrite them.
    estado.coletaValor = 1;
}

} // namespace

int32_t ExecutaServicoValeGas(int32_t consultaMenu, int32_t comComprovante, int32_t tamanho) {
    const char* funcao = "ExecutaServicoValeGas";
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(consultaMenu ? 0 : 1, kRequisicaoValeGas, 0, tamanho,
                                       &codigo, 1);
    // Tested before n, so that a refused request returns -100 instead of being reported as a
    // missing reply.
    if (RequisicaoRecusada()) return -100;
    if (n < 0) return kSemResposta;
    // Must precede LeResposta, which sets this text from a 'D' record; otherwise a text from an
    // earlier reply could be shown with this one.
    LimpaTextoDisplay();
    if (Comprovante* c = ComprovanteNavro()) {
        ComprovanteLimpa(c);
        ComprovanteCarregaResposta(c, "00", 1, comComprovante ? 2 : 1, RespostaNavro(), n, 0);
    }
    // The length is capped at the size of the reply buffer, so the walk cannot read past it.
    const RespostaValeGas r = LeResposta(RespostaNavro(), std::min(n, kTamanhoRespostaNavro));
    if (codigo != 0) {
        TraceInteiro(funcao, "Recusa", codigo);
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        // A menu query keeps no unanswered-request record, so only a refused transaction has one
        // to remove.
        if (!consultaMenu) ApagaRequisicaoPendente();
        return codigo;
    }
    if (consultaMenu) {
        LeListas(r);
        return 0;
    }
    return Transacao(r);
}

int32_t MontaMenuOperadorasValeGas(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    // Cleared before the checks, so a missing network or a failed query leaves no old rows that
    // could still be selected.
    estado.operadoras.clear();
    const char* rede = CampoPreenchido(kCampoRede);
    if (!rede) return -1;
    EscritorCampos e;
    Cabecalho(e, rede, "00");
    if (Envia(e, 1, 0) != 0) return -1;
    std::vector<std::string> textos;
    for (const Operadora& o : estado.operadoras)
        textos.push_back(o.nome);
    // The texts keep the table's order; SelecionaOperadoraValeGas relies on it when it maps item k
    // to row k - 1.
    return MontaTextoMenu(textos);
}

int32_t SelecionaOperadoraValeGas(int32_t item, PassoFluxo**) {
    if (item < 1 || static_cast<std::size_t>(item) > estado.operadoras.size()) return kFaltaDados;
    estado.operadora = item - 1;
    const Operadora& o = estado.operadoras[static_cast<std::size_t>(estado.operadora)];
    char codigo[16];
    // Five digits, the width of the code in the operator list; 42 is stored as "00042" and reaches
    // the product query in that form.
    std::snprintf(codigo, sizeof codigo, "%05d", static_cast<int>(o.codigo));
    if (ArmazenaCampo(kCampoOperadora, codigo) != 0 ||
        ArmazenaCampo(kCampoNomeOperadora, o.nome.c_str()) != 0)
        return -4;
    if (!Entrega(700, o.nome)) return -2;
    return RET_PROXIMO;
}

int32_t MontaMenuProdutosValeGas(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    estado.produtos.clear();
    const char* rede = CampoPreenchido(kCampoRede);
    const char* operadora = CampoPreenchido(kCampoOperadora);
    // The operator code comes from field 147, filled by SelecionaOperadoraValeGas, so this menu
    // cannot be built ahead of that choice.
    if (!rede || !operadora) return -1;
    EscritorCampos e;
    Cabecalho(e, rede, "05").Texto(operadora);
    if (Envia(e, 1, 0) != 0) return -1;
    std::vector<std::string> textos;
    for (const Produto& p : estado.produtos)
        textos.push_back(p.descricao);
    return MontaTextoMenu(textos);
}

int32_t SelecionaProdutoValeGas(int32_t item, PassoFluxo**) {
    return EscolheProduto(item, false);
}

int32_t SelecionaProdutoValorValeGas(int32_t item, PassoFluxo**) {
    return EscolheProduto(item, true);
}

int32_t ConfirmaValorValeGas(PassoFluxo*) {
    if (char* t = TextoMenu()) t[0] = '\0';
    const Produto* p = ProdutoEscolhido();
    if (!p) return kFaltaDados;
    // Equal limits leave nothing to type, so the operator only confirms the amount, and the value
    // step is switched off.
    if (p->minimo == p->maximo) {
        estado.coletaValor = 0;
        char pergunta[96];
        // The precisions bound the text: 20 + 5 characters of messages, at most 31 of value, two
        // spaces, the question mark and the NUL make 60 of the 96 bytes.
        std::snprintf(pergunta, sizeof pergunta, "%.20s %.5s %s?", TextoMensagem(8543),
                      TextoMensagem(107), Valor(p->minimo).c_str());
        char resposta[4] = {};
        const int32_t r = ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, pergunta, resposta);
        // Only the answer '0' accepts the amount; another answer or a cancelled question ends with
        // -2 and stores nothing.
        if (r != COLETA_OK || resposta[0] != '0') return -2;
        const std::string minimo = std::to_string(p->minimo);
        if (ArmazenaCampo(0, minimo.c_str()) != 0) return -4;
        if (!Entrega(719, minimo)) return -2;
        return RET_PROXIMO;
    }
    DefinePromptIntervalo(kMensagemValorUltragaz, 170, *p, true);
    return RET_PROXIMO;
}

// Accepts an amount within the chosen product's limits, both included. With limits 1000 and 5000,
// 999 shows the message and repeats the step, while 5000 passes. Without a chosen product it also
// repeats.
int32_t ValidaValorValeGas(PassoFluxo*) {
    const Produto* p = ProdutoEscolhido();
    const std::string digitos = CampoDigitosSemZeros(0);
    // Up to 18 digits always fit in 64 bits. Empty or longer input becomes -1, which is below any
    // minimum because LeProdutos takes no negative limits.
    const int64_t valor =
        digitos.empty() || digitos.size() > 18 ? -1 : ConverteTextoParaInt64(digitos.c_str());
    if (p && valor >= p->minimo && valor <= p->maximo) return RET_PROXIMO;
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(2), nullptr);
    return RET_REPETE;
}

int32_t ExecutaVendaValeGas(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    const char* rede = CampoPreenchido(kCampoRede);
    const char* operadora = CampoPreenchido(kCampoOperadora);
    const char* produto = CampoPreenchido(kCampoProduto);
    // Field 0 is checked here too, since it may come from the value step, from a fixed price or
    // from the confirmation.
    if (!rede || !operadora || !produto || !CampoPreenchido(0)) return kFaltaDados;
    EscritorCampos e;
    Cabecalho(e, rede, "10").CampoDigitos(0).Texto(operadora).Texto(produto);
    return Envia(e, 0, 1);
}

int32_t ExecutaTransacaoNumeroValeGas(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    Cabecalho(e, "137", "22").Campo(kCampoNumeroVale).Campo(kCampoAutorizacao);
    return Envia(e, 0, 0);
}

int32_t ExecutaCancelamentoValeGas(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    const char* rede = CampoPreenchido(kCampoRede);
    if (!rede) return kFaltaDados;
    EscritorCampos e;
    Cabecalho(e, rede, "20")
        .CampoDigitos(28)
        .Campo(kCampoNumeroVale)
        .Texto(CampoOuVazio(ObtemCampo(kCampoAutorizacao)))
        .Campo(13)
        .Campo(26);
    return Envia(e, 0, 1);
}

int32_t* ColetaValorValeGas() {
    return &estado.coletaValor;
}

int32_t LeListasValeGas(const uint8_t* resposta, int32_t tamanho, int32_t* operadoras,
                        int32_t* produtos) {
    estado.operadoras.clear();
    estado.produtos.clear();
    // The temporary lives until this statement ends, long enough for its views to be copied into
    // the tables.
    LeListas(LeResposta(resposta, tamanho));
    // Drops any display text this parse set, so that it does not show up in a later transaction.
    LimpaTextoDisplay();
    int32_t total = 0;
    for (const Operadora& o : estado.operadoras)
        if (o.nome.size() <= kMaximoNomeOperadora) ++total;
    for (const Produto& p : estado.produtos)
        if (p.descricao.size() <= kMaximoDescricao && p.preco >= 0 && p.minimo >= 0) ++total;
    if (operadoras) *operadoras = static_cast<int32_t>(estado.operadoras.size());
    if (produtos) *produtos = static_cast<int32_t>(estado.produtos.size());
    return total;
}

void RegistraModuloValeGas() {
    // The reset is what puts the value step back to 1 for a new call.
    RegistraModulo(ModuloNavro::ValeGas, {.reinicia = ReiniciaValeGas});
    RegistraFuncaoModulo(400, 401, CabecaValeGas, nullptr);
    RegistraEntradaMenuModulo(EntradaMenuModulo::GerencialValeGas, venda);
    RegistraEntradaMenuModulo(EntradaMenuModulo::CancelamentoValeGas, cancelamento);
}
