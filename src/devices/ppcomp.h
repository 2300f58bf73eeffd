// Fixed-position fields of the shared PIN-pad library's command strings. Positions count
// from 1. Every writer takes the buffer's size and every reader the length of what the
// device wrote, so no field is written or read past its buffer.
#pragma once
#include <cstddef>
#include <cstdint>

// Pad: negative = left-justified with the pad's absolute value, positive = right-justified.
// Fills width characters at position with the pad and copies min(width, n) of dados.
// 0, or -1 when the field does not fit the buffer (nothing written).
int32_t ColocaCampoComando(char* buffer, std::size_t tamanho, int32_t posicao, int32_t largura,
                           int32_t preenche, const char* dados, std::size_t n);
int32_t ColocaTextoComando(char* buffer, std::size_t tamanho, int32_t posicao, int32_t largura,
                           int32_t preenche, const char* texto);
int32_t ColocaNumeroComando(char* buffer, std::size_t tamanho, int32_t posicao, int32_t largura,
                            int32_t preenche, int64_t numero);
// Length L = min(total - larguraTamanho, text length) as a zero-filled number, then L
// characters. The Fixo form pads the text field to total - larguraTamanho.
int32_t ColocaCampoVariavelComando(char* buffer, std::size_t tamanho, int32_t posicao,
                                   int32_t larguraTamanho, int32_t larguraTotal, int32_t preenche,
                                   const char* texto);
int32_t ColocaCampoVariavelFixoComando(char* buffer, std::size_t tamanho, int32_t posicao,
                                       int32_t larguraTamanho, int32_t larguraTotal,
                                       int32_t preenche, const char* texto);
// The display field: a text without CR or LF is cut to total - larguraTamanho characters
// and broken into 16-character lines with a CR; then written as a variable field.
int32_t FormataMensagemDisplay(char* buffer, std::size_t tamanho, int32_t posicao,
                               int32_t larguraTamanho, int32_t larguraTotal, int32_t preenche,
                               const char* texto);

// Decimal value of the width characters at position of an output of n bytes; -1 when they
// run past it or are not all digits.
int32_t ObtemNumeroCampoComando(const char* saida, std::size_t n, int32_t posicao, int32_t largura);
// Copies the field (trimmed of blanks at both ends) into destino. -1 when it runs past the
// output or does not fit destino (destino emptied).
int32_t CopiaCampoComando(char* destino, std::size_t tamanhoDestino, const char* saida,
                          std::size_t n, int32_t posicao, int32_t largura);
// A length of larguraTamanho digits and that many characters after it. The length must be
// digits, at most maximo (the field's width) and inside the output. Returns the length, or
// -1 (destino emptied).
int32_t CopiaCampoVariavelComando(char* destino, std::size_t tamanhoDestino, const char* saida,
                                  std::size_t n, int32_t posicao, int32_t larguraTamanho,
                                  int32_t maximo);

// A request of the banking correspondent for the SC-5000 emulation: larguraPrefixo
// characters, a 3-digit N, then N - 2 characters of data. Both parts copied with their NUL
// (the data at most tamanhoDados - 1). false when N is not digits, below 2, or runs past the
// request or the data buffer.
bool SeparaRequisicaoSC5000(const char* requisicao, std::size_t larguraPrefixo, char* prefixo,
                            char* dados, std::size_t tamanhoDados);

// "%02d" of the code modulo 100 and a NUL (3 bytes).
void EscreveDoisDigitosComando(char* destino, int32_t codigo);
