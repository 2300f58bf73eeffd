/*
 * Steps that end or prepare a flow and leave their effect in the slots, the sale's additional data
 * or the enable flags of later steps. The refusals and the link test report through
 * MostraERetorna, which turns a message number into a result code. The enables set by
 * HabilitaColetasAusentes are read later through pointers, so it has to run before the collections
 * they control. ReiniciaPassosFinais puts the local enable back to 1 for the next function.
 */
#include "engine/PassosFinais.h"

#include "engine/AcoesOpcaoMenu.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "messages/DiretivasColeta.h"
#include "session/EstadoPersistente.h"
#include "engine/InterpretaFluxo.h"
#include "foundation/FuncoesHash.h"
#include "foundation/FuncoesString.h"
#include "messages/Conexao.h"

#include <cstdio>

namespace {

struct EstadoPassosFinais {
    int32_t coletaTipoCrediario = 1;
};
EstadoPassosFinais estado;

bool Vazio(int32_t campo) {
    const char* t = ObtemCampo(campo);
    return !t || !*t;
}

int32_t MostraERetorna(int32_t mensagem, int32_t resultado) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(mensagem), nullptr);
    return resultado;
}

} // namespace

int32_t ExibeCartaoNaoAceito(PassoFluxo*) {
    return MostraERetorna(47, -3);
}

int32_t ExecutaTesteComunicacao(PassoFluxo*) {
    const ConfiguracaoNavro& c = Configuracao();
    // An index outside the server table falls back to entry 0, so the question below can read an
    // address.
    const int32_t atual = c.servidorAtual >= 0 && c.servidorAtual < kMaximoServidores
                              ? c.servidorAtual
                              : 0;
    char pergunta[256];
    std::snprintf(pergunta, sizeof pergunta, "%s %s", TextoMensagem(154),
                  c.servidores[atual].endereco);
    // In this question '0' is the yes; an empty or different answer counts as no and gives -2.
    char resposta[4] = {};
    if (ColetaCampo(CMD_PERGUNTA_SIM_NAO, -1, 1, 1, pergunta, resposta) != 0 ||
        resposta[0] != '0')
        return -2;
    // A link kept open from an earlier call would answer without a word on the wire: the
    // test opens the link again and runs the opening exchange.
    DesconectaServidor();
    ExigeAberturaServidor();
    if (ConectaServidorNavro(-1, 1, 3) != 0) return -5;
    return MostraERetorna(144, 0);
}

int32_t ExecutaTesteComunicacaoFuncao(const ChamadaFuncao&) {
    return ExecutaTesteComunicacao(nullptr);
}

int32_t DefineDadosCartaoPresente(PassoFluxo*) {
    TabelaHash* dados = DadosAdicionaisVenda();
    const char* lido = ObtemCampo(7);
    const char* digitado = ObtemCampo(14);
    // The card in slot 7 wins over slot 14. The pointer kept here also decides FormaEntrada below:
    // "1" when it came from slot 7, "2" from slot 14.
    const char* cartao = lido && *lido ? lido : digitado;
    if (!dados || !cartao || !*cartao) return -100;
    // The card stays in the table until the coupon changes; every block of the table is
    // wiped when it is replaced, cleared or destroyed.
    if (HashDefineTexto(dados, "CartaoPresente", cartao) != 0 ||
        HashDefineTexto(dados, "FormaEntrada", cartao == lido ? "1" : "2") != 0)
        return -100;
    // ExtraiDigitosSemZeros works on the slot's own text, so slot 0 itself changes here. A missing
    // value is accepted and the key is simply not written.
    if (char* valor = ObtemCampo(0)) {
        ExtraiDigitosSemZeros(valor);
        if (HashDefineTexto(dados, "ValorCartaoPresente", valor) != 0) return -100;
    }
    char rede[16];
    std::snprintf(rede, sizeof rede, "%d", static_cast<int>(ObtemCodigoRede()));
    return HashDefineTexto(dados, "RedeCartaoPresente", rede) != 0 ? -100 : 0;
}

int32_t HabilitaColetasAusentes(PassoFluxo*) {
    DiretivasColeta().HabilitaPlanoPagamento = Vazio(42) ? 1 : 0;
    *HabilitacaoAcaoMenu(HabilitacaoAcao::ColetaParcelas) = Vazio(17) ? 1 : 0;
    DiretivasColeta().HabilitaValorEntrada = Vazio(21) ? 1 : 0;
    // This enable lives in this module, and HabilitacaoTipoCrediario hands out its address.
    estado.coletaTipoCrediario = Vazio(71) ? 1 : 0;
    return RET_PROXIMO;
}

int32_t* HabilitacaoTipoCrediario() {
    return &estado.coletaTipoCrediario;
}

int32_t DesligaCapturaSenhaRede115(PassoFluxo* passo) {
    if (ObtemCodigoRede() == 115) DesligaCapturaSenhaFlag(passo);
    return RET_PROXIMO;
}

void ReiniciaPassosFinais() {
    // Assigning into the same object keeps the address given by HabilitacaoTipoCrediario valid.
    estado = EstadoPassosFinais{};
}
