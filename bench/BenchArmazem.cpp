// Durable write and read of one 545-byte record of the keyed store (one confirmation).
#include "foundation/biblsalvadados.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Measures the keyed store by writing, then reading, one record under key "01" in a throwaway
// folder. Each benchmark builds its own PastaBench first: it creates a unique folder and points
// the store at it, and its destructor resets the store before deleting that folder. The write loop
// replaces the same record on each pass, while the read loop needs the one written before timing
// starts.
struct PastaBench {
    std::string caminho;
    PastaBench() {
        std::string modelo =
            (std::filesystem::temp_directory_path() / "bench-armazem-XXXXXX").string();
        if (mkdtemp(modelo.data())) caminho = modelo;
        DefineDiretoriosChaves(caminho.c_str(), "LOJA0001", "TERM0001");
    }
    ~PastaBench() {
        ReiniciaArmazemChaves();
        std::error_code ec;
        std::filesystem::remove_all(caminho, ec);
    }
};

std::vector<uint8_t> Registro545() {
    std::vector<uint8_t> dados(545);
    // The cast keeps the low byte: index 19 gives 247, and index 20 gives 260, stored as 4.
    for (std::size_t i = 0; i < dados.size(); ++i) dados[i] = static_cast<uint8_t>(i * 13);
    return dados;
}

void BM_GravaChave545(benchmark::State& state) {
    PastaBench pasta;
    const auto dados = Registro545();
    for (auto _ : state)
        if (GravaChave("01", dados.data(), 545, kParTerminal) != 545) state.SkipWithError("grava");
    state.SetBytesProcessed(state.iterations() * 545);
}
BENCHMARK(BM_GravaChave545)->Unit(benchmark::kMicrosecond);

void BM_LeChave545(benchmark::State& state) {
    PastaBench pasta;
    const auto dados = Registro545();
    GravaChave("01", dados.data(), 545, kParTerminal);
    std::vector<uint8_t> lido(545);
    // Only the reads are timed, and any return other than the full 545 bytes marks the run as
    // failed.
    for (auto _ : state)
        if (LeChave("01", lido.data(), 545, kParTerminal) != 545) state.SkipWithError("le");
    state.SetBytesProcessed(state.iterations() * 545);
}
BENCHMARK(BM_LeChave545)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
