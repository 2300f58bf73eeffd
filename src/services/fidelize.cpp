/*
 * Serves two families of pharmacy operations. For 530 to 533 a registration hook stores the code,
 * IniciaFidelize turns it into branch flags, a menu takes the card or the authorisation, and a
 * common branch table leads to the consultation, sale or cancellation. For 673 and 674 there are
 * separate flows on network 39, which identify the customer by card or code; the sale borrows the
 * medicine collector and writer of farmaciapopular, so its list items have that layout and not
 * Produto's. Sales and cancellations of both families are sent through Transacao.
 */
#include "services/fidelize.h"

#include "engine/RegistrosFluxo.h"
#include "engine/ServicosModulos.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "services/farmaciapopular.h"
#include "services/pbm.h"

#include "CliNavro.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fluxo;

constexpr int32_t kRespostaLinha = 10000;
constexpr std::size_t kMaximoProdutos = 22;
constexpr std::size_t kTamanhoResposta = 1025;

// ProdutoFidelize and DevolucaoFidelize share the first two texts.
struct Produto {
    char ean[14];
    char quantidade[5];
    char bruto[8];
    char liquido[8];
    char subsidio[8];
};

// The flow tables point at these flags. After IniciaFidelize succeeds exactly one of consulta,
// venda and cancelamento is 1, which decides the branch taken.
struct EstadoFidelize {
    int32_t modalidade = 0;
    int32_t cancelamentoParcial = 0;
    int32_t consulta = 0;
    int32_t venda = 0;
    int32_t cancelamento = 0;
    int32_t permiteAutorizacao = 0;
};
EstadoFidelize estado;

// Pairs each product tag with the result type it is delivered under; the number of entries must
// match the count passed to EntregaDadosPRODX.
constexpr TagPRODX kTabelaAutorizacao[] = {
    {"id", 1012}, {"vl", 4017}, {"vt", 4016}, {"vd", 1019}, {"q", 1013}};

// "163", ADM, "", the operation and the entry. false when the modality or the entry is
// missing (traced).
bool MontaDadosComunsMsgTxFidelize(EscritorCampos& e, bool comAutorizacao) {
    // 532 and 533 are the same operation "3"; whether it is partial is told later in the body of
    // the request.
    const char* operacao = estado.modalidade == 530                               ? "1"
                           : estado.modalidade == 531                             ? "2"
                           : estado.modalidade == 532 || estado.modalidade == 533 ? "3"
                                                                                  : nullptr;
    if (!operacao) {
        TraceTexto("MontaDadosComunsMsgTxFidelize", "Modalidade invalida", "");
        return false;
    }
    e.Texto("163").Adm().Texto("").Texto(operacao);
    // A card, read or typed, wins over an authorisation code. Where both entries are possible each
    // leaves the other's position empty: the card form is "1", card, "" and the authorisation form
    // is "3", "", code. Cancellations pass comAutorizacao as false, so they have no authorisation
    // position and fail without a card.
    if (CampoPreenchido(7) || CampoPreenchido(14)) {
        e.Texto(CampoPreenchido(7) ? "1" : "2").Cartao();
        if (comAutorizacao) e.Texto("");
    } else if (comAutorizacao && CampoPreenchido(25)) {
        e.Texto("3").Texto("").Campo(25);
    } else {
        TraceTexto("MontaDadosComunsMsgTxFidelize", "Erro",
                   "Cartao ou Codigo Autorizacao invalido(1)");
        return false;
    }
    return true;
}

void Mensagem(int32_t numero) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(numero), nullptr);
}

// Both limits are inclusive, so equal ones demand an exact length.
bool Tamanho(const std::string& t, std::size_t minimo, std::size_t maximo) {
    return t.size() >= minimo && t.size() <= maximo;
}

// One prompt; false on a cancel.
bool Pergunta(int32_t comando, int32_t tipo, uint16_t minimo, uint16_t maximo, int32_t mensagem,
              std::string& saida) {
    char b[kTamanhoResposta] = {};
    if (ColetaCampo(comando, tipo, minimo, maximo, TextoMensagem(mensagem), b) != COLETA_OK)
        return false;
    // Reached only for an accepted answer, so a cancel leaves the caller's text as it was.
    saida = b;
    return true;
}

