// First-call initialisation of the library (trace, saved state, settings of CliNavro.ini,
// message catalogue, PIN pad, module configuration) and its undoing at shutdown.
#pragma once
#include <cstdint>

// Version text of the library: the project version, which also names the shared library.
#include "CliNavroVersao.h"
inline constexpr char kVersaoCliNavro[] = CLINAVRO_VERSAO;
// ObtemVersao promises the host that 11 bytes hold it.
static_assert(sizeof kVersaoCliNavro <= 11);

struct CatalogoMensagens;

// Enable flags of the optional networks, section [Redes]. Their addresses serve as
// Habilitacao flags of step records.
struct RedesHabilitadas {
    int32_t HabilitaRedeTotal, HabilitaRedeAccor, HabilitaRedeCisa, HabilitaRedeSpcBrasil,
        HabilitaRedeCentralCard, HabilitaRedeBancoIbi, HabilitaRedePortalCard,
        HabilitaRedeInfoCard, HabilitaRedeEdiguay, HabilitaRedeWappa, HabilitaRedeQualicard,
        HabilitaRedeBancoProvincial, HabilitaRedeBOD, HabilitaRedeConsorcioVenezuela,
        HabilitaRedeACSP, HabilitaRedeSoftway, HabilitaRedeParati, HabilitaRedeCdlPoa,
        HabilitaRedeConsultaValePapel, HabilitaRedeCheckCheck, HabilitaRedeBancoMercantil,
        HabilitaRedeFidelize, HabilitaRedeOrbitall, HabilitaRedeCooperCred, HabilitaRedeValidata,
        HabilitaRedeBancoPanamericano, HabilitaRedeSigaCred, HabilitaRedeUseCred,
        HabilitaRedeSisCred, HabilitaRedeEMS, HabilitaRedeOmnion, HabilitaRedeCondor,
        HabilitaRedeStarfiche, HabilitaRedeUpSight, HabilitaRedeMAR, HabilitaRedeICards,
        HabilitaRedeOboe, HabilitaRedeNeus, HabilitaRedeFoxWinCards, HabilitaRedeAVista,
        HabilitaRedeFormosa, HabilitaRedeAlgorix, HabilitaRedeCompreMax, HabilitaRedeSysdata,
        HabilitaRedeSQCF, HabilitaRedeHotCard, HabilitaRedeTricard, HabilitaRedePlatco,
        HabilitaRedeTopCard;
};

// One additional credit or debit network of sections [Credito] / [Debito].
struct RedeAdicional {
    int32_t habilitada;
    int32_t codigo;
    int32_t digitado;   // -1 not set
    int32_t magnetico;  // -1 not set
};

// The settings read by CarregaConfiguracao, with their defaults before the first read.
struct ConfiguracaoGeral {
    int32_t identificaMensagens = 0;
    int32_t exibicaoObrigatoriaMenuDinamico = 0;
    int32_t naoImprimeViaEstabelecimento = 0;
    int32_t portaPadrao = 4096;
    int32_t mantemConexaoAtiva = 0;
    int32_t tempoEsperaConexao = 6;
    int32_t permiteAlterarValorPagamento = 0;
    int32_t permiteAlterarValorPagtoDepoisParcelas = 0;
    int32_t naoAguardaRemocaoCartaoAposPagamento = 0;
    int32_t emHomologacao = 0;
    int32_t coletaCodigoSeguranca = 1;
    int32_t coletaDadosProdutoSeparadamente = 0;
    RedesHabilitadas redes{};
    int32_t redeTotalAutoAtendimento = 0;    // copies for the self-service checks
    int32_t redeFidelizeAutoAtendimento = 0;
    int32_t tempoAdicionalEspera = 0;
    int32_t tempoEsperaDesfazimento = 6;
    int32_t tempoEsperaConfirmacao = 6;
    char transacoesDesabilitadas[256 + 1] = {};
    char transacoesHabilitadas[256 + 1] = {};
    char transacoesAdicionaisHabilitadas[256 + 1] = {};
    int32_t permiteMultiplosTerminais = 0;
    int32_t deveColetarCodigoSupervisor = 1;
    int32_t numeroDeDiasNoLog = 5;
    int32_t habilitaRefeicaoWappa = 0;
    int32_t habilitaAlimentacaoWappa = 0;
    int32_t habilitaPagamentoContasFininvest = 0;
    int32_t incluiMenuAdministrativoFininvest = 0;
    int32_t habilitaColetaTaxaEmbarque = 0;
    int32_t coletaValorEntradaIATA = 0;
    int32_t permiteDebitoDigitado = 0;
    int32_t inibePerguntasDigitado = 0;
    char modalidadesPermiteDigitado[512 + 1] = {};
    int32_t mostradorComunicacaoHabilitado = 1;
    int32_t coletaFormaPagtoValeGas = 0;
    int32_t confirmarValorPinPad = 0;
    int32_t versaoVidalink = 0;
    int32_t versaoEPharma = 0;
    int32_t versaoPrevSaude = 0;
    int32_t permiteVendaCartaoBonus = 1;
    int32_t permiteVendaCartaoPresente = 1;
    int32_t permiteTrnCartaoGift = 0;
    int32_t emuladorSC5000 = 0;
    int32_t obtemQualquerTeclaServicoM = 1;
    int32_t envioEstatisticaRedecard = 0;
    char cnpj[14 + 1] = {};
    int32_t tamMaxNumCiclos = 0;
    int32_t coletaDataPreDatado = 1;
    int32_t coletaDataPrimeiraParcela = 1;
    RedeAdicional credito[5] = {};
    RedeAdicional debito[5] = {};
};

const ConfiguracaoGeral& Ajustes();
// The enable flag of a [Redes] key (case ignored), or nullptr for an unknown key.
int32_t* FlagRede(const char* chave);
const char* CnpjConfigurado();
// The acquirer statistics record (key "0A"), 75 bytes.
uint8_t* EstatisticasRedecard();
// The version text shown as the title of the management menu (message 102).
const char* TextoVersao();

// Opens the trace for the store and terminal from the [CliNavro] settings.
void ConfiguraTrace(const char* loja, const char* terminal);
// Deletes trace files older than NumeroDeDiasNoLog days under the four forms of the trace
// file name (with and without store and terminal, with and without the hour) and the
// error dumps.
void LimpaLogsAntigos();
// Opens the saved state of the configured store and terminal. 0, or 10.
int32_t AbreEstadoLojaTerminal();
// After a switch to another store or terminal failed: the saved state of the identity in
// force again, without the PIN-pad opening and record reads of a switch. 0, or 10.
int32_t ReabreEstadoLojaTerminal();
// Reads CliNavro.ini and brings up the catalogue, the PIN pad and the modules. 0, or 7.
int32_t CarregaConfiguracao(const char* loja, const char* terminal);
void CarregaRedesHabilitadas();
// Publishes the shared-memory block with the dialogue and the store and terminal.
void PublicaMemoriaCompartilhada();
// Traces the configuration list ("Vazio" when there is none; censored when it holds a
// supervisor code).
void TraceParametrosAdicionaisConfiguracao(const char* parametros);
// Undoes the configuration. The result of closing the saved state.
int32_t EncerraCliNavro();
