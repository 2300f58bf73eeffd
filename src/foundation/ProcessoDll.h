// What happens when the host process loads and unloads the library: the library's own
// folder, the path of CliNavro.ini, the tracked heap, the event source; the named shared
// block and the window-message pump.
#pragma once
#include <cstdint>
#include <string>

// Runs at load. 1 ok, 0 when the heap cannot be created (load refused).
int32_t InicializaProcesso();
// Runs at unload, after the engine's shutdown.
int32_t FinalizaProcesso();

// Folder of the library file and the configuration file beside it.
const char* DiretorioDll();
const char* CaminhoIni();
// The library's folder, the separator and the name, cut to tamanho - 1 characters. 0, or
// -1 when an argument is missing or tamanho is below 1.
int32_t MontaCaminhoDiretorioDll(const char* nome, char* destino, int32_t tamanho);

// The folder part of a module path. Windows style also cuts at '\' and keeps a drive
// prefix with its colon.
std::string DiretorioDeCaminho(const std::string& caminhoModulo, bool estiloWindows);
// Sets the two paths from a module path (load, and tests).
void DefineCaminhosProcesso(const std::string& caminhoModulo);

// Publishes the block "CliNavroPinPadShMem" with the two dispatcher addresses, the store
// code and the terminal id (each cut to 8 characters). Nonzero on success. When another
// live process holds the block, it is left as that process wrote it.
int32_t CriaMemoriaCompartilhada(const void* coleta, const void* recebe, const char* loja,
                                 const char* terminal);
void LiberaMemoriaCompartilhada();
// Size of the block: two addresses and two 9-byte texts.
constexpr int32_t kTamanhoMemoriaCompartilhada = 2 * static_cast<int32_t>(sizeof(void*)) + 18;
// Tests run in parallel under names of their own.
void DefineNomeMemoriaCompartilhada(const char* nome);
const char* NomeMemoriaCompartilhada();

void ProcessaMensagensJanela();
