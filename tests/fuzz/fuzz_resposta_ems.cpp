// The EMS exchange's reading of arbitrary replies: every kept record is cut to its buffer
// ('Z' 512, display 159, 'H' 85, 'X' 1024) and nothing is read past the reply.
#include "messages/EnviaRecebeNavro.h"
#include "networks/ems.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > kTamanhoRespostaNavro) return 0;
    if (AlocaRespostaNavro() != 0 || !RespostaNavro()) return 0;
    std::memcpy(RespostaNavro(), dados, tamanho);
    const int32_t n = static_cast<int32_t>(tamanho);
    const ResumoRespostaEMS r = LeRespostaEMS(n);
    if (r.z > 512 || r.display > 159 || r.h > 85 || r.x > 1024 || r.z > n || r.h > n ||
        r.display > n || r.x > n)
        std::abort();
    return 0;
}
