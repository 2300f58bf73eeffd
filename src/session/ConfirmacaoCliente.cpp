/*
 * Shows a notice through the host dialogue while an installed callback collects the customer's
 * confirmation, then removes the notice and returns the callback's result.
 */
#include "session/ConfirmacaoCliente.h"

#include "CliNavro.h"
#include "session/DialogoHost.h"

namespace {

constexpr int32_t kMensagemConfirmacaoCliente = 4614; // "Solicite confirmacao do cliente no PinPad"
constexpr int32_t kTipoCampoConfirmacaoCliente = 5002;

FuncaoConfirmacaoCliente confirmacao = nullptr;

} // namespace

void InstalaConfirmacaoClientePinPad(FuncaoConfirmacaoCliente funcao) {
    confirmacao = funcao;
}

int32_t SolicitaConfirmacaoClientePinPad(int32_t quantidade, RegistroCNFP* registros) {
    if (quantidade < 1 || !registros) return 0;
    if (!confirmacao) return -43;
    // A host cancel or interrupt answered to this notice can abort the function before the
    // callback runs.
    ColetaCampo(CMD_MENSAGEM, kTipoCampoConfirmacaoCliente, 0, 0,
                TextoMensagem(kMensagemConfirmacaoCliente), nullptr);
    const int32_t r = confirmacao(quantidade, registros);
    ColetaCampo(CMD_REMOVE_MENSAGEM, -1, 0, 0, nullptr, nullptr);
    return r;
}
