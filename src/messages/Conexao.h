// The link to the Navro server as the engine sees it: open it before an exchange, close it
// when the identity changes or a function ends.
#pragma once
#include <cstdint>

// Makes sure the current server (or the given index) is connected. 0 connected; otherwise
// the failure of the last attempt. The opening handshake is not built yet, so no link can
// be opened: every call reports -5 (no communication).
int32_t ConectaServidorNavro(int32_t servidor, int32_t exibeMensagens, int32_t tentativas);
// Closes the link when one is open (through the installed transport) and clears the
// connected flag.
void DesconectaServidor();
// 1 while a link is open.
int32_t ServidorConectado();
