// Clock and sleep. Tests may replace the clock with one they drive.
#pragma once
#include <cstdint>

namespace plat {

struct DataHora {
    int32_t ano, mes, dia, hora, minuto, segundo, milissegundo;
    int32_t diaSemana; // 0 = Sunday
};

struct RelogioTeste {
    uint64_t (*milissegundos)();
    void (*dorme)(uint32_t ms);
    void (*agora)(DataHora& dh);
};

// Monotonic milliseconds since an arbitrary start.
uint64_t RelogioMilissegundos();
// Milliseconds of processor time of the process.
uint64_t RelogioProcessoMilissegundos();
void Dorme(uint32_t ms);
// Local date and time.
void DataHoraLocal(DataHora& dh);
// nullptr restores the system clock.
void RelogioDefineTeste(const RelogioTeste* relogio);

} // namespace plat
