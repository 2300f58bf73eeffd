// The receipt of the running transaction: the customer and store copies collected from the
// receipt records of one or more replies, delivered to the host as results 121 (customer),
// 122 (store) and 123 (receipt code), and the copy kept in the key store for a reprint.
//
// Receipt texts are owned tracked blocks, lines ended by '\n'. Card numbers reach them only
// as the server masked them; the texts never reach the trace (the host dialogue traces
// results 121 and 122 by length).
#pragma once
#include <cstdint>

constexpr int32_t kResultadoViaCliente = 121;
constexpr int32_t kResultadoViaEstabelecimento = 122;
constexpr int32_t kResultadoCodigoComprovante = 123;
constexpr int32_t kViaCliente = 0;
constexpr int32_t kViaEstabelecimento = 1;
// Flags word: the receipt code is "05".
constexpr uint32_t kComprovanteCodigo05 = 1u;
// Receipt text kept after the code in the reprint record.
constexpr int32_t kMaximoTextoReimpressao = 16384;

struct Comprovante {
    uint32_t modoVias;                  // 0: one copy per record group; else copies asked first
    uint32_t viasSolicitadas;           // largest copy count given by the loaders
    uint32_t formatoEtiquetado;         // 1 once a tagged receipt arrived
    uint32_t flags;                     // kComprovanteCodigo05
    uint32_t imprimeViaEstabelecimento; // 0: result 122 is never handed
    uint32_t codigoEntregue;            // result 123 handed for this receipt
    uint32_t contagemVia[2];            // copies of each copy (tagged format)
    char codigo[4];
    char* textoExtra; // the 'P' lines
    char* via[2];     // customer copy, store copy
};

// A new empty receipt (nullptr when memory is exhausted).
Comprovante* ComprovanteCria(int32_t imprimeViaEstabelecimento);
// Frees the texts and the object; nullptr.
Comprovante* ComprovanteLibera(Comprovante* comprovante);
// Frees the texts and zeroes every field except the print-store-copy flag.
void ComprovanteLimpa(Comprovante* comprovante);

// Keeps the first 3 characters (NULL: none), clears the code-delivered mark and sets the
// flags word from the code.
void ComprovanteDefineCodigo(Comprovante* comprovante, const char* codigo);
uint32_t ComprovanteObtemFlags(const Comprovante* comprovante);

// Reads the receipt records of one reply (raw service records, tamanho bytes) into the
// copies. modoVias 0: one copy per record group; vias: copies requested. aceitaX0: the
// extended '0' texts belong to the receipt. Returns the number of copies found (0 to 2).
int32_t ComprovanteCarregaResposta(Comprovante* comprovante, const char* codigo,
                                   int32_t modoVias, int32_t vias, const void* resposta,
                                   int32_t tamanho, int32_t aceitaX0);

// Appends one line to a copy text: the data up to tamanho bytes or their first NUL (trailing
// blanks removed with apara), a single blank when that leaves nothing, then '\n'. On
// exhausted memory the text is released (*via becomes NULL).
void ComprovanteAcrescentaVia(char** via, const char* dados, int32_t tamanho, int32_t apara);
void ComprovanteAcrescentaTextoVia(char** via, const char* texto, int32_t apara);
// Appends the data with every '@' turned into '\n', then '\n'.
void TextoAcrescenta(char** texto, const char* dados, int32_t tamanho);
// Appends a line to copy 0 or 1 of the receipt.
void ComprovanteInsereTextoVia(Comprovante* comprovante, int32_t via, const char* texto,
                               int32_t apara);
// The copy's text (NULL when there is none); an empty copy first takes the other's text.
char* ComprovanteObtemVia(Comprovante* comprovante, int32_t via);
// Leaves at most one line break at the end of the copy.
void ComprovanteRemoveLinhasVazias(Comprovante* comprovante, int32_t via);

// Hands the code (result 123, once per receipt) and copy 0 (121) or 1 (122) as many times
// as the receipt asks; a store copy only when the receipt prints it. With guarda and a
// code, the copy is also kept for reprint. The first nonzero host answer (delivery stops
// there), else 0.
int32_t ComprovanteEntregaVias(Comprovante* comprovante, int32_t via, int32_t guarda);
// Result 123 with the code, unless already handed for this receipt. The host's answer.
int32_t ComprovanteEntregaCodigo(Comprovante* comprovante);

// Reprint record "04": the 3-character code and the text (cut to kMaximoTextoReimpressao
// characters) with its NUL, zero-filled to the record size. 0 written; -1 without a code
// or when the write failed (the old record stays).
int32_t GravaComprovanteReimpressao(const char* codigo, const char* texto);
// Keeps the copy under "04" and the 'P' text under "05". 0, or -1 as above.
int32_t ComprovanteGuardaReimpressao(Comprovante* comprovante, int32_t via);

// Puts a field into a copy in place of the first occurrence of the delimiter: the customer
// copy gets the text, the store copy as many '*'. Empty copies first take the other's
// text. 0; -100 NULL field or delimiter not found; -4 no memory.
int32_t cupomInsereCampo(Comprovante* comprovante, int32_t via, const char* campo,
                         const char* delimitador);

// Appends the instalment table of consecutive 64-byte rows (tamanho below 64: nothing) to a
// text: heading, the down payment of field 21 when above 0, column titles and one 45-
// character line per row. On exhausted memory the text becomes NULL.
void MontaTextoConsultaParcelas(char** texto, const char* dados, int32_t tamanho);

// The receipt object of the process: created at configuration, freed at shutdown.
Comprovante* ComprovanteNavro();
// Replaces the process object by a new one; nullptr stays when memory is exhausted.
void CriaComprovanteNavro(int32_t imprimeViaEstabelecimento);
void LiberaComprovanteNavro();
