/*
 * Builds the sealed texts that tests store as card table and key. A body is first laid out as
 * bytes, then sealed with a SHA-256 and an MD5, encrypted with triple DES and written as
 * hexadecimal. Separate helpers cipher a card number under the key and turn a date into a number.
 */
#include "CartaoSeguroTeste.h"

#include "foundation/NumerosDatas.h"
#include "security/Des.h"
#include "security/Md5.h"
#include "security/Sha256.h"

#include <cstring>

namespace {

// The low byte goes first, whatever the byte order of the machine.
void PoeU16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void PoeTexto(std::vector<uint8_t>& v, const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(0);
}

std::string Hex(const std::vector<uint8_t>& v) {
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : v) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

} // namespace

std::vector<uint8_t> MontaCorpoTabelaTeste(const DefinicaoTabelaTeste& d) {
    std::vector<uint8_t> v;
    PoeU16(v, d.versao); // 0x00 0x01 for 256
    PoeTexto(v, d.nome);
    v.push_back(d.flag);
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(d.validade >> (8 * i)));
    PoeU16(v, static_cast<uint16_t>(d.faixas.size()));
    for (const auto& f : d.faixas) {
        PoeTexto(v, f.faixas);
        PoeU16(v, static_cast<uint16_t>(f.acoes.size()));
        for (const auto& a : f.acoes) {
            PoeU16(v, a.codigo);
            PoeTexto(v, a.texto);
        }
    }
    return v;
}

// The key is preceded by its length because, unlike the texts, it may contain zero bytes.
std::vector<uint8_t> MontaCorpoChaveTeste(const std::vector<uint8_t>& chave, uint16_t versao) {
    std::vector<uint8_t> v;
    PoeU16(v, versao);
    PoeU16(v, static_cast<uint16_t>(chave.size()));
    v.insert(v.end(), chave.begin(), chave.end());
    return v;
}

std::string SelaTextoCartaoSeguro(const std::vector<uint8_t>& corpo, const SeloTeste& selo) {
    std::vector<uint8_t> b(16, 0);
    b.insert(b.end(), corpo.begin(), corpo.end());
    uint8_t sha[SHA256_TAMANHO_DIGEST];
    Sha256Calcula(b.data() + 16, b.size() - 16, sha);
    // Altered before the MD5 is taken, so the MD5 still matches and only the SHA-256 check can
    // fail.
    if (selo.shaErrado) sha[0] ^= 1;
    b.insert(b.end(), sha, sha + sizeof sha);
    b.insert(b.end(), selo.bytesExtras, 0);
    Md5Calcula(b.data() + 16, b.size() - 16, b.data());
    // Altered before the encryption key is derived from it, so the text still deciphers and the
    // fault shows only in the MD5 comparison.
    if (selo.md5Errado) b[3] ^= 0x40;
    uint8_t d[SHA256_TAMANHO_DIGEST];
    Sha256Calcula(b.data(), 16, d);
    // The three keys are bytes 4 to 27 of the digest of the MD5, which itself stays unencrypted at
    // the front.
    TdeaProcessaEcb(DES_CRIPTOGRAFA, b.data() + 16, b.size() - 16, d + 4, d + 12, d + 20,
                    b.data() + 16);
    return Hex(b);
}

std::string ConstroiTabelaCartaoSeguro(const DefinicaoTabelaTeste& d) {
    return SelaTextoCartaoSeguro(MontaCorpoTabelaTeste(d));
}

std::string ConstroiChaveCartaoSeguro(const std::vector<uint8_t>& chave) {
    return SelaTextoCartaoSeguro(MontaCorpoChaveTeste(chave));
}

std::string CifraNumeroCartaoSeguroTeste(const std::string& numero,
                                         const std::vector<uint8_t>& chave) {
    std::string t = numero;
    if (t.size() < 16) t.append(16 - t.size(), 'F');
    const bool impar = t.size() % 2 != 0;
    std::vector<uint8_t> b(t.size() / 2);
    auto nib = [](char c) -> uint8_t {
        return static_cast<uint8_t>(c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10);
    };
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(nib(t[2 * i]) << 4 | nib(t[2 * i + 1]));
    const uint8_t* k = chave.data();
    TdeaProcessaEcb(DES_CRIPTOGRAFA, b.data(), b.size(), k, k + 8, k + 16, b.data());
    // A tail shorter than a block is covered by encrypting the last 8 bytes again: with 18 digits,
    // or 9 bytes, that is bytes 1 to 8, seven of them already ciphered.
    if (b.size() % 8 != 0 && b.size() > 8)
        TdeaCriptografaBloco(b.data() + b.size() - 8, k, k + 8, k + 16, b.data() + b.size() - 8);
    std::string s = Hex(b);
    // An odd last digit has no pair to form a byte, so it follows in the clear.
    if (impar) s += t.back();
    return s;
}

uint32_t DataTeste(int32_t dias) {
    char s[9];
    SomaDiasData(nullptr, dias, s);
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v * 10 + static_cast<uint32_t>(s[i] - '0');
    return v;
}
