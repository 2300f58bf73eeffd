// Numbers the customer types on the shared PIN pad outside PIN entry (a CPF, a CNPJ, a
// telephone): each part is read with the PIN-entry command under a capture key, the PIN
// block opened back into digits, and the digits confirmed by the customer on the PIN pad.
//
// Request: a 2-digit count, then per item minimum and maximum (2 digits each, at most 24),
// a 32-character display text, a title ("[" up to 16 characters "]", or exactly 16
// characters) and an optional mask ("|" and a 2-digit length up to 32 and the mask, or "|"
// and 16 characters). Result: the 2-digit count, then per item "%02d%s" of the digits.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr std::size_t TAMANHO_RESULTADO_CAPTURA = 128;
constexpr int32_t kMaximoDigitosCaptura = 24;

// 0; -2 stopped; -20 not the shared PIN pad, a malformed request, or a result that cannot
// fit in tamanho bytes (all found before anything is asked); -100 capture key or opening
// failed; or the PIN entry's failure. The result holds zeros where it was written when
// the capture fails.
int32_t ObtemDadoPinPadInterno(const char* blocoChaves, const char* senha, const char* requisicao,
                               char* resultado, std::size_t tamanho, int32_t interativo);

// The confirmation title at texto: characters consumed (0 for NULL), the title (at most
// 16 characters) in titulo (17 bytes). -1 for a "[" without "]" within 16 characters or
// fewer than 16 characters in the plain form.
int32_t ODPPI_TrataMsgConfirmacao(const char* texto, char* titulo);
// The confirmation text: the title padded to its 16-character line, then the digits, or
// the mask with each "x" taken by the next digit (a blank when they run out). Empty, and
// traced, without a title or digits.
void ODPPI_TrataConfirmacao(char* saida, std::size_t tamanho, const char* mascara,
                            const char* titulo, const char* digitos, int32_t comMascara);

// 1 for a valid CPF ("01" "11" and 11 digits) or CNPJ ("02" "08" + 8, "06" + 6), else 0.
int32_t ValidaDocumentoDigitadoPinPad(const char* resultado);

// One number of 1 to 12 digits stored in the given field: 0x4400; 0 for an empty result;
// -100 any other answer; -4 not stored; or the capture's failure.
int32_t ColetaDadoAbertoPinPad(const char* blocoChaves, const char* senha, const char* requisicao,
                               int32_t campo);
