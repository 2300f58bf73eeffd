// The cryptogram into the reply's receipt lines, bounded by the reply's buffer.
#include "messages/FinalizacaoChip.h"
#include "messages/AuxiliarRespostas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace aux;

TEST(ExtraiArqc, TheCryptogramTakesThePlaceOfTheEmptyBracketsOrTheLineIsBlanked) {
    const std::string arqc = "1981E403650DBAA9";
    const Bytes resposta = Registro('H', B("00")) + Registro('I', B("ARQC:[] FIM")) +
                           Registro('I', B("ARQC: SEM")) + Registro('Z', B("CONF-1"));
    struct Caso {
        const char* nome;
        std::string criptograma;
        int32_t capacidade;
        std::string linha; // the first 'I' record after
    } casos[] = {
        {"cryptogram", arqc, 16384, "ARQC:" + arqc + " FIM"},
        {"no cryptogram", "", 16384, std::string(11, ' ')},
        {"the reply would pass its buffer", arqc, static_cast<int32_t>(resposta.size()) + 13,
         std::string(11, ' ')},
    };
    for (const auto& c : casos) {
        std::vector<uint8_t> r(resposta.begin(), resposta.end());
        r.resize(r.size() + 64, 0xEE);
        int32_t n = static_cast<int32_t>(resposta.size());
        ExtraiArqc(r.data(), &n, c.capacidade, c.criptograma.c_str());
        const int32_t cresce = c.linha.size() > 11 ? 14 : 0;
        EXPECT_EQ(n, static_cast<int32_t>(resposta.size()) + cresce) << c.nome;
        // 'H' record (4 bytes), then the 'I' record: its length byte and its text.
        EXPECT_EQ(r[4], 1 + c.linha.size()) << c.nome;
        EXPECT_EQ(std::string(r.begin() + 6, r.begin() + 6 + static_cast<long>(c.linha.size())),
                  c.linha)
            << c.nome;
        // The records after it moved along whole.
        const std::string resto(r.begin() + 6 + static_cast<long>(c.linha.size()), r.begin() + n);
        EXPECT_EQ(resto, std::string(resposta.begin() + 17, resposta.end())) << c.nome;
    }
}

} // namespace
