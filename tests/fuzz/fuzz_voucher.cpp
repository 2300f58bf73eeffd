// The voucher readers on arbitrary replies: the supplier table (whole or nothing, at most
// 2048 characters, its records inside it), the product query's texts (at most 1024
// characters each) and the refused purchase's 'H' test; nothing is left allocated.
#include "foundation/FuncoesMemoria.h"
#include "networks/Voucher.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    std::vector<uint8_t> resposta(dados, dados + tamanho);
    const int32_t n = static_cast<int32_t>(resposta.size());
    const int32_t vivos = MemoriaBlocosVivos();

    char tabela[kTamanhoTabelaVoucher + 1];
    const int32_t t = LeTabelaRespostaVoucher(resposta.data(), n, tabela);
    if (t < -1 || t > kTamanhoTabelaVoucher ||
        (t >= 0 && std::strlen(tabela) != static_cast<size_t>(t)))
        std::abort();
    const int32_t q = QuantidadeFornecedoresVoucher(tabela, t > 0 ? t : 0);
    if (q > 99 || (q > 0 && kCabecalhoTabelaVoucher + kTamanhoFornecedorVoucher * q > t))
        std::abort();
    // The raw input as a table too.
    std::vector<char> bruto(resposta.begin(), resposta.end());
    const int32_t qb = QuantidadeFornecedoresVoucher(bruto.data(), n);
    if (qb > 0 && kCabecalhoTabelaVoucher + kTamanhoFornecedorVoucher * qb > n) std::abort();

    char produtos[kTamanhoTextoVoucher + 1], perguntas[kTamanhoTextoVoucher + 1];
    if (LeProdutosRespostaVoucher(resposta.data(), n, produtos, perguntas) == 0 &&
        (std::strlen(produtos) > kTamanhoTextoVoucher ||
         std::strlen(perguntas) > kTamanhoTextoVoucher))
        std::abort();
    TabelaDesatualizadaVoucher(resposta.data(), n);

    if (MemoriaBlocosVivos() != vivos) std::abort();
    return 0;
}
