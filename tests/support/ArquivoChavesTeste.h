// A key file of three fixed keys, as the key-file tool writes it for the check value below
// (given to the library as [Seguranca] ValorVerificacaoArquivoChaves).
#pragma once
#include "security/ArquivoChaves.h"
#include "security/Des.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

// The hexadecimal form of the bytes in verificacao below; the two must change together.
inline constexpr char kVerificacaoArquivoChavesTeste[] = "0123456789ABCDEF";

inline std::string ArquivoChavesTeste() {
    // The seed is fixed and the mt19937 sequence is set by the standard, so the filler and the
    // first block are the same on every run.
    std::mt19937 gerador(25);
    std::string a(kTamanhoArquivoChaves, '\0');
    for (auto& c : a)
        c = static_cast<char>(gerador());
    const uint8_t base = 40;
    a[kPosicaoBaseArquivoChaves] = static_cast<char>(base);
    uint8_t blocos[5][8];
    for (auto& b : blocos[0])
        b = static_cast<uint8_t>(gerador());
    uint8_t k0[8];
    std::memcpy(k0, blocos[0], 8);
    // Only the copy is unscrambled; the file receives blocos[0] as generated.
    DesembaralhaArquivoChaves(k0, 8);
    const uint8_t verificacao[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    DesProcessaBloco(DES_CRIPTOGRAFA, verificacao, k0, blocos[1]);
    const uint8_t chaves[3][8] = {{1, 2, 3, 4, 5, 6, 7, 8},
                                  {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88},
                                  {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18}};
    // Each result feeds the next call, so the order matters: blocos[2] is needed for blocos[3],
    // and that one for blocos[4].
    DesProcessaBloco(DES_CRIPTOGRAFA, chaves[0], k0, blocos[2]);
    DesProcessaBloco(DES_CRIPTOGRAFA, chaves[1], blocos[2], blocos[3]);
    DesProcessaBloco(DES_CRIPTOGRAFA, chaves[2], blocos[3], blocos[4]);
    // Written last, over the random filler, at offsets counted from base.
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 8; ++i)
            a[base + kPosicoesArquivoChaves[j][i]] = static_cast<char>(blocos[j][i]);
    return a;
}
