/*
 * Hands out heap blocks wrapped in a header and a trailer, and records each live one both in a
 * circular list and in a set of user pointers. MemoriaAloca creates the heap on first need and
 * links the block. Release and resize first pass MemoriaValidaBloco, then unlink the block before
 * its memory is given back or moved. Liga and Desliga change list, set and count together, so they
 * run under estado.trava, except in MemoriaFinaliza, which has already detached the lock. That
 * last step reports leaks, frees them and destroys the heap.
 */
#include "foundation/FuncoesMemoria.h"

#include "PlatHeap.h"
#include "PlatTrava.h"
#include "foundation/FuncoesSemaforo.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace {

// Header in front of every user block. On 64 bits a padding word keeps the user data
// 16-byte aligned; on 32 bits the header is the 28 bytes of seven words.
struct BlocoMemoria {
    BlocoMemoria* prev;
    BlocoMemoria* next;
    // Also encodes the size: trailer minus the user pointer is the rounded data length, which is
    // stored nowhere else.
    unsigned char* trailer;
    const char* file;
    uintptr_t line;
    // The user pointer of this block, compared on validation to detect a damaged header.
    void* self;
    const char* const* typeName;
#if UINTPTR_MAX > 0xFFFFFFFFu
    // Seven words are 56 bytes on 64 bits; the eighth makes 64, a multiple of 16.
    uintptr_t padding;
#endif
};

constexpr std::size_t kCabecalho = sizeof(BlocoMemoria);
constexpr std::size_t kTrailer = sizeof(void*);
constexpr int32_t kRelatorioMaximo = 25;

// Module state; none of it has a destructor, so the unload path can run after the
// C++ statics are gone.
struct EstadoMemoria {
    plat::Heap* heap;
    BlocoMemoria* cabeca; // newest block; cabeca->prev is the oldest
    void* trava;
    std::unordered_set<const void*>* vivos; // user pointers of live blocks
    int32_t quantidade;
};
EstadoMemoria estado{};

std::size_t Arredonda(std::size_t tamanho) {
    // Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. A size within 3 of the maximum
    // wraps to 0, which callers detect as dados < tamanho.
    return (tamanho + 3) & ~std::size_t{3};
}

BlocoMemoria* CabecalhoDe(void* usuario) {
    return reinterpret_cast<BlocoMemoria*>(static_cast<unsigned char*>(usuario) - kCabecalho);
}

void EscreveTrailer(BlocoMemoria* b) {
    void* endereco = b;
    // Copied bytewise because the trailer follows data rounded only to 4 bytes and may be
    // misaligned for a 64-bit pointer. It holds the header's address, so a write past the data
    // shows up as a mismatch.
    std::memcpy(b->trailer, &endereco, kTrailer);
}

void* LeTrailer(const BlocoMemoria* b) {
    void* endereco = nullptr;
    std::memcpy(&endereco, b->trailer, kTrailer);
    return endereco;
}

void Liga(BlocoMemoria* b) {
    if (!estado.cabeca) {
        // A lone block points to itself both ways, which is how Desliga recognises the last one.
        b->next = b->prev = b;
    } else {
        BlocoMemoria* maisAntigo = estado.cabeca->prev;
        b->next = estado.cabeca;
        b->prev = maisAntigo;
        maisAntigo->next = b;
        estado.cabeca->prev = b;
    }
    estado.cabeca = b;
    estado.vivos->insert(b->self);
    ++estado.quantidade;
}

void Desliga(BlocoMemoria* b) {
    if (b->next == b) {
        estado.cabeca = nullptr;
    } else {
        b->prev->next = b->next;
        b->next->prev = b->prev;
        // The list head moves on while b->next is still intact; the links are cleared only
        // afterwards.
        if (estado.cabeca == b) estado.cabeca = b->next;
    }
    b->next = b->prev = nullptr;
    estado.vivos->erase(b->self);
    --estado.quantidade;
}

bool CriaHeap() {
    if (estado.heap) return true;
    estado.heap = plat::HeapCria();
    if (!estado.heap) return false;
    if (!estado.vivos) estado.vivos = new std::unordered_set<const void*>();
    // The lock comes with the heap, whichever call creates it first. It is not a tracked
    // block: the tracker cannot lock itself with a block of its own list.
    if (!estado.trava) {
        estado.trava = plat::HeapAloca(estado.heap, plat::TravaTamanho());
        if (estado.trava) plat::TravaInicia(estado.trava);
    }
    return true;
}

void LinhaRelatorio(BlocoMemoria* b) {
    char linha[512];
    // A block without a type name is listed as "String". The name is read through its pointer only
    // now, so that place must still be valid when the report runs.
    const char* tipo = (b->typeName && *b->typeName) ? *b->typeName : "String";
    std::snprintf(linha, sizeof linha, "Objeto %s instanciado na linha %d do arquivo %s\n", tipo,
                  static_cast<int>(b->line), b->file ? b->file : "");
    GravaLinhaErro(linha);
}

} // namespace

