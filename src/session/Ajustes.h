// The settings read from CliNavro.ini at the first configuration (the initialisation fills
// them), which the protocol, the devices and the flows read.
#pragma once
#include <cstdint>

// Enable flags of the optional networks, section [Redes]. Their addresses serve as
// Habilitacao flags of step records.
struct RedesHabilitadas {
    int32_t HabilitaRedeTotal, HabilitaRedeAccor, HabilitaRedeCisa, HabilitaRedeSpcBrasil,
        HabilitaRedeCentralCard, HabilitaRedeBancoIbi, HabilitaRedePortalCard, HabilitaRedeInfoCard,
        HabilitaRedeEdiguay, HabilitaRedeWappa, HabilitaRedeQualicard, HabilitaRedeBancoProvincial,
        HabilitaRedeBOD, HabilitaRedeConsorcioVenezuela, HabilitaRedeACSP, HabilitaRedeSoftway,
        HabilitaRedeParati, HabilitaRedeCdlPoa, HabilitaRedeConsultaValePapel,
        HabilitaRedeCheckCheck, HabilitaRedeBancoMercantil, HabilitaRedeFidelize,
        HabilitaRedeOrbitall, HabilitaRedeCooperCred, HabilitaRedeValidata,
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
    int32_t digitado;  // -1 not set
    int32_t magnetico; // -1 not set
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
    int32_t maximoContinuacoesProdutos = 50;
    int32_t tamanhoMaximoProdutos = 262144; // bytes of the product list over its rounds
    RedesHabilitadas redes{};
    int32_t redeTotalAutoAtendimento = 0; // copies for the self-service checks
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
// The record the initialisation fills.
ConfiguracaoGeral& AjustesEditaveis();
const char* CnpjConfigurado();
