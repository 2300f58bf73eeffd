/*
 * Indexes the service records of a reply by code byte, with repeated codes chained in reply order.
 * Entries point into the reply instead of copying it, so the reply must outlive the table; filling
 * it again releases the previous index first. CopiaServicoResposta bypasses the table and walks
 * the reply directly, matching the real code.
 */
#include "messages/TabelaServicosResposta.h"

#include "foundation/FuncoesMemoria.h"
#include "messages/ServicoNavro.h"

#include <array>
#include <cstring>

namespace {

struct EstadoTabela {
    std::array<EntradaServicoTabela, 256> slots{};
    std::array<uint8_t, 256> ocupado{};
};
EstadoTabela tabela;

constexpr uint8_t kBarra[] = "/";

} // namespace

int32_t InsereServicoTabela(uint8_t codigo, const void* dados, uint16_t tamanho) {
    EntradaServicoTabela* slot = &tabela.slots[codigo];
    // The first record of a code uses the fixed slot; only repeats are allocated.
    if (!tabela.ocupado[codigo]) {
        *slot = {tamanho, static_cast<const uint8_t*>(dados), nullptr};
        tabela.ocupado[codigo] = 1;
        return 0;
    }
    auto* nova = static_cast<EntradaServicoTabela*>(MEMORIA_ALOCA(sizeof(EntradaServicoTabela)));
    if (!nova) return -1;
    *nova = {tamanho, static_cast<const uint8_t*>(dados), nullptr};
    while (slot->proximo)
        slot = slot->proximo;
    slot->proximo = nova;
    return 0;
}

int32_t PreencheTabelaServicos(const void* resposta, int32_t tamanho) {
    LiberaTabelaServicos();
    if (!resposta) return 0;
    const auto* p = static_cast<const uint8_t*>(resposta);
    int32_t posicao = 0;
    int32_t indexados = 0;
    RegistroServicoBruto r;
    while (LeRegistroServico(p + posicao, tamanho - posicao, &r) == 1) {
        int32_t ok;
        // Extended records share the key 'X', whatever their real code. Their data start one byte
        // earlier, at the real code, so the entry has L bytes, which fits 16 bits. A '/' record is
        // filed under 'I' with a constant "/" as its data.
        if (r.estendido)
            ok = InsereServicoTabela(kCodigoServicoEstendido, r.dados - 1,
                                     static_cast<uint16_t>(r.tamanho + 1));
        else if (r.codigo == '/')
            ok = InsereServicoTabela('I', kBarra, 1);
        else
            ok = InsereServicoTabela(r.codigo, r.dados, static_cast<uint16_t>(r.tamanho));
        // When memory runs out, the entries made so far stay usable and are counted.
        if (ok != 0) break;
        ++indexados;
        posicao += r.consumidos;
    }
    return indexados;
}

const EntradaServicoTabela* ObtemServicoTabela(uint8_t codigo) {
    // A first entry without data is reported as absent.
    if (!tabela.ocupado[codigo] || tabela.slots[codigo].tamanho == 0) return nullptr;
    return &tabela.slots[codigo];
}

const EntradaServicoTabela* ObtemProximoServicoTabela(const EntradaServicoTabela* entrada) {
    return entrada ? entrada->proximo : nullptr;
}

void LiberaTabelaServicos() {
    for (auto& slot : tabela.slots) {
        // Only chained entries are on the heap; the slot itself is just reset.
        EntradaServicoTabela* e = slot.proximo;
        while (e) {
            EntradaServicoTabela* seguinte = e->proximo;
            MEMORIA_LIBERA(e);
            e = seguinte;
        }
        slot = {};
    }
    tabela.ocupado.fill(0);
}

int32_t CopiaServicoResposta(uint8_t codigo, void* buffer, int32_t tamanhoBuffer,
                             const void* resposta, int32_t tamanho) {
    if (!resposta || !buffer) return 0;
    const auto* p = static_cast<const uint8_t*>(resposta);
    int32_t posicao = 0;
    RegistroServicoBruto r;
    while (LeRegistroServico(p + posicao, tamanho - posicao, &r) == 1) {
        if (r.codigoReal == codigo) {
            // Too small a buffer gives 0, the same as a code not found.
            if (r.tamanho > tamanhoBuffer) return 0;
            if (r.tamanho > 0) std::memcpy(buffer, r.dados, static_cast<std::size_t>(r.tamanho));
            return 1;
        }
        posicao += r.consumidos;
    }
    return 0;
}
