/*
 * Keeps the single set of module operations that callers fetch through OperacoesDosModulos.
 * Registration walks all members as a tuple twice, first to look for a clash and then to copy, so
 * a refused part leaves the set unchanged.
 */
#include "session/OperacoesModulos.h"

#include <tuple>

namespace {
OperacoesModulos operacoes;

using O = OperacoesModulos;
constexpr auto kMembros = std::make_tuple(
    &O::vidalinkContinua, &O::vidalinkProdutos, &O::vidalinkOperacao, &O::pbm, &O::parametrosCheque,
    &O::apagaTabelasRecarga, &O::statusLeitoraTransporte, &O::saudacaoServidor, &O::exibeFalha,
    &O::carregaTabelaCartoes, &O::senhaCartaoFrota, &O::menusPinGenerico, &O::estornoPagamentoContas);
static_assert(std::tuple_size_v<decltype(kMembros)> * sizeof(void (*)()) == sizeof(O),
              "every operation is in the member list");
} // namespace

void DefineOperacoesModulos(const OperacoesModulos& o) {
    operacoes = o;
}

int32_t RegistraOperacoesModulo(const OperacoesModulos& parte) {
    // An entry counts as held even when the same function is offered again.
    const bool ocupada =
        std::apply([&](auto... m) { return ((parte.*m && operacoes.*m) || ...); }, kMembros);
    if (ocupada) return -1;
    std::apply([&](auto... m) { ((parte.*m ? void(operacoes.*m = parte.*m) : void()), ...); },
               kMembros);
    return 0;
}

const OperacoesModulos& OperacoesDosModulos() {
    return operacoes;
}