// The products of a sale (devolucao false) or of a cancellation, 22 at most.
int32_t ColetaProdutos(bool devolucao, const char* funcao) {
    // An existing list is kept, so products gathered before a RET_REPETE are still there when the
    // step runs again. Clearing it for a new operation is left to IniciaFidelize.
    Lista*& lista = ListaMedicamentosPbm();
    if (!lista && !RecriaListaMedicamentosPbm()) {
        TraceTexto(funcao, "Erro", "Erro na criacao da lista");
        return -4;
    }
    for (;;) {
        char b[kTamanhoResposta] = {};
        // The limits fit a line closed by a separator. A return takes 13 + 4 characters and two
        // separators, 19 in all; a sale takes 13 + 4 + 7 + 7 + 7 and five separators, 43 in all.
        const int32_t r =
            ColetaCampo(CMD_COLETA_CAMPO, 1012, 0, devolucao ? 19 : 43, TextoMensagem(4105), b);
        if (r != COLETA_OK && r != kRespostaLinha) return -2;
        if (!b[0]) return RET_PROXIMO;
        std::vector<std::string> p;
        const std::size_t partes = devolucao ? 2 : 5;
        if (r == kRespostaLinha) {
            p = PartesPbm(b);
            // Missing parts are refused with a message and the step is repeated; parts beyond the
            // expected number are ignored.
            if (p.size() < partes) {
                Mensagem(4137);
                return RET_REPETE;
            }
        } else {
            p.emplace_back(b);
        }
        // The code must have exactly 13 characters. It is tested before the other prompts, so a
        // wrong one costs no further questions.
        if (!Tamanho(p[0], 13, 13)) {
            Mensagem(305);
            return RET_REPETE;
        }
        if (r != kRespostaLinha) {
            // The slots must exist before the prompts, which write straight into p[1] to p[4].
            p.resize(partes);
            if (devolucao) {
                if (!Pergunta(CMD_COLETA_CAMPO, 1010, 1, 4, 4125, p[1])) return -2;
            } else if (!Pergunta(CMD_COLETA_CAMPO, 1013, 1, 4, 4128, p[1]) ||
                       !Pergunta(CMD_COLETA_VALOR, 4016, 1, 7, 4132, p[2]) ||
                       !Pergunta(CMD_COLETA_VALOR, 4017, 1, 7, 4133, p[3]) ||
                       !Pergunta(CMD_COLETA_VALOR, 1019, 1, 7, 4107, p[4])) {
                return -2;
            }
        }
        // Typed answers pass through the same check as the parts of a line. For a return the loop
        // has no turn, as there are only two parts.
        bool tamanhos = Tamanho(p[1], 1, 4);
        for (std::size_t i = 2; i < partes; ++i)
            tamanhos = tamanhos && Tamanho(p[i], 1, 7);
        if (!tamanhos) {
            Mensagem(305);
            return RET_REPETE;
        }
        // Tested before the insertion, so the 22nd product is accepted and the next one is
        // refused. The list is left intact, and an empty answer can then close the collection.
        if (static_cast<std::size_t>(ListaObtemQuantidade(lista)) >= kMaximoProdutos) {
            Mensagem(4138);
            return RET_REPETE;
        }
        auto* novo = static_cast<Produto*>(NovoItemPbm(sizeof(Produto)));
        if (!novo) {
            TraceTexto(funcao, "Erro", "Falta de memoria");
            return -4;
        }
        CopiaTextoLimitado(novo->ean, p[0].c_str(), sizeof novo->ean);
        CopiaTextoLimitado(novo->quantidade, p[1].c_str(), sizeof novo->quantidade);
        // A return has no values, and its request reads only the first two texts of the item.
        if (!devolucao) {
            CopiaTextoLimitado(novo->bruto, p[2].c_str(), sizeof novo->bruto);
            CopiaTextoLimitado(novo->liquido, p[3].c_str(), sizeof novo->liquido);
            CopiaTextoLimitado(novo->subsidio, p[4].c_str(), sizeof novo->subsidio);
        }
        // A failed insertion leaves the item with this function, which has to free it.
        if (!ListaInsereFim(lista, novo)) {
            MEMORIA_LIBERA(novo);
            return -4;
        }
    }
}

int32_t ColetaProdutosFidelize(PassoFluxo*) {
    return ColetaProdutos(false, "ColetaProdutosFidelize");
}

int32_t ColetaProdutosCancelamentoFidelize(PassoFluxo*) {
    return ColetaProdutos(true, "ColetaProdutosCancelamentoFidelize");
}

