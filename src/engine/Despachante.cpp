/*
 * Runs one function code from the call's arguments to its result. ExecutaFuncao resets the state
 * and reads the parameters, then ExecutaCorpo connects, stores the sale's data and hands over to
 * Despacha. That looks the code up in a sorted constant table, whose row names a flow to interpret
 * or a handler to call; a row with neither takes them from an entry that a module registered
 * beforehand. The steps pass their settings on through the call context, so their order matters,
 * and a run may ask to be repeated from the start.
 */
#include "engine/Despachante.h"

#include "engine/AcoesOpcaoMenu.h"
#include "devices/TipoPinPad.h"
#include "session/ArmazemCampos.h"
#include "engine/ConfiguracaoNavro.h"
#include "session/DialogoHost.h"
#include "session/EstadoPersistente.h"
#include "engine/FluxosNavro.h"
#include "engine/InterpretaFluxo.h"
#include "engine/PagamentoVales.h"
#include "session/Modulos.h"
#include "session/OperacoesModulos.h"
#include "session/ParametroItem.h"
#include "session/ParametrosAdicionais.h"
#include "session/PontoAborto.h"
#include "engine/PassosFinais.h"
#include "engine/ProdutosCombustivel.h"
#include "foundation/FuncoesHash.h"
#include "foundation/FuncoesString.h"
#include "foundation/FuncoesTrace.h"
#include "messages/Conexao.h"
#include "messages/ConfirmacaoBonus.h"
#include "messages/MontaRequisicao.h"
#include "messages/Pendente.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// A flow the operator abandoned shows the texts it left for that: slot 351 to the operator,
// slot 352 on the PIN pad.
void MostraTextosAbandono() {
    // The two slots are independent: either text may be shown without the other, and a null or
    // empty slot shows nothing.
    const char* operador = ObtemCampo(351);
    if (operador && *operador) ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, operador, nullptr);
    const char* pinPad = ObtemCampo(352);
    if (pinPad && *pinPad) EscreveMensagemPinPadTipo(pinPad);
}

// The reply processing asks for the function to start over once it has resolved the
// pending items.
constexpr int32_t RESULTADO_REINICIA_FUNCAO = -10000;

// The host's undo of a pending bonus by its NSU.
int32_t TrataNsuBonusFuncao(const ChamadaFuncao& chamada) {
    return TrataNsuBonus(chamada.parametros);
}

// What the modules registered for the rows of the table that have neither flow nor
// handler: one entry per such row.
struct FuncaoModulo {
    // The row's address in kTabela, which serves as the key: entries are matched by pointer, not
    // by comparing code ranges.
    const LinhaDespacho* linha;
    // At least one of the flow and the handler is set, as RegistraFuncaoModulo refuses an entry
    // with neither.
    CabecaFluxo fluxo;
    ManipuladorFuncao manipulador;
    // May be null. It is called only for rows whose own preparation is IniciaCB, IniciaCBCampo107
    // or ModoModulo; for other rows a registered preparation has no effect.
    PreparoModulo preparo;
};
// Every row of the table may be taken by a module once.
constexpr std::size_t kMaximoFuncoesModulos = 256;
// The entries in use are packed at positions 0 to quantidade - 1, and the rest hold default
// values. Searches stop at quantidade, so a removal has to close the gap it makes.
struct FuncoesModulos {
    std::array<FuncaoModulo, kMaximoFuncoesModulos> entradas{};
    std::size_t quantidade = 0;
};
FuncoesModulos funcoesModulos;

// The pointer returned leads into the array itself. RetiraFuncaoModulo moves entries down, so a
// pointer kept across a removal may show another module's entry.
const FuncaoModulo* BuscaFuncaoModulo(const LinhaDespacho* linha) {
    for (std::size_t i = 0; i < funcoesModulos.quantidade; ++i)
        if (funcoesModulos.entradas[i].linha == linha) return &funcoesModulos.entradas[i];
    return nullptr;
}

struct EstadoDespacho {
    // 0 until the first ExecutaFuncao has set up the flows, and 0 again after ReiniciaDespachante,
    // which makes the next call set them up once more.
    int32_t fluxosInicializados = 0;
    // Callbacks given by the host program. They may be null and are kept across
    // ReiniciaDespachante.
    ServicosDespacho servicos{};
};
EstadoDespacho estado;

// Function 263: the gift-card sale of the data stored by an earlier run, else the gift-card
// menu that stores them.
int32_t ExecutaFuncaoCartaoPresente(const ChamadaFuncao& chamada) {
    // Only the presence of the key counts here; the value stored under it is not looked at.
    if (HashObtem(DadosAdicionaisVenda(), "CartaoPresente"))
        return ExecutaTrnCartaoPresente(chamada.parametros);
    return InterpretaFluxo(FluxoMenuCartaoPresente());
}

using P = PreparoFuncao;
constexpr int8_t VND = CATEGORIA_VENDA;
constexpr int8_t CB = CATEGORIA_CB;
constexpr int8_t ADM = CATEGORIA_ADMINISTRATIVA;
constexpr int8_t SRV = CATEGORIA_SERVICO;
constexpr int8_t PRE = CATEGORIA_CARTAO_PRESENTE;

