// Step and option functions of the payment flows: flow-entry steps that fix the function
// code and the chip transaction kind, field checks of the fuel-card steps, the debit
// instalment plans of service 49, the configured credit and debit networks, the host field
// list and the PIN-pad flags shared with the device layer.
#pragma once
#include <cstdint>

struct PassoFluxo;
struct Lista;

// Chip transaction kind ("%03d"; "000" at every function start).
const char* ObtemTipoTransacaoChip();
int32_t ObtemFluxoPreDatado();
int32_t ObtemFluxoPreAutorizacao();
int32_t ObtemFluxoCampoSeparado();
// Chosen plan code of Parcele Mais (0 none; 1 after its entry step).
int32_t ObtemParcelaMaisPlano();

// Flow-entry steps (RET_PROXIMO).
int32_t IniciaFluxoPreDatado(PassoFluxo* passo);
int32_t IniciaFluxoDebito(PassoFluxo* passo);
int32_t IniciaFluxoParceleMais(PassoFluxo* passo);
int32_t IniciaFluxoPreAutorizacao(PassoFluxo* passo);
int32_t IniciaFluxoPreAutorizacaoCombustivel(PassoFluxo* passo);
int32_t MarcaFluxoCampoSeparado(PassoFluxo* passo);

// Value and field checks.
int32_t SomaValorAdicional(PassoFluxo* passo);
int32_t ValidaKilometragem(PassoFluxo* passo);
int32_t ValidaQuantidadeLitros(PassoFluxo* passo);
int32_t VerificaRedeParcelado(PassoFluxo* passo);
int32_t DesviaRedeProprietaria(PassoFluxo* passo);

// Service-49 plans: the query (0 done or nothing offered, -5 no reply or 131, -1 another
// refusal, -4 no list), the available flag (an enable flag) and the plans read.
int32_t ConsultaListaServico49();
int32_t* HabilitacaoServico49();
Lista* ListaPlanosServico49();
// Reads the plans of the first 'X' record of a reply (0, or -4 without a list).
int32_t TrataRespostaServico49(const uint8_t* resposta, int32_t tamanho);
int32_t GeraOpcoesServico49(PassoFluxo* passo);
int32_t DefineOpcaoServico49(int32_t item, PassoFluxo** alvo);
// Parcele Mais step: the chosen plan's code ("%04d") into the payment-plan slot (42) unless a
// plan was typed there; nothing when no plan of the list was chosen. RET_PROXIMO, -4.
int32_t DefinePlanoParceleMais(PassoFluxo* passo);
int32_t PreparaMenuDiasParcelas(PassoFluxo* passo);
int32_t DefineDiasParcelas(int32_t item, PassoFluxo** alvo);

// Options of the configured networks: the option's Valor (0 to 4) selects the network.
int32_t DefineRedeCredito(PassoFluxo* passo);
int32_t DefineRedeDebito(PassoFluxo* passo);

// Menu query of the payment-form field.
int32_t EhMenuFormaPagamento(int32_t tipoCampo);

// Host field list (command 24, "N=value" texts into the slots of their field types).
int32_t ColetaListaCamposHost(PassoFluxo* passo);
// Slot of a host field type, or -1.
int32_t CampoDoTipo(int32_t tipoCampo);

// The PIN-pad identity flags are the control's (devices/ControlePP.h).
// Asks the operator whether the PIN-pad operation is cancelled: 1 when the answer is no
// (the operation goes on), 0 otherwise.
int32_t ConfirmaCancelamentoOperacao();

// Start of every function; the service-49 list stays until shutdown.
void ReiniciaPassosPagamento();
// Shutdown: the service-49 list.
void LiberaPassosPagamento();