// A value with its digits only, "0" when none is left.
std::string Valor(const char* t) {
    // Values have at most 7 characters, so the digits fit here with room to spare. The result
    // always has at least one digit, so no value field goes out empty.
    char d[16];
    SoDigitosSemZerosPbm(t, d, sizeof d);
    return d[0] ? d : "0";
}

// Common end of the sales and cancellations: sales pass 100 and true, cancellations 110 and false.
// The card position travels as the word taken from the writer, so the request must be complete
// before the call.
int32_t Transacao(const EscritorCampos& e, int32_t base, bool texto3) {
    if (e.Excedida()) return -100;
    int32_t tamanhoResposta = 0;
    return EnviaRecebeTransacao(base, 0, kRequisicaoPbm, e.Palavra(), e.Tamanho(), &tamanhoResposta,
                                "10", "9999", TextoMensagem(117),
                                texto3 ? TextoMensagem(117) : nullptr);
}

// Asks the network without opening a transaction. The reply may carry a text to show ('D'), an
// authorisation ('A') and the products ('5'); the first two are optional, the products are
// required.
int32_t ExecutaConsultaFidelize(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    if (!MontaDadosComunsMsgTxFidelize(e, true) || e.Excedida()) {
        TraceTexto("Consulta Fidelize", "Erro", "Erro na montagem de dados comuns");
        return -2;
    }
    uint16_t codigo = 0;
    const int32_t n = EnviaRecebeNavro(0, kRequisicaoPbm, e.Palavra(), e.Tamanho(), &codigo, 1);
    if (RequisicaoRecusada()) return -100;
    if (n < 1) return -5;
    if (codigo != 0) {
        ExibeMensagemResposta(codigo, RespostaNavro(), n);
        return codigo;
    }
    hRespNavro resposta = RespostaNavroCria(RespostaNavro(), std::min(n, kTamanhoRespostaNavro));
    if (!resposta) {
        TraceTexto("Consulta Fidelize", "Erro", "hRespNavro nulo");
        return -2;
    }
    int32_t r = 0;
    if (char* d = RespostaNavroObtemServico(resposta, 'D', nullptr)) {
        ColetaCampo(CMD_MENSAGEM, -1, 0, 0, d, nullptr);
        MEMORIA_LIBERA(d);
    }
    if (char* a = RespostaNavroObtemServico(resposta, 'A', nullptr)) {
        // A refusal by the caller is kept in r and acted on only after the reply has been
        // released.
        r = RecebeResultado(1030, a);
        MEMORIA_LIBERA(a);
    }
    // Taken out before the reply is released, as an allocation of its own; each path from here on
    // frees it when it is not null.
    char* diretivas = RespostaNavroObtemServico(resposta, '5', nullptr);
    RespostaNavroLibera(resposta);
    if (r != 0) {
        MEMORIA_LIBERA_SE(diretivas);
        return r;
    }
    if (!diretivas) {
        TraceTexto("Consulta Fidelize", "Erro", "Lista de produtos vazia");
        return -2;
    }
    int32_t dataEmissao = 0;
    // The directives are processed before the delivery because EntregaDadosPRODX receives just the
    // table, not the text of the reply.
    TrataDiretivasColeta(ObtemCodigoFuncaoAtual(), diretivas,
                         static_cast<int32_t>(std::strlen(diretivas)), &dataEmissao);
    MEMORIA_LIBERA(diretivas);
    return EntregaDadosPRODX(kTabelaAutorizacao, 5);
}

int32_t ExecutaVendaFidelize(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    if (!MontaDadosComunsMsgTxFidelize(e, true)) {
        TraceTexto("Venda Fidelize", "Erro", "Erro na montagem de dados comuns");
        return -2;
    }
    Lista* lista = ListaMedicamentosPbm();
    if (ListaObtemQuantidade(lista) < 1) {
        TraceTexto("Venda Fidelize", "Erro", "Lista de produtos vazia");
        return -2;
    }
    e.Numero(ListaObtemQuantidade(lista));
    for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista)) {
        const auto* p = static_cast<const Produto*>(i);
        // Each product adds five fields after the count. The values lose separators and leading
        // zeros on the way: "0012,50" is sent as "1250".
        e.Texto(p->ean)
            .Texto(p->quantidade)
            .Texto(Valor(p->bruto).c_str())
            .Texto(Valor(p->liquido).c_str())
            .Texto(Valor(p->subsidio).c_str());
    }
    return Transacao(e, 100, true);
}

