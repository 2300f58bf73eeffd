/*
 * Sends one service request to the server and extracts the reply code and display text, and also
 * holds the identity-control entries that other modules call. The request is assembled in a fixed
 * buffer as consecutive NUL-terminated fields, then exchanged over the current connection, which
 * is opened again if it is down. The control entries are one process-wide copy, empty until
 * installed.
 */
#include "messages/ServicoIdentidadePinPad.h"

#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaNavro.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kRequisicaoServico = 245;
constexpr int32_t kTamanhoMaximo = 512;
constexpr int32_t kTempoLimite = 15;

ControleIdentidadePinPad controle;

} // namespace

void DefineControleIdentidadePinPad(const ControleIdentidadePinPad& c) {
    controle = c;
}

const ControleIdentidadePinPad& ControleIdentidade() {
    return controle;
}

int32_t EnviaServicoIdentidadePinPad(const char* campos, int32_t tamanho, int32_t* codigo,
                                     char* textoD, std::size_t tamanhoTextoD) {
    const char* funcao = "ServicoIdentidadePinPad";
    // Both outputs are reset first, so every failure return leaves a zero code and an empty text.
    if (codigo) *codigo = 0;
    if (textoD && tamanhoTextoD) textoD[0] = '\0';
    char requisicao[kTamanhoMaximo] = {};
    int32_t n = 4;
    // Four bytes, so the NUL that ends the field goes along.
    std::memcpy(requisicao, "901", 4);
    const int32_t adm = TextoCampoADM(requisicao + n, kTamanhoMaximo - n);
    // The extra byte is the NUL after the ADM field; a failed or empty field still takes that one
    // byte.
    n += (adm > 0 ? adm : 0) + 1;
    // Checked against the space left after the two leading fields, not the full 512 bytes. NULL
    // campos is refused even with size 0.
    if (!campos || tamanho < 0 || tamanho > kTamanhoMaximo - n) {
        TraceInteiro(funcao, "TamanhoExcedido", tamanho);
        return -100;
    }
    std::memcpy(requisicao + n, campos, static_cast<std::size_t>(tamanho));
    n += tamanho;
    if (!ServidorConectado()) {
        DesconectaServidor();
        if (ConectaServidorNavro(-1, 0, 1) != 0) {
            TraceTexto(funcao, "Conecta", "falhou");
            return -1;
        }
    }
    std::vector<uint8_t> resposta(kTamanhoRespostaNavro);
    uint16_t codigoResposta = 0;
    const int32_t lidos = EnviaRecebeSimples(kRequisicaoServico, 0, requisicao, n, resposta.data(),
                                             kTamanhoRespostaNavro, &codigoResposta, kTempoLimite);
    ApagaBufferSeguro(requisicao, sizeof requisicao);
    TraceInteiro(funcao, "Sts", lidos);
    if (lidos < 0) return -1;
    if (codigo) *codigo = codigoResposta;
    // With zero bytes read the call still returns 0, and the text stays empty.
    if (textoD && tamanhoTextoD && lidos > 0) {
        hRespNavro objeto = RespostaNavroCria(resposta.data(), lidos);
        if (const ServicoNavro* d = objeto ? RespostaNavroLocalizaServico(objeto, 'D', nullptr, 0)
                                           : nullptr) {
            std::size_t k = d->dados ? static_cast<std::size_t>(d->tamanho) : 0;
            // Longer text is cut to leave a byte for the NUL.
            if (k >= tamanhoTextoD) k = tamanhoTextoD - 1;
            if (k) std::memcpy(textoD, d->dados, k);
            textoD[k] = '\0';
        }
        RespostaNavroLibera(objeto);
    }
    return 0;
}
