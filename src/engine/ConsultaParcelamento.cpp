/*
 * Asks the server for its instalment list, offers the rows as a menu and stores the row the
 * operator picks. The three functions run as steps in that order. The menu and the choice both
 * read the list behind ListaProdutosTransacao by position, so it must not change between them.
 */
#include "engine/ConsultaParcelamento.h"

#include "engine/PassosMenu.h"

#include "foundation/Lista.h"
#include "messages/EnviaRecebeTransacao.h"
#include "messages/EscritorCampos.h"
#include "messages/MontaRequisicao.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/PassoFluxo.h"
#include "session/RegistroProduto.h"

#include <string>
#include <vector>

namespace {

constexpr int32_t kRequisicaoListaParcelas = 63;
constexpr int32_t kCampoFormaPagamento = 1;
constexpr int32_t kCampoParcelas = 17;
constexpr const char* kParceladoAdministradora = "2";
constexpr int32_t kMensagemDadosInvalidos = 314;

const RegistroProduto* Entrada(int32_t i) {
    return static_cast<const RegistroProduto*>(ListaObtemPosicao(ListaProdutosTransacao(), i));
}

} // namespace

int32_t ConsultaListaParcelas(PassoFluxo*) {
    int32_t tamanho;
    uint16_t palavra;
    {
        // The writer lives only in this block; its length and word are copied out before the
        // exchange.
        EscritorCampos e;
        MontaConsultaParcelamentoCiclos(e);
        if (e.Excedida()) {
            LimpaRequisicaoNavro();
            return -100;
        }
        tamanho = e.Tamanho();
        palavra = e.Palavra();
    }
    return EnviaRecebeConsultaLista(100, 3, kRequisicaoListaParcelas, palavra, tamanho);
}

int32_t PreparaMenuParcelas(PassoFluxo*) {
    std::vector<std::string> textos;
    // The size of the vector is also the index of the next row, so each row must add one text,
    // even an empty one, to keep menu numbers and rows aligned.
    for (const RegistroProduto* p; (p = Entrada(static_cast<int32_t>(textos.size()))) != nullptr;)
        textos.push_back(p->segundoTexto ? p->segundoTexto : "");
    const int32_t n = MontaTextoMenuItens(textos);
    return n > 0 ? n : -41;
}

int32_t DefineParcelaMenu(int32_t item, PassoFluxo**) {
    // Items count from 1 and rows from 0: item 3 reads row 2.
    const RegistroProduto* p = item >= 1 ? Entrada(item - 1) : nullptr;
    if (!p || !p->identificador) return -41;
    // The row's number of instalments: a row that does not start with two digits would go
    // as a sale in one instalment, so it is refused and the menu shown again.
    const char* n = p->identificador;
    // The test stops at the terminator, so a text of one digit is refused without reading past it.
    if (!(n[0] >= '0' && n[0] <= '9' && n[1] >= '0' && n[1] <= '9')) {
        ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(kMensagemDadosInvalidos),
                    nullptr);
        return RET_REPETE;
    }
    if (ArmazenaCampo(kCampoParcelas, p->identificador) != 0 ||
        ArmazenaCampo(kCampoFormaPagamento, kParceladoAdministradora) != 0)
        return -4;
    return RET_PROXIMO;
}
