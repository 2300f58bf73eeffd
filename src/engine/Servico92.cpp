/*
 * Sells and cancels products of one network service, with requests and replies made of text
 * fields. ConsultaServico92 learns whether the service is available and how many products a sale
 * may hold; ConsultaProdutosServico92 then loads the transaction's product list. From there
 * products are chosen one at a time, through the menu, DefineProdutoServico92 and
 * AcumulaProdutoServico92, or come as one text from the host. Both ways end in EnviaVenda. The
 * static estado carries the limits and the current choice between steps, and its selecionado
 * points into the list, so it has to be cleared when the list is replaced.
 */
#include "engine/Servico92.h"

#include "engine/PassosMenu.h"

#include "foundation/FuncoesString.h"
#include "foundation/Lista.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/EscritorCampos.h"
#include "messages/MensagemResposta.h"
#include "messages/PercorreResposta.h"
#include "messages/ServicoNavro.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/PassoFluxo.h"
#include "session/RegistroProduto.h"

#include "PlatRelogio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int32_t kRedeServico92 = 180;
constexpr int32_t kRequisicaoServico92 = 240;
constexpr int32_t kResultadoMaximo = 2122;
constexpr int32_t kResultadoCodigo = 2120;
constexpr int32_t kResultadoNome = 2121;
constexpr int32_t kCampoProdutosHost = 38;
constexpr int32_t kCampoValorUnitario = 323;
constexpr int32_t kCampoQuantidade = 324;
constexpr int32_t kCampoCliente = 316;
constexpr int64_t kMaximoTotal = 999999999999LL; // 12 digits

// The day's query survives the transaction; the menu's choice does not.
struct EstadoServico92 {
    int32_t disponivel = 0;
    int32_t maximo = 0;
    // Day of the last valid answer as YYYYMMDD; empty means that the next query must go out.
    char data[8 + 1] = {};
    // Raised when a product is picked, before its quantity is checked, and lowered again if the
    // quantity or total is refused.
    int32_t escolhidos = 0;
    // Borrowed from the transaction's list and not released through this pointer.
    RegistroProduto* selecionado = nullptr;
    int32_t consultaEnviada = 0; // 0: the last query was answered from the day's one
};
EstadoServico92 estado;

std::string Hoje() {
    plat::DataHora agora{};
    plat::DataHoraLocal(agora);
    char t[16];
    std::snprintf(t, sizeof t, "%04d%02d%02d", static_cast<int>(agora.ano),
                  static_cast<int>(agora.mes), static_cast<int>(agora.dia));
    return t;
}

// The data of the first 'Q' record that begins with the prefix ("" none).
std::string RegistroQ(int32_t tamanho, std::string_view prefixo) {
    std::string achado;
    bool ha = false;
    PercorreRegistrosResposta(tamanho, [&](const RegistroServicoBruto& r) {
        // The walk continues after a match, so ha makes the later records be ignored.
        if (ha || r.estendido || r.codigo != 'Q') return;
        const std::string_view d(reinterpret_cast<const char*>(r.dados),
                                 static_cast<std::size_t>(r.tamanho));
        if (d.substr(0, prefixo.size()) != prefixo) return;
        achado.assign(d);
        ha = true;
    });
    return achado;
}

// The first fields of every request: network, ADM, "92" and the sub-function.
void Cabecalho(EscritorCampos& e, const char* subfuncao) {
    e.Numero(kRedeServico92).Adm().Texto("92").Texto(subfuncao);
}

// Sends a query of the service: the reply length, -5 or -40 (its text shown).
int32_t EnviaConsulta(const EscritorCampos& e) {
    const LimpezaRequisicaoNavro limpeza;
    if (e.Excedida()) return -100;
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoServico92, 0, e.Tamanho(), &codigo, 1);
    // Tested before the length, so a refused request gives -100 and not the -5 of a missing reply.
    if (RequisicaoRecusada()) return -100;
    if (n < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return -40;
    }
    return n;
}

