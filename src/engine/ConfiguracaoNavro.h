// The configuration calls: the bodies of the configuration exports, which fill the
// configuration record (session/Configuracao.h) and load the communication libraries
// (messages/BibliotecasComunicacao.h).
#pragma once
#include "CliNavro.h"
#include "messages/BibliotecasComunicacao.h"
#include "session/Configuracao.h"
#include "session/TabelaFuncoesPinPad.h"

#include <cstdint>

// Bodies of the configuration exports.
void InicializaCliNavroInterno(int32_t quantidade, const char* const* textos);
int32_t ConfiguraIntNavroInterno(const char* servidores, const char* loja, const char* terminal,
                                 int16_t configuraResultado, FuncaoColetaCampo coleta,
                                 FuncaoRecebeResultado recebe);
int32_t ConfiguraIntNavroExInterno(const char* servidores, const char* loja, const char* terminal,
                                   int16_t configuraResultado, const char* parametros,
                                   FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe);
// Slots 6 to 10 of the hook table, installed at once as the transport. NULL pointers
// leave their slot as it was.
void ConfiguraIntComunicacaoInterno(decltype(TabelaFuncoesPinPad::Conecta) conecta,
                                    decltype(TabelaFuncoesPinPad::Desconecta) desconecta,
                                    decltype(TabelaFuncoesPinPad::Envia) envia,
                                    decltype(TabelaFuncoesPinPad::Recebe) recebe,
                                    decltype(TabelaFuncoesPinPad::StatusConexao) status);
// Slots 0, 2, 11, 3, 1 and 5, in argument order. NULL pointers leave their slot as it was.
void ConfiguraIntPinPadInterno(decltype(TabelaFuncoesPinPad::Inicializa) inicializa,
                               decltype(TabelaFuncoesPinPad::LeCartao) leCartao,
                               decltype(TabelaFuncoesPinPad::LeCartaoMensagem) leCartaoMensagem,
                               decltype(TabelaFuncoesPinPad::LeSenha) leSenha,
                               decltype(TabelaFuncoesPinPad::Finaliza) finaliza,
                               decltype(TabelaFuncoesPinPad::PerguntaSimNao) perguntaSimNao);

// Shutdown: forgets the store and terminal and the supervisor code (released and wiped),
// MultiplosCupons off, not configured, first call pending again.
void EncerraConfiguracao();
// Back to the state at load (tests).
void ReiniciaConfiguracao();
