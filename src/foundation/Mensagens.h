// Message catalogue: every text the library shows to the operator or the customer is a
// numbered message with a built-in Portuguese default that a translation file may replace.
//
// Lifetime of texts: a text returned by ObtemMensagem stays valid until the catalogue is
// destroyed, even when the message is redefined later. Owned copies are kept once per
// distinct text (a redefinition with a text already held reuses it), so redefining a
// message over and over does not grow the catalogue.
#pragma once
#include <cstdint>
#include <span>

// One row of a built-in table. padrao is nullptr for a message without a built-in default.
struct LinhaMensagem {
    int32_t numero;
    const char* chave;
    const char* padrao;
};

// The two built-in tables, each in number order: the general messages (1243 rows) and the
// Visanet/Cielo flow texts (121 rows, numbers 6145 to 6271).
std::span<const LinhaMensagem> TabelaMensagens();
std::span<const LinhaMensagem> TabelaMensagensVisa();

struct CatalogoMensagens;

// An empty catalogue, or nullptr when memory is exhausted.
CatalogoMensagens* CriaCatalogoMensagens();
// Frees the catalogue and every text it owns; returns nullptr.
CatalogoMensagens* DestroiCatalogoMensagens(CatalogoMensagens* catalogo);

// The text of the message, or " " when the number has no message or an empty one (also for
// a NULL catalogue). Never nullptr. The text belongs to the catalogue.
const char* ObtemMensagem(const CatalogoMensagens* catalogo, int32_t numero);
// Stores a copy of the text as the message of that number, replacing any earlier one; a
// NULL text is taken as empty. Returns the text given, or " " for NULL. On exhausted memory
// the message keeps its earlier text.
const char* DefineMensagem(CatalogoMensagens* catalogo, int32_t numero, const char* texto);

// Loads one built-in table. Entries of the [TabTraducao] section of the translation file
// (caminho NULL or empty: no file) set the rows whose key they name, each row at most once;
// then every other row with a default takes it, unless its number already has a message
// (so the first table loaded wins, and a translated text is never overwritten by a
// default). Returns the number of rows set from the file, -1 for a NULL catalogue.
int32_t CarregaArquivoTraducao(CatalogoMensagens* catalogo, const char* caminho,
                               std::span<const LinhaMensagem> tabela);

// Loads both tables for this terminal: the translation file names come from section
// [TabTraducao] of the INI file, keys "NomeArqTraducao-<terminal>" and
// "NomeArqTraducaoVisa-<terminal>", or "NomeArqTraducao" and "NomeArqTraducaoVisa" when the
// terminal id is empty; each name is taken inside the directory (the library's folder).
// Returns the number of rows set from the files, -1 for a NULL catalogue.
int32_t CarregaTabelaMensagens(CatalogoMensagens* catalogo, const char* diretorio,
                               const char* caminhoIni, const char* terminal);
