// A cheque image scanner library as the library loads it by name (ATPSAL): the seven entries,
// scripted images, CMC-7 line and error codes, and counts of what the library under test
// opened and released. The test scripts it through the control entries of the same loaded
// copy.
#include "CliNavro.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
// ScannerChequeSimulado.def names the exports.
#define SIM_EXPORTA extern "C"
#else
#define SIM_EXPORTA extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct Estado {
    uint32_t tamanhoFrente = 0, tamanhoVerso = 0;
    char cmc7[64] = {};
    bool temCmc7 = false;
    int32_t erros[4] = {}; // open, scan, close, is-open answer
    int32_t aberto = 0;
    int32_t abertos = 0, entregues = 0, liberados = 0;
};
Estado estado;

unsigned char* Imagem(uint32_t n, unsigned char semente) {
    if (n == 0) return nullptr;
    auto* p = static_cast<unsigned char*>(std::malloc(n));
    for (uint32_t i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(semente + i);
    ++estado.entregues;
    return p;
}

} // namespace

// ---- Control entries of the tests ----

SIM_EXPORTA void SimScannerReinicia() {
    estado = Estado{};
}
// Image sizes (0: none) and the CMC-7 line (nullptr: none).
SIM_EXPORTA void SimScannerDefine(uint32_t frente, uint32_t verso, const char* cmc7) {
    estado.tamanhoFrente = frente;
    estado.tamanhoVerso = verso;
    estado.temCmc7 = cmc7 != nullptr;
    if (cmc7) std::strncpy(estado.cmc7, cmc7, sizeof estado.cmc7 - 1);
}
// The error code of an entry: 0 open, 1 scan, 2 close.
SIM_EXPORTA void SimScannerErro(int32_t entrada, int32_t codigo) {
    if (entrada >= 0 && entrada < 3) estado.erros[entrada] = codigo;
}
// A device left open by an earlier user.
SIM_EXPORTA void SimScannerAberto(int32_t aberto) {
    estado.aberto = aberto;
}
// Devices open now, buffers given out and released.
SIM_EXPORTA void SimScannerContagens(int32_t* abertos, int32_t* entregues, int32_t* liberados) {
    if (abertos) *abertos = estado.aberto;
    if (entregues) *entregues = estado.entregues;
    if (liberados) *liberados = estado.liberados;
}

// ---- The scanner's entries ----

SIM_EXPORTA int32_t CLINAVRO_CALL SAL_IsOpen() {
    return estado.aberto;
}
SIM_EXPORTA int32_t CLINAVRO_CALL SAL_Open(int32_t) {
    if (estado.erros[0]) return estado.erros[0];
    if (estado.aberto) return 4;
    estado.aberto = 1;
    ++estado.abertos;
    return 0;
}
SIM_EXPORTA int32_t CLINAVRO_CALL SAL_Scan(unsigned char** frente, uint32_t* tamanhoFrente,
                                           unsigned char** verso, uint32_t* tamanhoVerso,
                                           char** cmc7) {
    if (!frente || !tamanhoFrente || !verso || !tamanhoVerso || !cmc7) return 2;
    *frente = Imagem(estado.tamanhoFrente, 1);
    *tamanhoFrente = estado.tamanhoFrente;
    *verso = Imagem(estado.tamanhoVerso, 101);
    *tamanhoVerso = estado.tamanhoVerso;
    *cmc7 = nullptr;
    if (estado.temCmc7) {
        *cmc7 = static_cast<char*>(std::malloc(sizeof estado.cmc7));
        std::memcpy(*cmc7, estado.cmc7, sizeof estado.cmc7);
        ++estado.entregues;
    }
    return estado.erros[1];
}
SIM_EXPORTA int32_t CLINAVRO_CALL SAL_Close() {
    if (estado.erros[2]) return estado.erros[2];
    if (!estado.aberto) return 5;
    estado.aberto = 0;
    return 0;
}
SIM_EXPORTA int32_t CLINAVRO_CALL SAL_Eject() {
    return 0;
}
#if !defined(SEM_GETMESSAGE)
SIM_EXPORTA int32_t CLINAVRO_CALL SAL_GetMessage(int32_t) {
    return 0;
}
#endif
SIM_EXPORTA void CLINAVRO_CALL SAL_Free(void* p) {
    if (!p) return;
    std::free(p);
    ++estado.liberados;
}
