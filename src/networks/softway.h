// The Softway private-label card network (network 29): chip sales with the server's
// instalment table, bill payment and consultation, withdrawal, balance, cancellations, the
// customer-data query, and the chip PIN unblock and change.
#pragma once
#include <cstdint>

constexpr int32_t kRedeSoftway = 29;

void RegistraModuloSoftway();

// The instalment table of a 'Q' "029" text (pairs "code:value;"): count ("%02d") -> interest.
// 0, or -1 when a pair is out of order, malformed or repeated (the table is then empty).
int32_t MontaTabelaDeParcelasSoftway(const char* texto);
// The interest of a count in the table, or -1 when the count is not in it.
int64_t JurosParcelasSoftway(int32_t parcelas);
// The chip's issuer-script results of a PIN operation ("DPCHIP:" items of slot 82): true
// when its item 06 is there, inside the text, and every script the card ran succeeded.
bool ScriptsEmissorAceitosSoftway(const char* texto);
