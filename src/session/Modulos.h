// The registry of the transaction's life and of the module hooks. Each part that keeps
// per-transaction state, and each module of the networks, services and banking, registers
// its functions here at load (api/Composicao.cpp); the start and the end of every
// function, the shutdown and the module moments of the engine call them in the order of
// the one table in Modulos.cpp. Nothing here knows the parts it calls.
#pragma once
#include "session/PassoFluxo.h"

#include <cstdint>
#include <span>

// Every part that can take part in a moment, whether built or not. A part not built yet
// registers nothing, and its place in the order table stays empty.
enum class ModuloNavro : uint8_t {
    // session
    DialogoHost,
    ArmazemCampos,
    TextosMensagem,
    // messages
    Comprovante,
    RespostaTransacao,
    MontaRequisicao,
    ConsultaCartao,
    DiretivasColeta,
    MarcasModulos,
    // devices
    CartaoPinPadCompartilhado,
    ControlePP,
    // engine
    PassosColeta,
    PassosMenu,
    AcoesOpcaoMenu,
    Validadores,
    PassosCartao,
    PassoSenha,
    PassosPagamento,
    PassosFinais,
    SenhaOperador,
    ListasTransacao,
    // networks, services, banking
    EMS,
    Cheque,
    RecargaCelular,
    CartaoTransporte,
    PassosBanrisul,
    Visanet,
    Redecard,
    VarianteVenezuela,
    CombustivelFrota,
    EPin,
    Softway,
    ChipPrivateLabel,
    Voucher,
    NovaFormaPagamento,
    CorrespondenteBancario,
    BeneficiosFarmacia,
    Vidalink,
    EPharma,
    PrevSaude,
    Bonus,
    ValeGas,
    Quantidade
};

// The moments, each with its own order in the table.
enum class MomentoModulo : uint8_t {
    Reinicio,         // start of every function
    Fim,              // end of every function
    Encerramento,     // shutdown of the library
    Configuracao,     // first configuration, after the engine's own settings
    Restricoes,       // "{RestricoesVisanet=" of a call's parameters
    Segmento,         // "{TipoSegmento=" of a call's parameters
    Parametros,       // the items of a call's parameters the modules read themselves
    Conexao,          // after every connection: 1 after a full opening, 0 on a kept link
    RegistroConsulta, // a record of the card consultation's reply handed to the modules
    RedeConsulta,     // the network the card consultation settled on
    PagamentoCartao,  // whether a module's sale is being paid by card
    ModoRecarga,      // the top-up and e-PIN modes before their menus
    Quantidade
};

// A part's functions; an empty one takes no part in its moment.
struct GanchosModulo {
    void (*reinicia)() = nullptr;
    void (*libera)() = nullptr;
    void (*finaliza)() = nullptr;
    void (*carregaConfiguracao)() = nullptr;
    // Nonzero refuses the call's parameters.
    int32_t (*defineRestricoes)(const char* restricoes) = nullptr;
    void (*defineSegmento)(int32_t segmento) = nullptr;
    void (*interpretaParametros)(const char* parametros) = nullptr;
    // abertura: 1 after a full opening, 0 when the kept link served.
    void (*conectado)(int32_t abertura) = nullptr;
    // tipo: the record's letter ('Q' for "019T00", 'w'); dados: the record's data whole
    // (beginning "019T00", or the byte 1).
    void (*registroConsulta)(uint8_t tipo, const uint8_t* dados, int32_t n) = nullptr;
    void (*redeConsulta)(int32_t rede) = nullptr;
    // 1 while the module's sale is being paid by a credit or debit card.
    int32_t (*pagamentoCartaoAtivo)() = nullptr;
    // The function code, its mode and its second flag.
    void (*defineModoRecarga)(int32_t codigo, int32_t modo, int32_t segundo) = nullptr;
};

