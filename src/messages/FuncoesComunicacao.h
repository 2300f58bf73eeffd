// The five transport functions the framing layer talks through: the built-in TCP client,
// a server's communication library, or the host's own functions. Each may be NULL; a NULL
// function makes the operation that needs it fail.
#pragma once
#include "session/TabelaFuncoesPinPad.h"

struct FuncoesComunicacao {
    decltype(TabelaFuncoesPinPad::Conecta) conecta;
    decltype(TabelaFuncoesPinPad::Desconecta) desconecta;
    decltype(TabelaFuncoesPinPad::Envia) envia;
    decltype(TabelaFuncoesPinPad::Recebe) recebe;
    decltype(TabelaFuncoesPinPad::StatusConexao) status;
};

// Stores the five pointers (all NULL clears them).
void DefineFuncoesComunicacao(decltype(TabelaFuncoesPinPad::Conecta) conecta,
                              decltype(TabelaFuncoesPinPad::Desconecta) desconecta,
                              decltype(TabelaFuncoesPinPad::Envia) envia,
                              decltype(TabelaFuncoesPinPad::Recebe) recebe,
                              decltype(TabelaFuncoesPinPad::StatusConexao) status);
const FuncoesComunicacao& ObtemFuncoesComunicacao();
