// Buffered reading over the file layer, and the line reader of translation and
// configuration files.
#pragma once
#include <cstdint>

// One buffered reader (tracked block).
struct HandleArquivoBuffer;

// Opens the file with ArquivoAbre; a buffer size below 1 means 1024. NULL when the file
// cannot be opened or memory runs out.
HandleArquivoBuffer* ArquivoBufferAbre(int32_t tamanhoBuffer, const char* nome, const char* modo);
// Closes the file and releases the reader. Always 0; NULL accepted.
int32_t ArquivoBufferFecha(HandleArquivoBuffer* leitor);
// Delivers tamanho x quantidade bytes through the buffer, refilling it as needed, and
// returns the whole items delivered (fewer at the end of the file).
int32_t ArquivoBufferLe(HandleArquivoBuffer* leitor, void* saida, int32_t tamanho,
                        int32_t quantidade);
// 1 for NULL, or when the buffer is empty and the file has ended; else 0.
int32_t ArquivoBufferFim(HandleArquivoBuffer* leitor);

// Reads one line of at most tamanho - 1 characters: tabs are dropped, CR and LF before
// the first character are skipped, a CR or LF after it ends the line (a longer line goes
// on at the next call). The buffer, NUL-terminated; NULL when no character was read.
char* LeLinhaArquivoBuffer(HandleArquivoBuffer* leitor, char* buffer, int32_t tamanho);