void* MemoriaInicializa() {
    if (estado.heap) return estado.heap;
    if (!CriaHeap()) return nullptr;
    return estado.heap;
}

int32_t RunTimeAssert(const char* arquivo, int32_t linha) {
    if (linha == 0) {
        arquivo = __FILE_NAME__;
        linha = __LINE__;
    }
    char texto[512];
    std::snprintf(texto, sizeof texto, "RunTimeAssert falhou na linha %d do arquivo %s\n",
                  static_cast<int>(linha), arquivo ? arquivo : "");
    GravaLinhaErro(texto);
    return 0;
}

void* MemoriaAloca(std::size_t tamanho, const char* const* nomeTipo, const char* arquivo,
                   int32_t linha) {
    std::size_t dados = Arredonda(tamanho);
    std::size_t total = kCabecalho + dados + kTrailer;
    // The first test catches a wrap in the rounding, the second a wrap in the sum. On 64 bits a
    // request for 5 bytes takes 64 + 8 + 8 = 80.
    if (dados < tamanho || total < dados) {
        RunTimeAssert(__FILE_NAME__, __LINE__);
        return nullptr;
    }
    if (!estado.heap && !CriaHeap()) {
        RunTimeAssert(__FILE_NAME__, __LINE__);
        return nullptr;
    }
    auto* b = static_cast<BlocoMemoria*>(plat::HeapAloca(estado.heap, total));
    if (!b) {
        RunTimeAssert(__FILE_NAME__, __LINE__);
        return nullptr;
    }
    unsigned char* usuario = reinterpret_cast<unsigned char*>(b) + kCabecalho;
    b->trailer = usuario + dados;
    b->file = arquivo;
    b->line = static_cast<uintptr_t>(linha);
    b->self = usuario;
    b->typeName = nomeTipo;
    EscreveTrailer(b);
    {
        // Only the linking needs the lock; until then no other thread knows the block.
        SemaforoEscopo trava(estado.trava);
        Liga(b);
    }
    return usuario;
}

int32_t MemoriaValidaBloco(void* bloco) {
    if (!bloco) return 0;
    bool vivo;
    {
        SemaforoEscopo trava(estado.trava);
        vivo = estado.vivos && estado.vivos->count(bloco) != 0;
    }
    // Only a header of a live block may be read: after a release the memory may belong
    // to someone else.
    if (!vivo || (reinterpret_cast<uintptr_t>(bloco) & 3u) != 0) {
        RunTimeAssert(__FILE_NAME__, __LINE__);
        return 0;
    }
    BlocoMemoria* b = CabecalhoDe(bloco);
    if (b->self != bloco) {
        RunTimeAssert(__FILE_NAME__, __LINE__);
        return 0;
    }
    // A mismatch means something wrote past the end of the data or damaged the header's trailer
    // pointer.
    if (LeTrailer(b) != b) {
        RunTimeAssert(__FILE_NAME__, __LINE__);
        return 0;
    }
    return 1;
}

namespace {

// Zero bytes that the optimiser may not drop as dead stores before the heap takes them back.
void ZeraAntesDeLiberar(void* p, std::size_t n) {
    std::memset(p, 0, n);
#if defined(__GNUC__)
    // The empty assembly takes p and claims to touch memory, so the compiler has to treat the
    // zeros as read.
    __asm__ __volatile__("" : : "r"(p) : "memory");
#endif
}

// Every way out leaves the whole block (header, data, trailer) zeroed: one fill, or the
// ten-pass wipe of the data and a fill of the rest.
void* LiberaBloco(void* bloco, const char* arquivo, int32_t linha, bool apagaDados) {
    // A bad block leaves two report lines: one from the validator and this one with the caller's
    // file and line. Nothing is released.
    if (!MemoriaValidaBloco(bloco)) {
        RunTimeAssert(arquivo, linha);
        return nullptr;
    }
    BlocoMemoria* b = CabecalhoDe(bloco);
    // The size comes from the header, so it must be taken before the header is zeroed.
    const std::size_t dados =
        static_cast<std::size_t>(b->trailer - static_cast<unsigned char*>(bloco));
    {
        // Unlinking first means that a second release of the same pointer fails validation while
        // the wipe is still running.
        SemaforoEscopo trava(estado.trava);
        Desliga(b);
    }
    if (apagaDados) {
        ApagaBufferSeguro(bloco, dados);
        ZeraAntesDeLiberar(b, kCabecalho);
        ZeraAntesDeLiberar(static_cast<unsigned char*>(bloco) + dados, kTrailer);
    } else {
        ZeraAntesDeLiberar(b, kCabecalho + dados + kTrailer);
    }
    plat::HeapLibera(estado.heap, b);
    return nullptr;
}

} // namespace

void* MemoriaLibera(void* bloco, const char* arquivo, int32_t linha) {
    return LiberaBloco(bloco, arquivo, linha, false);
}

void* MemoriaLiberaApagando(void* bloco, const char* arquivo, int32_t linha) {
    return LiberaBloco(bloco, arquivo, linha, true);
}

