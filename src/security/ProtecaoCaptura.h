// Protection of data typed on the PIN pad outside PIN entry. The PIN pad only hands out
// digits typed in its PIN-entry mode, enciphered in a PIN block; to capture other numbers
// (a CPF, a telephone) it is given a capture key taken from the capture key table, and the
// PIN block it returns is opened back into the typed digits. A caller's key block, protected
// by the caller's password, replaces the table for one call.
//
// Single DES and MD5 key derivation are weak; they stay because the PIN pad's PIN-entry
// command and the producers of key blocks speak nothing else.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int32_t kSlotsChavesCaptura = 64;
inline constexpr int32_t kTamanhoSlotCaptura = 20; // 16 bytes of key material, 4 of check
inline constexpr int32_t kTamanhoTabelaCaptura = kSlotsChavesCaptura * kTamanhoSlotCaptura;
inline constexpr int32_t kBytesBlocoChavesCaptura = 209;

// Results.
inline constexpr int32_t CAPTURA_OK = 0;
inline constexpr int32_t CAPTURA_VERIFICACAO = 1; // check field or digest mismatch
inline constexpr int32_t CAPTURA_BLOCO = 2;       // key block refused (not 209 bytes)
inline constexpr int32_t CAPTURA_FALHA = 4;       // any other failure

// Loads a key block (Base64 of 209 bytes) into slots 0-7 of the table, slots 8-63 zero.
// The table is zeroed first, so a refused block leaves it all zero. 0 loaded, 1 digest
// mismatch (wrong password), 2 not 209 bytes.
int32_t CarregaBlocoChavesCaptura(const char* blocoChaves, const char* senha);

// Picks a capture key: conta receives "0000" and 12 digits (17 bytes with NUL), tipoChave
// the two characters "M3" (no NUL), textoChave 16 upper-case hex characters and NUL. With a
// key block (NULL or empty: none) the table holds it for this call only and is zeroed
// afterwards. 0; 1 the slot's check field does not match the password; 2 the key block was
// refused (its load result); 4 a missing argument or no random bytes from the system.
int32_t VDSegurancaCapturaDadosPinpadObtemChave(char* conta, char* tipoChave, char* textoChave,
                                                const char* blocoChaves, const char* senha);

// Opens a PIN block (16 hex characters) read under the capture key textoChave with the
// account text conta: dado receives the 1 to 12 typed digits and NUL (13 bytes). 0; 1 check
// failed; 2 key block refused; 4 any other failure (malformed texts, a slot outside the
// table or empty, a length of the opened block outside 1 to 12). With a key block the table
// is zeroed on every way out.
int32_t VDSegurancaCapturaDadosPinpadObtemDadoAberto(char* dado, const char* blocoPin,
                                                     const char* conta, const char* textoChave,
                                                     const char* blocoChaves, const char* senha);

// The capture key table as it stands (1280 bytes; tests look at it).
const uint8_t* TabelaChavesCapturaAtual();

// ---- building blocks of our own, also used by whoever prepares key material ----

// The 32-bit check of a working key: FNV-1a over the 8 bytes from the check seed, then
// h ^= h >> 15, h *= 0x2C1B3C6D, h ^= h >> 12. Stored little-endian in the check field.
uint32_t VerificacaoChaveCaptura(const uint8_t chave[8]);
// The byte that the password digest is XORed with for slot s: (s x 167 + slot constant)
// mod 256.
uint8_t ByteSlotCaptura(int32_t slot);
// The scrambler of the key text (EncadeiaBytes under the capture scrambler key) and its
// inverse, on 8 bytes in place.
void EmbaralhaChaveCaptura(uint8_t chave[8]);
void DesembaralhaChaveCaptura(uint8_t chave[8]);

// ---- settings (from the configuration; never traced) ----

// The derivation text of key blocks, shared with their producer: exactly 20 characters.
// 0, or -1 for another length (the setting stays as it was).
int32_t DefineTextoDerivacaoCaptura(const char* texto);
// The provisioned slot written into all 64 slots: 40 hex characters, the 16 bytes of key
// material then the 4-byte check field. Refills the table. 0 or -1.
int32_t DefineSlotProvisionadoCaptura(const char* hex);
// The scrambler key of the key text: 18 hex characters (8 key bytes and the start byte).
// 0 or -1.
int32_t DefineEmbaralhamentoCaptura(const char* hex);
// The slot constant (1 byte) and the check seed (4 bytes, most significant first): 10 hex
// characters. 0 or -1.
int32_t DefineConstantesCaptura(const char* hex);
// Back to the built-in defaults, with the provisioned table refilled.
void RestauraConfiguracaoCaptura();
