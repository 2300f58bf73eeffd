/*
 * Holds one shared record of whether an abort may be thrown and which one is waiting. Callbacks
 * store a value there, and their caller throws it once the foreign frames are gone. Nested scopes
 * save the record and put it back.
 */
#include "session/PontoAborto.h"

namespace {

struct EstadoAborto {
    int32_t armado = 0;
    int32_t pendente = 0;
    int32_t valorPendente = 0;
};
EstadoAborto estado;

} // namespace

void AbortaTransacao(int32_t valor) {
    if (!estado.armado) return;
    estado.pendente = 0;
    throw AbortoTransacao{valor};
}

int32_t PontoAbortoArmado() {
    return estado.armado;
}

void RegistraAbortoPendente(int32_t valor) {
    if (!estado.armado) return;
    estado.pendente = 1;
    estado.valorPendente = valor;
}

void LancaAbortoPendente() {
    if (!estado.pendente) return;
    // Cleared here as well, since AbortaTransacao returns early when unarmed and would leave it
    // pending.
    estado.pendente = 0;
    AbortaTransacao(estado.valorPendente);
}

int32_t AbortoPendente() {
    return estado.pendente;
}

PontoAborto::PontoAborto()
    : armadoAntes_(estado.armado), pendenteAntes_(estado.pendente),
      valorPendenteAntes_(estado.valorPendente) {
    estado.armado = 1;
    estado.pendente = 0;
}

PontoAborto::~PontoAborto() {
    estado.armado = armadoAntes_;
    estado.pendente = pendenteAntes_;
    estado.valorPendente = valorPendenteAntes_;
}

void LimpaAbortoPendente() {
    estado.pendente = 0;
    estado.valorPendente = 0;
}
