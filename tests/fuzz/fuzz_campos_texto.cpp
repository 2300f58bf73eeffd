// The key=value reader on arbitrary text: never reads past the text, never writes past
// the destination, and the three ways of taking a value (presence, tracked block,
// bounded copy) agree.
#include "foundation/FuncoesMemoria.h"
#include "foundation/ListaCamposTexto.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Separadores {
    const char* registro;
    const char* campo;
};
constexpr Separadores kSeparadores[] = {
    {"<#>", ","}, {nullptr, ","}, {"|", ";"}, {"<#>", ";;"}, {"", "="}, {"\"", "'"},
};
const char* const kPrefixos[] = {nullptr, "", "P:", "<#>"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 3 || tamanho > 65536) return 0;
    const Separadores& sep = kSeparadores[dados[0] % std::size(kSeparadores)];
    const char* prefixo = kPrefixos[(dados[0] / 8) % std::size(kPrefixos)];
    const int32_t indice = dados[1] % 4;
    const int32_t espaco = 1 + dados[2] % 64;
    // The name runs to the first NUL of the rest; the text is what follows it.
    const char* resto = reinterpret_cast<const char*>(dados + 3);
    const size_t n = tamanho - 3;
    const void* nul = std::memchr(resto, 0, n);
    const size_t tamanhoNome = nul ? static_cast<size_t>(static_cast<const char*>(nul) - resto) : 0;
    std::string nome(resto, tamanhoNome);
    // Exact-size heap copy, so the sanitizer sees any read past the terminator.
    const size_t inicioTexto = nul ? tamanhoNome + 1 : 0;
    std::vector<char> texto(resto + inicioTexto, resto + n);
    texto.push_back('\0');

    const int32_t presente = ObtemValorCampoTexto(texto.data(), prefixo, sep.registro, sep.campo,
                                                  indice, nome.c_str(), nullptr, 0);
    if (presente != 0 && presente != -3) std::abort();

    char* bloco = nullptr;
    const int32_t r = ObtemValorCampoTexto(texto.data(), prefixo, sep.registro, sep.campo, indice,
                                           nome.c_str(), &bloco, 0);
    if (r == -4) return 0;
    if (r != presente || (r == 0) != (bloco != nullptr)) std::abort();

    std::vector<char> destino(static_cast<size_t>(espaco), '#');
    char* p = destino.data();
    if (ObtemValorCampoTexto(texto.data(), prefixo, sep.registro, sep.campo, indice, nome.c_str(),
                             &p, espaco) != r)
        std::abort();
    if (bloco) {
        const size_t total = std::strlen(bloco);
        const size_t copiado = std::min(total, static_cast<size_t>(espaco - 1));
        if (std::memchr(destino.data(), 0, destino.size()) != destino.data() + copiado ||
            std::memcmp(destino.data(), bloco, copiado) != 0)
            std::abort();
        MEMORIA_LIBERA(bloco);
    }

    ObtemValorCampoListaInt(texto.data(), prefixo, indice, nome.c_str(), 0);
    ObtemValorCampoListaDouble(texto.data(), prefixo, indice, nome.c_str(), 0.0);
    std::vector<char> parametro(static_cast<size_t>(espaco));
    const int32_t achou =
        ObtemValorParametro(texto.data(), nome.c_str(), parametro.data(), espaco);
    if (achou != 0 && achou != 1) std::abort();
    if (achou && !std::memchr(parametro.data(), 0, parametro.size())) std::abort();
    ObtemValorParametroInt(texto.data(), nome.c_str(), 0);
    return 0;
}
