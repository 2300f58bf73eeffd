// Processor time over wall time while a card read waits 2 s on the simulated shared PIN-pad
// library answering "still processing" at once: with the wait's pause after each answer, and
// without it (the loop the device's rhythm would otherwise give).
#include "devices/LeituraCartaoPP.h"
#include "devices/PontePPComp.h"
#include "session/TabelaFuncoesPinPad.h"
#include "devices/TipoPinPad.h"
#include "foundation/ProcessoDll.h"
#include "PlatRelogio.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Loads the simulator and the shared PIN-pad library, then times one card read that ends only when
// the host's abort callback says so. Both benchmarks run the same Espera and differ only in the
// pause they pass. The callback takes no arguments, so the deadline reaches it through this
// variable, which must be set before each read.
uint64_t fimEspera = 0;
int16_t CLINAVRO_CALL Aborta() {
    return plat::RelogioMilissegundos() >= fimEspera ? 1 : 0;
}

void Espera(benchmark::State& estado, uint32_t pausaMs) {
    const std::string pasta = std::string(CLINAVRO_BIN_DIR) + "/tests/libs";
    void* sim = dlopen((pasta + "/libvdppemv.so").c_str(), RTLD_NOW);
    if (!sim) {
        estado.SkipWithError("libvdppemv.so not built (tests off)");
        return;
    }
    reinterpret_cast<void (*)(int32_t)>(dlsym(sim, "SimuladorPPRegistraLog"))(0);
    reinterpret_cast<void (*)(const char*, const char*)>(dlsym(sim, "SimuladorPPRoteiro"))(
        "PP_CheckEvent", "1+");
    DefineCaminhosProcesso(pasta + "/libclinavro.so");
    const std::string ini = (std::filesystem::temp_directory_path() / "BenchPinPad.ini").string();
    if (FILE* f = std::fopen(ini.c_str(), "wb")) {
        std::fputs("[PinPadCompartilhado]\r\nPorta=COM1\r\n", f);
        std::fclose(f);
    }
    const int32_t carga = CarregaBibliotecaPinPadCompartilhado(ini.c_str(), 0);
    // Deleted before the load result is checked, so a failed load leaves no file behind either.
    std::remove(ini.c_str());
    if (carga != 0) {
        estado.SkipWithError("load failed");
        return;
    }
    DefinePausaEsperaPinPad(pausaMs);
    double razao = 0;
    for (auto _ : estado) {
        char t1[TAMANHO_TRILHA1_PINPAD], t2[TAMANHO_TRILHA2_PINPAD], t3[TAMANHO_TRILHA3_PINPAD];
        int32_t abortado = 0;
        const uint64_t cpu0 = plat::RelogioProcessoMilissegundos();
        const uint64_t inicio = plat::RelogioMilissegundos();
        fimEspera = inicio + 2000;
        benchmark::DoNotOptimize(
            LeTrilhasPinPadCompartilhado("", t1, t2, t3, &Aborta, 1, &abortado));
        const uint64_t parede = plat::RelogioMilissegundos() - inicio;
        // A ratio near 1 means a core was busy for the whole wait; 20 ms of processor time over
        // 2000 ms gives 0.01. The fallback to 1 avoids dividing by zero when the read returns
        // within the same millisecond.
        razao = static_cast<double>(plat::RelogioProcessoMilissegundos() - cpu0) /
                static_cast<double>(parede ? parede : 1);
    }
    estado.counters["cpu_por_parede"] = razao;
    // The pause is set outside this function's own state, so it is put back to 2 ms, the value the
    // paused benchmark uses.
    DefinePausaEsperaPinPad(2);
    DescarregaBibliotecaPinPadCompartilhado();
    dlclose(sim);
}

void BM_EsperaCartaoComPausa(benchmark::State& estado) {
    Espera(estado, 2);
}
void BM_EsperaCartaoSemPausa(benchmark::State& estado) {
    Espera(estado, 0);
}

} // namespace

// One iteration already lasts about two seconds, and wall time is used because a waiting process
// may consume almost no processor time.
BENCHMARK(BM_EsperaCartaoComPausa)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EsperaCartaoSemPausa)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
