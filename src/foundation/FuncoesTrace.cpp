#include "foundation/FuncoesTrace.h"

#include "PlatCaminho.h"
#include "PlatRelogio.h"

#include <cstdio>
#include <cstring>

namespace {

// Plain storage: the leak report at unload writes here after the C++ statics are gone.
struct EstadoErro {
    char diretorio[4096];
};
EstadoErro estadoErro{};

} // namespace

void TraceDefineDiretorioErro(const char* diretorio) {
    if (!diretorio) diretorio = "";
    std::snprintf(estadoErro.diretorio, sizeof estadoErro.diretorio, "%s", diretorio);
}

void TraceCaminhoArquivoErro(char* destino, int32_t tamanho) {
    if (!destino || tamanho <= 0) return;
    destino[0] = '\0';
    if (!estadoErro.diretorio[0]) return;
    plat::DataHora dh{};
    plat::DataHoraLocal(dh);
    std::snprintf(destino, static_cast<std::size_t>(tamanho), "%s%cErro.%04d%02d%02d.dmp",
                  estadoErro.diretorio, plat::SeparadorDiretorio(), dh.ano, dh.mes, dh.dia);
}

int32_t GravaLinhaErro(const char* texto) {
    if (!texto || !estadoErro.diretorio[0]) return 0;
    char caminho[4200];
    TraceCaminhoArquivoErro(caminho, sizeof caminho);
    std::FILE* f = std::fopen(caminho, "ab");
    if (!f) return 0;
    plat::DataHora dh{};
    plat::DataHoraLocal(dh);
    std::fprintf(f, "%02u:%02u:%02u: %s\n", static_cast<unsigned>(dh.hora),
                 static_cast<unsigned>(dh.minuto), static_cast<unsigned>(dh.segundo), texto);
    return std::fclose(f);
}
