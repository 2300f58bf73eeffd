/*
 * Sends events to syslog between EventosRegistraFonte and EventosCancelaFonte; reports outside
 * that span are dropped.
 */
#include "PlatEventos.h"

#include <syslog.h>

namespace plat {

namespace {
bool registrada = false;
}

bool EventosRegistraFonte(const char* fonte) {
    // openlog may keep the pointer and not the text, so fonte must stay valid until
    // EventosCancelaFonte.
    openlog(fonte, LOG_PID, LOG_USER);
    registrada = true;
    return true;
}

void EventosCancelaFonte() {
    if (registrada) closelog();
    registrada = false;
}

void EventosReporta(TipoEvento tipo, uint32_t identificador, const char* texto) {
    if (!registrada) return;
    int prioridade = tipo == TipoEvento::Erro    ? LOG_ERR
                     : tipo == TipoEvento::Aviso ? LOG_WARNING
                                                 : LOG_INFO;
    syslog(prioridade, "[0x%08X] %s", identificador, texto ? texto : "");
}

} // namespace plat
