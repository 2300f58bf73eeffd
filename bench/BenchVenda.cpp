// A typed-card credit sale through the C API (card consultation, sale, confirmation) against
// the sample server's rules run in-process, in a temporary folder with real flushes to disk,
// beside a raw client that replays the same request frames over fresh loopback connections
// to the same server without the library.
//
// BM_VendaBiblioteca reports per sale: the raw exchange (bruto_us), the ratio of the sale to
// it (razao), the durable key-store writes (escritas: files flushed, pastas: folders
// flushed, escritas_us: time in those flushes), the renames of the atomic replaces and the
// deletions of the key store (renomeia, apaga, their time renomeia_us) and what is left
// (resto_us: the library's own time, the sale minus the raw exchange, the flushes and the
// renames). fsync, rename and unlink are interposed here to count and time them.
// BM_EscritasReferencia replays, through the same key store and the same interposition,
// the writes a sale made when every change of a record went to the disk at once (the
// figure the sale is compared with): "00", "06" three times, "0300" twice, "01" three
// times, "04" and "0A" each replaced with both flushes, and "0300" deleted with its
// folder's flush. After the table: flushes and renames per sale and per first call, the
// library's time, and the ratios against that figure.
// BENCH_VENDA_SEM_TRACE=1 runs the sales with the trace off.
#include "CliNavro.h"
#include "engine/Inicializacao.h"
#include "foundation/biblsalvadados.h"
#include "servidor/ServidorRegras.h"
#include "servidor/SocketServidor.h"
#include "ReplayLoopback.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Relogio = std::chrono::steady_clock;

struct ContagemFsync {
    int64_t arquivos = 0, pastas = 0, ns = 0;
    int64_t renomeia = 0, apaga = 0, nsRenomeia = 0;
} gFsync;

int64_t Ns(Relogio::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

} // namespace

// Every flush of the library passes here: counted and timed, then done by the C library.
extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    const bool pasta = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    const auto inicio = Relogio::now();
    const int r = real(fd);
    gFsync.ns += Ns(Relogio::now() - inicio);
    ++(pasta ? gFsync.pastas : gFsync.arquivos);
    return r;
}

// The replace's rename and a deletion's unlink: metadata the file system journals.
extern "C" int rename(const char* antigo, const char* novo) {
    using Rename = int (*)(const char*, const char*);
    static Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const auto inicio = Relogio::now();
    const int r = real(antigo, novo);
    gFsync.nsRenomeia += Ns(Relogio::now() - inicio);
    ++gFsync.renomeia;
    return r;
}

extern "C" int unlink(const char* caminho) {
    using Unlink = int (*)(const char*);
    static Unlink real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
    const auto inicio = Relogio::now();
    const int r = real(caminho);
    gFsync.nsRenomeia += Ns(Relogio::now() - inicio);
    ++gFsync.apaga;
    return r;
}

namespace {

// The host: typed entry, the card, its expiry and security code, "A Vista".
int32_t CLINAVRO_CALL Coleta(int32_t comando, int32_t tipo, int16_t, int16_t, char* dados,
                             char* buffer) {
    if (!buffer) return 0;
    buffer[0] = '\0';
    const std::string texto = dados ? dados : "";
    auto opcao = [&](const char* nome) {
        const std::size_t p = texto.find(nome);
        if (p == std::string::npos || p < 2) return;
        const std::size_t inicio = texto.rfind(';', p);
        const std::string numero =
            texto.substr(inicio == std::string::npos ? 0 : inicio + 1,
                         p - 1 - (inicio == std::string::npos ? 0 : inicio + 1));
        std::strcpy(buffer, numero.c_str());
    };
    switch (comando & 0xFFFF) {
    case CMD_MENU:
        if (texto.find("Digitado") != std::string::npos)
            opcao("Digitado");
        else
            opcao("A Vista");
        break;
    case CMD_COLETA_CAMPO:
        if (tipo == 512) std::strcpy(buffer, "4111111111111111");
        if (tipo == 513) std::strcpy(buffer, "1228");
        if (tipo == 514) std::strcpy(buffer, "123");
        break;
    case CMD_PERGUNTA_SIM_NAO:
        std::strcpy(buffer, "0");
        break;
    default:
        break;
    }
    return 0;
}

int32_t CLINAVRO_CALL Resultado(int32_t, char*) {
    return 0;
}

// BENCH_VENDA_SEM_TRACE=1: the same sales with the trace off (the shipped default is on).
bool SemTrace() {
    const char* v = std::getenv("BENCH_VENDA_SEM_TRACE");
    return v && v[0] == '1';
}

// What the figures after the table are made of, from the runs of this process.
struct Figuras {
    ContagemFsync primeira; // InicializaCliNavro, ConfiguraIntNavro and the first sale
    bool temPrimeira = false;
    double escritas = 0, pastas = 0, renomeia = 0, apaga = 0, restoUs = 0, brutoUs = 0;
    bool temVenda = false;
    double refEscritas = 0, refPastas = 0, refRenomeia = 0, refApaga = 0, refUs = 0;
    bool temReferencia = false;
} gFiguras;

struct Ambiente {
    std::string pasta;
    std::unique_ptr<ServidorRegras> servidor;
    int32_t cupom = 0;

