/*
 * Checks the configuration and the arguments, runs the PIN-pad capture into one buffer, tests the
 * datum there when asked and delivers it last, so a document that fails the test is not handed to
 * the host.
 */
#include "engine/ExportacoesCaptura.h"

#include "CliNavro.h"
#include "devices/CapturaDadosPinPad.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "session/Configuracao.h"
#include "session/DialogoHost.h"

namespace {

constexpr int32_t kTipoCampoDado = 670;
constexpr int32_t kEntradaInvalida = -20;
constexpr int32_t kDocumentoInvalido = -41;

} // namespace

int32_t ObtemDadoPinPadExportacao(const char* tag, const char* blocoChaves, const char* tipo,
                                  const char* entrada, int32_t direto, char* saida,
                                  int32_t valida) {
    TraceTexto(tag, "Entrada", entrada ? entrada : "");
    if (!NavroConfigurado()) return NAVRO_NAO_CONFIGURADO;
    if (!tipo || !entrada || (direto && !saida)) return kEntradaInvalida;
    int32_t r;
    {
        // Both modes share one path: resultado is the caller's buffer in direct mode and this
        // local one otherwise.
        TextoApagado<TAMANHO_RESULTADO_CAPTURA + 1> local;
        char* resultado = direto ? saida : local.t;
        r = ObtemDadoPinPadInterno(blocoChaves, tipo, entrada, resultado,
                                   TAMANHO_RESULTADO_CAPTURA, direto ? 0 : 1);
        // An empty datum with status 0 returns 0 with neither the document check nor a delivery.
        if (r == 0 && resultado[0]) {
            if (valida && !ValidaDocumentoDigitadoPinPad(resultado)) {
                ApagaBufferSeguro(resultado, TAMANHO_RESULTADO_CAPTURA);
                r = kDocumentoInvalido;
            } else if (!direto) {
                // From here the host's answer replaces the capture's 0 as the result.
                r = RecebeResultado(kTipoCampoDado, resultado);
            }
        }
    }
    TraceInteiro(tag, "Sts", r);
    return r;
}

