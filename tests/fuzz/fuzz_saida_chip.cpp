// The chip card's outputs on arbitrary text: what the GoOnChip and FinishChip readers accept
// lies inside the output and inside the chip data.
#include "devices/TratamentoChip.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    // The device writes a text: the readers get its length up to the NUL.
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    tamanho = std::strlen(texto.c_str());
    const int32_t n = static_cast<int32_t>(tamanho);
    DadosChipPinPad d;
    if (LeSaidaGoOnChip(texto.c_str(), n, d)) {
        const std::size_t emv = std::strlen(d.emv);
        if (emv % 2 != 0 || 45 + emv > tamanho || emv >= sizeof d.emv) std::abort();
        if (std::strlen(d.blocoSenha) > 16 || std::strlen(d.ksn) > 20) std::abort();
    }
    SaidaFinish o;
    if (LeSaidaFinish(texto.c_str(), n, o)) {
        const char* fim = texto.c_str() + tamanho;
        if (o.emv + o.caracteresEmv > fim || o.scripts + o.caracteresScripts > fim) std::abort();
        if (o.caracteresEmv < 0 || o.caracteresScripts < 0 || o.decisao < 0 || o.decisao > 9)
            std::abort();
    }
    return 0;
}
