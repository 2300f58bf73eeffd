// Hex texts and random bytes for the security tests.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Reads digits in pairs and drops an odd last one: "ABC" gives only 0xAB. Characters are not
// checked, so pass hex digits only.
inline std::vector<uint8_t> DeHex(const std::string& hex) {
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
        return static_cast<uint8_t>(c - 'A' + 10);
    };
    std::vector<uint8_t> v;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        v.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return v;
}

// Uppercase, because CifraEsperada's result is compared with the library's text character by
// character.
inline std::string ParaHex(const uint8_t* p, std::size_t n) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::vector<uint8_t> BytesAleatorios(std::mt19937& gerador, std::size_t n) {
    // Drawn as int because the standard distribution is not defined for 8-bit types.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(byte(gerador));
    return v;
}
