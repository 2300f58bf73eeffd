// The library configured through the C API for a test: the settings file in a temporary
// folder (state, trace, a kept connection) and the servers given.
#pragma once
#include "CliNavro.h"
#include "support/PastaTemporaria.h"

#include <string>

inline int32_t CLINAVRO_CALL ColetaNulaTeste(int32_t, int32_t, int16_t, int16_t, char*,
                                             char* buffer) {
    if (buffer) buffer[0] = '\0';
    return 0;
}
inline int32_t CLINAVRO_CALL ResultadoNuloTeste(int32_t, char*) {
    return 0;
}

// Writes CliNavro.ini (plus ini), initialises and configures; ConfiguraIntNavro's result.
inline int32_t ConfiguraApiTeste(PastaTemporaria& pasta, std::string enderecos,
                                 const std::string& ini = "",
                                 const std::string& idTerminal = "TERM0001") {
    EscreveArquivoTodo(pasta.arquivo("CliNavro.ini"),
                       "[SalvaEstado]\r\nDiretorioBase=" + pasta.caminho() +
                           "\r\n[CliNavro]\r\nDiretorioTrace=" + pasta.caminho() +
                           "\r\n[Navro]\r\nMantemConexaoAtiva=1\r\nTempoEsperaConexao=2\r\n" +
                           ini);
    std::string arquivoIni = pasta.arquivo("CliNavro.ini"), dir = pasta.caminho();
    char* textos[] = {arquivoIni.data(), dir.data()};
    InicializaCliNavro(2, textos);
    std::string loja = "LOJA0001", terminal = idTerminal;
    return ConfiguraIntNavro(enderecos.data(), loja.data(), terminal.data(), 0, ColetaNulaTeste,
                             ResultadoNuloTeste);
}