// Registers (or replaces) a part's functions: a module registering again after a test
// withdrew some of its parts replaces its own hooks.
void RegistraModulo(ModuloNavro modulo, const GanchosModulo& ganchos);
// 1 once the part registered.
int32_t ModuloRegistrado(ModuloNavro modulo);
const GanchosModulo& GanchosDoModulo(ModuloNavro modulo);
const char* NomeModulo(ModuloNavro modulo);
// The parts of a moment in the order they are called.
std::span<const ModuloNavro> OrdemMomento(MomentoModulo momento);

// Start of every function: the reset of every registered part.
void ReiniciaEstadoModulos();
// End of every function: the release of every registered part.
void LiberaDadosTransacaoModulos();
// Shutdown: the shutdown functions.
void FinalizaModulos();
// First configuration: the configuration hooks.
void CarregaConfiguracaoModulos();
// Parameter hooks of a call's text. The restriction list of "{RestricoesVisanet=": nonzero
// refuses the call's parameters.
int32_t DefineRestricoesModulos(const char* restricoes);
// The segment number of "{TipoSegmento=".
void DefineSegmentoModulos(int32_t segmento);
// The second part of the parameter reading: the items the modules read themselves.
void InterpretaParametrosModulos(const char* parametros);
// After every connection (abertura 1: a full opening was made).
void ConectadoModulos(int32_t abertura);
// A record of the card consultation's reply ('Q' "019T00", 'w' with first byte 1).
void RegistroConsultaModulos(uint8_t tipo, const uint8_t* dados, int32_t n);
// The network the card consultation settled on.
void RedeConsultaModulos(int32_t rede);
// 1 when any module's sale is being paid by card, else 0.
int32_t PagamentoCartaoModulosAtivo();
// The top-up and e-PIN modes of function codigo.
void DefineModoRecargaModulos(int32_t codigo, int32_t modo, int32_t segundo);

// Points of the engine's card flows that belong to modules. A module registers its function
// for a point; with none registered the point answers RET_PROXIMO and the flow goes on.
enum class PontoModulo {
    RedirecionamentoTransporte, // transit card: may redirect the flow (type-10 records)
    CartaoPrivadoChip,          // private-label chip card in use: may redirect the flow
    CartaoPrivadoChip642,       // the host asked for the private-label chip card (function 642)
    Quantidade
};
using FuncaoPontoModulo = int32_t (*)(PassoFluxo* passo);
// 0, or -1 when another function holds the point (nullptr withdraws it).
int32_t RegistraPontoModulo(PontoModulo ponto, FuncaoPontoModulo funcao);
int32_t PontoModuloRegistrado(PontoModulo ponto);
int32_t ExecutaPontoModulo(PontoModulo ponto, PassoFluxo* passo);

// Flows of the networks that modules own (the network gotos of the card flows). A network
// without a registered flow has none: its gotos land on the engine's refusal. 0, or -1 when
// the network already has a flow or the room is full (nullptr withdraws it).
// The place of a goto: the sale's card steps (no place), the card step of the credit and
// debit cancellations, of the pre-authorisation, of the pre-authorisation cancellations, or
// the debit's CDC consultation. A lookup finds the flow registered for that place only.
enum class LugarRede : int32_t {
    Venda = 0,
    Cancelamento = 1,
    PreAutorizacao = 2,
    ConsultaCdc = 3,
    CancelamentoPreAutorizacao = 4
};
int32_t RegistraFluxoRedeModulo(int32_t rede, PassoFluxo* cabeca,
                                LugarRede lugar = LugarRede::Venda);
PassoFluxo* FluxoRedeModulo(int32_t rede, LugarRede lugar = LugarRede::Venda);

