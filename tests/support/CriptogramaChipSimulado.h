// The card key shared by the simulated chip card and the simulated issuer, and the two
// cryptograms they compute with it: the card's over the amounts, the issuer's answer over
// the card's cryptogram and the response code.
#pragma once
#include "security/Des.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace chipsim {

inline const uint8_t* ChaveCartao() {
    static const uint8_t k[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                  0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
    return k;
}

inline std::string Hex(const uint8_t* d, std::size_t n) {
    std::string s;
    char b[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", d[i]);
        s += b;
    }
    return s;
}

inline void Bytes(const std::string& hex, uint8_t* saida, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        unsigned v = 0;
        if (2 * i + 1 < hex.size()) std::sscanf(hex.substr(2 * i, 2).c_str(), "%2x", &v);
        saida[i] = static_cast<uint8_t>(v);
    }
}

// Two-block CBC 3DES over the 12 BCD bytes of the amounts (12 digits each).
inline std::string Arqc(const std::string& valor12, const std::string& saque12) {
    uint8_t d[16] = {};
    Bytes(valor12 + saque12 + "80000000", d, 16);
    const uint8_t* k = ChaveCartao();
    uint8_t c[8], b[8];
    TdeaCriptografaBloco(d, k, k + 8, k, c);
    for (int i = 0; i < 8; ++i) b[i] = c[i] ^ d[8 + i];
    TdeaCriptografaBloco(b, k, k + 8, k, c);
    return Hex(c, 8);
}

// The issuer's answer: 3DES of the cryptogram with the response code's two bytes XORed in.
inline std::string Arpc(const std::string& arqc, const std::string& arc) {
    uint8_t d[8] = {};
    Bytes(arqc, d, 8);
    d[0] ^= static_cast<uint8_t>(arc.size() > 0 ? arc[0] : 0);
    d[1] ^= static_cast<uint8_t>(arc.size() > 1 ? arc[1] : 0);
    const uint8_t* k = ChaveCartao();
    uint8_t c[8];
    TdeaCriptografaBloco(d, k, k + 8, k, c);
    return Hex(c, 8);
}

} // namespace chipsim
