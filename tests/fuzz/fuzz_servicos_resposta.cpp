// Service-record walks on arbitrary replies: the reply object, the index by code and the
// bounded copy never read past the reply, and every record they report lies inside it.
#include "foundation/FuncoesMemoria.h"
#include "foundation/Lista.h"
#include "messages/RespostaNavro.h"
#include "messages/TabelaServicosResposta.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1 || tamanho > 70000) return 0;
    // A copy of exactly the reply's size, so any over-read is caught.
    std::vector<uint8_t> resposta(dados + 1, dados + tamanho);
    const uint8_t codigo = dados[0];
    const int32_t n = static_cast<int32_t>(resposta.size());
    const uint8_t* inicio = resposta.data();
    const int32_t vivos = MemoriaBlocosVivos();

    hRespNavro r = RespostaNavroCria(inicio, n);
    if (r) {
        int64_t soma = 0;
        for (NoLista* no = r->servicos->cabeca; no; no = no->proximo)
            soma += static_cast<ServicoNavro*>(no->item)->tamanho;
        if (soma > n) std::abort();
        char* texto = RespostaNavroObtemServico(r, codigo, nullptr);
        if (texto) {
            char* item = RespostaNavroObtemChaveValor(texto, "A");
            MEMORIA_LIBERA(item);
        }
        MEMORIA_LIBERA(texto);
        Lista* lista = RespostaNavroListaServicos(r, codigo, nullptr);
        ListaDestroiLiberandoItens(lista);
        uint8_t buf[64];
        if (RespostaNavroCopiaServico(r, codigo, nullptr, 0, buf, sizeof buf) > 64) std::abort();
        RespostaNavroLibera(r);
    }

    PreencheTabelaServicos(inicio, n);
    for (int c = 0; c < 256; ++c)
        for (const EntradaServicoTabela* e = ObtemServicoTabela(static_cast<uint8_t>(c)); e;
             e = ObtemProximoServicoTabela(e)) {
            const bool dentro = e->dados >= inicio && e->dados + e->tamanho <= inicio + n;
            const bool barra = e->tamanho == 1 && e->dados[0] == '/';
            if (!dentro && !barra) std::abort();
        }
    LiberaTabelaServicos();

    uint8_t buf[32];
    CopiaServicoResposta(codigo, buf, sizeof buf, inicio, n);
    if (MemoriaBlocosVivos() != vivos) std::abort();
    return 0;
}