// Accepts digits only and gives -1 for an empty text. The sum has no overflow check, which holds
// because the callers pass at most two characters.
int32_t Digitos(std::string_view t) {
    if (t.empty()) return -1;
    int32_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string Aparado(std::string_view t) {
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    return std::string(t);
}

Lista* NovaListaProdutos() {
    DefineListaProdutosTransacao(nullptr);
    Lista* lista = ListaCriaHandle();
    if (lista) DefineListaProdutosTransacao(lista);
    return lista;
}

bool AcrescentaProduto(Lista* lista, const std::string& codigo, const std::string& nome) {
    RegistroProduto* p = CriaRegistroProduto();
    if (!p) return false;
    if (DefineTextoProduto(&p->textos[PRODUTO_Id], codigo.c_str()) != 0 ||
        DefineTextoProduto(&p->textos[PRODUTO_IdHost], nome.c_str()) != 0 ||
        !ListaInsereFim(lista, p)) {
        // The record belongs to this function until ListaInsereFim accepts it, so a failure up to
        // that point has to release it here.
        LiberaRegistroProduto(p);
        return false;
    }
    return true;
}

std::vector<RegistroProduto*> Produtos() {
    std::vector<RegistroProduto*> v;
    Lista* lista = ListaProdutosTransacao();
    const int32_t n = ListaObtemQuantidade(lista);
    for (int32_t i = 0; i < n; ++i)
        if (auto* p = static_cast<RegistroProduto*>(ListaObtemPosicao(lista, i))) v.push_back(p);
    return v;
}
// A quantity in nSeq marks a chosen product. The rest keep their list order, which lets
// DefineProdutoServico92 find by number what PreparaMenuProdutosServico92 showed, as long as no
// product is marked in between.
std::vector<RegistroProduto*> NaoEscolhidos() {
    std::vector<RegistroProduto*> v = Produtos();
    v.erase(
        std::remove_if(v.begin(), v.end(), [](const RegistroProduto* p) { return p->nSeq >= 1; }),
        v.end());
    return v;
}
const char* Texto(const char* t) {
    return t ? t : "";
}

// Full form "037": count, then per product a sized code, a sized name and three values.
// -100 when fewer products than announced lie whole in the record.
int32_t LeProdutosCompletos(std::string_view d, Lista* lista) {
    const int32_t quantidade = Digitos(d.substr(3, 2));
    if (quantidade < 0) return -100;
    std::size_t p = 5;
    auto campo = [&](std::string& saida) {
        // Each sized text has a two-digit length in front: "041234" at position 5 gives "1234" and
        // moves p to 11. The position moves only when the whole text lies in the record.
        const int32_t n = Digitos(d.substr(std::min(p, d.size()), 2));
        if (n < 0 || p + 2 + static_cast<std::size_t>(n) > d.size()) return false;
        saida.assign(d.substr(p + 2, static_cast<std::size_t>(n)));
        p += 2 + static_cast<std::size_t>(n);
        return true;
    };
    for (int32_t i = 0; i < quantidade; ++i) {
        std::string codigo, nome;
        // The 36 characters are three values of 12, checked before the product is added or
        // reported, so a record cut there does not deliver half a product. The products before it
        // have already gone to the list and the host.
        if (!campo(codigo) || !campo(nome) || p + 36 > d.size()) return -100;
        if (!AcrescentaProduto(lista, codigo, nome)) return -100;
        if (RecebeResultado(kResultadoCodigo, codigo.c_str()) != 0 ||
            RecebeResultado(kResultadoNome, nome.c_str()) != 0)
            return -2;
        for (int32_t tipo : {738, 722, 729}) {
            const std::string valor(d.substr(p, 12));
            p += 12;
            if (RecebeResultado(tipo, valor.c_str()) != 0) return -2;
        }
    }
    return 0;
}

// Short form "021H10": count at characters 7-8, products of an 8-character code and a
// 40-character name.
int32_t LeProdutosResumidos(std::string_view d, Lista* lista) {
    const int32_t quantidade = Digitos(d.substr(6, 2));
    if (quantidade < 0) return -100;
    for (int32_t i = 0; i < quantidade; ++i) {
        // Each product takes 8 + 40 characters after the 8 of the heading: the second starts at 56
        // and needs a record of 104.
        const std::size_t p = 8 + static_cast<std::size_t>(i) * 48;
        if (p + 48 > d.size()) return -100;
        const std::string codigo = Aparado(d.substr(p, 8)), nome = Aparado(d.substr(p + 8, 40));
        if (!AcrescentaProduto(lista, codigo, nome)) return -100;
        // Only function 619 gets the codes and names as results here; the full form reports them
        // for every function.
        if (ObtemCodigoFuncaoAtual() == 619 &&
            (RecebeResultado(kResultadoCodigo, codigo.c_str()) != 0 ||
             RecebeResultado(kResultadoNome, nome.c_str()) != 0))
            return -2;
    }
    return 0;
}

struct ItemVenda {
    std::string codigo;
    int64_t quantidade;
    int64_t total;
};

// A decimal text of at most 12 digits; -1 otherwise.
int64_t Numero64(std::string_view t) {
    int64_t n = 0;
    std::size_t digitos = 0;
    for (char c : t) {
        // Spaces are passed over wherever they stand, so "1 050" reads as 1050. Leading zeros
        // count towards the 12 digits.
        if (c == ' ') continue;
        if (c < '0' || c > '9' || ++digitos > 12) return -1;
        n = n * 10 + (c - '0');
    }
    return digitos ? n : -1;
}

void Mensagem22(int32_t numero) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(numero), nullptr);
}

