// DES, triple DES, MD5, SHA-256 and CRC-16 against references measured in the same run:
// OpenSSL's libcrypto (a benchmark dependency only) and a plain table CRC written here.
#include "foundation/NumerosDatas.h"
#include "security/Des.h"
#include "security/Md5.h"
#include "security/Sha256.h"

#include "RazoesBench.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// Times this library's primitives and their references over identical generated input, then
// relates the two times of each pair. Each benchmark function prepares its data outside the timed
// loop and reports throughput through Bytes. The main function registers them under
// "primitive/implementation" names, and the ratio table finds its measurements by those same
// names. The DES size must stay a multiple of 8, because the OpenSSL loops step through whole
// blocks with no handling of a remainder.
constexpr std::size_t kMegaDes = 1 << 20;
constexpr std::size_t kMegaHash = 16 << 20;
constexpr std::size_t kCrc = 64 << 10;

// A linear congruential generator with a fixed seed, so both sides of a comparison get the same
// bytes on every run. The top byte is taken because the low bits of such a generator repeat after
// short periods. The first step turns the seed into 0x0B719151, so the first byte is 0x0B.
std::vector<uint8_t> Dados(std::size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 0x12345678;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// Three 8-byte keys back to back, at offsets 0, 8 and 16; single DES uses only the first. They
// must differ: in encrypt-decrypt-encrypt, two equal neighbouring keys cancel out and leave the
// work equivalent to single DES.
const uint8_t kChaves[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01,
                             0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};

void Bytes(benchmark::State& st, std::size_t n) {
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}

void DesNosso(benchmark::State& st) {
    auto d = Dados(kMegaDes);
    for (auto _ : st) {
        // Encrypts in place, so each pass takes the previous pass's output as input. ClobberMemory
        // makes the compiler treat the buffer as observed, which keeps the writes from being
        // dropped.
        DesProcessaEcb(DES_CRIPTOGRAFA, d.data(), d.size(), kChaves, d.data());
        benchmark::ClobberMemory();
    }
    Bytes(st, kMegaDes);
}

void DesOpenssl(benchmark::State& st) {
    auto d = Dados(kMegaDes);
    for (auto _ : st) {
        DES_cblock k;
        std::memcpy(k, kChaves, 8);
        DES_key_schedule agenda;
        // The schedule is rebuilt on every pass because the library's call also receives the raw
        // key each time; moving it out of the loop would make the comparison uneven. The unchecked
        // variant skips the parity and weak-key tests.
        DES_set_key_unchecked(&k, &agenda);
        for (std::size_t i = 0; i < d.size(); i += 8)
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(d.data() + i),
                            reinterpret_cast<DES_cblock*>(d.data() + i), &agenda, DES_ENCRYPT);
        benchmark::ClobberMemory();
    }
    Bytes(st, kMegaDes);
}

void TdesNosso(benchmark::State& st) {
    auto d = Dados(kMegaDes);
    for (auto _ : st) {
        TdeaProcessaEcb(DES_CRIPTOGRAFA, d.data(), d.size(), kChaves, kChaves + 8, kChaves + 16,
                        d.data());
        benchmark::ClobberMemory();
    }
    Bytes(st, kMegaDes);
}

void TdesOpenssl(benchmark::State& st) {
    auto d = Dados(kMegaDes);
    for (auto _ : st) {
        DES_key_schedule a[3];
        for (int i = 0; i < 3; ++i) {
            DES_cblock k;
            std::memcpy(k, kChaves + 8 * i, 8);
            DES_set_key_unchecked(&k, &a[i]);
        }
        for (std::size_t i = 0; i < d.size(); i += 8)
            DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(d.data() + i),
                             reinterpret_cast<DES_cblock*>(d.data() + i), &a[0], &a[1], &a[2],
                             DES_ENCRYPT);
        benchmark::ClobberMemory();
    }
    Bytes(st, kMegaDes);
}

