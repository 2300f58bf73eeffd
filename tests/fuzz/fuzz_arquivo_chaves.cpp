// The key file reader on arbitrary files: a load answers 0 or 1 and never reads past the
// file or the caller's buffer; with keys loaded, what is enciphered comes back unchanged,
// and arbitrary texts deciphered into buffers of exactly the size allowed are never
// written past.
#include "security/ArquivoChaves.h"

#include "foundation/ProcessoDll.h"
#include "security/Des.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kVerificacao[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr uint8_t kConstantes[2] = {0x3C, 0x7A};

void Desembaralha(uint8_t* b) {
    uint8_t anterior = 0;
    for (int i = 0; i < 8; ++i) {
        const uint8_t original = b[i];
        b[i] = static_cast<uint8_t>(static_cast<uint8_t>((b[i] ^ anterior) - kConstantes[0]) ^
                                    kConstantes[1]);
        anterior = original;
    }
}

// Turns 2048 bytes into a file the reader accepts, with the keys taken from the bytes.
void Sela(std::vector<uint8_t>& a) {
    const int32_t base = a[kPosicaoBaseArquivoChaves];
    uint8_t blocos[5][8];
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 8; ++i)
            blocos[j][i] = a[static_cast<size_t>(base + kPosicoesArquivoChaves[j][i])];
    uint8_t k0[8];
    std::memcpy(k0, blocos[0], 8);
    Desembaralha(k0);
    DesProcessaBloco(DES_CRIPTOGRAFA, kVerificacao, k0, blocos[1]);
    const uint8_t* anterior = k0;
    for (int j = 2; j < 5; ++j) {
        DesProcessaBloco(DES_CRIPTOGRAFA, blocos[j], anterior, blocos[j]);
        anterior = blocos[j];
    }
    for (int j = 1; j < 5; ++j)
        for (int i = 0; i < 8; ++i)
            a[static_cast<size_t>(base + kPosicoesArquivoChaves[j][i])] = blocos[j][i];
}

const std::string& Pasta() {
    static const std::string pasta = [] {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        const auto p = base / ("clinavro-fuzz-chaves-" + std::to_string(std::rand()) + "-" +
                               std::to_string(reinterpret_cast<uintptr_t>(&base) & 0xFFFFFF));
        std::filesystem::create_directories(p);
        static std::filesystem::path remover;
        remover = p;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(remover, ec);
        });
        DefineCaminhosProcesso((p / "libclinavro.so").string());
        DefineValorVerificacaoArquivoChaves("0123456789ABCDEF");
        DefineConstantesArquivoChaves("3C7A");
        return p.string();
    }();
    return pasta;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho < 1 || tamanho > 8192) return 0;
    const std::string arquivo = Pasta() + "/VDCLICTL.BIN";
    // First byte: bit 7 seals the file, the rest is how many of the remaining bytes form the
    // file (in 32-byte steps past 2048, so short and long files both appear).
    const bool sela = dados[0] & 0x80;
    size_t corte = static_cast<size_t>(dados[0] & 0x7F) * 32;
    if (corte > tamanho - 1) corte = tamanho - 1;
    std::vector<uint8_t> conteudo(dados + 1, dados + 1 + corte);
    if (sela) {
        conteudo.resize(kTamanhoArquivoChaves, 0);
        Sela(conteudo);
    }
    {
        std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(conteudo.data()),
                static_cast<std::streamsize>(conteudo.size()));
    }
    std::vector<uint8_t> buffer(kTamanhoArquivoChaves); // exact: the sanitizer sees overruns
    const int32_t r = CarregaArquivoChavesPadrao(buffer.data(), kTamanhoArquivoChaves);
    if (r != 0 && r != 1) std::abort();
    if (sela && r != 1) std::abort();
    if (r != ChavesArquivoCarregadas()) std::abort();

    const uint8_t* resto = dados + 1 + corte;
    const size_t n = tamanho - 1 - corte;
    if (r == 1 && n > 0) {
        std::vector<char> texto(2 * n + 18);
        const int32_t m = CriptografaDadosProtegidos(resto, static_cast<int32_t>(n), texto.data(),
                                                     static_cast<int32_t>(texto.size()));
        if (m < 0 || m >= static_cast<int32_t>(texto.size())) std::abort();
        std::vector<uint8_t> volta(static_cast<size_t>(m) < 8 ? static_cast<size_t>(m)
                                                              : static_cast<size_t>(m) / 2);
        const int32_t v = DecriptografaDadosProtegidos(texto.data(), m, volta.data(),
                                                       static_cast<int32_t>(volta.size()));
        if (v != static_cast<int32_t>(n) || std::memcmp(volta.data(), resto, n) != 0) std::abort();
    }
    if (n > 0) {
        // The rest as an enciphered text, into the smallest buffer allowed.
        std::vector<char> texto(resto, resto + n);
        std::vector<uint8_t> saida(n < 8 ? n : n / 2);
        const int32_t v =
            DecriptografaDadosProtegidos(texto.data(), static_cast<int32_t>(n), saida.data(),
                                         static_cast<int32_t>(saida.size()));
        if (v < -2 || v > static_cast<int32_t>(saida.size())) std::abort();
    }
    return 0;
}