// Sends the sale of the items (quantities and totals already checked).
int32_t EnviaVenda(const std::vector<ItemVenda>& itens) {
    if (itens.empty()) return -41;
    // The request has fixed widths, two digits for the quantity and twelve for the total; a larger
    // number would widen its field and shift what follows.
    for (const ItemVenda& i : itens)
        if (i.quantidade > 99 || i.total > kMaximoTotal) {
            Mensagem22(2);
            return -41;
        }
    EscritorCampos e;
    Cabecalho(e, "02");
    char texto[64];
    std::snprintf(texto, sizeof texto, "%02d", static_cast<int>(itens.size()));
    e.Texto(texto);
    for (const ItemVenda& i : itens) {
        // Codes are cut to 8 characters and filled with zeros on the left. Code "123", quantity 2
        // and total 1050 give "0000012302000000001050".
        std::string codigo = i.codigo.substr(0, 8);
        codigo.insert(0, 8 - codigo.size(), '0');
        std::snprintf(texto, sizeof texto, "%s%02d%012lld", codigo.c_str(),
                      static_cast<int>(i.quantidade), static_cast<long long>(i.total));
        e.Texto(texto);
    }
    e.Tag("ICLIENT:", kCampoCliente);
    const LimpezaRequisicaoNavro limpeza;
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    return EnviaRecebeTransacao(100, 0, kRequisicaoServico92, 0, e.Tamanho(), &tamanhoResposta,
                                "00", "9900", TextoMensagem(117), TextoMensagem(117));
}

} // namespace

int32_t ConsultaServico92(PassoFluxo*) {
    char texto[8];
    // A repeated query on the same local day is answered from estado without the network, for
    // function 619 only.
    if (ObtemCodigoFuncaoAtual() == 619 && estado.data[0] && Hoje() == estado.data) {
        std::snprintf(texto, sizeof texto, "%02d", static_cast<int>(estado.maximo % 100));
        RecebeResultado(kResultadoMaximo, texto);
        estado.consultaEnviada = 0;
        return RET_PROXIMO;
    }
    estado.consultaEnviada = 1;
    estado.disponivel = 0;
    estado.maximo = 0;
    // Until a reply gives them again the day has no answer to give.
    estado.data[0] = '\0';
    int32_t n;
    {
        EscritorCampos e;
        Cabecalho(e, "04");
        n = EnviaConsulta(e);
    }
    if (n < 0) return n;
    const std::string q = RegistroQ(n, "021H50");
    // After the prefix come one character of availability and two of the maximum: "021H50110"
    // means available with 10 products. An unreadable maximum becomes 0. Without the record the
    // step still goes on, and VerificaServico92Disponivel then stops with -100.
    if (q.size() >= 9) {
        estado.disponivel = q[6] == '1' ? 1 : 0;
        estado.maximo = std::max(0, Digitos(std::string_view(q).substr(7, 2)));
        if (ObtemCodigoFuncaoAtual() == 619) {
            std::snprintf(texto, sizeof texto, "%02d", static_cast<int>(estado.maximo));
            RecebeResultado(kResultadoMaximo, texto);
        }
        CopiaTextoLimitado(estado.data, Hoje().c_str(), sizeof estado.data);
    }
    return RET_PROXIMO;
}

