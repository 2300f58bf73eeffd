// The Venezuelan readers of arbitrary replies and greetings: the display text, the 'Z' data
// and the limit stay within their bounds, nothing is read past the reply; a greeting of any
// bytes prints a ticket that fits its buffer.
#include "messages/EnviaRecebeNavro.h"
#include "networks/venezuela.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > kTamanhoRespostaNavro) return 0;
    if (AlocaRespostaNavro() != 0 || !RespostaNavro()) return 0;
    std::memcpy(RespostaNavro(), dados, tamanho);
    const int32_t n = static_cast<int32_t>(tamanho);
    const ResumoRespostaVenezuela r = LeRespostaVenezuela(n);
    if (r.display > 160 || r.z > 512 || r.limite < -1 || r.limite > 999 || r.recibo > 2 * n)
        std::abort();

    TrataSaudacaoVenezuela("TERM0001", "LOJA0001", dados, n);
    char ticket[256];
    const int32_t t = MontaTicketFalhaVenezuela(0, -1, 96, ticket, sizeof ticket);
    if (t < 0 || t >= static_cast<int32_t>(sizeof ticket) || ticket[t] != '\0') std::abort();
    return 0;
}
