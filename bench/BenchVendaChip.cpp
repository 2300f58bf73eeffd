// A debit sale on the shared PIN pad through the C API (card read to confirmation) with a
// chip card and, for comparison, with a magnetic card: the simulated libvdppemv answers at
// once and the scripted issuer behind a loopback server answers every request at once, the
// PIN-pad tables already loaded, real flushes to disk. Beside each, a raw client replays the
// sale's request frames to the same server without the library.
//
// Counters per sale: venda_us, bruto_us (the raw exchange), escritas_us (time in fsync),
// resto_us (the sale minus the raw exchange and the flushes: the library's own work).
// BM_Diferenca reports resto_us of the chip sale minus that of the magnetic sale.
#include "CliNavro.h"
#include "devices/PontePPComp.h"
#include "foundation/ProcessoDll.h"
#include "servidor/QuadrosServidor.h"
#include "servidor/ServidorCripExt.h"
#include "servidor/SocketServidor.h"
#include "ReplayLoopback.h"
#include "support/EmissorChipSimulado.h"
#include "support/PinPadSimulado.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Relogio = std::chrono::steady_clock;
// Nanoseconds spent in fsync on whatever thread calls it, hence atomic. MedeVenda zeroes it after
// its warm-up sale and reads it once the timed loop ends.
std::atomic<int64_t> nsFsync{0};

int64_t Ns(Relogio::duration d) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
}

} // namespace

// Takes the place of the C library's fsync for the whole process, so flushes are timed without
// changing the code that makes them. It needs C linkage and a place outside the unnamed namespace,
// or other code would not bind to it.
extern "C" int fsync(int fd) {
    using Fsync = int (*)(int);
    // RTLD_NEXT finds the next fsync after this one; a plain lookup could return this function and
    // recurse. The static keeps the lookup to the first call.
    static Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    const auto inicio = Relogio::now();
    const int r = real(fd);
    nsFsync += Ns(Relogio::now() - inicio);
    return r;
}

namespace {

// The issuer on loopback: every connection served frame by frame until it closes.
class ServidorEmissor {
  public:
    ServidorEmissor() {
        escuta_ = AbreEscutaLoopback(0, 8, &porta_);
        // Started in the body, not in the initialiser list: parar_, trava_ and quadros_ are
        // declared after fio_, and Executa uses them at once.
        fio_ = std::thread([this] { Executa(); });
    }
    // The listener is closed only after the join, because Executa may still be accepting on it
    // until it sees parar_.
    ~ServidorEmissor() {
        parar_ = true;
        fio_.join();
        FechaConexao(escuta_);
    }
    uint16_t Porta() const { return porta_; }
    // The frames received since the last call, as they came.
    std::vector<std::vector<uint8_t>> Quadros() {
        std::lock_guard<std::mutex> t(trava_);
        auto q = std::move(quadros_);
        quadros_.clear();
        return q;
    }
    EmissorChipSimulado emissor;

  private:
    // Serves one connection at a time on fio_. A failed accept only goes round again, which is
    // where a stop request is noticed; a failed read or write drops the connection and returns to
    // accepting.
    void Executa() {
        const GeradorResposta gera = emissor.Gerador();
        while (!parar_) {
            int c = AceitaConexao(escuta_, 100, parar_);
            if (c < 0) continue;
            while (!parar_) {
                auto bruto = LeQuadroBruto(c, 5000, parar_);
                if (!bruto) break;
                {
                    // The frame is stored before its reply is written, so a client that has its
                    // answer will find the frame in Quadros(). The lock ends here and is not held
                    // while the reply is built and sent.
                    std::lock_guard<std::mutex> t(trava_);
                    quadros_.push_back(*bruto);
                }
                // Decoding skips the first two bytes, but quadros_ keeps them, so Replay can send
                // the stored frame unchanged.
                const RequisicaoDecodificada req =
                    DecodificaRequisicaoServidor(std::vector<uint8_t>(bruto->begin() + 2, bruto->end()));
                const auto fio = ComComprimento(CodificaRespostaServidor(gera(req), 0, false, -1));
                if (!EscreveBytes(c, fio, -1, parar_)) break;
            }
            FechaConexao(c);
        }
    }
    int escuta_ = -1;
    uint16_t porta_ = 0;
    std::thread fio_;
    std::atomic<bool> parar_{false};
    std::mutex trava_;
    std::vector<std::vector<uint8_t>> quadros_;
};

// Host callback that never stops a sale: "0" to the interruption check, an empty text to any other
// command. Only the low 16 bits of the command count, so 0x10017 is masked to 0x17, command 23.
int32_t CLINAVRO_CALL Coleta(int32_t comando, int32_t, int16_t, int16_t, char*, char* buffer) {
    if (buffer) buffer[0] = (comando & 0xFFFF) == CMD_VERIFICA_INTERRUPCAO ? '0' : '\0';
    if (buffer && (comando & 0xFFFF) == CMD_VERIFICA_INTERRUPCAO) buffer[1] = '\0';
    return 0;
}
int32_t CLINAVRO_CALL Resultado(int32_t, char*) {
    return 0;
}

// Everything a sale needs, built once. The constructor returns early when a step fails, which
// leaves servidor null and Pronto() false.
struct Ambiente {
    std::string pasta;
    std::unique_ptr<ServidorEmissor> servidor;
    std::unique_ptr<PinPadSimulado> sim;
    std::string saidaChip, saidaTarja;
    int32_t cupom = 0;

