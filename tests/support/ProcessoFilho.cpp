/*
 * Wraps fork, kill and waitpid so that a test can run code in a child and end it abruptly or
 * collect its result.
 */
#include "support/ProcessoFilho.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

int32_t IniciaProcessoFilho(const std::function<int32_t()>& corpo) {
    const pid_t pid = fork();
    // Only the low 8 bits survive: -1 arrives as 255.
    if (pid == 0) _exit(corpo() & 0xFF);
    return pid < 0 ? -1 : static_cast<int32_t>(pid);
}

void MataProcessoFilho(int32_t pid) {
    // kill with 0 or -1 would signal a whole set of processes, not one child.
    if (pid <= 0) return;
    kill(static_cast<pid_t>(pid), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(pid), &status, 0);
}

int32_t EsperaProcessoFilho(int32_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(static_cast<pid_t>(pid), &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DormeMicrossegundos(int32_t us) {
    if (us > 0) usleep(static_cast<useconds_t>(us));
}
