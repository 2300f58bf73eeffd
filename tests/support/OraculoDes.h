// The OpenSSL oracle of the tests: a working key deciphered under a master key, a PIN block
// or a block of card data deciphered under the session key.
#pragma once
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace oraculo {

// The 8 bytes of a hex text deciphered (DES, or 3DES with a 16-byte key) as hex.
inline std::string Decifra(const std::string& hex, const uint8_t* chave, bool tdes) {
    DES_cblock entrada, saida;
    for (int i = 0; i < 8; ++i)
        entrada[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    DES_key_schedule k1, k2;
    DES_cblock c1, c2;
    std::memcpy(c1, chave, 8);
    std::memcpy(c2, chave + 8, 8);
    DES_set_key_unchecked(&c1, &k1);
    DES_set_key_unchecked(&c2, &k2);
    if (tdes)
        DES_ecb3_encrypt(&entrada, &saida, &k1, &k2, &k1, DES_DECRYPT);
    else
        DES_ecb_encrypt(&entrada, &saida, &k1, DES_DECRYPT);
    std::string s;
    char h[3];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(h, sizeof h, "%02X", saida[i]);
        s += h;
    }
    return s;
}

// The session key: the working key deciphered under the master key (DES).
inline void SessaoDes(const uint8_t* mestra, const uint8_t* wk, uint8_t* sessao) {
    DES_key_schedule k;
    DES_cblock c, e, s;
    std::memcpy(c, mestra, 8);
    DES_set_key_unchecked(&c, &k);
    std::memcpy(e, wk, 8);
    DES_ecb_encrypt(&e, &s, &k, DES_DECRYPT);
    std::memcpy(sessao, s, 8);
    std::memset(sessao + 8, 0, 8);
}

// The PIN field of an ISO 9564-1 format 0 block: deciphered, the account field removed.
inline std::string DecifraBloco(const std::string& blocoHex, const uint8_t* chaveSessao,
                                bool tdes, const std::string& conta) {
    const std::string claro = Decifra(blocoHex, chaveSessao, tdes);
    std::string digitos = conta.substr(0, conta.size() - 1);
    if (digitos.size() > 12) digitos = digitos.substr(digitos.size() - 12);
    digitos.insert(0, 16 - digitos.size(), '0');
    std::string campo;
    char h[3];
    for (int i = 0; i < 8; ++i) {
        const int a = std::stoi(claro.substr(2 * i, 2), nullptr, 16);
        const int p = std::stoi(digitos.substr(2 * i, 2), nullptr, 16);
        std::snprintf(h, sizeof h, "%02X", a ^ p);
        campo += h;
    }
    return campo;
}

} // namespace oraculo
