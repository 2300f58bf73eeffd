// Frames through the framing layer and the message encryption: a 2 KB request and a 16 KB
// reply, sent (built, encrypted, handed to a transport that drops them) and received
// (length word, decryption, checks, copy out), in each encryption mode. The 16 KB reply is
// also measured against references in the same run: memcpy and the frame checks (mode 0),
// the unscrambling alone (mode 1) and the DES operations of the cipher (modes 129, 130).
#include "foundation/BytesLE.h"
#include "foundation/FuncoesString.h"
#include "messages/Comunicacao.h"
#include "messages/FuncoesComunicacao.h"
#include "security/CripExt.h"
#include "security/Embaralhador.h"

#include "RazoesBench.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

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

// ---- the 16 KB reply against its references ----

constexpr int32_t kResposta = 16384;
constexpr int32_t kComprimentoClaro = kResposta + 30;

void RecebeResposta(benchmark::State& st, int32_t modo) {
    Prepara(false);
    ReiniciaCripExt();
    EnviaTrnTransacao(20, 7, 0, "x", 1); // NID 7
    fio = Protegido(QuadroClaro(kResposta), modo, false);
    std::vector<uint8_t> saida(kResposta);
    for (auto _ : st) {
        lido = 0;
        uint16_t m = 0;
        if (RecebeTrnNavro(saida.data(), kResposta, &m, nullptr) != kResposta)
            st.SkipWithError("receive failed");
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kResposta);
    ReiniciaComunicacao();
}

// What a clear reply costs at the least: the transport's copy into the frame, the checks of
// the length, version, terminal id, NID and data length, and the copy out.
// The buffers sit at offsets that spare the copies the slow case of addresses a multiple of
// 4 KB apart, so the reference is the fast case.
void RecebeReferenciaCopia(benchmark::State& st) {
    fio = Protegido(QuadroClaro(kResposta), 0, false);
    std::vector<uint8_t> bufferQuadro(fio.size() + 4096), bufferSaida(kResposta + 4096);
    uint8_t* const quadro = bufferQuadro.data() + 64;
    uint8_t* const saida = bufferSaida.data() + 128;
    for (auto _ : st) {
        std::memcpy(quadro, fio.data(), fio.size());
        const uint8_t* q = quadro + 2;
        bool ok = LeU16LE(quadro) == kComprimentoClaro && LeU16LE(q) < 0x0400;
        for (int32_t i = 4; i < 12; ++i)
            ok = ok && ((q[i] >= '0' && q[i] <= '9') || (q[i] >= 'A' && q[i] <= 'Z') ||
                        (q[i] >= 'a' && q[i] <= 'z') || q[i] == ' ');
        const int32_t dados = LeU16LE(q + 28);
        ok = ok && q[15] == 7 && dados <= kComprimentoClaro - 30 && dados <= kResposta;
        if (!ok) st.SkipWithError("checks failed");
        std::memcpy(saida, q + 30, static_cast<std::size_t>(dados));
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kResposta);
}

