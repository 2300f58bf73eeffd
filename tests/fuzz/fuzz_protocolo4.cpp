// The protocol-4 body parser on arbitrary bytes: it never reads past the body, every item
// it returns lies inside the body with its data terminated, and the kind-6 items it found
// build a block that parses back to the same items.
#include "messages/protocolo4.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    // Exact-size copy, so a read past the end is caught.
    std::vector<uint8_t> corpo(dados, dados + tamanho);
    ItemProtocolo4* lista =
        Protocolo4InterpretaCorpo(corpo.data(), static_cast<int32_t>(corpo.size()));
    if (!lista) return 0;

    int64_t bytesItens = 0;
    int32_t tipo6 = 0;
    for (const ItemProtocolo4* i = lista->proximo; i; i = i->proximo) {
        if (i->tipo < 6 || i->tipo > 9 || !i->dados || i->dados[i->tamanho] != 0) std::abort();
        bytesItens += i->tamanho;
        if (i->tipo == kItemTipo6) ++tipo6;
        if (i->proximo && i->proximo->anterior != i) std::abort();
    }
    if (bytesItens > static_cast<int64_t>(tamanho)) std::abort();

    // Rebuilt kind-6 block: the same kind-6 items back.
    std::vector<uint8_t> bloco(tamanho + 8);
    const int32_t n = Protocolo4MontaBlocoTipo6(bloco.data(), static_cast<int32_t>(bloco.size()), lista);
    if (n > 0 && n <= 0xFFFF + 3) {
        bloco.resize(static_cast<std::size_t>(n));
        ItemProtocolo4* relido = Protocolo4InterpretaCorpo(bloco.data(), n);
        if (!relido) std::abort();
        const ItemProtocolo4* a = lista->proximo;
        int32_t vistos = 0;
        for (const ItemProtocolo4* b = relido->proximo; b; b = b->proximo, ++vistos) {
            while (a && a->tipo != kItemTipo6) a = a->proximo;
            if (!a || a->codigo != b->codigo || a->atributo != b->atributo ||
                a->tamanho != b->tamanho || std::memcmp(a->dados, b->dados, a->tamanho) != 0)
                std::abort();
            a = a->proximo;
        }
        // A block of items totalling below 4 bytes reads back as empty.
        if (vistos != tipo6 && n - 3 >= 4) std::abort();
        Protocolo4LiberaLista(relido);
    }
    Protocolo4LiberaLista(lista);
    return 0;
}
