/*
 * Decides whether a card flow asks for the PIN and holds the capability flags that decision rests
 * on. AplicaMapaCapacidades turns the bits of a payment type's table entry into flags;
 * ExecutaPassoSenha reads them and leaves the entry itself to LeSenhaCartaoPasso. The map has to
 * be applied before the PIN step runs, and ReiniciaPassoSenha clears the flags between functions.
 */
#include "engine/PassoSenha.h"

#include "devices/TratamentoChip.h"

#include "engine/AcoesOpcaoMenu.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "engine/InterpretaFluxo.h"
#include "engine/PassosCartao.h"
#include "foundation/FuncoesString.h"
#include "foundation/rotaux.h"
#include "messages/RespostaTransacao.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kCampoCpf = 5;

struct EstadoSenha {
    std::array<int32_t, 3> capacidades{};
};
EstadoSenha estado;

int32_t& Flag(Capacidade c) {
    return estado.capacidades[static_cast<std::size_t>(c)];
}

// The hexadecimal number after "MAPACAP:" (at most 8 digits); -1 without one.
int64_t LeMapa(const char* texto) {
    const char* p = std::strstr(texto, "MAPACAP:");
    if (!p) return -1;
    p += 8;
    int64_t v = 0;
    int32_t n = 0;
    for (; n < 8; ++n) {
        const char c = p[n];
        int32_t d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else break;
        // "MAPACAP:05;" stops at the ';' and gives 5, so bits 1 and 4. Eight digits at most fit
        // the 64-bit value without reaching the negative range, which keeps -1 free for "no
        // number".
        v = v * 16 + d;
    }
    return n > 0 ? v : -1;
}

} // namespace

int32_t* HabilitacaoCapacidade(Capacidade capacidade) {
    return &Flag(capacidade);
}

void AplicaMapaCapacidades(int32_t codigoTipoPagamento) {
    char nome[16];
    std::snprintf(nome, sizeof nome, "%s[%03d]", "Q31", static_cast<int>(codigoTipoPagamento));
    const char* entrada = EntradaTabelaTipoPagamento(nome);
    if (!entrada) return;
    const int64_t mapa = LeMapa(entrada);
    if (mapa < 0) return;
    // Bits only switch flags on: a clear bit leaves a flag that an earlier map or the consultation
    // has set.
    if (mapa & 1) Flag(Capacidade::DigitosFinais) = 1;
    if (mapa & 2) {
        Flag(Capacidade::CodigoSeguranca) = 1;
        *HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaCodigoSeguranca) = 1;
    }
    if (mapa & 4) Flag(Capacidade::SenhaObrigatoria) = 1;
}

int32_t ExecutaPassoSenha(PassoFluxo* passo) {
    bool pede;
    switch (passo->Valor) {
    case 0: pede = Flag(Capacidade::SenhaObrigatoria) != 0; break;
    case 1: pede = true; break;
    case 2: pede = DiretivasColeta().SenhaSaque != 0; break;
    default: pede = false; break;
    }
    if (!pede) {
        // A sale whose card ran its chip processing stands without a PIN step.
        if (!Configuracao().somenteTransacoesSeguras || ProcessamentoChipRealizado())
            return RET_PROXIMO_SEM_REGISTRO;
        return -50;
    }
    // Covers the whole PIN read; LeSenhaCartaoPasso lifts it only around its skip question.
    SemAbortoAoCancelar semAborto;
    return LeSenhaCartaoPasso(passo, TextoMensagem(20), TextoMensagem(19));
}

int32_t ValidaCPFPasso(PassoFluxo*) {
    const char* cpf = ObtemCampo(kCampoCpf);
    if (cpf && ValidaCPF(cpf)) return RET_PROXIMO;
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, "CPF Invalido", nullptr);
    return RET_REPETE;
}

void ReiniciaPassoSenha() {
    // Assigned in place, so the addresses given out by HabilitacaoCapacidade keep pointing at the
    // live flags.
    estado = EstadoSenha{};
}
