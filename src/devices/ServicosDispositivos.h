// What the network, service and banking modules use of the PIN-pad and card devices, in one
// include. Each service is the device layer's own function under its own name; the modules
// adapt their arguments and their reading of the results to these contracts (there is no
// second function for one job). docs/architecture.md lists the binding.
//
// - TipoPinPad: ObtemTipoPinPad (1 shared library, 2 NavPin, 3 host capture).
// - TabelaFuncoesPinPad: FuncoesPinPad(); its yes/no slot answers 1 for yes only (0 no, -2
//   stopped, other negatives failures).
// - EscreveMensagemPinPad (the kind in use), ExibeMensagemPinPad, ExibeMensagemIdPinPad.
// - PerguntaSimNaoPinPadCompartilhado (text, abort callback): 1 yes, 0 no, -2 stopped.
// - AguardaRemocaoCartaoPinPad (PIN-pad text, operator text), FechaPinPadSemRemocaoPendente.
// - ColocaTextoComando and the other command-field routines (ppcomp.h).
// - ExecutaComandoGenericoPinPad (command, data, output, its size, abort callback): the
//   device's status, 0 success.
// - ColetaDadoAbertoPinPad (key block, password, request, field): 0x4400 stored.
// - LeSenhaPPCompEx: the general PIN entry; 0x4400 read.
// - CapturaSenhaCartao, MontaDadosPinPadMensagem.
// - LeTrilhasPinPadCompartilhado: 0 with the tracks, 13 stopped.
// - LeituraCartao: CartaoLidoPinPad() (read only; LimpaCartaoLidoPinPad clears it all).
// - MensagemInsiraCartao: DefineMensagemInsiraCartao (4666 from every call's start; 4692
//   for a chip card).
// - IndicadorChaveTerminal: DefineMarcasChavesSenhaPinPad(0, 0, nullptr) clears the 3DES and
//   DUKPT marks before a module's own PIN reads.
// - ObtemInformacoesPinPad and its readers, VerificaInfoPinPadRede, ObtemMensagemErroPinPad,
//   ErroCartaoChip.
// - AtivaLibEMV (18 with its trace without the entry), ConfigProcess (once more after a
//   reopen on 15).
// - DadosChipCartao: DadosChipAtual() (read only).
// - The chip processing: ProcessaChipPadrao, FinalizaProcessamentoChip, TrataResultadoScriptEmissor,
//   ObtemDadosDPCHIP (the item's length, 0 when absent or malformed; a module tests for more
//   than 0), ExecutaProcessamentoChip (RET_PROXIMO; back to label 9 after a card-level
//   failure with fallback; -43 other chip errors; -4 a field error).
// - ProcessaChipParametrizado (the consultation's R10 with DefineOpcoesChipParametrizado's
//   three options): 0 after decisions 0 and 2, -1 declined by the card; its outputs in
//   DadosChipAtual().
// - DadosAdicionaisGoOnChip: DefineDadosAdicionaisGoOnChip (the acquirer data after the
//   GoOnChip parameters; cleared at every transaction start).
// - The tables: ImportaTabelasPPCompInterno, ZeraTimestampPinPad (the next read loads them).
// Kept where their state lives: EmulacaoSC5000 is DefineLeituraSC5000 (engine, cleared at
// every start); emptying TabelaParametrosChip is LiberaTabelaHashConsulta (messages).
#pragma once
#include "devices/CapturaDadosPinPad.h"
#include "devices/CargaTabelasPP.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "devices/TipoPinPad.h"
#include "devices/TratamentoChip.h"
#include "devices/ppcomp.h"
#include "session/TabelaFuncoesPinPad.h"
