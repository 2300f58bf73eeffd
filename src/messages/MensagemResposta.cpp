/*
 * Turns a reply into a text for the operator and one for the PIN pad, and shows them.
 * MontaMensagemResposta walks the reply's records once, collecting both texts, and falls back to
 * stock messages; ExibeMensagemResposta lends it two local buffers and writes the PIN pad before
 * the operator's display.
 */
#include "messages/MensagemResposta.h"

#include "CliNavro.h"
#include "session/DialogoHost.h"
#include "session/TabelaFuncoesPinPad.h"
#include "foundation/FuncoesString.h"
#include "messages/ServicoNavro.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kMensagemSemConexao = 1;
constexpr int32_t kMensagemNaoAprovada = 163;

// Copies at most tamanho - 1 data bytes (up to their first NUL) and terminates.
void CopiaDados(char* destino, int32_t tamanho, const uint8_t* dados, int32_t n) {
    int32_t k = 0;
    for (; k < n && k < tamanho - 1 && dados[k] != 0; ++k)
        destino[k] = static_cast<char>(dados[k]);
    destino[k] = '\0';
}

} // namespace

void MontaMensagemResposta(int32_t codigo, const void* resposta, int32_t tamanho, char* display,
                           char* pinPad) {
    if (!display) return;
    display[0] = '\0';
    if (pinPad) pinPad[0] = '\0';
    // A null reply with a positive length is treated as no reply; a negative length goes on to the
    // fallback with the code.
    if (tamanho == 0 || (!resposta && tamanho > 0)) {
        CopiaTextoLimitado(display, TextoMensagem(kMensagemSemConexao),
                           kTamanhoTextoMensagemResposta);
        return;
    }
    bool temDisplay = false;
    const auto* p = static_cast<const uint8_t*>(resposta);
    int32_t restantes = tamanho;
    RegistroServicoBruto r;
    // A negative length fails the first test, so a null resposta is not read.
    while (restantes > 0 && LeRegistroServico(p, restantes, &r) == 1) {
        if (!r.estendido) {
            // Once a display text is taken, later 'D' and 'M' records are passed over.
            if (!temDisplay && (r.codigo == 'D' || r.codigo == 'M')) {
                CopiaDados(display, kTamanhoTextoMensagemResposta, r.dados, r.tamanho);
                if (r.codigo == 'M')
                    for (char* c = display; *c; ++c)
                        if (*c == '@') *c = '\n';
                temDisplay = true;
            } else if (r.codigo == 'e' && pinPad) {
                CopiaDados(pinPad, kTamanhoTextoPinPadResposta, r.dados, r.tamanho);
            }
        }
        // Records are stepped over by the length the reader reports, whether or not they were
        // used.
        p += r.consumidos;
        restantes -= r.consumidos;
    }
    if (!temDisplay)
        std::snprintf(display, kTamanhoTextoMensagemResposta, "%s: %d",
                      TextoMensagem(kMensagemNaoAprovada), static_cast<int>(codigo));
}

void ExibeMensagemResposta(int32_t codigo, const void* resposta, int32_t tamanho) {
    char display[kTamanhoTextoMensagemResposta];
    char pinPad[kTamanhoTextoPinPadResposta];
    MontaMensagemResposta(codigo, resposta, tamanho, display, pinPad);
    if (pinPad[0]) EscreveMensagemPinPad(pinPad);
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, display, nullptr);
}
