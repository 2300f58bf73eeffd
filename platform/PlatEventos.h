// System event log.
#pragma once
#include <cstdint>

namespace plat {

enum class TipoEvento { Erro, Aviso, Informacao };

bool EventosRegistraFonte(const char* fonte);
void EventosCancelaFonte();
// On POSIX the report is dropped unless EventosRegistraFonte came first; a null texto logs as
// empty.
void EventosReporta(TipoEvento tipo, uint32_t identificador, const char* texto);

} // namespace plat
