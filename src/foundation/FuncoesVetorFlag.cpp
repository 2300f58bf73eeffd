/*
 * Holds a sparse array of bits, indexed from 0, that read as a default value until written. An
 * index splits into a page number and a bit within the page; a hash map turns the page number into
 * a slot of one contiguous storage block. A page gets its slot on the first write to it, while
 * reads of a page without one return the default and allocate nothing. A separate bitmap records
 * the slots in use, and the lowest and highest indexes written limit the work of copying between
 * vectors.
 */
#include "foundation/FuncoesVetorFlag.h"

#include "foundation/FuncoesMemoria.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

const char* const kTipoVetorFlag = "VetorFlag";
constexpr int32_t kBitsPaginaPadrao = 128;
constexpr int32_t kBaldesMapaPaginas = 10;
// Storage is counted in bits by an i32.
constexpr int64_t kBytesArmazenamentoMaximo = std::numeric_limits<int32_t>::max() / 8;

int32_t BytesPagina(const VetorFlag* vf) {
    return vf->tamanhoPagina / 8;
}

uint8_t Preenchimento(const VetorFlag* vf) {
    return vf->padrao ? 0xFF : 0x00;
}

// Slot number (1-based) of a page, 0 when the page has none.
int32_t SlotDaPagina(const VetorFlag* vf, int32_t pagina) {
    // The map keeps the slot number as a byte copy made by VetorFlagDefine, so it is read back
    // with memcpy.
    const void* valor = VetorObtem(vf->mapaPaginas, pagina);
    if (!valor) return 0;
    int32_t slot = 0;
    std::memcpy(&slot, valor, sizeof slot);
    return slot;
}

// With 128-bit pages, slot 3 and bit 10 give byte 2 * 16 + 1 = 33. The pointer holds only until
// the storage next grows, since growing may move the block.
uint8_t* ByteDoBit(const VetorFlag* vf, int32_t slot, int32_t bit) {
    return vf->armazenamento + static_cast<int64_t>(slot - 1) * BytesPagina(vf) + bit / 8;
}

// Storage holding at least the given slot, new pages filled with the default.
bool GaranteArmazenamento(VetorFlag* vf, int32_t slot) {
    int64_t necessario = static_cast<int64_t>(slot) * BytesPagina(vf);
    if (necessario <= vf->bytesArmazenamento) return true;
    if (necessario > kBytesArmazenamentoMaximo) return false;
    auto* novo = static_cast<uint8_t*>(
        MEMORIA_REALOCA(vf->armazenamento, static_cast<std::size_t>(necessario)));
    if (!novo) return false;
    // Only the bytes past the old end are filled, so existing pages keep their bits and a fresh
    // slot reads as the default.
    std::memset(novo + vf->bytesArmazenamento, Preenchimento(vf),
                static_cast<std::size_t>(necessario - vf->bytesArmazenamento));
    vf->armazenamento = novo;
    vf->bytesArmazenamento = static_cast<int32_t>(necessario);
    vf->totalBits = vf->bytesArmazenamento * 8;
    return true;
}

// Also takes a partly built object, as VetorFlagCria calls it when one of its allocations fails.
void LiberaPartes(VetorFlag* vf) {
    if (vf->mapaPaginas) VetorDestroi(vf->mapaPaginas);
    if (vf->armazenamento) MEMORIA_LIBERA(vf->armazenamento);
    if (vf->mapaSlots) MEMORIA_LIBERA(vf->mapaSlots);
    MEMORIA_LIBERA(vf);
}

} // namespace

VetorFlag* VetorFlagCria(int32_t padrao, int32_t bitsPagina) {
    int64_t bits = bitsPagina > 0 ? bitsPagina : kBitsPaginaPadrao;
    // Rounds up to whole bytes, so 100 bits become 104; the 64-bit type keeps the addition from
    // overflowing.
    bits = (bits + 7) / 8 * 8;
    if (bits / 8 > kBytesArmazenamentoMaximo) return nullptr;
    auto* vf = static_cast<VetorFlag*>(
        MemoriaAloca(sizeof(VetorFlag), &kTipoVetorFlag, __FILE_NAME__, __LINE__));
    if (!vf) return nullptr;
    vf->tamanhoPagina = static_cast<int32_t>(bits);
    vf->padrao = padrao != 0;
    // The range starts inverted (menor above maior), which marks that nothing was written; the
    // first write sets both ends to its index.
    vf->menor = std::numeric_limits<int32_t>::max();
    vf->maior = std::numeric_limits<int32_t>::min() + 1;
    vf->armazenamento = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<std::size_t>(bits / 8)));
    vf->mapaSlots = static_cast<uint8_t*>(MEMORIA_ALOCA(1));
    vf->mapaPaginas = VetorCria(kBaldesMapaPaginas);
    if (!vf->armazenamento || !vf->mapaSlots || !vf->mapaPaginas) {
        LiberaPartes(vf);
        return nullptr;
    }
    // Storage for slot 1 exists from the start, though the slot map still shows it free.
    vf->bytesArmazenamento = BytesPagina(vf);
    vf->totalBits = vf->tamanhoPagina;
    vf->bytesMapaSlots = 1;
    std::memset(vf->armazenamento, Preenchimento(vf),
                static_cast<std::size_t>(vf->bytesArmazenamento));
    return vf;
}

