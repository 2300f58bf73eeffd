/*
 * Derives the library's folder and the path of CliNavro.ini from the module path, starts and stops
 * the tracked heap and the event source, and publishes addresses and short texts in a named shared
 * block. One file-level state holds the paths, the block and its name. The path getters need
 * DefineCaminhosProcesso to have run, normally through InicializaProcesso; before that and after
 * FinalizaProcesso they return "." and "". The shared block has its own pair of calls, separate
 * from load and unload.
 */
#include "foundation/ProcessoDll.h"

#include "PlatCaminho.h"
#include "PlatMemoriaCompartilhada.h"
#include "PlatMensagens.h"
#include "foundation/FuncoesArquivo.h"
#include "foundation/FuncoesEventos.h"
#include "foundation/FuncoesMemoria.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Never destroyed: the unload path reads them after the C++ statics are gone.
struct EstadoProcesso {
    std::string* diretorio;
    std::string* caminhoIni;
    plat::MemoriaCompartilhada memoria;
    char nomeMemoria[128];
};
EstadoProcesso estadoProcesso{nullptr, nullptr, {}, "CliNavroPinPadShMem"};

void EscreveTexto8(unsigned char* destino, const char* texto) {
    // Clearing all nine bytes pads a short text and leaves a NUL after a full eight characters.
    std::memset(destino, 0, 9);
    if (!texto) return;
    for (int i = 0; i < 8 && texto[i]; ++i) destino[i] = static_cast<unsigned char>(texto[i]);
}

// Writes the lowest byte first whatever the processor, in as many bytes as a pointer has in this
// process.
void EscreveEndereco(unsigned char* destino, const void* endereco) {
    uint64_t valor = reinterpret_cast<uintptr_t>(endereco);
    for (std::size_t i = 0; i < sizeof(void*); ++i)
        destino[i] = static_cast<unsigned char>(valor >> (8 * i));
}

} // namespace

std::string DiretorioDeCaminho(const std::string& caminho, bool estiloWindows) {
    // Windows style turns "C:\app\x.dll" into "C:\app" and "C:x.dll" into "C:"; otherwise "/x.so"
    // gives "/". A name without a separator gives ".".
    std::size_t pos = estiloWindows ? caminho.find_last_of("/\\:") : caminho.find_last_of('/');
    if (pos == std::string::npos) return ".";
    if (pos == 0) return estiloWindows ? "." : "/";
    if (caminho[pos] == ':') return caminho.substr(0, pos + 1);
    return caminho.substr(0, pos);
}

void DefineCaminhosProcesso(const std::string& caminhoModulo) {
    // Later calls reuse the same strings and change their contents, so a pointer from DiretorioDll
    // or CaminhoIni must not be kept across this call.
    if (!estadoProcesso.diretorio) estadoProcesso.diretorio = new std::string();
    if (!estadoProcesso.caminhoIni) estadoProcesso.caminhoIni = new std::string();
    char separador = plat::SeparadorDiretorio();
    *estadoProcesso.diretorio = DiretorioDeCaminho(caminhoModulo, separador == '\\');
    *estadoProcesso.caminhoIni = *estadoProcesso.diretorio + separador + "CliNavro.ini";
}

int32_t InicializaProcesso() {
    DefineCaminhosProcesso(plat::CaminhoModulo());
    if (!MemoriaInicializa()) return 0;
    RegistraFonteEventos("CliNavro");
    return 1;
}

int32_t FinalizaProcesso() {
    CancelaFonteEventos();
    MemoriaFinaliza();
    delete estadoProcesso.diretorio;
    delete estadoProcesso.caminhoIni;
    // Cleared so that the getters fall back to their defaults instead of reading freed strings.
    estadoProcesso.diretorio = estadoProcesso.caminhoIni = nullptr;
    return 1;
}

const char* DiretorioDll() {
    return estadoProcesso.diretorio ? estadoProcesso.diretorio->c_str() : ".";
}

int32_t MontaCaminhoDiretorioDll(const char* nome, char* destino, int32_t tamanho) {
    if (!nome || !destino || tamanho < 1) return -1;
    const char* diretorio = DiretorioDll();
    const std::size_t n = std::strlen(diretorio);
    // The two extra bytes are for the separator and the NUL. The whole path is built here first
    // and cut only when copied, and a cut path still returns 0.
    std::vector<char> caminho(n + std::strlen(nome) + 2);
    std::memcpy(caminho.data(), diretorio, n + 1);
    ArquivoConcatenaCaminho(caminho.data(), static_cast<int32_t>(caminho.size()), nome);
    const std::size_t k =
        std::min(std::strlen(caminho.data()), static_cast<std::size_t>(tamanho) - 1);
    std::memcpy(destino, caminho.data(), k);
    destino[k] = '\0';
    return 0;
}

const char* CaminhoIni() {
    return estadoProcesso.caminhoIni ? estadoProcesso.caminhoIni->c_str() : "";
}

int32_t CriaMemoriaCompartilhada(const void* coleta, const void* recebe, const char* loja,
                                 const char* terminal) {
    plat::MemoriaCompartilhada& m = estadoProcesso.memoria;
    // A block already open is kept as it is; new arguments are not written to it.
    if (m.vista) return 1;
    if (!plat::MemoriaCompartilhadaAbre(estadoProcesso.nomeMemoria,
                                        kTamanhoMemoriaCompartilhada, m))
        return 0;
    // Only a newly created block is filled. With 8-byte pointers the parts start at 0, 8, 16 and
    // 25, for 34 bytes in all.
    if (m.nova) {
        auto* p = static_cast<unsigned char*>(m.vista);
        const std::size_t w = sizeof(void*);
        EscreveEndereco(p, coleta);
        EscreveEndereco(p + w, recebe);
        EscreveTexto8(p + 2 * w, loja);
        EscreveTexto8(p + 2 * w + 9, terminal);
    }
    return 1;
}

void LiberaMemoriaCompartilhada() {
    plat::MemoriaCompartilhadaFecha(estadoProcesso.memoria);
}

void DefineNomeMemoriaCompartilhada(const char* nome) {
    // Cuts the name to 127 characters. It takes effect at the next opening, not on a block already
    // open.
    std::snprintf(estadoProcesso.nomeMemoria, sizeof estadoProcesso.nomeMemoria, "%s",
                  nome ? nome : "CliNavroPinPadShMem");
}

const char* NomeMemoriaCompartilhada() {
    return estadoProcesso.nomeMemoria;
}

void ProcessaMensagensJanela() {
    plat::ProcessaMensagensJanela();
}