void Md5Nosso(benchmark::State& st) {
    const auto d = Dados(kMegaHash);
    for (auto _ : st) {
        uint8_t digest[16];
        Md5Calcula(d.data(), d.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    Bytes(st, kMegaHash);
}

// Serves both MD5 and SHA-256, with the algorithm passed in at registration; the buffer has
// OpenSSL's maximum digest size, so it fits either.
void DigestOpenssl(benchmark::State& st, const EVP_MD* md) {
    const auto d = Dados(kMegaHash);
    for (auto _ : st) {
        uint8_t digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_Digest(d.data(), d.size(), digest, &n, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    Bytes(st, kMegaHash);
}

void Sha256Nosso(benchmark::State& st, bool portavel) {
    // The choice must come before the label, which reports the implementation in effect. It is
    // undone after the loop so that a later benchmark does not inherit the portable one.
    Sha256ForcaPortavel(portavel);
    st.SetLabel(Sha256UsaExtensoes() ? "SHA extensions" : "portable");
    const auto d = Dados(kMegaHash);
    for (auto _ : st) {
        uint8_t digest[32];
        Sha256Calcula(d.data(), d.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    Sha256ForcaPortavel(false);
    Bytes(st, kMegaHash);
}

void Crc16Nosso(benchmark::State& st) {
    const auto d = Dados(kCrc);
    for (auto _ : st)
        benchmark::DoNotOptimize(CalculaCrc16(d.data(), static_cast<int32_t>(d.size())));
    Bytes(st, kCrc);
}

// The plain 256-entry table CRC-16/XMODEM, one byte per step.
void Crc16Tabela(benchmark::State& st) {
    // Built once, on the first call, and so kept out of the timed loop.
    static const std::array<uint16_t, 256> tabela = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t c = v << 8;
            // Runs the byte through eight shifts from the top of a 16-bit register. For v = 1,
            // seven shifts take 0x0100 to 0x8000, and the eighth gives 0x10000 ^ 0x1021 = 0x11021,
            // stored as 0x1021. Bits above the sixteenth never affect the 0x8000 test, and the
            // final cast drops them.
            for (int b = 0; b < 8; ++b)
                c = (c & 0x8000u) ? (c << 1) ^ 0x1021u : c << 1;
            t[v] = static_cast<uint16_t>(c);
        }
        return t;
    }();
    const auto d = Dados(kCrc);
    for (auto _ : st) {
        uint16_t crc = 0;
        // The register's high byte combined with the input byte picks the table entry. Starting
        // from 0, an input byte of 0x01 selects entry 1 and leaves 0x1021.
        for (uint8_t b : d)
            crc = static_cast<uint16_t>((crc << 8) ^ tabela[((crc >> 8) ^ b) & 0xFF]);
        benchmark::DoNotOptimize(crc);
    }
    Bytes(st, kCrc);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("des_ecb_1MB/nosso", DesNosso);
    benchmark::RegisterBenchmark("des_ecb_1MB/openssl", DesOpenssl);
    benchmark::RegisterBenchmark("3des_ecb_1MB/nosso", TdesNosso);
    benchmark::RegisterBenchmark("3des_ecb_1MB/openssl", TdesOpenssl);
    benchmark::RegisterBenchmark("md5_16MB/nosso", Md5Nosso);
    benchmark::RegisterBenchmark("md5_16MB/openssl", DigestOpenssl, EVP_md5());
    benchmark::RegisterBenchmark("sha256_16MB/nosso", Sha256Nosso, false);
    benchmark::RegisterBenchmark("sha256_16MB/nosso_portavel", Sha256Nosso, true);
    benchmark::RegisterBenchmark("sha256_16MB/openssl", DigestOpenssl, EVP_sha256());
    benchmark::RegisterBenchmark("crc16_64KB/nosso", Crc16Nosso);
    benchmark::RegisterBenchmark("crc16_64KB/tabela", Crc16Tabela);
    using R = RazaoBench;
    // The quoted names must match the registered ones exactly, so renaming a benchmark above means
    // changing its rows here too. The portable SHA-256 row is informational and uses the same
    // OpenSSL measurement as the row before it.
    return ExecutaComRazoes(
        argc, argv,
        {
            {"DES ECB 1 MB vs OpenSSL", "des_ecb_1MB/nosso", "des_ecb_1MB/openssl", R::Velocidade, 0.5},
            {"3DES ECB 1 MB vs OpenSSL", "3des_ecb_1MB/nosso", "3des_ecb_1MB/openssl", R::Velocidade, 0.5},
            {"MD5 16 MB vs OpenSSL", "md5_16MB/nosso", "md5_16MB/openssl", R::Velocidade, 0.5},
            {"SHA-256 16 MB vs OpenSSL", "sha256_16MB/nosso", "sha256_16MB/openssl", R::Velocidade, 0.5},
            {"SHA-256 portable / OpenSSL time", "sha256_16MB/nosso_portavel", "sha256_16MB/openssl",
             R::Informacao, 0},
            {"CRC-16 64 KB vs table CRC", "crc16_64KB/nosso", "crc16_64KB/tabela", R::Velocidade, 0.8},
        });
}
