/*
 * Checks a linked list that carries its own cursor, so walking, inserting and removing all act on
 * shared state inside the list. Expected contents are read straight from the nodes, because the
 * list's own access functions would move the cursor under test. After changes the tail and the
 * count are compared with a fresh walk. The list does not own its items unless a releasing
 * function is called, and the fixture confirms that nodes and headers are returned.
 */
#include "foundation/FuncoesMemoria.h"
#include "foundation/Lista.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writable arrays, since items are passed as non-const pointers. They are not tracked blocks, so
// these lists must never be destroyed with the functions that release items.
char A[] = "A", B[] = "B", C[] = "C", D[] = "D";

// Items of the list from the head, walking the nodes (the cursor is left alone).
std::string Conteudo(const Lista* l) {
    std::string s;
    for (const NoLista* no = l->cabeca; no; no = no->proximo)
        s += static_cast<char*>(no->item);
    return s;
}

// Appending moves the cursor, so the returned list has it on the last item.
Lista* ListaDe(std::initializer_list<char*> itens) {
    Lista* l = ListaCriaHandle();
    for (char* i : itens)
        ListaInsereFim(l, i);
    return l;
}

// The tail and the count must follow every change, or the next append goes astray.
void VerificaConsistencia(Lista* l) {
    // Counts and remembers the last node reached; for an empty list both the tail and the
    // remembered node must be null.
    int32_t n = 0;
    const NoLista* ultimo = nullptr;
    for (const NoLista* no = l->cabeca; no; no = no->proximo, ++n)
        ultimo = no;
    EXPECT_EQ(l->cauda, ultimo);
    EXPECT_EQ(ListaObtemQuantidade(l), n);
}

// The starting count is taken before the test body runs; one test also uses it to measure what a
// list still holds midway.
class ListaTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(MemoriaBlocosVivos(), blocos); }
    int32_t blocos = MemoriaBlocosVivos();
};

struct CasoRemocao {
    const char* nome;
    int32_t cursor; // position of the cursor before the removal, -1 for none
    char op;        // 'P' first, 'U' last, 'I' item
    char* item;     // for 'I'
    const char* devolvido;
    const char* atual; // ListaObtemAtual afterwards, nullptr for none
    const char* resta;
};

