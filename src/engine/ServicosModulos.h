// What the modules of the networks, services and banking use of the transaction engine, in
// one place: the step record and the interpreter, the dialogue with the host, the field
// store and the call's parameters, the dispatcher and the moments that call the modules
// (session/Modulos.h), the engine's own step functions that module flows call, the engine
// state the modules read or set, and the exports' module operations
// (session/OperacoesModulos.h). Each service keeps the name and signature of the part that
// specifies it; a module adapts to them. The messages layer's services are in
// messages/ServicosModulosMensagens.h.
//
// Per-call marks a module sets for the engine (messages/EstadoModulos.h, cleared at the start
// of every function): an embedded card payment and its continuation slot (the card flow's
// final step then continues there), the marks of a nested sale, the accumulated receipt,
// the alternative store code, the SC-5000 mark and the two bank marks of a banking
// operation.
#pragma once
#include "engine/AcoesOpcaoMenu.h"
#include "engine/Despachante.h"
#include "engine/Finalizacao.h"
#include "engine/Inicializacao.h"
#include "engine/InterpretaFluxo.h"
#include "engine/ListaProdutos.h"
#include "engine/PassoSenha.h"
#include "engine/PassosCartao.h"
#include "engine/PassosColeta.h"
#include "engine/PassosFinais.h"
#include "engine/PassosMenu.h"
#include "engine/PassosPagamento.h"
#include "engine/PerguntasServidor.h"
#include "engine/SenhaOperador.h"
#include "engine/TrocaDireta.h"
#include "engine/Validadores.h"
#include "session/ArmazemCampos.h"
#include "session/AtributosTransacao.h"
#include "session/Configuracao.h"
#include "session/ContextoChamada.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "session/Modulos.h"
#include "session/OperacoesModulos.h"
#include "session/ParametroItem.h"
#include "session/ParametrosAdicionais.h"
#include "session/PassoFluxo.h"
#include "session/PontoAborto.h"
#include "session/RegistroProduto.h"

#include "messages/ServicosModulosMensagens.h"

#include <cstdint>

// Menu-title step of the plan options: answers next (the payment-conditions capability it
// would test is defined nowhere).
int32_t LimpaOpcoesPlano(PassoFluxo* passo);
// The maximum number of products in one purchase (1 at the start of every call).
int32_t MaximoProdutosPRODX();
