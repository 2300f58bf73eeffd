// The cheque image scanner: the scanner library loaded by name at each capture, the scan of
// both sides and the CMC-7 line, and the images sent to the server in packets whose last
// reply labels them.
#pragma once
#include <cstdint>

// Device number and packet size (256 to 1023 as given, 1 to 255: 256, else 1024).
void DefineParametrosScanner(int32_t dispositivo, int32_t tamanhoPacote);
// Scans a cheque and sends both images: 0, -100 (scanner or images), or the packet result.
int32_t CapturaImagemCheque();
// The CMC-7 line (at most 30 characters) and the 6-character label of the last capture.
const char* ObtemCMC7Scanner();
const char* ObtemEtiquetaImagem();
