/*
 * Forwards events to the platform's system log, and to an optional receiver, only while a source
 * is registered. RegistraFonteEventos sets the flag the others check, so events reported before it
 * or after the cancel are dropped.
 */
#include "foundation/FuncoesEventos.h"

#include "PlatEventos.h"

namespace {
struct EstadoEventos {
    bool registrada;
    ReceptorEventos receptor;
};
EstadoEventos estadoEventos{};
} // namespace

void RegistraFonteEventos(const char*) {
    estadoEventos.registrada = plat::EventosRegistraFonte("CliNavro");
}

void CancelaFonteEventos() {
    if (estadoEventos.registrada) plat::EventosCancelaFonte();
    estadoEventos.registrada = false;
}

void RegistraEvento(int32_t tipo, const char* texto) {
    if (!estadoEventos.registrada) return;
    plat::TipoEvento kind = plat::TipoEvento::Informacao;
    uint32_t id = 0x40000000u;
    if (tipo == 0) {
        kind = plat::TipoEvento::Erro;
        id = 0xC0000000u;
    } else if (tipo == 2) {
        kind = plat::TipoEvento::Aviso;
        id = 0x80000000u;
    }
    // The receiver runs before the log and gets tipo unchanged; NULL text reaches both as "".
    if (estadoEventos.receptor) estadoEventos.receptor(tipo, id, texto ? texto : "");
    plat::EventosReporta(kind, id, texto ? texto : "");
}

void EventosDefineReceptor(ReceptorEventos receptor) {
    estadoEventos.receptor = receptor;
}
