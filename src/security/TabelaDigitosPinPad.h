// The built-in secrets of the digit and field reads on the PIN pad: the working key of the
// digit reads, the account text they give the PIN pad, the account text of the encrypted
// field read, and the digit table: for each of the 11 entries the PIN block the PIN pad
// returns under that key and account, read with 1 to 2 digits and with the 4-digit fallback.
// Each is a [Seguranca] setting with the built-in value as its default; never traced.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr int32_t kEntradasDigitosPinPad = 11;
// Texts handed out: 16 characters and a NUL.
inline constexpr std::size_t kTamanhoTextoDigitosPinPad = 17;

// 16 hexadecimal characters. 0, or -1 for another form (the value in force stays).
int32_t DefineChaveDigitosPinPad(const char* hex);
// 16 decimal digits. 0 or -1.
int32_t DefineContaDigitosPinPad(const char* digitos);
int32_t DefineContaCampoPinPad(const char* digitos);
// 352 hexadecimal characters: per entry the short-read block, then the fallback block. 0 or -1.
int32_t DefineTabelaDigitosPinPad(const char* hex);
// Back to the built-in values (tests).
void RestauraDigitosPinPad();

// The texts in force (kTamanhoTextoDigitosPinPad bytes each); the caller wipes them.
void CopiaChaveDigitosPinPad(char* saida);
void CopiaContaDigitosPinPad(char* saida);
void CopiaContaCampoPinPad(char* saida);
// The first entry (0 to 10) whose short-read block, then fallback block, equals the 16
// characters of bloco (case ignored); -1 when none does.
int32_t ProcuraDigitoPinPad(const char* bloco);
