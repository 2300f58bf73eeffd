// The abort point: a host cancel or interrupt leaves the running function from any depth
// and comes back to the entry point that armed it, as the result of that entry.
//
// AbortaTransacao throws AbortoTransacao only while a point is armed; otherwise it returns
// and the caller carries on with the host's raw answer. Entry points and nested users hold
// a PontoAborto for the duration of their flow and catch into their result
// (ExecutaSobPontoAborto does both). The exception never crosses a frame that is not ours:
// callbacks that a host or device library calls record the abort (RegistraAbortoPendente)
// and return "stop"; our code calls LancaAbortoPendente after the foreign call returns.
#pragma once
#include <cstdint>
#include <utility>

// Not derived from std::exception: nothing but an abort point catches it.
struct AbortoTransacao {
    int32_t valor;
};

// Jumps back to the armed abort point with valor; does nothing when none is armed.
void AbortaTransacao(int32_t valor);
// 1 while a function runs under an abort point.
int32_t PontoAbortoArmado();

// An abort that a callback of ours recorded while a foreign frame was on the stack.
void RegistraAbortoPendente(int32_t valor);
// Throws the recorded abort (when one is recorded and the point is armed) and clears it.
void LancaAbortoPendente();
// 1 while an abort is recorded and not yet thrown.
int32_t AbortoPendente();

// Arms the abort point for one scope; restores the previous armed flag and pending abort
// when the scope ends, so an inner user returns to its own level and later aborts reach
// the outer entry again.
class PontoAborto {
  public:
    PontoAborto();
    ~PontoAborto();
    PontoAborto(const PontoAborto&) = delete;
    PontoAborto& operator=(const PontoAborto&) = delete;

  private:
    int32_t armadoAntes_;
    int32_t pendenteAntes_;
    int32_t valorPendenteAntes_;
};

// Runs corpo() under its own abort point; an abort inside gives its value as the result.
template <class Corpo> int32_t ExecutaSobPontoAborto(Corpo&& corpo) {
    PontoAborto ponto;
    try {
        return std::forward<Corpo>(corpo)();
    } catch (const AbortoTransacao& aborto) {
        return aborto.valor;
    }
}

// Forgets a recorded abort that was never thrown (settling the state after a host fault).
void LimpaAbortoPendente();
