/*
 * Keeps the one set of transport functions in use. DefineFuncoesComunicacao replaces the five
 * together, and a reference obtained earlier from ObtemFuncoesComunicacao shows the new set.
 */
#include "messages/FuncoesComunicacao.h"

namespace {
FuncoesComunicacao funcoes{};
}

void DefineFuncoesComunicacao(decltype(TabelaFuncoesPinPad::Conecta) conecta,
                              decltype(TabelaFuncoesPinPad::Desconecta) desconecta,
                              decltype(TabelaFuncoesPinPad::Envia) envia,
                              decltype(TabelaFuncoesPinPad::Recebe) recebe,
                              decltype(TabelaFuncoesPinPad::StatusConexao) status) {
    funcoes = {conecta, desconecta, envia, recebe, status};
}

const FuncoesComunicacao& ObtemFuncoesComunicacao() {
    return funcoes;
}