// The ten-pass wipe the frame gets once, as it is released.
void ApagaQuadro(benchmark::State& st) {
    std::vector<uint8_t> quadro(static_cast<std::size_t>(kComprimentoClaro) + 2, 'd');
    for (auto _ : st) {
        ApagaBufferSeguro(quadro.data(), quadro.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kResposta);
}

void RecebeReferenciaDesembaralha(benchmark::State& st) {
    std::vector<uint8_t> quadro = QuadroClaro(kResposta);
    const ChaveEncadeamento chave = {{1, 2, 3, 4, 5, 6, 7, 8}, 9};
    for (auto _ : st) {
        DesencadeiaBytes(quadro.data(), quadro.size(), chave);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kResposta);
}

// The DES work of a 16 KB reply done by OpenSSL: the key schedules and the block operations
// of the cipher of kind 1 (8-byte blocks) or 2 (three operations per 12-byte group), at the
// same places.
template <typename Agenda, typename Prepara, typename Processa>
void TrabalhoDes(benchmark::State& st, int32_t tipo, Prepara prepara, Processa processa) {
    std::vector<uint8_t> r(kComprimentoClaro + 4 - 34, 0x5A);
    const int32_t n = static_cast<int32_t>(r.size());
    uint8_t material[40];
    for (int32_t i = 0; i < 40; ++i)
        material[i] = static_cast<uint8_t>(i * 37 + 1);
    const int32_t chaves = tipo == 1 ? 10 + (n % 8 != 0) : 10 + 3 * (n % 12 != 0);
    for (auto _ : st) {
        Agenda agendas[13];
        for (int32_t k = 0; k < chaves; ++k)
            prepara(material + 2 * k, agendas[k]);
        if (tipo == 1) {
            for (int32_t i = 0; i + 8 <= n; i += 8)
                processa(i / 8 % 2, r.data() + i, agendas[i / 8 % 10]);
            if (n % 8 != 0) processa(0, r.data() + n - 8, agendas[10]);
        } else {
            const int32_t grupos = n / 12 + (n % 12 != 0);
            for (int32_t g = 0; g < grupos; ++g) {
                uint8_t* p = g + 1 < grupos || n % 12 == 0 ? r.data() + 12 * g : r.data() + n - 12;
                for (int32_t t = 0; t < 3; ++t)
                    processa((g + t) % 2, p + 2 * t, agendas[(g % 3 + t) % 13]);
            }
        }
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kResposta);
}

void DesOpenssl(benchmark::State& st, int32_t tipo) {
    TrabalhoDes<DES_key_schedule>(
        st, tipo,
        [](const uint8_t* k, DES_key_schedule& a) {
            DES_cblock c;
            std::memcpy(c, k, 8);
            DES_set_key_unchecked(&c, &a);
        },
        [](int32_t direcao, uint8_t* b, DES_key_schedule& a) {
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(b), reinterpret_cast<DES_cblock*>(b),
                            &a, direcao == 0 ? DES_ENCRYPT : DES_DECRYPT);
        });
}

} // namespace

BENCHMARK(BM_EnviaQuadro)->Apply([](benchmark::internal::Benchmark* b) { Modos(b, false); });
BENCHMARK(BM_RecebeQuadro)->Apply([](benchmark::internal::Benchmark* b) { Modos(b, true); });

int main(int argc, char** argv) {
    for (int32_t modo : {0, 1, 129, 130})
        benchmark::RegisterBenchmark(("resposta_16KB_modo" + std::to_string(modo) + "/nosso").c_str(),
                                     RecebeResposta, modo);
    benchmark::RegisterBenchmark("resposta_16KB_modo0/memcpy_verificacoes", RecebeReferenciaCopia);
    benchmark::RegisterBenchmark("resposta_16KB_modo0/apaga_dez_passos", ApagaQuadro);
    benchmark::RegisterBenchmark("resposta_16KB_modo1/desembaralha", RecebeReferenciaDesembaralha);
    for (int32_t tipo : {1, 2}) {
        const std::string modo = std::to_string(128 + tipo);
        benchmark::RegisterBenchmark(("resposta_16KB_modo" + modo + "/des_openssl").c_str(),
                                     DesOpenssl, tipo);
    }
    using R = RazaoBench;
    const std::vector<RazaoBench> razoes = {
        {"16 KB reply, mode 0", "resposta_16KB_modo0/nosso", "", R::Vazao, 200, kResposta},
        {"mode 0 / memcpy + checks", "resposta_16KB_modo0/nosso",
         "resposta_16KB_modo0/memcpy_verificacoes", R::Custo, 2.0},
        {"ten-pass wipe / memcpy + checks", "resposta_16KB_modo0/apaga_dez_passos",
         "resposta_16KB_modo0/memcpy_verificacoes", R::Informacao, 0},
        {"mode 1 / its unscrambling", "resposta_16KB_modo1/nosso",
         "resposta_16KB_modo1/desembaralha", R::Custo, 2.0},
        {"mode 129 / OpenSSL DES work", "resposta_16KB_modo129/nosso",
         "resposta_16KB_modo129/des_openssl", R::Custo, 1.3},
        {"mode 130 / OpenSSL DES work", "resposta_16KB_modo130/nosso",
         "resposta_16KB_modo130/des_openssl", R::Custo, 1.3},
    };
    return ExecutaComRazoes(argc, argv, razoes);
}
