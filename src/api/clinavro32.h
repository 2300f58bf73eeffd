// What every export of the library shares: no exception crosses the C boundary, and every
// export outside the configuration family answers -1 until a configuration succeeded.
#pragma once
#include "CliNavro.h"
#include "engine/ConfiguracaoNavro.h"

#include <cstdint>
#include <utility>

// One export at a time: while one runs (the host is then inside one of its callbacks, or
// calls from another thread), every other export is refused at once with -1 and changes
// nothing; the refusal is traced under the export's name. false: refused.
bool EntraExportacao(const char* nome) noexcept;
void SaiExportacao() noexcept;

// Runs corpo as the export nome; any exception becomes falha.
template <class Corpo>
int32_t ExecutaExportacao(const char* nome, int32_t falha, Corpo&& corpo) noexcept {
    if (!EntraExportacao(nome)) return NAVRO_NAO_CONFIGURADO;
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
int32_t ExecutaExportacaoConfigurada(const char* nome, int32_t falha, Corpo&& corpo) noexcept {
    return ExecutaExportacao(nome, falha, [&] {
        return NavroConfigurado() ? std::forward<Corpo>(corpo)() : NAVRO_NAO_CONFIGURADO;
    });
}
