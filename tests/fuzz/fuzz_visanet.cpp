// The readers of network 125 on arbitrary bytes: the card table's load reply (the table cut
// at its size, at most 19 entries listed), the cancellation list (at most 20 entries), and
// the groups of the additional-field table (every record of a group inside the table), and
// the points-redemption consultation (a key of six characters at most).
#include "networks/VisanetInterno.h"
#include "session/PassoFluxo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

int32_t MontaMenuCartoesCancelamentoVisanet(PassoFluxo* passo);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    // A copy of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> bytes(dados, dados + tamanho);
    const int32_t n = static_cast<int32_t>(bytes.size());

    visanet::LeTabelaCartoesVisanet(bytes.data(), n);
    const int32_t entradas = visanet::EntradasTabelaVisanet();
    if (entradas > 19) std::abort();
    if (MontaMenuOutrosCieloVisanet(nullptr) > entradas) std::abort();

    visanet::LeCancelamentos(bytes.data(), n);
    if (MontaMenuCartoesCancelamentoVisanet(nullptr) > 20) std::abort();

    for (int32_t indice = 0; indice <= 20; ++indice) {
        int32_t inicio = 0;
        const int32_t campos = visanet::GrupoCamposAdicionais(bytes.data(), n, indice, &inicio);
        if (campos > 0 && (inicio < 0 || inicio + campos * 54 > n)) std::abort();
    }
    visanet::E().chaveResgate[0] = '\0';
    visanet::LeConsultaResgate(bytes.data(), n);
    if (std::strlen(visanet::E().chaveResgate) > 6) std::abort();
    return 0;
}
