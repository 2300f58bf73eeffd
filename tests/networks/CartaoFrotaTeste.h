// The fleet-fuel card as the tests put it on the simulated PIN pad: its chip data block
// built from TLV elements, the card read at once by its stripe.
#pragma once
#include "support/PinPadSimulado.h"

#include <cstdio>
#include <string>

// A TLV element as hex: a two-byte tag, a short length.
inline std::string Tlv(const std::string& tag, const std::string& valorHex) {
    char n[4];
    std::snprintf(n, sizeof n, "%02X", static_cast<unsigned>(valorHex.size() / 2));
    return tag + n + valorHex;
}

// Credit line 3 of the consultation's "019T00" record: code, name, blank tail.
inline std::string LinhaCreditoFrota() {
    return "0003"
           "DIESEL S10          " +
           std::string(18, ' ');
}

// The next card read gives the fleet card with that chip data (field 340).
inline void InsereCartaoFrota(PinPadSimulado& sim, const std::string& campo340) {
    PinPadSimulado::Cartao cartao;
    cartao.tipo = 0;
    cartao.trilha2 = "6036000000000001=28121010000";
    cartao.pan = "6036000000000001";
    cartao.validade = "281231";
    cartao.servico = "101";
    cartao.campo340 = campo340;
    sim.Roteiro("PP_GetCard", "0");
    sim.SaidaCartao(PinPadSimulado::SaidaDe(cartao));
}
