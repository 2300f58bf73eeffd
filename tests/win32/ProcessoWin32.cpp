/*
 * Runs a second copy of the current executable with its standard output tied to a pipe, and reads
 * that pipe line by line. IniciaFilho stores the process and pipe handles that the other functions
 * work on. MataFilho and EsperaFilho both close and null them, so either one ends the use of a
 * child.
 */
#include "ProcessoWin32.h"

#include <windows.h>

namespace {

// Quotes one argument as the C run-time's command-line parser reads it.
std::string Citado(const std::string& a) {
    std::string s = "\"";
    std::size_t barras = 0;
    for (char c : a) {
        if (c == '\\') {
            ++barras;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three and
        // the quote, while those in C:\dir stay single.
        s.append(c == '"' ? 2 * barras + 1 : barras, '\\');
        barras = 0;
        s += c;
    }
    // Doubled so that a trailing backslash cannot escape the closing quote.
    s.append(2 * barras, '\\');
    return s + "\"";
}

void Fecha(void*& h) {
    if (h) CloseHandle(static_cast<HANDLE>(h));
    h = nullptr;
}

} // namespace

bool IniciaFilho(const std::vector<std::string>& argumentos, ProcessoWin32& filho) {
    char programa[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, programa, sizeof programa);
    // A result equal to the buffer size means the path was cut short.
    if (n == 0 || n >= sizeof programa) return false;
    std::string linha = Citado(programa);
    for (const auto& a : argumentos) linha += " " + Citado(a);

    SECURITY_ATTRIBUTES herda{sizeof herda, nullptr, TRUE};
    HANDLE leitura = nullptr, escrita = nullptr;
    if (!CreatePipe(&leitura, &escrita, &herda, 0)) return false;
    SetHandleInformation(leitura, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = escrita;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    const BOOL ok = CreateProcessA(nullptr, linha.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &si, &pi);
    // The parent must drop its own write end, or ReadFile would keep waiting after the child has
    // gone.
    CloseHandle(escrita);
    if (!ok) {
        CloseHandle(leitura);
        return false;
    }
    CloseHandle(pi.hThread);
    filho.processo = pi.hProcess;
    filho.saida = leitura;
    return true;
}

std::string LeLinhaFilho(ProcessoWin32& filho) {
    std::string linha;
    char c = 0;
    DWORD lidos = 0;
    while (filho.saida && ReadFile(static_cast<HANDLE>(filho.saida), &c, 1, &lidos, nullptr) &&
           lidos == 1) {
        if (c == '\n') break;
        if (c != '\r') linha += c;
    }
    return linha;
}

void MataFilho(ProcessoWin32& filho) {
    if (filho.processo) {
        TerminateProcess(static_cast<HANDLE>(filho.processo), 9);
        WaitForSingleObject(static_cast<HANDLE>(filho.processo), INFINITE);
    }
    Fecha(filho.processo);
    Fecha(filho.saida);
}

int32_t EsperaFilho(ProcessoWin32& filho) {
    if (!filho.processo) return -1;
    DWORD codigo = 0;
    WaitForSingleObject(static_cast<HANDLE>(filho.processo), INFINITE);
    const bool ok = GetExitCodeProcess(static_cast<HANDLE>(filho.processo), &codigo);
    Fecha(filho.processo);
    // Output still unread is lost here, so call LeLinhaFilho before this.
    Fecha(filho.saida);
    return ok ? static_cast<int32_t>(codigo) : -1;
}
