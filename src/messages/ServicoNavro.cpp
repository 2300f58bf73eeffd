/*
 * Parses the service records of a server reply in place and turns single records into heap copies
 * that the caller owns. LeRegistroServico does the bounds checking and yields a view into the
 * reply; ServicoNavroCria copies that view, so the record no longer depends on the reply buffer.
 * The tests and the copy-out work on this copy alone, until ServicoNavroLibera wipes and frees it.
 */
#include "messages/ServicoNavro.h"

#include "foundation/BytesLE.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/FuncoesString.h"

#include <cstring>

int32_t LeRegistroServico(const uint8_t* p, int32_t restantes, RegistroServicoBruto* r) {
    if (!p || !r) return -1;
    if (restantes < 1) return 0;
    if (restantes < 2) return -1;
    int32_t cabecalho;
    int32_t comprimento;
    r->codigo = p[1];
    // Only an upper-case 'X' selects the extended form. The fields are filled as the checks go on,
    // so after -1 the content of r is partial and must not be used.
    if (p[1] == kCodigoServicoEstendido) {
        if (restantes < 5) return -1;
        comprimento = LeU16LE(p + 2);
        r->codigoReal = p[4];
        r->estendido = 1;
        cabecalho = 5;
    } else {
        comprimento = p[0];
        r->codigoReal = p[1];
        r->estendido = 0;
        cabecalho = 2;
    }
    if (comprimento == 0) return -1;
    // The code byte counts in both the header and L, hence the - 1: an extended record with L = 3
    // takes 5 + 3 - 1 = 7 bytes, and 6 left make it malformed.
    if (cabecalho + comprimento - 1 > restantes) return -1;
    r->dados = p + cabecalho;
    r->tamanho = comprimento - 1;
    r->consumidos = cabecalho + comprimento - 1;
    return 1;
}

ServicoNavro* ServicoNavroCria(const uint8_t* p, int32_t restantes, int32_t* consumidos) {
    if (consumidos) *consumidos = 0;
    RegistroServicoBruto bruto;
    if (LeRegistroServico(p, restantes, &bruto) != 1) return nullptr;
    auto* s = static_cast<ServicoNavro*>(MEMORIA_ALOCA(sizeof(ServicoNavro)));
    if (!s) return nullptr;
    s->codigo = bruto.codigoReal;
    s->tamanho = static_cast<uint32_t>(bruto.tamanho);
    // The extra byte keeps the request above zero for a record without data, so a null result here
    // means that memory ran out.
    s->dados = static_cast<uint8_t*>(MEMORIA_ALOCA(static_cast<std::size_t>(bruto.tamanho) + 1));
    if (!s->dados) {
        MEMORIA_LIBERA(s);
        return nullptr;
    }
    if (bruto.tamanho > 0) std::memcpy(s->dados, bruto.dados, static_cast<std::size_t>(bruto.tamanho));
    if (consumidos) *consumidos = bruto.consumidos;
    return s;
}

ServicoNavro* ServicoNavroLibera(ServicoNavro* servico) {
    if (!servico) return nullptr;
    // Replies carry keys and card tables: their copies are wiped before release.
    if (servico->dados) ApagaBufferSeguro(servico->dados, servico->tamanho);
    MEMORIA_LIBERA(servico->dados);
    MEMORIA_LIBERA(servico);
    return nullptr;
}

int32_t ServicoNavroTestaCodigo(const ServicoNavro* servico, uint8_t codigo) {
    return servico && servico->codigo == codigo ? 1 : 0;
}

int32_t ServicoNavroTestaPrefixo(const ServicoNavro* servico, const void* prefixo,
                                 int32_t tamanhoPrefixo) {
    if (!servico) return 0;
    if (tamanhoPrefixo <= 0) return 1;
    if (!prefixo || servico->tamanho < static_cast<uint32_t>(tamanhoPrefixo)) return 0;
    return std::memcmp(servico->dados, prefixo, static_cast<std::size_t>(tamanhoPrefixo)) == 0;
}

int32_t ServicoNavroCopiaDados(const ServicoNavro* servico, void* buffer, int32_t tamanho) {
    if (!servico || !buffer || tamanho < 0) return 0;
    if (servico->tamanho > static_cast<uint32_t>(tamanho)) return 0;
    if (servico->tamanho > 0) std::memcpy(buffer, servico->dados, servico->tamanho);
    return static_cast<int32_t>(servico->tamanho);
}

int32_t ServicoNavroTamanho(const ServicoNavro* servico) {
    return servico ? static_cast<int32_t>(servico->tamanho) : 0;
}
