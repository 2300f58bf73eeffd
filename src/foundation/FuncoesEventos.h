// System event log under the source "CliNavro".
#pragma once
#include <cstdint>

void RegistraFonteEventos(const char* nome);
void CancelaFonteEventos();
// Kind 0 error, 2 warning, anything else information.
void RegistraEvento(int32_t tipo, const char* texto);

// Tests read the reported events here (called with the event id and text while a
// source is registered). nullptr removes it.
using ReceptorEventos = void (*)(int32_t tipo, uint32_t identificador, const char* texto);
void EventosDefineReceptor(ReceptorEventos receptor);