// The file and line given here are used only when bloco is NULL, where the call is a plain
// allocation. A resize writes no new origin into the header. On failure the result is nullptr and
// the old block still belongs to the caller.
void* MemoriaRealoca(void* bloco, std::size_t tamanho, const char* arquivo, int32_t linha) {
    if (!bloco) return MemoriaAloca(tamanho, nullptr, arquivo, linha);
    if (!MemoriaValidaBloco(bloco)) return nullptr;
    std::size_t dados = Arredonda(tamanho);
    std::size_t total = kCabecalho + dados + kTrailer;
    if (dados < tamanho || total < dados) {
        RunTimeAssert(__FILE_NAME__, __LINE__);
        return nullptr;
    }
    BlocoMemoria* b = CabecalhoDe(bloco);
    std::size_t dadosAntigos = static_cast<std::size_t>(b->trailer - static_cast<unsigned char*>(bloco));
    // The lock is held until the block is linked again, because the block may move and its
    // neighbours must not keep the old address.
    SemaforoEscopo trava(estado.trava);
    Desliga(b);
    std::memset(b->trailer, 0, kTrailer);
    auto* novo = static_cast<BlocoMemoria*>(
        plat::HeapRealoca(estado.heap, b, kCabecalho + dadosAntigos + kTrailer, total));
    // The old block is treated as intact, so its cleared trailer is written again and it returns
    // to the list, now as the newest.
    if (!novo) {
        EscreveTrailer(b);
        Liga(b);
        RunTimeAssert(__FILE_NAME__, __LINE__);
        return nullptr;
    }
    unsigned char* usuario = reinterpret_cast<unsigned char*>(novo) + kCabecalho;
    // Growing from 8 to 24 data bytes zeroes bytes 8 to 23, which include the place of the old
    // trailer.
    if (dados > dadosAntigos) std::memset(usuario + dadosAntigos, 0, dados - dadosAntigos);
    novo->trailer = usuario + dados;
    novo->self = usuario;
    EscreveTrailer(novo);
    Liga(novo);
    return usuario;
}

void MemoriaRelatorioVazamentos() {
    if (!estado.cabeca) return;
    char linha[256];
    GravaLinhaErro("##### Algum(ns) objeto(s) nao foi(ram) destruido(s) ##### \n");
    std::snprintf(linha, sizeof linha,
                  "============== %d primeiros objetos da pilha: ==============\n",
                  kRelatorioMaximo);
    GravaLinhaErro(linha);
    BlocoMemoria* b = estado.cabeca;
    int32_t listados = 0;
    do {
        LinhaRelatorio(b);
        ++listados;
        b = b->next;
    } while (b != estado.cabeca && listados < kRelatorioMaximo);
    // Marks where the pass over the newest blocks stopped; if it went all the way round, this is
    // the head again.
    BlocoMemoria* primeiroNaoListado = b;
    int32_t total = listados;
    if (b != estado.cabeca) {
        for (BlocoMemoria* c = b; c != estado.cabeca; c = c->next) ++total;
    }
    // With 30 live blocks the 25 newest are already listed and this part adds the 5 oldest,
    // stopping at the mark. With 60 it lists the 25 oldest, and the 10 between are only counted.
    if (total > kRelatorioMaximo) {
        std::snprintf(linha, sizeof linha,
                      "============== %d ultimos objetos da pilha: ==============\n",
                      kRelatorioMaximo);
        GravaLinhaErro(linha);
        // From the oldest towards newer ones, stopping before blocks already listed.
        BlocoMemoria* c = estado.cabeca->prev;
        for (int32_t n = 0; n < kRelatorioMaximo; ++n) {
            LinhaRelatorio(c);
            if (c == primeiroNaoListado) break;
            c = c->prev;
        }
    }
    std::snprintf(linha, sizeof linha,
                  "==============  Total de %d objetos n\xE3o destuidos  ==============\n", total);
    GravaLinhaErro(linha);
}

void MemoriaFinaliza() {
    if (!estado.heap) return;
    // The lock leaves the shared state before the report, so any SemaforoEscopo opened from here
    // on gets NULL and does nothing.
    void* trava = estado.trava;
    estado.trava = nullptr;
    MemoriaRelatorioVazamentos();
    // Whatever is still live goes with the heap.
    while (estado.cabeca) {
        BlocoMemoria* b = estado.cabeca;
        // Unlinking reads the block's own links, so it must come before the release.
        Desliga(b);
        plat::HeapLibera(estado.heap, b);
    }
    if (trava) {
        // The lock's memory lies in this heap, so it is destroyed before the heap is.
        plat::TravaDestroi(trava);
        plat::HeapLibera(estado.heap, trava);
    }
    plat::HeapDestroi(estado.heap);
    estado.heap = nullptr;
    // The set comes from new, not from the tracked heap, and needs its own delete. With heap and
    // set back to null, a later allocation can start afresh.
    delete estado.vivos;
    estado.vivos = nullptr;
}

int32_t MemoriaBlocosVivos() {
    SemaforoEscopo trava(estado.trava);
    return estado.quantidade;
}