// The function codes. A row without flow and handler is an engine flow, an engine handler
// or a module (subsystems 5 to 8) that is not built yet: its code gives -3 until it lands.
constexpr LinhaDespacho kTabela[] = {
    {0, 0, VND, P::Nenhum, FluxoFormaPagamento, nullptr, "menu de formas de pagamento"},
    {1, 1, VND, P::SomenteConectado, nullptr, nullptr, "modulo: consulta de cheque"},
    {2, 2, VND, P::Nenhum, FluxoTipoCartaoDebito, nullptr, "tipo de cartao de debito"},
    {3, 3, VND, P::Nenhum, FluxoTipoCartaoCredito, nullptr, "tipo de cartao de credito"},
    {4, 4, VND, P::Nenhum, FluxoEntradaCartaoCredito, nullptr, "credito magnetico ou digitado"},
    {5, 5, CB, P::IniciaCB, nullptr, nullptr, "modulo: pagamento de beneficio"},
    {6, 6, VND, P::Nenhum, FluxoDebitoTipoConta, nullptr, "debito com tipo de conta"},
    {7, 7, VND, P::Nenhum, FluxoCartaoCombustivel, nullptr, "produtos do cartao combustivel"},
    {8, 8, VND, P::Nenhum, FluxoParceleMais, nullptr, "Parcele Mais"},
    {10, 11, VND, P::Nenhum, FluxoPagamentoCelular, nullptr, "celular e pagamento"},
    {12, 12, VND, P::Nenhum, nullptr, nullptr, "modulo: servicos de fatura"},
    {13, 13, VND, P::Funcao3, FluxoCartaoSemContato, nullptr, "leitora sem contato"},
    {14, 14, VND, P::Nenhum, nullptr, nullptr, "modulo: cartao frota"},
    {15, 15, VND, P::CartaoPresenteModo, FluxoCartaoGift, nullptr, "cartao gift"},
    {50, 51, VND, P::Nenhum, nullptr, nullptr, "modulo: cartao Quintelar"},
    {52, 52, ADM, P::Nenhum, nullptr, nullptr, "modulo: pagamento de conta Quintelar"},
    {53, 55, ADM, P::Nenhum, nullptr, nullptr, "modulo: fluxos Quintelar"},
    {56, 56, ADM, P::Nenhum, nullptr, nullptr, "modulo: consulta Quintelar"},
    {57, 57, ADM, P::Nenhum, nullptr, nullptr, "modulo: fluxos Quintelar"},
    {100, 100, VND, P::Funcao3, FluxoCartaoOuBarrasCpf, nullptr,
     "cartao ou codigo de barras e CPF"},
    {110, 110, ADM, P::CarregaTabelaVisanet, FluxoGerencial, nullptr, "menu gerencial"},
    {111, 111, ADM, P::Nenhum, nullptr, ExecutaTesteComunicacaoFuncao, "teste de comunicacao"},
    {112, 113, ADM, P::Nenhum, FluxoReimpressao, nullptr, "menu de reimpressao"},
    {114, 114, ADM, P::Nenhum, FluxoUltimoComprovante, nullptr, "ultimo comprovante"},
    {115, 115, ADM, P::Nenhum, FluxoPreAutorizacao, nullptr, "pre-autorizacao"},
    {116, 116, VND, P::ConclusaoCredito, FluxoTipoCartaoCredito, nullptr,
     "conclusao de credito"},
    {150, 150, ADM, P::Nenhum, nullptr, nullptr, "modulo: bonus"},
    {151, 151, ADM, P::Nenhum, FluxoMenuCartaoPresente, nullptr, "menu cartao presente"},
    {152, 152, ADM, P::CartaoPresenteModo, FluxoGerencialGift, nullptr, "gerencial presente"},
    {160, 160, ADM, P::Nenhum, nullptr, nullptr, "modulo: consultas EMS"},
    {161, 161, VND, P::Nenhum, nullptr, nullptr, "modulo: venda EMS"},
    {200, 200, ADM, P::Nenhum, FluxoCancelamento, nullptr, "menu de cancelamento"},
    {201, 201, ADM, P::Nenhum, FluxoCancelamentoPorCartao, nullptr, "cancelamento por cartao"},
    {202, 203, ADM, P::Nenhum, FluxoCancelamentoPreAutorizacao, nullptr,
     "cancelamento de pre-autorizacao"},
    {210, 210, ADM, P::Nenhum, FluxoCancelamentoDebito, nullptr, "cancelamento de debito"},
    {211, 211, ADM, P::Nenhum, FluxoCancelamentoCredito, nullptr, "cancelamento de credito"},
    {212, 212, ADM, P::Nenhum, FluxoCancelamentoCombustivel, nullptr,
     "cancelamento cartao combustivel"},
    {213, 213, ADM, P::CartaoPresenteModo, FluxoCancelamentoGift, nullptr,
     "cancelamento presente"},
    {250, 250, ADM, P::Nenhum, nullptr, TrataNsuBonusFuncao, "numero da transacao bonus"},
    {251, 251, ADM, P::Nenhum, FluxoValorCartaoPresente, nullptr, "valor e cartao presente"},
    {252, 256, ADM, P::Nenhum, nullptr, nullptr, "modulo: bonus"},
    {257, 257, ADM, P::CartaoPresenteModo, FluxoCancelamentoGift, nullptr,
     "cancelamento presente"},
    {260, 260, PRE, P::MarcaFinal2, FluxoCartaoBonus, nullptr, "cartao bonus"},
    {262, 262, PRE, P::MarcaFinal3, FluxoVendaCartaoPresente, nullptr, "cartao presente"},
    {263, 263, ADM, P::Nenhum, nullptr, ExecutaFuncaoCartaoPresente, "transacao cartao presente"},
    {264, 264, PRE, P::CartaoPresenteModo, FluxoGerencialGift, nullptr, "gerencial presente"},
    {300, 300, ADM, P::ModosRecarga11, nullptr, nullptr, "fluxo: tipo de recarga"},
    {301, 301, ADM, P::ModosRecarga01, nullptr, nullptr, "fluxo: tipo de recarga"},
    {302, 302, ADM, P::ModosRecarga10, nullptr, nullptr, "fluxo: tipo de recarga"},
    {303, 303, ADM, P::ModosRecarga00, nullptr, nullptr, "fluxo: tipo de recarga"},
    {304, 304, ADM, P::ModosRecarga11, nullptr, nullptr, "fluxo: segundo tipo de recarga"},
    {305, 305, ADM, P::Nenhum, FluxoGerencialRecarga, nullptr, "gerencial de recarga"},
    {310, 310, CB, P::Nenhum, nullptr, nullptr, "modulo: menu do correspondente"},
    {311, 312, CB, P::IniciaCB, nullptr, nullptr, "modulo: pagamento de conta"},
    {313, 313, CB, P::IniciaCB, nullptr, nullptr, "modulo: pagamento pela automacao"},
    {314, 314, CB, P::IniciaCB, nullptr, nullptr, "modulo: recarga"},
    {315, 315, CB, P::IniciaCBCampo107, nullptr, nullptr, "modulo: conta"},
    {316, 316, CB, P::IniciaCB, nullptr, nullptr, "modulo: correspondente"},
    {317, 317, CB, P::Nenhum, nullptr, nullptr, "modulo: parametros do correspondente"},
    {318, 321, CB, P::IniciaCB, nullptr, nullptr, "modulo: recarga"},
    {322, 325, CB, P::IniciaCB, nullptr, nullptr, "modulo: correspondente"},
    {350, 350, VND, P::Nenhum, FluxoVendaMenuServico92, nullptr, "venda servico 92"},
    {351, 351, ADM, P::Nenhum, FluxoCancelamentoServico92, nullptr, "cancelamento servico 92"},
    {400, 401, ADM, P::Nenhum, nullptr, nullptr, "fluxo: vale gas"},
    {410, 412, ADM, P::Nenhum, nullptr, nullptr, "fluxo: vale gas"},
    {500, 500, SRV, P::Nenhum, nullptr, nullptr, "modulo: servico generico"},
    {501, 501, SRV, P::Nenhum, nullptr, nullptr, "modulo: servico B49C"},
    {502, 502, ADM, P::Nenhum, nullptr, nullptr, "modulo: InfoCard"},
    {530, 530, ADM, P::ModoModulo, nullptr, nullptr, "modulo: Fidelize"},
    {531, 531, VND, P::ModoModulo, nullptr, nullptr, "modulo: Fidelize"},
    {532, 533, ADM, P::ModoModulo, nullptr, nullptr, "modulo: Fidelize"},
    {540, 541, ADM, P::ModoModulo, nullptr, nullptr, "modulo: convenio farmacia"},
    {542, 542, VND, P::ModoModulo, nullptr, nullptr, "modulo: convenio farmacia"},
    {543, 543, ADM, P::ModoModulo, nullptr, nullptr, "modulo: convenio farmacia"},
    {550, 550, ADM, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {552, 552, VND, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {553, 554, ADM, P::ModoModulo, nullptr, nullptr, "modulo: Farmacia Popular"},
    {560, 560, ADM, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {561, 561, VND, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {562, 562, ADM, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {563, 564, ADM, P::ModoModulo, nullptr, nullptr, "modulo: FuncionalCard"},
    {570, 570, ADM, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {571, 571, VND, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {572, 573, ADM, P::ModoModulo, nullptr, nullptr, "modulo: cancelamento farmacia"},
    {580, 580, ADM, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {581, 581, VND, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {582, 583, ADM, P::ModoModulo, nullptr, nullptr, "modulo: cancelamento farmacia"},
    {590, 591, ADM, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {592, 593, VND, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {594, 594, ADM, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {600, 600, ADM, P::Nenhum, FluxoConsultaSaldo, nullptr, "consulta de saldo"},
    {601, 601, ADM, P::Nenhum, FluxoConsultaSaldoDebito, nullptr, "saldo debito por cartao"},
    {602, 602, ADM, P::Nenhum, FluxoConsultasCredito, nullptr, "consultas credito por cartao"},
    {605, 605, ADM, P::Nenhum, FluxoControleCombustivel, nullptr, "controle de combustivel"},
    {606, 606, ADM, P::Nenhum, nullptr, RetornaRedesVoucher, "redes de cartao combustivel"},
    {607, 607, ADM, P::RedeCombustivel, nullptr, ExecutaProdutosCombustivelFuncao,
     "produtos de cartao combustivel"},
    {610, 612, ADM, P::Nenhum, nullptr, nullptr, "modulo: cartao de transporte"},
    {613, 613, VND, P::Rede160, FluxoEntradaCartaoCredito, nullptr, "entrada do cartao"},
    {614, 616, ADM, P::Nenhum, nullptr, nullptr, "modulo: cartao de transporte"},
    {618, 618, VND, P::Nenhum, nullptr, ExecutaSelecaoProdutosServico92,
     "lista e selecao de produtos"},
    {619, 619, ADM, P::Nenhum, FluxoListaProdutosServico92, nullptr,
     "consulta de lista de produtos"},
    {620, 620, VND, P::Nenhum, FluxoDadosProdutosServico92, nullptr, "dados de produto"},
    {621, 621, ADM, P::Nenhum, FluxoVendaHostServico92, nullptr, "venda de produto"},
    {622, 622, ADM, P::Nenhum, nullptr, nullptr, "modulo: servicos de fatura"},
    {625, 625, VND, P::Nenhum, nullptr, nullptr, "modulo: voucher"},
    {626, 626, ADM, P::Nenhum, nullptr, nullptr, "modulo: voucher"},
    {627, 627, VND, P::Nenhum, nullptr, nullptr, "modulo: voucher"},
    {628, 628, ADM, P::Nenhum, nullptr, nullptr, "modulo: voucher"},
    {630, 636, ADM, P::Nenhum, nullptr, nullptr, "modulo: cartao frota"},
    {637, 638, VND, P::Nenhum, nullptr, nullptr, "modulo: cartao frota"},
    {639, 639, ADM, P::Nenhum, nullptr, nullptr, "modulo: cartao frota"},
    {640, 641, ADM, P::ModoModulo, nullptr, nullptr, "modulo: cartao private label chip"},
    {649, 650, VND, P::ModoModulo, nullptr, nullptr, "modulo: Softway"},
    {651, 651, CB, P::ModoModulo, nullptr, nullptr, "modulo: Softway"},
    {652, 653, ADM, P::ModoModulo, nullptr, nullptr, "modulo: Softway"},
    {654, 654, CB, P::ModoModulo, nullptr, nullptr, "modulo: Softway"},
    {655, 656, ADM, P::ModosRecarga11, nullptr, nullptr, "modulo: e-PIN"},
    {660, 662, ADM, P::Nenhum, FluxoSaqueIbi, nullptr, "saque Banco Ibi"},
    {663, 665, ADM, P::Nenhum, nullptr, nullptr, "fluxo: consultas"},
    {667, 667, ADM, P::Nenhum, FluxoConsultaSaldoDebitoCartao, nullptr, "saldo fidelidade"},
    {668, 668, ADM, P::Nenhum, FluxoConsultaSaldoDebito, nullptr, "saldo fidelidade"},
    {669, 669, ADM, P::Nenhum, FluxoConsultaDadosCartaoPresente, nullptr, "dados cartao presente"},
    {670, 670, ADM, P::Nenhum, FluxoConsultaSaldoGift, nullptr, "saldo cartao gift"},
    {671, 671, ADM, P::Nenhum, FluxoConsultaLiberacaoCredito, nullptr, "liberacao de credito"},
    {672, 672, ADM, P::Nenhum, FluxoConsultaSaldoCredito, nullptr, "saldo credito"},
    {673, 673, VND, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {674, 674, ADM, P::Nenhum, nullptr, nullptr, "modulo: beneficio farmacia"},
    {680, 680, ADM, P::Nenhum, FluxoConsultasCredito, nullptr, "consulta de cartao"},
    {700, 700, VND, P::Nenhum, FluxoPagamentoCelularForma, nullptr,
     "celular e forma de pagamento"},
    {701, 701, ADM, P::Nenhum, FluxoCancelamentoCelular, nullptr, "cancelamento celular"},
    {702, 702, CB, P::IniciaCB, nullptr, nullptr, "modulo: pagamento de conta"},
    {703, 703, CB, P::IniciaCB, nullptr, nullptr, "modulo: correspondente"},
    {999, 999, ADM, P::Nenhum, FluxoFuncao999, nullptr, "supervisor e ultimo passo"},
    {1000, 1000, VND, P::Nenhum, nullptr, ExecutaPagamentoVales, "pagamento com vale papel"},
};
// A row holds at most one entry, so while the table is no longer than the array, the array cannot
// run out of room.
static_assert(std::size(kTabela) <= kMaximoFuncoesModulos);

// Checked while compiling, because the binary search in BuscaLinhaDespacho gives wrong rows on an
// unsorted table. Each range must start after the end of the one before: 12 may follow {10, 11},
// but a row starting at 11 would stop the build. Gaps are allowed, such as code 9 between {8, 8}
// and {10, 11}.
constexpr bool TabelaOrdenada() {
    for (std::size_t i = 0; i < std::size(kTabela); ++i) {
        if (kTabela[i].primeiro > kTabela[i].ultimo) return false;
        if (i > 0 && kTabela[i].primeiro <= kTabela[i - 1].ultimo) return false;
    }
    return true;
}
static_assert(TabelaOrdenada(), "rows in code order, without overlaps");

// Fixes the delimiters of the call's parameter text in one place: items stand between braces and
// are separated by semicolons.
int32_t ParametroInteiro(const char* parametros, const char* chave, int32_t padrao) {
    return ObtemParametroInteiro(parametros, chave, padrao, '{', '}', ';');
}
// The destination is emptied first, so it holds a valid text even when the key is not found. The
// size passed includes the terminator, which is why callers declare their buffers as the field's
// length + 1.
bool ParametroTexto(const char* parametros, const char* chave, char* destino, int32_t tamanho) {
    destino[0] = '\0';
    return ObtemParametro(parametros, chave, destino, tamanho, '{', '}', ';') != 0;
}

// Without a registered callback the answer is no. The callback is asked again on each use, so its
// answer may differ between two steps of the same run.
bool TabelaCartaoSeguroAtiva() {
    return estado.servicos.tabelaCartaoSeguroAtiva && estado.servicos.tabelaCartaoSeguroAtiva();
}

void MostraMensagemEspera(const char* texto) {
    ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 1, 1, texto, nullptr);
}

// Steps 2 and 3: the state of a new run and the call's parameter text. 0, or -100.
int32_t IniciaExecucao(int32_t codigo, int32_t autoAtendimento, const char* parametros) {
    // The reset has to come first, since it would otherwise undo what the next lines set. The
    // final-step mark starts at -1 and changes only for rows prepared with MarcaFinal2 or
    // MarcaFinal3.
    ReiniciaEstadoTransacao();
    ContextoDaChamada().marcaPassoFinal = -1;
    ContextoDaChamada().autoAtendimento = autoAtendimento;
    // The parameter reading starts by clearing the consumer-credit redirection.
    char erro[kTamanhoErroParametros] = {};
    // Refused parameters end the call before any connection is tried; the operator sees the text
    // that the reading left in erro.
    if (InterpretaParametrosAdicionais(parametros, erro, codigo) != 0) {
        MostraMensagemEspera(erro);
        return NAVRO_PARAMETROS_INVALIDOS;
    }
    return 0;
}

// Step 5. 0 to go on, or -5.
int32_t Conecta(int32_t codigo, const char* parametros) {
    // Any value other than 0 skips the connection entirely and lets the run go on.
    ContextoDaChamada().conexaoOffline = ParametroInteiro(parametros, "ConexaoOffline", 0);
    if (ContextoDaChamada().conexaoOffline != 0) return 0;
    // These codes try to connect but ignore the outcome, so they also run when the server cannot
    // be reached. The second argument is 0 here and 1 for the other codes.
    if (codigo == 110 || codigo == 111 || codigo == 252) {
        ConectaServidorNavro(-1, 0, 3);
        return 0;
    }
    // ConectaServidorNavro gives 0 on success; the result is turned round so that the trace shows
    // 1 for connected.
    const int32_t conectado = ConectaServidorNavro(-1, 1, 3) == 0 ? 1 : 0;
    TraceInteiro("ExecutaFuncao", "NavroAtivo", conectado);
    if (conectado) return 0;
    // A failed connection is still accepted when the run goes only as far as the card reading and
    // the table is active, or when card data is enabled. The flag alone would not do: ExecutaCorpo
    // also sets it to 1 when the table is inactive.
    if (ContextoDaChamada().executaAteLeituraCartao == 1 && TabelaCartaoSeguroAtiva()) return 0;
    if (ParametrosChamadaAtual().habilitaDadosCartao) return 0;
    return NAVRO_SEM_COMUNICACAO;
}

// Step 7.
void DefineMatricula(const char* parametros, const char* operador) {
    char matricula[6 + 1];
    // A MatriculaOperador parameter that is not empty wins over the operator argument and is used
    // as it comes, cut to six characters at most and without zero padding.
    if (ParametroTexto(parametros, "MatriculaOperador", matricula, sizeof matricula) &&
        matricula[0]) {
        std::memcpy(ContextoDaChamada().matriculaOperador, matricula, sizeof matricula);
        return;
    }
    // The default is six zeros and the terminator. An operator text that is missing, empty or not
    // made of digits alone leaves it so.
    std::memcpy(ContextoDaChamada().matriculaOperador, "000000", 7);
    if (!operador || !*operador || !TextoSoDigitos(operador)) return;
    const std::size_t n = std::strlen(operador);
    // The last digits, six at most, are laid over the right end of the zeros. Operator "42" has k
    // = 2 and gives "000042"; "12345678" has n = 8 and k = 6, so the copy starts at its third
    // digit and gives "345678". The terminator written before stays in place.
    const std::size_t k = std::min<std::size_t>(n, 6);
    std::memcpy(ContextoDaChamada().matriculaOperador + 6 - k, operador + n - k, k);
}

// Step 9, codes 151, 251 and 263. 0, or -20.
int32_t ConfereCartaoPresente(int32_t codigo, const char* parametros, const char* valor) {
    const char* valorPresente =
        static_cast<const char*>(HashObtem(DadosAdicionaisVenda(), "ValorCartaoPresente"));
    char rede[10 + 1];
    // One of two sources is needed: the network code in the parameters or a gift-card value among
    // the additional sale data. With neither, the result is -20. A network code is applied even
    // when the value is there too.
    if (ParametroTexto(parametros, "CodigoRedePresente", rede, sizeof rede))
        DefineCodigoRede(ConverteTextoParaInt(rede));
    else if (!valorPresente)
        return -20;
    // The sale of a stored gift card must be for the stored value. The argument is copied because
    // the digit extraction changes its text in place, and the two are then compared as texts, not
    // as numbers.
    if (codigo == 263 && valorPresente) {
        char digitos[64];
        std::snprintf(digitos, sizeof digitos, "%s", valor ? valor : "");
        ExtraiDigitosSemZeros(digitos);
        if (std::strcmp(digitos, valorPresente) != 0) {
            ColetaCampo(CMD_MENSAGEM_ESPERA, -1, 0, 0, TextoMensagem(2), nullptr);
            return -20;
        }
    }
    return 0;
}

// Step 10. 0, or -4.
int32_t ArmazenaDadosChamada(int32_t codigo, const char* valor, const char* produtos) {
    // The value is stored first and then reduced in the slot itself, through the pointer
    // ObtemCampo returns, so later steps read digits without the separators.
    if (ArmazenaCampo(0, valor) != 0) return -4;
    ExtraiDigitosSemZeros(ObtemCampo(0));
    // Slot 38 is written only when there is a product list; a null or empty one leaves it alone.
    if (produtos && *produtos && ArmazenaCampo(38, produtos) != 0) return -4;
    char texto[16];
    // Slot 12 takes the code of the call in decimal, such as "263". A redirection to function 3
    // comes later and does not change the text written here.
    std::snprintf(texto, sizeof texto, "%d", static_cast<int>(codigo));
    return ArmazenaCampo(12, texto) != 0 ? -4 : 0;
}

// Both may be missing: modulo is null for rows with a flow or handler of their own, and a module
// may register without a preparation.
void PreparoDoModulo(const FuncaoModulo* modulo, int32_t codigo) {
    if (modulo && modulo->preparo) modulo->preparo(codigo);
}

// The preparation of a row that runs. -1 to go on, or the function's result.
int32_t Prepara(const LinhaDespacho& linha, const FuncaoModulo* modulo, int32_t codigo) {
    // Since -1 means go on, a case that ends the call has to return another value.
    switch (linha.preparo) {
    case P::SomenteConectado:
        // Tested again although Conecta has run, because that step also lets runs through without
        // a server, for example with ConexaoOffline set.
        if (!ServidorConectado()) {
            MostraMensagemEspera(TextoMensagem(1));
            return NAVRO_SEM_COMUNICACAO;
        }
        break;
    case P::Funcao3:
        // Changes only the current function code. The row is already chosen, so codes 13 and 100
        // keep their own flow while running as function 3.
        DefineCodigoFuncaoAtual(3);
        break;
    case P::ConclusaoCredito:
        SelecionaFuncao3(nullptr);
        DefineConfirmacaoPreAutorizacao(nullptr);
        break;
    case P::MarcaFinal2:
        ContextoDaChamada().marcaPassoFinal = 2;
        break;
    case P::MarcaFinal3:
        ContextoDaChamada().marcaPassoFinal = 3;
        break;
    case P::Rede160:
        // Code 613 shares its flow with code 4; this network and transaction type are what sets it
        // apart.
        DefineCodigoRede(160);
        DefineTipoTransacao(160);
        break;
    case P::IniciaCBCampo107:
        // Stored before the module's preparation runs, so that the preparation finds slot 107
        // filled. A failed store ends the call without running it.
        if (ArmazenaCampo(107, "22") != 0) return -4;
        PreparoDoModulo(modulo, codigo);
        break;
    case P::IniciaCB:
    case P::ModoModulo:
        PreparoDoModulo(modulo, codigo);
        break;
    case P::ModosRecarga11:
        // The two digits in the name are the two flags in argument order, so ModosRecarga10 passes
        // 1 and then 0. The code goes along because several rows share the same flags, such as 300
        // and 304.
        DefineModoRecargaModulos(codigo, 1, 1);
        break;
    case P::ModosRecarga01:
        DefineModoRecargaModulos(codigo, 0, 1);
        break;
    case P::ModosRecarga10:
        DefineModoRecargaModulos(codigo, 1, 0);
        break;
    case P::ModosRecarga00:
        DefineModoRecargaModulos(codigo, 0, 0);
        break;
    case P::CarregaTabelaVisanet:
        // The operation is optional: when no module has supplied it, the menu opens without this
        // load.
        if (auto carrega = OperacoesDosModulos().carregaTabelaCartoes) carrega();
        break;
    default:
        break;
    }
    return -1;
}

// Step 12.
int32_t Despacha(int32_t codigo, const char* parametros) {
    // An unknown code and a known one that nothing serves both return NAVRO_FUNCAO_INVALIDA. Only
    // the trace tells them apart, with CodigoInvalido for the first and Indisponivel for the
    // second.
    const LinhaDespacho* linha = BuscaLinhaDespacho(codigo);
    if (!linha) {
        TraceInteiro("ExecutaFuncao", "CodigoInvalido", codigo);
        return NAVRO_FUNCAO_INVALIDA;
    }
    // The category comes from the row even when a module serves it; a module entry carries none of
    // its own. It is set before the preparation, so preparations and flows can read it.
    ContextoDaChamada().categoria = linha->categoria;
    CabecaFluxo fluxo = linha->fluxo;
    ManipuladorFuncao manipulador = linha->manipulador;
    const FuncaoModulo* modulo = nullptr;
    // Modules are searched only for rows without flow and handler, so a registration cannot
    // replace one that the table names.
    if (!fluxo && !manipulador) {
        if ((modulo = BuscaFuncaoModulo(linha))) {
            fluxo = modulo->fluxo;
            manipulador = modulo->manipulador;
        }
    }
    if (!fluxo && !manipulador) {
        TraceTexto("ExecutaFuncao", "Indisponivel", linha->descricao);
        return NAVRO_FUNCAO_INVALIDA;
    }
    // Runs only once there is something to execute, so an unavailable code does not change
    // networks, modes or slots on its way out.
    if (const int32_t r = Prepara(*linha, modulo, codigo); r != -1) return r;
    // A handler goes first when a module registered both, and its flow is then not used. A
    // handler's result is returned as it is: the abandonment texts belong to flows only.
    if (manipulador) return manipulador(ChamadaFuncao{codigo, parametros});
    int32_t r;
    try {
        // The table holds functions that return the flow, not the flows themselves, so the flow is
        // fetched at this point, after ExecutaFuncao has set the flows up.
        r = InterpretaFluxo(fluxo());
    } catch (const AbortoTransacao& aborto) {
        // A host cancel leaves the flow through the abort point: the texts show on the way.
        if (aborto.valor == -2) {
            // The guard covers just the showing of the texts and ends before the exception goes
            // on.
            const SemAbortoAoCancelar semAborto;
            MostraTextosAbandono();
        }
        // Passed on unchanged, whatever its value: the dispatcher does not turn an abort into a
        // result code.
        throw;
    }
    // The other way to abandon a flow, by a normal return of -2. An abort never reaches this line,
    // so the texts are not shown twice.
    if (r == -2) MostraTextosAbandono();
    return r;
}

// Steps 4 to 12 of one run.
int32_t ExecutaCorpo(int32_t codigo, const char* valor, const char* cupom,
                     const char* dataFiscal, const char* horario, const char* operador,
                     const char* parametros, const char* produtos) {
    // The parameter counts only while the table is active; otherwise the value is fixed at 1. It
    // has to be set before Conecta, which reads it to decide whether a failed connection matters.
    ContextoDaChamada().executaAteLeituraCartao =
        TabelaCartaoSeguroAtiva() ? ParametroInteiro(parametros, "ExecutaAteLeituraCartao", 1)
                                  : 1;
    char fluxo[4 + 1];
    // At most four characters go to slot 319. A missing or empty parameter is not an error and
    // leaves the slot as it is.
    if (ParametroTexto(parametros, "CodigoFluxo", fluxo, sizeof fluxo) && fluxo[0] &&
        ArmazenaCampo(319, fluxo) != 0)
        return -4;

    if (const int32_t r = Conecta(codigo, parametros); r != 0) return r;

    const ConfiguracaoNavro& config = Configuracao();
    // A failure here is only traced and the run goes on, unlike the failed stores around it, which
    // end the call with -4.
    if (DefineDadosVenda(dataFiscal, horario, cupom, operador, config.lojaECF, config.caixaECF,
                         config.numeroSerieECF) != 0)
        TraceTexto("ExecutaFuncao", "DadosVenda", "falha ao gravar");
    // Approvals of an earlier coupon left undecided are undone before this sale's requests.
    if (ContaConfirmacoesResolvidas() > 0) ResolvePendencias();

    // Needs no check of its result: without a usable registration the field holds zeros.
    DefineMatricula(parametros, operador);
    ContextoDaChamada().inibePBM = ParametroInteiro(parametros, "InibePBM", 0);
    ContextoDaChamada().vendaNPTC = ParametroInteiro(parametros, "VendaNPTC", 0);

    // These three codes can end here with -20, before the value and products of the call are
    // stored.
    if (codigo == 263 || codigo == 151 || codigo == 251)
        if (const int32_t r = ConfereCartaoPresente(codigo, parametros, valor); r != 0) return r;

    if (const int32_t r = ArmazenaDadosChamada(codigo, valor, produtos); r != 0) return r;

    // The redirection found while reading the parameters replaces the code for the rest of the
    // run: row 3 gives the flow and the category, and the row of the original code is not looked
    // up. The sale's data is stored by now, so the credit flow finds it in the slots.
    if (ParametrosChamadaAtual().redirecionaCrediario) {
        DefineCodigoFuncaoAtual(3);
        return Despacha(3, parametros);
    }
    return Despacha(codigo, parametros);
}

} // namespace

// A view of the constant table, so it stays valid for the whole program and callers must not try
// to free it.
std::span<const LinhaDespacho> TabelaDespacho() {
    return kTabela;
}

// Finds the first row whose end is not below the code, then checks that the row also starts at or
// before it. Code 254 stops at {252, 256} and fits. Code 9 stops at {10, 11}, which starts too
// late, and gives null, as does 1001, which lies past the last row.
const LinhaDespacho* BuscaLinhaDespacho(int32_t codigo) {
    const auto* fim = std::end(kTabela);
    const auto* linha = std::lower_bound(
        std::begin(kTabela), fim, codigo,
        [](const LinhaDespacho& l, int32_t c) { return l.ultimo < c; });
    return linha != fim && linha->primeiro <= codigo ? linha : nullptr;
}

namespace {
// The row primeiro..ultimo exactly, when the table leaves it to a module.
const LinhaDespacho* LinhaDoModulo(int16_t primeiro, int16_t ultimo) {
    const LinhaDespacho* linha = BuscaLinhaDespacho(primeiro);
    if (!linha || linha->primeiro != primeiro || linha->ultimo != ultimo) return nullptr;
    return linha->fluxo || linha->manipulador ? nullptr : linha;
}
} // namespace

int32_t RegistraFuncaoModulo(int16_t primeiro, int16_t ultimo, CabecaFluxo fluxo,
                             ManipuladorFuncao manipulador, PreparoModulo preparo) {
    const LinhaDespacho* linha = LinhaDoModulo(primeiro, ultimo);
    // The preparation is the only optional part.
    if (!linha || (!fluxo && !manipulador)) return -1;
    // A second registration for the same row is refused and the first one stays; to replace it,
    // remove it with RetiraFuncaoModulo first.
    if (BuscaFuncaoModulo(linha) || funcoesModulos.quantidade >= kMaximoFuncoesModulos) return -1;
    funcoesModulos.entradas[funcoesModulos.quantidade++] =
        FuncaoModulo{linha, fluxo, manipulador, preparo};
    return 0;
}

// Accepts any code inside a registered range, not just its first. Codes that the table serves
// itself give 0, so 0 does not mean that the code is unavailable.
int32_t FuncaoModuloRegistrada(int32_t codigo) {
    const LinhaDespacho* linha = BuscaLinhaDespacho(codigo);
    return linha && BuscaFuncaoModulo(linha) ? 1 : 0;
}

int32_t RetiraFuncaoModulo(int16_t primeiro, int16_t ultimo) {
    const LinhaDespacho* linha = LinhaDoModulo(primeiro, ultimo);
    const FuncaoModulo* modulo = linha ? BuscaFuncaoModulo(linha) : nullptr;
    if (!modulo) return -1;
    auto& e = funcoesModulos.entradas;
    // The pointer leads into the array, so subtracting its start gives the index.
    const auto i = static_cast<std::size_t>(modulo - e.data());
    // Closes the gap and keeps the order. With three entries and the first removed, the second
    // moves to 0 and the third to 1; position 2 is then cleared and the count becomes 2.
    for (std::size_t j = i + 1; j < funcoesModulos.quantidade; ++j)
        e[j - 1] = e[j];
    e[--funcoesModulos.quantidade] = FuncaoModulo{};
    return 0;
}

int32_t ExecutaFuncao(int32_t codigo, int32_t autoAtendimento, const char* valor,
                      const char* cupom, const char* dataFiscal, const char* horario,
                      const char* operador, const char* parametros, const char* produtos) {
    // The later steps hand this text on without testing it, so a null is replaced here once for
    // all of them.
    if (!parametros) parametros = "";
    // Done on the first call, before any flow can be fetched, and not repeated on later calls or
    // restarts.
    if (!estado.fluxosInicializados) {
        InicializaFluxosNavro();
        estado.fluxosInicializados = 1;
    }
    int32_t r = 0;
    // Each pass is a complete run, and MAXIMO_REINICIOS_FUNCAO limits the passes, the first one
    // included. With a limit of 3, reinicios goes through 0, 1 and 2, and the loop ends after the
    // third run.
    for (int32_t reinicios = 0;; ++reinicios) {
        // Set again on each pass, because the run before may have changed the current code to 3.
        DefineCodigoFuncaoAtual(codigo);
        r = IniciaExecucao(codigo, autoAtendimento, parametros);
        if (r != 0) return r;
        r = ExecutaCorpo(codigo, valor, cupom, dataFiscal, horario, operador, parametros,
                         produtos);
        // Closes the transaction of this pass before the result is examined, so a restart begins
        // after its predecessor has been closed.
        EncerraTransacao();
        if (r != RESULTADO_REINICIA_FUNCAO) return r;
        if (reinicios + 1 >= MAXIMO_REINICIOS_FUNCAO) break;
        TraceInteiro("ExecutaFuncao", "Reinicia", codigo);
    }
    TraceInteiro("ExecutaFuncao", "ReiniciosExcedidos", codigo);
    // Reached only when the passes are used up; the caller then receives the restart code -10000
    // itself.
    return r;
}

// Replaces the whole set: a callback left null in the new one is no longer called, even if the
// earlier set had it.
void DefineServicosDespacho(const ServicosDespacho& servicos) {
    estado.servicos = servicos;
}

void ReiniciaDespachante() {
    // The services are put aside because the fresh state would clear them. The registered modules
    // are kept in a separate variable and stay registered.
    const ServicosDespacho servicos = estado.servicos;
    estado = EstadoDespacho{};
    estado.servicos = servicos;
    ReiniciaContextoChamada();
}