    Ambiente() {
        // mkdtemp writes the final name over the X's, so it needs this writable string. pasta is
        // set only on success, leaving the destructor no folder to remove otherwise.
        std::string modelo = (std::filesystem::temp_directory_path() / "bench-chip-XXXXXX").string();
        if (!mkdtemp(modelo.data())) return;
        pasta = modelo;
        std::error_code ec;
        std::filesystem::copy_file(std::string(CLINAVRO_BIN_DIR) + "/tests/libs/libvdppemv.so",
                                   pasta + "/libvdppemv.so", ec);
        if (ec) return;
        sim = std::make_unique<PinPadSimulado>(pasta + "/libvdppemv.so");
        sim->RegistraLog(false);
        sim->Info(0, 0, PinPadSimulado::Fixo(80, "FABRICANTE") + PinPadSimulado::Fixo(20, "SERIE0001"));
        PinPadSimulado::Cartao c;
        c.tipo = 3;
        c.trilha2 = "4000000000000002=28122011234";
        c.pan = "4000000000000002";
        c.sequencia = 1;
        saidaChip = PinPadSimulado::SaidaDe(c);
        // Only the type changes between the two outputs, so both sales present the same number and
        // track 2 and differ in how the card is read.
        c.tipo = 0;
        saidaTarja = PinPadSimulado::SaidaDe(c);
        servidor = std::make_unique<ServidorEmissor>();
        servidor->emissor.anunciaR01 = servidor->emissor.anunciaR12 = false;
        const std::string ini = pasta + "/CliNavro.ini";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // InicializaCliNavro receives its path. State and traces go to the temporary folder and
        // disappear with it.
        std::ofstream(ini, std::ios::binary)
            << "[SalvaEstado]\r\nDiretorioBase=" << pasta << "\r\n[CliNavro]\r\nDiretorioTrace="
            << pasta << "\r\n[PinPadCompartilhado]\r\nPorta=COM1\r\n"
            << "[Geral]\r\nMostradorComunicacaoHabilitado=0\r\n";
        DefineCaminhosProcesso(pasta + "/libclinavro.so");
        char* textos[] = {const_cast<char*>(ini.c_str())};
        InicializaCliNavro(1, textos);
        DefinePausaEsperaPinPad(0);
        std::string lista = "127.0.0.1:" + std::to_string(servidor->Porta()) + ";";
        char loja[] = "LOJA0001", terminal[] = "TERM0001";
        // A refused configuration drops the server, so Pronto() turns false and the benchmarks
        // report an error instead of timing sales that cannot work.
        if (ConfiguraIntNavro(lista.data(), loja, terminal, 0, Coleta, Resultado) != 0)
            servidor.reset();
    }
    // The server thread is joined before the folder goes. The error_code form keeps a failed
    // removal from throwing out of a destructor.
    ~Ambiente() {
        servidor.reset();
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    }
    bool Pronto() const { return servidor != nullptr && sim != nullptr; }

