// Records that must follow a confirmation: one per paid document of a banking-
// correspondent payment, built while its reply is processed, saved under the transaction's
// confirmation sequence, and sent once the server answered that confirmation (list 0 as
// request 197, list 1 as request 198). A saved record leaves the store only when its own
// send was answered; the records of an undone transaction are deleted unsent.
#pragma once
#include <cstdint>

// The documents of the running payment, as the banking-correspondent module keeps them.
struct DocumentosRegistrosPendentes {
    int32_t (*quantidade)() = nullptr;
    // The text of a field of document n (1-based); NULL when absent.
    const char* (*campo)(int32_t documento, int32_t campo) = nullptr;
};
void DefineDocumentosRegistrosPendentes(const DocumentosRegistrosPendentes& documentos);

// Creates list 0 or 1, or empties it.
void ReiniciaListaRegistrosPendentes(int32_t lista);
// A record for the document named by the two digits at offset 4 of the reply datum (its
// network code at offset 6). 0 added; -1 nothing added (bad datum or document number, a
// negative value, no memory).
int32_t InsereRegistroPendente(const char* dado, int32_t lista);
// Moves every record of the list into its saved list under the sequence of the last
// pending confirmation (call it once the approval was recorded). The records moved.
int32_t GravaRegistrosPendentes(int32_t lista);
// Records waiting in memory (tests, probe).
int32_t QuantidadeRegistrosPendentes(int32_t lista);

// After the confirmation of that sequence was answered: its records are marked to be sent.
void MarcaRegistrosConfirmacao(uint8_t sequencia);
// Sends every marked record (of that sequence; -1 every one), list 0 first; each answered
// record leaves its saved list, the others stay for the next run. The number sent and
// answered.
int32_t ReenviaRegistrosPendentes(int32_t sequencia);

// End of every function: the records not saved by then are freed with their lists.
void LiberaListasRegistrosPendentes();
// Back to the state at load (tests): lists freed, no documents.
void ReiniciaRegistrosPendentes();
