// Trace facility and the error dump file.
#pragma once
#include <cstdint>

// Appends "hh:mm:ss: " + text + "\n" to the error dump file of the day. Returns the
// result of the close, 0 when nothing was written (no folder set yet, NULL text).
int32_t GravaLinhaErro(const char* texto);
// Folder of the error dump file (set when the trace is opened).
void TraceDefineDiretorioErro(const char* diretorio);
// Path of today's error dump file; empty when no folder is set.
void TraceCaminhoArquivoErro(char* destino, int32_t tamanho);
