/*
 * Runs the card cancellation as a debit operation and reads the consultation's second code as a
 * number.
 */
#include "messages/ServicosModulosMensagens.h"

#include "session/ArmazemCampos.h"
#include "foundation/FuncoesString.h"

#include <cctype>

namespace {
constexpr int32_t kFuncaoDebito = 2;
} // namespace

int32_t ExecutaCancelamentoVendaDebito(PassoFluxo* passo) {
    const int32_t funcao = ObtemCodigoFuncaoAtual();
    DefineCodigoFuncaoAtual(kFuncaoDebito);
    // Restores the previous function code on return, even by exception; the result is computed
    // before the destructor runs.
    struct Restaura {
        int32_t funcao;
        ~Restaura() { DefineCodigoFuncaoAtual(funcao); }
    } restaura{funcao};
    return ExecutaCancelamentoCartao(passo);
}

int32_t TipoCartaoConsultaBin() {
    const char* codigo = ConsultaCartaoAtual().segundoCodigo;
    if (!codigo[0]) return -1;
    // Digits and blanks pass; anything else gives -1.
    for (const char* c = codigo; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)) && *c != ' ') return -1;
    return ConverteTextoParaInt(codigo);
}