int32_t VerificaServico92Disponivel(PassoFluxo*) {
    return estado.disponivel ? RET_PROXIMO : -100;
}

int32_t ConsultaProdutosServico92(PassoFluxo*) {
    estado.selecionado = nullptr;
    estado.escolhidos = 0;
    DefineListaProdutosTransacao(nullptr);
    int32_t n;
    {
        EscritorCampos e;
        Cabecalho(e, "01");
        n = EnviaConsulta(e);
    }
    if (n < 0) return n;
    Lista* lista = NovaListaProdutos();
    if (!lista) return -100;
    // The full form is preferred when the reply has both.
    const std::string completo = RegistroQ(n, "037");
    if (!completo.empty()) return LeProdutosCompletos(completo, lista);
    const std::string resumido = RegistroQ(n, "021H10");
    if (!resumido.empty()) return LeProdutosResumidos(resumido, lista);
    return -100;
}

int32_t PreparaMenuProdutosServico92(PassoFluxo*) {
    std::vector<std::string> textos;
    for (const RegistroProduto* p : NaoEscolhidos())
        textos.push_back(Texto(p->textos[PRODUTO_IdHost]));
    return MontaTextoMenuItens(textos);
}

int32_t DefineProdutoServico92(int32_t item, PassoFluxo**) {
    const std::vector<RegistroProduto*> v = NaoEscolhidos();
    if (item < 1 || item > static_cast<int32_t>(v.size())) return -41;
    estado.selecionado = v[static_cast<std::size_t>(item - 1)];
    ++estado.escolhidos;
    RecebeResultado(kResultadoCodigo, Texto(estado.selecionado->textos[PRODUTO_Id]));
    return RET_PROXIMO;
}

int32_t AcumulaProdutoServico92(PassoFluxo*) {
    const int64_t quantidade = Numero64(Texto(ObtemCampo(kCampoQuantidade)));
    const int64_t unitario = Numero64(Texto(ObtemCampo(kCampoValorUnitario)));
    RegistroProduto* p = estado.selecionado;
    if (!p || quantidade < 1 || unitario < 0) return -100;
    const int64_t total = quantidade * unitario; // both below 10^12: no overflow
    if (quantidade > 99 || total > kMaximoTotal) {
        Mensagem22(2);
        // Takes back the count made at the pick; the product stays unmarked and remains among
        // those the menu offers.
        --estado.escolhidos;
        estado.selecionado = nullptr;
        return RET_DESVIA;
    }
    p->nSeq = static_cast<int32_t>(quantidade);
    p->Q = static_cast<int32_t>(quantidade);
    p->VT = 0;
    // The total may pass 32 bits: it is kept in the two words of the chosen copy.
    p->q = static_cast<int32_t>(total & 0x7FFFFFFF);
    p->reservado = static_cast<int32_t>(total >> 31);
    estado.selecionado = nullptr;
    const int32_t produtos = static_cast<int32_t>(Produtos().size());
    // Another product is offered only below the maximum and while the list has some left. An
    // answer of '0' returns RET_DESVIA for one more; another answer or a cancel goes on with what
    // was chosen.
    if (estado.escolhidos < estado.maximo && estado.escolhidos < produtos) {
        char resposta[2] = {};
        if (ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, TextoMensagem(332), resposta) ==
                COLETA_OK &&
            resposta[0] == '0')
            return RET_DESVIA;
    }
    return RET_PROXIMO;
}

