// Child processes for the Windows tests: the test program runs itself in a child mode
// (see Principal.cpp), reports on its standard output, and may be killed at any moment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ProcessoWin32 {
    void* processo = nullptr;
    void* saida = nullptr; // read end of the child's standard output
};

// Starts this program with the arguments; false when it cannot.
bool IniciaFilho(const std::vector<std::string>& argumentos, ProcessoWin32& filho);
// One line of the child's output without its line end; empty at its end.
std::string LeLinhaFilho(ProcessoWin32& filho);
// Kills the child at once (no clean-up of any kind in it) and waits for it to go.
void MataFilho(ProcessoWin32& filho);
// Waits for the child to leave; its exit code, or -1.
int32_t EsperaFilho(ProcessoWin32& filho);

// Child modes: nonzero when argv asked for one, with the exit code in codigo.
bool ExecutaModoFilho(int argc, char** argv, int& codigo);
