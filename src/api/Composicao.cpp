// Every part that keeps per-transaction state, and every module of the networks, services
// and banking, joins the registry here. The order each moment calls them in is not this
// file's: it is the table of session/Modulos.cpp. A module not built yet is not listed.
#include "api/Composicao.h"

#include "networks/Voucher.h"
#include "networks/ems.h"
#include "networks/infocard.h"
#include "networks/smartnet.h"
#include "networks/softway.h"

#include "devices/ClienteCisa.h"
#include "devices/ControlePP.h"
#include "devices/LeituraCartaoPP.h"
#include "devices/NavPin.h"
#include "devices/PinPadSerial.h"
#include "devices/PontePPComp.h"
#include "devices/SenhaPP.h"
#include "devices/TipoPinPad.h"
#include "devices/CargaTabelasPP.h"
#include "devices/ControleTabelasPP.h"
#include "devices/TratamentoChip.h"
#include "engine/AcoesOpcaoMenu.h"
#include "engine/ListaProdutos.h"
#include "messages/EstadoModulos.h"
#include "messages/RegistrosPendentes.h"
#include "messages/CartaoCapturado.h"
#include "messages/DiretivasColeta.h"
#include "engine/PassoSenha.h"
#include "engine/PassosCartao.h"
#include "engine/PassosCisa.h"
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
#include "messages/ServicoIdentidadePinPad.h"
#include "messages/TransporteInterno.h"
#include "session/ArmazemCampos.h"
#include "session/DialogoHost.h"
#include "session/Modulos.h"
#include "session/ParametrosAdicionais.h"
#include "session/ServicosChip.h"
#include "session/ContextoChamada.h"
#include "messages/MensagemResposta.h"
#include "foundation/FuncoesHash.h"
#include "foundation/FuncoesString.h"
#include "banking/banrisul.h"
#include "banking/FluxosCB.h"
#include "networks/Redecard.h"
#include "networks/nptc.h"
#include "networks/Visanet.h"
#include "networks/venezuela.h"
#include "networks/cartaoprivado.h"
#include "services/Bonus.h"
#include "services/pbm.h"
#include "services/Cheque.h"
#include "services/servicogenerico.h"
#include "services/PinGenerico.h"
#include "services/RecargaCelular.h"
#include "services/SPTrans.h"
#include "services/valegas.h"

#include <algorithm>
#include <cstring>

