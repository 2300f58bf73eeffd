/*
 * Holds one process-wide state with two tables: the defaults, handed out by value, and the current
 * one, handed out by reference so that its slots can be overwritten. An install writes both, so it
 * has to come before any replacement by the host or it would undo it. The kind in use and the
 * display function are kept apart from the tables.
 */
#include "session/TabelaFuncoesPinPad.h"

namespace {

struct EstadoTabela {
    TabelaFuncoesPinPad padrao{};
    TabelaFuncoesPinPad tabela{};
    int32_t tipo = PINPAD_COMPARTILHADO;
    FuncaoEscreveMensagemPinPad escreveMensagem = nullptr;
};
EstadoTabela estado;

template <class Slot>
void InstalaSlot(Slot TabelaFuncoesPinPad::*slot, const TabelaFuncoesPinPad& origem) {
    // A slot left empty in origem keeps its present entry, so two layers can each install a partly
    // filled table without erasing the other's.
    if (!(origem.*slot)) return;
    estado.padrao.*slot = origem.*slot;
    estado.tabela.*slot = origem.*slot;
}

} // namespace

TabelaFuncoesPinPad& FuncoesPinPad() {
    return estado.tabela;
}

TabelaFuncoesPinPad FuncoesPinPadPadrao() {
    return estado.padrao;
}

void InstalaFuncoesPinPadPadrao(const TabelaFuncoesPinPad& p) {
    using T = TabelaFuncoesPinPad;
    InstalaSlot(&T::Inicializa, p);
    InstalaSlot(&T::Finaliza, p);
    InstalaSlot(&T::LeCartao, p);
    InstalaSlot(&T::LeSenha, p);
    InstalaSlot(&T::VerificaConectado, p);
    InstalaSlot(&T::PerguntaSimNao, p);
    InstalaSlot(&T::Conecta, p);
    InstalaSlot(&T::Desconecta, p);
    InstalaSlot(&T::Envia, p);
    InstalaSlot(&T::Recebe, p);
    InstalaSlot(&T::StatusConexao, p);
    InstalaSlot(&T::LeCartaoMensagem, p);
}

int32_t ObtemTipoPinPad() {
    return estado.tipo;
}

void DefineTipoPinPad(int32_t tipo) {
    estado.tipo = tipo;
}

void InstalaEscreveMensagemPinPad(FuncaoEscreveMensagemPinPad funcao) {
    estado.escreveMensagem = funcao;
}

int32_t EscreveMensagemPinPad(const char* texto) {
    return estado.escreveMensagem ? estado.escreveMensagem(texto) : -1;
}
