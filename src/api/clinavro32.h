// What every export of the library shares: no exception crosses the C boundary, and every
// export outside the configuration family answers -1 until a configuration succeeded.
#pragma once
#include "CliNavro.h"
#include "engine/ConfiguracaoNavro.h"

#include <cstdint>
#include <utility>

// Runs corpo; any exception becomes falha.
template <class Corpo> int32_t ExecutaExportacao(int32_t falha, Corpo&& corpo) noexcept {
    try {
        return std::forward<Corpo>(corpo)();
    } catch (...) {
        return falha;
    }
}

// The guard of the exports that need a configuration: -1 before it, else corpo's result
// (falha for an exception).
template <class Corpo> int32_t ExecutaExportacaoConfigurada(int32_t falha, Corpo&& corpo) noexcept {
    if (!NavroConfigurado()) return NAVRO_NAO_CONFIGURADO;
    return ExecutaExportacao(falha, std::forward<Corpo>(corpo));
}
