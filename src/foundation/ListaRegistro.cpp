/*
 * Keeps records in a Lista together with total, the running sum of their binary sizes, which gives
 * the serialized size and header without a walk. Loading feeds parsed records through
 * ListaRegistroInsere, and removals subtract what insertion added. That balance holds only while a
 * record keeps its size after insertion. The list owns its records and frees them with
 * RegistroLibera, whereas a filtered list merely borrows them.
 */
#include "foundation/ListaRegistro.h"

#include "foundation/BytesLE.h"
#include "foundation/FuncoesMemoria.h"

namespace {

const char* const kTipoListaRegistro = "ListaRegistro";
constexpr int32_t kTamanhoTotal = 4;

void LiberaRegistro(void* registro) {
    RegistroLibera(static_cast<Registro*>(registro));
}

} // namespace

ListaRegistro* ListaRegistroCria() {
    auto* lista = static_cast<ListaRegistro*>(
        MemoriaAloca(sizeof(ListaRegistro), &kTipoListaRegistro, __FILE_NAME__, __LINE__));
    if (!lista) return nullptr;
    lista->registros = ListaCriaHandle();
    // The caller gets a complete list or null, so a header without its inner list is released
    // again.
    if (!lista->registros) {
        MEMORIA_LIBERA(lista);
        return nullptr;
    }
    return lista;
}

ListaRegistro* ListaRegistroCarrega(const uint8_t* dados, int32_t tamanho) {
    ListaRegistro* lista = ListaRegistroCria();
    if (!lista || !dados || tamanho < kTamanhoTotal) return lista;
    uint32_t total = LeU32LE(dados);
    // Subtracting from tamanho, already known to be at least 4, avoids the wrap that total + 4
    // could suffer: 0xFFFFFFFF + 4 would become 3 and pass. Once this holds, total also fits an
    // int32_t.
    if (total > static_cast<uint32_t>(tamanho - kTamanhoTotal)) return lista;
    const int32_t fim = kTamanhoTotal + static_cast<int32_t>(total);
    int32_t pos = kTamanhoTotal;
    while (pos < fim) {
        Registro* r = RegistroCarrega(dados + pos, fim - pos);
        // Records read before this point are kept.
        if (!r) break;
        if (RegistroTamanho(r) == 0) {
            // Damaged list: nothing of it is kept.
            RegistroLibera(r);
            ListaRegistroDestroi(lista);
            return ListaRegistroCria();
        }
        // Step by the length stored in the data, which stays in step with the list even
        // when the record skipped an item it could not take.
        int32_t armazenado = 2 + LeU16LE(dados + pos);
        // Ownership passes only on success, so a refused record is released here.
        if (ListaRegistroInsere(lista, r) != 0) {
            RegistroLibera(r);
            break;
        }
        pos += armazenado;
    }
    return lista;
}

int32_t ListaRegistroDestroi(ListaRegistro* lista) {
    if (!lista) return -1;
    ListaDestroiComCallback(lista->registros, LiberaRegistro);
    MEMORIA_LIBERA(lista);
    return 0;
}

int32_t ListaRegistroInsere(ListaRegistro* lista, Registro* registro) {
    // A record without a binary form could never be written back.
    if (!lista || RegistroTamanho(registro) == 0) return -1;
    // On failure the record still belongs to the caller and total is unchanged.
    if (!ListaInsereFim(lista->registros, registro)) return -1;
    lista->total += static_cast<uint32_t>(RegistroTamanho(registro));
    return 0;
}

int32_t ListaRegistroSerializa(const ListaRegistro* lista, uint8_t* buffer, int32_t tamanho) {
    if (!lista || !buffer || tamanho < kTamanhoTotal) return 0;
    EscreveU32LE(buffer, lista->total);
    int32_t pos = kTamanhoTotal;
    for (const NoLista* no = lista->registros->cabeca; no; no = no->proximo) {
        int32_t escrito =
            RegistroSerializa(static_cast<const Registro*>(no->item), buffer + pos, tamanho - pos);
        // Earlier records may already be in the buffer by now, so its contents count only when the
        // result is not 0.
        if (escrito == 0) return 0;
        pos += escrito;
    }
    return pos;
}

int32_t ListaRegistroTamanho(const ListaRegistro* lista) {
    return lista ? static_cast<int32_t>(lista->total) + kTamanhoTotal : 0;
}

int32_t ListaRegistroRemoveTodos(ListaRegistro* lista) {
    if (!lista) return 0;
    // The count has to be taken before the list is emptied.
    int32_t removidos = ListaObtemQuantidade(lista->registros);
    ListaEsvaziaComCallback(lista->registros, LiberaRegistro);
    lista->total = 0;
    return removidos;
}

int32_t ListaRegistroRemoveTipo(ListaRegistro* lista, uint8_t tipo) {
    if (!lista) return 0;
    int32_t removidos = 0;
    Lista* registros = lista->registros;
    // The loop advances the cursor itself only past records that stay. After a removal it reads
    // the current item instead, so with two matching records in a row the second is not skipped.
    auto* r = static_cast<Registro*>(ListaObtemPrimeiro(registros));
    while (r) {
        if (!RegistroTipoIgual(r, tipo)) {
            r = static_cast<Registro*>(ListaObtemProximo(registros));
            continue;
        }
        // Removing the cursor's record moves the cursor to the one after it.
        ListaRemoveItem(registros, r);
        // ListaRemoveItem frees the node but not the record, so its size can still be read; this
        // must come before RegistroLibera.
        lista->total -= static_cast<uint32_t>(RegistroTamanho(r));
        RegistroLibera(r);
        ++removidos;
        r = static_cast<Registro*>(ListaObtemAtual(registros));
    }
    return removidos;
}

Lista* ListaRegistroFiltraTipo(const ListaRegistro* lista, uint8_t tipo) {
    if (!lista) return nullptr;
    Lista* filtrada = ListaCriaHandle();
    if (!filtrada) return nullptr;
    // Walking the nodes directly leaves the source list's cursor where it was.
    for (const NoLista* no = lista->registros->cabeca; no; no = no->proximo) {
        if (!RegistroTipoIgual(static_cast<const Registro*>(no->item), tipo)) continue;
        if (!ListaInsereFim(filtrada, no->item)) {
            // Frees only the new nodes; the records remain with the source list.
            ListaDestroiHandle(filtrada);
            return nullptr;
        }
    }
    // The result is valid only until the source list releases these records, and must be destroyed
    // without freeing its items.
    return filtrada;
}
