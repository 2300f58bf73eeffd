// The pharmacy replies on arbitrary bytes: the product, summary and outcome lists of the
// exchange of network 148, the Vidalink products and the FuncionalCard blocks hold only whole
// sub-records of the bytes given, can be handed to a host, and nothing stays allocated once they
// are freed.
#include "foundation/FuncoesMemoria.h"
#include "foundation/Lista.h"
#include "services/convenio.h"
#include "services/epharma.h"
#include "services/funcionalcard.h"
#include "services/operadoras.h"
#include "services/pbm.h"
#include "messages/ServicoNavro.h"
#include "services/vidalink.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    // A copy of exactly the reply's size, so any over-read is caught.
    std::vector<uint8_t> resposta(dados, dados + tamanho);
    const int32_t n = static_cast<int32_t>(resposta.size());
    // The collection directives of '5' records and the "029" texts belong to the engine's
    // own readers: they are turned into records the module passes over.
    {
        uint8_t* p = resposta.data();
        int32_t restantes = n;
        RegistroServicoBruto r{};
        while (LeRegistroServico(p, restantes, &r) == 1) {
            if (!r.estendido && r.codigo == '5') p[1] = '~';
            if (r.codigoReal == 'Q' && r.tamanho >= 3 && std::memcmp(r.dados, "029", 3) == 0)
                const_cast<uint8_t*>(r.dados)[0] = '1';
            p += r.consumidos;
            restantes -= r.consumidos;
        }
    }
    const int32_t vivos = MemoriaBlocosVivos();

    if (LeRespostaPbm(resposta.data(), n) != 0) std::abort();
    const int64_t autorizados = ListaObtemQuantidade(ListaRespostaPbm(0));
    const int64_t resumo = ListaObtemQuantidade(ListaRespostaPbm(1));
    // 57 bytes at least per product, 17 per summary line, 20 per outcome.
    if (autorizados * 57 > n || resumo * 17 > n) std::abort();
    int64_t textos = 0;
    Lista* situacao = ListaRespostaPbm(2);
    for (void* i = ListaObtemPrimeiro(situacao); i; i = ListaObtemProximo(situacao)) {
        textos += static_cast<int64_t>(std::strlen(static_cast<const char*>(i)));
    }
    if (textos > n) std::abort();
    EntregaProdutosAutorizadosPbm(nullptr);
    EntregaProdutosAutorizadosPbm("7");
    EntregaResumoProdutosPbm();
    ExibeSituacaoProdutosPbm(true, false);
    LiberaListasPbm();

    for (int32_t versao : {0, 3}) {
        const int32_t produtos = LeRespostaVidalink(resposta.data(), n, versao);
        if (produtos < 0 || produtos > 99 || produtos * (versao == 3 ? 67 : 57) > n) std::abort();
        EntregaResultadosVidalink(nullptr);
        EntregaResultadosVidalink("7");
    }
    // EPharma's product texts: records read only while whole.
    const std::string texto(resposta.begin(), resposta.end());
    EntregaProdutosEPharmaTexto(texto.c_str(), false);
    EntregaProdutosEPharmaTexto(texto.c_str(), true);
    // The agreements of a "Q" "024" record.
    if (CarregaConveniosTexto(texto.data(), n) != 0) std::abort();
    if (static_cast<int64_t>(QuantidadeConvenios()) * 56 > n) std::abort();
    FinalizaConvenios();
    // The operators' list and product texts.
    if (CarregaOperadorasTexto(texto.data(), n) != 0) std::abort();
    if (static_cast<int64_t>(QuantidadeOperadoras()) * 23 > n) std::abort();
    EntregaProdutosOperadoraTexto(texto.data(), n);
    FinalizaOperadoras();
    // FuncionalCard: a block loads whole or not at all.
    const int32_t r = LeProdutosFuncionalCard(resposta.data(), n);
    const int64_t produtos = ListaObtemQuantidade(ListaProdutosFuncionalCard());
    if ((r != 0 && r != -100) || produtos * 96 > n) std::abort();
    FinalizaFuncionalCard();
    if (MemoriaBlocosVivos() != vivos) std::abort();
    return 0;
}
