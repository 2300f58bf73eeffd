// Reader and writer of INI files (CliNavro.ini and the few other files of that form).
// Every read opens, scans and closes the file (once per export, see IniMantemLeituras); every write
// replaces the whole file atomically. Section and key names compare without regard to case; lines
// are trimmed. Values read are traced; the *Sigiloso readers trace only their length, for files of
// the key store and keys that hold secrets.
#pragma once
#include <cstdint>

// Limits of the format.
constexpr int32_t kIniTamanhoLinha = 1024;
constexpr int32_t kIniTamanhoSecao = 126;
constexpr int32_t kIniTamanhoArquivo = 4096;

// While held (an export runs), each file is read once and its bytes serve the reads that
// follow, until a write through IniGravaTexto or the release; released, the bytes are
// wiped and every read opens the file again.
void IniMantemLeituras(bool manter);

// 1 when the file can be opened for reading.
int32_t IniArquivoExiste(const char* caminho);
// The value (at most 80 characters, trimmed) as a number; the default when the file,
// section or key is missing or the value is not a number.
int32_t IniLeInteiro(const char* secao, const char* chave, int32_t padrao, const char* caminho);
// The value (at most 1024 characters) cut to tamanho - 1 and trimmed, or the default cut
// the same way when the file, section or key is missing. A NULL section lists the
// section names, a NULL key the keys of the section, each with its NUL, in the
// zero-filled buffer. Returns the length of the text (the bytes used for a list).
uint16_t IniLeTexto(const char* secao, const char* chave, const char* padrao, char* buffer,
                    int32_t tamanho, const char* caminho);
// Every entry of the section as key NUL value NUL, in the zero-filled buffer while room
// remains. The bytes used; 0 when the section is missing.
int32_t IniLeSecao(const char* secao, char* buffer, int32_t tamanho, const char* caminho);

// Readers of secrets: as above, with the value traced by its length only.
int32_t IniLeInteiroSigiloso(const char* secao, const char* chave, int32_t padrao,
                             const char* caminho);
uint16_t IniLeTextoSigiloso(const char* secao, const char* chave, const char* padrao, char* buffer,
                            int32_t tamanho, const char* caminho);

// Writes key=value into the section (a NULL key deletes the section, a NULL value the
// key) and rewrites the file: entries indented by two blanks, an empty line before each
// section line and nowhere else, CR LF line ends. 1 written; 0 when the section is NULL,
// the file cannot be read or replaced, or it would pass 4096 bytes (the file is then
// left as it was).
int32_t IniGravaTexto(const char* secao, const char* chave, const char* valor, const char* caminho);
// The value as "%d".
int32_t IniGravaInteiro(const char* secao, const char* chave, int32_t valor, const char* caminho);
// Writes IniLeInteiro (default 0) + delta.
int32_t IniSomaInteiro(const char* secao, const char* chave, int32_t delta, const char* caminho);