int32_t VetorFlagDestroi(VetorFlag* vf) {
    if (!vf) return -1;
    LiberaPartes(vf);
    return 0;
}

int32_t VetorFlagPreenche(VetorFlag* vf, int32_t valor) {
    if (!vf) return -1;
    // Pages without a slot follow the new default and stored pages are overwritten, so every index
    // now reads the same. Pages keep their slots, and the written range stays as it was.
    vf->padrao = valor != 0;
    std::memset(vf->armazenamento, Preenchimento(vf),
                static_cast<std::size_t>(vf->bytesArmazenamento));
    return 0;
}

int32_t VetorFlagAlocaPagina(VetorFlag* vf) {
    if (!vf) return -1;
    int32_t posicao = -1;
    for (int32_t i = 0; i < vf->bytesMapaSlots && posicao < 0; ++i)
        for (int32_t b = 0; b < 8; ++b)
            if (!(vf->mapaSlots[i] & (1u << b))) {
                // The lowest free slot is taken, which keeps the storage short.
                posicao = i * 8 + b;
                break;
            }
    if (posicao < 0) {
        // Every slot in use: one more byte of slot map, its first bit for this page.
        if (static_cast<int64_t>(vf->bytesMapaSlots) * 8 >= std::numeric_limits<int32_t>::max())
            return -1;
        auto* mapa = static_cast<uint8_t*>(
            MEMORIA_REALOCA(vf->mapaSlots, static_cast<std::size_t>(vf->bytesMapaSlots) + 1));
        if (!mapa) return -1;
        mapa[vf->bytesMapaSlots] = 0;
        vf->mapaSlots = mapa;
        // Uses the byte count before it is raised: with one full byte the position is 8, hence
        // slot 9.
        posicao = vf->bytesMapaSlots * 8;
        ++vf->bytesMapaSlots;
    }
    int32_t slot = posicao + 1;
    if (!GaranteArmazenamento(vf, slot)) return -1;
    // Marked only once the storage is there, so a failed growth leaves the slot free.
    vf->mapaSlots[posicao / 8] |= static_cast<uint8_t>(1u << (posicao % 8));
    return slot;
}

int32_t VetorFlagDefine(VetorFlag* vf, int32_t n, int32_t valor) {
    if (!vf || n < 0) return -1;
    // With 128-bit pages, index 300 is bit 44 of page 2.
    int32_t pagina = n / vf->tamanhoPagina;
    int32_t bit = n % vf->tamanhoPagina;
    int32_t slot = SlotDaPagina(vf, pagina);
    if (!slot) {
        slot = VetorFlagAlocaPagina(vf);
        if (slot < 0) return -1;
        if (VetorDefine(vf->mapaPaginas, pagina, &slot, sizeof slot, 1) != 0) {
            // Without a map entry nothing could find this slot again, so it is given back. Its
            // bytes still hold the default because no bit was written yet.
            int32_t posicao = slot - 1;
            vf->mapaSlots[posicao / 8] &= static_cast<uint8_t>(~(1u << (posicao % 8)));
            return -1;
        }
    }
    uint8_t* byte = ByteDoBit(vf, slot, bit);
    uint8_t mascara = static_cast<uint8_t>(1u << (bit % 8));
    if (valor)
        *byte |= mascara;
    else
        *byte &= static_cast<uint8_t>(~mascara);
    // The range widens even when the value written equals the default, and it never shrinks.
    vf->menor = std::min(vf->menor, n);
    vf->maior = std::max(vf->maior, n);
    return 0;
}

int32_t VetorFlagObtem(const VetorFlag* vf, int32_t n) {
    if (!vf) return 0;
    if (n < 0) return vf->padrao;
    int32_t slot = SlotDaPagina(vf, n / vf->tamanhoPagina);
    if (!slot) return vf->padrao;
    int32_t bit = n % vf->tamanhoPagina;
    return (*ByteDoBit(vf, slot, bit) >> (bit % 8)) & 1;
}

int32_t VetorFlagCopiaDiferentes(VetorFlag* dst, const VetorFlag* src) {
    if (!dst || !src) return -1;
    if (src->menor > src->maior) return 0;
    // Only pages that have a slot can hold a bit other than the default: walk the page
    // map instead of every index of the range.
    const Vetor* mapa = src->mapaPaginas;
    for (int32_t i = 0; i < mapa->quantidadeBaldes; ++i)
        for (const EntradaVetor* e = mapa->baldes[i]; e; e = e->proximo) {
            // With 128-bit pages, page 2 covers 256 to 383; if the written range is 300 to 310,
            // only those indexes are visited. 64 bits are needed because the end of the last page
            // can pass the int32 maximum.
            int64_t inicio = static_cast<int64_t>(e->chave) * src->tamanhoPagina;
            int64_t primeiro = std::max<int64_t>(inicio, src->menor);
            int64_t ultimo = std::min<int64_t>(inicio + src->tamanhoPagina - 1, src->maior);
            for (int64_t n = primeiro; n <= ultimo; ++n) {
                int32_t valor = VetorFlagObtem(src, static_cast<int32_t>(n));
                // Bits equal to the source's default are skipped, so dst keeps its own value
                // there. A failed write stops the copy with the earlier bits already set in dst.
                if (valor != src->padrao &&
                    VetorFlagDefine(dst, static_cast<int32_t>(n), valor) != 0)
                    return -1;
            }
        }
    return 0;
}
