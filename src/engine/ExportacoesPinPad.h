// Bodies of the card, PIN and PIN-pad exports: thin layers over the PIN-pad hook table and
// the PIN-pad kind. Each starts with the PIN-pad preamble (a pending card removal is
// completed first); the exports check the configuration.
#pragma once
#include "CliNavro.h"

#include <cstdint>

void PreambuloPinPad();

// A host's working-key text: its first 40 hexadecimal characters as 20 bytes, unscrambled.
// The request block of a PIN read ("50" and bytes 13-20 in hex) and the account (bytes 5-12
// in hex). false when the text does not start with 40 hexadecimal characters.
bool BlocoChaveHost(const char* chave, char (&bloco)[52 + 1], char (&conta)[128 + 1]);

int32_t LeCartaoInterno(const char* mensagem);
int32_t LeCartaoDiretoInterno(const char* mensagem, char* trilha1, char* trilha2);
int32_t LeCartaoDiretoExInterno(const char* mensagem, char* trilha1, char* trilha2,
                                uint16_t segundos, FuncaoFimEsperaLeitura teste);
void InterrompeLeCartaoDiretoInterno();
int32_t LeTrilha3Interno(const char* mensagem);
// Secure reads: the secure card table applied before anything reaches the host.
int32_t LeCartaoSeguroInterno(const char* mensagem);
int32_t LeCartaoDiretoSeguroInterno(const char* mensagem, char* codigo4, char* valor4,
                                    char* codigo5, char* valor5, uint16_t segundos,
                                    FuncaoFimEsperaLeitura teste);
int32_t LeTrilhaChipInterno(const char* mensagem);
int32_t LeSenhaDiretoInterno(const char* chave, char* blocoSenha);
int32_t LeSenhaDiretoExInterno(char* blocoSenha, const char* chave, int32_t* palavra,
                               FuncaoVerificaInterrupcaoPinPad aborta);
int32_t LeSenhaInterno(const char* chave);

int32_t VerificaPresencaPinPadInterno();
int32_t LeSimNaoPinPadInterno(const char* texto, int32_t interativo);
int32_t AbrePinPadInterno();
int32_t FechaPinPadInterno();
int32_t EscreveMensagemPinPadInterno(const char* texto);
int32_t EscreveMensagemPermanentePinPadInterno(const char* texto);
int32_t LeCampoPinPadInterno(const char* texto, int32_t maximo, int32_t naoUsado, char* buffer);
int32_t LeTeclaPinPadInterno();
