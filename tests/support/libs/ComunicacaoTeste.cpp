// A communication library for the configuration tests: the five transport entries (the
// incomplete build leaves out StatusConexaoNavro) and the two optional set-up entries,
// which record what they were given.
#include "CliNavro.h"

#include <cstdint>
#include <cstring>

#define EXPORTA extern "C" __attribute__((visibility("default")))

namespace {
int32_t chamadasConfiguraParametros = 0;
int32_t chamadasConfiguraBiblioteca = 0;
void* coletaRecebida = nullptr;
char parametrosRecebidos[256] = {};
char blocoRecebido[32] = {};
} // namespace

using ConsultaParametros = int32_t(CLINAVRO_CALL*)(uint8_t* bloco, char* texto, int32_t tamanho);

EXPORTA int32_t ConectaNavro(char*, uint16_t, uint16_t, char*) { return 0; }
EXPORTA int32_t DesconectaNavro() { return 0; }
EXPORTA int32_t EnviaNavro(char*, int32_t, char*) { return 0; }
EXPORTA int32_t RecebeNavro(char*, int32_t, char*) { return 0; }
#ifndef SEM_STATUS
EXPORTA int32_t StatusConexaoNavro() { return 0; }
#endif

EXPORTA void ConfiguraParametros(ConsultaParametros consulta, int32_t) {
    ++chamadasConfiguraParametros;
    uint8_t bloco[32] = {};
    if (consulta && consulta(bloco, parametrosRecebidos, sizeof parametrosRecebidos) == 0)
        std::memcpy(blocoRecebido, bloco, sizeof bloco);
}

EXPORTA void ConfiguraBiblioteca(FuncaoColetaCampo coleta, FuncaoRecebeResultado) {
    ++chamadasConfiguraBiblioteca;
    coletaRecebida = reinterpret_cast<void*>(coleta);
}

// Probes of the tests.
EXPORTA int32_t ComTesteChamadasParametros() { return chamadasConfiguraParametros; }
EXPORTA int32_t ComTesteChamadasBiblioteca() { return chamadasConfiguraBiblioteca; }
EXPORTA void* ComTesteColeta() { return coletaRecebida; }
EXPORTA const char* ComTesteParametros() { return parametrosRecebidos; }
EXPORTA const char* ComTesteBloco() { return blocoRecebido; }
