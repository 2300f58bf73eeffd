// The process-wide configuration record: the server list, the store code and terminal id,
// the host callbacks and the items the host gave at configuration. The configuration calls
// (engine/ConfiguracaoNavro.h) fill it; every export but the configuration family answers
// -1 until a configuration has succeeded (NavroConfigurado).
#pragma once
#include "CliNavro.h"

#include <cstdint>

constexpr int32_t kMaximoServidores = 3;

struct ServidorNavro {
    char endereco[80 + 1];
    uint16_t porta;   // 0: the configured default port
    void* biblioteca; // communication library of this entry, or nullptr (built-in transport)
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
    char contadorConsultas[8 + 1] = {};     // counter text of the service queries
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

// The record the configuration calls and the communication libraries fill.
ConfiguracaoNavro& ConfiguracaoEditavel();

// Server and identity state changed by other parts of the engine.
void DefineServidorAtual(int32_t indice);
void LimpaIdentidadeAlterada();
void DefineCbBradescoAceitaApenasChipVigente(int32_t valor);
// The terminal id in force (self-service calls replace it for their duration); cut to 8
// characters.
void DefineIdTerminal(const char* terminal);