int32_t VendaServico92Menu(PassoFluxo*) {
    std::vector<ItemVenda> itens;
    for (const RegistroProduto* p : Produtos())
        if (p->nSeq >= 1)
            itens.push_back({Texto(p->textos[PRODUTO_Id]), p->nSeq,
                             (static_cast<int64_t>(p->reservado) << 31) | p->q});
    return EnviaVenda(itens);
}

// Reads entries of code, quantity and total, parted by ';'. The codes are checked against the
// transaction's list, so ConsultaProdutosServico92 must have run before, and one bad entry refuses
// the whole sale before anything is sent.
int32_t VendaServico92Host(PassoFluxo*) {
    const std::vector<RegistroProduto*> produtos = Produtos();
    std::vector<ItemVenda> itens;
    std::string_view resto(Texto(ObtemCampo(kCampoProdutosHost)));
    while (!resto.empty()) {
        const std::size_t fim = std::min(resto.find(';'), resto.size());
        const std::string_view item = resto.substr(0, fim);
        resto.remove_prefix(std::min(fim + 1, resto.size()));
        if (Aparado(item).empty()) continue;
        // With no first comma v2 is npos as well, so both numbers become -1 and the entry is
        // refused.
        const std::size_t v1 = item.find(','), v2 = v1 == item.npos ? v1 : item.find(',', v1 + 1);
        const std::string codigo = Aparado(item.substr(0, v1));
        const int64_t quantidade =
            v1 == item.npos
                ? -1
                : Numero64(item.substr(v1 + 1, v2 == item.npos ? item.npos : v2 - v1 - 1));
        const int64_t valor = v2 == item.npos ? -1 : Numero64(item.substr(v2 + 1));
        const bool conhecido =
            std::any_of(produtos.begin(), produtos.end(), [&](const RegistroProduto* p) {
                return codigo == Texto(p->textos[PRODUTO_Id]);
            });
        if (!conhecido || quantidade < 1 || valor < 0) {
            Mensagem22(271);
            return -100;
        }
        auto igual = std::find_if(itens.begin(), itens.end(),
                                  [&](const ItemVenda& i) { return i.codigo == codigo; });
        // Repeated codes merge: "123,2,1050;123,1,500" becomes quantity 3 and total 1550. Only
        // different codes count towards the maximum.
        if (igual != itens.end()) {
            // Sums in 64 bits; a total past 12 digits is refused before anything is sent.
            igual->quantidade = std::min<int64_t>(igual->quantidade + quantidade, kMaximoTotal + 1);
            igual->total = std::min<int64_t>(igual->total + valor, kMaximoTotal + 1);
            continue;
        }
        if (static_cast<int32_t>(itens.size()) >= estado.maximo) {
            Mensagem22(272);
            return -100;
        }
        itens.push_back({codigo, quantidade, valor});
    }
    return EnviaVenda(itens);
}

int32_t CancelamentoServico92(PassoFluxo*) {
    EscritorCampos e;
    Cabecalho(e, "03");
    const std::string data = Texto(ObtemCampo(26));
    // Swaps the first two pairs of characters, so "1503" becomes "0315"; a shorter date sends an
    // empty text.
    const std::string mmdd = data.size() >= 4 ? data.substr(2, 2) + data.substr(0, 2) : "";
    e.Campo(238).Campo(13).Texto(mmdd.c_str()).CampoDigitos(28);
    const LimpezaRequisicaoNavro limpeza;
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    return EnviaRecebeTransacao(110, 0, kRequisicaoServico92, 0, e.Tamanho(), &tamanhoResposta,
                                "04", "9900", TextoMensagem(117), nullptr);
}

int32_t* HabilitacaoConsultaServico92Enviada() {
    return &estado.consultaEnviada;
}

void ReiniciaServico92() {
    // The day's answer goes too, so the next query uses the network again. The object is
    // overwritten in place, and the pointer from HabilitacaoConsultaServico92Enviada stays valid.
    estado = EstadoServico92{};
}