// Places where the engine's menus lead into modules: the payment forms (function 0), the
// management menu (110) and the cancellation menu (200). Each is an option record of the
// menu's table, so entries of several modules keep the menu's order whatever the order of
// registration; the option keeps its value (the payment form's function code) and option
// code. An entry is offered only while a module has registered the head of its flow there
// and the module's flag, when it gave one, is not 0 (2: shown, refused when chosen).
enum class EntradaMenuModulo : int32_t {
    GerencialPinJogos,      // 110: the game e-PINs
    GerencialEPin,          // 110: the other e-PINs
    GerencialRedecard,      // 110: the Redecard administrative functions
    CancelamentoValeGas,    // 200: the ValeGas cancellation
    FormaPagamentoSmartNet, // payment forms: the SmartNet card
    GerencialValeGas,       // 110: the ValeGas sale
    GerencialCorrespondente, // 110: the banking correspondent's top menu
    GerencialFininvest,      // 110: the Fininvest bill payment
    GerencialRecarga,       // 110: the mobile top-up
    FormaPagamentoCheque,   // payment forms: the cheque consultation
    CancelamentoGarantiaChequeTecban,    // 200: the cheque guarantees cancelled
    CancelamentoGarantiaChequeSpcBrasil, //
    CancelamentoGarantiaChequeCdlPoa,    //
    OutrosCielo,            // 110: the other cards of network 125, while its table is loaded
    FormaPagamentoEMS,      // payment forms: the EMS sale menu
    CancelamentoEMS,        // 200: the EMS cancellations
    GerencialEMS,           // 110: the EMS queries
    // 110: the Venezuelan networks' totals, batches, adjustment, cheque cancellation and
    // return, and Platco's batch close, tip, last sale and return.
    GerencialTotaisVenezuela,
    GerencialTotaisAPagarVenezuela,
    GerencialEstadoLoteProvincial,
    GerencialFechaLoteProvincial,
    GerencialFechaLoteBOD,
    GerencialFechaLoteMercantil,
    GerencialAjusteCompraMercantil,
    GerencialCancelamentoChequeProvincial,
    GerencialDevolucaoVenezuela,
    GerencialFechaLotePlatco,
    GerencialGorjetaPlatco,
    GerencialUltimaVendaPlatco,
    GerencialDevolucaoPlatco,
    SaldoSoftway,           // 110: the Softway balance
    SaqueSoftway,           // 110: the Softway withdrawal
    CancelamentoSaqueSoftway,     // 200: the Softway withdrawal cancelled
    PagamentoSoftway,             // correspondent menu: the Softway card payment
    CancelamentoPagamentoSoftway, // correspondent menu: the Softway card payment cancelled
    GerencialSPTrans,       // 110: the transit-card balance and top-up menu
    CartaoCreditoInfoCard,  // credit card types: the InfoCard sale
    CancelamentoInfoCard,   // 200: the InfoCard sale and cheque guarantee cancelled
    CancelamentoChequeGarantiaInfoCard, //
    DebitoUmMinutoBanrisul, // the debit payment forms: the Banrisul instalment debits
    DebitoBancoSimBanrisul, //
    FormaPagamentoFrota,    // payment forms: the fleet-fuel card (the call's VendaNPTC)
    Quantidade
};
// The head of the entry's flow, the module's enable flag (nullptr: always) and the action
// run when the option is chosen, before the flow (nullptr: none; a result other than
// RET_PROXIMO ends the choice with it). 0, or -1 when another head holds the entry;
// a nullptr head withdraws it.
int32_t RegistraEntradaMenuModulo(EntradaMenuModulo entrada, PassoFluxo* cabeca,
                                  int32_t* habilitacao = nullptr, FuncaoPasso acao = nullptr);
PassoFluxo* FluxoEntradaMenuModulo(EntradaMenuModulo entrada);
FuncaoPasso AcaoEntradaMenuModulo(EntradaMenuModulo entrada);
// The entry's enable flag as the option reads it (a stable address): 0 without a head,
// else the module's flag (1 when it gave none). The menus refresh it before they list.
int32_t* HabilitacaoEntradaMenuModulo(EntradaMenuModulo entrada);
void AtualizaHabilitacoesEntradasMenu();
