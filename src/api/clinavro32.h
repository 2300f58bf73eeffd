// What every export of the library shares: no exception crosses the C boundary, and every
// export outside the configuration family answers -1 until a configuration succeeded.
#pragma once
#include "CliNavro.h"
#include "engine/ConfiguracaoNavro.h"

#include <cstdint>
#include <utility>

// One export at a time. A call from another thread waits until the export that runs has
// returned. A call from the thread that runs one (the host calling back from inside one of
// its callbacks) is refused at once with NAVRO_CHAMADA_REENTRANTE and changes nothing; the
// refusal is traced under the export's name and, for an export that returns nothing (the
// finishing ones: the host cannot tell), also written to the event log. false: refused.
bool EntraExportacao(const char* nome, bool semRetorno = false) noexcept;
void SaiExportacao() noexcept;

// Runs corpo as the export nome; any exception becomes falha.
template <class Corpo>
int32_t ExecutaExportacao(const char* nome, int32_t falha, Corpo&& corpo,
                          bool semRetorno = false) noexcept {
    if (!EntraExportacao(nome, semRetorno)) return NAVRO_CHAMADA_REENTRANTE;
    struct Saida {
        ~Saida() { SaiExportacao(); }
    } saida;
    try {
        return std::forward<Corpo>(corpo)();
    } catch (...) {
        return falha;
    }
}

// The guard of the exports that need a configuration: -1 before it, else corpo's result
// (falha for an exception).
template <class Corpo>
int32_t ExecutaExportacaoConfigurada(const char* nome, int32_t falha, Corpo&& corpo,
                                     bool semRetorno = false) noexcept {
    return ExecutaExportacao(
        nome, falha,
        [&] { return NavroConfigurado() ? std::forward<Corpo>(corpo)() : NAVRO_NAO_CONFIGURADO; },
        semRetorno);
}

// A finishing export that returns nothing: configured only, its refusal also logged.
template <class Corpo> void ExecutaFinalizacaoSemRetorno(const char* nome, Corpo&& corpo) noexcept {
    ExecutaExportacaoConfigurada(
        nome, NAVRO_NAO_CONFIGURADO,
        [&] {
            std::forward<Corpo>(corpo)();
            return 0;
        },
        true);
}
