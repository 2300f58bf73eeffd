// The acquirer's event counters (key "0A": the date of the last report, then twelve 16-bit
// counters, little-endian), counted by the card reads, the PIN entry and the consultation.
#pragma once
#include <cstdint>

// The 75-byte block as kept in the key store.
uint8_t* EstatisticasRedecard();
// Adds n to counter indice (0 to 11) when tipo (the transaction's network code, or 0 for
// events that always count) is 0 or 5; a counter wraps at 65536.
void SomaEstatisticaRedecard(int32_t tipo, int32_t indice, int32_t n);
void IncrementaEstatisticaRedecard(int32_t tipo, int32_t indice);
int32_t ObtemEstatisticaRedecard(int32_t indice);
