// The SmartNet readers on arbitrary bytes: the reader's byte stream gathered into frames
// (never past the caller's capacity, the CRC checked), the device answer masked and read,
// the server block's time-out and status query, and the server reply's operator text.
#include "foundation/NumerosDatas.h"
#include "networks/smartnet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 2 || tamanho > 8192) return 0;
    const int32_t capacidade = 1 + (dados[0] | (dados[1] << 8)) % (kTamanhoMaximoSmartNet + 2);
    // A copy of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> bytes(dados + 2, dados + tamanho);
    const int32_t n = static_cast<int32_t>(bytes.size());

    QuadroSmartNet quadro(capacidade);
    for (uint8_t b : bytes) {
        const QuadroSmartNet::Estado e = quadro.Acrescenta(b);
        if (e == QuadroSmartNet::Estado::Completo) {
            const int32_t m = quadro.TamanhoDados();
            if (m < 0 || m + 1 > capacidade || m > kTamanhoMaximoSmartNet) std::abort();
            const uint8_t* d = quadro.Dados();
            const uint16_t crc = CalculaCrc16(d, m);
            if (d[m] != 0x03 || d[m + 1] != (crc & 0xFF) || d[m + 2] != (crc >> 8)) std::abort();
        }
        if (e != QuadroSmartNet::Estado::Incompleto) quadro.Reinicia();
    }

    std::vector<uint8_t> resposta(bytes);
    const int32_t codigo = LeRespostaDispositivoSmartNet(resposta.data(), n);
    if (codigo != -4 && (codigo < 0 || codigo > 99 || n < kTamanhoRespostaValidaSmartNet))
        std::abort();
    // Only the card area changes, and only to '*'.
    for (int32_t i = 0; i < n; ++i)
        if (resposta[i] != bytes[i] && (i < 110 || i > 122 || resposta[i] != '*')) std::abort();

    const int32_t t = TempoEsperaSmartNet(bytes.data(), n);
    if (t < 5 || t > 999 + 333) std::abort();
    char consulta[64];
    const int32_t c = MontaConsultaStatusSmartNet(bytes.data(), n, consulta, sizeof consulta);
    if (c < 4 || c > 33 || consulta[c] != 0) std::abort();
    IdentificadorConfereSmartNet(bytes.data(), n, resposta.data(), n);
    char texto[17];
    TextoRespostaServidorSmartNet(bytes.data(), n, texto);
    if (std::strlen(texto) > 16) std::abort();
    return 0;
}
