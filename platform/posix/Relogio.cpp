#include "PlatRelogio.h"
#include "PlatSistema.h"

#include <atomic>
#include <ctime>
#include <time.h>

namespace plat {

namespace {
std::atomic<const RelogioTeste*> relogioTeste{nullptr};
}

uint64_t RelogioMilissegundos() {
    if (auto* r = relogioTeste.load()) return r->milissegundos();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The process clock is a system call that sums every thread's time; the trace asks for it
// at every entry. It is read again once the monotonic clock (read without a system call)
// has moved on by a millisecond: the value's own resolution.
uint64_t RelogioProcessoMilissegundos() {
    timespec agora{};
    clock_gettime(CLOCK_MONOTONIC, &agora);
    const int64_t ms = static_cast<int64_t>(agora.tv_sec) * 1000 + agora.tv_nsec / 1000000;
    thread_local int64_t lidoEm = -1;
    thread_local uint64_t valor = 0;
    if (ms == lidoEm) return valor;
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    valor = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    lidoEm = ms;
    return valor;
}

void Dorme(uint32_t ms) {
    AvisaEspera();
    if (auto* r = relogioTeste.load()) {
        r->dorme(ms);
        return;
    }
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void DataHoraLocal(DataHora& dh) {
    if (auto* r = relogioTeste.load()) {
        r->agora(dh);
        return;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The conversion of a second is kept: the trace asks for the time at every entry.
    thread_local time_t segundo = -1;
    thread_local struct tm t {};
    if (ts.tv_sec != segundo) {
        localtime_r(&ts.tv_sec, &t);
        segundo = ts.tv_sec;
    }
    dh.ano = t.tm_year + 1900;
    dh.mes = t.tm_mon + 1;
    dh.dia = t.tm_mday;
    dh.hora = t.tm_hour;
    dh.minuto = t.tm_min;
    dh.segundo = t.tm_sec;
    dh.milissegundo = static_cast<int32_t>(ts.tv_nsec / 1000000L);
    dh.diaSemana = t.tm_wday;
}

void RelogioDefineTeste(const RelogioTeste* relogio) {
    relogioTeste.store(relogio);
}

} // namespace plat
