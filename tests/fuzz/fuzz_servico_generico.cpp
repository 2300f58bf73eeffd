// The generic relay's and the B49C request's readers on arbitrary replies: no read outside
// the reply, only whole records handed, nothing left allocated.
#include "foundation/FuncoesMemoria.h"
#include "services/servicogenerico.h"
#include "session/DialogoHost.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
int32_t CLINAVRO_CALL Coleta(int32_t, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL Resultado(int32_t, char* texto) {
    return texto && std::strlen(texto) <= 70000 ? 0 : -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1 || tamanho > 70000) return 0;
    DefineCallbacksHost(Coleta, Resultado);
    // The first byte picks the function and the wanted-record list; the rest is the reply,
    // copied to exactly its size so any over-read is caught.
    static const char* const parametros[] = {
        "", "{RegistrosDesejados=001,003}", "{RegistrosDesejados=R001}{HabilitaImagemTela=1}",
        "{HabilitaImagemTela=1}"};
    const uint8_t seletor = dados[0];
    std::vector<uint8_t> resposta(dados + 1, dados + tamanho);
    const int32_t n = static_cast<int32_t>(resposta.size());
    const int32_t vivos = MemoriaBlocosVivos();
    const char* p = parametros[(seletor >> 1) % 4];
    const uint16_t codigo = (seletor & 0x80) ? 9 : 0;
    if (seletor & 1)
        TrataRespostaB49C(resposta.data(), n, codigo, p);
    else
        TrataRespostaServicoGenerico(resposta.data(), n, codigo, p);
    if (MemoriaBlocosVivos() != vivos) std::abort();
    return 0;
}
