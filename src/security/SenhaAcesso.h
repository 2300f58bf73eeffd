// Operator access password, kept in key "1H" of the keyed store (INI form, section
// [Chaves], one entry per operator). The password is stored as a salted SHA-256 verifier,
// "S256:" + 32 hex digits of a random salt + ":" + 64 hex digits of SHA-256(salt ||
// password); the no-password sentinel is stored as it stands. An entry written by older
// installations in clear is accepted once and rewritten as a verifier.
#pragma once
#include <cstdint>

// Stored (and compared) when no password was ever registered.
inline constexpr const char* kSenhaAcessoAusente = "$NUL#CHAVE$";

// Entry name of an operator: its text scrambled with EmbaralhaBytes, in upper-case hex.
// 0, or -1 when it does not fit in tamanho bytes.
int32_t MontaNomeSenhaAcesso(char* buffer, int32_t tamanho, const char* operador);
// Stores the operator's password (the sentinel as it stands). 0, or -1 on failure.
int32_t GravaSenhaAcesso(const char* operador, const char* senha);
// A verifier of a password in the form above, written to saida (at least 103 bytes). 0, or
// -1 when it does not fit or no salt could be had.
int32_t MontaVerificadorSenha(const char* senha, char* saida, int32_t tamanho);
// 0 when the password matches the verifier (compared in constant time); 1 when it does not
// or the verifier is malformed.
int32_t ConfereVerificadorSenha(const char* verificador, const char* senha);
// 0 when the typed text is the operator's password (an absent entry holds the sentinel);
// 1 when it differs; -1 when the store is closed.
int32_t ComparaSenhaAcesso(const char* operador, const char* digitada);
