// The Quintelar chain's store card: sales on the card (cash or store-credit plan), queries,
// cancellations, operations tied to an original fiscal coupon and the payment of the
// card's bills at the checkout. The card travels on networks 55 and 170 (the chain's own
// requests of service 25); the chain's other networks take the simpler requests whose first
// field is "190". The engine's credit sale and credit cancellation go on in this module's
// payment and cancellation steps when the card read belongs to network 55 or 170.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quintelar {

// The records the module's own exchanges read from a reply (each cut to its size).
struct RespostaQuintelar {
    std::string d, r3, s, h, q029, q026;
    bool temD = false, tem3 = false, temS = false, temH = false, tem029 = false, tem026 = false;
};
// Walks the reply of tamanho bytes at p (every record through the bounded record reader).
RespostaQuintelar LeResposta(const uint8_t* p, int32_t tamanho);

// The result fields one record gives, in order: record '3' of operation 9, record 'S' of
// operation 20, and record 'H' (its network in the two-character base-36 form, "%05d" in
// result 131; nothing when the record is short or the code is not valid).
using Resultados = std::vector<std::pair<int32_t, std::string>>;
Resultados ResultadosRegistro3(const std::string& r3);
Resultados ResultadosRegistroS(const std::string& s);
Resultados ResultadosRegistroH(const std::string& h);

} // namespace quintelar

void RegistraModuloQuintelar();
