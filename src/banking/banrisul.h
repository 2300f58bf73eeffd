// The Banrisul correspondent: bill payment in cash, by cheque or debit card, its reversal, the
// cash withdrawal, the Banrisul desk opening and closing and the two instalment debits of the
// engine's debit menu, all sent as network-21 transactions. Every operation carries the NSU of
// the last confirmed one ("UNSU:", record "09").
#pragma once
#include <cstdint>
#include <string>

struct PassoFluxo;

void RegistraModuloBanrisul();

// [CorrespondenteBancario] HabilitaPgtoContasBanrisul, the flag of the top-menu options.
int32_t* HabilitacaoBanrisul();
// Heads of the top-menu options: bill payment, reversal, withdrawal, administrative menu.
PassoFluxo* FluxoPagamentoContaBanrisul();
PassoFluxo* FluxoEstornoPagamentoBanrisul();
PassoFluxo* FluxoSaqueBanrisul();
PassoFluxo* FluxoAdministrativoBanrisul();

// What an operation's reply of tamanho bytes in the reply buffer gives: the confirmation data
// (at most 512 bytes), the display text (at most 159 characters) and the NSU record (at most
// 17 bytes), each present or not. For the fuzz target.
struct RespostaBanrisul {
    std::string confirmacao, display, nsu;
    bool temConfirmacao = false, temNsu = false;
};
RespostaBanrisul LeRespostaBanrisul(int32_t tamanho);
