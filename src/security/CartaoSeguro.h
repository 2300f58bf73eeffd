// Secure card table: the server's signed and enciphered table of card ranges, whose actions
// turn a card's number, tracks and expiry date into the only forms the host may see (masked
// copies, digests, enciphered copies), and which deciphers a card number the host passes
// enciphered.
//
// Result codes are two digits ("%02u", above 99 as 99), field codes four ("%04u", above 9999
// as 9999), written without NUL. Sizes are 4-digit texts ("0256").
#pragma once
#include <cstddef>
#include <cstdint>

// Result codes.
inline constexpr int32_t CARTAO_SEGURO_OK = 0;
inline constexpr int32_t CARTAO_SEGURO_CORTADO = 1;        // output cut / number too long
inline constexpr int32_t CARTAO_SEGURO_SEM_FAIXA = 2;      // no range matches the card
inline constexpr int32_t CARTAO_SEGURO_FLAG = 3;           // flag byte not 0 or 1
inline constexpr int32_t CARTAO_SEGURO_EXPIRADA = 4;       // expired or bad expiry
inline constexpr int32_t CARTAO_SEGURO_VERSAO = 5;         // version not 256
inline constexpr int32_t CARTAO_SEGURO_CHAVE = 6;          // key missing or invalid
inline constexpr int32_t CARTAO_SEGURO_NAO_NUMERICO = 7;   // deciphered number not digits
inline constexpr int32_t CARTAO_SEGURO_NAO_HEX = 8;        // enciphered number not hex or
                                                           // shorter than one block
inline constexpr int32_t CARTAO_SEGURO_SEM_TABELA = 10;    // no table text
inline constexpr int32_t CARTAO_SEGURO_TAMANHO = 11;       // table text length
inline constexpr int32_t CARTAO_SEGURO_MD5 = 12;           // MD5 header wrong
inline constexpr int32_t CARTAO_SEGURO_ESTRUTURA = 13;     // table structure wrong
inline constexpr int32_t CARTAO_SEGURO_SHA256 = 14;        // SHA-256 digest wrong
// The system's random source gave no key for keeping the outputs scrambled in memory:
// answered as a missing key, and nothing of the card is processed.
inline constexpr int32_t CARTAO_SEGURO_SEM_PROTECAO = CARTAO_SEGURO_CHAVE;

inline constexpr int32_t kTabelaCartaoSeguroMaxBytes = 1024;
inline constexpr int32_t kChaveCartaoSeguroMaxBytes = 128;
inline constexpr int32_t kSaidaCartaoSeguroMaxBytes = 2048;
inline constexpr int32_t kFaixasCartaoSeguroMax = 16;
inline constexpr int32_t kAcoesCartaoSeguroMax = 15;

struct AcaoCartaoSeguro {
    uint16_t codigo;
    int16_t posicaoTexto;  // of the action text in the table
    int16_t posicaoSaida;  // of the output in the output area, -1 none
};

struct FaixaCartaoSeguro {
    int16_t posicaoTexto;  // of the range text in the table
    int16_t numeroAcoes;
    AcaoCartaoSeguro acoes[kAcoesCartaoSeguroMax];
};

// The 4768 bytes of the context. Between calls everything after the first 16 bytes (the
// table's MD5 header) is kept scrambled.
struct ContextoCartaoSeguro {
    uint8_t tabela[kTabelaCartaoSeguroMaxBytes];
    uint32_t tamanhoTabela;
    uint32_t cabecalhoTabela[4];   // first 16 bytes of the table last loaded
    uint16_t posicaoFlag;
    uint16_t posicaoValidade;
    FaixaCartaoSeguro faixas[kFaixasCartaoSeguroMax];
    int32_t numeroFaixas;
    uint16_t posicaoDigestTabela;
    uint8_t chave[kChaveCartaoSeguroMaxBytes];
    uint32_t tamanhoChave;         // decoded bytes of the key text, 0 when none loaded
    uint32_t cabecalhoChave[4];
    uint16_t posicaoTamanhoChave;  // always 18
    uint16_t posicaoDadosChave;    // always 20
    uint16_t posicaoDigestChave;
    uint8_t saida[kSaidaCartaoSeguroMaxBytes];
    int32_t faixaSelecionada;      // -1 none
    int32_t proximaAcao;           // -1 none
};

// Applies the table to a card. The tracks are written to only where a table action erases
// the caller's text of a track (an empty mask pattern). Any of the card texts may be NULL.
void ProcessaCartaoSeguro(char resultado[2], const char* numeroCartao, char* trilha1,
                          char* trilha2, char* trilha3, const char* validade,
                          const char* textoTabela, const char* textoChave);

// Next output of class 2 (result fields) or class 3 (return fields) of the last card.
void ObtemCampoResultadoCartaoSeguro(char resultado[2], char campo[4], char* texto,
                                     const char* tamanho);
void ObtemCampoRetornoCartaoSeguro(char resultado[2], char campo[4], char* texto,
                                   const char* tamanho);

// Deciphers a card number enciphered under the table key (hexadecimal text).
void DecriptaNumeroCartaoSeguro(char resultado[2], char* numero, const char* tamanho,
                                const char* numeroCifrado, const char* textoTabela,
                                const char* textoChave);

// Load and check a table or key text into a context; result code as above.
int32_t CarregaTabelaCartaoSeguro(ContextoCartaoSeguro* contexto, const char* texto);
int32_t CarregaChaveCartaoSeguro(ContextoCartaoSeguro* contexto, const char* texto);

// Overwrites the context with random bytes; selected range and next action -1.
void ApagaContextoCartaoSeguro(ContextoCartaoSeguro* contexto);

// The module's own context (tests look at it; it is scrambled between calls).
const ContextoCartaoSeguro* ContextoCartaoSeguroAtual();
// Back to the state at load: the context wiped, the scrambler key forgotten (a new one is
// drawn at the next card).
void ReiniciaCartaoSeguro();
