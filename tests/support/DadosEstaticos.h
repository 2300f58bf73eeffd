// The test program's static data (.data and .bss, where the library's modules keep their
// state when linked in) searched for a byte string: what a module left behind after use.
// Linux only.
#pragma once
#include <algorithm>
#include <string_view>

extern "C" char __data_start;
extern "C" char _end;

inline bool DadosEstaticosContem(std::string_view agulha) {
    const char* inicio = &__data_start;
    const char* fim = &_end;
    return std::search(inicio, fim, agulha.begin(), agulha.end()) != fim;
}
