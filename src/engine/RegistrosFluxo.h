// Builders of the step records of the flow tables, shared by the engine's flows and the
// modules' own. An empty cell of the tables is 0, -1 (Valor) or none.
#pragma once
#include "session/PassoFluxo.h"

namespace fluxo {

// Fills PassoFluxo by position, so the parameter order has to follow its member order; swapped
// integers of the same type would still compile. The habilitacao pointer goes in as given, so what
// it points to must outlive the table. The other builders leave item null, and a step that needs
// it calls this one directly.
constexpr PassoFluxo Registro(uint32_t tipo, uint32_t mensagem, int32_t campo, int32_t tipoCampo,
                              uint16_t minimo, uint16_t maximo, int32_t valor,
                              int32_t* habilitacao, FuncaoPasso funcao, PassoFluxo* proximo,
                              FuncaoItemPasso item = nullptr) {
    return PassoFluxo{tipo,  mensagem,    campo,  tipoCampo, minimo, maximo,
                      valor, habilitacao, funcao, proximo,   item};
}
constexpr PassoFluxo Rotulo(int32_t valor) {
    return Registro(PASSO_ROTULO, 0, 0, 0, 0, 0, valor, nullptr, nullptr, nullptr);
}
constexpr PassoFluxo Menu(uint32_t mensagem, int32_t campo, FuncaoPasso funcao,
                          uint16_t minimo = 0, uint16_t maximo = 0) {
    return Registro(PASSO_MENU, mensagem, campo, 0, minimo, maximo, -1, nullptr, funcao, nullptr);
}
// Has no slot of its own: campo stays 0, while tipoCampo, valor and proximo come from the caller.
constexpr PassoFluxo Opcao(uint32_t mensagem, int32_t tipoCampo, int32_t valor,
                           int32_t* habilitacao, FuncaoPasso funcao, PassoFluxo* proximo) {
    return Registro(PASSO_OPCAO, mensagem, 0, tipoCampo, 0, 0, valor, habilitacao, funcao,
                    proximo);
}
constexpr PassoFluxo FimMenu(FuncaoPasso funcao = nullptr) {
    return Registro(PASSO_FIM_MENU, 0, 0, 0, 0, 0, -1, nullptr, funcao, nullptr);
}
constexpr PassoFluxo Final(FuncaoPasso funcao) {
    return Registro(PASSO_FIM, 0, 0, 0, 0, 0, -1, nullptr, funcao, nullptr);
}
// The only builder besides Registro that takes a slot, a field type and length limits together.
constexpr PassoFluxo Coleta(uint32_t mensagem, int32_t campo, int32_t tipoCampo, uint16_t minimo,
                            uint16_t maximo, int32_t* habilitacao, FuncaoPasso funcao) {
    return Registro(PASSO_COLETA, mensagem, campo, tipoCampo, minimo, maximo, -1, habilitacao,
                    funcao, nullptr);
}
constexpr PassoFluxo Chamada(FuncaoPasso funcao, int32_t* habilitacao = nullptr) {
    return Registro(PASSO_CHAMADA, 0, 0, 0, 0, 0, -1, habilitacao, funcao, nullptr);
}
// Unlike Chamada it carries a target and cannot be given an enable flag.
constexpr PassoFluxo ChamadaDesvio(FuncaoPasso funcao, PassoFluxo* proximo) {
    return Registro(PASSO_CHAMADA_DESVIO, 0, 0, 0, 0, 0, -1, nullptr, funcao, proximo);
}
// Has a target but no function; without a habilitacao the cell keeps the empty value.
constexpr PassoFluxo Desvio(PassoFluxo* proximo, int32_t* habilitacao = nullptr) {
    return Registro(PASSO_DESVIO, 0, 0, 0, 0, 0, -1, habilitacao, nullptr, proximo);
}

} // namespace fluxo
