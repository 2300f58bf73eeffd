// File-name pattern matching shared by the systems' folder listings.
#pragma once

namespace plat {

// '?' one character, '*' any run. Greedy with one back-track point: linear in practice
// and never recursive, whatever the pattern.
inline bool CorrespondePadrao(const char* nome, const char* padrao) {
    const char* estrela = nullptr;
    const char* retomada = nullptr;
    while (*nome) {
        if (*padrao == '*') {
            estrela = padrao++;
            retomada = nome;
        } else if (*padrao == '?' || *padrao == *nome) {
            ++padrao;
            ++nome;
        } else if (estrela) {
            padrao = estrela + 1;
            nome = ++retomada;
        } else {
            return false;
        }
    }
    while (*padrao == '*') ++padrao;
    return *padrao == '\0';
}

} // namespace plat
