// The service-49 plan list on arbitrary replies: only entries that lie whole inside the first
// 'X' record are kept, each with a 4-digit code and a name of at most 40 characters; every
// plan can be listed and chosen, and nothing is left allocated once the list is freed.
#include "engine/PassosPagamento.h"
#include "foundation/FuncoesMemoria.h"
#include "foundation/Lista.h"
#include "session/PassoFluxo.h"
#include "session/RegistroProduto.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    // A copy of exactly the reply's size, so any over-read is caught.
    std::vector<uint8_t> resposta(dados, dados + tamanho);
    const int32_t n = static_cast<int32_t>(resposta.size());
    const int32_t vivos = MemoriaBlocosVivos();

    if (TrataRespostaServico49(resposta.data(), n) != 0) std::abort();
    Lista* lista = ListaPlanosServico49();
    const int32_t planos = lista ? ListaObtemQuantidade(lista) : 0;
    // 49 bytes per whole entry after the record's 25 bytes of head.
    if (planos > 99 || (planos > 0 && 25 + 49 * static_cast<int64_t>(planos) > n)) std::abort();
    if (planos > 0 && *HabilitacaoServico49() != 1) std::abort();
    for (int32_t i = 0; i < planos; ++i) {
        const auto* p = static_cast<const RegistroProduto*>(ListaObtemPosicao(lista, i));
        if (p->nSeq < 0 || p->nSeq > 9999) std::abort();
        if (!p->identificador || std::strlen(p->identificador) > 40) std::abort();
    }
    if (GeraOpcoesServico49(nullptr) != planos) std::abort();
    for (int32_t i = 1; i <= planos; ++i)
        if (DefineOpcaoServico49(i, nullptr) != RET_PROXIMO) std::abort();

    LiberaPassosPagamento();
    if (MemoriaBlocosVivos() != vivos) std::abort();
    return 0;
}
