/*
 * Keeps a chained hash table whose entries, keys and bucket array are tracked memory blocks. A
 * lookup or store first brings the key to its held form with ChaveEfetiva, then hashes it to a
 * bucket and walks that chain. The typed setters and getters are thin layers over HashDefine and
 * HashObtemEx. HashProximaChave walks the buckets in index order and keeps its place in the
 * table's cursor. Nothing here locks the table, so callers that share one must do so.
 */
#include "foundation/FuncoesHash.h"

#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"

#include <cstring>

namespace {

// MemoriaAloca is given the address of these pointers and keeps it in the block header, so they
// must be static and outlive the blocks.
const char* const kTipoTabelaHash = "TabelaHash";
const char* const kTipoEntradaHash = "EntradaHash";
constexpr uint32_t kBaldesPadrao = 113;

// The key as the table holds it: upper-cased into buffer when the table folds case.
// NULL for a NULL key or one longer than the table takes.
const char* ChaveEfetiva(const TabelaHash* tabela, const char* chave,
                         char (&buffer)[kHashTamanhoMaximoChave + 1]) {
    if (!chave) return nullptr;
    std::size_t n = std::strlen(chave);
    // 127 characters plus the NUL fill the buffer exactly. The limit also holds for case-sensitive
    // tables, where the key is returned without a copy.
    if (n > static_cast<std::size_t>(kHashTamanhoMaximoChave)) return nullptr;
    if (tabela->sensivelCaixa) return chave;
    std::memcpy(buffer, chave, n + 1);
    ConverteMaiusculas(buffer);
    return buffer;
}

uint32_t IndiceBalde(const TabelaHash* tabela, const char* chave) {
    // The second modulo keeps the index in range even if the table's function returns more than
    // the bucket count. The count is never 0 here because HashCria replaces 0.
    return tabela->funcao(chave, tabela->quantidadeBaldes) % tabela->quantidadeBaldes;
}

EntradaHash* Procura(const TabelaHash* tabela, const char* efetiva) {
    for (EntradaHash* e = tabela->baldes[IndiceBalde(tabela, efetiva)]; e; e = e->proximo)
        if (HashComparaChave(tabela->sensivelCaixa, e->chave, efetiva) == 0) return e;
    return nullptr;
}

EntradaHash* PrimeiraDesde(const TabelaHash* tabela, uint32_t balde) {
    for (; balde < tabela->quantidadeBaldes; ++balde)
        if (tabela->baldes[balde]) return tabela->baldes[balde];
    return nullptr;
}

} // namespace

TabelaHash* HashCria(uint32_t baldes, int32_t sensivelCaixa) {
    if (baldes == 0) baldes = kBaldesPadrao;
    auto* tabela = static_cast<TabelaHash*>(
        MemoriaAloca(sizeof(TabelaHash), &kTipoTabelaHash, __FILE_NAME__, __LINE__));
    if (!tabela) return nullptr;
    // The bucket pointers are not set here, nor is the cursor, so an empty table depends on the
    // allocation arriving zeroed.
    tabela->baldes = static_cast<EntradaHash**>(MEMORIA_ALOCA(sizeof(EntradaHash*) * baldes));
    if (!tabela->baldes) {
        MEMORIA_LIBERA(tabela);
        return nullptr;
    }
    tabela->quantidadeBaldes = baldes;
    tabela->sensivelCaixa = sensivelCaixa;
    tabela->funcao = HashFuncaoPadrao;
    return tabela;
}

int32_t HashDefine(TabelaHash* tabela, const char* chave, const void* dados, int32_t tamanho,
                   int32_t copia) {
    if (!tabela || tamanho < 0 || tamanho > kValorEntradaTamanhoMaximo) return kHashErroArgumento;
    char buffer[kHashTamanhoMaximoChave + 1];
    const char* efetiva = ChaveEfetiva(tabela, chave, buffer);
    if (!efetiva) return kHashErroArgumento;
    EntradaHash* e = Procura(tabela, efetiva);
    // An existing entry keeps its key and its place in the chain; only the value changes.
    if (e) return ValorEntradaDefine(e->valor, dados, tamanho, copia) ? 0 : kHashErroMemoria;

    e = static_cast<EntradaHash*>(
        MemoriaAloca(sizeof(EntradaHash), &kTipoEntradaHash, __FILE_NAME__, __LINE__));
    if (!e) return kHashErroMemoria;
    std::size_t n = std::strlen(efetiva) + 1;
    e->chave = static_cast<char*>(MEMORIA_ALOCA(n));
    // The entry is linked only after both steps succeed, so running out of memory leaves the table
    // as it was. The value is not touched when the key allocation has failed.
    if (!e->chave || !ValorEntradaDefine(e->valor, dados, tamanho, copia)) {
        if (e->chave) MEMORIA_LIBERA(e->chave);
        MEMORIA_LIBERA(e);
        return kHashErroMemoria;
    }
    std::memcpy(e->chave, efetiva, n);
    EntradaHash*& balde = tabela->baldes[IndiceBalde(tabela, efetiva)];
    // New entries go to the front of the chain, so iteration does not follow insertion order.
    e->proximo = balde;
    balde = e;
    return 0;
}

int32_t HashDefineTexto(TabelaHash* tabela, const char* chave, const char* texto) {
    int32_t tamanho = 0;
    if (texto) {
        std::size_t n = std::strlen(texto) + 1;
        // The NUL counts towards the limit, and the test comes before the narrowing to int32_t so
        // that a huge length cannot wrap.
        if (n > static_cast<std::size_t>(kValorEntradaTamanhoMaximo)) return kHashErroArgumento;
        tamanho = static_cast<int32_t>(n);
    }
    return HashDefine(tabela, chave, texto, tamanho, 1);
}

