// Every part that keeps per-transaction state, and every module of the networks, services
// and banking, joins the registry here. The order each moment calls them in is not this
// file's: it is the table of session/Modulos.cpp. A module not built yet is not listed.
#include "api/Composicao.h"

#include "devices/ClienteCisa.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/NavPin.h"
#include "devices/PinPadSerial.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "devices/TipoPinPad.h"
#include "engine/AcoesOpcaoMenu.h"
#include "engine/ListaProdutos.h"
#include "messages/EstadoModulos.h"
#include "messages/RegistrosPendentes.h"
#include "messages/CartaoCapturado.h"
#include "messages/DiretivasColeta.h"
#include "engine/PassoSenha.h"
#include "engine/PassosCartao.h"
#include "engine/PassosColeta.h"
#include "engine/PassosFinais.h"
#include "engine/PassosMenu.h"
#include "engine/PassosPagamento.h"
#include "engine/PerguntasServidor.h"
#include "engine/SenhaOperador.h"
#include "engine/ReceitaMedica.h"
#include "session/RegistroProduto.h"
#include "engine/Validadores.h"
#include "messages/BibliotecasComunicacao.h"
#include "messages/CartaoCapturado.h"
#include "messages/Comprovante.h"
#include "messages/Conexao.h"
#include "messages/EnviaRecebeNavro.h"
#include "messages/ConsultaCartao.h"
#include "messages/MontaRequisicao.h"
#include "messages/NovaFormaPagamento.h"
#include "messages/RequisicaoNavro.h"
#include "messages/RespostaTransacao.h"
#include "messages/TransporteInterno.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/Modulos.h"
#include "session/ParametrosAdicionais.h"

namespace {

void LimpaComprovanteNavro() {
    ComprovanteLimpa(ComprovanteNavro());
}

void LiberaCopiasMenusFuncao() {
    LiberaCopiasMenus(0);
}

// "NumCartaoCripto" without the secure card table: one silent try, and the table comes.
int32_t ConectaPelaTabelaCartaoSeguro() {
    return ConectaServidorNavro(-1, 0, 1);
}

// What the messages read of the shared PIN pad's last card and of the PIN pad itself.
int32_t TipoCartaoLidoPinPad() {
    return CartaoLidoPinPad().tipoCartao;
}
int32_t StatusChipLidoPinPad() {
    return CartaoLidoPinPad().statusChip;
}
const char* DadosChipLidoPinPad() {
    return CartaoLidoPinPad().campo340;
}
void RemoveCartaoConsulta() {
    AguardaRemocaoCartaoPinPad(nullptr, nullptr);
}

// The engine's per-transaction lists: the questions and their answers, the purchase, then
// the product and record lists.
void LiberaListasMotor() {
    LiberaPerguntasServidor();
    LiberaListaProdutosCompra();
    LiberaListasTransacao();
}

} // namespace

void CompoeBiblioteca() {
    using M = ModuloNavro;
    // The session.
    RegistraModulo(M::DialogoHost, {.reinicia = HabilitaInterrupcaoResultado});
    RegistraModulo(M::ArmazemCampos,
                   {.reinicia = ReiniciaArmazemCampos, .libera = LiberaTodosCampos});
    RegistraModulo(M::TextosMensagem, {.reinicia = RestauraTextosTransacao});
    // The devices and the messages: the hook table's defaults.
    InstalaFuncoesTipoPinPad();
    InstalaPinPadCompartilhado();
    InstalaNavPin();
    InstalaPinPadSerial();
    DefineGravacaoCartaoCisa(&GravaDadosCartaoCisa);
    RegistraModulo(M::CartaoPinPadCompartilhado,
                   {.reinicia = LimpaDadosCartaoPinPad, .libera = LimpaCartaoLidoPinPad});
    DefineLeituraCartaoConsulta(
        {&TipoCartaoLidoPinPad, &StatusChipLidoPinPad, &MontaDadosPinPadMensagem,
         &DadosChipLidoPinPad, &DefineNumeroCartaoPinPad, &RemoveCartaoConsulta,
         &AtualizaInformacoesPinPad});
    DefineTipoPinPadRequisicao(&ObtemTipoPinPad);
    InstalaTransporteInterno();
    DefineServicosParametros({TabelaCartaoSeguroAtiva, ConectaPelaTabelaCartaoSeguro});
    DefineParametrosComunicacao(ObtemParametrosComunicacao);
    RegistraModulo(M::Comprovante, {.reinicia = LimpaComprovanteNavro});
    RegistraModulo(M::RespostaTransacao,
                   {.reinicia = ReiniciaIndicadoresResposta, .libera = LiberaTabelaTipoPagamento});
    RegistraModulo(M::MontaRequisicao,
                   {.reinicia = ReiniciaIndicadoresTrn, .libera = EncerraRequisicaoResposta});
    RegistraModulo(M::ConsultaCartao,
                   {.reinicia = ReiniciaConsultaCartao, .libera = LiberaTabelaHashConsulta});
    RegistraModulo(M::MarcasModulos,
                   {.reinicia = ReiniciaMarcasModulos, .libera = LiberaListasRegistrosPendentes});
    // The engine. The menus list only the codes this call has not disabled (every code
    // while the set does not exist).
    DefineFiltroOpcoes(OpcaoHabilitada);
    RegistraModulo(M::PassosColeta, {.reinicia = ReiniciaEstadoColeta});
    RegistraModulo(M::DiretivasColeta, {.reinicia = ReiniciaEstadoDiretivas});
    RegistraModulo(M::PassosMenu,
                   {.reinicia = ReiniciaEstadoMenus, .libera = LiberaCopiasMenusFuncao});
    RegistraModulo(M::AcoesOpcaoMenu, {.reinicia = ReiniciaAcoesOpcaoMenu});
    RegistraModulo(M::Validadores, {.reinicia = ReiniciaValidadores});
    RegistraModulo(M::PassosCartao, {.reinicia = ReiniciaPassosCartao});
    RegistraModulo(M::PassoSenha, {.reinicia = ReiniciaPassoSenha});
    RegistraModulo(M::PassosPagamento, {.reinicia = ReiniciaPassosPagamento});
    RegistraModulo(M::PassosFinais, {.reinicia = ReiniciaPassosFinais});
    RegistraModulo(M::SenhaOperador, {.reinicia = ReiniciaSenhaOperador});
    RegistraModulo(M::ListasTransacao, {.libera = LiberaListasMotor});
    // The server's questions, product lists and pharmacy data: read from the directives
    // and the question service, written into the request.
    DefineLeitoresDiretivas({InterpretaPerguntasPERG, InterpretaProdutosPRODX,
                             InterpretaProdutosPRODC});
    DefineEscritoresTrailer(
        {MontaDadosReceitaMedica, MontaDadosPerguntas, MontaDadosListaPerguntas});
    DefineEscritorListaPRODX(MontaListaPRODX);
    // The networks, services and banking, each with its life functions (RegistraModulo) and
    // the function codes it serves (RegistraFuncaoModulo): none built yet but the new
    // payment form.
    RegistraModulo(M::NovaFormaPagamento, {.reinicia = InicializaNovaFormaPagamento});
}
