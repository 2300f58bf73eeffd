// The host's parameter text of each call: the set of menu options and transaction codes
// disabled for the call, the host's per-call settings, data the host supplies for field
// slots, and the items handed to the modules.
#pragma once
#include <cstdint>

constexpr int32_t kTamanhoErroParametros = 257;
constexpr int32_t kMaximoListaRedes = 32;

// The set of disabled codes (bit 1 = disabled), created at configuration. 0, or -1 when
// memory is exhausted.
int32_t CriaCodigosDesabilitados();
void DestroiCodigosDesabilitados();
// 1 when a code >= 1 is not disabled (every such code while the set does not exist);
// codes below 1 give 0. The menus filter their options through it.
int32_t OpcaoHabilitada(int32_t codigo);
// Disables (1) or enables (0) one code >= 1 for the running call.
void DefineCodigoDesabilitado(int32_t codigo, int32_t desabilitado);

// 0 accepted; 1 refused with the text to show in erro (kTamanhoErroParametros bytes).
int32_t InterpretaParametrosAdicionais(const char* parametros, char* erro, int32_t codigoFuncao);
// Applies a list of enabled codes: replace mode (1) disables everything else first; add
// mode (0) only enables. 0, or 1 refused.
int32_t AplicaListaHabilitadas(const char* lista, char* erro, int32_t substitui);
// The "[...]" list of disabled codes (or the configured one). 0, or 1 refused.
int32_t AplicaListaDesabilitadas(const char* texto, char* erro);
// The first "{...}" block. 0, or 1 refused.
int32_t InterpretaBlocoParametros(const char* texto, char* erro);
// 1 when TipoComprovanteReimpressao was 1, 0 when it was 2, else the default.
int32_t AplicaTipoComprovanteReimpressao(int32_t padrao);

// Per-call settings read from the text.
struct ParametrosChamada {
    int32_t habilitaDadosCartao = 0;
    int32_t redesProprietarias[kMaximoListaRedes] = {};
    int32_t quantidadeRedesProprietarias = 0;
    int32_t fluxosAutomacao[kMaximoListaRedes] = {};
    int32_t quantidadeFluxosAutomacao = 0;
    int32_t mkRede[4] = {};
    int32_t quantidadeMkRede = 0;
    int32_t redirecionaCrediario = 0;
    int32_t coletaValorServicoCredCDC = 0;
    int32_t tipoComprovanteReimpressao = 0;
    char portaPinPadCB[64 + 1] = {};
    int32_t numeroDocsCB = -1;
    int32_t trataPagamentoExtendido = 0;
    int32_t desviaFluxoParaAutomacao = 0;
    int32_t trataConsultaSaqueComSaque = 0;
    int32_t naoTrataConsultaSaqueComSaque = 1;
    int32_t trocaSenhaColetaSenhaTemporaria = 0;
    int32_t redeDestino = -1;
    int32_t valorIncluiTaxa = 0;
    int32_t vendaValorDiferenteHabilitada = 0;
    int32_t itemMenuIdentificado = 0;
    int32_t habilitaVendaViaCodigoBarras = 0;
    int32_t numeroCartaoFornecido = 0;   // slot 14 came from NumCartaoCripto
    int32_t validadeCartaoFornecida = 0; // slot 15 came from ValidadeCartao
};
const ParametrosChamada& ParametrosChamadaAtual();
// The value-includes-fees indicator of the call (held negative while the card
// consultation refuses fees; a server directive makes it positive again).
void DefineValorIncluiTaxa(int32_t valor);
// What "NumCartaoCripto" needs of the protocol, installed at load: whether the secure card
// table is in memory (1), and the connection to the server that brings it when it is not
// (0 connected). An empty entry: no table, no connection.
struct ServicosParametros {
    int32_t (*tabelaCartaoSeguroAtiva)();
    int32_t (*conectaTabelaCartaoSeguro)();
};
void DefineServicosParametros(const ServicosParametros& servicos);
// The divert-to-host setting stays only when the captured card's outputs allow it.
void DefineDesviaFluxoParaAutomacao(int32_t valor);
// Start of every function: the per-call settings back to their defaults.
void ReiniciaParametrosChamada();
