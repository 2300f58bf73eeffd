// PIN entry on the shared PIN-pad library: the key fields by mode, the account and prompt
// fields of PP_StartGetPIN, and the general PIN reading of the PIN hook and the exports.
// The PIN is enciphered inside the PIN pad; only the PIN block comes back.
#pragma once
#include "session/TabelaFuncoesPinPad.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t SENHA_LIDA = 0x4400;
constexpr int32_t SENHA_LER_DE_NOVO = 0x4800;
// Bytes of the PIN-block output: 16 characters, the two of the 3DES key index, NUL.
constexpr std::size_t TAMANHO_BLOCO_SENHA_PP = 16 + 2 + 1;

// The terminal's key marks: 3DES keys in use, DUKPT keys in use (tested first), and the
// card-data key block the DUKPT mode reads (method, index, key).
void DefineMarcasChavesSenhaPinPad(int32_t tdes, int32_t dukpt, const char* blocoChavesCartao);

// The key fields of a PP_StartGetPIN input (positions 1 to 35) by mode: DUKPT from the key
// data, 3DES from its part 18 characters in, else DES from chaveDes (its index the number
// itself with indiceNumerico). 0, or -1 without a DES key. indiceTdes gets the 3DES index.
int32_t ColocaChavesSenhaPP(char* entrada, std::size_t tamanho, const char* chaveDes,
                            const char* chaves, int32_t tdes, int32_t dukpt, char (&indiceTdes)[3],
                            bool indiceNumerico = false);
int32_t MarcasChavesSenhaTdes();
int32_t MarcasChavesSenhaDukpt();

// DES index field of a key index text: "01" 09, "02" 08, "03" 07, 'M' digit 0d, "99" -1
// (no DES key), else 03.
int32_t IndiceChaveDes(const char* indice);
// The 32-character prompt: a text not starting with a digit as given, digits as an amount
// under messages 190/107 and 185, none -> message 4634.
void MontaMensagemSenhaPinPad(char* destino, std::size_t tamanho, const char* mensagem);
// The same prompt for an amount in cents (digits of valor, plus those of saque when given):
// shown with two decimals, no amount when it is zero.
void MontaMensagemValorPinPad(char* destino, std::size_t tamanho, const char* valor,
                              const char* saque = nullptr);

// General reading. chaveDes: 2-character index and 16 hex (DES); chaves: key data (3DES part
// 18 characters in). conta is only read. The block goes to blocoSenha
// (TAMANHO_BLOCO_SENHA_PP bytes). status: 2 characters of the start's result (may be null).
// 0x4400 read, 0x4800 read again, -2 cancelled, -43 no library or start failed, -50 no DES
// key, -100 library error.
int32_t LeSenhaPPCompEx(const char* chaveDes, const char* chaves, const char* conta,
                        char* blocoSenha, FuncaoAbortaEspera aborta, const char* mensagem,
                        int32_t fecha, int32_t confirmaCancelamento, int32_t minimo,
                        int32_t maximo, char* status, int32_t tdes, int32_t dukpt,
                        int32_t semNotificacoes);
// The PIN hook's read: the terminal's marks, notifications on, no cancel confirmation.
int32_t LeSenhaPinPadCompartilhado(const char* chave, const char* conta, char* blocoSenha,
                                   FuncaoAbortaEspera aborta, const char* mensagem, int32_t fecha,
                                   int32_t minimo, int32_t maximo);
// Confirmation of a cancelled entry: 1 when the operator says the operation is not cancelled
// (the entry is read again). Installed by the engine.
void DefineConfirmaCancelamentoSenha(int32_t (*confirma)());

// The "DPIN:" request field (and "ESPEC:L0403" for network 5) at buffer + offset, within
// tamanho bytes of the buffer: bytes written, every field with its NUL; 0 when the PIN pad
// has no serial number or the fields do not fit.
int32_t MontaDadosPinPadMensagem(char* buffer, int32_t offset, int32_t tamanho, int32_t rede);

// The PIN of a card transaction: customer and operator texts, the entry under the terminal's
// keys (chaves: the key data of the consultation) with the account and the amount (cents)
// prompt. A time-out (12) or cancel (13) asks "Confirma Cancelamento?": "no" enters again,
// anything else ends with the card removed. 0 with the block (and a DUKPT key serial), 18 no
// library, 12, 13, -1 no DES key (message 363), or the library's code.
int32_t CapturaSenhaCartao(char* blocoSenha, std::size_t tamanhoBloco, char* ksn,
                           std::size_t tamanhoKsn, int64_t valor, const char* chaves,
                           const char* conta, const char* textoOperador, const char* textoCliente);
// 1 when a chip card's processing already settled the PIN (captured it for the server,
// checked it offline, or the entry is not asked of this card): CapturaSenhaCartao then
// answers from the chip data without an entry and without a word to the host.
int32_t SenhaResolvidaPeloChip();
// VerificaCancelamentoOperador as a wait callback.
int16_t CLINAVRO_CALL VerificaCancelamentoOperadorEspera();

// The SC-5000 emulation's PIN entry (banking correspondent) into slot campo. requisicao: the
// correspondent's request, the 2-character key index, a 3-digit N and N - 2 characters of
// key data. The regular entry with firmware "4.10L" or later, else the emulation's own. A
// cancel asks "Confirma Cancelamento?" ("no" enters again). 0x4400 stored, -100 without the
// emulation's entries or with a request whose length does not hold, -43 not read, -4 not
// stored.
int32_t LeSenhaSC5000(int32_t campo, const char* textoOperador, const char* textoCliente,
                      int64_t valor, const char* conta, int32_t minimo, int32_t maximo,
                      const char* requisicao);

// Positions 28 to 62 of the chip processing's input (35 characters): '1', the 3DES index
// and key (32, '0'-filled) of the key record with 3DES keys, else '0', "08" and the DES key.
void MontaCamposChaveChip(char* destino, std::size_t tamanho, const char* chaves);
// The input of PP_EncryptBuffer for 16 characters of card data under the card-data key
// block (method, DES index and key, 3DES index and key: 53 bytes; with DUKPT keys method,
// index, key): method, index, key (32, '0'-filled), the data ('F'-filled). 0, or -1
// without a DES key.
int32_t MontaEntradaCriptografiaCartao(char* destino, std::size_t tamanho, const char* bloco,
                                       const char* dados);
