/*
 * Holds the single settings record, handed out read-only or writable by reference.
 */
#include "session/Ajustes.h"

namespace {

ConfiguracaoGeral ajustes;

} // namespace

const ConfiguracaoGeral& Ajustes() {
    return ajustes;
}

ConfiguracaoGeral& AjustesEditaveis() {
    return ajustes;
}

const char* CnpjConfigurado() {
    return ajustes.cnpj;
}
