/*
 * Holds the process-wide configuration record, handed out read-only or editable, with small
 * setters for single values that change on their own.
 */
#include "session/Configuracao.h"

#include "foundation/FuncoesString.h"
#include "foundation/ProcessoDll.h"

namespace {

ConfiguracaoNavro config;

} // namespace

ConfiguracaoNavro& ConfiguracaoEditavel() {
    return config;
}

const ConfiguracaoNavro& Configuracao() {
    return config;
}

int32_t NavroConfigurado() {
    return config.configurado;
}

const char* ArquivoConfiguracao() {
    // Chosen anew at each call, so a path stored later takes effect at once; an empty one means
    // the default.
    return config.arquivoConfiguracao[0] ? config.arquivoConfiguracao : CaminhoIni();
}

const char* DiretorioBiblioteca() {
    return config.diretorioBiblioteca[0] ? config.diretorioBiblioteca : DiretorioDll();
}

void DefineServidorAtual(int32_t indice) {
    config.servidorAtual = indice;
}

void LimpaIdentidadeAlterada() {
    config.identidadeAlterada = 0;
}

void DefineCbBradescoAceitaApenasChipVigente(int32_t valor) {
    config.cbBradescoAceitaApenasChipVigente = valor;
}

void DefineIdTerminal(const char* terminal) {
    // A nullptr empties the id instead of keeping the old one.
    CopiaTextoLimitado(config.idTerminal, terminal ? terminal : "", sizeof config.idTerminal);
}
