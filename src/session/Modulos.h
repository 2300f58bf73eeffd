// The registry of the transaction's life and of the module hooks. Each part that keeps
// per-transaction state, and each module of the networks, services and banking, registers
// its functions here at load (api/Composicao.cpp); the start and the end of every
// function, the shutdown and the module moments of the engine call them in the order of
// the one table in Modulos.cpp. Nothing here knows the parts it calls.
#pragma once
#include <cstdint>
#include <span>

struct PassoFluxo;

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
    Quantidade
};

// The moments, each with its own order in the table.
enum class MomentoModulo : uint8_t {
    Reinicio,     // start of every function
    Fim,          // end of every function
    Encerramento, // shutdown of the library
    Configuracao, // first configuration, after the engine's own settings
    Restricoes,   // "{RestricoesVisanet=" of a call's parameters
    Segmento,     // "{TipoSegmento=" of a call's parameters
    Parametros,   // the items of a call's parameters the modules read themselves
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
};

// Registers (or replaces) a part's functions.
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

// Points of the engine's card flows that belong to modules. A module registers its function
// for a point; with none registered the point answers RET_PROXIMO and the flow goes on.
enum class PontoModulo {
    RedirecionamentoTransporte, // transit card: may redirect the flow (type-10 records)
    CartaoPrivadoChip,          // private-label chip card in use: may redirect the flow
    CartaoPrivadoChip642,       // the host asked for the private-label chip card (function 642)
    Quantidade
};
using FuncaoPontoModulo = int32_t (*)(PassoFluxo* passo);
void RegistraPontoModulo(PontoModulo ponto, FuncaoPontoModulo funcao);
int32_t PontoModuloRegistrado(PontoModulo ponto);
int32_t ExecutaPontoModulo(PontoModulo ponto, PassoFluxo* passo);

// Flows of the networks that modules own (the network gotos of the card flows). A network
// without a registered flow has none: its gotos land on the engine's refusal.
void RegistraFluxoRedeModulo(int32_t rede, PassoFluxo* cabeca);
PassoFluxo* FluxoRedeModulo(int32_t rede);

// Places where the management menu (110) and the cancellation menu (200) lead into modules.
// An entry is offered only while a module has registered the head of its flow there.
enum class EntradaMenuModulo : int32_t {
    GerencialEPin,      // 110: the e-PIN management
    GerencialRedecard,  // 110: the Redecard administrative functions
    CancelamentoValeGas, // 200: the ValeGas cancellation
    Quantidade
};
// nullptr withdraws the entry.
void RegistraEntradaMenuModulo(EntradaMenuModulo entrada, PassoFluxo* cabeca);
PassoFluxo* FluxoEntradaMenuModulo(EntradaMenuModulo entrada);
// The entry's enable flag: 1 while a flow is registered, else 0 (its address stays).
int32_t* HabilitacaoEntradaMenuModulo(EntradaMenuModulo entrada);
