// Singly linked list of item pointers with a cursor. The list never copies or frees
// its items unless an operation says so; nodes and the header are tracked blocks.
#pragma once
#include <cstdint>

struct NoLista {
    NoLista* proximo;
    void* item;
};

struct Lista {
    NoLista* cabeca;
    NoLista* cauda;
    NoLista* cursor;
    int32_t quantidade;
};

// Receives each item removed by the callback forms of emptying and destroying.
using ListaFuncaoItem = void (*)(void* item);

Lista* ListaCriaHandle();
// Frees every node and the list; items untouched. 0 (-1 for NULL).
int32_t ListaDestroiHandle(Lista* lista);
// Removes every item from the head passing it to f, then destroys the list. A NULL f
// removes nothing before destroying.
int32_t ListaDestroiComCallback(Lista* lista, ListaFuncaoItem f);
// Removes every item releasing it with MemoriaLibera, then destroys the list.
int32_t ListaDestroiLiberandoItens(Lista* lista);
// The same as the two above, keeping the (now empty) list. A NULL f changes nothing.
int32_t ListaEsvaziaComCallback(Lista* lista, ListaFuncaoItem f);
int32_t ListaEsvaziaLiberandoItens(Lista* lista);
// Frees every node (items untouched) ahead of releasing the header itself.
void ListaLiberaNos(Lista* lista);

// Appends; the cursor moves to the new node. The node, or NULL on no memory.
NoLista* ListaInsereFim(Lista* lista, void* item);
// Inserts after the first n nodes (n <= 0 or an empty list: at the head); the cursor
// moves to the new node. 0, -1 for a NULL list or no memory.
int32_t ListaInserePosicao(Lista* lista, void* item, int32_t n);

// Removals return the item (NULL when there is none).
void* ListaRemovePrimeiro(Lista* lista);               // cursor on it moves to the next node
void* ListaRemoveUltimo(Lista* lista);                 // cursor on it is cleared
void* ListaRemoveItem(Lista* lista, const void* item); // first node with that pointer

void* ListaObtemPrimeiro(Lista* lista); // cursor to the head
void* ListaObtemProximo(Lista* lista);  // cursor to the next node; NULL at the end
void* ListaObtemAtual(const Lista* lista);
void* ListaObtemPosicao(Lista* lista, int32_t n); // 0-based; NULL (no cursor) beyond the end
void ListaVoltaInicio(Lista* lista);
int32_t ListaObtemQuantidade(const Lista* lista); // -1 for NULL

NoLista* ListaCriaNo(void* item);
NoLista* ListaLiberaNo(NoLista* no); // always NULL
