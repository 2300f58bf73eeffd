// The PIN entry step of the card flows, the capability map of the card's payment type and
// the small housekeeping steps beside them: the CPF check, the supervisor options, the
// removal of old trace files. (The re-send exchange and the peripheral field live with
// the request layer: messages/Pendente.h, messages/RequisicaoNavro.h.)
#pragma once
#include "session/DialogoHost.h"

#include <cstdint>

struct PassoFluxo;

// Capability flags of the transaction (enable flags of step records; their addresses stay
// valid). Set by the capability map and by the card consultation, cleared at every
// function start.
enum class Capacidade {
    DigitosFinais,    // bit 1: the last-four-digits step
    CodigoSeguranca,  // bit 2: the security-code step
    SenhaObrigatoria, // bit 4: the PIN is asked by PIN steps of value 0
};
int32_t* HabilitacaoCapacidade(Capacidade capacidade);

// Reads "MAPACAP:" of the payment-type entry "Q31[ccc]": bit 1 the last four digits, bit 2
// the security code (also the security-code step of the card flows), bit 4 the PIN.
// Nothing changes without the table, the entry or the item.
void AplicaMapaCapacidades(int32_t codigoTipoPagamento);

// Type-6 step of slot 9: by its Valor, 0 the map's PIN bit, 1 always, 2 the withdrawal PIN
// directive, other values never. Not asked: RET_PROXIMO_SEM_REGISTRO, or -50 under
// SomenteTransacoesSeguras.
int32_t ExecutaPassoSenha(PassoFluxo* passo);

// Field 5 must hold a valid CPF: RET_PROXIMO, or "CPF Invalido" and RET_REPETE.
int32_t ValidaCPFPasso(PassoFluxo* passo);
// The supervisor options for the host: RetornaOpcoesSupervisor (session/DialogoHost.h).

// Start of every function.
void ReiniciaPassoSenha();
