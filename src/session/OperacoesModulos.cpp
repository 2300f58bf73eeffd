#include "session/OperacoesModulos.h"

namespace {
OperacoesModulos operacoes;
} // namespace

void DefineOperacoesModulos(const OperacoesModulos& o) {
    operacoes = o;
}

const OperacoesModulos& OperacoesDosModulos() {
    return operacoes;
}