int32_t HashDefineInteiro(TabelaHash* tabela, const char* chave, int32_t valor) {
    char texto[34];
    return HashDefineTexto(tabela, chave, ConverteIntParaTexto(valor, texto, 10));
}

void* HashObtemEx(const TabelaHash* tabela, const char* chave, int32_t* tamanho,
                  int32_t* possuido) {
    if (!tabela) return nullptr;
    char buffer[kHashTamanhoMaximoChave + 1];
    const char* efetiva = ChaveEfetiva(tabela, chave, buffer);
    if (!efetiva) return nullptr;
    const EntradaHash* e = Procura(tabela, efetiva);
    if (!e) return nullptr;
    // The outputs are written only when the key is found; a caller that needs defaults sets them
    // beforehand.
    if (tamanho) *tamanho = e->valor.tamanho;
    if (possuido) *possuido = e->valor.possuido;
    // This is the stored pointer, not a copy. An owned value must not be used after its key is
    // redefined or the table is cleared.
    return e->valor.valor;
}

void* HashObtem(const TabelaHash* tabela, const char* chave) {
    return HashObtemEx(tabela, chave, nullptr, nullptr);
}

int32_t HashObtemInteiro(const TabelaHash* tabela, const char* chave, int32_t padrao) {
    return ConverteTextoParaIntPadrao(static_cast<const char*>(HashObtem(tabela, chave)), padrao);
}

int32_t HashObtemInteiroOuZero(const TabelaHash* tabela, const char* chave) {
    return HashObtemInteiro(tabela, chave, 0);
}

int32_t HashComparaChave(int32_t sensivelCaixa, const char* a, const char* b) {
    if (!sensivelCaixa) return ComparaTextoSemCaixa(a, b);
    // A NULL key equals only another NULL and sorts before any text.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    return std::strcmp(a, b);
}

uint32_t HashFuncaoPadrao(const char* chave, uint32_t baldes) {
    if (!chave || baldes == 0) return 0;
    // Bytes as signed 8-bit values widened to 32 bits.
    int32_t h = static_cast<int8_t>(chave[0]);
    // Each later byte is multiplied by 3 and XORed in, so their order does not matter: "ABC" and
    // "ACB" share a bucket. The empty key gives 0.
    if (chave[0])
        for (const char* p = chave + 1; *p; ++p)
            h ^= static_cast<int8_t>(*p) * 3;
    // The cast comes before the modulo, so a negative h still gives a valid index. "AB" gives 65 ^
    // 198 = 135, which is bucket 22 of 113.
    return static_cast<uint32_t>(h) % baldes;
}

const char* HashProximaChave(TabelaHash* tabela, const char* chave) {
    if (!tabela) return nullptr;
    EntradaHash* proxima;
    if (!chave) {
        proxima = PrimeiraDesde(tabela, 0);
    } else {
        EntradaHash* atual = tabela->cursor;
        // The cursor is only a shortcut. A key that matches it by neither address nor text is
        // searched for again, so a walk can restart from any key in the table.
        if (!atual || (chave != atual->chave &&
                       HashComparaChave(tabela->sensivelCaixa, chave, atual->chave) != 0)) {
            char buffer[kHashTamanhoMaximoChave + 1];
            const char* efetiva = ChaveEfetiva(tabela, chave, buffer);
            atual = efetiva ? Procura(tabela, efetiva) : nullptr;
        }
        // The rest of the chain comes first; at its end the scan goes on at the following bucket,
        // for example from 22 to 23. Past the last bucket the result is NULL, which also clears
        // the cursor.
        if (!atual)
            proxima = nullptr;
        else if (atual->proximo)
            proxima = atual->proximo;
        else
            proxima = PrimeiraDesde(tabela, IndiceBalde(tabela, atual->chave) + 1);
    }
    tabela->cursor = proxima;
    return proxima ? proxima->chave : nullptr;
}

int32_t HashLimpaEx(TabelaHash* tabela, HashFuncaoLibera f) {
    if (!tabela) return kHashErroArgumento;
    for (uint32_t i = 0; i < tabela->quantidadeBaldes; ++i) {
        EntradaHash* e = tabela->baldes[i];
        while (e) {
            // The link is read first because the entry is zeroed and released below.
            EntradaHash* proxima = e->proximo;
            if (f) {
                // With f given, it receives kept pointers as well as owned copies, and the table
                // releases no value itself. Null values are skipped.
                if (e->valor.valor) f(e->valor.valor);
            } else {
                ValorEntradaLibera(e->valor, false);
            }
            MEMORIA_LIBERA(e->chave);
            MEMORIA_LIBERA(e);
            e = proxima;
        }
        tabela->baldes[i] = nullptr;
    }
    // The cursor may point at an entry just released, so it has to be cleared too.
    tabela->cursor = nullptr;
    return 0;
}

int32_t HashLimpa(TabelaHash* tabela) {
    return HashLimpaEx(tabela, nullptr);
}

int32_t HashDestroiEx(TabelaHash* tabela, HashFuncaoLibera f) {
    if (!tabela) return kHashErroArgumento;
    HashLimpaEx(tabela, f);
    MEMORIA_LIBERA(tabela->baldes);
    MEMORIA_LIBERA(tabela);
    return 0;
}

int32_t HashDestroi(TabelaHash* tabela) {
    return HashDestroiEx(tabela, nullptr);
}
