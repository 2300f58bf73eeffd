// Frames through the framing layer and the message encryption: a 2 KB request and a 16 KB
// reply, sent (built, encrypted, handed to a transport that drops them) and received
// (length word, decryption, checks, copy out), in each encryption mode.
#include "foundation/BytesLE.h"
#include "messages/Comunicacao.h"
#include "messages/FuncoesComunicacao.h"
#include "security/CripExt.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> fio;
std::size_t lido = 0;

int32_t CLINAVRO_CALL Conecta(char*, uint16_t, uint16_t, char*) {
    return 0;
}
int32_t CLINAVRO_CALL Desconecta() {
    return 0;
}
int32_t CLINAVRO_CALL Envia(char* b, int32_t n, char*) {
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(n);
    return 0;
}
int32_t CLINAVRO_CALL Recebe(char* b, int32_t n, char*) {
    int32_t k = static_cast<int32_t>(fio.size() - lido);
    if (k > n) k = n;
    std::memcpy(b, fio.data() + lido, static_cast<std::size_t>(k));
    lido += static_cast<std::size_t>(k);
    return k;
}
int32_t CLINAVRO_CALL Status() {
    return 0;
}

// Version-1 frame after its length word: header and data, NID 7.
std::vector<uint8_t> QuadroClaro(int32_t dados) {
    std::vector<uint8_t> q(30 + static_cast<std::size_t>(dados), 'd');
    EscreveU16LE(q.data(), 0x0300);
    q[2] = 0;
    q[3] = 20;
    std::memcpy(q.data() + 4, "TERM0001000", 11);
    q[15] = 7;
    q[16] = q[17] = q[18] = q[19] = 0;
    std::memcpy(q.data() + 20, "LOJA0001", 8);
    EscreveU16LE(q.data() + 28, static_cast<uint16_t>(dados));
    return q;
}

// Protects the frame in the mode and puts the length word in front.
std::vector<uint8_t> Protegido(const std::vector<uint8_t>& claro, int32_t modo, bool base64) {
    std::vector<uint8_t> q(claro.size() * 2 + 64);
    std::memcpy(q.data(), claro.data(), claro.size());
    int32_t n = static_cast<int32_t>(claro.size());
    n = ProtegeQuadroCripExt(modo, q.data(), n, static_cast<int32_t>(q.size()));
    if (base64) n = EmbrulhaBase64CripExt(q.data(), n, static_cast<int32_t>(q.size()));
    std::vector<uint8_t> r(static_cast<std::size_t>(n) + 2);
    EscreveU16LE(r.data(), static_cast<uint16_t>(n));
    std::memcpy(r.data() + 2, q.data(), static_cast<std::size_t>(n));
    return r;
}

// Sets the send mode the way the server does: a received frame marked "[CripExt=d]".
void DefineModoEnvio(int32_t modo) {
    ReiniciaCripExt();
    if (modo == 1) return;
    const char digito = static_cast<char>('0' + (modo - 128));
    std::vector<uint8_t> marcado = {'[', 'C', 'r', 'i', 'p', 'E', 'x', 't', '=',
                                    static_cast<uint8_t>(digito), ']'};
    std::vector<uint8_t> claro = QuadroClaro(8);
    marcado.insert(marcado.end(), claro.begin(), claro.end());
    std::vector<uint8_t> p = Protegido(marcado, 128, false);
    DecriptografaMensagemServidor(p.data() + 2, static_cast<int32_t>(p.size()) - 2);
}

void Prepara(bool base64) {
    ReiniciaComunicacao();
    DefineFuncoesComunicacao(Conecta, Desconecta, Envia, Recebe, Status);
    AbreCanalNavro("h", 1, 1, "LOJA0001", "TERM0001", 0x0300, nullptr);
    if (base64) AtivaBase64Mensagens();
}

// args: data bytes, mode, Base64
void BM_EnviaQuadro(benchmark::State& st) {
    const int32_t dados = static_cast<int32_t>(st.range(0));
    const int32_t modo = static_cast<int32_t>(st.range(1));
    Prepara(false);
    DefineModoEnvio(modo);
    if (st.range(2) != 0) AtivaBase64Mensagens();
    std::vector<uint8_t> corpo(static_cast<std::size_t>(dados), 'r');
    for (auto _ : st) {
        if (EnviaTrnTransacao(20, 7, 0, corpo.data(), dados) != 0) st.SkipWithError("send failed");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * dados);
    ReiniciaCripExt();
    ReiniciaComunicacao();
}

void BM_RecebeQuadro(benchmark::State& st) {
    const int32_t dados = static_cast<int32_t>(st.range(0));
    const int32_t modo = static_cast<int32_t>(st.range(1));
    const bool base64 = st.range(2) != 0;
    Prepara(false);
    ReiniciaCripExt();
    EnviaTrnTransacao(20, 7, 0, "x", 1); // NID 7
    fio = Protegido(QuadroClaro(dados), modo, base64);
    std::vector<uint8_t> saida(static_cast<std::size_t>(dados));
    for (auto _ : st) {
        lido = 0;
        uint16_t m = 0;
        if (RecebeTrnNavro(saida.data(), dados, &m, nullptr) != dados) st.SkipWithError("receive failed");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * dados);
    ReiniciaComunicacao();
}

void Modos(benchmark::internal::Benchmark* b, bool comClaro) {
    for (int64_t dados : {2048, 16384}) {
        if (comClaro) b->Args({dados, 0, 0});
        for (int64_t modo : {1, 128, 129, 130})
            b->Args({dados, modo, 0});
        b->Args({dados, 130, 1});
    }
    b->ArgNames({"bytes", "mode", "b64"});
}

} // namespace

BENCHMARK(BM_EnviaQuadro)->Apply([](benchmark::internal::Benchmark* b) { Modos(b, false); });
BENCHMARK(BM_RecebeQuadro)->Apply([](benchmark::internal::Benchmark* b) { Modos(b, true); });
BENCHMARK_MAIN();
