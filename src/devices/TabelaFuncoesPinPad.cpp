/*
 * Holds the one PIN-pad function table, zero-filled until functions are installed.
 */
#include "devices/TabelaFuncoesPinPad.h"

namespace {
TabelaFuncoesPinPad tabela{};
}

TabelaFuncoesPinPad& FuncoesPinPad() {
    return tabela;
}