    Ambiente() {
        std::string modelo =
            (std::filesystem::temp_directory_path() / "bench-venda-XXXXXX").string();
        if (mkdtemp(modelo.data())) pasta = modelo;
        std::string erro;
        auto regras = CarregaRegrasServidor(CLINAVRO_SOURCE_DIR "/tools/roteiros/aprova", &erro);
        if (!regras) return;
        servidor = std::make_unique<ServidorRegras>(*regras);
        servidor->Inicia();
        const std::string ini = pasta + "/CliNavro.ini";
        std::ofstream(ini, std::ios::binary)
            << "[SalvaEstado]\r\nDiretorioBase=" << pasta
            << "\r\n[CliNavro]\r\nDiretorioTrace=" << pasta
            << "\r\nHabilitaTrace=" << (SemTrace() ? 0 : 1)
            << "\r\n[PinPad]\r\nTipo=Proprietario\r\n[PinPadProprietario]\r\n"
            << "DevolveComandoCapturaTrilha=1\r\nDevolveComandoCapturaSenha=1\r\n"
            << "[Geral]\r\nModalidadesPermiteDigitado=3\r\nMostradorComunicacaoHabilitado=0\r\n";
        char* textos[] = {const_cast<char*>(ini.c_str()), pasta.data()};
        // The store of a shop that already ran: created by a first configuration.
        gFsync = {};
        InicializaCliNavro(2, textos);
        std::string lista = "127.0.0.1:" + std::to_string(servidor->Porta()) + ";";
        char loja[] = "LOJA0001", terminal[] = "TERM0001";
        if (ConfiguraIntNavro(lista.data(), loja, terminal, 0, Coleta, Resultado) != 0 ||
            !Venda()) {
            servidor.reset();
            return;
        }
        // The first call of the next process: configuration, opening and its first sale.
        EncerraCliNavro();
        gFsync = {};
        InicializaCliNavro(2, textos);
        if (ConfiguraIntNavro(lista.data(), loja, terminal, 0, Coleta, Resultado) != 0 ||
            !Venda()) {
            servidor.reset();
            return;
        }
        gFiguras.primeira = gFsync;
        gFiguras.temPrimeira = true;
    }
    ~Ambiente() {
        servidor.reset();
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    }
    bool Pronto() const { return servidor != nullptr; }

