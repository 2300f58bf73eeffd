// Menu steps: static menus (a title, option records and an end-of-menu record, possibly
// with records that generate options at run time) and dynamic menus built by a step
// function. The executors show the menu through the host, choose silently when only one
// option is available, and turn the choice into the next step.
#pragma once
#include "session/ContextoChamada.h"
#include "session/DialogoHost.h"

#include <cstdint>
#include <string>
#include <vector>

struct PassoFluxo;

// The text buffer shared by all menus and by the menu builders: TextoMenu
// (session/DialogoHost.h).

// The menu text of a dynamic menu: "n:text;" for each text in order, numbered from 1, as
// many as fit. The items written.
int32_t MontaTextoMenuItens(const std::vector<std::string>& textos);

// Types 0 and 15.
int32_t ExecutaPassoMenu(PassoFluxo* titulo, PassoFluxo** alvo, int32_t* profundidade);
// Types 3 and 19.
int32_t ExecutaPassoMenuDinamico(PassoFluxo* passo, PassoFluxo** alvo, int32_t* profundidade);

// Kind of a payment option announced in identified menus.
int32_t ClasseOpcaoPagamento(int32_t codigo);

// ItemMenuIdentificado (session/ContextoChamada.h): menus carry each option's code and kind.
// Setting ExibicaoObrigatoriaMenuDinamico of section Geral.
void DefineExibicaoObrigatoriaMenuDinamico(int32_t ativo);

// Filter of option codes disabled for this call (the set of disabled codes): 1 when the
// code may be listed. nullptr lists every code.
using FuncaoOpcaoHabilitada = int32_t (*)(int32_t codigo);
void DefineFiltroOpcoes(FuncaoOpcaoHabilitada filtro);

// Names a menu that holds generated options (type-13 records): its title record, the
// number of records of its region (title, options, end of menu), and whether its expanded
// copy is freed at the end of every function (porFuncao 1) or only at shutdown.
// 0, or -1 when the title is null or the cache is full.
int32_t RegistraMenuOpcoesGeradas(PassoFluxo* titulo, int32_t registros, int32_t porFuncao);
// Frees the expanded copies: with 0 those marked per function, with 1 all of them.
void LiberaCopiasMenus(int32_t todas);

// End-of-menu step functions of the menus of functions: slot 12 -> the function code.
int32_t DefineCodigoFuncaoMenu(PassoFluxo* passo);
int32_t DefineCodigoFuncaoMenuSimples(PassoFluxo* passo);
// 1 while the menu of this title has an expanded copy (tests, diagnostics).
int32_t MenuTemCopiaExpandida(const PassoFluxo* titulo);
// Forgets every registered menu, freeing the copies (tests, shutdown).
void LimpaCacheOpcoesGeradas();

// Start of every function: ItemMenuIdentificado off.
void ReiniciaEstadoMenus();
