// The cheque consultations' reading of arbitrary replies: every kept record is cut to its
// buffer ('H' 85, 'K' 63, 'Z' 512, 'S' 45) and nothing is read past the reply; the bureau
// registers and the field descriptors of arbitrary text are walked without reading past it;
// the card consultation a module runs with its own request (the cheque BIN query, InfoCard)
// keeps its records within the consultation's buffers.
#include "messages/ConsultaCartao.h"
#include "messages/EnviaRecebeNavro.h"
#include "services/Cheque.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > kTamanhoRespostaNavro) return 0;
    if (AlocaRespostaNavro() != 0 || !RespostaNavro()) return 0;
    std::memcpy(RespostaNavro(), dados, tamanho);
    const int32_t n = static_cast<int32_t>(tamanho);
    const ResumoRespostaCheque r = LeRespostaConsultaCheque(n);
    if (r.h > 85 || r.k > 63 || r.z > 512 || r.s > 45 || r.x > n || r.registros > n) std::abort();

    LeConsultaCartaoModulo(n);
    const EstadoConsultaCartao& consulta = ConsultaCartaoAtual();
    if (consulta.tamanhoRegistro1 < 0 || consulta.tamanhoRegistro1 > 43 ||
        std::strlen(consulta.registro1) > 43)
        std::abort();

    const std::vector<char> copia(dados, dados + tamanho);
    const int32_t registros = ContaRegistrosConsultaCheque(copia.data(), n);
    if (registros > n / 2 + 1) std::abort();
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    const int32_t descritores = ContaDescritoresCampoCheque(texto.c_str());
    if (descritores > n) std::abort();
    return 0;
}
