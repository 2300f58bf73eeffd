/*
 * Wires device, connection and table functions into the engine's collection, password, dispatch
 * and menu steps, which call them through the sets installed here.
 */
#include "engine/ServicosMotor.h"

#include "devices/LeituraCartaoPP.h"
#include "devices/SenhaPP.h"
#include "engine/PassosPagamento.h"

#include "engine/AcoesOpcaoMenu.h"
#include "messages/CartaoCapturado.h"
#include "engine/Despachante.h"
#include "engine/PassosColeta.h"
#include "engine/SenhaOperador.h"
#include "messages/Conexao.h"
#include "messages/RespostaTransacao.h"

namespace {

// The collection steps' connection check: the typed card needs the server.
int32_t ConectaServidorColeta() {
    // ConectaServidorNavro answers 0 on success, while the collection steps expect a truth value,
    // so the result is inverted.
    return ConectaServidorNavro(-1, 1, 3) == 0 ? 1 : 0;
}

} // namespace

void InstalaServicosMotor() {
    DefineServicosColeta({RetornaDadosCartaoCapturado, ConectaServidorColeta,
                          LimpaCartaoLidoPinPad, MontaChaveSenhaPinPad, SenhaAcessoDefinida});
    DefineConfirmaCancelamentoSenha(ConfirmaCancelamentoOperacao);
    DefineServicosDespacho({TabelaCartaoSeguroAtiva});
    DefineServicosAcoesMenu({EntradaTabelaTipoPagamento, nullptr});
}
