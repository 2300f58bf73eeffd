/*
 * Gives the library its tick count, processor time, sleep and local date. An installed test clock
 * replaces the system's for all but the processor time.
 */
#include "PlatRelogio.h"
#include "PlatSistema.h"

#include <atomic>
#include <windows.h>

namespace plat {

namespace {
std::atomic<const RelogioTeste*> relogioTeste{nullptr};

uint64_t Milissegundos100ns(const FILETIME& t) {
    const uint64_t v = (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    // A FILETIME counts in units of 100 ns, 10000 to the millisecond: 25000 units give 2, the rest
    // being cut.
    return v / 10000u;
}
} // namespace

uint64_t RelogioMilissegundos() {
    if (auto* r = relogioTeste.load()) return r->milissegundos();
    return GetTickCount64();
}

uint64_t RelogioProcessoMilissegundos() {
    FILETIME criacao{}, saida{}, nucleo{}, usuario{};
    if (!GetProcessTimes(GetCurrentProcess(), &criacao, &saida, &nucleo, &usuario)) return 0;
    return Milissegundos100ns(nucleo) + Milissegundos100ns(usuario);
}

void Dorme(uint32_t ms) {
    AvisaEspera();
    if (auto* r = relogioTeste.load()) {
        r->dorme(ms);
        return;
    }
    Sleep(ms);
}

void DataHoraLocal(DataHora& dh) {
    if (auto* r = relogioTeste.load()) {
        r->agora(dh);
        return;
    }
    SYSTEMTIME t{};
    GetLocalTime(&t);
    dh.ano = t.wYear;
    dh.mes = t.wMonth;
    dh.dia = t.wDay;
    dh.hora = t.wHour;
    dh.minuto = t.wMinute;
    dh.segundo = t.wSecond;
    dh.milissegundo = t.wMilliseconds;
    dh.diaSemana = t.wDayOfWeek;
}

// Keeps the pointer, not a copy, so the object must outlive its use here; null brings the system
// clock back.
void RelogioDefineTeste(const RelogioTeste* relogio) {
    relogioTeste.store(relogio);
}

} // namespace plat