int32_t ExecutaCancelamentoFidelize(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    if (!MontaDadosComunsMsgTxFidelize(e, false)) {
        TraceTexto("Cancelamento Fidelize", "Erro", "Erro na montagem de dados comuns");
        return -2;
    }
    e.Campo(13).Campo(26);
    if (estado.cancelamentoParcial) {
        Lista* lista = ListaMedicamentosPbm();
        // The count is tested because the collection step accepts an empty first answer.
        if (ListaObtemQuantidade(lista) < 1) {
            TraceTexto("Cancelamento Fidelize", "Erro", "Lista de produtos vazia");
            return -2;
        }
        e.Texto("1").Numero(ListaObtemQuantidade(lista));
        for (void* i = ListaObtemPrimeiro(lista); i; i = ListaObtemProximo(lista)) {
            const auto* p = static_cast<const Produto*>(i);
            e.Texto(p->ean).Texto(p->quantidade);
        }
    } else {
        e.Texto("0");
    }
    return Transacao(e, 110, false);
}

// The customer of network 39: "1" and the card data, or "2" and the customer code. The
// card field's position goes as the header word, so the unanswered-request record keeps
// it masked.
EscritorCampos& ClienteCodigo(EscritorCampos& e) {
    // The customer code wins when field 80 is filled; otherwise the card data is written without
    // testing that there is any.
    if (const char* cliente = CampoPreenchido(80)) return e.Texto("2").Texto(cliente);
    return e.Texto("1").Cartao();
}

int32_t ExecutaVendaCodigoCliente(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    Lista* lista = ListaMedicamentosPbm();
    if (ListaObtemQuantidade(lista) < 1) return -100;
    EscritorCampos e;
    ClienteCodigo(e.Texto("39").Adm().Texto("39").Texto("2"))
        .Campo(25)
        .Numero(ListaObtemQuantidade(lista));
    // Without the authorisation form each medicine has three fields: code, quantity and price. The
    // count was written just before.
    EscreveMedicamentosFarmaciaPopular(e, false);
    return Transacao(e, 100, true);
}

int32_t ExecutaCancelamentoCodigoCliente(PassoFluxo*) {
    const LimpezaRequisicaoNavro limpeza;
    EscritorCampos e;
    // Carries no medicine list: after the customer come only fields 13 and 26.
    ClienteCodigo(e.Texto("39").Adm().Texto("39").Texto("3")).Campo(13).Campo(26);
    return Transacao(e, 110, false);
}

int32_t IniciaFidelize(PassoFluxo*) {
    // The reference reaches the pbm module's own pointer, so setting it to null after the
    // destruction makes ColetaProdutos create a new list instead of adding to freed memory or to
    // an earlier operation's products.
    Lista*& lista = ListaMedicamentosPbm();
    if (lista) ListaDestroiLiberandoItens(lista);
    lista = nullptr;
    // The flags are cleared together first, so the branch of an earlier operation cannot remain
    // enabled beside the new one.
    estado.consulta = estado.venda = estado.cancelamento = estado.permiteAutorizacao = 0;
    switch (estado.modalidade) {
    case 530:
        estado.consulta = estado.permiteAutorizacao = 1;
        break;
    case 531:
        estado.venda = estado.permiteAutorizacao = 1;
        break;
    case 532:
    case 533:
        // permiteAutorizacao stays 0 here, which keeps the authorisation entry of the menu off and
        // agrees with the cancellation request, which does not accept that entry.
        estado.cancelamento = 1;
        break;
    default:
        TraceTexto("IniciaFidelize", "Modalidade invalida", "");
        return -3;
    }
    return RET_PROXIMO;
}

void DefineModalidadeFidelize(int32_t codigo) {
    estado.modalidade = codigo;
    // DefineCancelamentoFidelize: partial only for 532.
    estado.cancelamentoParcial = codigo == 532 ? 1 : 0;
}

// ---- Flows ----

