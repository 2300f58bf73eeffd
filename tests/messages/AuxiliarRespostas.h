// Service records of replies and the opening reply of a server, for the connection and
// exchange tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace aux {

using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// [L][code][data], L counting the code.
inline Bytes Registro(uint8_t codigo, const Bytes& dados) {
    Bytes r{static_cast<uint8_t>(dados.size() + 1), codigo};
    return r + dados;
}

// [0]['X'][L low][L high][real code][data].
inline Bytes RegistroX(uint8_t real, const Bytes& dados) {
    const std::size_t l = dados.size() + 1;
    Bytes r{0, 'X', static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), real};
    return r + dados;
}

// Configuration record 'C' of 81 bytes: option bytes 8, 9 and 11, the date at 20 (YYYYMMDD)
// and the reply time-out at 72.
inline Bytes RegistroConfiguracao(uint16_t tempo, uint8_t b8 = 1, uint8_t b9 = 1,
                                  uint8_t b11 = 0x11, const char* data = "20261227") {
    Bytes c(81, 0);
    c[8] = b8;
    c[9] = b9;
    c[11] = b11;
    std::memcpy(c.data() + 20, data, 8);
    c[72] = static_cast<uint8_t>(tempo);
    c[73] = static_cast<uint8_t>(tempo >> 8);
    return Registro('C', c);
}

// The 'H' record of an approval: code, date, time, NSU, host texts, authorisation.
inline std::string RegistroHAprovacao() {
    return "00" "1227" "101500" "123456789" "ABCDEFGHIJKLMNO" "654321" + std::string(19, ' ') +
           "REF0000000000001" "AUT123" "15";
}

// An approval with its confirmation data "CONF-1" and both receipt copies.
inline Bytes RegistrosAprovacao() {
    return Registro('Z', B("CONF-1")) + Registro('H', B(RegistroHAprovacao())) +
           Registro('I', B("VIA CLIENTE")) + Registro('/', {}) + Registro('I', B("VIA LOJA"));
}

// The NUL-separated fields of a request's data (after the 30-byte header).
inline std::vector<std::string> Campos(const Bytes& quadro) {
    std::vector<std::string> campos;
    if (quadro.size() < 30) return campos;
    std::string atual;
    for (std::size_t i = 30; i < quadro.size(); ++i) {
        if (quadro[i] == 0) {
            campos.push_back(atual);
            atual.clear();
        } else {
            atual.push_back(static_cast<char>(quadro[i]));
        }
    }
    if (!atual.empty()) campos.push_back(atual);
    return campos;
}

} // namespace aux
