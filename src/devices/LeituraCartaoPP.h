// Card reading on the shared PIN-pad library: the magnetic read of the card hook and the
// direct exports, the full read (magnetic or chip) with its retry policy, and the card
// data of the last read.
#pragma once
#include "session/TabelaFuncoesPinPad.h"

#include <cstddef>
#include <cstdint>

struct DadosCartaoPinPad {
    int32_t ultimoResultado = 0;
    int32_t tipoCartao = -1; // -1 no read, 0 stripe, above 0 chip
    int32_t statusChip = 0;
    int32_t tipoAplicacao = 0;
    int32_t adquirente = 0;
    int32_t indiceAid = 0;
    char aid[32 + 1] = {};
    char trilha1[76 + 1] = {};
    char trilha2[37 + 1] = {};
    char trilha3[104 + 1] = {};
    char pan[19 + 1] = {};
    char pan2[19 + 1] = {};
    int32_t sequenciaPan = 0;
    char rotulo[16 + 1] = {};
    char codigoServico[3 + 1] = {};
    char nome[26 + 1] = {};
    char validade[6 + 1] = {};
    char segundoNumero[19 + 1] = {};
    char panTrilha2[19 + 1] = {};
    char campo337[3 + 1] = {};
    char campo340[999 + 1] = {};
};

// The card data of the last full read.
const DadosCartaoPinPad& CartaoLidoPinPad();
// Wipes the card data (start of a transaction, before every full read).
void LimpaCartaoLidoPinPad();
// A card number not read on the PIN pad: the card data are cleared and hold its first 19
// characters as PAN.
void DefineNumeroCartaoPinPad(const char* numero);
// 1 when the card of the last full read was tapped on the contactless reader while the PIN
// pad waited ([PayPass] LeituraSimultanea).
int32_t CartaoSemContatoPinPad();
// Card errors counted in the current read and the first-attempt flag of the transaction.
int32_t ErrosCartaoPinPad();
void DefinePrimeiraTentativaPinPad(int32_t primeira);

// Magnetic read: tracks into buffers of TAMANHO_TRILHA1_PINPAD, TAMANHO_TRILHA2_PINPAD and
// TAMANHO_TRILHA3_PINPAD bytes. 0, 13 when stopped or a key was pressed, 41 for an output
// that does not parse, or the library's code.
int32_t LeTrilhasPinPadCompartilhado(const char* mensagem, char* trilha1, char* trilha2,
                                     char* trilha3, FuncaoAbortaEspera aborta, int32_t fecha,
                                     int32_t* abortado);

// Full read. tipoCartao: 3 credit (application 01), 2 debit (02), else 99. Dates YYYYMMDD and
// hhmmss (now when not valid). 0 with the card data filled, or the final code.
int32_t LeCartaoPinPadCompartilhado(int32_t tipoCartao, const char* valor, const char* data,
                                    const char* hora, int32_t somenteChip,
                                    FuncaoAbortaEspera aborta, int32_t perguntaCancelamento);
// Retry decision for a read's code: 1 read again, 0 stop.
int32_t TrataRetornoLeituraCartao(int32_t codigo, int32_t perguntaCancelamento);
// Reads the output of a card read (n bytes) into the card data. 0, or 41 when a field is
// malformed (nothing stored).
int32_t TrataDadosCartaoLido(const char* saida, std::size_t n);

// ---- The SC-5000 emulation (banking correspondent) ----

constexpr int32_t TAMANHO_TRILHA1_SC5000 = 160;
constexpr int32_t TAMANHO_TRILHA2_SC5000 = 80;
// A read of the emulation. requisicao: the correspondent's request, a 3-character text, a
// 3-digit number N and N - 2 characters of data. defineChave: the working key is defined
// first (regular entries). somenteChip: only chip cards are taken. RET_PROXIMO (17408) with
// tracks 1 and 2 in slots 8 and 7; -100 without the emulation's entries or with a request
// whose length does not hold; -43 the read failed; -4 a slot not stored.
int32_t LeCartaoSC5000(FuncaoAbortaEspera aborta, int32_t defineChave, const char* requisicao,
                       int32_t somenteChip);
// The emulation's serial number into slot 110: RET_PROXIMO, -43 (entry absent or the
// library failed), -4 (not stored).
int32_t ObtemNumeroSerieSC5000();
// Tracks 1 and 2 of a read output of the emulation (a 3-digit track 1 of 160 characters unless
// position 10 holds "00 ", a track 2 of 80 characters when its length is not "00"), and the
// card type. 0, or 41 for an output that does not parse.
int32_t TrataDadosCartaoLidoSC5000(const char* saida, std::size_t n, char* trilha1, char* trilha2,
                                   int32_t* tipoCartao);
