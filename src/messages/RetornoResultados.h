// Small routines that the reply processing, the steps and the modules share to hand
// results to the host and to shape texts: the bounded result hand-off, the server-tagged
// result, the service fields of a reply, the instalment consultation texts and the
// clean-up of receipt texts.
#pragma once
#include <cstddef>
#include <cstdint>

// The 36-byte service datum ('Q' "027"): its parts into slots 279 (17 bytes), 244 (1),
// 245 (17) and 246 (1), each as text. Fewer bytes fill the first parts only.
void ArmazenaCamposServico(const void* dados, int32_t tamanho);
// The four service texts (slots 279, 244, 245, 246) as results 2055 to 2058 when all four
// are present: 0; otherwise (or when the host refuses one) 1.
int32_t RetornaCamposAdicionais();
// Result 1 with the text; with two or more servers configured the text becomes
// "text;index;address" of the current server. The host's answer.
int32_t RecebeResultadoComServidor(const char* texto);
// At most 129 bytes of the data as the result (NULL data: an empty text). The host's answer.
int32_t RecebeResultadoLimitado(int32_t tipoCampo, const void* dados, int32_t tamanho);
// Zero-fills the buffer and copies at most min(tamanho, comprimento) bytes of the source.
void CopiaCampoLimitado(void* buffer, int32_t tamanho, const void* origem, int32_t comprimento);

// When codigo > 0 the text becomes "codigo|ADM field|text". 0; -1 when that would not fit
// in tamanho bytes (the text stays as it was).
int32_t MontaDadosComCabecalho(int32_t codigo, char* texto, std::size_t tamanho);

// Instalment records of 64 bytes: number (2 digits), instalment value (12), total (12),
// rate (7, two decimals). A size below 64 gives nothing.
constexpr int32_t kTamanhoRegistroParcela = 64;
// (The instalment table text, MontaTextoConsultaParcelas, is the receipt module's.)
// Each instalment record as an item of the transaction's product list. 0, or -4.
int32_t MontaListaParcelas(const char* dados, int32_t tamanho);
// Allocates *texto (n + 1 bytes) when it is NULL and copies n bytes and a NUL. The caller
// gives room for n + 1 bytes when *texto is not NULL.
void CopiaTextoCampo(const char* origem, int32_t n, char** texto);

// Receipt texts, changed in place.
void RemoveLinhasBrancas(char* texto);
// Leading blank lines and the trailing blanks off (twice), then one line break (when
// tamanho leaves room for it).
void FinalizaTextoComprovante(char* texto, std::size_t tamanho);
void RemoveLinhasIniciaisBrancas(char* texto);
// Past the first line break when the second line is empty, else past the second; the text
// itself with fewer than two line breaks.
char* PulaPrimeirasLinhas(char* texto);
