// The fleet-fuel card's readers on arbitrary bytes: the card's data block (as "DPCHIP:" items
// and as the bare hex text) decoded with sale texts taken from the same input, the check of
// a credit line, the consultation's credit-line records, the PIN pad's offline-record
// answers and the prices-file lines. The decoded list never passes its 4096 characters.
#include "networks/nptc.h"
#include "networks/nptcdados.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 8192) return 0;
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const std::string semNul = texto.substr(0, texto.find('\0'));
    // Chip data, sale items and descriptors: three parts split by '|'.
    std::vector<std::string> partes{""};
    for (char c : semNul) {
        if (c == '|' && partes.size() < 4)
            partes.emplace_back();
        else
            partes.back() += c;
    }
    partes.resize(4);
    std::vector<char> saida(kTamanhoDadosNPTC, 'x');
    const std::string dpchip = "DPCHIP:07" + std::to_string(partes[0].size() % 1000) + partes[0];
    for (const std::string& chip : {partes[0], dpchip}) {
        const int32_t r =
            MontaDadosCartaoNPTC(chip.c_str(), partes[3].c_str(), partes[1].c_str(),
                                 partes[2].c_str(), "lc=3,vu.exp=2,q.exp=3,vt.exp=2", saida.data());
        if (std::memchr(saida.data(), '\0', saida.size()) == nullptr) std::abort();
        if (r == 0) {
            char tags[513] = {};
            MontaTagsGoOnChipNPTC(tags, sizeof tags, saida.data(), "terminal=T1,lc=3,kmhr1=123,");
            if (std::strlen(tags) >= sizeof tags) std::abort();
            char id[13];
            ValidaCIUNPTC(saida.data(), partes[1].c_str(), "2612", id);
            char ident[20];
            MontaIdentificacaoMotoristaNPTC(saida.data(), partes[1].c_str(), ident);
            ValidaPlacaNPTC(saida.data(), partes[2].c_str());
            ValidaKmHrNPTC(saida.data(), 12345);
        }
        VerificaLinhaCreditoCartaoNPTC(chip.c_str(), 3);
    }
    // A copy of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> bytes(dados, dados + tamanho);
    nptc::LeLinhasCredito(bytes.data(), static_cast<int32_t>(bytes.size()), 1, partes[0].c_str());
    if (nptc::QuantidadeLinhasCredito() > static_cast<int32_t>(tamanho / 42 + 1)) std::abort();
    nptc::EsvaziaLinhasCredito();
    char registro[1024];
    nptc::RegistroOffline(semNul.c_str(), registro, sizeof registro);
    char contador[5];
    nptc::ContadorOffline(registro, contador);
    char linha[512];
    int32_t id = 0;
    if (nptc::RegistroPrecos(semNul.c_str(), static_cast<int32_t>(tamanho % 10), linha,
                             sizeof linha, &id) >= static_cast<int32_t>(sizeof linha))
        std::abort();
    return 0;
}
