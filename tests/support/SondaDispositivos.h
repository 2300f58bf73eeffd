// A module's view of the PIN-pad and card devices: every service of its one header taken by
// address the way a module would take it, so that a service that leaves the header, or
// changes its name or kind, breaks this probe instead of the first module that needs it.
#pragma once
#include "devices/ServicosDispositivos.h"

namespace sonda_dispositivos {

using Servico = void (*)();
inline const Servico kServicos[] = {
    reinterpret_cast<Servico>(&ObtemTipoPinPad),
    reinterpret_cast<Servico>(&FuncoesPinPad),
    reinterpret_cast<Servico>(&EscreveMensagemPinPadTipo),
    reinterpret_cast<Servico>(&ExibeMensagemPinPad),
    reinterpret_cast<Servico>(&ExibeMensagemIdPinPad),
    reinterpret_cast<Servico>(&PerguntaSimNaoPinPadCompartilhado),
    reinterpret_cast<Servico>(&AguardaRemocaoCartaoPinPad),
    reinterpret_cast<Servico>(&FechaPinPadSemRemocaoPendente),
    reinterpret_cast<Servico>(&ColocaTextoComando),
    reinterpret_cast<Servico>(&ExecutaComandoGenericoPinPad),
    reinterpret_cast<Servico>(&ColetaDadoAbertoPinPad),
    reinterpret_cast<Servico>(&LeSenhaPPCompEx),
    reinterpret_cast<Servico>(&CapturaSenhaCartao),
    reinterpret_cast<Servico>(&MontaDadosPinPadMensagem),
    reinterpret_cast<Servico>(&LeTrilhasPinPadCompartilhado),
    reinterpret_cast<Servico>(&CartaoLidoPinPad),
    reinterpret_cast<Servico>(&LimpaCartaoLidoPinPad),
    reinterpret_cast<Servico>(&DefineMensagemInsiraCartao),
    reinterpret_cast<Servico>(&DefineMarcasChavesSenhaPinPad),
    reinterpret_cast<Servico>(&ObtemInformacoesPinPad),
    reinterpret_cast<Servico>(&VerificaInfoPinPadRede),
    reinterpret_cast<Servico>(&ObtemMensagemErroPinPad),
    reinterpret_cast<Servico>(&ErroCartaoChip),
    reinterpret_cast<Servico>(&AtivaLibEMV),
    reinterpret_cast<Servico>(&ConfigProcess),
    reinterpret_cast<Servico>(&DadosChipAtual),
    reinterpret_cast<Servico>(&ProcessaChipPadrao),
    reinterpret_cast<Servico>(&ProcessaChipParametrizado),
    reinterpret_cast<Servico>(&DefineOpcoesChipParametrizado),
    reinterpret_cast<Servico>(&DefineDadosAdicionaisGoOnChip),
    reinterpret_cast<Servico>(&FinalizaProcessamentoChip),
    reinterpret_cast<Servico>(&TrataResultadoScriptEmissor),
    reinterpret_cast<Servico>(&ObtemDadosDPCHIP),
    reinterpret_cast<Servico>(&ExecutaProcessamentoChip),
    reinterpret_cast<Servico>(&ImportaTabelasPPCompInterno),
    reinterpret_cast<Servico>(&ZeraTimestampPinPad),
};

} // namespace sonda_dispositivos
