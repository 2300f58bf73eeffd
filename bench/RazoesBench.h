// Ratios of benchmarks measured in the same run: each of our measurements against its
// reference, printed after the usual table so a reader sees them at a glance.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct RazaoBench {
    std::string nome;
    std::string nosso;      // benchmark name of our code
    std::string referencia; // benchmark name of the reference
    // Velocidade: reference time / ours >= meta. Custo: ours / reference <= meta.
    // Vazao: bytes / our time >= meta MB/s (no reference). Informacao: ours / reference, no goal.
    enum Tipo { Velocidade, Custo, Vazao, Informacao } tipo;
    double meta;
    double bytes = 0;
};

// Keeps the time per iteration of every run (the median when repetitions are asked for).
class ColetorTempos : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.error_occurred) continue;
            const std::string nome = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") medianas[nome] = r.GetAdjustedCPUTime();
            } else {
                simples[nome] = r.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    bool Tempo(const std::string& nome, double& t) const {
        auto m = medianas.find(nome);
        if (m != medianas.end()) return t = m->second, true;
        auto s = simples.find(nome);
        if (s != simples.end()) return t = s->second, true;
        return false;
    }

  private:
    std::map<std::string, double> medianas, simples;
};

// Runs the registered benchmarks (5 repetitions, medians, unless the command line says
// otherwise) and prints the ratios.
inline int ExecutaComRazoes(int argc, char** argv, const std::vector<RazaoBench>& razoes) {
    std::vector<char*> args(argv, argv + argc);
    bool temRepeticoes = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0) temRepeticoes = true;
    static char repeticoes[] = "--benchmark_repetitions=5";
    static char soAgregados[] = "--benchmark_report_aggregates_only=true";
    if (!temRepeticoes) {
        args.push_back(repeticoes);
        args.push_back(soAgregados);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    ColetorTempos coletor;
    benchmark::RunSpecifiedBenchmarks(&coletor);
    benchmark::Shutdown();

    std::printf("\n%-34s %10s %8s  %s\n", "ratio (same run, medians)", "value", "goal", "");
    for (const auto& r : razoes) {
        double nosso = 0, ref = 0;
        if (!coletor.Tempo(r.nosso, nosso) || nosso <= 0) continue;
        if (r.tipo == RazaoBench::Vazao) {
            const double v = r.bytes / nosso * 1e3; // ns per iteration -> MB/s
            std::printf("%-34s %7.0fMB/s %6s%.0f  %s (%s)\n", r.nome.c_str(), v, ">=", r.meta,
                        v >= r.meta ? "met" : "MISSED", r.nosso.c_str());
            continue;
        }
        if (!coletor.Tempo(r.referencia, ref) || ref <= 0) continue;
        if (r.tipo == RazaoBench::Velocidade) {
            const double v = ref / nosso;
            std::printf("%-34s %9.3fx %7s%.2f  %s (speed of %s against %s)\n", r.nome.c_str(), v,
                        ">=", r.meta, v >= r.meta ? "met" : "MISSED", r.nosso.c_str(),
                        r.referencia.c_str());
        } else if (r.tipo == RazaoBench::Custo) {
            const double v = nosso / ref;
            std::printf("%-34s %9.3fx %7s%.2f  %s (time of %s over %s)\n", r.nome.c_str(), v,
                        "<=", r.meta, v <= r.meta ? "met" : "MISSED", r.nosso.c_str(),
                        r.referencia.c_str());
        } else {
            std::printf("%-34s %9.3fx %8s  (time of %s over %s)\n", r.nome.c_str(),
                        nosso / ref, "", r.nosso.c_str(), r.referencia.c_str());
        }
    }
    return 0;
}
