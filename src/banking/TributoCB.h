// The correspondent's federal collection documents without bar code: DARF (Simples and
// Preto) and GPS, paid in cash, by cheque or with the bank's debit card, and their reversals;
// the total confirmation shared with the identified deposit.
#pragma once
#include <cstdint>

struct PassoFluxo;

enum class RespostaConfirmacaoCB { Sim, Nao, Volta };
// "Confirma Valor Total ?" with the total: yes only on the host's continue answer '0'.
RespostaConfirmacaoCB ConfirmaValorTotalCB(int64_t total);

PassoFluxo* FluxoDarfCB();
PassoFluxo* FluxoGpsCB();
PassoFluxo* FluxoEstornoDarfCB();
PassoFluxo* FluxoEstornoGpsCB();
