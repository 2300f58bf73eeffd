/*
 * Allocates and frees product records and holds the one list of the running transaction. Texts are
 * separate heap blocks owned by their record, so a list is released through a callback that frees
 * each record's texts before the record. A list handed over here must not be freed by its giver.
 */
#include "session/RegistroProduto.h"

#include "foundation/FuncoesMemoria.h"
#include "foundation/Lista.h"

#include <cstring>

namespace {

struct EstadoProdutos {
    Lista* listaTransacao = nullptr;
};
EstadoProdutos estado;

void LiberaTexto(char*& texto) {
    if (texto) texto = static_cast<char*>(MEMORIA_LIBERA(texto));
}

void LiberaItemProduto(void* item) {
    LiberaRegistroProduto(static_cast<RegistroProduto*>(item));
}

} // namespace

RegistroProduto* CriaRegistroProduto() {
    auto* r = static_cast<RegistroProduto*>(MEMORIA_ALOCA(sizeof(RegistroProduto)));
    if (!r) return nullptr;
    // Null text pointers let DefineTextoProduto and LiberaRegistroProduto work on a fresh record.
    std::memset(r, 0, sizeof *r);
    for (int32_t& p : r->P)
        p = -1;
    return r;
}

int32_t DefineTextoProduto(char** destino, const char* texto) {
    // The old text is freed before the copy, so texto must not point into it.
    LiberaTexto(*destino);
    if (!texto) return 0;
    const std::size_t n = std::strlen(texto) + 1;
    *destino = static_cast<char*>(MEMORIA_ALOCA(n));
    if (!*destino) return 1;
    std::memcpy(*destino, texto, n);
    return 0;
}

void LiberaRegistroProduto(RegistroProduto* registro) {
    if (!registro) return;
    LiberaTexto(registro->identificador);
    LiberaTexto(registro->segundoTexto);
    for (char*& t : registro->textos)
        LiberaTexto(t);
    MEMORIA_LIBERA(registro);
}

void LiberaListaProdutos(Lista* lista) {
    if (lista) ListaDestroiComCallback(lista, LiberaItemProduto);
}

Lista* ListaProdutosTransacao() {
    return estado.listaTransacao;
}

void DefineListaProdutosTransacao(Lista* lista) {
    // Setting the same list again must not free it, or the stored pointer would dangle.
    if (estado.listaTransacao != lista) LiberaListaProdutos(estado.listaTransacao);
    estado.listaTransacao = lista;
}

void LiberaListasTransacao() {
    DefineListaProdutosTransacao(nullptr);
}