TEST_F(ListaTest, RemocaoMoveOuLimpaOCursor) {
    // Removing the node under the cursor moves the cursor to the next one, or clears it when the
    // tail is removed. Removing another node leaves it alone. With the cursor on B in ABC,
    // removing B returns B and leaves the cursor on C, while a search for the absent D changes
    // nothing.
    const CasoRemocao casos[] = {
        {"primeiro com cursor nele", 0, 'P', nullptr, "A", "B", "BC"},
        {"primeiro com cursor em outro", 2, 'P', nullptr, "A", "C", "BC"},
        {"ultimo com cursor nele", 2, 'U', nullptr, "C", nullptr, "AB"},
        {"ultimo com cursor em outro", 0, 'U', nullptr, "C", "A", "AB"},
        {"item do cursor", 1, 'I', B, "B", "C", "AC"},
        {"item do cursor na cauda", 2, 'I', C, "C", nullptr, "AB"},
        {"item fora do cursor", 0, 'I', C, "C", "A", "AB"},
        {"item ausente", 1, 'I', D, nullptr, "B", "ABC"},
        {"item da cabeca com cursor nele", 0, 'I', A, "A", "B", "BC"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Lista* l = ListaDe({A, B, C});
        // Called for its side effect of placing the cursor, which building the list left on C.
        if (c.cursor >= 0) ListaObtemPosicao(l, c.cursor);
        void* devolvido = c.op == 'P'   ? ListaRemovePrimeiro(l)
                          : c.op == 'U' ? ListaRemoveUltimo(l)
                                        : ListaRemoveItem(l, c.item);
        if (c.devolvido)
            EXPECT_STREQ(static_cast<char*>(devolvido), c.devolvido);
        else
            EXPECT_EQ(devolvido, nullptr);
        if (c.atual)
            EXPECT_STREQ(static_cast<char*>(ListaObtemAtual(l)), c.atual);
        else
            EXPECT_EQ(ListaObtemAtual(l), nullptr);
        EXPECT_EQ(Conteudo(l), c.resta);
        VerificaConsistencia(l);
        // A stale tail pointer would attach D to a removed node, and D would then be missing from
        // the walk.
        ListaInsereFim(l, D);
        EXPECT_EQ(Conteudo(l), std::string(c.resta) + "D");
        ListaDestroiHandle(l);
    }
}

TEST_F(ListaTest, RemoverOUnicoItemEsvaziaCabecaCaudaECursor) {
    for (char op : {'P', 'U', 'I'}) {
        SCOPED_TRACE(op);
        Lista* l = ListaDe({A});
        void* item = op == 'P'   ? ListaRemovePrimeiro(l)
                     : op == 'U' ? ListaRemoveUltimo(l)
                                 : ListaRemoveItem(l, A);
        EXPECT_EQ(item, A);
        EXPECT_EQ(l->cabeca, nullptr);
        EXPECT_EQ(l->cauda, nullptr);
        EXPECT_EQ(l->cursor, nullptr);
        EXPECT_EQ(ListaObtemQuantidade(l), 0);
        // Removing from an emptied list returns null, and the append that follows must set both
        // the head and the tail again.
        EXPECT_EQ(ListaRemovePrimeiro(l), nullptr);
        EXPECT_EQ(ListaRemoveUltimo(l), nullptr);
        ListaInsereFim(l, B);
        EXPECT_EQ(Conteudo(l), "B");
        ListaDestroiHandle(l);
    }
}

TEST_F(ListaTest, InserePosicaoDepoisDosPrimerosNNos) {
    // The number says how many nodes the new item goes after: with 1, D lands between A and B.
    // Negative values act as 0, and values beyond the end append.
    const struct {
        int32_t n;
        const char* resultado;
    } casos[] = {{-3, "DAB"}, {0, "DAB"}, {1, "ADB"}, {2, "ABD"}, {9, "ABD"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.n);
        Lista* l = ListaDe({A, B});
        ASSERT_EQ(ListaInserePosicao(l, D, c.n), 0);
        EXPECT_EQ(Conteudo(l), c.resultado);
        // Insertion leaves the cursor on the new node.
        EXPECT_EQ(ListaObtemAtual(l), D);
        VerificaConsistencia(l);
        ListaDestroiHandle(l);
    }
    Lista* vazia = ListaCriaHandle();
    EXPECT_EQ(ListaInserePosicao(vazia, A, 5), 0);
    EXPECT_EQ(Conteudo(vazia), "A");
    VerificaConsistencia(vazia);
    ListaDestroiHandle(vazia);
}

TEST_F(ListaTest, PercorreComOCursor) {
    Lista* l = ListaDe({A, B, C});
    EXPECT_EQ(ListaObtemAtual(l), C); // append leaves the cursor on the new node
    std::string visto;
    // ListaObtemPrimeiro puts the cursor on the head and ListaObtemProximo advances it before
    // returning the item. Stepping past the tail clears the cursor, and the null returned ends the
    // loop, which works because no item stored here is null.
    for (void* i = ListaObtemPrimeiro(l); i; i = ListaObtemProximo(l))
        visto += static_cast<char*>(i);
    EXPECT_EQ(visto, "ABC");
    EXPECT_EQ(ListaObtemAtual(l), nullptr);
    EXPECT_EQ(ListaObtemProximo(l), nullptr); // no cursor any more

    EXPECT_EQ(ListaObtemPosicao(l, 1), B);
    EXPECT_EQ(ListaObtemProximo(l), C);
    // Position 3 is one past the last item. A failed lookup does not keep the previous cursor, it
    // clears it.
    EXPECT_EQ(ListaObtemPosicao(l, 3), nullptr);
    EXPECT_EQ(ListaObtemAtual(l), nullptr);
    EXPECT_EQ(ListaObtemPosicao(l, -1), nullptr);
    ListaVoltaInicio(l);
    EXPECT_EQ(ListaObtemAtual(l), A);
    ListaDestroiHandle(l);

    Lista* vazia = ListaCriaHandle();
    EXPECT_EQ(ListaObtemPrimeiro(vazia), nullptr);
    EXPECT_EQ(ListaObtemPosicao(vazia, 0), nullptr);
    ListaDestroiHandle(vazia);
}

// Global because the callback receives the item and nothing else. It keeps its contents between
// calls, so tests clear it before each use.
std::vector<std::string> recebidos;
void Recebe(void* item) {
    recebidos.emplace_back(static_cast<char*>(item));
}

TEST_F(ListaTest, EsvaziarEDestruirEntregamOsItensDaCabecaEmDiante) {
    recebidos.clear();
    Lista* l = ListaDe({A, B, C});
    // Emptying with a null callback does nothing yet returns 0, so the return value does not prove
    // that the list was emptied.
    EXPECT_EQ(ListaEsvaziaComCallback(l, nullptr), 0); // nothing removed
    EXPECT_EQ(Conteudo(l), "ABC");
    EXPECT_EQ(ListaEsvaziaComCallback(l, Recebe), 0);
    EXPECT_EQ(recebidos, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(ListaObtemQuantidade(l), 0);
    VerificaConsistencia(l);
    EXPECT_EQ(ListaObtemAtual(l), nullptr);

    ListaInsereFim(l, D);
    recebidos.clear();
    EXPECT_EQ(ListaDestroiComCallback(l, Recebe), 0);
    EXPECT_EQ(recebidos, std::vector<std::string>{"D"});

    recebidos.clear();
    // Destroying differs from emptying here: with a null callback the list is still released and
    // its items are left untouched. The list has no other handle, so the fixture's block count is
    // what would reveal a leak.
    EXPECT_EQ(ListaDestroiComCallback(ListaDe({A, B}), nullptr), 0);
    EXPECT_TRUE(recebidos.empty());
}

TEST_F(ListaTest, LiberandoItensDevolveOsBlocosRastreados) {
    Lista* l = ListaCriaHandle();
    // These items must be tracked blocks, because the list releases them itself. Three items,
    // three nodes and the header are live before the list is emptied.
    for (int i = 0; i < 3; ++i)
        ListaInsereFim(l, MEMORIA_ALOCA(16));
    EXPECT_EQ(ListaEsvaziaLiberandoItens(l), 0);
    EXPECT_EQ(MemoriaBlocosVivos(), blocos + 1); // the header alone
    for (int i = 0; i < 3; ++i)
        ListaInsereFim(l, MEMORIA_ALOCA(16));
    EXPECT_EQ(ListaDestroiLiberandoItens(l), 0);
}

// Functions that return an item or a node answer null for a null list, and those that return a
// status or a count answer -1.
TEST_F(ListaTest, ListaNulaDevolveFalha) {
    EXPECT_EQ(ListaObtemQuantidade(nullptr), -1);
    EXPECT_EQ(ListaInsereFim(nullptr, A), nullptr);
    EXPECT_EQ(ListaInserePosicao(nullptr, A, 0), -1);
    EXPECT_EQ(ListaRemovePrimeiro(nullptr), nullptr);
    EXPECT_EQ(ListaRemoveUltimo(nullptr), nullptr);
    EXPECT_EQ(ListaRemoveItem(nullptr, A), nullptr);
    EXPECT_EQ(ListaObtemPrimeiro(nullptr), nullptr);
    EXPECT_EQ(ListaObtemProximo(nullptr), nullptr);
    EXPECT_EQ(ListaObtemAtual(nullptr), nullptr);
    EXPECT_EQ(ListaObtemPosicao(nullptr, 0), nullptr);
    EXPECT_EQ(ListaDestroiHandle(nullptr), -1);
    EXPECT_EQ(ListaEsvaziaLiberandoItens(nullptr), -1);
    // These two return nothing to compare; the test requires them to come back without touching
    // the null list.
    ListaVoltaInicio(nullptr);
    ListaLiberaNos(nullptr);
}

} // namespace
