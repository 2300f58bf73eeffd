// Key file service: three DES keys kept outside the library in a 2048-byte key file
// (default "VDCLICTL.BIN"), and the protection of small data with them as upper-case hex
// text in a triple-DES pattern of our own. Failures are written, the last one only, to the
// error file "VDCLIERR.TXT" in the library's folder.
//
// Single DES keys and a fixed check value are weak; they stay because the key files and the
// programs of the installation that exchange these texts are defined on them.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int32_t kTamanhoArquivoChaves = 2048;
inline constexpr char kNomeArquivoChaves[] = "VDCLICTL.BIN";
inline constexpr char kNomeErroCriptografia[] = "VDCLIERR.TXT";

// The key file layout: byte 10 holds a base offset b; the 8 bytes of each block are taken
// from b + the positions below. Blocks: 0 the loading key (scrambled), 1 the check block,
// 2 to 4 the enciphered keys. The tool that writes key files uses the same table.
inline constexpr int32_t kPosicaoBaseArquivoChaves = 10;
// clang-format off
inline constexpr int32_t kPosicoesArquivoChaves[5][8] = {
    {37, 1409, 212, 988, 61, 1533, 730, 154},
    {1200, 93, 677, 1781, 402, 19, 1066, 845},
    {511, 1320, 28, 946, 1702, 263, 1147, 590},
    {1455, 76, 812, 339, 1610, 1021, 185, 1268},
    {633, 1749, 447, 1177, 118, 905, 1391, 1692},
};
// clang-format on

// Loads the keys from the file at caminho into the module, reading the file into buffer
// (at least 2048 bytes; it keeps the file's bytes, which the caller wipes). 1 loaded, 0
// failure written to the error file under the path: "ERRO ABERT ARQ", "ERRO TAM BUF",
// "ERRO LEIT ARQ", "ARQ INV". Every call first forgets the keys loaded before.
int32_t CarregaArquivoChaves(const char* caminho, uint8_t* buffer, int32_t tamanho);
// The same with "VDCLICTL.BIN" in the library's folder.
int32_t CarregaArquivoChavesPadrao(uint8_t* buffer, int32_t tamanho);

// Enciphers n clear bytes into saida (tamanho bytes, at least 2n + 18) as the header block
// and the n/8 complete groups in hex, followed by the last n mod 8 bytes unchanged, and a
// NUL. Returns the length, (n/8 + 1) x 16 + n mod 8; n < 8 is copied and n returned; -1 on
// failure (keys not loaded, n < 1, buffer too small), written to the error file.
int32_t CriptografaDadosProtegidos(const uint8_t* dados, int32_t n, char* saida, int32_t tamanho);
// Deciphers n characters of such a text into saida (tamanho bytes, at least n/2; a NUL
// follows the data when there is room). Returns the clear length, (n/16 - 1) x 8 + n mod 16;
// n < 8 is copied and n returned; -1 on failure (keys not loaded, n < 1, a text of 8 to 15
// characters, buffer too small); -2 when the first block is not the header of the loaded
// keys. Failures are written to the error file.
int32_t DecriptografaDadosProtegidos(const char* texto, int32_t n, uint8_t* saida, int32_t tamanho);

// n hex characters into (n + 1)/2 bytes; an odd last character gives the low nibble F.
// Characters that are not hex digits read as 0.
void ConverteHexBinario(const char* texto, uint8_t* saida, int32_t n);
// 2n upper-case hex characters, no terminator.
void ConverteBinarioHex(char* saida, const uint8_t* dados, int32_t n);

// Replaces the error file with one line without line end: "label: message", or the message
// alone when there is no label.
void GravaErroCriptografia(const char* rotulo, const char* mensagem);

// The chained transform applied to the loading key: each byte becomes ((byte XOR previous
// original byte) - first constant) XOR second constant; the previous byte of the first is 0.
void DesembaralhaArquivoChaves(uint8_t* dados, std::size_t n);

// 1 while keys are loaded.
int32_t ChavesArquivoCarregadas();
// Wipes the loaded keys (shutdown, tests).
void ApagaChavesArquivo();

// ---- settings (from the configuration; never traced) ----

// The 8-byte check value of key files: 16 hexadecimal characters. 0, or -1 for another form
// (the setting stays as it was).
int32_t DefineValorVerificacaoArquivoChaves(const char* hex);
// The two constants of DesembaralhaArquivoChaves: 4 hexadecimal characters. 0 or -1.
int32_t DefineConstantesArquivoChaves(const char* hex);
// Back to the built-in defaults; the loaded keys are wiped too.
void RestauraConfiguracaoArquivoChaves();
