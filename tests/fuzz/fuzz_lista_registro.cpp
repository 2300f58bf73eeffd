// The ListaRegistro parser on arbitrary bytes: never reads past the bytes given, its
// total is what its records take, and its written form parses back to the same bytes.
// Removing a type keeps the total in step.
#include "foundation/FuncoesMemoria.h"
#include "foundation/ListaRegistro.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> Grava(const ListaRegistro* l) {
    // One byte more than the serializer is told it has: the 0xEE guard sits just past that
    // capacity, so a write of another value there aborts. It is popped before returning, leaving
    // only serialized bytes to compare.
    std::vector<uint8_t> b(static_cast<std::size_t>(ListaRegistroTamanho(l)) + 1, 0xEE);
    int32_t n = ListaRegistroSerializa(l, b.data(), static_cast<int32_t>(b.size() - 1));
    if (n != ListaRegistroTamanho(l) || b.back() != 0xEE) std::abort();
    b.pop_back();
    return b;
}

// Recomputes the sum of the record sizes node by node and aborts if the total stored in the list
// differs, so it must hold after loading and again after a removal.
void ConfereTotal(const ListaRegistro* l) {
    uint32_t soma = 0;
    for (const NoLista* no = l->registros->cabeca; no; no = no->proximo)
        soma += static_cast<uint32_t>(RegistroTamanho(static_cast<const Registro*>(no->item)));
    if (soma != l->total) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    // Taken before the first load, so both lists must be destroyed before the final comparison.
    const int32_t blocos = MemoriaBlocosVivos();
    ListaRegistro* l = ListaRegistroCarrega(dados, static_cast<int32_t>(tamanho));
    if (!l) std::abort();
    ConfereTotal(l);
    // A list from an input under 4 bytes may still report up to 4: with 0 bytes given, a size of 4
    // passes and 5 aborts.
    if (static_cast<std::size_t>(ListaRegistroTamanho(l)) > (tamanho < 4 ? 4 : tamanho))
        std::abort();
    std::vector<uint8_t> gravado = Grava(l);
    ListaRegistro* relida =
        ListaRegistroCarrega(gravado.data(), static_cast<int32_t>(gravado.size()));
    if (!relida || Grava(relida) != gravado) std::abort();
    ListaRegistroDestroi(relida);

    if (tamanho > 0) {
        uint8_t tipo = dados[0];
        int32_t antes = ListaObtemQuantidade(l->registros);
        // Counted before the removal, which must then report the same number; a type no record has
        // gives 0 for both.
        Lista* filtrada = ListaRegistroFiltraTipo(l, tipo);
        int32_t doTipo = ListaObtemQuantidade(filtrada);
        ListaDestroiHandle(filtrada);
        if (ListaRegistroRemoveTipo(l, tipo) != doTipo) std::abort();
        if (ListaObtemQuantidade(l->registros) != antes - doTipo) std::abort();
        ConfereTotal(l);
        // The bytes are discarded; the call repeats the size and guard checks on the shortened
        // list.
        Grava(l);
    }
    ListaRegistroDestroi(l);
    if (MemoriaBlocosVivos() != blocos) std::abort();
    return 0;
}
