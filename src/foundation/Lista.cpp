/*
 * Keeps a chain of nodes whose head, tail, cursor and count must agree after each operation.
 * Single removals and the callback forms of emptying end in Desliga, which repairs all four;
 * ListaLiberaNos instead frees the whole chain and resets them together. The cursor is stored in
 * the list itself, so a walk shares it with insertions and positional reads. Items are opaque
 * pointers, released only through a callback.
 */
#include "foundation/Lista.h"

#include "foundation/FuncoesMemoria.h"

namespace {

const char* const kTipoLista = "Lista";
const char* const kTipoNoLista = "NoLista";

// Unlinks the node that follows anterior (the head when anterior is NULL) and returns
// its item; the cursor on it moves to the following node.
void* Desliga(Lista* lista, NoLista* anterior) {
    // A node must follow anterior, since no is dereferenced unchecked; callers first rule out an
    // empty list or pass the predecessor of a node they found.
    NoLista* no = anterior ? anterior->proximo : lista->cabeca;
    if (anterior)
        anterior->proximo = no->proximo;
    else
        lista->cabeca = no->proximo;
    // Removing the only node leaves anterior null, so cabeca and cauda become null together.
    if (lista->cauda == no) lista->cauda = anterior;
    if (lista->cursor == no) lista->cursor = no->proximo;
    --lista->quantidade;
    void* item = no->item;
    ListaLiberaNo(no);
    return item;
}

// Each node is unlinked before f sees its item, so the list is consistent while f runs. The head
// is reread every round, so the loop ends only when the list is really empty. f must not be null.
int32_t Esvazia(Lista* lista, ListaFuncaoItem f) {
    if (!lista) return -1;
    while (lista->cabeca) {
        void* item = ListaRemovePrimeiro(lista);
        f(item);
    }
    return 0;
}

void LiberaItem(void* item) {
    if (item) MEMORIA_LIBERA(item);
}

} // namespace

NoLista* ListaCriaNo(void* item) {
    auto* no = static_cast<NoLista*>(
        MemoriaAloca(sizeof(NoLista), &kTipoNoLista, __FILE_NAME__, __LINE__));
    // proximo is not set here; ListaInsereFim relies on MemoriaAloca returning a zeroed block to
    // end the chain.
    if (no) no->item = item;
    return no;
}

NoLista* ListaLiberaNo(NoLista* no) {
    if (no) MEMORIA_LIBERA(no);
    return nullptr;
}

Lista* ListaCriaHandle() {
    return static_cast<Lista*>(MemoriaAloca(sizeof(Lista), &kTipoLista, __FILE_NAME__, __LINE__));
}

void ListaLiberaNos(Lista* lista) {
    if (!lista) return;
    NoLista* no = lista->cabeca;
    while (no) {
        // The successor has to be read before the node holding it is freed.
        NoLista* proximo = no->proximo;
        ListaLiberaNo(no);
        no = proximo;
    }
    // Nothing may point at the released nodes, even briefly.
    lista->cabeca = lista->cauda = lista->cursor = nullptr;
    lista->quantidade = 0;
}

int32_t ListaDestroiHandle(Lista* lista) {
    if (!lista) return -1;
    ListaLiberaNos(lista);
    MEMORIA_LIBERA(lista);
    return 0;
}

int32_t ListaDestroiComCallback(Lista* lista, ListaFuncaoItem f) {
    if (!lista) return -1;
    if (f) Esvazia(lista, f);
    return ListaDestroiHandle(lista);
}

int32_t ListaDestroiLiberandoItens(Lista* lista) {
    return ListaDestroiComCallback(lista, LiberaItem);
}

int32_t ListaEsvaziaComCallback(Lista* lista, ListaFuncaoItem f) {
    if (!lista) return -1;
    return f ? Esvazia(lista, f) : 0;
}

int32_t ListaEsvaziaLiberandoItens(Lista* lista) {
    return Esvazia(lista, LiberaItem);
}

NoLista* ListaInsereFim(Lista* lista, void* item) {
    if (!lista) return nullptr;
    NoLista* no = ListaCriaNo(item);
    if (!no) return nullptr;
    if (lista->cauda)
        lista->cauda->proximo = no;
    else
        lista->cabeca = no;
    lista->cauda = no;
    // Appending in the middle of a cursor walk ends the walk, because the new node has no
    // successor.
    lista->cursor = no;
    ++lista->quantidade;
    return no;
}

int32_t ListaInserePosicao(Lista* lista, void* item, int32_t n) {
    if (!lista) return -1;
    NoLista* no = ListaCriaNo(item);
    if (!no) return -1;
    NoLista* anterior = nullptr;
    if (n > 0 && lista->cabeca) {
        anterior = lista->cabeca;
        // With nodes A, B, C and n = 2, one step takes anterior from A to B and the new node lands
        // between B and C. With n = 9 the walk stops at C, so the node is appended.
        for (int32_t i = 1; i < n && anterior->proximo; ++i)
            anterior = anterior->proximo;
    }
    if (anterior) {
        no->proximo = anterior->proximo;
        anterior->proximo = no;
    } else {
        no->proximo = lista->cabeca;
        lista->cabeca = no;
    }
    // True when anterior was the tail, and also for an empty list, where both are null. A head
    // insertion into a filled list leaves the tail alone.
    if (lista->cauda == anterior) lista->cauda = no;
    lista->cursor = no;
    ++lista->quantidade;
    return 0;
}

void* ListaRemovePrimeiro(Lista* lista) {
    if (!lista || !lista->cabeca) return nullptr;
    return Desliga(lista, nullptr);
}

void* ListaRemoveUltimo(Lista* lista) {
    if (!lista || !lista->cauda) return nullptr;
    // Nodes have no back link, so finding the tail's predecessor takes a full walk; it stays null
    // when the list has one node.
    NoLista* anterior = nullptr;
    for (NoLista* no = lista->cabeca; no != lista->cauda; no = no->proximo)
        anterior = no;
    // The tail has no successor, so a cursor on it ends up cleared.
    return Desliga(lista, anterior);
}

void* ListaRemoveItem(Lista* lista, const void* item) {
    if (!lista) return nullptr;
    NoLista* anterior = nullptr;
    for (NoLista* no = lista->cabeca; no; anterior = no, no = no->proximo)
        if (no->item == item) return Desliga(lista, anterior);
    return nullptr;
}

void* ListaObtemPrimeiro(Lista* lista) {
    if (!lista) return nullptr;
    lista->cursor = lista->cabeca;
    return ListaObtemAtual(lista);
}

// A null result means the end or a stored null item, so loops that stop on null suit only lists
// without null items.
void* ListaObtemProximo(Lista* lista) {
    if (!lista || !lista->cursor) return nullptr;
    lista->cursor = lista->cursor->proximo;
    return ListaObtemAtual(lista);
}

void* ListaObtemAtual(const Lista* lista) {
    return lista && lista->cursor ? lista->cursor->item : nullptr;
}

void* ListaObtemPosicao(Lista* lista, int32_t n) {
    if (!lista) return nullptr;
    NoLista* no = n < 0 ? nullptr : lista->cabeca;
    for (int32_t i = 0; no && i < n; ++i)
        no = no->proximo;
    lista->cursor = no;
    return ListaObtemAtual(lista);
}

void ListaVoltaInicio(Lista* lista) {
    // After this, ListaObtemProximo yields the second item; the first is read with
    // ListaObtemAtual.
    if (lista) lista->cursor = lista->cabeca;
}

int32_t ListaObtemQuantidade(const Lista* lista) {
    return lista ? lista->quantidade : -1;
}
