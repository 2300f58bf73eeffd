// The engine's own flow tables: the payment-form menu, the credit-card and debit-card type
// menus, the card entry menus, the magnetic-card and typed-card sub-flows, the payment-form
// parts shared by the card payments (credit and debit) and their final steps. The
// dispatcher starts a function at the head record of its flow.
//
// An option whose part the library does not hold yet stays hidden: its enable flag is the
// constant 0 of the tables, with a comment naming what it waits for; no option is offered
// only to be refused. Points that belong to modules (redirections, network flows) go
// through the module registry (session/Modulos.h): with no module a redirection passes and a
// network goto lands on the one refusal of the tables (message 164, -3).
#pragma once
#include "session/DialogoHost.h"
#include "session/Modulos.h"

#include <cstdint>

struct PassoFluxo;

// Heads of the flows (the records live in writable static tables).
PassoFluxo* FluxoFormaPagamento();        // function 0
PassoFluxo* FluxoTipoCartaoCredito();     // functions 3 and 116
PassoFluxo* FluxoTipoCartaoDebito();      // function 2
// The card flow stopped at its interruption step goes on from the step after it; -100 when
// none stopped.
int32_t RetomaFluxoInterrompido();
PassoFluxo* FluxoEntradaCartaoCredito();  // functions 4 and 613, and the credit card itself
PassoFluxo* FluxoEntradaCartaoPrivado();  // reduced entry menu of the private-label cards
PassoFluxo* FluxoEntradaCartaoDebito();   // card entry menu of the debit card
PassoFluxo* FluxoCartaoMagnetico();       // magnetic-card sub-flow (label 9)
PassoFluxo* FluxoCartaoSemContato();      // function 13: the contactless reader's flow
PassoFluxo* FluxoCartaoDigitado();        // typed-card sub-flow of credit (label 13)
PassoFluxo* FluxoCartaoDigitadoDebito();  // typed-card sub-flow of debit (label 13)
PassoFluxo* FluxoFinalCredito();          // final part of the credit payments
// An option of a menu leading into a module's entry (the entry's flow, its enable flag and
// its action).
PassoFluxo OpcaoModulo(uint32_t mensagem, int32_t tipoCampo, int32_t valor, EntradaMenuModulo e);
PassoFluxo* FluxoFormaPagamentoCartao();  // payment-form part shared by the card payments
PassoFluxo* FluxoFormaPagamentoDebito();  // payment-form menu of the debit card
PassoFluxo* FluxoPlanoCredito();          // plan part of the credit payments, then the final part
PassoFluxo* FluxoCancelamento();          // function 200: the cancellation menu
PassoFluxo* FluxoCancelamentoDebito();    // function 210
PassoFluxo* FluxoCancelamentoCredito();   // function 211
PassoFluxo* FluxoCancelamentoPorCartao();        // function 201
PassoFluxo* FluxoCancelamentoPreAutorizacao();   // functions 202 and 203
PassoFluxo* FluxoCancelamentoCombustivel();      // function 212
PassoFluxo* FluxoPreAutorizacao();               // function 115
PassoFluxo* FluxoGerencialRecarga();      // function 305: top-up management menu
PassoFluxo* FluxoGerencial();             // function 110: the management menu
PassoFluxo* FluxoReimpressao();            // functions 112 and 113: the reprint menu
PassoFluxo* FluxoUltimoComprovante();     // function 114
PassoFluxo* FluxoFuncao999();             // function 999
// Gift and bonus cards, card queries, mobile payment.
PassoFluxo* FluxoCartaoGift();                  // function 15
PassoFluxo* FluxoGerencialGift();               // functions 152 and 264
PassoFluxo* FluxoCancelamentoGift();            // functions 213 and 257
PassoFluxo* FluxoMenuCartaoPresente();          // functions 151 and 263: gift-card sale data
PassoFluxo* FluxoCartaoBonus();                 // function 260
PassoFluxo* FluxoVendaCartaoPresente();         // function 262
PassoFluxo* FluxoValorCartaoPresente();         // function 251
PassoFluxo* FluxoConsultaSaldo();               // function 600: the balance query menu
PassoFluxo* FluxoConsultaSaldoDebito();         // functions 601 and 668
PassoFluxo* FluxoConsultasCredito();            // functions 602 and 680
PassoFluxo* FluxoConsultaLiberacaoCredito();    // function 671
PassoFluxo* FluxoConsultaSaldoDebitoCartao();   // function 667
PassoFluxo* FluxoConsultaDadosCartaoPresente(); // function 669
PassoFluxo* FluxoConsultaSaldoGift();           // function 670
PassoFluxo* FluxoConsultaSaldoCredito();        // function 672
PassoFluxo* FluxoPagamentoCelular();            // functions 10 and 11
PassoFluxo* FluxoPagamentoCelularForma();       // function 700
PassoFluxo* FluxoCancelamentoCelular();         // function 701
PassoFluxo* FluxoDebitoTipoConta();             // function 6
PassoFluxo* FluxoParceleMais();                 // function 8
PassoFluxo* FluxoCartaoOuBarrasCpf();           // function 100
PassoFluxo* FluxoCartaoCombustivel();     // function 7: fuel-card products, then the card
PassoFluxo* FluxoVendaMenuServico92();    // function 350: service-92 sale from the menu
PassoFluxo* FluxoCancelamentoServico92(); // function 351
PassoFluxo* FluxoListaProdutosServico92(); // function 619: the day's query and the products
PassoFluxo* FluxoDadosProdutosServico92(); // function 620: the product data
PassoFluxo* FluxoVendaHostServico92();    // function 621: sale of the host's products
PassoFluxo* FluxoSaqueIbi();              // functions 660 to 662: Banco Ibi card
PassoFluxo* FluxoControleCombustivel();   // function 605: fuel control by card
struct ChamadaFuncao;
// Function 618: the product-list query, then (on 0) the menu sale.
int32_t ExecutaSelecaoProdutosServico92(const ChamadaFuncao& chamada);

// Binds the enable flags that other modules own, points the network gotos at the flows the
// module registry holds, and registers the menus that hold generated options in the menu
// cache. Called once per process (the dispatcher does it before its first function);
// running it again drops the expanded copy kept so far.
void InicializaFluxosNavro();

// The final step of flows whose function is not enabled, ExibeTrnNaoHabilitada:
// session/DialogoHost.h.
// Step of the automation list: RET_DESVIA when CodigoRede is in the call's FluxoAutomacao
// list (the host takes the flow over), else RET_PROXIMO.
int32_t DesviaFluxoAutomacao(PassoFluxo* passo);