PassoFluxo consulta[] = {Final(ExecutaConsultaFidelize)};
PassoFluxo venda[] = {Chamada(ColetaProdutosFidelize), Final(ExecutaVendaFidelize)};
// The products are collected only when the partial flag is set, the same flag that makes the
// request list them.
PassoFluxo cancelamento[] = {
    Coleta(21, 26, 515, 8, 8, nullptr, ValidaDataTransacao),
    Coleta(86, 13, 516, 0, 14, nullptr, nullptr),
    Chamada(ColetaProdutosCancelamentoFidelize, &estado.cancelamentoParcial),
    Final(ExecutaCancelamentoFidelize),
};
// Common continuation of the three entries of the menu. The diversions depend on the flags from
// IniciaFidelize, and the last step is reached only if none of them is set.
PassoFluxo ramo[] = {
    Desvio(consulta, &estado.consulta),
    Desvio(venda, &estado.venda),
    Desvio(cancelamento, &estado.cancelamento),
    Final(ExibeTrnNaoHabilitada),
};
PassoFluxo magnetico[] = {Rotulo(9), Coleta(0, 7, -1, 0, 39, nullptr, nullptr), Desvio(ramo)};
PassoFluxo digitado[] = {Coleta(114, 14, 512, 0, 19, nullptr, ValidaNumeroCartao), Desvio(ramo)};
PassoFluxo autorizacao[] = {Coleta(52, 25, 1030, 1, 12, nullptr, nullptr), Desvio(ramo)};
// IniciaFidelize must come first: the menu tests permiteAutorizacao and the branch table tests the
// other flags, and it sets them for the current code.
PassoFluxo fidelize[] = {
    Chamada(IniciaFidelize),
    Menu(4130, 0, nullptr, 1, 1),
    Opcao(105, 3270, -1, nullptr, nullptr, magnetico),
    Opcao(108, 3271, -1, nullptr, nullptr, digitado),
    Opcao(4136, 3272, -1, &estado.permiteAutorizacao, nullptr, autorizacao),
    FimMenu(),
    Final(ExibeTrnNaoHabilitada),
};

constexpr PassoFluxo CartaoLido() {
    return Coleta(0, 7, -1, 0, 39, nullptr, nullptr);
}
constexpr PassoFluxo CodigoCliente() {
    return Coleta(4139, 80, -1, 1, 8, nullptr, nullptr);
}

PassoFluxo magnetico673[] = {Rotulo(9), CartaoLido(), Chamada(ColetaMedicamentosFarmaciaPopular),
                             Final(ExecutaVendaCodigoCliente)};
PassoFluxo cliente673[] = {CodigoCliente(), Chamada(ColetaMedicamentosFarmaciaPopular),
                           Final(ExecutaVendaCodigoCliente)};
// The authorisation is asked before the menu, so both ways of identifying the customer find field
// 25 already collected when the sale is written.
PassoFluxo venda673[] = {
    Coleta(52, 25, 1030, 1, 12, nullptr, nullptr),
    Menu(156, 0, nullptr, 1, 1),
    Opcao(145, 30, -1, nullptr, nullptr, magnetico673),
    Opcao(108, 29, -1, nullptr, nullptr, cliente673),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};
PassoFluxo magnetico674[] = {Rotulo(9), CartaoLido(), Final(ExecutaCancelamentoCodigoCliente)};
PassoFluxo cliente674[] = {CodigoCliente(), Final(ExecutaCancelamentoCodigoCliente)};
// Fields 13 and 26 are collected before the customer is identified, so either branch can go
// straight to sending.
PassoFluxo cancelamento674[] = {
    Coleta(86, 13, 516, 1, 12, nullptr, nullptr),
    Coleta(21, 26, 515, 8, 8, nullptr, ValidaDataTransacao),
    Menu(156, 0, nullptr, 1, 1),
    Opcao(145, 30, -1, nullptr, nullptr, magnetico674),
    Opcao(108, 29, -1, nullptr, nullptr, cliente674),
    FimMenu(),
    Final(ExibeCartaoNaoAceito),
};

PassoFluxo* CabecaFidelize() {
    return fidelize;
}
PassoFluxo* CabecaVenda673() {
    return venda673;
}
PassoFluxo* CabecaCancelamento674() {
    return cancelamento674;
}

} // namespace

void RegistraFidelize() {
    // The codes 530 to 533 share one flow head, so the hook is what tells them apart; 673 and 674
    // have heads of their own and need none.
    RegistraFuncaoModulo(530, 530, CabecaFidelize, nullptr, DefineModalidadeFidelize);
    RegistraFuncaoModulo(531, 531, CabecaFidelize, nullptr, DefineModalidadeFidelize);
    RegistraFuncaoModulo(532, 533, CabecaFidelize, nullptr, DefineModalidadeFidelize);
    RegistraFuncaoModulo(673, 673, CabecaVenda673, nullptr);
    RegistraFuncaoModulo(674, 674, CabecaCancelamento674, nullptr);
}