    // One sale and its confirmation; true when approved.
    bool Venda() {
        std::string valor = "1000", numero = std::to_string(++cupom), data = "20261227",
                    hora = "103000", operador = "OPERADOR", parametros;
        const int32_t r = EfetuaPagamentoIntNavro(3, valor.data(), numero.data(), data.data(),
                                                  hora.data(), operador.data(), parametros.data());
        if (r != 0) return false;
        FinalizaFuncaoNavroInterativo(1, numero.data(), data.data(), hora.data(),
                                      parametros.data());
        return true;
    }
};

Ambiente& Compartilhado() {
    static Ambiente a;
    return a;
}

// The frames of the last sale, by connection, as they came.
std::vector<std::vector<std::vector<uint8_t>>> FramesUltimaVenda(const ServidorRegras& s) {
    std::map<int32_t, std::vector<std::vector<uint8_t>>> porConexao;
    for (const RequisicaoRecebida& r : s.Recebidas())
        porConexao[r.conexao].push_back(r.bruto);
    std::vector<std::vector<std::vector<uint8_t>>> conexoes;
    // The last sale: its consultation and sale, then its confirmation.
    auto i = porConexao.end();
    for (int n = 0; n < 2 && i != porConexao.begin(); ++n)
        conexoes.insert(conexoes.begin(), (--i)->second);
    return conexoes;
}


void BM_VendaBiblioteca(benchmark::State& state) {
    Ambiente& a = Compartilhado();
    if (!a.Pronto() || !a.Venda()) return state.SkipWithError("a venda nao foi aprovada");
    gFsync = {};
    int64_t vendas = 0, ns = 0;
    for (auto _ : state) {
        const auto inicio = Relogio::now();
        if (!a.Venda()) return state.SkipWithError("a venda nao foi aprovada");
        ns += Ns(Relogio::now() - inicio);
        ++vendas;
    }
    const ContagemFsync fsyncs = gFsync;
    const auto conexoes = FramesUltimaVenda(*a.servidor);
    int64_t nsBruto = 0;
    const int64_t repeticoes = std::max<int64_t>(vendas, 20);
    for (int64_t i = 0; i < repeticoes; ++i) {
        const auto inicio = Relogio::now();
        if (!Replay(a.servidor->Porta(), conexoes)) return state.SkipWithError("replay");
        nsBruto += Ns(Relogio::now() - inicio);
    }
    const double venda = static_cast<double>(ns) / vendas / 1000.0;
    const double bruto = static_cast<double>(nsBruto) / repeticoes / 1000.0;
    const double escritas = static_cast<double>(fsyncs.ns) / vendas / 1000.0;
    const double renomeia = static_cast<double>(fsyncs.nsRenomeia) / vendas / 1000.0;
    state.counters["venda_us"] = venda;
    state.counters["bruto_us"] = bruto;
    state.counters["razao"] = bruto > 0 ? venda / bruto : 0;
    state.counters["escritas"] = static_cast<double>(fsyncs.arquivos) / vendas;
    state.counters["pastas"] = static_cast<double>(fsyncs.pastas) / vendas;
    state.counters["escritas_us"] = escritas;
    state.counters["renomeia"] = static_cast<double>(fsyncs.renomeia) / vendas;
    state.counters["apaga"] = static_cast<double>(fsyncs.apaga) / vendas;
    state.counters["renomeia_us"] = renomeia;
    state.counters["resto_us"] = venda - bruto - escritas - renomeia;
    gFiguras.escritas = static_cast<double>(fsyncs.arquivos) / vendas;
    gFiguras.pastas = static_cast<double>(fsyncs.pastas) / vendas;
    gFiguras.renomeia = static_cast<double>(fsyncs.renomeia) / vendas;
    gFiguras.apaga = static_cast<double>(fsyncs.apaga) / vendas;
    gFiguras.restoUs = venda - bruto - escritas - renomeia;
    gFiguras.brutoUs = bruto;
    gFiguras.temVenda = true;
}
BENCHMARK(BM_VendaBiblioteca)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_VendaClienteBruto(benchmark::State& state) {
    Ambiente& a = Compartilhado();
    if (!a.Pronto() || !a.Venda()) return state.SkipWithError("a venda nao foi aprovada");
    const auto conexoes = FramesUltimaVenda(*a.servidor);
    for (auto _ : state)
        if (!Replay(a.servidor->Porta(), conexoes)) return state.SkipWithError("replay");
}
BENCHMARK(BM_VendaClienteBruto)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writes of a sale when every change went to the disk at once, with the records' sizes,
// in a store of its own.
void BM_EscritasReferencia(benchmark::State& state) {
    std::string modelo =
        (std::filesystem::temp_directory_path() / "bench-referencia-XXXXXX").string();
    if (!mkdtemp(modelo.data())) return state.SkipWithError("pasta");
    const std::string pasta = modelo;
    DefineDiretoriosChaves(pasta.c_str(), "LOJA0001", "TERM0001");
    std::vector<uint8_t> venda(kTamanhoDadosVenda, 1), nid(2, 2), requisicao(120, 3),
        tabela(kCabecalhoConfirmacoes + kTamanhoRegistroConfirmacao, 4),
        comprovante(kTamanhoComprovanteSalvo, 5), estatisticas(kTamanhoEstatisticasRedecard, 6);
    auto grava = [](const char* chave, const std::vector<uint8_t>& d) {
        return GravaChave(chave, d.data(), static_cast<int32_t>(d.size()), kParTerminal) > 0;
    };
    gFsync = {};
    int64_t vendas = 0, ns = 0;
    for (auto _ : state) {
        const auto inicio = Relogio::now();
        const bool ok = grava("00", venda) && grava("06", nid) && grava("06", nid) &&
                        grava("0300", requisicao) && grava("0300", requisicao) &&
                        grava("01", tabela) && ApagaChave("0300", kParTerminal) == 0 &&
                        grava("04", comprovante) && grava("0A", estatisticas) &&
                        grava("01", tabela) && grava("06", nid) && grava("01", tabela);
        ns += Ns(Relogio::now() - inicio);
        if (!ok) return state.SkipWithError("gravacao");
        ++vendas;
    }
    const ContagemFsync f = gFsync;
    // The library's store is left closed: nothing runs after this benchmark.
    ReiniciaArmazemChaves();
    std::error_code ec;
    std::filesystem::remove_all(pasta, ec);
    gFiguras.refEscritas = static_cast<double>(f.arquivos) / vendas;
    gFiguras.refPastas = static_cast<double>(f.pastas) / vendas;
    gFiguras.refRenomeia = static_cast<double>(f.renomeia) / vendas;
    gFiguras.refApaga = static_cast<double>(f.apaga) / vendas;
    gFiguras.refUs = static_cast<double>(ns) / vendas / 1000.0;
    gFiguras.temReferencia = true;
    state.counters["escritas"] = gFiguras.refEscritas;
    state.counters["pastas"] = gFiguras.refPastas;
    state.counters["renomeia"] = gFiguras.refRenomeia;
    state.counters["apaga"] = gFiguras.refApaga;
}
BENCHMARK(BM_EscritasReferencia)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void ImprimeFiguras() {
    const Figuras& f = gFiguras;
    if (!f.temVenda) return;
    const double descargas = f.escritas + f.pastas;
    std::printf("\n%-44s %10s %10s %8s\n", "per sale (same run)", "this build", "reference",
                "ratio");
    auto linha = [](const char* nome, double nosso, double ref, bool temRef, const char* meta,
                    bool cumpre) {
        if (temRef)
            std::printf("%-44s %10.2f %10.2f %7.3fx  goal %s: %s\n", nome, nosso, ref,
                        ref > 0 ? nosso / ref : 0.0, meta, cumpre ? "met" : "MISSED");
        else
            std::printf("%-44s %10.2f %10s %8s  goal %s: %s\n", nome, nosso, "", "", meta,
                        cumpre ? "met" : "MISSED");
    };
    linha("flushes per sale (files + folders)", descargas, f.refEscritas + f.refPastas,
          f.temReferencia, "<= 6", descargas <= 6.0);
    linha("renames per sale", f.renomeia, f.refRenomeia, f.temReferencia, "<= 3",
          f.renomeia <= 3.0);
    std::printf("%-44s %10.2f %10.2f\n", "deletions per sale", f.apaga, f.refApaga);
    if (f.temPrimeira) {
        const double a = static_cast<double>(f.primeira.arquivos + f.primeira.pastas) - descargas;
        const double r =
            static_cast<double>(f.primeira.renomeia + f.primeira.apaga) - f.renomeia - f.apaga;
        std::printf("%-44s %10.2f %10s %8s  goal <= 2: %s\n", "first call: flushes beyond a sale's",
                    a, "", "", a <= 2.0 ? "met" : "MISSED");
        std::printf("%-44s %10.2f\n", "first call: renames, deletions beyond a sale's", r);
    }
    std::printf("%-44s %10.0f %10s %8s  goal <= 1000: %s\n", "library's own time per sale (us)",
                f.restoUs, "", "", f.restoUs <= 1000.0 ? "met" : "MISSED");
    std::printf("%-44s %10.3fx\n", "library's own time over the raw exchange",
                f.brutoUs > 0 ? f.restoUs / f.brutoUs : 0.0);
    if (f.temReferencia)
        std::printf("%-44s %10.0f\n", "reference writes' time per sale (us)", f.refUs);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ImprimeFiguras();
    return 0;
}