namespace {

void ConfirmaPendenciaIdentidade(const char* texto) {
    ConfirmaPendenciaControlePP(texto);
}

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

// The card data of the shared PIN pad and its chip data, cleared at every start.
void ReiniciaCartaoChipPinPad() {
    LimpaDadosCartaoPinPad();
    ReiniciaTratamentoChip();
}

// What the chip work reads of the protocol. An R21 entry comes from the payment-type table
// or from the card consultation (data after its "21").
const char* EntradaR21Chip(const char* chave) {
    if (const char* e = EntradaTabelaTipoPagamento(chave)) return e;
    static char entrada[kTamanhoBlocoR21 + 1];
    int32_t n = 0;
    const auto* d = static_cast<const char*>(HashObtemEx(TabelaR21ConsultaBin(), chave, &n, nullptr));
    if (!d || n < 2) return nullptr;
    const int32_t k = std::min(n - 2, kTamanhoBlocoR21);
    std::memcpy(entrada, d + 2, static_cast<std::size_t>(k));
    entrada[k] = '\0';
    return entrada;
}
int32_t BlocoConsultaChip(int32_t subtipo, const uint8_t** dados) {
    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    if (subtipo == 10) {
        *dados = c.blocoR10;
        return c.tamanhoR10;
    }
    *dados = subtipo == 20 ? c.blocoR20 : c.blocoR02;
    return subtipo == 20 ? c.tamanhoR20 : c.tamanhoR02;
}
const uint8_t* ChavesConsultaChip() {
    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    return c.chavesPresentes ? c.chaves : nullptr;
}
const uint8_t* ChavesDadosCartaoChip() {
    const EstadoConsultaCartao& c = ConsultaCartaoAtual();
    return c.bloco6Presente ? c.bloco6 : nullptr;
}
int32_t ModoChipServidor() {
    return DiretivasColeta().TipoDadosChip;
}
int32_t PermiteFallbackChip() {
    return DiretivasColeta().PermiteFallbackChip;
}
void LimpaCapturaSenhaChip() {
    LimpaRegistrosCNFP();
}

// One block of the PIN-pad table download: its own request code, a new NID, no trailer,
// 40 seconds; a failed exchange drops the link.
constexpr uint8_t kRequisicaoTabelasPinPad = 25;
int32_t SolicitaBlocoTabelasServidor(const uint8_t* pedido, int32_t tamanho, uint16_t* codigo) {
    const int32_t r = EnviaRecebeSimples(kRequisicaoTabelasPinPad, 0, pedido, tamanho,
                                         RespostaNavro(), kTamanhoRespostaNavro, codigo, 40);
    if (r < 0) DesconectaServidor();
    return r;
}
const uint8_t* RespostaServidorChip() {
    return RespostaNavro();
}
void ExibeErroRespostaTabelas(int32_t codigo, const uint8_t* resposta, int32_t tamanho) {
    ExibeMensagemResposta(codigo, resposta, tamanho > 0 ? tamanho : -1);
}
// The consultation reads the card again for new tables unless this read found them not
// loadable (a failed download would otherwise read the card for ever).
int32_t DeveCarregarTabelasConsulta() {
    return !TabelasPinPadIgnoradas() && DeveCarregarTabelasPinPad();
}
int32_t TrataR01Chip(const char* dados, int32_t tamanho, int32_t ignora) {
    return TrataServicoR01(dados, tamanho, ignora);
}
int32_t TrataR12Chip(const char* dados, int32_t tamanho) {
    return TrataServicoR12(dados, tamanho);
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
                   {.reinicia = ReiniciaArmazemCampos,
                    .libera = LiberaTodosCampos,
                    .finaliza = EsqueceCodigoSupervisorConfigurado});
    RegistraModulo(M::TextosMensagem, {.reinicia = RestauraTextosTransacao});
    // The devices and the messages: the hook table's defaults.
    InstalaFuncoesTipoPinPad();
    InstalaPinPadCompartilhado();
    InstalaNavPin();
    InstalaPinPadSerial();
    DefineGravacaoCartaoCisa(&GravaCartaoCisaResposta);
    RegistraModulo(M::CartaoPinPadCompartilhado,
                   {.reinicia = ReiniciaCartaoChipPinPad, .libera = LimpaCartaoLidoPinPad});
    {
        FontesChip f{};
        f.entradaR21 = &EntradaR21Chip;
        f.blocoConsulta = &BlocoConsultaChip;
        f.chavesConsulta = &ChavesConsultaChip;
        f.chavesDadosCartao = &ChavesDadosCartaoChip;
        f.modoChip = &ModoChipServidor;
        f.permiteFallback = &PermiteFallbackChip;
        f.limpaCapturaSenha = &LimpaCapturaSenhaChip;
        f.tipoTransacaoChip = &ObtemTipoTransacaoChip;
        f.solicitaBlocoTabelas = &SolicitaBlocoTabelasServidor;
        f.respostaServidor = &RespostaServidorChip;
        f.conectado = &ServidorConectado;
        f.exibeErroResposta = &ExibeErroRespostaTabelas;
        f.conexaoOffline = &ObtemConexaoOffline;
        DefineFontesChip(f);
        ServicosChip s = ServicosChipDispositivos();
        s.trataR01 = &TrataR01Chip;
        s.trataR12 = &TrataR12Chip;
        s.liberaListaTabelas = &LiberaListaTabelasPP;
        s.marcaTabelasAtualizadas = &MarcaTabelasPinPadAtualizadas;
        s.deveCarregarTabelas = &DeveCarregarTabelasConsulta;
        s.statusTabela = &ObtemStatusTabelaPP;
        DefineServicosChip(s);
    }
    DefineLeituraCartaoConsulta(
        {&TipoCartaoLidoPinPad, &StatusChipLidoPinPad, &MontaDadosPinPadMensagem,
         &DadosChipLidoPinPad, &DefineNumeroCartaoPinPad, &RemoveCartaoConsulta,
         &AtualizaInformacoesPinPad});
    DefineTipoPinPadRequisicao(&ObtemTipoPinPad);
    // The PIN-pad identity control: its service 901 and the operator's cancel below it, the
    // exchanges, the opening exchange and the finishing call above.
    RegistraModulo(M::ControlePP, {.reinicia = ReiniciaControlePP});
    DefineServicosControlePP({&EnviaServicoIdentidadePinPad, &ConfirmaCancelamentoOperacao});
    DefineControleIdentidadePinPad({&ConfereIdentidadePinPad, &ConfirmaPendenciaIdentidade,
                                    &DefineControlePinPadAtivo, &DefineControlePPHabilitado});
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
    // Every completed opening asks for the service-49 plan list.
    DefineConsultaAposAbertura(ConsultaListaServico49);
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
    // Payment networks.
    RegistraModuloVisanet();
    RegistraModuloVenezuela();
    RegistraModuloSmartNet();
    RegistraModuloRedecard();
    RegistraModuloCartaoPrivado();
    RegistraModuloEMS();
    RegistraModuloNPTC();
    RegistraModuloVoucher();
    RegistraModuloSoftway();
    RegistraModuloInfoCard();
    // Value-added services.
    RegistraModuloRecargaCelular();
    RegistraModuloPinGenerico();
    RegistraModuloPbm();
    RegistraModuloCheque();
    RegistraModuloBonus();
    RegistraModuloServicoGenerico();
    RegistraModuloValeGas();
    RegistraModuloSPTrans();
    // The banking correspondent.
    RegistraModuloCB();
    RegistraModuloBanrisul();
}
