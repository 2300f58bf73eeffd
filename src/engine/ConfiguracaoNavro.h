// The process-wide configuration: the server list, the store code and terminal id, the
// host callbacks and the items the host gave at configuration, and the configuration
// calls that fill it. Every export but the configuration family answers -1 until a
// configuration has succeeded (NavroConfigurado).
#pragma once
#include "CliNavro.h"
#include "devices/TabelaFuncoesPinPad.h"

#include <cstdint>

constexpr int32_t kMaximoServidores = 3;

struct ServidorNavro {
    char endereco[80 + 1];
    uint16_t porta;    // 0: the configured default port
    void* biblioteca;  // communication library of this entry, or nullptr (built-in transport)
};

struct ConfiguracaoNavro {
    int32_t configurado = 0;
    int32_t primeiraChamada = 1;    // the first-call initialisation is still to run
    int32_t identidadeAlterada = 1; // another store or terminal: disconnect, start afresh
    int32_t estadoAberto = 0;       // the saved state of the store and terminal is open
    char codigoLoja[8 + 1] = {};
    char idTerminal[8 + 1] = {};
    FuncaoColetaCampo coletaCampo = nullptr;
    FuncaoRecebeResultado recebeResultado = nullptr;
    int32_t quantidadeServidores = 0;
    int32_t servidorAtual = 0;
    ServidorNavro servidores[kMaximoServidores] = {};
    void* bibliotecaAtual = nullptr; // library whose functions are the transport now
    char lojaECF[20 + 1] = {};
    char caixaECF[20 + 1] = {};
    char numeroSerieECF[20 + 1] = {};
    char versaoAutomacaoCielo[10 + 1] = {};
    int32_t multiplosCupons = 0;
    int32_t somenteTransacoesSeguras = 0;
    int32_t cbBradescoAceitaApenasChip = 0;        // as configured
    int32_t cbBradescoAceitaApenasChipVigente = 0; // in force (a call's parameters may change it)
    int32_t converteBase64 = 0;                    // frames to the server wrapped in Base64
    char enderecoPinPad[31 + 1] = {};              // remote PIN pad, "host:port"
    char portaPinPad[63 + 1] = {};
    char navPinConfiguracao[15 + 1] = {};
    char navPinPorta[3 + 1] = {};
    char navPinId[3 + 1] = {};
    int32_t navPinDefinido = 0;
    char contadorConsultas[8 + 1] = {}; // counter text of the service queries
    char arquivoConfiguracao[255 + 1] = {}; // empty: CliNavro.ini beside the library
    char diretorioBiblioteca[128 + 1] = {}; // empty: the library's own folder
    char identificacaoHost[64 + 1] = {};
};

const ConfiguracaoNavro& Configuracao();
// The guard of the exports: 1 after a successful configuration.
int32_t NavroConfigurado();
// Path of the configuration file and the library folder in use.
const char* ArquivoConfiguracao();
const char* DiretorioBiblioteca();

// Server and identity state changed by other parts of the engine.
void DefineServidorAtual(int32_t indice);
void LimpaIdentidadeAlterada();
void DefineCbBradescoAceitaApenasChipVigente(int32_t valor);
// The terminal id in force (self-service calls replace it for their duration); cut to 8
// characters.
void DefineIdTerminal(const char* terminal);

// Bodies of the configuration exports.
void InicializaCliNavroInterno(int32_t quantidade, const char* const* textos);
int32_t ConfiguraIntNavroInterno(const char* servidores, const char* loja, const char* terminal,
                                 int16_t configuraResultado, FuncaoColetaCampo coleta,
                                 FuncaoRecebeResultado recebe);
int32_t ConfiguraIntNavroExInterno(const char* servidores, const char* loja, const char* terminal,
                                   int16_t configuraResultado, const char* parametros,
                                   FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe);
// Slots 6 to 10 of the hook table, installed at once as the transport. NULL pointers
// leave their slot as it was.
void ConfiguraIntComunicacaoInterno(decltype(TabelaFuncoesPinPad::Conecta) conecta,
                                    decltype(TabelaFuncoesPinPad::Desconecta) desconecta,
                                    decltype(TabelaFuncoesPinPad::Envia) envia,
                                    decltype(TabelaFuncoesPinPad::Recebe) recebe,
                                    decltype(TabelaFuncoesPinPad::StatusConexao) status);
// Slots 0, 2, 11, 3, 1 and 5, in argument order. NULL pointers leave their slot as it was.
void ConfiguraIntPinPadInterno(decltype(TabelaFuncoesPinPad::Inicializa) inicializa,
                               decltype(TabelaFuncoesPinPad::LeCartao) leCartao,
                               decltype(TabelaFuncoesPinPad::LeCartaoMensagem) leCartaoMensagem,
                               decltype(TabelaFuncoesPinPad::LeSenha) leSenha,
                               decltype(TabelaFuncoesPinPad::Finaliza) finaliza,
                               decltype(TabelaFuncoesPinPad::PerguntaSimNao) perguntaSimNao);

// ---- Communication libraries ----

// What a communication library's "ConfiguraParametros" receives: a function that fills a
// 32-byte block (the head of the last request frame) and a text of Key=Value; items
// ("CNPJ=...;Valor=...;") within tamanho bytes (ObtemParametrosComunicacao). 0, or -1
// for NULL buffers.
typedef int32_t(CLINAVRO_CALL* FuncaoParametrosComunicacao)(uint8_t* bloco, char* texto,
                                                            int32_t tamanho);
typedef void(CLINAVRO_CALL* FuncaoConfiguraParametros)(FuncaoParametrosComunicacao consulta,
                                                       int32_t reservado);
typedef void(CLINAVRO_CALL* FuncaoConfiguraBiblioteca)(FuncaoColetaCampo coleta,
                                                       FuncaoRecebeResultado recebe);

// Parses "n://host:port;..." into the server list after the entries already there. 0, 9
// for a fourth server, or the failure of a library; a failure empties the list.
int32_t InterpretaEnderecosServidores(const char* texto, int32_t* quantidade,
                                      FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe);
// Library n of the configuration file for one entry (0: the external one, when enabled).
int32_t EscolheBibliotecaComunicacao(void** biblioteca, uint32_t n, FuncaoColetaCampo coleta,
                                     FuncaoRecebeResultado recebe);
// 0, -150 when the library cannot be loaded, -101 when it lacks a transport entry.
int32_t CarregaBibliotecaComunicacao(const char* nome, void** biblioteca,
                                     FuncaoColetaCampo coleta, FuncaoRecebeResultado recebe);
// nullptr: the functions of hook slots 6 to 10; a library: its five entries (-101 when one
// is missing). 0 installed.
int32_t InstalaFuncoesComunicacao(void* biblioteca);
// Unloads every library of the list, empties it and uninstalls the transport.
void LiberaBibliotecasComunicacao(int32_t primeiraChamada);

// Shutdown: forgets the store and terminal and the supervisor code (released and wiped),
// MultiplosCupons off, not configured, first call pending again.
void EncerraConfiguracao();
// Back to the state at load (tests).
void ReiniciaConfiguracao();
