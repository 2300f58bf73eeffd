// The Registro parser on arbitrary bytes: never reads past the bytes given, and what it
// keeps writes back to a form that parses to itself. Adding a field keeps the size
// reported and the bytes written in step.
#include "foundation/FuncoesMemoria.h"
#include "foundation/Registro.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> Grava(const Registro* r) {
    std::vector<uint8_t> b(static_cast<std::size_t>(RegistroTamanho(r)) + 1, 0xEE);
    int32_t n = RegistroSerializa(r, b.data(), static_cast<int32_t>(b.size() - 1));
    if (n != RegistroTamanho(r) || b.back() != 0xEE) std::abort();
    b.pop_back();
    return b;
}

void Confere(const Registro* r) {
    if (r->quantidadeFixos < 0 || r->quantidadeFixos > kRegistroMaximoCampos) std::abort();
    if (r->quantidadeVariaveis < 0 || r->quantidadeVariaveis > kRegistroMaximoCampos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho > 70000) return 0;
    const int32_t blocos = MemoriaBlocosVivos();
    Registro* r = RegistroCarrega(dados, static_cast<int32_t>(tamanho));
    if (!r) std::abort();
    Confere(r);
    if (RegistroTamanho(r) > 0) {
        if (static_cast<std::size_t>(RegistroTamanho(r)) > tamanho) std::abort();
        std::vector<uint8_t> gravado = Grava(r);
        Registro* relido = RegistroCarrega(gravado.data(), static_cast<int32_t>(gravado.size()));
        if (!relido || Grava(relido) != gravado) std::abort();
        if (relido->quantidadeFixos != r->quantidadeFixos ||
            relido->quantidadeVariaveis != r->quantidadeVariaveis)
            std::abort();
        RegistroLibera(relido);
    }
    // A field made of the input's tail joins whatever the parse left.
    if (tamanho > 0) {
        uint8_t id = dados[tamanho - 1];
        RegistroInsereCampo(r, id, static_cast<int32_t>(tamanho / 2), dados);
        Confere(r);
        std::vector<uint8_t> gravado = Grava(r);
        uint8_t buffer[64];
        int32_t n = RegistroObtemCampo(r, id, buffer, sizeof buffer);
        if (n < 0 || n > static_cast<int32_t>(sizeof buffer)) std::abort();
        Registro* relido = RegistroCarrega(gravado.data(), static_cast<int32_t>(gravado.size()));
        if (!relido || Grava(relido) != gravado) std::abort();
        RegistroLibera(relido);
    }
    RegistroLibera(r);
    if (MemoriaBlocosVivos() != blocos) std::abort();
    return 0;
}
