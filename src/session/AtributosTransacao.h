// The attributes of the running transaction that the menu-option actions set and the
// protocol reads (request network, consultation menu code and permissions, PIN capture,
// processing code, card kinds), their enable flags of stable address, and the limits the
// card consultation gives the validators. Reset at the start of every function.
#pragma once
#include <cstdint>

// Enable flags (Habilitacao of step records) that the actions set; their addresses stay
// valid. The actions also write flags of the server's collection directives
// (messages/DiretivasColeta.h): the account-type menu and its options, the payment-plan steps
// and the four pre-authorisation flags.
enum class HabilitacaoAcao {
    ColetaParcelas,                // instalment-count step: 0 single payment, 1 instalments
    ColetaCodigoSeguranca,         // security-code step of the card flows
    ModoConfirmacaoPreAutorizacao, // the function confirms a pre-authorisation
    DesvioCancelamentoParceiro,    // credit cancellation straight to the magnetic read
    ColetaDadosCDC,                // payment-plan code and CDC kind from the host
};
int32_t* HabilitacaoAcaoMenu(HabilitacaoAcao habilitacao);

// Consultation permissions A to D: without them the card consultation ignores the
// permissions 65 to 68 of its permission record.
enum class PermissaoConsulta { A, B, C, D };
int32_t ObtemPermissaoConsulta(PermissaoConsulta permissao);
void DefinePermissaoConsulta(PermissaoConsulta permissao, int32_t ativa);
void HabilitaOpcoesAC();
void HabilitaOpcoesBD();

// Network or service number of the first request field when no destination override is
// set; -1 none.
int32_t ObtemRedeRequisicao();
// RedeRequisicao := tipo (service modules).
void DefineTipoTransacao(int32_t tipo);

// Text sent as "CODMENU:" in the card consultation ("" none).
const char* ObtemCodigoMenuConsulta();

// PIN capture: the flag and the character sent to the server ('0' off, '1' on, or what the
// card consultation kept).
int32_t ObtemCapturaSenha();
char ObtemCaracterCapturaSenha();
// Flag on unless the character is '0'; the character kept as it is.
void DefineCapturaSenha(char caracter);

// Three digits sent with chip processing; "000" at every function start.
const char* ObtemCodigoProcessamento();
// "%03d" of codigo (0 to 999; other values give "000").
void DefineCodigoProcessamento(int32_t codigo);

// 2 bonus card, 3 gift card, 0 none.
int32_t ObtemTipoCartaoPresente();
// Card-kind request flags.
int32_t ObtemCartaoPrePago();       // requests carry "TCARTAO:1"
int32_t ObtemCartaoVirtual();       // requests carry "TCARTAO:8"
int32_t ObtemConsultaAlternativa(); // the card consultation carries "TRN:6"

// What the card consultation allows for the running function. Dates are AAAAMMDD ("" when
// none came: every date is then beyond the limit).
struct LimitesConsulta {
    char ultimaDataPreDatado[9];
    char ultimaDataPrimeiraParcela[9];
    int32_t percentualTaxaServico;
    // The two payment options of the first instalment: at sight, and later ('0' not offered).
    char opcaoPrimeiraParcelaVista;
    char opcaoPrimeiraParcelaPrazo;
};
void DefineLimitesConsulta(const LimitesConsulta& limites);
const LimitesConsulta& ObtemLimitesConsulta();

// The record the actions write (engine/AcoesOpcaoMenu.h).
struct AtributosTransacao {
    int32_t redeRequisicao = -1;
    char codigoMenuConsulta[32] = {};
    int32_t permissoes[4] = {};
    int32_t capturaSenha = 0;
    char caracterCapturaSenha = '0';
    char codigoProcessamento[4] = "000";
    int32_t tipoCartaoPresente = 0;
    int32_t cartaoPrePago = 0;
    int32_t cartaoVirtual = 0;
    int32_t consultaAlternativa = 0;
};
AtributosTransacao& AtributosDaTransacao();

// Start of every function: the attributes and the enable flags back to their defaults.
void ReiniciaAtributosTransacao();
// The consultation's limits back to none.
void ReiniciaLimitesConsulta();