    // One whole sale of 1000 cents: sets the card output, pays, then confirms. Each call takes a
    // new coupon number (1, 2, 3...), so no sale reuses an earlier one's. The confirmation returns
    // nothing, so the result speaks for the payment alone.
    bool Venda(bool chip) {
        sim->SaidaCartao(chip ? saidaChip : saidaTarja);
        std::string valor = "1000", numero = std::to_string(++cupom), data = "20261227",
                    hora = "103000", operador = "OPERADOR", parametros;
        const int32_t r = EfetuaPagamentoIntNavro(2, valor.data(), numero.data(), data.data(),
                                                  hora.data(), operador.data(), parametros.data());
        if (r != 0) {
            std::fprintf(stderr, "venda: %d\n", static_cast<int>(r));
            return false;
        }
        FinalizaFuncaoNavroInterativo(1, numero.data(), data.data(), hora.data(), parametros.data());
        return true;
    }
};

Ambiente& Compartilhado() {
    static Ambiente a;
    return a;
}


// Left by MedeVenda for BM_Diferenca, which therefore has to be registered after both sales. A
// sale that a filter leaves out keeps its 0 here.
double restoChip = 0, restoTarja = 0;

void MedeVenda(benchmark::State& state, bool chip, double& resto) {
    Ambiente& a = Compartilhado();
    // An untimed sale first, so that first-use work stays out of the averages; its frames and
    // flush time are then discarded.
    if (!a.Pronto() || !a.Venda(chip)) return state.SkipWithError("a venda nao foi aprovada");
    a.servidor->Quadros();
    nsFsync = 0;
    int64_t vendas = 0, ns = 0;
    std::vector<std::vector<uint8_t>> ultima;
    for (auto _ : state) {
        const auto inicio = Relogio::now();
        if (!a.Venda(chip)) return state.SkipWithError("a venda nao foi aprovada");
        ns += Ns(Relogio::now() - inicio);
        ++vendas;
        // Collected after the clock is read, so it does not count in venda_us. Only the last
        // sale's frames survive for the replay.
        ultima = a.servidor->Quadros();
    }
    const int64_t fsyncs = nsFsync;
    int64_t nsBruto = 0;
    // At least 20 replays steady the average when few sales ran: 5 sales give 20 replays, 300 give
    // 300.
    const int64_t repeticoes = std::max<int64_t>(vendas, 20);
    for (int64_t i = 0; i < repeticoes; ++i) {
        const auto inicio = Relogio::now();
        // All the frames form one group, so each replay opens a single connection, and its set-up
        // counts in bruto_us.
        if (!Replay(a.servidor->Porta(), {ultima})) return state.SkipWithError("replay");
        nsBruto += Ns(Relogio::now() - inicio);
    }
    a.servidor->Quadros();
    // Averages in microseconds: 300 sales in 600,000,000 ns give 2000. With 500 for the raw
    // exchange and 900 for flushes, resto is 600.
    const double venda = static_cast<double>(ns) / vendas / 1000.0;
    const double bruto = static_cast<double>(nsBruto) / repeticoes / 1000.0;
    const double escritas = static_cast<double>(fsyncs) / vendas / 1000.0;
    resto = venda - bruto - escritas;
    state.counters["venda_us"] = venda;
    state.counters["bruto_us"] = bruto;
    state.counters["escritas_us"] = escritas;
    state.counters["resto_us"] = resto;
}

void BM_VendaTarja(benchmark::State& state) {
    MedeVenda(state, false, restoTarja);
}
// Real time, because a sale mostly waits for the server thread and the disk, which this thread's
// CPU time would miss.
BENCHMARK(BM_VendaTarja)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_VendaChip(benchmark::State& state) {
    MedeVenda(state, true, restoChip);
}
BENCHMARK(BM_VendaChip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The chip steps' own cost: the chip sale's library time beyond the magnetic sale's.
void BM_Diferenca(benchmark::State& state) {
    // The loop measures nothing of interest; the framework requires it, and one iteration is
    // enough to publish the counter.
    for (auto _ : state) benchmark::DoNotOptimize(restoChip);
    state.counters["chip_menos_tarja_us"] = restoChip - restoTarja;
}
BENCHMARK(BM_Diferenca)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
