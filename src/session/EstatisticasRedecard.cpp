/*
 * Keeps one block in memory and edits its 16-bit counters in place, low byte first, so whoever
 * holds the block's pointer sees an addition at once.
 */
#include "session/EstatisticasRedecard.h"

#include "foundation/biblsalvadados.h"

namespace {

// Counter 11 starts at 51 + 2 * 11 = 73, so the counters occupy bytes 51 to 74.
constexpr int32_t kInicioContadores = 51;
constexpr int32_t kContadores = 12;

struct EstadoEstatisticas {
    uint8_t bloco[kTamanhoEstatisticasRedecard] = {};
};
EstadoEstatisticas estado;

uint8_t* Contador(int32_t indice) {
    return estado.bloco + kInicioContadores + 2 * indice;
}

} // namespace

uint8_t* EstatisticasRedecard() {
    return estado.bloco;
}

void SomaEstatisticaRedecard(int32_t tipo, int32_t indice, int32_t n) {
    if ((tipo != 0 && tipo != 5) || indice < 0 || indice >= kContadores) return;
    uint8_t* c = Contador(indice);
    // The cast drops the carry: 65535 plus 1 stores 0.
    const auto valor = static_cast<uint16_t>((c[0] | c[1] << 8) + n);
    c[0] = static_cast<uint8_t>(valor & 0xFF);
    c[1] = static_cast<uint8_t>(valor >> 8);
}

void IncrementaEstatisticaRedecard(int32_t tipo, int32_t indice) {
    SomaEstatisticaRedecard(tipo, indice, 1);
}

int32_t ObtemEstatisticaRedecard(int32_t indice) {
    if (indice < 0 || indice >= kContadores) return 0;
    const uint8_t* c = Contador(indice);
    return c[0] | c[1] << 8;
}
