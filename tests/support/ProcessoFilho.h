// Child processes for crash tests: run a function in a forked child, kill it at once.
#pragma once
#include <cstdint>
#include <functional>

// Forks; the child runs corpo and leaves with its result as exit status (no destructors,
// no atexit handlers). The child's pid, or -1.
int32_t IniciaProcessoFilho(const std::function<int32_t()>& corpo);
// SIGKILL, then reaps the child.
void MataProcessoFilho(int32_t pid);
// Waits for the child; its exit status, or -1 when it did not exit normally.
int32_t EsperaProcessoFilho(int32_t pid);
void DormeMicrossegundos(int32_t us);
