// The one table of the CliNavro.ini settings the library reads: section, key, type,
// default, what it does, and whether it is secret. Every read of the file goes through it,
// so the default lives here alone, and docs/settings.md and the sample CliNavro.ini are
// written from it by the build.
#pragma once
#include <cstdint>
#include <span>

enum class TipoAjuste : uint8_t { Flag, Inteiro, Texto };
// What the read does with an integer outside its range: bring it to the nearer limit, or
// keep the default.
enum class ForaDaFaixa : uint8_t { Limita, Recusa };

struct Ajuste {
    // A section or key may end in "%d" (a number follows) or "%s" (any text follows).
    const char* secao;
    const char* chave;
    TipoAjuste tipo;
    int32_t padrao;          // integers and flags
    const char* padraoTexto; // texts; for a number whose default is not fixed, what it is
    int32_t tamanho;         // texts: the most characters kept
    bool sigiloso;           // read without tracing its value; its default is built in
    const char* descricao;
    // Integers: the values accepted, minimo..maximo (both 0: any); the default is always
    // accepted. A value outside is traced under "AJ" and clamped or refused.
    int32_t minimo = 0;
    int32_t maximo = 0;
    ForaDaFaixa foraDaFaixa = ForaDaFaixa::Limita;
};

std::span<const Ajuste> TabelaAjustes();
// The entry of a section and key (case ignored), or nullptr.
const Ajuste* ProcuraAjuste(const char* secao, const char* chave);

// Reads an integer or flag setting with the table's default, held to the table's range. A
// key the table does not list is traced under "AJ" as "Desconhecido" and reads as 0 (debug
// builds assert).
int32_t LeAjusteInteiro(const char* arquivo, const char* secao, const char* chave);
// The same where the default is the value of another setting.
int32_t LeAjusteInteiro(const char* arquivo, const char* secao, const char* chave, int32_t padrao);
// Reads a text setting (at most the table's length and tamanho - 1) with the table's
// default; a secret one leaves destino empty when it is absent. The length read.
int32_t LeAjusteTexto(const char* arquivo, const char* secao, const char* chave, char* destino,
                      int32_t tamanho);
int32_t LeAjusteTexto(const char* arquivo, const char* secao, const char* chave, char* destino,
                      int32_t tamanho, const char* padrao);

template <std::size_t N>
int32_t LeAjusteTexto(const char* arquivo, const char* secao, const char* chave,
                      char (&destino)[N]) {
    return LeAjusteTexto(arquivo, secao, chave, destino, static_cast<int32_t>(N));
}
