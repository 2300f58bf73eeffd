// A top-up value-table download block on arbitrary data: the decoder reads only the bytes
// given, keeps the table index counting up from where it was, never writes a "1F" list
// beyond what its reader takes back, and reports the last block only for a '1' flag.
#include "services/RecargaCelular.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    // A copy of exactly the block's size, so any over-read is caught.
    std::vector<char> bloco(dados, dados + tamanho);
    char versao[9] = {};
    int32_t operadora = 0, tabela = 0, indice = 3;
    std::string entradas;
    const int32_t r =
        DecodificaBlocoTabelaRecarga(bloco.data(), static_cast<int32_t>(tamanho), 0, 100, versao,
                                     &operadora, &tabela, &indice, &entradas);
    if (tamanho < 9) {
        if (r != -100) std::abort();
        return 0;
    }
    if (r != (bloco[8] == '1' ? 1 : 0)) std::abort();
    if (indice < 3 || entradas.size() > 4097) std::abort();
    if (operadora < 0 || operadora > 999 || tabela < 0 || tabela > 99999) std::abort();
    return 0;
}
