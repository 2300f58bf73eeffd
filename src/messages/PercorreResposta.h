// The walk over the service records of the reply in the reply buffer.
#pragma once
#include "messages/EnviaRecebeNavro.h"
#include "messages/ServicoNavro.h"

#include <algorithm>
#include <cstdint>

// Every well-formed record of the reply's tamanho bytes, in order; the walk stops at a
// malformed one.
template <typename F> void PercorreRegistrosResposta(int32_t tamanho, F&& f) {
    const uint8_t* p = RespostaNavro();
    if (!p) return;
    int32_t restantes = std::min(tamanho, kTamanhoRespostaNavro);
    RegistroServicoBruto r{};
    while (LeRegistroServico(p, restantes, &r) == 1) {
        f(r);
        p += r.consumidos;
        restantes -= r.consumidos;
    }
}
