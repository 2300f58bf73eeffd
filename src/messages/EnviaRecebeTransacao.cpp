/*
 * Sends a finished request and turns its reply into a result code for the caller. The transaction
 * path sends with the unanswered-request record kept, lets the chip card's finish judge the reply,
 * and only then passes it on to be processed. The totals path runs that same exchange and, when it
 * gives 0, derives the amounts from the field slots. The list query goes its own way, with no
 * record and no chip finish, and gathers the reply's instalment rows in a new list. The reply
 * itself stays in the shared reply buffer; only its length is passed along.
 */
#include "messages/EnviaRecebeTransacao.h"

#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "foundation/FuncoesString.h"
#include "messages/ConsultaCartao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/FinalizacaoChip.h"
#include "messages/Pendente.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaTransacao.h"
#include "foundation/Lista.h"
#include "messages/MensagemResposta.h"
#include "messages/PercorreResposta.h"
#include "messages/RetornoResultados.h"
#include "messages/ServicoNavro.h"
#include "session/PassoFluxo.h"
#include "session/EstatisticasRedecard.h"
#include "session/RegistroProduto.h"

#include <algorithm>

#include <cstdio>
#include <initializer_list>

namespace {

constexpr int32_t kSemResposta = -5;

int64_t ValorCampo(int32_t campo) {
    return ConverteTextoParaInt64(ObtemCampo(campo));
}

} // namespace

int32_t EnviaRecebeTransacao(int32_t resultadoBase, int32_t tipoPagamento,
                             int32_t codigoRequisicao, uint16_t palavra, int32_t tamanho,
                             int32_t* tamanhoResposta, const char* codigoComprovante,
                             const char* texto1, const char* texto2, const char* texto3) {
    if (tamanhoResposta) *tamanhoResposta = 0;
    uint16_t codigoResposta = 0;
    const int32_t r =
        EnviaRecebeNavro(1, codigoRequisicao, palavra, tamanho, &codigoResposta, 1);
    // A request that does not fit the buffer was refused before anything was sent.
    if (r < 0) return RequisicaoRecusada() ? -100 : kSemResposta;
    int32_t recebidos = r;
    // A card refused for its PIN is counted by how the PIN pad read it.
    if (codigoResposta == 55) {
        // A negative type counts nothing; 0 goes to counter 3 and a positive one to counter 5.
        const int32_t tipo = TipoCartaoLidoConsulta();
        if (tipo >= 0) IncrementaEstatisticaRedecard(ObtemCodigoRede(), tipo > 0 ? 5 : 3);
    }
    // The chip card's finish decides whether the reply may be processed.
    const FontesRequisicao fontes = ObtemFontesRequisicao();
    // The finish may lengthen the reply or replace its code, so both go in by address and
    // *tamanhoResposta is set only afterwards. It also gets tamanho, the length without the
    // trailer, so that it can send the same request again.
    if (fontes.pinPadCompartilhado && (fontes.codigoRede == 5 || fontes.chipAtivado) &&
        VerificaFinalizaProcessamentoEmvPadrao(&codigoResposta, &recebidos,
                                               {codigoRequisicao, palavra, tamanho},
                                               tipoPagamento) != 0) {
        ResolvePendencias();
        // When the card turns down an approval the code can still be 0, which the caller would
        // read as success; -120 is returned in its place.
        return codigoResposta != 0 ? codigoResposta : -120;
    }
    if (tamanhoResposta) *tamanhoResposta = recebidos;
    return TrataRespostaTransacao(resultadoBase, tipoPagamento, codigoRequisicao, codigoResposta,
                                  recebidos, codigoComprovante, texto1, texto2, texto3);
}

int32_t EnviaRecebeRetornaTotais(int32_t codigoRequisicao, uint16_t palavra, int32_t tamanho,
                                 const char* texto1, const char* texto2, const char* texto3) {
    int32_t tamanhoResposta = 0;
    const int32_t r = EnviaRecebeTransacao(100, 3, codigoRequisicao, palavra, tamanho,
                                           &tamanhoResposta, "03", texto1, texto2, texto3);
    if (r != 0) return r;
    // Refusals of these results are not reported.
    RecebeResultado(608, texto1);
    // Slot 34, for example, gives result 602 + 34 - 33 = 603.
    for (int32_t campo : {33, 34, 35})
        if (ValorCampo(campo) != 0) RecebeResultado(602 + campo - 33, ObtemCampo(campo));
    // With slot 32 at 0 and slots 33, 34 and 35 holding 1000, 200 and 50, the total becomes 1150.
    int64_t total = ValorCampo(32);
    if (total == 0) {
        total = ValorCampo(33) + ValorCampo(34) - ValorCampo(35);
        if (total == 0 && ObtemCampo(0)) total = ValorCampo(0);
    }
    char texto[24];
    std::snprintf(texto, sizeof texto, "%lld", static_cast<long long>(total));
    RecebeResultado(601, texto);
    RecebeResultado(609, texto);
    return 0;
}

int32_t EnviaRecebeConsultaLista(int32_t, int32_t, int32_t codigoRequisicao, uint16_t palavra,
                                 int32_t tamanho) {
    uint16_t codigoResposta = 0;
    const int32_t n = EnviaRecebeNavro(0, codigoRequisicao, palavra, tamanho, &codigoResposta, 1);
    LimpaRequisicaoNavro();
    if (n < 1) return RequisicaoRecusada() ? -100 : kSemResposta;
    Lista* lista = ListaCriaHandle();
    if (!lista) return -4;
    // MontaListaParcelas is given only the row data, so the list must belong to the transaction
    // before the records are walked.
    DefineListaProdutosTransacao(lista);
    bool semMemoria = false;
    PercorreRegistrosResposta(n, [&](const RegistroServicoBruto& r) {
        if (r.estendido && r.codigoReal == '1' && !semMemoria)
            semMemoria =
                MontaListaParcelas(reinterpret_cast<const char*>(r.dados), r.tamanho) != 0;
    });
    // Running out of memory outranks the reply code, so a partial list is not offered.
    if (semMemoria) return -4;
    if (codigoResposta != 0) {
        ExibeMensagemResposta(codigoResposta, RespostaNavro(), n);
        return codigoResposta;
    }
    if (ListaObtemQuantidade(lista) > 0) return RET_PROXIMO;
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(12890), nullptr);
    return -2;
}
