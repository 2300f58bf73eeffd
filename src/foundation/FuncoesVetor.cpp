/*
 * Keeps values under int32 keys in an array of buckets, each the head of a singly linked chain.
 * Reads and writes both search the one chain that Balde picks for the key, and VetorDefine links
 * an entry only when that search fails, so a key appears once. The text and integer functions are
 * thin layers over VetorDefine and VetorObtem. The bucket count is fixed at creation, so chains
 * grow longer as keys are added.
 */
#include "foundation/FuncoesVetor.h"

#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"

#include <cstring>

namespace {

const char* const kTipoVetor = "Vetor";
const char* const kTipoEntradaVetor = "EntradaVetor";
constexpr int32_t kBaldesPadrao = 113;

// |key| mod buckets, without overflow for the smallest int32.
EntradaVetor** Balde(const Vetor* vetor, int32_t chave) {
    // With 113 buckets, keys 5, -5 and 118 all land in bucket 5, so Procura has to compare the
    // full key.
    uint32_t modulo = chave < 0 ? 0u - static_cast<uint32_t>(chave) : static_cast<uint32_t>(chave);
    return &vetor->baldes[modulo % static_cast<uint32_t>(vetor->quantidadeBaldes)];
}

EntradaVetor* Procura(const Vetor* vetor, int32_t chave) {
    for (EntradaVetor* e = *Balde(vetor, chave); e; e = e->proximo)
        if (e->chave == chave) return e;
    return nullptr;
}

int32_t TamanhoTexto(const char* texto) {
    return texto ? static_cast<int32_t>(std::strlen(texto)) + 1 : 0;
}

} // namespace

Vetor* VetorCria(int32_t baldes) {
    if (baldes <= 0) baldes = kBaldesPadrao;
    auto* vetor =
        static_cast<Vetor*>(MemoriaAloca(sizeof(Vetor), &kTipoVetor, __FILE_NAME__, __LINE__));
    if (!vetor) return nullptr;
    // The buckets are not cleared here: the searches rely on this memory arriving zeroed, with
    // every chain empty.
    vetor->baldes = static_cast<EntradaVetor**>(
        MEMORIA_ALOCA(sizeof(EntradaVetor*) * static_cast<std::size_t>(baldes)));
    if (!vetor->baldes) {
        MEMORIA_LIBERA(vetor);
        return nullptr;
    }
    vetor->quantidadeBaldes = baldes;
    return vetor;
}

int32_t VetorDefine(Vetor* vetor, int32_t chave, const void* dados, int32_t tamanho,
                    int32_t copia) {
    if (!vetor || tamanho < 0 || tamanho > kValorEntradaTamanhoMaximo) return -1;
    EntradaVetor* e = Procura(vetor, chave);
    bool nova = !e;
    if (nova) {
        e = static_cast<EntradaVetor*>(
            MemoriaAloca(sizeof(EntradaVetor), &kTipoEntradaVetor, __FILE_NAME__, __LINE__));
        if (!e) return -2;
        e->chave = chave;
    }
    // A new entry joins its chain only after its value is set, so on failure it can be released
    // without unlinking anything.
    if (!ValorEntradaDefine(e->valor, dados, tamanho, copia)) {
        if (nova) MEMORIA_LIBERA(e);
        return -2;
    }
    if (nova) {
        EntradaVetor** balde = Balde(vetor, chave);
        e->proximo = *balde;
        *balde = e;
    }
    return 0;
}

int32_t VetorDefineCopia(Vetor* vetor, int32_t chave, const char* texto) {
    return VetorDefine(vetor, chave, texto, TamanhoTexto(texto), 1);
}

int32_t VetorDefineReferencia(Vetor* vetor, int32_t chave, const char* texto) {
    return VetorDefine(vetor, chave, texto, TamanhoTexto(texto), 0);
}

// The number is stored as decimal text, and as a copy because the buffer is local.
int32_t VetorDefineInteiro(Vetor* vetor, int32_t chave, int32_t valor) {
    char texto[34];
    return VetorDefineCopia(vetor, chave, ConverteIntParaTexto(valor, texto, 10));
}

int32_t VetorObtemInteiro(const Vetor* vetor, int32_t chave, int32_t padrao) {
    return ConverteTextoParaIntPadrao(static_cast<const char*>(VetorObtem(vetor, chave)), padrao);
}

void* VetorObtem(const Vetor* vetor, int32_t chave) {
    if (!vetor) return nullptr;
    EntradaVetor* e = Procura(vetor, chave);
    return e ? e->valor.valor : nullptr;
}

int32_t VetorLimpa(Vetor* vetor) {
    if (!vetor) return -1;
    for (int32_t i = 0; i < vetor->quantidadeBaldes; ++i) {
        EntradaVetor* e = vetor->baldes[i];
        while (e) {
            // The link must be read before the entry that holds it is released.
            EntradaVetor* proximo = e->proximo;
            ValorEntradaLibera(e->valor, true);
            MEMORIA_LIBERA(e);
            e = proximo;
        }
        // An emptied bucket leaves the table ready for new entries.
        vetor->baldes[i] = nullptr;
    }
    return 0;
}

int32_t VetorDestroi(Vetor* vetor) {
    if (!vetor) return -1;
    VetorLimpa(vetor);
    MEMORIA_LIBERA(vetor->baldes);
    MEMORIA_LIBERA(vetor);
    return 0;
}
