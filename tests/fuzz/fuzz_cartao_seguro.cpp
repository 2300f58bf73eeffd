// Secure card table and key texts on arbitrary text: the loads never read past the text or
// the context, and a table that loads can be applied to a card and its outputs delivered.
#include "security/CartaoSeguro.h"

#include "security/Des.h"
#include "security/Md5.h"
#include "security/Sha256.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the server does to a body (the bytes after the 16-byte header, digest excluded):
// digest, MD5 header, TDEA under the header's SHA-256, hex. Lets the fuzzer reach the
// structure walk and the actions, which random text never gets past the MD5 check.
std::string Sela(const uint8_t* corpo, size_t n) {
    std::vector<uint8_t> b(16, 0);
    b.insert(b.end(), corpo, corpo + n);
    uint8_t d[32];
    Sha256Calcula(b.data() + 16, b.size() - 16, d);
    b.insert(b.end(), d, d + 32);
    Md5Calcula(b.data() + 16, b.size() - 16, b.data());
    Sha256Calcula(b.data(), 16, d);
    TdeaProcessaEcb(DES_CRIPTOGRAFA, b.data() + 16, b.size() - 16, d + 4, d + 12, d + 20,
                    b.data() + 16);
    static const char h[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s += h[x >> 4];
        s += h[x & 15];
    }
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1 || tamanho > 4096) return 0;
    // First byte: bit 7 seals the two parts as the server would; the rest says where the
    // table part ends and the key part begins.
    const size_t corte = 1 + (tamanho - 1) * (dados[0] & 0x7F) / 127;
    std::string tabela, chave;
    if (dados[0] & 0x80) {
        tabela = Sela(dados + 1, corte - 1);
        chave = Sela(dados + corte, tamanho - corte);
    } else {
        tabela.assign(reinterpret_cast<const char*>(dados) + 1,
                      reinterpret_cast<const char*>(dados) + corte);
        chave.assign(reinterpret_cast<const char*>(dados) + corte,
                     reinterpret_cast<const char*>(dados) + tamanho);
        tabela = tabela.c_str(); // as NUL-terminated texts arrive
        chave = chave.c_str();
    }

    static ContextoCartaoSeguro contexto;
    const int32_t r = CarregaTabelaCartaoSeguro(&contexto, tabela.c_str());
    if (r < 0 || r > 14) std::abort();
    const int32_t k = CarregaChaveCartaoSeguro(&contexto, chave.c_str());
    if (k != 0 && k != 6) std::abort();

    char resultado[2];
    char t1[] = "B4111111111111111^NOME DO CLIENTE^25121010000";
    char t2[] = ";4111111111111111=2512101";
    char t3[] = "011111111111111112222";
    ProcessaCartaoSeguro(resultado, "4111111111111111", t1, t2, t3, "2512", tabela.c_str(),
                         chave.c_str());
    for (int i = 0; i < 40; ++i) {
        char r2[2], campo[4], texto[257];
        ObtemCampoResultadoCartaoSeguro(r2, campo, texto, i % 2 ? "0256" : "0009");
        if (std::strlen(texto) > 255) std::abort();
        if (std::memcmp(campo, "0000", 4) == 0) break;
    }
    for (int i = 0; i < 40; ++i) {
        char r2[2], campo[4], texto[257];
        ObtemCampoRetornoCartaoSeguro(r2, campo, texto, "0256");
        if (std::memcmp(campo, "0000", 4) == 0) break;
    }
    char numero[33];
    DecriptaNumeroCartaoSeguro(resultado, numero, "0033", chave.c_str(), tabela.c_str(),
                               chave.c_str());
    if (std::strlen(numero) > 32) std::abort();
    ApagaContextoCartaoSeguro(&contexto);
    return 0;
}
