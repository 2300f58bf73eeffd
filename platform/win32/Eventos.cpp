/*
 * Writes to the Windows event log through one handle shared by the process; a source must be
 * registered first, since reports made without one are dropped.
 */
#include "PlatEventos.h"

#include <windows.h>

namespace plat {

namespace {
HANDLE fonteEventos = nullptr;
}

bool EventosRegistraFonte(const char* fonte) {
    // A repeated call keeps the first source, even when given another name.
    if (fonteEventos) return true;
    fonteEventos = RegisterEventSourceA(nullptr, fonte ? fonte : "CliNavro");
    return fonteEventos != nullptr;
}

void EventosCancelaFonte() {
    if (fonteEventos) DeregisterEventSource(fonteEventos);
    // Clearing the handle prevents a second release and lets a source be registered again.
    fonteEventos = nullptr;
}

// One string, category 0, no user and no raw data.
void EventosReporta(TipoEvento tipo, uint32_t identificador, const char* texto) {
    if (!fonteEventos) return;
    const WORD kind = tipo == TipoEvento::Erro    ? EVENTLOG_ERROR_TYPE
                      : tipo == TipoEvento::Aviso ? EVENTLOG_WARNING_TYPE
                                                  : EVENTLOG_INFORMATION_TYPE;
    LPCSTR textos[1] = {texto ? texto : ""};
    ReportEventA(fonteEventos, kind, 0, identificador, nullptr, 1, 0, textos, nullptr);
}

} // namespace plat
